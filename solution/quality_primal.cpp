// Primal quality measures: column values against their bounds, row slacks
// against their senses, the residual b - Ax - s of the rows, the distance of
// integer columns to the nearest integer, quadratic and indicator
// constraints. Each quantity in true units and, where the model is held
// scaled, in the stored units (column values c*x, slacks s/r).
#include <cmath>
#include <vector>

#include "model/qcdata.h"
#include "model/workvec_lp.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/params.h"
#include "simplex/dual/dual_work.h"
#include "simplex/common/records.h"
#include "solution/pending.h"
#include "solution/poolops.h"
#include "solution/quality_local.h"
#include "solution/soln.h"

namespace {

// Violation of column value x with true bounds l, u; the stored bounds decide
// finiteness. A semi-continuous or semi-integer column is off by its
// distance to the nearer of 0 and [l, u] (either bound may be negative).
double column_violation(char type, double lo_stored, double up_stored, double l, double u, double x) {
  const double up = x - u, lo = l - x;
  if (type == 'S' || type == 'N') {
    double range = 0.0;
    if (quality_lower_finite(lo_stored) && lo > 0) range = lo;
    else if (quality_upper_finite(up_stored) && up > 0) range = up;
    return std::fmin(range, std::fabs(x));
  }
  if (quality_upper_finite(up_stored) && up > 0) return up;
  if (quality_lower_finite(lo_stored) && lo > 0) return lo;
  return 0.0;
}

// |rho| in the stored scale and |rho * r| in true units.
void put_residual(const long double *rho, int32_t m, const QualityScale &sc, QualityFigure *res_u,
                  QualityFigure *res_s) {
  QualityAcc u, sa;
  for (int32_t i = 0; i < m; ++i) {
    const double r = double(fabsl(rho[i]));
    sa.add(r, i);
    u.add(std::fabs(r * sc.r(i)), i);
  }
  QualityAcc::put_pair(u, sa, sc.scaled(), res_u, res_s);
}

// A dual simplex run that stopped in its phase 1 holds the basic values of
// the auxiliary problem it solves there (the nonbasic columns at their box
// values v, right-hand side 0), not of the model. Its residual is measured
// against that problem: -N v - B x_B, in the stored scale.
bool dual_phase1_solution(const Problem *lp) {
  const SolutionRecord *s = lp->solution;
  return !lp_is_qp(lp) && s && s->method == SPLX_METHOD_DUAL && lp->dual_work && lp->dual_work->phase == 1 &&
         lp->dual_work->phase1_values && s->head && s->basic_x && s->status_all;
}

void dual_phase1_residual(Problem *lp, long double *rho, TickCounter *ticks) {
  const int32_t m = lp->data->nrows;
  std::vector<double> act(static_cast<size_t>(m) + 1, 0.0);
  splx_compute_row_activity(lp, act.data(), ticks);
  for (int32_t i = 0; i < m; ++i) rho[i] = act[i];
  uint64_t work = uint64_t(m);
  for (int32_t k = 0; k < m; ++k) {
    const double xb = lp->solution->basic_x[k];
    if (xb == 0.0) continue;
    PackedSparseVector col;
    lp_get_col_with_slacks(lp, lp->solution->head[k], &col);
    for (int32_t e = 0; e < col.count; ++e) rho[col.indices[e]] -= (long double)col.values[e] * xb;
    work += uint64_t(col.count);
  }
  tick_add(ticks, work);
}

}  // namespace

double quality_slack_violation(char sense, double range, double s) {
  switch (sense) {
    case 'E': return std::fabs(s);
    case 'G': return s > 0 ? s : 0.0;
    case 'L': return s < 0 ? -s : 0.0;
    default:
      if (s * range < 0) return std::fabs(s);
      if (std::fabs(s) > std::fabs(range) && std::fabs(range) < LP_INFBOUND) return std::fabs(s - range);
      return 0.0;
  }
}

bool quality_has_slack_columns(const LpData *d) {
  for (int32_t i = 0; i < d->nrows; ++i)
    if (d->sense[i] != 'E') return true;
  return false;
}

