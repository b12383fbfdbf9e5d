// Operations of the optimizers above this layer that the solution queries
// read.
//
// The MIP incumbent as the solution queries read it. The incumbent belongs
// to the MIP layer, which sits above this one: these operations are declared
// here under their owner's names, and solution/standins.cpp answers "no
// incumbent" until the MIP's definitions replace them at link time.
#pragma once
#include "model/problem.h"

// 1 when the MIP holds an incumbent.
int mipdata_has_incumbent(const Problem *lp);
// 1 when the incumbent holds its primal values.
int mipdata_incumbent_has_values(const Problem *lp);
// 1 when the incumbent exists and the status is no feasibility-relaxation status.
int mipdata_incumbent_valid(const Problem *lp);
int mipdata_incumbent_dual_feasible(const Problem *lp);
// 1 when a MIP run left results.
int mipdata_has_mip_results(const Problem *lp);
// The incumbent's objective (times the objective sense), its values and the
// slacks computed from them, over the given ranges; each output optional.
int mipdata_get_incumbent_solution(Environment *env, Problem *lp, double *obj, double *x, double *slack,
                                   int32_t rbegin, int32_t rend, int32_t cbegin, int32_t cend);

// The QP working problem of a QP (the problem the QP simplex factors), or
// null when there is none. Stand-in until the QP optimizer exists: none.
Problem *qp_working_problem(Problem *lp);
