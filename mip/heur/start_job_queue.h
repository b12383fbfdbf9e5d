// The job queue of the start heuristics beside the root LP: up to 18 jobs,
// each job id at most once, kept in ascending id order whatever the order
// of pushing, so that the lower ids run first on whichever heuristic thread
// asks next. The queue is guarded by the team lock of the worker team that
// made it; head, tail and the active count are atomics, so that a thread
// waiting for work may watch them without the lock.
#pragma once
#include <atomic>
#include <cstdint>

struct Environment;
struct ThreadPool;

constexpr int32_t kStartJobQueueCapacity = 18;
// What a take answers when the queue is empty.
constexpr uint32_t kStartJobNone = 16;

struct StartQueuedJob {
  uint32_t id;
  double value;  // the job value (jobs 9 and 10), otherwise 0
};

struct StartJobQueue {
  ThreadPool *team;                 // the worker team whose lock guards the queue
  std::atomic<int32_t> active;      // jobs taken and not yet finished
  std::atomic<int32_t> head;        // counters; a slot is a counter modulo the capacity;
  std::atomic<int32_t> tail;        // the queue is empty when head is not below tail
  StartQueuedJob slots[kStartJobQueueCapacity];
  int32_t queued[kStartJobQueueCapacity];  // 1 while the id is in the queue
};

// An empty queue guarded by team's lock (null: no team, the caller's own).
void start_job_queue_init(StartJobQueue *q, ThreadPool *team);

// Under the lock: inserts the job at its place among the queued ones unless
// its id is queued already (or the queue is full).
void start_job_queue_insert(StartJobQueue *q, uint32_t id, double value);
// Under the lock: takes the queued job of the smallest id, counts it active
// and clears its queued flag. False (out->id kStartJobNone) when empty.
bool start_job_queue_take(StartJobQueue *q, StartQueuedJob *out);
// Without the lock: whether a job is queued.
bool start_job_queue_has_work(const StartJobQueue *q);

// Takes the queue's team lock, inserts the job, releases the lock. Nothing
// happens when the lock cannot be had (the worker team was signalled).
void start_job_push(Environment *env, StartJobQueue *q, uint32_t id, double value);
