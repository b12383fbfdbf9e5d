// The factor of sense·Q on the quadratic columns (through the interior-point
// Cholesky engine), the two convexity tests that read it, and the
// certificate of indefiniteness.
#include "qp/qpfactor.h"

#include <cmath>
#include <cstring>

#include "barrier/cholesky/cholesky.h"
#include "barrier/cholesky/normal_equations.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/interior/quadratic_hooks.h"
#include "lp/optimizer_entries.h"
#include "qp/qpsloop.h"
#include "qp/qpsplx.h"
#include "barrier/ordering/ordering.h"
#include "model/edit.h"
#include "model/problem.h"
#include "qp/qpkkt.h"
#include "qp/qpload.h"
#include "qp/qppreso.h"
#include "presolve/driver/higher_layer_services.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"

namespace {

template <class T> T *alloc_at_least_one(int64_t n) {
  return static_cast<T *>(mem_alloc(sizeof(T) * static_cast<uint64_t>(n > 0 ? n : 1)));
}


// The columns Q spans.
int32_t q_columns(const Problem *lp) {
  const QpOwner *o = qp_owner(lp);
  return o ? o->ncols : lp->data->ncols;
}

double sense_of(const Problem *lp) { return lp->data->objsense < 0 ? -1.0 : 1.0; }

// Counts the significant entries of L·sqrt(D) per list position.
int count_scaled_factor(QpFactor *f, TickCounter *ticks) {
  CholeskyFactor *fac = f->factor;
  const int32_t n = f->dim;
  std::memset(f->col_counts, 0, sizeof(int32_t) * static_cast<uint64_t>(n > 0 ? n : 1));
  f->factor_nnz = 0;
  if (n == 0) return 0;
  int32_t *rows = alloc_at_least_one<int32_t>(n);
  double *vals = alloc_at_least_one<double>(n);
  if (!rows || !vals) {
    mem_free(&rows);
    mem_free(&vals);
    return ZRVERR_NO_MEMORY;
  }
  int64_t total = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t cnt = 0;
    chol_get_column(fac->engine, i, &cnt, rows, vals, ticks);
    const double d = fac->diag[i];
    const double s = d >= 0.0 ? std::sqrt(d) : 0.0;
    if (!(s > QP_FACTOR_COUNT_TOL)) continue;
    ++f->col_counts[f->perm[i]];
    ++total;
    for (int32_t k = 1; k < cnt; ++k) {
      if (std::fabs(s * vals[k]) > QP_FACTOR_COUNT_TOL) {
        ++f->col_counts[f->perm[rows[k]]];
        ++total;
      }
    }
  }
  f->factor_nnz = total;
  mem_free(&rows);
  mem_free(&vals);
  return 0;
}

// Whether every pivot of the factor is at least -1e-10 (|sense·Q_jj| + 1),
// Q_jj the diagonal entry of the pivot's column (a NaN passes). Elimination
// on a singular semidefinite Q leaves pivots that should be 0 at rounding
// size, and that size grows with the entries: relative to the column's own
// diagonal they are noise, while a Q that curves downwards leaves a pivot of
// the size of its entries.
bool pivots_relatively_nonnegative(const Problem *lp, const QpFactor *f) {
  const QMatrix *q = lp->qp->qmat;
  const double sense = sense_of(lp);
  const double *d = f->factor->diag;
  if (!d) return false;
  for (int32_t k = 0; k < f->dim; ++k) {
    const double w = std::fabs(sense * q->diag[q->qpos_col[f->perm[k]]]);
    if (d[k] < -QP_CONVEX_TOL_STRICT * (w + 1.0)) return false;
  }
  return true;
}

// The verdict of the factor: strict, the smallest pivot at least -1e-10 (a
// NaN passes) or, below it, every pivot within -1e-10 of 0 relative to its
// column's diagonal; loose, no pivot the engine counted negative. A missing
// factor proves nothing.
int factor_verdict(const Problem *lp, int strict, TickCounter *ticks) {
  const QpFactor *f = lp->qp->qfactor;
  if (!f || !f->factor) return 0;
  if (strict) {
    if (!(f->factor->min_pivot < -QP_CONVEX_TOL_STRICT)) return 1;
    tick_add(ticks, 2 * static_cast<uint64_t>(f->dim) + 1);
    return pivots_relatively_nonnegative(lp, f) ? 1 : 0;
  }
  return f->factor->neg_pivots == 0 ? 1 : 0;
}

