// A set of (index, value) pairs with an optional map from index to slot, used
// for the superbasic lists of a solution record.
#pragma once
#include <cstdint>

struct TickCounter;

struct IndexedValueList {
  int32_t count;
  int32_t capacity;  // most entries the list may hold
  int32_t alloc;     // entries the arrays hold now (grown on demand)
  int32_t *index;
  double *value;
  int32_t *pos;     // index -> slot, or null when the list keeps no map
  int32_t pos_size; // entries of pos
};

// Empties the list with room for capacity entries (no position map); 0 or 1001.
int ivlist_init(IndexedValueList *list, int32_t capacity);
void ivlist_free(IndexedValueList *list);
// Slot of an index, or -1.
int32_t splx_idxlist_find(const IndexedValueList *list, int32_t index);
// Stores index in the given slot, recording the slot in the position map.
void splx_idxlist_put_at(IndexedValueList *list, int32_t slot, int32_t index);
// Removes the entry in a slot (the last entry moves into it).
void splx_idxlist_remove_at(IndexedValueList *list, int32_t slot);
// Removes an index when present.
void splx_idxlist_remove(IndexedValueList *list, int32_t index);
// Stores a value for an index (update or append, doubling when full); 0 or 1001.
int splx_idxlist_set(IndexedValueList *list, int32_t index, TickCounter *ticks, double value);
