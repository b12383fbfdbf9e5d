#include "distmip/treesearch.h"

#include <algorithm>
#include <cmath>

#include "distmip/dispatch.h"
#include "distmip/globalinfo.h"
#include "distmip/grab.h"
#include "distmip/log.h"
#include "distmip/poll.h"
#include "distmip/solverset_group.h"
#include "distmip/transfer.h"
#include "mip/pool/solution_pool.h"
#include "model/extrarows.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"

namespace {

// Root relaxations of work in a slice at slice factor 1. A dispatched node
// first solves its relaxation again, about one root relaxation of work;
// ten of them in a slice keep that near a tenth of the slice, while a
// solver left idle by an early end waits at most one slice for the next
// cycle's nodes.
constexpr double kRootRelaxationsPerSlice = 10.0;

// Where the cuts taken from the solvers go (hidden parameter 2160): -1
// they are never taken, 1 user cuts of the node, otherwise its rows.
int32_t cut_placement(const DistMipRun *run) {
  if (run->root_usercuts < 0) return ACTIVE_CUTS_NEVER;
  return run->root_usercuts == 1 ? ACTIVE_CUTS_AS_USER_CUTS : ACTIVE_CUTS_AS_ROWS;
}

double slice_factor(Environment *env) {
  const double k = kParamDistSliceFactor.get(env);
  return kRootRelaxationsPerSlice * (k >= 1e-6 ? k : 1.0);
}

// The solvers as the poll and the balancing see them, next to the run's
// records. The views are filled from the records before each use and their
// outcome written back, so the records stay the one place of truth.
struct TreeSearch {
  DistMipRun *run;
  int32_t n;
  MemArray<PollSlice> slices;
  MemArray<PollSlice *> slice_ptrs;
  MemArray<TransferSolver> xfer;
  MemArray<TransferSolver *> xfer_ptrs;
  MemArray<int> errors;
  GrabBuffers buffers{};
  BoundMergeScratch scratch{};

  explicit TreeSearch(DistMipRun *r)
      : run(r), n(r->set.nsolvers), slices(n), slice_ptrs(n), xfer(n), xfer_ptrs(n), errors(n) {
    if (!ok()) return;
    for (int32_t i = 0; i < n; ++i) {
      slices.data[i] = PollSlice{};
      xfer.data[i] = TransferSolver{};
      errors.data[i] = 0;
      slice_ptrs.data[i] = &slices.data[i];
      xfer_ptrs.data[i] = &xfer.data[i];
    }
  }
  bool ok() const { return slices.data && slice_ptrs.data && xfer.data && xfer_ptrs.data && errors.data; }
  ~TreeSearch() {
    grab_buffers_free(&buffers);
    bound_merge_free(&scratch);
  }
  TreeSearch(const TreeSearch &) = delete;
  TreeSearch &operator=(const TreeSearch &) = delete;

  DistMipSolver &solver(int32_t i) { return run->set.solvers[i]; }

  double cutoff_min() const {
    const double objsen = run->root.objsen;
    return node_prune_cutoff(objsen > 0 ? 1 : -1, run->inc.cutoff, run->inc.incumbent);
  }

  GrabRun grab_run() {
    return GrabRun{run->root.ncols,
                   run->root.objsen,
                   cutoff_min(),
                   cut_placement(run),
                   &buffers,
                   &scratch,
                   &run->super_nodes};
  }

