// Factor and solve M = [A S] Θ [A S]^T through the engine, with and without
// dense columns (augmented rows in the factor's order or permuted per solve,
// product-form updates). Every answer is checked against M formed here from
// the caller's arrays and Θ, never through the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "alloc_failure.h"
#include "normal_fixture.h"
#include "test_data.h"

// Random LPs with Θ over twelve orders of magnitude.
TEST_F(NormalEquationsTest, SolvesWithoutDenseColumns) {
  struct Shape {
    int m, n;
    double density;
  } shapes[] = {{12, 20, 0.25}, {40, 70, 0.08}, {60, 45, 0.05}};
  for (const Shape &s : shapes) {
    prepare(random_lp(s.m, s.n, s.density, 3u + s.m), 0, 0, 1e-6, 1e6, 17u + s.n);
    ASSERT_EQ(w->dense, nullptr);
    ASSERT_EQ(bar_factor_normal(env, w), 0);
    EXPECT_EQ(w->factor->neg_pivots, 0);
    const std::vector<double> y0 = [&] {
      std::vector<double> v(s.m);
      for (int i = 0; i < s.m; ++i) v[i] = std::sin(1.0 + i);
      return v;
    }();
    SCOPED_TRACE(::testing::Message() << "m " << s.m << " n " << s.n);
    solve_and_check(y0);
  }
}

// One dense column (all rows) in an otherwise sparse LP: augmented rows in
// factor order (1), augmented rows permuted per solve (2) and product-form
// updates (3) give the solution of the plain treatment.
TEST_F(NormalEquationsTest, DenseColumnsGiveThePlainSolution) {
  HandLp model = with_two_dense_columns(random_lp(30, 40, 0.06, 99), 0.5, 0.1);
  std::vector<double> y0(30);
  for (int i = 0; i < 30; ++i) y0[i] = std::cos(0.3 * i);
  prepare(model, 0, 1000, 0.1, 10, 5);
  ASSERT_EQ(w->dense, nullptr);
  ASSERT_EQ(bar_factor_normal(env, w), 0);
  const std::vector<double> plain = solve_and_check(y0);
  struct Case {
    int method, mode, variant;
  } cases[] = {{1, 1, 1}, {2, 1, 2}, {3, 2, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "method " << c.method);
    prepare(model, c.method, 15, 0.1, 10, 5);
    ASSERT_NE(w->dense, nullptr);
    EXPECT_EQ(w->dense->mode, c.mode);
    EXPECT_EQ(w->dense->variant, c.variant);
    EXPECT_EQ(w->dense->total, 2);
    ASSERT_EQ(bar_factor_normal(env, w), 0);
    EXPECT_EQ(w->factor->upd_count, c.mode == 2 ? 2 : 0);
    const std::vector<double> y = solve_and_check(y0);
    for (int i = 0; i < 30; ++i) EXPECT_NEAR(y[i], plain[i], 1e-9 * (1.0 + std::fabs(plain[i]))) << i;
    // A second factorization reuses the update slots.
    int32_t *slot = c.mode == 2 ? w->factor->upd_ind[0] : nullptr;
    ASSERT_EQ(bar_factor_normal(env, w), 0);
    if (slot) {
      EXPECT_EQ(w->factor->upd_ind[0], slot);
    }
    solve_and_check(y0);
  }
}

// Two right-hand sides in one pass equal two single solves; the consistency
// flag stays 1 on a nonsingular system and is ignored unless it is 1.
TEST_F(NormalEquationsTest, TwoRightHandSidesAndTheConsistencyFlag) {
  prepare(random_lp(25, 30, 0.1, 8), 3, 12, 0.1, 10, 9);
  ASSERT_EQ(bar_factor_normal(env, w), 0);
  const int32_t m = 25;
  std::vector<double> r1(m), r2(m), a1(m), a2(m), b1(m), b2(m);
  for (int i = 0; i < m; ++i) r1[i] = 1.0 + i, r2[i] = std::sin(i);
  ASSERT_EQ(bar_solve_normal(env, w, a1.data(), r1.data()), 0);
  ASSERT_EQ(bar_solve_normal(env, w, a2.data(), r2.data()), 0);
  ASSERT_EQ(bar_solve_normal2(env, w, b1.data(), r1.data(), b2.data(), r2.data()), 0);
  for (int i = 0; i < m; ++i) {
    EXPECT_NEAR(a1[i], b1[i], 1e-12 * (1 + std::fabs(a1[i])));
    EXPECT_NEAR(a2[i], b2[i], 1e-12 * (1 + std::fabs(a2[i])));
  }
  int flag = 1;
  ASSERT_EQ(bar_solve_normal_check(env, w, b1.data(), r1.data(), &flag), 0);
  EXPECT_EQ(flag, 1);
  for (int i = 0; i < m; ++i) EXPECT_EQ(a1[i], b1[i]);
}

