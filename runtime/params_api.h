// Parameter entry points behind the exported parameter functions: the range
// of numbers, int/long bridging, the change log and reset to defaults.
#pragma once
#include <cstdint>

#include "runtime/core.h"


int param_api_set_int(Environment *env, int num, int32_t value);
int param_api_set_long(Environment *env, int num, int64_t value);
int param_api_set_dbl(Environment *env, int num, double value);
int param_api_set_str(Environment *env, int num, const char *value);
int param_api_get_int(Environment *env, int num, int32_t *value);
int param_api_get_long(Environment *env, int num, int64_t *value);
int param_api_get_dbl(Environment *env, int num, double *value);
int param_api_get_str(Environment *env, int num, char *value);
int param_api_info_int(Environment *env, int num, int32_t *def, int32_t *min, int32_t *max);
int param_api_info_long(Environment *env, int num, int64_t *def, int64_t *min, int64_t *max);
int param_api_info_dbl(Environment *env, int num, double *def, double *min, double *max);
int param_api_info_str(Environment *env, int num, char *def);
int param_api_get_name(Environment *env, int num, char *name);
int param_api_get_num(Environment *env, const char *name, int *num);
int param_api_get_type(Environment *env, int num, int *type);
int param_api_set_defaults(Environment *env);
int param_reset_for_tuning(Environment *env);
int param_api_encoded_str(Environment *env, int num, int *flag);
// 1 for the one string parameter converted between encodings at the interface.
int param_is_cpumask(int num);
// Clears the non-parameter fields of the blocks (log file, callback slots,
// terminate flags) and sets every parameter to its default.
int param_init_callbacks(Environment *env);
