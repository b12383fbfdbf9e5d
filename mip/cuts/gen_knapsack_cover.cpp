// Knapsack cover generators (see mip/cuts/gen_knapsack_cover.h).
#include "mip/cuts/gen_knapsack_cover.h"

#include "mip/cuts/cut_row.h"

int knapsack_cover_generate(Environment *env, MipSolveRecord *, CutKernelWork *kernel, CutRow *, const double *,
                            const double *, double, CutRow *cut, double *efficacy) {
  if (efficacy) *efficacy = 0;
  if (!kernel) return ZRVERR_NULL_POINTER;
  if (cut) cut_row_clear(cut, env_counter(env));
  return 0;
}

int knapsack_local_cover_generate(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                                  const double *x, const double *rc, double tol, CutRow *cut, double *efficacy) {
  return knapsack_cover_generate(env, record, kernel, base, x, rc, tol, cut, efficacy);
}
