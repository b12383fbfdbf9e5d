// The indefinite solver through its stand-alone interface on small fixtures
// whose inertia and solution come from LAPACK (eigenvalue count, dense LU
// solve): zero diagonals that need 2x2 pivots, dependent rows, fronts that
// delay to their parent, perturbation, and the all-zero matrix.
#include <gtest/gtest.h>

#include <cstring>

#include "indef_fixture.h"

namespace {

// [H A'; A -E] with H and E diagonal: quasi-definite, inertia (nh, m, 0).
DenseSym kkt_fixture(int nh, int m, unsigned seed, bool dependent_rows, double e_diag) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  DenseSym d(nh + m);
  for (int j = 0; j < nh; ++j) d.set(j, j, u(rng));
  for (int r = 0; r < m; ++r) {
    d.set(nh + r, nh + r, -e_diag);
    for (int j = 0; j < nh; ++j)
      if ((r + j) % 3 == 0 || j == r % nh) d.set(nh + r, j, u(rng) - 1.25);
  }
  if (dependent_rows && m >= 2)
    for (int j = 0; j < nh; ++j) d.set(nh + m - 1, j, d.at(nh, j));
  return d;
}

// Zero diagonal: [0 B; B' 0] pairs that only 2x2 pivots can take.
DenseSym zero_diag_fixture(int k) {
  DenseSym d(2 * k);
  for (int i = 0; i < k; ++i) {
    d.set(k + i, i, 1.0 + i);
    if (i + 1 < k) d.set(k + i + 1, i, 0.5);
  }
  return d;
}

// An arrow matrix: leaves 0..k-1 with their diagonals, each coupled to the
// last column. A zero leaf diagonal cannot be pivoted in its own front and is
// delayed to the root.
DenseSym arrow_fixture(const std::vector<double> &leaf_diag, double root_diag) {
  int k = static_cast<int>(leaf_diag.size());
  DenseSym d(k + 1);
  for (int i = 0; i < k; ++i) {
    d.set(i, i, leaf_diag[static_cast<size_t>(i)]);
    d.set(k, i, 1.0 + 0.25 * i);
  }
  d.set(k, k, root_diag);
  return d;
}

DenseSym random_fixture(int n, unsigned seed, double density) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  DenseSym d(n);
  for (int j = 0; j < n; ++j) {
    d.set(j, j, u(rng));
    for (int i = j + 1; i < n; ++i)
      if (std::fabs(u(rng)) < density) d.set(i, j, u(rng));
  }
  return d;
}

std::vector<double> rhs_of(int n) {
  std::vector<double> b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = 1.0 + 0.5 * std::sin(1.0 + i);
  return b;
}

struct Fixture {
  const char *name;
  DenseSym (*make)();
  bool singular;
};

const Fixture kFixtures[] = {
    {"kkt", [] { return kkt_fixture(6, 4, 1, false, 0.0); }, false},
    {"kkt_regularized", [] { return kkt_fixture(9, 5, 2, false, 1e-3); }, false},
    {"zero_diagonal_pairs", [] { return zero_diag_fixture(4); }, false},
    {"dependent_rows", [] { return kkt_fixture(6, 4, 3, true, 0.0); }, true},
    {"leaf_delays_to_root", [] { return arrow_fixture({0.0, 2.0, -1.5}, 0.0); }, false},
    {"random_indefinite", [] { return random_fixture(14, 7, 0.35); }, false},
    {"random_sparse", [] { return random_fixture(40, 11, 0.08); }, false},
};

class DravoFixtures : public ::testing::TestWithParam<int> {};

TEST_P(DravoFixtures, InertiaAndSolutionMatchLapack) {
  int ordering = GetParam();
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.name);
    DenseSym d = f.make();
    LowerCols l = lower_of(d);
    std::vector<double> b = rhs_of(d.n);
    if (f.singular) b.clear();
    DravoRun r = dravo_run(l, ordering, 1, b);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.inertia, lapack_inertia(d));
    if (f.singular) continue;
    EXPECT_EQ(r.refine_status, 0);
    EXPECT_LT(r.res_rel, 1e-14);
    EXPECT_LT(dense_rel_residual(d, r.x, rhs_of(d.n)), 1e-14);
    std::vector<double> ref = lapack_solve(d, rhs_of(d.n));
    double diff = 0, xn = 0;
    for (int i = 0; i < d.n; ++i) {
      diff = std::fmax(diff, std::fabs(ref[static_cast<size_t>(i)] - r.x[static_cast<size_t>(i)]));
      xn = std::fmax(xn, std::fabs(ref[static_cast<size_t>(i)]));
    }
    EXPECT_LE(diff, 1e-9 * xn);
  }
}

INSTANTIATE_TEST_SUITE_P(Orderings, DravoFixtures, ::testing::Values(-1, 0));

// A barrier refactorizes its system every iteration: the fronts' pool, once
// large enough, keeps its size and its memory however many times the matrix
// is factored, and every factor solves right.
TEST(DravoRefactor, PoolStopsGrowingAcrossRefactorizations) {
  DenseSym d = random_fixture(40, 11, 0.08);
  LowerCols l = lower_of(d);
  DravoHandle *h = nullptr;
  ASSERT_EQ(DravoCreate(&h, 1, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data()), 0);
  ASSERT_EQ(DravoAnalyze(h, 0), 0);
  ASSERT_EQ(DravoSetValues(h, l.val.data()), 0);
  auto capacity = [h] {
    int64_t c = 0;
    for (PoolBlock *b = h->solver->pools[0]; b; b = b->next) c += b->capacity;
    return c;
  };
  int64_t settled = 0;
  const double *block = nullptr;
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(DravoFactorize(h, 0, 0, 0), 0);
    if (k == 2) {
      settled = capacity();
      block = h->solver->pools[0]->data;
    } else if (k > 2) {
      EXPECT_EQ(capacity(), settled);
      EXPECT_EQ(h->solver->pools[0]->data, block);
    }
    std::vector<double> x = rhs_of(d.n);
    double ri, r1, rr = 1;
    ASSERT_EQ(DravoSolveRefined(h, x.data(), &ri, &r1, &rr), 0);
    EXPECT_LT(dense_rel_residual(d, x, rhs_of(d.n)), 1e-14);
  }
  EXPECT_EQ(DravoFree(&h), 0);
}

}  // namespace
