// Quality measures of a solution: how far it violates bounds and rows, how
// large its residuals and values are, how well conditioned its basis is.
//
// The getters (quality_get_dblquality and friends) serve the exported
// quality queries, the XML solution writer and every subsystem that checks
// a vector; the quality report (ZRVEshowquality) and the metrics export
// (ZRVEgetqualitymetrics) use the same measure routines below.
//
// Every measure routine reports, per quantity, a QualityFigure: the sum (of
// absolute values for magnitudes, of positive parts for violations), the
// maximum and the first index where the strict maximum is reached (-1 when
// every value is 0). Row indices inside combined figures are given as
// -1 - i. Routines write only the figures whose pointers are not null, and
// write them also on failure with what was reached.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Measure codes (the numbers are the interface; 20 and 22 are unused).
enum : int {
  QM_MAX_PRIMAL_INFEAS = 1,
  QM_MAX_SCALED_PRIMAL_INFEAS = 2,
  QM_SUM_PRIMAL_INFEAS = 3,
  QM_SUM_SCALED_PRIMAL_INFEAS = 4,
  QM_MAX_DUAL_INFEAS = 5,
  QM_MAX_SCALED_DUAL_INFEAS = 6,
  QM_SUM_DUAL_INFEAS = 7,
  QM_SUM_SCALED_DUAL_INFEAS = 8,
  QM_MAX_INT_INFEAS = 9,
  QM_SUM_INT_INFEAS = 10,
  QM_MAX_PRIMAL_RESIDUAL = 11,
  QM_MAX_SCALED_PRIMAL_RESIDUAL = 12,
  QM_SUM_PRIMAL_RESIDUAL = 13,
  QM_SUM_SCALED_PRIMAL_RESIDUAL = 14,
  QM_MAX_DUAL_RESIDUAL = 15,
  QM_MAX_SCALED_DUAL_RESIDUAL = 16,
  QM_SUM_DUAL_RESIDUAL = 17,
  QM_SUM_SCALED_DUAL_RESIDUAL = 18,
  QM_MAX_COMP_SLACK = 19,
  QM_SUM_COMP_SLACK = 21,
  QM_MAX_X = 23,
  QM_MAX_SCALED_X = 24,
  QM_MAX_PI = 25,
  QM_MAX_SCALED_PI = 26,
  QM_MAX_SLACK = 27,
  QM_MAX_SCALED_SLACK = 28,
  QM_MAX_RED_COST = 29,
  QM_MAX_SCALED_RED_COST = 30,
  QM_SUM_X = 31,
  QM_SUM_SCALED_X = 32,
  QM_SUM_PI = 33,
  QM_SUM_SCALED_PI = 34,
  QM_SUM_SLACK = 35,
  QM_SUM_SCALED_SLACK = 36,
  QM_SUM_RED_COST = 37,
  QM_SUM_SCALED_RED_COST = 38,
  QM_KAPPA = 39,
  QM_OBJ_GAP = 40,
  QM_DUAL_OBJ = 41,
  QM_PRIMAL_OBJ = 42,
  QM_MAX_QC_PRIMAL_RESIDUAL = 43,
  QM_SUM_QC_PRIMAL_RESIDUAL = 44,
  QM_MAX_QC_SLACK_INFEAS = 45,
  QM_SUM_QC_SLACK_INFEAS = 46,
  QM_MAX_QC_SLACK = 47,
  QM_SUM_QC_SLACK = 48,
  QM_MAX_INDSLACK_INFEAS = 49,
  QM_SUM_INDSLACK_INFEAS = 50,
  QM_EXACT_KAPPA = 51,
  QM_KAPPA_STABLE = 52,
  QM_KAPPA_SUSPICIOUS = 53,
  QM_KAPPA_UNSTABLE = 54,
  QM_KAPPA_ILLPOSED = 55,
  QM_KAPPA_MAX = 56,
  QM_KAPPA_ATTENTION = 57,
};

// ---------------------------------------------------------------------------
// The getters. x is null for the problem's own solution (a MIP's incumbent)
// or holds one value per column; only the primal measures (1-4, 9-14, 23,
// 24, 27, 28, 31, 32, 35, 36, 43-50) take it, the others read the stored
// solution. They make the entry checks themselves (environment, problem
// resolved for queries 1009, null result 1004, pending changes).
int quality_get_dblquality(Environment *env, Problem *lp, double *result, int code, const double *x);
int quality_get_intquality(Environment *env, Problem *lp, int *result, int code, const double *x);
// soln -1: the problem's own solution; otherwise that member of the MIP's
// solution pool.
int quality_get_solnpool_dblquality(Environment *env, Problem *lp, int soln, double *result, int code);
int quality_get_solnpool_intquality(Environment *env, Problem *lp, int soln, int *result, int code);

