#include "distmip/setup.h"

#include <cstring>

#include "distmip/log.h"
#include "distmip/rampup.h"
#include "distmip/ship.h"
#include "distmip/treesearch.h"
#include "mip/data/mip_data.h"
#include "mip/data/mip_starts.h"
#include "mip/incumbent/incumbent.h"
#include "mip/pool/solution_pool.h"
#include "mip/presolve/mip_presolve.h"
#include "mip/presolve/restrict_for_lazy.h"
#include "mip/run/solve_record.h"
#include "mip/search/mip_optimize.h"
#include "mip/search/start_processing.h"
#include "model/extrarows.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "runtime/iodevice.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"
#include "sav/sav.h"

namespace {


MipSolveRecord *record_of(Problem *lp) { return lp_is_valid(lp) && lp->mip ? lp->mip->solve : nullptr; }

bool has_rows(const ExtraRowSet *set) { return set && set->count > 0; }

// The root bounds, letter and index blocks of the shipped problem.
int fill_root_bounds(DistMipRun *run, Problem *shipped) {
  RootBoundSet &b = run->root;
  const LpData *d = shipped->data;
  const int32_t n = d->ncols;
  b.ncols = n;
  b.nrows = d->nrows;
  b.objsen = d->objsense < 0 ? -1.0 : 1.0;
  b.objoffset = d->objoffset;
  const uint64_t m = static_cast<uint64_t>(n > 0 ? n : 1);
  b.lb = static_cast<double *>(mem_alloc(2 * m * sizeof(double)));
  b.ind = static_cast<int32_t *>(mem_alloc(2 * m * sizeof(int32_t)));
  b.lu_L = static_cast<char *>(mem_alloc(2 * m));
  // The tree search's bound scratch and merged bound changes.
  DistGrabBuffers &g = run->grab;
  g.dense_lb = static_cast<double *>(mem_alloc(m * sizeof(double)));
  g.dense_ub = static_cast<double *>(mem_alloc(m * sizeof(double)));
  g.merged_val = static_cast<double *>(mem_alloc(m * sizeof(double)));
  g.merged_ind = static_cast<int32_t *>(mem_alloc(m * sizeof(int32_t)));
  g.merged_type = static_cast<char *>(mem_alloc(m));
  if (!b.lb || !b.ind || !b.lu_L || !g.dense_lb || !g.dense_ub || !g.merged_val || !g.merged_ind || !g.merged_type)
    return ZRVERR_NO_MEMORY;
  b.ub = b.lb + n;
  b.lu_U = b.lu_L + n;
  for (int32_t j = 0; j < n; ++j) {
    b.lb[j] = d->lb[j];
    b.ub[j] = d->ub[j];
    b.ind[j] = j;
    b.ind[n + j] = j;
    b.lu_L[j] = 'L';
    b.lu_U[j] = 'U';
    g.dense_lb[j] = -1e20;
    g.dense_ub[j] = 1e20;
  }
  return 0;
}

// The user cuts of the problem as the root record's cut set.
int root_cut_set(const ExtraRowSet *cuts, DistNode *root) {
  return shared_cutset_copy(cuts->count, cuts->rhs, cuts->sense, cuts->row_starts, cuts->col_index, cuts->values,
                            &root->cuts);
}

// When the user's problem has MIP starts and its incumbent a vector, the
// vector crushed into the reduced columns is appended to the reduced
// problem's starts as one start over all its columns (effort level 0);
// *own receives the count of starts it had, -1 when none was added. A
// reduced problem without MIP data gets a record for the write only
// (*temporary set). A vector that cannot be had or crushed only drops the
// start.
int add_crushed_start(DistMipRun *run, Problem *shipped, int32_t *own, bool *temporary) {
  *own = -1;
  *temporary = false;
  Problem *lp = run->lp;
  MipSolveRecord *rec = record_of(lp);
  if (mipstart_count_of(mipstart_set_of(lp)) <= 0 || !rec || !rec->incumbent) return 0;
  const int32_t n = shipped->data->ncols, m = lp->data->ncols;
  double *x = static_cast<double *>(mem_alloc(static_cast<uint64_t>(m + 1) * sizeof(double)));
  double *reduced = static_cast<double *>(mem_alloc(static_cast<uint64_t>(n + 1) * sizeof(double)));
  int32_t *ind = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(n + 1) * sizeof(int32_t)));
  int st = x && reduced && ind ? 0 : ZRVERR_NO_MEMORY;
  bool have = false;
  if (!st && incumbent_has_x(rec->incumbent) && incumbent_copy_x(run->env, rec->incumbent, x) == 0)
    have = crush_x(run->env, lp, x, reduced) == 0;
  if (!st && have && !shipped->mip) {
    st = mipdata_create(run->env, shipped);
    *temporary = st == 0;
  }
  if (!st && have) {
    for (int32_t j = 0; j < n; ++j) ind[j] = j;
    const int32_t before = mipstart_count_of(mipstart_set_of(shipped));
    const int64_t begin = 0;
    const int32_t effort = 0;
    st = mipstart_add(run->env, shipped, 1, n, &begin, ind, reduced, &effort, nullptr);
    if (!st) *own = before;
  }
  mem_free(&x);
  mem_free(&reduced);
  mem_free(&ind);
  return st;
}

