// The Gomory fractional cut separator on small MIPs whose LP relaxation is
// solved by the library: every cut holds at every integer point of the
// model (enumerated over its box) and cuts off the LP optimum; the rank
// limits of the FRACCUTS levels by the tags of the cut rows a tableau row
// uses; candidates too close to an integer; bound tightening by penalties
// against an incumbent's cutoff keeps the optimum; the extended cut of an
// indicator formed from a hand tableau row; and whole runs with Gomory
// cuts alone on MIPLIB models.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../root_lp_fixture.h"
#include "hand_kernel.h"
#include "hand_mip.h"
#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/sep_gomory.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/prop/row_classes.h"
#include "mip/run/integer_infeasibility.h"
#include "test_tmp.h"

namespace {

class GomorySeparatorTest : public RootLpTest {
 protected:
  CutKernelWork *kernel = nullptr;
  GomorySettings settings{};
  std::vector<int32_t> failed;
  int32_t failed_count = 0;

  void TearDown() override {
    cut_kernel_free(&kernel);
    RootLpTest::TearDown();
  }

  // Writes the model, opens the root-LP kernel on it and lists the LP's
  // fractional candidates in the control record.
  void open(const HandMip &mip) {
    const std::string path = hand_mip_write(env, mip, "gomory_");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(R.open(env, path, mip.name), 0) << R.failure;
    ASSERT_EQ(mipdata_row_class_build(env, R.model, R.rec), 0);
    list_candidates();
    gomory_settings_read(env, &settings);
  }
  void reopen(const HandMip &mip) {
    cut_kernel_free(&kernel);
    R.close();
    open(mip);
  }
  void list_candidates() {
    ASSERT_EQ(mipdata_control_infeasibility(env, R.node_lp, R.control, R.ctype.data(), nullptr, nullptr, 1), 0);
  }
  void fresh_kernel() {
    cut_kernel_free(&kernel);
    ASSERT_EQ(R.kernel(1, &kernel), 0) << R.failure;
  }
  CutPool *pool() { return cutpool_set_get_pool(R.rec->cut_pools, 0); }

