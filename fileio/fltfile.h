// Solution-pool filter files: a NAME line, filter lines (DIVFILTER or
// RNGFILTER with a name and the two bounds), the entry lines of each filter
// (column name, weight or coefficient, and for a diversity filter the
// reference value) and ENDATA. Reading replaces every filter of the problem
// by the filters of a cleanly parsed file.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/stream.h"

struct IoDevice;

// Parses the filter text of s and, when it parses cleanly, deletes the
// problem's filters and adds the file's in order. A parse error leaves the
// filters as they were; a refused addition keeps the filters added before
// it. Errors of the text are printed and returned negative.
int flt_read(Environment *env, Problem *lp, Stream *s);
// The same on a named file (default suffix ".flt"); a problem of a fixed
// type reads into its fixed sub-problem. 1009 without a problem, 1004
// without a file name.
int flt_read_file(Environment *env, Problem *lp, const char *file_name);
// The same on a memory buffer (compression detected); the tag must be given
// (1004) and is not read. A negative length counts as 0.
int flt_read_mem(Environment *env, Problem *lp, const void *tag, const void *data, int64_t length);
// Writes the problem's filters in their index order.
int flt_write(Environment *env, Problem *lp, const char *file_name);
// The same on a caller's device; the name chooses the compression.
int flt_write_stream(Environment *env, Problem *lp, const char *file_name, IoDevice *device);
