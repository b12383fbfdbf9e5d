// Convexity of the quadratic objective: the factor of sense·Q and its
// counts, the two convexity tests and their tolerances, the certificate of
// indefiniteness through the exported interface (checked on Q read back
// through ZRVgetquad), the repair of binary problems (checked on every binary
// point), and the convex QP test set.
#include <malloc.h>

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "barrier/interior/barrier_records.h"
#include "barrier/interior/quadratic_hooks.h"
#include "qp/qpfactor.h"
#include "qp/qpload.h"
#include "qp/qppsd.h"
#include "qp_fixture.h"
#include "runtime/limits.h"
#include "tests/alloc_failure.h"
#include "test_data.h"

namespace {

// Dense LDL' without pivoting of a (in the given order of its rows and
// columns): the pivots, and L when wanted.
std::vector<double> dense_ldlt(const Dense &a, const std::vector<int> &order, Dense *lout = nullptr) {
  const int n = static_cast<int>(order.size());
  Dense m(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i][j] = a[order[i]][order[j]];
  Dense l(n, std::vector<double>(n, 0.0));
  std::vector<double> d(n);
  for (int j = 0; j < n; ++j) {
    double s = m[j][j];
    for (int k = 0; k < j; ++k) s -= l[j][k] * l[j][k] * d[k];
    d[j] = s;
    l[j][j] = 1.0;
    for (int i = j + 1; i < n; ++i) {
      double t = m[i][j];
      for (int k = 0; k < j; ++k) t -= l[i][k] * l[j][k] * d[k];
      l[i][j] = d[j] != 0.0 ? t / d[j] : 0.0;
    }
  }
  if (lout) *lout = l;
  return d;
}

std::vector<int> identity(int n) {
  std::vector<int> o(n);
  for (int i = 0; i < n; ++i) o[i] = i;
  return o;
}

int negatives(const std::vector<double> &d) {
  return static_cast<int>(std::count_if(d.begin(), d.end(), [](double v) { return v < 0; }));
}

Dense scaled(const Dense &a, double s) {
  Dense b = a;
  for (auto &r : b)
    for (auto &v : r) v *= s;
  return b;
}

double quad_form(const Dense &q, const std::vector<double> &x) {
  double s = 0.0;
  for (size_t i = 0; i < q.size(); ++i)
    for (size_t j = 0; j < q.size(); ++j) s += x[i] * q[i][j] * x[j];
  return s;
}

// A sparse symmetric matrix whose smallest eigenvalue is `lambda_min` (found
// by bisection on the inertia of the dense LDL' of the test).
Dense random_shifted(int n, std::mt19937 &rng, double density, double lambda_min) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
  Dense s(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      if (i == j || p(rng) < density) s[i][j] = s[j][i] = u(rng);
  double lo = -2.0 * n - 2.0, hi = 2.0 * n + 2.0;  // bounds of the spectrum
  for (int it = 0; it < 60; ++it) {
    const double mid = (lo + hi) / 2;
    Dense t = s;
    for (int i = 0; i < n; ++i) t[i][i] -= mid;
    (negatives(dense_ldlt(t, identity(n))) > 0 ? hi : lo) = mid;
  }
  for (int i = 0; i < n; ++i) s[i][i] += lambda_min - lo;
  return s;
}

class ConvexityTest : public QpTest {
 protected:
  Problem *P() { return static_cast<Problem *>(lp); }
  Environment *E() { return static_cast<Environment *>(env); }
  TickCounter *T() { return tick_default_counter(); }
  // A problem of n columns with Q and the given sense.
  void model(const Dense &q, int sense) {
    columns(static_cast<int>(q.size()));
    ASSERT_EQ(ZRVchgobjsen(env, lp, sense), 0);
    ASSERT_EQ(load(q), 0);
    ASSERT_EQ(lp_flush_pending(E(), P()), 0);
  }
  int factor() { return qp_factor_q(E(), P()->qp, P()->data->objsense); }
  int error_lines() const {
    int n = 0;
    for (size_t p = errors.find("ZARNO Error"); p != std::string::npos; p = errors.find("ZARNO Error", p + 1)) ++n;
    return n;
  }
};

// ---------------------------------------------------------------------------
// The certificate.

using CertFn = int (*)(ZRVENVptr, ZRVLPptr, double *);

TEST_F(ConvexityTest, CertificateCases) {
  const double r10 = std::sqrt(10.0), r2 = std::sqrt(2.0);
  struct Case {
    const char *what;
    Dense q;
    int sense;
    int status;
    std::vector<double> x;  // empty: any verified certificate
  } cases[] = {
      {"negative diagonal", {{1, 0}, {0, -2}}, 1, 0, {0, 1}},
      {"negative minor", {{1, 3}, {3, 1}}, 1, 0, {3 / r10, -1 / r10}},
      {"zero diagonal", {{0, 1}, {1, 0}}, 1, 0, {-1 / r2, 1 / r2}},
      {"zero diagonal, maximized", {{0, 1}, {1, 0}}, -1, 0, {1 / r2, 1 / r2}},
      {"semidefinite", {{1, 1}, {1, 1}}, 1, ZRVERR_NOT_INDEFINITE, {0, 0}},
      {"only the factor shows it", {{1, -0.9, -0.9}, {-0.9, 1, -0.9}, {-0.9, -0.9, 1}}, 1, 0, {}},
  };
  const CertFn widths[] = {ZRVqpindefcertificate, ZRVSqpindefcertificate, ZRVLqpindefcertificate};
  for (const Case &c : cases) {
    for (CertFn fn : widths) {
      SCOPED_TRACE(c.what);
      TearDown();
      SetUp();
      model(c.q, c.sense);
      errors.clear();
      std::vector<double> x(c.q.size(), 7.0);
      ASSERT_EQ(fn(env, lp, x.data()), c.status);
      EXPECT_EQ(error_lines(), c.status ? 1 : 0) << errors;
      if (!c.x.empty()) {
        for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], c.x[j], 1e-15) << j;
      }
      if (c.status == 0) {
        double norm = 0.0;
        for (double v : x) norm += v * v;
        EXPECT_NEAR(norm, 1.0, 1e-14);
        EXPECT_LT(quad_form(scaled(read(), c.sense), x), 0.0);
      }
    }
  }
}

