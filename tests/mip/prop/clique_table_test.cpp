// The clique table's storage: capacity growth, emptying and compaction,
// transfer, clear, copies, the literal budget, allocation failures, and the
// cliques read off rows and special ordered sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "alloc_failure.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/row_classes.h"

namespace {

// Owns one table for the length of a test. clique_table_create stores into t through its address,
// and the destructor releases the table even when a failed ASSERT returns from the test early.
struct Table {
  CliqueTable *t = nullptr;
  ~Table() { clique_table_free(&t); }
};

// A literal is the column number plus 1, negated for the complement: {1, -2} means x0 and not x1.
// EXPECT is used because gtest's ASSERT macros return without a value, which a function returning
// int cannot do.
int add(CliqueTable *t, std::vector<int32_t> lits, int32_t kind = 0) {
  int32_t index = -1;
  EXPECT_EQ(clique_table_add(t, static_cast<int32_t>(lits.size()), lits.data(), kind, &index, nullptr), 0);
  return index;
}

// Returns a copy, so the result does not depend on the table's storage when more cliques are
// added. A null literal pointer reads as the empty vector.
std::vector<int32_t> literals(const CliqueTable *t, int32_t i) {
  const int32_t *l = clique_table_literals_of(t, i);
  return l ? std::vector<int32_t>(l, l + clique_table_size_of(t, i)) : std::vector<int32_t>{};
}

// The table's counts agree with its cliques; with lists, every list names
// exactly the cliques holding its literal.
void expect_consistent(const CliqueTable *t) {
  int64_t total = 0;
  for (int32_t i = 0; i < clique_table_count(t); ++i) total += clique_table_size_of(t, i);
  EXPECT_EQ(clique_table_literal_total(t), total);
  // Without lists the incidence counts stay 0 even for literals in use, so comparing them would
  // fail.
  if (!clique_table_has_lists(t)) return;
  const int32_t n = clique_table_column_count(t);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t comp = 0; comp < 2; ++comp) {
      // Filled by ascending clique index and compared as a vector, so a list must also be in that
      // order and name no clique twice unless the literal repeats in it.
      std::vector<int32_t> want;
      for (int32_t i = 0; i < clique_table_count(t); ++i)
        for (int32_t L : literals(t, i))
          if (L == clique_literal_of(j, comp ? 0 : 1)) want.push_back(i);
      const int32_t c = clique_table_incidence_count(t, j, comp);
      // The list may be null when the count is 0; null plus 0 is still a valid empty range for the
      // vector below.
      const int32_t *l = clique_table_incidence_list(t, j, comp);
      EXPECT_EQ(std::vector<int32_t>(l, l + c), want) << "column " << j << " complemented " << comp;
    }
}

TEST(CliqueTable, CapacityGrowsByHalves) {
  Table tab;
  ASSERT_EQ(clique_table_create(&tab.t, 4, 1, nullptr), 0);
  // The step is half the current capacity: the 101st clique takes 100 to 150, the 151st takes 150
  // to 225. The counts 100 and 150 check that a table exactly full has not grown yet.
  const struct {
    int cliques;
    int capacity;
  } cases[] = {{100, 100}, {101, 150}, {150, 150}, {151, 225}};
  // Runs on across the cases, so one table passes through every growth. The two literals of a
  // clique always name neighbouring columns modulo 4: clique 0 is {1, -2}, clique 3 is {4, -1}.
  int added = 0;
  for (const auto &c : cases) {
    while (added < c.cliques) add(tab.t, {1 + added % 4, -(1 + (added + 1) % 4)}), ++added;
    EXPECT_EQ(tab.t->clique_capacity, c.capacity) << c.cliques;
  }
  EXPECT_EQ(clique_table_count(tab.t), 151);
  // The first clique must survive both growths unchanged.
  EXPECT_EQ(literals(tab.t, 0), (std::vector<int32_t>{1, -2}));
  expect_consistent(tab.t);
}

