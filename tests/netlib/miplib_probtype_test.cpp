// Every MIPLIB 3 model made an LP and back: as an LP it has no integer
// columns and its relaxation solves to a point that is feasible on the
// model's data with an objective no worse than the published MIP optimum;
// made a MILP again every column is continuous; the saved types restore the
// model, which then writes the same MPS file as before. The barrier takes one
// path on any thread count on the larger relaxations.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_data.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Largest violation of the bounds and rows by x, on the problem's own data,
// relative to 1 + |rhs| for rows.
double violation(ZRVENVptr env, ZRVLPptr lp, const std::vector<double> &x) {
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp), nz = ZRVgetnumnz(env, lp);
  std::vector<double> lb(n), ub(n), rhs(m), rng(m), val(nz + 1), act(m, 0.0);
  std::vector<char> sense(m);
  std::vector<int> beg(n + 1), ind(nz + 1);
  int got = 0, surplus = 0;
  if (ZRVgetlb(env, lp, lb.data(), 0, n - 1) || ZRVgetub(env, lp, ub.data(), 0, n - 1) ||
      ZRVgetrhs(env, lp, rhs.data(), 0, m - 1) || ZRVgetsense(env, lp, sense.data(), 0, m - 1) ||
      ZRVgetrngval(env, lp, rng.data(), 0, m - 1) ||
      ZRVgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz + 1, &surplus, 0, n - 1))
    return 1e30;
  beg[n] = got;
  double worst = 0;
  for (int j = 0; j < n; ++j) {
    worst = std::max({worst, lb[j] - x[j], x[j] - ub[j]});
    for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += val[k] * x[j];
  }
  for (int i = 0; i < m; ++i) {
    double lo = -1e300, hi = 1e300;
    switch (sense[i]) {
      case 'L': hi = rhs[i]; break;
      case 'G': lo = rhs[i]; break;
      case 'E': lo = hi = rhs[i]; break;
      case 'R':
        lo = std::min(rhs[i], rhs[i] + rng[i]);
        hi = std::max(rhs[i], rhs[i] + rng[i]);
        break;
    }
    worst = std::max({worst, (lo - act[i]) / (1 + std::fabs(rhs[i])), (act[i] - hi) / (1 + std::fabs(rhs[i]))});
  }
  return worst;
}

TEST(MiplibProbType, LpAndBackRestoresEveryModel) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const std::vector<std::string> names = miplib3_models_present();
  if (names.empty()) GTEST_SKIP() << test_data_missing("miplib3/*.mps.gz");
  const std::map<std::string, double> best = miplib3_optima();
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  for (const std::string &name : names) {
    ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0) << name;
    ASSERT_EQ(ZRVgetprobtype(env, lp), 1) << name;
    const int n = ZRVgetnumcols(env, lp);
    std::vector<char> types(n);
    ASSERT_EQ(ZRVgetctype(env, lp, types.data(), 0, n - 1), 0) << name;
    const std::string before = test_tmp_path("probtype_" + name + "_a.mps");
    const std::string after = test_tmp_path("probtype_" + name + "_b.mps");
    ASSERT_EQ(ZRVwriteprob(env, lp, before.c_str(), "MPS"), 0) << name;

    ASSERT_EQ(ZRVchgprobtype(env, lp, 0), 0) << name;
    EXPECT_EQ(ZRVgetprobtype(env, lp), 0) << name;
    EXPECT_EQ(ZRVgetnumint(env, lp) + ZRVgetnumbin(env, lp), 0) << name;
    std::vector<char> none(n);
    EXPECT_NE(ZRVgetctype(env, lp, none.data(), 0, n - 1), 0) << name << ": an LP has no column types";
    ASSERT_EQ(ZRVlpopt(env, lp), 0) << name;
    ASSERT_EQ(ZRVgetstat(env, lp), 1) << name << ": optimal";
    double obj = 0;
    std::vector<double> x(n);
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0) << name;
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0) << name;
    EXPECT_LT(violation(env, lp, x), 1e-6) << name;
    const double opt = best.at(name);
    const double slack = 1e-6 * (1 + std::fabs(opt));
    if (ZRVgetobjsen(env, lp) == 1) EXPECT_LE(obj, opt + slack) << name;
    else EXPECT_GE(obj, opt - slack) << name;

    ASSERT_EQ(ZRVchgprobtype(env, lp, 1), 0) << name;
    std::vector<char> now(n);
    ASSERT_EQ(ZRVgetctype(env, lp, now.data(), 0, n - 1), 0) << name;
    EXPECT_EQ(std::string(now.begin(), now.end()), std::string(n, 'C')) << name;

    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0) << name;
    ASSERT_EQ(ZRVwriteprob(env, lp, after.c_str(), "MPS"), 0) << name;
    EXPECT_TRUE(slurp(before) == slurp(after)) << name << ": the restored model writes another file";
    std::remove(before.c_str());
    std::remove(after.c_str());
    ZRVfreeprob(env, &lp);
  }
  ZRVcloseZARNO(&env);
}

// The barrier on the relaxations whose automatic orderings run their tries in
// waves on one shared graph (dano3mip) or batch by batch (air04), and whose
// factors share wide panels in chunks of rows: on 1, 2, 4 and 8 threads the
// same iterations and objective, a point feasible on the model's data, and
// an objective no worse than the published MIP optimum.
TEST(MiplibRelaxationBarrier, OnePathOnEveryThreadCount) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const std::map<std::string, double> best = miplib3_optima();
  int ran = 0;
  for (const std::string name : {"dano3mip", "air04"}) {
    const std::string path = data_path(miplib3_file(name));
    if (!std::ifstream(path).good()) continue;
    ++ran;
    int first_iterations = -1;
    double first_obj = 0;
    for (int threads : {1, 2, 4, 8}) {
      SCOPED_TRACE(name + " on " + std::to_string(threads) + " threads");
      int st = 0;
      ZRVENVptr env = ZRVopenZARNO(&st);
      ASSERT_EQ(st, 0);
      ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
      EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
      ASSERT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
      ASSERT_EQ(ZRVchgprobtype(env, lp, 0), 0);
      ASSERT_EQ(ZRVbaropt(env, lp), 0);
      ASSERT_EQ(ZRVgetstat(env, lp), 1);
      const int n = ZRVgetnumcols(env, lp);
      double obj = 0;
      std::vector<double> x(n);
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
      EXPECT_LT(violation(env, lp, x), 1e-6);
      const double opt = best.at(name), slack = 1e-6 * (1 + std::fabs(opt));
      if (ZRVgetobjsen(env, lp) == 1) EXPECT_LE(obj, opt + slack);
      else EXPECT_GE(obj, opt - slack);
      const int iterations = ZRVgetbaritcnt(env, lp);
      if (first_iterations < 0) {
        first_iterations = iterations;
        first_obj = obj;
      }
      EXPECT_EQ(iterations, first_iterations);
      EXPECT_EQ(obj, first_obj);
      ZRVfreeprob(env, &lp);
      ZRVcloseZARNO(&env);
    }
  }
  if (!ran) GTEST_SKIP() << test_data_missing("miplib3/dano3mip.mps.gz, air04.mps.gz");
}

}  // namespace
