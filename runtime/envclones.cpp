// Clone environments: child environments for parallel work.
#include "runtime/envclones.h"

#include <cstdio>

#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/childenv.h"
#include "runtime/env.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

// Gives a clone a tick counter of its own that starts at the parent's count.
int own_counter(Environment *clone, Environment *parent) {
  if (!clone->ticks) return 0;
  const TickCounter *from = env_counter(parent);
  tick_stack_free(clone->ticks);
  int status = tick_stack_init(clone->ticks, nullptr);
  if (status) return status;
  clone->ticks->current->count = from == tick_default_counter() ? 0 : from->count;
  clone->ticks->current->shift = from->shift;
  return 0;
}

int make_clone(Environment *env, int32_t i, Environment **out) {
  int status = 0;
  Environment *c = env_clone_with_params(env, 1, &status);
  if (!c) return status ? status : ZRVERR_NO_MEMORY;
  *out = c;
  // Only clone 0 calls the informational callbacks.
  if (i > 0) env_clear_info_callbacks(c);
  if ((status = own_counter(c, env))) return status;
  param_set_int(c, ZRV_PARAM_THREADS, 1);
  if (kParamClocktype.get(env) == 0 && kParamThreads.get(env) > 1)
    param_set_int(c, ZRV_PARAM_CLOCKTYPE, 2);
  c->thread_number = i;
  msg_set_log_file(c, nullptr);
  int64_t seed = static_cast<int64_t>(kParamRandomseed.get(c)) + i;
  if (seed <= 2100000000) param_set_int(c, ZRV_PARAM_RANDOMSEED, static_cast<int32_t>(seed));
  c->pause_func = env->pause_func;
  c->pause_handle = env->pause_handle;
  // The problem and network the parent works on now (the pause callback
  // hands the current problem to the user).
  c->current_lp = env->current_lp;
  c->current_net = env->current_net;
  return 0;
}

}  // namespace

int mip_clone_envs(Environment *env, int32_t n) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (env->clone_count > 0 || env->clones) mip_free_clone_envs(env);
  if (n < 0) return ZRVERR_NO_MEMORY;
  if (n == 0) return 0;
  auto **clones = static_cast<Environment **>(mem_calloc(static_cast<uint64_t>(n), sizeof(Environment *)));
  if (!clones) return ZRVERR_NO_MEMORY;
  env->clones = clones;
  env->clone_count = n;
  for (int32_t i = 0; i < n; i++) {
    int status = make_clone(env, i, &clones[i]);
    if (status) {
      mip_free_clone_envs(env);
      return status;
    }
  }
  tick_add(env_counter(env), 2 * static_cast<uint64_t>(n));
  return 0;
}

void mip_free_clone_envs(Environment *env) {
  if (!env) return;
  // The process-wide default counter is charged by every thread and its
  // count is never read: with it as the own counter the clones' counts are
  // dropped.
  TickCounter *own = env_counter(env);
  bool counted = own != tick_default_counter();
  uint64_t most = counted ? own->count : 0;
  for (int32_t i = 0; i < env->clone_count; i++) {
    Environment *c = env->clones[i];
    if (!c) continue;
    const TickCounter *counter = env_counter(c);
    if (counter != tick_default_counter() && counter->count > most) most = counter->count;
    // A clone's own log file (its clone log) is closed with it; one it
    // shares with the parent stays open for the parent.
    FILE *log = nullptr, *parent_log = nullptr;
    msg_get_log_file(c, &log);
    msg_get_log_file(env, &parent_log);
    if (log) {
      msg_set_log_file(c, nullptr);
      std::fflush(log);
      if (log != parent_log) std::fclose(log);
    }
    env_free_child(env, &env->clones[i]);
  }
  if (counted && most > own->count) own->count = most;
  mem_free(&env->clones);
  env->clone_count = 0;
}
