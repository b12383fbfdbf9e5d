// The master's lines on the local environment's results channel, printed
// only when ZRV_PARAM_MIPDISPLAY is above 0, and its node log.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core.h"

// Formats into 4096 bytes and writes the text with a newline, then flushes.
void distmip_log(Environment *env, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The master's progress lines.
inline constexpr char kDistRunningOn[] = "Running distributed MIP on %d solver%s.";
inline constexpr char kDistSettingUp[] = "Setting up %d distributed solver%s.";
inline constexpr char kDistTreeSetup[] = "Setting up %d solver%s for distributed tree search.";
inline constexpr char kDistTreeStart[] = "Starting distributed tree search on %d solver%s.";
// One of the lines above with n: "solver" for one, "solvers" otherwise.
void distmip_log_solvers(Environment *env, const char *format, int n);
// "Setup time = %.2f sec. (%.2f ticks)".
void distmip_log_setup_time(Environment *env, double seconds, double ticks);
// "Ramp-up : worker %d terminated with lpstat %d".
void distmip_log_worker_end(Environment *env, int index, int lpstat);
// The ramp-up's note on a solver claiming infeasibility against the run's
// incumbent: both lines for the first such solver of a run only (*said
// records it), nothing for later ones.
void distmip_log_disregard(Environment *env, int *said, int index);
// "Elapsed time = %.2f sec. (%.2f ticks%s)", the suffix giving the pool's
// solutions when pool_total is not negative (exponent form from 99999 on).
void distmip_log_elapsed(Environment *env, double seconds, double ticks, int64_t pool_total);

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
