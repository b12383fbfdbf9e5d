// Shared steps of the basis interface files (simplex/host/tableau_queries.cpp,
// proofs.cpp, added_row_weights.cpp and basis_header.cpp): the
// entry check and the row and column of the unscaled basis inverse. Not for
// other callers; they use simplex/host/basis_interface.h.
#pragma once
#include "simplex/common/records.h"

// 1009 for an invalid problem, the status of bringing it up to date, 1258
// without a factored basis, else 0.
int basis_interface_begin(Environment *env, Problem *lp);
// R[i] of a scaled problem, 1 otherwise.
double basis_interface_row_scale(const Problem *lp, int32_t i);
// y (m doubles) = row p of the unscaled B^-1; x (m doubles) = column i of it.
// 0 or 1001.
int unscaled_inverse_row(Environment *env, Problem *lp, int32_t p, double *y);
int unscaled_inverse_column(Environment *env, Problem *lp, int32_t i, double *x);
