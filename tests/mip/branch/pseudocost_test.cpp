// Pseudo-cost table: observations (void, clamped, capped, estimated,
// infeasible), node-local gains, worker merges against a serial run, and the
// direction of the first child.
#include "mip/branch/pseudo_costs.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "alloc_failure.h"
#include "mip/prop/clique_table.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"

namespace {

// Owns one table for the length of a test: the constructor creates it and the destructor frees it,
// so code that borrows t must not free it or outlive this object.
struct Table {
  PseudoCostTable *t = nullptr;
  explicit Table(int32_t n) { EXPECT_EQ(branch_pseudocost_create_n(nullptr, &t, n), 0); }
  ~Table() { branch_pseudocost_free(&t); }
};

// A control record with node-local arrays for n columns and nothing else.
struct Control {
  // The record holds raw pointers into the vectors below, so a copied Control would still point at
  // the arrays of the object it was copied from.
  MipControl c{};
  std::vector<int64_t> node, iter;
  std::vector<double> down, up;
  // Node marks start at -1, which differs from node_id 7, so a column's local gains count as stale
  // until an update or a test stamps them.
  explicit Control(int32_t n) : node(n, -1), iter(n, 0), down(n, 0), up(n, 0) {
    c.epint = 1e-5;
    c.node_obj = 0;
    c.node_id = 7;
    c.local_pc_node = node.data();
    c.local_pc_iter = iter.data();
    c.local_pc_down = down.data();
    c.local_pc_up = up.data();
  }
};

// The sign of b picks the direction: negative is a down move, positive an up move. With no control
// record passed, just the table changes.
void observe(PseudoCostTable *t, int32_t j, double g, double b, int infeasible = 0, int estimated = 0) {
  branch_pseudocost_update(nullptr, t, nullptr, j, 0, 0, g, b, infeasible, estimated);
}

TEST(PseudoCost, FreshTableAndDefaults) {
  Table p(3);
  for (int32_t j = 0; j < 3; ++j) {
    // An estimate is the per-unit cost times the length of the move, with the sign choosing the
    // direction: 1e-4 * 1 here, and 1e-4 * 2 = 2e-4 on the next line.
    EXPECT_DOUBLE_EQ(branch_pseudocost_estimate(nullptr, p.t, j, -1.0), 1e-4);
    EXPECT_DOUBLE_EQ(branch_pseudocost_estimate(nullptr, p.t, j, 2.0), 2e-4);
    EXPECT_EQ(branch_pseudocost_count_down(p.t, j), 0);
  }
  EXPECT_EQ(branch_pseudocost_count(p.t), 3);
  // A null table is valid input for these readers: they answer zero counts and the same 1e-4 that
  // a fresh table starts from.
  EXPECT_EQ(branch_pseudocost_count(nullptr), 0);
  EXPECT_EQ(branch_pseudocost_avg_down(nullptr), 1e-4);
  EXPECT_EQ(branch_pseudocost_avg_up(nullptr), 1e-4);
  EXPECT_EQ(branch_pseudocost_count_up(nullptr, 0), 0);
  // An uninitialised column reads the average of its direction.
  observe(p.t, 0, 3.0, 1.0);
  EXPECT_DOUBLE_EQ(branch_pseudocost_up_value(p.t, 0), 3.0);
  EXPECT_DOUBLE_EQ(branch_pseudocost_up_value(p.t, 1), 3.0);
  // The up observation must not leak into the other direction: no column has a down observation
  // yet, so the down average is still the initial 1e-4.
  EXPECT_DOUBLE_EQ(branch_pseudocost_down_value(p.t, 1), 1e-4);
}

TEST(PseudoCost, ObservationTable) {
  struct Case {
    const char *what;
    double g, b;
    int infeasible, estimated;
    double down, up, avg_down, avg_up;
    int64_t count_down, count_up, total_down, total_up;
  };
  // The per-unit cost is g / |b|: 2.0 / 0.5 = 4 down, 1.5 / 0.5 = 3 up. A distance of 5e-11 voids
  // the observation, while 1e-7 is raised to 1e-5 and gives 1e-3 / 1e-5 = 100. A negative gain is
  // still counted, but at the floor 1e-4. An infeasible child counts only with the estimated flag,
  // and then the column and the totals change while the average stays.
  const Case cases[] = {
      {"down", 2.0, -0.5, 0, 0, 4.0, 1e-4, 4.0, 1e-4, 1, 0, 1, 0},
      {"up", 1.5, 0.5, 0, 0, 1e-4, 3.0, 1e-4, 3.0, 0, 1, 0, 1},
      {"void gain", 1e37, 0.5, 0, 0, 1e-4, 1e-4, 1e-4, 1e-4, 0, 0, 0, 0},
      {"void distance", 1.0, 5e-11, 0, 0, 1e-4, 1e-4, 1e-4, 1e-4, 0, 0, 0, 0},
      {"small distance counts as 1e-5", 1e-3, 1e-7, 0, 0, 1e-4, 100.0, 1e-4, 100.0, 0, 1, 0, 1},
      {"negative gain floored", -5.0, -1.0, 0, 0, 1e-4, 1e-4, 1e-4, 1e-4, 1, 0, 1, 0},
      {"infeasible, not estimated", 2.0, 1.0, 1, 0, 1e-4, 1e-4, 1e-4, 1e-4, 0, 0, 0, 0},
      {"estimated leaves the average", 2.0, 1.0, 1, 1, 1e-4, 2.0, 1e-4, 1e-4, 0, 1, 0, 1},
  };
  for (const Case &c : cases) {
    Table p(1);
    observe(p.t, 0, c.g, c.b, c.infeasible, c.estimated);
    EXPECT_DOUBLE_EQ(p.t->down[0], c.down) << c.what;
    EXPECT_DOUBLE_EQ(p.t->up[0], c.up) << c.what;
    EXPECT_DOUBLE_EQ(p.t->avg_down, c.avg_down) << c.what;
    EXPECT_DOUBLE_EQ(p.t->avg_up, c.avg_up) << c.what;
    EXPECT_EQ(p.t->down_count[0], c.count_down) << c.what;
    EXPECT_EQ(p.t->up_count[0], c.count_up) << c.what;
    EXPECT_EQ(p.t->total_down, c.total_down) << c.what;
    EXPECT_EQ(p.t->total_up, c.total_up) << c.what;
  }
}

TEST(PseudoCost, WeightStopsGrowingAtAThousand) {
  Table p(1);
  // Brings the column exactly to the cap; from here the old value keeps weight 1000 however many
  // observations follow.
  for (int k = 0; k < 1000; ++k) observe(p.t, 0, 1.0, 1.0);
  EXPECT_DOUBLE_EQ(p.t->up[0], 1.0);
  observe(p.t, 0, 1002.0, 1.0);
  EXPECT_DOUBLE_EQ(p.t->up[0], 2.0);  // (1000 * 1 + 1002) / 1001
  observe(p.t, 0, 1003.0, 1.0);
  // With the cap this is 3003 / 1001 = 3. An uncapped weight of 1001 would give 3005 / 1002, about
  // 2.999, so the check tells the two apart.
  EXPECT_DOUBLE_EQ(p.t->up[0], (1000 * 2.0 + 1003.0) / 1001);
  // Only the weight is capped; the observation count itself keeps growing.
  EXPECT_EQ(p.t->up_count[0], 1002);
  // The average follows the same capped rule, and with a single column it equals that column's
  // value.
  EXPECT_DOUBLE_EQ(p.t->avg_up, (1000 * 2.0 + 1003.0) / 1001);
}

TEST(PseudoCost, RecordLocalGainsAndVoidOnes) {
  Table p(2);
  Control c(2);
  // The local gain is stored per unit, 3.0 / 0.5 = 6, and stamped with the control's node 7 and
  // the iteration argument 42.
  branch_pseudocost_update(nullptr, p.t, &c.c, 1, 42, 1, 3.0, -0.5, 0, 0);
  EXPECT_EQ(c.node[1], 7);
  EXPECT_EQ(c.iter[1], 42);
  EXPECT_DOUBLE_EQ(c.down[1], 6.0);
  branch_pseudocost_update(nullptr, p.t, &c.c, 1, 43, 1, 1e38, 0.5, 0, 0);
  // A void observation leaves the marker -1 in the local array, which the direction rule reads as
  // no gain, and the table's count is untouched.
  EXPECT_EQ(c.up[1], -1.0);
  EXPECT_EQ(p.t->up_count[1], 0);
  // Here the distance is void rather than the gain; the local marker is the same.
  branch_pseudocost_update(nullptr, p.t, &c.c, 0, 44, 1, 1.0, -1e-12, 0, 0);
  EXPECT_EQ(c.down[0], -1.0);
}

TEST(PseudoCost, CreationFailureLeavesNoTable) {
  // Starts from a non-null junk address so that the later null check proves the call itself
  // cleared the pointer. Reading or freeing the old value would be an error.
  PseudoCostTable *t = reinterpret_cast<PseudoCostTable *>(8);
  {
    // The inner block ends the forced failure before the next table is allocated.
    FailAllocation f(1);
    EXPECT_EQ(branch_pseudocost_create_n(nullptr, &t, 10), 1001);
  }
  EXPECT_EQ(t, nullptr);
  Table src(4);
  t = reinterpret_cast<PseudoCostTable *>(8);
  {
    FailAllocation f(1);
    EXPECT_EQ(branch_pseudocost_clone_n(nullptr, &t, 4, src.t), 1001);
  }
  EXPECT_EQ(t, nullptr);
  // Cloning a null source is a success that yields no table, not an error.
  EXPECT_EQ(branch_pseudocost_clone_n(nullptr, &t, 4, nullptr), 0);
  EXPECT_EQ(t, nullptr);
  // Both a pointer to null and a null argument are accepted by the free function.
  branch_pseudocost_free(&t);
  branch_pseudocost_free(nullptr);
}

// One observation of the stream: column, gain, signed distance.
struct Obs {
  int32_t j;
  double g, b;
};

std::vector<Obs> stream(uint32_t seed, int count, int32_t n) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> col(0, n - 1);
  std::uniform_real_distribution<double> gain(0.01, 10.0), dist(0.05, 0.95);
  std::vector<Obs> out;
  // Every third observation, starting with the first, is a down move. Gains of at least 0.01 over
  // distances below 1 stay above the 1e-4 floor, so nothing in the stream is void or clamped.
  for (int k = 0; k < count; ++k) out.push_back({col(gen), gain(gen), (k % 3 ? 1.0 : -1.0) * dist(gen)});
  return out;
}

