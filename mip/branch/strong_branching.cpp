// Strong branching in the MIP (see mip/branch/strong_branching.h).
#include "mip/branch/strong_branching.h"

#include <algorithm>
#include <cmath>

#include "lp/optimizer_entries.h"
#include "mip/data/bound_change_list.h"
#include "mip/lp/tableau_penalties.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/branch/candidate_scores.h"
#include "mip/branch/set_branching.h"
#include "mip/branch/set_measures.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/control_record.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/mt/locks.h"
#include "runtime/params.h"
#include "simplex/host/branch_score.h"
#include "simplex/host/strong_branching.h"

namespace {

constexpr double kNoGap = 1e37;       // cutoff gap without a finite cutoff
constexpr double kChildGone = 1e75;   // estimate of a child that must not be created
// Candidates times (rows + columns + non-zeros) below which one thread does the
// trials: measured at the root, a team on gesa2 (58 candidates) or misc06 was
// slower than one thread, on air04 (290 candidates) 2.6 times faster.
constexpr double kParallelTrialWork = 2e6;

struct InstallServices {
  InstallServices() { branch_strong_install_services(); }
};
const InstallServices install_services;

double sense_of(const Problem *lp) { return lp->data->objsense < 0 ? -1.0 : 1.0; }

double scale_of(const Problem *lp, int32_t j) { return lp_is_scaled(lp) ? lp->data->colscale[j] : 1.0; }

// The cutoff the trials' fixings and prunings may assume: past the
// incumbent's when populate collects the solutions within its gap.
double cutoff_of(Environment *env, MipSolveRecord *solve) {
  return solve && solve->incumbent ? incumbent_get_reduction_cutoff(env, solve->incumbent) : 1e75;
}


// Without a finite cutoff an infinite estimate of a column already at the
// bound its child would move it to proves nothing: it becomes cap.
void soften_at_bounds(const Problem *lp, int32_t n, const int32_t *cols, const double *vals, double *down,
                      double *up, double gap, double cap, double epint) {
  const LpData *d = lp->data;
  const double near = std::max(1e-4, epint);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = cols[k];
    const double s = scale_of(lp, j);
    if (up[k] >= gap && d->ub[j] / s - vals[k] <= near) up[k] = cap;
    if (down[k] >= gap && vals[k] - d->lb[j] / s <= near) down[k] = cap;
  }
}

// Adds a bound to the node's bound-change list and applies it to the node
// LP at once. 0 or a status.
int fix_bound(Environment *env, Problem *lp, MipControl *control, const IndicatorData *ind, int32_t j, char bound,
              char type, double value) {
  if (control->node_changes) {
    if (int st = mipdata_bdlist_add(control->node_changes, j, bound, type, lp_ticks(env), value)) return st;
  }
  ImpliedBoundsArgs implied{ind, control->ind_work, control->ind_changes};
  return mipdata_apply_bound_changes(env, lp, 1, &j, &bound, &value, ind ? &implied : nullptr);
}

// The choice outputs of one candidate.
struct Choice {
  int32_t *column;
  char *direction;
  double *down_est, *up_est, *score, *value;
  void set(int32_t j, char dir, double down, double up, double sc, double v) const {
    *column = j;
    *direction = dir;
    *down_est = down;
    *up_est = up;
    *score = sc;
    *value = v;
  }
};

// The work arrays of one pass, from the control record's scratch pool.
struct Work {
  MipControl *control;
  int64_t m;
  int32_t *cols = nullptr, *dstate = nullptr, *ustate = nullptr;
  double *vals = nullptr;
  Work(MipControl *c, int64_t size) : control(c), m(size) {}
  bool take() {
    cols = mip_scratch_get_int(control, m);
    dstate = mip_scratch_get_int(control, m);
    ustate = mip_scratch_get_int2(control, m);
    vals = mip_scratch_get_dbl(control, m);
    return cols && dstate && ustate && vals;
  }
  ~Work() {
    // An array the pool did not give (a size mismatch) is never taken.
    if (cols) mip_scratch_put_int(control, &cols, m);
    if (dstate) mip_scratch_put_int(control, &dstate, m);
    if (ustate) mip_scratch_put_int2(control, &ustate, m);
    if (vals) mip_scratch_put_dbl(control, &vals, m);
  }
};


}  // namespace

int32_t branch_strong_threads(Environment *env, const Problem *lp, int32_t threads, int32_t count) {
  int32_t t = threads;
  const int32_t hidden = kParamStrongThreads.get(env);
  if (hidden > 0 && hidden < t) t = hidden;
  if (t <= 1 || !lp || !lp->data) return t < 1 ? 1 : t;
  const LpData *d = lp->data;
  double size = double(d->nrows) + d->ncols;
  for (int32_t j = 0; j < d->ncols; ++j) size += d->matcnt[j];
  return double(count) * size < kParallelTrialWork ? 1 : t;
}

