// Parameter sets.
#include "runtime/paramset.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/dblfmt.h"
#include "runtime/dispatch.h"
#include "runtime/params.h"
#include "runtime/params_api.h"

namespace {

// Keeps parameter settings as (number, value) pairs apart from any environment, in one list per
// value type, and replays, prints or exports them. A set is created with its capacities, filled by
// appending or replacing, and then applied directly or through the dispatch table. String entries
// point into a single text block owned by the set, so whatever moves that block must move the
// pointers too. Filling and applying stop at the first nonzero status, and the entries handled
// before it remain in effect. Functions that take a counter add their work to it when it is not
// null.
template <class V> void list_free(ParamList<V> &l) {
  mem_free(&l.numbers);
  mem_free(&l.values);
  l.count = l.capacity = 0;
}

// Both arrays of a list at a new capacity (at least the count).
template <class V> int list_resize(ParamList<V> &l, int64_t cap) {
  // An empty list still gets room for one entry, so both arrays exist after a successful call.
  if (cap < 1) cap = 1;
  if (cap > INT32_MAX) return ZRVERR_NO_MEMORY;
  uint64_t nb, vb;
  if (!mem_sizeof_arrays(&nb, 1, uint64_t{sizeof(int32_t)}, static_cast<uint64_t>(cap)) ||
      !mem_sizeof_arrays(&vb, 1, uint64_t{sizeof(V)}, static_cast<uint64_t>(cap)))
    return ZRVERR_NO_MEMORY;
  auto *n = static_cast<int32_t *>(mem_alloc(nb));
  auto *v = static_cast<V *>(mem_alloc(vb));
  // Both new arrays are obtained before an old one is released, so a failure leaves the list
  // unchanged.
  if (!n || !v) {
    mem_free(&n);
    mem_free(&v);
    return ZRVERR_NO_MEMORY;
  }
  // A list in a freshly zeroed set has null arrays, and the test keeps them out of memcpy.
  if (l.count > 0) {
    std::memcpy(n, l.numbers, sizeof(int32_t) * static_cast<size_t>(l.count));
    std::memcpy(v, l.values, sizeof(V) * static_cast<size_t>(l.count));
  }
  mem_free(&l.numbers);
  mem_free(&l.values);
  l.numbers = n;
  l.values = v;
  l.capacity = static_cast<int32_t>(cap);
  return 0;
}

// Does not look for the number first, so a list can hold it twice. Lookups then return the first
// entry, while applying the set runs through both in order and the later one is set last.
template <class V> int list_append(ParamList<V> &l, int num, V value) {
  if (l.count >= l.capacity) {
    // Grows to twice the capacity plus 20: a full list of 10 gets room for 40. The sum is done in
    // 64 bits, and list_resize refuses results above INT32_MAX.
    int st = list_resize(l, 2 * static_cast<int64_t>(l.capacity) + 20);
    if (st) return st;
  }
  l.numbers[l.count] = num;
  l.values[l.count] = value;
  l.count++;
  return 0;
}

template <class V> int list_find(const ParamList<V> &l, int num, TickCounter *counter) {
  int i = 0;
  for (; i < l.count; i++)
    if (l.numbers[i] == num) break;
  // Charges the entries looked at plus one on a miss: a hit at index 2 costs 3, and a miss in a
  // list of 5 costs 6.
  if (counter) tick_add(counter, static_cast<uint64_t>(i) + 1);
  return i < l.count ? i : -1;
}

// Replaces the first entry with this number, or appends one. Later duplicates keep their old
// value.
template <class V> int list_put(ParamList<V> &l, int num, V value, TickCounter *counter) {
  int i = list_find(l, num, counter);
  if (i >= 0) {
    l.values[i] = value;
    return 0;
  }
  return list_append(l, num, value);
}

// Takes out the first match only and closes the gap by shifting, which keeps the remaining entries
// in order.
template <class V> void list_remove(ParamList<V> &l, int num, TickCounter *counter) {
  int i = list_find(l, num, counter);
  if (i < 0) return;
  for (int j = i + 1; j < l.count; j++) {
    l.numbers[j - 1] = l.numbers[j];
    l.values[j - 1] = l.values[j];
  }
  l.count--;
  // The count is already reduced here. Removing index 1 of 5 entries moves three of them and
  // charges 4 - 1 + 1 = 4.
  if (counter) tick_add(counter, static_cast<uint64_t>(l.count - i) + 1);
}

// Room for n more bytes of text in the storage; moves the text pointers when
// the storage moves.
int storage_reserve(ParameterSet *s, int64_t n) {
  if (s->storage_used + n <= s->storage_capacity) return 0;
  // With capacity 100, 90 bytes used and 20 more wanted, the new block has 20 + 200 = 220 bytes.
  int64_t cap = n + 2 * s->storage_capacity;
  if (cap < s->storage_used + n) cap = s->storage_used + n;
  char *nb = static_cast<char *>(mem_alloc(static_cast<uint64_t>(cap)));
  if (!nb) return ZRVERR_NO_MEMORY;
  if (s->storage_used > 0) std::memcpy(nb, s->storage, static_cast<size_t>(s->storage_used));
  // Each text keeps its offset: one that began 12 bytes into the old block begins 12 bytes into
  // the new one. This has to happen before the old block is released, because the offsets are
  // measured from it.
  for (int i = 0; i < s->strs.count; i++) s->strs.values[i] = nb + (s->strs.values[i] - s->storage);
  mem_free(&s->storage);
  s->storage = nb;
  s->storage_capacity = cap;
  return 0;
}


}  // namespace

