// Choosing how a fractional node branches.
#include "mip/branch/branch_selection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mip/data/bound_change_list.h"
#include "mip/data/mip_data.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/branch/child_records.h"
#include "mip/branch/tableau_disjunction.h"
#include "mip/branch/ordered_partition_rows.h"
#include "mip/lp/tableau_penalties.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/branch/reliability_branching.h"
#include "mip/branch/candidate_scores.h"
#include "mip/branch/strong_branching.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool.h"
#include "mip/run/control_record.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/param_access.h"
#include "simplex/host/branch_score.h"
#include "solution/soln.h"

namespace {
// Picks the column a node branches on and fills the two child records. The candidate list in the
// control record holds C fractional columns followed by E indicator binaries, with fractions and
// scores in parallel arrays. Priorities first thin the list, a rule then names a candidate, and
// the direction decides which child goes into record 0. The split is made by a partition row, a
// tableau disjunction or plain bounds, tried in that order. A separate routine splits an integer
// column that is merely unfixed.
constexpr double kNoScore = -1e75;
constexpr int32_t kUserCutType = cut_type_code(CutType::User);
constexpr int32_t kDisjunctionTag = 2100000000;
// The symmetry mode in which node presolve fixes whole blocks instead.
constexpr int32_t kBlockFixingMode = 5;

// The candidate chosen by a rule, before its children are made.
struct Choice {
  int32_t column = -1;
  int32_t index = -1;  // candidate position for rules -1, 1 and 4
  char direction = 'N';
  double down = 0.0, up = 0.0, value = 0.0, score = kNoScore;
  int32_t forced = 0;
};

// Keeps the candidate with the strictly largest score.
struct Best {
  double score = kNoScore;
  int32_t index = -1;
  // Equal scores keep the earlier candidate, so list order breaks ties; index stays -1 when
  // nothing beats kNoScore.
  void offer(int32_t k, double s) {
    if (s > score) score = s, index = k;
  }
};

// Minimum infeasibility with the branching direction.
int32_t rule_min_infeasibility(const MipControl *ctl, int32_t C, int32_t E, double *score) {
  const double *f = ctl->cand_frac;
  const double *x = ctl->node_x;
  const int32_t *list = ctl->cand_list;
  Best b;
  // side picks the indicator binaries by their node value: at least 0.5 for up, below 0.5 for
  // down, all of them for 0. They share one Best with the columns, so an indicator wins only by a
  // strictly larger score.
  auto indicators = [&](int side) {
    for (int32_t k = C; k < C + E; ++k)
      if (side == 0 || (side > 0 ? x[list[k]] >= 0.5 : x[list[k]] < 0.5)) b.offer(k, 1.0 - f[k]);
  };
  if (ctl->branch_dir == 1 || ctl->branch_dir == -1) {
    // Up prefers the fraction nearest 1, down the one nearest 0: of the fractions 0.2 and 0.7, up
    // takes 0.7 and down takes 0.2 with score 0.8.
    for (int32_t k = 0; k < C; ++k) b.offer(k, ctl->branch_dir == 1 ? f[k] : 1.0 - f[k]);
    indicators(ctl->branch_dir);
    if (b.index < 0) indicators(0);
  } else {
    for (int32_t k = 0; k < C; ++k) {
      // The column closest to integral wins, but not within 0.01: fractions 0.995, 0.9 and 0.5 lie
      // 0.005, 0.1 and 0.5 from an integer, so 0.9 is chosen with score 0.9. The columns skipped
      // here get their turn below only if nothing else was found.
      const double g = std::min(f[k], 1.0 - f[k]);
      if (g > 0.01) b.offer(k, 1.0 - g);
    }
    for (int32_t k = C; k < C + E; ++k)
      if (f[k] > 0.01) b.offer(k, 1.0 - f[k]);
    if (b.index < 0)
      for (int32_t k = 0; k < C; ++k) b.offer(k, 1.0 - std::min(f[k], 1.0 - f[k]));
    if (b.index < 0) indicators(0);
  }
  *score = b.score;
  return b.index;
}

int32_t rule_max_infeasibility(const MipControl *ctl, int32_t C, int32_t E, double *score) {
  const double *f = ctl->cand_frac;
  Best b;
  // A fraction of 0.5 scores highest among the columns, while 0.9 scores only 0.1. An indicator is
  // scored by its cand_frac as it stands.
  for (int32_t k = 0; k < C; ++k) b.offer(k, std::min(f[k], 1.0 - f[k]));
  for (int32_t k = C; k < C + E; ++k) b.offer(k, f[k]);
  *score = b.score;
  return b.index;
}

// The product step of the pseudo-reduced-cost rule: best index, its score and
// the near-tie flag, with the candidates below the threshold taken out of
// play on a tie.
void product_step(int32_t C, int32_t E, double *down, double *up, int32_t *best, double *score, int *tie,
                  TickCounter *ticks) {
  branch_best_product(C, E, down, up, -1, best, score, tie, ticks);
}

// Pseudo reduced costs with the conflict bonus and the tie chain.
int rule_pseudo_reduced(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *ctl, const IndicatorData *ind,
                        int32_t C, int32_t E, double *score, int32_t *chosen) {
  TickCounter *ticks = lp_ticks(env);
  double *down = ctl->down_scores, *up = ctl->up_scores;
  *chosen = -1;
  if (int st = branch_score_pseudo_reduced(env, lp, solve, ctl, ind, E, ctl->node_x, C, ctl->cand_list, ctl->cand_frac,
                                           1, down, up))
    return st;
  branch_conflict_bonus(env, solve, lp, ctl, down, up, ticks);
  int32_t best = -1;
  int tie = 0;
  product_step(C, E, down, up, &best, score, &tie, ticks);
  if (best < 0 || !tie) {
    *chosen = best;
    return 0;
  }
  if (int st = branch_row_violation_scores(env, lp, solve, ctl, down, up)) return st;
  int32_t second = -1;
  // The reported score stays the one of the first step; the later steps only settle which
  // candidate is taken.
  double ignored = 0.0;
  product_step(C, E, down, up, &second, &ignored, &tie, ticks);
  if (!tie) {
    *chosen = second;
    return 0;
  }
  // Taken before the clique scores change down: the first winner if the second step left it in
  // play, otherwise the second one. If the third step ties as well, this candidate is chosen as
  // long as its down score is still not negative.
  const int32_t keep = down[best] >= 0.0 ? best : second;
  branch_clique_scores(lp, solve, C, E, ctl->cand_list, down, up);
  int32_t third = -1;
  product_step(C, E, down, up, &third, &ignored, &tie, ticks);
  *chosen = !tie ? third : (down[keep] >= 0.0 ? keep : third);
  return 0;
}

// Estimates, value and direction of the candidate at position k.
int evaluate_choice(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *ctl, const IndicatorData *ind,
                    int32_t C, int32_t k, Choice *c) {
  // For k < C the entry has to go through branch_candidate_column; an indicator's entry is the
  // column index itself. A fractional column keeps estimates of 0 when the node has no basic or QP
  // simplex solution to take penalties from.
  const int32_t entry = ctl->cand_list[k];
  c->index = k;
  if (k < C) {
    c->column = branch_candidate_column(lp, entry);
    c->value = branch_candidate_value(lp, entry);
    double f = ctl->cand_frac[k];
    c->down = c->up = 0.0;
    if (lp_has_basic_solution(lp) || lp_has_qp_simplex_solution(lp))
      branch_tableau_penalties(env, lp, 1, &entry, &f, &c->down, ctl->epint, &c->up);
  } else {
    c->column = entry;
    c->forced = 1;
    double v = ctl->node_x[entry];
    // An indicator's binary may sit at 0 or 1 in the node solution: the
    // children split it at the middle (0 below, 1 above), never at its
    // value, which would leave one child as the node and the other empty.
    c->value = 0.5;
    if (int st = branch_ext_hooks.ind_branch_penalties(env, lp, ind, 1, &entry, &v, ctl->epint, &c->down, &c->up))
      return st;
  }
  c->direction = mip_branch_direction(env, solve, ctl, c->column, c->forced, c->value);
  return 0;
}

// The result is either the stored name or buf, so buf has to live as long as the name is used.
// Column 4 without a name becomes x5.
const char *column_name(const Problem *lp, int32_t j, char *buf, size_t size) {
  const LpData *d = lp->data;
  if (d->colname && d->colname[j]) return d->colname[j];
  snprintf(buf, size, "x%d", j + 1);
  return buf;
}

// Prepares a child's cut pool for one cut of n non-zeros: emptied, or made.
int prepare_cut_pool(Environment *env, BranchChildRecord *rec, int32_t n) {
  if (rec->cuts) {
    cutpool_clear(env, rec->cuts);
    return 0;
  }
  return cutpool_create(env, 1, n, -2, 0, nullptr, &rec->cuts);
}

// The two sides of a tableau-row disjunction as kind 'C' children: a x <= r
// and a x >= r + 1 (stored as -a x <= -r - 1). Both sides are cut children,
// so every integer point of the node lies in one of them.
int disjunction_children(Environment *env, MipControl *ctl, BranchChildRecord *down_rec, int64_t down_seq,
                         BranchChildRecord *up_rec, int64_t up_seq, int32_t n, double rhs, const int32_t *indices,
                         const double *coefs, double dd, double du, double z) {
  int32_t *idx = mip_scratch_get_int(ctl, ctl->ncols);
  double *val = mip_scratch_get_dbl(ctl, ctl->ncols);
  int st = idx && val ? 0 : 1001;
  if (!st) {
    std::copy(indices, indices + n, idx);
    std::copy(coefs, coefs + n, val);
    branch_worker_reset(env, down_rec, 'C', -1, -1, down_seq, 0.0, dd + z, 0.0);
    st = prepare_cut_pool(env, down_rec, n);
    int32_t dup = 0, slot = 0;
    if (!st)
      st = cutpool_add_cut(env, down_rec->cuts, kUserCutType, kDisjunctionTag, n, CutSense::Less, rhs, idx, val, &dup,
                           &slot);
    if (!st) {
      // The work arrays are refilled from the source, not negated in place, so the second cut does
      // not depend on what the first call did with them. For 2x + y <= 3 this stores -2x - y <=
      // -4, that is 2x + y >= 4.
      std::copy(indices, indices + n, idx);
      for (int32_t k = 0; k < n; ++k) val[k] = -coefs[k];
      branch_worker_reset(env, up_rec, 'C', -1, -1, up_seq, 0.0, du + z, 0.0);
      st = prepare_cut_pool(env, up_rec, n);
      if (!st)
        st = cutpool_add_cut(env, up_rec->cuts, kUserCutType, kDisjunctionTag, n, CutSense::Less, -rhs - 1.0, idx, val,
                             &dup, &slot);
    }
  }
  mip_scratch_put_int(ctl, &idx, ctl->ncols);
  mem_free(&idx);
  mip_scratch_put_dbl(ctl, &val, ctl->ncols);
  mem_free(&val);
  return st;
}

// Orbit fixing in the down child of column j at value: the columns
// symmetric to j in blocks whose exchange with j's block maps the node's box
// onto itself (equal lower and upper bounds at every position) get the upper
// bound v in the down child, v = 0 for a binary and floor(value) otherwise:
// in the down child j stays at most v, and any point of the node with an
// image above v maps to a symmetric point of the node the up child keeps.
// An image's own smaller upper bound does not lower v: that would cut off
// points of the down child with no symmetric copy elsewhere. The set is
// only read.
int orbit_fixing_down(Environment *env, const Problem *lp, const MipData *mip, MipControl *ctl, const char *ctype,
                      int32_t j, double value, BranchChildRecord *down) {
  const SymmPatternSet *set = mip->symmetry_view;
  const LpData *d = lp->data;
  // Nothing is fixed without symmetry data, in the block-fixing mode, when the pattern set has
  // more columns than the LP or does not reach j, or when j has no occurrence in the patterns.
  if (!symm_has_symmetry(set) || ctl->symmetry_mode == kBlockFixingMode || set->column_count > d->ncols ||
      j >= set->column_count || set->occ_start[j + 1] == set->occ_start[j])
    return 0;
  ScratchArray<int32_t> images(ctl, set->column_count, mip_scratch_get_int, mip_scratch_put_int);
  if (!images.data) return ZRVERR_NO_MEMORY;
  const double *scale = lp_is_scaled(lp) ? d->colscale : nullptr;
  TickCounter *ticks = lp_ticks(env);
  double v = ctype[j] == 'B' ? 0.0 : std::floor(value);
  int64_t end = 0;
  if (int st = symm_collect_orbits(env, set, d->lb, d->ub, nullptr, scale, 1, &j, images.data, &end, nullptr, ticks))
    return st;
  if (end == 0) return 0;
  if (!down->changes) {
    int st = 0;
    down->changes = mipdata_bdlist_create(&st);
    if (st) return st;
    if (down->cuts) cutpool_clear(env, down->cuts);
  }
  for (int64_t k = 0; k < end; ++k) {
    const int32_t c = images.data[k];
    const double lo = scale ? d->lb[c] / scale[c] : d->lb[c], up = scale ? d->ub[c] / scale[c] : d->ub[c];
    const char type = ctype[j] == 'B' && std::fabs(up - lo) <= 1e-10 ? 'I' : ctype[j];
    if (int st = mipdata_bdlist_add(down->changes, c, 'U', type, ticks, v)) return st;
  }
  return 0;
}

}  // namespace

