// The separator table and the separation round: entries ordered by priority
// whatever order they register in, selected by the bit of their cut type,
// budgets shared across separators (kept after a failure), each call counted
// in the run of the cut-pool set, a worker's run cloned and merged back, and
// the pool rescans that the library registers.
#include "mip/lp/separation_round.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/solve_record.h"

namespace {

// What the test separators saw and what they report: per separator the
// limit each call got, and the cuts and nonzeros to report (or a status).
struct Script {
  std::vector<int32_t> order;   // separators in call order
  std::vector<int32_t> limits;  // limit per call
  std::vector<int> states;      // the state value each call saw (-1: none)
  int32_t report_cuts[3] = {};
  int64_t report_nnz[3] = {};
  int fail[3] = {};
  int inits = 0, clones = 0, exits = 0;
};
Script *g_script = nullptr;

template <int K>
int scripted(MipSepRound *call, const void *state, int32_t *cuts, int64_t *nnz) {
  g_script->order.push_back(K);
  g_script->limits.push_back(call->cut_limit);
  g_script->states.push_back(state ? *static_cast<const int *>(state) : -1);
  if (g_script->fail[K]) return g_script->fail[K];
  *cuts = std::min<int32_t>(g_script->report_cuts[K], call->cut_limit);
  *nnz = g_script->report_nnz[K];
  return 0;
}

// The state of separator 0: a number that init sets to 7 and a clone to 8.
int init_state(Environment *, void **state) {
  ++g_script->inits;
  *state = new int(7);
  return 0;
}
int clone_state(const void *, void **copy) {
  ++g_script->clones;
  *copy = new int(8);
  return 0;
}
void exit_state(void *state) {
  ++g_script->exits;
  delete static_cast<int *>(state);
}

// Registered in the order mir, covers, cliques; run covers, cliques, mir.
// The test entries lead the table: priorities above the library's own.
const SeparatorEntry kCovers = {"test covers", CutType::Covers, kSeparatorPriorityEnumCovers + 30, 1, init_state,
                                scripted<0>, clone_state, exit_state};
const SeparatorEntry kCliques = {"test cliques", CutType::Cliques, kSeparatorPriorityEnumCovers + 20, 1, nullptr,
                                 scripted<1>, nullptr, nullptr};
const SeparatorEntry kMir = {"test mir", CutType::Mir, kSeparatorPriorityEnumCovers + 10, 2, nullptr, scripted<2>,
                             nullptr, nullptr};

class SeparateTest : public ::testing::Test {
 protected:
  Script script;
  std::unique_ptr<MipSolveRecord> rec = std::make_unique<MipSolveRecord>();
  double x[2] = {0.5, 0.5};
  MipSepRound round{};

  void SetUp() override {
    g_script = &script;
    for (const SeparatorEntry *e : {&kMir, &kCovers, &kCliques}) ASSERT_EQ(mip_separator_register(e), 0);
    ASSERT_EQ(cutpool_set_create(nullptr, 1, CUTPOOL_SCALED, &rec->cut_pools), 0);
    round.solve = rec.get();
    round.x = x;
    round.per_call_limit = 100;
    round.cut_budget = 1000;
    round.nonzero_budget = 10000;
  }
  void TearDown() override {
    cutpool_set_free(&rec->cut_pools, nullptr);
    cutpool_free(&rec->user_cut_pool);
    for (const SeparatorEntry *e : {&kMir, &kCovers, &kCliques}) mip_separator_unregister(e);
    g_script = nullptr;
  }
  const SeparatorStats &stats(const SeparatorEntry *e) {
    const SeparatorStats *s = separator_run_stats(cutpool_set_separators(rec->cut_pools), e);
    EXPECT_NE(s, nullptr);
    static const SeparatorStats kNone{};
    return s ? *s : kNone;
  }
};

}  // namespace

