// The implication table: creation sizes and growth to the limit, duplicates
// merged only while the index exists, integer rounding, binary links, the
// separate premise and implied lists of one binary (walks and purge),
// invalidation, row shifts, merge, clear, copies through the slot, and
// allocation failures that leave the table readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "mip/prop/implication_table.h"
#include "mip/run/shared_slots.h"
#include "runtime/core.h"
#include "runtime/errors.h"

namespace {

// The free function takes the address of a table pointer, so the deleter hands it the address of
// its own by-value copy; the pointer held by unique_ptr is not what the call sees. unique_ptr
// skips the deleter for null, so an empty handle is fine.
struct TableDeleter {
  void operator()(ImplicationTable *t) const { impl_table_free(&t); }
};
using TablePtr = std::unique_ptr<ImplicationTable, TableDeleter>;

// Creation is checked with EXPECT because ASSERT expands to a bare return, which a function
// returning a value cannot contain. A failed creation is therefore reported while the caller
// carries on with whatever pointer came back.
TablePtr make_table(int32_t rows, int32_t cols) {
  ImplicationTable *t = nullptr;
  EXPECT_EQ(impl_table_create(nullptr, &t, rows, cols), 0);
  return TablePtr(t);
}

using Entry = std::tuple<int32_t, int32_t, int32_t, char, double>;  // premise, value, implied, sense, bound

// Collects the entries that imply var: selector 0 walks its upper-bound list, selector 1 its
// lower-bound list. Entries come out newest first, so expected vectors run against insertion
// order. Each step overwrites x in place, and push_back takes the copy that is kept.
std::vector<Entry> implied_walk(const ImplicationTable *t, int32_t var, int32_t selector) {
  std::vector<Entry> out;
  Entry x{};
  for (int64_t e = impl_first(t, var, selector, &std::get<0>(x), &std::get<1>(x), &std::get<2>(x), &std::get<3>(x),
                              &std::get<4>(x));
       e >= 0; e = impl_next(t, e, &std::get<0>(x), &std::get<1>(x), &std::get<2>(x), &std::get<3>(x), &std::get<4>(x)))
    out.push_back(x);
  return out;
}

// Collects the entries whose premise is col = value. An entry sits in a premise list and an
// implied list at once, so a walk begun with impl_first_premise must continue with
// impl_next_premise; impl_next would carry on along the implied list.
std::vector<Entry> premise_walk(const ImplicationTable *t, int32_t col, int32_t value) {
  std::vector<Entry> out;
  Entry x{};
  for (int64_t e = impl_first_premise(t, col, value, &std::get<0>(x), &std::get<1>(x), &std::get<2>(x),
                                      &std::get<3>(x), &std::get<4>(x));
       e >= 0;
       e = impl_next_premise(t, e, &std::get<0>(x), &std::get<1>(x), &std::get<2>(x), &std::get<3>(x), &std::get<4>(x)))
    out.push_back(x);
  return out;
}

TEST(ImplicationTable, CreationSizesGrowthAndLimit) {
  TablePtr t = make_table(3, 25);
  EXPECT_EQ(t->entry_capacity, 10);
  EXPECT_EQ(t->entry_limit, 500);
  ASSERT_NE(t->dup_index, nullptr);
  // The implied column runs from 1 to 11, so the eleven keys differ and nothing merges. The
  // eleventh add finds the ten places taken and doubles the capacity to 20.
  for (int32_t k = 0; k < 11; ++k) ASSERT_EQ(impl_add(t.get(), nullptr, nullptr, 0, k + 1, 'C', k, 'U', 1, 0), 0);
  EXPECT_EQ(impl_count(t.get()), 11);
  EXPECT_EQ(t->entry_capacity, 20);
  EXPECT_EQ(make_table(0, 1000)->entry_capacity, 100);

  // A full table drops further implications silently; capacity never passes
  // the limit.
  ImplicationTable *small = nullptr;
  // Capacity 2 and limit 3: doubling would give 4, so growth has to stop at 3. The five keys below
  // are distinct, so the count of 3 comes from the limit and not from merging, and the fourth and
  // fifth add still return 0.
  ASSERT_EQ(impl_table_alloc(&small, 0, 10, 2, 3, nullptr), 0);
  TablePtr hold(small);
  for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(impl_add(small, nullptr, nullptr, 0, k + 1, 'C', 1, 'L', 0, 0), 0);
  EXPECT_EQ(impl_count(small), 3);
  EXPECT_EQ(small->entry_capacity, 3);
}

TEST(ImplicationTable, AddCases) {
  // Worked numbers for the rounding cases: 2.999995 lies 5e-6 below 3 and becomes 3, while 2.9999
  // lies 1e-4 below and drops to 2. On the lower side 4.000004 becomes 4 and 4.0001 becomes 5.
  struct Case {
    const char *what;
    char type, sense;
    std::vector<double> bounds;  // added in order with one key
    int64_t entries;
    double stored;
  } cases[] = {
      {"duplicate upper bounds keep the smaller", 'C', 'U', {5, 3}, 1, 3},
      {"duplicate lower bounds keep the larger", 'C', 'L', {5, 3}, 1, 5},
      {"integer upper bound within 1e-5 rounds up", 'I', 'U', {2.999995}, 1, 3},
      {"integer upper bound further off rounds down", 'I', 'U', {2.9999}, 1, 2},
      {"integer lower bound within 1e-5 rounds down", 'I', 'L', {4.000004}, 1, 4},
      {"integer lower bound further off rounds up", 'I', 'L', {4.0001}, 1, 5},
      {"binary implied column rounds too", 'B', 'U', {0.3}, 1, 0},
      {"continuous bounds are kept", 'C', 'U', {2.999995}, 1, 2.999995},
  };
  for (const Case &c : cases) {
    TablePtr t = make_table(0, 4);
    // Premise, value, implied column and sense stay the same for all bounds of a case, so a second
    // bound has to merge into entry 0, the one read back below.
    for (double b : c.bounds) ASSERT_EQ(impl_add(t.get(), nullptr, nullptr, 0, 2, c.type, b, c.sense, 1, 0), 0);
    EXPECT_EQ(impl_count(t.get()), c.entries) << c.what;
    double bound = 0;
    impl_get_entry(t.get(), 0, nullptr, nullptr, nullptr, nullptr, &bound, nullptr);
    EXPECT_EQ(bound, c.stored) << c.what;
  }
}

// The first case records a link; each later one changes a single condition of it and must record
// none.
TEST(ImplicationTable, BinaryLinks) {
  struct Case {
    const char *what;
    double lb, ub, bound;
    int32_t value;
    char sense;
    bool linked;
  } cases[] = {
      {"z = 0 => x <= 0 on [0, 100]", 0, 100, 0, 0, 'U', true},
      {"upper bound 1e10", 0, 1e10, 0, 0, 'U', false},
      {"nonzero lower bound", 1, 100, 0, 0, 'U', false},
      {"premise value 1", 0, 100, 0, 1, 'U', false},
      {"bound not 0", 0, 100, 0.5, 0, 'U', false},
      {"lower-bound implication", 0, 100, 0, 0, 'L', false},
  };
  for (const Case &c : cases) {
    TablePtr t = make_table(0, 2);
    // Index 0 is the binary premise and index 1 the implied column, whose bounds the case varies.
    const double lb[2] = {0, c.lb}, ub[2] = {1, c.ub};
    ASSERT_EQ(impl_add(t.get(), lb, ub, 0, 1, 'C', c.bound, c.sense, c.value, 0), 0);
    // The query returns a column index, so 0 here means "linked to column 0", and -1 means no
    // link.
    EXPECT_EQ(impl_vub_binary(t.get(), 1), c.linked ? 0 : -1) << c.what;
  }
  // The first link stays; finish_root keeps a map that holds a link and
  // drops one that holds none.
  TablePtr t = make_table(0, 3);
  const double lb[3] = {0, 0, 0}, ub[3] = {1, 1, 50};
  ASSERT_EQ(impl_add(t.get(), lb, ub, 0, 2, 'C', 0, 'U', 0, 0), 0);
  // This implication would qualify for a link just as the previous one did, but column 2 is
  // already linked to binary 0 and keeps that link.
  ASSERT_EQ(impl_add(t.get(), lb, ub, 1, 2, 'C', 0, 'U', 0, 0), 0);
  EXPECT_EQ(impl_vub_binary(t.get(), 2), 0);
  impl_table_finish_root(t.get(), nullptr);
  EXPECT_NE(impl_binary_link_map(t.get()), nullptr);
  TablePtr none = make_table(0, 3);
  impl_table_finish_root(none.get(), nullptr);
  EXPECT_EQ(impl_binary_link_map(none.get()), nullptr);
  EXPECT_EQ(impl_vub_binary(none.get(), 2), -1);
  // A null table answers like one without links.
  EXPECT_EQ(impl_vub_binary(nullptr, 0), -1);
}

TEST(ImplicationTable, DuplicatesMergeOnlyWhileTheIndexExists) {
  TablePtr t = make_table(0, 4);
  ASSERT_EQ(impl_add(t.get(), nullptr, nullptr, 0, 3, 'C', 7, 'U', 1, 0), 0);
  ASSERT_EQ(impl_add(t.get(), nullptr, nullptr, 0, 3, 'C', 6, 'U', 1, 0), 0);
  ASSERT_EQ(impl_count(t.get()), 1);
  impl_table_finish_root(t.get(), nullptr);
  EXPECT_EQ(t->dup_index, nullptr);
  // The key is the same as before, but with the index gone the add cannot find the old entry and
  // appends. Two entries with one key then coexist, with bounds 6 and 5.
  ASSERT_EQ(impl_add(t.get(), nullptr, nullptr, 0, 3, 'C', 5, 'U', 1, 0), 0);
  EXPECT_EQ(impl_count(t.get()), 2);
  // A new index finds the entries collected without one.
  ASSERT_EQ(impl_table_index_create(t.get()), 0);
  // The rebuilt index knows the key, so this add merges and the count stays at 2. Which of the two
  // equal-key entries takes the bound 1 is left open here.
  ASSERT_EQ(impl_add(t.get(), nullptr, nullptr, 0, 3, 'C', 1, 'U', 1, 0), 0);
  EXPECT_EQ(impl_count(t.get()), 2);
}

// A binary (column 0) that is the premise of two entries and the implied
// variable of two others: each walk returns its own kind only, and a purge
// after invalidating column 0 unlinks exactly the entries implying it.
TEST(ImplicationTable, PremiseAndImpliedListsOfOneBinaryStaySeparate) {
  // With five columns and one row, variable 5 is the slack of row 0: slacks are numbered after the
  // columns.
  TablePtr t = make_table(1, 5);
  ImplicationTable *p = t.get();
  ASSERT_EQ(impl_add(p, nullptr, nullptr, 0, 1, 'C', 4, 'U', 0, 0), 0);   // b = 0 => x1 <= 4
  ASSERT_EQ(impl_add(p, nullptr, nullptr, 0, 2, 'C', 1, 'L', 1, 0), 0);   // b = 1 => x2 >= 1
  ASSERT_EQ(impl_add(p, nullptr, nullptr, 3, 0, 'B', 0, 'U', 0, 0), 0);   // z3 = 0 => b <= 0
  ASSERT_EQ(impl_add(p, nullptr, nullptr, 4, 0, 'B', 1, 'L', 1, 0), 0);   // z4 = 1 => b >= 1
  ASSERT_EQ(impl_add(p, nullptr, nullptr, 5, 0, 'B', 0, 'U', 1, 0), 0);   // row slack premise => b <= 0

  EXPECT_EQ(premise_walk(p, 0, 0), (std::vector<Entry>{{0, 0, 1, 'U', 4}}));
  EXPECT_EQ(premise_walk(p, 0, 1), (std::vector<Entry>{{0, 1, 2, 'L', 1}}));
  EXPECT_EQ(implied_walk(p, 0, 0), (std::vector<Entry>{{5, 1, 0, 'U', 0}, {3, 0, 0, 'U', 0}}));
  EXPECT_EQ(implied_walk(p, 0, 1), (std::vector<Entry>{{4, 1, 0, 'L', 1}}));
  EXPECT_EQ(impl_first_premise(p, 5, 1, nullptr, nullptr, nullptr, nullptr, nullptr), -1);  // slacks head no premise list

  // Invalidation leaves the entries linked and only replaces their bounds, 1e75 for an upper
  // bound, which no longer restricts anything. The counter reads 1 although three entries imply
  // column 0, so it is not a tally of entries.
  impl_invalidate_column(p, 0, nullptr);
  EXPECT_EQ(t->invalidated, 1);
  EXPECT_EQ(implied_walk(p, 0, 0), (std::vector<Entry>{{5, 1, 0, 'U', 1e75}, {3, 0, 0, 'U', 1e75}}));
  impl_table_purge(p, nullptr);
  EXPECT_EQ(t->invalidated, 0);
  // Purging unlinks entries but does not compact the storage, so the count still includes the
  // three dead ones. Use a walk, not impl_count, to learn what is still in force.
  EXPECT_EQ(impl_count(p), 5);
  EXPECT_TRUE(implied_walk(p, 0, 0).empty());
  EXPECT_TRUE(implied_walk(p, 0, 1).empty());
  // The dead entries must also leave the premise lists of columns 3 and 4, where their premises
  // had put them.
  EXPECT_TRUE(premise_walk(p, 3, 0).empty());
  EXPECT_TRUE(premise_walk(p, 4, 1).empty());
  // Entries with column 0 as premise survive in both of their lists, since only its role as
  // implied variable was invalidated.
  EXPECT_EQ(premise_walk(p, 0, 0), (std::vector<Entry>{{0, 0, 1, 'U', 4}}));
  EXPECT_EQ(premise_walk(p, 0, 1), (std::vector<Entry>{{0, 1, 2, 'L', 1}}));
  EXPECT_EQ(implied_walk(p, 1, 0), (std::vector<Entry>{{0, 0, 1, 'U', 4}}));
  EXPECT_EQ(implied_walk(p, 2, 1), (std::vector<Entry>{{0, 1, 2, 'L', 1}}));
}

TEST(ImplicationTable, InvalidateRowAndShift) {
  TablePtr t = make_table(2, 2);
  ImplicationTable *p = t.get();
  const int32_t s = 2 + 1;  // slack of row 1
  ASSERT_EQ(impl_add(p, nullptr, nullptr, 0, s, 'C', 2, 'L', 1, 0), 0);
  ASSERT_EQ(impl_add(p, nullptr, nullptr, 1, s, 'C', 0, 'L', 1, 0), 0);
  // 1e20 stands for an infinite upper bound, which a shift must leave infinite and not move by a
  // finite amount.
  ASSERT_EQ(impl_add(p, nullptr, nullptr, 0, s, 'C', 1e20, 'U', 0, 0), 0);
  ASSERT_EQ(impl_add(p, nullptr, nullptr, 1, s, 'C', 5, 'U', 0, 0), 0);
  // Shifting by -3 takes the lower bounds 2 and 0 to -1 and -3, and both are raised to 0, the
  // least value kept for a slack. The upper bound 5 becomes 2, and 1e20 stays.
  impl_shift_row(p, 1, -3, nullptr);
  EXPECT_EQ(implied_walk(p, s, 1), (std::vector<Entry>{{1, 1, s, 'L', 0}, {0, 1, s, 'L', 0}}));
  EXPECT_EQ(implied_walk(p, s, 0), (std::vector<Entry>{{1, 0, s, 'U', 2}, {0, 0, s, 'U', 1e20}}));
  // An infinite shift leaves no usable bound, so the entry gets 1e75, the same value an
  // invalidated upper bound carries.
  impl_shift_row(p, 1, 1e20, nullptr);
  EXPECT_EQ(std::get<4>(implied_walk(p, s, 0)[0]), 1e75);

  // Row 0 has slack 2, which no entry implies.
  impl_invalidate_row(p, 0, nullptr);  // no entry: nothing to purge
  EXPECT_EQ(t->invalidated, 0);
  impl_invalidate_row(p, 1, nullptr);
  impl_table_purge(p, nullptr);
  EXPECT_TRUE(implied_walk(p, s, 0).empty());
  EXPECT_TRUE(implied_walk(p, s, 1).empty());
  EXPECT_TRUE(premise_walk(p, 0, 1).empty());
  EXPECT_EQ(impl_count(p), 4);
}

TEST(ImplicationTable, MergeClearAndQueries) {
  TablePtr target = make_table(0, 6), source = make_table(0, 6);
  const double lb[6] = {0, 0, 0, 0, 0, 0}, ub[6] = {1, 1, 1, 9, 9, 9};
  const char types[6] = {'B', 'B', 'B', 'I', 'C', 'C'};
  ASSERT_EQ(impl_add(target.get(), lb, ub, 0, 3, 'I', 5, 'U', 1, 0), 0);
  // Added as continuous, so the source keeps 4.5. The merge goes by the types array, where column
  // 3 is integer: 4.5 becomes 4, which beats the target's 5 under the same key.
  ASSERT_EQ(impl_add(source.get(), lb, ub, 0, 3, 'C', 4.5, 'U', 1, 0), 0);  // duplicate, rounded on merge
  // Bound 0 at premise value 0 on the range [0, 9] also makes binary 1 the link of column 4. The
  // merge has to carry over that link and the tag 1.
  ASSERT_EQ(impl_add(source.get(), lb, ub, 1, 4, 'C', 0, 'U', 0, 1), 0);
  ASSERT_EQ(impl_table_merge(target.get(), source.get(), lb, ub, types, nullptr), 0);
  // Merging empties the source, its lists included.
  EXPECT_EQ(impl_count(source.get()), 0);
  EXPECT_TRUE(implied_walk(source.get(), 3, 0).empty());
  ASSERT_EQ(impl_count(target.get()), 2);
  EXPECT_EQ(implied_walk(target.get(), 3, 0), (std::vector<Entry>{{0, 1, 3, 'U', 4}}));
  uint32_t tag = 0;
  impl_get_entry(target.get(), 1, nullptr, nullptr, nullptr, nullptr, nullptr, &tag);
  EXPECT_EQ(tag, 1u);
  EXPECT_EQ(impl_vub_binary(target.get(), 4), 1);

  // Fixing a binary applies its premise list of the fixed value.
  double lo[6] = {1, 0, 0, 0, 0, 0}, up[6] = {1, 0, 1, 9, 9, 9};
  // Column 0 is fixed at 1 by lo = up = 1, so its value-1 entry applies and up[3] falls from 9 to
  // 4. Column 1 is fixed at 0 and applies its value-0 entry, taking up[4] to 0. The bounds are
  // changed in place.
  impl_apply_fixed_binary(target.get(), 0, lo, up, nullptr);
  EXPECT_EQ(up[3], 4);
  impl_apply_fixed_binary(target.get(), 1, lo, up, nullptr);
  EXPECT_EQ(up[4], 0);

  // Column index: entries grouped by implied column.
  std::vector<int64_t> start(6 + 2), list(2);
  impl_build_column_index(target.get(), start.data(), list.data(), nullptr);
  // The entries of column j are list[start[j]] up to, but not including, list[start[j + 1]].
  // Column 3 owns position 0 and column 4 position 1; equal neighbours in start mean a column
  // without entries.
  EXPECT_EQ(std::vector<int64_t>(start.begin(), start.begin() + 7), (std::vector<int64_t>{0, 0, 0, 0, 1, 2, 2}));
  EXPECT_EQ(list, (std::vector<int64_t>{0, 1}));

  // The VUB choice prefers the binary with the smaller LP value that still
  // covers the column's relative LP value.
  ASSERT_EQ(impl_add(target.get(), lb, ub, 2, 4, 'C', 0, 'U', 0, 0), 0);
  // Column 4 has relative value 4.5 / 9 = 0.5. Binaries 1 (0.9) and 2 (0.5) both cover it, so the
  // smaller, binary 2, is chosen although binary 1 was linked first.
  const double x[6] = {0, 0.9, 0.5, 0, 4.5, 0};
  // Filled with 7 so that each -1 expected below proves the call wrote that place.
  std::vector<int32_t> chosen(6, 7);
  ASSERT_EQ(impl_choose_vub_binaries(target.get(), x, types, lb, ub, chosen.data(), 6, nullptr), 0);
  EXPECT_EQ(chosen, (std::vector<int32_t>{-1, -1, -1, -1, 2, -1}));

  impl_table_clear(target.get(), nullptr);
  EXPECT_EQ(impl_count(target.get()), 0);
  EXPECT_EQ(impl_vub_binary(target.get(), 4), -1);
  EXPECT_TRUE(premise_walk(target.get(), 0, 1).empty());
  // This key was in the table before the clear. A count of 1 shows that the add made a new entry
  // and did not merge into a forgotten one.
  ASSERT_EQ(impl_add(target.get(), lb, ub, 0, 3, 'C', 2, 'U', 1, 0), 0);  // the index forgot the old key
  EXPECT_EQ(impl_count(target.get()), 1);
}

TEST(ImplicationTable, SlotCopyIsDeepAndIndexFree) {
  TablePtr t = make_table(1, 3);
  const double lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 8, 1e20};
  ASSERT_EQ(impl_add(t.get(), lb, ub, 0, 2, 'C', 0, 'U', 0, 0), 0);
  ASSERT_EQ(impl_add(t.get(), lb, ub, 1, 3, 'C', 1, 'L', 1, 0), 0);
  // The copy goes through the operations registered for the slot, the route a solve record's
  // shared data takes, and so works on void pointers.
  const SlotOps *ops = mipdata_slot_ops(MIP_SLOT_IMPLICATIONS);
  ASSERT_TRUE(ops && ops->copy && ops->destroy);
  void *raw = nullptr;
  ASSERT_EQ(ops->copy(nullptr, t.get(), 0, &raw), 0);
  auto *copy = static_cast<ImplicationTable *>(raw);
  // Without an index, further adds to the copy append duplicates until impl_table_index_create is
  // called on it.
  EXPECT_EQ(copy->dup_index, nullptr);
  EXPECT_EQ(impl_count(copy), 2);
  EXPECT_EQ(implied_walk(copy, 3, 1), implied_walk(t.get(), 3, 1));
  EXPECT_EQ(premise_walk(copy, 0, 0), premise_walk(t.get(), 0, 0));
  EXPECT_EQ(impl_vub_binary(copy, 2), 0);
  // A new key, so the source grows; the copy must still count 2, which shows that it does not
  // share the source's storage.
  impl_add(t.get(), lb, ub, 1, 2, 'C', 3, 'U', 1, 0);
  EXPECT_EQ(impl_count(copy), 2);
  ops->destroy(nullptr, copy);