void xml_escape(char *out, size_t size, const char *in) {
  size_t o = 0;
  // The longest entity takes 6 bytes and the terminator 1, so every pass starts with enough room
  // for both. With size 256 copying stops once o reaches 249. The size must be at least 1, since
  // the terminator is written even when nothing is copied.
  for (; *in && o + 7 < size; in++) {
    const char *rep = nullptr;
    switch (*in) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\'': rep = "&apos;"; break;
      default: break;
    }
    if (rep) {
      size_t k = std::strlen(rep);
      std::memcpy(out + o, rep, k);
      o += k;
    } else {
      out[o++] = *in;
    }
  }
  out[o] = '\0';
}

ParameterSet *param_pset_create(int32_t list_capacity, int64_t storage_capacity, int *status) {
  // Zeroed memory gives empty lists with null arrays, which list_resize relies on and which lets
  // param_pset_free handle a partly built set.
  auto *s = static_cast<ParameterSet *>(mem_calloc(1, sizeof(ParameterSet)));
  int st = s ? 0 : ZRVERR_NO_MEMORY;
  if (!st) st = list_resize(s->ints, list_capacity);
  if (!st) st = list_resize(s->longs, list_capacity);
  if (!st) st = list_resize(s->dbls, list_capacity);
  if (!st) st = list_resize(s->strs, list_capacity);
  if (!st) {
    // At least one byte is requested, so storage is not null in a finished set.
    if (storage_capacity < 1) storage_capacity = 1;
    s->storage = static_cast<char *>(mem_alloc(static_cast<uint64_t>(storage_capacity)));
    if (s->storage)
      s->storage_capacity = storage_capacity;
    else
      st = ZRVERR_NO_MEMORY;
  }
  if (st) param_pset_free(&s);
  if (status) *status = st;
  return s;
}

// Accepts a null pointer or a pointer to null. The texts need no release of their own, since they
// lie in storage.
void param_pset_free(ParameterSet **set) {
  if (!set || !*set) return;
  ParameterSet *s = *set;
  list_free(s->ints);
  list_free(s->longs);
  list_free(s->dbls);
  list_free(s->strs);
  mem_free(&s->storage);
  mem_free(set);
}

