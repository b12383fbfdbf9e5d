// Shared work statistics: seven counters under a reader-writer lock.
#include "mip/run/work_statistics.h"

int stats_create(Environment *env, SharedWorkStats **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  auto *s = static_cast<SharedWorkStats *>(mem_calloc(1, sizeof(SharedWorkStats)));
  if (!s) return ZRVERR_NO_MEMORY;
  if (int st = lock_rw_init(env, &s->lock)) {
    mem_free(&s);
    return st;
  }
  *out = s;
  return 0;
}

int stats_clone(Environment *env, SharedWorkStats **out, const SharedWorkStats *src) {
  if (int st = stats_create(env, out)) return st;
  if (src) stats_copy(src, *out);
  return 0;
}

void stats_free(SharedWorkStats **stats) {
  if (!stats || !*stats) return;
  lock_rw_destroy(&(*stats)->lock);
  mem_free(stats);
}

void stats_subtract(const SharedWorkStats *a, SharedWorkStats *b) {
  for (int32_t k = 0; k < WORK_STATS_COUNT; ++k) b->counters[k] -= a->counters[k];
}

void stats_add(SharedWorkStats *a, const SharedWorkStats *b) {
  for (int32_t k = 0; k < WORK_STATS_COUNT; ++k) a->counters[k] += b->counters[k];
}

void stats_copy(const SharedWorkStats *source, SharedWorkStats *target) {
  for (int32_t k = 0; k < WORK_STATS_COUNT; ++k) target->counters[k] = source->counters[k];
}

int stats_add_locked(Environment *env, SharedWorkStats *stats, const int64_t delta[WORK_STATS_COUNT]) {
  if (!stats || !delta) return ZRVERR_NULL_POINTER;
  if (int st = lock_rw_write(env, &stats->lock)) return st;
  for (int32_t k = 0; k < WORK_STATS_COUNT; ++k) stats->counters[k] += delta[k];
  lock_rw_unlock(&stats->lock);
  return 0;
}

int stats_read_locked(Environment *env, SharedWorkStats *stats, int64_t out[WORK_STATS_COUNT]) {
  if (!stats || !out) return ZRVERR_NULL_POINTER;
  if (int st = lock_rw_read(env, &stats->lock)) return st;
  for (int32_t k = 0; k < WORK_STATS_COUNT; ++k) out[k] = stats->counters[k];
  lock_rw_unlock(&stats->lock);
  return 0;
}
