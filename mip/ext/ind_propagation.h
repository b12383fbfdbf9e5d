// The single-column indicator table (IndicatorData) acting through bounds
// in the search: fixed binaries applied to bound arrays, the bound changes
// fixed binaries imply, and the table made ready for a search.
//
// An entry is on for its binary at value v when its state is 1 and v is 1,
// or its state is -1 and v is 0 (an always-active entry is on at both). An
// entry without a binary column counts as one whose binary sits at 0.
#pragma once
#include <cstdint>

#include "model/mipparts.h"

struct BoundChangeList;

// Gives the table of lp what the search reads: incidence lists by binary
// and by target column over lp's columns and a zeroed retired array (an
// earlier search's retirements are forgotten: they held for its bounds).
// 0 without a table, ZRVERR_BAD_ARGUMENT for an entry naming a column
// outside the problem or an unknown sense (nothing of the table changes
// then), 1001 without memory.
int ind_search_prepare(Environment *env, Problem *lp);

// Applies the entries whose binary column is fixed to the bound arrays lo
// and up, following chains (a target that is the binary of further entries)
// through queue. queue: 2 * count ints of the caller; the first half holds
// the entries waiting, the second half one mark per entry (zero on entry
// and on return), so an entry waits at most once and the queue never passes
// its room. keep 0 retires the entries whose binary is fixed (bounds that
// hold for the whole search); keep 1 retires nothing. Crossed bounds stop
// the propagation and stay in the arrays for the caller to see.
void ind_propagate_fixed(Environment *env, IndicatorData *t, double *lo, double *up, int32_t *queue, int32_t keep);

// The changes binary column c at value v (0 or 1) implies, appended to or
// merged into out (which is never grown; each column and letter occurs at
// most once). lo/up: bounds that suppress changes they already satisfy
// (divided by scale when given), or null. marks: per column, bit 1 an 'L'
// change of it in out, bit 2 a 'U' change.
void ind_implied_for_binary(const IndicatorData *t, int32_t c, int32_t v, const double *lo, const double *up,
                            const double *scale, BoundChangeList *out, int32_t *marks, TickCounter *ticks);

// The changes the n input changes (columns, letters 'L', 'U', 'B', values)
// imply, chains followed; out is emptied first. With a problem its current
// bounds suppress changes they satisfy. marks are zero again on return.
void ind_implied_bound_changes(const Problem *lp, const IndicatorData *t, int32_t n, const int32_t *columns,
                               const char *letters, const double *values, int32_t *marks, BoundChangeList *out,
                               TickCounter *ticks);

// The changes every binary fixed in lb/ub (ncols columns; a problem's
// internal bounds when lp is given, divided by its scale factors) implies,
// chains followed, none suppressed: out then names every column whose
// bounds the entries may have tightened, which is what restoring a node's
// bounds needs. marks: zero per column, zero again on return.
int ind_implied_from_bounds(Environment *env, const Problem *lp, const IndicatorData *t, const double *lb,
                            const double *ub, int32_t ncols, int32_t *marks, BoundChangeList *out);
