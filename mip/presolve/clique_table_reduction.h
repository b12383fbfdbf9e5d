// Clique table reduction of the MIP presolve.
//
// Rows that say that at most one (packing) or exactly one (equality) of a
// set of binary literals is true are handed to a clique table: every live
// entry of the row is a column of integer type with bounds exactly [0, 1]
// and a coefficient of +-1 (after the row is read on its <= side), and the
// right-hand side leaves room for one true literal. The table then fixes
// literals and extends cliques (clique growth) and probes pairs of
// literals, both on copies of the column bounds and within one shared work
// budget. Its outcome is written back: fixed columns are removed through the
// fixing primitives (which record them), rows whose clique vanished are
// removed, and every clique row is rewritten from its (possibly extended)
// clique as a sum of literals <= 1 (= 1 for an equality clique), a
// complemented literal 1 - x_j entering with coefficient -1 and lowering the
// right-hand side. The new row lists are built once in scratch space and both
// copies of the matrix are then rebuilt by two linear transpositions, which
// leaves every row list sorted by column.
//
// An equality clique all of whose literals are false cannot be satisfied:
// the problem is infeasible (a packing clique in that state is a redundant
// row and goes).
//
// Caller: the MIP presolve driver in its closing stage (its switch: hidden
// parameter 1072 on, mask bit 43 clear).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CliqueTable;
struct Environment;
struct PresolveData;

// Runs the reduction on a MIP's presolve record (a record of a continuous
// problem, or one without integer counts, is left alone). env may be null
// (the process-wide tick counter is charged then).
// Returns 0; ZRVERR_NULL_POINTER without a record; ZRVERR_NO_MEMORY when
// scratch, the table or a grown matrix cannot be had (before the table ran
// the working problem is unchanged; reductions already applied stay);
// ZRVERR_SIZE_LIMITS when the rewritten non-zero count overflows;
// ZRVERR_PRESOLVE_INFEASIBLE when a column's bound copies cross or an
// equality clique has lost every literal ("Bound infeasibility column
// '%.255s'.\n" on the results channel while presolve messages are on, for a
// column of the original problem of a problem that is its own root); the
// status of a clique service (a termination request) or of a fixing or
// removal primitive, returned at once.
int presolve_clique_reduction(Environment *env, PresolveData *pd);

// The second half of the reduction, given the table built from the rows
// (row_clique: per row the index of its clique or -1) and the bound copies
// the table works on (col_count entries each, copies of col_lb and col_ub).
// Same statuses as the entry. The table is not freed.
int presolve_clique_apply(Environment *env, PresolveData *pd, CliqueTable *table, const int32_t *row_clique,
                          double *lb_copy, double *ub_copy);

// From n_src source lists, each the range [src_beg[i], src_end[i]) of
// (index, value) entries, builds n_dst packed destination lists: counts per
// destination, prefix sums into dst_beg (n_dst + 1 entries), dst_end =
// dst_beg + count, the entries scattered in source order (each destination
// list is sorted by source index). Every destination whose dst_active is not
// negative gets its new length there; dst_active_copy (when given) receives
// every destination's new length. dst_ind and dst_val must hold all entries.
void presolve_transpose_lists(int32_t n_src, int32_t n_dst, const int64_t *src_beg, const int64_t *src_end,
                              const int32_t *src_ind, const double *src_val, int32_t *dst_active, int64_t *dst_beg,
                              int64_t *dst_end, int32_t *dst_active_copy, int32_t *dst_ind, double *dst_val,
                              TickCounter *ticks);
