// Stand-ins for the perturbed-problem writers until their owner lands: the
// exported entries answer "Unsupported operation".
#include "sav/sav.h"

ZRV_WEAK int sav_pperwrite(Environment *, Problem *, const char *, double) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int sav_dperwrite(Environment *, Problem *, const char *, double) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int sav_pperwrite_dev(Environment *, Problem *, const char *, IoDevice *, double) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int sav_dperwrite_dev(Environment *, Problem *, const char *, IoDevice *, double) {
  return ZRVERR_UNSUPPORTED;
}
