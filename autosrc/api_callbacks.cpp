// Implementations of the callback registration rows and of the callback
// information query, which print nothing: the status goes back as it is;
// and of the branch creation inside a branch callback, which reports.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "mip/search/callbacks/callback_queries.h"
#include "mip/search/callbacks/callback_registration.h"
#include "runtime/callbacks.h"

namespace {

template <class F> int registry(ZRVENVptr handle, F work) {
  Environment *env = api_accept_handle(handle);
  int st = api_env_check(env, nullptr, 0);
  if (!st) st = work(env);
  return st < 0 ? -st : st;
}

}  // namespace

int api_main_setlpcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_lp_callback(env, fn, cbhandle); });
}
int api_main_getlpcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC **fn, void **cbhandle) {
  return registry(h, [&](Environment *env) { return env_get_lp_callback(env, fn, cbhandle); });
}
int api_main_setnetcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_net_callback(env, fn, cbhandle); });
}
int api_main_getnetcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC **fn, void **cbhandle) {
  return registry(h, [&](Environment *env) { return env_get_net_callback(env, fn, cbhandle); });
}
int api_main_settuningcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_tuning_callback(env, fn, cbhandle); });
}
int api_main_gettuningcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC **fn, void **cbhandle) {
  return registry(h, [&](Environment *env) { return env_get_tuning_callback(env, fn, cbhandle); });
}
int api_main_setprofcallbackfunc(ZRVENVptr h, ZRVPROFCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_prof_callback(env, fn, cbhandle); });
}
int api_mip_setinfocallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_info_callback(env, fn, cbhandle); });
}
int api_mip_getinfocallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC **fn, void **cbhandle) {
  return registry(h, [&](Environment *env) { return env_get_info_callback(env, fn, cbhandle); });
}
int api_mip_setmipcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return env_set_mip_callback(env, fn, cbhandle); });
}
int api_mip_getmipcallbackfunc(ZRVENVptr h, ZRVCALLBACKFUNC **fn, void **cbhandle) {
  return registry(h, [&](Environment *env) { return env_get_mip_callback(env, fn, cbhandle); });
}

// The node and node-deletion kinds: the plain width registers through an
// adapter, the S and L widths store the 64-bit form. The getters check the
// environment in their cores.
int api_mip_setnodecallbackfunc(ZRVENVptr h, ZRVNODECALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return mip_set_node_callback(env, fn, cbhandle); });
}
int api_mip_setnodecallbackfunc_S(ZRVENVptr h, ZRVNODECALLBACKFUNC64 *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return mip_set_node_callback_wide(env, fn, cbhandle); });
}
int api_mip_getnodecallbackfunc(ZRVENVptr h, ZRVNODECALLBACKFUNC **fn, void **cbhandle) {
  int st = mip_get_node_callback(api_accept_handle(h), fn, cbhandle);
  return st < 0 ? -st : st;
}
int api_mip_getnodecallbackfunc_S(ZRVENVptr h, ZRVNODECALLBACKFUNC64 **fn, void **cbhandle) {
  int st = mip_get_node_callback_wide(api_accept_handle(h), fn, cbhandle);
  return st < 0 ? -st : st;
}
int api_mip_setdeletenodecallbackfunc(ZRVENVptr h, ZRVDELETENODECALLBACKFUNC *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return mip_set_deletenode_callback(env, fn, cbhandle); });
}
int api_mip_setdeletenodecallbackfunc_S(ZRVENVptr h, ZRVDELETENODECALLBACKFUNC64 *fn, void *cbhandle) {
  return registry(h, [&](Environment *env) { return mip_set_deletenode_callback_wide(env, fn, cbhandle); });
}
int api_mip_getdeletenodecallbackfunc(ZRVENVptr h, ZRVDELETENODECALLBACKFUNC **fn, void **cbhandle) {
  int st = mip_get_deletenode_callback(api_accept_handle(h), fn, cbhandle);
  return st < 0 ? -st : st;
}
int api_mip_getdeletenodecallbackfunc_S(ZRVENVptr h, ZRVDELETENODECALLBACKFUNC64 **fn, void **cbhandle) {
  int st = mip_get_deletenode_callback_wide(api_accept_handle(h), fn, cbhandle);
  return st < 0 ? -st : st;
}

// Called from inside running callbacks: no check here, the core checks the
// environment against the callback data; an invalid handle passes as NULL.
int api_main_getcallbackinfo(ZRVENVptr h, void *cbdata, int wherefrom, int which, void *result) {
  int st = env_get_callback_info(api_accept_handle(h), cbdata, wherefrom, which, result);
  return st < 0 ? -st : st;
}

// Branch creation inside a branch callback: the sequence number is narrowed
// for the plain width (1810).
namespace {

template <class Seq> int narrowed_seq(Environment *env, int st, int64_t s, Seq *seq) {
  if (!seq) return api_report(env, st);
  if constexpr (sizeof(Seq) == sizeof(int64_t)) {
    *seq = s;
  } else {
    int32_t n = -1;
    if (!st && (st = util_long_to_int(s, &n)) != 0) n = -1;
    *seq = n;
  }
  return api_report(env, st);
}

}  // namespace