// The table holds the test entries first (their priorities lead), the
// library's own separators after them and its pool rescans last, in
// non-increasing priority; a second registration, an entry without a
// separate function and a frequency below 1 are refused.
TEST_F(SeparateTest, TableOrderedByPriority) {
  std::vector<std::string> names;
  for (int32_t k = 0; k < mip_separator_count(); ++k) {
    names.push_back(mip_separator_at(k)->name);
    if (k > 0) EXPECT_GE(mip_separator_at(k - 1)->priority, mip_separator_at(k)->priority) << names.back();
  }
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"test covers", "test cliques", "test mir"}));
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
            (std::vector<std::string>{"user-cut pool rescan", "reserve pool rescan"}));
  const int32_t count = mip_separator_count();
  EXPECT_NE(mip_separator_register(&kCovers), 0);
  const SeparatorEntry no_function = {"none", CutType::Gomory, 5, 1, nullptr, nullptr, nullptr, nullptr};
  const SeparatorEntry never = {"never", CutType::Gomory, 5, 0, nullptr, scripted<1>, nullptr, nullptr};
  EXPECT_NE(mip_separator_register(&no_function), 0);
  EXPECT_NE(mip_separator_register(&never), 0);
  EXPECT_EQ(mip_separator_count(), count);
}

// Which separators a mask runs, in the table's order; bits that select
// nothing leave the budgets as they were.
TEST_F(SeparateTest, MaskSelectsByCutType) {
  struct Case {
    uint32_t mask;
    std::vector<int32_t> order;
  };
  const Case cases[] = {
      {cut_family_bit(CutType::FlowCovers), {}},
      {cut_family_bit(CutType::Covers), {0}},
      {cut_family_bits(CutType::Mir, CutType::Covers), {0, 2}},
      {cut_family_bits(CutType::Mir, CutType::Cliques, CutType::Covers, CutType::Gomory), {0, 1, 2}},
  };
  for (int32_t s = 0; s < 3; ++s) script.report_cuts[s] = 1, script.report_nnz[s] = 2;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    script.order.clear();
    round.mask = c.mask;
    round.cut_budget = 1000;
    round.nonzero_budget = 10000;
    ASSERT_EQ(mip_separation_round(&round), 0);
    EXPECT_EQ(script.order, c.order);
    EXPECT_EQ(round.cut_budget, 1000 - int64_t(c.order.size()));
    EXPECT_EQ(round.nonzero_budget, 10000 - 2 * int64_t(c.order.size()));
  }
}

