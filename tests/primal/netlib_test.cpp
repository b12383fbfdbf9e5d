// The primal simplex solves the public Netlib LPs without presolve to their
// published optima: every model with the default pricing (partial pricing,
// then the automatic switch), a subset with each fixed pricing kind and with
// perturbation from the start.
//
// Models of a size where a sanitizer build would take minutes run only in an
// optimized build (or with ZARNO_FULL_SWEEP=1); the sanitizer build names
// them in its skip message, the optimized test stage runs them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "netlib_check.h"
#include "primal_fixture.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// Published optima of the models at hand, by name.
std::map<std::string, double> optima() {
  std::map<std::string, double> out;
  for (const NetlibModel &m : netlib_models()) out[m.name] = m.optimum;
  return out;
}

std::string model_path(const std::string &name) {
  const std::vector<NetlibModel> found = netlib_models_named({name});
  return found.empty() ? data_path("netlib/" + name + ".mps.gz") : found[0].path;
}

bool full_sweep() {
#ifdef NDEBUG
  return true;
#else
  const char *v = std::getenv("ZARNO_FULL_SWEEP");
  return v && *v == '1';
#endif
}

class PrimalNetlib : public PrimalTest {
 protected:
  // Solves one model with the current parameters; a failure message or "".
  std::string check(const std::string &name, double optimum, int64_t *iterations) {
    Problem *lp = empty(name.c_str());
    std::string path = model_path(name);
    if (ZRVreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
      lp_free(env, &lp);
      return "cannot read " + path;
    }
    const int r = solve(lp);
    char buf[256] = "";
    const double obj = objective(lp);
    if (r != 0 || lp->solstat != ZRV_STAT_OPTIMAL)
      std::snprintf(buf, sizeof buf, "result %d status %d", r, lp->solstat);
    else if (std::fabs(obj - optimum) > 1e-6 * std::max(1.0, std::fabs(optimum)))
      std::snprintf(buf, sizeof buf, "objective %.12g, published %.12g", obj, optimum);
    if (iterations) *iterations = lp->solution ? lp->solution->itcnt : -1;
    lp_free(env, &lp);
    return buf;
  }

  void sweep(const std::vector<std::string> &names) {
    auto opt = optima();
    std::string failed, left_out;
    for (const std::string &name : names) {
      if (!opt.count(name)) continue;
      if (!full_sweep() && large(name)) {
        left_out += " " + name;
        continue;
      }
      int64_t its = 0;
      const auto t0 = std::chrono::steady_clock::now();
      std::string why = check(name, opt[name], &its);
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf("[  MODEL   ] %-10s %7lld iterations %8.2f s %s\n", name.c_str(), static_cast<long long>(its), secs,
                  why.c_str());
      if (!why.empty()) failed += "\n  " + name + ": " + why;
    }
    EXPECT_TRUE(failed.empty()) << failed;
    if (!left_out.empty()) std::printf("[   NOTE   ] left to the optimized build:%s\n", left_out.c_str());
  }

  static bool large(const std::string &name) {
    static const std::set<std::string> big = {"d6cube", "greenbea", "pilot", "dfl001", "pilot87", "stocfor3",
                                              "fit2p", "80bau3b", "degen3"};
    return big.count(name) != 0;
  }

  void SetUp() override {
    PrimalTest::SetUp();
    set_int(ZRV_PARAM_PREIND, 0);
    set_int(ZRV_PARAM_SIMDISPLAY, 0);
  }
};

std::vector<std::string> all_names() {
  std::vector<std::string> names;
  for (auto &[name, v] : optima()) names.push_back(name);
  return names;
}

TEST_F(PrimalNetlib, EveryModelWithDefaultPricing) {
  SKIP_WITHOUT_TEST_DATA("netlib/optima.tsv");
  sweep(all_names());
}

const std::vector<std::string> kSubset = {"afiro", "adlittle", "blend", "sc50a", "share2b", "kb2", "recipe",
                                          "boeing2", "israel", "degen2", "stocfor1", "sierra"};

TEST_F(PrimalNetlib, SubsetWithEachPricingKind) {
  SKIP_WITHOUT_TEST_DATA("netlib/optima.tsv");
  for (int kind : {-1, 1, 2, 3, 4}) {
    SCOPED_TRACE("pricing " + std::to_string(kind));
    set_int(ZRV_PARAM_PPRIIND, kind);
    sweep(kSubset);
  }
}

TEST_F(PrimalNetlib, SubsetWithPerturbationFromTheStart) {
  SKIP_WITHOUT_TEST_DATA("netlib/optima.tsv");
  set_int(ZRV_PARAM_PERIND, 1);
  sweep(kSubset);
}

// With c'x <= z* - 1 added, the model has no feasible point.
TEST_F(PrimalNetlib, ObjectiveCutBelowTheOptimumIsInfeasible) {
  SKIP_WITHOUT_TEST_DATA("netlib/optima.tsv");
  auto opt = optima();
  for (const std::string name : {"afiro", "sc50b", "adlittle", "share2b"}) {
    if (!opt.count(name)) continue;  // not in the data folder at hand
    Problem *lp = empty(name.c_str());
    ASSERT_EQ(ZRVreadcopyprob(env, lp, model_path(name).c_str(), nullptr), 0) << name;
    const int n = lp->data->ncols;
    std::vector<int> ind(n);
    std::vector<double> val(n);
    for (int j = 0; j < n; ++j) ind[j] = j, val[j] = lp->data->obj[j];
    double rhs = opt[name] - 1.0 - lp->data->objoffset;
    char sense = 'L';
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
    ASSERT_EQ(solve(lp), 0) << name;
    EXPECT_EQ(lp->solstat, ZRV_STAT_INFEASIBLE) << name;
    lp_free(env, &lp);
  }
}

}  // namespace
