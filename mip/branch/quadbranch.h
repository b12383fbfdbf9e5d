// Branching on the columns of a linearised quadratic objective and the
// McCormick cuts of their products.
//
// The node LP sees an auxiliary column a for each product x_f·x_j (or square
// x_f²) only through linear relaxations, so an LP point can be integral and
// still wrong in its products. A column f whose products are violated is
// scored by the errors x_f·x_j − x_a weighted by their objective
// coefficients; the branching splits its domain at a point between its
// bounds, and each child gets the McCormick cuts that use its new bound.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutPool;
struct PseudoCostTable;

// The terms of one column f: per term its partner column j (f itself for a
// square), the auxiliary column a (-1 for a product without one) and the
// objective coefficient q.
struct QuadTermList {
  int32_t count;
  const int32_t *partner;
  const int32_t *aux;
  const double *coef;
};

// The scoring record of one candidate column (values unscaled).
struct QuadBranchCandidate {
  const double *x;      // the node LP's values (internal)
  const double *scale;  // column scale factors (internal = user / scale), or null
  int32_t column;
  double lower, upper, width;
  QuadTermList terms;
  int sense;  // +1 minimise, -1 maximise
  double split;
  double largest_violation;
  double largest_weighted;
  double smallest_weighted;  // smallest weighted error above 1e-10 (1e10 when none)
  double weighted_sum;
  double score_sum;
  double down_gain, up_gain;
  double lowest, highest;  // range of the values of f its terms imply
  double score;
};

// Settings of the scoring: the product tolerance T, the weight w of the LP
// value in the split point, the score rule (0 pseudo-cost product, 1 and 5
// error sum, 2 width times sum, 3 implied range, 4 width) and the gain rule
// (1 width times sum, 2 distances to the split times sum, 3 implied range
// about the split, 4 distances to the bounds).
struct QuadScoreSettings {
  int score_rule;
  int gain_rule;
  double tolerance;
  double lp_weight;
  PseudoCostTable *pseudo_costs;  // read by score rule 0, may be null (averages)
};

// Scores cand (column, bounds, terms, x, scale and sense set by the caller)
// and copies it into best when its error sum exceeds T and its score beats
// best's.
void mip_quad_score(Environment *env, QuadBranchCandidate *cand, const QuadScoreSettings *settings,
                    QuadBranchCandidate *best, TickCounter *ticks);

// The McCormick cuts of the terms of column f, added to pool with the given
// cut type and tag 26. dir 'U' keeps the cuts that use f's lower bound, 'D'
// those that use its upper bound, 'B' all. pairs_once skips the terms whose
// partner is not above f (each product then once over all columns). sense:
// +1 minimise, -1 maximise; bounds lb, ub are internal (divided by scale to
// the user's units when scale is given). 0 or the status of adding a cut.
int mip_mccormick_cuts(Environment *env, int32_t f, char dir, int pairs_once, const QuadTermList *terms, int sense,
                       const double *lb, const double *ub, const double *scale, int32_t cut_type, CutPool *pool);
