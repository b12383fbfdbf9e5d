// Weak stand-ins for what presolve calls in parts not built yet: the
// quadratic-column and cone steps, which find nothing to do until those
// presolves exist. Each owner's strong definition replaces its stand-in at
// link time. The hooks of presolve/preservices.h start null.
#include "presolve/presolve.h"
#include "presolve/preservices.h"
#include "runtime/core.h"

int (*presolve_soln_x_hook)(Environment *, Problem *, double *, int32_t, int32_t) = nullptr;
int (*presolve_soln_slack_hook)(Environment *, Problem *, double *, int32_t, int32_t) = nullptr;
int (*presolve_soln_all_hook)(Environment *, Problem *, int *, double *, double *, double *, double *,
                              double *) = nullptr;
int (*presolve_sav_file_hook)(Environment *, Problem *, const char *) = nullptr;
int (*presolve_sav_device_hook)(Environment *, Problem *, const char *, IoDevice *) = nullptr;
int (*presolve_mip_unpresolve_hook)(Environment *, Problem *) = nullptr;
int (*presolve_gc_handlers_hook)(Environment *, BoundPropagator *, Problem *, TickCounter *) = nullptr;
ZRV_WEAK int presolve_qp_columns(Environment *, Problem *) { return 0; }
ZRV_WEAK int presolve_cone_bounds(Environment *, Problem *) { return 0; }
ZRV_WEAK void presolve_cone_fix_column(PresolveData *, int32_t, double) {}
ZRV_WEAK int presolve_cone_single_or_none(const PresolveData *, int32_t) { return 1; }
