// The check that a double array holds no NaN, for arrays in which an
// infinite magnitude has a meaning (bounds at or beyond the infinity
// convention mean "no bound") and only a NaN is refused.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// 0 when none of the n values is a NaN (a NULL array passes); otherwise
// prints "Numeric entry %lld is not a double precison number (NAN)" with the
// first position on the error channel and returns -1225. The same check as
// util_check_nan_array (runtime/checks.h), which does the work.
int util_check_no_nan(Environment *env, int64_t n, const double *values);
