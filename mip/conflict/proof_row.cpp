// Proof rows of infeasible node LPs (see mip/conflict/proof_row.h).
#include "mip/conflict/proof_row.h"

#include <algorithm>
#include <cmath>

#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/ticks.h"
#include "simplex/common/records.h"
#include "simplex/host/basis_interface.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "runtime/mt/shared_word.h"

namespace {

constexpr double kInfinite = 1e20;

// The combination of the LP rows with multipliers y, each row read as
// y_i a_i x >= y_i b_i (reading +1) or y_i a_i x <= y_i b_i (reading -1).
// A row whose multiplier has the wrong sign for that reading is left out; a
// ranged row takes the end its multiplier's sign makes valid. Dense over
// the LP's structural columns: a_j and the sum of |y_i A_ij| (when abs_a is
// given), the right-hand side and the sum of |y_i b_i|; *largest_y is the
// largest |y_i| of the rows used.
struct Aggregate {
  double *a = nullptr;
  double *abs_a = nullptr;
  double beta = 0.0;
  double beta_abs = 0.0;
  double largest_y = 0.0;
};

int aggregate(Environment *env, Problem *lp, const double *y, int reading, Aggregate *out, TickCounter *ticks) {
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols;
  MemArray<double> w(m), rhs(m), rng(m);
  MemArray<char> sense(m);
  if (!w.data || !rhs.data || !rng.data || !sense.data) return ZRVERR_NO_MEMORY;
  if (m > 0) {
    if (int st = query_get_rhs(env, lp, rhs.data, 0, m - 1)) return st;
    if (int st = query_get_sense(env, lp, sense.data, 0, m - 1)) return st;
    if (int st = query_get_rngval(env, lp, rng.data, 0, m - 1)) return st;
  }
  out->beta = out->beta_abs = out->largest_y = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    const double yi = y[i];
    double b = rhs.data[i];
    bool valid = true;
    switch (sense.data[i]) {
      case 'L': valid = reading > 0 ? yi <= 0.0 : yi >= 0.0; break;
      case 'G': valid = reading > 0 ? yi >= 0.0 : yi <= 0.0; break;
      case 'R': {
        // rhs <= a x <= rhs + r for r >= 0, rhs + r <= a x <= rhs otherwise.
        const double lo = rng.data[i] >= 0.0 ? rhs.data[i] : rhs.data[i] + rng.data[i];
        const double hi = rng.data[i] >= 0.0 ? rhs.data[i] + rng.data[i] : rhs.data[i];
        b = (yi * reading >= 0.0) ? lo : hi;
        break;
      }
      default: break;
    }
    w.data[i] = valid && std::isfinite(yi) ? yi : 0.0;
    const double t = w.data[i] * b;
    out->beta += t;
    out->beta_abs += std::fabs(t);
    out->largest_y = std::max(out->largest_y, std::fabs(w.data[i]));
  }
  const bool scaled = lp_is_scaled(lp);
  const double *R = scaled ? d->rowscale : nullptr, *C = scaled ? d->colscale : nullptr;
  for (int32_t j = 0; j < n; ++j) {
    double s = 0.0, s_abs = 0.0;
    for (int64_t k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k) {
      const int32_t i = d->matind[k];
      const double p = w.data[i] * (scaled ? d->matval[k] * R[i] * C[j] : d->matval[k]);
      s += p;
      s_abs += std::fabs(p);
    }
    out->a[j] = s;
    if (out->abs_a) out->abs_a[j] = s_abs;
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(m) + static_cast<uint64_t>(n) + 1);
  return 0;
}

// The reading that fits the multipliers' signs: 'L' rows and 'G' rows must
// all be used in one direction (equalities and ranged rows fit either).
// +1: rows read as y_i a_i x >= y_i b_i; -1: as <=; 0: mixed, no proof.
int proof_reading(const LpData *d, const double *y) {
  bool le = false, ge = false;
  for (int32_t i = 0; i < d->nrows && !(le && ge); ++i) {
    const char s = d->sense[i];
    const double t = s == 'L' ? 1.0 : s == 'G' ? -1.0 : 0.0;
    if (y[i] * t > kProofZero) le = true;
    else if (y[i] * t < -kProofZero) ge = true;
  }
  if (le && ge) return 0;
  return le ? -1 : 1;
}

// Whether a row of the node-local cuts or implications carries a multiplier.
bool uses_local_rows(const MipControl *control, const double *y, int32_t m) {
  auto used = [&](int32_t row) { return row >= 0 && row < m && std::fabs(y[row]) > kProofZero; };
  if (const LocalCutList *cuts = control->node_cuts) {
    const int32_t c = cutpool_list_count(cuts->cut_indices);
    for (int32_t k = 0; k < c; ++k)
      if (used(cuts->rows[k])) return true;
  }
  if (const LocalImplicationList *impls = control->node_impls)
    for (int32_t k = 0; k < impls->count; ++k)
      if (used(impls->rows[k])) return true;
  return false;
}

