// Populate through the exported function: many optimal solutions of a
// model with equal choices, the refusals, and the parameters it changes for
// its phases read as before afterwards.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "test_tmp.h"
#include "mip/pool/solution_pool.h"
#include "runtime/params.h"

namespace {

class PopulateTest : public MipTest {
 protected:
  // max a + b + c with a + b + c <= 1, binaries: three optimal choices.
  void equal_items(double rhs = 1) {
    double obj[3] = {1, 1, 1}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1};
    char types[3] = {'B', 'B', 'B'};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, types, nullptr), 0);
    int beg = 0, ind[3] = {0, 1, 2};
    double val[3] = {1, 1, 1};
    char sense = rhs >= 0 ? 'L' : 'E';
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  }
  // max x1 + 2 x2 + 3 x3 + 4 x4 over binaries with at most two chosen: 11
  // feasible points.
  void at_most_two_of_four() {
    double obj[4] = {1, 2, 3, 4}, lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 1, 1};
    char types[4] = {'B', 'B', 'B', 'B'};
    ASSERT_EQ(ZRVnewcols(env, lp, 4, obj, lb, ub, types, nullptr), 0);
    int beg = 0, ind[4] = {0, 1, 2, 3};
    double val[4] = {1, 1, 1, 1}, rhs = 2;
    char sense = 'L';
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 4, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  }
  // The pool holds count members over the four columns, each feasible on
  // the model's data and no two at the same point.
  void expect_distinct_feasible_pool(int count) {
    ModelData d;
    d.read(env, lp);
    const int n = ZRVgetsolnpoolnumsolns(env, lp);
    EXPECT_EQ(n, count);
    std::vector<int> seen(16, 0);
    for (int i = 0; i < n; ++i) {
      std::vector<double> x(4);
      double z = 0;
      ASSERT_EQ(ZRVgetsolnpoolx(env, lp, i, x.data(), 0, 3), 0);
      EXPECT_LE(d.violation(x, &z), 1e-9) << "member " << i;
      int mask = 0;
      for (int j = 0; j < 4; ++j) mask |= (x[j] > 0.5) << j;
      EXPECT_EQ(seen[mask]++, 0) << "member " << i << " repeats point " << mask;
    }
  }
};

// Populate finds the three optimal choices, each checked on the model's
// data.
TEST_F(PopulateTest, MembersAreDistinctOptimalChoices) {
  equal_items();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLINTENSITY, 4), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_SOLNPOOLAGAP, 0), 0);
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  ModelData d;
  d.read(env, lp);
  const int n = ZRVgetsolnpoolnumsolns(env, lp);
  EXPECT_EQ(n, 3);
  std::vector<int> chosen(3, 0);
  for (int i = 0; i < n; ++i) {
    std::vector<double> x(3);
    double z = 0;
    ASSERT_EQ(ZRVgetsolnpoolx(env, lp, i, x.data(), 0, 2), 0);
    EXPECT_LE(d.violation(x, &z), 1e-9);
    EXPECT_NEAR(z, 1, 1e-9);
    for (int j = 0; j < 3; ++j) chosen[j] += x[j] > 0.5;
  }
  for (int c : chosen) EXPECT_EQ(c, 1);
  // The second phase enumerated every solution within the pool gap.
  EXPECT_EQ(ZRVgetstat(env, lp), 130);
}

// A populate run whose search ended optimal proves its incumbent optimal
// although the status it leaves (129, 130) is not an optimal one.
TEST_F(PopulateTest, ProvenPoolAnswersTheOptimalityQuestion) {
  equal_items();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLINTENSITY, 4), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_SOLNPOOLAGAP, 0), 0);
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 130);
  int method = -2, type = -2, pfeas = -2, dfeas = -2;
  ASSERT_EQ(ZRVsolninfo(env, lp, &method, &type, &pfeas, &dfeas), 0);
  EXPECT_EQ(pfeas, 1);
  EXPECT_EQ(dfeas, 1);
}

// With no pool gap and room for all, populate finds every feasible point:
// four binaries with at most two chosen give 1 + 4 + 6 = 11 points.
TEST_F(PopulateTest, EnumeratesEveryFeasiblePoint) {
  at_most_two_of_four();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLINTENSITY, 4), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLCAPACITY, 100), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_POPULATELIM, 100), 0);
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  expect_distinct_feasible_pool(11);
  double best = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &best), 0);
  EXPECT_NEAR(best, 7, 1e-9);
  EXPECT_EQ(ZRVgetstat(env, lp), 129);
}

