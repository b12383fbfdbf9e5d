// Registration of the MIP control callbacks: the setters, getters and the
// adapters of the plain-width node and node-deletion forms.
#include "mip/search/callbacks/callback_registration.h"

#include <cstring>
#include <initializer_list>

#include "runtime/callbacks.h"
#include "runtime/checks.h"
#include "runtime/env.h"
#include "runtime/errors.h"

namespace {

// The four words of the node and node-deletion kinds.
enum : int { WIDE_FN = 0, WIDE_HANDLE = 1, PLAIN_FN = 2, PLAIN_HANDLE = 3 };

// The bits are copied because C++ does not promise a cast between function and object pointers on
// every platform. It needs both kinds of pointer to have the same size: sizeof fn bytes go into w,
// so a larger function pointer would write past it.
template <class F> void *as_word(F *fn) {
  void *w = nullptr;
  std::memcpy(&w, &fn, sizeof fn);
  return w;
}
// The inverse of as_word. F must be the type the word was stored with, since a call through a
// different function type is undefined.
template <class F> F *as_fn(void *w) {
  F *fn = nullptr;
  std::memcpy(&fn, &w, sizeof fn);
  return fn;
}

// No problem is passed, so registration depends on the environment alone and works before a
// problem exists.
int check(Environment *env) { return env_check(env, nullptr); }

// The check comes first, so a failure leaves the old pair whole. The handle lies CB_MIP_HANDLES
// words after its function, and get_slot must use the same offset. A NULL fn empties the slot, but
// the handle given is stored all the same.
template <class F> int set_slot(Environment *env, int slot, F *fn, void *handle) {
  if (int st = check(env)) return st;
  void **w = env_mip_callback_words(env);
  w[slot] = as_word(fn);
  w[CB_MIP_HANDLES + slot] = handle;
  return 0;
}

// A getter's pair from the words fn_word and handle_word.
template <class F> int get_pair(Environment *env, int fn_word, int handle_word, F **fn, void **handle) {
  // Tested before the environment: with one output missing the other keeps its value, even when
  // the environment is bad too.
  if (!fn || !handle) return ZRVERR_NULL_POINTER;
  int st = check(env);
  if (st) {
    *fn = nullptr;
    *handle = nullptr;
    return st;
  }
  void **w = env_mip_callback_words(env);
  *fn = as_fn<F>(w[fn_word]);
  *handle = w[handle_word];
  return 0;
}

template <class F> int get_slot(Environment *env, int slot, F **fn, void **handle) {
  return get_pair(env, slot, CB_MIP_HANDLES + slot, fn, handle);
}

// 1006 when one of the slots given holds a function (the pair is stored).
int excluded_by(Environment *env, std::initializer_list<int> slots) {
  // Reads the words without a check of its own, so call it only after set_slot has accepted the
  // environment.
  void **w = env_mip_callback_words(env);
  for (int s : slots)
    if (w[s]) return ZRVERR_CALLBACK;
  return 0;
}

// The plain form of a four-word kind: adapter and own address in the wide
// words, the user pair in the plain words; NULL clears all four.
template <class F, class A> void set_plain(void **k, F *fn, void *handle, A *adapter) {
  // Clearing only the user pair would leave the adapter in the wide words, and the wide getter
  // would still report a function.
  if (!fn) {
    for (int i = 0; i < 4; ++i) k[i] = nullptr;
    return;
  }
  k[WIDE_FN] = as_word(adapter);
  // The handle points into the block itself: the adapter gets &k[0] as its record and finds the
  // user pair at k[2] and k[3]. A copy of the four words placed elsewhere would still refer to the
  // original block.
  k[WIDE_HANDLE] = &k[WIDE_FN];
  k[PLAIN_FN] = as_word(fn);
  k[PLAIN_HANDLE] = handle;
}

template <class F> void set_wide(void **k, F *fn, void *handle) {
  // Without this the plain getter would go on answering a user function that is no longer called.
  k[PLAIN_FN] = nullptr;
  k[PLAIN_HANDLE] = nullptr;
  k[WIDE_FN] = as_word(fn);
  k[WIDE_HANDLE] = handle;
}

}  // namespace

