// Stand-in for the SAV device writer until the SAV file layer is built; its
// definition replaces this one at link time.
#include "sav/sav.h"

ZRV_WEAK int sav_write_device(Environment *, Problem *, const char *, IoDevice *) { return ZRVERR_UNSUPPORTED; }
