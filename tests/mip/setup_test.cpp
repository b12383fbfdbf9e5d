// Search set-up of a MIP run: cut limits, singleton rows, what a second
// set-up keeps and makes anew, allocation failures at every step, cycles on a
// MIPLIB model, and the asynchronous progress query and value injection.
#include <cstring>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/prop/run_lattice.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/search/async_progress.h"
#include "mip/run/best_bound.h"
#include "mip/run/search_setup.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip_fixture.h"
#include "presolve/working/column_lattice.h"
#include "runtime/limits.h"
#include "test_data.h"

namespace {

TEST(CutLimits, FormulaAndCaps) {
  struct Case {
    int64_t rows, cols, nonzeros, quad;
    double factor;
    int32_t hidden;
    double nzfactor;
    int32_t cuts, lp_rows;
    int64_t lp_nonzeros;
  } cases[] = {
      {1000, 3000, 0, 0, -1, 0, 8, 4000, 4000, 1000000},
      {100, 3000, 0, 0, -1, 0, 8, 400, 3000, 1000000},
      {1000, 3000, 0, 0, -1, 2, 8, 6000, 6000, 1000000},  // x6 from hidden 2135 = 2
      {1000, 3000, 0, 0, -1, 1, 8, 4000, 4000, 1000000},
      {1000, 3000, 0, 0, 1.5, 2, 8, 1500, 1500, 1000000},  // a factor: no column floor, no x6
      {1000, 3000, 0, 0, 0, 0, 8, 0, 0, 1000000},
      {0, 10000000, 10000000, 0, -1, 0, 8, 0, 10000000, 81000000},
      {525000000, 1, 0, 0, -1, 0, 8, 2100000000, 2100000000, 1000000},  // F = 2.1e9 exactly
      {524999999, 1, 0, 0, -1, 0, 8, 2099999996, 2099999996, 1000000},
      {10, 2147483647, 0, 0, -1, 0, 8, 40, 2100000000, 1000000},  // the column floor capped too
      {100, 1, 1000, 10, -1, 0, 8, 520, 520, 1008560},             // quadratic terms: R + 3q, Z + 7q
      {1, 1, INT64_C(1) << 62, 0, -1, 0, 8, 4, 4, INT64_C(9223372036800000000)},
  };
  for (const Case &c : cases) {
    const CutLimits l = mipdata_cut_limits_for({c.rows, c.cols, c.nonzeros, c.quad}, c.factor, c.hidden, c.nzfactor);
    EXPECT_EQ(l.cuts, c.cuts) << c.rows << " " << c.factor;
    EXPECT_EQ(l.lp_rows, c.lp_rows) << c.rows << " " << c.factor;
    EXPECT_EQ(l.lp_nonzeros, c.lp_nonzeros) << c.nonzeros;
  }
}

// The set-up with the owners of this build: the root bound record and the
// cut pools (a component) are the real ones.
class SetupTest : public MipTest {
 protected:
  void cycle_on_air04(int cycles);
  void TearDown() override {
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    MipTest::TearDown();
  }
  // One column per row: row i holds coefficient a[i] on column i.
  void singleton_model(const std::vector<double> &a, const std::vector<char> &sense, const std::vector<double> &rhs,
                       const std::string &types) {
    const int n = static_cast<int>(a.size());
    add_cols(n);
    std::vector<int> beg(n), ind(n);
    for (int i = 0; i < n; ++i) beg[i] = ind[i] = i;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, n, n, const_cast<double *>(rhs.data()), const_cast<char *>(sense.data()),
                         beg.data(), ind.data(), const_cast<double *>(a.data()), nullptr, nullptr),
              0);
    ASSERT_EQ(ZRVcopyctype(env, lp, const_cast<char *>(types.data())), 0);
  }
  MipSolveRecord *record(int keep = 0) {
    if (!lp->mip) {
      EXPECT_EQ(mipdata_create(env, lp), 0);
    }
    EXPECT_EQ(mipdata_solve_state_setup(env, lp, 0, keep, nullptr), 0);
    return lp->mip->solve;
  }
};

