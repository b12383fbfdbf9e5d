// The solution a solve leaves, read through the queries, is optimal by an
// arithmetic of its own on the model arrays read before the solve: Netlib
// models with ranged rows (boeing2) and free columns (capri, stair), each
// also as a maximization copy, by the primal and the dual simplex, scaled and
// unscaled. The basis the solve leaves has exactly one basic variable per row.
#include <string>
#include <vector>

#include "netlib_check.h"

namespace {

struct KktCase {
  std::string model;
  int method;  // LPMETHOD: 1 primal, 2 dual
  int scaind;  // 0 scaled, -1 unscaled
  bool maximize;
};

std::string case_name(const ::testing::TestParamInfo<KktCase> &info) {
  const KktCase &c = info.param;
  return netlib_test_name(c.model) + (c.method == 1 ? "_primal" : "_dual") + (c.scaind ? "_unscaled" : "_scaled") +
         (c.maximize ? "_max" : "_min");
}

class NetlibKkt : public ::testing::TestWithParam<KktCase> {};

// The maximization copy: the negated objective coefficients, maximized; its
// duals change sign.
int make_maximization(ZRVENVptr env, ZRVLPptr lp) {
  const int n = ZRVgetnumcols(env, lp);
  std::vector<double> obj(size_t(n) + 1);
  std::vector<int> idx(size_t(n) + 1);
  int st = ZRVgetobj(env, lp, obj.data(), 0, n - 1);
  for (int j = 0; j < n; ++j) obj[size_t(j)] = -obj[size_t(j)], idx[size_t(j)] = j;
  if (!st) st = ZRVchgobj(env, lp, n, idx.data(), obj.data());
  if (!st) st = ZRVchgobjsen(env, lp, -1);
  return st;
}

TEST_P(NetlibKkt, SolutionPassesTheOptimalityCheck) {
  const KktCase &c = GetParam();
  std::vector<NetlibModel> found = netlib_models_named({c.model});
  if (found.empty()) GTEST_SKIP() << test_data_missing("netlib/" + c.model + ".mps.gz");
  const NetlibModel &model = found[0];
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ZRVLPptr lp = ZRVcreateprob(env, &st, c.model.c_str());
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, c.method), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, c.scaind), 0);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr), 0);
  if (c.maximize) {
    ASSERT_EQ(make_maximization(env, lp), 0);
  }
  LpArrays a;
  ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
  st = ZRVlpopt(env, lp);
  if (st == ZRVERR_UNSUPPORTED) {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
    GTEST_SKIP() << c.model << ": the " << (c.method == 1 ? "primal" : "dual") << " simplex is not built yet (1811)";
  }
  ASSERT_EQ(st, 0);
  LpResult r;
  ASSERT_EQ(lp_result_read(env, lp, a, &r), 0);
  EXPECT_EQ(r.solstat, 1);
  // The objective constant keeps its sign in the maximization copy.
  const double optimum = c.maximize ? 2 * a.offset - model.optimum : model.optimum;
  EXPECT_LE(netlib_rel_diff(r.objval, optimum), 1e-6) << r.objval << " against " << optimum;
  EXPECT_EQ(kkt_check(a, r), "");
  std::vector<int> cstat(size_t(a.cols) + 1), rstat(size_t(a.rows) + 1);
  ASSERT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
  int basic = 0;
  for (int j = 0; j < a.cols; ++j) basic += cstat[size_t(j)] == 1;
  for (int i = 0; i < a.rows; ++i) basic += rstat[size_t(i)] == 1;
  EXPECT_EQ(basic, a.rows);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

std::vector<KktCase> kkt_cases() {
  std::vector<KktCase> out;
  for (const char *m : {"afiro", "sc50a", "adlittle", "blend", "share2b", "e226", "boeing2", "capri", "stair"})
    for (int method : {1, 2})
      for (int scaind : {0, -1})
        for (bool maximize : {false, true}) out.push_back({m, method, scaind, maximize});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Models, NetlibKkt, ::testing::ValuesIn(kkt_cases()), case_name);

}  // namespace
