// The callback registry of an environment and the information a callback may
// ask for while it runs.
#include "runtime/callbacks.h"

#include <cstring>
#include <initializer_list>

#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

// A {function, handle} pair at a byte position of a parameter block. Function
// pointers are copied bytewise so that the block stays plain memory.
void **pair_at(Environment *env, int block, int64_t position) {
  return reinterpret_cast<void **>(param_block_ptr(env, block) + position);
}

template <class F> void store_pair(void **slot, F fn, void *handle) {
  // The copy fills exactly one slot, so a function pointer must be as wide as a data pointer.
  static_assert(sizeof(F) == sizeof(void *));
  std::memcpy(&slot[0], &fn, sizeof fn);
  slot[1] = handle;
}

template <class F> void load_pair(void *const *slot, F *fn, void **handle) {
  if (fn) std::memcpy(fn, &slot[0], sizeof *fn);
  if (handle) *handle = slot[1];
}

void set_mip_slot(Environment *env, int i, EnvCallbackFn fn, void *handle) {
  void **w = env_mip_callback_words(env);
  // Function i is at word i and its handle at word 19 + i: slot 1 uses words 1 and 20, and the
  // last slot, 10, has its handle in word 29, the end of the area.
  std::memcpy(&w[i], &fn, sizeof fn);
  w[CB_MIP_HANDLES + i] = handle;
}

void get_mip_slot(Environment *env, int i, EnvCallbackFn *fn, void **handle) {
  void **w = env_mip_callback_words(env);
  if (fn) std::memcpy(fn, &w[i], sizeof *fn);
  if (handle) *handle = w[CB_MIP_HANDLES + i];
}

// Shared by all environments and null until installed; a query that passes the environment check
// but finds no hook gets 1006.
CallbackInfoHook info_hooks[CB_HOOKS];

}  // namespace

Problem *(*cb_mip_data_problem_hook)(void *data) = nullptr;

void **env_mip_callback_words(Environment *env) {
  return pair_at(env, PARAM_BLOCK_MIP, PARAM_MIP_CALLBACKS);
}

int env_has_mip_callbacks(Environment *env) {
  void *const *lp_cb = pair_at(env, PARAM_BLOCK_GENERAL, PARAM_GEN_LP_CALLBACK);
  void *const *w = env_mip_callback_words(env);
  bool any = lp_cb[0] != nullptr;
  for (int i = CB_MIP_MIP; i < CB_MIP_FUNCTIONS; ++i) any = any || w[i];
  // The node and node-deletion kinds keep their functions in the first and
  // third of their four words (wide and plain registration).
  for (int i : {0, 2}) any = any || w[CB_MIP_DELETENODE_WORDS + i] || w[CB_MIP_NODE_WORDS + i];
  return any ? 1 : 0;
}

int env_has_progress_callbacks(Environment *env) {
  void *const *w = env_mip_callback_words(env);
  return w[CB_MIP_INTERNAL] || w[CB_MIP_INFO] || w[CB_MIP_MIP] ? 1 : 0;
}

int env_cut_callbacks_set(Environment *env) {
  void *const *w = env_mip_callback_words(env);
  return w[CB_MIP_CUT] || w[CB_MIP_LAZY] || w[CB_MIP_USERCUT] ? 1 : 0;
}