// Rows with one entry tighten the root bounds (columns on [0, 10]): integer
// bounds rounded within 1e-6 (3x >= 3.000001 gives 1), continuous ones exact, tiny coefficients
// ignored, crossing bounds left as they come. Row slacks start on [0, 1e75].
TEST_F(SetupTest, SingletonRowsTightenRootBounds) {
  singleton_model({2, 2, -1, 1e-11, 4, 3, -2}, {'L', 'L', 'L', 'L', 'E', 'G', 'G'}, {5, 5, -3, 1, 6, 3.000001, -7},
                  "ICCIIIB");
  MipSolveRecord *rec = record();
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  const double lb[] = {0, 0, 3, 0, 2, 1, 0}, ub[] = {2, 2.5, 10, 10, 1, 10, 1};
  for (int j = 0; j < 7; ++j) {
    EXPECT_EQ(rec->glob_lb[j], lb[j]) << j;
    EXPECT_EQ(rec->glob_ub[j], ub[j]) << j;
    EXPECT_EQ(rec->glob_lb[7 + j], 0.0);
    EXPECT_EQ(rec->glob_ub[7 + j], 1e75);
  }
  EXPECT_EQ(rec->ncols, 7);
  EXPECT_EQ(rec->rw_rows, 7);
  EXPECT_EQ(rec->rw_entries, 7 + 6) << "a slack entry per inequality row";
  const auto *types = static_cast<const char *>(rec->slots->slot[MIP_SLOT_CTYPES].view);
  const auto *ext = static_cast<const char *>(rec->slots->slot[MIP_SLOT_CTYPES_EXT].view);
  EXPECT_EQ(std::string(types, 7), "ICCIIIB");
  EXPECT_EQ(std::string(ext, 14), "ICCIIIBCCCCCCC");
}

// A second set-up keeps the row-wise form, the bounds, the root bound record,
// the types and the cut pools, applies the singleton rows again and
// recomputes the cut limits.
TEST_F(SetupTest, SecondSetupKeepsAndRemakes) {
  singleton_model({2, 1}, {'L', 'G'}, {5, 1}, "IC");
  MipSolveRecord *rec = record();
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  EXPECT_EQ(rec->cut_limit, 8);
  EXPECT_EQ(rec->lp_row_limit, 8);
  EXPECT_EQ(rec->lp_nz_limit, 1000016);
  const double *lb = rec->glob_lb;
  CutPoolSet *pools = rec->cut_pools;
  CutPool *second = rec->second_cut_pool;
  const RootBoundRecord *rtbound = rec->rtbound;
  const void *types = rec->slots->slot[MIP_SLOT_CTYPES].content;
  ASSERT_NE(pools, nullptr);
  ASSERT_NE(rec->lp_row_pools, nullptr);
  ASSERT_NE(rec->user_cut_pool, nullptr);
  ASSERT_NE(rec->reserve_cut_pool, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(rtbound, nullptr);
  rec->glob_ub[0] = 10;
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTSFACTOR, 1.5), 0);
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  EXPECT_EQ(rec->glob_lb, lb);
  EXPECT_EQ(rec->cut_pools, pools);
  EXPECT_EQ(rec->second_cut_pool, second);
  EXPECT_EQ(rec->rtbound, rtbound);
  EXPECT_EQ(rec->slots->slot[MIP_SLOT_CTYPES].content, types);
  EXPECT_EQ(rec->glob_ub[0], 2) << "singleton rows again";
  EXPECT_EQ(rec->cut_limit, 3);
  EXPECT_EQ(rec->lp_row_limit, 3);

  // The reload of the cut strategy and the auxiliary run-summary values.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, 2), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, 1), 0);
  rec->summary.factor = 1;
  mipdata_load_cut_params(env, rec);
  EXPECT_EQ(rec->cut.mir, 2);
  mipdata_load_cut_params_aux(env, rec);
  EXPECT_EQ(rec->summary.search_method, 1);
  EXPECT_EQ(rec->summary.factor, 0.3);
  mipdata_count_int_bin(env, lp, rec);
  EXPECT_EQ(rec->nint, 1);
  EXPECT_EQ(rec->nbin, 0);
}

