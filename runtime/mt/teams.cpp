// Thread teams: the team lock in deterministic order, submission of sub-teams,
// the end of a task and of a team, joining, fork-join sections, signalling and
// the blocking marks.
#include <sched.h>

#include <cstring>
#include <ctime>

#include "runtime/mt/thread.h"

namespace {

inline WorkerRecord *holder_of(ThreadPool *t) {
  return std::atomic_ref<WorkerRecord *>(t->holder).load(std::memory_order_relaxed);
}
inline void set_holder(ThreadPool *t, WorkerRecord *w) {
  std::atomic_ref<WorkerRecord *>(t->holder).store(w, std::memory_order_relaxed);
}
inline void add_busy(ThreadPool *t, int64_t d) { thr_store32(&t->busy, static_cast<uint32_t>(t->busy + d)); }
inline uint64_t max64(uint64_t a, uint64_t b) { return a > b ? a : b; }
inline bool is_det(const ThreadPool *t) { return (t->flags & THR_TEAM_DETERMINISTIC) != 0; }

bool chain_signalled(const WorkerRecord *w) { return thr_team_signalled(w) != 0; }

// Waiting in a spin loop. After every 100 pauses the caller may look at the
// signal state; the thread also yields then, so that spinning members do not
// starve the member they wait for when there are more threads than processors.
inline void spin_pause() { __builtin_ia32_pause(); }

// The step after every 100 pauses of a long wait for another member's clock.
// Short waits yield; past some 30 rounds the thread sleeps, from 20 us up to
// 1 ms: a member that waits for a method still running (a race whose winner
// waits for the slower methods' clocks) would otherwise take a processor
// from the member it waits for, on a machine with other load.
class WaitBackoff {
 public:
  void step() {
    if (++rounds_ <= 30) {
      sched_yield();
      return;
    }
    struct timespec ts{0, sleep_ns_};
    nanosleep(&ts, nullptr);
    if (sleep_ns_ < 1000000) sleep_ns_ *= 2;
  }

