// Thread pool and workers: gates, processor masks and pinning, thread records,
// the worker loop, and the creation, run and destruction of a pool.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "runtime/mt/reserve.h"
#include "runtime/mt/thread.h"

namespace {

// The signalled bit of a gate's flag word. It is changed under the gate's
// mutex, and read without it while a waiter spins, so it is an atomic word.
constexpr uint32_t GATE_OPEN = 4u;
std::atomic_ref<uint32_t> gate_word(const ThreadGate *g) {
  return std::atomic_ref<uint32_t>(const_cast<ThreadGate *>(g)->flags);
}

// Blocks on a 128-byte boundary. The allocator keeps 16-byte alignment, so the
// block is placed inside a larger one and the system address is kept in the
// word before it.
void *line_alloc(uint64_t n) {
  auto *raw = static_cast<unsigned char *>(mem_alloc(n + THR_CACHE_LINE));
  if (!raw) return nullptr;
  uintptr_t p = (reinterpret_cast<uintptr_t>(raw) + 16 + THR_CACHE_LINE - 1) & ~uintptr_t(THR_CACHE_LINE - 1);
  auto *block = reinterpret_cast<unsigned char *>(p);
  memcpy(block - sizeof(void *), &raw, sizeof raw);
  memset(block, 0, n);
  return block;
}

void line_free(void *block) {
  if (!block) return;
  void *raw;
  memcpy(&raw, static_cast<unsigned char *>(block) - sizeof(void *), sizeof raw);
  mem_free_ptr(&raw);
}

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

int32_t online_of(const int32_t *online) {
  if (online && *online > 0) return *online;
  int32_t n = 0;
  thr_cpu_count(&n);
  return n;
}

void free_record(ThreadRecord *r) {
  thr_gate_destroy(&r->wake);
  thr_gate_destroy(&r->done);
  mem_free(&r);
}

void unlink_record(PoolRoot *root, ThreadRecord *r) {
  if (r->prev) r->prev->next = r->next; else root->free_head = r->next;
  if (r->next) r->next->prev = r->prev; else root->free_tail = r->prev;
  r->prev = r->next = nullptr;
  root->free_count--;
}

// Stops the threads of a list of idle records (linked by next) and frees the
// records. Every live thread gets its stop task first, then all are joined, so
// that they stop side by side.
void stop_records(ThreadRecord *list) {
  for (ThreadRecord *r = list; r; r = r->next)
    if (r->live) thr_post(r, WorkerTask{nullptr, nullptr}, 1, nullptr);
  while (ThreadRecord *r = list) {
    list = r->next;
    if (r->live) {
      thr_gate_wait(&r->done);
      pthread_join(r->thread, nullptr);
    }
    free_record(r);
  }
}

// Takes a kept thread pinned to `processor` (any value outside 0..4095: one
// that is not pinned) from the reserve; none when it holds no such thread.
ThreadRecord *reserve_take(ThreadReserve *res, int32_t processor) {
  bool unpinned = processor < 0 || processor >= THR_MAX_CPUS;
  pthread_mutex_lock(&res->mutex);
  ThreadRecord **link = &res->head;
  while (*link) {
    int32_t p = (*link)->processor;
    if (unpinned ? (p < 0 || p >= THR_MAX_CPUS) : p == processor) break;
    link = &(*link)->next;
  }
  ThreadRecord *r = *link;
  if (r) {
    *link = r->next;
    r->next = nullptr;
    res->count--;
  }
  pthread_mutex_unlock(&res->mutex);
  return r;
}

// Puts the idle live threads of a list (linked by next) into the reserve. The
// reserve keeps at most `keep` threads: those of the list first, then those
// it held already, so that a run on fewer threads or on other processors than
// the ones before leaves no more asleep than it used.
void reserve_put(ThreadReserve *res, ThreadRecord *list, uint32_t keep) {
  uint32_t k = 0;
  for (ThreadRecord *r = list; r; r = r->next) k++;
  ThreadRecord *extra = nullptr;
  pthread_mutex_lock(&res->mutex);
  while (res->head && res->count + k > keep) {
    ThreadRecord *r = res->head;
    res->head = r->next;
    r->next = extra;
    extra = r;
    res->count--;
  }
  while (ThreadRecord *r = list) {
    list = r->next;
    if (res->count < keep) {
      r->next = res->head;
      res->head = r;
      res->count++;
    } else {
      r->next = extra;
      extra = r;
    }
  }
  pthread_mutex_unlock(&res->mutex);
  stop_records(extra);
}

}  // namespace