void branch_priority_filter(const Problem *lp, const IndicatorData *ind, int32_t *E, const int32_t *priorities,
                            int32_t *list, double *frac, double *down, double *up, int32_t *C, int32_t *priority,
                            TickCounter *ticks) {
  if (!priorities) return;
  const int32_t c = *C, e = *E;
  auto column = [&](int32_t k) { return k < c ? branch_candidate_column(lp, list[k]) : list[k]; };
  // The priority passed in acts as a floor: with 5 coming in and 3 as the highest candidate, m
  // stays 5, nothing matches and both counts become 0.
  int32_t m = *priority;
  for (int32_t k = 0; k < c; ++k) m = std::max(m, priorities[column(k)]);
  int32_t m1 = m;
  if (ind && e > 0) {
    // Indicators win only above the best column, so equal priorities go to the columns and the
    // losing group is dropped. Without columns, lowering m1 by one lets the indicators win even
    // when they only equal the incoming priority.
    if (c == 0) m1 = m - 1;
    for (int32_t k = c; k < c + e; ++k) m = std::max(m, priorities[column(k)]);
  }
  const bool indicators_win = m > m1;
  const int32_t first = indicators_win ? c : 0, last = indicators_win ? c + e : c;
  int32_t kept = 0;
  for (int32_t k = first; k < last; ++k) {
    if (priorities[column(k)] != m) continue;
    // Swapping moves kept entries to the front without losing the others, and fraction and scores
    // must move with their entry. kept never passes k, so entries not yet looked at stay in place.
    std::swap(list[kept], list[k]);
    std::swap(frac[kept], frac[k]);
    if (down && up) std::swap(down[kept], down[k]), std::swap(up[kept], up[k]);
    ++kept;
  }
  // Kept indicator candidates now sit at the front: they stay indicator
  // candidates behind an empty column group.
  *C = indicators_win ? 0 : kept;
  *E = indicators_win ? kept : 0;
  *priority = m;
  branch_charge(ticks, static_cast<uint64_t>(c + e) + 1);
}

