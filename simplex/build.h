// Starting bases of the simplex methods: the entry that keeps an existing
// basis or tries the builders in a fixed order and ends with the slack basis,
// the default nonbasic status of a column, and the crash tools the builders
// share (candidate ranking and greedy triangular completion). Called by the
// primal and dual drivers, the pivot interfaces and the carrying of a start
// into a presolved problem.
#pragma once
#include <cstdint>

#include "simplex/records.h"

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
int splx_build_start_basis(Environment *env, Problem *lp, int32_t *status, int32_t *head, int use_advanced);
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
