// The restarting fixing dives: the candidate order (sort by key, shuffled
// ties, the failing candidate moved to the front), the dive's incremental
// row activities against a recomputation after every fix, flip and undo,
// conflicts and their repair, special ordered sets, and the methods run
// inside a search on MIPLIB models, where every incumbent they install is
// checked on the original model and the node LP comes back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/heur/fixing_dive.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "runtime/params.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// The generator's first draw from state 0 is even and from state 2 odd
// (state x 6364136223846793005 + 1442695040888963407, bits 32 to 62). In
// a run of two equal keys the entry at position 1 changes places with the
// one at position (draw mod 2): swapped from state 0, kept from state 2.
TEST(FixDiveOrder, SortsByKeyAndShufflesEqualKeysByTheGenerator) {
  struct Case {
    uint64_t state;
    std::vector<FixDiveKeyed> in;
    std::vector<int32_t> out;
  } cases[] = {
      {0, {{5, 0}, {-2, 1}, {5, 2}}, {1, 2, 0}},
      {2, {{5, 0}, {-2, 1}, {5, 2}}, {1, 0, 2}},
      {2, {{3, 4}, {1, 7}}, {7, 4}},  // no ties: no draw changes anything
  };
  for (const Case &c : cases) {
    HeurStatBlock g{};
    g.random_state = c.state;
    std::vector<FixDiveKeyed> v = c.in;
    fixdive_sort_candidates(static_cast<int32_t>(v.size()), v.data(), &g);
    std::vector<int32_t> cols;
    for (const FixDiveKeyed &k : v) cols.push_back(k.col);
    EXPECT_EQ(cols, c.out) << "state " << c.state;
  }
}

TEST(FixDiveOrder, TiesFollowTheStateAndRepeatForTheSameState) {
  auto order = [](uint64_t state) {
    std::vector<FixDiveKeyed> v;
    for (int32_t j = 0; j < 8; ++j) v.push_back({j % 2 ? 1 : 0, j});  // two runs of four
    HeurStatBlock g{};
    g.random_state = state;
    fixdive_sort_candidates(8, v.data(), &g);
    std::vector<int32_t> cols;
    for (const FixDiveKeyed &k : v) cols.push_back(k.col);
    return cols;
  };
  bool changed = false;
  for (uint64_t s = 0; s < 16; ++s) {
    const std::vector<int32_t> a = order(s);
    EXPECT_EQ(a, order(s));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(a[k] % 2, k < 4 ? 0 : 1) << "runs keep their keys";
    changed |= a != order(0);
  }
  EXPECT_TRUE(changed);
}

TEST(FixDiveOrder, FailingCandidateMovesToTheFront) {
  struct Case {
    int32_t k;
    std::vector<int32_t> order;
  } cases[] = {{5, {5, 0, 1, 2, 3, 4, 6}}, {0, {0, 1, 2, 3, 4, 5, 6}}, {6, {6, 0, 1, 2, 3, 4, 5}}};
  for (const Case &c : cases) {
    std::vector<int32_t> order = {0, 1, 2, 3, 4, 5, 6};
    std::vector<double> t = {10, 11, 12, 13, 14, 15, 16};
    fixdive_move_to_front(order.data(), t.data(), c.k);
    EXPECT_EQ(order, c.order) << c.k;
    for (int p = 0; p < 7; ++p) EXPECT_EQ(t[p], 10 + order[p]) << "targets travel with their candidates";
  }
}

// Small models with the run records of the search.
class FixDive : public MipTest {
 protected:
  int n = 0;
  MipSolveRecord *rec = nullptr;
  std::vector<double> lower, upper;

