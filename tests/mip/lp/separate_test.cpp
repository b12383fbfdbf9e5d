// The separation round: the separator table walked in order under the
// family mask, budgets shared across separators (kept after a failure), the
// general-constraint family skipped once covers were collected, and the
// user-pool rescan.
#include "mip/lp/separate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "mip/lp/cutpool.h"
#include "mip/lp/cutset.h"
#include "mip/solverec.h"

namespace {

// What the test separators saw and what they report: per slot the limit
// each call got, and the cuts and nonzeros to report (or a status).
struct Script {
  std::vector<int32_t> order;   // slots in call order
  std::vector<int32_t> limits;  // limit per call
  int32_t report_cuts[MIP_SEP_SLOT_COUNT] = {};
  int64_t report_nnz[MIP_SEP_SLOT_COUNT] = {};
  int fail[MIP_SEP_SLOT_COUNT] = {};
  bool add_cover = false;  // the covers separator puts a real cover into the thread pool
};
Script *g_script = nullptr;

template <int Slot>
int scripted(MipSepRound *call, int32_t *cuts, int64_t *nnz) {
  g_script->order.push_back(Slot);
  g_script->limits.push_back(call->cut_limit);
  if (g_script->fail[Slot]) return g_script->fail[Slot];
  if (Slot == MIP_SEP_COVERS && g_script->add_cover) {
    int32_t ind[] = {0, 1};
    double val[] = {1, 1};
    int32_t dup = 0, slot = -1;
    EXPECT_EQ(cutpool_set_add_cut(nullptr, call->solve->cut_pools, call->thread, MIP_CUTTYPE_COVERS, 0, 2,
                                  CutSense::Less, 1, ind, val, &dup, &slot),
              0);
  }
  *cuts = std::min<int32_t>(g_script->report_cuts[Slot], call->cut_limit);
  *nnz = g_script->report_nnz[Slot];
  return 0;
}

template <int... S>
void install(std::integer_sequence<int, S...>) {
  ((mip_separators[S].run = S < MIP_SEP_USER_POOL ? &scripted<S> : mip_separators[S].run), ...);
}

class SeparateTest : public ::testing::Test {
 protected:
  MipSeparatorEntry saved[MIP_SEP_SLOT_COUNT];
  Script script;
  std::unique_ptr<MipSolveRecord> rec = std::make_unique<MipSolveRecord>();
  double x[2] = {0.5, 0.5};
  MipSepRound round{};

  void SetUp() override {
    std::memcpy(saved, mip_separators, sizeof saved);
    g_script = &script;
    install(std::make_integer_sequence<int, MIP_SEP_USER_POOL>{});
    rec->cut.lift_project = -1;
    ASSERT_EQ(cutpool_set_create(nullptr, 1, CUTPOOL_SCALED, &rec->cut_pools), 0);
    round.solve = rec.get();
    round.x = x;
    round.per_call_limit = 100;
    round.cut_budget = 1000;
    round.nonzero_budget = 10000;
  }
  void TearDown() override {
    std::memcpy(mip_separators, saved, sizeof saved);
    g_script = nullptr;
    cutpool_set_free(&rec->cut_pools, nullptr);
    cutpool_free(&rec->user_cut_pool);
  }
};

}  // namespace

// Which separators a mask runs, in the round's order; bits that select
// nothing leave the budgets as they were.
TEST_F(SeparateTest, MaskSelectsSeparatorsInTableOrder) {
  struct Case {
    uint32_t mask;
    std::vector<int32_t> slots;
  };
  const Case cases[] = {
      {MIP_FAMILY_FLOWCOVERS, {}},
      {MIP_FAMILY_POOL, {}},
      {MIP_FAMILY_COVERS, {MIP_SEP_ENUM_COVER, MIP_SEP_COVERS, MIP_SEP_INDICATOR}},
      {MIP_FAMILY_GUB | MIP_FAMILY_LOCALCOVER, {MIP_SEP_COVERS}},
      {MIP_FAMILY_LOCALIMPL | MIP_FAMILY_IMPLBD, {MIP_SEP_IMPLIED_BOUNDS}},
      {MIP_FAMILY_GOMORY | MIP_FAMILY_MIR | MIP_FAMILY_CLIQUES | MIP_FAMILY_BQP | MIP_FAMILY_DISJUNCTIVE,
       {MIP_SEP_CLIQUES, MIP_SEP_MIR_FLOW, MIP_SEP_DISJUNCTIVE, MIP_SEP_GOMORY, MIP_SEP_BQP}},
      {MIP_FAMILY_TIGHTEN | MIP_FAMILY_ZEROHALF | MIP_FAMILY_GCS | MIP_FAMILY_MCF | MIP_FAMILY_FLOWPATHS |
           MIP_FAMILY_OBJDISJ | MIP_FAMILY_LIFTPROJECT,
       {MIP_SEP_GCS, MIP_SEP_ZERO_HALF, MIP_SEP_FLOW_PATHS, MIP_SEP_MCF, MIP_SEP_TIGHTEN, MIP_SEP_OBJ_DISJ,
        MIP_SEP_LIFT_PROJECT}},
  };
  for (int32_t s = 0; s < MIP_SEP_USER_POOL; ++s) script.report_cuts[s] = 1, script.report_nnz[s] = 2;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    script.order.clear();
    round.mask = c.mask;
    round.cut_budget = 1000;
    round.nonzero_budget = 10000;
    ASSERT_EQ(mip_separation_round(&round), 0);
    EXPECT_EQ(script.order, c.slots);
    EXPECT_EQ(round.cut_budget, 1000 - int64_t(c.slots.size()));
    EXPECT_EQ(round.nonzero_budget, 10000 - 2 * int64_t(c.slots.size()));
  }
}

