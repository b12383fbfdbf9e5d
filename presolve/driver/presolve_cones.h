// The second-order cones a presolve of quadratic constraints keeps beside
// its working problem: one number per quadratic item (the objective's
// last), each cone's columns in order with its head first, and the same
// lists column-wise, so that reductions can ask which cones a column is in
// and a fixed column can hand its square to their constants.
#pragma once
#include <cstdint>

// Linear and empty items hold a number but no cone.
struct PresolveCones {
  int32_t cone_count;
  int32_t removed_count;    // linear and empty items, then cones presolve removes
  int32_t objective_cone;   // -1 without a quadratic objective
  int64_t *col_start;       // [columns] first entry of each column
  int32_t *col_count;       // [columns] its entries (negative once the column was fixed)
  int32_t *entries;         // per column, in cone order: c (member of c) or -c-1 (head of c)
  double *constants;        // [cones] f of sum members^2 + f <= head^2
  int32_t *status;          // [cones] its own number while active, -1 when none or removed
  int64_t *member_start;    // [cones + 1] each cone's slice of member_list
  int32_t *member_list;     // columns in cone order, a head as -column-1
  int32_t *active;          // cone numbers of the items that became cones, in item order
  int32_t active_count;
  int32_t col_total;        // columns the per-column arrays cover
  int32_t reduced_count;    // cones left after the remap (-1 before it)
  // The rows each item appended ([cone_count + 1] starts, working rows).
  int32_t *item_row_start;
  int32_t first_new_col;    // working columns from here on are the conversion's
  int32_t *qc_origin;       // per quadratic constraint of the reduced problem: its cone's item
  int32_t qc_origin_count;
  int32_t *fixed_list;      // pairs (column, c or -c-1 as head of c): cone columns presolve fixed
  int32_t fixed_count;
  // The finish's records name the reduced problem's columns and rows that
  // have no working one (and, for simplicity, every reduced column and row)
  // past the working space: column c as moved_col_base + c, row r as
  // moved_row_base + r.
  int32_t moved_col_base;
  int32_t moved_row_base;
};

void presolve_cones_free(PresolveCones **cones);

// Column col fixed at v: v^2 joins the constant of each cone it is a member
// of and leaves that of the cone it heads; its count turns negative, so it
// counts in no cone from then on. A second call does nothing.
void presolve_cones_fix_column(PresolveCones *cones, int32_t col, double v);

// 1 when col lies in no cone (or the cones are absent), 0 otherwise.
int presolve_cones_column_free(const PresolveCones *cones, int32_t col);
