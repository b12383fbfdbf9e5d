/*
 * Drives one remote solver through repeated bounded solves. solver_dispatch gives it a node if it
 * holds none, sets budgets and limits and starts an asynchronous call; solver_collect_solve ends
 * that call, reads the statistics, and either releases the node or keeps it to be resumed by the
 * next dispatch. solver_harvest_incumbent moves an integer solution from the remote problem into
 * the run's heap. The DistMipSolver carries the state between these calls: the node, the call
 * handle, the remaining budgets and the progress. Remote errors are mostly passed straight up as
 * nonzero statuses.
 */
#include "distmip/dispatch.h"

#include <cstring>

#include "distmip/solverset_group.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"

namespace {

constexpr double kRawPerTick = 1048576.0;

// Turns deterministic ticks into whole raw units, dropping the fraction: 1.5 ticks become 1572864.
// The bound sits just under the int64_t maximum of about 9.22e18, because casting a larger double
// is undefined behaviour; such values become kDistNoLimit.
int64_t raw_ticks(double dettime) {
  const double r = dettime * kRawPerTick;
  return r >= 9.2e18 ? kDistNoLimit : static_cast<int64_t>(r);
}


// Puts the solver's remote problem to the node: back at the root (rows
// beyond the shipped ones deleted, every bound reset), then the node's
// bound changes, rows and cuts.
int load_node(DistMipSolver *s, DistNode *node) {
  // The reset comes first because the bounds and rows below are added to whatever the remote
  // problem holds; without it the previous node's changes would stay in force.
  if (int st = solver_reset_to_root(s)) return st;
  if (node->nbounds > 0) {
    if (int st = distremote::chg_bds(s->env, s->lp, node->nbounds, node->bound_ind, node->bound_lu, node->bound_val))
      return st;
  }
  DistNode *gathered = nullptr;
  // The node's rows hang in a chain, which is gathered into one set so that a single remote call
  // can add them. An empty result adds nothing, and the gathered node is released on the error
  // path as well.
  int st = cutset_chain_gather(node->rows, &gathered);
  if (!st && gathered && gathered->rows && gathered->rows->rows > 0) {
    const SharedCutSet *r = gathered->rows;
    st = distremote::add_rows(s->env, s->lp, r->rows, r->nonzeros, r->rhs, r->sense, r->start, r->ind, r->val);
  }
  node_release(&gathered);
  bool cuts_given = false;
  if (!st && node->cuts) {
    st = cutset_chain_gather(node->cuts, &gathered);
    if (!st && gathered && gathered->rows && gathered->rows->rows > 0) {
      const SharedCutSet *c = gathered->rows;
      // Set only when the chain really yields cuts. A node whose chain gathers to nothing is
      // treated below like one without cuts, so older cuts are still removed.
      cuts_given = true;
      st = distremote::free_usercuts(s->env, s->lp);
      s->usercuts_loaded = 0;
      if (!st) st = distremote::add_usercuts(s->env, s->lp, c->rows, c->nonzeros, c->rhs, c->sense, c->start, c->ind,
                                             c->val);
      // The flag is raised only after the cuts were added, so it tells the next load whether there
      // is anything to free.
      if (!st) s->usercuts_loaded = 1;
    }
    node_release(&gathered);
  }
  // The user cuts of an earlier node may hold only under that node: a node
  // without cuts of its own must not be searched with them.
  if (!st && !cuts_given && s->usercuts_loaded) {
    st = distremote::free_usercuts(s->env, s->lp);
    if (!st) s->usercuts_loaded = 0;
  }
  return st;
}

}  // namespace

// Status 0 and the error statuses count as finished too, so their node is given up, not resumed. A
// status in neither this list nor the next one gives 0 from both functions; solver_collect_solve
// then keeps the node but clears the interrupted mark.
int distmip_status_finished(int status) {
  switch (status) {
    case 0: case ZRV_MIP_OPTIMAL: case ZRV_MIP_OPTIMAL_TOLERANCE: case ZRV_MIP_INFEASIBLE: case ZRV_MIP_ERROR:
    case ZRV_MIP_ERROR_NO_SOLUTION: case ZRV_MIP_OPTIMAL_INFEAS: case ZRV_MIP_ERROR_NO_TREE:
    case ZRV_MIP_ERROR_NO_SOLUTION_NO_TREE: case ZRV_MIP_UNBOUNDED: case ZRV_MIP_INF_OR_UNBD:
    case ZRV_MIP_ENUMERATED: case ZRV_MIP_ENUMERATED_POOL_TOLERANCE:
      return 1;
    default:
      return 0;
  }
}

