// Column-bound edits of a working LP (the node LP of a tree worker, the LP of
// a heuristic, the root LP, a probing or conflict copy) and the small bound
// helpers of branching.
//
// The edits write the internal (scaled) bounds of a problem and, in the same
// pass, keep its warm start usable for the next solve: the column statuses of
// the solution record (nonbasic at lower 0, basic 1, at upper 2, free 3), the
// superbasic list, the fixed-column marks of the simplex state (col_ints with
// n_fixed, n_free and nz_unfixed, valid while state_flag is set; second_flag
// says the saved fixed-column list is current) and the row-wise pricing copy.
// Nothing here solves an LP. A node load clears the solution status whenever
// a bound or a sense changed, so that the next solve never reports the
// previous node's optimum, yet keeps basis and factor.
//
// Bounds: at or below -1e20 is minus infinity, at or above 1e20 plus
// infinity; a finite value v of column j is stored as v times the column's
// scale factor on a scaled problem. Full node arrays: a lower bound per
// column, and an upper bound per column followed by one slack entry per row;
// a slack entry of exactly 0 makes the row an equality.
//
// Change lists: a count, column indices, one letter per entry ('L' lower,
// 'U' upper, 'B' both) and one value per entry. Entries whose index lies
// outside the columns are ignored by every operation.
//
// The environment may be null everywhere; work is then charged to the
// process-wide tick counter.
#pragma once
#include <cstdint>

#include "model/problem.h"

struct IndicatorData;
struct BoundChangeList;

// Bound changes implied through indicator constraints. Their owner installs
// this hook: it collects into out the changes the indicator constraints imply
// under the bounds lb/ub of ncols columns (a problem's internal bounds, or
// plain bounds when lp is null); marks: one zero entry per column, left zero.
// 0 or a status. While the hook is unset, an edit given indicator data
// answers ZRVERR_UNSUPPORTED after its own changes.
using IndImpliedBoundChangesFn = int (*)(Environment *env, const Problem *lp, const IndicatorData *ind,
                                         const double *lb, const double *ub, int32_t ncols, int32_t *marks,
                                         BoundChangeList *out);
extern IndImpliedBoundChangesFn ind_implied_bound_changes_hook;

// Indicator data, mark work array and output list of an edit: all three or none.
struct ImpliedBoundsArgs {
  const IndicatorData *ind;
  int32_t *marks;
  BoundChangeList *out;
};

// Loads a node's full bound arrays (nrows rows with slack entries): unchanged
// columns (both bounds within 1e-10) are not rewritten, statuses follow the
// node-loading table, rows with slack entry 0 become 'E'. The derived data is
// not invalidated: the next solve starts warm from the kept basis.
void mipdata_load_node_bounds(Environment *env, Problem *lp, int32_t nrows, const double *lower,
                              const double *upper);

// Replaces all column bounds at once (root, heuristics, probing, component
// set-ups); rows with slack entry 0 become 'E'. *tightened (may be null): a
// lower bound rose or an upper bound fell by more than 1e-6, or a row became
// 'E'. 0, 1001 (nothing changed then), or the status of the sense change.
int mipdata_set_lp_bounds(Environment *env, Problem *lp, int32_t nrows, const double *lower, const double *upper,
                          int32_t *tightened);

// Sets one bound of column j to an integer value (callers raise lower and
// lower upper bounds: propagation, fixing binaries, user bound changes).
void mipdata_set_col_lb(Environment *env, Problem *lp, int32_t j, int32_t value);
void mipdata_set_col_ub(Environment *env, Problem *lp, int32_t j, int32_t value);

// Replaces the listed bounds (heuristics); a plus-infinite lower or a
// minus-infinite upper bound is ignored with a warning. 0, or
// ZRVERR_UNSUPPORTED when indicator data is given and no owner collects it.
int mipdata_chg_bounds_warn(Environment *env, Problem *lp, int32_t count, const int32_t *indices,
                            const char *letters, const double *values, const ImpliedBoundsArgs *implied);

// Tightens the listed bounds only ('L' raises, 'U' lowers, 'B' sets both).
// 0, or ZRVERR_UNSUPPORTED as above.
int mipdata_apply_bound_changes(Environment *env, Problem *lp, int32_t count, const int32_t *indices,
                                const char *letters, const double *values, const ImpliedBoundsArgs *implied);

// Tightens plain (unscaled) bound arrays of ncols columns kept outside a
// problem (a solve record's working bounds): 'L' max, 'U' min, 'B' both
// sides. No warm-start data is touched. 0, or ZRVERR_UNSUPPORTED as above.
int mipdata_tighten_record_bounds(Environment *env, int32_t ncols, double *lower, double *upper, int32_t count,
                                  const int32_t *indices, const char *letters, const double *values,
                                  const ImpliedBoundsArgs *implied);

// A bound-change list applied through the two edits above: to the
// problem's LP bounds (tightening only), or to bound arrays kept outside a
// problem. A null list changes nothing (0).
int mipdata_apply_bdlist(Environment *env, Problem *lp, const BoundChangeList *list,
                         const ImpliedBoundsArgs *implied);
int mipdata_apply_bdlist_local(Environment *env, int32_t ncols, double *lower, double *upper,
                               const BoundChangeList *list, const ImpliedBoundsArgs *implied);

// The bound a branching child receives on a column of type ctype at value:
// direction 'D' gives an upper bound (*letter 'U'), any other a lower bound
// ('L'). Binary: 0 down, 1 up; continuous: the value; integer: floor(value +
// 1e-10) down, one more up. letter may be null.
double branch_child_bound(char direction, char ctype, char *letter, double value);

// Regrows two arrays of 8-byte entries to capacity entries each (allocating
// absent ones). 0 with both stored and *cap = capacity; 1001 when either
// fails or capacity is negative or above 2^61 - 3 (what succeeded is stored,
// *cap stays).
int mip_grow_array_pair(void **first, void **second, int64_t *cap, int64_t capacity);
