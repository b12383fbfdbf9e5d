/*
 * Keeps search nodes in a binary min-heap ordered by bound, and their rows in reference-counted
 * sets chained through parent pointers. Ownership moves through pointers to pointers: a successful
 * push empties the caller's pointer, a pop fills it, and a release clears it and drops the node's
 * hold on its sets. Nodes enter by push and leave by pop or by pruning against a bound, both of
 * which restore the heap order. A chain of sets can also be flattened into one new node whose head
 * set holds all the rows.
 */
#include "distmip/nodes.h"

#include <cmath>
#include <cstring>

namespace {

void free_set_arrays(SharedCutSet *s) {
  mem_free(&s->rhs);
  mem_free(&s->sense);
  mem_free(&s->start);
  mem_free(&s->ind);
  mem_free(&s->val);
}

// The memory comes back zeroed; on failure *p is null, so a half-built record can still be
// released.
template <class T> bool alloc_array(T **p, int64_t n) {
  *p = static_cast<T *>(mem_calloc(static_cast<uint64_t>(n), sizeof(T)));
  return *p != nullptr;
}

// The moved node is held aside while smaller children climb, and is written once at the end. With
// bounds 9, 3, 5 the 3 rises to the root and 9 lands in slot 1. Equal bounds don't swap.
void sift_down(NodeHeap *heap, int64_t i) {
  DistNode **a = heap->items;
  DistNode *moved = a[i];
  for (;;) {
    int64_t child = 2 * i + 1;
    if (child >= heap->count) break;
    if (child + 1 < heap->count && a[child + 1]->bound < a[child]->bound) ++child;
    if (!(moved->bound > a[child]->bound)) break;
    a[i] = a[child];
    i = child;
  }
  a[i] = moved;
}

// Needs a non-empty heap. The last item fills the root and its old slot is cleared; when it was
// the sole item, nothing is left to sift.
DistNode *take_top(NodeHeap *heap) {
  DistNode *top = heap->items[0];
  heap->count -= 1;
  heap->items[0] = heap->items[heap->count];
  heap->items[heap->count] = nullptr;
  if (heap->count > 0) sift_down(heap, 0);
  return top;
}

}  // namespace

void shared_cutset_release(SharedCutSet **set) {
  SharedCutSet *s = *set;
  *set = nullptr;
  while (s) {
    // Each set holds one reference on its parent, so freeing a set drops one there too. If a child
    // has 1 reference and its parent 2, the child is freed and the parent stays with 1. The loop
    // avoids recursion on long chains.
    if (--s->refs > 0) break;  // the rest stays with its other holders
    SharedCutSet *parent = s->parent;
    free_set_arrays(s);
    mem_free(&s);
    s = parent;
  }
}

int shared_cutset_copy(int32_t rows, const double *rhs, const char *sense, const int64_t *start, const int32_t *ind,
                       const double *val, SharedCutSet **out) {
  *out = nullptr;
  // Offsets must begin at 0, which makes start[rows] the number of nonzeros to copy.
  if (rows < 0 || (rows > 0 && (!rhs || !sense || !start || start[0] != 0))) return ZRVERR_BAD_ARGUMENT;
  const int64_t nz = rows > 0 ? start[rows] : 0;
  if (nz < 0 || (nz > 0 && (!ind || !val))) return ZRVERR_BAD_ARGUMENT;
  // A node record's head set, taken out of the record.
  DistNode *holder = nullptr;
  if (const int st = dist_node_create(0, rows, nz, &holder)) return st;
  SharedCutSet *set = holder->rows;
  // Detaching the set first keeps the release from freeing it; its single reference passes to the
  // caller.
  holder->rows = nullptr;
  node_release(&holder);
  if (rows > 0) {
    std::memcpy(set->rhs, rhs, sizeof(double) * static_cast<size_t>(rows));
    std::memcpy(set->sense, sense, static_cast<size_t>(rows));
    std::memcpy(set->start, start, sizeof(int64_t) * static_cast<size_t>(rows + 1));
  }
  if (nz > 0) {
    std::memcpy(set->ind, ind, sizeof(int32_t) * static_cast<size_t>(nz));
    std::memcpy(set->val, val, sizeof(double) * static_cast<size_t>(nz));
  }
  *out = set;
  return 0;
}