void branch_strong_install_services() {
  StrongBranchMipServices &s = strong_branch_mip_services;
  s.solve = entry_dual_simplex;
  s.count_fractional = mipdata_count_fractional;
  s.sos_infeasibility = branch_sos_infeasibility;
  s.sos_mark_members = branch_sos_mark_members;
  s.sos_child_bounds = branch_sos_child_bounds;
}

int branch_sb_integral_child(double z, Environment *, const Problem *node_lp, int32_t n, const int32_t *columns,
                             const double *values, const int32_t *down_state, const int32_t *up_state,
                             const double *down_obj, const double *up_obj, int32_t *column, char *direction,
                             double *down_est, double *up_est, double *score, double *value) {
  if (!up_state || !down_state) return 0;
  const double s = sense_of(node_lp);
  double best = 1e75;
  int32_t pick = -1;
  char dir = 'U';
  for (int32_t l = 0; l < n; ++l) {
    if (up_state[l] == 0 && s * up_obj[l] < best) best = s * up_obj[l], pick = l, dir = 'U';
    if (down_state[l] == 0 && s * down_obj[l] < best) best = s * down_obj[l], pick = l, dir = 'D';
  }
  if (pick < 0) return 0;
  const double d = s * down_obj[pick] - z, u = s * up_obj[pick] - z;
  Choice{column, direction, down_est, up_est, score, value}.set(columns[pick], dir, d, u,
                                                                10.0 * std::min(d, u) + std::max(d, u), values[pick]);
  return 1;
}

int branch_sb_fix_cutoff(double cutoff, Environment *env, Problem *node_lp, MipControl *control,
                         const IndicatorData *ind, const char *ctype, int32_t n, const int32_t *columns,
                         const double *values, const double *down_obj, const double *up_obj, int32_t *column,
                         char *direction, double *down_est, double *up_est, double *score, double *value,
                         int32_t *fixed_sides) {
  *fixed_sides = 0;
  const double s = sense_of(node_lp);
  const LpData *d = node_lp->data;
  const double epint = control->epint;
  double B = control->node_obj;
  int32_t fixed = 0, pick = -1;
  int st = 0;
  for (int32_t l = 0; l < n && !st; ++l) {
    const int32_t j = columns[l];
    const char type = ctype ? ctype[j] : 'I';
    const bool binary = type == 'B';
    // A binary already fixed is handed over as an integer column.
    const char letter = binary && std::fabs(d->ub[j] - d->lb[j]) <= 1e-10 ? 'I' : type;
    const bool up_cut = s * up_obj[l] >= cutoff, down_cut = s * down_obj[l] >= cutoff;
    if (up_cut) {
      st = fix_bound(env, node_lp, control, ind, j, 'U', letter, binary ? 0.0 : std::floor(values[l] + epint));
      if (st) break;
      B = std::max(B, s * down_obj[l]);
      if (fixed++ == 0) pick = l;
    }
    if (down_cut) {
      st = fix_bound(env, node_lp, control, ind, j, 'L', letter, binary ? 1.0 : std::ceil(values[l] - epint));
      if (st) break;
      B = std::max(B, s * up_obj[l]);
      if (fixed++ == 0) pick = l;
    }
    if (up_cut && down_cut) {
      pick = l;
      break;
    }
  }
  *fixed_sides = fixed;
  if (st) return st;
  if (fixed > 0) {
    control->node_obj = B;
    const Choice out{column, direction, down_est, up_est, score, value};
    if (s * up_obj[pick] < cutoff) out.set(columns[pick], 'U', kChildGone, 0.0, 0.0, values[pick]);
    else out.set(columns[pick], 'D', 0.0, kChildGone, 0.0, values[pick]);
  }
  return 0;
}

