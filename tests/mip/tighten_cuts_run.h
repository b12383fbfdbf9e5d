// Tightened-row cuts through the interface on MIPLIB 3 models with knapsack
// rows: with the family's hidden level at 0 every model reaches its
// published optimum and some apply tightened-row cuts (type 12, the count of
// the log's "Tightening cuts applied:" line); at -1 none is applied and the
// line is not printed.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "mip_fixture.h"

class TightenCutsRun : public MipTest {
 protected:
  static constexpr int kTightenCutsParam = 2080;
  static constexpr int kTightenCutType = 12;
  std::string results;
  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    // The family's cuts need the root loop's passes, which a root
    // heuristic's incumbent may end early.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  }
  struct Result {
    int call = -1, stat = -1, cuts = -1;
    double z = NAN;
    long long logged = -1;  // the count of the log line; -1 without the line
  };
  // Solves a copy of the loaded model at one level of the family.
  Result solve(int level) {
    Result r;
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    EXPECT_NE(copy, nullptr);
    if (!copy) return r;
    EXPECT_EQ(ZRVsetintparam(env, kTightenCutsParam, level), 0);
    // The cuts are counted on the search of the model as given.
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    results.clear();
    r.call = ZRVmipopt(env, copy);
    r.stat = ZRVgetstat(env, copy);
    ZRVgetobjval(env, copy, &r.z);
    EXPECT_EQ(ZRVgetnumcuts(env, copy, kTightenCutType, &r.cuts), 0);
    const std::string line = "Tightening cuts applied:";
    const size_t at = results.find(line);
    if (at != std::string::npos) r.logged = std::strtoll(results.c_str() + at + line.size(), nullptr, 10);
    ZRVfreeprob(env, &copy);
    return r;
  }
  // Both levels on every model found; the number of models that applied
  // tightened-row cuts at level 0 (-1 when no model was found).
  int run_models(std::initializer_list<const char *> names) {
    int models = 0, applied = 0;
    for (const std::string name : names) {
      SCOPED_TRACE(name);
      if (!load(name)) continue;
      ++models;
      const double opt = miplib3_optimum(name);
      EXPECT_FALSE(std::isnan(opt));
      const double tol = 1e-6 * (1 + std::fabs(opt));
      const Result on = solve(0);
      EXPECT_EQ(on.call, 0);
      EXPECT_TRUE(on.stat == 101 || on.stat == 102) << on.stat;
      EXPECT_NEAR(on.z, opt, tol);
      if (on.logged >= 0) {
        EXPECT_EQ(on.logged, on.cuts);
      }
      if (on.cuts > 0) ++applied;
      const Result off = solve(-1);
      EXPECT_EQ(off.call, 0);
      EXPECT_NEAR(off.z, opt, tol);
      EXPECT_EQ(off.cuts, 0);
      EXPECT_EQ(off.logged, -1) << "line printed at -1";
    }
    return models ? applied : -1;
  }
};