int thr_reserve_create(ThreadReserve **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  auto *res = static_cast<ThreadReserve *>(mem_calloc(1, sizeof(ThreadReserve)));
  if (!res) return ZRVERR_NO_MEMORY;
  if (pthread_mutex_init(&res->mutex, nullptr) != 0) {
    mem_free(&res);
    return ZRVERR_SYNC_PRIMITIVE;
  }
  *out = res;
  return 0;
}

void thr_reserve_free(ThreadReserve **reserve) {
  if (!reserve || !*reserve) return;
  ThreadReserve *res = *reserve;
  stop_records(res->head);
  pthread_mutex_destroy(&res->mutex);
  mem_free(reserve);
}

uint32_t thr_reserve_count(ThreadReserve *reserve) {
  if (!reserve) return 0;
  pthread_mutex_lock(&reserve->mutex);
  uint32_t n = reserve->count;
  pthread_mutex_unlock(&reserve->mutex);
  return n;
}

// ---------------------------------------------------------------------------
// Gates and monitors.

int thr_gate_init(ThreadGate *g) {
  g->flags = 0;
  if (pthread_mutex_init(&g->mutex, nullptr) != 0) return ZRVERR_SYNC_PRIMITIVE;
  g->flags |= 1u;
  if (pthread_cond_init(&g->cond, nullptr) != 0) {
    pthread_mutex_destroy(&g->mutex);
    g->flags = 0;
    return ZRVERR_SYNC_PRIMITIVE;
  }
  g->flags |= 2u;
  return 0;
}

void thr_gate_destroy(ThreadGate *g) {
  if (g->flags & 2u) pthread_cond_destroy(&g->cond);
  if (g->flags & 1u) pthread_mutex_destroy(&g->mutex);
  g->flags = 0;
}

void thr_gate_open(ThreadGate *g) {
  pthread_mutex_lock(&g->mutex);
  gate_word(g).fetch_or(GATE_OPEN, std::memory_order_release);
  pthread_cond_signal(&g->cond);
  pthread_mutex_unlock(&g->mutex);
}

int thr_gate_try(ThreadGate *g) {
  pthread_mutex_lock(&g->mutex);
  int open = (gate_word(g).fetch_and(~GATE_OPEN, std::memory_order_relaxed) & GATE_OPEN) != 0;
  pthread_mutex_unlock(&g->mutex);
  return open;
}

void thr_gate_reset(ThreadGate *g) {
  pthread_mutex_lock(&g->mutex);
  gate_word(g).fetch_and(~GATE_OPEN, std::memory_order_relaxed);
  pthread_mutex_unlock(&g->mutex);
}

// The spin time of the calling thread follows how its recent spins ended: a
// spin that saw the gate open doubles it (up to THR_SPIN_NS), one that ran out
// quarters it. On a loaded machine the opener often is not running, spins run
// out and the thread soon goes to sleep at once, which leaves the processor to
// the threads that work and lets the scheduler favour the woken sleeper. Every
// 16th wait spins the full time, so that a thread finds out when its waits
// have become short again.
namespace {
thread_local int64_t spin_budget_ns = THR_SPIN_NS;
thread_local uint32_t spin_waits = 0;
constexpr int64_t SPIN_FLOOR_NS = 1000;
}  // namespace

void thr_gate_spin(const ThreadGate *g) {
  auto open = [g] { return (gate_word(g).load(std::memory_order_acquire) & GATE_OPEN) != 0; };
  if (open()) return;
  const int64_t budget = (++spin_waits & 15u) == 0 ? THR_SPIN_NS : spin_budget_ns;
  const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(budget);
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      __builtin_ia32_pause();
      if (open()) {
        spin_budget_ns = std::min(THR_SPIN_NS, 2 * spin_budget_ns);
        return;
      }
    }
    if (std::chrono::steady_clock::now() >= end) {
      spin_budget_ns = std::max(SPIN_FLOOR_NS, spin_budget_ns / 4);
      return;
    }
  }
}

