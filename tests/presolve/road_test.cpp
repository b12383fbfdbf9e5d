// The presolve road end to end on public models: presolve, the reduced
// problem solved, the solution and basis carried back by unpresolve.
#include <gtest/gtest.h>

#include "netlib_check.h"
#include "presolve/presolve.h"

namespace {

struct RoadOn {
  RoadOn() { presolve_road_enabled = 1; }
  ~RoadOn() { presolve_road_enabled = 0; }
};

TEST(RoadTest, Explore) {
  RoadOn on;
  for (const NetlibModel &m : netlib_models_named({"afiro", "adlittle", "sc50a", "blend", "share2b", "boeing1"})) {
    NetlibRun run = netlib_solve_checked(m, ZRVprimopt, {{ZRV_PARAM_PREIND, 1}});
    EXPECT_EQ(run.failure, "") << m.name << " primal";
    run = netlib_solve_checked(m, ZRVdualopt, {{ZRV_PARAM_PREIND, 1}});
    EXPECT_EQ(run.failure, "") << m.name << " dual";
  }
}

}  // namespace

namespace {
TEST(RoadTest, ExploreDirect) {
  RoadOn on;
  for (const NetlibModel &m : netlib_models_named({"afiro", "adlittle", "sc50a", "blend", "share2b", "boeing1"})) {
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 1);
    ZRVLPptr lp = ZRVcreateprob(env, &st, m.name.c_str());
    ASSERT_EQ(ZRVreadcopyprob(env, lp, m.path.c_str(), nullptr), 0);
    st = presolve_lp(env, lp, 1);
    std::printf("%s: presolve %d, record %p reduced %p\n", m.name.c_str(), st, (void *)lp->presolve,
                lp->presolve ? (void *)lp->presolve->reduced : nullptr);
    if (lp->presolve && lp->presolve->reduced)
      std::printf("  %d x %d -> %d x %d\n", lp->data->nrows, lp->data->ncols, lp->presolve->reduced->data->nrows,
                  lp->presolve->reduced->data->ncols);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
}
}  // namespace
