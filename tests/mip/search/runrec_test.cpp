// Run records: averages and decays, the restart test, worker folding, the
// list on the problem.
#include "mip/search/nodes/run_records.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../mip_fixture.h"
#include "runtime/param_access.h"
#include "test_data.h"

namespace {

class RunRecordTest : public MipTest {
 protected:
  RunRecordList *list = nullptr;
  RunRecord *rec = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    ASSERT_EQ(runrec_list_create(&list, 8), 0);
    ASSERT_EQ(runrec_list_append(env, list, 10, 5, &rec), 0);
  }
  void TearDown() override {
    runrec_list_destroy(&list);
    MipTest::TearDown();
  }
};

const BbNode *const kSomeNode = reinterpret_cast<const BbNode *>(16);

TEST_F(RunRecordTest, AveragesNeedFiveProcessedNodesAndDecayFollowsTheInterval) {
  EXPECT_EQ(runrec_growth_average(env, nullptr), 1e75);
  runrec_node_added(env, rec, kSomeNode, 0);
  runrec_node_added(env, rec, kSomeNode, 5);  // kind 5: counted open, not in the average
  runrec_node_added(env, rec, nullptr, 0);    // no node: nothing
  EXPECT_EQ(rec->open_nodes, 2);
  EXPECT_DOUBLE_EQ(rec->growth_avg, 1.0 - 0.998046875);
  runrec_node_processed(env, rec, 100, 4, 2, 7, 3.0);
  EXPECT_EQ(runrec_growth_average(env, rec), 1e75);
  EXPECT_EQ(runrec_amount_average(env, rec), 1e75);
  runrec_node_processed(env, rec, 120, 5, 2, 7, 3.5);
  EXPECT_DOUBLE_EQ(runrec_growth_average(env, rec), 1.0 - 0.998046875);
  EXPECT_GT(runrec_amount_average(env, rec), 0.0);
  EXPECT_EQ(rec->first_bound, 3.0);  // the first processed node sets it
  EXPECT_EQ(rec->first_bound_value, 100);
  mip_stats_node_done(env, rec, kSomeNode, 3);  // pruned: open count only
  EXPECT_EQ(rec->open_nodes, 1);
  EXPECT_DOUBLE_EQ(rec->growth_avg, 1.0 - 0.998046875);
  runrec_nodes_removed(env, rec, 1);
  EXPECT_EQ(runrec_open_nodes(env, rec), 0);
  EXPECT_EQ(runrec_open_nodes(env, nullptr), -1);

  struct {
    int64_t n;
    double decay;
  } cases[] = {{10, 0.44721359549995793}, {0, 0.9999}, {-3, 0.9999}, {100000, 0.9999}, {50, std::pow(0.2, 0.1)}};
  for (auto c : cases) {
    runrec_set_decay(env, rec, c.n);
    EXPECT_NEAR(rec->growth_decay, c.decay, 1e-15) << c.n;
    EXPECT_EQ(rec->amount_decay, rec->growth_decay);
  }
}

TEST_F(RunRecordTest, RestartOnlyAfterAStalledSecondTest) {
  // Node bound moved from the first bound, big gap, incumbent not improving.
  runrec_node_processed(env, rec, 0, 10, 5, 1, 0.0);
  runrec_node_processed(env, rec, 0, 20, 5, 1, 1.0);
  rec->growth_avg = 0.5;
  EXPECT_EQ(runrec_restart_test(env, rec, 3, 2, 1.0, 100.0), 0);  // the first test never restarts
  EXPECT_EQ(rec->stall_count, 0);
  EXPECT_EQ(rec->restart_tests, 1);
  EXPECT_EQ(runrec_restart_test(env, rec, 3, 2, 1.0, 100.0), 1);
  EXPECT_EQ(rec->stall_count, 1);
  EXPECT_EQ(mip_runrec_restart_request(env, rec), 1);
  // An improved incumbent is progress: no stall, no restart.
  EXPECT_EQ(runrec_restart_test(env, rec, 3, 2, 1.0, 90.0), 0);
  EXPECT_EQ(rec->stall_count, 0);
  EXPECT_EQ(mip_runrec_restart_request(env, rec), 0);
  // A stalled test while the gap is already closed to the tolerances does not restart.
  EXPECT_EQ(runrec_restart_test(env, rec, 3, 2, 89.99, 90.0), 0);
  EXPECT_EQ(rec->stall_count, 1);
  // Growth below 0.2 is no stall.
  rec->growth_avg = 0.1;
  EXPECT_EQ(runrec_restart_test(env, rec, 3, 2, 1.0, 90.0), 0);
  EXPECT_EQ(rec->stall_count, 0);
  EXPECT_EQ(runrec_restart_test(env, nullptr, 3, 2, 1.0, 90.0), 0);
}