// Values are compared with a relative tolerance because merging adds the same numbers in another
// order than a serial run; the counts have to match exactly.
void expect_tables_near(const PseudoCostTable *a, const PseudoCostTable *b) {
  ASSERT_EQ(a->ncols, b->ncols);
  for (int32_t j = 0; j < a->ncols; ++j) {
    EXPECT_NEAR(a->down[j], b->down[j], 1e-12 * (1 + std::fabs(b->down[j]))) << j;
    EXPECT_NEAR(a->up[j], b->up[j], 1e-12 * (1 + std::fabs(b->up[j]))) << j;
    EXPECT_EQ(a->down_count[j], b->down_count[j]) << j;
    EXPECT_EQ(a->up_count[j], b->up_count[j]) << j;
  }
  EXPECT_NEAR(a->avg_down, b->avg_down, 1e-12 * (1 + b->avg_down));
  EXPECT_NEAR(a->avg_up, b->avg_up, 1e-12 * (1 + b->avg_up));
  EXPECT_EQ(a->total_down, b->total_down);
  EXPECT_EQ(a->total_up, b->total_up);
}

TEST(PseudoCost, MergedWorkerTablesEqualASerialRun) {
  // What the table's component does for the worker copies: clone, then
  // counts, merge and copy back in turn.
  auto sync = [](PseudoCostTable *main, PseudoCostTable *worker, int phase) {
    if (phase == 1) branch_pseudocost_merge_counts(main, worker, nullptr);
    else if (phase == 2) branch_pseudocost_merge_values(main, worker, nullptr, 0.0);
    else branch_pseudocost_copy(main, worker, nullptr);
  };

  // The streams total 40 + 60 + 50 + 30 = 180 observations, below the 1000 where weights stop
  // growing. Every value is therefore a plain mean, which is what makes the result independent of
  // order.
  constexpr int32_t n = 6;
  const std::vector<Obs> before = stream(1, 40, n), first = stream(2, 60, n), second = stream(3, 50, n),
                         after = stream(4, 30, n);
  Table serial(n), shared(n);
  for (const Obs &o : before) {
    observe(serial.t, o.j, o.g, o.b);
    observe(shared.t, o.j, o.g, o.b);
  }
  // Two rounds: both workers copy, observe, then every worker runs each
  // phase in turn (counts, merge, copy back).
  for (int round = 0; round < 2; ++round) {
    // Each clone already contains the shared history, so a merge may add only what the worker saw
    // since. After round one the total must be 150, not the first 40 counted again for each
    // worker.
    PseudoCostTable *w[2] = {nullptr, nullptr};
    ASSERT_EQ(branch_pseudocost_clone_n(nullptr, &w[0], n, shared.t), 0);
    ASSERT_EQ(branch_pseudocost_clone_n(nullptr, &w[1], n, shared.t), 0);
    const std::vector<Obs> &s0 = round ? after : first;
    for (const Obs &o : s0) {
      observe(w[0], o.j, o.g, o.b);
      observe(serial.t, o.j, o.g, o.b);
    }
    // In the second round the other worker observes nothing, and its merge must leave the result
    // unchanged.
    if (!round)
      for (const Obs &o : second) {
        observe(w[1], o.j, o.g, o.b);
        observe(serial.t, o.j, o.g, o.b);
      }
    // The phase is the outer loop: both workers finish one phase before either starts the next, so
    // no worker copies back a table that still lacks the other's values.
    for (int phase = 1; phase <= 3; ++phase)
      for (PseudoCostTable *t : w) sync(shared.t, t, phase);
    expect_tables_near(shared.t, serial.t);
    expect_tables_near(w[0], shared.t);
    expect_tables_near(w[1], shared.t);
    branch_pseudocost_free(&w[0]);
    branch_pseudocost_free(&w[1]);
    EXPECT_EQ(w[0], nullptr);
  }
}