// The run's lattice: made from the column types at every set-up (a
// semi-continuous column has no step), brought onto integers for the
// integer columns, shared by a worker copy and copied for an independent one.
TEST_F(SetupTest, LatticeFromColumnTypes) {
  singleton_model({1, 1, 1, 1}, {'L', 'L', 'L', 'L'}, {5, 5, 5, 5}, "ICSB");
  MipSolveRecord *rec = record();
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  ColumnLattice *l = mip_run_lattice(rec);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->count, 4);
  EXPECT_EQ(std::vector<double>(l->pairs, l->pairs + 8), (std::vector<double>{1, 0, 0, 0, 0, 0, 1, 0}));
  l->pairs[0] = 0.5;  // not a step of an integer column
  l->pairs[6] = 2, l->pairs[7] = 1;
  mip_run_lattice_normalize(env, lp, rec);
  EXPECT_EQ(l->pairs[0], 1.0);
  EXPECT_EQ(l->pairs[6], 2.0);
  // Without a presolve record there is nothing to take over.
  EXPECT_EQ(mip_run_lattice_push_presolve(env, lp, rec), 0);
  for (int32_t flags : {0, int32_t(MIP_COPY_INDEPENDENT)}) {
    int st = -1;
    MipSolveRecord *c = mipdata_solve_record_clone(env, env, lp, rec, flags, &st);
    ASSERT_EQ(st, 0);
    const ColumnLattice *cl = mip_run_lattice(c);
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl == l, flags == 0);
    EXPECT_EQ(std::vector<double>(cl->pairs, cl->pairs + 8), std::vector<double>(l->pairs, l->pairs + 8));
    mipdata_solve_record_free(env, &c);
  }
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  EXPECT_EQ(mip_run_lattice(rec)->pairs[6], 1.0) << "made anew";
}

// An allocation failure at any step of the set-up: the failing maker's status
// comes back, what was done stays done, a later set-up completes the rest to
// the same result, and nothing leaks.
TEST_F(SetupTest, AllocationFailureAtEveryStep) {
  singleton_model({2, 1, 3}, {'L', 'G', 'E'}, {5, 1, 3}, "ICB");
  MipSolveRecord *clean = record();
  ASSERT_EQ(mipdata_search_setup(env, lp, clean), 0);
  const std::vector<double> lb(clean->glob_lb, clean->glob_lb + 6), ub(clean->glob_ub, clean->glob_ub + 6);
  int failures = 0;
  for (int64_t k = 1; k < 200; ++k) {
    MipSolveRecord *rec = record();
    ASSERT_NE(rec, nullptr);
    int st;
    {
      FailAllocation fail(k);
      st = mipdata_search_setup(env, lp, rec);
    }
    if (st == 0) break;
    ++failures;
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << k;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0) << k;
    EXPECT_EQ(std::vector<double>(rec->glob_lb, rec->glob_lb + 6), lb) << k;
    EXPECT_EQ(std::vector<double>(rec->glob_ub, rec->glob_ub + 6), ub) << k;
    EXPECT_NE(rec->slots->slot[MIP_SLOT_CTYPES_EXT].content, nullptr) << k;
    EXPECT_NE(rec->second_cut_pool, nullptr) << k;
    EXPECT_NE(rec->work_stats[1], nullptr) << k;
  }
  EXPECT_GE(failures, 12) << "every allocating step was reached";
}

