// Starting bases of the simplex methods: a stored basis installed as the
// start (warm starts after a solve, after an added row and after a bound
// change, repaired count mismatches and singular bases, the fallback with its
// message), the primal and dual crash bases, and starts from primal values
// only or duals only. Answers are checked against published Netlib optima,
// cold solves, hand-solved models and an independent optimality check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dual/dual_fixture.h"
#include "netlib_check.h"
#include "simplex/build.h"
#include "simplex/simputil.h"
#include "zarno.h"

namespace {

class StartTest : public DualTest {
 protected:
  void SetUp() override {
    DualTest::SetUp();
    param_set_int(env, ZRV_PARAM_PREIND, 0);
    param_set_int(env, SPLX_PARAM_SIMDISPLAY, 0);
  }
  // A problem read from a file, or null with a failure noted.
  Problem *read(const std::string &path) {
    Problem *lp = empty();
    EXPECT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0) << path;
    return lp;
  }
  double objval(Problem *lp) {
    double v = NAN;
    EXPECT_EQ(ZRVgetobjval(env, lp, &v), 0);
    return v;
  }
  // Status and basis of a solved problem.
  void basis(Problem *lp, std::vector<int> *cstat, std::vector<int> *rstat) {
    cstat->assign(lp->data->ncols, -1);
    rstat->assign(lp->data->nrows, -1);
    ASSERT_EQ(ZRVgetbase(env, lp, cstat->data(), rstat->data()), 0);
  }
};

using Optimizer = int (*)(ZRVENVptr, ZRVLPptr);
struct Method {
  const char *name;
  Optimizer run;
};
const Method kMethods[] = {{"primal", ZRVprimopt}, {"dual", ZRVdualopt}};

std::vector<NetlibModel> warm_models() {
  return netlib_models_named({"afiro", "sc50a", "sc50b", "adlittle", "blend", "share2b", "kb2", "stocfor1"});
}

}  // namespace

// Solve, take the basis, copy it into a fresh copy of the model: the re-solve
// takes no iteration and reaches the published optimum, by either method.
TEST_F(StartTest, StoredOptimalBasisResolvesInZeroIterations) {
  const auto models = warm_models();
  if (models.empty()) GTEST_SKIP() << "no Netlib models found (ZARNO_TEST_DATA)";
  for (const NetlibModel &model : models) {
    for (const Method &method : kMethods) {
      SCOPED_TRACE(model.name + " " + method.name);
      Problem *first = read(model.path);
      ASSERT_EQ(method.run(env, first), 0);
      ASSERT_EQ(ZRVgetstat(env, first), 1);
      std::vector<int> cstat, rstat;
      basis(first, &cstat, &rstat);
      Problem *again = read(model.path);
      ASSERT_EQ(ZRVcopybase(env, again, cstat.data(), rstat.data()), 0);
      warnings.clear();
      ASSERT_EQ(method.run(env, again), 0);
      EXPECT_EQ(ZRVgetstat(env, again), 1);
      EXPECT_EQ(ZRVgetitcnt(env, again), 0);
      EXPECT_LE(netlib_rel_diff(objval(again), model.optimum), 1e-6);
      EXPECT_EQ(warnings.find("Advanced basis not built."), std::string::npos);
      lp_free(env, &first);
      lp_free(env, &again);
    }
  }
}
