// Bounds from the cones of presolve's working problem (the cones made by
// socp_presolve_convert): infeasibility found from the bounds, cones with
// no entry left removed, a cone with one entry turned into bounds of that
// column, a cone the bounds leave without slack fixing its columns.
#pragma once
#include <cstdint>

struct Environment;
struct PresolveData;

// One pass set over pd->cone_data, repeated while a cone gives bounds.
// lb and ub are the bounds to tighten (pd's own or working copies); every
// tightening goes into them and into pd's column bounds. With the
// quadratic-constraint duals wanted it pushes the records of the moved
// bounds: lower and upper bound (index the column, or -column-1 when the
// change came from a head or a cone without slack) and, for a cone's own
// single entry, the record naming that cone. 0, 1117 when the bounds
// leave a cone no point, 1001, or a failure of the column fixing.
int socp_presolve_cone_bounds(Environment *env, PresolveData *pd, double *lb, double *ub);

// Pushes one record of a bound moved by a cone: kinds of the lower or upper
// bound carry no pair, the single-entry kinds the cone as their pair. 0 or
// 1001.
int socp_push_cone_bound_record(PresolveData *pd, int32_t kind, int32_t cone, int32_t index, double v1, double v2,
                                double v3);
