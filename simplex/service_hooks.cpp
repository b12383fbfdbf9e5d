// The hooks of higher layers' services (see simplex/service_hooks.h).
#include "simplex/service_hooks.h"

// These pointers are defined in the simplex layer and start null as constants, before any dynamic
// initializer runs, so a higher layer can install its function at library start without link-time
// dependence in this direction.
int (*splx_symmetry_aggregate_hook)(Environment *env, Problem *lp, int32_t method, void *stopwatch,
                                    int64_t *iterations) = nullptr;
int (*splx_feasibility_start_hook)(Environment *env, Problem *lp, int32_t *pricing, int aborted, int64_t *iterations,
                                   double *markowitz, int32_t *built) = nullptr;
int (*splx_write_solution_basis_hook)(Environment *env, Problem *lp, const char *filename) = nullptr;
int (*splx_write_start_basis_hook)(Environment *env, Problem *lp, const char *filename) = nullptr;
