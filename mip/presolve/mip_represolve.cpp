// The second presolve of a presolved MIP (see mip_represolve.h).
#include "mip/presolve/mip_represolve.h"

#include "model/problem.h"

int mip_represolve(Environment *env, Problem *p, Problem *r) {
  (void)env;
  (void)r;
  if (!lp_is_valid(p)) return ZRVERR_NOT_SINGLE_PROBLEM;
  // Nothing is presolved again yet: the reduced problem stays as it is.
  return 0;
}