int dist_node_create(int32_t nbounds, int32_t nrows, int64_t nnz, DistNode **out) {
  *out = nullptr;
  if (nbounds < 0 || nrows < 0 || nnz < 0) return ZRVERR_BAD_ARGUMENT;
  DistNode *n = static_cast<DistNode *>(mem_calloc(1, sizeof(DistNode)));
  if (!n) return ZRVERR_NO_MEMORY;
  *n = {.borrowed = 0,
        .markers = 0,
        .id = -1,
        .parent_id = -1,
        .link = {-1, -1},
        .bound = -kDistNoBound,
        .nbounds = nbounds,
        .bound_ind = nullptr,
        .bound_val = nullptr,
        .bound_lu = nullptr,
        .rows = nullptr,
        .cuts = nullptr,
        .cuts_grabbable = 1};
  bool ok = true;
  if (nbounds > 0)
    ok = alloc_array(&n->bound_ind, nbounds) && alloc_array(&n->bound_val, nbounds) &&
         alloc_array(&n->bound_lu, nbounds);
  SharedCutSet *s = ok ? static_cast<SharedCutSet *>(mem_calloc(1, sizeof(SharedCutSet))) : nullptr;
  if (s) {
    n->rows = s;
    s->refs = 1;
    s->rows = nrows;
    s->row_capacity = nrows;
    // With no rows, start stays null, so readers must check the row count before using it.
    if (nrows > 0)
      ok = alloc_array(&s->rhs, nrows) && alloc_array(&s->sense, nrows) && alloc_array(&s->start, nrows + 1);
    if (ok && nnz > 0) {
      ok = alloc_array(&s->ind, nnz) && alloc_array(&s->val, nnz);
      s->nonzeros = nnz;
    }
  } else {
    ok = false;
  }
  // Arrays not reached yet are null, so one release undoes a construction that stopped at any
  // point.
  if (!ok) {
    node_release(&n);
    return ZRVERR_NO_MEMORY;
  }
  *out = n;
  return 0;
}

void node_release(DistNode **node) {
  DistNode *n = *node;
  *node = nullptr;
  // A borrowed record is left untouched with all it points to, though the caller's pointer is
  // already cleared.
  if (!n || n->borrowed) return;
  mem_free(&n->bound_ind);
  mem_free(&n->bound_val);
  mem_free(&n->bound_lu);
  shared_cutset_release(&n->rows);
  shared_cutset_release(&n->cuts);
  mem_free(&n);
}

int node_heap_push(NodeHeap *heap, DistNode **node) {
  if (!node || !*node) return ZRVERR_NULL_POINTER;
  if (heap->count >= heap->capacity) {
    // Capacity runs 0, 2, 6, 14; the added 2 lets an empty heap grow. If growth fails, the heap
    // and the caller's node are unchanged.
    const int64_t want = 2 * heap->capacity + 2;
    const uint64_t bytes = static_cast<uint64_t>(want) * sizeof(DistNode *);
    void *grown = heap->items ? mem_realloc(heap->items, bytes) : mem_alloc(bytes);
    if (!grown) return ZRVERR_NO_MEMORY;
    heap->items = static_cast<DistNode **>(grown);
    heap->capacity = want;
  }
  DistNode *n = *node;
  *node = nullptr;
  // A node that already has an id keeps it, so pushing a popped node again doesn't renumber it.
  if (n->id < 0) n->id = heap->next_id++;
  DistNode **a = heap->items;
  int64_t i = heap->count++;
  // Parents with a larger bound move down until the slot for the new node is found; on a tie it
  // stays below.
  while (i > 0) {
    const int64_t parent = (i - 1) / 2;
    if (!(n->bound < a[parent]->bound)) break;
    a[i] = a[parent];
    i = parent;
  }
  a[i] = n;
  return 0;
}

// Multiplying by objsen puts the cutoff on the scale of the heap's bounds, where smaller is
// better. With objsen -1, cutoff 10 and bar -12, the cutoff becomes -10 and the result is -12.
double node_prune_cutoff(int objsen, double cutoff, double incumbent_bar) {
  const double c = objsen * cutoff;
  return incumbent_bar < c ? incumbent_bar : c;
}

