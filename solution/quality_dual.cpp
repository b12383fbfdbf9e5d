// Dual and barrier quality measures: reduced costs and row duals against the
// signs their bounds and senses allow, the dual residual c - A'pi - d, and
// the figures of a barrier solution (complementarity, objectives and gap,
// normalized errors). Signs are judged in minimization form.
//
// True values are formed from the stored data times the scale factors, which
// are powers of two, so the figures equal those of unscaled data exactly and
// the model is never rewritten while it is measured.
#include <cmath>

#include "model/qpdata.h"
#include "model/workvec_lp.h"
#include "solution/quality_local.h"
#include "solution/soln.h"

namespace {

// Basis statuses of the solution record.
enum : int32_t { AT_LOWER = 0, BASIC = 1, AT_UPPER = 2 };

// The checks of the dual routines.
int dual_checks(const Problem *lp) {
  // The order decides which status is returned when several apply: a mixed-integer problem is
  // refused as such even if it also lacks duals.
  if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  if (!lp_has_dual_values(lp)) return ZRVERR_NO_DUALS;
  if (lp_is_qcp(lp)) return ZRVERR_NOT_FOR_QCP;
  return 0;
}

// The checks of the barrier routines; duals only where they are needed.
int barrier_checks(const Problem *lp, bool duals) {
  if (!lp_has_barrier_solution(lp)) return ZRVERR_NO_BARRIER_SOLUTION;
  // Leaving here lets a quadratically constrained problem through when only primal values are
  // wanted; quality_qcp_figures depends on it.
  if (!duals) return 0;
  if (!lp_has_dual_values(lp)) return ZRVERR_NO_DUALS;
  if (lp_is_qcp(lp)) return ZRVERR_NOT_FOR_QCP;
  return 0;
}

bool has_basis(const Problem *lp) {
  // The status array is part of the test because callers index status_all without a check of their
  // own.
  return (lp_has_basic_solution(lp) || lp_has_qp_simplex_solution(lp)) && lp->solution->status_all;
}

// The true matrix entry k of column j.
double true_coef(const LpData *d, const QualityScale &sc, int32_t j, int64_t k) {
  return d->matval[k] * sc.r(d->matind[k]) * sc.c(j);
}

// Whole stored solution of a barrier measure: x, pi, slack and dj.
struct BarrierValues {
  // All four arrays are allocated whatever is asked for, and read reports a failed allocation
  // since the constructor cannot. With duals false, pi and dj are not filled and must not be used.
  QualityWork x, pi, s, dj;
  explicit BarrierValues(const LpData *d) : x(d->ncols), pi(d->nrows), s(d->nrows), dj(d->ncols) {}
  int read(const QualitySource *src, bool duals) {
    if (!x.p || !pi.p || !s.p || !dj.p) return ZRVERR_NO_MEMORY;
    return quality_read_stored(src, x.p, duals ? pi.p : nullptr, s.p, duals ? dj.p : nullptr);
  }
};

}  // namespace

