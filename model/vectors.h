// The objective's linear part at given values, from the problem's stored
// (possibly scaled) data in the caller's units. The slacks and reduced costs
// of given vectors are in model/edit.h.
#pragma once

#include "model/problem.h"

// c'x + the objective constant.
double lp_objval_linear(const Problem *lp, const double *x, TickCounter *ticks);
