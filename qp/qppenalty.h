// Tableau penalties of a node QP solved by the QP simplex: for basic integer
// columns, how much the objective must at least grow when each is forced
// down to the integer below its value or up to the integer above, read from
// the KKT basis of the node's optimal solution by one forward solve and two
// quadratic ratio tests per column (no QP is re-solved, no basis changed).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

// Estimates for n candidate columns (cols[i] a column index of qp, frac[i]
// its fractional part in [0, 1)), the down estimates in down and the up
// estimates in up, tol the integrality tolerance. 0 marks no estimate: for
// every candidate when qp has no optimal (status 1) QP simplex basis or its
// KKT basis cannot be factored; for a candidate whose fractional part or
// basic value lies within tol of an integer, or that is not basic; and, from
// the candidate where a termination request is seen, for the rest. 1e75
// when nothing blocks the move.
void qp_tableau_penalties(Environment *env, Problem *qp, int32_t n, const int32_t *cols, const double *frac,
                          double *down, double tol, double *up);
