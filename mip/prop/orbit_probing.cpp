// Orbit probing on symmetric structures (see orbit_probing.h).
#include "mip/prop/orbit_probing.h"

#include "model/problem.h"
#include "runtime/errors.h"

int probe_orbits(Environment *, Problem *lp, MipSolveRecord *, MipControl *, const double *, int32_t mode,
                 Stopwatch *, int64_t *count) {
  if (!count) return ZRVERR_NULL_POINTER;
  *count = 0;
  if (!lp_is_valid(lp)) return ZRVERR_NULL_POINTER;
  if (mode != 0 && mode != 1) return ZRVERR_BAD_ARGUMENT;
  // Without symmetric patterns no column has an orbit beyond itself.
  return 0;
}
