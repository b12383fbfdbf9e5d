// Dual simplex work record.
#include "simplex/doptutil.h"

#include <cmath>

#include "model/glue.h"
#include "model/neighbours.h"
#include "simplex/bias.h"
#include "simplex/perturb.h"
#include "simplex/pricing_objects.h"
#include "simplex/progress.h"
#include "simplex/ratio.h"
#include "simplex/simputil.h"

namespace {

// Long-step limit of the ratio test under hidden parameter 1051.
int64_t long_step_limit(Environment *env, const Problem *lp, int32_t setting, int64_t current) {
  // The result becomes the ratio record's sorted_limit, the iteration count below which the sorted
  // test runs.
  if (setting == 2) return SPLX_NO_LIMIT;
  bool advanced = mdl_param_int(env, SPLX_PARAM_ADVIND, 1) != 0 && (lp_has_basis(lp) || lp_has_dual_start(lp));
  // No iteration count lies below 0, so a 0 here switches the sorted test off. Of the settings
  // other than 2, just -1 goes on to look at the model, and then only without a usable starting
  // basis or dual start.
  if (setting != -1 || advanced) return 0;
  const LpData *d = lp->data;
  int64_t boxed = d->ncols_total - d->ncols;  // range columns
  int32_t nonzero = 0;
  double cmax = 0.0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (d->lb[j] > -SPLX_INF && d->ub[j] < SPLX_INF) ++boxed;
    if (d->obj[j] != 0.0) ++nonzero;
    cmax = std::fmax(cmax, std::fabs(d->obj[j]));
  }
  // More than half of the columns, slacks included, must be boxed. With ncols_slack = 1001 the
  // half is 500, so 500 boxed columns give 0 and 501 go on.
  if (d->ncols_slack / 2 >= boxed) return 0;
  // Costs 0, 3 and -5 with 200 rows give a limit of 200 iterations; a single non-zero cost, or one
  // of 1e9 or more, leaves the record's present limit.
  if (nonzero >= 2 && cmax < 1e9) return d->nrows;
  return current;
}

}  // namespace

int dual_init_work(Environment *env, Problem *lp) {
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols_total, ncap = lp_column_capacity(d);
  TickCounter *ticks = lp_ticks(env);
  const int off = mdl_param_int(env, SPLX_PARAM_PIVOT_STRATEGY, 2) == 0;
  DualSimplexWork *w = lp->dual_work;
  // Arrays made for a smaller model are not reused.
  if (w && splx_work_outgrown(w, d)) {
    dual_free_work(lp);
    w = nullptr;
  }
  const bool fresh = !w;
  if (fresh) {
    unsigned char *bias_space, *sel_space;
    auto *block = splx_work_block(sizeof(DualSimplexWork), bias_block_size(m), heap_minsel_bytes(n), &bias_space,
                                  &sel_space);
    if (!block) return ZRVERR_NO_MEMORY;
    w = reinterpret_cast<DualSimplexWork *>(block);
    // The record is attached before its arrays exist because dual_free_work, used on failure
    // below, finds it through lp->dual_work.
    lp->dual_work = w;
    bias_init(&w->bias, bias_space, m, m, d->ncols, off, ticks);
    heap_minsel_init(&w->selector, sel_space, n, nullptr);
    w->ratio = nullptr;
  } else {
    // No storage is passed, since the bias weights and the selector already have theirs behind the
    // reused record.
    bias_init(&w->bias, nullptr, m, m, d->ncols, off, ticks);
    heap_minsel_init(&w->selector, nullptr, n, nullptr);
  }

  w->phase = 0;
  w->pricing_kind = 0;
  w->refresh_hold = 0;
  w->refresh_request = SPLX_REFRESH;
  w->feas_tol = 0.0;
  w->phase1_tol = SPLX_PHASE1_TOL;
  w->residual_flag = 0;
  w->opt_tol = w->opt_tol_capped[0] = w->opt_tol_capped[1] = 0.0;
  w->rho.count = w->flips.count = w->flip_effect.count = 0;
  w->long_step = mdl_param_int(env, SPLX_PARAM_LONG_STEP, -1);
  w->advanced_start = 0;
  w->pricing_refresh_mark = -1;
  w->phase1_stop = 0;
  w->stuck_iteration = -1;
  w->selector.mode = MINSEL_RESTART;
  perturb_record_init(&w->perturb, env);
  progress_init(&w->progress, env, lp);

  if (fresh) {
    w->rejected_count = 0;
    // One spare element keeps these requests above zero bytes, so a null pointer means a failed
    // allocation even for a model without rows.
    const uint64_t mm = static_cast<uint64_t>(m) + 1, nn = static_cast<uint64_t>(ncap) + 1;
    const uint64_t list = (ncap > m ? nn : mm);
    w->row_marks = static_cast<int32_t *>(mem_calloc(mm, 4));
    w->work_costs = static_cast<double *>(mem_calloc(nn, 8));
    w->signed_costs = static_cast<double *>(mem_calloc(nn, 8));
    w->phase1_values = static_cast<double *>(mem_calloc(nn, 8));
    w->dual_feasible = static_cast<int32_t *>(mem_calloc(nn, 4));
    w->dual_infeasible = static_cast<int32_t *>(mem_calloc(nn, 4));
    w->index_list = static_cast<int32_t *>(mem_calloc(list, 4));
    int st = 0;
    w->ratio = ratio_record_create(env, ncap, &st);
    bool ok = w->row_marks && w->work_costs && w->signed_costs && w->phase1_values && w->dual_feasible &&
              w->dual_infeasible && w->index_list && w->ratio && st == 0;
    // The chain stops at the first failure; vectors not reached are still zero from the block's
    // allocation when dual_free_work releases them.
    ok = ok && util_spvec_alloc(&w->flips, ncap) == 0 && util_spvec_alloc(&w->flip_effect, m) == 0 &&
         util_svec_alloc(&w->row_work, m) == 0 && util_svec_alloc(&w->pivot_row, ncap) == 0 &&
         util_spvec_alloc(&w->rho, m) == 0;
    if (!ok) {
      dual_free_work(lp);
      return ZRVERR_NO_MEMORY;
    }
    // Noted once everything is allocated; the next run compares these sizes with its model to
    // decide whether the arrays can be reused.
    w->alloc_cols = ncap;
    w->alloc_rows = m;
    w->alloc_matrix_cols = n;
  } else {
    if (w->rejected_count != 0)
      for (int32_t i = 0; i < m; ++i) w->row_marks[i] = 0;
    util_svec_clear(&w->row_work, ticks);
    util_svec_clear(&w->pivot_row, ticks);
  }

  w->ratio->sorted_limit = long_step_limit(env, lp, w->long_step, w->ratio->sorted_limit);
  // Costs still marked valid are kept across runs. Otherwise matrix columns reload the objective
  // and the rest get 0, up to the allocated size: with n = 5 and alloc_cols = 9, entries 5 to 8
  // are cleared.
  if (!w->costs_valid) {
    for (int32_t j = 0; j < n; ++j) w->work_costs[j] = d->obj[j];
    for (int32_t j = n; j < w->alloc_cols; ++j) w->work_costs[j] = 0.0;
  }
  tick_add(ticks, static_cast<uint64_t>(w->alloc_cols) + static_cast<uint64_t>(m) + 1);
  return 0;
}

