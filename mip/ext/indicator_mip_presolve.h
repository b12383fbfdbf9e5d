// Indicator entries inside presolve: the working copy of the problem's
// indicator table (PresolveData::ind_data) loaded at set-up, the lock bits
// that keep dual reductions from moving its columns the wrong way, the
// reductions of the MIP presolve over the entries, the fixing loop at the
// end of a presolve run, the rewrite of big-M rows into entries, and the
// move of entries onto the kept column when the aggregator substitutes one.
//
// Lock bits of col_keep: IND_LOCK_MEMBER marks a column of a live entry,
// IND_LOCK_UP a column whose rise can violate an entry, IND_LOCK_DOWN one
// whose fall can. The presolve reductions that move columns by dual
// arguments test the up and down groups of col_keep.
//
// Infeasibility: "Infeasible indicator constraint\n" on the results channel
// (when the presolve messages are on and the run is not quiet), then
// ZRVERR_PRESOLVE_INFEASIBLE at once, the entries seen so far keeping their
// new states.
#pragma once
#include <cstdint>

#include "model/mipparts.h"
#include "presolve/driver/presolve.h"

constexpr int32_t IND_LOCK_MEMBER = 0x1000;
constexpr int32_t IND_LOCK_UP = 0x2000;
constexpr int32_t IND_LOCK_DOWN = 0x4000;
constexpr int32_t IND_LOCK_ALL = IND_LOCK_MEMBER | IND_LOCK_UP | IND_LOCK_DOWN;

// Sets the lock bits of every entry that is not dropped: the binary column
// of an entry active on one gets member and up, active on zero member and
// down, an unconditional entry nothing; the target column of an 'L' entry
// member and up, 'G' member and down, 'E' all three.
void ind_mark_column_locks(const IndicatorData *t, int32_t *col_keep, TickCounter *ticks);

// The set-up's load: a copy of work's table in pd->ind_data (nothing
// without a table or entries), each entry's binary column made 'B' with
// bounds clipped to [0, 1], both incidence lists over the column capacity,
// the lock bits. ZRVERR_INDEX_RANGE for an entry whose columns lie outside
// the working problem, ZRVERR_BAD_SENSE for a sense other than 'L', 'G' or
// 'E', ZRVERR_NO_MEMORY; the copy is freed on every failure.
int ind_presolve_load(Environment *env, Problem *work, PresolveData *pd);
void ind_presolve_release(PresolveData *pd);

// The indicator reductions of the MIP presolve on lp's record: one pass
// over the entries (fixed binaries, redundant and violated entries,
// unconditional entries turned into bounds), the fixing loop, then the
// lock bits afresh. 0, ZRVERR_PRESOLVE_INFEASIBLE or a service's status.
int ind_mip_presolve(Environment *env, Problem *lp);
// The fixing loop alone, when the record holds entries (the end of a
// presolve run). 0, ZRVERR_PRESOLVE_INFEASIBLE or a service's status.
int ind_presolve_final_pass(Environment *env, PresolveData *pd);

// Rows in which one binary column z with coefficient a acts as a big-M
// switch (|a| above the threshold pd->p2096 and above the row's excess)
// are rewritten: a*z gives way to a new continuous column k with k's range
// that of a*z, and an entry ties k to z. Nothing while the threshold is
// above 5e74. 0, ZRVERR_NO_MEMORY, ZRVERR_SIZE_LIMITS or a service's status.
int ind_from_bigm_rows(Environment *env, Problem *lp, PresolveData *pd);

// The working column j is replaced through a*x_j + b*x_k = c: entries on j
// (as binary or as target) move to k, with the complement and the sense
// turned as the relation asks, and k gets their lock bits.
void ind_substitute_column(PresolveData *pd, int32_t j, int32_t k, double a, double b, double c, TickCounter *ticks);
