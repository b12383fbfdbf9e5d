// The check every solution from outside the LP passes before it enters an
// incumbent, and the path that carries a solution of the original problem
// into the presolved problem the search works on.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct SolutionPool;
struct SosBranchData;
struct IndicatorData;
struct IncumbentState;

// Feasibility of x on the problem, under ZRV_PARAM_EPRHS and ZRV_PARAM_EPINT:
// integrality of 'B', 'I' and 'N' columns, the bounds ('N' and 'S' columns
// may also be 0), the violated sets (of the record given, else the
// problem's own; a problem with sets takes no point while their measure is
// absent), the violated indicator constraints their owner counts (none
// while it is absent), and the rows. *feasible 0 at the
// first violation. The status is that of computing the row activities (1001
// without memory); 1004 for missing arguments.
int mipdata_solution_is_feasible(Environment *env, Problem *lp, const char *ctype, const SosBranchData *sos,
                                 const IndicatorData *ind, const double *x, int *feasible);

// Whether a point this check passes may still be refused by the search:
// the problem has lazy rows, or a callback is set that can refuse a
// solution (a cut callback while ZRV_PARAM_REDUCE forbids dual reductions,
// a lazy-constraint or an incumbent callback). Such points wait for the
// root.
bool mip_points_need_search_check(Environment *env, Problem *lp);

// A complete point found without the LP, offered as it is: x must hold on
// the problem (mipdata_solution_is_feasible with the column types given,
// the problem's own when null, and the problem's lazy rows); a feasible x
// is offered at the value its entries give (the minimisation form) to the
// incumbent state (null: the problem's) with tag and thread, and to pool
// when given. Without an incumbent state nothing is offered. *objective (may be null) gets that
// value, 1e75 for an infeasible point; *accepted (may be null) 1 when x
// became the incumbent. 0, 1001, or the status of the check or the update
// (a pool's result code is not a failure).
int mip_offer_checked_point(Environment *env, Problem *lp, const char *ctype, const double *x,
                            IncumbentState *state, int32_t thread, int32_t tag, SolutionPool *pool,
                            double *objective, int32_t *accepted);

// Carries x, a solution of the original problem, into the working problem
// and offers it to the working problem's incumbent and to the pool with the
// given stamps. x must hold on the original problem (its rows, bounds,
// types and lazy constraints) and, carried over, on the working problem;
// the value recorded with it is the one its entries give, whatever the
// objective claimed (which serves only a problem with quadratic
// constraints, recorded by that value alone). A solution that does not
// become the incumbent enters the history. The incumbent's update count is
// left as it was. 0, 1001, the status of a check, or the negated status of
// a failing crush.
int mip_offer_original_solution(Environment *env, Problem *original, Problem *working, int32_t thread,
                                int32_t pass, SolutionPool *pool, int64_t node_count, int64_t node_number,
                                int64_t progress_count, double objective, const double *x);
