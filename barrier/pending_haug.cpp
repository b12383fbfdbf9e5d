// Stand-ins for the link between the augmented-system factor and the
// IndefSolver until it lands: no solver back end (1811), nothing to free.
#include "barrier/augsys.h"

ZRV_WEAK int augsys_indef_create(Environment *, Problem *, AugWork *, AugSystemFactor *, int) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int augsys_indef_refactor(Environment *, AugWork *, AugSystemFactor *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int augsys_indef_solve(Environment *, AugSystemFactor *, double *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK void augsys_indef_free(AugSystemFactor *factor, TickCounter *) {
  if (factor) factor->solver = nullptr;
}
