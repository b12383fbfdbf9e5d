// The MIP result of a presolved problem carried back to the given one, on a
// presolve record made by hand:
//
//   min  x0 - 3 x1 - 3.5 x2 - 4 x3 + 2 x4
//   r0:  2 x1 + 2 x2 + 2 x3 + x4 <= 5,   x binary, x4 <= 0
//
// Either presolve fixed x0 and x4 at 0 and kept x1, x2, x3 (the reduced
// problem holds their incumbent), or it fixed every column (no reduced
// problem: the fixed point is the solution, checked against the lazy rows
// and the cutoff).
#include "mip/presolve/mip_unpresolve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/best_bound.h"
#include "mip/run/solve_record.h"
#include "model/extrarows.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"

namespace {

class MipUnpresolve : public MipTest {
 protected:
  ZRVLPptr red = nullptr;
  PresolveData *pd = nullptr;
  std::string results;
  // The fixings of presolve, newest first.
  std::vector<LightPostsolveRecord> fixings;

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
    capture_results(&results);
    fill(env, lp, {1, -3, -3.5, -4, 2}, {1, 1, 1, 1, 0}, {1, 2, 3, 4}, {2, 2, 2, 1});
  }
  void TearDown() override {
    if (pd) {
      pd->light_stack = nullptr;
      pd->reduced = nullptr;
    }
    ZRVfreeprob(env, &red);
    MipTest::TearDown();
  }
  // Lazy rows 0..4 of one entry each on x0 (all hold at x0 = 1 but the last,
  // x0 <= 0.5, which x0 = 1 breaks by 0.5).
  void add_lazy_rows() {
    std::vector<double> rhs = {2, 2, 0, 1, 0.5}, val(5, 1.0);
    std::vector<char> sense = {'L', 'L', 'G', 'E', 'L'};
    std::vector<int> beg = {0, 1, 2, 3, 4}, ind(5, 0);
    ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 5, 5, rhs.data(), sense.data(), beg.data(), ind.data(), val.data(),
                                    nullptr),
              0);
  }
  // The record: col_status per column (a reduced index or fixed elsewhere),
  // the fixings (column, value), a reduced problem when with_reduced.
  void attach(const std::vector<int32_t> &status, const std::vector<std::pair<int, double>> &fixed,
              bool with_reduced) {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    fixings.clear();
    for (auto [j, v] : fixed) fixings.push_back(LightPostsolveRecord{j, -1, v, nullptr, nullptr, nullptr});
    for (size_t k = 0; k + 1 < fixings.size(); ++k) fixings[k].next = &fixings[k + 1];
    pd = static_cast<PresolveData *>(mem_calloc(1, sizeof(PresolveData)));
    pd->method = 1;
    pd->is_mip = 1;
    pd->obj_sense = 1;
    pd->feas_tol = 1e-6;
    pd->col_status = static_cast<int32_t *>(mem_alloc(5 * sizeof(int32_t)));
    std::copy(status.begin(), status.end(), pd->col_status);
    pd->row_status = static_cast<int32_t *>(mem_alloc(sizeof(int32_t)));
    pd->row_status[0] = with_reduced ? 0 : -1;
    pd->col_count = pd->orig_col_count = pd->orig_struct_cols = pd->setup_col_count = pd->col_capacity = 5;
    pd->row_count = pd->row_capacity = 1;
    pd->crush_form_count = pd->uncrush_form_count = -1;
    pd->light_stack = fixings.empty() ? nullptr : &fixings[0];
    ASSERT_EQ(presolve_attach(lp, pd), 0);
    if (with_reduced) {
      int st = 0;
      red = ZRVcreateprob(env, &st, "reduced");
      fill(env, red, {-3, -3.5, -4}, {1, 1, 1}, {0, 1, 2}, {2, 2, 2});
      pd->reduced = red;
    }
  }
  // An incumbent x of the reduced problem, with 7 processed nodes on its
  // record; stale makes a later value without vector replace it.
  void reduced_incumbent(const std::vector<double> &x, double objective, bool stale) {
    ASSERT_EQ(mipdata_create(env, red), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, red, 0, 0, nullptr), 0);
    MipSolveRecord *rec = red->mip->solve;
    rec->counters.nodes_done = 7;
    int32_t accepted = 0;
    ASSERT_EQ(incumbent_update(rec->incumbent, env, red, nullptr, 0, 0, objective, 3, 4, 0, 0, x.data(), 0, 0,
                               nullptr, 0, nullptr, nullptr, 0, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
    if (stale) incumbent_update_simple(rec->incumbent, env, 0, 0, 0, 0, objective - 1, 0, 0, &accepted);
  }
  // The original problem's incumbent vector.
  std::vector<double> original_x() {
    std::vector<double> x(5, -1.0);
    EXPECT_EQ(incumbent_copy_x(env, lp->mip->solve->incumbent, x.data()), 0);
    return x;
  }
  const MipSolveRecord *record() const { return lp->mip ? lp->mip->solve : nullptr; }
};

constexpr int32_t kFixed = CRUSH_FIXED_ELSEWHERE;

