// Working state of the simplex kept on a problem between runs.
#include "simplex/simplex_state.h"

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "model/problem.h"
#include "simplex/primal/primal_work.h"
#include "simplex/work_records.h"

namespace {

// Fields cleared on every initialisation.
void state_reset(SimplexState *st, double markowitz) {
  st->row_work.count = -1;
  st->entering_column.count = -1;
  st->iteration_limit = 0;
  st->partial_size = 0;
  st->time_limit = 0.0;
  st->objective_limit = 0.0;
  st->tol_adjust[0] = st->tol_adjust[1] = 0;
  st->entering_col = st->leaving_pos = st->leaving_col = st->last_pivot_pos = -1;
  st->flip_request = 0;
  st->refactor_count = 0;
  // Zero in sing_limit means no limit of its own: splx_problem_view then leaves the limit already
  // in the view.
  st->sing_limit = st->sing_repairs = st->sing_quiet = 0;
  st->markowitz = markowitz;
  // Being positive, this value replaces the view's pivot tolerance at the next splx_problem_view.
  st->small_tol = 1e-8;
  st->feas_tol = st->opt_tol = st->sing_tol = 0.0;
  st->batch_phase = -1;
  st->last_shift_iteration = 0;
  st->basis_measure = 0.0;
}

// Makes *p hold at least need entries of T (contents not kept); *len is the
// entries it holds. 0 or 1001.
template <class T> int grow_array(T **p, int32_t *len, int64_t need, bool zero) {
  if (need < 0) need = 0;
  // A null array is allocated even for need 0, so success leaves a non-null pointer.
  if (*p && *len >= need) return 0;
  mem_free(p);
  *len = 0;
  *p = static_cast<T *>(zero ? mem_calloc(static_cast<uint64_t>(need) + 1, sizeof(T))
                             : mem_alloc(sizeof(T) * (static_cast<uint64_t>(need) + 1)));
  // Pointer and length are then null and 0 together, so a later call allocates again instead of
  // trusting a stale length.
  if (!*p) return ZRVERR_NO_MEMORY;
  *len = static_cast<int32_t>(need);
  return 0;
}

int grow_work_vector(StateWorkVector *v, int32_t m) {
  if (v->pattern && v->values && v->dim >= m) return 0;
  // Starting both lengths at 0 makes grow_array replace both arrays when m is positive, even if
  // just one was missing. With dim 100 and m 120, both are freed and return zeroed, and dim
  // becomes 120.
  int32_t pattern_len = 0, values_len = 0;
  if (grow_array(&v->pattern, &pattern_len, m, true) || grow_array(&v->values, &values_len, m, true))
    return ZRVERR_NO_MEMORY;
  v->dim = m;
  v->count = 0;
  return 0;
}

// The arrays sized by the rows and the column space, regrown when the model
// has grown since they were made; grown column marks drop the classification.
int state_size_arrays(SimplexState *st, const LpData *d) {
  int32_t m = d->nrows > 0 ? d->nrows : 0;
  int32_t ncol = lp_column_capacity(d);
  // This test must precede grow_array, which updates the length and returns zeroed marks;
  // afterwards the growth could no longer be seen and the flags would vouch for marks that are
  // gone.
  if (!st->col_ints || st->col_ints_len < ncol) st->state_flag = st->second_flag = 0;
  if (grow_array(&st->col_ints, &st->col_ints_len, ncol, true)) return ZRVERR_NO_MEMORY;
  if (grow_array(&st->row_vals, &st->row_vals_len, m, false)) return ZRVERR_NO_MEMORY;
  if (grow_work_vector(&st->row_work, m) || grow_work_vector(&st->entering_column, m)) return ZRVERR_NO_MEMORY;
  return 0;
}

}  // namespace

