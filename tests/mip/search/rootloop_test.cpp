// The root cut loop: its settings from the run's cut levels, the progress
// test and the stall counter, and whole loops on a small knapsack with no
// separator, and with a test separator in the covers entry of the separator
// table that adds a valid cover.
#include "mip/search/root/root_cut_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/run/control_record.h"
#include "mip/search/mip_driver.h"
#include "mip/search/nodes/open_node.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "runtime/params.h"

namespace {

// ---------------------------------------------------------------------------
// Settings.

MipCutLevels auto_levels() {
  MipCutLevels c{};
  c.objective_disjunction = -1;
  return c;
}

void all_off(MipCutLevels *c) {
  c->covers = c->gub_covers = c->cliques = c->implied_bounds = c->flow_paths = c->zero_half = c->mcf =
      c->tightening = c->flow_covers = c->mir = c->gomory = c->lift_project = c->disjunctive = c->bqp_cuts = -1;
}

TEST(RootLoopSettings, FamiliesPassesAndStallFromTheLevels) {
  int st = 0;
  Environment *env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  MipSolveRecord rec{};
  const RootLoopShape shape{20, 10, 10, 5, 2, 0, 0};  // not wide, mixed columns

  struct Case {
    const char *what;
    void (*levels)(MipCutLevels *);
    uint32_t mask;
    int separates;
  };
  const uint32_t rescans = kRootPoolRescans;
  const uint32_t all_auto =
      rescans | cut_family_bits(CutType::Covers, CutType::GubCovers, CutType::Gcs, CutType::Cliques,
                                CutType::ImpliedBounds, CutType::FlowPaths, CutType::ZeroHalf, CutType::Mcf,
                                CutType::Tighten, CutType::Mir);
  const Case cases[] = {
      {"automatic", [](MipCutLevels *) {}, all_auto, 1},
      {"all off", all_off, rescans, 0},
      {"GUB covers alone",
       [](MipCutLevels *c) {
         all_off(c);
         c->gub_covers = 0;
       },
       rescans | cut_family_bit(CutType::GubCovers), 1},
      {"covers level 1: no GCS",
       [](MipCutLevels *c) {
         c->covers = 1;
         c->gub_covers = -1;
       },
       all_auto & ~(cut_family_bit(CutType::Gcs) | cut_family_bit(CutType::GubCovers)), 1},
      {"MIR off keeps flow covers in the MIR bit, drops GCS", [](MipCutLevels *c) { c->mir = -1; },
       all_auto & ~cut_family_bit(CutType::Gcs), 1},
  };
  for (const Case &c : cases) {
    rec.cut = auto_levels();
    c.levels(&rec.cut);
    rec.cut.objective_disjunction = -1;
    RootLoopSettings s;
    mip_root_loop_settings(env, &rec, &shape, &s);
    EXPECT_EQ(s.family_mask, c.mask) << c.what;
    EXPECT_EQ(mip_root_loop_separates(&s), c.separates) << c.what;
  }

  // Objective disjunction alone: nothing separates before the second
  // stage, which brings it, so the passes go on until it starts.
  all_off(&rec.cut);
  rec.cut.objective_disjunction = 0;
  {
    RootLoopSettings s;
    mip_root_loop_settings(env, &rec, &shape, &s);
    EXPECT_EQ(s.family_mask, rescans);
    EXPECT_EQ(s.second_stage, 0);
    EXPECT_EQ(mip_root_loop_separates(&s), 1);
    s.second_stage = 1;
    EXPECT_EQ(mip_root_loop_separates(&s), 0);
  }

  // Pass limit: CUTPASS, else 3 under emphasis 1, else unlimited.
  rec.cut = auto_levels();
  RootLoopSettings s;
  mip_root_loop_settings(env, &rec, &shape, &s);
  EXPECT_EQ(s.pass_limit, ROOT_PASSES_UNLIMITED);
  EXPECT_EQ(s.gomory_left, 2);   // armed from the first pass
  EXPECT_EQ(s.second_stage, 1);  // objective disjunction off
  EXPECT_EQ(s.stall_limit, 2);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPEMPHASIS, 1), 0);
  mip_root_loop_settings(env, &rec, &shape, &s);
  EXPECT_EQ(s.pass_limit, 3);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_CUTPASS, 1), 0);
  mip_root_loop_settings(env, &rec, &shape, &s);
  EXPECT_EQ(s.pass_limit, 1);
  // After two restarts the stall limit is 2r + 2; with the stage delay the
  // second-stage budgets start empty.
  rec.summary.restart_count = 2;
  ASSERT_EQ(ZRVsetintparam(env, 2082, 1), 0);
  mip_root_loop_settings(env, &rec, &shape, &s);
  EXPECT_EQ(s.stall_limit, 6);
  EXPECT_EQ(s.rowlimit_stall_limit, 1);
  EXPECT_EQ(s.gomory_left, 0);
  EXPECT_EQ(s.second_stage, 0);
  EXPECT_EQ(s.gomory_passes, 2);
  ZRVcloseZARNO(&env);
}

