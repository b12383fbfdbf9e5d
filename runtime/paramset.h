// Parameter sets: detached (number, value) collections in four typed lists.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core.h"

template <class V> struct ParamList {
  int32_t count;
  int32_t capacity;
  int32_t *numbers;
  V *values;
};

struct ParameterSet {
  ParamList<int32_t> ints;
  ParamList<int64_t> longs;
  ParamList<double> dbls;
  ParamList<char *> strs;  // pointers into storage
  char *storage;
  int64_t storage_used;
  int64_t storage_capacity;
};

ParameterSet *param_pset_create(int32_t list_capacity, int64_t storage_capacity, int *status);
void param_pset_free(ParameterSet **set);
ParameterSet *param_pset_copy(const ParameterSet *set, int *status, TickCounter *counter);
ParameterSet *param_pset_from_arrays(Environment *env, int nint, const int *int_nums, const int32_t *int_vals,
                                     int nlong, const int *long_nums, const int64_t *long_vals, int ndbl,
                                     const int *dbl_nums, const double *dbl_vals, int nstr, const int *str_nums,
                                     const char *const *str_vals, int *status, TickCounter *counter);
int param_pset_add_int(ParameterSet *set, int num, int32_t value);
int param_pset_add_long(ParameterSet *set, int num, int64_t value);
int param_pset_add_dbl(ParameterSet *set, int num, double value);
int param_pset_add_str(ParameterSet *set, int num, const char *text, TickCounter *counter);
int param_pset_put_int(ParameterSet *set, int num, int32_t value, TickCounter *counter);
int param_pset_put_long(ParameterSet *set, int num, int64_t value, TickCounter *counter);
int param_pset_put_dbl(ParameterSet *set, int num, double value, TickCounter *counter);
int param_pset_get_int(const ParameterSet *set, int num, int32_t *value, TickCounter *counter);
int param_pset_get_long(const ParameterSet *set, int num, int64_t *value, TickCounter *counter);
void param_pset_remove_int(ParameterSet *set, int num, TickCounter *counter);
void param_pset_remove_long(ParameterSet *set, int num, TickCounter *counter);
int param_pset_contains(const ParameterSet *set, int num, TickCounter *counter);
int param_pset_size(const ParameterSet *set);
void param_pset_clear(ParameterSet *set);
int param_pset_merge(ParameterSet *target, const ParameterSet *source, TickCounter *counter);
int param_pset_apply(Environment *env, const ParameterSet *set);
int param_pset_apply_via_api(Environment *env, const ParameterSet *set);
int param_pset_print(Environment *env, const ParameterSet *set);
// Writes every entry as <param name="<prefix><number>" value="..."/> on the
// channel; doubles keep every digit and string values are escaped for XML.
// 0, or 1426 when a line reports no characters written.
int param_pset_write_xml(const ParameterSet *set, Channel *channel, const char *prefix);
// Copies text into out (size bytes) with & < > " ' written as XML entities;
// the copy stops where the next entity would not fit (6 * length + 8 bytes
// always hold the whole text).
void xml_escape(char *out, size_t size, const char *in);
