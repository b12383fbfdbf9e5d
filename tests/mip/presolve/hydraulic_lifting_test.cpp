// Lifting of single rows by sub-MIPs on small presolve records: hand-solved
// rows, rows left alone, the switch, and on random rows over up to 12
// binaries and small integers the same integer points by enumeration, also
// when the sub-MIPs stop within a wide gap; failing allocations keep the
// rows already lifted and the record consistent.
#include "mip/presolve/hydraulic_lifting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/presolve/mip_presolve_steps.h"
#include "mip/presolve/mip_reduction_fixture.h"
#include "mip/prop/cut_lifting_submip.h"
#include "runtime/status_codes.h"

namespace {

constexpr int kRandomModels = 1000;    // per setting of the sub-MIPs
constexpr int kSanitizerModels = 60;   // of them in the sanitizer builds

class MipHydraulicLift : public MipReductionTest {
 protected:
  void expect_consistent() {
    expect_copies_agree();
    int32_t bad = -1;
    EXPECT_EQ(presolve_check_activity(d, &bad), 1) << "row " << bad;
  }
  void random_rows_keep_points(int first, int last);
};

TEST_F(MipHydraulicLift, HandSolvedRows) {
  struct Case {
    const char *name;
    std::string types;
    std::vector<double> lb, ub, a;
    char sense;
    double rhs;
    std::vector<double> want;
    double want_rhs;
    int64_t modifications;
  };
  const std::vector<Case> cases = {
      // Largest reachable activity 2; neither fixing of x leaves slack.
      {"2x + 2y <= 3", "BB", {0, 0}, {1, 1}, {2, 2}, 'L', 3, {2, 2}, 2, 1},
      {"x + y <= 1.5", "BB", {0, 0}, {1, 1}, {1, 1}, 'L', 1.5, {1, 1}, 1, 1},
      {"'G' row", "BB", {0, 0}, {1, 1}, {-2, -2}, 'G', -3, {-2, -2}, -2, 1},
      // x = 1 leaves 2 of the side unused: x's coefficient rises to 3.
      {"lift up", "BB", {0, 0}, {1, 1}, {1, 3}, 'L', 3, {3, 3}, 3, 1},
      // General integers: the side alone drops to the reachable 6.
      {"integer columns", "II", {0, 0}, {3, 3}, {2, 2}, 'L', 7, {2, 2}, 6, 1},
      // A row no point can violate: each binary at 0 leaves its whole
      // coefficient unused, so every coefficient (and the side) goes to 0.
      {"redundant row", "BBB", {0, 0, 0}, {1, 1, 1}, {2, 1, 1}, 'L', 4, {0, 0, 0}, 0, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.a.size();
    start_mip(dense(1, std::vector<double>(n, 0.0), c.lb, c.ub, {c.a}, {c.sense}, {c.rhs}), c.types);
    results.clear();
    HydraulicLiftStats stats{};
    ASSERT_EQ(mip_presolve_hydraulic_lifting(env, d, nullptr, &stats), 0) << results;
    EXPECT_EQ(row(0), c.want);
    EXPECT_DOUBLE_EQ(d->row_rhs[0], c.want_rhs);
    EXPECT_EQ(stats.modifications, c.modifications);
    EXPECT_EQ(results, "Hydraulic lifting modified " + std::to_string(c.modifications) + " coefficients\n");
    // A row left without entries goes, counted as removed.
    const bool empty = c.want == std::vector<double>(n, 0.0);
    EXPECT_EQ(removed_row(0), empty);
    EXPECT_EQ(d->rows_removed, empty ? 1 : 0);
    expect_consistent();
    expect_given_points_kept();
  }
}

TEST_F(MipHydraulicLift, RowsLeftAlone) {
  struct Case {
    const char *name;
    std::string types;
    std::vector<double> lb, ub, a;
    char sense;
    double rhs;
  };
  const std::vector<Case> cases = {
      {"equality", "BB", {0, 0}, {1, 1}, {2, 2}, 'E', 2},
      {"one integer column", "BC", {0, 0}, {1, 1}, {2, 2}, 'L', 3},
      // Integer columns fixed: one integer point only.
      {"fixed integer columns", "II", {1, 0}, {1, 0}, {2, 2}, 'L', 3},
      // 2^34 points of 34 binaries, at least 1e10.
      {"too many points", std::string(34, 'B'), std::vector<double>(34, 0.0), std::vector<double>(34, 1.0),
       std::vector<double>(34, 2.0), 'L', 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.a.size();
    start_mip(dense(1, std::vector<double>(n, 0.0), c.lb, c.ub, {c.a}, {c.sense}, {c.rhs}), c.types);
    results.clear();
    ASSERT_EQ(mip_presolve_hydraulic_lifting(env, d), 0) << results;
    EXPECT_EQ(row(0), c.a);
    EXPECT_EQ(d->row_rhs[0], c.rhs);
    EXPECT_EQ(results, "");
  }
  // 2^33 points stay below 1e10: the row is lifted.
  start_mip(dense(1, std::vector<double>(33, 0.0), std::vector<double>(33, 0.0), std::vector<double>(33, 1.0),
                  {std::vector<double>(33, 2.0)}, {'L'}, {3}),
            std::string(33, 'B'));
  ASSERT_EQ(mip_presolve_hydraulic_lifting(env, d), 0) << results;
  EXPECT_EQ(d->row_rhs[0], 2);
}

// The step runs under its switch (hidden parameter 1092, off by default).
TEST_F(MipHydraulicLift, RunsOnlyWhenSwitchedOn) {
  start_mip(dense(1, {0, 0}, {0, 0}, {1, 1}, {{2, 2}}, {'L'}, {3}), "BB");
  EXPECT_EQ(d->hydraulic_lifting, 0);
  MipPresolveRun run{};
  run.env = env;
  run.lp = lp;
  run.pd = d;
  bool ran = true;
  ASSERT_EQ(mippre_step_run(&run, MIPPRE_HYDRAULIC_LIFTING, 0, true, &ran), 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(d->row_rhs[0], 3);
  d->hydraulic_lifting = 1;
  ASSERT_EQ(mippre_step_run(&run, MIPPRE_HYDRAULIC_LIFTING, 0, true, &ran), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(d->row_rhs[0], 2);
}

// Random rows: the lifted rows have exactly the integer points of the given
// ones, with the default sub-MIPs and with sub-MIPs that stop as soon as
// their incumbent is within 100% of their bound (status 102). The second
// shows that every amount is a proven bound: an incumbent's value could
// exceed the true unused slack there and cut points off. Models first to
// last - 1 of one random sequence per setting; the earlier ones are drawn
// and passed over, so the two tests below together check the whole
// sequence once.
void MipHydraulicLift::random_rows_keep_points(int first, int last) {
  SubmipLiftRules wide;
  wide.gain = 0.001;
  wide.mip_gap = 1.0;
  const SubmipLiftRules *choices[] = {nullptr, &wide};
  for (const SubmipLiftRules *rules : choices) {
    SCOPED_TRACE(rules ? "wide gap" : "defaults");
    std::mt19937 rng(92);
    int lifted = 0, gap_stops = 0;
    for (int trial = 0; trial < last; ++trial) {
      SCOPED_TRACE(trial);
      start_random_rows(rng, {.max_binaries = 12});
      if (trial < first) continue;
      HydraulicLiftStats stats{};
      ASSERT_EQ(mip_presolve_hydraulic_lifting(env, d, rules, &stats), 0) << results;
      lifted += stats.rows_changed > 0;
      gap_stops += stats.gap_stops;
      expect_consistent();
      expect_given_points_kept();
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(lifted, (last - first) / 3);
    if (rules) {
      EXPECT_GT(gap_stops, 0) << "no sub-MIP stopped within its gap";
    }
  }
}

TEST_F(MipHydraulicLift, RandomRowsKeepTheirIntegerPoints) { random_rows_keep_points(0, kSanitizerModels); }

// The rest of the sequence (optimized builds only: each model's sub-MIPs
// and enumeration take long under the sanitizers).
TEST_F(MipHydraulicLift, RandomRowsKeepTheirIntegerPointsOnMoreModels) {
  random_rows_keep_points(kSanitizerModels, kRandomModels);
}

TEST_F(MipHydraulicLift, FailuresKeepTheRowsLifted) {
  EXPECT_EQ(mip_presolve_hydraulic_lifting(env, nullptr), ZRVERR_NULL_POINTER);
  const DenseModel m =
      dense(1, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{2, 2, 0, 0}, {0, 0, 1, 3}}, {'L', 'L'}, {3, 3});
  start_mip(m, "BBBB");
  const int64_t total = allocations_made([&] { EXPECT_EQ(mip_presolve_hydraulic_lifting(env, d), 0); });
  ASSERT_GT(total, 0);
  bool kept_some = false;
  const int64_t step = total / 40 + 1;
  for (int64_t nth = 1; nth <= total; nth += step) {
    SCOPED_TRACE(nth);
    start_mip(m, "BBBB");
    HydraulicLiftStats stats{};
    int st = 0;
    {
      FailAllocation fail(nth);
      st = mip_presolve_hydraulic_lifting(env, d, nullptr, &stats);
    }
    if (st != 0 && stats.modifications > 0) kept_some = true;
    expect_consistent();
    expect_given_points_kept();
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(kept_some) << "no failure came after a lifted row";
}

}  // namespace