  void cols(std::vector<char> types, std::vector<double> obj, std::vector<double> lo, std::vector<double> up) {
    n = static_cast<int>(types.size());
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  }
  void finish() {
    make_node_search_records(env, lp);
    ASSERT_FALSE(HasFatalFailure());
    rec = lp->mip->solve;
    lower.assign(lp->data->lb, lp->data->lb + n);
    upper.assign(lp->data->ub, lp->data->ub + n);
  }
  void TearDown() override {
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    MipTest::TearDown();
  }
  int dive(int32_t conflict_limit, std::vector<int32_t> order, std::vector<double> targets, int32_t *position) {
    return heur_fixdive_run(env, lp, lp->mip, rec, conflict_limit, static_cast<int32_t>(order.size()), order.data(),
                            targets.data(), lower.data(), upper.data(), position);
  }
};

// x0 = 0 forces x1 = x2 = 1 against x1 + x2 <= 1; x0 = 1 forces x3 = 0
// against x3 + x4 >= 2 only when x0 + x3 <= 1 is present.
TEST_F(FixDive, ConflictIsRepairedAtTheOtherBoundWithinTheLimit) {
  for (bool both_ways : {false, true}) {
    for (int32_t limit : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "both ways " << both_ways << ", limit " << limit);
      TearDown();
      SetUp();
      cols({'B', 'B', 'B', 'B', 'B'}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1});
      add_row({{0, 1}, {1, 1}}, 'G', 1);
      add_row({{0, 1}, {2, 1}}, 'G', 1);
      add_row({{1, 1}, {2, 1}}, 'L', 1);
      if (both_ways) {
        add_row({{0, 1}, {3, 1}}, 'L', 1);
        add_row({{3, 1}, {4, 1}}, 'G', 2);
      }
      finish();
      int32_t position = 7;
      ASSERT_EQ(dive(limit, {0}, {0.0}, &position), 0);
      if (limit == 0 || both_ways) {
        EXPECT_EQ(position, 0);
      } else {
        EXPECT_EQ(position, FIXDIVE_ALL_FIXED);
        EXPECT_EQ(lower[0], 1.0);
        EXPECT_EQ(upper[0], 1.0);
      }
    }
  }
}

TEST_F(FixDive, FixedCandidatesAreSkippedWithoutCountingAndPropagationFollows) {
  // x0 + x1 + x2 >= 2 over binaries: x0 = 0 fixes x1 = x2 = 1, so the
  // targets 0 of x1 and x2 are never tried.
  cols({'B', 'B', 'B'}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1});
  add_row({{0, 1}, {1, 1}, {2, 1}}, 'G', 2);
  add_row({{0, 1}, {1, 2}}, 'L', 3);
  finish();
  int32_t position = 7;
  ASSERT_EQ(dive(0, {0, 1, 2}, {0, 0, 0}, &position), 0);
  EXPECT_EQ(position, FIXDIVE_ALL_FIXED);
  EXPECT_EQ(upper[0], 0.0);
  EXPECT_EQ(lower[1], 1.0);
  EXPECT_EQ(lower[2], 1.0);
}

// A type '1' set over y0, y1 with y0 >= a z and y1 >= z: z = 1 makes both
// nonzero (a conflict, repaired by z = 0). With only y0 >= 0.005 z and an
// integrality tolerance of 0.01, y0's lower bound rises above 1e-5 (the set
// is queued) but no member counts as nonzero: the set is left unchanged.
TEST_F(FixDive, SetsConflictAndASetWithoutNonzeroMemberIsLeftAlone) {
  struct Case {
    bool both;
    int32_t limit;
    int32_t position;
  } cases[] = {{true, 0, 0}, {true, 1, FIXDIVE_ALL_FIXED}, {false, 0, FIXDIVE_ALL_FIXED}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "both " << c.both << ", limit " << c.limit);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPINT, 0.01), 0);
    cols({'B', 'C', 'C'}, {0, 1, 1}, {0, 0, 0}, {1, 10, 10});
    add_row({{1, 1}, {0, c.both ? -1.0 : -0.005}}, 'G', 0);
    if (c.both) add_row({{2, 1}, {0, -1}}, 'G', 0);
    char type = '1';
    int beg = 0, members[] = {1, 2};
    double weights[] = {1, 2};
    ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, &type, &beg, members, weights, nullptr), 0);
    finish();
    int32_t position = 7;
    ASSERT_EQ(dive(c.limit, {0}, {1.0}, &position), 0);
    EXPECT_EQ(position, c.position);
    if (c.both && position == FIXDIVE_ALL_FIXED) {
      EXPECT_EQ(upper[0], 0.0);
    }
    if (!c.both) {
      EXPECT_EQ(lower[0], 1.0);
      EXPECT_GT(lower[1], 1e-5);
      EXPECT_EQ(upper[2], 10.0);
    }
  }
}

