// Heuristic "user callback": when the user installed a heuristic callback,
// the search hands it the LP solution of each root-loop pass and of each
// node whose LP was solved; a solution the callback brings and the run's
// incumbent takes is reported as found. It runs at every node and depth,
// solves no sub-MIP and, with no callback installed, does nothing.
#include "mip/heur/heuristic_table.h"
#include "mip/run/control_record.h"
#include "mip/search/callbacks/callback_calls.h"

namespace {

constexpr int32_t kHeuristicPoint = 104;

int run(const HeuristicCall *call, int32_t *found, double *objective) {
  if (!call->control || !call->control->heur_cb) return 0;
  MipCbFrame frame;
  mip_cb_frame_init(&frame, call->env, call->user_problem, call->mip_problem, call->solve, call->node_lp, call->mip,
                    call->col_types, call->thread, call->control, call->node, kHeuristicPoint);
  return mip_callback_heuristic(call->env, &frame, found, objective);
}

constexpr HeuristicEntry kUserCallback = {"user callback", HEUR_ROOT_LOOP | HEUR_NODE, 0, 1, -1, false, run};

struct Register {
  Register() { mip_heuristic_register(&kUserCallback); }
} register_entry;

}  // namespace
