// Node processing of the branch-and-bound search: the per-node steps, the
// pseudo-cost observation of a node's own branching and the choice of the
// next node of a worker's dive.
#include "mip/search/tree/node_processing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "mip/incumbent/solution_acceptance.h"
#include "mip/run/best_bound.h"
#include "mip/data/bound_change_list.h"
#include "mip/ext/cone_data.h"
#include "mip/branch/child_records.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/branch/branch_selection.h"
#include "mip/branch/quadbranch.h"
#include "mip/ext/mipquad.h"
#include "mip/ext/mipquad_polish.h"
#include "mip/prop/kkt_tighten.h"
#include "mip/branch/set_branching.h"
#include "mip/branch/set_measures.h"
#include "mip/branch/unsettled_nodes.h"
#include "mip/conflict/clause_analysis.h"
#include "mip/conflict/proof_cuts.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/solution_check.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/lp_outcome.h"
#include "mip/lp/lp_solve.h"
#include "mip/lp/node_cut_loop.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/prop/column_dominance.h"
#include "mip/prop/conflict_pool.h"
#include "mip/prop/node_presolve.h"
#include "mip/prop/node_probing.h"
#include "mip/incumbent/reduced_cost_fixing.h"
#include "mip/run/solve_record.h"
#include "mip/run/worker_context.h"
#include "mip/search/callbacks/callback_calls.h"
#include "mip/search/callbacks/lazy_separation.h"
#include "mip/lp/node_local_lists.h"
#include "mip/search/tree/child_nodes.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "mip/search/nodes/node_holder.h"
#include "mip/search/tree/node_install.h"
#include "mip/search/stop_tests.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/node_log.h"
#include "mip/search/nodes/open_node_pool.h"
#include "mip/search/nodes/node_packing.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

constexpr double kInf = 1e75;
constexpr double kTiny = 1e-10;

// Hidden parameters read here.

// LP solution statuses read here.

// A node that only a branching this library does not build resolves (on
// ordered sets, or after an LP without verdict once every integer column is
// fixed): the run ends with this status and the node stays held.

// Run-record kinds of finished nodes.
constexpr int kDoneCutoff = 2;
constexpr int kDoneFinished = 4;
constexpr int kDoneRequeued = 5;
constexpr int kDoneDropped = 6;
constexpr int kDonePruned = 1;
constexpr int kAddedChild = 1;

bool at_objective_limit(int32_t s) { return s == ZRV_STAT_OBJECTIVE_LIMIT || s == ZRV_STAT_DUAL_OBJECTIVE_LIMIT; }

RunRecord *run_record(MipSolveRecord *solve) { return solve ? solve->run_record : nullptr; }

double active_cutoff(Environment *env, MipSolveRecord *solve) {
  return solve && solve->incumbent ? incumbent_get_cutoff(env, solve->incumbent) : kInf;
}
double pruning_objective(MipSolveRecord *solve) {
  return solve && solve->incumbent ? incumbent_get_pruning_objective(solve->incumbent) : kInf;
}
bool has_incumbent(MipSolveRecord *solve) { return solve && solve->incumbent && incumbent_exists(solve->incumbent); }

// The estimate of a held node the choice compares (1e75 for an empty slot).
double node_estimate(const BbNode *node, const NodeChooseInput *in) {
  if (!node) return kInf;
  if (in->var_sel == 2) return node->objective + node->estimate_gain + 1e-4 * node->infeas_count;
  const double z = node->objective, z0 = in->root_bound;
  const int32_t q = node->infeas_count, q0 = in->root_infeas;
  const double s = q < q0 ? (z - z0) / static_cast<double>(q0 - q) : z - z0;
  return z + q * (s + (std::fabs(z0) + 1.0) * 1e-4);
}

// Queues a node for the tree on the thread's queue; a full queue is first
// flushed into the tree under the tree's lock.
int queue_for_tree(Environment *env, MipSolveRecord *solve, int32_t thread, BbNode *node) {
  BbTree *tree = solve ? solve->tree : nullptr;
  if (tree && tree->pool && thread >= 0 && thread < tree->pool->queue_threads &&
      tree->pool->queue_counts[thread] >= POOL_QUEUE_LENGTH) {
    lock_rw_write(env, &tree->lock);
    const int st = tree_flush_thread_queue(env, solve, thread);
    lock_rw_unlock(&tree->lock);
    if (st) return st;
  }
  return tree_queue_node(env, solve, thread, node);
}

// Gives the node of a slot back to the tree: packed first when it is the
// running sub-problem, then queued on the thread's queue. On failure the
// node stays in its slot.
int give_back(MipWorker *w, NodeHolder *holder, int32_t slot) {
  BbNode *node = holder_get_slot(holder, slot);
  if (!node) return 0;
  if (node->packed != 'T') {
    const MipControl *control = w->control;
    const SubproblemLists lists{control->node_changes, control->node_cuts, control->node_impls,
                                control->node_changes2};
    if (int st = mip_pack_node(w->env, w->lp, w->mip, w->ctype, node, &lists, 0)) return st;
    mip_node_keep_row_ids(w->env, w->solve, w->lp, w->mip, &lists, node);
  }
  if (int st = queue_for_tree(w->env, w->solve, w->thread, node)) return st;
  holder_take_slot(holder, slot);
  return 0;
}

// Moves the node of slot from into slot to. The moves of the choice always
// find the target empty; an occupied target keeps its node and the moved
// one stays where it was, so that no node is ever overwritten.
void move_slot(NodeHolder *holder, int32_t from, int32_t to) {
  if (from == to || holder_get_slot(holder, to)) return;
  BbNode *node = holder_take_slot(holder, from);
  holder_set_slot(holder, to, node);
}

}  // namespace

void node_summary_fill(NodeSummary *summary, const BbNode *node) {
  if (!summary) return;
  if (!node) {
    *summary = NodeSummary{-1, 0.0, 0.0, 0.0};
    return;
  }
  summary->infeas_count = node->infeas_count;
  summary->infeas_sum = std::max(0.0, node->infeas_sum);
  summary->bound = node->bound;
  summary->estimate = node->objective + node->estimate_gain;
}

int32_t node_state_from_lp(const Problem *lp, int32_t state) {
  if (!lp) return state;
  if (lp->solstat == ZRV_STAT_INFEASIBLE) return NODE_STATE_INFEASIBLE;
  if (at_objective_limit(lp->solstat)) return NODE_STATE_CUTOFF;
  return state;
}

int32_t branch_observation(const BbNode *node, int32_t state, double creation_bound, double new_bound,
                           double cutoff, const PseudoCostTable *table, NodeObservation *out) {
  if (!node || !out) return 0;
  const char dir = node->branch_dir;
  // Case matters: the lower-case letters of recognised pairs never teach
  // the pseudo-costs.
  const bool variable = dir == 'D' || dir == 'U';
  if (!variable && dir != 'L' && dir != 'R') return 0;
  if (state != NODE_STATE_INTEGRAL && state != NODE_STATE_INFEASIBLE && state != NODE_STATE_CUTOFF &&
      state != NODE_STATE_FRACTIONAL)
    return 0;
  if (variable && node->branch_col < 0) return 0;
  double d;
  if (variable) {
    if (node->branch_distance >= 0) {
      d = dir == 'U' ? std::max(kTiny, node->branch_distance) : std::min(-kTiny, -node->branch_distance);
    } else {
      const double x = node->branch_value;
      const double f = std::floor(x + kTiny) - x;
      const double s = node->branch_shift < 0 ? 0.0 : node->branch_shift;
      d = dir == 'U' ? std::max(kTiny, f + 1.0 + s) : std::min(-kTiny, f - s);
    }
  } else {
    if (!(std::fabs(node->branch_value) > kTiny)) return 0;
    d = dir == 'L' ? -node->branch_value : node->branch_value;
  }
  const bool infeasible = state == NODE_STATE_INFEASIBLE;
  const bool cut_off = state == NODE_STATE_CUTOFF;
  double reached = new_bound;
  if (infeasible) reached = creation_bound;
  if (cut_off) reached = std::max(new_bound, cutoff + kTiny + kTiny * std::fabs(cutoff));
  double degradation = std::fabs(reached - creation_bound);
  if (degradation < kTiny) degradation = 0.0;
  int32_t estimated = 0;
  if (infeasible && cutoff >= kInf) {
    const double avg = d < 0 ? branch_pseudocost_avg_down(table) : branch_pseudocost_avg_up(table);
    degradation = (avg * std::fabs(d) + 0.1) * 20.0;
    estimated = 1;
  }
  *out = NodeObservation{dir,      variable ? node->branch_col : -1, variable ? -1 : node->branch_set,
                         degradation, d, infeasible ? 1 : 0, cut_off ? 1 : 0, estimated};
  return 1;
}

int32_t node_choose_candidate(const NodeChooseInput *in, const NodeHolder *holder, int32_t *periodic) {
  if (periodic) *periodic = 0;
  if (!in || !holder) return NODE_NEXT_TREE;
  const bool from3 = holder->current >= 3;
  const double b = in->best_bound, U = in->node_bound, c = in->backtrack_tol;
  const double h = in->prune_obj - b, l = in->incumbent_obj;
  const double v = in->found_by_count ? h : l - b;
  const int64_t H = holder->dive.backtracks;
  const int64_t I = in->root_infeas > 0 ? in->root_infeas : 1;

  // Dive veto and periodic backtrack.
  const bool B1 = in->tree_rule == 1;
  const bool D = B1 && in->emphasis == 0 && holder->dive.nodes > 200 * holder->dive.backtracks;
  bool G = false;
  if (c > 0) {
    if (H < 2 || (B1 && H - holder->dive.backtracks_at_move >= 20)) G = true;
    else if (!D)
      G = H % (5 * I) == 0 || (std::fabs(l) > 1e74 && H % 2 == 0) || (c >= 0.99 && H % 5 == 0);
  }
  if (periodic) *periodic = G ? 1 : 0;

  // Estimates and the margin of the sibling comparison.
  bool estimates = false;
  double factor = 0.0;
  if (in->no_priority) {
    if (in->dive_type == 2) {
      factor = -1.0, estimates = true;
    } else if (in->dive_type == 1 || in->branch_dir != 0) {
      estimates = false;
    } else if (G) {
      factor = 1e-4, estimates = true;
    } else if (H % 10 == 0) {
      factor = 1.0, estimates = true;
    }
  }
  const double g = (v > 1e72 ? 0.0 : v * 10.0 / static_cast<double>(I + 10) * factor) - kTiny;
  const BbNode *s1 = holder->slots[1], *s3 = holder->slots[3], *s4 = holder->slots[4];
  const double e1 = node_estimate(s1, in), e3 = node_estimate(s3, in), e4 = node_estimate(s4, in);

  // The own first child: the slot after the current one.
  const int32_t own_slot = from3 ? 4 : 1;
  const int32_t own_choice = from3 ? NODE_NEXT_SLOT4 : NODE_NEXT_FIRST_CHILD;
  const bool own_exists = in->children && holder->slots[own_slot] != nullptr;

  int32_t cand = -1;
  if (own_exists && c > 0) {
    if (in->fixed_direction || in->tree_rule == 0) {
      cand = own_choice;
    } else if (!from3) {
      if (estimates && s3 && g <= e1 - e3) cand = NODE_NEXT_SIBLING;
    } else if (s1 && s4) {
      cand = e1 <= e4 + kTiny ? NODE_NEXT_FIRST_CHILD : NODE_NEXT_SLOT4;
    } else if (s1 || s4) {
      cand = s1 ? NODE_NEXT_FIRST_CHILD : NODE_NEXT_SLOT4;
    }
    if (cand < 0) {
      const bool improved = in->lp_infeas_count < in->recorded_infeas_count ||
                            in->lp_infeas_sum < in->recorded_infeas_sum;
      if (std::fabs(l) > 1e74 || (v > 0.1 * (std::fabs(b) + 1.0) && improved) || U < c * v + b || G)
        cand = own_choice;
    }
  }
  if (cand < 0) {
    if (from3) {
      if (!s4 && s1) cand = NODE_NEXT_FIRST_CHILD;
    } else if (s3) {
      if (in->tree_rule == 0 || G || s3->bound < 0.2 * h + b ||
          (s3->infeas_count <= 3 && h > 0.15 * (std::fabs(b) + 1.0)) || s3->bound < c * v + b)
        cand = NODE_NEXT_SIBLING_ALONE;
    }
  }
  if (cand >= 0 && D && !G) cand = -1;
  if (cand >= 0) {
    if (holder->dive.dive_length > 10 * in->ncols) cand = -1;
    else if (!in->prune_incumbent && !in->pool_gap_search && in->stored_cutoff < U) cand = -1;
    else if (in->pool_gap_search && U > in->pool_gap_cutoff) cand = -1;
  }
  return cand < 0 ? NODE_NEXT_TREE : cand;
}

