// Patterns built from the generators of a symmetry group: single exchanges
// and the column checks that reject them, chains of three blocks,
// conjugates through a longer cycle, products of commuting involutions, a
// chain that meets a column twice, the duplicate test of the involution
// list, generators found by the graph search, and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "mip/data/mip_data.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/symmetry/automorphism_search.h"
#include "mip/symmetry/generator_patterns.h"
#include "mip/symmetry/symmetry_graph.h"
#include "runtime/errors.h"

namespace {

struct Column {
  char type;
  double lb, ub, obj;
};

// (blocks, block size, columns block by block)
using Pattern = std::tuple<int, int, std::vector<int>>;

// A search record holding only hand-written generators (cycle lists).
struct HandSearch {
  std::vector<std::vector<int64_t>> cycles;
  std::vector<int64_t> level;
  std::vector<int64_t *> ptr;
  std::vector<int64_t> len;
  SymmetrySearch s{};

  HandSearch(std::vector<std::vector<int64_t>> c, std::vector<int64_t> lv = {}) : cycles(std::move(c)), level(lv) {
    if (level.empty()) level.assign(cycles.size(), 0);
    for (auto &g : cycles) ptr.push_back(g.data()), len.push_back(int64_t(g.size()));
    s.generator_count = int64_t(cycles.size());
    s.gen = ptr.data();
    s.gen_len = len.data();
    s.gen_level = level.data();
  }
};

class GeneratorPatterns : public MipTest {
 protected:
  // Columns, and rows of (column, value) terms, each x <= 1.
  void model(const std::vector<Column> &cols, const std::vector<std::vector<std::pair<int, double>>> &rows) {
    for (Column c : cols) {
      ASSERT_EQ(ZRVnewcols(env, lp, 1, &c.obj, &c.lb, &c.ub, nullptr, nullptr), 0);
      int j = ZRVgetnumcols(env, lp) - 1;
      ASSERT_EQ(ZRVchgctype(env, lp, 1, &j, &c.type), 0);
    }
    for (const auto &r : rows) add_row(r, 'L', 1.0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
  void identical(int n, char type = 'B') {
    std::vector<Column> cols(n, Column{type, 0, 1, 1});
    std::vector<std::vector<std::pair<int, double>>> rows;
    for (int j = 0; j < n; ++j) rows.push_back({{j, 1.0}});
    model(cols, rows);
  }
  int run(SymmetrySearch *s, int products) {
    return symm_build_patterns(s, env, lp, lp->data->lb, lp->data->ub, products);
  }
  int run(HandSearch &h, int products) { return run(&h.s, products); }
  std::vector<Pattern> installed() const {
    std::vector<Pattern> out;
    const SymmPatternSet *set = lp->mip ? lp->mip->symmetry : nullptr;
    for (int p = 0; set && p < set->pattern_count; ++p) {
      const int k = set->block_count[p], m = set->block_size[p];
      const int32_t *s = set->slots + set->pattern_start[p];
      out.emplace_back(k, m, std::vector<int>(s, s + int64_t(k) * m));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// One exchange of x and y: a pattern of two one-column blocks exactly when
// the two columns agree on type, entry count, bounds and objective, and x is
// not continuous.
TEST_F(GeneratorPatterns, SingleExchangeFollowsTheColumnData) {
  struct Case {
    const char *name;
    Column x, y;
    bool extra_entry;  // x in one more row
    bool pattern;
  };
  const Case cases[] = {
      {"binary pair", {'B', 0, 1, 1}, {'B', 0, 1, 1}, false, true},
      {"continuous pair", {'C', 0, 1, 1}, {'C', 0, 1, 1}, false, false},
      {"types differ", {'B', 0, 1, 1}, {'I', 0, 1, 1}, false, false},
      {"upper bounds differ", {'I', 0, 3, 1}, {'I', 0, 2, 1}, false, false},
      {"objective within 1e-10", {'I', 0, 3, 1}, {'I', 0, 3, 1 + 5e-11}, false, true},
      {"objective apart", {'I', 0, 3, 1}, {'I', 0, 3, 1 + 1e-9}, false, false},
      {"entry counts differ", {'B', 0, 1, 1}, {'B', 0, 1, 1}, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<std::vector<std::pair<int, double>>> rows = {{{0, 1.0}, {1, 1.0}}};
    if (c.extra_entry) rows.push_back({{0, 2.0}});
    model({c.x, c.y}, rows);
    HandSearch h({{0, 1, 0}});
    ASSERT_EQ(run(h, 1), 0);
    if (c.pattern) EXPECT_EQ(installed(), (std::vector<Pattern>{{2, 1, {0, 1}}}));
    else EXPECT_TRUE(installed().empty());
  }
}

// Blocks P = {0, 1}, Q = {2, 3}, R = {4, 5}; generators P<->Q and Q<->R
// chain into one pattern of three blocks, with and without products.
TEST_F(GeneratorPatterns, TwoLinkedExchangesGiveOneChainOfThree) {
  identical(6);
  for (int products : {0, 1}) {
    SCOPED_TRACE(products);
    HandSearch h({{0, 2, 0, 1, 3, 1}, {2, 4, 2, 3, 5, 3}});
    ASSERT_EQ(run(h, products), 0);
    EXPECT_EQ(installed(), (std::vector<Pattern>{{3, 2, {0, 1, 2, 3, 4, 5}}}));
  }
}

// A 3-cycle is no involution: alone it gives nothing; with the exchange of
// 0 and 1 its conjugates complete the chain 0, 1, 2. A generator recorded at
// level -1 is not used.
TEST_F(GeneratorPatterns, LongerCyclesActOnlyThroughConjugates) {
  identical(3);
  HandSearch cycle_only({{0, 1, 2, 0}});
  ASSERT_EQ(run(cycle_only, 1), 0);
  EXPECT_TRUE(installed().empty());

  HandSearch with_exchange({{0, 1, 2, 0}, {0, 1, 0}});
  ASSERT_EQ(run(with_exchange, 0), 0);
  const std::vector<Pattern> found = installed();
  EXPECT_NE(std::find(found.begin(), found.end(), Pattern{3, 1, {0, 1, 2}}), found.end());

  HandSearch skipped({{0, 1, 0}}, {-1});
  ASSERT_EQ(run(skipped, 1), 0);
  EXPECT_TRUE(installed().empty());
}

// t = (0 1)(2 3) and u = (0 1)(4 5) commute: their product (2 3)(4 5) adds
// the pattern {2, 3} / {4, 5}, only when products are asked for.
TEST_F(GeneratorPatterns, ProductsOnlyWithTheSetting) {
  identical(6);
  const std::vector<Pattern> both = {{2, 2, {0, 2, 1, 3}}, {2, 2, {0, 4, 1, 5}}};
  HandSearch h0({{0, 1, 0, 2, 3, 2}, {0, 1, 0, 4, 5, 4}});
  ASSERT_EQ(run(h0, 0), 0);
  EXPECT_EQ(installed(), both);
  HandSearch h1({{0, 1, 0, 2, 3, 2}, {0, 1, 0, 4, 5, 4}});
  ASSERT_EQ(run(h1, 1), 0);
  std::vector<Pattern> expected = both;
  expected.push_back({2, 2, {2, 4, 3, 5}});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(installed(), expected);
}

// (0 2)(3 5), (2 4)(3 6), (4 5)(6 8) chain into blocks {0, 5}, {2, 3},
// {4, 6}, {5, 8}: column 5 twice, so the chain gives no pattern.
TEST_F(GeneratorPatterns, ChainMeetingAColumnTwiceIsDropped) {
  identical(9);
  HandSearch h({{0, 2, 0, 3, 5, 3}, {2, 4, 2, 3, 6, 3}, {4, 5, 4, 6, 8, 6}});
  ASSERT_EQ(run(h, 0), 0);
  EXPECT_TRUE(installed().empty());
}

// A pattern found earlier is replaced: a search without usable generators
// leaves the problem without a set.
TEST_F(GeneratorPatterns, NoPatternReleasesTheEarlierSet) {
  identical(2);
  HandSearch h({{0, 1, 0}});
  ASSERT_EQ(run(h, 1), 0);
  ASSERT_EQ(installed().size(), 1u);
  HandSearch none({});
  ASSERT_EQ(run(none, 1), 0);
  EXPECT_EQ(lp->mip->symmetry, nullptr);
}

TEST(InvolutionList, NormalisesAndDropsDuplicates) {
  std::vector<int32_t *> pairs(3);
  std::vector<int32_t> length(3);
  InvolutionList list{3, 0, pairs.data(), length.data()};
  std::vector<int32_t> scratch(8);
  for (int j = 0; j < 8; ++j) scratch[j] = j;
  std::vector<int32_t> a = {5, 4, 1, 3}, same = {4, 5, 3, 1}, same2 = same, other = {1, 3, 6, 4}, more = {2, 7};
  EXPECT_EQ(symm_add_involution(&list, a.data(), 4, 0, scratch.data(), nullptr), 1);
  EXPECT_EQ(a, (std::vector<int32_t>{1, 3, 4, 5})) << "smaller point first, smallest pair in front";
  EXPECT_EQ(symm_add_involution(&list, same.data(), 4, 0, scratch.data(), nullptr), 1) << "a duplicate";
  EXPECT_EQ(symm_add_involution(&list, same2.data(), 4, 1, scratch.data(), nullptr), 2) << "compared from 1 only";
  EXPECT_EQ(symm_add_involution(&list, other.data(), 4, 0, scratch.data(), nullptr), 3) << "same first pair only";
  EXPECT_EQ(symm_add_involution(&list, more.data(), 2, 3, scratch.data(), nullptr), 3) << "the list is full";
  for (int j = 0; j < 8; ++j) EXPECT_EQ(scratch[j], j);
  EXPECT_EQ(list.pairs[2], other.data());
  EXPECT_EQ(length[2], 4);
}

// k identical binary columns, each alone in a row of its own: the graph
// search's generators (on the columns) give a chain over all k columns.
TEST_F(GeneratorPatterns, GraphSearchOfIdenticalColumnsGivesOneFullChain) {
  for (int k : {3, 4, 5}) {
    SCOPED_TRACE(k);
    TearDown();
    SetUp();
    identical(k);
    std::vector<int64_t> colour(2 * k, 0), edges;
    for (int j = 0; j < k; ++j) colour[k + j] = 1, edges.push_back(j), edges.push_back(k + j);
    SymmGraph g;
    ASSERT_EQ(symm_graph_from_edges(&g, 2 * k, colour.data(), k, edges.data(), nullptr), 0);
    SymmSearchSettings settings;
    settings.column_count = k;
    settings.other_count = k;
    settings.columns_only = 1;
    settings.mip_mode = 1;
    settings.types = lp->data->ctype;
    SymmetrySearch *s = nullptr;
    ASSERT_EQ(symm_graph_automorphisms(&s, nullptr, &g, &settings, nullptr), 0);
    ASSERT_EQ(run(s, 1), 0);
    std::vector<int> all(k);
    for (int j = 0; j < k; ++j) all[j] = j;
    bool full = false;
    for (const Pattern &p : installed()) {
      std::vector<int> cols = std::get<2>(p);
      std::sort(cols.begin(), cols.end());
      full = full || (std::get<0>(p) == k && cols == all);
    }
    EXPECT_TRUE(full);
    symm_search_free(&s);
    symm_graph_free(&g);
  }
}

// Every failed allocation gives ZRVERR_NO_MEMORY and leaves no set behind.
TEST_F(GeneratorPatterns, AllocationFailuresLeaveNoSet) {
  identical(6);
  for (int64_t nth = 1;; ++nth) {
    HandSearch first({{0, 1, 0}});
    ASSERT_EQ(run(first, 1), 0);
    ASSERT_EQ(installed().size(), 1u);
    HandSearch h({{0, 1, 0, 2, 3, 2}, {0, 1, 0, 4, 5, 4}, {0, 1, 2, 0}});
    int st = 0;
    bool fired = false;
    {
      FailAllocation f(nth);
      st = run(h, 1);
      fired = f.fired();
    }
    if (!fired) {
      EXPECT_EQ(st, 0);
      EXPECT_FALSE(installed().empty());
      break;
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << nth;
    EXPECT_TRUE(!lp->mip || !lp->mip->symmetry) << nth;
  }
}

}  // namespace
