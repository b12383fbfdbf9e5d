// Auxiliary root threads (see auxiliary_root_threads.h).
#include "mip/search/root/auxiliary_root_threads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lp/optimizer_entries.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/run/best_bound.h"
#include "mip/run/worker_problem_clone.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/cut_row_purge.h"
#include "mip/lp/lp_outcome.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/data/mip_data.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/heur/heuristic_table.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "mip/search/tree/tree_search_entry.h"
#include "mip/search/callbacks/callback_calls.h"
#include "mip/search/stop_tests.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/root/root_cut_loop.h"
#include "mip/search/root/root_processing.h"
#include "mip/search/root/auxiliary_root_exchange.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "model/mipparts.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/childenv.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/mt/thread.h"
#include "runtime/params.h"
#include "solution/query.h"

namespace {
constexpr int32_t kBitTree = 2, kBitFeas = 4, kBitLoop = 8;
constexpr int64_t kMainLoopInterval = 100000000;

// Numeric parameters of either integer width.
int64_t num_get(Environment *env, int num, int64_t fallback) {
  int32_t i = 0;
  if (param_get_int(env, num, &i) == 0) return i;
  int64_t l = 0;
  if (param_get_long(env, num, &l) == 0) return l;
  return fallback;
}
void num_set(Environment *env, int num, int64_t v) {
  int32_t probe = 0;
  if (param_get_int(env, num, &probe) == 0) {
    param_set_int(env, num, static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
  } else {
    param_set_long(env, num, v);
  }
}
void num_copy(Environment *to, Environment *from, int num) {
  int32_t i = 0;
  int64_t l = 0;
  double d = 0;
  if (param_get_int(from, num, &i) == 0) param_set_int(to, num, i);
  else if (param_get_long(from, num, &l) == 0) param_set_long(to, num, l);
  else if (param_get_dbl(from, num, &d) == 0) param_set_dbl(to, num, d);
}

const int kDisplayParams[] = {ZRV_PARAM_MIPDISPLAY, kParamPresolveDisplay.number, ZRV_PARAM_SIMDISPLAY,
                              ZRV_PARAM_BARDISPLAY,
                              ZRV_PARAM_NETDISPLAY, ZRV_PARAM_SIFTDISPLAY};

// The families whose level -1 everywhere leaves a clone's cut loop nothing.
bool every_family_off(Environment *env) {
  for (int num : {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_FRACCUTS, ZRV_PARAM_GUBCOVERS,
                  ZRV_PARAM_IMPLBD, ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS, ZRV_PARAM_MIRCUTS, ZRV_PARAM_FLOWPATHS,
                  ZRV_PARAM_ZEROHALFCUTS})
    if (num_get(env, num, -1) != -1) return false;
  for (int num : {ZRV_PARAM_DISJCUTS, kParamLocalCoverCuts.number, kParamObjectiveDisjunctionCuts.number, kParamTightenCuts.number})
    if (num_get(env, num, 0) >= 1) return false;
  return true;
}

// The tree-search and root-loop tasks run only where dual reductions are
// allowed and cut passes are possible.
bool clone_tasks_allowed(Environment *env) {
  return presolve_dual_reductions_allowed(env) && num_get(env, ZRV_PARAM_CUTPASS, 0) >= 0 && !every_family_off(env);
}

int64_t nonzeros_of(Environment *env, Problem *lp) {
  int st = 0;
  const int64_t nz = query_get_numnz(env, lp, &st);
  return st ? 0 : nz;
}

bool has_quadratic_node(const Problem *lp) {
  const Problem *node = lp->node ? lp->node : lp;
  return lp->probtype == PROBTYPE_MIQCP || node->probtype == PROBTYPE_NODEQCP || lp->qp != nullptr ||
         node->qp != nullptr;
}

// A task's environment: every parameter, the deadlines and the start of the
// run of env, no callbacks, and the settings all task environments share:
// the cutoffs, the solution pool capacity and the reductions of env, its own
// random seed, no auxiliary threads of its own and no display. It stands on
// its own rather than as a child of env: a problem made in a child belongs
// to the root environment, whose tick counter is the main thread's, so the
// LP work of the task (and of every problem its searches make) would be
// charged to the main thread's counter from another thread. On its own the
// task charges only its own counters, and deterministic runs stay
// reproducible.
Environment *task_env(Environment *env, AuxRootSet *set, int *status) {
  Environment *c = env_create(status, 0, nullptr);
  if (!c) return nullptr;
  c->cpu_count = env->cpu_count;
  c->thread_hooks = env->thread_hooks;
  // The task's clock reads in the main's frame: the run's stopwatches and
  // start it copies were taken there, so their elapsed ticks hold on the
  // task as on the main side whatever the environment ran before.
  c->tick_offset = env->tick_offset;
  env_copy_params(c, env);
  param_apply_scrind(c);
  env_clear_all_callbacks(c, 0);
  limit_copy_start(c, env);
  limit_copy_deadlines(c, env);
  for (int num : {ZRV_PARAM_CUTLO, ZRV_PARAM_CUTUP, ZRV_PARAM_SOLNPOOLCAPACITY, ZRV_PARAM_REDUCE}) num_copy(c, env, num);
  const int64_t seed = num_get(env, ZRV_PARAM_RANDOMSEED, 0) + set->clones_made + 1;
  num_set(c, ZRV_PARAM_RANDOMSEED, seed % 2100000000);
  c->rand_seed = c->rand_state = num_get(c, ZRV_PARAM_RANDOMSEED, 0);
  for (int num : kDisplayParams) num_set(c, num, 0);
  num_set(c, kParamAuxRootKinds.number, -1);
  return c;
}

// Frees a task's environment: its clone log (never the main one) is closed
// and its lock-wait time goes to env.
void task_env_free(Environment *env, Environment **clone) {
  if (!clone || !*clone) return;
  env->lock_wait_total += (*clone)->lock_wait_total;
  FILE *log = nullptr, *main_log = nullptr;
  msg_get_log_file(*clone, &log);
  msg_get_log_file(env, &main_log);
  if (log) {
    msg_set_log_file(*clone, nullptr);
    std::fflush(log);
    if (log != main_log) std::fclose(log);
  }
  env_free(clone);
}

// The clone of the working problem lp in clone with its own node LP, MIP
// data (control record and column classes from the working ones) and a
// copy of the working solve record made with flags.
int task_problem(Environment *env, Environment *clone, Problem *lp, int32_t index, int32_t flags, Problem **out_lp,
                 Problem **out_node, MipData **out_mip) {
  *out_lp = nullptr, *out_node = nullptr, *out_mip = nullptr;
  int st = 0;
  Problem *c = lp_clone_full(clone, lp, &st);
  if (!c) return st ? st : ZRVERR_NO_MEMORY;
  Problem *node = nullptr;
  MipData *mip = nullptr;
  st = mip_clone_worker_open(env, lp, clone, &node, &mip, index, 1);
  if (st) {
    lp_free(clone, &c);
    return st;
  }
  Problem *node_src = lp->node ? lp->node : lp;
  lp_copy_start(clone, node_src, node);
  lp_copy_basic_solution(node_src, node, env_counter(clone));
  // The MIP data and node LP the copy brought along give way to the worker's.
  if (c->mip) mipdata_free(clone, c);
  if (c->node) lp_free_node_lp(clone, c);
  c->mip = mip;
  c->node = node;
  mip->solve = mipdata_solve_record_clone(env, clone, c, lp->mip->solve, flags, &st);
  if (!st) st = runrec_new_run(clone, c, mip->solve, c->data->ncols, c->data->nrows);
  *out_lp = c, *out_node = node, *out_mip = mip;
  return st;
}

void task_problem_free(Environment *clone, Problem **lp, Problem **node, MipData **mip) {
  if (*lp) runrec_list_free(*lp);
  if (*mip) {
    const int32_t ncols = *lp && (*lp)->data ? (*lp)->data->ncols : 0;
    if ((*mip)->solve) mipdata_solve_record_free(clone, &(*mip)->solve);
    if (*lp) (*lp)->mip = nullptr;
    mipdata_clone_free(mip, ncols, env_counter(clone));
  }
  if (*lp) (*lp)->node = nullptr;
  if (*node) lp_free(clone, node);
  if (*lp) lp_free(clone, lp);
}

// The clone's LP bounds from its record's root bounds.
int install_bounds(Environment *env, Problem *lp, MipSolveRecord *rec) {
  Problem *node = lp->node ? lp->node : lp;
  if (!rec->glob_lb || !rec->glob_ub || !node->data) return 0;
  return mipdata_set_lp_bounds(env, node, std::min(node->data->nrows, lp->data->nrows), rec->glob_lb, rec->glob_ub,
                               nullptr);
}

int solve_clone_root(Environment *env, Problem *lp, int32_t *outcome);

// Creates the clone's root node, makes it current and solves its LP. *outcome
// receives the classification under the clone's cutoff.
int clone_root(Environment *env, Problem *lp, int32_t *outcome) {
  MipData *mip = lp->mip;
  MipSolveRecord *rec = mip->solve;
  MipControl *control = mip->control;
  *outcome = MIP_NODE_LP_NOT_SOLVED;
  BbNode *root = node_create();
  if (!root) return ZRVERR_NO_MEMORY;
  root->infeas_count = -1;
  if (rec->root_node) mip_node_free(env, &rec->root_node);
  rec->root_node = root;
  rec->counters.nodes_done = 0;
  mip_control_set_current_node(control, root);
  // The clone's heuristics go on from its record's generator and counters.
  heur_statblock_to_control(rec, control);
  if (int st = install_bounds(env, lp, rec)) return st;
  return solve_clone_root(env, lp, outcome);
}

// Solves the clone's root LP and classifies it (*outcome) under the clone's
// cutoff; the root node takes the bound and infeasibilities.
int solve_clone_root(Environment *env, Problem *lp, int32_t *outcome) {
  MipData *mip = lp->mip;
  MipSolveRecord *rec = mip->solve;
  MipControl *control = mip->control;
  Problem *node_lp = lp->node ? lp->node : lp;
  BbNode *root = rec->root_node;
  *outcome = MIP_NODE_LP_NOT_SOLVED;
  if (!root) return ZRVERR_NULL_POINTER;
  int64_t iters = 0;
  double obj = control->node_obj;
  MipLpContext cbctx;
  mip_cb_context_init(&cbctx, env, lp, lp, rec, node_lp, mip, 0);
  int st = mip_solve_lp(env, rec, node_lp, mip, &cbctx, lp->data->ctype, control->node_alg, nullptr, &iters, nullptr,
                        &obj, control->node_x);
  if (st) return st;
  control->node_obj = obj;
  const double cutoff = rec->incumbent ? incumbent_get_cutoff(env, rec->incumbent) : 1e75;
  st = mip_node_lp_outcome(env, rec, node_lp, mip, nullptr, lp->data->ctype, cutoff, rec->sos_data,
                           lp_indicator_data(lp), outcome);
  if (st) return st;
  root->bound = obj;
  root->objective = obj;
  root->infeas_count = control->infeas_total;
  root->infeas_sum = control->infeas_sum;
  root->packed_rows = node_lp->data->nrows;
  return 0;
}

// The root node of a clone that ends without a tree search.
void clone_root_release(Environment *env, MipSolveRecord *rec, MipControl *control) {
  if (!rec->root_node) return;
  if (control && control->current_node == rec->root_node) mip_control_set_current_node(control, nullptr);
  mip_node_free(env, &rec->root_node);
}

// ---------------------------------------------------------------------------
// Building the tasks.

// The start every task record shares: the record in its slot of the set,
// an environment of its own, the shared state and fresh exchange options.
// 0, or the status of what failed (the set's end frees what was made).
template <class Task> int task_begin(Environment *env, AuxRootSet *set, Task **slot) {
  auto *t = static_cast<Task *>(mem_calloc(1, sizeof(Task)));
  if (!t) return ZRVERR_NO_MEMORY;
  *slot = t;
  int st = 0;
  t->env = task_env(env, set, &st);
  if (!t->env) return st ? st : ZRVERR_NO_MEMORY;
  t->shared = set->shared;
  t->options = sync_options_create(&st);
  return st;
}

int build_feas(Environment *env, AuxRootSet *set, Problem *lp, int32_t single) {
  int st = task_begin(env, set, &set->feas);
  if (st) return st;
  AuxFeasTask *t = set->feas;
  num_set(t->env, ZRV_PARAM_SOLNPOOLCAPACITY, 0);
  num_set(t->env, kParamCloneSeedMode.number, 0);
  // The sub-MIP works on the clone itself, so that its incumbents are in
  // the working problem's columns.
  num_set(t->env, ZRV_PARAM_PREIND, 0);
  num_set(t->env, ZRV_PARAM_THREADS, 1);
  t->lp = lp_clone_full(t->env, lp, &st);
  if (!t->lp) return st ? st : ZRVERR_NO_MEMORY;
  ++set->clones_made;
  t->single_run = single;
  t->feasibility_mode = 1;
  num_set(t->env, ZRV_PARAM_STARTALG, 1);
  num_set(t->env, ZRV_PARAM_CUTPASS, -1);
  return 0;
}

int build_loop(Environment *env, AuxRootSet *set, Problem *lp) {
  int st = task_begin(env, set, &set->loop);
  if (st) return st;
  AuxLoopTask *t = set->loop;
  MipControl *control = lp->mip->control;
  t->user = set->user;
  sync_options_set_loop_side(t->options, 1);
  sync_options_set_what(t->options, SYNC_INCUMBENT | SYNC_BOUNDS | SYNC_BEST_BOUND | SYNC_LP_STATS | SYNC_CUTS);
  Environment *c = t->env;
  num_set(c, ZRV_PARAM_SOLNPOOLCAPACITY, -1);
  num_set(c, ZRV_PARAM_VARSEL, control->var_sel);
  num_set(c, ZRV_PARAM_NODESEL, control->node_sel);
  for (int num : {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS, ZRV_PARAM_BQPCUTS, ZRV_PARAM_DISJCUTS, ZRV_PARAM_FLOWCOVERS,
                  ZRV_PARAM_FRACCUTS, ZRV_PARAM_GUBCOVERS, ZRV_PARAM_IMPLBD, ZRV_PARAM_LOCALIMPLBD, ZRV_PARAM_LANDPCUTS,
                  ZRV_PARAM_MCFCUTS, ZRV_PARAM_MIRCUTS, ZRV_PARAM_FLOWPATHS, ZRV_PARAM_ZEROHALFCUTS,
                  kParamLocalCoverCuts.number, kParamTightenCuts.number, kParamObjectiveDisjunctionCuts.number,
                  ZRV_PARAM_AGGCUTLIM, ZRV_PARAM_CUTPASS, ZRV_PARAM_CUTSFACTOR, kParamCutRowFactor.number,
                  ZRV_PARAM_EACHCUTLIM,
                  ZRV_PARAM_FRACCAND, ZRV_PARAM_FRACPASS, kParamRowAggregationCuts.number, kParamCloneSeedMode.number,
                  kParamRootCutSelection.number, kParamLandpAuto.number, kParamUserCutType.number,
                  kParamCutTrial.number, kParamStageDelay.number, kParamKnapsackMarkSize.number,
                  kParamRowStrengthening.number,
                  ZRV_PARAM_PROBE, ZRV_PARAM_HEURFREQ, kParamPruneWithIncumbent.number,
                  kParamReducedCostFixing.number, kParamSlackPass.number})
    num_copy(c, env, num);
  if (num_get(c, ZRV_PARAM_FRACCUTS, 0) == 0 && num_get(c, ZRV_PARAM_FRACPASS, 0) == 0 &&
      num_get(c, ZRV_PARAM_LANDPCUTS, 0) == 0)
    num_set(c, ZRV_PARAM_FRACPASS, -10);
  for (int num : {kParamSlackPass.number, kParamCutTrial.number})
    if (num_get(c, num, 1) == 0) num_set(c, num, 2);
  st = task_problem(env, c, lp, set->clones_made, MIP_COPY_INDEPENDENT, &t->lp, &t->node_lp, &t->mip);
  if (st) return st;
  ++set->clones_made;
  MipSolveRecord *rec = t->mip->solve;
  if (rec->cut_pools && rec->cut_pools->shared) sync_options_set_cut_mark(t->options, rec->cut_pools->shared->count);
  mipdata_load_cut_params_aux(c, rec);
  return 0;
}

int build_tree(Environment *env, AuxRootSet *set, Problem *lp, int32_t n) {
  int st = task_begin(env, set, &set->tree);
  if (st) return st;
  AuxTreeTask *t = set->tree;
  MipControl *control = lp->mip->control;
  t->user = set->user;
  Environment *c = t->env;
  num_set(c, ZRV_PARAM_SOLNPOOLCAPACITY, 0);
  num_set(c, ZRV_PARAM_MIPSEARCH, 1);
  num_set(c, kParamRestartCheckpoint.number, -1);
  num_set(c, ZRV_PARAM_VARSEL, control->var_sel);
  num_set(c, ZRV_PARAM_NODESEL, control->node_sel);
  num_set(c, ZRV_PARAM_CUTPASS, -1);
  for (int num : {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS, ZRV_PARAM_DISJCUTS, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_FRACCUTS,
                  ZRV_PARAM_GUBCOVERS, ZRV_PARAM_IMPLBD, ZRV_PARAM_LOCALIMPLBD, kParamLocalCoverCuts.number,
                  ZRV_PARAM_MCFCUTS,
                  ZRV_PARAM_LANDPCUTS, ZRV_PARAM_MIRCUTS, kParamObjectiveDisjunctionCuts.number, ZRV_PARAM_FLOWPATHS,
                  kParamTightenCuts.number, ZRV_PARAM_ZEROHALFCUTS})
    num_set(c, num, -1);
  param_set_dbl(c, kParamTreeMemorySoftLimit.number, 64);
  st = task_problem(env, c, lp, set->clones_made, MIP_COPY_INDEPENDENT | MIP_COPY_NO_CUTS, &t->lp, &t->node_lp,
                    &t->mip);
  if (st) return st;
  ++set->clones_made;
  MipSolveRecord *rec = t->mip->solve;
  mipdata_load_cut_params_aux(c, rec);
  t->thread_limit = static_cast<int32_t>(num_get(env, kParamAuxTreeThreadLimit.number, 2100000000));
  t->last_objective = rec->incumbent ? incumbent_get_objective(rec->incumbent) : 1e75;
  t->last_bound = rec->bestbound ? mipdata_bestbound_get(rec->bestbound) : MIP_NO_BOUND;
  const int64_t nz = nonzeros_of(env, lp);
  int32_t threads = n;
  if (kParamMemoryemphasis.get(env) || nz > 100000) threads = 1;
  else if (nz > 10000) threads = std::min(threads, 4);
  threads = std::max(1, std::min(threads, t->mip->control ? t->mip->control->threads : threads));
  t->threads = threads;
  return 0;
}

void free_tasks(Environment *env, AuxRootSet *set) {
  if (AuxTreeTask *t = set->tree) {
    sync_options_free(&t->options);
    task_problem_free(t->env, &t->lp, &t->node_lp, &t->mip);
    task_env_free(env, &t->env);
    mem_free(&set->tree);
  }
  if (AuxFeasTask *t = set->feas) {
    sync_options_free(&t->options);
    if (t->lp) lp_free(t->env, &t->lp);
    task_env_free(env, &t->env);
    mem_free(&set->feas);
  }
  if (AuxLoopTask *t = set->loop) {
    sync_options_free(&t->options);
    task_problem_free(t->env, &t->lp, &t->node_lp, &t->mip);
    task_env_free(env, &t->env);
    mem_free(&set->loop);
  }
}

// A failed exchange at the end is the first status that counts.
void keep_first(int *so_far, int st) {
  if (*so_far == 0 && st != 0) *so_far = st;
}

}  // namespace

// ---------------------------------------------------------------------------

int mip_aux_thread_count(Environment *env, Problem *lp, int32_t alg, int32_t concurrent) {
  const int32_t idle = team_idle_count(env);
  int64_t a = num_get(env, ZRV_PARAM_AUXROOTTHREADS, 0);
  if (a > 0) return static_cast<int>(std::min<int64_t>(a, INT32_MAX));
  if (a < 0 || idle <= 0) return 0;
  const bool quad_constraints = lp && lp->probtype == PROBTYPE_MIQCP;
  if (alg == AUX_ALG_BARRIER || (alg == AUX_ALG_AUTOMATIC && quad_constraints)) {
    const int64_t b = num_get(env, kParamBarTeamThreads.number, 0);
    a = (b > 0 && idle >= b) ? idle - b + 1 : 1;
  } else if (alg == AUX_ALG_CONCURRENT || (alg == AUX_ALG_AUTOMATIC && concurrent)) {
    // The concurrent optimizer takes about half of the idle workers.
    const int64_t k = std::max<int64_t>(1, (idle + 1) / 2);
    a = (idle >= k ? idle - k + 1 : 1) + k / 8;
  } else {
    a = idle;
  }
  return static_cast<int>(std::min<int64_t>(idle, a));
}

int mip_aux_root_threads(Environment *env, Problem *user, Problem *lp, int32_t cut_loop, AuxRootSet **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!env || !lp || !lp->data || !lp->mip || !lp->mip->solve || !lp->mip->control) return ZRVERR_NULL_POINTER;
  MipSolveRecord *rec = lp->mip->solve;
  MipControl *control = lp->mip->control;

