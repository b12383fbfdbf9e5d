// Dependent rows, equality-row sparsification with the undo of its row
// combinations on duals, and dual formation of the reduced LP, on small
// hand-made working problems whose answers are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "alloc_failure.h"
#include "hand_lp.h"
#include "presolve/driver/dual_formation.h"
#include "presolve/reductions/equality_sparsification.h"
#include "presolve/postsolve/unpresolve.h"

namespace {

constexpr double INF = 1e20;

// ---------------------------------------------------------------------------
// Dependent rows.

TEST(DependentRows, ConsistentCopiesGoInconsistentOnesProveInfeasibility) {
  struct Case {
    double rhs2;
    int status;
    int removed;
  };
  // x + y = 1 and 2x + 2y = rhs2 (x, y in [0, 10]): a residual below the
  // tolerance removes one row, above a hundred tolerances is infeasible,
  // in between both rows stay.
  for (const Case &c : {Case{2, 0, 1}, Case{2.5, ZRVERR_PRESOLVE_INFEASIBLE, 0}, Case{2 + 1e-4, 0, 0}}) {
    for (int given : {1, 0}) {
      HandLp h({0, 0}, {10, 10}, {1, 1}, {{'E', 1, {{0, 1}, {1, 1}}}, {'E', c.rhs2, {{0, 2}, {1, 2}}}});
      EXPECT_EQ(presolve_dependent_rows(h.env, h.lp, given), c.status) << c.rhs2 << " " << given;
      int removed = (h.pd->row_active[0] < 0) + (h.pd->row_active[1] < 0);
      EXPECT_EQ(removed, c.removed) << c.rhs2 << " " << given;
      EXPECT_EQ(h.pd->rows_removed, c.removed);
    }
  }
}

TEST(DependentRows, InequalityRowsAreNeverFoundAndEmptyWorkIsSkipped) {
  HandLp h({0, 0}, {10, 10}, {1, 1}, {{'L', 1, {{0, 1}, {1, 1}}}, {'L', 2, {{0, 2}, {1, 2}}}});
  EXPECT_EQ(presolve_dependent_rows(h.env, h.lp, 0), 0);
  EXPECT_EQ(h.pd->rows_removed, 0);
  // All rows removed: nothing to factor.
  h.pd->row_active[0] = h.pd->row_active[1] = -1;
  EXPECT_EQ(presolve_dependent_rows(h.env, h.lp, 0), 0);
}

// ---------------------------------------------------------------------------
// Sparsification.

// A^T pi over the kept rows of a working problem, per column.
std::vector<double> rows_times(const HandLp &h, const std::vector<double> &pi) {
  std::vector<double> out(h.pd->col_count, 0.0);
  for (int32_t i = 0; i < h.pd->row_count; i++)
    for (auto &[c, v] : h.row(i)) out[c] += v * pi[i];
  return out;
}

TEST(Sparsification, PivotCancelsTheTargetAndItsRecordCarriesTheDualsBack) {
  // Pivot x + y + z = 1, target 2x + 2y + 2z + w <= 3: with multiplier -2
  // the target becomes w <= 1.
  HandLp h({0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1},
           {{'E', 1, {{0, 1}, {1, 1}, {2, 1}}}, {'L', 3, {{0, 2}, {1, 2}, {2, 2}, {3, 1}}}});
  HandLp orig({0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1},
              {{'E', 1, {{0, 1}, {1, 1}, {2, 1}}}, {'L', 3, {{0, 2}, {1, 2}, {2, 2}, {3, 1}}}});
  ASSERT_EQ(presolve_sparsify_equalities(h.env, h.pd), 0);
  using E = std::vector<std::pair<int, double>>;
  EXPECT_EQ(h.row(1), (E{{3, 1.0}}));
  EXPECT_DOUBLE_EQ(h.pd->row_rhs[1], 1);
  EXPECT_EQ(h.pd->col_active[0], 1);
  auto recs = h.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]->kind, PSR_ROW_COMBINATION);
  EXPECT_EQ(recs[0]->index, 0);
  ASSERT_EQ(recs[0]->count, 1);
  EXPECT_EQ(recs[0]->ind[0], 1);
  EXPECT_DOUBLE_EQ(recs[0]->val[0], -2);
  // Any duals of the reduced rows give, carried back, the same A^T pi on the
  // original rows (so the same reduced costs): pi_P = pi'_P + m pi'_T.
  std::vector<double> pi = {0.75, -0.5}, slack = {0.0, 0.25};
  const std::vector<double> reduced = rows_times(h, pi);
  PostsolveWalk w{};
  w.pi = pi.data();
  w.slack = slack.data();
  w.sense = 1;
  postsolve_walk(h.pd->postsolve_stack, &w);
  EXPECT_EQ(w.inexact_duals, 0);
  EXPECT_DOUBLE_EQ(pi[0], 1.75);  // 0.75 + (-2)(-0.5)
  EXPECT_DOUBLE_EQ(pi[1], -0.5);
  const std::vector<double> original = rows_times(orig, pi);
  for (int j = 0; j < 4; j++) EXPECT_NEAR(original[j], reduced[j], 1e-15) << j;
  // The slack of the original target: rhs 3 minus activity; the pivot's slack is 0.
  EXPECT_DOUBLE_EQ(slack[1], 0.25);
  // Crushing goes the other way.
  presolve_row_combination_apply(recs[0], pi.data(), slack.data(), -1);
  EXPECT_DOUBLE_EQ(pi[0], 0.75);
}

