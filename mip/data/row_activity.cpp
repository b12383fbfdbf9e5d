// Minimum activity of one row over a box.
#include "mip/data/row_activity.h"

// Walks the entries once and leaves at the second infinite contribution. A zero coefficient
// matches neither branch, so it adds nothing and counts nothing even where its bound is infinite.
void prop_row_min_activity(int32_t skip, int64_t length, const int32_t *cols, const double *coefs,
                           const double *lower, const double *upper, int32_t negate, double *sum,
                           int32_t *inf_count, TickCounter *ticks) {
  double s = 0.0;
  int32_t inf = 0;
  int64_t k = 0;
  for (; k < length; ++k) {
    const int32_t j = cols[k];
    if (j == skip) continue;
    const double a = negate ? -coefs[k] : coefs[k];
    if (a > 0) {
      const double l = lower[j];
      if (l <= -PROP_INFINITE_BOUND) {
        if (++inf >= 2) break;
        continue;
      }
      s += a * l;
    } else if (a < 0) {
      const double u = upper[j];
      if (u >= PROP_INFINITE_BOUND) {
        if (++inf >= 2) break;
        continue;
      }
      s += a * u;
    }
  }
  *sum = s;
  *inf_count = inf;
  // After an early break k still indexes the entry last read, hence the + 1.
  if (ticks) tick_add(ticks, static_cast<uint64_t>(k) + 1);
}
