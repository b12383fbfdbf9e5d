// Scores of branching candidates.
#include "mip/branch/candidate_scores.h"

#include <algorithm>
#include <cmath>

#include "factor/lu_factor.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/branch/reliability_branching.h"
#include "mip/run/control_record.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/mt/locks.h"
#include "runtime/param_access.h"
#include "simplex/host/branch_score.h"

// Scores branching candidates in parallel down and up arrays, with C column candidates first and E
// indicator candidates after them. A negative down score marks a candidate as out of play: the
// scoring loops skip it, and the final choice does too. The pseudo reduced cost path first splits
// the row duals into sign parts cached in the control record, then adds them to a pseudo-cost or
// flat base. branch_best_product then picks the winner and thins out the field on a tie. The hooks
// start out null, so a score that needs one depends on its being installed beforehand.
BranchExtHooks branch_ext_hooks = {};

namespace {
// Added to both sides of a candidate so that neither stays at zero when costs and duals contribute
// nothing.
constexpr double kBaseScore = 1e-4;

// Without a table the floor value stands in, so callers need no null check of their own.
double pc_value_down(const PseudoCostTable *t, int32_t j) {
  return t ? branch_pseudocost_down_value(t, j) : PSEUDOCOST_FLOOR;
}
double pc_value_up(const PseudoCostTable *t, int32_t j) {
  return t ? branch_pseudocost_up_value(t, j) : PSEUDOCOST_FLOOR;
}

}  // namespace

void branch_charge(TickCounter *ticks, uint64_t n) { tick_add(ticks ? ticks : tick_default_counter(), n); }

int32_t branch_candidate_column(const Problem *lp, int32_t entry) { return mip_candidate_column(lp, entry); }

// With a basic solution, entry is a position in the basis head; otherwise it is the column index
// itself. The result is 0 when there is no solution to read.
double branch_candidate_value(const Problem *lp, int32_t entry) {
  const SolutionRecord *s = lp->solution;
  int32_t j = entry;
  double v = 0.0;
  if (lp_has_basic_solution(lp) && s && s->head && s->basic_x) {
    j = s->head[entry];
    v = s->basic_x[entry];
  } else if (s && s->x) {
    v = s->x[entry];
  }
  // The head can name something other than a structural column, which has no entry in colscale,
  // hence the range test on j.
  if (lp_is_scaled(lp) && lp->data->colscale && j >= 0 && j < lp->data->ncols) v /= lp->data->colscale[j];
  return v;
}

void branch_add_sb_iterations(Environment *, MipSolveRecord *solve, int64_t iterations) {
  // Relaxed order is enough: concurrent additions must not get lost, but no other data is
  // published through this counter.
  if (solve) __atomic_fetch_add(&solve->sb_iterations, iterations, __ATOMIC_RELAXED);
}

int64_t branch_sb_iterations(const MipSolveRecord *solve) {
  return solve ? __atomic_load_n(&solve->sb_iterations, __ATOMIC_RELAXED) : 0;
}

int branch_signed_dual_parts(Environment *env, Problem *lp, MipControl *control) {
  // The split is reused while dual_valid is set, so whoever changes the duals must clear the flag
  // before the next call.
  if (control->dual_valid) return 0;
  const LpData *d = lp->data;
  const int32_t m = d->nrows;
  if (control->dual_cap < m) {
    int64_t cap = control->dual_cap;
    void *neg = control->dual_neg, *pos = control->dual_pos;
    const int st = mip_grow_array_pair(&neg, &pos, &cap, std::max(d->rowcap, m));
    // Both pointers are stored before the status is tested, so the record holds what the grow call
    // left in them; dual_cap rises only on success.
    control->dual_neg = static_cast<double *>(neg);
    control->dual_pos = static_cast<double *>(pos);
    if (st) return 1001;
    control->dual_cap = static_cast<int32_t>(cap);
  }
  TickCounter *ticks = lp_ticks(env);
  const SolutionRecord *s = lp->solution;
  if (lp_solution_is_optimal(lp) && s && s->pi) {
    // Hidden 1017 >= 2: the duals are recomputed from the factored basis
    // (y = B^-T c_B) before they are split.
    if (kParamFinalCheck.get(env) >= 2 && lp_has_factor(lp) && s->basic_cost)
      btran_dense(reinterpret_cast<LuFactorBase *>(lp->factor), s->pi, s->basic_cost, ticks);
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    for (int32_t r = 0; r < m; ++r) {
      // For example, y = -3 gives a negative part of 3 and a positive part of 0. A negative
      // objsense flips the sign first.
      const double y = sense * s->pi[r];
      control->dual_neg[r] = std::max(-y, 0.0);
      control->dual_pos[r] = std::max(y, 0.0);
    }
    control->dual_valid = 1;
  } else {
    // Zeros keep the arrays usable without an optimal solution, but dual_valid stays clear so that
    // the next call tries again.
    std::fill(control->dual_neg, control->dual_neg + m, 0.0);
    std::fill(control->dual_pos, control->dual_pos + m, 0.0);
  }
  branch_charge(ticks, static_cast<uint64_t>(m) + 1);
  return 0;
}

