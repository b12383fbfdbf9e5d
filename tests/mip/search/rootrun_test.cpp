// MIP runs decided at the root, through the exported optimize call with one
// thread and presolve off: the outcome, the node count and the optimum
// against hand-solved models and the published optimum list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/run/solve_record.h"
#include "runtime/callbacks.h"
#include "runtime/param_access.h"
#include "test_data.h"

namespace {

class RootDecided : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    // The root's own decisions, without a root heuristic's incumbent.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
  }
  std::string results;
  bool printed(const char *text) const { return results.find(text) != std::string::npos; }
  // A fresh empty problem in place of lp.
  void fresh() {
    ZRVfreeprob(env, &lp);
    lp = ZRVcreateprob(env, nullptr, "p");
    ASSERT_NE(lp, nullptr);
  }
  // max sum (j+1) x_j over n binaries with sum (j+2) x_j <= n + 0.5: one row,
  // a fractional root. The optimum by enumeration.
  double wide_knapsack(int n) {
    std::vector<double> obj(n), val(n);
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) obj[j] = j + 1, val[j] = j + 2, ind[j] = j;
    columns(obj, std::vector<double>(n, 0), std::vector<double>(n, 1), std::string(n, 'B'));
    row(ind, val, 'L', n + 0.5);
    EXPECT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    double best = 0;
    for (int mask = 0; mask < (1 << n); ++mask) {
      double w = 0, z = 0;
      for (int j = 0; j < n; ++j)
        if (mask >> j & 1) w += val[j], z += obj[j];
      if (w <= n + 0.5) best = std::max(best, z);
    }
    return best;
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
// node limit without a solution, and claims none. A later call with a larger
// limit goes on (the control record kept from the first call held its limit
// of 0 and every later call stopped at once).
TEST_F(RootDecided, FractionalRootClaimsNothing) {
  const std::string path = data_path("miplib3/p0033.mps.gz");
  if (!test_data_file_exists(path)) GTEST_SKIP() << "p0033 not found under ZARNO_TEST_DATA";
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "p0033");
  ASSERT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
  // Zero-half cuts close p0033 at the root; the root heuristics would find
  // an incumbent there.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ZEROHALFCUTS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 106);
  double obj = 0;
  EXPECT_NE(ZRVgetobjval(env, lp, &obj), 0);
  // Calls after it take the node limit afresh: one node, then to the
  // published optimum.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 1), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 106);
  EXPECT_EQ(ZRVgetnodecnt(env, lp), 1);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 9223372036800000000LL), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, 3089.0, 1e-6);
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

// Models whose relaxation at the root is not the model: an integral root
// point may break a set, which the set branching then splits; a
// semi-continuous column's zero may be the optimum below its range.
TEST_F(RootDecided, IntegralRootBreakingASetIsSplitAndSemiContinuousZeroFound) {
  // max x0 + x1 over binaries with SOS1 {x0, x1}: the root point (1, 1) is
  // integral and breaks the set; the optimum is 1.
  columns({1, 1}, {0, 0}, {1, 1}, "BB");
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  char type = '1';
  int beg = 0, members[2] = {0, 1};
  double weights[2] = {1, 2};
  ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, &type, &beg, members, weights, nullptr), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  double z = 0, x[2] = {0, 0};
  EXPECT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, 1.0, 1e-9);
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 1), 0);
  EXPECT_LT(std::min(std::fabs(x[0]), std::fabs(x[1])), 1e-9);

  // min 3x + y, x + y >= 1, x semi-continuous in {0} or [2, 5]: the
  // optimum is 1 at x = 0, a relaxation over [2, 5] gives 6.
  for (std::string types : {"SC", "NC"}) {
    ZRVLPptr sc = ZRVcreateprob(env, nullptr, "sc");
    double obj[2] = {3, 1}, lb[2] = {2, 0}, ub[2] = {5, 10}, val[2] = {1, 1}, rhs = 1;
    int rbeg = 0, ind[2] = {0, 1};
    char sense = 'G';
    ASSERT_EQ(ZRVnewcols(env, sc, 2, obj, lb, ub, types.data(), nullptr), 0);
    ASSERT_EQ(ZRVaddrows(env, sc, 0, 1, 2, &rhs, &sense, &rbeg, ind, val, nullptr, nullptr), 0);
    EXPECT_EQ(ZRVmipopt(env, sc), 0) << types;
    EXPECT_EQ(ZRVgetstat(env, sc), 101) << types;
    ASSERT_EQ(ZRVgetobjval(env, sc, &z), 0) << types;
    EXPECT_NEAR(z, 1.0, 1e-9) << types;
    ASSERT_EQ(ZRVgetx(env, sc, x, 0, 1), 0) << types;
    EXPECT_NEAR(x[0], 0.0, 1e-9) << types;
    ZRVfreeprob(env, &sc);
  }
}

