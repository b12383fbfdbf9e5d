// The done flag and the idle protocol of the tree workers.
#include <pthread.h>
#include <time.h>

#include <algorithm>

#include "mip/search/nodes/tree.h"
#include "mip/search/tree/tree_worker.h"
#include "mip/run/solve_record.h"

void tree_worker_set_done(std::atomic<int32_t> *done) {
  if (done) done->store(1, std::memory_order_release);
}

int tree_worker_is_done(const std::atomic<int32_t> *done) {
  return done && done->load(std::memory_order_acquire) != 0;
}

namespace {

// Whether the tree still looks empty, read under its read lock without
// blocking; while the lock is busy nothing has changed for the spinner yet.
bool tree_empty_now(BbTree *tree) {
  if (!tree) return true;
  if (pthread_rwlock_tryrdlock(&tree->lock.lock) != 0) return true;
  const bool empty = tree_is_empty(tree);
  pthread_rwlock_unlock(&tree->lock.lock);
  return empty;
}

}  // namespace

void tree_worker_idle_protocol(Environment *env, TreeWorker *w, int64_t held) {
  BbTree *tree = w->shared ? w->shared->tree : nullptr;
  if (!tree) {
    if (held <= 0) tree_worker_set_done(w->done);
    return;
  }
  if (w->ring) {
    // The active count: every worker's open and held nodes plus the shared
    // tree's, summed in turn; all workers read the same total.
    const BbTree *own = w->own_solve && w->own_solve->tree != tree ? w->own_solve->tree : nullptr;
    const int64_t o = (own ? tree_open_node_count(own) : 0) + held;
    lock_turn_wait(w->ring, w->index, env);
    if (w->index == 0)
      tree->idle_count = o + tree_open_count(tree) + tree_disk_count(tree);
    else
      tree->idle_count += o;
    lock_turn_pass(w->ring, w->index, env);
    lock_turn_wait(w->ring, w->index, env);
    if (tree->idle_count < 1) tree_worker_set_done(w->done);
    lock_turn_pass(w->ring, w->index, env);
    return;
  }
  if (held > 0) {
    // Work in hand: call idle workers back when the tree has nothing for them.
    if (tree_empty_now(tree)) tree->wake.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  if (lock_rw_write(env, &tree->lock)) return;
  const bool empty = tree_is_empty(tree);
  // The wake word counts calls back. A worker remembers it before it counts
  // itself idle, so a call made as soon as the count shows it is never lost,
  // and one worker entering the idle loop never takes back another's call.
  const int32_t called = tree->wake.load(std::memory_order_acquire);
  if (empty && ++tree->idle_count >= w->count) tree_worker_set_done(w->done);
  lock_rw_unlock(&tree->lock);
  if (!empty) return;
  // A short spin, then naps that grow to half a millisecond: an idle worker
  // must not take processor time from the workers that still have nodes.
  int64_t nap_ns = 0;
  for (int spins = 0;
       !tree_worker_is_done(w->done) && tree->wake.load(std::memory_order_acquire) == called && tree_empty_now(tree);) {
    if (spins < 256) {
      ++spins;
      __builtin_ia32_pause();
      continue;
    }
    nap_ns = nap_ns ? std::min<int64_t>(2 * nap_ns, 500000) : 10000;
    const timespec nap{0, long(nap_ns)};
    nanosleep(&nap, nullptr);
  }
  if (!lock_rw_write(env, &tree->lock)) {
    tree->idle_count -= 1;
    lock_rw_unlock(&tree->lock);
  }
}

