// The augmented-system factor's own back end: threshold pivots, delays to the
// parent, zero pivots, solves and refinement, checked against LAPACK on the
// same K (inertia from eigenvalues, solution from a dense LU), and its
// inertia on the KKT matrices of small Netlib models against the IndefSolver
// and against the count that quasi-definiteness gives without any solver.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "aug_fixture.h"
#include "netlib_check.h"

namespace {

using AugBackend = AugEnvTest;

// Pivot kind at the place of matrix index v in its supernode.
int32_t kind_of(const AugSystemFactor *f, int32_t v) {
  const int32_t s = f->supernode_of[v];
  for (int32_t c = 0; c < f->sn_cols[s]; ++c)
    if (f->sn_row_index[s][c] == v) return f->sn_pivot_kind[s][c];
  return 0;
}

struct BackendCase {
  std::string name;
  int n, m;
  std::vector<double> A;     // m x n, row-major; -0.0 stores an explicit zero
  std::vector<double> diag;  // n + m
  std::vector<int32_t> order;  // elimination order (empty: the ordering's)
  Inertia want;
  std::function<void(const AugSystemFactor *)> check;
};

TEST_F(AugBackend, PivotCasesMatchDenseFacts) {
  const double nz = -0.0;
  const std::vector<BackendCase> cases = {
      // Row 3 (equality, zero diagonal) is eliminated first beside column 0,
      // whose entry in row 3 is an explicit 0: no 1x1 and no 2x2 inside the
      // pivot block, rows below -> the row moves to the parent supernode and
      // is factored there as its last pivot column.
      {"delay to the parent", 3, 2,
       {nz, 1, 1,  //
        0, 0, 1},
       {-1, -2, -3, 0, 1},
       {3, 0, 4, 1, 2},
       {2, 3, 0},
       [](const AugSystemFactor *f) {
         EXPECT_EQ(f->sn_cols[0], 1);
         EXPECT_EQ(f->supernode_of[3], f->supernode_count - 1);
         const int32_t root = f->supernode_count - 1;
         EXPECT_EQ(f->sn_row_index[root][f->sn_cols[root] - 1], 3);
         EXPECT_EQ(f->sn_parent[root], f->supernode_count);
       }},
      // Column 0 first with |a| = 1e-5 against an entry 1: below u = 1e-3
      // times the column maximum but above u^2, so a column is taken as 1x1.
      {"column accepted at u squared", 2, 2,
       {1, 1,  //
        1, 0},
       {-1e-5, -1, 1, 1},
       {0, 2, 1, 3},
       {2, 2, 0},
       [](const AugSystemFactor *f) {
         EXPECT_EQ(f->supernode_of[0], 0);
         EXPECT_EQ(kind_of(f, 0), AUG_PIVOT_1X1);
         EXPECT_EQ(f->sn_block[0][0], -1e-5);
       }},
      // The same shape with a row first: a row needs u, so the tiny diagonal
      // is not taken as a 1x1 pivot and, with nothing else in its supernode,
      // the row goes to the parent.
      {"row needs u", 2, 2,
       {1, 1,  //
        1, 0},
       {-1, -1, 1e-5, 1},
       {2, 0, 1, 3},
       {2, 2, 0},
       [](const AugSystemFactor *f) {
         EXPECT_NE(f->supernode_of[2], 0);  // delayed out of its first supernode
         EXPECT_EQ(f->sn_cols[0], 0);
       }},
      // K = [0 1; 1 0] is one root supernode: no 1x1 passes, the pair does;
      // a root never delays.
      {"root takes a 2x2", 1, 1, {1}, {0, 0}, {1, 0}, {1, 1, 0},
       [](const AugSystemFactor *f) {
         ASSERT_EQ(f->supernode_count, 1);
         EXPECT_EQ(f->sn_cols[0], 2);
         EXPECT_EQ(f->sn_pivot_kind[0][0], AUG_PIVOT_2X2_FIRST);
         EXPECT_EQ(f->sn_pivot_kind[0][1], AUG_PIVOT_2X2_SECOND);
       }},
      // Column 1 has no entries and a zero diagonal: a zero pivot.
      {"zero pivot", 2, 1, {1, 0}, {-1, 0, 1}, {}, {1, 1, 1},
       [](const AugSystemFactor *f) { EXPECT_EQ(kind_of(f, 1), AUG_PIVOT_ZERO); }},
      // Quasi-definite: m positive, n negative, whatever the order.
      {"quasi-definite", 3, 2,
       {1, 2, 0,  //
        0, 1, 3},
       {-1, -0.5, -2, 0.25, 1e-3},
       {},
       {2, 3, 0},
       nullptr},
  };
  for (const BackendCase &tc : cases) {
    SCOPED_TRACE(tc.name);
    AugCase c(tc.n, tc.m, tc.A, tc.diag);
    OwnFactor of;
    own_factor(env, c, 0, &of, tc.order.empty() ? nullptr : &tc.order);
    ASSERT_EQ(of.status, 0);
    DenseSym k = c.dense(false);
    EXPECT_EQ(of.inertia(), tc.want);
    EXPECT_EQ(lapack_inertia(k), tc.want);
    for (int32_t s = 0; s < of.f->supernode_count; ++s)
      for (int32_t j = 0; j < of.f->sn_cols[s]; ++j) EXPECT_NE(of.f->sn_pivot_kind[s][j], AUG_PIVOT_UNDECIDED);
    if (tc.check) tc.check(of.f);
    // A right-hand side in the range of K: b = K x0, so even a singular K has
    // a solution; the solve must reproduce b.
    const int N = tc.n + tc.m;
    std::vector<double> x0(static_cast<size_t>(N)), b(static_cast<size_t>(N), 0.0);
    for (int i = 0; i < N; ++i) x0[static_cast<size_t>(i)] = 1.0 + i;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) b[static_cast<size_t>(i)] += k.at(i, j) * x0[static_cast<size_t>(j)];
    std::vector<double> x = of.solve(b);
    EXPECT_LT(dense_rel_residual(k, x, b), 1e-12);
    if (tc.want.zer == 0) {
      EXPECT_LT(max_abs_diff(x, lapack_solve(k, b)), 1e-9);
    }
  }
}

