// Gomory mixed-integer generator (being written: no cut yet).
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_row.h"

int cutgen_gomory(CutKernelWork *, const CutRow *, const double *, const int32_t *, const int32_t *, CutRow *cut,
                  double, double, double *violation, TickCounter *ticks) {
  cut_row_clear(cut, ticks);
  if (violation) *violation = 0;
  return 0;
}
