// Implementations of the parameter rows of the main group, over the typed
// parameter access: the range of numbers, the bridging between int and
// 64-bit parameters and the change log.
#include <cinttypes>
#include <climits>
#include <cstring>

#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "runtime/params.h"

namespace {

constexpr int PARAM_CHANGE_LOG = 1075;  // hidden: log every successful set
constexpr int NAME_TEMP = 2088;

bool number_in_range(int number) { return number >= 1001 && number <= 5999; }

int32_t clamp_to_int(int64_t v) {
  int32_t out;
  util_long_to_int(v, &out);
  return out;
}

bool change_log_on(Environment *env) {
  int32_t on = 0;
  return param_get_int(env, PARAM_CHANGE_LOG, &on) == 0 && on != 0;
}

int entry_get_int(Environment *env, int number, int *value) {
  if (!number_in_range(number)) return 1013;
  int st = param_get_int(env, number, value);
  if (st == 1013) {
    int64_t wide = 0;
    st = param_get_long(env, number, &wide);
    if (!st) *value = clamp_to_int(wide);
  }
  return st;
}

int entry_get_long(Environment *env, int number, int64_t *value) {
  if (!number_in_range(number)) return 1013;
  int type = 0;
  int st = param_get_type(env, number, &type);
  if (st) return st;
  if (type == PARAM_TYPE_INT) {
    int32_t narrow = 0;
    st = param_get_int(env, number, &narrow);
    if (!st) *value = narrow;
    return st;
  }
  if (type == PARAM_TYPE_LONG) return param_get_long(env, number, value);
  return 1013;
}

int entry_set_int(Environment *env, int number, int value) {
  if (!number_in_range(number)) return 1013;
  int st = param_set_int(env, number, value);
  if (st == 1013) {
    int64_t wide = value;
    if (value >= PARAM_INT_INFINITY) wide = PARAM_LONG_INFINITY;
    if (value <= -PARAM_INT_INFINITY) wide = -PARAM_LONG_INFINITY;
    st = param_set_long(env, number, wide);
  }
  if (!st && change_log_on(env)) msg_printf(env->chan_results, "Parameter %d set to %d.\n", number, value);
  return st;
}

int entry_set_long(Environment *env, int number, int64_t value) {
  if (!number_in_range(number)) return 1013;
  int type = 0;
  int st = param_get_type(env, number, &type);
  if (st) return st;
  if (type == PARAM_TYPE_INT) {
    if (value < INT_MIN) return 1014;
    if (value > INT_MAX) return 1015;
    st = param_set_int(env, number, static_cast<int32_t>(value));
  } else if (type == PARAM_TYPE_LONG) {
    st = param_set_long(env, number, value);
  } else {
    return 1013;
  }
  if (!st && change_log_on(env))
    msg_printf(env->chan_results, "Parameter %d set to %" PRId64 ".\n", number, value);
  return st;
}

// The common frame of these rows: handle, environment check, a required
// pointer, the work, the report.
template <class F> int run(ZRVENVptr handle, const void *required, F work) {
  Environment *env = api_accept_handle(handle);
  int st = api_env_check(env, nullptr, 0);
  if (!st && !required) st = ZRVERR_NULL_POINTER;
  if (!st) st = work(env);
  return api_report(env, st);
}

const void *const kNotRequired = &kNotRequired;

}  // namespace

int api_main_getintparam(ZRVENVptr h, int number, int *value) {
  return run(h, value, [&](Environment *env) { return entry_get_int(env, number, value); });
}

int api_main_getlongparam(ZRVENVptr h, int number, ZRVINT64 *value) {
  return run(h, value, [&](Environment *env) { return entry_get_long(env, number, value); });
}

int api_main_getdblparam(ZRVENVptr h, int number, double *value) {
  return run(h, value, [&](Environment *env) {
    return number_in_range(number) ? param_get_dbl(env, number, value) : 1013;
  });
}

// String values are 512-byte fields and pass as stored.
int api_main_getstrparam(ZRVENVptr h, int number, char *value) {
  return run(h, value, [&](Environment *env) {
    return number_in_range(number) ? param_get_str(env, number, value) : 1013;
  });
}

int api_main_setintparam(ZRVENVptr h, int number, int value) {
  return run(h, kNotRequired, [&](Environment *env) { return entry_set_int(env, number, value); });
}

int api_main_setlongparam(ZRVENVptr h, int number, ZRVINT64 value) {
  return run(h, kNotRequired, [&](Environment *env) { return entry_set_long(env, number, value); });
}