// On a scaled problem the vector is given in the user's units.
TEST_F(ConvexityTest, CertificateOfAScaledProblemIsInUserUnits) {
  model({{1, 3, 0}, {3, 1, 0}, {0, 0, 2}}, 1);
  lp_scale_compute(E(), P(), 1);
  ASSERT_TRUE(lp_is_scaled(P())) << "the case needs a scaled problem";
  std::vector<double> x(3);
  ASSERT_EQ(ZRVqpindefcertificate(env, lp, x.data()), 0);
  const double r10 = std::sqrt(10.0);
  EXPECT_NEAR(x[0], 3 / r10, 1e-14);
  EXPECT_NEAR(x[1], -1 / r10, 1e-14);
  EXPECT_EQ(x[2], 0.0);
  EXPECT_LT(quad_form(read(), x), 0.0);
}

TEST_F(ConvexityTest, CertificateBadInput) {
  columns(2);
  double x[2] = {5, 5};
  errors.clear();
  EXPECT_EQ(ZRVqpindefcertificate(env, lp, x), ZRVERR_NOT_QP);  // before x is read
  EXPECT_EQ(ZRVqpindefcertificate(env, lp, nullptr), ZRVERR_NOT_QP);
  EXPECT_EQ(ZRVqpindefcertificate(env, nullptr, x), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(error_lines(), 3) << errors;
  ASSERT_EQ(load({{1, 0}, {0, -1}}), 0);
  errors.clear();
  EXPECT_EQ(ZRVqpindefcertificate(env, lp, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(error_lines(), 1) << errors;
}

// Random symmetric matrices, both senses: the verdicts of both tests and of
// the certificate follow the inertia of the dense LDL' of the test; Gram
// matrices B'B are never indefinite.
TEST_F(ConvexityTest, RandomMatricesAgreeWithDenseInertia) {
  std::mt19937 rng(118);
  std::uniform_int_distribution<int> size(2, 30);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int certificates = 0, convex = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int n = size(rng);
    const int sense = trial % 2 ? -1 : 1;
    Dense m;
    bool expect_convex;
    if (trial % 3 == 2) {
      // A Gram matrix B'B with fewer rows than columns: singular, semidefinite.
      const int k = std::max(1, n / 2);
      Dense b(k, std::vector<double>(n));
      for (auto &r : b)
        for (auto &v : r) v = u(rng) * (u(rng) < -0.5 ? 1 : 0);
      m.assign(n, std::vector<double>(n, 0.0));
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          for (int r = 0; r < k; ++r) m[i][j] += b[r][i] * b[r][j];
      expect_convex = true;
    } else {
      // Smallest eigenvalue +-0.05: far from both tolerances.
      expect_convex = trial % 3 == 0;
      m = random_shifted(n, rng, 0.25, expect_convex ? 0.05 : -0.05);
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + " n " + std::to_string(n));
    TearDown();
    SetUp();
    model(scaled(m, sense), sense);
    if (!P()->qp->qmat->separable) ASSERT_EQ(factor(), 0);
    for (int strict : {0, 1}) {
      EXPECT_EQ(qp_diag_convex_test(P(), strict, T()), expect_convex ? 1 : 0) << "strict " << strict;
      EXPECT_EQ(qp_convex_necessary_test(P(), strict, T()), expect_convex ? 1 : 0) << "strict " << strict;
    }
    std::vector<double> x(n);
    const int st = ZRVqpindefcertificate(env, lp, x.data());
    if (expect_convex) {
      EXPECT_EQ(st, ZRVERR_NOT_INDEFINITE);
      for (double v : x) EXPECT_EQ(v, 0.0);
      ++convex;
    } else {
      ASSERT_EQ(st, 0);
      double norm = 0.0;
      for (double v : x) norm += v * v;
      EXPECT_NEAR(norm, 1.0, 1e-12);
      EXPECT_LT(quad_form(scaled(read(), sense), x), 0.0);
      ++certificates;
    }
  }
  EXPECT_GT(certificates, 10);
  EXPECT_GT(convex, 10);
}

// ---------------------------------------------------------------------------
// The factor and the tolerances of the tests.

TEST_F(ConvexityTest, StrictPivotEdgeAndLooseNegativeCount) {
  model({{2, 1, 0}, {1, 2, 0}, {0, 0, 3}}, 1);
  ASSERT_EQ(factor(), 0);
  CholeskyFactor *f = P()->qp->qfactor->factor;
  // A pivot below -1e-10 still passes the strict tests when it lies within
  // 1e-10 (|Q_jj| + 1) of 0, Q_jj the diagonal of its column: rounding on a
  // singular semidefinite Q grows with the entries.
  const QMatrix *q = P()->qp->qmat;
  const double w = q->diag[q->qpos_col[P()->qp->qfactor->perm[0]]];
  ASSERT_GT(w, 1.0);
  const double band = 1e-10 * (w + 1.0), kept = f->diag[0];
  struct Edge {
    double min_pivot, pivot0;
    int strict;
  } edges[] = {{-1e-10, -1e-10, 1},         {-1.1e-10, -1.1e-10, 1},  {-0.99 * band, -0.99 * band, 1},
               {-1.01 * band, -1.01 * band, 0}, {-1.0, -1.0, 0},          {std::nan(""), kept, 1},
               {0.5, kept, 1}};
  for (const Edge &e : edges) {
    f->min_pivot = e.min_pivot;
    f->diag[0] = e.pivot0;
    EXPECT_EQ(qp_diag_convex_test(P(), 1, T()), e.strict) << e.min_pivot;
    EXPECT_EQ(qp_convex_necessary_test(P(), 1, T()), e.strict) << e.min_pivot;
  }
  f->diag[0] = kept;
  f->min_pivot = -1e-7;
  EXPECT_EQ(qp_diag_convex_test(P(), 0, T()), 1);  // loose: only counted negatives
  f->neg_pivots = 1;
  EXPECT_EQ(qp_diag_convex_test(P(), 0, T()), 0);
  EXPECT_EQ(qp_convex_necessary_test(P(), 0, T()), 0);
}

// Entries of 1e4: a downward curve of 1e-7 along (1, -1) is rounding at
// that size and passes the strict tests; one of 1e-5 does not.
TEST_F(ConvexityTest, StrictPivotToleranceGrowsWithTheEntries) {
  struct Case {
    double shortfall;
    int strict;
  } cases[] = {{0.0, 1}, {1e-7, 1}, {1e-5, 0}, {1.0, 0}};
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    model({{1e4, 1e4, 0}, {1e4, 1e4 - c.shortfall, 0}, {0, 0, 1}}, 1);
    ASSERT_EQ(factor(), 0);
    if (c.shortfall > 0.0) EXPECT_LT(P()->qp->qfactor->factor->min_pivot, -1e-10) << c.shortfall;
    EXPECT_EQ(qp_diag_convex_test(P(), 1, T()), c.strict) << c.shortfall;
    EXPECT_EQ(qp_convex_necessary_test(P(), 1, T()), c.strict) << c.shortfall;
  }
}

// The minor test is relative: Q_ii Q_jj - Q_ij^2 >= -tol (Q_ii Q_jj + 1).
TEST_F(ConvexityTest, MinorShortfallIsRelative) {
  struct Case {
    double shortfall;
    int strict, necessary;
  } cases[] = {{0.5e-6, 0, 1}, {3e-6, 0, 0}, {0.5e-6, 1, 0}, {0.0, 1, 1}};
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    const double b = std::sqrt(1.0 + c.shortfall);
    model({{1, b, 0}, {b, 1, 0}, {0, 0, 1}}, 1);
    ASSERT_EQ(factor(), 0);
    EXPECT_EQ(qp_convex_necessary_test(P(), c.strict, T()), c.necessary) << c.shortfall << " strict " << c.strict;
  }
}

