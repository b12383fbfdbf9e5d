// The settings of a sub-MIP on its child environment: the conditional
// settings at their boundaries, the values a caller chose that survive, the
// ticks left uncharged, and the parent untouched.
#include "mip/run/submip_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/childenv.h"
#include "runtime/core.h"
#include "runtime/param_access.h"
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

TEST_F(SubmipParams, FixedSettingsAndTheParentUntouched) {
  heur_submip_base_params(child);
  EXPECT_EQ(int_of(child, ZRV_PARAM_MCFCUTS), -1);
  EXPECT_EQ(int_of(child, ZRV_PARAM_SYMMETRY), 0);
  EXPECT_EQ(dbl_of(child, ZRV_PARAM_CUTSFACTOR), 4.0);
  EXPECT_EQ(dbl_of(child, 2144), 0.25);
  for (auto [num, value] : {std::pair{2179, 0}, {2178, 0}, {2077, 0}, {2145, 0}, {2180, 0}, {2136, -1}, {2146, -1},
                            {2156, -1}, {2148, 0}, {2149, 2}, {2155, 0}})
    EXPECT_EQ(int_of(child, num), value) << num;
  char prefix[64] = "x";
  EXPECT_EQ(ZRVgetstrparam(child, ZRV_PARAM_INTSOLFILEPREFIX, prefix), 0);
  EXPECT_EQ(std::string(prefix), "");
  // The node limit is the default (above 2000) and 2177 keeps its default 1:
  // neither conditional setting applies.
  EXPECT_EQ(long_of(child, 2116), 0);
  EXPECT_EQ(long_of(child, ZRV_PARAM_CUTPASS), 0);
  // The parent keeps its defaults.
  EXPECT_EQ(int_of(env, ZRV_PARAM_MCFCUTS), 0);
  EXPECT_EQ(int_of(env, ZRV_PARAM_SYMMETRY), -1);
  EXPECT_EQ(int_of(env, 2149), 0);
  heur_submip_base_params(nullptr);  // nothing, no crash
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
    ASSERT_EQ(param_set_long(child, ZRV_PARAM_NODELIM, c.nodes), 0);
    ASSERT_EQ(param_set_int(child, 2177, c.cut_passes_switch), 0);
    ASSERT_EQ(param_set_int(child, 2149, c.random_switch), 0);
    ASSERT_EQ(param_set_int(child, 2182, c.flags_2182), 0);
    if (c.keep_2136) ASSERT_EQ(param_set_int(child, 2136, 1), 0);
    heur_submip_base_params(child);
    EXPECT_EQ(long_of(child, 2116), c.want_2116);
    EXPECT_EQ(long_of(child, ZRV_PARAM_CUTPASS), c.want_cutpass);
    EXPECT_EQ(int_of(child, 2149), c.want_2149);
    EXPECT_EQ(int_of(child, 2182), c.want_2182);
    EXPECT_EQ(int_of(child, 2136), c.want_2136);
  }
}

// The setters' work is not charged to the child's deterministic ticks, and
// the tick stack comes back as it was.
TEST_F(SubmipParams, TicksUnchargedAndStackRestored) {
  ASSERT_NE(child->ticks, nullptr);
  const TickCounter *current = child->ticks->current;
  const uint64_t before = current ? current->count : 0;
  const int64_t depth = child->ticks->depth;
  heur_submip_base_params(child);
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