ParameterSet *param_pset_copy(const ParameterSet *set, int *status, TickCounter *counter) {
  if (status) *status = 0;
  // A null set gives a null result with status 0, so callers need the status to tell this from a
  // failure.
  if (!set) return nullptr;
  // All four lists get the largest of the four counts: counts of 3, 0, 7 and 1 give capacity 7
  // each. Together with storage sized to the bytes in use, this means no list or text block has to
  // grow during the copy.
  int32_t cap = set->ints.count;
  for (int32_t c : {set->longs.count, set->dbls.count, set->strs.count})
    if (c > cap) cap = c;
  int st;
  ParameterSet *c = param_pset_create(cap, set->storage_used, &st);
  if (!c) {
    if (status) *status = st;
    return nullptr;
  }
  for (int i = 0; i < set->ints.count && !st; i++) st = param_pset_add_int(c, set->ints.numbers[i], set->ints.values[i]);
  for (int i = 0; i < set->longs.count && !st; i++)
    st = param_pset_add_long(c, set->longs.numbers[i], set->longs.values[i]);
  for (int i = 0; i < set->dbls.count && !st; i++) st = param_pset_add_dbl(c, set->dbls.numbers[i], set->dbls.values[i]);
  for (int i = 0; i < set->strs.count && !st; i++)
    st = param_pset_add_str(c, set->strs.numbers[i], set->strs.values[i], counter);
  if (counter) tick_add(counter, static_cast<uint64_t>(param_pset_size(set)) + 1);
  if (st) param_pset_free(&c);
  if (status) *status = st;
  return c;
}

// Builds a set from parallel arrays, using the parameter's type in env to choose between the int
// and long lists. This way param_pset_apply later calls the setter that matches the parameter.
ParameterSet *param_pset_from_arrays(Environment *env, int nint, const int *int_nums, const int32_t *int_vals,
                                     int nlong, const int *long_nums, const int64_t *long_vals, int ndbl,
                                     const int *dbl_nums, const double *dbl_vals, int nstr, const int *str_nums,
                                     const char *const *str_vals, int *status, TickCounter *counter) {
  if (nint < 0) nint = 0;
  if (nlong < 0) nlong = 0;
  if (ndbl < 0) ndbl = 0;
  if (nstr < 0) nstr = 0;
  // Added in 64 bits, because four int counts can exceed the int range. Each list gets room for
  // the total, since the type check can move entries between ints and longs.
  int64_t total = static_cast<int64_t>(nint) + nlong + ndbl + nstr;
  int st;
  ParameterSet *s = param_pset_create(total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total), 1, &st);
  if (!s) {
    if (status) *status = st;
    return nullptr;
  }
  for (int i = 0; i < nint && !st; i++) {
    int type = 0;
    // The lookup status is not examined; an entry goes to the longs only if its type comes out as
    // PARAM_TYPE_LONG, and otherwise stays with the ints.
    param_get_type(env, int_nums[i], &type);
    st = type == PARAM_TYPE_LONG ? param_pset_add_long(s, int_nums[i], int_vals[i])
                                 : param_pset_add_int(s, int_nums[i], int_vals[i]);
  }
  for (int i = 0; i < nlong && !st; i++) {
    int type = 0;
    param_get_type(env, long_nums[i], &type);
    if (type == PARAM_TYPE_INT) {
      int32_t v;
      // A nonzero status from the narrowing ends the build and reaches the caller.
      st = util_long_to_int(long_vals[i], &v);
      if (!st) st = param_pset_add_int(s, long_nums[i], v);
    } else {
      st = param_pset_add_long(s, long_nums[i], long_vals[i]);
    }
  }
  for (int i = 0; i < ndbl && !st; i++) st = param_pset_add_dbl(s, dbl_nums[i], dbl_vals[i]);
  for (int i = 0; i < nstr && !st; i++) st = param_pset_add_str(s, str_nums[i], str_vals[i], counter);
  if (counter) tick_add(counter, static_cast<uint64_t>(total) + 1);
  if (status) *status = st;
  // When filling fails, the partly filled set is still returned along with the nonzero status, so
  // the caller has to release it in that case too.
  return s;
}

