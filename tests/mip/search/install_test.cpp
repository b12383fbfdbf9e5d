// Installing a node's sub-problem on a node LP: a node packed on one LP and
// installed on another brings the same bounds and basis, never loosens a
// root bound, and the carry-over of extra-row values stays on the extra rows
// and inside its arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "alloc_failure.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/search/tree/node_install.h"
#include "mip/search/nodes/node_files.h"
#include "mip/search/tree/node_local_rows.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/node_packing.h"
#include "mip/search/nodes/cut_row_ids.h"
#include "mip/run/solve_record.h"
#include "mip/run/control_record.h"
#include "model/cache.h"
#include "model/edit.h"
#include "nodepack_fixture.h"

namespace {

const std::vector<ColumnGroup> kCols = {{'B', 0, 1, 12}, {'I', 0, 4, 6}, {'I', -2, 60, 2}, {'C', -1, 7, 4}};

class InstallTest : public ::testing::Test {
 protected:
  PackedMip from, to;
  void SetUp() override {
    from.open();
    to.env = from.env;
  }
  void TearDown() override {
    if (to.lp) ZRVfreeprob(to.env, &to.lp);
    from.close();
  }
  std::vector<double> lower(const PackedMip &m) const { return {m.lp->data->lb, m.lp->data->lb + m.lp->data->ncols}; }
  std::vector<double> upper(const PackedMip &m) const { return {m.lp->data->ub, m.lp->data->ub + m.lp->data->ncols}; }
  // The MIP with its one base row, both LPs over it and a cut-pool set of
  // one thread.
  void build_with_pool(PackedMip &plain, CutPoolSet **set) {
    plain.env = from.env;
    plain.build(kCols, false);
    from.build(kCols, false);
    to.build(kCols, false);
    ASSERT_EQ(cutpool_set_create(from.env, 1, CUTPOOL_SCALED_TIGHTEN, set), 0);
    ASSERT_EQ(cutpool_set_add_threads(from.env, *set, 1), 0);
  }
  void release_with_pool(PackedMip &plain, CutPoolSet **set) {
    ZRVfreeprob(plain.env, &plain.lp);
    mip_control_free(&from.lp->mip->control, from.lp->data->ncols, nullptr);
    mip_control_free(&to.lp->mip->control, to.lp->data->ncols, nullptr);
    cutpool_set_free(set, nullptr);
  }
  int install(BbNode *node) {
    return mip_node_subproblem(nullptr, to.lp, nullptr, to.lp, to.lp->mip, to.types.data(), nullptr, to.lo.data(),
                               to.up.data(), node);
  }
};

TEST_F(InstallTest, NodeFromOneLpInstalledOnAnother) {
  from.build(kCols, true, 2);
  to.build(kCols, true, 2);
  from.set_basis();
  // The target LP holds another node: its changes are in force and listed.
  to.set_basis();
  const std::vector<Change> old_node = {{0, 'L', 1}, {12, 'U', 1}, {20, 'L', 40}, {21, 'L', 3.5}, {15, 'B', 2}};
  fill_list(to.current(), old_node);
  ASSERT_EQ(mipdata_apply_bdlist(nullptr, to.lp, to.current(), nullptr), 0);

  // The node: ordinary changes, one that would loosen a root bound, a
  // fixing above both root bounds, and changes made infeasible on purpose.
  const std::vector<Change> changes = {{1, 'L', 1},   {2, 'U', 0},  {13, 'L', 2},  {19, 'U', 30}, {21, 'U', 5.5},
                                       {22, 'L', -3}, {14, 'B', 9}, {3, 'U', -1},  {4, 'B', 0.5}};
  fill_list(from.current(), changes);
  BbNode *node = node_create();
  node->branch_dir = 'U';
  node->branch_col = 18;
  node->branch_value = 4.2;
  const SubproblemLists lists = {from.current(), nullptr, nullptr, nullptr};
  ASSERT_EQ(mip_pack_node(nullptr, from.lp, from.lp->mip, from.types.data(), node, &lists, 0), 0);
  const std::vector<int32_t> cst = from.cstat(), rst = from.rstat();

  ASSERT_EQ(install(node), 0);
  EXPECT_EQ(node->packed, 'F');
  EXPECT_EQ(to.cstat(), cst);
  EXPECT_EQ(to.rstat(), rst);
  // Expected bounds: the root, with every change that does not loosen a root
  // bound, the fixing above the range turned into a lower bound, and the
  // branching change.
  std::vector<double> l = to.lo, u = to.up;
  l[1] = 1;
  u[2] = 0;
  l[13] = 2;
  u[19] = 30;
  u[21] = 5.5;
  l[14] = 9;  // [9, 4]: infeasible, as the fixing asked
  u[3] = -1;
  l[4] = u[4] = 0.5;
  l[18] = 5;
  EXPECT_EQ(lower(to), l);
  EXPECT_EQ(upper(to), u);
  mip_node_free(nullptr, &node);
}

TEST_F(InstallTest, SecondListMovesToTheControlRecord) {
  from.build(kCols, false);
  to.build(kCols, false);
  int st = 0;
  BoundChangeList *second = mipdata_bdlist_create(&st);
  ASSERT_EQ(mipdata_bdlist_add(second, 5, 'L', 'B', nullptr, 1), 0);
  const SubproblemLists lists = {from.current(), nullptr, nullptr, second};
  from.current()->count = 0;
  BbNode *node = node_create();
  ASSERT_EQ(mip_pack_node(nullptr, from.lp, from.lp->mip, from.types.data(), node, &lists, 0), 0);
  ASSERT_NE(node->ext, nullptr);
  ASSERT_EQ(install(node), 0);
  EXPECT_EQ(entries_of(to.lp->mip->control->node_changes2), (std::vector<Change>{{5, 'L', 1}}));
  EXPECT_TRUE(node->ext == nullptr || node->ext->changes2 == nullptr);
  mipdata_bdlist_free(&second);
  mip_node_free(nullptr, &node);
}

TEST_F(InstallTest, LocalImplicationsTravelWithThePackedNode) {
  from.build(kCols, false);
  LocalImplicationList *impls = nullptr;
  ASSERT_EQ(mipdata_local_impl_create(&impls), 0);
  ASSERT_EQ(mipdata_local_impl_append(impls, 12, 3.5, 40), 0);
  ASSERT_EQ(mipdata_local_impl_append(impls, 13, -2.0, 41), 0);
  const SubproblemLists lists = {from.current(), nullptr, impls, nullptr};
  from.current()->count = 0;
  BbNode *node = node_create();
  ASSERT_EQ(mip_pack_node(nullptr, from.lp, from.lp->mip, from.types.data(), node, &lists, 0), 0);
  ASSERT_NE(node->ext, nullptr);
  ASSERT_NE(node->ext->impls, impls);
  ASSERT_EQ(mipdata_local_impl_count(node->ext->impls), 2);
  EXPECT_EQ(node->ext->impls->entries[1], 13);
  EXPECT_EQ(node->ext->impls->values[0], 3.5);
  EXPECT_EQ(node->ext->impls->rows[1], 41);
  EXPECT_EQ(impls->count, 2);
  mipdata_local_impl_free(&impls);
  mip_node_free(nullptr, &node);
}

TEST_F(InstallTest, FailedInstallationLeavesTheNodePacked) {
  from.build(kCols, false);
  const std::vector<Change> changes = {{1, 'L', 1}, {13, 'L', 2}, {21, 'U', 5.5}, {3, 'U', -1}};
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    to.build(kCols, false);  // fresh lists: installing must grow them
    fill_list(from.current(), changes);
    BbNode *node = node_create();
    const SubproblemLists lists = {from.current(), nullptr, nullptr, nullptr};
    ASSERT_EQ(mip_pack_node(nullptr, from.lp, from.lp->mip, from.types.data(), node, &lists, 0), 0);
    int st;
    bool fired;
    {
      FailAllocation fail(nth);
      st = install(node);
      fired = fail.fired();
    }
    if (!fired) {
      ASSERT_EQ(st, 0);
      std::vector<double> l, u;
      to.applied(changes, &l, &u);
      EXPECT_EQ(lower(to), l);
      EXPECT_EQ(upper(to), u);
      mip_node_free(nullptr, &node);
      break;
    }
    // The node keeps its words, so it can be installed again.
    EXPECT_NE(st, 0);
    EXPECT_EQ(node->packed, 'T');
    ASSERT_EQ(install(node), 0);
    EXPECT_EQ(node->packed, 'F');
    mip_node_free(nullptr, &node);
  }
}

