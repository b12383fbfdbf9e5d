// The augmented-system barrier: a primal-dual predictor-corrector method
// whose every linear system is the augmented matrix K = [-sQ + Dc, A'; A, Dr],
// factored by the augmented-system factor (own back end or IndefSolver, one
// loop over both). Regularises K only when its inertia is wrong: a QP where
// the optimality target admits non-convex problems, an LP by a small shift of
// its equality rows in the factor alone. Called by the barrier entry.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented_barrier_steps.h"
#include "barrier/interior/barrier_entry.h"
#include "barrier/indefinite/indefinite_solver.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/params.h"

namespace {

// e/d, or false when the quotient would overflow.
inline bool quotient(double e, double d, double *out) {
  if (d < 1 && e > DBL_MAX * d) return false;
  *out = e / d;
  return true;
}

// Quality of a direction for the centrality corrections.
double quality(const AugWork *w, double g) {
  const double a = std::min(g, w->step_p), b = std::min(g, w->step_d);
  return w->pinf / (w->norm_x + 1) > w->dinf / (w->norm_y + 1 + w->norm_z) ? 2 * a + b : a + 2 * b;
}

struct Saved {
  double step_p, step_d;
};

void save_direction(AugWork *w, int64_t N, int64_t m, Saved *s, bool restore) {
  double *a[5] = {w->dx, w->dy, w->dz, w->dw, w->dv};
  double *b[5] = {w->save_dx, w->save_dy, w->save_dz, w->save_dw, w->save_dv};
  for (int k = 0; k < 5; ++k) {
    const size_t len = sizeof(double) * static_cast<size_t>(k == 1 ? m : N);
    if (restore) memcpy(a[k], b[k], len);
    else memcpy(b[k], a[k], len);
  }
  if (restore) {
    w->step_p = s->step_p;
    w->step_d = s->step_d;
  } else {
    s->step_p = w->step_p;
    s->step_d = w->step_d;
  }
}

}  // namespace

int augsys_indef_maybe_create(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *f, int with_q) {
  return f && f->solver_kind == 1 ? augsys_indef_create(env, lp, work, f, with_q) : 0;
}

int augsys_diagonal(Environment *env, const Problem *lp, const AugIterate *it, AugWork *w) {
  const LpData *d = lp->data;
  const int32_t nc = d->ncols_total;
  for (int32_t j = 0; j < nc; ++j) {
    double v = 0.0, q;
    if (aug_ub_finite(d->ub[j])) {
      if (!quotient(it->v[j], it->w[j], &q)) return 6;
      v -= q;
    }
    if (aug_lb_finite(d->lb[j])) {
      if (!quotient(it->z[j], it->x[j] - d->lb[j], &q)) return 6;
      v -= q;
    }
    w->diag[j] = v;
  }
  for (int32_t r = 0; r < d->nrows; ++r) {
    double q = 0.0;
    if (aug_row_sign(d, r) != 0.0 && !quotient(it->x[nc + r], it->z[nc + r], &q)) return 6;
    w->diag[nc + r] = q;
  }
  tick_add(env_counter(env), static_cast<uint64_t>(nc + d->nrows));
  return 0;
}

