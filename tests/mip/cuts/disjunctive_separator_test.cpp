// The disjunctive cut separator on small MIPs whose LP relaxation the
// library solves: every cut holds at every integer point of the model
// (enumerated over its box) and cuts off the LP optimum; branches without
// solutions and penalties against the cutoff move root bounds only where
// no better integer point lies; nothing happens without a budget or an
// optimal node LP; the user's tolerances are left as they were; the ratio
// test of the depth search; and whole runs on MIPLIB models.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../root_lp_fixture.h"
#include "hand_mip.h"
#include "mip/cut_families.h"
#include "mip/cuts/disjcut.h"
#include "mip/cuts/sep_disj.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/cut_types.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/work_progress.h"
#include "runtime/channel.h"
#include "runtime/param_access.h"

namespace {

// x integer in [0, 10], y continuous: min x + y with 2x - y >= 5. The LP
// optimum is x = 2.5, where no point with x <= 2 is feasible; the optimum
// is x = 3, y = 0.
HandMip closed_down_side() { return {"closed_down", 1, {1, 1}, {0, 0}, {10, 10}, "IC", {{{{0, 2}, {1, -1}}, 'G', 5}}}; }

// x integer in [0, 10], y and z in [0, 0.2]: min y + z with x + y - z = 2.5.
// Both sides of x = 2.5 are empty, while the tableau penalties of both are
// finite (y or z would have to move).
HandMip both_sides_closed() {
  return {"both_closed", 1, {0, 1, 1}, {0, 0, 0}, {10, 0.2, 0.2}, "ICC", {{{{0, 1}, {1, 1}, {2, -1}}, 'E', 2.5}}};
}

// A knapsack with a ranged row and a general integer: max 5a + 4b + 3c + 2d
// with 3a + 2b + 2c + 2d <= 6.5, 1 <= a + b + c <= 2.5, d in [0, 3].
HandMip ranged_knapsack() {
  return {"ranged", -1, {5, 4, 3, 2}, {0, 0, 0, 0}, {1, 1, 1, 3}, "BBBI",
          {{{{0, 3}, {1, 2}, {2, 2}, {3, 2}}, 'L', 6.5}, {{{0, 1}, {1, 1}, {2, 1}}, 'G', 1}}};
}

class DisjSeparatorTest : public RootLpTest {
 protected:
  DisjSettings settings{};
  void open(const HandMip &mip) {
    R.close();
    const std::string path = hand_mip_write(env, mip, "disj_");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(R.open(env, path, mip.name), 0) << R.failure;
    // The range of a ranged row does not survive every file form: set it.
    if (mip.name == "ranged") {
      int row = 1;
      char sense = 'R';
      double range = 1.5;
      ASSERT_EQ(ZRVchgsense(env, R.node_lp, 1, &row, &sense), 0);
      ASSERT_EQ(ZRVchgrngval(env, R.node_lp, 1, &row, &range), 0);
      ASSERT_EQ(R.solve(), 0) << R.failure;
    }
    list_candidates();
    disj_settings_read(env, &settings);
  }
  void list_candidates() {
    ASSERT_EQ(mipdata_control_infeasibility(env, R.node_lp, R.control, R.ctype.data(), nullptr, nullptr, 1), 0);
  }
  // One call; the private problem it makes is gone when it returns.
  int separate(int32_t *cuts, int64_t *nonzeros, int32_t budget = 100) {
    cutpool_set_clear_thread(env, R.rec->cut_pools, 0);
    DisjCall call{env, R.model, R.node_lp, R.control, R.rec, R.rec->cut_pools, 0, budget, 1000000, &settings};
    const int32_t objects = object_count();
    const int st = disj_cuts_separate(&call, cuts, nonzeros);
    EXPECT_EQ(object_count(), objects) << "a problem left behind";
    return st;
  }
  int32_t object_count() const {
    int32_t c = 0;
    for (const EnvObjectNode *o = env->objects; o; o = o->next) ++c;
    return c;
  }
  std::vector<PoolCut> cuts_in_pool() { return pool_cuts(CutType::Disjunctive); }
};

TEST_F(DisjSeparatorTest, CutsHoldAtEveryIntegerPointAndCutOffTheLpOptimum) {
  for (const HandMip &mip : {triangle(), packing(), covering(), ranged_knapsack()}) {
    SCOPED_TRACE(mip.name);
    open(mip);
    ASSERT_GT(R.control->frac_count, 0) << "the LP optimum is fractional";
    const std::vector<double> x = lp_point();
    int32_t cuts = 0;
    int64_t nonzeros = 0;
    ASSERT_EQ(separate(&cuts, &nonzeros), 0);
    const std::vector<PoolCut> found = cuts_in_pool();
    EXPECT_FALSE(found.empty());
    EXPECT_LE(int32_t(found.size()), cuts) << "the rest are moved root bounds";
    int64_t entries = 0;
    for (const PoolCut &c : found) {
      entries += int64_t(c.ind.size());
      EXPECT_EQ(c.tag, 1) << "no cut rows behind the node LP";
      EXPECT_GT(c.activity(x) - c.rhs, 1e-6) << "the cut keeps the LP optimum";
      mip.each_point([&](const std::vector<double> &p) {
        EXPECT_LE(c.activity(p), c.rhs + 1e-6 * (1 + std::fabs(c.rhs))) << "an integer point is cut off";
      });
    }
    EXPECT_EQ(nonzeros, entries);
    // Without an incumbent a bound moves only past a side without LP
    // solutions: every integer point stays inside.
    mip.each_point([&](const std::vector<double> &p) {
      for (int j = 0; j < R.n; ++j) {
        EXPECT_LE(R.rec->glob_lb[j], p[j]) << "column " << j;
        EXPECT_GE(R.rec->glob_ub[j], p[j]) << "column " << j;
      }
    });
  }
}

TEST_F(DisjSeparatorTest, EmptySidesMoveOnlyTheRootBoundTheyClose) {
  struct Case {
    HandMip mip;
    double lb, ub;  // root bounds of column 0 afterwards
  };
  // Both sides empty: the down side, solved first, ends the candidate.
  const Case cases[] = {{closed_down_side(), 3, 10}, {both_sides_closed(), 3, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mip.name);
    open(c.mip);
    ASSERT_EQ(R.control->frac_count, 1);
    int32_t cuts = 0;
    int64_t nonzeros = 0;
    ASSERT_EQ(separate(&cuts, &nonzeros), 0);
    EXPECT_EQ(cuts, 1);
    EXPECT_EQ(nonzeros, 0);
    EXPECT_TRUE(cuts_in_pool().empty());
    EXPECT_EQ(R.rec->glob_lb[0], c.lb);
    EXPECT_EQ(R.rec->glob_ub[0], c.ub);
  }
}

TEST_F(DisjSeparatorTest, PenaltiesReachingTheGapMoveBoundsWithoutACut) {
  // The cutoff just above the LP value: every candidate with a positive
  // penalty on a side loses that side; a candidate counts one cut
  // whether one side or both moved.
  open(covering());
  ASSERT_NE(R.rec->incumbent, nullptr);
  incumbent_apply_user_cutoff(env, R.rec->incumbent, R.objective() + 1e-7);
  std::vector<double> lb(R.rec->glob_lb, R.rec->glob_lb + R.n), ub(R.rec->glob_ub, R.rec->glob_ub + R.n);
  int32_t cuts = 0;
  int64_t nonzeros = 0;
  ASSERT_EQ(separate(&cuts, &nonzeros), 0);
  int32_t moved = 0;
  for (int j = 0; j < R.n; ++j) moved += R.rec->glob_lb[j] != lb[j] || R.rec->glob_ub[j] != ub[j];
  EXPECT_GT(moved, 0);
  EXPECT_EQ(cuts, moved);
  EXPECT_TRUE(cuts_in_pool().empty());
  // The cut limit counts the moves: one allowed, one made.
  open(covering());
  incumbent_apply_user_cutoff(env, R.rec->incumbent, R.objective() + 1e-7);
  ASSERT_EQ(separate(&cuts, &nonzeros, 1), 0);
  EXPECT_EQ(cuts, 1);
}

TEST_F(DisjSeparatorTest, NothingWithoutBudgetOrOptimalBasis) {
  open(triangle());
  {
    // The count sees a problem made on the environment.
    const int32_t before = object_count();
    int st = 0;
    Problem *p = lp_create_named(env, &st, "counted");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(object_count(), before + 1);
    lp_free(env, &p);
    EXPECT_EQ(object_count(), before);
  }
  int32_t cuts = -1;
  int64_t nonzeros = -1;
  EXPECT_EQ(separate(&cuts, &nonzeros, 0), 0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(nonzeros, 0);
  DisjCall call{env, R.model, R.node_lp, R.control, R.rec, R.rec->cut_pools, 0, 10, 0, &settings};
  EXPECT_EQ(disj_cuts_separate(&call, &cuts, &nonzeros), 0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(disj_cuts_separate(nullptr, &cuts, &nonzeros), 0);
  EXPECT_NE(disj_cuts_separate(&call, nullptr, &nonzeros), 0);
  // A bound change leaves the node LP without an optimal solution.
  int col = 0;
  char kind = 'U';
  double bound = 4;
  ASSERT_EQ(ZRVchgbds(env, R.node_lp, 1, &col, &kind, &bound), 0);
  EXPECT_EQ(separate(&cuts, &nonzeros), 0);
  EXPECT_EQ(cuts, 0);
  EXPECT_TRUE(cuts_in_pool().empty());
}

TEST_F(DisjSeparatorTest, UserTolerancesReadBackUnchanged) {
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPOPT, 1e-5), 0);
  ASSERT_EQ(ZRVsetintparam(env, kParamFinalCheck.number, 2), 0);
  for (const HandMip &mip : {triangle(), closed_down_side()}) {
    open(mip);
    int32_t cuts = 0;
    int64_t nonzeros = 0;
    ASSERT_EQ(separate(&cuts, &nonzeros), 0);
    double epopt = 0;
    int check = 0;
    ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_EPOPT, &epopt), 0);
    ASSERT_EQ(ZRVgetintparam(env, kParamFinalCheck.number, &check), 0);
    EXPECT_EQ(epopt, 1e-5);
    EXPECT_EQ(check, 2);
  }
  struct Case {
    double epopt, tol;
  };
  for (const Case &c : {Case{1e-6, 1e-8}, Case{1e-8, 1e-9}, Case{1e-9, 1e-9}, Case{1e-7, 1e-9}})
    EXPECT_DOUBLE_EQ(disj_branch_opt_tol(c.epopt), c.tol) << c.epopt;
}

