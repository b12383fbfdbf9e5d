// Termination test of the normal-equations barrier, once per iteration
// after the measures: convergence (with the optional pursuit of a tighter
// target), stalling, infeasibility, the unbounded optimal face, the
// objective range, blow-up, and the stops from outside (LP callback, limits).
// See barrier/interior/main_loop.h.
#include <algorithm>
#include <cmath>

#include "barrier/interior/main_loop.h"
#include "barrier/interior/matrix_products.h"
#include "barrier/interior/barrier_records.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "simplex/common/column_space.h"

namespace {

constexpr double kFeasTol = 1e-8;
constexpr double kMaxTol = 1e-6;
constexpr double kBlowUp = 9.999999999999999e75;
constexpr double kHuge = 1e75;
// Length of the history ring and the slots of the residuals in it.
constexpr int64_t kHistory = 20;
constexpr int kHistPrimal = 2, kHistDual = 3;
// Share of a QP's objective constant kept in the size the gap is measured
// against.
constexpr double kConstantShare = 1e-2;
// A residual below this share of the previous iteration's still falls.
constexpr double kFalling = 0.9;

// What the steps share: the measures of the iterate and the pursuit of the
// tighter target.
struct Test {
  const BarrierLp *lp;
  const BarrierIterate *it;
  const BarrierState *st;
  double eps, epsr;
  bool tight;
  int64_t k;
  int64_t *k_first;
  double *best_tol;
  double mu_d, mu_p, gap_d, gap_p;

