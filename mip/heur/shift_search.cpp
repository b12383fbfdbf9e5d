// Shift search: integer columns move by whole steps so that fewer rows'
// activity intervals miss their sides, then so that the objective falls;
// a point without violated rows goes to propagation, fixing and the LP.
#include "mip/heur/shift_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/heuristic_services.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/prop/bound_propagation.h"
#include "mip/run/control_record.h"
#include "mip/run/propagation_view.h"
#include "mip/run/row_copy.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kChangeGap = 1e-10;
constexpr double kInfinite = 1e20;
constexpr double kStepMax = 1e6;
constexpr int32_t kMaxPasses = 10;

enum ShiftMode : int32_t { kRepair = 0, kImprove = 1, kEscape = 2 };

// The lowest and highest activity the row allows: -1e75 / 1e75 for a side
// it does not have.
void row_sides(char sense, double rhs, double range, double *low, double *high) {
  switch (sense) {
    case 'L': *low = -kNone, *high = rhs; break;
    case 'G': *low = rhs, *high = kNone; break;
    case 'R': *low = std::min(rhs, rhs + range), *high = std::max(rhs, rhs + range); break;
    default: *low = rhs, *high = rhs; break;
  }
}

// How many steps of the side's distance d (before) and d2 (after) remain
// before the side changes state.
void lower_limit(double d, double d2, double tol, double *limit) {
  const double move = d2 - d;
  if ((move < -kChangeGap && d > tol) || (move > kChangeGap && d <= tol)) *limit = std::min(*limit, d / (d - d2));
}

bool integer_type(const char *types, int32_t j) { return types && types[j] != 'C'; }

double heuristic_cutoff(const HeurContext *ctx) {
  return ctx->solve && ctx->solve->incumbent ? incumbent_heuristic_cutoff(ctx->solve->incumbent) : kNone;
}

// The model's rows and columns as the search reads them.
struct Model {
  const LpData *d;
  int32_t n, m;
  double sense;
  char row_sense(int32_t i) const { return d->sense[i]; }
  double range(int32_t i) const { return d->rngval ? d->rngval[i] : 0.0; }
  int64_t begin(int32_t j) const { return d->matbeg[j]; }
  int64_t end(int32_t j) const { return d->matbeg[j] + d->matcnt[j]; }
  double cost(int32_t j) const { return sense * d->obj[j]; }
};

// The search's state: the intervals, the row activities, the objective
// minimum and the violated-row count.
struct ShiftState {
  const HeurContext *ctx;
  Model model;
  double tol, cutoff, eps;
  double *lo, *hi, *amin, *amax;
  int32_t *cands;
  int32_t ncand = 0;
  double zmin = 0.0;
  int64_t violated = 0;
  uint64_t work = 0;

  ShiftRowEffect row_effect(int32_t i, double delta) const {
    return shift_row_effect(model.row_sense(i), model.d->rhs[i], model.range(i), amin[i], amax[i], delta, tol);
  }
  ShiftRowEffect objective_effect(double delta) const {
    return shift_row_effect('L', cutoff, 0.0, zmin, kNone, delta, tol);
  }
};