int api_mip_branchcallbackbranchbds(ZRVENVptr h, void *cbdata, int wherefrom, int count, int *columns, char *letters,
                                    double *values, double estimate, void *handle, int *seq) {
  Environment *env = api_accept_handle(h);
  int64_t s = -1;
  int st = mip_callback_create_branch(env, cbdata, wherefrom, count, columns, letters, values, nullptr, estimate,
                                     handle, &s);
  return narrowed_seq(env, st, s, seq);
}
int api_mip_branchcallbackbranchbds_S(ZRVENVptr h, void *cbdata, int wherefrom, int count, int *columns,
                                      char *letters, double *values, double estimate, void *handle, ZRVINT64 *seq) {
  Environment *env = api_accept_handle(h);
  int64_t s = -1;
  int st = mip_callback_create_branch(env, cbdata, wherefrom, count, columns, letters, values, nullptr, estimate,
                                     handle, &s);
  return narrowed_seq(env, st, s, seq);
}
int api_mip_branchcallbackbranchasZARNO(ZRVENVptr h, void *cbdata, int wherefrom, int child, void *handle, int *seq) {
  Environment *env = api_accept_handle(h);
  int64_t s = -1;
  int st = mip_cb_branch_as_default(env, cbdata, wherefrom, child, handle, &s);
  return narrowed_seq(env, st, s, seq);
}
int api_mip_branchcallbackbranchasZARNO_S(ZRVENVptr h, void *cbdata, int wherefrom, int child, void *handle,
                                          ZRVINT64 *seq) {
  Environment *env = api_accept_handle(h);
  int64_t s = -1;
  int st = mip_cb_branch_as_default(env, cbdata, wherefrom, child, handle, &s);
  return narrowed_seq(env, st, s, seq);
}

// Branches with rows: the row begins of the 32-bit widths are widened, the
// sequence number narrowed for the plain width.
namespace {

template <class Nz, class Beg, class Seq>
int create_with_rows(ZRVENVptr h, void *cbdata, int wherefrom, int count, int *columns, char *letters,
                     double *values, int rows, Nz nz, double *rhs, char *senses, Beg *begins, int *rcols,
                     double *rvals, double estimate, void *handle, Seq *seq) {
  Environment *env = api_accept_handle(h);
  int64_t s = -1;
  int64_t *wide = nullptr;
  int st = 0;
  if constexpr (sizeof(Beg) == sizeof(int64_t)) {
    wide = reinterpret_cast<int64_t *>(begins);
  } else if (rows > 0 && begins) {
    st = mem_widen_int_array(&wide, begins, rows);
  }
  if (!st) {
    const BranchRows r{rows, static_cast<int64_t>(nz), rhs, senses, wide, rcols, rvals, false};
    st = mip_callback_create_branch(env, cbdata, wherefrom, count, columns, letters, values, &r, estimate, handle,
                                    &s);
  }
  if constexpr (sizeof(Beg) != sizeof(int64_t)) mem_free_widened(&wide);
  return narrowed_seq(env, st, s, seq);
}

// The solver's branch rows: the row begins come back narrowed over the rows
// returned, the non-zero count and the surplus narrowed with 1810.
template <class Nz, class Beg>
int branch_rows_out(ZRVENVptr h, void *cbdata, int wherefrom, int i, int *rows, Nz *nonzeros, double *rhs,
                    char *senses, Beg *begins, int *columns, double *values, Nz space, Nz *surplus) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  int st = 0;
  if (space < 0) st = ZRVERR_BAD_ARGUMENT;
  if (!st && !surplus) st = ZRVERR_NULL_POINTER;
  int64_t n = 0, total = 0, sur = 0;
  int count = 0;
  if (!st) n = mip_cb_branch_constraint_count(env, cbdata, wherefrom, i, &st);
  int64_t *wide = nullptr;
  if (!st && begins) {
    if constexpr (sizeof(Beg) == sizeof(int64_t)) {
      wide = reinterpret_cast<int64_t *>(begins);
    } else {
      wide = static_cast<int64_t *>(mem_alloc(sizeof(int64_t) * static_cast<uint64_t>(n > 0 ? n : 1)));
      if (!wide) st = ZRVERR_NO_MEMORY;
    }
  }
  if (!st) {
    st = mip_cb_get_branch_constraints(env, cbdata, wherefrom, i, &count, &total, rhs, senses, wide, columns, values,
                                       static_cast<int64_t>(space), &sur);
    if (rows) *rows = count;
    if constexpr (sizeof(Nz) == sizeof(int64_t)) {
      if (nonzeros) *nonzeros = total;
      *surplus = sur;
    } else {
      // Each value is stored clamped; one that did not fit answers 1810.
      const bool filled = !st || st == ZRVERR_ARRAY_TOO_SHORT;
      int32_t u = 0;
      bool clamped = util_long_to_int(sur, &u) != 0;
      *surplus = u;
      if (!clamped) {  // a surplus out of range leaves the count and begins unstored
        int32_t t = 0;
        clamped = util_long_to_int(total, &t) != 0 && nonzeros;
        if (nonzeros) *nonzeros = t;
        for (int k = 0; wide && rows && k < count; ++k) {
          int32_t b = 0;
          if (util_long_to_int(wide[k], &b)) clamped = true;
          begins[k] = b;
        }
      }
      if (filled && clamped) st = ZRVERR_INT_OVERFLOW;
    }
  }
  if constexpr (sizeof(Beg) != sizeof(int64_t)) mem_free(&wide);
  if (st == ZRVERR_ARRAY_TOO_SHORT && space == 0) return st;
  return api_report(env, st);
}

}  // namespace