// Turns each reduced cost into minimization form, D, and takes its wrong-signed part as the
// infeasibility: at a lower bound D may not be negative, at an upper bound not positive, and on a
// free column it must be 0.
int quality_reduced_cost_measures(const QualitySource *src, QualityFigure *abs_u, QualityFigure *abs_s,
                                  QualityFigure *inf_u, QualityFigure *inf_s) {
  for (QualityFigure *f : {abs_u, abs_s, inf_u, inf_s}) quality_clear(f);
  Problem *lp = src->lp;
  if (int st = dual_checks(lp)) return st;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  const bool qps = lp_has_qp_simplex_solution(lp);
  // x is needed only to place columns of a QP-simplex solution between their bounds, so its null
  // pointer counts as a failure only then.
  QualityWork dj(n), x(qps ? n : 0);
  if (!dj.p || (qps && !x.p)) return ZRVERR_NO_MEMORY;
  if (int st = quality_read_stored(src, qps ? x.p : nullptr, nullptr, nullptr, dj.p)) return st;
  const double sigma = quality_dual_sign(lp);
  const bool basis = has_basis(lp);
  const QualityScale sc(lp);
  QualityAcc au, as, iu, is;
  for (int32_t j = 0; j < n; ++j) {
    const double D = sigma * dj.p[j], lo = d->lb[j], up = d->ub[j], c = sc.c(j);
    double inf = 0.0;
    // A missing bound settles the case without a basis. With only an upper bound, D = 3 gives 3
    // and D = -3 is clipped to 0 below; with no bound at all both give 3.
    if (!quality_lower_finite(lo)) inf = quality_upper_finite(up) ? D : std::fabs(D);
    else if (!quality_upper_finite(up)) inf = -D;
    else if (up - lo < 1e-10 || !basis) inf = 0.0;
    else if (qps) {
      // The value read is in true units but lo and up are stored ones, so it is multiplied by the
      // column factor first. With c = 2, a true value of 5 meets a stored bound of 10.
      const double xs = c * x.p[j];
      // A value within 1e-11 of a bound, or beyond it, counts as at that bound, the lower one
      // tested first. Strictly between the bounds any non-zero reduced cost is a violation.
      inf = xs - lo < 1e-11 ? -D : (up - xs < 1e-11 ? D : std::fabs(dj.p[j]));
    } else {
      // Basic columns are not judged here, and a status outside the three known ones is treated
      // like a free column.
      const int32_t status = lp->solution->status_all[j];
      inf = status == BASIC ? 0.0 : status == AT_LOWER ? -D : status == AT_UPPER ? D : std::fabs(D);
    }
    if (inf < 0) inf = 0.0;
    au.add(std::fabs(dj.p[j]), j);
    as.add(std::fabs(dj.p[j] / c), j);
    iu.add(inf, j);
    // Reduced costs scale inversely to column values, hence the division by c where values are
    // multiplied by it.
    is.add(inf / c, j);
  }
  tick_add(lp_ticks(src->env), 2 * uint64_t(n) + 1);
  QualityAcc::put_pair(au, as, sc.scaled(), abs_u, abs_s);
  QualityAcc::put_pair(iu, is, sc.scaled(), inf_u, inf_s);
  return 0;
}

// Judges each row dual by the mark of its row, which starts as the row's sense and is refined for
// ranged rows from the basis or, for QP simplex, from the slack.
int quality_row_dual_measures(const QualitySource *src, QualityFigure *abs_u, QualityFigure *abs_s,
                              QualityFigure *inf_u, QualityFigure *inf_s) {
  for (QualityFigure *f : {abs_u, abs_s, inf_u, inf_s}) quality_clear(f);
  Problem *lp = src->lp;
  if (int st = dual_checks(lp)) return st;
  const LpData *d = lp->data;
  const int32_t m = d->nrows;
  QualityWork pi(m);
  if (!pi.p) return ZRVERR_NO_MEMORY;
  if (int st = quality_read_stored(src, nullptr, pi.p, nullptr, nullptr)) return st;
  // Ranged rows at the upper end of their range ('r'), or fixed ('E') for a
  // QP-simplex solution; the others sit at their lower end. Without a basis
  // no ranged row is judged.
  SolnScratch<char> mark(m);
  if (!mark.p) return ZRVERR_NO_MEMORY;
  // Range columns lie from ncols up to ncols_total, so equal counts mean there is no ranged row to
  // refine.
  const bool marked = d->ncols_total > d->ncols && has_basis(lp);
  const bool qps = lp_has_qp_simplex_solution(lp);
  QualityWork s(marked && qps ? m : 0);
  if (marked && qps) {
    if (!s.p) return ZRVERR_NO_MEMORY;
    if (int st = quality_read_stored(src, nullptr, nullptr, s.p, nullptr)) return st;
  }
  // The marks are a copy, so changing them to 'r' or 'E' leaves the model's senses as they were.
  for (int32_t i = 0; i < m; ++i) mark.p[i] = d->sense[i];
  for (int32_t j = d->ncols; marked && j < d->ncols_total; ++j) {
    const int32_t i = soln_range_row(d, j);
    if (qps) {
      // A range narrower than 1e-10 is treated as an equality, whose dual may have either sign.
      // Otherwise a slack past the middle of the bounds picks the upper end: with bounds 0 and 4,
      // a slack of 3 gives 6 > 4 and 'r', a slack of 1 keeps 'R'.
      if (d->ub[j] - d->lb[j] < 1e-10) mark.p[i] = 'E';
      else if (2 * s.p[i] > d->lb[j] + d->ub[j]) mark.p[i] = 'r';
    } else if (lp->solution->status_all[j] == AT_UPPER) {
      mark.p[i] = 'r';
    }
  }
  const double sigma = quality_dual_sign(lp);
  const QualityScale sc(lp);
  QualityAcc au, as, iu, is;
  for (int32_t i = 0; i < m; ++i) {
    const double P = sigma * pi.p[i], r = sc.r(i);
    double inf = 0.0;
    // With P = 2 an 'L' or 'r' row gives 2, while a 'G' row gives -2, clipped to 0. 'E' rows fall
    // to the default and stay at 0.
    switch (mark.p[i]) {
      case 'L': inf = P; break;
      case 'G': inf = -P; break;
      case 'r': inf = P; break;
      case 'R': inf = marked ? -P : 0.0; break;
      default: break;
    }
    if (inf < 0) inf = 0.0;
    au.add(std::fabs(pi.p[i]), i);
    as.add(std::fabs(r * pi.p[i]), i);
    iu.add(inf, i);
    is.add(r * inf, i);
  }
  tick_add(lp_ticks(src->env), 3 * uint64_t(m) + 1);
  QualityAcc::put_pair(au, as, sc.scaled(), abs_u, abs_s);
  QualityAcc::put_pair(iu, is, sc.scaled(), inf_u, inf_s);
  return 0;
}

