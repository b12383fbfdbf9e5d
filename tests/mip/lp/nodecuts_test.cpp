// The node cut loop on a hand-solved node LP (max x + y, x + 2y <= 4,
// 3x + y <= 6: 2.8 at (1.6, 1.2)) with test separators installed in the
// separator table: family frequency, progress, the cut-pass switch, the
// trial modes, a trial proving the node infeasible and the end of the loop
// on a re-solve without iterations.
#include "mip/lp/node_cut_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../mip_fixture.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/lp_solve.h"
#include "mip/lp/node_local_lists.h"
#include "mip/lp/separation_round.h"
#include "mip/run/control_record.h"
#include "mip/search/nodes/run_records.h"
#include "mip/run/solve_record.h"
#include "mip/run/worker_context.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

struct TestCut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  CutSense sense;
  double rhs;
};

// The cuts the test cover separator finds, and the calls per separator.
std::vector<TestCut> g_cuts;
int g_cover_calls = 0, g_clique_calls = 0, g_impl_rows_calls = 0;

int cover_separator(MipSepRound *call, const void *, int32_t *cuts, int64_t *nnz) {
  ++g_cover_calls;
  for (TestCut &c : g_cuts) {
    int32_t dup = 0, slot = -1;
    if (int st = cutpool_set_add_cut(call->env, call->solve->cut_pools, call->thread, cut_type_code(CutType::Covers), 0,
                                     int32_t(c.ind.size()), c.sense, c.rhs, c.ind.data(), c.val.data(), &dup, &slot))
      return st;
    *cuts += 1;
    *nnz += int64_t(c.ind.size());
  }
  return 0;
}

int clique_separator(MipSepRound *, const void *, int32_t *, int64_t *) {
  ++g_clique_calls;
  return 0;
}

const SeparatorEntry kTestCovers = {"test covers", CutType::Covers, 20, 1, nullptr, cover_separator, nullptr, nullptr};
const SeparatorEntry kTestCliques = {"test cliques", CutType::Cliques, 10, 1, nullptr, clique_separator, nullptr,
                                     nullptr};

int count_impl_rows(Environment *, MipSolveRecord *, Problem *, MipData *, MipLpContext *, int32_t *, int32_t *rows) {
  ++g_impl_rows_calls;
  *rows = 0;
  return 0;
}

class NodeCutsTest : public MipTest {
 protected:
  ZRVLPptr node = nullptr;
  MipSolveRecord *rec = nullptr;
  MipControl *control = nullptr;
  MipNodeCutHooks saved_hooks;
  double obj = 0;
  int64_t its = 0;
  int32_t outcome = MIP_NODE_FRACTIONAL;
  char types[2] = {'I', 'I'};

