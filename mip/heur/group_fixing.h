// The column-group fixing sub-MIP: the unfixed binaries of a large MIP are
// sorted into groups of look-alike columns (same length, same classes of
// rows); for one group at a time every column of the group is fixed by
// propagation, at 1 first and at 0 when 1 leads to a contradiction. When a
// whole group can be fixed, the problem under those fixings is solved as a
// sub-MIP at its root only, and its point, completed with the fixed values,
// goes through the LP acceptance. The first group that yields a point ends
// the search.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

// The key of a column with count entries over rows of the given classes:
// count << 17 with one bit per row class (class modulo 32) or'ed in; every
// column of 1000 entries or more shares the key 1000 << 17.
int32_t heur_group_key(int32_t count, const int32_t *rows, const int32_t *row_class, int32_t classified);

// Works on the context's MIP problem (its bounds and matrix), its solve
// record (row classes, made when missing; implications and cliques through
// the propagation), the working LP (the node sub-problem, from which the
// sub-MIP is built; it has the problem's columns) and the node (may be
// null). *found 0 and *objective 1e75 at entry; the LP acceptance sets them
// when it takes a point. Nothing is tried with 99 columns or fewer, 100 or
// fewer unfixed binaries, or fewer than 2 or more than 99 groups. 0,
// ZRVERR_NO_MEMORY, a termination status for a MIP without solution, the
// status of a failing child environment, sub-problem build or sub-MIP
// solve, or that of the LP acceptance.
int heur_group_fixing_submip(const HeurContext *ctx, int32_t *found, double *objective);
