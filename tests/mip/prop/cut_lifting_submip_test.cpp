// Lifting of cuts by sub-MIPs, against brute force: on random source rows of
// 2 to 10 binaries and random cuts valid for them, every lifted cut holds at
// every integer point of its source row. Hand-solved rows pin a binary whose
// fixing makes the source row infeasible, the documented cases and the
// answers to bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/prop/cut_lifting_submip.h"
#include "runtime/status_codes.h"
#include "zarno.h"

namespace {

// A source row and a cut over columns 0..n-1 of one box of binaries (unless
// types say otherwise); the cut's arrays have room for the source row.
struct LiftCase {
  std::string types;
  std::vector<double> lb, ub;
  std::vector<int32_t> src_ind;
  std::vector<double> src_val;
  double src_b = 0;
  std::vector<int32_t> cut_ind;
  std::vector<double> cut_val;
  double cut_b = 0;
};

struct Lifted {
  int status = -1;
  int32_t n = 0, changes = -1;
  double b = 0;
  std::vector<int32_t> ind;
  std::vector<double> val;
  // The coefficient of column j (0 when absent).
  double coef(int32_t j) const {
    for (int32_t k = 0; k < n; ++k)
      if (ind[k] == j) return val[k];
    return 0;
  }
};

Lifted lift(ZRVENVptr env, const LiftCase &c) {
  Lifted r;
  r.n = static_cast<int32_t>(c.cut_ind.size());
  r.b = c.cut_b;
  r.ind = c.cut_ind;
  r.val = c.cut_val;
  r.ind.resize(c.cut_ind.size() + c.src_ind.size(), -7);
  r.val.resize(r.ind.size(), -7);
  r.status = mip_lift_cut_submip(reinterpret_cast<Environment *>(env), c.types.data(), c.lb.data(), c.ub.data(),
                                 &r.n, &r.b, r.ind.data(), r.val.data(), static_cast<int32_t>(c.src_ind.size()),
                                 c.src_ind.data(), c.src_val.data(), c.src_b, &r.changes);
  return r;
}

LiftCase binaries(int n) {
  LiftCase c;
  c.types.assign(n, 'B');
  c.lb.assign(n, 0.0);
  c.ub.assign(n, 1.0);
  return c;
}

// Calls f with every 0/1 point of n columns that satisfies the source row.
template <class F>
void for_each_source_point(const LiftCase &c, int n, F f) {
  std::vector<double> x(n);
  for (int mask = 0; mask < (1 << n); ++mask) {
    for (int j = 0; j < n; ++j) x[j] = mask >> j & 1;
    double a = 0;
    for (size_t k = 0; k < c.src_ind.size(); ++k) a += c.src_val[k] * x[c.src_ind[k]];
    if (a <= c.src_b + 1e-9) f(x);
  }
}

class CutLifting : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  }
  void TearDown() override { ZRVcloseZARNO(&env); }
};