 private:
  uint32_t rounds_ = 0;
  long sleep_ns_ = 20000;
};

uint64_t read_generation(PoolRoot *root, uint64_t *transition) {
  pthread_mutex_lock(&root->mutex);
  uint64_t g = root->generation;
  if (transition) *transition = thr_load(&root->transition);
  pthread_mutex_unlock(&root->mutex);
  return g;
}

void raise_transition(PoolRoot *root, int64_t d) {
  pthread_mutex_lock(&root->mutex);
  thr_store(&root->transition, root->transition + d);
  pthread_mutex_unlock(&root->mutex);
}

// Sets another member's clock under the root mutex with a new generation, so
// that a scan in progress starts over.
void set_clock_locked(PoolRoot *root, WorkerRecord *w, uint64_t v) {
  pthread_mutex_lock(&root->mutex);
  thr_set_clock(w, v);
  root->generation++;
  pthread_mutex_unlock(&root->mutex);
}

// Releases a team lock. The last release tick is stored in a deterministic
// team unless the lock is another team's and the caller's chain is signalled.
void release_team(WorkerRecord *w, ThreadPool *t, uint64_t last_tick, bool advance) {
  if (w->tracking) w->track_release_tick = thr_clock(w) + 1;
  set_holder(t, nullptr);
  if (is_det(t) && (t == w->team || !chain_signalled(w))) t->last_release_tick = last_tick;
  pthread_mutex_unlock(&t->mutex);
  if (advance) thr_set_clock(w, thr_clock(w) + 1);
}

// Moves the members left on a dissolved sub-team's idle list back to the tail
// of the parent's idle list in index order; the worker `except` is only
// unlinked. The caller holds the parent's lock.
void dissolve(ThreadPool *sub, ThreadPool *t, WorkerRecord *except) {
  WorkerRecord *sorted = nullptr;  // insertion sort by index, linked by next
  while (WorkerRecord *w = thr_idle_take(sub)) {
    if (w == except) continue;
    WorkerRecord **pp = &sorted;
    while (*pp && (*pp)->index < w->index) pp = &(*pp)->next;
    w->next = *pp;
    *pp = w;
  }
  while (sorted) {
    WorkerRecord *w = sorted;
    sorted = w->next;
    w->team = t;
    thr_store(&w->opp_counter.count, THR_CLOCK_IDLE);
    thr_idle_append(t, w);
  }
}

bool tasks_valid(const WorkerTask *tasks, uint32_t k) {
  if (k && !tasks) return false;
  for (uint32_t i = 0; i < k; ++i)
    if (!tasks[i].fn) return false;
  return true;
}

// The end of a team (the last busy member w of team t).
void team_end(WorkerRecord *w, ThreadPool *t) {
  PoolRoot *root = t->root;
  ThreadPool *p = t->parent;
  for (unsigned spins = 0; thr_load(&root->transition) != 0;) {
    spin_pause();
    if (++spins == 100) {
      spins = 0;
      sched_yield();
    }
  }
  pthread_mutex_lock(&root->mutex);
  pthread_mutex_unlock(&root->mutex);
  thr_store32(&t->busy, 0);
  thr_idle_append(t, w);

  if (!p) {  // the pool's outermost team: hand the stop task to its master
    thr_post(t->master->thread, WorkerTask{nullptr, nullptr}, 1, t->master);
    thr_gate_open(&t->done_gate);
    return;
  }

  pthread_mutex_lock(&t->finish_mutex);
  bool signalled = chain_signalled(w);
  if (!signalled && thr_lock_team(w, p) != 0) signalled = true;
  WorkerRecord *signaller;
  if (signalled) {
    pthread_mutex_lock(&p->mutex);
    signaller = t->signaller;
    if (signaller) {
      t->finish_clock = max64(t->finish_clock, signaller->track_release_tick + 1);
      set_clock_locked(root, w, t->finish_clock);
    }
  } else {
    signaller = t->signaller;
    t->finish_clock = max64(t->finish_clock, thr_clock(w));
  }
  thr_store(&t->ended, 1);

  WorkerRecord *m = t->master;
  if (m) {
    uint64_t mc = thr_clock(m);
    if (mc != THR_CLOCK_IDLE) t->master_clock = max64(t->master_clock, mc);
    set_clock_locked(root, m, max64(t->master_clock, t->finish_clock) + 1);
  } else {
    t->ended_unwatched = 1;
  }
  if ((t->flags & THR_TEAM_MASTER_WORKS) && m) thr_post(m->thread, WorkerTask{nullptr, nullptr}, 1, m);

  if (signalled) {
    if (w != m) thr_set_clock(w, THR_CLOCK_IDLE);
    set_holder(p, nullptr);
    pthread_mutex_unlock(&p->mutex);
  } else {
    uint64_t c = thr_clock(w);
    if (w != m) {
      raise_transition(root, 1);
      thr_set_clock(w, THR_CLOCK_IDLE);
    }
    release_team(w, p, c, false);
    if (w == m) thr_set_clock(w, thr_clock(w) + 1);
    else raise_transition(root, -1);
  }
  thr_gate_open(&t->ack_gate);
  if (!signaller) thr_gate_open(&t->done_gate);
  pthread_mutex_unlock(&t->finish_mutex);
}

int signal_teams(WorkerRecord *w, ThreadPool **teams, uint32_t k, const ThrSignalCallback *cb, bool checked) {
  if (!w) return ZRVERR_MT_STATE;
  if (k == 0) return 0;
  if (!teams) return ZRVERR_NULL_POINTER;
  // Teams this call marks; a team that has already ended, or that another
  // signaller has marked, is neither marked nor waited for.
  bool small[64];
  bool *marked = small;
  if (k > 64) {
    marked = static_cast<bool *>(mem_alloc(k));
    if (!marked) return ZRVERR_NO_MEMORY;
  }
  ThreadPool *lk = w->team;
  w->tracking = 1;
  int st = 0;
  if (checked) {
    lk = w->team->parent;
    st = lk ? thr_lock_team(w, lk) : ZRVERR_MT_ROOT_TASK;
  } else {
    thr_lock_own_team(w);
  }
  if (st == 0) {
    for (uint32_t i = 0; i < k; ++i) {
      ThreadPool *s = teams[i];
      marked[i] = s && !thr_load(&s->ended) && !thr_load32(&s->signalled);
      if (marked[i]) {
        s->signaller = w;
        thr_store32(&s->signalled, 1);
      }
    }
    release_team(w, lk, thr_clock(w), true);
    if (cb && cb->fn) cb->fn(0, cb->arg);
    for (uint32_t i = 0; i < k; ++i)
      if (marked[i]) {
        thr_gate_wait(&teams[i]->ack_gate);
        thr_gate_open(&teams[i]->done_gate);
      }
  }
  w->track_release_tick = 0;
  w->tracking = 0;
  if (marked != small) mem_free(&marked);
  return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// Team lock.

int thr_lock_team(WorkerRecord *w, ThreadPool *t) {
  bool own = t == w->team;
  if (!own && chain_signalled(w)) return ZRVERR_MT_SIGNALLED;
  if (!is_det(t)) {
    pthread_mutex_lock(&t->mutex);
  } else {
    PoolRoot *root = t->root;
    uint32_t i = w->index;
    uint64_t c = thr_load(&w->det_clock.count);
    WaitBackoff backoff;
    // While another member holds the lock, the clock is raised by one per
    // failed attempt (so that members waiting for this one's clock can pass)
    // and the attempt is repeated after a pause; past 100 pauses the thread
    // yields or sleeps. Retrying at once read the generation under the root
    // mutex twice per attempt, and a holder that solves an LP under the lock
    // left every waiter hammering that mutex on processors the holder needs.
    WaitBackoff held_backoff;
    unsigned held_spins = 0;
    for (;;) {
      uint64_t g = read_generation(root, nullptr);
      for (;;) {
        for (uint32_t x = 0; x < t->member_count; ++x) {
          const WorkerRecord *m = t->members[x];
          if (!m || m == w) continue;
          bool lower = m->index < i;
          for (unsigned spins = 0;;) {
            uint64_t mc = thr_load(&m->det_clock.count);
            if (lower ? mc > c : mc >= c) break;
            spin_pause();
            if (++spins == 100) {
              spins = 0;
              if (!own && chain_signalled(w)) return ZRVERR_MT_SIGNALLED;
              backoff.step();
            }
          }
        }
        uint64_t transition;
        uint64_t g2 = read_generation(root, &transition);
        if (transition == 0 && g2 == g) break;
        g = g2;
      }
      if (!own && chain_signalled(w)) return ZRVERR_MT_SIGNALLED;
      if (pthread_mutex_trylock(&t->mutex) == 0) {
        if (t->last_release_tick < c) break;
        c = t->last_release_tick;
        pthread_mutex_unlock(&t->mutex);
      } else {
        spin_pause();
        if (++held_spins == 100) {
          held_spins = 0;
          held_backoff.step();
        }
      }
      c += 1;
      thr_store(&w->det_clock.count, c);
    }
    thr_store(&w->det_clock.count, c + 1);
  }
  set_holder(t, w);
  if (!own && chain_signalled(w)) {
    release_team(w, t, thr_clock(w), true);
    return ZRVERR_MT_SIGNALLED;
  }
  return 0;
}

int thr_team_lock(WorkerRecord *w, ThreadPool *t) { return thr_lock_team(w, t); }
void thr_lock_own_team(WorkerRecord *w) { thr_lock_team(w, w->team); }
void thr_unlock_team(WorkerRecord *w, ThreadPool *t) { release_team(w, t, thr_clock(w), true); }
void thr_unlock_own_team(WorkerRecord *w) { thr_unlock_team(w, w->team); }
void thr_unlock_team_read(WorkerRecord *w, ThreadPool *t) { release_team(w, t, t->last_release_tick, true); }

// ---------------------------------------------------------------------------
// End of a task (team tasks, from the worker loop).

void thr_task_end(WorkerRecord *w) {
  ThreadPool *t = w->team;
  thr_lock_own_team(w);
  if (t->busy < 2) {
    thr_unlock_team(w, t);
    team_end(w, t);
    return;
  }
  if (ThreadPool *p = t->parent) {
    if (!chain_signalled(w) && thr_lock_team(w, p) == 0) {
      thr_unlock_team(w, p);
      t->finish_clock = max64(t->finish_clock, thr_clock(w));
    }
  } else {
    t->finish_clock = max64(t->finish_clock, thr_clock(w));
  }
  thr_idle_append(t, w);
  add_busy(t, -1);
  uint64_t c = thr_clock(w);
  pthread_mutex_lock(&t->root->mutex);
  thr_store(&t->root->transition, t->root->transition + 1);
  thr_set_clock(w, THR_CLOCK_IDLE);
  pthread_mutex_unlock(&t->root->mutex);
  PoolRoot *root = t->root;
  release_team(w, t, c, false);
  raise_transition(root, -1);
}

// ---------------------------------------------------------------------------
// Submission.

int thr_team_submit(WorkerRecord *w, const WorkerTask *tasks, uint32_t k, uint32_t s, uint32_t flags,
                    uint64_t user_value, int32_t shift_increment, ThreadPool **out) {
  if (!w || !w->team) return ZRVERR_MT_STATE;
  if (s == 0 || s < k) return ZRVERR_MT_THREADCOUNT;
  if (w->flags & THR_WORKER_IN_SECTION) return ZRVERR_MT_STATE;
  if (!tasks_valid(tasks, k)) return ZRVERR_BAD_ARGUMENT;
  bool mw = (flags & THR_TEAM_MASTER_WORKS) != 0;
  if (mw && k == 0) return ZRVERR_MT_THREADCOUNT;
  if (s > (mw ? 1u : 0u))
    if (int st = thr_pool_start_members(w->team)) return st;
  ThreadPool *t = w->team;
  auto *sub = static_cast<ThreadPool *>(mem_calloc(1, sizeof(ThreadPool)));
  if (!sub) return ZRVERR_NO_MEMORY;

  bool held = holder_of(t) == w;
  if (!held) thr_lock_own_team(w);
  uint64_t c0 = thr_clock(w);
  uint32_t team_flags = (flags & ~THR_TEAM_DETERMINISTIC) | (t->flags & THR_TEAM_DETERMINISTIC);
  int st = thr_pool_create(sub, t, nullptr, nullptr, mw, s, team_flags, shift_increment, user_value, nullptr);
  ThreadRecord *proxy = nullptr;
  if (!st && mw) {
    pthread_t self = pthread_self();
    st = thr_thread_acquire(t->root, &self, &proxy, -1);
    if (st) {
      dissolve(sub, t, nullptr);
      thr_pool_destroy(sub);
    } else {
      sub->members[0] = w;
    }
  }
  if (st) {
    mem_free(&sub);
    if (!held) thr_unlock_own_team(w);
    return st;
  }

  thr_store32(&sub->busy, k);
  uint32_t nrun = mw ? k - 1 : k;
  WorkerRecord *first = nullptr, *last = nullptr;  // runners, linked by next
  for (uint32_t x = 0; x < nrun; ++x) {
    WorkerRecord *m = thr_idle_take(sub);
    if (last) last->next = m; else first = m;
    last = m;
  }
  if (!held) thr_unlock_team(w, t);

  ThreadRecord *saved = w->thread;
  if (mw) {
    w->thread = proxy;
    proxy->worker = w;
    w->team = sub;
    sub->master = w;
    thr_set_clock(w, thr_clock(w) + 1);
  }
  bool det = is_det(sub);
  auto start_member = [&](WorkerRecord *m) {
    m->team = sub;
    m->active = det ? &m->det_clock : &m->opp_counter;
    pthread_mutex_lock(&t->root->mutex);
    thr_set_clock(m, c0 + 1);
    m->active->shift = sub->clock_shift;
    t->root->generation++;
    pthread_mutex_unlock(&t->root->mutex);
  };
  if (mw) start_member(w);
  for (WorkerRecord *m = first; m; m = m->next) start_member(m);
  if (mw && held) release_team(w, t, thr_clock(w), true);

  uint32_t x = mw ? 1 : 0;
  for (WorkerRecord *m = first; m;) {
    WorkerRecord *next = m->next;
    m->next = nullptr;
    WorkerTask task = (flags & THR_TEAM_SAME_TASK) ? tasks[0] : tasks[x++];
    thr_gate_reset(&m->thread->done);
    thr_post(m->thread, task, 0, m);
    m = next;
  }
  if (out) *out = sub;
  if (!mw) return 0;

  thr_post(proxy, tasks[0], 0, w);
  thr_worker_loop(proxy);
  thr_gate_wait(&sub->done_gate);
  pthread_mutex_lock(&sub->finish_mutex);
  pthread_mutex_unlock(&sub->finish_mutex);
  thr_gate_reset(&proxy->done);
  w->team = t;
  w->thread = saved;
  thr_thread_release(t->root, proxy);

  // A lock the caller held on entry is held again on return.
  thr_lock_own_team(w);
  dissolve(sub, t, w);
  if (!held) thr_unlock_own_team(w);
  thr_pool_destroy(sub);
  mem_free(&sub);
  return 0;
}

int thr_team_submit_one(WorkerRecord *w, WorkerTask task, uint32_t s, uint32_t flags, uint64_t user_value,
                        int32_t shift_increment, ThreadPool **out) {
  return thr_team_submit(w, &task, 1, s, flags, user_value, shift_increment, out);
}

int thr_team_submit_all(WorkerRecord *w, WorkerTask task, uint32_t k, uint32_t flags, uint64_t user_value,
                        int32_t shift_increment, ThreadPool **out) {
  if (k == 0) return ZRVERR_MT_THREADCOUNT;
  return thr_team_submit(w, &task, k, k, flags | THR_TEAM_SAME_TASK, user_value, shift_increment, out);
}

int thr_team_post_one(WorkerRecord *w, WorkerTask task) {
  if (!w || !w->team) return ZRVERR_MT_STATE;
  if (w->flags & THR_WORKER_IN_SECTION) return ZRVERR_MT_STATE;
  if (!task.fn) return ZRVERR_BAD_ARGUMENT;
  if (int st = thr_pool_start_members(w->team)) return st;
  ThreadPool *t = w->team;
  bool held = holder_of(t) == w;
  if (!held) thr_lock_own_team(w);
  WorkerRecord *m = thr_idle_take(t);
  if (m) add_busy(t, 1);
  if (!held) thr_unlock_own_team(w);
  if (!m) return ZRVERR_MT_THREADCOUNT;
  m->team = t;
  m->active = is_det(t) ? &m->det_clock : &m->opp_counter;
  pthread_mutex_lock(&t->root->mutex);
  thr_set_clock(m, thr_clock(w) + 1);
  m->active->shift = t->clock_shift;
  t->root->generation++;
  pthread_mutex_unlock(&t->root->mutex);
  thr_gate_reset(&m->thread->done);
  thr_post(m->thread, task, 0, m);
  return 0;
}

// ---------------------------------------------------------------------------
// Joining.

void thr_team_join(WorkerRecord *w, ThreadPool *sub) {
  if (!w || !sub) return;
  ThreadPool *t = w->team;
  PoolRoot *root = t->root;
  thr_lock_own_team(w);
  uint64_t a = thr_clock(w);
  uint64_t b;
  if (sub->ended_unwatched) {
    b = max64(a, sub->finish_clock) - a + 1;
    thr_unlock_team(w, t);
  } else {
    sub->master_clock = a;
    sub->master = w;
    raise_transition(root, 1);
    thr_set_clock(w, THR_CLOCK_IDLE);
    release_team(w, t, a, false);
    raise_transition(root, -1);
    b = 1;
  }
  thr_gate_wait(&sub->done_gate);
  pthread_mutex_lock(&sub->finish_mutex);
  pthread_mutex_unlock(&sub->finish_mutex);
  thr_set_clock(w, thr_clock(w) + b);
  thr_lock_own_team(w);
  dissolve(sub, t, nullptr);
  thr_unlock_own_team(w);
  thr_pool_destroy(sub);
  mem_free(&sub);
}

// ---------------------------------------------------------------------------
// Fork-join section: one-shot tasks on idle members, no tick ordering.

int thr_team_run_tasks(WorkerRecord *w, const WorkerTask *tasks, uint32_t n) {
  if (!w || !w->team) return ZRVERR_MT_STATE;
  if (n == 0) return ZRVERR_MT_THREADCOUNT;
  if (w->flags & THR_WORKER_IN_SECTION) return ZRVERR_MT_STATE;
  if (!tasks_valid(tasks, n)) return ZRVERR_BAD_ARGUMENT;
  if (n > 1)
    if (int st = thr_pool_start_members(w->team)) return st;
  ThreadPool *t = w->team;
  bool held = holder_of(t) == w;
  if (!held) thr_lock_own_team(w);
  WorkerRecord *first = nullptr, *last = nullptr;
  int st = 0;
  if (t->idle_count >= n - 1) {
    for (uint32_t x = 1; x < n; ++x) {
      WorkerRecord *m = thr_idle_take(t);
      m->flags |= THR_WORKER_IN_SECTION;
      if (last) last->next = m; else first = m;
      last = m;
    }
    add_busy(t, n - 1);
  } else {
    st = ZRVERR_MT_THREADCOUNT;
  }
  if (!held) thr_unlock_own_team(w);
  if (st) return st;

  w->flags |= THR_WORKER_IN_SECTION;
  uint32_t x = 1;
  for (WorkerRecord *m = first; m; m = m->next) {
    m->active = &m->opp_counter;
    thr_post(m->thread, tasks[x++], 1, m);
  }
  tasks[0].fn(w, tasks[0].arg);
  for (WorkerRecord *m = first; m; m = m->next) {
    thr_gate_wait(&m->thread->done);
    thr_store(&m->opp_counter.count, THR_CLOCK_IDLE);
  }
  w->flags &= ~THR_WORKER_IN_SECTION;

  if (!held) thr_lock_own_team(w);
  for (WorkerRecord *m = first; m;) {
    WorkerRecord *next = m->next;
    m->flags &= ~THR_WORKER_IN_SECTION;
    thr_idle_append(t, m);
    m = next;
  }
  add_busy(t, -static_cast<int64_t>(n - 1));
  if (!held) thr_unlock_own_team(w);
  return 0;
}

// ---------------------------------------------------------------------------
// Signalling and blocking marks.

int thr_signal_teams(WorkerRecord *w, ThreadPool **teams, uint32_t k, const ThrSignalCallback *cb) {
  return signal_teams(w, teams, k, cb, false);
}

int thr_signal_teams_checked(WorkerRecord *w, ThreadPool **teams, uint32_t k, const ThrSignalCallback *cb) {
  return signal_teams(w, teams, k, cb, true);
}

void thr_worker_block(WorkerRecord *w) {
  if (!w) return;
  w->flags |= THR_WORKER_BLOCKED;
  w->saved_clock = thr_clock(w);
  thr_set_clock(w, THR_CLOCK_IDLE);
}

void thr_worker_unblock(WorkerRecord *w, uint64_t clock) {
  if (!w) return;
  w->flags &= ~THR_WORKER_BLOCKED;
  w->saved_clock = 0;
  set_clock_locked(w->team->root, w, clock);
}