  // The poll's view of solver i, at the start of a cycle's slice.
  void fill_slice(int32_t i) {
    DistMipSolver &s = solver(i);
    PollSlice &p = slices.data[i];
    p.env = s.env;
    p.call = s.call;
    p.node = s.node;
    p.progress_nodes = s.progress_nodes;
    p.open_left = s.progress_left;
    p.in_root = 0;
    p.baseline = s.baseline;
    p.improvements = 0;
    p.finished_solves = 0;
    p.error_status = s.error_status;
    p.index = i;
    // A solve's progress counts its own nodes: a solver about to load its
    // next node compares the new solve's progress with nothing done yet,
    // not with what its last solve had reached, or it would be taken as
    // stalled and keep every paused slice going.
    if (!s.node) p.recorded_progress = 0;
  }
  void fill_transfer(int32_t i) {
    DistMipSolver &s = solver(i);
    TransferSolver &t = xfer.data[i];
    t.node = s.node;
    t.heap = &s.heap;
    t.subtree_bound = s.slice_status < 0 ? -kDistNone : s.subtree_bound;
    t.slice_finished = s.slice_status >= 0 && distmip_status_finished(s.slice_status);
    t.open_left = s.progress_left;
    t.heap_at_dispatch = s.heap_count_at_start;
    t.pending_ticks = s.pending_ticks;
    t.nodes_done = s.node_count;
    t.progress_nodes = s.progress_nodes;
    t.iterations_done = s.iteration_count;
    t.progress_iterations = s.progress_iterations;
  }
  // After the balancing: a node taken back leaves the solver without a node
  // and with its remote tree abandoned, so its next node is loaded afresh.
  void take_transfer(int32_t i) {
    DistMipSolver &s = solver(i);
    const TransferSolver &t = xfer.data[i];
    if (s.node && !t.node) {
      s.node = nullptr;
      s.slice_status = -1;
      s.interrupted = 0;
    }
    s.subtree_bound = t.subtree_bound;
    s.progress_left = t.open_left;
    s.node_count = t.nodes_done;
    s.progress_nodes = t.progress_nodes;
    s.iteration_count = t.iterations_done;
    s.progress_iterations = t.progress_iterations;
    s.pending_ticks = t.pending_ticks;
  }

  TransferView transfer_view() {
    TransferSettings settings{run->interrupt_rule, run->transfer_mode == 1 ? TRANSFER_BOUND_DRIVEN : TRANSFER_QUOTA,
                              run->nodes_per_grab > 0 ? run->nodes_per_grab : 1, run->open_node_cap,
                              run->relative_gap};
    return TransferView{n, xfer_ptrs.data, &run->master_heap, settings, cutoff_min(),
                        TransferActions{this, &TreeSearch::grab_action, &TreeSearch::take_back_action}};
  }

  // A grab that emptied the solver's remote tree finished its node: the
  // solver loads a fresh one at its next dispatch.
  void after_grab(int32_t i) {
    DistMipSolver &s = solver(i);
    if (!transfer_after_grab(&xfer.data[i], buffers.count)) return;
    s.node = nullptr;
    s.slice_status = -1;
    s.interrupted = 0;
  }
  static int grab_action(void *c, int32_t i, int64_t want, int64_t *got, double *last_bound) {
    auto *t = static_cast<TreeSearch *>(c);
    DistMipSolver &s = t->solver(i);
    const GrabRun g = t->grab_run();
    GrabTarget target{s.env, s.lp, t->xfer.data[i].node, &s.heap};
    const int st = distmip_grab_nodes(&g, &target, want, got, last_bound);
    if (!st) t->after_grab(i);
    return st;
  }
  // Rule 0 grabs every open node of the busy solver's tree; rules 1 and 2
  // take its node back (with its active cuts) onto the master heap.
  static int take_back_action(void *c, int32_t i, int32_t rule) {
    auto *t = static_cast<TreeSearch *>(c);
    DistMipSolver &s = t->solver(i);
    TransferSolver &x = t->xfer.data[i];
    if (rule == TAKE_BACK_OPEN_NODES) {
      const int64_t open = transfer_remote_part(&x);
      if (open <= 0) return 0;
      const GrabRun g = t->grab_run();
      GrabTarget target{s.env, s.lp, x.node, &s.heap};
      const int st = distmip_grab_nodes(&g, &target, open, nullptr, nullptr);
      if (!st) t->after_grab(i);
      return st;
    }
    if (!x.node) return 0;
    const GrabRun g = t->grab_run();
    if (int st = grab_active_cuts(s.env, s.lp, g.ncols, g.placement, x.node)) return st;
    return transfer_take_node_back(&x, &t->run->master_heap);
  }

