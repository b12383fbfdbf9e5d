// A second presolve of a presolved MIP's reduced problem, folded into the
// MIP's own presolve record: afterwards the record maps the MIP directly to
// the new, smaller reduced problem, which carries the cuts, cliques,
// implications and conflicts learned on the replaced one. Used by the
// preparation of a presolved MIP before its search and at each restart.
#pragma once

#include "runtime/core.h"

struct Problem;

// P: the presolved MIP. R: the reduced problem to presolve again, or null
// for P's own reduced problem; a given R must have the column count of P's
// reduced problem and is left without a presolve record (P's old reduced
// problem is freed). Without a record P gets its first presolve (mode 0)
// and its status. 0 also when nothing was presolved (no reduced problem);
// ZRVERR_NO_ENVIRONMENT, ZRVERR_NOT_SINGLE_PROBLEM, ZRVERR_NOT_MIP,
// ZRVERR_REDUCED_MISMATCH (R does not fit P's record or already holds a
// presolve record), ZRVERR_NO_MEMORY, or a service's status. After a
// failure while carrying what R learned, R keeps its new record and P still
// refers to R. The parameters the second presolve runs with (PRELINEAR is 0
// when cuts are carried) live in a run scope: the user's values are never
// written.
int mip_represolve(Environment *env, Problem *p, Problem *r);
