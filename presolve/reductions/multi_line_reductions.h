// Reductions of the LP presolve that look at more than one row or column at a
// time: parallel rows and duplicate columns (one detection routine for both
// orientations), ranged rows from parallel inequality pairs, column
// singletons (implied free and slack), singleton rows and the shared bound
// tightening, implied column bounds, the implied-bound row check, dominated
// columns and dual fixing, dual bounds, and the small routines the MIP
// presolve shares with them.
//
// Callers: the LP presolve driver (presolve/driver/presolve.cpp) runs them in its
// rounds and passes; the MIP and QP presolves call the same entries; bound
// strengthening, probing and the constraint extensions call
// presolve_tighten_bound_from_row and presolve_column_implied_bounds, whose
// argument lists therefore stay as they are.
//
// Every reduction edits the working problem of PresolveData only through the
// frame's primitives (removal, fixing, marking), hands every column whose
// entry count drops to zero to presolve_empty_column, leaves its undo records
// on the postsolve stacks and sets the fate codes crush and uncrush read.
// Statuses: 0, 1001 out of memory, 1012 size limit, 1117 infeasible, 1101
// infeasible or unbounded, or the status of a primitive.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;
struct Problem;

// ---------------------------------------------------------------------------
// Parallel-vector detection (presolve/reductions/parallel_vectors.cpp).

// Pair handler of one orientation: compares vectors p and q itself, acts on
// them, sets *compared to 1 when it treated them as a comparable pair and,
// when ratio_out is given, writes a group ratio (0 from the row handler).
typedef int (*ParallelPairHandler)(Environment *env, Problem *lp, const int64_t *beg, const int64_t *end,
                                   const int32_t *ind, const double *val, int32_t p, int32_t q, int *compared,
                                   double *ratio_out);

// Finds pairs of rows (mode 1) or columns (mode 0) whose active entries are
// proportional and hands each pair to the orientation's handler. Buckets by
// active count, then by the support hash, runs of 7 or more split by a
// coefficient key from seeded pseudo-random weights, chains inside the
// remaining runs. 0, 1001 or the first non-zero status of a handler.
int presolve_parallel_vectors(Environment *env, Problem *lp, int mode, int32_t other_count, int32_t vector_count,
                              const int64_t *beg, const int64_t *end, const int32_t *ind, const double *val,
                              int32_t *own_active, int32_t *other_active, const double *own_value,
                              int32_t listed_count, const int32_t *listed);
// 1 when the active entries (other_active > 0) of p and q are proportional
// (val_p = ratio * val_q within 1e-10); *ratio the mean quotient when the
// spread is at most 1 %, else 0.
int presolve_vector_ratio(const int64_t *beg, const int64_t *end, const int32_t *ind, const double *val,
                          const int32_t *other_active, int32_t p, int32_t q, double *ratio, TickCounter *ticks);
// Key of a vector's active support: sqrt(sum (i+1)) + sqrt(sum 1/(i+1)).
double presolve_support_hash(const int32_t *other_active, int64_t length, const int32_t *indices);

// Row-mode handler: contradiction (1117), redundancy, an equality forced by
// two opposite inequalities (kind 22) or a range pair for presolve_ranged_rows.
int presolve_parallel_row_pair(Environment *env, Problem *lp, const int64_t *row_beg, const int64_t *row_end,
                               const int32_t *row_ind, const double *row_val, int32_t a, int32_t b, int *compared,
                               double *ratio_out);

// Removes a redundant row without a fate code: its columns lose one entry
// each and a column left without entries goes to presolve_empty_column.
int presolve_drop_redundant_row(Environment *env, PresolveData *d, int32_t r);

// ---------------------------------------------------------------------------
// Duplicate columns (presolve/reductions/duplicate_columns.cpp).

// Column-mode handler: unboundedness (1101), fixing one column at a bound,
// merging (kind 21) or merging with a shift (kind 19); integer merges in a MIP.
int presolve_duplicate_column_pair(Environment *env, Problem *lp, const int64_t *col_beg, const int64_t *col_end,
                                   const int32_t *col_ind, const double *col_val, int32_t e, int32_t f, int *compared,
                                   double *ratio_out);
// Fixes col at its lower bound (position 0), upper bound (1) or 0 (2) and
// removes it: a full record of the given kind (4, 5, 12) in an LP, a light
// fixing in a MIP.
int presolve_fix_column_recorded(Environment *env, PresolveData *d, int32_t col, int kind, int position);
// Undo record of a merge of f into e (kinds 19 and 21); both fates become -5.
int presolve_record_column_pair(PresolveData *d, int kind, int32_t e, int32_t code_e, int32_t f, int32_t code_f,
                                double r, double value_e, double value_f);

// ---------------------------------------------------------------------------
// Column growth and ranged rows (presolve/reductions/ranged_rows.cpp).

// Room for n more columns beyond col_count (col_count itself unchanged):
// 0, 1012 past 2^31-1 columns, or 1001.
int presolve_grow_columns(PresolveData *d, int32_t n, TickCounter *ticks);
// Array growers: an absent array stays absent; entries [used, old_cap) are
// zeroed and the array reallocated to new_cap elements (1001 keeps the old).
int presolve_grow_array_i64(int64_t **array, int64_t used, int64_t old_cap, int64_t new_cap, TickCounter *ticks);
int presolve_grow_array_f64(double **array, int64_t used, int64_t old_cap, int64_t new_cap, TickCounter *ticks);
int presolve_grow_array_i32(int32_t **array, int64_t used, int64_t old_cap, int64_t new_cap, TickCounter *ticks);
// Undo record (kind 25, or a light record in a MIP) of column col whose value
// postsolve reads off row row (row < 0: no row).
int presolve_record_slack_column(PresolveData *d, int32_t row, int32_t col, TickCounter *ticks, double factor);
// Turns the recorded parallel row pairs into an equality plus a bounded
// range column "Rg<row>" each: 0, 1001, 1012 or a status of
// presolve_empty_column.
int presolve_ranged_rows(Environment *env, Problem *lp);

