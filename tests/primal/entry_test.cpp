// The primal optimizer entry refuses what it cannot solve and restores its
// parameters; the exported release of stored primal norms.
#include <cstring>

#include "primal_fixture.h"
#include "simplex/primal/primal_control.h"
#include "simplex/pricing/primal_pricing.h"
#include "simplex/primal/primal_work.h"
#include "simplex/common/column_space.h"
#include "zarno.h"

namespace {

// Minimises x0 + x1 subject to x0 + x1 >= 1 with both columns in [0, 10], so the optimum is 1.
DenseModel tiny() {
  return lp_model(1, {1, 1}, {{1, 1}}, {'G'}, {1}, {0, 0}, {10, 10});
}

TEST_F(PrimalTest, RefusesWhatItCannotSolve) {
  Problem *lp = model(tiny());
  EXPECT_EQ(primal_optimize(nullptr, lp, nullptr), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(primal_optimize(env, nullptr, nullptr), ZRVERR_NO_PROBLEM);
  struct Case {
    int32_t type;
    int status;
  } cases[] = {{PROBTYPE_MILP, 1017}, {PROBTYPE_QP, 1018}, {PROBTYPE_QCP, 1031}, {PROBTYPE_MIQP, 1017}};
  // Only the type field is overwritten while the data stays that of an LP, so the status comes
  // from the type alone. It goes back to PROBTYPE_LP before the next case.
  for (const Case &c : cases) {
    lp->probtype = c.type;
    EXPECT_EQ(primal_optimize(env, lp, nullptr), c.status) << c.type;
    lp->probtype = PROBTYPE_LP;
    EXPECT_EQ(lp->solution, nullptr) << "a refused call leaves no solution";
  }
  lp_free(env, &lp);
}

TEST_F(PrimalTest, PricingKindOutsideItsRangeIsRefused) {
  Problem *lp = model(tiny());
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  double mk = 0.01;
  int restart = 1;
  // The two values lie just outside -1 to 4, and both the main loop and the setup for the dual
  // have to turn them down with 1257.
  for (int kind : {-2, 5}) {
    EXPECT_EQ(primal_simplex_main(env, lp, 0, 0, 0, nullptr, kind, &mk, 0, &restart, 0), 1257) << kind;
    EXPECT_EQ(primal_setup_for_dual(env, lp, kind), 1257) << kind;
  }
  lp_free(env, &lp);
}

// The parameters the entry and the main loop change for a call are back to
// the caller's values after every return, also after an error.
TEST_F(PrimalTest, ParametersAreRestoredOnEveryReturn) {
  Problem *lp = model(tiny());
  // The two arrays pair up by position. ADVIND is set to 2, not the 1 that the allocation test
  // below finds without setting it, so a reset to that value would show.
  const int nums[] = {ZRV_PARAM_ADVIND, ZRV_PARAM_PERIND, 1043, 1137, 1017, 1120};
  const int values[] = {2, 1, 1, 0, 1, 0};
  for (size_t k = 0; k < 6; ++k) set_int(nums[k], values[k]);
  for (int32_t type : {PROBTYPE_LP, PROBTYPE_QP}) {
    lp->probtype = type;
    // The result is not checked, because the parameters must come back whether the type is
    // accepted or, as primal_optimize does for a QP, refused with 1018.
    solve(lp);
    lp->probtype = PROBTYPE_LP;
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(get_int(nums[k]), values[k]) << nums[k] << " type " << type;
  }
  lp_free(env, &lp);
}

TEST_F(PrimalTest, KillingPrimalNormsFreesThemOnlyOnASingleProblem) {
  Problem *lp = model(tiny());
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(ZRVkillpnorms(lp), 0) << "nothing stored, nothing to do";
  ASSERT_EQ(lp_start_new(lp), 0);
  StartRecord *s = lp->start;
  // Sized for the tiny model: two columns, one row. The start record holds the arrays from here
  // on, and the accepted ZRVkillpnorms call below releases them.
  s->pnorm_col = static_cast<double *>(mem_calloc(2, sizeof(double)));
  s->pnorm_row = static_cast<double *>(mem_calloc(1, sizeof(double)));
  s->pnorm_count = 2;
  lp->probtype = PROBTYPE_FIXEDMILP;
  EXPECT_EQ(splx_kill_pnorms(env, lp), 1023);
  EXPECT_EQ(ZRVkillpnorms(lp), 1023);
  EXPECT_NE(s->pnorm_col, nullptr) << "a refused call keeps the norms";
  lp->probtype = PROBTYPE_LP;
  EXPECT_EQ(ZRVkillpnorms(lp), 0);
  EXPECT_EQ(s->pnorm_col, nullptr);
  EXPECT_EQ(s->pnorm_row, nullptr);
  EXPECT_EQ(s->pnorm_count, 0);
  EXPECT_EQ(ZRVkillpnorms(nullptr), 1002);
  lp_free(env, &lp);
}

// ---------------------------------------------------------------------------
// Display-2 lines.

class PrimalLogTest : public PrimalTest {
 protected:
  Problem *lp = nullptr;
  void SetUp() override {
    PrimalTest::SetUp();
    // One user column, one range row ('R') and one 'L' row: columns x, the
    // range column of row "rr", the slack of row "ll", then a unit column.
    DenseModel m = lp_model(1, {1}, {{1}, {1}}, {'R', 'L'}, {1, 4}, {0}, {5}, {2, 0});
    m.colnames = {"x"};
    m.rownames = {"rr", "ll"};
    lp = model(m);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_simplex_state_init(lp, 2, 0.01), 0);
    ASSERT_EQ(lp_solution_init(lp, 1, lp_ticks(env)), 0);
    ASSERT_EQ(primal_init_work(env, lp), 0);
    // Phase 2 leaves the place after the iteration number blank, where phase 1 prints an I.
    lp->primal_work->phase = 2;
  }
  void TearDown() override {
    lp_free(env, &lp);
    PrimalTest::TearDown();
  }
  // Puts one pivot into the solver state by hand and returns the text logged for it. Clearing
  // results first keeps earlier lines out of the comparison.
  std::string line(int32_t entering, int32_t leaving, int32_t entering_status, double value) {
    results.clear();
    lp->solution->itcnt = 7;
    lp->solution->objective = value;
    lp->simplex->entering_col = entering;
    lp->simplex->leaving_col = leaving;
    // This status selects the end of the line: a basic entering column is followed by the leaving
    // variable's label, one at a bound by the bound it goes to.
    lp->solution->status_all[entering] = entering_status;
    primal_log_iteration_detail(env, lp);
    return results;
  }
};

TEST_F(PrimalLogTest, DetailLineLabelsEachKindOfVariable) {
  const LpData *d = lp->data;
  ASSERT_EQ(d->ncols_total, 2);
  // The range row has its range column and no slack, so only row ll adds one, at index 2. The next
  // unit column therefore gets index 3.
  ASSERT_EQ(d->ncols_slack, 3);
  std::string s = line(0, 1, SPLX_BASIC, 1.5);
  EXPECT_EQ(s, std::string("     7   ") + std::string(12, ' ') + "1.500000" + std::string(22, ' ') + "x" +
                   std::string(15, ' ') + "rr range\n");
  ASSERT_EQ(splx_add_unit_column(lp, 0), 3);
  // The first 29 characters are the 9-wide iteration part and the 20-wide objective; the rest is
  // two labels, each right-aligned in 23.
  s = line(2, 3, SPLX_BASIC, 1.5);
  EXPECT_EQ(s.substr(29), std::string(15, ' ') + "ll slack" + std::string(15, ' ') + "rr artif\n");
  EXPECT_EQ(line(0, 1, SPLX_AT_UPPER, 2e11).substr(9), std::string(8, ' ') + "2.000000e+11" + std::string(22, ' ') + "x" +
                                                          "    goes to upper bound\n");
  EXPECT_NE(line(0, 1, SPLX_AT_LOWER, 1).find("goes to lower bound\n"), std::string::npos);
  lp->primal_work->phase = 1;
  EXPECT_EQ(line(0, 1, SPLX_AT_LOWER, 1).substr(0, 9), "     7  I");
}

}  // namespace

