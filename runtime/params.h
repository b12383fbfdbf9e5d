// Parameter definitions and typed access by number and by name.
//
// Every parameter value lives in one of the five parameter blocks of an
// environment, at the position its definition gives. The definitions are a
// static table generated from runtime/params.tsv (sorted by number) with two
// name indexes over the public definitions.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runtime/core.h"
#include "zarno_params.h"

enum ParamBlock : int32_t {
  PARAM_BLOCK_GENERAL = 0,
  PARAM_BLOCK_MIP = 1,
  PARAM_BLOCK_BARRIER = 2,
  PARAM_BLOCK_QP = 3,
  PARAM_BLOCK_NETWORK = 4,
};

// Type codes (low four bits of the flags) and flag bits.
enum : uint32_t {
  PARAM_TYPE_INT = 1,
  PARAM_TYPE_DBL = 2,
  PARAM_TYPE_STR = 3,
  PARAM_TYPE_LONG = 4,
  PARAM_FLAG_HIDDEN = 0x10,
  PARAM_FLAG_SYM_MIN = 0x20,
  PARAM_FLAG_SYM_MAX = 0x40,
  PARAM_FLAG_SYM_DEFAULT = 0x80,
};

// Values that mean "no limit".
constexpr int32_t PARAM_INT_INFINITY = 2100000000;
constexpr int64_t PARAM_LONG_INFINITY = INT64_C(9223372036800000000);
constexpr double PARAM_DBL_INFINITY = 1e75;
// The symbolic code stored for a bound that stands for the thread limit.
constexpr int32_t PARAM_SYMBOLIC_THREAD_LIMIT = -77;
// Size of a string value field: at most 511 bytes of text and the terminator.
constexpr int PARAM_STR_SIZE = 512;

// Fields at the start of the blocks that are not parameters.
constexpr int64_t PARAM_GEN_LOG_FILE = 0;              // FILE *
constexpr int64_t PARAM_GEN_LP_CALLBACK = 8;           // function, handle
constexpr int64_t PARAM_GEN_PROF_CALLBACK = 24;        // function, handle
constexpr int64_t PARAM_GEN_TUNING_CALLBACK = 40;      // function, handle
constexpr int64_t PARAM_GEN_TERMINATE_FLAG = 56;       // int *
constexpr int64_t PARAM_GEN_ASYNC_TERMINATE_FLAG = 64; // int *
constexpr int64_t PARAM_GENERAL_RESERVED = 128;
constexpr int64_t PARAM_MIP_CALLBACKS = 0;             // 64 pointer words
constexpr int64_t PARAM_MIP_DISPLAY_SAVE = 480;        // five int32 display-save slots
constexpr int64_t PARAM_MIP_RESERVED = 512;
constexpr int64_t PARAM_BARRIER_RESERVED = 0;
constexpr int64_t PARAM_QP_RESERVED = 0;
constexpr int64_t PARAM_NET_CALLBACK = 0;              // function, handle
constexpr int64_t PARAM_NETWORK_RESERVED = 16;

struct ParameterDef;

struct ParamIntLimits { int32_t min, max, def; };
struct ParamLongLimits { int64_t min, max, def; };
struct ParamDblLimits { double min, max, def; };
union ParamLimits {
  ParamIntLimits i;
  ParamLongLimits l;
  ParamDblLimits d;
  const char *s;
};

// The eight operations of a value type. Values pass by pointer to the type's
// C representation (int32_t, int64_t, double, char text).
struct ParameterType {
  int (*info)(const ParameterDef *, Environment *, void *def, void *min, void *max);
  int (*get)(const ParameterDef *, Environment *, void *out);
  int (*set)(const ParameterDef *, Environment *, const void *value);
  void (*reset)(const ParameterDef *, Environment *);
  void (*set_min)(const ParameterDef *, Environment *);
  void (*set_max)(const ParameterDef *, Environment *);
  int (*is_default)(const ParameterDef *, Environment *, const void *value);
  int (*set_if_default)(const ParameterDef *, Environment *, const void *cmp, const void *value,
                        int *changed);
};

struct ParameterDef {
  int32_t number;
  uint32_t flags;
  int32_t block;
  int64_t position;
  const char *short_name;
  const char *long_name;
  const ParameterType *type;
  ParamLimits lim;
};

extern const ParameterType param_type_int;
extern const ParameterType param_type_long;
extern const ParameterType param_type_dbl;
extern const ParameterType param_type_str;

// The generated table.
extern const int param_def_count;
extern const ParameterDef *const param_defs[];
extern const int param_public_count;
extern const ParameterDef *const param_short_index[];
extern const ParameterDef *const param_long_index[];
extern const int64_t param_block_size[5];

inline uint32_t param_type_code(const ParameterDef *d) { return d->flags & 0xFu; }