// Takes one of two paths: with a basic solution that has its basis head, costs and duals, the
// residual is formed per basis position; otherwise it is formed per structural column from the
// whole solution.
int quality_dual_residual(const QualitySource *src, QualityFigure *res_u, QualityFigure *res_s) {
  quality_clear(res_u);
  quality_clear(res_s);
  Problem *lp = src->lp;
  if (int st = dual_checks(lp)) return st;
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  const QualityScale sc(lp);
  const int32_t m = d->nrows, n = d->ncols;
  QualityAcc u, s;
  uint64_t work = 0;
  if (lp_has_basic_solution(lp) && sol->head && sol->basic_cost && sol->pi) {
    // Over the basis: the basic cost minus the stored duals times the basic
    // column, in the stored scale.
    for (int32_t p = 0; p < m; ++p) {
      const int32_t k = sol->head[p];
      // Skips head entries that name no variable, and row slacks when the problem has no
      // ineq_rows, before any column is fetched for them.
      if (k < 0 || k >= d->ncols_slack || (k >= d->ncols_total && !d->ineq_rows)) continue;
      PackedSparseVector col;
      lp_get_col_with_slacks(lp, k, &col);
      long double rho = sol->basic_cost[p];
      for (int32_t t = 0; t < col.count; ++t) rho -= (long double)sol->pi[col.indices[t]] * col.values[t];
      work += uint64_t(col.count) + 1;
      const double scaled = double(fabsl(rho));
      // Structural columns are recorded under their own index; range columns and slacks under -1 -
      // row, so row 3 appears as -4 and cannot be mistaken for a column.
      if (k < n) {
        s.add(scaled, k);
        u.add(scaled * sc.c(k), k);
      } else {
        const int32_t row = soln_variable_row(d, k);
        // A range column has a column factor of its own, whereas a row slack is unscaled by
        // dividing by the factor of its row.
        const double unscaled = k < d->ncols_total ? scaled * sc.c(k) : scaled / sc.r(row);
        s.add(scaled, -1 - row);
        u.add(unscaled, -1 - row);
      }
    }
  } else {
    // Any other solution: sigma (obj + Qx - d - A'pi) per column in true
    // units, the Qx term for a quadratic objective.
    const bool quad = lp_has_qobj(lp) != 0;
    QualityWork pi(m), dj(n), x(quad ? n : 0), qx(quad ? n : 0);
    if (!pi.p || !dj.p || (quad && (!x.p || !qx.p))) return ZRVERR_NO_MEMORY;
    if (int st = quality_read_stored(src, quad ? x.p : nullptr, pi.p, nullptr, dj.p)) return st;
    if (quad) {
      // The product must start from zero, as whatever is in qx is added to the residual below.
      for (int32_t j = 0; j < n; ++j) qx.p[j] = 0.0;
      qp_add_qx(lp, x.p, qx.p, lp_ticks(src->env));
    }
    const double sigma = d->objsense;
    for (int32_t j = 0; j < n; ++j) {
      // Each term is brought to true units before subtracting: a stored cost of 2 with c = 4 is 8,
      // and with dj = 3 and A'pi = 5 the residual is 0.
      long double rho = (long double)d->obj[j] * sc.c(j) - dj.p[j];
      if (quad) rho += qx.p[j];
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t k = b; k < e; ++k) rho -= (long double)pi.p[d->matind[k]] * true_coef(d, sc, j, k);
      work += uint64_t(e - b) + 1;
      u.add(std::fabs(sigma * double(rho)), j);
    }
    // This path measures in true units only, so the stored-scale figure repeats the same numbers.
    s = u;
  }
  tick_add(lp_ticks(src->env), work + 1);
  QualityAcc::put_pair(u, s, sc.scaled(), res_u, res_s);
  return 0;
}

