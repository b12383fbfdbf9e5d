// Small operations on the presolve record that the MIP presolve needs around
// its reductions: marking one matrix entry as changed for the work lists,
// counting the integer columns of every row, telling whether a pass made
// progress, and marking the members of the special ordered sets before any
// reduction may fix them. They touch only the record.
//
// Callers: the MIP presolve driver (row counts, progress test), the MIP
// reductions that change single coefficients (entry marker), the set-up of
// the record (set marking, once it has copied the problem's sets) and the SOS
// reductions (set marking after they compacted the sets).
//
// The record's copy of the sets (PresolveData::sos_data) is a SosStore over
// the working columns whose types are '1', '2' or 'k' (a set retired as
// redundant); PresolveData::sos_status maps each set of the problem as given
// to its index in that copy, -1 once it is dropped.
#pragma once
#include <cstdint>

#include "model/mipparts.h"
#include "presolve/driver/presolve.h"
#include "runtime/ticks.h"

// Restriction bits of a set member in col_keep: a member of a live set, a
// member that must not be fixed at its upper bound (it may be positive) and
// one that must not be fixed at its lower bound (it may be negative).
enum : int32_t {
  PRE_KEEP_SOS_MEMBER = 0x200,
  PRE_KEEP_SOS_NOT_AT_UPPER = 0x400,
  PRE_KEEP_SOS_NOT_AT_LOWER = 0x800,
};

// The record's copy of the sets; null when it holds none.
inline SosStore *presolve_sos_copy(const PresolveData *pd) { return static_cast<SosStore *>(pd->sos_data); }

// Puts col on the column list and row on the row list of the current
// work-list mode (mode 1: listed when its flag byte is 0, flag 2; mode 2:
// listed when its flag byte is below 2, flag 3); nothing in mode 0. The
// single-entry form of presolve_mark_changed (presolve/working/work_lists.cpp).
void presolve_mark_entry_changed(PresolveData *pd, int32_t row, int32_t col);

// Rewrites row_int_count: per row the number of its entries in active
// columns whose type is neither 'C' nor 'c'. Nothing without the array.
void presolve_count_row_integers(PresolveData *pd, TickCounter *ticks);

// The sum of the three further 32-bit reduction counters (removed sets,
// indicator and similar constraints), as the progress tests compare it.
inline int64_t presolve_further_count_sum(const PresolveData *pd) {
  return static_cast<int64_t>(pd->other_count_1) + pd->other_count_2 + pd->cone_reductions;
}

// 1 when the record moved since the snapshot: rows or columns eliminated or
// the further-counter sum differ from it, or the bound improvements or the
// substitutions grew beyond it; else 0.
int presolve_made_progress(const PresolveData *pd, int32_t rows_removed, int32_t cols_removed,
                           int64_t further_sum, int64_t bound_changes, int64_t substitutions);

// Over the record's copy of the sets: a '1' set with at most one member or a
// '2' set with at most two becomes 'k' (redundant); every member of a live
// '1' or '2' set gets PRE_KEEP_SOS_MEMBER in col_keep and, when its range
// holds zero within the integrality tolerance, NOT_AT_LOWER for a negative
// lower bound and NOT_AT_UPPER for a positive upper bound. Bits already set
// stay. Nothing without a copy; without col_keep only the retiring.
void presolve_mark_sos_members(PresolveData *pd, int32_t *col_keep, TickCounter *ticks);