TEST(Sparsification, SmallGainsAndLargeMultipliersAreRefused) {
  struct Case {
    const char *what;
    std::vector<HandRow> rows;
  };
  const std::vector<Case> cases = {
      // Multiplier -1 cancels x but brings y: a gain of 1.
      {"gain 1", {{'E', 1, {{0, 1}, {1, 1}}}, {'L', 4, {{0, 1}, {1, 2}, {2, 1}}}}},
      // Multiplier -25 would cancel two coefficients.
      {"multiplier 25", {{'E', 1, {{0, 1}, {1, 1}}}, {'L', 4, {{0, 25}, {1, 25}, {2, 1}}}}},
  };
  for (const Case &c : cases) {
    HandLp h({0, 0, 0}, {1, 1, 1}, {1, 1, 1}, c.rows);
    const auto before = h.row(1);
    ASSERT_EQ(presolve_sparsify_equalities(h.env, h.pd), 0) << c.what;
    EXPECT_EQ(h.row(1), before) << c.what;
    EXPECT_TRUE(h.records().empty()) << c.what;
  }
}

TEST(Sparsification, FillInEntersTheColumnsInRowOrder) {
  // Target -x - y - z + v <= 2 (row 0), pivot x + y + z + u = 0 (row 1):
  // multiplier 1 cancels three entries and brings u, which also lies in row 2.
  HandLp h({0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1},
           {{'L', 2, {{0, -1}, {1, -1}, {2, -1}, {4, 1}}},
            {'E', 0, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
            {'L', 5, {{3, 1}, {5, 1}}}});
  ASSERT_EQ(presolve_sparsify_equalities(h.env, h.pd), 0);
  using E = std::vector<std::pair<int, double>>;
  EXPECT_EQ(h.row(0), (E{{3, 1.0}, {4, 1.0}}));
  std::vector<int32_t> rows_of_u;
  for (int64_t p = h.pd->col_beg[3]; p < h.pd->col_end[3]; p++) rows_of_u.push_back(h.pd->col_ind[p]);
  EXPECT_EQ(rows_of_u, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(h.pd->col_active[3], 3);
  EXPECT_EQ(h.pd->col_active[0], 1);
}

// ---------------------------------------------------------------------------
// Dual formation.

TEST(DualFormation, TheSimplexRuleNeedsManyRowsAndFewColumns) {
  struct Case {
    int32_t rows, cols, method, mode;
  };
  for (const Case &c : {Case{20000, 5000, 1, 1}, Case{20000, 5001, 1, -1}, Case{4999, 10, 2, -1},
                        Case{20000, 5000, 4, -1}, Case{5000, 1250, 2, 1}}) {
    PresolveData pd{};
    std::vector<int32_t> ra(c.rows, 2), ca(c.cols + 3, 1);
    ca[c.cols] = 0;       // empty and removed columns do not count
    ca[c.cols + 1] = -1;
    ca[c.cols + 2] = 0;
    pd.row_count = c.rows;
    pd.col_count = c.cols + 3;
    pd.row_active = ra.data();
    pd.col_active = ca.data();
    pd.method = c.method;
    EXPECT_EQ(presolve_decide_dual(nullptr, &pd), 0);
    EXPECT_EQ(pd.dual_mode, c.mode) << c.rows << " " << c.cols << " " << c.method;
  }
}

// Barrier methods weigh the normal equations: a dense tall block (A A^T a
// full 400 x 400 matrix against A^T A of 60 x 60) forms the dual; the wide
// block whose dual would be the larger, a square one and a small one do not.
TEST(DualFormation, TheBarrierRuleFollowsTheNormalEquationsWork) {
  struct Case {
    int32_t rows, cols, mode;
  };
  for (const Case &c : {Case{400, 60, 1}, Case{100, 400, -1}, Case{120, 120, -1}, Case{30, 5, -1}}) {
    std::vector<HandRow> rows(c.rows);
    for (int32_t i = 0; i < c.rows; i++) {
      rows[i].sense = 'L';
      rows[i].rhs = 1;
      for (int32_t j = 0; j < c.cols; j++) rows[i].entries.push_back({j, 1.0 + (i + j) % 3});
    }
    HandLp h(std::vector<double>(c.cols, 0), std::vector<double>(c.cols, 1), std::vector<double>(c.cols, 1), rows);
    h.pd->method = 4;
    h.pd->dual_mode = 0;
    EXPECT_EQ(presolve_decide_dual(h.env, h.pd), 0);
    EXPECT_EQ(h.pd->dual_mode, c.mode) << c.rows << " x " << c.cols;
  }
}

struct DualShape {
  std::vector<char> sense;       // dual rows
  std::vector<double> rhs;
  std::vector<double> obj, lb, ub;  // dual columns
  std::vector<std::vector<std::pair<int, double>>> cols;
};

DualShape formed(HandLp &h, int32_t objsense, int32_t *nd, int32_t *md, int32_t *sd) {
  int32_t n = h.pd->col_count, m = h.pd->row_count, s = objsense;
  EXPECT_EQ(presolve_form_dual(h.lp, &n, &m, &s, nullptr), 0);
  *nd = n;
  *md = m;
  *sd = s;
  DualShape d;
  for (int32_t i = 0; i < m; i++) {
    d.sense.push_back(h.pd->row_sense[i]);
    d.rhs.push_back(h.pd->row_rhs[i]);
  }
  for (int32_t j = 0; j < n; j++) {
    d.obj.push_back(h.pd->col_obj[j]);
    d.lb.push_back(h.pd->col_lb[j]);
    d.ub.push_back(h.pd->col_ub[j]);
    std::vector<std::pair<int, double>> c;
    for (int64_t p = h.pd->col_beg[j]; p < h.pd->col_beg[j] + h.pd->col_len[j]; p++)
      c.push_back({h.pd->col_ind[p], h.pd->col_val[p]});
    d.cols.push_back(c);
  }
  return d;
}

TEST(DualFormation, EveryBoundPatternInBothSenses) {
  // Columns: free, [0, inf), [0, 5], (-inf, 0], [2, 7], [0, 0]; one row
  // sum_j (j + 1) x_j <= 10.
  const std::vector<double> lb = {-INF, 0, 0, -INF, 2, 0}, ub = {INF, INF, 5, 0, 7, 0};
  const std::vector<double> c = {1, 2, 3, 4, 5, 6};
  std::vector<std::pair<int, double>> e;
  for (int j = 0; j < 6; j++) e.push_back({j, j + 1.0});
  for (int32_t s : {1, -1}) {
    HandLp h(lb, ub, c, {{'L', 10, e}});
    int32_t n, m, sd;
    DualShape d = formed(h, s, &n, &m, &sd);
    ASSERT_EQ(n, 1 + 4);
    ASSERT_EQ(m, 6);
    EXPECT_EQ(sd, -s);
    const char L = s > 0 ? 'L' : 'G', G = s > 0 ? 'G' : 'L';
    EXPECT_EQ(d.sense, (std::vector<char>{'E', L, L, G, 'E', L}));
    EXPECT_EQ(d.rhs, c);
    // The row's column: objective 10, the dual bounds of an 'L' row.
    EXPECT_EQ(d.obj[0], 10);
    EXPECT_EQ(d.lb[0], s > 0 ? -INF : 0);
    EXPECT_EQ(d.ub[0], s > 0 ? 0 : INF);
    EXPECT_EQ(d.cols[0], e);
    // Bound columns in primal column order, lower before upper.
    using C = std::vector<std::pair<int, double>>;
    EXPECT_EQ(d.cols[1], (C{{2, -1.0 * s}}));  // w of [0, 5]
    EXPECT_EQ(d.cols[2], (C{{4, 1.0 * s}}));   // z of [2, 7]
    EXPECT_EQ(d.cols[3], (C{{4, -1.0 * s}}));  // w of [2, 7]
    EXPECT_EQ(d.cols[4], (C{{5, -1.0 * s}}));  // w of [0, 0]
    EXPECT_EQ(d.obj, (std::vector<double>{10, -5.0 * s, 2.0 * s, -7.0 * s, 0.0 * -s}));
    for (int j = 1; j < 5; j++) {
      EXPECT_EQ(d.lb[j], 0);
      EXPECT_EQ(d.ub[j], INF);
    }
  }
}

TEST(DualFormation, NamesSwapAndBoundColumnsAreNumberedByPrimalColumn) {
  // 13 columns, the last one [2, 7] (index 12); one row.
  std::vector<double> lb(13, 0), ub(13, INF), c(13, 1);
  lb[12] = 2;
  ub[12] = 7;
  std::vector<std::pair<int, double>> e;
  for (int j = 0; j < 13; j++) e.push_back({j, 1.0});
  HandLp h(lb, ub, c, {{'G', 1, e}});
  // Names: columns "x0".."x12" and the row "r0", each in its own pool.
  auto pool_of = [](const std::vector<std::string> &names, char ***arr, char **pool, int64_t *size) {
    int64_t total = 0;
    for (auto &s : names) total += (int64_t)s.size() + 1;
    *pool = static_cast<char *>(mem_alloc(total));
    *arr = static_cast<char **>(mem_alloc(sizeof(char *) * names.size()));
    int64_t at = 0;
    for (size_t k = 0; k < names.size(); k++) {
      std::memcpy(*pool + at, names[k].c_str(), names[k].size() + 1);
      (*arr)[k] = *pool + at;
      at += (int64_t)names[k].size() + 1;
    }
    *size = total;
  };
  std::vector<std::string> cn;
  for (int j = 0; j < 13; j++) cn.push_back("x" + std::to_string(j));
  pool_of(cn, &h.pd->col_name, &h.pd->col_name_pool, &h.pd->col_name_pool_size);
  pool_of({"r0"}, &h.pd->row_name, &h.pd->row_name_pool, &h.pd->row_name_pool_size);
  int32_t n, m, s;
  formed(h, 1, &n, &m, &s);
  ASSERT_EQ(n, 3);
  ASSERT_EQ(m, 13);
  EXPECT_STREQ(h.pd->row_name[0], "x0");
  EXPECT_STREQ(h.pd->row_name[12], "x12");
  EXPECT_STREQ(h.pd->col_name[0], "r0");
  EXPECT_STREQ(h.pd->col_name[1], "z12");
  EXPECT_STREQ(h.pd->col_name[2], "w12");
}

// Each operation with every allocation failing in turn answers 1001 (or
// finishes) and leaks nothing.
TEST(RowOperations, AllocationFailuresAnswer1001) {
  using Op = int (*)(HandLp &);
  const std::pair<const char *, Op> ops[] = {
      {"dependent rows", [](HandLp &h) { return presolve_dependent_rows(h.env, h.lp, 0); }},
      {"sparsification", [](HandLp &h) { return presolve_sparsify_equalities(h.env, h.pd); }},
      {"dual formation",
       [](HandLp &h) {
         int32_t n = h.pd->col_count, m = h.pd->row_count, s = 1;
         return presolve_form_dual(h.lp, &n, &m, &s, nullptr);
       }},
  };
  for (auto &[what, op] : ops) {
    for (int64_t nth = 1; nth < 300; nth++) {
      HandLp h({0, 0, 0, 0}, {1, 1, 5, 1}, {1, 1, 1, 1},
               {{'E', 1, {{0, 1}, {1, 1}, {2, 1}}},
                {'L', 3, {{0, 2}, {1, 2}, {2, 2}, {3, 1}}},
                {'E', 2, {{0, 2}, {1, 2}, {2, 2}}}});
      int st;
      bool fired;
      {
        FailAllocation f(nth);
        st = op(h);
        fired = f.fired();
      }
      if (!fired) {
        EXPECT_EQ(st, 0) << what;
        break;
      }
      EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << what << " " << nth << ": " << st;
    }
  }
}

}  // namespace
