// The services presolve reaches in higher layers (presolve/driver/higher_layer_services.h):
// hooks their owners install at start. Each starts null, and its caller then
// takes the "nothing present" answer the header gives.
#include "presolve/driver/presolve.h"
#include "presolve/driver/higher_layer_services.h"
#include "runtime/core.h"

int (*presolve_soln_x_hook)(Environment *, Problem *, double *, int32_t, int32_t) = nullptr;
int (*presolve_soln_slack_hook)(Environment *, Problem *, double *, int32_t, int32_t) = nullptr;
int (*presolve_soln_all_hook)(Environment *, Problem *, int *, double *, double *, double *, double *,
                              double *) = nullptr;
int (*presolve_sav_file_hook)(Environment *, Problem *, const char *) = nullptr;
int (*presolve_sav_device_hook)(Environment *, Problem *, const char *, IoDevice *) = nullptr;
int (*presolve_qp_columns_hook)(Environment *, Problem *) = nullptr;
int (*presolve_cone_bounds_hook)(Environment *, Problem *) = nullptr;
int (*socp_uncrush_hook)(Environment *, Problem *) = nullptr;
int (*qp_unpresolve_hook)(Environment *, Problem *) = nullptr;
int (*presolve_gc_handlers_hook)(Environment *, BoundPropagator *, Problem *, TickCounter *) = nullptr;
int (*presolve_ind_copy_hook)(IndicatorData **, const IndicatorData *, int32_t, int32_t, TickCounter *) = nullptr;
void (*presolve_ind_free_hook)(IndicatorData **) = nullptr;
int (*presolve_lp_symmetry_hook)(Environment *, Problem *, int32_t, int64_t, Stopwatch *, int64_t *) = nullptr;