  // 1. Which kinds may run.
  const int64_t kinds = num_get(env, kParamAuxRootKinds.number, 0);
  if (has_quadratic_node(lp) || team_busy_count(env) > 1 || kinds == -1) return 0;
  // The user's cut callbacks see every root LP and every point offered:
  // the auxiliary threads' points and cuts would pass them by. The other
  // MIP callbacks travel with the control record into the tasks' copies,
  // whose root loop and search would call them from another thread while
  // the root's own calls are not yet serialized: the user would see two
  // calls at once, and extra calls for work that is not the run's own.
  if (control->cut_cb || control->lazy_cb || control->usercut_cb) return 0;
  if (control->heur_cb || control->incumbent_cb || control->node_cb || control->branch_cb ||
      control->branch_nosol_cb || control->solve_cb)
    return 0;
  if (kinds > 0 && !(kinds & (kBitTree | kBitFeas | kBitLoop))) return 0;
  // The tasks live as long as the main root loop. An automatic budget starts
  // none when that loop cannot separate: it then ends after a pass or two,
  // before the tasks' copies are made, and the copies alone cost the main
  // thread more than the whole loop. A budget the user gives is kept.
  if (num_get(env, ZRV_PARAM_AUXROOTTHREADS, 0) == 0 && !mip_root_loop_can_separate()) return 0;
  const bool want_tree = kinds == 0 || (kinds & kBitTree);
  const bool want_feas = kinds == 0 || (kinds & kBitFeas);
  const bool want_loop = kinds == 0 || (kinds & kBitLoop);

