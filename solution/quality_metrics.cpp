// The quality metrics export (ZRVEgetqualitymetrics): the figures the quality
// report prints, in a double array of 26 and an int array of 10 whose layout
// depends on the kind of solution (int 0). The stored solution is read
// through the exported functions; their printed failures come back negated.
#include <cmath>

#include "model/edit.h"
#include "solution/condition.h"
#include "solution/pending.h"
#include "solution/quality_local.h"
#include "solution/soln.h"

namespace {

// Clears the output arrays, resolves the problem, flushes pending changes and lets the first
// matching solution kind choose which filler writes the two arrays. Kinds 0 and 1 pair a
// true-units maximum with its stored-scale form, while the other kinds mostly write sum and
// maximum pairs. The fillers skip entries that do not apply, so they rely on the earlier clearing,
// and flags in the int array tell an absent entry from a real zero. Int 0 is set before the filler
// runs, so it names the kind even when the filler fails.
enum Kind : int { PRIMAL_ONLY = 0, BASIC = 1, QCP = 2, OTHER = 3, MIP = 4 };
constexpr int kDoubles = 26, kInts = 10;

// The measured amounts are absolute values or violations, so -1 cannot be mistaken for one of
// them.
double scaled_or_minus1(bool scaled, double v) { return scaled ? v : -1.0; }

// A figure and its stored-scale form (or -1) into doubles at and at + 1.
void put_scaled(double *dbl, int at, bool scaled, double v, double vs) {
  dbl[at] = v;
  dbl[at + 1] = scaled_or_minus1(scaled, vs);
}

// The residual entries (present flag int_at, doubles at dbl_at) of kinds 0
// and 1.
int put_residual(const QualitySource *src, QualityPrimal *p, bool scaled, double *dbl, int dbl_at, int *ints,
                 int int_at) {
  // quality_primal_figures leaves ru and rs empty, so they are measured here; the null vector
  // selects the stored solution.
  if (int st = quality_primal_residual(src, nullptr, &p->ru, &p->rs)) return st;
  if (p->ru.max >= 0 && (!scaled || p->rs.max >= 0)) {
    ints[int_at] = 1;
    put_scaled(dbl, dbl_at, scaled, p->ru.max, p->rs.max);
  }
  return 0;
}

// The |x| and |slack| entries of kinds 0 and 1.
void put_x_slack(const LpData *d, const QualityPrimal &p, bool scaled, double *dbl, int x_at, int slack_at, int *ints,
                 int int_at) {
  put_scaled(dbl, x_at, scaled, p.xa.max, p.xs.max);
  // With only 'E' rows the flag and both slack doubles keep their cleared 0, not -1.
  if (!quality_has_slack_columns(d)) return;
  ints[int_at] = 1;
  put_scaled(dbl, slack_at, scaled, p.sa.max, p.ss.max);
}

int primal_only(const QualitySource *src, double *dbl, int *ints) {
  const bool scaled = lp_is_scaled(src->lp);
  ints[1] = scaled;
  QualityPrimal p;
  if (int st = quality_primal_figures(src, &p)) return st;
  // Only the status of the listing is used; a failure returns before any double is written.
  if (!lp_is_qp(src->lp))
    if (int st = quality_list_infeasibilities(src)) return st;
  // Without a violation both doubles stay 0, even for an unscaled model whose second entry would
  // otherwise be -1.
  if (p.bound() != 0) {
    ints[2] = 1;
    put_scaled(dbl, 0, scaled, p.bound(), p.bound_scaled());
  }
  if (int st = put_residual(src, &p, scaled, dbl, 2, ints, 3)) return st;
  put_x_slack(src->lp->data, p, scaled, dbl, 4, 6, ints, 4);
  return 0;
}

// Gathers the bound, dual and condition figures before writing any double, so a failure among them
// leaves the doubles cleared.
int basic(const QualitySource *src, double *dbl, int *ints) {
  Problem *lp = src->lp;
  const bool scaled = lp_is_scaled(lp);
  ints[1] = scaled;
  QualityPrimal p;
  QualityFigure da, ds, di, dis, pa, ps, pinf, pinfs;
  if (int st = quality_primal_figures(src, &p)) return st;
  if (int st = quality_reduced_cost_measures(src, &da, &ds, &di, &dis)) return st;
  if (int st = quality_row_dual_measures(src, &pa, &ps, &pinf, &pinfs)) return st;
  // The larger of two sides counts: a column violation of 1e-7 and a slack violation of 3e-7 give
  // P = 3e-7.
  const double P = p.bound(), Ps = p.bound_scaled();
  const double D = std::fmax(di.max, pinf.max), Ds = std::fmax(dis.max, pinfs.max);
  const bool factored = lp_has_factor(lp);
  double kappa = 0.0;
  if (factored)
    if (int st = quality_get_kappa(src->env, lp, &kappa)) return st;
  if (!lp_is_qp(lp))
    if (int st = quality_list_basic_infeasibilities(src)) return st;
  // Ints 4 and 5 are the complements of 2 and 3: P = 2e-6 with D = 0 gives 1, 0, 0, 1. The
  // true-units figures decide, not the stored-scale ones.
  ints[2] = P != 0;
  ints[3] = D != 0;
  ints[4] = P == 0;
  ints[5] = D == 0;
  if (P != 0) put_scaled(dbl, 0, scaled, P, Ps);
  if (D != 0) put_scaled(dbl, 2, scaled, D, Ds);
  if (int st = put_residual(src, &p, scaled, dbl, 4, ints, 6)) return st;
  // r16 is read and tested only for a scaled model; otherwise put_scaled writes -1 in its place.
  double r15 = 0, r16 = 0;
  if (int st = quality_read_measure(src, QM_MAX_DUAL_RESIDUAL, &r15)) return st;
  if (scaled)
    if (int st = quality_read_measure(src, QM_MAX_SCALED_DUAL_RESIDUAL, &r16)) return st;
  if (r15 >= 0 && (!scaled || r16 >= 0)) {
    ints[7] = 1;
    put_scaled(dbl, 6, scaled, r15, r16);
  }
  put_x_slack(lp->data, p, scaled, dbl, 8, 10, ints, 8);
  put_scaled(dbl, 12, scaled, pa.max, ps.max);
  put_scaled(dbl, 14, scaled, da.max, ds.max);
  if (factored) {
    ints[9] = 1;
    dbl[16] = kappa;
  }
  return 0;
}

// Takes two consecutive slots, sum first; the index of the maximum is dropped.
void put_pair(double *dbl, int at, const QualityFigure &f) {
  dbl[at] = f.sum;
  dbl[at + 1] = f.max;
}

int qcp(const QualitySource *src, double *dbl) {
  QualityQcpFigures f;
  const int st = quality_qcp_figures(src, &f);
  if (st) return st;
  dbl[0] = f.objective;
  put_pair(dbl, 1, f.xa);
  put_pair(dbl, 3, f.ru);
  put_pair(dbl, 5, f.qr);
  put_pair(dbl, 7, f.xv);
  put_pair(dbl, 9, f.sv);
  put_pair(dbl, 11, f.qv);
  dbl[13] = f.norm_primal;
  return 0;
}

int other(const QualitySource *src, double *dbl) {
  QualityBarrierFigures f;
  if (int st = quality_barrier_figures(src, &f)) return st;
  dbl[0] = f.primal;
  dbl[1] = f.dual;
  dbl[2] = f.gap;
  dbl[3] = f.compl_.total;
  put_pair(dbl, 4, f.compl_.cols);
  put_pair(dbl, 6, f.compl_.rows);
  put_pair(dbl, 8, f.xa);
  put_pair(dbl, 10, f.da);
  put_pair(dbl, 12, f.ru);
  put_pair(dbl, 14, f.du);
  put_pair(dbl, 16, f.xv);
  put_pair(dbl, 18, f.sv);
  put_pair(dbl, 20, f.pinf);
  put_pair(dbl, 22, f.di);
  dbl[24] = f.norm_primal;
  dbl[25] = f.norm_dual;
  return 0;
}

}  // namespace

