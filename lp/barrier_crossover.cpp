// The barrier optimizer as the LP drivers call it: presolve, the barrier run
// on the presolved problem (fresh, resumed, or skipped when a start is
// stored), the crossover in the simplex main loops, the mapping back to the
// full problem and the timing lines (see lp/barrier_crossover.h and
// barrier/interior/barrier_entry.h).
#include "lp/barrier_crossover.h"

#include <cstring>

#include "barrier/cones/cone_hooks.h"
#include "barrier/cones/cone_internal.h"
#include "barrier/interior/barrier_entry.h"
#include "barrier/interior/main_loop.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/interior/quadratic_hooks.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/lpcomp.h"
#include "model/problem.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "model/qpdata.h"
#include "runtime/mt/locks.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "lp/concurrent.h"
#include "simplex/dual/dual_simplex.h"
#include "lp/barrier_crossover.h"
#include "presolve/postsolve/unpresolve.h"
#include "lp/presolved_start.h"
#include "simplex/primal/primal_simplex.h"
#include "simplex/savestart.h"
#include "simplex/common/column_space.h"

namespace {

constexpr int kMethodNone = -1;
constexpr int kMethodPrimal = 1;
constexpr int kMethodDual = 2;
constexpr int kMethodConcurrent = 3;  // the concurrent optimizer in place of a crossover
constexpr int kBarrierMethod = 4;     // solution-record and presolve key of the barrier
constexpr int kKeyQp = 1;
constexpr int kKeyQpDual = 2;
constexpr int kKeyQcp = -1;

bool stopwatch_wanted(Environment *env) { return kParamSimdisplay.get(env) != 0; }

// The crossover method the frame starts from, and the run scope the frame
// sets its own values in (gone on every way out).
struct FrameParams {
  int32_t crossalg;
  ParamRunScope run;
  explicit FrameParams(Environment *e) : crossalg(kParamBarcrossalg.get(e)), run(e) {}
};

// The tighter stopping target of the barrier part of a crossover call: 0.1
// in place of 0 while the barrier runs, the earlier value back as soon as
// the barrier part is over.
struct TightTarget {
  Environment *env;
  ParamRunScope run;
  explicit TightTarget(Environment *e) : env(e), run(e) {}
  void begin() {
    if (kParamBarTighten.get(env) == 0.0) run.set(kParamBarTighten, 0.1);
  }
  void end() { run.end(); }
};

// Crossover method of a method code; 0 takes it from BARCROSSALG. -1 for an
// invalid code.
int resolve_method(Environment *env, const Problem *lp, int code, bool *valid) {
  *valid = true;
  switch (code) {
    case -1: case 'n': return kMethodNone;
    case 1: case 'O': case 'P': case 'o': case 'p': return kMethodPrimal;
    case 2: case 'D': case 'T': case 'd': case 't': return kMethodDual;
    case 0: break;
    default: *valid = false; return kMethodNone;
  }
  switch (kParamBarcrossalg.get(env)) {
    case -1: return kMethodNone;
    case 1: return kMethodPrimal;
    case 2: return kMethodDual;
    default:
      // Automatic: none for a QP; with more than one worker the primal and
      // the dual crossover race, whatever the problem's size. The race adds
      // the start of a second method and a copy of the problem. Measured
      // with the barrier method, presolve on and 13 threads, against the
      // primal crossover alone, on the models whose team has more than one
      // worker: deterministic time air04 208 ticks against 258, greenbea 108
      // against 106, seymour 96 against 94, fast0507 622 against 592, pilot
      // 318 against 275; wall time on a loaded machine 0.8 to 1.3 times.
      if (lp_is_qp(lp)) return kMethodNone;
      return team_size(env) > 1 ? kMethodConcurrent : kMethodPrimal;
  }
}

// A barrier solution record on the problem, with room for the crossover
// indicators. 0 or 1001.
int prepare_record(Environment *env, Problem *lp) {
  if (int st = lp_solution_init(lp, kBarrierMethod, lp_ticks(env))) return st;
  SolutionRecord *s = lp->solution;
  if (s->aux_block) return 0;
  const LpData *d = lp->data;
  const uint64_t c = static_cast<uint64_t>(d->colcap), m = static_cast<uint64_t>(d->rowcap);
  uint64_t size = 0;
  if (!mem_sizeof_arrays(&size, 3, 8ull, c, 8ull, c, 8ull, m)) return ZRVERR_NO_MEMORY;
  auto *block = static_cast<unsigned char *>(mem_calloc(1, size ? size : 1));
  if (!block) return ZRVERR_NO_MEMORY;
  s->aux_block = block;
  const uint64_t cc = (c * 8 + 15) / 16 * 16;
  s->aux1 = reinterpret_cast<double *>(block);
  s->aux2 = reinterpret_cast<double *>(block + cc);
  s->aux3 = reinterpret_cast<double *>(block + 2 * cc);
  return 0;
}

int entry_on(Environment *env, Problem *p, int32_t *near_feasible) {
  SolutionRecord *s = p->solution;
  return barrier_entry(env, p, s->x, s->slack, s->dj, s->pi, &s->objective, &s->primal_feasible,
                       &s->dual_feasible, &s->bar_itcnt, near_feasible, &s->aux_flag, s->aux1, s->aux2, s->aux3);
}

void swap_dual_statuses(int32_t *st) {
  if (*st == 2) *st = 3;
  else if (*st == 3) *st = 2;
  else if (*st == 21) *st = 22;
  else if (*st == 22) *st = 21;
}

// The aggregation before a barrier run on p. true when the barrier runs.
bool aggregation_allows(Environment *env, Problem *p, Stopwatch *total, int *status) {
  const bool skip = p->solstat > 0 || (lp_has_start(p) && kParamAdvind.get(env) != 0);
  if (skip) return true;
  int64_t its = 0;
  const int n = presolve_symmetry_aggregate(env, p, kBarrierMethod, total, &its);
  if (n) *status = n > 0 ? -n : n;
  return *status == 0 && p->solstat == 0;
}

// Stores the problem's result as its start; an error clears the status.
int store_start(Environment *env, Problem *p) {
  int st = splx_store_start(env, p, nullptr);
  if (st) p->solstat = 0;
  return st;
}

// The barrier iteration count a run left in p's solution record.
int64_t barrier_iterations(const Problem *p) { return p->solution ? p->solution->bar_itcnt : 0; }

}  // namespace

