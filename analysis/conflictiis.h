// The IIS-based conflict algorithm: one call of the priority infeasibility
// finder over the linear rows and column bounds decides every group.
#pragma once
#include "analysis/conflict.h"

// Groups of negative preference are relaxed for the call (rows made
// non-binding, bounds freed), the others weigh their rows by preference.
// single_row: the finder's single-row check runs first. Writes one status
// per group (not for status 30) and the conflict status; the problem is put
// back as it was, apart from the finder's record it keeps.
int refine_iis_based(Environment *env, Problem *lp, int single_row, const ConstraintGroups *cg, int32_t *gstat,
                     int *conflict_status);