  // A source without a link map gives a copy without one.
  TablePtr bare = make_table(0, 2);
  // No link was recorded, so this drops the map and gives the copy a source without one.
  impl_table_finish_root(bare.get(), nullptr);
  ImplicationTable *c2 = nullptr;
  ASSERT_EQ(impl_table_copy(&c2, bare.get(), nullptr), 0);
  EXPECT_EQ(impl_binary_link_map(c2), nullptr);
  impl_table_free(&c2);
}

TEST(ImplicationTable, BadInputAndAllocationFailures) {
  TablePtr t = make_table(1, 3);
  ImplicationTable *p = t.get();
  EXPECT_EQ(impl_add(p, nullptr, nullptr, -1, 1, 'C', 0, 'U', 0, 0), ZRVERR_BAD_ARGUMENT);
  // Three columns and one row make 0 to 3 the valid variables; 4 is the first beyond them.
  EXPECT_EQ(impl_add(p, nullptr, nullptr, 0, 4, 'C', 0, 'U', 0, 0), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(impl_add(p, nullptr, nullptr, 0, 1, 'C', 0, 'X', 0, 0), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(impl_add(p, nullptr, nullptr, 0, 1, 'C', 0, 'U', 2, 0), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(impl_add(nullptr, nullptr, nullptr, 0, 1, 'C', 0, 'U', 0, 0), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(impl_count(p), 0);
  // Walks treat an out-of-range variable or position as an empty list and return -1, where
  // impl_add reports an error.
  EXPECT_EQ(impl_first(p, 9, 0, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(impl_next(p, -1, nullptr, nullptr, nullptr, nullptr, nullptr), -1);

  // Growing fails at each of the reallocations in turn: 1001, the entries
  // and lists as they were, and the next add succeeds.
  for (int64_t fail_at = 1; fail_at <= 8; ++fail_at) {
    TablePtr g = make_table(0, 12);
    // Ten entries fill the capacity of 10 exactly, with premises alternating between columns 0 and
    // 1. Implied column 11 is used with premise 1 only, so the add below, with premise 0, is a new
    // key and must grow the table.
    for (int32_t k = 0; k < 10; ++k) ASSERT_EQ(impl_add(g.get(), nullptr, nullptr, k % 2, 2 + k, 'C', k, 'U', 1, 0), 0);
    const std::vector<Entry> before = premise_walk(g.get(), 0, 1);
    // Arms the allocator so that the allocation numbered fail_at fails; passing 0 disarms it
    // again.
    mem_fail_after(fail_at);
    EXPECT_EQ(impl_add(g.get(), nullptr, nullptr, 0, 11, 'C', 99, 'U', 1, 0), ZRVERR_NO_MEMORY) << fail_at;
    mem_fail_after(0);
    EXPECT_EQ(impl_count(g.get()), 10);
    // Some arrays may already have been enlarged when a later one fails, so the recorded capacity
    // may move only after all of them have succeeded.
    EXPECT_EQ(g->entry_capacity, 10);
    EXPECT_EQ(premise_walk(g.get(), 0, 1), before);
    // The retry has to grow the table from that half-finished state.
    ASSERT_EQ(impl_add(g.get(), nullptr, nullptr, 0, 11, 'C', 99, 'U', 1, 0), 0);
    EXPECT_EQ(premise_walk(g.get(), 0, 1).size(), before.size() + 1);
  }

  // Creation failures free what they allocated and hand back no table.
  for (int64_t fail_at = 1; fail_at <= 16; ++fail_at) {
    // Starts as a non-null address that is no table, so the null check below proves that a failed
    // creation resets the pointer.
    ImplicationTable *c = reinterpret_cast<ImplicationTable *>(&fail_at);
    mem_fail_after(fail_at);
    const int st = impl_table_create(nullptr, &c, 2, 30);
    // Disarming returns the countdown that was left, and 0 means the failure was triggered. For a
    // fail_at beyond the number of allocations creation makes, it is not, and the checks are
    // skipped.
    const bool fired = mem_fail_after(0) == 0;
    if (fired) {
      EXPECT_EQ(st, ZRVERR_NO_MEMORY) << fail_at;
      EXPECT_EQ(c, nullptr);
    }
    // Frees the table when creation went through; after a failure the pointer is null and the call
    // must accept that.
    impl_table_free(&c);
  }
}

}  // namespace
