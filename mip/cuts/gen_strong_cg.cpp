// Strong Chvatal-Gomory generator (being written: no cut yet).
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_row.h"

int cutgen_strong_cg(CutKernelWork *, const CutRow *, const double *, CutRow *cut, double *violation,
                     TickCounter *ticks, double, double, double) {
  cut_row_clear(cut, ticks);
  if (violation) *violation = 0;
  return 0;
}