// Reuses the state when size_key matches, else frees it and builds a new one. On failure the state
// is freed as a whole, so the problem never keeps a half-built one.
int lp_simplex_state_init(Problem *lp, int32_t size_key, double markowitz) {
  SimplexState *st = lp->simplex;
  if (st && st->size_key == size_key) {
    // Column marks, their flags, the saved fixed columns and the drift measures are not touched by
    // state_reset, so they carry over into the next run.
    state_reset(st, markowitz);
    if (state_size_arrays(st, lp->data)) {
      lp_simplex_state_free(lp);
      return ZRVERR_NO_MEMORY;
    }
    return 0;
  }
  lp_simplex_state_free(lp);
  // Zeroed memory gives null array pointers, which lets lp_simplex_state_free clean up after a
  // failure at any later step.
  st = static_cast<SimplexState *>(mem_calloc(1, sizeof(SimplexState)));
  if (!st) return ZRVERR_NO_MEMORY;
  // Linked before the remaining steps because splx_attach_state and lp_simplex_state_free get just
  // the problem and reach the state through it.
  lp->simplex = st;
  if (splx_attach_state(lp)) {
    lp_simplex_state_free(lp);
    return ZRVERR_NO_MEMORY;
  }
  state_reset(st, markowitz);
  st->size_key = size_key;
  uint64_t k = size_key > 0 ? static_cast<uint64_t>(size_key) : 0;
  // The extra byte keeps the request above zero: size_key 0 asks for 1 byte, size_key 100 for 401
  // here and 801 for the doubles.
  st->key_ints1 = static_cast<int32_t *>(mem_alloc(4 * k + 1));
  st->key_ints2 = static_cast<int32_t *>(mem_alloc(4 * k + 1));
  st->key_ints3 = static_cast<int32_t *>(mem_alloc(4 * k + 1));
  st->key_vals1 = static_cast<double *>(mem_alloc(8 * k + 1));
  st->key_vals2 = static_cast<double *>(mem_alloc(8 * k + 1));
  st->key_vals3 = static_cast<double *>(mem_alloc(8 * k + 1));
  if (!st->key_ints1 || !st->key_ints2 || !st->key_ints3 || !st->key_vals1 || !st->key_vals2 || !st->key_vals3 ||
      state_size_arrays(st, lp->data)) {
    lp_simplex_state_free(lp);
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

void lp_simplex_put_back_columns(Problem *lp) {
  SimplexState *st = lp ? lp->simplex : nullptr;
  if (!st || !st->columns_out) return;
  // Cleared first, so a second call, such as the one made when the state is freed, does not
  // overwrite newer bounds with the saved ones.
  st->columns_out = 0;
  LpData *d = lp->data;
  if (!d || !st->saved_index || !st->saved_rhs) return;
  for (int32_t k = 0; k < st->saved_count; ++k) {
    const int32_t j = st->saved_index[k];
    if (j < 0 || j >= d->ncols_total) continue;  // a column deleted since
    d->lb[j] = st->saved_lower[k];
    d->ub[j] = st->saved_upper[k];
  }
  // Rows beyond the saved length keep their current right-hand side: with 50 saved and 60 rows
  // now, rows 50 to 59 stay as they are.
  for (int32_t i = 0; i < d->nrows && i < st->saved_rhs_len; ++i) d->rhs[i] = st->saved_rhs[i];
  st->objective_offset = d->objoffset;
}

void lp_simplex_state_free(Problem *lp) {
  if (!lp || !lp->simplex) return;
  // Must come before the frees below, since it reads the saved index, bounds and right-hand side.
  lp_simplex_put_back_columns(lp);
  SimplexState *st = lp->simplex;
  mem_free(&st->key_ints1);
  mem_free(&st->key_ints2);
  mem_free(&st->key_ints3);
  mem_free(&st->key_vals1);
  mem_free(&st->key_vals2);
  mem_free(&st->key_vals3);
  mem_free(&st->col_ints);
  mem_free(&st->row_vals);
  mem_free(&st->saved_index);
  mem_free(&st->saved_lower);
  mem_free(&st->saved_upper);
  mem_free(&st->saved_rhs);
  mem_free(&st->row_work.pattern);
  mem_free(&st->row_work.values);
  mem_free(&st->entering_column.pattern);
  mem_free(&st->entering_column.values);
  mem_free(&lp->simplex);
}

void lp_clear_simplex_state_flag(Problem *lp) {
  if (lp && lp->simplex) lp->simplex->state_flag = 0;
}

void lp_clear_simplex_second_flag(Problem *lp) {
  if (lp && lp->simplex) lp->simplex->second_flag = 0;
}

bool lp_simplex_marks_valid(const Problem *lp) {
  const SimplexState *st = lp ? lp->simplex : nullptr;
  // The length test catches columns added after the marks were made while state_flag is still set.
  return st && st->state_flag && st->col_ints && st->col_ints_len >= lp->data->ncols;
}

// Returns 1 when the drift measures, the working tolerances and the Markowitz threshold are all no
// looser than the user's parameters, and 0 when there is no state or no working tolerances to
// compare.
int lp_simplex_tols_within_params(Environment *env, const Problem *lp) {
  const SimplexState *st = lp ? lp->simplex : nullptr;
  if (!st) return 0;
  double eprhs = kParamEprhs.get(env), epopt = kParamEpopt.get(env);
  if (st->feas_accum > eprhs || epopt < st->opt_accum) return 0;
  double feas, opt;
  if (!splx_work_tolerances(lp, &feas, &opt)) return 0;
  // The slack of 1e-10 forgives rounding: against a parameter of 1e-6, a working tolerance of
  // 1.00005e-6 passes and 1.1e-6 fails. The drift measures above get no slack.
  feas -= 1e-10;
  opt -= 1e-10;
  if (st->markowitz - 1e-10 > kParamEpmrk.get(env)) return 0;
  if (epopt < opt || eprhs < feas) return 0;
  return 1;
}


namespace {
// One pair per thread, so runs on different threads do not see each other's environment.
thread_local Environment *run_env = nullptr;
thread_local const Problem *run_lp = nullptr;
}  // namespace

// The previous pair is saved before it is replaced, so scopes can nest; they must end in reverse
// order on the thread that opened them.
SplxRunEnv::SplxRunEnv(Environment *env, const Problem *lp) : saved_env_(run_env), saved_lp_(run_lp) {
  run_env = env;
  run_lp = lp;
}

SplxRunEnv::~SplxRunEnv() {
  run_env = saved_env_;
  run_lp = saved_lp_;
}

// Matches the innermost scope alone: while a run on a second problem is nested inside, the outer
// problem gets null until the inner scope ends.
Environment *splx_run_env(const Problem *lp) { return lp && lp == run_lp ? run_env : nullptr; }

TickCounter *splx_problem_ticks(const Problem *lp) {
  Environment *env = splx_run_env(lp);
  return lp_ticks(env ? env : lp ? lp->env : nullptr);
}

int splx_problem_view(Problem *lp, LuProblem *view) {
  if (int st = lu_problem_view(lp, view)) return st;
  // Applied before the state's values are copied in, and just when the run's environment differs
  // from the one the view already has.
  if (Environment *env = splx_run_env(lp); env && env != view->env) lu_view_use_env(view, env);
  if (SimplexState *st = lp->simplex) {
    view->singular_repairs = st->sing_repairs;
    view->singular_repair_limit = st->sing_limit > 0 ? st->sing_limit : view->singular_repair_limit;
    view->singular_report_from = st->sing_quiet;
    view->column_marks = st->col_ints;
    view->refactor_count = st->refactor_count;
    // A threshold or tolerance that is not positive counts as unset and leaves the view's own
    // value.
    if (st->markowitz > 0) view->markowitz_tol = st->markowitz;
    if (st->small_tol > 0) view->pivot_tol = st->small_tol;
  }
  return 0;
}

// Counterpart of splx_problem_view, called after work on the view. The Markowitz threshold comes
// back too, so a change made there holds for the next view, while small_tol is not copied back.
void splx_problem_view_store(Problem *lp, const LuProblem *view) {
  if (!lp || !lp->data) return;
  lu_problem_view_store(lp, view);
  if (SimplexState *st = lp->simplex) {
    st->sing_repairs = view->singular_repairs;
    // The drift measures of the basis update count since the last
    // refactorization: a new factor starts them again.
    if (st->refactor_count != view->refactor_count) st->feas_accum = st->opt_accum = 0.0;
    st->refactor_count = view->refactor_count;
    st->markowitz = view->markowitz_tol;
  }
}