// Random source rows of 2-10 binaries with coefficients of mixed sizes and
// signs, and random cuts over some of their columns whose right-hand side is
// their true maximum over the row's points plus a slack (often 0): the
// lifted cut is finite and holds at every point of the source row.
TEST_F(CutLifting, LiftedCutsKeepEveryPointOfTheSourceRow) {
  std::mt19937 rng(96121);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int lifted = 0, appended = 0, lowered = 0, infeasible_sources = 0;
  for (int i = 0; i < 160; ++i) {
    const int n = pick(2, 10);
    LiftCase c = binaries(n);
    const bool fractional = pick(0, 2) == 0;
    auto coefficient = [&](int range) {
      double v = 0;
      while (v == 0) v = fractional ? pick(-100 * range, 100 * range) / 100.0 : pick(-range, range);
      return v;
    };
    double lo = 0, hi = 0;
    for (int j = 0; j < n; ++j) {
      c.src_ind.push_back(j);
      c.src_val.push_back(coefficient(9));
      lo += std::min(0.0, c.src_val.back());
      hi += std::max(0.0, c.src_val.back());
    }
    c.src_b = std::round(lo + std::uniform_real_distribution<double>(-0.05, 1.0)(rng) * (hi - lo));
    for (int j = 0; j < n; ++j)
      if (pick(0, 3) != 0) {
        c.cut_ind.push_back(j);
        c.cut_val.push_back(coefficient(5));
      }
    if (c.cut_ind.empty()) c.cut_ind.push_back(0), c.cut_val.push_back(1.0);
    std::vector<double> dense(n, 0.0);
    for (size_t k = 0; k < c.cut_ind.size(); ++k) dense[c.cut_ind[k]] = c.cut_val[k];
    double best = -INFINITY;
    for_each_source_point(c, n, [&](const std::vector<double> &x) {
      double s = 0;
      for (int j = 0; j < n; ++j) s += dense[j] * x[j];
      best = std::max(best, s);
    });
    if (best == -INFINITY) {
      ++infeasible_sources;
      best = 1.0;
    }
    c.cut_b = best + (pick(0, 2) == 0 ? pick(1, 6) / 2.0 : 0.0);

    const Lifted r = lift(env, c);
    const std::string what = "case " + std::to_string(i);
    ASSERT_EQ(r.status, 0) << what;
    ASSERT_TRUE(std::isfinite(r.b)) << what;
    double scale = std::max(1.0, std::fabs(r.b));
    for (int32_t k = 0; k < r.n; ++k) {
      ASSERT_TRUE(r.ind[k] >= 0 && r.ind[k] < n) << what;
      ASSERT_TRUE(std::isfinite(r.val[k]) && std::fabs(r.val[k]) < 1e3) << what << ": " << r.val[k];
      scale = std::max(scale, std::fabs(r.val[k]));
    }
    int lost = 0;
    for_each_source_point(c, n, [&](const std::vector<double> &x) {
      double s = 0;
      for (int32_t k = 0; k < r.n; ++k) s += r.val[k] * x[r.ind[k]];
      if (s > r.b + 1e-6 * scale && lost++ == 0) ADD_FAILURE() << what << ": point cut off, " << s << " > " << r.b;
    });
    if (lost) return;
    if (r.changes > 0) ++lifted;
    if (r.n > static_cast<int32_t>(c.cut_ind.size())) ++appended;
    if (r.b < c.cut_b - 1e-9) ++lowered;
  }
  // The cases reach every step: changes, columns joining the cut, lowered
  // right-hand sides, and source rows without any point.
  EXPECT_GT(lifted, 40);
  EXPECT_GT(appended, 5);
  EXPECT_GT(lowered, 20);
  EXPECT_GT(infeasible_sources, 0);
}

// 2x + 3y <= 2 admits (0,0) and (1,0) only. Lifting x + y <= 1: x at 0 leaves
// x + y at most 0, so x drops out and the right-hand side falls to 0; y at
// 1 is infeasible, which gives no bound and so no change. The result is the
// finite y <= 0.
TEST_F(CutLifting, AnInfeasibleFixingChangesNothing) {
  LiftCase c = binaries(2);
  c.src_ind = {0, 1};
  c.src_val = {2, 3};
  c.src_b = 2;
  c.cut_ind = {0, 1};
  c.cut_val = {1, 1};
  c.cut_b = 1;
  const Lifted r = lift(env, c);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.n, 1);
  EXPECT_EQ(r.ind[0], 1);
  EXPECT_DOUBLE_EQ(r.val[0], 1.0);
  EXPECT_DOUBLE_EQ(r.b, 0.0);
  EXPECT_EQ(r.changes, 1);
}

TEST_F(CutLifting, DocumentedCases) {
  struct Case {
    const char *what;
    std::vector<double> src_val;
    double src_b;
    std::vector<int32_t> cut_ind;
    std::vector<double> cut_val;
    double cut_b;
    std::vector<double> want;  // coefficient per column
    double want_b;
    int32_t changes;
  };
  const std::vector<Case> cases = {
      // Equal magnitudes: never lifted, though z could join x + y <= 1.
      {"equal magnitudes", {3, 3, -3}, 4, {0, 1}, {1, 1}, 2, {1, 1, 0}, 2, 0},
      // 3x + 3y + 4z <= 5: the maximum of x + y is 1, within 1% of 1.005, so
      // the right-hand side stays; z at 1 forbids x and y, so z joins with
      // the whole slack.
      {"maximum within 1% of b", {3, 3, 4}, 5, {0, 1}, {1, 1}, 1.005, {1, 1, 1.005}, 1.005, 1},
      // The same row: x + y + z <= 3 falls to its maximum 1.
      {"right-hand side lowered", {3, 3, 4}, 5, {0, 1, 2}, {1, 1, 1}, 3, {1, 1, 1}, 1, 1},
      // No point at all: every sub-MIP is infeasible, nothing changes.
      {"infeasible source row", {1, 2, 3}, -1, {0, 1}, {1, 1}, 1, {1, 1, 0}, 1, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    LiftCase c = binaries(3);
    c.src_ind = {0, 1, 2};
    c.src_val = k.src_val;
    c.src_b = k.src_b;
    c.cut_ind = k.cut_ind;
    c.cut_val = k.cut_val;
    c.cut_b = k.cut_b;
    const Lifted r = lift(env, c);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.changes, k.changes);
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(r.coef(j), k.want[j], 1e-9) << "column " << j;
    EXPECT_NEAR(r.b, k.want_b, 1e-9);
  }
}

