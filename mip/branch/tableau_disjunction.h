// Tableau-row disjunction: a general branching disjunction built from the
// tableau row of a basic branching column j0 of an optimal node LP,
//   a x <= rhs   (down side)   or   a x >= rhs + 1   (up side),
// where a has +1 on j0 and +1 or -1 on some integer nonbasic columns of the
// row ("joining" columns, +1 at their lower bound, -1 at their upper bound).
// At the node solution a x = rhs + f (f the fractional part of j0's value),
// so the solution violates both sides, and since every column of a is
// integer with integral bounds, each integer point satisfies one side.
//
// The row also gives estimates of the objective rise of both sides by a
// bound-flipping dual ratio test: breakpoints d_k / |alpha_k| (reduced cost
// over row entry) with capacities (u_k - l_k) |alpha_k| (unbounded for
// slack columns and columns with an infinite bound), ordered by a
// quick-select that only orders the range holding the breakpoint.
// The selection creates the children; this file only builds the row and the
// estimates.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Builds the disjunction of column j0 with value v (unscaled).
// ncand, cand: the column candidates of the node (basis positions);
// ctype: the column types of the MIP (one letter per structural column).
// Outputs:
// - *n: the count of columns of a (0 when no disjunction is built);
// - *rhs: the right-hand side (floor(v) when none is built);
// - *indices, *coefs: the columns of a in ascending order and their
//   coefficients (+1 or -1). Both point into work arrays of the LP's
//   simplex records: valid only until the next simplex operation on lp,
//   so the caller copies them at once;
// - *down, *up: estimated objective rise of a x <= rhs and a x >= rhs + 1
//   (when no disjunction is built, the estimates of j0 alone where they
//   were reached; 1e75: that side has no LP point nearby by the ratio test);
// - *down_infeasible: 1 when the down side's test ran out of capacity after
//   the columns joined (the down side is infeasible for the LP).
// No disjunction when j0 is not basic at a candidate position, its lower
// bound lies more than 1e-10 below floor(v) (internal units), a free
// nonbasic column meets the row while the LP has free columns or
// superbasics (up estimate 1e75), either estimate of j0 alone is 1e75, or no
// column joins. Called only for an LP with a simplex state, a built row-wise
// pricing copy, an optimal basic solution and no indicator data; anything
// else gives n = 0. Work is charged to the environment's tick counter.
void branch_tableau_disjunction(double v, Environment *env, Problem *lp, int32_t ncand, const int32_t *cand,
                                int32_t j0, const char *ctype, int32_t *n, double *rhs, int32_t **indices,
                                double **coefs, double *down, double *up, int32_t *down_infeasible);
