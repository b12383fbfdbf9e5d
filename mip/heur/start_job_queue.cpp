// The start heuristics' job queue (see start_job_queue.h).
#include "mip/heur/start_job_queue.h"

#include "runtime/mt/team.h"

void start_job_queue_init(StartJobQueue *q, ThreadPool *team) {
  q->team = team;
  q->active.store(0);
  q->head.store(kStartJobQueueCapacity);
  q->tail.store(kStartJobQueueCapacity);
  for (int32_t k = 0; k < kStartJobQueueCapacity; ++k) {
    q->slots[k] = StartQueuedJob{kStartJobNone, 0};
    q->queued[k] = 0;
  }
}

void start_job_queue_insert(StartJobQueue *q, uint32_t id, double value) {
  if (id >= static_cast<uint32_t>(kStartJobQueueCapacity) || q->queued[id]) return;
  const int32_t cap = kStartJobQueueCapacity;
  int32_t head = q->head.load(std::memory_order_relaxed), tail = q->tail.load(std::memory_order_relaxed);
  if (tail >= head + cap) return;  // full: cannot happen with each id at most once
  ++tail;
  // The counters stay small: both move down by the capacity together,
  // which leaves every entry in its slot.
  if (head > 2 * cap) head -= cap, tail -= cap;
  // Entries of a greater id move up one place; an equal id stays ahead.
  int32_t p = tail - 1;
  while (p > head && q->slots[(p - 1) % cap].id > id) {
    q->slots[p % cap] = q->slots[(p - 1) % cap];
    --p;
  }
  q->slots[p % cap] = StartQueuedJob{id, value};
  q->queued[id] = 1;
  q->head.store(head, std::memory_order_release);
  q->tail.store(tail, std::memory_order_release);
}

bool start_job_queue_take(StartJobQueue *q, StartQueuedJob *out) {
  const int32_t head = q->head.load(std::memory_order_relaxed);
  if (head >= q->tail.load(std::memory_order_relaxed)) {
    *out = StartQueuedJob{kStartJobNone, 0};
    return false;
  }
  *out = q->slots[head % kStartJobQueueCapacity];
  q->active.fetch_add(1, std::memory_order_acq_rel);
  q->queued[out->id] = 0;
  q->head.store(head + 1, std::memory_order_release);
  return true;
}

bool start_job_queue_has_work(const StartJobQueue *q) {
  return q->head.load(std::memory_order_acquire) < q->tail.load(std::memory_order_acquire);
}

void start_job_push(Environment *env, StartJobQueue *q, uint32_t id, double value) {
  if (team_lock_team(env, q->team)) return;
  start_job_queue_insert(q, id, value);
  team_unlock_team(env, q->team);
}