// ---------------------------------------------------------------------------
// Failed allocations anywhere in a solve: the call answers 1001 or ends with
// a status, never crashes, and gives the parameters back.

#include "alloc_failure.h"
#include "test_data.h"

namespace {

TEST_F(PrimalTest, EveryFailedAllocationEndsCleanly) {
  SKIP_WITHOUT_TEST_DATA("netlib/afiro.mps.gz");
  const std::string path = data_path("netlib/afiro.mps.gz");
  set_int(ZRV_PARAM_PREIND, 0);
  int64_t total = 0;
  {
    Problem *lp = empty("afiro");
    ASSERT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    mem_fail_after(int64_t{1} << 40);
    ASSERT_EQ(solve(lp), 0);
    // The budget is far too large to run out, so what was used of it is the number of allocations
    // in one undisturbed solve.
    total = (int64_t{1} << 40) - mem_fail_after(0);
    lp_free(env, &lp);
  }
  ASSERT_GT(total, 10);
  int failed = 0, solved = 0;
  // Steps through the allocations in about 150 to 300 runs when there are many: a total of 1000
  // gives step 6 and 167 runs. Below 300 the step is 1 and each allocation is tried.
  for (int64_t n = 1; n <= total; n += std::max<int64_t>(1, total / 150)) {
    Problem *lp = empty("afiro");
    ASSERT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    int r;
    {
      // The problem is read before this point, so n counts allocations of the solve alone. The
      // block ends the object's life before the second solve, which has to succeed.
      FailAllocation f(n);
      r = solve(lp);
    }
    // A solve may also get by without the memory it was refused, so 0 is accepted as well; other
    // codes fail the test.
    if (r == ZRVERR_NO_MEMORY) {
      ++failed;
    } else {
      EXPECT_EQ(r, 0) << "allocation " << n;
      ++solved;
    }
    EXPECT_EQ(get_int(ZRV_PARAM_ADVIND), 1) << n;
    EXPECT_EQ(get_int(1137), 0) << n;
    EXPECT_EQ(get_int(1120), 0) << n;
    // The problem stays usable: a later solve reaches the optimum.
    ASSERT_EQ(solve(lp), 0) << n;
    EXPECT_EQ(lp->solstat, ZRV_STAT_OPTIMAL) << n;
    lp_free(env, &lp);
  }
  // Guards against a sweep that passes only because no failure ever reached the solver.
  EXPECT_GT(failed, 0);
}

}  // namespace
