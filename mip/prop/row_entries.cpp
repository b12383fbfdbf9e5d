// Argument checks shared by the row transformations (see row_entries.h).
#include "mip/prop/row_entries.h"

#include "runtime/status_codes.h"

int row_entries_check(int32_t n, const double *b, const int32_t *ind, const double *val, const char *ctype,
                      const double *lb, const double *ub) {
  if (n < 0) return ZRVERR_BAD_COUNT;
  if (!b) return ZRVERR_NULL_POINTER;
  if (!std::isfinite(*b)) return ZRVERR_NAN_ENTRY;
  // An empty row passes without its arrays, which may then be null, but its right-hand side must
  // still exist and be finite.
  if (n == 0) return 0;
  if (!ind || !val || !ctype || !lb || !ub) return ZRVERR_NULL_POINTER;
  for (int32_t k = 0; k < n; ++k) {
    if (ind[k] < 0) return ZRVERR_COL_INDEX;
    // Infinite bounds are accepted and only NaN is refused, whereas coefficients must be finite.
    if (!std::isfinite(val[k]) || std::isnan(lb[ind[k]]) || std::isnan(ub[ind[k]])) return ZRVERR_NAN_ENTRY;
  }
  return 0;
}
