// The special ordered sets and the priority order of a presolved MIP in its
// reduced problem: the sets the SOS reductions leave, mapped onto the
// reduced columns and read back with the set queries, the order likewise,
// the reduced optimum mapped back equal to the brute-force optimum of the
// given model; and the copy on its own over chosen column maps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/data/mip_data.h"
#include "mip/presolve/sos_reductions.h"
#include "presolve/driver/presolve_finish.h"
#include "presolve/sos_fixture.h"
#include "runtime/status_codes.h"
#include "zarno.h"

namespace {

class SosOrderCopyTest : public SosPresolveTest {
 protected:
  std::string errors;
  void SetUp() override {
    SosPresolveTest::SetUp();
    msg_add_func_destination(env, env->chan_error, &errors, collect);
  }
  ZRVENVptr api_env() const { return reinterpret_cast<ZRVENVptr>(env); }
  static ZRVLPptr api(Problem *p) { return reinterpret_cast<ZRVLPptr>(p); }

  void give_order(Problem *p, std::vector<int32_t> cols, std::vector<int32_t> prio, std::vector<int32_t> dirs) {
    ASSERT_EQ(mipdata_copy_order(env, p, static_cast<int32_t>(cols.size()), cols.data(), prio.data(), dirs.data()),
              0);
  }
  // The sets of p as the queries give them: one member list per set,
  // preceded by its type.
  std::vector<std::vector<int>> sets_of(Problem *p) {
    int nmem = 0, surplus = 0;
    const int n = mipdata_sos_count(env, p);
    std::vector<std::vector<int>> out;
    if (n == 0) return out;
    std::vector<char> types(static_cast<size_t>(n));
    std::vector<int> beg(static_cast<size_t>(n)), mem(64);
    std::vector<double> w(64);
    EXPECT_EQ(ZRVgetsos(api_env(), api(p), &nmem, types.data(), beg.data(), mem.data(), w.data(), 64, &surplus, 0,
                        n - 1),
              0);
    for (int k = 0; k < n; ++k) {
      std::vector<int> s = {types[static_cast<size_t>(k)]};
      const int e = k + 1 < n ? beg[static_cast<size_t>(k) + 1] : nmem;
      for (int q = beg[static_cast<size_t>(k)]; q < e; ++q) s.push_back(mem[static_cast<size_t>(q)]);
      out.push_back(s);
    }
    return out;
  }
  // The order of p as the query gives it ({column, priority, direction}),
  // empty without one.
  std::vector<std::vector<int>> order_of(Problem *p) {
    int count = 0, surplus = 0;
    std::vector<int> cols(16), prio(16), dirs(16);
    std::vector<std::vector<int>> out;
    const int st = ZRVgetorder(api_env(), api(p), &count, cols.data(), prio.data(), dirs.data(), 16, &surplus);
    if (st == ZRVERR_NO_ORDER) return out;
    EXPECT_EQ(st, 0);
    for (int k = 0; k < count; ++k)
      out.push_back({cols[static_cast<size_t>(k)], prio[static_cast<size_t>(k)], dirs[static_cast<size_t>(k)]});
    return out;
  }
};

// Seven binaries: a type 1 set settled by a member at 1 (its other member
// goes), a type 2 set and a type 1 set sharing a member, a partition row and
// a knapsack row; the order names the removed column too.
TEST_F(SosOrderCopyTest, ReducedProblemCarriesTheMappedSetsAndOrder) {
  DenseModel m = box_model({-1, 2, -3, -4, -5, -2, -1}, {0, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1},
                           {{1, 1, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 0}, {0, 0, 2, 3, 4, 1, 2}}, {'L', 'L', 'L'},
                           {2, 3, 6});
  const std::vector<SetSpec> sets = {{'1', {0, 1}}, {'2', {2, 3, 4, 5}}, {'1', {6, 4}}};
  start_mip(m, "BBBBBBB", sets);
  give_order(lp, {0, 3, 5}, {3, 2, 1}, {1, 0, -1});
  d->mode = 1;
  ASSERT_EQ(mip_presolve_sos(env, lp, d), 0);
  ASSERT_EQ(presolve_finish(env, lp, d), 0);
  Problem *red = lp->presolve->reduced;
  ASSERT_NE(red, nullptr);
  ASSERT_EQ(red->data->ncols, 6);  // column 0 went at zero
  // Reduced columns are the kept original ones shifted down by one.
  EXPECT_EQ(sets_of(red), (std::vector<std::vector<int>>{{'2', 1, 2, 3, 4}, {'1', 5, 3}}));
  EXPECT_EQ(sos_map(), (std::vector<int32_t>{-1, 0, 1}));
  EXPECT_EQ(order_of(red), (std::vector<std::vector<int>>{{2, 2, 0}, {4, 1, -1}}));
  EXPECT_EQ(errors, "");

  // The reduced optimum mapped back is feasible for the given model and
  // attains its brute-force optimum.
  double best = INFINITY;
  for (int bits = 0; bits < 128; ++bits) {
    std::vector<double> x(7);
    for (int j = 0; j < 7; ++j) x[static_cast<size_t>(j)] = (bits >> j) & 1;
    if (violation(x) <= 1e-9 && sets_hold(sets, x)) best = std::fmin(best, objective(x));
  }
  ASSERT_TRUE(std::isfinite(best));
  ASSERT_EQ(ZRVmipopt(api_env(), api(red)), 0);
  std::vector<double> xr(6), x(7);
  ASSERT_EQ(ZRVgetx(api_env(), api(red), xr.data(), 0, 5), 0);
  ASSERT_EQ(ZRVuncrushx(api_env(), api(lp), x.data(), xr.data()), 0);
  EXPECT_LE(violation(x), 1e-6);
  EXPECT_TRUE(sets_hold(sets, x));
  EXPECT_NEAR(objective(x), best, 1e-6);
}

// The copy over chosen column maps onto a problem of its own.
TEST_F(SosOrderCopyTest, CopyKeepsTheMembersAndEntriesTheMapKeeps) {
  struct Case {
    const char *name;
    std::vector<int32_t> map;
    std::vector<std::vector<int>> sets;
    std::vector<int32_t> sos_map;
    std::vector<std::vector<int>> order;
  };
  const std::vector<Case> cases = {
      {"a type 1 set keeps a single mapped member", {0, -1, 1, 2, 3}, {{'1', 0}, {'2', 1, 2, 3}}, {0, 1, -1},
       {{0, 5, 1}, {2, 3, 1}}},
      {"members outside the map leave their sets", {-1, 0, 1, 2, -1}, {{'1', 0}, {'2', 1, 2}}, {0, 1, -1},
       {{0, 4, 1}, {2, 3, 1}}},
      {"no mapped member leaves no set and no order", {-1, -1, -1, -1, -1}, {}, {-1, -1, -1}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A two-member type 2 set is retired at set-up and never carried.
    start_mip(box_model({1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {{1, 1, 1, 1, 1}}, {'L'}, {9}), "BBBBB",
              {{'1', {0, 1}}, {'2', {2, 3, 4}}, {'2', {0, 4}}});
    give_order(lp, {0, 1, 3}, {5, 4, 3}, {1, 1, 1});
    Problem *target = empty("target");
    ASSERT_EQ(load(target, box_model({1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 1, 1}}, {'L'}, {9}), false),
              0);
    ASSERT_EQ(mipdata_copy_ctype(env, target, "BBBB"), 0);
    EXPECT_EQ(mippre_copy_sos_order(env, lp, target, c.map.data()), 0);
    EXPECT_EQ(sets_of(target), c.sets);
    EXPECT_EQ(sos_map(), c.sos_map);
    EXPECT_EQ(order_of(target), c.order);
    lp_free(env, &target);
    next_case();
  }
}

// A map naming columns the target lacks: the set copy fails with its
// message and its status, and the order is not tried.
TEST_F(SosOrderCopyTest, AFailedSetCopyIsReportedAndSkipsTheOrder) {
  start_mip(box_model({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, {'L'}, {9}), "BBB", {{'1', {0, 1, 2}}});
  give_order(lp, {0}, {1}, {1});
  Problem *target = empty("target");
  ASSERT_EQ(load(target, box_model({1}, {0}, {1}, {{1}}, {'L'}, {9}), false), 0);
  ASSERT_EQ(mipdata_copy_ctype(env, target, "B"), 0);
  const std::vector<int32_t> map = {0, 5, 6};
  const int st = mippre_copy_sos_order(env, lp, target, map.data());
  EXPECT_NE(st, 0);
  EXPECT_NE(errors.find("Can't copy SOS info from original MIP"), std::string::npos) << errors;
  EXPECT_EQ(order_of(target), (std::vector<std::vector<int>>{}));
  lp_free(env, &target);
}

}  // namespace
