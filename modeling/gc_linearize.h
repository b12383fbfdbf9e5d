// Turning the general constraints of a problem into rows and columns before
// an optimizer, presolve or a file writer reads it. Kinds that have a
// linearize operation are replaced by rows, columns and constraints of
// other kinds; indicator constraints have none and stay as they are. The
// user's problem keeps its constraints: the writers and presolve linearise
// a private copy (gc_clone_for_write).
#pragma once
#include <cstdint>

#include "model/problem.h"

// Bits of Problem::copy_kind this module reads and writes.
constexpr int32_t GC_COPY_PRIVATE = 1;
constexpr int32_t GC_COPY_LINEARIZED = 4;

// The problem itself (status 0) when its copy flags are not 0; otherwise a
// full clone marked GC_COPY_PRIVATE, or null with the clone's status. The
// caller frees a result that differs from lp.
Problem *gc_clone_for_write(Environment *env, Problem *lp, int *status);

// Linearises every stored constraint whose kind can be linearised, in
// passes over the kinds until a pass linearises nothing (a linearisation
// may add constraints of any kind). keep_indicators 1 (writers, MIP):
// indicator presolve is off during the call and nothing else is done;
// 0 (presolve): the column bounds are tightened first by basic presolve
// (unless ZRV_PARAM_PREIND is 0 or ZRV_PARAM_REDUCE is 0 or 2), then the
// indicator constraints are presolved and rebuilt as the problem's
// single-column table with rows and columns (mip/ext/indicator_presolve.h;
// the store keeps them); semi-continuous and semi-integer columns are
// replaced between the two (mip/ext/semicontinuous.h). values, when it and
// *values are given, is resized to the new column count and the added
// columns filled by the rules (starting from 0). On success the copy flags gain
// GC_COPY_LINEARIZED; on failure the rows, columns, rules and table entries
// the call added are removed again (bound and type changes of presolve
// stay). The auxiliary-column rules of an earlier call are freed first.
int gc_linearize_all(Environment *env, Problem *lp, double **values, int keep_indicators);

// Services for linearisations: rows appended through the change cache
// (begins per row, the first new row at the current row count), columns
// appended likewise with the store's renumbering made the identity over
// them. 1001 without memory.
int gc_add_rows(Environment *env, Problem *lp, int32_t count, int64_t nnz, const double *rhs, const char *sense,
                const int64_t *beg, const int32_t *ind, const double *val, const char *const *names);
int gc_add_columns(Environment *env, Problem *lp, int32_t count, const double *obj, const double *lb,
                   const double *ub, const char *ctype, const char *const *names);

// The stored constraints a model file cannot carry: every one but the
// indicator constraints, except, on a copy this module linearised, those
// of the kinds its linearisation stated as rows and columns.
int64_t gc_count_unwritable(const Problem *lp);
// True when the problem holds constraints that a linearisation states as
// rows and columns (a writer then writes a linearised private copy).
bool gc_needs_linearized_copy(const Problem *lp);