TEST_F(ConvexityTest, ConcaveQPassesForMaximization) {
  model({{-2, 1}, {1, -2}}, -1);
  ASSERT_EQ(factor(), 0);
  for (int strict : {0, 1}) {
    EXPECT_EQ(qp_diag_convex_test(P(), strict, T()), 1);
    EXPECT_EQ(qp_convex_necessary_test(P(), strict, T()), 1);
  }
  double x[2];
  EXPECT_EQ(ZRVqpindefcertificate(env, lp, x), ZRVERR_NOT_INDEFINITE);
  ASSERT_EQ(ZRVchgobjsen(env, lp, 1), 0);  // the sense change drops the factor
  EXPECT_EQ(P()->qp->qfactor, nullptr);
  EXPECT_EQ(qp_diag_convex_test(P(), 1, T()), 0);
  EXPECT_EQ(ZRVqpindefcertificate(env, lp, x), 0);
  EXPECT_DOUBLE_EQ(x[0], 1.0);
}

// col_counts and factor_nnz are the counts of the dense L·sqrt(D) in the
// factor's order, columns without quadratic terms in between.
TEST_F(ConvexityTest, CountsMatchDenseScaledFactor) {
  std::mt19937 rng(7);
  for (int sense : {1, -1}) {
    TearDown();
    SetUp();
    const int n = 30;
    Dense m = random_shifted(24, rng, 0.15, 0.3), q(n, std::vector<double>(n, 0.0));
    std::vector<int> cols;  // the quadratic columns: 24 of 30
    for (int j = 0; j < n; ++j)
      if (j % 5 != 2) cols.push_back(j);
    for (int a = 0; a < 24; ++a)
      for (int b = 0; b < 24; ++b) q[cols[a]][cols[b]] = sense * m[a][b];
    model(q, sense);
    ASSERT_EQ(factor(), 0);
    const QpFactor *f = P()->qp->qfactor;
    ASSERT_EQ(f->dim, 24);
    std::vector<int> order(24);
    for (int k = 0; k < 24; ++k) order[k] = f->perm[k];
    for (int k = 0; k < 24; ++k) EXPECT_EQ(f->inv_perm[f->perm[k]], k);
    Dense l;
    const std::vector<double> d = dense_ldlt(m, order, &l);
    std::vector<int> counts(24, 0);
    int64_t total = 0;
    for (int j = 0; j < 24; ++j) {
      const double s = d[j] >= 0 ? std::sqrt(d[j]) : 0.0;
      EXPECT_NEAR(f->factor->diag[j], d[j], 1e-10);
      if (!(s > 1e-13)) continue;
      for (int i = j; i < 24; ++i)
        if (i == j || std::fabs(s * l[i][j]) > 1e-13) ++counts[order[i]], ++total;
    }
    EXPECT_EQ(f->factor_nnz, total);
    for (int p = 0; p < 24; ++p) EXPECT_EQ(f->col_counts[p], counts[p]) << "position " << p;
    for (int k = 0; k < 24; ++k) EXPECT_EQ(f->aux_values[k], 0.0);
  }
}

