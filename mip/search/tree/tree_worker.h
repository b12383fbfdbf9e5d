// The tree worker: the body of one thread of the branch-and-bound search.
//
// mip_tree_search builds one TreeWorker per thread and runs mip_tree_worker
// on it (directly on the calling thread when the search has one worker, on a
// sub-team of the thread team otherwise). A worker runs cycles until the
// search-wide done flag is set: it synchronises its copies with the shared
// records, takes a batch of nodes, processes them (mip_process_node), folds
// its results back, lets worker 0 decide about a restart of the search, and
// takes part in the idle protocol that ends the search when no worker has
// work left.
//
// Deterministic mode: every exchange between workers happens in the fixed
// order of the search's turn ring, and every worker passes the same number
// of turns in every cycle on every path (errors included), so the workers
// never wait for a turn that does not come and a run repeats exactly.
// Opportunistic mode: the workers share one solve record, one tree and one
// set of cut pools under their reader-writer locks.
//
// The words that workers read while others write them without a common lock
// (done flag, stop flag, running count, exchange arrival count, the tree's
// wake count) are atomics with acquire/release ordering; a waiting worker
// spins briefly and then sleeps, so that it never takes processor time from
// the workers it waits for.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "runtime/core.h"
#include "runtime/mt/locks.h"
#include "runtime/mt/thread.h"

struct BbNode;
struct MipControl;
struct MipData;
struct MipSolveRecord;
struct MipWorker;
struct Problem;

// The record of the deterministic node exchange (n > 1 workers). One
// allocation holds the record and its two arrays (tree_det_exchange_create
// in mip/search/tree/deterministic_exchange.h).
struct DetNodeExchange {
  RwLock lock;                     // guards status and the arrival count's updates
  pthread_mutex_t mutex;           // held by worker 0 while it fills the buffer
  int32_t status;                  // merged failures of the current exchange
  std::atomic<int32_t> arrived;    // workers inside the current exchange
  std::atomic<int32_t> round;      // exchanges closed by worker 0 (compared for change only)
  int32_t workers;                 // n
  MipSolveRecord *shared;          // the shared solve record
  MipSolveRecord **records;        // n: each worker's own solve record
  int64_t open_total;              // sum of the workers' open-node counts
  int32_t empty_trees;             // workers whose own tree was empty
  int64_t nodes_unclaimed;         // nodes left before the node limit that no worker has claimed this cycle
  int64_t claim_resets;            // cycles whose nodes left no worker claimed (the workers' stalls forgotten)
  int64_t buffer_count;            // nodes in the buffer
  int64_t buffer_capacity;
  BbNode **buffer;                 // nodes handed out, entry e to worker (e + 1) mod n
  BbNode **candidates;             // n + 1: the best node of each worker's tree, then the shared tree's
  double *keys;                    // n + 1: the candidates' selection keys
  BbNode **parked;                 // candidates that cannot lead anywhere, back to the shared tree after the fill
  int64_t parked_count;
  int64_t parked_capacity;
  uint32_t flags;                  // DET_EXCHANGE_MUTEX_INIT, DET_EXCHANGE_MUTEX_HELD
};

enum : uint32_t {
  DET_EXCHANGE_MUTEX_INIT = 1u << 0,
  DET_EXCHANGE_MUTEX_HELD = 1u << 1,
};

