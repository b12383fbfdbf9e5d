// Shared work statistics: seven counters raised and read atomically.
#include "mip/run/work_statistics.h"

#include <atomic>

namespace {

// atomic_ref of a const type is not available before C++26, so the const is cast away; the counter
// is only read here.
int64_t load(const int64_t &v) {
  return std::atomic_ref<int64_t>(const_cast<int64_t &>(v)).load(std::memory_order_relaxed);
}
void store(int64_t &v, int64_t x) { std::atomic_ref<int64_t>(v).store(x, std::memory_order_relaxed); }
// Relaxed order keeps concurrent adds from losing an increment but orders nothing between counters
// or with other data.
void add(int64_t &v, int64_t x) { std::atomic_ref<int64_t>(v).fetch_add(x, std::memory_order_relaxed); }

}  // namespace

int stats_create(Environment *, SharedWorkStats **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = static_cast<SharedWorkStats *>(mem_calloc(1, sizeof(SharedWorkStats)));
  return *out ? 0 : ZRVERR_NO_MEMORY;
}

int stats_clone(Environment *env, SharedWorkStats **out, const SharedWorkStats *src) {
  if (int st = stats_create(env, out)) return st;
  // With a null source the new record keeps its zeros and the call still succeeds.
  if (src) stats_copy(src, *out);
  return 0;
}

void stats_free(SharedWorkStats **stats) {
  if (!stats || !*stats) return;
  mem_free(stats);
}

// The second argument is the one changed, unlike in stats_add: with a at 10 and b at 14, b becomes
// 4, the increment stats_add can then add to a shared record.
void stats_subtract(const SharedWorkStats *a, SharedWorkStats *b) {
  for (int32_t k = 0; k < WORK_STATS_COUNT; ++k) add(b->counters[k], -load(a->counters[k]));
}

void stats_add(SharedWorkStats *a, const SharedWorkStats *b) {
  for (int32_t k = 0; k < WORK_STATS_COUNT; ++k) add(a->counters[k], load(b->counters[k]));
}

// Each counter is loaded and stored separately, so adds running meanwhile can leave a mix of older
// and newer counts; an add to target between the two steps is overwritten.
void stats_copy(const SharedWorkStats *source, SharedWorkStats *target) {
  for (int32_t k = 0; k < WORK_STATS_COUNT; ++k) store(target->counters[k], load(source->counters[k]));
}

int stats_add_shared(Environment *, SharedWorkStats *stats, const int64_t delta[WORK_STATS_COUNT]) {
  if (!stats || !delta) return ZRVERR_NULL_POINTER;
  for (int32_t k = 0; k < WORK_STATS_COUNT; ++k) add(stats->counters[k], delta[k]);
  return 0;
}

// The values in out need not belong to one moment.
int stats_read_shared(Environment *, const SharedWorkStats *stats, int64_t out[WORK_STATS_COUNT]) {
  if (!stats || !out) return ZRVERR_NULL_POINTER;
  for (int32_t k = 0; k < WORK_STATS_COUNT; ++k) out[k] = load(stats->counters[k]);
  return 0;
}
