// Root row tightening of a presolved MIP from the solve record's root bounds:
// redundant rows, slacks fixed at zero, slacks bounded away from zero, fixed
// columns, the row-wise form and the two messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/search/root/root_row_tightening.h"
#include "mip/cuts/row_pairs.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "mip/prop/implication_table.h"
#include "mip/run/row_copy.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip_fixture.h"
#include "model/edit.h"
#include "model/problem.h"

namespace {

class RootTighten : public MipTest {
 protected:
  ZRVLPptr orig = nullptr;
  MipSolveRecord *rec = nullptr;
  std::string results;
  int dummy_presolve = 0;
  SharedSlots own_slots{};          // used when no slot code made the record's
  std::vector<MipSlotId> placed;    // slots holding the test's arrays

  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    results.clear();
    msg_add_func_destination(env, res, &results, sink);
    int st = 0;
    orig = ZRVcreateprob(env, &st, "orig");
  }
  void TearDown() override {
    // The test's arrays are no slot content to free.
    for (MipSlotId id : placed) rec->slots->slot[id].content = rec->slots->slot[id].view = nullptr;
    placed.clear();
    if (rec && rec->slots == &own_slots) rec->slots = nullptr;
    mipdata_solve_record_free(env, &rec);
    ZRVfreeprob(env, &orig);
    MipTest::TearDown();
  }
  // Columns with bounds, rows given by dense coefficients, a solve record
  // whose root bounds are the column bounds and [0, 1e75] for the slacks.
  void build(std::vector<double> lb, std::vector<double> ub, std::vector<std::vector<double>> rows,
             std::string senses, std::vector<double> rhs) {
    const int n = int(lb.size());
    std::vector<double> obj(n, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (auto &r : rows) {
      beg.push_back(int(ind.size()));
      for (int j = 0; j < n; ++j)
        if (r[j] != 0) ind.push_back(j), val.push_back(r[j]);
    }
    ASSERT_EQ(ZRVaddrows(env, lp, 0, int(rows.size()), int(ind.size()), rhs.data(), senses.data(), beg.data(),
                         ind.data(), val.data(), nullptr, nullptr),
              0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr);
    const int m = int(rows.size());
    rec->glob_lb = static_cast<double *>(mem_alloc(8 * (n + m)));
    rec->glob_ub = static_cast<double *>(mem_alloc(8 * (n + m)));
    for (int j = 0; j < n; ++j) rec->glob_lb[j] = lb[j], rec->glob_ub[j] = ub[j];
    for (int i = 0; i < m; ++i) rec->glob_lb[n + i] = 0, rec->glob_ub[n + i] = 1e75;
    ASSERT_EQ(mip_rowcopy_build(lp, rec, nullptr), 0);
  }
  // Tightens lp as the presolved problem of orig.
  int tighten() {
    lp->origin = orig;
    orig->presolve = reinterpret_cast<PresolveData *>(&dummy_presolve);
    int st = mipdata_root_tighten_rows(env, lp, rec);
    orig->presolve = nullptr;
    lp->origin = lp;
    return st;
  }
  // Puts an array of the test into slot id of the record.
  void place(MipSlotId id, void *array) {
    if (!rec->slots) rec->slots = &own_slots;
    mipdata_slot_release(env, &rec->slots->slot[id], id);
    rec->slots->slot[id].content = rec->slots->slot[id].view = array;
    placed.push_back(id);
  }
  double rhs(int i) { return lp->data->rhs[i]; }
  char sense(int i) { return lp->data->sense[i]; }
  // Entries of column j as (row, value).
  std::vector<std::pair<int, double>> column(int j) {
    std::vector<std::pair<int, double>> out;
    const LpData *d = lp->data;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) out.push_back({d->matind[k], d->matval[k]});
    return out;
  }
  double slack_lb(int i) { return rec->glob_lb[lp->data->ncols + i]; }
  double slack_ub(int i) { return rec->glob_ub[lp->data->ncols + i]; }
};

using Entries = std::vector<std::pair<int, double>>;

// x + y <= 5 over [0, 2]^2 can never bind: it ends empty, 'L' with right-hand
// side 0 and a free slack, and is not counted as tightened.
TEST_F(RootTighten, RedundantRowIsEmptied) {
  build({0, 0}, {2, 2}, {{1, 1}, {1, 2}}, "LL", {5, 3});
  rec->glob_ub[2] = 7;  // the first row's slack
  ASSERT_EQ(tighten(), 0);
  EXPECT_EQ(sense(0), 'L');
  EXPECT_EQ(rhs(0), 0);
  EXPECT_EQ(slack_lb(0), 0);
  EXPECT_EQ(slack_ub(0), 1e75);
  EXPECT_EQ(column(0), (Entries{{1, 1}}));
  EXPECT_EQ(column(1), (Entries{{1, 2}}));
  EXPECT_EQ(sense(1), 'L');
  EXPECT_EQ(rhs(1), 3);
  EXPECT_EQ(rec->rw_nnz, 2) << "the row-wise form follows the matrix";
  EXPECT_EQ(results, "");
}

