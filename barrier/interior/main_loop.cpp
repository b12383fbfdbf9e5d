// The predictor-corrector main loop of the normal-equations barrier: the
// order of the per-iteration steps, the centring target, the correction
// schedule, the step factor, the guarded update and the mapping of the final
// status (see barrier/interior/main_loop.h). Every step itself is a kernel of
// barrier/interior/iteration_kernels.h, a product of barrier/interior/matrix_products.h or a factor/solve of
// barrier/cholesky/normal_equations.h.
#include <algorithm>
#include <cmath>

#include "barrier/interior/iteration_kernels.h"
#include "barrier/interior/iteration_kernel_helpers.h"
#include "barrier/interior/main_loop.h"
#include "barrier/interior/matrix_products.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/cholesky/cholesky.h"
#include "barrier/cholesky/normal_equations.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/params.h"

namespace {

// Starting value for the running minima and the history rings; the first real measure always
// replaces it.
constexpr double kHuge = 1e75;
constexpr double kResTol = 9.999999999999999e-6;

// A column with two finite bounds counts twice, a free column and an 'E' row not at all: one boxed
// column, one free column, one 'L' row and one 'E' row give 2 + 0 + 1 + 0 = 3. The result can be
// 0, so code that divides by it tests for that first or adds 1.
int64_t count_pairs(const BarrierLp *lp) {
  int64_t p = 0;
  for (int32_t j = 0; j < lp->cols; ++j) p += int(bar_lb_finite(lp, j)) + int(bar_ub_finite(lp, j));
  for (int32_t i = 0; i < lp->rows; ++i) p += lp->row_sense[i] != 'E';
  return p;
}

// Works on the smallest measures kept by bar_residuals, not on those of the current iterate, but
// divides by the current norms. Either test is enough for a side and both sides must pass: a
// primal sum of 5e-4 with norm_x = 999 gives 5e-7 and passes even if the largest entry is 1e-4.
bool residuals_small(const BarrierIterate *it, const BarrierState *st) {
  const bool p = st->best_prim_inf_max < kResTol || st->best_prim_inf / (it->norm_x + 1) < 1e-6;
  const bool d = st->best_dual_inf_max < kResTol || st->best_dual_inf / (it->norm_y + 1) < 1e-6;
  return p && d;
}

void scale_residuals(const BarrierLp *lp, BarrierState *st, double f) {
  const int64_t nm = int64_t(lp->cols) + lp->rows;
  for (int64_t k = 0; k < nm; ++k) st->r_d[k] *= f;
  for (int32_t i = 0; i < lp->rows; ++i) st->r_p[i] *= f;
  // r_u does not exist when no upper bound is finite.
  if (st->r_u)
    for (int32_t j = 0; j < lp->cols; ++j) st->r_u[j] *= f;
}

// The state of one run that the steps share.
struct Loop {
  Environment *env;
  BarrierWork *w;
  BarrierLp *lp;
  BarrierIterate *it;
  BarrierState *st;
  TickCounter *ticks;
  // Stays fixed for the whole run. The self-dual formulas use pairs + 1, the extra pair being
  // (tau, kappa).
  int64_t pairs;
  bool selfdual;
  bool display2;
};

// Centring target of the corrector from the complementarity Cc at the start
// of the iteration and the predicted one Ap.
double centring_target(const Loop &L, double Cc, double Ap, double ap, double ad) {
  const BarrierState *st = L.st;
  const double P = static_cast<double>(L.pairs);
  // Share of the complementarity that the affine step is predicted to leave; a nonpositive Cc
  // gives 0 instead of a division.
  const double r = Cc > 0 ? Ap / Cc : 0.0;
  if (L.selfdual) {
    if (st->centering_fixed) {
      // For r = 0.5 this is 0.25 * 0.5 = 0.125; for r = 0.9 it is 0.5 * 0.9 = 0.45, which the next
      // line cuts to 0.25. The result is kept in the state because corrections() scales the
      // residuals by 1 - sigma and retarget() divides by both sigma and 1 - sigma, which the clamp
      // keeps away from 0.
      const double s = Cc > 0 ? std::min(r * r, 0.5) * r : 0.5;
      L.st->sigma = std::min(0.25, std::max(1e-4, s));
      return Cc * L.st->sigma / (P + 1);
    }
    double s;
    // A good predictor gets the square, a weaker one the cube: r = 0.05 gives 0.0025 and r = 0.5
    // gives 0.125, which variant 2 then limits to 0.1.
    if (r * r <= 0.01) {
      s = r * r;
    } else {
      s = r * r * r;
      if (st->selfdual == 2) s = std::min(0.1, std::max(1e-4, s));
    }
    return Cc * s / (P + 1);
  }
  // Must come before the divisions by P below.
  if (L.pairs == 0) return 0.0;
  const bool full = ap == 1.0 && ad == 1.0;
  // A full affine step on a linear objective, with both sides already seen feasible, needs no
  // centring; corrections() takes this 0 as the sign to keep the predictor.
  if (full && !L.lp->qdiag && st->primal_feasible_seen && st->dual_feasible_seen) return 0.0;
  // With Cc = 200, P = 100 and Ap = 20 the target is 0.2 * 0.1 * 0.1 = 0.002. Once the mean
  // product is below 1 and the step is not full, the last line squares that mean instead: Cc = 1
  // and P = 100 give 1e-4.
  if (Cc / P >= 1 || full) return Cc > 0 ? (Ap / P) * (Ap / Cc) * (Ap / Cc) : 0.0;
  return (Cc / P) * (Cc / P);
}

// The predictor: affine direction (with the homogeneous part in the
// self-dual forms), its steps and merit.
int predictor(Loop &L, double *ap, double *ad, double *merit) {
  Environment *env = L.env;
  BarrierWork *w = L.w;
  BarrierLp *lp = L.lp;
  BarrierState *st = L.st;
  const int32_t n = lp->cols, m = lp->rows;
  const DenseColumnSet *dense = w->dense;
  // Number of dense columns that carry their own row in the system; their unknowns follow the m
  // row duals in dy and tau_dy_rec.
  const int32_t e = dense && dense->mode == 1 ? dense->aug_rows : 0;
  int s;
  if (!L.selfdual) {
    if ((s = bar_predictor_rhs(env, w, st->rhs_x, st->rhs_y)) != 0) return s;
    if ((s = bar_solve_normal(env, w, st->dy, st->rhs_y)) != 0) return s;
    if ((s = bar_dir_dx(env, w, lp, st, st->rhs_x, st->dx, st->dy)) != 0) return s;
  } else {
    // The tau column v (kept in work_x) gives the second system
    // M t = [A S] v - b, solved together with the ordinary one.
    double *v = st->work_x;
    // v has to stay intact in work_x until the second bar_dir_dx below, which takes it as its h.
    bar_selfdual_rhs(env, w, v);
    s = e ? bar_mat_vec_sparse(env, w, v, dense->col_mark, st->rhs_y2) : bar_mat_vec(env, w, v, st->rhs_y2);
    if (s) return s;
    for (int32_t i = 0; i < m; ++i) st->rhs_y2[i] -= lp->rhs[i];
    for (int32_t k = 0; k < e; ++k) {
      const int32_t c = dense->aug_col[k];
      // The column's own equation: dx = theta (a^T dy) - h divided by theta leaves h / theta on
      // the right, here with h = v. It needs a nonzero theta for these columns.
      st->rhs_y2[m + k] = v[c] / st->theta[c];
    }
    if ((s = bar_predictor_rhs(env, w, st->rhs_x, st->rhs_y)) != 0) return s;
    // One call solves for both right-hand sides with the same factor; dy is the ordinary solution,
    // tau_dy_rec the homogeneous one.
    if ((s = bar_solve_normal2(env, w, st->dy, st->rhs_y, st->tau_dy_rec, st->rhs_y2)) != 0) return s;
    if ((s = bar_dir_dx(env, w, lp, st, st->rhs_x, st->dx, st->dy)) != 0) return s;
    if ((s = bar_dir_dx(env, w, lp, st, v, st->tau_dx, st->tau_dy_rec)) != 0) return s;
    for (int32_t k = 0; k < e; ++k) st->tau_dx[dense->aug_col[k]] = st->tau_dy_rec[m + k];
  }
  // For an augmented column the solve delivers the step itself, so it replaces the value from
  // bar_dir_dx. This has to happen before bar_dir_dual, which derives dz and dw from dx.
  for (int32_t k = 0; k < e; ++k) st->dx[dense->aug_col[k]] = st->dy[m + k];
  (void)n;
  // Centring flag 0 gives the affine direction, without mu or second-order terms.
  if ((s = bar_dir_dual(env, w, lp, L.it, st, 0, 0.0)) != 0) return s;
  if (L.selfdual) {
    // Reads the still separate ordinary and homogeneous solutions to get dtau; only then may
    // bar_dir_apply_tau merge them into one direction.
    if ((s = bar_selfdual_tau_dir(w, lp, L.it, st, 0, L.ticks, 0.0)) != 0) return s;
    if ((s = bar_dir_apply_tau(w, lp, L.it, st, L.ticks, st->dtau)) != 0) return s;
  }
  // ds depends on the final dx and on dtau, so it comes after the combination and before the ratio
  // tests.
  bar_dir_upper_slack(lp, st, L.ticks);
  if ((s = bar_step_lengths(env, w, lp, L.it, st, ap, ad)) != 0) return s;
  *merit = bar_step_merit(lp, L.it, *ap, *ad);
  return 0;
}

// Retargeting of a corrector whose merit fell below half the predictor's:
// a smaller centring target, solved again.
int retarget(Loop &L, double *mu_t, double M, double Mk) {
  Environment *env = L.env;
  BarrierLp *lp = L.lp;
  BarrierIterate *it = L.it;
  BarrierState *st = L.st;
  const int32_t n = lp->cols, m = lp->rows;
  int s;
  if (st->centering_fixed && L.selfdual) {
    // The caller guarantees M < 0.5 Mk, so the ratio reduces sigma unless the lower limit 1e-4
    // holds it. With sigma = 0.2, M = 0.1 and Mk = 0.4 the new value is 0.05 and mu falls to a
    // quarter.
    const double sigma2 = std::min(0.25, std::max(1e-4, std::max(0.1, M / Mk) * st->sigma));
    *mu_t = *mu_t * sigma2 / st->sigma;
    // The residuals already carry the factor 1 - sigma from corrections(); the quotient turns it
    // into 1 - sigma2, in the example 0.95 / 0.8 = 1.1875. The old sigma is needed here, so it is
    // overwritten only afterwards.
    scale_residuals(lp, st, (1 - sigma2) / (1 - st->sigma));
    st->sigma = sigma2;
    // Changed residuals make the old rhs_x useless, so it is rebuilt and the centring terms are
    // subtracted afresh.
    if ((s = bar_rhs_x(env, L.w, st->rhs_x)) != 0) return s;
    bar_rhs_centering(env, lp, it, st, *mu_t);
    return bar_corrector_solve(env, L.w, 1, *mu_t);
  }
  // Divides the target by the loss of merit, at most by 10: M = 0.1 against Mk = 0.4 gives a
  // quarter of it.
  const double mu2 = *mu_t / std::min(Mk / M, 10.0);
  // Residuals and second-order terms are unchanged on this path, so rhs_x needs only the
  // difference of the centring terms. D is negative for a positive target: going from 0.08 to 0.02
  // gives -0.06, and a column with theta = 1 and distance 2 from its lower bound gets 0.03 added.
  const double D = mu2 - *mu_t;
  const double tau = it->tau;
  for (int32_t j = 0; j < n; ++j) {
    double t = 0.0;
    if (bar_lb_finite(lp, j)) t += D / (it->x[j] - bar_lower_bound(lp, j) * tau);
    if (bar_ub_finite(lp, j) && it->s) t -= D / it->s[j];
    st->rhs_x[j] -= st->theta[j] * t;
  }
  for (int32_t i = 0; i < m; ++i)
    if (lp->row_sense[i] != 'E') st->rhs_x[n + i] -= st->theta[n + i] * D / it->x[n + i];
  tick_add(L.ticks, static_cast<uint64_t>(2 * n + m + 1));
  // The reduced target is also handed back to the caller, so that later centrality corrections and
  // the refinement aim at the same mu.
  s = bar_corrector_solve(env, L.w, 1, mu2);
  *mu_t = mu2;
  return s;
}

// The corrector and the centrality corrections after the predictor. On
// return the kept direction is in place; *ap, *ad are its steps.
int corrections(Loop &L, int64_t maxcor, int64_t k, double Cc, double *mu_t, double *ap, double *ad) {
  Environment *env = L.env;
  BarrierLp *lp = L.lp;
  BarrierIterate *it = L.it;
  BarrierState *st = L.st;
  int64_t fails = 0;
  int64_t last = 0;  // index of the last direction computed
  // Pass 1 is the second-order corrector, each later pass one centrality correction; maxcor = 1
  // therefore means the corrector alone.
  for (int64_t h = 1; h <= maxcor; ++h) {
    int64_t pairs = 0;
    // Merit of the direction kept so far, which in pass 1 is the predictor's.
    const double Mk = st->best_merit;
    if (h == 1) {
      *ap = std::min(1.0, *ap);
      *ad = std::min(1.0, *ad);
      // Ratio tests start from 1.05, hence the cap at 1 just above. The second-order terms must be
      // taken now, while dx, dz and the slack directions still hold the predictor.
      bar_second_order_term(env, lp, it, st);
      const double Ap = bar_compl_after_step(L.w, L.ticks, *ap, *ad);
      *mu_t = centring_target(L, Cc, Ap, *ap, *ad);
      // The predictor stays as it is; last remains 0, the index under which it was recorded, so
      // nothing is copied back below.
      if (*mu_t == 0.0 && *ap >= 1 && *ad >= 1) break;
      if (L.selfdual && st->centering_fixed) {
        // Only the fixed-centring form shrinks the residuals, which forces a new rhs_x. The other
        // forms go on with the rhs_x of the predictor. The scaled vectors last until bar_residuals
        // forms new ones after the step.
        scale_residuals(lp, st, 1 - st->sigma);
        if (int s = bar_rhs_x(env, L.w, st->rhs_x)) return s;
      }
      bar_rhs_centering(env, lp, it, st, *mu_t);
      // The corrector has no count of corrected pairs; 1 just gets it past the test below.
      pairs = 1;
    } else if (int s = bar_central_correction(env, L.w, lp, it, st, &pairs, *mu_t, *ap, *ad)) {
      return -s;  // returned at once, without the end mapping
    }
    // No product was corrected, so another solve would bring nothing new.
    if (pairs <= 0) break;
    if (int s = bar_corrector_solve(env, L.w, h, *mu_t)) return s;
    last = h;
    if (int s = bar_step_lengths(env, L.w, lp, it, st, ap, ad)) return s;
    double M = bar_step_merit(lp, it, *ap, *ad);
    // k has already been advanced by the main loop, so in a fresh run this covers iterations 1 to
    // 9.
    if (h == 1 && k < 10 && M < 0.5 * Mk && Mk > 0.01) {
      if (int s = retarget(L, mu_t, M, Mk)) return s;
      if (int s = bar_step_lengths(env, L.w, lp, it, st, ap, ad)) return s;
      M = bar_step_merit(lp, it, *ap, *ad);
    }
    // A correction that gains less than 2 percent counts as weak, even if it is slightly better
    // and is kept.
    if (h >= 2 && M < 1.02 * Mk) ++fails;
    // The corrector replaces the predictor whatever its merit; later directions must beat the kept
    // one. The vectors are copied only when a further pass could overwrite them, so maxcor = 1
    // saves the copy.
    if (h == 1 || M > Mk) bar_dir_record(env, lp, st, h, pairs, h >= 2 || maxcor > 1, *ap, *ad, M, L.ticks);
    // Integer division: with maxcor = 11 the third weak correction ends the loop, with maxcor = 4
    // the first one does.
    if (h >= 2 && (M < Mk / 10 || fails > maxcor / 5)) break;
  }
  // The vectors hold the last direction computed. If pass 4 was worse than the recorded pass 3,
  // the two indices differ and the saved direction with its steps comes back.
  if (last != st->corr_iterations) {
    bar_dir_restore(env, lp, st, L.ticks);
    *ap = st->best_step_p;
    *ad = st->best_step_d;
  }
  if (L.display2 && maxcor > 1)
    msg_printf(env->chan_results, "Iteration %lld did %lld central corrections %lld vars\n", static_cast<long long>(k),
               static_cast<long long>(std::max<int64_t>(st->corr_iterations - 1, 0)),
               static_cast<long long>(st->corr_vars));
  return 0;
}

// Complementary products after a step of (ap, ad): their sum, largest and
// smallest, for the numerical-emphasis check of the step factor.
void products_after_step(const Loop &L, double ap, double ad, double *sum, double *largest, double *smallest) {
  const BarrierLp *lp = L.lp;
  const BarrierIterate *it = L.it;
  const BarrierState *st = L.st;
  const int32_t n = lp->cols, m = lp->rows;
  // The extremes keep these start values when there are no pairs, so the caller checks for pairs
  // first.
  double S = 0, N = -kHuge, O = kHuge;
  auto add = [&](double p) {
    S += p;
    N = std::max(N, p);
    O = std::min(O, p);
  };
  for (int32_t j = 0; j < n; ++j) {
    // The bound is not multiplied by tau because step_factor() calls this only outside the
    // self-dual forms.
    if (bar_lb_finite(lp, j))
      add((it->x[j] + ap * st->dx[j] - bar_lower_bound(lp, j)) * (it->z[j] + ad * st->dz[j]));
    if (bar_ub_finite(lp, j) && it->s) add((it->s[j] + ap * st->ds[j]) * (it->w[j] + ad * st->dw[j]));
  }
  for (int32_t i = 0; i < m; ++i) {
    if (lp->row_sense[i] == 'E') continue;
    const int64_t k = int64_t(n) + i;
    add((it->x[k] + ap * st->dx[k]) * (it->z[k] + ad * st->dz[k]));
  }
  tick_add(L.ticks, static_cast<uint64_t>(3 * n + m + 1));
  *sum = S;
  *largest = N;
  *smallest = O;
}

// Shortens the steps by gamma so that the iterate stops short of the bounds found by the ratio
// tests, and caps them at 1, since a ratio test can return up to 1.05.
void step_factor(Loop &L, double gamma, double mu_t, double *ap, double *ad) {
  BarrierState *st = L.st;
  if (L.selfdual) {
    *ap = std::min(1.0, gamma * *ap);
    *ad = std::min(1.0, gamma * *ad);
    // These are the step lengths that bar_compl_after_step applies to tau and kappa, so they must
    // shrink together with those of the vectors.
    st->step_primal = std::min(1.0, gamma * st->step_primal);
    st->step_dual = std::min(1.0, gamma * st->step_dual);
    return;
  }
  // An uncentred full step is shortened only by rounding size instead of by gamma, so nearly all
  // of the residual reduction is kept.
  if (mu_t == 0.0 && *ap == 1.0 && *ad == 1.0) {
    *ap = *ad = 0.9999999999999998;
  } else {
    *ap *= gamma;
    *ad *= gamma;
    if (kParamNumericalemphasis.get(L.env) && L.pairs > 0) {
      const double P = static_cast<double>(L.pairs);
      for (int pass = 0; pass < 5; ++pass) {
        double S, N, O;
        products_after_step(L, *ap, *ad, &S, &N, &O);
        // Accepts the step when all products lie within a factor 1e5 of their mean: for a mean of
        // 1e-3 the smallest must exceed 1e-8 and the largest stay below 100. Otherwise both steps
        // are halved, at most five times, so to 1/32 at the least.
        if (O > S / P * 1e-5 && N < S / P / 1e-5) break;
        *ap *= 0.5;
        *ad *= 0.5;
      }
    }
  }
  *ap = std::min(1.0, *ap);
  *ad = std::min(1.0, *ad);
}

// After a refinement that made no progress the update is held back where it
// would let an infeasibility grow by much.
int guard_update(Loop &L, double P0, double U0, double D0, double *ap, double *ad, int64_t k) {
  BarrierIterate *it = L.it;
  // Limit for the new infeasibility. With P0 = 1e-6 and norm_x = 999 it is 20 P0 = 2e-5; with P0 =
  // 1e-10 the bound 1000 P0 = 1e-7 is the smaller one and counts.
  const double LP = std::min(1000 * P0, std::max((it->norm_x + 1) * 1e-8 / 10, 20 * P0));
  const double LU = std::min(1000 * U0, std::max((it->norm_x_cols + 1) * 1e-8 / 10, 20 * U0));
  const double LD = std::min(1000 * D0, std::max((it->norm_y + 1) * 1e-8 / 10, 20 * D0));
  double a = *ap, d = *ad;
  // Treats the growth as linear in the step: from 1e-6 to 3.9e-5 with limit 2e-5 gives 1.9e-5 /
  // 3.8e-5 = 0.5. Primal and upper violations both cut the primal step, the dual one only the dual
  // step.
  if (it->prim_inf > LP) a *= std::min(1.0, (LP - P0) / (it->prim_inf - P0));
  if (it->upper_inf > LU) a *= std::min(1.0, (LU - U0) / (it->upper_inf - U0));
  if (it->dual_inf > LD) d *= std::min(1.0, (LD - D0) / (it->dual_inf - D0));
  if (!(*ap > a || *ad > d)) return 0;
  // However large the growth, at least a hundredth of each step is kept, so the iterate still
  // moves.
  const double a2 = std::max(*ap / 100, a), d2 = std::max(*ad / 100, d);
  if (*ap > a2 || *ad > d2) {
    // Goes back to the copy the main loop made just before the step and repeats the update along
    // the same direction. The copy does not contain the residual vectors, so they are computed
    // again.
    bar_restore_iterate(L.w, &L.st->saved_alt, L.ticks);
    bar_take_step(L.env, L.lp, it, L.st, a2, d2);
    if (int s = bar_residuals(L.env, L.w, L.lp, it, L.st)) return s;
    *ap = a2;
    *ad = d2;
  }
  (void)k;
  return 0;
}

}  // namespace