// Base rows 0..2; the node was packed with extra rows 3..7 holding: other,
// cut 0, other, implication 0, cut 1. Now the LP has extra rows 3..8: cut 0,
// other, other, implication 0, cut 1, other (one row more than before).
TEST_F(InstallTest, ExtraRowsFollowTheirCutsAndStayInTheirArrays) {
  const int32_t node_cuts[] = {4, 7}, cuts[] = {3, 7};
  const int32_t node_impls[] = {6}, impls[] = {6};
  const int32_t map[] = {0, -1, -1, 0, 1, -1};
  ExtraRowMatch m = {3, 5, 6, 2, node_cuts, 2, cuts, 1, node_impls, 1, impls, nullptr, map, 0, nullptr};
  const int32_t saved[] = {10, 11, 12, 13, 14};  // old rows 3..7
  std::vector<int32_t> st = {0, 2, 0, 9, 9, 9, 9, 9, 9};
  mip_node_remap_row_statuses(&m, saved, st.data());
  // The other rows' 10 and 12 go to rows 4 and 5, the cuts take 11 and 14,
  // the implication 13; the row beyond the old ones is basic.
  EXPECT_EQ(st, (std::vector<int32_t>{0, 2, 0, 11, 10, 12, 13, 14, 1}));

  // Values: base rows untouched, defaults from the right-hand sides, 'G'
  // rows negated.
  std::vector<double> duals = {5, 6, 7, 30, 31, 32, 33, 34, 35};
  const std::vector<double> rhs = {0, 0, 0, 1, 2, 3, 4, 5, 6};
  const char senses[] = "LLLLLLLGL";
  ASSERT_EQ(mip_node_remap_row_values(&m, 0.0, senses, rhs.data(), duals.data(), nullptr), 0);
  EXPECT_EQ(duals, (std::vector<double>{5, 6, 7, 31, 30, 32, 33, 34, 6}));

  // A node whose lists name rows far outside the arrays reads and writes
  // nothing outside them.
  const int32_t wild_node_cuts[] = {1000, 2000}, wild_cuts[] = {-50, 900};
  ExtraRowMatch wild = {3, 5, 6, 2, wild_node_cuts, 2, wild_cuts, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr};
  std::vector<int32_t> st2(9, 9);
  mip_node_remap_row_statuses(&wild, saved, st2.data());
  EXPECT_EQ(st2, (std::vector<int32_t>{9, 9, 9, 10, 11, 12, 13, 14, 1}));
}

