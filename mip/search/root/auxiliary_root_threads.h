// Auxiliary root threads: while the main thread runs the root cut loop, idle
// workers of its team work on clones of the working problem and exchange
// what they learn with it (mip/search/root/auxiliary_root_exchange.h):
//   - a tree-search task: a branch-and-bound search on a clone without cuts;
//   - a root-loop task: a second root cut loop on a clone with its own
//     cut settings, whose cuts reach the main thread;
//   - a feasibility task: a sub-MIP on a clone with a zero objective that
//     stops at its first solution.
//
// Hidden parameter 2138 chooses the kinds: -1 none, 0 all, else a bit set
// (2 tree search, 4 feasibility, 8 root loop; bit 1 belongs to the
// heuristic thread before the root LP). ZRV_PARAM_AUXROOTTHREADS is the
// thread budget: negative none, 0 automatic, positive that many.
//
// Each task owns its clone environment (all parameters of the parent, no
// callbacks), its problem clone and its records, and meets the main thread
// only in the exchanges and when it is signalled to stop. The set lives from
// the start of root processing until mip_aux_threads_end. A task's own
// failure ends that task only; the main run goes on without it.
#pragma once
#include <atomic>
#include <cstdint>

#include "runtime/core.h"

struct MipData;
struct MipLpContext;
struct SyncShared;
struct SyncOptions;
struct ThreadPool;

struct AuxTreeTask {
  ThreadPool *team;       // the spawned sub-team
  Environment *env;       // the clone environment
  Problem *user;          // the problem the user optimizes
  Problem *lp;            // the clone of the working problem
  Problem *node_lp;       // its node LP
  MipData *mip;           // its MIP data
  SyncShared *shared;
  SyncOptions *options;   // defaults
  int32_t thread_limit;   // hidden parameter 2154
  int32_t threads;        // threads the task took
  double last_objective;  // incumbent objective at the last exchange
  double last_bound;      // bound at the last exchange
  // Set while a progress exchange of the task's search runs; a second caller
  // meanwhile skips its exchange (reports come from the first worker only).
  std::atomic<int32_t> exchanging;
  int status;  // the task's own result
};

struct AuxLoopTask {
  ThreadPool *team;
  Environment *env;
  Problem *user;
  Problem *lp;
  Problem *node_lp;
  MipData *mip;
  SyncShared *shared;
  SyncOptions *options;  // root-loop side, everything (what 31)
  int status;
};

struct AuxFeasTask {
  ThreadPool *team;
  Environment *env;
  Problem *lp;               // the clone (its objective becomes zero in feasibility mode)
  int32_t single_run;        // one sub-MIP only
  int32_t feasibility_mode;  // zero objective, incumbents only, objective recomputed
  SyncShared *shared;
  SyncOptions *options;
  int status;
};

struct AuxRootSet {
  int32_t saved_threads;   // the control record's thread count before the tasks
  int32_t saved_parallel;  // and its parallel-mode word
  Problem *user;
  SyncShared *shared;
  SyncOptions *main_options;
  int32_t clones_made;
  AuxTreeTask *tree;
  AuxFeasTask *feas;
  AuxLoopTask *loop;
};

// Algorithm codes of the main thread's LP solves for the budget.
enum : int32_t {
  AUX_ALG_AUTOMATIC = 0,
  AUX_ALG_BARRIER = 4,
  AUX_ALG_CONCURRENT = 6,
};

// The thread budget of an auxiliary task beside a main thread that solves
// its LPs with algorithm alg (concurrent: the automatic choice runs the
// concurrent optimizer). With I idle workers: ZRV_PARAM_AUXROOTTHREADS when
// positive, 0 when negative or without idle worker; automatically I, less
// the barrier's or the concurrent optimizer's share; never above I.
int mip_aux_thread_count(Environment *env, Problem *lp, int32_t alg, int32_t concurrent);

// Decides which tasks run beside the root cut loop of the working problem lp
// (cut_loop: the loop runs), builds their clones and spawns them on idle
// workers of env's team. *out receives the set, or null when no task runs.
// Returns 0 or the status of a failure, after which everything built is
// freed again.
int mip_aux_root_threads(Environment *env, Problem *user, Problem *lp, int32_t cut_loop, AuxRootSet **out);

// Stops the tasks (tree search, feasibility, root loop, in that order), runs
// a last exchange with each, installs the bounds they brought on the node
// LP, frees everything and clears *set; with a context, checks the limits.
// Returns the first failing status of the exchanges and the limit check.
int mip_aux_threads_end(Environment *env, Problem *lp, MipLpContext *ctx, AuxRootSet **set);

// The task bodies spawned by mip_aux_root_threads (arg: the task record).
int mip_aux_tree_task(Environment *env, void *arg);
int mip_aux_loop_task(Environment *env, void *arg);
int mip_aux_feas_task(Environment *env, void *arg);

// The progress callback of the tree-search clone (handle: its task record):
// at where-from 101, while the clone is not signalled, an exchange when the
// clone's incumbent improved or its bound rose by a tenth of the gap.
int mip_aux_tree_progress(Environment *env, void *cbdata, int wherefrom, void *handle);
