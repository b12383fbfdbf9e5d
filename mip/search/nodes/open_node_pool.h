// The open-node pool of a branch-and-bound tree: the open nodes held in
// memory, each in a slot, ordered by up to three indexed min-heaps so that the
// tree takes the best node by its selection rule, the node with the smallest
// bound, or the shallowest among nearly equal bounds in logarithmic time. It
// also holds one small queue per worker thread, where a thread collects the
// children it creates before they enter the heaps under the tree's lock.
//
// The pool takes no lock: every operation runs under the write side of the
// owning tree's lock, held by the caller (mip/search/nodes/tree.h).
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/heap.h"

struct BbNode;
struct BbTree;

// The counter work is charged to: the given one, or the process-wide one.
inline TickCounter *tree_ticks(TickCounter *ticks) { return ticks ? ticks : tick_default_counter(); }
struct MipSolveRecord;

// One slot: the node (null when free) and, for a free slot, the index of the
// next free slot, for an occupied one the node's sequence number.
struct PoolSlot {
  BbNode *node;
  int64_t link;
};

// Entries of one thread's queue.
constexpr int32_t POOL_QUEUE_LENGTH = 10;

struct OpenNodePool {
  int64_t capacity;    // slots allocated
  int64_t count;       // nodes held
  int64_t high_water;  // one more than the highest slot ever occupied; walks stop here
  int64_t free_head;   // first free slot
  double heap_bytes;   // the heaps' memory as last measured
  PoolSlot *slots;
  IndexedHeap64 *bound_heap;    // keyed by bound; present exactly when the rule is not 1
  IndexedHeap64 *primary_heap;  // keyed by the tree's selection key
  IndexedHeap64 *depth_heap;    // bound with a depth tie-break; with hidden 2159 set to 1
  BbNode ***queue_nodes;        // per thread, POOL_QUEUE_LENGTH entries
  double **queue_keys;
  int64_t *queue_counts;
  int32_t queue_threads;
};

// n slots (at least 1) all free, linked in order; the primary heap, the bound
// heap unless rule is 1, the depth heap with the flag. Adds the pool's bytes
// to *memory_total. Status 1001 (more than 2^60 - 2 slots, or no memory):
// the pool returned may be partly built and is freed with tree_pool_free.
OpenNodePool *tree_pool_create(int64_t n, int32_t rule, int32_t depth_heap, double *memory_total, int *status,
                               TickCounter *ticks);
// Inserts node with its primary key. 0; 1001 when the grown capacity would not
// be larger or a heap cannot take the entry; 9012 when no slot array can be
// allocated. On failure the pool is unchanged and the node stays the caller's.
int tree_pool_insert(OpenNodePool *pool, BbNode *node, double *memory_total, TickCounter *ticks, double key);
// Takes the slot out of every heap, returns its node and frees the slot (it is
// reused first).
void tree_pool_remove(OpenNodePool *pool, int64_t slot, BbNode **node);
void tree_pool_peek(const OpenNodePool *pool, int64_t slot, BbNode **node);
// Switches the tree's rule (called only when it changes). 1001 when a heap
// cannot be made: the primary heap is then missing and the run ends.
int tree_pool_set_rule(Environment *env, MipSolveRecord *solve, int32_t rule);
// Recomputes every held node's primary key.
void tree_rekey_nodes(Environment *env, MipSolveRecord *solve);
int tree_pool_thread_queues_init(Environment *env, OpenNodePool *pool, int32_t n);
void tree_pool_thread_queues_free(Environment *env, OpenNodePool *pool, int *any_freed);
// (key, slot) pairs of the primary heap in heap-array order; 1001.
struct PoolKeySlot {
  double key;
  int64_t slot;
};
int tree_pool_export_keys(const OpenNodePool *pool, PoolKeySlot **pairs, TickCounter *ticks);
// Prunes every held node whose bound key is at or above threshold (a
// threshold at or below the solve's lower objective bound prunes all);
// returns the number removed.
int64_t tree_free_open_nodes(Environment *env, BbTree *tree, MipSolveRecord *solve, double threshold);
// Frees every node, newest sequence number first, and the pool.
void tree_pool_free(Environment *env, OpenNodePool **pool, MipSolveRecord *solve);

int64_t tree_pool_top_primary(const OpenNodePool *pool);
int64_t tree_pool_top_slot(const OpenNodePool *pool);
int64_t tree_pool_top_any(const OpenNodePool *pool);
double tree_pool_best_key(const OpenNodePool *pool);
double tree_pool_key_of(const OpenNodePool *pool, int64_t slot);
double tree_pool_top_key_primary(const OpenNodePool *pool);
int64_t tree_pool_count(const OpenNodePool *pool);
