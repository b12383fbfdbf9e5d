// The pricing side of sifting: a host pricing routine that reads the run
// through every exported sifting function and checks it against the model,
// then hands over to the built-in routine; the built-in routine's targets,
// removals, thresholds and method switch; the perturbation; and the bad
// input of the exported functions.
#include <cstring>

#include "runtime/util.h"
#include "sift_fixture.h"
#include "lp/sift_api.h"

namespace {

// What the test pricing routine found.
struct Probe {
  Environment *env = nullptr;
  SiftPricingData builtin{};
  const WideLp *w = nullptr;
  int calls = 0, checked = 0;
  int max_added = 0;
  std::vector<std::string> faults;
};

void fault(Probe *p, const std::string &what) {
  if (p->faults.size() < 10) p->faults.push_back(what);
}

// Reads the run through every exported function, checks the values against
// the model (c'x, slacks and reduced costs from its own arithmetic), then
// lets the built-in routine price.
int probing_pricing(Environment *env, SiftState *s, int reserved, void *data) {
  auto *p = static_cast<Probe *>(data);
  const WideLp &w = *p->w;
  ++p->calls;
  if (ZRVsiftgetnumrows(env, s) != w.rows || ZRVsiftgetnumcols(env, s) != w.cols) fault(p, "sizes");
  const int phase = ZRVsiftgetphase(env, s);
  if (phase == 2) {
    std::vector<double> x(w.cols), dj(w.cols), pi(w.rows), slack(w.rows);
    double obj = 0.0;
    if (ZRVsiftgetx(env, s, x.data(), 0, w.cols - 1) || ZRVsiftgetdj(env, s, dj.data(), 0, w.cols - 1) ||
        ZRVsiftgetpi(env, s, pi.data(), 0, w.rows - 1) || ZRVsiftgetslack(env, s, slack.data(), 0, w.rows - 1) ||
        ZRVsiftgetobjval(env, s, &obj)) {
      fault(p, "a query failed");
    } else {
      double cx = 0.0;
      std::vector<double> ax(w.rows, 0.0);
      for (int j = 0; j < w.cols; ++j) {
        cx += w.obj[j] * x[j];
        double d = w.obj[j];
        for (int q = w.beg[j]; q < w.beg[j] + w.cnt[j]; ++q) {
          ax[w.ind[q]] += w.val[q] * x[j];
          d -= w.val[q] * pi[w.ind[q]];
        }
        if (std::fabs(d - dj[j]) > 1e-7 * (1.0 + std::fabs(d))) fault(p, "dj of column " + std::to_string(j));
      }
      if (std::fabs(cx - obj) > 1e-7 * (1.0 + std::fabs(cx))) fault(p, "objective");
      for (int i = 0; i < w.rows; ++i)
        if (std::fabs(w.rhs[i] - ax[i] - slack[i]) > 1e-7 * (1.0 + std::fabs(w.rhs[i])))
          fault(p, "slack of row " + std::to_string(i));
      ++p->checked;
    }
    // Doing nothing changes nothing.
    const int method = s->method;
    if (ZRVsiftaddcols(env, s, nullptr, 0) || ZRVsiftdelcols(env, s, nullptr, 0) ||
        ZRVsiftsetmethod(env, s, method) || s->changed)
      fault(p, "an empty action set the changed flag");
  }
  const int before = s->added;
  int st = sift_default_pricing(env, s, reserved, &p->builtin);
  p->max_added = std::max(p->max_added, s->added - before);
  return st;
}

class PricingTest : public SiftTest {
 protected:
  // Runs sifting with the probing routine installed on a state of the
  // problem's own.
  int run_probed(Problem *lp, Probe *probe) {
    int st = 0;
    SiftState *s = sift_create_state(env, lp, SIFT_START_NONE, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(sift_set_pricing(s, probing_pricing, probe), 0);
    st = sift_run(env, s, env_counter(env));
    SiftPricingData &b = probe->builtin;
    mem_free(&b.work_x);
    mem_free(&b.dj);
    mem_free(&b.score);
    mem_free(&b.weight);
    mem_free(&b.cand);
    sift_destroy_state(env, &s);
    return st;
  }
};

// A one-row model: sum of x_j <= 10, 0 <= x <= 1, every cost +1. Its work
// LP with some columns has them all at their lower bound with reduced cost
// 1, and the held columns price out of nothing.
struct OneRow : public PricingTest {
  Problem *lp = nullptr;
  SiftState *s = nullptr;
  SiftPricingData *pd = nullptr;
  void make(int n, int in_work, int phase) {
    DenseModel d;
    d.obj.assign(n, 1.0);
    d.lb.assign(n, 0.0);
    d.ub.assign(n, 1.0);
    d.rhs = {10};
    d.sense = {'L'};
    d.a = {std::vector<double>(n, 1.0)};
    lp = model(d);
    ZRVsetintparam(env, ZRV_PARAM_SIFTALG, 2);
    int st = 0;
    s = sift_create_state(env, lp, SIFT_START_NONE, &st);
    ASSERT_EQ(st, 0);
    pd = static_cast<SiftPricingData *>(s->pricing_data);
    ASSERT_EQ(sift_size_maps(s), 0);
    ASSERT_EQ(sift_create_work_lp(env, s), 0);
    std::vector<int> cols(in_work);
    for (int k = 0; k < in_work; ++k) cols[k] = k;
    ASSERT_EQ(sift_add_columns(env, s, cols.data(), in_work), 0);
    s->protected_count = 1;
    s->method = 2;
    ASSERT_EQ(sift_default_pricing(env, s, 0, pd), 0);  // phase 0: weights
    s->phase = phase;
    if (phase == 1) {
      ASSERT_EQ(sift_set_work_objective(env, s, 0.0), 0);
    }
    ASSERT_EQ(sift_solve_work(env, s), 0);
    ASSERT_EQ(s->work_status, SIFT_WORK_OPTIMAL);
    s->changed = s->added = s->removed = 0;
  }
  void TearDown() override {
    sift_destroy_state(env, &s);
    if (lp) lp_free(env, &lp);
    PricingTest::TearDown();
  }
};

}  // namespace

TEST_F(PricingTest, HostRoutineSeesTheRunThroughEveryExportedFunction) {
  const WideLp w = wide_lp(20, 6000, 41u);
  Problem *lp = load_wide(w);
  ZRVsetintparam(env, ZRV_PARAM_SIFTALG, 2);
  Probe probe;
  probe.w = &w;
  ASSERT_EQ(run_probed(lp, &probe), 0) << errors;
  EXPECT_GT(probe.checked, 1);
  EXPECT_EQ(probe.faults, std::vector<std::string>{});
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  double obj = 0.0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_LE(netlib_rel_diff(obj, w.optimum), 1e-6);
  lp_free(env, &lp);
}

TEST_F(PricingTest, AdditionTargetFollowsTheColumnCount) {
  for (auto [n, target] : {std::pair{9999, 500}, std::pair{10000, 1000}}) {
    SCOPED_TRACE(n);
    WideLp w = wide_lp(10, n, 43u);
    for (double &c : w.obj) c = -std::fabs(c) - 1.0;  // every held column prices out at first
    Problem *lp = load_wide(w);
    ZRVsetintparam(env, ZRV_PARAM_SIFTALG, 2);
    Probe probe;
    probe.w = &w;
    ASSERT_EQ(run_probed(lp, &probe), 0);
    EXPECT_EQ(probe.max_added, target);
    lp_free(env, &lp);
  }
}

TEST_F(OneRow, NinetyPercentOfTheRemovalCandidatesLeave) {
  for (auto [in_work, removed] : {std::pair{10, 9}, std::pair{1, 0}}) {
    SCOPED_TRACE(in_work);
    make(15, in_work, 2);
    ASSERT_EQ(sift_default_pricing(env, s, 0, pd), 0);
    EXPECT_EQ(s->removed, removed);
    EXPECT_EQ(s->added, 0);
    EXPECT_EQ(s->work_cols, 1 + in_work - removed);
    // Removals are considered once per phase change.
    s->changed = s->removed = 0;
    ASSERT_EQ(sift_solve_work(env, s), 0);
    ASSERT_EQ(sift_default_pricing(env, s, 0, pd), 0);
    EXPECT_EQ(s->removed, 0);
    TearDown();
    SetUp();
  }
}

// In phase 1 with zero duals every held column has reduced cost 0. Before
// any phase-2 iteration the thresholds are -0.001 and +0.001 times the
// tolerance, so none enters; afterwards both are +1e-16 times the
// tolerance, and a zero reduced cost at the lower bound counts as
// improving.
TEST_F(OneRow, PhaseOneThresholdsAfterPhaseTwoIterations) {
  make(15, 3, 1);
  ASSERT_EQ(sift_default_pricing(env, s, 0, pd), 0);
  EXPECT_EQ(s->added, 0);
  s->iterations = 5;
  s->phase1_iterations = 3;
  ASSERT_EQ(sift_default_pricing(env, s, 0, pd), 0);
  EXPECT_EQ(s->added, 12);
}

TEST_F(OneRow, BarrierMethodSwitchesToTheCrossoverSetting) {
  make(15, 3, 2);
  // Nothing prices out (fewer than m/128 + 2 candidates): with a crossover
  // setting the method becomes its simplex, and no column moves.
  s->method = 4;
  s->crossover = 0;
  ASSERT_EQ(sift_default_pricing(env, s, 0, pd), 0);
  EXPECT_EQ(s->method, 1);
  EXPECT_EQ(s->removed, 0);
  s->method = 4;
  s->crossover = -1;
  ASSERT_EQ(sift_default_pricing(env, s, 0, pd), 0);
  EXPECT_EQ(s->method, 4);
}

TEST_F(OneRow, PerturbationStartsAfterTwoStalledIterations) {
  make(15, 5, 2);
  // The first call notes the phase, the second the objective; two more with
  // the objective unchanged stall.
  for (int k = 0; k < 4; ++k) ASSERT_EQ(siftpert_track_progress(env, s), 0);
  EXPECT_EQ(s->pert.stall_count, 2);
  rand_reset(env);
  ASSERT_EQ(siftpert_start(env, s), 0);
  ASSERT_TRUE(siftpert_is_active(s));
  EXPECT_DOUBLE_EQ(s->pert.magnitude, 5e-7);
  EXPECT_EQ(s->pert.stall_limit, 4);
  std::vector<double> first(s->pert_lb, s->pert_lb + 15);
  for (int j = 0; j < 15; ++j) {
    if (j < 5) EXPECT_TRUE(first[j] < 0.0 && first[j] >= -1e-6) << j;
    else EXPECT_EQ(first[j], 0.0) << j;  // held columns keep their bounds
  }
  // A held column at its upper bound reads its unperturbed bound (once the
  // perturbed work LP is solved).
  ASSERT_EQ(sift_solve_work(env, s), 0);
  s->colstat[10] = SIFT_AT_UPPER;
  double x = 0.0;
  ASSERT_EQ(ZRVsiftgetx(env, s, &x, 10, 10), 0);
  EXPECT_EQ(x, 1.0);
  s->colstat[10] = SIFT_AT_LOWER;
  // From the same generator state the perturbation is the same.
  siftpert_free_bounds(s);
  s->pert.magnitude = 1e-6;
  s->pert.stall_count = s->pert.stall_limit;
  rand_reset(env);
  ASSERT_EQ(siftpert_start(env, s), 0);
  EXPECT_EQ(std::vector<double>(s->pert_lb, s->pert_lb + 15), first);
  ASSERT_EQ(siftpert_remove(env, s), 0);
  EXPECT_FALSE(siftpert_is_active(s));
}

TEST_F(OneRow, ExportedFunctionsRefuseBadInput) {
  make(15, 5, 2);
  double v[16];
  int list[3];
  // Handles.
  EXPECT_EQ(ZRVsiftgetnumrows(nullptr, s), -1);
  EXPECT_EQ(ZRVsiftgetnumcols(env, nullptr), -1);
  EXPECT_EQ(ZRVsiftgetphase(nullptr, nullptr), -1);
  EXPECT_EQ(ZRVsiftgetobjval(nullptr, s, v), -1);
  EXPECT_EQ(ZRVsiftgetx(nullptr, s, v, 0, 1), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(ZRVsiftgetobjval(env, s, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVsiftgetdj(env, nullptr, v, 0, 1), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVsiftgetx(env, s, nullptr, 0, 1), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVsiftgetx(env, s, nullptr, 1, 0), 0);  // an empty range copies nothing
  EXPECT_EQ(ZRVsiftaddcols(env, s, nullptr, 2), ZRVERR_NULL_POINTER);
  // Ranges: 1206 names the function, then 1200.
  errors.clear();
  EXPECT_EQ(ZRVsiftgetpi(env, s, v, 0, 1), ZRVERR_INDEX_RANGE);
  EXPECT_NE(errors.find("1206"), std::string::npos) << errors;
  EXPECT_NE(errors.find("ZRVsiftgetpi"), std::string::npos) << errors;
  EXPECT_NE(errors.find("1200"), std::string::npos) << errors;
  EXPECT_EQ(ZRVsiftgetdj(env, s, v, -1, 3), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(ZRVsiftgetslack(env, s, v, 0, 1), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(ZRVsiftgetx(env, s, v, 0, 15), ZRVERR_INDEX_RANGE);

  // Additions and removals check every entry first; a refused list changes
  // nothing, and the caller's list is never written.
  const int cols = s->work_cols, protected_count = s->protected_count;
  const double held = s->held_obj;
  struct Bad {
    const char *what;
    bool add;
    std::vector<int> list;
  };
  const Bad bad[] = {
      {"add: a column past the end", true, {7, 15}},
      {"add: an artificial past the rows", true, {-2}},
      {"add: a column in the work LP", true, {6, 2}},
      {"add: a column twice", true, {8, 8}},
      {"remove: an artificial", false, {-1}},
      {"remove: a held column", false, {3, 9}},
      {"remove: a negative column", false, {-5}},
      {"remove: a column twice", false, {3, 3}},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<int> l = b.list;
    const int st = b.add ? ZRVsiftaddcols(env, s, l.data(), static_cast<int>(l.size()))
                         : ZRVsiftdelcols(env, s, l.data(), static_cast<int>(l.size()));
    EXPECT_EQ(st, ZRVERR_INDEX_RANGE);
    EXPECT_EQ(l, b.list);
    EXPECT_EQ(s->work_cols, cols);
    EXPECT_EQ(s->held_obj, held);
    EXPECT_FALSE(s->changed);
  }
  // The protection is by work position: column 0 sits at a protected
  // position, column 4 does not; only column 4 leaves.
  s->protected_count = s->position[0] + 1;
  list[0] = 0;
  list[1] = 4;
  ASSERT_EQ(ZRVsiftdelcols(env, s, list, 2), 0);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 4);
  EXPECT_GE(s->position[0], 0);
  EXPECT_EQ(s->position[4], -1);
  EXPECT_EQ(s->removed, 1);
  s->protected_count = protected_count;
}

TEST_F(SiftTest, OptimizerRefusesWhatItCannotSift) {
  const WideLp w = wide_lp(5, 50, 1u);
  Problem *lp = load_wide(w);
  errors.clear();
  EXPECT_EQ(sift_get_itcnt(env, lp), 0);  // no solution yet
  EXPECT_NE(errors.find("1217"), std::string::npos) << errors;
  char b = 'I';
  int j = 3;
  ASSERT_EQ(ZRVchgctype(env, lp, 1, &j, &b), 0);
  EXPECT_EQ(ZRVsiftopt(env, lp), 1017);
  EXPECT_EQ(lp->solution, nullptr);
  lp_free(env, &lp);
  lp = load_wide(w);
  lp->probtype = PROBTYPE_QCP;  // quadratic constraints, as the type says
  EXPECT_EQ(ZRVsiftopt(env, lp), 1031);
  EXPECT_EQ(lp->solution, nullptr);
  lp->probtype = PROBTYPE_LP;
  lp_free(env, &lp);
  EXPECT_EQ(ZRVsiftopt(nullptr, nullptr), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(ZRVsiftopt(env, nullptr), ZRVERR_NO_PROBLEM);
}

namespace {
// Asks for no further work LP solve, then prices as usual.
int stopping_pricing(Environment *env, SiftState *s, int reserved, void *data) {
  if (ZRVsiftgetphase(env, s) > 0 && ZRVsiftsetmethod(env, s, -1)) return 1;
  return sift_default_pricing(env, s, reserved, data);
}
}  // namespace

TEST_F(SiftTest, MethodMinusOneStopsTheRunAtTheNextSolve) {
  const WideLp w = wide_lp(15, 3000, 19u);
  Problem *lp = load_wide(w);
  ZRVsetintparam(env, ZRV_PARAM_SIFTALG, 2);
  int st = 0;
  SiftState *s = sift_create_state(env, lp, SIFT_START_NONE, &st);
  ASSERT_EQ(st, 0);
  void *builtin = s->pricing_data;
  s->pricing = stopping_pricing;  // keeps the built-in data, released with the state
  s->pricing_data = builtin;
  ASSERT_EQ(sift_run(env, s, env_counter(env)), 0);
  s->pricing = sift_default_pricing;
  EXPECT_EQ(s->work_status, SIFT_WORK_STOP);
  EXPECT_EQ(s->method, -1);
  EXPECT_NE(lp->solstat, 1);
  EXPECT_LE(s->iterations, 1);
  sift_destroy_state(env, &s);
  lp_free(env, &lp);
}
