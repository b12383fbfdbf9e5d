// MIP control callbacks of a presolved run that see the problem the user
// gave (ZRV_PARAM_MIPCBREDLP 0): values, types and branches in its columns,
// solutions checked on its own data; with 1 they see the presolved problem.
// On a hand-presolved MIP searched in its reduced form, and on p0033 (which
// the search takes as it is), with one thread and with four deterministic
// threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "mip/search/mip_driver.h"
#include "model/edit.h"
#include "mip/search/mip_optimize.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/driver/presolve.h"

namespace {

constexpr double kP0033Optimum = 3089;

// What the callbacks of a run saw and did; the handle points at it.
struct Seen {
  ZRVLPptr given = nullptr;  // the problem the run was given
  int given_cols = 0;
  int failures = 0;  // unexpected answers of in-callback functions
  int branch_calls = 0;
  bool recreate = false;  // branch: re-create the solver's branches
  int smaller = 0;        // callbacks that saw a problem with fewer columns than given
  // Incumbent callback: (where-from, objective, x) of each call.
  struct Candidate {
    int wherefrom;
    double objective;
    std::vector<double> x;
  };
  std::vector<Candidate> candidates;
  std::vector<double> offer;  // heuristic: the point offered at the first call
  int offered = 0;
  std::vector<std::vector<double>> incumbents;  // branch: the incumbent read in full
};

// The column count of the problem the callback sees, counting calls that
// see a problem other than the one given.
int seen_cols(ZRVENVptr env, void *cbdata, int wherefrom, Seen *s) {
  ZRVLPptr lp = nullptr;
  if (ZRVgetcallbacklp(env, cbdata, wherefrom, &lp) != 0 || !lp) {
    ++s->failures;
    return 0;
  }
  if (lp != s->given) ++s->smaller;
  return ZRVgetnumcols(env, lp);
}

int incumbent_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, double objval, double *x, int *,
                 int *) {
  auto *s = static_cast<Seen *>(handle);
  const int n = seen_cols(env, cbdata, wherefrom, s);
  s->candidates.push_back({wherefrom, objval, std::vector<double>(x, x + n)});
  return 0;
}

int heuristic_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, double *objval, double *x, int *check,
                 int *action) {
  auto *s = static_cast<Seen *>(handle);
  const int n = seen_cols(env, cbdata, wherefrom, s);
  if (s->offer.empty() || s->offered++ > 0) return 0;
  if (n != int(s->offer.size())) {
    ++s->failures;
    return 0;
  }
  std::copy(s->offer.begin(), s->offer.end(), x);
  *objval = kP0033Optimum;
  *check = 1;
  *action = 2;
  return 0;
}

int branch_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int, int, int nodecnt, int,
              const int *beg, const int *ind, const char *lu, const double *bd, const double *est, int *action) {
  auto *s = static_cast<Seen *>(handle);
  ++s->branch_calls;
  const int n = seen_cols(env, cbdata, wherefrom, s);
  // Range queries answer over exactly the columns seen.
  std::vector<double> x(n + 1), lb(n + 1), ub(n + 1);
  std::vector<char> types(n + 1);
  // The node's values, in the columns seen, at every call (the node LP is
  // solved again after the choice of the branching changed its bounds).
  const int xst = ZRVgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, n - 1);
  if (xst != 0) ++s->failures;
  if (ZRVgetcallbacknodex(env, cbdata, wherefrom, x.data(), 0, n) != 1200) ++s->failures;
  if (ZRVgetcallbackctype(env, cbdata, wherefrom, types.data(), 0, n - 1) != 0) ++s->failures;
  if (ZRVgetcallbacknodelb(env, cbdata, wherefrom, lb.data(), 0, n - 1) != 0 ||
      ZRVgetcallbacknodeub(env, cbdata, wherefrom, ub.data(), 0, n - 1) != 0)
    ++s->failures;
  for (int j = 0; j < n && xst == 0; ++j)
    if (!(lb[j] <= x[j] + 1e-6 && x[j] <= ub[j] + 1e-6)) ++s->failures;
  int has = 0;
  if (ZRVgetcallbackinfo(env, cbdata, wherefrom, 109, &has) == 0 && has && s->incumbents.size() < 3) {
    std::vector<double> inc(n);
    if (ZRVgetcallbackincumbent(env, cbdata, wherefrom, inc.data(), 0, n - 1) != 0) ++s->failures;
    s->incumbents.push_back(inc);
  }
  // The branching shown names columns of the problem seen.
  for (int k = 0; k < beg[nodecnt]; ++k)
    if (ind[k] < 0 || ind[k] >= n) ++s->failures;
  *action = 0;
  if (s->recreate) {
    for (int k = 0; k < nodecnt; ++k) {
      std::vector<int> i(ind + beg[k], ind + beg[k + 1]);
      std::vector<char> l(lu + beg[k], lu + beg[k + 1]);
      std::vector<double> v(bd + beg[k], bd + beg[k + 1]);
      ZRVINT64 seq = -1;
      if (ZRVSbranchcallbackbranchbds(env, cbdata, wherefrom, int(i.size()), i.data(), l.data(), v.data(), est[k],
                                      nullptr, &seq) != 0)
        ++s->failures;
    }
    *action = 2;
  }
  return 0;
}