  // 2. The budget.
  int32_t n = mip_aux_thread_count(env, lp, static_cast<int32_t>(num_get(env, ZRV_PARAM_SUBALG, 0)), 0);
  n = std::min({n, team_idle_count(env), control->threads - 1});
  if (n <= 0 || !cut_loop || team_busy_count(env) != 1) return 0;

  // 3. The set.
  auto *set = static_cast<AuxRootSet *>(mem_calloc(1, sizeof(AuxRootSet)));
  if (!set) return ZRVERR_NO_MEMORY;
  set->saved_threads = control->threads;
  set->saved_parallel = control->parallel_mode;
  set->user = user;
  int st = 0;
  set->shared = sync_shared_create(env, lp, sync_current_team(env), rec, &st);
  if (!st) set->main_options = sync_options_create(&st);
  if (!st) sync_options_set_main_side(set->main_options, 1);
  if (st) {
    mip_aux_threads_end(env, lp, nullptr, &set);
    return st;
  }

  team_lock(env);
  const int64_t heurfreq = num_get(env, ZRV_PARAM_HEURFREQ, 0);
  const bool reduce_dual = presolve_dual_reductions_allowed(env);
  const bool clone_ok = clone_tasks_allowed(env);
  const int64_t nz = nonzeros_of(env, lp);

