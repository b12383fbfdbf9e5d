// The deterministic node exchange and the hand-back of a worker's tree.
#include "mip/search/detexchange.h"

#include <new>

#include "mip/miputil.h"
#include "mip/search/limits.h"
#include "mip/search/node.h"
#include "mip/search/runrec.h"
#include "mip/search/tree.h"
#include "mip/search/treehooks.h"
#include "mip/solverec.h"
#include "runtime/params.h"

namespace {

constexpr double kNoBound = 1e75;
constexpr int kParamEnumerate = 2113;
constexpr int kParamIgnoreGap = 2115;

uint64_t round16(uint64_t b) { return (b + 15) & ~uint64_t(15); }

int32_t int_param(Environment *env, int num) {
  int32_t v = 0;
  return param_get_int(env, num, &v) == 0 ? v : 0;
}

// A node no tree can take any more: counted done (kind 6) and freed.
void drop_node(Environment *env, MipSolveRecord *solve, BbNode **node) {
  mip_stats_node_done(env, solve ? solve->run_record : nullptr, *node, 6);
  mip_node_free(env, node);
}

// Puts a node into the shared tree; a node the tree cannot take is dropped
// and the failure returned as 9012.
int put_shared(Environment *env, MipSolveRecord *shared, BbNode **node) {
  const int st = tree_insert_node(env, shared, node, tree_node_key(env, shared, *node));
  if (!st) return 0;
  drop_node(env, shared, node);
  return mip_map_nomem_status(st);
}

// A worker record with a tree of its own.
bool own_tree(const DetNodeExchange *x, const MipSolveRecord *rec) {
  return rec && rec->tree && rec->tree != x->shared->tree;
}

// The record whose tree feeds candidate position p (n: the shared tree);
// null for a worker without a tree of its own.
MipSolveRecord *source_of(DetNodeExchange *x, int32_t p) {
  if (p == x->workers) return x->shared;
  return own_tree(x, x->records[p]) ? x->records[p] : nullptr;
}

// Fills candidate position p with the next node of its tree.
int refill(Environment *env, DetNodeExchange *x, int32_t p) {
  x->candidates[p] = nullptr;
  MipSolveRecord *source = source_of(x, p);
  if (!source) return 0;
  BbNode *node = nullptr;
  const int st = tree_select_node(env, source, &node);
  if (st) return st;
  x->candidates[p] = node;
  if (node) x->keys[p] = tree_node_key(env, x->shared, node);
  return 0;
}

// A candidate that cannot lead anywhere: its bound reaches the cutoff, the
// gap at its bound is closed, or it has no finite bound.
bool prunable(Environment *env, MipSolveRecord *shared, const BbNode *node, double cutoff) {
  return node->bound >= cutoff || node->bound >= kNoBound || !mip_node_worth_exploring(env, shared, node->bound);
}

// Worker 0's part, while every other worker waits on the mutex: candidates,
// the buffer of up to k n nodes, the leftovers and the workers' trees into
// the shared tree. Returns the first failure.
int fill_buffer(Environment *env, DetNodeExchange *x, int64_t k) {
  const int32_t n = x->workers;
  MipSolveRecord *shared = x->shared;
  int status = 0;
  x->buffer_count = 0;
  const int64_t want = k > 0 ? k * n : 0;
  if (want > x->buffer_capacity) {
    // The first buffer is allocated; mem_realloc grows only an existing one.
    const uint64_t bytes = uint64_t(want) * sizeof(BbNode *);
    void *p = x->buffer ? mem_realloc(x->buffer, bytes) : mem_alloc(bytes);
    if (p) {
      x->buffer = static_cast<BbNode **>(p);
      x->buffer_capacity = want;
    } else {
      status = ZRVERR_NO_MEMORY;
    }
  }
  const int64_t capacity = want <= x->buffer_capacity ? want : 0;

  for (int32_t p = 0; p <= n; ++p) status = mip_merge_status(status, refill(env, x, p));
  if (!int_param(env, kParamEnumerate) && !int_param(env, kParamIgnoreGap)) {
    const double cutoff = tree_cutoff(env, shared);
    // Into the shared tree, whose selection discards them.
    for (int32_t p = 0; p <= n; ++p)
      if (x->candidates[p] && prunable(env, shared, x->candidates[p], cutoff))
        status = mip_merge_status(status, put_shared(env, shared, &x->candidates[p]));
  }

  // Smallest key first; ties go to the first position of a cyclic scan that
  // starts after the position chosen last (first at the shared tree's).
  int32_t start = n;
  while (x->buffer_count < capacity) {
    int32_t choice = -1;
    for (int32_t s = 0; s <= n; ++s) {
      const int32_t p = (start + s) % (n + 1);
      if (x->candidates[p] && (choice < 0 || x->keys[p] < x->keys[choice])) choice = p;
    }
    if (choice < 0) break;
    x->buffer[x->buffer_count++] = x->candidates[choice];
    status = mip_merge_status(status, refill(env, x, choice));
    start = (choice + 1) % (n + 1);
  }
  for (int32_t p = 0; p <= n; ++p)
    if (x->candidates[p]) status = mip_merge_status(status, put_shared(env, shared, &x->candidates[p]));
  for (int32_t i = 0; i < n; ++i)
    status = mip_merge_status(status, tree_merge_worker_tree(env, shared, x->records[i]));
  return status;
}

void merge_status(Environment *env, DetNodeExchange *x, int st) {
  if (!st) return;
  lock_rw_write(env, &x->lock);
  x->status = mip_merge_status(x->status, st);
  lock_rw_unlock(&x->lock);
}

// Worker `index`'s share of the buffer into its own tree; a node its tree
// cannot take goes to the shared tree instead.
void take_share(Environment *env, DetNodeExchange *x, MipSolveRecord *own, int32_t index) {
  const int32_t n = x->workers;
  for (int64_t e = (n + index - 1) % n; e < x->buffer_count; e += n) {
    BbNode *node = x->buffer[e];
    x->buffer[e] = nullptr;
    if (!node) continue;
    int st = 0;
    if (own_tree(x, own)) {
      if (!(st = tree_insert_node(env, own, &node, tree_node_key(env, own, node)))) continue;
      merge_status(env, x, st);
    }
    BbTree *tree = x->shared->tree;
    if ((st = lock_rw_write(env, &tree->lock))) {
      drop_node(env, own, &node);
      merge_status(env, x, st);
      continue;
    }
    st = put_shared(env, x->shared, &node);
    lock_rw_unlock(&tree->lock);
    merge_status(env, x, st);
  }
}

void spin_pause() { __builtin_ia32_pause(); }

}  // namespace

