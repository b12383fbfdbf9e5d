// Open subproblems of the distributed search as node records: bound changes
// against the root plus chains of reference-counted row sets shared with
// their ancestors, kept in min-heaps on the node bound (minimisation form,
// so a smaller bound is always better).
#pragma once
#include <cstdint>

#include "runtime/core.h"

// A block of rows (local constraint rows or user cuts). The head of a
// node's chain belongs to the node; the sets behind it are shared.
struct SharedCutSet {
  int32_t rows;
  int32_t row_capacity;
  double *rhs;
  char *sense;
  int64_t *start;  // rows + 1 entries when rows > 0
  int32_t *ind;
  double *val;
  int64_t nonzeros;
  SharedCutSet *parent;
  int64_t refs;
};

struct DistNode {
  int32_t borrowed;   // another owner frees the record; release only clears the holder
  int32_t markers;    // bit 0: the ramp-up winner's root node
  int64_t id;         // -1 until the record first enters a heap
  int64_t parent_id;  // -1 for a root
  int64_t link[2];    // carried along, -1 when created
  double bound;       // minimisation form, -1e75 when created
  int32_t nbounds;
  int32_t *bound_ind;
  double *bound_val;
  char *bound_lu;       // 'L', 'U' or 'B'
  SharedCutSet *rows;   // local constraint rows, head owned
  SharedCutSet *cuts;   // user cuts (may be null)
  int32_t cuts_grabbable;
};

struct NodeHeap {
  int64_t next_id;
  int64_t capacity;
  int64_t count;
  DistNode **items;
};

constexpr double kDistNoBound = 1e75;

// A record with nbounds bound-change slots and one head row set of nrows rows
// and nnz nonzeros (reference count 1). 1001 with nothing left allocated.
int dist_node_create(int32_t nbounds, int32_t nrows, int64_t nnz, DistNode **out);
// Frees the record unless it is borrowed, releasing both chains: each set
// loses one reference and is freed at zero, and the walk stops at the first
// set still referenced elsewhere. Clears *node in every case.
void node_release(DistNode **node);
// Drops one reference of a set chain from its head (the rule above).
void shared_cutset_release(SharedCutSet **set);
// A set of reference count 1 holding a copy of rows rows given by their
// starts (start[0] = 0, start[rows] the non-zero count), linked to no
// parent. 1003 for inconsistent arrays, 1001 with nothing allocated.
int shared_cutset_copy(int32_t rows, const double *rhs, const char *sense, const int64_t *start, const int32_t *ind,
                       const double *val, SharedCutSet **out);

// Pushes the node (the heap owns it afterwards); a negative id gets the
// heap's next sequence number. 1001 with the heap unchanged when growing fails.
int node_heap_push(NodeHeap *heap, DistNode **node);
// Pops the best node, releasing the nodes cut off by c (minimisation form,
// see node_prune_cutoff): those with a bound below 1e75 and at least
// c + 1e-13 while |c| < 1e75. *node is null when the heap empties.
int node_heap_pop_live(NodeHeap *heap, double c, DistNode **node);
// Releases every node whose bound is not below x; returns how many.
int64_t node_heap_prune(NodeHeap *heap, double x);
// Bound of the top node, 1e75 when empty.
double node_heap_best_bound(const NodeHeap *heap);
// Releases every node and the item array.
void node_heap_free(NodeHeap *heap);

// The cutoff of popping: the smaller of the run's cutoff in minimisation
// form and the value a new incumbent must beat (1e75 without incumbent).
double node_prune_cutoff(int objsen, double cutoff, double incumbent_bar);

// One temporary record whose head set holds every row of the chain, oldest
// set first. *node is null when the chain holds no rows. 1001 on memory.
int cutset_chain_gather(const SharedCutSet *chain, DistNode **node);
