// Cuts of a cut-pool set as LP rows: names after the cut type and shared
// slot, the to-LP pool emptied only on success, the way back from a row to
// its cut; and the active cuts and cut counters a MIP run reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "mip/lp/active_cuts.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/attached.h"
#include "model/mipparts.h"
#include "model/qpdata.h"
#include "presolve/driver/presolve.h"
#include "runtime/params.h"

namespace {

int32_t add_cut(CutPoolSet *s, int32_t thread, std::vector<int32_t> ind, std::vector<double> val, double rhs,
                int32_t type, CutSense sense = CutSense::Less) {
  int32_t dup = 0, slot = -1;
  EXPECT_EQ(cutpool_set_add_cut(nullptr, s, thread, type, 0, int32_t(ind.size()), sense, rhs, ind.data(),
                                val.data(), &dup, &slot),
            0);
  return slot;
}

class CutRowsTest : public MipTest {
 protected:
  CutPoolSet *set = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    add_cols(20);
    std::vector<char> types(20, 'I');
    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
    double rhs = 50;
    char sense = 'L';
    char name[] = "base";
    char *names[] = {name};
    ASSERT_EQ(ZRVnewrows(env, lp, 1, &rhs, &sense, nullptr, names), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    ASSERT_EQ(cutpool_set_create(env, 1, CUTPOOL_SCALED, &set), 0);
  }
  void TearDown() override {
    mip_control_free(&lp->mip->control, 20, nullptr);
    cutpool_set_free(&set, nullptr);
    MipTest::TearDown();
  }
  // Thirteen cuts on thread 0: slot k holds x_k + x_{k+1} <= 1, of type 15
  // at slot 3, 3 at slot 12 and 5 elsewhere.
  void thirteen_cuts() {
    for (int32_t k = 0; k < 13; ++k)
      ASSERT_EQ(add_cut(set, 0, {k, k + 1}, {1, 1}, 1, k == 3 ? 15 : k == 12 ? 3 : 5), k);
  }
  std::string row_name(int32_t row) {
    char *name = nullptr;
    char store[32];
    int surplus = 0;
    if (ZRVgetrowname(env, lp, &name, store, sizeof store, &surplus, row, row)) return "";
    return name;
  }
};

TEST_F(CutRowsTest, RowsNamedAfterTypeAndSharedSlot) {
  thirteen_cuts();
  int32_t pos = 0;
  ASSERT_EQ(cutpool_set_merge_thread(env, set, 0, &pos, nullptr), 0);
  ASSERT_EQ(cutpool_live_count(set->to_lp[0]), 13);
  ASSERT_EQ(cutpool_set_add_rows_to_lp(env, lp, set, 0), 0);
  ASSERT_EQ(lp_num_rows(lp), 14);
  EXPECT_EQ(row_name(1), "m0");
  EXPECT_EQ(row_name(4), "u3");
  EXPECT_EQ(row_name(13), "q12");
  double rhs = 0;
  char sense = 0;
  ASSERT_EQ(ZRVgetrhs(env, lp, &rhs, 13, 13), 0);
  ASSERT_EQ(ZRVgetsense(env, lp, &sense, 13, 13), 0);
  EXPECT_EQ(rhs, 1.0);
  EXPECT_EQ(sense, 'L');
  // The to-LP pool and the thread's list are emptied; a further merge with
  // nothing new hands nothing out.
  EXPECT_EQ(cutpool_live_count(set->to_lp[0]), 0);
  EXPECT_EQ(cutpool_list_count(set->thread_lists[0]), 0);
  ASSERT_EQ(cutpool_set_merge_thread(env, set, 0, &pos, nullptr), 0);
  ASSERT_EQ(cutpool_set_add_rows_to_lp(env, lp, set, 0), 0);
  EXPECT_EQ(lp_num_rows(lp), 14);

  // Back from rows to shared slots, several rows in one read, also for a
  // stretch that starts past the first row; the problem's own row is no cut.
  struct Batch {
    std::vector<int32_t> rows, slots;
  } batches[] = {{{0, 1, 4, 13}, {-1, 0, 3, 12}}, {{4, 5, 13}, {3, 4, 12}}, {{7}, {6}}, {{0}, {-1}}};
  for (const Batch &b : batches) {
    std::vector<int32_t> got(b.rows.size(), -7);
    ASSERT_EQ(cutpool_set_find_rows(env, lp, int32_t(b.rows.size()), b.rows.data(), set, got.data()), 0);
    EXPECT_EQ(got, b.slots);
  }
  const int32_t unordered[] = {4, 1}, outside[] = {1, 14};
  int32_t two[2] = {-7, -7};
  EXPECT_EQ(cutpool_set_find_rows(env, lp, 2, unordered, set, two), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(cutpool_set_find_rows(env, lp, 2, outside, set, two), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(two[0], -1);
  // A child set without a shared pool looks rows up in its parent's.
  CutPoolSet *child = nullptr;
  ASSERT_EQ(cutpool_set_create_for(env, 1, CUTPOOL_SCALED, set, 0, &child), 0);
  const int32_t last[] = {13};
  int32_t slot = -7;
  ASSERT_EQ(cutpool_set_find_rows(env, lp, 1, last, child, &slot), 0);
  EXPECT_EQ(slot, 12);
  cutpool_set_free(&child, nullptr);
}

TEST_F(CutRowsTest, UnnamedLpAndPoolRowsFromAFirstSlot) {
  ASSERT_EQ(ZRVdelnames(env, lp), 0);
  ASSERT_EQ(lp_has_rownames(lp), 0);
  thirteen_cuts();
  int32_t first = 13;
  EXPECT_EQ(cutpool_set_add_pool_rows_to_lp(env, lp, set, 0, 14), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(cutpool_set_add_pool_rows_to_lp(env, lp, set, 0, -1), ZRVERR_INDEX_RANGE);
  ASSERT_EQ(cutpool_set_add_pool_rows_to_lp(env, lp, set, 0, first), 0);
  EXPECT_EQ(lp_num_rows(lp), 1);
  // The cuts from slot 10 on, a deleted one skipped; the pool keeps them.
  cutpool_delete_cut(env, cutpool_set_get_pool(set, 0), 11);
  ASSERT_EQ(cutpool_set_add_pool_rows_to_lp(env, lp, set, 0, 10), 0);
  EXPECT_EQ(lp_num_rows(lp), 3);
  EXPECT_EQ(lp_has_rownames(lp), 0);
  EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(set, 0)), 12);
  std::vector<int> beg(1), ind(4);
  std::vector<double> val(4);
  int nnz = 0, surplus = 0;
  ASSERT_EQ(ZRVgetrows(env, lp, &nnz, beg.data(), ind.data(), val.data(), 4, &surplus, 2, 2), 0);
  ASSERT_EQ(nnz, 2);
  EXPECT_EQ(ind[0], 12);
  EXPECT_EQ(ind[1], 13);
}

TEST_F(CutRowsTest, NamedRowsFromAPoolSlotAreNamedAfterTheirRow) {
  thirteen_cuts();
  ASSERT_EQ(cutpool_set_add_pool_rows_to_lp(env, lp, set, 0, 11), 0);
  EXPECT_EQ(row_name(1), "m1");
  EXPECT_EQ(row_name(2), "q2");
}

// A record that keeps a node sub-problem of quadratic constraints.
int keeps_node_qcp(const Problem *, const AttachedRecord *, const RecordQuestion *question, void *) {
  return question == &kAskNodeQcp;
}
const AttachedRecordOps kNodeQcpOwner = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                         keeps_node_qcp, nullptr, nullptr, nullptr, nullptr};

TEST_F(CutRowsTest, LpWithNodeSubproblemIsRefused) {
  thirteen_cuts();
  AttachedRecord *r = lp_record_attach(lp, &kNodeQcpOwner, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(cutpool_set_add_pool_rows_to_lp(env, lp, set, 0, 0), ZRVERR_NOT_FOR_QCP);
  int32_t pos = 0;
  ASSERT_EQ(cutpool_set_merge_thread(env, set, 0, &pos, nullptr), 0);
  EXPECT_EQ(cutpool_set_add_rows_to_lp(env, lp, set, 0), ZRVERR_NOT_FOR_QCP);
  lp_record_detach(lp, r);
  EXPECT_EQ(lp_num_rows(lp), 1);
  EXPECT_EQ(cutpool_live_count(set->to_lp[0]), 13);
  EXPECT_EQ(cutpool_list_count(set->thread_lists[0]), 13);
}

TEST_F(CutRowsTest, FailedAdditionKeepsThePoolAndList) {
  for (int64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    cutpool_set_free(&set, nullptr);
    ASSERT_EQ(cutpool_set_create(env, 1, CUTPOOL_SCALED, &set), 0);
    if (lp_num_rows(lp) > 1) {
      ASSERT_EQ(chg_del_rows(env, lp, 1, lp_num_rows(lp) - 1), 0);
    }
    thirteen_cuts();
    int32_t pos = 0;
    ASSERT_EQ(cutpool_set_merge_thread(env, set, 0, &pos, nullptr), 0);
    int st = -1;
    bool fired = false;
    {
      FailAllocation f(nth);
      st = cutpool_set_add_rows_to_lp(env, lp, set, 0);
      fired = f.fired();
    }
    if (!fired) {
      ASSERT_EQ(st, 0);
      EXPECT_EQ(lp_num_rows(lp), 14);
      break;
    }
    if (st == 0) continue;  // an allocation whose failure the LP absorbed
    EXPECT_EQ(cutpool_live_count(set->to_lp[0]), 13);
    EXPECT_EQ(cutpool_list_count(set->thread_lists[0]), 13);
    EXPECT_LE(lp_num_rows(lp), 14);
    // The rows the LP keeps are whole cuts: a failed flush leaves no row
    // without its coefficients (every one of the thirteen has some).
    for (int i = 1; i < lp_num_rows(lp); ++i) {
      int nzcnt = 0, beg = 0, surplus = 0;
      int ind[8];
      double val[8];
      ZRVgetrows(env, lp, &nzcnt, &beg, ind, val, 8, &surplus, i, i);
      EXPECT_TRUE(nzcnt > 0 || surplus < 0) << i;
    }
  }
}

// ---------------------------------------------------------------------------
// The active cuts and the cut counters of a run, on a problem whose solve
// record the test fills.

class ActiveCutsTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    add_cols(4);
    char types[] = {'B', 'B', 'I', 'C'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    lp->solstat = 105;  // the status a run leaves: MIP results need one
    rec = lp->mip->solve;
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_NE(rec->cut_pools, nullptr);
  }
  // Three active cuts: x0 + x1 <= 1 (cover), 2 x2 >= 1 (stored as
  // -x2 <= -0.5, enumerated cover), x1 + x2 + x3 = 2 (user).
  void three_cuts() {
    CutPoolSet *s = rec->cut_pools;
    add_cut(s, 0, {0, 1}, {1, 1}, 1, 0);
    add_cut(s, 0, {2}, {2}, 1, 22, CutSense::Greater);
    add_cut(s, 0, {1, 2, 3}, {1, 1, 1}, 2, 15, CutSense::Equal);
    ASSERT_EQ(cutpool_set_merge_thread(env, s, 0, nullptr, nullptr), 0);
    ASSERT_EQ(cutpool_list_count(cutpool_set_active_list(s)), 3);
  }
};

struct Grab {
  int status = -1, cuts = -7, nnz = -7, cut_surplus = -7, nz_surplus = -7;
  std::vector<int> begins = std::vector<int>(4, -7), ind = std::vector<int>(8, -7);
  std::vector<double> val = std::vector<double>(8, -7), rhs = std::vector<double>(4, -7);
  std::vector<char> senses = std::vector<char>(4, '?');
};

Grab grab(ZRVENVptr env, ZRVLPptr lp, int cut_space, int nz_space) {
  Grab g;
  g.status = ZRVEgrabactivecuts(env, lp, &g.cuts, &g.nnz, g.begins.data(), g.ind.data(), g.val.data(),
                                g.senses.data(), g.rhs.data(), cut_space, nz_space, &g.cut_surplus, &g.nz_surplus);
  return g;
}

TEST_F(ActiveCutsTest, GrabWithinAndBeyondTheSpaces) {
  // No active cut yet: nothing written, the surpluses are the spaces.
  Grab none = grab(env, lp, 2, 3);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.cuts, 0);
  EXPECT_EQ(none.cut_surplus, 2);
  EXPECT_EQ(none.nz_surplus, 3);