// The three numeric adds append without a search; use the put functions to replace an existing
// value.
int param_pset_add_int(ParameterSet *set, int num, int32_t value) { return list_append(set->ints, num, value); }
int param_pset_add_long(ParameterSet *set, int num, int64_t value) { return list_append(set->longs, num, value); }
int param_pset_add_dbl(ParameterSet *set, int num, double value) { return list_append(set->dbls, num, value); }

// Copies the text into the set's storage, so the caller keeps its own. The text must not lie in
// this same set's storage, which may be released while making room.
int param_pset_add_str(ParameterSet *set, int num, const char *text, TickCounter *counter) {
  if (!text) text = "";
  // Includes the terminator: "abc" takes 4 bytes.
  int64_t n = static_cast<int64_t>(std::strlen(text)) + 1;
  // The list grows before any text is stored, so the append at the end finds room and cannot fail
  // with the bytes already counted as used.
  if (set->strs.count >= set->strs.capacity) {
    int st = list_resize(set->strs, 2 * static_cast<int64_t>(set->strs.capacity) + 20);
    if (st) return st;
  }
  int st = storage_reserve(set, n);
  if (st) return st;
  // Computed after the reserve, which may have moved the storage.
  char *dst = set->storage + set->storage_used;
  std::memcpy(dst, text, static_cast<size_t>(n));
  set->storage_used += n;
  if (counter) tick_add(counter, static_cast<uint64_t>(n));
  return list_append(set->strs, num, dst);
}

int param_pset_put_int(ParameterSet *set, int num, int32_t value, TickCounter *counter) {
  return list_put(set->ints, num, value, counter);
}
int param_pset_put_long(ParameterSet *set, int num, int64_t value, TickCounter *counter) {
  return list_put(set->longs, num, value, counter);
}
int param_pset_put_dbl(ParameterSet *set, int num, double value, TickCounter *counter) {
  return list_put(set->dbls, num, value, counter);
}

// Returns 1 when found and 0 for a missing number or a null set, in which case *value is
// untouched. Only the int list is searched, so a number held as a long is not found here.
int param_pset_get_int(const ParameterSet *set, int num, int32_t *value, TickCounter *counter) {
  if (!set) return 0;
  int i = list_find(set->ints, num, counter);
  if (i < 0) return 0;
  *value = set->ints.values[i];
  return 1;
}

int param_pset_get_long(const ParameterSet *set, int num, int64_t *value, TickCounter *counter) {
  if (!set) return 0;
  int i = list_find(set->longs, num, counter);
  if (i < 0) return 0;
  *value = set->longs.values[i];
  return 1;
}

void param_pset_remove_int(ParameterSet *set, int num, TickCounter *counter) {
  if (set) list_remove(set->ints, num, counter);
}
void param_pset_remove_long(ParameterSet *set, int num, TickCounter *counter) {
  if (set) list_remove(set->longs, num, counter);
}

// Searches list by list and stops at the first hit. A miss charges every list: 3 entries in total
// cost 3 + 4 = 7.
int param_pset_contains(const ParameterSet *set, int num, TickCounter *counter) {
  if (!set) return 0;
  return list_find(set->ints, num, counter) >= 0 || list_find(set->longs, num, counter) >= 0 ||
         list_find(set->dbls, num, counter) >= 0 || list_find(set->strs, num, counter) >= 0;
}

// Duplicates count separately.
int param_pset_size(const ParameterSet *set) {
  return set ? set->ints.count + set->longs.count + set->dbls.count + set->strs.count : 0;
}

void param_pset_clear(ParameterSet *set) {
  if (!set) return;
  // Arrays and storage stay allocated for reuse. The string count and the used bytes must drop
  // together, because the string entries point into that text.
  set->ints.count = set->longs.count = set->dbls.count = set->strs.count = 0;
  set->storage_used = 0;
}

