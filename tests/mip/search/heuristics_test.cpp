// The heuristic table: entries walked in priority order at the points of
// their timing, within their depth and frequency, the found solution
// reported, and a failure ending the walk; the user-callback adapter the
// library registers does nothing while no callback is installed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mip/heur/heuristic_table.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"

namespace {

// The stubs below append their names here, so a test can compare which entries ran and in what
// order.
std::vector<std::string> g_runs;
// Return code of shallow; nonzero makes it the failing entry.
int g_fail = 0;

int finds(const HeuristicCall *, int32_t *found, double *objective) {
  g_runs.push_back("finds");
  *found = 1;
  *objective = 42.0;
  return 0;
}
int shallow(const HeuristicCall *, int32_t *, double *) {
  g_runs.push_back("shallow");
  return g_fail;
}
int every_third(const HeuristicCall *, int32_t *, double *) {
  g_runs.push_back("every third");
  return 0;
}

// The limit of -1 leaves depth unrestricted: this entry still runs at depth 5.
const HeuristicEntry kFinds = {"test finds", HEUR_NODE | HEUR_NEW_INCUMBENT, 10, 1, -1, false, finds};
// Highest priority of the three, so it runs first wherever it is eligible; depth 2 is its limit.
const HeuristicEntry kShallow = {"test shallow", HEUR_NODE | HEUR_ROOT_LOOP, 20, 1, 2, true, shallow};
// Frequency 3 is measured against the node count: it runs at 3 nodes and is skipped at 4.
const HeuristicEntry kEveryThird = {"test every third", HEUR_NODE, 5, 3, -1, false, every_third};

class HeuristicTable : public ::testing::Test {
 protected:
  std::unique_ptr<MipSolveRecord> rec = std::make_unique<MipSolveRecord>();
  void SetUp() override {
    g_runs.clear();
    g_fail = 0;
    // Registered in ascending priority, the reverse of the expected run order, so a walk in
    // registration order would fail the tests.
    for (const HeuristicEntry *e : {&kEveryThird, &kFinds, &kShallow}) ASSERT_EQ(mip_heuristic_register(e), 0);
  }
  // The table outlives the fixture, so entries left behind would make the next SetUp fail on a
  // duplicate.
  void TearDown() override {
    for (const HeuristicEntry *e : {&kEveryThird, &kFinds, &kShallow}) mip_heuristic_unregister(e);
  }
  // The node count goes into the shared record, not the call, so a later at() also changes what an
  // earlier call sees.
  HeuristicCall at(uint32_t timing, int64_t depth, int64_t nodes) {
    rec->counters.nodes_done = nodes;
    HeuristicCall c{};
    c.timing = timing;
    c.solve = rec.get();
    c.depth = depth;
    return c;
  }
};

}  // namespace

TEST_F(HeuristicTable, TimingDepthAndFrequencySelectInPriorityOrder) {
  struct Case {
    uint32_t timing;
    int64_t depth, nodes;
    std::vector<std::string> runs;
    int32_t found;
  };
  const Case cases[] = {
      {HEUR_NODE, 1, 3, {"shallow", "finds", "every third"}, 1},
      {HEUR_NODE, 3, 4, {"finds"}, 1},
      {HEUR_ROOT_LOOP, 0, 0, {"shallow"}, 0},
      {HEUR_NEW_INCUMBENT, 5, 6, {"finds"}, 1},
      {HEUR_BEFORE_ROOT_LP, 0, 0, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.timing);
    g_runs.clear();
    const HeuristicCall call = at(c.timing, c.depth, c.nodes);
    // Starting at -1 shows that the run itself writes 0 when nothing is found.
    int32_t found = -1;
    double value = 1e75;
    ASSERT_EQ(mip_heuristics_run(&call, &found, &value), 0);
    EXPECT_EQ(g_runs, c.runs);
    EXPECT_EQ(found, c.found);
    // Without a solution the caller's objective must stay untouched.
    EXPECT_EQ(value, c.found ? 42.0 : 1e75);
  }
}

TEST_F(HeuristicTable, FailureEndsTheWalkAndBadEntriesAreRefused) {
  // At depth 0 shallow is eligible and comes first, so its 1001 must come back before finds can
  // run.
  g_fail = 1001;
  const HeuristicCall call = at(HEUR_NODE, 0, 0);
  int32_t found = 0;
  double value = 1e75;
  EXPECT_EQ(mip_heuristics_run(&call, &found, &value), 1001);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"shallow"}));
  // SetUp already registered kFinds, so this is a duplicate.
  EXPECT_NE(mip_heuristic_register(&kFinds), 0);
  // A timing mask of 0 names no point at which the entry could run.
  const HeuristicEntry untimed = {"untimed", 0, 0, 1, -1, false, finds};
  EXPECT_NE(mip_heuristic_register(&untimed), 0);
}

// Without a heuristic callback the adapter the library registers finds
// nothing, at the root loop and at a node.
TEST(HeuristicAdapter, UserCallbackWithoutCallbackDoesNothing) {
  bool listed = false;
  for (int32_t k = 0; k < mip_heuristic_count(); ++k)
    listed = listed || std::string(mip_heuristic_at(k)->name) == "user callback";
  EXPECT_TRUE(listed);
  // Zeroed, so no callback is installed.
  MipControl control{};
  for (uint32_t timing : {HEUR_ROOT_LOOP, HEUR_NODE}) {
    HeuristicCall call{};
    call.timing = timing;
    call.control = &control;
    int32_t found = 0;
    double value = 1e75;
    EXPECT_EQ(mip_heuristics_run(&call, &found, &value), 0);
    EXPECT_EQ(found, 0);
  }
}