TEST_F(AugBackend, ZeroPivotSolvesToZeroThere) {
  AugCase c(2, 1, {1, 0}, {-1, 0, 1});
  OwnFactor of;
  own_factor(env, c, 0, &of);
  ASSERT_EQ(of.status, 0);
  std::vector<double> x = of.solve({1, 5, 2});
  EXPECT_EQ(x[1], 0.0);
  EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[2]));
}

TEST_F(AugBackend, RefinementKeepsAnExactSolutionAndImprovesAPerturbedOne) {
  // Powers of two: the factorization and the solve are exact, the first
  // residual is 0 and the refinement leaves x bit for bit.
  AugCase exact(2, 1, {2, 0}, {-2, -4, 8});
  OwnFactor ef;
  own_factor(env, exact, 0, &ef);
  ASSERT_EQ(ef.status, 0);
  const std::vector<double> b = {1, 2, 3};
  std::vector<double> x = ef.solve(b), before = x;
  ASSERT_EQ(augsys_refine(env, exact.p, &exact.work, ef.f, x.data(), b.data()), 0);
  EXPECT_EQ(x, before);

  // A general K: a perturbed solution comes back to the dense solution.
  AugCase c(3, 2, {1, 2, 0, 0, 1, 3}, {-1, -0.5, -2, 0.25, 1e-3});
  OwnFactor of;
  own_factor(env, c, 0, &of);
  ASSERT_EQ(of.status, 0);
  DenseSym k = c.dense(false);
  const std::vector<double> rhs = {1, -2, 3, 0.5, -1};
  std::vector<double> y = of.solve(rhs);
  for (double &v : y) v *= 1.0 + 1e-4;
  ASSERT_EQ(augsys_refine(env, c.p, &c.work, of.f, y.data(), rhs.data()), 0);
  EXPECT_LT(dense_rel_residual(k, y, rhs), 1e-13);
}

// The factor of one diagonal refines the solves of K with another: the
// passes go on while they gain, however slowly (a pass that gains less than
// half is no reason to stop), up to the 20 the method allows, and a
// correction that would raise the residual (a factor far from K) is dropped.
TEST_F(AugBackend, RefinementWithAnotherDiagonalsFactor) {
  struct Case {
    const char *name;
    std::vector<double> diag;  // K's diagonal; the factor is of {-1, -0.5, -2, 0.25, 1e-3}
    double want;               // relative residual after the refinement, at most
  };
  const std::vector<Case> cases = {
      {"near", {-1.3, -0.4, -2.5, 0.3, 2e-3}, 1e-12},
      {"far", {-2.5, -0.2, -5, 0.9, 2e-2}, 1e-12},
      {"ten times", {-10, -0.05, -20, 5, 1}, 1e-12},
      {"slow passes", {-0.3, -2, -0.5, 0.05, 1e-5}, 1e-12},
      {"signs flipped", {3, 4, -2, -5, 7}, 0},  // 0: no worse than the solve alone

  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    AugCase c(3, 2, {1, 2, 0, 0, 1, 3}, {-1, -0.5, -2, 0.25, 1e-3});
    OwnFactor of;
    own_factor(env, c, 0, &of);
    ASSERT_EQ(of.status, 0);
    c.diag = tc.diag;
    c.link();
    DenseSym k = c.dense(false);
    const std::vector<double> rhs = {1, -2, 3, 0.5, -1};
    std::vector<double> y = of.solve(rhs);
    const double before = dense_rel_residual(k, y, rhs);
    ASSERT_EQ(augsys_refine(env, c.p, &c.work, of.f, y.data(), rhs.data()), 0);
    const double after = dense_rel_residual(k, y, rhs);
    if (tc.want > 0) EXPECT_LT(after, tc.want) << "before " << before;
    else EXPECT_LE(after, before);
  }
}