int64_t bar_max_corrections(Environment *env, const BarrierWork *work) {
  const int64_t par = kParamBarmaxcor.get(env);
  // A nonnegative parameter is the number of centrality corrections, and the corrector adds 1; a
  // negative one selects the automatic rule below.
  if (par >= 0) return par + 1;
  const BarrierLp *lp = work->lp;
  const CholeskyFactor *f = work->factor;
  // Compares the work of a factorization with an estimate that grows with the nonzeros and
  // dimensions. It reads the factor's counts, so the factor must already have been set up.
  const double R = f->flops / (2.0 * (static_cast<double>(lp->nnz) + static_cast<double>(f->nnz)) +
                               30.0 * (static_cast<double>(lp->rows) + lp->cols));
  // In deterministic mode the count of one thread, so that every thread
  // count takes the same path.
  const double T = 30.0 * (chol_path_threads(env, lp->threads, 1) - 1) + 50.0;
  // With one thread T is 50: R = 40 leaves only the corrector, R = 175 gives floor(3.5) + 3 = 6,
  // that is five centrality corrections. The cap of 21 allows twenty.
  if (R < T) return 1;
  const bool out_of_core = f->engine && f->engine->ooc;
  const double c = out_of_core ? std::floor(R / 500) + 3 : std::floor(R / T) + 3;
  return static_cast<int64_t>(std::min(21.0, c));
}