int quality_column_measures(const QualitySource *src, const double *given, QualityFigure *abs_u,
                            QualityFigure *abs_s, QualityFigure *viol_u, QualityFigure *viol_s) {
  for (QualityFigure *f : {abs_u, abs_s, viol_u, viol_s}) quality_clear(f);
  const Problem *lp = src->lp;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  QualityWork work(given ? 0 : n);
  const double *x;
  if (int st = quality_x_of(src, given, &work, &x)) return st;
  const QualityScale sc(lp);
  QualityAcc au, as, vu, vs;
  for (int32_t j = 0; j < n; ++j) {
    const double c = sc.c(j);
    const char type = d->ctype ? d->ctype[j] : 'C';
    const double v = column_violation(type, d->lb[j], d->ub[j], d->lb[j] / c, d->ub[j] / c, x[j]);
    au.add(std::fabs(x[j]), j);
    as.add(std::fabs(c * x[j]), j);
    vu.add(v, j);
    vs.add(v * c, j);
  }
  tick_add(lp_ticks(src->env), 2 * uint64_t(n) + 1);
  QualityAcc::put_pair(au, as, sc.scaled(), abs_u, abs_s);
  QualityAcc::put_pair(vu, vs, sc.scaled(), viol_u, viol_s);
  return 0;
}

int quality_slack_measures(const QualitySource *src, const double *given, QualityFigure *abs_u,
                           QualityFigure *abs_s, QualityFigure *viol_u, QualityFigure *viol_s) {
  for (QualityFigure *f : {abs_u, abs_s, viol_u, viol_s}) quality_clear(f);
  const Problem *lp = src->lp;
  const LpData *d = lp->data;
  const int32_t m = d->nrows;
  QualityWork s(m);
  if (!s.p) return ZRVERR_NO_MEMORY;
  int st = given ? quality_slacks_of_x(src, given, s.p) : quality_read_stored(src, nullptr, nullptr, s.p, nullptr);
  if (st) return st;
  const QualityScale sc(lp);
  QualityAcc au, as, vu, vs;
  for (int32_t i = 0; i < m; ++i) {
    const double r = sc.r(i), a = std::fabs(s.p[i]);
    const double v = quality_slack_violation(d->sense[i], quality_range(d, i), s.p[i]);
    au.add(a, i);
    // The stored-scale maximum leaves equality rows out; their sum counts.
    if (d->sense[i] == 'E') as.sum += a / r;
    else as.add(a / r, i);
    vu.add(v, i);
    vs.add(v / r, i);
  }
  tick_add(lp_ticks(src->env), 2 * uint64_t(m) + 1);
  QualityAcc::put_pair(au, as, sc.scaled(), abs_u, abs_s);
  QualityAcc::put_pair(vu, vs, sc.scaled(), viol_u, viol_s);
  return 0;
}

int quality_primal_residual(const QualitySource *src, const double *given, QualityFigure *res_u,
                            QualityFigure *res_s) {
  quality_clear(res_u);
  quality_clear(res_s);
  const Problem *lp = src->lp;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols;
  const QualityScale sc(lp);
  if (!given && dual_phase1_solution(lp)) {
    SolnScratch<long double> rho(m);
    if (!rho.p) return ZRVERR_NO_MEMORY;
    dual_phase1_residual(src->lp, rho.p, lp_ticks(src->env));
    put_residual(rho.p, m, sc, res_u, res_s);
    return 0;
  }
  QualityWork xw(given ? 0 : n), s(m);
  if (!s.p || (!given && !xw.p)) return ZRVERR_NO_MEMORY;
  const double *x = given ? given : xw.p;
  int st = given ? quality_slacks_of_x(src, given, s.p) : quality_read_stored(src, xw.p, nullptr, s.p, nullptr);
  if (st) return st;
  SolnScratch<long double> rho(m);
  if (!rho.p) return ZRVERR_NO_MEMORY;
  // In the stored scale: b~ - s~ (b~ + s~ for a ranged row) minus A~ x~.
  for (int32_t i = 0; i < m; ++i) {
    const long double st_s = s.p[i] / sc.r(i);
    rho.p[i] = d->sense[i] == 'R' ? d->rhs[i] + st_s : d->rhs[i] - st_s;
  }
  uint64_t work = uint64_t(m) + uint64_t(n);
  for (int32_t j = 0; j < n; ++j) {
    const long double xs = (long double)sc.c(j) * x[j];
    if (xs == 0) continue;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; ++k) rho.p[d->matind[k]] -= (long double)d->matval[k] * xs;
    work += uint64_t(e - b);
  }
  tick_add(lp_ticks(src->env), work + uint64_t(m));
  put_residual(rho.p, m, sc, res_u, res_s);
  return 0;
}

