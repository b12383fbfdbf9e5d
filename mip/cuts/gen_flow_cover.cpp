// Flow cover generator (being written: no cut yet).
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_row.h"

int cutgen_flow_cover(CutKernelWork *, const CutRow *, const double *, CutRow *cut, double *violation,
                      TickCounter *ticks, double) {
  cut_row_clear(cut, ticks);
  if (violation) *violation = 0;
  return 0;
}
void flowcover_lift_value(double *value, const double *, const double *, int32_t, TickCounter *, double, double,
                          double) {
  *value = 0;
}