// Per-call limit 5 with 3 cuts left: the first separator may add 3, those
// after it 0.
TEST_F(SeparateTest, PerCallLimitCappedByBudget) {
  round.per_call_limit = 5;
  round.cut_budget = 3;
  script.report_cuts[0] = 3;
  round.mask = cut_family_bits(CutType::Covers, CutType::Cliques, CutType::Mir);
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
  script.report_cuts[0] = 2;
  script.report_nnz[0] = 7;
  script.report_cuts[1] = 4;
  script.fail[1] = 1001;
  round.mask = cut_family_bits(CutType::Covers, CutType::Cliques, CutType::Mir);
  EXPECT_EQ(mip_separation_round(&round), 1001);
  EXPECT_EQ(script.order, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(round.cut_budget, 998);
  EXPECT_EQ(round.nonzero_budget, 9993);
}

// A separator of frequency 2 runs when the run's node count is even.
TEST_F(SeparateTest, FrequencyFollowsNodeCount) {
  round.mask = cut_family_bits(CutType::Covers, CutType::Mir);
  for (int64_t nodes : {0, 1, 2, 3}) {
    rec->counters.nodes_done = nodes;
    ASSERT_EQ(mip_separation_round(&round), 0);
  }
  EXPECT_EQ(script.order, (std::vector<int32_t>{0, 2, 0, 0, 2, 0}));
}

// Calls, cuts, failures and time are counted per separator in the set's
// run; a state made once by init reaches every call; a worker's set clones
// the state, counts on its own and hands its counts to the parent when its
// cuts are merged.
TEST_F(SeparateTest, RunCountsAndWorkerClone) {
  EXPECT_EQ(script.inits, 1);
  script.report_cuts[0] = 2;
  round.mask = cut_family_bits(CutType::Covers, CutType::Cliques);
  ASSERT_EQ(mip_separation_round(&round), 0);
  ASSERT_EQ(mip_separation_round(&round), 0);
  EXPECT_EQ(stats(&kCovers).calls, 2);
  EXPECT_EQ(stats(&kCovers).cuts, 4);
  EXPECT_EQ(stats(&kCovers).failures, 0);
  EXPECT_EQ(stats(&kCliques).calls, 2);
  EXPECT_EQ(stats(&kCliques).failures, 2);
  EXPECT_GE(stats(&kCovers).nanoseconds, 0);
  EXPECT_EQ(stats(&kMir).calls, 0);

  CutPoolSet *child = nullptr;
  ASSERT_EQ(cutpool_set_create_for(nullptr, 1, CUTPOOL_SCALED, rec->cut_pools, 0, &child), 0);
  EXPECT_EQ(script.clones, 1);
  CutPoolSet *main_set = rec->cut_pools;
  rec->cut_pools = child;
  ASSERT_EQ(mip_separation_round(&round), 0);
  rec->cut_pools = main_set;
  EXPECT_EQ(script.states, (std::vector<int>{7, -1, 7, -1, 8, -1}));
  EXPECT_EQ(separator_run_stats(cutpool_set_separators(child), &kCovers)->calls, 1);
  int32_t position = 0;
  ASSERT_EQ(cutpool_set_merge_child(nullptr, rec->cut_pools, child, &position), 0);
  EXPECT_EQ(stats(&kCovers).calls, 3);
  EXPECT_EQ(stats(&kCovers).cuts, 6);
  EXPECT_EQ(stats(&kCliques).failures, 3);
  // Merged counts leave the child: a second merge adds nothing.
  ASSERT_EQ(cutpool_set_merge_child(nullptr, rec->cut_pools, child, &position), 0);
  EXPECT_EQ(stats(&kCovers).calls, 3);
  cutpool_set_free(&child, nullptr);
  EXPECT_EQ(script.exits, 1);
  cutpool_set_free(&rec->cut_pools, nullptr);
  EXPECT_EQ(script.exits, 2);
}

// The user-cut pool rescan moves violated cuts (by more than 0.1) into the
// thread's pool under the call's limit, charges the budgets and counts its
// call; the reserve rescan finds no pool and adds nothing.
TEST_F(SeparateTest, UserPoolRescanTakesViolatedCuts) {
  ASSERT_EQ(cutpool_create(nullptr, 50, 500, CUTPOOL_SCALED, 1, nullptr, &rec->user_cut_pool), 0);
  int32_t ind[] = {0, 1};
  double val[] = {1, 1};
  // At x = (0.5, 0.5): violated by 0.5, by 0.05, and satisfied.
  for (double rhs : {0.5, 0.95, 2.0})
    ASSERT_EQ(cutpool_add_cut(nullptr, rec->user_cut_pool, cut_type_code(CutType::User), 0, 2, CutSense::Less, rhs,
                              ind, val, nullptr, nullptr),
              0);
  round.mask = cut_family_bits(CutType::ModelTable, CutType::Reserve);
  ASSERT_EQ(mip_separation_round(&round), 0);
  EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(rec->cut_pools, 0)), 1);
  EXPECT_EQ(round.cut_budget, 999);
  EXPECT_EQ(round.nonzero_budget, 9998);
  EXPECT_TRUE(script.order.empty());
  const SeparatorRun *run = cutpool_set_separators(rec->cut_pools);
  const SeparatorStats *user = nullptr, *reserve = nullptr;
  for (int32_t k = 0; k < run->count; ++k) {
    if (std::string(run->entry[k]->name) == "user-cut pool rescan") user = &run->stats[k];
    if (std::string(run->entry[k]->name) == "reserve pool rescan") reserve = &run->stats[k];
  }
  ASSERT_TRUE(user && reserve);
  EXPECT_EQ(user->calls, 1);
  EXPECT_EQ(user->cuts, 1);
  EXPECT_EQ(reserve->calls, 1);
  EXPECT_EQ(reserve->failures, 1);
}
