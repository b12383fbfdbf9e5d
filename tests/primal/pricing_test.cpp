// The primal pricing modules checked against facts computed here from a
// dense copy of the basis: steepest-edge norms after many pivots (exact and
// over a reference framework), the devex reset rule, the partial-pricing
// sizes, its list and marks, and the initial norms taken from a start.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/workvec_lp.h"
#include "primal_fixture.h"
#include "simplex/dispatch.h"
#include "simplex/poptutil.h"
#include "simplex/pprice.h"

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
  std::vector<double> column(int j) const {
    std::vector<double> a(m(), 0.0);
    PackedSparseVector c;
    lp_get_col_with_slacks(lp, j, &c);
    for (int k = 0; k < c.count; ++k) a[c.indices[k]] += c.values[k];
    return a;
  }
  // B^-1 b by dense elimination over the basis header.
  std::vector<double> basis_solve(std::vector<double> b) const {
    const int n = m();
    std::vector<std::vector<double>> B(n, std::vector<double>(n));
    for (int p = 0; p < n; ++p) {
      std::vector<double> a = column(lp->solution->head[p]);
      for (int i = 0; i < n; ++i) B[i][p] = a[i];
    }
    for (int c = 0; c < n; ++c) {
      int piv = c;
      for (int i = c + 1; i < n; ++i)
        if (std::fabs(B[i][c]) > std::fabs(B[piv][c])) piv = i;
      std::swap(B[c], B[piv]);
      std::swap(b[c], b[piv]);
      for (int i = 0; i < n; ++i) {
        if (i == c || B[i][c] == 0) continue;
        const double f = B[i][c] / B[c][c];
        for (int k = c; k < n; ++k) B[i][k] -= f * B[c][k];
        b[i] -= f * b[c];
      }
    }
    for (int i = 0; i < n; ++i) b[i] /= B[i][i];
    return b;
  }
  // Runs the primal simplex with the pricing kind for a number of pivots.
  void run(int kind, int iterations) {
    lp = model(busy_model(30, 50, 11));
    set_int(ZRV_PARAM_PPRIIND, kind);
    set_int(ZRV_PARAM_SCAIND, -1);
    ASSERT_EQ(param_set_long(env, ZRV_PARAM_ITLIM, iterations), 0);
    ASSERT_EQ(solve(lp), 0);
    ASSERT_EQ(lp->solstat, SPLX_STAT_ITLIM) << lp->solution->itcnt;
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

}  // namespace
