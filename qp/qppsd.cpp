// Convexity repair of Q for problems whose quadratic columns are all binary:
// a bisection on the diagonal between a lower candidate and a diagonally
// dominant upper one, each trial judged by a fresh factor of sense·Q; the
// linear objective pays for the change so that binary points keep their
// objective.
#include "qp/qppsd.h"

#include <cmath>
#include <cstring>

#include "model/edit.h"
#include "model/problem.h"
#include "qp/qpfactor.h"
#include "qp/qpload.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/sort.h"

namespace {

// Bisection steps when the upper candidate is the convex side, and when the
// current diagonal (already convex, below the upper candidate) is.
constexpr int PSD_STEPS_FROM_UPPER = 10;
constexpr int PSD_STEPS_FROM_CURRENT = 5;
// The upper candidate is raised by this factor above diagonal dominance.
constexpr double PSD_UPPER_MARGIN = 1.0000000001;
// Entries at or below this magnitude enter the ratio of the lower candidate
// by their size alone.
constexpr double PSD_RATIO_TINY = 1e-10;
// How far the upper candidate may exceed a convex current diagonal before
// the search starts from the current diagonal instead.
constexpr double PSD_UPPER_SLACK = 1e-10;

int32_t q_columns(const Problem *lp) {
  const QpOwner *o = qp_owner(lp);
  return o ? o->ncols : lp->data->ncols;
}

double sense_of(const Problem *lp) { return lp->data->objsense < 0 ? -1.0 : 1.0; }

// 'B', or 'I' with bounds exactly [0, 1].
bool all_quadratic_binary(const Problem *lp) {
  const LpData *d = lp->data;
  const QMatrix *q = lp->qp->qmat;
  if (!d->ctype) return false;
  for (int32_t p = 0; p < q->qcols; ++p) {
    const int32_t j = q->qpos_col[p];
    const char t = d->ctype[j];
    if (t == 'B') continue;
    if (t == 'I' && d->lb[j] == 0.0 && d->ub[j] == 1.0) continue;
    return false;
  }
  return true;
}

// Sets Q_jj = v for the column at list position p; the column has a free
// slot after its entries when a diagonal entry must be added.
void set_diag_entry(QMatrix *q, int32_t p, double v, TickCounter *ticks) {
  const int32_t j = q->qpos_col[p];
  const int64_t b = q->qbeg[j];
  int32_t c = q->qcnt[j];
  int64_t at = -1;
  for (int64_t e = b; e < b + c; ++e)
    if (q->qind[e] == j) at = e;
  if (at >= 0 && v == 0.0) {
    for (int64_t e = at; e + 1 < b + c; ++e) {
      q->qind[e] = q->qind[e + 1];
      q->qval[e] = q->qval[e + 1];
    }
    q->qcnt[j] = c - 1;
    --q->nnz;
  } else if (at >= 0) {
    q->qval[at] = v;
  } else if (v != 0.0 || std::isnan(v)) {
    q->qind[b + c] = j;
    q->qval[b + c] = v;
    q->qcnt[j] = ++c;
    ++q->nnz;
    sort_int_dbl_asc(c, q->qind + b, q->qval + b, ticks);
  }
  q->diag[j] = v;
  tick_add(ticks, static_cast<uint64_t>(c) + 1);
}

void set_diagonal(QMatrix *q, const double *d, TickCounter *ticks) {
  for (int32_t p = 0; p < q->qcols; ++p) set_diag_entry(q, p, d[p], ticks);
}

// Lays every quadratic column out anew with one free slot after its entries.
int make_room(Problem *lp, TickCounter *ticks) {
  QMatrix *q = lp->qp->qmat;
  const QpOwner *o = qp_owner(lp);
  const int32_t n = q_columns(lp), colcap = o ? o->colcap : n;
  int64_t stored = 0;
  for (int32_t p = 0; p < q->qcols; ++p) stored += q->qcnt[q->qpos_col[p]];
  int64_t cap = stored + q->qcols;
  if (q->nz_capacity > cap) cap = q->nz_capacity;
  int32_t *ind = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(cap > 0 ? cap : 1)));
  double *val = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(cap > 0 ? cap : 1)));
  if (!ind || !val) {
    mem_free(&ind);
    mem_free(&val);
    return ZRVERR_NO_MEMORY;
  }
  int64_t at = 0;
  for (int32_t j = 0; j < colcap; ++j) {
    if (j >= n || q->col_qpos[j] < 0) {
      q->qbeg[j] = 0;
      q->qcnt[j] = 0;
      continue;
    }
    const int32_t c = q->qcnt[j];
    std::memcpy(ind + at, q->qind + q->qbeg[j], sizeof(int32_t) * static_cast<uint64_t>(c));
    std::memcpy(val + at, q->qval + q->qbeg[j], sizeof(double) * static_cast<uint64_t>(c));
    q->qbeg[j] = at;
    at += c + 1;
  }
  mem_free(&q->qind);
  mem_free(&q->qval);
  q->qind = ind;
  q->qval = val;
  q->nz_capacity = cap;
  tick_add(ticks, static_cast<uint64_t>(stored) + static_cast<uint64_t>(colcap));
  return 0;
}