  // 4. Feasibility sub-MIP.
  if (!st && want_feas && heurfreq >= 0 && num_get(env, kParamAuxFeasibility.number, 0) >= 0 && n > (want_tree ? 1 : 0) &&
      !(rec->incumbent && incumbent_exists(rec->incumbent)) && reduce_dual) {
    st = build_feas(env, set, lp, 1);
    if (!st) st = team_spawn(env, mip_aux_feas_task, set->feas->env, set->feas, 1, 0, 0, &set->feas->team);
    if (!st) --n, --control->threads;
  }
  // 5. Root loop.
  const int64_t nz_limit = rec->summary.restart_count > 0 ? 200000 : 100000;
  if (!st && want_loop && heurfreq >= 0 && !kParamMemoryemphasis.get(env) && n >= (want_tree ? 2 : 1) &&
      nz <= nz_limit && clone_ok) {
    st = build_loop(env, set, lp);
    if (!st) st = team_spawn(env, mip_aux_loop_task, set->loop->env, set->loop, 1, 0, 0, &set->loop->team);
    if (!st) --n, --control->threads;
  }
  // 6. Tree search.
  if (!st && want_tree && heurfreq >= 0 && n >= 1 && clone_ok) {
    st = build_tree(env, set, lp, n);
    if (!st) {
      AuxTreeTask *t = set->tree;
      st = team_spawn(env, mip_aux_tree_task, t->env, t, t->threads, 0, 0, &t->team);
      if (!st) control->threads -= t->threads;
    }
  }
  // 7. The tasks are helpers: a set that cannot be built ends again, and
  // the root goes on without it unless memory ran out or the team stops.
  team_unlock(env);
  if (st) {
    mip_aux_threads_end(env, lp, nullptr, &set);
    return st == ZRVERR_NO_MEMORY || st == ZRVERR_MT_SIGNALLED ? st : 0;
  }
  if (!set->tree && !set->feas && !set->loop) {
    mip_aux_threads_end(env, lp, nullptr, &set);
    return 0;
  }
  *out = set;
  return 0;
}