// Expects a resolved problem with its pending changes flushed. A negative which selects the
// incumbent, any other value that pool member. Quadratic and indicator slots stay untouched when
// the model has no such constraints.
int qmetrics_mip_solution(Environment *env, Problem *lp, int which, double *dbl, int *ints) {
  const QualitySource src{env, lp, &quality_reader_exported};
  QualityVectorFigures f;
  if (int st = quality_vector_figures(&src, which, &f)) return st;
  dbl[1] = f.objective;
  put_pair(dbl, 2, f.xa);
  put_pair(dbl, 4, f.ru);
  if (f.qcp) put_pair(dbl, 6, f.qr);
  put_pair(dbl, 8, f.xv);
  put_pair(dbl, 10, f.in);
  put_pair(dbl, 12, f.sv);
  if (f.qcp) put_pair(dbl, 14, f.qv);
  if (f.indicators) put_pair(dbl, 16, f.iv);
  // Quadratic constraints take precedence: a model that also has a quadratic objective gives 2,
  // not 1.
  ints[2] = f.qcp ? 2 : lp_has_qobj(lp) ? 1 : 0;
  ints[3] = f.indicators;
  return 0;
}

extern "C" int ZRVEgetqualitymetrics(Environment *h, Problem *lp, int which, double *dbl, int *ints) {
  if (!h || h->magic != ENV_MAGIC || h->magic2 != ENV_MAGIC2_LOCAL || !h->self) return ZRVERR_NO_ENVIRONMENT;
  // A host's missing array is refused before anything is written.
  if (!dbl || !ints) return ZRVERR_NULL_POINTER;
  // Clearing precedes the remaining checks, so a handle refused by quality_accept_handle still
  // leaves zeros here.
  for (int k = 0; k < kInts; ++k) ints[k] = 0;
  for (int k = 0; k < 24; ++k) dbl[k] = 0.0;
  Environment *env = quality_accept_handle(h);
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  Problem *use = lp;
  if (!lp_resolve_fixed_for_query(lp, &use)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, use)) return st;
  const QualitySource src{env, use, &quality_reader_exported};
  if (lp_is_mip(use)) {
    ints[0] = MIP;
    // A pool member can be asked for without an incumbent. With neither, int 4 stays 0 and the
    // condition statistics are still tried.
    if (mipdata_has_incumbent(use) || which >= 0) {
      ints[4] = 1;
      if (int st = qmetrics_mip_solution(env, use, which, dbl, ints)) return st;
      if (which >= 0) return 0;
    }
    double v[6];
    // A failure here is not passed on: int 1 stays 0 and the call still succeeds.
    if (mip_kappa_quality(env, use, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 0) {
      ints[1] = 1;
      dbl[18] = v[0];
      // Four statistics become percentages, so v[1] = 0.25 gives dbl[19] = 25; v[0] and v[5] are
      // copied unchanged.
      for (int k = 0; k < 4; ++k) dbl[19 + k] = 100.0 * v[1 + k];
      dbl[23] = v[5];
    }
    return 0;
  }
  if (!lp_has_solution(use)) return ZRVERR_NO_SOLUTION;
  // The order of these tests matters: a quadratically constrained problem whose status matches an
  // earlier test gets that layout, not QCP.
  if (lp_has_kind11_solution_status(use)) {
    ints[0] = PRIMAL_ONLY;
    return primal_only(&src, dbl, ints);
  }
  if (lp_has_basic_solution_status(use) || lp_has_qp_simplex_solution_status(use)) {
    ints[0] = BASIC;
    return basic(&src, dbl, ints);
  }
  if (lp_is_qcp(use)) {
    ints[0] = QCP;
    return qcp(&src, dbl);
  }
  ints[0] = OTHER;
  return other(&src, dbl);
}