TEST_F(ConvexityTest, RefactoringReplacesTheFactor) {
  std::mt19937 rng(3);
  model(random_shifted(20, rng, 0.3, 0.1), 1);
  // Memory in use grows by one factor (and what the first factorization
  // sets up once), not by one factor per call.
  const size_t none = mallinfo2().uordblks;
  ASSERT_EQ(factor(), 0);
  const size_t one = mallinfo2().uordblks;
  for (int k = 0; k < 40; ++k) ASSERT_EQ(factor(), 0);
  // An allocator that keeps no such count (a sanitizer's answers 0) leaves
  // nothing to compare. Memory in use may also shrink a little (a buffer of
  // an earlier test released): the growth is compared as a signed amount.
  if (one > none) {
    const long long growth = static_cast<long long>(mallinfo2().uordblks) - static_cast<long long>(one);
    EXPECT_LT(growth, static_cast<long long>(one - none));
  }
  ASSERT_NE(P()->qp->qfactor, nullptr);
  ASSERT_EQ(ZRVchgqpcoef(env, lp, 0, 1, 0.25), 0);  // a change of Q drops it
  ASSERT_EQ(lp_flush_pending(E(), P()), 0);
  EXPECT_EQ(P()->qp->qfactor, nullptr);
}

// A stop of the engine on the time limit leaves no factor and the memory
// emphasis as the user set it.
TEST_F(ConvexityTest, TimeLimitStopLeavesNoFactor) {
  std::mt19937 rng(5);
  model(random_shifted(20, rng, 0.3, 0.1), 1);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, 1), 0);
  ASSERT_EQ(limit_push_with(E(), 0.0, 1e75), 0);
  const int st = factor();
  limit_pop(E());
  EXPECT_EQ(st, LIMIT_TIME);
  EXPECT_EQ(P()->qp->qfactor, nullptr);
  int v = -1;
  ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(qp_diag_convex_test(P(), 1, T()), 0);
}