void thr_gate_wait(ThreadGate *g) {
  thr_gate_spin(g);
  pthread_mutex_lock(&g->mutex);
  while (!(gate_word(g).load(std::memory_order_relaxed) & GATE_OPEN)) pthread_cond_wait(&g->cond, &g->mutex);
  gate_word(g).fetch_and(~GATE_OPEN, std::memory_order_relaxed);
  pthread_mutex_unlock(&g->mutex);
}

int thr_monitor_init(ThreadMonitor *m) {
  if (pthread_mutex_init(&m->mutex, nullptr) != 0) return ZRVERR_SYNC_PRIMITIVE;
  if (pthread_cond_init(&m->cond, nullptr) != 0) {
    pthread_mutex_destroy(&m->mutex);
    return ZRVERR_SYNC_PRIMITIVE;
  }
  return 0;
}

void thr_monitor_destroy(ThreadMonitor *m) {
  pthread_cond_destroy(&m->cond);
  pthread_mutex_destroy(&m->mutex);
}

// ---------------------------------------------------------------------------
// Processors.

int thr_check_cpumask(const char *mask) {
  if (!mask) return ZRVERR_BAD_ARGUMENT;
  if (strcmp(mask, "off") == 0 || strcmp(mask, "auto") == 0) return 0;
  for (const char *p = mask; *p; ++p)
    if (hex_value(*p) < 0) return ZRVERR_BAD_ARGUMENT;
  return 0;
}

void thr_cpu_count(int32_t *out) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (out) *out = n < 1 ? 1 : (n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
}

int thr_cpu_list(const int32_t *online, const char *mask, uint32_t n, int32_t *out) {
  if (!out) return ZRVERR_NULL_POINTER;
  if (!mask) mask = "auto";
  if (mask[0] == 'o' || (mask[0] == 'a' && mask[1] == 'u')) {
    for (uint32_t i = 0; i < n; ++i) out[i] = -1;
    return 0;
  }
  int64_t cpus = online_of(online);
  uint32_t m = n < cpus ? n : static_cast<uint32_t>(cpus);
  // Collected processors go into the front of the output array (m <= n).
  uint32_t found = 0;
  size_t len = strlen(mask);
  for (size_t pos = 0; pos < len && found < m; ++pos) {
    int64_t base = 4 * static_cast<int64_t>(pos);
    if (base >= cpus) break;
    int v = hex_value(mask[len - 1 - pos]);
    if (v <= 0) continue;
    for (int k = 0; k < 4 && found < m; ++k)
      if ((v >> k) & 1) {
        int64_t cpu = base + k;
        if (cpu < cpus) out[found++] = static_cast<int32_t>(cpu);
      }
  }
  if (found == 0) return ZRVERR_BIND_CORES;
  for (uint32_t i = found; i < n; ++i) out[i] = out[i % found];
  return 0;
}

int thr_pin_self(int32_t processor) {
  if (processor < 0 || processor >= THR_MAX_CPUS) return 0;
  cpu_set_t *set = CPU_ALLOC(THR_MAX_CPUS);
  if (!set) return ZRVERR_BIND_CORES;
  size_t size = CPU_ALLOC_SIZE(THR_MAX_CPUS);
  CPU_ZERO_S(size, set);
  CPU_SET_S(processor, size, set);
  int rc = pthread_setaffinity_np(pthread_self(), size, set);
  CPU_FREE(set);
  return rc == 0 ? 0 : ZRVERR_BIND_CORES;
}

int thr_pin_single(const int32_t *online, const char *mask, AffinitySave **save) {
  if (!save) return ZRVERR_NULL_POINTER;
  *save = nullptr;
  int32_t cpu = -1;
  int st = thr_cpu_list(online, mask, 1, &cpu);
  if (st) return st;
  if (cpu < 0 || cpu >= THR_MAX_CPUS) return 0;
  auto *s = static_cast<AffinitySave *>(mem_calloc(1, sizeof(AffinitySave)));
  if (!s) return ZRVERR_NO_MEMORY;
  if (pthread_getaffinity_np(pthread_self(), sizeof s->set, reinterpret_cast<cpu_set_t *>(s->set)) != 0) {
    mem_free(&s);
    return ZRVERR_BIND_CORES;
  }
  s->valid = 1;
  *save = s;
  return thr_pin_self(cpu);
}