int tree_det_exchange_create(Environment *env, MipSolveRecord *shared, int32_t n, DetNodeExchange **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (n < 1) return ZRVERR_BAD_ARGUMENT;
  const uint64_t un = uint64_t(n);
  uint64_t size = 0;
  if (!mem_sizeof_arrays(&size, 4, uint64_t(sizeof(DetNodeExchange)), uint64_t(1), uint64_t(sizeof(void *)), un,
                         uint64_t(sizeof(void *)), un + 1, uint64_t(sizeof(double)), un + 1))
    return ZRVERR_NO_MEMORY;
  auto *block = static_cast<unsigned char *>(mem_calloc(1, size));
  if (!block) return ZRVERR_NO_MEMORY;
  auto *x = new (block) DetNodeExchange{};
  uint64_t off = round16(sizeof(DetNodeExchange));
  x->records = reinterpret_cast<MipSolveRecord **>(block + off);
  off += round16(sizeof(void *) * un);
  x->candidates = reinterpret_cast<BbNode **>(block + off);
  off += round16(sizeof(void *) * (un + 1));
  x->keys = reinterpret_cast<double *>(block + off);
  x->workers = n;
  x->shared = shared;
  if (int st = lock_rw_init(env, &x->lock)) {
    x->~DetNodeExchange();
    mem_free(&block);
    return st;
  }
  if (pthread_mutex_init(&x->mutex, nullptr) != 0) {
    lock_rw_destroy(&x->lock);
    x->~DetNodeExchange();
    mem_free(&block);
    return ZRVERR_THREAD_CREATE;
  }
  x->flags = DET_EXCHANGE_MUTEX_INIT;
  *out = x;
  return 0;
}