int mip_aux_threads_end(Environment *env, Problem *lp, MipLpContext *ctx, AuxRootSet **pset) {
  if (!pset || !*pset) return 0;
  AuxRootSet *set = *pset;
  MipSolveRecord *rec = lp && lp->mip ? lp->mip->solve : nullptr;
  MipControl *control = lp && lp->mip ? lp->mip->control : nullptr;
  int status = 0;

  // 1. The threads the tasks took come back to the control record.
  if (control) {
    control->threads = set->saved_threads;
    control->parallel_mode = set->saved_parallel;
  }
  // 2-4. Each task is stopped, joined and exchanged with once more.
  auto finish = [&](ThreadPool **team) {
    if (*team) {
      team_signal(env, 1, team);
      team_join(env, *team);
      *team = nullptr;
    }
    if (set->main_options) sync_options_set_interval(set->main_options, 0);
    if (rec && set->main_options) keep_first(&status, mip_root_sync_bounds(env, lp, rec, ctx, set, nullptr, nullptr));
  };
  if (set->tree) finish(&set->tree->team);
  if (set->feas) finish(&set->feas->team);
  if (set->loop) {
    if (set->main_options) sync_options_set_what(set->main_options, 31);
    finish(&set->loop->team);
  }

  // 5. Freeing is charged to the process-wide counter.
  TickCounter *prev = env && env->ticks ? env->ticks->current : nullptr;
  if (prev) env->ticks->current = tick_default_counter();
  free_tasks(env, set);
  sync_options_free(&set->main_options);
  sync_shared_free(env, &set->shared);
  if (prev) env->ticks->current = prev;

  // 6. With a context, the limits.
  if (status == 0 && ctx && rec && control) {
    const int lim = mip_check_limits(env, lp, rec, control, nullptr, -1, 0.0);
    if (lim > 0) status = lim;
  }
  mem_free(pset);
  return status;
}