void compute_activities(ShiftState *s) {
  const Model &md = s->model;
  const LpData *d = md.d;
  for (int32_t i = 0; i < md.m; ++i) s->amin[i] = s->amax[i] = 0.0;
  MipRowCopy rows;
  mip_rowcopy_view(s->ctx->solve, &rows);
  if (rows.row_begin && rows.nrows == md.m && rows.ncols == md.n) {
    for (int32_t i = 0; i < md.m; ++i)
      for (int64_t k = rows.row_begin[i]; k < rows.row_end[i]; ++k) {
        const int32_t j = rows.row_cols[k];
        const double a = rows.row_values[k];
        if (a <= 0) s->amin[i] += a * s->hi[j], s->amax[i] += a * s->lo[j];
        else s->amin[i] += a * s->lo[j], s->amax[i] += a * s->hi[j];
      }
  } else {
    for (int32_t j = 0; j < md.n; ++j)
      for (int64_t k = md.begin(j); k < md.end(j); ++k) {
        const int32_t i = d->matind[k];
        const double a = d->matval[k];
        if (a <= 0) s->amin[i] += a * s->hi[j], s->amax[i] += a * s->lo[j];
        else s->amin[i] += a * s->lo[j], s->amax[i] += a * s->hi[j];
      }
  }
  s->zmin = md.sense * d->objoffset;
  for (int32_t j = 0; j < md.n; ++j) {
    const double c = md.cost(j);
    s->zmin += std::min(c * s->lo[j], c * s->hi[j]);
  }
  s->violated = 0;
  for (int32_t i = 0; i < md.m; ++i)
    if (shift_row_violation(md.row_sense(i), d->rhs[i], md.range(i), s->amin[i], s->amax[i]) > s->tol) ++s->violated;
  if (s->zmin > s->cutoff + s->tol) ++s->violated;
  for (int32_t j = 0; j < md.n; ++j) s->work += 2 * static_cast<uint64_t>(md.end(j) - md.begin(j));
  s->work += static_cast<uint64_t>(md.m + md.n);
}

void shuffle(ShiftState *s, HeurStatBlock *gen) {
  for (int32_t i = s->ncand - 1; i >= 0; --i) {
    const uint32_t r = heur_random_draw(gen) % static_cast<uint32_t>(i + 1);
    std::swap(s->cands[i], s->cands[r]);
  }
  s->work += static_cast<uint64_t>(s->ncand);
}

// One pass over the candidates; returns the shifts made.
int64_t shift_pass(ShiftState *s, int32_t mode, const double *wlb, const double *wub) {
  const Model &md = s->model;
  const LpData *d = md.d;
  int64_t shifts = 0;
  for (int32_t p = 0; p < s->ncand; ++p) {
    const int32_t j = s->cands[p];
    const double v = s->lo[j];
    for (int32_t q : {1, -1}) {
      if (v + q > wub[j] + s->tol || v + q < wlb[j] - s->tol) continue;
      int64_t dv = 0;
      double ds = 0.0, limit = kNone;
      for (int64_t k = md.begin(j); k < md.end(j); ++k) {
        const ShiftRowEffect e = s->row_effect(d->matind[k], q * d->matval[k]);
        dv += e.count_change, ds += e.violation_change, limit = std::min(limit, e.step_limit);
      }
      const double g = md.cost(j) * q;
      const ShiftRowEffect e = s->objective_effect(g);
      dv += e.count_change, ds += e.violation_change, limit = std::min(limit, e.step_limit);
      limit = std::clamp(limit, 1.0, kStepMax);
      s->work += 2 * static_cast<uint64_t>(md.end(j) - md.begin(j)) + 1;

      bool accept = dv < 0;
      if (dv > 0) accept = mode == kEscape && ds < -s->tol;
      if (dv == 0) accept = ds < -s->tol || (g < 0 && mode != kRepair) || (s->violated > 0 && mode == kEscape);
      if (!accept) continue;

      // The step, within the column's working bounds.
      const double k = std::floor(limit + 0.5);
      const double w = std::clamp(q * k, wlb[j] - v, wub[j] - v);
      s->lo[j] = s->hi[j] = v + w;
      for (int64_t t = md.begin(j); t < md.end(j); ++t) {
        const int32_t i = d->matind[t];
        const double delta = d->matval[t] * w;
        s->violated += s->row_effect(i, delta).count_change;
        s->amin[i] += delta, s->amax[i] += delta;
      }
      const double dz = md.cost(j) * w;
      s->violated += s->objective_effect(dz).count_change;
      s->zmin += dz;
      s->work += 2 * static_cast<uint64_t>(md.end(j) - md.begin(j));
      ++shifts;
      break;
    }
  }
  return shifts;
}

