// Scoring of the columns of quadratic terms and their McCormick cuts
// (mip/branch/quadbranch.h).
#include "mip/branch/quadbranch.h"

#include <algorithm>
#include <cmath>

#include "mip/branch/child_records.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/ext/mipquad.h"
#include "mip/lp/cut_pool.h"
#include "mip/run/control_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"

#include <new>

namespace {

constexpr double kInf = LP_INFBOUND;
constexpr int32_t kMcCormickTag = 26;

// Internal values are user values times the column's scale: an internal bound of 6 at scale 2 is 3
// in user units. A null scale means both are the same.
double user_value(const double *v, const double *scale, int32_t j) { return scale ? v[j] / scale[j] : v[j]; }

// The 1e-6 on each factor stops a side without gain from wiping out the other: 0 and 2 score about
// 2e-6, 0 and 4 about 4e-6, so the two still rank.
double product_score(double d, double u) { return (std::max(d, 0.0) + 1e-6) * (std::max(u, 0.0) + 1e-6); }

// Adds one cut over user-unit coefficients, mapped to internal columns.
int add_cut(Environment *env, CutPool *pool, int32_t type, int32_t nnz, const int32_t *ind, const double *coef,
            CutSense sense, double rhs, const double *scale) {
  int32_t idx[3];
  double val[3];
  // Dividing the coefficient by the scale cancels the scale inside the internal value, so the
  // row's activity is unchanged and the right-hand side needs no conversion.
  for (int32_t k = 0; k < nnz; ++k) idx[k] = ind[k], val[k] = scale ? coef[k] / scale[ind[k]] : coef[k];
  return cutpool_add_cut(env, pool, type, kMcCormickTag, nnz, sense, rhs, idx, val, nullptr, nullptr);
}

}  // namespace

QuadScoreSettings mip_quad_settings(Environment *env, PseudoCostTable *pseudo_costs) {
  return QuadScoreSettings{.score_rule = kParamQuadScoreRule.get(env),
                           .gain_rule = kParamQuadGainRule.get(env),
                           .tolerance = kParamQuadProductTol.get(env),
                           .lp_weight = kParamQuadSplitWeight.get(env),
                           .pseudo_costs = pseudo_costs};
}

