// The stop tests of a MIP run: whether the search must end and with which
// MIP status, whether a node still deserves exploring, the lower bound a
// worker sees, the deadline moves around polishing and the checkpoint
// interval of dynamic restarts.
//
// Callers: the root cut-and-heuristic loop and root processing, the tree
// search before every node, the deterministic worker loop once per cycle,
// node selection and exchange, the heuristics' stop test and the MIP driver.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipControl;
struct BbNode;

// Statuses of mip_check_limits besides the MIP statuses: go on, and end the
// current batch of nodes (the worker's own bound closed the gap, the
// search-wide bound does not yet).
constexpr int MIP_LIMITS_GO_ON = 0;
constexpr int MIP_LIMITS_END_BATCH = -5;

// What the checks ask of owners above the MIP data. Each owner installs its
// entry when it starts; an unset entry answers "nothing there" (no callback
// registered, no populate run).
struct MipLimitHooks {
  // The tree-progress callback round (where-from 101): the MIP callback
  // when call_mip, the informational callback and the internal hook when
  // call_info; nonzero when a callback asked to abort. context is the
  // caller's callback context, or null. The hook answers 0 when no progress
  // callback is registered.
  int (*tree_progress)(Environment *env, Problem *lp, MipSolveRecord *solve, void *context, int call_mip,
                       int call_info);
  // Populate phase of the problem's pool: 0 none, 1 or 2 while a populate
  // run is in its first or second phase.
  int32_t (*populate_phase)(const Problem *lp);
  // Solutions the populate run counts: in the pool, removed, and carried
  // over at the last rebuild.
  int64_t (*populate_count)(const Problem *lp);
};
extern MipLimitHooks mip_limit_hooks;

// Nodes and iterations of this run as the limits count them.
int64_t mip_limits_node_count(const MipSolveRecord *solve, const MipControl *control);
int64_t mip_limits_iteration_count(const MipSolveRecord *solve, const MipControl *control);

// 0 go on; -5 end the current batch; a MIP status (101 .. 132, 203, 204);
// 9034 when the task was signalled. callback_flag < 0: no callback round.
// extra_bytes: tree bytes the caller is about to add.
int mip_check_limits(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control, void *context,
                     int callback_flag, double extra_bytes);

// Whether the whole search may stop now, asked by the heuristics after a new
// incumbent, by the start processing and by the root set-up: 0 go on; 128
// at the populate limit; while the best bound is still worth exploring a
// limit's status (no-solution form) or 104 at the solution limit
// (solution_limit) or the polishing count; otherwise the verdict of
// mip_check_limits on its whole bound: 101 (bound at the incumbent), 102,
// 103 without an incumbent, 129 or 130 in populate's second phase. The
// populate, solution-count and closed-search rules are those of
// mip_check_limits.
int mip_search_done_status(Environment *env, Problem *lp, MipSolveRecord *solve, int64_t solution_limit);

// 1 when a node of bound x still needs exploring, 0 to prune it.
int mip_node_worth_exploring(Environment *env, MipSolveRecord *solve, double x);

// The smaller of the tree's smallest open-node bound and the incumbent's
// pruning objective, and of the given nodes' bounds (count entries, null
// entries skipped).
double mip_local_bound(const MipSolveRecord *solve, BbNode *const *nodes, int32_t count);

// Moves the deadlines to the polish-after times once any solution exists.
void mip_limit_tighten_for_polish(Environment *env, MipSolveRecord *solve);
// Resets the time and tick deadlines of the top limit record and sets them
// again from ZRV_PARAM_TILIM and ZRV_PARAM_DETTILIM.
void mip_limit_reset(Environment *env);

// Checkpoint interval of dynamic restarts. The automatic first interval for
// a problem of rows x cols solved with threads threads:
// trunc(500 ln(T + 1) / ln 2) + rows mod 40 + cols mod 55 - 50.
int64_t mip_checkpoint_initial(int32_t threads, int32_t rows, int32_t cols);
// The interval after restart number restart_count (1 after the first):
// base x f^k (f = 20 with an incumbent, else 2), at most trunc(1.2 x nodes)
// after the first restart; -1 after the second, or when base was set
// explicitly (explicit_base nonzero) or is negative.
int64_t mip_checkpoint_after_restart(int64_t base, int32_t restart_count, int has_incumbent, int64_t nodes,
                                     int explicit_base);
