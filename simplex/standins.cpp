// Weak stand-ins for the single-variable shifts of the safeguards module
// until it is linked in: a stand-in refuses every shift.
#include "simplex/ratio.h"

#define ZRV_WEAK __attribute__((weak))

ZRV_WEAK int perturb_dual_shift(DualSimplexWork *, Problem *, int32_t) { return 0; }
ZRV_WEAK int perturb_primal_shift(PrimalSimplexWork *, Problem *, int32_t) { return 0; }
