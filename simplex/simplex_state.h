// Working state of the simplex kept on a problem between runs (Problem::simplex).
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/workvec.h"

// Work vectors of the simplex state are the runtime's dense work vectors, so
// the solves fill them directly.
using StateWorkVector = DenseWorkVector;

// Working state of the simplex kept between runs. Arrays sized by the rows or
// the columns remember their length and grow when the model has grown.
struct SimplexState {
  int32_t size_key;  // entry count of the ratio-test candidate arrays
  // Column marks, one per column of the column space: 0 eligible, 1 primal
  // partial-pricing candidate, 2 fixed, 32 dropped because of a singular
  // basis, 33 rejected until the next refactorization.
  int32_t *col_ints;
  int32_t col_ints_len;
  int32_t state_flag;   // bounds classified (marks, counts below are valid)
  int32_t second_flag;  // saved fixed-column list current (the next removal reuses it)
  // Fixed columns out of the problem: their bounds are 0 and the right-hand
  // side is shifted by their values until they are put back.
  int32_t columns_out;
  // Counts kept with the column marks (bound and coefficient changes keep
  // them in step while state_flag is set).
  int32_t n_fixed;
  int32_t n_free;
  int64_t nz_unfixed;  // entries of the non-fixed matrix columns plus one per slack
  // Fixed columns taken out of the problem: index and bounds (saved_cap
  // entries, saved_count used) and the right-hand side before the removal.
  int32_t saved_cap;
  int32_t saved_count;
  int32_t *saved_index;
  double *saved_lower;
  double *saved_upper;
  double *saved_rhs;
  int32_t saved_rhs_len;
  double objective_offset;  // objective constant plus the removed fixed columns' part
  // Right-hand side of the basic system and a row work vector.
  double *row_vals;
  int32_t row_vals_len;
  StateWorkVector row_work;
  // Run limits.
  int64_t iteration_limit;
  int32_t partial_size;  // 5..35
  double time_limit;
  double objective_limit;
  // Tolerance adjustments: phase-2 and phase-1 optimality tolerance.
  int32_t tol_adjust[2];
  // Transformed entering column (FTRAN result of the entering column).
  StateWorkVector entering_column;
  // Ratio-test candidate arrays (size_key entries each).
  int32_t *key_ints1;
  int32_t *key_ints2;
  double *key_vals1;
  double *key_vals2;
  double *key_vals3;
  int32_t *key_ints3;
  // The current pivot (-1 when none).
  int32_t entering_col;
  int32_t leaving_pos;
  int32_t leaving_col;
  int32_t last_pivot_pos;
  int32_t flip_request;  // move boxed nonbasic columns with wrong-signed reduced costs
  // Factorization counters and tolerances.
  int64_t refactor_count;
  double markowitz;
  double small_tol;  // second factor tolerance
  double feas_tol;   // in force
  double opt_tol;    // in force
  double sing_tol;
  int32_t sing_limit;
  int32_t sing_repairs;  // singular factorizations met
  int32_t sing_quiet;    // fixed-row threshold: repairs before duals are fixed
  int32_t batch_phase;   // phase of the last batch pivot pass (-1 none)
  int64_t last_shift_iteration;
  double basis_measure;  // recorded by the starting-basis construction (-1 none)
  // Drift measures of the basis update, cleared at every refactorization.
  double feas_accum;
  double opt_accum;
};

int lp_simplex_state_init(Problem *lp, int32_t size_key, double markowitz);
void lp_simplex_state_free(Problem *lp);
void lp_clear_simplex_state_flag(Problem *lp);
void lp_clear_simplex_second_flag(Problem *lp);
// The column marks classify the current bounds of every matrix column (the
// state flag is set and the marks cover them).
bool lp_simplex_marks_valid(const Problem *lp);
// Puts fixed columns that are out of the problem back: their saved bounds
// and the right-hand side from before the removal, the objective offset back
// to the problem's own. Nothing while no columns are out. Freeing the state
// does it first, so the problem never keeps shifted data.
void lp_simplex_put_back_columns(Problem *lp);
int lp_simplex_tols_within_params(Environment *env, const Problem *lp);
// The factorization's view of a problem (lu_problem_view) with the counters
// and tolerances of the simplex state, and its store back into the problem
// with the state's counters.
struct LuProblem;
int splx_problem_view(Problem *lp, LuProblem *view);
void splx_problem_view_store(Problem *lp, const LuProblem *view);

// The environment a simplex run on a problem works for, for the length of
// the run on this thread. A problem belongs to its root environment, while a
// run on a clone (a method of the concurrent race, a worker) keeps its
// settings, its random stream and its work counter in the clone: the
// factorization of the run's problem reads them there, as it does when the
// run is the caller's, and the run's work is charged to the clone (the root
// environment's counter is the clock of the thread that runs the root).
class SplxRunEnv {
 public:
  SplxRunEnv(Environment *env, const Problem *lp);
  ~SplxRunEnv();
  SplxRunEnv(const SplxRunEnv &) = delete;
  SplxRunEnv &operator=(const SplxRunEnv &) = delete;

 private:
  Environment *saved_env_;
  const Problem *saved_lp_;
};
// The environment of the run on lp on this thread, or null.
Environment *splx_run_env(const Problem *lp);
// The counter that work on lp is charged to on this thread: the run's
// environment's while a run on lp is open here, else the problem's own
// environment's. The problem's root environment keeps the counter of the
// thread that runs it; work another thread does on a problem is that
// thread's, and goes to its run environment.
TickCounter *splx_problem_ticks(const Problem *lp);
