// The one LP solve of a MIP run (see lp_solve.h).
#include "mip/lp/lp_solve.h"
#include "mip/lp/qcp_screen.h"
#include "mip/lp/slack_rounding.h"
#include "mip/run/condition_statistics.h"
#include "mip/run/lp_pass_check.h"

#include <cmath>
#include <cstring>

#include "lp/optimizer_entries.h"
#include "lp/sift.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "solution/query.h"
#include "solution/soln.h"

MipLpSolveHooks mip_lp_solve_hooks = {.kappa_record_lp = mip_kappa_observe,
                                       .slack_adjust_lp = lp_slack_round_binaries};

namespace {

// Hidden parameters read here.
enum : int32_t {
};

constexpr int32_t kKeptErrors[] = {ZRVERR_NO_MEMORY, 1027, ZRVERR_NONCONVEX, ZRVERR_NOT_FOR_QP, ZRVERR_MT_SIGNALLED};

bool is_kept_error(int status) {
  const int a = status < 0 ? -status : status;
  for (int32_t k : kKeptErrors)
    if (a == k) return true;
  return false;
}

bool is_optimal(int s) { return s == ZRV_STAT_OPTIMAL || s == ZRV_STAT_OPTIMAL_INFEAS; }
bool is_obj_limit(int s) { return s == ZRV_STAT_OBJECTIVE_LIMIT || s == ZRV_STAT_DUAL_OBJECTIVE_LIMIT; }

// The parameters the call changes, written where the optimizers read them
// (a run overlay open on the environment included). Each parameter's value
// is kept the first time it is written, and every kept value is put back
// when the guard ends, whichever way the call leaves. No allocation.
class LpParamGuard {
 public:
  explicit LpParamGuard(Environment *env) : env_(env) {}
  ~LpParamGuard() {
    for (int k = n_ - 1; k >= 0; --k) std::memcpy(where(kept_[k].def), kept_[k].saved, kept_[k].size);
  }
  LpParamGuard(const LpParamGuard &) = delete;
  LpParamGuard &operator=(const LpParamGuard &) = delete;

  int32_t get_int(int num) const { return param_int(env_, num); }
  int64_t get_long(int num) const { return param_long(env_, num); }
  double get_dbl(int num) const { return param_dbl(env_, num); }
  void set_int(int num, int32_t v) { write(num, &v, sizeof v); }
  void set_long(int num, int64_t v) { write(num, &v, sizeof v); }
  void set_dbl(int num, double v) { write(num, &v, sizeof v); }

 private:
  struct Kept {
    const ParameterDef *def;
    size_t size;
    unsigned char saved[8];
  };
  unsigned char *where(const ParameterDef *d) const { return env_->param_read[d->block] + d->position; }
  void write(int num, const void *value, size_t size) {
    const ParameterDef *d = param_lookup(num);
    if (!d) return;
    int k = 0;
    while (k < n_ && kept_[k].def != d) ++k;
    if (k == n_) {
      if (n_ == kCapacity) return;  // never reached: the call changes fewer parameters
      kept_[k].def = d;
      kept_[k].size = size;
      std::memcpy(kept_[k].saved, where(d), size);
      ++n_;
    }
    std::memcpy(where(d), value, size);
  }

