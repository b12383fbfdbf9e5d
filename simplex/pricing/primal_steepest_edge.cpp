// Primal steepest-edge pricing (kinds 2 and 3): a candidate's signed reduced
// cost d_j is weighed by the squared norm gamma_j = 1 + ||B^-1 a_j||^2 of its
// edge; the variable with the largest d_j^2 / gamma_j among the improving
// ones enters. The norms are updated exactly after every basis change. Kind
// 3 keeps them over a reference framework instead: the variables that were
// nonbasic when it was set up. The initial norms come from
// simplex/pricing/primal_steepest_edge_norms.cpp.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/glue.h"
#include "simplex/update/factor_view.h"
#include "simplex/primal/primal_control.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/pricing/row_copy_access.h"
#include "simplex/pricing/primal_pricing_common.h"

namespace {

constexpr double kTinyPivot = 1e-10;
constexpr double kNormFloor = 1e-4;

// d |d| / gamma, or d itself once |d| reaches the limit.
double key_of(const PrimalSteepPricing *o, const Problem *lp, int32_t j, double limit) {
  const double d = lp->solution->dj[j];
  return std::fabs(d) < limit ? d * std::fabs(d) / o->gamma[j] : d;
}

int32_t wide(const Problem *lp) { return std::max(lp->data->nrows, pprice::capacity_of(lp)); }

// Reference framework of kind 3: every variable nonbasic now belongs to it;
// no basis position does yet.
int make_framework(PrimalSteepPricing *o, const Problem *lp) {
  mem_free(&o->ref_var);
  o->ref_pos = nullptr;
  if (!lp->primal_work || lp->primal_work->pricing_kind != 3) return 0;
  const int32_t n = o->c.alloc_n, m = lp->data->nrows;
  o->ref_var = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(n) + static_cast<uint64_t>(m) + 1, 4));
  if (!o->ref_var) return ZRVERR_NO_MEMORY;
  o->ref_pos = o->ref_var + n;
  const int32_t *status = lp->solution->status_all;
  for (int32_t j = 0; j < o->c.n; ++j) o->ref_var[j] = status[j] != SPLX_BASIC;
  return 0;
}

}  // namespace

int price_steep_create(Environment *env, Problem *lp) {
  const PrimalSteepPricing *old = lp->primal_work ? lp->primal_work->steep : nullptr;
  const int32_t w = wide(lp);
  const int64_t array = pprice::round16(8 * int64_t{pprice::capacity_of(lp)});
  const int64_t extra = 2 * array + pprice::round16(util_svec_buffer_size(w)) + pprice::round16(8 * int64_t{w});
  auto bind = [](PrimalSteepPricing *o, unsigned char *p, int32_t n) {
    const int32_t wide_n = std::max(o->c.rows, n);
    o->gamma = reinterpret_cast<double *>(p);
    p += pprice::round16(8 * int64_t{n});
    o->keys = reinterpret_cast<double *>(p);
    p += pprice::round16(8 * int64_t{n});
    util_svec_attach(&o->column, p, wide_n);
    o->column.count = 0;
    o->tau = reinterpret_cast<double *>(p + pprice::round16(util_svec_buffer_size(wide_n)));
  };
  // Weights 1.0 and, in kind 3, the reference framework of the current basis.
  auto start = [](PrimalSteepPricing *o, Problem *p) {
    std::fill(o->gamma, o->gamma + o->c.alloc_n, 1.0);
    o->norms_valid = 0;
    return make_framework(o, p);
  };
  return pprice::create_object<PrimalSteepPricing>(env, lp, &PrimalSimplexWork::steep, price_steep_free, extra,
                                                   old && old->column.dim < w, bind, start);
}

void price_steep_free(Problem *lp) {
  if (lp_is_valid(lp) && lp->primal_work && lp->primal_work->steep) mem_free(&lp->primal_work->steep->ref_var);
  pprice::free_object(lp, &PrimalSimplexWork::steep);
}

void price_steep_invalidate(PrimalSteepPricing *obj) {
  if (obj) obj->c.keys_stale = 1;
}

const double *price_steep_norm_array(const PrimalSteepPricing *steep) {
  return steep && steep->norms_valid ? steep->gamma : nullptr;
}

int price_steep_update_keys(PrimalSteepPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                            TickCounter *ticks) {
  if (!obj) return 0;
  pprice::update_keys(&obj->c, lp, obj->keys, count, cols, [&](int32_t j) { return key_of(obj, lp, j, 1e75); },
                      ticks);
  return 0;
}