// ---------------------------------------------------------------------------
// Progress and stall.

TEST(RootLoopProgress, ThresholdAfterRestartsAndRecordBound) {
  RootProgressInput in{};
  in.p = 100;
  in.q = 100.0001;
  in.record_bound = -1e75;
  in.other_root_bound = -1e75;
  in.intinf_prev = in.intinf_now = 10;
  struct Case {
    int64_t j;
    int32_t restarts;
    double record;
    int progress;
  };
  // Base threshold 5e-6 * k * 201: 0.001 at k = 1. A gain of 1e-4 beats it
  // only when k = 0, which after a restart holds up to j = 10.
  const Case cases[] = {
      {1, 0, -1e75, 0},  {5, 1, -1e75, 1}, {10, 1, -1e75, 1}, {11, 1, -1e75, 0},
      {0, 0, -1e75, 1},  // the first pass is always progress
      {5, 1, 200, 0},    // a record bound above p raises the threshold to 10
  };
  for (const Case &c : cases) {
    in.j = c.j;
    in.restarts = c.restarts;
    in.record_bound = c.record;
    EXPECT_EQ(mip_root_pass_progress(&in), c.progress) << "j " << c.j << " restarts " << c.restarts;
  }
  in.j = 5;
  in.restarts = 1;
  in.record_bound = 200;
  EXPECT_DOUBLE_EQ(mip_root_progress_threshold(&in), 10.0);
  in.other_root_bound = 300;  // the other side's bound is higher: rule off
  EXPECT_DOUBLE_EQ(mip_root_progress_threshold(&in), 1e-10);
  // Fewer infeasibilities by at least j, and a positive pass limit, count.
  in.j = 3;
  in.record_bound = -1e75;
  in.q = in.p;
  in.intinf_now = 7;
  EXPECT_EQ(mip_root_pass_progress(&in), 1);
  in.intinf_now = 8;
  EXPECT_EQ(mip_root_pass_progress(&in), 0);
  in.cut_passes = 4;
  EXPECT_EQ(mip_root_pass_progress(&in), 1);
}

// The neighbourhood searches of the root loop wait for three passes, 1e8
// units of LP work and a thousandth off the incumbent since their last run.
TEST(RootLoopProgress, SpacedHeuristicsAfterPassesWorkAndProgress) {
  struct Case {
    int64_t mark_pass, j;
    uint64_t mark_work, work;
    double mark_incumbent, incumbent;
    int due;
  };
  const Case cases[] = {
      {0, 3, 0, 100000000, 1e75, 1e75, 0},      // no incumbent yet
      {0, 3, 0, 100000000, 1e75, 50.0, 1},      // the first incumbent
      {0, 2, 0, 100000000, 1e75, 50.0, 0},      // two passes only
      {0, 3, 5, 100000004, 1e75, 50.0, 0},      // work one unit short
      {4, 7, 50, 200000000, 100.0, 99.95, 0},   // incumbent improved by less than a thousandth
      {4, 7, 50, 200000000, 100.0, 99.8, 1},
      {4, 9, 50, 200000000, 100.0, 100.0, 0},   // the same incumbent
      {4, 9, 500, 100, 1e75, 5.0, 0},           // a counter below the mark
  };
  for (const Case &c : cases) {
    const RootSpacedMark mark{c.mark_pass, c.mark_work, c.mark_incumbent};
    EXPECT_EQ(mip_root_spaced_heuristics_due(&mark, c.j, c.work, c.incumbent), c.due)
        << "pass " << c.j << " work " << c.work << " incumbent " << c.incumbent;
  }
}

