// Sifting: solves an LP with many more columns than rows through a sequence
// of small LPs, the work LP, that hold one artificial column per row and a
// changing subset of the problem's columns; every other column is held at
// one of its bounds (or at zero when free). Once per sifting iteration a
// pricing routine chooses the held columns that enter the work LP and the
// columns that leave it; the work LP is an ordinary problem, edited only
// through the model edits (model/edit.h) and solved only through the
// optimizer entries (lp/optimizer_entries.h), so it is solved like any host problem.
//
// Layout of the work LP of a sifted problem with m rows: the rows of the
// sifted problem in order with its senses and ranges; positions 0..m-1 the
// artificials (one unit column per row, objective 0, bounds 0 outside phase
// 1); positions m and up the columns it holds, in the order they entered.
// Its right-hand side is the sifted problem's less the part of the held
// columns, and the state's held objective is the objective offset plus the
// held columns' part, so the work LP's optimum plus the held objective is the
// objective of the sifted problem at the combined point.
//
// Callers: the LP method switch (LP method 5) and the exported sifting entry
// call sift_optimize; the problem's release of solver data calls
// sift_free_lp_state; the MIP reads sift_get_itcnt. The pricing routine sees a
// running sifting iteration through the exported ZRVsift* functions
// (lp/sift_api.cpp); the built-in pricing uses only those to read and
// change the work LP.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

struct SiftState;

// A scratch array of the sifting code, freed at the end of its scope; p is
// null when the allocation failed.
template <class T> struct SiftScratch {
  T *p = nullptr;
  explicit SiftScratch(int64_t n) {
    p = static_cast<T *>(mem_alloc(sizeof(T) * static_cast<uint64_t>(n > 0 ? n : 1)));
  }
  ~SiftScratch() { mem_free(&p); }
  SiftScratch(const SiftScratch &) = delete;
  SiftScratch &operator=(const SiftScratch &) = delete;
};

// A pricing routine: called once per sifting iteration with the state of the
// run; the third argument is always 0. A non-zero result ends the run with
// that status.
using SiftPricingFn = int (*)(Environment *env, SiftState *state, int reserved, void *data);

// Column statuses of the sifted problem.
enum : int32_t {
  SIFT_AT_LOWER = 0,
  SIFT_IN_WORK = 1,
  SIFT_AT_UPPER = 2,
  SIFT_FREE_ZERO = 3,
};

// Outcome of the latest work LP solve.
enum : int32_t {
  SIFT_WORK_OPTIMAL = 0,
  SIFT_WORK_INFEASIBLE = 1,
  SIFT_WORK_UNBOUNDED = 2,
  SIFT_WORK_STOP = 3,       // a limit, a failure, or nothing more to do
  SIFT_WORK_ABANDONED = 4,  // the problem was solved directly, or no start could be built
};

// Start information copied onto the first work LP.
enum : int32_t { SIFT_START_NONE = 0, SIFT_START_VALUES = 1, SIFT_START_BASIS = 2 };

// The bound perturbation sifting applies when its objective stalls.
struct SiftPerturbation {
  SiftState *owner;
  int64_t stall_limit;    // stalled iterations that start the perturbation (2, doubled each time)
  double magnitude;       // perturbation size and stall tolerance (1e-6, halved each time)
  int64_t stall_count;    // stalled iterations counted
  int32_t last_phase;     // phase at the previous iteration (-1 at the start)
  double last_objective;  // objective at the previous iteration (1e75 at the start)
};

// Data of the built-in pricing routine, kept across runs on one state.
struct SiftPricingData {
  int32_t capacity;   // entries of each array (rows plus columns once sized)
  double *work_x;     // primal values of the work LP positions
  double *dj;         // reduced costs of the sifted problem's columns
  double *score;      // selection scores, by column
  double *weight;     // pricing weight of each column
  int32_t *cand;      // additions from the front, removals from the back
  int32_t last_phase; // phase of the previous call; 0 after set-up and after a method switch
};

struct SiftState {
  Problem *sifted;          // the problem whose columns are sifted (not owned)
  Problem *work;            // the work LP (owned); null before the first run
  int32_t saved_scaling;    // scaling parameter when the run started
  int32_t protected_count;  // work positions below this are never removed by the built-in pricing
  int32_t work_cols;        // columns of the work LP, artificials included
  int32_t map_capacity;     // entries of each column map
  int32_t *origin;          // per work position: its column, or -(i+1) for the artificial of row i
  int32_t *position;        // per column: its work position, -1 when held
  int32_t *colstat;         // per column: SIFT_AT_LOWER .. SIFT_FREE_ZERO
  SiftPerturbation pert;
  double *pert_lb;          // perturbed bounds per column, while the perturbation is active
  double *pert_ub;
  SiftPricingFn pricing;
  void *pricing_data;       // for the built-in routine a SiftPricingData owned by the state
  double drift;             // magnitude of incremental rhs updates since the last recomputation
  double held_obj;          // objective offset plus the held columns' part
  int32_t crossover;        // the barrier crossover setting when the state was made
  int32_t method;           // LP method of the work LP; -1 stops the run at the next solve
  int32_t phase;            // 0 before the first solve, 1 feasibility, 2 optimality
  int64_t phase1_iterations;
  int64_t iterations;
  int32_t changed;          // the pricing changed the work LP or the method in this iteration
  int32_t added;
  int32_t removed;
  int32_t start_kind;       // SIFT_START_*
  int32_t work_status;      // SIFT_WORK_*
  double opt_tol_cap;       // tighter optimality tolerance of phase 1 (0: the parameter's)
  ParamRunScope *run_params;  // the parameter values of the run in progress (null between runs)
};

