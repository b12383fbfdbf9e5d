// Stand-ins for operations of the barrier's normal-equations layer and its
// out-of-core store that the Cholesky engine calls before their owners land:
// no normal-equations column, no forming cost, no out-of-core storage (1811).
#include "barrier/chol_internal.h"
#include "barrier/normal.h"

ZRV_WEAK int barrier_ooc_open(Environment *, CholEngine *, OutOfCoreStore *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int barrier_ooc_factor(CholEngine *, TickCounter *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK double *barrier_ooc_panel(CholEngine *, int32_t, int32_t, int, int *status, TickCounter *) {
  *status = ZRVERR_UNSUPPORTED;
  return nullptr;
}
