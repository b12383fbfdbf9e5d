// Weak stand-ins of the MIP pool and start operations (fileio/pending.h)
// while their owners are not built: no pool, no counts, no starts (1811).
#include "fileio/pending.h"

ZRV_WEAK int solnpool_num_solns(Environment *, Problem *) { return 0; }
ZRV_WEAK int solnpool_get_objval(Environment *, Problem *, int, double *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int solnpool_get_x(Environment *, Problem *, int, double *, int32_t, int32_t) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK const char *solnpool_soln_name(const Problem *, int) { return nullptr; }
ZRV_WEAK int64_t mipdata_get_nodecnt(Environment *, Problem *) { return 0; }
ZRV_WEAK int64_t mipdata_get_mipitcnt(Environment *, Problem *) { return 0; }
ZRV_WEAK int mipstart_count(Environment *, Problem *) { return 0; }
ZRV_WEAK int mipstart_get(Environment *, Problem *, int32_t, int64_t *, const int32_t **, const double **, int32_t *,
                          const char **) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int mipstart_add(Environment *, Problem *, int64_t, const int32_t *, const double *, int32_t, const char *) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int mipstart_delete_all(Environment *, Problem *) { return 0; }
