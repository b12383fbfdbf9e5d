// Sifting end to end: wide LPs with an optimum known by construction,
// infeasible and unbounded wide LPs, the state kept between calls, and the parameters and
// random generator left as they were.
#include <functional>

#include "runtime/util.h"
#include "simplex/common/records.h"
#include "sift_fixture.h"

TEST_F(SiftTest, WideLpReachesItsKnownOptimum) {
  struct Case {
    int m, n, alg, presolve;
    LpOptimizer run;
  };
  const Case cases[] = {
      {30, 20000, 2, 0, by_siftopt},
      {30, 20000, 1, 0, by_lpmethod},
      {30, 8000, 2, 1, by_lpmethod},
      {12, 3000, 1, 1, by_siftopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " alg " << c.alg << " presolve " << c.presolve);
    const WideLp w = wide_lp(c.m, c.n, 7u + c.n);
    Problem *lp = load_wide(w);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIFTALG, c.alg), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, c.presolve), 0);
    ASSERT_EQ(c.run(env, lp), 0) << errors;
    expect_known_optimum(lp, w);
    ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, 0);
    lp_free(env, &lp);
  }
}

TEST_F(SiftTest, InfeasibleAndUnboundedWideLps) {
  for (int kind : {1, 2}) {
    for (int alg : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " alg " << alg);
      const WideLp w = wide_lp(20, 5000, 11u, kind);
      Problem *lp = load_wide(w);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIFTALG, alg), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
      EXPECT_EQ(ZRVsiftopt(env, lp), 0) << errors;
      EXPECT_EQ(ZRVgetstat(env, lp), kind == 1 ? 3 : 2);
      lp_free(env, &lp);
    }
  }
}

// Every parameter a sifting run changes, with a value unlike anything the
// run sets, and the raw bytes it holds.
struct KeptParam {
  int num;
  double value;
};
const KeptParam kKept[] = {
    {ZRV_PARAM_SCAIND, 1},        {ZRV_PARAM_ADVIND, 2},       {kParamPresolveDisplay.number, 1},
    {ZRV_PARAM_PREIND, 1},        {ZRV_PARAM_PREDUAL, -1},     {ZRV_PARAM_REDUCE, 1},
    {ZRV_PARAM_ITLIM, 1000000},   {ZRV_PARAM_SIMDISPLAY, 1},   {ZRV_PARAM_BARDISPLAY, 2},
    {ZRV_PARAM_BARCROSSALG, 2},   {ZRV_PARAM_PPRIIND, 2},      {kParamFinalCheck.number, 2},
    {ZRV_PARAM_EPOPT, 2e-6},      {ZRV_PARAM_NETDISPLAY, 1},   {ZRV_PARAM_OBJLLIM, -1e70},
    {ZRV_PARAM_OBJULIM, 1e70},    {ZRV_PARAM_LPMETHOD, 5},
};

TEST_F(SiftTest, ParametersAreRestoredOnEveryExit) {
  auto set_all = [&] {
    for (const KeptParam &k : kKept) {
      const ParameterDef *d = param_lookup(k.num);
      ASSERT_NE(d, nullptr) << k.num;
      int st = param_type_code(d) == PARAM_TYPE_INT      ? param_set_int(env, k.num, static_cast<int32_t>(k.value))
               : param_type_code(d) == PARAM_TYPE_DBL ? param_set_dbl(env, k.num, k.value)
                                                         : param_set_long(env, k.num, static_cast<int64_t>(k.value));
      ASSERT_EQ(st, 0) << k.num;
    }
  };
  auto snapshot = [&] {
    std::vector<std::vector<unsigned char>> out;
    for (const KeptParam &k : kKept) {
      const ParameterDef *d = param_lookup(k.num);
      const unsigned char *p = param_value_ptr(env, d);
      out.emplace_back(p, p + (param_type_code(d) == PARAM_TYPE_INT ? 4 : 8));
    }
    return out;
  };
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIFTALG, 2), 0);
  set_all();
  const auto before = snapshot();
  const WideLp w = wide_lp(15, 3000, 5u);
  struct Exit {
    const char *what;
    std::function<int(Problem *)> call;
    int status;
  };
  const Exit exits[] = {
      {"solve through LP method 5", [&](Problem *lp) { return ZRVlpopt(env, lp); }, 0},
      {"sifting iteration limit 0",
       [&](Problem *lp) {
         ZRVsetlongparam(env, ZRV_PARAM_SIFTITLIM, 0);
         int st = ZRVsiftopt(env, lp);
         ZRVsetlongparam(env, ZRV_PARAM_SIFTITLIM, 9223372036800000000LL);
         return st;
       },
       0},
      {"a mixed-integer problem",
       [&](Problem *lp) {
         char b = 'B';
         int j = 0;
         ZRVchgctype(env, lp, 1, &j, &b);
         return ZRVsiftopt(env, lp);
       },
       1017},
  };
  for (const Exit &e : exits) {
    SCOPED_TRACE(e.what);
    Problem *lp = load_wide(w);
    EXPECT_EQ(e.call(lp), e.status);
    EXPECT_EQ(snapshot(), before);
    lp_free(env, &lp);
  }
}