// The cutoff of the objective row in the LP's objective units (s c'x <=
// cutoff - offset), or false without a finite cutoff.
bool cutoff_bound(Environment *env, const MipSolveRecord *solve, double *bound) {
  const double cutoff = solve->incumbent ? incumbent_get_cutoff(env, solve->incumbent) : kInfinite;
  if (!(std::fabs(cutoff) < kInfinite)) return false;
  const double offset = std::fabs(solve->obj_offset) < kInfinite ? solve->obj_offset : 0.0;
  *bound = cutoff - offset;
  return true;
}

double objective_entry(const Problem *lp, int32_t j) {
  const LpData *d = lp->data;
  return lp_is_scaled(lp) ? d->obj[j] * d->colscale[j] : d->obj[j];
}

}  // namespace

int proof_lp_multipliers(Environment *env, Problem *lp, double *y, bool *found) {
  *found = false;
  const int32_t m = lp->data->nrows;
  if (lp->solstat == ZRV_STAT_INFEASIBLE) {
    if (!lp->solution || lp->solution->method != SPLX_METHOD_DUAL || !lp_has_basic_solution(lp) ||
        !lp_has_factor(lp))
      return 0;
    *found = splx_dual_farkas(env, lp, y, nullptr) == 0;
  } else if (lp->solstat == ZRV_STAT_OBJECTIVE_LIMIT && m > 0) {
    *found = soln_get_pi(env, lp, y, 0, m - 1) == 0;
  }
  return 0;
}

int proof_rows_rank(Environment *env, Problem *problem, Problem *lp, MipControl *control, MipSolveRecord *solve,
                    const double *y, int32_t *rank) {
  const int32_t m = lp->data->nrows;
  *rank = kProofRankLocal;
  if (uses_local_rows(control, y, m)) return 0;
  // One more than the deepest cut used. A row past the model rows that the
  // pool does not know may hold only locally.
  const int32_t model_rows = std::clamp(solve->rw_rows >= 0 ? solve->rw_rows : problem->data->nrows, 0, m);
  // The cut rows with a multiplier, looked up in the pool together.
  MemArray<int32_t> used(m - model_rows), slots(m - model_rows);
  if (!used.data || !slots.data) return ZRVERR_NO_MEMORY;
  int32_t count = 0;
  for (int32_t i = model_rows; i < m; ++i)
    if (std::fabs(y[i]) > kProofZero) used.data[count++] = i;
  if (count > 0 && !solve->cut_pools) return 0;
  if (int st = cutpool_set_find_rows(env, lp, count, used.data, solve->cut_pools, slots.data)) return st;
  int32_t deepest = 0;
  for (int32_t t = 0; t < count; ++t) {
    if (slots.data[t] < 0) return 0;
    deepest = std::max(deepest, cutpool_set_shared_tag(env, solve->cut_pools, slots.data[t]));
  }
  *rank = deepest + 1;
  return 0;
}

int conflict_cutoff_row(Environment *env, Problem *lp, const MipSolveRecord *solve, const double *pi,
                        int32_t *count, int32_t *index, double *coef, double *beta, TickCounter *ticks) {
  if (!lp || !lp->data || !solve || !pi || !count || !index || !coef || !beta) return ZRVERR_NULL_POINTER;
  *count = 0;
  *beta = 0.0;
  double bound = 0.0;
  if (!cutoff_bound(env, solve, &bound)) return 0;
  const int reading = proof_reading(lp->data, pi);
  if (reading == 0) return 0;
  if (!ticks) ticks = env_counter(env);
  const int32_t n = lp->data->ncols;
  MemArray<double> a(n);
  if (!a.data) return ZRVERR_NO_MEMORY;
  Aggregate g;
  g.a = a.data;
  if (int st = aggregate(env, lp, pi, reading, &g, ticks)) return st;
  // reading * (sum y A) x >= reading * sum y b, plus -s c'x >= -(cutoff - offset).
  const double s = lp->data->objsense < 0 ? -1.0 : 1.0;
  double largest = 0.0;
  int32_t c = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double aj = reading * a.data[j] - s * objective_entry(lp, j);
    if (!(std::fabs(aj) > kProofZero)) continue;
    index[c] = j;
    coef[c++] = aj;
    largest = std::max(largest, std::fabs(aj));
  }
  double b = reading * g.beta - bound - kProofRoundoff * g.beta_abs;
  if (largest > 1.0) {
    for (int32_t k = 0; k < c; ++k) coef[k] /= largest;
    b /= largest;
  }
  *count = c;
  *beta = b;
  return 0;
}