// One worker of the search (fields in the order the search fills them).
struct TreeWorker {
  ThreadPool *team;                  // the worker's sub-team (team_spawn); null after the join
  Environment *env;                  // the calling environment
  Problem *mip_lp;                   // the MIP problem being solved
  Problem *user_lp;                  // the problem the user optimizes (may be mip_lp)
  MipSolveRecord *shared;            // the run's solve record
  std::atomic<int32_t> *done;        // the search-wide done flag
  int32_t index;                     // 0 .. count - 1
  int32_t count;                     // number of workers n
  Environment *own_env;              // the calling environment (n = 1) or clone index
  Problem *own_lp;                   // the worker's node LP
  MipData *own_mip;                  // the worker's MIP data
  MipControl *own_control;           // the control record of own_mip
  MipSolveRecord *own_solve;         // a worker copy (deterministic) or the shared record
  std::atomic<int32_t> *stop;        // set when node processing fails
  int32_t thread_slot;               // slot in the per-thread parts of own_solve
  int32_t slot_count;                // n in opportunistic mode, 1 otherwise
  TurnRing *ring;                    // deterministic mode, else null
  DetNodeExchange *exchange;         // deterministic mode with n > 1, else null
  BbNode *node;                      // in: the start node; out: the node still held (packed)
  std::atomic<int32_t> *start_check; // the done flag, read once after the start barrier
  std::atomic<int32_t> private_stop; // target of stop in deterministic mode
  int32_t status;                    // the worker's final status
  double sync_seconds;               // wall seconds spent synchronising and idle
  uint64_t creating_thread;          // identifier of the thread that built the record
  void *bound_buffer;                // one allocation for lower and upper
  double *lower;                     // one entry per column of own_lp
  double *upper;                     // columns plus the solve record's extra columns
  ThreadMonitor *start_monitor;      // start barrier (n > 1), else null
  std::atomic<int32_t> *running;     // workers still to arrive at the start barrier
  double run_ticks;                  // the run's deterministic ticks when the parallel search began
  // Builds the worker's own copies (node LP, MIP data, solve-record copy,
  // bound arrays) on the worker's thread before the start barrier, so that
  // the workers build theirs at once and each touches its memory first; null
  // when the search built them already. A failure is the worker's status and
  // ends the search for all workers at the barrier.
  int (*prepare)(TreeWorker *w);
  void *search;                      // the search's own record, for prepare
  uint64_t caller_ticks;             // units of work prepare did for the calling environment, charged to it after the join
  // The serial opening of a search that has several threads (one worker):
  // it ends once the worker has spent this many units of its tick counter,
  // counted from its start (0: no opening), and then sets serial_ended; the
  // worker adds another budget while the tree it closed predicts the rest at
  // no more than one.
  uint64_t serial_ticks;
  bool serial_ended;
};

// The worker's body: the thread function started through team_spawn (arg is
// the TreeWorker), or called directly when the search has one worker. The
// result is left in the record (status, synchronisation seconds, node);
// the return value is the status as well.
int mip_tree_worker(Environment *own_env, void *worker);

// The search-wide done flag: set (release) and test (acquire).
void tree_worker_set_done(std::atomic<int32_t> *done);
int tree_worker_is_done(const std::atomic<int32_t> *done);

// The idle protocol at the end of a cycle; held: the nodes the worker holds.
// Deterministic mode (w->ring): in two turns every worker adds its open
// nodes (own tree and held) to the shared tree's active count, worker 0
// starting it from the shared tree's own count; every worker sets the done
// flag when the total is below 1. Otherwise: a worker holding nothing that
// finds the shared tree empty counts itself idle (the last of all workers to
// do so sets the done flag) and spins, pausing, until the done flag is set,
// the tree's wake count moves on from its value when the worker counted
// itself idle, or the tree has a node; a worker holding nodes that finds the
// tree empty advances the wake count.
void tree_worker_idle_protocol(Environment *env, TreeWorker *w, int64_t held);

// Restart check of worker 0, run once per cycle under the shared solve
// record's write lock (held by the caller; released and taken again around
// the zero-objective clone of a later run without incumbent): 0 continues
// the search (the checkpoint may move), 201 asks the caller to restart it,
// another status ends it. holds: the worker still has nodes of its own (held
// or in its own tree). worker: worker 0's context, in which the clone runs
// (null: no clone); node: its current node (may be null).
int mip_tree_restart_check(Environment *env, TreeWorker *w, int holds, MipWorker *worker = nullptr,
                           BbNode *node = nullptr);