class OriginalColumns : public MipTest {
 protected:
  ModelData data;
  struct Run {
    int status = -1, nodes = -1, iterations = -1;
    double obj = NAN;
    std::vector<double> x;
  };
  void SetUp() override {
    MipTest::SetUp();
    if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
    data.read(env, lp);
  }
  void TearDown() override {
    ZRVsetincumbentcallbackfunc(env, nullptr, nullptr);
    ZRVsetheuristiccallbackfunc(env, nullptr, nullptr);
    ZRVsetbranchcallbackfunc(env, nullptr, nullptr);
    MipTest::TearDown();
  }
  void params(int threads, int redlp) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPCBREDLP, redlp), 0);
    // Zero-half cuts close p0033 at the root, and the start heuristics
    // find its optimum before it: the callbacks need a tree.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ZEROHALFCUTS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamStartHeuristicLevel.number, -1), 0);
  }
  Run run(Seen *s) {
    EXPECT_TRUE(load("p0033"));
    if (s) {
      s->given = lp;
      s->given_cols = ZRVgetnumcols(env, lp);
    }
    Run r;
    r.status = ZRVmipopt(env, lp);
    r.nodes = ZRVgetnodecnt(env, lp);
    r.iterations = ZRVgetmipitcnt(env, lp);
    r.x.assign(ZRVgetnumcols(env, lp), NAN);
    if (ZRVgetobjval(env, lp, &r.obj) != 0) r.obj = NAN;
    else ZRVgetx(env, lp, r.x.data(), 0, int(r.x.size()) - 1);
    return r;
  }
  // x holds on the model's own data with objective z.
  void expect_feasible(const std::vector<double> &x, double z) {
    ASSERT_EQ(int(x.size()), data.n);
    double cx = 0;
    EXPECT_LE(data.violation(x, &cx), 1e-6);
    EXPECT_NEAR(cx, z, 1e-6 * std::max(1.0, std::fabs(z)));
  }
};

// p0033 is searched as given: with either setting the incumbent callback's
// points hold on its data with the objective reported.
TEST_F(OriginalColumns, IncumbentCallbackSeesTheGivenColumns) {
  for (int threads : {1, 4}) {
    for (int redlp : {0, 1}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, MIPCBREDLP " << redlp);
      params(threads, redlp);
      Seen s;
      ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, incumbent_cb, &s), 0);
      const Run r = run(&s);
      ASSERT_EQ(r.status, 0);
      EXPECT_NEAR(r.obj, kP0033Optimum, 1e-6);
      EXPECT_EQ(s.failures, 0);
      ASSERT_FALSE(s.candidates.empty());
      EXPECT_EQ(s.smaller, 0);
      for (const Seen::Candidate &c : s.candidates) expect_feasible(c.x, c.objective);
      expect_feasible(r.x, r.obj);
    }
  }
}

