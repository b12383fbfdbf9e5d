// Ranging on public models, judged by a dense basis of the test's own
// (basis_check.h): each finite end moved inward keeps the final basis
// primal feasible (right-hand sides, bounds, row limits) or dual feasible
// (objective); moved outward some basic value or reduced cost breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "basis_check.h"
#include "solution/sens.h"
#include "zarno_params.h"

namespace {

struct RangingCase {
  std::string model;
  bool scaled;
  bool maximize;
};

std::string case_name(const ::testing::TestParamInfo<RangingCase> &info) {
  std::string s = netlib_test_name(info.param.model);
  s += info.param.scaled ? "_scaled" : "_unscaled";
  s += info.param.maximize ? "_max" : "_min";
  return s;
}

std::vector<RangingCase> ranging_cases() {
  std::vector<RangingCase> out;
  for (const char *m : {"afiro", "sc50a", "sc50b", "kb2", "adlittle", "blend", "share2b", "boeing2"})
    for (bool scaled : {false, true})
      for (bool maximize : {false, true}) out.push_back({m, scaled, maximize});
  return out;
}

constexpr double kTol = 1e-9;

// Every i-th index so that at most `most` of count are visited.
std::vector<int> sample(int count, int most) {
  std::vector<int> out;
  const int step = std::max(1, count / most);
  for (int i = 0; i < count; i += step) out.push_back(i);
  return out;
}

class Ranging : public ::testing::TestWithParam<RangingCase> {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  BasisCheck bc;

  void SetUp() override {
    const auto models = netlib_models_named({GetParam().model});
    if (models.empty()) GTEST_SKIP() << "model " << GetParam().model << " not found (ZARNO_TEST_DATA)";
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_TRUE(env);
    lp = ZRVcreateprob(env, &st, "ranging");
    ASSERT_TRUE(lp);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, GetParam().scaled ? 0 : -1), 0);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, models[0].path.c_str(), nullptr), 0);
    if (GetParam().maximize) {
      // The same optimum as a maximization of the negated objective.
      const int n = ZRVgetnumcols(env, lp);
      std::vector<double> c(n);
      std::vector<int> idx(n);
      ASSERT_EQ(ZRVgetobj(env, lp, c.data(), 0, n - 1), 0);
      for (int j = 0; j < n; j++) idx[j] = j, c[j] = -c[j];
      ASSERT_EQ(ZRVchgobj(env, lp, n, idx.data(), c.data()), 0);
      ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    }
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    ASSERT_EQ(bc.read(env, lp), 0);
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    if (env) ZRVcloseZARNO(&env);
  }

  // Moves one datum to each finite end of its range, inward and outward,
  // and checks the violation the measure reports against the unmoved one.
  template <class Set, class Measure>
  void judge(const char *what, int index, double low, double high, Set set, Measure measure) {
    const double base = measure();
    struct End {
      double value;
      double inward;
    };
    for (const End e : {End{low, 1.0}, End{high, -1.0}}) {
      if (std::fabs(e.value) >= LP_INFBOUND) continue;
      const double big = std::max(1.0, std::fabs(e.value));
      if (high - low > 2e-7 * big) {
        set(e.value + e.inward * 1e-7 * big);
        EXPECT_LE(measure(), base + kTol) << what << " " << index << " end " << e.value << " inward";
      }
      set(e.value - e.inward * 1e-4 * big);
      EXPECT_GT(measure(), base + kTol) << what << " " << index << " end " << e.value << " outward";
    }
    set(NAN);
  }
};

TEST_P(Ranging, RightHandSides) {
  const int m = bc.m();
  std::vector<double> lo(m), hi(m);
  ASSERT_EQ(ZRVrhssa(env, lp, 0, m - 1, lo.data(), hi.data()), 0);
  for (int r : sample(m, 40)) {
    const double rhs = bc.a.rhs[r];
    EXPECT_LE(lo[r], rhs + 1e-9 * std::max(1.0, std::fabs(rhs))) << r;
    EXPECT_GE(hi[r], rhs - 1e-9 * std::max(1.0, std::fabs(rhs))) << r;
    judge("rhs", r, lo[r], hi[r],
          [&](double v) {
            bc.a.rhs[r] = std::isnan(v) ? rhs : v;
            bc.set_row_limits(r);
          },
          [&] { return bc.primal_violation(); });
  }
}

TEST_P(Ranging, Bounds) {
  const int n = bc.n();
  std::vector<double> lblo(n), lbhi(n), ublo(n), ubhi(n);
  ASSERT_EQ(ZRVboundsa(env, lp, 0, n - 1, lblo.data(), lbhi.data(), ublo.data(), ubhi.data()), 0);
  for (int j : sample(n, 40)) {
    const double l = bc.lo[j], u = bc.up[j];
    judge("lower bound", j, lblo[j], lbhi[j], [&](double v) { bc.lo[j] = std::isnan(v) ? l : v; },
          [&] { return bc.primal_violation(); });
    judge("upper bound", j, ublo[j], ubhi[j], [&](double v) { bc.up[j] = std::isnan(v) ? u : v; },
          [&] { return bc.primal_violation(); });
  }
}

TEST_P(Ranging, RowLimits) {
  const int m = bc.m(), n = bc.n();
  std::vector<double> a(m), b(m), c(m), d(m);
  ASSERT_EQ(ZRVErangesa(env, lp, 0, m - 1, a.data(), b.data(), c.data(), d.data()), 0);
  for (int r : sample(m, 40)) {
    const double l = bc.lo[n + r], u = bc.up[n + r];
    judge("lower limit", r, a[r], b[r], [&](double v) { bc.lo[n + r] = std::isnan(v) ? l : v; },
          [&] { return bc.primal_violation(); });
    judge("upper limit", r, c[r], d[r], [&](double v) { bc.up[n + r] = std::isnan(v) ? u : v; },
          [&] { return bc.primal_violation(); });
  }
}

TEST_P(Ranging, ObjectiveBothWorkersAgree) {
  const int n = bc.n();
  std::vector<double> lo(n), hi(n), lo2(n), hi2(n);
  ASSERT_EQ(ZRVobjsa(env, lp, 0, n - 1, lo.data(), hi.data()), 0);
  ASSERT_EQ(sens_objsa_by_rows(env, lp, 0, n - 1, lo.data(), hi.data()), 0);
  ASSERT_EQ(sens_objsa_by_columns(env, lp, 0, n - 1, lo2.data(), hi2.data()), 0);
  for (int j = 0; j < n; j++) {
    EXPECT_NEAR(lo[j], lo2[j], 1e-9 * std::max(1.0, std::fabs(lo[j]))) << j;
    EXPECT_NEAR(hi[j], hi2[j], 1e-9 * std::max(1.0, std::fabs(hi[j]))) << j;
  }
  const double sen = bc.a.objsen;
  for (int j : sample(n, 40)) {
    const double c = bc.cost[j];
    judge("cost", j, lo[j], hi[j], [&](double v) { bc.cost[j] = std::isnan(v) ? c : sen * v; },
          [&] { return bc.dual_violation(); });
  }
}

INSTANTIATE_TEST_SUITE_P(Netlib, Ranging, ::testing::ValuesIn(ranging_cases()), case_name);

}  // namespace
