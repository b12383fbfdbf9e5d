// Columns tied to a binary, in the MIP presolve.
//
// In an equality row with both activity bounds finite, a binary column z
// (coefficient a_z, bounds [0, 1]) whose swing |a_z| reaches from the
// right-hand side b to either activity bound (maximum activity b + |a_z|,
// minimum b - |a_z|) decides every other column: z = 0 leaves the rest of
// the row at its extreme on one side, z = 1 on the other, so each other
// column x with bounds [l, u] satisfies
//   x = u + (l - u) z   (a_x of the sign of a_z), or
//   x = l + (u - l) z   (opposite sign).
// Those columns are replaced by z in every row and in the objective (the
// constant part goes to the objective offset), each with a light undo record
// x = value + pair * z (fate -4); the row goes when nothing but z is left of
// it. Columns a reduction must keep (col_keep bits of the aggregator's
// doubleton protection), columns of the quadratic objective, fixed columns
// and columns whose coefficient is too small to be forced are kept. A binary
// that served a row is kept from then on; it may serve further rows.
//
// A problem with indicator constraints is left alone: an indicator on a
// replaced column could not be carried over to its binary.
//
// Caller: the MIP presolve driver, while its pass mask lets the step run.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;

// Substitutes the columns tied to a binary in every qualifying row, in row
// order; substitutions grows by the number of columns replaced. At the end
// every live row is compacted, the column entry counts recounted and the
// column-wise copy rebuilt from the rows. env may be null. 0,
// ZRVERR_NO_PROBLEM without a record, or ZRVERR_NO_MEMORY when the working
// arrays (nothing changed) or an undo record cannot be had (the rows done
// before stay replaced, with their records; the row at hand is left as it
// was).
int prepair_binary_substitution(Environment *env, PresolveData *pd);
