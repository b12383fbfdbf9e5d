// One sifting run on a state: the parameters work LPs are solved under, the
// work LP built or reloaded, the initial columns, then pricing and work LP
// solves in phase 1 (feasibility: artificials take up what the held columns
// leave unsatisfied, and their sum is minimised) and phase 2 (optimality)
// until no column prices out, a limit is reached, or the problem is found
// infeasible or unbounded. At the end the work LP's basis, completed with the
// held columns' statuses, is loaded into the sifted problem and a simplex
// run from it finishes the solution there.
#include <cmath>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "lp/optimizer_entries.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "simplex/common/records.h"
#include "lp/sift.h"
#include "lp/sift_api.h"

namespace {

constexpr double kNoObjective = 1e75;

// The objective-limit statuses of the primal and the dual side, besides the
// simplex statuses of simplex/common/records.h.
enum : int32_t { STAT_PRIM_OBJ_LIM = 21, STAT_DUAL_OBJ_LIM = 22 };

// A failure of a nested optimizer call: reported here and returned negated.
int nested(Environment *env, int st) { return st > 0 ? -err_report_env(env, st) : st; }

// The subproblem method ZRV_PARAM_SIFTALG asks for (0 means the barrier).
int32_t default_method(Environment *env) {
  const int32_t a = kParamSiftalg.get(env);
  return a == 0 || a == 5 ? 4 : a;
}

int32_t work_solution_type(Environment *env, SiftState *s, int *pfeas = nullptr, int *dfeas = nullptr) {
  int type = 0;
  if (soln_info(env, s->work, nullptr, &type, pfeas, dfeas)) return 0;
  return type;
}

// The work status of the work LP's solution status.
int32_t map_status(Environment *env, SiftState *s) {
  switch (s->work->solstat) {
    case ZRV_STAT_OPTIMAL:
    case ZRV_STAT_OPTIMAL_INFEAS: return SIFT_WORK_OPTIMAL;
    case ZRV_STAT_UNBOUNDED: return SIFT_WORK_UNBOUNDED;
    case ZRV_STAT_INFEASIBLE: return SIFT_WORK_INFEASIBLE;
    case ZRV_STAT_NON_OPTIMAL: {
      int pf = 0, df = 0;
      work_solution_type(env, s, &pf, &df);
      if (pf == 1 && df == 1) return SIFT_WORK_OPTIMAL;
      if (pf == 1) return SIFT_WORK_UNBOUNDED;
      if (df == 1) return SIFT_WORK_INFEASIBLE;
      return SIFT_WORK_STOP;
    }
    case ZRV_STAT_TIME_LIMIT:
    case ZRV_STAT_DETTIME_LIMIT: return SIFT_WORK_STOP;
    case ZRV_STAT_OBJECTIVE_LIMIT:
    case STAT_PRIM_OBJ_LIM:
    case STAT_DUAL_OBJ_LIM: return s->phase == 1 ? SIFT_WORK_OPTIMAL : SIFT_WORK_STOP;
    default:
      if (kParamSiftdisplay.get(env) > 0 && s->sifted->origin == s->sifted)
        msg_printf(env->chan_results, "Failure to solve work LP\n");
      return SIFT_WORK_STOP;
  }
}

int call_pricing(Environment *env, SiftState *s) {
  if (!s->pricing) return ZRVERR_UNSUPPORTED;
  EnvGuard guard;
  lock_env_guard_acquire(&guard, env);
  int st = s->pricing(env, s, 0, s->pricing_data);
  lock_env_guard_release(&guard);
  return st;
}

// A nonbasic status of the problem's basis for a held column, kept only when
// it names a finite bound; otherwise the column's own held status.
int32_t held_status(const LpData *d, int32_t j, int32_t basis_status) {
  if (basis_status == 0 && d->lb[j] > -LP_INFBOUND) return SIFT_AT_LOWER;
  if (basis_status == 2 && d->ub[j] < LP_INFBOUND) return SIFT_AT_UPPER;
  if (d->lb[j] > -LP_INFBOUND) return SIFT_AT_LOWER;
  return d->ub[j] < LP_INFBOUND ? SIFT_AT_UPPER : SIFT_FREE_ZERO;
}

// ---------------------------------------------------------------------------
// Initial columns.

// A values-and-duals start of the sifted problem carried onto the work LP:
// the start record's values (kept scaled, 'G' rows negated, duals negated
// for maximization) go back to the caller's units and are given position by
// position, 0 for the artificials; row values and duals are the rows' own.
int carry_start_values(Environment *env, SiftState *s) {
  const StartRecord *rec = s->sifted->start;
  if (!rec || (!rec->x && !rec->pi) || s->work_cols == 0) return 0;
  const LpData *d = s->sifted->data;
  const int32_t m = d->nrows, w = s->work_cols;
  const double *r = d->rowscale, *c = d->colscale;
  const double sign = d->objsense < 0 ? -1.0 : 1.0;
  SiftScratch<double> x(w), rows(m), dj(w), pi(m);
  if (!x.p || !rows.p || !dj.p || !pi.p) return ZRVERR_NO_MEMORY;
  for (int32_t p = 0; p < w; ++p) {
    const int32_t j = s->origin[p];
    x.p[p] = j < 0 || !rec->x ? 0.0 : c ? rec->x[j] / c[j] : rec->x[j];
    dj.p[p] = j < 0 || !rec->dj ? 0.0 : sign * (c ? rec->dj[j] * c[j] : rec->dj[j]);
  }
  for (int32_t i = 0; i < m; ++i) {
    const double v = !rec->rowact ? 0.0 : d->sense[i] == 'G' ? -rec->rowact[i] : rec->rowact[i];
    rows.p[i] = r ? v * r[i] : v;
    pi.p[i] = !rec->pi ? 0.0 : sign * (r ? rec->pi[i] / r[i] : rec->pi[i]);
  }
  return lp_copystart(env, s->work, nullptr, nullptr, rec->x ? x.p : nullptr, rec->x ? rows.p : nullptr,
                      rec->pi ? dj.p : nullptr, rec->pi ? pi.p : nullptr);
}

int initial_columns(Environment *env, SiftState *s) {
  if (int st = call_pricing(env, s)) return st;
  const LpData *d = s->sifted->data;
  const int32_t m = d->nrows, n = d->ncols;
  if (s->work_cols < 2 * m) {
    // A crash basis of the sifted problem: its basic columns and the column
    // singletons start in the work LP, the others are held where the basis
    // puts them.
    {
      ParamRunScope crash(env);
      crash.set_long(ZRV_PARAM_ITLIM, 0);
      crash.set_int(ZRV_PARAM_PPRIIND, -1);
      crash.set_int(ZRV_PARAM_PREIND, 0);
      crash.set_int(ZRV_PARAM_SCAIND, s->saved_scaling);
      int st = entry_primal_simplex(env, s->sifted, nullptr);
      if (st) return nested(env, st);
    }
    int type = 0;
    soln_info(env, s->sifted, nullptr, &type, nullptr, nullptr);
    SiftScratch<int32_t> cstat(n), list(n);
    if (!cstat.p || !list.p) return ZRVERR_NO_MEMORY;
    if (type != 1 || query_get_base(env, s->sifted, cstat.p, nullptr) != 0) {
      s->work_status = SIFT_WORK_ABANDONED;
      return 0;
    }
    s->start_kind = SIFT_START_BASIS;
    int32_t c = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (s->position[j] >= 0) continue;
      if (cstat.p[j] == 1 || d->matcnt[j] == 1) list.p[c++] = j;
      else s->colstat[j] = held_status(d, j, cstat.p[j]);
    }
    if (int st = sift_add_columns(env, s, list.p, c)) return st;
    if (int st = sift_reset_work_rhs(env, s)) return st;
  }
  s->protected_count = s->work_cols;
  if (s->start_kind == SIFT_START_VALUES) return carry_start_values(env, s);
  // The start basis of the sifted problem, carried onto the work LP.
  if (s->start_kind == SIFT_START_BASIS && lp_has_basis(s->sifted)) {
    SiftScratch<int32_t> cstat(n), rstat(m), wstat(s->work_cols);
    if (!cstat.p || !rstat.p || !wstat.p) return ZRVERR_NO_MEMORY;
    if (query_get_base(env, s->sifted, cstat.p, rstat.p) == 0) {
      for (int32_t p = 0; p < s->work_cols; ++p) wstat.p[p] = s->origin[p] < 0 ? 0 : cstat.p[s->origin[p]];
      if (int st = lp_copybase(env, s->work, wstat.p, rstat.p)) return st;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Phases.

// Row activity of the work LP's columns (artificials left out) at their
// values clipped to their bounds, and from it the amount the artificial of
// each row must supply.
int enter_phase1(Environment *env, SiftState *s) {
  const LpData *d = s->sifted->data;
  const int32_t m = d->nrows, w = s->work_cols;
  SiftScratch<double> x(w), act(m), rhs(m), r(m);
  if (!x.p || !act.p || !rhs.p || !r.p) return ZRVERR_NO_MEMORY;
  const bool have_x = w > 0 && work_solution_type(env, s) != 0 && soln_get_x(env, s->work, x.p, 0, w - 1) == 0;
  if (m > 0) {
    if (int st = query_get_rhs(env, s->work, rhs.p, 0, m - 1)) return st;
  }
  for (int32_t i = 0; i < m; ++i) act.p[i] = 0.0;
  const double *lbv = s->pert_lb ? s->pert_lb : d->lb;
  const double *ubv = s->pert_ub ? s->pert_ub : d->ub;
  for (int32_t p = 0; p < w; ++p) {
    const int32_t j = s->origin[p];
    if (j < 0) continue;
    double v = have_x ? x.p[p] : 0.0;
    if (!have_x && lbv[j] <= -LP_INFBOUND && ubv[j] < LP_INFBOUND) v = ubv[j];
    v = std::fmax(v, lbv[j]);
    v = std::fmin(v, ubv[j]);
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) act.p[d->matind[k]] += d->matval[k] * v;
  }
  SiftScratch<int32_t> idx(2 * int64_t(m)), oidx(m);
  SiftScratch<char> kind(2 * int64_t(m));
  SiftScratch<double> val(2 * int64_t(m)), oval(m);
  if (!idx.p || !oidx.p || !kind.p || !val.p || !oval.p) return ZRVERR_NO_MEMORY;
  int32_t nb = 0, no = 0;
  for (int32_t i = 0; i < m; ++i) {
    double lo = rhs.p[i], hi = rhs.p[i];
    switch (d->sense[i]) {
      case 'L': lo = -INFINITY; break;
      case 'G': hi = INFINITY; break;
      case 'R': {
        double rg = d->rngval ? d->rngval[i] : 0.0;
        if (d->rowscale) rg /= d->rowscale[i];
        (rg >= 0 ? hi : lo) += rg;
        break;
      }
      default: break;
    }
    double ri = act.p[i] < lo ? lo - act.p[i] : act.p[i] > hi ? hi - act.p[i] : 0.0;
    if (std::fabs(ri) <= 1e-13 * (1.0 + std::fabs(rhs.p[i]))) continue;
    idx.p[nb] = i;
    kind.p[nb] = ri > 0 ? 'U' : 'L';
    val.p[nb++] = ri > 0 ? ri + m : ri - m;
    oidx.p[no] = i;
    oval.p[no++] = ri > 0 ? 1.0 : -1.0;
  }
  if (int st = chg_bds(env, s->work, nb, idx.p, kind.p, val.p)) return st;
  if (int st = chg_objsen(env, s->work, 1)) return st;
  if (s->phase != 1) {
    if (int st = sift_set_work_objective(env, s, 0.0)) return st;
    s->phase = 1;
  }
  if (int st = chg_obj(env, s->work, no, oidx.p, oval.p)) return st;
  s->run_params->set_dbl(ZRV_PARAM_OBJLLIM, 0.01 * kParamEprhs.get(env));
  return sift_solve_work(env, s);
}

int enter_phase2(Environment *env, SiftState *s) {
  if (s->phase == 2) return 0;
  if (s->phase == 0) {
    s->phase = 2;
    s->protected_count = s->work_cols;
    return 0;
  }
  if (int st = entry_primal_simplex(env, s->work, nullptr)) return nested(env, st);
  s->work_status = map_status(env, s);
  if (s->work_status == SIFT_WORK_STOP) return 0;
  // Columns the phase-1 solution leaves at a bound with a reduced cost that
  // keeps them there are dropped.
  const int32_t w = s->work_cols;
  SiftScratch<double> dj(w);
  SiftScratch<int32_t> cstat(w), drop(w);
  if (!dj.p || !cstat.p || !drop.p) return ZRVERR_NO_MEMORY;
  int32_t nd = 0;
  if (w > 0 && soln_get_dj(env, s->work, dj.p, 0, w - 1) == 0 && query_get_base(env, s->work, cstat.p, nullptr) == 0) {
    const double eps = kParamEpopt.get(env);
    for (int32_t p = s->protected_count; p < w; ++p) {
      if (s->origin[p] < 0) continue;
      if ((cstat.p[p] == 0 && dj.p[p] > eps) || (cstat.p[p] == 2 && dj.p[p] < -eps)) drop.p[nd++] = s->origin[p];
    }
  }
  if (int st = sift_remove_columns(env, s, drop.p, nd)) return st;
  s->run_params->set_dbl(ZRV_PARAM_OBJLLIM, -1e75);
  s->phase = 2;
  if (int st = sift_reload_work_lp(env, s)) return st;
  int st = sift_solve_work(env, s);
  if (!st) s->protected_count = s->work_cols;
  return st;
}

// ---------------------------------------------------------------------------
// Iterations.

void log_iteration(Environment *env, SiftState *s, bool phase1, double obj) {
  const int32_t display = kParamSiftdisplay.get(env);
  if (display == 0) return;
  Channel *ch = env->chan_results;
  if (display == 2) msg_printf(ch, "\n");
  msg_printf(ch, "Sifting iteration %4lld [%5lld]:   ", static_cast<long long>(s->iterations),
             static_cast<long long>(s->work_cols - s->sifted->data->nrows));
  if (!phase1) msg_printf(ch, "Objective     = %20.6f\n", obj);
  else if (s->saved_scaling == -1) msg_printf(ch, "Infeasibility = %20.6f\n", obj);
  else msg_printf(ch, "Scaled infeas = %20.6f\n", obj);
  if (display == 2) msg_printf(ch, "\n");
}

// The tighter tolerance of phase 1 lasts as long as the iterations.
struct TightenedTolerance {
  SiftState *s;
  ~TightenedTolerance() {
    s->opt_tol_cap = 0.0;
    if (s->work) s->work->opt_tol_cap = 0.0;
  }
};

int iterations(Environment *env, SiftState *s) {
  if (s->work_status != SIFT_WORK_OPTIMAL) return 0;
  const bool phase1 = s->phase == 1;
  TightenedTolerance tightened{s};
  const int64_t limit = kParamSiftitlim.get(env);
  for (;;) {
    if (s->iterations >= limit) {
      s->work_status = SIFT_WORK_STOP;
      return 0;
    }
    if (int st = siftpert_track_progress(env, s)) return st;
    s->changed = s->added = s->removed = 0;
    if (int st = call_pricing(env, s)) return st;
    if (!s->changed) {
      // In phase 1 the tolerance is lowered tenfold and the pricing tried
      // again, down to the parameter's smallest value. The lower value is
      // the run's own: the pricing and the work LP's solves take it, the
      // user's parameter stays as set.
      const double eps = sift_opt_tol(env, s);
      double dflt = 0.0, smallest = 0.0, largest = 0.0;
      if (!phase1 || eps <= 1e-10) return 0;
      const double lower = std::fmax(eps * 0.1, 1e-10);
      if (param_info_dbl(env, ZRV_PARAM_EPOPT, &dflt, &smallest, &largest) != 0 || lower < smallest) return 0;
      s->opt_tol_cap = lower;
      if (s->work) s->work->opt_tol_cap = lower;
      continue;
    }
    if (int st = siftpert_start(env, s)) return st;
    if (int st = sift_solve_work(env, s)) return st;
    int type = 0;
    if (int st = soln_info(env, s->work, nullptr, &type, nullptr, nullptr)) return nested(env, st);
    double obj = kNoObjective;
    if (type != 0) {
      if (int st = ZRVsiftgetobjval(env, s, &obj)) return st > 0 ? -st : st;
      if (s->added || s->removed) {
        if (phase1) ++s->phase1_iterations;
        ++s->iterations;
        log_iteration(env, s, phase1, obj);
      }
    }
    if (s->work_status == SIFT_WORK_INFEASIBLE) return 0;
    if (phase1 && kParamObjllim.get(env) >= obj) return 0;
    if (s->work_status != SIFT_WORK_OPTIMAL) return 0;
  }
}

// Every artificial within the feasibility tolerance of 0 and every other
// column within it of its bounds.
bool work_point_feasible(Environment *env, SiftState *s) {
  const LpData *d = s->sifted->data;
  const int32_t w = s->work_cols;
  const double tol = kParamEprhs.get(env);
  SiftScratch<double> x(w);
  if (!x.p || (w > 0 && soln_get_x(env, s->work, x.p, 0, w - 1))) return false;
  for (int32_t p = 0; p < w; ++p) {
    const int32_t j = s->origin[p];
    if (j < 0 ? std::fabs(x.p[p]) > tol : (x.p[p] < d->lb[j] - tol || x.p[p] > d->ub[j] + tol)) return false;
  }
  return true;
}

// The phase machine after the first solve.
int run_phases(Environment *env, SiftState *s) {
  const int32_t dflt = default_method(env);
  int reentry = 0;
  enum Step { L, P1, C, P2, END } step;
  if (s->phase == 1) {
    step = P1;
  } else {
    s->method = dflt;
    step = L;
  }
  int st = 0;
  auto ws = [&] { return s->work_status; };
  while (step != END) {
    switch (step) {
      case L:
        if (s->phase == 2) {
          step = P2;
          break;
        }
        s->method = 1;
        ++reentry;
        step = ws() >= SIFT_WORK_UNBOUNDED ? END : P1;
        break;
      case P1: {
        if (ws() == SIFT_WORK_STOP) return 0;
        const int32_t before = s->work_cols;
        if ((st = iterations(env, s)) || ws() == SIFT_WORK_STOP) return st;
        if (ws() == SIFT_WORK_INFEASIBLE) {
          if (work_solution_type(env, s) == 0) return 0;
          if ((st = enter_phase1(env, s))) return st;
          if (ws() == SIFT_WORK_INFEASIBLE) return 0;
        } else {
          if (reentry > 3 && s->work_cols == before) return 0;
          double obj = 0.0;
          if ((st = soln_get_objval(env, s->work, &obj))) return nested(env, st);
          if (obj > kParamEprhs.get(env) && !work_point_feasible(env, s)) return 0;  // infeasible
          if ((st = enter_phase2(env, s))) return st;
        }
        step = C;
        break;
      }
      case C:
        if (s->phase == 1) {
          step = P1;
        } else if (reentry < 2) {
          s->method = dflt;
          step = L;
        } else {
          step = P2;
        }
        break;
      case P2:
        if ((st = iterations(env, s))) return st;
        if (ws() == SIFT_WORK_OPTIMAL) {
          if (!siftpert_is_active(s)) return 0;
          if ((st = siftpert_remove(env, s))) return st;
          const int32_t keep = s->method;
          const int32_t alg = kParamSiftalg.get(env);
          if (s->method != 4 && (alg == 0 || alg == 5)) s->method = 2;
          st = sift_solve_work(env, s);
          s->method = keep;
          if (st) return st;
        }
        if (ws() == SIFT_WORK_UNBOUNDED || ws() == SIFT_WORK_STOP) return 0;
        if (ws() == SIFT_WORK_INFEASIBLE && (st = enter_phase1(env, s))) return st;
        step = s->phase == 2 ? P2 : L;
        break;
      case END: break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The result carried back to the sifted problem.

int store_solution(Environment *env, SiftState *s) {
  if (s->work_status == SIFT_WORK_ABANDONED) return 0;
  Problem *lp = s->sifted;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols, w = s->work_cols;
  lp->solstat = 0;
  if (work_solution_type(env, s) == 0) {
    lp_free_solution(lp);
    lp_factor_free(lp);
    lp->solstat = s->work->solstat;
    return 0;
  }
  // The basis of the sifted problem: work LP statuses for the columns it
  // holds, held statuses for the others; a row whose artificial is basic
  // gets a basic slack.
  SiftScratch<int32_t> cstat(n), rstat(m), wc(w);
  if (!cstat.p || !rstat.p || !wc.p) return ZRVERR_NO_MEMORY;
  int st = query_get_base(env, s->work, wc.p, rstat.p);
  if (st) return nested(env, st);
  for (int32_t j = 0; j < n; ++j)
    cstat.p[j] = s->position[j] >= 0 ? wc.p[s->position[j]] : s->colstat[j];
  for (int32_t p = 0; p < w; ++p)
    if (s->origin[p] < 0 && wc.p[p] == 1) rstat.p[-s->origin[p] - 1] = 1;
  if ((st = lp_copybase(env, lp, cstat.p, rstat.p))) return st;
  {
    ParamRunScope last(env);
    if (s->work_status != SIFT_WORK_OPTIMAL) last.set_long(ZRV_PARAM_ITLIM, 0);
    last.set_int(ZRV_PARAM_SCAIND, s->saved_scaling);
    last.set_int(ZRV_PARAM_PPRIIND, -1);
    st = s->method == 2 || s->method == 3 ? entry_dual_simplex(env, lp, nullptr) : entry_primal_simplex(env, lp, nullptr);
    if (st) return nested(env, st);
  }
  const int32_t ls = lp->solstat;
  if (ls != ZRV_STAT_OPTIMAL && ls != ZRV_STAT_UNBOUNDED && ls != ZRV_STAT_INFEASIBLE) {
    int32_t stat, pf = 0, df = 0;
    if (s->phase == 2) {
      pf = 1;
      df = s->work_status == SIFT_WORK_OPTIMAL;
      stat = df ? ZRV_STAT_OPTIMAL : s->work_status == SIFT_WORK_UNBOUNDED ? ZRV_STAT_UNBOUNDED : s->work->solstat;
    } else if (s->phase == 1) {
      stat = s->work_status == SIFT_WORK_STOP ? s->work->solstat : ZRV_STAT_INFEASIBLE;
    } else {
      stat = s->work_status == SIFT_WORK_INFEASIBLE  ? ZRV_STAT_INFEASIBLE
             : s->work_status == SIFT_WORK_UNBOUNDED ? ZRV_STAT_UNBOUNDED
                                                     : s->work->solstat;
    }
    // A run stopped by a sifting limit is not optimal for the sifted problem,
    // however optimal its last work LP was: it keeps the simplex's limit
    // status.
    if (s->work_status == SIFT_WORK_STOP && (stat == ZRV_STAT_OPTIMAL || stat == ZRV_STAT_OPTIMAL_INFEAS)) {
      stat = ls ? ls : ZRV_STAT_ITERATION_LIMIT;
      df = 0;
    }
    lp->solstat = stat;
    if (lp->solution) {
      lp->solution->primal_feasible = pf;
      lp->solution->dual_feasible = df;
    }
  }
  if (SolutionRecord *sol = lp->solution) {
    const SolutionRecord *ws = s->work->solution;
    if (ws && ws->diverging_index >= 0 && sol->diverging_index < 0) {
      const int32_t k = ws->diverging_index;
      if (k < w) sol->diverging_index = s->origin[k] >= 0 ? s->origin[k] : -1;
      else sol->diverging_index = k - w + n;
    }
    sol->sift_itcnt = s->iterations;
    sol->sift_phase1_cnt = s->phase1_iterations;
  }
  return 0;
}

int run_body(Environment *env, SiftState *s) {
  if (int st = sift_size_maps(s)) return st;
  siftpert_init(s);
  siftpert_free_bounds(s);
  s->phase = 0;
  int st = s->work ? sift_reload_work_lp(env, s) : sift_create_work_lp(env, s);
  if (st) return st;
  if ((st = initial_columns(env, s)) || s->work_status == SIFT_WORK_ABANDONED) return st;
  s->run_params->set_int(ZRV_PARAM_ADVIND, 1);
  {
    ParamRunScope quiet(env);
    quiet.set_int(ZRV_PARAM_SIMDISPLAY, 0);
    st = sift_solve_work(env, s);
  }
  if (st) return st;
  if (s->work_status != SIFT_WORK_STOP) {
    if (work_solution_type(env, s) == 0) {
      // No solution at all: the sifted problem is solved directly.
      ParamRunScope direct(env);
      direct.set_int(ZRV_PARAM_LPMETHOD, s->method);
      direct.set_int(ZRV_PARAM_SCAIND, s->saved_scaling);
      st = entry_lp_optimize(env, s->sifted, nullptr);
      s->work_status = SIFT_WORK_ABANDONED;
      return st ? nested(env, st) : 0;
    }
    if (s->work_status == SIFT_WORK_OPTIMAL) st = enter_phase2(env, s);
    else if (s->work_status == SIFT_WORK_INFEASIBLE) st = enter_phase1(env, s);
    if (st) return st;
  }
  const int32_t ws = s->work_status;
  if (ws == SIFT_WORK_UNBOUNDED || ws == SIFT_WORK_STOP || ws == SIFT_WORK_ABANDONED) return 0;
  return run_phases(env, s);
}

}  // namespace

int sift_solve_work(Environment *env, SiftState *s) {
  ParamRunScope work_run(env);
  work_run.set_int(kParamPresolveDisplay.number, 0);
  if (s->method == -1) {
    s->work_status = SIFT_WORK_STOP;
    return 0;
  }
  if (int st = work_run.set_int(ZRV_PARAM_LPMETHOD, s->method)) return nested(env, st);
  s->work->opt_tol_cap = s->opt_tol_cap;
  if (int st = entry_lp_optimize(env, s->work, nullptr)) return nested(env, st);
  const int t = limit_check_termination(env);
  if (t >= 1000) return t;
  if (t) s->work->solstat = t;
  const int32_t ws = s->work->solstat;
  // A barrier work LP that ended without an answer or a limit is finished by
  // the primal simplex.
  const bool settled = ws == ZRV_STAT_OPTIMAL || ws == ZRV_STAT_ITERATION_LIMIT || ws == ZRV_STAT_TIME_LIMIT ||
                       ws == ZRV_STAT_OBJECTIVE_LIMIT || ws == ZRV_STAT_ABORTED || ws == ZRV_STAT_DETTIME_LIMIT;
  if (s->method == 4 && !settled) {
    if (int st = entry_primal_simplex(env, s->work, nullptr)) return nested(env, st);
  }
  s->work_status = map_status(env, s);
  return 0;
}

int sift_run(Environment *env, SiftState *s, TickCounter *) {
  // The run's own values; the objective limits are back to the caller's for
  // the final solve.
  const double objllim = param_dbl(env, ZRV_PARAM_OBJLLIM), objulim = param_dbl(env, ZRV_PARAM_OBJULIM);
  ParamRunScope run(env);
  s->run_params = &run;
  s->work_status = SIFT_WORK_STOP;
  s->saved_scaling = kParamScaind.get(env);
  lp_set_scaling(env, s->sifted, s->saved_scaling);
  run.set_int(ZRV_PARAM_SCAIND, -1);
  run.set_dbl(ZRV_PARAM_OBJLLIM, -1e75);
  run.set_dbl(ZRV_PARAM_OBJULIM, 1e75);
  run.set_int(ZRV_PARAM_PREDUAL, 0);
  run.set_int(kParamFinalCheck.number, 0);
  run.set_int(ZRV_PARAM_REDUCE, 3);
  run.set_int(ZRV_PARAM_PPRIIND, 1);
  run.set_int(ZRV_PARAM_BARCROSSALG, -1);
  if (kParamSiftdisplay.get(env) < 2) {
    run.set_int(ZRV_PARAM_SIMDISPLAY, 0);
    run.set_int(ZRV_PARAM_BARDISPLAY, 0);
    run.set_int(ZRV_PARAM_NETDISPLAY, 0);
  }
  int st = run_body(env, s);
  run.set_dbl(ZRV_PARAM_OBJLLIM, objllim);
  run.set_dbl(ZRV_PARAM_OBJULIM, objulim);
  if (!st) {
    st = store_solution(env, s);
  }
  s->run_params = nullptr;
  if (st) {
    // The work LP and the maps may disagree after a failure: the next run
    // starts afresh.
    lp_free_solution(s->sifted);
    lp_factor_free(s->sifted);
    lp_free(env, &s->work);
    s->work_cols = 0;
    s->map_capacity = 0;
    mem_free(&s->origin);
    s->position = s->colstat = nullptr;
    siftpert_free_bounds(s);
    s->sifted->solstat = 0;
  }
  return st;
}
