// Stand-ins for engine entries that are not merged yet.
#include "barrier/barwork.h"

ZRV_WEAK void chol_free(CholEngine **engine, TickCounter *) {
  if (engine) *engine = nullptr;
}