// Closes the free slots: every column's entries follow the previous column's.
void close_slots(Problem *lp, TickCounter *ticks) {
  QMatrix *q = lp->qp->qmat;
  const int32_t n = q_columns(lp);
  int64_t at = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t b = q->qbeg[j];
    const int32_t c = q->qcnt[j];
    if (c > 0 && b != at) {
      std::memmove(q->qind + at, q->qind + b, sizeof(int32_t) * static_cast<uint64_t>(c));
      std::memmove(q->qval + at, q->qval + b, sizeof(double) * static_cast<uint64_t>(c));
    }
    q->qbeg[j] = at;
    at += c;
  }
  tick_add(ticks, static_cast<uint64_t>(at) + static_cast<uint64_t>(n));
}

// Installs the new diagonal and pays for it in the linear objective:
// c_j -= (d_new - d_old) / 2 over every column.
void apply_diag(Problem *lp, const double *d, const double *saved, TickCounter *ticks) {
  QMatrix *q = lp->qp->qmat;
  set_diagonal(q, d, ticks);
  const int32_t n = q_columns(lp);
  for (int32_t j = 0; j < n; ++j) lp->data->obj[j] -= (q->diag[j] - saved[j]) / 2.0;
  tick_add(ticks, static_cast<uint64_t>(n));
}

// A fresh factor of sense·Q for the current diagonal; 0 with *convex the
// strict verdict, or a failure of the factorization other than 5002.
int judge(Environment *env, Problem *lp, int *convex) {
  TickCounter *ticks = lp_ticks(env);
  qp_factor_free(&lp->qp->qfactor, ticks);
  const int st = qp_factor_q(env, lp->qp, lp->data->objsense);
  if (st == ZRVERR_NONCONVEX) {
    *convex = 0;
    return 0;
  }
  if (st) return st;
  *convex = qp_convex_necessary_test(lp, 1, ticks);
  return 0;
}

// The repaired Q's derived fields (counts, list, diagonal) after the search.
void finish_matrix(Problem *lp, TickCounter *ticks) {
  QMatrix *q = lp->qp->qmat;
  const QpOwner *o = qp_owner(lp);
  const int32_t n = q_columns(lp);
  close_slots(lp, ticks);
  qmatrix_rebuild_index(q, n, o ? o->colcap : n, false, ticks);
}

}  // namespace

double qp_psd_candidates(const Problem *lp, double *upper, double *lower, double sense, TickCounter *ticks) {
  const QMatrix *q = lp->qp->qmat;
  uint64_t work = 0;
  for (int32_t p = 0; p < q->qcols; ++p) {
    const int32_t j = q->qpos_col[p];
    double u = 0.0, w = 0.0;
    for (int64_t e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) {
      if (q->qind[e] == j) continue;
      u += std::fabs(q->qval[e]);
      w += q->qval[e] * q->qval[e];
    }
    upper[p] = u;
    lower[p] = std::sqrt(w);
    work += static_cast<uint64_t>(q->qcnt[j]) + 1;
  }
  double r2 = 0.0;
  for (int32_t p = 0; p < q->qcols; ++p) {
    const int32_t j = q->qpos_col[p];
    for (int64_t e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) {
      const int32_t i = q->qind[e];
      if (i == j) continue;
      const double v = q->qval[e];
      const double r = std::fabs(v) > PSD_RATIO_TINY ? v * v / (lower[p] * lower[q->col_qpos[i]]) : std::fabs(v);
      if (r > r2) r2 = r;
    }
  }
  const double ratio = std::sqrt(r2);
  for (int32_t p = 0; p < q->qcols; ++p) {
    lower[p] *= ratio * sense;
    upper[p] *= PSD_UPPER_MARGIN * sense;
  }
  tick_add(ticks, 2 * work + 2 * static_cast<uint64_t>(q->qcols));
  return ratio;
}

