// Quality measures of optimal solutions of small public LPs: the residual
// and infeasibility measures of an optimum are tiny whatever the scaling,
// sense and presolve, and the condition numbers agree with a dense
// computation of ||B||inf * ||B^-1||inf made here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dense_basis.h"
#include "netlib_check.h"
#include "solution/quality.h"
#include "zarno.h"

namespace {

// Numbers passed to the parameter setters. The first two go through ZRVsetintparam and the third
// through ZRVsetdblparam.
constexpr int kScaind = 1034, kPreind = 1030, kDettilim = 1127;

// Owns the environment and the problem of one run. The problem is released first because
// ZRVfreeprob needs the environment still open, and the null checks cover a solve() that stopped
// before both existed.
struct Solved {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  ~Solved() {
    if (lp) ZRVfreeprob(env, &lp);
    if (env) ZRVcloseZARNO(&env);
  }
};

// Reads a model, sets the parameters and solves it with the dual simplex.
void solve(Solved *s, const NetlibModel &m, int scaind, int preind, bool maximize = false) {
  int st = 0;
  s->env = ZRVopenZARNO(&st);
  ASSERT_TRUE(s->env);
  ASSERT_EQ(ZRVsetintparam(s->env, kScaind, scaind), 0);
  ASSERT_EQ(ZRVsetintparam(s->env, kPreind, preind), 0);
  s->lp = ZRVcreateprob(s->env, &st, m.name.c_str());
  ASSERT_EQ(ZRVreadcopyprob(s->env, s->lp, m.path.c_str(), nullptr), 0);
  if (maximize) {
    // max -c'x has the same optimal point as min c'x.
    const int n = ZRVgetnumcols(s->env, s->lp);
    std::vector<double> c(n);
    std::vector<int> idx(n);
    ASSERT_EQ(ZRVgetobj(s->env, s->lp, c.data(), 0, n - 1), 0);
    // Negating c and switching the sense together keeps the optimal point and turns only the
    // objective value around, so the published optimum can still be used for the comparison.
    for (int j = 0; j < n; ++j) c[j] = -c[j], idx[j] = j;
    ASSERT_EQ(ZRVchgobj(s->env, s->lp, n, idx.data(), c.data()), 0);
    ZRVchgobjsen(s->env, s->lp, -1);
  }
  ASSERT_EQ(ZRVdualopt(s->env, s->lp), 0);
  ASSERT_EQ(ZRVgetstat(s->env, s->lp), 1);
}

const std::vector<std::string> kSmall = {"afiro", "sc50a", "sc50b", "kb2", "adlittle", "blend", "share2b"};

TEST(NetlibQuality, OptimaHaveTinyResidualsAndInfeasibilities) {
  const auto models = netlib_models_named(kSmall);
  // The skip is taken only if no model at all was returned; otherwise the loop runs on whatever is
  // there.
  if (models.empty()) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  for (const NetlibModel &m : models)
    for (int scaind : {0, -1})
      for (int preind : {0, 1})
        for (bool maximize : {false, true}) {
          SCOPED_TRACE(m.name + " scaind " + std::to_string(scaind) + " preind " + std::to_string(preind) +
                       (maximize ? " max" : " min"));
          Solved s;
          solve(&s, m, scaind, preind, maximize);
          // An ASSERT inside solve() returns from solve() only, so the test has to look for the
          // failure itself before it measures an unfinished problem.
          if (HasFatalFailure()) return;
          for (int code : {1, 2, 3, 4, 5, 6, 7, 8, 11, 15}) {
            // Starting at -1 makes a call that answers 0 without storing a figure fail the lower
            // limit below.
            double v = -1;
            ASSERT_EQ(ZRVgetdblquality(s.env, s.lp, &v, code), 0) << "measure " << code;
            EXPECT_LE(v, 1e-6) << "measure " << code;
            EXPECT_GE(v, 0.0) << "measure " << code;
          }
          double obj = 0;
          ASSERT_EQ(ZRVgetobjval(s.env, s.lp, &obj), 0);
          // The maximized run reports the negated value (an optimum of -5 comes back as 5), so the
          // sign is turned back before comparing.
          EXPECT_LE(netlib_rel_diff(maximize ? -obj : obj, m.optimum), 1e-6);
        }
}

// ||B||inf * ||B^-1||inf of the stored basis, by dense solves.
double dense_kappa(const Problem *lp) {
  // The infinity norm is the largest row sum of absolute values. Both matrices are visited column
  // by column, so rows and inv gather the sums of all rows at once. For diag(1, 1e-6) they become
  // (1, 1e-6) and (1, 1e6), giving 1 * 1e6 = 1e6.
  const int m = lp->data->nrows;
  std::vector<double> rows(m, 0.0), inv(m, 0.0);
  for (int p = 0; p < m; ++p) {
    const std::vector<double> a = dense_column(lp, lp->solution->head[p]);
    for (int i = 0; i < m; ++i) rows[i] += std::fabs(a[i]);
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> e(m, 0.0);
    e[i] = 1;
    // Solving for the unit vector e_i gives column i of the inverse, whose entry k belongs to row
    // sum k.
    const std::vector<double> y = dense_basis_solve(lp, e, false);
    for (int k = 0; k < m; ++k) inv[k] += std::fabs(y[k]);
  }
  double nb = 0, ni = 0;
  for (int i = 0; i < m; ++i) nb = std::fmax(nb, rows[i]), ni = std::fmax(ni, inv[i]);
  return nb * ni;
}

TEST(NetlibQuality, ExactConditionMatchesDenseAndBoundsTheEstimate) {
  const auto models = netlib_models_named({"afiro", "sc50a"});
  if (models.empty()) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  for (const NetlibModel &m : models) {
    SCOPED_TRACE(m.name);
    Solved s;
    solve(&s, m, 0, 0);
    if (HasFatalFailure()) return;
    double exact = 0, estimate = 0;
    const int st = ZRVgetdblquality(s.env, s.lp, &exact, QM_EXACT_KAPPA);
    if (st == ZRVERR_UNSUPPORTED) GTEST_SKIP() << "the exact condition number is not built yet";
    ASSERT_EQ(st, 0);
    const double dense = dense_kappa(s.lp);
    // The tolerance grows with the dense figure, since condition numbers differ by orders of
    // magnitude between models.
    EXPECT_NEAR(exact, dense, 1e-9 * dense);
    ASSERT_EQ(ZRVgetdblquality(s.env, s.lp, &estimate, QM_KAPPA), 0);
    EXPECT_GT(estimate, 0.0);
    // The estimate may not exceed the exact number; the factor only leaves room for rounding.
    EXPECT_LE(estimate, exact * (1 + 1e-9));
  }
}

TEST(NetlibQuality, ExactConditionStoppedByALimit) {
  const auto models = netlib_models_named({"sc50a"});
  if (models.empty()) GTEST_SKIP() << test_data_missing("netlib/sc50a.mps.gz");
  Solved s;
  solve(&s, models[0], 0, 0);
  if (HasFatalFailure()) return;
  // Set after the solve, so the limit stops the condition number calculation and not the simplex
  // run.
  ASSERT_EQ(ZRVsetdblparam(s.env, kDettilim, 1e-9), 0);
  double kappa = 0;
  const int st = ZRVgetdblquality(s.env, s.lp, &kappa, QM_EXACT_KAPPA);
  if (st == ZRVERR_UNSUPPORTED) GTEST_SKIP() << "the exact condition number is not built yet";
  EXPECT_EQ(st, 1268);
  // kappa held 0 before the call, so -1 shows that the stopped calculation stored its own answer
  // and not a partial norm.
  EXPECT_EQ(kappa, -1.0);
}

}  // namespace

