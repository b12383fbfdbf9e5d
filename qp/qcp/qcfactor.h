// The factor of the Q of one quadratic constraint: x'Qx = sum_k d_k (L_k'x)^2
// over the columns Q touches, with the columns that carry a negative
// direction marked as cone columns (the head of a cone, a non-positive
// diagonal with nothing else in its column, or the two sides of a rotated
// pair, a single non-positive entry off the diagonal). Those entries are
// negated before the factorization so that the factored matrix is positive
// there; the conversion into cones reads the factor back column by column.
//
// Numberings: a column of the problem; a reduced index (the group of the
// column in Q, 0 .. q_dim-1, in order of first appearance); a factor position
// (0 .. q_dim-1). factor_col[k] is the problem column at factor position k.
#pragma once
#include <cstdint>

#include "model/qcdata.h"
#include "runtime/core.h"

struct Environment;

// Whether c holds its factor (through the Cholesky engine, or dense for a
// small Q).
inline bool qc_factor_ready(const QuadConstr *c) { return c->q_factor != nullptr || c->q_small != nullptr; }

// Builds the factor of c once (0 at once when c already holds one). The
// column map (one int per problem column) receives the reduced index of
// every column of Q; count_work (one int64 per problem column) must be zero
// on entry and is zero again on return, also after a failure. 0, 1001 or a
// status of the factorization. On failure c keeps no factor and no work data
// (a retry starts afresh). ZRV_PARAM_MEMORYEMPHASIS reads 0 during the call.
int qc_factor_prepare(Environment *env, QuadConstr *c, int32_t *column_map, int64_t *count_work);

// Column k (a factor position) of L: *count entries, their factor positions
// in rows and values in values, the pivot first (rows and values hold q_dim
// entries). Returns q_dim for an ordinary column; for a cone column its
// first value is negated and the factor position of its partner is returned
// (k itself for the head of a cone).
int32_t qc_factor_column(const QuadConstr *c, int32_t k, int32_t *count, int32_t *rows, double *values,
                         TickCounter *ticks);

// The pivot D_k of factor position k (0 without a factor).
double qc_factor_pivot(const QuadConstr *c, int32_t k);