// The reduced incumbent (y = 0, 1, 1) comes back as x = (0, 0, 1, 1, 0) with
// its objective, and the reduced run's statistics come with it.
TEST_F(MipUnpresolve, ReducedIncumbentMapsToTheGivenColumns) {
  attach({kFixed, 0, 1, 2, kFixed}, {{0, 0.0}, {4, 0.0}}, true);
  reduced_incumbent({0, 1, 1}, -7.5, false);
  ASSERT_EQ(mippre_unpresolve_mip(env, lp), 0);
  ASSERT_NE(record(), nullptr);
  EXPECT_EQ(original_x(), (std::vector<double>{0, 0, 1, 1, 0}));
  EXPECT_EQ(incumbent_get_objective(record()->incumbent), -7.5);
  EXPECT_EQ(record()->counters.nodes_done, 7);
  EXPECT_EQ(results, "");
}

// A stale vector gives no solution, only the statistics.
TEST_F(MipUnpresolve, StaleReducedVectorGivesOnlyStatistics) {
  attach({kFixed, 0, 1, 2, kFixed}, {{0, 0.0}, {4, 0.0}}, true);
  reduced_incumbent({0, 1, 1}, -7.5, true);
  ASSERT_EQ(mippre_unpresolve_mip(env, lp), 0);
  ASSERT_NE(record(), nullptr);
  EXPECT_FALSE(incumbent_exists(record()->incumbent));
  EXPECT_EQ(record()->counters.nodes_done, 7);
}

// Presolve fixed every column: the fixed point x = (1, 0, 1, 1, 0), of
// objective -6.5, is the solution once it holds the lazy rows and beats the
// cutoff; the record shows a run settled at the root.
TEST_F(MipUnpresolve, EliminatedProblemTakesTheFixedPoint) {
  attach({kFixed, kFixed, kFixed, kFixed, kFixed}, {{0, 1.0}, {1, 0.0}, {2, 1.0}, {3, 1.0}, {4, 0.0}}, false);
  ASSERT_EQ(mippre_unpresolve_mip(env, lp), 0);
  EXPECT_EQ(original_x(), (std::vector<double>{1, 0, 1, 1, 0}));
  const MipSolveRecord *rec = record();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(incumbent_get_objective(rec->incumbent), -6.5);
  EXPECT_EQ(rec->root_lp_objective, -6.5);
  EXPECT_EQ(rec->root_relax_objective, -6.5);
  EXPECT_EQ(rec->counters.nodes_done, 0);
  EXPECT_EQ(mipdata_bestbound_get(rec->bestbound), -6.5);
  EXPECT_EQ(results, "");
}

// The fixed point breaks lazy row 4 (x0 <= 0.5) by 0.5: without an
// incumbent the line names the row and presolve's infeasibility is the
// answer; with one, nothing is offered and nothing said. The presolve
// message switch (hidden parameter 1043) silences the line.
TEST_F(MipUnpresolve, FixedPointBreakingALazyRow) {
  add_lazy_rows();
  attach({kFixed, kFixed, kFixed, kFixed, kFixed}, {{0, 1.0}, {1, 0.0}, {2, 1.0}, {3, 1.0}, {4, 0.0}}, false);
  EXPECT_EQ(mippre_unpresolve_mip(env, lp), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(results, "Infeasibile due to lazy constraint 4: 0.5 <= 0.\n");
  EXPECT_FALSE(incumbent_exists(record()->incumbent));

  results.clear();
  ASSERT_EQ(ZRVsetintparam(env, kParamPresolveDisplay.number, 0), 0);
  EXPECT_EQ(mippre_unpresolve_mip(env, lp), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(results, "");

  ASSERT_EQ(ZRVsetintparam(env, kParamPresolveDisplay.number, 1), 0);
  int32_t accepted = 0;
  incumbent_update_simple(record()->incumbent, env, 0, 0, 0, 0, -1.0, 0, 0, &accepted);
  ASSERT_TRUE(incumbent_exists(record()->incumbent));
  EXPECT_EQ(mippre_unpresolve_mip(env, lp), 0);
  EXPECT_EQ(results, "");
  EXPECT_EQ(incumbent_get_objective(record()->incumbent), -1.0);
}

// A fixed point that does not beat the user cutoff is no solution.
TEST_F(MipUnpresolve, FixedPointAboveTheCutoff) {
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTUP, -7.0), 0);
  attach({kFixed, kFixed, kFixed, kFixed, kFixed}, {{0, 1.0}, {1, 0.0}, {2, 1.0}, {3, 1.0}, {4, 0.0}}, false);
  EXPECT_EQ(mippre_unpresolve_mip(env, lp), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_FALSE(incumbent_exists(record()->incumbent));
}

TEST_F(MipUnpresolve, BadInput) {
  EXPECT_EQ(mippre_unpresolve_mip(nullptr, lp), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(mippre_unpresolve_mip(env, nullptr), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(mippre_unpresolve_mip(env, lp), ZRVERR_NO_REDUCED_PROBLEM);
}

}  // namespace