// Measures how far the LP point is from satisfying the products of one column, then derives a
// split point, a gain for each child and a score. The caller must have set column, bounds, width,
// sense, terms and the point; best is replaced only if this candidate beats it.
void mip_quad_score(Environment *env, QuadBranchCandidate *c, const QuadScoreSettings *s, QuadBranchCandidate *best,
                    TickCounter *ticks) {
  const int32_t f = c->column;
  const double xf = user_value(c->x, c->scale, f);
  double lowest = xf, highest = xf, sum = 0.0, violation = 0.0, largest = 0.0, smallest = 1e10;
  for (int32_t k = 0; k < c->terms.count; ++k) {
    const int32_t j = c->terms.partner[k], a = c->terms.aux[k];
    // A term without an auxiliary column has no LP value to compare its product with.
    if (a < 0) continue;
    const double q = c->terms.coef[k];
    const double xj = user_value(c->x, c->scale, j), xa = user_value(c->x, c->scale, a);
    if (j == f) {
      // A square's auxiliary value xa is met by x at plus or minus its root, so xa = 4 widens the
      // range to at least [-2, 2]. The clamp keeps a slightly negative xa out of the root.
      const double r = std::sqrt(std::max(xa, 0.0));
      lowest = std::min(lowest, -r), highest = std::max(highest, r);
    } else {
      // The divisor is at least 1e-5, so a partner at zero gives no division by zero.
      const double implied = std::copysign(xa / std::max(1e-5, std::fabs(xj)), xj);
      lowest = std::min(lowest, implied), highest = std::max(highest, implied);
    }
    const double e = xf * xj - xa;
    // Positive when the auxiliary column errs on the side the objective rewards. Minimising with q
    // = 2, xf = 3, xj = 2 and xa = 5 gives e = 1, weighted 2 and viol 1. Terms erring the other
    // way are left out of the sums below.
    double weighted = q * c->sense * e;
    const double viol = q * c->sense >= 0 ? e : -e;
    if (s->score_rule == 5) weighted /= std::fabs(xj + xf) + 1.0;
    if (weighted >= 0) {
      sum += weighted;
      largest = std::max(largest, weighted);
      violation = std::max(violation, std::max(viol, 0.0));
      if (weighted > 1e-10) smallest = std::min(smallest, weighted);
    }
  }
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(c->terms.count));
  c->lowest = lowest, c->highest = highest;
  c->largest_violation = violation, c->largest_weighted = largest;
  // With no weighted term above 1e-10, smallest still holds its start value 1e10, and the minimum
  // falls back to the largest.
  c->smallest_weighted = std::min(largest, smallest);
  c->weighted_sum = sum;
  c->down_gain = c->up_gain = 0.0;
  // No product is violated in the harmful direction, so branching here gains nothing; best stays
  // as it is and no split is set.
  if (violation <= 0) {
    c->score_sum = 0.0, c->score = 0.0, c->width = 0.0;
    return;
  }
  c->score_sum = sum;
  const double l = c->lower, u = c->upper, w = c->width;
  double split = 0.5 * (l + u);
  // The split stays a tenth of the width away from either bound, so both children shrink
  // noticeably. On [0, 10] with xf = 9.8, a weight of 0.5 gives 7.4, while a weight of 1 gives 9.8
  // and is cut back to 9. A box too narrow for the tolerance test splits at its midpoint.
  const double lo = l + 0.1 * w, hi = u - 0.1 * w;
  if (hi > lo + 100.0 * s->tolerance) {
    split = (1.0 - s->lp_weight) * split + s->lp_weight * std::min(std::max(xf, l), u);
    split = std::min(std::max(split, lo), hi);
  }
  c->split = split;
  // The gains play the part of branching distances: score rule 0 multiplies them by pseudo-costs,
  // and the child records receive them later. An unlisted rule leaves both at zero.
  switch (s->gain_rule) {
    case 1:
    case 5: c->down_gain = c->up_gain = w * sum; break;
    case 2: c->down_gain = (split - l) * sum, c->up_gain = (u - split) * sum; break;
    case 3: c->down_gain = split - lowest, c->up_gain = highest - split; break;
    case 4: c->down_gain = split - l, c->up_gain = u - split; break;
    default: break;
  }
  double score = 0.0;
  switch (s->score_rule) {
    case 0: {
      // The minus sign selects the down pseudo-cost: a gain of 3 goes in as -3 and comes back as 3
      // times the down value. Without a table, 1e-4 stands in, the value a new table would give.
      const double d = s->pseudo_costs ? branch_pseudocost_estimate(env, s->pseudo_costs, f, -c->down_gain)
                                       : 1e-4 * c->down_gain;
      const double up = s->pseudo_costs ? branch_pseudocost_estimate(env, s->pseudo_costs, f, c->up_gain)
                                        : 1e-4 * c->up_gain;
      score = product_score(d, up);
      break;
    }
    case 1:
    case 5: score = sum; break;
    case 2: score = w * sum; break;
    case 3: score = highest - lowest; break;
    case 4: score = w; break;
    default: break;
  }
  c->score = score;
  // The comparison is strict, so among equal scores the earlier candidate stays.
  if (s->tolerance < sum && score > best->score) *best = *c;
}

// Adds the linear bounds that tie each auxiliary column to its product over the current box. A dir
// of 'D' limits the pair cuts to those built on f's upper bound and 'U' to those on its lower
// bound, the bounds these children change; any other value takes both. The first failure returns
// at once, with the cuts added so far still in the pool.
int mip_mccormick_cuts(Environment *env, int32_t f, char dir, int pairs_once, const QuadTermList *terms, int sense,
                       const double *lb, const double *ub, const double *scale, int32_t cut_type, CutPool *pool) {
  const double lf = user_value(lb, scale, f), uf = user_value(ub, scale, f);
  for (int32_t k = 0; k < terms->count; ++k) {
    const int32_t j = terms->partner[k], a = terms->aux[k];
    // With pairs_once a pair is taken only from its lower-numbered column, and squares are passed
    // over as well; mip_quad_root_cuts supplies those from their own list.
    if (a < 0 || (pairs_once && j <= f)) continue;
    int st = 0;
    if (j == f) {
      // The secant of the square over [l, u] bounds it from above.
      if (lf > -kInf && uf < kInf) {
        // The cut reads aux <= (l + u) x - l u. On [1, 3] that is aux <= 4x - 3, which at x = 2
        // allows 5 where the square is 4.
        const int32_t ind[2] = {a, f};
        const double val[2] = {1.0, -(lf + uf)};
        st = add_cut(env, pool, cut_type, 2, ind, val, CutSense::Less, -lf * uf, scale);
      }
      if (st) return st;
      continue;
    }
    const double lj = user_value(lb, scale, j), uj = user_value(ub, scale, j);
    const int32_t ind[3] = {f, j, a};
    if (terms->coef[k] * sense > 0) {
      // The objective pushes the product down: the underestimators.
      if (lf > -kInf && lj > -kInf && dir != 'D') {
        // Follows from (f - lf)(j - lj) >= 0. With lf = 1 and lj = 2, the point f = 3, j = 4 needs
        // aux >= 8, below the true product 12. The next cut does the same with both upper bounds.
        const double val[3] = {lj, lf, -1.0};
        st = add_cut(env, pool, cut_type, 3, ind, val, CutSense::Less, lf * lj, scale);
      }
      if (!st && uf < kInf && uj < kInf && dir != 'U') {
        const double val[3] = {uj, uf, -1.0};
        st = add_cut(env, pool, cut_type, 3, ind, val, CutSense::Less, uf * uj, scale);
      }
    } else {
      if (uf < kInf && lj > -kInf && dir != 'U') {
        // Follows from (uf - f)(j - lj) >= 0. With uf = 4 and lj = 2, the point f = 3, j = 5
        // allows aux <= 18, above the true product 15.
        const double val[3] = {lj, uf, -1.0};
        st = add_cut(env, pool, cut_type, 3, ind, val, CutSense::Greater, uf * lj, scale);
      }
      if (!st && lf > -kInf && uj < kInf && dir != 'D') {
        const double val[3] = {uj, lf, -1.0};
        st = add_cut(env, pool, cut_type, 3, ind, val, CutSense::Greater, lf * uj, scale);
      }
    }
    if (st) return st;
  }
  return 0;
}

