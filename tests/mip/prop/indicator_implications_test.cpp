// Implications of the indicator table at the root: the direct bounds of
// the entries and, one row further, the bound a target's new bound puts on
// the other columns of its rows.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "../mip_fixture.h"
#include "mip/ext/indicator_table.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/indicator_implications.h"

namespace {

class IndicatorImplications : public MipTest {};

// The implications of `variable` (selector 0: upper bounds, 1: lower) as
// (premise, premise value, bound) triples.
std::vector<std::tuple<int32_t, int32_t, double>> implied(const ImplicationTable *t, int32_t variable, int selector) {
  std::vector<std::tuple<int32_t, int32_t, double>> out;
  int32_t premise = 0, value = 0, column = 0;
  char sense = 0;
  double bound = 0;
  for (int64_t e = impl_first(t, variable, selector, &premise, &value, &column, &sense, &bound); e >= 0;
       e = impl_next(t, e, &premise, &value, &column, &sense, &bound))
    out.emplace_back(premise, value, bound);
  return out;
}

TEST_F(IndicatorImplications, DirectBoundsAndOneRowFurther) {
  // z 0 binary; x 1, y 2 in [0, 10]; w 3 in [0, inf); row x + y <= 10.
  add_typed_cols("BCCC", {0, 0, 0, 0}, {1, 10, 10, 1e30});
  add_row({{1, 1.0}, {2, 1.0}}, 'L', 10);
  auto *e = reinterpret_cast<Environment *>(env);
  auto *p = reinterpret_cast<Problem *>(lp);
  ASSERT_EQ(lp_flush_pending(e, p), 0);
  IndicatorData *t = nullptr;
  ASSERT_EQ(ind_create(3, &t), 0);
  ASSERT_EQ(ind_add(t, 0, 1, 0, 'G', -1, 6.0, nullptr, nullptr), 0);  // z = 1 -> x >= 6
  ASSERT_EQ(ind_add(t, 0, 3, 0, 'L', -1, 3.0, nullptr, nullptr), 0);  // z = 1 -> w <= 3 (w unbounded above)
  ASSERT_EQ(ind_add(t, 0, 1, 1, 'L', -1, 2.0, nullptr, nullptr), 0);  // z = 0 -> x <= 2
  ASSERT_EQ(ind_table_install(e, p, t), 0);
  make_search_records(e, p);
  MipSolveRecord *rec = p->mip->solve;
  ASSERT_EQ(impl_table_create_shared(e, rec, 1, 4), 0);
  ASSERT_EQ(ind_add_implications(e, p, rec, lp_indicator_data(p)), 0);
  const ImplicationTable *table = impl_table_of(rec);
  using T = std::tuple<int32_t, int32_t, double>;
  EXPECT_EQ(implied(table, 1, 1), (std::vector<T>{T{0, 1, 6.0}}));  // x >= 6 at z = 1
  EXPECT_EQ(implied(table, 1, 0), (std::vector<T>{T{0, 0, 2.0}}));  // x <= 2 at z = 0
  EXPECT_TRUE(implied(table, 3, 0).empty());                         // no w <= 3: w has no finite upper bound
  EXPECT_EQ(implied(table, 2, 0), (std::vector<T>{T{0, 1, 4.0}}));  // through the row: y <= 10 - 6 at z = 1
}

}  // namespace