// The final status of the run on the problem, with its incumbent and bound.
int complete(DistMipRun *run) {
  Problem *lp = run->lp;
  MipSolveRecord *rec = record_of(lp);
  if (!rec) return ZRVERR_NO_PROBLEM;
  // The problem's pool within its capacity.
  SolutionPool *pool = nullptr;
  if (int st = solnpool_get_or_create(&pool, run->env, lp, 1)) return st;
  if (pool) {
    if (int st = solnpool_enforce_capacity(pool, pool->filters, run->env)) return st;
  }
  if (run->inc.incumbent < kDistNone) {
    // No open node is left: proven optimal, unless node solves closed their
    // subtrees only within the gap tolerance and the bound stayed below.
    if (run->status == 0)
      run->status = run->inc.incumbent <= run->best_bound + 1e-10 ? ZRV_MIP_OPTIMAL : ZRV_MIP_OPTIMAL_TOLERANCE;
    if (run->status == ZRV_MIP_ABORTED_NO_SOLUTION) run->status = ZRV_MIP_ABORTED;
    double bound = run->best_bound;
    if (bound > run->inc.incumbent) bound = run->inc.incumbent;
    rec->record_bound = bound;
  } else {
    if (run->status == 0) run->status = ZRV_MIP_INFEASIBLE;
    // Without an incumbent a feasible-form status cannot stand.
    if (run->status == ZRV_MIP_ABORTED) run->status = ZRV_MIP_ABORTED_NO_SOLUTION;
    rec->record_bound = run->best_bound;
  }
  lp->solstat = run->status;
  if (run->status == ZRV_MIP_OPTIMAL) run->nodes_left = 0;
  // The problem's MIP starts become its solutions, as after a local run.
  return run->inc.incumbent < kDistNone ? mipstart_from_previous_solutions(run->env, lp) : 0;
}

}  // namespace

int distmip_prepare_solution_pool(Environment *env, Problem *lp) {
  if (!lp->mip) {
    if (int st = mipdata_create(env, lp)) return st;
  }
  if (int st = mipdata_solve_state_setup(env, lp, 0, 0, nullptr)) return st;
  return 0;
}

