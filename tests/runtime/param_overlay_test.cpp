// Run-local parameter values: what the library's readers and the user see,
// nesting, changes of the user's values while a scope is open, and children.
#include "runtime/param_overlay.h"

#include <iterator>
#include <memory>

#include "env_fixture.h"
#include "runtime/childenv.h"
#include "runtime/params_api.h"

namespace {

using ParamOverlayTest = EnvFixture;

// The value the library's readers see, by every read path, and the user's.
struct Seen {
  int32_t key, fast, by_number, user;
};
Seen advind(Environment *env) {
  Seen s{kParamAdvind.get(env), param_int(env, ZRV_PARAM_ADVIND), -7, -7};
  param_get_int(env, ZRV_PARAM_ADVIND, &s.by_number);
  param_api_get_int(env, ZRV_PARAM_ADVIND, &s.user);
  return s;
}
void expect_seen(Environment *env, int32_t run, int32_t user) {
  const Seen s = advind(env);
  EXPECT_EQ(s.key, run);
  EXPECT_EQ(s.fast, run);
  EXPECT_EQ(s.by_number, run);
  EXPECT_EQ(s.user, user);
}

TEST_F(ParamOverlayTest, ReadersSeeTheScopeTheUserSeesOwnValues) {
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_ADVIND, 0), 0);
  {
    ParamRunScope run(env);
    ASSERT_EQ(run.set(kParamAdvind, 2), 0);
    ASSERT_EQ(run.set_dbl(ZRV_PARAM_EPOPT, 1e-3), 0);
    expect_seen(env, 2, 0);
    EXPECT_EQ(kParamEpopt.get(env), 1e-3);
    double own = 0;
    EXPECT_EQ(param_get_own_dbl(env, ZRV_PARAM_EPOPT, &own), 0);
    EXPECT_EQ(own, 1e-6);
    // The parameter's own checks hold; a refused value changes nothing.
    EXPECT_EQ(run.set(kParamAdvind, 3), 1015);
    EXPECT_EQ(run.set_dbl(ZRV_PARAM_EPOPT, 0.0), 1014);
    EXPECT_EQ(run.set_dbl(ZRV_PARAM_ADVIND, 1.0), 1013);
    EXPECT_EQ(run.set_int(999999, 1), 1013);
    expect_seen(env, 2, 0);
    EXPECT_EQ(kParamEpopt.get(env), 1e-3);
    // A string value too (an empty incumbent-file prefix for a nested run).
    ASSERT_EQ(param_api_set_str(env, ZRV_PARAM_INTSOLFILEPREFIX, "user"), 0);
    ASSERT_EQ(run.set(kParamIntsolfileprefix, ""), 0);
    EXPECT_STREQ(kParamIntsolfileprefix.get(env), "");
  }
  expect_seen(env, 0, 0);
  EXPECT_EQ(kParamEpopt.get(env), 1e-6);
  EXPECT_STREQ(kParamIntsolfileprefix.get(env), "user");
  // Without an environment a scope does nothing.
  ParamRunScope none(nullptr);
  EXPECT_EQ(none.set(kParamAdvind, 2), 0);
}

