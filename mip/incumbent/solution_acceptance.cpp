// Acceptance of an integer-feasible LP solution into the run's incumbent.
// The checks, the callback and the pool offer run without the incumbent
// lock; the installation holds the write lock and compares again under it,
// so that a candidate overtaken by another thread stays pooled but is not
// installed.
#include "mip/incumbent/solution_acceptance.h"

#include <cmath>
#include <cstring>

#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/incumbent/solution_check.h"
#include "mip/incumbent/solution_repair.h"
#include "model/extrarows.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/mt/locks.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "solution/query.h"
#include "solution/soln.h"

AcceptHooks accept_hooks = {};

namespace {

// A hidden MIP parameter that asks for the original-model check.

// What one acceptance holds until it ends.
struct AcceptWork {
  double *original_x = nullptr;
  double *values = nullptr;
  double *rounded = nullptr;
  double *repaired = nullptr;
  double *cone_repaired = nullptr;
  int32_t *col_status = nullptr;
  int32_t *row_status = nullptr;
  NormSnapshot *norms = nullptr;
  ~AcceptWork() {
    mem_free(&original_x);
    mem_free(&values);
    mem_free(&rounded);
    mem_free(&repaired);
    mem_free(&cone_repaired);
    mem_free(&col_status);
    mem_free(&row_status);
    incumbent_snapshot_release(&norms);
  }
};

double *new_doubles(int32_t n) {
  return static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1)));
}

// The check of the candidate on the model the user gave; 0 with *rejected
// set when it fails.
int check_original(Environment *env, Problem *mip_problem, MipLpContext *context, const double *x,
                   AcceptWork *w, bool *rejected) {
  const bool emphasis = kParamNumericalemphasis.get(env) != 0;
  if (!emphasis && kParamCheckOriginal.get(env) == 0) return 0;
  int feasible = 1;
  if (context && context->problem && context->work_problem && context->problem != context->work_problem) {
    Problem *original = context->problem;
    const int32_t n = original->data->ncols;
    w->original_x = new_doubles(n);
    if (!w->original_x) return ZRVERR_NO_MEMORY;
    if (int st = uncrush_x(env, original, w->original_x, x, n)) return st;
    if (int st = mipdata_solution_is_feasible(env, original, original->data->ctype, nullptr, nullptr,
                                              w->original_x, &feasible))
      return st;
    if (!feasible) {
      msg_printf(env->chan_results, "Integer feasible solution rejected --- ");
      msg_printf(env->chan_results, "infeasible on original model\n");
    }
  } else if (emphasis && mip_problem) {
    if (int st = mipdata_solution_is_feasible(env, mip_problem, mip_problem->data->ctype, nullptr, nullptr, x,
                                              &feasible))
      return st;
  }
  *rejected = !feasible;
  return 0;
}

// The basis and the pricing norms of the LP that found the candidate.
int capture_lp(Environment *env, Problem *node_lp, AcceptWork *w, int32_t *ncols, int32_t *nrows) {
  *ncols = *nrows = 0;
  // A node LP without a basis (none solved, or a method without one)
  // leaves the incumbent without statuses.
  if (node_lp && node_lp->data) {
    const int32_t n = node_lp->data->ncols, m = node_lp->data->nrows;
    w->col_status = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n > 0 ? n : 1)));
    w->row_status = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(m > 0 ? m : 1)));
    if (!w->col_status || !w->row_status) return ZRVERR_NO_MEMORY;
    const int st = query_get_base(env, node_lp, w->col_status, w->row_status);
    if (st == ZRVERR_NO_MEMORY) return st;
    if (st == 0) {
      *ncols = n;
      *nrows = m;
    }
  }
  if (node_lp && accept_hooks.snapshot_capture) {
    if (int st = accept_hooks.snapshot_capture(env, node_lp, &w->norms)) return st;
  }
  return 0;
}