int thr_restore_affinity(AffinitySave **save) {
  if (!save || !*save) return 0;
  int st = 0;
  if ((*save)->valid &&
      pthread_setaffinity_np(pthread_self(), sizeof (*save)->set, reinterpret_cast<cpu_set_t *>((*save)->set)) != 0)
    st = ZRVERR_BIND_CORES;
  mem_free(save);
  return st;
}

// ---------------------------------------------------------------------------
// Counters on a cache line of their own.

TickCounter *thr_counter_alloc(const TickCounter *templ) {
  auto *c = static_cast<TickCounter *>(line_alloc(THR_CACHE_LINE));
  if (c && templ) *c = *templ;
#ifndef NDEBUG
  // A copy starts without an owner: the team code tags it when a member runs.
  if (c) tick_set_owner(c, false);
#endif
  return c;
}

void thr_counter_free(TickCounter **counter) {
  if (!counter || !*counter) return;
  line_free(*counter);
  *counter = nullptr;
}

// ---------------------------------------------------------------------------
// Idle lists and posting.

void thr_idle_append(ThreadPool *t, WorkerRecord *w) {
  w->next = nullptr;
  w->prev = t->idle_tail;
  if (t->idle_tail) t->idle_tail->next = w; else t->idle_head = w;
  t->idle_tail = w;
  thr_store(&t->idle_count, t->idle_count + 1);
}

WorkerRecord *thr_idle_take(ThreadPool *t) {
  WorkerRecord *w = t->idle_head;
  if (!w) return nullptr;
  t->idle_head = w->next;
  if (w->next) w->next->prev = nullptr; else t->idle_tail = nullptr;
  w->prev = w->next = nullptr;
  thr_store(&t->idle_count, t->idle_count - 1);
  return w;
}

void thr_post(ThreadRecord *rec, WorkerTask task, uint32_t one_shot, WorkerRecord *w) {
  pthread_mutex_lock(&rec->wake.mutex);
  rec->task = task;
  rec->one_shot = one_shot;
  rec->worker = w;
  gate_word(&rec->wake).fetch_or(GATE_OPEN, std::memory_order_release);
  pthread_cond_signal(&rec->wake.cond);
  pthread_mutex_unlock(&rec->wake.mutex);
}

// ---------------------------------------------------------------------------
// Thread records.

void *thr_worker_main(void *p) {
  auto *r = static_cast<ThreadRecord *>(p);
  if (thr_pin_self(r->processor) != 0) r->status = ZRVERR_BIND_CORES;
  int32_t status = r->status;
  thr_gate_open(&r->done);  // report the start; on failure the creator joins us
  if (status == 0) thr_worker_loop(r);
  // Per-thread buffers of the math kernel library: the linked BLAS keeps none.
  return nullptr;
}

void thr_worker_loop(ThreadRecord *r) {
  for (;;) {
    thr_gate_spin(&r->wake);
    pthread_mutex_lock(&r->wake.mutex);
    while (!(gate_word(&r->wake).load(std::memory_order_relaxed) & GATE_OPEN))
      pthread_cond_wait(&r->wake.cond, &r->wake.mutex);
    gate_word(&r->wake).fetch_and(~GATE_OPEN, std::memory_order_relaxed);
    WorkerTask task = r->task;
    uint32_t one_shot = r->one_shot;
    WorkerRecord *w = r->worker;
    pthread_mutex_unlock(&r->wake.mutex);
    bool stop = !task.fn && !task.arg;
    if (!stop && task.fn) task.fn(w, task.arg);
    if (one_shot) {
      thr_gate_open(&r->done);  // hand back; after a stop the record may go at once
    } else if (!stop) {
      thr_task_end(w);
    }
    if (stop) return;
  }
}