// Populate stops at its limit with 128, the pool holding that many distinct
// feasible points, although more are left.
TEST_F(PopulateTest, LimitEndsWith128) {
  at_most_two_of_four();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLINTENSITY, 4), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLCAPACITY, 100), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_POPULATELIM, 5), 0);
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetstat(env, lp), 128);
  expect_distinct_feasible_pool(5);
}

TEST_F(PopulateTest, ParametersReadAsBefore) {
  equal_items();
  const int nums[] = {ZRV_PARAM_NODESEL, ZRV_PARAM_FRACCUTS, ZRV_PARAM_POPULATELIM, ZRV_PARAM_SOLNPOOLINTENSITY,
                      ZRV_PARAM_MIRCUTS, ZRV_PARAM_REPEATPRESOLVE, ZRV_PARAM_REDUCE};
  std::vector<int> before;
  for (int num : nums) {
    int v = 0;
    ASSERT_EQ(ZRVgetintparam(env, num, &v), 0);
    before.push_back(v);
  }
  // The search switches the pool intensity and the phases set.
  const int switches[] = {2112, 2113, 2114, 2115};
  std::vector<int> switches_before;
  for (int num : switches) switches_before.push_back(param_int(env, num));
  double bttol = 0;
  ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_BTTOL, &bttol), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  std::string results;
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  msg_add_func_destination(env, res, &results, sink);
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  for (size_t k = 0; k < std::size(nums); ++k) {
    int v = -1;
    ASSERT_EQ(ZRVgetintparam(env, nums[k], &v), 0);
    EXPECT_EQ(v, before[k]) << "parameter " << nums[k];
  }
  for (size_t k = 0; k < std::size(switches); ++k)
    EXPECT_EQ(param_int(env, switches[k]), switches_before[k]) << "parameter " << switches[k];
  double after = 0;
  ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_BTTOL, &after), 0);
  EXPECT_EQ(after, bttol);
  EXPECT_NE(results.find("Populate: phase I \n"), std::string::npos) << results;
  EXPECT_NE(results.find("Populate: phase II \n"), std::string::npos);
  msg_del_func_destination(env, res, &results, sink);
}

TEST_F(PopulateTest, Refusals) {
  equal_items();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLCAPACITY, 0), 0);
  EXPECT_EQ(ZRVpopulate(env, lp), 0);
  const std::string line = "Warning: the solution pool needs a positive capacity in order to be populated.\n";
  EXPECT_EQ(warnings, line);
  EXPECT_EQ(solnpool_get(lp, nullptr), nullptr);
  int st = 0;
  ZRVLPptr plain = ZRVcreateprob(env, &st, "lp");
  EXPECT_EQ(ZRVpopulate(env, plain), ZRVERR_NOT_MIP);
  ZRVfreeprob(env, &plain);
}

TEST_F(PopulateTest, InfeasibleModelLeavesAnEmptyPool) {
  equal_items(-1);  // a + b + c = -1 over binaries
  ASSERT_EQ(ZRVpopulate(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 103);
  EXPECT_EQ(ZRVgetsolnpoolnumsolns(env, lp), 0);
}

// The limit raised by the members already held stays within its range.
TEST_F(PopulateTest, RaisedLimitIsClamped) {
  equal_items();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  ASSERT_GE(ZRVgetsolnpoolnumsolns(env, lp), 1);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_POPULATELIM, 2100000000), 0);
  EXPECT_EQ(ZRVpopulate(env, lp), 0) << errors;
  int v = 0;
  ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_POPULATELIM, &v), 0);
  EXPECT_EQ(v, 2100000000);
  EXPECT_GE(ZRVgetsolnpoolnumsolns(env, lp), 1);
}

// Members of a model with a published optimum are feasible on its data and
// within the pool gap of that optimum, with one thread and with a parallel
// deterministic search. The node limit lies far above what either needs: a
// search that goes round without progress stops there with 105.
class PopulatePublishedTest : public PopulateTest, public ::testing::WithParamInterface<int> {};

