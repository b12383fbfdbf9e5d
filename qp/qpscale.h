// Scaling of the quadratic objective with the problem's column factors s: a
// scaled problem stores Q(i,j) / (s_i s_j). Both operations walk the list of
// quadratic columns only.
#pragma once

#include "model/qpdata.h"

struct Problem;

// Stored Q(i,j) divided by s_i s_j (the diagonal with it).
void qp_scale_apply(Problem *lp, const double *s, TickCounter *ticks);
// Stored Q(i,j) multiplied by s_i s_j.
void qp_scale_undo(Problem *lp, const double *s, TickCounter *ticks);
