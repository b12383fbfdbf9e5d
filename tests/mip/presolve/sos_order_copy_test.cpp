// The special ordered sets and the priority order of a presolved MIP in its
// reduced problem: the sets the SOS reductions leave, mapped onto the
// reduced columns and read back with the set queries, the order likewise,
// the reduced optimum mapped back equal to the brute-force optimum of the
// given model; and the copy on its own over chosen column maps.
#include <gtest/gtest.h>

#include <algorithm>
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
// goes), a type 2 set and a type 1 set sharing a member, a cardinality row
// and a knapsack row; the order names the removed column too.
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

// The presolve entry point on a MIP with sets and an order: every set and
// order entry of the reduced problem stands for one of the given problem's
// (by column names, members in their order), the record maps each given set
// to the reduced set standing for it, and the reduced optimum mapped back is
// optimal for the given model.
TEST_F(SosOrderCopyTest, PresolveEntryHandsOutTheMappedSetsAndOrder) {
  DenseModel m = box_model({-1, 2, -3, -4, -5, -2, -1}, {0, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1},
                           {{1, 1, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 0}, {0, 0, 2, 3, 4, 1, 2}}, {'L', 'L', 'L'},
                           {2, 3, 6});
  const std::vector<SetSpec> sets = {{'1', {0, 1}}, {'2', {2, 3, 4, 5}}, {'1', {6, 4}}};
  load_mip(m, "BBBBBBB", sets);
  give_order(lp, {0, 3, 5, 6}, {4, 3, 2, 1}, {1, 0, -1, 1});
  ASSERT_EQ(ZRVpresolve(api_env(), api(lp), 2), 0) << errors;
  ZRVLPptr handed = nullptr;
  ASSERT_EQ(ZRVgetredlp(api_env(), api(lp), &handed), 0);
  ASSERT_NE(handed, nullptr);
  Problem *red = reinterpret_cast<Problem *>(handed);
  const LpData *rd = red->data;
  auto original = [&](int rj) {
    for (int j = 0; j < m.ncols(); ++j)
      if (m.colnames[static_cast<size_t>(j)] == rd->colname[rj]) return j;
    return -1;
  };
  const std::vector<std::vector<int>> rsets = sets_of(red);
  EXPECT_FALSE(rsets.empty());
  std::vector<bool> stood_for(sets.size(), false);
  for (size_t k = 0; k < rsets.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "reduced set " << k);
    std::vector<int32_t> names;
    for (size_t q = 1; q < rsets[k].size(); ++q) names.push_back(original(rsets[k][q]));
    int32_t from = -1;
    for (int32_t p = 0; p < static_cast<int32_t>(sets.size()); ++p)
      if (lp->presolve->sos_status[p] == static_cast<int32_t>(k)) from = p;
    ASSERT_GE(from, 0) << "no given set maps to it";
    EXPECT_EQ(sets[static_cast<size_t>(from)].type, rsets[k][0]);
    std::vector<int32_t> kept;
    for (int32_t j : sets[static_cast<size_t>(from)].members)
      if (std::find(names.begin(), names.end(), j) != names.end()) kept.push_back(j);
    EXPECT_EQ(names, kept) << "members in the given set's order, none from elsewhere";
    EXPECT_EQ(names.size(), rsets[k].size() - 1);
    stood_for[static_cast<size_t>(from)] = true;
  }
  for (const std::vector<int> &e : order_of(red)) {
    const int j = original(e[0]);
    const std::vector<int> given_entry = j == 0 ? std::vector<int>{0, 4, 1}
                                         : j == 3 ? std::vector<int>{3, 3, 0}
                                         : j == 5 ? std::vector<int>{5, 2, -1}
                                                  : std::vector<int>{6, 1, 1};
    EXPECT_EQ((std::vector<int>{j, e[1], e[2]}), given_entry);
  }

  double best = INFINITY;
  for (int bits = 0; bits < 128; ++bits) {
    std::vector<double> x(7);
    for (int j = 0; j < 7; ++j) x[static_cast<size_t>(j)] = (bits >> j) & 1;
    if (violation(x) <= 1e-9 && sets_hold(sets, x)) best = std::fmin(best, objective(x));
  }
  int st = 0;
  Problem *copy = reinterpret_cast<Problem *>(ZRVcloneprob(api_env(), handed, &st));
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVsetintparam(api_env(), ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVmipopt(api_env(), api(copy)), 0);
  const int rn = rd->ncols;
  std::vector<double> xr(static_cast<size_t>(rn > 0 ? rn : 1)), x(7);
  if (rn > 0) ASSERT_EQ(ZRVgetx(api_env(), api(copy), xr.data(), 0, rn - 1), 0);
  ASSERT_EQ(ZRVuncrushx(api_env(), api(lp), x.data(), xr.data()), 0);
  EXPECT_LE(violation(x), 1e-6);
  EXPECT_TRUE(sets_hold(sets, x));
  EXPECT_NEAR(objective(x), best, 1e-6);
  lp_free(env, &copy);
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
