// Tableau penalties of a node QP (qp/qppenalty.h).
#include "qp/qppenalty.h"

#include <cmath>
#include <vector>

#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qpkkt.h"
#include "qp/qpsutil.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"

namespace {

// A bound at or beyond this magnitude counts as absent; lower and upper also start from it.
constexpr double kInf = 1e20;
constexpr int32_t kAtLower = 0, kBasic = 1, kAtUpper = 2, kFreeZero = 3;

// The KKT basis of the QP's optimal basis (its start record, which the QP
// simplex leaves as its final basis): factor, basic values, the bounds of
// a dual-type iteration on every position.
struct NodeBasis {
  const LpData *d = nullptr;
  int32_t rows = 0, cols = 0, n = 0, m = 0, pairs = 0, dual_off = 0;
  // head[p] is the column basic at position p and pos its inverse, -1 for a nonbasic column; both
  // must change together.
  std::vector<int32_t> head, pos, status;
  std::vector<double> xb, lower, upper, rhs;
  QpBasisFactor bf;
  PerturbationRecord perturb{};
  ~NodeBasis() { qp_basis_factor_free(&bf); }

  double nonbasic_value(int32_t j) const {
    if (status[j] == kAtLower) return d->lb[j];
    if (status[j] == kAtUpper) return d->ub[j];
    return 0.0;
  }

  // Statuses of the primal variables from the start record, each nonbasic
  // one on a bound it has. false when a status is not one of a basis.
  bool statuses(const StartRecord *s) {
    // Columns that neither loop below reaches stay nonbasic at zero.
    status.assign(cols, kFreeZero);
    for (int32_t k = 0; k < pairs; ++k) {
      // The record keeps structural and row statuses apart, while the pairs run through the n
      // structurals first and then the rows.
      const int32_t v = k < n ? s->cstat[k] : s->rstat[k - n];
      if (v < kAtLower || v > kFreeZero) return false;
      int32_t st = v;
      if (st != kBasic) {
        const bool lo = d->lb[k] > -kInf, up = d->ub[k] < kInf;
        // A recorded status may name a bound the column lacks, and nonbasic_value would then
        // return an infinite bound. With lb = 0, ub = 1e20 and status 2 the column goes to its
        // lower bound; with no bound at all it rests at zero.
        if (!lo && !up) st = kFreeZero;
        else if (!lo) st = kAtUpper;
        else if (!up || st == kFreeZero) st = kAtLower;
      }
      status[k] = st;
      // Complementarity: exactly one column of each pair is basic, so a basic primal has a
      // nonbasic partner at zero.
      status[dual_off + k] = st == kBasic ? kFreeZero : kBasic;
    }
    for (int32_t i = 0; i < m; ++i) status[pairs + i] = kBasic;
    head.clear();
    pos.assign(cols, -1);
    for (int32_t j = 0; j < cols; ++j)
      if (status[j] == kBasic) {
        pos[j] = static_cast<int32_t>(head.size());
        head.push_back(j);
      }
    // Factoring needs a square basis, one basic column per row.
    return static_cast<int32_t>(head.size()) == rows;
  }

  // Basic values with one step of refinement.
  void values() {
    // Moves the nonbasic columns to the right-hand side, leaving B xb = rhs; columns at zero
    // contribute nothing.
    rhs.assign(d->rhs, d->rhs + rows);
    for (int32_t j = 0; j < cols; ++j) {
      if (pos[j] >= 0) continue;
      const double v = nonbasic_value(j);
      if (v == 0.0) continue;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) rhs[d->matind[k]] -= d->matval[k] * v;
    }
    xb.assign(rows, 0.0);
    qp_basis_solve(&bf, xb.data(), rhs.data());
    // Solving for the residual rhs - B xb gives the correction dx. This relies on the first solve
    // leaving rhs unchanged.
    std::vector<double> res = rhs, dx(rows, 0.0);
    for (int32_t p = 0; p < rows; ++p) {
      const int32_t j = head[p];
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) res[d->matind[k]] -= d->matval[k] * xb[p];
    }
    qp_basis_solve(&bf, dx.data(), res.data());
    for (int32_t p = 0; p < rows; ++p) xb[p] += dx[p];
  }

  // The result points into this object's vectors, so they must be filled beforehand and neither
  // resized nor destroyed while it is in use.
  QpTableau tableau(Environment *env) {
    LpData *w = const_cast<LpData *>(d);
    const double eprhs = kParamEprhs.get(env);
    return QpTableau{.x = xb.data(),
                     .lower = lower.data(),
                     .upper = upper.data(),
                     .head = head.data(),
                     .basis_pos = pos.data(),
                     .status = status.data(),
                     .col_class = nullptr,
                     .lb = w->lb,
                     .ub = w->ub,
                     .by_row = w->rhs,
                     .kkt_lb = w->lb,
                     .kkt_ub = w->ub,
                     .kkt_rhs = w->rhs,
                     .obj_constant = nullptr,
                     .rows = rows,
                     .orig_rows = m,
                     .pair_count = pairs,
                     .dual_offset = dual_off,
                     .primal_type = 0,
                     .phase = 2,
                     .from_pending = 0,
                     .force_pair = -1,
                     .entering_pos = -1,
                     .lu_updates = 0,
                     .feas_tol = eprhs,
                     .tol_c = eprhs,
                     .eprhs = eprhs,
                     .scale_a = 1.0,
                     .perturb = &perturb,
                     .env = env};
  }
};

}  // namespace

