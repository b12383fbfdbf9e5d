// The optimizer entry of the primal and dual simplex (see lp/simplex_entry.h).
#include "lp/simplex_entry.h"

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/lpcomp.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/checks.h"
#include "runtime/mt/locks.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/unpresolve.h"
#include "lp/presolved_start.h"
#include "simplex/dual/dual_simplex.h"
#include "simplex/primal/primal_simplex.h"
#include "simplex/common/column_space.h"

// Runs one simplex method on an LP, first on a presolved copy where the settings allow it, then on
// the full problem. Work on the reduced problem ends in one of three ways: its solution is
// installed and the call returns, its basis is mapped back and the final run starts from it, or
// the presolve data is dropped and the full problem is solved by itself. Parameters changed on the
// way are held by one scope object, while the Markowitz value, the restart flag and the stopwatch
// are passed by address to each run.
int (*splx_restart_load_hook)(Environment *env, Problem *lp, int method) = nullptr;

namespace {

constexpr int32_t kAnyMethod = 2100000000;

// The restart file read into lp as its start: true when one was loaded.
bool restart_loaded(Environment *env, Problem *lp, int32_t method) {
  return splx_restart_load_hook && splx_restart_load_hook(env, lp, method) == 0;
}

// The four parameters the entry may change: their values at the start, and
// the run scope the entry sets its own values in.
struct SavedParams : SplxParamHold<4> {
  explicit SavedParams(Environment *e)
      : SplxParamHold<4>(e, {ZRV_PARAM_ADVIND, ZRV_PARAM_PERIND, kParamPresolveDisplay.number,
                             kParamPollTermination.number},
                         {1, 0, 1, 0}) {}
  // Index 3 is the polling parameter, fourth in the constructor's list; the two orders must stay
  // in step.
  int32_t h1137() const { return value[3]; }
};

// Counts carried between runs. The first three are handed to the final run as its starting values,
// while the crossover counts are summed here over the runs and written into the final solution
// record.
struct Counters {
  int64_t itcnt = 0, phase1 = 0, degenerate = 0;
  int64_t cross[4] = {0, 0, 0, 0};
  void add_cross(const SolutionRecord *s) {
    cross[0] += s->cross_ppush;
    cross[1] += s->cross_pexch;
    cross[2] += s->cross_dpush;
    cross[3] += s->cross_dexch;
  }
};

// The body of the entry between its checks and its clean-up.
int optimize(Environment *env, Problem *lp, Stopwatch *caller, const SplxEntryKind *kind, SavedParams &saved) {
  Problem *sub = lp;
  if (!lp_resolve_fixed_for_solve(lp, &sub)) return ZRVERR_NO_PROBLEM;
  // From here on lp may be another problem than the caller passed, which is why
  // splx_optimize_entry resolves it again for its clean-up.
  lp = sub;
  int r = lp_flush_pending(env, lp);
  if (r) return r;
  if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  if (lp_is_qcp(lp)) return ZRVERR_NOT_FOR_QCP;
  if (lp_is_qp(lp)) return ZRVERR_NOT_FOR_QP;

  const int32_t pricing = kind->pricing_param->get(env);
  const int32_t other_pricing = kind->other_pricing_param->get(env);
  double markowitz = kParamEpmrk.get(env);
  // Only a value of exactly 0.01 is raised; any other setting is kept even under numerical
  // emphasis.
  if (kParamNumericalemphasis.get(env) && markowitz == 0.01) markowitz = 0.9;
  const bool compress = splx_compression_wanted(env, lp);
  CompressionHolder holder{};
  const int32_t preind = kParamPreind.get(env);
  const int32_t predual = kParamPredual.get(env);
  const int32_t advind = kParamAdvind.get(env);

  // Stored presolve data is kept only while it matches the settings.
  if (lp->presolve) {
    Problem *pre = presolve_reduced(lp);
    const int32_t key = lp_has_start(lp) || (pre && lp_has_start(pre)) ? kAnyMethod : kind->method;
    if (!lp_presolve_matches_params(env, lp, key) || preind == 0) presolve_free_data(env, lp);
  }
  bool presolve = true;
  if (lp->presolve) {
    Problem *pre = presolve_reduced(lp);
    // Here the caller's start counts for more than the stored reduction: the reduced problem has
    // none to begin from, so the data goes and the full problem is solved from the start it holds.
    if ((advind == 1 || (advind == 2 && predual == 1)) && !(pre && kind->has_start(pre)) && kind->has_start(lp)) {
      presolve_free_data(env, lp);
      presolve = false;
    }
    if (preind == 0) presolve = false;
  } else if (preind == 0 || (advind == 2 && predual == 1) || (advind == 1 && kind->has_start(lp))) {
    presolve = false;
  }

  Stopwatch sw;
  timer_init(&sw);
  if (kParamSimdisplay.get(env) == 0) {
    saved.run.set_int(kParamPresolveDisplay.number, 0);
    timer_clear(&sw);
  } else {
    timer_start(env, &sw);
    if (caller) timer_add_elapsed(env, &sw, caller);
  }

  int restart = 1;
  int32_t final_pricing = pricing;
  Counters c;
  int pre_aborted = 0, pre_extended = 0;
  bool mapped_back = false;
  if (presolve) {
    lp_invalidate_for_change(env, lp, kind->change_kind);
    lp_unscale(env, lp);
    if (!lp->presolve) {
      // Advanced mode 2 with a basis or a dual start runs presolve under PREDUAL -1. The user's
      // value is put back before r is examined, so it is in force again on the error paths too.
      const bool force = advind == 2 && (lp_has_basis(lp) || lp_has_dual_start(lp));
      if (force) saved.run.set_int(ZRV_PARAM_PREDUAL, -1);
      r = presolve_lp(env, lp, kind->method);
      if (force) saved.run.set_int(ZRV_PARAM_PREDUAL, predual);
      if (r == SPLX_NOT_BUILT) r = 0;  // without presolve the full problem is solved
      if (r == ZRVERR_NO_MEMORY) {
        msg_printf(mdl_warning(env), "Insufficient memory for presolve.\n");
        r = 0;
      }
      if (r) return r;
    }
    PresolveData *pd = lp->presolve;
    Problem *pre = presolve_reduced(lp);
    // The start is carried into the reduced problem. If that fails, presolve is given up, so that
    // the final run can still begin from the start on the full problem.
    if (pre && advind == 2 && !presolve_is_dualized(lp) && kind->has_start(lp) && !kind->has_start(pre) &&
        crush_start(env, lp, kind->method) != 0) {
      presolve_free_data(env, lp);
      pd = nullptr;
      pre = nullptr;
    }
    // Presolve data without a reduced problem skips the run below but still reaches the install
    // step.
    bool try_install = pd != nullptr;
    if (pre) {
      if (kParamRestartRead.get(env) && restart_loaded(env, pre, kind->method))
        saved.run.set_int(ZRV_PARAM_ADVIND, 1);
      if (compress) lp_compress_matrix(env, lp, &holder);
      int run = presolve_is_dualized(lp)
                    ? kind->other_run(env, pre, 0, 0, 0, &sw, other_pricing, &markowitz, 0, &restart, 0)
                    : kind->run(env, pre, 0, 0, 0, &sw, pricing, &markowitz, 0, &restart, 0);
      pre_extended = pre->factor ? reinterpret_cast<const LuFactorBase *>(pre->factor)->extended : 0;
      // Decompression comes before any look at run, so an error of the reduced solve does not
      // return with the matrix still compressed.
      if (compress && (r = lp_decompress_matrix(env, lp, &holder)) != 0) return r;
      // Running out of memory here is not fatal: a basic solution that pre holds is still used,
      // and without one the full problem is solved from the beginning.
      if (run == ZRVERR_NO_MEMORY) run = 0;
      if (run) return run;
      pre_aborted = pre->solstat == ZRV_STAT_ABORTED;
      const bool basic = lp_has_basic_solution_status(pre) != 0;
      if (pre->solution) {
        if (saved.h1137() == 0) saved.run.set_int(kParamPollTermination.number, -1);
        c.itcnt = pre->solution->itcnt;
        c.phase1 = pre->solution->phase1_cnt;
        c.degenerate = pre->solution->extra_count;
        c.add_cross(pre->solution);
        // A non-basic result is accepted as final when the solution type is 2 and it can be mapped
        // back; its status and method are copied over, and no final run follows.
        if (!basic && kParamSolutiontype.get(env) == 2 &&
            lp_solution_replace(lp, SPLX_METHOD_NO_BASIS, lp_ticks(env)) == 0 && unpresolve_solution(env, lp, 1) == 0) {
          lp->solution->present = pre->solution->present;
          lp->solution->method = pre->solution->method;
          lp->solstat = pre->solstat;
          return 0;
        }
      }
      const int32_t ps = pre->solstat;
      if (ps == 1 || ps == 2 || ps == 3 || ps == 5) lp_invalidate_for_change(env, pre, 58);
      if (!basic) {
        presolve_free_data(env, lp);
        lp_free_solution(lp);
        try_install = false;
      }
    }
    if (try_install && lp->presolve) {
      // A successful install ends the call without a final run. Otherwise the basis is mapped back
      // for that run, and if this fails too the presolve data is dropped.
      if (splx_install_presolved_optimum(env, lp, kind->method) == 0) return 0;
      if (unpresolve_solution(env, lp, 0) == 0) mapped_back = true;
      else presolve_free_data(env, lp);
    }
  }
  if (lp->presolve && !presolve_run_active(lp) && presolve_reduced(lp) &&
      !lp_presolve_should_run(presolve_reduced(lp)))
    presolve_free_data(env, lp);

  if (mapped_back) {
    // ADVIND 1 makes the final run use the mapped-back basis whatever the user's setting was. The
    // pricing changes only where it was the default 0: the primal then gets 1, the dual keeps 0.
    saved.run.set_int(ZRV_PARAM_ADVIND, 1);
    saved.run.set_int(ZRV_PARAM_PERIND, 0);
    if (pricing == 0) final_pricing = kind->mapped_back_default_pricing;
  } else {
    // Without a mapped-back basis the final run is a solve of its own, so its iteration counts
    // restart at 0.
    pre_aborted = pre_extended = 0;
    c.itcnt = c.phase1 = c.degenerate = 0;
    if (kParamRestartRead.get(env) &&
        (kParamAdvind.get(env) == 0 || !kind->has_start(lp)) &&
        restart_loaded(env, lp, kind->method))
      saved.run.set_int(ZRV_PARAM_ADVIND, 1);
  }

  r = kind->run(env, lp, c.itcnt, c.phase1, c.degenerate, &sw, final_pricing, &markowitz, pre_aborted, &restart,
                pre_extended);
  if (lp->solution) c.add_cross(lp->solution);
  if (r == ZRVERR_NO_MEMORY && mapped_back && kind->lean_retry && final_pricing == 1) {
    // One more try with the pricing that needs the least memory.
    const SolutionRecord *s = lp->solution;
    const int64_t it = s ? s->itcnt : 0, p1 = s ? s->phase1_cnt : 0, dg = s ? s->extra_count : 0;
    r = kind->run(env, lp, it, p1, dg, &sw, -1, &markowitz, pre_aborted, &restart, pre_extended);
    if (lp->solution) c.add_cross(lp->solution);
  }
  if (lp->solution) {
    lp->solution->cross_ppush = c.cross[0];
    lp->solution->cross_pexch = c.cross[1];
    lp->solution->cross_dpush = c.cross[2];
    lp->solution->cross_dexch = c.cross[3];
  }
  return r;
}

}  // namespace