int conflict_proof_row(Environment *env, Problem *lp, const double *y, int32_t *count, int32_t *index, double *coef,
                       double *err, double *beta, TickCounter *ticks) {
  if (!lp || !lp->data || !y || !count || !index || !coef || !beta) return ZRVERR_NULL_POINTER;
  *count = 0;
  *beta = 0.0;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!ticks) ticks = env_counter(env);
  const int32_t n = lp->data->ncols;
  MemArray<double> a(n), abs_a(n);
  if (!a.data || !abs_a.data) return ZRVERR_NO_MEMORY;
  Aggregate g;
  g.a = a.data;
  g.abs_a = abs_a.data;
  if (int st = aggregate(env, lp, y, 1, &g, ticks)) return st;
  double largest = 0.0;
  int32_t c = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double e = kProofRoundoff * abs_a.data[j];
    if (std::fabs(a.data[j]) + e <= kProofZero) continue;
    index[c] = j;
    coef[c] = a.data[j];
    if (err) err[c] = e;
    largest = std::max(largest, std::fabs(a.data[j]));
    ++c;
  }
  double b = g.beta - kProofRoundoff * g.beta_abs;
  if (largest > 1.0) {
    for (int32_t k = 0; k < c; ++k) {
      coef[k] /= largest;
      if (err) err[k] /= largest;
    }
    b /= largest;
  }
  *count = c;
  *beta = b;
  return 0;
}

int proof_row_from_lp(Environment *env, Problem *problem, Problem *lp, MipControl *control, MipSolveRecord *solve,
                      int32_t *rank, int32_t *count, double *beta, int32_t *index, double *value) {
  if (!rank || !count || !beta) return ZRVERR_NULL_POINTER;
  *rank = 0;
  *count = 0;
  *beta = 0.0;
  if (!problem || !lp || !lp->data || !control || !solve || !index || !value) return ZRVERR_NULL_POINTER;
  if (int st = lp_flush_pending(env, lp)) return st;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols;
  if (n > solve->ncols || !solve->glob_lb || !solve->glob_ub) return 0;
  TickCounter *ticks = env_counter(env);
  MemArray<double> y(m), a(n);
  if (!y.data || !a.data) return ZRVERR_NO_MEMORY;
  bool found = false;
  if (int st = proof_lp_multipliers(env, lp, y.data, &found)) return st;
  if (!found) return 0;
  const int reading = proof_reading(d, y.data);
  if (reading == 0) return 0;
  Aggregate g;
  g.a = a.data;
  if (int st = aggregate(env, lp, y.data, reading, &g, ticks)) return st;
  // Now sum a_j x_j <= beta, weakened by the rounding allowance.
  double b = g.beta;
  if (reading > 0) {
    for (int32_t j = 0; j < n; ++j) a.data[j] = -a.data[j];
    b = -b;
  }
  b += kProofRoundoff * g.beta_abs;

  if (lp->solstat == ZRV_STAT_OBJECTIVE_LIMIT) {
    double bound = 0.0;
    if (!cutoff_bound(env, solve, &bound)) return 0;
    const double s = d->objsense < 0 ? -1.0 : 1.0;
    for (int32_t j = 0; j < n; ++j) a.data[j] += s * objective_entry(lp, j);
    b += bound;
  }

  int32_t used_rank = 0;
  if (int st = proof_rows_rank(env, problem, lp, control, solve, y.data, &used_rank)) return st;
  if (used_rank == kProofRankLocal) {
    *rank = kProofRankLocal;
    return 0;
  }

  const double scale = g.largest_y > kProofZero ? 1.0 / g.largest_y : 1.0;
  b *= scale;
  int32_t c = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double aj = a.data[j] * scale;
    const double L = shared_load(&solve->glob_lb[j]), U = shared_load(&solve->glob_ub[j]);
    if (std::fabs(aj) >= kProofZero && U - L > kProofZero) {
      index[c] = j;
      value[c++] = aj;
      continue;
    }
    if (std::fabs(aj) <= kProofRoundoff) continue;
    // The term moves to the right-hand side at its weakest bound.
    const double bound = aj > 0 ? L : U;
    if (!(std::fabs(bound) < kInfinite)) return 0;
    b -= aj * bound;
  }
  tick_add(ticks, static_cast<uint64_t>(n) + 1);
  *rank = used_rank;
  *count = c;
  *beta = b;
  return 0;
}