// Multiplies each dual value by the distance of its variable or slack from the bound it belongs
// to, keeps column and row figures apart, then combines them into a total and a single largest
// entry.
int quality_complementarity(const QualitySource *src, QualityComplementarity *out) {
  QualityComplementarity z{0.0, 0.0, 0, quality_figure_empty(), quality_figure_empty()};
  // The empty result is handed out before the checks, so a failing call leaves zeros in out. Index
  // 0 stands for no violation here, as -1 would mean row 0.
  if (out) *out = z;
  Problem *lp = src->lp;
  if (int st = barrier_checks(lp, true)) return st;
  const LpData *d = lp->data;
  BarrierValues v(d);
  if (int st = v.read(src, true)) return st;
  const QualityScale sc(lp);
  const double sigma = d->objsense;
  QualityAcc cols, rows;
  for (int32_t j = 0; j < d->ncols; ++j) {
    const double D = sigma * v.dj.p[j], x = v.x.p[j], c = sc.c(j);
    const bool lf = quality_lower_finite(d->lb[j]), uf = quality_upper_finite(d->ub[j]);
    // Dividing by c gives true bounds to match the true values. Infinite bounds are divided too,
    // but lf and uf keep those results from being used.
    const double l = d->lb[j] / c, u = d->ub[j] / c;
    double viol = 0.0;
    // With l = 2, x = 5 and D = 0.5 the violation is 1.5. In the upper-bound case both factors are
    // negative, so the product is again positive; a value at or beyond the bound adds nothing.
    if (lf && D > 0 && x > l) viol = (x - l) * D;
    else if (!lf && !uf) viol = std::fabs(D) * std::fabs(x);
    else if (uf && D < 0 && x < u) viol = (x - u) * D;
    cols.add(viol, j);
  }
  for (int32_t i = 0; i < d->nrows; ++i) {
    const double P = sigma * v.pi.p[i], s = v.s.p[i];
    double viol = 0.0;
    // Slack and dual have opposite signs in both cases, which makes -s * P positive. Rows of sense
    // 'E' and 'R' contribute 0.
    if ((d->sense[i] == 'L' && P < 0 && s > 0) || (d->sense[i] == 'G' && s < 0 && P > 0)) viol = -s * P;
    rows.add(viol, i);
  }
  tick_add(lp_ticks(src->env), uint64_t(d->ncols) + uint64_t(d->nrows) + 1);
  z.total = cols.sum + rows.sum;
  z.largest = std::fmax(cols.max, rows.max);
  // On a tie above zero the row is named: with both maxima 2 and the row maximum at row 4, the
  // index is -5. If both are 0 it stays 0.
  if (rows.max < cols.max) z.index = cols.index;
  else if (rows.max > 0) z.index = -1 - rows.index;
  cols.put(&z.cols);
  rows.put(&z.rows);
  if (out) *out = z;
  return 0;
}