int distmip_status_interrupted(int status) {
  switch (status) {
    case ZRV_MIP_SOLUTION_LIMIT: case ZRV_MIP_NODE_LIMIT: case ZRV_MIP_NODE_LIMIT_NO_SOLUTION:
    case ZRV_MIP_TIME_LIMIT: case ZRV_MIP_TIME_LIMIT_NO_SOLUTION: case ZRV_MIP_MEMORY_LIMIT:
    case ZRV_MIP_MEMORY_LIMIT_NO_SOLUTION: case ZRV_MIP_ABORTED: case ZRV_MIP_ABORTED_NO_SOLUTION:
    case ZRV_MIP_POPULATE_LIMIT: case ZRV_MIP_DETTIME_LIMIT: case ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION:
      return 1;
    default:
      return 0;
  }
}

// A limit at or above its "none" value, or one named in skip, leaves the remote parameter as it
// was. The first failing remote call ends the function, so earlier limits may already be set when
// it returns an error.
int solver_push_limits(DistMipSolver *s, int skip) {
  const DistMipRun *run = s->run;
  const DistLimits &lim = run->limits;
  // Clamps an overspent limit: 60 seconds allowed and 75 used give 0, not -15.
  auto rest = [](double v) { return v > 0 ? v : 0.0; };
  if (!(skip & DIST_SKIP_TIME) && lim.time_limit < kDistNone) {
    if (int st = distremote::set_dbl(s->env, ZRV_PARAM_TILIM, rest(lim.time_limit - distmip_run_seconds(run)))) return st;
  }
  if (!(skip & DIST_SKIP_DETTIME) && lim.dettime_limit < kDistNone) {
    if (int st = distremote::set_dbl(s->env, ZRV_PARAM_DETTILIM, rest(lim.dettime_limit - distmip_run_ticks(run))))
      return st;
  }
  // A solve resumed under its current node counts the nodes and iterations
  // it has done already once more against its own limits: its remainders
  // are the run's plus that progress. Without it a solver whose node holds
  // more nodes than the run has left would stop at once, every cycle.
  const bool resumed = s->node != nullptr;
  if (!(skip & DIST_SKIP_NODES) && lim.node_limit < kDistNoLimit) {
    int64_t r = lim.node_limit - run->nodes_total;
    // Progress is added only while the run has something left. With a limit of 1000, 900 nodes in
    // the run and 300 done under this node, the solver gets 100 + 300 = 400; with 1000 already in
    // the run it gets 0.
    if (r > 0 && resumed && s->progress_nodes > 0) r += s->progress_nodes;
    if (int st = distremote::set_long(s->env, ZRV_PARAM_NODELIM, r > 0 ? r : 0)) return st;
  }
  if (!(skip & DIST_SKIP_SOLUTIONS) && lim.solution_limit < kDistNoLimit) {
    // With more than one solution left the master counts them itself.
    // Unlike its nodes, a resumed solve counts only the solutions it finds
    // after resuming (every optimization starts its solution count anew), so
    // the run's remainder is its limit whether or not it holds one already.
    const int64_t r = lim.solution_limit - run->inc.solutions;
    // With a limit of 5, three solutions found leave 2 and the parameter is not touched; four
    // found set it to 1, five or more to 0.
    if (r <= 1) {
      if (int st = distremote::set_long(s->env, ZRV_PARAM_INTSOLLIM, r > 0 ? r : 0)) return st;
    }
  }
  if (!(skip & DIST_SKIP_ITERATIONS) && lim.iteration_limit < kDistNoLimit) {
    int64_t r = lim.iteration_limit - run->iterations;
    if (r > 0 && resumed && s->progress_iterations > 0) r += s->progress_iterations;
    if (int st = distremote::set_long(s->env, kParamMipIterationLimit.number, r > 0 ? r : 0)) return st;
  }
  return 0;
}

