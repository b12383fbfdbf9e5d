// Starting bases: the slack basis, the entry's choice of way, default
// nonbasic statuses, the crash candidate ranking and the triangular completion.
#include <vector>

#include "model/glue.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/common/column_space.h"
#include "splx_fixture.h"

namespace {

std::vector<int32_t> header(const Problem *lp) {
  return std::vector<int32_t>(lp->solution->head, lp->solution->head + lp->data->nrows);
}

int basic_count(const Problem *lp) {
  int k = 0;
  for (int32_t j = 0; j < lp->data->ref_cols; ++j) k += lp->solution->status_all[j] == SPLX_BASIC;
  return k;
}

}  // namespace

TEST_F(SimplexTest, SlackBasisGivesEachRowKindItsColumn) {
  struct Case {
    const char *senses;
    std::vector<int32_t> head;  // relative: s + k for slacks, 100 + k for the k-th unit column
  } cases[] = {
      {"EEE", {100, 101, 102}},
      {"LGL", {0, 1, 2}},
      {"LERG", {0, 100, 101, 1}},  // the 'R' row gets a unit column, not its range column
  };
  for (const Case &c : cases) {
    Problem *lp = prepared(senses_model(c.senses));
    const LpData *d = lp->data;
    const int32_t s = d->ncols_total, N = d->ncols_slack;
    // A unit column left over from an earlier build, still marked basic.
    int32_t stale = splx_add_unit_column(lp, 0);
    ASSERT_EQ(stale, N);
    lp->solution->status_all[stale] = SPLX_BASIC;
    ASSERT_EQ(splx_slack_basis(env, lp, lp->solution->status_all, lp->solution->head), 0);
    std::vector<int32_t> want;
    for (int32_t h : c.head) want.push_back(h >= 100 ? N + (h - 100) : s + h);
    EXPECT_EQ(header(lp), want) << c.senses;
    int units = 0;
    for (int32_t h : c.head) units += h >= 100;
    EXPECT_EQ(d->ref_cols, N + units) << c.senses;
    EXPECT_EQ(basic_count(lp), d->nrows) << c.senses;
    for (int32_t j = N; j < d->ref_cols; ++j) EXPECT_EQ(d->ineq_coef[j - s], 1.0);
    for (int32_t j = 0; j < s; ++j) EXPECT_NE(lp->solution->status_all[j], SPLX_BASIC);
  }
}

// Without room for the unit columns of its rows the slack basis answers 1001
// rather than leaving rows without a basic column.
TEST_F(SimplexTest, SlackBasisWithoutRoomForUnitColumnsFails) {
  Problem *lp = prepared(senses_model("EEE"));
  lp->data->rowcap = 2;
  EXPECT_EQ(splx_slack_basis(env, lp, lp->solution->status_all, lp->solution->head), ZRVERR_NO_MEMORY);
  EXPECT_EQ(splx_build_start_basis(env, lp, lp->solution->status_all, lp->solution->head, 0), ZRVERR_NO_MEMORY);
  lp->data->rowcap = 3;
  EXPECT_EQ(splx_build_start_basis(env, lp, lp->solution->status_all, lp->solution->head, 0), 0);
}

TEST_F(SimplexTest, DefaultNonbasicStatusByBounds) {
  struct Case {
    double lb, ub;
    int32_t status;
  } cases[] = {{-1e20, 1e20, 3}, {-1e30, 4, 2}, {3, 1e20, 0}, {0, 5, 0}, {-6, 0, 2},
               {-5, 5, 2},       {-5, 6, 0},   {-6, 5, 2},  {2, 7, 0}, {-7, -2, 2}};
  DenseModel m;
  for (const Case &c : cases) m.obj.push_back(0), m.lb.push_back(c.lb), m.ub.push_back(c.ub);
  m.rhs = {0};
  m.sense = {'E'};
  m.a = {std::vector<double>(std::size(cases), 1.0)};
  Problem *lp = prepared(m);
  std::vector<int32_t> status(std::size(cases), -1);
  for (size_t j = 0; j < std::size(cases); ++j) {
    splx_default_nonbasic_status(lp->data, static_cast<int32_t>(j), status.data());
    EXPECT_EQ(status[j], cases[j].status) << cases[j].lb << " " << cases[j].ub;
  }
}