// Like the other setters, stores the handle even when fn is null. A null fn unsets the callback,
// because presence is judged by the function word alone.
int env_set_lp_callback(Environment *env, EnvCallbackFn fn, void *handle) {
  store_pair(pair_at(env, PARAM_BLOCK_GENERAL, PARAM_GEN_LP_CALLBACK), fn, handle);
  return 0;
}
int env_get_lp_callback(Environment *env, EnvCallbackFn *fn, void **handle) {
  load_pair(pair_at(env, PARAM_BLOCK_GENERAL, PARAM_GEN_LP_CALLBACK), fn, handle);
  return 0;
}
int env_set_prof_callback(Environment *env, EnvProfCallbackFn fn, void *handle) {
  store_pair(pair_at(env, PARAM_BLOCK_GENERAL, PARAM_GEN_PROF_CALLBACK), fn, handle);
  return 0;
}
int env_get_prof_callback(Environment *env, EnvProfCallbackFn *fn, void **handle) {
  load_pair(pair_at(env, PARAM_BLOCK_GENERAL, PARAM_GEN_PROF_CALLBACK), fn, handle);
  return 0;
}
int env_set_tuning_callback(Environment *env, EnvCallbackFn fn, void *handle) {
  store_pair(pair_at(env, PARAM_BLOCK_GENERAL, PARAM_GEN_TUNING_CALLBACK), fn, handle);
  return 0;
}
int env_get_tuning_callback(Environment *env, EnvCallbackFn *fn, void **handle) {
  load_pair(pair_at(env, PARAM_BLOCK_GENERAL, PARAM_GEN_TUNING_CALLBACK), fn, handle);
  return 0;
}
int env_set_net_callback(Environment *env, EnvCallbackFn fn, void *handle) {
  store_pair(pair_at(env, PARAM_BLOCK_NETWORK, PARAM_NET_CALLBACK), fn, handle);
  return 0;
}
int env_get_net_callback(Environment *env, EnvCallbackFn *fn, void **handle) {
  load_pair(pair_at(env, PARAM_BLOCK_NETWORK, PARAM_NET_CALLBACK), fn, handle);
  return 0;
}
int env_set_mip_callback(Environment *env, EnvCallbackFn fn, void *handle) {
  set_mip_slot(env, CB_MIP_MIP, fn, handle);
  return 0;
}
int env_get_mip_callback(Environment *env, EnvCallbackFn *fn, void **handle) {
  get_mip_slot(env, CB_MIP_MIP, fn, handle);
  return 0;
}

namespace {
// One chain per thread: a mark made on one thread is not seen by env_in_callback on another.
thread_local CallbackScope *innermost_scope = nullptr;
}  // namespace

// The scope itself becomes a link of the chain, so it must stay in place until
// env_callback_scope_leave. Storing the root lets a query from any environment of the same tree
// match.
void env_callback_scope_enter(CallbackScope *scope, Environment *env) {
  scope->root = env ? env_get_root(env, nullptr) : nullptr;
  scope->outer = innermost_scope;
  innermost_scope = scope;
}

void env_callback_scope_leave(CallbackScope *scope) {
  // Marks are to be left in the reverse order of entry; a scope that is not the innermost leaves
  // the chain as it is.
  if (innermost_scope == scope) innermost_scope = scope->outer;
}

int env_in_callback(Environment *env) {
  if (!innermost_scope || !env) return 0;
  const Environment *root = env_get_root(env, nullptr);
  // Enclosing marks count too. If a callback of tree A optimizes in tree B and a callback there
  // asks about A, the first mark differs and the outer one gives 1.
  for (const CallbackScope *s = innermost_scope; s; s = s->outer)
    if (s->root == root) return 1;
  return 0;
}

int env_set_info_callback(Environment *env, EnvCallbackFn fn, void *handle) {
  set_mip_slot(env, CB_MIP_INFO, fn, handle);
  // A null fn leaves the state as it was, so removing the callback does not undo a 2 set by the
  // clearing functions.
  if (fn) env->callback_state = 0;
  return 0;
}
int env_get_info_callback(Environment *env, EnvCallbackFn *fn, void **handle) {
  get_mip_slot(env, CB_MIP_INFO, fn, handle);
  return 0;
}
int env_set_internal_mip_callback(Environment *env, EnvCallbackFn fn, void *handle) {
  set_mip_slot(env, CB_MIP_INTERNAL, fn, handle);
  return 0;
}

void env_clear_info_callbacks(Environment *env) {
  void **w = env_mip_callback_words(env);
  w[CB_MIP_INTERNAL] = nullptr;
  w[CB_MIP_INFO] = nullptr;
  env->callback_state = 2;
}

