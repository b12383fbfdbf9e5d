// A subset of the integers 0 .. n-1 kept as a circular doubly linked list
// through a sentinel (the element n): constant-time insert, remove and
// membership test, iteration in list order. A non-member points to itself.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct LinkedSet {
  int32_t n;      // universe size; n is the sentinel
  int32_t *next;  // n + 1 entries
  int32_t *prev;  // n + 1 entries
};

// An empty set over 0 .. n-1 in one allocation. 0, or ZRVERR_NO_MEMORY
// (ZRVERR_BAD_ARGUMENT for a negative n) with *set null.
int linkedset_create(LinkedSet **set, int32_t n, TickCounter *ticks);
// Frees the set and clears the pointer; nothing for a null set.
void linkedset_free(LinkedSet **set);

// Insert e after (front) or before (back) the sentinel; nothing when e is a
// member already.
void linkedset_push_front(LinkedSet *set, int32_t e);
void linkedset_push_back(LinkedSet *set, int32_t e);
// Unlinks e; nothing for a non-member.
void linkedset_remove(LinkedSet *set, int32_t e);
// Removes every member, walking from the first.
void linkedset_clear(LinkedSet *set);

inline bool linkedset_contains(const LinkedSet *set, int32_t e) { return set->next[e] != e; }
inline bool linkedset_empty(const LinkedSet *set) { return set->next[set->n] == set->n; }
// Iteration: for (e = linkedset_first(s); e != s->n; e = linkedset_next(s, e)).
inline int32_t linkedset_first(const LinkedSet *set) { return set->next[set->n]; }
inline int32_t linkedset_next(const LinkedSet *set, int32_t e) { return set->next[e]; }
