// Dominance fixings of the MIP presolve: integer columns fixed at a bound
// because another column can always take their place.
//
// Dominated binaries in conflict (dominated_binaries.cpp). Binary g
// dominates binary N when, in every row, moving one unit from N to g keeps
// the row (no larger activity in a <= row, no smaller in a >= row, the same
// in an equation) and g costs no more than N: swapping N's value onto g
// never loses, so some optimal point has x_g >= x_N. When some row also
// forbids x_g = x_N = 1, that point has x_N = 0, and N is fixed at 0. Only
// upper-case binaries ('B') take part: g with upper bound exactly 1 whose
// rows (and cost) keep it at 1 or below, N with lower bound exactly 0. For
// each g the candidates N are the columns of one short row
// that locks g upward (or an equation), filtered by equality-row signatures,
// lock counts and the objective, then by further locking rows of g while
// more than 20 remain, before the exact walk over both columns. A work budget
// over list lengths ends the search.
//
// Dominated columns by lock signatures (dominated_by_locks.cpp). An integer
// column j is pushed to its upper (lower) bound when its objective allows it
// and another integer column k, stepping by one unit, makes every row that
// stops j from moving redundant, and in every other row hurts no more than
// j's own unit move relieves, at no worse combined cost: whenever k has room
// left its step was already taken and j moves freely, and when it has none
// the pair of steps gives a point as good where it has. Any equation in k's
// column or among j's locking rows ends a pair test. Candidates are near the
// changes of the pass when the work lists give a short neighbourhood; the
// partners of j are the columns of its shortest locking row (fewer than 2001
// live entries), most turned away by 32-bit row signatures and counts of four
// lock classes (weak/strong, up/down) before the exact walk. An adaptive
// budget lets the search spend more ticks while it keeps finding fixings.
//
// Both fix through presolve_fix_column and presolve_fix_column_at_bound
// (the record carries the fixings back; cols_removed counts them). Columns
// with any restriction bit (col_keep, e.g. members of special ordered sets,
// protected columns) take no part, neither as the fixed column nor as its
// partner, since a partner's step could break what the bits protect.
//
// Caller: the MIP presolve driver with primal and dual reductions on and the
// dominance switch (hidden parameter 2038) on: the lock-signature search in
// the first pass of each pass group, the binaries in conflict once in the
// closing stage.
#pragma once

struct Environment;
struct PresolveData;

// Fixes dominated binaries that conflict with their dominator at 0.
// Returns 0, ZRVERR_NO_MEMORY (nothing changed), ZRVERR_NO_PROBLEM for a
// null record, or the status of a fixing primitive (fixings made before
// stay). A record without column types (no MIP) is left alone.
int mippre_dominated_binaries(Environment *env, PresolveData *pd);

// Fixes integer columns whose locks another integer column absorbs at the
// bound their objective prefers. Returns 0, ZRVERR_NO_MEMORY (nothing
// changed), ZRVERR_NO_PROBLEM for a null record, the status of the
// neighbourhood list or of a fixing primitive (fixings made before stay).
int mippre_dominated_by_locks(Environment *env, PresolveData *pd);