// A heuristic callback offering an optimal point in the given columns (found
// without presolve and checked on the model's data) makes it the incumbent:
// the incumbent callback sees it from the heuristic (118) with its value.
TEST_F(OriginalColumns, HeuristicSolutionInTheGivenColumns) {
  params(1, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  const Run plain = run(nullptr);
  ASSERT_EQ(plain.status, 0);
  ASSERT_NEAR(plain.obj, kP0033Optimum, 1e-6);
  expect_feasible(plain.x, kP0033Optimum);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    params(threads, 0);
    Seen s;
    s.offer = plain.x;
    ASSERT_EQ(ZRVsetheuristiccallbackfunc(env, heuristic_cb, &s), 0);
    ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, incumbent_cb, &s), 0);
    const Run r = run(&s);
    ASSERT_EQ(r.status, 0);
    EXPECT_NEAR(r.obj, kP0033Optimum, 1e-6);
    EXPECT_EQ(s.failures, 0);
    EXPECT_GE(s.offered, 1);
    const auto taken = std::find_if(s.candidates.begin(), s.candidates.end(),
                                    [](const Seen::Candidate &c) { return c.wherefrom == 118; });
    ASSERT_NE(taken, s.candidates.end());
    EXPECT_NEAR(taken->objective, kP0033Optimum, 1e-6);
    expect_feasible(taken->x, kP0033Optimum);
  }
}

// A branch callback re-creating the solver's branches from what it is shown
// in the given columns leaves the run as it was (nodes, iterations,
// objective); its range queries answer over the given columns, and the
// incumbent it reads holds on the model's data.
TEST_F(OriginalColumns, RecreatedBranchesInTheGivenColumns) {
  for (int threads : {1, 4}) {
    for (int redlp : {0, 1}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, MIPCBREDLP " << redlp);
      params(threads, redlp);
      Seen keep;
      ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &keep), 0);
      const Run plain = run(&keep);
      ASSERT_EQ(plain.status, 0);
      EXPECT_NEAR(plain.obj, kP0033Optimum, 1e-6);
      EXPECT_EQ(keep.failures, 0);
      Seen s;
      s.recreate = true;
      ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
      const Run r = run(&s);
      ASSERT_EQ(r.status, 0);
      EXPECT_GT(s.branch_calls, 0);
      EXPECT_EQ(s.failures, 0);
      EXPECT_EQ(r.nodes, plain.nodes);
      EXPECT_EQ(r.iterations, plain.iterations);
      EXPECT_NEAR(r.obj, plain.obj, 1e-9);
      EXPECT_EQ(s.smaller, 0);
      for (const std::vector<double> &inc : s.incumbents) {
        double z = 0;
        EXPECT_LE(data.violation(inc, &z), 1e-6);
      }
    }
  }
}

// The hand-presolved MIP (optimum -7.5 at x2 = x3 = 1, every other 0):
//
//   min  x0 - 3 x1 - 3.5 x2 - 4 x3 + 2 x4
//   r0:  2 x1 + 2 x2 + 2 x3 + x4 <= 5,   x binary, x4 <= 0
//
// Presolve fixes x4 at 0 (its bounds) and x0 at 0 (no row, positive cost),
// leaving min -3 y0 - 3.5 y1 - 4 y2, 2 y0 + 2 y1 + 2 y2 <= 5 over x1, x2, x3.
// The reduced problem is searched with the given one as the original.
Problem *g_original = nullptr;

int search_reduced(Environment *env, Problem *, Problem **cell, Stopwatch *total, Stopwatch *bc, Stopwatch *root,
                   double pt, double pd, double epint, int status) {
  return mip_driver(env, g_original, cell, total, bc, root, pt, pd, epint, status);
}

class HandPresolved : public MipTest {
 protected:
  ZRVLPptr red = nullptr;
  PresolveData *pd = nullptr;
  LightPostsolveRecord fix0{0, -1, 0.0, nullptr, nullptr, nullptr};
  LightPostsolveRecord fix4{4, -1, 0.0, &fix0, nullptr, nullptr};
  ModelData data;
  MipEntrySearch saved = nullptr;

