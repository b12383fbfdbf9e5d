// The open-node pool: slots on a free list, the primary, bound and depth
// heaps, the per-thread queues, pruning and freeing with the node-deletion
// callback.
#include "mip/search/nodes/open_node_pool.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/param_access.h"

namespace {

constexpr double kInf = 1e75;
constexpr int64_t kMaxSlots = (int64_t(1) << 60) - 2;

// Orders nodes by bound with a small penalty that grows with depth, so of two nodes with equal
// bounds the shallower has the smaller key. With bound 100, depth 0 adds nothing and the key is
// 100; depth 10 adds 0.5 * 1e-8 * 100 and gives 100.0000005. The penalty stays below 1e-8 relative
// to the bound, or absolute when the bound is smaller than 1 in size.
double depth_key(const BbNode *node) {
  const double depth = static_cast<double>(node->depth);
  return node->bound + (1.0 - 10.0 / (depth + 10.0)) * 1e-8 * std::fmax(std::fabs(node->bound), 1.0);
}

double heaps_bytes(const OpenNodePool *p) {
  return static_cast<double>(heap64_bytes(p->primary_heap) + heap64_bytes(p->bound_heap) +
                             heap64_bytes(p->depth_heap));
}

// Measures the heaps again and charges the difference to the tree.
void remeasure(OpenNodePool *p, double *memory_total) {
  const double now = heaps_bytes(p);
  // heap_bytes holds what was last charged, so the tree's total takes just the change since then.
  // Without a total the new size is still recorded.
  if (memory_total) *memory_total += now - p->heap_bytes;
  p->heap_bytes = now;
}

// Chains the slots from..to-1 by index, the last one pointing at to. When to is the capacity, that
// end link doubles as the empty-list mark. For 0..3 the links are 1, 2, 3, and a head of 3 means
// nothing is free.
void link_free(OpenNodePool *p, int64_t from, int64_t to) {
  for (int64_t i = from; i < to; ++i) {
    p->slots[i].node = nullptr;
    p->slots[i].link = i + 1;
  }
}

// Capacity after a growth: x2 below 100000 slots, x1.2 from there on.
int64_t grown_capacity(int64_t capacity) {
  // 99999 grows to 199998, 100000 to 120000. The product is formed in floating point and clamped,
  // because converting a double beyond the int64 range is undefined.
  if (capacity <= 99999) return capacity * 2;
  const double want = static_cast<double>(capacity) * 1.2;
  return want >= 9223372036854775807.0 ? INT64_MAX : static_cast<int64_t>(want);
}

// Called when the free list is exhausted. On failure the old slot array, capacity and free list
// are unchanged, so the pool can still be used for the nodes it holds.
int grow(OpenNodePool *p, double *memory_total, TickCounter *ticks) {
  const int64_t old = p->capacity;
  int64_t cap = grown_capacity(old);
  if (cap <= old) return ZRVERR_NO_MEMORY;
  PoolSlot *slots = nullptr;
  // Tries the full step first, then just ten more slots when that is too large or memory is short.
  // From 100000 slots the attempts are 120000 and 100010. A failed reallocation leaves the old
  // block valid, which is what allows a second attempt.
  for (int64_t attempt : {cap, old + 10}) {
    if (attempt > kMaxSlots) continue;
    slots = static_cast<PoolSlot *>(mem_realloc(p->slots, static_cast<uint64_t>(attempt) * sizeof(PoolSlot)));
    if (slots) {
      cap = attempt;
      break;
    }
  }
  if (!slots) return ZRVERR_MIP_NO_MEMORY;
  p->slots = slots;
  link_free(p, old, cap);
  // The free list was empty (the head had reached the capacity).
  p->free_head = old;
  p->capacity = cap;
  tick_add(tree_ticks(ticks), static_cast<uint64_t>(cap - old));
  if (memory_total) *memory_total += static_cast<double>(cap - old) * sizeof(PoolSlot);
  remeasure(p, memory_total);
  return 0;
}

void remove_from_heaps(OpenNodePool *p, int64_t slot) {
  heap64_remove(p->primary_heap, slot, kInf);
  if (p->bound_heap) heap64_remove(p->bound_heap, slot, kInf);
  if (p->depth_heap) heap64_remove(p->depth_heap, slot, kInf);
}

// The pool's heaps keyed by bound: the bound heap, or the primary heap under
// rule 1 (which has no bound heap).
const IndexedHeap64 *bound_keys(const OpenNodePool *p) { return p->bound_heap ? p->bound_heap : p->primary_heap; }

bool heap_has(const IndexedHeap64 *h) { return h && h->size > 0; }

// Frees queued nodes but leaves the counts and arrays as they were, so free_queue_arrays has to
// follow. any is set to 1 when a node was freed and is otherwise not written; the caller clears it
// beforehand.
void free_queue_nodes(Environment *env, OpenNodePool *p, int *any) {
  for (int32_t t = 0; t < p->queue_threads; ++t) {
    for (int64_t k = 0; p->queue_counts && k < p->queue_counts[t]; ++k) {
      if (p->queue_nodes[t][k]) {
        mip_node_free(env, &p->queue_nodes[t][k]);
        if (any) *any = 1;
      }
    }
  }
}

void free_queue_arrays(OpenNodePool *p) {
  for (int32_t t = 0; t < p->queue_threads; ++t) {
    if (p->queue_nodes) mem_free(&p->queue_nodes[t]);
    if (p->queue_keys) mem_free(&p->queue_keys[t]);
  }
  mem_free(&p->queue_nodes);
  mem_free(&p->queue_keys);
  mem_free(&p->queue_counts);
  p->queue_threads = 0;
}

RunRecord *run_record(MipSolveRecord *solve) { return solve ? solve->run_record : nullptr; }

}  // namespace