TEST_F(ParamOverlayTest, ScopesNestAndEndInAnyOrder) {
  auto outer = std::make_unique<ParamRunScope>(env);
  ASSERT_EQ(outer->set(kParamAdvind, 0), 0);
  ASSERT_EQ(outer->set_int(ZRV_PARAM_PERIND, 1), 0);
  {
    ParamRunScope inner(env);
    EXPECT_EQ(kParamAdvind.get(env), 0);  // the outer value shows through
    ASSERT_EQ(inner.set(kParamAdvind, 2), 0);
    expect_seen(env, 2, 1);
    // A value the outer scope sets later shows where the inner sets none.
    ASSERT_EQ(outer->set_int(ZRV_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(outer->set(kParamAdvind, 1), 0);
    EXPECT_EQ(kParamScaind.get(env), -1);
    EXPECT_EQ(kParamAdvind.get(env), 2);
    // The outer scope ends first: the inner one keeps its own values only.
    outer.reset();
    expect_seen(env, 2, 1);
    EXPECT_EQ(kParamPerind.get(env), 0);
    EXPECT_EQ(kParamScaind.get(env), 0);
    // Ended early, a scope opens again on top at its next value.
    inner.end();
    expect_seen(env, 1, 1);
    ASSERT_EQ(inner.set(kParamAdvind, 0), 0);
    expect_seen(env, 0, 1);
  }
  expect_seen(env, 1, 1);
}

TEST_F(ParamOverlayTest, UserChangesShowWhereTheScopeSetsNothing) {
  ParamRunScope run(env);
  ASSERT_EQ(run.set(kParamAdvind, 2), 0);
  ASSERT_EQ(param_api_set_int(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(param_api_set_int(env, ZRV_PARAM_PERIND, 1), 0);
  ASSERT_EQ(param_api_set_str(env, ZRV_PARAM_WORKDIR, "elsewhere"), 0);
  expect_seen(env, 2, 0);
  EXPECT_EQ(kParamPerind.get(env), 1);
  EXPECT_STREQ(kParamWorkdir.get(env), "elsewhere");
  // Bulk changes of the user's blocks show as well.
  ParamSnapshot *snap = nullptr;
  ASSERT_EQ(env_save_params(env, &snap), 0);
  param_reset_all(env, 1);
  EXPECT_EQ(kParamPerind.get(env), 0);
  EXPECT_STREQ(kParamWorkdir.get(env), ".");
  env_restore_params(env, snap);
  env_free_param_snapshot(&snap);
  EXPECT_EQ(kParamPerind.get(env), 1);
  expect_seen(env, 2, 0);
  run.end();
  expect_seen(env, 0, 0);
}

// Scopes take their blocks from the environment's block cache and give them
// back: a scope opened on a block an ended one used starts from the values
// below it, and a scope with more values than its first room keeps them all.
TEST_F(ParamOverlayTest, ReusedBlocksCarryNothingOver) {
  ASSERT_NE(env->block_cache, nullptr);
  const int numbers[] = {ZRV_PARAM_ADVIND, ZRV_PARAM_PERIND, ZRV_PARAM_SCAIND, ZRV_PARAM_DPRIIND,
                         ZRV_PARAM_PPRIIND, ZRV_PARAM_CRAIND, ZRV_PARAM_THREADS, ZRV_PARAM_NODEFILEIND,
                         ZRV_PARAM_MIPDISPLAY, ZRV_PARAM_MIPEMPHASIS};
  const int32_t values[] = {2, 1, -1, 2, 2, 0, 3, 2, 0, 1};
  for (int round = 0; round < 3; ++round) {
    ParamRunScope outer(env);
    ASSERT_EQ(outer.set(kParamAdvind, 0), 0);
    {
      ParamRunScope inner(env);
      for (size_t k = 0; k < std::size(numbers); ++k) ASSERT_EQ(inner.set_int(numbers[k], values[k]), 0) << k;
      for (size_t k = 0; k < std::size(numbers); ++k) EXPECT_EQ(param_int(env, numbers[k]), values[k]) << k;
    }
    // The inner scope's blocks went back to the cache; the next round's
    // scopes take them again.
    expect_seen(env, 0, 1);
    EXPECT_EQ(kParamPerind.get(env), 0);
    EXPECT_EQ(kParamThreads.get(env), 0);
    EXPECT_EQ(kParamMipemphasis.get(env), 0);
  }
  expect_seen(env, 1, 1);
}

TEST_F(ParamOverlayTest, ChildrenStartFromTheValuesTheRunReads) {
  ParamRunScope run(env);
  ASSERT_EQ(run.set(kParamAdvind, 2), 0);
  ASSERT_EQ(run.set_dbl(ZRV_PARAM_EPRHS, 1e-4), 0);
  int st = 0;
  Environment *child = env_clone_with_params(env, 0, &st);
  ASSERT_NE(child, nullptr);
  expect_seen(child, 2, 2);
  EXPECT_EQ(kParamEprhs.get(child), 1e-4);
  Environment *some = env_clone(env, &st);
  ASSERT_NE(some, nullptr);
  env_copy_some_params(some, env);
  EXPECT_EQ(kParamEprhs.get(some), 1e-4);
  env_free_child(env, &some);
  env_free_child(env, &child);
}

}  // namespace
