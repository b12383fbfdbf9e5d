// Shared state and steps of the two crossovers (simplex/xover.h): the run
// record with the scratch of one call, the variables' bounds and costs in
// the column space, the basic solution and the duals of the current basis,
// the measures printed in the move lines, and the two push phases. Used only
// by simplex/xover_*.cpp.
//
// The primal push serves both crossovers through one code path; what
// differs between its use as the first phase of the primal crossover and as
// the second phase of the dual crossover is held in an XoverPrimalMode
// record, and likewise for the dual push (XoverDualMode).
#pragma once
#include <cstdint>

#include "runtime/ticks.h"
#include "simplex/basis/crossover_kernels.h"
#include "simplex/common/records.h"

// Tolerances of the moves.
constexpr double XOVER_RATIO_TOL = 1e-6;   // relaxation of the ratio tests
constexpr double XOVER_PIVOT_MIN = 1e-8;   // smallest pivot magnitude, absolute and relative
constexpr double XOVER_VALUE_CLIP = 1e17;  // values and reduced costs are clipped to this

// The state of one crossover call.
struct XoverRun {
  Environment *env;
  Problem *lp;
  TickCounter *ticks;
  LpData *d;
  SolutionRecord *s;
  SimplexState *st;
  int32_t m, n, nu, N;  // rows, matrix columns, model columns, end of the slack columns
  int32_t cols;         // entries of the per-variable arrays (column capacity)
  const double *lb, *ub;  // working bounds of the matrix columns
  const double *rhs;      // working right-hand sides
  int display;
  double epopt, eprhs;
  int32_t repairs_at_start;  // singularity repairs when the call began
  int *stopped;
  Stopwatch watch;
  // Scratch of the call (one block).
  double *dj;       // reduced cost per variable (plain: not negated at the upper bound)
  double *cb;       // objective cost per basis position
  int32_t *guess;   // status the variable should take when it leaves the basis
  double *rowv;     // per row: a row of the basis inverse or a right-hand side
  double *work;     // per variable: a pivot row
  int32_t *pattern; // per variable: positions of the pivot row
  XoverCandidates cand;  // room for every variable
  void *block;
};

// Allocates the scratch; 1001 when it cannot.
int xover_run_open(XoverRun *x, Environment *env, Problem *lp, int *stopped, const double *lb, const double *ub,
                   const double *rhs);
void xover_run_close(XoverRun *x);

// Variables of the column space.
inline bool xover_is_matrix(const XoverRun *x, int32_t j) { return j < x->n; }
inline bool xover_is_eq_slack(const XoverRun *x, int32_t j) { return j >= x->N; }
double xover_lower(const XoverRun *x, int32_t j);
double xover_upper(const XoverRun *x, int32_t j);
double xover_cost(const XoverRun *x, int32_t j);
// Columns a crossover never moves: fixed columns and appended unit columns.
bool xover_excluded(const XoverRun *x, int32_t j);
// Value of the variable in the start record (the row value of its row for a
// range or slack column).
double xover_start_value(const XoverRun *x, int32_t j);
// Value of a nonbasic variable from its status (a superbasic's listed value).
double xover_nonbasic_value(const XoverRun *x, int32_t j);
// Number of the variable's matrix entries (1 for a slack).
int32_t xover_entry_count(const XoverRun *x, int32_t j);

// Factorizes the basis when there is no factor or it holds updates. 0, 9002
// (a repaired singular basis) or an error.
int xover_factor(XoverRun *x, int refactor);
// 1 when the factor exists and holds no update.
bool xover_factor_fresh(const XoverRun *x);
// Updates the factor for the exchange at position r (q enters, v leaves; the
// header already names q). 0, 9002 after a repaired refactorization, or an
// error. *refactored tells whether the factor was built anew.
int xover_factor_exchange(XoverRun *x, int32_t r, int32_t q, int32_t v, double alpha_rq, bool *refactored);
// Stability test of an exchange before it is made: 0 or 9003. In trial
// mode the vectors the test solved are dropped again, so a direction can be
// tried without preparing the factor's next update.
int xover_factor_check(XoverRun *x, int32_t r, int32_t q, double alpha_rq, bool trial = false);
// alpha = B^-1 a_q into the simplex state's entering column, pattern known.
DenseWorkVector *xover_transform_column(XoverRun *x, int32_t q);

