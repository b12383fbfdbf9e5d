// Priority-order files: a NAME line, entry lines (a direction UP or DN in
// characters 2 and 3, the column name from character 5, the priority) and
// ENDATA. Reading never changes a problem; the read-and-copy entries install
// what a clean read gave.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/stream.h"

struct IoDevice;

constexpr int32_t ORD_PRIORITY_LIMIT = 2100000000;

// Parses one order text from s against the n column names. The entries
// accepted before an error are in the arrays and *count says how many.
// Errors of the text are printed and returned negative.
int ord_parse(Environment *env, Stream *s, int32_t n, char *const *names, int32_t *count, int32_t *columns,
              int32_t *priorities, int32_t *directions);
// The same on a named file (default suffix ".ord").
int ord_read(Environment *env, const char *file_name, int32_t n, const char *const *names, int32_t *count,
             int32_t *columns, int32_t *priorities, int32_t *directions);
// The same on a memory buffer (compression detected); a non-zero status is
// printed and returned positive.
int ord_read_mem(Environment *env, const void *data, int64_t length, int32_t n, const char *const *names,
                 int32_t *count, int32_t *columns, int32_t *priorities, int32_t *directions);
// Writes the problem's order (or one of ZRV_PARAM_MIPORDTYPE's kind made for
// this write alone).
int ord_write(Environment *env, Problem *lp, const char *file_name);
int ord_write_stream(Environment *env, Problem *lp, const char *file_name, IoDevice *device);
// Reads an order file and installs it as the problem's order; nothing
// changes on an error.
int rw_readcopyorder(Environment *env, Problem *lp, const char *file_name);
