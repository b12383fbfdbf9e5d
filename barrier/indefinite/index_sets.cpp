// Int lists, bit sets and the binary search of the indefinite solver.
#include "barrier/indefinite/index_sets.h"

#include <cstring>

// Finds positions in ascending int arrays and converts index sets between two forms: a list that
// keeps append order and a bit map that absorbs duplicates. Lists are merged by adding them to one
// bit map, which is then read back as an ascending list and cleared for reuse. The read-back
// trusts the bit map's running count, so bits must be set through the setter here.
int indef_bsearch(int32_t key, const int32_t *a, int32_t len, int *not_found, TickCounter *tc) {
  int32_t lo = 0, hi = len - 1;
  uint64_t probes = 0;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    ++probes;
    if (a[mid] == key) {
      *not_found = 0;
      tick_add(tc, probes + 1);
      return mid;
    }
    if (a[mid] < key) lo = mid + 1;
    else hi = mid - 1;
  }
  *not_found = 1;
  tick_add(tc, probes + 1);
  // The insertion point: for key 6 in {2, 5, 9}, 5 moves lo to 2, 9 moves hi to 1, and 2 is
  // returned.
  return lo;
}

int intset_create(IntSet **out) {
  *out = nullptr;
  auto *s = static_cast<IntSet *>(mem_calloc(1, sizeof(IntSet)));
  if (!s) return ZRVERR_NO_MEMORY;
  s->items = static_cast<int32_t *>(mem_alloc(16 * sizeof(int32_t)));
  if (!s->items) {
    mem_free(&s);
    return ZRVERR_NO_MEMORY;
  }
  s->capacity = 16;
  *out = s;
  return 0;
}

// Empties the list without keeping its items; an equal capacity reuses the storage, and a request
// of 5 allocates 16.
int intset_reset(IntSet *s, int64_t capacity) {
  s->count = 0;
  if (capacity == s->capacity) return 0;
  int64_t cap = capacity < 16 ? 16 : capacity;
  mem_free(&s->items);
  s->items = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(cap) * sizeof(int32_t)));
  if (!s->items) {
    s->capacity = 0;
    return ZRVERR_NO_MEMORY;
  }
  s->capacity = cap;
  return 0;
}

// The old storage of dst goes first, so dst and src must be different sets. Capacity becomes
// exactly the count, so the next append reallocates.
int intset_copy(IntSet *dst, const IntSet *src) {
  mem_free(&dst->items);
  dst->count = 0;
  dst->capacity = 0;
  uint64_t bytes = static_cast<uint64_t>(src->count) * sizeof(int32_t);
  dst->items = static_cast<int32_t *>(mem_alloc(bytes ? bytes : 1));
  if (!dst->items) return ZRVERR_NO_MEMORY;
  if (src->count) memcpy(dst->items, src->items, bytes);
  dst->count = src->count;
  dst->capacity = src->count;
  return 0;
}

int intset_append(IntSet *s, int32_t value) {
  if (s->count >= s->capacity) {
    // A set copied from an empty one has capacity 0: doubling would keep it
    // at 0, so such a set grows to the creation size instead.
    int64_t cap = s->capacity < 16 ? 16 : 2 * s->capacity;
    auto *p = static_cast<int32_t *>(mem_realloc(s->items, static_cast<uint64_t>(cap) * sizeof(int32_t)));
    if (!p) return ZRVERR_NO_MEMORY;
    s->items = p;
    s->capacity = cap;
  }
  s->items[s->count++] = value;
  return 0;
}

// Returns 0 on a match and -1 otherwise, also for an empty list, so the result is not a truth
// value.
int intset_last_is(const IntSet *s, int32_t value) {
  return (s->count > 0 && s->items[s->count - 1] == value) ? 0 : -1;
}

// Lends the storage: a later append, reset or copy into the set may leave the pointer stale.
void intset_items(const IntSet *s, const int32_t **items, int32_t *count) {
  *items = s->items;
  *count = s->count;
}

void intset_free(IntSet **s) {
  if (!*s) return;
  mem_free(&(*s)->items);
  mem_free(s);
}

int bitset_create(BitSet **out, int32_t nbits) {
  *out = nullptr;
  auto *b = static_cast<BitSet *>(mem_calloc(1, sizeof(BitSet)));
  if (!b) return ZRVERR_NO_MEMORY;
  // With nbits 16 this gives 3 bytes, so index 16 itself still fits.
  b->nbytes = static_cast<int64_t>(nbits < 0 ? 0 : nbits) / 8 + 1;
  b->bytes = static_cast<unsigned char *>(mem_calloc(static_cast<uint64_t>(b->nbytes), 1));
  if (!b->bytes) {
    mem_free(&b);
    return ZRVERR_NO_MEMORY;
  }
  *out = b;
  return 0;
}

void bitset_set(BitSet *b, int32_t k) {
  unsigned char bit = static_cast<unsigned char>(1u << (k & 7));
  unsigned char &byte = b->bytes[k >> 3];
  // Counting only new bits keeps count equal to the number of distinct members.
  if (!(byte & bit)) {
    byte |= bit;
    ++b->count;
  }
}

void bitset_add_intset(const IntSet *s, BitSet *b) {
  for (int32_t i = 0; i < s->count; ++i) bitset_set(b, s->items[i]);
}

int bitset_to_intset(IntSet *s, const BitSet *b, int32_t nbits) {
  // Equal counts are taken as equal contents, which holds when s has distinct items that were all
  // added to b.
  if (b->count == s->count) return 0;
  if (s->capacity != b->count) {
    int st = intset_reset(s, b->count);
    if (st) return st;
  }
  s->count = 0;
  int64_t last = static_cast<int64_t>(nbits) / 8;
  for (int64_t byte = 0; byte <= last && byte < b->nbytes; ++byte) {
    unsigned v = b->bytes[byte];
    if (!v) continue;
    for (int bit = 0; bit < 8; ++bit)
      if (v & (1u << bit)) {
        int st = intset_append(s, static_cast<int32_t>(byte * 8 + bit));
        if (st) return st;
      }
  }
  return 0;
}

void bitset_clear(BitSet *b, int32_t nbits, const int32_t *list, int32_t len) {
  // Flipping bits pays only for short lists: with nbits 1000 (126 bytes), 15 items give 120 and
  // are flipped, 16 give 128 and the whole map is zeroed. The list must name each set bit exactly
  // once, since a repeated item would turn its bit back on.
  if (list && 8ll * len < static_cast<int64_t>(nbits) / 8 + 1) {
    for (int32_t i = 0; i < len; ++i) b->bytes[list[i] >> 3] ^= static_cast<unsigned char>(1u << (list[i] & 7));
  } else {
    memset(b->bytes, 0, static_cast<size_t>(b->nbytes));
  }
  b->count = 0;
}

void bitset_free(BitSet **b) {
  if (!*b) return;
  mem_free(&(*b)->bytes);
  mem_free(b);
}