// Prepares a starting or resumed iterate, repeats measure, termination test, factorization,
// predictor, corrections, refinement and guarded step, then picks the iterate to return and maps
// the status. With resume set, saved_best must hold an iterate. The early returns for a failed
// start or a failed centrality correction leave *primal_feasible and *dual_feasible unwritten.
int barrier_pdpc_loop(Environment *env, BarrierWork *work, int resume, double *objective, int32_t *primal_feasible,
                      int32_t *dual_feasible, int64_t *iterations, int32_t *residuals_ok) {
  Loop L{};
  L.env = env;
  L.w = work;
  L.lp = work->lp;
  L.it = work->iterate;
  L.st = work->state;
  L.ticks = lp_ticks(env);
  L.selfdual = L.st->selfdual != 0;
  const int32_t display = kParamBardisplay.get(env);
  L.display2 = display >= 2;
  BarrierLp *lp = L.lp;
  BarrierIterate *it = L.it;
  BarrierState *st = L.st;

  *iterations = resume ? st->saved_best.iterate->iteration : 0;
  *residuals_ok = 0;
  L.pairs = count_pairs(lp);
  lp->compl_pairs = L.pairs;

  // Starting iterate. A fresh state's directions hold no values yet; they
  // start at 0 so that the measures of the starting iterate (which weigh
  // them by zero steps) never meet an undefined value.
  if (!resume) {
    const int64_t nm = int64_t(lp->cols) + lp->rows;
    std::fill(st->dx, st->dx + nm, 0.0);
    std::fill(st->dz, st->dz + nm, 0.0);
    std::fill(st->dy, st->dy + nm, 0.0);
    if (st->ds) std::fill(st->ds, st->ds + lp->cols, 0.0);
    if (st->dw) std::fill(st->dw, st->dw + lp->cols, 0.0);
    st->dtau = st->dkappa = st->step_primal = st->step_dual = 0.0;
  }
  if (resume) {
    bar_restore_iterate(work, &st->saved_best, L.ticks);
  } else if (st->selfdual == 2) {
    bar_start_simple(env, work);
  } else {
    int verdict = 0;
    if (int s = bar_start_point(env, work, &verdict)) return s;
    // The start found a least-squares system inconsistent; its verdict, 2 or 3, is returned as the
    // status without the end mapping.
    if (verdict) return verdict;
    if (int s = bar_start_dependent_rows(env, work)) return s;
  }
  // Restoring a saved iterate does not bring back its norms, and the relative measures divide by
  // them.
  bar_iterate_norms(env, lp, it, L.ticks);
  it = L.it = work->iterate;

  // Asked only after the starting point, because the rebuild for dependent rows can change the
  // factor whose counts it reads.
  const int64_t maxcor = bar_max_corrections(env, work);
  if (L.display2) msg_printf(env->chan_results, "Max number of central corrections is %lld\n", static_cast<long long>(maxcor - 1));
  st->best_prim_inf = st->best_prim_inf_max = st->best_dual_inf = st->best_dual_inf_max = kHuge;

  double gamma = kParamBarStepFactor.get(env);
  // 0 means automatic: 0.99 under numerical emphasis, else 0.995 with a quadratic objective and
  // 0.99995 without.
  if (gamma == 0.0) {
    if (kParamNumericalemphasis.get(env)) gamma = 0.99;
    else gamma = lp->qdiag ? 0.995 : 0.99995;
  }
  int64_t stall_from = kParamBarStallFrom.get(env);
  if (work->dense && work->dense->total > 0 && L.selfdual && !lp->qdiag) {
    // Dense columns in a linear self-dual run get shorter steps, and stall_from is raised to at
    // least 75 or 100.
    gamma = std::min(gamma, 0.95);
    const double tighten = kParamBarTighten.get(env);
    stall_from = std::max<int64_t>(stall_from, tighten != 0.0 ? 75 : 100);
  }
  for (auto &ring : st->hist) std::fill(std::begin(ring), std::end(ring), kHuge);

  int status = bar_residuals(env, work, lp, it, st);
  int64_t k = *iterations;
  // A resumed run keeps the norms of its first start, so that merits stay comparable with that of
  // saved_best.
  if (!status && !resume) {
    bar_iter_measures(env, work, k);
    // Scales for the four terms of bar_iterate_merit, never below 1: a start with primal
    // infeasibility 500 makes a later 5 count as 0.01. The gap and complementarity come from
    // bar_iter_measures, which must therefore run first.
    st->merit_norm[0] = std::max(1.0, (it->prim_inf + it->upper_inf) * it->tau);
    st->merit_norm[1] = std::max(1.0, it->dual_inf * it->tau);
    st->merit_norm[2] = std::max(1.0, it->compl_);
    st->merit_norm[3] = std::max(1.0, std::fabs(it->gap * it->tau + it->kappa));
  }

  const int64_t k_start = k;
  int64_t k_first = -1;
  double best_tol = kParamBarepcomp.get(env);
  double mu_t = 0.0;
  while (status == 0) {
    // Runs before the measures so that they, the log and the termination test see the iterate it
    // leaves.
    if (!L.selfdual) bar_lift_small_products(env, work);
    bar_iter_measures(env, work, k);
    barrier_iter_log(env, work, k);
    double Cc = 0.0, prim = 0.0;
    status = barrier_termination(env, work, &Cc, L.pairs, k, &prim, objective, k_start, &k_first, &best_tol,
                                 stall_from);
    // Comes before the exit on status, so the iterate is kept even when the test ends the loop
    // here.
    if (k == k_first) bar_save_best(env, work, k);
    if (status) break;

    // Rings of 20 entries: iteration 23 overwrites the values of iteration 3.
    const int j = static_cast<int>(k % 20);
    st->hist[0][j] = it->compl_;
    st->hist[1][j] = it->gap;
    st->hist[2][j] = it->prim_inf + it->upper_inf;
    st->hist[3][j] = it->dual_inf;
    // From here k names the iteration being computed, while the iterate in memory is still that of
    // k - 1 until bar_take_step; the saves below pass k - 1 for that reason.
    ++k;

    if (lp->qdiag) bar_theta_qp(env, lp, it, st, L.ticks);
    else bar_theta_lp(env, lp, it, st, L.ticks);
    if ((status = bar_factor_normal(env, work)) != 0) break;

    double ap = 0.0, ad = 0.0, M0 = 0.0;
    if ((status = predictor(L, &ap, &ad, &M0)) != 0) break;
    // Recorded without its vectors: any corrector that is solved replaces it, so it is kept only
    // when dx and the rest still hold it.
    bar_dir_record(env, lp, st, 0, 0, 0, ap, ad, M0, L.ticks);
    status = corrections(L, maxcor, k, Cc, &mu_t, &ap, &ad);
    // A negative value marks a failed centrality correction, which skips the end mapping; positive
    // ones leave through it.
    if (status < 0) {
      *iterations = k;
      return -status;
    }
    if (status) break;

    int32_t refined = 0;
    const bool both = work->dense && !lp->qdiag;
    int J = both ? barrier_refine_both(env, work, &refined, mu_t)
                 : barrier_refine(env, work, &refined, prim, work->factor->pivot_ratio, mu_t);
    if (J < 0) {
      status = -J;
      break;
    }
    // The iterate has not moved yet, so this is the last chance to keep it before a step along a
    // doubtful direction.
    if (k % 5 == 0 || J >= 2) bar_save_best(env, work, k - 1);
    if (J > 2) {
      status = BAR_NUMERICAL;
      break;
    }
    // Refinement changed the direction, so the recorded steps no longer fit it and the ratio tests
    // are repeated.
    if (refined > 0) {
      if ((status = bar_step_lengths(env, work, lp, it, st, &ap, &ad)) != 0) break;
      st->best_step_p = ap;
      st->best_step_d = ad;
    } else {
      ap = st->best_step_p;
      ad = st->best_step_d;
    }
    step_factor(L, gamma, mu_t, &ap, &ad);

    // bar_residuals overwrites these measures, and guard_update() needs the values from before the
    // step.
    const double P0 = it->prim_inf, U0 = it->upper_inf, D0 = it->dual_inf;
    // J == 2 is the refinement without progress; only then can guard_update() need to go back.
    if (J == 2) bar_save_iterate(work, &st->saved_alt, k - 1, L.ticks);
    bar_take_step(env, lp, it, st, ap, ad);
    if ((status = bar_residuals(env, work, lp, it, st)) != 0) break;
    if (J == 2 && (status = guard_update(L, P0, U0, D0, &ap, &ad, k)) != 0) break;
    st->last_step_primal = ap;
    st->last_step_dual = ad;
  }

  // End: the best iterate for every ending but convergence and the stops
  // from outside.
  bar_save_best(env, work, k);
  const bool keeps_last = status == BAR_OPTIMAL || status == BAR_ITERATION_LIMIT || status == BAR_TIME_LIMIT ||
                          status == BAR_ABORTED || status == BAR_DETTIME_LIMIT || status == ZRVERR_MT_SIGNALLED;
  if (!keeps_last) {
    bar_restore_iterate(work, &st->saved_best, L.ticks);
    bar_iterate_norms(env, lp, it, L.ticks);
    // The extra log line appears only when the iterate returned is not the last one logged.
    if (display && it->iteration != k) {
      msg_printf(env->chan_results, "  *  %15.7e %15.7e %9.2e %9.2e %9.2e", it->primal_obj + lp->obj_offset,
                 it->dual_obj + lp->obj_offset, it->prim_inf, it->upper_inf, it->dual_inf);
      if (L.selfdual) msg_printf(env->chan_results, " %9.2e", it->tau / it->kappa / st->ratio_norm);
      msg_printf(env->chan_results, "\n");
    }
    // Judges the restored iterate: if both relative infeasibilities are below 1e-8, the status
    // that ended the loop no longer matters.
    if (it->prim_rel < 1e-8 && it->dual_rel < 1e-8) {
      status = BAR_STALLED;
    } else if (status == BAR_NUMERICAL) {
      status = BAR_STALLED;
      if (display) msg_printf(env->chan_results, "Numerical difficulties encountered.\n");
    }
  }
  if (!residuals_small(it, st) && !L.selfdual && kParamBarNormalEngine.get(env) == 1 && !lp->qdiag) {
    // The iterate may just have been restored, so r_p must be formed anew before the clean-up uses
    // it. The second call afterwards updates the smallest measures that residuals_small() reads
    // for *residuals_ok.
    bar_residuals(env, work, lp, it, st);
    bar_cleanup_bounds(env, work);
    bar_split_residuals(work, L.ticks);
    bar_residuals(env, work, lp, it, st);
  }
  const bool feasible = it->prim_rel < 1e-8 && it->dual_rel < 1e-8;
  *primal_feasible = *dual_feasible = (status == BAR_OPTIMAL || feasible) ? 1 : 0;
  *iterations = k;
  *residuals_ok = residuals_small(it, st) ? 1 : 0;
  if (!L.selfdual && !lp->qdiag && k > 0) st->warm_ok = 1;
  return status;
}