// After every fix, flip and undo the incremental activities equal a
// recomputation over the current bounds.
TEST_F(FixDive, ActivitiesMatchARecomputationAfterFixFlipAndUndo) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> coef(-4, 4);
  const int nb = 6, ni = 4, nc = 4, m = 7;
  std::vector<char> types;
  std::vector<double> obj, lo, up;
  for (int j = 0; j < nb + ni + nc; ++j) {
    types.push_back(j < nb ? 'B' : j < nb + ni ? 'I' : 'C');
    obj.push_back(coef(gen));
    lo.push_back(j < nb ? 0 : j < nb + ni ? -2 : 0);
    up.push_back(j < nb ? 1 : j < nb + ni ? 3 : (j == nb + ni ? 1e30 : 5.5));  // one infinite bound
  }
  cols(types, obj, lo, up);
  const char senses[] = {'L', 'G', 'E', 'L', 'G', 'L', 'R'};
  for (int i = 0; i < m; ++i) {
    std::vector<std::pair<int, double>> terms;
    for (int j = 0; j < n; ++j)
      if (int a = coef(gen); a != 0 && (j + i) % 3 != 0) terms.push_back({j, 0.5 * a});
    add_row(terms, senses[i], senses[i] == 'G' ? -6 : 6, senses[i] == 'R' ? 4 : 0);
  }
  finish();

  FixDiveProp prop;
  ASSERT_EQ(fixdive_prop_init(&prop, env, lp, rec, lower.data(), upper.data(), 1e75), 0);
  const LpData *d = lp->data;
  auto check = [&](const char *when) {
    for (int32_t r = 0; r <= prop.m; ++r) {
      double lo_sum = 0, hi_sum = 0;
      bool lo_inf = false, hi_inf = false;
      auto add = [&](int32_t j, double a) {
        const double l = a > 0 ? lower[j] : upper[j], h = a > 0 ? upper[j] : lower[j];
        if (std::fabs(l) >= 1e20) lo_inf = true;
        else lo_sum += a * l;
        if (std::fabs(h) >= 1e20) hi_inf = true;
        else hi_sum += a * h;
      };
      if (r < prop.m) {
        for (int32_t j = 0; j < n; ++j)
          for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
            if (d->matind[k] == r) add(j, d->matval[k]);
      } else {
        for (int32_t j = 0; j < n; ++j)
          if (d->obj[j] != 0) add(j, d->obj[j]);
      }
      if (lo_inf) EXPECT_EQ(fixdive_min_activity(&prop, r), -1e20) << when << " row " << r;
      else EXPECT_NEAR(fixdive_min_activity(&prop, r), lo_sum, 1e-9) << when << " row " << r;
      if (hi_inf) EXPECT_EQ(fixdive_max_activity(&prop, r), 1e20) << when << " row " << r;
      else EXPECT_NEAR(fixdive_max_activity(&prop, r), hi_sum, 1e-9) << when << " row " << r;
    }
  };
  check("start");
  int undone = 0, flipped = 0;
  for (int step = 0; step < 40; ++step) {
    const int32_t j = static_cast<int32_t>(gen() % (nb + ni));
    if (upper[j] - lower[j] < 0.5) continue;
    const std::vector<double> lo_before = lower, up_before = upper;
    fixdive_forget(&prop);
    const double v = gen() % 2 ? lower[j] : upper[j];
    if (v == lower[j]) fixdive_set_bound(&prop, j, 'U', v);
    else fixdive_set_bound(&prop, j, 'L', v);
    const int answer = fixdive_propagate(&prop);
    check("fix");
    if (answer != 0 || gen() % 3 == 0) {
      fixdive_undo(&prop);
      ++undone;
      check("undo");
      EXPECT_EQ(lower, lo_before);
      EXPECT_EQ(upper, up_before);
      if (gen() % 2) {
        const double w = v == lower[j] ? upper[j] : lower[j];
        if (w == lower[j]) fixdive_set_bound(&prop, j, 'U', w);
        else fixdive_set_bound(&prop, j, 'L', w);
        if (fixdive_propagate(&prop) != 0) fixdive_undo(&prop);
        ++flipped;
        check("flip");
      }
    }
  }
  EXPECT_GT(undone, 0);
  EXPECT_GT(flipped, 0);
  fixdive_prop_free(&prop);
}