  static void fill(ZRVENVptr env, ZRVLPptr p, std::vector<double> obj, std::vector<double> ub,
                   std::vector<int> ind, std::vector<double> val) {
    const int n = int(obj.size());
    std::vector<double> lb(n, 0.0);
    std::vector<char> types(n, 'B');
    ASSERT_EQ(ZRVnewcols(env, p, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
    double rhs = 5;
    char sense = 'L';
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, p, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                         nullptr),
              0);
    ASSERT_EQ(lp_flush_pending(env, p), 0);
  }
  void SetUp() override {
    MipTest::SetUp();
    fill(env, lp, {1, -3, -3.5, -4, 2}, {1, 1, 1, 1, 0}, {1, 2, 3, 4}, {2, 2, 2, 1});
    add_original_parts();
    data.read(env, lp);
    fresh_reduced();
    pd = static_cast<PresolveData *>(mem_calloc(1, sizeof(PresolveData)));
    pd->method = 1;
    pd->is_mip = 1;
    pd->reduced = nullptr;  // the test owns the reduced problem
    pd->obj_sense = 1;
    pd->col_status = static_cast<int32_t *>(mem_alloc(5 * sizeof(int32_t)));
    const int32_t status[5] = {CRUSH_FIXED_ELSEWHERE, 0, 1, 2, CRUSH_FIXED_ELSEWHERE};
    std::copy(status, status + 5, pd->col_status);
    pd->row_status = static_cast<int32_t *>(mem_alloc(sizeof(int32_t)));
    pd->row_status[0] = 0;
    pd->col_count = pd->orig_col_count = pd->orig_struct_cols = pd->setup_col_count = pd->col_capacity = 5;
    pd->row_count = pd->row_capacity = 1;
    pd->crush_form_count = pd->uncrush_form_count = -1;
    pd->light_stack = &fix4;
    ASSERT_EQ(presolve_attach(lp, pd), 0);
    pd->reduced = red;
    g_original = lp;
    saved = mip_entry_search;
    mip_entry_search = search_reduced;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, 0), 0);  // no restarts into a new presolve
    // The hand-made reduced problem is searched as it is.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FPHEUR, -1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_RINSHEUR, -1), 0);
  }
  void TearDown() override {
    mip_entry_search = saved;
    g_original = nullptr;
    ZRVsetincumbentcallbackfunc(env, nullptr, nullptr);
    ZRVsetheuristiccallbackfunc(env, nullptr, nullptr);
    ZRVsetbranchcallbackfunc(env, nullptr, nullptr);
    if (pd) {
      pd->light_stack = nullptr;
      pd->reduced = nullptr;
    }
    ZRVfreeprob(env, &red);
    MipTest::TearDown();
  }
  // Parts a test adds to the given problem before presolve's record is
  // attached (a change afterwards would drop the record).
  virtual void add_original_parts() {}
  void fresh_reduced() {
    ZRVfreeprob(env, &red);
    int st = 0;
    red = ZRVcreateprob(env, &st, "reduced");
    ASSERT_NE(red, nullptr);
    fill(env, red, {-3, -3.5, -4}, {1, 1, 1}, {0, 1, 2}, {2, 2, 2});
    if (pd) pd->reduced = red;
  }
  void params(int threads, int redlp) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPCBREDLP, redlp), 0);
  }
  struct Run {
    int status = -1, nodes = -1, iterations = -1;
    double obj = NAN;
  };
  Run run(Seen *s) {
    if (s) {
      s->given = lp;
      s->given_cols = ZRVgetnumcols(env, lp);
    }
    // A fresh reduced problem for every run: the search leaves its records.
    fresh_reduced();
    Run r;
    r.status = ZRVmipopt(env, red);
    r.nodes = ZRVgetnodecnt(env, red);
    r.iterations = ZRVgetmipitcnt(env, red);
    if (ZRVgetobjval(env, red, &r.obj) != 0) r.obj = NAN;
    return r;
  }
  void expect_feasible(const std::vector<double> &x, double z) {
    ASSERT_EQ(int(x.size()), data.n);
    double cx = 0;
    EXPECT_LE(data.violation(x, &cx), 1e-9);
    EXPECT_NEAR(cx, z, 1e-9);
  }
};

