// Int heap and indexed heaps. The indexed heap is written once as a template
// over the id width and the tie rule.
#include "runtime/heap.h"

#include <cstring>

// ---------------------------------------------------------------------------
// IntHeap: parent of k is (k+1)/2 - 1, children 2k+1 and 2k+2.

namespace {

// Before(a, b): a belongs nearer the root than b.
template <class Before> void int_sift_up(IntHeap *h, int32_t v, Before before) {
  int32_t k = h->size++;
  while (k > 0) {
    int32_t p = (k + 1) / 2 - 1;
    if (!before(v, h->values[p])) break;
    h->values[k] = h->values[p];
    k = p;
  }
  h->values[k] = v;
}

template <class Before> void int_sift_down(IntHeap *h, int32_t v, Before before) {
  int32_t k = 0, n = h->size;
  for (;;) {
    int32_t l = 2 * k + 1, r = l + 1, c;
    if (l >= n) break;
    if (r < n)
      c = before(h->values[l], h->values[r]) ? l : r;  // ties go to the right child
    else
      c = l;
    if (!before(h->values[c], v)) break;
    h->values[k] = h->values[c];
    k = c;
  }
  if (n > 0) h->values[k] = v;
}

// Removes and returns the root (0 from an empty heap).
template <class Before> int32_t int_pop(IntHeap *h, Before before) {
  if (h->size <= 0) return 0;
  int32_t top = h->values[0];
  int32_t last = h->values[--h->size];
  int_sift_down(h, last, before);
  return top;
}

inline bool less_i(int32_t a, int32_t b) { return a < b; }
inline bool greater_i(int32_t a, int32_t b) { return a > b; }

}  // namespace

int heap_int_init(IntHeap *heap, int32_t n) {
  if (!heap) return ZRVERR_NULL_POINTER;
  heap->capacity = heap->size = 0;
  heap->values = nullptr;
  if (n < 0) return ZRVERR_NO_MEMORY;
  heap->values = static_cast<int32_t *>(mem_alloc(n > 0 ? static_cast<uint64_t>(n) * sizeof(int32_t) : 1));
  if (!heap->values) return ZRVERR_NO_MEMORY;
  heap->capacity = n;
  return 0;
}

void heap_int_free(IntHeap *heap) {
  if (!heap) return;
  heap->capacity = heap->size = 0;
  mem_free(&heap->values);
}

void heap_int_push_min(IntHeap *heap, int32_t v) {
  if (heap->size >= heap->capacity) return;
  int_sift_up(heap, v, less_i);
}

int32_t heap_int_pop_min(IntHeap *heap) { return int_pop(heap, less_i); }

void heap_int_push_max(IntHeap *heap, int32_t v) {
  if (heap->size >= heap->capacity) return;
  int_sift_up(heap, v, greater_i);
}

int32_t heap_int_pop_max(IntHeap *heap) { return int_pop(heap, greater_i); }

void heap_int_sift_max(IntHeap *heap, int32_t v) {
  if (heap->size <= 0) return;
  int_sift_down(heap, v, greater_i);
}

// ---------------------------------------------------------------------------
// Indexed heaps.

