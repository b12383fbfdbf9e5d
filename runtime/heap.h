// Binary heaps: a bare int heap (min or max), and indexed heaps of ids keyed
// by doubles with a position array, in a plain order and a deterministic
// order (ties broken by the smaller id).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct IntHeap {
  int32_t capacity;
  int32_t size;
  int32_t *values;
};

int heap_int_init(IntHeap *heap, int32_t n);
void heap_int_free(IntHeap *heap);
void heap_int_push_min(IntHeap *heap, int32_t v);
int32_t heap_int_pop_min(IntHeap *heap);
void heap_int_push_max(IntHeap *heap, int32_t v);
int32_t heap_int_pop_max(IntHeap *heap);
// Puts v at the root of a max-heap of unchanged size and sifts it down.
void heap_int_sift_max(IntHeap *heap, int32_t v);

struct IndexedHeap {
  int32_t *ids;        // id at each heap position
  double *keys;        // key of each id
  int32_t *positions;  // heap position of each id, -1 when absent
  int32_t size;
  int32_t capacity;  // -1: the arrays belong to the caller
};

struct IndexedHeap64 {
  int64_t *ids;
  double *keys;
  int64_t *positions;
  int64_t size;
  int64_t capacity;
};

IndexedHeap *heap_create(int32_t capacity, int *status);
void heap_free(IndexedHeap **pheap);
void heap_clear(IndexedHeap *heap);
int heap_resize(IndexedHeap *heap, int32_t capacity);
void heap_build(IndexedHeap *heap, int32_t count, int32_t *ids, double *keys, int32_t *positions);
int heap_insert(IndexedHeap *heap, int32_t id, double key);
void heap_change_key(IndexedHeap *heap, int32_t id, double key);
double heap_remove(IndexedHeap *heap, int32_t id, double x);
int heap_det_insert(IndexedHeap *heap, int32_t id, double key);
void heap_det_change_key(IndexedHeap *heap, int32_t id, double key);
double heap_det_remove(IndexedHeap *heap, int32_t id, double x);
int64_t heap_bytes(const IndexedHeap *heap);
// Writes {double key, id} pairs of 16 bytes in heap order.
void heap_export(const IndexedHeap *heap, void *out, TickCounter *tc);

IndexedHeap64 *heap64_create(int64_t capacity, int *status);
void heap64_free(IndexedHeap64 **pheap);
void heap64_clear(IndexedHeap64 *heap);
int heap64_resize(IndexedHeap64 *heap, int64_t capacity);
void heap64_build(IndexedHeap64 *heap, int64_t count, int64_t *ids, double *keys, int64_t *positions);
int heap64_insert(IndexedHeap64 *heap, int64_t id, double key);
void heap64_change_key(IndexedHeap64 *heap, int64_t id, double key);
double heap64_remove(IndexedHeap64 *heap, int64_t id, double x);
int heap64_det_insert(IndexedHeap64 *heap, int64_t id, double key);
void heap64_det_change_key(IndexedHeap64 *heap, int64_t id, double key);
double heap64_det_remove(IndexedHeap64 *heap, int64_t id, double x);
int64_t heap64_bytes(const IndexedHeap64 *heap);
void heap64_export(const IndexedHeap64 *heap, void *out, TickCounter *tc);

inline int32_t heap_size(const IndexedHeap *heap) { return heap->size; }
inline int32_t heap_root(const IndexedHeap *heap) { return heap->size > 0 ? heap->ids[0] : -1; }
inline int64_t heap64_root(const IndexedHeap64 *heap) { return heap->size > 0 ? heap->ids[0] : -1; }
