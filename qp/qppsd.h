// Convexity repair of a quadratic objective whose quadratic columns are all
// binary. For a binary x_j, x_j^2 = x_j: any change d of Q_jj is paid back by
// c_j -= d/2, so the objective is the same on every integer point while the
// diagonal is raised (or lowered) until sense·Q is positive semidefinite.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Environment;
struct Problem;

// Makes Q of a problem whose quadratic columns are all binary convex; for
// other problems answers with the strict convexity test. 0 (convex, repaired
// or already), 5002 (Q stays non-convex), or a status of the factorization.
// After a repair the problem is unscaled and holds no factor of Q; after a
// failed repair Q has its old diagonal and the linear objective its old
// values. ZRV_PARAM_BARDISPLAY reads 0 during the call. With hidden parameter
// 1043 set, "Repairing indefinite Q in the objective." is printed on the
// results channel before a repair of a Q that fails the strict test.
int qp_make_psd(Environment *env, Problem *lp);

// The diagonal search of the repair on a non-diagonal Q (problem unscaled,
// every quadratic column binary): 0, 5002, 1001 or a status of the
// factorization.
int qp_psd_repair(Environment *env, Problem *lp);

// The two candidate diagonals of the search, one value per quadratic column
// in list order: upper (with it sense·Q is diagonally dominant) and lower
// (never above the upper one). Returns the ratio the lower one is built with.
double qp_psd_candidates(const Problem *lp, double *upper, double *lower, double sense, TickCounter *ticks);
