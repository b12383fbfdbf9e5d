// Fixture of the normal-equations tests: a work object taken through the
// driver's road (dense columns, factor record, ordering, symbolic analysis,
// state, rows in factor order) and solves checked against M formed from the
// caller's arrays and Θ, never through the code under test.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "barrier/cholesky/cholesky.h"
#include "barrier/cholesky/dense_columns.h"
#include "barrier/cholesky/normal_equations.h"
#include "barrier/ordering/ordering.h"
#include "records_fixture.h"

// M y in the model's own row numbering: the sum over the columns of
// θ_j a_j (a_j^T y) plus the slack terms θ_(n+i) y_i.
inline std::vector<double> ref_normal(const HandLp &h, const std::vector<double> &theta_cols,
                               const std::vector<double> &theta_rows, const std::vector<double> &y) {
  std::vector<double> r(h.rows, 0.0);
  for (int j = 0; j < h.cols; ++j) {
    double d = 0.0;
    for (auto [i, a] : h.colent[j]) d += a * y[i];
    for (auto [i, a] : h.colent[j]) r[i] += theta_cols[j] * a * d;
  }
  for (int i = 0; i < h.rows; ++i) r[i] += theta_rows[i] * y[i];
  return r;
}

inline double inf_norm(const std::vector<double> &v) {
  double s = 0.0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

// ‖M‖∞ from the caller's arrays.
inline double ref_norm_m(const HandLp &h, const std::vector<double> &tc, const std::vector<double> &tr) {
  std::vector<std::vector<double>> M(h.rows, std::vector<double>(h.rows, 0.0));
  for (int j = 0; j < h.cols; ++j)
    for (auto [p, a] : h.colent[j])
      for (auto [q, b] : h.colent[j]) M[p][q] += tc[j] * a * b;
  double s = 0.0;
  for (int i = 0; i < h.rows; ++i) {
    M[i][i] += tr[i];
    double row = 0.0;
    for (double x : M[i]) row += std::fabs(x);
    s = std::max(s, row);
  }
  return s;
}

// A random LP of m rows and n columns with two dense columns appended:
// column n holds every row i (first + step * i),
// column n + 1 a unit entry in every second row.
inline HandLp with_two_dense_columns(HandLp model, double first, double step) {
  const int m = model.rows, n = model.cols;
  model.cols += 2;
  model.obj.resize(model.cols, 1.0);
  model.lb.resize(model.cols, 0.0);
  model.ub.resize(model.cols, 1e20);
  model.colent.resize(model.cols);
  for (int i = 0; i < m; ++i) model.colent[n].push_back({i, first + step * i});
  for (int i = 0; i < m; i += 2) model.colent[n + 1].push_back({i, 1.0});
  return model;
}

class NormalEquationsTest : public BarrierRecordsTest {
 protected:
  HandLp h;
  BarrierWork *w = nullptr;
  std::vector<double> tc, tr;  // Θ of the columns and of the row slacks, model numbering
  int64_t file_capacity = 0;   // > 0: doubles per out-of-core file (small, to cross files)

  // Work object through the driver's road: dense columns, factor record,
  // ordering, symbolic analysis (engine set-up included), state; the rows
  // renumbered into factor order unless the set permutes per solve.
  void prepare(const HandLp &model, int method, int colnz, double tlo, double thi, unsigned seed) {
    h = model;
    ASSERT_EQ(param_set_int(env, 3015, method), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCOLNZ, colnz), 0);
    Problem *lp = load(h);
    w = work_of(lp);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(barrier_dense_columns_lp(env, w), 0);
    const DenseColumnSet *d = w->dense;
    const int32_t m = h.rows;
    const int32_t dim = m + (d && d->mode == 1 ? d->aug_rows : 0);
    ASSERT_EQ(bar_factor_create(env, &w->factor, m, dim, d ? d->update_cols : 0, 1), 0);
    if (file_capacity > 0) w->factor->ooc.capacity = file_capacity;
    ASSERT_EQ(barrier_order(env, w->lp, w->factor, w->dense), 0);
    ASSERT_EQ(bar_symbolic_normal(env, w, 0), 0);
    ASSERT_NE(w->factor->engine, nullptr);
    ASSERT_EQ(bar_state_create(env, w, 0), 0);
    CholeskyFactor *f = w->factor;
    if (w->dense && w->dense->mode == 1) chol_dense_transpose(env, w->lp, w->dense, f->iperm);
    if (!per_solve()) {
      ASSERT_EQ(chol_permute_rows(env, 1, w->lp, f->perm, f->iperm, lp_ticks(env)), 0);
      for (int32_t k = 0; k < f->dim; ++k) f->iperm[f->perm[k]] = k;
      bar_build_row_copy(w->lp, lp_ticks(env));
    }
    // Θ log-uniform in [tlo, thi]; equality rows have no slack term.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(std::log(tlo), std::log(thi));
    tc.assign(h.cols, 0.0);
    tr.assign(m, 0.0);
    for (double &t : tc) t = std::exp(u(gen));
    for (int i = 0; i < m; ++i) tr[i] = h.sense[i] == 'E' ? 0.0 : std::exp(u(gen));
    const int32_t n = w->lp->cols;
    for (int32_t j = 0; j < n; ++j) w->state->theta[j] = tc[j];
    for (int32_t k = 0; k < m; ++k) w->state->theta[n + k] = tr[row_of(k)];
  }

  bool per_solve() const { return w->dense && w->dense->variant == 2; }
  // The model row at row position k of the barrier's vectors.
  int32_t row_of(int32_t k) const { return per_solve() ? k : w->factor->perm[k]; }

  // Solves M y = M y0 and returns y in model numbering; checks the residual
  // with M formed here.
  std::vector<double> solve_and_check(const std::vector<double> &y0, double tol = 1e-11) {
    const int32_t m = h.rows, len = std::max(m, w->factor->dim);
    const std::vector<double> r0 = ref_normal(h, tc, tr, y0);
    std::vector<double> rhs(len, 0.0), out(len, -1.0);
    for (int32_t k = 0; k < m; ++k) rhs[k] = r0[row_of(k)];
    EXPECT_EQ(bar_solve_normal(env, w, out.data(), rhs.data()), 0);
    std::vector<double> y(m);
    for (int32_t k = 0; k < m; ++k) y[row_of(k)] = out[k];
    const std::vector<double> my = ref_normal(h, tc, tr, y);
    double res = 0.0;
    for (int32_t i = 0; i < m; ++i) res = std::max(res, std::fabs(my[i] - r0[i]));
    EXPECT_LE(res, tol * (ref_norm_m(h, tc, tr) * inf_norm(y) + inf_norm(r0)));
    return y;
  }
};

