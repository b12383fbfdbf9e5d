// Quadratic items turned into second-order cones inside presolve's working
// problem: linear equality rows and new columns appended into the room the
// set-up reserved, and the cones kept column-wise in a PresolveCones record
// for the cone reductions, the reduced problem's cone constraints and the
// way back.
#pragma once
#include <cstdint>

#include "presolve/driver/presolve_cones.h"
#include "runtime/core.h"

struct PresolveData;
struct QcPresolveSet;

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