int api_mip_branchcallbackbranchconstraints(ZRVENVptr h, void *cbdata, int wherefrom, int rows, int nz, double *rhs,
                                            char *senses, int *begins, int *columns, double *values, double estimate,
                                            void *handle, int *seq) {
  return create_with_rows(h, cbdata, wherefrom, 0, nullptr, nullptr, nullptr, rows, nz, rhs, senses, begins, columns,
                          values, estimate, handle, seq);
}
int api_mip_branchcallbackbranchconstraints_S(ZRVENVptr h, void *cbdata, int wherefrom, int rows, int nz,
                                              double *rhs, char *senses, int *begins, int *columns, double *values,
                                              double estimate, void *handle, ZRVINT64 *seq) {
  return create_with_rows(h, cbdata, wherefrom, 0, nullptr, nullptr, nullptr, rows, nz, rhs, senses, begins, columns,
                          values, estimate, handle, seq);
}
int api_mip_branchcallbackbranchconstraints_L(ZRVENVptr h, void *cbdata, int wherefrom, int rows, ZRVINT64 nz,
                                              double *rhs, char *senses, ZRVINT64 *begins, int *columns,
                                              double *values, double estimate, void *handle, ZRVINT64 *seq) {
  return create_with_rows(h, cbdata, wherefrom, 0, nullptr, nullptr, nullptr, rows, nz, rhs, senses, begins, columns,
                          values, estimate, handle, seq);
}
int api_mip_branchcallbackbranchgeneral(ZRVENVptr h, void *cbdata, int wherefrom, int count, int *columns,
                                        char *letters, double *values, int rows, int nz, double *rhs, char *senses,
                                        int *begins, int *rcols, double *rvals, double estimate, void *handle,
                                        int *seq) {
  return create_with_rows(h, cbdata, wherefrom, count, columns, letters, values, rows, nz, rhs, senses, begins, rcols,
                          rvals, estimate, handle, seq);
}
int api_mip_branchcallbackbranchgeneral_S(ZRVENVptr h, void *cbdata, int wherefrom, int count, int *columns,
                                          char *letters, double *values, int rows, int nz, double *rhs, char *senses,
                                          int *begins, int *rcols, double *rvals, double estimate, void *handle,
                                          ZRVINT64 *seq) {
  return create_with_rows(h, cbdata, wherefrom, count, columns, letters, values, rows, nz, rhs, senses, begins, rcols,
                          rvals, estimate, handle, seq);
}
int api_mip_branchcallbackbranchgeneral_L(ZRVENVptr h, void *cbdata, int wherefrom, int count, int *columns,
                                          char *letters, double *values, int rows, ZRVINT64 nz, double *rhs,
                                          char *senses, ZRVINT64 *begins, int *rcols, double *rvals, double estimate,
                                          void *handle, ZRVINT64 *seq) {
  return create_with_rows(h, cbdata, wherefrom, count, columns, letters, values, rows, nz, rhs, senses, begins, rcols,
                          rvals, estimate, handle, seq);
}
int api_mip_getcallbackbranchconstraints(ZRVENVptr h, void *cbdata, int wherefrom, int i, int *rows, int *nonzeros,
                                         double *rhs, char *senses, int *begins, int *columns, double *values,
                                         int space, int *surplus) {
  return branch_rows_out(h, cbdata, wherefrom, i, rows, nonzeros, rhs, senses, begins, columns, values, space,
                         surplus);
}
int api_mip_getcallbackbranchconstraints_L(ZRVENVptr h, void *cbdata, int wherefrom, int i, int *rows,
                                           ZRVINT64 *nonzeros, double *rhs, char *senses, ZRVINT64 *begins,
                                           int *columns, double *values, ZRVINT64 space, ZRVINT64 *surplus) {
  return branch_rows_out(h, cbdata, wherefrom, i, rows, nonzeros, rhs, senses, begins, columns, values, space,
                         surplus);
}