// An unset separator adds nothing: the round with the table as shipped runs
// and leaves the budgets.
TEST_F(SeparateTest, UnsetSeparatorsAddNothing) {
  std::memcpy(mip_separators, saved, sizeof saved);
  round.mask = 0xFFFFFFFFu & ~(MIP_FAMILY_USERPOOL | MIP_FAMILY_RESERVE);
  ASSERT_EQ(mip_separation_round(&round), 0);
  EXPECT_EQ(round.cut_budget, 1000);
  EXPECT_EQ(round.nonzero_budget, 10000);
}

// Per-call limit 5 with 3 cuts left: the first separator may add 3, those
// after it 0.
TEST_F(SeparateTest, PerCallLimitCappedByBudget) {
  round.per_call_limit = 5;
  round.cut_budget = 3;
  script.report_cuts[MIP_SEP_COVERS] = 3;
  round.mask = MIP_FAMILY_GUB | MIP_FAMILY_CLIQUES | MIP_FAMILY_ZEROHALF;
  ASSERT_EQ(mip_separation_round(&round), 0);
  EXPECT_EQ(script.limits, (std::vector<int32_t>{3, 0, 0}));
  EXPECT_EQ(round.cut_budget, 0);
  round.cut_budget = 50;
  script.limits.clear();
  ASSERT_EQ(mip_separation_round(&round), 0);
  EXPECT_EQ(script.limits, (std::vector<int32_t>{5, 5, 5}));
}

// A failing separator ends the round with its status; what earlier ones
// added stays subtracted and later ones do not run.
TEST_F(SeparateTest, FailureKeepsWhatWasSubtracted) {
  script.report_cuts[MIP_SEP_COVERS] = 2;
  script.report_nnz[MIP_SEP_COVERS] = 7;
  script.report_cuts[MIP_SEP_CLIQUES] = 4;
  script.fail[MIP_SEP_CLIQUES] = 1001;
  round.mask = MIP_FAMILY_GUB | MIP_FAMILY_CLIQUES | MIP_FAMILY_MIR;
  EXPECT_EQ(mip_separation_round(&round), 1001);
  EXPECT_EQ(script.order, (std::vector<int32_t>{MIP_SEP_COVERS, MIP_SEP_CLIQUES}));
  EXPECT_EQ(round.cut_budget, 998);
  EXPECT_EQ(round.nonzero_budget, 9993);
}

// The general-constraint family runs only while the thread has collected no
// cover: not after covers found earlier in the same round.
TEST_F(SeparateTest, GcsSkippedAfterCovers) {
  round.mask = MIP_FAMILY_GCS;
  ASSERT_EQ(mip_separation_round(&round), 0);
  EXPECT_EQ(script.order, (std::vector<int32_t>{MIP_SEP_GCS}));
  script.order.clear();
  script.add_cover = true;
  round.mask = MIP_FAMILY_GUB | MIP_FAMILY_GCS;
  ASSERT_EQ(mip_separation_round(&round), 0);
  EXPECT_EQ(script.order, (std::vector<int32_t>{MIP_SEP_COVERS}));
  // The cover stays with the thread: a later round skips it too.
  script.order.clear();
  round.mask = MIP_FAMILY_GCS;
  ASSERT_EQ(mip_separation_round(&round), 0);
  EXPECT_TRUE(script.order.empty());
}

// The user-pool rescan moves violated cuts (by more than 0.1) into the
// thread's pool under the call's limit and charges the budgets.
TEST_F(SeparateTest, UserPoolRescanTakesViolatedCuts) {
  ASSERT_EQ(cutpool_create(nullptr, 50, 500, CUTPOOL_SCALED, 1, nullptr, &rec->user_cut_pool), 0);
  int32_t ind[] = {0, 1};
  double val[] = {1, 1};
  // At x = (0.5, 0.5): violated by 0.5, by 0.05, and satisfied.
  for (double rhs : {0.5, 0.95, 2.0})
    ASSERT_EQ(cutpool_add_cut(nullptr, rec->user_cut_pool, 15, 0, 2, CutSense::Less, rhs, ind, val, nullptr, nullptr),
              0);
  round.mask = MIP_FAMILY_USERPOOL | MIP_FAMILY_RESERVE;
  ASSERT_EQ(mip_separation_round(&round), 0);
  EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(rec->cut_pools, 0)), 1);
  EXPECT_EQ(round.cut_budget, 999);
  EXPECT_EQ(round.nonzero_budget, 9998);
  EXPECT_TRUE(script.order.empty());
}