// The search's working arrays: per column its interval and the candidate
// list from the scratch pool, per row its activity interval.
struct ShiftArrays {
  ScratchArray<double> lo, hi;
  ScratchArray<int32_t> cands;
  MemArray<double> amin, amax;
  ShiftArrays(MipControl *c, int32_t n, int32_t m)
      : lo(c, n, mip_scratch_get_dbl, mip_scratch_put_dbl),
        hi(c, n, mip_scratch_get_dbl, mip_scratch_put_dbl),
        cands(c, n, mip_scratch_get_int, mip_scratch_put_int),
        amin(m),
        amax(m) {}
  bool ok() const { return lo.data && hi.data && cands.data && amin.data && amax.data; }
};

int run_shift_search(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
  MipControl *c = heur_control(ctx);
  const double *point = run && run->point ? run->point : c ? c->node_x : nullptr;
  if (!point) return ZRVERR_NULL_POINTER;
  return heur_shift_search(ctx, point, 1, found, objective);
}

int run_start_search(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
  if (!run) return ZRVERR_NULL_POINTER;
  return heur_shift_search_start(ctx, run->variant, run->start_index, found, objective);
}

const HeurMethodEntry kShiftSearch{MIP_HEUR_SHIFT_SEARCH, "shift search", run_shift_search};
const HeurMethodEntry kStartFromMipStart{11, "shift search from a MIP start", run_start_search};
const HeurMethodEntry kStartFromLower{12, "shift search from the lower bounds", run_start_search};
const HeurMethodEntry kStartFromUpper{13, "shift search from the upper bounds", run_start_search};
const HeurMethodRegistration registration{&kShiftSearch, &kStartFromMipStart, &kStartFromLower, &kStartFromUpper};

}  // namespace

double shift_row_violation(char sense, double rhs, double range, double amin, double amax) {
  double low = 0, high = 0;
  row_sides(sense, rhs, range, &low, &high);
  double v = 0.0;
  if (low > -kNone) v = std::max(v, low - amax);
  if (high < kNone) v = std::max(v, amin - high);
  return v;
}

ShiftRowEffect shift_row_effect(char sense, double rhs, double range, double amin, double amax, double delta,
                                double tol) {
  double low = 0, high = 0;
  row_sides(sense, rhs, range, &low, &high);
  // lowside: how far the interval lies below the lower side; upside: how
  // far above the upper side.
  double lowside = -kNone, lowside2 = -kNone, upside = -kNone, upside2 = -kNone;
  if (low > -kNone) lowside = low - amax, lowside2 = lowside - delta;
  if (high < kNone) upside = amin - high, upside2 = upside + delta;
  const double before = std::max(upside, lowside), after = std::max(upside2, lowside2);
  ShiftRowEffect e{0, std::max(0.0, after) - std::max(0.0, before), kNone};
  const bool held = tol >= before, holds = tol >= after;
  if (held != holds) {
    e.count_change = held ? 1 : -1;
    e.step_limit = 1.0;
    return e;
  }
  if (low > -kNone) lower_limit(lowside, lowside2, tol, &e.step_limit);
  if (high < kNone) lower_limit(upside, upside2, tol, &e.step_limit);
  return e;
}