// The incumbent callback's points come in the given columns and hold on the
// given data with the objective reported; with 1 the callback sees the
// reduced problem's three columns.
TEST_F(HandPresolved, IncumbentCallbackSeesTheGivenColumns) {
  for (int threads : {1, 4}) {
    for (int redlp : {0, 1}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, MIPCBREDLP " << redlp);
      params(threads, redlp);
      Seen s;
      ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, incumbent_cb, &s), 0);
      const Run r = run(&s);
      ASSERT_EQ(r.status, 0);
      EXPECT_NEAR(r.obj, -7.5, 1e-9);
      EXPECT_EQ(s.failures, 0);
      ASSERT_FALSE(s.candidates.empty());
      for (const Seen::Candidate &c : s.candidates) {
        if (redlp == 1) {
          EXPECT_EQ(c.x.size(), 3u);
          continue;
        }
        expect_feasible(c.x, c.objective);
      }
      EXPECT_EQ(s.smaller, redlp == 1 ? int(s.candidates.size()) : 0);
    }
  }
}

// A heuristic callback's point in the given columns is checked on the given
// data, carried into the reduced problem and taken; a point that breaks the
// given row (through the removed x4) is ignored.
TEST_F(HandPresolved, HeuristicSolutionsInTheGivenColumns) {
  struct Case {
    std::vector<double> offer;
    bool taken;
  } cases[] = {
      {{0, 0, 1, 1, 0}, true},   // the optimum
      {{0, 1, 0, 1, 1}, false},  // x4 = 1 breaks its bound
      {{0, 1, 1, 1, 0}, false},  // breaks r0
  };
  for (int threads : {1, 4}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << threads << " threads, offer " << c.offer[1] << c.offer[2] << c.offer[3]
                                      << c.offer[4]);
      params(threads, 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 1), 0);
      Seen s;
      s.offer = c.offer;
      ASSERT_EQ(ZRVsetheuristiccallbackfunc(env, heuristic_cb, &s), 0);
      ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, incumbent_cb, &s), 0);
      const Run r = run(&s);
      ASSERT_EQ(r.status, 0);
      EXPECT_NEAR(r.obj, -7.5, 1e-9);
      EXPECT_EQ(s.failures, 0);
      EXPECT_GE(s.offered, 1);
      const auto taken = std::find_if(s.candidates.begin(), s.candidates.end(),
                                      [](const Seen::Candidate &k) { return k.wherefrom == 118; });
      EXPECT_EQ(taken != s.candidates.end(), c.taken);
      if (taken != s.candidates.end()) EXPECT_EQ(taken->x, c.offer);
    }
  }
}

// Re-creating the solver's branches from what a branch callback is shown in
// the given columns leaves the run as it was; its range queries answer over
// the given columns.
TEST_F(HandPresolved, RecreatedBranchesInTheGivenColumns) {
  for (int threads : {1, 4}) {
    for (int redlp : {0, 1}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, MIPCBREDLP " << redlp);
      params(threads, redlp);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTSFACTOR, 1.0), 0);
      Seen keep;
      ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &keep), 0);
      const Run plain = run(&keep);
      ASSERT_EQ(plain.status, 0);
      EXPECT_NEAR(plain.obj, -7.5, 1e-9);
      EXPECT_EQ(keep.failures, 0);
      ASSERT_GT(keep.branch_calls, 0);
      Seen s;
      s.recreate = true;
      ASSERT_EQ(ZRVsetbranchcallbackfunc(env, branch_cb, &s), 0);
      const Run r = run(&s);
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(s.failures, 0);
      EXPECT_EQ(r.nodes, plain.nodes);
      EXPECT_EQ(r.iterations, plain.iterations);
      EXPECT_NEAR(r.obj, -7.5, 1e-9);
      EXPECT_EQ(s.smaller, redlp == 1 ? s.branch_calls : 0);
      if (redlp == 0)
        for (const std::vector<double> &inc : s.incumbents) {
          double z = 0;
          EXPECT_LE(data.violation(inc, &z), 1e-9);
        }
    }
  }
}