// ---------------------------------------------------------------------------
// The tasks.

int mip_aux_feas_task(Environment *env, void *arg) {
  auto *t = static_cast<AuxFeasTask *>(arg);
  if (t->feasibility_mode) {
    sync_options_set_what(t->options, SYNC_INCUMBENT);
    sync_options_set_recompute(t->options, -1);
    const int32_t n = t->lp->data->ncols;
    int st = 0;
    if (n > 0) {
      int32_t *idx = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
      double *zero = static_cast<double *>(mem_calloc(static_cast<uint64_t>(n), sizeof(double)));
      if (!idx || !zero) st = ZRVERR_NO_MEMORY;
      for (int32_t j = 0; !st && j < n; ++j) idx[j] = j;
      if (!st) st = chg_obj(env, t->lp, n, idx, zero);
      mem_free(&idx);
      mem_free(&zero);
    }
    if (!st) st = chg_objoffset(env, t->lp, 0.0);
    if (st) return t->status = st;
    param_set_dbl(env, ZRV_PARAM_CUTLO, -1e75);
    param_set_dbl(env, ZRV_PARAM_CUTUP, 1e75);
  }
  int st = 0;
  for (;;) {
    param_set_long(env, ZRV_PARAM_INTSOLLIM, 1);
    st = entry_mip_optimize(env, t->lp, nullptr);
    if (st || err_is_error_code(st)) break;
    MipSolveRecord *rec = t->lp->mip ? t->lp->mip->solve : nullptr;
    if (t->lp->solstat != ZRV_MIP_SOLUTION_LIMIT || t->single_run || !rec || t->feasibility_mode) break;
    if ((st = sync_exchange(env, t->shared, rec, nullptr, nullptr, t->options))) break;
  }
  if (!err_is_error_code(st)) {
    MipSolveRecord *rec = t->lp->mip ? t->lp->mip->solve : nullptr;
    const int xs = rec ? sync_exchange(env, t->shared, rec, nullptr, nullptr, t->options) : 0;
    if (st == 0) st = xs;
  }
  return t->status = st;
}

