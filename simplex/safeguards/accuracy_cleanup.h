// Accuracy clean-up at the optimal end of a simplex run.
//
// The iterations of both methods accept basic values outside their bounds
// and reduced costs of the wrong sign by up to the tolerances in force: the
// ratio tests lean on them to choose stable pivots, and shifts and
// perturbations are taken back against them. A basis that is optimal in that
// sense can lie well away from the optimum in objective on a badly scaled
// model, since each violation moves the objective by its size times the value
// or the dual it meets (a few 1e-7 on a model with values in the thousands
// are a relative error of 1e-6). Before a run reports optimal, the drivers
// measure the infeasibilities of the final basis afresh and, where they
// exceed a small fraction of the user's tolerances, go on from that basis with
// tolerances at that fraction: primal violations by dual iterations, dual
// ones by primal iterations. The clean-up has an iteration budget; one that
// uses it up goes back to the user's tolerances and ends as the run would
// have ended without it. Runs with a final-check level set (strong branching,
// node problems) skip it.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

struct SplxCleanup {
  int32_t state = 0;           // 0 not begun, 1 under way, 2 over
  int32_t passes = 0;          // returns to the iterations so far
  int64_t saved_limit = 0;     // the simplex state's iteration limit before it began
  double primal_tol = 0.0;     // feasibility tolerance of the clean-up
  double dual_tol = 0.0;       // optimality tolerance of the clean-up
};

// Most returns to the iterations one clean-up makes.
constexpr int32_t SPLX_CLEANUP_PASSES = 3;

// What the basis needs, from values that are current: bit 1 when a primal
// violation (scaled or unscaled) exceeds the clean-up feasibility tolerance,
// bit 2 when a dual one exceeds the clean-up optimality tolerance. Sets the
// two tolerances from the user's at the first call.
enum : int { SPLX_CLEANUP_PRIMAL = 1, SPLX_CLEANUP_DUAL = 2 };
int splx_cleanup_needs(Environment *env, const Problem *lp, SplxCleanup *c);

// Iterative refinement of the basic values: with the simplex state's
// right-hand side of the basic system current, the remainder of B x_B against
// it is solved with the factor and added, up to twice while it shrinks. On an
// ill-conditioned basis one solve leaves rows violated by more than the
// tolerances on the model's own data although the slack values say
// otherwise.
void splx_refine_basic_values(Problem *lp, TickCounter *ticks);

// Begins the clean-up (once): the iteration budget on the simplex state's
// limit. Counts the pass.
void splx_cleanup_begin(Problem *lp, SplxCleanup *c);

// Ends it: the iteration limit back; nothing when it had not begun.
void splx_cleanup_end(Problem *lp, SplxCleanup *c);

// True when the run stopped at the iteration limit because the clean-up's
// budget was spent (the user's own limit not reached).
bool splx_cleanup_budget_spent(const Problem *lp, const SplxCleanup *c);
