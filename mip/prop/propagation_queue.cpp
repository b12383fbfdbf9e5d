// The propagation queue: a ring of items with one mark per possible item.
#include "mip/prop/propagation_queue.h"

#include <cstring>

namespace {

void charge(TickCounter *ticks, int64_t units) {
  if (ticks) tick_add(ticks, static_cast<uint64_t>(units));
}

}  // namespace

void prop_queue_init(PropQueue *q, int32_t size, int32_t *items, int32_t *marks, TickCounter *ticks) {
  q->head = 0;
  q->length = 0;
  q->size = size;
  q->items = items;
  q->marks = marks;
  if (size > 0 && marks) std::memset(marks, 0, sizeof(int32_t) * static_cast<size_t>(size));
  charge(ticks, size / 2 + 1);
}

void prop_queue_detach(PropQueue *q) { *q = PropQueue{}; }

void prop_queue_resize(PropQueue *q, int32_t new_size, int32_t *items, int32_t *marks, TickCounter *ticks) {
  const int32_t old_size = q->size;
  q->items = items;
  q->marks = marks;
  q->size = new_size;
  if (new_size <= old_size) return;
  // The logical end of the ring in the old numbering; items past old_size
  // had wrapped into the first slots.
  const int64_t end = int64_t{q->head} + q->length;
  if (end > old_size) {
    const int64_t fit_end = end < new_size ? end : new_size;
    const int64_t moved_up = fit_end - old_size;  // wrapped items that fit after the old end
    for (int64_t i = 0; i < moved_up; ++i) items[old_size + i] = items[i];
    // The rest still wraps in the new ring: move it down to the front.
    for (int64_t i = 0; i < end - fit_end; ++i) items[i] = items[moved_up + i];
    charge(ticks, end - old_size);
  }
  std::memset(marks + old_size, 0, sizeof(int32_t) * static_cast<size_t>(new_size - old_size));
  charge(ticks, (new_size - old_size) / 2 + 1);
}

void prop_queue_push(PropQueue *q, int32_t item) {
  int64_t tail = int64_t{q->head} + q->length;
  if (tail >= q->size) tail -= q->size;
  q->marks[item] = 1;
  q->items[tail] = item;
  ++q->length;
}

int32_t prop_queue_pop(PropQueue *q) {
  const int32_t item = q->items[q->head];
  if (++q->head == q->size) q->head = 0;
  --q->length;
  q->marks[item] = 0;
  return item;
}

int32_t prop_queue_pop_flagged(PropQueue *q, int32_t *flag) {
  const int32_t item = q->items[q->head];
  *flag = q->marks[item] >= 2 ? 1 : 0;
  return prop_queue_pop(q);
}

void prop_queue_clear(PropQueue *q, TickCounter *ticks) {
  if (q->length < q->size / 3) {
    // Zero only the queued items' marks: the ring from head to the array's
    // end, then the wrapped part from slot 0.
    int64_t first_end = int64_t{q->head} + q->length;
    int64_t wrapped = 0;
    if (first_end > q->size) {
      wrapped = first_end - q->size;
      first_end = q->size;
    }
    for (int64_t k = q->head; k < first_end; ++k) q->marks[q->items[k]] = 0;
    for (int64_t k = 0; k < wrapped; ++k) q->marks[q->items[k]] = 0;
    charge(ticks, q->length + 1);
  } else {
    if (q->size > 0) std::memset(q->marks, 0, sizeof(int32_t) * static_cast<size_t>(q->size));
    charge(ticks, q->size / 2 + 1);
  }
  q->head = 0;
  q->length = 0;
}