int heur_propagate_and_fix(double cutoff, const HeurContext *ctx, const double *lo, const double *hi,
                           int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (int st = heur_check_context(ctx)) return st;
  if (!lo || !hi) return ZRVERR_NULL_POINTER;
  Environment *env = ctx->env;
  MipControl *control = heur_control(ctx);
  Problem *problem = ctx->mip_problem;
  const int32_t n = problem->data->ncols, m = problem->data->nrows;
  const char *types = problem->data->ctype;
  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);

  // The box, with the rows' slack bounds of the node after the columns.
  MemArray<double> L(int64_t{n} + m), H(int64_t{n} + m);
  ScratchArray<double> X(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!L.data || !H.data || !X.data) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) L.data[j] = lo[j], H.data[j] = hi[j];
  for (int32_t i = 0; i < m; ++i) L.data[n + i] = wlb[n + i], H.data[n + i] = wub[n + i];
  tick_add(env_counter(env), 2 * static_cast<uint64_t>(n + m));

  PropWork work;
  mipdata_propagator_init(&work, problem, ctx->solve, control, L.data, H.data, problem->data->sense);
  int64_t tightened = 0;
  int32_t changed = 0;
  double bound = -kInfinite;
  const int empty = prop_propagate(env, ctx->solve, control, &work, PROP_FROM_CHANGES, 0, 1, 0, 0, nullptr, nullptr,
                                   0, nullptr, nullptr, &tightened, &changed, &bound);
  if (empty == 1 || !(bound < cutoff)) return 0;
  if (empty != 0) return empty;

  // The node's LP solution guides the fixings.
  const bool with_node = ctx->node != nullptr;
  if (with_node) {
    double z = kNone;
    if (int st = mip_solve_lp(env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, types, control->node_alg, nullptr,
                              nullptr, nullptr, &z, X.data))
      return st;
    if (!lp_solution_is_optimal(ctx->lp)) return 0;
    if (int st = heur_pack_node(ctx)) return st;
    if (!(z < cutoff)) return heur_restore_node_lp(ctx, 0, 0);
  }
  for (int32_t j = 0; j < n; ++j) {
    if (!integer_type(types, j) || !(L.data[j] < H.data[j])) continue;
    double &l = L.data[j], &h = H.data[j];
    if (with_node) {
      const double x = X.data[j];
      if (l <= x && x <= h) l = std::floor(x + 1e-6), h = std::ceil(x - 1e-6);
      else if (x > h) l = h;
      else if (x < l) h = l;
    }
    double v;
    if (l <= -kInfinite) v = h >= kInfinite ? 0.0 : h;
    else v = h < kInfinite && problem->data->objsense * problem->data->obj[j] <= 0 ? h : l;
    l = h = v;
  }
  tick_add(env_counter(env), 2 * static_cast<uint64_t>(n));
  const int status = heur_fix_and_solve(ctx, L.data, 0, 0, nullptr, 0, nullptr, with_node ? X.data : nullptr,
                                        nullptr, found, nullptr, objective);
  return heur_restore_node_lp(ctx, 0, status);
}