int api_main_setdblparam(ZRVENVptr h, int number, double value) {
  return run(h, kNotRequired, [&](Environment *env) {
    if (!number_in_range(number)) return 1013;
    int st = param_set_dbl(env, number, value);
    if (!st && change_log_on(env)) msg_printf(env->chan_results, "Parameter %d set to %g.\n", number, value);
    return st;
  });
}

int api_main_setstrparam(ZRVENVptr h, int number, const char *value) {
  return run(h, value, [&](Environment *env) {
    if (!number_in_range(number)) return 1013;
    int st = param_set_str(env, number, value);
    if (!st && change_log_on(env))
      msg_printf(env->chan_results, "Parameter %d set to \"%.600s\".\n", number, value);
    return st;
  });
}

int api_main_infointparam(ZRVENVptr h, int number, int *defvalue, int *minvalue, int *maxvalue) {
  return run(h, kNotRequired, [&](Environment *env) {
    if (!number_in_range(number)) return 1013;
    int32_t d = 0, lo = 0, hi = 0;
    int st = param_info_int(env, number, &d, &lo, &hi);
    if (st == 1013) {
      int64_t ld = 0, llo = 0, lhi = 0;
      st = param_info_long(env, number, &ld, &llo, &lhi);
      d = clamp_to_int(ld);
      lo = clamp_to_int(llo);
      hi = clamp_to_int(lhi);
    }
    if (st) return st;
    if (defvalue) *defvalue = d;
    if (minvalue) *minvalue = lo;
    if (maxvalue) *maxvalue = hi;
    return 0;
  });
}

int api_main_infolongparam(ZRVENVptr h, int number, ZRVINT64 *defvalue, ZRVINT64 *minvalue,
                           ZRVINT64 *maxvalue) {
  return run(h, kNotRequired, [&](Environment *env) {
    if (!number_in_range(number)) return 1013;
    int type = 0;
    int st = param_get_type(env, number, &type);
    if (st) return st;
    int64_t d = 0, lo = 0, hi = 0;
    if (type == PARAM_TYPE_INT) {
      int32_t nd = 0, nlo = 0, nhi = 0;
      st = param_info_int(env, number, &nd, &nlo, &nhi);
      d = nd;
      lo = nlo;
      hi = nhi;
    } else if (type == PARAM_TYPE_LONG) {
      st = param_info_long(env, number, &d, &lo, &hi);
    } else {
      return 1013;
    }
    if (st) return st;
    if (defvalue) *defvalue = d;
    if (minvalue) *minvalue = lo;
    if (maxvalue) *maxvalue = hi;
    return 0;
  });
}

int api_main_infodblparam(ZRVENVptr h, int number, double *defvalue, double *minvalue,
                          double *maxvalue) {
  return run(h, kNotRequired, [&](Environment *env) {
    return number_in_range(number) ? param_info_dbl(env, number, defvalue, minvalue, maxvalue) : 1013;
  });
}

int api_main_infostrparam(ZRVENVptr h, int number, char *defvalue) {
  return run(h, defvalue, [&](Environment *env) {
    return number_in_range(number) ? param_info_str(env, number, defvalue) : 1013;
  });
}

int api_main_getparamname(ZRVENVptr h, int number, char *name) {
  return run(h, name, [&](Environment *env) {
    if (!number_in_range(number)) return 1013;
    char temp[NAME_TEMP];
    temp[0] = '\0';
    int st = param_get_name(env, number, temp);
    if (st) return st;
    size_t n = strnlen(temp, PARAM_STR_SIZE - 1);
    std::memcpy(name, temp, n);
    name[n] = '\0';
    return 0;
  });
}

int api_main_getparamnum(ZRVENVptr h, const char *name, int *number) {
  return run(h, number, [&](Environment *env) { return param_number_by_name(env, name, number); });
}

int api_main_getparamtype(ZRVENVptr h, int number, int *type) {
  return run(h, type, [&](Environment *env) { return param_get_type(env, number, type); });
}

// Every parameter back to its default; nothing is printed.
int api_main_setdefaults(ZRVENVptr h) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (st) return st;
  param_reset_all(env, 1);
  return 0;
}

// The surplus is 0 after any failure; with space 0 (a size query) 1207 is
// returned without a report.
int api_main_getchgparam(ZRVENVptr h, int *count, int *numbers, int space, int *surplus) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st && (!count || !surplus)) st = ZRVERR_NULL_POINTER;
  if (!st && space < 0) st = ZRVERR_BAD_ARGUMENT;
  if (!st && space > 0 && !numbers) st = ZRVERR_NULL_POINTER;
  if (!st) st = param_get_changed(env, count, numbers, space, surplus);
  if (st == ZRVERR_ARRAY_TOO_SHORT && space == 0) return st;
  return api_report(env, st);
}