int bar_result_crossable(const Problem *lp, int32_t near_feasible) {
  const int32_t s = lp->solstat;
  if (s == 1 || s == 5 || s == 6 || s == 20) return 1;
  if (near_feasible) return s != 13 && s != 10 && s != 11 && s != 25;
  return 0;
}

int barrier_on_problem(Environment *env, Problem *lp, int reuse, int32_t *near_feasible, Stopwatch *total) {
  Stopwatch bsw;
  timer_init(&bsw);
  if (stopwatch_wanted(env)) timer_start(env, &bsw);
  else timer_clear(&bsw);
  *near_feasible = 0;

  int result = 0;
  bool presolved_here = false;
  Problem *r = nullptr;
  do {
    Problem *sub = lp;
    if (!lp_resolve_fixed_for_solve(lp, &sub)) {
      result = ZRVERR_NO_PROBLEM;
      break;
    }
    lp = sub;
    if ((result = lp_flush_pending(env, lp)) != 0) break;
    if (lp_is_mip(lp)) {
      result = ZRVERR_NOT_FOR_MIP;
      break;
    }
    const bool compress = splx_compression_wanted(env, lp);
    lp_unscale(env, lp);
    lp_invalidate_for_change(env, lp, 40);
    if ((result = prepare_record(env, lp)) != 0) break;

    if (!reuse && !lp->barrier_work) {
      presolved_here = true;
      if (!lp->presolve) {
        int st = lp_is_qp(lp) ? qp_hook_presolve(env, lp) : presolve_lp(env, lp, kBarrierMethod);
        if (st) {
          presolve_free_data(env, lp);
          lp_free_solution(lp);
          result = st;
          break;
        }
      }
    }
    const bool qp = lp_is_qp(lp) != 0;
    const bool linear_defaults =
        kParamReduce.get(env) == 3 && kParamPrelinear.get(env) == 1;
    enum { kPresolved, kDirect, kNested } path;
    if (qp && presolved_here) path = kPresolved;
    else if ((!qp || bar_separable_qdiag(lp)) && linear_defaults) path = presolved_here ? kPresolved : kDirect;
    else path = kNested;
    if (path == kPresolved && !lp->presolve) path = kDirect;

    int status = 0;
    bool unpresolve = false;
    int64_t bar_its = 0;
    if (path == kPresolved) {
      r = presolve_reduced(lp);
      if (!r) {
        status = 1;
        unpresolve = true;
      } else {
        lp_invalidate_for_change(env, r, 40);
        lp_unscale(env, r);
        if ((result = prepare_record(env, r)) != 0) {
          presolve_free_data(env, lp);
          lp_free_solution(lp);
          break;
        }
        CompressionHolder holder{};
        if (compress) lp_compress_matrix(env, lp, &holder);
        if (aggregation_allows(env, r, total, &status)) status = entry_on(env, r, near_feasible);
        else if (status == 0 && r->solstat > 0) status = r->solstat;  // the aggregation solved r
        bar_its = barrier_iterations(r);
        if (compress && (result = lp_decompress_matrix(env, lp, &holder)) != 0) {
          if (presolved_here) {
            presolve_free_data(env, lp);
            lp_free_solution(lp);
          }
          break;
        }
        if (status > 0) {
          r->solstat = status;
          unpresolve = true;
        }
      }
    } else if (path == kDirect) {
      if (aggregation_allows(env, lp, total, &status)) status = entry_on(env, lp, near_feasible);
      bar_its = barrier_iterations(lp);
    } else {
      r = lp->presolve ? presolve_reduced(lp) : lp;
      if (!r) {
        status = 1;
        unpresolve = true;
      } else {
        SplxParamHold<5> hold(env,
                              {ZRV_PARAM_REDUCE, ZRV_PARAM_PRELINEAR, ZRV_PARAM_PREIND, ZRV_PARAM_PREPASS,
                               ZRV_PARAM_PREDUAL},
                              {3, 1, 1, -1, 0});
        hold.run.set_int(ZRV_PARAM_REDUCE, 3);
        hold.run.set_int(ZRV_PARAM_PRELINEAR, 1);
        hold.run.set_int(ZRV_PARAM_PREIND, 1);
        hold.run.set_int(ZRV_PARAM_PREPASS, -1);
        hold.run.set_int(ZRV_PARAM_PREDUAL, -1);
        if (r->solstat <= 0 && aggregation_allows(env, r, total, &status) && r->solstat == 0) {
          const int h = hybrid_barrier_crossover(env, r, total, -1);
          if (h >= 1000 || h == BAR_NUMERICAL) status = -h;
          else if (h < 0) status = h;
        }
        if (status == 0) {
          if (r != lp && lp->presolve) {
            if (r->solution) unpresolve = true;
            else lp_free_solution(lp);
          }
          status = r->solstat;
        }
        bar_its = barrier_iterations(r);
      }
    }

    // Tail: statuses of a dualized problem, mapping back, storing.
    if (presolve_is_dualized(lp)) swap_dual_statuses(&status);
    if (unpresolve) {
      if (r && r->solution) r->solution->present = 1;
      int u = unpresolve_solution(env, lp, 1);
      if (!r) presolve_free_data(env, lp);
      if (lp->solution) lp->solution->bar_itcnt = bar_its;
      if (u) status = u > 0 ? -u : u;
    } else if (lp->solution) {
      lp->solution->bar_itcnt = bar_its;
    }
    if (status <= 0) {
      result = status;
    } else {
      lp->solstat = status;
      if (lp->solution) lp->solution->present = 1;
      result = store_start(env, lp);
    }
  } while (false);

  if (presolved_here && result != 0) {
    presolve_free_data(env, lp);
    lp_free_solution(lp);
  } else if (r && r != lp && r->solution && r->solstat > 0) {
    if (splx_store_start(env, r, nullptr)) r->solstat = 0;
  }
  if (stopwatch_wanted(env)) timer_log_elapsed(env, env->chan_results, "Barrier time = ", &bsw, -1, nullptr);
  if (result) result = presolve_status_from_error(env, lp, result, lp_ticks(env));
  return result;
}