OpenNodePool *tree_pool_create(int64_t n, int32_t rule, int32_t depth_heap, double *memory_total, int *status,
                               TickCounter *ticks) {
  int st = 0;
  if (n <= 0) n = 1;
  auto *p = static_cast<OpenNodePool *>(mem_calloc(1, sizeof(OpenNodePool)));
  // A count above the limit is treated as a lack of memory, before the byte size of the slot array
  // is computed.
  if (!p || n > kMaxSlots) {
    mem_free(&p);
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  p->slots = static_cast<PoolSlot *>(mem_alloc(static_cast<uint64_t>(n) * sizeof(PoolSlot)));
  if (!p->slots) st = ZRVERR_NO_MEMORY;
  if (!st) {
    p->capacity = n;
    link_free(p, 0, n);
    tick_add(tree_ticks(ticks), static_cast<uint64_t>(n));
    p->primary_heap = heap64_create(n, &st);
  }
  if (!st && rule != 1) p->bound_heap = heap64_create(n, &st);
  if (!st && depth_heap) p->depth_heap = heap64_create(n, &st);
  if (!st) {
    p->heap_bytes = heaps_bytes(p);
    if (memory_total)
      *memory_total += static_cast<double>(sizeof(OpenNodePool)) + static_cast<double>(n) * sizeof(PoolSlot) +
                       p->heap_bytes;
  }
  // Once the pool record exists it is returned even when a later allocation failed, perhaps
  // without some heaps. The status, not the pointer, tells whether creation succeeded, and
  // memory_total is charged just on success.
  if (status) *status = st;
  return p;
}

// The slot is taken from the free list after every heap has accepted it. Until then it remains the
// head, so a failed insertion leaves the node with the caller and the slot available for the next
// call.
int tree_pool_insert(OpenNodePool *p, BbNode *node, double *memory_total, TickCounter *ticks, double key) {
  if (!p || !node || !p->primary_heap) return ZRVERR_NULL_POINTER;
  if (p->free_head >= p->capacity)
    if (int st = grow(p, memory_total, ticks)) return st;
  const int64_t slot = p->free_head;
  int st = heap64_insert(p->primary_heap, slot, key);
  if (!st && p->bound_heap) {
    st = heap64_insert(p->bound_heap, slot, node->bound);
    // Heaps that already took the slot give it back, so that no heap refers to a slot without a
    // node.
    if (st) heap64_remove(p->primary_heap, slot, kInf);
  }
  if (!st && p->depth_heap) {
    st = heap64_insert(p->depth_heap, slot, depth_key(node));
    if (st) {
      heap64_remove(p->primary_heap, slot, kInf);
      if (p->bound_heap) heap64_remove(p->bound_heap, slot, kInf);
    }
  }
  if (st) return st;
  // The link must be read before it is overwritten: in a free slot it is the next free index, in a
  // held slot the node's sequence number, which tree_pool_free uses as its key.
  p->free_head = p->slots[slot].link;
  p->slots[slot].node = node;
  p->slots[slot].link = node->seq;
  // Read without the tree's lock by other workers (tree_pool_count).
  __atomic_store_n(&p->count, p->count + 1, __ATOMIC_RELAXED);
  // Slots at or above high_water have not held a node, so the scans over the pool stop there
  // instead of at the capacity. The mark does not drop when nodes are removed.
  if (slot + 1 > p->high_water) p->high_water = slot + 1;
  tick_add(tree_ticks(ticks), 1);
  return 0;
}

// Takes the node out of the pool without freeing it; ownership passes to the caller through node.
// An index out of range or a free slot changes nothing and yields null.
void tree_pool_remove(OpenNodePool *p, int64_t slot, BbNode **node) {
  if (node) *node = nullptr;
  if (!p || slot < 0 || slot >= p->high_water || !p->slots[slot].node) return;
  remove_from_heaps(p, slot);
  if (node) *node = p->slots[slot].node;
  p->slots[slot].node = nullptr;
  // The freed slot becomes the head, so the next insertion reuses it first.
  p->slots[slot].link = p->free_head;
  p->free_head = slot;
  __atomic_store_n(&p->count, p->count - 1, __ATOMIC_RELAXED);
}

// Yields the node while it stays in the pool, or null for a free or out-of-range slot. Unlike in
// tree_pool_remove, the node argument is required.
void tree_pool_peek(const OpenNodePool *p, int64_t slot, BbNode **node) {
  *node = p && slot >= 0 && slot < p->high_water ? p->slots[slot].node : nullptr;
}

int tree_pool_set_rule(Environment *env, MipSolveRecord *solve, int32_t rule) {
  BbTree *tree = solve ? solve->tree : nullptr;
  if (!tree || !tree->pool) return ZRVERR_NULL_POINTER;
  OpenNodePool *p = tree->pool;
  TickCounter *ticks = env_counter(env);
  int st = 0;
  if (tree->rule == 1) {
    // Under rule 1 the primary heap is already keyed by bound, so it is handed over as the bound
    // heap instead of being rebuilt, and a new primary heap is made.
    heap64_free(&p->bound_heap);
    p->bound_heap = p->primary_heap;
    p->primary_heap = heap64_create(p->capacity, &st);
  } else if (p->primary_heap) {
    heap64_clear(p->primary_heap);
  } else {
    p->primary_heap = heap64_create(p->capacity, &st);
  }
  if (st) return st;
  // The new rule is stored before the loop, which asks tree_node_key for each held node's key.
  tree->rule = rule;
  for (int64_t i = 0; i < p->high_water; ++i) {
    if (!p->slots[i].node) continue;
    if ((st = heap64_insert(p->primary_heap, i, tree_node_key(env, solve, p->slots[i].node)))) {
      heap64_free(&p->primary_heap);
      return st;
    }
  }
  tick_add(tree_ticks(ticks), static_cast<uint64_t>(p->high_water));
  // With rule 1 the rebuilt primary heap carries the bounds itself; a null bound heap makes
  // bound_keys and the top queries fall back to it.
  if (rule == 1) heap64_free(&p->bound_heap);
  remeasure(p, &tree->memory_total);
  return 0;
}

// Changes primary keys in place after the values behind tree_node_key have moved. Slots keep their
// nodes, and the bound and depth heaps are not touched.
void tree_rekey_nodes(Environment *env, MipSolveRecord *solve) {
  BbTree *tree = solve ? solve->tree : nullptr;
  if (!tree || !tree->pool || !tree->pool->primary_heap) return;
  OpenNodePool *p = tree->pool;
  for (int64_t i = 0; i < p->high_water; ++i)
    if (p->slots[i].node) heap64_change_key(p->primary_heap, i, tree_node_key(env, solve, p->slots[i].node));
  tick_add(env_counter(env), static_cast<uint64_t>(p->high_water));
}

int tree_pool_thread_queues_init(Environment *env, OpenNodePool *p, int32_t n) {
  if (!p || n < 0) return ZRVERR_NO_MEMORY;
  // Queues for at least n threads are kept with their contents; the arrays are not shrunk. A
  // larger n frees the queued nodes and starts with empty queues.
  if (p->queue_threads >= n) return 0;
  free_queue_nodes(env, p, nullptr);
  free_queue_arrays(p);
  const uint64_t m = static_cast<uint64_t>(n > 0 ? n : 1);
  p->queue_nodes = static_cast<BbNode ***>(mem_calloc(m, sizeof(BbNode **)));
  p->queue_keys = static_cast<double **>(mem_calloc(m, sizeof(double *)));
  p->queue_counts = static_cast<int64_t *>(mem_calloc(m, sizeof(int64_t)));
  bool ok = p->queue_nodes && p->queue_keys && p->queue_counts;
  p->queue_threads = ok ? n : 0;
  for (int32_t t = 0; ok && t < n; ++t) {
    p->queue_nodes[t] = static_cast<BbNode **>(mem_calloc(POOL_QUEUE_LENGTH, sizeof(BbNode *)));
    p->queue_keys[t] = static_cast<double *>(mem_calloc(POOL_QUEUE_LENGTH, sizeof(double)));
    ok = p->queue_nodes[t] && p->queue_keys[t];
  }
  if (ok) return 0;
  // The thread count is restored so that free_queue_arrays visits the per-thread arrays allocated
  // before the failure; the zeroed allocations make the remaining entries null.
  p->queue_threads = n;
  free_queue_arrays(p);
  return ZRVERR_NO_MEMORY;
}

void tree_pool_thread_queues_free(Environment *env, OpenNodePool *p, int *any_freed) {
  if (any_freed) *any_freed = 0;
  if (!p) return;
  free_queue_nodes(env, p, any_freed);
  free_queue_arrays(p);
}

int tree_pool_export_keys(const OpenNodePool *p, PoolKeySlot **pairs, TickCounter *ticks) {
  *pairs = nullptr;
  // An empty pool still allocates one pair, so a null result means lack of memory. The caller owns
  // the array and takes the number of pairs from the primary heap's size.
  const int64_t n = p && p->primary_heap ? p->primary_heap->size : 0;
  static_assert(sizeof(PoolKeySlot) == 16, "pairs of the heap export");
  *pairs = static_cast<PoolKeySlot *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(PoolKeySlot)));
  if (!*pairs) return ZRVERR_NO_MEMORY;
  if (n > 0) heap64_export(p->primary_heap, *pairs, ticks);
  return 0;
}

