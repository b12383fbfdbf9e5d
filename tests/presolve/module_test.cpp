// The presolve module table: modules that a higher layer registers run at
// the set-up in priority order, push their undo records as every reduction
// does, end the set-up with their failure, and map a solution of unpresolve
// mode 2 back; with no module, mode 2 is refused as before.
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "presolve/driver/presolve_modules.h"
#include "presolve/postsolve/unpresolve.h"

namespace {

std::vector<std::string> g_calls;
int g_fail = 0;

// Fixes column 0, which the model fixes at 3, with its undo record. The
// set-up has not computed the row activities yet: the module does first.
int fix_first(Environment *env, Problem *, PresolveData *pd, uint32_t stage, int64_t *substituted) {
  g_calls.push_back("fix " + std::to_string(stage));
  *substituted = 0;
  presolve_reset_row_activity(pd, lp_ticks(env));
  return presolve_empty_column(env, pd, pd->col_active[0], 0, pd->col_lb[0], pd->col_ub[0], pd->col_obj[0]);
}
int watch(Environment *, Problem *, PresolveData *pd, uint32_t, int64_t *substituted) {
  g_calls.push_back(pd && pd->row_beg ? "watch" : "watch without rows");
  *substituted = 0;
  return g_fail;
}
int map_back(Environment *, Problem *lp) {
  g_calls.push_back(lp->presolve ? "map back" : "map back without record");
  return 0;
}

const PresolveModule kFix = {.name = "test fix", .priority = 5, .stages = PRESOLVE_AT_SETUP, .reduce = fix_first};
const PresolveModule kWatch = {
    .name = "test watch", .priority = 10, .stages = PRESOLVE_AT_SETUP, .reduce = watch, .unpresolve = map_back};

class PresolveModuleTest : public PresolveTest {
 protected:
  void SetUp() override {
    PresolveTest::SetUp();
    g_calls.clear();
    g_fail = 0;
  }
  void TearDown() override {
    presolve_module_unregister(&kFix);
    presolve_module_unregister(&kWatch);
    PresolveTest::TearDown();
  }
  Problem *fixed_model() { return model(lp({2, 1}, {3, 0}, {3, 1}, {{10, 1}, {1, 1}}, {'L', 'L'}, {40, 5})); }
};

}  // namespace

TEST_F(PresolveModuleTest, ModulesRunAtSetupByPriority) {
  ASSERT_EQ(presolve_module_register(&kFix), 0);
  ASSERT_EQ(presolve_module_register(&kWatch), 0);
  EXPECT_NE(presolve_module_register(&kWatch), 0);
  const PresolveModule nothing = {.name = "nothing", .priority = 0, .stages = PRESOLVE_AT_SETUP};
  EXPECT_NE(presolve_module_register(&nothing), 0);
  Problem *p = fixed_model();
  PresolveData *pd = setup(p);
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"watch", "fix 1"}));
  EXPECT_EQ(pd->col_active[0], -1);
  EXPECT_EQ(kinds(pd), std::vector<int>({PSR_COL_FIXED}));
  EXPECT_EQ(pd->obj_offset, 6.0);
  lp_free(env, &p);
}

TEST_F(PresolveModuleTest, FailingModuleEndsTheSetup) {
  ASSERT_EQ(presolve_module_register(&kWatch), 0);
  ASSERT_EQ(presolve_module_register(&kFix), 0);
  g_fail = ZRVERR_NO_MEMORY;
  Problem *p = fixed_model();
  EXPECT_EQ(presolve_setup(env, p, 1, 0), ZRVERR_NO_MEMORY);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"watch"}));
  lp_free(env, &p);
}

TEST_F(PresolveModuleTest, ModeTwoGoesToTheModuleThatMapsBack) {
  // The library's own modules that map back (the MIP's) step aside.
  std::vector<const PresolveModule *> own;
  for (int32_t k = 0; k < presolve_module_count(); ++k)
    if (presolve_module_at(k)->unpresolve) own.push_back(presolve_module_at(k));
  for (const PresolveModule *m : own) presolve_module_unregister(m);
  Problem *p = fixed_model();
  ASSERT_NE(setup(p), nullptr);
  EXPECT_EQ(unpresolve_solution(env, p, 2), ZRVERR_UNSUPPORTED);
  ASSERT_EQ(presolve_module_register(&kWatch), 0);
  EXPECT_EQ(unpresolve_solution(env, p, 2), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"map back"}));
  lp_free(env, &p);
  for (const PresolveModule *m : own) EXPECT_EQ(presolve_module_register(m), 0);
}

namespace {

int32_t g_seen_reduce = -1, g_seen_prelinear = -1, g_seen_mode = -1;
int record_mip_presolve(Environment *env, Problem *, int32_t mode) {
  g_seen_reduce = kParamReduce.get(env);
  g_seen_prelinear = kParamPrelinear.get(env);
  g_seen_mode = mode;
  return 0;
}
void restrict_all(Environment *, ParamRunScope *params, Problem *, int32_t reduce, int32_t) {
  params->set(kParamReduce, reduce == 3 ? 1 : 0);
  params->set(kParamPrelinear, 0);
}
const PresolveModule kMipStandIn = {.name = "test MIP presolve",
                                    .priority = 20,
                                    .stages = 0,
                                    .presolve_mip = record_mip_presolve,
                                    .restrict_for_lazy = restrict_all};

}  // namespace

// The entry points' MIP presolve runs under the lazy-constraint restriction
// of the first module that has one, in a scope of its own: the settings are
// as before afterwards.
TEST_F(PresolveModuleTest, MipPresolveOfTheEntryPointsRunsRestricted) {
  ASSERT_EQ(presolve_module_register(&kMipStandIn), 0);
  Problem *p = fixed_model();
  EXPECT_EQ(presolve_modules_presolve_mip_entry(env, p), 0);
  EXPECT_EQ(g_seen_reduce, 1);
  EXPECT_EQ(g_seen_prelinear, 0);
  EXPECT_EQ(g_seen_mode, 0);
  EXPECT_EQ(kParamReduce.get(env), 3);
  EXPECT_EQ(kParamPrelinear.get(env), 1);
  presolve_module_unregister(&kMipStandIn);
  lp_free(env, &p);
}
