// The node log: the progress table of a MIP solve on the results channel.
// One NodeLog serves a solve; every thread that reports holds a
// NodeLogHandle on it. Handle 0 (the solve record's own) prints at once;
// worker handles (1 and up) queue their lines, which print in a fixed
// round-robin order of the workers so that a deterministic parallel search
// prints the same log in every run.
//
// Every entry point charges its work to the process-wide default tick
// counter and puts the environment's counter back on return: logging never
// changes the run's deterministic tick count. Lines are formatted into fixed
// buffers.
#pragma once
#include <cstdint>

#include "runtime/mt/locks.h"

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipControl;
struct BbNode;
struct Stopwatch;

constexpr int32_t NODELOG_CUT_TYPES = 28;

// One reported event.
struct NodeLogLine {
  int64_t tick_stamp;    // raw units of the run stopwatch (2^20 per tick)
  double objective;      // -1e75 on an incumbent line
  double best_integer;   // 1e75
  double best_bound;     // -1e75
  int64_t iterations;    // -1
  int32_t counted;       // a processed node
  int32_t thread;        // -1
  int64_t node_number;
  int32_t new_incumbent; // prints '*'
  int32_t heuristic;     // prints '+'
  int32_t status;        // 0 solved, 1 infeasible, 2 cut off, 3 other LP outcome
  int32_t cut_type;      // -2 none, -1 several, else the type
  int32_t cuts;
  int32_t infeasibilities;
  int32_t incumbent_exists;
  int32_t lp_optimal;
  int64_t open_nodes;    // -1
  int32_t lp_status;
  int32_t branch_column; // -1
  int64_t parent_number; // -1
  int64_t depth;
  char branch_letter;    // 'N'
  double *incumbent_x;   // owned copy kept with a queued incumbent line
};

struct IndexedHeap64;

struct NodeLog {
  RwLock lock;
  Environment *env;
  Problem *problem;
  MipSolveRecord *solve;
  int32_t handles;
  int64_t counted_lines;
  int64_t open_nodes;
  int64_t carried_nodes;
  double carried_bytes;
  int64_t iterations;
  int64_t files_written;
  int32_t incumbent_seen;
  int32_t incumbent_seen2;
  int32_t header_printed;
  double best_integer;   // 1e75
  double best_bound;     // -1e75
  int32_t cut_type;      // pending cut summary
  int32_t cuts;
  int32_t turn;          // 1 .. handles - 1
  int32_t thread_slots;  // entries of the per-handle arrays
  int32_t search_display;   // display level and node interval of the search
  int64_t search_interval;  // while the per-handle arrays exist
  double *virtual_times;
  int64_t *thread_open;
  int64_t *thread_iterations;
  int32_t *finished;
  int32_t finished_count;
  NodeLogLine *queued;
  int64_t *free_entries;
  int64_t free_count;
  int64_t queue_capacity;
  IndexedHeap64 *heap;   // queued entries keyed by virtual time
  int64_t last_report_ticks;
  int64_t printed_lines;
};

struct NodeLogHandle {
  NodeLog *log;
  int32_t thread;
};

// What the log asks of owners above the MIP data; each installs its entry
// when it starts. write_solution: writes the values x of problem lp as an
// XML solution file (the file layer; unset: no incumbent file, status 1421).
// pool_count: solutions of the solve's pool counting removed and carried
// ones, -1 without a pool (unset: no pool).
struct NodeLogHooks {
  int (*write_solution)(Environment *env, Problem *lp, const char *file_name, const double *x);
  int64_t (*pool_count)(const MipSolveRecord *solve);
};
extern NodeLogHooks nodelog_hooks;

// Record and handles. create: 1001 when memory runs out (nothing left).
int mip_nodelog_create(Environment *env, Problem *lp, MipSolveRecord *solve, NodeLogHandle **handle,
                       const NodeLogHandle *previous);