int32_t price_steep_select(PrimalSteepPricing *obj, Problem *lp, const int32_t *marks, double tol,
                           TickCounter *ticks) {
  return pprice::select_keyed(obj, lp, marks, tol, [&](int32_t j) { return key_of(obj, lp, j, SPLX_NOT_PRICED); },
                              ticks);
}

void price_steep_recompute(PrimalSteepPricing *obj, Problem *lp, double *d, double *pi, TickCounter *ticks) {
  if (obj) pprice::recompute(&obj->c, lp, d, pi, ticks);
}

void price_steep_update_weights(PrimalSteepPricing *o, Problem *lp, int32_t r, int32_t leaving, int32_t q,
                                DenseWorkVector *col, PackedSparseVector **rho, DenseWorkVector **row,
                                TickCounter *ticks) {
  if (!o || !col || r < 0 || q < 0 || !lp->factor) return;
  LuFactorBase *f = splx_factor_of(lp);
  const int32_t m = lp->data->nrows, n = o->c.n;
  if (col->count < 0) util_svec_rebuild_pattern(col, ticks);
  // The part of the entering column that counts for the norms: all of it,
  // or in kind 3 the positions whose basic variable is in the framework.
  const DenseWorkVector *counted = col;
  const bool framework = o->ref_var != nullptr;
  if (framework) {
    DenseWorkVector *part = &o->column;
    util_svec_clear(part, ticks);
    for (int32_t k = 0; k < col->count; ++k) {
      const int32_t i = col->pattern[k];
      if (o->ref_pos[i]) util_svec_push(part, i, col->values[i]);
    }
    o->ref_pos[r] = q < n ? o->ref_var[q] : 0;
    counted = part;
  }
  // tau = B^-T alpha_q with rho and the pivot row from one paired solve
  // unless the caller has both.
  if (*rho && *row && (*rho)->count > 0) {
    for (int32_t i = 0; i < m; ++i) o->tau[i] = 0.0;
    for (int32_t k = 0; k < counted->count; ++k) o->tau[counted->pattern[k]] = counted->values[counted->pattern[k]];
    btran_dense(f, o->tau, o->tau, ticks);
  } else {
    const bool sampled = primal_sample_iteration(lp) != 0;
    if (sampled) {
      uint64_t first = 0, second = 0;
      btran_unit_and_column_counted(f, &o->c.rho, r, o->tau, counted, &first, &second, ticks);
      primal_record_btran_work(lp, static_cast<int64_t>(first), static_cast<int64_t>(second));
    } else {
      btran_unit_and_column(f, &o->c.rho, r, o->tau, counted, ticks);
    }
    util_svec_clear(&o->c.pivot_row, ticks);
    int64_t work = 0;
    if (lp->row_copy)
      price_row_times_matrix(&o->c.pivot_row, &o->c.rho, lp->row_copy, lp->solution->status_all,
                             sampled ? &work : nullptr, ticks);
    if (o->c.pivot_row.count < 0) util_svec_rebuild_pattern(&o->c.pivot_row, ticks);
    if (sampled) primal_record_row_work(lp, work, o->c.pivot_row.count);
    *rho = &o->c.rho;
    *row = &o->c.pivot_row;
  }
  // Norm of the entering edge, exactly.
  double gq = framework ? (q < n ? o->ref_var[q] : 0) : 1.0;
  for (int32_t k = 0; k < counted->count; ++k) gq += counted->values[counted->pattern[k]] * counted->values[counted->pattern[k]];
  double alpha = col->values[r];
  if (std::fabs(alpha) < kTinyPivot) alpha = alpha < 0 ? -kTinyPivot : kTinyPivot;
  const double g = gq / (alpha * alpha);
  const int32_t *status = lp->solution->status_all;
  const DenseWorkVector *a = *row;
  uint64_t work = 1;
  for (int32_t k = 0; a && k < a->count; ++k) {
    const int32_t j = a->pattern[k];
    if (j >= n) continue;
    const double u = a->values[j];
    const int32_t *rows;
    const double *vals;
    const int32_t len = price_access::column(lp, j, &rows, &vals);
    double t = 0.0;
    for (int32_t e = 0; e < len; ++e) t -= o->tau[rows[e]] * vals[e];
    if (status[j] == SPLX_AT_UPPER) t = -t;
    double &gj = o->gamma[j];
    gj += (g * u - t * 2.0 / alpha) * u;
    if (framework) {
      const double ref = o->ref_var[j];
      if (gj < kNormFloor || gj < ref) gj = std::max(kNormFloor, u * u + ref);
    } else if (gj < 1.0) {
      gj = u * u + 1.0;
    }
    work += 5 + static_cast<uint64_t>(len);
  }
  if (leaving >= 0 && leaving < n) o->gamma[leaving] = std::max(kNormFloor, g);
  tick_add(ticks, work);
}