// The row pairs naming an emptied row are invalidated: b0 + b1 + y <= 5
// over y in [0, 2] never binds, its pair with b2 + b3 - y <= -1.5 goes.
TEST_F(RootTighten, EmptiedRowLeavesTheRowPairs) {
  build({0, 0, 0, 0, 0}, {1, 1, 1, 1, 2}, {{1, 1, 0, 0, 1}, {0, 0, 1, 1, -1}}, "LL", {5, -1.5});
  char types[] = "BBBBC";
  int idx[] = {0, 1, 2, 3, 4};
  ASSERT_EQ(ZRVchgctype(env, lp, 5, idx, types), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(mip_rowcopy_build(lp, rec, nullptr), 0);
  ASSERT_EQ(aggpairs_build(env, lp, rec), 0);
  const RowPairList *pairs = mip_solve_row_pairs(rec);
  ASSERT_NE(pairs, nullptr);
  ASSERT_EQ(pairs->count, 1);
  ASSERT_EQ(pairs->first[0], 0);
  ASSERT_EQ(tighten(), 0);
  EXPECT_EQ(column(4), (Entries{{1, -1}}));
  EXPECT_EQ(pairs->first[0], -1);
  EXPECT_EQ(pairs->second[0], -1);
}

// Slacks bounded away from zero: a continuous slack moves the right-hand side
// by its lower bound, an integral one by that bound rounded up.
TEST_F(RootTighten, SlackAwayFromZeroTightensTheRow) {
  struct Case {
    char sense, slack_type;
    double rhs_after;
  } cases[] = {{'G', 'C', 1.5}, {'G', 'I', 2}, {'L', 'C', 9.5}, {'L', 'I', 9}};
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    build({0, 0}, {10, 10}, {{1, 1}}, std::string(1, c.sense), {c.sense == 'G' ? 1.0 : 10.0});
    std::vector<char> types = {'C', 'C', c.slack_type};
    place(MIP_SLOT_CTYPES_EXT, types.data());
    rec->glob_lb[2] = 0.5;
    rec->glob_ub[2] = 8;
    ASSERT_EQ(tighten(), 0);
    const double shift = c.slack_type == 'C' ? 0.5 : 1;
    EXPECT_EQ(rhs(0), c.rhs_after) << c.sense << c.slack_type;
    EXPECT_EQ(slack_lb(0), 0);
    EXPECT_EQ(slack_ub(0), 8 - shift);
    EXPECT_EQ(results, "Tightened 1 constraints.\n");
  }
}

