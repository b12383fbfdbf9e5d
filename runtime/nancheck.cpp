// The NaN-only check of a double array.
#include "runtime/nancheck.h"

#include "runtime/checks.h"

int util_check_no_nan(Environment *env, int64_t n, const double *values) {
  return util_check_nan_array(env, n, values);
}