int splx_optimize_entry(Environment *env, Problem *lp, Stopwatch *caller, const SplxEntryKind *kind) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  splx_profile_callback(env, 2);
  int r;
  {
    // The block ends the hold on the parameters before an error is turned into a status. The
    // clean-up inside it drops presolve data whose reduced problem is no longer worth running,
    // after success and failure alike.
    SavedParams saved(env);
    r = optimize(env, lp, caller, kind, saved);
    Problem *sub = lp;
    if (lp_resolve_fixed_for_solve(lp, &sub) && sub->presolve && presolve_reduced(sub) &&
        !lp_presolve_should_run(presolve_reduced(sub)))
      presolve_free_data(env, sub);
  }
  if (r) r = presolve_status_from_error(env, lp, r, lp_ticks(env));
  splx_profile_callback(env, 3);
  return r;
}

// ---------------------------------------------------------------------------
// The two methods' entries.

namespace {

bool has_primal_start(const Problem *lp) { return lp_has_basis(lp) || lp_has_primal_start(lp); }
bool has_dual_start(const Problem *lp) { return lp_has_basis(lp) || lp_has_dual_start(lp); }

// The primal entry: presolve for the primal, the dual main loop on a dual
// formulation, pricing 1 for the default in the final run from a mapped-back
// basis, and one leaner try when that runs out of memory.
const SplxEntryKind kPrimalEntry = {SPLX_METHOD_PRIMAL, 47, &kParamPpriind, &kParamDpriind,
                                    primal_simplex_main, dual_simplex_main, has_primal_start, 1, true};

// The dual entry: presolve for the dual, the primal main loop on a dual
// formulation, and the final run from a mapped-back basis with the user's
// pricing.
const SplxEntryKind kDualEntry = {SPLX_METHOD_DUAL, 49, &kParamDpriind, &kParamPpriind,
                                  dual_simplex_main, primal_simplex_main, has_dual_start, 0, false};

}  // namespace

int primal_optimize(Environment *env, Problem *lp, Stopwatch *caller) {
  return splx_optimize_entry(env, lp, caller, &kPrimalEntry);
}

// With lean_retry unset, running out of memory in the final run goes straight to the error
// handling in splx_optimize_entry.
int dual_optimize(Environment *env, Problem *lp, Stopwatch *caller) {
  return splx_optimize_entry(env, lp, caller, &kDualEntry);
}
