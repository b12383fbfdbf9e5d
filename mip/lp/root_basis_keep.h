// A starting basis a problem keeps from one optimization to the next.
// While the hidden parameter keep_branch_statistics is set, an optimization
// of the problem itself (not of a reduced copy) leaves the optimal basis of
// its first root LP, before any cut row joined it, restricted to the
// problem's own columns and rows, as the problem's start. The start follows
// the edits a node load makes (bound changes keep it, deleted rows take
// their statuses with them, added rows come basic), so the next
// optimization's root LP begins from a basis that is dual feasible for the
// same objective instead of from a crash basis. A basis is only a starting
// point: the simplex completes or repairs one whose basic count no longer
// fits, and a stale one costs iterations, never a different answer.
#pragma once

#include <cstdint>

#include "runtime/core.h"

struct Problem;

// Notes on work the basis its root LP node_lp holds for work's columns and
// rows (the first ones of node_lp), replacing one noted before. Nothing is
// noted when node_lp has no basis or the sizes do not fit; without memory
// nothing is noted either (the next optimization only loses its start).
void mip_root_basis_note(Problem *work, const Problem *node_lp);

// Makes the basis noted on lp the start of lp, when its sizes still fit,
// and drops the note. The results of the optimization that just ended stay.
// 0, or 1001 without memory (lp then keeps no start).
int mip_root_basis_keep(Environment *env, Problem *lp);

// Drops a basis noted on lp without using it.
void mip_root_basis_drop(Environment *env, Problem *lp);