// Appends the source entries after those of the target without replacing equal numbers. A null
// source is a success even with a null target.
int param_pset_merge(ParameterSet *target, const ParameterSet *source, TickCounter *counter) {
  if (!source) return 0;
  if (!target) return ZRVERR_BAD_ARGUMENT;
  // Merging a set into itself would append to the lists being walked, so their counts would keep
  // growing ahead of the loop. A temporary copy serves as the source instead.
  if (target == source) {
    int st;
    ParameterSet *copy = param_pset_copy(source, &st, counter);
    if (!copy) return st ? st : ZRVERR_NO_MEMORY;
    st = param_pset_merge(target, copy, counter);
    param_pset_free(&copy);
    return st;
  }
  int st = 0;
  for (int i = 0; i < source->ints.count && !st; i++)
    st = param_pset_add_int(target, source->ints.numbers[i], source->ints.values[i]);
  for (int i = 0; i < source->longs.count && !st; i++)
    st = param_pset_add_long(target, source->longs.numbers[i], source->longs.values[i]);
  for (int i = 0; i < source->dbls.count && !st; i++)
    st = param_pset_add_dbl(target, source->dbls.numbers[i], source->dbls.values[i]);
  for (int i = 0; i < source->strs.count && !st; i++)
    st = param_pset_add_str(target, source->strs.numbers[i], source->strs.values[i], counter);
  if (counter) tick_add(counter, static_cast<uint64_t>(param_pset_size(source)) + 1);
  return st;
}

// Calls the param_set_* functions directly rather than the param_api_* ones, so there is no
// int/long bridging here. The names-only parameter is skipped in the int and long lists.
int param_pset_apply(Environment *env, const ParameterSet *set) {
  if (!set) return 0;
  int st = 0;
  for (int i = 0; i < set->ints.count && !st; i++)
    if (set->ints.numbers[i] != kParamNamesOnly.number) st = param_set_int(env, set->ints.numbers[i], set->ints.values[i]);
  for (int i = 0; i < set->longs.count && !st; i++)
    if (set->longs.numbers[i] != kParamNamesOnly.number)
      st = param_set_long(env, set->longs.numbers[i], set->longs.values[i]);
  for (int i = 0; i < set->dbls.count && !st; i++) st = param_set_dbl(env, set->dbls.numbers[i], set->dbls.values[i]);
  for (int i = 0; i < set->strs.count && !st; i++) st = param_set_str(env, set->strs.numbers[i], set->strs.values[i]);
  return st;
}

int param_pset_apply_via_api(Environment *env, const ParameterSet *set) {
  if (!set) return 0;
  // Has to come first, since the next line reads through dispatch_root.
  if (!api_has_root(env)) return ZRVERR_NO_ENVIRONMENT;
  auto slots = static_cast<const ApiFn *>(env->dispatch_root->table[API_GROUP_MAIN]);
  if (!slots) return ZRVERR_UNSUPPORTED;
  // The slots hold untyped function pointers, so each cast must match the real signature of the
  // function in that slot. An empty slot matters only if the set has a value of its type, and then
  // gives ZRVERR_UNSUPPORTED.
  auto set_int = reinterpret_cast<int (*)(Environment *, int, int)>(slots[API_SLOT_SETINTPARAM]);
  auto set_long = reinterpret_cast<int (*)(Environment *, int, long long)>(slots[API_SLOT_SETLONGPARAM]);
  auto set_dbl = reinterpret_cast<int (*)(Environment *, int, double)>(slots[API_SLOT_SETDBLPARAM]);
  auto set_str = reinterpret_cast<int (*)(Environment *, int, const char *)>(slots[API_SLOT_SETSTRPARAM]);
  int st = 0;
  for (int i = 0; i < set->ints.count && !st; i++)
    st = set_int ? set_int(env, set->ints.numbers[i], set->ints.values[i]) : ZRVERR_UNSUPPORTED;
  for (int i = 0; i < set->longs.count && !st; i++)
    st = set_long ? set_long(env, set->longs.numbers[i], set->longs.values[i]) : ZRVERR_UNSUPPORTED;
  for (int i = 0; i < set->dbls.count && !st; i++)
    st = set_dbl ? set_dbl(env, set->dbls.numbers[i], set->dbls.values[i]) : ZRVERR_UNSUPPORTED;
  for (int i = 0; i < set->strs.count && !st; i++)
    st = set_str ? set_str(env, set->strs.numbers[i], set->strs.values[i]) : ZRVERR_UNSUPPORTED;
  return st;
}

