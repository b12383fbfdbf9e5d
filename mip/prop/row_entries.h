// The entries of one row held in the caller's arrays (count, column indices,
// coefficients, and an optional parallel array of 32-bit values such as the
// caller's row positions), and the in-place compaction the row
// transformations use when they drop entries. No allocation.
#pragma once
#include <cmath>
#include <cstdint>

// Column types that take integer values: binary, general integer and
// semi-integer. Every other type (continuous, semi-continuous) does not.
inline bool row_col_is_integer(char type) { return type == 'B' || type == 'I' || type == 'N'; }

// Keeps the entries k < *n for which keep(k) holds, in their order, moving
// indices, coefficients and the parallel array (may be null) together; *n
// becomes the number kept. keep sees the entry's old position.
template <class Keep>
void row_entries_keep_if(int32_t *n, int32_t *ind, double *val, int32_t *extra, Keep keep) {
  int32_t out = 0;
  for (int32_t k = 0; k < *n; ++k) {
    if (!keep(k)) continue;
    if (out != k) {
      ind[out] = ind[k];
      val[out] = val[k];
      if (extra) extra[out] = extra[k];
    }
    ++out;
  }
  *n = out;
}

// Checks the arguments every row transformation shares: 0, or the status of
// the first fault (a negative count, a missing array, a negative column
// index, a coefficient or right-hand side that is not a finite number, a
// bound of a row column that is not a number).
int row_entries_check(int32_t n, const double *b, const int32_t *ind, const double *val, const char *ctype,
                      const double *lb, const double *ub);
