// Superbasic clean-up: removes the entries of the primal superbasic list
// (nonbasic variables off their bounds) and of the dual superbasic list
// (basic variables that keep a reduced cost) one at a time by simplex steps.
// The primal clean-up moves each variable to a bound or into the basis with
// a primal ratio test; the dual clean-up drives each kept reduced cost to
// zero with a dual ratio test, pivoting the basic variable out when another
// reduced cost blocks first. Called by the simplex drivers while a list is
// not empty, and by the MIP bound strengthening (primal).
//
// least_step is the smallest ratio-test step accepted; -1e75 or less accepts
// any step and, in the second pass, turns a failure into a move to a bound
// (primal) or a drop from the list (dual). Returns 0, or a termination,
// factorization or memory status; a failed step (9003) never leaves.
#pragma once
#include "simplex/common/records.h"

int sbclean_primal(Environment *env, Problem *lp, void *stopwatch, double least_step);
int sbclean_dual(Environment *env, Problem *lp, void *stopwatch, double least_step);
// One attempt on the dual superbasic position p (value v, direction 'I' or
// 'D', dual step limit |v|, primal distance to the bound); 0, 2, 9003 or an
// error; *step receives the ratio test's step.
int sbclean_dual_step(Environment *env, Problem *lp, int32_t p, char direction, PackedSparseVector *unit_row,
                      double limit, double distance, double pivot_tol, double least_step, DenseWorkVector *row,
                      double *step);