int solver_dispatch(DistMipSolver *s, int *started, int skip) {
  *started = 0;
  // A fresh node is taken only if the solver holds none and its last slice finished or none has
  // been collected, a negative status standing for the latter.
  if ((s->slice_status < 0 || distmip_status_finished(s->slice_status)) && !s->node) {
    DistNode *node = nullptr;
    if (int st = node_heap_pop_live(&s->heap, -kDistNone, &node)) return st;
    // An empty heap is no error: the caller sees status 0 with *started still 0.
    if (!node) return 0;
    // The popped node belongs to this function until the load has succeeded. On failure it is
    // released here, so s->node does not name a node that is only partly loaded.
    int st = load_node(s, node);
    if (st) {
      node_release(&node);
      return st;
    }
    s->node = node;
    // Clears the counts of the previous node, which solver_push_limits would otherwise add to the
    // new node's limits.
    s->progress_nodes = s->progress_left = s->progress_iterations = 0;
  } else if (s->node) {
    // The group's node, solution and iteration remainders do not count what
    // this solve has done already: the solver gets its own.
    skip &= ~(DIST_SKIP_NODES | DIST_SKIP_SOLUTIONS | DIST_SKIP_ITERATIONS);
  }
  if (int st = distremote::solve_set_horizon(s->env, s->limits.tick_budget, s->limits.time_budget)) return st;
  double t = 0;
  if (int st = distremote::get_dettime(s->env, &t)) return st;
  // Both start marks are taken before the call begins; solver_collect_solve subtracts them to
  // charge the slice to the budgets.
  s->slice_start_ticks = raw_ticks(t);
  s->slice_start_seconds = timer_wall_seconds();
  s->baseline = s->cutoff;
  // -1 marks a slice whose result has not been collected; solver_collect_solve replaces it with
  // the remote status.
  s->slice_status = -1;
  if (int st = solver_push_limits(s, skip)) return st;
  if (int st = distremote::async_mipopt(s->env, s->lp, &s->call)) return st;
  *started = 1;
  return 0;
}

int solver_collect_solve(DistMipSolver *s, int *status_out, int64_t *iteration_total) {
  // Without a node or a call the outputs are not written, so the caller must set *status_out
  // beforehand.
  if (!s->node || !s->call) return 0;
  Environment *root = distmip_root_env(s->run);
  if (int st = distremote::async_free(root, &s->call)) return st;
  // Clearing the handle makes a second collect return at once, so the slice's ticks and nodes are
  // not counted twice.
  s->call = nullptr;
  double t = 0;
  if (int st = distremote::get_dettime(s->env, &t)) return st;
  const int64_t now_ticks = raw_ticks(t);
  const double now = timer_wall_seconds();
  const int64_t nodes = distremote::get_nodecnt(s->env, s->lp);
  const int64_t left = distremote::get_nodeleftcnt(s->env, s->lp);
  const int64_t iterations = distremote::get_mipitcnt(s->env, s->lp);
  const int status = distremote::get_stat(s->env, s->lp);
  s->slice_status = status;
  s->lpstat = status;
  if (distmip_is_error_status(status)) s->error_status = status;
  bool read_bound = true;
  if (distmip_status_interrupted(status)) {
    s->interrupted = 1;
    // A solve stopped before its first node has no bound worth reading, so the subtree gets the
    // weakest one, -kDistNone.
    if (nodes <= 0) {
      s->subtree_bound = -kDistNone;
      read_bound = false;
    }
  } else {
    s->interrupted = 0;
  }
  if (read_bound) {
    double v = 0;
    const int st = distremote::get_bestobjval(s->env, s->lp, &v);
    // Multiplying by objsen puts the bound in minimisation form: with objsen -1 a bound of 42 is
    // kept as -42. A missing solution is not an error here and gives -kDistNone.
    if (st == 0) s->subtree_bound = v * s->bounds->objsen;
    else if (st == ZRVERR_NO_SOLUTION) s->subtree_bound = -kDistNone;
    else return st;
  }
  if (now_ticks > s->slice_start_ticks) {
    const int64_t d = now_ticks - s->slice_start_ticks;
    // A budget of 0 is never charged, so a spent one stops at 1 to stay distinct from it: 100 less
    // 30 leaves 70, 100 less 150 leaves 1. pending_ticks still receives the full amount.
    if (s->limits.tick_budget != 0) s->limits.tick_budget = d < s->limits.tick_budget ? s->limits.tick_budget - d : 1;
    s->pending_ticks += d;
  }
  if (now > s->slice_start_seconds && s->limits.time_budget < kDistNone) {
    const double left_s = s->limits.time_budget - (now - s->slice_start_seconds);
    s->limits.time_budget = left_s > 0 ? left_s : 0.0;
  }
  if (distmip_status_finished(status)) {
    // A subtree closed within the gap tolerance keeps its bound in the run.
    if (status == ZRV_MIP_OPTIMAL_TOLERANCE && s->subtree_bound > -kDistNone &&
        (!s->closed || s->subtree_bound < s->closed_bound)) {
      // closed_bound keeps the smallest bound of the subtrees closed this way: after 10 and then 8
      // it is 8, and a later 9 does not change it.
      s->closed_bound = s->subtree_bound;
      s->closed = 1;
    }
    node_release(&s->node);
    if (nodes <= 1) s->small_solves += 1;
    // Totals grow only when the node finishes. An unfinished solve overwrites the progress fields
    // instead of adding to them, as its counts cover the earlier slices of the same node.
    s->node_count += nodes > 0 ? nodes : 0;
    s->iteration_count += iterations > 0 ? iterations : 0;
    s->progress_nodes = s->progress_left = s->progress_iterations = 0;
    if (iteration_total) {
      const int64_t again = distremote::get_mipitcnt(s->env, s->lp);
      *iteration_total += again > 0 ? again : 0;
    }
  } else {
    s->progress_nodes = nodes;
    s->progress_left = left;
    s->progress_iterations = iterations;
  }
  if (status_out) *status_out = status;
  return 0;
}

