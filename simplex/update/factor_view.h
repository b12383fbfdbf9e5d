// The factorization's view of a problem during a simplex run: what
// lu_problem_view takes from the problem's records, plus the views of the
// work records, the pricing row copy, the refactorization weight of the
// running method and the simplex hooks (pricing, exchange note, refresh
// after a repaired refactorization). Used by the basis update and by
// everything in simplex/ that factors or updates the basis.
#pragma once
#include "factor/lu_factor.h"
#include "simplex/common/records.h"

// The problem's factor object as the solves take it.
inline LuFactorBase *splx_factor_of(Problem *lp) { return reinterpret_cast<LuFactorBase *>(lp->factor); }

struct SplxFactorView {
  LuProblem lu;
  LuDualWork dual;
  LuPrimalWork primal;
  LuRowCopy copy;
};

// Fills the view; 0 or the status of lu_problem_view. The view points into
// the problem's records and must not outlive them.
int splx_factor_view(Problem *lp, SplxFactorView *view);
// Stores the sizes, counters and factor object of the view back.
void splx_factor_view_store(Problem *lp, const SplxFactorView *view);
// Relative cost of a refactorization in the automatic update rule.
double splx_refactor_weight(const Problem *lp);
// Dense right-hand side and solve of the basic values: b - N x_N into the
// simplex state's row vector, then the basic values by a dense forward solve.
int splx_refresh_basic_values(Problem *lp, TickCounter *ticks);
