// Feasibility relaxation: the least weighted change of right-hand sides,
// ranges and bounds (each item, or each group of items, weighted by the
// reciprocal of its preference) that makes a problem feasible, and in the
// two-phase modes the problem's own optimum among the least changes. The
// problem is relaxed in place, put back afterwards, and holds the point
// found as its solution.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Per-item preferences (each array optional; an entry above 0 relaxes its
// item). qc: per quadratic constraint.
int feasopt_solve(Environment *env, Problem *lp, const double *rhs, const double *rng, const double *lo,
                  const double *up, const double *qc);
// Grouped preferences: group g holds members beg[g] to beg[g + 1] - 1 of
// ind and type (types 1 lower bound, 2 upper bound, 3 row, 4 quadratic
// constraint, 6 indicator; rows when type is null). Missing groups run the
// plain form with no preferences.
int feasopt_solve_ext(Environment *env, Problem *lp, int64_t g, int64_t m, const double *pref, const int64_t *beg,
                      const int32_t *ind, const char *type);
