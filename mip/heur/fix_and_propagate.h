// LP-guided fix-and-propagate, the method of ids 3 to 6 (variants 0 to 3 in
// HeurMethodRun::variant): see mip/heur/fix_and_propagate.cpp.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

// The method: 0 or a status (1001 when memory runs out); *found 1 with
// *objective the new incumbent's value when one was installed. The node LP
// is as it was afterwards.
int heur_fix_and_propagate(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective);

// The table entries of ids 3 to 6, for heur_method_register. They are not
// in the method table yet.
extern const HeurMethodEntry heur_fix_and_propagate_entries[4];
