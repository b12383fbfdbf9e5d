// The fixed problem of a MIP solution: the continuous problem left when
// every integer decision of the incumbent (or of given column values, a
// solution-pool member) is fixed. It hangs on the problem as its fixed
// sub-problem and the problem takes the fixed type (3 for a MILP), so that
// the optimizers and queries work on it and give the duals, reduced costs
// and basis of the solution.
//
// The fixing rule is offered alone for the heuristics that fix a working
// copy of the problem at the incumbent.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct SosStore;
struct IndicatorData;

// Builds the fixed sub-problem of a MILP or fixed MILP at the values x (n
// entries of the problem's columns), or at the incumbent when x is null, and
// gives the problem type 3 with an LP sub-problem. Statuses: 1217 when the
// problem holds no MIP solve record (also with x) or, without x, no
// incumbent and solution status; 3023 for an incumbent without values; 1001;
// the negated status of the start load; 1811 for parts whose owners are not
// built (quadratic data, general constraints); errors of the edits. On
// failure no fixed sub-problem is left and the problem keeps its MIP type.
int mipdata_build_fixed_problem(Environment *env, Problem *lp, const double *x);

// Fixes the columns of target (a copy of the problem whose column types,
// sets are given) at x: every non-continuous column except a semi-continuous
// one whose value reaches (1 - t) times its lower bound in the target, and
// every set member whose value is below t in magnitude; all fixings in one
// bound change. 0, 1001, the bound change's status, or 1811 when an
// indicator record is given (its owner is not built).
int mipdata_fix_columns_at(Environment *env, Problem *target, const double *x, const char *ctype,
                           const SosStore *sos, double t, const IndicatorData *indicators);