void dual_free_work(Problem *lp) {
  if (!lp_is_valid(lp) || !lp->dual_work) return;
  // The pricing objects are released through the problem, so this comes while dual_work still
  // points at the record that owns them.
  dual_full_free(lp);
  dual_steep_free(lp);
  DualSimplexWork *w = lp->dual_work;
  ratio_record_free(&w->ratio);
  util_spvec_free(&w->rho);
  util_svec_free(&w->pivot_row);
  util_svec_free(&w->row_work);
  util_spvec_free(&w->flip_effect);
  util_spvec_free(&w->flips);
  mem_free(&w->index_list);
  mem_free(&w->phase1_values);
  mem_free(&w->dual_infeasible);
  mem_free(&w->dual_feasible);
  mem_free(&w->signed_costs);
  mem_free(&w->work_costs);
  mem_free(&w->row_marks);
  // The block goes last because it holds the pointers freed above; the bias weights and selector
  // storage lie inside it and go with it.
  mem_free(&lp->dual_work);
}

void dual_mark_values_stale(Problem *lp) {
  // The arrays stay allocated; the next dual_init_work sees the cleared flag and reloads the work
  // costs.
  if (lp && lp->dual_work) lp->dual_work->costs_valid = 0;
}

void dual_mark_column_infeasibility(Problem *lp, int32_t j, double tol) {
  DualSimplexWork *w = lp->dual_work;
  if (!w || j < 0 || j >= lp->data->ncols_slack) return;
  // Clearing first lets a column be marked again after its status changed, and leaves basic and
  // fixed columns with zeros at the return below.
  w->dual_feasible[j] = w->dual_infeasible[j] = 0;
  w->phase1_values[j] = 0.0;
  const int32_t status = lp->solution->status_all[j];
  const SimplexState *st = lp->simplex;
  if (status == SPLX_BASIC || (st && st->col_ints && st->col_ints[j] == SPLX_MARK_FIXED)) return;
  // The test is strict: with tol = 1e-6, a dj of -1e-6 still counts as feasible.
  const bool infeasible = lp->solution->dj[j] < -tol;
  (infeasible ? w->dual_infeasible : w->dual_feasible)[j] = 1;
  // For dj = -0.5 a column at its lower bound gets 1, at its upper bound -1, and a free one 1. For
  // dj = 0.5 the first two keep 0, while the free one gets -1.
  if (status == SPLX_FREE_OR_SUPERBASIC) w->phase1_values[j] = infeasible ? 1.0 : -1.0;
  else if (infeasible) w->phase1_values[j] = status == SPLX_AT_UPPER ? -1.0 : 1.0;
}