// Step shared by both tests: every sense·Q_jj >= -tol.
bool diagonal_signs_ok(const Problem *lp, double tol, TickCounter *ticks) {
  const QMatrix *q = lp->qp->qmat;
  const double sense = sense_of(lp);
  const int32_t n = q_columns(lp);
  for (int32_t j = 0; j < n; ++j) {
    if (q->diag[j] * sense < -tol) {
      tick_add(ticks, static_cast<uint64_t>(j) + 1);
      return false;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(n) + 1);
  return true;
}

}  // namespace

int qp_factor_threads(Environment *env) {
  if (!env || env_not_in_team_run(env)) return 1;
  int t = team_barrier_threads(env);
  const int avail = team_idle_count(env) + 1;
  if (t > avail) t = avail;
  return t < 1 ? 1 : t;
}

void qp_factor_free(QpFactor **pf, TickCounter *ticks) {
  if (!pf || !*pf) return;
  QpFactor *f = *pf;
  bar_factor_free(&f->factor, ticks);
  mem_free(&f->col_counts);
  mem_free(&f->perm);
  mem_free(&f->inv_perm);
  mem_free(&f->aux_values);
  mem_free(pf);
}

int qp_factor_q(Environment *env, QpData *qp, int32_t sense) {
  if (!qp || !qp->qmat) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = lp_ticks(env);
  const QMatrix *q = qp->qmat;
  qp_factor_free(&qp->qfactor, ticks);
  // A diagonal Q is judged by its diagonal; it has no column form to factor.
  if (q->separable) return 0;
  const int32_t n = q->qcols;

  QpFactor *f = static_cast<QpFactor *>(mem_calloc(1, sizeof(QpFactor)));
  if (!f) return ZRVERR_NO_MEMORY;
  qp->qfactor = f;
  f->dim = n;
  f->col_counts = alloc_at_least_one<int32_t>(n);
  f->perm = alloc_at_least_one<int32_t>(n);
  f->inv_perm = alloc_at_least_one<int32_t>(n);
  f->aux_values = alloc_at_least_one<double>(n);
  int st = (!f->col_counts || !f->perm || !f->inv_perm || !f->aux_values) ? ZRVERR_NO_MEMORY : 0;

  // The factor is created in memory whatever the user's memory emphasis.
  ParamRunScope run(env);
  if (!st && env && kParamMemoryemphasis.get(env) != 0 && run.set(kParamMemoryemphasis, 0) != 0)
    st = ZRVERR_NO_MEMORY;

  const int threads = qp_factor_threads(env);
  if (!st) st = bar_factor_create(env, &f->factor, n, n, 0, threads);
  CholeskyFactor *fac = f->factor;
  if (!st && n > 0) {
    st = qp_order(env, n, q->qpos_col, q->qbeg, q->qcnt, q->qind, q->col_qpos, fac->perm);
    if (!st)
      st = chol_symbolic_q(env, fac, n, q->qpos_col, q->qbeg, q->qcnt, q->qind, q->col_qpos, fac->perm,
                           fac->iperm);
    if (!st && threads > 1 && (!fac->engine || fac->engine->threads != threads))
      st = chol_init(env, nullptr, fac, nullptr, threads);
  }
  if (!st) {
    for (int32_t k = 0; k < n; ++k) {
      f->perm[k] = fac->perm[k];
      f->inv_perm[fac->perm[k]] = k;
      f->aux_values[k] = 0.0;
    }
    const QColumnSource src{
        .pattern = QPatternSource{.n = n, .col_map = q->qpos_col, .col_beg = q->qbeg, .col_cnt = q->qcnt,
                                  .row_ind = q->qind, .row_map = q->col_qpos},
        .val = q->qval};
    FactorContext ctx{.owner = nullptr, .factor = fac, .q_source = &src, .scale = sense < 0 ? -1.0 : 1.0,
                      .explicit_source = nullptr, .explicit_map = nullptr, .formed = nullptr};
    fac->min_pivot = 0.0;
    st = bar_factor_context_run(&ctx, ticks);
  }
  if (!st) st = count_scaled_factor(f, ticks);
  tick_add(ticks, 4 * static_cast<uint64_t>(n) + 10);
  // Whatever failed, a partly built factor proves nothing: none is kept.
  if (st) qp_factor_free(&qp->qfactor, ticks);
  return st;
}