// Sums the primal objective over the columns and the dual one over bounds, right-hand sides and
// ranges, both in extended precision.
int quality_barrier_objectives(const QualitySource *src, double *gap, double *primal, double *dual) {
  for (double *p : {gap, primal, dual})
    if (p) *p = 0.0;
  Problem *lp = src->lp;
  // Duals are demanded only if the gap or the dual objective is wanted; asking for the primal
  // value alone also works where barrier_checks would refuse duals.
  const bool duals = gap || dual;
  if (int st = barrier_checks(lp, duals)) return st;
  const LpData *d = lp->data;
  BarrierValues v(d);
  if (int st = v.read(src, duals)) return st;
  const QualityScale sc(lp);
  const double sigma = d->objsense;
  long double p = 0, q = 0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    const double c = sc.c(j), dj = duals ? v.dj.p[j] : 0.0;
    p += (long double)d->obj[j] * c * v.x.p[j];
    if (!duals) continue;
    // The sign of the reduced cost selects the bound it prices: positive the lower, negative the
    // upper. A reduced cost whose bound is infinite adds nothing.
    if (quality_lower_finite(d->lb[j]) && sigma * dj > 0) q += (long double)(d->lb[j] / c) * dj;
    else if (quality_upper_finite(d->ub[j]) && sigma * dj < 0) q += (long double)(d->ub[j] / c) * dj;
  }
  for (int32_t i = 0; duals && i < d->nrows; ++i) {
    const double pi = v.pi.p[i], R = d->sense[i] == 'R' ? quality_range(d, i) : 0.0;
    q += (long double)d->rhs[i] * sc.r(i) * pi;
    // Moves the priced side to the other end of the range when the dual's sign calls for it. With
    // sigma and the row factor 1, rhs 10, R = 4 and pi = -2, the sum gets -20 and then -8, which
    // is 14 times -2.
    if ((R > 0 && sigma * pi < 0) || (R < 0 && sigma * pi > 0)) q += (long double)R * pi;
  }
  tick_add(lp_ticks(src->env), uint64_t(d->ncols) + uint64_t(d->nrows) + 1);
  if (primal) *primal = double(p);
  if (dual) *dual = double(q);
  // Subtracted before narrowing to double, so a small gap between two large objectives keeps its
  // digits. It is signed, primal minus dual.
  if (gap) *gap = double(p - q);
  return 0;
}