// ---------------------------------------------------------------------------
// The measure routines.

// Sum, maximum and index of maximum of one quantity.
struct QualityFigure {
  double sum;
  double max;
  int32_t index;
};
inline QualityFigure quality_figure_empty() { return QualityFigure{0.0, 0.0, -1}; }

// How the routines read the stored solution and the slacks of a vector. The
// internal reader calls the cores; the exported reader goes through the
// exported functions (which check, print their failure) and hands back their
// failure negated, as the metrics export needs.
struct QualityReader {
  int exported;
};
extern const QualityReader quality_reader_internal;
extern const QualityReader quality_reader_exported;

// The problem measured and how it is read.
struct QualitySource {
  Environment *env;
  Problem *lp;
  const QualityReader *reader;
};

// Primal side. x: a vector of column values or null for the stored one.
// Column values and bounds: |x| (true, stored scale), bound violation (true,
// stored scale).
int quality_column_measures(const QualitySource *src, const double *x, QualityFigure *abs_u, QualityFigure *abs_s,
                            QualityFigure *viol_u, QualityFigure *viol_s);
// Row slacks: |s| (true, stored scale; the stored-scale maximum skips 'E'
// rows), slack violation (true, stored scale).
int quality_slack_measures(const QualitySource *src, const double *x, QualityFigure *abs_u, QualityFigure *abs_s,
                           QualityFigure *viol_u, QualityFigure *viol_s);
// |b - Ax - s| per row, accumulated in extended precision.
int quality_primal_residual(const QualitySource *src, const double *x, QualityFigure *res_u, QualityFigure *res_s);
// Distance to the nearest integer of the integer-typed columns (3003 when
// the problem is not mixed-integer).
int quality_integrality(const QualitySource *src, const double *x, QualityFigure *frac);
// Quadratic constraints and indicator constraints: zeros without any.
int quality_qc_residual(const QualitySource *src, const double *x, QualityFigure *res);
int quality_qc_slack_measures(const QualitySource *src, const double *x, QualityFigure *abs, QualityFigure *viol);
// Indicator constraints: per constraint, the violation below; its sum,
// maximum and the constraint of the maximum.
int quality_indicator_violation(const QualitySource *src, const double *x, QualityFigure *viol);
// Violation of one indicator constraint of type 1 "->", 2 "<-" or 3 "<->"
// whose indicator is at z, with o = rhs - a'x and eps the feasibility
// tolerance: the condition when the indicator may be on (z above 1e-5, or
// below 0.99999 when complemented), and, off, the failure of the condition
// by eps that types 2 and 3 ask for.
double quality_indicator_amount(int32_t type, int32_t complemented, char sense, double z, double o, double eps);

// Dual side, always the stored solution.
int quality_reduced_cost_measures(const QualitySource *src, QualityFigure *abs_u, QualityFigure *abs_s,
                                  QualityFigure *inf_u, QualityFigure *inf_s);
int quality_row_dual_measures(const QualitySource *src, QualityFigure *abs_u, QualityFigure *abs_s,
                              QualityFigure *inf_u, QualityFigure *inf_s);
int quality_dual_residual(const QualitySource *src, QualityFigure *res_u, QualityFigure *res_s);

// Barrier figures (1223 without a barrier solution).
struct QualityComplementarity {
  double total;
  double largest;
  int32_t index;  // column, -1 - row, 0 without any violation
  QualityFigure cols;
  QualityFigure rows;
};
int quality_complementarity(const QualitySource *src, QualityComplementarity *out);
// Each output optional; the primal objective alone needs no duals.
int quality_barrier_objectives(const QualitySource *src, double *gap, double *primal, double *dual);
int quality_normalized_errors(const QualitySource *src, double *primal, double *dual);

// ---------------------------------------------------------------------------
// Report and listings (log channel).
int quality_mip_report(Environment *env, Problem *lp, int soln);
// The figures of kind 4 of the metrics for the incumbent (which < 0) or a
// pool member: ints 2, 3 and doubles 1 to 17.
int qmetrics_mip_solution(Environment *env, Problem *lp, int which, double *dbl, int *ints);
int quality_list_infeasibilities(const QualitySource *src);
int quality_list_basic_infeasibilities(const QualitySource *src);

// The exported report and metrics (plain width, not dispatched).
extern "C" {
int ZRVEshowquality(Environment *env, Problem *lp, int soln);
int ZRVEgetqualitymetrics(Environment *env, Problem *lp, int which, double *dbl, int *ints);
}
