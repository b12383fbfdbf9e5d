// The quadratic items of a problem presolve is about to load: every
// quadratic constraint, and the quadratic objective as the last item, each
// brought into one form (linear part plus quadratic part at most b, with
// columns fixed by their bounds substituted), classified by how it becomes a
// second-order cone, tested for convexity, and counted: the columns, rows
// and entries the conversion into cones appends, so that the working problem
// is sized once.
#pragma once
#include <cstdint>

#include "model/qcdata.h"
#include "runtime/core.h"

struct Environment;
struct Problem;
struct PresolveData;

// Item classes.
constexpr int32_t QCP_CLASS_PURE_CONE = 2;   // sum x_i^2 - t^2 <= 0, t >= 0, nothing else
constexpr int32_t QCP_CLASS_DIAGONAL = 1;    // diagonal Q, convex
constexpr int32_t QCP_CLASS_FACTORED = 0;    // Q with terms off the diagonal, convex by its factor
constexpr int32_t QCP_CLASS_LINEAR = -1;     // no quadratic term left, a linear part
constexpr int32_t QCP_CLASS_EMPTY = -2;      // nothing left

struct QcPresolveSet {
  int32_t item_count;        // constraints, plus one for a quadratic objective that kept terms
  int32_t linear_or_empty;   // items of class -1 or -2
  int64_t cone_entries;      // sum of item_counts
  int32_t objective_item;    // index of the objective item, -1 without one
  int32_t added_cols;        // columns the conversion appends
  int32_t added_rows;        // rows the conversion appends
  int64_t added_nnz;         // matrix entries the conversion appends (an upper estimate)
  double obj_constant;       // constant moved out of the quadratic objective (problem's own sense)
  double *obj_adjust;        // per column: change of its linear objective (problem's own sense)
  uint64_t *col_extra;       // per column: entries it receives in new rows
  int64_t *item_counts;      // per item: its entries in the cone lists
  int32_t *item_class;       // per item: its class
  QuadConstr **items;        // per item: the normalized copy (owned)
  int32_t col_count;         // columns the per-column arrays cover
  int32_t constraint_count;  // quadratic constraints of the problem (items before the objective)
};

// Builds *out from lp's quadratic constraints (the first constraint_count)
// and, when has_objective, its quadratic objective. primal: primal
// reductions allowed (fixed columns are substituted then, unless pd's copy
// of ZRV_PARAM_CALCQCPDUALS is 2; every substitution clears that copy and
// sets pd's QCP-duals-off flag). lb/ub: bounds to judge fixing by, null for
// the problem's own. 0 or 1001 (nothing left allocated).
int qcp_presolve_collect(Environment *env, Problem *lp, int has_objective, int32_t constraint_count,
                         int32_t col_count, QcPresolveSet **out, int primal, const double *lb, const double *ub,
                         PresolveData *pd);

// Classifies every item of set, runs the binary repair first when
// binary_repair is on, tests convexity and fills the counts. *has_objective
// tells whether an objective item remains. 0, 1001, -5002 (printed once with
// the constraint's name or "objective") or 1117 (an empty item whose
// right-hand side cannot hold). ZRV_PARAM_BARDISPLAY reads 0 meanwhile.
int qcp_presolve_classify(Environment *env, Problem *lp, const double *lb, const double *ub, int binary_repair,
                          QcPresolveSet *set, PresolveData *pd, int *has_objective);

// Whether the quadratic part of item is convex: no negative pivot in its
// factor and at most one negative direction (a cone column or rotated pair)
// when allow_negative, none otherwise. column_map: int per column; count_work:
// int64 per column, zero. *convex 1 or 0; returns 0, 1001 or a failure of the
// factorization.
int qc_convexity_test(Environment *env, QuadConstr *item, int32_t *column_map, int64_t *count_work,
                      int allow_negative, int *convex);

// Replaces item k of set by a convex one when every column of its quadratic
// part is binary (x^2 = x): a diagonal item moves into the linear part (the
// objective into the linear objective); a non-convex one gets a larger
// diagonal, the difference moved into the linear part. *changed 1 when the
// item was replaced. 0, 1001 or a failure of the factorization.
int qcp_presolve_binary_psd(Environment *env, Problem *lp, const double *lb, const double *ub, QcPresolveSet *set,
                            int32_t k, int32_t *column_map, int64_t *count_work, int *changed);

void qcp_presolve_set_free(QcPresolveSet **set);