TEST(RootLoopProgress, SecondStageArmsOnceThenSeparationStops) {
  RootLoopSettings s{};
  s.family_mask = cut_family_bit(CutType::Covers) | kRootPoolRescans;
  s.gomory_passes = 2;
  s.landp_passes = 10;
  s.disj_passes = 5;
  s.stall_limit = 2;
  s.rowlimit_stall_limit = 1;
  s.objdisj_level = 0;
  int32_t stall = 0;
  // Progress with new iterations: unchanged.
  mip_root_stall_update(&s, &stall, 1, 50, 40, 0);
  EXPECT_EQ(stall, 0);
  // No progress twice: the second stage starts, budgets armed, ObjDisj on,
  // stall back to 0.
  mip_root_stall_update(&s, &stall, 0, 60, 50, 0);
  mip_root_stall_update(&s, &stall, 0, 70, 60, 0);
  EXPECT_EQ(s.second_stage, 1);
  EXPECT_EQ(stall, 0);
  EXPECT_EQ(s.gomory_left, 2);
  EXPECT_EQ(s.landp_left, 10);
  EXPECT_EQ(s.disj_left, 5);
  EXPECT_TRUE(s.family_mask & cut_family_bit(CutType::ObjectiveDisjunctive));
  // No new iterations since the last separating pass: straight to the
  // limit, and after the second stage everything stops.
  mip_root_stall_update(&s, &stall, 1, 70, 70, 0);
  EXPECT_EQ(s.family_mask, 0u);
  EXPECT_EQ(s.gomory_left + s.landp_left + s.disj_left, 0);
  // The row limit stops separation at its own stall limit.
  RootLoopSettings r{};
  r.family_mask = cut_family_bit(CutType::Covers);
  r.stall_limit = 4;
  r.rowlimit_stall_limit = 1;
  r.gomory_left = 1;
  int32_t st2 = 0;
  mip_root_stall_update(&r, &st2, 0, 10, 5, 1);
  EXPECT_EQ(r.family_mask, 0u);
  EXPECT_EQ(r.gomory_left, 0);
}

// ---------------------------------------------------------------------------
// Whole loops on min -x0 - x1, 3 x0 + 3 x1 <= 4 over binaries: the root LP
// has value -4/3; the cover x0 + x1 <= 1 is valid and gives -1.

// The covers entry of the separator table, as a test fills it: counts its
// calls and, when asked, adds the cover within the round's limits.
// With `tighten` set it adds x0 + b x1 <= 1 with b = 0.7, 0.8, 0.9 and 1 on
// its first four calls, one each, and nothing after: each valid (only the
// unit points and 0 are integral) and each raising the bound to b - 2.
int separator_calls = 0;
int add_cover = 0;
int tighten = 0;
int cover_separator(MipSepRound *call, const void *, int32_t *cuts, int64_t *nonzeros) {
  ++separator_calls;
  if (tighten && separator_calls > 4) return 0;
  if (!add_cover || call->cut_limit < 1 || call->nonzero_limit < 2) return 0;
  int32_t ind[2] = {0, 1};
  double val[2] = {1, tighten ? 0.6 + 0.1 * separator_calls : 1.0};
  int32_t dup = 0, slot = -1;
  const int st = cutpool_set_add_cut(call->env, call->solve->cut_pools, call->thread, cut_type_code(CutType::Covers),
                                     0, 2, CutSense::Less, 1.0, ind, val, &dup, &slot);
  if (!st && !dup) {
    *cuts = 1;
    *nonzeros = 2;
  }
  return st;
}

const SeparatorEntry kTestCovers = {"test covers", CutType::Covers, 10, 1, nullptr, cover_separator, nullptr, nullptr};

