// The lift-and-project separator and its cut-generating LP: the reduction
// of a hand-made kernel (eliminated columns, their values and bound
// choices, dropped rows), the rows, bounds and read-off of the LP for one
// candidate, the unit-coefficient test of an aggregation, the switching-off
// rule, and whole calls on small MIPs whose cuts are checked at every
// integer point of the model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../cut_families.h"
#include "../mip_fixture.h"
#include "../root_lp_fixture.h"
#include "hand_kernel.h"
#include "hand_mip.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/landp_cglp.h"
#include "mip/cuts/sep_landp.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/cut_types.h"
#include "mip/run/integer_infeasibility.h"
#include "model/edit.h"
#include "runtime/errors.h"

namespace {

class LandpTest : public RootLpTest {};

// Columns: x0 I [0,4] at 1.5, x1 C [0,inf) at its lower bound, x2 free at
// 0.7, x3 I [0,3] at its upper bound, x4 fixed at 2.
// Rows: 0: x0 + x1 + x3 <= 4.5 (tight at x*), 1: x0 + x2 >= 1 (slack 1.2),
// 2: x0 + x4 <= 10 (cannot bind), 3: x3 + x4 <= 5 (only eliminated columns).
HandKernel *reduction_kernel() {
  return new HandKernel({{0, 4, 'I', -1, 1.5}, {0, 1e20, 'C', -1, 0}, {-1e20, 1e20, 'C', -1, 0.7},
                         {0, 3, 'I', -1, 3}, {2, 2, 'C', -1, 2}},
                        {{{0, 1, 3}, {1, 1, 1}, 'L', 4.5},
                         {{0, 2}, {1, 1}, 'G', 1},
                         {{0, 4}, {1, 1}, 'L', 10},
                         {{3, 4}, {1, 1}, 'L', 5}});
}

TEST_F(LandpTest, ReductionEliminatesColumnsAtBoundsAndDropsRowsThatCannotBind) {
  std::unique_ptr<HandKernel> hk(reduction_kernel());
  CutKernelWork *k = hk->get();
  TickCounter ticks{};
  LandpReduction red;
  ASSERT_EQ(liftproj_reduce_node_lp(k, k->x, k->lb, k->ub, 1e-6, &red, &ticks), 0);
  ASSERT_EQ(red.kept_col_count, 2);
  EXPECT_EQ(red.kept_cols[0], 0);
  EXPECT_EQ(red.kept_cols[1], 2);
  ASSERT_EQ(red.bounded_count, 1) << "the free column is not bounded";
  EXPECT_EQ(red.bounded[0], 0);
  EXPECT_EQ(red.col_class[0], 'B');
  EXPECT_EQ(red.col_class[2], 'F');
  const int32_t map[] = {0, kLandpAtLower, 1, kLandpAtUpper, kLandpAtLower};
  const double value[] = {1.5, 0, 0.7, 3, 2};
  const int32_t basis[] = {1, 0, 1, 2, 0}, choice_eliminated[] = {0, 0, 0, 2, 1};
  for (int j = 0; j < 5; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(red.col_map[j], map[j]);
    if (map[j] >= 0) continue;
    EXPECT_EQ(red.fixed_value[j], value[j]);
    EXPECT_EQ(red.basis[j], basis[j]);
    EXPECT_EQ(red.choice[j], choice_eliminated[j]);
  }
  const double rhs[] = {1.5, 1, 8, 0};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(red.rhs[i], rhs[i]) << "row " << i;
  ASSERT_EQ(red.kept_row_count, 2);
  EXPECT_EQ(red.kept_rows[0], 0);
  EXPECT_EQ(red.kept_rows[1], 1);
  EXPECT_EQ(red.row_map[2], -1);
  EXPECT_EQ(red.row_map[3], -1);
  EXPECT_EQ(red.basis[5 + 2], 1) << "a dropped row counts as basic";

  // A column that lies below its lower bound by more than t is taken at
  // its value; every column at a bound leaves nothing to build.
  HandKernel below({{0, 1, 'B', -1, -0.5}, {0, 1, 'B', -1, 1}}, {{{0, 1}, {1, 1}, 'L', 2}});
  LandpReduction none;
  CutKernelWork *b = below.get();
  ASSERT_EQ(liftproj_reduce_node_lp(b, b->x, b->lb, b->ub, 1e-6, &none, &ticks), 0);
  EXPECT_EQ(none.kept_col_count, 0);
  EXPECT_EQ(none.fixed_value[0], -0.5);
  EXPECT_EQ(none.fixed_value[1], 1);
  EXPECT_DOUBLE_EQ(none.rhs[0], 1.5);
}

// The LP's data as the child environment would hold them.
struct LpView {
  std::vector<char> sense;
  std::vector<double> rhs, range, lb, ub, obj;
  void read(ZRVENVptr env, ZRVLPptr lp) {
    const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
    sense.assign(m, 0), rhs.assign(m, 0), range.assign(m, 0), lb.assign(n, 0), ub.assign(n, 0), obj.assign(n, 0);
    ASSERT_EQ(ZRVgetsense(env, lp, sense.data(), 0, m - 1), 0);
    ASSERT_EQ(ZRVgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
    ASSERT_EQ(ZRVgetrngval(env, lp, range.data(), 0, m - 1), 0);
    ASSERT_EQ(ZRVgetlb(env, lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetub(env, lp, ub.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetobj(env, lp, obj.data(), 0, n - 1), 0);
  }
};

TEST_F(LandpTest, CandidateLpRowsBoundsAndReadOff) {
  std::unique_ptr<HandKernel> hk(reduction_kernel());
  CutKernelWork *k = hk->get();
  TickCounter ticks{};
  LandpReduction red;
  ASSERT_EQ(liftproj_reduce_node_lp(k, k->x, k->lb, k->ub, 1e-6, &red, &ticks), 0);
  LandpCglp cglp;
  ASSERT_EQ(landp_cglp_build(env, k, &red, 1e-6, &cglp, &ticks), 0);
  LpView v;
  v.read(env, cglp.lp);
  ASSERT_EQ(v.sense.size(), 2u);
  EXPECT_EQ(v.sense[0], 'E') << "an inequality tight at x* becomes an equation";
  EXPECT_EQ(v.sense[1], 'R');
  EXPECT_NEAR(v.range[1], 1.2, 1e-12) << "the range is the slack at x*";

  // x0 at 1.5: lambda 0.5. Row 0 pins y0 = 0.75 below lambda ceil = 1:
  // separated, the aggregation is row 0 itself.
  HeldRow agg(k);
  int32_t found = -1;
  ASSERT_EQ(landp_cglp_try(&cglp, k, &red, 0, 0.5, agg, &found, &ticks), 0);
  v.read(env, cglp.lp);
  EXPECT_DOUBLE_EQ(v.rhs[0], 0.75);
  EXPECT_DOUBLE_EQ(v.rhs[1], 0.5) << "a 'G' row's range starts at lambda b'";
  EXPECT_DOUBLE_EQ(v.lb[0], 0.0);
  EXPECT_DOUBLE_EQ(v.ub[0], 1.5) << "min(lambda l + (x - l), lambda u)";
  EXPECT_LE(v.lb[1], -1e20) << "a free column stays free";
  EXPECT_GE(v.ub[1], 1e20);
  EXPECT_EQ(v.obj[0], 0.0) << "the objective is reset after the solve";
  ASSERT_EQ(found, 1);
  EXPECT_NEAR(cut_row_get_coef(agg, 0, &ticks), 1.0, 1e-10);
  EXPECT_NEAR(cut_row_rhs(agg), 4.5, 1e-9);
  EXPECT_EQ(red.choice[2], 1) << "a free column has no bound to use";
  EXPECT_EQ(red.choice[3], 2);
  EXPECT_EQ(red.choice[4], 1);

  // A point inside the hull: x0 = 1.5 with only x0 <= 3 (slack 1.5); y0
  // reaches lambda ceil, nothing is read and the objective is reset.
  HandKernel inside({{0, 4, 'I', -1, 1.5}}, {{{0}, {1}, 'L', 3}});
  CutKernelWork *ki = inside.get();
  LandpReduction red2;
  ASSERT_EQ(liftproj_reduce_node_lp(ki, ki->x, ki->lb, ki->ub, 1e-6, &red2, &ticks), 0);
  LandpCglp cglp2;
  ASSERT_EQ(landp_cglp_build(env, ki, &red2, 1e-6, &cglp2, &ticks), 0);
  cglp2.pi[0] = 12345;
  HeldRow agg2(ki);
  found = -1;
  ASSERT_EQ(landp_cglp_try(&cglp2, ki, &red2, 0, 0.5, agg2, &found, &ticks), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(cglp2.pi[0], 12345) << "no duals read";
  v.read(env, cglp2.lp);
  EXPECT_EQ(v.obj[0], 0.0);
}

TEST_F(LandpTest, AggregationNeedsUnitCoefficientOnTheColumn) {
  HandKernel hk({{0, 1, 'B', -1, 0.5}, {0, 1, 'B', -1, 0.5}});
  HeldRow row(hk.get());
  TickCounter ticks{};
  struct Case {
    double coef;
    int usable;
  } cases[] = {{1.0, 1}, {1.0 + 5e-11, 1}, {1.0 - 5e-11, 1}, {0.9999999, 0}, {1.0000001, 0}, {-1.0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.coef);
    row.set({0, 1}, {c.coef, 2.0}, 1.0);
    EXPECT_EQ(landp_aggregation_usable(row, 0, &ticks), c.usable);
  }
}

TEST_F(LandpTest, SwitchingOffRule) {
  struct Case {
    int32_t level;
    int64_t tried, cuts, limit;
    int32_t disabled;
  } cases[] = {
      {0, 10, 0, 100, 1},  {1, 10, 0, 100, 1},  {1, 10, 1, 100, 0},  {1, 25, 2, 100, 1},
      {1, 25, 3, 100, 0},  {2, 10, 0, 100, 0},  {3, 50, 0, 100, 0},  {3, 50, 7, 1, 1},
      {1, 0, 0, 100, 0},   // nothing tried: nothing to judge
      {1, 4, 1, 100, 0},   // max(1, floor(0.9)) = 1
      {0, 15, 1, 100, 1},  // floor(2.0) = 2
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " tried " << c.tried << " cuts " << c.cuts);
    LiftProjectState *s = nullptr;
    ASSERT_EQ(liftproj_state_create(&s, c.limit), 0);
    liftproj_state_end_call(s, c.level, c.tried, c.cuts);
    EXPECT_EQ(s->call_count, 1);
    EXPECT_EQ(s->disabled, c.disabled);
    liftproj_state_free(&s);
    EXPECT_EQ(s, nullptr);
  }
  EXPECT_EQ(liftproj_candidate_limit(0), 50);
  EXPECT_EQ(liftproj_candidate_limit(1), 50);
  EXPECT_EQ(liftproj_candidate_limit(2), 100);
  EXPECT_EQ(liftproj_candidate_limit(3), 2100000000);
  liftproj_state_free(nullptr);
}

class LandpSeparatorTest : public LandpTest {
 protected:
  CutKernelWork *kernel = nullptr;
  LiftProjectState *state = nullptr;

  void TearDown() override {
    liftproj_state_free(&state);
    cut_kernel_free(&kernel);
    LandpTest::TearDown();
  }
  void open(const HandMip &mip, int32_t level) {
    liftproj_state_free(&state);
    cut_kernel_free(&kernel);
    R.close();
    const std::string path = hand_mip_write(env, mip, "landp_");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(R.open(env, path, mip.name), 0) << R.failure;
    ASSERT_EQ(mipdata_control_infeasibility(env, R.node_lp, R.control, R.ctype.data(), nullptr, nullptr, 1), 0);
    R.rec->cut.lift_project = level;
    ASSERT_EQ(R.kernel(1, &kernel), 0) << R.failure;
    ASSERT_EQ(liftproj_state_create(&state, 10), 0);
  }
  int separate(int32_t *cuts, int64_t *nonzeros, const std::vector<int32_t> *list = nullptr) {
    cutpool_set_clear_thread(env, R.rec->cut_pools, 0);
    LiftProjectCall call{env,   R.model, R.node_lp, R.rec, R.control, kernel, R.rec->cut_pools, 0, 100, 1000000,
                         state, nullptr, 0};
    if (list) {
      call.candidates = list->data();
      call.candidate_count = int32_t(list->size());
    }
    return liftproj_separate(&call, cuts, nonzeros);
  }
  std::vector<PoolCut> cuts_in_pool() { return pool_cuts(CutType::LiftProject); }
  std::vector<int32_t> fractional_columns() {
    std::vector<int32_t> out;
    for (int32_t c = 0; c < R.control->frac_count; ++c)
      out.push_back(mip_candidate_column(R.node_lp, R.control->cand_list[c]));
    return out;
  }
};

// A ranged row: max x0 + x1 with 1 <= x0 + 2 x1 <= 4.5 and 3 x0 - x1 <= 2
// over [0, 3]; written by hand since the model helpers have no ranges.
HandMip ranged_model() { return {"ranged", -1, {1, 1}, {0, 0}, {3, 3}, "II", {}}; }

std::string write_ranged(ZRVENVptr env) {
  int st = 0;
  ZRVLPptr p = ZRVcreateprob(env, &st, "ranged");
  if (!p) return "";
  double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {3, 3};
  char types[] = "II";
  bool ok = ZRVnewcols(env, p, 2, obj, lb, ub, types, nullptr) == 0;
  int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
  double val[] = {1, 2, 3, -1}, rhs[] = {1, 2};
  char sense[] = {'R', 'L'};
  ok = ok && ZRVaddrows(env, p, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr) == 0;
  int row = 0;
  double range = 3.5;
  ok = ok && ZRVchgrngval(env, p, 1, &row, &range) == 0;
  ok = ok && ZRVchgobjsen(env, p, -1) == 0;
  const std::string path = test_tmp_path("landp_ranged.mps");
  ok = ok && ZRVwriteprob(env, p, path.c_str(), nullptr) == 0;
  ZRVfreeprob(env, &p);
  return ok ? path : "";
}

TEST_F(LandpSeparatorTest, CutsHoldAtEveryIntegerPointAndLeaveNoChildBehind) {
  int threads = -1;
  double dettilim = 0;
  ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_THREADS, &threads), 0);
  ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_DETTILIM, &dettilim), 0);
  const int32_t children = env->child_count;
  int32_t total = 0;
  HandMip ranged = ranged_model();
  ranged.rows = {{{{0, 1}, {1, 2}}, 'G', 1}, {{{0, 1}, {1, 2}}, 'L', 4.5}, {{{0, 3}, {1, -1}}, 'L', 2}};
  for (const HandMip &mip : {triangle(), packing(), covering(), ranged}) {
    for (int32_t level : {0, 1, 3}) {
      for (bool listed : {false, true}) {
        SCOPED_TRACE(testing::Message() << mip.name << " level " << level << (listed ? " listed" : " own"));
        if (mip.name == "ranged") {
          const std::string path = write_ranged(env);
          ASSERT_FALSE(path.empty());
          liftproj_state_free(&state);
          cut_kernel_free(&kernel);
          R.close();
          ASSERT_EQ(R.open(env, path, "ranged"), 0) << R.failure;
          ASSERT_EQ(mipdata_control_infeasibility(env, R.node_lp, R.control, R.ctype.data(), nullptr, nullptr, 1),
                    0);
          R.rec->cut.lift_project = level;
          ASSERT_EQ(R.kernel(1, &kernel), 0) << R.failure;
          ASSERT_EQ(kernel->sense[0], 'G') << "the kernel states a ranged row from its lower end";
          ASSERT_EQ(liftproj_state_create(&state, 10), 0);
        } else {
          open(mip, level);
        }
        ASSERT_GT(R.control->frac_count, 0);
        const std::vector<int32_t> list = fractional_columns();
        int32_t cuts = 0;
        int64_t nonzeros = 0;
        ASSERT_EQ(separate(&cuts, &nonzeros, listed ? &list : nullptr), 0);
        const std::vector<PoolCut> found = cuts_in_pool();
        EXPECT_LE(int32_t(found.size()), cuts);
        total += int32_t(found.size());
        const std::vector<double> x = lp_point();
        for (const PoolCut &c : found) {
          EXPECT_GT(c.activity(x) - c.rhs, 1e-7) << "the cut keeps the LP optimum";
          mip.each_point([&](const std::vector<double> &p) {
            EXPECT_LE(c.activity(p), c.rhs + 1e-6 * (1 + std::fabs(c.rhs))) << "an integer point is cut off";
          });
        }
        EXPECT_EQ(state->call_count, 1);
        EXPECT_LT(state->time_limit, 1e75) << "fixed at the first call";
        EXPECT_EQ(env->child_count, children) << "the child environment is gone";
      }
    }
  }
  EXPECT_GT(total, 0);
  RecordProperty("cuts", total);
  int threads_after = -1;
  double dettilim_after = 0;
  ASSERT_EQ(ZRVgetintparam(env, ZRV_PARAM_THREADS, &threads_after), 0);
  ASSERT_EQ(ZRVgetdblparam(env, ZRV_PARAM_DETTILIM, &dettilim_after), 0);
  EXPECT_EQ(threads_after, threads);
  EXPECT_EQ(dettilim_after, dettilim);
}

