// Weak stand-ins of the advanced start builders (stored basis, primal and
// dual superbasis, crash bases) until their module provides them: each
// answers "not built", so the starting-basis entry goes on to the slack basis.
#include "simplex/build.h"

#define ZRV_WEAK __attribute__((weak))

ZRV_WEAK int splx_install_advanced_basis(Environment *, Problem *, int32_t *, int32_t *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int primal_superbasis_build(Environment *, Problem *, int32_t *, int32_t *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int dual_superbasis_build(Environment *, Problem *, int32_t *, int32_t *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int primal_crash_basis(Environment *, Problem *, int32_t *, int32_t *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int dual_crash_basis(Environment *, Problem *, int32_t *, int32_t *) { return SPLX_NOT_BUILT; }
