// Polishing after the search (when it is due, its messages, the run without
// a solution), the MIP time summary and the root fixing test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/search/mip_driver.h"
#include "mip/search/polishing_start.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "runtime/params.h"

namespace {

// Each test gets a fresh results string that receives what is printed on the results channel, so
// the tests can compare the printed text character by character, blank lines included.
class PolishTest : public MipTest {
 protected:
  std::string results;
  void SetUp() override {
    MipTest::SetUp();
    // Four channels come back, but only the results one is given a destination. Text sent to the
    // other three does not reach the string.
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
  }
  // A MIP of a binary and an integer column with its solve record.
  void make_mip() {
    // The order matters: the types need the two columns to exist, the pending edits are flushed
    // before the MIP record is ensured, and the solve state is set up last. Tests read
    // lp->mip->solve only after this has succeeded, hence their ASSERT_NO_FATAL_FAILURE around the
    // call.
    add_cols(2);
    char types[] = {'B', 'I'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
  }
  std::string message(int reported, int by_condition, double polish_time) {
    char buf[1024];
    mip_polish_message(env, reported, by_condition, polish_time, buf, sizeof buf);
    return buf;
  }
};

TEST_F(PolishTest, Messages) {
  EXPECT_EQ(message(105, 0, 10), "\nNode limit exceeded.\nSpending an additional 10 seconds polishing solution.\n\n");
  // A large polishing time changes the number format: 10 prints as a plain number, 2e6 in exponent
  // form with four decimals.
  EXPECT_EQ(message(107, 0, 2e6),
            "\nTime limit exceeded.\nSpending an additional 2.0000e+06 seconds polishing solution.\n\n");
  // With by_condition set, the text names the parameter that triggered polishing instead of the
  // limit that was hit. Status 102 names both gap parameters, since it does not tell which gap was
  // met.
  struct Case {
    int reported;
    const char *name;
  } cases[] = {{102, "PolishAfterEpGap, PolishAfterEpAGap"},
               {104, "PolishAfterIntSol"},
               {105, "PolishAfterNode"},
               {107, "PolishAfterTime"},
               {131, "PolishAfterDetTime"},
               {203, "PolishAfterIteration"},
               {113, "Aborted"}};
  for (const Case &c : cases)
    EXPECT_EQ(message(c.reported, 1, 0),
              std::string("\nStarting condition for polishing reached (") + c.name +
                  ").\nStarting solution polishing.\n\n");
}

TEST_F(PolishTest, DueByConditionOrPolishTime) {
  // Defaults: nothing is due.
  for (int s : {101, 102, 104, 105, 106, 107, 108, 109, 110, 131, 132, 203})
    EXPECT_EQ(mip_polish_due(env, s), 0) << s;
  // One node condition covers both node limit statuses, 105 and 106, but not the time limit status
  // 107.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_POLISHAFTERNODE, 10), 0);
  EXPECT_EQ(mip_polish_due(env, 105), 1);
  EXPECT_EQ(mip_polish_due(env, 106), 1);
  EXPECT_EQ(mip_polish_due(env, 107), 0);
  // The comparison is strict: with both values at 10 the polishing condition is not below the
  // limit, so stopping at node 10 is a genuine end of the run.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 10), 0);  // not below the node limit
  EXPECT_EQ(mip_polish_due(env, 105), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHAFTEREPGAP, 0.01), 0);
  EXPECT_EQ(mip_polish_due(env, 102), 1);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 100), 0);
  // Here 5 is below the time limit of 100 set just before, so the condition counts.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHAFTERTIME, 5), 0);
  EXPECT_EQ(mip_polish_due(env, 108), 1);
  // A polishing time (which excludes the polish-after conditions) makes
  // every stopping status due, never an optimum.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_POLISHAFTERNODE, 9223372036800000000LL), 0);
  // The three conditions are cleared before the polishing time is set, because the two ways of
  // asking for polishing exclude each other.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHAFTEREPGAP, 0), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHAFTERTIME, 1e75), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHTIME, 5), 0);
  for (int s : {109, 110, 113, 114, 203, 204}) EXPECT_EQ(mip_polish_due(env, s), 1) << s;
  EXPECT_EQ(mip_polish_due(env, 101), 0);
  EXPECT_EQ(mip_polish_due(env, 103), 0);
}

TEST_F(PolishTest, ReportedStatus) {
  // A 102 becomes 101 only when the last two arguments are both zero. A 2 in the third or a 1 in
  // the fourth is enough to keep 102.
  EXPECT_EQ(mip_reported_status(102, 1, 0, 0), 101);
  EXPECT_EQ(mip_reported_status(102, 1, 2, 0), 102);
  EXPECT_EQ(mip_reported_status(102, 1, 0, 1), 102);
  // The second argument picks between paired statuses: with 1, 106 is reported as 105 and 204 as
  // 203; with 0, 106 stays.
  EXPECT_EQ(mip_reported_status(106, 1, 9, 0), 105);
  EXPECT_EQ(mip_reported_status(106, 0, 9, 0), 106);
  EXPECT_EQ(mip_reported_status(204, 1, 0, 0), 203);
}