void branch_conflict_bonus(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *control, double *down,
                           double *up, TickCounter *ticks) {
  const int32_t C = control->frac_count, E = control->ind_infeas;
  double b = 0.0;
  for (int32_t k = 0; k < C + E; ++k) b = std::max({b, down[k], up[k]});
  branch_charge(ticks, static_cast<uint64_t>(C + E) + 1);
  if (b < 1e-4 || !branch_ext_hooks.conflict_present || !branch_direction_hooks.conflict_scores ||
      !branch_ext_hooks.conflict_present(env, solve))
    return;
  auto column = [&](int32_t k) {
    return k < C ? branch_candidate_column(lp, control->cand_list[k]) : control->cand_list[k];
  };
  double e = 0.0;
  for (int32_t k = 0; k < C + E; ++k) {
    double sd = 0.0, su = 0.0;
    branch_direction_hooks.conflict_scores(env, solve, column(k), &sd, &su);
    e = std::max({e, sd, su});
  }
  // Scales the conflict scores to the estimates: with b = 9 and a largest score e = 4.5, m is 10 *
  // 0.1 / 5 = 0.2 and that score adds 0.9. Since e < floor(e) + 1 and no score exceeds e, no bonus
  // reaches (b + 1) / 10.
  const double m = (b + 1.0) * 0.1 / (std::floor(e) + 1.0);
  for (int32_t k = 0; k < C + E; ++k) {
    if (down[k] < 1e-4 || up[k] < 1e-4) continue;
    double sd = 0.0, su = 0.0;
    branch_direction_hooks.conflict_scores(env, solve, column(k), &sd, &su);
    down[k] += sd * m;
    up[k] += su * m;
  }
}

