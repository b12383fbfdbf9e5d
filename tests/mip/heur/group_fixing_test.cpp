// The column-group fixing sub-MIP: its keys, the gates on the problem's
// size and its groups, the groups it skips and the point of the first group
// it can fix, through start job 11.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heur_test_support.h"
#include "mip/heur/group_fixing.h"
#include "mip/heur/start_jobs.h"
#include "mip/incumbent/incumbent.h"

namespace {

class GroupFixingTest : public HeurNodeTest {
 protected:
  int32_t cols = 0;
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<char> senses;
  std::vector<double> rhs;

  // A new binary column; its index.
  int32_t binary() { return cols++; }
  void row(std::vector<std::pair<int, double>> terms, char sense, double b) {
    rows.push_back(std::move(terms));
    senses.push_back(sense);
    rhs.push_back(b);
  }
  // Group g of size columns, each in g + 1 rows x <= 1 of its own: equal
  // keys within a group, none across groups. The columns.
  std::vector<int32_t> group(int32_t g, int32_t size) {
    std::vector<int32_t> out;
    for (int32_t k = 0; k < size; ++k) {
      const int32_t j = binary();
      for (int32_t r = 0; r <= g; ++r) row({{j, 1.0}}, 'L', 1);
      out.push_back(j);
    }
    return out;
  }
  // The model (no objective, which leaves the improvement of the LP
  // acceptance nothing to move; continuous columns without entries after the
  // binaries) and the records.
  void build(int32_t continuous = 0) {
    const int32_t n = cols + continuous;
    std::vector<double> obj(n, 0.0), lo(n, 0.0), up(n, 1.0);
    std::vector<char> types(n, 'B');
    for (int32_t j = cols; j < n; ++j) types[j] = 'C';
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    for (size_t i = 0; i < rows.size(); ++i) add_row(rows[i], senses[i], rhs[i]);
    make_records();
  }
  int run_job() { return start_heur_run_job(env, mip_heur_search_ops(), lp, rec, 11, nullptr, nullptr, nullptr, 0); }
  std::vector<double> incumbent_x() {
    std::vector<double> x(data.n);
    double obj = 0;
    EXPECT_EQ(incumbent_copy_out(env, rec->incumbent, &obj, x.data(), nullptr, nullptr, nullptr, nullptr), 0);
    return x;
  }
};

TEST(GroupKey, LengthAndRowClassBits) {
  const std::vector<int32_t> classes = {0, 2, 2, 33, 7};
  const std::vector<int32_t> rows = {0, 1, 2};
  EXPECT_EQ(heur_group_key(3, rows.data(), classes.data(), 5), (3 << 17) | 1 | 4);
  // Class modulo 32; a row the classes do not cover counts as class 15.
  const std::vector<int32_t> odd = {3, 9};
  EXPECT_EQ(heur_group_key(2, odd.data(), classes.data(), 5), (2 << 17) | 2 | (1 << 15));
  // 1000 entries and more: one key, whatever the rows.
  std::vector<int32_t> many(1500, 0);
  EXPECT_EQ(heur_group_key(1000, many.data(), classes.data(), 5), 131072000);
  EXPECT_EQ(heur_group_key(1500, many.data(), classes.data(), 5), 131072000);
  EXPECT_EQ(heur_group_key(999, many.data(), classes.data(), 5), (999 << 17) | 1);
}

// The gates and their first sizes past them.
TEST_F(GroupFixingTest, GatesOnColumnsCandidatesAndGroups) {
  struct Case {
    const char *what;
    std::vector<int32_t> sizes;  // per group
    int32_t continuous;
    bool tried;
  };
  std::vector<int32_t> hundred(100, 1), ninety_nine(99, 1);
  hundred[0] = ninety_nine[0] = 20;
  const std::vector<Case> cases = {
      {"99 columns", {49, 50}, 0, false},
      {"100 unfixed binaries", {50, 50}, 50, false},
      {"101 unfixed binaries", {50, 51}, 0, true},
      {"one group", {120}, 0, false},
      {"100 groups", hundred, 0, false},
      {"99 groups", ninety_nine, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    cols = 0;
    rows.clear(), senses.clear(), rhs.clear();
    std::vector<std::vector<int32_t>> members;
    for (size_t g = 0; g < c.sizes.size(); ++g) members.push_back(group(static_cast<int32_t>(g), c.sizes[g]));
    build(c.continuous);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(run_job(), 0);
    EXPECT_EQ(incumbent_exists(rec->incumbent) != 0, c.tried);
    if (!c.tried) continue;
    // The first group tried has the longest columns: it alone is at 1.
    EXPECT_TRUE(expect_incumbent_feasible());
    const std::vector<double> x = incumbent_x();
    int32_t first = -1;
    for (size_t g = members.size(); g-- > 0;)
      if (members[g].size() >= 11) {
        first = static_cast<int32_t>(g);
        break;
      }
    for (size_t g = 0; g < members.size(); ++g)
      for (int32_t j : members[g]) EXPECT_EQ(x[j], static_cast<int32_t>(g) == first ? 1.0 : 0.0) << j;
  }
}

// A row that needs every binary at 1: the first fixing propagates through
// all columns, nothing is left for a sub-MIP and the fixed values are the
// point.
TEST_F(GroupFixingTest, FixingsThatRemoveEveryColumnGiveTheFixedPoint) {
  group(0, 60);
  group(1, 60);
  std::vector<std::pair<int, double>> all;
  for (int32_t j = 0; j < cols; ++j) all.push_back({j, 1.0});
  row(all, 'G', cols);
  build();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run_job(), 0);
  ASSERT_TRUE(expect_incumbent_feasible());
  const std::vector<double> x = incumbent_x();
  EXPECT_EQ(x, std::vector<double>(x.size(), 1.0));
}

// The first group tried cannot be fixed: a1 at 1 passes propagation but
// leaves a2 (= c) no value (c = d, c + d <= 1, c + d >= a1); the next
// group's fixings make a sub-MIP that implies a1 = 1 and has no point, the
// one after gives the incumbent.
TEST_F(GroupFixingTest, GroupThatCannotBeFixedIsSkipped) {
  const int32_t a2 = binary(), a1 = binary(), c = binary(), d = binary();
  const int32_t p = binary(), q = binary(), r = binary();
  row({{c, 1}, {d, 1}, {a1, -1}}, 'G', 0);
  row({{c, 1}, {d, -1}}, 'E', 0);
  row({{c, 1}, {d, 1}}, 'L', 1);
  row({{c, 1}, {a2, -1}}, 'E', 0);
  row({{a1, 1}, {p, -1}}, 'E', 0);
  row({{a2, 1}, {q, 1}, {r, -1}}, 'G', 0);
  std::vector<int32_t> fillers, ps = {p}, qs = {q, r};
  for (int k = 0; k < 10; ++k) {
    const int32_t f = binary(), pf = binary(), qf = binary(), rf = binary();
    row({{f, 1}, {pf, -1}}, 'E', 0);
    row({{f, 1}, {qf, 1}, {rf, -1}}, 'G', 0);
    fillers.push_back(f), ps.push_back(pf), qs.push_back(qf), qs.push_back(rf);
  }
  for (int k = 0; k < 200; ++k) row({{binary(), 1}}, 'L', 1);
  build();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run_job(), 0);
  ASSERT_TRUE(expect_incumbent_feasible());
  const std::vector<double> x = incumbent_x();
  for (int32_t j : qs) EXPECT_EQ(x[j], 1.0) << j;
  EXPECT_EQ(x[a1], 0.0);
}

