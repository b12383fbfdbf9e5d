// Explicit pivoting through the exported functions on a 3 x 3 LP solved by
// hand: the phase-2 start, pivots chosen by the primal ratio query and by the
// pivot's own ratio tests, the tableau after each pivot, the feasibility
// checks, the dual ratio queries at the optimum, and the refusals (illegal
// indices, empty lists, columns out of range or not basic) that must leave
// the caller's arrays and the basis alone; last, the superbasic variables the
// MIP sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "simplex/host/basis_header.h"
#include "simplex/host/explicit_pivot.h"
#include "splx_fixture.h"
#include "zarno.h"

namespace {

constexpr int kNone = 2100000000;

// min -3 x1 - x2 - 4 x3
//   r0:   x1 +   x2 + 2 x3 <= 4
//   r1: 2 x1          + x3 <= 5
//   r2: 2 x1 + 2 x2   + x3 <= 7,   x >= 0.
//
// Slack basis (s0, s1, s2): x_B = (4, 5, 7), d = (-3, -1, -4).
// Pivot 1: x3 enters (most negative d); ratios 4/2, 5/1, 7/1: s0 leaves
//   (step 2). Basis (x3, s1, s2), x_B = (2, 3, 5), pi = (-2, 0, 0),
//   d = (-1, 1, 0 | 2, 0, 0), objective -8, B^-1 a1 = (1/2, 3/2, 3/2).
// Pivot 2: x1 enters; ratios 2/(1/2) = 4, 3/(3/2) = 2, 5/(3/2) = 10/3: s1
//   leaves (step 2). Basis (x3, x1, s2), x_B = (1, 2, 2), pi = (-5/3, -2/3,
//   0), d = (0, 2/3, 0 | 5/3, 2/3, 0): optimal, objective -10,
//   B^-1 a2 = (2/3, -1/3, 2), B^-1 e0 = (2/3, -1/3, 0).
// Row of x1 (position 1) in the optimal tableau: x2 -1/3, s0 -1/3, s1 2/3.
//   x1 decreasing: only s1 (positive entry) may enter, dual step
//   (2/3)/(2/3) = 1; x1 increasing: x2 with (2/3)/(1/3) = 2 before s0 with
//   (5/3)/(1/3) = 5. Basis (x3, x2, s2): x_B = (5, -6, 14).
class ExplicitPivotTest : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::string errors, warnings;

  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }
  int scaind() const { return std::get<0>(GetParam()); }
  int sense() const { return std::get<1>(GetParam()); }
  Environment *ienv() { return reinterpret_cast<Environment *>(env); }
  Problem *ilp() { return reinterpret_cast<Problem *>(lp); }

  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_NE(env, nullptr);
    msg_add_func_destination(ienv(), ienv()->chan_error, &errors, collect);
    msg_add_func_destination(ienv(), ienv()->chan_warning, &warnings, collect);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, scaind()), 0);
    lp = ZRVcreateprob(env, &st, "hand");
    ASSERT_EQ(st, 0);
    // The maximization copy: max 3 x1 + x2 + 4 x3, the same pivots.
    double obj[3] = {-3.0 * sense(), -1.0 * sense(), -4.0 * sense()}, rhs[3] = {4, 5, 7}, lb[3] = {0, 0, 0},
           ub[3] = {1e20, 1e20, 1e20};
    char senses[3] = {'L', 'L', 'L'};
    int beg[3] = {0, 3, 5}, cnt[3] = {3, 2, 3}, ind[8] = {0, 1, 2, 0, 2, 0, 1, 2};
    double val[8] = {1, 2, 2, 1, 2, 2, 1, 1};
    ASSERT_EQ(ZRVcopylp(env, lp, 3, 3, sense(), obj, rhs, senses, beg, cnt, ind, val, lb, ub, nullptr), 0);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }

  // Basis header (external coding) and basic values.
  void expect_basis(std::vector<int> head, std::vector<double> x) {
    std::vector<int> h(3);
    std::vector<double> v(3);
    ASSERT_EQ(splx_get_bhead(ienv(), ilp(), h.data(), v.data()), 0);
    EXPECT_EQ(h, head);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], x[k], 1e-9) << "position " << k;
  }
  // The same basis in any order of positions: the basic variables and the
  // value of each.
  void expect_basis_set(std::vector<int> vars, std::vector<std::pair<int, double>> values) {
    std::vector<int> h(3);
    std::vector<double> v(3);
    ASSERT_EQ(splx_get_bhead(ienv(), ilp(), h.data(), v.data()), 0);
    std::vector<int> sorted = h;
    std::sort(sorted.begin(), sorted.end());
    std::sort(vars.begin(), vars.end());
    EXPECT_EQ(sorted, vars);
    for (auto [var, x] : values) {
      for (int k = 0; k < 3; ++k) {
        if (h[k] == var) {
          EXPECT_NEAR(v[k], x, 1e-9) << "variable " << var;
        }
      }
    }
  }
  // B^-1 times column j (a row's unit column for j < 0) by the gradient
  // query, whose header must be the basis header.
  void expect_column(int j, std::vector<double> want) {
    std::vector<double> y(3);
    std::vector<int> head(3), bhead(3);
    ASSERT_EQ(ZRVgetgrad(env, lp, j, head.data(), y.data()), 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(y[k], want[k], 1e-9) << "column " << j << " position " << k;
    ASSERT_EQ(splx_get_bhead(ienv(), ilp(), bhead.data(), nullptr), 0);
    EXPECT_EQ(head, bhead);
  }
  void expect_statuses(std::vector<int> cols, std::vector<int> rows) {
    std::vector<int> c(3, -1), r(3, -1);
    ASSERT_EQ(ZRVgetbase(env, lp, c.data(), r.data()), 0);
    EXPECT_EQ(c, cols);
    EXPECT_EQ(r, rows);
  }
  void expect_checks(int pfeas, int dfeas) {
    int p = -7, d = -7;
    EXPECT_EQ(ZRVcheckpfeas(env, lp, &p), 0);
    EXPECT_EQ(ZRVcheckdfeas(env, lp, &d), 0);
    EXPECT_EQ(p, pfeas);
    EXPECT_EQ(d, dfeas);
  }
  // The record holds the objective in the model's sense; times the sense it
  // is the minimization form of the hand tableau.
  double objective() { return ilp()->solution->objective * sense(); }
  // Runs the two hand pivots.
  void to_optimum() {
    ASSERT_EQ(ZRVsetphase2(env, lp), 0);
    ASSERT_EQ(ZRVpivot(env, lp, 2, -1, 0), 0);
    ASSERT_EQ(ZRVpivot(env, lp, 0, kNone, 0), 0);
  }
};