// Rates each fractional column by how far rounding it down or up, with the other columns
// unchanged, would push its rows past their slack, relative to the row norm. The results overwrite
// down and up; a column with a negative down is skipped and so stays out of play, and indicator
// candidates are left alone.
int branch_row_violation_scores(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control, double *down,
                                double *up) {
  (void)solve;
  const LpData *d = lp->data;
  const int32_t R = d->nrows;
  const int32_t C = control->frac_count;
  if (R <= 0 || C <= 0) {
    for (int32_t k = 0; k < C; ++k)
      if (down[k] >= 0.0) down[k] = up[k] = 0.0;
    return 0;
  }
  // Slacks and Euclidean norms of the rows, in one temporary block.
  double *slack = static_cast<double *>(mem_alloc(sizeof(double) * 2 * static_cast<size_t>(R)));
  if (!slack) return 1001;
  double *norm = slack + R;
  if (int st = soln_get_slack(env, lp, slack, 0, R - 1)) {
    mem_free(&slack);
    return st;
  }
  const double *cscale = lp_is_scaled(lp) ? d->colscale : nullptr;
  const double *rscale = lp_is_scaled(lp) ? d->rowscale : nullptr;
  std::fill(norm, norm + R, 0.0);
  uint64_t work = 0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
    for (int64_t p = beg; p < end; ++p) norm[d->matind[p]] += d->matval[p] * d->matval[p];
    work += static_cast<uint64_t>(end - beg);
  }
  // The floor keeps a row without entries from having a zero norm, which is used as a divisor
  // below.
  for (int32_t r = 0; r < R; ++r) norm[r] = std::max(std::sqrt(norm[r]), 1e-6);
  for (int32_t k = 0; k < C; ++k) {
    if (down[k] < 0.0) continue;
    const int32_t j = branch_candidate_column(lp, control->cand_list[k]);
    const double f = control->cand_frac[k];
    const double ej = cscale ? cscale[j] : 1.0;
    double sd = 0.0, su = 0.0;
    const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
    for (int64_t p = beg; p < end; ++p) {
      const int32_t r = d->matind[p];
      if (r >= R) break;
      const double M = norm[r];
      double N = ej * d->matval[p];
      if (rscale) N *= rscale[r];
      double o = slack[r];
      if (d->sense[r] == 'E') {
        // An equality row has no slack to absorb a move, so both directions count in full.
        su += std::fabs(N * (1.0 - f)) / M;
        sd += std::fabs(N * f) / M;
        continue;
      }
      // Turns the row into a <= row, so that one formula serves both senses.
      if (d->sense[r] == 'G') o = -o, N = -N;
      // Only a rising activity can break a <= row: with N = 2, f = 0.25, slack 0.5 and norm 2,
      // rounding up adds (1.5 - 0.5) / 2 = 0.5 to su and nothing to sd. A negative N charges the
      // down side instead.
      if (N > 0.0)
        su += std::max(0.0, N * (1.0 - f) - o) / M;
      else
        sd += std::max(0.0, -N * f - o) / M;
    }
    work += 4 * static_cast<uint64_t>(end - beg);
    down[k] = sd;
    up[k] = su;
  }
  branch_charge(lp_ticks(env), work + static_cast<uint64_t>(R) + 1);
  mem_free(&slack);
  return 0;
}