// A failed factorization proves nothing: whichever allocation fails, an
// indefinite Q is never called convex by the tests or the barrier's entry.
TEST_F(ConvexityTest, FailedFactorizationIsNeverConvex) {
  // Diagonal and minors pass; only a factor shows the negative eigenvalue.
  model({{1, -0.9, -0.9}, {-0.9, 1, -0.9}, {-0.9, -0.9, 1}}, 1);
  int failures = 0;
  for (int64_t nth = 1;; ++nth) {
    int st;
    bool fired;
    {
      FailAllocation fail(nth);
      st = factor();
      fired = fail.fired();
    }
    if (!fired) {
      ASSERT_EQ(st, 0);
      break;
    }
    // Some allocations have a fallback; a factor made anyway must be whole.
    if (st == 0) {
      ASSERT_NE(P()->qp->qfactor, nullptr) << "allocation " << nth;
    } else {
      ++failures;
      EXPECT_EQ(P()->qp->qfactor, nullptr) << "allocation " << nth;
    }
    for (int strict : {0, 1}) {
      EXPECT_EQ(qp_diag_convex_test(P(), strict, T()), 0);
      EXPECT_EQ(qp_convex_necessary_test(P(), strict, T()), 0);
      EXPECT_EQ(qp_hook_convexity_test(P(), strict, T()), 0);
    }
  }
  EXPECT_GT(failures, 5);
  EXPECT_EQ(qp_hook_convexity_test(P(), 1, T()), 0);  // the factor now shows it
  EXPECT_EQ(qp_hook_factor_q(E(), P()->qp, 1), 0);
}

// ---------------------------------------------------------------------------
// The repair of binary problems.

class RepairTest : public ConvexityTest {
 protected:
  void binary(int n, const std::vector<char> &types = {}) {
    std::vector<int> idx(n);
    std::vector<char> t(n, 'B');
    for (int j = 0; j < n; ++j) idx[j] = j;
    if (!types.empty()) t = types;
    ASSERT_EQ(ZRVchgctype(env, lp, n, idx.data(), t.data()), 0);
    std::vector<char> lu(n, 'U');
    std::vector<double> one(n, 1.0);
    ASSERT_EQ(ZRVchgbds(env, lp, n, idx.data(), lu.data(), one.data()), 0);
  }
  std::vector<double> obj() {
    const int n = ZRVgetnumcols(env, lp);
    std::vector<double> c(n);
    EXPECT_EQ(ZRVgetobj(env, lp, c.data(), 0, n - 1), 0);
    return c;
  }
  static double value(const Dense &q, const std::vector<double> &c, const std::vector<double> &x) {
    double s = 0.0;
    for (size_t j = 0; j < c.size(); ++j) s += c[j] * x[j];
    return s + quad_form(q, x) / 2.0;
  }
  // Q and c give the same objective as before on every binary point.
  void expect_same_on_binary_points(const Dense &q0, const std::vector<double> &c0) {
    const Dense q1 = read();
    const std::vector<double> c1 = obj();
    const int n = static_cast<int>(c0.size());
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
      std::vector<double> x(n);
      for (int j = 0; j < n; ++j) x[j] = (mask >> j) & 1;
      const double a = value(q0, c0, x), b = value(q1, c1, x);
      ASSERT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(a))) << "point " << mask;
    }
  }
};