int mip_set_branch_callback(Environment *env, ZRVBRANCHCALLBACKFUNC *fn, void *handle) {
  return set_slot(env, CB_MIP_BRANCH, fn, handle);
}
int mip_get_branch_callback(Environment *env, ZRVBRANCHCALLBACKFUNC **fn, void **handle) {
  return get_slot(env, CB_MIP_BRANCH, fn, handle);
}
// Shares the function type of the branch callback but has its own slot, so setting one leaves the
// other as it was.
int mip_set_branchnosoln_callback(Environment *env, ZRVBRANCHCALLBACKFUNC *fn, void *handle) {
  return set_slot(env, CB_MIP_BRANCHNOSOLN, fn, handle);
}
int mip_get_branchnosoln_callback(Environment *env, ZRVBRANCHCALLBACKFUNC **fn, void **handle) {
  return get_slot(env, CB_MIP_BRANCHNOSOLN, fn, handle);
}
int mip_set_cut_callback(Environment *env, ZRVCUTCALLBACKFUNC *fn, void *handle) {
  // The pair is stored before the exclusion test. With a lazy-constraint callback in place, a cut
  // callback set here answers 1006 and both stay registered.
  if (int st = set_slot(env, CB_MIP_CUT, fn, handle)) return st;
  return excluded_by(env, {CB_MIP_LAZY, CB_MIP_USERCUT});
}
int mip_get_cut_callback(Environment *env, ZRVCUTCALLBACKFUNC **fn, void **handle) {
  return get_slot(env, CB_MIP_CUT, fn, handle);
}
int mip_set_lazycons_callback(Environment *env, ZRVCUTCALLBACKFUNC *fn, void *handle) {
  if (int st = set_slot(env, CB_MIP_LAZY, fn, handle)) return st;
  // Only the cut slot is tested, so lazy-constraint and user-cut callbacks can be registered
  // together.
  return excluded_by(env, {CB_MIP_CUT});
}
int mip_get_lazycons_callback(Environment *env, ZRVCUTCALLBACKFUNC **fn, void **handle) {
  return get_slot(env, CB_MIP_LAZY, fn, handle);
}
int mip_set_usercut_callback(Environment *env, ZRVCUTCALLBACKFUNC *fn, void *handle) {
  if (int st = set_slot(env, CB_MIP_USERCUT, fn, handle)) return st;
  return excluded_by(env, {CB_MIP_CUT});
}
int mip_get_usercut_callback(Environment *env, ZRVCUTCALLBACKFUNC **fn, void **handle) {
  return get_slot(env, CB_MIP_USERCUT, fn, handle);
}
int mip_set_heuristic_callback(Environment *env, ZRVHEURISTICCALLBACKFUNC *fn, void *handle) {
  return set_slot(env, CB_MIP_HEURISTIC, fn, handle);
}
int mip_get_heuristic_callback(Environment *env, ZRVHEURISTICCALLBACKFUNC **fn, void **handle) {
  return get_slot(env, CB_MIP_HEURISTIC, fn, handle);
}
int mip_set_incumbent_callback(Environment *env, ZRVINCUMBENTCALLBACKFUNC *fn, void *handle) {
  return set_slot(env, CB_MIP_INCUMBENT, fn, handle);
}
int mip_get_incumbent_callback(Environment *env, ZRVINCUMBENTCALLBACKFUNC **fn, void **handle) {
  return get_slot(env, CB_MIP_INCUMBENT, fn, handle);
}
int mip_set_solve_callback(Environment *env, ZRVSOLVECALLBACKFUNC *fn, void *handle) {
  return set_slot(env, CB_MIP_SOLVE, fn, handle);
}
int mip_get_solve_callback(Environment *env, ZRVSOLVECALLBACKFUNC **fn, void **handle) {
  return get_slot(env, CB_MIP_SOLVE, fn, handle);
}

