// Strong branching on the node problem of a mixed-integer QP: for each
// candidate (an integer column, or a split of a special ordered set) the
// objective of its two children, each solved by the QP simplex from the
// node's basis under an iteration limit.
//
// The node is solved once more from its own basis first; the children are
// solved on one copy of the node, made once per run, whose bounds change
// per child and go back after it, so that the node's own solution, basis,
// KKT problem and factor are never touched by a child. Every parameter a
// run changes lives in a run scope and is back on every way out.
//
// Estimates: the child's optimal objective; sense x 1e75 for an infeasible
// child (also one whose set fixings cross a bound, without a solve); the
// node's objective for a child that ended without an optimum (iteration
// limit, or a basis the simplex could not finish from), since a primal
// method's objective there is no bound on the child's; sense x -1e20 on
// both sides of a candidate that cannot branch (nonbasic at the node, or
// with bounds closer than 1e-10). Counts (optional): the fractional integer
// columns of an optimal child (when none, its violated sets), -1 otherwise.
//
// The objective limits are off for every solve of a run (so relax_limits
// changes nothing): the QP simplex keeps its basis primal feasible, and its
// objective passing a limit proves nothing of a child's optimum. They still
// tighten the cutoff an estimate is compared with.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "simplex/host/strong_branching.h"

struct Problem;

// The fractional integer columns (ctype 'B' or 'I') among the basic
// structural columns of the solution qp holds: count and sum of
// min(f, 1 - f) over those with f = x - floor(x + t) above t. Both 0
// without a solution. Answers the sum.
double qp_strong_int_infeas(const Problem *qp, const char *ctype, int32_t *count, double *sum, double t);

// The run (see above) on qp, a QP with an optimal QP simplex solution. With
// req->threads above 1 (and no set candidates) the node is solved once more
// here, then the column candidates are split into contiguous blocks, one per
// child environment, each evaluated in full on that thread's own copy of the
// node (no look-ahead); the estimates are those of one thread. 0,
// 1001, 1003 (negative count), 1004, 1252 (no optimal solution), 1263
// (aborted), 1266, 1270 (time limits), 1811 (indicator data: not supported
// for a QP yet), -1201 (a column candidate out of range, reported on the
// error channel), or the error of a child solve.
int qp_strong_branch(Environment *env, Problem *qp, const StrongBranchQpRequest *req);