int64_t tree_free_open_nodes(Environment *env, BbTree *tree, MipSolveRecord *solve, double threshold) {
  if (!tree || !tree->pool || !tree->pool->primary_heap) return 0;
  OpenNodePool *p = tree->pool;
  // A threshold at or below the solve's floor empties the pool, and the nodes are then reported
  // with kind 6 instead of 3.
  if (solve && threshold <= solve->bound_floor) threshold = -kInf;
  const int kind = threshold > -kInf ? 3 : 6;
  const IndexedHeap64 *keys = bound_keys(p);
  int64_t removed = 0;
  for (int64_t i = 0; i < p->high_water; ++i) {
    if (!p->slots[i].node) continue;
    const double key = keys->keys[i];
    // A key equal to the threshold is removed too: with threshold 50, nodes at 50 and 60 go and
    // one at 40 stays.
    if (key < threshold) continue;
    BbNode *node = nullptr;
    tree_pool_remove(p, i, &node);
    // The size is read from the node and its extension, so it must be subtracted before
    // mip_node_free.
    tree->memory_total -= static_cast<double>(node_packed_size(node));
    mip_stats_node_done(env, run_record(solve), node, kind);
    mip_node_free(env, &node);
    ++removed;
  }
  tick_add(env_counter(env), static_cast<uint64_t>(p->high_water));
  return removed;
}