TEST(PseudoCost, MergingOrCopyingATableIntoItselfChangesNothing) {
  Table p(2);
  observe(p.t, 0, 2.0, 0.5);
  observe(p.t, 1, 1.0, -0.5);
  Table before(2);
  branch_pseudocost_copy(p.t, before.t, nullptr);
  branch_pseudocost_merge_counts(p.t, p.t, nullptr);
  // With nothing to merge, the value passed last comes back unchanged.
  EXPECT_EQ(branch_pseudocost_merge_values(p.t, p.t, nullptr, 9.5), 9.5);
  branch_pseudocost_copy(p.t, p.t, nullptr);
  expect_tables_near(p.t, before.t);
  // A worker that observed nothing contributes nothing.
  Table w(2);
  branch_pseudocost_copy(p.t, w.t, nullptr);
  branch_pseudocost_merge_counts(p.t, w.t, nullptr);
  EXPECT_EQ(branch_pseudocost_merge_values(p.t, w.t, nullptr, 9.5), 9.5);
  expect_tables_near(p.t, before.t);
}

// The solve record borrows the table that p owns. Its clique table stays null unless a test sets
// one, in which case the installed clique counts are zero.
class Direction : public ::testing::Test {
 protected:
  Table p{2};
  Control c{2};
  MipSolveRecord solve{};
  void SetUp() override { solve.pseudocosts = p.t; }
  char dir(double x, int forced = 0, int32_t j = 0) {
    // The helper takes forced before j, the function j before forced; both are integers, so a swap
    // would compile unnoticed.
    return mip_pseudocost_direction(nullptr, &solve, &c.c, j, forced, x);
  }
};

