// The primal pricing modules checked against facts computed here from a
// dense copy of the basis: steepest-edge norms after many pivots (exact and
// over a reference framework), the devex reset rule, the partial-pricing
// sizes, its list and marks, and the initial norms taken from a start.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/edit.h"
#include "model/workvec_lp.h"
#include "dense_basis.h"
#include "primal_fixture.h"
#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/primal/primal_work.h"
#include "simplex/pricing/primal_pricing.h"

namespace {

// A feasible LP with rows of every sense, free and boxed columns, whose
// primal run takes a few dozen pivots: min c'x over m rows and n columns,
// entries from a fixed generator.
DenseModel busy_model(int m, int n, unsigned seed) {
  DenseModel d;
  d.objsense = 1;
  uint64_t s = seed;
  auto next = [&s]() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>((s >> 33) % 2001) / 1000.0 - 1.0;  // [-1, 1]
  };
  d.a.assign(m, std::vector<double>(n, 0.0));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      if (next() > 0.2) d.a[i][j] = std::round(next() * 8) / 2;
  for (int j = 0; j < n; ++j) {
    d.obj.push_back(std::round(next() * 10));
    d.lb.push_back(j % 7 == 3 ? -1e30 : 0.0);
    d.ub.push_back(j % 7 == 3 ? 1e30 : 10.0);
  }
  const char senses[] = {'L', 'L', 'G', 'R', 'L', 'E'};
  for (int i = 0; i < m; ++i) {
    // Right-hand sides that x = 1 satisfies.
    double act = 0;
    for (int j = 0; j < n; ++j) act += d.a[i][j];
    const char c = senses[i % 6];
    d.sense.push_back(c);
    d.rhs.push_back(c == 'L' ? act + 3 : c == 'G' ? act - 3 : c == 'R' ? act - 2 : act);
    d.rng.push_back(c == 'R' ? 4.0 : 0.0);
  }
  return d;
}

class PricingRun : public PrimalTest {
 protected:
  Problem *lp = nullptr;
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    PrimalTest::TearDown();
  }
  int m() const { return lp->data->nrows; }
  std::vector<double> column(int j) const { return dense_column(lp, j); }
  std::vector<double> basis_solve(std::vector<double> b) const { return dense_basis_solve(lp, std::move(b), false); }
  // Runs the primal simplex with the pricing kind for a number of pivots.
  void run(int kind, int iterations) {
    lp = model(busy_model(30, 50, 11));
    set_int(ZRV_PARAM_PPRIIND, kind);
    set_int(ZRV_PARAM_SCAIND, -1);
    ASSERT_EQ(param_set_long(env, ZRV_PARAM_ITLIM, iterations), 0);
    ASSERT_EQ(solve(lp), 0);
    ASSERT_EQ(lp->solstat, ZRV_STAT_ITERATION_LIMIT) << lp->solution->itcnt;
    ASSERT_GE(lp->solution->itcnt, iterations);
    ASSERT_NE(lp->primal_work, nullptr);
    ASSERT_NE(lp->primal_work->steep, nullptr);
  }
};

