// Integer diving (method id 18), run at the root. It alternates two moves on
// the node LP: pumping rounds, which install a distance-to-bound objective
// and re-solve with the primal simplex method until the LP stops moving, and
// a diving move, which tightens the bound of one fractional integer column
// chosen from tableau penalty estimates and re-solves with the dual simplex
// method. After each step the LP solution is rounded by the variable locks
// (down where no row locks a column downward, up where none locks it upward);
// a fully rounded point goes to heur_fix_and_solve. The effort is tied to
// the LP work of the run. The node LP's objective, sense and bounds come back
// on every path, and the objective limits are lifted only for the run's own
// readers (the user's values never change).
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

// The method: 0, ZRVERR_NO_MEMORY, a termination status mapped for a MIP
// without solution, the negated status of a failed exported LP call (which
// reported it), or the status of another step.
int heur_integer_dive(const HeurContext *ctx, int32_t *found, double *objective);

// One candidate of a diving move: its lowering and raising estimates (after
// the objective's share was taken off), whether it is binary and whether a
// row locks it on one side only.
struct DiveCandidate {
  double lowering;
  double raising;
  bool binary;
  bool one_sided;
};
// The diving move's choice among count candidates: the index of the highest
// score |lowering - raising| (+1000000 for a binary; first on ties) among the
// columns without a one-sided lock, -1 when none; *up is 1 when the winner
// goes up (lowering >= raising).
int32_t heur_dive_choice(const DiveCandidate *cands, int32_t count, int32_t *up);