void tree_pool_free(Environment *env, OpenNodePool **pool, MipSolveRecord *solve) {
  if (!pool || !*pool) return;
  OpenNodePool *p = *pool;
  tree_pool_thread_queues_free(env, p, nullptr);
  // Newest node first: keyed by minus the sequence number.
  if (p->primary_heap) {
    heap64_clear(p->primary_heap);
    for (int64_t i = 0; i < p->high_water; ++i)
      if (p->slots[i].node && heap64_insert(p->primary_heap, i, -static_cast<double>(p->slots[i].link))) break;
  }
  const int64_t total = p->count;
  const bool display = kParamMipdisplay.get(env) > 0;
  auto last = std::chrono::steady_clock::now();
  bool announced = false;
  int64_t freed = 0;
  // Clears the slot before freeing, so the slot-order pass below skips nodes already taken through
  // the heap.
  auto take = [&](int64_t slot) {
    BbNode *node = p->slots[slot].node;
    p->slots[slot].node = nullptr;
    mip_stats_node_done(env, run_record(solve), node, 6);
    mip_node_free(env, &node);
    // The clock is read at each thousandth node, and a message appears when more than five seconds
    // have passed since the last one. A tree that is freed quickly prints nothing.
    if (++freed % 1000 != 0 || !display) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last <= std::chrono::seconds(5)) return;
    last = now;
    Channel *res = nullptr, *warn = nullptr, *err = nullptr, *log = nullptr;
    env_get_channels(env, &res, &warn, &err, &log);
    if (!announced) msg_printf(res, "Freeing branch-and-bound tree with %lld nodes\n", static_cast<long long>(total));
    announced = true;
    msg_printf(res, "%lld nodes freed\n", static_cast<long long>(freed));
  };
  while (heap_has(p->primary_heap)) {
    const int64_t slot = heap64_root(p->primary_heap);
    heap64_remove(p->primary_heap, slot, kInf);
    take(slot);
  }
  // Nodes the heap could not take (a failed rebuild) go in slot order.
  for (int64_t i = 0; i < p->high_water; ++i)
    if (p->slots[i].node) take(i);
  heap64_free(&p->primary_heap);
  heap64_free(&p->bound_heap);
  heap64_free(&p->depth_heap);
  mem_free(&p->slots);
  mem_free(pool);
}

