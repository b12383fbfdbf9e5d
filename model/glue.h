// Access of the problem object to the environment: object registration,
// parameters by number, the data-check setting and the warning channel. The
// handle and argument checks are the runtime's (runtime/checks.h).
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/checks.h"

// Parameter numbers read here.
enum : int {
  PARAM_DATACHECK = 1056,
  PARAM_REINV = 1031,
  PARAM_RFILEMUL = 1033,
  PARAM_CFILEMUL = 1005,
  PARAM_EPOPT = 1014,
  PARAM_EPRHS = 1016,
  PARAM_EPMRK = 1013,
  PARAM_SCAIND = 1034,
  PARAM_ROW_RESERVE = 1046,
  PARAM_COL_RESERVE = 1047,
  PARAM_NZ_RESERVE = 1048,
  PARAM_TOL_B = 1049,
  PARAM_TOL_A = 1050,
  PARAM_Q_RESERVE = 4002,
  PARAM_PERMUTE_SEED = 1088,
  PARAM_PERTURB_SEED = 1108,
};

Environment *mdl_env_root(Environment *env);
// Entry check of the edits that also serve inside an informational callback:
// env_check with 1804 accepted, then 1009 for an invalid problem.
int mdl_check_problem(Environment *env, Problem *lp);
int mdl_register(Environment *env, Problem *lp);
void mdl_unregister(Environment *env, Problem *lp);

int32_t mdl_param_int(Environment *env, int num, int32_t dflt);
int64_t mdl_param_long(Environment *env, int num, int64_t dflt);
double mdl_param_dbl(Environment *env, int num, double dflt);
int mdl_param_set_int(Environment *env, int num, int32_t value);
int mdl_param_set_long(Environment *env, int num, int64_t value);
int mdl_param_int_max(Environment *env, int num, int32_t dflt);
inline int mdl_datacheck(Environment *env) { return env && mdl_param_int(env, PARAM_DATACHECK, 0) != 0; }

// Warning channel of the environment (null without one).
Channel *mdl_warning(Environment *env);

// Former names of the runtime's handle and argument checks, kept for callers
// outside this folder; each forwards to the runtime check unchanged.
inline int mdl_env_check(Environment *env, Problem *lp) { return env_check(env, lp); }
inline int mdl_check_edit(Environment *env, Problem *lp) { return env_check_lp_single(env, lp); }
inline int mdl_check_dbl(Environment *env, int64_t n, const double *v) { return util_check_dbl_array(env, n, v); }
inline int mdl_check_senses(Environment *env, int64_t n, const char *sense) { return util_check_senses(env, n, sense); }
inline int mdl_check_ranges_given(Environment *env, int64_t n, const char *sense, const double *rngval) {
  return util_check_ranges_given(env, n, sense, rngval);
}
inline int mdl_check_index_unique(Environment *env, char kind, int64_t dim, int64_t n, const int32_t *idx) {
  return util_check_index_array_unique(env, kind, dim, n, idx);
}
inline int mdl_check_bound_kinds(Environment *env, int64_t n, const char *kinds) {
  return util_check_bound_kinds(env, n, kinds);
}
inline int mdl_check_ctypes(Environment *env, int64_t n, const char *ctype) { return util_check_ctypes(env, n, ctype); }
inline int mdl_check_basis_status(Environment *env, int64_t n, const int32_t *stat) {
  return util_check_basis_status(env, n, stat);
}
inline int mdl_check_sparse(Environment *env, char kind, int64_t dim, int64_t count, int64_t nzcnt, const int64_t *beg,
                            const int32_t *ind, const double *val) {
  return util_check_sparse_matrix(env, kind, dim, count, nzcnt, beg, ind, val);
}
inline int mdl_report_index(Environment *env, char kind, int64_t position) {
  return util_report_index(env, kind, position);
}

// Environment random generator.
void mdl_rand_get_state(Environment *env, int64_t *state);
void mdl_rand_set_state(Environment *env, int64_t state);
int32_t mdl_rand_next_int(Environment *env);
double mdl_rand_next_double(Environment *env);