namespace {

template <class H> struct HeapTraits;
template <> struct HeapTraits<IndexedHeap> {
  using Id = int32_t;
  static constexpr int64_t kMaxId = 1789569705;  // 1.2 x id + 1 stays an int
  static constexpr int64_t kPairBytes = 16;
};
template <> struct HeapTraits<IndexedHeap64> {
  using Id = int64_t;
  static constexpr int64_t kMaxCapacity = (int64_t{1} << 61) - 3;
  static constexpr int64_t kPairBytes = 24;
};

template <bool Det, class H, class Id> inline bool before(const H *h, Id a, Id b) {
  double ka = h->keys[a], kb = h->keys[b];
  if (Det) return ka < kb || (ka == kb && a < b);
  return ka < kb;
}

template <bool Det, class H> void sift_up(H *h, decltype(h->size) k) {
  using Id = typename HeapTraits<H>::Id;
  Id id = h->ids[k];
  while (k > 0) {
    auto p = (k + 1) / 2 - 1;
    Id pid = h->ids[p];
    if (!before<Det>(h, id, pid)) break;
    h->ids[k] = pid;
    h->positions[pid] = k;
    k = p;
  }
  h->ids[k] = id;
  h->positions[id] = k;
}

template <bool Det, class H> void sift_down(H *h, decltype(h->size) k) {
  using Id = typename HeapTraits<H>::Id;
  auto n = h->size;
  Id id = h->ids[k];
  for (;;) {
    auto l = 2 * k + 1, r = l + 1;
    if (l >= n) break;
    auto c = l;
    if (r < n && !before<Det>(h, h->ids[l], h->ids[r])) c = r;  // the left only when strictly first
    Id cid = h->ids[c];
    if (!before<Det>(h, cid, id)) break;
    h->ids[k] = cid;
    h->positions[cid] = k;
    k = c;
  }
  h->ids[k] = id;
  h->positions[id] = k;
}

template <class H, class Id> int set_capacity(H *h, Id cap) {
  // Each array is kept as soon as it is reallocated; the capacity changes
  // only when all three are.
  uint64_t n = cap > 0 ? static_cast<uint64_t>(cap) : 1;
  auto *ids = static_cast<Id *>(mem_realloc(h->ids, n * sizeof(Id)));
  if (!ids) return ZRVERR_NO_MEMORY;
  h->ids = ids;
  auto *keys = static_cast<double *>(mem_realloc(h->keys, n * sizeof(double)));
  if (!keys) return ZRVERR_NO_MEMORY;
  h->keys = keys;
  auto *pos = static_cast<Id *>(mem_realloc(h->positions, n * sizeof(Id)));
  if (!pos) return ZRVERR_NO_MEMORY;
  h->positions = pos;
  h->capacity = cap;
  return 0;
}

template <class H> H *create(decltype(H::capacity) capacity, int *status) {
  using Id = typename HeapTraits<H>::Id;
  int st = ZRVERR_NO_MEMORY;
  H *h = nullptr;
  if (capacity >= 0) {
    h = static_cast<H *>(mem_calloc(1, sizeof(H)));
    if (h) {
      uint64_t n = capacity > 0 ? static_cast<uint64_t>(capacity) : 1;
      bool ok = n <= (UINT64_MAX >> 4);
      h->ids = ok ? static_cast<Id *>(mem_alloc(n * sizeof(Id))) : nullptr;
      h->keys = ok ? static_cast<double *>(mem_alloc(n * sizeof(double))) : nullptr;
      h->positions = ok ? static_cast<Id *>(mem_alloc(n * sizeof(Id))) : nullptr;
      h->capacity = capacity;
      if (h->ids && h->keys && h->positions) {
        st = 0;
      } else {
        mem_free(&h->ids);
        mem_free(&h->keys);
        mem_free(&h->positions);
        mem_free(&h);
      }
    }
  }
  if (status) *status = st;
  return h;
}

template <class H> void destroy(H **ph) {
  if (!ph || !*ph) return;
  H *h = *ph;
  if (h->capacity >= 0) {
    mem_free(&h->ids);
    mem_free(&h->keys);
    mem_free(&h->positions);
  }
  mem_free(ph);
}

template <class H> int grow_for(H *h, typename HeapTraits<H>::Id id) {
  using Id = typename HeapTraits<H>::Id;
  if (id < 0) return ZRVERR_BAD_ARGUMENT;
  if (h->capacity == -1 || id < h->capacity) return 0;
  if constexpr (sizeof(Id) == 4) {
    if (id > HeapTraits<H>::kMaxId) return ZRVERR_NO_MEMORY;
  }
  double want = 1.2 * static_cast<double>(id) + 1.0;
  if constexpr (sizeof(Id) == 8) {
    if (want > static_cast<double>(HeapTraits<H>::kMaxCapacity)) return ZRVERR_NO_MEMORY;
  }
  Id cap = static_cast<Id>(want);
  if (cap <= id) cap = id + 1;
  return set_capacity(h, cap);
}

template <bool Det, class H> int insert(H *h, typename HeapTraits<H>::Id id, double key) {
  int st = grow_for(h, id);
  if (st) return st;
  h->keys[id] = key;
  auto k = h->size++;
  h->ids[k] = id;
  h->positions[id] = k;
  sift_up<Det>(h, k);
  return 0;
}

template <bool Det, class H> void change_key(H *h, typename HeapTraits<H>::Id id, double key) {
  h->keys[id] = key;
  auto k = h->positions[id];
  if (k < 0 || k >= h->size) return;
  sift_up<Det>(h, k);
  sift_down<Det>(h, k);
}

template <bool Det, class H> double remove(H *h, typename HeapTraits<H>::Id id, double x) {
  auto k = h->positions[id];
  h->positions[id] = -1;
  h->keys[id] = x;
  if (k < 0 || k >= h->size) return x;
  auto last = --h->size;
  if (k == last) return x;
  h->ids[k] = h->ids[last];
  h->positions[h->ids[k]] = k;
  sift_up<Det>(h, k);
  double found = h->keys[h->ids[k]];
  sift_down<Det>(h, k);
  return found;
}

template <class H> void build(H *h, typename HeapTraits<H>::Id count, typename HeapTraits<H>::Id *ids, double *keys,
                              typename HeapTraits<H>::Id *positions) {
  h->ids = ids;
  h->keys = keys;
  h->positions = positions;
  h->capacity = -1;
  h->size = 0;
  // The id list is the heap-id array itself: entry k is read before the heap
  // grows to position k.
  for (typename HeapTraits<H>::Id k = 0; k < count; ++k) {
    auto id = ids[k];
    ids[k] = id;
    positions[id] = k;
    h->size = k + 1;
    sift_up<false>(h, k);
  }
}

template <class H> void export_pairs(const H *h, void *out, TickCounter *tc) {
  auto *p = static_cast<unsigned char *>(out);
  for (decltype(h->size) k = 0; k < h->size; ++k) {
    auto id = h->ids[k];
    double key = h->keys[id];
    memset(p, 0, 16);
    memcpy(p, &key, 8);
    memcpy(p + 8, &id, sizeof id);
    p += 16;
  }
  tick_add(tc ? tc : tick_default_counter(), 3 * static_cast<uint64_t>(h->size) + 1);
}

}  // namespace

