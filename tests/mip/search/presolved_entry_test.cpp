// The MIP optimize call on a problem that MIP presolve reduces: presolve
// solving the whole problem (no search), the point it fixes checked against
// the lazy rows, presolve's infeasibility under the reductions allowed, the
// unpresolved path of an advanced start from a basis, and a real model
// searched on its reduced problem whose incumbent and pool solutions hold
// on the given data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "mip/search/mip_optimize.h"
#include "runtime/param_access.h"
#include "test_data.h"

namespace {

// What the search saw: how often it ran and whether on the given problem.
struct Searches {
  int calls = 0;
  int on_given = 0;
};
Searches searches;
MipEntrySearch g_driver = nullptr;

int counting_search(Environment *env, Problem *orig, Problem **cell, Stopwatch *total, Stopwatch *bc,
                    Stopwatch *root, double pt, double pd, double epint, int status) {
  ++searches.calls;
  if (*cell == orig) ++searches.on_given;
  return g_driver(env, orig, cell, total, bc, root, pt, pd, epint, status);
}

class PresolvedEntry : public MipTest {
 protected:
  std::string results;
  MipEntrySearch saved = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    capture_results(&results);
    searches = Searches{};
    saved = mip_entry_search;
    g_driver = saved;
    mip_entry_search = counting_search;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  }
  void TearDown() override {
    mip_entry_search = saved;
    MipTest::TearDown();
  }
  // Binary columns with the costs given and rows of (column, value) terms.
  void binaries(std::vector<double> obj) {
    const int n = int(obj.size());
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    std::vector<char> types(n, 'B');
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
  }
  int stat() { return ZRVgetstat(env, lp); }
  bool holds_record() { return lp->presolve != nullptr; }
};

// x0 + x1 >= 2 forces both binaries to 1 and x2 goes to its cheaper bound:
// presolve leaves nothing to search, the call answers 101 at the fixed
// point and the presolve data go.
TEST_F(PresolvedEntry, SolvedWholeByPresolve) {
  binaries({1, 2, 3});
  add_row({{0, 1}, {1, 1}}, 'G', 2);
  add_row({{1, 1}, {2, 1}}, 'G', 1);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(searches.calls, 0);
  EXPECT_EQ(stat(), ZRV_MIP_OPTIMAL);
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_EQ(z, 3);
  std::vector<double> x(3);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 2), 0);
  EXPECT_EQ(x, (std::vector<double>{1, 1, 0}));
  EXPECT_FALSE(holds_record());
  EXPECT_NE(results.find("All rows and columns eliminated."), std::string::npos) << results;
}

// A point forced by the rows alone (lazy rows keep presolve to primal
// reductions) breaks lazy row 4 (x0 <= 0.5): whether presolve hands the
// search an empty reduced problem or settles the point itself, the problem
// is infeasible and the user's REDUCE stands.
TEST_F(PresolvedEntry, FixedPointBreakingALazyRow) {
  binaries({1, 2, 3});
  add_row({{0, 1}, {1, 1}}, 'G', 2);
  add_row({{2, 1}}, 'L', 0);
  std::vector<double> rhs = {2, 2, 0, 1, 0.5}, val(5, 1.0);
  std::vector<char> sense = {'L', 'L', 'G', 'G', 'L'};
  std::vector<int> beg = {0, 1, 2, 3, 4}, ind = {0, 1, 2, 0, 0};
  ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 5, 5, rhs.data(), sense.data(), beg.data(), ind.data(), val.data(),
                                  nullptr),
            0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(stat(), ZRV_MIP_INFEASIBLE);
  EXPECT_EQ(searches.on_given, 0);
  if (searches.calls == 0)
    EXPECT_NE(results.find("Infeasibile due to lazy constraint 4: 0.5 <= 0.\n"), std::string::npos) << results;
  int reduce = -1;
  ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_REDUCE, &reduce), 0);
  EXPECT_EQ(reduce, 3);
}

// A reduced problem with columns takes the lazy rows as its own, carried
// into its columns, and is searched: maximize x0 + x1 over integers with
// x0 - x1 <= 0.5 is unbounded without the lazy row x0 + x1 <= 5.5, and its
// optimum with it is 5 (brute force: x0 <= x1, x0 + x1 <= 5).
TEST_F(PresolvedEntry, ReducedProblemIsSearchedWithTheLazyRowsCarried) {
  std::vector<double> obj = {1, 1}, lb = {0, 0}, ub = {1e20, 1e20};
  std::vector<char> types = {'I', 'I'};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {1, -1}}, 'L', 0.5);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  double rhs = 5.5, val[2] = {1, 1};
  char sense = 'L';
  int beg = 0, ind[2] = {0, 1};
  ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(stat(), ZRV_MIP_OPTIMAL);
  EXPECT_GE(searches.calls, 1);
  EXPECT_EQ(searches.on_given, 0);
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, 5, 1e-9);
  std::vector<double> x(2);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 1), 0);
  EXPECT_LE(x[0] + x[1], 5.5 + 1e-9);
  EXPECT_LE(x[0] - x[1], 0.5 + 1e-9);
}