TEST_F(PolishTest, NothingToPolish) {
  ASSERT_NO_FATAL_FAILURE(make_mip());
  MipSolveRecord *rec = lp->mip->solve;
  ASSERT_NE(rec, nullptr);
  // Not due: the status passes unchanged, nothing printed.
  EXPECT_EQ(mip_polish_start(env, lp, lp, rec, 106), 106);
  EXPECT_EQ(results, "");
  // Now polishing is due for 106, but no incumbent has been stored, so the call ends with 110 and
  // a message instead of a search.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHTIME, 5), 0);
  double epgap = 0;
  ZRVgetdblparam(env, ZRV_PARAM_EPGAP, &epgap);
  EXPECT_EQ(mip_polish_start(env, lp, lp, rec, 106), 110);
  EXPECT_EQ(results, "\nPolishing requested, but no solution to polish.\n\n");
  double after = 0;
  ZRVgetdblparam(env, ZRV_PARAM_EPGAP, &after);
  EXPECT_EQ(after, epgap);
  // Quiet with the display off.
  results.clear();
  // The display setting silences only the text; the returned status is still 110.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  EXPECT_EQ(mip_polish_start(env, lp, lp, rec, 106), 110);
  EXPECT_EQ(results, "");
}

TEST_F(PolishTest, WithASolutionAnnouncesAndPutsEverythingBack) {
  ASSERT_NO_FATAL_FAILURE(make_mip());
  MipSolveRecord *rec = lp->mip->solve;
  ASSERT_NE(rec->incumbent, nullptr);
  int32_t accepted = 0;
  // Stores an incumbent with objective 5.0, which takes the call past the check for a solution to
  // polish.
  ASSERT_EQ(incumbent_update_simple(rec->incumbent, env, 0, 0, 0, 0, 5.0, 0, 0, &accepted), 0);
  ASSERT_TRUE(incumbent_exists(rec->incumbent));
  // An arbitrary recognisable value, so the check below shows that the record's interval survives
  // the call.
  rec->checkpoint_interval = 777;
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHTIME, 10), 0);
  double gap = 0, tilim = 0;
  ZRVgetdblparam(env, ZRV_PARAM_EPGAP, &gap);
  ZRVgetdblparam(env, ZRV_PARAM_TILIM, &tilim);
  // Without the tree search polishing cannot run and says so by its status,
  // after the announcement (the search is taken out when this program holds it).
  auto *const tree_search = mip_driver_hooks()->tree_search;
  // The hook table is shared by the whole program, so the pointer is put back right after the
  // call; otherwise later tests would run without a search.
  mip_driver_hooks()->tree_search = nullptr;
  EXPECT_EQ(mip_polish_start(env, lp, lp, rec, 106), 1811);
  mip_driver_hooks()->tree_search = tree_search;
  EXPECT_EQ(results, "\nNode limit exceeded.\nSpending an additional 10 seconds polishing solution.\n\n");
  // Starting at -1 keeps a failed read from passing as an unchanged parameter.
  double gap_after = -1, tilim_after = -1;
  ZRVgetdblparam(env, ZRV_PARAM_EPGAP, &gap_after);
  ZRVgetdblparam(env, ZRV_PARAM_TILIM, &tilim_after);
  EXPECT_EQ(gap_after, gap);
  EXPECT_EQ(tilim_after, tilim);
  EXPECT_EQ(rec->checkpoint_interval, 777);
  int64_t checkpoint = -5;
  param_get_long(env, 2116, &checkpoint);
  EXPECT_EQ(checkpoint, 0);
}

// The search that polishes runs its heuristics without a tick budget: the
// control record's copy of the effort multiplier, which the heuristic runner
// sizes every budget by, says so while it runs and is put back after.
double g_effort_in_search = 0.0;
// Takes the place of the tree search: it notes the effort in force at the moment the search is
// called, then stops at once with a node limit status.
int record_effort(Environment *, Problem *, Problem *lp) {
  g_effort_in_search = lp->mip->control->heur.effort;
  return ZRV_MIP_NODE_LIMIT;
}
int no_reinstall(Environment *, Problem *) { return 0; }