int param_pset_print(Environment *env, const ParameterSet *set) {
  if (!set) return 0;
  char name[64];
  Channel *ch = env->chan_results;
  for (int i = 0; i < set->ints.count; i++) {
    // An entry whose name cannot be found is still printed, with an empty name.
    if (param_get_name(env, set->ints.numbers[i], name)) name[0] = '\0';
    msg_printf(ch, "%s  %d\n", name, set->ints.values[i]);
  }
  for (int i = 0; i < set->longs.count; i++) {
    if (param_get_name(env, set->longs.numbers[i], name)) name[0] = '\0';
    msg_printf(ch, "%s  %lld\n", name, static_cast<long long>(set->longs.values[i]));
  }
  for (int i = 0; i < set->dbls.count; i++) {
    if (param_get_name(env, set->dbls.numbers[i], name)) name[0] = '\0';
    // Six decimals are shown, so 1e-9 prints as 0.000000; param_pset_write_xml keeps the full
    // value.
    msg_printf(ch, "%s  %f\n", name, set->dbls.values[i]);
  }
  for (int i = 0; i < set->strs.count; i++) {
    if (param_get_name(env, set->strs.numbers[i], name)) name[0] = '\0';
    msg_printf(ch, "%s  %s\n", name, set->strs.values[i]);
  }
  return 0;
}

int param_pset_write_xml(const ParameterSet *set, Channel *channel, const char *prefix) {
  if (!set) return 0;
  if (!prefix) prefix = "";
  char esc_prefix[256];
  // Escaped once, as every line shares it. The buffer limits it to 254 characters, and a longer
  // prefix is cut.
  xml_escape(esc_prefix, sizeof esc_prefix, prefix);
  for (int i = 0; i < set->ints.count; i++) {
    // The thread count is written under the fixed name "threads", without prefix or number. Other
    // entries join the two: prefix "p" and number 2001 give "p2001".
    int n = set->ints.numbers[i] == ZRV_PARAM_THREADS
                ? msg_printf(channel, "    <param name=\"threads\" value=\"%d\"/>\n", set->ints.values[i])
                : msg_printf(channel, "    <param name=\"%s%d\" value=\"%d\"/>\n", esc_prefix,
                             set->ints.numbers[i], set->ints.values[i]);
    if (n <= 0) return ZRVERR_FILE_IO;
  }
  for (int i = 0; i < set->longs.count; i++)
    if (msg_printf(channel, "    <param name=\"%s%d\" value=\"%lld\"/>\n", esc_prefix, set->longs.numbers[i],
                   static_cast<long long>(set->longs.values[i])) <= 0)
      return ZRVERR_FILE_IO;
  // Doubles with 17 significant digits read back to the same value.
  for (int i = 0; i < set->dbls.count; i++) {
    char num[64];
    str_format_double(num, ".17g", nullptr, set->dbls.values[i]);
    if (msg_printf(channel, "    <param name=\"%s%d\" value=\"%s\"/>\n", esc_prefix, set->dbls.numbers[i], num) <= 0)
      return ZRVERR_FILE_IO;
  }
  // Sized for the worst case in which each character becomes a six-byte entity.
  char esc[PARAM_STR_SIZE * 6 + 8];
  for (int i = 0; i < set->strs.count; i++) {
    xml_escape(esc, sizeof esc, set->strs.values[i]);
    if (msg_printf(channel, "    <param name=\"%s%d\" value=\"%s\"/>\n", esc_prefix, set->strs.numbers[i], esc) <= 0)
      return ZRVERR_FILE_IO;
  }
  return 0;
}