int qp_diag_convex_test(Problem *lp, int strict, TickCounter *ticks) {
  if (!lp || !lp->qp || !lp->qp->qmat) return 1;
  const double tol = strict ? QP_CONVEX_TOL_STRICT : QP_CONVEX_TOL_LOOSE;
  if (!diagonal_signs_ok(lp, tol, ticks)) return 0;
  if (lp->qp->qmat->separable) return 1;
  return factor_verdict(lp, strict, ticks);
}

int qp_convex_necessary_test(Problem *lp, int strict, TickCounter *ticks) {
  if (!lp || !lp->qp || !lp->qp->qmat) return 1;
  const double tol = strict ? QP_CONVEX_TOL_STRICT : QP_CONVEX_TOL_LOOSE;
  if (!diagonal_signs_ok(lp, tol, ticks)) return 0;
  const QMatrix *q = lp->qp->qmat;
  if (q->separable) return 1;
  // Every 2x2 principal minor with a stored entry, relative to the product of
  // the diagonals (the objective sense cancels).
  uint64_t work = 0;
  for (int32_t p = 0; p < q->qcols; ++p) {
    const int32_t j = q->qpos_col[p];
    const int64_t b = q->qbeg[j];
    const int32_t c = q->qcnt[j];
    work += static_cast<uint64_t>(c) + 1;
    for (int64_t e = b; e < b + c; ++e) {
      const double v = q->qval[e];
      const double dd = q->diag[q->qind[e]] * q->diag[j];
      if (dd - v * v < -tol * (dd + 1.0)) {
        tick_add(ticks, work);
        return 0;
      }
    }
  }
  tick_add(ticks, work);
  return factor_verdict(lp, strict, ticks);
}

// ---------------------------------------------------------------------------
// Certificate of indefiniteness.

namespace {

struct CertificateArg {
  Problem *lp;
  double *x;
};

// The unit vector along which the factor shows a negative pivot: x = P·L^-T·e_k
// for the pivot with the most negative ratio to its diagonal entry of sense·Q.
int certificate_from_factor(Environment *env, Problem *lp, double *x, TickCounter *ticks) {
  QpData *qp = lp->qp;
  const QMatrix *q = qp->qmat;
  const double sense = sense_of(lp);
  if (!qp->qfactor) {
    if (q->separable) return ZRVERR_NOT_INDEFINITE;
    const int st = qp_factor_q(env, qp, lp->data->objsense);
    if (st && st != ZRVERR_NONCONVEX) return st;
  }
  const QpFactor *f = qp->qfactor;
  // Only pivots the strict verdict counts as negative make a certificate.
  if (!f || !f->factor || factor_verdict(lp, 1, ticks)) return ZRVERR_NOT_INDEFINITE;
  CholeskyFactor *fac = f->factor;
  const int32_t n = f->dim;
  const double *t = fac->diag;
  double best = 0.0;
  int32_t at = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (!(t[k] < QP_CONVEX_TOL_STRICT)) continue;
    const double w = sense * q->diag[q->qpos_col[f->perm[k]]];
    const double ratio = t[k] / w;
    if (ratio < best) {  // a NaN never compares less
      best = ratio;
      at = k;
    }
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(n) + 1);
  if (at < 0) return ZRVERR_NOT_INDEFINITE;
  double *w = static_cast<double *>(mem_calloc(static_cast<uint64_t>(n), sizeof(double)));
  if (!w) return ZRVERR_NO_MEMORY;
  w[at] = 1.0;
  int st = chol_backward_solve(fac, w, ticks);
  if (!st)
    for (int32_t k = 0; k < n; ++k) x[q->qpos_col[f->perm[k]]] = w[k];
  mem_free(&w);
  return st;
}