TEST_F(SiftTest, IterationLimitZeroKeepsTheFirstWorkLpWithoutClaimingOptimality) {
  const WideLp w = wide_lp(20, 5000, 3u);
  Problem *lp = load_wide(w);
  plain_sifting();
  ZRVsetlongparam(env, ZRV_PARAM_SIFTITLIM, 0);
  ASSERT_EQ(ZRVsiftopt(env, lp), 0) << errors;
  EXPECT_EQ(ZRVgetsiftitcnt(env, lp), 0);
  EXPECT_NE(ZRVgetstat(env, lp), 1);
  // The stored point is the first work LP's: feasible, not better than the
  // optimum.
  double obj = 0.0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_GE(obj, w.optimum - 1e-6 * std::fabs(w.optimum));
  lp_free(env, &lp);
}

TEST_F(SiftTest, RandomGeneratorContinuesAsIfNothingWasDrawn) {
  const WideLp w = wide_lp(20, 5000, 9u);
  plain_sifting(true);
  std::string logs[2];
  for (int call = 0; call < 2; ++call) {
    for (int k = 0; k < 3 * call + 1; ++k) rand_next_double(env);  // a different generator state each call
    int64_t before = 0, after = 0;
    rand_get_state(env, &before);
    Problem *lp = load_wide(w);
    results.clear();
    ASSERT_EQ(ZRVsiftopt(env, lp), 0);
    logs[call] = results;
    rand_get_state(env, &after);
    EXPECT_EQ(after, before);
    lp_free(env, &lp);
  }
  // Every draw of a call comes from the reset generator: both calls take the
  // same path.
  EXPECT_EQ(logs[0], logs[1]);
}

TEST_F(SiftTest, AdvancedStartReusesTheWorkLp) {
  const WideLp w = wide_lp(30, 20000, 21u);
  Problem *lp = load_wide(w);
  plain_sifting();
  ASSERT_EQ(ZRVsiftopt(env, lp), 0);
  const int first = ZRVgetsiftitcnt(env, lp);
  EXPECT_EQ(sift_get_itcnt(env, lp), first);
  ASSERT_NE(sift_lp_state(lp), nullptr);
  const Problem *work = sift_lp_state(lp)->work;
  ASSERT_EQ(ZRVsiftopt(env, lp), 0);
  EXPECT_LT(ZRVgetsiftitcnt(env, lp), first);
  EXPECT_EQ(sift_lp_state(lp)->work, work);
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0);
  ASSERT_EQ(ZRVsiftopt(env, lp), 0);
  EXPECT_EQ(ZRVgetsiftitcnt(env, lp), first);
  lp_free(env, &lp);
}

TEST_F(SiftTest, IterationLogFollowsTheDisplaySetting) {
  const WideLp w = wide_lp(15, 3000, 13u);
  plain_sifting(true);
  for (int display : {0, 1, 2}) {
    SCOPED_TRACE(display);
    ZRVsetintparam(env, ZRV_PARAM_SIFTDISPLAY, display);
    Problem *lp = load_wide(w);
    results.clear();
    ASSERT_EQ(ZRVsiftopt(env, lp), 0);
    const int iterations = ZRVgetsiftitcnt(env, lp);
    ASSERT_GT(iterations, 0);
    int lines = 0;
    size_t at = 0;
    while ((at = results.find("Sifting iteration", at)) != std::string::npos) {
      ++lines;
      EXPECT_EQ(at > 0 && results[at - 1] == '\n' && at > 1 && results[at - 2] == '\n', display == 2);
      at += 17;
    }
    EXPECT_EQ(lines, display ? iterations : 0);
    lp_free(env, &lp);
  }
}

namespace {
// Pricing that asks for no work LP solve at all: the run stops at its first
// solve and leaves the work LP as the start set it up.
int no_solve_pricing(ZRVENVptr env, SiftState *state, int reserved, void *data) {
  if (ZRVsiftsetmethod(env, state, -1)) return 1;
  return sift_default_pricing(env, state, reserved, data);
}
}  // namespace

