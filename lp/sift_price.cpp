// The built-in sifting pricing and the bound perturbation.
//
// Pricing: every held column whose reduced cost says it would improve the
// work LP is a candidate to enter; when there are more candidates than the
// target for the problem's width, the ones with the best weighted scores are
// kept (a linear-time selection, not a sort). Columns of the work LP whose
// reduced cost says they stay at their bound are dropped, 90 % of them, once
// per phase change. The weights remember how attractive a column has been
// over the iterations. The routine reads and changes the work LP only through
// the exported sifting functions (lp/sift_api.h).
//
// Perturbation: when the objective has stalled for a number of iterations,
// the bounds of the columns in the work LP (and of columns entering later)
// are widened by random amounts drawn from the environment's generator;
// once the perturbed work LP is optimal the perturbation is removed and the
// work LP reloaded.
#include <algorithm>
#include <cmath>

#include "model/edit.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/params.h"
#include "runtime/util.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "simplex/common/records.h"
#include "lp/sift_api.h"

namespace {

constexpr double kWeightFloor = 1e-10;

SiftPricingData *builtin_data(SiftState *s) {
  return s->pricing == sift_default_pricing ? static_cast<SiftPricingData *>(s->pricing_data) : nullptr;
}

void free_data_arrays(SiftPricingData *d) {
  mem_free(&d->work_x);
  mem_free(&d->dj);
  mem_free(&d->score);
  mem_free(&d->weight);
  mem_free(&d->cand);
  d->capacity = 0;
}

// Arrays for cap entries; on failure the capacity stays as it was (0), so
// the next set-up call tries again.
int size_data(SiftPricingData *d, int64_t cap) {
  if (cap <= d->capacity) return 0;
  free_data_arrays(d);
  if (cap > INT32_MAX) return ZRVERR_NO_MEMORY;
  const uint64_t n = static_cast<uint64_t>(cap);
  d->work_x = static_cast<double *>(mem_alloc(8 * n));
  d->dj = static_cast<double *>(mem_alloc(8 * n));
  d->score = static_cast<double *>(mem_alloc(8 * n));
  d->weight = static_cast<double *>(mem_alloc(8 * n));
  d->cand = static_cast<int32_t *>(mem_alloc(4 * n));
  if (!d->work_x || !d->dj || !d->score || !d->weight || !d->cand) {
    free_data_arrays(d);
    return ZRVERR_NO_MEMORY;
  }
  d->capacity = static_cast<int32_t>(cap);
  return 0;
}

int64_t addition_target(int64_t n) {
  if (n >= 10000000) return 20000;
  if (n >= 1000000) return 10000;
  if (n >= 100000) return 5000;
  if (n >= 10000) return 1000;
  return 500;
}

// A failure of an exported sifting function, reported already.
int exported(int st) { return st > 0 ? -st : st; }

}  // namespace

// ---------------------------------------------------------------------------
// The pricing slot.

int sift_set_pricing(SiftState *s, SiftPricingFn fn, void *data) {
  if (fn) {
    if (fn != sift_default_pricing || data != s->pricing_data) sift_release_pricing(s);
    s->pricing = fn;
    s->pricing_data = data;
    return 0;
  }
  auto *d = static_cast<SiftPricingData *>(mem_calloc(1, sizeof(SiftPricingData)));
  if (!d) return ZRVERR_NO_MEMORY;
  sift_release_pricing(s);
  s->pricing = sift_default_pricing;
  s->pricing_data = d;
  return 0;
}

void sift_release_pricing(SiftState *s) {
  if (SiftPricingData *d = builtin_data(s)) {
    free_data_arrays(d);
    mem_free(&d);
  }
  s->pricing = nullptr;
  s->pricing_data = nullptr;
}

