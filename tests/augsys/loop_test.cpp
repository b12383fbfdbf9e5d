// The augmented-system barrier end to end through the exported barrier entry
// (hidden 3027 = 0): Netlib LPs reach their published optima with status 24
// on both back ends (3033 = 1 the indefinite solver, 0 the own factor).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "netlib_check.h"
#include "zarno.h"

namespace {

struct AugRun {
  std::string failure;
  int solstat = 0;
  double objval = 0.0;
  int iterations = 0;
};

AugRun aug_solve(const std::string &path, const std::vector<std::pair<int, int>> &params) {
  AugRun run;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) {
    run.failure = "environment not opened";
    return run;
  }
  ZRVLPptr lp = ZRVcreateprob(env, &st, "aug");
  for (const auto &[num, value] : params)
    if ((st = ZRVsetintparam(env, num, value)) != 0) run.failure = "parameter " + std::to_string(num);
  if (run.failure.empty() && (st = ZRVreadcopyprob(env, lp, path.c_str(), nullptr)) != 0)
    run.failure = "read " + std::to_string(st);
  if (run.failure.empty() && (st = ZRVbaropt(env, lp)) != 0) run.failure = "baropt " + std::to_string(st);
  if (run.failure.empty()) {
    run.solstat = ZRVgetstat(env, lp);
    ZRVgetobjval(env, lp, &run.objval);
    run.iterations = ZRVgetbaritcnt(env, lp);
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return run;
}

}  // namespace

TEST(AugLoopNetlib, SmallModelsBothBackEnds) {
  const std::vector<NetlibModel> models = netlib_models_named({"afiro", "sc50a", "sc105", "adlittle", "blend"});
  if (models.empty()) GTEST_SKIP() << "no Netlib models found (set ZARNO_TEST_DATA)";
  for (int kind : {1, 0})
    for (const NetlibModel &m : models) {
      SCOPED_TRACE(m.name + " solver kind " + std::to_string(kind));
      AugRun r = aug_solve(m.path, {{3027, 0}, {3033, kind}});
      ASSERT_TRUE(r.failure.empty()) << r.failure;
      EXPECT_EQ(r.solstat, 24);
      EXPECT_LE(netlib_rel_diff(r.objval, m.optimum), 1e-6) << r.objval << " vs " << m.optimum;
    }
}
