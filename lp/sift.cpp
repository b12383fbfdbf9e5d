// The sifting optimizer: its entry (refusals and hand-overs, presolve and the
// mapping back of a presolved run, the state kept on the problem between
// calls, the re-run without scaling) and the sifting state's life cycle.
#include <cmath>

#include "factor/lu_factor.h"
#include "model/attached.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/lpcomp.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/valuecheck.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/util.h"
#include "lp/optimizer_entries.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/unpresolve.h"
#include "solution/quality.h"
#include "lp/presolved_start.h"
#include "simplex/primal/primal_simplex.h"
#include "simplex/common/records.h"
#include "lp/sift.h"

namespace {

constexpr int32_t kPresolveKey = 2100000000;  // presolve for sifting, any start method
constexpr int kMeasureMaxPrimalInfeas = 1;
constexpr int kMeasureMaxDualInfeas = 5;

bool has_primal_start(const Problem *lp) { return lp && (lp_has_basis(lp) || lp_has_primal_start(lp)); }

// Counters and outcome of one run, carried from the presolved problem to the
// problem itself.
struct RunResult {
  int32_t work_status = SIFT_WORK_STOP;
  int64_t iterations = 0;
  int64_t phase1 = 0;
};

void write_counters(Problem *lp, const RunResult &r) {
  if (!lp->solution) return;
  lp->solution->sift_itcnt = r.iterations;
  lp->solution->sift_phase1_cnt = r.phase1;
}

// A quadratic objective goes to the optimizer ZRV_PARAM_SIFTALG names.
int hand_over_qp(Environment *env, Problem *lp, Stopwatch *sw) {
  int32_t alg = kParamSiftalg.get(env);
  if (lp->probtype == PROBTYPE_NODEQP && alg == 0) alg = 2;
  switch (alg) {
    case 1: return entry_primal_simplex(env, lp, sw);
    case 2: return entry_dual_simplex(env, lp, sw);
    case 3: return entry_network_extraction(env, lp, sw, 112);
    default: return entry_barrier_crossover(env, lp, sw, 0);
  }
}

// The presolved run: the reduced problem is sifted with a state of its own,
// its result mapped back. Returns 0 or an error; *done when the call ends
// here (with *result its status).
int presolved_run(Environment *env, Problem *lp, ParamRunScope *params, int32_t &kind, RunResult &res, bool &done,
                  int &result) {
  done = false;
  lp_unscale(env, lp);
  int st = 0;
  if (!lp->presolve) {
    st = presolve_lp(env, lp, kPresolveKey);
    if (st == SPLX_NOT_BUILT) st = 0;
    if (st == ZRVERR_NO_MEMORY) {
      msg_printf(env->chan_warning, "Insufficient memory for presolve.\n");
      return 0;
    }
    if (st) return st;
  }
  if (!lp->presolve) return 0;
  Problem *red = presolve_reduced(lp);
  int32_t red_stat = 0, pf = 0, df = 0;
  if (red) {
    const bool compress = splx_compression_wanted(env, lp);
    CompressionHolder holder{};
    if (compress) lp_compress_matrix(env, lp, &holder);
    int cs = 0;
    if (SiftState *t = sift_create_state(env, red, kind, &cs)) {
      st = sift_run(env, t, env_counter(env));
      res.work_status = t->work_status;
      res.iterations = t->iterations;
      res.phase1 = t->phase1_iterations;
      sift_destroy_state(env, &t);
    }
    if (compress) {
      int ds = lp_decompress_matrix(env, lp, &holder);
      if (!st) st = ds;
    }
    if (st) return st;
    if (lp_has_solution(red)) {
      red_stat = red->solstat;
      pf = red->solution ? red->solution->primal_feasible : 0;
      df = red->solution ? red->solution->dual_feasible : 0;
      const bool basis = lp_has_basis(red);
      lp_invalidate_for_change(env, lp, basis ? 37 : 40);
      if (lp_solution_replace(lp, red->solution->method, env_counter(env)) == 0 &&
          unpresolve_solution(env, lp, basis ? 0 : 1) == 0) {
        params->set_int(ZRV_PARAM_ADVIND, 1);
        kind = basis ? SIFT_START_BASIS : SIFT_START_VALUES;
      } else {
        presolve_free_data(env, lp);
      }
    } else {
      presolve_free_data(env, lp);
      lp_free_solution(lp);
      lp_factor_free(lp);
    }
  } else {
    // Presolve settled the problem.
    if (unpresolve_solution(env, lp, 0) == 0) {
      kind = SIFT_START_BASIS;
      params->set_int(ZRV_PARAM_ADVIND, 1);
      red_stat = lp->solstat;
      pf = df = red_stat == 1;
    } else {
      presolve_free_data(env, lp);
    }
  }
  if (lp->solution) {
    write_counters(lp, res);
    const bool dualized = presolve_is_dualized(lp);
    lp->solution->primal_feasible = dualized ? df : pf;
    lp->solution->dual_feasible = dualized ? pf : df;
    if (red_stat) lp->solstat = dualized && (red_stat == 2 || red_stat == 3) ? 5 - red_stat : red_stat;
  }
  if (red && res.work_status == SIFT_WORK_STOP) {
    done = true;
    if (kind != SIFT_START_BASIS) return 0;
    // A stopped presolved run with a basis: the primal simplex finishes from
    // the basis mapped back.
    double markowitz = kParamEpmrk.get(env);
    if (kParamNumericalemphasis.get(env) && markowitz == 0.01) markowitz = 0.9;
    Stopwatch sw;
    timer_init(&sw);
    int restart = 1;
    result = primal_simplex_main(env, lp, 0, 0, 0, &sw, kParamPpriind.get(env), &markowitz, 0, &restart, 0);
    const int32_t keep = red_stat;
    write_counters(lp, res);
    if (keep) lp->solstat = keep;
  }
  return 0;
}

// The call inside its team and limit record.
int optimize(Environment *env, Problem *lp, Stopwatch *caller) {
  Problem *p = lp;
  if (!lp_resolve_fixed_for_solve(lp, &p)) return ZRVERR_NO_PROBLEM;
  // The state is taken off the problem: the invalidations of this call do
  // not release it.
  SiftState *state = sift_take_lp_state(p);
  int64_t rand_saved = 0;
  rand_get_state(env, &rand_saved);
  rand_reset(env);
  Stopwatch sw;
  timer_init(&sw);
  timer_start(env, &sw);
  if (caller) timer_add_elapsed(env, &sw, caller);
  ParamRunScope run(env);
  if (kParamSiftdisplay.get(env) == 0) run.set_int(kParamPresolveDisplay.number, 0);

  int st = lp_flush_pending(env, p);
  bool done = false;
  if (!st && lp_is_mip(p)) st = ZRVERR_NOT_FOR_MIP;
  if (!st && lp_is_qcp(p)) st = ZRVERR_NOT_FOR_QCP;
  if (!st && lp_is_qp(p)) {
    st = hand_over_qp(env, p, caller);
    done = true;
  }
  RunResult res;
  if (!st && !done) {
    const int32_t preind = kParamPreind.get(env);
    const int32_t advind = kParamAdvind.get(env);
    if (p->presolve && (preind == 0 || !lp_presolve_matches_params(env, p, lp_has_start(p) ? kPresolveKey : 1)))
      presolve_free_data(env, p);
    bool use_presolve;
    if (p->presolve) {
      use_presolve = true;
      Problem *red = presolve_reduced(p);
      if (advind != 0 && !has_primal_start(red) && has_primal_start(p)) {
        presolve_free_data(env, p);
        use_presolve = false;
      }
    } else {
      use_presolve = preind != 0 && !(advind != 0 && has_primal_start(p));
    }
    int32_t kind = SIFT_START_NONE;
    if (advind != 0) kind = lp_has_basis(p) ? SIFT_START_BASIS : lp_has_start(p) ? SIFT_START_VALUES : SIFT_START_NONE;
    else sift_destroy_state(env, &state);
    int result = 0;
    if (use_presolve) st = presolved_run(env, p, &run, kind, res, done, result);
    if (!st && done) st = result;
    if (!st && !done) {
      if (!state) state = sift_create_state(env, p, kind, &st);
      if (state) {
        state->start_kind = kind;
        state->iterations = res.iterations;
        state->phase1_iterations = res.phase1;
        st = sift_run(env, state, env_counter(env));
        res.iterations = state->iterations;
        res.phase1 = state->phase1_iterations;
      }
    }
    if (!st && !done && state) {
      write_counters(p, res);
      // An optimum whose unscaled infeasibilities exceed the tolerances is
      // sifted again without scaling.
      double primal = 0.0, dual = 0.0;
      if (p->solstat == 1 && kParamScaind.get(env) != -1 &&
          quality_get_dblquality(env, p, &primal, kMeasureMaxPrimalInfeas, nullptr) == 0 &&
          quality_get_dblquality(env, p, &dual, kMeasureMaxDualInfeas, nullptr) == 0 &&
          (dual > lp_opt_tol(env, lp) || primal > kParamEprhs.get(env))) {
        ParamRunScope unscaled(env);
        unscaled.set_int(ZRV_PARAM_SCAIND, -1);
        sift_destroy_state(env, &state);
        state = sift_create_state(env, p, kind, &st);
        if (state) {
          state->iterations = res.iterations;
          state->phase1_iterations = res.phase1;
          st = sift_run(env, state, env_counter(env));
          res.iterations = state->iterations;
          res.phase1 = state->phase1_iterations;
          write_counters(p, res);
          sift_destroy_state(env, &state);
        }
      }
    }
  }
  // The state hangs on the problem again, also after an error, so that the
  // usual paths release it.
  if (state) sift_keep_lp_state(env, p, state);
  run.end();
  rand_set_state(env, static_cast<uint64_t>(rand_saved));
  if (st) {
    st = presolve_status_from_error(env, p, st, env_counter(env));
    if (st) {
      lp_free_solution(p);
      lp_factor_free(p);
      p->solstat = 0;
      st = presolve_status_from_error(env, p, st, env_counter(env));
    }
  }
  return st;
}

}  // namespace

