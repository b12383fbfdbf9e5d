// Turning child records into nodes: pruning at the cutoff (pseudo-cost
// observations, deletion reports), the first surviving child taking over the
// parent's record and applied in place, packed siblings, recognised pairs,
// each child's local cuts naming the right shared cuts, and failures that
// keep exactly the child in the parent's record.
#include "mip/search/tree/child_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "../search/nodepack_fixture.h"
#include "alloc_failure.h"
#include "mip/branch/child_records.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/node_packing.h"
#include "mip/run/solve_record.h"
#include "model/cache.h"
#include "runtime/callbacks.h"

namespace {

struct Deleted {
  std::vector<long long> seq;
  std::vector<void *> handles;
  std::vector<int> wherefrom;
};

int record_deletion(ZRVENVptr, int wherefrom, void *cbhandle, ZRVINT64 seqnum, void *handle) {
  auto *d = static_cast<Deleted *>(cbhandle);
  d->seq.push_back(seqnum);
  d->handles.push_back(handle);
  d->wherefrom.push_back(wherefrom);
  return 0;
}

// Three integer columns in [0, 10] under one row, the control record with
// node objective 5 and node number 3, a parent node with sequence number 99,
// a solve record holding a pseudo-cost table and a one-thread cut-pool set.
class Branching : public ::testing::Test {
 protected:
  PackedMip m;
  MipSolveRecord solve{};
  BranchChildRecord *rec = nullptr;
  int32_t rec_cap = 0;
  BbNode *node = nullptr;
  BbNode *out[4] = {};
  Deleted deleted;
  int parent_handle = 0;

  void SetUp() override {
    m.open();
    m.build({{'I', 0, 10, 3}}, false);
    ASSERT_EQ(branch_pseudocost_create_n(nullptr, &solve.pseudocosts, 3), 0);
    ASSERT_EQ(cutpool_set_create(m.env, 1, CUTPOOL_SCALED, &solve.cut_pools), 0);
    ASSERT_EQ(cutpool_set_add_threads(m.env, solve.cut_pools, 1), 0);
    MipControl *c = ctl();
    c->node_obj = 5.0;
    c->node_id = 3;
    c->infeas_total = 2;
    c->infeas_sum = 0.7;
    mip_control_set_sequence(c, 0, 0, 1);
    ASSERT_EQ(branch_worker_array_grow(&rec, &rec_cap, 2, nullptr), 0);
    node = node_create();
    ASSERT_NE(node, nullptr);
    node->seq = 99;
    node->depth = 4;
    ASSERT_NE(node_ext_get(node), nullptr);
    node->ext->user_handle = reinterpret_cast<int64_t>(&parent_handle);
    void **words = env_mip_callback_words(m.env);
    words[CB_MIP_DELETENODE_WORDS] = reinterpret_cast<void *>(&record_deletion);
    words[CB_MIP_DELETENODE_WORDS + 1] = &deleted;
  }
  void TearDown() override {
    void **words = env_mip_callback_words(m.env);
    words[CB_MIP_DELETENODE_WORDS] = nullptr;
    for (BbNode *&n : out)
      if (n && n != node) mip_node_free(m.env, &n);
    mip_node_free(m.env, &node);
    branch_worker_array_free(&rec, rec_cap, nullptr);
    branch_pseudocost_free(&solve.pseudocosts);
    cutpool_set_free(&solve.cut_pools, nullptr);
    m.close();
  }
  MipControl *ctl() const { return m.lp->mip->control; }

