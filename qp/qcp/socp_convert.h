// Quadratic items turned into second-order cones inside presolve's working
// problem: linear equality rows and new columns appended into the room the
// set-up reserved, and the cones kept column-wise in a PresolveCones record
// for the cone reductions, the reduced problem's cone constraints and the
// way back.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;
struct QcPresolveSet;

// The cones of a presolve: one number per item of the set (the objective's
// last); linear and empty items hold a number but no cone.
struct PresolveCones {
  int32_t cone_count;
  int32_t removed_count;    // linear and empty items, then cones presolve removes
  int32_t objective_cone;   // -1 without a quadratic objective
  int64_t *col_start;       // [columns] first entry of each column
  int32_t *col_count;       // [columns] its entries
  int32_t *entries;         // per column, in cone order: c (member of c) or -c-1 (head of c)
  double *constants;        // [cones] f of sum members^2 + f <= head^2
  int32_t *status;          // [cones] its own number while active, -1 when none or removed
  int64_t *member_start;    // [cones + 1] each cone's slice of member_list
  int32_t *member_list;     // columns in cone order, a head as -column-1
  int32_t *active;          // cone numbers of the items that became cones, in item order
  int32_t active_count;
  int32_t col_total;        // columns the per-column arrays cover
  int32_t reduced_count;    // cones left after the remap (-1 before it)
};

// Entries the conversion stores in one new column at most: its room after
// the last existing column's (the set-up reserves the set's added columns
// times this).
constexpr int32_t kSocpNewColumnRoom = 2;

// Converts every item of set into pd's working problem. pd holds the matrix
// column-wise, each existing column j ending after set->col_extra[j] entries
// of free room, and capacities for the set's added rows and columns (and
// kSocpNewColumnRoom entries per added column); names, when present, have
// room for "QCV%lld" and "QCR%lld" after the last existing one. *out
// receives the cones (the caller's: presolve_cones_free). 0, 1001 (nothing
// allocated is left) or 1811 when the room does not match the set's counts.
int socp_presolve_convert(PresolveData *pd, QcPresolveSet *set, TickCounter *ticks, PresolveCones **out);

void presolve_cones_free(PresolveCones **cones);

// Column col fixed at v: v^2 joins the constant of each cone it is a member
// of and leaves that of the cone it heads; its count turns negative, so it
// counts in no cone from then on. A second call does nothing.
void presolve_cones_fix_column(PresolveCones *cones, int32_t col, double v);

// The cones renumbered for the reduced problem. col_map: per working column
// (cones->col_total of them) its reduced column, -1 when removed; a column
// presolve fixed has a negative count and is skipped. Cones that kept
// neither head nor member go (with primal reductions); the others get new
// numbers, in order, as their status. When any is left, or keep_empty, the
// column lists and constants are rebuilt over the reduced columns and the
// new numbers. eps: the feasibility tolerance; a cone without head whose
// constant passes 1e4 eps^2 has no point: with primal reductions 1117 (and
// *duals_off 1). 0, 1001 (the cones unchanged) or 1117.
int socp_presolve_remap_cones(PresolveCones *cones, const int32_t *col_map, int32_t reduced_cols, double eps,
                              int primal, int keep_empty, int32_t *duals_off);