// The candidate as it is reported, its integer columns rounded, on the MIP
// problem's own rows and bounds: an LP point may hold them only within the
// LP's scaled tolerance or through a tiny share of an integer column with a
// large coefficient. The rounded point replaces x when it holds; otherwise
// its repair (integers fixed at their rounded values, the continuous
// columns solved again over the rows of the LP that found it) does, and
// *repaired is set; *refused when neither holds.
int check_on_data(Environment *env, Problem *mip_problem, Problem *node_lp, const double **x, AcceptWork *w,
                  bool *repaired, bool *refused) {
  *refused = *repaired = false;
  const int32_t n = mip_problem->data->ncols;
  const char *ctype = mip_problem->data->ctype;
  w->rounded = new_doubles(n);
  if (!w->rounded) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) {
    const char t = ctype[j];
    w->rounded[j] = t == 'B' || t == 'I' || t == 'N' ? std::nearbyint((*x)[j]) : (*x)[j];
  }
  int feasible = 0;
  if (int st = mipdata_solution_is_feasible(env, mip_problem, ctype, nullptr, nullptr, w->rounded, &feasible))
    return st;
  if (feasible) {
    *x = w->rounded;
    return 0;
  }
  w->repaired = new_doubles(n);
  if (!w->repaired) return ZRVERR_NO_MEMORY;
  int32_t done = 0;
  if (int st = mip_repair_solution(env, mip_problem, node_lp, *x, w->repaired, &done)) return st;
  if (done) *x = w->repaired;
  *repaired = done != 0;
  *refused = done == 0;
  return 0;
}

bool improves(IncumbentState *s, int32_t thread, double v) {
  const double e = v + (1 + std::fabs(v)) * 1e-10;
  return incumbent_get_objective(s) > e && e < incumbent_load(incumbent_target_record(s, thread)->objective);
}

}  // namespace

