// The optimal-face search on a hand-made LP with a degenerate optimal face:
// max sum x over pairs with x_a + x_b <= 1 and x_a <= x_b, whose vertex
// (0.5, 0.5) per pair is as optimal as (0, 1). The root objective stays, the
// fractional count never rises (and falls here), the same seed gives the
// same vertex, and below ten fractional columns the LP is left alone.
#include "mip/prop/lp_face_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "../mip_fixture.h"
#include "mip/prop/clique_table.h"
#include "param_bytes.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

class FaceSearchTest : public MipTest {
 protected:
  std::vector<char> types;

  // pairs pairs of binaries, solved from the basis that puts every pair at
  // (0.5, 0.5).
  void build(int pairs) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "face");
    ASSERT_NE(lp, nullptr);
    const int n = 2 * pairs;
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    for (int k = 0; k < pairs; ++k) {
      add_row({{2 * k, 1}, {2 * k + 1, 1}}, 'L', 1);
      add_row({{2 * k, 1}, {2 * k + 1, -1}}, 'L', 0);
    }
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    types.assign(n, 'B');
    std::vector<int> cstat(n, 1), rstat(n, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
  }
  std::vector<double> values() {
    std::vector<double> x(ZRVgetnumcols(env, lp));
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, int(x.size()) - 1), 0);
    return x;
  }
  int fractional() {
    int f = 0;
    for (double v : values())
      if (face_is_fractional('B', 0, 1, v, 1e-5)) ++f;
    return f;
  }
  double objective() {
    double v = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &v), 0);
    return v;
  }
};

TEST_F(FaceSearchTest, MoreIntegralVertexSameObjective) {
  build(6);
  ASSERT_EQ(fractional(), 12);
  const std::vector<unsigned char> params = parameter_bytes(env);
  EXPECT_EQ(lp_face_search(env, nullptr, lp, types.data()), 0);
  EXPECT_TRUE(params == parameter_bytes(env)) << "a parameter changed";
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
  EXPECT_NEAR(objective(), 6.0, 1e-9);
  EXPECT_LT(fractional(), 12);
  // Every pair still on the face: x_a + x_b = 1, x_a <= x_b.
  const std::vector<double> x = values();
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(x[2 * k] + x[2 * k + 1], 1.0, 1e-9);
    EXPECT_LE(x[2 * k], x[2 * k + 1] + 1e-9);
  }
  const std::vector<double> first = x;
  // The same seed makes the same choices.
  build(6);
  EXPECT_EQ(lp_face_search(env, nullptr, lp, types.data()), 0);
  EXPECT_EQ(values(), first);
}

TEST_F(FaceSearchTest, FewFractionalColumnsLeaveTheLp) {
  build(4);  // eight fractional columns
  const std::vector<double> x = values();
  const int itcnt = ZRVgetitcnt(env, lp);
  EXPECT_EQ(lp_face_search(env, nullptr, lp, types.data()), 0);
  EXPECT_EQ(values(), x);
  EXPECT_EQ(ZRVgetitcnt(env, lp), itcnt);
  EXPECT_EQ(lp_face_search(env, nullptr, lp, nullptr), 0);
  EXPECT_EQ(lp_face_search(env, nullptr, nullptr, types.data()), 0);
}

// A fix at 1 forces the other literals of the cliques holding it to false;
// a fix at 0 of a column in a clique of complemented literals forces those
// columns to 1. Columns already fixed are left alone.
TEST(FaceFixColumn, CliqueConsequences) {
  CliqueTable *table = nullptr;
  ASSERT_EQ(clique_table_create(&table, 5, 1, nullptr), 0);
  const int32_t packing[] = {1, 2, 3};      // x0 + x1 + x2 <= 1
  const int32_t complemented[] = {-4, -5};  // (1 - x3) + (1 - x4) <= 1
  ASSERT_EQ(clique_table_add(table, 3, packing, CLIQUE_KIND_PACKING, nullptr, nullptr), 0);
  ASSERT_EQ(clique_table_add(table, 2, complemented, CLIQUE_KIND_PACKING, nullptr, nullptr), 0);
  ASSERT_EQ(clique_table_compact(table, nullptr, nullptr, nullptr), 0);
  const double lb[5] = {0, 0, 0, 0, 0}, ub[5] = {1, 1, 1, 1, 1};
  const char types[5] = {'B', 'B', 'B', 'B', 'B'};
  int32_t state[5], cols[8];
  char senses[8];
  double values[8];
  FaceChanges ch{cols, senses, values, 0, 8};
  for (int32_t &s : state) s = FACE_FREE;
  state[2] = FACE_FIXED_LOWER;  // already fixed

  EXPECT_EQ(face_fix_column(table, lb, ub, types, state, &ch, 0, FACE_FIXED_UPPER), 2);
  EXPECT_EQ(state[0], FACE_FIXED_UPPER);
  EXPECT_EQ(state[1], FACE_FIXED_LOWER);
  ASSERT_EQ(ch.count, 2);
  EXPECT_EQ(cols[0], 0);
  EXPECT_EQ(senses[0], 'L');
  EXPECT_EQ(values[0], 1.0);
  EXPECT_EQ(cols[1], 1);
  EXPECT_EQ(senses[1], 'U');
  EXPECT_EQ(values[1], 0.0);

  EXPECT_EQ(face_fix_column(table, lb, ub, types, state, &ch, 3, FACE_FIXED_LOWER), 2);
  EXPECT_EQ(state[4], FACE_FIXED_UPPER);
  EXPECT_EQ(cols[3], 4);
  EXPECT_EQ(senses[3], 'L');
  EXPECT_EQ(values[3], 1.0);
  // A fixed column is not fixed again.
  EXPECT_EQ(face_fix_column(table, lb, ub, types, state, &ch, 3, FACE_FIXED_UPPER), 0);
  EXPECT_EQ(ch.count, 4);
  clique_table_free(&table);
}

}  // namespace
