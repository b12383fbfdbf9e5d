// Coefficient tightening of the inequality rows of a MIP, in place on the
// presolve record (presolve/driver/presolve.h).
//
// A row 'L' or 'G' with at least two active entries and an integer column is
// read as K a x <= K b (K = 1 for 'L', -1 for 'G'). With the slack H (how far
// the row is from binding at its smallest oriented activity) and the room G
// (how far its largest oriented activity exceeds the side), each usable
// when its activity side has no infinite contribution and is below 1e10,
// the row goes through these steps in this order, each on the row the
// previous one left:
//   1. a coefficient of an integer column lying within the feasibility
//      tolerance above H (or below G) is set to H (to G), the side moving so
//      that the slack (the room) stays what it was;
//   2. on a row of integer columns only: a coefficient that cannot move its
//      column by a unit together with any other unit move within H is
//      raised to just below H (slack side), and one whose unit move cannot
//      satisfy the row but any further unit move does is set to
//      max(G/2, G - F), F the smallest coefficient (room side);
//   3. entries (continuous, or below G) whose whole range together stays
//      below G are fixed at their largest oriented term into the side;
//   4. coefficients above H are lowered, with the side, by what the small
//      entries cannot use of the slack;
//   5. on a row of integer columns only: the row scaled by 1, 1/2, ..., 1/5
//      (and by 1/E for an odd smallest general-integer coefficient E) has its
//      fractional binary coefficients rounded to integers and its side
//      rounded down, when that keeps every 0-1 point; a fractional
//      coefficient of a general integer column refuses the scaling.
// The integer points of every row stay the same (up to the feasibility
// tolerance of steps 1, 3 and 4); no column goes and nothing is recorded for
// postsolve. Rows listed in the live work list are examined when the lists
// are on, every row otherwise.
#pragma once
#include <cstdint>

#include "runtime/ticks.h"

struct PresolveData;

// The pass over the record of a MIP (nothing for an LP's record). Changed
// rows are compacted and marked changed; coefs_changed counts the
// coefficients written.
void mip_presolve_coeff_tighten(PresolveData *pd, TickCounter *ticks);

// The scaled rounding of step 5 on row r with factor s: true when the row
// was rewritten.
bool mip_presolve_round_row_scaled(PresolveData *pd, int32_t r, double s, TickCounter *ticks);
