// Condition numbers of the problem's factored basis B, in the infinity norm
// (largest row sum of absolute values).
//
// quality_get_kappa is the cheap estimate (a few triangular solves with the
// factors): the simplex drivers, the MIP's node-basis sampling, the quality
// report and the double quality measure of the estimated condition call it.
// quality_exact_kappa forms ||B||inf * ||B^-1||inf with one solve per row
// and serves only the quality measure that asks for the exact value.
//
// A QP takes the basis of its QP working problem instead of its own, which it
// asks of the quadratic optimizer's record (model/attached.h; answer:
// Problem *).
#pragma once
#include "model/problem.h"

extern const RecordQuestion kAskQpWorking;

// The estimate: 0 with *kappa, 1e75 when the estimate overflowed; otherwise
// the failure (pending changes, 1258 without a factored basis, 1001) with
// *kappa = -1. A null kappa answers 1004.
int quality_get_kappa(Environment *env, Problem *lp, double *kappa);

// The exact value: 0 with *kappa, or the failure with *kappa = -1: 1258
// without a factored basis, 1001, 1268 when the termination check reports a
// limit or an abort between the solves, a termination status of 1000 or
// more as it is.
int quality_exact_kappa(Environment *env, Problem *lp, double *kappa);
