// Placeholder so that the detection links before the pattern builder lands:
// no patterns are built from the generators.
#include "mip/symmetry/generator_patterns.h"

int symm_build_patterns(SymmetrySearch *s, Environment *env, Problem *lp, const double *lower, const double *upper,
                        int32_t products) {
  (void)s;
  (void)env;
  (void)lp;
  (void)lower;
  (void)upper;
  (void)products;
  return 0;
}
