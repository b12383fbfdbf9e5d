// Undo trail over a caller's double array (see reversible_values.h).
#include "mip/prop/reversible_values.h"

#include <cmath>
#include <cstring>

#include "runtime/blockpool.h"
#include "runtime/errors.h"

namespace {

// Takes one trail array of count elements from the cache and zero-fills it
// when asked (the cache's tag-0 blocks are not cleared).
template <class T> int take_array(BlockCache *cache, T **out, int32_t count, bool zero) {
  void *block = nullptr;
  // A count of 0 still asks for one element, so an empty record gets real blocks: with n = 0 an
  // int32_t array takes 4 bytes.
  const uint64_t bytes = sizeof(T) * static_cast<uint64_t>(count > 0 ? count : 1);
  if (!cache) return ZRVERR_NO_MEMORY;
  const int st = mem_cache_get(cache, &block, bytes, 0);
  if (st != 0) return st;
  if (zero) std::memset(block, 0, bytes);
  *out = static_cast<T *>(block);
  return 0;
}

// Nulling the pointer lets prop_rev_free run twice, or on a record that prop_rev_clear has just
// emptied, without returning a block a second time.
template <class T> void give_array(BlockCache *cache, T **array) {
  if (!*array) return;
  void *block = *array;
  mem_cache_put(cache, &block);
  *array = nullptr;
}

}  // namespace

void prop_rev_clear(RevArray *r) {
  r->size = 0;
  r->values = nullptr;
  r->trail_len = 0;
  r->trail_index = nullptr;
  r->trail_saved = nullptr;
  r->trail_pos = nullptr;
  r->undone_len = 0;
  r->protected_len = 0;
}

// The trail pointers are written only as each array is obtained, so after a failure the later ones
// keep what they held on entry. The record should therefore come from prop_rev_clear, or
// prop_rev_free would take leftovers for blocks.
int prop_rev_create(Environment *env, RevArray *r, int32_t n, double *values) {
  r->size = n;
  r->values = values;
  r->trail_len = 0;
  r->undone_len = 0;
  r->protected_len = 0;
  BlockCache *cache = env ? env->block_cache : nullptr;
  int st = take_array(cache, &r->trail_index, n, true);
  if (st == 0) st = take_array(cache, &r->trail_pos, n, true);
  // Left uncleared because a slot is always written before trail_len grows over it, whereas
  // trail_pos is read for indices that were never trailed.
  if (st == 0) st = take_array(cache, &r->trail_saved, n, false);
  return st;
}

void prop_rev_free(Environment *env, RevArray *r) {
  r->trail_len = 0;
  r->undone_len = 0;
  r->protected_len = 0;
  BlockCache *cache = env ? env->block_cache : nullptr;
  give_array(cache, &r->trail_index);
  give_array(cache, &r->trail_pos);
  give_array(cache, &r->trail_saved);
}

// Only the first change of an index appends to the trail; later ones overwrite the value and keep
// the saved original. An index thus appears at most once, and n slots are enough.
void prop_rev_set(RevArray *r, int32_t i, double x) {
  double *values = r->values;
  const int32_t p = r->trail_pos[i];
  if (p >= 0 && p < r->trail_len && r->trail_index[p] == i) {
    if (std::fabs(values[i] - x) > 0.0 && p < r->protected_len) {
      // The entry leaves the protected prefix: it trades places with the
      // prefix's last entry, which stays protected.
      const int32_t last = r->protected_len - 1;
      // With trail indices 4, 7, 9 and protected_len 2, changing 4 again moves 7 to slot 0 and 4
      // to slot 1, then shrinks the prefix to 1. Saved values and positions must move along, or
      // the membership test would fail for both.
      if (p < last) {
        const int32_t other = r->trail_index[last];
        const double saved = r->trail_saved[last];
        r->trail_index[last] = i;
        r->trail_saved[last] = r->trail_saved[p];
        r->trail_pos[i] = last;
        r->trail_index[p] = other;
        r->trail_saved[p] = saved;
        r->trail_pos[other] = p;
      }
      r->protected_len = last;
    }
    values[i] = x;
    return;
  }
  const int32_t k = r->trail_len;
  r->trail_pos[i] = k;
  r->trail_index[k] = i;
  r->trail_saved[k] = values[i];
  r->trail_len = k + 1;
  values[i] = x;
}

double prop_rev_before(const RevArray *r, int32_t i) {
  // An index off the trail is unchanged, so its current value is the answer.
  return prop_rev_holds(r, i) ? r->trail_saved[r->trail_pos[i]] : r->values[i];
}

// Since no index repeats, the sweep order does not matter. protected_len stays as it was, so the
// undone entries can still be split at the mark; call prop_rev_reset or prop_rev_mark before the
// next trial, because prop_rev_set compares new positions with that prefix.
void prop_rev_undo(RevArray *r, TickCounter *ticks) {
  const int32_t len = r->trail_len;
  double *values = r->values;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t i = r->trail_index[k];
    const double during = values[i];
    values[i] = r->trail_saved[k];
    r->trail_saved[k] = during;
  }
  r->undone_len = len;
  r->trail_len = 0;
  if (ticks) tick_add(ticks, 2 * static_cast<uint64_t>(len) + 1);
}

// Stale trail_pos entries may remain: with trail_len 0 no position passes the membership test, so
// the cost does not depend on n.
void prop_rev_reset(RevArray *r) {
  r->trail_len = 0;
  r->undone_len = 0;
  r->protected_len = 0;
}

void prop_rev_mark(RevArray *r) { r->protected_len = r->trail_len; }