TEST_F(LandpSeparatorTest, GomoryListsDecideWhatIsTried) {
  open(triangle(), 1);
  int32_t cuts = -1;
  int64_t nonzeros = -1;
  // An empty list: nothing runs, the call counts.
  const int32_t empty[1] = {-1};
  LiftProjectCall call{env, R.model, R.node_lp, R.rec, R.control, kernel, R.rec->cut_pools, 0, 100, 1000000,
                       state, empty, 0};
  ASSERT_EQ(liftproj_separate(&call, &cuts, &nonzeros), 0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(state->call_count, 1);
  EXPECT_EQ(state->disabled, 0);
  EXPECT_GE(state->time_limit, 1e75) << "no LP was built";

  // A listed column whose fractional part lies outside [0.1, 0.9] is not
  // tried: at level 1 a call without tries does not switch off.
  std::vector<double> x = lp_point();
  const int32_t j = fractional_columns()[0];
  kernel->x[j] = std::floor(x[j]) + 0.95;
  const std::vector<int32_t> near{j};
  ASSERT_EQ(separate(&cuts, &nonzeros, &near), 0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(state->call_count, 2);
  EXPECT_EQ(state->disabled, 0);

  // A disabled state does nothing and still counts.
  state->disabled = 1;
  ASSERT_EQ(separate(&cuts, &nonzeros), 0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(state->call_count, 3);

  // Without a state there is no call.
  call.state = nullptr;
  EXPECT_EQ(liftproj_separate(&call, &cuts, &nonzeros), ZRVERR_NULL_POINTER);
}

// Every allocation of a call failing in turn: the call ends with a status
// (out of memory, or that of the child operation that failed), the call
// still counts, and no child environment is left.
TEST_F(LandpSeparatorTest, FailingAllocationsEndTheCallCleanly) {
  open(triangle(), 3);
  const int32_t children = env->child_count;
  int failures = 0;
  for (int64_t n = 1; n < 5000; ++n) {
    SCOPED_TRACE(n);
    cut_kernel_free(&kernel);
    ASSERT_EQ(R.kernel(1, &kernel), 0) << R.failure;
    liftproj_state_free(&state);
    ASSERT_EQ(liftproj_state_create(&state, 10), 0);
    cutpool_set_clear_thread(env, R.rec->cut_pools, 0);
    LiftProjectCall call{env,   R.model, R.node_lp, R.rec, R.control, kernel, R.rec->cut_pools, 0, 100, 1000000,
                         state, nullptr, 0};
    int32_t cuts = 0;
    int64_t nonzeros = 0;
    mem_fail_after(n);
    const int st = liftproj_separate(&call, &cuts, &nonzeros);
    const bool fired = mem_fail_after(0) == 0;
    EXPECT_EQ(state->call_count, 1);
    EXPECT_EQ(env->child_count, children);
    if (!fired) {
      EXPECT_EQ(st, 0);
      break;
    }
    if (st) ++failures;
  }
  EXPECT_GT(failures, 0);
}

// Whole runs with lift-and-project cuts alone, through the interface.
class LandpRun : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  void only_landp(int level) {
    // Again after each reset to the defaults, which switch presolve back on.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(cut_families_only(env, ZRV_PARAM_LANDPCUTS, level), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  }
};

TEST_F(LandpRun, RootCutsAtEveryLevelNoneWhenOffAndTheCutStatistics) {
  int ran = 0;
  for (const char *name : {"lseu", "p0201"}) {
    SCOPED_TRACE(name);
    for (int level : {1, 2, 3, -1}) {
      SCOPED_TRACE(level);
      if (!load(name)) break;
      only_landp(level);
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
      int n = -1;
      ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::LiftProject), &n), 0);
      if (level > 0) EXPECT_GT(n, 0);
      else EXPECT_EQ(n, 0);
      double bound = 0;
      ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
      const double opt = miplib3_optimum(name);
      EXPECT_LE(bound, opt + 1e-6 * std::max(1.0, std::fabs(opt)));
      ASSERT_EQ(ZRVsetdefaults(env), 0);
      ++ran;
    }
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("lseu"));

  std::string results;
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  msg_add_func_destination(env, res, &results, sink);
  ASSERT_TRUE(load("lseu"));
  only_landp(2);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
  int n = 0;
  ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::LiftProject), &n), 0);
  ASSERT_GT(n, 0);
  EXPECT_NE(results.find("Lift and project cuts applied:  " + std::to_string(n) + "\n"), std::string::npos)
      << results;
}

// With lift-and-project cuts beside the Gomory cuts (whose failed columns
// become the candidates) and alone, whole searches reach the optima.
TEST_F(LandpRun, OptimaReachedWithLiftAndProjectCuts) {
  int ran = 0;
  for (const char *name : {"p0033", "lseu", "mod008"}) {
    for (bool alone : {true, false}) {
      SCOPED_TRACE(testing::Message() << name << (alone ? " alone" : " with the others"));
      if (!load(name)) break;
      if (alone) only_landp(3);
      else ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LANDPCUTS, 2), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_NO_FATAL_FAILURE(expect_published_optimum(name));
      ASSERT_EQ(ZRVsetdefaults(env), 0);
      ++ran;
    }
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

}  // namespace