class RootLoopTest : public MipTest {
 protected:
  std::string results;
  ZRVLPptr node_lp = nullptr;
  BbNode *root = nullptr;
  MipSolveRecord *rec = nullptr;

  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
    separator_calls = add_cover = tighten = 0;
    ASSERT_EQ(mip_separator_register(&kTestCovers), 0);
    for (ZRVLPptr p : {lp, (ZRVLPptr) nullptr}) {
      int st = 0;
      ZRVLPptr q = p ? p : (node_lp = ZRVcreateprob(env, &st, "node"));
      ASSERT_NE(q, nullptr);
      double obj[2] = {-1, -1}, lb[2] = {0, 0}, ub[2] = {1, 1};
      ASSERT_EQ(ZRVnewcols(env, q, 2, obj, lb, ub, nullptr, nullptr), 0);
      int beg = 0, ind[2] = {0, 1};
      double val[2] = {3, 3}, rhs = 4;
      char sense = 'L';
      ASSERT_EQ(ZRVaddrows(env, q, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
      ASSERT_EQ(lp_flush_pending(env, q), 0);
    }
    char types[] = {'B', 'B'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    // The loop's tests count the test separator's cuts: the library's
    // Gomory, lift-and-project and zero-half cuts (the row halved:
    // x0 + x1 <= 1) would cut the knapsack's point off as well.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FRACCUTS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LANDPCUTS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ZEROHALFCUTS, -1), 0);
  }
  void TearDown() override {
    mip_separator_unregister(&kTestCovers);
    if (root) mip_node_free(env, &root);
    if (node_lp) ZRVfreeprob(env, &node_lp);
    MipTest::TearDown();
  }
  // The run's records, made after the parameters they read were set.
  void records() {
    // The loop's own work, without the root heuristics (whose packing of the
    // node needs the search's node records).
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    rec = lp->mip->solve;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_NE(rec->cut_pools, nullptr);
    rec->cut_limit = 100;
    rec->lp_nz_limit = 1000;
    root = node_create();
    ASSERT_NE(root, nullptr);
    root->bound = -1e37;
  }
  int run(RootLoopReport *report) {
    int again = -1;
    const int st = mip_root_loop(env, lp, lp, node_lp, nullptr, nullptr, 1, nullptr, &root, &again, report);
    EXPECT_EQ(again, 0);
    return st;
  }
};

TEST_F(RootLoopTest, PassCountsWithoutSeparators) {
  struct Case {
    const char *what;
    int64_t cutpass;
    int32_t emphasis;
    bool all_off;
    int64_t separating;
    int64_t passes;
  };
  const Case cases[] = {
      {"defaults: the first empty pass ends the loop", 0, 0, false, 1, 1},
      {"one pass", 1, 0, false, 1, 1},
      {"emphasis 1 with no pass limit", 0, 1, false, 1, 1},
      {"every family off and no user cuts: no separation", 0, 0, true, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_CUTPASS, c.cutpass), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPEMPHASIS, c.emphasis), 0);
    for (int p : {ZRV_PARAM_COVERS, ZRV_PARAM_GUBCOVERS, ZRV_PARAM_CLIQUES, ZRV_PARAM_IMPLBD, ZRV_PARAM_FLOWPATHS,
                  ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_MCFCUTS, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_MIRCUTS,
                  ZRV_PARAM_FRACCUTS, ZRV_PARAM_LANDPCUTS, ZRV_PARAM_DISJCUTS})
      ASSERT_EQ(ZRVsetintparam(env, p, c.all_off ? -1 : 0), 0);
    // The tightened-row cuts (hidden 2080) would cut the knapsack's point
    // off (3x0 + 3x1 <= 4 strengthens to 2x0 + 2x1 <= 2): their family
    // stays off in a loop meant to find nothing.
    ASSERT_EQ(ZRVsetintparam(env, 2080, -1), 0);
    // So do the Gomory and lift-and-project cuts (x0 + x1 <= 1) and the
    // zero-half cuts (the row halved).
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FRACCUTS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LANDPCUTS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ZEROHALFCUTS, -1), 0);
    if (lp->mip && lp->mip->control) mipdata_solve_state_free(env, lp);
    records();
    if (c.all_off) {
      // Levels decide, not parameters: the run's levels are off while the
      // user's parameters go back to automatic.
      for (int p : {ZRV_PARAM_COVERS, ZRV_PARAM_MIRCUTS}) ASSERT_EQ(ZRVsetintparam(env, p, 0), 0);
    }
    separator_calls = 0;
    RootLoopReport report;
    EXPECT_EQ(run(&report), 0) << errors;
    EXPECT_EQ(report.separating_passes, c.separating);
    EXPECT_EQ(report.passes, c.passes);
    EXPECT_EQ(report.cuts_added, 0);
    EXPECT_NEAR(report.last_objective, -4.0 / 3.0, 1e-9);
    EXPECT_EQ(node_lp->data->nrows, 1);
    EXPECT_EQ(separator_calls > 0, c.separating > 0);
    EXPECT_NE(root, nullptr);  // handed back
    mip_node_free(env, &root);
  }
}