  static constexpr int kCapacity = 24;
  Environment *env_;
  Kept kept_[kCapacity];
  int n_ = 0;
};

// An exported function's way of answering: 0; a negative status, already
// printed, as its absolute value; a positive status printed once.
int answered(Environment *env, int status) { return err_report_env(env, status); }

// Calls an optimizer core with the checks and the report of its exported
// function; the result is the exported function's return value.
template <class Core>
int exported_call(Environment *env, Problem *lp, Core core) {
  int st = env_check(env, lp);
  if (!st) st = core();
  return answered(env, st);
}

// An optimizer run: a limit met deep inside the run (a factorization that
// polls the termination test) may come back as the LP's stop status (time
// limit, deterministic time limit, abort) instead of a solution status. The
// run then stopped on that limit: it becomes the LP's status, not an error.
template <class Core>
int optimizer_call(Environment *env, Problem *lp, Core core) {
  int st = env_check(env, lp);
  if (!st) st = core();
  if (st == ZRV_STAT_TIME_LIMIT || st == ZRV_STAT_DETTIME_LIMIT || st == ZRV_STAT_ABORTED) {
    lp->solstat = st;
    st = 0;
  }
  return answered(env, st);
}

struct SolnInfo {
  int method = 0, type = SOLN_TYPE_NONE, pfeas = 0, dfeas = 0;
};

int solution_info(Environment *env, Problem *lp, SolnInfo *info) {
  *info = SolnInfo{};
  return exported_call(env, lp,
                       [&] { return soln_info(env, lp, &info->method, &info->type, &info->pfeas, &info->dfeas); });
}

// The LP's solution status as the status query reads it (pending changes
// applied first, so that data changed since the last solve shows).
int lp_status(Environment *env, Problem *lp, int *status) {
  *status = 0;
  int st = lp_flush_pending(env, lp);
  if (st) return answered(env, st);
  *status = lp->solstat;
  return 0;
}

// The iterations of one run of a code, as the iteration counter receives them.
int64_t run_iterations(Environment *env, Problem *lp, int32_t alg) {
  switch (alg) {
    case MIP_LP_ALG_PRIMAL:
    case MIP_LP_ALG_DUAL:
    case MIP_LP_ALG_NETWORK:
      return query_get_itcnt(env, lp);
    case MIP_LP_ALG_BARRIER:
      return query_get_baritcnt(env, lp);
    case MIP_LP_ALG_SIFTING: {
      int st = 0;
      int64_t n = query_get_counter(env, lp, QueryCounter::SiftIterations, &st);
      if (st) answered(env, st);
      return n;
    }
    case MIP_LP_ALG_AUTO:
    case MIP_LP_ALG_CONCURRENT:
      return query_get_itcnt(env, lp) + query_get_baritcnt(env, lp);
    default:
      return 0;
  }
}

// The state of one call, shared by its steps.
struct SolveCall {
  Environment *env;
  Problem *lp;
  LpStatusRecord *lpstat;
  LpParamGuard *params;
  int64_t iterations = 0;  // optimizer iterations of this call
  bool qcp = false;
  bool node_qcp = false;

  // Barrier settings for one run; restore() puts them back (the guard puts
  // back what this leaves anyway).
  struct BarrierSettings {
    int32_t advind, preind, reduce, ordering, dense;
    double shift;
  };
  BarrierSettings apply_barrier_settings() {
    LpParamGuard &p = *params;
    BarrierSettings s{p.get_int(ZRV_PARAM_ADVIND), p.get_int(ZRV_PARAM_PREIND), p.get_int(ZRV_PARAM_REDUCE),
                      p.get_int(kParamBarConeTauSolve.number),  p.get_int(kParamBarDenseMethod.number),
                          p.get_dbl(kParamBarTightFactor.number)};
    p.set_int(ZRV_PARAM_ADVIND, 0);
    p.set_int(ZRV_PARAM_PREIND, 1);
    p.set_int(ZRV_PARAM_REDUCE, s.reduce | 1);
    if (s.shift == 0.0) p.set_dbl(kParamBarTightFactor.number, 0.01);
    p.set_int(kParamBarConeTauSolve.number, 1);
    p.set_int(kParamBarDenseMethod.number, 3);
    return s;
  }
  void restore_barrier_settings(const BarrierSettings &s) {
    LpParamGuard &p = *params;
    p.set_int(ZRV_PARAM_ADVIND, s.advind);
    p.set_int(ZRV_PARAM_PREIND, s.preind);
    p.set_int(ZRV_PARAM_REDUCE, s.reduce);
    p.set_int(kParamBarConeTauSolve.number, s.ordering);
    p.set_int(kParamBarDenseMethod.number, s.dense);
    p.set_dbl(kParamBarTightFactor.number, s.shift);
  }

