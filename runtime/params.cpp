// Parameter values: the four value types, lookup by number and by name, the
// typed access functions, reset and the listing of changed parameters.
#include "runtime/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/channel.h"
#include "runtime/encoding.h"
#include "runtime/env.h"
#include "runtime/param_overlay.h"

namespace {

// ---------------------------------------------------------------------------
// Character converters of the encoding parameters.

int open_converter(const char *name, void **conv) {
  // The output pointer is written before success is known, so after a failure it holds null and
  // can go to close_converter without harm. Only an out-of-memory failure keeps its own code.
  int icu = 0;
  EncConverter *c = enc_open_converter(name, &icu);
  *conv = c;
  if (c) return 0;
  // A name the converter library does not know is a bad value.
  return enc_open_failure(icu) == ZRVERR_NO_MEMORY ? ZRVERR_NO_MEMORY : ZRVERR_BAD_ARGUMENT;
}

// Clears the pointer after closing, so a second call on the same slot does nothing.
void close_converter(void **conv) {
  if (*conv) enc_close_converter(static_cast<EncConverter *>(*conv));
  *conv = nullptr;
}

int ascii_compatible(void *conv) { return enc_is_ascii_compatible(static_cast<EncConverter *>(conv)); }

// ---------------------------------------------------------------------------

int32_t resolve_int(const ParameterDef *d, int32_t v, uint32_t flag) {
  // The code counts as symbolic only when the flag for this particular bound is set. A stored
  // maximum of -77 with PARAM_FLAG_SYM_MAX reads as 2100000000, while -77 without the flag is an
  // ordinary bound of -77.
  if ((d->flags & flag) && v == PARAM_SYMBOLIC_THREAD_LIMIT) return PARAM_INT_INFINITY;
  return v;
}
int32_t int_min(const ParameterDef *d) { return resolve_int(d, d->lim.i.min, PARAM_FLAG_SYM_MIN); }
int32_t int_max(const ParameterDef *d) { return resolve_int(d, d->lim.i.max, PARAM_FLAG_SYM_MAX); }
int32_t int_def(const ParameterDef *d) { return resolve_int(d, d->lim.i.def, PARAM_FLAG_SYM_DEFAULT); }

// The value the library's readers see (a run overlay shows through).
template <class T> T load(Environment *env, const ParameterDef *d) {
  T v;
  // The blocks are raw bytes addressed by position, so values are copied in and out rather than
  // read through a cast pointer.
  std::memcpy(&v, param_read_ptr(env, d), sizeof v);
  return v;
}
// The user's own value.
template <class T> T load_own(Environment *env, const ParameterDef *d) {
  T v;
  std::memcpy(&v, param_value_ptr(env, d), sizeof v);
  return v;
}
// Every change of a user's value passes here, so that an active run overlay
// shows it wherever the overlay does not hold a value of its own.
template <class T> void store(Environment *env, const ParameterDef *d, T v) {
  std::memcpy(param_value_ptr(env, d), &v, sizeof v);
  param_overlay_show_user_value(env, d);
}

// Side effects of int parameters that are applied on every set.
void int_side_effects(Environment *env, int num, int32_t v) {
  // Must run after the value is stored, because param_apply_scrind reads the parameter back
  // instead of taking v. Setting the seed restarts the generator state too, even when the seed is
  // unchanged.
  if (num == ZRV_PARAM_SCRIND) param_apply_scrind(env);
  if (num == ZRV_PARAM_RANDOMSEED) env->rand_seed = env->rand_state = v;
}

// --- int

int int_check(const ParameterDef *d, int32_t v) {
  // Both bounds are inclusive. The resolved limits are compared, so a symbolic maximum lets values
  // up to 2100000000 through.
  if (v < int_min(d)) return 1014;
  if (v > int_max(d)) return 1015;
  return 0;
}

// --- double

// The polish-after conditions of the MIP block (any of them set).
bool polish_requested(Environment *env) {
  // These getters read the library's view, so a value held by a run overlay counts as much as one
  // the user set.
  return kParamPolishafterepagap.get(env) != 0 || kParamPolishafterepgap.get(env) != 0 ||
         kParamPolishafternode.get(env) < 210000000 ||
         kParamPolishafterintsol.get(env) < 210000000 ||
         kParamPolishaftertime.get(env) < 1e74 || kParamPolishafterdettime.get(env) < 1e74;
}

int dbl_check(const ParameterDef *d, Environment *env, double v) {
  // A NaN passes every range comparison; stored, it would poison every
  // tolerance or limit test that reads the parameter.
  if (std::isnan(v)) return 1003;
  // Equal bounds mean that the parameter has no range, not that a single value is allowed.
  if (d->lim.d.min != d->lim.d.max) {
    if (d->lim.d.min > v) return 1014;
    if (v > d->lim.d.max) return 1015;
  }
  int num = d->number;
  // A polishing time and a polish-after condition exclude each other. This line refuses the time
  // when a condition is already set, and the block below refuses the double conditions when a time
  // is set. With a polishing time of 10, setting the absolute gap condition to 0.5 gives 1807,
  // while setting it to 0 still passes.
  if (num == ZRV_PARAM_POLISHTIME && v > 0 && polish_requested(env)) return 1807;
  if (kParamPolishtime.get(env) > 0) {
    if ((num == ZRV_PARAM_POLISHAFTEREPAGAP || num == ZRV_PARAM_POLISHAFTEREPGAP) && v > 0) return 1807;
    if ((num == ZRV_PARAM_POLISHAFTERTIME || num == ZRV_PARAM_POLISHAFTERDETTIME) && v < 1e75) return 1807;
  }
  // At most one of the two tuning limits may be finite. To move from one to the other, the first
  // has to go back to 1e75 before the second is set; 1e75 itself is accepted whatever the other
  // holds.
  if (num == ZRV_PARAM_TUNINGTILIM && v < 1e75 && kParamTuningdettilim.get(env) < 1e75) return 1807;
  if (num == ZRV_PARAM_TUNINGDETTILIM && v < 1e75 && kParamTuningtilim.get(env) < 1e75) return 1807;
  return 0;
}

// --- numbers: int, long and double share their entries; a kind gives the
// value type, the limits and the value check.

struct IntKind {
  using T = int32_t;
  // Int limits go through the resolver, so callers get 2100000000 and not the symbolic code. The
  // long and double kinds use their limits as stored.
  static T def(const ParameterDef *d) { return int_def(d); }
  static T min(const ParameterDef *d) { return int_min(d); }
  static T max(const ParameterDef *d) { return int_max(d); }
  static int check(const ParameterDef *d, Environment *, T v) { return int_check(d, v); }
};

struct LongKind {
  using T = int64_t;
  static T def(const ParameterDef *d) { return d->lim.l.def; }
  static T min(const ParameterDef *d) { return d->lim.l.min; }
  static T max(const ParameterDef *d) { return d->lim.l.max; }
  static int check(const ParameterDef *d, Environment *, T v) {
    if (v < d->lim.l.min) return 1014;
    if (v > d->lim.l.max) return 1015;
    return 0;
  }
};

struct DblKind {
  using T = double;
  static T def(const ParameterDef *d) { return d->lim.d.def; }
  static T min(const ParameterDef *d) { return d->lim.d.min; }
  static T max(const ParameterDef *d) { return d->lim.d.max; }
  static int check(const ParameterDef *d, Environment *env, T v) { return dbl_check(d, env, v); }
};

// Each output pointer may be null when the caller does not want that figure.
template <class K> int num_info(const ParameterDef *d, Environment *, void *def, void *min, void *max) {
  using T = typename K::T;
  if (def) *static_cast<T *>(def) = K::def(d);
  if (min) *static_cast<T *>(min) = K::min(d);
  if (max) *static_cast<T *>(max) = K::max(d);
  return 0;
}
// Answers the user's own value, without any run overlay. The public getters that show the overlay
// do not come through here.
template <class K> int num_get(const ParameterDef *d, Environment *env, void *out) {
  *static_cast<typename K::T *>(out) = load_own<typename K::T>(env, d);
  return 0;
}
template <class K> int num_set(const ParameterDef *d, Environment *env, const void *value) {
  typename K::T v = *static_cast<const typename K::T *>(value);
  // The check comes before the store, so a refused value leaves the old one in place.
  int st = K::check(d, env, v);
  if (st) return st;
  store(env, d, v);
  return 0;
}
// Resets and moves to a bound store directly, without the value check and without the side effects
// of an int parameter. param_reset_all applies those effects itself afterwards.
template <class K> void num_reset(const ParameterDef *d, Environment *env) { store(env, d, K::def(d)); }
template <class K> void num_set_min(const ParameterDef *d, Environment *env) { store(env, d, K::min(d)); }
template <class K> void num_set_max(const ParameterDef *d, Environment *env) { store(env, d, K::max(d)); }
// The comparison is exact, for doubles as well: a value that differs from the default in its last
// bit counts as changed.
template <class K> int num_is_default(const ParameterDef *d, Environment *, const void *value) {
  return *static_cast<const typename K::T *>(value) == K::def(d);
}
// Stores only while the tested value is the default. That value is the caller's cmp if given,
// otherwise the user's own current value. Status 0 therefore covers both "stored" and "left
// alone", and only changed tells them apart. For a default of 5 and a current value of 7, the call
// answers 0 with changed at 0.
template <class K>
int num_set_if_default(const ParameterDef *d, Environment *env, const void *cmp, const void *value, int *changed) {
  if (changed) *changed = 0;
  typename K::T c = cmp ? *static_cast<const typename K::T *>(cmp) : load_own<typename K::T>(env, d);
  if (c != K::def(d)) return 0;
  int st = num_set<K>(d, env, value);
  if (st == 0 && changed) *changed = 1;
  return st;
}

// The entries are positional and must follow the field order of ParameterType.
template <class K>
constexpr ParameterType numeric_type = {num_info<K>,    num_get<K>,     num_set<K>,        num_reset<K>,
                                        num_set_min<K>, num_set_max<K>, num_is_default<K>, num_set_if_default<K>};

// --- string

char *str_field(Environment *env, const ParameterDef *d) {
  return reinterpret_cast<char *>(param_value_ptr(env, d));
}

// Text has no bounds, so asking for a minimum or maximum is an error, though the default is still
// copied out when requested.
int str_info(const ParameterDef *d, Environment *, void *def, void *min, void *max) {
  if (def) std::strcpy(static_cast<char *>(def), d->lim.s);
  return (min || max) ? ZRVERR_BAD_ARGUMENT : 0;
}
// Copies the text only, never more than the 512-byte field.
void copy_text(const char *field, void *out) {
  // The scan stops at 511 bytes, so a field without a terminator still gives a terminated result
  // that fits in 512 bytes.
  size_t n = strnlen(field, PARAM_STR_SIZE - 1);
  std::memcpy(out, field, n);
  static_cast<char *>(out)[n] = '\0';
}
int str_get(const ParameterDef *d, Environment *env, void *out) {
  copy_text(str_field(env, d), out);
  return 0;
}
// A null value means the empty text. All tests come before the field is written, so a refused text
// leaves the parameter and the converter in use as they were.
int str_set(const ParameterDef *d, Environment *env, const void *value) {
  const char *text = value ? static_cast<const char *>(value) : "";
  char *field = str_field(env, d);
  int num = d->number;
  // A converter is opened only when the name really changes; setting the same name again keeps the
  // current one.
  if ((num == ZRV_PARAM_FILEENCODING || num == ZRV_PARAM_APIENCODING) && std::strcmp(text, field) != 0) {
    void *conv;
    if (open_converter(text, &conv) != 0) return ZRVERR_BAD_ARGUMENT;
    // The length has to be tested before the swap below, or the environment would hold a converter
    // whose name could not be stored. Since opening comes first, a text that is both unknown and
    // too long is reported as a bad argument and not as 1026.
    if (std::strlen(text) >= static_cast<size_t>(PARAM_STR_SIZE)) {
      close_converter(&conv);
      return 1026;
    }
    if (num == ZRV_PARAM_APIENCODING) {
      // The environment owns its converter: the old one is closed and the new one is handed over,
      // not closed here.
      close_converter(&env->api_converter);
      env->api_converter = conv;
      env->api_ascii_ok = ascii_compatible(conv);
    } else {
      // For the file encoding, opening only proves that the name is known, so the converter is
      // released at once.
      close_converter(&conv);
    }
  }
  size_t len = std::strlen(text);
  if (len >= static_cast<size_t>(PARAM_STR_SIZE)) return 1026;
  if (num == ZRV_PARAM_CPUMASK) {
    int st = param_check_cpumask_syntax(text);
    if (st) return st;
  }
  // The text may overlap the field, for instance when a caller passes a pointer obtained from the
  // blocks, so this has to be a memmove. The extra byte carries the terminator.
  std::memmove(field, text, len + 1);
  param_overlay_show_user_value(env, d);
  return 0;
}
// Writes the default name without touching the converter. After resetting the interface encoding,
// param_apply_api_encoding must run to bring the two back together, as param_reset_all does.
void str_reset(const ParameterDef *d, Environment *env) {
  std::strcpy(str_field(env, d), d->lim.s);
  param_overlay_show_user_value(env, d);
}
int str_is_default(const ParameterDef *d, Environment *, const void *value) {
  const char *v = value ? static_cast<const char *>(value) : "";
  return std::strcmp(v, d->lim.s) == 0;
}
int str_set_if_default(const ParameterDef *d, Environment *env, const void *cmp, const void *value,
                       int *changed) {
  if (changed) *changed = 0;
  // Without cmp the field is compared in place, so the test looks at the user's own text and not
  // at an overlay's.
  const char *c = cmp ? static_cast<const char *>(cmp) : str_field(env, d);
  if (std::strcmp(c, d->lim.s) != 0) return 0;
  int st = str_set(d, env, value);
  if (st == 0 && changed) *changed = 1;
  return st;
}

// An unknown number and a number of another type both give null, which is why callers cannot tell
// the two apart.
const ParameterDef *typed(int num, uint32_t type) {
  const ParameterDef *d = param_lookup(num);
  return d && param_type_code(d) == type ? d : nullptr;
}

// The index must be sorted in strcmp order by the same name that by_long selects, or the search
// misses entries. Matching is exact and case-sensitive. With no public definitions hi starts at -1
// and the answer is -1.
int name_search(const ParameterDef *const *index, bool by_long, const char *name) {
  int lo = 0, hi = param_public_count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    const char *key = by_long ? index[mid]->long_name : index[mid]->short_name;
    int c = std::strcmp(name, key);
    if (c == 0) return mid;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

// Counts every changed parameter but writes only as many numbers as fit. With 5 changed and space
// for 3, numbers gets the first three in table order, count is 3, surplus is -2 and the result is
// ZRVERR_ARRAY_TOO_SHORT. A call with space 0 thus serves to ask for the size: the negated surplus
// is the number needed.
int list_changed(Environment *env, bool all, int *count, int *numbers, int space, int *surplus) {
  int n = 0, stored = 0;
  for (int i = 0; i < param_def_count; i++) {
    const ParameterDef *d = param_defs[i];
    // Number 1053 is left out of both listings, even when hidden parameters are included.
    if ((!all && (d->flags & PARAM_FLAG_HIDDEN)) || d->number == 1053) continue;
    if (param_is_at_default(env, d->number)) continue;
    if (stored < space && numbers) numbers[stored++] = d->number;
    n++;
  }
  if (count) *count = stored;
  int s = space - n;
  if (surplus) *surplus = s;
  return s < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

}  // namespace

const ParameterType param_type_int = numeric_type<IntKind>;
const ParameterType param_type_long = numeric_type<LongKind>;
const ParameterType param_type_dbl = numeric_type<DblKind>;
// The two null entries are set_min and set_max. Code that calls them through the table has to test
// for null first.
const ParameterType param_type_str = {str_info, str_get, str_set, str_reset,
                                      nullptr, nullptr, str_is_default, str_set_if_default};

namespace {

// The definitions by number: the run reads parameters by number at every LP
// solve and every run scope, so the lookup is one load from a table over the
// numbers' range (built once, on first use) rather than a binary search.
struct NumberIndex {
  int first = 0;
  std::vector<int32_t> slot;  // index into param_defs plus one; 0: no such number

  NumberIndex() {
    // An empty table leaves slot empty, so the range test in param_lookup rejects every number.
    if (param_def_count <= 0) return;
    first = param_defs[0]->number;
    int last = first;
    for (int i = 0; i < param_def_count; i++) {
      first = std::min(first, param_defs[i]->number);
      last = std::max(last, param_defs[i]->number);
    }
    slot.assign(static_cast<size_t>(last - first + 1), 0);
    // Storing the index plus one leaves 0 free to mark gaps. Numbers 1001 and 1003 would give
    // first = 1001 and slots 1, 0, 2, so 1002 is found to be unknown.
    for (int i = 0; i < param_def_count; i++) slot[static_cast<size_t>(param_defs[i]->number - first)] = i + 1;
  }
};

}  // namespace

const ParameterDef *param_lookup(int number) {
  // A function-local static is built once even if several threads make the first call together.
  static const NumberIndex index;
  // The subtraction is done in 64 bits, so an extreme number from a caller cannot overflow before
  // the range test.
  const int64_t k = static_cast<int64_t>(number) - index.first;
  if (k < 0 || k >= static_cast<int64_t>(index.slot.size())) return nullptr;
  const int32_t i = index.slot[static_cast<size_t>(k)];
  return i > 0 ? param_defs[i - 1] : nullptr;
}

unsigned char *param_block_ptr(Environment *env, int block) {
  switch (block) {
    case PARAM_BLOCK_GENERAL: return env->param_general;
    case PARAM_BLOCK_MIP: return env->param_mip;
    case PARAM_BLOCK_BARRIER: return env->param_barrier;
    case PARAM_BLOCK_QP: return env->param_qp;
    case PARAM_BLOCK_NETWORK: return env->param_network;
    default: return nullptr;
  }
}

unsigned char *param_value_ptr(Environment *env, const ParameterDef *d) {
  // The definition's block must be one of the five known ones, since the position is added without
  // a test.
  return param_block_ptr(env, d->block) + d->position;
}

int32_t param_int(Environment *env, int num) {
  const ParameterDef *d = param_lookup(num);
  return load<int32_t>(env, d);
}
int64_t param_long(Environment *env, int num) { return load<int64_t>(env, param_lookup(num)); }
double param_dbl(Environment *env, int num) { return load<double>(env, param_lookup(num)); }
const char *param_str(Environment *env, int num) {
  // This points into the live block and is not a copy, so the text can change under the caller
  // when the parameter is set again.
  return reinterpret_cast<const char *>(param_read_ptr(env, param_lookup(num)));
}

// Declares d and returns from the enclosing function on failure, so it can be used once per
// function, before anything that would need undoing.
#define TYPED_OR_1013(num, type)                  \
  const ParameterDef *d = typed((num), (type));   \
  if (!d) return 1013

int param_info_int(Environment *env, int num, int32_t *def, int32_t *min, int32_t *max) {
  TYPED_OR_1013(num, PARAM_TYPE_INT);
  return d->type->info(d, env, def, min, max);
}
int param_info_long(Environment *env, int num, int64_t *def, int64_t *min, int64_t *max) {
  TYPED_OR_1013(num, PARAM_TYPE_LONG);
  return d->type->info(d, env, def, min, max);
}
int param_info_dbl(Environment *env, int num, double *def, double *min, double *max) {
  TYPED_OR_1013(num, PARAM_TYPE_DBL);
  return d->type->info(d, env, def, min, max);
}
int param_info_str(Environment *env, int num, char *def) {
  TYPED_OR_1013(num, PARAM_TYPE_STR);
  return d->type->info(d, env, def, nullptr, nullptr);
}
int param_get_int(Environment *env, int num, int32_t *value) {
  TYPED_OR_1013(num, PARAM_TYPE_INT);
  *value = load<int32_t>(env, d);
  return 0;
}
int param_get_long(Environment *env, int num, int64_t *value) {
  TYPED_OR_1013(num, PARAM_TYPE_LONG);
  *value = load<int64_t>(env, d);
  return 0;
}
int param_get_dbl(Environment *env, int num, double *value) {
  TYPED_OR_1013(num, PARAM_TYPE_DBL);
  *value = load<double>(env, d);
  return 0;
}
int param_get_str(Environment *env, int num, char *value) {
  TYPED_OR_1013(num, PARAM_TYPE_STR);
  copy_text(reinterpret_cast<const char *>(param_read_ptr(env, d)), value);
  return 0;
}
int param_get_own_int(Environment *env, int num, int32_t *value) {
  TYPED_OR_1013(num, PARAM_TYPE_INT);
  return d->type->get(d, env, value);
}
int param_get_own_long(Environment *env, int num, int64_t *value) {
  TYPED_OR_1013(num, PARAM_TYPE_LONG);
  return d->type->get(d, env, value);
}
int param_get_own_dbl(Environment *env, int num, double *value) {
  TYPED_OR_1013(num, PARAM_TYPE_DBL);
  return d->type->get(d, env, value);
}
int param_get_own_str(Environment *env, int num, char *value) {
  TYPED_OR_1013(num, PARAM_TYPE_STR);
  return d->type->get(d, env, value);
}
int param_set_int(Environment *env, int num, int32_t value) {
  TYPED_OR_1013(num, PARAM_TYPE_INT);
  int st = d->type->set(d, env, &value);
  // Runs only after a successful store, so a refused value neither switches the screen output nor
  // reseeds the generator.
  if (st == 0) int_side_effects(env, num, value);
  return st;
}
int param_set_long(Environment *env, int num, int64_t value) {
  TYPED_OR_1013(num, PARAM_TYPE_LONG);
  return d->type->set(d, env, &value);
}
int param_set_dbl(Environment *env, int num, double value) {
  TYPED_OR_1013(num, PARAM_TYPE_DBL);
  return d->type->set(d, env, &value);
}
int param_set_str(Environment *env, int num, const char *value) {
  TYPED_OR_1013(num, PARAM_TYPE_STR);
  return d->type->set(d, env, value);
}

int param_is_default_int(Environment *env, int num, int32_t value) {
  const ParameterDef *d = typed(num, PARAM_TYPE_INT);
  // The answer for an unknown number or another type is 0, the same as for a value that is not the
  // default.
  return d ? d->type->is_default(d, env, &value) : 0;
}
int param_is_default_long(Environment *env, int num, int64_t value) {
  const ParameterDef *d = typed(num, PARAM_TYPE_LONG);
  return d ? d->type->is_default(d, env, &value) : 0;
}
int param_is_default_dbl(Environment *env, int num, double value) {
  const ParameterDef *d = typed(num, PARAM_TYPE_DBL);
  return d ? d->type->is_default(d, env, &value) : 0;
}
int param_is_default_str(Environment *env, int num, const char *value) {
  const ParameterDef *d = typed(num, PARAM_TYPE_STR);
  return d ? d->type->is_default(d, env, value) : 0;
}

int param_set_int_if_default(Environment *env, int num, const int32_t *cmp, int32_t value, int *changed) {
  const ParameterDef *d = typed(num, PARAM_TYPE_INT);
  // Unlike param_set_int, a number that is unknown or of another type is passed over with status
  // 0, and changed is not written. Callers that read changed should initialise it.
  if (!d) return 0;
  int was_changed = 0;
  int st = d->type->set_if_default(d, env, cmp, &value, &was_changed);
  if (changed) *changed = was_changed;
  // The test is on was_changed and not on the status, because status 0 also covers the case where
  // nothing was stored. The local variable makes this work when the caller passes no changed
  // pointer.
  if (was_changed) int_side_effects(env, num, value);
  return st;
}
int param_set_long_if_default(Environment *env, int num, const int64_t *cmp, int64_t value, int *changed) {
  const ParameterDef *d = typed(num, PARAM_TYPE_LONG);
  return d ? d->type->set_if_default(d, env, cmp, &value, changed) : 0;
}
int param_set_dbl_if_default(Environment *env, int num, const double *cmp, double value, int *changed) {
  const ParameterDef *d = typed(num, PARAM_TYPE_DBL);
  return d ? d->type->set_if_default(d, env, cmp, &value, changed) : 0;
}
int param_set_str_if_default(Environment *env, int num, const char *cmp, const char *value, int *changed) {
  const ParameterDef *d = typed(num, PARAM_TYPE_STR);
  return d ? d->type->set_if_default(d, env, cmp, value, changed) : 0;
}

// For doubles the result depends on other parameters' present values, such as the polishing time
// or the other tuning limit. A value that passes now can fail after one of those changes.
int param_check_value(const ParameterDef *d, Environment *env, const void *value) {
  switch (param_type_code(d)) {
    case PARAM_TYPE_INT: return IntKind::check(d, env, *static_cast<const int32_t *>(value));
    case PARAM_TYPE_LONG: return LongKind::check(d, env, *static_cast<const int64_t *>(value));
    case PARAM_TYPE_DBL: return DblKind::check(d, env, *static_cast<const double *>(value));
    // A string has no range; its length is the caller's check.
    case PARAM_TYPE_STR: return 0;
    default: return 1013;
  }
}

int param_set_to_max(Environment *env, int num) {
  const ParameterDef *d = param_lookup(num);
  // Text parameters have no set_max entry, so they are answered with 1013 just like unknown
  // numbers.
  if (!d || !d->type->set_max) return 1013;
  d->type->set_max(d, env);
  return 0;
}
int param_set_to_min(Environment *env, int num) {
  const ParameterDef *d = param_lookup(num);
  if (!d || !d->type->set_min) return 1013;
  d->type->set_min(d, env);
  return 0;
}

int param_is_at_default(Environment *env, int num) {
  const ParameterDef *d = param_lookup(num);
  if (!d) return 0;
  // The union has room for the largest type, a full text field, so one buffer serves whichever get
  // the definition carries.
  union {
    int32_t i;
    int64_t l;
    double x;
    char s[PARAM_STR_SIZE];
  } v;
  // get reads the user's own value, so a value that only a run overlay put in place does not make
  // a parameter count as changed.
  d->type->get(d, env, &v);
  return d->type->is_default(d, env, &v);
}

int param_get_name(Environment *env, int num, char *buf) {
  const ParameterDef *d = param_lookup(num);
  if (!d) return 1013;
  // A definition may have no short name; the caller then gets an empty text and status 0.
  std::strcpy(buf, d->short_name ? d->short_name : "");
  return 0;
}
int param_get_type(Environment *env, int num, int *type) {
  const ParameterDef *d = param_lookup(num);
  if (!d) return 1013;
  *type = static_cast<int>(param_type_code(d));
  return 0;
}
int param_is_hidden(Environment *env, int num, int *hidden) {
  const ParameterDef *d = param_lookup(num);
  if (!d) return 1013;
  *hidden = (d->flags & PARAM_FLAG_HIDDEN) ? 1 : 0;
  return 0;
}

int param_number_by_name(Environment *env, const char *name, int *number) {
  if (!name) return 1028;
  // The nine-character prefix alone picks the index: a name starting with "ZRVPARAM_" is looked up
  // among the long names, anything else among the short ones.
  bool by_long = std::strncmp(name, "ZRVPARAM_", 9) == 0;
  int i = name_search(by_long ? param_long_index : param_short_index, by_long, name);
  if (i < 0) return 1028;
  const ParameterDef *d = (by_long ? param_long_index : param_short_index)[i];
  // A hidden parameter gives the same 1028 as an unknown name, so the caller does not learn that
  // it exists.
  if (d->flags & PARAM_FLAG_HIDDEN) return 1028;
  if (number) *number = d->number;
  return 0;
}

// Lists the numbers that param_reset_all leaves alone when its all argument is 0.
int param_kept_on_reset(int number) {
  switch (number) {
    case 1035: case 1039: case 1110: case 1111: case 1112: case 1113:
    case 1119: case 1124: case 1127: case 1139: return 1;
    default: return 0;
  }
}

void param_reset_all(Environment *env, int all) {
  for (int i = 0; i < param_def_count; i++) {
    const ParameterDef *d = param_defs[i];
    if (!all && param_kept_on_reset(d->number)) continue;
    d->type->reset(d, env);
  }
  // The resets above only write values, so the state derived from them is renewed here. This has
  // to follow the loop, because all three steps read the parameters back.
  param_apply_scrind(env);
  env->rand_seed = env->rand_state = kParamRandomseed.get(env);
  param_apply_api_encoding(env);
}

int param_get_changed(Environment *env, int *count, int *numbers, int space, int *surplus) {
  return list_changed(env, false, count, numbers, space, surplus);
}
int param_get_changed_all(Environment *env, int *count, int *numbers, int space, int *surplus) {
  return list_changed(env, true, count, numbers, space, surplus);
}

int param_is_path_valued(int number) {
  switch (number) {
    case 1064: case 2143: case 1106: case 1116: case 4011: return 1;
    default: return 0;
  }
}

int param_apply_scrind(Environment *env) {
  return msg_set_screen_output(env, kParamScrind.get(env) != 0);
}

int param_apply_api_encoding(Environment *env) {
  // The converter in use must always be the one the parameter names.
  void *conv;
  const char *name = kParamApiencoding.get(env);
  // The new converter is opened before the old one is closed. If opening fails, the environment
  // keeps its working converter and the status is returned. The converter is reopened on every
  // call, without comparing names.
  int st = open_converter(name, &conv);
  if (st) return st;
  close_converter(&env->api_converter);
  env->api_converter = conv;
  env->api_ascii_ok = ascii_compatible(conv);
  return 0;
}

int param_check_cpumask_syntax(const char *text) {
  if (!text) return ZRVERR_BAD_ARGUMENT;
  // The two words are matched exactly, in lower case. "AUTO" falls through to the digit test and
  // fails at "U", and "0x1F" fails at "x", so a mask is written without a prefix, as "1F" or "1f".
  if (std::strcmp(text, "off") == 0 || std::strcmp(text, "auto") == 0) return 0;
  for (const char *p = text; *p; p++) {
    char c = *p;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return ZRVERR_BAD_ARGUMENT;
  }
  return 0;
}