TEST_F(RootLoopTest, ValidCoverRaisesTheRootBound) {
  records();
  add_cover = 1;
  RootLoopReport report;
  EXPECT_EQ(run(&report), 0) << errors;
  EXPECT_NEAR(report.first_objective, -4.0 / 3.0, 1e-9);
  EXPECT_NEAR(report.last_objective, -1.0, 1e-9);
  EXPECT_EQ(report.cuts_added, 1);
  // The cut is a row of the LP: x0 + x1 <= 1.
  ASSERT_EQ(node_lp->data->nrows, 2);
  int nz = 0, beg = 0, ind[4], surplus = 0;
  double val[4];
  ASSERT_EQ(ZRVgetrows(env, node_lp, &nz, &beg, ind, val, 4, &surplus, 1, 1), 0);
  ASSERT_EQ(nz, 2);
  EXPECT_DOUBLE_EQ(val[0], 1.0);
  EXPECT_DOUBLE_EQ(val[1], 1.0);
  double rhs = 0;
  ASSERT_EQ(ZRVgetrhs(env, node_lp, &rhs, 1, 1), 0);
  EXPECT_DOUBLE_EQ(rhs, 1.0);
  ASSERT_NE(root, nullptr);
  EXPECT_NEAR(root->bound, -1.0, 1e-9);
  EXPECT_NEAR(rec->root_lp_objective, -1.0, 1e-9);
  MipCutStatistics stats;
  mip_cut_statistics_fill(env, rec, nullptr, &stats);
  results.clear();
  mip_cut_statistics_print(env, &stats);
  EXPECT_NE(results.find("Cover cuts applied:  1\n"), std::string::npos) << results;
}

// Separators that keep finding cuts: the pass limit decides how many
// separating passes run; with no limit the loop goes on until the fourth cut
// makes the root point integral.
TEST_F(RootLoopTest, PassLimitWithSeparatorsThatKeepFinding) {
  struct Case {
    const char *what;
    int64_t cutpass;
    int32_t emphasis;
    int64_t separating, cuts;
    double bound;
  };
  const Case cases[] = {
      {"one pass", 1, 0, 1, 1, -1.3},
      {"emphasis 1 with no pass limit: three passes", 0, 1, 3, 3, -1.1},
      {"the pass limit before the emphasis", 2, 1, 2, 2, -1.2},
      {"defaults: until the root point is integral", 0, 0, 4, 4, -1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_CUTPASS, c.cutpass), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPEMPHASIS, c.emphasis), 0);
    if (node_lp->data->nrows > 1) {
      ASSERT_EQ(ZRVdelrows(env, node_lp, 1, node_lp->data->nrows - 1), 0);
    }
    ASSERT_EQ(lp_flush_pending(env, node_lp), 0);
    if (lp->mip && lp->mip->control) mipdata_solve_state_free(env, lp);
    records();
    separator_calls = 0;
    add_cover = tighten = 1;
    RootLoopReport report;
    EXPECT_EQ(run(&report), 0) << errors;
    EXPECT_EQ(report.cuts_added, c.cuts);
    EXPECT_EQ(report.separating_passes, c.separating);
    EXPECT_NEAR(report.last_objective, c.bound, 1e-9);
    ASSERT_NE(root, nullptr);
    EXPECT_NEAR(root->bound, c.bound, 1e-9);
    mip_node_free(env, &root);
  }
}