TEST_F(PolishTest, HeuristicsRunWithoutBudgetWhilePolishing) {
  ASSERT_NO_FATAL_FAILURE(make_mip());
  // The control record must exist before polishing starts, since the effort multiplier is read
  // from it here and inside the hook.
  ASSERT_EQ(mip_control_create(env, lp), 0);
  MipSolveRecord *rec = lp->mip->solve;
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update_simple(rec->incumbent, env, 0, 0, 0, 0, 5.0, 0, 0, &accepted), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHTIME, 10), 0);
  const double before = lp->mip->control->heur.effort;
  // If the multiplier were already 1e75, the test could not tell a raised value from an untouched
  // one.
  ASSERT_LT(before, 1e75);
  MipDriverHooks saved = *mip_driver_hooks();
  mip_driver_hooks()->tree_search = record_effort;
  mip_driver_hooks()->install_root_node = no_reinstall;
  // Zero differs from the expected 1e75, so a search that is never called fails the test.
  g_effort_in_search = 0.0;
  const int st = mip_polish_start(env, lp, lp, rec, ZRV_MIP_NODE_LIMIT);
  *mip_driver_hooks() = saved;
  EXPECT_EQ(st, ZRV_MIP_NODE_LIMIT);
  EXPECT_EQ(g_effort_in_search, 1e75);
  EXPECT_EQ(lp->mip->control->heur.effort, before);
}

TEST_F(PolishTest, TimeReport) {
  // The totals are sums of the two phases: 1.5 + 2.25 = 3.75 seconds and 100 + 300 = 400 ticks.
  // The last two figures, 0.5 and 0.25, are printed only with more than one thread.
  MipTimeFigures f{1.5, 100.0, 2.25, 300.0, 1, 0.5, 0.25};
  mip_time_report_print(env, &f, 0);
  EXPECT_EQ(results,
            "\nRoot node processing (before b&c):\n"
            "  Real time             =    1.50 sec. (100.00 ticks)\n"
            "Sequential b&c:\n"
            "  Real time             =    2.25 sec. (300.00 ticks)\n"
            "                          ------------\n"
            "Total (root+branch&cut) =    3.75 sec. (400.00 ticks)\n");
  results.clear();
  f.threads = 4;
  mip_time_report_print(env, &f, 0);
  EXPECT_NE(results.find("Parallel b&c, 4 threads:\n"), std::string::npos);
  EXPECT_NE(results.find("  Sync time (average)   =    0.50 sec.\n  Wait time (average)   =    0.25 sec.\n"),
            std::string::npos);
  results.clear();
  mip_time_report_print(env, &f, 1);
  // Searching backwards from position 0 can match only there, so this checks that the report
  // begins with the heading.
  EXPECT_EQ(results.rfind("\nRamp-up (before distributed parallel b&c):\n", 0), 0u);
  EXPECT_NE(results.find("Distributed parallel b&c, 4 workers:\n"), std::string::npos);
  EXPECT_NE(results.find("Total (ramp-up+b&c)     =    3.75 sec. (400.00 ticks)\n"), std::string::npos);
}

TEST_F(PolishTest, TimeReportWithoutSolveRecordIsAllRoot) {
  // No MIP record is set up here, so the report has to cope without a solve record and shows zero
  // time for branch and cut.
  add_cols(1);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  Stopwatch report{}, bc{};
  timer_init(&report);
  timer_init(&bc);
  mip_time_report(env, lp, &report, &bc, 0);
  EXPECT_NE(results.find("Sequential b&c:\n  Real time             =    0.00 sec. (0.00 ticks)\n"),
            std::string::npos)
      << results;
  EXPECT_EQ(results.find("Sync time"), std::string::npos);
}

TEST(RootFixingTest, QuarterOfTheColumns) {
  std::vector<double> lb(100, 0.0), ub(100, 1.0);
  for (int j = 0; j < 25; ++j) ub[j] = 0.0;
  int64_t count = -1;
  TickCounter ticks{};
  // Exactly a quarter is not enough: 25 fixed columns of 100 give 0, while 26 give 1 below.
  EXPECT_EQ(mip_root_fixing_test(lb.data(), ub.data(), 100, 0, &ticks, &count), 0);
  EXPECT_EQ(count, 25);
  EXPECT_EQ(ticks.count, 201u);
  EXPECT_EQ(mip_root_fixing_test(lb.data(), ub.data(), 100, 1, nullptr, &count), 1);  // aggregations count
  EXPECT_EQ(count, 26);
  // Five more columns have a bound gap of 5e-11 and count as fixed, so 25 + 5 = 30 passes without
  // any aggregation.
  for (int j = 25; j < 30; ++j) ub[j] = 5e-11;  // closer than 1e-10 is fixed
  EXPECT_EQ(mip_root_fixing_test(lb.data(), ub.data(), 100, 0, nullptr, &count), 1);
  EXPECT_EQ(count, 30);
  // With no columns the null bound arrays are accepted and the answer is 0.
  EXPECT_EQ(mip_root_fixing_test(nullptr, nullptr, 0, 0, nullptr, &count), 0);
}

}  // namespace
