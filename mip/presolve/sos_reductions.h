// Special ordered sets in the MIP presolve: the reductions of the sets the
// presolve record holds, and their carry-over (with the priority order) into
// the reduced problem.
//
// mip_presolve_sos works in place on the record's copy of the sets
// (presolve/working/mip_presolve_utilities.h). A '1' set allows at most one
// nonzero member, a '2' set at most two, and two only when they are adjacent
// in the set's order. The pass
//   - finds sets the bounds make impossible (1117),
//   - settles sets whose nonzero members the bounds already name (the
//     others are fixed at zero and the set is retired as 'k'),
//   - tests each set against the rows holding its members: a '1' set over
//     [0, 1] members covered by a partition row sum x = 1 becomes binaries
//     in that row; other rows may turn out redundant or infeasible under the
//     set, or may exclude single members (fixed at zero),
//   - compacts the copy (members at zero leave their set, sets that can no
//     longer be broken are dropped, the map of the problem's sets follows),
//   - marks the members of the surviving sets in the column restriction
//     words, so that no other reduction fixes one against its set.
// Every reduction holds for every point that satisfies the sets: it is a
// primal reduction. The MIP presolve driver runs it in its outer passes and
// once in its closing stage.
//
// mippre_copy_sos_order runs while the reduced problem of a MIP is built
// (reached through the MIP's presolve module, presolve/driver/presolve_modules.h).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;
struct Problem;

// Scratch of one mip_presolve_sos call, shared by the row tests of its sets.
struct SosRowScratch {
  int32_t *row_members;  // per row: active members of the set in it (0 between sets)
  int32_t *rows;         // the rows of the set's members, in the order first met
  int32_t *span_pos;     // per column: position in the set's span, -1 outside it
  double *coef;          // per column: 1e20 outside the set; a member's coefficient in the row under test
  int32_t *pair_fails;   // per member slot: the pair starting there cannot meet the row
};

// Reduces the record's sets (see above). 0; 1001 without scratch memory
// (nothing changed); 1117 for sets the bounds or rows make impossible, with
// "Inconsistency between regular and SOS constraints." on the results
// channel for the bounds (messages on, a problem of the user's); or the
// status of a fixing or removal service. Eliminated sets are added to the
// record's second further counter and, with messages on, reported as
// "MIP Presolve eliminated %lld redundant SOS constraints.".
int mip_presolve_sos(Environment *env, Problem *lp, PresolveData *pd);

// The row tests of one live set (type '1' or '2') of the record's copy: the
// partition row, redundant and infeasible rows, members the rows exclude.
// The scratch is as mip_presolve_sos leaves it between sets and is left so
// again; *fixed the members fixed at zero. A set made of binaries is retired
// as 'k'. 0, 1117 or the status of a service.
int mip_presolve_sos_rows(Environment *env, PresolveData *pd, int32_t set, SosRowScratch *scratch, int32_t *fixed);

// Fixes column col at zero and removes it (nothing for a removed column):
// 0 or the status of the fixing services.
int mip_presolve_fix_zero(Environment *env, PresolveData *pd, int32_t col);

// Carries the record's sets and the priority order of lp into red, the
// reduced problem being built, through col_map (per column of lp its column
// in red, negative when red lacks it). A '1' set with at least two members
// or a '2' set with at least three is carried with its members that red has
// (in order, with their weights and its name); every entry of the record's
// map of the problem's sets then names the set's index in red, -1 for a set
// not carried. The order keeps its entries whose column red has. 0; 1001; or
// the failed copy's status, after the message of 1108 (sets) or 1109 (order)
// on the error channel (a set failure skips the order).
int mippre_copy_sos_order(Environment *env, Problem *lp, Problem *red, const int32_t *col_map);
