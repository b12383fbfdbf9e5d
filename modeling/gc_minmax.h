// y = min or max of a constant and of linear expressions of the columns:
// kinds 7 (min) and 8 (max) of the general-constraint store. One record
// layout and one set of operations serve both; the direction is a field of
// the record. The linearisation states y on the right side of every
// expression (y <= e_i for min, y >= e_i for max) and, unless moving y in
// the free direction never hurts, selection binaries that force y onto one
// of the operands through "<->" indicator constraints.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "modeling/gc_buffers.h"
#include "modeling/gc_store.h"

constexpr int32_t GC_KIND_MIN = 7;
constexpr int32_t GC_KIND_MAX = 8;

struct MinMaxExpression {
  GcIndexList result;      // the result column y: one entry
  double constant;         // no constant: >= 1e20 for min, <= -1e20 for max
  int32_t expr_count;      // k
  int32_t is_max;          // 0 min (kind 7), 1 max (kind 8)
  SparseVecBuf *exprs;     // k expressions, in the same block as the record
  int32_t use_binaries;    // set by the linearisation: selection binaries made
  int32_t constant_used;   // set by the linearisation: the constant took part
  int32_t first_aux_column;
};

extern const GcHandlerTable kMinMaxExprHandlers;  // kinds min and max

// Adds y = min (is_max 0) or max (is_max 1) of the constant and of k
// expressions; expression i holds the entries beg[i] .. beg[i+1] - 1 of
// ind and val, the last one up to nnz - 1; zero coefficients are kept.
// Announces change event 11, then checks: 1003 for negative k or nnz,
// 1004 for a missing array with a positive count, the begins (as a sparse
// matrix over the columns: 1200, 1226 and the index codes), y (1201 with
// the message of a column index), NaN coefficients or constant under the
// data check (1225); 1001. Nothing is stored on failure.
int gc_add_minmax_expr(Environment *env, Problem *lp, int is_max, int32_t y, int32_t k, int64_t nnz,
                       const int64_t *beg, double constant, const int32_t *ind, const double *val, const char *name);
// The cores of the two exports.
int gc_add_min_expr(Environment *env, Problem *lp, int y, int k, int64_t nnz, const int64_t *beg, double constant,
                    const int *ind, const double *val, const char *name);
int gc_add_max_expr(Environment *env, Problem *lp, int y, int k, int64_t nnz, const int64_t *beg, double constant,
                    const int *ind, const double *val, const char *name);

// 1 when raising column j never makes a constraint or the objective worse,
// -1 when lowering it never does, 0 otherwise (or when hidden parameter
// 1107 is 0). Only a continuous column that no other general constraint
// names, outside the objective, quadratic parts and sets, qualifies; 1 needs
// an upper bound of 1e20 or more and -1 a lower bound of -1e20 or less, so
// that moving the column never leaves its own bounds.
int gc_column_monotonicity(Environment *env, Problem *lp, int32_t j);

// The operands' value at x: min or max of the constant and the activities
// (+-1e20 with no operand).
double gc_minmax_value(Environment *env, const MinMaxExpression *r, const double *x);
