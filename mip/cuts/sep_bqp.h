// Cuts of the products of a linearised quadratic objective found in the unit
// box.
//
// The node LP point x is mapped, with the node's bounds l, u, to the unit
// box: u_i = (x_i - l_i)/(u_i - l_i) for an original column and, for the
// product column w of the pair (i, j),
//   u_w = (x_w - l_j x_i - l_i x_j + l_i l_j) / ((u_i - l_i)(u_j - l_j)),
// which equals u_i·u_j when x_w = x_i·x_j. There the four bound
// inequalities of each product (u_w >= 0, u_w <= u_i, u_w <= u_j,
// u_w >= u_i + u_j - 1) are checked, and every violated one is mapped back
// to the columns of the node problem.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/core.h"

struct BqpData;
struct CutPool;
struct MipQuadRecord;

// Iterations all solves of a root cut loop over linearised products may
// take together: per_line per row and column of the node LP when the loop
// starts, or the total the hidden parameter sets. A loop that spent them
// leaves the search its share of the run whatever the machine's speed.
int64_t bqp_root_iteration_budget(Environment *env, int64_t lines, int64_t per_line);

// Whether passes of a root cut loop over linearised products have stalled:
// they moved its bound (that of a minimisation) from before to now by less
// than `fraction` of the gap to the incumbent left before them. Such passes
// cost more than they bring, whatever budget is left. False without a
// finite incumbent or with no gap left.
bool bqp_root_loop_stalled(double before, double now, double incumbent, double fraction);

// The scaled point of x (n entries, zero where no quadratic term is). 0, or
// 1 when a column of a product has a bound beyond 1e5 in magnitude (no cuts
// are then looked for).
int bqp_scaled_point(const MipQuadRecord *r, int32_t n, const double *x, const double *lb, const double *ub,
                     std::vector<double> *u, TickCounter *ticks);

// A cut in the unit box (scaled coefficients) or over the node's columns.
struct BqpCut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

// The violated bound inequalities of the products at the scaled point g
// (violation above 0.01), each pair once.
void bqp_box_cuts(const MipQuadRecord *r, const std::vector<double> &g, std::vector<BqpCut> *cuts);

// The zero-half cuts of the binary model (bqp_model.h) at the scaled point
// g, appended to cuts in the unit box: sums of the model's rows whose
// halved, rounded form g violates (for three pairs of a triangle, the
// triangle inequalities of the products). Every point (u, u_i u_j) of the
// unit box meets them, so they hold wherever the products are exact.
// Nothing for a null model or a budget below 1. 0 or the separator's or
// the pool's status.
int bqp_model_cuts(Environment *env, const BqpData *model, const std::vector<double> &g, int64_t cut_budget,
                   int64_t nz_budget, std::vector<BqpCut> *cuts);

// A scaled cut over the node problem's n columns with the node's bounds:
// the coefficients that drop (|c| <= 1e-10) move the right-hand side by
// their bound. False when nothing is left of it.
bool bqp_map_cut(const MipQuadRecord *r, int32_t n, const double *lb, const double *ub, const BqpCut &scaled,
                 BqpCut *mapped, TickCounter *ticks);

// One plain round at the node LP point (bqp_separate without blended
// rounds): the box cuts mapped to the node's columns and added to pool (cut
// type 27). Nothing with a cut budget or a non-zero budget below 1. 0 or
// the pool's status; *added and *nonzeros count the cuts the pool took.
int bqp_separate_box(Environment *env, const MipQuadRecord *r, int32_t n, const double *x, const double *lb,
                     const double *ub, int32_t cut_budget, int64_t nz_budget, CutPool *pool, int32_t *added,
                     int64_t *nonzeros);

// The separator's state at one node, kept by the thread between the calls
// of the node's cut loop: the interior point the blended rounds start from
// and -1 (reset it), 0 (active) or 1 (finished: converged or nothing found).
struct BqpNodeState {
  std::vector<double> interior;
  int32_t state = -1;
};

// The rounds of the separator. With blended set (the root's cut loop), up to
// four rounds separate points between the interior point and the LP point,
// moving toward the LP point (the weight of the LP point starts at 0.5 and
// halves its distance to 1 after each round that found fewer than 20 cuts;
// a round that found none moves the interior point there); they end early
// when the interior point is within 0.01 of the LP point. Then (and
// without blended, alone) one round at the LP point. All cuts found are
// mapped to the node's columns once and added to pool (type 27). Every
// round also separates the zero-half cuts of model when one is given.
int bqp_separate(Environment *env, const MipQuadRecord *r, const BqpData *model, int32_t n, const double *x,
                 const double *lb, const double *ub, int32_t cut_budget, int64_t nz_budget, bool blended,
                 BqpNodeState *node, CutPool *pool, int32_t *added, int64_t *nonzeros);