// Flattens the record into one candidate per column, where begin[k] to begin[k + 1] delimits the
// terms of candidate k; begin therefore holds one entry more than column.
int mip_quad_candidates(const MipQuadRecord *r, const double *obj, QuadCandidates *out) {
  try {
    *out = QuadCandidates{};
    out->begin.push_back(0);
    if (!r) return 0;
    // Without matrix entries only pure squares exist. Each becomes a candidate with a single term,
    // weighted by the objective coefficient of its auxiliary column.
    if (r->entry_total <= 0) {
      for (int32_t k = 0; k < r->square_count; ++k) {
        const int32_t j = r->square_src[k], a = r->square_aux[k];
        out->column.push_back(j);
        out->partner.push_back(j), out->aux.push_back(a), out->coef.push_back(obj ? obj[a] : 0.0);
        out->begin.push_back(static_cast<int32_t>(out->partner.size()));
      }
      return 0;
    }
    for (int32_t j = 0; j < r->orig_cols; ++j) {
      if (r->entry_count[j] == 0) continue;
      out->column.push_back(j);
      for (int64_t e = r->entry_begin[j]; e < r->entry_begin[j] + r->entry_count[j]; ++e)
        out->partner.push_back(r->entry_row[e]), out->aux.push_back(r->entry_aux[e]),
            out->coef.push_back(r->entry_value[e]);
      out->begin.push_back(static_cast<int32_t>(out->partner.size()));
    }
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

QuadBranchDecision mip_quad_choose(Environment *env, const QuadCandidates &cands, int32_t ncols, const double *x,
                                   const double *lb, const double *ub, const double *scale, int sense,
                                   const QuadScoreSettings *settings, double existing_width,
                                   QuadBranchCandidate *best, TickCounter *ticks) {
  // A negative width means there is no branching to compete with. An existing one on a column of
  // width 2 is kept, while at width 3 the quadratic columns get their chance.
  if (existing_width >= 0 && existing_width < 3) return QuadBranchDecision::KeepExisting;
  for (int32_t j = 0; j < ncols; ++j)
    if (user_value(ub, scale, j) < kInf && user_value(ub, scale, j) < user_value(lb, scale, j) - 1e-10)
      return QuadBranchDecision::Infeasible;
  *best = QuadBranchCandidate{};
  best->column = -1, best->score = -1;
  for (size_t k = 0; k < cands.column.size(); ++k) {
    QuadBranchCandidate c{};
    c.x = x, c.scale = scale, c.column = cands.column[k], c.sense = sense;
    c.lower = user_value(lb, scale, c.column), c.upper = user_value(ub, scale, c.column);
    c.width = c.upper - c.lower;
    // Written as a negation so that a NaN width is skipped too.
    if (!(c.width > settings->tolerance)) continue;
    c.terms = cands.terms(k);
    mip_quad_score(env, &c, settings, best, ticks);
  }
  return best->column < 0 ? QuadBranchDecision::KeepExisting : QuadBranchDecision::Branch;
}

// Tightens one bound of the branching column to the split just long enough to build the child's
// cuts: the lower bound for 'U', the upper one otherwise. The arrays belong to the parent node, so
// the bound is put back before the status is returned, also on failure.
int mip_quad_child_cuts(Environment *env, const QuadBranchCandidate *best, char dir, double *lb, double *ub,
                        CutPool *pool) {
  const int32_t f = best->column;
  double *bound = dir == 'U' ? &lb[f] : &ub[f];
  const double saved = *bound;
  *bound = best->scale ? best->split * best->scale[f] : best->split;
  const int st = mip_mccormick_cuts(env, f, dir, 0, &best->terms, best->sense, lb, ub, best->scale,
                                    cut_type_code(CutType::LocalCut), pool);
  *bound = saved;
  return st;
}

int mip_quad_root_cuts(Environment *env, const MipQuadRecord *r, const double *obj, int sense, const double *lb,
                       const double *ub, const double *scale, CutPool *pool) {
  if (!r) return 0;
  const int32_t mccormick = cut_type_code(CutType::McCormick);
  int st = 0;
  for (int32_t k = 0; k < r->square_count && !st; ++k) {
    const int32_t j = r->square_src[k], a = r->square_aux[k];
    const double q = obj ? obj[a] : 0.0;
    // The one-term list points at the loop's locals, so it is valid only within this iteration.
    const QuadTermList one{.count = 1, .partner = &j, .aux = &a, .coef = &q};
    st = mip_mccormick_cuts(env, j, 'B', 0, &one, sense, lb, ub, scale, mccormick, pool);
  }
  for (int32_t f = 0; f < r->orig_cols && r->entry_total > 0 && !st; ++f) {
    const int64_t b = r->entry_begin[f];
    const QuadTermList terms{.count = r->entry_count[f], .partner = r->entry_row + b, .aux = r->entry_aux + b,
                             .coef = r->entry_value + b};
    st = mip_mccormick_cuts(env, f, 'B', 1, &terms, sense, lb, ub, scale, mccormick, pool);
  }
  // A failure clears the pool rather than leaving part of the cuts in it.
  if (st) cutpool_clear(env, pool);
  return st;
}

// Replaces or supplies the node's branching with a split on a quadratic column. *state becomes 1
// only when bounds cross, and *count becomes 2 only after both children are complete; the other
// successful exits leave an existing branching as it was.
int mip_branch_quadratic(Environment *env, Problem *lp, MipControl *control, PseudoCostTable *pseudo_costs,
                         BranchChildRecord **records, int32_t *capacity, int32_t *count, int *state) {
  *state = 0;
  const MipQuadRecord *r = mipquad_record(lp);
  if (!r || !lp_qp_extra_record(lp) || !control || !control->node_x) return 0;
  LpData *d = lp->data;
  // Unscaled bounds and values are read here: the route that linearises
  // the objective runs its node problems without scaling.
  if (lp_is_scaled(lp)) return 0;
  double existing_width = -1.0;
  if (*count > 0) {
    char kind = 'N';
    int32_t column = -1;
    branch_worker_read(&(*records)[0], &kind, &column, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Only a variable branching on a wide column gives way.
    if (column < 0 || (kind != 'D' && kind != 'U')) return 0;
    existing_width = d->ub[column] - d->lb[column];
  }
  // The chosen candidate's term list holds pointers, so cands has to outlive the child cuts built
  // from best.
  QuadCandidates cands;
  if (int st = mip_quad_candidates(r, d->obj, &cands)) return st;
  const QuadScoreSettings settings = mip_quad_settings(env, pseudo_costs);
  QuadBranchCandidate best{};
  const int sense = d->objsense < 0 ? -1 : 1;
  const QuadBranchDecision decision =
      mip_quad_choose(env, cands, d->ncols, control->node_x, d->lb, d->ub, nullptr, sense, &settings, existing_width,
                      &best, lp_ticks(env));
  if (decision == QuadBranchDecision::Infeasible) {
    *state = 1;
    return 0;
  }
  if (decision != QuadBranchDecision::Branch) return 0;
  if (*capacity < 2)
    if (int st = branch_worker_array_grow(records, capacity, 2, lp_ticks(env))) return st;
  const char first = control->branch_dir == 1 ? 'U' : 'D';
  // The down child takes the first sequence number, as in every variable
  // branching.
  const int64_t down_seq = mip_next_sequence(control), up_seq = mip_next_sequence(control);
  // Records are in processing order, but sequence numbers follow the direction: with 'U' first,
  // record 0 carries up_seq, the larger number's variable, and record 1 carries down_seq.
  for (int k = 0; k < 2; ++k) {
    BranchChildRecord *rec = &(*records)[k];
    const char dir = k == 0 ? first : (first == 'U' ? 'D' : 'U');
    if (!rec->cuts)
      if (int st = cutpool_create(env, 1, 20, -2, 0, nullptr, &rec->cuts)) return st;
    branch_worker_reset(env, rec, dir, best.column, -1, dir == 'D' ? down_seq : up_seq, best.split,
                        control->node_obj, 0.0);
    // This is the same gain the score was computed from, so the child's distance and the estimate
    // use one unit.
    branch_worker_set_distance(rec, dir == 'D' ? best.down_gain : best.up_gain);
    if (int st = mip_quad_child_cuts(env, &best, dir, d->lb, d->ub, rec->cuts)) return st;
  }
  *count = 2;
  return 0;
}