namespace {

// Takes a thread record or makes one; a new live thread is started but its
// start report is not awaited (await_start does that; *started is set then),
// so that a pool starts all its threads before it waits for the first.
int acquire_record(PoolRoot *root, const pthread_t *caller, ThreadRecord **out, int32_t processor, bool *started,
                   ThreadReserve *reserve) {
  *out = nullptr;
  *started = false;
  ThreadRecord *r = nullptr;
  pthread_mutex_lock(&root->mutex);
  if (caller) {
    if (root->free_tail && !root->free_tail->live) {
      r = root->free_tail;
      unlink_record(root, r);
    }
  } else if (root->free_head && root->free_head->live) {
    r = root->free_head;
    unlink_record(root, r);
  } else if (root->live_created < root->live_limit) {
    root->live_created++;
  } else {
    pthread_mutex_unlock(&root->mutex);
    return ZRVERR_MT_THREADCOUNT;
  }
  pthread_mutex_unlock(&root->mutex);
  if (r) {
    if (caller) r->thread = *caller;
    *out = r;
    return 0;
  }
  if (!caller && reserve && (r = reserve_take(reserve, processor)) != nullptr) {
    // A kept thread that is not pinned takes the caller's processors, as a
    // new thread would. Its start was reported long ago: the done gate is
    // opened so that await_start passes at once.
    if (r->processor < 0 || r->processor >= THR_MAX_CPUS) {
      cpu_set_t set;
      if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) == 0)
        pthread_setaffinity_np(r->thread, sizeof set, &set);
    }
    r->status = 0;
    thr_gate_open(&r->done);
    *started = true;
    *out = r;
    return 0;
  }

  int st = 0;
  r = static_cast<ThreadRecord *>(mem_calloc(1, sizeof(ThreadRecord)));
  if (!r) {
    st = ZRVERR_NO_MEMORY;
  } else if ((st = thr_gate_init(&r->wake)) != 0 || (st = thr_gate_init(&r->done)) != 0) {
    free_record(r);
  } else if (caller) {
    r->thread = *caller;
    r->processor = -1;
    *out = r;
    return 0;
  } else {
    r->processor = processor;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
      st = ZRVERR_THREAD_CREATE;
    } else {
      if (pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM) != 0 ||
          pthread_create(&r->thread, &attr, thr_worker_main, r) != 0)
        st = ZRVERR_THREAD_CREATE;
      pthread_attr_destroy(&attr);
    }
    if (st == 0) {
      r->live = 1;
      *started = true;
      *out = r;
      return 0;
    }
    free_record(r);
  }
  if (!caller) {  // the thread that was counted was not made
    pthread_mutex_lock(&root->mutex);
    root->live_created--;
    pthread_mutex_unlock(&root->mutex);
  }
  return st;
}

// Waits for the start report of a thread that acquire_record started. A
// thread that could not pin itself has left already: it is joined, its record
// freed and *rec cleared, and the status is returned.
int await_start(PoolRoot *root, ThreadRecord **rec) {
  ThreadRecord *r = *rec;
  if (!r) return 0;
  thr_gate_wait(&r->done);
  int st = r->status;
  if (st == 0) return 0;
  pthread_join(r->thread, nullptr);
  free_record(r);
  *rec = nullptr;
  pthread_mutex_lock(&root->mutex);
  root->live_created--;
  pthread_mutex_unlock(&root->mutex);
  return st;
}

}  // namespace

int thr_thread_acquire(PoolRoot *root, const pthread_t *caller, ThreadRecord **out, int32_t processor) {
  bool started = false;
  int st = acquire_record(root, caller, out, processor, &started, nullptr);
  if (st == 0 && started) st = await_start(root, out);
  return st;
}

void thr_thread_release(PoolRoot *root, ThreadRecord *r) {
  thr_gate_reset(&r->wake);
  thr_gate_reset(&r->done);
  pthread_mutex_lock(&root->mutex);
  if (r->live) {
    r->prev = nullptr;
    r->next = root->free_head;
    if (root->free_head) root->free_head->prev = r; else root->free_tail = r;
    root->free_head = r;
  } else {
    r->thread = pthread_t{};
    r->next = nullptr;
    r->prev = root->free_tail;
    if (root->free_tail) root->free_tail->next = r; else root->free_head = r;
    root->free_tail = r;
  }
  root->free_count++;
  pthread_mutex_unlock(&root->mutex);
}

// ---------------------------------------------------------------------------
// Creating and destroying teams.

