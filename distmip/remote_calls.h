// The operations the master calls on a remote solver through the solver's
// own table root, by word (width * 12 + group) and slot: the L-width node and
// global-information exports, and the control of asynchronous solves that
// only a remote root fills. An empty word or slot answers 1811, so a solver
// whose root lacks an operation can never be called through a null pointer.
#pragma once
#include <cstdint>

#include "distmip/run.h"
#include "remote/ops.h"
#include "runtime/core.h"
#include "runtime/dispatch.h"

namespace remote_calls {

template <class F>
F *slot(const Environment *env, int word, int index) {
  if (!api_has_root(env)) return nullptr;
  const ApiFn *table = static_cast<const ApiFn *>(env->dispatch_root->table[word]);
  return table ? reinterpret_cast<F *>(table[index]) : nullptr;
}

inline int async_test(Environment *env, void *call, int *state) {
  auto f = slot<int(void *, int *)>(env, DIST_WORD_L_REMOTE, DIST_SLOT_ASYNC_TEST);
  return f ? f(call, state) : ZRVERR_UNSUPPORTED;
}
inline int async_interrupt(Environment *env, void *call) {
  auto f = slot<int(void *)>(env, DIST_WORD_L_REMOTE, DIST_SLOT_ASYNC_INTERRUPT);
  return f ? f(call) : ZRVERR_UNSUPPORTED;
}
inline int solve_progress(Environment *env, void *call, RemoteSolveProgress *rec) {
  auto f = slot<int(Environment *, void *, RemoteSolveProgress *)>(env, DIST_WORD_L_EXT, DIST_SLOT_PROGRESS);
  return f ? f(env, call, rec) : ZRVERR_UNSUPPORTED;
}
inline int solve_resume(Environment *env, void *call, int64_t ticks, double seconds) {
  auto f = slot<int(Environment *, void *, int64_t, double)>(env, DIST_WORD_L_EXT, DIST_SLOT_RESUME);
  return f ? f(env, call, ticks, seconds) : ZRVERR_UNSUPPORTED;
}
inline int solve_finish(Environment *env, void *call) {
  auto f = slot<int(Environment *, void *)>(env, DIST_WORD_L_EXT, DIST_SLOT_FINISH);
  return f ? f(env, call) : ZRVERR_UNSUPPORTED;
}

typedef int GrabNodesFn(Environment *env, void *lp, int64_t *node_count, double *node_bounds, int64_t *bound_count,
                        int64_t *node_bound_begins, int32_t *bound_ind, double *bound_val, char *bound_lu,
                        int64_t bound_space, int64_t *bound_surplus, int64_t *row_count, int64_t *node_row_begins,
                        double *rhs, char *sense, int64_t row_space, int64_t *row_surplus, int64_t *nz_count,
                        int64_t *row_ends, int32_t *ind, double *val, int64_t nz_space, int64_t *nz_surplus,
                        int64_t max_nodes);
typedef int GrabActiveCutsFn(Environment *env, void *lp, int32_t *cut_count, int64_t *nz_count, int64_t *begins,
                             int32_t *ind, double *val, char *sense, double *rhs, int32_t cut_space, int64_t nz_space,
                             int32_t *cut_surplus, int64_t *nz_surplus);
typedef int GrabGlobalInfoFn(Environment *env, void *lp, int64_t *bound_count, int32_t *bound_ind, double *bound_val,
                             char *bound_lu, int64_t bound_space, int64_t *bound_surplus, int64_t *row_count,
                             char *sense, double *rhs, int64_t row_space, int64_t *row_surplus, int64_t *nz_count,
                             int64_t *begins, int32_t *ind, double *val, int64_t nz_space, int64_t *nz_surplus);

inline GrabNodesFn *grab_nodes(const Environment *env) { return slot<GrabNodesFn>(env, DIST_WORD_L_EXT, DIST_SLOT_GRABNODES); }
inline GrabActiveCutsFn *grab_active_cuts(const Environment *env) {
  return slot<GrabActiveCutsFn>(env, DIST_WORD_L_EXT, DIST_SLOT_GRABACTIVECUTS);
}
inline GrabGlobalInfoFn *grab_global_info(const Environment *env) {
  return slot<GrabGlobalInfoFn>(env, DIST_WORD_L_EXT, DIST_SLOT_GRABGLOBALINFO);
}

// A status of a remote call that failed: the transport's own error status,
// or 1813 when it answered with something that is not one (a solution status
// such as 1 would otherwise read as a result).
inline int failure_status(int status) { return status >= 1000 ? status : ZRVERR_EXTERNAL_FAILURE; }

}  // namespace remote_calls