// An inequality whose slack is fixed at zero becomes an equality and loses
// its slack entry from the row-wise form: later rows move down.
TEST_F(RootTighten, SlackAtZeroMakesAnEquality) {
  build({0, 0}, {10, 10}, {{1, 1}, {1, -1}}, "LG", {5, -1});
  std::vector<int64_t> begins = {0, 3, 6}, ends = {2, 5}, full = {3, 6};
  std::vector<int32_t> ind = {0, 1, 2, 0, 1, 3};
  std::vector<double> val = {1, 1, 1, 1, -1, -1};
  place(MIP_SLOT_ROW_BEGINS, begins.data());
  place(MIP_SLOT_ROW_ENDS, ends.data());
  place(MIP_SLOT_ROW_FULL_ENDS, full.data());
  place(MIP_SLOT_ROW_INDICES, ind.data());
  place(MIP_SLOT_ROW_VALUES, val.data());
  rec->rw_entries = 6;
  rec->glob_ub[2] = 1e-11;
  ASSERT_EQ(tighten(), 0);
  EXPECT_EQ(sense(0), 'E');
  EXPECT_EQ(rhs(0), 5);
  EXPECT_EQ(slack_ub(0), 0);
  EXPECT_EQ(sense(1), 'G');
  EXPECT_EQ(begins, (std::vector<int64_t>{0, 2, 5}));
  EXPECT_EQ(ends, (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(full, (std::vector<int64_t>{2, 5}));
  ind.resize(5);
  val.resize(5);
  EXPECT_EQ(ind, (std::vector<int32_t>{0, 1, 0, 1, 3}));
  EXPECT_EQ(val, (std::vector<double>{1, 1, 1, -1, -1}));
  EXPECT_EQ(rec->rw_entries, 5);
  EXPECT_EQ(results, "Changed sense of 1 constraints.\n");
}

// A column fixed at 3 with coefficient 2 moves 6 to the right-hand side and
// keeps no entry; the problem's bounds take the root bounds.
TEST_F(RootTighten, FixedColumnMovesToTheRightHandSide) {
  build({0, 0}, {10, 10}, {{1, 2}}, "L", {10});
  rec->glob_lb[1] = rec->glob_ub[1] = 3;
  ASSERT_EQ(tighten(), 0);
  EXPECT_EQ(rhs(0), 4);
  EXPECT_TRUE(column(1).empty());
  EXPECT_EQ(column(0), (Entries{{0, 1}}));
  EXPECT_EQ(lp->data->lb[1], 3);
  EXPECT_EQ(lp->data->ub[1], 3);
  EXPECT_EQ(rec->rw_nnz, 1);
}

// An equality whose slack must be positive is infeasible: 103. A redundant
// row met before keeps its sense and entries, so the model stays the same.
TEST_F(RootTighten, EqualityWithPositiveSlackIsInfeasible) {
  build({0, 0}, {2, 2}, {{1, 1}, {1, -1}}, "LE", {5, 0});
  rec->glob_lb[3] = 1;
  EXPECT_EQ(tighten(), 103);
  EXPECT_EQ(sense(0), 'L');
  EXPECT_EQ(rhs(0), 5);
  EXPECT_EQ(column(0), (Entries{{0, 1}, {1, 1}}));
  EXPECT_EQ(sense(1), 'E');
}

// No message at ZRV_PARAM_MIPDISPLAY 0 nor in a later pass; nothing at all on
// a problem that was not presolved.
TEST_F(RootTighten, QuietSettingsAndPlainProblems) {
  for (int quiet = 0; quiet < 3; ++quiet) {
    TearDown();
    SetUp();
    build({0, 0}, {10, 10}, {{1, 1}, {1, 1}}, "LG", {10, 1});
    rec->glob_ub[2] = 0;
    rec->glob_lb[3] = 0.5;
    if (quiet == 0) {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    }
    if (quiet == 1) rec->summary.restart_count = 1;
    if (quiet == 2) {
      EXPECT_EQ(mipdata_root_tighten_rows(env, lp, rec), 0);
      EXPECT_EQ(sense(0), 'L') << "not presolved: unchanged";
      EXPECT_EQ(rhs(1), 1);
      continue;
    }
    ASSERT_EQ(tighten(), 0);
    EXPECT_EQ(sense(0), 'E');
    EXPECT_EQ(rhs(1), 1.5);
    EXPECT_EQ(results, "") << quiet;
  }
}

// The record's own implication table follows the slacks: the bounds implied
// on a tightened row's slack move with its bounds, the implications on an
// emptied row's slack leave every walk; a table shared from another record
// is left alone. Both rows' root bounds are reset, the columns' stay.
TEST_F(RootTighten, ImplicationsFollowTheSlacks) {
  // Row 0 can never bind (emptied); row 1's slack is at least 2 (tightened).
  build({0, 0}, {2, 2}, {{1, 1}, {1, 1}}, "LG", {5, 1});
  rec->glob_lb[3] = 2;
  ASSERT_EQ(impl_table_create_shared(env, rec, 2, 2), 0);
  ImplicationTable *t = impl_table_owned(rec);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(impl_add(t, nullptr, nullptr, 0, 3, 'C', 2.5, 'L', 1, 0), 0);  // x0 = 1 => slack 1 >= 2.5
  ASSERT_EQ(impl_add(t, nullptr, nullptr, 0, 3, 'C', 4, 'U', 1, 0), 0);    // x0 = 1 => slack 1 <= 4
  ASSERT_EQ(impl_add(t, nullptr, nullptr, 1, 2, 'C', 1, 'L', 0, 0), 0);    // x1 = 0 => slack 0 >= 1
  int st = -1;
  ASSERT_EQ(rec->rtbound, nullptr);
  rec->rtbound = mipdata_rtbound_create(env, 2, 2, &st);
  ASSERT_EQ(st, 0);
  for (int k = 0; k < 4; ++k) rec->rtbound->bound[k] = 7;  // the rows' bounds spoke of the old slacks
  ASSERT_EQ(tighten(), 0);
  EXPECT_EQ(rec->rtbound->bound[1], 7);
  EXPECT_EQ(rec->rtbound->bound[2], -1e75);
  EXPECT_EQ(rec->rtbound->bound[3], -1e75);
  EXPECT_EQ(rhs(1), 3);
  double bound = 0;
  ASSERT_GE(impl_first(t, 3, 1, nullptr, nullptr, nullptr, nullptr, &bound), 0);
  EXPECT_EQ(bound, 0.5);
  ASSERT_GE(impl_first(t, 3, 0, nullptr, nullptr, nullptr, nullptr, &bound), 0);
  EXPECT_EQ(bound, 2);
  EXPECT_LT(impl_first(t, 2, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_LT(impl_first_premise(t, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_GE(impl_first_premise(t, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(t->invalidated, 0);

  MipSolveRecord *w = mipdata_solve_record_clone(env, env, lp, rec, MIP_COPY_SHARE_IMPL, &st);
  ASSERT_EQ(st, 0);
  mipdata_row_slack_shift(env, w, 1, 0.25);
  mipdata_row_slack_release(env, w, 1);
  ASSERT_GE(impl_first(t, 3, 1, nullptr, nullptr, nullptr, nullptr, &bound), 0);
  EXPECT_EQ(bound, 0.5);
  EXPECT_EQ(t->invalidated, 0);
  mipdata_solve_record_free(env, &w);
}

}  // namespace
