// The working copies of a MIP's model: the node problem on which node LPs are
// solved and the fixed problem on which the MIP is re-solved with its integer
// columns fixed, and the rounding of non-integral bounds of integer columns
// that both (and presolve) apply.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

// Builds the node problem (type 4) of the problem in its node slot, with the
// node link when the MIP has a solve record and a control record. 1009 for an
// invalid problem, 1811 for quadratic parts whose owner is not built, 1001 on
// memory; a failure leaves no node problem.
int mipdata_create_node_problem(Environment *env, Problem *lp);
// The same copy for a problem whose quadratic objective is linearised by
// the MIP's quadratic record: the node problem carries the full Q, and the
// record's owner sets up its quadratic data right after (1811 stays for
// quadratic constraints).
int mipdata_create_node_copy(Environment *env, Problem *lp);
// Builds the fixed problem in its slot: binaries with open bounds get [0, 1],
// integer bounds rounded. Statuses as for the node problem.
int mipdata_create_fixed_problem(Environment *env, Problem *lp);
// Rounds the finite non-zero bounds of columns of types other than 'C' and
// 'S' to integers within max(1e-9, integrality tolerance); prints one warning
// when a bound moved by more than that tolerance. Returns 1 when it warned.
int mipdata_round_int_bounds(Environment *env, double *lower, double *upper, const char *ctype, int32_t ncols);