namespace {

// min x0 + x1 with x0 = 1 and 1e-6 x1 = 1e-3, unscaled: the optimal basis is
// diag(1, 1e-6), whose condition number is 1e6.
TEST(Condition, DiagonalBasis) {
  Solved s;
  int st = 0;
  s.env = ZRVopenZARNO(&st);
  ASSERT_EQ(ZRVsetintparam(s.env, kScaind, -1), 0);
  ASSERT_EQ(ZRVsetintparam(s.env, kPreind, 0), 0);
  s.lp = ZRVcreateprob(s.env, &st, "diag");
  // x1 = 1e-3 / 1e-6 = 1000 and x0 = 1 both lie strictly between 0 and 1e4. Neither can be
  // nonbasic at a bound, so both columns must be in the basis.
  double obj[2] = {1, 1}, rhs[2] = {1, 1e-3}, lb[2] = {0, 0}, ub[2] = {1e4, 1e4};
  char sense[2] = {'E', 'E'};
  int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 1};
  double val[2] = {1, 1e-6};
  ASSERT_EQ(ZRVcopylp(s.env, s.lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  ASSERT_EQ(ZRVdualopt(s.env, s.lp), 0);
  double kappa = 0;
  st = ZRVgetdblquality(s.env, s.lp, &kappa, QM_EXACT_KAPPA);
  if (st == ZRVERR_UNSUPPORTED) GTEST_SKIP() << "the exact condition number is not built yet";
  ASSERT_EQ(st, 0);
  EXPECT_NEAR(kappa, 1e6, 1e-3);
  // The report shows the estimate of the factored basis.
  std::string out;
  ZRVCHANNELptr res, warn, err, log;
  ASSERT_EQ(ZRVgetchannels(s.env, &res, &warn, &err, &log), 0);
  ASSERT_EQ(ZRVaddfuncdest(s.env, res, &out, [](void *h, const char *t) { static_cast<std::string *>(h)->append(t); }),
            0);
  ASSERT_EQ(ZRVEshowquality(s.env, s.lp, -1), 0);
  // Two digits are printed, so the estimate need only round to 1.0e+06; the exact figure was
  // checked above.
  EXPECT_NE(out.find("Condition number of unscaled basis = 1.0e+06\n"), std::string::npos) << out;
}

}  // namespace