// The runs decided at the root, once more with presolve at its default: the
// same answers, whether presolve or the root decides them.
TEST_F(RootDecided, DecidedWithPresolveOn) {
  struct Case {
    const char *what;
    std::function<void()> build;
    int status;
    double objective;  // NAN: no solution
  };
  const double cost[9] = {4, 6, 2, 1, 5, 7, 3, 2, 8};
  const Case cases[] = {
      {"assignment",
       [&] {
         columns(std::vector<double>(cost, cost + 9), std::vector<double>(9, 0), std::vector<double>(9, 1),
                 std::string(9, 'B'));
         for (int i = 0; i < 3; ++i) row({3 * i, 3 * i + 1, 3 * i + 2}, {1, 1, 1}, 'E', 1);
         for (int j = 0; j < 3; ++j) row({j, 3 + j, 6 + j}, {1, 1, 1}, 'E', 1);
       },
       101, 5.0},
      {"x + y >= 3 over binaries",
       [&] {
         columns({1, 1}, {0, 0}, {1, 1}, "BB");
         row({0, 1}, {1, 1}, 'G', 3);
       },
       103, NAN},
      // Presolve's dual reductions cannot tell an unbounded problem from an
      // infeasible one.
      {"min -x over an integer x >= 0", [&] { columns({-1}, {0}, {1e20}, "I"); }, 119, NAN},
      {"cutoff below the LP bound",
       [&] {
         columns({1, 1}, {0, 0}, {1, 1}, "BB");
         row({0, 1}, {1, 1}, 'G', 1);
         ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTUP, 0.5), 0);
       },
       103, NAN},
  };
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTUP, 1e75), 0);
    c.build();
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), c.status);
    EXPECT_EQ(ZRVgetnodecnt(env, lp), 0);
    double obj = 0;
    if (std::isnan(c.objective)) {
      EXPECT_NE(ZRVgetobjval(env, lp, &obj), 0);
    } else {
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, c.objective, 1e-9);
    }
  }
}

// The set-up report and the root lines of the log at display 2, none of
// them at display 0.
TEST_F(RootDecided, LogLinesByDisplay) {
  const double best = wide_knapsack(6);
  for (int display : {2, 0}) {
    SCOPED_TRACE(display);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, display), 0);
    results.clear();
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 101);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, best, 1e-9);
    const bool on = display > 0;
    EXPECT_EQ(printed("MIP emphasis: balance optimality and feasibility.\n"), on) << results;
    EXPECT_EQ(printed("MIP search method: dynamic search.\n"), on);
    EXPECT_EQ(printed("Parallel mode: none, using 1 thread.\n"), on);
    EXPECT_EQ(printed("Root relaxation solution time = "), on);
    EXPECT_EQ(printed("   Node  Left     Objective  IInf"), on);
    EXPECT_EQ(printed("\n*     0") || printed("\n      0 "), on) << results;
  }
}

namespace {
struct HeardPricing {
  std::vector<int32_t> ppriind, dpriind;
};
int hear_pricing(Environment *env, int code, void *handle) {
  if (code != 2) return 0;
  auto *h = static_cast<HeardPricing *>(handle);
  h->ppriind.push_back(param_int(env, ZRV_PARAM_PPRIIND));
  h->dpriind.push_back(param_int(env, ZRV_PARAM_DPRIIND));
  return 0;
}
}  // namespace

// More than ten times as many columns as rows: the node LPs run with
// steepest-edge pricing in both methods, the choice is announced at display
// 3, and the user's pricing reads as before after the call. With ten times
// or fewer the user's automatic choice is left to the methods.
TEST_F(RootDecided, WideModelsPriceNodeLpsWithSteepestEdge) {
  struct Case {
    int cols, rows;
    bool wide;
  };
  for (const Case c : {Case{12, 1, true}, Case{10, 1, false}}) {
    SCOPED_TRACE(c.cols);
    fresh();
    const double best = wide_knapsack(c.cols);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 3), 0);
    HeardPricing heard;
    env_set_prof_callback(env, hear_pricing, &heard);
    results.clear();
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    env_set_prof_callback(env, nullptr, nullptr);
    EXPECT_EQ(ZRVgetstat(env, lp), 101);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, best, 1e-9);
    EXPECT_EQ(printed("Dual steepest-edge pricing selected.\n"), c.wide) << results;
    ASSERT_FALSE(heard.dpriind.empty());
    if (c.wide) {
      for (size_t k = 0; k < heard.dpriind.size(); ++k) {
        EXPECT_EQ(heard.ppriind[k], 2) << k;
        EXPECT_EQ(heard.dpriind[k], 2) << k;
      }
    }
    // Every setting the root changes for itself reads as the user left it.
    const std::pair<int, int> kept[] = {{ZRV_PARAM_PPRIIND, 0}, {ZRV_PARAM_DPRIIND, 0}, {ZRV_PARAM_PREIND, 0},
                                        {ZRV_PARAM_AGGIND, -1},  {ZRV_PARAM_MIPDISPLAY, 3}, {1017, 0}};
    for (auto [p, want] : kept) {
      int v = -2;
      ASSERT_EQ(ZRVgetintparam(env, p, &v), 0);
      EXPECT_EQ(v, want) << "parameter " << p;
    }
  }
}