TEST_P(PopulatePublishedTest, MembersLieWithinTheGap) {
  if (!load("p0033")) GTEST_SKIP() << "MIPLIB 3 model p0033 not in ZARNO_TEST_DATA";
  const double optimum = 3089, gap = 0.01;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, GetParam()), 0);
  EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 20000), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_SOLNPOOLGAP, gap), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_POPULATELIM, 30), 0);
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == 128 || stat == 130) << stat;
  ModelData d;
  d.read(env, lp);
  const int n = ZRVgetsolnpoolnumsolns(env, lp);
  EXPECT_GT(n, 1) << "alternative solutions within the gap";
  for (int i = 0; i < n; ++i) {
    std::vector<double> x(d.n);
    double z = 0;
    ASSERT_EQ(ZRVgetsolnpoolx(env, lp, i, x.data(), 0, d.n - 1), 0);
    EXPECT_LE(d.violation(x, &z), 1e-6) << "member " << i;
    EXPECT_GE(z, optimum - 1e-6) << "member " << i;
    EXPECT_LE(z, optimum * (1 + gap) + 1e-6) << "member " << i;
  }
  double best = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &best), 0);
  EXPECT_NEAR(best, optimum, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Threads, PopulatePublishedTest, ::testing::Values(1, 8));

// Every point within the pool gap is found at the default intensity: the
// first phase keeps its cut-off nodes for the second one, so the bound
// reductions that assume the incumbent's cutoff (root-bound fixing after a
// new incumbent, fixing by reduced costs, the objective row of node
// presolve) must keep the points the second phase enumerates. On this
// covering model fixing by the incumbent's cutoff left only the optimum of
// its nine points within the gap; the points come from enumerating all 2^12.
TEST_F(PopulateTest, FindsEveryPointWithinTheAbsoluteGap) {
  constexpr int n = 12;
  const double gap = 12;
  std::vector<double> obj = {10, 13, 10, 10, 15, 13, 14, 12, 17, 15, 15, 17};
  struct Row {
    std::vector<double> a;
    char sense;
    double rhs;
  };
  std::vector<Row> rows = {
      {{0, 0, 0, 4, 3, 0, 5, 0, 2, 3, 0, 4}, 'G', 10},
      {{6, 4, 0, 0, 0, 4, 5, 0, 5, 4, 0, 4}, 'G', 16},
      {{0, 0, 0, 3, 6, 0, 3, 5, 0, 0, 0, 0}, 'G', 8},
      {{0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1}, 'L', 2},
      {{0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0}, 'L', 2},
  };
  std::vector<double> lb(n, 0), ub(n, 1);
  std::vector<char> types(n, 'B');
  ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
  for (Row &r : rows) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j)
      if (r.a[j] != 0) ind.push_back(j), val.push_back(r.a[j]);
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(), val.data(),
                         nullptr, nullptr), 0);
  }
  std::vector<double> value(1 << n, 1e30);
  double best = 1e30;
  for (int mask = 0; mask < (1 << n); ++mask) {
    bool ok = true;
    for (size_t i = 0; i < rows.size() && ok; ++i) {
      double act = 0;
      for (int j = 0; j < n; ++j) act += rows[i].a[j] * ((mask >> j) & 1);
      ok = rows[i].sense == 'G' ? act >= rows[i].rhs : act <= rows[i].rhs;
    }
    if (!ok) continue;
    value[mask] = 0;
    for (int j = 0; j < n; ++j) value[mask] += obj[j] * ((mask >> j) & 1);
    best = std::min(best, value[mask]);
  }
  std::vector<int> wanted;
  for (int mask = 0; mask < (1 << n); ++mask)
    if (value[mask] <= best + gap + 1e-9) wanted.push_back(mask);
  ASSERT_EQ(wanted.size(), 9u);

  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_SOLNPOOLAGAP, gap), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_POPULATELIM, 100), 0);
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  std::vector<int> found;
  for (int i = 0; i < ZRVgetsolnpoolnumsolns(env, lp); ++i) {
    std::vector<double> x(n);
    ASSERT_EQ(ZRVgetsolnpoolx(env, lp, i, x.data(), 0, n - 1), 0);
    int mask = 0;
    for (int j = 0; j < n; ++j) mask |= (x[j] > 0.5) << j;
    found.push_back(mask);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, wanted);
}

