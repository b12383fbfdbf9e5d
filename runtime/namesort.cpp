// Sorted name indexes: an index array ordered by the names it points to,
// and the binary lookup in it that first tries the place after the last hit.
#include "runtime/namesort.h"

#include <atomic>
#include <cstring>

namespace {

template <class I> void shell_sort_names(I n, char *const *names, I *index, TickCounter *ticks) {
  uint64_t work = 0;
  for (I gap = n / 2; gap > 0; gap /= 2) {
    for (I i = gap; i < n; ++i) {
      I v = index[i];
      I j = i;
      while (j >= gap && strcmp(names[index[j - gap]], names[v]) > 0) {
        index[j] = index[j - gap];
        j -= gap;
        ++work;
      }
      index[j] = v;
      ++work;
    }
  }
  if (ticks) tick_add(ticks, 2 * work + 1);
}

// Last-hit hints of the sorted lookups. Shared by every lookup; a stale or
// foreign hint costs one comparison and never changes a result.
std::atomic<int64_t> g_lookup_hint32{0};
std::atomic<int64_t> g_lookup_hint64{0};

template <class I>
I lookup_sorted(Environment *env, char *const *names, const char *name, const I *index, I n,
                std::atomic<int64_t> *hint_word) {
  if (!name) return -1;
  I lo = 0, hi = n - 1;
  I hint = I(hint_word->load(std::memory_order_relaxed));
  uint64_t steps = 0;
  if (hint >= 0 && hint < n) {
    int c = strcmp(name, names[index[hint]]);
    if (c == 0) {
      hint_word->store(int64_t(hint) + 1, std::memory_order_relaxed);
      return index[hint];
    }
    if (c < 0) hi = hint - 1;
    else lo = hint + 1;
  }
  while (lo <= hi) {
    ++steps;
    I mid = lo + (hi - lo) / 2;
    int c = strcmp(name, names[index[mid]]);
    if (c == 0) {
      hint_word->store(int64_t(mid) + 1, std::memory_order_relaxed);
      if (env) tick_add(env_counter(env), 2 * steps + 3);
      return index[mid];
    }
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  if (env) tick_add(env_counter(env), 2 * steps + 1);
  return -1;
}

}  // namespace

void mps_sort_names(int32_t n, char *const *names, int32_t *index, TickCounter *ticks) {
  shell_sort_names<int32_t>(n, names, index, ticks);
}
void mps_sort_names64(int64_t n, char *const *names, int64_t *index, TickCounter *ticks) {
  shell_sort_names<int64_t>(n, names, index, ticks);
}

int32_t mps_lookup_name(Environment *env, char *const *names, const char *name, const int32_t *index, int32_t n) {
  return lookup_sorted<int32_t>(env, names, name, index, n, &g_lookup_hint32);
}
int64_t mps_lookup_name64(Environment *env, char *const *names, const char *name, const int64_t *index,
                          int64_t n) {
  return lookup_sorted<int64_t>(env, names, name, index, n, &g_lookup_hint64);
}
