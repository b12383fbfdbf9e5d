// GUB cover generator (see mip/cuts/gen_gub_cover.h).
#include "mip/cuts/gen_gub_cover.h"

#include "mip/cuts/cut_row.h"

int gub_cover_generate(Environment *env, MipSolveRecord *, CutKernelWork *kernel, CutRow *, const double *, double,
                       CutRow *cut, double *efficacy) {
  if (efficacy) *efficacy = 0;
  if (!kernel) return ZRVERR_NULL_POINTER;
  if (cut) cut_row_clear(cut, env_counter(env));
  return 0;
}

int gub_cover_mark_rows(Environment *, Problem *, MipSolveRecord *, int32_t *count) {
  if (count) *count = 0;
  return 0;
}
