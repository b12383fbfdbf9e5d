// Lock objects shared by the threads of a team: a writer-preferring
// reader-writer lock that times busy waits, a deterministic turn ring, a
// one-word spin lock for the host language bridge, and a guard of the
// environment's shared mutex.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "runtime/callbacks.h"
#include "runtime/core.h"
#include "runtime/mt/thread.h"

constexpr uint64_t RWLOCK_MAGIC_INIT = 0xdeadbeefull;
constexpr uint64_t RWLOCK_MAGIC_READY = 0xcafebabeull;
constexpr uint64_t RWLOCK_MAGIC_DEAD = 0xfee1deadull;

struct RwLock {
  pthread_rwlock_t lock;
  Environment *owner;
  uint64_t magic;
};

// Round robin of critical sections among a fixed number of slots, ordered by
// the clocks of the threads that take the turns.
struct TurnRing {
  pthread_mutex_t mutex;
  void *block;
  uint64_t *waiting_ticks;
  uint64_t *leave_ticks;
  ThreadGate *gates;
  Environment **waiting_envs;
  Environment *owner;
  int32_t slots;
};

// Held around every call of a user callback: the environment's callback
// mutex when it has one, the tick counter restored at the release, and the
// calling thread marked as inside a callback of the environment's tree.
struct EnvGuard {
  Environment *env;
  TickCounter *saved;
  int32_t not_locked;
  CallbackScope scope;
};

int thr_rwlock_init(pthread_rwlock_t *lock);
int lock_rw_init(Environment *env, RwLock *lock);
void lock_rw_destroy(RwLock *lock);
// Acquire for reading or writing: try first; when busy, block and add the
// seconds waited to the lock-wait total of the environment the caller runs on.
int lock_rw_read(Environment *env, RwLock *lock);
int lock_rw_write(Environment *env, RwLock *lock);
// The write lock only when it is free now (true: held); never blocks.
bool lock_rw_try_write(RwLock *lock);
// The write lock for a writer that may wait a little: it tries, yielding
// the processor between tries, before it blocks like lock_rw_write. A writer
// that blocks at once stops every new reader of the writer-preferring lock
// until the readers inside have left and it has been served; one that waits
// beside them lets the readers go on. The seconds waited count as for
// lock_rw_write.
int lock_rw_write_patient(Environment *env, RwLock *lock);
void lock_rw_unlock(RwLock *lock);

int lock_turns_init(Environment *env, TurnRing *ring, int32_t slots);
void lock_turns_destroy(TurnRing *ring, TickCounter *counter);
int lock_turn_wait(TurnRing *ring, int32_t slot, Environment *env);
int lock_turn_pass(TurnRing *ring, int32_t slot, Environment *env);

double lock_wait_seconds(Environment *env);
void lock_wait_seconds_reset(Environment *env);

void lock_env_guard_acquire(EnvGuard *guard, Environment *env);
void lock_env_guard_release(EnvGuard *guard);

extern "C" {
int ZRVEgeneric_lock(int *word);
int ZRVEgeneric_unlock(int *word);
}