TEST_F(RepairTest, RandomBinaryProblemsBecomeConvex) {
  std::mt19937 rng(1118);
  std::uniform_int_distribution<int> size(2, 12);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int trial = 0; trial < 24; ++trial) {
    const int n = size(rng), sense = trial % 2 ? -1 : 1;
    SCOPED_TRACE("trial " + std::to_string(trial));
    TearDown();
    SetUp();
    Dense m = random_shifted(n, rng, 0.5, trial % 4 == 3 ? 0.2 : -1.0 - trial % 3);
    model(scaled(m, sense), sense);
    binary(n);
    std::vector<double> c(n);
    for (double &v : c) v = u(rng);
    std::vector<int> idx = identity(n);
    ASSERT_EQ(ZRVchgobj(env, lp, n, idx.data(), c.data()), 0);
    const Dense q0 = read();
    ASSERT_EQ(qp_make_psd(E(), P()), 0);
    EXPECT_EQ(P()->qp->qfactor, nullptr);
    expect_invariants(P(), "after the repair");
    expect_same_on_binary_points(q0, c);
    if (!P()->qp->qmat->separable) ASSERT_EQ(factor(), 0);
    EXPECT_EQ(qp_convex_necessary_test(P(), 1, T()), 1);
    EXPECT_EQ(qp_diag_convex_test(P(), 1, T()), 1);
  }
}

TEST_F(RepairTest, DiagonalExample) {
  model({{-2, 0}, {0, 1}}, 1);
  binary(2);
  const std::vector<double> c0 = obj();
  const Dense q0 = read();
  ASSERT_EQ(qp_make_psd(E(), P()), 0);
  const Dense q1 = read();
  EXPECT_EQ(q1[0][0], 1.0);
  EXPECT_EQ(q1[1][1], 1.0);
  EXPECT_DOUBLE_EQ(obj()[0], c0[0] - 1.5);
  EXPECT_EQ(obj()[1], c0[1]);
  expect_same_on_binary_points(q0, c0);
}

TEST_F(RepairTest, IntegerColumnWiderThanBinaryDisablesIt) {
  model({{1, 3}, {3, 1}}, 1);
  binary(2, {'B', 'I'});
  int idx = 1;
  char u = 'U';
  double two = 2.0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &idx, &u, &two), 0);
  const Dense q0 = read();
  EXPECT_EQ(qp_make_psd(E(), P()), ZRVERR_NONCONVEX);
  EXPECT_EQ(read(), q0);
}

// Whichever allocation fails, the failed repair puts the diagonal and the
// linear objective back.
TEST_F(RepairTest, FailedRepairPutsTheDiagonalBack) {
  std::mt19937 rng(11);
  model(random_shifted(8, rng, 0.5, -1.0), 1);
  binary(8);
  const Dense q0 = read();
  const std::vector<double> c0 = obj();
  int failures = 0;
  for (int64_t nth = 1;; ++nth) {
    int st;
    bool fired;
    {
      FailAllocation fail(nth);
      st = qp_make_psd(E(), P());
      fired = fail.fired();
    }
    if (!fired) {
      ASSERT_EQ(st, 0);
      break;
    }
    EXPECT_EQ(P()->qp->qfactor, nullptr);
    expect_invariants(P(), "after the repair");
    if (st == 0) {
      // An allocation with a fallback: the repair went through.
      expect_same_on_binary_points(q0, c0);
      TearDown();
      SetUp();
      std::mt19937 again(11);
      model(random_shifted(8, again, 0.5, -1.0), 1);
      binary(8);
      continue;
    }
    ++failures;
    EXPECT_EQ(read(), q0) << "allocation " << nth;
    EXPECT_EQ(obj(), c0) << "allocation " << nth;
  }
  EXPECT_GT(failures, 10);
  expect_same_on_binary_points(q0, c0);
}