int qp_psd_repair(Environment *env, Problem *lp) {
  TickCounter *ticks = lp_ticks(env);
  QMatrix *q = lp->qp->qmat;
  const int32_t n = q_columns(lp), m = q->qcols;
  const double sense = sense_of(lp);
  double *saved = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1)));
  double *upper = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(m > 0 ? m : 1)));
  double *lower = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(m > 0 ? m : 1)));
  double *mid = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(m > 0 ? m : 1)));
  int st = (!saved || !upper || !lower || !mid) ? ZRVERR_NO_MEMORY : 0;
  bool room = false;
  if (!st) {
    std::memcpy(saved, q->diag, sizeof(double) * static_cast<uint64_t>(n));
    qp_psd_candidates(lp, upper, lower, sense, ticks);
    // The convex side of the search and its number of steps.
    int steps = PSD_STEPS_FROM_UPPER;
    bool from_upper = true;
    if (qp_convex_necessary_test(lp, 1, ticks)) {
      bool above = false;
      for (int32_t p = 0; p < m; ++p)
        if ((upper[p] - q->diag[q->qpos_col[p]]) * sense > PSD_UPPER_SLACK) above = true;
      if (above) {
        for (int32_t p = 0; p < m; ++p) upper[p] = q->diag[q->qpos_col[p]];
        steps = PSD_STEPS_FROM_CURRENT;
        from_upper = false;
      }
    }
    double *pside = upper, *nside = lower;
    st = make_room(lp, ticks);
    room = st == 0;
    int convex = 0;
    if (!st) {
      set_diagonal(q, lower, ticks);
      st = judge(env, lp, &convex);
    }
    if (!st && convex) {
      apply_diag(lp, lower, saved, ticks);
    } else if (!st) {
      if (from_upper) {
        set_diagonal(q, upper, ticks);
        st = judge(env, lp, &convex);
        if (!st && !convex) st = ZRVERR_NONCONVEX;
      }
      for (int k = 0; k < steps && !st; ++k) {
        for (int32_t p = 0; p < m; ++p) mid[p] = (pside[p] + nside[p]) / 2.0;
        set_diagonal(q, mid, ticks);
        st = judge(env, lp, &convex);
        if (st) break;
        std::memcpy(convex ? pside : nside, mid, sizeof(double) * static_cast<uint64_t>(m));
      }
      if (!st) apply_diag(lp, pside, saved, ticks);
    }
  }
  qp_factor_free(&lp->qp->qfactor, ticks);
  if (room) {
    if (st) {
      // Back to the old diagonal; the linear objective was not touched.
      for (int32_t p = 0; p < m; ++p) set_diag_entry(q, p, saved[q->qpos_col[p]], ticks);
      for (int32_t j = 0; j < n; ++j)
        if (q->col_qpos[j] < 0 && saved[j] != 0.0) q->diag[j] = saved[j];
    }
    finish_matrix(lp, ticks);
  }
  qp_release_factors(lp, ticks);
  mem_free(&saved);
  mem_free(&upper);
  mem_free(&lower);
  mem_free(&mid);
  return st;
}

int qp_make_psd(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp->qp || !lp->qp->qmat) return 0;
  TickCounter *ticks = lp_ticks(env);
  // No ordering reports from the factorizations below.
  ParamRunScope run(env);
  if (env && kParamBardisplay.get(env) != 0) {
    if (int st = run.set(kParamBardisplay, 0)) return st;
  }
  if (int st = lp_flush_pending(env, lp)) return st;
  QMatrix *q = lp->qp->qmat;
  const double sense = sense_of(lp);
  const bool binary = all_quadratic_binary(lp);
  if (q->separable) {
    if (!binary) return qp_convex_necessary_test(lp, 1, ticks) ? 0 : ZRVERR_NONCONVEX;
    // x_j^2 = x_j on a binary column works only on the unscaled values.
    lp_unscale(env, lp);
    bool changed = false;
    for (int32_t p = 0; p < q->qcols; ++p) {
      const int32_t j = q->qpos_col[p];
      if (!(sense * q->diag[j] < 0.0)) continue;
      lp->data->obj[j] += (q->diag[j] - sense) / 2.0;
      q->diag[j] = sense;
      changed = true;
    }
    tick_add(ticks, static_cast<uint64_t>(q->qcols) + 1);
    if (changed) qp_release_factors(lp, ticks);
    return 0;
  }
  if (!lp->qp->qfactor) {
    const int st = qp_factor_q(env, lp->qp, lp->data->objsense);
    if (st && st != ZRVERR_NONCONVEX) return st;
  }
  if (!binary) return qp_convex_necessary_test(lp, 1, ticks) ? 0 : ZRVERR_NONCONVEX;
  // The unscale drops the factor of the scaled Q; the repair factors anew.
  lp_unscale(env, lp);
  if (!lp->qp->qfactor) {
    const int st = qp_factor_q(env, lp->qp, lp->data->objsense);
    if (st && st != ZRVERR_NONCONVEX) return st;
  }
  if (kParamPresolveDisplay.get(env) != 0 && !qp_convex_necessary_test(lp, 1, ticks))
    msg_printf(env->chan_results, "Repairing indefinite Q in the objective.\n");
  return qp_psd_repair(env, lp);
}