int branch_dual_parts(Environment *env, Problem *lp, MipControl *control) {
  return branch_signed_dual_parts(env, lp, control);
}

// Prefers, with basic_first, a basic column strictly inside its bounds; failing that, takes the
// open integer column with the narrowest range, the first one on a tie. If no column is open, it
// returns 0 with no children.
int branch_select_unfixed_integer(Environment *env, Problem *lp, MipControl *control, const char *ctype,
                                  int basic_first, BranchChildRecord **records, int32_t *record_count,
                                  int32_t *child_count) {
  *child_count = 0;
  const LpData *d = lp->data;
  const SolutionRecord *s = lp->solution;
  const double epint = control->epint;
  const double *scale = lp_is_scaled(lp) ? d->colscale : nullptr;
  auto lower = [&](int32_t j) { return scale ? d->lb[j] / scale[j] : d->lb[j]; };
  auto upper = [&](int32_t j) { return scale ? d->ub[j] / scale[j] : d->ub[j]; };
  auto xval = [&](int32_t j) { return s && s->x ? (scale ? s->x[j] / scale[j] : s->x[j]) : 0.0; };
  auto open = [&](int32_t j) { return ctype[j] != 'C' && upper(j) - lower(j) > 1e-10; };
  int32_t pick = -1;
  double value = 0.0;
  if (basic_first && s && s->status_all && s->x) {
    double best = 0.0;
    for (int32_t j = 0; j < d->ncols; ++j) {
      if (!open(j) || s->status_all[j] != 1) continue;
      const double x = xval(j);
      if (!(lower(j) + epint < x && x < upper(j) - epint)) continue;
      double o = x - std::floor(x + epint);
      if (o > 0.5) o -= 0.5;
      if (o > best) best = o, pick = j, value = x;
    }
  }
  if (pick < 0) {
    double width = 1e300;
    for (int32_t j = 0; j < d->ncols; ++j)
      if (open(j) && upper(j) - lower(j) < width) width = upper(j) - lower(j), pick = j;
    if (pick < 0) return 0;
    const double l = lower(pick), u = upper(pick);
    if (basic_first && kParamPoolGapSearch.get(env) == 1) {
      // Splits next to the rounded node value but strictly inside the bounds: with bounds 0 and 5,
      // x = 2.2 gives 2.3, x = 0 gives 0.3 and x = 5 gives 4.7.
      const double g = std::floor(xval(pick) + 0.5);
      value = l + 0.5 > g ? l + 0.3 : g > u - 0.5 ? u - 0.3 : g + 0.3;
    } else {
      // Bounds 0 and 5 give 2.5, so the children take 0 to 2 and 3 to 5; the added 0.5 keeps the
      // split point between two integers whatever the midpoint is.
      value = std::floor(epint + l + (u - l) * 0.5) + 0.5;
    }
  }
  if (*record_count < 2)
    if (branch_worker_array_grow(records, record_count, 2, lp_ticks(env))) return 1001;
  *child_count = 2;
  const int64_t down_seq = mip_next_sequence(control);
  const int64_t up_seq = mip_next_sequence(control);
  const double l = lower(pick), u = upper(pick);
  // A column with huge bounds can produce a split point beyond the limit; it then moves to half a
  // unit inside a usable bound, or to 0 without one. A lower bound of 0 gives 0.5.
  if (std::fabs(value) >= BRANCH_VALUE_LIMIT)
    value = l > -BRANCH_VALUE_LIMIT ? l + 0.5 : u < BRANCH_VALUE_LIMIT ? u - 0.5 : 0.0;
  BranchChildRecord *first = &(*records)[0], *second = &(*records)[1];
  const double z = control->node_obj;
  // A finite upper bound puts the up child first, otherwise the down child comes first. The
  // sequence numbers belong to the direction, not to the place, and both children start from the
  // node's own objective.
  if (u < 1e20) {
    branch_worker_reset(env, first, 'U', pick, -1, up_seq, value, z, 0.0);
    branch_worker_reset(env, second, 'D', pick, -1, down_seq, value, z, 0.0);
  } else {
    branch_worker_reset(env, first, 'D', pick, -1, down_seq, value, z, 0.0);
    branch_worker_reset(env, second, 'U', pick, -1, up_seq, value, z, 0.0);
  }
  return 0;
}