TEST_F(RepairTest, MessageOnlyWithPresolveDisplayAndDisplayRestored) {
  for (int display : {1, 0}) {
    TearDown();
    SetUp();
    std::string out;
    Channel *res, *warn, *err, *log;
    env_get_channels(E(), &res, &warn, &err, &log);
    msg_add_func_destination(E(), res, &out, sink);
    ASSERT_EQ(ZRVsetintparam(env, 1043, display), 0);  // hidden: presolve messages
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 2), 0);
    model({{1, 3, 0}, {3, 1, 1}, {0, 1, 2}}, 1);
    binary(3);
    ASSERT_EQ(qp_make_psd(E(), P()), 0);
    EXPECT_EQ(out, display ? "Repairing indefinite Q in the objective.\n" : "");
    int v = -1;
    ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_BARDISPLAY, &v), 0);
    EXPECT_EQ(v, 2);
  }
}

// ---------------------------------------------------------------------------
// The convex QP test set: every model is convex by publication, and with
// the sense flipped every model with a non-zero Q is not.

TEST_F(ConvexityTest, MarosMeszarosModels) {
  const std::string dir = test_data_dir() + "/maros-meszaros";
  DIR *d = opendir(dir.c_str());
  if (!d) GTEST_SKIP() << "no " << dir << " (ZARNO_TEST_DATA)";
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    const std::string f = e->d_name;
    if (f.size() > 7 && f.compare(f.size() - 7, 7, ".qps.gz") == 0) names.push_back(f);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  int read_ok = 0, flipped = 0;
  std::string notes;
  // x'Qx on the stored (unscaled) entries of the model read.
  auto xqx = [&](const std::vector<double> &x) {
    const QMatrix *q = P()->qp->qmat;
    double s = 0.0;
    if (q->separable) {
      for (size_t j = 0; j < x.size(); ++j) s += x[j] * x[j] * q->diag[j];
    } else {
      for (size_t j = 0; j < x.size(); ++j)
        for (int64_t e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) s += x[j] * q->qval[e] * x[q->qind[e]];
    }
    return s;
  };
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 0), 0);
    if (mm_stored_q_indefinite(name.substr(0, name.size() - 7))) continue;
    if (ZRVreadcopyprob(env, lp, (dir + "/" + name).c_str(), "MPS") != 0 || !P()->qp) continue;
    ++read_ok;
    if (!P()->qp->qmat->separable) ASSERT_EQ(factor(), 0);
    EXPECT_EQ(qp_diag_convex_test(P(), 0, T()), 1);
    const int n = ZRVgetnumcols(env, lp);
    std::vector<double> x(n);
    const int st = ZRVqpindefcertificate(env, lp, x.data());
    EXPECT_EQ(st, ZRVERR_NOT_INDEFINITE);
    // Convex by publication: the strict tests pass too, also where rounding
    // leaves a pivot below -1e-10 (cvxqp1l and its kin, whose Q is singular).
    EXPECT_EQ(qp_diag_convex_test(P(), 1, T()), 1);
    EXPECT_EQ(qp_convex_necessary_test(P(), 1, T()), 1);
    const double mp = P()->qp->qfactor ? P()->qp->qfactor->factor->min_pivot : 0.0;
    if (mp < -1e-10) {
      char line[200];
      std::snprintf(line, sizeof line, "%s: smallest pivot %.3g\n", name.c_str(), mp);
      notes += line;
    }
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    if (P()->qp->qmat->nnz == 0) continue;
    ASSERT_EQ(ZRVqpindefcertificate(env, lp, x.data()), 0);
    EXPECT_GT(xqx(x), 0.0);  // x'(-Q)x < 0
    ++flipped;
  }
  if (!notes.empty()) std::printf("[   NOTE   ] pivots below the strict tolerance from roundoff:\n%s", notes.c_str());
  std::printf("[   NOTE   ] %d models read, %d certificates with the sense flipped\n", read_ok, flipped);
  EXPECT_GT(read_ok, 100);
  EXPECT_GT(flipped, 100);
}

}  // namespace