// Infeasibility found by presolve (x0 + x1 >= 3 over binaries, a primal
// argument) or by the search on the reduced problem (3 x0 + 5 x1 + 7 x2 +
// 9 x3 = 11: every column may be 1 alone and the LP is feasible, yet no
// subset sums to 11): under dual reductions the search's answer reads
// infeasible or unbounded, which the closing settles as infeasible since no
// column of these models could make them unbounded.
TEST_F(PresolvedEntry, InfeasibilityUnderTheReductions) {
  const struct {
    bool parity;
    int reduce, mip_status, searches;
  } cases[] = {{false, 1, ZRV_MIP_INFEASIBLE, 0},
               {false, 3, ZRV_MIP_INFEASIBLE, 0},
               {true, 1, ZRV_MIP_INFEASIBLE, 1},
               {true, 3, ZRV_MIP_INFEASIBLE, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.parity << " " << c.reduce);
    TearDown();
    SetUp();
    if (c.parity) {
      binaries({1, 1, 1, 1});
      add_row({{0, 3}, {1, 5}, {2, 7}, {3, 9}}, 'E', 11);
    } else {
      binaries({1, 1});
      add_row({{0, 1}, {1, 1}}, 'G', 3);
    }
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, c.reduce), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_EQ(stat(), c.mip_status);
    EXPECT_EQ(searches.calls, c.searches);
    EXPECT_FALSE(holds_record());
  }
}

// An advanced start from the problem's basis searches the problem itself.
TEST_F(PresolvedEntry, BasisWithAdvancedStartIsNotPresolved) {
  binaries({-1, -2, -3});
  add_row({{0, 1}, {1, 1}, {2, 1}}, 'L', 2);
  add_row({{0, 1}, {2, 1}}, 'L', 1);
  std::vector<int> cstat = {0, 0, 0}, rstat = {1, 1};
  ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
  for (int advind : {1, 0}) {
    SCOPED_TRACE(advind);
    searches = Searches{};
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, advind), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_EQ(z, -5);
    if (advind == 1) {
      EXPECT_EQ(searches.calls, 1);
      EXPECT_EQ(searches.on_given, 1);
    } else {
      EXPECT_EQ(searches.on_given, 0);  // presolved (or solved by presolve)
    }
    ASSERT_EQ(ZRVchgobj(env, lp, 1, std::vector<int>{0}.data(), std::vector<double>{-1}.data()), 0);
    if (advind == 1) ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
  }
}

// MIPLIB models searched on their reduced problems under each search
// method (the dynamic one restarts only where a new presolve could follow):
// the published optimum, the incumbent and every pool solution a point of
// the given model. p2756's root row tightening empties rows of the reduced
// problem, whose propagation must then not read them as they were.
TEST_F(PresolvedEntry, ReducedSearchAnswersOnTheGivenModel) {
  const struct {
    const char *name;
    double optimum;
  } models[] = {{"p0033", 3089}, {"p2756", 3124}};
  int ran = 0;
  for (const auto &m : models) {
    const std::string rel = std::string("miplib3/") + m.name + ".mps.gz";
    if (!test_data_has(rel)) continue;
    ++ran;
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    ModelData data;
    data.read(env, lp);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    for (int method : {2, 1}) {
      SCOPED_TRACE(testing::Message() << m.name << " method " << method);
      searches = Searches{};
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, method), 0);
      lp_invalidate_for_change(env, lp, 53);  // solve again
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      EXPECT_EQ(stat(), ZRV_MIP_OPTIMAL);
      EXPECT_GE(searches.calls, 1);
      EXPECT_EQ(searches.on_given, 0);
      double z = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
      EXPECT_NEAR(z, m.optimum, 1e-6);
      std::vector<double> x(data.n);
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, data.n - 1), 0);
      double cx = 0;
      EXPECT_LE(data.violation(x, &cx), 1e-6);
      EXPECT_NEAR(cx, z, 1e-6);
      const int pooled = ZRVgetsolnpoolnumsolns(env, lp);
      EXPECT_GE(pooled, 1);
      for (int k = 0; k < pooled; ++k) {
        std::vector<double> px(data.n);
        ASSERT_EQ(ZRVgetsolnpoolx(env, lp, k, px.data(), 0, data.n - 1), 0);
        double pz = 0;
        EXPECT_LE(data.violation(px, &pz), 1e-6) << k;
        EXPECT_GE(pz, m.optimum - 1e-6) << k;
      }
    }
  }
  if (!ran) GTEST_SKIP() << test_data_missing("miplib3/p0033.mps.gz");
}

}  // namespace
