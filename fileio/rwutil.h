// Read and write dispatch of model files: the type of a file from an
// argument, its name or its content; streams in the file encoding; the
// readers and writers behind the exported read and write functions.
#pragma once
#include <cstddef>

#include "fileio/lpwrite.h"
#include "fileio/readmodel.h"
#include "runtime/stream.h"

// Type decision of a file about to be read. code: 'l' LP, 'm' MPS, 's' SAV,
// 'n' network, '?' unknown. raw and decoded are the probe streams (each may
// be NULL). Returns 0 or a status.
int rw_detect_filetype(Environment *env, const char *filename, const char *filetype, Stream *raw,
                       Stream *decoded, char *code, int *use_encoding, const char **suffix);

// Opens, detects and reads a model file (from the path, or from the memory
// buffer when buffer is given) into m; *code receives the type read.
int rw_read_model(Environment *env, const char *filename, const void *buffer, int64_t length, int from_memory,
                  const char *filetype, ReadModel *m, char *code);
// The same, where a binary problem file in the element-tree form is read
// straight into lp (the reader installs it only once the whole file was
// decoded and checked): *installed is then 1 and m stays empty. Without lp
// such a file is not read (1811).
int rw_read_model_into(Environment *env, const char *filename, const void *buffer, int64_t length,
                       int from_memory, const char *filetype, Problem *lp, ReadModel *m, char *code,
                       int *installed);

// Reads a file of the older binary problem layout from the stream (at its
// start) into m. 0 or a status (negative when already printed).
int rw_read_legacy_sav(Environment *env, const char *filename, Stream *s, ReadModel *m);

// Writers of a model view to a named file or a device (compression from the
// name's suffix, the environment's file encoding).
enum { RW_WRITE_LP = 1, RW_WRITE_RLP = 2, RW_WRITE_ALP = 3, RW_WRITE_MPS = 4, RW_WRITE_REW = 5 };
// conflict: the LP writer's conflict form (LpWriteOptions::conflict).
int rw_write_view(Environment *env, const ModelView *v, const char *filename, IoDevice *device, int kind,
                  int conflict = 0);
int rw_write_dual_view(Environment *env, const ModelView *v, const char *filename, IoDevice *device,
                       double *shift);
// The file type of a writer: the given type (1424 when longer than three
// characters), else the file name's extension in front of any compression
// suffix (1421 without a name, 1424 without an extension or for a longer
// one), into type (room for 8 bytes).
int rw_file_type(const char *filename, const char *filetype, char *type);
// Write type of a file name or type argument (RW_WRITE_*, 6 for SAV), or 0
// for 1424.
int rw_write_kind(const char *filename, const char *filetype, int *status);
// Opens a named file (compression by suffix) or a device (compression by
// the file name's suffix) for writing in the environment's file encoding.
// 1421 for a missing or empty name; a file that cannot be created is printed
// as error 1422 with its name and returned as -1422.
int rw_open_for_write(Environment *env, const char *filename, IoDevice *device, Stream **s);