// ---------------------------------------------------------------------------
// Selection: a three-way partition around the key at position k, repeated
// on the side that holds k. Equal keys are split by position.
void sift_select_smallest(int32_t *list, const double *key, int64_t count, int64_t k) {
  if (k <= 0 || k >= count) return;
  int64_t lo = 0, hi = count - 1;
  while (lo < hi) {
    const double pivot = key[list[k]];
    int64_t lt = lo, i = lo, gt = hi;
    while (i <= gt) {
      const double v = key[list[i]];
      if (v < pivot) std::swap(list[lt++], list[i++]);
      else if (v > pivot) std::swap(list[i], list[gt--]);
      else ++i;
    }
    // [lo, lt) below the pivot, [lt, gt] equal, (gt, hi] above.
    if (k < lt) hi = lt - 1;
    else if (k > gt) lo = gt + 1;
    else return;
  }
}

// ---------------------------------------------------------------------------
// The built-in routine.

int sift_default_pricing(Environment *env, SiftState *s, int, void *data) {
  if (!env || !env_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  auto *pd = static_cast<SiftPricingData *>(data);
  const int32_t method = s->method;
  const double eps = sift_opt_tol(env, s);
  const double eprhs = kParamEprhs.get(env);
  const int32_t m = ZRVsiftgetnumrows(env, s), n = ZRVsiftgetnumcols(env, s);
  if (m < 0 || n < 0) return ZRVERR_NO_ENVIRONMENT;
  const int32_t phase = ZRVsiftgetphase(env, s);
  const LpData *d = s->sifted->data;
  const double h = phase == 1 ? 1.0 : d->objsense;

  // Thresholds. In phase 1 after phase-2 iterations both are the same small
  // positive value: columns at their lower bound with a reduced cost just
  // above zero still count as candidates.
  double lower = -eps, upper = eps;
  if (phase == 1) {
    if (s->iterations == s->phase1_iterations) {
      lower = -0.001 * eps;
      upper = 0.001 * eps;
    } else {
      upper = 1e-16 * eps;
      lower = (-eps) * (-1e-16);
    }
  }

  if (phase == 0) {
    if (int st = size_data(pd, int64_t(m) + n)) return st;
    for (int32_t j = 0; j < n; ++j) pd->weight[j] = std::max(std::fabs(d->obj[j]), kWeightFloor);
    pd->last_phase = 0;
    return 0;
  }
  if (pd->capacity < int64_t(m) + n) return ZRVERR_NO_MEMORY;

  if (n > 0) {
    if (int st = ZRVsiftgetdj(env, s, pd->dj, 0, n - 1)) return exported(st);
  }
  const int32_t w = s->work_cols;
  SiftScratch<int32_t> cstat(w);
  if (!cstat.p) return ZRVERR_NO_MEMORY;
  if (w > 0) {
    int st = soln_get_x(env, s->work, pd->work_x, 0, w - 1);
    if (st) return st > 0 ? -err_report_env(env, st) : st;
  }
  const bool have_basis = w > 0 && lp_has_basis(s->work) && query_get_base(env, s->work, cstat.p, nullptr) == 0;
  const double *lbv = s->pert_lb ? s->pert_lb : d->lb;
  const double *ubv = s->pert_ub ? s->pert_ub : d->ub;

  const int64_t target = addition_target(n);
  const bool removals = phase != pd->last_phase;
  if (removals) pd->last_phase = phase;

  int32_t nadd = 0, nrem = 0;
  int32_t *adds = pd->cand, *rems = pd->cand + pd->capacity;  // removals grow downwards
  for (int32_t j = 0; j < n; ++j) {
    const double dj = h * pd->dj[j];
    const int32_t st = s->colstat[j], p = s->position[j];
    if (p < 0) {
      if ((dj < lower && (st == SIFT_AT_LOWER || st == SIFT_FREE_ZERO)) ||
          (dj > upper && (st == SIFT_AT_UPPER || st == SIFT_FREE_ZERO)))
        adds[nadd++] = j;
    } else if (removals && p >= s->protected_count) {
      bool drop;
      if (have_basis)
        drop = (cstat.p[p] == 0 && dj > upper) || (cstat.p[p] == 2 && dj < lower);
      else
        drop = (pd->work_x[p] <= lbv[j] + eprhs && dj > upper) || (pd->work_x[p] >= ubv[j] - eprhs && dj < lower);
      if (drop) *--rems = j, ++nrem;
    }
  }

  int32_t set_method = method;
  if (method == 0 || method == 4 || method == 5) {
    set_method = 4;
    if (s->crossover != -1 && nadd < m / 128 + 2) {
      pd->last_phase = 0;
      return exported(ZRVsiftsetmethod(env, s, s->crossover == 0 ? 1 : s->crossover));
    }
  }

  auto score = [&](int32_t j) { return -std::fabs(pd->dj[j] / pd->weight[j]) / (d->matcnt[j] + 1.0); };
  if (nadd > target) {
    for (int32_t k = 0; k < nadd; ++k) pd->score[adds[k]] = score(adds[k]);
    sift_select_smallest(adds, pd->score, nadd, target);
    nadd = static_cast<int32_t>(target);
  }
  if (nrem > 0) {
    for (int32_t k = 0; k < nrem; ++k) pd->score[rems[k]] = score(rems[k]);
    const int64_t keep = static_cast<int64_t>(0.9 * nrem);
    sift_select_smallest(rems, pd->score, nrem, keep);
    nrem = static_cast<int32_t>(keep);
  }

  // Weights: a step theta no larger than any kept addition allows, then one
  // pass over all columns.
  auto gval = [&](int32_t j) { return phase == 1 ? pd->dj[j] + d->obj[j] : pd->dj[j]; };
  double theta = 1.0;
  for (int32_t k = 0; k < nadd; ++k) {
    const int32_t j = adds[k];
    const double wj = pd->weight[j];
    theta = std::min(theta, wj / (std::fabs(gval(j)) + wj));
  }
  for (int32_t j = 0; j < n; ++j) {
    double wj = pd->weight[j] * (1.0 - theta);
    const int32_t st = s->colstat[j];
    if (s->position[j] >= 0) {
      wj += std::fabs(pd->dj[j]) * theta;
    } else {
      const double g = gval(j);
      const bool toward = (g < 0 && (st == SIFT_AT_LOWER || st == SIFT_FREE_ZERO)) ||
                          (g >= 0 && (st == SIFT_AT_UPPER || st == SIFT_FREE_ZERO));
      wj += toward ? -std::fabs(g) * theta : std::fabs(g) * theta;
    }
    pd->weight[j] = std::max(wj, kWeightFloor);
  }

  if (int st = ZRVsiftdelcols(env, s, rems, nrem)) return exported(st);
  if (int st = ZRVsiftaddcols(env, s, adds, nadd)) return exported(st);
  return exported(ZRVsiftsetmethod(env, s, set_method));
}

// ---------------------------------------------------------------------------
// Perturbation.

void siftpert_init(SiftState *s) {
  SiftPerturbation &p = s->pert;
  p.owner = s;
  p.stall_limit = 2;
  p.magnitude = 1e-6;
  p.stall_count = 2;
  p.last_phase = -1;
  p.last_objective = 1e75;
}

int siftpert_is_active(const SiftState *s) { return s->pert_lb != nullptr; }

void siftpert_free_bounds(SiftState *s) {
  mem_free(&s->pert_lb);  // one block with the upper bounds
  s->pert_ub = nullptr;
}

int siftpert_track_progress(Environment *env, SiftState *s) {
  if (siftpert_is_active(s)) return 0;
  SiftPerturbation &p = s->pert;
  if (s->phase != p.last_phase) {
    p.last_phase = s->phase;
    p.last_objective = 1e75;
    p.stall_count = 0;
    return 0;
  }
  double obj = 0.0;
  if (int st = ZRVsiftgetobjval(env, s, &obj)) return exported(st);
  int64_t count = p.stall_count;
  if (std::fabs(obj - p.last_objective) <= p.magnitude) {
    if (count >= p.stall_limit) return 0;
    ++count;
  } else {
    count = 0;
  }
  p.last_phase = s->phase;
  p.last_objective = obj;
  p.stall_count = count;
  return 0;
}

int siftpert_start(Environment *env, SiftState *s) {
  SiftPerturbation &p = s->pert;
  if (siftpert_is_active(s) || p.stall_count < p.stall_limit) return 0;
  const LpData *d = s->sifted->data;
  const int32_t n = d->ncols;
  if (n >= (1 << 30)) return ZRVERR_NO_MEMORY;
  double *block = static_cast<double *>(mem_alloc(16 * static_cast<uint64_t>(n) + 16));
  if (!block) return ZRVERR_NO_MEMORY;
  s->pert_lb = block;
  s->pert_ub = block + n;
  for (int32_t j = 0; j < n; ++j) {
    const bool held = s->position[j] < 0;
    s->pert_lb[j] = held || d->lb[j] <= -LP_INFBOUND ? d->lb[j] : d->lb[j] - rand_next_double(env) * p.magnitude;
    s->pert_ub[j] = held || d->ub[j] >= LP_INFBOUND ? d->ub[j] : d->ub[j] + rand_next_double(env) * p.magnitude;
  }
  if (s->work) {
    const int32_t w = s->work_cols;
    SiftScratch<int32_t> idx(w);
    SiftScratch<char> kind(w);
    SiftScratch<double> val(w);
    if (!idx.p || !kind.p || !val.p) return ZRVERR_NO_MEMORY;
    for (int side = 0; side < 2; ++side) {
      int32_t c = 0;
      for (int32_t q = 0; q < w; ++q) {
        const int32_t j = s->origin[q];
        if (j < 0) continue;
        idx.p[c] = q;
        kind.p[c] = side ? 'U' : 'L';
        val.p[c++] = side ? s->pert_ub[j] : s->pert_lb[j];
      }
      if (int st = chg_bds(env, s->work, c, idx.p, kind.p, val.p)) return st;
    }
  }
  p.magnitude *= 0.5;
  p.stall_limit *= 2;
  p.last_phase = s->phase;
  p.last_objective = 1e75;
  p.stall_count = 0;
  if (s->method != 4 && kParamSiftalg.get(env) == 0) s->method = 4;
  if (kParamSiftdisplay.get(env) != 0) msg_printf(env->chan_results, "Sifting perturbation started\n");
  return 0;
}

void siftpert_new_column_bounds(Environment *env, SiftState *s, const int32_t *list, int32_t count, double *lb,
                                double *ub) {
  const LpData *d = s->sifted->data;
  const bool active = siftpert_is_active(s);
  const double mag = s->pert.magnitude;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = list[k];
    if (j < 0) {
      lb[k] = 0.0;
      continue;
    }
    if (active && s->pert_lb[j] == d->lb[j] && d->lb[j] > -LP_INFBOUND)
      s->pert_lb[j] = d->lb[j] - rand_next_double(env) * mag;
    lb[k] = active ? s->pert_lb[j] : d->lb[j];
  }
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = list[k];
    if (j < 0) {
      ub[k] = 0.0;
      continue;
    }
    if (active && s->pert_ub[j] == d->ub[j] && d->ub[j] < LP_INFBOUND)
      s->pert_ub[j] = d->ub[j] + rand_next_double(env) * mag;
    ub[k] = active ? s->pert_ub[j] : d->ub[j];
  }
}

int siftpert_remove(Environment *env, SiftState *s) {
  siftpert_free_bounds(s);
  s->pert.magnitude *= 0.5;
  s->pert.stall_limit *= 2;
  if (kParamSiftdisplay.get(env) != 0) msg_printf(env->chan_results, "Removing sifting perturbation\n");
  return sift_reload_work_lp(env, s);
}
