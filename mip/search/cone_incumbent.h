// The check of a MIQCP candidate against the quadratic constraints of the
// QCP companion (the problem that keeps them in cone form beside the linear
// node problem), and its repair: the integer columns fixed, the companion
// solved by the barrier, the continuous part taken from its solution.
#pragma once
#include <cstdint>
#include <vector>

struct Environment;
struct Problem;

// The violation of quadratic constraint i of lp at x: for a pure cone
// (no linear part, right-hand side 0, a head term by the shared head rule)
// the norm of the other terms minus the head; otherwise the amount by which
// the constraint's slack breaks its sense. 0 or less when it holds.
double cone_constraint_violation(const Problem *lp, int32_t i, const double *x);

// The first quadratic constraint of lp violated by more than tol at x, -1
// for none.
int32_t cone_first_violated(const Problem *lp, const double *x, double tol);

// The first quadratic constraint of lp that x breaks as a constraint of the
// model, -1 for none: its own slack (b - x'Qx - a'x for sense 'L') beyond
// tol against its sense, or, for a pure cone, its norm form beyond tol. The
// norm form alone would allow a slack of about twice the head times tol,
// which the model's slack queries report as a violation; the slack alone
// would let a member off a cone's apex by the square root of tol.
int32_t qc_first_broken(const Problem *lp, const double *x, double tol);

// Moves the continuous columns j < count of x (ctype not 'B' or 'I', lb < ub)
// a little so that the quadratic constraints of lp it breaks by more than
// tol in their own scaling hold to it: for each such constraint, a step
// along its gradient over those columns that removes its slack's deficit
// to first order (what is left is of second order), the columns kept in
// [lb, ub]; a few rounds over every constraint. A point within tol is not
// moved (nor its objective). A barrier holds a constraint to a tolerance relative to its
// terms, so a point of a constraint with large coefficients may miss it by
// more than tol in absolute terms although its norm form holds; the step
// then moves x by about deficit / |gradient|, far below the tolerances of
// the rows. The caller checks the point afterwards.
void cone_pull_inside(const Problem *lp, const char *ctype, int32_t count, const double *lb, const double *ub,
                      double tol, double *x);

// What a barrier solve of the companion gave.
struct ConeResolve {
  int accepted = 0;       // optimal, and not below the best bound
  int inconsistent = 0;   // below the bound, or no usable answer
  double objective = 1e75;
  int status = 0;         // the companion's solution status
};

// Solves the companion (bounds as they are) by the barrier under the
// repair's settings, restored on every path. point (companion columns)
// receives the solution where there is one; a fixed column takes its lower
// bound. best_bound: the search's bound in minimisation form. Returns 0, the
// solve's error, or 108, 132 or 114 for a time, deterministic time or abort
// limit of the solve.
int cone_qcp_resolve(Environment *env, Problem *companion, double best_bound, std::vector<double> &point,
                     ConeResolve *out);

// Fixes the columns j < ctype count of type 'B' or 'I' in the companion at
// their rounded values of x (at x itself when not within epint of an
// integer); every other such column takes lb/ub (the node's bounds).
int cone_fix_integers(Environment *env, Problem *companion, const char *ctype, int32_t count, const double *x,
                      const double *lb, const double *ub, double epint);

// The candidate x (companion columns) checked against the companion's
// quadratic constraints to ZRV_PARAM_EPRHS/100. Unviolated: accepted and
// unchanged, objective = the companion's objective at x (minimisation
// form). Violated: the integers are fixed (lb/ub the node's bounds on the
// first count columns), the companion is solved, and x becomes its
// solution; accepted when the repair is optimal and consistent with the
// bound, or when the barrier stopped short of optimality (optimal 0) with
// a point. A repair whose solution breaks a constraint by more than
// ZRV_PARAM_EPRHS is solved once more with a tighter barrier tolerance, and
// is never accepted if it still does.
struct ConeCheck {
  int rejected = 0, accepted = 0, unchanged = 0;
  int optimal = 0;  // the accepted point is the optimum of its integer assignment
  double objective = 1e75;
};
int cone_incumbent_check(Environment *env, Problem *companion, const char *ctype, int32_t count, const double *lb,
                         const double *ub, double best_bound, std::vector<double> &x, ConeCheck *out);

// The repair of cone_incumbent_check on its own: the integers of x fixed,
// the companion solved (once more with a tighter tolerance when its point
// breaks a constraint beyond ZRV_PARAM_EPRHS), x its solution; the flags
// as above, unchanged 0.
int cone_incumbent_repair(Environment *env, Problem *companion, const char *ctype, int32_t count, const double *lb,
                          const double *ub, double best_bound, std::vector<double> &x, ConeCheck *out);

// Whether x (lp's columns; its integer columns j < count of type 'B' or 'I'
// rounded) puts an integer column at 0 that is a factor of a quadratic term
// of lp. The term then vanishes with the integer fixed: in the cone form
// built with the column free (a rotated cone x^2 <= u v whose v is 0) the
// fixed problem has no interior point, and its barrier answers only
// approximately (a value off by far more than its tolerance, reported
// optimal).
bool cone_fixing_zeroes_a_term(const Problem *lp, const char *ctype, int32_t count, const double *x);

// lp itself (the model, not its cone form) with its integer columns fixed
// at x (rounded, within lb/ub) solved by the barrier as a continuous
// problem, whose presolve drops the terms of fixed columns before its cone
// form is built. *done with out (lp's columns) its optimum and *objective
// its value in the minimisation form; false when the barrier found no
// optimum. 0, an error, or 108, 132 or 114 for a limit of the solve.
int cone_model_fixed_solve(Environment *env, Problem *lp, const char *ctype, int32_t count, const double *x,
                           const double *lb, const double *ub, std::vector<double> *out, double *objective,
                           bool *done);