int env_clear_all_callbacks(Environment *env, int warn) {
  void **gen_lp = pair_at(env, PARAM_BLOCK_GENERAL, PARAM_GEN_LP_CALLBACK);
  void **gen_prof = pair_at(env, PARAM_BLOCK_GENERAL, PARAM_GEN_PROF_CALLBACK);
  void **net = pair_at(env, PARAM_BLOCK_NETWORK, PARAM_NET_CALLBACK);
  void **mip = env_mip_callback_words(env);
  // The test has to come before the clearing below. Its loop begins at slot 1, so the internal
  // hook alone brings no warning, and neither does a profiling callback.
  if (warn) {
    // The node and node-deletion kinds keep their functions in the first and
    // third of their four words (wide and plain registration).
    bool any = gen_lp[0] || net[0];
    for (int i = CB_MIP_INFO; i < CB_MIP_FUNCTIONS; ++i) any = any || mip[i];
    for (int i : {0, 2}) any = any || mip[CB_MIP_DELETENODE_WORDS + i] || mip[CB_MIP_NODE_WORDS + i];
    if (any) msg_printf(env->chan_warning, "Warning: callbacks are ignored during tuning.\n");
  }
  gen_lp[0] = nullptr;
  gen_prof[0] = nullptr;
  net[0] = nullptr;
  for (int i = 0; i < CB_MIP_FUNCTIONS; ++i) mip[i] = nullptr;
  // Offsets 0 and 2 clear words 11, 13, 15 and 17; words 12, 14, 16 and 18 keep their contents.
  for (int i : {0, 2}) {
    mip[CB_MIP_DELETENODE_WORDS + i] = nullptr;
    mip[CB_MIP_NODE_WORDS + i] = nullptr;
  }
  env->callback_state = 2;
  return 0;
}

// Copies whole pairs and all 30 MIP words, handles included, although only function words are
// cleared. The tuning pair is not saved because the clearing does not touch it.
CallbacksSetAside::CallbacksSetAside(Environment *env) : env_(env), lp_{}, prof_{}, net_{}, mip_{}, state_(0) {
  if (!env_) return;
  std::memcpy(lp_, pair_at(env_, PARAM_BLOCK_GENERAL, PARAM_GEN_LP_CALLBACK), sizeof lp_);
  std::memcpy(prof_, pair_at(env_, PARAM_BLOCK_GENERAL, PARAM_GEN_PROF_CALLBACK), sizeof prof_);
  std::memcpy(net_, pair_at(env_, PARAM_BLOCK_NETWORK, PARAM_NET_CALLBACK), sizeof net_);
  std::memcpy(mip_, env_mip_callback_words(env_), sizeof mip_);
  state_ = env_->callback_state;
  env_clear_all_callbacks(env_, 0);
}

CallbacksSetAside::~CallbacksSetAside() {
  if (!env_) return;
  // Overwrites whatever was registered in these areas during the nested run. The environment must
  // outlive this object, and nested objects have to end in reverse order.
  std::memcpy(pair_at(env_, PARAM_BLOCK_GENERAL, PARAM_GEN_LP_CALLBACK), lp_, sizeof lp_);
  std::memcpy(pair_at(env_, PARAM_BLOCK_GENERAL, PARAM_GEN_PROF_CALLBACK), prof_, sizeof prof_);
  std::memcpy(pair_at(env_, PARAM_BLOCK_NETWORK, PARAM_NET_CALLBACK), net_, sizeof net_);
  std::memcpy(env_mip_callback_words(env_), mip_, sizeof mip_);
  env_->callback_state = state_;
}

void env_set_callback_info_hook(int kind, CallbackInfoHook hook) {
  if (kind >= 0 && kind < CB_HOOKS) info_hooks[kind] = hook;
}

int env_callback_info_limits(Environment *env, int which, void *result) {
  // Checked before env, so an unknown question gives the argument error even when there is no
  // environment or limit record.
  if (which != 19 && which != 27 && which != 28 && which != 29) return ZRVERR_BAD_ARGUMENT;
  if (!env || !env->limits) return 1006;
  const LimitRecord *top = env->limits;
  double v = 0.0;
  switch (which) {
    case 19: v = top->time_deadline; break;
    // The tick count is shifted by the environment's tick offset; each part is converted on its
    // own and the results are added. Questions 19 and 28 take no offset.
    case 27: v = tick_to_dettime(top->tick_deadline) + tick_to_dettime(env->tick_offset); break;
    case 28: v = top->start_time; break;
    case 29: v = tick_to_dettime(top->start_units) + tick_to_dettime(env->tick_offset); break;
  }
  std::memcpy(result, &v, sizeof v);
  return 0;
}