int mip_set_node_callback(Environment *env, ZRVNODECALLBACKFUNC *fn, void *handle) {
  if (int st = check(env)) return st;
  set_plain(env_mip_callback_words(env) + CB_MIP_NODE_WORDS, fn, handle, &mip_node_callback_adapter);
  return 0;
}
int mip_get_node_callback(Environment *env, ZRVNODECALLBACKFUNC **fn, void **handle) {
  return get_pair(env, CB_MIP_NODE_WORDS + PLAIN_FN, CB_MIP_NODE_WORDS + PLAIN_HANDLE, fn, handle);
}
int mip_set_node_callback_wide(Environment *env, ZRVNODECALLBACKFUNC64 *fn, void *handle) {
  if (int st = check(env)) return st;
  set_wide(env_mip_callback_words(env) + CB_MIP_NODE_WORDS, fn, handle);
  return 0;
}
int mip_get_node_callback_wide(Environment *env, ZRVNODECALLBACKFUNC64 **fn, void **handle) {
  // After a plain registration this answers the adapter and the address of its words. That pair
  // works only while the plain words are filled, and the wide setter clears them.
  return get_pair(env, CB_MIP_NODE_WORDS + WIDE_FN, CB_MIP_NODE_WORDS + WIDE_HANDLE, fn, handle);
}

int mip_set_deletenode_callback(Environment *env, ZRVDELETENODECALLBACKFUNC *fn, void *handle) {
  if (int st = check(env)) return st;
  void **k = env_mip_callback_words(env) + CB_MIP_DELETENODE_WORDS;
  // Must run before set_plain, after which the words equal the arguments and no change could be
  // seen. The same function with another handle counts as a change.
  if (k[PLAIN_FN] != as_word(fn) || k[PLAIN_HANDLE] != handle) env_free_mip_solve_states(env);
  set_plain(k, fn, handle, &mip_deletenode_callback_adapter);
  return 0;
}
int mip_get_deletenode_callback(Environment *env, ZRVDELETENODECALLBACKFUNC **fn, void **handle) {
  return get_pair(env, CB_MIP_DELETENODE_WORDS + PLAIN_FN, CB_MIP_DELETENODE_WORDS + PLAIN_HANDLE, fn, handle);
}
int mip_set_deletenode_callback_wide(Environment *env, ZRVDELETENODECALLBACKFUNC64 *fn, void *handle) {
  if (int st = check(env)) return st;
  void **k = env_mip_callback_words(env) + CB_MIP_DELETENODE_WORDS;
  // Compares the wide words, so replacing a plain registration by a 64-bit user function counts as
  // a change: the word holds the adapter until then.
  if (k[WIDE_FN] != as_word(fn) || k[WIDE_HANDLE] != handle) env_free_mip_solve_states(env);
  set_wide(k, fn, handle);
  return 0;
}
int mip_get_deletenode_callback_wide(Environment *env, ZRVDELETENODECALLBACKFUNC64 **fn, void **handle) {
  return get_pair(env, CB_MIP_DELETENODE_WORDS + WIDE_FN, CB_MIP_DELETENODE_WORDS + WIDE_HANDLE, fn, handle);
}

int mip_node_callback_adapter(ZRVENVptr env, void *cbdata, int wherefrom, void *record, ZRVINT64 *node_index,
                              int *useraction) {
  void **k = static_cast<void **>(record);
  auto *user = as_fn<ZRVNODECALLBACKFUNC>(k[PLAIN_FN]);
  // Without a user function the node index and the action stay as the search set them.
  if (!user) return 0;
  int index = node_index ? static_cast<int>(*node_index) : 0;
  const int st = user(env, cbdata, wherefrom, k[PLAIN_HANDLE], &index, useraction);
  // A failing user leaves the search's index untouched. The action has no such guard: the user
  // writes it directly, whatever the answer.
  if (st == 0 && node_index) *node_index = index;
  return st;
}

int mip_deletenode_callback_adapter(ZRVENVptr env, int wherefrom, void *record, ZRVINT64 seqnum, void *node_handle) {
  void **k = static_cast<void **>(record);
  auto *user = as_fn<ZRVDELETENODECALLBACKFUNC>(k[PLAIN_FN]);
  int32_t seq32 = 0;
  // The range test precedes the test for a user function, so 1810 is reported even when none is
  // registered. 2147483647 still passes, 2147483648 does not. The answer is 0, so the caller sees
  // no failure from the skipped call.
  if (util_long_to_int(seqnum, &seq32) != 0) {
    auto *e = reinterpret_cast<Environment *>(env);
    if (env_valid(e)) err_report_env(e, ZRVERR_INT_OVERFLOW);
    return 0;
  }
  if (!user) return 0;
  return user(env, wherefrom, k[PLAIN_HANDLE], seq32, node_handle);
}