  int separate(int32_t *cuts, int64_t *nonzeros, int64_t budget = 100) {
    cutpool_set_clear_thread(env, R.rec->cut_pools, 0);
    failed.assign(R.n + 1, -1);
    GomoryCall call{env, R.model, R.node_lp, R.rec, R.control, kernel, R.rec->cut_pools, 0, budget, 1000000,
                    &settings, failed.data()};
    return gomory_separate(&call, cuts, nonzeros, &failed_count);
  }
  std::vector<PoolCut> cuts_in_pool() { return pool_cuts(CutType::Gomory); }
  // Every pool cut holds at every integer point and cuts off the LP point.
  void expect_valid_and_cutting(const HandMip &mip, const std::vector<PoolCut> &cuts) {
    const std::vector<double> x = lp_point();
    for (const PoolCut &c : cuts) {
      EXPECT_GT(c.activity(x) - c.rhs, 1e-6) << "the cut keeps the LP optimum";
      mip.each_point([&](const std::vector<double> &p) {
        EXPECT_LE(c.activity(p), c.rhs + 1e-6 * (1 + std::fabs(c.rhs))) << "an integer point is cut off";
      });
    }
  }
  // Whether the tableau row of basis position p uses row i of the node LP.
  bool tableau_row_uses(int32_t p, int32_t i) {
    std::vector<double> y(ZRVgetnumrows(env, R.node_lp), 0.0);
    y[p] = 1;
    EXPECT_EQ(splx_btran(env, R.node_lp, y.data()), 0);
    return std::fabs(y[i]) > 1e-10;
  }
};

TEST_F(GomorySeparatorTest, CutsHoldAtEveryIntegerPointAndCutOffTheLpOptimum) {
  for (const HandMip &mip : {triangle(), packing(), covering()}) {
    SCOPED_TRACE(mip.name);
    reopen(mip);
    ASSERT_GT(R.control->frac_count, 0) << "the LP optimum is fractional";
    for (int32_t level : {0, 1, 2}) {
      SCOPED_TRACE(level);
      R.rec->cut.gomory = level;
      fresh_kernel();
      int32_t cuts = 0;
      int64_t nonzeros = 0;
      ASSERT_EQ(separate(&cuts, &nonzeros), 0);
      const std::vector<PoolCut> found = cuts_in_pool();
      EXPECT_GT(cuts, 0);
      EXPECT_LE(int32_t(found.size()), cuts) << "the rest are tightened bounds";
      int64_t entries = 0;
      for (const PoolCut &c : found) {
        entries += int64_t(c.ind.size());
        EXPECT_EQ(c.tag, 1) << "rank 1";
      }
      EXPECT_EQ(nonzeros, entries);
      expect_valid_and_cutting(mip, found);
      // Without an incumbent a bound moves only past a branch without LP
      // solutions: every integer point stays inside.
      mip.each_point([&](const std::vector<double> &p) {
        for (int j = 0; j < R.n; ++j) {
          EXPECT_LE(R.rec->glob_lb[j], p[j]) << "column " << j;
          EXPECT_GE(R.rec->glob_ub[j], p[j]) << "column " << j;
        }
      });
    }
  }
}

TEST_F(GomorySeparatorTest, RankLimitFollowsTheTagsOfTheCutRowsUsed) {
  // The triangle's node LP with the valid row x + y <= 4.5 as a cut row:
  // the optimum moves to (1.75, 2.75), where the tableau rows of both
  // columns use it.
  open(triangle());
  std::vector<int> ind{0, 1};
  std::vector<double> val{1, 1};
  double rhs = 4.5;
  char sense = 'L';
  int beg = 0;
  ASSERT_EQ(ZRVaddrows(env, R.node_lp, 0, 1, 2, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
  ASSERT_EQ(R.solve(), 0) << R.failure;
  list_candidates();
  ASSERT_GT(R.control->frac_count, 0);
  const int32_t cut_row = R.model_rows;
  int32_t using_cut = 0;
  for (int32_t k = 0; k < R.control->frac_count; ++k) using_cut += tableau_row_uses(R.control->cand_list[k], cut_row);
  ASSERT_GT(using_cut, 0);
  const int32_t free_of_cut = R.control->frac_count - using_cut;

  struct Case {
    int32_t level;
    int64_t passes;
    int32_t tag;
    bool kept;  // the candidates whose rows use the cut give cuts
  } cases[] = {
      {2, 0, 5, false},  // rank 6 above 5
      {2, 0, 4, true},   // rank 5
      {0, 0, 2, false},  // automatic, no passes asked: rank 3 above 2
      {0, 0, 1, true},
      {0, 1, 2, true},   // automatic with passes: no limit
      {1, 0, 2, false},
      {3, 0, 40, true},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(testing::Message() << "level " << t.level << " passes " << t.passes << " tag " << t.tag);
    R.rec->cut.gomory = t.level;
    settings.passes = t.passes;
    fresh_kernel();
    kernel->row_tag[cut_row] = t.tag;
    int32_t cuts = 0;
    int64_t nonzeros = 0;
    ASSERT_EQ(separate(&cuts, &nonzeros), 0);
    const std::vector<PoolCut> found = cuts_in_pool();
    int32_t ranked = 0;
    for (const PoolCut &p : found) ranked += p.tag == t.tag + 1;
    if (t.kept) {
      EXPECT_GT(ranked, 0);
    } else {
      EXPECT_EQ(ranked, 0);
      EXPECT_LE(int32_t(found.size()), free_of_cut);
    }
    for (const PoolCut &p : found) EXPECT_TRUE(p.tag == 1 || p.tag == t.tag + 1) << p.tag;
  }
}

TEST_F(GomorySeparatorTest, CandidatesNearAnIntegerAreSkippedAndNotListed) {
  // max y - 2x with y - x <= r over [0, 5]: the LP optimum is x = 0 at its
  // bound and y = r basic, both branches of y feasible. With EPINT 1e-6 a
  // fractional part of 0.0005 makes y a candidate, too close to an integer
  // for a cut.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPINT, 1e-6), 0);
  struct Case {
    double r;
    bool taken;
  } cases[] = {{0.0005, false}, {2.0005, false}, {1.9995, false}, {0.5, true}, {0.9985, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.r);
    reopen({"near", -1, {-2, 1}, {0, 0}, {5, 5}, "II", {{{{0, -1}, {1, 1}}, 'L', c.r}}});
    R.control->epint = 1e-6;
    list_candidates();
    ASSERT_EQ(R.control->frac_count, 1);
    ASSERT_EQ(mip_candidate_column(R.node_lp, R.control->cand_list[0]), 1);
    R.rec->cut.gomory = 1;
    fresh_kernel();
    int32_t cuts = 0;
    int64_t nonzeros = 0;
    ASSERT_EQ(separate(&cuts, &nonzeros), 0);
    const int32_t pooled = int32_t(cuts_in_pool().size());
    EXPECT_EQ(cuts, pooled) << "no bound moves: both branches are feasible";
    EXPECT_EQ(pooled + failed_count, c.taken ? 1 : 0);
    if (failed_count > 0) {
      EXPECT_EQ(failed[0], 1);
    }
  }
}

TEST_F(GomorySeparatorTest, BoundsTightenedByPenaltiesKeepTheOptimum) {
  int32_t total = 0;
  for (const HandMip &mip : {triangle(), packing(), covering()}) {
    SCOPED_TRACE(mip.name);
    reopen(mip);
    const double opt = mip.optimum();
    // The optimum as the cutoff (internal minimisation sense, 1e-6 above
    // it): a branch the penalties exclude holds no point as good as the
    // optimum, so every optimal point stays inside the bounds.
    std::vector<std::vector<double>> optimal;
    mip.each_point([&](const std::vector<double> &p) {
      double z = 0;
      for (size_t j = 0; j < p.size(); ++j) z += mip.obj[j] * p[j];
      if (std::fabs(z - opt) < 1e-9) optimal.push_back(p);
    });
    ASSERT_FALSE(optimal.empty());
    ASSERT_NE(R.rec->incumbent, nullptr);
    incumbent_apply_user_cutoff(env, R.rec->incumbent, mip.objsense * opt + 1e-6);
    ASSERT_NEAR(incumbent_get_cutoff(env, R.rec->incumbent), mip.objsense * opt + 1e-6, 1e-7);
    R.rec->cut.gomory = 1;
    fresh_kernel();
    int32_t cuts = 0;
    int64_t nonzeros = 0;
    ASSERT_EQ(separate(&cuts, &nonzeros), 0);
    const int32_t tightened = cuts - int32_t(cuts_in_pool().size());
    EXPECT_GE(tightened, 0);
    total += tightened;
    for (int j = 0; j < R.n; ++j) {
      for (const std::vector<double> &p : optimal) {
        EXPECT_LE(R.rec->glob_lb[j], p[j]) << "column " << j;
        EXPECT_GE(R.rec->glob_ub[j], p[j]) << "column " << j;
      }
      EXPECT_EQ(R.rec->glob_lb[j], kernel->lb[j]);
      EXPECT_EQ(R.rec->glob_ub[j], kernel->ub[j]);
    }
  }
  EXPECT_GT(total, 0) << "no bound moved";
}

TEST_F(GomorySeparatorTest, NothingWithoutBudgetOrBeyondTheAutomaticNonzeroLimit) {
  open(triangle());
  fresh_kernel();
  int32_t cuts = -1;
  int64_t nonzeros = -1;
  EXPECT_EQ(separate(&cuts, &nonzeros, 0), 0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(nonzeros, 0);
  // Automatic level, no passes: the node LP already holds five times the
  // model's entries.
  R.rec->cut.gomory = 0;
  settings.passes = 0;
  std::vector<int> ind(R.n);
  std::vector<double> val(R.n, 0.001);
  for (int j = 0; j < R.n; ++j) ind[j] = j;
  double rhs = 1e6;
  char sense = 'L';
  int beg = 0;
  for (int r = 0; r < 30; ++r)
    ASSERT_EQ(ZRVaddrows(env, R.node_lp, 0, 1, R.n, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
  ASSERT_EQ(R.solve(), 0) << R.failure;
  list_candidates();
  fresh_kernel();
  EXPECT_EQ(separate(&cuts, &nonzeros), 0);
  EXPECT_EQ(cuts, 0);
  // Level 1 has no such limit.
  R.rec->cut.gomory = 1;
  fresh_kernel();
  EXPECT_EQ(separate(&cuts, &nonzeros), 0);
  EXPECT_GT(cuts, 0);
}

// The extended cut of an indicator "z = 1 implies x0 <= 2" (or z = 0) from
// the hand tableau row x0 + 0.5 x1 - 2 x2 + s = 1.5 with x0 basic at 3.5,
// x1 at its lower bound 0, x2 at its upper bound 1 and the slack s of the
// row at 0: d = 1.5.
TEST(GomoryExtendedCut, ViolatedAtTheLpPointValidWhereTheIndicatorHolds) {
  struct Case {
    const char *what;
    int32_t complement;
    double z;          // binary value at the LP point
    double z_coef, rhs;  // of the at-most row
  } cases[] = {{"active at 1", 1, 0.8, 1, 4.0 / 3}, {"active at 0", -1, 0.2, -1, 1.0 / 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HandKernel hk({{0, 10, 'C', -1, 3.5}, {0, 4, 'C', -1, 0}, {0, 1, 'C', -1, 1}, {0, 1, 'B', -1, c.z}},
                  {{{0, 1, 2}, {1, 0.5, -2}, 'L', 1.5}});
    CutKernelWork *k = hk.get();
    const int32_t status[] = {1, 0, 2, 1, 0};
    HeldRow row(k);
    row.set({0, 1, 2, 4}, {1, 0.5, -2, 1}, 1.5);
    TickCounter ticks{};
    ASSERT_EQ(gomory_extended_cut(row, k, status, 0, 1.5, 3, c.complement, &ticks), 1);
    // While active, (0.5 x1 + 2 (1 - x2) + s) / 1.5 >= 1; as an at-most row
    // -(1/3) x1 + (4/3) x2 - (2/3) s +- z <= rhs.
    const std::map<int32_t, double> terms = row.terms();
    ASSERT_EQ(terms.size(), 4u);
    ASSERT_EQ(terms.count(0), 0u) << "the indicator's column leaves";
    EXPECT_NEAR(terms.at(1), -1.0 / 3, 1e-12);
    EXPECT_NEAR(terms.at(2), 4.0 / 3, 1e-12);
    EXPECT_NEAR(terms.at(4), -2.0 / 3, 1e-12);
    EXPECT_NEAR(terms.at(3), c.z_coef, 1e-12);
    EXPECT_NEAR(cut_row_rhs(row), c.rhs, 1e-12);
    auto activity = [&](double x1, double x2, double s, double z) {
      return terms.at(1) * x1 + terms.at(2) * x2 + terms.at(4) * s + terms.at(3) * z;
    };
    // Every point of the row and the bounds where the indicator holds.
    for (double z : {0.0, 1.0}) {
      const bool active = c.complement > 0 ? z == 1 : z == 0;
      for (double x1 = 0; x1 <= 4; x1 += 0.5)
        for (double x2 = 0; x2 <= 1; x2 += 0.25)
          for (double s = 0; s <= 3; s += 0.25) {
            const double x0 = 1.5 - 0.5 * x1 + 2 * x2 - s;
            if (x0 < 0 || x0 > 10 || (active && x0 > 2 + 1e-12)) continue;
            EXPECT_LE(activity(x1, x2, s, z), c.rhs + 1e-12) << x1 << " " << x2 << " " << s << " " << z;
          }
    }
    // Cut off at the LP point, by the binary's distance from inactive.
    EXPECT_NEAR(activity(0, 1, 0, c.z) - c.rhs, c.complement > 0 ? c.z : 1 - c.z, 1e-12);
    EXPECT_TRUE(gomory_extended_keep(row, k, hk.x(), &ticks));
    EXPECT_EQ(row.terms().count(4), 0u) << "the slack is replaced by its row";
    EXPECT_NEAR(cut_row_violation(row, hk.x(), &ticks), 0.8, 1e-12);
  }
}

TEST(GomoryExtendedCut, BasicOrFreeEntryGivesNone) {
  HandKernel hk({{0, 10, 'C', -1, 3.5}, {0, 4, 'C', -1, 0}, {0, 1, 'B', -1, 1}});
  for (int32_t s : {1, 3}) {
    const int32_t status[] = {1, s, 1};
    HeldRow row(hk.get());
    row.set({0, 1}, {1, 0.5}, 3.5);
    TickCounter ticks{};
    EXPECT_EQ(gomory_extended_cut(row, hk.get(), status, 0, 1.5, 2, 1, &ticks), 0) << s;
  }
}

// Whole runs with Gomory cuts alone: the published optimum, and cuts of
// type 4 counted where the root gives the family work.
class GomoryRun : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  void expect_root_cuts_raise_the_bound(const std::vector<const char *> &models);
  void only_gomory(int level) {
    const int families[] = {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS,    ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_GUBCOVERS,
                            ZRV_PARAM_IMPLBD,  ZRV_PARAM_MCFCUTS,   ZRV_PARAM_LANDPCUTS,  ZRV_PARAM_MIRCUTS,
                            ZRV_PARAM_FLOWPATHS, ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS};
    for (int p : families) ASSERT_EQ(ZRVsetintparam(env, p, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, 2080, -1), 0);  // tightened-row cuts
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FRACCUTS, level), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  }
};

// The root alone (no nodes): Gomory cuts are counted, and the root bound
// is at least the LP relaxation's, never beyond the published optimum.
void GomoryRun::expect_root_cuts_raise_the_bound(const std::vector<const char *> &models) {
  for (const char *name : models) {
    SCOPED_TRACE(name);
    if (!load(name)) {
      std::printf("skipped %s: %s\n", name, test_data_missing(miplib3_file(name)).c_str());
      continue;
    }
    const double opt = miplib3_optimum(name);
    int st = 0;
    ZRVLPptr relaxation = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(relaxation, nullptr);
    ASSERT_EQ(ZRVchgprobtype(env, relaxation, 0), 0);
    ASSERT_EQ(ZRVlpopt(env, relaxation), 0);
    double lp_bound = 0;
    ASSERT_EQ(ZRVgetobjval(env, relaxation, &lp_bound), 0);
    ZRVfreeprob(env, &relaxation);
    only_gomory(1);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    int n = 0;
    ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::Gomory), &n), 0);
    EXPECT_GT(n, 0);
    double bound = 0;
    ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
    const double s = ZRVgetobjsen(env, lp);
    const double tol = 1e-6 * std::max(1.0, std::fabs(opt));
    EXPECT_GE(s * bound, s * lp_bound - tol);
    EXPECT_LE(s * bound, s * opt + tol);
    ASSERT_EQ(ZRVsetdefaults(env), 0);
  }
}

TEST_F(GomoryRun, RootCutsRaiseTheBoundWithinTheOptimum) { expect_root_cuts_raise_the_bound({"bell3a", "noswot"}); }

// The larger models (optimized builds only).
TEST_F(GomoryRun, RootCutsOfLargerModelsRaiseTheBoundWithinTheOptimum) {
  expect_root_cuts_raise_the_bound({"qiu", "10teams"});
}

TEST_F(GomoryRun, GomoryCutsAloneReachThePublishedOptimum) {
  for (const char *name : {"p0033", "stein27", "misc03"}) {
    SCOPED_TRACE(name);
    if (!load(name)) {
      std::printf("skipped %s: %s\n", name, test_data_missing(miplib3_file(name)).c_str());
      continue;
    }
    only_gomory(2);
    ASSERT_NO_FATAL_FAILURE(expect_published_optimum(name));
    int n = 0;
    ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::Gomory), &n), 0);
    EXPECT_GT(n, 0);
    ASSERT_EQ(ZRVsetdefaults(env), 0);
  }
}

