// Implementations of the parameter rows of the main group over the parameter
// entry points. Only the processor mask among the string values, and the
// parameter names, cross the interface encoding; every other string value
// passes as the caller's bytes.
#include <cstring>

#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "runtime/encoding.h"
#include "runtime/errors.h"
#include "runtime/paramfile.h"
#include "runtime/params.h"
#include "runtime/params_api.h"

namespace {

constexpr int TEXT_TEMP = 2088;

// The common frame of these rows: handle, environment check, a required
// pointer, the work, the report.
template <class F> int run(ZRVENVptr handle, bool given, F work) {
  Environment *env = api_accept_handle(handle);
  int st = api_env_check(env, nullptr, 0);
  if (!st && !given) st = ZRVERR_NULL_POINTER;
  if (!st) st = work(env);
  return api_report(env, st);
}

// A UTF-8 text of the library into a caller's 512-byte buffer, in the
// interface encoding.
int text_out(Environment *env, char *dest, const char *utf8) {
  int64_t surplus = 0;
  return enc_from_utf8(env, dest, PARAM_STR_SIZE, &surplus, utf8, TEXT_TEMP, 0);
}

// Reads a string through get into a temporary and hands it out converted.
template <class G> int converted_out(Environment *env, char *dest, G get) {
  char temp[TEXT_TEMP];
  temp[0] = '\0';
  int st = get(temp);
  if (!st) st = text_out(env, dest, temp);
  return st;
}

}  // namespace

int api_main_getintparam(ZRVENVptr h, int number, int *value) {
  return run(h, value, [&](Environment *env) { return param_api_get_int(env, number, value); });
}

int api_main_getlongparam(ZRVENVptr h, int number, ZRVINT64 *value) {
  return run(h, value, [&](Environment *env) { return param_api_get_long(env, number, value); });
}

int api_main_getdblparam(ZRVENVptr h, int number, double *value) {
  return run(h, value, [&](Environment *env) { return param_api_get_dbl(env, number, value); });
}

int api_main_getstrparam(ZRVENVptr h, int number, char *value) {
  return run(h, value, [&](Environment *env) {
    if (!param_is_cpumask(number)) return param_api_get_str(env, number, value);
    return converted_out(env, value, [&](char *t) { return param_api_get_str(env, number, t); });
  });
}

int api_main_infostrparam(ZRVENVptr h, int number, char *defvalue) {
  return run(h, defvalue, [&](Environment *env) {
    if (!param_is_cpumask(number)) return param_api_info_str(env, number, defvalue);
    return converted_out(env, defvalue, [&](char *t) { return param_api_info_str(env, number, t); });
  });
}

int api_main_setintparam(ZRVENVptr h, int number, int value) {
  return run(h, true, [&](Environment *env) { return param_api_set_int(env, number, value); });
}

int api_main_setlongparam(ZRVENVptr h, int number, ZRVINT64 value) {
  return run(h, true, [&](Environment *env) { return param_api_set_long(env, number, value); });
}

int api_main_setdblparam(ZRVENVptr h, int number, double value) {
  return run(h, true, [&](Environment *env) { return param_api_set_dbl(env, number, value); });
}

int api_main_setstrparam(ZRVENVptr h, int number, const char *value) {
  return run(h, value, [&](Environment *env) {
    if (!param_is_cpumask(number)) return param_api_set_str(env, number, value);
    const char *utf8 = nullptr;
    char *owned = nullptr;
    int st = enc_to_utf8(env, value, &utf8, &owned);
    if (!st) st = param_api_set_str(env, number, utf8);
    mem_free(&owned);
    return st;
  });
}

int api_main_infointparam(ZRVENVptr h, int number, int *defvalue, int *minvalue, int *maxvalue) {
  return run(h, true, [&](Environment *env) {
    return param_api_info_int(env, number, defvalue, minvalue, maxvalue);
  });
}

int api_main_infolongparam(ZRVENVptr h, int number, ZRVINT64 *defvalue, ZRVINT64 *minvalue,
                           ZRVINT64 *maxvalue) {
  return run(h, true, [&](Environment *env) {
    return param_api_info_long(env, number, defvalue, minvalue, maxvalue);
  });
}

int api_main_infodblparam(ZRVENVptr h, int number, double *defvalue, double *minvalue,
                          double *maxvalue) {
  return run(h, true, [&](Environment *env) {
    return param_api_info_dbl(env, number, defvalue, minvalue, maxvalue);
  });
}

int api_main_getparamname(ZRVENVptr h, int number, char *name) {
  return run(h, name, [&](Environment *env) {
    return converted_out(env, name, [&](char *t) { return param_api_get_name(env, number, t); });
  });
}

int api_main_getparamnum(ZRVENVptr h, const char *name, int *number) {
  return run(h, number, [&](Environment *env) {
    const char *utf8 = nullptr;
    char *owned = nullptr;
    int st = name ? enc_to_utf8(env, name, &utf8, &owned) : 0;
    if (!st) st = param_api_get_num(env, utf8, number);
    mem_free(&owned);
    return st;
  });
}

int api_main_getparamtype(ZRVENVptr h, int number, int *type) {
  return run(h, type, [&](Environment *env) { return param_api_get_type(env, number, type); });
}

// Every parameter back to its default; nothing is printed.
int api_main_setdefaults(ZRVENVptr h) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (st) return st;
  return param_api_set_defaults(env);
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

namespace {

// A writer's 1422 is printed once, with the file name, and returned.
int report_write(Environment *env, int st, const char *filename) {
  if (st == 1422) {
    // The error text is the format; the file name is only an argument.
    msg_printf(env->chan_error, err_get_message(env, 1422), filename ? filename : "");
    return st;
  }
  return api_report(env, st);
}

}  // namespace

int api_main_writeparam(ZRVENVptr h, const char *filename) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st && !filename) st = ZRVERR_NULL_POINTER;
  if (!st) st = param_write_file(env, filename);
  return report_write(env, st, filename);
}

int api_ext_writeparam(ZRVENVptr h, const char *file_name) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st && !file_name) st = ZRVERR_NULL_POINTER;
  if (!st) st = param_write_file_ex(env, file_name);
  return report_write(env, st, file_name);
}

int api_ext_writeparamdev(ZRVENVptr h, const char *file_name, ZRVIODEVICEptr device) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st && !device) st = ZRVERR_NULL_POINTER;
  if (!st) st = param_write_device(env, file_name, device);
  return report_write(env, st, file_name);
}