TEST_P(ExplicitPivotTest, HandPivotsReachTheOptimum) {
  ASSERT_EQ(ZRVsetphase2(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 13);
  expect_basis({-1, -2, -3}, {4, 5, 7});
  expect_statuses({0, 0, 0}, {1, 1, 1});
  expect_checks(kNone, 2);

  // The primal ratio query names the leaving row and the step of pivot 1; the
  // downward test of a column at its lower bound stops at once at that bound.
  int vars[1] = {2}, dl[1], ul[1], dls[1], uls[1], ust[1], dst[1];
  double ds[1], us[1];
  ASSERT_EQ(ZRVpratio(env, lp, vars, 1, ds, us, dl, ul, dls, uls, ust, dst), 0);
  EXPECT_EQ(ust[0], 0);
  EXPECT_EQ(ul[0], -1);
  EXPECT_EQ(uls[0], 0);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dl[0], 2);
  EXPECT_DOUBLE_EQ(ds[0], 0.0);
  if (scaind() == -1) {
    EXPECT_NEAR(us[0], 2.0, 1e-9);
  }

  ASSERT_EQ(ZRVpivot(env, lp, 2, ul[0], uls[0]), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 13);
  expect_basis({2, -2, -3}, {2, 3, 5});
  expect_statuses({0, 0, 1}, {0, 1, 1});
  expect_column(0, {0.5, 1.5, 1.5});
  expect_checks(kNone, 0);
  EXPECT_NEAR(objective(), -8, 1e-9);

  // Pivot 2: the pivot's own primal ratio test chooses s1.
  ASSERT_EQ(ZRVpivot(env, lp, 0, kNone, 0), 0);
  expect_basis({2, 0, -3}, {1, 2, 2});
  expect_column(1, {2.0 / 3, -1.0 / 3, 2});
  expect_column(-1, {2.0 / 3, -1.0 / 3, 0});
  expect_checks(kNone, kNone);
  EXPECT_NEAR(objective(), -10, 1e-9);
  expect_statuses({1, 0, 1}, {0, 0, 1});

  int feasible = -1;
  ASSERT_EQ(ZRVchecksoln(env, lp, &feasible), 0);
  EXPECT_EQ(feasible, 1);
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
}