int incumbent_accept(MipSolveRecord *solve, IncumbentState *state, Problem *mip_problem, MipControl *control,
                     SolutionPool *pool, int32_t thread, double objective, int32_t pass, int64_t node_count,
                     int64_t node_number, int64_t progress_count, MipLpContext *context, double *objective_out,
                     int32_t *extra_out, int32_t tag, int32_t heuristic, Environment *env, Problem *node_lp,
                     const BbNode *node, int32_t *accepted_out, int32_t *pool_out, int32_t *status_out) {
  if (accepted_out) *accepted_out = 0;
  if (!state || !control) return ZRVERR_NULL_POINTER;
  const double *x = control->node_x;
  const int32_t n = state->column_count;
  AcceptWork w;
  double v = objective;
  bool feasible = true;
  int32_t extra = 0, pool_code = 0, installed = 0;
  // Stops with a status: the finder learns it when it asked; without a
  // status output the step decides whether to go on.
  auto result = [&](int status) {
    if (accepted_out) *accepted_out = 0;
    if (pool_out) *pool_out = pool_code;
    if (extra_out) *extra_out = extra;
    return status;
  };

  bool rejected = false;
  if (int st = check_original(env, mip_problem, context, x, &w, &rejected)) return result(st);
  if (rejected) {
    if (status_out) *status_out = ACCEPT_REJECTED;
    return result(0);
  }
  bool checked = false, repaired_point = false;
  // The check reads the problem's own (unscaled) data.
  if (mip_problem && x && mip_problem->data->ctype && mip_problem->data->ncols == n && !lp_is_scaled(mip_problem)) {
    bool refused = false;
    if (int st = check_on_data(env, mip_problem, node_lp, &x, &w, &repaired_point, &refused)) return result(st);
    if (refused) {
      if (status_out) *status_out = ACCEPT_REJECTED;
      return result(0);
    }
    checked = true;
  }
  // A repaired point is not the node LP's: the LP's basis is not taken
  // with it.
  Problem *source_lp = repaired_point ? nullptr : node_lp;
  if (state->enumerate == 1 && node && accept_hooks.enumeration_keeps_open &&
      accept_hooks.enumeration_keeps_open(env, node_lp, node)) {
    if (status_out) *status_out = ACCEPT_KEEP_OPEN;
    return result(0);
  }

  int32_t present = 0;
  if (objective_out) *objective_out = v;

  if (mip_problem && x) {
    const double sense = mip_problem->data->objsense < 0 ? -1.0 : 1.0;
    v = presolve_objval_from_x(mip_problem, x, env_counter(env)) * sense;
    if (v > incumbent_get_user_cutoff(state)) {
      if (status_out) *status_out = ACCEPT_REJECTED;
      return result(0);
    }
  }

  // The lazy constraints (the model's own and the user's callback): a
  // point they cut off is no answer, and the finder learns it so that the
  // rows reach the LP. Without the search's check, the problem's own lazy
  // rows still refuse the point.
  if (feasible && context && accept_hooks.lazy_check) {
    int32_t cut_off = 0;
    if (int st = accept_hooks.lazy_check(env, context, heuristic, x, &cut_off)) return result(st);
    if (cut_off) {
      if (status_out) {
        *status_out = ACCEPT_LAZY_ROWS;
        return result(0);
      }
      feasible = false;
    }
  } else if (feasible && mip_problem && !lazy_rows_hold(mip_problem, x, kParamEprhs.get(env))) {
    if (status_out) {
      *status_out = ACCEPT_REJECTED;
      return result(0);
    }
    feasible = false;
  }

  // The extra constraints the search holds beside the rows (the run's
  // lazy-constraint pool) have the last word. They come after the lazy
  // check above, which hands the rows a node LP's point breaks to that LP
  // (the node is solved again); a point that still breaks one here is no
  // answer.
  // A heuristic's point that breaks a cone may come back repaired there; a
  // node LP's point is not (its node is not settled by another point).
  if (feasible && accept_hooks.extra_check) {
    double checked = v;
    int32_t more = 0, ok = 1, replaced = 0;
    if (int st = accept_hooks.extra_check(env, solve, node_lp, x, &checked, &present, &more, &ok, &extra, nullptr,
                                          &replaced))
      return result(st);
    // The repair is asked for once the point is known to break something.
    if (present && !ok && !more && heuristic && x) {
      if (!w.cone_repaired) w.cone_repaired = new_doubles(n);
      if (!w.cone_repaired) return result(ZRVERR_NO_MEMORY);
      checked = v;
      ok = 1;
      if (int st = accept_hooks.extra_check(env, solve, node_lp, x, &checked, &present, &more, &ok, &extra,
                                            w.cone_repaired, &replaced))
        return result(st);
    }
    if (replaced) {
      x = w.cone_repaired;
      source_lp = nullptr;
      repaired_point = true;
    }
    if (present) {
      if (objective_out) *objective_out = checked;
      if (more) {
        if (status_out) {
          *status_out = ACCEPT_KEEP_OPEN;
          return result(0);
        }
      } else if (!ok) {
        if (status_out) {
          *status_out = ACCEPT_INFEASIBLE;
          return result(0);
        }
        feasible = false;
      } else {
        v = checked;
      }
    }
  }

  if (feasible && context && accept_hooks.incumbent_callback) {
    int32_t refused = 0;
    if (int st = accept_hooks.incumbent_callback(env, context, heuristic ? 117 : 111, x, v, &refused))
      return result(st);
    if (refused) {
      if (status_out) {
        *status_out = ACCEPT_REJECTED;
        return result(0);
      }
      feasible = false;
    }
  }

  const bool better = improves(state, thread, v);
  if (feasible) {
    if (pool)
      pool_code = incumbent_hooks.pool_add ? incumbent_hooks.pool_add(env, mip_problem, pool, x, v) : -2;
    if (better) {
      const double cutoff = incumbent_cutoff_from_value(env, state, INCUMBENT_CUTOFF_INCUMBENT, v);
      if (solve && incumbent_hooks.runrec_note) incumbent_hooks.runrec_note(solve, v);
      // Everything the record takes is read before the lock, so that a
      // failure leaves the state as it was.
      int32_t ncols = 0, nrows = 0;
      if (int st = capture_lp(env, source_lp, &w, &ncols, &nrows)) return result(st);
      const double *values = x;
      if (!present && !checked && source_lp) {
        w.values = new_doubles(n);
        if (!w.values) return result(ZRVERR_NO_MEMORY);
        if (int st = soln_get_x(env, source_lp, w.values, 0, n - 1)) return result(st);
        values = w.values;
      }
      IncumbentEvent event{};
      lock_rw_write(env, state->lock);
      if (improves(state, thread, v)) {
        IncumbentRecord *r = incumbent_target_record(state, thread);
        const bool shared = r == state->shared_record;
        if (shared) incumbent_history_push(r);
        incumbent_record_set(state, r, pass, node_count, node_number, progress_count, v, cutoff, tag, values, 0,
                             ncols, w.col_status, nrows, w.row_status, w.norms);
        w.norms = nullptr;
        if (shared) incumbent_after_change(env, state, &event);
        installed = 1;
      }
      lock_rw_unlock(state->lock);
      incumbent_publish(env, &event);
    }
  }
  // A repaired point worse than the LP's objective leaves better points in
  // the node: it stays open.
  const bool worse_than_lp = repaired_point && v > objective + 1e-9 * (1.0 + std::fabs(v));
  if ((state->enumerate == 1 || worse_than_lp) && status_out) *status_out = ACCEPT_KEEP_OPEN;
  if (pool_out) *pool_out = pool_code;
  if (extra_out) *extra_out = extra;
  if (accepted_out) *accepted_out = installed;
  return 0;
}