// The cuts a root of Gomory cuts leaves in the LP hold at an optimal
// solution found without them (checked against the model's rows first).
TEST_F(GomoryRun, ActiveCutsHoldAtAnOptimumFoundWithoutThem) {
  int checked = 0, loaded = 0;
  for (const char *name : {"p0033", "stein27", "misc03"}) {
    SCOPED_TRACE(name);
    if (!load(name)) {
      std::printf("skipped %s: %s\n", name, test_data_missing(miplib3_file(name)).c_str());
      continue;
    }
    ++loaded;
    only_gomory(-1);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(ZRVmipopt(env, copy), 0) << errors;
    const int n = ZRVgetnumcols(env, copy), m = ZRVgetnumrows(env, copy);
    std::vector<double> best(n), slack(m);
    std::vector<char> row_sense(m);
    ASSERT_EQ(ZRVgetx(env, copy, best.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetslack(env, copy, slack.data(), 0, m - 1), 0);
    ASSERT_EQ(ZRVgetsense(env, copy, row_sense.data(), 0, m - 1), 0);
    for (int i = 0; i < m; ++i) {
      // The slack is rhs minus the activity.
      if (row_sense[i] != 'G') {
        ASSERT_GE(slack[i], -1e-6) << "row " << i;
      }
      if (row_sense[i] != 'L') {
        ASSERT_LE(slack[i], 1e-6) << "row " << i;
      }
    }
    ZRVfreeprob(env, &copy);

    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FRACCUTS, 2), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int space = 100000;
    int cuts = 0, nnz = 0, cut_surplus = 0, nz_surplus = 0;
    std::vector<int> begins(space + 1), ind(space);
    std::vector<double> val(space), rhs(space);
    std::vector<char> senses(space);
    ASSERT_EQ(ZRVEgrabactivecuts(env, lp, &cuts, &nnz, begins.data(), ind.data(), val.data(), senses.data(),
                                 rhs.data(), space, space, &cut_surplus, &nz_surplus),
              0);
    checked += cuts;
    for (int c = 0; c < cuts; ++c) {
      const int end = c + 1 < cuts ? begins[c + 1] : nnz;
      double a = 0;
      for (int k = begins[c]; k < end; ++k) a += val[k] * best[ind[k]];
      const double tol = 1e-6 * (1 + std::fabs(rhs[c]));
      if (senses[c] != 'G') {
        EXPECT_LE(a, rhs[c] + tol) << "cut " << c;
      }
      if (senses[c] != 'L') {
        EXPECT_GE(a, rhs[c] - tol) << "cut " << c;
      }
    }
    ASSERT_EQ(ZRVsetdefaults(env), 0);
  }
  if (loaded > 0) {
    EXPECT_GT(checked, 0) << "no active cut to check";
  }
}

}  // namespace
