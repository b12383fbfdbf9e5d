// The quality getters: entry checks, then dispatch of a measure code to the
// measure routine that computes it (solution/quality_primal.cpp,
// solution/quality_dual.cpp, the condition numbers and the MIP's condition
// statistics). Pool members are measured as given vectors.
#include "model/cache.h"
#include "model/edit.h"
#include "runtime/limits.h"
#include "solution/condition.h"
#include "solution/pending.h"
#include "solution/poolops.h"
#include "solution/quality_local.h"
#include "solution/soln.h"

namespace {

// The routine behind a code.
enum Routine : int8_t {
  R_NONE,
  R_PRIMAL_INF,  // column and slack violations combined (1-4)
  R_DUAL_INF,    // row-dual and reduced-cost infeasibilities combined (5-8)
  R_COLUMN,
  R_SLACK,
  R_RESID,
  R_INTEG,
  R_QCRES,
  R_QCSLACK,
  R_INDIC,
  R_REDCOST,
  R_ROWDUAL,
  R_DUALRES,
  R_COMPL,
  R_OBJS,
  R_KAPPA,
  R_EXACT_KAPPA,
  R_MIPSTATS,
};

// Which output of the routine: the figure (0..3 in the routine's output
// order) and its sum or maximum; objs and mipstats pick by slot.
enum Pick : int8_t { SUM, MAX };

struct Measure {
  Routine routine;
  int8_t figure;
  Pick pick;
  bool takes_x;
  bool has_index;
};

// The table of codes 0..57 (unlisted codes have R_NONE).
constexpr int kCodes = 58;
constexpr Measure kTable[kCodes] = {
    {},
    /* 1 */ {R_PRIMAL_INF, 0, MAX, true, true},
    /* 2 */ {R_PRIMAL_INF, 1, MAX, true, true},
    /* 3 */ {R_PRIMAL_INF, 0, SUM, true, false},
    /* 4 */ {R_PRIMAL_INF, 1, SUM, true, false},
    /* 5 */ {R_DUAL_INF, 0, MAX, false, true},
    /* 6 */ {R_DUAL_INF, 1, MAX, false, true},
    /* 7 */ {R_DUAL_INF, 0, SUM, false, false},
    /* 8 */ {R_DUAL_INF, 1, SUM, false, false},
    /* 9 */ {R_INTEG, 0, MAX, true, true},
    /* 10 */ {R_INTEG, 0, SUM, true, false},
    /* 11 */ {R_RESID, 0, MAX, true, true},
    /* 12 */ {R_RESID, 1, MAX, true, true},
    /* 13 */ {R_RESID, 0, SUM, true, false},
    /* 14 */ {R_RESID, 1, SUM, true, false},
    /* 15 */ {R_DUALRES, 0, MAX, false, true},
    /* 16 */ {R_DUALRES, 1, MAX, false, true},
    /* 17 */ {R_DUALRES, 0, SUM, false, false},
    /* 18 */ {R_DUALRES, 1, SUM, false, false},
    /* 19 */ {R_COMPL, 0, MAX, false, true},
    /* 20 */ {},
    /* 21 */ {R_COMPL, 0, SUM, false, false},
    /* 22 */ {},
    /* 23 */ {R_COLUMN, 0, MAX, true, true},
    /* 24 */ {R_COLUMN, 1, MAX, true, true},
    /* 25 */ {R_ROWDUAL, 0, MAX, false, true},
    /* 26 */ {R_ROWDUAL, 1, MAX, false, true},
    /* 27 */ {R_SLACK, 0, MAX, true, true},
    /* 28 */ {R_SLACK, 1, MAX, true, true},
    /* 29 */ {R_REDCOST, 0, MAX, false, true},
    /* 30 */ {R_REDCOST, 1, MAX, false, true},
    /* 31 */ {R_COLUMN, 0, SUM, true, false},
    /* 32 */ {R_COLUMN, 1, SUM, true, false},
    /* 33 */ {R_ROWDUAL, 0, SUM, false, false},
    /* 34 */ {R_ROWDUAL, 1, SUM, false, false},
    /* 35 */ {R_SLACK, 0, SUM, true, false},
    /* 36 */ {R_SLACK, 1, SUM, true, false},
    /* 37 */ {R_REDCOST, 0, SUM, false, false},
    /* 38 */ {R_REDCOST, 1, SUM, false, false},
    /* 39 */ {R_KAPPA, 0, MAX, false, false},
    /* 40 */ {R_OBJS, 0, MAX, false, false},
    /* 41 */ {R_OBJS, 2, MAX, false, false},
    /* 42 */ {R_OBJS, 1, MAX, false, false},
    /* 43 */ {R_QCRES, 0, MAX, true, true},
    /* 44 */ {R_QCRES, 0, SUM, true, false},
    /* 45 */ {R_QCSLACK, 1, MAX, true, true},
    /* 46 */ {R_QCSLACK, 1, SUM, true, false},
    /* 47 */ {R_QCSLACK, 0, MAX, true, true},
    /* 48 */ {R_QCSLACK, 0, SUM, true, false},
    /* 49 */ {R_INDIC, 0, MAX, true, true},
    /* 50 */ {R_INDIC, 0, SUM, true, false},
    /* 51 */ {R_EXACT_KAPPA, 0, MAX, false, false},
    /* 52 */ {R_MIPSTATS, 1, MAX, false, false},
    /* 53 */ {R_MIPSTATS, 2, MAX, false, false},
    /* 54 */ {R_MIPSTATS, 3, MAX, false, false},
    /* 55 */ {R_MIPSTATS, 4, MAX, false, false},
    /* 56 */ {R_MIPSTATS, 0, MAX, false, false},
    /* 57 */ {R_MIPSTATS, 5, MAX, false, false},
};

const Measure *measure_of(int code) { return code > 0 && code < kCodes && kTable[code].routine ? &kTable[code] : 0; }

bool is_kappa_stat(int code) { return code >= QM_KAPPA_STABLE && code <= QM_KAPPA_ATTENTION; }

// The figures of one measure routine: up to four (the routine's outputs in
// order), and for the combined measures a column side and a row side.
struct Figures {
  QualityFigure f[4];
  QualityFigure row[2];  // row side of measures 1-8 (true, stored scale)
  bool row_side;         // the row side counts in the double result
};

// Runs the routine of measure e on x (null: the stored solution).
int run_routine(const QualitySource *src, const Measure &e, const double *x, Figures *out) {
  for (QualityFigure &f : out->f) f = quality_figure_empty();
  for (QualityFigure &f : out->row) f = quality_figure_empty();
  out->row_side = true;
  QualityFigure *f = out->f;
  switch (e.routine) {
    case R_PRIMAL_INF: {
      if (int st = quality_column_measures(src, x, nullptr, nullptr, &f[0], &f[1])) return st;
      // The row part of a stored solution of method 13 is left out.
      out->row_side = !lp_has_kind13_solution(src->lp);
      return quality_slack_measures(src, x, nullptr, nullptr, &out->row[0], &out->row[1]);
    }
    case R_DUAL_INF: {
      if (int st = quality_reduced_cost_measures(src, nullptr, nullptr, &f[0], &f[1])) return st;
      return quality_row_dual_measures(src, nullptr, nullptr, &out->row[0], &out->row[1]);
    }
    case R_COLUMN: return quality_column_measures(src, x, &f[0], &f[1], &f[2], &f[3]);
    case R_SLACK: return quality_slack_measures(src, x, &f[0], &f[1], &f[2], &f[3]);
    case R_RESID: return quality_primal_residual(src, x, &f[0], &f[1]);
    case R_INTEG: return quality_integrality(src, x, &f[0]);
    case R_QCRES: return quality_qc_residual(src, x, &f[0]);
    case R_QCSLACK: return quality_qc_slack_measures(src, x, &f[0], &f[1]);
    case R_INDIC: return quality_indicator_violation(src, x, &f[0]);
    case R_REDCOST: return quality_reduced_cost_measures(src, &f[0], &f[1], &f[2], &f[3]);
    case R_ROWDUAL: return quality_row_dual_measures(src, &f[0], &f[1], &f[2], &f[3]);
    case R_DUALRES: return quality_dual_residual(src, &f[0], &f[1]);
    case R_COMPL: {
      QualityComplementarity c;
      const int st = quality_complementarity(src, &c);
      f[0] = QualityFigure{c.total, c.largest, c.index};
      return st;
    }
    default: return ZRVERR_BAD_ARGUMENT;
  }
}

// The combined measures: the larger (or summed) column and row side; the
// index of the column side unless the row side is strictly larger.
QualityFigure combined(const Figures &g, int figure, bool with_row) {
  QualityFigure c = g.f[figure];
  const QualityFigure &r = g.row[figure];
  if (r.max > c.max) c.index = -1 - r.index;
  if (with_row) {
    c.sum += r.sum;
    if (r.max > c.max) c.max = r.max;
  }
  return c;
}

// The figure a measure of this table asks.
QualityFigure figure_of(const Measure &e, const Figures &g, bool with_row) {
  if (e.routine == R_PRIMAL_INF) return combined(g, e.figure, with_row && g.row_side);
  if (e.routine == R_DUAL_INF) return combined(g, e.figure, with_row);
  return g.f[e.figure];
}

// Steps 1 and 2 of both getters: checks, resolution, pending changes and the
// presence of the measured solution. *use is the problem to read.
int entry_checks(Environment *env, Problem *lp, const void *result, int code, bool given, bool int_getter,
                 Problem **use) {
  if (int st = env_check(env, lp)) return st;
  *use = lp;
  if (!lp_resolve_fixed_for_query(lp, use)) return ZRVERR_NO_PROBLEM;
  if (!result) return ZRVERR_NULL_POINTER;
  if (int st = lp_flush_pending(env, *use)) return st;
  if (lp_is_mip(*use)) {
    if ((!given || int_getter) && !mipdata_has_incumbent(*use) && !is_kappa_stat(code)) return ZRVERR_NO_SOLUTION;
  } else if (!lp_has_solution(*use)) {
    return ZRVERR_NO_SOLUTION;
  }
  return 0;
}

}  // namespace