int node_choose_next(MipWorker *w, NodeHolder *holder, const NodeChooseInput *in, int32_t *choice) {
  if (choice) *choice = NODE_NEXT_TREE;
  if (!w || !holder || !in || !w->solve || !w->control) return ZRVERR_NULL_POINTER;
  Environment *env = w->env;
  MipSolveRecord *solve = w->solve;
  const MipControl *control = w->control;
  // 1. A node neither finished nor branched goes back with the node bound.
  const int32_t cur = holder->current;
  if (BbNode *node = holder_get_current(holder)) {
    mip_stats_node_done(env, run_record(solve), node, kDoneRequeued);
    node->bound = in->node_bound;
    runrec_node_added(env, run_record(solve), node, kDoneRequeued);
    if (int st = give_back(w, holder, cur)) return st;
  }
  if (!holder->slots[1] && holder->slots[2]) move_slot(holder, 2, 1);
  if (!holder->slots[4] && holder->slots[5]) move_slot(holder, 5, 4);

  int32_t periodic = 0;
  const int32_t next = node_choose_candidate(in, holder, &periodic);

  // The own first child, when not chosen, leaves the running sub-problem:
  // it is packed from the control's lists now.
  const bool from3 = cur >= 3;
  const int32_t own_slot = from3 ? 4 : 1;
  const bool own_runs = next == (from3 ? NODE_NEXT_SLOT4 : NODE_NEXT_FIRST_CHILD);
  if (!own_runs && in->children) {
    BbNode *own = holder->slots[own_slot];
    if (own && own->packed != 'T') {
      const SubproblemLists lists{control->node_changes, control->node_cuts, control->node_impls,
                                  control->node_changes2};
      if (int st = mip_pack_node(env, w->lp, w->mip, w->ctype, own, &lists, 0)) return st;
      mip_node_keep_row_ids(env, w->solve, w->lp, w->mip, &lists, own);
    }
  }

  auto back = [&](std::initializer_list<int32_t> slots) -> int {
    for (int32_t s : slots)
      if (int st = give_back(w, holder, s)) return st;
    return 0;
  };
  int st = 0;
  switch (next) {
    case NODE_NEXT_FIRST_CHILD:
      if ((st = back({3, 4, 5}))) return st;
      move_slot(holder, 1, 0);
      move_slot(holder, 2, 3);
      holder->current = 0;
      break;
    case NODE_NEXT_SLOT4:
      if ((st = back({0, 1, 2}))) return st;
      move_slot(holder, 4, 0);
      move_slot(holder, 5, 3);
      holder->current = 0;
      break;
    case NODE_NEXT_SIBLING:
      holder->current = 3;
      break;
    case NODE_NEXT_SIBLING_ALONE:
      if ((st = back({1, 2, 4, 5}))) return st;
      move_slot(holder, 3, 0);
      holder->current = 0;
      break;
    default:
      if ((st = back({0, 1, 2, 3, 4, 5}))) return st;
      holder->current = 0;
      holder->dive.dive_length = 0;
      break;
  }
  if (periodic) holder->dive.reset_mark = 1;
  holder->dive.dive_length += 1;
  if (choice) *choice = next;
  return 0;
}

namespace {

// The control fields and environment parameters a call may change, put back
// on every return.
struct SavedSettings {
  int64_t rins_freq, polish_heuristic_freq, strategy_heuristic_freq, submip_node_lim;
  double backtrack;
};

// Strategy bits of the solve record applied to the control: 1 RINS every
// node (and, at entry, no backtracking tolerance), 2 and 4 the copies of
// the two hidden heuristic parameters, 8 the sub-MIP node limit.
void apply_strategy(uint32_t f, MipControl *control, bool entry) {
  if (f & 1u) {
    control->rins_freq = 1;
    if (entry) control->backtrack = 0.0;
  }
  if (f & 2u) control->polish_heuristic_freq = 1;
  if (f & 4u) control->strategy_heuristic_freq = 1;
  if (f & 8u) control->submip_node_lim = 1;
}

// The per-call state of mip_process_node: the worker's context, the node's
// holder and the settings the call reads once.
struct Call {
  MipWorker *w;
  NodeHolder *holder;
  int32_t workers;  // threads of the search
  int32_t prune_incumbent, enumerate, lp_cutoff_mode, rc_fixing, dominance_on;
  NodeProbeSettings probing;
  ClauseAnalysisSettings clauses;  // what infeasible and cut-off node LPs teach
  bool has_sos;
  NodeLogHandle log;
  bool log_on;
};

// The indicator table of the searched problem, or null.
const IndicatorData *indicators(const Call *C) { return lp_indicator_data(C->w->mip_problem); }

// The root bounds the worker's node LP is built on: its own copy of the
// shared ones, which another thread may tighten meanwhile (the shared ones
// where the worker has no arrays). The heuristics put a node back on these
// bounds, so the copy is taken whenever a node is installed and for the
// node the LP already holds when a call begins.
void load_root_copy(Call *C, const double **lb, const double **ub) {
  MipSolveRecord *solve = C->w->solve;
  const int32_t ncols = C->w->mip_problem->data->ncols;
  const int32_t nrows = std::min(C->w->lp->data->nrows, C->w->mip_problem->data->nrows);
  *lb = solve->glob_lb, *ub = solve->glob_ub;
  if (!*lb || !*ub || !C->w->lb || !C->w->ub) return;
  lock_rw_read(C->w->env, &solve->lock);
  std::memcpy(C->w->lb, solve->glob_lb, sizeof(double) * static_cast<size_t>(ncols + nrows));
  std::memcpy(C->w->ub, solve->glob_ub, sizeof(double) * static_cast<size_t>(ncols + nrows));
  lock_rw_unlock(&solve->lock);
  *lb = C->w->lb, *ub = C->w->ub;
}

// Loads the root bounds into the node LP and installs a node taken from
// elsewhere than the running sub-problem.
int install_node(Call *C, BbNode *node) {
  MipSolveRecord *solve = C->w->solve;
  MipControl *ctl = C->w->control;
  const int32_t nrows = std::min(C->w->lp->data->nrows, C->w->mip_problem->data->nrows);
  const double *root_lb = nullptr, *root_ub = nullptr;
  load_root_copy(C, &root_lb, &root_ub);
  if (root_lb && root_ub) {
    if (int st = mipdata_set_lp_bounds(C->w->env, C->w->lp, nrows, root_lb, root_ub, nullptr)) return st;
    if (ctl->node_changes) ctl->node_changes->count = 0;
    if (ctl->ind_changes) ctl->ind_changes->count = 0;
  } else {
    return ZRVERR_NULL_POINTER;
  }
  if (!node) return 0;
  return mip_node_subproblem(C->w->env, C->w->mip_problem, solve, C->w->lp, C->w->mip, C->w->ctype, indicators(C),
                             root_lb, root_ub, node);
}

// The worker's entry of the best-bound vector: one of a vector with one
// entry per worker; a single entry only when it is this worker's alone (one
// worker, or the vector of the worker's own solve record copy). A shared
// single entry is never written: one worker's bound would hide the nodes
// the others hold. -1: none.
int32_t local_bound_entry(const Call *C) {
  const BestBoundVector *bb = C->w->solve->bestbound;
  if (!bb) return -1;
  if (bb->count > 1 && C->w->index < bb->count) return C->w->index;
  if (bb->count == 1 && (C->w->slot_count == 1 || bb->parent)) return 0;
  return -1;
}

// Publishes the worker's local bound in its entry of the best-bound vector.
// Only the worker writes its entry, and the tree's bound is read atomically,
// so no lock is taken: a node the worker takes from the tree is covered by
// its entry before the tree lets it go (tree_select_locked).
void store_local_bound(Call *C) {
  const int32_t e = local_bound_entry(C);
  if (e < 0) return;
  const double v = mip_local_bound(C->w->solve, C->holder->slots, NODE_HOLDER_SLOTS);
  // Pairs with the selection's release fence: a tree bound read here that a
  // selection raised comes with that worker's lowered entry.
  std::atomic_thread_fence(std::memory_order_acquire);
  mipdata_bestbound_set(C->w->solve->bestbound, e, v);
}

// Takes the tree's next node, covered by the worker's entry of the
// best-bound vector until the worker publishes its bound with the node in
// its slots (tree_select_covered).
int tree_select_locked(Call *C, BbNode **node) {
  BbTree *tree = C->w->solve->tree;
  if (!tree) return 0;
  lock_rw_write(C->w->env, &tree->lock);
  const int st = tree_select_covered(C->w->env, C->w->solve, local_bound_entry(C), node);
  lock_rw_unlock(&tree->lock);
  return st;
}

// The worker's queue into the tree; the tree's lock only when the queue
// holds nodes (only its own thread fills it).
int tree_flush_locked(Call *C) {
  BbTree *tree = C->w->solve->tree;
  if (!tree) return 0;
  const OpenNodePool *pool = tree->pool;
  const int32_t q = C->w->thread;
  if (pool && q >= 0 && q < pool->queue_threads && __atomic_load_n(&pool->queue_counts[q], __ATOMIC_RELAXED) == 0)
    return 0;
  lock_rw_write(C->w->env, &tree->lock);
  const int st = tree_flush_thread_queue(C->w->env, C->w->solve, C->w->thread);
  lock_rw_unlock(&tree->lock);
  return st;
}

// The tree's open nodes, read without its lock (tree_open_node_count).
int64_t tree_count_now(Call *C) {
  const BbTree *tree = C->w->solve->tree;
  return tree ? tree_open_node_count(tree) : 0;
}

// Nodes of the tree's pool alone (the numbering the node callback sees:
// nodes in node files and in thread queues come after them or not at all).
int64_t pool_count_locked(Call *C) {
  BbTree *tree = C->w->solve->tree;
  if (!tree) return 0;
  lock_rw_read(C->w->env, &tree->lock);
  const int64_t n = tree_open_count(tree);
  lock_rw_unlock(&tree->lock);
  return n;
}

// A holder whose current slot is empty while it holds other nodes goes on
// with one of them (never expected after a choice; no node is overwritten).
bool adopt_held(NodeHolder *holder) {
  if (holder_get_current(holder) || holder_count(holder) == 0) return false;
  for (int32_t s : {0, 3, 1, 4, 2, 5})
    if (holder_get_slot(holder, s)) {
      holder->current = s;
      return true;
    }
  return false;
}

// Whether the tree has a node now, read without its lock (tree_is_empty):
// a selection that finds it empty after all takes nothing.
bool tree_has_nodes(Call *C) {
  const BbTree *tree = C->w->solve->tree;
  return tree && !tree_is_empty(tree);
}

// A node LP point that breaks a linearised product: a split of the column
// of the most violated products replaces a variable branching on a wide
// column (a binary or a narrow integer one stands).
int quadratic_branching(Call *C, int32_t *children) {
  MipControl *ctl = C->w->control;
  if (!ctl->qlin_violated) return 0;
  int empty = 0;
  return mip_branch_quadratic(C->w->env, C->w->lp, ctl, C->w->solve->pseudocosts, &C->w->branch_work,
                              &C->w->branch_work_count, children, &empty);
}

// The node's branching when the LP is fractional: a variable branching from
// the selection rule, which a set branching may replace when the LP
// solution violates sets; else (no integer infeasibility) an unfixed
// integer column. *children the records filled; 3019 when a node of a
// problem with sets is left without a branching.
int select_branching(Call *C, BbNode *node, int64_t stamp, int32_t *children, int32_t *forced, int32_t *no_priority) {
  MipControl *ctl = C->w->control;
  *children = 0;
  *forced = 0;
  *no_priority = 0;
  double score = -kInf;
  int32_t priority = 0;
  if (ctl->frac_count > 0 || ctl->ind_infeas > 0) {
    double gain = 0.0;
    score = ctl->var_sel == -1 ? kInf : -kInf;
    int st = mip_select_branch_var(C->w->env, C->w->solve, C->w->lp, C->w->mip, C->w->ctype, C->w->solve->sos_data,
                                   solve_est_factor(C->w->solve, 0), indicators(C), &gain, &priority, &score, forced, 0,
                                   node->depth, stamp, &C->w->branch_work, &C->w->branch_work_count, children);
    if (st) return st;
    ctl->node_gain = gain;
    *no_priority = (!ctl->col_priority || priority <= 0) && ctl->branch_dir == 0;
    if (*children > 0 && !(C->has_sos && ctl->sos_infeas > 0)) return quadratic_branching(C, children);
  }
  if (ctl->qlin_violated) {
    if (int st = quadratic_branching(C, children)) return st;
    if (*children > 0) return 0;
  }
  if (C->has_sos && ctl->sos_infeas > 0 && C->w->solve->sos_data) {
    // Sets rank at priority 0 against the column the selection chose.
    double gain = ctl->node_gain;
    if (*children == 0) score = -kInf;
    if (int st = branch_sos_select(C->w->env, C->w->solve, C->w->lp, ctl, C->w->ctype, C->w->solve->sos_data, nullptr,
                                   &gain, priority, &score, &C->w->branch_work, &C->w->branch_work_count, children, 0))
      return st;
    ctl->node_gain = gain;
    if (*children == 0)
      if (int st = branch_sos_first_violated(C->w->env, C->w->lp, ctl, C->w->solve->sos_data, 1, &C->w->branch_work,
                                             &C->w->branch_work_count, children))
        return st;
    if (*children > 0) return 0;
  }
  // A node that only a set branching resolves is never dropped.
  if (C->has_sos) return ZRVERR_SUBPROBLEM_FAILED;
  int st = branch_select_unfixed_integer(C->w->env, C->w->lp, ctl, C->w->ctype, 1, &C->w->branch_work,
                                         &C->w->branch_work_count, children);
  if (st) return st;
  return *children > 0 ? 0 : ZRVERR_SUBPROBLEM_FAILED;
}

}  // namespace

