// The test runner of the parameter tuning: runs candidates of a list on
// every model of a set, one optimize call per candidate and model, gives
// each test its own limit from the best complete result so far (x 1.1),
// skips a candidate that can no longer win, keeps the tuning's progress,
// calls the tuning callback (calling point 10) before every test, prints
// the test report and turns a stop into the tuning status. Candidates that
// already have a result for a model are not run again.
//
// The optimizer and the clock come through TuneRunOps, so that the rules
// can be driven by a scripted optimizer and clock.
#pragma once
#include <cstdint>

#include "analysis/tunerec.h"
#include "runtime/ticks.h"

// The calling-point code of the tuning callback.
constexpr int kTuneCallbackWhere = 10;
// A per-test limit is this factor times the best complete time so far.
constexpr double kTuneLimitFactor = 1.1;
// The per-test limit in ticks when the caller set none.
constexpr double kTuneDefaultTickLimit = 10000000.0;

// What one test run left: the values as read (objective and bound before
// the objective sense is applied) and the test's time.
struct TuneOutcome {
  int32_t status;   // solution status
  int32_t method;   // solution method, 12 for a MIP solution, -1 without one
  int32_t primal_feasible;
  int32_t dual_feasible;
  int32_t is_mip;   // the problem is a MIP (optimized with the MIP optimizer)
  int32_t is_qp;
  int32_t simplex_infeasible;  // an LP or QP simplex solution lacking its method's feasibility
  int32_t scaled;
  double objective;   // as read; 1e75 x sense when none
  double best_bound;  // as read; -1e75 x sense when none
  double sense;       // objective sense (1 minimize, -1 maximize)
  int64_t iterations;
  int64_t nodes;
  int64_t incumbent_node;
  int32_t root_records;
  double root_objective, last_root_objective, root_seconds;
  int64_t root_passes;
  int32_t presolved_columns, presolved_rows;
  double seconds, ticks;
};

struct TuneRunOps {
  void *ctx;
  // Optimizes lp under the environment's current settings and fills out;
  // a non-zero return is the optimizer's failure.
  int (*run_test)(void *ctx, Environment *env, Problem *lp, TuneOutcome *out);
  // The tuning's elapsed time since its stopwatch started.
  void (*elapsed)(void *ctx, Environment *env, const Stopwatch *sw, double *seconds, double *ticks);
};

// The optimizer and clock of the library.
const TuneRunOps *tune_library_ops();
// Reads a model file into lp as the exported reader does (converting the
// names from the interface's encoding); 0, or the reader's status negated
// (printed already).
int tune_read_file(Environment *env, Problem *lp, const char *file, const char *type);

// What every batch of tests of one tuning shares.
struct TuneRunEnv {
  Environment *env;
  TuneSet *set;
  int32_t measure;      // 1 mean, 2 worst case
  double total_time;    // limit of the whole tuning in seconds
  double total_ticks;   // ... in ticks
  double per_test;      // per-test limit in the measure's unit
  const Stopwatch *stopwatch;
  int32_t in_ticks;     // the measure's unit is ticks
  const TuneRunOps *ops;  // null: the library's
};

// Runs candidates start.. of list; creates *table on the first call.
// progress_mode: -3 none, -2 and -1 method races, m >= 0 with m further
// tests expected. Returns 0 or a status (negative when printed already);
// stops by the user or a limit give 0 and the tuning status 1, 2 or 3.
int tune_run_tests(const TuneRunEnv *re, TuneCandidateList *list, int first_pass, int start, int progress_mode,
                   double *progress, TuneResultTable **table, int *tuning_status);

// The time candidates start..end-1 may still use.
double tune_remaining_estimate(int measure, int start, int end, const double *accumulated, double best_total);
// Over candidates 0..k-1 that completed every one of the first models
// models, the smallest total (mean: sum, worst case: largest); 1e75 when
// none, 0 for no model.
double tune_best_complete(const TuneResultTable *table, int k, int models, int measure);
// The per-test limit of a candidate: M models, best complete total X, best
// single time b1, the candidate's accumulated time, per-test limit P; *skip
// set when the candidate cannot win on this model.
double tune_test_limit(int models, int measure, double best_total, double best_single, double accumulated,
                       double per_test, int *skip);

// The inputs of the progress estimate of one test.
struct TuneProgressInput {
  int mode;
  int candidates;  // K
  int start;       // s
  int models;      // M
  int current;     // u
  int measure;
  double per_test;   // P
  double remaining;  // r: the room left in the tuning's limit
  double elapsed;    // e
  int best_known;
  double best_single;  // b1
  double best_total;   // X
  const double *accumulated;
};
double tune_progress(const TuneProgressInput *in);

// Unscales model j's problem and drops its solution and MIP starts (the
// caller's start, pool filters and protected columns stay); a problem read
// from a file is freed.
void tune_reset_problem(TuneSet *set, Environment *env, int j);
