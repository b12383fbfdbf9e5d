// The knapsack cache of coefficient reduction (see coef_reduction_cache.h).
#include "presolve/working/coef_reduction_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/core.h"

namespace {

// Grows *p from `used` kept elements to `want` elements; false (the array as
// before) when the allocation fails.
template <class T> bool grow(T **p, int64_t used, int64_t want) {
  // Allocates and copies instead of reallocating, so the old array stays valid until the new one
  // exists. Elements beyond `used` are left unset.
  T *q = static_cast<T *>(mem_alloc(static_cast<uint64_t>(want) * sizeof(T)));
  if (!q) return false;
  if (used > 0) std::memcpy(q, *p, static_cast<size_t>(used) * sizeof(T));
  mem_free(p);
  *p = q;
  return true;
}

const CoefReductionCache *cache_of(void *context) { return static_cast<const CoefReductionCache *>(context); }

// The index stores ids, not the numbers themselves; the callbacks use an id to find the weights
// and multiplicities in the cache passed as context.
int32_t key_id(const void *key) { return static_cast<const HashKey *>(key)->i32; }

// Runs over the 2(k+1) 32-bit words of the weights and of the multiplicities
// in step, the low word of each double first.
int hash_of(void *context, const void *key, int32_t buckets) {
  return coefred_cache_hash(cache_of(context), key_id(key), buckets);
}

// Two keys match when their lengths and all their values are equal, with no tolerance. The length
// test comes first, so the loop cannot run past the shorter key.
int equal_of(void *context, const void *probe, const void *stored) {
  const CoefReductionCache *c = cache_of(context);
  const int32_t p = key_id(probe), s = key_id(stored);
  const int64_t pb = c->key_start[p], sb = c->key_start[s];
  const int64_t len = c->key_start[p + 1] - pb;
  if (c->key_start[s + 1] - sb != len) return 0;
  for (int64_t t = 0; t < len; ++t)
    if (c->weights[pb + t] != c->weights[sb + t] || c->mults[pb + t] != c->mults[sb + t]) return 0;
  return 1;
}

}  // namespace

// Each step equals two rounds of h = 31 * h + word, first the weight word and then the
// multiplicity word, wrapping modulo 2^32. For the single pair (1.0, 1.0) the low words are 0 and
// the high words 1072693248, so h ends as 32 * 1072693248 mod 2^32 = 4261412864, which is bucket
// 864 of 1000.
int32_t coefred_cache_hash(const CoefReductionCache *cache, int32_t id, int32_t buckets) {
  const int64_t b = cache->key_start[id], e = cache->key_start[id + 1];
  uint32_t h = 0;
  for (int64_t t = b; t < e; ++t) {
    uint64_t wb = 0, mb = 0;
    std::memcpy(&wb, &cache->weights[t], sizeof wb);
    std::memcpy(&mb, &cache->mults[t], sizeof mb);
    const uint32_t w[2] = {static_cast<uint32_t>(wb), static_cast<uint32_t>(wb >> 32)};
    const uint32_t m[2] = {static_cast<uint32_t>(mb), static_cast<uint32_t>(mb >> 32)};
    for (int half = 0; half < 2; ++half) h = m[half] + 961u * h + 31u * w[half];
  }
  return buckets > 0 ? static_cast<int32_t>(h % static_cast<uint32_t>(buckets)) : 0;
}

int coefred_cache_create(CoefReductionCache **out) {
  *out = nullptr;
  // The zeroed block makes every pointer null at first, so a creation that fails halfway can go
  // through the ordinary free routine.
  auto *c = static_cast<CoefReductionCache *>(mem_calloc(1, sizeof(CoefReductionCache)));
  if (!c) return ZRVERR_NO_MEMORY;
  c->key_capacity = kCoefCacheKeys;
  c->value_capacity = kCoefCacheValues;
  // Zeroed so that key_start[0] is 0. The extra entry holds the end of the last key.
  c->key_start = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(kCoefCacheKeys) + 1, sizeof(int64_t)));
  c->changed = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(kCoefCacheKeys) * sizeof(int32_t)));
  c->weights = static_cast<double *>(mem_alloc(static_cast<uint64_t>(kCoefCacheValues) * sizeof(double)));
  c->mults = static_cast<double *>(mem_alloc(static_cast<uint64_t>(kCoefCacheValues) * sizeof(double)));
  c->results = static_cast<double *>(mem_alloc(static_cast<uint64_t>(kCoefCacheValues) * sizeof(double)));
  int st = 0;
  if (c->key_start && c->changed && c->weights && c->mults && c->results)
    c->index = hash_create(c, hash_of, equal_of, kCoefCacheSlots, HASH_KEY_INT, &st);
  // The index stays null if an array is missing or its own creation failed, so one test covers
  // both cases.
  if (!c->index) {
    coefred_cache_free(&c);
    return ZRVERR_NO_MEMORY;
  }
  *out = c;
  return 0;
}

