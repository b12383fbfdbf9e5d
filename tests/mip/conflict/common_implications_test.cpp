// A learned clause's common implications on the root bounds, with the
// store's work arrays: the bounds found hold at every integer point that
// satisfies the clause, the cliques and the implications.
#include "mip/prop/common_implications.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../prop/probe_tables.h"
#include "conflict_fixture.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/cover_probing.h"
#include "mip/prop/implication_table.h"
#include "runtime/errors.h"

using namespace conftest;
using namespace probetables;

namespace {

// Checks the bounds that conflict_common_implications derives from a clause, once on a
// three-column case worked by hand and once by enumerating small random problems. Clique literals
// are signed and 1-based, which the clique check relies on when it decodes them: a positive one
// holds when its column is 1, a negative one when it is 0. The tables own the bounds and the call
// changes them through a view, so the tests read the result from T.lb and T.ub. The random test
// keeps its own copy of the first bounds for enumerating.
int32_t lit_of(int32_t j, bool at_one) { return at_one ? plain(j) : compl_(j); }

TEST(CommonImplications, UsesTheStoresWorkArraysAndLeavesTheCountsZero) {
  Tables T("BBB", {0, 0, 0}, {1, 1, 1});
  const int32_t a[2] = {lit_of(0, true), lit_of(2, true)}, b[2] = {lit_of(1, true), lit_of(2, true)};
  ASSERT_EQ(clique_table_add(T.cliques, 2, a, CLIQUE_KIND_PACKING, nullptr, nullptr), 0);
  ASSERT_EQ(clique_table_add(T.cliques, 2, b, CLIQUE_KIND_PACKING, nullptr, nullptr), 0);
  ConflictStore *s = nullptr;
  ASSERT_EQ(conflict_store_create(&s, 3, 1, 0, nullptr), 0);
  // The work block is not made with the store; the first call that needs it allocates it.
  EXPECT_EQ(s->cover_work, nullptr);
  const CoverProbeTables t = T.view();
  const int32_t cols[2] = {0, 1};
  const double values[2] = {1, 1};
  // Without memory for the work block: nothing changes.
  mem_fail_after(1);
  EXPECT_EQ(conflict_common_implications(nullptr, &t, s, 2, cols, values, "11", nullptr, nullptr), ZRVERR_NO_MEMORY);
  mem_fail_after(0);
  EXPECT_EQ(T.ub, std::vector<double>({1, 1, 1}));
  int64_t fixed = -1, tightened = -1;
  // If x0 is 1 the first clique forces x2 to 0, and if x1 is 1 the second one does. Either way the
  // clause is met with x2 = 0, so its upper bound drops from 1 to 0. This counts as a fixing and
  // not as a tightening.
  ASSERT_EQ(conflict_common_implications(nullptr, &t, s, 2, cols, values, "11", &fixed, &tightened), 0);
  EXPECT_EQ(T.ub, std::vector<double>({1, 1, 0}));  // (x0 or x1) with both in a clique with x2
  EXPECT_EQ(fixed, 1);
  EXPECT_EQ(tightened, 0);
  ASSERT_NE(s->cover_work, nullptr);
  // The block stays with the store for later calls, so the per-column counts have to be back at
  // zero when a call ends.
  for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(s->cover_lower_count[j] + s->cover_upper_count[j], 0);
  // The block is kept for the next call; a store for other columns is refused.
  void *block = s->cover_work;
  ASSERT_EQ(conflict_common_implications(nullptr, &t, s, 2, cols, values, "11", nullptr, nullptr), 0);
  EXPECT_EQ(s->cover_work, block);
  ConflictStore *other = nullptr;
  // Four columns in the store against three in the tables.
  ASSERT_EQ(conflict_store_create(&other, 4, 1, 0, nullptr), 0);
  EXPECT_EQ(conflict_common_implications(nullptr, &t, other, 2, cols, values, "11", nullptr, nullptr),
            ZRVERR_BAD_ARGUMENT);
  conflict_store_free(&other);
  conflict_store_free(&s);
}

// Random binaries and general columns (0..3), random cliques and
// implications, a random clause: every integer point of the box that
// satisfies the clause, the cliques and the implications lies within the
// new bounds.
TEST(CommonImplications, BoundsHoldAtEveryPointSatisfyingTheClause) {
  std::mt19937 rng(13);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  int64_t changed = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t n = pick(2, 7);
    std::string types;
    std::vector<double> lb(n), ub(n);
    for (int32_t j = 0; j < n; ++j) {
      types.push_back(pick(0, 2) ? 'B' : 'I');
      ub[j] = types[j] == 'B' ? 1 : 3;
      lb[j] = 0;
    }
    Tables T(types, lb, ub);
    std::vector<std::vector<int32_t>> cliques;
    for (int32_t q = pick(0, 3); q > 0; --q) {
      std::vector<int32_t> lits;
      for (int32_t j = 0; j < n; ++j)
        if (types[j] == 'B' && pick(0, 1)) lits.push_back(lit_of(j, pick(0, 3) > 0));
      if (lits.size() < 2) continue;
      ASSERT_EQ(clique_table_add(T.cliques, static_cast<int32_t>(lits.size()), lits.data(), CLIQUE_KIND_PACKING,
                                 nullptr, nullptr),
                0);
      cliques.push_back(lits);
    }
    for (int32_t q = pick(0, 4); q > 0; --q) {
      const int32_t z = pick(0, n - 1), y = pick(0, n - 1);
      if (types[z] != 'B' || z == y) continue;
      const char sense = pick(0, 1) ? 'L' : 'U';
      const double bound = types[y] == 'B' ? pick(0, 1) : pick(0, 3);
      // The drawn bit before the last argument is the value of z that triggers the implication.
      ASSERT_EQ(impl_add(T.impls, T.lb.data(), T.ub.data(), z, y, types[y], bound, sense, pick(0, 1), 0), 0);
    }
    // The check uses the entries as the table holds them, read before the call, and not the values
    // drawn above.
    const std::vector<Impl> impls = T.entries();
    Clause clause;
    std::vector<int32_t> cols;
    std::vector<double> values;
    std::string kinds;
    for (int32_t k = pick(1, 3); k > 0; --k) {
      // Columns are drawn independently, so a clause may name one twice, even with opposite
      // literals.
      const int32_t j = pick(0, n - 1);
      Lit l = types[j] == 'B' ? Lit{j, pick(0, 1) ? '1' : '0', 0.0}
                              : Lit{j, pick(0, 1) ? 'G' : 'L', static_cast<double>(pick(0, 3))};
      if (l.kind == '1') l.value = 1.0;
      clause.push_back(l);
      cols.push_back(l.col);
      values.push_back(l.value);
      kinds.push_back(l.kind);
    }
    ConflictStore *s = nullptr;
    ASSERT_EQ(conflict_store_create(&s, n, 0, 0, nullptr), 0);
    const CoverProbeTables t = T.view();
    ASSERT_EQ(conflict_common_implications(nullptr, &t, s, static_cast<int32_t>(cols.size()), cols.data(),
                                           values.data(), kinds.data(), nullptr, nullptr),
              0);
    conflict_store_free(&s);
    changed += T.lb != lb || T.ub != ub;
    std::vector<double> x(n);
    // The code is read as a mixed-radix number whose digit j has base ub[j] + 1. With a binary and
    // then a general column, code 5 gives x0 = 5 % 2 = 1 and x1 = 2 % 4 = 2. A remainder after the
    // last digit means the whole box has been visited.
    for (int64_t code = 0;; ++code) {
      int64_t r = code;
      for (int32_t j = 0; j < n; ++j) {
        x[j] = static_cast<double>(r % static_cast<int64_t>(ub[j] + 1));
        r /= static_cast<int64_t>(ub[j] + 1);
      }
      if (r > 0) break;
      bool ok = satisfies(clause, x);
      for (const auto &q : cliques) {
        int32_t hits = 0;
        for (int32_t lit : q) hits += lit > 0 ? x[lit - 1] == 1 : x[-lit - 1] == 0;
        ok = ok && hits <= 1;
      }
      for (const Impl &e : impls) {
        const auto [z, v, y, sense, bound] = e;
        // The sense letters differ from those of clause literals: here 'L' is a lower bound on y,
        // while an 'L' literal in a clause bounds its column from above.
        if (x[z] == v) ok = ok && (sense == 'L' ? x[y] >= bound - 1e-9 : x[y] <= bound + 1e-9);
      }
      // The new bounds may cut off such a point, so it proves nothing.
      if (!ok) continue;
      for (int32_t j = 0; j < n; ++j)
        EXPECT_TRUE(x[j] >= T.lb[j] - 1e-9 && x[j] <= T.ub[j] + 1e-9)
            << "trial " << trial << " column " << j << " value " << x[j];
    }
  }
  // Without this the test would also pass if the call left every bound alone.
  EXPECT_GT(changed, 30);
}

}  // namespace