int distmip_install_best(DistMipRun *run, int *improved) {
  int done = 0;
  if (improved) *improved = 0;
  const double before = run->inc.incumbent;
  int st = incheap_install_best(run->env, run->lp, &run->inc, &run->incheap, &done);
  if (st || !done || !(run->inc.incumbent < before)) return st;
  if (improved) *improved = 1;
  MipSolveRecord *rec = record_of(run->lp);
  if (!rec || !rec->incumbent) return 0;
  int accepted = 0;
  st = incumbent_update(rec->incumbent, run->env, run->lp, nullptr, 0, 0, run->inc.incumbent, 0, 0, 0, 0, run->inc.x, 0,
                        static_cast<int32_t>(run->inc.ncols), nullptr, 0, nullptr, nullptr, 1, &accepted);
  if (st) return st;
  // The problem's pool, the one its queries read.
  SolutionPool *pool = nullptr;
  st = solnpool_get_or_create(&pool, run->env, run->lp, 1);
  if (!st && pool) {
    int32_t result = 0;
    st = solnpool_add(run->env, run->lp, pool, run->inc.x, 0, 1, run->root.objsen * run->inc.incumbent, &result);
  }
  return st;
}

int distmip_ship_model(DistMipRun *run, DistNode *root, double objoffset) {
  SolverSet *set = &run->set;
  Environment *env = run->env;
  for (int32_t i = 0; i < set->nsolvers; ++i) {
    DistMipSolver &s = set->solvers[i];
    if (s.lp) {
      if (int st = distremote::free_prob(s.env, &s.lp)) return st;
      s.lp = nullptr;
    }
    s.bounds = &run->root;
    s.cutoff = run->root.objsen * kDistNone;
  }
  Problem *shipped = run->shipped;
  set->cutoff_sent = run->root.objsen * kDistNone;
  // A presolved run carries the user's lazy rows and cuts crushed into the
  // reduced columns: row sets built for the write, the shipped problem's
  // own put back after it.
  RowBuffer lazy{}, cuts{};
  ExtraRowSet *lazy_set = nullptr, *cut_set = nullptr;
  int st = 0;
  if (run->presolved) {
    const LpData *user = run->lp->data;
    const int32_t n = shipped->data->ncols;
    st = distmip_crush_rows(env, run->lp, user->lazy_cons, n, &lazy);
    if (!st) st = distmip_crush_rows(env, run->lp, user->user_cuts, n, &cuts);
    if (!st) st = distmip_rowset_from_buffer(env, &lazy, EXTRAROWS_LAZY_LETTER, n, &lazy_set);
    if (!st) st = distmip_rowset_from_buffer(env, &cuts, EXTRAROWS_USERCUT_LETTER, n, &cut_set);
  }
  // The user's incumbent (from the MIP starts) as one start of the reduced
  // problem, put on it for the write only.
  int32_t own_starts = -1;
  bool temporary_mip = false;
  if (!st && run->presolved) st = add_crushed_start(run, shipped, &own_starts, &temporary_mip);
  ExtraRowSet *own_lazy = shipped->data->lazy_cons, *own_cuts = shipped->data->user_cuts;
  if (run->presolved) {
    shipped->data->lazy_cons = lazy_set;
    shipped->data->user_cuts = cut_set;
  }
  IoDevice *dev = nullptr;
  if (!st) st = io_device_open_memory(nullptr, 0, IODEVICE_MODE_WRITE, &dev);
  if (!st) {
    // The image carries the problem's MIP starts whatever the environment
    // writes to SAV files otherwise; the switch is put back at once.
    const int carried = mipstart_serialize_on(env);
    mipstart_set_serialize(env, 1);
    st = sav_write_device(env, shipped, "distmip.sav.gz", dev);
    mipstart_set_serialize(env, carried);
  }
  shipped->data->lazy_cons = own_lazy;
  shipped->data->user_cuts = own_cuts;
  if (temporary_mip) mipdata_free(env, shipped);
  else if (own_starts >= 0)
    mipstart_delete_range(env, shipped, own_starts, mipstart_count_of(mipstart_set_of(shipped)) - 1);
  extrarows_destroy(&lazy_set);
  extrarows_destroy(&cut_set);
  for (int32_t i = 0; !st && i < set->nsolvers; ++i) {
    DistMipSolver &s = set->solvers[i];
    s.lp = distremote::create_prob(s.env, &st, "DISTMIP");
  }
  if (!st) {
    Environment *first = distmip_root_env(run);
    st = distremote::group_load_image(first, set->group, "distmip.sav.gz", io_device_memory_data(dev),
                                      static_cast<int64_t>(io_device_memory_length(dev)));
    if (!st) st = distremote::group_set_objoffset(first, set->group, objoffset);
  }
  if (dev) io_device_close(&dev);
  if (!st && run->root_usercuts == 1) {
    // The root node carries the user cuts (crushed when presolved).
    ExtraRowSet view{cuts.rows, cuts.rhs, cuts.sense, cuts.start, cuts.ind, cuts.val, nullptr};
    const ExtraRowSet *from = run->presolved ? &view : run->lp->data->user_cuts;
    if (has_rows(from)) st = root_cut_set(from, root);
  }
  rowbuf_free(&lazy);
  rowbuf_free(&cuts);
  if (st) return st;
  for (int32_t i = 0; i < set->nsolvers; ++i) set->solvers[i].node = root;
  return 0;
}