  three_cuts();
  Grab all = grab(env, lp, 4, 8);
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(all.cuts, 3);
  EXPECT_EQ(all.nnz, 6);
  EXPECT_EQ(all.cut_surplus, 1);
  EXPECT_EQ(all.nz_surplus, 2);
  EXPECT_EQ(all.begins[0], 0);
  EXPECT_EQ(all.begins[1], 2);
  EXPECT_EQ(all.begins[2], 3);
  EXPECT_EQ(std::string(all.senses.data(), 3), "LLE");
  EXPECT_EQ(all.rhs[1], -0.5);
  EXPECT_EQ(all.ind[2], 2);
  EXPECT_EQ(all.val[2], -1.0);
  EXPECT_EQ(all.rhs[2], 2.0);

  // Cut space 2 for three cuts: 1207, surplus -1, two cuts written.
  errors.clear();
  Grab short_cuts = grab(env, lp, 2, 8);
  EXPECT_EQ(short_cuts.status, ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(short_cuts.cut_surplus, -1);
  EXPECT_EQ(short_cuts.cuts, 2);
  EXPECT_EQ(short_cuts.nnz, 3);
  EXPECT_EQ(short_cuts.nz_surplus, 2);
  EXPECT_EQ(std::string(short_cuts.senses.data(), 3), "LL?");
  EXPECT_EQ(short_cuts.rhs[2], -7.0);
  EXPECT_EQ(short_cuts.ind[3], -7);
  EXPECT_EQ(error_lines(), 1);

  // Non-zero space 2: the first cut fits, the others keep their senses but
  // not their entries.
  Grab short_nz = grab(env, lp, 3, 2);
  EXPECT_EQ(short_nz.status, ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(short_nz.cuts, 1);
  EXPECT_EQ(short_nz.nnz, 2);
  EXPECT_EQ(short_nz.nz_surplus, -4);
  EXPECT_EQ(short_nz.cut_surplus, 0);
  EXPECT_EQ(std::string(short_nz.senses.data(), 3), "LLE");
  EXPECT_EQ(short_nz.begins[1], -7);

  // The long width hands the same.
  int cuts = 0, cut_surplus = 0;
  ZRVINT64 nnz = 0, nz_surplus = 0;
  std::vector<ZRVINT64> begins(3);
  std::vector<int> ind(6);
  std::vector<double> val(6), rhs(3);
  std::vector<char> senses(3);
  ASSERT_EQ(ZRVLEgrabactivecuts(env, lp, &cuts, &nnz, begins.data(), ind.data(), val.data(), senses.data(),
                                rhs.data(), 3, 6, &cut_surplus, &nz_surplus),
            0);
  EXPECT_EQ(cuts, 3);
  EXPECT_EQ(nnz, 6);
  EXPECT_EQ(begins[2], 3);
}

TEST_F(ActiveCutsTest, GrabBadInput) {
  int cuts = 0, nnz = 0, cs = 0, ns = 0;
  EXPECT_EQ(ZRVEgrabactivecuts(env, nullptr, &cuts, &nnz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &cs,
                               &ns),
            ZRVERR_NO_PROBLEM);
  EXPECT_EQ(ZRVEgrabactivecuts(nullptr, lp, &cuts, &nnz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &cs,
                               &ns),
            ZRVERR_NO_ENVIRONMENT);
}

TEST_F(ActiveCutsTest, CountersSinceTheSnapshotNeverNegative) {
  three_cuts();
  int32_t totals[CUT_TYPE_COUNT];
  mipdata_cut_type_totals(rec, totals);
  EXPECT_EQ(totals[0], 1);
  EXPECT_EQ(totals[22], 1);
  EXPECT_EQ(totals[15], 1);
  mipdata_copy_cut_type_counts(rec);
  mipdata_cut_type_totals(rec, totals);
  for (int t = 0; t < CUT_TYPE_COUNT; ++t) EXPECT_EQ(totals[t], 0) << t;
  // Enumerated covers count with the covers.
  int count = -1;
  ASSERT_EQ(ZRVgetnumcuts(env, lp, 0, &count), 0) << errors;
  EXPECT_EQ(count, 2);

  // Rebuilt from the LP rows: the cut rows of a node LP of the problem's one
  // row plus the counters of the second set, which exceed the main set's.
  ZRVLPptr node = ZRVcloneprob(env, lp, &count);
  ASSERT_NE(node, nullptr);
  double r[3] = {9, 9, 9};
  char s[3] = {'L', 'L', 'L'};
  ASSERT_EQ(ZRVnewrows(env, node, 3, r, s, nullptr, nullptr), 0);
  rec->cut_pools->nrows = 1;
  cutpool_set_add_type_count(rec->lp_row_pools, 0, 4);
  mipdata_reset_cut_type_counts(node, rec, nullptr);
  // Rows 1 and 2 hold active entries 0 and 1; the second set adds 4 covers.
  EXPECT_EQ(rec->cut_type_counts[0], 5);
  EXPECT_EQ(rec->cut_type_counts[22], 1);
  EXPECT_EQ(rec->cut_type_counts[15], 0);
  mipdata_cut_type_totals(rec, totals);
  EXPECT_EQ(totals[0], 0);
  EXPECT_EQ(totals[15], 1);
  ZRVfreeprob(env, &node);
}

}  // namespace

namespace {

// A presolved problem's cuts live with its reduced problem, over the reduced
// columns; they are handed out over the problem's own columns.
TEST_F(MipTest, ActiveCutsOfAPresolvedProblemUseItsOwnColumns) {
  // min x0 + x1 + x2, x1 + x2 >= 1, x0 fixed at 0.5 by its bounds: presolve
  // removes x0, and reduced columns 0 and 1 are columns 1 and 2.
  double obj[] = {1, 1, 1}, lb[] = {0.5, 0, 0}, ub[] = {0.5, 4, 4};
  ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, nullptr, nullptr), 0);
  double rhs[] = {1, 9};
  char sense[] = {'G', 'L'};
  int beg[] = {0, 2};
  int ind[] = {1, 2, 0, 1};
  double val[] = {1, 1, 1, 1};
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(param_set_long(env, 1145, 0x7ffff & ~(0x4 | 0x8 | 0x200)), 0);
  ASSERT_EQ(presolve_lp(env, lp, 2), 0) << errors;
  Problem *reduced = presolve_reduced(lp);
  ASSERT_NE(reduced, nullptr);
  ASSERT_EQ(reduced->data->ncols, 2);
  ASSERT_EQ(lp_mip_record_ensure(env, reduced), 0);
  ASSERT_EQ(mipdata_solve_state_setup(env, reduced, 0, 1, nullptr), 0);
  MipSolveRecord *rec = reduced->mip->solve;
  ASSERT_EQ(mipdata_search_setup(env, reduced, rec), 0);
  add_cut(rec->cut_pools, 0, {0, 1}, {1, 2}, 2, 0);
  ASSERT_EQ(cutpool_set_merge_thread(env, rec->cut_pools, 0, nullptr, nullptr), 0);

  int cuts = 0, nnz = 0, cs = 0, ns = 0, b[1] = {-1}, i[2] = {-1, -1};
  double v[2] = {0, 0}, r[1] = {0};
  char s[1] = {0};
  ASSERT_EQ(ZRVEgrabactivecuts(env, lp, &cuts, &nnz, b, i, v, s, r, 1, 2, &cs, &ns), 0) << errors;
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(nnz, 2);
  EXPECT_EQ(i[0], 1);
  EXPECT_EQ(i[1], 2);
  EXPECT_EQ(v[1], 1.0);  // 0.5 x1 + x2 <= 1 after normalisation
  EXPECT_EQ(r[0], 1.0);
}

}  // namespace
