// The memory of coefficient reduction: for every knapsack the MIP's
// coefficient reduction by LP has met (class weights with the capacity, and
// the class multiplicities), whether its row changed and, when it did, the
// new class coefficients with the new right-hand side. A knapsack met again
// is answered from here without a new LP; the reduced rows are stored as
// knapsacks of their own (unchanged), so a later presolve round that meets a
// rewritten row leaves it alone at once.
//
// Owned by the presolve record (PresolveData::coef_reduce_record), created
// by the pass on first use and freed with the record's working arrays.
//
// A key of length k+1 is (w_0 .. w_(k-1), b) with the multiplicities
// (m_0 .. m_(k-1), 0); its result (a_0 .. a_(k-1), beta) is kept only when its
// changed count is positive. Keys live back to back in the value arrays:
// key i occupies [key_start[i], key_start[i+1]). Two keys are equal when
// their lengths and all their values are exactly equal.
#pragma once
#include <cstdint>

#include "runtime/hashindex.h"
#include "runtime/ticks.h"

struct CoefReductionCache {
  HashIndex *index;      // committed keys by number
  int64_t *key_start;    // [key_capacity + 1] start of each key's values
  int32_t *changed;      // [key_capacity] changed count of each key
  double *weights;       // [value_capacity] key values (weights, capacity)
  double *mults;         // [value_capacity] multiplicities, 0 at the capacity
  double *results;       // [value_capacity] results of keys with a positive count
  int32_t key_count;     // committed keys
  int32_t key_capacity;
  int64_t value_count;   // values of the committed keys
  int64_t value_capacity;
  int32_t pending;       // length of the key appended by the last lookup, 0 when none
};

// Sizes at creation.
constexpr int32_t kCoefCacheSlots = 100000;
constexpr int32_t kCoefCacheKeys = 10000;
constexpr int64_t kCoefCacheValues = 100000;

// A cache of the sizes above; 1001 with nothing left allocated on failure.
int coefred_cache_create(CoefReductionCache **out);
// Frees the index, the arrays and the record; clears the pointer.
void coefred_cache_free(CoefReductionCache **cache);

// Appends the key (length values of weights and multiplicities) after the
// committed keys, growing the arrays when needed (1001 when that fails, the
// cache as before), and looks for an equal committed key: *changed receives
// its changed count and `result` (may be null) its result when that count is
// positive; *changed is -1 when there is none. The appended key stays
// uncommitted until coefred_cache_commit; the next lookup replaces it.
int coefred_cache_lookup(CoefReductionCache *cache, int32_t length, const double *weights, const double *mults,
                         int32_t *changed, double *result, TickCounter *ticks);
// Commits the key the last lookup appended with its changed count and, when
// the count is positive, its result (length values). 1003 when no key is
// pending, 1001 when the index cannot grow.
int coefred_cache_commit(CoefReductionCache *cache, int32_t changed, const double *result, TickCounter *ticks);

// The hash of key `id` over `buckets` (exposed for the tests of its spread).
int32_t coefred_cache_hash(const CoefReductionCache *cache, int32_t id, int32_t buckets);
