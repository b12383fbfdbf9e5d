// Small containers of the sparse indefinite LDL^T solver: the growable int
// list that holds a supernode's dependent set, the bit set that merges
// dependent sets when delayed columns move to a parent, and the binary search
// of an ascending int array that every lookup of the solver uses.
// Callers: barrier/indef_*.cpp only. Statuses: 0, or 1001 when an allocation
// fails; a container is then still safe to free.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct IntSet {
  int32_t count;     // items held
  int32_t *items;    // storage of `capacity` entries
  int64_t capacity;  // allocated entries
};

struct BitSet {
  unsigned char *bytes;  // bit k is bit (k mod 8) of byte k/8
  int32_t count;         // bits set
  int64_t nbytes;        // nbits/8 + 1
};

// Binary search of key in an ascending array: the index of an equal element
// with *not_found 0, else the first position whose element exceeds the key
// (len when none does) with *not_found 1.
int indef_bsearch(int32_t key, const int32_t *a, int32_t len, int *not_found, TickCounter *tc);

int intset_create(IntSet **out);
int intset_reset(IntSet *s, int64_t capacity);
int intset_copy(IntSet *dst, const IntSet *src);
int intset_append(IntSet *s, int32_t value);
int intset_last_is(const IntSet *s, int32_t value);
void intset_items(const IntSet *s, const int32_t **items, int32_t *count);
void intset_free(IntSet **s);

int bitset_create(BitSet **out, int32_t nbits);
void bitset_set(BitSet *b, int32_t k);
void bitset_add_intset(const IntSet *s, BitSet *b);
int bitset_to_intset(IntSet *s, const BitSet *b, int32_t nbits);
void bitset_clear(BitSet *b, int32_t nbits, const int32_t *list, int32_t len);
void bitset_free(BitSet **b);
