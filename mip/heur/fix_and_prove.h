// Fix-and-prove, heuristic method 9: the integer columns of the node LP
// solution are fixed at their nearest integers and the LP is solved again;
// an infeasible (or cut-off) fixed LP proves a cut that the unfixed solution
// violates, which goes through the thread's cut pools into the node LP, and
// the next round starts from the strengthened LP. See
// mip/heur/fix_and_prove.cpp.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

// At most this many rounds.
constexpr int32_t kFixAndProveRounds = 100;

// The method: 0 or a status (ZRVERR_NO_MEMORY, ZRVERR_INDEX_RANGE for a
// cut-pool slot outside the search's set, the status of an LP solve, of the
// incumbent's acceptance, of the proof cut or of the cut pools); *found 1
// with *objective the new incumbent's value when one was installed. The
// node LP is as it was afterwards (bounds, rows, basis), its proof cuts stay
// in the search's shared pool; tightened global bounds stay.
int heur_fix_and_prove(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective);

// The table entry of id 9.
extern const HeurMethodEntry heur_fix_and_prove_entry;
