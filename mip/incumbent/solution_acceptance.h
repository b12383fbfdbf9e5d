// Acceptance of an integer-feasible solution of a node or root LP, or of a
// heuristic working on one: the checks on the user's model, the extra
// constraint checks and the incumbent callback, the pool offer, and the
// installation in the run's incumbent state with the basis and the pricing
// norms of the LP that found it.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct MipControl;
struct MipLpContext;
struct SolutionPool;
struct IncumbentState;
struct NormSnapshot;
struct BbNode;

// What acceptance tells the finder about the node.
enum AcceptStatus : int32_t {
  ACCEPT_KEEP_OPEN = 3,   // enumeration refused it, more work asked, or enumeration on
  ACCEPT_INFEASIBLE = 4,  // the extra-constraint check found it infeasible
  ACCEPT_REJECTED = 5,    // infeasible on the model, above the user cutoff, or refused by the callback
  ACCEPT_LAZY_ROWS = 6,   // rows of the lazy-constraint check cut it off: they wait in the thread's
                          // new-cut pool for the LP, which is solved again
};

// Services of owners that sit above this file or are built apart; an unset
// entry means "nothing present".
struct AcceptHooks {
  // The enumeration test on a node: 1 when the node's branching value still
  // lies within the node LP's bounds of its column (the node stays open).
  int (*enumeration_keeps_open)(Environment *env, Problem *node_lp, const BbNode *node);
  // Cone or lazy-constraint check of x on the node LP: 0 or a status; sets
  // *present 0 when the node LP carries no such constraints. repaired (room
  // for x's columns, or null when no repair is wanted): a point that breaks
  // a cone may be repaired there, *replaced then 1, *feasible 1 and
  // *objective the repaired point's.
  int (*extra_check)(Environment *env, MipSolveRecord *solve, Problem *node_lp, const double *x, double *objective,
                     int32_t *present, int32_t *more_work, int32_t *feasible, int32_t *extra, double *repaired,
                     int32_t *replaced);
  // The user's incumbent callback (code 111 for LP solutions, 117 from a
  // heuristic): 0 or a status, *rejected 1 when the user refuses x.
  int (*incumbent_callback)(Environment *env, MipLpContext *context, int32_t code, const double *x,
                            double objective, int32_t *rejected);
  // The lazy-constraint check of x (heuristic 1 for a heuristic's point):
  // the model's own lazy constraints, then the user's callback. 0 or a
  // status, *cut_off 1 when rows it added to the thread's new-cut pool cut
  // x off.
  int (*lazy_check)(Environment *env, MipLpContext *context, int32_t heuristic, const double *x,
                    int32_t *cut_off);
  // A snapshot of the node LP's pricing norms (forced).
  int (*snapshot_capture)(Environment *env, Problem *node_lp, NormSnapshot **out);
};
extern AcceptHooks accept_hooks;

// The candidate is control->node_x (the state's n columns) with the
// objective given (internal sense). Outputs are optional: objective_out the
// objective as the extra checks leave it, extra_out their extra flag,
// accepted_out 1 when installed, pool_out the pool's result code,
// status_out an AcceptStatus when one applies (left unchanged otherwise).
// 0, or the status of a failing step (1001 for the original-space vector)
// with nothing changed in the state.
int incumbent_accept(MipSolveRecord *solve, IncumbentState *state, Problem *mip_problem, MipControl *control,
                     SolutionPool *pool, int32_t thread, double objective, int32_t pass, int64_t node_count,
                     int64_t node_number, int64_t progress_count, MipLpContext *context, double *objective_out,
                     int32_t *extra_out, int32_t tag, int32_t heuristic, Environment *env, Problem *node_lp,
                     const BbNode *node, int32_t *accepted_out, int32_t *pool_out, int32_t *status_out);