// With advanced starts a second call goes on from the first one's search;
// a filter deleted in between makes it start over.
TEST_F(PopulateTest, SecondCallContinuesUnlessAFilterWasDeleted) {
  equal_items();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  std::string results;
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  msg_add_func_destination(env, res, &results, sink);
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  const int first = ZRVgetsolnpoolnumsolns(env, lp);
  EXPECT_GE(first, 1);
  results.clear();
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  EXPECT_EQ(results.find("Populate: phase I \n"), std::string::npos) << results;
  EXPECT_NE(results.find("Populate: phase II \n"), std::string::npos) << results;
  EXPECT_GE(ZRVgetsolnpoolnumsolns(env, lp), first);

  int ind = 0;
  double one = 1;
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, &ind, &one, nullptr), 0);
  ASSERT_EQ(ZRVdelsolnpoolfilters(env, lp, 0, 0), 0);
  results.clear();
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  EXPECT_NE(results.find("Populate: phase I \n"), std::string::npos) << results;
  msg_del_func_destination(env, res, &results, sink);
}

// A node limit reached in the first phase ends populate with the limit's
// status, and the limit reads as before afterwards.
TEST_F(PopulateTest, NodeLimitStopsTheFirstPhase) {
  if (!load("p0033")) GTEST_SKIP() << "MIPLIB 3 model p0033 not in ZARNO_TEST_DATA";
  for (int num : {ZRV_PARAM_FRACCUTS, ZRV_PARAM_MIRCUTS, ZRV_PARAM_COVERS, ZRV_PARAM_GUBCOVERS, ZRV_PARAM_FLOWCOVERS,
                  ZRV_PARAM_CLIQUES, ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_IMPLBD, ZRV_PARAM_FLOWPATHS})
    ASSERT_EQ(ZRVsetintparam(env, num, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 100), 0);
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == 105 || stat == 106) << stat;
  ZRVINT64 nodes = -1;
  ASSERT_EQ(ZRVgetlongparam(env, ZRV_PARAM_NODELIM, &nodes), 0);
  EXPECT_EQ(nodes, 100);
}

// The file of all pool members reads back as starts holding the
// incumbent's and the members' values.
TEST_F(PopulateTest, PoolFileReadsBackAsTheMembers) {
  if (!load("p0033")) GTEST_SKIP() << "MIPLIB 3 model p0033 not in ZARNO_TEST_DATA";
  ASSERT_EQ(ZRVpopulate(env, lp), 0) << errors;
  const int n = ZRVgetsolnpoolnumsolns(env, lp), cols = ZRVgetnumcols(env, lp);
  ASSERT_GE(n, 1);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_WRITELEVEL, 1), 0);
  const std::string path = test_tmp_path("populated_pool.sol");
  ASSERT_EQ(ZRVsolwritesolnpoolall(env, lp, path.c_str()), 0) << errors;
  // The run left its solutions as starts: only the file's are read back.
  if (const int held = ZRVgetnummipstarts(env, lp)) ASSERT_EQ(ZRVdelmipstarts(env, lp, 0, held - 1), 0);
  ASSERT_EQ(ZRVreadcopymipstarts(env, lp, path.c_str()), 0) << errors;
  // The incumbent comes first, then the members in pool order.
  const int k = n + 1;
  ASSERT_EQ(ZRVgetnummipstarts(env, lp), k);
  int nz = 0, surplus = 0;
  std::vector<int> beg(k), ind(cols * k), effort(k);
  std::vector<double> val(cols * k);
  ASSERT_EQ(ZRVgetmipstarts(env, lp, &nz, beg.data(), ind.data(), val.data(), effort.data(), cols * k, &surplus, 0,
                            k - 1), 0);
  ASSERT_EQ(nz, cols * k);
  for (int i = 0; i < k; ++i) {
    std::vector<double> expected(cols), start(cols, -1);
    ASSERT_EQ(ZRVgetsolnpoolx(env, lp, i - 1, expected.data(), 0, cols - 1), 0);
    for (int q = beg[i]; q < (i + 1 < k ? beg[i + 1] : nz); ++q) start[ind[q]] = val[q];
    EXPECT_EQ(start, expected) << "start " << i;
  }
}

}  // namespace