std::vector<double> g_progress;  // forced reports as their value, unforced as -1 - value
int g_stop_at = -1;              // the report that answers stop

struct ProgressSpy {
  MipWorkProgressHooks saved = mip_work_progress_hooks;
  explicit ProgressSpy(int stop_at) {
    g_progress.clear();
    g_stop_at = stop_at;
    mip_work_progress_hooks.report = [](Environment *, const MipWorkProgress *p) {
      EXPECT_EQ(p->wherefrom, MIP_PROGRESS_DISJUNCTIVE);
      g_progress.push_back(p->force ? p->value : -1.0 - p->value);
      return static_cast<int>(g_progress.size()) == g_stop_at ? 114 : 0;
    };
  }
  ~ProgressSpy() { mip_work_progress_hooks = saved; }
};

TEST_F(DisjSeparatorTest, ProgressFromZeroToOneAndAStopRequestEndsTheCall) {
  open(covering());
  const int32_t candidates = R.control->frac_count;
  ASSERT_GT(candidates, 0);
  int32_t cuts = 0;
  int64_t nonzeros = 0;
  {
    ProgressSpy spy(-1);
    ASSERT_EQ(separate(&cuts, &nonzeros), 0);
    ASSERT_GE(g_progress.size(), 3u);
    EXPECT_EQ(g_progress.front(), 0.0);
    EXPECT_EQ(g_progress.back(), 1.0);
    EXPECT_EQ(g_progress[1], -1.0) << "the first candidate reports 0 of " << candidates;
  }
  ProgressSpy spy(2);
  EXPECT_EQ(separate(&cuts, &nonzeros), 114);
  EXPECT_EQ(g_progress.size(), 2u) << "no report after the stop";
}

