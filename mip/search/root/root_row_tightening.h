// Root row tightening of a presolved MIP: with the root bounds of the solve
// record, redundant rows are emptied, fixed columns move to the right-hand
// side, rows whose slack is bounded away from zero are tightened and
// inequalities whose slack is fixed at zero become equalities. Called once
// by the root relaxation, before any worker copy exists.
#pragma once
#include <cstdint>

#include "mip/prop/row_slack_bounds.h"

struct Environment;
struct Problem;
struct MipSolveRecord;

// 0, 103 (integer infeasible) as soon as an equality's slack must be
// positive (the rows handled before keep their changes), or the status of
// rebuilding the row-wise form. Acts only on a presolved problem: on any
// other it returns 0 and changes nothing. Prints "Changed sense of %lld
// constraints." and "Tightened %lld constraints." on the results channel in
// the first pass unless ZRV_PARAM_MIPDISPLAY is 0.
int mipdata_root_tighten_rows(Environment *env, Problem *lp, MipSolveRecord *rec);