namespace {

// The display switches of a MIP run for the whole set-up: the user's values
// kept in the environment's save slots (the presolve and the forwarded log
// follow them as in a local run), the switches off in a run scope; both put
// back on every path.
struct DisplayScope {
  Environment *env;
  ParamRunScope params;
  MipDisplaySave save{};
  bool open = true;
  explicit DisplayScope(Environment *e) : env(e), params(e) { mip_save_display_params(env, &params, &save); }
  // Puts the user's switches back (before a local optimization, which keeps
  // its own).
  void end() {
    if (!open) return;
    open = false;
    params.end();
    mip_restore_display_params(env, &save);
  }
  ~DisplayScope() { end(); }
};

}  // namespace

int distmip_run_setup(DistMipRun *run, Stopwatch *tree_clock, int32_t *duration) {
  Environment *env = run->env;
  Problem *lp = run->lp;
  DisplayScope display(env);
  const double setup_start = distmip_run_seconds(run);
  if (duration && param_get_int(env, ZRV_PARAM_RAMPUPDURATION, duration)) *duration = 0;
  run->status = 0;
  run->start_time = distmip_run_seconds(run);
  run->start_dettime = distmip_run_ticks(run);
  // MIP starts: processed here, so that their solutions reach the run
  // (crushed into a start of the reduced problem) and the problem's starts
  // are rebuilt from its solutions.
  bool pool_ready = false;
  int st = 0;
  if (param_int(env, ZRV_PARAM_ADVIND) != 0 && mipstart_count_of(mipstart_set_of(lp)) > 0) {
    st = distmip_prepare_solution_pool(env, lp);
    pool_ready = true;
    int32_t first = 0;
    if (!st) st = mip_start_process(env, lp, run->stopwatch, 0, &first, 1, param_dbl(env, ZRV_PARAM_EPINT));
    if (!st || (st > 0 && st < 1000)) {
      const int rst = mipstart_from_previous_solutions(env, lp);
      if (!st) st = rst;
    }
    if (st) return st;
  }
  st = dist_node_create(0, 0, 0, &run->root_node);
  if (st) return st;
  run->root_node->borrowed = 1;
  // Local presolve (not for a quadratic objective, which the remote
  // solvers take whole).
  const LpData *d = lp->data;
  const bool keep_whole = run->miqp != 0;
  bool local = false;
  if (!keep_whole) {
    // Lazy rows the reduced problem does not hold forbid dual and
    // non-linear reductions, for the presolve only.
    ParamRunScope scope(env);
    mippre_restrict_for_lazy(env, &scope, lp, kParamReduce.get(env), kParamPrelinear.get(env));
    st = mip_presolve(env, lp, 0);
    scope.end();
    if (st == ZRVERR_PRESOLVE_INF_OR_UNBD || st == ZRVERR_PRESOLVE_INFEASIBLE) {
      local = true;
      st = 0;
    } else if (st) {
      return st;
    }
    if (!local && lp->presolve) {
      if (lp->presolve->reduced) {
        run->presolved = 1;
        run->shipped = lp->presolve->reduced;
      } else {
        local = true;  // presolve settled the problem
      }
    }
  }
  if (local) {
    run->local_solve = 1;
    display.end();
    return mip_optimize_entry(env, lp, nullptr, nullptr);
  }
  st = fill_root_bounds(run, run->shipped);
  if (st) return st;
  const int32_t n = run->set.nsolvers;
  distmip_log_solvers(env, kDistRunningOn, n);
  run->inc.ncols = d->ncols;
  run->inc.x = static_cast<double *>(mem_calloc(static_cast<uint64_t>(d->ncols > 0 ? d->ncols : 1), sizeof(double)));
  if (!run->inc.x) return ZRVERR_NO_MEMORY;
  int32_t capacity = 0;
  if (param_get_int(env, ZRV_PARAM_SOLNPOOLCAPACITY, &capacity)) capacity = 1;
  int64_t limit = 10 * static_cast<int64_t>(n);
  if (capacity < limit) limit = capacity;
  if ((st = incheap_init(&run->incheap, limit < 1 ? 1 : limit))) return st;
  if (!pool_ready && (st = distmip_prepare_solution_pool(env, lp))) return st;
  const double note_s = distmip_run_seconds(run), note_t = distmip_run_ticks(run);
  distmip_log_solvers(env, kDistSettingUp, n);
  if ((st = distmip_ship_model(run, run->root_node, run->root.objoffset))) return st;
  distmip_log_setup_time(env, distmip_run_seconds(run) - note_s, distmip_run_ticks(run) - note_t);
  if (run->presolved) {
    run->x_pre = static_cast<double *>(mem_calloc(static_cast<uint64_t>(run->root.ncols + 1), sizeof(double)));
    if (!run->x_pre) return ZRVERR_NO_MEMORY;
    run->x_pre_length = run->root.ncols;
  }
  RampupResult result{};
  int32_t effective = 0;
  st = distmip_rampup(run, &result, &effective);
  if (duration) *duration = effective;
  if (st) return st;
  // The tree search's clock runs from the hand-over to the time report; a
  // run the race decides shows no tree-search time.
  if (result.status == 0 && tree_clock) timer_start(run->env, tree_clock);
  if (!distmip_is_error_status(result.status) && result.winner >= 0) {
    DistMipSolver &w = run->set.solvers[result.winner];
    run->nodes_total = run->nodes = distremote::get_nodecnt(w.env, w.lp);
    run->nodes_left = distremote::get_nodeleftcnt(w.env, w.lp);
    run->iterations = distremote::get_mipitcnt(w.env, w.lp);
    if (w.pending_ticks > 0) tick_add(run->ticks, static_cast<uint64_t>(w.pending_ticks));
    w.pending_ticks = 0;
  }
  if (result.status == 0) {
    // The ramp-up handed over: the distributed tree search goes on from the
    // winner's open nodes, then the run completes as after a decided race.
    const double tree_s = distmip_run_seconds(run), tree_t = distmip_run_ticks(run);
    int64_t tick_slice = 0;
    double time_slice = 0;
    st = distmip_tree_prepare(run, &result, &tick_slice, &time_slice);
    if (!st) {
      distmip_log_setup_time(env, distmip_run_seconds(run) - tree_s, distmip_run_ticks(run) - tree_t);
      distmip_log_solvers(env, kDistTreeStart, run->set.nsolvers);
      st = distmip_tree_search(run, tick_slice, time_slice);
      // A progress callback asked to stop: the run ends aborted (with its
      // incumbent, when it has one).
      if (st == ZRV_MIP_ABORTED_NO_SOLUTION) {
        run->status = st;
        st = 0;
      }
    }
    if (!st) st = complete(run);
  } else {
    if (result.bound > run->best_bound) run->best_bound = result.bound;
    if (!distmip_is_error_status(result.status)) {
      distmip_run_check_termination(run, nullptr);
    }
    if (run->status == 0) run->status = result.status;
    st = complete(run);
  }
  run->setup_seconds = distmip_run_seconds(run) - setup_start;
  return st;
}