int quality_get_dblquality(Environment *env, Problem *lp, double *result, int code, const double *x) {
  Problem *use;
  if (int st = entry_checks(env, lp, result, code, x != nullptr, false, &use)) return st;
  const Measure *e = measure_of(code);
  if (!e) return ZRVERR_BAD_ARGUMENT;
  const double *vec = e->takes_x ? x : nullptr;
  switch (e->routine) {
    case R_KAPPA: return quality_get_kappa(env, use, result);
    case R_EXACT_KAPPA: {
      // The time and deterministic-time limits of the parameters bound the
      // one solve per row (a failed push is undone by the pop as well).
      int st = env ? limit_push(env) : 0;
      if (!st) st = quality_exact_kappa(env, use, result);
      else *result = -1;
      if (env) limit_pop(env);
      return st;
    }
    case R_OBJS: {
      const QualitySource src{env, use, &quality_reader_internal};
      double v[3] = {0, 0, 0};
      const int st = quality_barrier_objectives(&src, e->figure == 0 ? &v[0] : nullptr,
                                                e->figure == 1 ? &v[1] : nullptr, e->figure == 2 ? &v[2] : nullptr);
      *result = v[int(e->figure)];
      return st;
    }
    case R_MIPSTATS: {
      double v[6] = {0, 0, 0, 0, 0, 0};
      const int st = mip_kappa_quality(env, use, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
      *result = v[int(e->figure)];
      return st;
    }
    default: break;
  }
  const QualitySource src{env, use, &quality_reader_internal};
  Figures g;
  const int st = run_routine(&src, *e, vec, &g);
  const QualityFigure f = figure_of(*e, g, true);
  *result = e->pick == SUM ? f.sum : f.max;
  return st;
}

int quality_get_intquality(Environment *env, Problem *lp, int *result, int code, const double *x) {
  Problem *use;
  if (int st = entry_checks(env, lp, result, code, x != nullptr, true, &use)) return st;
  const Measure *e = measure_of(code);
  if (!e || !e->has_index) return ZRVERR_BAD_ARGUMENT;
  const QualitySource src{env, use, &quality_reader_internal};
  Figures g;
  const int st = run_routine(&src, *e, e->takes_x ? x : nullptr, &g);
  *result = figure_of(*e, g, false).index;
  return st;
}

namespace {

// A pool member's values into a work array, then the problem's getter.
template <class Result, class Getter>
int pool_measure(Environment *env, Problem *lp, int soln, Result *result, int code, Getter getter) {
  if (soln == -1) return getter(env, lp, result, code, nullptr);
  Problem *use = lp;
  if (int st = env_check(env, lp)) return st;
  if (!lp_resolve_fixed_for_query(lp, &use)) return ZRVERR_NO_PROBLEM;
  if (!result) return ZRVERR_NULL_POINTER;
  const int32_t n = lp_num_cols(use);
  QualityWork x(n);
  if (!x.p) return ZRVERR_NO_MEMORY;
  if (int st = pool_member_x(env, use, soln, x.p, 0, n - 1)) return st;
  return getter(env, use, result, code, x.p);
}

}  // namespace

int quality_get_solnpool_dblquality(Environment *env, Problem *lp, int soln, double *result, int code) {
  return pool_measure(env, lp, soln, result, code, quality_get_dblquality);
}

int quality_get_solnpool_intquality(Environment *env, Problem *lp, int soln, int *result, int code) {
  return pool_measure(env, lp, soln, result, code, quality_get_intquality);
}
