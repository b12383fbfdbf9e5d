// The NaN-only check of a double array.
#include "runtime/nancheck.h"

#include <cmath>

#include "runtime/checks.h"
#include "runtime/env.h"

int util_check_no_nan(Environment *env, int64_t n, const double *values) {
  if (!values) return 0;
  for (int64_t i = 0; i < n; ++i) {
    if (!std::isnan(values[i])) continue;
    if (env && env->chan_error)
      msg_printf(env->chan_error, err_get_message(env, ZRVERR_NAN_ENTRY), static_cast<long long>(i));
    return -ZRVERR_NAN_ENTRY;
  }
  return 0;
}
