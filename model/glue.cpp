// Environment access of the problem object (see model/glue.h).
#include "model/glue.h"

#include <mutex>

#include "runtime/env.h"
#include "runtime/params.h"
#include "runtime/util.h"

Environment *mdl_env_root(Environment *env) { return env ? env_get_root(env, nullptr) : nullptr; }

// The env_check status is passed on unchanged except for ZRVERR_CALLBACK_INFO, which falls through
// to the validity test, so an invalid problem still yields ZRVERR_NO_PROBLEM inside such a
// callback.
int mdl_check_problem(Environment *env, Problem *lp) {
  int st = env_check(env, lp);
  if (st && st != ZRVERR_CALLBACK_INFO) return st;
  return lp_is_valid(lp) ? 0 : ZRVERR_NO_PROBLEM;
}

namespace {
int free_problem_object(Environment *env, void **object) {
  Problem *lp = static_cast<Problem *>(*object);
  // lp_free also unregisters the problem, so the environment's object list can change inside this
  // callback. It works on a local copy of the pointer, which is why the caller's is cleared
  // separately.
  lp_free(env, &lp);
  *object = nullptr;
  return 0;
}
// Changes this record's back pointer and nothing else; the node and fixed sub-problems are not
// visited.
void move_problem_object(void *object, Environment *env) { static_cast<Problem *>(object)->env = env; }
const EnvObjectOps kProblemOps = {free_problem_object, move_problem_object};
}  // namespace

int mdl_register(Environment *env, Problem *lp) {
  // Without an environment this reports success and the problem stays unregistered; mdl_unregister
  // skips the same case.
  if (!env) return 0;
  // The table is process-wide: installed once, never rewritten while other
  // threads create or free problems.
  static std::once_flag installed;
  std::call_once(installed, [] { env_set_object_ops(ENV_OBJ_PROBLEM, &kProblemOps); });
  return env_register_object(env, ENV_OBJ_PROBLEM, lp);
}

void mdl_unregister(Environment *env, Problem *lp) {
  if (env) env_unregister_object(env, ENV_OBJ_PROBLEM, lp);
}

int32_t mdl_param_int(Environment *env, int num, int32_t dflt) {
  int32_t v;
  // v is read only after a zero status, so a failed lookup never exposes the uninitialised local.
  return env && param_get_int(env, num, &v) == 0 ? v : dflt;
}
// Yields the parameter's upper limit, not its current setting.
int mdl_param_int_max(Environment *env, int num, int32_t dflt) {
  int32_t d, lo, hi;
  return env && param_info_int(env, num, &d, &lo, &hi) == 0 ? hi : dflt;
}

Channel *mdl_warning(Environment *env) { return env ? env->chan_warning : nullptr; }

// ---------------------------------------------------------------------------
// Random generator of the environment.
void mdl_rand_get_state(Environment *env, int64_t *state) { rand_get_state(env, state); }
void mdl_rand_set_state(Environment *env, int64_t state) { rand_set_state(env, static_cast<uint64_t>(state)); }
int32_t mdl_rand_next_int(Environment *env) { return static_cast<int32_t>(rand_next_int(env)); }
double mdl_rand_next_double(Environment *env) { return rand_next_double(env); }