// The zero-pivot rule of the solves, on a factor whose pivots are set by
// hand after a factorization: a dependent position keeps a component only
// when it is large against its right-hand side and formed diagonal, and then
// the flag reports an inconsistent system.
TEST_F(NormalEquationsTest, ZeroPivotRule) {
  // Three rows with disjoint columns: M is diagonal, L is the identity.
  HandLp d;
  d.rows = 3;
  d.cols = 3;
  d.obj.assign(3, 1.0);
  d.rhs.assign(3, 1.0);
  d.sense.assign(3, 'E');
  d.lb.assign(3, 0.0);
  d.ub.assign(3, 1e20);
  d.colent = {{{0, 1.0}}, {{1, 2.0}}, {{2, 1.0}}};
  prepare(d, 0, 0, 1, 1, 1);
  ASSERT_EQ(bar_factor_normal(env, w), 0);
  CholeskyFactor *f = w->factor;
  const int32_t q = f->iperm[1];  // position of the row made dependent
  f->diag[q] = 0.0;
  f->formed_diag[q] = 4.0;
  struct Case {
    double b;
    int flag_in, flag_out;
    double expect;
  } cases[] = {
      {0.0009, 1, 1, 0.0},                         // 0.0009 <= 1e-3 (0.0009 + 4): dropped
      {10.0, 1, 2, 10.0 / (1.84e-13 * 4 + 1e-8)},  // kept and divided, inconsistent
      {10.0, 0, 0, 10.0 / (1.84e-13 * 4 + 1e-8)},  // flag 0 disables the test
  };
  for (const Case &c : cases) {
    std::vector<double> rhs(3, 0.0), out(3, 0.0);
    rhs[q] = c.b;
    int flag = c.flag_in;
    ASSERT_EQ(bar_solve_normal_check(env, w, out.data(), rhs.data(), &flag), 0);
    EXPECT_EQ(flag, c.flag_out) << c.b;
    EXPECT_DOUBLE_EQ(out[q], c.expect) << c.b;
  }
}

// Every row set aside as dependent leaves a factor of order 0: the solves
// return zeros without reaching the engine, and the factorization still
// counts as done.
TEST_F(NormalEquationsTest, FactorOfOrderZero) {
  prepare(random_lp(6, 8, 0.3, 2), 0, 0, 1, 1, 1);
  CholeskyFactor *f = nullptr;
  ASSERT_EQ(bar_factor_create(env, &f, 6, 0, 0, 1), 0);
  std::swap(f, w->factor);
  EXPECT_EQ(bar_factor_normal(env, w), 0);
  std::vector<double> rhs(6, 1.0), out(6, 5.0), out2(6, 5.0);
  EXPECT_EQ(bar_solve_normal(env, w, out.data(), rhs.data()), 0);
  for (double x : out) EXPECT_EQ(x, 0.0);
  EXPECT_EQ(bar_solve_normal2(env, w, out.data(), rhs.data(), out2.data(), rhs.data()), 0);
  for (double x : out2) EXPECT_EQ(x, 0.0);
  std::swap(f, w->factor);
  bar_factor_free(&f, lp_ticks(env));
}

// Product-form kernels on a hand example: E = I + p beta^T (strictly lower)
// over positions {1, 3, 4}; E^-1 and E^-T undo E and E^T.
TEST(ProductFormKernels, ForwardAndBackwardInvertTheFactor) {
  const int32_t pos[3] = {1, 3, 4};
  const double p[3] = {2.0, -1.0, 0.5}, beta[3] = {0.25, 3.0, -2.0};
  TickCounter tc{0, 0};
  // E v: v_qa += p_qa sum_{b<a} beta_qb v_qb.
  auto apply_e = [&](std::vector<double> v) {
    double s = 0.0;
    std::vector<double> out = v;
    for (int a = 0; a < 3; ++a) {
      out[pos[a]] += p[a] * s;
      s += beta[a] * v[pos[a]];
    }
    return out;
  };
  auto apply_et = [&](std::vector<double> v) {
    std::vector<double> out = v;
    for (int b = 0; b < 3; ++b)
      for (int a = b + 1; a < 3; ++a) out[pos[b]] += beta[b] * p[a] * v[pos[a]];
    return out;
  };
  const std::vector<double> v = {1, 2, 3, 4, 5};
  std::vector<double> x = apply_e(v);
  bar_pf_forward(3, pos, p, beta, x.data(), &tc);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(x[i], v[i], 1e-14);
  x = apply_et(v);
  bar_pf_backward(3, pos, p, beta, x.data(), &tc);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(x[i], v[i], 1e-14);
  EXPECT_GT(tc.count, 0u);
}