TEST_P(ExplicitPivotTest, DualRatioQueriesAtTheOptimum) {
  to_optimum();
  int vars[2] = {0, -3};  // x1 (position 1) and the basic slack of r2
  double ds[2] = {-1, -1}, us[2] = {-1, -1};
  int de[2], ue[2], dst[2], ust[2];
  ASSERT_EQ(ZRVdratio(env, lp, vars, 2, ds, us, de, ue, dst, ust), 0);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(ust[0], 0);
  EXPECT_EQ(de[0], -2);
  EXPECT_EQ(ue[0], 1);
  EXPECT_NEAR(ds[0], 1.0, 1e-9);
  EXPECT_NEAR(us[0], 2.0, 1e-9);
  EXPECT_EQ(vars[0], 0);
  EXPECT_EQ(vars[1], -3);

  double md[1] = {-1}, mu[1] = {-1};
  ASSERT_EQ(ZRVmdleave(env, lp, vars, 1, md, mu), 0);
  EXPECT_NEAR(md[0], 1.0, 1e-9);
  EXPECT_NEAR(mu[0], 2.0, 1e-9);

  // x1 has only a lower bound: leaving, it takes the upward test, so x2
  // enters (dual step 2). Basis (x3, x2, s2) with x_B = (5, -6, 14): dual
  // feasible, x2 primal infeasible.
  ASSERT_EQ(ZRVpivot(env, lp, kNone, 0, 0), 0);
  expect_basis({2, 1, -3}, {5, -6, 14});
  expect_checks(1, kNone);
}

INSTANTIATE_TEST_SUITE_P(ScalingAndSense, ExplicitPivotTest,
                         ::testing::Combine(::testing::Values(-1, 0), ::testing::Values(1, -1)));

// ---------------------------------------------------------------------------
// Refusals.

class PivotRefusalTest : public ExplicitPivotTest {};

TEST_P(PivotRefusalTest, IllegalPivotsChangeNothing) {
  to_optimum();
  struct Case {
    int e, l, s;
    int status;
  } cases[] = {
      {kNone, kNone, 0, 1267},  // nothing named
      {0, kNone, 0, 1267},      // x1 is basic
      {-4, kNone, 0, 1267},     // a row below -m
      {kNone, -4, 0, 1267},
      {3, kNone, 0, 1267},      // a column beyond n-1
      {1, 1, 2, 1267},          // x2 has no finite upper bound to move to
      {-1, -1, 2, 1267},        // a slack moves only to its lower bound
      {1, 1, 0, 0},             // x2 already at its lower bound: nothing moves
      {1, -2, 0, 1267},         // s1 is not basic
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ZRVpivot(env, lp, c.e, c.l, c.s), c.status) << c.e << " " << c.l << " " << c.s;
    expect_basis({2, 0, -3}, {1, 2, 2});
  }
  // A refused pivot still refreshes: the basis stays the problem's start.
  ASSERT_NE(ilp()->start, nullptr);
  EXPECT_EQ(ilp()->start->cstat[0], 1);
}

