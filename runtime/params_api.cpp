// Parameter entry points.
#include "runtime/params_api.h"

#include <cstring>

#include "runtime/encoding.h"
#include "runtime/params.h"

namespace {

// Checks that a parameter number lies in 1001 to 5999, then hands the call to the param_*
// functions that hold the values. Int and long calls are bridged, so a caller may use either width
// for a parameter stored in the other; a number or type that does not fit the call gives 1013.
// After a successful set, the setters write a line to env->chan_results when kParamChangeLog is
// nonzero. The last functions restore defaults, for the whole environment or around tuning.
bool in_range(int num) { return num >= 1001 && num <= 5999; }

bool change_log(Environment *env) { return kParamChangeLog.get(env) != 0; }

// Maps both ends of the int range explicitly, so an int infinity stays an infinity in a long
// parameter; other values pass unchanged, so 5 stays 5.
int64_t widen(int32_t v) {
  if (v >= PARAM_INT_INFINITY) return PARAM_LONG_INFINITY;
  if (v <= -PARAM_INT_INFINITY) return -PARAM_LONG_INFINITY;
  return v;
}

int32_t clamp32(int64_t v) {
  int32_t out;
  util_long_to_int(v, &out);
  return out;
}

}  // namespace

int param_api_set_int(Environment *env, int num, int32_t value) {
  if (!in_range(num)) return 1013;
  int st = param_set_int(env, num, value);
  // 1013 from the int setter leads to a second try as a long, which lets an int call set a long
  // parameter. Other failures are returned as they are.
  if (st == 1013) st = param_set_long(env, num, widen(value));
  if (st == 0 && change_log(env)) msg_printf(env->chan_results, "Parameter %d set to %d.\n", num, value);
  return st;
}

int param_api_set_long(Environment *env, int num, int64_t value) {
  if (!in_range(num)) return 1013;
  int type;
  int st = param_get_type(env, num, &type);
  if (st) return st;
  if (type == PARAM_TYPE_INT) {
    // The range is tested before the cast, which would otherwise change the value silently:
    // -2147483649 gives 1014 and 2147483648 gives 1015.
    if (value < INT32_MIN) return 1014;
    if (value > INT32_MAX) return 1015;
    st = param_set_int(env, num, static_cast<int32_t>(value));
  } else if (type == PARAM_TYPE_LONG) {
    st = param_set_long(env, num, value);
  } else {
    return 1013;
  }
  if (st == 0 && change_log(env))
    msg_printf(env->chan_results, "Parameter %d set to %lld.\n", num, static_cast<long long>(value));
  return st;
}

int param_api_set_dbl(Environment *env, int num, double value) {
  if (!in_range(num)) return 1013;
  int st = param_set_dbl(env, num, value);
  if (st == 0 && change_log(env)) msg_printf(env->chan_results, "Parameter %d set to %g.\n", num, value);
  return st;
}

int param_api_set_str(Environment *env, int num, const char *value) {
  if (!in_range(num)) return 1013;
  int st = param_set_str(env, num, value);
  if (st == 0 && change_log(env)) {
    // The value is set. The line shows it in UTF-8; when the text cannot be
    // converted the stored bytes are shown instead: a change that took effect
    // is never reported as a failure.
    const char *text = param_str(env, num);
    const char *utf8 = text;
    char *owned = nullptr;
    // The CPU mask is printed as stored, without conversion.
    if (num != ZRV_PARAM_CPUMASK && enc_to_utf8(env, text, &utf8, &owned) != 0) utf8 = text;
    msg_printf(env->chan_results, "Parameter %d set to \"%s\".\n", num, utf8 ? utf8 : text);
    // utf8 may point into owned, so this is released only after the line is printed.
    mem_free(&owned);
  }
  return st;
}

int param_api_get_int(Environment *env, int num, int32_t *value) {
  if (!in_range(num)) return 1013;
  int st = param_get_own_int(env, num, value);
  if (st != 1013) return st;
  int64_t l;
  st = param_get_own_long(env, num, &l);
  // *value is written only when the long was read, so a failed call leaves it alone.
  if (st == 0) *value = clamp32(l);
  return st;
}