// Every allocation of a call failing in turn: the call answers with a
// status or goes on without the candidate (warning once, when the display
// is on), and whatever it found holds at every integer point.
TEST_F(DisjSeparatorTest, FailedAllocationsAnswerWithAStatusOrDropTheCandidate) {
  std::string warnings;
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  msg_add_func_destination(env, warn, &warnings, [](void *h, const char *text) {
    static_cast<std::string *>(h)->append(text);
  });
  const HandMip mip = packing();
  bool warned = false;
  for (int64_t n = 1; n < 400; ++n) {
    open(mip);
    settings.display = 1;
    warnings.clear();
    int32_t cuts = 0;
    int64_t nonzeros = 0;
    mem_fail_after(n);
    const int st = separate(&cuts, &nonzeros);
    const bool fired = mem_fail_after(0) == 0;
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY || st < 0) << "allocation " << n << ": " << st;
    for (const PoolCut &c : cuts_in_pool())
      mip.each_point([&](const std::vector<double> &p) { EXPECT_LE(c.activity(p), c.rhs + 1e-6) << n; });
    if (warnings.find("Warning: memory low for generating disjunctive cuts.\n") != std::string::npos) {
      warned = true;
      EXPECT_EQ(st, 0);
      EXPECT_EQ(warnings.find("Warning: memory low", 1), std::string::npos) << "warned once";
    }
    if (!fired) break;
  }
  EXPECT_TRUE(warned);
}

