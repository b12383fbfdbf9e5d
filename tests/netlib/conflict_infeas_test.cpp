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
  IisSet s;
  int nr = 0, nc = 0, cs = 0;
  s.rows.resize(r + 1), s.rstat.resize(r + 1), s.cols.resize(c + 1), s.cstat.resize(c + 1);
  ASSERT_EQ(ZRVgetconflict(env, lp, &cs, s.rows.data(), s.rstat.data(), &nr, s.cols.data(), s.cstat.data(), &nc), 0);
  ASSERT_EQ(nr, r);
  ASSERT_EQ(nc, c);
  s.rows.resize(nr), s.rstat.resize(nr), s.cols.resize(nc), s.cstat.resize(nc);
  for (int &v : s.cstat) v = v == 4 ? 0 : v == 5 ? 2 : 1;
  s.status = stat == 31 ? 1 : 2;
  check_iis(a, s, name, name == "vol1");
  const std::string path = test_tmp_path(name + ".lp");
  ASSERT_EQ(ZRVclpwrite(env, lp, path.c_str()), 0);
  // Read back and solved as the oracle solves (primal simplex, no
  // presolve): the conflicts of qual and vol1 sit on the edge of the
  // tolerances, where the dual simplex calls them feasible.
  ZRVLPptr back = ZRVcreateprob(env, &st, "back");
  ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0);
  EXPECT_EQ(ZRVgetnumrows(env, back), r);
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  ASSERT_EQ(ZRVprimopt(env, back), 0);
  EXPECT_EQ(ZRVgetstat(env, back), 3);
  ZRVfreeprob(env, &back);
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
