/*
 * Runs the tree search once, or twice when a lower memory limit applies first. The first pass then
 * works under that lower limit; if it stops on memory, the node it handed back is put on the node
 * LP again and a second pass goes on depth-first under the user's limit. Tree limits are read
 * through the environment, so each parameter change has to come before they are applied. The root
 * pre-selection stands apart from this path and works on the same solve and control records.
 */
#include "mip/search/tree/tree_search_entry.h"

#include <vector>

#include "model/mipparts.h"
#include "lp/optimizer_entries.h"
#include "mip/branch/child_records.h"
#include "mip/branch/branch_selection.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "mip/search/tree/node_install.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/tree.h"
#include "mip/search/tree/tree_search.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

// The tree limits from the environment with the given node selection.
int apply_tree_limits(Environment *env, MipSolveRecord *solve, const MipControl *control, int32_t rule) {
  if (!solve->tree) return 0;
  // The tree limit is read through env, so an override set by the caller is what the tree gets.
  return tree_set_limits(env, solve, rule, control->var_sel, kParamNodefileind.get(env), kParamWorkdir.get(env),
                         kParamWorkmem.get(env), kParamTrelim.get(env), kParamBbinterval.get(env));
}

}  // namespace

int mip_node_reinstall(Environment *env, Problem *lp, MipSolveRecord *solve, Problem *node_lp, MipData *mip,
                       const char *ctype, const IndicatorData *ind, BbNode *node) {
  if (!lp || !node_lp || !lp_is_valid(node_lp)) return ZRVERR_NULL_POINTER;
  // Tested before solve and mip, so a call without a node succeeds even when those are null.
  if (!node) return 0;
  if (!solve || !mip) return ZRVERR_NULL_POINTER;
  // An all-zero start: every column and row status 0.
  const int32_t ncols = node_lp->data->ncols;
  const int32_t nrows = node_lp->data->nrows;
  std::vector<int32_t> cstat;
  std::vector<int32_t> rstat;
  try {
    // At least one entry, so that data() points to storage even for an LP without columns.
    cstat.assign(size_t(ncols > 0 ? ncols : 1), 0);
    rstat.assign(size_t(nrows > 0 ? nrows : 1), 0);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  int st = lp_copybase(env, node_lp, cstat.data(), rstat.data());
  if (st) return st;
  return mip_node_subproblem(env, lp, solve, node_lp, mip, ctype, ind, solve->glob_lb, solve->glob_ub, node);
}

int mip_root_branch_select(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control,
                           MipLpContext *ctx) {
  if (!env || !lp || !lp->mip || !solve || !control || !lp->data) return ZRVERR_NULL_POINTER;
  MipData *mip = lp->mip;
  Problem *node_lp = lp->node ? lp->node : lp;
  const char *ctype = lp->data->ctype;
  int64_t iterations = 0;
  // The solve works on a copy of the objective: node_obj changes only on success, while node_x is
  // handed over directly.
  double obj = control->node_obj;
  int st = mip_solve_lp(env, solve, node_lp, mip, ctx, ctype, control->node_alg, nullptr, &iterations, nullptr, &obj,
                        control->node_x);
  if (st) return st;
  control->node_obj = obj;
  // Fractional columns, with the violated indicators when the LP is not
  // unbounded.
  const IndicatorData *ind = lp_indicator_data(lp);
  st = mipdata_control_infeasibility(env, node_lp, control, ctype, solve->sos_data, ind, 1);
  if (st) return st;
  entry_profile_note(env, 18);
  BranchChildRecord *records = nullptr;
  int32_t record_count = 0;
  int32_t child_count = 0;
  double gain = 0.0;
  double score = 0.0;
  int32_t priority = 0;
  int32_t forced = 0;
  st = mip_select_branch_var(env, solve, node_lp, mip, ctype, solve->sos_data, 0.0, ind, &gain, &priority, &score,
                             &forced, 1, 0, control->sb_stamp, &records, &record_count, &child_count);
  // Reached on failure too, so records of a failed selection are still freed before st is
  // returned.
  entry_profile_note(env, 19);
  // Only what the selection recorded on the way stays; the choice goes.
  branch_worker_array_free(&records, record_count, lp_ticks(env));
  return st;
}

int mip_bc_enter(Environment *env, Problem *orig, Problem *lp, BbNode **pending) {
  if (!env || !lp || !lp->mip || !lp->mip->solve || !lp->mip->control) return ZRVERR_NULL_POINTER;
  MipSolveRecord *solve = lp->mip->solve;
  MipControl *control = lp->mip->control;
  entry_profile_note(env, 12);
  solve->lp_status = LpStatusRecord{0, -1};

  const double hard = kParamTrelim.get(env);
  // With this starting value no hard limit up to 1e75 exceeds the soft one, and the search runs
  // once.
  double soft = 1e75;
  param_get_dbl(env, kParamTreeMemorySoftLimit.number, &soft);
  const int32_t rule_at_entry = control->node_sel;
  bool changed = false;
  int st = 0;
  // The soft tree limit stands for the hard one while the search runs.
  ParamRunScope soft_limit(env);
  // For example, hard 4000 and soft 1000 give a first pass at 1000; with node_sel 0 there is
  // nothing to switch to, so the user's limit holds from the start.
  if (hard > soft && control->node_sel != 0) {
    changed = true;
    soft_limit.set(kParamTrelim, soft);
    st = apply_tree_limits(env, solve, control, control->node_sel);
  }
  if (st == 0) st = mip_tree_search(env, orig, lp, pending);
  // The teardown of a parallel search may hand the problem another worker's
  // control record: the one taken at entry may be gone.
  control = lp->mip->control;

  // Without the override a memory stop is the user's own limit and is returned as it is. The
  // second pass is not tested again, so its memory stop is final.
  if (changed && (st == ZRV_MIP_MEMORY_LIMIT || st == ZRV_MIP_MEMORY_LIMIT_NO_SOLUTION)) {
    // The flag stays on the solve record, so a later entry with the same record switches without
    // the messages.
    if (!solve->depth_first_switch) {
      if (control->display > 1) {
        msg_printf(env->chan_results, "\nReached tree memory soft limit of %.2f MB.\n", soft);
        msg_printf(env->chan_results, "Switching to depth first search.\n\n");
      }
      solve->depth_first_switch = 1;
    }
    soft_limit.set(kParamTrelim, hard);
    control->node_sel = 0;
    st = apply_tree_limits(env, solve, control, 0);
    if (st == 0 && pending && *pending) {
      // Read only now, since the first pass may have replaced the problem's node LP.
      Problem *node_lp = lp->node ? lp->node : lp;
      st = mip_node_reinstall(env, lp, solve, node_lp, lp->mip, lp->data->ctype, lp_indicator_data(lp), *pending);
    }
    if (st == 0) st = mip_tree_search(env, orig, lp, pending);
    control = lp->mip->control;
  }

  entry_profile_note(env, 13);
  // The override ends before the limits are applied below, which would otherwise read its value
  // again.
  soft_limit.end();
  if (changed) {
    control->node_sel = rule_at_entry;
    const int lst = apply_tree_limits(env, solve, control, rule_at_entry);
    // The search's own status wins: a 111 stays 111 even if restoring the limits fails.
    if (st == 0) st = lst;
  }
  return st;
}