TEST_F(FixDive, BadInputIsRefused) {
  cols({'B'}, {1}, {0}, {1});
  finish();
  FixDiveCall call{3, 25, 100, 0, 1, 0};
  int32_t found = 5;
  double z = 0;
  EXPECT_EQ(heur_fixdive(nullptr, &call, &found, &z, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(found, 0);
  HeurContext ctx;
  heur_context_init(&ctx, nullptr, env, rec, lp, lp->node, lp->mip, nullptr, nullptr);
  EXPECT_EQ(heur_fixdive(&ctx, &call, &found, &z, nullptr), ZRVERR_BAD_ARGUMENT);
  call.variant = 0;
  call.dive_limit = -1;
  EXPECT_EQ(heur_fixdive(&ctx, &call, &found, &z, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(lp->mip->control->heur_nesting, 0);
}

// min -x0 - x1 - 0.1 y  s.t.  2 x0 + 2 x1 + y <= 5,  x0, x1 integer in
// [0, 3], y in [0, 1], at the root with its LP solved. The dives run on the
// node problem as the search's methods do.
class FixDiveRoot : public FixDive {
 protected:
  MipControl *ctl = nullptr;
  Problem *node_lp = nullptr;
  HeurContext ctx{};
  ModelData data;

  void SetUp() override {
    FixDive::SetUp();
    cols({'I', 'I', 'C'}, {-1, -1, -0.1}, {0, 0, 0}, {3, 3, 1});
    add_row({{0, 2}, {1, 2}, {2, 1}}, 'L', 5);
    data.read(env, lp);
    finish();
    ctl = lp->mip->control;
    node_lp = lp->node;
    heur_context_init(&ctx, nullptr, env, rec, lp, node_lp, lp->mip, nullptr, nullptr);
    double z = 0;
    ASSERT_EQ(mip_solve_lp(env, rec, node_lp, lp->mip, nullptr, lp->data->ctype, ctl->node_alg, nullptr, nullptr,
                           nullptr, &z, ctl->node_x),
              0);
  }
  std::vector<double> node_obj() {
    std::vector<double> c(n);
    EXPECT_EQ(query_get_obj(env, node_lp, c.data(), 0, n - 1), 0);
    return c;
  }
  bool incumbent_ok(double *z) {
    std::vector<double> x(n);
    double obj = 0;
    if (incumbent_copy_out(env, rec->incumbent, &obj, x.data(), nullptr, nullptr, nullptr, nullptr)) return false;
    for (int j = 0; j < 2; ++j)
      if (std::fabs(x[j] - std::round(x[j])) > 1e-5) return false;
    return data.violation(x, z) <= 1e-6 && std::fabs(*z - obj) <= 1e-9;
  }
};

// Every variant with and without feasibility mode finds a feasible point;
// feasibility mode leaves the node LP's objective, the objective limits and
// the record's objective row as they were.
TEST_F(FixDiveRoot, EveryVariantFindsAFeasiblePointAndTheObjectiveComesBack) {
  for (int32_t feasibility : {0, 1}) {
    for (int32_t variant = -1; variant <= 2; ++variant) {
      SCOPED_TRACE(::testing::Message() << "variant " << variant << ", feasibility " << feasibility);
      TearDown();
      SetUp();
      const std::vector<double> obj = node_obj();
      const int32_t nnz = rec->rw_obj_nnz;
      const FixDiveCall call{variant, 25, 100, feasibility, 1, 0};
      int32_t found = 0, not_optimal = 5;
      double z = 0;
      ASSERT_EQ(heur_fixdive(&ctx, &call, &found, &z, &not_optimal), 0);
      EXPECT_EQ(found, 1);
      EXPECT_EQ(not_optimal, 0);
      double check = 0;
      EXPECT_TRUE(incumbent_ok(&check));
      EXPECT_NEAR(z, check, 1e-9);
      EXPECT_EQ(node_obj(), obj);
      EXPECT_EQ(rec->rw_obj_nnz, nnz);
      EXPECT_EQ(kParamObjllim.get(env), -1e75);
      EXPECT_EQ(kParamObjulim.get(env), 1e75);
      EXPECT_EQ(ctl->heur_nesting, 0);
      // Nothing beats the optimum -2.1 (x0 + x1 = 2, y = 1); variant 0
      // fixes x = 0, after which the LP over y gives at most -0.1.
      EXPECT_GE(check, -2.1 - 1e-9);
      if (variant == 0 && !feasibility) EXPECT_LE(check, -0.1 + 1e-9);
    }
  }
}

// An allocation failure anywhere in the call is reported as 1001 (the LP
// solves hand theirs on as -1001), or not met at all, and leaves the node
// LP as it was, also in feasibility mode.
TEST_F(FixDiveRoot, AllocationFailuresLeaveTheNodeLpAsItWas) {
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, 1e9), 0);
  for (int32_t feasibility : {0, 1}) {
    for (int64_t k = 1; k <= 60; ++k) {
      SCOPED_TRACE(::testing::Message() << "failure " << k << ", feasibility " << feasibility);
      TearDown();
      SetUp();
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, 1e9), 0);
      const std::vector<double> obj = node_obj();
      std::vector<double> lb(n), ub(n);
      ASSERT_EQ(query_get_lb(env, node_lp, lb.data(), 0, n - 1), 0);
      ASSERT_EQ(query_get_ub(env, node_lp, ub.data(), 0, n - 1), 0);
      const FixDiveCall call{-1, 25, 100, feasibility, 1, 0};
      int32_t found = 0;
      double z = 0;
      mem_fail_after(k);
      const int st = heur_fixdive(&ctx, &call, &found, &z, nullptr);
      const bool fired = mem_fail_after(0) == 0;
      EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY || st == -ZRVERR_NO_MEMORY) << st;
      EXPECT_EQ(node_obj(), obj);
      EXPECT_EQ(kParamObjulim.get(env), 1e9);
      EXPECT_EQ(ctl->heur_nesting, 0);
      std::vector<double> lb2(n), ub2(n);
      ASSERT_EQ(query_get_lb(env, node_lp, lb2.data(), 0, n - 1), 0);
      ASSERT_EQ(query_get_ub(env, node_lp, ub2.data(), 0, n - 1), 0);
      EXPECT_EQ(lb2, lb);
      EXPECT_EQ(ub2, ub);
      if (!fired) break;
    }
  }
}

