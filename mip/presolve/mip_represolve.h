// A second presolve of a presolved MIP's reduced problem, folded into the
// MIP's own presolve record: afterwards the record maps the MIP directly to
// the new, smaller reduced problem, which carries the cuts, cliques,
// implications and conflicts learned on the replaced one. Used by the
// preparation of a presolved MIP before its search and at each restart.
#pragma once

#include "runtime/core.h"

struct Problem;

// P: the presolved MIP. R: the reduced problem to presolve again, or null
// for P's own reduced problem. 0 also when nothing was presolved (no
// reduced problem); 1002, 1023, 3003, 9013 (R does not fit P's record or
// already holds a presolve record), 1001, or a service's status. The
// parameters the second presolve changes are put back on every path.
int mip_represolve(Environment *env, Problem *p, Problem *r);
