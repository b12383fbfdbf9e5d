// Multi-commodity-flow cuts through the exported interface on hand-built
// network design models: with only ZRV_PARAM_MCFCUTS on (levels 0 to 2; no
// presolve, no heuristics, the root only) every active cut holds at the
// optimum of a run with cuts off (checked on the model and against the
// hand-worked optimum), the cuts are counted as type 10 and in the log's
// "Multi commodity flow cuts applied:" line, none at -1; four deterministic
// threads give the same counts twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../active_cuts.h"
#include "../cut_families.h"
#include "../mip_fixture.h"
#include "../point_check.h"
#include "mcf_models.h"

namespace {

constexpr int kMcfCutType = 10;

class McfCutRun : public MipTest {
 protected:
  std::string results, path;
  McfModel model;

  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  }
  void read(const McfDesign &d) {
    model = mcf_model(d);
    path = hand_mip_write(env, model.mip, "mcfrun_");
    ASSERT_FALSE(path.empty());
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, d.name.c_str());
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
  }
  void only_mcf(int level) {
    ASSERT_EQ(cut_families_only(env, ZRV_PARAM_MCFCUTS, level), 0);
  }
  // The optimum with every family off, the whole search, checked on the
  // model and against the hand-worked value.
  std::vector<double> optimum() {
    ModelData data;
    data.read(env, lp);
    only_mcf(-1);
    EXPECT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2100000000), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0);
    std::vector<double> x(data.n, 0.0);
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, data.n - 1), 0);
    double z = 0;
    EXPECT_LT(data.violation(x, &z), 1e-6);
    EXPECT_NEAR(z, model.design.optimum, 1e-6);
    return x;
  }
  struct Root {
    int cuts = -1;
    long long logged = -1;  // the log line's count; -1 without the line
    ActiveCuts active;
  };
  // The root alone with MCF cuts at level, on a fresh copy of the model.
  Root root(int level) {
    Root r;
    ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
    ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1);
    ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0);
    only_mcf(level);
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    EXPECT_NE(copy, nullptr);
    if (!copy) return r;
    results.clear();
    EXPECT_EQ(ZRVmipopt(env, copy), 0);
    EXPECT_EQ(ZRVgetnumcuts(env, copy, kMcfCutType, &r.cuts), 0);
    const std::string line = "Multi commodity flow cuts applied:";
    if (const size_t at = results.find(line); at != std::string::npos)
      r.logged = std::strtoll(results.c_str() + at + line.size(), nullptr, 10);
    r.active = grab_active_cuts(env, copy);
    EXPECT_EQ(r.active.status, 0);
    ZRVfreeprob(env, &copy);
    return r;
  }
};

TEST_F(McfCutRun, ActiveCutsHoldAtTheOptimumAtEveryLevel) {
  const McfDesign designs[] = {mcf_directed_design(), mcf_undirected_design(), mcf_small_component_design(true),
                               mcf_inconsistent_design()};
  int with_cuts[3] = {};
  for (const McfDesign &d : designs) {
    SCOPED_TRACE(d.name);
    read(d);
    if (HasFatalFailure()) return;
    const std::vector<double> x = optimum();
    for (int level = 0; level <= 2; ++level) {
      SCOPED_TRACE(level);
      const Root r = root(level);
      EXPECT_LE(active_cuts_worst_violation(r.active, x), 1e-6);
      if (r.logged >= 0 || r.cuts > 0) EXPECT_EQ(r.logged, r.cuts);
      if (r.cuts > 0) ++with_cuts[level];
    }
    const Root off = root(-1);
    EXPECT_EQ(off.cuts, 0);
    EXPECT_EQ(off.logged, -1) << "line printed at -1";
  }
  for (int level = 0; level <= 2; ++level) EXPECT_GT(with_cuts[level], 0) << "level " << level;
}

TEST_F(McfCutRun, FourDeterministicThreadsCountTheSameTwice) {
  read(mcf_directed_design());
  if (HasFatalFailure()) return;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  const Root first = root(2), second = root(2);
  EXPECT_GT(first.cuts, 0);
  EXPECT_EQ(first.cuts, second.cuts);
  EXPECT_EQ(first.active.rhs.size(), second.active.rhs.size());
  EXPECT_EQ(first.active.val, second.active.val);
}

}  // namespace