int branch_estimate_trials(Environment *env, Problem *node_lp, MipSolveRecord *solve, MipControl *control,
                           const IndicatorData *ind, int32_t n, const int32_t *columns, const int32_t *entries,
                           const double *values, double *down_obj, double *up_obj) {
  if (n <= 0) return 0;
  const double z = control->node_obj;
  if (ind) {
    // The ratio tests read basis positions, which indicator candidates (plain
    // columns) do not have: the trials prove no rise, each child keeps the
    // node's value.
    const double s0 = sense_of(node_lp);
    for (int32_t k = 0; k < n; ++k) down_obj[k] = up_obj[k] = z * s0;
    return 0;
  }
  const double gap = std::min(cutoff_of(env, solve) - z, kNoGap);
  const double epint = control->epint;
  const int64_t m = node_lp->data->ncols;
  double *frac = mip_scratch_get_dbl(control, m);
  if (!frac || n > m) {
    if (frac) mip_scratch_put_dbl(control, &frac, m);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t k = 0; k < n; ++k) frac[k] = values[k] - std::floor(values[k] + epint);
  // One dual ratio test each way per candidate (0 where it cannot run).
  branch_tableau_penalties(env, node_lp, n, entries, frac, down_obj, epint, up_obj);
  mip_scratch_put_dbl(control, &frac, m);
  if (gap == kNoGap) soften_at_bounds(node_lp, n, columns, values, down_obj, up_obj, gap, 0.9999 * gap, epint);
  const double s = sense_of(node_lp);
  for (int32_t k = 0; k < n; ++k) {
    down_obj[k] = (z + down_obj[k]) * s;
    up_obj[k] = (z + up_obj[k]) * s;
  }
  branch_add_sb_iterations(env, solve, 2 * static_cast<int64_t>(n));
  return 0;
}