TEST(CliqueTable, EmptiedCliqueKeepsIndexUntilCompaction) {
  Table tab;
  ASSERT_EQ(clique_table_create(&tab.t, 3, 0, nullptr), 0);
  add(tab.t, {3, 1}, CLIQUE_KIND_EQUALITY);
  add(tab.t, {2, -3}, CLIQUE_KIND_PACKING);
  add(tab.t, {-1, 2}, CLIQUE_KIND_PROBING);
  EXPECT_EQ(clique_table_incidence_count(tab.t, 0, 0), 0);  // no lists yet: counts stay 0
  // Only the two literals leave the total, 6 to 4. The clique still counts in the table, under its
  // kind and among the members until compaction, so the index of clique 2 stays valid.
  clique_delete(tab.t, 1);
  EXPECT_EQ(clique_table_count(tab.t), 3);
  EXPECT_EQ(clique_table_size_of(tab.t, 1), 0);
  EXPECT_EQ(clique_table_kind_of(tab.t, 1), CLIQUE_KIND_PACKING);
  EXPECT_EQ(clique_table_literal_total(tab.t), 4);
  EXPECT_EQ(clique_table_kind_count(tab.t, CLIQUE_KIND_PACKING), 1);
  EXPECT_EQ(clique_table_members(tab.t), 3);
  // Both bound arrays null: every literal stays, the emptied clique goes,
  // literals are sorted and lists built.
  ASSERT_EQ(clique_table_compact(tab.t, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(clique_table_count(tab.t), 2);
  EXPECT_EQ(literals(tab.t, 0), (std::vector<int32_t>{1, 3}));
  // This was clique 2 before. Compaction closes the gap left by clique 1, so an index held across
  // a compaction may name another clique.
  EXPECT_EQ(literals(tab.t, 1), (std::vector<int32_t>{-1, 2}));
  EXPECT_EQ(clique_table_kind_count(tab.t, CLIQUE_KIND_PACKING), 0);
  EXPECT_EQ(clique_table_members(tab.t), 2);
  expect_consistent(tab.t);
}

TEST(CliqueTable, CompactionDropsLiteralsOfFixedColumns) {
  // Column 0's upper bound and column 1's lower bound decide their literals.
  const struct {
    // A literal goes once its column can no longer make it true: literal 1 when x0's upper bound
    // is near 0, literal -2 when x1's lower bound is near 1 or merely clear of 0. The pairs 0.9
    // and 0.95, 0.1 and 0.05 bracket the tolerance from both sides.
    double ub0, lb1;
    // Sorted as signed integers, so complements come first: {1, -2, 3} becomes {-2, 1, 3}.
    std::vector<int32_t> kept;
  } cases[] = {
      {0.9, 0.0, {-2, 3}}, {0.95, 0.0, {-2, 1, 3}}, {1.0, 0.1, {1, 3}}, {1.0, 0.05, {-2, 1, 3}}, {0.0, 1.0, {3}},
  };
  for (const auto &c : cases) {
    Table tab;
    ASSERT_EQ(clique_table_create(&tab.t, 3, 0, nullptr), 0);
    add(tab.t, {1, -2, 3});
    const double lb[3] = {0.0, c.lb1, 0.0}, ub[3] = {c.ub0, 1.0, 1.0};
    ASSERT_EQ(clique_table_compact(tab.t, lb, ub, nullptr), 0);
    ASSERT_EQ(clique_table_count(tab.t), 1);  // a clique of one literal stays
    EXPECT_EQ(literals(tab.t, 0), c.kept) << c.ub0 << " " << c.lb1;
    expect_consistent(tab.t);
  }
}

TEST(CliqueTable, DropColumnsEmptiesCliquesOfOneLiteral) {
  Table tab;
  ASSERT_EQ(clique_table_create(&tab.t, 4, 1, nullptr), 0);
  add(tab.t, {1, 2});
  add(tab.t, {1, 3, -4});
  // A nonzero mark drops the column. Clique 0 falls from {1, 2} to one literal and is emptied,
  // unlike in compaction, where a single literal stays; clique 1 keeps two and its index.
  const int32_t marks[4] = {1, 0, 0, 0};
  ASSERT_EQ(clique_table_drop_columns(tab.t, marks, nullptr), 0);
  EXPECT_EQ(clique_table_size_of(tab.t, 0), 0);
  EXPECT_EQ(literals(tab.t, 1), (std::vector<int32_t>{3, -4}));
  EXPECT_EQ(clique_table_incidence_count(tab.t, 0, 0), 0);
  EXPECT_EQ(clique_table_incidence_list(tab.t, 0, 0), nullptr);
  ASSERT_EQ(clique_table_compact(tab.t, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(clique_table_count(tab.t), 1);
  expect_consistent(tab.t);
}

TEST(CliqueTable, TransferStopsAtBudgetAndEmptiesSource) {
  const struct {
    int64_t budget;
    // The budget covers the literals the target already holds, here 2, and is compared before each
    // clique. With budget 5, totals 2 and 4 each admit a clique, and 6 stops the transfer, so the
    // last clique may overshoot.
    int32_t added;
  } cases[] = {{2, 0}, {1, 0}, {3, 1}, {5, 2}, {100, 3}};
  for (const auto &c : cases) {
    Table target, source;
    ASSERT_EQ(clique_table_create(&target.t, 3, 0, nullptr), 0);
    ASSERT_EQ(clique_table_create(&source.t, 3, 1, nullptr), 0);
    add(target.t, {1, 2});
    add(source.t, {1, 3});
    add(source.t, {2, 3}, CLIQUE_KIND_PROBING);
    add(source.t, {-1, -3});
    ASSERT_EQ(clique_table_transfer(target.t, &source.t, c.budget, nullptr), 0);
    EXPECT_EQ(clique_table_count(target.t), 1 + c.added) << c.budget;
    // The source ends empty even when the budget stopped the transfer, so cliques not moved are
    // gone from both tables.
    EXPECT_EQ(clique_table_count(source.t), 0);
    EXPECT_TRUE(clique_table_has_lists(source.t));
    // Index 2 is the source's second clique: the transfer appends in source order and carries the
    // kind along.
    if (c.added >= 2) EXPECT_EQ(clique_table_kind_of(target.t, 2), CLIQUE_KIND_PROBING);
  }
}

TEST(CliqueTable, ClearCopyAndView) {
  // Locals are destroyed in reverse order, so the view is freed before the table whose cliques it
  // reads.
  Table tab, deep, view;
  ASSERT_EQ(clique_table_create(&tab.t, 3, 1, nullptr), 0);
  CliqueTable *before = tab.t;
  ASSERT_EQ(clique_table_clear(&tab.t, nullptr), 0);
  EXPECT_EQ(tab.t, before);  // no clique: untouched
  add(tab.t, {1, -2}, CLIQUE_KIND_EQUALITY);
  add(tab.t, {2, 3});
  ASSERT_EQ(clique_table_copy(&deep.t, tab.t, 1, nullptr), 0);
  ASSERT_EQ(clique_table_copy(&view.t, tab.t, 0, nullptr), 0);
  for (const CliqueTable *t : {deep.t, view.t}) {
    EXPECT_EQ(clique_table_count(t), 2);
    EXPECT_EQ(literals(t, 1), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(clique_table_kind_count(t, CLIQUE_KIND_EQUALITY), 1);
    EXPECT_EQ(clique_table_incidence_count(t, 1, 0), 1);
    expect_consistent(t);
  }
  // The temporary vector lives until the end of the full expression, so the pointer holds through
  // the call.
  EXPECT_NE(clique_table_add(view.t, 2, literals(tab.t, 0).data(), 0, nullptr, nullptr), 0);  // never written
  // Tells the two copies apart: the view sees the new clique at once, the deep copy keeps its two.
  add(tab.t, {-3, 1});
  EXPECT_EQ(clique_table_count(view.t), 3);
  EXPECT_EQ(clique_table_count(deep.t), 2);
}

TEST(CliqueTable, BadLiteralsAndKindsAreRefused) {
  Table tab;
  ASSERT_EQ(clique_table_create(&tab.t, 3, 1, nullptr), 0);
  const struct {
    // With three columns the valid literals are 1 to 3 and their negatives. INT32_MIN is a case of
    // its own because its negation does not fit in int32_t. The two bad kinds come with valid
    // literals, so only the kind can cause the refusal.
    std::vector<int32_t> lits;
    int32_t kind;
  } cases[] = {{{1, 0}, 0}, {{1, 4}, 0}, {{-4, 2}, 0}, {{INT32_MIN, 1}, 0}, {{1, 2}, 5}, {{1, 2}, -1}};
  for (const auto &c : cases)
    EXPECT_EQ(clique_table_add(tab.t, 2, c.lits.data(), c.kind, nullptr, nullptr), 1003) << c.lits[1];
  EXPECT_EQ(clique_table_count(tab.t), 0);
  expect_consistent(tab.t);
}

TEST(CliqueTable, LiteralBudget) {
  // The first argument is raised to at least 1 before it is multiplied by the factor, then 100 and
  // twice the second argument are added: 1 * 1.0 + 100 + 2 * 10. A factor of 0 still gives 0 for
  // the product, as the third check shows.
  EXPECT_EQ(clique_table_literal_budget_of(0, 10, 1.0), 1 + 100 + 20);
  EXPECT_EQ(clique_table_literal_budget_of(1000, 10, 2.5), 2500 + 100 + 20);
  EXPECT_EQ(clique_table_literal_budget_of(1000, 0, 0.0), 100);
  // The huge product is capped just below INT64_MAX, and the 100 is not added on top of the cap.
  EXPECT_EQ(clique_table_literal_budget_of(1000, 0, 1e75), INT64_C(9223372036800000000));
}

TEST(CliqueTable, AllocationFailureLeavesTableReadable) {
  // Every allocation of a run of adds and a compaction fails in turn.
  auto run = [](CliqueTable **t, int *status) {
    *status = clique_table_create(t, 6, 1, nullptr);
    for (int k = 0; k < 400 && !*status; ++k) {
      // The offsets 0, 2 and 4 modulo 6 keep the three columns distinct: k = 0 gives {1, -3, 5}, k
      // = 5 gives {6, -2, 4}.
      const int32_t lits[3] = {1 + k % 6, -(1 + (k + 2) % 6), 1 + (k + 4) % 6};
      *status = clique_table_add(*t, 3, lits, k % 5, nullptr, nullptr);
    }
    if (!*status) *status = clique_table_compact(*t, nullptr, nullptr, nullptr);
  };
  CliqueTable *probe = nullptr;
  int status = 0;
  // A run without failures counts the allocations, which sets how many failure points the loop
  // below visits.
  const int64_t total = allocations_made([&] { run(&probe, &status); });
  clique_table_free(&probe);
  ASSERT_EQ(status, 0);
  ASSERT_GT(total, 0);
  for (int64_t nth = 1; nth <= total; ++nth) {
    Table tab;
    {
      // The inner scope ends this object before the checks, which allocate vectors of their own.
      FailAllocation fail(nth);
      run(&tab.t, &status);
    }
    EXPECT_TRUE(status == 0 || status == 1001) << nth;
    // The creation itself failed, so there is no table to read.
    if (!tab.t) continue;
    // Readable: the totals agree and every incidence names a clique
    // holding the literal (a failure may leave entries out, never wrong ones).
    if (status == 0) expect_consistent(tab.t);
    // Hides the allocation count inside the body only; the loop condition still reads the outer
    // total.
    int64_t total = 0;
    for (int32_t i = 0; i < clique_table_count(tab.t); ++i) total += static_cast<int64_t>(literals(tab.t, i).size());
    EXPECT_EQ(clique_table_literal_total(tab.t), total) << nth;
    for (int32_t j = 0; j < 6; ++j)
      for (int32_t comp = 0; comp < 2; ++comp) {
        const int32_t *l = clique_table_incidence_list(tab.t, j, comp);
        for (int32_t q = 0; q < clique_table_incidence_count(tab.t, j, comp); ++q) {
          ASSERT_LE(l[q], clique_table_count(tab.t)) << nth;  // the uncounted clique of a failed add included
          // An add that failed part way may have left its index in some lists. That index equals
          // the count, so it has no literals to look up.
          if (l[q] == clique_table_count(tab.t)) continue;
          const auto lits = literals(tab.t, l[q]);
          EXPECT_NE(std::find(lits.begin(), lits.end(), clique_literal_of(j, comp ? 0 : 1)), lits.end()) << nth;
        }
      }
  }
}

// Rows as a dense matrix over binaries, classed as the MIP classes them.
struct Rows {
  std::vector<std::vector<double>> a;
  std::vector<char> sense;
  std::vector<double> rhs;
  // Row i occupies positions begin[i] to begin[i + 1] - 1 of index and value; the leading 0 makes
  // this hold for the first row. build appends, so it is meant to run once per object.
  std::vector<int64_t> begin{0};
  std::vector<int32_t> index, classes;
  std::vector<double> value;
  void build() {
    for (size_t i = 0; i < a.size(); ++i) {
      int64_t bin = 0, pos = 0, neg = 0;
      for (size_t j = 0; j < a[i].size(); ++j) {
        // Only exact zeros are left out. An entry of 1e-14 is stored but not counted for the
        // class: {1, 1e-14, 1} has three entries, yet bin and pos are 2, so the reader of the row
        // must skip the entry itself.
        if (a[i][j] == 0.0) continue;
        index.push_back(static_cast<int32_t>(j)), value.push_back(a[i][j]);
        if (std::fabs(a[i][j]) > 1e-13) ++bin, pos += a[i][j] == 1.0, neg += a[i][j] == -1.0;
      }
      begin.push_back(static_cast<int64_t>(index.size()));
      classes.push_back(mipdata_row_class_of(sense[i], rhs[i], bin, pos, neg, 0));
    }
  }
};

// A coefficient of -1 turns into a complement: x0 - x1 + x2 <= 0 is x0 + (1 - x1) + x2 <= 1, hence
// {1, -2, 3}. A 'G' row is negated first. For x0 + x1 - x2 = 1, replacing x0 and x1 by their
// complements gives (1 - x0) + (1 - x1) + x2 = 1, hence {-1, -2, 3}.
TEST(CliqueRows, RowCasesGiveTheirCliques) {
  const struct {
    std::vector<double> row;
    char sense;
    double rhs;
    std::vector<double> lb, ub;
    std::vector<int32_t> clique;  // empty: none
    int32_t kind;
  } cases[] = {
      {{1, 1, 1}, 'L', 1, {0, 0, 0}, {1, 1, 1}, {1, 2, 3}, CLIQUE_KIND_PACKING},
      {{1, 1, 1}, 'E', 1, {0, 0, 0}, {1, 0, 0}, {1}, CLIQUE_KIND_EQUALITY},  // one free literal
      {{1, 1, 1}, 'L', 1, {0, 1, 0}, {1, 1, 1}, {}, 0},                      // fixed at 1
      {{1, -1, 1}, 'L', 0, {0, 0, 0}, {1, 1, 1}, {1, -2, 3}, CLIQUE_KIND_PACKING},
      {{-1, -1, 1}, 'G', 0, {0, 0, 0}, {1, 1, 1}, {1, 2, -3}, CLIQUE_KIND_PACKING},
      {{1, 1, -1}, 'E', 1, {0, 0, 0}, {1, 1, 1}, {-1, -2, 3}, CLIQUE_KIND_EQUALITY},  // complemented partitioning
      {{2, 1, 1}, 'L', 2, {0, 0, 0}, {1, 1, 1}, {}, 0},   // a knapsack: a later step
      {{1, 1e-14, 1}, 'L', 1, {0, 0, 0}, {1, 1, 1}, {1, 3}, CLIQUE_KIND_PACKING},  // a negligible entry
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const auto &k = cases[c];
    Rows r;
    r.a = {k.row}, r.sense = {k.sense}, r.rhs = {k.rhs};
    r.build();
    Table tab;
    ASSERT_EQ(clique_table_create(&tab.t, 3, 0, nullptr), 0);
    ASSERT_EQ(clique_rows_add(tab.t, 1, r.classes.data(), r.begin.data(), r.index.data(), r.value.data(), k.lb.data(),
                              k.ub.data(), nullptr),
              0);
    // A row that gives no clique is no error: the call above must still answer 0.
    if (k.clique.empty()) {
      EXPECT_EQ(clique_table_count(tab.t), 0) << c;
      continue;
    }
    ASSERT_EQ(clique_table_count(tab.t), 1) << c;
    // The literals stand in row order, since no compaction has sorted them.
    EXPECT_EQ(literals(tab.t, 0), k.clique) << c;
    EXPECT_EQ(clique_table_kind_of(tab.t, 0), k.kind) << c;
  }
}

TEST(CliqueRows, TypeOneSetsOfBinaries) {
  const char types[2] = {'1', '2'};
  const int64_t begins[3] = {0, 3, 5};
  // The first set holds columns 0 to 2, the second columns 0 and 1. Column 1 is left out of the
  // first for its type 'I' despite its bounds 0 and 1, and the type 2 set gives nothing because it
  // allows two nonzero members.
  const int32_t members[5] = {0, 1, 2, 0, 1};
  const char ctype[3] = {'B', 'I', 'B'};
  const double lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1};
  Table tab;
  ASSERT_EQ(clique_table_create(&tab.t, 3, 0, nullptr), 0);
  ASSERT_EQ(clique_sos_add(tab.t, 2, types, begins, members, ctype, lb, ub, 1000, nullptr), 0);
  ASSERT_EQ(clique_table_count(tab.t), 1);
  EXPECT_EQ(literals(tab.t, 0), (std::vector<int32_t>{1, 3}));
}

}  // namespace
