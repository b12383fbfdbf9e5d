// Branching statistics kept from one optimization of a problem to the next
// (hidden parameter 2201): kept across bound edits, used by the next search,
// dropped with deleted columns, carried through the presolve maps when the
// search ran on the presolved problem.
#include "mip/branch/pseudocost_keep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/branch/pseudo_costs.h"
#include "model/problem.h"
#include "test_data.h"
#include "zarno.h"

namespace {

constexpr int kKeep = 2201;

struct Counts {
  std::vector<int64_t> down, up;
  int64_t total = 0;
};

Counts counts_of(const PseudoCostTable *t) {
  Counts c;
  if (!t) return c;
  for (int32_t j = 0; j < t->ncols; ++j) {
    c.down.push_back(t->down_count[j]);
    c.up.push_back(t->up_count[j]);
    c.total += t->down_count[j] + t->up_count[j];
  }
  return c;
}

struct Solve {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  explicit Solve(int preind) {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
    ZRVsetintparam(env, ZRV_PARAM_PREIND, preind);
    ZRVsetintparam(env, kKeep, 1);
    lp = ZRVcreateprob(env, &st, "p0201");
    EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file("p0201")).c_str(), nullptr), 0);
  }
  ~Solve() {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  double optimize() {
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_TRUE(ZRVgetstat(env, lp) == 101 || ZRVgetstat(env, lp) == 102);
    double v = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &v), 0);
    return v;
  }
};

}  // namespace

// A search of the problem leaves its statistics (in the problem's own
// columns, also when it ran on the presolved problem); a restriction that
// keeps the optimum (columns fixed at their optimal values) is searched from
// them and still ends at the published optimum: every column's observation
// counts only grew, also those of columns fixed now, which the second
// search cannot branch on. Deleting a column drops them.
class KeptBranchStatistics : public ::testing::TestWithParam<int> {};

TEST_P(KeptBranchStatistics, FollowBoundEditsIntoTheNextSearch) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0201"));
  const double optimum = miplib3_optimum("p0201");
  Solve s(GetParam());
  EXPECT_NEAR(s.optimize(), optimum, 1e-6);
  const Counts first = counts_of(branch_pseudocost_kept(s.lp));
  ASSERT_EQ(first.down.size(), static_cast<size_t>(ZRVgetnumcols(s.env, s.lp)));
  ASSERT_GT(first.total, 0);
  const int n = ZRVgetnumcols(s.env, s.lp);
  std::vector<double> x(n);
  ASSERT_EQ(ZRVgetx(s.env, s.lp, x.data(), 0, n - 1), 0);
  std::vector<int> fixed;
  for (int j = 0; j < n && fixed.size() < 30; ++j)
    if (first.down[j] + first.up[j] > 0) fixed.push_back(j);
  ASSERT_FALSE(fixed.empty());
  std::vector<char> lu(fixed.size(), 'B');
  std::vector<double> bd;
  for (int j : fixed) bd.push_back(std::round(x[j]));
  ASSERT_EQ(ZRVchgbds(s.env, s.lp, static_cast<int>(fixed.size()), fixed.data(), lu.data(), bd.data()), 0);
  ASSERT_NE(branch_pseudocost_kept(s.lp), nullptr);
  EXPECT_NEAR(s.optimize(), optimum, 1e-6);
  const Counts second = counts_of(branch_pseudocost_kept(s.lp));
  ASSERT_EQ(second.down.size(), first.down.size());
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(second.down[j], first.down[j]) << j;
    EXPECT_GE(second.up[j], first.up[j]) << j;
  }
  const int last = n - 1;
  ASSERT_EQ(ZRVdelcols(s.env, s.lp, last, last), 0);
  EXPECT_EQ(branch_pseudocost_kept(s.lp), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Presolve, KeptBranchStatistics, ::testing::Values(0, 1));

// Off (the default), nothing is kept, with or without presolve.
TEST(KeptBranchStatisticsOff, NothingKept) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0201"));
  for (int preind : {0, 1}) {
    Solve s(preind);
    ASSERT_EQ(ZRVsetintparam(s.env, kKeep, 0), 0);
    s.optimize();
    EXPECT_EQ(branch_pseudocost_kept(s.lp), nullptr);
  }
}