int augsys_solve_direction(Environment *env, Problem *lp, AugIterate *it, AugWork *w, AugSystemFactor *f,
                           int corrector) {
  const LpData *d = lp->data;
  const int32_t nc = d->ncols_total, m = d->nrows;
  const int64_t N = static_cast<int64_t>(nc) + m;
  if (N > INT32_MAX) return ZRVERR_NO_MEMORY;
  auto *h = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(N ? N : 1)));
  if (!h) return ZRVERR_NO_MEMORY;
  double *x = it->x, *z = it->z;
  for (int32_t j = 0; j < nc; ++j) {
    double v = w->rd[j];
    if (corrector && w->quad_mask[j]) v -= w->col_reg * w->dx[j];
    if (aug_lb_finite(d->lb[j])) v -= w->rc_lower[j] / (x[j] - d->lb[j]);
    if (aug_ub_finite(d->ub[j])) v += (w->rc_upper[j] - (d->ub[j] - x[j]) * it->v[j]) / it->w[j] + it->v[j];
    h[j] = v;
  }
  for (int32_t r = 0; r < m; ++r) {
    const int32_t i = nc + r;
    const double Y = aug_row_sign(d, r);
    h[i] = w->rp[r];
    if (Y != 0.0) h[i] += Y * (x[i] / z[i] * w->rd[i] - w->rc_lower[i] / z[i]);
  }
  double *dx = w->dx;
  memcpy(dx, h, sizeof(double) * static_cast<size_t>(N));
  // Neither a failed solve (it marks the solver for a retry) nor a refinement
  // short of memory (it keeps the solve's result) ends the iteration.
  augsys_factor_solve(env, f, dx);
  augsys_refine(env, lp, w, f, dx, h);
  mem_free(&h);
  for (int32_t r = 0; r < m; ++r) {
    const int32_t i = nc + r;
    const double Y = aug_row_sign(d, r);
    w->dy[r] = dx[i];
    dx[i] = Y != 0.0 ? w->dy[r] * x[i] * Y / z[i] - w->rd[i] * x[i] / z[i] + w->rc_lower[i] / z[i] : 0.0;
    w->dz[i] = Y != 0.0 ? (w->rc_lower[i] - z[i] * dx[i]) / x[i] : 0.0;
    w->dw[i] = w->dv[i] = 0.0;
  }
  for (int32_t j = 0; j < nc; ++j) {
    w->dz[j] = aug_lb_finite(d->lb[j]) ? (w->rc_lower[j] - z[j] * dx[j]) / (x[j] - d->lb[j]) : 0.0;
    if (aug_ub_finite(d->ub[j])) {
      w->dw[j] = d->ub[j] - x[j] - it->w[j] - dx[j];
      w->dv[j] = (w->rc_upper[j] - (d->ub[j] - x[j] - dx[j]) * it->v[j]) / it->w[j] + it->v[j];
    } else {
      w->dw[j] = w->dv[j] = 0.0;
    }
  }
  tick_add(env_counter(env), 6 * static_cast<uint64_t>(N));
  return 0;
}

namespace {

// One run's records; released by release().
struct Run {
  AugIterate it;
  AugWork w;
  AugSystemFactor *f = nullptr;
  bool senses_set = false;
};

void release(Problem *lp, Run *r, TickCounter *tc) {
  if (r->senses_set) augsys_set_slack_row_sense(lp, 'R', tc);
  augsys_factor_free(&r->f, tc);
  augsys_work_free(&r->it, &r->w);
}

// Refactorizes with growing regularisations until the inertia is (m, n, 0),
// 20 refactorizations, or the column regularisation reaches 1e20. The loop
// goes on with the last factor whatever its inertia.
int repair_inertia(Environment *env, Problem *lp, Run *r, int quad, double *kc, double *kr) {
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols_total;
  AugWork *w = &r->w;
  double wc = 0.0, wr = 0.0;
  const double fc = std::max(0.333333 * *kc, 1e-20), fr = std::max(0.333333 * *kr, 1e-12);
  int32_t p = 0, q = 0, o = 0;
  augsys_factor_inertia(env, r->f, &p, &q, &o);
  double rho = 0.0;
  for (int count = 0; count < 20; ++count) {
    if (q > n || p + o < m || o != 0) {
      wr = *kr == 0 ? (wr != 0 ? wr * 100 : 1e-12) : (wr != 0 ? wr * 8 : fr);
      wr = std::max(0.333333 * *kr, std::max(1e-12, std::min(1e10, wr)));
    }
    if (p > m || q + o < n) {
      wc = *kc == 0 ? (wc != 0 ? wc * 100 : 1e-20) : (wc != 0 ? wc * 8 : fc);
      wc = std::max(0.333333 * *kc, std::max(1e-20, std::min(1e20, wc)));
    }
    rho = r->it.npairs ? wr * std::pow(r->it.compl_ / r->it.npairs, 0.25) : 0.0;
    int st = augsys_diagonal(env, lp, &r->it, w);
    if (st) return st;
    augsys_regularize_diag(env, lp, w, wc, rho);
    st = augsys_factor_numeric(env, lp, w, r->f, quad, AUG_KIND_BARRIER);
    if (st) return st;
    augsys_factor_inertia(env, r->f, &p, &q, &o);
    if ((p == m && q == n && o == 0) || wc >= 1e20) break;
  }
  *kc = wc;
  *kr = wr;
  w->col_reg = wc;
  w->row_reg = rho;
  return 0;
}

// The shift of an LP's equality rows when its factor has the wrong inertia:
// one refactorization per iteration with rho = wr·mu^(1/4) added to the
// diagonal of every 'E' row, in the factor alone (the diagonal is restored,
// so the refinement of every solve works against K itself and the direction
// solves the Newton equations, not a shifted system). wr starts at 1e-12,
// is kept while it mends the inertia, grows a hundredfold after an
// iteration it did not, and once kLpRowShiftMax did not either the run
// shifts no more: a zero pivot that such a shift does not lift lies
// elsewhere (a row slack or a column at the rounding level), is harmless to
// the solves, and a larger shift would only make the factor a worse model
// of K.
constexpr double kLpRowShiftMax = 1e-8;

struct LpRowShift {
  double wr = 0.0;     // the last shift factor; decays while the inertia is right
  bool failed = false;  // the last shift did not mend the inertia
  bool off = false;     // the largest shift did not: no more shifts in this run
};

int shift_lp_rows(Environment *env, Problem *lp, Run *r, LpRowShift *sh) {
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols_total;
  AugWork *w = &r->w;
  const double wr = std::min(kLpRowShiftMax, std::max(1e-12, sh->failed ? sh->wr * 100 : sh->wr));
  const double rho = r->it.npairs ? wr * std::pow(r->it.compl_ / r->it.npairs, 0.25) : 0.0;
  augsys_regularize_diag(env, lp, w, 0.0, rho);
  int st = augsys_factor_numeric(env, lp, w, r->f, 0, AUG_KIND_BARRIER);
  if (!st) st = augsys_diagonal(env, lp, &r->it, w);
  if (st) return st;
  int32_t p = 0, q = 0, o = 0;
  augsys_factor_inertia(env, r->f, &p, &q, &o);
  sh->failed = !(p == m && q == n && o == 0);
  sh->off = sh->failed && wr >= kLpRowShiftMax;
  sh->wr = wr;
  return 0;
}

}  // namespace

