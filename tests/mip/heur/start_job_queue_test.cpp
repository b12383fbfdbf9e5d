// The start heuristics' job queue: ids come out ascending whatever the
// order of pushing, each id is held once, and the counters keep working
// past many rounds; the jobs the heuristic threads start with follow the
// model and the parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/heur/before_lp.h"
#include "mip/heur/start_job_queue.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/solve_record.h"
#include "runtime/param_access.h"

namespace {

std::vector<uint32_t> drain(StartJobQueue *q, std::vector<double> *values = nullptr) {
  std::vector<uint32_t> ids;
  StartQueuedJob job;
  while (start_job_queue_take(q, &job)) {
    ids.push_back(job.id);
    if (values) values->push_back(job.value);
  }
  EXPECT_EQ(job.id, kStartJobNone);
  return ids;
}

TEST(StartJobQueue, IdsComeOutAscendingOnceEach) {
  const std::vector<std::vector<uint32_t>> orders = {
      {11, 0, 4, 3, 2, 5, 9, 10, 12, 13, 14, 15, 7, 8},  // the threads' first push order
      {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
      {3, 3, 1, 1, 2, 17, 16, 2},                            // repeats; ids 16 and 17 fit the 18 slots
      {},
  };
  for (const auto &order : orders) {
    StartJobQueue q;
    start_job_queue_init(&q, nullptr);
    for (uint32_t id : order) start_job_queue_insert(&q, id, 0.5 * id);
    std::vector<uint32_t> want = order;
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    std::vector<double> values;
    EXPECT_EQ(drain(&q, &values), want);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(values[k], 0.5 * want[k]);
    EXPECT_EQ(q.active.load(), int32_t(want.size()));
    // An id taken may come back.
    start_job_queue_insert(&q, 3, 0);
    EXPECT_EQ(drain(&q), std::vector<uint32_t>{3});
  }
}

// Pushes and takes interleaved over many rounds: the counters wrap, the
// held ids stay ordered, and an id outside the queue's range is refused.
TEST(StartJobQueue, CountersWrapOverManyRounds) {
  StartJobQueue q;
  start_job_queue_init(&q, nullptr);
  start_job_queue_insert(&q, kStartJobQueueCapacity, 0);
  EXPECT_FALSE(start_job_queue_has_work(&q));
  for (int round = 0; round < 200; ++round) {
    const uint32_t a = uint32_t(round * 7) % 16, b = uint32_t(round * 5 + 3) % 16;
    start_job_queue_insert(&q, a, 0);
    start_job_queue_insert(&q, b, 0);
    StartQueuedJob job;
    ASSERT_TRUE(start_job_queue_take(&q, &job));
    EXPECT_EQ(job.id, std::min(a, b)) << round;
    if (a != b) {
      ASSERT_TRUE(start_job_queue_take(&q, &job));
      EXPECT_EQ(job.id, std::max(a, b)) << round;
    }
    EXPECT_FALSE(start_job_queue_has_work(&q));
    EXPECT_LE(q.tail.load(), 3 * kStartJobQueueCapacity);
  }
}

class FirstJobs : public MipTest {
 protected:
  // Four binaries in two equality rows x0 + x1 = 1, x2 + x3 = 1 (a set
  // partitioning model); with ranged a 'L' row in place of the second.
  void model(bool partitioning) {
    add_cols(4);
    std::vector<char> types(4, 'B');
    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
    add_row({{0, 1}, {1, 1}}, 'E', 1);
    add_row({{2, 1}, {3, 1}}, partitioning ? 'E' : 'L', 1);
    make_search_records(env, lp);
    lp->mip->solve->nbin = 4;
  }
  std::vector<uint32_t> first(int32_t node_limit_hit) {
    StartJobQueue q;
    start_job_queue_init(&q, nullptr);
    before_lp_first_jobs(env, &q, lp, lp->mip->solve, node_limit_hit);
    return drain(&q);
  }
};

TEST_F(FirstJobs, FollowTheModelAndTheParameters) {
  struct Case {
    const char *what;
    bool partitioning;
    int param, value;  // 0: none
    int32_t node_limit_hit;
    std::vector<uint32_t> jobs;
  } cases[] = {
      {"defaults on a partitioning model", true, 0, 0, 0, {2, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"not all rows equalities", false, 0, 0, 0, {2, 3, 5, 7, 8, 9, 10, 11, 12}},
      {"sub-MIP stopped at its node limit", false, 0, 0, 1, {2, 3, 4, 5, 7, 8, 9, 10, 11, 12}},
      {"no group fixing", false, kParamStartGroupFixing.number, 0, 0, {2, 3, 5, 7, 8, 9, 10, 12}},
      {"no binary fix-and-propagate", false, kParamBinaryFixPropagate.number, 0, 0, {2, 3, 7, 8, 9, 10, 11, 12}},
      {"no bit-flip searches", false, kParamHeuristicMethod34.number, 8, 0, {2, 3, 5, 7, 8, 11, 12}},
      {"no set covers", false, kParamStartSetCover.number, 0, 0, {2, 3, 5, 9, 10, 11, 12}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    model(c.partitioning);
    if (c.param) ASSERT_EQ(ZRVsetintparam(env, c.param, c.value), 0);
    EXPECT_EQ(first(c.node_limit_hit), c.jobs);
  }
}

// The bit-flip jobs carry their efforts: job 9 hidden 2184, job 10 its
// feasibility form -3 - 2184; with an incumbent the polish job comes first.
TEST_F(FirstJobs, BitFlipEffortsAndThePolishOfAnIncumbent) {
  model(false);
  ASSERT_EQ(ZRVsetdblparam(env, kParamBitFlipEffort.number, 0.75), 0);
  MipSolveRecord *rec = lp->mip->solve;
  const double x[] = {1, 0, 1, 0};
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update(rec->incumbent, env, lp, nullptr, 0, 0, 0.0, 0, 0, 0, 1, x, 0, 0, nullptr, 0, nullptr,
                             nullptr, 0, &accepted),
            0);
  ASSERT_EQ(accepted, 1);
  StartJobQueue q;
  start_job_queue_init(&q, nullptr);
  before_lp_first_jobs(env, &q, lp, rec, 0);
  std::vector<double> values;
  EXPECT_EQ(drain(&q, &values), (std::vector<uint32_t>{0, 2, 3, 5, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(values[6], 0.75);
  EXPECT_EQ(values[7], -3.75);
}

}  // namespace
