// Services of higher layers that presolve calls: hooks their owners install
// when the library starts. A hook stays null while its owner is not built,
// and presolve then answers as the comment of each says.
#pragma once
#include <cstdint>

#include "model/problem.h"

struct IoDevice;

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
// The MIP: maps the solution of the reduced problem of a MIP presolve (mode
// 2) back. Absent: unpresolve answers ZRVERR_UNSUPPORTED.
extern int (*presolve_mip_unpresolve_hook)(Environment *env, Problem *lp);
// The general constraints: adds the bound-propagation handlers of the
// problem's general constraints to the engine. Absent: the problem has none,
// and nothing is added.
struct BoundPropagator;
extern int (*presolve_gc_handlers_hook)(Environment *env, BoundPropagator *bp, Problem *lp, TickCounter *ticks);
