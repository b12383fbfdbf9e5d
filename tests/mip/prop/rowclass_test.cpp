// Row classes: one row per case over a small set of columns, the
// histogram and the equality count, a ranged row over binaries, and an
// allocation failure that leaves the class slot empty.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/prop/row_classes.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/mip_fixture.h"
#include "model/edit.h"
#include "runtime/errors.h"

namespace {

// Adds rows to a small model, has them classified and reads the classes back from the solve
// record. Each test adds the columns first, then its rows, and only then creates the record that
// the build call fills. Results come back three ways: a class per row, a count per class, and the
// number of equality rows in the record itself. The first test compares these with a table and
// with each other; the second fails allocations one at a time and checks what an interrupted build
// leaves.
class RowClassTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  // The record is freed with env, so this must run before the base class teardown.
  void TearDown() override {
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  // Columns: x1, x2, x3 binary (0 to 2), y continuous (3), z1, z2 binary
  // (4, 5), g general integer (6).
  void columns() {
    const std::string types = "BBBCBBI";
    std::vector<double> lb(7, 0.0), ub{1, 1, 1, 10, 1, 1, 5}, obj(7, 0.0);
    ASSERT_EQ(ZRVnewcols(env, lp, 7, obj.data(), lb.data(), ub.data(), const_cast<char *>(types.data()), nullptr),
              0);
  }
  void row(const std::vector<std::pair<int, double>> &terms, char sense, double rhs, double range = 0) {
    add_row(terms, sense, rhs, range);
  }
  // Pending edits are flushed first so that the rows just added are in the model when the record
  // is created from it.
  void make_record() {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
  }
  // The slot is looked up on each call rather than cached, so a test sees the current state after
  // a rebuild, a failed build or a clear.
  const int32_t *classes() const { return mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWCLASS_A); }
  const int32_t *histogram() const { return mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWCLASS_B); }
};

struct Case {
  const char *what;
  std::vector<std::pair<int, double>> terms;
  char sense;
  double rhs;
  int32_t want;
};

