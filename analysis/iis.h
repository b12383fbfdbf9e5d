// Infeasibility finder: reduces an infeasible LP, from the infeasible basis
// of its last simplex solve, to an irreducible infeasible subsystem (IIS) of
// rows and column bounds, and leaves it on the problem as its IisRecord.
//
// The search works on a private copy "iislp" of the problem: one extra
// column per row whose bounds [0, 0] enforce the row and whose free bounds
// drop it; a column's bounds leave the set when the column is made free.
// Filters, in order: the elastic filter (hidden parameter 1018 = 1 only),
// the multiplier filters (members without a multiplier in the copy's
// infeasibility proof leave at once), then one solve per remaining row and
// per remaining column, each warm-started from the copy's last basis.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Statuses of the finder.
constexpr int IIS_ERR_NO_IIS = 1701;        // no IIS information exists
constexpr int IIS_ERR_NO_SOLUTION = 1702;   // never solved
constexpr int IIS_ERR_FEASIBLE = 1703;      // feasible; no IIS
constexpr int IIS_ERR_MAYBE_FEASIBLE = 1704;
constexpr int IIS_ERR_UNSCALED_INFEAS = 1705;
constexpr int IIS_ERR_UNABLE = 1706;
constexpr int IIS_ERR_NEED_BASIC = 1707;    // the solution is not from a simplex method
constexpr int IIS_ERR_LOAD = 1709;          // the working copy cannot be made
constexpr int IIS_ERR_SUB_OBJLIM = 1710;
constexpr int IIS_ERR_SUB_ITLIM = 1711;
constexpr int IIS_ERR_SUB_TILIM = 1712;
constexpr int IIS_ERR_SUB_UNABLE = 1713;
constexpr int IIS_ERR_SUB_ABORT = 1714;
constexpr int IIS_ERR_SUB_DETTILIM = 1715;

// IIS statuses of a record.
constexpr int32_t IIS_COMPLETE = 1;
constexpr int32_t IIS_PARTIAL = 2;

// The exported search: checks, verdicts on the last solve, the search in a
// team run of the environment. On success *rows and *cols hold the sizes of
// the IIS; after a failure of the search both are 0.
int iis_find_entry(Environment *env, Problem *lp, int *rows, int *cols);
// The search on the calling thread (iis_find_entry's body).
int iis_find(Environment *env, Problem *lp, int *rows, int *cols);
// Copies the problem's record out; every output may be null. A record of the
// priority finder is translated into this finder's codes (4 lower -> 0,
// 5 upper -> 2, 3 both -> 1). 1701 without a record.
int iis_get_result(Environment *env, Problem *lp, int *iis_status, int *rowind, int *rowstat, int *rowcount,
                   int *colind, int *colstat, int *colcount);
// Stores a record made by the caller on the problem (any old one freed);
// the problem owns it from then on.
void iis_attach_record(Problem *lp, IisRecord *rec);
// Frees a record that is not attached to a problem.
void iis_free_record(IisRecord **rec);
