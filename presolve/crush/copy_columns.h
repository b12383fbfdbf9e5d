// Points between a problem's columns and those of the private linearised
// copy presolve loaded for it (general constraints). The copy keeps the
// problem's structural columns in place, appends its own after them and
// puts the range columns after all structural ones: a point of the copy
// ends on the problem's columns by dropping the copy's columns and moving
// the range columns down (after the copy's rules recovered what the
// linearisation defined), and a point of the problem is extended to the
// copy by its rules. Without a copy every function here is the identity.
#pragma once
#include <cstdint>

struct Environment;
struct PresolveData;

// The problem's column (structural or range) that column j of the working
// problem's original space stands for; -1 for a column the copy added.
int32_t presolve_user_col_of(const PresolveData *pd, int32_t j);
// The column of the working problem's original space standing for column j
// of the problem (structural or range).
int32_t presolve_work_col_of_user(const PresolveData *pd, int32_t j);
// x over the working problem's original columns (orig_col_count entries):
// the rules recover the problem's columns, which are then gathered at the
// front (structural, then range columns). 0 or a status of the rules.
int presolve_point_to_user(Environment *env, const PresolveData *pd, double *x);
// user_x over the problem's structural columns into x over the working
// problem's structural columns: the problem's values, the copy's columns
// computed by its rules (range columns are not written). 0 or a status of
// the rules.
int presolve_point_from_user(Environment *env, const PresolveData *pd, const double *user_x, double *x);