int mip_aux_loop_task(Environment *env, void *arg) {
  auto *t = static_cast<AuxLoopTask *>(arg);
  Problem *lp = t->lp;
  MipSolveRecord *rec = t->mip->solve;
  int32_t outcome = MIP_NODE_LP_NOT_SOLVED;
  int st = clone_root(env, lp, &outcome);
  // After a restart the clone's LP carries the cut rows of the runs before:
  // those that no longer bind leave, and the reserve pool starts empty.
  if (!st && rec->summary.restart_count > 0 && lp_solution_is_optimal(t->node_lp)) {
    MipLpContext cbctx;
    mip_cb_context_init(&cbctx, env, lp, lp, rec, t->node_lp, t->mip, 0);
    CutRowPurge purge{};
    st = mipnodelp_purge_cut_rows(env, lp, t->node_lp, &cbctx, &purge);
    if (!st && cutpool_live_count(rec->reserve_cut_pool) > 0) cutpool_clear(env, rec->reserve_cut_pool);
  }
  if (!st && outcome == MIP_NODE_LP_FRACTIONAL) {
    int represolve = 0;
    st = mip_root_loop(env, lp, lp, t->node_lp, nullptr, t, 0, nullptr, &rec->root_node, &represolve, nullptr);
  }
  clone_root_release(env, rec, t->mip->control);
  if (!err_is_error_code(st)) {
    const int xs = sync_exchange(env, t->shared, rec, lp, nullptr, t->options);
    if (st == 0) st = xs;
  }
  return t->status = st;
}

namespace {

// The neighbourhood searches on the clone's root (not its method lists,
// which the main root runs). *found: one brought a solution.
int clone_root_heuristics(Environment *env, AuxTreeTask *t, int32_t *found) {
  Problem *lp = t->lp;
  MipSolveRecord *rec = t->mip->solve;
  MipLpContext cbctx;
  mip_cb_context_init(&cbctx, env, lp, lp, rec, t->node_lp, t->mip, 0);
  HeuristicCall call{HEUR_ROOT, env, lp, lp, rec, t->node_lp, t->mip, lp->data->ctype, 0, t->mip->control,
                     rec->root_node, 0};
  call.search_ops = mip_heur_search_ops();
  call.buffer = &cbctx;
  call.at_root = 1;
  call.root_lists = 0;
  double value = 1e75;
  return mip_heuristics_run(&call, found, &value);
}

}  // namespace

