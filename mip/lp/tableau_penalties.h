// Tableau penalty estimates: for basic integer variables of an optimal node
// LP, how much the LP objective must at least grow when each is pushed down
// to the integer below its value and up to the integer above.
//
// Each estimate reads the variable's tableau row and runs one dual ratio
// test in each direction (the objective change per unit of moving the basic
// variable down, d, and up, u), so it costs a row solve and two ratio tests
// instead of an LP re-solve. Callers: branching-variable selection (the
// chosen candidate), strong branching (its candidate lists), cut separators
// and diving heuristics (a cheap degradation estimate).
//
// Nothing is reported: whenever an estimate cannot be made the candidate's
// outputs are 0, which callers read as "no information". The problem keeps
// its bounds, basis, objective and solution status; no LP is re-solved.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Estimates for n candidates, in this order of arguments:
// - positions[i]: the basis position (row of the simplex tableau) of
//   candidate i;
// - frac[i]: its fractional part f, in [0, 1);
// - down[i] (out): f * d, the estimated objective increase of the down branch;
// - tol: the caller's integrality tolerance (selection passes EPINT);
// - up[i] (out): (1 - f) * u, the estimate of the up branch.
// A candidate with f within tol of 0 or 1 gets 0 in both outputs; so does
// every candidate when the problem has no basis, its solution is not optimal
// (optimal, or optimal with unscaled infeasibilities), or the factored basis
// cannot be made available. For a problem with a quadratic objective
// positions[i] is the candidate's column index and the estimates are those
// of qp_tableau_penalties (qp/qppenalty.h), not scaled by f. A termination
// request met at candidate i leaves the earlier outputs and sets i..n-1 to 0.
// The work is charged to the environment's tick counter.
void branch_tableau_penalties(Environment *env, Problem *lp, int32_t n, const int32_t *positions,
                              const double *frac, double *down, double tol, double *up);

// The steps of the estimate, for other estimates that read tableau
// rows of the same optimal node LP (set branching). Ready: the problem holds
// an optimal basic solution of a linear problem and its factored basis is
// available; on true the caller ends with branch_tableau_done, on false
// nothing is left to undo.
bool branch_tableau_ready(Environment *env, Problem *lp);
void branch_tableau_done(Environment *env, Problem *lp);

// The factored basis of a node LP that tableau rows are read from (BTRAN,
// FTRAN, basis header), held by a scope: take() factors it
// (splx_ensure_factored_basis) and returns that status; give_back(), or
// the end of the scope, ends it with branch_tableau_done (fixed columns
// restored). Either may be called more than once.
struct FactoredBasisHold {
  Environment *env;
  Problem *lp;
  bool held = false;
  FactoredBasisHold(Environment *e, Problem *p) : env(e), lp(p) {}
  FactoredBasisHold(const FactoredBasisHold &) = delete;
  FactoredBasisHold &operator=(const FactoredBasisHold &) = delete;
  int take();
  void give_back() {
    if (held) branch_tableau_done(env, lp);
    held = false;
  }
  ~FactoredBasisHold() { give_back(); }
};
// The objective change per unit of moving the basic variable of basis
// position p down (*down) and up (*up), 0 where the test gives no
// information. A nonzero return is an error that stopped the test.
int branch_tableau_row_steps(Environment *env, Problem *lp, int32_t p, double *down, double *up);