// At a node the working LP comes back to the node after the sub-MIP's
// point went through the LP acceptance.
TEST_F(GroupFixingTest, NodeLpRestoredAtANode) {
  group(0, 60);
  group(1, 60);
  build();
  ASSERT_FALSE(HasFatalFailure());
  BbNode *node = nullptr;
  solve_root(&node);
  ASSERT_FALSE(HasFatalFailure());
  const LpState before = lp_state(env, node_lp);
  int32_t found = -1;
  double objective = 0;
  EXPECT_EQ(heur_group_fixing_submip(&ctx, &found, &objective), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(objective, 0);
  EXPECT_TRUE(expect_incumbent_feasible());
  expect_same(before, lp_state(env, node_lp), "after the heuristic", false);
  mip_node_free(env, &node);
}

// With an incumbent the job does nothing.
TEST_F(GroupFixingTest, JobRunsOnlyWithoutIncumbent) {
  group(0, 60);
  group(1, 60);
  build();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run_job(), 0);
  ASSERT_TRUE(expect_incumbent_feasible());
  const int64_t before = rec->incumbent ? incumbent_get_update_count(rec->incumbent) : 0;
  ASSERT_EQ(run_job(), 0);
  EXPECT_EQ(incumbent_get_update_count(rec->incumbent), before);
  int32_t found = -1;
  double objective = 0;
  EXPECT_EQ(heur_group_fixing_submip(nullptr, &found, &objective), ZRVERR_NULL_POINTER);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(objective, 1e75);
}

}  // namespace