  static int collect_action(void *c, int32_t i, int *status) {
    auto *t = static_cast<TreeSearch *>(c);
    DistMipSolver &s = t->solver(i);
    const int st = solver_collect_solve(&s, status, &t->run->total_iterations);
    t->slices.data[i].call = s.call;
    t->slices.data[i].node = s.node;
    return st;
  }
  static int harvest_action(void *c, int32_t i) {
    auto *t = static_cast<TreeSearch *>(c);
    int stored = 0;
    const int st = solver_harvest_incumbent(t->run, i, nullptr, &stored);
    if (stored) t->slices.data[i].improvements += 1;
    return st;
  }
  static int dispatch_action(void *c, int32_t i, int *started) {
    auto *t = static_cast<TreeSearch *>(c);
    DistMipSolver &s = t->solver(i);
    PollSlice &p = t->slices.data[i];
    s.limits.tick_budget = p.tick_budget;
    s.limits.time_budget = p.time_budget;
    s.heap_count_at_start = s.heap.count;
    const bool fresh = !s.node;
    // A slice started inside the poll gets the limits the run has left now,
    // not those the group got at the cycle's start: a solve dispatched late
    // in a long cycle would otherwise run past the run's time limit by the
    // time the cycle had already taken.
    const int st = solver_dispatch(&s, started, 0);
    p.call = s.call;
    p.node = s.node;
    p.baseline = s.baseline;
    if (fresh) p.progress_nodes = p.recorded_progress = 0;
    return st;
  }
  static double seconds_action(void *c) { return distmip_run_seconds(static_cast<TreeSearch *>(c)->run); }

  int check_termination() {
    for (int32_t i = 0; i < n; ++i) errors.data[i] = solver(i).error_status;
    return distmip_run_check_termination(run, errors.data);
  }

  void log_line(const TransferStock &stock, int mark) {
    DistNodeLogLine line{run->root.objsen > 0 ? 1 : -1, stock.counts.processed, stock.counts.left, run->super_nodes,
                         stock.counts.records,   stock.counts.active, run->inc.incumbent, run->best_bound};
    distmip_log_node_line(run->env, &line, mark);
  }

