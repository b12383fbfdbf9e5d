// Services of higher layers that presolve calls: hooks their owners install
// when the library starts. A hook stays null while its owner is not built,
// and presolve then answers as the comment of each says.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/ticks.h"

struct IoDevice;
struct PresolveData;

// The solution layer (solution/queries.cpp): values x[0..ncols-1] and row
// slacks of a solved problem, and its x, pi, slack and dj together, in the
// caller's units. Absent: the reference solve gives no values, and unpresolve
// walks on zeros.
extern int (*presolve_soln_x_hook)(Environment *env, Problem *lp, double *x, int32_t begin, int32_t end);
extern int (*presolve_soln_slack_hook)(Environment *env, Problem *lp, double *slack, int32_t begin, int32_t end);
extern int (*presolve_soln_all_hook)(Environment *env, Problem *lp, int *stat, double *obj, double *x, double *pi,
                                     double *slack, double *dj);
// The binary problem writer (sav/savwrite.cpp): a problem to a file or onto a
// device. Absent: presolve-and-write answers ZRVERR_UNSUPPORTED.
extern int (*presolve_sav_file_hook)(Environment *env, Problem *lp, const char *path);
extern int (*presolve_sav_device_hook)(Environment *env, Problem *lp, const char *name, IoDevice *device);

// The presolve of the quadratic objective and of the cones (the quadratic
// owner's). Absent: a problem has no quadratic columns to reduce and no
// cones, so there is nothing to do.
extern int (*presolve_qp_columns_hook)(Environment *env, Problem *lp);
extern int (*presolve_cone_bounds_hook)(Environment *env, Problem *lp);
inline int presolve_qp_columns(Environment *env, Problem *lp) {
  return presolve_qp_columns_hook ? presolve_qp_columns_hook(env, lp) : 0;
}
inline int presolve_cone_bounds(Environment *env, Problem *lp) {
  return presolve_cone_bounds_hook ? presolve_cone_bounds_hook(env, lp) : 0;
}
// A column fixed at v leaves its square in the constants of its cones.
void presolve_cone_fix_column(PresolveData *pd, int32_t col, double v);
// 1 when the column lies in no cone: only then may a reduction complement it.
int presolve_cone_single_or_none(const PresolveData *pd, int32_t col);

// Unpresolve of a reduced problem in cone form (mode 3) and of a QP presolved
// in QP mode (the quadratic owner's). Absent: ZRVERR_UNSUPPORTED.
extern int (*socp_uncrush_hook)(Environment *env, Problem *lp);
extern int (*qp_unpresolve_hook)(Environment *env, Problem *lp);
inline int socp_uncrush(Environment *env, Problem *lp) {
  return socp_uncrush_hook ? socp_uncrush_hook(env, lp) : ZRVERR_UNSUPPORTED;
}
inline int qp_unpresolve(Environment *env, Problem *lp) {
  return qp_unpresolve_hook ? qp_unpresolve_hook(env, lp) : ZRVERR_UNSUPPORTED;
}
// The LP symmetry aggregation (the symmetry owner's,
// mip/symmetry/lp_symmetry_aggregator.h): folds a symmetric LP onto its
// orbits, solves the quotient and leaves its result on lp as a start (for
// method 4 also as the solution with its status). work_limit in raw tick
// units, 0 for none; sw is handed to the quotient's optimizer; *iterations
// receives its iterations. Absent: nothing is aggregated (0).
extern int (*presolve_lp_symmetry_hook)(Environment *env, Problem *lp, int32_t method, int64_t work_limit,
                                        Stopwatch *sw, int64_t *iterations);

// The general constraints: adds the bound-propagation handlers of the
// problem's general constraints to the engine. Absent: the problem has none,
// and nothing is added.
struct BoundPropagator;
extern int (*presolve_gc_handlers_hook)(Environment *env, BoundPropagator *bp, Problem *lp, TickCounter *ticks);

// The indicator table (IndicatorData, model/mipparts.h; its owner is
// mip/ext/indicator_table.h): a copy with capacity max(min_capacity, count)
// and, for columns > 0, its incidence lists; and freeing one. Absent: 1811,
// and freeing does nothing.
struct IndicatorData;
extern int (*presolve_ind_copy_hook)(IndicatorData **out, const IndicatorData *source, int32_t min_capacity,
                                     int32_t columns, TickCounter *ticks);
extern void (*presolve_ind_free_hook)(IndicatorData **table);
inline int presolve_ind_copy(IndicatorData **out, const IndicatorData *source, int32_t min_capacity, int32_t columns,
                             TickCounter *ticks) {
  return presolve_ind_copy_hook ? presolve_ind_copy_hook(out, source, min_capacity, columns, ticks)
                                : ZRVERR_UNSUPPORTED;
}
inline void presolve_ind_free(IndicatorData **table) {
  if (presolve_ind_free_hook) presolve_ind_free_hook(table);
}

