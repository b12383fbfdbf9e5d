// Symmetry broken in the model itself: within a run of interchangeable
// blocks of a symmetric pattern the columns at one position may be assumed
// ordered from block to block (the smallest in the first block). A row that
// limits their sum then limits each of them by a share that depends on its
// rank; the column bounds are tightened on that ground, and the ordering rows
// x(b, p) - x(b + 1, p) <= 0 that make the assumption part of the model are
// added.
#pragma once
#include <cstdint>

#include "mip/data/symmetry_patterns.h"
#include "mip/symmetry/pattern_search.h"
#include "runtime/core.h"

struct Problem;

// Runs the reductions over the candidates with objective flag 0 in list
// order. m is the filtered copy of the (unscaled) problem the patterns were
// found on; when null, the problem is unscaled and a copy is made here. The
// bounds are written into the problem's bound arrays; the rows are added
// with chg_add_rows and the problem is brought up to date with
// lp_flush_pending. *out_flag: 0 nothing changed, 1 bounds changed, 2 rows
// added. 0, ZRVERR_NO_MEMORY (nothing changed), or the status of
// chg_add_rows or lp_flush_pending (with the flag telling what changed
// before).
int symm_presolve_reductions(Environment *env, Problem *lp, SymmFilteredMatrix *m, const SymmPatternNode *head,
                             int32_t *out_flag);
