// Lock objects: reader-writer lock, turn ring, generic lock, environment guard.
#include "runtime/mt/locks.h"

#include <sched.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>

#include "runtime/mt/team.h"

namespace {

// Climbs to the topmost environment, which locks and rings record as their owner; null gives null.
Environment *root_of(Environment *env) {
  while (env && env->parent) env = env->parent;
  return env;
}

double wall_seconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Counts of counters that other threads may read while spinning are accessed
// atomically; the process-wide default counter counts nothing readable.
uint64_t count_of(const TickCounter *c) { return c == tick_default_counter() ? 0 : thr_load(&c->count); }
// A store to the default counter is dropped, matching count_of, which reads that counter as 0.
void set_count(TickCounter *c, uint64_t v) {
  if (c != tick_default_counter()) thr_store(&c->count, v);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reader-writer lock.

int thr_rwlock_init(pthread_rwlock_t *lock) {
  pthread_rwlockattr_t attr;
  if (pthread_rwlockattr_init(&attr) != 0) return ZRVERR_SYNC_PRIMITIVE;
  int st = 0;
  // The kind that really prefers writers; the plain "prefer writer" kind
  // behaves as reader preference.
  if (pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP) != 0 ||
      pthread_rwlock_init(lock, &attr) != 0)
    st = ZRVERR_SYNC_PRIMITIVE;
  // The attributes matter only during the init call, so they are released whether it worked or
  // not.
  pthread_rwlockattr_destroy(&attr);
  return st;
}

// The magic turns READY only once the pthread lock exists. After a failed init it stays at INIT,
// so the acquire calls refuse the lock and lock_rw_destroy leaves the pthread object alone.
int lock_rw_init(Environment *env, RwLock *l) {
  if (!l) return ZRVERR_NULL_POINTER;
  Environment *root = root_of(env);
  l->magic = RWLOCK_MAGIC_INIT;
  if (thr_rwlock_init(&l->lock) != 0) return ZRVERR_SYNC_PRIMITIVE;
  l->magic = RWLOCK_MAGIC_READY;
  l->owner = root;
  return 0;
}

// A second call finds the DEAD mark and does not destroy the pthread lock again.
void lock_rw_destroy(RwLock *l) {
  if (!l) return;
  if (l->magic == RWLOCK_MAGIC_READY) pthread_rwlock_destroy(&l->lock);
  l->magic = RWLOCK_MAGIC_DEAD;
}

// Adds a wait to the environment's total. Threads that share an environment
// (a host's own threads, readers of a solution pool) may wait at once.
static void add_wait(Environment *env, double seconds) {
  std::atomic_ref<double>(env->lock_wait_total).fetch_add(seconds, std::memory_order_relaxed);
}

static int rw_acquire(Environment *env, RwLock *l, bool write) {
  if (!l || l->magic != RWLOCK_MAGIC_READY) return ZRVERR_BAD_ARGUMENT;
  // Trying first spares an uncontended acquire the two clock readings, and it adds nothing to the
  // wait total. Any failure of the try leads to the blocking call.
  if ((write ? pthread_rwlock_trywrlock(&l->lock) : pthread_rwlock_tryrdlock(&l->lock)) == 0) return 0;
  double t0 = wall_seconds();
  int rc = write ? pthread_rwlock_wrlock(&l->lock) : pthread_rwlock_rdlock(&l->lock);
  if (env) add_wait(env, wall_seconds() - t0);
  return rc == 0 ? 0 : ZRVERR_SYNC_PRIMITIVE;
}

// A thread must not take this lock for reading twice: with the writer-preferring kind, a writer
// queued in between holds back the second read while itself waiting for the first to end.
int lock_rw_read(Environment *env, RwLock *l) { return rw_acquire(env, l, false); }
int lock_rw_write(Environment *env, RwLock *l) { return rw_acquire(env, l, true); }
// False also covers a null lock or one that is not ready. Unlock only after true.
bool lock_rw_try_write(RwLock *l) {
  return l && l->magic == RWLOCK_MAGIC_READY && pthread_rwlock_trywrlock(&l->lock) == 0;
}

// A writer blocked in wrlock holds back new readers. Polling with trywrlock does not queue, so
// readers go on entering during the yields; only after 256 failed tries does the writer queue.
int lock_rw_write_patient(Environment *env, RwLock *l) {
  if (!l || l->magic != RWLOCK_MAGIC_READY) return ZRVERR_BAD_ARGUMENT;
  if (pthread_rwlock_trywrlock(&l->lock) == 0) return 0;
  // Readers hold the lock for short stretches: a few hundred yields find
  // it free in nearly every case, and the blocking wait ends the others.
  constexpr int kTries = 256;
  const double t0 = wall_seconds();
  int rc = EBUSY;
  for (int k = 0; k < kTries && rc != 0; ++k) {
    sched_yield();
    rc = pthread_rwlock_trywrlock(&l->lock);
  }
  if (rc != 0) rc = pthread_rwlock_wrlock(&l->lock);
  if (env) add_wait(env, wall_seconds() - t0);
  return rc == 0 ? 0 : ZRVERR_SYNC_PRIMITIVE;
}
void lock_rw_unlock(RwLock *l) {
  if (l && l->magic == RWLOCK_MAGIC_READY) pthread_rwlock_unlock(&l->lock);
}

// ---------------------------------------------------------------------------
// Turn ring.

int lock_turns_init(Environment *env, TurnRing *ring, int32_t n) {
  if (!ring) return ZRVERR_NULL_POINTER;
  TickCounter *counter = env_counter(env);
  Environment *root = root_of(env);
  // Cleared before any check can fail, so lock_turns_destroy does nothing on a ring whose init
  // failed.
  ring->slots = 0;
  ring->block = nullptr;
  ring->owner = nullptr;
  if (n < 1) return ZRVERR_BAD_ARGUMENT;
  uint64_t size = 0;
  uint64_t un = static_cast<uint64_t>(n);
  // Each of the four arrays is rounded up to 16 bytes here, and the offsets below must round
  // alike: with n = 3 an 8-byte array takes 32 bytes, not 24.
  if (!mem_sizeof_arrays(&size, 4, uint64_t(sizeof(ThreadGate)), un, uint64_t(8), un, uint64_t(8), un,
                         uint64_t(8), un))
    return ZRVERR_NO_MEMORY;
  auto *block = static_cast<unsigned char *>(mem_alloc(size));
  if (!block) return ZRVERR_NO_MEMORY;
  auto round16 = [](uint64_t b) { return (b + 15) & ~uint64_t(15); };
  uint64_t off = 0;
  ring->gates = reinterpret_cast<ThreadGate *>(block + off);
  off += round16(sizeof(ThreadGate) * un);
  ring->waiting_ticks = reinterpret_cast<uint64_t *>(block + off);
  off += round16(8 * un);
  ring->leave_ticks = reinterpret_cast<uint64_t *>(block + off);
  off += round16(8 * un);
  ring->waiting_envs = reinterpret_cast<Environment **>(block + off);
  ring->block = block;

  int st = 0;
  int32_t made = 0;
  // made counts the gates that exist, so that the cleanup below destroys those and no others.
  for (; made < n; ++made) {
    if ((st = thr_gate_init(&ring->gates[made])) != 0) break;
    ring->leave_ticks[made] = 0;
    ring->waiting_ticks[made] = 0;
    ring->waiting_envs[made] = nullptr;
  }
  if (!st) {
    ring->slots = n;
    ring->owner = root;
    // Slot 0 has the first turn; the other gates open as lock_turn_pass reaches them.
    thr_gate_open(&ring->gates[0]);
    // The mutex comes last, so the failure path never has one to destroy.
    if (pthread_mutex_init(&ring->mutex, nullptr) != 0) st = ZRVERR_THREAD_CREATE;
  }
  tick_add(counter, un + 1);
  if (st) {
    for (int32_t i = 0; i < made; ++i) thr_gate_destroy(&ring->gates[i]);
    mem_free(&ring->block);
    ring->slots = 0;
    ring->owner = nullptr;
  }
  return st;
}

// No thread may still be waiting on or passing a turn, as the gates and their memory go away here.
void lock_turns_destroy(TurnRing *ring, TickCounter *counter) {
  if (!ring || !ring->block) return;
  int32_t n = ring->slots;
  ring->owner = nullptr;
  pthread_mutex_destroy(&ring->mutex);
  for (int32_t i = 0; i < n; ++i) thr_gate_destroy(&ring->gates[i]);
  mem_free(&ring->block);
  ring->slots = 0;
  tick_add(counter ? counter : tick_default_counter(), static_cast<uint64_t>(n) + 1);
}

int lock_turn_wait(TurnRing *ring, int32_t i, Environment *env) {
  if (!ring || !env || i < 0 || i >= ring->slots) return ZRVERR_BAD_ARGUMENT;
  int32_t n = ring->slots;
  double t0 = wall_seconds();
  TickCounter *counter = env_counter(env);
  uint64_t c = count_of(counter);
  pthread_mutex_lock(&ring->mutex);
  if (thr_gate_try(&ring->gates[i])) {
    ring->waiting_ticks[i] = 0;
    // The predecessor in the ring, wrapping round: with 4 slots, slot 0 looks at slot 3.
    uint64_t left = ring->leave_ticks[(i + n - 1) % n];
    // The turn begins one tick after the later of this thread's count and the predecessor's
    // leaving count. With c = 100 and left = 140 the counter becomes 141, so the result does not
    // depend on which thread got here first.
    set_count(counter, (c > left ? c : left) + 1);
    pthread_mutex_unlock(&ring->mutex);
  } else {
    // The wait is recorded under the mutex, so a passer either has opened the gate already or
    // finds this entry and marks the environment woken.
    ring->waiting_envs[i] = env;
    ring->waiting_ticks[i] = c;
    team_mark_waiting(env);
    // Must be released before blocking, since lock_turn_pass needs the mutex to open the gate.
    pthread_mutex_unlock(&ring->mutex);
    thr_gate_wait(&ring->gates[i]);
  }
  add_wait(env, wall_seconds() - t0);
  return 0;
}

int lock_turn_pass(TurnRing *ring, int32_t i, Environment *env) {
  if (!ring || i < 0 || i >= ring->slots) return ZRVERR_BAD_ARGUMENT;
  int32_t n = ring->slots;
  uint64_t c = count_of(env_counter(env));
  // In a ring of one slot this is i itself, so the turn comes straight back.
  int32_t q = (i + 1) % n;
  pthread_mutex_lock(&ring->mutex);
  ring->leave_ticks[i] = c;
  if (Environment *waiter = ring->waiting_envs[q]) {
    uint64_t w = ring->waiting_ticks[q];
    // Same rule as the open-gate case in lock_turn_wait, applied by the passer: leaving at 300
    // with the waiter at 250 gives 301. It is done before the gate opens, so the waiter can't run
    // ahead of its new count.
    team_mark_woken(waiter, (c > w ? c : w) + 1);
    ring->waiting_envs[q] = nullptr;
  }
  thr_gate_open(&ring->gates[q]);
  pthread_mutex_unlock(&ring->mutex);
  return 0;
}

double lock_wait_seconds(Environment *env) {
  return env ? std::atomic_ref<double>(env->lock_wait_total).load(std::memory_order_relaxed) : 0.0;
}

void lock_wait_seconds_reset(Environment *env) {
  if (env) env->lock_wait_total = 0.0;
}

// ---------------------------------------------------------------------------
// Generic lock.

extern "C" int ZRVEgeneric_lock(int *word) {
  // The word is 0 when free and 1 when held. The lock is not recursive: a holder that locks again
  // spins forever.
  if (!word) return ZRVERR_NULL_POINTER;
  std::atomic_ref<int> w(*word);
  for (;;) {
    while (w.load(std::memory_order_relaxed) != 0) __builtin_ia32_pause();
    // Set afresh on each round, because a failed exchange writes the value it found into expected.
    int expected = 0;
    if (w.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return 0;
  }
}

extern "C" int ZRVEgeneric_unlock(int *word) {
  if (!word) return ZRVERR_NULL_POINTER;
  // The release store pairs with the acquire in ZRVEgeneric_lock, so the next holder sees the
  // writes made under the lock. Nothing checks that the caller holds it.
  std::atomic_ref<int>(*word).store(0, std::memory_order_release);
  return 0;
}

// ---------------------------------------------------------------------------
// Environment guard.

void lock_env_guard_acquire(EnvGuard *g, Environment *env) {
  g->env = env;
  // The current tick pointer is kept so that release can put it back, whatever was made current in
  // between.
  g->saved = env && env->ticks ? env->ticks->current : nullptr;
  g->not_locked = 0;
  if (env && env->guard_lock) pthread_mutex_lock(static_cast<pthread_mutex_t *>(env->guard_lock));
  else g->not_locked = 1;
  // Entered once the mutex is held, and left in lock_env_guard_release before the mutex is given
  // up.
  env_callback_scope_enter(&g->scope, env);
}

void lock_env_guard_release(EnvGuard *g) {
  Environment *env = g->env;
  env_callback_scope_leave(&g->scope);
  // not_locked remembers what acquire did, so a mutex it did not take is not unlocked, even if
  // guard_lock was set meanwhile.
  if (!g->not_locked && env && env->guard_lock) pthread_mutex_unlock(static_cast<pthread_mutex_t *>(env->guard_lock));
  if (env && env->ticks) env->ticks->current = g->saved;
}