TEST_F(SimplexTest, EntryKeepsAnExistingBasisOnlyWhenAdvancedStartsAreAllowed) {
  Problem *lp = prepared(senses_model("LE"));
  SolutionRecord *s = lp->solution;
  ASSERT_EQ(param_set_int(env, kParamHeaderSort.number, 1), 0);
  s->present = 1;
  s->head[0] = 0;
  s->head[1] = 1;
  s->status_all[0] = s->status_all[1] = SPLX_BASIC;
  ASSERT_EQ(splx_build_start_basis(env, lp, s->status_all, s->head, 1), 0);
  EXPECT_EQ(header(lp), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(s->present, 0);
  EXPECT_EQ(kParamHeaderSort.get(env), 1);

  // Without the flag the builders are tried and the slack basis ends it; the
  // superbasic lists are emptied.
  s->present = 1;
  ASSERT_EQ(splx_idxlist_set(&s->superbasic_primal, 1, lp_ticks(env), 0.5), 0);
  ASSERT_EQ(splx_idxlist_set(&s->superbasic_dual, 0, lp_ticks(env), 0.5), 0);
  ASSERT_EQ(splx_build_start_basis(env, lp, s->status_all, s->head, 0), 0);
  EXPECT_EQ(header(lp), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(s->superbasic_primal.count, 0);
  EXPECT_EQ(s->superbasic_dual.count, 0);
  EXPECT_EQ(kParamHeaderSort.get(env), 1);
}

// ---------------------------------------------------------------------------
// Crash tools.

namespace {

// Columns by bound class: 0 free, 1 [-3.5, inf), 2 (-inf, 4], 3 [2, inf),
// 4 (-inf, -1], 5 [1, 6], 6 [0, 0.5]; costs 1, 2, -4, 0, 3, -1, 0; entry
// counts 1, 2, 3, 1, 1, 2, 2.
DenseModel ranking_model() {
  DenseModel m;
  m.obj = {1, 2, -4, 0, 3, -1, 0};
  m.lb = {-1e20, -3.5, -1e20, 2, -1e20, 1, 0};
  m.ub = {1e20, 1e20, 4, 1e20, -1, 6, 0.5};
  m.rhs = {1, 1, 1};
  m.sense = {'L', 'E', 'E'};
  m.a = {{1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 0, 0, 1, 1}, {0, 0, 1, 0, 0, 0, 0}};
  return m;
}

}  // namespace

TEST_F(SimplexTest, CrashRankingOrdersClassesThenPenalties) {
  Problem *lp = prepared(ranking_model());
  const int32_t s = lp->data->ncols_total;  // the slack of row 0 follows
  std::vector<int32_t> all;
  for (int32_t j = 0; j <= s; ++j) all.push_back(j);
  std::vector<int32_t> out(all.size());
  struct Case {
    int32_t variant, craind;
    std::vector<int32_t> order;
  } cases[] = {
      // Class 1: 0; class 2: 1 (-3.5), 2 (-4); class 3: 3 (+2), 4 (+1), slack;
      // class 4: 5 (-5), 6 (-0.5).
      {SPLX_RANK_STORED, 0, {0, 2, 1, 7, 4, 3, 5, 6}},
      // The objective term (cmax 4, f = 1/400) moves nothing across these gaps.
      {SPLX_RANK_STORED, 1, {0, 2, 1, 7, 4, 3, 5, 6}},
      // Dual crash: entry counts added (1 for the slack), no objective term.
      {SPLX_RANK_DUAL_CRASH, 1, {0, 1, 2, 7, 4, 3, 5, 6}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(param_set_int(env, ZRV_PARAM_CRAIND, c.craind), 0);
    ASSERT_EQ(splx_crash_rank_candidates(env, lp, c.variant, all.data(), static_cast<int32_t>(all.size()),
                                         out.data(), lp_ticks(env)),
              0);
    EXPECT_EQ(out, c.order) << c.variant << " " << c.craind;
  }
}

TEST_F(SimplexTest, CrashRankingObjectiveTermBreaksTiesWithinAClass) {
  DenseModel m;
  m.obj = {5, -5, 0, 1};
  m.lb = {0, 0, 0, 0};
  m.ub = {1e20, 1e20, 1e20, 1e20};
  m.rhs = {1};
  m.sense = {'E'};
  m.a = {{1, 1, 1, 1}};
  m.objsense = -1;
  Problem *lp = prepared(m);
  std::vector<int32_t> all = {0, 1, 2, 3}, out(4);
  struct Case {
    int32_t craind;
    std::vector<int32_t> order;
  } cases[] = {{0, {0, 1, 2, 3}}, {1, {0, 3, 2, 1}}, {-1, {1, 2, 3, 0}}};
  for (const Case &c : cases) {
    ASSERT_EQ(param_set_int(env, ZRV_PARAM_CRAIND, c.craind), 0);
    ASSERT_EQ(splx_crash_rank_candidates(env, lp, SPLX_RANK_STORED, all.data(), 4, out.data(), lp_ticks(env)), 0);
    EXPECT_EQ(out, c.order) << c.craind;
  }
}

TEST_F(SimplexTest, PrimalCrashPutsDenseUserColumnsLast) {
  // 40 columns [0, inf) with one entry each and a free column with an entry
  // in all 40 rows.
  DenseModel m;
  const int rows = 40;
  for (int j = 0; j <= rows; ++j) m.obj.push_back(0), m.lb.push_back(j < rows ? 0 : -1e20), m.ub.push_back(1e20);
  for (int i = 0; i < rows; ++i) {
    m.rhs.push_back(1);
    m.sense.push_back('E');
    std::vector<double> row(rows + 1, 0.0);
    row[i] = 1;
    row[rows] = 1;
    m.a.push_back(row);
  }
  Problem *lp = prepared(m);
  std::vector<int32_t> cand = {0, rows}, out(2);
  // Threshold 32 x 80 / 41 = 62 entries: the free column is not dense and ranks first.
  ASSERT_EQ(splx_crash_rank_candidates(env, lp, SPLX_RANK_PRIMAL_CRASH, cand.data(), 2, out.data(), lp_ticks(env)),
            0);
  EXPECT_EQ(out, (std::vector<int32_t>{rows, 0}));
  // Fixed columns leave the average: 32 x 41 / 41 = 32 < 40, so it is dense and last.
  for (int j = 1; j < rows; ++j) lp->data->lb[j] = lp->data->ub[j] = 0;
  ASSERT_EQ(splx_crash_rank_candidates(env, lp, SPLX_RANK_PRIMAL_CRASH, cand.data(), 2, out.data(), lp_ticks(env)),
            0);
  EXPECT_EQ(out, (std::vector<int32_t>{0, rows}));
  // The stored-basis ranking has no dense rule.
  ASSERT_EQ(splx_crash_rank_candidates(env, lp, SPLX_RANK_STORED, cand.data(), 2, out.data(), lp_ticks(env)), 0);
  EXPECT_EQ(out, (std::vector<int32_t>{rows, 0}));
}

namespace {

// Completion over three rows from the given ranked columns; returns the
// covered rows in header order.
struct Completion {
  std::vector<int32_t> head, status;
  std::vector<CrashRowRecord> rows;
  int32_t nbasic = 0;
};

Completion complete(Problem *lp, const std::vector<int32_t> &ranked) {
  Completion c;
  const LpData *d = lp->data;
  c.head.assign(d->nrows, -1);
  c.status.assign(d->ref_cols + 1, 0);
  c.rows.assign(d->nrows, CrashRowRecord{0.0, 0, 0});
  splx_crash_complete(lp, c.status.data(), c.head.data(), &c.nbasic, ranked.data(),
                      static_cast<int32_t>(ranked.size()), c.rows.data(), nullptr, lp_ticks(lp->env));
  return c;
}

}  // namespace

TEST_F(SimplexTest, CrashCompletionPivotsAndLimits) {
  // a: 1.0 in row 0, 0.001 in row 1; b: 2.0 in row 1, 0.99 in row 2;
  // c: 0.01 in row 0 (exactly row 0's limit), 0.5 in row 2;
  // e: 0.0100001 in row 0, 0.5 in row 2.
  DenseModel m;
  m.obj = {0, 0, 0, 0};
  m.lb = {0, 0, 0, 0};
  m.ub = {1, 1, 1, 1};
  m.rhs = {1, 1, 1};
  m.sense = {'E', 'E', 'E'};
  m.a = {{1.0, 0, 0.01, 0.0100001}, {0.001, 2.0, 0, 0}, {0, 0.99, 0.5, 0.5}};
  Problem *lp = prepared(m);

  // b cannot take row 2 in the first pass (0.99 is not above 0.99) and takes
  // row 1 in the second.
  Completion ab = complete(lp, {0, 1});
  EXPECT_EQ(ab.nbasic, 2);
  EXPECT_EQ(ab.rows[1].covered, 1);
  EXPECT_EQ(ab.rows[2].covered, 0);
  EXPECT_DOUBLE_EQ(ab.rows[1].pivot_limit, 0.02);
  EXPECT_EQ(ab.rows[1].basic_entries, 2);
  EXPECT_EQ(ab.rows[2].basic_entries, 1);

  // An entry equal to a covered row's limit does not reject the column.
  Completion ac = complete(lp, {0, 2});
  EXPECT_EQ(ac.head, (std::vector<int32_t>{0, 2, -1}));
  // One just above it does.
  Completion ae = complete(lp, {0, 3});
  EXPECT_EQ(ae.head, (std::vector<int32_t>{0, -1, -1}));
  EXPECT_EQ(ae.status[3], 0);

  // Fixed columns and columns already basic are skipped; the unit column of
  // a row takes it when it is not covered.
  lp->simplex->col_ints[1] = SPLX_MARK_FIXED;
  int32_t unit = splx_add_unit_column(lp, 2);
  Completion fixed = complete(lp, {0, 1, unit, 0});
  EXPECT_EQ(fixed.head, (std::vector<int32_t>{0, unit, -1}));
  EXPECT_EQ(fixed.rows[2].pivot_limit, 0.01 * SPLX_UNBOUNDED);
}