// Returns 0, an error code, or the negated code when the branching value is too large. When no
// candidate is chosen, *gain and *score are still set, but the records and *child_count are left
// untouched, so a count preset by the caller survives.
int mip_select_branch_var(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, const char *ctype,
                          const SosBranchData *sos, double rate, const IndicatorData *ind, double *gain,
                          int32_t *priority, double *score, int32_t *forced, int root, int64_t depth, int64_t stamp,
                          BranchChildRecord **records, int32_t *record_count, int32_t *child_count) {
  if (!lp_is_valid(lp) || !mip || !mip->control || !ctype || !gain || !priority || !score || !forced || !records ||
      !record_count || !child_count)
    return ZRVERR_NULL_POINTER;
  MipControl *ctl = mip->control;
  TickCounter *ticks = lp_ticks(env);
  *score = kNoScore;
  *forced = 0;
  ctl->dual_valid = 0;
  int32_t rule = ctl->var_sel;
  if (rule == 3 && stamp == ctl->sb_stamp) rule = 2;
  // Full strong branching has no trials for indicator candidates: the
  // pseudo-cost rule with its reliability trials branches instead.
  if (rule == 3 && ind) rule = 2;
  // Indicator candidates need their owner's penalties and violations.
  if (ind && (!branch_ext_hooks.ind_branch_penalties || !branch_ext_hooks.ind_controls ||
              !branch_ext_hooks.ind_avg_violation || !branch_ext_hooks.ind_branch_estimate))
    return ZRVERR_UNSUPPORTED;

  Choice c;
  int st = 0;
  // These are references into the control record: the priority filter shrinks the counts there as
  // well, so helpers that read the control record see the same shortened list as the loops here.
  int32_t &C = ctl->frac_count;
  int32_t &E = ctl->ind_infeas;
  if (C + E >= 1) {
    if (ctl->down_scores && ctl->up_scores) {
      std::fill(ctl->down_scores, ctl->down_scores + C + E, 0.0);
      std::fill(ctl->up_scores, ctl->up_scores + C + E, 0.0);
    }
    branch_priority_filter(lp, ind, &E, ctl->col_priority, ctl->cand_list, ctl->cand_frac, ctl->down_scores,
                           ctl->up_scores, &C, priority, ticks);
    int32_t k = -1;
    double s = kNoScore;
    // Rules -1, 1 and 4 return only a position k, which evaluate_choice then completes; rules 2
    // and 3 fill the column, estimates, direction and value of c themselves and leave k at -1. An
    // unknown rule chooses nothing.
    switch (rule) {
      case -1:
        k = rule_min_infeasibility(ctl, C, E, &s);
        break;
      case 1:
        k = rule_max_infeasibility(ctl, C, E, &s);
        break;
      case 4:
        if (!ctl->down_scores || !ctl->up_scores) return ZRVERR_NULL_POINTER;
        st = rule_pseudo_reduced(env, solve, lp, ctl, ind, C, E, &s, &k);
        break;
      case 2:
        if (!ctl->down_scores || !ctl->up_scores) return ZRVERR_NULL_POINTER;
        c.score = *score;
        st = branch_select_pseudocost(env, solve, lp, ctl, ctype, sos, ind, &c.column, &c.direction, &c.down, &c.up,
                                      &c.score, &c.value, &c.forced, root, stamp, priority);
        break;
      case 3:
        st = branch_select_strong(env, solve, lp, ctl, ctype, sos, ind, &c.column, &c.direction, &c.down, &c.up,
                                  &c.score, &c.value, &c.forced, stamp);
        break;
      default:
        break;
    }
    if (st) return st;
    if (k >= 0) {
      if ((st = evaluate_choice(env, solve, lp, ctl, ind, C, k, &c))) return st;
      c.score = s;
    }
  }
  // A binary chosen at 0 or 1 (an indicator's binary: integral columns are
  // no other rule's candidates) splits at the middle, so that one child
  // fixes it at 0 and the other at 1.
  if (c.column >= 0 && c.column < lp->data->ncols && ctype[c.column] == 'B' &&
      std::fabs(c.value - std::round(c.value)) <= ctl->epint)
    c.value = 0.5;

  if (c.column >= 0 && std::fabs(c.value) > BRANCH_VALUE_LIMIT) {
    char name[32];
    msg_printf(env->chan_error, "ZARNO Error %5d: Magnitude of variable %.255s: %g exceeds\ninteger limit %d.\n",
               ZRVERR_INTEGER_MAGNITUDE, column_name(lp, c.column, name, sizeof name), c.value, BRANCH_VALUE_LIMIT_INT);
    return -ZRVERR_INTEGER_MAGNITUDE;
  }
  if (rule == 2 || rule == 4) {
    double sum = 0.0;
    // The smaller score of each column is counted, plus a small term per candidate: a node
    // objective of 99 and 3 candidates add 100 * 1e-6 * 3 = 0.0003. With C = 0 the score arrays
    // are not read.
    for (int32_t k = 0; k < C; ++k) sum += std::min(ctl->down_scores[k], ctl->up_scores[k]);
    *gain = sum + (std::fabs(ctl->node_obj) + 1.0) * 1e-6 * C;
  } else {
    *gain = ctl->infeas_sum * rate;
  }
  *score = c.score;
  *forced = c.forced;

  if (c.column >= 0) {
    const int32_t j = c.column;
    const int32_t order_dir = ctl->col_direction ? ctl->col_direction[j] : 0;
    // For a general integer without a preferred direction, the node's own earlier changes are
    // consulted: if only lo is found an up choice turns to down, and if only hi is found a down
    // choice turns to up.
    if (ctype[j] == 'I' && ctl->branch_dir == 0 && order_dir == 0 && ctl->node_changes) {
      int32_t lo = -1, hi = -1;
      mipdata_bdlist_find(ctl->node_changes, j, &lo, &hi, ticks);
      if (c.direction == 'U' && lo >= 0 && hi < 0)
        c.direction = 'D';
      else if (c.direction == 'D' && hi >= 0 && lo < 0)
        c.direction = 'U';
    }
    if (*record_count < 2)
      if (branch_worker_array_grow(records, record_count, 2, ticks)) return 1001;
    *child_count = 2;
    IncumbentState *inc = solve ? solve->incumbent : nullptr;
    // Goes to the incumbent's side: at value 2.4 an incumbent entry of 2 gives down, 3 gives up.
    auto guided = [&]() { return c.value + ctl->epint > incumbent_get_x_entry(env, inc, j) ? 'D' : 'U'; };
    // Precedence runs from a forced direction over the column's own order and the global setting
    // to the incumbent. The incumbent is followed in dive type 3, and in type 0 at node ids 18,
    // 37, 56 and so on.
    if (c.forced) {
    } else if (order_dir != 0) {
      c.direction = order_dir == 1 ? 'U' : 'D';
    } else if (ctl->branch_dir == 1 || ctl->branch_dir == -1) {
      c.direction = ctl->branch_dir == 1 ? 'U' : 'D';
    } else if (inc && incumbent_has_x(inc) &&
               (ctl->dive_type == 3 || (ctl->dive_type == 0 && ctl->node_id % 19 == 18))) {
      c.direction = guided();
    }
    BranchChildRecord *up_rec = c.direction == 'U' ? &(*records)[0] : &(*records)[1];
    BranchChildRecord *down_rec = c.direction == 'U' ? &(*records)[1] : &(*records)[0];
    const int64_t down_seq = mip_next_sequence(ctl);
    const int64_t up_seq = mip_next_sequence(ctl);
    const double z = ctl->node_obj;

    // A column of an ordered partition row branches on the row's halves.
    const int32_t *row_of = mip_partition_row_of_columns(solve);
    // When done stays 0 the row gave no branching, and the column is split by one of the two ways
    // below.
    if (row_of && j < solve->rw_cols && row_of[j] >= 0) {
      int32_t done = 0;
      if ((st = branch_ordered_partition_row(env, lp, solve, ctl->node_x, down_rec, down_seq, z, c.value, up_rec,
                                             up_seq, row_of[j], j, &done)))
        return st;
      if (done) return 0;
    }
    bool branched = false;
    const int64_t p = kParamDisjunctiveBranching.get(env);
    // A negative parameter tries the disjunction at every depth; a positive one only at smaller
    // depths and when up is more than three times down, so p = 5 admits depth 4 but not 5. Either
    // way the node needs an optimal basic solution and no indicator data.
    if ((p < 0 || (p > depth && 1e-6 < c.up && c.up < 1e75 && c.up > 3.0 * c.down)) && lp_has_basic_solution(lp) &&
        lp_solution_is_optimal(lp) && !ind) {
      int32_t n = 0, down_infeasible = 0;
      int32_t *indices = nullptr;
      double *coefs = nullptr;
      double rhs = 0.0, dd = 0.0, du = 0.0;
      branch_tableau_disjunction(c.value, env, lp, C, ctl->cand_list, j, ctype, &n, &rhs, &indices, &coefs, &dd, &du,
                                 &down_infeasible);
      if (n >= 1) {
        if ((st =
                 disjunction_children(env, ctl, down_rec, down_seq, up_rec, up_seq, n, rhs, indices, coefs, dd, du, z)))
          return st;
        branched = true;
      }
    }
    if (!branched) {
      double de = c.down + z, ue = c.up + z;
      if (ctype[j] == 'B' && kParamPruneWithIncumbent.get(env) == 1 && solve && solve->rtbound) {
        // The bounds recorded for the binary at 1 and at 0 can only raise a child's estimate,
        // never lower it.
        ue = std::max(ue, mipdata_rtbound_get(solve->rtbound, j, 1));
        de = std::max(de, mipdata_rtbound_get(solve->rtbound, j, 0));
      }
      branch_worker_reset(env, up_rec, 'U', j, -1, up_seq, c.value, ue, 0.0);
      branch_worker_reset(env, down_rec, 'D', j, -1, down_seq, c.value, de, 0.0);
      // A column that controls indicator constraints: the average violation
      // with the column at 1 and at 0 lengthens each child's distance.
      if (ind && branch_ext_hooks.ind_controls(ind, j)) {
        const double tol = std::max(kParamEprhs.get(env), ctl->epint);
        double *xs = ctl->node_x;
        // node_x is lent to the hook with j at 1 and then at 0; the kept value goes back, so later
        // readers of the shared vector see the node solution again.
        const double keep = xs[j];
        xs[j] = 1.0;
        up_rec->ind_term = branch_ext_hooks.ind_avg_violation(ind, xs, j, tol);
        xs[j] = 0.0;
        down_rec->ind_term = branch_ext_hooks.ind_avg_violation(ind, xs, j, tol);
        xs[j] = keep;
      }
      if ((st = orbit_fixing_down(env, lp, mip, ctl, ctype, j, c.value, down_rec))) return st;
    }
  }
  // Changes made at node 0 hold for the whole tree, so they are applied to the global bounds as
  // well.
  if (ctl->node_id == 0 && solve && solve->glob_lb && solve->glob_ub && ctl->node_changes)
    st = mipdata_apply_bdlist_local(env, solve->ncols, solve->glob_lb, solve->glob_ub, ctl->node_changes, nullptr);
  return st;
}