// Set-up and release cycles on a MIPLIB model, kept and rebuilt by turns
// (a pattern of four cycles).
void SetupTest::cycle_on_air04(int cycles) {
  const std::string rel = miplib3_file("air04");
  SKIP_WITHOUT_TEST_DATA(rel);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  double *kept = nullptr;
  for (int i = 0; i < cycles; ++i) {
    const int keep = i % 2;
    MipSolveRecord *rec = record(keep);
    ASSERT_NE(rec, nullptr) << i;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0) << i;
    if (keep) {
      EXPECT_EQ(rec->glob_lb, kept) << i;
    }
    kept = rec->glob_lb;
    ASSERT_EQ(rec->rw_rows, m);
    ASSERT_EQ(rec->ncols, n);
    ASSERT_EQ(rec->cut_limit, 4 * m);
    if (i % 4 == 3) mipdata_solve_state_free(env, lp);
  }
}

TEST_F(SetupTest, FortyCyclesOnAir04) { cycle_on_air04(40); }

// (Optimized builds only.)
TEST_F(SetupTest, ThousandCyclesOnAir04) { cycle_on_air04(1000); }

// The progress query and the injection reach the problem's solve record;
// without one: 1210 for an injection, an empty progress record.
TEST_F(SetupTest, ProgressAndInjectionReachTheRecord) {
  add_cols(2);
  AsyncMipProgress p{};
  p.best_bound = 5;
  EXPECT_EQ(ZRVEasyncprogressinject(env, &lp, 12.5), 1210);
  ASSERT_EQ(ZRVEgetasyncmipprogress(env, &lp, 2, &p, 0), 0);
  EXPECT_EQ(p.best_bound, -1e75);
  EXPECT_EQ(p.incumbent, 1e75);
  EXPECT_EQ(mip_async_inject(env, nullptr, 1), 1210);

  MipSolveRecord *rec = record();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(ZRVEasyncprogressinject(env, &lp, 12.5), 0);
  EXPECT_EQ(rec->injected_value, 12.5);
  rec->counters.nodes_done = 7;
  rec->counters.nodes_second = 3;
  rec->counters.nodes_open = 4;
  rec->node_in_progress = 1;
  rec->root_snap_ticks = (INT64_C(1) << 32) + 9;
  rec->root_snap_seconds = 0.25;
  BestBoundVector *own = nullptr;
  if (!rec->bestbound) {
    int st = 0;
    own = rec->bestbound = mipdata_bestbound_create(&st);
    ASSERT_EQ(st, 0);
  }
  mipdata_bestbound_fill(rec->bestbound, -3.5);
  std::vector<double> x(2, -1);
  p.x = x.data();
  ASSERT_EQ(ZRVEgetasyncmipprogress(env, &lp, 2, &p, 0), 0);
  EXPECT_EQ(p.nodes, 10);
  EXPECT_EQ(p.nodes_left, 0) << "no tree search runs";
  EXPECT_EQ(p.root_ticks, 9);
  EXPECT_EQ(p.root_value, 0.25);
  EXPECT_EQ(p.best_bound, -3.5);
  EXPECT_EQ(p.incumbent, 1e75);
  EXPECT_EQ(p.x_copied, 0);
  rec->tree_search_running = 1;
  ASSERT_EQ(ZRVEgetasyncmipprogress(env, &lp, 2, &p, 0), 0);
  EXPECT_EQ(p.nodes_left, 5) << "open nodes and the one in progress";
  rec->tree_search_running = 0;
  // The caller's objective above the incumbent asks for its values: a short
  // array first, then none to copy.
  EXPECT_EQ(ZRVEgetasyncmipprogress(env, &lp, 1, &p, 2e75), 1207);
  EXPECT_EQ(ZRVEgetasyncmipprogress(env, &lp, 2, &p, 2e75), ZRVERR_NO_SOLUTION);
  EXPECT_EQ(x, std::vector<double>(2, -1));
  if (own) mipdata_bestbound_free(&rec->bestbound);
}

}  // namespace
