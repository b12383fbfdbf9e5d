// The primal and dual crossover (see simplex/xover.h): the order of the two
// pushes, the start of the second phase and the threshold searches that
// choose which variables the second push works on.
#include "simplex/xover.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/simplex_state.h"
#include "simplex/update/factor_view.h"
#include "simplex/xover_local.h"

namespace {

constexpr int32_t kRefineAbove = 100;  // list sizes above which a threshold is refined by bisection

double clip(double v) { return std::max(-XOVER_VALUE_CLIP, std::min(XOVER_VALUE_CLIP, v)); }
double clamp_magnitude(double v) { return std::min(1e20, std::max(1e-13, std::fabs(v))); }

// Raises the factorization's Markowitz threshold for the crossover.
void raise_markowitz(Environment *env, SimplexState *st) {
  const double want = kParamNumericalemphasis.get(env) == 1 ? 0.9 : 0.1;
  st->markowitz = std::max(st->markowitz, want);
}

// The end of every call: the results flushed, a stopped crossover's factor
// dropped (the caller installs the start as the solution).
struct RunGuard {
  XoverRun *x;
  bool open = false;
  ~RunGuard() {
    if (open) xover_run_close(x);
    if (x->env) msg_flush_channel(x->env->chan_results);
    if (*x->stopped && x->lp->factor) {
      SplxFactorView fv;
      if (splx_factor_view(x->lp, &fv) == 0) {
        lu_invalidate(&fv.lu);
        splx_factor_view_store(x->lp, &fv);
      }
    }
  }
};

// Opens the run; without memory the warning is printed and *quit set.
int open_run(XoverRun *x, RunGuard *guard, Environment *env, Problem *lp, int *stopped, const double *lb,
             const double *ub, const double *rhs, bool *quit) {
  *quit = false;
  if (xover_run_open(x, env, lp, stopped, lb, ub, rhs) != 0) {
    if (Channel *w = mdl_warning(env)) msg_printf(w, "Not enough memory for standard crossover.\n");
    *quit = true;
    return 0;
  }
  guard->open = true;
  return 0;
}

// 1 when no nonbasic variable violates its reduced cost's sign by more than
// the optimality tolerance.
bool dual_feasible(XoverRun *x) {
  const SolutionRecord *s = x->s;
  for (int32_t j = 0; j < x->N; ++j) {
    const int32_t stat = s->status_all[j];
    if (stat == SPLX_BASIC || xover_excluded(x, j)) continue;
    const double r = x->dj[j];
    if (stat == SPLX_AT_LOWER && r < -x->epopt) return false;
    if (stat == SPLX_AT_UPPER && j < x->n && r > x->epopt) return false;
    if (stat == SPLX_FREE_OR_SUPERBASIC && std::fabs(r) > x->epopt) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The primal crossover's dual phase.

// The start of the dual phase. The start record takes the current point
// (nonbasic variables at their bounds, basic values, superbasics at their
// values), and each variable a guess of the status it should have when the
// dual push makes it leave: nonbasic ones keep their side; a basic one takes
// the side its value and reduced cost point at, 3 when it lies well inside
// its bounds. A basic value beyond a bound by more than 1e-10 has that
// working bound moved to it (a negative inequality slack or a nonzero slack
// of an equality row has its row's right-hand side moved instead), each
// counted as a shift that the primal simplex removes at its end; so the
// basis starts primal feasible. 0 or 1001.
int dual_phase_start(XoverRun *x, const double *dstart) {
  SolutionRecord *s = x->s;
  if (int r = xover_store_primal_start(x->lp)) return r;
  StartRecord *start = x->lp->start;
  PrimalSimplexWork *pw = x->lp->primal_work;
  const bool shift = pw && x->lb == pw->work_lower && x->rhs == pw->work_rhs;
  const LpData *d = x->d;
  const double near = x->eprhs / 10.0;
  for (int32_t j = 0; j < x->N; ++j) {
    const int32_t stat = s->status_all[j];
    x->guess[j] = stat == SPLX_AT_UPPER ? SPLX_AT_UPPER : stat == SPLX_FREE_OR_SUPERBASIC ? SPLX_FREE_OR_SUPERBASIC
                                                                                            : SPLX_AT_LOWER;
  }
  // Puts the basic value of position k into the start.
  auto store = [&](int32_t j, double v) {
    if (j < x->nu) start->x[j] = v;
    else start->rowact[splx_column_row(d, j)] = v;
  };
  // Moves the right-hand side of slack j's row so that the slack is 0.
  auto shift_rhs = [&](int32_t k, int32_t j, double v) {
    pw->work_rhs[splx_column_row(d, j)] -= d->ineq_coef[j - x->n] * v;
    pw->perturb.shifts += 1;
    s->basic_x[k] = 0.0;
    store(j, 0.0);
  };
  for (int32_t k = 0; k < x->m; ++k) {
    const int32_t j = s->head[k];
    double v = s->basic_x[k];
    if (j >= x->N) {
      if (shift && std::fabs(v) > 1e-10) shift_rhs(k, j, v);
      continue;
    }
    const double d_j = dstart[j];
    if (j >= x->n) {
      if (shift && v < -1e-10) {
        x->guess[j] = SPLX_AT_LOWER;
        shift_rhs(k, j, v);
      } else {
        x->guess[j] = v < near ? SPLX_AT_LOWER : SPLX_FREE_OR_SUPERBASIC;
      }
      continue;
    }
    const double l = x->lb[j], u = x->ub[j];
    if (l > -SPLX_INF && v < l - 1e-10) {
      x->guess[j] = SPLX_AT_LOWER;
      if (shift) {
        v = std::max(v, -XOVER_VALUE_CLIP);
        pw->work_lower[j] = v;
        pw->perturb.shifts += 1;
        s->basic_x[k] = v;
        store(j, v);
      }
      continue;
    }
    if (u < SPLX_INF && v > u + 1e-10) {
      x->guess[j] = SPLX_AT_UPPER;
      if (shift) {
        v = std::min(v, XOVER_VALUE_CLIP);
        pw->work_upper[j] = v;
        pw->perturb.shifts += 1;
        s->basic_x[k] = v;
        store(j, v);
      }
      continue;
    }
    if (l <= -SPLX_INF && u >= SPLX_INF) {
      x->guess[j] = SPLX_FREE_OR_SUPERBASIC;
      continue;
    }
    const double to_l = v - l, to_u = u - v;
    bool lower;
    if (d_j > 0.0) lower = to_l <= to_u || d_j >= to_u;
    else if (d_j < 0.0) lower = !(to_u <= to_l || -d_j >= to_l);
    else lower = to_l <= to_u;
    const double dist = lower ? to_l : to_u;
    x->guess[j] = dist < near ? (lower ? SPLX_AT_LOWER : SPLX_AT_UPPER) : SPLX_FREE_OR_SUPERBASIC;
  }
  // The shifted positions lie within their limits now.
  if (shift)
    for (int32_t k = 0; k < x->m; ++k) xover_set_basic_phase1_bounds(x->lp, k, x->lb, x->ub);
  tick_add(x->ticks, 2 * uint64_t(x->m) + uint64_t(x->N));
  return 0;
}

// The dual superbasic list of the positions scoring above t whose start
// reduced cost exceeds the optimality tolerance, then the duals and their
// dual infeasibility. 0 or 1001.
int dual_list_at(XoverRun *x, const std::vector<double> &score, const double *dstart, double t, double *measure) {
  IndexedValueList *list = &x->s->superbasic_dual;
  splx_idxlist_clear(list, x->ticks);
  for (int32_t k = 0; k < x->m; ++k) {
    const int32_t j = x->s->head[k];
    const double d = j < x->N ? dstart[j] : 0.0;
    if (score[size_t(k)] > t && std::fabs(d) > x->epopt)
      if (int r = splx_idxlist_set(list, k, x->ticks, clip(d))) return r;
  }
  xover_duals(x);
  *measure = xover_dual_measure(x, 1);
  return 0;
}

// Chooses the dual superbasics by a threshold search on the scores, refined
// by bisection for long lists. 0 or 1001.
int choose_dual_superbasics(XoverRun *x, const double *dstart) {
  const SolutionRecord *s = x->s;
  std::vector<double> score;
  try {
    score.assign(size_t(x->m), 0.0);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t k = 0; k < x->m; ++k) {
    const int32_t j = s->head[k];
    const double v = s->basic_x[k];
    double dist = v;
    if (j < x->n) {
      const double l = x->lb[j], u = x->ub[j];
      dist = l <= -SPLX_INF && u >= SPLX_INF ? SPLX_INF : std::min(l > -SPLX_INF ? v - l : SPLX_INF, u < SPLX_INF ? u - v : SPLX_INF);
    }
    const double d = j < x->N ? dstart[j] : 0.0;
    score[size_t(k)] = -std::min(1e20, std::max(1e-13, std::fabs(dist))) / clamp_magnitude(d);
  }
  double t = -1.0, best = 1e75, best_t = -1.0, measure = 0.0;
  bool last_best = false;
  for (;;) {
    if (int r = dual_list_at(x, score, dstart, t, &measure)) return r;
    last_best = measure < best;
    if (last_best) best = measure, best_t = t;
    if (t <= -999999.9999999999) break;
    t = t > -10.0 ? t * 3.17 : t * 10.0;
    if (dual_feasible(x)) break;
  }
  IndexedValueList *list = &x->s->superbasic_dual;
  if (list->count > kRefineAbove) {
    if (!last_best && dual_list_at(x, score, dstart, best_t, &measure) != 0) return ZRVERR_NO_MEMORY;
    // Bisection on the reduced-cost magnitude of the listed positions.
    double lo = 1e75, hi = 0.0;
    for (int32_t k = 0; k < x->m; ++k) score[size_t(k)] = 0.0;
    for (int32_t e = 0; e < list->count; ++e) {
      const double a = std::fabs(list->value[e]);
      score[size_t(list->index[e])] = a;
      lo = std::min(lo, a), hi = std::max(hi, a);
    }
    int64_t nlo = list->count, nhi = 0;
    bool good = true;
    while (hi > 2.0 * lo && nhi + kRefineAbove < nlo) {
      const double mid = std::sqrt(lo * hi);
      if (int r = dual_list_at(x, score, dstart, mid, &measure)) return r;
      good = dual_feasible(x) || measure <= 1.01 * best;
      if (dual_feasible(x)) best = 0.0;
      if (good) lo = mid, nlo = list->count;
      else hi = mid, nhi = list->count;
    }
    if (!good && dual_list_at(x, score, dstart, lo, &measure) != 0) return ZRVERR_NO_MEMORY;
  } else if (!last_best) {
    if (int r = dual_list_at(x, score, dstart, best_t, &measure)) return r;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The dual crossover's primal phase.

struct PrimalChoice {
  std::vector<double> score, dist;
};

// Marks the nonbasic variables scoring at or below t (and off their bound
// by at least EPRHS) superbasic at their start values, the others at their
// guess; rebuilds the list and the basic values. *measure the primal
// infeasibility, *feasible within 1e-6. 0 or an error.
int primal_list_at(XoverRun *x, const PrimalChoice &c, double t, bool at_or_above, double *measure,
                   bool *feasible) {
  SolutionRecord *s = x->s;
  for (int32_t j = 0; j < x->N; ++j) {
    if (s->status_all[j] == SPLX_BASIC || xover_excluded(x, j)) continue;
    const double sc = c.score[size_t(j)];
    const bool pick = (at_or_above ? sc >= t : sc <= t) && c.dist[size_t(j)] >= x->eprhs;
    s->status_all[j] = pick ? SPLX_FREE_OR_SUPERBASIC : x->guess[j];
  }
  splx_idxlist_clear(&s->superbasic_primal, x->ticks);
  for (int32_t j = 0; j < x->N; ++j)
    if (s->status_all[j] == SPLX_FREE_OR_SUPERBASIC && !xover_excluded(x, j))
      if (int r = splx_idxlist_set(&s->superbasic_primal, j, x->ticks, xover_start_value(x, j))) return r;
  const int r = xover_basic_solution(x, 0);
  if (r != 0 && r != SPLX_REPAIRED) return r;
  *measure = xover_primal_measure(x, 1);
  *feasible = true;
  for (int32_t k = 0; k < x->m && *feasible; ++k) {
    const int32_t j = s->head[k];
    const double v = s->basic_x[k];
    *feasible = !(v < xover_lower(x, j) - 1e-6 || v > xover_upper(x, j) + 1e-6);
  }
  return 0;
}

int choose_primal_superbasics(XoverRun *x) {
  SolutionRecord *s = x->s;
  PrimalChoice c;
  try {
    c.score.assign(size_t(x->cols), 0.0);
    c.dist.assign(size_t(x->cols), 0.0);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < x->N; ++j) {
    const int32_t stat = s->status_all[j];
    if (stat == SPLX_FREE_OR_SUPERBASIC) {
      const double l = xover_lower(x, j), u = xover_upper(x, j);
      x->guess[j] = j >= x->n || l > -XOVER_VALUE_CLIP ? SPLX_AT_LOWER
                    : u < XOVER_VALUE_CLIP             ? SPLX_AT_UPPER
                                                       : SPLX_FREE_OR_SUPERBASIC;
    } else {
      x->guess[j] = stat;
    }
    if (stat == SPLX_BASIC || xover_excluded(x, j)) continue;
    const double v = xover_start_value(x, j);
    const int32_t g = x->guess[j];
    const double dist = std::fabs(g == SPLX_AT_LOWER ? v - xover_lower(x, j) : g == SPLX_AT_UPPER ? xover_upper(x, j) - v : v);
    c.dist[size_t(j)] = dist;
    c.score[size_t(j)] = -std::min(1e20, std::max(1e-13, dist)) / clamp_magnitude(x->dj[j]);
  }
  double t = -100.0, best = 1e75, best_t = -100.0, measure = 0.0;
  bool feasible = false, last_best = false;
  for (;;) {
    if (int r = primal_list_at(x, c, t, false, &measure, &feasible)) return r;
    last_best = measure < best;
    if (last_best) best = measure, best_t = t;
    if (!feasible && measure > 1e-5 && t / 10.0 < -1e-6) t /= 10.0;
    else break;
  }
  if (!last_best)
    if (int r = primal_list_at(x, c, best_t, false, &measure, &feasible)) return r;
  IndexedValueList *list = &s->superbasic_primal;
  if (list->count > kRefineAbove) {
    std::fill(c.score.begin(), c.score.end(), 0.0);
    double lo = 1e75, hi = 0.0;
    for (int32_t e = 0; e < list->count; ++e) {
      const double dj = c.dist[size_t(list->index[e])];
      c.score[size_t(list->index[e])] = dj;
      lo = std::min(lo, dj), hi = std::max(hi, dj);
    }
    lo -= 1e-10;
    int64_t nref = list->count, nbad = 0;
    bool good = true;
    while (hi > 2.0 * lo && nbad + kRefineAbove < nref) {
      const double mid = std::sqrt(hi * std::max(lo, 1e-300));
      if (int r = primal_list_at(x, c, mid, true, &measure, &feasible)) return r;
      if (feasible) best = 0.0;
      good = feasible || measure <= 1.01 * best;
      if (good) lo = mid, nref = list->count;
      else hi = mid, nbad = list->count;
    }
    if (!good)
      if (int r = primal_list_at(x, c, lo, true, &measure, &feasible)) return r;
  }
  // Reduced costs for the push: kept where they agree with the guess.
  for (int32_t j = 0; j < x->N; ++j) {
    const int32_t stat = s->status_all[j];
    double &d = x->dj[j];
    if (stat == SPLX_BASIC || xover_excluded(x, j)) {
      d = 0.0;
      continue;
    }
    const int32_t g = x->guess[j];
    const bool agrees = g == SPLX_AT_LOWER ? d >= -1e-10 : g == SPLX_AT_UPPER ? d <= 1e-10 : std::fabs(d) <= 1e-10;
    if (!agrees) d = 0.0;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries.

int xover_primal_run(Environment *env, Problem *lp, int *stopped) {
  if (!lp || !lp->data || !lp->solution || !lp->simplex || !lp->start) return 0;
  // The crossover's work on lp is env's (see SplxRunEnv).
  SplxRunEnv run_env(env, lp);
  if (kParamSimdisplay.get(env) && env) msg_printf(env->chan_results, "\nPrimal crossover.\n");
  raise_markowitz(env, lp->simplex);
  const PrimalSimplexWork *pw = lp->primal_work;
  const LpData *d = lp->data;
  XoverRun x;
  x.env = env, x.lp = lp, x.stopped = stopped, x.block = nullptr;
  RunGuard guard{&x};
  bool quit = false;
  open_run(&x, &guard, env, lp, stopped, pw ? pw->work_lower : d->lb, pw ? pw->work_upper : d->ub,
           pw ? pw->work_rhs : d->rhs, &quit);
  if (quit) return 0;
  xover_reduced_costs_from_start(lp, x.dj);
  int r = xover_basic_solution(&x, 0);
  if (r != 0 && r != SPLX_REPAIRED) return r;
  if ((r = xover_primal_push(&x, &xover_pmode_primal)) != 0 || *stopped) return r;
  if (lp->solstat != 0) return 0;
  if (x.st->sing_repairs != x.repairs_at_start) {
    r = xover_basic_solution(&x, 1);
    if (r != 0 && r != SPLX_REPAIRED) return r;
  }
  std::vector<double> dstart;
  try {
    dstart.assign(size_t(x.cols), 0.0);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  xover_reduced_costs_from_start(lp, dstart.data());
  if ((r = dual_phase_start(&x, dstart.data())) != 0) return r;
  const int32_t repairs = x.st->sing_repairs;
  if ((r = choose_dual_superbasics(&x, dstart.data())) != 0) {
    splx_idxlist_clear(&lp->solution->superbasic_dual, x.ticks);
    return r;
  }
  if (x.st->sing_repairs == repairs) r = xover_dual_push(&x, &xover_dmode_primal);
  splx_idxlist_clear(&lp->solution->superbasic_dual, x.ticks);
  return r;
}

int xover_dual_run(Environment *env, Problem *lp, int *stopped) {
  if (!lp || !lp->data || !lp->solution || !lp->simplex || !lp->start) return 0;
  // The crossover's work on lp is env's (see SplxRunEnv).
  SplxRunEnv run_env(env, lp);
  if (kParamSimdisplay.get(env) && env) msg_printf(env->chan_results, "\nDual crossover.\n");
  raise_markowitz(env, lp->simplex);
  const LpData *d = lp->data;
  XoverRun x;
  x.env = env, x.lp = lp, x.stopped = stopped, x.block = nullptr;
  RunGuard guard{&x};
  bool quit = false;
  open_run(&x, &guard, env, lp, stopped, d->lb, d->ub, d->rhs, &quit);
  if (quit) return 0;
  SolutionRecord *s = lp->solution;
  xover_reduced_costs_from_start(lp, x.dj);
  int r = xover_basic_solution(&x, 0);
  if (r != 0 && r != SPLX_REPAIRED) return r;
  // The dual superbasics: basic variables whose start reduced cost is not
  // zero (the starting basis may have listed them already).
  if (s->superbasic_dual.count == 0) {
    for (int32_t k = 0; k < x.m; ++k) {
      const int32_t j = s->head[k];
      if (j < x.N && std::fabs(x.dj[j]) > x.epopt)
        if ((r = splx_idxlist_set(&s->superbasic_dual, k, x.ticks, clip(x.dj[j]))) != 0) return r;
    }
  }
  // Where a basic variable goes when the dual push makes it leave: the
  // bound its start value lies at, else it stays at that value.
  for (int32_t j = 0; j < x.N; ++j) {
    const double v = xover_start_value(&x, j), l = xover_lower(&x, j), u = xover_upper(&x, j);
    x.guess[j] = l > -SPLX_INF && v - l <= x.eprhs ? SPLX_AT_LOWER
                 : u < SPLX_INF && u - v <= x.eprhs ? SPLX_AT_UPPER
                                                    : SPLX_FREE_OR_SUPERBASIC;
  }
  xover_duals(&x);
  const int32_t repairs = x.repairs_at_start;
  if ((r = xover_dual_push(&x, &xover_dmode_dual)) != 0 || *stopped) return r;
  if (lp->solstat != 0 || x.st->sing_repairs != repairs) return 0;
  // The duals reached become the start's; reduced costs from them.
  for (int32_t j = 0; j < x.N; ++j) s->dj[j] = s->status_all[j] == SPLX_AT_UPPER ? -x.dj[j] : x.dj[j];
  if ((r = xover_store_dual_start(lp)) != 0) return r;
  splx_idxlist_clear(&s->superbasic_dual, x.ticks);
  xover_reduced_costs_from_start(lp, x.dj);
  if ((r = choose_primal_superbasics(&x)) != 0) return r;
  r = xover_primal_push(&x, &xover_pmode_dual);
  splx_idxlist_clear(&s->superbasic_primal, x.ticks);
  if (r || *stopped || lp->solstat != 0) return r;
  // Basic variables whose reduced cost at the start's duals is not zero stay
  // dual superbasics for the dual simplex.
  xover_reduced_costs_from_start(lp, x.dj);
  for (int32_t k = 0; k < x.m; ++k) {
    const int32_t j = s->head[k];
    if (j >= x.N) continue;
    double dv = x.dj[j];
    if (j >= x.n) {
      if (dv < 0.0) dv = 0.0;
    } else if ((dv < 0.0 && x.ub[j] >= SPLX_INF) || (dv > 0.0 && x.lb[j] <= -SPLX_INF)) {
      dv = 0.0;
    }
    if (std::fabs(dv) > 2e-10 && (r = splx_idxlist_set(&s->superbasic_dual, k, x.ticks, clip(dv))) != 0) {
      splx_idxlist_clear(&s->superbasic_dual, x.ticks);
      return r;
    }
  }
  std::copy(lp->start->pi, lp->start->pi + x.m, s->pi);
  return 0;
}
