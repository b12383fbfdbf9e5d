// A learned clause's common implications (see common_implications.h).
#include "mip/prop/common_implications.h"

#include "mip/prop/conflict_store.h"
#include "mip/prop/cover_probing.h"
#include "mip/prop/disjunction_implications.h"
#include "runtime/errors.h"

namespace {

// Runs the disjunction walk of the cover probing tables over a learned clause, lending it scratch
// arrays that live in the conflict store. Those arrays are carved from one block on first use and
// kept for later calls, so calls sharing a store must not overlap. The overload for a solve record
// builds the tables and hands on to the other one.
DisjunctionWork work_of(const ConflictStore *s) {
  return {s->cover_lower_list,  s->cover_upper_list,  s->cover_lower_count,
          s->cover_upper_count, s->cover_lower_value, s->cover_upper_value};
}

}  // namespace

int conflict_store_cover_work(ConflictStore *s) {
  if (!s) return ZRVERR_NULL_POINTER;
  // An existing block is left untouched, so zeroed counts are assured only by the call that makes
  // it.
  if (s->cover_work) return 0;
  // For 3 columns the block is 96 bytes: 6 doubles in the first 48, then 12 integers. A store
  // without columns still gets room for one.
  const uint64_t n = static_cast<uint64_t>(s->column_count > 0 ? s->column_count : 1);
  // Doubles first, so both halves stay aligned.
  void *block = mem_calloc(1, n * (2 * sizeof(double) + 4 * sizeof(int32_t)));
  if (!block) return ZRVERR_NO_MEMORY;
  double *d = static_cast<double *>(block);
  int32_t *i = reinterpret_cast<int32_t *>(d + 2 * n);
  s->cover_work = block;
  s->cover_lower_value = d;
  s->cover_upper_value = d + n;
  s->cover_lower_list = i;
  s->cover_upper_list = i + n;
  s->cover_lower_count = i + 2 * n;
  s->cover_upper_count = i + 3 * n;
  return 0;
}

int conflict_common_implications(Environment *env, const CoverProbeTables *t, ConflictStore *store, int32_t count,
                                 const int32_t *cols, const double *values, const char *kinds, int64_t *fixed,
                                 int64_t *tightened, bool apply) {
  if (fixed) *fixed = 0;
  if (tightened) *tightened = 0;
  if (!t || !store) return ZRVERR_NULL_POINTER;
  // The work arrays are sized by the store's column count, so tables of another width are refused
  // before anything is allocated.
  if (t->ncols != store->column_count) return ZRVERR_BAD_ARGUMENT;
  const int st = conflict_store_cover_work(store);
  if (st) return st;
  DisjunctionWork w = work_of(store);
  return cprobe_common_implications(env, t, count, cols, values, kinds, 0, &w, fixed, tightened, apply);
}

int conflict_common_implications(Environment *env, const Problem *lp, MipSolveRecord *rec, ConflictStore *store,
                                 int32_t count, const int32_t *cols, const double *values, const char *kinds,
                                 int64_t *fixed, int64_t *tightened, bool apply) {
  if (fixed) *fixed = 0;
  if (tightened) *tightened = 0;
  CoverProbeTables t{};
  if (!cprobe_tables_of(lp, rec, &t)) return ZRVERR_NULL_POINTER;
  return conflict_common_implications(env, &t, store, count, cols, values, kinds, fixed, tightened, apply);
}
