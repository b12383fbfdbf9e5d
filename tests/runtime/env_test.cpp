/*
 * Tests the environment record, its list of attached objects, and the tree of parents and
 * children. A fake object kind with its own free and move operations stands for real objects and
 * counts how often it is freed. Closing an environment frees what is attached to it, so the tests
 * keep plain pointers to children and do not close them separately. Children take some settings
 * from the parent and share its tick counter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

// A stand-in object kind whose free operation unregisters its node, as every
// owner's free operation must.
struct FakeObject {
  Environment *env;
  // Points to a counter in the test, which can still be read after the object is deleted.
  int *freed;
};

int free_fake(Environment *env, void **object) {
  auto *o = static_cast<FakeObject *>(*object);
  env_unregister_object(env, ENV_OBJ_NETWORK, o);
  ++*o->freed;
  delete o;
  *object = nullptr;
  return 0;
}

void set_fake_env(void *object, Environment *env) { static_cast<FakeObject *>(object)->env = env; }

// Builds a child by hand: env_create makes the record, then the parent link, the count and the
// list entry are set here. All three are needed for the parent to find and free it. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
Environment *make_child(Environment *parent) {
  int st;
  Environment *c = env_create(&st, 0, parent);
  EXPECT_EQ(st, 0);
  c->parent = parent;
  parent->child_count++;
  EXPECT_EQ(env_register_object(parent, ENV_OBJ_CHILD_ENV, c), 0);
  return c;
}

}  // namespace

TEST(Environment, RecordLayoutAndIdentity) {
  int st = -1;
  Environment *env = env_open(&st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->magic, 0x5A725665u);
  EXPECT_EQ(env->magic2, 0x566F4465u);
  EXPECT_EQ(std::memcmp("VoDe", "\x56\x6F\x44\x65", 4), 0);
  EXPECT_EQ(env->self, env);
  EXPECT_EQ(env->self_check, env);
  EXPECT_TRUE(env_valid(env));
  EXPECT_EQ(env_check_entry(env), 0);
  EXPECT_STREQ(env->version_text, "12.6.2.0");
  EXPECT_STREQ(env->product_tag, "ZARNOMIPQCQ 12060200");
  EXPECT_EQ(env->objects_active, 1);
  EXPECT_NE(env->limits, nullptr);
  EXPECT_EQ(env->limits->link, nullptr);
  // The tick stack lies in the same block, right after the record.
  EXPECT_EQ(reinterpret_cast<unsigned char *>(env->ticks),
            reinterpret_cast<unsigned char *>(env) + ((sizeof(Environment) + 15) & ~size_t{15}));
  EXPECT_NE(env->ticks->current, tick_default_counter());
  EXPECT_GE(env->cpu_count, 1);
  int v = 0;
  EXPECT_EQ(env_version_number(nullptr, &v), 0);
  EXPECT_EQ(v, 12060200);
  EXPECT_STREQ(env_build_tag(), "zarno12.6.2.R1-4-g4390544-");
  EXPECT_EQ(env_close(&env), 0);
  EXPECT_EQ(env, nullptr);
  Environment *none = nullptr;
  // Closing a null handle is an error, whereas env_free below must accept it quietly.
  EXPECT_EQ(env_close(&none), ZRVERR_NO_ENVIRONMENT);
  env_free(&none);
}

TEST(Environment, ObjectListRegistersMovesAndFrees) {
  int st, freed = 0;
  Environment *a = env_open(&st);
  Environment *b = env_open(&st);
  EnvObjectOps ops{free_fake, set_fake_env};
  // The operations are set per kind and not per environment, so they apply to objects in both a
  // and b.
  env_set_object_ops(ENV_OBJ_NETWORK, &ops);
  FakeObject *o[3];
  for (auto &p : o) {
    p = new FakeObject{a, &freed};
    EXPECT_EQ(env_register_object(a, ENV_OBJ_NETWORK, p), 0);
  }
  uint64_t before = env_counter(a)->count;
  env_unregister_object(a, ENV_OBJ_NETWORK, o[1]);  // second node: passes one, charges 2
  EXPECT_EQ(env_counter(a)->count - before, 2u);
  env_unregister_object(a, ENV_OBJ_NETWORK, o[1]);  // missing: no error
  // New nodes go to the end of the list, which now reads o[0], o[2], o[1]. The checks after the
  // move depend on this order.
  EXPECT_EQ(env_register_object(a, ENV_OBJ_NETWORK, o[1]), 0);

  EXPECT_EQ(env_move_object(a, o[0], b), 0);
  EXPECT_EQ(o[0]->env, b);
  // The object has already left a, so a second move from there is refused.
  EXPECT_EQ(env_move_object(a, o[0], b), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(a->objects->object, o[2]);
  EXPECT_EQ(a->objects->next->object, o[1]);

  // The kinds are given as a bit mask. Moved nodes keep their order and follow the o[0] already in
  // b.
  env_move_objects_by_kind(a, 1 << ENV_OBJ_NETWORK, b);
  EXPECT_EQ(a->objects, nullptr);
  EXPECT_EQ(b->objects->next->object, o[2]);
  EXPECT_EQ(b->objects->next->next->object, o[1]);

  // Closing frees every attached object without a message.
  EXPECT_EQ(env_close(&b), 0);
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(env_close(&a), 0);
}

TEST(Environment, ChildrenInheritAndAreFreedWithTheParent) {
  int st;
  Environment *p = env_open(&st);
  param_set_int(p, ZRV_PARAM_CLOCKTYPE, 1);
  param_set_int(p, ZRV_PARAM_RANDOMSEED, 99);
  param_set_int(p, ZRV_PARAM_THREADS, 3);
  param_set_int(p, ZRV_PARAM_AUXROOTTHREADS, -1);
  param_set_dbl(p, ZRV_PARAM_EPGAP, 0.5);
  param_set_dbl(p, ZRV_PARAM_TILIM, 100);
  // The record made by env_open predates the 100 second limit. Replacing it puts the deadline in
  // force, so that the child has a finite one to inherit.
  limit_pop(p);
  ASSERT_EQ(limit_push(p), 0);
  Environment *c = make_child(p);
  Environment *g = make_child(c);
  EXPECT_EQ(kParamClocktype.get(c), 1);
  EXPECT_EQ(kParamRandomseed.get(c), 99);
  EXPECT_EQ(c->rand_state, 99);
  EXPECT_EQ(kParamThreads.get(c), 3);
  EXPECT_EQ(kParamAuxrootthreads.get(c), -1);
  EXPECT_EQ(kParamEpgap.get(c), 1e-4);  // not inherited by a plain child
  EXPECT_STREQ(kParamCpumask.get(c), "0");
  EXPECT_EQ(c->ticks->current, p->ticks->current);
  EXPECT_EQ(c->ticks->owned, nullptr);
  EXPECT_EQ(c->limits->time_deadline, p->limits->time_deadline);
  // 1e75 stands for no limit, so this shows that a real deadline was passed on.
  EXPECT_LT(c->limits->time_deadline, 1e75);

  int state = -1;
  g->callback_state = 1;
  EXPECT_EQ(env_get_root(g, &state), p);
  EXPECT_EQ(state, 1);
  // Entry is refused with 1804 while the callback state is 1, so the state is put back to 0
  // afterwards.
  EXPECT_EQ(env_check_entry(g), 1804);
  g->callback_state = 0;
  EXPECT_EQ(env_get_root(nullptr, &state), nullptr);
  // The state is written even for a null environment, replacing the 1 from the call before.
  EXPECT_EQ(state, 0);

  c->lock_wait_total = 2.5;
  // A copy of the pointer is passed, so c can still be checked after the refused close.
  Environment *handle = c;
  EXPECT_EQ(env_close(&handle), 1021);
  EXPECT_TRUE(env_valid(c));
  EXPECT_EQ(env_close(&p), 0);  // frees the child and the grandchild
}

TEST(Environment, OpenRuntimeTwinAndNotInTeam) {
  int st = -1;
  Environment *env = env_open_runtime(&st, 3, "x");
  ASSERT_EQ(st, 0);
  // 1 means outside a team run; a null environment gives 0, the same answer as inside one.
  EXPECT_EQ(env_not_in_team_run(env), 1);
  env->team_depth = 1;
  EXPECT_EQ(env_not_in_team_run(env), 0);
  env->team_depth = 0;
  EXPECT_EQ(env_not_in_team_run(nullptr), 0);
  int has = -1;
  EXPECT_EQ(env_has_vm_config(env, &has), 0);
  EXPECT_EQ(has, 0);
  env_close(&env);
}