TEST_F(Direction, TiesFallToTheFractionalPart) {
  // Equal pseudo-costs: the costs of 0.5 tie exactly; 0.5000001 differs by
  // 2e-11, far below the threshold 1e-4.
  EXPECT_EQ(dir(3.5), 'D');
  EXPECT_EQ(dir(3.5000001), 'U');
  // Costs of 0.4e-4 down and 0.6e-4 up differ by 2e-5, still a tie, so f = 0.4 decides.
  EXPECT_EQ(dir(3.4), 'D');
}

TEST_F(Direction, PseudoCostsDecideBeyondTheThreshold) {
  observe(p.t, 0, 10.0, -1.0);  // down 10 per unit
  observe(p.t, 0, 1.0, 1.0);    // up 1 per unit
  // Down costs 0.5 * 10 = 5 and up 0.5 * 1 = 0.5; the cheaper child goes first.
  EXPECT_EQ(dir(3.5), 'U');
  EXPECT_EQ(dir(3.9), 'U');
  EXPECT_EQ(dir(3.05), 'D');  // 0.5 down against 0.95 up
  // Just below an integer within EPINT: f = -1e-6, the down cost is
  // 1e-6 * pu, the up cost 1.000001 * pu.
  EXPECT_EQ(dir(2.999999), 'D');
  // The node objective scales the threshold: |z| = 1e7 gives 10.
  c.c.node_obj = -1e7;
  EXPECT_EQ(dir(3.4), 'D');  // 4.0 against 0.6: a tie, f <= 0.5
  EXPECT_EQ(dir(3.4, 1), 'U');  // forced: the cheaper side
}