namespace {

// The solve record's figures a node reads. In opportunistic mode other
// workers write them while this one reads: each is a value of its own that
// its writers store atomically, so they are read without the record's lock.
struct SolveFigures {
  int64_t nodes_done, nodes_open, lp_iterations, progress, checkpoint;
  double objective_value;
  uint32_t strategy;
};

SolveFigures read_figures(Call *C) {
  const MipSolveRecord *s = C->w->solve;
  return SolveFigures{solve_read(s->counters.nodes_done),         solve_read(s->counters.nodes_open),
                      solve_read(s->counters.lp_iterations),      solve_read(s->counters.plain_node_counter),
                      solve_read(s->checkpoint_nodes),            solve_read(s->objective_value),
                      solve_read(s->strategy_flags[0])};
}

// What the processing of one node leaves for the choice and the
// bookkeeping.
struct NodeResult {
  int32_t state = NODE_STATE_NONE;
  bool evaluated = false;    // counts as a processed node
  bool end_batch = false;    // the limit check asked to end the batch
  bool new_incumbent = false;
  double bound = 0.0;        // U: the node bound after processing
  int64_t iterations = 0;
  int64_t ticks = 0;
  int32_t created = 0;       // children made
  int32_t forced = 0;
  int32_t no_priority = 0;
  BbNode *running_child = nullptr;  // the first child, applied to the LP in place
  NodeSummary summary{-1, 0.0, 0.0, 0.0};
  SolveFigures figures{};
  NodeLogLine line{};
  bool line_filled = false;
  bool accepted_above_bound = false;  // the node's accepted solution was re-offered once
};

// Node presolve before the node LP (ZRV_PARAM_PRESLVND at least 0): the
// node's box tightened from its branching; an empty box makes the node
// infeasible (state 1) without an LP. The parent's stored box is kept for
// the node's siblings.
int node_presolve(Call *C, BbNode *node, NodeResult *R) {
  if (kParamPreslvnd.get(C->w->env) < 0) return 0;
  const NodePresolveNode in{node->branch_col, node->branch_set, node->branch_dir, node->parent_number,
                            node->objective, node->bound};
  int64_t moved = 0;
  int32_t empty = 0;
  if (int st = prop_node_presolve(C->w->env, C->w->mip, C->w->solve, C->w->mip_problem, C->w->lp, &in, C->w->control, 0,
                                  &moved, &empty))
    return st;
  if (empty) R->state = NODE_STATE_INFEASIBLE;
  return 0;
}

// The KKT tightening of a node of a linearised quadratic objective whose
// integer columns are all fixed: every optimum in the node's box is then a
// first-order point of the QP over it, so a node whose KKT problem has no
// point is empty (state 1), and the columns its conditions pin to a bound
// are fixed there by local cuts. With integer columns open the node's
// optimum need not be such a point, and nothing is done.
int kkt_tightening(Call *C, NodeResult *R) {
  Problem *lp = C->w->lp;
  if (!mipquad_kkt_problem(lp)) return 0;
  const LpData *d = lp->data;
  const char *ctype = C->w->ctype;
  for (int32_t j = 0; ctype && j < d->ncols; ++j)
    if (ctype[j] != 'C' && d->lb[j] != d->ub[j]) return 0;
  int infeasible = 0;
  int32_t fixed = 0;
  if (int st = prop_kkt_node_tighten(C->w->env, lp, C->w->solve, C->w->control, nullptr, &infeasible,
                                     C->w->thread, &fixed))
    return st < 0 ? -st : st;
  if (infeasible) R->state = NODE_STATE_INFEASIBLE;
  // The search's counts for its log, on the record of the problem all
  // workers search.
  if (MipQuadRecord *r = mipquad_record(C->w->mip_problem); r && (infeasible || fixed)) {
    __atomic_fetch_add(&r->kkt_empty_nodes, infeasible ? 1 : 0, __ATOMIC_RELAXED);
    __atomic_fetch_add(&r->kkt_fixed_columns, int64_t{fixed}, __ATOMIC_RELAXED);
  }
  return 0;
}

// Dominance fixing before node presolve (the presolve-dominance switch on): on a down
// branch, the columns the branching column dominates go to their lower
// bounds; a node that already holds one above it is infeasible (state 1).
int dominance_fixing(Call *C, BbNode *node, NodeResult *R) {
  const DominanceLists *lists = dom_lists_of(C->w->solve);
  if (!lists || !C->dominance_on) return 0;
  const char dir = static_cast<char>(std::toupper(static_cast<unsigned char>(node->branch_dir)));
  int32_t infeasible = 0;
  if (int st = dom_fix_on_down_branch(C->w->env, lists, C->w->mip_problem, C->w->lp, dir, node->branch_col,
                                      C->w->control, &infeasible))
    return st;
  if (infeasible) R->state = NODE_STATE_INFEASIBLE;
  return 0;
}

// The node's LP, cut loop and verdict (states 0 to 4). 0 or a status; with a
// status the node is left unevaluated in its slot.
int resolve_from_scratch(Call *C, NodeResult *R, double cutoff, double *obj, int32_t *outcome) {
  MipControl *ctl = C->w->control;
  ParamRunScope scope(C->w->env);
  if (int st = scope.set(kParamAdvind, 0)) return st;
  // The answer without verdict is dropped, so that the LP is solved again.
  C->w->lp->solstat = 0;
  // The other simplex than the node's; a node problem that keeps the cones
  // (MIQCP strategy 1) is solved by its barrier again.
  const int32_t alg = lp_is_qcp(C->w->lp)                ? ctl->node_alg
                      : ctl->node_alg == MIP_LP_ALG_PRIMAL ? MIP_LP_ALG_DUAL
                                                           : MIP_LP_ALG_PRIMAL;
  if (int st = mip_solve_lp(C->w->env, C->w->solve, C->w->lp, C->w->mip, &C->w->lp_ctx, C->w->ctype, alg, nullptr,
                            &R->iterations, &R->ticks, obj, ctl->node_x))
    return st;
  ctl->node_obj = *obj;
  *outcome = MIP_NODE_LP_NOT_SOLVED;
  return mip_node_lp_outcome(C->w->env, C->w->solve, C->w->lp, C->w->mip, nullptr, C->w->ctype, cutoff,
                             C->w->solve->sos_data, indicators(C), outcome);
}

// The node bound after its LP: the LP value of a solved node. A node the LP
// cut off takes its LP value up to the cutoff it was judged by (an LP
// stopped at the objective limit proves no more than the cutoff), so that a
// cut-off node the settings keep goes back to the tree at that bound: with
// its old bound it would be chosen first and cut off again without end.
void raise_bound(NodeResult *R, int32_t outcome, double obj, double cutoff) {
  if (outcome == NODE_STATE_INTEGRAL || outcome == NODE_STATE_FRACTIONAL) R->bound = std::max(R->bound, obj);
  else if (outcome == NODE_STATE_CUTOFF) R->bound = std::max(R->bound, std::min(cutoff, obj));
}

// Column 0's global bounds crossed: an empty clause proved that no solution
// (better than the incumbent, when there is one) exists anywhere.
bool search_proven_infeasible(const MipSolveRecord *solve) {
  return solve->glob_lb && solve->glob_ub && solve->glob_lb[0] > solve->glob_ub[0] + 1e-6;
}

// After an empty clause every open node of the worker's tree goes at once;
// nodes held elsewhere are closed when they come up (evaluate).
void close_tree(Environment *env, MipSolveRecord *solve) {
  BbTree *tree = solve->tree;
  if (!tree || lock_rw_write(env, &tree->lock)) return;
  tree_prune_at_cutoff(env, tree, solve, -kInf);
  lock_rw_unlock(&tree->lock);
}

// What an infeasible or cut-off node LP teaches: a clause over the node's
// bound changes for the main pool (through the thread's store) and, by the
// run's proof level, cuts and global bounds from the infeasibility proof.
// An LP stopped at the objective limit is solved to its end first when the
// final-check setting asks for it (3), so that its duals prove the cutoff;
// the setting is restored afterwards. The LP's bounds and limits are left
// as they are; only its solution may change by that re-solve.
int learn_from_node_lp(Call *C, NodeResult *R) {
  const ClauseAnalysisSettings &set = C->clauses;
  MipWorker *w = C->w;
  MipSolveRecord *solve = w->solve;
  MipControl *ctl = w->control;
  Environment *E = w->env;
  Problem *lp = w->lp;
  const bool infeasible = lp->solstat == ZRV_STAT_INFEASIBLE;
  const bool cut_off = lp->solstat == ZRV_STAT_OBJECTIVE_LIMIT && set.mode != 1;
  if (set.mode >= 0 && (infeasible || cut_off) && solve->conflicts && ctl->conflicts) {
    if (cut_off && set.resolve_cut_off) {
      ParamRunScope scope(E);
      if (int st = scope.set(kParamFinalCheck, 0)) return st;
      lp_clear_status(lp);
      double obj = ctl->node_obj;
      if (int st = mip_solve_lp(E, solve, lp, w->mip, &w->lp_ctx, w->ctype, ctl->node_alg, nullptr, &R->iterations,
                                &R->ticks, &obj, ctl->node_x))
        return st;
    }
    const int k = infeasible ? 0 : 1;
    // The clause's length: two or more literals went to the pool (which
    // other threads may add to meanwhile, so its count tells nothing).
    int32_t literals = -1;
    const int st =
        conflict_from_node_lp(E, w->mip_problem, lp, solve, ctl, solve->conflicts, ctl->conflicts, &set, &literals);
    const int64_t added = literals >= 2 ? 1 : 0;
    __atomic_add_fetch(&solve->counters.conflict_analyses[k], 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&solve->counters.conflict_clauses[k], added, __ATOMIC_RELAXED);
    if (literals == 1) __atomic_add_fetch(&solve->counters.conflict_fixings[k], 1, __ATOMIC_RELAXED);
    if (st) return st;
  }
  if (solve->cut.proof_level >= 1 && infeasible)
    if (int st = conflict_from_infeasible_lp(E, w->mip_problem, lp, nullptr, ctl, solve, solve->cut_pools, w->thread))
      return st;
  if (search_proven_infeasible(solve)) close_tree(E, solve);
  return 0;
}

// Solves the node LP and classifies it into R->state, raising the node's
// bound to what the LP shows. An LP stopped by a time, deterministic-time or
// iteration limit of the run returns that limit and the node stays open. Any
// other LP that ended without a verdict (numerical trouble: optimal only in
// its scaled form, or stalled) is solved once more from scratch with the
// other simplex before the node is taken as unresolved.
int solve_node_lp(Call *C, NodeResult *R, double cutoff) {
  MipSolveRecord *solve = C->w->solve;
  MipControl *ctl = C->w->control;
  Environment *E = C->w->env;
  double obj = R->bound;
  if (int st = mip_solve_lp(E, solve, C->w->lp, C->w->mip, &C->w->lp_ctx, C->w->ctype, ctl->node_alg, nullptr,
                            &R->iterations, &R->ticks, &obj, ctl->node_x))
    return st;
  ctl->node_obj = obj;
  int32_t outcome = MIP_NODE_LP_NOT_SOLVED;
  if (int st = mip_node_lp_outcome(E, solve, C->w->lp, C->w->mip, nullptr, C->w->ctype, cutoff, solve->sos_data,
                                   indicators(C), &outcome))
    return st;
  if (outcome == MIP_NODE_LP_NOT_SOLVED) {
    const int lim = mip_check_limits(E, C->w->mip_problem, solve, ctl, nullptr, -1, 0.0);
    if (lim > 0) return lim;
    obj = R->bound;
    if (int st = resolve_from_scratch(C, R, cutoff, &obj, &outcome)) return st;
    ctl->node_obj = obj;
  }
  R->state = outcome;
  raise_bound(R, outcome, obj, cutoff);
  if (outcome == NODE_STATE_INFEASIBLE || outcome == NODE_STATE_CUTOFF) return learn_from_node_lp(C, R);
  return 0;
}

// Node probing on a fractional node LP: the bounds it forces go onto the
// node problem and into the node's bound-change list; the node then no
// longer stands for its branching alone (letter 'N'), and its LP is solved
// and classified again.
int probe_fractional_node(Call *C, BbNode *node, NodeResult *R) {
  int64_t changed = 0;
  if (int st = probe_node_gate(C->w->env, C->w->mip_problem, C->w->lp, C->w->solve, C->w->control, &C->probing,
                               &changed))
    return st;
  if (changed == 0) return 0;
  node->branch_dir = 'N';
  return solve_node_lp(C, R, active_cutoff(C->w->env, C->w->solve));
}

int evaluate(Call *C, BbNode *node, NodeResult *R, NodeObservation *obs, bool *have_obs) {
  MipSolveRecord *solve = C->w->solve;
  MipControl *ctl = C->w->control;
  Environment *E = C->w->env;
  const double creation_bound = node->bound;
  const double cutoff = active_cutoff(E, solve);
  ctl->frac_count = 0;
  ctl->infeas_total = 0;
  ctl->infeas_sum = 0.0;
  ctl->node_gain = 0.0;
  mip_control_set_current_node(ctl, node);
  bool lp_solved = false, found_empty = false;
  if (search_proven_infeasible(solve)) {
    // The whole problem is infeasible (past the incumbent): nothing to learn.
    R->state = NODE_STATE_INFEASIBLE;
    ctl->node_obj = R->bound;
  } else if (cutoff <= R->bound) {
    R->state = NODE_STATE_CUTOFF;
    ctl->node_obj = R->bound;
  } else if (int st = dominance_fixing(C, node, R)) {
    return st;
  } else if (R->state == NODE_STATE_INFEASIBLE) {
    // Every point of the node is matched by a better one elsewhere: no LP,
    // and no lesson for the pseudo-costs of its branching.
    ctl->node_obj = R->bound;
  } else if (int st = node_presolve(C, node, R)) {
    return st;
  } else if (R->state == NODE_STATE_INFEASIBLE) {
    // Node presolve found the box empty: no LP, and the node's figures are
    // its own bound rather than the previous node's LP value.
    found_empty = true;
    ctl->node_obj = R->bound;
  } else if (int st = kkt_tightening(C, R)) {
    return st;
  } else if (R->state == NODE_STATE_INFEASIBLE) {
    // No first-order point in the node's box: no LP either.
    found_empty = true;
    ctl->node_obj = R->bound;
  } else {
    if (int st = solve_node_lp(C, R, cutoff)) return st;
    lp_solved = true;
  }
  // A node the cutoff closed before its LP teaches nothing about its
  // branching. One that node presolve found empty is an infeasible child of
  // its branching, as its LP would have shown: that teaches the
  // pseudo-costs as an infeasible LP does.
  if (lp_solved || found_empty)
    *have_obs = branch_observation(node, R->state, creation_bound, std::max(creation_bound, ctl->node_obj), cutoff,
                                   solve->pseudocosts, obs) != 0;
  if (R->state == NODE_STATE_FRACTIONAL)
    if (int st = probe_fractional_node(C, node, R)) return st;
  if (R->state == NODE_STATE_FRACTIONAL) {
    double obj = ctl->node_obj;
    int32_t outcome = R->state;
    if (int st = mip_node_cut_loop(C->w, node, 1, ctl->node_alg, &R->iterations, &obj, &outcome)) return st;
    ctl->node_obj = obj;
    R->state = outcome;
    raise_bound(R, outcome, obj, active_cutoff(E, solve));
  }
  return 0;
}

// A solution found at the node: the node's result says so, and the node
// log gets its line (heuristic marks 1, the node LP's own point 0).
void note_node_incumbent(Call *C, NodeResult *R, double value, int heuristic) {
  R->new_incumbent = true;
  MipWorker *w = C->w;
  if (C->log_on)
    mip_nodelog_incumbent_line(w->search_env, &C->log, w->solve, w->control, w->lp, value, 0,
                               R->figures.lp_iterations + R->iterations, heuristic);
}

// An accepted solution worth more than the node LP's bound (the model's
// check repaired or rounded it): the node LP solution is offered once more
// through the heuristics' acceptance, whose improvement step and clean-up
// re-solve may find a better one, and the node LP is restored to the node.
int reoffer_node_solution(Call *C, BbNode *node, NodeResult *R) {
  MipWorker *w = C->w;
  HeurContext ctx;
  heur_context_for_worker(w, node, mip_heur_search_ops(), &ctx);
  int32_t found = 0;
  double value = kInf;
  if (int st = heur_accept_node_solution(&ctx, &found, &value, 1)) return st;
  R->state = node_state_from_lp(w->lp, R->state);
  if (found) {
    R->bound = std::max(R->bound, value);
    note_node_incumbent(C, R, value, 1);
  }
  return 0;
}

// Walks the heuristics of one timing at the node. A solution one brings
// writes its node-log line; a node it cuts off loses its branching.
int run_node_heuristics(Call *C, BbNode *node, NodeResult *R, uint32_t timing, int32_t *records) {
  Environment *E = C->w->env;
  MipSolveRecord *solve = C->w->solve;
  MipControl *ctl = C->w->control;
  HeuristicCall call;
  heur_call_for_worker(C->w, timing, node, node->depth, mip_heur_search_ops_caller_logs(), &call);
  call.pending_iterations = R->iterations;
  // The node's ordinal among this record's nodes (its number over the
  // workers' stride); 0 before the first node of the tree.
  call.node_ordinal = ctl->node_id / (ctl->seq_stride > 0 ? ctl->seq_stride : 1);
  call.fractional = R->state == NODE_STATE_FRACTIONAL ? 1 : 0;
  int32_t found = 0;
  double value = kInf;
  const int status = mip_heuristics_run(&call, &found, &value);
  if (status || !found) return status;
  note_node_incumbent(C, R, value, 1);
  if (R->bound >= active_cutoff(E, solve)) {
    R->state = NODE_STATE_CUTOFF;
    *records = 0;
  }
  return 0;
}

// Nodes between two polishings of a product point on the QP companion.
constexpr int64_t kProductPolishInterval = 10;

// A node LP point whose integer columns are integral but which breaks a
// linearised product is a point of the model: with its product columns put
// on their products it is offered, valued by the model's objective. At the
// first node and every tenth one the QP companion, started from it over
// the node's box, may give a better one. A solution that cuts the node off
// leaves it without a branching.
int offer_product_point(Call *C, NodeResult *R) {
  MipWorker *w = C->w;
  MipControl *ctl = w->control;
  MipSolveRecord *solve = w->solve;
  if (!ctl->qlin_violated || ctl->frac_count > 0 || !ctl->node_x || !solve->incumbent) return 0;
  const int64_t ordinal = ctl->node_id / (ctl->seq_stride > 0 ? ctl->seq_stride : 1);
  int32_t found = 0;
  if (int st = quadaux_offer_point(w->env, w->lp, w->mip_problem, w->ctype, ctl->node_x, solve->incumbent,
                                   solve->pool, w->index, ordinal % kProductPolishInterval == 0, &found))
    return st;
  if (!found) return 0;
  note_node_incumbent(C, R, incumbent_get_objective(solve->incumbent), 1);
  if (R->bound >= active_cutoff(w->env, solve)) R->state = NODE_STATE_CUTOFF;
  return 0;
}

// Offers an integral node LP solution to the incumbent. *retry is set when
// the point is no answer yet the node may hold one; *lazy when rows of the
// user's lazy constraints cut it off (they wait for the node LP).
int offer_solution(Call *C, BbNode *node, NodeResult *R, bool *retry, bool *lazy) {
  MipSolveRecord *solve = C->w->solve;
  MipControl *ctl = C->w->control;
  *retry = false;
  *lazy = false;
  // An integral point is never dropped for want of an incumbent state.
  if (!solve->incumbent) return ZRVERR_NULL_POINTER;
  if (!(R->bound < pruning_objective(solve))) return 0;
  int32_t accepted = 0, accept_status = 0;
  const int64_t done = R->figures.nodes_done;
  if (int st =
          incumbent_accept(solve, solve->incumbent, C->w->mip_problem, ctl, solve->pool, C->w->index, ctl->node_obj,
                           solve->run_number, done, done + solve->node_offset, R->figures.progress, &C->w->lp_ctx,
                           nullptr, nullptr, 0, 0, C->w->env, C->w->lp, node, &accepted, nullptr, &accept_status))
    return st;
  if (accepted) {
    R->new_incumbent = true;
    const double value = incumbent_get_objective(solve->incumbent);
    // An accepted point the node stays open for (a repaired point worse
    // than the node LP) leaves the node bound to the LP.
    // Above the bound by more than the noise of a value recomputed from
    // the point.
    const bool above = value > R->bound + 1e-9 * (1.0 + std::fabs(value));
    if (accept_status == ACCEPT_KEEP_OPEN && !C->enumerate) *retry = true;
    else R->bound = std::max(R->bound, value);
    note_node_incumbent(C, R, value, 0);
    if (above && !*retry && !R->accepted_above_bound) {
      R->accepted_above_bound = true;
      if (int st = reoffer_node_solution(C, node, R)) return st;
    }
  } else if (accept_status == ACCEPT_INFEASIBLE) {
    R->state = NODE_STATE_INFEASIBLE;
  } else if (accept_status == ACCEPT_LAZY_ROWS) {
    *lazy = true;
  } else if (accept_status == ACCEPT_KEEP_OPEN || accept_status == ACCEPT_REJECTED) {
    *retry = true;
  }
  return 0;
}

// Rounds of lazy rows one node may take before its point is handled as one
// the incumbent refused.
constexpr int32_t kLazyRounds = 50;

bool has_continuous(const Problem *lp) {
  const char *ctype = lp->data->ctype;
  for (int32_t j = 0; j < lp->data->ncols; ++j)
    if (ctype[j] != 'B' && ctype[j] != 'I') return true;
  return false;
}

// The lazy-constraint loop on an integral node LP below the pruning
// objective: the lazy pool and the user's callbacks see its point, the rows
// they find go on the LP and the LP is solved and classified again. Rows a
// worker in save mode found and took out of its LP again hold wherever the
// search goes, so also below this node: they become local rows of the node
// (its subtree keeps them) and the loop runs again on the LP with them. No
// integral point that breaks a row the loop found is offered. *stuck is set
// when the rows no longer move the point after kLazyRounds rounds.
int separate_lazy_rows(Call *C, BbNode *node, NodeResult *R, bool *stuck) {
  MipWorker *w = C->w;
  MipSolveRecord *solve = w->solve;
  MipControl *ctl = w->control;
  Environment *E = w->env;
  *stuck = false;
  for (int32_t round = 0; R->state == NODE_STATE_INTEGRAL && R->bound < pruning_objective(solve); ++round) {
    if (round >= kLazyRounds) {
      *stuck = true;
      return 0;
    }
    const double cutoff = active_cutoff(E, solve);
    double obj = ctl->node_obj;
    int32_t outcome = R->state;
    CutPool *found = nullptr;
    LazyNodeCall call{.env = E,
                      .solve = solve,
                      .mip_problem = w->mip_problem,
                      .node_lp = w->lp,
                      .mip = w->mip,
                      .ctx = &w->lp_ctx,
                      .user = w->user_lp,
                      .node = node,
                      .ctype = const_cast<char *>(w->ctype),
                      .cutoff = cutoff,
                      .sos = solve->sos_data,
                      .ind = indicators(C),
                      .thread = w->thread,
                      .iterations = &R->iterations,
                      .ticks = &R->ticks,
                      .objective = &obj,
                      .outcome = &outcome,
                      .found = &found,
                      .active_position = nullptr};
    const int st = lazy_separate_node(&call);
    if (st != kLazyRowsPending) {
      cutpool_free(&found);
      if (st) return st;
      R->state = outcome;
      raise_bound(R, outcome, obj, cutoff);
      return 0;
    }
    const int ast = mip_add_pool_cuts_to_lp(E, ctl, w->lp, found, solve->cut_pools, w->thread);
    cutpool_free(&found);
    if (ast) return ast;
    if (int sst = solve_node_lp(C, R, active_cutoff(E, solve))) return sst;
  }
  return 0;
}

// An integral point rows of the user's callback cut off when it was offered
// as incumbent: their rows go on the node LP, which is solved and classified
// again; an integral point it then holds goes through the lazy-constraint
// loop and is offered again. Global rows hold wherever the search goes and
// stay on the LP; local rows are rows of this node's subtree. *stuck is set
// when the rows no longer move the point (they did not reach the LP) after
// kLazyRounds rounds.
int apply_lazy_rows(Call *C, BbNode *node, NodeResult *R, bool *retry, bool *stuck) {
  MipSolveRecord *solve = C->w->solve;
  Environment *E = C->w->env;
  *stuck = false;
  for (int32_t round = 0;; ++round) {
    if (round >= kLazyRounds) {
      *stuck = true;
      return 0;
    }
    if (int st = mip_callback_rows_to_lp(E, solve, C->w->control, C->w->lp, C->w->thread)) return st;
    if (int st = solve_node_lp(C, R, active_cutoff(E, solve))) return st;
    if (int st = separate_lazy_rows(C, node, R, stuck)) return st;
    if (*stuck || R->state != NODE_STATE_INTEGRAL) return 0;
    bool lazy = false;
    if (int st = offer_solution(C, node, R, retry, &lazy)) return st;
    if (!lazy) return 0;
  }
}

// An integral point the cone rows of a search in cone form cannot push
// within the feasibility tolerance (each round's tangent the next LP holds
// to its own tolerance only), or one the incumbent refused: the point is
// repaired as any point that breaks a cone is (its integers fixed, the
// continuous cone problem solved by the barrier), checked on the problem
// and its cones and offered. The node's LP value stays its bound; the
// caller splits the node around the point. A node whose integers are all
// fixed is settled by the repair only when the repaired point holds on the
// problem (*settles): that point is then the node's answer, whether the
// incumbent takes it or holds a better one. A node problem that keeps the
// cones solved that same continuous problem already, so its point must
// also attain the node's bound (a repair stopped short of optimality does
// not settle the node). The barrier holds the rows to its relative
// accuracy, which on a row of large values can miss the feasibility
// tolerance: a repaired point the problem refuses is made once more with a
// hundredth of the barrier's QCP complementarity tolerance.
// *handled false without cones.
int settle_cone_point(Call *C, NodeResult *R, bool *handled, bool *settles) {
  MipWorker *w = C->w;
  MipSolveRecord *solve = w->solve;
  MipControl *ctl = w->control;
  Environment *E = w->env;
  *handled = false;
  *settles = false;
  const MipConeData *cones = mip_cone_data_of(solve);
  if (!cones || cones->cone_count <= 0 || !ctl->node_x) return 0;
  *handled = true;
  if (!cones->repair || !solve->incumbent) return 0;
  MemArray<double> repaired(std::max<int64_t>(cones->column_count, w->mip_problem->data->ncols));
  if (!repaired.data) return ZRVERR_NO_MEMORY;
  const double converge = kParamBarqcpepcomp.get(E);
  for (int pass = 0; pass < 2; ++pass) {
    ParamRunScope tighter(E);
    if (pass == 1) {
      if (!(converge > 1e-12)) return 0;
      if (int st = tighter.set(kParamBarqcpepcomp, std::max(converge / 100, 1e-12))) return st;
    }
    double value = 1e75;
    int done = 0;
    if (int st = cones->repair->repair(E, ctl->node_x, repaired.data, &value, &done)) return st;
    if (!done || cone_max_violation(cones, repaired.data) > kParamEprhs.get(E)) return 0;
    int32_t taken = 0;
    if (int st = mip_offer_checked_point(E, w->mip_problem, w->ctype, repaired.data, solve->incumbent, w->index, 0,
                                         solve->pool, &value, &taken))
      return st;
    if (taken) note_node_incumbent(C, R, incumbent_get_objective(solve->incumbent), 1);
    // The check leaves the value at 1e75 for a point the problem refuses.
    if (value < 1e75) {
      *settles = !lp_is_qcp(w->lp) || value <= R->bound + 1e-6 * (1.0 + std::fabs(R->bound));
      return 0;
    }
  }
  return 0;
}

// Before a node branches, the reduced costs of its optimal LP and the gap to
// the cutoff fix the binary columns (and bound the integer ones) that no
// point below the cutoff can move off their bounds in its subtree: the
// changes go onto the node LP and into the node's bound-change list, which
// its children inherit. Without an incumbent or a finite cutoff there is no
// gap.
int tighten_by_reduced_costs(Call *C) {
  if (!C->rc_fixing || !C->w->solve->incumbent) return 0;
  const double cutoff = incumbent_get_reduction_cutoff(C->w->env, C->w->solve->incumbent);
  if (!(std::fabs(cutoff) < 1e74)) return 0;
  const double gap = cutoff - C->w->control->node_obj;
  if (!(gap >= 0)) return 0;
  return mipdata_rc_fixing_node(C->w->env, C->w->lp, C->w->solve, C->w->control->node_changes, C->w->ctype, C->w->mip,
                                gap);
}

// Turns the filled child records into nodes: the node's record becomes the
// first child (slot after the current one), the second child the slot after
// that, further ones go to the tree. Without a surviving child the node is
// cut off and freed.
int make_children(Call *C, BbNode *node, int32_t cur, int32_t records, NodeResult *R) {
  MipSolveRecord *solve = C->w->solve;
  Environment *E = C->w->env;
  NodeHolder *holder = C->holder;
  BbNode *local[4] = {};
  if (records > 4) return ZRVERR_SUBPROBLEM_FAILED;
  holder_take_slot(holder, cur);
  int32_t created = 0, count = records;
  const double cutoff = active_cutoff(E, solve);
  const int st = mip_branch(E, C->w->lp, C->w->mip, solve, C->w->ctype, indicators(C), cutoff, R->bound, C->w->branch_work,
                            &count, node, local, &created, R->state, C->w->thread);
  if (created == 0) {
    if (st) {
      holder_set_slot(holder, cur, node);
      return st;
    }
    R->state = NODE_STATE_CUTOFF;
    mip_stats_node_done(E, run_record(solve), node, kDoneCutoff);
    if (C->w->control->current_node == node) mip_control_set_current_node(C->w->control, nullptr);
    mip_node_free(E, &node);
    return 0;
  }
  R->created = created;
  // After a failure the first child may not be what the LP holds.
  R->running_child = st ? nullptr : local[0];
  int status = st;
  for (int32_t k = 0; k < created; ++k) {
    if (k > 0) runrec_node_added(E, run_record(solve), local[k], kAddedChild);
    const int32_t slot = k < 2 ? cur + 1 + k : -1;
    if (slot >= 0 && slot < NODE_HOLDER_SLOTS && !holder_get_slot(holder, slot)) {
      holder_set_slot(holder, slot, local[k]);
    } else if (int qst = queue_for_tree(E, solve, C->w->thread, local[k])) {
      // The queue is full and cannot be flushed: the node cannot be kept.
      mip_stats_node_done(E, run_record(solve), local[k], kDoneDropped);
      mip_node_free(E, &local[k]);
      status = mip_merge_status(status, qst == ZRVERR_NO_MEMORY ? ZRVERR_MIP_NO_MEMORY : qst);
    }
  }
  __atomic_fetch_add(&solve->counters.nodes_created, int64_t{created}, __ATOMIC_RELAXED);
  return status;
}

// Installs the node held in the current slot of the holder into the node
// LP (a node packed meanwhile gets its basis and bound changes back).
int install_current(void *arg) {
  Call *C = static_cast<Call *>(arg);
  BbNode *node = holder_get_current(C->holder);
  return node ? mip_unpack_node(C->w->env, C->w->lp, C->w->mip, C->w->ctype, node, 0) : 0;
}

// The special processing of a node whose LP ended without a verdict;
// *records the child records filled (0 or 2). The node state becomes
// infeasible when the node is dropped.
int special_node(Call *C, BbNode *node, NodeResult *R, int32_t *records) {
  *records = 0;
  SpecialNode n{};
  n.solve = C->w->solve;
  n.node_lp = C->w->lp;
  n.mip = C->w->mip;
  n.ctype = C->w->ctype;
  n.sos = C->has_sos ? C->w->solve->sos_data : nullptr;
  n.ind = indicators(C);
  n.lp_status = &C->w->solve->lp_status;
  n.parent_bound = node->objective;
  n.install = install_current;
  n.install_arg = C;
  int32_t state = R->state, branched = 0;
  const int st = mip_node_special(C->w->env, &n, &state, &C->w->branch_work, &C->w->branch_work_count, &branched);
  if (st) return st;
  if (state == SPECIAL_NODE_DROP) R->state = NODE_STATE_INFEASIBLE;
  if (branched) *records = 2;
  return 0;
}

// The children of an integral node whose point was not taken; *records 0
// when nothing is left to split.
int branch_integral_node(Call *C, int32_t *records) {
  *records = 0;
  const SosStore *sos = C->has_sos ? C->w->mip_problem->data->sos : nullptr;
  int32_t numbered = 0, children = 0;
  if (int st = mip_branch_integral(C->w->env, C->w->lp, C->w->control, C->w->ctype, sos, &C->w->branch_work,
                                   &C->w->branch_work_count, &numbered, &children))
    return st;
  *records = children;
  return 0;
}

// Makes node k of the node callback's choice the node in process: a held
// candidate, or the open node at pool position k - candidates taken out of
// the tree. Every other held node goes back to the tree (the running
// sub-problem packed first).
int switch_node(Call *C, BbNode *const *candidates, int32_t count, int64_t k) {
  NodeHolder *holder = C->holder;
  Environment *E = C->w->env;
  BbNode *chosen = nullptr;
  bool from_tree = false;
  if (k < count) {
    chosen = candidates[k];
  } else {
    // Pool positions count the occupied slots in slot order.
    BbTree *tree = C->w->solve->tree;
    if (tree && tree->pool) {
      lock_rw_write(E, &tree->lock);
      const OpenNodePool *pool = tree->pool;
      int64_t position = k - count, slot = -1;
      for (int64_t s = 0; s < pool->high_water && slot < 0; ++s) {
        BbNode *open = nullptr;
        tree_pool_peek(pool, s, &open);
        if (open && position-- == 0) slot = s;
      }
      if (slot >= 0) chosen = tree_take_slot(tree, slot, env_counter(E));
      lock_rw_unlock(&tree->lock);
    }
    if (!chosen) return ZRVERR_INDEX_RANGE;
    from_tree = true;
  }
  int st = 0;
  for (int32_t s = 0; s < NODE_HOLDER_SLOTS && !st; ++s) {
    BbNode *held = holder_get_slot(holder, s);
    if (held && held != chosen) st = give_back(C->w, holder, s);
  }
  if (!st) st = tree_flush_locked(C);
  if (st) {
    // A node taken out of the tree and not placed is dropped.
    if (from_tree) {
      mip_stats_node_done(E, run_record(C->w->solve), chosen, kDoneDropped);
      mip_node_free(E, &chosen);
    }
    return st;
  }
  const NodeDiveCounters dive = holder->dive;
  holder_reset(holder);
  holder->dive = dive;
  holder_set_slot(holder, 0, chosen);
  holder->current = 0;
  return 0;
}

// The MIP form of a stop that came while a node chose its branching: the
// tick limit, read without side effects, and with a time limit set the
// whole termination check (a run with a time limit reads the clock at any
// point anyway). A signalled task is left to the next node's check, as
// before. 0 when none.
int branching_cut_short(Environment *env) {
  int code = limit_check_ticks(env);
  if (!code && env->limits && env->limits->time_deadline < 1e75) code = limit_check_termination(env);
  if (code == ZRVERR_MT_SIGNALLED) code = 0;
  return code ? limit_status_to_mip_nosol(code) : 0;
}

// The statuses of such a stop, and of strong-branching trials stopped by a
// limit.
bool stops_on_limit(int status) { return status == 108 || status == 114 || status == 132; }

// Steps of one node from the limit check to its children. 0 or a status;
// a node that cannot be finished stays held.
int process_one(Call *C, NodeResult *R) {
  MipSolveRecord *solve = C->w->solve;
  MipControl *ctl = C->w->control;
  Environment *E = C->w->env;
  NodeHolder *holder = C->holder;
  const int32_t cur = holder->current;
  BbNode *node = holder_get_current(holder);
  R->bound = node->bound;
  R->figures = read_figures(C);
  apply_strategy(R->figures.strategy, ctl, false);
  mip_control_set_current_node(ctl, node);
  // Local rows a callback left pending belong to an earlier node.
  if (ctl->pending_cuts) cutpool_clear(E, ctl->pending_cuts);
  // The progress round before the node: the MIP callback always, the
  // informational ones in an opportunistic search (a deterministic one
  // calls them once per cycle of its workers).
  const int progress_flag = ctl->parallel_mode == 1 ? 0 : 1;
  const int lim = mip_check_limits(E, C->w->mip_problem, solve, ctl, &C->w->lp_ctx, progress_flag, 0.0);
  if (lim == MIP_LIMITS_END_BATCH) {
    R->end_batch = true;
    return 0;
  }
  if (lim != 0) return lim;
  const int64_t K = R->figures.checkpoint;
  if (K > 0) {
    const int64_t mark = runrec_get_mark(E, run_record(solve));
    // The count worker 0's restart check compares with the same checkpoint:
    // this run's processed nodes, without the nodes a restart carried (a
    // count with them would stop every batch before its first node while
    // the check, seeing the checkpoint not reached, lets the search go on).
    const int64_t n = __atomic_load_n(&solve->counters.nodes_done, __ATOMIC_RELAXED);
    if ((mark > 0 && n >= mark + 50) || n >= K) return NODEPROC_CHECKPOINT;
  }
  node_summary_fill(&R->summary, node);

  NodeObservation obs{};
  bool have_obs = false;
  if (int st = evaluate(C, node, R, &obs, &have_obs)) return st;
  R->evaluated = true;
  int status = 0;
  bool retry = false, lazy = false, stuck = false, settled = false, settles = false;
  if (R->state == NODE_STATE_INTEGRAL) status = separate_lazy_rows(C, node, R, &stuck);
  if (!status && !stuck && R->state == NODE_STATE_INTEGRAL) status = offer_solution(C, node, R, &retry, &lazy);
  if (!status && (lazy || stuck)) {
    if (!stuck) status = apply_lazy_rows(C, node, R, &retry, &stuck);
    // Rows that do not move the point: on a model of integer columns only
    // the point is the node's last candidate and splitting around it is
    // exact; so it is for the cones of a search in cone form once the point
    // is repaired. With other continuous columns the node could still hold
    // an answer the rows would have shown, so the run stops rather than
    // lose it.
    if (!status && stuck) {
      bool cones = false;
      status = settle_cone_point(C, R, &cones, &settles);
      settled = cones;
      if (!cones && C->w->mip_problem->data->ctype && has_continuous(C->w->mip_problem)) status = ZRVERR_CALLBACK;
      else if (!status) retry = true;
    }
  }
  // The workers of an opportunistic search share the run record: each
  // node's note is a sample, left out while another worker writes it (the
  // record's averages are for the restart and cut decisions alone).
  if (!status) {
    const int64_t value = R->figures.lp_iterations + R->iterations, processed = R->figures.nodes_done + 1;
    const int64_t amount = static_cast<int64_t>(ctl->infeas_total) - std::max(0, R->summary.infeas_count);
    const double best = mipdata_bestbound_get(solve->bestbound);
    if (C->w->slot_count > 1)
      runrec_node_sampled(run_record(solve), value, processed, R->figures.nodes_open, amount, best);
    else
      runrec_node_processed(E, run_record(solve), value, processed, R->figures.nodes_open, amount, best);
  }

  if (!status && R->state == NODE_STATE_FRACTIONAL) status = offer_product_point(C, R);

  // Branching.
  int32_t records = 0;
  if (!status) {
    if (R->state == NODE_STATE_FRACTIONAL) {
      status = select_branching(C, node, R->figures.lp_iterations + R->iterations, &records, &R->forced, &R->no_priority);
    } else if (R->state == NODE_STATE_INTEGRAL && retry && ctl->infeas_total == 0) {
      // An integral point the incumbent did not take as the answer: one
      // child fixes the integer columns at their values, the other excludes
      // that assignment; with nothing left to split the node holds no
      // answer but the one its integers give. In a search in cone form the
      // point may be refused for a row its cone solve holds only to the
      // barrier's accuracy: the repair from its integers (the continuous
      // cone problem solved at them) settles the node when the problem
      // takes its point; without one nothing proves the node holds no
      // better answer, and the run stops rather than lose it.
      status = branch_integral_node(C, &records);
      if (!status && records == 0 && !settled) status = settle_cone_point(C, R, &settled, &settles);
      if (!status && records == 0 && settled && !settles) status = ZRVERR_SUBPROBLEM_FAILED;
      if (!status && records == 0) R->state = NODE_STATE_INFEASIBLE;
    } else if (R->state == NODE_STATE_INTEGRAL && (retry || (!C->prune_incumbent && !C->enumerate))) {
      // A point the incumbent did not take as the answer, or an integral
      // node while the incumbent does not prune: the node is explored
      // further on an integer column not yet fixed; with every integer
      // column fixed there is nothing left below it.
      status = select_branching(C, node, R->figures.lp_iterations + R->iterations, &records, &R->forced, &R->no_priority);
      if (status == ZRVERR_SUBPROBLEM_FAILED && !C->has_sos) {
        status = 0;
        if (retry) R->state = NODE_STATE_INFEASIBLE;
      }
    } else if (R->state == NODE_STATE_UNRESOLVED || R->state == NODE_STATE_UNRESOLVED_ALT) {
      // The LP ended without a verdict: the special processing drops the
      // node, splits it (its children keep the node's bound, since the LP
      // value proves nothing) or reports it unsettled. A state-5 node left
      // unsettled is infeasible; any other stays held and the run ends
      // with 3019.
      ctl->node_obj = R->bound;
      status = special_node(C, node, R, &records);
      if (!status && records == 0 && R->state != NODE_STATE_INFEASIBLE) {
        if (R->state == NODE_STATE_UNRESOLVED_ALT) R->state = NODE_STATE_INFEASIBLE;
        else status = ZRVERR_SUBPROBLEM_FAILED;
      }
    }
  }
  // A limit that passed while the branching was chosen may have cut that
  // choice short (strong branching stops its trials at the limit and chooses
  // from what it saw): the node is left as it was before it was processed,
  // not counted and without children, for the search that goes on to
  // process it in full.
  if (!status && records > 0) status = branching_cut_short(E);
  if (status && stops_on_limit(status)) {
    R->evaluated = false;
    have_obs = false;
  }
  // The user's branch callback may keep, replace or drop the branching.
  int32_t user_records = 0;  // records that may carry the user's handles
  if (!status && records > 0 && (ctl->branch_cb || ctl->branch_nosol_cb)) {
    const bool optimal = R->state == NODE_STATE_FRACTIONAL || R->state == NODE_STATE_INTEGRAL;
    MipCbFrame frame;
    mip_cb_frame_for_worker(&frame, C->w, node, optimal ? 102 : 113);
    status = mip_callback_branch(E, &frame, &C->w->branch_work, &C->w->branch_work_count, &records);
    if (!status && records == 0) R->state = NODE_STATE_INFEASIBLE;  // the callback pruned the node
    user_records = records;
  }
  // The node heuristics may supply a better solution from the node LP's
  // (the user's callback, then the periodic lists and neighbourhood
  // searches on a fractional node); then, whatever the node's state, the
  // searches that start from the solutions found. One that cuts the node
  // off ends it.
  if (!status &&
      (R->state == NODE_STATE_INTEGRAL || R->state == NODE_STATE_FRACTIONAL || R->state == NODE_STATE_UNRESOLVED_ALT))
    status = run_node_heuristics(C, node, R, HEUR_NODE, &records);
  if (!status) status = run_node_heuristics(C, node, R, HEUR_NODE_END, &records);
  if (C->log_on && (!status || status == ZRVERR_SUBPROBLEM_FAILED)) {
    const int32_t s = R->state;
    const int32_t log_status = s == NODE_STATE_INTEGRAL || s == NODE_STATE_FRACTIONAL ? 0
                               : s == NODE_STATE_INFEASIBLE                           ? 1
                               : s == NODE_STATE_CUTOFF                               ? 2
                                                                                      : 3;
    mip_nodelog_fill_line(C->w->search_env, &R->line, C->w->lp, ctl, node, node->branch_dir, ctl->node_obj, log_status,
                          ctl->infeas_total, R->new_incumbent ? 1 : 0, 0, 1);
    // A worker of a parallel search reads the run's time on its own counter.
    if (C->w->env != C->w->search_env)
      R->line.tick_stamp = std::max(R->line.tick_stamp, mip_nodelog_stamp(C->w->env, ctl));
    R->line_filled = true;
  }
  bool children_made = false;
  if (!status) {
    if (records > 0) {
      status = tighten_by_reduced_costs(C);
      children_made = !status;
      if (!status) status = make_children(C, node, cur, records, R);
    } else {
      // A finished node is released; one the settings keep goes back to the
      // tree with its bound.
      const bool release = C->lp_cutoff_mode == 0 || C->enumerate || R->state == NODE_STATE_INFEASIBLE ||
                           (R->state == NODE_STATE_INTEGRAL && C->lp_cutoff_mode <= 1);
      if (release) {
        holder_take_slot(holder, cur);
        mip_stats_node_done(E, run_record(solve), node, R->state == NODE_STATE_CUTOFF ? kDoneCutoff : kDoneFinished);
        if (ctl->current_node == node) mip_control_set_current_node(ctl, nullptr);
        mip_node_free(E, &node);
      }
    }
  }
  if (!children_made) mip_branch_records_dropped(E, C->w->branch_work, user_records);
  // The node's own branching teaches the pseudo-costs; a set child's gain
  // per unit of its side fraction teaches the set's gains.
  if (have_obs && obs.column >= 0 && solve->pseudocosts)
    branch_pseudocost_update(E, solve->pseudocosts, ctl, obs.column, 0, 0, obs.degradation, obs.distance,
                             obs.infeasible, obs.estimated);
  if (have_obs && obs.set_index >= 0 && solve->sos_data && !obs.estimated && obs.degradation > 0.0 &&
      std::fabs(obs.distance) > 0.0) {
    const double per_unit = obs.degradation / std::fabs(obs.distance);
    const int ust = obs.dir == 'L' ? branch_sos_data_update_left(E, solve->sos_data, obs.set_index, per_unit)
                                   : branch_sos_data_update_right(E, solve->sos_data, obs.set_index, per_unit);
    if (!status) status = ust;
  }
  return status;
}

}  // namespace