int branch_score_pseudo_reduced(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control,
                                const IndicatorData *ind, int32_t E, const double *x, int32_t C, const int32_t *list,
                                const double *frac, int pc_flag, double *down, double *up) {
  // Tested before anything is written, so this return leaves the scores and the dual parts
  // untouched.
  if (ind && E > 0 && !branch_ext_hooks.ind_branch_estimate) return ZRVERR_UNSUPPORTED;
  if (int st = branch_signed_dual_parts(env, lp, control)) return st;
  TickCounter *ticks = lp_ticks(env);
  const int32_t total = C + E;
  const PseudoCostTable *table = solve ? solve->pseudocosts : nullptr;
  if (pc_flag) {
    for (int32_t k = 0; k < total; ++k) {
      if (down[k] < 0.0) continue;
      // Column entries need mapping to a column; indicator entries already are column indices.
      const int32_t j = k < C ? branch_candidate_column(lp, list[k]) : list[k];
      const double f = frac[k];
      const double pd = pc_value_down(table, j), pu = pc_value_up(table, j);
      // The fraction may fall slightly outside 0 to 1, and the distance is then charged at the
      // opposite side's cost. With f = -0.1 the down score is 0.1 * pu; with f = 1.2 the up score
      // is 0.2 * pd.
      down[k] = f > 0.0 ? f * pd : -f * pu;
      up[k] = f < 1.0 ? (1.0 - f) * pu : (f - 1.0) * pd;
    }
  } else {
    for (int32_t k = 0; k < total; ++k) {
      if (down[k] < 0.0) continue;
      down[k] = frac[k] * kBaseScore;
      up[k] = (1.0 - frac[k]) * kBaseScore;
    }
  }
  branch_charge(ticks, static_cast<uint64_t>(total) + 1);

  const LpData *d = lp->data;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  const double *scale = lp_is_scaled(lp) ? d->colscale : nullptr;
  uint64_t work = 0;
  for (int32_t k = 0; k < C; ++k) {
    if (down[k] < 0.0) continue;
    const int32_t j = branch_candidate_column(lp, list[k]);
    if (j < 0 || j >= d->ncols) continue;
    const double sc = sense * d->obj[j];
    // o gathers the positive parts of the cost and of each a * y, t the negative parts, so
    // opposite signs do not cancel. With a = -2 and y = 3, t grows by 6 and o by nothing.
    double o = std::max(sc, 0.0), t = std::max(-sc, 0.0);
    const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
    for (int64_t p = beg; p < end; ++p) {
      const int32_t r = d->matind[p];
      const double a = d->matval[p];
      if (a > 0.0) {
        o += a * control->dual_pos[r];
        t += a * control->dual_neg[r];
      } else {
        o += -a * control->dual_neg[r];
        t += -a * control->dual_pos[r];
      }
    }
    work += 4 * static_cast<uint64_t>(end - beg);
    const double f = frac[k];
    // t weighs the down move of length f and o the up move of length 1 - f.
    double dt = f * t, ut = (1.0 - f) * o;
    if (scale) dt *= scale[j], ut *= scale[j];
    down[k] += dt + kBaseScore;
    up[k] += ut + kBaseScore;
  }
  branch_charge(ticks, work + static_cast<uint64_t>(C));

  for (int32_t k = C; k < total; ++k) {
    if (down[k] < 0.0) continue;
    branch_ext_hooks.ind_branch_estimate(env, lp, ind, control, list[k], x, &down[k], &up[k]);
    down[k] += kBaseScore;
    up[k] += kBaseScore;
  }
  return 0;
}

