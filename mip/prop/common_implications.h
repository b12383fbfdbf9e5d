// What every literal of a learned clause implies, applied to the root
// bounds: the clause's literals form a disjunction that holds in every
// solution, so a bound change implied by each of them holds too. The six
// work arrays are the ones the thread's conflict store keeps, made on the
// first call.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct ConflictStore;
struct CoverProbeTables;
struct MipSolveRecord;
struct Problem;

// The store's work block (counts zeroed), allocated on first use; 0 or
// ZRVERR_NO_MEMORY.
int conflict_store_cover_work(ConflictStore *store);

// The common implications of count literals (cols, values, kinds) on the
// tables' bounds, with the store's work arrays. *fixed and *tightened (may
// be null) receive the counts; without apply the bounds are only read and
// the counts are what the changes would be. 0, ZRVERR_NO_MEMORY (nothing
// changed) or the argument errors of the disjunction walk.
int conflict_common_implications(Environment *env, const CoverProbeTables *t, ConflictStore *store, int32_t count,
                                 const int32_t *cols, const double *values, const char *kinds, int64_t *fixed,
                                 int64_t *tightened, bool apply = true);
// The same on the root bounds and tables of the solve record.
int conflict_common_implications(Environment *env, const Problem *lp, MipSolveRecord *rec, ConflictStore *store,
                                 int32_t count, const int32_t *cols, const double *values, const char *kinds,
                                 int64_t *fixed, int64_t *tightened, bool apply = true);