int mip_aux_tree_task(Environment *env, void *arg) {
  auto *t = static_cast<AuxTreeTask *>(arg);
  Problem *lp = t->lp;
  MipSolveRecord *rec = t->mip->solve;
  MipControl *control = t->mip->control;
  // 1. Threads of the clone's search.
  const int32_t threads = std::max(1, std::min(t->thread_limit, team_size(env)));
  rec->thread_count = threads;
  control->threads = threads;
  if (threads == 1) control->parallel_mode = -1;
  // 2. The clone's root, its neighbourhood searches once, and its LP again.
  int32_t outcome = MIP_NODE_LP_NOT_SOLVED;
  int st = clone_root(env, lp, &outcome);
  int32_t found = 0;
  if (!st && outcome == MIP_NODE_LP_FRACTIONAL) st = clone_root_heuristics(env, t, &found);
  if (!st && found) st = solve_clone_root(env, lp, &outcome);
  // 3. Branching pre-selection, then an exchange and the bounds it brought
  // (also after a solution of the heuristics).
  bool selected = false;
  if (!st && outcome == MIP_NODE_LP_FRACTIONAL && (control->var_sel == 2 || control->var_sel == 3)) {
    MipLpContext ctx{};
    mipdata_lpctx_init(&ctx, lp, lp, rec, env, t->node_lp, t->mip, lp->data->ctype, nullptr, 0, 0);
    st = mip_root_branch_select(env, lp, rec, control, &ctx);
    mipdata_lpctx_free_buffer(&ctx);
    selected = true;
  }
  if (!st && (selected || found)) {
    st = sync_exchange(env, t->shared, rec, nullptr, nullptr, t->options);
    if (!st) st = install_bounds(env, lp, rec);
  }
  // 4. The tree search (its tree record first), with the exchange in its
  // progress reports.
  if (!st && outcome == MIP_NODE_LP_FRACTIONAL && !rec->tree)
    st = tree_create(env, &rec->tree, 0, control->node_sel, control->var_sel, kParamNodefileind.get(env),
                     kParamWorkmem.get(env), kParamTrelim.get(env), kParamWorkdir.get(env));
  if (!st && outcome == MIP_NODE_LP_FRACTIONAL)
    st = tree_set_limits(env, rec, control->node_sel, control->var_sel, kParamNodefileind.get(env),
                         kParamWorkdir.get(env), kParamWorkmem.get(env), kParamTrelim.get(env),
                         kParamBbinterval.get(env));
  if (!st && outcome == MIP_NODE_LP_FRACTIONAL) {
    env_set_internal_mip_callback(env, mip_aux_tree_progress, t);
    BbNode *pending = rec->root_node;
    rec->root_node = nullptr;
    st = mip_bc_enter(env, lp, lp, &pending);
    // A parallel search may leave the clone another worker's node LP and
    // control record.
    control = t->mip->control;
    t->node_lp = lp->node;
    if (pending) mip_node_free(env, &pending);
    env_set_internal_mip_callback(env, nullptr, nullptr);
  }
  clone_root_release(env, rec, control);
  if (!err_is_error_code(st)) {
    const int xs = sync_exchange(env, t->shared, rec, nullptr, nullptr, t->options);
    if (st == 0) st = xs;
  }
  return t->status = st;
}

// A progress report of the task's search. In a parallel search every worker
// reports on its own thread, one at a time exchanges, through the record the
// reporting worker searches with: its own copy in a deterministic search,
// the record all workers share in an opportunistic one. The workers read
// that record meanwhile, so the exchange only pushes its bounds (see
// SyncOptions::live_search); the exchange after the search pulls them.
int mip_aux_tree_progress(Environment *env, void *cbdata, int wherefrom, void *handle) {
  auto *t = static_cast<AuxTreeTask *>(handle);
  if (!t || wherefrom != 101 || team_is_signalled(env)) return 0;
  const auto *ctx = static_cast<const MipLpContext *>(cbdata);
  MipSolveRecord *rec = ctx && ctx->solve ? ctx->solve : t->mip ? t->mip->solve : nullptr;
  if (!rec) return 0;
  if (t->exchanging.exchange(1, std::memory_order_acquire)) return 0;
  int st = 0;
  const double z = rec->incumbent ? incumbent_get_objective(rec->incumbent) : 1e75;
  const double own = rec->bestbound ? mipdata_bestbound_get(rec->bestbound) : MIP_NO_BOUND;
  const double b = std::max(rec->record_bound, own);
  if (z < t->last_objective - 1e-10 || b > t->last_bound + 0.1 * (z - b) + 1e-10) {
    t->options->live_search = 1;
    st = sync_exchange(env, t->shared, rec, nullptr, nullptr, t->options);
    t->options->live_search = 0;
    if (!st) {
      t->last_objective = z;
      t->last_bound = b;
    }
  }
  t->exchanging.store(0, std::memory_order_release);
  return st;
}