TEST_F(AugBackend, ProductWithKMatchesTheDenseMatrix) {
  AugCase c(3, 2, {1, 2, 0, 0, 1, 3}, {-1, -0.5, -2, 0.25, 1e-3}, -1);
  const std::vector<double> Q = {2, 0.5, 0, 0.5, 1, -0.25, 0, -0.25, 3};
  c.set_q(Q, false);
  DenseSym k = c.dense(true, &Q);  // a maximization problem: +Q
  const std::vector<double> x = {1, -1, 2, 0.5, 3};
  std::vector<double> y(5), want(5, 0.0);
  augsys_mult_k(c.p, &c.work, x.data(), y.data(), tick_default_counter());
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) want[static_cast<size_t>(i)] += k.at(i, j) * x[static_cast<size_t>(j)];
  EXPECT_LT(max_abs_diff(y, want), 1e-14);
}

TEST_F(AugBackend, QuadraticTermsEnterTheFactor) {
  // A general convex Q, minimization: K = [D - Q, A'; A, E] is quasi-definite.
  AugCase c(3, 1, {1, 1, 1}, {-1, -1, -1, 0.5});
  const std::vector<double> Q = {4, 1, 0, 1, 2, 1, 0, 1, 3};
  c.set_q(Q, false);
  OwnFactor of;
  own_factor(env, c, 1, &of);
  ASSERT_EQ(of.status, 0);
  DenseSym k = c.dense(true, &Q);
  EXPECT_EQ(of.inertia(), lapack_inertia(k));
  const std::vector<double> b = {1, 2, 3, 4};
  EXPECT_LT(max_abs_diff(of.solve(b), lapack_solve(k, b)), 1e-12);
}

// The KKT matrix of a Netlib model with random diagonals, factored by the own
// back end after the staged ordering and by the IndefSolver: both inertias are
// m positive and n negative, and the solution satisfies K x = b.
TEST_F(AugBackend, NetlibInertiaEqualsSolverAndQuasiDefiniteCount) {
  const std::vector<NetlibModel> models =
      netlib_models_named({"afiro", "sc50a", "sc105", "adlittle", "blend", "share2b", "stocfor1"});
  if (models.empty()) GTEST_SKIP() << "no Netlib models found (set ZARNO_TEST_DATA)";
  for (const NetlibModel &model : models) {
    SCOPED_TRACE(model.name);
    int n = 0, m = 0;
    std::vector<double> A;
    ASSERT_TRUE(netlib_dense_a(env, model, &n, &m, &A));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.1, 10.0);
    std::vector<double> diag(static_cast<size_t>(n + m));
    for (int i = 0; i < n + m; ++i) diag[static_cast<size_t>(i)] = i < n ? -u(rng) : u(rng) * 1e-3;
    AugCase c(n, m, A, diag);
    OwnFactor of;
    own_factor(env, c, 0, &of);
    ASSERT_EQ(of.status, 0);
    Inertia want;
    want.pos = m;
    want.neg = n;
    EXPECT_EQ(of.inertia(), want);
    DenseSym k = c.dense(false);
    const DravoRun solver = dravo_run(lower_of(k), 0, 1, {});
    ASSERT_EQ(solver.status, 0);
    EXPECT_EQ(solver.inertia, of.inertia());
    std::vector<double> b(static_cast<size_t>(n + m));
    for (int i = 0; i < n + m; ++i) b[static_cast<size_t>(i)] = 1.0 + (i % 5);
    std::vector<double> x = of.solve(b);
    ASSERT_EQ(augsys_refine(env, c.p, &c.work, of.f, x.data(), b.data()), 0);
    EXPECT_LT(dense_rel_residual(k, x, b), 1e-12);
  }
}

}  // namespace
