// Queries and changes of the quadratic objective, and Q following the edits
// of its problem's columns. Values cross these functions in user units: a
// scaled problem's stored Q(i,j) is multiplied back by s_i s_j on the way
// out and divided on the way in.
#pragma once
#include <cstdint>

#include "model/qpdata.h"

struct Environment;
struct Problem;

// Q(i,j) into *value. 5004 without Q, 1200 for an index outside the columns.
int qp_get_coef(Environment *env, Problem *lp, int row, int column, double *value);
// Columns begin..end of Q by columns: *nzcnt entries, column starts in beg,
// rows and values in ind/val, at most space entries; *surplus is space minus
// the entries of the range (1207 when negative). Any output may be null.
// 1200 with message 1205/1206 naming "ZRVgetquad" for a range outside the
// columns. Without Q the starts are 0 and nothing is counted.
int qp_get_quad_columns(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                        int64_t space, int64_t *surplus, int32_t begin, int32_t end);
// Sets Q(i,j) and Q(j,i) to value (a problem without Q gets an empty one
// first). With the data check on the value is checked (-1225, -1233); the
// indices must be columns, pending ones included (1200). An entry Q lacks
// waits in the change cache for the next update of the problem.
int qp_chg_coef(Environment *env, Problem *lp, int row, int column, double value);
// The pending entries of the change cache put into Q, in recorded order as
// assignments (the last value of a position counts; 0 stores nothing).
int qp_apply_pending(Environment *env, Problem *lp, int64_t count, const int32_t *rows, const int32_t *cols,
                     const double *vals);
// Q over the columns now appended up to new_count (empty columns).
void qp_columns_added(Problem *lp, int32_t new_count, TickCounter *ticks);
// Columns first..last and the rows of the same indices deleted; the others
// renumbered down.
void qp_columns_deleted(Problem *lp, int32_t first, int32_t last, TickCounter *ticks);
// Columns with map[j] < 0 deleted (with their rows), every other column j
// becomes map[j]; old_count entries in map.
void qp_columns_deleted_flagged(Problem *lp, const int32_t *map, int32_t old_count, TickCounter *ticks);
// Stored values of magnitude below eps removed from Q.
void qp_cleanup(Problem *lp, double eps, TickCounter *ticks);
// The smallest and largest magnitude of Q in user units over its lower
// triangle, with their positions (-1 without); 1e75 and 0 without Q.
void qp_coef_range(const Problem *lp, double *smallest, int32_t *small_row, int32_t *small_col, double *largest,
                   int32_t *large_row, int32_t *large_col, TickCounter *ticks);
// The exported change of problem type: to a quadratic-objective type (5, 7)
// the problem gets an empty Q when it has none (and the column types for 7);
// every other type goes to the model's type change, which drops Q for 0
// and 1.
int qp_change_problem_type(Environment *env, Problem *lp, int type);
