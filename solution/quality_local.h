// Pieces shared by the quality measure files of solution/: the running
// figure of one quantity, scale factors of the model, work arrays, and how
// the stored solution and the slacks of a vector are read (through the
// source's reader).
#pragma once
#include <cstdint>
#include <initializer_list>

#include "solution/quality.h"
#include "solution/solnutil.h"

// Sum, first strict maximum and its index of non-negative amounts.
struct QualityAcc {
  double sum = 0.0;
  double max = 0.0;
  int32_t index = -1;
  void add(double v, int32_t i) {
    sum += v;
    if (v > max) {
      max = v;
      index = i;
    }
  }
  void put(QualityFigure *out) const {
    if (out) *out = QualityFigure{sum, max, index};
  }
  // A true-units figure and its stored-scale form; a model held unscaled
  // gives the true figure for both.
  static void put_pair(const QualityAcc &u, const QualityAcc &s, bool scaled, QualityFigure *out_u,
                       QualityFigure *out_s) {
    u.put(out_u);
    (scaled ? s : u).put(out_s);
  }
};

inline void quality_clear(QualityFigure *f) {
  if (f) *f = quality_figure_empty();
}

// Scale factors of the model, null when it is held unscaled.
struct QualityScale {
  const double *col;
  const double *row;
  explicit QualityScale(const Problem *lp)
      : col(lp_is_scaled(lp) ? lp->data->colscale : nullptr), row(lp_is_scaled(lp) ? lp->data->rowscale : nullptr) {}
  double c(int32_t j) const { return col ? col[j] : 1.0; }
  double r(int32_t i) const { return row ? row[i] : 1.0; }
  bool scaled() const { return col != nullptr; }
};

using QualityWork = SolnScratch<double>;

// The stored solution in the caller's units, whole arrays (each may be
// null): x of the columns, pi and slack of the rows, dj of the columns.
int quality_read_stored(const QualitySource *src, double *x, double *pi, double *slack, double *dj);
// Row slacks of column values x in the caller's convention.
int quality_slacks_of_x(const QualitySource *src, const double *x, double *slack);
// x given, or the stored one into work.
int quality_x_of(const QualitySource *src, const double *given, QualityWork *work, const double **x);
// A double measure of the problem's own solution through the source's
// reader (the exported getter for the exported reader).
int quality_read_measure(const QualitySource *src, int code, double *value);

// The sign that turns the stored duals into the minimization form: the
// objective sense, or 1 for a simplex solution not feasible for its method
// (whose duals were handed out in their stored sign).
double quality_dual_sign(const Problem *lp);
// Stored bounds as infinite or finite (1e20 rule).
inline bool quality_lower_finite(double l) { return l > -LP_INFBOUND; }
inline bool quality_upper_finite(double u) { return u < LP_INFBOUND; }
// Range value of row i as the model holds it (0 without).
inline double quality_range(const LpData *d, int32_t i) { return d->rngval ? d->rngval[i] : 0.0; }

// The working environment of a handle whose magic words are in place and
// whose environment is valid, else null (the two exported reports).
Environment *quality_accept_handle(Environment *handle);

// Violation of a row slack by the row's sense (a ranged row inside its range
// is not violated).
double quality_slack_violation(char sense, double range, double s);
// 1 when the model holds a slack or range column (a row that is not 'E').
bool quality_has_slack_columns(const LpData *d);

// The column and slack figures every report starts from: |x|, bound
// violation, |s|, slack violation, each in true units and stored scale, and
// the residual when asked.
struct QualityPrimal {
  QualityFigure xa, xs, xv, xvs, sa, ss, sv, svs, ru, rs;
  double bound() const { return xv.max > sv.max ? xv.max : sv.max; }
  double bound_scaled() const { return xvs.max > svs.max ? xvs.max : svs.max; }
};
int quality_primal_figures(const QualitySource *src, QualityPrimal *p);

// The figures of a MIP's vector: |x|, bound and slack violations, residual,
// integrality, objective; quadratic and indicator constraints when the model
// has them.
struct QualityVectorFigures {
  QualityFigure xa, xv, ru, sv, in, qr, qv, iv;
  double objective;
  bool qcp, indicators;
};
// soln < 0: the incumbent; otherwise that member of the solution pool.
int quality_vector_figures(const QualitySource *src, int soln, QualityVectorFigures *f);

// The figures of a barrier solution (report and metrics kind 3), all in true
// units: objectives and gap, complementarity, |x|, |d|, residuals, bound,
// slack, row-dual and reduced-cost violations, normalized errors.
struct QualityBarrierFigures {
  double gap, primal, dual, norm_primal, norm_dual;
  QualityComplementarity compl_;
  QualityFigure xa, xv, da, di, ru, du, sv, pinf;
};
int quality_barrier_figures(const QualitySource *src, QualityBarrierFigures *f);

// The figures of a quadratically constrained problem's solution (report and
// metrics kind 2): objective, |x|, residual, quadratic residual, column,
// slack and quadratic slack violations, normalized primal error.
struct QualityQcpFigures {
  double objective, norm_primal;
  QualityFigure xa, ru, qr, xv, sv, qv;
};
int quality_qcp_figures(const QualitySource *src, QualityQcpFigures *f);