static int team_sync_init(ThreadPool *t) {
  if (pthread_mutex_init(&t->mutex, nullptr) != 0) return ZRVERR_THREAD_CREATE;
  t->flags |= THR_TEAM_MUTEX_INIT;
  int st = thr_gate_init(&t->done_gate);
  if (st) return st;
  if (pthread_mutex_init(&t->finish_mutex, nullptr) != 0) return ZRVERR_THREAD_CREATE;
  t->flags |= THR_TEAM_FINISH_INIT;
  return thr_gate_init(&t->ack_gate);
}

namespace {
void pool_destroy(ThreadPool *t, ThreadReserve *reserve);

// thr_pool_create; a pool (no parent) takes its threads from `reserve` first.
int pool_create(ThreadPool *t, ThreadPool *parent, const int32_t *online, const char *mask, int master_works,
                uint32_t n, uint32_t flags, int32_t shift_increment, uint64_t user_value, const pthread_t *caller,
                ThreadReserve *reserve) {
  memset(static_cast<void *>(t), 0, sizeof *t);
  t->parent = parent;
  t->member_count = n;
  if (n == 0) return ZRVERR_MT_THREADCOUNT;
  t->members = static_cast<WorkerRecord **>(mem_calloc(n, sizeof(WorkerRecord *)));
  if (!t->members) return ZRVERR_NO_MEMORY;
  int st = 0;
  uint32_t mw = master_works ? 1u : 0u;

  if (parent) {
    t->root = parent->root;
    int32_t shift = parent->clock_shift + shift_increment;
    t->clock_shift = shift < 4 ? shift : 4;
    if (parent->idle_count < n - mw) st = ZRVERR_MT_THREADCOUNT;
    if (!st) st = team_sync_init(t);
    if (st) {
      pool_destroy(t, reserve);
      return st;
    }
    t->flags |= flags & ~THR_TEAM_CALLER_BITS;
    t->user_value = user_value;
    for (uint32_t i = mw; i < n; ++i) {
      WorkerRecord *w = thr_idle_take(parent);
      w->team = t;
      thr_idle_append(t, w);
      t->members[i] = w;
    }
  } else {
    t->clock_shift = shift_increment < 4 ? shift_increment : 4;
    auto *cpus = static_cast<int32_t *>(mem_alloc(uint64_t(n) * sizeof(int32_t)));
    if (!cpus) st = ZRVERR_NO_MEMORY;
    if (!st) st = thr_cpu_list(online, mask, n, cpus);
    PoolRoot *root = nullptr;
    if (!st) {
      root = static_cast<PoolRoot *>(mem_calloc(1, sizeof(PoolRoot)));
      if (!root) st = ZRVERR_NO_MEMORY;
      else if (pthread_mutex_init(&root->mutex, nullptr) != 0) {
        mem_free(&root);
        st = ZRVERR_THREAD_CREATE;
      }
    }
    if (!st) {
      root->live_limit = n - 1;
      root->pool = t;
      t->root = root;
      pthread_t self = caller ? *caller : pthread_self();
      for (uint32_t i = 0; i < n && !st; ++i) {
        auto *w = static_cast<WorkerRecord *>(line_alloc(sizeof(WorkerRecord)));
        if (!w) {
          st = ZRVERR_NO_MEMORY;
          break;
        }
        w->det_clock.count = THR_CLOCK_IDLE;
        w->opp_counter.count = THR_CLOCK_IDLE;
        w->active = &w->opp_counter;
        w->flags = THR_WORKER_CREATED;
        w->processor = cpus[i];
        // Member 0 is the caller; the other members' threads start with the
        // first task handed to one of them (thr_pool_start_members).
        ThreadRecord *rec = nullptr;
        if (i == 0) {
          bool started = false;
          st = acquire_record(root, &self, &rec, -1, &started, nullptr);
          if (st) {
            line_free(w);
            break;
          }
        }
        w->thread = rec;
        w->team = t;
        w->index = i;
        thr_idle_append(t, w);
        t->members[i] = w;
      }
      root->unstarted = n - 1;
      root->reserve = reserve;
    }
    if (!st && cpus[0] >= 0 && cpus[0] < THR_MAX_CPUS) st = thr_pin_self(cpus[0]);
    if (!st) st = team_sync_init(t);
    mem_free(&cpus);
    if (st) {
      pool_destroy(t, reserve);
      return st;
    }
    t->flags |= flags & ~THR_TEAM_CALLER_BITS;
    t->user_value = user_value;
  }
  thr_store32(&t->signalled, 0);
  t->finish_clock = 0;
  t->team_size = n;
  pthread_mutex_lock(&t->root->mutex);
  t->id = t->root->team_counter++;
  pthread_mutex_unlock(&t->root->mutex);
  return 0;
}

// thr_pool_destroy; the live threads of a pool go to `reserve` where there is
// one.
void pool_destroy(ThreadPool *t, ThreadReserve *reserve) {
  if (!t) return;
  PoolRoot *root = t->root;
  while (WorkerRecord *w = thr_idle_take(t)) {
    if (w->thread && root) thr_thread_release(root, w->thread);
    line_free(w);
  }
  if (t->flags & THR_TEAM_MUTEX_INIT) pthread_mutex_destroy(&t->mutex);
  thr_gate_destroy(&t->ack_gate);
  if (t->flags & THR_TEAM_FINISH_INIT) pthread_mutex_destroy(&t->finish_mutex);
  thr_gate_destroy(&t->done_gate);
  if (!t->parent && root) {
    // Live threads go to the reserve where there is one; the others stop.
    ThreadRecord *stopping = nullptr;  // linked by next
    ThreadRecord *kept = nullptr;
    while (ThreadRecord *r = root->free_head) {
      unlink_record(root, r);
      ThreadRecord **list = r->live && reserve ? &kept : &stopping;
      r->next = *list;
      *list = r;
    }
    stop_records(stopping);
    if (reserve) reserve_put(reserve, kept, root->live_limit);
    pthread_mutex_destroy(&root->mutex);
    mem_free(&root);
  }
  mem_free(&t->members);
  memset(static_cast<void *>(t), 0, sizeof *t);
}

}  // namespace