int param_api_get_long(Environment *env, int num, int64_t *value) {
  if (!in_range(num)) return 1013;
  int type;
  int st = param_get_type(env, num, &type);
  if (st) return st;
  if (type == PARAM_TYPE_INT) {
    int32_t v;
    st = param_get_own_int(env, num, &v);
    // Plain widening: an int infinity is not turned into the long one here, unlike in
    // param_api_set_int.
    if (st == 0) *value = v;
    return st;
  }
  if (type == PARAM_TYPE_LONG) return param_get_own_long(env, num, value);
  return 1013;
}

int param_api_get_dbl(Environment *env, int num, double *value) {
  if (!in_range(num)) return 1013;
  return param_get_own_dbl(env, num, value);
}

int param_api_get_str(Environment *env, int num, char *value) {
  if (!in_range(num)) return 1013;
  return param_get_own_str(env, num, value);
}

int param_api_info_int(Environment *env, int num, int32_t *def, int32_t *min, int32_t *max) {
  if (!in_range(num)) return 1013;
  int st = param_info_int(env, num, def, min, max);
  if (st != 1013) return st;
  // Locals receive the long limits, so a caller may pass null for the results it does not want.
  int64_t d, lo, hi;
  st = param_info_long(env, num, &d, &lo, &hi);
  if (st) return st;
  if (def) *def = clamp32(d);
  if (min) *min = clamp32(lo);
  if (max) *max = clamp32(hi);
  return 0;
}

int param_api_info_long(Environment *env, int num, int64_t *def, int64_t *min, int64_t *max) {
  if (!in_range(num)) return 1013;
  int type;
  int st = param_get_type(env, num, &type);
  if (st) return st;
  if (type == PARAM_TYPE_INT) {
    int32_t d, lo, hi;
    st = param_info_int(env, num, &d, &lo, &hi);
    if (st) return st;
    if (def) *def = d;
    if (min) *min = lo;
    if (max) *max = hi;
    return 0;
  }
  if (type == PARAM_TYPE_LONG) return param_info_long(env, num, def, min, max);
  return 1013;
}

int param_api_info_dbl(Environment *env, int num, double *def, double *min, double *max) {
  if (!in_range(num)) return 1013;
  return param_info_dbl(env, num, def, min, max);
}

int param_api_info_str(Environment *env, int num, char *def) {
  if (!in_range(num)) return 1013;
  return param_info_str(env, num, def);
}

int param_api_get_name(Environment *env, int num, char *name) {
  if (!in_range(num)) return 1013;
  return param_get_name(env, num, name);
}

int param_api_get_num(Environment *env, const char *name, int *num) { return param_number_by_name(env, name, num); }

int param_api_get_type(Environment *env, int num, int *type) { return param_get_type(env, num, type); }

int param_api_set_defaults(Environment *env) {
  param_reset_all(env, 1);
  return 0;
}

int param_reset_for_tuning(Environment *env) {
  // A valid environment points to itself through self_check.
  if (!env || !env->param_general || env->self_check != env) return ZRVERR_NO_ENVIRONMENT;
  // Read before the reset, which may overwrite it; it is written back only when the reset changed
  // it.
  int32_t scrind = kParamScrind.get(env);
  param_reset_all(env, 0);
  if (kParamScrind.get(env) != scrind) param_set_int(env, ZRV_PARAM_SCRIND, scrind);
  return 0;
}

int param_api_encoded_str(Environment *, int num, int *flag) {
  if (flag) *flag = param_is_cpumask(num);
  return 0;
}

int param_is_cpumask(int num) { return num == ZRV_PARAM_CPUMASK ? 1 : 0; }

int param_init_callbacks(Environment *env) {
  // Only the first reserved bytes of each block are zeroed. The three blocks must exist already,
  // as they are used without a null test.
  std::memset(env->param_general, 0, PARAM_GENERAL_RESERVED);
  std::memset(env->param_mip, 0, PARAM_MIP_RESERVED);
  std::memset(env->param_network, 0, PARAM_NETWORK_RESERVED);
  return param_api_set_defaults(env);
}