// The tightening cuts x0 + b x1 <= 1 each leave the previous one slack by
// 0.1 at the next LP point (x1 = 1, x0 = 1 - b): from the second pass on
// those rows leave the LP for the reserve pool, and the active list keeps
// matching the cut rows that stay, as the count of active cuts says.
TEST_F(RootLoopTest, SlackCutRowsLeaveBetweenPasses) {
  records();
  add_cover = tighten = 1;
  RootLoopReport report;
  EXPECT_EQ(run(&report), 0) << errors;
  EXPECT_EQ(report.cuts_added, 4);
  EXPECT_NEAR(report.last_objective, -1.0, 1e-9);
  const int32_t cut_rows = node_lp->data->nrows - 1;
  EXPECT_LE(cut_rows, 2);
  EXPECT_GE(cutpool_live_count(rec->reserve_cut_pool), 2);
  const CutIndexList *active = cutpool_set_active_list(rec->cut_pools);
  ASSERT_EQ(active->count, cut_rows);
  EXPECT_EQ(lp->mip->control->active_cuts, cut_rows);
  for (int32_t j = 0; j < cut_rows; ++j) {
    Cut *cut = nullptr;
    ASSERT_EQ(cutpool_list_get_cut(active, j, &cut), 0);
    int nz = 0, beg = 0, ind[2], surplus = 0;
    double val[2], rhs = 0;
    ASSERT_EQ(ZRVgetrows(env, node_lp, &nz, &beg, ind, val, 2, &surplus, 1 + j, 1 + j), 0);
    ASSERT_EQ(ZRVgetrhs(env, node_lp, &rhs, 1 + j, 1 + j), 0);
    ASSERT_EQ(nz, cut->nnz);
    EXPECT_EQ(rhs, cut->rhs);
    for (int k = 0; k < nz; ++k) EXPECT_EQ(val[k], cut->values[k]);
  }
  EXPECT_EQ(cutpool_set_type_counts(rec->cut_pools)[cut_type_code(CutType::Covers)], cut_rows);
}

// Every allocation of a loop that adds a cover, failed in turn: the loop
// answers 0 or 1001 (negated when the LP solve printed it), hands the root back (never frees it twice or loses
// it), and leaves at most the cut's row in the LP.
TEST_F(RootLoopTest, FailedAllocationsHandTheRootBack) {
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    if (root) mip_node_free(env, &root);
    if (node_lp->data->nrows > 1) {
      ASSERT_EQ(ZRVdelrows(env, node_lp, 1, node_lp->data->nrows - 1), 0);
    }
    ASSERT_EQ(lp_flush_pending(env, node_lp), 0);
    if (lp->mip && lp->mip->control) mipdata_solve_state_free(env, lp);
    records();
    add_cover = 1;
    int st = -1, again = -1;
    bool fired = false;
    {
      FailAllocation fail(n);
      st = mip_root_loop(env, lp, lp, node_lp, nullptr, nullptr, 1, nullptr, &root, &again, nullptr);
      fired = fail.fired();
    }
    EXPECT_TRUE(st == 0 || std::abs(st) == 1001) << st;  // negative: already printed
    EXPECT_NE(root, nullptr);
    EXPECT_LE(node_lp->data->nrows, 2);
    if (!fired) {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(node_lp->data->nrows, 2);
      break;
    }
    ASSERT_LT(n, 100000);
  }
}

// Every family off but a user cut waiting in the user-cut pool: the loop
// still separates, takes the violated user cut into the LP and raises the
// bound; the families' separators are never called.
TEST_F(RootLoopTest, UserCutsKeepTheLoopWithEveryFamilyOff) {
  for (int p : {ZRV_PARAM_COVERS, ZRV_PARAM_GUBCOVERS, ZRV_PARAM_CLIQUES, ZRV_PARAM_IMPLBD, ZRV_PARAM_FLOWPATHS,
                ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_MCFCUTS, ZRV_PARAM_FLOWCOVERS, ZRV_PARAM_MIRCUTS, ZRV_PARAM_FRACCUTS,
                ZRV_PARAM_LANDPCUTS, ZRV_PARAM_DISJCUTS, 2080})
    ASSERT_EQ(ZRVsetintparam(env, p, -1), 0);
  records();
  ASSERT_NE(rec->user_cut_pool, nullptr);
  int32_t ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(cutpool_add_cut(nullptr, rec->user_cut_pool, 15, 0, 2, CutSense::Less, 1.0, ind, val, nullptr, nullptr),
            0);
  add_cover = 1;
  RootLoopReport report;
  EXPECT_EQ(run(&report), 0) << errors;
  EXPECT_GE(report.separating_passes, 1);
  EXPECT_EQ(report.cuts_added, 1);
  EXPECT_NEAR(report.last_objective, -1.0, 1e-9);
  EXPECT_EQ(separator_calls, 0);
}