int certificate_compute(Environment *env, Problem *lp, double *x) {
  TickCounter *ticks = lp_ticks(env);
  const int32_t ncols = lp->data->ncols;
  std::memset(x, 0, sizeof(double) * static_cast<uint64_t>(ncols > 0 ? ncols : 0));
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!lp->qp || !lp->qp->qmat) return ZRVERR_NOT_QP;
  // The vector is given in the user's units: a scaled Q is unscaled first.
  if (const QpOwner *o = qp_owner(lp); o && o->scaled) lp_unscale(env, lp);
  const QMatrix *q = lp->qp->qmat;
  const double sense = sense_of(lp);
  const int32_t n = q_columns(lp);
  bool found = false;
  // A negative diagonal entry of sense·Q.
  for (int32_t j = 0; j < n && !found; ++j) {
    if (q->diag[j] * sense < -QP_CONVEX_TOL_STRICT) {
      x[j] = 1.0;
      found = true;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(n) + 1);
  // A negative 2x2 principal minor (absolute tolerance).
  if (!found && !q->separable) {
    uint64_t work = 0;
    for (int32_t p = 0; p < q->qcols && !found; ++p) {
      const int32_t j = q->qpos_col[p];
      const int64_t b = q->qbeg[j];
      work += static_cast<uint64_t>(q->qcnt[j]) + 1;
      for (int64_t e = b; e < b + q->qcnt[j]; ++e) {
        const int32_t i = q->qind[e];
        const double v = q->qval[e];
        if (!(q->diag[j] * q->diag[i] - v * v < -QP_CONVEX_TOL_STRICT)) continue;
        const double s = sense;
        if (s * q->diag[j] > 0.0) {
          x[j] = s * v;
          x[i] = -s * q->diag[j];
        } else if (s * q->diag[i] > 0.0) {
          x[j] = -s * q->diag[i];
          x[i] = s * v;
        } else {
          x[j] = s * v > 0.0 ? -1.0 : 1.0;
          x[i] = 1.0;
        }
        found = true;
        break;
      }
    }
    tick_add(ticks, work);
  }
  if (!found) {
    const int st = certificate_from_factor(env, lp, x, ticks);
    if (st) {
      std::memset(x, 0, sizeof(double) * static_cast<uint64_t>(ncols > 0 ? ncols : 0));
      return st;
    }
  }
  double norm = 0.0;
  for (int32_t j = 0; j < ncols; ++j) norm += x[j] * x[j];
  norm = std::sqrt(norm);
  if (!(norm > 0.0) || !std::isfinite(norm)) {
    // Nothing usable was found (a factor of non-finite values).
    std::memset(x, 0, sizeof(double) * static_cast<uint64_t>(ncols > 0 ? ncols : 0));
    return ZRVERR_NOT_INDEFINITE;
  }
  for (int32_t j = 0; j < ncols; ++j) x[j] /= norm;
  tick_add(ticks, 2 * static_cast<uint64_t>(ncols) + 1);
  // A vector from the factor may owe its sign to roundoff alone; only one
  // along which x'(sense·Q)x < 0 holds on the stored entries is a certificate.
  if (!(sense * qp_eval_half_xqx(lp, x, ticks) < 0.0)) {
    std::memset(x, 0, sizeof(double) * static_cast<uint64_t>(ncols > 0 ? ncols : 0));
    return ZRVERR_NOT_INDEFINITE;
  }
  return 0;
}

int certificate_task(Environment *env, void *arg) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  const CertificateArg *a = static_cast<const CertificateArg *>(arg);
  Problem *previous = env->current_lp;
  env->current_lp = a->lp;
  const int st = certificate_compute(env, a->lp, a->x);
  env->current_lp = previous;
  return st;
}

}  // namespace

int qp_indef_certificate(Environment *env, Problem *lp, double *x) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!x) return ZRVERR_BAD_ARGUMENT;
  CertificateArg arg{.lp = lp, .x = x};
  if (env && env_not_in_team_run(env))
    return team_run(env, &arg, certificate_task, team_max_size(env), team_needed(env), 0);
  return env ? certificate_task(env, &arg) : certificate_compute(env, lp, x);
}

// ---------------------------------------------------------------------------
// The barrier's entries.

namespace {

struct InstallBarrierQpEntries {
  InstallBarrierQpEntries() {
    barrier_qp_hooks.convexity_test = qp_diag_convex_test;
    barrier_qp_hooks.factor_q = qp_factor_q;
    barrier_qp_hooks.presolve = qp_presolve;
    presolve_qp_columns_hook = qp_presolve_empty_columns;
    qp_unpresolve_hook = qp_unpresolve_solution;
    barrier_qp_hooks.kkt_problem = qp_kkt_problem;
    barrier_qp_hooks.kkt_sync_bounds = qp_kkt_sync_bounds;
    barrier_qp_hooks.simplex_loop = qp_simplex_loop;
    entry_qp_simplex_hook = qp_simplex_driver;
  }
};
const InstallBarrierQpEntries install_barrier_qp_entries;

}  // namespace