// Lookup by number (binary search); NULL when unknown.
const ParameterDef *param_lookup(int number);
// Address of a definition's value in the environment's blocks: the user's
// own value, which the interface and parameter files read and write.
unsigned char *param_value_ptr(Environment *env, const ParameterDef *d);
unsigned char *param_block_ptr(Environment *env, int block);
// Address of the value the library's own readers see: the user's value, or
// the value a run overlay put in its place (runtime/param_overlay.h).
inline const unsigned char *param_read_ptr(const Environment *env, const ParameterDef *d) {
  return env->param_read[d->block] + d->position;
}

// Typed access by number. 1013 when the number is unknown or of another type.
// The getters answer the value the library's own readers see (a run overlay
// shows through); param_get_own_* answer the user's own value.
int param_info_int(Environment *env, int num, int32_t *def, int32_t *min, int32_t *max);
int param_info_long(Environment *env, int num, int64_t *def, int64_t *min, int64_t *max);
int param_info_dbl(Environment *env, int num, double *def, double *min, double *max);
int param_info_str(Environment *env, int num, char *def);
int param_get_int(Environment *env, int num, int32_t *value);
int param_get_long(Environment *env, int num, int64_t *value);
int param_get_dbl(Environment *env, int num, double *value);
int param_get_str(Environment *env, int num, char *value);  // buffer of 512 bytes
int param_get_own_int(Environment *env, int num, int32_t *value);
int param_get_own_long(Environment *env, int num, int64_t *value);
int param_get_own_dbl(Environment *env, int num, double *value);
int param_get_own_str(Environment *env, int num, char *value);
int param_set_int(Environment *env, int num, int32_t value);
int param_set_long(Environment *env, int num, int64_t value);
int param_set_dbl(Environment *env, int num, double value);
int param_set_str(Environment *env, int num, const char *value);
int param_is_default_int(Environment *env, int num, int32_t value);
int param_is_default_long(Environment *env, int num, int64_t value);
int param_is_default_dbl(Environment *env, int num, double value);
int param_is_default_str(Environment *env, int num, const char *value);
int param_set_int_if_default(Environment *env, int num, const int32_t *cmp, int32_t value, int *changed);
int param_set_long_if_default(Environment *env, int num, const int64_t *cmp, int64_t value, int *changed);
int param_set_dbl_if_default(Environment *env, int num, const double *cmp, double value, int *changed);
int param_set_str_if_default(Environment *env, int num, const char *cmp, const char *value, int *changed);
// The setter's checks of a numeric value, nothing stored (1013 for text).
int param_check_value(const ParameterDef *d, Environment *env, const void *value);
int param_set_to_max(Environment *env, int num);
int param_set_to_min(Environment *env, int num);
int param_is_at_default(Environment *env, int num);
int param_get_name(Environment *env, int num, char *buf);
int param_get_type(Environment *env, int num, int *type);
int param_is_hidden(Environment *env, int num, int *hidden);

// Fast reads for hot paths; the number must exist and have that type. They
// see a run overlay.
int32_t param_int(Environment *env, int num);
int64_t param_long(Environment *env, int num);
double param_dbl(Environment *env, int num);
const char *param_str(Environment *env, int num);

int param_number_by_name(Environment *env, const char *name, int *number);
// Resets every parameter (all != 0) or all but the kept set, then brings the
// standard-output destinations, the random generator and the interface
// encoding in line with the new values.
void param_reset_all(Environment *env, int all);
int param_kept_on_reset(int number);
int param_get_changed(Environment *env, int *count, int *numbers, int space, int *surplus);
int param_get_changed_all(Environment *env, int *count, int *numbers, int space, int *surplus);
int param_is_path_valued(int number);

// Applies ZRV_PARAM_SCRIND to the results, warning and error channels.
int param_apply_scrind(Environment *env);
// Re-opens the interface-encoding converter when it does not match
// ZRV_PARAM_APIENCODING (after bulk changes of the blocks).
int param_apply_api_encoding(Environment *env);
// Syntax check of a processor mask: "off", "auto" or hexadecimal digits only
// (the empty text passes); 0 or 1003.
int param_check_cpumask_syntax(const char *text);

// A parameter as the library reads it: number, value type, default and place
// in the environment's blocks, all generated from runtime/params.tsv
// (runtime/param_access.h holds one constant kParam... per parameter).
// get() reads the value straight from the blocks the library reads (a run
// overlay shows through), and answers the default where there is no
// environment; set() goes through the checked setter and changes the user's
// own value.
template <class T> struct ParamKey {
  int32_t number;
  int32_t block;
  int64_t position;
  T def;

  T get(Environment *env) const {
    if (!env) return def;
    const unsigned char *at = env->param_read[block] + position;
    if constexpr (std::is_same_v<T, const char *>) {
      return reinterpret_cast<const char *>(at);
    } else {
      T v;
      std::memcpy(&v, at, sizeof v);
      return v;
    }
  }
  int set(Environment *env, T value) const {
    if constexpr (std::is_same_v<T, int32_t>) return param_set_int(env, number, value);
    else if constexpr (std::is_same_v<T, int64_t>) return param_set_long(env, number, value);
    else if constexpr (std::is_same_v<T, double>) return param_set_dbl(env, number, value);
    else return param_set_str(env, number, value);
  }
};

#include "runtime/param_access.h"