TEST_P(PivotRefusalTest, RatioQueriesReportBadEntriesPerEntry) {
  to_optimum();
  // Read-only input: the indices are never written, whatever they hold.
  static const int vars[5] = {kNone, 7, -9, 1, 2};
  double ds[5] = {-5, -5, -5, -5, -5}, us[5] = {-5, -5, -5, -5, -5};
  int de[5], ue[5], dst[5], ust[5];
  ASSERT_EQ(ZRVdratio(env, lp, const_cast<int *>(vars), 5, ds, us, de, ue, dst, ust), 0);
  for (int k = 0; k < 4; ++k) {  // none, out of range twice, x2 not basic
    EXPECT_EQ(dst[k], 1267) << k;
    EXPECT_EQ(ust[k], 1267) << k;
    EXPECT_EQ(de[k], kNone) << k;
    EXPECT_EQ(ue[k], kNone) << k;
    EXPECT_EQ(ds[k], -5) << k;
  }
  EXPECT_EQ(dst[4], 0);

  int dl[5], ul[5], dls[5], uls[5], pst_up[5], pst_down[5];
  ASSERT_EQ(ZRVpratio(env, lp, const_cast<int *>(vars), 5, ds, us, dl, ul, dls, uls, pst_up, pst_down), 0);
  for (int k : {0, 1, 2, 4}) {  // none, out of range twice, x3 basic
    EXPECT_EQ(pst_up[k], 1267) << k;
    EXPECT_EQ(pst_down[k], 1267) << k;
    EXPECT_EQ(dl[k], kNone) << k;
    EXPECT_EQ(ul[k], kNone) << k;
  }
  // x2 entering upward: ratios 1/(2/3) = 3/2 (x3), 2/2 = 1 (s2): s2 leaves.
  EXPECT_EQ(pst_up[3], 0);
  EXPECT_EQ(ul[3], -3);
  expect_basis({2, 0, -3}, {1, 2, 2});
}

TEST_P(PivotRefusalTest, ListsAndArguments) {
  to_optimum();
  int vars[2] = {0, 1};
  double d[2] = {-5, -5}, u[2] = {-5, -5};
  int e[2] = {-5, -5}, s[2] = {-5, -5};

  // An empty list warns and does nothing.
  for (int call = 0; call < 3; ++call) {
    warnings.clear();
    const int st = call == 0   ? ZRVdratio(env, lp, vars, 0, d, u, e, e, s, s)
                   : call == 1 ? ZRVpratio(env, lp, vars, 0, d, u, e, e, s, s, s, s)
                               : ZRVmdleave(env, lp, vars, 0, d, u);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(warnings, "Variable list empty.\n");
  }
  EXPECT_EQ(ZRVdratio(env, lp, nullptr, 1, d, u, e, e, s, s), 1004);
  EXPECT_EQ(ZRVdratio(env, lp, vars, -1, d, u, e, e, s, s), 1003);
  EXPECT_EQ(ZRVmdleave(env, lp, vars, -1, d, u), 1003);
  // Only statuses asked for: nothing is written.
  EXPECT_EQ(ZRVdratio(env, lp, vars, 1, nullptr, nullptr, nullptr, nullptr, s, s), 0);
  EXPECT_EQ(s[0], -5);

  // A column out of range: the line of 1201 with the index, printed once;
  // a nonbasic column: 1251. Entries before the failing one keep results.
  errors.clear();
  int bad[2] = {0, -1};
  EXPECT_EQ(ZRVmdleave(env, lp, bad, 2, d, u), 1201);
  EXPECT_EQ(errors, "ZARNO Error  1201: Column index -1 out of range.\n");
  EXPECT_NEAR(d[0], 1.0, 1e-9);
  EXPECT_EQ(ZRVmdleave(env, lp, vars, 2, d, u), 1251);
  EXPECT_EQ(vars[0], 0);
  EXPECT_EQ(vars[1], 1);

  // x2 fixed at 1: the query's preparation takes it out of the model (its
  // column into the right-hand sides) and the model gets it back.
  int x2[1] = {1};
  char both[1] = {'B'};
  double one[1] = {1.0};
  ASSERT_EQ(ZRVchgbds(env, lp, 1, x2, both, one), 0);
  ZRVmdleave(env, lp, vars, 1, d, u);
  const LpData *data = ilp()->data;
  EXPECT_EQ(data->lb[1], 1.0);
  EXPECT_EQ(data->ub[1], 1.0);
  EXPECT_EQ(std::vector<double>(data->rhs, data->rhs + 3), (std::vector<double>{4, 5, 7}));
}