// Children a root branch callback creates in the given columns: bounds
// (column, letter, value) and at most one row (columns with coefficient 1,
// sense, right-hand side).
struct Made {
  struct Child {
    std::vector<std::tuple<int, char, double>> bounds;
    std::vector<int> row;
    char sense = 'L';
    double rhs = 0;
  };
  std::vector<Child> children;
  int calls = 0;
  int failures = 0;
};

int make_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int, int, int, int, const int *, const int *,
            const char *, const double *, const double *, int *action) {
  auto *m = static_cast<Made *>(handle);
  if (m->calls++ > 0) return 0;
  for (const Made::Child &c : m->children) {
    std::vector<int> ind;
    std::vector<char> lu;
    std::vector<double> bd;
    for (auto [j, l, v] : c.bounds) ind.push_back(j), lu.push_back(l), bd.push_back(v);
    std::vector<double> ones(c.row.size(), 1.0);
    int rbeg = 0, seq = -1;
    double rhs = c.rhs;
    char sense = c.sense;
    const int st = ZRVbranchcallbackbranchgeneral(
        env, cbdata, wherefrom, int(ind.size()), ind.data(), lu.data(), bd.data(), c.row.empty() ? 0 : 1,
        int(c.row.size()), &rhs, &sense, &rbeg, const_cast<int *>(c.row.data()), ones.data(), 0.0, nullptr, &seq);
    if (st != 0) ++m->failures;
  }
  *action = 2;
  return 0;
}

// Branches created at the root in the given columns: a kept column's bounds
// go to its searched column, a removed column's bound holds or leaves its
// child empty (never a copy of its parent), and a row over given columns is
// carried into the reduced problem. The run ends at the best point the
// children hold, found by hand.
TEST_F(HandPresolved, BranchesCreatedInTheGivenColumns) {
  using C = Made::Child;
  struct Case {
    const char *name;
    std::vector<C> children;
    int stat;
    double obj;
  } cases[] = {
      {"kept x3", {C{{{3, 'U', 0}}}, C{{{3, 'L', 1}}}}, 101, -7.5},
      {"only x3 = 0", {C{{{3, 'U', 0}}}}, 101, -6.5},
      {"removed x0, both sides", {C{{{0, 'U', 0}}}, C{{{0, 'L', 1}}}}, 101, -7.5},
      {"removed x4 raised: empty", {C{{{4, 'L', 1}}}}, 103, NAN},
      {"row x1 + x4 >= 1", {C{{}, {1, 4}, 'G', 1}}, 101, -7},
      {"row x0 + x4 >= 1: empty", {C{{}, {0, 4}, 'G', 1}}, 103, NAN},
  };
  for (int threads : {1, 4}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << c.name);
      params(threads, 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTSFACTOR, 1.0), 0);
      Made m;
      m.children = c.children;
      ASSERT_EQ(ZRVsetbranchcallbackfunc(env, make_cb, &m), 0);
      const Run r = run(nullptr);
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(m.failures, 0);
      ASSERT_GT(m.calls, 0);
      EXPECT_EQ(ZRVgetstat(env, red), c.stat);
      if (c.stat == 101) EXPECT_NEAR(r.obj, c.obj, 1e-9);
    }
  }
}

}  // namespace