int sift_optimize(Environment *env, Problem *lp, Stopwatch *sw) {
  if (!env_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (lp_solve_holds_unread_parts(lp)) return ZRVERR_UNSUPPORTED;
  if (env_not_in_team_run(env)) {
    OptimizerFrame f{};
    f.lp = lp;
    f.sw = sw;
    f.threads = ENTRY_THREADS_MAX;
    f.entry = sift_optimize;
    return entry_enter_team(env, &f);
  }
  // As every LP method: only a model with usable values is solved, and a
  // solution with non-finite values is never called optimal.
  int st = mdl_check_model_values(env, lp);
  if (st) return st;
  st = limit_push(env);
  if (!st) st = optimize(env, lp, sw);
  limit_pop(env);
  mdl_guard_solution(env, lp);
  return st;
}

SiftState *sift_create_state(Environment *env, Problem *sifted, int32_t start_kind, int *status) {
  *status = 0;
  auto *s = static_cast<SiftState *>(mem_calloc(1, sizeof(SiftState)));
  if (!s) {
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  s->sifted = sifted;
  s->work_status = SIFT_WORK_STOP;
  s->crossover = kParamBarcrossalg.get(env);
  s->start_kind = start_kind;
  const int32_t alg = kParamSiftalg.get(env);
  s->method = alg == 0 || alg == 5 ? 4 : alg;
  siftpert_init(s);
  *status = sift_set_pricing(s, nullptr, nullptr);
  if (*status) {
    mem_free(&s);
    return nullptr;
  }
  return s;
}

void sift_destroy_state(Environment *env, SiftState **state) {
  if (!state || !*state) return;
  SiftState *s = *state;
  sift_release_pricing(s);
  siftpert_free_bounds(s);
  mem_free(&s->origin);  // the three maps are one block
  if (s->work) lp_free(env, &s->work);
  mem_free(state);
}

// The state on its problem: an attached record (model/attached.h) the
// problem object releases on the changes below and at its destruction.
namespace {

constexpr RecordEventSet kSiftFree =
    LP_EVENTS_DROP_ALL | record_events({3, 6, 8, 10, 29, 30, 31, 32, 33, 34, 36, 37, 38, 39, 40, 41, 42, 43, 44, 47,
                                        49, 50, 51, 52, 53, 54, 55, 56, 59, 62});

void state_release(Environment *env, Problem *, AttachedRecord *rec, TickCounter *) {
  auto *s = static_cast<SiftState *>(rec->data);
  sift_destroy_state(env, &s);
}

void state_changed(Environment *env, Problem *lp, AttachedRecord *rec, int event, TickCounter *) {
  if (record_event_in(kSiftFree, event)) lp_record_drop(env, lp, rec);
}

constexpr AttachedRecordOps kSiftRecord = {state_release, state_changed, nullptr, nullptr, nullptr,
                                           nullptr,       nullptr,       nullptr, nullptr, nullptr};

}  // namespace

SiftState *sift_lp_state(const Problem *lp) {
  const AttachedRecord *r = lp_record_find(lp, &kSiftRecord);
  return r ? static_cast<SiftState *>(r->data) : nullptr;
}

SiftState *sift_take_lp_state(Problem *lp) {
  AttachedRecord *r = lp_record_find(lp, &kSiftRecord);
  if (!r) return nullptr;
  auto *s = static_cast<SiftState *>(r->data);
  lp_record_detach(lp, r);
  return s;
}

void sift_keep_lp_state(Environment *env, Problem *lp, SiftState *state) {
  sift_free_lp_state(env, lp);
  // Without room for the record the state goes: the next run starts afresh.
  if (!lp_record_attach(lp, &kSiftRecord, state)) sift_destroy_state(env, &state);
}

void sift_free_lp_state(Environment *env, Problem *lp) {
  if (AttachedRecord *r = lp_record_find(lp, &kSiftRecord)) lp_record_drop(env, lp, r);
}

int64_t sift_get_itcnt(Environment *env, Problem *lp) {
  int st = env_check(env, lp);
  Problem *p = lp;
  if (!st && !lp_resolve_fixed_for_query(lp, &p)) st = ZRVERR_NO_PROBLEM;
  if (!st && !lp_has_solution_record(p)) st = 1217;
  if (st) {
    if (env_valid(env)) err_report_env(env, st);
    return 0;
  }
  return p->solution->sift_itcnt;
}