TEST_F(RowClassTest, ClassesHistogramAndEqualityCount) {
  // The position in this table is also the row number. As an example of complementing, x1 - x2 <=
  // 0 becomes x1 + (1 - x2) <= 1, a packing row with one complemented column, hence 5. The
  // cardinality rows use four binaries with right-hand side 2, which is neither 1 nor pos - 1 = 3.
  const std::vector<Case> cases = {
      {"covering", {{0, 1}, {1, 1}, {2, 1}}, 'G', 1, 0},
      {"partitioning", {{0, 1}, {1, 1}, {2, 1}}, 'E', 1, 1},
      {"packing", {{0, 1}, {1, 1}, {2, 1}}, 'L', 1, 2},
      {"x1 - x2 >= 0: covering after complementing", {{0, 1}, {1, -1}}, 'G', 0, 3},
      {"x1 - x2 <= 0: the complemented packing test comes first", {{0, 1}, {1, -1}}, 'L', 0, 5},
      {"x1 + x2 - x3 <= 1: r = pos - 1", {{0, 1}, {1, 1}, {2, -1}}, 'L', 1, 6},
      {"x1 + x2 - x3 = 1", {{0, 1}, {1, 1}, {2, -1}}, 'E', 1, 7},
      {"x1 + x2 + x3 <= 2: r = pos - 1, a packing row of the complements", {{0, 1}, {1, 1}, {2, 1}}, 'L', 2, 6},
      {"cardinality", {{0, 1}, {1, 1}, {2, 1}, {4, 1}}, 'L', 2, 9},
      {"cardinality equality", {{0, 1}, {1, 1}, {2, 1}, {4, 1}}, 'E', 2, 10},
      {"knapsack", {{0, 2}, {1, 3}}, 'L', 4, 11},
      {"knapsack equality", {{0, 2}, {1, 3}}, 'E', 4, 12},
      {"variable bound", {{3, 1}, {4, -10}}, 'L', 0, 13},
      {"variable bound equality", {{3, 1}, {4, -10}}, 'E', 0, 14},
      {"two binaries beside a continuous column", {{3, 1}, {4, -10}, {5, -10}}, 'L', 0, 15},
      {"general integer with a binary", {{6, 1}, {0, -5}}, 'G', 0, 13},
      {"two non-binary columns", {{3, 1}, {6, 1}}, 'L', 3, 15},
      {"a binary entry of 1e-14 is ignored", {{0, 1}, {1, 1e-14}}, 'G', 1, 0},
      {"empty row, r = 1", {}, 'L', 1, 2},
      {"empty row, r = -1", {}, 'G', -1, 8},
      {"empty row, r = 0", {}, 'E', 0, 10},
  };
  columns();
  for (const Case &c : cases) row(c.terms, c.sense, c.rhs);
  // Ranged rows: over binaries only, and with a continuous column.
  row({{0, 1}, {1, 1}}, 'R', 1, 1);
  row({{3, 1}, {4, 1}}, 'R', 0, 4);
  make_record();
  ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
  const int32_t m = ZRVgetnumrows(env, lp);
  ASSERT_NE(classes(), nullptr);
  ASSERT_NE(histogram(), nullptr);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(classes()[i], cases[i].want) << cases[i].what;
  EXPECT_EQ(classes()[m - 2], 15) << "a ranged row over binaries";
  EXPECT_EQ(classes()[m - 1], 15) << "a ranged row with a continuous column";
  // Recounting from the per-row classes ties the two slots together. Each class serves as an index
  // here, so it must lie in 0 to ROW_CLASS_COUNT - 1.
  std::vector<int32_t> counted(ROW_CLASS_COUNT, 0);
  for (int32_t i = 0; i < m; ++i) ++counted[classes()[i]];
  EXPECT_EQ(std::vector<int32_t>(histogram(), histogram() + ROW_CLASS_COUNT), counted);
  EXPECT_EQ(std::accumulate(histogram(), histogram() + ROW_CLASS_COUNT, 0), m);
  // Six table rows have sense E; the two ranged rows must not add to the count.
  int32_t eq = 0;
  for (const Case &c : cases) eq += c.sense == 'E';
  EXPECT_EQ(rec->neq, eq);

  // Rows added after the record was set up for its rows stay unclassified.
  rec->base_rows = 3;
  ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
  EXPECT_EQ(std::accumulate(histogram(), histogram() + ROW_CLASS_COUNT, 0), 3);
  EXPECT_EQ(rec->neq, 1);

  mipdata_clear_shared_rowclass(env, rec);
  EXPECT_EQ(classes(), nullptr);
  EXPECT_EQ(histogram(), nullptr);
}

TEST_F(RowClassTest, AllocationFailureLeavesTheClassSlotEmpty) {
  columns();
  row({{0, 1}, {1, 1}}, 'L', 1);
  row({{0, 1}, {1, 1}}, 'E', 1);
  make_record();
  ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
  // The counts are copied by value because later builds write the histogram again.
  const int32_t before[2] = {histogram()[1], histogram()[2]};
  const int64_t n = allocations_made([&] { mipdata_row_class_build(env, lp, rec); });
  ASSERT_GT(n, 0);
  for (int64_t k = 1; k <= n; ++k) {
    // A failed build empties the class slot, so each round starts from a complete build.
    ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
    // The model has one equality row, so 7 cannot come from a real count and any write by the
    // failing build would show.
    rec->neq = 7;
    int st;
    {
      // The inner scope ends the injected failure before the checks run. If allocation k was never
      // reached, nothing failed and the round is skipped.
      FailAllocation f(k);
      st = mipdata_row_class_build(env, lp, rec);
      if (!f.fired()) continue;
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << k;
    EXPECT_EQ(classes(), nullptr) << k;
    ASSERT_NE(histogram(), nullptr) << k;
    EXPECT_EQ(histogram()[1], before[0]);
    EXPECT_EQ(histogram()[2], before[1]);
    EXPECT_EQ(rec->neq, 7) << "the equality count keeps its value";
  }
}

}  // namespace