  bool primal_strict() const {
    return st->primal_feasible_seen ||
           (it->prim_inf / (it->norm_x + 1) < kFeasTol && it->upper_inf / (it->norm_x_cols + 1) < kFeasTol);
  }
  bool dual_strict() const {
    return st->dual_feasible_seen || it->dual_inf / (it->norm_y + 1 + it->norm_z) < kFeasTol;
  }
  // The residuals against the previous iteration's (the history ring holds
  // them; a slot not yet written holds a huge value).
  double previous(int which) const { return st->hist[which][(k + kHistory - 1) % kHistory]; }
  bool primal_falling() const { return it->prim_inf + it->upper_inf < kFalling * previous(kHistPrimal); }
  bool dual_falling() const { return it->dual_inf < kFalling * previous(kHistDual); }
  bool rel_small() const { return it->prim_rel < kFeasTol && it->dual_rel < kFeasTol; }
  bool max_small() const {
    return it->prim_inf_max < kMaxTol && it->upper_inf_max < kMaxTol && it->dual_inf_max < kMaxTol;
  }
  // The first acceptable iterate while a tighter target is wanted only marks
  // k_first; otherwise it converges.
  int accept() {
    if (tight && *k_first == -1) {
      *k_first = k;
      return BAR_CONTINUE;
    }
    return BAR_OPTIMAL;
  }
  // On the way to the tighter target: 1 when v halved the best measure and
  // is still above the target (go on; v is the new best), else 0 (v then
  // counts as 0 in what follows).
  bool tighten(double *v) {
    if (0.5 * *best_tol > *v && *v > epsr) {
      *best_tol = *v;
      if (*v != 0.0) return true;
    }
    return false;
  }
};

double ring_ratio(double now, double then) { return then == 0.0 ? 1.0 : now / then; }

// Step 2: no complementary pairs (every column free, only equalities).
int test_no_pairs(Test &t, int64_t stall_from, double r2, double r3, bool *decided) {
  const BarrierIterate *it = t.it;
  *decided = true;
  if (t.tight && *t.k_first != -1) {
    double a1 = std::max(std::max(it->prim_rel, t.mu_d), std::max(0.0, it->dual_rel));
    if (t.tighten(&a1)) return BAR_CONTINUE;
    a1 = 0.0;
    double a2 = std::max(t.gap_p, a1);
    if (t.rel_small() && t.tighten(&a2)) return BAR_CONTINUE;
    return BAR_OPTIMAL;
  }
  if (t.mu_d < t.eps && it->prim_rel < t.eps && it->dual_rel < t.eps) return t.accept();
  if (t.rel_small() && t.gap_p < t.eps) return t.accept();
  if (t.k >= stall_from && r2 > 0.99 && r3 > 0.99) return BAR_STALLED;
  *decided = false;
  return BAR_CONTINUE;
}

// Step 5a's infeasibility decision from the parts of the duality gap that
// come from the residuals.
int infeasibility_decision(Environment *env, Test &t, int64_t compl_pairs, bool *decided, TickCounter *ticks) {
  const BarrierLp *lp = t.lp;
  const BarrierIterate *it = t.it;
  const BarrierState *st = t.st;
  const int32_t n = lp->cols, m = lp->rows;
  double P = 0.0, D = 0.0, U = 0.0;
  for (int64_t k = 0; k < int64_t(n) + m; ++k) P += it->x[k] * st->r_d[k];
  for (int32_t i = 0; i < m; ++i) D += it->y[i] * st->r_p[i];
  if ((lp->flags & BAR_FLAG_UPPER) && it->s && it->w)
    for (int32_t j = 0; j < n; ++j)
      if (lp->ub[j] < BAR_INF) U += (lp->ub[j] - it->s[j] - it->x[j]) * it->w[j];
  tick_add(ticks, static_cast<uint64_t>(2 * n + 2 * m + 1));
  P = std::fabs(P);
  D = std::fabs(D) + std::fabs(U);
  const double c = 100.0 * it->compl_;
  *decided = true;
  if (compl_pairs > 0) {
    // In a QP the parts of the gap can outweigh a small complementarity
    // while the iterate still closes in on a feasible point from a far start
    // (a column whose scaled quadratic term is huge starts orders of
    // magnitude off): the verdict waits while the residual it rests on
    // still falls.
    if (D >= c && lp->qdiag && t.primal_falling()) {
      *decided = false;
      return BAR_CONTINUE;
    }
    if (D >= c) return BAR_PRIMAL_INFEASIBLE;
    if (P >= c && lp->qdiag && t.dual_falling()) {
      *decided = false;
      return BAR_CONTINUE;
    }
    // A QP whose dual objective lies above the primal one (a negative gap)
    // shows a dual iterate that lost its feasibility, not a primal that
    // diverges: no verdict on unboundedness from it (seen on a QP with
    // thousands of free columns, unscaled, whose optimum is finite).
    if (P >= c && lp->qdiag && it->primal_obj * lp->objsen < it->dual_obj * lp->objsen) {
      if (kParamBardisplay.get(env) != 0)
        msg_printf(env->chan_results, " Barrier cannot determine infeasibility.\n");
      return BAR_STALLED;
    }
    // A QP's primal moves along a ray only when its objective is unbounded:
    // while the primal iterate has not grown, a dual residual that stays
    // large shows a dual iterate that does not converge, not a proof (seen on
    // a QP with thousands of free columns, unpresolved, whose optimum is
    // finite).
    if (P >= c && lp->qdiag) {
      const double g = bar_norm_inf_xs(int64_t(n) + m, n, lp->flags, it->x, it->s, ticks);
      if ((g + 1) / st->x_norm_ref < kParamBargrowth.get(env)) {
        if (kParamBardisplay.get(env) != 0)
          msg_printf(env->chan_results, " Barrier cannot determine infeasibility.\n");
        return BAR_STALLED;
      }
    }
    if (P >= c) return BAR_DUAL_INFEASIBLE;
  } else if (D >= c || P >= c) {
    *decided = false;
    return BAR_CONTINUE;
  }
  if (kParamBardisplay.get(env) != 0)
    msg_printf(env->chan_results, " Barrier cannot determine infeasibility.\n");
  return BAR_STALLED;
}

// Steps 4 and 5: convergence and the other tests of the standard form.
int test_standard(Environment *env, Test &t, int64_t compl_pairs, bool *decided, TickCounter *ticks) {
  const BarrierIterate *it = t.it;
  *decided = false;
  if (t.tight && *t.k_first != -1) {
    *decided = true;
    double c1 = std::max(std::max(t.gap_d / 50, t.mu_d), 0.0);
    if (!t.rel_small()) c1 = 0.0;
    else if (t.tighten(&c1)) return BAR_CONTINUE;
    double c2 = std::max(std::max(t.gap_d / 50, t.mu_d), c1);
    if (!t.max_small()) c2 = 0.0;
    else if (t.tighten(&c2)) return BAR_CONTINUE;
    double c3 = std::max(std::max(t.gap_p, t.gap_d), c2);
    if (t.primal_strict() && t.dual_strict() && t.tighten(&c3)) return BAR_CONTINUE;
    return BAR_OPTIMAL;
  }
  if (t.mu_d < t.eps) {
    if (t.gap_d < 50 * t.eps) {
      if (t.rel_small() || t.max_small()) {
        *decided = true;
        return t.accept();
      }
      if (it->infeas_shrinking) return BAR_CONTINUE;
    }
    if (t.k < 10) return BAR_CONTINUE;
    return infeasibility_decision(env, t, compl_pairs, decided, ticks);
  }
  if (t.gap_d < t.eps && t.gap_p < t.eps) {
    if (!t.st->primal_feasible_seen &&
        !(it->prim_inf / (it->norm_x + 1) < kFeasTol && it->upper_inf / (it->norm_x_cols + 1) < kFeasTol))
      return BAR_CONTINUE;
    if (t.dual_strict()) {
      *decided = true;
      return t.accept();
    }
  }
  if (t.st->primal_feasible_seen && t.mu_d < 1 && t.mu_p < 1 && t.gap_d < 1 && t.gap_p < 1) {
    const BarrierLp *lp = t.lp;
    const double g = bar_norm_inf_xs(int64_t(lp->cols) + lp->rows, lp->cols, lp->flags, it->x, it->s, ticks);
    if ((g + 1) / t.st->x_norm_ref >= kParamBargrowth.get(env)) {
      *decided = true;
      return BAR_UNBOUNDED_FACE;
    }
  }
  return BAR_CONTINUE;
}

// Step 7: the self-dual verdict on infeasibility from tau/kappa, and the
// progress of tau/kappa.
int test_selfdual_ratio(Environment *env, Test &t, BarrierState *st, int code, bool *decided) {
  const BarrierLp *lp = t.lp;
  const BarrierIterate *it = t.it;
  const double tau = it->tau;
  const double ratio = tau / it->kappa;
  *decided = true;
  if (ratio / st->ratio_norm < t.eps && tau * it->prim_inf < kFeasTol && tau * it->upper_inf < kFeasTol &&
      tau * it->dual_inf < kFeasTol && tau < kFeasTol) {
    const double P = lp->objsen * tau * it->primal_obj;
    const double D = lp->objsen * tau * it->dual_obj;
    if (std::fabs(P) < 1e-10) return BAR_PRIMAL_INFEASIBLE;
    if (std::fabs(D) < 1e-10) return P < 0 ? BAR_DUAL_INFEASIBLE : BAR_PRIMAL_INFEASIBLE;
    if (std::fabs(D) < 1 && std::fabs(P) / std::fabs(D) > 1e4) return P < 0 ? BAR_DUAL_INFEASIBLE : BAR_PRIMAL_INFEASIBLE;
    if (std::fabs(P) < 1 && std::fabs(P) / std::fabs(D) < 1e-4) return BAR_PRIMAL_INFEASIBLE;
    return (P < 0 && D <= 0) ? BAR_DUAL_INFEASIBLE : BAR_PRIMAL_INFEASIBLE;
  }
  const int j = static_cast<int>(t.k % 10);
  if (t.k >= 10 && st->ratio_hist[j] == ratio) {
    if (kParamBardisplay.get(env) != 0) msg_printf(env->chan_results, " Barrier - no progress.\n");
    code = BAR_NUMERICAL;
  }
  if (t.k >= 10 && ratio > 9.999999999999998e149) code = BAR_NUMERICAL;
  st->ratio_hist[j] = ratio;
  *decided = code != BAR_CONTINUE;
  return code;
}

// Step 8: objective range and blow-up.
int test_range(Environment *env, const Test &t) {
  const BarrierLp *lp = t.lp;
  const BarrierIterate *it = t.it;
  const double R = kParamBarobjrng.get(env);
  const int primal_beyond = bar_beyond_range(R, true), dual_beyond = bar_beyond_range(R, false);
  const double P = it->primal_obj + lp->obj_offset, D = it->dual_obj + lp->obj_offset;
  if (lp->objsen > 0) {
    if (P < -R) return primal_beyond;
    if (D > R) return dual_beyond;
  } else {
    if (D < -R) return dual_beyond;
    if (P > R) return primal_beyond;
  }
  if (std::fabs(D) > kBlowUp || std::fabs(P) > kBlowUp) return BAR_NUMERICAL;
  if (it->compl_ > kHuge || it->norm_x_cols > kHuge || it->norm_x > kHuge || it->norm_y > kHuge ||
      it->norm_z > kHuge)
    return BAR_NUMERICAL;
  // A measure that is not a number never passes a test: the run cannot go on.
  if (std::isnan(P) || std::isnan(D) || std::isnan(it->compl_) || std::isnan(it->prim_inf) ||
      std::isnan(it->dual_inf))
    return BAR_NUMERICAL;
  return BAR_CONTINUE;
}

}  // namespace