// Kind 2: every nonbasic, non-fixed norm equals 1 + ||B^-1 a_j||^2 of the
// current basis after the run's pivots.
TEST_F(PricingRun, SteepestEdgeNormsStayExact) {
  run(2, 30);
  const PrimalSteepPricing *o = lp->primal_work->steep;
  int checked = 0;
  for (int j = 0; j < lp->data->ncols_slack; ++j) {
    if (lp->solution->status_all[j] == SPLX_BASIC || lp->simplex->col_ints[j] == SPLX_MARK_FIXED) continue;
    const std::vector<double> x = basis_solve(column(j));
    double g = 1.0;
    for (double v : x) g += v * v;
    EXPECT_NEAR(o->gamma[j], g, 1e-7 * g) << "column " << j;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

// Kind 3: the norms count only the reference framework: a variable's own
// flag plus the squares of B^-1 a_j at the positions whose basic variable
// belongs to it; the framework was the nonbasic set at the start.
TEST_F(PricingRun, ReferenceFrameworkNormsCountOnlyItsMembers) {
  run(3, 30);
  const PrimalSteepPricing *o = lp->primal_work->steep;
  ASSERT_NE(o->ref_var, nullptr);
  int inside = 0;
  for (int p = 0; p < m(); ++p) {
    const int v = lp->solution->head[p];
    EXPECT_EQ(o->ref_pos[p], o->ref_var[v]) << "position " << p;
    inside += o->ref_pos[p];
  }
  EXPECT_GT(inside, 0) << "pivots brought framework variables into the basis";
  for (int j = 0; j < lp->data->ncols_slack; ++j) {
    if (lp->solution->status_all[j] == SPLX_BASIC || lp->simplex->col_ints[j] == SPLX_MARK_FIXED) continue;
    const std::vector<double> x = basis_solve(column(j));
    double g = o->ref_var[j];
    for (int p = 0; p < m(); ++p)
      if (o->ref_pos[p]) g += x[p] * x[p];
    const double floor = std::max(1e-4, g);
    EXPECT_NEAR(o->gamma[j], floor, 1e-7 * floor) << "column " << j;
  }
}

// Norms stored with the start: the stored columns are copied, range columns
// and slacks take their row's norm, columns added since are computed. A
// stored count beyond the problem's columns (columns deleted afterwards) is
// read only as far as the problem has columns.
TEST_F(PricingRun, StoredNormsCopyWhatFitsAndComputeTheRest) {
  lp = model(busy_model(6, 5, 3));
  ASSERT_EQ(solve(lp), 0);
  ASSERT_NE(lp->primal_work, nullptr);
  ASSERT_NE(lp->factor, nullptr);
  set_int(ZRV_PARAM_SIMDISPLAY, 1);
  const double cnorms[] = {2.5, 3.5, 4.5};
  std::vector<double> rnorms(m());
  for (int i = 0; i < m(); ++i) rnorms[i] = 10.0 + i;
  ASSERT_EQ(lp_copypnorms(env, lp, cnorms, rnorms.data(), 3), 0);
  struct Case {
    int32_t stored;
    int computed;  // user columns computed
  } cases[] = {{3, 2}, {1000000, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    lp->start->pnorm_count = c.stored;
    lp->primal_work->pricing_kind = 2;
    ASSERT_EQ(price_steep_create(env, lp), 0);
    results.clear();
    price_steep_init_norms(env, lp, nullptr, 1);
    const double *gamma = lp->primal_work->steep->gamma;
    const int users = lp->data->ncols;
    for (int j = 0; j < users; ++j) {
      if (j < 3) {
        EXPECT_EQ(gamma[j], cnorms[j]) << j;
        continue;
      }
      if (c.stored > users || lp->simplex->col_ints[j] == SPLX_MARK_FIXED) continue;
      if (lp->solution->status_all[j] == SPLX_BASIC) continue;
      const std::vector<double> x = basis_solve(column(j));
      double g = 1.0;
      for (double v : x) g += v * v;
      EXPECT_NEAR(gamma[j], g, 1e-9 * g) << j;
    }
    for (int j = lp->data->ncols; j < lp->data->ncols_slack; ++j) {
      PackedSparseVector a;
      lp_get_col_with_slacks(lp, j, &a);
      EXPECT_EQ(gamma[j], rnorms[a.indices[0]]) << j;
    }
    EXPECT_NE(results.find("Reinitializing primal norms"), std::string::npos);
    const std::string note = "Computed " + std::to_string(c.computed) + " new norms.";
    EXPECT_EQ(results.find(note) != std::string::npos, c.computed > 0) << results;
  }
  lp->start->pnorm_count = 3;
}

// Devex weights all go back to 1 when the entering variable's weight has
// drifted past three times its column's norm (or 3 below norm 1): with norm
// 0.5, a weight of 3.5 resets, 3.0 does not.
TEST_F(PricingRun, DevexResetsWhenTheEnteringWeightDrifted) {
  lp = model(busy_model(6, 5, 3));
  ASSERT_EQ(solve(lp), 0);
  lp->primal_work->pricing_kind = 1;
  ASSERT_EQ(price_devex_create(env, lp), 0);
  PrimalDevexPricing *o = lp->primal_work->devex;
  // Entering q at position 0 with alpha_q = 0.5 e_0; a pivot row with one
  // entry for another variable k.
  std::vector<int> nonbasic;
  for (int j = 0; j < lp->data->ncols_slack; ++j)
    if (lp->solution->status_all[j] != SPLX_BASIC) nonbasic.push_back(j);
  ASSERT_GE(nonbasic.size(), 2u);
  const int q = nonbasic[0], k = nonbasic[1];
  std::vector<int32_t> cp(m()), rp(lp->data->ncols_slack), ri(m());
  std::vector<double> cv(m(), 0.0), rv(lp->data->ncols_slack, 0.0), rhov(m());
  DenseWorkVector col{m(), 0, cp.data(), cv.data()};
  util_svec_push(&col, 0, 0.5);
  DenseWorkVector row{lp->data->ncols_slack, 0, rp.data(), rv.data()};
  util_svec_push(&row, k, 0.25);
  PackedSparseVector rho{1, ri.data(), rhov.data()};
  ri[0] = 0;
  rhov[0] = 1.0;
  const int leaving = lp->solution->head[0];
  struct Case {
    double wq;
    bool reset;
  } cases[] = {{3.5, true}, {3.0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wq);
    for (int j = 0; j < lp->data->ncols_slack; ++j) o->weights[j] = 2.0;
    o->weights[q] = c.wq;
    PackedSparseVector *rp_ = &rho;
    DenseWorkVector *row_ = &row;
    price_devex_update_weights(o, lp, 0, leaving, q, &col, &rp_, &row_, lp_ticks(env));
    EXPECT_EQ(o->weights[k], c.reset ? 1.0 : 2.0);
    EXPECT_EQ(o->weights[q], c.reset ? 1.0 : c.wq);
    if (!c.reset && leaving < lp->data->ncols_slack) {
      EXPECT_EQ(o->weights[leaving], 1.0);  // max(1, ratio 1)
    }
  }
}

// Partial-pricing sizes by structural columns m and rows.
TEST(PartialPricingSizes, FollowTheTable) {
  int st = 0;
  Environment *env = env_open(&st);
  ASSERT_EQ(st, 0);
  struct Case {
    int32_t m, rows, limit, kept, sections;
  } cases[] = {
      {50, 10, 0, 5, 10},          // 20 x rows > m
      {999, 100, 0, 15, 66},
      {4999, 300, 0, 30, 166},
      {250000, 1000, 0, 60, 4166}, // 20 x rows <= m
      {15000, 100, 0, 20, 750},
      {100000, 500, 0, 45, 2222},
      {40, 10, 1, 1, 40},          // a price limit of 1: one candidate, m sections
      {3, 10, 0, 5, 1},            // m below e: one section
  };
  for (const Case &c : cases) {
    LpData d{};
    d.ncols_total = c.m;
    d.nrows = c.rows;
    d.ncols_slack = c.m + c.rows;
    Problem p{};
    p.data = &d;
    ASSERT_EQ(param_set_int(env, ZRV_PARAM_PRICELIM, c.limit), 0);
    int32_t kept = 0, sections = 0;
    price_partial_sizes(env, &p, &kept, &sections);
    EXPECT_EQ(kept, c.kept) << c.m << " " << c.rows;
    EXPECT_EQ(sections, c.sections) << c.m << " " << c.rows;
  }
  env_close(&env);
}

// Partial pricing on two rows, x0 free in row 0 and x1 at its lower bound
// in row 1, with the duals set by hand.
class PartialPricing : public PrimalTest {
 protected:
  Problem *lp = nullptr;
  void SetUp() override {
    PrimalTest::SetUp();
    lp = model(lp_model(1, {-1.0, -0.5}, {{1, 0}, {0, 1}}, {'L', 'L'}, {5, 5}, {-1e30, 0}, {1e30, 5}));
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_simplex_state_init(lp, 1, 0.01), 0);
    ASSERT_EQ(lp_solution_init(lp, SPLX_METHOD_PRIMAL, lp_ticks(env)), 0);
    ASSERT_EQ(splx_slack_basis(env, lp, lp->solution->status_all, lp->solution->head), 0);
    ASSERT_EQ(primal_init_work(env, lp), 0);
    primal_set_limits(env, lp, -1);
    lp->primal_work->phase = 2;
    ASSERT_EQ(price_partial_create(env, lp), 0);
    lp->solution->status_all[0] = SPLX_FREE_OR_SUPERBASIC;
  }
  void TearDown() override {
    lp_free(env, &lp);
    PrimalTest::TearDown();
  }
  int32_t select() {
    return price_partial_select(lp->primal_work->partial, lp, lp->simplex->col_ints, 1e-6, lp_ticks(env));
  }
  int32_t mark(int j) { return lp->simplex->col_ints[j]; }
};

// A free candidate clearly off zero goes first; one whose exact reduced cost
// has vanished when it is chosen leaves the list and its mark, so a later
// scan finds it again.
TEST_F(PartialPricing, DroppedCandidateCanBeFoundAgain) {
  EXPECT_EQ(select(), 0);
  EXPECT_EQ(mark(0), SPLX_MARK_PARTIAL);
  EXPECT_EQ(mark(1), SPLX_MARK_PARTIAL);
  EXPECT_EQ(price_partial_chosen_value(lp->primal_work->partial, lp, 0), -1.0);
  // The duals move so that x0 is no longer attractive; the list keeps its
  // scores (as after a bound flip).
  lp->solution->pi[0] = -1.0;
  lp->primal_work->partial->rebuild = 0;
  EXPECT_EQ(select(), 1);
  EXPECT_EQ(mark(0), SPLX_MARK_ELIGIBLE);
  EXPECT_EQ(price_partial_chosen_value(lp->primal_work->partial, lp, 1), -0.5);
  lp->solution->pi[0] = 0.0;
  EXPECT_EQ(select(), 0);
}

// A scan that finds nothing answers -1 and lowers its target by one, not
// below 2.
TEST_F(PartialPricing, FruitlessScansLowerTheTarget) {
  lp->solution->pi[0] = -1.0;
  lp->solution->pi[1] = -0.5;
  const int32_t e = lp->primal_work->partial->kept;
  ASSERT_GT(e, 2);
  for (int k = 1; k <= e + 2; ++k) {
    EXPECT_EQ(select(), -1);
    EXPECT_EQ(lp->primal_work->partial->target, std::max(2, e - k));
  }
  EXPECT_EQ(mark(0), SPLX_MARK_ELIGIBLE);
  EXPECT_EQ(mark(1), SPLX_MARK_ELIGIBLE);
}

}  // namespace
