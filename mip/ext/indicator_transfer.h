// Indicator entries into rows: the hand-over of the presolve's surviving
// entries to the reduced problem (partly as big-M rows), and big-M rows with
// a capped coefficient for the working problems of the heuristics.
#pragma once
#include <cstdint>

#include "model/mipparts.h"
#include "model/problem.h"

// Hands the surviving entries of lp's presolve record to red, the reduced
// problem being built: col_map and row_map give every working column's and
// row's index in red (negative: gone). With the big-M limit of the record
// (pd->p2097; negative: automatic, 10 and 1e4, or 10 and 10 under numerical
// emphasis or for a table that did not come from the model):
//   - a complementary pair on one target and one binary becomes one exact row;
//   - an entry whose big-M coefficient M lies below the low limit becomes its
//     big-M row and leaves the table, one below the high limit becomes a row
//     and stays, the others stay only;
//   - an entry the target's bounds already satisfy goes; an unconditional
//     entry becomes a plain row.
// red receives its own table (retired flags zeroed, per-entry reach in bigm,
// both incidence lists) when an entry stays, and is brought up to date.
// 0, ZRVERR_NO_MEMORY, ZRVERR_INDEX_RANGE for an entry whose columns red
// does not have, or a status of the row addition.
int ind_transfer_to_reduced(Environment *env, Problem *lp, Problem *red, const int32_t *col_map,
                            const int32_t *row_map);

// For every entry of t active on one or zero without a big-M row: rows
// s + M z <= rhs + M (and the other senses' forms) over lp's current bounds
// of s, with M at most cap. A capped M makes lp a restriction, so any
// solution of it satisfies the entries. The entries' big-M rows are not
// updated. The first status of the row addition, else that of bringing lp
// up to date.
int ind_add_bigm_rows(Environment *env, const IndicatorData *t, Problem *lp, double cap);
