// Primal devex pricing: the signed reduced cost of a variable is weighed by
// a reference weight w_j (a norm, not a squared norm) that approximates the
// length of its edge. After every pivot the weights of the pivot row grow to
// |alpha_rj| x ratio; when the entering variable's weight has drifted far
// from the norm of its column, all weights go back to 1.
#include <algorithm>
#include <cmath>

#include "model/glue.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/pricing/primal_pricing_common.h"

namespace {

constexpr double kResetFactor = 3.0;  // reset when w_q exceeds this times the column norm (or 1)
constexpr double kTinyPivot = 1e-10;

double key_of(const PrimalDevexPricing *o, const Problem *lp, int32_t j) {
  return lp->solution->dj[j] / o->weights[j];
}

}  // namespace

int price_devex_create(Environment *env, Problem *lp) {
  const int64_t array = pprice::round16(8 * int64_t{pprice::capacity_of(lp)});
  auto bind = [](PrimalDevexPricing *o, unsigned char *p, int32_t n) {
    o->weights = reinterpret_cast<double *>(p);
    o->keys = reinterpret_cast<double *>(p + pprice::round16(8 * int64_t{n}));
    std::fill(o->weights, o->weights + n, 1.0);
  };
  return pprice::create_object<PrimalDevexPricing>(env, lp, &PrimalSimplexWork::devex, price_devex_free, 2 * array,
                                                   false, bind, nullptr);
}

void price_devex_free(Problem *lp) { pprice::free_object(lp, &PrimalSimplexWork::devex); }

void price_reset_primal_weights(Problem *lp, TickCounter *ticks) {
  PrimalDevexPricing *o = lp && lp->primal_work ? lp->primal_work->devex : nullptr;
  if (!o) return;
  std::fill(o->weights, o->weights + o->c.alloc_n, 1.0);
  tick_add(ticks, static_cast<uint64_t>(o->c.alloc_n) + 1);
}

void price_devex_invalidate(PrimalDevexPricing *obj) {
  if (obj) obj->c.keys_stale = 1;
}

int price_devex_update_keys(PrimalDevexPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                            TickCounter *ticks) {
  if (!obj) return 0;
  pprice::update_keys(&obj->c, lp, obj->keys, count, cols, [&](int32_t j) { return key_of(obj, lp, j); }, ticks);
  return 0;
}

int32_t price_devex_select(PrimalDevexPricing *obj, Problem *lp, const int32_t *marks, double tol,
                           TickCounter *ticks) {
  return pprice::select_keyed(obj, lp, marks, tol, [&](int32_t j) { return key_of(obj, lp, j); }, ticks);
}

void price_devex_recompute(PrimalDevexPricing *obj, Problem *lp, double *d, double *pi, TickCounter *ticks) {
  if (obj) pprice::recompute(&obj->c, lp, d, pi, ticks);
}

void price_devex_update_weights(PrimalDevexPricing *obj, Problem *lp, int32_t r, int32_t leaving, int32_t q,
                                DenseWorkVector *col, PackedSparseVector **rho, DenseWorkVector **row,
                                TickCounter *ticks) {
  if (!obj || !col || r < 0 || q < 0) return;
  pprice::pivot_row_of(&obj->c, lp, r, col, rho, row, ticks);
  const double norm = std::sqrt(util_svec_norm2_squared(col, ticks));
  double *w = obj->weights;
  const int32_t n = obj->c.n;
  if (q < n) {
    const bool drifted = norm < 1.0 ? w[q] > kResetFactor : w[q] > kResetFactor * norm;
    if (drifted) {
      price_reset_primal_weights(lp, ticks);
      obj->c.keys_stale = 1;
      return;
    }
  }
  const double ratio = norm / std::max(std::fabs(col->values[r]), kTinyPivot);
  const double *dj = lp->solution->dj;
  const DenseWorkVector *a = *row;
  const int32_t len = a ? a->count : 0;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = a->pattern[k];
    if (j >= n) continue;
    const double c = std::fabs(a->values[j]) * ratio;
    if (c > w[j]) {
      w[j] = c;
      obj->keys[j] = dj[j] / c;
    }
  }
  if (leaving >= 0 && leaving < n) w[leaving] = std::max(1.0, ratio);
  tick_add(ticks, 3 * static_cast<uint64_t>(len) + 1);
}