// Source rows the lifting does not take: no binary column (general
// integers), more than 100 binaries. Nothing is solved, nothing changes.
TEST_F(CutLifting, SourceRowsOutsideItsRangeAreLeft) {
  LiftCase ints = binaries(2);
  ints.types = "II";
  ints.ub = {3, 3};
  ints.src_ind = {0, 1};
  ints.src_val = {2, 3};
  ints.src_b = 4;
  ints.cut_ind = {0, 1};
  ints.cut_val = {1, 1};
  ints.cut_b = 5;
  LiftCase wide = binaries(101);
  for (int j = 0; j < 101; ++j) wide.src_ind.push_back(j), wide.src_val.push_back(1 + j % 3);
  wide.src_b = 10;
  wide.cut_ind = {0, 1};
  wide.cut_val = {1, 1};
  wide.cut_b = 5;
  for (const LiftCase *c : {&ints, &wide}) {
    const Lifted r = lift(env, *c);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.changes, 0);
    EXPECT_EQ(r.n, 2);
    EXPECT_EQ(r.b, 5);
  }
}

// An allocation failing anywhere in the lifting of the case above (the
// child, its problem, a solve): a failing status leaves the cut exactly as
// it was; a lifting that still succeeds keeps both points of the row.
TEST_F(CutLifting, FailedAllocationsLeaveTheCutValid) {
  LiftCase c = binaries(2);
  c.src_ind = {0, 1};
  c.src_val = {2, 3};
  c.src_b = 2;
  c.cut_ind = {0, 1};
  c.cut_val = {1, 1};
  c.cut_b = 1;
  const int64_t total = allocations_made([&] { lift(env, c); });
  ASSERT_GT(total, 0);
  int failed = 0;
  for (int64_t k = 1; k <= total; k += std::max<int64_t>(1, total / 60)) {
    Lifted r;
    {
      FailAllocation fail(k);
      r = lift(env, c);
    }
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
    if (r.status != 0) {
      ++failed;
      EXPECT_EQ(r.n, 2);
      EXPECT_EQ(r.b, 1);
      EXPECT_EQ(r.coef(0), 1);
      EXPECT_EQ(r.coef(1), 1);
      continue;
    }
    EXPECT_LE(0.0, r.b + 1e-9);            // (0, 0)
    EXPECT_LE(r.coef(0), r.b + 1e-9);      // (1, 0)
    EXPECT_TRUE(std::isfinite(r.coef(1)));
  }
  EXPECT_GT(failed, 0);
}

// Bad input is answered with a status, the cut left as it was.
TEST_F(CutLifting, BadInputIsRefusedAndTheCutKept) {
  const std::string types = "BB";
  const std::vector<double> lb = {0, 0}, ub = {1, 1};
  const int32_t src_ind[] = {0, 1};
  const double src_val[] = {2, 3}, nan_val[] = {2, NAN};
  const int32_t bad_ind[] = {0, -1};
  struct Case {
    const char *what;
    int32_t cut_n;
    const int32_t *sind;
    const double *sval;
    int want;
  } cases[] = {
      {"negative cut count", -1, src_ind, src_val, ZRVERR_BAD_COUNT},
      {"negative source index", 2, bad_ind, src_val, ZRVERR_COL_INDEX},
      {"NaN source coefficient", 2, src_ind, nan_val, ZRVERR_NAN_ENTRY},
      {"missing source arrays", 2, nullptr, nullptr, ZRVERR_NULL_POINTER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t n = c.cut_n, ind[4] = {0, 1, -7, -7}, changes = -1;
    double val[4] = {1, 1, -7, -7}, b = 1;
    EXPECT_EQ(mip_lift_cut_submip(reinterpret_cast<Environment *>(env), types.data(), lb.data(), ub.data(), &n, &b,
                                  ind, val, 2, c.sind, c.sval, 2, &changes),
              c.want);
    EXPECT_EQ(n, c.cut_n);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(val[0], 1);
    EXPECT_EQ(val[1], 1);
    EXPECT_EQ(changes, 0);
  }
  double b = 1;
  EXPECT_EQ(mip_lift_cut_submip(reinterpret_cast<Environment *>(env), types.data(), lb.data(), ub.data(), nullptr, &b,
                                nullptr, nullptr, 2, src_ind, src_val, 2, nullptr),
            ZRVERR_NULL_POINTER);
  // No environment, no child for the sub-MIPs.
  int32_t n = 2, ind[4] = {0, 1, -7, -7};
  double val[4] = {1, 1, -7, -7};
  EXPECT_EQ(mip_lift_cut_submip(nullptr, types.data(), lb.data(), ub.data(), &n, &b, ind, val, 2, src_ind, src_val, 2,
                                nullptr),
            ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(b, 1);
}

}  // namespace