  // A hybrid barrier run with the crossover code; the exported answer.
  int barrier(int crossover) {
    return optimizer_call(env, lp, [&] { return entry_barrier_crossover(env, lp, nullptr, crossover); });
  }
  // One run of the LP method switch with the method set for it.
  int lp_switch(int32_t method) {
    const int32_t kept = params->get_int(ZRV_PARAM_LPMETHOD);
    params->set_int(ZRV_PARAM_LPMETHOD, method);
    int st = optimizer_call(env, lp, [&] { return entry_lp_optimize(env, lp, nullptr); });
    params->set_int(ZRV_PARAM_LPMETHOD, kept);
    return st;
  }
  int simplex(bool primal) {
    return optimizer_call(env, lp, [&] {
      return primal ? entry_primal_simplex(env, lp, nullptr) : entry_dual_simplex(env, lp, nullptr);
    });
  }

  // A QCP by the barrier without crossover. A run that stops short of
  // optimality (badly scaled cones stall one start or another) is made
  // again with the standard barrier and the other starts before its answer
  // stands: a node relaxation without a verdict stops the search.
  int barrier_qcp() {
    int st = barrier(0);
    const int32_t alg = params->get_int(kParamBaralg.number);
    for (int32_t other : {3, 1, 2}) {
      if (st || lp->solstat != ZRV_STAT_NON_OPTIMAL) break;
      if (other == alg) continue;
      params->set_int(kParamBaralg.number, other);
      st = barrier(0);
    }
    params->set_int(kParamBaralg.number, alg);
    return st;
  }

  // The automatic choice by problem kind: the answer of the optimizer run.
  int run_auto() {
    if (qcp) {
      BarrierSettings s = apply_barrier_settings();
      int st = barrier_qcp();
      restore_barrier_settings(s);
      return st;
    }
    if (node_qcp) return lp_switch(MIP_LP_ALG_DUAL);
    if (lp_is_qp(lp)) return barrier(1);
    const int32_t method = params->get_int(ZRV_PARAM_LPMETHOD);
    const double tighten = params->get_dbl(kParamBarTighten.number);
    double def = 0, lo = 0, hi = 0;
    if (param_info_dbl(env, kParamBarTighten.number, &def, &lo, &hi) == 0 && tighten == def)
      params->set_dbl(kParamBarTighten.number, 1.0);
    int st = lp_switch(0);
    params->set_int(ZRV_PARAM_LPMETHOD, method);
    params->set_dbl(kParamBarTighten.number, tighten);
    return st;
  }

  // Code 4: a one-iteration dual pass from a held basis, the barrier with
  // crossover, and a simplex when the barrier left no basis.
  int run_barrier() {
    LpParamGuard &p = *params;
    if (lp_has_basis(lp) && !qcp && p.get_int(ZRV_PARAM_ADVIND) != 0) {
      const int64_t itlim = p.get_long(ZRV_PARAM_ITLIM);
      p.set_long(ZRV_PARAM_ITLIM, 1);
      int st = simplex(false);
      p.set_long(ZRV_PARAM_ITLIM, itlim);
      if (st) return -st;
      if (is_optimal(lp->solstat)) return 0;
    }
    const int32_t crossalg = p.get_int(ZRV_PARAM_BARCROSSALG);
    BarrierSettings s = apply_barrier_settings();
    if (lp_is_qp(lp) && crossalg == 0) p.set_int(ZRV_PARAM_BARCROSSALG, 1);
    int status = qcp ? -barrier_qcp() : -barrier(0);
    if (status == 0) {
      SolnInfo info;
      status = -solution_info(env, lp, &info);
      if (status == 0 && info.type != SOLN_TYPE_NONE) iterations += query_get_baritcnt(env, lp);
    }
    const int s13 = lp->solstat;
    if (status == 0 && s13 != ZRV_STAT_ABORTED && s13 != ZRV_STAT_TIME_LIMIT && s13 != ZRV_STAT_DETTIME_LIMIT && !qcp &&
        !node_qcp && crossalg != -1 && !lp_has_basis(lp)) {
      p.set_int(ZRV_PARAM_ADVIND, 1);
      status = -simplex(crossalg == 1);
    }
    p.set_int(ZRV_PARAM_BARCROSSALG, crossalg);
    restore_barrier_settings(s);
    return status;
  }

