// What the solve record knows of a row's slack, kept in step when the row
// changes: the slack's root bounds (entry ncols + row of the record's bound
// arrays), the bounds the record's own implication table implies on it and
// the row's entry of the root bound record. Root row tightening and the
// lifting of rows by probing implications change rows; both go through here.
#pragma once
#include <cstdint>

struct Environment;
struct MipSolveRecord;

// The root bounds of row's slack shift by -shift: the lower bound not below
// 0, an upper bound of 1e75 or more stays. The bounds the record's own
// implication table implies on the slack shift with them, and the row's
// entry of the root bound record is reset.
void mipdata_row_slack_shift(Environment *env, MipSolveRecord *rec, int32_t row, double shift);
// The slack of a row that was emptied or rewritten is free again:
// [0, 1e75]. The implications on it in the record's own table are
// invalidated (the caller purges them once its rows are done) and the row's
// root bound is reset.
void mipdata_row_slack_release(Environment *env, MipSolveRecord *rec, int32_t row);
