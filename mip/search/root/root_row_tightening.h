// Root row tightening of a presolved MIP: with the root bounds of the solve
// record, redundant rows are emptied, fixed columns move to the right-hand
// side, rows whose slack is bounded away from zero are tightened and
// inequalities whose slack is fixed at zero become equalities. Called once
// by the root relaxation, before any worker copy exists.
#pragma once
#include <cstdint>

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

// The root bounds of row's slack (entry ncols + row) shift by -shift: the
// lower bound not below 0, an upper bound of 1e75 or more stays. The bounds
// the record's own implication table implies on the slack shift with them,
// and the row's entry of the root bound record is reset.
void mipdata_row_slack_shift(Environment *env, MipSolveRecord *rec, int32_t row, double shift);
// The slack of an emptied row is free again: [0, 1e75]. The implications on
// it in the record's own table are invalidated (the tightening purges them
// once its rows are done) and the row's root bound is reset.
void mipdata_row_slack_release(Environment *env, MipSolveRecord *rec, int32_t row);