  void SetUp() override {
    MipTest::SetUp();
    saved_hooks = mip_node_cut_hooks;
    // These LPs carry no type letters: the loop classifies by LP status and
    // the control record's fractional count.
    mip_node_cut_hooks.classify = nullptr;
    g_cuts.clear();
    g_cover_calls = g_clique_calls = g_impl_rows_calls = 0;
    ASSERT_EQ(mip_separator_register(&kTestCovers), 0);
    ASSERT_EQ(mip_separator_register(&kTestCliques), 0);
    add_cols(2);
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamCutFamilyAuto.number, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamCutTrial.number, 1), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    rec = lp->mip->solve;
    control = lp->mip->control;
    if (!rec->cut_pools) {
      ASSERT_EQ(cutpool_set_create(env, 2, CUTPOOL_SCALED, &rec->cut_pools), 0);
    }
    rec->cut_limit = rec->lp_row_limit = 1000;
    rec->lp_nz_limit = 1000000;
    rec->summary.cut_passes = 0;
    MipCutLevels off;
    std::memset(&off, 0, sizeof off);
    off.covers = off.cliques = 2;
    off.gub_covers = off.flow_covers = off.flow_paths = off.implied_bounds = off.local_implied = -1;
    off.mir = off.zero_half = off.mcf = off.local_covers = off.tightening = off.bqp_cuts = -1;
    off.gomory = off.disjunctive = off.lift_project = off.objective_disjunction = off.proof_level = -1;
    rec->cut = off;
    make_node();
  }
  void TearDown() override {
    mip_separator_unregister(&kTestCovers);
    mip_separator_unregister(&kTestCliques);
    mip_node_cut_hooks = saved_hooks;
    if (node) ZRVfreeprob(env, &node);
    if (lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, 2, nullptr);
    MipTest::TearDown();
  }
  void make_node() {
    int st = 0;
    node = ZRVcreateprob(env, &st, "node");
    double c[] = {1, 1}, lb[] = {0, 0}, ub[] = {10, 10}, rhs[] = {4, 6}, val[] = {1, 2, 3, 1};
    char sense[] = {'L', 'L'};
    int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    ASSERT_EQ(ZRVnewcols(env, node, 2, c, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVaddrows(env, node, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, node, -1), 0);
    ASSERT_EQ(mip_solve_lp(env, rec, node, lp->mip, nullptr, lp->data->ctype, MIP_LP_ALG_DUAL, nullptr, &its, nullptr,
                           &obj, control->node_x),
              0);
    ASSERT_NEAR(obj, -2.8, 1e-9);
  }
  int run(int32_t allow = 1) {
    outcome = MIP_NODE_FRACTIONAL;
    MipWorker w;
    mip_worker_init(&w, env, env, nullptr, lp, rec, node, lp->mip, lp->mip->control, 0, 0, 1);
    return mip_node_cut_loop(&w, nullptr, allow, MIP_LP_ALG_DUAL, &its, &obj, &outcome);
  }
  int32_t rows() { return ZRVgetnumrows(env, node); }
};

}  // namespace

// A family is tried at every (failures / 10 + 1)-th node.
TEST(NodeCutFamilies, FrequencyFollowsFailures) {
  struct Case {
    int64_t nodes, failures;
    bool set;
  };
  const Case cases[] = {{0, 0, true},   {7, 0, true},   {7, 9, true},  {7, 10, false},
                        {8, 10, true},  {8, 25, false}, {9, 25, true}, {21, 205, true}};
  for (const Case &c : cases) {
    int64_t failures[CUT_TYPE_COUNT] = {};
    failures[cut_type_code(CutType::ImpliedBounds)] = c.failures;
    uint32_t mask = cut_family_bit(CutType::GubCovers);
    mip_cut_family_frequency_test(c.nodes, failures, cut_type_code(CutType::ImpliedBounds), &mask);
    EXPECT_EQ(mask, cut_family_bit(CutType::GubCovers) | (c.set ? cut_family_bit(CutType::ImpliedBounds) : 0u))
        << c.nodes << " " << c.failures;
  }
}

// Progress: an objective gain above 5e-4 (|p| + |q| + 1), an infeasibility
// drop above 9 unless the raised-threshold mode is on, or an integral
// previous outcome.
TEST_F(NodeCutsTest, ProgressTest) {
  struct Case {
    int mode;
    int32_t prev_outcome, prev_inf, inf;
    double p, q;
    int expected;
  };
  const Case cases[] = {
      {1, 4, 5, 5, -10.0, -9.99, 0},  // gain 0.01 below t = 0.010495
      {1, 4, 5, 5, -10.0, -9.98, 1},
      {1, 4, 20, 10, -10.0, -10.0, 1},
      {1, 4, 20, 11, -10.0, -10.0, 0},
      {3, 4, 20, 10, -10.0, -10.0, 0},
      {3, 0, 5, 5, -10.0, -10.0, 1},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(ZRVsetintparam(env, kParamCutTrial.number, c.mode), 0);
    EXPECT_EQ(mip_cut_progress_test(env, rec, 0, c.prev_outcome, c.prev_inf, c.inf, c.p, c.q), c.expected)
        << c.mode << " " << c.p << " " << c.q << " " << c.prev_inf << " " << c.inf;
  }
  // The special MIR rule takes the raised-threshold mode: no infeasibility
  // clause.
  ASSERT_EQ(ZRVsetintparam(env, kParamCutTrial.number, 1), 0);
  EXPECT_EQ(mip_cut_progress_test(env, rec, 1, 4, 20, 10, -10.0, -10.0), 0);
}