int barrier_termination(Environment *env, BarrierWork *work, double *compl_out, int64_t compl_pairs, int64_t k,
                        double *prim_inf_out, double *objective_out, int64_t k_start, int64_t *k_first,
                        double *best_tol, int64_t stall_from) {
  TickCounter *ticks = lp_ticks(env);
  const BarrierLp *lp = work->lp;
  const BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  const bool selfdual = st->selfdual != 0;
  const bool display = kParamBardisplay.get(env) != 0;

  Test t{};
  t.lp = lp;
  t.it = it;
  t.st = st;
  t.k = k;
  t.k_first = k_first;
  t.best_tol = best_tol;
  t.eps = kParamBarepcomp.get(env);
  double f = kParamBarTighten.get(env);
  if (f == 0.0) f = 1.0;
  t.epsr = std::max(f * t.eps, 1e-12);
  t.tight = t.epsr < t.eps;
  double mu = it->compl_;
  if (selfdual) mu /= it->tau * it->tau;
  // A QP's gap is measured against its objective with the constant: the
  // constant of a QP is often the large part of a sum whose value near the
  // optimum is small, and against the objective without it the gap would
  // pass while the objective is still far off in the digits that count.
  // The terms that cancel the constant are of its size, so the objective
  // is known to a share of it only: that share stays in the measure.
  const bool qp = lp->qdiag != nullptr;
  const double shift = qp ? lp->obj_offset : 0.0, kept = qp ? kConstantShare * std::fabs(lp->obj_offset) : 0.0;
  const double dual_size = std::fabs(it->dual_obj + shift) + 1 + kept;
  const double primal_size = std::fabs(it->primal_obj + shift) + 1 + kept;
  t.mu_d = mu / dual_size;
  t.mu_p = mu / primal_size;
  t.gap_d = std::fabs(it->gap) / dual_size;
  t.gap_p = std::fabs(it->gap) / primal_size;
  const int j = static_cast<int>(k % kHistory);
  const double r0 = ring_ratio(it->compl_, st->hist[0][j]);
  const double r1 = std::fabs(ring_ratio(it->gap, st->hist[1][j]));
  const double r2 = ring_ratio(it->prim_inf + it->upper_inf, st->hist[2][j]);
  const double r3 = ring_ratio(it->dual_inf, st->hist[3][j]);

  int code = BAR_CONTINUE;
  bool decided = false;
  if (k - k_start >= kParamBaritlim.get(env)) {
    if (display) msg_printf(env->chan_results, " Barrier iteration limit exceeded.\n");
    code = BAR_ITERATION_LIMIT;
    decided = true;
  } else if (compl_pairs == 0 && lp->free_count == lp->cols && !selfdual) {
    code = test_no_pairs(t, stall_from, r2, r3, &decided);
  } else {
    if (k >= stall_from) {
      const bool pf = st->primal_feasible_seen, df = st->dual_feasible_seen;
      bool stall;
      if (pf && df) stall = r0 > 0.9 && r1 > 0.9;
      else if (pf) stall = r3 > 0.99;
      else if (df) stall = r2 > 0.99;
      else stall = r2 > 0.99 && r3 > 0.99;
      if (stall) {
        code = BAR_STALLED;
        decided = true;
      }
    }
    if (!decided && !selfdual) {
      code = test_standard(env, t, compl_pairs, &decided, ticks);
    } else if (!decided) {
      // Self-dual convergence; an accepted or continuing iterate still goes
      // through the tau/kappa tests.
      if (t.tight && *k_first != -1) {
        double c1 = std::max(std::max(t.gap_d / 50, t.mu_d), 0.0);
        if (!t.tighten(&c1)) c1 = 0.0;
        double c2 = std::max(std::max(t.gap_d / 3, t.mu_d / 10), c1);
        if (0.5 * *best_tol > c2 && c2 > t.epsr) {
          *best_tol = c2;
          code = c2 != 0.0 ? BAR_CONTINUE : BAR_OPTIMAL;
        } else {
          code = BAR_OPTIMAL;
        }
      } else if (t.mu_d < t.eps && t.gap_d < 50 * t.eps) {
        code = t.accept();
      } else if (t.mu_d >= t.eps && t.mu_d < 10 * t.eps && t.gap_d < 3 * t.eps) {
        code = t.accept();
      }
      code = test_selfdual_ratio(env, t, st, code, &decided);
      if (code == BAR_OPTIMAL) decided = true;
    }
  }
  if (!decided && code == BAR_CONTINUE) code = test_range(env, t);

  // Stops from outside, whatever the verdict so far.
  Problem *owner = work->problem;
  const int cb = splx_call_lp_callback(env, owner, lp->qdiag ? 8 : 6);
  if (cb) {
    code = BAR_ABORTED;
  } else if (int lim = limit_check_termination(env)) {
    code = lim;
    if (display) msg_printf(env->chan_results, lim == BAR_TIME_LIMIT ? " Barrier time limit exceeded.\n" : " Barrier aborted.\n");
  }

  if (code == BAR_OPTIMAL) {
    const double P = it->primal_obj + lp->obj_offset;
    if (std::fabs(lp->obj_offset) * 1e-4 > std::fabs(P) + 1e-4)
      msg_printf(env->chan_warning, "\nWarning:  Barrier optimality criterion affected by large objective shift.\n");
  } else if (code == BAR_CONTINUE && (lp->flags & BAR_FLAG_LOWER)) {
    const double tau = selfdual ? it->tau : 1.0;
    for (int32_t c = 0; c < lp->cols; ++c) {
      if (lp->lb[c] > -BAR_INF && !(it->x[c] > lp->lb[c] * tau)) {
        code = BAR_NUMERICAL;
        break;
      }
    }
    tick_add(ticks, static_cast<uint64_t>(lp->cols) + 1);
  }
  if (env) msg_flush_channel(env->chan_results);
  *compl_out = it->compl_;
  *prim_inf_out = selfdual ? it->prim_inf * it->tau : it->prim_inf;
  *objective_out = it->primal_obj + lp->obj_offset;
  return code;
}