int augsys_barrier_loop(Environment *env, Problem *lp, double *x_out, double *slack_out, double *dj_out,
                        double *pi_out, double *objective, int32_t *pfeas_out, int32_t *dfeas_out,
                        int64_t *iterations, int32_t *both_out) {
  if (!env || !lp || !lp->data || !iterations) return ZRVERR_NULL_POINTER;
  TickCounter *tc = env_counter(env);
  if (pfeas_out) *pfeas_out = 0;
  if (dfeas_out) *dfeas_out = 0;
  if (both_out) *both_out = 0;
  LpData *d = lp->data;
  const int32_t m = d->nrows, nc = d->ncols_total;
  if (static_cast<int64_t>(m) + nc > INT32_MAX) return 1810;
  const int32_t N = m + nc;
  Run r;
  int st = augsys_work_create(&r.it, &r.w, m, nc, tc);
  if (!st) st = augsys_factor_create(&r.f, N, tc);
  if (st) {
    // Nothing was computed: the caller's arrays stay as they were.
    release(lp, &r, tc);
    return st;
  }
  AugIterate *it = &r.it;
  AugWork *w = &r.w;
  AugSystemFactor *f = r.f;
  w->itlim = kParamBaritlim.get(env);
  w->eps = kParamBarepcomp.get(env);
  w->objrange = kParamBarobjrng.get(env);
  f->solver_kind = kParamAugSolverKind.get(env);
  const int32_t display = kParamBardisplay.get(env);
  const int quad = lp_has_qobj(lp) ? 1 : 0;
  const double sense = static_cast<double>(d->objsense), off = d->objoffset;
  int32_t pf = 0, df = 0;
  bool ended_by_test = false;
  int64_t k = *iterations;

  augsys_set_slack_row_sense(lp, 'E', tc);
  r.senses_set = true;
  st = augsys_row_copy(lp, w, tc);
  for (int32_t j = 0; j < nc; ++j) it->npairs += aug_lb_finite(d->lb[j]) + aug_ub_finite(d->ub[j]);
  for (int32_t i = 0; i < m; ++i) it->npairs += aug_row_sign(d, i) != 0.0;
  for (int s = 0; s < 20; ++s)
    w->hist_compl[s] = w->hist_gap[s] = w->hist_pinf[s] = w->hist_dinf[s] = 1e75;

  // Structure without Q for the start, then with Q when the problem has one.
  if (!st) st = augsys_order(env, lp, w, f, 0);
  if (!st) st = augsys_symbolic(env, lp, w, f, 0, !quad, AUG_KIND_BARRIER);
  if (!st) st = augsys_indef_maybe_create(env, lp, w, f, 0);
  if (!st) st = augsys_start_point(env, lp, it, w, f);
  if (!st && quad) {
    augsys_factor_numeric_free(f, tc);
    augsys_symbolic_free(f, tc);
    st = augsys_order(env, lp, w, f, 1);
    if (!st) st = augsys_symbolic(env, lp, w, f, 1, 1, AUG_KIND_BARRIER);
    if (!st) st = augsys_indef_maybe_create(env, lp, w, f, 1);
  }
  int64_t K = 0;
  if (!st) {
    const int64_t par = kParamBarmaxcor.get(env);
    if (par >= 0) {
      K = par;
    } else if (!quad) {
      const double ratio = f->factor_flops / (30.0 * N + 2.0 * static_cast<double>(w->nnz) + 2.0 * f->factor_nonzeros);
      K = ratio >= 50 ? std::min<int64_t>(static_cast<int64_t>(ratio / 50) + 2, 20) : 0;
    }
    if (display >= 2) msg_printf(env->chan_results, "Max number of central corrections is %lld\n", static_cast<long long>(K));
    if (display > 0)
      msg_printf(env->chan_results, " %3s %15s %15s %9s %9s %9s %9s\n", "Itn", "Primal Obj", "Dual Obj", "Prim Inf",
                 "Dual Inf", "Comple", "");
  }

  const double damp = quad ? 0.9995 : 0.99995, g = 1.0 / damp;
  const int nonconvex_ok = env_opttarget_allows_nonconvex(env);
  double kc = 0.0, kr = 0.0;
  LpRowShift lp_shift;
  int64_t last_count = 0;
  while (!st) {
    augsys_residuals(lp, it, w, tc);
    augsys_measures(lp, it, w, &pf, &df, tc);
    const int slot = static_cast<int>(k % 20);
    w->hist_compl[slot] = it->compl_;
    w->hist_gap[slot] = it->gap;
    w->hist_pinf[slot] = w->pinf;
    w->hist_dinf[slot] = w->dinf;
    if (display > 0) {
      const double mu = it->npairs ? it->compl_ / it->npairs : 0.0;
      const double po = sense * it->primal_obj + off, do_ = sense * it->dual_obj + off;
      if (std::isnan(po) || std::isnan(do_) || std::isnan(w->pinf) || std::isnan(w->dinf) || std::isnan(mu)) {
        msg_printf(env->chan_results, "Numerical difficulties encountered.\n");
        st = 6;
        break;
      }
      msg_printf(env->chan_results, " %3lld %15.7e %15.7e %9.2e %9.2e %9.2e\n", static_cast<long long>(k), po, do_,
                 w->pinf, w->dinf, mu);
    }
    int code = augsys_termination(env, lp, it, w, k, pf, df, tc);
    if (code) {
      ended_by_test = true;
      if (code == AUG_NUMERIC_TROUBLE) {
        code = 6;
        if (display) msg_printf(env->chan_results, "Numerical difficulties encountered.\n");
      }
      st = code;
      break;
    }
    if ((st = augsys_diagonal(env, lp, it, w)) != 0) break;
    if ((st = augsys_factor_numeric(env, lp, w, f, quad, AUG_KIND_BARRIER)) != 0) break;
    w->col_reg = w->row_reg = 0.0;
    if (!quad) {
      // An LP whose factor has the wrong inertia has a singular or nearly
      // singular K (dependent equality rows, whose diagonal is 0): its
      // pivots fall to the rounding level, the solves lose all accuracy near
      // the optimum and the run stalls. Its equality rows are shifted in the
      // factor whatever the optimality target.
      int32_t p, q, o;
      augsys_factor_inertia(env, f, &p, &q, &o);
      if (p == m && q == nc && o == 0) {
        lp_shift.wr *= 0.25;
        lp_shift.failed = false;
      } else if (!lp_shift.off && (st = shift_lp_rows(env, lp, &r, &lp_shift)) != 0) {
        break;
      }
    } else if (nonconvex_ok) {
      int32_t p, q, o;
      augsys_factor_inertia(env, f, &p, &q, &o);
      if (p == m && q == nc && o == 0) {
        kc *= 0.25;
        kr *= 0.25;
      } else if ((st = repair_inertia(env, lp, &r, quad, &kc, &kr)) != 0) {
        break;
      }
    }
    // Predictor.
    augsys_compl_rhs(lp, it, w, 0, tc, 0.0);
    if ((st = augsys_solve_direction(env, lp, it, w, f, 0)) != 0) break;
    augsys_step_length(env, lp, it, w);
    // Centering target from the complementarity the predictor would reach.
    double mu_t = 0.0;
    if (it->npairs > 0 && it->compl_ != 0) {
      const double S = augsys_compl_at_step(lp, it, w, tc, std::min(1.0, w->step_p), std::min(1.0, w->step_d));
      mu_t = std::max(1e-6 * w->eps * (std::fabs(it->dual_obj) + 1),
                      (S / it->compl_) * (S / it->compl_) * (S / it->npairs));
    }
    // Corrector.
    augsys_compl_rhs(lp, it, w, 1, tc, mu_t);
    if ((st = augsys_solve_direction(env, lp, it, w, f, 1)) != 0) break;
    augsys_step_length(env, lp, it, w);
    // Centrality corrections.
    if (K >= 1) {
      double best = quality(w, g);
      int64_t pass = 0, count = 0, before = last_count;
      Saved saved{};
      for (pass = 1; pass <= K; ++pass) {
        before = pass == 1 ? last_count : count;
        save_direction(w, N, m, &saved, false);
        count = augsys_central_correction(env, lp, it, w, tc, mu_t);
        if (count == 0) break;
        if ((st = augsys_solve_direction(env, lp, it, w, f, 1)) != 0) break;
        augsys_step_length(env, lp, it, w);
        const double qnew = quality(w, g);
        if (qnew < best) {
          save_direction(w, N, m, &saved, true);
          break;
        }
        best = qnew;
      }
      if (st) break;
      const int64_t last_pass = std::min(pass, K);
      last_count = count;
      if (display >= 2)
        msg_printf(env->chan_results, "Iteration %lld did %lld central corrections %lld vars\n",
                   static_cast<long long>(k), static_cast<long long>(last_pass), static_cast<long long>(before));
    }
    // Update.
    const double ap = std::min(1.0, w->step_p * damp), ad = std::min(1.0, w->step_d * damp);
    for (int32_t j = 0; j < nc; ++j) {
      it->x[j] += ap * w->dx[j];
      it->w[j] += ap * w->dw[j];
      it->z[j] += ad * w->dz[j];
      it->v[j] += ad * w->dv[j];
    }
    for (int32_t i = nc; i < N; ++i) {
      it->x[i] += ap * w->dx[i];
      it->z[i] += ad * w->dz[i];
    }
    for (int32_t i = 0; i < m; ++i) it->y[i] += ad * w->dy[i];
    tick_add(tc, 6 * static_cast<uint64_t>(N));
    ++k;
  }

  if (x_out && nc) memcpy(x_out, it->x, sizeof(double) * static_cast<size_t>(nc));
  if (slack_out && m) memcpy(slack_out, it->x + nc, sizeof(double) * static_cast<size_t>(m));
  if (pi_out && m) memcpy(pi_out, it->y, sizeof(double) * static_cast<size_t>(m));
  if (dj_out)
    for (int32_t j = 0; j < nc; ++j) dj_out[j] = it->z[j] - it->v[j];
  if (objective) *objective = sense * it->primal_obj + off;
  // The measured flags: an infeasible, unbounded or aborted run reports what
  // its last iterate met, never a feasible solution by default.
  if (pfeas_out) *pfeas_out = pf;
  if (dfeas_out) *dfeas_out = df;
  if (both_out) *both_out = ended_by_test && pf && df;
  *iterations = k;
  release(lp, &r, tc);
  return st;
}