  // One run of the code: 0 or the negated answer of the failing function.
  int run(int32_t alg) {
    int st = 0;
    switch (alg) {
      case MIP_LP_ALG_BARRIER:
        return run_barrier();
      case MIP_LP_ALG_AUTO:
        st = run_auto();
        break;
      case MIP_LP_ALG_PRIMAL:
        st = simplex(true);
        break;
      case MIP_LP_ALG_DUAL:
        st = simplex(false);
        break;
      case MIP_LP_ALG_NETWORK:
        st = optimizer_call(env, lp, [&] { return entry_network_extraction(env, lp, nullptr, 2); });
        break;
      case MIP_LP_ALG_SIFTING:
        st = optimizer_call(env, lp, [&] { return sift_optimize(env, lp, nullptr); });
        break;
      case MIP_LP_ALG_CONCURRENT:
        st = lp_switch(6);
        break;
      default:
        return 0;
    }
    if (st) return -st;
    SolnInfo info;
    st = solution_info(env, lp, &info);
    if (st) return -st;
    if (info.type != SOLN_TYPE_NONE) iterations += run_iterations(env, lp, alg);
    return 0;
  }

  // The solve loop: runs the code, then re-solves an LP that came back
  // "unbounded or infeasible" with dual reductions off, and an unbounded one
  // without presolve (hidden 2088) or with the primal simplex. *solves is the
  // number of runs.
  int solve_loop(int32_t alg, int64_t *solves) {
    const bool cold = params->get_int(kParamColdNodeLp.number) != 0;
    for (;;) {
      int status = run(alg);
      ++*solves;
      presolve_free_data(env, lp);
      const int s = lp->solstat;
      if (s == ZRV_STAT_INF_OR_UNBD) {
        const int32_t reduce = params->get_int(ZRV_PARAM_REDUCE);
        if (reduce >= 2 && status == 0) {
          params->set_int(ZRV_PARAM_REDUCE, reduce - 2);
          continue;
        }
        return status;
      }
      if (s == ZRV_STAT_UNBOUNDED) {
        if (cold && params->get_int(ZRV_PARAM_PREIND) != 0 && status == 0) {
          params->set_int(ZRV_PARAM_PREIND, 0);
          continue;
        }
        if (alg == MIP_LP_ALG_PRIMAL || qcp) return status;
        alg = MIP_LP_ALG_PRIMAL;
        continue;
      }
      return status;
    }
  }

  // A failure of a function the solve called: the kept errors stay, any
  // other is noted in the LP-status record and answered with 0.
  int note_failure(int status) {
    if (status == 0 || is_kept_error(status)) return status;
    if (lpstat) mip_lpstat_set(lpstat, status < 0 ? -status : status, -1);
    return 0;
  }
};

// Whether lp's solution values leave an integer column (of ctype) more than
// epint from an integer; without ctype, true.
bool has_fractional(const Problem *lp, const char *ctype, double epint) {
  if (!ctype) return true;
  const double *x = lp->solution->x;
  for (int32_t j = 0; j < lp->data->ncols; ++j)
    if (ctype[j] != 'C' && std::fabs(x[j] - std::nearbyint(x[j])) > epint) return true;
  return false;
}

// Integer-fixing gate: the first integer column that is not fixed, or -1;
// *scanned the columns looked at before the scan stopped.
int32_t first_free_integer(const Problem *lp, const char *ctype, int32_t *scanned) {
  const LpData *d = lp->data;
  const double *scale = lp_is_scaled(lp) ? d->colscale : nullptr;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (ctype[j] == 'C') continue;
    double width = d->ub[j] - d->lb[j];
    if (scale) width /= scale[j];
    if (width > 1e-10) {
      *scanned = j;
      return j;
    }
  }
  *scanned = d->ncols;
  return -1;
}

}  // namespace

