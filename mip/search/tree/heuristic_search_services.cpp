// What the heuristics need of the search: packing and rebuilding a node,
// the node-log line of a heuristic's incumbent, and the search-done test.
#include "mip/search/tree/heuristic_search_services.h"

#include "model/mipparts.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/search/node_log.h"
#include "mip/search/nodes/node_packing.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/stop_tests.h"
#include "mip/search/tree/node_install.h"

namespace {

// Passes the packer the control record's current lists of bound changes, cuts and implications,
// which describe how the node LP differs from the root. The lists are borrowed for the call, not
// copied here. Without a MIP or control record the packer gets a null list pointer instead.
int pack_node(Environment *env, Problem *node_lp, MipData *mip, const char *ctype, BbNode *node) {
  const MipControl *control = mip ? mip->control : nullptr;
  if (!control) return mip_pack_node(env, node_lp, mip, ctype, node, nullptr, 0);
  const SubproblemLists lists{control->node_changes, control->node_cuts, control->node_impls, control->node_changes2};
  return mip_pack_node(env, node_lp, mip, ctype, node, &lists, 0);
}

// Installs a node under the heuristic's own root bounds. Each null bound array falls back
// separately to the solve's global one, because the installer rejects null root bounds: with lb
// given and ub null, it gets lb and glob_ub.
int node_subproblem(Environment *env, Problem *mip_problem, MipSolveRecord *solve, Problem *node_lp, MipData *mip,
                    const char *ctype, const double *lb, const double *ub, BbNode *node) {
  return mip_node_subproblem(env, mip_problem, solve, node_lp, mip, ctype, lp_indicator_data(mip_problem),
                             lb ? lb : solve->glob_lb, ub ? ub : solve->glob_ub, node);
}

int incumbent_line(Environment *env, MipSolveRecord *solve, MipControl *control, Problem *lp, double value,
                   int32_t open_nodes, int64_t iterations, int32_t thread) {
  // A missing log, a missing control record or display 0 counts as success, so silence never stops
  // a heuristic.
  if (!solve->node_log || !control || control->display == 0) return 0;
  NodeLogHandle handle{solve->node_log, thread};
  return mip_nodelog_incumbent_line(env, &handle, solve, control, lp, value, open_nodes, iterations, 1);
}

// -1 means no packed row count, for a null node as well as an unpacked one.
int32_t node_rows(const BbNode *node) { return node && node->packed == 'T' ? node->packed_rows : -1; }

// No MIP presolve yet: the heuristics that presolve find no operation.
constexpr HeurSearchOps kOps = {pack_node, node_subproblem, incumbent_line, mip_search_done_status, node_rows,
                                mip_log_found_incumbent_at, nullptr};
// Entries are matched by position, so their order must follow the struct's declaration.
constexpr HeurSearchOps kOpsCallerLogs = {pack_node, node_subproblem, nullptr, mip_search_done_status, node_rows,
                                          nullptr, nullptr};

}  // namespace

const HeurSearchOps *mip_heur_search_ops() { return &kOps; }

const HeurSearchOps *mip_heur_search_ops_caller_logs() { return &kOpsCallerLogs; }
