// MIP runs decided at the root, through the exported optimize call with one
// thread and presolve off: the outcome, the node count and the optimum
// against hand-solved models and the published optimum list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "test_data.h"

namespace {

class RootDecided : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  }
  // Columns with objective, bounds and types; rows given column by column.
  void columns(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, std::string types) {
    ASSERT_EQ(ZRVnewcols(env, lp, int(obj.size()), obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
  }
  void row(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                         nullptr),
              0);
  }
};

}  // namespace

// A 3 x 3 assignment: its LP relaxation has integral vertices, so the root
// LP is the answer. Hand optimum: rows take columns 2, 0, 1 for 2 + 1 + 2.
TEST_F(RootDecided, AssignmentIsOptimalAtTheRoot) {
  const double cost[9] = {4, 6, 2, 1, 5, 7, 3, 2, 8};
  columns(std::vector<double>(cost, cost + 9), std::vector<double>(9, 0), std::vector<double>(9, 1),
          std::string(9, 'B'));
  for (int i = 0; i < 3; ++i) row({3 * i, 3 * i + 1, 3 * i + 2}, {1, 1, 1}, 'E', 1);
  for (int j = 0; j < 3; ++j) row({j, 3 + j, 6 + j}, {1, 1, 1}, 'E', 1);
  // Settings the root changes for itself read as the user left them.
  const int kept[] = {ZRV_PARAM_PPRIIND, ZRV_PARAM_DPRIIND, ZRV_PARAM_PREIND, ZRV_PARAM_AGGIND, ZRV_PARAM_MIPDISPLAY,
                      1017, ZRV_PARAM_COVERS, ZRV_PARAM_MIRCUTS};
  std::vector<int> before;
  for (int p : kept) {
    int v = 0;
    ASSERT_EQ(ZRVgetintparam(env, p, &v), 0);
    before.push_back(v);
  }
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  for (size_t i = 0; i < before.size(); ++i) {
    int v = 0;
    ASSERT_EQ(ZRVgetintparam(env, kept[i], &v), 0);
    EXPECT_EQ(v, before[i]) << "parameter " << kept[i];
  }
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  EXPECT_EQ(ZRVgetnodecnt(env, lp), 0);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, 5.0, 1e-9);
  std::vector<double> x(9);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 8), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[3 * i] + x[3 * i + 1] + x[3 * i + 2], 1.0, 1e-9);
}

TEST_F(RootDecided, InfeasibleAndUnboundedRoots) {
  // x + y >= 3 over two binaries.
  columns({1, 1}, {0, 0}, {1, 1}, "BB");
  row({0, 1}, {1, 1}, 'G', 3);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 103);

  // min -x over an integer x >= 0.
  ZRVLPptr lp2 = ZRVcreateprob(env, nullptr, "u");
  double obj = -1, lb = 0, ub = 1e20;
  char type = 'I';
  ASSERT_EQ(ZRVnewcols(env, lp2, 1, &obj, &lb, &ub, &type, nullptr), 0);
  ASSERT_EQ(ZRVmipopt(env, lp2), 0);
  EXPECT_EQ(ZRVgetstat(env, lp2), 118);
  ZRVfreeprob(env, &lp2);
}

// A cutoff below the LP bound leaves nothing to find, quiet or with the
// node log on.
TEST_F(RootDecided, CutoffBelowTheRootBound) {
  columns({1, 1}, {0, 0}, {1, 1}, "BB");
  row({0, 1}, {1, 1}, 'G', 1);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTUP, 0.5), 0);
  for (int display : {2, 0}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, display), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 103) << display;
  }
}

// p0033's root LP is fractional: with no node allowed the run stops at the
// node limit without a solution, and claims none.
TEST_F(RootDecided, FractionalRootClaimsNothing) {
  const std::string path = data_path("miplib3/p0033.mps.gz");
  if (!test_data_file_exists(path)) GTEST_SKIP() << "p0033 not found under ZARNO_TEST_DATA";
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "p0033");
  ASSERT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 106);
  double obj = 0;
  EXPECT_NE(ZRVgetobjval(env, lp, &obj), 0);
}

// No LP iteration allowed at all: the root LP is not attempted, the run
// stops at the iteration limit without a solution.
TEST_F(RootDecided, NoIterationBudgetStopsBeforeTheRootLp) {
  columns({1, 1}, {0, 0}, {1, 1}, "BB");
  row({0, 1}, {1, 1}, 'G', 1);
  ASSERT_EQ(ZRVsetlongparam(env, 2133, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 204);
  EXPECT_EQ(ZRVgetmipitcnt(env, lp), 0);
  double obj = 0;
  EXPECT_NE(ZRVgetobjval(env, lp, &obj), 0);
}

// Models whose relaxation at the root is not the model while their search
// is not built: an integral root point may break a set, or a semi-continuous
// column's zero may be the optimum. Both are refused, never answered.
TEST_F(RootDecided, SetsAndSemiContinuousColumnsAreRefused) {
  // max x0 + x1 over binaries with SOS1 {x0, x1}: the root point (1, 1) is
  // integral and breaks the set; the optimum is 1.
  columns({1, 1}, {0, 0}, {1, 1}, "BB");
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  char type = '1';
  int beg = 0, members[2] = {0, 1};
  double weights[2] = {1, 2};
  ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, &type, &beg, members, weights, nullptr), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 1811);
  double z = 0;
  EXPECT_NE(ZRVgetobjval(env, lp, &z), 0);

  // min 3x + y, x + y >= 1, x semi-continuous in {0} or [2, 5]: the
  // optimum is 1 at x = 0, a relaxation over [2, 5] gives 6.
  for (std::string types : {"SC", "NC"}) {
    ZRVLPptr sc = ZRVcreateprob(env, nullptr, "sc");
    double obj[2] = {3, 1}, lb[2] = {2, 0}, ub[2] = {5, 10}, val[2] = {1, 1}, rhs = 1;
    int rbeg = 0, ind[2] = {0, 1};
    char sense = 'G';
    ASSERT_EQ(ZRVnewcols(env, sc, 2, obj, lb, ub, types.data(), nullptr), 0);
    ASSERT_EQ(ZRVaddrows(env, sc, 0, 1, 2, &rhs, &sense, &rbeg, ind, val, nullptr, nullptr), 0);
    EXPECT_EQ(ZRVmipopt(env, sc), 1811) << types;
    EXPECT_NE(ZRVgetobjval(env, sc, &z), 0) << types;
    ZRVfreeprob(env, &sc);
  }
}