// ---------------------------------------------------------------------------
// Column singletons (presolve/reductions/column_singletons.cpp).

// Implied-free column singletons substituted out through their row (kind 11).
int presolve_free_column_singletons(Environment *env, PresolveData *d, double *lb, double *ub);
// The same with the working bounds of the record.
int presolve_free_column_singletons_pd(Environment *env, PresolveData *d);
// Column singletons of equality rows acting as the row's slack (kinds 13/14).
int presolve_slack_singletons(Environment *env, PresolveData *d);
// Dual arguments on single columns: fixing (kinds 4/5), rows made equalities,
// free columns removed with their rows (kinds 1/2).
int presolve_dominated_columns(Environment *env, PresolveData *d);

// ---------------------------------------------------------------------------
// Rows, bounds and implied bounds (presolve/prerows.cpp, presolve/reductions/bounds_from_rows.cpp).

// Singleton rows turned into bounds (kinds 6/7/8).
int presolve_row_implied_bounds(Environment *env, Problem *lp);
// Tightens column col to [new_lb, new_ub] (a side that should not move is
// passed as its current or an infinite value); row names the implying row in
// messages (may be out of range). exact selects the 1e-10 thresholds instead
// of the relative ones; *counter (may be null) grows by the sides changed.
// 0 or 1117.
int presolve_tighten_bound_from_row(Environment *env, PresolveData *d, int32_t col, int32_t row, int exact,
                                    int64_t *counter, double new_lb, double new_ub);
// Bounds the rows imply for column col (lb/ub: the arrays to use for the
// column itself): -1e20/1e20 when nothing is implied.
void presolve_column_implied_bounds(PresolveData *d, int32_t col, char type, int use_lattice, const double *lb,
                                    const double *ub, double *out_lo, double *out_hi, int use_objective,
                                    TickCounter *ticks);
// 1 when b/a and every val[k]/a of an active column are integral and every
// active column is integer-like.
int presolve_row_integral_after_division(int64_t n, const int32_t *ind, const double *val, const int32_t *col_active,
                                         const char *col_type, TickCounter *ticks, double a, double b);
// Drops the column's upper (upper 1) or lower bound to infinity, moving its
// contribution in its rows' activity bounds to the infinite counts.
void presolve_relax_column_bound(PresolveData *d, int32_t col, int upper, TickCounter *ticks);
// Second pair of bound arrays of a (reduced) problem: bounds implied by the
// rows become infinite. 0 or 1001.
int presolve_reduced_free_bounds(Problem *reduced, TickCounter *ticks);
// Implied bounds of every column by propagation through the rows; the
// arrays take col_count entries (upper first). 0 or 1001.
int presolve_implied_free_bounds(PresolveData *d, double *upper, double *lower, TickCounter *ticks);
void presolve_set_implied_bound(PresolveData *d, int32_t *queue_len, int32_t *queue, unsigned char *marks,
                                int32_t col, double *bound, double value, int is_upper, TickCounter *ticks);
// Redundant or infeasible inequality rows under the rows' implied bounds.
int presolve_implied_bound_rows(Environment *env, Problem *lp);
void presolve_compute_implied_bounds(PresolveData *d, double *iub, double *ilb, int *list_mode, int32_t *row_list,
                                     int32_t *row_list_count, TickCounter *ticks);
void presolve_implied_bound_candidates(PresolveData *d, int with_columns, int *list_mode, int32_t *count,
                                       TickCounter *ticks);

// ---------------------------------------------------------------------------
// Dual bounds (presolve/reductions/dual_bounds.cpp).
int presolve_dual_bound_reductions(Environment *env, Problem *lp);
void presolve_make_row_equality(PresolveData *d, int32_t row, int32_t *list_len, const double *y_lo,
                                const double *y_hi, unsigned char *marks, double opt_tol, int32_t *list,
                                const int64_t *row_beg, const int64_t *row_end, const int32_t *row_ind,
                                const int32_t *col_active, char *row_sense, int64_t *changes, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Shared routines of the MIP presolve (presolve/working/mip_presolve_support.cpp).
int presolve_push_product_record(PresolveData *d, int32_t new_col, int32_t col1, int32_t col2, double coef);
int presolve_push_disagg_record(PresolveData *d, int32_t new_col, int32_t col1, int32_t col2, TickCounter *ticks);
int presolve_worklists_alloc(Environment *env, PresolveData *d);
void presolve_worklists_free(PresolveData *d);
int presolve_neighbour_list(int *valid, int32_t *count, int32_t *list, int32_t n_a, int32_t n_b, int32_t n_listed,
                            const int32_t *listed, const int64_t *a_beg, const int64_t *a_end,
                            const int32_t *a_ind, const int64_t *b_beg, const int64_t *b_end, const int32_t *b_ind,
                            int32_t *a_count, int32_t *b_count, int restrict_mode, TickCounter *ticks);
void presolve_probe_candidate_list(int *valid, int32_t *count, int32_t *list, int32_t n_a, int32_t n_b,
                                   int32_t n_listed, const int32_t *listed, int32_t m_listed,
                                   const int32_t *listed_b, const int64_t *b_beg, const int64_t *b_end,
                                   const int32_t *b_ind, int32_t *a_count, int32_t *b_count, TickCounter *ticks);
double presolve_col_max_abs(const PresolveData *d, int32_t col, TickCounter *ticks);