TEST_F(Direction, CurrentNodeLocalGainsReplaceTheTable) {
  // Matches the control's node_id, which makes the local gains current: the down cost becomes 0.5
  // * 5 = 2.5 and the up child wins.
  c.node[0] = 7;
  c.down[0] = 5.0;
  EXPECT_EQ(dir(3.5), 'U');
  c.down[0] = -1.0;  // void: ignored
  EXPECT_EQ(dir(3.5), 'D');
  c.down[0] = 5.0;
  c.node[0] = 6;  // stale
  EXPECT_EQ(dir(3.5), 'D');
}

// Clique counts, then conflict scores break a tie before the fractional part.
int64_t g_plain = 0, g_complemented = 0;
// The hooks have no argument for test data, so the stubs hand out whatever the current case stored
// in these globals.
double g_down = 0, g_up = 0;
void cliques(MipSolveRecord *, int32_t, int64_t *plain, int64_t *complemented) {
  *plain = g_plain;
  *complemented = g_complemented;
}
void conflicts(Environment *, MipSolveRecord *, int32_t, double *down, double *up) {
  *down = g_down;
  *up = g_up;
}

TEST_F(Direction, TieBreakersInOrder) {
  struct Case {
    int64_t plain, complemented;
    double down, up, x;
    char want;
  };
  // More plain cliques choose up and more complemented ones down; on equal counts the larger
  // conflict score names the direction. The first four cases have a fractional part pointing the
  // other way, and in the second the conflict scores disagree too, which fixes the order. Only the
  // last, equal throughout, falls to f = 0.8.
  const Case cases[] = {
      {3, 1, 0, 0, 3.2, 'U'}, {1, 3, 0, 5, 3.8, 'D'}, {2, 2, 1, 5, 3.2, 'U'},
      {2, 2, 5, 1, 3.8, 'D'}, {2, 2, 1, 1, 3.8, 'U'},
  };
  // The hooks are global state shared with other tests. The checks up to the restore are EXPECTs,
  // which do not return early and skip it.
  const BranchDirectionHooks saved = branch_direction_hooks;
  branch_direction_hooks = {cliques, conflicts};
  for (const Case &k : cases) {
    g_plain = k.plain;
    g_complemented = k.complemented;
    g_down = k.down;
    g_up = k.up;
    EXPECT_EQ(dir(k.x), k.want) << k.plain << " " << k.complemented << " " << k.down << " " << k.up;
  }
  // Decisive pseudo-costs come first.
  observe(p.t, 0, 10.0, -1.0);
  g_plain = 0;
  g_complemented = 9;
  // The clique counts 0 against 9 would choose down, but 5 against 0.5e-4 is no tie, so they are
  // not consulted.
  EXPECT_EQ(dir(3.5), 'U');
  branch_direction_hooks = saved;
}