void tree_det_exchange_free(Environment *env, DetNodeExchange **px) {
  if (!px || !*px) return;
  DetNodeExchange *x = *px;
  for (int64_t e = 0; e < x->buffer_count; ++e)
    if (x->buffer[e]) drop_node(env, x->shared, &x->buffer[e]);
  for (int32_t p = 0; p <= x->workers; ++p)
    if (x->candidates[p]) drop_node(env, x->shared, &x->candidates[p]);
  mem_free(&x->buffer);
  lock_rw_destroy(&x->lock);
  if (x->flags & DET_EXCHANGE_MUTEX_HELD) pthread_mutex_unlock(&x->mutex);
  if (x->flags & DET_EXCHANGE_MUTEX_INIT) pthread_mutex_destroy(&x->mutex);
  x->~DetNodeExchange();
  void *block = x;
  mem_free(&block);
  *px = nullptr;
}

void tree_det_exchange_hold(DetNodeExchange *x) {
  if (!x || (x->flags & DET_EXCHANGE_MUTEX_HELD) || !(x->flags & DET_EXCHANGE_MUTEX_INIT)) return;
  pthread_mutex_lock(&x->mutex);
  x->flags |= DET_EXCHANGE_MUTEX_HELD;
}

void tree_det_exchange_release(DetNodeExchange *x) {
  if (!x || !(x->flags & DET_EXCHANGE_MUTEX_HELD)) return;
  x->flags &= ~DET_EXCHANGE_MUTEX_HELD;
  pthread_mutex_unlock(&x->mutex);
}

int tree_det_exchange_nodes(Environment *env, DetNodeExchange *x, MipSolveRecord *own, int64_t k, int32_t index,
                            double *bytes) {
  if (bytes) *bytes = 0.0;
  if (!x) return 0;
  if (!own || !x->shared || !x->shared->tree || index < 0 || index >= x->workers) return ZRVERR_BAD_ARGUMENT;
  const int32_t n = x->workers;

  if (int st = lock_rw_write(env, &x->lock)) return st;
  x->records[index] = own;
  x->arrived.fetch_add(1, std::memory_order_release);
  lock_rw_unlock(&x->lock);

  if (index != 0) {
    // Worker 0 holds the mutex until the buffer is ready.
    pthread_mutex_lock(&x->mutex);
    pthread_mutex_unlock(&x->mutex);
  } else {
    while (x->arrived.load(std::memory_order_acquire) < n) spin_pause();
    BbTree *tree = x->shared->tree;
    int st = lock_rw_write(env, &tree->lock);
    if (!st) {
      st = fill_buffer(env, x, k);
      lock_rw_unlock(&tree->lock);
    } else {
      x->buffer_count = 0;
    }
    lock_rw_write(env, &x->lock);
    x->status = st;
    x->arrived.fetch_sub(1, std::memory_order_release);
    lock_rw_unlock(&x->lock);
    x->flags &= ~DET_EXCHANGE_MUTEX_HELD;
    pthread_mutex_unlock(&x->mutex);
  }

  take_share(env, x, own, index);

  if (index != 0) {
    lock_rw_write(env, &x->lock);
    const int status = x->status;
    x->arrived.fetch_sub(1, std::memory_order_release);
    lock_rw_unlock(&x->lock);
    return status;
  }
  while (x->arrived.load(std::memory_order_acquire) > 0) spin_pause();
  pthread_mutex_lock(&x->mutex);
  x->flags |= DET_EXCHANGE_MUTEX_HELD;
  x->buffer_count = 0;
  double total = 0.0;
  for (int32_t i = 0; i < n; ++i)
    if (own_tree(x, x->records[i])) total += tree_pool_bytes(x->records[i]->tree);
  if (bytes) *bytes = total;
  lock_rw_read(env, &x->lock);
  const int status = x->status;
  lock_rw_unlock(&x->lock);
  return status;
}

int tree_merge_worker_tree(Environment *env, MipSolveRecord *shared, MipSolveRecord *own) {
  if (!shared || !own || !shared->tree || !own->tree || shared->tree == own->tree) return 0;
  while (!tree_is_empty(own->tree)) {
    BbNode *moved = nullptr;
    if (int st = tree_move_one_node(env, shared, own, &moved)) return mip_map_nomem_status(st);
    if (!moved) break;
  }
  return 0;
}
