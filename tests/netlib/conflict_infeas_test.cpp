// The conflict refiner with its defaults on the whole public collection of
// infeasible LPs: the conflict read back and the file written are
// infeasible on the original data, and with a minimal conflict every
// one-member drop is feasible.
#include "iis_check.h"
#include "test_tmp.h"

namespace {

class ConflictInfeasible : public ::testing::TestWithParam<const char *> {};

TEST_P(ConflictInfeasible, ConflictIsMinimalOnTheOriginalData) {
  const std::string name = GetParam(), rel = "netlib-infeas/" + name + ".mps.gz";
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
  ZRVsetintparam(env, ZRV_PARAM_CONFLICTDISPLAY, 0);
  ZRVsetdblparam(env, ZRV_PARAM_TILIM, 120);
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
  LpArrays a;
  ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  const int stat = ZRVgetstat(env, lp);
  ASSERT_TRUE(stat == 31 || stat == 32 || stat == 33) << stat;
  const ConflictSet k = read_conflict(env, lp);
  ASSERT_EQ(int(k.rows.size()), r);
  ASSERT_EQ(int(k.cols.size()), c);
  IisSet s = conflict_as_iis(k);
  check_iis(a, s, name, name == "vol1");
  // The conflicts of qual and vol1 sit on the edge of the tolerances, where
  // the dual simplex calls them feasible: the file is solved as the oracle
  // solves.
  expect_conflict_file_infeasible(env, lp, test_tmp_path(name + ".lp"), r);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

INSTANTIATE_TEST_SUITE_P(Models, ConflictInfeasible,
                         ::testing::Values("bgdbg1", "bgetam", "bgindy", "bgprtr", "box1", "ceria3d", "chemcom",
                                           "ex72a", "ex73a", "forest6", "galenet", "gosh", "gran", "greenbea",
                                           "itest2", "itest6", "klein1", "klein2", "klein3", "mondou2", "pang",
                                           "pilot4i", "qual", "reactor", "refinery", "vol1", "woodinfe"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