// The counts installed for the rule read the record's clique table (or the
// base of a view of it): a clique emptied since the last compaction no
// longer counts, and the counts decide a tie of the pseudo-costs against
// the fractional part.
TEST_F(Direction, CliqueCountsOfTheRecordsTable) {
  ASSERT_NE(branch_direction_hooks.clique_counts, nullptr);
  CliqueTable *table = nullptr, *view = nullptr;
  ASSERT_EQ(clique_table_create(&table, 2, 1, nullptr), 0);
  // Entries are one-based and signed: 1 is column 0 and -1 its complement.
  const std::vector<std::vector<int32_t>> cliques = {{1, 2}, {-1, -2}, {-1, 2}, {-1, 2}};
  for (const auto &q : cliques)
    ASSERT_EQ(clique_table_add(table, int32_t(q.size()), q.data(), CLIQUE_KIND_PACKING, nullptr, nullptr), 0);
  // Removes the second copy of {-1, 2}. If it still counted, column 0 would show 3 complemented
  // and column 1 would show 3 plain.
  clique_delete(table, 3);
  ASSERT_EQ(clique_table_copy(&view, table, 0, nullptr), 0);
  // Both cases tie on pseudo-costs, so the counts decide: column 0 goes down on 1 against 2,
  // column 1 up on 2 against 1.
  const struct {
    int32_t j;
    int64_t plain, complemented;
    double x;  // the fractional part alone would choose the other child
    char want;
  } cases[] = {{0, 1, 2, 3.6, 'D'}, {1, 2, 1, 3.4, 'U'}};
  for (CliqueTable *t : {table, view}) {
    solve.cliques = t;
    for (const auto &k : cases) {
      // Starting from -1 shows that the hook writes both results, also when the answer is zero.
      int64_t plain = -1, complemented = -1;
      branch_direction_hooks.clique_counts(&solve, k.j, &plain, &complemented);
      EXPECT_EQ(plain, k.plain) << k.j;
      EXPECT_EQ(complemented, k.complemented) << k.j;
      EXPECT_EQ(dir(k.x, 0, k.j), k.want) << k.j;
    }
  }
  int64_t plain = -1, complemented = -1;
  branch_direction_hooks.clique_counts(&solve, 2, &plain, &complemented);  // outside the table
  EXPECT_EQ(plain + complemented, 0);
  solve.cliques = nullptr;
  branch_direction_hooks.clique_counts(&solve, 0, &plain, &complemented);
  EXPECT_EQ(plain + complemented, 0);
  // The view reads its base table, so it is released first.
  clique_table_free(&view);
  clique_table_free(&table);
}

TEST_F(Direction, BranchDirectionParameter) {
  observe(p.t, 0, 10.0, -1.0);
  c.c.branch_dir = -1;
  // A setting of -1 overrides the costs, which at 5 down against 0.5e-4 up would choose the up
  // child.
  EXPECT_EQ(mip_branch_direction(nullptr, &solve, &c.c, 0, 0, 3.5), 'D');
  c.c.branch_dir = 1;
  EXPECT_EQ(mip_branch_direction(nullptr, &solve, &c.c, 0, 0, 3.1), 'U');
  c.c.branch_dir = 0;
  // Zero hands the choice back to the pseudo-cost rule.
  EXPECT_EQ(mip_branch_direction(nullptr, &solve, &c.c, 0, 0, 3.5), 'U');
}

}  // namespace
