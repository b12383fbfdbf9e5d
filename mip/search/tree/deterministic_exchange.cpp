// The deterministic node exchange and the hand-back of a worker's tree.
#include "mip/search/tree/deterministic_exchange.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/search/stop_tests.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/search/nodes/tree_owner_reads.h"
#include "mip/run/solve_record.h"
#include "runtime/mt/wake.h"
#include "runtime/params.h"

namespace {

constexpr double kNoBound = 1e75;
// The key of a candidate taken out of the choice (keys are capped far below).
constexpr double kParked = HUGE_VAL;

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

// A candidate that cannot lead anywhere: its bound reaches the cutoff, the
// gap at its bound is closed, or it has no finite bound.
bool prunable(Environment *env, MipSolveRecord *shared, const BbNode *node, double cutoff) {
  return node->bound >= cutoff || node->bound >= kNoBound || !mip_node_worth_exploring(env, shared, node->bound);
}

// Sets a candidate aside until the buffer is filled; false without memory.
bool park(DetNodeExchange *x, BbNode *node) {
  if (x->parked_count == x->parked_capacity) {
    const int64_t capacity = std::max<int64_t>(16, 2 * x->parked_capacity);
    void *p = x->parked ? mem_realloc(x->parked, uint64_t(capacity) * sizeof(BbNode *))
                        : mem_alloc(uint64_t(capacity) * sizeof(BbNode *));
    if (!p) return false;
    x->parked = static_cast<BbNode **>(p);
    x->parked_capacity = capacity;
  }
  x->parked[x->parked_count++] = node;
  return true;
}

// Fills candidate position p with the next node of its tree. With screening
// on, nodes that cannot lead anywhere are set aside and the tree's next node
// is taken instead: a tree whose own selection keeps offering such a node
// (a depth-first order does) must not hide the nodes behind it, or the
// search would go round without work while those nodes wait. When a node
// cannot be set aside it stays the candidate with the parked key, which
// takes it out of the choice.
int refill(Environment *env, DetNodeExchange *x, int32_t p, bool screen, double cutoff) {
  x->candidates[p] = nullptr;
  MipSolveRecord *source = source_of(x, p);
  if (!source) return 0;
  for (;;) {
    BbNode *node = nullptr;
    if (int st = tree_select_node(env, source, &node)) return st;
    x->candidates[p] = node;
    if (!node) return 0;
    if (!screen || !prunable(env, x->shared, node, cutoff)) {
      x->keys[p] = tree_node_key(env, x->shared, node);
      return 0;
    }
    if (!park(x, node)) {
      x->keys[p] = kParked;
      return 0;
    }
    x->candidates[p] = nullptr;
  }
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
    const uint64_t size = uint64_t(want) * sizeof(BbNode *);
    void *p = x->buffer ? mem_realloc(x->buffer, size) : mem_alloc(size);
    if (p) {
      x->buffer = static_cast<BbNode **>(p);
      x->buffer_capacity = want;
    } else {
      status = ZRVERR_NO_MEMORY;
    }
  }
  const int64_t capacity = want <= x->buffer_capacity ? want : 0;

  // Candidates that cannot lead anywhere leave the choice; they go to the
  // shared tree with the leftovers, after the buffer is filled, so that the
  // shared tree's position never hands them out in this exchange.
  const bool screen = !int_param(env, kParamPoolGapSearch.number) && !int_param(env, kParamIgnoreGap.number);
  const double cutoff = screen ? tree_cutoff(env, shared) : kNoBound;
  x->parked_count = 0;
  for (int32_t p = 0; p <= n; ++p) status = mip_merge_status(status, refill(env, x, p, screen, cutoff));