namespace {

// A big-M model: n binaries y_i and continuous x_i, z_i in [0, 1000],
// u_i, v_i >= 0 with
//   1000 y_i - x_i = 0, 1000 y_i - z_i = 0, x_i + u_i = 0.5, z_i + v_i = 0.7
// and min sum y_i - 0.01 x_i. The root LP has every y_i = 0.0005 (basic,
// fractional), x_i = z_i = 0.5, v_i = 0.2; y_i = 1 would need x_i = 1000, so
// the optimum is 0 at y = x = z = 0.
void big_m_model(ZRVENVptr env, ZRVLPptr lp, int n) {
  const int cols = 5 * n;
  std::vector<double> obj(cols, 0), lb(cols, 0), ub(cols, 1e20);
  std::vector<char> types(cols, 'C');
  for (int i = 0; i < n; ++i) {
    obj[i] = 1, ub[i] = 1, types[i] = 'B';  // y
    obj[n + i] = -0.01, ub[n + i] = 1000;   // x
    ub[2 * n + i] = 1000;                   // z
  }
  ASSERT_EQ(ZRVnewcols(env, lp, cols, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
  std::vector<int> beg, ind;
  std::vector<double> val, rhs;
  std::vector<char> sense;
  auto add = [&](std::initializer_list<std::pair<int, double>> e, double r) {
    beg.push_back(int(ind.size()));
    for (auto [j, v] : e) ind.push_back(j), val.push_back(v);
    rhs.push_back(r), sense.push_back('E');
  };
  for (int i = 0; i < n; ++i) {
    add({{i, 1000}, {n + i, -1}}, 0);
    add({{i, 1000}, {2 * n + i, -1}}, 0);
    add({{n + i, 1}, {3 * n + i, 1}}, 0.5);
    add({{2 * n + i, 1}, {4 * n + i, 1}}, 0.7);
  }
  ASSERT_EQ(ZRVaddrows(env, lp, 0, int(rhs.size()), int(ind.size()), rhs.data(), sense.data(), beg.data(),
                       ind.data(), val.data(), nullptr, nullptr),
            0);
}

}  // namespace

// The big-M root switches the automatic cut families off for its run only:
// the run's levels read -1, the user's parameters read 0 after the call, and
// the run finds the hand optimum. With 500 binaries the root is not big-M.
TEST_F(RootDecided, BigMRootSwitchesFamiliesOffForTheRunOnly) {
  const int families[] = {ZRV_PARAM_COVERS,   ZRV_PARAM_MIRCUTS,  ZRV_PARAM_CLIQUES,      ZRV_PARAM_GUBCOVERS,
                          ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_IMPLBD, ZRV_PARAM_FLOWPATHS,   ZRV_PARAM_FRACCUTS,
                          ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_MCFCUTS, ZRV_PARAM_LANDPCUTS};
  struct Case {
    int n;
    bool off;
  };
  for (const Case c : {Case{600, true}, Case{500, false}}) {
    SCOPED_TRACE(c.n);
    fresh();
    big_m_model(env, lp, c.n);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 101) << errors;
    double obj = 1;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, 0.0, 1e-6);
    for (int p : families) {
      int v = -1;
      ASSERT_EQ(ZRVgetintparam(env, p, &v), 0);
      EXPECT_EQ(v, 0) << "parameter " << p;
    }
    // The run's records stay with the problem after the call.
    ASSERT_TRUE(lp->mip && lp->mip->solve);
    const MipSolveRecord *rec = lp->mip->solve;
    EXPECT_EQ(rec->cut.covers, c.off ? -1 : 0);
    EXPECT_EQ(rec->cut.mir, c.off ? -1 : 0);
    EXPECT_EQ(rec->cut.cliques, c.off ? -1 : 0);
    EXPECT_EQ(rec->summary.cut_settings[1], c.off ? -1 : 0);  // covers
  }
}
