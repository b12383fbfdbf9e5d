// The way back of a presolve that turned quadratic constraints into cones
// of its working problem: the cone form's solution mapped onto the reduced
// problem in natural form, then onto the working problem, and the records
// undone by the walk in its cone mode, which also rebuilds the dual vector
// of every quadratic constraint; the duals are checked on the caller's
// model before they are kept.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "model/qcdata.h"
#include "model/qpdata.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_cones.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/postsolve/unpresolve.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/params.h"
#include "runtime/workvec.h"
#include "qp/qcp/qcp_cone_problem.h"
#include "qp/qcp/qcp_presolve.h"
#include "runtime/errors.h"

namespace {

// Largest dual times distance to its bound or row side an answer may show
// (relative to the objective's scale): the barrier's answer is interior.
constexpr double kComplementarity = 1e-5;

// One entry of a quadratic constraint's vector.
struct Entry {
  int32_t item, col;
  double val;
};

// Entries sorted by item and column, equal ones summed; starts[k] is item
// k's first (items + 1 of them).
void merge_entries(std::vector<Entry> &e, int32_t items, std::vector<size_t> &starts) {
  std::sort(e.begin(), e.end(),
            [](const Entry &a, const Entry &b) { return a.item != b.item ? a.item < b.item : a.col < b.col; });
  size_t w = 0;
  for (size_t r = 0; r < e.size(); ++r) {
    if (w > 0 && e[w - 1].item == e[r].item && e[w - 1].col == e[r].col) e[w - 1].val += e[r].val;
    else e[w++] = e[r];
  }
  e.resize(w);
  starts.assign(static_cast<size_t>(items) + 1, 0);
  for (const Entry &x : e) ++starts[static_cast<size_t>(x.item) + 1];
  for (int32_t k = 0; k < items; ++k) starts[static_cast<size_t>(k) + 1] += starts[static_cast<size_t>(k)];
}

// The gradient of constraint c's left-hand side at x, into the dense g
// (zero on entry); its columns are appended to cols once each (marked).
void gradient(const QuadConstr *c, const std::vector<double> &x, std::vector<double> &g, std::vector<uint8_t> &mark,
              std::vector<int32_t> &cols) {
  auto add = [&](int32_t j, double v) {
    if (!mark[static_cast<size_t>(j)]) {
      mark[static_cast<size_t>(j)] = 1;
      cols.push_back(j);
    }
    g[static_cast<size_t>(j)] += v;
  };
  for (int32_t t = 0; t < c->lin_count; ++t) add(c->lin_ind[t], c->lin_val[t]);
  for (int64_t t = 0; t < c->quad_count; ++t) {
    add(c->quad_row[t], c->quad_val[t] * x[static_cast<size_t>(c->quad_col[t])]);
    add(c->quad_col[t], c->quad_val[t] * x[static_cast<size_t>(c->quad_row[t])]);
  }
}

// The duals of lp after the walk in the cone mode (minimisation form: pi_w
// per working row, dj_w per working column the reduced costs without the
// quadratic constraints' parts, grads per item the dual vectors the walk
// rebuilt). A column presolve fixed inside a cone has no multiplier of its
// own in the reduced problem: it takes its share of its cone's multiplier,
// fitted along the constraint's gradient from the other entries. On return
// pi and dj hold the caller's duals and reduced costs, vec the vectors
// (caller's sign, sorted by item and column, starts per item). The result is
// kept only when it satisfies stationarity, the constraints' gradients and
// their signs, row duals of their senses' signs on rows that hold, and
// reduced costs only at bounds; false otherwise (primal values only then).
// eps: the completion tolerance the barrier ran with (BARQCPEPCOMP).
bool working_duals(Problem *lp, const PresolveCones *pc, const PresolveData *pd, double eps, const std::vector<double> &x,
                   const std::vector<double> &pi_w, const std::vector<double> &dj_w, const PackedSparseVector *grads,
                   std::vector<double> &pi, std::vector<double> &dj, std::vector<Entry> &vec,
                   std::vector<size_t> &starts, TickCounter *ticks) {
  const LpData *d = lp->data;
  const QuadConstrData *qd = lp_qc_data(lp);
  const int32_t n = d->ncols, m = d->nrows, items = qd ? qd->count : 0;
  const double s = pd->obj_sense < 0 ? -1.0 : 1.0;
  pi.assign(static_cast<size_t>(m > 0 ? m : 1), 0.0);
  dj.assign(static_cast<size_t>(d->ncols_total > 0 ? d->ncols_total : 1), 0.0);
  vec.clear();
  for (int32_t i = 0; i < m; ++i) pi[static_cast<size_t>(i)] = s * pi_w[static_cast<size_t>(i)];
  for (int32_t j = 0; j < d->ncols_total; ++j) dj[static_cast<size_t>(j)] = s * dj_w[static_cast<size_t>(j)];
  // The vectors over the problem's own columns: an entry on a column the
  // conversion made has no place in the caller's model.
  for (int32_t k = 0; k < items; ++k)
    for (int32_t t = 0; t < grads[k].count; ++t) {
      const int32_t j = grads[k].indices[t];
      if (j < 0) return false;
      if (j < n) vec.push_back({k, j, s * grads[k].values[t]});
      else if (std::fabs(grads[k].values[t]) > 1e-9) return false;
    }
  // Every column of the problem presolve fixed inside a cone has an entry
  // of its own in that cone's constraint; what the walk put there is not a
  // multiplier's, so it goes back to the column's reduced cost first.
  const int32_t objective = pc->objective_cone;
  std::vector<uint8_t> unknown(static_cast<size_t>(n), 0);
  std::vector<std::vector<int32_t>> fixed_in(static_cast<size_t>(items));
  for (int32_t t = 0; t < pc->fixed_count; ++t) {
    const int32_t j = pc->fixed_list[2 * t], e = pc->fixed_list[2 * t + 1];
    const int32_t k = e < 0 ? -e - 1 : e;
    if (j >= pc->first_new_col || (objective >= 0 && k == objective)) continue;
    if (j >= n || k < 0 || k >= items) return false;
    vec.push_back({k, j, 0.0});
    fixed_in[static_cast<size_t>(k)].push_back(j);
  }
  merge_entries(vec, items, starts);
  for (int32_t k = 0; k < items; ++k)
    for (int32_t j : fixed_in[static_cast<size_t>(k)])
      for (size_t t = starts[static_cast<size_t>(k)]; t < starts[static_cast<size_t>(k) + 1]; ++t)
        if (vec[t].col == j) {
          dj[static_cast<size_t>(j)] += vec[t].val;
          vec[t].val = 0.0;
        }
  std::vector<double> g(static_cast<size_t>(n), 0.0), v(static_cast<size_t>(n), 0.0), sum(static_cast<size_t>(n), 0.0);
  std::vector<int32_t> cols;
  std::vector<uint8_t> mark(static_cast<size_t>(n), 0);
  std::vector<double> qx(static_cast<size_t>(d->ncols_total > 0 ? d->ncols_total : 1), 0.0);
  if (lp_has_qobj(lp)) qp_add_qx(lp, x.data(), qx.data(), ticks);
  double scale = 1.0;
  for (int32_t j = 0; j < n; ++j) scale = std::max({scale, std::fabs(d->obj[j]), std::fabs(qx[static_cast<size_t>(j)])});
  const double tol = 1e-6 * scale;
  // Stationarity on the caller's model takes each constraint's gradient
  // (and the objective's Qx) from x, the barrier's balance the cones' duals.
  // An interior answer whose complementarity is eps leaves a cone's dual off
  // the direction of its gradient by an angle of about the square root of
  // its share (x'z >= |x||z| angle^2 / 2 for a pair of second-order cones),
  // so stationarity holds to about sqrt(eps): the objective's cone of
  // min x^2 + y^2, x + y >= 2 left 3.5e-5 of the scale at the default 1e-7,
  // 1.5e-6 at 1e-10, less than 1e-6 at 1e-11. A lost or misplaced
  // multiplier leaves a residual of the multipliers' own size.
  const double stat_tol = scale * std::max(1e-6, std::sqrt(std::max(eps, 0.0)));
  for (int32_t k = 0; k < items; ++k) {
    const QuadConstr *c = qd->constraints[k];
    cols.clear();
    gradient(c, x, g, mark, cols);
    const size_t b = starts[static_cast<size_t>(k)], e = starts[static_cast<size_t>(k) + 1];
    for (size_t t = b; t < e; ++t) v[static_cast<size_t>(vec[t].col)] = vec[t].val;
    for (int32_t j : fixed_in[static_cast<size_t>(k)]) unknown[static_cast<size_t>(j)] = 1;
    // The multiple of the gradient the known entries give, which the
    // columns presolve fixed inside the cone take as their part.
    double vg = 0.0, gg = 0.0, vmax = 1.0;
    for (int32_t j : cols)
      if (!unknown[static_cast<size_t>(j)]) {
        vg += v[static_cast<size_t>(j)] * g[static_cast<size_t>(j)];
        gg += g[static_cast<size_t>(j)] * g[static_cast<size_t>(j)];
      }
    const double lambda = gg > 0 ? vg / gg : 0.0;
    bool ok = true;
    for (size_t t = b; t < e; ++t) {
      const size_t j = static_cast<size_t>(vec[t].col);
      if (unknown[j]) {
        const double part = lambda * g[j];
        vec[t].val += part;
        v[j] += part;
        dj[j] -= part;
      }
      vmax = std::max(vmax, std::fabs(v[j]));
    }
    // Along the gradient, with the sign of the constraint's sense.
    for (size_t t = b; t < e && ok; ++t) {
      const size_t j = static_cast<size_t>(vec[t].col);
      ok = std::fabs(v[j] - lambda * g[j]) <= 1e-4 * vmax;
    }
    for (int32_t j : cols)
      if (ok && v[static_cast<size_t>(j)] == 0.0) ok = std::fabs(lambda * g[static_cast<size_t>(j)]) <= 1e-4 * vmax;
    if (ok) ok = (c->sense == 'G' ? -s : s) * lambda <= tol;
    for (size_t t = b; t < e; ++t) {
      sum[static_cast<size_t>(vec[t].col)] += vec[t].val;
      v[static_cast<size_t>(vec[t].col)] = 0.0;
    }
    for (int32_t j : cols) g[static_cast<size_t>(j)] = 0.0, mark[static_cast<size_t>(j)] = 0;
    for (int32_t j : fixed_in[static_cast<size_t>(k)]) unknown[static_cast<size_t>(j)] = 0;
    if (!ok) return false;
  }
  // Reduced costs left where no bound holds (a column presolve fixed
  // through rows keeps what those rows' duals should carry): moved along
  // equality rows, each move a row dual's change with every column of the
  // row taking its share, so that stationarity stays exact; the columns a
  // move leaves off their bounds move on in turn, a bounded number of times.
  auto off_bound = [&](int32_t j) {
    const double z = s * dj[static_cast<size_t>(j)], xj = x[static_cast<size_t>(j)];
    const double room = kComplementarity * scale * (1.0 + std::fabs(xj));
    return (z > tol && !(z * (xj - d->lb[j]) <= room)) || (z < -tol && !(-z * (d->ub[j] - xj) <= room));
  };
  std::vector<int32_t> queue;
  for (int32_t j = 0; j < n; ++j)
    if (off_bound(j)) queue.push_back(j);
  if (!queue.empty()) {
    const int32_t nt = d->ncols_total;
    std::vector<int64_t> row_start(static_cast<size_t>(m) + 1, 0);
    for (int32_t j = 0; j < nt; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++row_start[static_cast<size_t>(d->matind[p]) + 1];
    for (int32_t i = 0; i < m; ++i) row_start[static_cast<size_t>(i) + 1] += row_start[static_cast<size_t>(i)];
    std::vector<int32_t> row_col(static_cast<size_t>(row_start[static_cast<size_t>(m)] > 0 ? row_start[static_cast<size_t>(m)] : 1));
    std::vector<double> row_val(row_col.size());
    std::vector<int64_t> fill(row_start.begin(), row_start.end() - 1);
    for (int32_t j = 0; j < nt; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const size_t at = static_cast<size_t>(fill[static_cast<size_t>(d->matind[p])]++);
        row_col[at] = j;
        row_val[at] = d->matval[p];
      }
    std::vector<uint8_t> used(static_cast<size_t>(m > 0 ? m : 1), 0);
    int64_t moves = 4 * (static_cast<int64_t>(n) + m);
    for (size_t h = 0; h < queue.size() && moves > 0; ++h) {
      const int32_t j = queue[h];
      if (!off_bound(j)) continue;
      // The shortest equality row of j not used yet.
      int32_t best = -1;
      double a = 0.0;
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const int32_t i = d->matind[p];
        if (d->sense[i] != 'E' || d->matval[p] == 0.0 || used[static_cast<size_t>(i)]) continue;
        if (best < 0 || row_start[static_cast<size_t>(i) + 1] - row_start[static_cast<size_t>(i)] <
                            row_start[static_cast<size_t>(best) + 1] - row_start[static_cast<size_t>(best)])
          best = i, a = d->matval[p];
      }
      if (best < 0) return false;
      used[static_cast<size_t>(best)] = 1;
      --moves;
      const double delta = dj[static_cast<size_t>(j)] / a;
      pi[static_cast<size_t>(best)] += delta;
      for (int64_t q = row_start[static_cast<size_t>(best)]; q < row_start[static_cast<size_t>(best) + 1]; ++q) {
        const int32_t k = row_col[static_cast<size_t>(q)];
        dj[static_cast<size_t>(k)] -= row_val[static_cast<size_t>(q)] * delta;
        if (k != j && k < n && off_bound(k)) queue.push_back(k);
      }
      dj[static_cast<size_t>(j)] = 0.0;
    }
  }
  // Row duals: of the sign of their sense, and only on rows that hold, as
  // closely as an interior answer's complementarity (dual times distance)
  // allows.
  {
    std::vector<double> act(static_cast<size_t>(m > 0 ? m : 1), 0.0);
    for (int32_t j = 0; j < d->ncols_total; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
        act[static_cast<size_t>(d->matind[p])] += d->matval[p] * x[static_cast<size_t>(j)];
    for (int32_t i = 0; i < m; ++i) {
      const double y = s * pi[static_cast<size_t>(i)], rhs = d->rhs[i];
      const double gap = std::fabs(act[static_cast<size_t>(i)] - rhs);
      const bool apart = std::fabs(y) * gap > kComplementarity * scale * (1.0 + std::fabs(rhs));
      if (d->sense[i] == 'L' && (y > tol || (y < -tol && apart))) return false;
      if (d->sense[i] == 'G' && (y < -tol || (y > tol && apart))) return false;
    }
  }
  // Stationarity (c + Qx - dj - A'pi - sum of the vectors = 0) and reduced
  // costs only where a bound holds, with the bound's sign.
  for (int32_t j = 0; j < n; ++j) {
    const double z = s * dj[static_cast<size_t>(j)], xj = x[static_cast<size_t>(j)];
    const double room = kComplementarity * scale * (1.0 + std::fabs(xj));
    if (z > tol && !(std::fabs(z) * (xj - d->lb[j]) <= room)) return false;
    if (z < -tol && !(std::fabs(z) * (d->ub[j] - xj) <= room)) return false;
    double r = d->obj[j] + qx[static_cast<size_t>(j)] - dj[static_cast<size_t>(j)] - sum[static_cast<size_t>(j)];
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
      r -= d->matval[p] * pi[static_cast<size_t>(d->matind[p])];
    if (!(std::fabs(r) <= stat_tol)) return false;
  }
  return true;
}

// Frees the walk's dual vectors.
struct Gradients {
  std::vector<PackedSparseVector> v;
  ~Gradients() {
    for (PackedSparseVector &g : v) util_spvec_free(&g);
  }
};

}  // namespace

// The way back over the working problem: the cone form's values onto mid,
// mid's onto the working columns, the records undone by the walk; with
// duals wanted the walk runs in its cone mode, which carries the cones'
// part of the reduced costs beside the rest and rebuilds the dual vector of
// every quadratic constraint from the conversion's records.
int qcp_uncrush_working(Environment *env, Problem *lp, PresolveData *pd) {
  TickCounter *ticks = lp_ticks(env);
  Problem *mid = pd->cone_middle;
  Problem *red = pd->reduced;
  const PresolveCones *pc = pd->cone_data;
  const bool want = !oldstyle_uncrush() && pd->qcp_duals != 0 && !pd->qcp_duals_off;
  // The cone form's shifts and bound rows are undone by the finish's
  // records in the walk below: mid's values are red's own.
  const bool cone_form = mid && mid != red && red;
  if (cone_form) {
    if (int st = qcp_cone_problem_uncrush(env, mid, red, pd->cone_work, want ? 1 : 0, 1)) return st;
  }
  const Problem *solved = mid ? mid : red;
  const SolutionRecord *ms = solved ? solved->solution : nullptr;
  const LpData *d = lp->data;
  const QuadConstrData *qd = lp_qc_data(lp);
  const int32_t items = qd ? qd->count : 0;
  const int32_t nw = pd->col_count > d->ncols_total ? pd->col_count : d->ncols_total;
  const int32_t mw = pd->row_count > d->nrows ? pd->row_count : d->nrows;
  // The finish's records name red's columns and rows past the working space.
  const SolutionRecord *rsol = cone_form ? red->solution : nullptr;
  const int64_t nx = cone_form && pc ? std::max<int64_t>(nw, static_cast<int64_t>(pc->moved_col_base) + red->data->ncols) : nw;
  const int64_t mx = cone_form && pc ? std::max<int64_t>(mw, static_cast<int64_t>(pc->moved_row_base) + red->data->nrows) : mw;
  const double s = pd->obj_sense < 0 ? -1.0 : 1.0;
  const QuadConstrData *solved_qc = solved ? lp_qc_data(solved) : nullptr;
  const int32_t solved_items = solved_qc ? solved_qc->count : 0;
  bool duals = want && pc && (!solved || (ms && ms->pi && ms->dj && (solved_items == 0 || ms->qc_items)));
  // Walk vectors (minimisation form): dj_w starts as the whole reduced cost
  // of each column, cone part included, as the cone mode takes it from a
  // reduced problem in cone form; row_duals keeps the rows' duals in the
  // caller's sign for the bound rows' records.
  std::vector<double> x, slack, pi_w, dj_w, row_duals, pi, dj;
  std::vector<Entry> entries;
  std::vector<size_t> starts;
  Gradients grads;
  try {
    x.assign(static_cast<size_t>(nx > 0 ? nx : 1), 0.0);
    slack.assign(static_cast<size_t>(mx > 0 ? mx : 1), 0.0);
    if (duals) {
      pi_w.assign(static_cast<size_t>(mx > 0 ? mx : 1), 0.0);
      dj_w.assign(static_cast<size_t>(nx > 0 ? nx : 1), 0.0);
      grads.v.assign(static_cast<size_t>(items > 0 ? items : 1), PackedSparseVector{});
    }
    if (solved && ms && ms->x) {
      const LpData *rd = solved->data;
      // The rows' slacks from the problem solved: red's first rows are
      // mid's, over the shifted columns with their right-hand sides moved.
      const bool from_red = rsol && rsol->x && red->data->nrows >= rd->nrows;
      const LpData *ad = from_red ? red->data : rd;
      const double *ax = from_red ? rsol->x : ms->x;
      std::vector<double> act(static_cast<size_t>(ad->nrows > 0 ? ad->nrows : 1), 0.0);
      for (int32_t c = 0; c < ad->ncols; ++c)
        for (int64_t p = ad->matbeg[c]; p < ad->matbeg[c] + ad->matcnt[c]; ++p)
          act[static_cast<size_t>(ad->matind[p])] += ad->matval[p] * ax[c];
      // The cones' part of each reduced column's reduced cost: the entries
      // of the dual vectors of solved's quadratic constraints (caller's
      // sign).
      std::vector<double> part;
      if (duals) {
        part.assign(static_cast<size_t>(rd->ncols > 0 ? rd->ncols : 1), 0.0);
        for (int32_t k = 0; k < solved_items && k < ms->qc_item_count; ++k) {
          const ConeVector &v = ms->qc_items[k];
          for (int32_t t = 0; t < v.count; ++t)
            if (v.index[t] >= 0 && v.index[t] < rd->ncols) part[static_cast<size_t>(v.index[t])] += v.value[t];
        }
      }
      for (int32_t j = 0; j < pd->col_count; ++j) {
        const int32_t c = pd->col_status[j];
        if (c < 0 || c >= rd->ncols) continue;
        const size_t u = static_cast<size_t>(j);
        x[u] = ms->x[c];
        if (duals) dj_w[u] = ms->dj[c] + s * part[static_cast<size_t>(c)];
      }
      for (int32_t i = 0; i < pd->row_count; ++i) {
        const int32_t r = pd->row_status[i];
        if (r < 0 || r >= rd->nrows) continue;
        slack[static_cast<size_t>(i)] = ad->rhs[r] - act[static_cast<size_t>(r)];
        if (duals) pi_w[static_cast<size_t>(i)] = ms->pi[r];
      }
      if (from_red && pc) {
        const LpData *cd = red->data;
        for (int32_t c = 0; c < cd->ncols; ++c) {
          const size_t u = static_cast<size_t>(pc->moved_col_base) + static_cast<size_t>(c);
          x[u] = rsol->x[c];
          if (duals && rsol->dj) dj_w[u] = rsol->dj[c];
        }
        for (int32_t r = 0; r < cd->nrows; ++r) {
          const size_t u = static_cast<size_t>(pc->moved_row_base) + static_cast<size_t>(r);
          slack[u] = cd->rhs[r] - act[static_cast<size_t>(r)];
          if (duals && rsol->pi) pi_w[u] = rsol->pi[r];
        }
      }
      tick_add(ticks, static_cast<uint64_t>(nw) + static_cast<uint64_t>(mw) + static_cast<uint64_t>(rd->ncols));
    }
    if (duals) {
      row_duals.resize(pi_w.size());
      for (size_t i = 0; i < pi_w.size(); ++i) row_duals[i] = s * pi_w[i];
    }
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  if (duals) {
    PostsolveConeWalk cone{};
    // The cone duals feed only the norms of fixed members, which this
    // presolve does not record (a fixed member's square joins its cone's
    // constant and its share is fitted below).
    cone.cone_duals = nullptr;
    cone.qc_duals = row_duals.data();
    cone.gradients = grads.v.data();
    cone.gradient_count = items;
    cone.stage_size = pc->cone_count > 0 ? pc->cone_count : 1;
    if (int st = postsolve_undo_records_cone(env, lp, x.data(), slack.data(), pi_w.data(), dj_w.data(), &cone, nullptr,
                                             1, static_cast<int64_t>(x.size()), static_cast<int64_t>(slack.size())))
      return st;
  } else if (int st = postsolve_undo_records_sized(env, lp, x.data(), slack.data(), nullptr, nullptr, 1,
                                                   ms ? ms->dual_feasible : 1, static_cast<int64_t>(x.size()),
                                                   static_cast<int64_t>(slack.size()))) {
    return st;
  }
  if (int st = lp_solution_init(lp, 4, ticks)) return st;
  SolutionRecord *so = lp->solution;
  for (int32_t j = 0; j < d->ncols_total; ++j) so->x[j] = x[static_cast<size_t>(j)];
  if (int st = lp_slack_from_x(env, lp, so->x, so->slack, 1, ticks)) return st;
  so->objective = presolve_objval_from_x(lp, so->x, ticks);
  // Without a reduced problem nothing was left to solve: the values are
  // those presolve fixed, feasible both ways.
  so->primal_feasible = ms ? ms->primal_feasible : solved ? 0 : 1;
  so->dual_feasible = ms ? ms->dual_feasible : solved ? 0 : 1;
  if (duals && pd->qcp_duals_off) duals = false;
  try {
    if (duals && so->pi && so->dj) {
      // The walk's reduced costs hold the dual vectors' entries; the
      // reduced costs proper are the rest. A column presolve removed at a
      // bound without a record had its reduced cost recomputed by the walk
      // from the rows alone: its objective's quadratic part joins it.
      std::vector<double> qx;
      if (lp_has_qobj(lp)) {
        qx.assign(static_cast<size_t>(d->ncols_total > 0 ? d->ncols_total : 1), 0.0);
        qp_add_qx(lp, x.data(), qx.data(), ticks);
        for (int32_t j = 0; j < d->ncols && j < pd->col_count; ++j)
          if (pd->col_status[j] == -1 || pd->col_status[j] == -2) dj_w[static_cast<size_t>(j)] += s * qx[static_cast<size_t>(j)];
      }
      for (int32_t k = 0; k < items; ++k)
        for (int32_t t = 0; t < grads.v[static_cast<size_t>(k)].count; ++t) {
          const int32_t j = grads.v[static_cast<size_t>(k)].indices[t];
          if (j >= 0 && j < static_cast<int32_t>(dj_w.size())) dj_w[static_cast<size_t>(j)] -= grads.v[static_cast<size_t>(k)].values[t];
        }
      duals = working_duals(lp, pc, pd, kParamBarqcpepcomp.get(env), x, pi_w, dj_w, grads.v.data(), pi, dj, entries, starts, ticks);
    } else {
      duals = false;
    }
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  if (!duals) {
    // Primal values only.
    so->pi = nullptr;
    so->dj = nullptr;
    return 0;
  }
  auto *vec = static_cast<ConeVector *>(mem_calloc(static_cast<uint64_t>(items > 0 ? items : 1), sizeof(ConeVector)));
  if (!vec) return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < items; ++k) {
    const size_t b = starts[static_cast<size_t>(k)], e = starts[static_cast<size_t>(k) + 1];
    const size_t len = e - b;
    vec[k].index = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (len ? len : 1)));
    vec[k].value = static_cast<double *>(mem_alloc(sizeof(double) * (len ? len : 1)));
    if (!vec[k].index || !vec[k].value) {
      for (int32_t t = 0; t <= k; ++t) {
        mem_free(&vec[t].index);
        mem_free(&vec[t].value);
      }
      mem_free(&vec);
      return ZRVERR_NO_MEMORY;
    }
    for (size_t t = b; t < e; ++t)
      if (entries[t].val != 0.0) {
        vec[k].index[vec[k].count] = entries[t].col;
        vec[k].value[vec[k].count++] = entries[t].val;
      }
  }
  // The record holds duals and reduced costs of the minimisation form.
  for (int32_t i = 0; i < d->nrows; ++i) so->pi[i] = s * pi[static_cast<size_t>(i)];
  for (int32_t j = 0; j < d->ncols_total; ++j) so->dj[j] = s * dj[static_cast<size_t>(j)];
  qcp_store_dual_vectors(so, vec, items);
  return 0;
}