TEST_P(PivotRefusalTest, PivotWithoutBasisStartsPhaseTwo) {
  // No basis yet: the pivot sets up the slack basis first.
  ASSERT_EQ(ZRVpivot(env, lp, 2, -1, 0), 0);
  expect_basis({2, -2, -3}, {2, 3, 5});
  EXPECT_EQ(ilp()->solstat, 13);
  EXPECT_EQ(ilp()->solution->primal_feasible, 0);
}

INSTANTIATE_TEST_SUITE_P(Unscaled, PivotRefusalTest, ::testing::Values(std::make_tuple(-1, 1)));

}  // namespace

namespace {

// The optimal basis found by the dual simplex serves the queries as the
// hand pivots' basis does.
TEST_P(ExplicitPivotTest, QueriesOnTheBasisOfASolve) {
  const int st = ZRVdualopt(env, lp);
  if (st == 1811) GTEST_SKIP() << "the dual simplex is not part of this build";
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ilp()->solstat, 1);
  int feasible = -1;
  ASSERT_EQ(ZRVchecksoln(env, lp, &feasible), 0);
  EXPECT_EQ(feasible, 1);
  expect_basis_set({0, 2, -3}, {{0, 2}, {2, 1}, {-3, 2}});
  int vars[1] = {0};
  double ds[1], us[1];
  int de[1], ue[1], dst[1], ust[1];
  ASSERT_EQ(ZRVdratio(env, lp, vars, 1, ds, us, de, ue, dst, ust), 0);
  EXPECT_EQ(de[0], -2);
  EXPECT_EQ(ue[0], 1);
  EXPECT_NEAR(ds[0], 1.0, 1e-9);
  EXPECT_NEAR(us[0], 2.0, 1e-9);
  EXPECT_EQ(ilp()->solstat, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Superbasic variables set by the MIP.

namespace {

class MakeSuperbasicTest : public SimplexTest {};

TEST_F(MakeSuperbasicTest, ColumnsAndRowsWithAndWithoutAVariable) {
  Problem *lp = prepared(senses_model("LE"));
  const int32_t end = lp->data->ref_cols;  // no unit column yet
  const int32_t slack0 = lp->data->ncols_total;
  const int32_t indices[3] = {1, -1, -2};
  const double values[3] = {1.5, 0.5, 0.25};
  lp->solstat = 13;
  ASSERT_EQ(splx_make_superbasic(lp, 3, indices, values, lp_ticks(env)), 0);
  // Row 1 ('E') had no variable of its own: a unit column was appended.
  ASSERT_EQ(lp->data->ref_cols, end + 1);
  const SolutionRecord *sol = lp->solution;
  const int32_t expect_vars[3] = {1, slack0, end};
  for (int k = 0; k < 3; ++k) {
    const int32_t v = expect_vars[k];
    EXPECT_EQ(sol->status_all[v], 3) << k;
    const int32_t slot = splx_idxlist_find(&sol->superbasic_primal, v);
    ASSERT_GE(slot, 0) << k;
    EXPECT_EQ(sol->superbasic_primal.value[slot], values[k]);
  }
  EXPECT_EQ(lp->solstat, 0);
  lp_free(env, &lp);
}

}  // namespace

namespace {

// Rows and columns added after the optimum: the next pivot works on the
// grown model (a new row takes its slack into the basis).
TEST_P(PivotRefusalTest, ModelGrowsBetweenPivots) {
  to_optimum();
  double obj[1] = {-1}, lb[1] = {0}, ub[1] = {10};
  ASSERT_EQ(ZRVnewcols(env, lp, 1, obj, lb, ub, nullptr, nullptr), 0);
  double rhs[1] = {3};
  char sense[1] = {'L'};
  int beg[1] = {0}, ind[2] = {0, 3};
  double val[2] = {1, 1};
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  int p = -7;
  ASSERT_EQ(ZRVcheckpfeas(env, lp, &p), 0);
  ASSERT_EQ(ZRVpivot(env, lp, 3, kNone, 0), 0);
  int d = -7;
  ASSERT_EQ(ZRVcheckdfeas(env, lp, &d), 0);
  std::vector<int> h(4);
  std::vector<double> x(4);
  ASSERT_EQ(splx_get_bhead(ienv(), ilp(), h.data(), x.data()), 0);
  EXPECT_NE(std::find(h.begin(), h.end(), 3), h.end());
}

}  // namespace

namespace {

// min -x1 - x2 s.t. x1 - x2 <= 1, x >= 0: whichever column the primal simplex
// takes first, x2 can grow without bound (its column B^-1 a2 is -1 in the
// only row), so the diverging variable is column 1.
TEST(DivergingVariable, AfterAnUnboundedPrimalRun) {
  int st = -1;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  // The simplex's own ray: presolve would find the problem unbounded first.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "ray");
  double obj[2] = {-1, -1}, rhs[1] = {1}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20}, val[2] = {1, -1};
  char sense[1] = {'L'};
  int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
  ASSERT_EQ(ZRVcopylp(env, lp, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  const int solved = ZRVprimopt(env, lp);
  int row = 7, col = 7;
  const int queried = solved == 0 ? ZRVgetijdiv(env, lp, &row, &col) : solved;
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  if (solved == 1811 || queried == 1811) GTEST_SKIP() << "the primal simplex or the diverging-variable query is not built";
  ASSERT_EQ(solved, 0);
  ASSERT_EQ(queried, 0);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(col, 1);
}

}  // namespace

namespace {

// The MIP's preparation: a factored basis with current values, hidden
// parameter 1120 back at its value afterwards, the problem's scaling kept.
TEST_P(PivotRefusalTest, EnsureFactoredBasisForTheMip) {
  ASSERT_EQ(ZRVsetintparam(env, 1120, 1), 0);
  ASSERT_EQ(splx_ensure_factored_basis(ienv(), ilp(), 1, 1), 0);
  int v = 0;
  ASSERT_EQ(ZRVgetintparam(env, 1120, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(lp_has_factor(ilp()));
  expect_basis({-1, -2, -3}, {4, 5, 7});
  std::vector<double> y(3);
  ASSERT_EQ(splx_binvacol(ienv(), ilp(), 2, y.data(), "ZRVgetgrad"), 0);
  EXPECT_NEAR(y[0], 2, 1e-12);
  // Positions out of range are reported per entry.
  const int32_t pos[2] = {-1, 3};
  int32_t st[2] = {0, 0}, enter[2] = {0, 0};
  ASSERT_EQ(ratio_dual_for_rows(ienv(), ilp(), pos, 2, nullptr, nullptr, enter, nullptr, st, nullptr), 0);
  EXPECT_EQ(st[0], 1267);
  EXPECT_EQ(st[1], 1267);
  EXPECT_EQ(enter[1], kNone);
}

}  // namespace