int branch_select_strong(Environment *env, MipSolveRecord *solve, Problem *node_lp, MipControl *control,
                         const char *ctype, const SosBranchData *sos, const IndicatorData *ind, int32_t *column,
                         char *direction, double *down_est, double *up_est, double *score, double *value,
                         int32_t *forced, int64_t stamp) {
  *column = -1;
  *forced = 0;
  // Indicator candidates need their owner's estimates.
  if (ind) return ZRVERR_UNSUPPORTED;
  const Choice out{column, direction, down_est, up_est, score, value};
  const int32_t C = control->frac_count;
  const LpData *d = node_lp->data;
  Work w(control, d->ncols);
  if (!w.take()) return ZRVERR_NO_MEMORY;
  const double s = sense_of(node_lp);
  const double epint = control->epint;
  double &z = control->node_obj;
  const double gap = std::min(cutoff_of(env, solve) - z, kNoGap);
  double *down = control->down_est, *up = control->up_est;

  // Estimates by tableau penalties.
  branch_tableau_penalties(env, node_lp, C, control->cand_list, control->cand_frac, down, epint, up);
  if (C == 0) return 0;
  for (int32_t k = 0; k < C; ++k) {
    w.cols[k] = branch_candidate_column(node_lp, control->cand_list[k]);
    w.vals[k] = branch_candidate_value(node_lp, control->cand_list[k]);
  }
  if (C == 1) {
    out.set(w.cols[0], up[0] <= down[0] ? 'U' : 'D', down[0], up[0], branch_score_product(down[0], up[0]), w.vals[0]);
    return 0;
  }
  if (gap == kNoGap) soften_at_bounds(node_lp, C, w.cols, w.vals, down, up, gap, 9.999e36, epint);

  // Bounds the estimates already prove.
  int32_t fixes = 0, last = -1;
  double M = 0.0;
  for (int32_t k = 0; k < C; ++k) {
    const int32_t j = w.cols[k];
    const char type = ctype ? ctype[j] : 'I';
    const bool up_cut = up[k] >= gap, down_cut = down[k] >= gap;
    if (up_cut && down_cut) {
      ++fixes, last = k;  // the node is infeasible
      break;
    }
    if (up_cut) {
      if (int st = fix_bound(env, node_lp, control, ind, j, 'U', type, std::floor(w.vals[k] + epint))) return st;
      M = std::max(M, down[k]);
      ++fixes, last = k;
    } else if (down_cut) {
      if (int st = fix_bound(env, node_lp, control, ind, j, 'L', type, std::ceil(w.vals[k] - epint))) return st;
      M = std::max(M, up[k]);
      ++fixes, last = k;
    }
  }
  if (fixes > 0) {
    z += M;
    if (up[last] < gap) {
      out.set(w.cols[last], 'U', kChildGone, 0.0, 0.0, w.vals[last]);
    } else {
      out.set(w.cols[last], 'D', 0.0, kChildGone, 0.0, w.vals[last]);
      if (down[last] >= gap) z = 1e75;
    }
    return 0;
  }

  // Estimates instead of trials.
  if (control->strong_it_lim == 1) {
    int32_t best = 0;
    double best_score = branch_score_product(down[0], up[0]);
    for (int32_t k = 1; k < C; ++k) {
      const double sc = branch_score_product(down[k], up[k]);
      if (sc > best_score) best_score = sc, best = k;
    }
    out.set(w.cols[best], up[best] <= down[best] ? 'U' : 'D', down[best], up[best], best_score, w.vals[best]);
    return 0;
  }

  // The candidates to try: the best estimated scores first (the up
  // estimates become the scores, -1e75 once taken); scores that do not
  // compare give way to the most fractional candidates. The try list holds
  // candidate indices in the down-state array until the trials.
  const int32_t n_max = std::min(kParamStrongcandlim.get(env), C);
  constexpr double kTaken = -1e75;
  for (int32_t k = 0; k < C; ++k) up[k] = branch_score_product(up[k], down[k]);
  int32_t n = 0;
  bool fill = false;
  while (n < n_max) {
    int32_t pick = -1;
    if (!fill) {
      double best = -1.0;
      for (int32_t k = 0; k < C; ++k)
        if (up[k] > best) best = up[k], pick = k;
      if (pick < 0) fill = true;
    }
    if (fill) {
      double best = -1.0;
      for (int32_t k = 0; k < C; ++k) {
        const double f = control->cand_frac[k];
        const double dist = std::min(f, 1.0 - f);
        if (up[k] != kTaken && dist > best) best = dist, pick = k;
      }
      if (pick < 0 || (best < 0.001 && n > 0)) break;
    }
    up[pick] = kTaken;
    w.dstate[n++] = pick;
  }
  if (n == 0) return 0;
  for (int32_t l = 0; l < n; ++l) {
    const int32_t entry = control->cand_list[w.dstate[l]];
    w.cols[l] = branch_candidate_column(node_lp, entry);
    w.vals[l] = branch_candidate_value(node_lp, entry);
  }

  const int32_t T = branch_strong_threads(env, node_lp, control->threads, n);
  int64_t iterations = 0;
  const int st = strong_branch_mip(env, node_lp, sos, ind, ctype, w.cols, epint, n, down, up, w.dstate, w.ustate,
                                   nullptr, control->strong_it_lim, SB_LOOKAHEAD_NEVER, 0, T, &iterations);
  branch_add_sb_iterations(env, solve, iterations);
  if (st) {
    if (const int mapped = branch_strong_limit_status(st)) return mapped;
    // Any other failure: the middle of the try list, without estimates.
    const int32_t mid = n / 2;
    out.set(w.cols[mid], 'U', 0.0, 0.0, 0.0, w.vals[mid]);
    return 0;
  }

  const double K = cutoff_of(env, solve);
  control->sb_stamp = stamp;
  if (branch_sb_integral_child(z, env, node_lp, n, w.cols, w.vals, w.dstate, w.ustate, down, up, column, direction,
                               down_est, up_est, score, value)) {
    *forced = 1;
    return 0;
  }
  int32_t fixed_sides = 0;
  if (int r = branch_sb_fix_cutoff(K, env, node_lp, control, ind, ctype, n, w.cols, w.vals, down, up, column,
                                   direction, down_est, up_est, score, value, &fixed_sides))
    return r;
  if (fixed_sides > 0) return 0;

  // The best product of the two gains; every evaluated side feeds the
  // pseudo-costs (a side the trials left unevaluated carries no gain).
  PseudoCostTable *table = solve ? solve->pseudocosts : nullptr;
  int32_t best = 0;
  double best_score = -1.0;
  for (int32_t l = 0; l < n; ++l) {
    down[l] = std::max(s * down[l] - z, 0.0);
    up[l] = std::max(s * up[l] - z, 0.0);
    const double sc = branch_score_product(down[l], up[l]);
    if (sc > best_score) best_score = sc, best = l;
    if (!table) continue;
    const double f = w.vals[l] - std::floor(w.vals[l] + epint);
    const double dd = std::max(f, 0.0), du = std::max(1.0 - f, 0.0);
    if (w.dstate[l] != SB_STATUS_NOT_EVALUATED)
      branch_pseudocost_update(env, table, control, w.cols[l], stamp, 1, down[l], -dd, 0, 0);
    if (w.ustate[l] != SB_STATUS_NOT_EVALUATED)
      branch_pseudocost_update(env, table, control, w.cols[l], stamp, 1, up[l], du, 0, 0);
  }
  out.set(w.cols[best], up[best] <= down[best] ? 'U' : 'D', down[best], up[best], best_score, w.vals[best]);
  return 0;
}

int branch_strong_limit_status(int st) {
  switch (std::abs(st)) {
    case ZRVERR_STRONG_ABORTED: return ZRV_MIP_ABORTED_NO_SOLUTION;
    case ZRVERR_STRONG_TIME_LIMIT: return ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
    case ZRVERR_STRONG_DET_TIME_LIMIT: return ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
    default: return 0;
  }
}
