// What the cut-pool sets of a MIP run tell the outside: the cuts active in
// the current LP, and the counters of cuts per cut type that the node log
// and the run statistics report.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipSolveRecord;
struct Problem;

// Copies the cuts of the main set's active list, in order: the sense and
// right-hand side of each while the cut space lasts; the columns and
// coefficients of a cut only when it fits wholly into the rest of the
// non-zero space and its sense was written (its begin is then the number of
// non-zeros written before it). The cut of a presolved problem is mapped to
// the problem's own columns, its constant moving into the right-hand side.
// 1207 when either space runs short; the surpluses are the spaces left
// (negative when short). Without a set nothing is written, status 0, and the
// surpluses equal the spaces.
int mipdata_grab_active_cuts(Environment *env, Problem *lp, int32_t *cut_count, int64_t *nonzero_count,
                             int64_t *begins, int32_t *indices, double *values, char *senses, double *rhs,
                             int32_t cut_space, int64_t nonzero_space, int32_t *cut_surplus,
                             int64_t *nonzero_surplus);

// The counters of the main set go into the record's snapshot; nothing
// without a main set.
void mipdata_copy_cut_type_counts(MipSolveRecord *rec);
// Per type, the main set's counter minus the snapshot, never below 0; all 0
// without a main set.
void mipdata_cut_type_totals(const MipSolveRecord *rec, int32_t *totals);
// The snapshot rebuilt from the cut rows of the node LP (the rows beyond the
// problem's own, each matched with the active-list entry of its position)
// plus the counters of the second set.
void mipdata_reset_cut_type_counts(Problem *node_lp, MipSolveRecord *rec, TickCounter *ticks);
