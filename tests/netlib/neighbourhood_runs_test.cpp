// The neighbourhood searches (RINS, random fixing, integral-LP and node
// fixings, start repair, optimal face) in whole runs on MIPLIB 3 models:
// every incumbent shown holds on the model's own data and the optimum is
// the published one with the defaults, with RINS every k-th node, with the
// RINS family off and under the heuristic emphasis; the switches decide
// which ids run; and a sub-MIP with a huge node limit never outlives the
// run's time or work limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>

#include "incumbent_runs.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/run/control_record.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"
#include "test_data.h"
#include "zarno.h"

namespace {

constexpr int32_t kIds[] = {19, 20, 21, 22, 23, 24, 26, 27, 32};

// Counts the calls of the neighbourhood ids and runs each as registered,
// for as long as it lives. Only the calls on the model's own search count:
// the auxiliary searches and sub-MIPs the run makes (other problems, other
// column counts) call the same methods.
struct CountedIds {
  static inline std::atomic<int64_t> calls[MIP_HEUR_METHOD_COUNT];
  static inline const HeurMethodEntry *real[MIP_HEUR_METHOD_COUNT];
  static inline int32_t columns = -1;
  HeurMethodTable saved = heur_method_table;
  HeurMethodEntry entries[MIP_HEUR_METHOD_COUNT];

  static int counted(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
    if (ctx->mip_problem && ctx->mip_problem->data && ctx->mip_problem->data->ncols == columns)
      calls[run->id].fetch_add(1);
    return real[run->id]->run(ctx, run, found, objective);
  }
  CountedIds() {
    for (int32_t id : kIds) {
      real[id] = heur_method_table.entry[id];
      if (!real[id]) continue;
      entries[id] = {id, real[id]->name, counted};
      heur_method_table.entry[id] = &entries[id];
    }
    reset();
  }
  ~CountedIds() { heur_method_table = saved; }
  static void reset() {
    for (auto &c : calls) c.store(0);
  }
  static int64_t of(int32_t id) { return calls[id].load(); }
};

bool ids_registered() {
  for (int32_t id : kIds)
    if (!heur_method_table.entry[id]) return false;
  return true;
}

class NeighbourhoodRuns : public RootIncumbents {};

// The published optimum and checked incumbents under each setting; the
// switches counted: RINS every k-th node runs id 19 and at most once per k
// nodes (with the root's calls), RINSHEUR -1 runs none of 19 to 22, the
// hidden switch of id 32 at 0 runs no optimal face, its default runs it at
// the root.
TEST_F(NeighbourhoodRuns, IncumbentsHoldOptimaStayAndSwitchesCount) {
  if (!ids_registered()) GTEST_SKIP() << "the neighbourhood ids are not registered";
  CountedIds counted;
  struct Setting {
    const char *what;
    int64_t rins;
    int emphasis;
    int face;
  } settings[] = {
      {"defaults", 0, 0, 1}, {"RINS every 10th node", 10, 0, 1}, {"RINS off", -1, 0, 0}, {"heuristic emphasis", 0, 4, 1}};
  int ran = 0, face_runs = 0;
  for (const char *name : {"p0033", "p0201", "lseu", "mod008", "stein27", "egout"}) {
    if (!test_data_has(miplib3_file(name))) continue;
    const double z = miplib3_optimum(name);
    for (const Setting &s : settings) {
      SCOPED_TRACE(std::string(name) + ", " + s.what);
      ASSERT_TRUE(load(name));
      threads(1, 1);
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_RINSHEUR, s.rins), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPEMPHASIS, s.emphasis), 0);
      ASSERT_EQ(ZRVsetintparam(env, kParamHeuristicMethod32.number, s.face), 0);
      CountedIds::reset();
      CountedIds::columns = model.n;
      Shown shown;
      const Outcome r = solve(name, &shown);
      ASSERT_EQ(r.call, 0);
      EXPECT_TRUE(r.stat == 101 || r.stat == 102) << "status " << r.stat;
      EXPECT_NEAR(r.obj, z, tolerance(z));
      expect_point(r);
      expect_holds(shown);
      if (s.rins < 0)
        for (int32_t id = 19; id <= 22; ++id) EXPECT_EQ(CountedIds::of(id), 0) << id;
      if (s.rins > 0) {
        EXPECT_LE(CountedIds::of(19), r.nodes / s.rins + 5) << r.nodes << " nodes";
        if (r.nodes >= 10 * s.rins) EXPECT_GE(CountedIds::of(19), 1) << r.nodes << " nodes";
      }
      if (s.face == 0) EXPECT_EQ(CountedIds::of(32), 0);
      if (s.face == 1) face_runs += CountedIds::of(32) > 0;
    }
    ++ran;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  EXPECT_GT(face_runs, 0) << "the optimal face ran at no root";
}

// A sub-MIP runs within the run's limits: RINS at every node with a node
// limit for sub-MIPs far beyond what the run's time or work allows still
// ends the run close to its limit.
TEST_F(NeighbourhoodRuns, SubMipsEndWithTheRunsLimits) {
  if (!ids_registered()) GTEST_SKIP() << "the neighbourhood ids are not registered";
  const char *name = "markshare1";
  if (!test_data_has(miplib3_file(name))) GTEST_SKIP() << test_data_missing(miplib3_file(name));
  CountedIds counted;
  struct Limit {
    const char *what;
    double seconds, ticks;
  } limits[] = {{"time limit", 2.0, 1e75}, {"work limit", 1e75, 2000.0}};
  for (const Limit &l : limits) {
    SCOPED_TRACE(l.what);
    ASSERT_TRUE(load(name));
    threads(1, 1);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_RINSHEUR, 1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_SUBMIPNODELIM, 9223372036800000000LL), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, l.seconds), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, l.ticks), 0);
    CountedIds::reset();
    CountedIds::columns = model.n;
    Shown shown;
    const auto start = std::chrono::steady_clock::now();
    const Outcome r = solve(name, &shown);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.call, 0);
    expect_holds(shown);
    EXPECT_GE(CountedIds::of(19), 1) << "RINS never ran";
    if (l.seconds < 1e75) {
      EXPECT_EQ(r.stat, ZRV_MIP_TIME_LIMIT) << "status " << r.stat;
      EXPECT_LT(wall, l.seconds + 1.5);
    } else {
      EXPECT_EQ(r.stat, ZRV_MIP_DETTIME_LIMIT) << "status " << r.stat;
      EXPECT_LT(wall, 30.0);
    }
  }
}

}  // namespace