// Local rows: a node brings exactly its own local rows onto the node LP,
// whatever the LP held before, also after a trip through a node-file
// record, and its stored row statuses follow them; a node without local
// rows leaves only the base row.
TEST_F(InstallTest, NodeLpHoldsExactlyTheNodesLocalRows) {
  PackedMip plain;  // the MIP's own rows: one base row
  CutPoolSet *set = nullptr;
  build_with_pool(plain, &set);
  auto add_row = [&](PackedMip &m, std::vector<int32_t> cols, std::vector<double> vals, char sense, double rhs) {
    return mip_node_add_local_row(from.env, m.lp->mip->control, m.lp, set, 0, 20, int32_t(cols.size()), cols.data(),
                                  vals.data(), sense, rhs);
  };
  // A row as the node LP holds it: its sense, right-hand side and entries.
  auto row = [&](const PackedMip &m, int32_t i) {
    EXPECT_EQ(lp_flush_pending(from.env, m.lp), 0);
    std::vector<double> dense(m.types.size(), 0.0);
    const LpData *d = m.lp->data;
    for (int32_t j = 0; j < d->ncols; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k)
        if (d->matind[k] == i) dense[size_t(j)] = d->matval[k];
    return std::make_tuple(d->sense[i], d->rhs[i], dense);
  };
  // The node's sub-problem: local rows A (x0 + x1 <= 1) and B (a no-good
  // row x2 - x3 <= 0), with a basis holding A at its bound and B basic.
  ASSERT_EQ(add_row(from, {0, 1}, {1, 1}, 'L', 1), 0);
  ASSERT_EQ(add_row(from, {2, 3}, {1, -1}, 'L', 0), 0);
  ASSERT_EQ(lp_num_rows(from.lp), 3);
  from.set_basis();
  from.lp->start->rstat[1] = 0;
  from.lp->start->rstat[2] = 1;
  MipControl *fc = from.lp->mip->control;
  const SubproblemLists lists = {from.current(), fc->node_cuts, nullptr, nullptr};
  BbNode *node = node_create();
  ASSERT_EQ(mip_pack_node(nullptr, from.lp, from.lp->mip, from.types.data(), node, &lists, 0), 0);
  BbNode *copy = node_create();  // the same node through a node-file record
  {
    BbNode *twin = node_create();
    ASSERT_EQ(mip_pack_node(nullptr, from.lp, from.lp->mip, from.types.data(), twin, &lists, 0), 0);
    std::vector<unsigned char> record(size_t(node_file_record_size(twin)));
    ASSERT_EQ(node_file_pack_node(twin, record.data(), nullptr), record.data() + record.size());
    ASSERT_EQ(node_file_unpack_node(copy, record.data(), nullptr), 0);
    mip_node_free(nullptr, &twin);
  }
  const auto want_a = row(from, 1), want_b = row(from, 2);

  // The target LP holds another node's local rows C, then a global row G
  // added after them.
  to.set_basis();
  ASSERT_EQ(add_row(to, {4, 5}, {1, 1}, 'L', 1), 0);
  double grhs = 30;
  char gsense = 'L';
  int64_t gbeg = 0;
  int32_t gind[] = {6, 7};
  double gval[] = {1, 1};
  ASSERT_EQ(chg_add_rows(from.env, to.lp, 0, 1, 2, &grhs, &gsense, &gbeg, gind, gval, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(from.env, to.lp), 0);
  const auto global = row(to, 2);
  auto put = [&](BbNode *n) {
    return mip_node_subproblem(from.env, plain.lp, nullptr, to.lp, to.lp->mip, to.types.data(), nullptr,
                               to.lo.data(), to.up.data(), n);
  };
  MipControl *tc = to.lp->mip->control;
  for (BbNode *n : {node, copy}) {
    SCOPED_TRACE(n == node ? "node" : "node-file copy");
    ASSERT_EQ(put(n), 0);
    // Base row, the global row, then A and B; C is gone.
    ASSERT_EQ(lp_num_rows(to.lp), 4);
    EXPECT_EQ(row(to, 1), global);
    EXPECT_EQ(row(to, 2), want_a);
    EXPECT_EQ(row(to, 3), want_b);
    ASSERT_EQ(mipdata_local_cut_count(tc->node_cuts), 2);
    EXPECT_EQ(tc->node_cuts->rows[0], 2);
    EXPECT_EQ(tc->node_cuts->rows[1], 3);
    // A at its bound, B basic, the global row basic (added since packing).
    ASSERT_TRUE(to.lp->start && to.lp->start->rstat);
    EXPECT_EQ(to.lp->start->rstat[2], 0);
    EXPECT_EQ(to.lp->start->rstat[3], 1);
    EXPECT_EQ(to.lp->start->rstat[1], 1);
    EXPECT_TRUE(n->ext == nullptr || n->ext->cuts == nullptr);

    // A node without local rows: only the base and the global row stay.
    BbNode *bare = node_create();
    const SubproblemLists none = {plain.current(), nullptr, nullptr, nullptr};
    ASSERT_EQ(mip_pack_node(nullptr, plain.lp, plain.lp->mip, plain.types.data(), bare, &none, 0), 0);
    ASSERT_EQ(put(bare), 0);
    ASSERT_EQ(lp_num_rows(to.lp), 2);
    EXPECT_EQ(row(to, 1), global);
    EXPECT_EQ(mipdata_local_cut_count(tc->node_cuts), 0);
    mip_node_free(nullptr, &bare);
  }
  mip_node_free(nullptr, &node);
  mip_node_free(nullptr, &copy);
  release_with_pool(plain, &set);
}

// Two workers of a parallel search hold the same shared cuts as rows in
// different orders and numbers. A node stored on the first and installed on
// the second gives each global row the status its cut had on the first; a
// cut the second does not hold is dropped, a row the node does not know is
// basic. The same node on the first worker's LP, after that worker appended
// a row, still finds its rows by their order.
// A node keeps the snapshot of its worker's cut-row record after the record
// is gone (the worker's control record is freed with its search). A record a
// later search makes, at the same address or not, is never the snapshot's:
// taken for it, its rows would be read as the node's rows in their order,
// without the look-up that finds each cut's row.
TEST_F(InstallTest, RecordMadeAfterAFreedOneIsNeverItsLineage) {
  from.build(kCols, false);
  MipControl *c = from.lp->mip->control;
  c->threads = 2;
  // Blocks of the record's size, freed just before it: with the allocator's
  // per-thread cache full, the record's block is the next one handed out.
  std::vector<void *> others(8, nullptr);
  for (void *&p : others) p = mem_calloc(1, sizeof(CutRowIds));
  CutRowIds *first = cut_row_ids_of(c, 1);
  ASSERT_NE(first, nullptr);
  CutRowIdSnapshot *snapshot = cut_row_ids_share(first);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_TRUE(cut_row_ids_same_lineage(snapshot, first));
  for (void *&p : others) mem_free(&p);
  cut_row_ids_free(&c->cut_row_ids);
  for (int k = 0; k < 8; ++k) {
    CutRowIds *later = cut_row_ids_of(c, 1);
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(cut_row_ids_same_lineage(snapshot, later)) << k << (later == first ? " (same address)" : "");
    cut_row_ids_free(&c->cut_row_ids);
  }
  cut_row_ids_release(&snapshot);
}

TEST_F(InstallTest, NodeMovedToAnotherWorkerKeepsEachCutRowsStatus) {
  PackedMip plain;  // the MIP's own rows: one base row
  CutPoolSet *set = nullptr;
  build_with_pool(plain, &set);
  MipSolveRecord solve{};
  solve.base_rows = -1;
  solve.cut_pools = set;
  // Four global cuts in the shared pool: x_k + x_{k+1} <= 1 over binaries.
  struct Row {
    int32_t ind[2];
    double val[2];
  };
  const std::vector<Row> cuts = {{{0, 1}, {1, 1}}, {{2, 3}, {1, 1}}, {{4, 5}, {1, 1}}, {{6, 7}, {1, 1}}};
  for (const Row &r : cuts) {
    Row copy = r;
    Cut c{.rhs = 1, .tag = 1, .nnz = 2, .indices = copy.ind, .values = copy.val, .shared = 0, .type = 0,
          .sense = 'L', .local = 0};
    int32_t slot = -1;
    ASSERT_EQ(cutpool_set_share_local_cut(from.env, set, &c, &slot), 0);
    ASSERT_GE(slot, 0);
  }
  auto add = [&](PackedMip &m, std::vector<int> order) {
    for (int k : order) {
      double rhs = 1;
      char sense = 'L';
      int64_t beg = 0;
      Row r = cuts[size_t(k)];
      ASSERT_EQ(chg_add_rows(from.env, m.lp, 0, 1, 2, &rhs, &sense, &beg, r.ind, r.val, nullptr, nullptr), 0);
    }
    ASSERT_EQ(lp_flush_pending(from.env, m.lp), 0);
  };
  MipControl *fc = from.lp->mip->control, *tc = to.lp->mip->control;
  fc->threads = tc->threads = 2;
  ASSERT_NE(cut_row_ids_of(fc, 1), nullptr);  // as the first worker's first installation left it

  // The first worker: cuts 0, 1, 2 with 0 and 1 at their bounds, 2 basic.
  add(from, {0, 1, 2});
  from.set_basis();
  const int32_t stored[] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) from.lp->start->rstat[1 + i] = stored[i];
  const std::vector<int32_t> cst = from.cstat();
  const SubproblemLists lists = {from.current(), nullptr, nullptr, nullptr};
  auto pack = [&](BbNode *node) {
    ASSERT_EQ(mip_pack_node(nullptr, from.lp, from.lp->mip, from.types.data(), node, &lists, 0), 0);
    mip_node_keep_row_ids(from.env, &solve, from.lp, from.lp->mip, &lists, node);
    ASSERT_TRUE(node->ext && node->ext->row_ids);
  };
  BbNode *moved = node_create(), *kept = node_create();
  pack(moved);
  pack(kept);

  // The second worker holds cut 2, cut 3 (new to the node), cut 0; no cut 1.
  add(to, {2, 3, 0});
  to.set_basis();
  auto put = [&](PackedMip &m, BbNode *n) {
    return mip_node_subproblem(from.env, plain.lp, &solve, m.lp, m.lp->mip, m.types.data(), nullptr, m.lo.data(),
                               m.up.data(), n);
  };
  ASSERT_EQ(put(to, moved), 0);
  ASSERT_EQ(lp_num_rows(to.lp), 4);
  EXPECT_EQ(to.cstat(), cst);
  EXPECT_EQ(to.rstat(), (std::vector<int32_t>{from.lp->start->rstat[0], 1, 1, 0}));
  EXPECT_TRUE(moved->ext == nullptr || moved->ext->row_ids == nullptr);

  // Back on the first worker, which appended cut 3 since: the rows in their
  // old order, the new one basic.
  add(from, {3});
  from.set_basis();  // another node's basis
  ASSERT_EQ(put(from, kept), 0);
  EXPECT_EQ(from.rstat(), (std::vector<int32_t>{from.lp->start->rstat[0], 0, 0, 1, 1}));

  // A node stored now names the appended row through a snapshot that
  // extends the first one; on the second worker cut 3 gets its status too.
  const int32_t later_stored[] = {1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) from.lp->start->rstat[1 + i] = later_stored[i];
  BbNode *later = node_create();
  pack(later);
  EXPECT_NE(later->ext->row_ids->prev, nullptr);
  to.set_basis();
  ASSERT_EQ(put(to, later), 0);
  EXPECT_EQ(to.rstat(), (std::vector<int32_t>{to.lp->start->rstat[0], 1, 0, 1}));

  mip_node_free(nullptr, &later);
  mip_node_free(nullptr, &moved);
  mip_node_free(nullptr, &kept);
  release_with_pool(plain, &set);
}

}  // namespace
