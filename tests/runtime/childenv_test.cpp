/*
 * Tests the ways of deriving one environment from another and of saving and restoring its
 * parameters. A parallel child takes over parameters and callbacks, a plain clone takes a few
 * settings, and a clone with parameters takes the values but not the LP callback. The snapshot
 * test changes parameters that have side effects and expects the restore to undo those too. Most
 * tests read results straight from the record fields.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/childenv.h"
#include "runtime/encoding.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/params.h"

namespace {
// Does nothing; the tests only compare its address to see which callbacks were carried over.
int cb(Environment *, void *, int, void *) { return 0; }
}  // namespace

TEST(ChildEnv, HostChildCopiesEverythingAndLeavesTheTeam) {
  int st;
  Environment *p = env_open(&st);
  param_set_dbl(p, ZRV_PARAM_EPGAP, 0.25);
  param_set_str(p, ZRV_PARAM_APIENCODING, "UTF-8");
  env_set_lp_callback(p, cb, p);
  // Set only around the creation, so that the child's depth of 0 below proves the value is not
  // copied. A clone, by contrast, keeps its parent's depth.
  p->team_depth = 2;
  Environment *c = env_create_parallel_child(p, &st);
  p->team_depth = 0;
  ASSERT_EQ(st, 0);
  EXPECT_EQ(c->parent, p);
  EXPECT_EQ(p->child_count, 1);
  EXPECT_EQ(kParamEpgap.get(c), 0.25);
  EXPECT_EQ(c->team_depth, 0);
  EnvCallbackFn fn;
  void *h;
  env_get_lp_callback(c, &fn, &h);
  EXPECT_EQ(fn, cb);
  EXPECT_EQ(h, p);
  EXPECT_EQ(c->ticks->current, p->ticks->current);

  // A parallel child cannot itself have a parallel child: the result is null and the status is
  // 1019.
  EXPECT_EQ(env_create_parallel_child(c, &st), nullptr);
  EXPECT_EQ(st, 1019);

  Environment *other = env_open(&st);
  Environment *handle = c;
  // Freeing through an environment that is not the parent must fail and leave the child usable.
  // Only the matching parent clears the handle, lowers the count and unlinks the list node.
  EXPECT_EQ(env_free_child(other, &handle), ZRVERR_BAD_ARGUMENT);
  EXPECT_TRUE(env_valid(c));
  EXPECT_EQ(env_free_child(p, &handle), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(p->child_count, 0);
  EXPECT_EQ(p->objects, nullptr);

  // A child still attached is freed with its parent.
  c = env_create_parallel_child(p, &st);
  c->lock_wait_total = 1.5;
  env_close(&other);
  env_close(&p);
}

TEST(ChildEnv, CloneModes) {
  int st;
  Environment *p = env_open(&st);
  param_set_dbl(p, ZRV_PARAM_EPGAP, 0.25);
  param_set_int(p, ZRV_PARAM_THREADS, 4);
  param_set_str(p, ZRV_PARAM_CPUMASK, "3");
  env_set_lp_callback(p, cb, nullptr);
  env_set_tuning_callback(p, cb, nullptr);
  p->team_depth = 1;

  Environment *a = env_clone(p, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(a->callback_state, 2);
  EXPECT_EQ(a->team_depth, 1);
  // The gap was 0.25 in the parent, so the default 1e-4 shows that it is not passed on, while the
  // thread count and processor mask are.
  EXPECT_EQ(kParamEpgap.get(a), 1e-4);
  EXPECT_EQ(kParamThreads.get(a), 4);
  EXPECT_STREQ(kParamCpumask.get(a), "3");  // the parent's processors, not a fresh child's none
  EnvCallbackFn fn;
  env_get_lp_callback(a, &fn, nullptr);
  EXPECT_EQ(fn, nullptr);

  Environment *b = env_clone_with_params(p, 0, &st);
  EXPECT_EQ(kParamEpgap.get(b), 0.25);
  env_get_lp_callback(b, &fn, nullptr);
  EXPECT_EQ(fn, nullptr);
  env_get_tuning_callback(b, &fn, nullptr);
  EXPECT_EQ(fn, cb);  // the tuning callback stays
  EXPECT_EQ(b->callback_state, 2);
  EXPECT_EQ(b->limits->start_time, p->limits->start_time);

  Environment *c = env_clone_with_params(a, 1, &st);  // clones of clones are allowed
  ASSERT_EQ(st, 0);
  // The last argument decides this state: 1 gives 0 here, whereas 0 gave 2 for b.
  EXPECT_EQ(c->callback_state, 0);
  // The root is found across two levels, from c through a to p.
  EXPECT_EQ(env_get_root(c, nullptr), p);
  EXPECT_STREQ(kParamCpumask.get(c), "3");
  p->team_depth = 0;
  env_close(&p);
}

TEST(ChildEnv, SnapshotRestoresEveryValueAndItsEffects) {
  int st;
  Environment *env = env_open(&st);
  env_set_info_callback(env, cb, nullptr);
  env->callback_state = 2;
  ParamSnapshot *snap = nullptr;
  ASSERT_EQ(env_save_params(env, &snap), 0);
  // These parameters act beyond their stored value: they attach standard output, reseed the random
  // state and swap the text converter. Copying the values back would not be enough.
  param_set_dbl(env, ZRV_PARAM_EPGAP, 0.5);
  param_set_int(env, ZRV_PARAM_SCRIND, 1);
  param_set_int(env, ZRV_PARAM_RANDOMSEED, 5);
  param_set_str(env, ZRV_PARAM_APIENCODING, "UTF-8");
  param_set_str(env, 1106, ".mps");
  // An arbitrary value, so that the restore has to reseed the state rather than find it unchanged.
  env->rand_state = 999;
  EXPECT_TRUE(msg_channel_has_stdout(env->chan_results));
  env_restore_params(env, snap);
  env_free_param_snapshot(&snap);
  EXPECT_EQ(snap, nullptr);
  EXPECT_EQ(kParamEpgap.get(env), 1e-4);
  EXPECT_STREQ(param_str(env, 1106), ".lp");
  EXPECT_NE(std::string(enc_converter_name(static_cast<EncConverter *>(env->api_converter))).find("8859-1"),
            std::string::npos);
  EXPECT_FALSE(msg_channel_has_stdout(env->chan_results));
  EXPECT_EQ(env->rand_state, 201502031);
  EXPECT_EQ(env->callback_state, 0);  // the informational callback was set again
  int count, surplus;
  // With no array and no room given, status 0 and surplus 0 together mean that there is no changed
  // parameter to list.
  EXPECT_EQ(param_get_changed_all(env, &count, nullptr, 0, &surplus), 0);
  EXPECT_EQ(surplus, 0);
  env_close(&env);
}

TEST(ChildEnv, QuietClearingAndToleranceSubset) {
  int st;
  Environment *env = env_open(&st);
  int tag;
  env_set_tuning_callback(env, cb, &tag);
  // The tuning callback does not count as something to clear, so the result is 0 and it stays set.
  EXPECT_EQ(env_clear_callbacks_quiet(env), 0);
  EnvCallbackFn fn;
  void *h;
  env_get_tuning_callback(env, &fn, &h);
  EXPECT_EQ(fn, cb);
  env_set_lp_callback(env, cb, &tag);
  EXPECT_EQ(env_clear_callbacks_quiet(env), 1);
  env_get_lp_callback(env, &fn, &h);
  EXPECT_EQ(fn, nullptr);
  // Only the function is cleared; the handle keeps its old value.
  EXPECT_EQ(h, &tag);

  Environment *other = env_open(&st);
  param_set_dbl(env, ZRV_PARAM_EPOPT, 1e-8);
  param_set_dbl(env, 3028, 0.5);
  param_set_int(env, 2087, 1);
  param_set_dbl(env, ZRV_PARAM_EPGAP, 0.5);
  // The destination comes first. The gap tolerance is changed in the source as well, to show that
  // it is left out of the subset.
  env_copy_some_params(other, env);
  EXPECT_EQ(kParamEpopt.get(other), 1e-8);
  EXPECT_EQ(kParamAugPivotTol.get(other), 0.5);
  EXPECT_EQ(param_int(other, 2087), 1);
  EXPECT_EQ(kParamEpgap.get(other), 1e-4);
  env_close(&other);
  env_close(&env);
}