// A values-and-duals start of the sifted problem, met by a state whose work
// LP is kept from an earlier run, is carried onto the work LP in the
// caller's units, position by position with the artificials at 0. The test
// holds the state itself (an edit of the problem releases the state the
// problem keeps) and stops the second run before the work LP is solved.
TEST_F(SiftTest, ValuesStartIsCarriedOntoTheKeptWorkLp) {
  const WideLp w = wide_lp(30, 20000, 21u);
  Problem *lp = load_wide(w);
  plain_sifting();
  int st = 0;
  SiftState *s = sift_create_state(env, lp, SIFT_START_NONE, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(sift_run(env, s, env_counter(env)), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  double obj = 0.0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, w.optimum, 1e-6 * (1.0 + std::fabs(w.optimum)));
  std::vector<double> x(w.cols), pi(w.rows);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, w.cols - 1), 0);
  ASSERT_EQ(ZRVgetpi(env, lp, pi.data(), 0, w.rows - 1), 0);
  ASSERT_EQ(ZRVcopystart(env, lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
  ASSERT_GE(s->work_cols, 2 * w.rows);
  s->start_kind = SIFT_START_VALUES;
  s->pricing = no_solve_pricing;  // keeps the built-in data, released with the state
  ASSERT_EQ(sift_run(env, s, env_counter(env)), 0);
  s->pricing = sift_default_pricing;
  const Problem *work = s->work;
  ASSERT_NE(work->start, nullptr);
  ASSERT_NE(work->start->x, nullptr);
  ASSERT_NE(work->start->pi, nullptr);
  const double *cs = work->data->colscale, *rs = work->data->rowscale;
  const double sign = work->data->objsense < 0 ? -1.0 : 1.0;
  int artificials = 0;
  for (int p = 0; p < s->work_cols; ++p) {
    const double v = cs ? work->start->x[p] / cs[p] : work->start->x[p];
    if (s->origin[p] < 0) {
      ++artificials;
      EXPECT_EQ(v, 0.0);
    } else {
      EXPECT_NEAR(v, x[s->origin[p]], 1e-12 * (1.0 + std::fabs(x[s->origin[p]])));
    }
  }
  EXPECT_EQ(artificials, w.rows);
  for (int i = 0; i < w.rows; ++i) {
    const double v = sign * (rs ? work->start->pi[i] / rs[i] : work->start->pi[i]);
    EXPECT_NEAR(v, pi[i], 1e-12 * (1.0 + std::fabs(pi[i])));
  }
  sift_destroy_state(env, &s);
  lp_free(env, &lp);
}

// Phase 1 tightens the optimality tolerance for the pricing and the work
// LP's runs; the user's parameter must read as set during the run (from the
// callback) and after it, and the answer must still be right.
struct SeenTolerance {
  int calls = 0;
  int others = 0;
};

int read_tolerance(ZRVENVptr env, void *, int, void *handle) {
  auto *seen = static_cast<SeenTolerance *>(handle);
  double tol = 0.0;
  ++seen->calls;
  if (ZRVgetdblparam(env, ZRV_PARAM_EPOPT, &tol) != 0 || tol != 2e-6) ++seen->others;
  return 0;
}

TEST_F(SiftTest, PhaseOneNeverChangesTheUsersOptimalityTolerance) {
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPOPT, 2e-6), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  for (int kind : {0, 1}) {
    for (int alg : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " alg " << alg);
      SeenTolerance seen;
      ASSERT_EQ(ZRVsetlpcallbackfunc(env, read_tolerance, &seen), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIFTALG, alg), 0);
      const WideLp w = wide_lp(20, 5000, 13u + alg, kind);
      Problem *lp = load_wide(w);
      EXPECT_EQ(ZRVsiftopt(env, lp), 0) << errors;
      ASSERT_EQ(ZRVsetlpcallbackfunc(env, nullptr, nullptr), 0);
      EXPECT_GT(seen.calls, 0);
      EXPECT_EQ(seen.others, 0);
      double tol = 0.0;
      EXPECT_EQ(ZRVgetdblparam(env, ZRV_PARAM_EPOPT, &tol), 0);
      EXPECT_EQ(tol, 2e-6);
      if (kind == 0) expect_known_optimum(lp, w);
      else EXPECT_EQ(ZRVgetstat(env, lp), 3);
      lp_free(env, &lp);
    }
  }
}