int64_t tree_pool_top_primary(const OpenNodePool *p) {
  return p && heap_has(p->primary_heap) ? heap64_root(p->primary_heap) : -1;
}

// The slot with the smallest bound; without a bound heap the primary heap's root stands in. -1
// when the pool is null or empty.
int64_t tree_pool_top_slot(const OpenNodePool *p) {
  if (!p) return -1;
  if (heap_has(p->bound_heap)) return heap64_root(p->bound_heap);
  return tree_pool_top_primary(p);
}

int64_t tree_pool_top_any(const OpenNodePool *p) {
  if (p && heap_has(p->depth_heap)) return heap64_root(p->depth_heap);
  return tree_pool_top_slot(p);
}

double tree_pool_best_key(const OpenNodePool *p) {
  if (!p) return kInf;
  if (heap_has(p->bound_heap)) return p->bound_heap->keys[heap64_root(p->bound_heap)];
  return tree_pool_top_key_primary(p);
}

// The node's bound, from the bound heap's keys or from the node itself. The slot is not
// range-checked, so it has to be a valid index.
double tree_pool_key_of(const OpenNodePool *p, int64_t slot) {
  if (!p) return kInf;
  if (heap_has(p->bound_heap)) return p->bound_heap->keys[slot];
  if (!heap_has(p->primary_heap)) return kInf;
  return p->slots[slot].node ? p->slots[slot].node->bound : kInf;
}

double tree_pool_top_key_primary(const OpenNodePool *p) {
  if (!p || !heap_has(p->primary_heap)) return kInf;
  return p->primary_heap->keys[heap64_root(p->primary_heap)];
}

// The count of held nodes, which the pool's writers keep as a relaxed atomic
// word: workers read it without the tree's lock.
int64_t tree_pool_count(const OpenNodePool *p) { return p ? __atomic_load_n(&p->count, __ATOMIC_RELAXED) : 0; }