int solver_harvest_incumbent(DistMipRun *run, int32_t index, double *value_out, int *stored_out) {
  if (value_out) *value_out = kDistNone;
  if (stored_out) *stored_out = 0;
  DistMipSolver *s = &run->set.solvers[index];
  const double objsen = run->root.objsen;
  // The root figures are fetched once per solver; later harvests skip the remote call.
  if (!s->root_ticks_read) {
    if (int st = distremote::get_rootticks(s->env, s->lp, &s->root_ticks, &s->root_seconds)) return st;
    s->root_ticks_read = 1;
  }
  int method = 0, type = 0, pfeas = 0, dfeas = 0;
  double obj = 0;
  // A failed query or a solution that is not primal feasible means there is nothing to offer,
  // which is reported as success with the outputs at their defaults.
  if (distremote::solninfo(s->env, s->lp, &method, &type, &pfeas, &dfeas) || !pfeas) return 0;
  if (distremote::get_objval(s->env, s->lp, &obj)) return 0;
  const double value = obj * objsen;
  if (value_out) *value_out = value;
  IncumbentCandidate cand{value, index, 0.0, nullptr, 0};
  // The heap is asked with a candidate that has no vector yet, so a rejected value costs neither
  // an allocation nor the transfer of the solution. *value_out keeps the value all the same.
  if (!incheap_would_accept(&run->incheap, &cand)) return 0;
  double cutoff = 0;
  int st = distremote::get_cutoff(s->env, s->lp, &cutoff);
  if (st) {
    if (value_out) *value_out = kDistNone;
    return st;
  }
  const int64_t n = run->inc.ncols;
  auto *x = static_cast<double *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(double)));
  if (!x) {
    if (value_out) *value_out = kDistNone;
    return ZRVERR_NO_MEMORY;
  }
  // After presolve the remote problem has the reduced columns, so the vector goes through x_pre
  // and is expanded to the run's n columns. x_pre belongs to the run, not to the solver, so two
  // harvests must not use it at the same time. The last index passed to get_x is inclusive.
  if (run->presolved) {
    st = distremote::get_x(s->env, s->lp, run->x_pre, 0, run->root.ncols - 1);
    if (!st) st = uncrush_x(run->env, run->lp, x, run->x_pre, static_cast<int32_t>(n));
  } else {
    st = distremote::get_x(s->env, s->lp, x, 0, static_cast<int>(n - 1));
  }
  // The value exists but not its vector: nothing is stored, yet *value_out still reports the
  // value.
  if (st == ZRVERR_NO_INCUMBENT_VALUES) {
    mem_free(&x);
    return 0;
  }
  if (st) {
    mem_free(&x);
    if (value_out) *value_out = kDistNone;
    return st;
  }
  cand.cutoff = cutoff;
  cand.x = x;
  cand.length = n;
  st = incheap_insert(&run->incheap, 1, &cand);
  mem_free(&cand.x);  // left with the caller only when the insertion failed
  if (st) {
    if (value_out) *value_out = kDistNone;
    return st;
  }
  // The cutoff goes back in the remote problem's own sense, without objsen: an upper cutoff when
  // minimising, a lower one when maximising.
  st = distremote::set_dbl(s->env, objsen > 0 ? ZRV_PARAM_CUTUP : ZRV_PARAM_CUTLO, cutoff);
  if (st) {
    if (value_out) *value_out = kDistNone;
    return st;
  }
  // Updated only once the remote parameter is set, so the two agree; the next dispatch copies it
  // into baseline.
  s->cutoff = cutoff;
  s->improvements += 1;
  if (stored_out) *stored_out = 1;
  return 0;
}