  int run_cycles(int64_t tick_slice, double time_slice);
};

int TreeSearch::run_cycles(int64_t tick_slice, double time_slice) {
  SolverSet *set = &run->set;
  Environment *root = distmip_root_env(run);
  const double k = slice_factor(run->env);
  distmip_log_header(run->env);
  bool first = true;
  int64_t c = 0;
  double largest_root_ticks = 0, largest_root_seconds = 0;
  TransferStock last_stock{};
  for (;;) {
    int mark = 0;
    // The global bound: no open subproblem anywhere is better.
    double g = run->inc.incumbent;
    const double master_best = node_heap_best_bound(&run->master_heap);
    if (master_best < g) g = master_best;
    if (++c % 10 == 0) {
      // Every tenth cycle: the time so far, with the solutions the problem's
      // pool has seen.
      int pst = 0;
      const SolutionPool *pool = solnpool_get_run_pool(run->lp, &pst, 1);
      if (pst) return pst;
      const int64_t total = pool ? int64_t{pool->count} + pool->n_replaced + pool->n_prior : -1;
      distmip_log_elapsed(run->env, distmip_run_seconds(run), distmip_run_ticks(run), total);
    }
    for (int32_t i = 0; i < n; ++i) {
      DistMipSolver &s = solver(i);
      if (s.root_ticks > largest_root_ticks) largest_root_ticks = s.root_ticks;
      if (s.root_seconds > largest_root_seconds) largest_root_seconds = s.root_seconds;
      const double heap_best = node_heap_best_bound(&s.heap);
      double contribution = heap_best < kDistNone ? heap_best : g;
      if (s.node) {
        if (int st = solver_harvest_incumbent(run, i, nullptr, nullptr)) return st;
        const double sub = s.slice_status < 0 ? -kDistNone : s.subtree_bound;
        const double own = s.node->bound > sub ? s.node->bound : sub;
        contribution = heap_best < own ? heap_best : own;
      }
      if (contribution < g) g = contribution;
      if (s.closed && s.closed_bound < g) g = s.closed_bound;
    }
    if (g > run->best_bound) run->best_bound = g;
    int improved = 0;
    if (int st = distmip_install_best(run, &improved)) return st;
    if (improved) mark = 1;
    if (run->best_bound > run->inc.incumbent) run->best_bound = run->inc.incumbent;
    if (run->inc.solutions > run->solutions_at_prune) {
      const double x = cutoff_min();
      node_heap_prune(&run->master_heap, x);
      for (int32_t i = 0; i < n; ++i) node_heap_prune(&solver(i).heap, x);
      run->solutions_at_prune = run->inc.solutions;
    }
    if (first && run->inc.incumbent < kDistNone) mark = 1;
    // Cutoff broadcast: an unordered comparison counts as a change.
    if (!(run->inc.cutoff == set->cutoff_sent)) {
      const int which = run->root.objsen > 0 ? ZRV_PARAM_CUTUP : ZRV_PARAM_CUTLO;
      if (int st = distremote::group_set_dbl(root, set->group, which, run->inc.cutoff)) return st;
      set->cutoff_sent = run->inc.cutoff;
      for (int32_t i = 0; i < n; ++i) solver(i).cutoff = run->inc.cutoff;
    }
    // The counts of this cycle: the work accounted by the largest pending
    // ticks, since the solvers work side by side.
    for (int32_t i = 0; i < n; ++i) fill_transfer(i);
    TransferView view = transfer_view();
    TransferStock stock{};
    transfer_take_stock(&view, &stock);
    for (int32_t i = 0; i < n; ++i) solver(i).pending_ticks = 0;
    if (stock.cycle_ticks > 0 && run->ticks) tick_add(run->ticks, static_cast<uint64_t>(stock.cycle_ticks));
    run->nodes_total = run->nodes = stock.counts.processed;
    run->nodes_left = stock.counts.left;
    run->iterations = stock.counts.iterations;
    last_stock = stock;
    if (run->status != 0 || check_termination() != 0) {
      if (mark) log_line(stock, 1);
      return 0;
    }
    log_line(stock, mark);
    if (stock.counts.left == 0) return 0;  // exhausted: the caller decides
    if (int st = transfer_balance(&view, &stock)) return st;
    for (int32_t i = 0; i < n; ++i) take_transfer(i);
    // The problem shows the cycle's figures, and its progress callbacks run
    // before any slice starts; asking to stop ends the search here.
    if (distmip_report_progress(run, run->best_bound, run->nodes, run->nodes_left, run->iterations, 0))
      return ZRV_MIP_ABORTED_NO_SOLUTION;
    // The slices of this cycle.
    SolveLimits limits{kDistNoLimit, 0, kDistNone, 0, 0.0, 0};
    if (!run->wallclock) {
      if (tick_slice == 0) tick_slice = poll_tick_slice(0, largest_root_ticks, k);
      limits.tick_budget = limits.tick_increment = tick_slice;
    } else {
      if (time_slice < 0.5) time_slice = poll_time_slice(time_slice, largest_root_seconds, k);
      limits.tick_budget = kDistNoLimit;
      limits.time_budget = limits.time_increment = time_slice;
    }
    solverset_set_limits(set, &limits);
    for (int32_t i = 0; i < n; ++i) {
      solver(i).slice_status = solver(i).node ? solver(i).slice_status : -1;
      fill_slice(i);
      poll_start_horizon(&slices.data[i], limits.tick_budget, limits.time_budget);
    }
    // Limits through the group, then every solver with work starts.
    if (int st = solverset_start_all(run, 0)) return st;
    for (int32_t i = 0; i < n; ++i) {
      slices.data[i].call = solver(i).call;
      slices.data[i].node = solver(i).node;
      slices.data[i].baseline = solver(i).baseline;
    }
    // The run's time limit on the poll's clock, where the run's own check
    // puts it (a limit of 0 stays a limit).
    const double time_limit =
        run->limits.time_limit < kDistNone ? std::max(run->limits.time_limit + run->start_time, 1e-9) : 0.0;
    PollRun poll{n, slice_ptrs.data, run->root.objsen > 0 ? 1 : -1, run->wallclock, run->terminate, 0, 0, 0.0,
                 0.0, PollActions{this, &TreeSearch::collect_action, &TreeSearch::harvest_action,
                                  &TreeSearch::dispatch_action, &TreeSearch::seconds_action, nullptr},
                 time_limit};
    const int pst = distmip_poll(&poll);
    run->idle_seconds += poll.idle_no_work;
    run->wait_seconds += poll.idle_after_interrupt;
    if (poll.solver_failed) run->solver_failed = 1;
    if (poll.status) run->status = poll.status;
    for (int32_t i = 0; i < n; ++i) {
      solver(i).improvements += slices.data[i].improvements;
      if (slices.data[i].error_status && !solver(i).error_status) solver(i).error_status = slices.data[i].error_status;
    }
    if (pst) return pst;
    // Calls the poll left ended but not collected.
    for (int32_t i = 0; i < n; ++i) {
      DistMipSolver &s = solver(i);
      if (s.node && s.call) {
        if (int st = solver_collect_solve(&s, nullptr, &run->total_iterations)) return st;
      }
    }
    solverset_clear_lists(set);
    run->cycles += 1;
    first = false;
  }
}

}  // namespace