int thr_pool_start_members(ThreadPool *t) {
  PoolRoot *root = t ? t->root : nullptr;
  if (!root || root->unstarted == 0) return 0;
  ThreadPool *pool = root->pool;
  // All threads are started first; then their start reports are collected
  // (a failed one leaves its member without a thread record).
  int st = 0;
  for (uint32_t i = 1; i < pool->member_count && !st; ++i) {
    WorkerRecord *w = pool->members[i];
    if (!w || w->thread) continue;
    bool started = false;
    ThreadRecord *rec = nullptr;
    st = acquire_record(root, nullptr, &rec, w->processor, &started, root->reserve);
    if (!st) {
      w->thread = rec;
      if (started) w->flags |= THR_WORKER_STARTING;
    }
  }
  uint32_t missing = 0;
  for (uint32_t i = 1; i < pool->member_count; ++i)
    if (WorkerRecord *w = pool->members[i]) {
      if (w->flags & THR_WORKER_STARTING) {
        w->flags &= ~THR_WORKER_STARTING;
        int ws = await_start(root, &w->thread);
        if (!st) st = ws;
      }
      if (!w->thread) ++missing;
    }
  root->unstarted = missing;
  return st;
}

int thr_pool_create(ThreadPool *t, ThreadPool *parent, const int32_t *online, const char *mask, int master_works,
                    uint32_t n, uint32_t flags, int32_t shift_increment, uint64_t user_value,
                    const pthread_t *caller) {
  return pool_create(t, parent, online, mask, master_works, n, flags, shift_increment, user_value, caller, nullptr);
}

void thr_pool_destroy(ThreadPool *t) { pool_destroy(t, nullptr); }

int thr_pool_run(WorkerTask task, uint32_t n, uint32_t flags, uint64_t user_value, const int32_t *online,
                 const char *mask) {
  return thr_pool_run_kept(task, n, flags, user_value, online, mask, nullptr);
}

