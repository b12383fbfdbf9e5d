// Child environments and parameter snapshots.
#include "runtime/childenv.h"

#include <cstring>
#include <initializer_list>

#include "runtime/callbacks.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

// Returns the address of the snapshot's pointer slot, not the block, so one mapping serves both
// saving, which fills the slot, and restoring, which reads through it. Every b other than the four
// named ends at the network slot, so callers must stay within the block range.
unsigned char *const *block_of(const ParamSnapshot *s, int b) {
  switch (b) {
    case PARAM_BLOCK_GENERAL: return &s->general;
    case PARAM_BLOCK_MIP: return &s->mip;
    case PARAM_BLOCK_BARRIER: return &s->barrier;
    case PARAM_BLOCK_QP: return &s->qp;
    default: return &s->network;
  }
}

// Makes a child of env and attaches it to env's list as kind 3.
Environment *make_child(Environment *env, int *status) {
  int st;
  Environment *child = env_create(&st, 0, env);
  if (!child) {
    *status = st;
    return nullptr;
  }
  // Parent and child count are set only after registration succeeds; a failure here frees the new
  // environment and leaves env's count as it was.
  st = env_register_object(env, ENV_OBJ_CHILD_ENV, child);
  if (st) {
    env_free(&child);
    *status = st;
    return nullptr;
  }
  child->parent = env;
  env->child_count++;
  *status = 0;
  return child;
}

void report(Environment *env, int st) {
  if (st) err_report_env(env, st);
}

// What makes a new environment of env a clone: callbacks cleared, and its
// sub-solves on the parent's processors (a fresh environment's empty mask
// would leave a team no processor to start on). Null (reported) when none
// was made.
Environment *as_clone(Environment *env, Environment *clone, int *status) {
  if (!clone) {
    report(env, *status);
    return nullptr;
  }
  clone->callback_state = 2;
  char mask[PARAM_STR_SIZE];
  // Best effort: when the parent's mask cannot be read, the clone keeps the mask it was created
  // with.
  if (param_get_str(env, ZRV_PARAM_CPUMASK, mask) == 0) param_set_str(clone, ZRV_PARAM_CPUMASK, mask);
  return clone;
}

}  // namespace

void env_copy_params(Environment *to, Environment *from) {
  // Source and destination blocks would be the same memory, which memcpy does not allow.
  if (to == from) return;
  // A child starts from the values the parent's run reads: the blocks its
  // readers use, with the run scopes' values and what a solve changed in
  // them for its own call, not the user's blocks beneath.
  for (int b = PARAM_BLOCK_GENERAL; b <= PARAM_BLOCK_NETWORK; b++) {
    // A block without a reader's copy falls back to the environment's own block.
    const unsigned char *seen = from->param_read[b] ? from->param_read[b] : param_block_ptr(from, b);
    std::memcpy(param_block_ptr(to, b), seen, static_cast<size_t>(param_block_size[b]));
  }
  param_overlay_show_user_values(to);
  param_apply_api_encoding(to);
}

// Takes the values env's readers see now, run scopes included, and writes them into the user's
// values of the target, one parameter at a time.
void env_copy_some_params(Environment *to, Environment *from) {
  static const int nums[] = {ZRV_PARAM_NUMERICALEMPHASIS, 1055, ZRV_PARAM_EPOPT, ZRV_PARAM_EPRHS, 1049, 1050,
                             ZRV_PARAM_EPMRK, 2087, ZRV_PARAM_EPINT, 2170, ZRV_PARAM_EPRELAX, 2068,
                             3028, 3032, 3037, ZRV_PARAM_NETEPOPT, ZRV_PARAM_NETEPRHS};
  for (int num : nums) {
    const ParameterDef *d = param_lookup(num);
    // An int takes 4 bytes and every other type 8, so the list may hold only numeric parameters; a
    // string would be cut after 8 bytes.
    size_t size = param_type_code(d) == PARAM_TYPE_INT ? 4 : 8;
    std::memcpy(param_value_ptr(to, d), param_read_ptr(from, d), size);
    param_overlay_show_user_value(to, d);
  }
}

Environment *env_create_parallel_child(Environment *env, int *status) {
  int dummy;
  if (!status) status = &dummy;
  // Only one level of host children is allowed; env_clone has no such test and also accepts a
  // child.
  if (env->parent) {
    *status = 1019;
    return nullptr;
  }
  Environment *child = make_child(env, status);
  if (!child) return nullptr;
  env_copy_params(child, env);
  // A host child runs outside any thread team.
  child->team = nullptr;
  child->team_depth = 0;
  param_apply_scrind(child);
  // Must follow env_copy_params: the seed is read from the child's own parameters, which hold the
  // parent's value only after the copy.
  child->rand_seed = child->rand_state = kParamRandomseed.get(child);
  return child;
}

int env_free_child(Environment *env, Environment **child) {
  if (!child || !*child) return 0;
  Environment *c = *child;
  // A child of another environment is left untouched, and the caller's handle stays usable.
  if (c->parent != env) return ZRVERR_BAD_ARGUMENT;
  // Taken off the list first, so that env never lists an environment already freed.
  env_unregister_object(env, ENV_OBJ_CHILD_ENV, c);
  env_free(child);
  if (env->child_count > 0) env->child_count--;
  return 0;
}

Environment *env_clone(Environment *env, int *status) {
  int dummy;
  if (!status) status = &dummy;
  return as_clone(env, make_child(env, status), status);
}

Environment *env_clone_detached(Environment *env, int *status) {
  int dummy;
  if (!status) status = &dummy;
  // Returns without a printed message, as there is no environment to report on.
  if (!env) {
    *status = ZRVERR_NO_ENVIRONMENT;
    return nullptr;
  }
  return as_clone(env, env_create(status, 0, env), status);
}

