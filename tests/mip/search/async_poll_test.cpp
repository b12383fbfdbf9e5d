// The progress query of a MIP optimization that runs in another thread: a
// deterministic parallel run polled from the caller's thread, on the same
// environment, over and over, takes the same path as one left alone (the
// query charges none of the run's clocks), and every point the query hands
// out holds on the model and has the objective reported beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "mip/point_check.h"
#include "test_data.h"
#include "zarno.h"

namespace {

struct PolledRun {
  int call = -1, stat = 0;
  double obj = 0, ticks = 0;
  long long nodes = 0;
  int polls = 0, points = 0;
};

// One optimization of the model read afresh, run on a thread of its own;
// with `poll` the caller asks for its progress (and its incumbent's values)
// until it ends, checking each point handed out on the model's data.
PolledRun run(ZRVENVptr env, const std::string &file, const ModelData &model, bool poll) {
  PolledRun r;
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "polled");
  if (!lp || ZRVreadcopyprob(env, lp, file.c_str(), nullptr) != 0) {
    ADD_FAILURE() << "cannot read " << file;
    if (lp) ZRVfreeprob(env, &lp);
    return r;
  }
  double t0 = 0, t1 = 0;
  ZRVgetdettime(env, &t0);
  std::atomic<bool> done{false};
  std::thread solver([&] {
    r.call = ZRVmipopt(env, lp);
    done.store(true);
  });
  std::vector<double> x(model.n, 0.0);
  // Bounded by the run: the solver thread ends the loop when it returns.
  while (poll && !done.load()) {
    AsyncMipProgress p{};
    p.x = x.data();
    const int q = ZRVEgetasyncmipprogress(env, &lp, model.n, &p, 1e300);
    ++r.polls;
    EXPECT_TRUE(q == 0 || q == 1217) << q;
    if (q == 0 && p.x_copied == model.n) {
      ++r.points;
      double objective = 0;
      EXPECT_LE(model.violation(x, &objective), 1e-6) << "point " << r.points;
      EXPECT_NEAR(objective, p.incumbent, 1e-6 * (1 + std::fabs(p.incumbent))) << "point " << r.points;
    }
    std::this_thread::yield();
  }
  solver.join();
  ZRVgetdettime(env, &t1);
  r.ticks = t1 - t0;
  r.stat = ZRVgetstat(env, lp);
  r.nodes = ZRVgetnodecnt(env, lp);
  ZRVgetobjval(env, lp, &r.obj);
  ZRVfreeprob(env, &lp);
  return r;
}

TEST(AsyncMipPoll, PolledDeterministicRunMatchesTheRunLeftAlone) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const std::string name = "p0201";
  if (!test_data_has(miplib3_file(name))) GTEST_SKIP() << test_data_missing(miplib3_file(name));
  const double optimum = miplib3_optimum(name);
  ASSERT_FALSE(std::isnan(optimum));
  const std::string file = data_path(miplib3_file(name));
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ModelData model;
  {
    ZRVLPptr lp = ZRVcreateprob(env, &st, "data");
    ASSERT_EQ(ZRVreadcopyprob(env, lp, file.c_str(), nullptr), 0);
    model.read(env, lp);
    ZRVfreeprob(env, &lp);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  const PolledRun alone = run(env, file, model, false);
  const PolledRun polled = run(env, file, model, true);
  for (const PolledRun *r : {&alone, &polled}) {
    EXPECT_EQ(r->call, 0);
    EXPECT_TRUE(r->stat == 101 || r->stat == 102) << r->stat;
    EXPECT_NEAR(r->obj, optimum, 1e-4 * (1 + std::fabs(optimum)));
  }
  EXPECT_GT(polled.polls, 0);
  EXPECT_EQ(polled.ticks, alone.ticks) << polled.polls << " polls, " << polled.points << " points";
  EXPECT_EQ(polled.nodes, alone.nodes);
  EXPECT_EQ(polled.obj, alone.obj);
  ZRVcloseZARNO(&env);
}

}  // namespace