  // Smallest key first; ties go to the first position of a cyclic scan that
  // starts after the position chosen last (first at the shared tree's).
  int32_t start = n;
  while (x->buffer_count < capacity) {
    int32_t choice = -1;
    for (int32_t s = 0; s <= n; ++s) {
      const int32_t p = (start + s) % (n + 1);
      if (x->candidates[p] && x->keys[p] != kParked && (choice < 0 || x->keys[p] < x->keys[choice])) choice = p;
    }
    if (choice < 0) break;
    x->buffer[x->buffer_count++] = x->candidates[choice];
    status = mip_merge_status(status, refill(env, x, choice, screen, cutoff));
    start = (choice + 1) % (n + 1);
  }
  for (int32_t p = 0; p <= n; ++p)
    if (x->candidates[p]) status = mip_merge_status(status, put_shared(env, shared, &x->candidates[p]));
  for (int64_t e = 0; e < x->parked_count; ++e) status = mip_merge_status(status, put_shared(env, shared, &x->parked[e]));
  x->parked_count = 0;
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

// Waits until done(value of word) holds. The other workers are usually
// close behind, so a short spin comes first; then the thread sleeps on the
// word until a change is announced (notify_all), so that a waiting worker
// leaves its processor to the ones still working, which on a loaded machine
// is what keeps a parallel search from being slower than a serial one.
template <class T, class Done> void wait_for(const std::atomic<T> &word, Done done) {
  constexpr int kSpins = 256;
  for (int i = 0; i < kSpins; ++i) {
    if (done(word.load(std::memory_order_acquire))) return;
    __builtin_ia32_pause();
  }
  for (;;) {
    const T seen = word.load(std::memory_order_acquire);
    if (done(seen)) return;
    word.wait(seen, std::memory_order_acquire);
  }
}

// A change of a word some worker may sleep on.
template <class T> void add_and_announce(std::atomic<T> &word, T delta) { thr_wake_add(word, delta); }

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
  for (int64_t e = 0; e < x->parked_count; ++e)
    if (x->parked[e]) drop_node(env, x->shared, &x->parked[e]);
  mem_free(&x->buffer);
  mem_free(&x->parked);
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

  const int32_t round = x->round.load(std::memory_order_acquire);
  // Every worker arrives, even one whose lock call failed: worker 0 waits
  // for all of them.
  const int entry = lock_rw_write(env, &x->lock);
  x->records[index] = own;
  add_and_announce(x->arrived, 1);
  if (!entry) lock_rw_unlock(&x->lock);

  if (index != 0) {
    // Worker 0 holds the mutex until the buffer is ready.
    pthread_mutex_lock(&x->mutex);
    pthread_mutex_unlock(&x->mutex);
  } else {
    wait_for(x->arrived, [n](int32_t a) { return a >= n; });
    BbTree *tree = x->shared->tree;
    int st = lock_rw_write(env, &tree->lock);
    if (!st) {
      st = fill_buffer(env, x, k);
      lock_rw_unlock(&tree->lock);
    } else {
      x->buffer_count = 0;
    }
    const int held = lock_rw_write(env, &x->lock);
    x->status = mip_merge_status(st, mip_merge_status(entry, held));
    add_and_announce(x->arrived, -1);
    if (!held) lock_rw_unlock(&x->lock);
    x->flags &= ~DET_EXCHANGE_MUTEX_HELD;
    pthread_mutex_unlock(&x->mutex);
  }

  take_share(env, x, own, index);

  if (index != 0) {
    const int held = lock_rw_write(env, &x->lock);
    const int status = mip_merge_status(x->status, mip_merge_status(entry, held));
    add_and_announce(x->arrived, -1);
    if (!held) lock_rw_unlock(&x->lock);
    // No worker enters the next exchange before worker 0 has closed this one.
    wait_for(x->round, [round](int32_t r) { return r != round; });
    return status;
  }
  wait_for(x->arrived, [](int32_t a) { return a <= 0; });
  pthread_mutex_lock(&x->mutex);
  x->flags |= DET_EXCHANGE_MUTEX_HELD;
  x->buffer_count = 0;
  double total = 0.0;
  for (int32_t i = 0; i < n; ++i)
    if (own_tree(x, x->records[i])) total += tree_pool_bytes(x->records[i]->tree);
  if (bytes) *bytes = total;
  const int held = lock_rw_read(env, &x->lock);
  const int status = mip_merge_status(x->status, held);
  if (!held) lock_rw_unlock(&x->lock);
  add_and_announce(x->round, 1);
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
