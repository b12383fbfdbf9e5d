// Main loop of the conic barrier: the homogeneous self-dual
// predictor-corrector iteration on the orthant and the second-order cones,
// its termination tests, the barrier log and the exit processing that
// restores the best iterate.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/cholesky/normal_equations.h"
#include "barrier/cones/cone_internal.h"
#include "barrier/cones/cone_run.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/interior/iteration_kernels.h"
#include "barrier/interior/main_loop.h"
#include "barrier/interior/matrix_products.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "simplex/common/column_space.h"

namespace {

constexpr double kHistEmpty = 1e75;
constexpr double kTightFloor = 1e-12;
constexpr double kTightGain = 0.5;
constexpr int kHist = 20;
// A final step may raise the rows' violation by at most this factor; the
// loop goes on past such a step at most kWorseStepLimit times.
constexpr double kWorseStep = 2.0;
constexpr int kWorseStepLimit = 3;
constexpr double kFeasibleBest = 1e-8;
// The relative gap below which the solves are refined tightly.
constexpr double kRefineGap = 1e-6;
constexpr double kObjectiveGuard = 1e76;
constexpr double kStepFraction = 0.998;
// Dense columns applied as updates make the solves less exact: shorter steps.
constexpr double kStepFractionDense = 0.95;
constexpr double kPredictorBeta = 1e-5;
constexpr double kCorrectorBetaLong = 0.001;
constexpr double kCorrectorBetaShort = 1e-4;
constexpr double kStallComplementarity = 0.9;
constexpr double kStallResidual = 0.99;
constexpr double kRatioTest = 1e-4;
constexpr double kShiftWarn = 1e-4;
constexpr double kSigmaMax = 0.5;
constexpr double kSigmaMin = 1e-4;
constexpr double kSigmaSmallMu = 0.1;
constexpr double kSmallMu = 0.001;
constexpr double kLongStep = 0.4;
constexpr double kInitialSigma = 0.5;
constexpr double kInitialBeta = 0.1;
constexpr int kWherefromBarrier = 6;

void print_results(Environment *env, int display, const char *text) {
  if (display != 0) msg_printf(env->chan_results, "%s", text);
}

// x = W lambda, z = W^-1 lambda.
void rebuild_point(BarrierWork *work, TickCounter *t) {
  const BarrierLp *lp = work->lp;
  BarrierState *st = work->state;
  BarrierIterate *it = work->iterate;
  socp_scale_apply(lp, st, st->cone_v[0], it->x, t);
  socp_scale_apply_inverse(lp, st, st->cone_v[0], it->z, t);
}

// The cone vectors A_k f_k over each head's row list (scratch: m doubles,
// zeroed first and kept zero between cones).
void fill_cone_vectors(BarrierWork *work, double *scratch, TickCounter *t) {
  const BarrierLp *lp = work->lp;
  BarrierState *st = work->state;
  const double *f = st->cone_v[1];
  uint64_t units = static_cast<uint64_t>(lp->rows) + 1;
  for (int32_t i = 0; i < lp->rows; ++i) scratch[i] = 0.0;
  for (int32_t k = 0; k < lp->cone_count; ++k) {
    const int64_t b = lp->cone_beg[k], e = lp->cone_beg[k + 1];
    const int32_t h = lp->cone_cols[b];
    for (int64_t q = b; q < e; ++q) {
      const int32_t j = lp->cone_cols[q];
      for (int64_t p = lp->colbeg[j]; p < lp->colend[j]; ++p) scratch[lp->rowind[p]] += f[j] * lp->val[p];
      units += static_cast<uint64_t>(lp->colend[j] - lp->colbeg[j]);
    }
    for (int32_t s = 0; s < st->cone_vec_len[h]; ++s) {
      const int32_t r = st->cone_vec_ind[h][s];
      st->cone_vec_val[h][s] = scratch[r];
      scratch[r] = 0.0;
    }
    units += static_cast<uint64_t>(st->cone_vec_len[h]);
  }
  tick_add(t, 2 * units);
}

// The log line of an iterate put back in place of the last one.
void print_restored(Environment *env, const BarrierWork *work) {
  const BarrierIterate *it = work->iterate;
  const double c0 = work->lp->obj_offset;
  msg_printf(env->chan_results, "  *  %15.7e %15.7e %9.2e %9.2e %9.2e", it->primal_obj + c0, it->dual_obj + c0,
             it->prim_inf, it->upper_inf, it->dual_inf);
  if (cone_run(work->state)->homogeneous)
    msg_printf(env->chan_results, " %9.2e", it->tau / it->kappa / work->state->ratio_norm);
  msg_printf(env->chan_results, "\n");
}

double centring_mu(const BarrierWork *work) {
  const BarrierLp *lp = work->lp;
  const BarrierState *st = work->state;
  const BarrierIterate *it = work->iterate;
  const double *lam = st->cone_v[0];
  const int32_t n = lp->cols, m = lp->rows;
  double s = it->tau * it->kappa;
  for (int32_t j = 0; j < n; ++j) s += lam[j] * lam[j];
  for (int32_t i = 0; i < m; ++i)
    if (lp->row_sense[i] != 'E') s += lam[n + i] * lam[n + i];
  return s / cone_run(st)->nu;
}

}  // namespace