int heur_shift_search(const HeurContext *ctx, const double *point, int32_t shuffle_first, int32_t *found,
                      double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (int st = heur_check_context(ctx)) return st;
  if (!point) return ZRVERR_NULL_POINTER;
  Environment *env = ctx->env;
  MipControl *control = heur_control(ctx);
  ++control->heur_nesting;
  struct Nesting {
    MipControl *c;
    ~Nesting() { --c->heur_nesting; }
  } nesting{control};
  const LpData *d = ctx->mip_problem->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (n <= 0 || !d->ctype || !d->matbeg || !d->matcnt) return 0;
  const double cutoff = heuristic_cutoff(ctx);
  ShiftArrays arrays(control, n, m);
  if (!arrays.ok()) return ZRVERR_NO_MEMORY;
  if (control->node_skip) return 0;
  const VarLocks *locks = nullptr;
  if (int st = heur_shared_varlocks(ctx, &locks)) return st;

  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
  ShiftState s{ctx, Model{d, n, m, d->objsense < 0 ? -1.0 : 1.0}, kParamEprhs.get(env), cutoff, control->epint,
               arrays.lo.data, arrays.hi.data, arrays.amin.data, arrays.amax.data, arrays.cands.data};
  for (int32_t j = 0; j < n; ++j) {
    s.lo[j] = wlb[j], s.hi[j] = wub[j];
    if (!integer_type(d->ctype, j) || mipdata_varlocks_one_sided(locks, j)) continue;
    const double p = point[j];
    double v;
    if (!(p == p)) v = s.lo[j];  // a value that is no number: the lower end
    else if (p > kHeurIntClamp) v = kHeurIntClamp;
    else if (p > s.hi[j]) v = s.hi[j];
    else if (p < -kHeurIntClamp) v = -kHeurIntClamp;
    else if (p < s.lo[j]) v = s.lo[j];
    else v = std::floor(p + 0.5);
    s.lo[j] = s.hi[j] = v;
    s.cands[s.ncand++] = j;
  }
  compute_activities(&s);

  int status = 0;
  bool fixed_once = false;
  auto propagate_and_fix = [&]() {
    fixed_once = true;
    int32_t got = 0;
    double value = kNone;
    status = heur_propagate_and_fix(cutoff, ctx, s.lo, s.hi, &got, &value);
    if (got) {
      if (found) *found = 1;
      if (objective) *objective = value;
    }
    return status;
  };
  const bool all_candidates = s.ncand == n;
  int32_t mode = s.violated == 0 ? kImprove : kRepair;
  if (s.violated == 0 && !all_candidates && propagate_and_fix()) {
    tick_add(env_counter(env), s.work);
    return status;
  }

  HeurStatBlock *gen = &control->heur_block;
  bool final_attempt = false;
  int64_t last_shifts = 0;
  for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
    if (pass > 0 || shuffle_first) shuffle(&s, gen);
    const int64_t v0 = s.violated;
    last_shifts = shift_pass(&s, mode, wlb, wub);
    if (mode == kEscape && s.violated < v0) {
      mode = kRepair;
    } else if (mode == kImprove || mode == kEscape) {
      final_attempt = s.violated == 0;
      break;
    } else {
      mode = s.violated < v0 ? kRepair : kEscape;
    }
    if (pass == kMaxPasses - 1) {
      final_attempt = s.violated == 0;
      break;
    }
    if (s.violated > 0) continue;
    if (!all_candidates && !fixed_once && propagate_and_fix()) break;
    mode = kImprove;
  }
  if (!status && final_attempt && (!fixed_once || last_shifts > 0)) propagate_and_fix();
  tick_add(env_counter(env), s.work);
  return status;
}

int heur_shift_search_start(const HeurContext *ctx, int32_t mode, int32_t start_index, int32_t *found,
                            double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (int st = heur_check_context(ctx)) return st;
  MipControl *control = heur_control(ctx);
  const LpData *d = ctx->mip_problem->data;
  const int32_t n = d->ncols;
  if (n <= 0 || !d->ctype) return 0;
  ScratchArray<double> y(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!y.data) return ZRVERR_NO_MEMORY;
  const MipSolveRecord *solve = ctx->solve;
  const double *start = nullptr;
  if (mode == kShiftStartFromMipStart) {
    if (solve->repair_starts && start_index >= 0 && start_index < solve->repair_start_count)
      start = solve->repair_starts[start_index];
    else
      mode = kShiftStartFromLower;
  }
  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
  const double eps = control->epint;
  tick_add(env_counter(ctx->env), 3 * static_cast<uint64_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    const double lb = wlb[j], ub = wub[j];
    if (!integer_type(d->ctype, j)) {
      y.data[j] = lb;
      continue;
    }
    const bool free_below = lb <= -kHeurIntClamp, free_above = ub >= kHeurIntClamp;
    if (free_below && free_above) return 0;
    double v;
    if (free_below) v = ub;
    else if (free_above) v = lb;
    else if (start) v = std::fabs(start[j]) < kInfinite ? start[j] : lb;  // a missing value: the lower bound
    else v = mode == kShiftStartFromUpper ? ub : lb;
    // Integral values within the 32-bit range.
    v = std::clamp(std::floor(v + eps), -kHeurIntClamp, kHeurIntClamp);
    y.data[j] = static_cast<double>(static_cast<int32_t>(v));
  }
  const int32_t shuffle = __atomic_load_n(&solve->counters.nodes_done, __ATOMIC_RELAXED) != 0 || start != nullptr;
  return heur_shift_search(ctx, y.data, shuffle, found, objective);
}