void qp_tableau_penalties(Environment *env, Problem *qp, int32_t n, const int32_t *cols, const double *frac,
                          double *down, double tol, double *up) {
  // Zeroing first makes every early return below report no estimate.
  for (int32_t i = 0; i < n; ++i) down[i] = up[i] = 0.0;
  if (n <= 0 || !qp || !qp->qp || !qp->qp->kkt || qp->solstat != ZRV_STAT_OPTIMAL || !lp_has_basis(qp)) return;
  Problem *kkt = qp->qp->kkt;
  const KktLayout *lay = qp_kkt_layout(kkt);
  if (!lay) return;
  // Must precede the reads of the KKT bounds in statuses and values.
  if (!lay->bounds_synced) qp_kkt_sync_bounds(env, qp);
  NodeBasis b;
  b.d = kkt->data;
  b.rows = b.d->nrows;
  b.cols = b.d->ncols;
  b.n = lay->orig_cols;
  b.m = lay->orig_rows;
  b.pairs = lay->pair_count;
  b.dual_off = lay->dual_offset;
  if (!b.statuses(qp->start)) return;
  if (qp_basis_factor_init(&b.bf, env, b.d, b.head.data()) != 0) return;
  // The factor shares the storage of head, which must not be reallocated from here on.
  b.bf.lu.header = b.head.data();
  if (qp_basis_factor(&b.bf) != 0) return;
  b.values();
  // Sized before the tableau takes their addresses; the call after it sets the bounds for
  // positions 0 to rows - 1.
  b.lower.assign(b.rows, -kInf);
  b.upper.assign(b.rows, kInf);
  TickCounter *ticks = env_counter(env);
  QpTableau t = b.tableau(env);
  qp_set_basic_bounds_dual(&t, 0, b.rows - 1, ticks);
  int st = 0;
  RatioWork *rw = qp_ratio_work_alloc(b.rows, &st);
  if (!rw) return;
  rw->col_nnz = b.d->matcnt;
  rw->harris_tol = kParamEprhs.get(env);
  std::vector<int32_t> idx(b.rows);
  std::vector<double> val(b.rows);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = cols[i];
    const double f = frac[i];
    // The range test on j comes first because it guards the index into pos.
    if (j < 0 || j >= b.n || f > 1.0 - tol || f < tol || b.pos[j] < 0) continue;
    const double v = b.xb[b.pos[j]];
    const double hi = std::ceil(v), lo = std::floor(v);
    // The recomputed value can differ from the caller's frac, so it is tested again. With tol =
    // 1e-5, v = 3.000001 has lo = 3 and is skipped; v = 2.3 goes on with targets 3 and 2.
    if (v > hi - tol || v < lo + tol) continue;
    // Estimates before i are kept, and break rather than return lets the ratio work be freed.
    if (limit_check_termination(env) != 0) {
      for (int32_t k = i; k < n; ++k) down[k] = up[k] = 0.0;
      break;
    }
    // The reduced cost of j entering moves j towards the target.
    const int32_t e = b.dual_off + j;
    // Column e is nonbasic because its partner j is basic. One solve serves both directions.
    qp_basis_transform_column(&b.bf, e);
    const DenseWorkVector &a = b.bf.alpha;
    int32_t cnt = 0;
    // A negative count means there is no usable pattern, so every row is scanned.
    const int32_t span = a.count < 0 ? b.rows : a.count;
    for (int32_t k = 0; k < span; ++k) {
      const int32_t p = a.count < 0 ? k : a.pattern[k];
      if (a.values[p] != 0.0) idx[cnt] = p, val[cnt++] = a.values[p];
    }
    const PackedSparseVector alpha{.count = cnt, .indices = idx.data(), .values = val.data()};
    up[i] = qp_branch_estimate(rw, &t, +1, &alpha, e, hi, ticks);
    down[i] = qp_branch_estimate(rw, &t, -1, &alpha, e, lo, ticks);
  }
  // Only the ratio work needs releasing by hand; the destructor of b frees the factor.
  qp_ratio_work_free(&rw);
}
