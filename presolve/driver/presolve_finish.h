// The end of a presolve run and the release of the presolve record: the
// summaries, the decision whether a reduced problem is worth building, the
// build itself (the working arrays are compacted in place and handed to the
// new problem, never copied), the release of the record, and presolve-and-
// write.
//
// Callers: the LP driver (presolve_finish), the MIP and QP presolves, every
// model edit and optimizer that drops presolve data (presolve_free_data), and
// the exported presolve-and-write functions.
#pragma once
#include <cstdint>

#include "presolve/driver/presolve.h"

// Ends a run: stops the timer, prints the summaries, and either builds
// pd->reduced, leaves it empty because everything was eliminated, or frees
// the presolve data because presolve did nothing useful. 0 or an error.
int presolve_finish(Environment *env, Problem *lp, PresolveData *pd);
// Frees the arrays only the reductions need; keep_dual 1 keeps the row-wise
// copy and the maximum activities that the dual formation reuses.
void presolve_free_row_work(Problem *lp, int keep_dual);
// Frees what the reduced-problem build leaves behind.
void presolve_free_work(Problem *lp);
// Builds pd->reduced from the working problem. 0 or an error.
int presolve_build_reduced(Environment *env, Problem *lp);
// 1 when column j goes into the reduced problem.
int presolve_column_kept(const int32_t *col_active, const int32_t *col_keep, int sos_present, int32_t j);

// Presolve-and-write to a file or onto a device; the objective constant that
// presolve moved out of the model through *objoff (0 when nothing is written).
int presolve_preslvwrite(Environment *env, Problem *lp, const char *path, double *objoff);
int presolve_preslvwrite_dev(Environment *env, Problem *lp, const char *name, void *device, double *objoff);

// Services of other layers the build and the write call. Weak stand-ins
// answer for an LP until their owners are built.
// Dual of the compacted working LP in place of it (dual formation).
int presolve_form_dual(Problem *lp, int32_t *ncols, int32_t *nrows, int32_t *objsense, TickCounter *ticks);
// Stores the reduced problem's protected columns.
int presolve_copy_protected(Environment *env, Problem *lp, int32_t count, const int32_t *cols);