TEST_F(RunRecordTest, WorkersFoldMergeAndSync) {
  runrec_root_round(env, rec, 50, 4, 2.0);
  runrec_node_added(env, rec, kSomeNode, 0);
  RunRecord *w1 = nullptr, *w2 = nullptr;
  ASSERT_EQ(runrec_clone(env, rec, &w1), 0);
  ASSERT_EQ(runrec_clone(env, rec, &w2), 0);
  EXPECT_EQ(w1->parent, rec);
  runrec_sync_copy(rec, w1);
  runrec_sync_copy(rec, w2);
  EXPECT_EQ(w1->open_at_sync, 1);
  // Worker 1 opens three nodes and finds an incumbent, worker 2 closes one.
  for (int i = 0; i < 3; ++i) runrec_node_added(env, w1, kSomeNode, 0);
  runrec_incumbent(env, w1, 70, 0, 12.0);
  mip_stats_node_done(env, w2, kSomeNode, 4);
  runrec_node_processed(env, w2, 80, 9, 0, 1, 2.5);
  runrec_root_round(env, w2, 60, 1, 1.5);
  w2->first_bound = 1.5;  // as if the worker had recorded the first bound
  w2->first_bound_value = 60;
  for (RunRecord *w : {w1, w2}) {
    runrec_fold_averages(rec, w);
    runrec_merge(rec, w);
  }
  EXPECT_EQ(rec->open_nodes, 3);
  EXPECT_EQ(rec->incumbents, 1);
  EXPECT_EQ(rec->root_rounds, 2);
  EXPECT_EQ(rec->root_added, 5);
  EXPECT_EQ(rec->latest_incumbent_obj, 12.0);
  EXPECT_EQ(rec->nodes_processed, 9);
  EXPECT_EQ(rec->first_bound, 1.5);  // the smaller first bound with its value
  EXPECT_EQ(rec->first_bound_value, 60);
  EXPECT_EQ(rec->latest_value, 70);  // the largest
  // Averages: the mean of the two workers', sum and weight cleared.
  EXPECT_DOUBLE_EQ(rec->growth_avg, w2->growth_avg);  // w2 merged last, alone in its fold
  EXPECT_EQ(rec->growth_weight, 0.0);
  runrec_sync_copy(rec, w1);
  EXPECT_EQ(w1->open_nodes, 3);
  EXPECT_EQ(w1->open_at_sync, 3);
  EXPECT_EQ(w1->parent, rec);
  // Folding a record into itself only sets the flag; merging does nothing.
  const int64_t before = rec->open_nodes;
  runrec_fold_averages(rec, rec);
  runrec_merge(rec, rec);
  EXPECT_EQ(rec->open_nodes, before);
  runrec_free(&w1);
  runrec_free(&w2);
}

TEST_F(RunRecordTest, ResetKeepsSizesAndDecays) {
  runrec_set_decay(env, rec, 10);
  runrec_root_round(env, rec, 5, 2, 1.0);
  runrec_incumbent(env, rec, 6, 0, 3.0);
  mip_runrec_set_restart(env, rec, 1);
  mip_runstats_reset(env, rec);
  EXPECT_EQ(rec->root_rounds, 0);
  EXPECT_EQ(rec->incumbents, 0);
  EXPECT_EQ(rec->restart_flag, 0);
  EXPECT_EQ(rec->first_bound, 1e75);
  EXPECT_EQ(rec->latest_node_bound, -1e75);
  EXPECT_EQ(rec->ncols, 10);
  EXPECT_NEAR(rec->growth_decay, 0.4472135955, 1e-10);
  runrec_root_round(env, rec, 5, 2, 1.0);  // the lock still works
  EXPECT_EQ(rec->root_rounds, 1);
}

