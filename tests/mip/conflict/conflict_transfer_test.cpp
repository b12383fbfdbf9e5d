// Conflicts carried into a presolved problem: each way a literal's column
// can fare in presolve, on a hand-made column map.
#include <gtest/gtest.h>

#include <vector>

#include "../mip_fixture.h"
#include "conflict_fixture.h"
#include "mip/conflict/conflict_transfer.h"
#include "mip/run/solve_record.h"
#include "mip/data/mip_data.h"
#include "runtime/errors.h"

namespace {

using conftest::Clause;

// Source columns 0..4: 0 and 3 kept as 1 and 0; 1 fixed at its lower bound
// 0, 2 at its upper bound 5; 4 merged into another column.
const std::vector<int32_t> kMap = {1, kTransferRemovedAtLower, kTransferRemovedAtUpper, 0, CRUSH_SUBSTITUTED};
// A removed column's value comes from these source bounds: column 1 sits at 0, so 'x1 = 1' fails,
// and column 2 sits at 5, so 'x2 >= 5' holds while 'x2 <= 4' fails.
const std::vector<double> kLower = {0, 0, 0, 0, 0}, kUpper = {1, 1, 5, 4, 1};

struct Outcome {
  int status;
  std::vector<Clause> stored;
  std::vector<double> lower, upper;  // the presolved global bounds after
};

Outcome transfer(const std::vector<Clause> &clauses) {
  conftest::Fixture src(5, clauses);
  ConflictPool *dst = nullptr;
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
  // void.
  EXPECT_EQ(conflict_pool_create(nullptr, &dst, 2), 0);
  // Presolved column 0 is source column 3 with range 0..4, and column 1 is source column 0 with
  // range 0..1, hence the upper bounds {4, 1}.
  Outcome o{0, {}, {0, 0}, {4, 1}};
  // The target points into o's own vectors, so a tightened bound lands directly in the returned
  // outcome.
  const ConflictTransferTarget target{dst, o.lower.data(), o.upper.data(), 2};
  o.status = conflict_transfer_mapped(nullptr, src.pool, kMap.data(), kLower.data(), kUpper.data(), &target);
  // Read after an error status too, so that a test can see what was stored before the transfer
  // stopped.
  for (int32_t c = 0; c < dst->conflict_count; ++c) o.stored.push_back(conftest::clause_of(dst, c));
  conflict_pool_free(&dst);
  return o;
}

TEST(ConflictTransfer, EachFateOfALiteral) {
  struct Case {
    const char *what;
    Clause clause;
    Outcome expect;
  };
  // A clause cut down to one literal becomes a global bound instead of a stored clause. In the
  // third case 'x1 = 1' fails at 0, and the remaining 'x0 = 1' raises the lower bound of presolved
  // column 1 to 1. A bound moves only if it gets tighter: 'x3 <= 6' leaves the upper bound at 4.
  const std::vector<Case> cases = {
      {"kept columns move", {{0, '1'}, {3, 'G', 2.0}}, {0, {{{1, '1'}, {0, 'G', 2.0}}}, {0, 0}, {4, 1}}},
      {"holds where fixed: dropped", {{0, '1'}, {1, '0'}}, {0, {}, {0, 0}, {4, 1}}},
      {"fails where fixed: one literal left", {{0, '1'}, {1, '1'}}, {0, {}, {0, 1}, {4, 1}}},
      {"'L' tightens the upper bound", {{3, 'L', 3.0}, {2, 'L', 4.0}}, {0, {}, {0, 0}, {3, 1}}},
      {"'L' weaker than the bound", {{3, 'L', 6.0}, {2, 'L', 4.0}}, {0, {}, {0, 0}, {4, 1}}},
      {"'G' holds at the upper fixing", {{0, '0'}, {3, '1'}, {2, 'G', 5.0}}, {0, {}, {0, 0}, {4, 1}}},
      {"merged column: dropped", {{0, '1'}, {4, '1'}}, {0, {}, {0, 0}, {4, 1}}},
      {"every literal fails", {{1, '1'}, {2, 'L', 4.0}}, {ZRVERR_PRESOLVE_INFEASIBLE, {}, {0, 0}, {4, 1}}},
  };
  for (const Case &k : cases) {
    const Outcome o = transfer({k.clause});
    EXPECT_EQ(o.status, k.expect.status) << k.what;
    // Fatal, since the loop below indexes both lists by the size of the first.
    ASSERT_EQ(o.stored.size(), k.expect.stored.size()) << k.what;
    for (size_t c = 0; c < o.stored.size(); ++c) EXPECT_TRUE(conftest::same(o.stored[c], k.expect.stored[c])) << k.what;
    EXPECT_EQ(o.lower, k.expect.lower) << k.what;
    EXPECT_EQ(o.upper, k.expect.upper) << k.what;
  }
}

// An error stops the transfer; what came before stays.
TEST(ConflictTransfer, StopsAtTheFirstEmptyConflict) {
  // Both columns of the third clause are kept, so it would raise the stored count to 2 if the
  // transfer went on after the second.
  const Outcome o = transfer({{{0, '1'}, {3, '1'}}, {{1, '1'}}, {{0, '0'}, {3, '0'}}});
  EXPECT_EQ(o.status, ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(o.stored.size(), 1u);
}

// A suite of its own, as googletest does not let TEST and TEST_F share a suite name.
class ConflictTransferEntry : public MipTest {};

// A real presolve (of the continuous relaxation): x3 <= 0 fixes x3 at its
// lower bound; the other columns stay. The clauses follow the map into the
// presolved problem.
TEST_F(ConflictTransferEntry, ThroughAPresolve) {
  std::vector<double> obj = {1, 2, 3, -1}, lo(4, 0.0), up(4, 1.0);
  ASSERT_EQ(ZRVnewcols(env, lp, 4, obj.data(), lo.data(), up.data(), nullptr, nullptr), 0);
  add_row({{0, 1}, {1, 1}, {2, 1}}, 'G', 1);
  add_row({{0, 1}, {1, 2}, {2, 1}}, 'L', 3);
  add_row({{3, 1}}, 'L', 0);
  ASSERT_EQ(ZRVpresolve(env, lp, 2), 0);
  Problem *red = nullptr;
  ASSERT_EQ(ZRVgetredlp(env, lp, &red), 0);
  ASSERT_NE(red, nullptr);
  int32_t *map = nullptr;
  ASSERT_EQ(crush_get_maps(lp, &map, nullptr, env_counter(env)), 0);
  ASSERT_EQ(map[3], kTransferRemovedAtLower);
  // Fatal, because map[2] is used below as an index into glob_ub.
  for (int j = 0; j < 3; ++j) ASSERT_GE(map[j], 0) << j;
  // With x3 fixed at 0, the second clause holds through 'x3 <= 0' and is dropped, while 'x3 >= 1'
  // fails in the third. Only the first, on two kept columns, is stored.
  conftest::Fixture src(4, {{{0, 'G', 1.0}, {1, 'G', 1.0}}, {{1, 'G', 1.0}, {3, 'L', 0.0}}, {{2, 'L', 0.5}, {3, 'G', 1.0}}});
  ASSERT_EQ(conflict_pool_transfer_presolved(env, lp, red, src.pool), 0);
  ASSERT_NE(red->mip, nullptr);
  MipSolveRecord *rec = red->mip->solve;
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->conflicts, nullptr);
  ASSERT_EQ(rec->conflicts->conflict_count, 1);
  EXPECT_TRUE(conftest::same(conftest::clause_of(rec->conflicts, 0), {{map[0], 'G', 1.0}, {map[1], 'G', 1.0}}));
  EXPECT_EQ(rec->glob_ub[map[2]], 0.5) << "x2 <= 0.5 is all that is left of the third clause";
  conflict_pool_free(&rec->conflicts);
}

// Presolve has not run here, yet a null or empty pool still returns 0; the missing reduced problem
// is an error only when there is a conflict to carry.
TEST_F(ConflictTransferEntry, NothingToCarryOrNoPresolve) {
  EXPECT_EQ(conflict_pool_transfer_presolved(env, lp, lp, nullptr), 0);
  conftest::Fixture empty(2, {});
  EXPECT_EQ(conflict_pool_transfer_presolved(env, lp, lp, empty.pool), 0);
  conftest::Fixture one(2, {{{0, '1'}, {1, '1'}}});
  EXPECT_EQ(conflict_pool_transfer_presolved(env, lp, lp, one.pool), ZRVERR_NO_REDUCED_PROBLEM);
}

}  // namespace