  void variable(int k, char kind, int32_t col, double value, double estimate) {
    branch_worker_reset(m.env, &rec[k], kind, col, -1, mip_next_sequence(ctl()), value, estimate, 0.0);
  }
  // A one-entry bound list on a record without column.
  void listed(int k, int32_t col, char letter, double value) {
    branch_worker_reset(m.env, &rec[k], 'X', -1, 0, mip_next_sequence(ctl()), 0.0, 5.0, 0.0);
    int st = 0;
    if (!rec[k].changes) rec[k].changes = mipdata_bdlist_create(&st);
    ASSERT_EQ(mipdata_bdlist_add(rec[k].changes, col, letter, 'I', nullptr, value), 0);
  }
  int branch(int32_t count, double cutoff, int32_t *created) {
    int32_t n = count;
    const int st = mip_branch(m.env, m.lp, m.lp->mip, &solve, m.types.data(), nullptr, cutoff, 5.0, rec, &n, node,
                              out, created, 0, 0);
    if (!st) {
      EXPECT_EQ(n, 0);
    }
    return st;
  }
  double lp_lb(int j) const { return m.lp->data->lb[j]; }
  double lp_ub(int j) const { return m.lp->data->ub[j]; }
  int64_t pc_count(int j, bool up) const {
    return up ? branch_pseudocost_count_up(solve.pseudocosts, j) : branch_pseudocost_count_down(solve.pseudocosts, j);
  }
};

TEST_F(Branching, ChildrenAtTheCutoffMakeNoNodeButTeachThePseudoCosts) {
  variable(0, 'D', 1, 2.4, 20.0);
  variable(1, 'U', 1, 2.4, 15.0);
  int32_t created = -1;
  ASSERT_EQ(branch(2, 15.0, &created), 0);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(deleted.seq, (std::vector<long long>{0, 1}));  // never the parent's 99
  EXPECT_EQ(deleted.wherefrom, (std::vector<int>{112, 112}));
  EXPECT_EQ(node->seq, 99);
  EXPECT_EQ(pc_count(1, false), 1);
  EXPECT_EQ(pc_count(1, true), 1);
  // From a parent at 5: the down child's bound 20 over 0.4; the up child,
  // at the cutoff 15, counts as just beyond it over 0.6.
  EXPECT_NEAR(solve.pseudocosts->down[1], 15.0 / 0.4, 1e-12);
  EXPECT_NEAR(solve.pseudocosts->up[1], (15.0 + 1e-10 + 15e-10 - 5.0) / 0.6, 1e-12);
  EXPECT_GT(solve.pseudocosts->up[1], 10.0 / 0.6);
  EXPECT_EQ(lp_lb(1), 0.0);
  EXPECT_EQ(lp_ub(1), 10.0);

  // A recognised pair never feeds the pseudo-costs, but its sequence numbers
  // are reported.
  deleted = {};
  listed(0, 2, 'L', 4);
  listed(1, 2, 'U', 3);
  rec[0].estimate = rec[1].estimate = 20.0;
  ASSERT_EQ(branch(2, 15.0, &created), 0);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(rec[0].kind, 'u');
  EXPECT_EQ(rec[1].kind, 'd');
  EXPECT_EQ(deleted.seq, (std::vector<long long>{2, 3}));
  EXPECT_EQ(pc_count(2, false) + pc_count(2, true), 0);
  EXPECT_EQ(solve.pseudocosts->total_down + solve.pseudocosts->total_up, 2);
}

TEST_F(Branching, InfeasibleChildIsPrunedWhateverTheCutoff) {
  variable(0, 'D', 0, 1.5, 5.0 + 2e37);
  variable(1, 'U', 0, 1.5, 5.0);
  int32_t created = -1;
  ASSERT_EQ(branch(2, 1e75, &created), 0);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(out[0], node);
  EXPECT_EQ(node->branch_dir, 'U');
  // Without incumbent the infeasible side's gain is estimated: counted, but
  // not in the average.
  EXPECT_EQ(pc_count(0, false), 1);
  EXPECT_EQ(solve.pseudocosts->avg_down, 1e-4);
}

TEST_F(Branching, SecondChildTakesOverTheParentWhenTheFirstIsPruned) {
  variable(0, 'D', 1, 2.4, 20.0);
  variable(1, 'U', 1, 2.4, 6.0);
  int32_t created = -1;
  ASSERT_EQ(branch(2, 15.0, &created), 0);
  ASSERT_EQ(created, 1);
  EXPECT_EQ(out[0], node);
  EXPECT_EQ(node->branch_dir, 'U');
  EXPECT_EQ(node->seq, 1);
  EXPECT_EQ(node->bound, 6.0);
  EXPECT_EQ(node->objective, 5.0);
  EXPECT_EQ(node->depth, 5);
  EXPECT_EQ(node->parent_number, 3);
  EXPECT_EQ(node->infeas_count, 2);
  EXPECT_EQ(node->infeas_sum, 0.7);
  // The parent's record is reported once with its handle and handed on.
  EXPECT_EQ(deleted.seq, (std::vector<long long>{0, 99}));
  EXPECT_EQ(deleted.handles[1], &parent_handle);
  EXPECT_EQ(node->ext->user_handle, 0);
  // Applied in place and listed for the node: x1 >= 3.
  EXPECT_EQ(lp_lb(1), 3.0);
  EXPECT_EQ(entries_of(ctl()->node_changes), (std::vector<Change>{{1, 'L', 3.0}}));
}

TEST_F(Branching, FirstChildInPlaceOthersPacked) {
  variable(0, 'D', 1, 2.4, 5.0);
  variable(1, 'U', 1, 2.4, 5.5);
  int st = 0;
  rec[1].changes = mipdata_bdlist_create(&st);
  ASSERT_EQ(mipdata_bdlist_add(rec[1].changes, 0, 'B', 'I', nullptr, 4.0), 0);
  rec[1].changes2 = mipdata_bdlist_create(&st);
  ASSERT_EQ(mipdata_bdlist_add(rec[1].changes2, 2, 'U', 'I', nullptr, 7.0), 0);
  int handle = 0;
  branch_worker_set_data(&rec[1], &handle);
  int32_t created = -1;
  ASSERT_EQ(branch(2, 1e75, &created), 0);
  ASSERT_EQ(created, 2);
  EXPECT_EQ(out[0], node);
  EXPECT_EQ(node->branch_dir, 'D');
  EXPECT_EQ(node->seq, 0);
  EXPECT_EQ(lp_ub(1), 2.0);
  EXPECT_EQ(lp_lb(0), 0.0);
  EXPECT_EQ(entries_of(ctl()->node_changes), (std::vector<Change>{{1, 'U', 2.0}}));

  BbNode *up = out[1];
  ASSERT_NE(up, nullptr);
  EXPECT_NE(up, node);
  EXPECT_EQ(up->packed, 'T');
  EXPECT_EQ(up->branch_dir, 'U');
  EXPECT_EQ(up->branch_col, 1);
  EXPECT_EQ(up->branch_value, 2.4);
  EXPECT_EQ(up->seq, 1);
  EXPECT_EQ(up->bound, 5.5);
  EXPECT_EQ(up->depth, 5);
  EXPECT_EQ(up->parent_number, 3);
  EXPECT_EQ(up->branch_distance, -1.0);
  // The fixing of an integer column is kept as two bounds; the second list
  // travels in the extension with the user's handle.
  EXPECT_EQ(up->entry_count, 2);
  ASSERT_NE(up->ext, nullptr);
  EXPECT_EQ(up->ext->user_handle, reinterpret_cast<int64_t>(&handle));
  EXPECT_EQ(entries_of(up->ext->changes2), (std::vector<Change>{{2, 'U', 7.0}}));
  EXPECT_EQ(deleted.seq, (std::vector<long long>{99}));
}

// A packed sibling holds the parent's changes and its own, never the first
// child's: unpacked, it describes exactly its sub-problem.
TEST_F(Branching, PackedSiblingUnpacksToItsOwnSubproblem) {
  ASSERT_EQ(mipdata_bdlist_add(ctl()->node_changes, 0, 'L', 'I', nullptr, 2.0), 0);
  variable(0, 'D', 1, 2.4, 5.0);
  variable(1, 'U', 1, 2.4, 5.0);
  int st = 0;
  for (int k = 0; k < 2; ++k) rec[k].changes = mipdata_bdlist_create(&st);
  ASSERT_EQ(mipdata_bdlist_add(rec[0].changes, 2, 'L', 'I', nullptr, 1.0), 0);
  ASSERT_EQ(mipdata_bdlist_add(rec[1].changes, 2, 'U', 'I', nullptr, 7.0), 0);
  int32_t created = -1;
  ASSERT_EQ(branch(2, 1e75, &created), 0);
  ASSERT_EQ(created, 2);
  std::vector<Change> first = entries_of(ctl()->node_changes);
  std::sort(first.begin(), first.end(), [](const Change &a, const Change &b) { return a.j < b.j; });
  EXPECT_EQ(first, (std::vector<Change>{{0, 'L', 2.0}, {1, 'U', 2.0}, {2, 'L', 1.0}}));

  mipdata_bdlist_clear(ctl()->node_changes);
  ASSERT_EQ(mip_unpack_node(m.env, m.lp, m.lp->mip, m.types.data(), out[1], 0), 0);
  ASSERT_EQ(node_apply_branching(ctl()->node_changes, out[1], m.types.data(), nullptr), 0);
  std::vector<double> lo, up;
  m.applied(entries_of(ctl()->node_changes), &lo, &up);
  EXPECT_EQ(lo, (std::vector<double>{2, 3, 0}));
  EXPECT_EQ(up, (std::vector<double>{10, 10, 7}));
}

TEST_F(Branching, PairsOfOneEntryListsBecomeVariableBranches) {
  struct Case {
    char la;
    double va;
    char lb;
    double vb;
    char ka, kb;
    double value;
  };
  const Case cases[] = {
      {'L', 4, 'U', 3, 'u', 'd', 3.5},
      {'U', 3, 'L', 4, 'd', 'u', 3.5},
      {'L', 4, 'U', 2, 'X', 'X', 0.0},
  };
  for (const Case &c : cases) {
    listed(0, 2, c.la, c.va);
    listed(1, 2, c.lb, c.vb);
    int32_t created = -1;
    ASSERT_EQ(branch(2, 1e75, &created), 0);
    ASSERT_EQ(created, 2);
    EXPECT_EQ(out[0]->branch_dir, c.ka);
    EXPECT_EQ(out[1]->branch_dir, c.kb);
    EXPECT_EQ(out[0]->branch_value, c.value);
    EXPECT_EQ(out[0]->branch_col, c.ka == 'X' ? -1 : 2);
    // The first child's bound is in the LP either way.
    if (c.la == 'L') {
      EXPECT_EQ(lp_lb(2), 4.0);
    } else {
      EXPECT_EQ(lp_ub(2), 3.0);
    }
    mip_node_free(m.env, &out[1]);
    int cols[2] = {2, 2};
    double box[2] = {0, 10};
    char lu[] = "LU";
    ASSERT_EQ(ZRVchgbds(m.env, m.lp, 2, cols, lu, box), 0);
    mipdata_bdlist_clear(ctl()->node_changes);
  }
}

// Cuts of the children go through the shared pool: each child's local list
// must name the cut it holds, although a cut was waiting in the thread's
// pool, the children share a cut (stored once) and one child repeats a cut
// the parent already has.
TEST_F(Branching, LocalCutListsNameTheRightSharedCuts) {
  CutPoolSet *set = solve.cut_pools;
  auto add = [&](CutPool *pool, int32_t a, int32_t b, double rhs) {
    int32_t idx[2] = {a, b}, dup = 0, slot = -1;
    double val[2] = {1.0, 1.0};
    ASSERT_EQ(cutpool_add_cut(m.env, pool, 1, 0, 2, CutSense::Less, rhs, idx, val, &dup, &slot), 0);
  };
  // The parent's local cut P (rhs 11) is shared and listed for the node.
  add(cutpool_set_get_pool(set, 0), 0, 1, 11);
  CutIndexList *seen = nullptr;
  ASSERT_EQ(cutpool_list_create(1, set, &seen), 0);
  ASSERT_EQ(cutpool_set_merge_thread(m.env, set, 0, nullptr, seen), 0);
  ASSERT_EQ(mipdata_local_cut_list_create(4, set, &ctl()->node_cuts), 0);
  ASSERT_EQ(mipdata_local_cut_list_add(ctl()->node_cuts, seen->entries[0], 0), 0);
  cutpool_list_free(&seen);
  // A cut W (rhs 12) waits in the thread's pool.
  add(cutpool_set_get_pool(set, 0), 1, 2, 12);

  variable(0, 'D', 1, 2.4, 5.0);
  variable(1, 'U', 1, 2.4, 5.0);
  for (int k = 0; k < 2; ++k) ASSERT_EQ(cutpool_create(m.env, 4, 16, CUTPOOL_SCALED, 0, nullptr, &rec[k].cuts), 0);
  add(rec[0].cuts, 0, 2, 13);  // A
  add(rec[0].cuts, 0, 1, 14);  // B
  add(rec[1].cuts, 0, 1, 14);  // B again
  add(rec[1].cuts, 0, 1, 11);  // P again
  add(rec[1].cuts, 1, 2, 15);  // C
  const int32_t rows = lp_num_rows(m.lp);
  int32_t created = -1;
  ASSERT_EQ(branch(2, 1e75, &created), 0);
  ASSERT_EQ(created, 2);

  auto rhs_of = [&](const LocalCutList *l) {
    std::vector<double> r;
    for (int32_t k = 0; k < mipdata_local_cut_count(l); ++k) {
      Cut *c = nullptr;
      EXPECT_EQ(cutpool_get_cut(set->shared, l->cut_indices->entries[k], &c), 0);
      r.push_back(c ? c->rhs : -1);
    }
    return r;
  };
  const LocalCutList *first = ctl()->node_cuts;
  EXPECT_EQ(rhs_of(first), (std::vector<double>{11, 13, 14}));
  EXPECT_EQ(std::vector<int32_t>(first->rows, first->rows + 3), (std::vector<int32_t>{0, rows, rows + 1}));
  ASSERT_EQ(lp_num_rows(m.lp), rows + 2);
  std::vector<double> rhs(2);
  ASSERT_EQ(ZRVgetrhs(m.env, m.lp, rhs.data(), rows, rows + 1), 0);
  EXPECT_EQ(rhs, (std::vector<double>{13, 14}));

  ASSERT_NE(out[1]->ext, nullptr);
  const LocalCutList *second = out[1]->ext->cuts;
  EXPECT_EQ(rhs_of(second), (std::vector<double>{11, 14, 15}));
  EXPECT_EQ(cutpool_live_count(rec[1].cuts), 2);  // P dropped from the record
  // Every distinct cut of the children reached the shared pool once: P, A,
  // B, C; W still waits for its thread's merge.
  EXPECT_EQ(cutpool_live_count(set->shared), 4);
  EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(set, 0)), 1);
}