// max a.x s.t. a.x <= 13 over binaries and two general integers: the root
// dives bring a suboptimal incumbent (12.396667), after which reliability
// branching must still find the optimum, checked by enumeration.
TEST_F(MipTest, SearchWithRootDiveIncumbentReachesTheEnumeratedOptimum) {
  const std::vector<double> a = {-0.5, -2, 13.0 / 3, -7, 3, 22.0 / 3, -7.73};
  std::vector<double> lo = {0, 0, 0, 0, 0, 0, -1}, up = {1, 2, 1, 1, 1, 1, 0};
  std::vector<char> types = {'B', 'I', 'B', 'B', 'B', 'B', 'I'};
  std::vector<double> obj = a;
  ASSERT_EQ(ZRVnewcols(env, lp, 7, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  std::vector<std::pair<int, double>> terms;
  for (int j = 0; j < 7; ++j) terms.push_back({j, a[j]});
  add_row(terms, 'L', 13);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  double best = -1e30;
  std::vector<int> x(7);
  for (int code = 0; code < 2 * 2 * 2 * 2 * 2 * 3 * 2; ++code) {
    int c = code;
    for (int j = 0; j < 7; ++j) {
      const int range = static_cast<int>(up[j] - lo[j]) + 1;
      x[j] = static_cast<int>(lo[j]) + c % range;
      c /= range;
    }
    double v = 0;
    for (int j = 0; j < 7; ++j) v += a[j] * x[j];
    if (v <= 13 + 1e-9) best = std::max(best, v);
  }
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-6);
}

// The methods inside a search: a root entry runs ids 14 to 17 and checks
// that each leaves the node LP as it found it (bounds, rows, objective)
// and that an injected allocation failure is reported, not a crash.
struct InSearch {
  std::atomic<int> runs{0}, faults{0}, found{0};
  ModelData *data = nullptr;
  Environment *env = nullptr;  // the test's: sub-MIPs of the search run the entry too
  std::mutex lock;
  std::string what;  // the faults seen
  void fault(const std::string &w) {
    ++faults;
    std::lock_guard<std::mutex> g(lock);
    what += w + "\n";
  }
};
InSearch g_run;

struct NodeState {
  double z = 0;
  int rows = 0;
  std::vector<double> lb, ub;
  bool read(Environment *env, Problem *lp) {
    const int n = lp->data->ncols;
    lb.resize(n);
    ub.resize(n);
    rows = lp->data->nrows;
    return soln_get_objval(env, lp, &z) == 0 && query_get_lb(env, lp, lb.data(), 0, n - 1) == 0 &&
           query_get_ub(env, lp, ub.data(), 0, n - 1) == 0;
  }
  std::string diff(const NodeState &o) const {
    std::string out;
    for (size_t j = 0; j < lb.size() && j < o.lb.size(); ++j)
      if (lb[j] != o.lb[j] || ub[j] != o.ub[j])
        out += " col " + std::to_string(j) + " [" + std::to_string(lb[j]) + "," + std::to_string(ub[j]) + "]->[" +
               std::to_string(o.lb[j]) + "," + std::to_string(o.ub[j]) + "]";
    return out;
  }
  // o is this state after a heuristic: the same rows, objective and bounds,
  // except where a new incumbent tightened the working bounds meanwhile
  // (wlb, wub), which the node then takes.
  bool same(const NodeState &o, const double *wlb, const double *wub) const {
    if (rows != o.rows || lb.size() != o.lb.size()) return false;
    for (size_t j = 0; j < lb.size(); ++j) {
      const double l = std::max(lb[j], wlb[j]), u = std::min(ub[j], wub[j]);
      if (std::fabs(o.lb[j] - l) > 1e-9 || std::fabs(o.ub[j] - u) > 1e-9) return false;
    }
    return std::fabs(z - o.z) <= 1e-6 * std::max(1.0, std::fabs(z));
  }
};

bool incumbent_feasible(Environment *env, MipSolveRecord *rec, const ModelData &data) {
  std::vector<double> x(data.n);
  double obj = 0;
  if (incumbent_copy_out(env, rec->incumbent, &obj, x.data(), nullptr, nullptr, nullptr, nullptr)) return false;
  double z = 0;
  if (data.violation(x, &z) > 1e-6) return false;
  for (int j = 0; j < data.n; ++j) {
    if (x[j] < data.lb[j] - 1e-6 || x[j] > data.ub[j] + 1e-6) return false;
    if (data.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5) return false;
  }
  return true;
}

int root_entry_run(const HeuristicCall *call, int32_t *found, double *objective) {
  HeurContext ctx;
  heur_context_from_call(call, &ctx);
  *found = 0;
  *objective = 1e75;
  if (ctx.env != g_run.env || ctx.mip_problem->data->ncols != g_run.data->n) return 0;
  for (int32_t id = MIP_HEUR_FIX_DIVE_FIRST; id <= MIP_HEUR_FIX_DIVE_LAST; ++id) {
    NodeState before, after;
    if (!before.read(ctx.env, ctx.lp)) continue;
    int32_t f = 0;
    double z = 1e75;
    const int st = mip_heuristic_manager(&ctx, id, nullptr, -1, &f, &z);
    ++g_run.runs;
    if (st) g_run.fault("id " + std::to_string(id) + " status " + std::to_string(st));
    if (!after.read(ctx.env, ctx.lp) || !before.same(after, heur_work_lb(&ctx), heur_work_ub(&ctx)))
      g_run.fault("id " + std::to_string(id) + " node LP changed: z " + std::to_string(before.z) + " -> " +
                  std::to_string(after.z) + ", rows " + std::to_string(before.rows) + " -> " +
                  std::to_string(after.rows) + " " + before.diff(after));
    if (f) {
      ++g_run.found;
      *found = 1;
      *objective = z;
      if (!incumbent_feasible(ctx.env, ctx.solve, *g_run.data)) g_run.fault("id " + std::to_string(id) + " infeasible");
    }
  }
  // Allocation failures inside the dive: a status, never a crash, and the
  // node LP restorable.
  for (int64_t k = 1; k <= 40; ++k) {
    NodeState before, after;
    if (!before.read(ctx.env, ctx.lp)) break;
    const FixDiveCall dive{-1, 25, 100, 0, 1, 0};
    int32_t f = 0;
    double z = 0;
    mem_fail_after(k);
    const int st = heur_fixdive(&ctx, &dive, &f, &z, nullptr);
    const bool fired = mem_fail_after(0) == 0;
    if (st != 0 && st != ZRVERR_NO_MEMORY && st != -ZRVERR_NO_MEMORY) g_run.fault("failure " + std::to_string(k) + " status " + std::to_string(st));
    if (!after.read(ctx.env, ctx.lp) || before.rows != after.rows) g_run.fault("failure " + std::to_string(k) + " rows");
    if (!fired) break;
  }
  return 0;
}

const HeuristicEntry kRootEntry{"fixing dive probe", HEUR_ROOT, 100, 1, -1, false, root_entry_run};

class FixDiveInSearch : public MipTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(FixDiveInSearch, IncumbentsAreFeasibleAndTheNodeLpComesBack) {
  const char *name = GetParam();
  if (!load(name)) GTEST_SKIP() << "missing " << miplib3_file(name) << " (set ZARNO_TEST_DATA)";
  ModelData data;
  data.read(env, lp);
  g_run.data = &data;
  g_run.env = env;
  g_run.runs = g_run.faults = g_run.found = 0;
  g_run.what.clear();
  // The other methods' incumbents would close some roots before the dives.
  const OnlyTheseMethods only({14, 15, 16, 17});
  ASSERT_EQ(mip_heuristic_register(&kRootEntry), 0);
  struct Unregister {
    ~Unregister() { mip_heuristic_unregister(&kRootEntry); }
  } unregister;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  expect_published_optimum(name);
  // An optimal search leaves its best bound at the optimum, also when the
  // dives' incumbent closed the root.
  double obj = 0, bound = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
  EXPECT_LE(std::fabs(obj - bound), std::max(1e-6, 1e-4 * std::fabs(obj)) + 1e-9) << bound;
  EXPECT_GE(g_run.runs.load(), 4);
  EXPECT_EQ(g_run.faults.load(), 0) << g_run.what;
  RecordProperty("found", g_run.found.load());
}

INSTANTIATE_TEST_SUITE_P(Miplib, FixDiveInSearch, ::testing::Values("p0033", "lseu", "mod008", "p0201"));

}  // namespace