int node_heap_pop_live(NodeHeap *heap, double c, DistNode **node) {
  *node = nullptr;
  while (heap->count > 0) {
    DistNode *top = take_top(heap);
    // Nodes are dropped only when both values are finite in this sense and the bound reaches c
    // plus the small margin; a bound equal to c is still returned. If all are dropped, *node stays
    // null and the result is still 0.
    if (std::fabs(c) < kDistNoBound && top->bound < kDistNoBound && top->bound >= c + 1e-13) {
      node_release(&top);
      continue;
    }
    *node = top;
    break;
  }
  return 0;
}

int64_t node_heap_prune(NodeHeap *heap, double x) {
  int64_t kept = 0;
  for (int64_t i = 0; i < heap->count; ++i) {
    DistNode *n = heap->items[i];
    // Unlike the pop, this has no margin: a bound equal to x is released.
    if (n->bound < x)
      heap->items[kept++] = n;
    else
      node_release(&n);
  }
  const int64_t removed = heap->count - kept;
  for (int64_t i = kept; i < heap->count; ++i) heap->items[i] = nullptr;
  heap->count = kept;
  // Closing the gaps breaks the parent order, so the heap is rebuilt from the last parent up to
  // the root. With nothing removed, the order still holds.
  if (removed > 0)
    for (int64_t i = kept / 2 - 1; i >= 0; --i) sift_down(heap, i);
  return removed;
}

double node_heap_best_bound(const NodeHeap *heap) {
  // The root has the smallest bound; an empty heap gives the no-bound value.
  return heap->count > 0 ? heap->items[0]->bound : kDistNoBound;
}

void node_heap_free(NodeHeap *heap) {
  for (int64_t i = 0; i < heap->count; ++i) node_release(&heap->items[i]);
  mem_free(&heap->items);
  *heap = {};
}

int cutset_chain_gather(const SharedCutSet *chain, DistNode **node) {
  *node = nullptr;
  int64_t rows = 0, nnz = 0, sets = 0;
  for (const SharedCutSet *s = chain; s; s = s->parent) {
    rows += s->rows;
    // Subtracting start[0] counts correctly even for a set whose offsets don't begin at 0.
    nnz += s->rows > 0 ? s->start[s->rows] - s->start[0] : 0;
    ++sets;
  }
  // No rows is a success with *node null, so callers must check the pointer as well as the status.
  if (rows == 0) return 0;
  if (rows > INT32_MAX) return ZRVERR_NO_MEMORY;
  const SharedCutSet **order = static_cast<const SharedCutSet **>(mem_calloc(static_cast<uint64_t>(sets), sizeof(*order)));
  if (!order) return ZRVERR_NO_MEMORY;
  int64_t k = sets;
  // The chain runs from child to parent; filling from the back puts the oldest ancestor's rows
  // first.
  for (const SharedCutSet *s = chain; s; s = s->parent) order[--k] = s;
  DistNode *out = nullptr;
  if (int st = dist_node_create(0, static_cast<int32_t>(rows), nnz, &out)) {
    mem_free(&order);
    return st;
  }
  SharedCutSet *head = out->rows;
  int64_t r = 0, z = 0;
  for (int64_t i = 0; i < sets; ++i) {
    const SharedCutSet *s = order[i];
    if (s->rows == 0) continue;
    const int64_t len = s->start[s->rows] - s->start[0];
    std::memcpy(head->rhs + r, s->rhs, static_cast<size_t>(s->rows) * sizeof(double));
    std::memcpy(head->sense + r, s->sense, static_cast<size_t>(s->rows));
    // Offsets are rebased to the joined arrays: with z at 4, a set with starts 0, 3, 5 gives 4 and
    // 7, and its end, 9, is where the next set begins.
    for (int32_t j = 0; j < s->rows; ++j) head->start[r + j] = z + s->start[j] - s->start[0];
    if (len > 0) {
      std::memcpy(head->ind + z, s->ind + s->start[0], static_cast<size_t>(len) * sizeof(int32_t));
      std::memcpy(head->val + z, s->val + s->start[0], static_cast<size_t>(len) * sizeof(double));
    }
    r += s->rows;
    z += len;
  }
  // The loop writes just the row beginnings, so the closing offset is set here.
  head->start[r] = z;
  head->nonzeros = z;
  mem_free(&order);
  *node = out;
  return 0;
}
