// Rounding of zero-cost binary columns through row slacks after a node LP.
//
// A node LP often stops at a vertex where binary columns that cost nothing
// are fractional although every row they sit in has room for them to go to
// 0 or 1. Moving such a column keeps the objective and spares branching a
// fractional column. The node LP solve (mip/lp/lp_solve.cpp) runs this pass
// after every optimal solve of a problem that is neither a QP nor a QCP.
//
// The pass reads the basic solution, moves candidates as far as the slacks of
// their rows allow, pins each moved column at its new bound, re-solves from
// the current basis (the dual simplex reaches a vertex with the pinned value
// in a few pivots, at the same objective), puts the column's node bounds back
// and lets the primal simplex confirm the vertex under the original bounds.
// The node bounds are the same after the pass as before it on every path.
#pragma once

struct Environment;
struct Problem;

// Candidates are basic columns of type 'B' with objective coefficient 0 and
// a value strictly between tol and 1 - tol. Returns 0 when nothing was to be
// done or the LP holds an optimal basic solution again after the moves;
// otherwise the negated status of the re-solve that had to repair the LP
// (negative: already reported). Bad arguments answer 0 and touch nothing.
int lp_slack_round_binaries(Environment *env, Problem *lp, const char *ctype, double tol);

// The number of columns of a type other than 'C' whose value in x is
// fractional by more than tol (x and ctype hold n entries).
int lp_count_fractional(int n, const char *ctype, const double *x, double tol);