void env_free_detached(Environment *env, Environment **clone) {
  if (!clone || !*clone) return;
  // The waiting time moves rather than being copied: with 1.5 in env and 0.25 in the clone, env
  // ends at 1.75 and the clone at 0. Without env the clone's time is dropped.
  if (env) env->lock_wait_total += (*clone)->lock_wait_total;
  (*clone)->lock_wait_total = 0;
  env_free(clone);
}

Environment *env_clone_with_params(Environment *env, int keep_callbacks, int *status) {
  int dummy;
  if (!status) status = &dummy;
  Environment *child = env_clone(env, status);
  if (!child) return nullptr;
  // Overwrites the defaults and the processor mask that env_clone has just set.
  env_copy_params(child, env);
  param_apply_scrind(child);
  // State 0 undoes the state 2 that every new clone starts with.
  if (keep_callbacks)
    child->callback_state = 0;
  else
    env_clear_all_callbacks(child, 0);
  limit_copy_start(child, env);
  return child;
}

int env_save_params(Environment *env, ParamSnapshot **out) {
  *out = nullptr;
  // Zeroed, so that after a failed block allocation the slots not filled are null and the partial
  // snapshot can go through the normal release.
  auto *s = static_cast<ParamSnapshot *>(mem_calloc(1, sizeof(ParamSnapshot)));
  if (!s) return ZRVERR_NO_MEMORY;
  bool ok = true;
  for (int b = PARAM_BLOCK_GENERAL; b <= PARAM_BLOCK_NETWORK; b++) {
    auto **slot = const_cast<unsigned char **>(block_of(s, b));
    *slot = static_cast<unsigned char *>(mem_alloc(static_cast<uint64_t>(param_block_size[b])));
    if (!*slot) ok = false;
  }
  if (!ok) {
    env_free_param_snapshot(&s);
    return ZRVERR_NO_MEMORY;
  }
  // Saves the environment's own blocks, not the readers' copies env_copy_params prefers, so values
  // of an active run scope stay out of the snapshot.
  for (int b = PARAM_BLOCK_GENERAL; b <= PARAM_BLOCK_NETWORK; b++)
    std::memcpy(*block_of(s, b), param_block_ptr(env, b), static_cast<size_t>(param_block_size[b]));
  *out = s;
  return 0;
}

// The snapshot is only read and stays the caller's, so it can be restored again and must still be
// freed.
void env_restore_params(Environment *env, const ParamSnapshot *snapshot) {
  if (!snapshot) return;
  // Paired with tick_restore at the end; an early return added between them would leave the
  // counter suspended.
  tick_suspend(env);
  for (int b = PARAM_BLOCK_GENERAL; b <= PARAM_BLOCK_NETWORK; b++)
    std::memcpy(param_block_ptr(env, b), *block_of(snapshot, b), static_cast<size_t>(param_block_size[b]));
  param_overlay_show_user_values(env);
  EnvCallbackFn fn;
  void *handle;
  env_get_info_callback(env, &fn, &handle);
  env_set_info_callback(env, fn, handle);
  // The block copy bypassed the setters. Setting each parameter to the value it already has runs
  // its setter on the restored value.
  param_set_int(env, ZRV_PARAM_SCRIND, kParamScrind.get(env));
  param_set_int(env, ZRV_PARAM_RANDOMSEED, kParamRandomseed.get(env));
  // The converter in use must match the restored interface encoding.
  param_apply_api_encoding(env);
  tick_restore(env);
}

void env_free_param_snapshot(ParamSnapshot **snapshot) {
  if (!snapshot || !*snapshot) return;
  ParamSnapshot *s = *snapshot;
  // The blocks go before the record, since their pointers are stored in it.
  mem_free(&s->general);
  mem_free(&s->mip);
  mem_free(&s->barrier);
  mem_free(&s->qp);
  mem_free(&s->network);
  mem_free(snapshot);
}

int env_clear_callbacks_quiet(Environment *env) {
  void **mip = env_mip_callback_words(env);
  EnvCallbackFn lp, net;
  void *h;
  env_get_lp_callback(env, &lp, &h);
  env_get_net_callback(env, &net, &h);
  // The answer is gathered before anything is cleared. Profiling does not count: with only a
  // profiling function set, it is cleared and the result is 0.
  bool any = lp || net;
  for (int i = CB_MIP_MIP; i < CB_MIP_FUNCTIONS; i++) any = any || mip[i];
  // In these two groups only words 0 and 2 are functions; the word between them is left alone here
  // and in the clearing below.
  for (int i : {0, 2}) any = any || mip[CB_MIP_DELETENODE_WORDS + i] || mip[CB_MIP_NODE_WORDS + i];
  // Functions are cleared; every handle stays.
  env_get_lp_callback(env, nullptr, &h);
  // The setter takes function and handle together, so the handle just read is passed back with the
  // null function.
  env_set_lp_callback(env, nullptr, h);
  env_get_net_callback(env, nullptr, &h);
  env_set_net_callback(env, nullptr, h);
  EnvProfCallbackFn prof;
  env_get_prof_callback(env, &prof, &h);
  env_set_prof_callback(env, nullptr, h);
  for (int i = CB_MIP_MIP; i < CB_MIP_FUNCTIONS; i++) mip[i] = nullptr;
  for (int i : {0, 2}) {
    mip[CB_MIP_DELETENODE_WORDS + i] = nullptr;
    mip[CB_MIP_NODE_WORDS + i] = nullptr;
  }
  return any ? 1 : 0;
}