namespace {

bool is_mip_point(int wherefrom) {
  // 112 is in neither range, so env_get_callback_info rejects it as a bad argument.
  return (wherefrom >= 101 && wherefrom <= 111) || (wherefrom >= 113 && wherefrom <= 118);
}

// Questions an informational callback may ask at the MIP points.
bool info_allowed(int wherefrom, int which) {
  switch (wherefrom) {
    case 101: case 107: case 108: case 109: case 110: case 111: case 117: case 118: break;
    default: return false;
  }
  // At point 107, question 130 passes but 138 does not, as 137 to 139 lie between the two ranges.
  return which == 19 || which == 27 || which == 28 || which == 29 ||
         (which >= 101 && which <= 136) || (which >= 140 && which <= 142);
}

// The environment check: 1002, 1806 for a problem of another environment,
// 1804 while an informational callback runs.
int check(Environment *env, Problem *lp) {
  if (!env_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  int state = 0;
  Environment *root = env_get_root(env, &state);
  if (lp) {
    auto words = reinterpret_cast<void *const *>(lp);
    // A problem starts with a pointer to itself, followed by its environment. If the first word
    // does not match, the second is not used and the problem counts as foreign.
    Environment *owner = words[0] == lp ? static_cast<Environment *>(words[1]) : nullptr;
    int owner_state = 0;
    // Roots are compared, so a problem of another environment in the same tree is accepted.
    if (!owner || env_get_root(owner, &owner_state) != root) return ZRVERR_NOT_MEMBER;
  }
  return state == 1 ? 1804 : 0;
}

}  // namespace

int env_get_callback_info(Environment *env, void *data, int wherefrom, int which, void *result) {
  bool lp_point = wherefrom >= 1 && wherefrom <= 10;
  if (!lp_point && !is_mip_point(wherefrom)) return ZRVERR_BAD_ARGUMENT;
  if (!result) return ZRVERR_NULL_POINTER;
  if (lp_point) {
    // At the network and tuning points data is not taken as a problem, so only env is checked. At
    // the others a null data skips the ownership test and gets 1006 below.
    Problem *lp = (wherefrom == CB_WHERE_NETWORK || wherefrom == CB_WHERE_TUNING)
                      ? nullptr
                      : static_cast<Problem *>(data);
    int st = check(env, lp);
    if (st) return st;
    if (wherefrom == CB_WHERE_TUNING) {
      // The tuning data is a record of five 8-byte words.
      static const int word_of[] = {18, 19, 27, 28, 29};
      if (!data) return 1006;
      for (int i = 0; i < 5; ++i) {
        if (word_of[i] == which) {
          // Word i answers question word_of[i]: 27 is at i = 2, so bytes 16 to 23 are copied as
          // they are, whatever their type.
          std::memcpy(result, static_cast<const char *>(data) + 8 * i, 8);
          return 0;
        }
      }
      return ZRVERR_BAD_ARGUMENT;
    }
    CallbackInfoHook hook = info_hooks[wherefrom == CB_WHERE_NETWORK ? CB_HOOK_NETWORK : CB_HOOK_LP];
    if (!hook || !data) return 1006;
    return hook(env, data, wherefrom, which, result);
  }
  // Without data or the hook the problem stays null and the ownership test is skipped.
  Problem *lp = (data && cb_mip_data_problem_hook) ? cb_mip_data_problem_hook(data) : nullptr;
  int st = check(env, lp);
  // Lets an informational callback ask the permitted questions at MIP points; the LP-type points
  // above have no such exception, and other errors stay.
  if (st == 1804 && info_allowed(wherefrom, which)) st = 0;
  if (st) return st;
  CallbackInfoHook hook = info_hooks[CB_HOOK_MIP];
  if (!hook || !data) return 1006;
  return hook(env, data, wherefrom, which, result);
}
