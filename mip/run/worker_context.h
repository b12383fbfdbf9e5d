// The worker context of the branch-and-bound search: the records one worker
// owns and works on, filled once when the worker starts and handed by
// pointer to every level of its node processing (mip_process_node, the
// choice of the next node, the node cut loop, the callback frames), so that
// no level rebuilds a context of its own from a dozen arguments.
//
// The tree worker (mip/search/tree/tree_worker.h) owns the context and fills it from
// the copies the search made for it; a search with one worker fills it from
// the problem's own records. The worker's cut pools, pseudo-cost table and
// statistics (its run record) are those of its solve record: in
// deterministic mode the worker's copy, otherwise the shared record.
#pragma once
#include <atomic>
#include <cstdint>

#include "mip/run/numeric_and_lp_helpers.h"

struct BranchChildRecord;
struct Environment;
struct MipControl;
struct MipData;
struct MipSolveRecord;
struct Problem;

struct MipWorker {
  Environment *env;         // the worker's environment: its parameters, ticks and LP solves
  Environment *search_env;  // the search's environment: node-log lines print on its channels
  Problem *user_lp;         // the problem the user optimizes (may be null: the MIP problem)
  Problem *mip_problem;     // the MIP problem of the run
  MipSolveRecord *solve;    // the worker's solve record: tree, cut pools, pseudo-costs, run record
  Problem *lp;              // the worker's node LP
  MipData *mip;             // the MIP data of the node LP
  MipControl *control;      // the control record of mip: the run part and the worker's node state
  const char *ctype;        // column types of the MIP problem
  // The worker's bound arrays, columns then rows of the MIP problem (the
  // layout of the solve record's root bounds), or null to load the root
  // bounds directly.
  double *lb;
  double *ub;
  // The worker's branching child records, grown by the branching rules.
  BranchChildRecord *branch_work;
  int32_t branch_work_count;
  int32_t thread;              // the worker's thread slot (queues, cut pools)
  int32_t index;               // the worker's index (best-bound vector, node-log handle)
  int32_t slot_count;          // number of thread slots
  std::atomic<int32_t> *stop;  // set by any worker to end the search
  MipLpContext lp_ctx;         // what the node LP solve and the incumbent and solve callbacks receive
};

// Fills the context from the worker's records: env is the worker's
// environment and search_env the search's (either may be null, the other
// takes its place); ctype and the LP context come from mip_problem. The
// bound arrays, branching records and stop flag are left null (the caller
// sets those it has).
void mip_worker_init(MipWorker *w, Environment *search_env, Environment *env, Problem *user_lp, Problem *mip_problem,
                     MipSolveRecord *solve, Problem *node_lp, MipData *mip, MipControl *control, int32_t thread,
                     int32_t index, int32_t slot_count);
// Releases what the context owns (the LP context's buffer; the branching
// records are released by their owner, branch_worker_array_free).
void mip_worker_release(MipWorker *w);
