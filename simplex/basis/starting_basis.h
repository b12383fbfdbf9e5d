// Starting bases of the simplex methods: the entry that keeps an existing
// basis or tries the builders in a fixed order and ends with the slack basis,
// the default nonbasic status of a column, and the crash tools the builders
// share (candidate ranking and greedy triangular completion). Called by the
// primal and dual drivers, the pivot interfaces and the carrying of a start
// into a presolved problem.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

// State of the triangular completion, one per row.
struct CrashRowRecord {
  double pivot_limit;     // largest magnitude a further basic column may have here: 1% of the pivot
  int32_t basic_entries;  // basic columns with an entry in this row
  int32_t covered;        // a basic column took this row as its pivot row
};

// Ranking variants of the crash candidates.
enum : int32_t {
  SPLX_RANK_STORED = 0,        // stored basis: the nonbasic columns, objective term
  SPLX_RANK_PRIMAL_CRASH = 1,  // all columns, objective term, dense user columns last
  SPLX_RANK_DUAL_CRASH = 2,    // all columns, penalty from the entry counts
};

// Fills the status array (one per column up to the column end; it grows with
// appended unit columns) and the header (m entries) with a starting basis:
// the existing one when use_advanced is set and the problem holds a basic
// solution, else the first builder that succeeds, else the slack basis.
// 0, or 1001 when the slack basis finds no room for its unit columns.
// *factored (when given) tells whether the problem's factor now stands for
// the header: true after a stored basis was installed, whose installation
// ends with its factorization, so that the caller need not factor it again.
int splx_build_start_basis(Environment *env, Problem *lp, int32_t *status, int32_t *head, int use_advanced,
                           bool *factored = nullptr);
// The slack basis: 'L' and 'G' rows take their slack, every other row a new
// unit column. 0 or 1001.
int splx_slack_basis(Environment *env, Problem *lp, int32_t *status, int32_t *head);
// Default nonbasic status of structural column j.
void splx_default_nonbasic_status(const LpData *d, int32_t j, int32_t *status);
// Orders count candidate columns (given in ascending column order) into
// ranked: four classes by their bounds, each sorted by its penalty. 0 or 1001.
int splx_crash_rank_candidates(Environment *env, Problem *lp, int32_t variant, const int32_t *candidates,
                               int32_t count, int32_t *ranked, TickCounter *ticks);
// Extends the partial basis held in the first *nbasic header entries with
// ranked candidates while fewer than m columns are basic. rows holds m
// records; exclude (one flag per column) may be null.
void splx_crash_complete(Problem *lp, int32_t *status, int32_t *head, int32_t *nbasic, const int32_t *ranked,
                         int32_t count, CrashRowRecord *rows, const int32_t *exclude, TickCounter *ticks);

// Builders tried by splx_build_start_basis, in this order: 0 when they
// installed a basis, else non-zero (the next way is tried).
int splx_install_advanced_basis(Environment *env, Problem *lp, int32_t *status, int32_t *head);
int primal_superbasis_build(Environment *env, Problem *lp, int32_t *status, int32_t *head);
int dual_superbasis_build(Environment *env, Problem *lp, int32_t *status, int32_t *head);
int primal_crash_basis(Environment *env, Problem *lp, int32_t *status, int32_t *head);
int dual_crash_basis(Environment *env, Problem *lp, int32_t *status, int32_t *head);

// ---------------------------------------------------------------------------
// Tools the builders share (simplex/basis/start_tools.cpp).

// Row of an internal column: the row of a range column's single entry, or the
// row of a slack or unit column.
int32_t splx_column_row(const LpData *d, int32_t j);

// How splx_keep_pivoted treats the result of a trial factorization.
struct SplxKeepRule {
  double row_limit;        // pivot limit of every row before the kept columns are counted
  double slack_limit;      // limit of a row whose slack or unit column is kept
  int32_t default_status;  // a rejected structural column takes its default status (else 0)
  int32_t recreate_units;  // unit columns are dropped and the kept ones made anew for their rows
};
// After a trial factorization of the first *nbasic header entries
// (col_flags per position, row_flags per row: 1 when given a pivot): resets
// the row records (covered exactly where a pivot fell), keeps the pivoted
// columns in order, counting their entries, and makes each rejected column
// nonbasic, flagging it in exclude (one per column) when it is a base
// column. Returns the number of rejected columns, or -1 when a unit column
// finds no room.
int32_t splx_keep_pivoted(Problem *lp, int32_t *status, int32_t *head, int32_t *nbasic, const int *col_flags,
                          const int *row_flags, CrashRowRecord *rows, int32_t *exclude, const SplxKeepRule *rule);
// Gives the uncovered rows, in order, new basic unit columns while fewer
// than m columns are basic and the columns from the first slack column on
// number fewer than m. 0 or 1001.
int splx_fill_unit_columns(Problem *lp, int32_t *status, int32_t *head, int32_t *nbasic, CrashRowRecord *rows);
// Factors the m header columns with lu_factor_basis (Markowitz threshold
// *markowitz, in and out; second tolerance tol); *ratio (may be null) gets
// the ratio of the largest to the smallest pivot. The factorization's result.
int splx_start_refactor(Problem *lp, int32_t *status, int32_t *head, double *markowitz, double tol, double *ratio);
// Trial factorization of the first count header entries with
// lu_factor_given_basis; col_flags (count) and row_flags (m) receive the
// pivots. The factorization's result.
int splx_start_trial_factor(Problem *lp, int32_t *status, int32_t *head, int32_t count, int *col_flags,
                            int *row_flags, double markowitz, double tol);
// Discards the problem's factor.
void splx_start_discard_factor(Problem *lp);
// Factors a complete crash basis and judges it: 0 when the factorization
// succeeds with a pivot ratio of at most 1000 and a condition estimate of at
// most 1e10; otherwise the factor is discarded and the answer is 1 (the
// factorization failed or the ratio is too high) or 2 (the condition).
int splx_crash_factor_checked(Environment *env, Problem *lp, int32_t *status, int32_t *head);

// Scratch of a builder, freed with it: candidate and ranked columns (base
// columns), exclusion flags (one per column of the capacity), trial pivot
// flags by position and by row, and one record per row.
struct SplxStartScratch {
  int32_t *candidates = nullptr, *ranked = nullptr, *exclude = nullptr;
  int *col_flags = nullptr, *row_flags = nullptr;
  CrashRowRecord *rows = nullptr;
  // 0 or 1001.
  int alloc(const LpData *d);
  ~SplxStartScratch();
};

// Shared superbasis tools (simplex/basis/primal_superbasis.cpp).
// Rebuilds the primal superbasic list from the start values for the columns
// with status 3. 0 or the error of an insertion.
int splx_superbasics_from_start(Environment *env, Problem *lp);
// Ranking by distance to the bounds over the reduced cost of the start (both
// primal values and duals): key per base column, order descending.
void splx_superbasis_rank(Problem *lp, double *key, int32_t *order, TickCounter *ticks);
// Turns the ranked candidate header (*count entries, order over t base
// columns) into a nonsingular factored basis. 0, 1001 or 9001.
int splx_superbasis_factor_repair(Environment *env, Problem *lp, const int32_t *order, int32_t *count,
                                  int32_t *head, int32_t *status);