IndexedHeap *heap_create(int32_t capacity, int *status) { return create<IndexedHeap>(capacity, status); }
void heap_free(IndexedHeap **pheap) { destroy(pheap); }
void heap_clear(IndexedHeap *heap) { heap->size = 0; }
int heap_resize(IndexedHeap *heap, int32_t capacity) {
  if (capacity < 0 || heap->capacity == -1) return ZRVERR_NO_MEMORY;
  return set_capacity(heap, capacity);
}
void heap_build(IndexedHeap *heap, int32_t count, int32_t *ids, double *keys, int32_t *positions) {
  build(heap, count, ids, keys, positions);
}
int heap_insert(IndexedHeap *heap, int32_t id, double key) { return insert<false>(heap, id, key); }
void heap_change_key(IndexedHeap *heap, int32_t id, double key) { change_key<false>(heap, id, key); }
double heap_remove(IndexedHeap *heap, int32_t id, double x) { return remove<false>(heap, id, x); }
int heap_det_insert(IndexedHeap *heap, int32_t id, double key) { return insert<true>(heap, id, key); }
void heap_det_change_key(IndexedHeap *heap, int32_t id, double key) { change_key<true>(heap, id, key); }
double heap_det_remove(IndexedHeap *heap, int32_t id, double x) { return remove<true>(heap, id, x); }
int64_t heap_bytes(const IndexedHeap *heap) { return heap && heap->capacity > 0 ? int64_t{heap->capacity} * 16 : 0; }
void heap_export(const IndexedHeap *heap, void *out, TickCounter *tc) { export_pairs(heap, out, tc); }

IndexedHeap64 *heap64_create(int64_t capacity, int *status) {
  if (capacity > HeapTraits<IndexedHeap64>::kMaxCapacity) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  return create<IndexedHeap64>(capacity, status);
}
void heap64_free(IndexedHeap64 **pheap) { destroy(pheap); }
void heap64_clear(IndexedHeap64 *heap) { heap->size = 0; }
int heap64_resize(IndexedHeap64 *heap, int64_t capacity) {
  if (capacity < 0 || capacity > HeapTraits<IndexedHeap64>::kMaxCapacity || heap->capacity == -1)
    return ZRVERR_NO_MEMORY;
  return set_capacity(heap, capacity);
}
void heap64_build(IndexedHeap64 *heap, int64_t count, int64_t *ids, double *keys, int64_t *positions) {
  build(heap, count, ids, keys, positions);
}
int heap64_insert(IndexedHeap64 *heap, int64_t id, double key) { return insert<false>(heap, id, key); }
void heap64_change_key(IndexedHeap64 *heap, int64_t id, double key) { change_key<false>(heap, id, key); }
double heap64_remove(IndexedHeap64 *heap, int64_t id, double x) { return remove<false>(heap, id, x); }
int heap64_det_insert(IndexedHeap64 *heap, int64_t id, double key) { return insert<true>(heap, id, key); }
void heap64_det_change_key(IndexedHeap64 *heap, int64_t id, double key) { change_key<true>(heap, id, key); }
double heap64_det_remove(IndexedHeap64 *heap, int64_t id, double x) { return remove<true>(heap, id, x); }
int64_t heap64_bytes(const IndexedHeap64 *heap) { return heap && heap->capacity > 0 ? heap->capacity * 24 : 0; }
void heap64_export(const IndexedHeap64 *heap, void *out, TickCounter *tc) { export_pairs(heap, out, tc); }