// The optimality tolerance of the sifting pricing and of the work LP's runs.
inline double sift_opt_tol(Environment *env, const SiftState *s) {
  const double tol = kParamEpopt.get(env);
  return s->opt_tol_cap > 0.0 && s->opt_tol_cap < tol ? s->opt_tol_cap : tol;
}

// ---------------------------------------------------------------------------
// The optimizer (lp/sift.cpp).

// Core of the exported sifting entry and of LP method 5: 0 or a status
// (negative when printed already).
int sift_optimize(Environment *env, Problem *lp, Stopwatch *sw);
SiftState *sift_create_state(Environment *env, Problem *sifted, int32_t start_kind, int *status);
void sift_destroy_state(Environment *env, SiftState **state);
// The state kept on a problem between runs (an attached record): the state
// or null, the state taken off the problem (the caller's then), the state
// hung on the problem in place of the one it had, and its release.
SiftState *sift_lp_state(const Problem *lp);
SiftState *sift_take_lp_state(Problem *lp);
void sift_keep_lp_state(Environment *env, Problem *lp, SiftState *state);
void sift_free_lp_state(Environment *env, Problem *lp);
// Sifting iterations of the problem's last solution; 0 after a printed 1009
// or 1217.
int64_t sift_get_itcnt(Environment *env, Problem *lp);

// ---------------------------------------------------------------------------
// One run on a state, its phases and iterations (lp/sift_run.cpp).
int sift_run(Environment *env, SiftState *s, TickCounter *ticks);
// Solves the work LP with the state's method and sets the work status.
int sift_solve_work(Environment *env, SiftState *s);

// ---------------------------------------------------------------------------
// Pricing and perturbation (lp/sift_price.cpp).

// With a routine: installs it with its data. With null: installs the
// built-in routine with fresh data (1001 without memory). The built-in data
// is released whenever something else replaces it.
int sift_set_pricing(SiftState *s, SiftPricingFn fn, void *data);
// Drops the built-in data before the state is freed; no routine is left.
void sift_release_pricing(SiftState *s);
int sift_default_pricing(Environment *env, SiftState *s, int reserved, void *data);
// Reorders list[0..count-1] so that its first k entries carry the k smallest
// keys (key indexed by the list's entries). Expected linear time.
void sift_select_smallest(int32_t *list, const double *key, int64_t count, int64_t k);

void siftpert_init(SiftState *s);
int siftpert_track_progress(Environment *env, SiftState *s);
int siftpert_start(Environment *env, SiftState *s);
int siftpert_remove(Environment *env, SiftState *s);
int siftpert_is_active(const SiftState *s);
void siftpert_free_bounds(SiftState *s);
// Bounds of columns entering the work LP (0 and 0 for artificials),
// perturbed while the perturbation is active.
void siftpert_new_column_bounds(Environment *env, SiftState *s, const int32_t *list, int32_t count, double *lb,
                                double *ub);

// ---------------------------------------------------------------------------
// The work LP (lp/sift_work.cpp). Each returns 0 or an error (negative
// when printed already).

// Creates the work LP with the artificials and the right-hand side.
int sift_create_work_lp(Environment *env, SiftState *s);
// Non-negative entries are held columns; an entry k < 0 appends the
// artificial of row -k-1. Entries are not validated here (see
// sift_check_add_list).
int sift_add_columns(Environment *env, SiftState *s, const int32_t *list, int32_t count);
// Entries are columns in the work LP; they leave for their nearest bound or
// the status the work LP's basis gives them.
int sift_remove_columns(Environment *env, SiftState *s, const int32_t *list, int32_t count);
int sift_reset_work_bounds(Environment *env, SiftState *s);
int sift_reset_work_rhs(Environment *env, SiftState *s);
int sift_reload_work_lp(Environment *env, SiftState *s);
// The objective of every work position from its column (0 for artificials),
// times the factor.
int sift_set_work_objective(Environment *env, SiftState *s, double factor);
// Grows the column maps to rows plus columns of the sifted problem.
int sift_size_maps(SiftState *s);

// Validation of host lists: 0, or 1200 for an entry that is not a held
// column or an artificial (additions), not a column in the work LP
// (removals), or repeated.
int sift_check_add_list(const SiftState *s, const int32_t *list, int32_t count);
int sift_check_remove_list(const SiftState *s, const int32_t *list, int32_t count);
// The removal list without the columns at protected positions, as a new
// allocation the caller frees (*kept entries); 1001 without memory.
int sift_filter_protected(const SiftState *s, const int32_t *list, int32_t count, int32_t **out, int32_t *kept);
