// The callback registry of an environment and the information a callback may
// ask for while it runs.
//
// Callbacks are {function, user handle} pairs kept in the parameter blocks,
// so that they travel with copies and snapshots of the parameters:
//   general block  LP, profiling and tuning callbacks
//   MIP block      CB_MIP_WORDS words: the function slots of CbMipSlot, then
//                  four node-deletion and four node words, then the handles
//                  of the function slots in the same order
//   network block  the network callback
// The terminate function and the pause callback are fields of the environment.
#pragma once
#include <cstdint>

#include "runtime/core.h"

typedef int (*EnvCallbackFn)(Environment *env, void *cbdata, int wherefrom, void *cbhandle);
typedef int (*EnvProfCallbackFn)(Environment *env, int event, void *cbhandle);

// Function slots of the MIP block, in order.
enum CbMipSlot : int {
  CB_MIP_INTERNAL = 0,
  CB_MIP_INFO = 1,
  CB_MIP_MIP = 2,
  CB_MIP_BRANCH = 3,
  CB_MIP_BRANCHNOSOLN = 4,
  CB_MIP_CUT = 5,
  CB_MIP_LAZY = 6,
  CB_MIP_USERCUT = 7,
  CB_MIP_HEURISTIC = 8,
  CB_MIP_INCUMBENT = 9,
  CB_MIP_SOLVE = 10,
  CB_MIP_FUNCTIONS = 11,
  CB_MIP_DELETENODE_WORDS = 11,  // four words
  CB_MIP_NODE_WORDS = 15,        // four words
  CB_MIP_HANDLES = 19,           // handle of function slot i at 19 + i
  CB_MIP_WORDS = 30,
};

// The words of the MIP block's callback area (CB_MIP_WORDS pointers).
void **env_mip_callback_words(Environment *env);

int env_set_lp_callback(Environment *env, EnvCallbackFn fn, void *handle);
int env_get_lp_callback(Environment *env, EnvCallbackFn *fn, void **handle);
int env_set_prof_callback(Environment *env, EnvProfCallbackFn fn, void *handle);
int env_get_prof_callback(Environment *env, EnvProfCallbackFn *fn, void **handle);
int env_set_tuning_callback(Environment *env, EnvCallbackFn fn, void *handle);
int env_get_tuning_callback(Environment *env, EnvCallbackFn *fn, void **handle);
int env_set_net_callback(Environment *env, EnvCallbackFn fn, void *handle);
int env_get_net_callback(Environment *env, EnvCallbackFn *fn, void **handle);
int env_set_mip_callback(Environment *env, EnvCallbackFn fn, void *handle);
int env_get_mip_callback(Environment *env, EnvCallbackFn *fn, void **handle);
// Setting a non-NULL informational callback also makes the callback state 0.
int env_set_info_callback(Environment *env, EnvCallbackFn fn, void *handle);
int env_get_info_callback(Environment *env, EnvCallbackFn *fn, void **handle);
int env_set_internal_mip_callback(Environment *env, EnvCallbackFn fn, void *handle);
// 1 when a control callback is set on env: the LP callback, or the MIP,
// branch, branch-without-solution, cut, lazy-constraint, user-cut, heuristic,
// incumbent, solve, node or node-deletion callback (the informational one
// and the internal hook do not count).
int env_has_mip_callbacks(Environment *env);
// 1 when the internal hook, the informational or the MIP callback is set.
int env_has_progress_callbacks(Environment *env);
// 1 when a cut, lazy-constraint or user-cut callback is set on env.
int env_cut_callbacks_set(Environment *env);

// A user function the library calls (a callback, the terminate function, the
// pause callback) marks the calling thread for its duration with the root of
// the environment it was called for. Marks nest, innermost first: a callback
// may run an optimization of another environment, whose callbacks nest
// inside. A mark lives on the stack of the code that calls the user.
struct CallbackScope {
  const Environment *root;
  CallbackScope *outer;
};
void env_callback_scope_enter(CallbackScope *scope, Environment *env);
void env_callback_scope_leave(CallbackScope *scope);
// 1 when the calling thread is inside a user function called for env's
// environment tree (env's root, or any environment below it): the
// optimization that called it uses that tree, so that nothing of it may be
// changed, freed or optimized from there.
int env_in_callback(Environment *env);

// The mark for the span of one call of a user function.
class CallbackMark {
 public:
  explicit CallbackMark(Environment *env) { env_callback_scope_enter(&scope_, env); }
  ~CallbackMark() { env_callback_scope_leave(&scope_); }
  CallbackMark(const CallbackMark &) = delete;
  CallbackMark &operator=(const CallbackMark &) = delete;

 private:
  CallbackScope scope_{};
};

// Clones for parallel MIP work: clears the internal and informational
// function slots (handles stay); callback state 2.
void env_clear_info_callbacks(Environment *env);
// Clears the LP, profiling and network functions and every MIP function slot
// (handles and the tuning callback stay); callback state 2. With warn set and
// any user callback present, prints the tuning warning first.
int env_clear_all_callbacks(Environment *env, int warn);

// The callbacks of env put aside for a nested run on env itself, so that no
// user callback sees it: the constructor keeps every function and handle
// env_clear_all_callbacks clears, and the callback state, then clears them;
// the destructor puts them back exactly (on every path).
class CallbacksSetAside {
 public:
  explicit CallbacksSetAside(Environment *env);
  ~CallbacksSetAside();
  CallbacksSetAside(const CallbacksSetAside &) = delete;
  CallbacksSetAside &operator=(const CallbacksSetAside &) = delete;

 private:
  Environment *env_;
  void *lp_[2];
  void *prof_[2];
  void *net_[2];
  void *mip_[CB_MIP_WORDS];
  int state_;
};

// Where-from codes of the points of call.
enum : int {
  CB_WHERE_PRIMAL = 1,
  CB_WHERE_DUAL = 2,
  CB_WHERE_NETWORK = 3,
  CB_WHERE_PRIMAL_CROSSOVER = 4,
  CB_WHERE_DUAL_CROSSOVER = 5,
  CB_WHERE_BARRIER = 6,
  CB_WHERE_PRESOLVE = 7,
  CB_WHERE_BARRIER_CROSSOVER = 8,
  CB_WHERE_QP_SIMPLEX = 9,
  CB_WHERE_TUNING = 10,
};

// Answers of one kind of point of call, installed by the subsystem that owns
// the record the callback data carries. The hook returns 1006 when the data
// lacks its record, 1003 for a question it does not answer, else writes the
// result (int, 64-bit, double or pointer, as the question asks).
typedef int (*CallbackInfoHook)(Environment *env, void *data, int wherefrom, int which,
                                void *result);
// Kinds: 0 LP-type points 1, 2 and 4 to 9 (by where-from), 1 network, 2 MIP.
enum : int { CB_HOOK_LP = 0, CB_HOOK_NETWORK = 1, CB_HOOK_MIP = 2, CB_HOOKS = 3 };
void env_set_callback_info_hook(int kind, CallbackInfoHook hook);
// The problem of a MIP callback data record, for the environment check of the
// MIP points (installed by the MIP code).
extern Problem *(*cb_mip_data_problem_hook)(void *data);

// Core of ZRVgetcallbackinfo.
int env_get_callback_info(Environment *env, void *data, int wherefrom, int which, void *result);
// Answers that every point of call shares: 19, 27, 28 and 29 from the limit
// record and tick offset of env. 1003 for any other question.
int env_callback_info_limits(Environment *env, int which, void *result);