int socp_barrier_loop(Environment *env, BarrierWork *work, int reused, double *objective, int32_t *primal_feasible,
                      int32_t *dual_feasible, int64_t *iterations) {
  BarrierLp *lp = work->lp;
  BarrierIterate *it = work->iterate;
  BarrierState *st = work->state;
  ConeRun *run = cone_run(st);
  TickCounter *t = env_counter(env);
  const int32_t n = lp->cols, m = lp->rows;
  const int64_t nm = int64_t(n) + m;
  const double eps = kParamBarqcpepcomp.get(env);
  const int64_t itlim = kParamBaritlim.get(env);
  const int32_t display = kParamBardisplay.get(env);
  const double objrng = kParamBarobjrng.get(env);
  const int64_t stall_from = kParamBarStallFrom.get(env);
  // The tight phase: once the tolerance is met, iterations go on while each
  // at least halves the worst relative measure, down to f eps.
  const double tight_factor = kParamBarTightFactor.get(env);
  const double eps_tight = std::max((tight_factor == 0.0 ? 1.0 : tight_factor) * eps, kTightFloor);
  const bool tight_on = eps_tight < eps;
  double tight_best = eps;
  // Residuals next to the iterate: once the completion tolerance is met,
  // iterations go on while each at least halves the larger of them, down to
  // what the feasibility flags of every other exit ask. The objective of a
  // point off its rows is off by their duals times the violation: with the
  // completion tolerance alone it missed by 1e-6 where the gap was 1e-10.
  // A model whose residuals no longer fall stops at once.
  const double feasible = std::min(eps, kFeasibleBest);
  double resid_best = INFINITY;
  int64_t tight_mark = -1;
  // The last iterate that passed the completion test while the loop went on
  // (driving the residuals down or in the tight phase) is kept in the
  // alternative slot: the steps after it may first trade one residual for
  // the other (nql90: the rows' violation rose for three steps before it fell
  // below the kept iterate's), and a run that ends there in anything but
  // optimality or an abort returns the kept iterate as optimal, as the
  // completion test alone would have.
  bool completed = false;
  const double c0 = lp->obj_offset, sense = lp->objsen;
  *primal_feasible = *dual_feasible = 0;

  const int64_t k0 = reused ? it->iteration : 0;
  int64_t k = k0;
  st->primal_feasible_seen = st->dual_feasible_seen = 0;
  run->nu = socp_embedding_dim(lp, t);
  run->refine_tight = 0;
  if (reused) {
    bar_restore_iterate(work, &st->saved_best, t);
    // The scaled point of the restored iterate: the kept scaling is the one
    // of the last iterate, so the scaling starts again from the restored x, z.
    socp_scaling_start(lp, st, t);
    double *xs = st->cone_v[2], *zs = st->cone_v[3];
    std::memcpy(xs, it->x, sizeof(double) * size_t(nm));
    std::memcpy(zs, it->z, sizeof(double) * size_t(nm));
    if (socp_scaling_update(lp, st, t) != 0) socp_scaling_start(lp, st, t);
    rebuild_point(work, t);
  } else {
    for (int32_t i = 0; i < m; ++i) it->y[i] = 0.0;
    socp_scaling_start(lp, st, t);
    it->tau = it->kappa = 1.0;
    rebuild_point(work, t);
    st->ratio_norm = 1.0;
  }
  if (!run->homogeneous) {
    it->tau = 1.0;
    it->kappa = 0.0;
  }
  it->tau_dual = it->tau;
  bar_iterate_norms(env, lp, it, t);
  for (int h = 0; h < 3; ++h)
    for (int q = 0; q < kHist; ++q) st->hist[h][q] = kHistEmpty;
  st->sigma = kInitialSigma;
  run->beta = kInitialBeta;
  socp_residuals(env, work);
  st->sigma = 0.0;
  if (!reused) {
    bar_iter_measures(env, work, 0);
    st->merit_norm[0] = std::max(1.0, it->prim_inf * it->tau);
    st->merit_norm[1] = std::max(1.0, it->dual_inf * it->tau);
    st->merit_norm[2] = std::max(1.0, it->compl_);
    st->merit_norm[3] = std::max(1.0, std::fabs(it->gap * it->tau + it->kappa));
  }

  int status = 0;
  int worse_steps = 0;
  double prev_pmax = 0.0;  // the previous iterate's largest row violation
  double start_pmax = -1.0;  // the first iterate's, the rows' own scale
  for (;;) {
    bar_iter_measures(env, work, k);
    barrier_iter_log(env, work, k);
    bar_save_best(env, work, k);
    const int h = static_cast<int>(k % kHist);
    auto ratio = [](double a, double b) { return b == 0.0 ? 1.0 : a / b; };
    const double r_c = ratio(it->compl_, st->hist[0][h]);
    const double r_p = ratio(it->prim_inf + it->upper_inf, st->hist[1][h]);
    const double r_d = ratio(it->dual_inf, st->hist[2][h]);
    const double relgap = std::fabs(it->gap) / std::max(1.0, std::fabs(it->dual_obj));
    const double tk = it->tau / std::max(1.0, it->kappa);
    const double gres = std::fabs(it->tau * it->gap + it->kappa) / st->merit_norm[3];
    const double rcomp = it->compl_ / st->merit_norm[2];
    const double rdual = it->dual_inf * it->tau / st->merit_norm[1];
    const double rprim = it->prim_inf * it->tau / st->merit_norm[0];

    // An iterate that passes the completion test while the residuals were
    // still being driven down is an answer when the limit comes.
    const bool complete = resid_best < INFINITY && rprim < eps && rdual < eps && relgap < eps &&
                          it->prim_rel < eps && it->dual_rel < eps;
    if (k - k0 >= itlim && complete) {
      status = BAR_OPTIMAL;
    } else if (k - k0 >= itlim) {
      status = BAR_ITERATION_LIMIT;
      print_results(env, display, " Barrier iteration limit exceeded.\n");
    } else if (int lim = limit_check_termination(env)) {
      status = lim;
      print_results(env, display,
                    lim == BAR_TIME_LIMIT      ? " Barrier time limit exceeded.\n"
                    : lim == BAR_DETTIME_LIMIT ? " Barrier limit exceeded.\n"
                                               : " Barrier aborted.\n");
    } else {
      const bool pf = st->primal_feasible_seen != 0, df = st->dual_feasible_seen != 0;
      bool decided = false;
      if (tight_on && tight_mark >= 0) {
        const double worst = std::max({relgap, rdual, rprim, 0.0});
        if (!(worst < kTightGain * tight_best && worst > eps_tight)) status = BAR_OPTIMAL;
        else tight_best = worst;
        decided = true;
      }
      if (!decided) {
        const bool late = k >= stall_from;
        if ((pf && df && r_c > kStallComplementarity) || (pf && !df && late && r_d > kStallResidual) ||
            (!pf && df && late && r_p > kStallResidual) ||
            (!pf && !df && late && r_p > kStallResidual && r_d > kStallResidual))
          status = BAR_STALLED;
      }
      // A last step that raised the rows' violation well above the previous
      // iterate's is not taken as the answer while the loop may go on: the
      // measures next to the start still pass, but the point lost accuracy
      // the next steps win back.
      const double prev_p = k > k0 ? st->hist[1][static_cast<int>((k - 1) % kHist)] : kHistEmpty;
      const bool worse = prev_p != kHistEmpty && it->prim_inf + it->upper_inf > kWorseStep * prev_p &&
                         worse_steps < kWorseStepLimit;
      // Near the answer the normal equations may lose digits: with the
      // default refinement nql90's largest row violation rose from 1e-7 to
      // 1e-4 in the last steps while the gap closed and the 1-norm measures
      // still passed. Once a step near the answer raises the largest row
      // violation, every further solve is refined more tightly. The rise
      // counts from the feasibility flags' 1e-8 of the rows' scale at the
      // start: on a model whose start is 1e8 off (sched_100_100_scaled) a
      // late rise of absolute 1e-4 is round-off, and refining there only
      // took more iterations.
      if (start_pmax < 0.0) start_pmax = it->prim_inf_max;
      if (relgap < std::max(kRefineGap, eps) && prev_pmax > 0.0 && it->prim_inf_max > kWorseStep * prev_pmax &&
          it->prim_inf_max > kFeasibleBest * std::max(1.0, start_pmax))
        run->refine_tight = 1;
      prev_pmax = it->prim_inf_max;
      if (!decided && status == 0 && rprim < eps && rdual < eps) {
        // Optimal also asks the residuals to be small next to the iterate
        // itself: against the starting residuals alone, a model whose start
        // is far off stops with its rows visibly violated.
        if (worse && relgap < eps) {
          ++worse_steps;
          decided = true;
        } else if (relgap < eps && it->prim_rel < eps && it->dual_rel < eps) {
          const double resid = std::max(it->prim_rel, it->dual_rel);
          if (resid >= feasible && resid < kTightGain * resid_best) {
            resid_best = resid;
            decided = true;
          } else if (tight_on && tight_mark < 0) {
            tight_mark = k;
            decided = true;
          }
          if (decided) {
            bar_save_iterate(work, &st->saved_alt, k, t);
            completed = st->saved_alt.iterate != nullptr;
          } else {
            status = BAR_OPTIMAL;
          }
        } else if (gres < eps && tk < kRatioTest * eps && it->kappa > it->tau) {
          status = -sense * it->primal_obj < sense * it->dual_obj ? BAR_PRIMAL_INFEASIBLE : BAR_DUAL_INFEASIBLE;
        }
      }
      if (!decided && status == 0 && rcomp < 0.01 * eps && tk < kRatioTest * eps) status = BAR_STALLED;
      if (status == 0) {
        const double P = it->primal_obj + c0, D = it->dual_obj + c0;
        if (sense > 0) {
          if (P < -objrng) status = bar_beyond_range(objrng, true);
          else if (D > objrng) status = bar_beyond_range(objrng, false);
        } else {
          if (D < -objrng) status = bar_beyond_range(objrng, false);
          else if (P > objrng) status = bar_beyond_range(objrng, true);
        }
        if (std::fabs(D) >= kObjectiveGuard || std::fabs(P) >= kObjectiveGuard) status = BAR_NUMERICAL;
      }
      if (splx_call_lp_callback(env, work->problem, kWherefromBarrier)) {
        status = BAR_ABORTED;
      } else if (int lim = limit_check_termination(env)) {
        status = lim;
      }
      if (status == 0 && (lp->flags & BAR_FLAG_LOWER)) {
        for (int32_t j = 0; j < n; ++j)
          if (lp->lb[j] > -BAR_INF && !(it->x[j] > lp->lb[j] * it->tau)) {
            status = BAR_NUMERICAL;
            break;
          }
      }
      if (status == BAR_OPTIMAL && std::fabs(c0) * kShiftWarn > std::fabs(it->primal_obj + c0) + kShiftWarn)
        msg_printf(env->chan_warning, "\nWarning:  Barrier optimality criterion affected by large objective shift.\n");
    }
    msg_flush_channel(env->chan_results);
    *objective = it->primal_obj + c0;
    if (status != 0) break;

    st->hist[1][h] = it->prim_inf + it->upper_inf;
    st->hist[2][h] = it->dual_inf;
    st->hist[0][h] = (st->primal_feasible_seen && st->dual_feasible_seen) ? it->compl_ : kHistEmpty;
    k = k + 1;
    *iterations = k;

    fill_cone_vectors(work, st->rhs_y2, t);
    if (int fs = bar_factor_normal(env, work)) return fs;
    run->tau_column_ready = 0;

    // Predictor.
    st->sigma = 0.0;
    socp_residuals(env, work);
    socp_complementarity_rhs(work, 0, 0.0, t);
    if ((status = socp_search_direction(env, work)) != 0) break;
    double alpha = socp_step_to_boundary(work, t);
    run->beta = kPredictorBeta;
    alpha = socp_step_neighbourhood(work, alpha, t);

    // Centring.
    const double mu = centring_mu(work);
    const double a = std::min(1.0, alpha);
    double sigma = std::min(kSigmaMax, std::max(kSigmaMin, std::min((1 - a) * (1 - a), kSigmaMax) * (1 - a)));
    if (mu < kSmallMu * eps) sigma = std::max(kSigmaSmallMu, sigma);
    st->sigma = sigma;
    run->beta = a > kLongStep ? kCorrectorBetaLong : kCorrectorBetaShort;

    // Corrector.
    socp_residuals(env, work);
    socp_complementarity_rhs(work, 1, mu, t);
    if ((status = socp_search_direction(env, work)) != 0) break;
    alpha = socp_step_to_boundary(work, t);
    alpha = socp_step_neighbourhood(work, alpha, t);

    const bool dense = work->dense && work->dense->total > 0;
    const double s = std::min(1.0, alpha) * (dense ? kStepFractionDense : kStepFraction);
    const double *lam = st->cone_v[0], *dx = st->cone_w[0], *dz = st->cone_w[1];
    double *xs = st->cone_v[2], *zs = st->cone_v[3];
    for (int64_t q = 0; q < nm; ++q) {
      xs[q] = lam[q] + s * dx[q];
      zs[q] = lam[q] + s * dz[q];
    }
    for (int32_t i = 0; i < m; ++i) it->y[i] += s * st->dy[i];
    it->tau += s * st->dtau;
    it->kappa += s * st->dkappa;
    it->tau_dual = it->tau;
    if ((status = socp_scaling_update(lp, st, t)) != 0) break;
    rebuild_point(work, t);
    bar_iterate_norms(env, lp, it, t);
    st->sigma = 0.0;
    socp_residuals(env, work);
    tick_add(t, 4 * static_cast<uint64_t>(nm) + 1);
  }

  // Exit processing.
  bar_save_best(env, work, k);
  if (status == BAR_OPTIMAL) {
    *primal_feasible = *dual_feasible = 1;
    return status;
  }
  auto feasible_flags = [&]() {
    *primal_feasible = it->prim_rel < kFeasibleBest ? 1 : 0;
    *dual_feasible = it->dual_rel < kFeasibleBest ? 1 : 0;
  };
  if (completed && status != BAR_ABORTED) {
    const int64_t last = it->iteration;
    bar_restore_iterate(work, &st->saved_alt, t);
    if (display > 0 && it->iteration != last) print_restored(env, work);
    *objective = it->primal_obj + c0;
    *primal_feasible = *dual_feasible = 1;
    msg_flush_channel(env->chan_results);
    return BAR_OPTIMAL;
  }
  if (status == BAR_TIME_LIMIT || status == BAR_ABORTED || status == BAR_DETTIME_LIMIT) {
    feasible_flags();
    return status;
  }
  const int64_t last = it->iteration;
  bar_restore_iterate(work, &st->saved_best, t);
  if (display > 0 && it->iteration != last) print_restored(env, work);
  // The objective follows the restored iterate, so that x and the objective
  // come from the same point.
  double cx = 0.0;
  for (int32_t j = 0; j < n; ++j) cx += lp->cost[j] * it->x[j];
  *objective = cx / it->tau + c0;
  if (it->prim_rel < kFeasibleBest && it->dual_rel < kFeasibleBest) {
    *primal_feasible = *dual_feasible = 1;
    return BAR_STALLED;
  }
  feasible_flags();
  if (status == BAR_NUMERICAL) {
    if (display >= 1) msg_printf(env->chan_results, "Numerical difficulties encountered.\n");
    status = BAR_STALLED;
  }
  msg_flush_channel(env->chan_results);
  return status;
}
