// Environment access of the problem object (see model/glue.h).
#include "model/glue.h"

#include "runtime/env.h"
#include "runtime/params.h"
#include "runtime/util.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

int env_is_valid(const Environment *env) {
  return env && env->param_general && env->self_check == env;
}

Environment *mdl_env_root(Environment *env) { return env ? env_get_root(env, nullptr) : nullptr; }

int mdl_env_check(Environment *env, Problem *lp) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  Environment *root = env;
  int32_t cb = env->callback_state;
  while (root->parent) {
    root = root->parent;
    cb = std::max(cb, root->callback_state);
  }
  if (lp && lp->env != root) return ZRVERR_NOT_MEMBER;
  if (cb == 1) return 1804;
  return 0;
}

int mdl_check_edit(Environment *env, Problem *lp) {
  int s = mdl_env_check(env, lp);
  if (s && s != 1804) return s;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE;
  return s;
}

namespace {
int free_problem_object(Environment *env, void **object) {
  Problem *lp = static_cast<Problem *>(*object);
  lp_free(env, &lp);
  *object = nullptr;
  return 0;
}
void move_problem_object(void *object, Environment *env) { static_cast<Problem *>(object)->env = env; }
const EnvObjectOps kProblemOps = {free_problem_object, move_problem_object};
}  // namespace

int mdl_register(Environment *env, Problem *lp) {
  if (!env) return 0;
  env_set_object_ops(ENV_OBJ_PROBLEM, &kProblemOps);
  return env_register_object(env, ENV_OBJ_PROBLEM, lp);
}

void mdl_unregister(Environment *env, Problem *lp) {
  if (env) env_unregister_object(env, ENV_OBJ_PROBLEM, lp);
}

int32_t mdl_param_int(Environment *env, int num, int32_t dflt) {
  int32_t v;
  return env && param_get_int(env, num, &v) == 0 ? v : dflt;
}
int64_t mdl_param_long(Environment *env, int num, int64_t dflt) {
  int64_t v;
  return env && param_get_long(env, num, &v) == 0 ? v : dflt;
}
double mdl_param_dbl(Environment *env, int num, double dflt) {
  double v;
  return env && param_get_dbl(env, num, &v) == 0 ? v : dflt;
}
int mdl_param_set_int(Environment *env, int num, int32_t value) { return env ? param_set_int(env, num, value) : 0; }
int mdl_param_set_long(Environment *env, int num, int64_t value) { return env ? param_set_long(env, num, value) : 0; }
int mdl_param_int_max(Environment *env, int num, int32_t dflt) {
  int32_t d, lo, hi;
  return env && param_info_int(env, num, &d, &lo, &hi) == 0 ? hi : dflt;
}

Channel *mdl_warning(Environment *env) { return env ? env->chan_warning : nullptr; }

// ---------------------------------------------------------------------------
// Argument checks.
namespace {
Channel *err_chan(Environment *env) { return env ? env->chan_error : nullptr; }
}  // namespace

int mdl_report_index(Environment *env, char kind, int64_t position) {
  int code = kind == 'c' ? ZRVERR_COL_RANGE : kind == 'r' ? ZRVERR_ROW_RANGE : 0;
  if (!code) return ZRVERR_INDEX_RANGE;
  if (env) msg_printf(err_chan(env), err_get_message(env, code), static_cast<long long>(position));
  return -code;
}

int mdl_check_dbl(Environment *env, int64_t n, const double *v) {
  if (!v) return 0;
  for (int64_t i = 0; i < n; ++i) {
    if (std::isnan(v[i])) {
      if (env) msg_printf(err_chan(env), err_get_message(env, 1225), static_cast<long long>(i));
      return -1225;
    }
    if (v[i] > DBL_MAX || v[i] < -DBL_MAX) {
      if (env)
        msg_printf(err_chan(env), err_get_message(env, 1233), v[i], static_cast<long long>(i), -DBL_MAX, DBL_MAX);
      return -1233;
    }
  }
  return 0;
}

int mdl_check_senses(Environment *env, int64_t n, const char *sense) {
  if (!sense) return 0;
  for (int64_t i = 0; i < n; ++i) {
    char s = sense[i];
    if (s != 'E' && s != 'G' && s != 'L' && s != 'R') {
      if (env) msg_printf(err_chan(env), err_get_message(env, 1215), static_cast<long long>(i));
      return -1215;
    }
  }
  return 0;
}

int mdl_check_ranges_given(Environment *env, int64_t n, const char *sense, const double *rngval) {
  if (!sense || rngval) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (sense[i] == 'R') {
      if (env) msg_printf(err_chan(env), "%s", err_get_message(env, ZRVERR_BAD_ARGUMENT));
      return -ZRVERR_BAD_ARGUMENT;
    }
  return 0;
}

int mdl_check_index_unique(Environment *env, char kind, int64_t dim, int64_t n, const int32_t *idx) {
  if (!idx || n <= 0) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (idx[i] < 0 || idx[i] >= dim) return mdl_report_index(env, kind, i);
  std::vector<int32_t> copy(idx, idx + n);
  std::sort(copy.begin(), copy.end());
  for (size_t i = 1; i < copy.size(); ++i)
    if (copy[i] == copy[i - 1]) return ZRVERR_DUPLICATE;
  return 0;
}

