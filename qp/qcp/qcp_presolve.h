// The way back of the reduced problem of a presolve that made the quadratic
// constraints cones of its working problem (the hidden parameter
// kParamQcpConesInPresolve, read by the set-up into pd->qcp_cones_inside).
#pragma once

struct Environment;
struct Problem;
struct PresolveData;

// The solution of the reduced problem of a presolve that turned the
// quadratic constraints into cones of its working problem (pd->cone_data)
// into lp's solution record: primal values, slacks, objective, feasibility
// flags, and, when wanted and proven to hold on lp's own data, duals,
// reduced costs and the dual vector of each quadratic constraint. 0, 1001
// or a failure of the record walk or the slack computation.
int qcp_uncrush_working(Environment *env, Problem *lp, PresolveData *pd);
