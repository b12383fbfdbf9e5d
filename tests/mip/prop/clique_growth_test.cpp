// Clique growth: the edge cases of one clique's growth, and an enumeration
// over random small binary models: every clique read from rows and every
// grown clique, and every fixing, holds at each feasible 0/1 point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "mip/prop/clique_growth.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/row_classes.h"
#include "clique_models.h"

namespace {

struct Table {
  CliqueTable *t = nullptr;
  ~Table() { clique_table_free(&t); }
};

void add(CliqueTable *t, std::vector<int32_t> lits, int32_t kind = 0) {
  ASSERT_EQ(clique_table_add(t, static_cast<int32_t>(lits.size()), lits.data(), kind, nullptr, nullptr), 0);
}

std::vector<int32_t> literals(const CliqueTable *t, int32_t i) {
  const int32_t *l = clique_table_literals_of(t, i);
  return l ? std::vector<int32_t>(l, l + clique_table_size_of(t, i)) : std::vector<int32_t>{};
}

// The pairs of columns 0, 1 and 2, the first of packing kind, the other two
// of the kind given.
void triangle(CliqueTable *t, int32_t others) {
  add(t, {1, 2});
  add(t, {2, 3}, others);
  add(t, {1, 3}, others);
}

int grow(CliqueTable *t, std::vector<double> &lb, std::vector<double> &ub, double budget = 1e9) {
  int grown = -1;
  EXPECT_EQ(clique_table_compact(t, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(clique_grow_presolve(nullptr, t, lb.data(), ub.data(), &grown, nullptr, budget), 0);
  return grown;
}

TEST(CliqueGrowth, TrianglePairsGrowAndDominate) {
  Table tab;
  ASSERT_EQ(clique_table_create(&tab.t, 3, 0, nullptr), 0);
  triangle(tab.t, CLIQUE_KIND_PACKING);
  std::vector<double> lb(3, 0.0), ub(3, 1.0);
  EXPECT_EQ(grow(tab.t, lb, ub), 1);
  EXPECT_EQ(literals(tab.t, 0), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(clique_table_kind_of(tab.t, 0), CLIQUE_KIND_GROWN);
  EXPECT_EQ(clique_table_size_of(tab.t, 1), 0);
  EXPECT_EQ(clique_table_size_of(tab.t, 2), 0);
  EXPECT_EQ(clique_table_literal_total(tab.t), 3);
  EXPECT_EQ(ub, (std::vector<double>{1, 1, 1}));
}

TEST(CliqueGrowth, SizesOneAndHundredAreNotGrown) {
  for (int32_t v : {1, 100}) {
    Table tab;
    ASSERT_EQ(clique_table_create(&tab.t, 101, 0, nullptr), 0);
    std::vector<int32_t> big;
    for (int32_t j = 0; j < v; ++j) big.push_back(j + 1);
    add(tab.t, big);
    // Column 100 conflicts with every member (pairs of probing, which growth
    // itself skips).
    for (int32_t j = 0; j < v; ++j) add(tab.t, {j + 1, 101}, CLIQUE_KIND_PROBING);
    std::vector<double> lb(101, 0.0), ub(101, 1.0);
    EXPECT_EQ(grow(tab.t, lb, ub), 0) << v;
    EXPECT_EQ(clique_table_size_of(tab.t, 0), v);
  }
}

TEST(CliqueGrowth, EqualityCliqueFixesInsteadOfGrowing) {
  Table tab;
  ASSERT_EQ(clique_table_create(&tab.t, 4, 0, nullptr), 0);
  add(tab.t, {1, 2}, CLIQUE_KIND_EQUALITY);
  add(tab.t, {1, -3});
  add(tab.t, {2, -3});
  add(tab.t, {1, 4});  // column 3 conflicts with 0 only
  std::vector<double> lb(4, 0.0), ub(4, 1.0);
  EXPECT_EQ(grow(tab.t, lb, ub), 1);
  EXPECT_EQ(literals(tab.t, 0), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(clique_table_kind_of(tab.t, 0), CLIQUE_KIND_EQUALITY);
  EXPECT_EQ(lb, (std::vector<double>{0, 0, 1, 0}));  // not x2 is false: x2 = 1
  EXPECT_EQ(ub, (std::vector<double>{1, 1, 1, 1}));
}

TEST(CliqueGrowth, ContainedEqualityCliqueFixesTheGrownOnesExtras) {
  // {x0, x1} grows by x2; the grown clique contains the equality {x0, x2}:
  // x1 is fixed to 0 and the grown clique is emptied.
  Table tab;
  ASSERT_EQ(clique_table_create(&tab.t, 3, 0, nullptr), 0);
  add(tab.t, {1, 2});
  add(tab.t, {1, 3}, CLIQUE_KIND_EQUALITY);
  add(tab.t, {2, 3});
  std::vector<double> lb(3, 0.0), ub(3, 1.0);
  EXPECT_EQ(grow(tab.t, lb, ub), 1);
  EXPECT_EQ(ub, (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(clique_table_size_of(tab.t, 0), 0);
  EXPECT_EQ(literals(tab.t, 1), (std::vector<int32_t>{1, 3}));
}

TEST(CliqueGrowth, FixedCandidateIsNotUsed) {
  Table tab;
  ASSERT_EQ(clique_table_create(&tab.t, 3, 0, nullptr), 0);
  triangle(tab.t, CLIQUE_KIND_PROBING);
  std::vector<double> lb(3, 0.0), ub{1, 1, 0};
  EXPECT_EQ(grow(tab.t, lb, ub), 0);
  EXPECT_EQ(clique_table_size_of(tab.t, 0), 2);
}

TEST(CliqueGrowth, ZeroBudgetStillProcessesTheFirstClique) {
  Table tab;
  ASSERT_EQ(clique_table_create(&tab.t, 4, 0, nullptr), 0);
  add(tab.t, {1, 2});
  add(tab.t, {3, 4});
  add(tab.t, {1, 3});
  add(tab.t, {2, 3});
  add(tab.t, {3, -1 - 3});
  std::vector<double> lb(4, 0.0), ub(4, 1.0);
  EXPECT_EQ(grow(tab.t, lb, ub, 0.0), 1);
  EXPECT_EQ(clique_table_size_of(tab.t, 0), 3);  // the first grew; the loop stopped before the next
}

// Random small binary models with packing, partitioning and complemented
// rows, plus a knapsack that cuts points away.
TEST(CliqueGrowth, EnumerationEveryCliqueAndFixingHolds) {
  std::mt19937 rng(12345);
  int grown_models = 0;
  for (int model = 0; model < 200; ++model) {
    cliquetest::BinaryModel bm;
    bm.make(rng);
    const int n = bm.n;
    const auto &feasible = bm.feasible;
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    Table tab;
    ASSERT_EQ(clique_table_create(&tab.t, n, 0, nullptr), 0);
    bm.add_cliques(tab.t, lb.data(), ub.data());
    auto check = [&](const char *stage) {
      for (const auto &x : feasible) {
        for (int j = 0; j < n; ++j) ASSERT_TRUE(x[j] >= lb[j] && x[j] <= ub[j]) << stage << " model " << model;
        for (int32_t i = 0; i < clique_table_count(tab.t); ++i) {
          int ones = 0;
          for (int32_t L : literals(tab.t, i)) ones += L > 0 ? x[L - 1] : 1 - x[-L - 1];
          ASSERT_LE(ones, 1) << stage << " model " << model << " clique " << i;
          if (clique_table_kind_of(tab.t, i) == CLIQUE_KIND_EQUALITY && clique_table_size_of(tab.t, i) > 0)
            ASSERT_EQ(ones, 1) << stage << " model " << model << " clique " << i;
        }
      }
    };
    check("rows");
    int grown = 0;
    ASSERT_EQ(clique_table_compact(tab.t, lb.data(), ub.data(), nullptr), 0);
    ASSERT_EQ(clique_grow_presolve(nullptr, tab.t, lb.data(), ub.data(), &grown, nullptr, 1e9), 0);
    grown_models += grown;
    check("growth");
    ASSERT_EQ(clique_table_compact(tab.t, lb.data(), ub.data(), nullptr), 0);
    check("compaction");
  }
  EXPECT_GT(grown_models, 20);  // the models exercise growth
}

TEST(CliqueGrowth, ExtensionForCuts) {
  // {x0, x1, x2} is a clique of pairs; x3 conflicts with all three.
  Table tab;
  ASSERT_EQ(clique_table_create(&tab.t, 4, 0, nullptr), 0);
  for (int32_t a = 1; a <= 4; ++a)
    for (int32_t b = a + 1; b <= 4; ++b) add(tab.t, {a, b}, CLIQUE_KIND_PROBING);
  ASSERT_EQ(clique_table_compact(tab.t, nullptr, nullptr, nullptr), 0);
  const double lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 1, 1};
  std::vector<int32_t> marks(8, -1);
  std::vector<double> keys(8);
  const struct {
    std::vector<double> x;  // empty: none
    int64_t step_limit;
    int32_t length;
    int32_t start = 3;  // the clique: the first literals of {x0, x1, x2}
  } cases[] = {
      {{0.3, 0.3, 0.3, 0.05}, 2100000000, 3},      // weight 0.95 with x3: unchanged
      {{0.35, 0.35, 0.35, 0.2}, 2100000000, 4},    // 1.05 alone, 1.25 with x3
      {{0.4, 0.4, 0.4, 0.2}, 2100000000, 4},
      {{0.4, 0.4, 0.4, 0.0}, 2100000000, 3},       // x3 below the threshold
      {{0.4, 0.4, 0.4, 0.2}, 2100000000, 4, 1},    // grown from the single literal x0
      {{0.4, 0.3, 0.0, 0.0}, 2100000000, 1, 1},    // x0 and x1 weigh 0.7: unchanged
      {{}, 2100000000, 4},
      {{}, 0, 3},
  };
  for (const auto &c : cases) {
    int32_t list[8] = {1, 2, 3};
    int32_t length = c.start;
    double work = 0;
    clique_extend_for_cut(nullptr, tab.t, lb, ub, list, &length, 0.01, c.step_limit, c.x.empty() ? nullptr : c.x.data(),
                          nullptr, keys.data(), marks.data(), nullptr, &work, nullptr);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(marks, std::vector<int32_t>(8, -1));
  }
}

// The extension without LP values or priorities, written out step by step
// over whole cliques: candidates are the literals of the first literal's
// cliques (in incidence and clique order) not in the list, fixed columns
// dropped; each step at position p keeps the later literals that lie in a
// clique holding the literal at p and adds the sizes of those cliques to the
// work; the steps run from position 1 while candidates are left, up to
// step_limit + size - 1 of them.
struct PlainExtension {
  std::vector<int32_t> literals;  // empty when the steps dropped literals of a head that is no clique
  double work = 0;
};
PlainExtension plain_extension(const CliqueTable *t, const std::vector<int32_t> &head, const std::vector<double> &lb,
                               const std::vector<double> &ub, int64_t step_limit) {
  auto cliques_of = [t](int32_t L) {
    const int32_t j = clique_literal_column(L), count = clique_table_incidence_count(t, j, L < 0);
    const int32_t *inc = clique_table_incidence_list(t, j, L < 0);
    return std::vector<int32_t>(inc, inc + count);
  };
  PlainExtension r;
  std::vector<int32_t> list = head;
  for (int32_t d : cliques_of(head[0])) {
    r.work += clique_table_size_of(t, d);
    for (int32_t M : literals(t, d)) {
      const int32_t j = clique_literal_column(M);
      if (!std::count(list.begin(), list.end(), M) && lb[j] != ub[j]) list.push_back(M);
    }
  }
  const size_t size = head.size();
  size_t p = 1;
  for (int64_t steps = 0; list.size() != size && p < list.size() && steps < step_limit + int64_t(size) - 1; ++steps) {
    std::vector<int32_t> kept(list.begin(), list.begin() + static_cast<long>(p) + 1);
    const auto cliques = cliques_of(list[p]);
    for (int32_t d : cliques) r.work += clique_table_size_of(t, d);
    for (size_t k = p + 1; k < list.size(); ++k)
      if (std::any_of(cliques.begin(), cliques.end(), [&](int32_t d) {
            const auto l = literals(t, d);
            return std::count(l.begin(), l.end(), list[k]) > 0;
          }))
        kept.push_back(list[k]);
    list = kept;
    ++p;
  }
  if (list.size() >= size) {
    list.resize(std::max(size, std::min(p, list.size())));
    r.literals = list;
  }
  return r;
}

// On random tables the extension, with the per-clique scratch and without
// it, gives the literals, their order and the work of the plain steps. The
// shapes reach the candidate-by-candidate tests (one clique holding all kept
// literals, too few kept literals in the candidate's cliques, and the
// literal-by-literal check), emptied cliques that incidence lists still
// name, fixed columns, and heads that are not cliques (their literals are
// compared when the steps keep at least the head's length). Rounds first to
// last - 1 of each shape are compared; the other rounds are drawn all the
// same, so the two tests below together compare every round once, each in
// proportion to its share.
constexpr int kRounds = 120;
constexpr int kSanitizerRounds = 30;  // of them in the sanitizer builds

void extension_is_the_plain_greedy(int first, int last) {
  std::mt19937 rng(7);
  const struct {
    int32_t n, min_cliques, more_cliques, keep_one_in;  // a column joins a clique with odds 1/keep_one_in
  } shapes[] = {{9, 2, 6, 2}, {40, 10, 20, 4}, {60, 30, 30, 8}};
  int64_t longer = 0, compared = 0;
  for (const auto &shape : shapes) {
    const int32_t n = shape.n;
    std::vector<int32_t> marks(2 * n, -1);
    std::vector<double> keys(2 * n);
    for (int round = 0; round < kRounds; ++round) {
      const bool compare = round >= first && round < last;
      Table tab;
      ASSERT_EQ(clique_table_create(&tab.t, n, 0, nullptr), 0);
      const int cliques = shape.min_cliques + static_cast<int>(rng() % shape.more_cliques);
      for (int c = 0; c < cliques; ++c) {
        std::vector<int32_t> lits;
        for (int32_t j = 0; j < n; ++j)
          if (rng() % shape.keep_one_in == 0) lits.push_back(rng() % 4 ? j + 1 : -(j + 1));
        if (lits.size() >= 2) add(tab.t, lits);
      }
      ASSERT_EQ(clique_table_compact(tab.t, nullptr, nullptr, nullptr), 0);
      const int32_t count = clique_table_count(tab.t);
      if (count > 2 && round % 3 == 0) clique_delete(tab.t, static_cast<int32_t>(rng() % count));
      std::vector<double> lb(n, 0.0), ub(n, 1.0);
      if (round % 4 == 1) ub[rng() % n] = 0.0;
      std::vector<int32_t> clique_marks(static_cast<size_t>(count), 0);
      for (int32_t i = 0; i < count; ++i) {
        const auto clique = literals(tab.t, i);
        if (clique.empty()) continue;
        std::vector<std::vector<int32_t>> heads;
        for (size_t start = 1; start <= std::min<size_t>(3, clique.size()); ++start)
          heads.emplace_back(clique.begin(), clique.begin() + static_cast<long>(start));
        const int32_t other = static_cast<int32_t>(rng() % n) + 1;
        if (!compare) continue;
        if (!std::count(clique.begin(), clique.end(), other)) {
          heads.push_back({clique[0], other});
          if (clique.size() > 1) heads.push_back({clique[0], clique[1], other});
          if (clique.size() > 2) heads.push_back({clique[0], other, clique[1], clique[2]});
        }
        for (const auto &head : heads) {
          for (int64_t limit : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{5}, int64_t{2100000000}}) {
            const PlainExtension want = plain_extension(tab.t, head, lb, ub, limit);
            longer += want.literals.size() > head.size() + 1;
            for (int32_t *cm : {static_cast<int32_t *>(nullptr), clique_marks.data()}) {
              std::vector<int32_t> list(2 * n, 0);
              std::copy(head.begin(), head.end(), list.begin());
              int32_t length = static_cast<int32_t>(head.size());
              double work = 0;
              clique_extend_for_cut(nullptr, tab.t, lb.data(), ub.data(), list.data(), &length, 0.0, limit, nullptr,
                                    nullptr, keys.data(), marks.data(), cm, &work, nullptr);
              if (!want.literals.empty())
                ASSERT_EQ(std::vector<int32_t>(list.begin(), list.begin() + length), want.literals)
                  << "n " << n << " round " << round << " clique " << i << " limit " << limit << " fast " << !!cm;
              ASSERT_EQ(work, want.work) << "n " << n << " round " << round << " clique " << i << " limit " << limit
                                         << " fast " << !!cm;
              ASSERT_EQ(marks, std::vector<int32_t>(2 * n, -1));
              ASSERT_EQ(clique_marks, std::vector<int32_t>(static_cast<size_t>(count), 0));
              ++compared;
            }
          }
        }
      }
    }
  }
  // The tables make long extensions: more than 1000 of them and 10000
  // comparisons over all rounds, here the share of them.
  EXPECT_GT(longer, 1000 * (last - first) / kRounds);
  EXPECT_GT(compared, 10000 * (last - first) / kRounds);
  std::printf("longer %lld, compared %lld in rounds %d to %d\n", static_cast<long long>(longer),
              static_cast<long long>(compared), first, last - 1);
}

TEST(CliqueGrowth, ExtensionForCutsIsThePlainGreedy) { extension_is_the_plain_greedy(0, kSanitizerRounds); }

// The other rounds (optimized builds only: the plain steps are slow under
// the sanitizers).
TEST(CliqueGrowth, ExtensionForCutsIsThePlainGreedyInMoreRounds) {
  extension_is_the_plain_greedy(kSanitizerRounds, kRounds);
}

TEST(CliqueGrowth, RootBudgetAndLpExcess) {
  EXPECT_EQ(clique_grow_root_budget(0, 7), 7000.0);
  EXPECT_EQ(clique_grow_root_budget(3, 7), 7e6);
  const int32_t lits[3] = {1, -2, 3};
  const double x[3] = {0.5, 0.25, 0.3};
  EXPECT_NEAR(clique_lp_excess(3, lits, x, nullptr), 0.5 + 0.75 + 0.3 - 1.0, 1e-12);
}

}  // namespace
