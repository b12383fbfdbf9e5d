// Branching statistics a problem keeps from one optimization to the next.
// While the hidden parameter keep_branch_statistics is set, an optimization
// of the problem leaves a copy of its pseudo-cost table on the problem (in
// the problem's own columns, also when the search ran on its presolved
// problem), and the next optimization's search starts from that copy
// instead of an empty table. Edits of bounds and rows keep it (a node of a tree,
// loaded as bound changes and rows, is searched with what the neighbouring
// subtrees taught); deleting columns drops it, and a table of another column
// count is never used. The statistics only steer the branching: a stale
// table makes a search slower, never its answer different. The same setting
// keeps the basis of the root LP as the problem's start
// (mip/lp/root_basis_keep.h).
#pragma once

#include "runtime/core.h"

struct PseudoCostTable;
struct Problem;

// Stores a copy of table on lp, replacing an earlier one. 1001 without
// memory (lp then keeps none).
int branch_pseudocost_keep(Environment *env, Problem *lp, PseudoCostTable *table);
// The table kept on lp, null when none.
PseudoCostTable *branch_pseudocost_kept(const Problem *lp);

// A search of orig's presolved problem reads and leaves the statistics in
// orig's own columns through the presolve maps: a column presolve kept takes
// the statistics of its original column, every other column of the
// presolved problem starts uninitialised; stored back, the kept columns
// take the search's statistics and the others keep what orig kept. A table
// for the presolved problem's columns from the one kept on orig, into *out
// (null when orig keeps none or reduced is not its presolved problem; the
// caller frees it), and the storing. 0, or 1001 without memory.
int branch_pseudocost_kept_reduced(Environment *env, Problem *orig, const Problem *reduced, PseudoCostTable **out);
int branch_pseudocost_keep_reduced(Environment *env, Problem *orig, const Problem *reduced,
                                   const PseudoCostTable *table);
