// The master's lines on the local environment's results channel, printed
// only when ZRV_PARAM_MIPDISPLAY is above 0, and its node log.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core.h"

// Formats into 4096 bytes and writes the text with a newline, then flushes.
void distmip_log(Environment *env, const char *format, ...) __attribute__((format(printf, 2, 3)));
// An empty line, the two header lines, an empty line.
void distmip_log_header(Environment *env);

// What one node log line shows. Values in minimisation form, 1e75 / -1e75
// for none; a negative count leaves its column empty.
struct DistNodeLogLine {
  int objsen;
  int64_t nodes;
  int64_t nodes_left;
  int64_t super_nodes;
  int64_t records_left;
  int32_t active_solvers;
  double incumbent;
  double best_bound;
};

// Formats the line (without newline) into out; `*` first when mark is set.
void distmip_format_node_line(const DistNodeLogLine *line, int mark, char *out, size_t size);
// Prints the line through distmip_log.
void distmip_log_node_line(Environment *env, const DistNodeLogLine *line, int mark);