// The simplex state's row vector := right-hand side minus the nonbasic
// columns at nonzero bounds and the primal superbasics at their values.
void xover_basic_rhs(XoverRun *x);
// Basic values of the current basis, each position classified (limits and
// infeasibility sign), objective costs per position. Factorizes first when
// needed. 0, 9002 or an error.
int xover_basic_solution(XoverRun *x, int refactor);
// Duals of the basic costs less the dual superbasic values, and the reduced
// costs of every variable (a basic variable gets its dual superbasic value).
void xover_duals(XoverRun *x);
// Sum of the primal infeasibilities of the basic values (structural values
// beyond 1e17 are clipped in place first), and the objective.
double xover_primal_measure(XoverRun *x, int mode);
// Dual infeasibility of the reduced costs (mode 1) or the dual objective of
// the current duals (mode 2).
double xover_dual_measure(XoverRun *x, int mode);

// Sorts a superbasic list so that the walk from its end meets the shortest
// columns (primal, kind 1) or the lowest pricing weights (dual, kind 0)
// first; only with at least 100 rows. 0 or 1001.
int xover_sort_superbasics(XoverRun *x, int kind);

// The LP callback (first entry and then every 100) and the termination
// check during a walk. 0 to go on; otherwise the stop is recorded (status 13
// after a callback stop, the termination code as status) and *stopped set;
// an error code of the termination check is returned as such.
int xover_poll(XoverRun *x, int64_t entry, int wherefrom, bool *stop);

// The log of a push: "Fixing" before the walk, a move line with the
// phase's two measures at the first and last entry and after every
// refactorization, the elapsed-time line every 10000 ticks, and the summary.
// Nothing is printed with the display off.
struct XoverLog {
  XoverRun *x;
  const char *side;   // "Primal" or "Dual"
  const char *label;  // "PMoves" or "DMoves"
  double (*measure)(XoverRun *x, int mode);
  double tick_mark = 0.0;
  int64_t refactors = 0;
  // Starts the stopwatch and announces k entries.
  void open(int64_t k);
  void line(int64_t left);
  // After an entry: the lines due.
  void entry(int64_t entry, int64_t left);
  void close(long long pushed, long long exchanged);
};

// What differs between the two uses of the primal push.
struct XoverPrimalMode {
  const char *label;         // "PMoves"
  bool costs_from_basis;     // the entering reduced cost from the basic costs (else from x->dj)
  bool ordering;             // the batch pass and the sorting of hidden parameter 1054
  bool reset_left_to_guess;  // entries left in the list go back to their guessed status
  // Recomputation after a singularity repair. 0 or an error.
  int (*after_repair)(XoverRun *x);
};
extern const XoverPrimalMode xover_pmode_primal;  // first phase of the primal crossover
extern const XoverPrimalMode xover_pmode_dual;    // second phase of the dual crossover

// What differs between the two uses of the dual push.
struct XoverDualMode {
  double harris;             // relaxation of the ratio test (<= 0: the optimality tolerance)
  bool sort;                 // sorting of hidden parameter 1054
  bool store_duals_on_stop;  // the current duals go into the start when stopped
  bool weigh_values;         // the direction also weighs the basic value against its bound
};
extern const XoverDualMode xover_dmode_primal;  // second phase of the primal crossover
extern const XoverDualMode xover_dmode_dual;    // first phase of the dual crossover

// The push phases. 0 or an error; a stop sets *x->stopped.
int xover_primal_push(XoverRun *x, const XoverPrimalMode *mode);
int xover_dual_push(XoverRun *x, const XoverDualMode *mode);