// Every allocation of a branching with two surviving children, cuts and
// lists fails in turn: either nothing changed (before any node), or exactly
// the child in the parent's record is left; every sequence number lives in a
// node or is reported deleted once.
TEST_F(Branching, FailuresKeepOnlyTheChildInTheParentsRecord) {
  auto add = [&](CutPool *pool, double rhs) {
    int32_t idx[2] = {0, 2}, dup = 0, slot = -1;
    double val[2] = {1.0, 1.0};
    ASSERT_EQ(cutpool_add_cut(m.env, pool, 1, 0, 2, CutSense::Less, rhs, idx, val, &dup, &slot), 0);
  };
  for (int k = 0; k < 2; ++k) ASSERT_EQ(cutpool_create(m.env, 4, 16, CUTPOOL_SCALED, 0, nullptr, &rec[k].cuts), 0);
  int outcomes[3] = {0, 0, 0};
  for (int nth = 1; nth < 400; ++nth) {
    BbNode *saved = node_create();
    *saved = *node;
    saved->ext = nullptr;
    deleted = {};
    variable(0, 'D', 1, 2.4, 5.0);
    variable(1, 'U', 1, 2.4, 5.5);
    add(rec[0].cuts, 13 + nth);
    add(rec[1].cuts, 14 + nth);
    const int64_t seqs[2] = {rec[0].seq, rec[1].seq};
    int32_t created = -1;
    int st;
    bool fired;
    {
      FailAllocation f(nth);
      st = branch(2, 1e75, &created);
      fired = f.fired();
    }
    if (!fired) {
      ASSERT_EQ(st, 0);
      ASSERT_EQ(created, 2);
      mip_node_free(m.env, &saved);
      break;
    }
    auto reported = [&](int64_t s) { return std::count(deleted.seq.begin(), deleted.seq.end(), s); };
    if (created == 0) {
      // Before any node: the parent is as it was.
      EXPECT_EQ(st, 1001) << nth;
      EXPECT_EQ(node->depth, saved->depth) << nth;
      EXPECT_EQ(node->seq, 99) << nth;
      EXPECT_TRUE(deleted.seq.empty()) << nth;
      ++outcomes[0];
    } else {
      EXPECT_EQ(st, 9012) << nth;
      EXPECT_EQ(created, 1) << nth;
      EXPECT_EQ(out[0], node) << nth;
      EXPECT_EQ(out[1], nullptr) << nth;
      EXPECT_EQ(reported(seqs[1]), 1) << nth;
      EXPECT_EQ(reported(seqs[0]) + (node->seq == seqs[0] ? 1 : 0), 1) << nth;
      ++outcomes[1];
    }
    // Back to the parent for the next round.
    NodeExtension *e = node->ext;
    *node = *saved;
    node->ext = e;
    node->seq = 99;
    mip_node_free(m.env, &saved);
    for (int k = 0; k < 2; ++k) cutpool_clear(m.env, rec[k].cuts);
    mipdata_bdlist_clear(ctl()->node_changes);
    ++outcomes[2];
  }
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[1], 0);
}

}  // namespace
