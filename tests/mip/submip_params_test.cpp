// The settings of a sub-MIP in a run scope on its child environment: the
// conditional settings at their boundaries, the values a caller chose that
// survive, the ticks left uncharged, and neither the child's own values nor
// the parent's changed.
#include "mip/run/submip_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "runtime/childenv.h"
#include "runtime/core.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

int32_t int_of(Environment *env, int num) {
  int32_t v = 0;
  EXPECT_EQ(param_get_int(env, num, &v), 0);
  return v;
}
int64_t long_of(Environment *env, int num) {
  int64_t v = 0;
  EXPECT_EQ(param_get_long(env, num, &v), 0);
  return v;
}
double dbl_of(Environment *env, int num) {
  double v = 0;
  EXPECT_EQ(param_get_dbl(env, num, &v), 0);
  return v;
}

class SubmipParams : public ::testing::Test {
 protected:
  Environment *env = nullptr;
  Environment *child = nullptr;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    child = env_clone(env, &st);
    ASSERT_NE(child, nullptr);
  }
  void TearDown() override {
    env_free_child(env, &child);
    ZRVcloseZARNO(&env);
  }
};

TEST_F(SubmipParams, FixedSettingsInTheScopeOnly) {
  auto scope = std::make_unique<ParamRunScope>(child);
  heur_submip_base_params(child, scope.get());
  EXPECT_EQ(int_of(child, ZRV_PARAM_MCFCUTS), -1);
  EXPECT_EQ(int_of(child, ZRV_PARAM_SYMMETRY), 0);
  EXPECT_EQ(dbl_of(child, ZRV_PARAM_CUTSFACTOR), 4.0);
  EXPECT_EQ(dbl_of(child, kParamEffortMultiplier.number), 0.25);
  for (auto [num, value] : {std::pair{kParamBigmTest.number, 0}, {kParamCloneSeedMode.number, 0}, {kParamHeuristicMethod32.number, 0}, {kParamVectorGrouping.number, 0}, {kParamDisaggregation.number, 0}, {kParamSubmipMode.number, -1}, {kParamLatticePresolve.number, -1},
                            {kParamSymmetricProbing.number, -1}, {kParamRootStartHeuristic.number, 0}, {kParamStartHeuristicLevel.number, 2}, {kParamStartThreadMode.number, 3}, {kParamHeuristicMethod33.number, 0}})
    EXPECT_EQ(int_of(child, num), value) << num;
  EXPECT_EQ(std::string(kParamIntsolfileprefix.get(child)), "");
  // The node limit is the default (above 2000) and 2177 keeps its default 1:
  // neither conditional setting applies.
  EXPECT_EQ(long_of(child, kParamRestartCheckpoint.number), 0);
  EXPECT_EQ(long_of(child, ZRV_PARAM_CUTPASS), 0);
  // The child's own values (what its interface getters report) and the
  // parent keep their defaults; the scope's end takes the settings away.
  int32_t own = 7;
  EXPECT_EQ(param_get_own_int(child, ZRV_PARAM_MCFCUTS, &own), 0);
  EXPECT_EQ(own, 0);
  EXPECT_EQ(int_of(env, ZRV_PARAM_MCFCUTS), 0);
  EXPECT_EQ(int_of(env, ZRV_PARAM_SYMMETRY), -1);
  EXPECT_EQ(int_of(env, kParamStartHeuristicLevel.number), 0);
  scope.reset();
  EXPECT_EQ(int_of(child, ZRV_PARAM_MCFCUTS), 0);
  EXPECT_EQ(int_of(child, kParamStartHeuristicLevel.number), 0);
  ParamRunScope other(child);
  heur_submip_base_params(nullptr, &other);  // nothing, no crash
  heur_submip_base_params(child, nullptr);
  EXPECT_EQ(int_of(child, ZRV_PARAM_MCFCUTS), 0);
}

TEST_F(SubmipParams, ConditionalSettingsAndTheCallersChoices) {
  struct Case {
    int64_t nodes;
    int32_t cut_passes_switch, random_switch, flags_2182, keep_2136;
    int64_t want_2116, want_cutpass;
    int32_t want_2149, want_2182, want_2136;
  } cases[] = {
      {2000, 1, 0, 9, 0, -1, 0, 2, 9, -1},   // node limit 2000: no checkpoint; 2182 with bit 8 stays
      {2001, 0, 3, 7, 1, 0, -1, 3, 0, 1},    // 2001 leaves 2116; 2177 at 0: no cut passes; 2149 at 3 stays;
                                             // 2182 without bit 8 goes to 0; 2136 at 1 survives
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nodes);
    env_free_child(env, &child);
    int st = 0;
    child = env_clone(env, &st);
    ASSERT_NE(child, nullptr);
    // The caller's own limits, set in the scope before the call.
    ParamRunScope scope(child);
    ASSERT_EQ(scope.set(kParamNodelim, c.nodes), 0);
    ASSERT_EQ(scope.set(kParamSubmipCutPasses, c.cut_passes_switch), 0);
    ASSERT_EQ(scope.set(kParamStartHeuristicLevel, c.random_switch), 0);
    ASSERT_EQ(scope.set(kParamHeuristicMethod34, c.flags_2182), 0);
    if (c.keep_2136) ASSERT_EQ(scope.set(kParamSubmipMode, 1), 0);
    heur_submip_base_params(child, &scope);
    EXPECT_EQ(long_of(child, kParamRestartCheckpoint.number), c.want_2116);
    EXPECT_EQ(long_of(child, ZRV_PARAM_CUTPASS), c.want_cutpass);
    EXPECT_EQ(int_of(child, kParamStartHeuristicLevel.number), c.want_2149);
    EXPECT_EQ(int_of(child, kParamHeuristicMethod34.number), c.want_2182);
    EXPECT_EQ(int_of(child, kParamSubmipMode.number), c.want_2136);
  }
}

// The setters' work is not charged to the child's deterministic ticks, and
// the tick stack comes back as it was.
TEST_F(SubmipParams, TicksUnchargedAndStackRestored) {
  ASSERT_NE(child->ticks, nullptr);
  const TickCounter *current = child->ticks->current;
  const uint64_t before = current ? current->count : 0;
  const int64_t depth = child->ticks->depth;
  ParamRunScope scope(child);
  heur_submip_base_params(child, &scope);
  EXPECT_EQ(child->ticks->current, current);
  EXPECT_EQ(child->ticks->depth, depth);
  if (current) EXPECT_EQ(current->count, before);
}

TEST_F(SubmipParams, NoSolutionPool) {
  submip_no_solution_pool(child);
  int32_t capacity = 0;
  std::memcpy(&capacity, child->param_mip + kParamSolnpoolcapacity.position, sizeof capacity);
  EXPECT_EQ(capacity, -1);
  EXPECT_EQ(kParamSolnpoolcapacity.get(child), -1);
  EXPECT_EQ(kParamSolnpoolcapacity.get(env), 2100000000);
  submip_no_solution_pool(nullptr);
}

}  // namespace
