// The linked set of the greedy cover (see linked_set.h).
#include "mip/heur/linked_set.h"

#include "runtime/errors.h"

// Places the struct and both link arrays in one block, so a single free releases them all.
int linkedset_create(LinkedSet **set, int32_t n, TickCounter *ticks) {
  if (!set) return ZRVERR_NULL_POINTER;
  *set = nullptr;
  if (n < 0) return ZRVERR_BAD_ARGUMENT;
  const uint64_t links = static_cast<uint64_t>(n) + 1;
  // Rounds the struct size up to a multiple of 16, so 24 bytes would put the links at offset 32.
  const uint64_t header = (sizeof(LinkedSet) + 15) & ~uint64_t(15);
  auto *block = static_cast<unsigned char *>(mem_alloc(header + 2 * links * sizeof(int32_t)));
  if (!block) return ZRVERR_NO_MEMORY;
  LinkedSet *s = reinterpret_cast<LinkedSet *>(block);
  s->n = n;
  s->next = reinterpret_cast<int32_t *>(block + header);
  s->prev = s->next + links;
  // Self-links mark every element as a non-member, and the sentinel's own self-link is the empty
  // list.
  for (int32_t e = 0; e <= n; ++e) s->next[e] = s->prev[e] = e;
  tick_add(ticks ? ticks : tick_default_counter(), 2 * links);
  *set = s;
  return 0;
}

void linkedset_free(LinkedSet **set) {
  if (set && *set) mem_free(set);
}

void linkedset_push_front(LinkedSet *s, int32_t e) {
  if (linkedset_contains(s, e)) return;
  // In an empty set this is the sentinel n, so the writes below need no special case.
  const int32_t first = s->next[s->n];
  s->next[s->n] = e;
  s->next[e] = first;
  s->prev[first] = e;
  s->prev[e] = s->n;
}

void linkedset_push_back(LinkedSet *s, int32_t e) {
  if (linkedset_contains(s, e)) return;
  const int32_t last = s->prev[s->n];
  s->next[last] = e;
  s->next[e] = s->n;
  s->prev[e] = last;
  s->prev[s->n] = e;
}

// The caller must not pass n: in a non-empty set the sentinel passes the membership test.
void linkedset_remove(LinkedSet *s, int32_t e) {
  if (!linkedset_contains(s, e)) return;
  s->next[s->prev[e]] = s->next[e];
  s->prev[s->next[e]] = s->prev[e];
  // Comes last because the relinking above still reads e's old neighbours.
  s->next[e] = s->prev[e] = e;
}

void linkedset_clear(LinkedSet *s) {
  int32_t e = s->next[s->n];
  while (e != s->n) {
    // Read before the self-link below, which would otherwise trap the walk on e.
    const int32_t after = s->next[e];
    s->next[e] = s->prev[e] = e;
    e = after;
  }
  s->next[s->n] = s->prev[s->n] = s->n;
}
