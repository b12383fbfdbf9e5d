// The presolve of quadratic constraints: its switch and the way back of its
// reduced problem.
#pragma once

struct Environment;
struct Problem;
struct PresolveData;

// True when ZARNO_QCP_PRESOLVE_CONES is "yes": the barrier's presolve turns
// quadratic constraints into cones inside its working problem and reduces
// it, instead of building the reduced problem in cone form at once (primal
// values only on the way back).
bool qcp_cones_in_presolve();

// The solution of the reduced problem of a presolve that turned the
// quadratic constraints into cones of its working problem (pd->cone_data)
// into lp's solution record: primal values, slacks, objective, feasibility
// flags, and, when wanted and proven to hold on lp's own data, duals,
// reduced costs and the dual vector of each quadratic constraint. 0, 1001
// or a failure of the record walk or the slack computation.
int qcp_uncrush_working(Environment *env, Problem *lp, PresolveData *pd);