// Public models with dense columns: each method of treating them solves the
// plain normal equations to a relative residual of 1e-9. The carried rows
// make the factored matrix quasi-definite and the product form stacks
// rank-one factors, so these are a little less accurate than the plain
// factor (israel's pivots span eight orders of magnitude); the solutions
// agree as far as that conditioning allows.
TEST_F(NormalEquationsTest, NetlibDenseColumnModels) {
  const std::vector<std::string> names = {"israel", "seba", "fit1p"};
  int tried = 0;
  for (const std::string &name : names) {
    const std::string rel = "netlib/" + name + ".mps.gz";
    if (!test_data_has(rel)) continue;
    ++tried;
    int st = 0;
    Problem *lp = ZRVcreateprob(env, &st, name.c_str());
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    const HandLp model = hand_of(lp);
    ZRVfreeprob(env, &lp);
    const int m = model.rows;
    std::vector<double> y0(m);
    for (int i = 0; i < m; ++i) y0[i] = std::cos(0.7 * i);
    SCOPED_TRACE(name);
    prepare(model, 0, 2100000000, 0.1, 10, 31);
    ASSERT_EQ(w->dense, nullptr);
    ASSERT_EQ(bar_factor_normal(env, w), 0);
    const std::vector<double> plain = solve_and_check(y0);
    for (int method = 1; method <= 3; ++method) {
      SCOPED_TRACE(::testing::Message() << "method " << method);
      prepare(model, method, 0, 0.1, 10, 31);
      ASSERT_NE(w->dense, nullptr) << "the automatic rule finds the dense columns";
      ASSERT_EQ(bar_factor_normal(env, w), 0);
      const std::vector<double> y = solve_and_check(y0, 1e-9);
      double diff = 0.0, scale = 0.0;
      for (int i = 0; i < m; ++i) {
        diff = std::max(diff, std::fabs(y[i] - plain[i]));
        scale = std::max(scale, std::fabs(plain[i]));
      }
      EXPECT_LE(diff, 1e-6 * scale);
    }
  }
  if (tried == 0) GTEST_SKIP() << "israel, seba and fit1p are not in " << test_data_dir();
}

// A product-form slot whose arrays cannot be had is left empty (capacity 0,
// no arrays), never kept with its old capacity; the next factorization
// fills it and solves as before.
TEST_F(NormalEquationsTest, FailedUpdateSlotIsNotReused) {
  HandLp model = random_lp(20, 30, 0.1, 13);
  model.cols += 1;
  model.obj.push_back(1.0);
  model.lb.push_back(0.0);
  model.ub.push_back(1e20);
  model.colent.emplace_back();
  for (int i = 0; i < 20; ++i) model.colent.back().push_back({i, 1.0 + 0.05 * i});
  std::vector<double> y0(20);
  for (int i = 0; i < 20; ++i) y0[i] = 1.0 - 0.1 * i;
  prepare(model, 3, 15, 0.1, 10, 2);
  ASSERT_NE(w->dense, nullptr);
  ASSERT_EQ(w->dense->update_cols, 1);
  CholeskyFactor *f = w->factor;
  for (int64_t nth = 1;; ++nth) {
    int st;
    bool fired;
    {
      FailAllocation fail(nth);
      st = bar_factor_normal(env, w);
      fired = fail.fired();
    }
    if (!fired) {
      ASSERT_EQ(st, 0);
      break;
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << nth;
    const bool empty = f->upd_cap[0] == 0 && !f->upd_ind[0] && !f->upd_val[0] && !f->upd_beta[0];
    const bool whole = f->upd_ind[0] && f->upd_val[0] && f->upd_beta[0];
    EXPECT_TRUE(empty || whole) << nth;
  }
  solve_and_check(y0);
}