void coefred_cache_free(CoefReductionCache **cache) {
  if (!cache || !*cache) return;
  CoefReductionCache *c = *cache;
  hash_free(&c->index);
  mem_free(&c->key_start);
  mem_free(&c->changed);
  mem_free(&c->weights);
  mem_free(&c->mults);
  mem_free(&c->results);
  mem_free(cache);
}

// Writes the key into the slot just past the committed ones and searches with that slot's id, so
// the callbacks can treat it like a stored key. On return *changed is -1 for a miss, otherwise the
// stored count; results are copied only if that count is positive and `result` is given. The next
// lookup overwrites a key that was not committed.
int coefred_cache_lookup(CoefReductionCache *cache, int32_t length, const double *weights, const double *mults,
                         int32_t *changed, double *result, TickCounter *ticks) {
  *changed = -1;
  if (!cache || length <= 0 || !weights || !mults) return ZRVERR_BAD_ARGUMENT;
  cache->pending = 0;
  // Room for one more key and its values; a failed growth leaves the arrays
  // that did grow larger and everything stored intact.
  if (cache->key_count >= cache->key_capacity) {
    // Doubles the capacity, within a limit that keeps want + 1 inside int32. key_start has one
    // entry more than there are keys: with 4 keys at capacity 4 it keeps 5 entries and grows to 9,
    // while `changed` goes from 4 to 8.
    const int64_t want = std::max<int64_t>(2 * int64_t{cache->key_capacity}, int64_t{cache->key_count} + 1);
    if (want > INT32_MAX - 1) return ZRVERR_NO_MEMORY;
    if (!grow(&cache->key_start, int64_t{cache->key_count} + 1, want + 1) ||
        !grow(&cache->changed, cache->key_count, want))
      return ZRVERR_NO_MEMORY;
    cache->key_capacity = static_cast<int32_t>(want);
  }
  if (cache->value_count + length > cache->value_capacity) {
    const int64_t want = std::max(2 * cache->value_capacity, cache->value_count + length);
    if (!grow(&cache->weights, cache->value_count, want) || !grow(&cache->mults, cache->value_count, want) ||
        !grow(&cache->results, cache->value_count, want))
      return ZRVERR_NO_MEMORY;
    cache->value_capacity = want;
  }
  const int32_t id = cache->key_count;
  // The start of the new slot equals value_count, as both advance by the key length in a commit.
  // The values written here are not counted until then.
  const int64_t at = cache->key_start[id];
  std::memcpy(cache->weights + at, weights, static_cast<size_t>(length) * sizeof(double));
  std::memcpy(cache->mults + at, mults, static_cast<size_t>(length) * sizeof(double));
  cache->key_start[id + 1] = at + length;
  cache->pending = length;
  tick_add(ticks, static_cast<uint64_t>(4 * length + 1));

  // The waiting key is not in the index yet, so it cannot find itself; a hit is the id of an
  // earlier equal key.
  const int32_t found = hash_find_int(cache->index, id);
  if (found < 0) return 0;
  *changed = cache->changed[found];
  if (*changed > 0 && result)
    std::memcpy(result, cache->results + cache->key_start[found], static_cast<size_t>(length) * sizeof(double));
  return 0;
}

// Makes the key of the last lookup permanent, together with its outcome. It needs that lookup's
// pending length, so a second commit without a new lookup is refused.
int coefred_cache_commit(CoefReductionCache *cache, int32_t changed, const double *result, TickCounter *ticks) {
  if (!cache || cache->pending <= 0) return ZRVERR_BAD_ARGUMENT;
  if (changed > 0 && !result) return ZRVERR_NULL_POINTER;
  const int32_t id = cache->key_count;
  const int64_t at = cache->key_start[id];
  const int32_t length = cache->pending;
  // Inserting comes first: if it fails, the counts and the pending key are still as the lookup
  // left them.
  if (int st = hash_insert_int(cache->index, id, id)) return st;
  cache->changed[id] = changed;
  // With no change the result slots stay unwritten, which is why the lookup tests the count before
  // it copies.
  if (changed > 0) std::memcpy(cache->results + at, result, static_cast<size_t>(length) * sizeof(double));
  cache->key_count++;
  cache->value_count += length;
  cache->pending = 0;
  tick_add(ticks, static_cast<uint64_t>(length + 1));
  return 0;
}