TEST_F(NodeCutsTest, NonzeroCount) {
  EXPECT_EQ(lp_nonzero_count(node), 4);
  int st = 0;
  ZRVLPptr empty = ZRVcreateprob(env, &st, "empty");
  EXPECT_EQ(lp_nonzero_count(empty), 0);
  ZRVfreeprob(env, &empty);
}

// No family at nodes with the cut-pass switch at -1, or where the caller
// bars separation: the LP and the outcome stay.
TEST_F(NodeCutsTest, CutPassOffOrNotAllowedSeparatesNothing) {
  g_cuts = {{{0, 1}, {1, 1}, CutSense::Less, 2.5}};
  struct Case {
    int64_t passes;
    int32_t allow;
    int calls;
  };
  for (const Case &c : {Case{-1, 1, 0}, Case{0, 0, 0}, Case{0, 1, 1}}) {
    SCOPED_TRACE(c.passes);
    TearDown();
    SetUp();
    g_cuts = {{{0, 1}, {1, 1}, CutSense::Less, 2.5}};
    rec->summary.cut_passes = c.passes;
    ASSERT_EQ(run(c.allow), 0);
    EXPECT_EQ(g_cover_calls, c.calls);
    EXPECT_EQ(rows(), 2 + c.calls);
    EXPECT_EQ(outcome, MIP_NODE_FRACTIONAL);
  }
}

// A cut that raises the bound by 0.001: the trial at mode 2 finds the gain
// too small and drops it (the next family is then searched); at mode 1 it
// is kept after the trial; at mode -1 it is kept without a trial and ends
// the search.
TEST_F(NodeCutsTest, TrialModes) {
  struct Case {
    int mode;
    int32_t rows;
    int clique_calls;
    double obj;
  };
  for (const Case &c : {Case{2, 2, 1, -2.8}, Case{1, 3, 0, -2.799}, Case{-1, 3, 0, -2.799}}) {
    SCOPED_TRACE(c.mode);
    TearDown();
    SetUp();
    g_cuts = {{{0, 1}, {1, 1}, CutSense::Less, 2.799}};
    ASSERT_EQ(ZRVsetintparam(env, kParamCutTrial.number, c.mode), 0);
    const int64_t its_before = its;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(g_clique_calls, c.clique_calls);
    EXPECT_NEAR(obj, c.obj, 1e-9);
    EXPECT_EQ(outcome, MIP_NODE_FRACTIONAL);
    EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(rec->cut_pools, 0)), 0);
    if (c.mode == -1) {
      EXPECT_GT(its, its_before);
    }
  }
}

// A trial that proves the node infeasible: outcome 1, the trial row gone
// from the LP and the cut gone from the pool; the search stops.
TEST_F(NodeCutsTest, InfeasibleTrialPrunesWithoutTrialRows) {
  g_cuts = {{{0, 1}, {1, 1}, CutSense::Greater, 5.0}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(outcome, MIP_NODE_INFEASIBLE);
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(g_clique_calls, 0);
  EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(rec->cut_pools, 0)), 0);
  EXPECT_EQ(cutpool_set_shared_live_count(rec->cut_pools), 0);
}

// The loop goes on only while a re-solve does iterations: a kept cut the LP
// point satisfies changes nothing and ends the loop after one round; a
// binding one starts a second round.
TEST_F(NodeCutsTest, ResolveWithoutIterationsEndsLoop) {
  struct Case {
    TestCut cut;
    int rounds;
  };
  const Case cases[] = {{{{0}, {1}, CutSense::Less, 5.0}, 1}, {{{0, 1}, {1, 1}, CutSense::Less, 2.5}, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rounds);
    TearDown();
    SetUp();
    ASSERT_EQ(ZRVsetintparam(env, kParamCutTrial.number, -1), 0);
    mip_node_cut_hooks.implication_rows = count_impl_rows;
    g_cuts = {c.cut};
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(outcome, MIP_NODE_FRACTIONAL);
    EXPECT_EQ(g_impl_rows_calls, c.rounds);
  }
}

