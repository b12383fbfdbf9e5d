// Work list of the MIP's bound-propagation loops: a first-in first-out ring
// of small integer items (row sides, sets, columns, conflicts) with one mark
// per possible item, so an item is never queued twice and a loop tells in
// constant time whether it is waiting. The queue owns nothing: both arrays
// belong to the caller, sized for the number of possible items.
//
// Marks: 0 not queued, 1 queued; a caller may raise a mark to 2 for an item
// noted again while queued (reported by the flagged pop), or set one without
// pushing to keep the item out until the marks are next zeroed. The queue
// itself writes only 1 (push) and 0 (pop, clear, init).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PropQueue {
  int32_t head;    // slot of the next item to pop
  int32_t length;  // items queued
  int32_t size;    // slots, and the number of possible items 0 .. size-1
  int32_t *items;  // ring of slots (caller's)
  int32_t *marks;  // one mark per possible item (caller's)
};

// Empty queue over the arrays; zeroes all size marks; charges size/2 + 1.
void prop_queue_init(PropQueue *q, int32_t size, int32_t *items, int32_t *marks, TickCounter *ticks);
// A queue without storage.
void prop_queue_detach(PropQueue *q);
// The caller has reallocated both arrays to new_size, old contents in the
// first slots. Growing zeroes the new marks and re-lays the ring so the
// queued items pop in the same order; head and length are kept.
void prop_queue_resize(PropQueue *q, int32_t new_size, int32_t *items, int32_t *marks, TickCounter *ticks);
// Sets the item's mark to 1 and appends it. Tests neither the mark nor the
// room: callers push only items whose mark is 0.
void prop_queue_push(PropQueue *q, int32_t item);
// Takes the front item and zeroes its mark; the caller knows length > 0.
int32_t prop_queue_pop(PropQueue *q);
// As prop_queue_pop; *flag is 1 when the item's mark was 2 or more.
int32_t prop_queue_pop_flagged(PropQueue *q, int32_t *flag);
// Empties the queue and zeroes the marks of the queued items (all marks
// when a third or more of the slots were in use).
void prop_queue_clear(PropQueue *q, TickCounter *ticks);

inline bool prop_queue_empty(const PropQueue *q) { return q->length == 0; }