TEST_F(RunRecordTest, ListGrowsByEightAndSummarises) {
  RunRecord *r = nullptr;
  for (int i = 1; i < 9; ++i) ASSERT_EQ(runrec_list_append(env, list, 10, 5, &r), 0);
  EXPECT_EQ(list->count, 9);
  EXPECT_EQ(list->capacity, 16);
  runrec_root_round(env, list->records[2], 7, 1, 4.0);
  list->records[2]->root_relax_seconds = 1.5;
  runrec_root_round(env, list->records[5], 9, 3, 5.0);
  runrec_node_processed(env, list->records[5], 9, 1, 2, 0, 5.0);
  runrec_root_round(env, list->records[7], 11, 1, 6.0);
  RunListSummary s;
  runrec_list_summary(list, &s);
  EXPECT_EQ(s.restarts, 8);
  EXPECT_EQ(s.first_bound, 4.0);
  EXPECT_EQ(s.root_relax_seconds, 1.5);
  EXPECT_EQ(s.root_rounds, 3);
  EXPECT_EQ(s.latest_root_bound, 5.0);  // the last run whose tree held open nodes
  EXPECT_EQ(runrec_list_count(nullptr), -1);
}

TEST_F(RunRecordTest, ProblemListGoesWithTheProblemAndItsMipParts) {
  add_cols(2);
  Problem *p = lp;
  ASSERT_EQ(mipdata_create(env, p), 0);
  EXPECT_EQ(runrec_list_of(p), nullptr);
  ASSERT_EQ(runrec_new_run(env, p, nullptr, 2, 0), 0);
  ASSERT_EQ(runrec_new_run(env, p, nullptr, 2, 0), 0);
  ASSERT_NE(runrec_list_of(p), nullptr);
  EXPECT_EQ(runrec_list_count(runrec_list_of(p)), 2);
  runrec_list_free(p);
  EXPECT_EQ(runrec_list_of(p), nullptr);
  ASSERT_EQ(runrec_new_run(env, p, nullptr, 2, 0), 0);
  // Allocation failures leave the list as it was.
  for (int k = 1; k <= 2; ++k) {
    mem_fail_after(k);
    runrec_new_run(env, p, nullptr, 2, 0);
    mem_fail_after(0);
  }
  EXPECT_GE(runrec_list_count(runrec_list_of(p)), 1);
  // The problem frees what is left (checked by the leak sanitizer).
}

// A solve whose root ran cut rounds leaves them in its run record: the root
// LP's bound first (p0033's published LP relaxation, 2520.57), then the
// rounds of the cut loop, whose latest bound lies between it and the
// published optimum 3089. Presolve off keeps the records on the user
// problem.
TEST_F(RunRecordTest, SolveRecordsTheRootRoundsAndBounds) {
  const std::string name = "p0033";
  if (!test_data_has(miplib3_file(name))) GTEST_SKIP() << test_data_missing(miplib3_file(name));
  constexpr double kLpRelaxation = 2520.57;  // published, to two decimals
  constexpr double kOptimum = 3089.0;
  ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, kOptimum, 1e-6);

  RunRecordList *runs = runrec_list_of(lp);
  ASSERT_NE(runs, nullptr);
  ASSERT_GE(runrec_list_count(runs), 1);
  int64_t rounds = 0, value = 0;
  int32_t added = 0;
  double first = 0, latest = 0;
  runrec_get_root_summary(env, runs->records[0], &rounds, &added, &value, &first, &latest);
  EXPECT_GE(rounds, 2);  // the root LP and at least one round with cuts
  EXPECT_GT(added, 0);
  EXPECT_GT(value, 0);
  EXPECT_NEAR(first, kLpRelaxation, 0.01);
  EXPECT_GT(latest, first + 1.0);
  EXPECT_LE(latest, kOptimum + 1e-6);
  EXPECT_GE(runs->records[0]->root_relax_seconds, 0.0);
  EXPECT_GE(runs->records[0]->root_cut_ticks, 0.0);
}

}  // namespace
