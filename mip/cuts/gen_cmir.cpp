// Complemented mixed-integer rounding generator (being written: no cut yet).
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_row.h"

int cutgen_cmir(CutKernelWork *, const CutRow *, const double *, CutRow *cut, double *delta, double *violation,
                TickCounter *ticks, double, double, double) {
  cut_row_clear(cut, ticks);
  if (delta) *delta = 0;
  if (violation) *violation = 0;
  return 0;
}