void branch_distance_split(double epint, double eprhs, const IndicatorData *ind, double *x, int32_t j, double *down,
                           double *up, double *frac, TickCounter *ticks) {
  const double v = x[j];
  // epint makes a value just below an integer count as that integer: with v = 2.9999 and epint =
  // 0.001, f is -0.0001. The raw f is returned, while the down distance is cut off at 0.
  const double f = v - std::floor(v + epint);
  *frac = f;
  *down = std::max(f, 0.0);
  *up = std::max(1.0 - f, 0.0);
  if (ind && branch_ext_hooks.ind_controls && branch_ext_hooks.ind_avg_violation &&
      branch_ext_hooks.ind_controls(ind, j)) {
    const double tol = std::max(eprhs, epint);
    // x is changed in place to measure the indicator violation at 1 and at 0, then restored; it
    // must not be read elsewhere meanwhile.
    x[j] = 1.0;
    const double g1 = branch_ext_hooks.ind_avg_violation(ind, x, j, tol);
    x[j] = 0.0;
    const double g0 = branch_ext_hooks.ind_avg_violation(ind, x, j, tol);
    x[j] = v;
    *down += std::max(g0, 0.0);
    *up += std::max(g1, 0.0);
  }
  branch_charge(ticks, 1);
}

double branch_pc_estimate_local(const PseudoCostTable *table, const MipControl *control, int32_t j, double move) {
  double pd = pc_value_down(table, j), pu = pc_value_up(table, j);
  // Node-local costs count only if stamped with the current node id, so old entries need no
  // clearing. A side below 1e-4 keeps the table value.
  if (control && control->local_pc_node && control->local_pc_node[j] == control->node_id) {
    if (control->local_pc_down[j] >= 1e-4) pd = control->local_pc_down[j];
    if (control->local_pc_up[j] >= 1e-4) pu = control->local_pc_up[j];
  }
  // The sign of move picks the side: move = -0.3 with pd = 2 gives 0.6.
  return move < 0.0 ? -move * pd : move * pu;
}

void branch_best_product(int32_t C, int32_t E, double *down, double *up, int32_t preferred, int32_t *best,
                         double *best_score, int *tie, TickCounter *ticks) {
  const int32_t total = C + E;
  double b = -1e75, second = -1e75;
  int32_t index = -1;
  for (int32_t k = 0; k < total; ++k) {
    if (down[k] < 0.0) continue;
    const double s = branch_score_product(down[k], up[k]);
    // The strict test keeps the first of equal scores as the winner; an equal later one becomes
    // the runner-up and so can cause a tie.
    if (s > b) {
      second = b;
      b = s;
      index = k;
    } else if (s > second) {
      second = s;
    }
  }
  const double threshold = branch_shrink_value(b);
  *tie = 0;
  // On a tie, candidates below the threshold are put out of play, and preferred replaces the
  // winner only if it survives that. Without a tie the arrays stay unchanged. With no candidate in
  // play, best is -1 and the score -1e75.
  if (index >= 0 && second >= threshold) {
    *tie = 1;
    for (int32_t k = 0; k < total; ++k)
      if (down[k] >= 0.0 && branch_score_product(down[k], up[k]) < threshold) down[k] = -1.0;
    if (preferred >= 0 && preferred < total && down[preferred] >= 0.0) index = preferred;
  }
  *best = index;
  if (best_score) *best_score = b;
  branch_charge(ticks, 2 * static_cast<uint64_t>(total) + 1);
}

void branch_clique_scores(const Problem *lp, MipSolveRecord *solve, int32_t C, int32_t E, const int32_t *list,
                          double *down, double *up) {
  for (int32_t k = 0; k < C + E; ++k) {
    if (down[k] < 0.0) continue;
    const int32_t j = k < C ? branch_candidate_column(lp, list[k]) : list[k];
    // Without the hook both counts stay 0, so candidates remain in play with equal scores.
    int64_t plain = 0, complemented = 0;
    if (branch_direction_hooks.clique_counts) branch_direction_hooks.clique_counts(solve, j, &plain, &complemented);
    down[k] = static_cast<double>(complemented);
    up[k] = static_cast<double>(plain);
  }
}