namespace {

// Simplex counters of a crossover on the presolved problem, which the final
// simplex on the full problem continues from, and the crossover counters
// summed over both runs.
struct CrossCounters {
  int64_t itcnt = 0, phase1 = 0, third = 0;
  int64_t cross[4] = {0, 0, 0, 0};
  void take_iterations(const SolutionRecord *s) {
    itcnt = s->itcnt;
    phase1 = s->phase1_cnt;
    third = s->extra_count;
  }
  void add_cross(const SolutionRecord *s) {
    cross[0] += s->cross_ppush;
    cross[1] += s->cross_pexch;
    cross[2] += s->cross_dpush;
    cross[3] += s->cross_dexch;
  }
};

struct CrossSettings {
  double markowitz;
  int32_t ppriind, dpriind;
};

// The barrier's QCP path: presolve with the QCP key, the conic barrier (or
// the barrier when presolve removed the quadratic constraints), and the
// mapping back. *crossover_ok is cleared when the problem took a result.
int qcp_path(Environment *env, Problem *lp, int method, int *crossover_ok, Stopwatch *total) {
  const bool allowed = method == 0 ? (kParamBarcrossalg.get(env) <= 0)
                                   : (method == -1 || method == 'n');
  if (!allowed) return ZRVERR_NOT_FOR_QCP;
  if (lp->presolve && !lp_presolve_matches_params(env, lp, kBarrierMethod)) presolve_free_data(env, lp);
  lp_unscale(env, lp);
  if (!lp->presolve) {
    if (int st = presolve_lp(env, lp, kKeyQcp)) {
      // Without a presolve of quadratic constraints a problem already in
      // cone form goes to the conic barrier as it is; any other is refused.
      if (st != ZRVERR_UNSUPPORTED) return st;
      const int form = socp_problem_in_cone_form(lp);
      if (form != 1) return form < 0 ? ZRVERR_NO_MEMORY : st;
      return cone_barrier_entry(env, lp);
    }
  }
  Problem *r = lp->presolve ? presolve_reduced(lp) : lp;
  if (r) {
    int32_t near = 0;
    int st = lp_is_qcp(r) ? cone_barrier_entry(env, r) : barrier_on_problem(env, r, 1, &near, total);
    if (st) return st;
  }
  if (r == lp) {
    presolve_free_data(env, lp);
    return 0;
  }
  if (int st = prepare_record(env, lp)) return st;
  if ((!r || r->solution) && unpresolve_solution(env, lp, 3) == 0) {
    lp->solstat = r ? r->solstat : 1;
    lp->solution->present = 1;
    lp->solution->bar_itcnt = r && r->solution ? r->solution->bar_itcnt : 0;
    store_start(env, lp);
    *crossover_ok = 0;
  } else {
    if (r) lp->solstat = r->solstat;
    lp_free_solution(lp);
  }
  presolve_free_data(env, lp);
  return 0;
}

// One simplex run of the crossover (or the concurrent optimizer in its
// place) on p from what p holds.
int run_crossover(Environment *env, Problem *p, int method, const CrossCounters &from,
                  int32_t ppri, int32_t dpri, Stopwatch *total, double *markowitz, int aborted) {
  int restart = 1;
  if (method == kMethodConcurrent) return concurrent_optimize(env, p, total, 0);
  if (method == kMethodDual)
    return dual_simplex_main(env, p, from.itcnt, from.phase1, from.third, total, dpri, markowitz, aborted, &restart,
                             0);
  return primal_simplex_main(env, p, from.itcnt, from.phase1, from.third, total, ppri, markowitz, aborted, &restart,
                             0);
}

// The QP simplex as crossover on p (the KKT problem is built or brought up
// to date first). 0 or an error.
int qp_crossover(Environment *env, Problem *p, const CrossCounters &from, Stopwatch *total, double *markowitz,
                 int aborted, int method) {
  if (int st = qp_hook_kkt_problem(env, p, 0)) return st;
  qp_hook_kkt_sync_bounds(env, p);
  return qp_hook_simplex_loop(env, p, p->qp ? p->qp->kkt : nullptr, from.itcnt, from.phase1, from.third, total, markowitz, aborted, method, 0,
                         0);
}

// The frame between the checks and the end.
int frame(Environment *env, Problem *&lp, Stopwatch *outer, int code, FrameParams &saved, int *crossover_ok,
          Stopwatch *total, Stopwatch *xsw, bool *xtime_wanted) {
  // Parameter conflicts.
  const int32_t soltype = kParamSolutiontype.get(env);
  if (saved.crossalg == -1 && (soltype == 1 || soltype == 2)) return ZRVERR_INCOMPATIBLE_PARAMS;
  if (soltype == 2) saved.run.set_int(ZRV_PARAM_BARCROSSALG, -1);

  Problem *sub = lp;
  if (!lp_resolve_fixed_for_solve(lp, &sub)) return ZRVERR_NO_PROBLEM;
  lp = sub;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  timer_start(env, total);
  if (outer) timer_add_elapsed(env, total, outer);
  timer_clear(xsw);
  if (kParamBardisplay.get(env) == 0) saved.run.set_int(kParamPresolveDisplay.number, 0);

  if (lp_is_qcp(lp)) return qcp_path(env, lp, code, crossover_ok, total);

  const bool compress = splx_compression_wanted(env, lp);
  bool valid = true;
  int method = resolve_method(env, lp, code, &valid);
  if (!valid) return ZRVERR_BAD_METHOD;
  const bool qp = lp_is_qp(lp) != 0;
  CrossSettings cs{};
  cs.markowitz = kParamEpmrk.get(env);
  if (kParamNumericalemphasis.get(env) && cs.markowitz == 0.01) cs.markowitz = 0.9;
  cs.ppriind = kParamPpriind.get(env);
  cs.dpriind = kParamDpriind.get(env);

  // Warm-start hygiene: what of an earlier run is used again.
  const bool advind = kParamAdvind.get(env) != 0;
  const bool match = (qp && method != kMethodNone)
                         ? (lp_presolve_matches_params(env, lp, kKeyQp) || lp_presolve_matches_params(env, lp, kKeyQpDual))
                         : lp_presolve_matches_params(env, lp, kBarrierMethod) != 0;
  if (!advind) bar_free_work(lp, lp_ticks(env));
  if (!(match && advind)) presolve_free_data(env, lp);

  int32_t near = 0;
  if (method == kMethodNone) {
    *crossover_ok = 0;
    saved.run.set_int(ZRV_PARAM_BARCROSSALG, -1);
    int st = barrier_on_problem(env, lp, 0, &near, total);
    saved.run.set_int(ZRV_PARAM_BARCROSSALG, saved.crossalg);
    return st;
  }

  bool run_barrier = true;
  if (lp->presolve && advind) {
    Problem *pre = presolve_reduced(lp);
    if (pre && !pre->barrier_work && !(lp_has_primal_start(pre) && lp_has_dual_start(pre)) &&
        ((lp_has_primal_start(lp) && lp_has_dual_start(lp)) || lp->barrier_work)) {
      run_barrier = false;
      presolve_free_data(env, lp);
    }
  } else if (!lp->presolve && advind && lp_has_primal_start(lp)) {
    run_barrier = !lp_has_dual_start(lp);
  }

  TightTarget tight(env);
  tight.begin();
  CrossCounters cc;
  bool unpresolved = false;
  int aborted = 0;
  // The barrier iteration count of the last barrier run of this call (0
  // when none ran): the runs on the presolved problem leave it there, and
  // the full problem's record is rebuilt by the runs that follow.
  int64_t bar_its = 0;
  int32_t ppri = cs.ppriind, dpri = cs.dpriind;
  int st = 0;
  bool had_start_on_r = false;

  if (!run_barrier && lp->barrier_work) {
    // Resume the kept barrier work, then cross over on the problem.
    st = barrier_on_problem(env, lp, 1, &near, total);
    aborted = lp_stat_is_aborted(lp);
    bar_its = barrier_iterations(lp);
    if (st && !near) return st;
    *crossover_ok = bar_result_crossable(lp, near);
    tight.end();
    if (!*crossover_ok) return 0;
  } else if (!run_barrier) {
    // Crossover straight from the stored start.
    if (qp) {
      if (!bar_separable_qdiag(lp)) {
        int q = qp_hook_factor_q(env, lp->qp, lp->data->objsense);
        if (q) return presolve_limit_error(q);
      }
      if (!qp_hook_convexity_test(lp, 1, lp_ticks(env))) {
        msg_printf(env->chan_error, err_get_message(env, ZRVERR_NONCONVEX), "objective");
        return -ZRVERR_NONCONVEX;
      }
    }
    tight.end();
  } else {
    lp_invalidate_for_change(env, lp, 50);
    lp_unscale(env, lp);
    if (!lp->presolve) {
      st = presolve_lp(env, lp, qp ? kKeyQp : kBarrierMethod);
      if (st) return st;
    }
    saved.run.set_int(ZRV_PARAM_ADVIND, 1);
    if (!lp->presolve) {
      st = barrier_on_problem(env, lp, 1, &near, total);
      aborted = lp_stat_is_aborted(lp);
      bar_its = barrier_iterations(lp);
      if (st && !near) return st;
      *crossover_ok = bar_result_crossable(lp, near);
      tight.end();
      if (!*crossover_ok) return 0;
    } else {
      Problem *r = presolve_reduced(lp);
      bool basic_back = false;  // step: a basis to map back
      if (!r) {
        basic_back = true;
      } else {
        bool cross_on_r = !r->barrier_work && lp_has_primal_start(r) && lp_has_dual_start(r);
        if (!cross_on_r) {
          CompressionHolder holder{};
          if (compress) lp_compress_matrix(env, lp, &holder);
          st = barrier_on_problem(env, r, 1, &near, total);
          bar_its = barrier_iterations(r);
          if (compress) {
            if (int d = lp_decompress_matrix(env, lp, &holder)) return d;
          }
          aborted = lp_stat_is_aborted(r);
          *crossover_ok = bar_result_crossable(r, near);
          if (st) return st;
          cross_on_r = *crossover_ok != 0;
        }
        if (cross_on_r) {
          had_start_on_r = lp_has_primal_start(r) && lp_has_dual_start(r);
          tight.end();
          timer_resume(env, xsw);
          CrossCounters zero;
          // Presolve may leave a QP's reduced problem without a quadratic
          // part: that reduced LP crosses over as an LP.
          if (qp && lp_is_qp(r)) {
            st = qp_crossover(env, r, zero, total, &cs.markowitz, aborted, method);
            *crossover_ok = lp_has_qp_simplex_solution_status(r);
          } else {
            st = run_crossover(env, r, method, zero, cs.ppriind, cs.dpriind, total, &cs.markowitz, aborted);
            if (method == kMethodConcurrent) {
              method = r->solution && r->solution->method == kMethodDual ? kMethodDual : kMethodPrimal;
            }
            *crossover_ok = lp_has_basic_solution_status(r);
            aborted = lp_stat_is_aborted(r);
          }
          if (st) return st;
          timer_stop(env, xsw);
          if (r->solution) {
            cc.take_iterations(r->solution);
            cc.add_cross(r->solution);
          }
          const int32_t rs = r->solstat;
          if (rs == 1 || rs == 2 || rs == 3 || rs == 5) lp_invalidate_for_change(env, r, 58);
          basic_back = *crossover_ok != 0;
        }
      }
      if (basic_back) {
        if (!qp && splx_install_presolved_optimum(env, lp, method == kMethodDual ? kMethodDual : kMethodPrimal) == 0) {
          lp->solution->bar_itcnt = bar_its;
          return 0;
        }
        if (unpresolve_solution(env, lp, 0) == 0) unpresolved = true;
        else presolve_free_data(env, lp);
      } else {
        // No basis: map the barrier solution back.
        if ((st = prepare_record(env, lp)) != 0) return st;
        if (r && r->solution && r->solution->present && unpresolve_solution(env, lp, 1) == 0) {
          int32_t s = r->solstat;
          if (presolve_is_dualized(lp)) swap_dual_statuses(&s);
          lp->solstat = s;
          lp->solution->present = 1;
          lp->solution->bar_itcnt = bar_its;
          store_start(env, lp);
          *crossover_ok = 0;
          tight.end();
          return 0;
        }
        presolve_free_data(env, lp);
        lp_free_solution(lp);
        *crossover_ok = 1;
      }
      if (lp->presolve && !presolve_run_active(lp) && !lp_presolve_should_run(presolve_reduced(lp)))
        presolve_free_data(env, lp);
      tight.end();
      if (unpresolved) {
        ppri = 1;
        dpri = 4;
        saved.run.set_int(ZRV_PARAM_PERIND, 0);
      }
    }
  }

  // Final simplex on the problem.
  *xtime_wanted = (lp_has_primal_start(lp) && lp_has_dual_start(lp)) || had_start_on_r;
  timer_resume(env, xsw);
  if (qp) {
    st = qp_crossover(env, lp, cc, total, &cs.markowitz, aborted, method);
    if (lp->solution) cc.add_cross(lp->solution);
  } else {
    const int32_t poll = kParamPollTermination.get(env);
    if (poll == 0) saved.run.set_int(kParamPollTermination.number, -1);
    st = run_crossover(env, lp, method, cc, ppri, dpri, total, &cs.markowitz, aborted);
    if (lp->solution) cc.add_cross(lp->solution);
    if (st == ZRVERR_NO_MEMORY && ppri == 1 && unpresolved && method == kMethodPrimal) {
      CrossCounters again;
      if (lp->solution) again.take_iterations(lp->solution);
      st = run_crossover(env, lp, kMethodPrimal, again, -1, dpri, total, &cs.markowitz, aborted);
      if (lp->solution) cc.add_cross(lp->solution);
    }
    if (poll == 0) saved.run.set_int(kParamPollTermination.number, 0);
  }
  if (lp->solution) {
    SolutionRecord *s = lp->solution;
    s->bar_itcnt = bar_its;
    s->cross_ppush = cc.cross[0];
    s->cross_pexch = cc.cross[1];
    s->cross_dpush = cc.cross[2];
    s->cross_dexch = cc.cross[3];
  }
  timer_stop(env, xsw);
  return st;
}

}  // namespace

int hybrid_barrier_crossover(Environment *env, Problem *lp, Stopwatch *outer, int method) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  splx_profile_callback(env, 2);
  Stopwatch total, xsw;
  timer_init(&total);
  timer_init(&xsw);
  int crossover_ok = 1;
  bool xtime_wanted = false;
  int st;
  {
    FrameParams saved(env);
    st = frame(env, lp, outer, method, saved, &crossover_ok, &total, &xsw, &xtime_wanted);
    if (st == 0 && stopwatch_wanted(env)) {
      if (xtime_wanted) timer_log_elapsed(env, env->chan_results, "Total crossover time = ", &xsw, -1, nullptr);
      char label[64];
      snprintf(label, sizeof label, "\nTotal time on %d threads = ", team_barrier_threads(env));
      timer_log_elapsed(env, env->chan_results, label, &total, -1, nullptr);
    }
    if (crossover_ok && lp_is_valid(lp) && lp->presolve && presolve_reduced(lp) &&
        !lp_presolve_should_run(presolve_reduced(lp)))
      presolve_free_data(env, lp);
  }
  if (st) st = presolve_status_from_error(env, lp, st, lp_ticks(env));
  splx_profile_callback(env, 3);
  return st;
}