int mip_nodelog_handle_create(Environment *env, NodeLogHandle **handle, const NodeLogHandle *existing);
void mip_nodelog_free(Environment *env, NodeLogHandle **handle);
// Per-thread arrays for a search of the given number of workers. Lines of
// every worker print under the display level and node interval of the
// search's control (not of the worker that happens to print them).
int mip_nodelog_threads_init(NodeLogHandle *handle, int32_t workers, const MipControl *control);
// Prints the lines the workers still have queued (after they all ended).
int mip_nodelog_threads_flush(Environment *env, NodeLogHandle *handle, Problem *lp, MipControl *control);
void mip_nodelog_threads_free(NodeLogHandle *handle);
void mip_nodelog_set_totals(Environment *env, NodeLogHandle *handle, int64_t open_nodes, int64_t iterations);
void mip_nodelog_thread_nodes(Environment *env, NodeLogHandle *handle, int64_t base, int64_t count);
int mip_nodelog_thread_done(Environment *env, NodeLogHandle *handle, Problem *lp, MipControl *control);
void mip_nodelog_add_cuts(NodeLogHandle *handle, const int32_t *counts);
void mip_nodelog_copy_totals(Environment *env, NodeLogHandle *target, const NodeLogHandle *source);
void mip_nodelog_reset_totals(Environment *env, NodeLogHandle *handle);
void mip_nodelog_set_state(NodeLogHandle *handle, MipSolveRecord *solve, int reset, int continued);
void mip_nodelog_carried(const NodeLogHandle *handle, int64_t *nodes, double *bytes);
int64_t mip_nodelog_files_written(const NodeLogHandle *handle);
int mip_nodelog_message(Environment *env, NodeLogHandle *handle, const char *format, ...);
void mip_log_found_incumbent(Environment *env, NodeLogHandle *handle, double seconds, double ticks, int sense,
                             double value);
// The same line for solve's log (printed directly while the record has
// none), its time and ticks read off watch (null: 0).
void mip_log_found_incumbent_at(Environment *env, MipSolveRecord *solve, const Stopwatch *watch, int sense,
                                double value);

// Cut summary of 28 counts: *type -2 none, the index of the one positive
// count, -1 several; *cuts the sum of the positive counts.
void mip_nodelog_cut_summary(const int32_t *counts, int32_t *type, int32_t *cuts);
// Label of a cut type (0 .. 27), "" otherwise.
const char *mip_nodelog_cut_label(int32_t type);

// Tick stamps. A line's stamp is the run's deterministic time read from
// the control record's stopwatch on the environment's counter (0 when the
// environment counts on the process-wide counter, whose time cannot be
// read). A worker of a parallel search re-bases its control record's
// stopwatch on its own environment when it starts: it then reads the run's
// ticks at the start of the parallel search plus the worker's own work.
int64_t mip_nodelog_stamp(Environment *env, const MipControl *control);
void mip_nodelog_rebase_worker_timer(Environment *own_env, MipControl *control, double run_ticks);

// Lines.
void mip_nodelog_fill_line(Environment *env, NodeLogLine *line, Problem *lp, MipControl *control, const BbNode *node,
                           char letter, double objective, int32_t status, int32_t infeasibilities,
                           int32_t new_incumbent, int32_t heuristic, int32_t counted);
int mip_nodelog_node_line(Environment *env, NodeLogHandle *handle, MipSolveRecord *solve, Problem *lp,
                          MipControl *control, NodeLogLine *line, double best_bound, double best_integer,
                          int32_t incumbent_exists, const int32_t *cut_counts, int64_t open_nodes,
                          int64_t iterations);
int mip_nodelog_root_line(Environment *env, NodeLogHandle *handle, MipSolveRecord *solve, Problem *lp,
                          MipControl *control, const BbNode *node, double objective, double best_bound,
                          double best_integer, char letter, int32_t status, int32_t incumbent_exists,
                          const int32_t *cut_counts, int64_t open_nodes, int64_t iterations,
                          int32_t infeasibilities, int32_t new_incumbent, int32_t heuristic, int32_t counted);
int mip_nodelog_incumbent_line(Environment *env, NodeLogHandle *handle, MipSolveRecord *solve, MipControl *control,
                               Problem *lp, double value, int64_t extra, int64_t iterations, int32_t heuristic);

// Due test of a line numbered n (interval > 0: every interval-th node;
// interval <= 0: by ticks, -interval or 1000 ticks scaled by the printed
// lines). Exposed for the drivers' own reports.
int mip_nodelog_line_due(int64_t interval, int64_t n, int may_print, int new_incumbent, int64_t printed_lines,
                         int64_t last_report_ticks, int64_t stamp);