int mip_solve_lp(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, MipLpContext *ctx,
                 const char *ctype, int32_t alg, LpStatusRecord *lpstat, int64_t *iterations, int64_t *ticks,
                 double *obj, double *x) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!solve || !mip || !mip->control) return ZRVERR_NULL_POINTER;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;

  // The guard keeps every parameter the call writes; the counter value at
  // entry gives the units the call used.
  LpParamGuard params(env);
  TickCounter *counter = env_counter(env);
  const uint64_t start_count = counter->count;
  MipControl *control = mip->control;
  SolveCall call{env, lp, lpstat, &params};
  int64_t solves = 0;
  int status = 0;
  int s = 0;  // the LP's solution status
  bool budget_binds = false;

  entry_profile_note(env, 2);

  if (params.get_int(ZRV_PARAM_MIPDISPLAY) >= 5) {
    int32_t shown[4] = {params.get_int(ZRV_PARAM_SIMDISPLAY), params.get_int(ZRV_PARAM_BARDISPLAY),
                        params.get_int(ZRV_PARAM_NETDISPLAY), params.get_int(ZRV_PARAM_SIFTDISPLAY)};
    if (mip_lp_solve_hooks.saved_sub_displays) mip_lp_solve_hooks.saved_sub_displays(env, shown);
    params.set_int(ZRV_PARAM_SIMDISPLAY, shown[0]);
    params.set_int(ZRV_PARAM_BARDISPLAY, shown[1]);
    params.set_int(ZRV_PARAM_NETDISPLAY, shown[2]);
    params.set_int(ZRV_PARAM_SIFTDISPLAY, shown[3]);
  }

  IncumbentState *incumbent = solve->incumbent;
  double cutoff = 1e75;
  if (incumbent)
    cutoff = params.get_int(kParamKeepCutoffNodes.number) == 3 ? incumbent_get_lp_cutoff(incumbent)
                                                         : incumbent_get_cutoff(env, incumbent);

  if (lpstat) mip_lpstat_reset(lpstat);

  if (control->it_budget < PARAM_LONG_INFINITY) {
    const int64_t remaining = control->it_budget + control->it_offset - solve_read(solve->counters.lp_iterations);
    if (remaining < params.get_long(ZRV_PARAM_ITLIM)) {
      params.set_long(ZRV_PARAM_ITLIM, remaining < 0 ? 0 : remaining);
      budget_binds = true;
    }
  }

  call.qcp = lp_is_qcp(lp) != 0;
  call.node_qcp = lp_has_node_qcp(lp) != 0;

  // The solution status is read with pending changes applied: an LP whose
  // bounds or other data changed since its solve has lost its status then.
  // An optimal status is trusted only with the solution values present.
  status = call.note_failure(-lp_status(env, lp, &s));
  const bool holds_optimum = is_optimal(s) && lp->solution && lp->solution->present;
  bool solve_it = status == 0 && !holds_optimum;
  bool checks = solve_it;
  bool finish_now = status != 0;

  // Integer-fixing gate.
  if (solve_it && params.get_int(kParamIntegerFixingGate.number) != 0 && alg != MIP_LP_ALG_AUTO && ctype) {
    int32_t scanned = 0;
    const int32_t j = first_free_integer(lp, ctype, &scanned);
    tick_add(counter, 2 * static_cast<uint64_t>(scanned) + 1);
    if (j >= 0) {
      if (obj) *obj = MIP_LP_UNBOUNDED_OBJ;
      solve_it = checks = false;
      finish_now = true;
    }
  }

  if (solve_it) {
    if (lp->data->objsense >= 0)
      params.set_dbl(ZRV_PARAM_OBJULIM, cutoff);
    else
      params.set_dbl(ZRV_PARAM_OBJLLIM, -cutoff);
    if (params.get_int(kParamColdNodeLp.number) != 0) params.set_int(ZRV_PARAM_ADVIND, 0);

    bool refuse_qcp = call.qcp;
    // The user's solve callback is shown the node LPs, which come with their
    // callback context; a solve without one (a heuristic's own LP on the
    // node LP) is the library's.
    if (control->solve_cb && ctx) {
      // The callback reads the node's infeasibility sum (its bits) and count
      // from its context.
      int solved = 0;
      int64_t cb_iterations = 0;
      std::memcpy(&ctx->cb_value, &control->infeas_sum, sizeof ctx->cb_value);
      ctx->cb_count = control->infeas_total;
      if (mip_lp_solve_hooks.cb_solve_lp)
        status = mip_lp_solve_hooks.cb_solve_lp(env, ctx, iterations ? &cb_iterations : nullptr, &solved);
      if (iterations) *iterations += cb_iterations;
      if (status) {
        solve_it = checks = false;
        finish_now = true;
      } else if (solved) {
        s = lp->solstat;
        if (s == ZRV_STAT_INF_OR_UNBD) {
          params.set_int(ZRV_PARAM_PREIND, 0);
          refuse_qcp = false;
        } else if (s == ZRV_STAT_UNBOUNDED && lp_has_solution_record(lp) && lp->solution->method != 1) {
          alg = MIP_LP_ALG_PRIMAL;
          refuse_qcp = false;
        } else {
          solve_it = false;  // the callback's solution stands; the checks follow
        }
      }
    }

    if (solve_it && refuse_qcp &&
        ((alg == MIP_LP_ALG_BARRIER &&
          (params.get_int(ZRV_PARAM_BARCROSSALG) == 1 || params.get_int(ZRV_PARAM_BARCROSSALG) == 2)) ||
         (alg != MIP_LP_ALG_AUTO && alg != MIP_LP_ALG_BARRIER))) {
      status = ZRVERR_NOT_FOR_QCP;
      solve_it = checks = false;
      finish_now = true;
    }

    // A problem that keeps its cones is screened by a linear relaxation
    // first: one that the relaxation proves infeasible or cut off takes that
    // status without a barrier solve (and holds no solution then); one whose
    // relaxation's optimum meets its cones holds that point as its optimum.
    QcpScreen *screen = call.qcp ? mip_qcp_screen_of(solve) : nullptr;
    if (solve_it && screen) {
      int verdict = 0;
      status = screen->screen(env, solve, lp, cutoff, &verdict);
      if (status) {
        solve_it = checks = false;
        finish_now = true;
      } else if (verdict == ZRV_STAT_OPTIMAL) {
        // A point that would be a candidate is left to the barrier: the
        // screening's point lies on tangents, up to the tolerance outside
        // the cones, where the barrier's answer lies inside them.
        if (has_fractional(lp, ctype, control->epint)) {
          solve_it = false;
        } else {
          lp_solution_clear_present(lp);
          lp_clear_status(lp);
        }
      } else if (verdict) {
        lp_solution_clear_present(lp);
        lp->solstat = verdict;
        solve_it = false;
      }
    }

    if (solve_it) {
      status = call.solve_loop(alg, &solves);
      // The barrier's optimum of such a problem sharpens the screening.
      if (status == 0 && screen && lp->solstat == ZRV_STAT_OPTIMAL) status = screen->learn(env, solve, lp);
    }
  }

  if (checks) {
    s = lp->solstat;
    if (status == 0 && s == ZRV_STAT_OPTIMAL && !lp_is_qp(lp) && !call.qcp && ctype &&
        mip_lp_solve_hooks.slack_adjust_lp) {
#ifdef ZARNO_CHECK_LP_PASSES
      LpPassSnapshot before;
      lp_pass_snapshot(env, lp, ctype, control->epint, &before);
#endif
      status = mip_lp_solve_hooks.slack_adjust_lp(env, lp, ctype, control->epint);
#ifdef ZARNO_CHECK_LP_PASSES
      lp_pass_check(env, lp, ctype, control->epint, before, LP_PASS_SLACK_ROUNDING, status);
#endif
      s = lp->solstat;
    }
    status = call.note_failure(status);
    if (s == ZRV_STAT_ITERATION_LIMIT && budget_binds)
      status = ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION;
    else if (s == ZRV_STAT_TIME_LIMIT)
      status = ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
    else if (s == ZRV_STAT_DETTIME_LIMIT)
      status = ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
    else if (s == ZRV_STAT_ABORTED)
      status = ZRV_MIP_ABORTED_NO_SOLUTION;
    else if (!is_optimal(s) && s != ZRV_STAT_INFEASIBLE && !is_obj_limit(s) && lpstat && lpstat->code == 0) {
      SolnInfo info;
      if (solution_info(env, lp, &info) == 0 && info.type != SOLN_TYPE_NONE) mip_lpstat_set(lpstat, s, info.method);
    }
  }

  if (!finish_now) {
    if (mip_lp_solve_hooks.kappa_record_lp)
      mip_lp_solve_hooks.kappa_record_lp(env, control->kappa_stats, mip_kappa_of(solve), lp);

    s = lp->solstat;
    const double sense = lp->data->objsense >= 0 ? 1.0 : -1.0;
    if (status == 0 && (obj || x)) {
      if (is_optimal(s)) {
        double value = 0;
        int st = exported_call(env, lp,
                               [&] { return soln_solution(env, lp, nullptr, &value, x, nullptr, nullptr, nullptr); });
        status = call.note_failure(-st);
        if (st == 0 && obj) *obj = value * sense;
      } else if (obj && !is_obj_limit(s)) {
        SolnInfo info;
        if (solution_info(env, lp, &info) == 0 && info.type != SOLN_TYPE_NONE && info.dfeas) {
          double value = 0;
          if (exported_call(env, lp, [&] {
                return soln_solution(env, lp, nullptr, &value, nullptr, nullptr, nullptr, nullptr);
              }) == 0)
            *obj = value * sense;
        }
        if (s == ZRV_STAT_UNBOUNDED || s == ZRV_STAT_INF_OR_UNBD || s == ZRV_STAT_PRIMAL_OBJECTIVE_LIMIT)
          *obj = MIP_LP_UNBOUNDED_OBJ;
      }
    }
    if (is_obj_limit(s) && params.get_int(kParamKeepCutoffNodes.number) != 0 && obj) *obj = cutoff;
  }

  // Finish: one unit per solve, the profile note, the units of the call,
  // the iterations; the guard then puts the parameters back.
  if (solves) tick_add(counter, static_cast<uint64_t>(solves));
  entry_profile_note(env, 3);
  if (ticks) *ticks += static_cast<int64_t>(counter->count - start_count);
  if (iterations) *iterations += call.iterations;
  return status;
}

namespace {

// The re-solve of a node LP for the MIP helpers below this folder (after
// fixed basic columns were pivoted out, and the root's reduced-cost pass):
// the run's LP solve on the context's records with the given method.
int resolve_node_lp(Environment *env, MipSolveRecord *solve, MipData *mip, MipLpContext *ctx, Problem *node_lp,
                    const char *ctype, int method, double *x, double *objective) {
  return mip_solve_lp(env, solve, node_lp, mip, ctx, ctype, method, nullptr, nullptr, nullptr, objective, x);
}

struct InstallResolveHook {
  InstallResolveHook() { mip_resolve_node_lp_hook = resolve_node_lp; }
} install_resolve_hook;

}  // namespace
