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
#include <vector>

#include "runtime/core.h"

struct BranchChildRecord;
struct CutPool;
struct MipControl;
struct Problem;
struct MipQuadRecord;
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

// The settings of a run: T, w and the two rules from the parameters.
QuadScoreSettings mip_quad_settings(Environment *env, PseudoCostTable *pseudo_costs);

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

// The candidates of a record: with only square terms each square is one
// candidate of one term (partner its own column, coefficient the objective
// coefficient obj of its auxiliary column); otherwise each original column
// with terms is one candidate with its entries.
struct QuadCandidates {
  std::vector<int32_t> column;
  std::vector<int32_t> begin;  // column.size() + 1 starts into the term lists
  std::vector<int32_t> partner, aux;
  std::vector<double> coef;
  QuadTermList terms(size_t k) const {
    const int32_t b = begin[k];
    return QuadTermList{.count = begin[k + 1] - b, .partner = partner.data() + b, .aux = aux.data() + b,
                        .coef = coef.data() + b};
  }
};
// 0 or 1001.
int mip_quad_candidates(const MipQuadRecord *r, const double *obj, QuadCandidates *out);

// What the quadratic branching decides at a node.
enum class QuadBranchDecision {
  KeepExisting,  // no violated product, or an ordinary branching on a narrow column stands
  Infeasible,    // some column's bounds cross
  Branch,        // best holds the column, its split point and gains
};

// The choice among the candidates at the node LP point x (internal units,
// bounds lb, ub, scale factors or null). existing_width: the unscaled width
// of the column an ordinary branching already chose ('D' or 'U' kind), or a
// negative value when there is none; below 3 (a binary, a small integer)
// it stands.
QuadBranchDecision mip_quad_choose(Environment *env, const QuadCandidates &cands, int32_t ncols, const double *x,
                                   const double *lb, const double *ub, const double *scale, int sense,
                                   const QuadScoreSettings *settings, double existing_width,
                                   QuadBranchCandidate *best, TickCounter *ticks);

// The McCormick cuts of one child of best: its column's lower bound ('U')
// or upper bound ('D') moved to the split point, the cuts using that bound
// added to pool with cut type 20 (local). lb and ub are left as found.
int mip_quad_child_cuts(Environment *env, const QuadBranchCandidate *best, char dir, double *lb, double *ub,
                        CutPool *pool);

// The McCormick cuts of every term at the root (cut type 26) into pool:
// the secant of each square with finite bounds, and the estimators of each
// product once. 0 or the pool's status (pool is then emptied).
int mip_quad_root_cuts(Environment *env, const MipQuadRecord *r, const double *obj, int sense, const double *lb,
                       const double *ub, const double *scale, CutPool *pool);

// The quadratic branching of a node of lp (a node problem whose objective is
// linearised) at its LP point (control's node values): when a product is
// violated, the column chosen by mip_quad_choose is split at its split
// point into two children, each with the McCormick cuts of its new bound
// in its cut pool. An ordinary branching already in the first of *count
// records stands unless it is a variable branching on a column of width 3
// or more. *state becomes 1 when some column's bounds cross (the node is
// empty). records and *capacity are the tree's reusable child records;
// *count is 2 after a branching. 0, 1001 or the cut pool's status.
int mip_branch_quadratic(Environment *env, Problem *lp, MipControl *control, PseudoCostTable *pseudo_costs,
                         BranchChildRecord **records, int32_t *capacity, int32_t *count, int *state);