namespace {

// What an incumbent callback read of the sets through ZRVgetcallbacksosinfo.
struct SetsSeen {
  int calls = 0, failures = 0;
  int count = -1;
  std::vector<char> types;
  std::vector<std::vector<int>> members;
  std::vector<std::vector<double>> weights;
  std::vector<int> holds;  // item 242 of each set at the last call
};

int sets_cb(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, double, double *, int *, int *) {
  auto *s = static_cast<SetsSeen *>(handle);
  ++s->calls;
  int count = 0;
  if (ZRVgetcallbacksosinfo(env, cbdata, wherefrom, 0, 0, 247, &count) != 0) return ++s->failures, 0;
  s->count = count;
  s->types.assign(count, 0);
  s->members.assign(count, {});
  s->weights.assign(count, {});
  s->holds.assign(count, -1);
  for (int i = 0; i < count; ++i) {
    int size = 0;
    if (ZRVgetcallbacksosinfo(env, cbdata, wherefrom, i, 0, 240, &s->types[i]) != 0 ||
        ZRVgetcallbacksosinfo(env, cbdata, wherefrom, i, 0, 241, &size) != 0 ||
        ZRVgetcallbacksosinfo(env, cbdata, wherefrom, i, 0, 242, &s->holds[i]) != 0)
      ++s->failures;
    for (int j = 0; j < size; ++j) {
      int col = -1;
      double w = NAN;
      if (ZRVgetcallbacksosinfo(env, cbdata, wherefrom, i, j, 244, &col) != 0 ||
          ZRVgetcallbacksosinfo(env, cbdata, wherefrom, i, j, 246, &w) != 0)
        ++s->failures;
      s->members[i].push_back(col);
      s->weights[i].push_back(w);
    }
  }
  // Out of range in the problem seen: 1200.
  int size = 0;
  if (ZRVgetcallbacksosinfo(env, cbdata, wherefrom, count, 0, 241, &size) != 1200) ++s->failures;
  return 0;
}

// The hand-presolved MIP with two sets of type 1: S0 over x0, x4 (both
// fixed by presolve: the set is gone) and S1 over x1, x2, x3 (weights 1, 2,
// 3), searched as the set over y0, y1, y2. With one member of S1 at most the
// optimum is x3 = 1, every other 0: -4. With ZRV_PARAM_MIPCBREDLP 0 the
// callback reads the given problem's two sets in its columns, with 1 the
// searched set.
class HandPresolvedSets : public HandPresolved {
 protected:
  void add_set(ZRVLPptr p, std::vector<int> members) {
    char type = '1';
    int beg = 0;
    std::vector<double> w;
    for (size_t k = 0; k < members.size(); ++k) w.push_back(double(k + 1));
    ASSERT_EQ(ZRVaddsos(env, p, 1, int(members.size()), &type, &beg, members.data(), w.data(), nullptr), 0);
  }
  void add_original_parts() override {
    add_set(lp, {0, 4});
    add_set(lp, {1, 2, 3});
  }
  void SetUp() override {
    HandPresolved::SetUp();
    // Presolve's map of the sets: S0 is gone, S1 is the searched set 0.
    pd->sos_count = 2;
    pd->sos_status = static_cast<int32_t *>(mem_alloc(2 * sizeof(int32_t)));
    pd->sos_status[0] = -1;
    pd->sos_status[1] = 0;
  }
};

TEST_F(HandPresolvedSets, SetInformationInTheGivenColumns) {
  for (int threads : {1, 4}) {
    for (int redlp : {0, 1}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, MIPCBREDLP " << redlp);
      params(threads, redlp);
      SetsSeen s;
      ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, sets_cb, &s), 0);
      fresh_reduced();
      add_set(red, {0, 1, 2});
      ASSERT_EQ(ZRVmipopt(env, red), 0);
      EXPECT_EQ(ZRVgetstat(env, red), 101);
      double obj = NAN;
      EXPECT_EQ(ZRVgetobjval(env, red, &obj), 0);
      EXPECT_NEAR(obj, -4.0, 1e-9);
      ASSERT_GT(s.calls, 0);
      EXPECT_EQ(s.failures, 0);
      if (redlp == 0) {
        ASSERT_EQ(s.count, 2);
        EXPECT_EQ(s.types, (std::vector<char>{'1', '1'}));
        EXPECT_EQ(s.members, (std::vector<std::vector<int>>{{0, 4}, {1, 2, 3}}));
        EXPECT_EQ(s.weights, (std::vector<std::vector<double>>{{1, 2}, {1, 2, 3}}));
        EXPECT_EQ(s.holds, (std::vector<int>{1, 1}));  // the removed set holds
      } else {
        ASSERT_EQ(s.count, 1);
        EXPECT_EQ(s.members, (std::vector<std::vector<int>>{{0, 1, 2}}));
        EXPECT_EQ(s.holds, (std::vector<int>{1}));
      }
    }
  }
}

}  // namespace