int mip_process_node(MipWorker *w, const NodeBatchLimits *limits, NodeHolder *holder) {
  if (!w) return ZRVERR_NULL_POINTER;
  if (!w->env) return ZRVERR_NO_ENVIRONMENT;
  MipSolveRecord *solve = w->solve;
  Problem *mip_problem = w->mip_problem;
  if (!solve || !lp_is_valid(mip_problem) || !lp_is_valid(w->lp) || !w->mip || !w->control || !limits || !holder ||
      !mip_problem->data->ctype || !w->ctype)
    return ZRVERR_NULL_POINTER;
  if (w->thread < 0 || w->index < 0) return ZRVERR_BAD_ARGUMENT;
  // The pseudo-cost rules read and write the search's table; the search
  // set-up makes it.
  if (!solve->pseudocosts && (w->control->var_sel == 2 || w->control->var_sel == 3)) return ZRVERR_NULL_POINTER;
  Call C{};
  C.w = w;
  C.holder = holder;
  C.prune_incumbent = kParamPruneWithIncumbent.get(w->env);
  C.rc_fixing = mipdata_rc_fixing_on(w->env);
  C.dominance_on = kParamPresolveDominance.get(w->env) == 1;
  probe_node_settings_read(w->env, &C.probing);
  clause_analysis_settings(w->env, &C.clauses);
  // Workers with slots of their own share the search's pool (opportunistic
  // mode): a clause learned while the others propagate waits for the lock
  // in the worker's store instead of stopping the worker.
  C.clauses.shared_pool = w->slot_count > 1 ? 1 : 0;
  C.enumerate = kParamPoolGapSearch.get(w->env);
  C.lp_cutoff_mode = kParamKeepCutoffNodes.get(w->env);
  C.has_sos = mipdata_sos_count(w->env, mip_problem) > 0;
  // The run's node log (the shared solve record's, also for a worker on a
  // copy of it): worker w reports through handle w + 1 when several run.
  C.workers = std::max(1, w->control->threads);
  const MipSolveRecord *shared = mip_problem->mip && mip_problem->mip->solve ? mip_problem->mip->solve : solve;
  NodeLog *log = shared->node_log ? shared->node_log : solve->node_log;
  C.log = NodeLogHandle{log, C.workers > 1 ? w->index + 1 : 0};
  C.log_on = log != nullptr && w->control->display != 0;
  Environment *E = w->env;
  MipControl *ctl = w->control;
  Problem *lp = w->lp;
  const int32_t worker = w->index;
  std::atomic<int32_t> *stop = w->stop;

  // Entry: saved settings, the strategy bits, the local bound.
  const SavedSettings saved{ctl->rins_freq, ctl->polish_heuristic_freq, ctl->strategy_heuristic_freq, ctl->submip_node_lim,
                            ctl->backtrack};
  auto restore = [&](int status) {
    ctl->rins_freq = saved.rins_freq;
    ctl->polish_heuristic_freq = saved.polish_heuristic_freq;
    ctl->strategy_heuristic_freq = saved.strategy_heuristic_freq;
    ctl->submip_node_lim = saved.submip_node_lim;
    ctl->backtrack = saved.backtrack;
    mip_control_set_current_node(ctl, nullptr);
    // A limit or an error ends the worker's loop; the checkpoint does not.
    if (status != 0 && status != NODEPROC_CHECKPOINT && stop) stop->store(1, std::memory_order_release);
    return status;
  };
  TickCounter *counter = env_counter(E);
  const uint64_t ticks_at_entry = counter->count;
  const int64_t nodes_at_entry = holder->dive.nodes, backtracks_at_entry = holder->dive.backtracks;
  const int64_t tree_at_entry = tree_count_now(&C);
  lock_rw_read(E, &solve->lock);
  apply_strategy(solve->strategy_flags[0], ctl, true);
  // Open nodes of the search this worker holds neither in its tree nor in
  // its slots (other workers' nodes).
  const int64_t others = std::max<int64_t>(0, solve_read(solve->counters.nodes_open) - tree_at_entry - holder_count(holder));
  lock_rw_unlock(&solve->lock);
  store_local_bound(&C);
  if (stop && stop->load(std::memory_order_acquire)) return restore(0);

  // The loop starts from the current slot: a holder without a current node
  // hands its other nodes back first, and a packed current node is
  // installed (an unpacked one is what the node LP holds).
  int status = 0;
  if (!holder_get_current(holder) && holder_count(holder) > 0) {
    for (int32_t s = 0; s < NODE_HOLDER_SLOTS && !status; ++s) status = give_back(w, holder, s);
    if (!status) status = tree_flush_locked(&C);
    if (status) return restore(status);
  }
  if (!holder_get_current(holder)) holder->current = 0;
  if (BbNode *first = holder_get_current(holder); first && first->packed == 'T') {
    if ((status = install_node(&C, first))) return restore(status);
  } else if (first) {
    const double *root_lb = nullptr, *root_ub = nullptr;
    load_root_copy(&C, &root_lb, &root_ub);
  }

  while (holder_get_current(holder) || tree_has_nodes(&C)) {
    if (adopt_held(holder) && holder_get_current(holder)->packed == 'T' &&
        (status = install_node(&C, holder_get_current(holder))))
      break;
    if (!holder_get_current(holder)) {
      // The selection lowers this worker's entry to the tree's bound
      // before the node leaves the tree, so the node always counts in the
      // tree's bound or in this worker's.
      BbNode *next = nullptr;
      status = tree_select_locked(&C, &next);
      if (!status && next) {
        holder->current = 0;
        holder_set_slot(holder, 0, next);
        holder->dive.backtracks += 1;
        store_local_bound(&C);
      }
      if (status || !next) break;
      if ((status = install_node(&C, next))) break;
    }
    // Every node processed takes a number of its own: the counter advances
    // by the worker count (the control's stride), so that workers never
    // share a number, and a run goes on above the numbers of earlier runs
    // (mip_tree_search), so that only the root has number 0. Stored boxes
    // and local pseudo-costs are keyed by it, and node 0's changes are
    // global.
    ctl->node_id += ctl->seq_stride > 0 ? ctl->seq_stride : 1;
    // The heuristics' window of this node opens: they see the node started
    // (node_counter past node_mark) and the ticks spent in it since
    // tick_mark. The search sets no per-node tick limit.
    ctl->node_mark = ctl->node_counter++;
    ctl->tick_mark = counter->count;
    ctl->node_tick_limit = TICK_NO_LIMIT;
    NodeResult R;
    const int32_t cur = holder->current;
    status = process_one(&C, &R);
    // A limit that stops the search before the node is processed gives its
    // number back: the search that goes on processes the node under the
    // number it would have had.
    if (status && status != NODEPROC_CHECKPOINT && !R.evaluated && holder_get_current(holder))
      ctl->node_id -= ctl->seq_stride > 0 ? ctl->seq_stride : 1;

    // Held nodes the incumbent now cuts off.
    if (!status && C.prune_incumbent && C.lp_cutoff_mode == 0) {
      const double limit = std::min(active_cutoff(E, solve), pruning_objective(solve));
      for (int32_t s = 0; s < NODE_HOLDER_SLOTS; ++s) {
        BbNode *held = holder_get_slot(holder, s);
        if (!held || held->bound < limit) continue;
        holder_take_slot(holder, s);
        mip_stats_node_done(E, run_record(solve), held, kDonePruned);
        if (ctl->current_node == held) mip_control_set_current_node(ctl, nullptr);
        if (held == R.running_child) R.running_child = nullptr;
        mip_node_free(E, &held);
      }
    }

    // The next node of the dive.
    if (!status) {
      NodeChooseInput in{};
      in.best_bound = std::max(mipdata_bestbound_get(solve->bestbound), R.figures.objective_value);
      in.node_bound = R.bound;
      in.backtrack_tol = ctl->backtrack;
      const bool tagged = solve->incumbent && incumbent_get_tag(solve->incumbent) != 0;
      in.prune_obj = tagged ? kInf : pruning_objective(solve);
      in.incumbent_obj = tagged || !has_incumbent(solve) ? kInf : incumbent_get_objective(solve->incumbent);
      in.found_by_count = has_incumbent(solve) && incumbent_found_at_nodes(solve->incumbent) >= 0;
      in.tree_rule = solve->tree ? solve->tree->rule : ctl->node_sel;
      in.emphasis = kParamMipemphasis.get(E);
      in.dive_type = ctl->dive_type;
      in.branch_dir = ctl->branch_dir;
      in.var_sel = ctl->var_sel;
      in.children = R.created > 0 ? 1 : 0;
      in.fixed_direction = R.forced;
      in.no_priority = R.no_priority;
      in.root_infeas = solve->root_intinf_count;
      in.root_bound = solve->root_lp_objective;
      in.ncols = lp->data->ncols;
      in.prune_incumbent = C.prune_incumbent;
      in.pool_gap_search = C.enumerate;
      in.stored_cutoff = solve->incumbent ? incumbent_get_stored_cutoff(solve->incumbent) : kInf;
      in.pool_gap_cutoff = solve->incumbent ? incumbent_pool_gap_cutoff(solve->incumbent) : kInf;
      in.recorded_infeas_count = R.summary.infeas_count;
      in.recorded_infeas_sum = R.summary.infeas_sum;
      in.lp_infeas_count = ctl->infeas_total;
      in.lp_infeas_sum = ctl->infeas_sum;
      (void)cur;
      status = node_choose_next(w, holder, &in, nullptr);
    }

    // The node's children go from the worker's queue into the tree under
    // the tree's own lock: the queue counts in the tree's open nodes all
    // along.
    const int flushed = tree_flush_locked(&C);

    // Bookkeeping. Every worker does it once per node, so it takes no lock
    // of the solve record: the counters other workers read (limit checks,
    // node presolve budgets, incumbent notes, the figures of a node) are
    // raised atomically, the selection and the local bound keep the best
    // bound sound by themselves (tree_select_locked).
    double pending = kInf;
    if (solve_read(solve->pending_cutoff) < kInf)
      pending = std::atomic_ref<double>(solve->pending_cutoff).exchange(kInf, std::memory_order_relaxed);
    solve_add(solve->counters.lp_iterations, static_cast<int64_t>(R.iterations));
    solve_add(solve->nodelp_ticks, static_cast<uint64_t>(R.ticks));
    if (R.evaluated) solve_add(solve->counters.nodes_done, int64_t{1});
    // The progress stamp of incumbents: how long an incumbent has stood is
    // measured in the nodes processed since, which the schedules of the
    // crossovers read.
    if (R.evaluated) solve_add(solve->counters.plain_node_counter, int64_t{1});
    if (flushed) status = mip_merge_status(status, flushed);
    if (R.evaluated) holder->dive.nodes += 1;
    bool batch_ended = R.end_batch;
    const int64_t done_here = holder->dive.nodes - nodes_at_entry;
    if (done_here > 0) {
      const uint64_t spent = counter->count - ticks_at_entry;
      if (spent >= static_cast<uint64_t>(limits->tick_budget)) batch_ended = true;
      if (limits->backtrack_cap >= 0 && holder->dive.backtracks - backtracks_at_entry >= limits->backtrack_cap)
        batch_ended = true;
      if (limits->node_cap >= 0 && done_here >= limits->node_cap) batch_ended = true;
      if (limits->tree_cap >= 0 && tree_count_now(&C) >= limits->tree_cap) batch_ended = true;
    }
    // The next node from the tree when the dive ended.
    adopt_held(holder);
    if (!status && !holder_get_current(holder)) {
      BbNode *taken = nullptr;
      if (int sst = tree_select_locked(&C, &taken)) {
        status = sst;
      } else if (taken) {
        holder->current = 0;
        holder_set_slot(holder, 0, taken);
        holder->dive.backtracks += 1;
        double tb = kInf;
        if (BbTree *tree = solve->tree) tb = solve_read(tree->best_bound);
        const double prev = holder->dive.last_tree_bound;
        if (holder->dive.reset_mark || std::fabs(tb - prev) > (std::fabs(prev) + 1.0) * kTiny) {
          holder->dive.backtracks_at_move = holder->dive.backtracks;
          holder->dive.reset_mark = 0;
        }
        holder->dive.last_tree_bound = tb;
      }
    }
    store_local_bound(&C);
    const int64_t open_now = tree_count_now(&C) + others + holder_count(holder);
    solve_write(solve->counters.nodes_open, open_now);
    const int64_t iterations_now = solve_read(solve->counters.lp_iterations);
    const double floor_now = solve_read(solve->objective_value);

    if (pending < kInf && solve->incumbent) incumbent_offer_value(E, solve->incumbent, worker, pending);
    if (solve->incumbent && solve->incumbent->thread_count > 1) incumbent_merge_thread(solve->incumbent, E, worker);
    if (R.line_filled && R.evaluated) {
      const double best = std::max(floor_now, mipdata_bestbound_get(solve->bestbound));
      const double inc = has_incumbent(solve) ? incumbent_get_objective(solve->incumbent) : kInf;
      mip_nodelog_node_line(w->search_env, &C.log, solve, lp, ctl, &R.line, best, inc, has_incumbent(solve) ? 1 : 0,
                            nullptr, open_now, iterations_now);
    }

    // The user's node callback may choose another node to process next.
    if (!status && ctl->node_cb && holder_get_current(holder)) {
      BbNode *current = holder_get_current(holder);
      MipCbFrame frame;
      mip_cb_frame_for_worker(&frame, w, current, 103);
      frame.candidates[frame.candidate_count++] = current;
      for (int32_t s = 0; s < NODE_HOLDER_SLOTS; ++s) {
        BbNode *held = holder_get_slot(holder, s);
        if (held && held != current) frame.candidates[frame.candidate_count++] = held;
      }
      int64_t chosen = -1;
      status = mip_callback_node(E, &frame, pool_count_locked(&C), &chosen);
      if (!status && chosen > 0) status = switch_node(&C, frame.candidates, frame.candidate_count, chosen);
    }

    // The next sub-problem: a dive into the child just made goes on from
    // the running LP; any other node is installed.
    BbNode *next = holder_get_current(holder);
    if (!status && next && !(next == R.running_child && next->packed == 'F')) status = install_node(&C, next);
    if (status) break;
    if (stop && stop->load(std::memory_order_acquire)) break;
    if (batch_ended) break;
  }
  if (status == ZRVERR_MIP_NO_MEMORY) holder_free_all(E, holder, solve, kDoneDropped);
  return restore(status);
}
