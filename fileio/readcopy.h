// Read-and-copy of starting information: a basis, a solution, a priority
// order or MIP starts read from a named file or from a caller's memory buffer
// and installed in an existing problem. One frame serves every kind: it opens
// the stream, brings the problem up to date and hands the stream to the
// kind's reader, which reads and installs. Should the reader fail, the
// problem's start record is put back as it was before the call, so a bad file
// never costs the caller a start it had.
//
// Callers: the cores of the exported read-and-copy functions (this folder:
// basis; the XML solution and MIP-start readers plug their readers in here).
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/stream.h"

struct Problem;

// Where the bytes come from.
struct ReadCopySource {
  const char *filename;  // the file; for memory, only names the source in messages
  const void *buffer;    // memory form: the bytes (NULL fails with 1003)
  int64_t length;        // memory form: byte count; a negative length counts as 0
  int from_memory;       // 1: read buffer, 0: read the file
};

// A kind's reader: reads the open stream and installs what it read in lp.
// 0 or a status (negative when already printed).
typedef int (*ReadCopyReader)(Environment *env, Problem *lp, Stream *s, void *ctx);

// Opens the source ("rb", compression detected; for files the default suffix
// is tried as well), encoding NULL meaning the environment's file encoding,
// brings lp up to date and runs the reader. A failure of the reader or of the
// close restores lp's start record. 0 or a status (negative when printed).
int rw_readcopy_run(Environment *env, Problem *lp, const ReadCopySource *src, const char *default_suffix,
                    const char *encoding, ReadCopyReader reader, void *ctx);

// The checks every read-and-copy entry makes first: a problem (or, for a
// problem of a fixed type, its fixed sub-problem) to read into, 1009 without;
// a file name, 1004 without. *use receives the fixed sub-problem or lp.
int rw_readcopy_target(Problem *lp, const char *filename, Problem **use);

// The environment's file encoding (ISO-8859-1 when unset) into buf (512 bytes).
void rw_file_encoding(Environment *env, char *buf);

// Cores of the exported basis read-and-copy functions. The plain form reads
// a problem of a fixed type into its fixed sub-problem; the memory form tests
// the fixed sub-problem but installs into the problem passed in.
int rw_readcopybase(Environment *env, Problem *lp, const char *filename);
int rw_readcopybase_mem(Environment *env, Problem *lp, const char *filename, const void *buffer, int64_t length);
// Core of the exported vector read-and-copy: the fixed sub-problem of a
// fixed type, 1004 without a file name.
int rw_readcopyvec(Environment *env, Problem *lp, const char *filename);
// Priority-order files read and installed (fileio/ordfile.cpp): 1009
// without a problem, 3003 for a problem that is not a MIP, 1004 without a
// file name; nothing changes on an error.
int rw_readcopyorder_mem(Environment *env, Problem *lp, const char *filename, const void *buffer, int64_t length);