// The run's records reach the loop through the hooks their owners install:
// the run record's node-growth average decides whether automatic families
// are tested (a shrinking tree tests none), and the pseudo-cost averages
// raise the progress threshold of the raised-threshold mode.
TEST_F(NodeCutsTest, RunRecordsAndPseudoCostsReachTheLoop) {
  ASSERT_NE(mip_node_cut_hooks.growth_average, nullptr);
  ASSERT_NE(mip_node_cut_hooks.pseudocost_min_average, nullptr);
  RunRecordList *runs = nullptr;
  ASSERT_EQ(runrec_list_create(&runs, 1), 0);
  RunRecord *run_record = nullptr;
  ASSERT_EQ(runrec_list_append(env, runs, 2, 2, &run_record), 0);
  run_record->nodes_processed = 10;
  for (double growth : {-0.5, 0.5}) {
    SCOPED_TRACE(growth);
    TearDown();
    SetUp();
    rec->run_record = run_record;
    run_record->growth_avg = growth;
    rec->cut.covers = 0;  // automatic: enabled only by the frequency test
    ASSERT_EQ(ZRVsetintparam(env, kParamCutFamilyAuto.number, 0), 0);
    g_cuts = {{{0, 1}, {1, 1}, CutSense::Less, 2.5}};
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(g_cover_calls, growth > 0 ? 1 : 0);
    rec->run_record = nullptr;
  }
  runrec_list_destroy(&runs);

  // Averages 0.05 and 0.08: in mode 3 a gain of 0.1 stays below 10 x 0.05.
  PseudoCostTable *table = nullptr;
  ASSERT_EQ(branch_pseudocost_create_n(env, &table, 2), 0);
  table->avg_down = 0.05;
  table->avg_up = 0.08;
  PseudoCostTable *saved_table = rec->pseudocosts;
  rec->pseudocosts = table;
  ASSERT_EQ(ZRVsetintparam(env, kParamCutTrial.number, 3), 0);
  EXPECT_EQ(mip_cut_progress_test(env, rec, 0, 4, 5, 5, -10.0, -9.9), 0);
  EXPECT_EQ(mip_cut_progress_test(env, rec, 0, 4, 5, 5, -10.0, -9.4), 1);
  rec->pseudocosts = saved_table;
  branch_pseudocost_free(&table);
}

// With hidden 2113 set and a diversity filter on the MIP, the pool family
// (bit 17) is searched: it has no separator, so it counts a failure and
// finds nothing. Without a MIP problem the loop refuses with 1009.
TEST_F(NodeCutsTest, DiversityFilterEnablesThePoolFamily) {
  TearDown();
  types[0] = 'B';
  SetUp();
  int cols[] = {0};
  double weights[] = {1}, ref[] = {0};
  ASSERT_EQ(ZRVaddsolnpooldivfilter(env, lp, 0.0, 1.0, 1, cols, weights, ref, "near"), 0);
  for (int on : {0, 1}) {
    SCOPED_TRACE(on);
    rec->sep_fails[cut_type_code(CutType::Pool)] = 0;
    ASSERT_EQ(ZRVsetintparam(env, kParamPoolGapSearch.number, on), 0);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(rec->sep_fails[cut_type_code(CutType::Pool)], on);
    EXPECT_EQ(outcome, MIP_NODE_FRACTIONAL);
  }
  outcome = MIP_NODE_FRACTIONAL;
  MipWorker w;
  mip_worker_init(&w, env, env, nullptr, nullptr, rec, node, lp->mip, lp->mip->control, 0, 0, 1);
  EXPECT_EQ(mip_node_cut_loop(&w, nullptr, 1, MIP_LP_ALG_DUAL, &its, &obj, &outcome), 1009);
}

// Implication candidates hold at the node that found them: one left from an
// earlier node never becomes a row here (without an implication table it
// could not even be built) and the list is empty after the loop.
TEST_F(NodeCutsTest, CandidatesOfAnEarlierNodeAreDropped) {
  ASSERT_EQ(ZRVsetintparam(env, kParamCutTrial.number, -1), 0);
  ASSERT_EQ(mipdata_impl_cand_create(&control->impl_candidates), 0);
  ASSERT_EQ(mipdata_impl_cand_add(control->impl_candidates, 0, 1.0), 0);
  g_cuts = {{{0}, {1}, CutSense::Less, 5.0}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(mipdata_impl_cand_len(control->impl_candidates), 0);
  EXPECT_EQ(rows(), 3);
  EXPECT_EQ(mipdata_local_impl_count(control->node_impls), 0);
}