int thr_pool_run_kept(WorkerTask task, uint32_t n, uint32_t flags, uint64_t user_value, const int32_t *online,
                      const char *mask, ThreadReserve *reserve) {
  if (n == 0) return ZRVERR_MT_THREADCOUNT;
  if (!task.fn) return ZRVERR_BAD_ARGUMENT;
  auto *save = static_cast<AffinitySave *>(mem_calloc(1, sizeof(AffinitySave)));
  if (!save) return ZRVERR_NO_MEMORY;
  if (pthread_getaffinity_np(pthread_self(), sizeof save->set, reinterpret_cast<cpu_set_t *>(save->set)) != 0) {
    mem_free(&save);
    return ZRVERR_BIND_CORES;
  }
  save->valid = 1;

  ThreadPool pool;
  pthread_t self = pthread_self();
  int st = pool_create(&pool, nullptr, online, mask, 0, n, flags & ~1u, 0, user_value, &self, reserve);
  if (st == 0) {
    WorkerRecord *w0 = thr_idle_take(&pool);
    pool.busy = 1;
    w0->active = (pool.flags & THR_TEAM_DETERMINISTIC) ? &w0->det_clock : &w0->opp_counter;
    pthread_mutex_lock(&pool.root->mutex);
    w0->active->shift = pool.clock_shift;
    pool.root->generation++;
    thr_set_clock(w0, 0);
    pthread_mutex_unlock(&pool.root->mutex);
    pool.master = w0;
    thr_post(w0->thread, task, 0, w0);
    thr_worker_loop(w0->thread);
    thr_gate_wait(&pool.done_gate);
    pthread_mutex_lock(&pool.finish_mutex);
    pthread_mutex_unlock(&pool.finish_mutex);
    thr_gate_reset(&w0->thread->done);
  }
  pool_destroy(&pool, reserve);
  int rs = thr_restore_affinity(&save);
  return st ? st : rs;
}

// ---------------------------------------------------------------------------
// Report and accessors.

void thr_print_config(FILE *out) {
  if (!out) return;
  fprintf(out, "+-------------------------------------------+\n");
  fprintf(out, "| Configuration of multi-threading package: |\n");
  fprintf(out, "|    cachesize:         %-8d            |\n", THR_CACHE_LINE);
  fprintf(out, "|    assert caller:     %-8s            |\n", "disabled");
  fprintf(out, "|    debug messages:    %-8s            |\n", "disabled");
  fprintf(out, "|    spinning mode:     %-8s            |\n", "pause");
  fprintf(out, "+-------------------------------------------+\n");
}

pthread_t thr_current_thread() { return pthread_self(); }
ThreadPool *thr_worker_team(const WorkerRecord *w) { return w ? w->team : nullptr; }
uint32_t thr_worker_index(const WorkerRecord *w) { return w ? w->index : 0; }
TickCounter *thr_worker_counter(const WorkerRecord *w) { return w ? w->active : nullptr; }
uint32_t thr_team_id(const ThreadPool *t) { return t ? t->id : 0; }
uint32_t thr_team_size(const ThreadPool *t) { return t ? t->team_size : 0; }
uint32_t thr_team_busy(const WorkerRecord *w) {
  return w && w->team ? thr_load32(&w->team->busy) : 0;
}
uint64_t thr_team_idle(const WorkerRecord *w) { return w && w->team ? thr_load(&w->team->idle_count) : 0; }
uint32_t thr_team_flags(const ThreadPool *t) { return t ? t->flags & ~THR_TEAM_CALLER_BITS : 0; }
uint64_t thr_team_value(const ThreadPool *t) { return t ? t->user_value : 0; }
int thr_team_is_deterministic(const WorkerRecord *w) {
  return w && w->team && (w->team->flags & THR_TEAM_DETERMINISTIC) ? 1 : 0;
}
int thr_team_signalled(const WorkerRecord *w) {
  if (!w) return 0;
  for (ThreadPool *t = w->team; t; t = t->parent)
    if (thr_load32(&t->signalled)) return 1;
  return 0;
}
void *thr_before_block(WorkerRecord *w) { return w ? &w->reserved : nullptr; }

int thr_thread_create(pthread_t *out, void *(*start)(void *), void *arg) {
  pthread_attr_t attr;
  if (!out || !start || pthread_attr_init(&attr) != 0) return ZRVERR_THREAD_CREATE;
  int rc = pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  if (rc == 0) rc = pthread_create(out, &attr, start, arg);
  pthread_attr_destroy(&attr);
  return rc == 0 ? 0 : ZRVERR_THREAD_CREATE;
}
int thr_thread_join(pthread_t thread) { return pthread_join(thread, nullptr) == 0 ? 0 : ZRVERR_THREAD_CREATE; }
void thr_hook_a() {}
void thr_hook_b() {}
int thr_hook_c() { return 0; }