int quality_integrality(const QualitySource *src, const double *given, QualityFigure *frac) {
  quality_clear(frac);
  const Problem *lp = src->lp;
  if (!lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  QualityWork work(given ? 0 : n);
  const double *x;
  if (int st = quality_x_of(src, given, &work, &x)) return st;
  QualityAcc a;
  for (int32_t j = 0; j < n; ++j) {
    const char t = d->ctype ? d->ctype[j] : 'C';
    if (t == 'C' || t == 'S') continue;
    const double f = x[j] - std::floor(x[j]);
    a.add(f > 0.5 ? 1.0 - f : f, j);
  }
  tick_add(lp_ticks(src->env), uint64_t(n) + 1);
  a.put(frac);
  return 0;
}

// Quadratic constraints, from their container: the activity of each at a
// point is its linear part plus its triplets, each holding the whole
// coefficient of its pair once.
namespace {
double qc_activity(const QuadConstr *c, const double *x) {
  double sum = 0.0;
  for (int32_t k = 0; k < c->lin_count; ++k) sum += c->lin_val[k] * x[c->lin_ind[k]];
  for (int64_t k = 0; k < c->quad_count; ++k) sum += c->quad_val[k] * x[c->quad_row[k]] * x[c->quad_col[k]];
  return sum;
}
uint64_t qc_work(const QuadConstr *c) {
  return static_cast<uint64_t>(c->lin_count) + static_cast<uint64_t>(c->quad_count) + 1;
}
}  // namespace

int quality_qc_residual(const QualitySource *src, const double *given, QualityFigure *res) {
  quality_clear(res);
  const QuadConstrData *d = lp_qc_data(src->lp);
  if (!d || d->count == 0) return 0;
  // The slacks are always the stored ones, from the stored column values.
  const int32_t n = src->lp->data->ncols;
  QualityWork stored(n);
  const double *x = nullptr;
  if (!stored.p) return ZRVERR_NO_MEMORY;
  if (int st = quality_x_of(src, nullptr, &stored, &x)) return st;
  const double *sx = x;
  if (given) x = given;
  QualityAcc a;
  uint64_t work = 0;
  for (int32_t k = 0; k < d->count; ++k) {
    const QuadConstr *c = d->constraints[k];
    const double sigma = c->rhs - qc_activity(c, sx);
    a.add(std::fabs(c->rhs - sigma - qc_activity(c, x)), k);
    work += 2 * qc_work(c);
  }
  tick_add(lp_ticks(src->env), work);
  a.put(res);
  return 0;
}

int quality_qc_slack_measures(const QualitySource *src, const double *given, QualityFigure *abs, QualityFigure *viol) {
  quality_clear(abs);
  quality_clear(viol);
  const QuadConstrData *d = lp_qc_data(src->lp);
  if (!d || d->count == 0) return 0;
  const int32_t n = src->lp->data->ncols;
  QualityWork xw(given ? 0 : n);
  const double *x = nullptr;
  if (int st = quality_x_of(src, given, &xw, &x)) return st;
  QualityAcc sa, va;
  uint64_t work = 0;
  for (int32_t k = 0; k < d->count; ++k) {
    const QuadConstr *c = d->constraints[k];
    const double sigma = c->rhs - qc_activity(c, x);
    const double v = c->sense == 'L' ? -sigma : sigma;
    sa.add(std::fabs(sigma), k);
    va.add(v > 0.0 ? v : 0.0, k);
    work += qc_work(c);
  }
  tick_add(lp_ticks(src->env), work);
  sa.put(abs);
  va.put(viol);
  return 0;
}

double quality_indicator_amount(int32_t type, int32_t complemented, char sense, double z, double o, double eps) {
  // A value strictly between the two thresholds lets both sides apply.
  const bool may_be_on = complemented ? z < 0.99999 : z > 1e-5;
  const bool may_be_off = complemented ? z > 1e-5 : z < 0.99999;
  const bool holds_when_on = type == 1 || type == 3;
  const bool fails_when_off = type == 2 || type == 3;
  double v = 0.0;
  if (holds_when_on && may_be_on) {
    if (sense == 'G') v = std::fmax(o, 0.0);
    else if (sense == 'L') v = std::fmax(-o, 0.0);
    else v = std::fabs(o);
  }
  // Off, the condition must fail by the feasibility tolerance.
  if (fails_when_off && may_be_off) {
    if (sense == 'L') v = std::fmax(v, o + eps);
    else if (sense == 'G') v = std::fmax(v, -o + eps);
    else v = std::fabs(o) > eps ? 0.0 : eps - std::fabs(o);
  }
  return v;
}

// Indicator constraints as the problem's queries give them (the
// general-constraint store, else the single-column table): o = rhs - a'x
// against the indicator's value z (0 without an indicator column).
int quality_indicator_violation(const QualitySource *src, const double *given, QualityFigure *viol) {
  quality_clear(viol);
  Environment *env = src->env;
  Problem *lp = src->lp;
  const int32_t count = ind_get_count(env, lp);
  if (count <= 0) return 0;
  const int32_t n = lp->data->ncols;
  QualityWork xw(given ? 0 : n);
  const double *x = nullptr;
  if (int st = quality_x_of(src, given, &xw, &x)) return st;
  SolnScratch<int32_t> ind(n);
  QualityWork val(n);
  if (!ind.p || !val.p) return ZRVERR_NO_MEMORY;
  const double eps = kParamEprhs.get(env);
  QualityAcc a;
  uint64_t work = uint64_t(count);
  int st = 0;
  for (int32_t k = 0; k < count && !st; ++k) {
    int32_t column = -1, complemented = 0, nz = 0, surplus = 0, type = 1;
    double rhs = 0.0;
    char sense = 'L';
    st = ind_get_indicator(env, lp, &column, &complemented, &nz, &rhs, &sense, ind.p, val.p, n > 0 ? n : 1,
                           &surplus, &type, k);
    if (st) break;
    double o = rhs;
    for (int32_t q = 0; q < nz; ++q) o -= val.p[q] * x[ind.p[q]];
    work += uint64_t(nz);
    const double z = column >= 0 && column < n ? x[column] : 0.0;
    const double v = quality_indicator_amount(type, complemented, sense, z, o, eps);
    if (v > 0) a.add(v, k);
  }
  tick_add(lp_ticks(env), work);
  a.put(viol);
  return st;
}

int quality_primal_figures(const QualitySource *src, QualityPrimal *p) {
  p->ru = p->rs = quality_figure_empty();
  if (int st = quality_column_measures(src, nullptr, &p->xa, &p->xs, &p->xv, &p->xvs)) return st;
  return quality_slack_measures(src, nullptr, &p->sa, &p->ss, &p->sv, &p->svs);
}

int quality_vector_figures(const QualitySource *src, int soln, QualityVectorFigures *f) {
  for (QualityFigure *g : {&f->xa, &f->xv, &f->ru, &f->sv, &f->in, &f->qr, &f->qv, &f->iv}) quality_clear(g);
  f->objective = 0.0;
  Environment *env = src->env;
  Problem *lp = src->lp;
  const int32_t n = lp->data->ncols;
  QualityWork xw(n);
  if (!xw.p) return ZRVERR_NO_MEMORY;
  const double *x = xw.p;
  if (int st = soln < 0 ? soln_get_x(env, lp, xw.p, 0, n - 1) : pool_member_x(env, lp, soln, xw.p, 0, n - 1))
    return st;
  f->qcp = lp_has_qconstrs(src->lp) != 0;
  f->indicators = ind_get_count(src->env, src->lp) > 0;
  if (int st = quality_column_measures(src, x, &f->xa, nullptr, &f->xv, nullptr)) return st;
  if (int st = quality_primal_residual(src, x, &f->ru, nullptr)) return st;
  if (int st = quality_slack_measures(src, x, nullptr, nullptr, &f->sv, nullptr)) return st;
  if (int st = quality_integrality(src, x, &f->in)) return st;
  f->objective = presolve_objval_from_x(src->lp, x, lp_ticks(src->env));
  if (f->qcp) {
    if (int st = quality_qc_residual(src, x, &f->qr)) return st;
    if (int st = quality_qc_slack_measures(src, x, nullptr, &f->qv)) return st;
  }
  if (f->indicators)
    if (int st = quality_indicator_violation(src, x, &f->iv)) return st;
  return 0;
}