TEST(DisjRatioTest, StepsBlockedByTheBoundsOfTheirStatuses) {
  struct Case {
    const char *what;
    std::vector<double> w, v;
    std::vector<int32_t> status;
    double t_plus;
    int32_t block_plus;
    double t_minus;
    int32_t block_minus;
  };
  const Case cases[] = {
      {"at lower: w < 0 limits the rise", {-2, 1}, {4, 3}, {0, 0}, 2, 0, -3, 1},
      {"at upper: w > 0 limits the rise", {2, -1}, {-4, -3}, {2, 2}, 2, 0, -3, 1},
      {"a free position blocks at 0", {1, 1}, {4, 0}, {0, 3}, 0, 1, -4, 0},
      {"basic and tiny entries ignored", {1, 1e-11}, {4, 1}, {1, 0}, 1e75, -1, -1e75, -1},
      {"a value past its bound gives step 0", {-1}, {-2}, {0}, 0, 0, -1e75, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> column(c.w.size());
    for (size_t i = 0; i < column.size(); ++i) column[i] = int32_t(i);
    DisjRatio r{};
    disj_ratio_test(int32_t(c.w.size()), c.w.data(), c.status.data(), column.data(), c.v.data(), &r, tick_default_counter());
    EXPECT_DOUBLE_EQ(r.t_plus, c.t_plus);
    EXPECT_EQ(r.block_plus, c.block_plus);
    EXPECT_DOUBLE_EQ(r.t_minus, c.t_minus);
    EXPECT_EQ(r.block_minus, c.block_minus);
  }
  std::vector<double> m(6, 7.0);
  disj_unit_row(1, 3, 2, m.data(), tick_default_counter());
  EXPECT_EQ(m, (std::vector<double>{7, 7, 7, 0, 0, 1}));
}

TEST(DisjSplitStrengthening, HandValuesAndNoneWithoutADifference) {
  struct Case {
    int32_t side;
    bool at_lower;
    double v, mu_p, nu_p, t;
  };
  const Case cases[] = {
      {0, true, 3, -1, 1, 1},    // q = -2: max(1, 1)
      {0, true, 0.5, -1, 1, 0},  // q = -1: max(0, -0.5)
      {0, false, -3, -1, 1, -1}, // q = 1: min(-1, -1)
      {1, true, 3, -1, 1, 1},    // q = 1: max(1, 1)
      {1, false, -3, -1, 1, -1}, // q = -2: min(-1, -1)
      {0, true, 3, -1, -1 + 1e-6, 0},
      {1, false, -3, 0.5, 0.5 - 0.5e-5, 0},
  };
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(disj_split_strengthening(c.side, c.at_lower, c.v, c.mu_p, c.nu_p), c.t)
        << c.side << " " << c.at_lower << " " << c.v << " " << c.mu_p << " " << c.nu_p;
}

// Two bases that differ only in the split column describe no cut.
TEST(DisjCutDerive, BasesDifferingOnlyInTheSplitColumnGiveNoCut) {
  // x0 in [0, 4] split at 1.5, x1 in [0, 4]; one row x0 + x1 + s = 3.
  const int64_t cb[] = {0, 1, 2, 3};
  const int32_t cr[] = {0, 0, 0};
  const double cv[] = {1, 1, 1};
  const int64_t rb[] = {0, 3};
  const int32_t rc[] = {0, 1, 2};
  const double rv[] = {1, 1, 1};
  const double obj[] = {-1, -1, 0}, lb[] = {0, 0, 0}, ub[] = {4, 4, 1e20}, rhs[] = {3};
  const int32_t slack_row[] = {0};
  const double slack_coef[] = {1};
  const char ctype[] = "II";
  const DisjStandardForm sf{2, 3, 1, 1, cb, cr, cv, rb, rc, rv, obj, lb, ub, rhs, slack_row, slack_coef, ctype};
  std::vector<double> d3(3 * 3, 0.0), d1(4, 0.0), dn(2 * 2, 0.0);
  std::vector<int32_t> i3(4 * 3, 0), i1(2, 0), in(2 * 2, 0);
  DisjCutScratch s{d3.data(), d3.data() + 3, d3.data() + 6, i3.data(), i3.data() + 3, i3.data() + 6,
                   d1.data(), i1.data(), d1.data() + 2, in.data(), dn.data(), in.data() + 2, dn.data() + 2};
  const double xbar[] = {1.5, 1.5, 0};
  std::vector<int32_t> sd = {kDisjAtUpper, kDisjBasic, kDisjAtLower}, su = {kDisjAtLower, kDisjBasic, kDisjAtLower};
  const double dj_d[] = {-1, 0, 1}, dj_u[] = {1, 0, 1};
  DisjBranch down{-3, dj_d, sd.data()}, up{-3, dj_u, su.data()};
  DisjCutInput in_{nullptr, nullptr, &sf, xbar, 0, 1, 2, 1, nullptr, 0, &s};
  DisjOutcome outcome = DisjOutcome::Cut;
  int32_t nnz = -1;
  double r = -1;
  EXPECT_EQ(disj_cut_derive(&in_, &down, &up, &outcome, &nnz, &r), 0);
  EXPECT_EQ(outcome, DisjOutcome::NoCut);
  EXPECT_EQ(nnz, 0);
  EXPECT_EQ(sd[0], kDisjAtUpper) << "the split column's down status is put back";
}

// Whole runs with the disjunctive family alone.
class DisjunctiveRun : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  void only_disjunctive(int level) {
    ASSERT_EQ(cut_families_only(env, ZRV_PARAM_DISJCUTS, level), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  }
};

TEST_F(DisjunctiveRun, RootCutsOnMiplibModelsAndNoneWhenOff) {
  int ran = 0;
  for (const char *name : {"p0033", "lseu", "mod008", "vpm1"}) {
    SCOPED_TRACE(name);
    for (int level : {3, -1}) {
      if (!load(name)) break;
      only_disjunctive(level);
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
      int n = -1;
      ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::Disjunctive), &n), 0);
      if (level == 3) EXPECT_GT(n, 0);
      else EXPECT_EQ(n, 0);
      double bound = 0;
      ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
      const double opt = miplib3_optimum(name), s = ZRVgetobjsen(env, lp);
      EXPECT_LE(s * bound, s * opt + 1e-6 * std::max(1.0, std::fabs(opt)));
      ASSERT_EQ(ZRVsetdefaults(env), 0);
      ++ran;
    }
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

TEST_F(DisjunctiveRun, CutStatisticsNameTheDisjunctiveCuts) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  std::string results;
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  msg_add_func_destination(env, res, &results, sink);
  only_disjunctive(3);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  int n = 0;
  ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::Disjunctive), &n), 0);
  ASSERT_GT(n, 0);
  EXPECT_NE(results.find("Disjunctive cuts applied:  " + std::to_string(n) + "\n"), std::string::npos) << results;
}

TEST_F(DisjunctiveRun, OptimaReachedWithDisjunctiveCuts) {
  // The hand model whose down side is empty: the root raises the bound of
  // x to 3 and the search still ends at the optimum.
  const std::string path = hand_mip_write(env, closed_down_side(), "disj_run_");
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
  only_disjunctive(3);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, closed_down_side().optimum(), 1e-9);
  ASSERT_EQ(ZRVsetdefaults(env), 0);
  for (const char *name : {"p0033", "lseu"}) {
    SCOPED_TRACE(name);
    if (!load(name)) continue;
    only_disjunctive(3);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 101 || stat == 102) << stat;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    const double opt = miplib3_optimum(name);
    EXPECT_NEAR(obj, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
    ASSERT_EQ(ZRVsetdefaults(env), 0);
  }
}

}  // namespace