int mdl_check_bound_kinds(Environment *env, int64_t n, const char *kinds) {
  if (!kinds) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (kinds[i] != 'L' && kinds[i] != 'U' && kinds[i] != 'B') {
      if (env) msg_printf(err_chan(env), err_get_message(env, 1229), static_cast<long long>(i));
      return -1229;
    }
  return 0;
}

int mdl_check_ctypes(Environment *env, int64_t n, const char *ctype) {
  if (!ctype) return 0;
  for (int64_t i = 0; i < n; ++i) {
    char c = ctype[i];
    if (c != 'B' && c != 'C' && c != 'I' && c != 'N' && c != 'S') {
      if (env) msg_printf(err_chan(env), err_get_message(env, 3021), static_cast<long long>(i));
      return -3021;
    }
  }
  return 0;
}

int mdl_check_basis_status(Environment *env, int64_t n, const int32_t *stat) {
  if (!stat) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (stat[i] < 0 || stat[i] > 3) {
      if (env) msg_printf(err_chan(env), err_get_message(env, 1253), static_cast<long long>(i));
      return -1253;
    }
  return 0;
}

int mdl_check_sparse(Environment *env, char kind, int64_t dim, int64_t count, int64_t nzcnt, const int64_t *beg,
                     const int32_t *ind, const double *val) {
  if (!beg || !ind || !val || nzcnt <= 0) return 0;
  for (int64_t k = 0; k + 1 < count; ++k)
    if (beg[k + 1] < beg[k]) {
      if (env) msg_printf(err_chan(env), err_get_message(env, 1226), static_cast<long long>(k + 1));
      return -1226;
    }
  if (count >= 1 && (beg[0] < 0 || beg[count - 1] > nzcnt)) return ZRVERR_INDEX_RANGE;
  int64_t first = count >= 1 ? beg[0] : 0;
  for (int64_t p = first; p < nzcnt; ++p)
    if (ind[p] < 0 || ind[p] >= dim) return mdl_report_index(env, kind, p);
  int st = mdl_check_dbl(env, nzcnt - first, val + first);
  if (st) return st;
  std::vector<int32_t> scratch;
  for (int64_t k = 0; k < count; ++k) {
    int64_t e = k + 1 < count ? beg[k + 1] : nzcnt;
    scratch.assign(ind + beg[k], ind + e);
    std::sort(scratch.begin(), scratch.end());
    for (size_t i = 1; i < scratch.size(); ++i)
      if (scratch[i] == scratch[i - 1]) return ZRVERR_DUPLICATE;
  }
  return 0;
}

int mdl_check_sparse_cnt(Environment *env, char kind, int64_t count, int64_t dim, const int64_t *beg,
                         const int32_t *cnt, const int32_t *ind, const double *val) {
  if (!beg || !cnt || !ind || !val) return 0;
  for (int64_t k = 0; k + 1 < count; ++k)
    if (beg[k + 1] < beg[k]) {
      if (env) msg_printf(err_chan(env), err_get_message(env, 1226), static_cast<long long>(k + 1));
      return -1226;
    }
  const int64_t limit = 9223372036800000001LL;
  if (count >= 1 && (beg[0] < 0 || beg[count - 1] >= limit)) return ZRVERR_INDEX_RANGE;
  int result = 0;
  for (int64_t j = 0; j < count; ++j) {
    if (cnt[j] < 0 || cnt[j] > dim) {
      if (env) msg_printf(err_chan(env), err_get_message(env, 1227), static_cast<long long>(j));
      return -1227;
    }
    if (j + 1 < count && beg[j + 1] < beg[j] + cnt[j]) {
      if (env) msg_printf(err_chan(env), err_get_message(env, 1228), static_cast<long long>(j));
      result = -1228;
    }
  }
  if (count >= 1 && beg[count - 1] + cnt[count - 1] >= limit) {
    if (env) msg_printf(err_chan(env), err_get_message(env, 1228), static_cast<long long>(count));
    result = -1228;
  }
  if (result) return result;
  std::vector<int32_t> scratch;
  for (int64_t j = 0; j < count; ++j) {
    for (int64_t p = beg[j]; p < beg[j] + cnt[j]; ++p)
      if (ind[p] < 0 || ind[p] >= dim) return mdl_report_index(env, kind, p - beg[j]);
    scratch.assign(ind + beg[j], ind + beg[j] + cnt[j]);
    std::sort(scratch.begin(), scratch.end());
    for (size_t i = 1; i < scratch.size(); ++i)
      if (scratch[i] == scratch[i - 1]) return ZRVERR_DUPLICATE;
    int st = mdl_check_dbl(env, cnt[j], val + beg[j]);
    if (st) return st;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Random generator of the environment.
void mdl_rand_get_state(Environment *env, int64_t *state) { rand_get_state(env, state); }
void mdl_rand_set_state(Environment *env, int64_t state) { rand_set_state(env, static_cast<uint64_t>(state)); }
int32_t mdl_rand_next_int(Environment *env) { return static_cast<int32_t>(rand_next_int(env)); }
double mdl_rand_next_double(Environment *env) { return rand_next_double(env); }