// The root cut selection: a separator that adds 300 valid near-parallel cuts
// x0 + (1 - k 1e-4) x1 <= 1 in its first call leaves at most the row cap of
// a one-row model (150) in the root LP and sets the rest aside in the
// reserve pool; with the selection off (hidden 2124 at -1) every cut
// becomes a row.
int flood_calls = 0;
int flood(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  if (flood_calls++ > 0) return 0;
  for (int k = 0; k < 300; ++k) {
    int32_t ind[2] = {0, 1};
    double val[2] = {1, 1 - 1e-4 * k};
    int32_t dup = 0, slot = -1;
    if (int st = cutpool_set_add_cut(round->env, round->solve->cut_pools, round->thread, cut_type_code(CutType::Mir),
                                     0, 2, CutSense::Less, 1.0, ind, val, &dup, &slot))
      return st;
    if (!dup) {
      ++*cuts;
      *nonzeros += 2;
    }
  }
  return 0;
}

const SeparatorEntry kFlood = {"near-parallel flood", CutType::Mir, 10, 1, nullptr, flood, nullptr, nullptr};

TEST_F(RootLoopTest, CutSelectionKeepsItsCapsOfNearParallelCuts) {
  ASSERT_EQ(mip_separator_register(&kFlood), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_CUTPASS, 1), 0);
  for (int selection : {0, -1}) {
    SCOPED_TRACE(testing::Message() << "2124 = " << selection);
    ASSERT_EQ(ZRVsetintparam(env, 2124, selection), 0);
    if (lp->mip && lp->mip->control) mipdata_solve_state_free(env, lp);
    if (root) mip_node_free(env, &root);
    records();
    rec->cut_limit = 1000;
    rec->lp_nz_limit = 10000;
    ASSERT_NE(rec->reserve_cut_pool, nullptr);
    flood_calls = 0;
    RootLoopReport report;
    EXPECT_EQ(run(&report), 0) << errors;
    EXPECT_EQ(flood_calls, 1);
    const int32_t reserved = cutpool_live_count(rec->reserve_cut_pool);
    if (selection == 0) {
      EXPECT_GE(report.cuts_added, 1);
      EXPECT_LE(report.cuts_added, 150);
      EXPECT_GE(report.cuts_added + reserved, 250) << "what is not kept is set aside, not lost";
    } else {
      EXPECT_GT(report.cuts_added, 150);
      EXPECT_EQ(reserved, 0);
    }
    // The LP returns to its model row for the next case.
    const int extra = node_lp->data->nrows - 1;
    if (extra > 0) ASSERT_EQ(ZRVdelrows(env, node_lp, 1, extra), 0);
  }
  mip_separator_unregister(&kFlood);
}

TEST_F(RootLoopTest, BadInputKeepsTheRoot) {
  records();
  int again = -1;
  BbNode *none = nullptr;
  EXPECT_EQ(mip_root_loop(env, lp, lp, node_lp, nullptr, nullptr, 1, nullptr, &none, &again, nullptr), 1004);
  EXPECT_EQ(mip_root_loop(env, lp, lp, nullptr, nullptr, nullptr, 1, nullptr, &root, &again, nullptr), 1004);
  EXPECT_EQ(mip_root_loop(nullptr, lp, lp, node_lp, nullptr, nullptr, 1, nullptr, &root, &again, nullptr), 1002);
  EXPECT_NE(root, nullptr);
}

}  // namespace

namespace {

// An infeasible root LP decides the run at the root: 103 without an
// incumbent, the root node counted and freed. A node limit of 0 lets the
// loop run one node and answers 106 without an incumbent, the limit back
// at 0.
TEST_F(RootLoopTest, DecidedRootAndNodeLimitZero) {
  records();
  MipControl *control = lp->mip->control;
  control->node_limit = 0;
  RootLoopReport report;
  EXPECT_EQ(run(&report), 106) << errors;
  EXPECT_EQ(control->node_limit, 0);
  EXPECT_NE(root, nullptr);
  EXPECT_EQ(control->current_node, nullptr);

  control->node_limit = 1000;
  int beg = 0, ind[2] = {0, 1};
  double val[2] = {1, 1}, rhs = 3;
  char sense = 'G';
  ASSERT_EQ(ZRVaddrows(env, node_lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, node_lp), 0);
  EXPECT_EQ(run(&report), 103) << errors;
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(report.separating_passes, 0);
}

}  // namespace