// Divides each row and column residual by a measure of the terms it was formed from and returns
// the worst quotient. One pass over the matrix serves both sides; a null dual skips the dual work
// and its checks.
int quality_normalized_errors(const QualitySource *src, double *primal, double *dual) {
  if (primal) *primal = 0.0;
  if (dual) *dual = 0.0;
  Problem *lp = src->lp;
  if (int st = barrier_checks(lp, dual != nullptr)) return st;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols;
  BarrierValues v(d);
  if (int st = v.read(src, dual != nullptr)) return st;
  const QualityScale sc(lp);
  // Per row: the residual and the three magnitudes of its divisor.
  SolnScratch<long double> rho(m), ax(m), asum(m), xsum(m);
  if (!rho.p || !ax.p || !asum.p || !xsum.p) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < m; ++i) {
    const double b = d->rhs[i] * sc.r(i), s = v.s.p[i];
    // Slacks of ranged rows enter with the opposite sign. With b = 10 and s = 2 the row activity
    // must be 12 on an 'R' row but 8 on the others for the residual to reach 0.
    rho.p[i] = d->sense[i] == 'R' ? b + s : b - s;
    ax.p[i] = asum.p[i] = xsum.p[i] = 0;
  }
  double worst_dual = 0.0;
  const double sigma = d->objsense;
  for (int32_t j = 0; j < n; ++j) {
    const double x = v.x.p[j], c = sc.c(j);
    long double r = 0, pa = 0, a1 = 0, p1 = 0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; ++k) {
      const int32_t i = d->matind[k];
      const double a = true_coef(d, sc, j, k);
      rho.p[i] -= (long double)a * x;
      ax.p[i] += std::fabs(a * x);
      asum.p[i] += std::fabs(a);
      // Adds |x| once per stored entry of the row, so columns without an entry there do not
      // enlarge its divisor.
      xsum.p[i] += std::fabs(x);
      if (dual) {
        const double pi = v.pi.p[i];
        r += (long double)pi * a;
        pa += std::fabs(pi * a);
        a1 += std::fabs(a);
        p1 += std::fabs(pi);
      }
    }
    if (!dual) continue;
    const double obj = d->obj[j] * c, dj = v.dj.p[j];
    const double res = std::fabs(sigma * double((long double)obj - dj - r));
    // The largest of three sums, two of which start at 1, so small data cannot inflate the
    // quotient. With obj 3, dj 1, pa 2, a1 4 and p1 2 they are 6, 8 and 4; a residual of 0.4 then
    // gives 0.05.
    double div = std::fmax(std::fabs(obj) + std::fabs(dj) + double(pa),
                           std::fmax(1 + std::fabs(obj) + double(a1), 1 + std::fabs(dj) + double(p1)));
    if (div == 0) div = 1;
    worst_dual = std::fmax(worst_dual, res / div);
  }
  double worst_primal = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    const double b = std::fabs(d->rhs[i] * sc.r(i)), s = std::fabs(v.s.p[i]);
    // Same scheme per row: with b = 10, s = 0, ax = 10, asum = 3 and xsum = 5 the candidates are
    // 20, 14 and 6, and the divisor is 20.
    double div = std::fmax(double(b + s + ax.p[i]), std::fmax(double(1 + b + asum.p[i]), double(1 + s + xsum.p[i])));
    if (div == 0) div = 1;
    worst_primal = std::fmax(worst_primal, double(fabsl(rho.p[i])) / div);
  }
  tick_add(lp_ticks(src->env), 2 * uint64_t(d->nrows) + uint64_t(n) + 1);
  if (primal) *primal = worst_primal;
  if (dual) *dual = worst_dual;
  return 0;
}

// Runs the measures one after another and returns the first failure, so the figures of later
// measures are not written then. Null arguments drop the stored-scale figures.
int quality_barrier_figures(const QualitySource *src, QualityBarrierFigures *f) {
  if (int st = quality_barrier_objectives(src, &f->gap, &f->primal, &f->dual)) return st;
  if (int st = quality_complementarity(src, &f->compl_)) return st;
  if (int st = quality_column_measures(src, nullptr, &f->xa, nullptr, &f->xv, nullptr)) return st;
  if (int st = quality_reduced_cost_measures(src, &f->da, nullptr, &f->di, nullptr)) return st;
  if (int st = quality_primal_residual(src, nullptr, &f->ru, nullptr)) return st;
  if (int st = quality_dual_residual(src, &f->du, nullptr)) return st;
  if (int st = quality_slack_measures(src, nullptr, nullptr, nullptr, &f->sv, nullptr)) return st;
  if (int st = quality_row_dual_measures(src, nullptr, nullptr, &f->pinf, nullptr)) return st;
  return quality_normalized_errors(src, &f->norm_primal, &f->norm_dual);
}

// The counterpart for quadratically constrained problems: it requests no dual figure, because the
// dual checks refuse such problems, and adds the residual and slack violation of the quadratic
// constraints.
int quality_qcp_figures(const QualitySource *src, QualityQcpFigures *f) {
  if (int st = quality_barrier_objectives(src, nullptr, &f->objective, nullptr)) return st;
  if (int st = quality_column_measures(src, nullptr, &f->xa, nullptr, &f->xv, nullptr)) return st;
  if (int st = quality_primal_residual(src, nullptr, &f->ru, nullptr)) return st;
  if (int st = quality_qc_residual(src, nullptr, &f->qr)) return st;
  if (int st = quality_slack_measures(src, nullptr, nullptr, nullptr, &f->sv, nullptr)) return st;
  if (int st = quality_qc_slack_measures(src, nullptr, nullptr, &f->qv)) return st;
  return quality_normalized_errors(src, &f->norm_primal, nullptr);
}