int distmip_tree_prepare(DistMipRun *run, const RampupResult *result, int64_t *tick_slice, double *time_slice) {
  Environment *env = run->env;
  SolverSet *set = &run->set;
  *tick_slice = 0;
  *time_slice = 0;
  const int32_t w = result->winner >= 0 && result->winner < set->nsolvers ? result->winner : 0;
  DistMipSolver &win = set->solvers[w];
  distmip_log_solvers(env, kDistTreeSetup, set->nsolvers);
  double root_ticks = 0, root_seconds = 0;
  int st = 0;
  if (result->winner_open_nodes >= 0) {
    // The winner's tree: its global information, its root work and a first
    // batch of its open nodes, which leave its remote tree.
    MemArray<Environment *> envs(set->nsolvers);
    MemArray<void *> lps(set->nsolvers);
    if (!envs.data || !lps.data) return ZRVERR_NO_MEMORY;
    for (int32_t i = 0; i < set->nsolvers; ++i) {
      envs.data[i] = set->solvers[i].env;
      lps.data[i] = set->solvers[i].lp;
    }
    // The winner's global bound tightenings hold in every node: they become
    // part of the root bounds every node load starts from. Its global cuts
    // join the root record, so every node taken from its tree carries them
    // to the solver it is dealt to.
    GlobalInfo info{};
    st = distmip_merge_global_info(env, envs.data, lps.data, set->nsolvers, w, run->root.ncols, run->root.lb,
                                   run->root.ub, &info);
    if (!st) global_info_apply_bounds(run->root.lb, run->root.ub, &info);
    if (!st) st = global_info_to_root(&info, cut_placement(run), run->root_node);
    global_info_reset(&info);
    if (st) return st;
    st = distremote::get_rootticks(win.env, win.lp, &root_ticks, &root_seconds);
    if (st) return st;
    win.root_ticks = root_ticks;
    win.root_seconds = root_seconds;
    win.root_ticks_read = 1;
    if (!win.node) win.node = run->root_node;
    // The winner searched the whole problem, so its active cuts hold in
    // every node: they join its node's user cuts (its rows when the active
    // cuts are placed as rows), which every node taken from its tree
    // shares, so each solver starts its nodes from them instead of
    // separating them again. As user cuts they enter a node's LP only where
    // violated: as rows they made every node LP of qiu heavier and its tree
    // search half as slow again. A node's user cuts replace the solver's,
    // so with the model's own user cuts on the solvers and not with the
    // root, the winner's are not passed (they would push the model's out).
    const int32_t placement = cut_placement(run);
    const ExtraRowSet *own = run->lp && run->lp->data ? run->lp->data->user_cuts : nullptr;
    const bool model_cuts_stay = own && own->count > 0 && placement != ACTIVE_CUTS_AS_USER_CUTS;
    if (placement == ACTIVE_CUTS_AS_ROWS || !model_cuts_stay) {
      st = grab_active_cuts(win.env, win.lp, run->root.ncols,
                            placement == ACTIVE_CUTS_AS_ROWS ? ACTIVE_CUTS_AS_ROWS : ACTIVE_CUTS_AS_USER_CUTS,
                            win.node);
      if (st) return st;
    }
    // The winner goes on with its tree: what it did so far is the progress
    // of its current node.
    win.node_count = win.iteration_count = 0;
    win.progress_nodes = std::max<int64_t>(distremote::get_nodecnt(win.env, win.lp), 0);
    win.progress_left = std::max<int64_t>(distremote::get_nodeleftcnt(win.env, win.lp), 0);
    win.progress_iterations = std::max<int64_t>(distremote::get_mipitcnt(win.env, win.lp), 0);
    int64_t want = 2 * static_cast<int64_t>(set->nsolvers);
    if (result->winner_open_nodes < want) want = result->winner_open_nodes;
    if (want > 0) {
      GrabBuffers buffers{};
      BoundMergeScratch scratch{};
      const GrabRun g{run->root.ncols,
                      run->root.objsen,
                      node_prune_cutoff(run->root.objsen > 0 ? 1 : -1, run->inc.cutoff, run->inc.incumbent),
                      cut_placement(run),
                      &buffers,
                      &scratch,
                      &run->super_nodes};
      GrabTarget target{win.env, win.lp, win.node, &win.heap};
      st = distmip_grab_nodes(&g, &target, want, nullptr, nullptr);
      if (!st) {
        // A grab that took every open node finished the winner's root: the
        // winner then starts afresh with one of the nodes it is dealt.
        TransferSolver view{};
        view.node = win.node;
        view.heap = &win.heap;
        view.open_left = win.progress_left;
        view.progress_nodes = win.progress_nodes;
        view.progress_iterations = win.progress_iterations;
        if (transfer_after_grab(&view, buffers.count)) {
          win.node = nullptr;
          win.node_count = view.nodes_done;
          win.iteration_count = view.iterations_done;
          win.progress_nodes = win.progress_iterations = 0;
        }
        win.progress_left = view.open_left;
      }
      grab_buffers_free(&buffers);
      bound_merge_free(&scratch);
      if (st) return st;
    }
    double b1 = node_heap_best_bound(&win.heap);
    if (win.node && win.node->bound < b1) b1 = win.node->bound;
    if (run->root_node) run->root_node->bound = b1;
  } else if (!win.node) {
    win.node = run->root_node;
  }
  if (run->root_node) run->root_node->markers |= 1;
  for (int32_t i = 0; i < set->nsolvers; ++i) {
    DistMipSolver &s = set->solvers[i];
    s.slice_status = -1;
    s.improvements = 0;
    s.finished_slices = 0;
    s.dispatched_mark = -1;
    s.pending_ticks = 0;
    s.interrupted = 0;
    s.subtree_bound = -kDistNone;
    s.closed = 0;
    if (i == w) continue;
    // The other racers' trees are dropped: each starts again from the root
    // with the next node it is dealt.
    node_release(&s.node);
    if ((st = solver_reset_to_root(&s))) return st;
    s.node_count = s.iteration_count = s.small_solves = 0;
    s.progress_nodes = s.progress_left = s.progress_iterations = 0;
  }
  // Every solver from its defaults with the user's changed parameters, the
  // node solves' own settings, the presolve steps a node does not need
  // switched off and each machine's own parameters.
  for (int32_t i = 0; !st && i < set->nsolvers; ++i) st = distremote::set_defaults(set->solvers[i].env);
  if (!st) st = solverset_copy_changed_params(run, env);
  if (!st) st = solverset_tree_search_params(run, env);
  if (!st) st = solverset_disable_presolve_steps(set, run->miqp);
  if (!st) st = vm_apply_machine_params(run->config, run->remotes, 0, nullptr);
  if (st) return st;
  // The defaults cleared the remote cutoffs: the first cycle sends it again.
  set->cutoff_sent = std::nan("");
  const double k = slice_factor(env);
  const double raw = std::ceil(1048576.0 * root_ticks * k);
  *tick_slice = raw >= 9.2e18 ? kDistNoLimit : static_cast<int64_t>(raw);
  *time_slice = root_seconds * k;
  return 0;
}

int distmip_tree_search(DistMipRun *run, int64_t tick_slice, double time_slice) {
  if (!run || run->set.nsolvers < 1 || !run->set.solvers) return ZRVERR_NULL_POINTER;
  TreeSearch t(run);
  if (!t.ok()) return ZRVERR_NO_MEMORY;
  return t.run_cycles(tick_slice, time_slice);
}
