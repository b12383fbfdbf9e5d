// Pseudo-costs: per column, how much the node LP objective grew per unit of
// branching distance when the column was branched down and when it was
// branched up, and the rule that picks which child of a variable branching
// is processed first.
//
// One shared table hangs on the MIP solve record (MipSolveRecord::
// pseudocosts); every tree worker works on a copy of its own. The worker
// synchronisation turns a worker copy into the observations it gathered since
// it last equalled the shared table (merge_counts), adds them into the shared
// table (merge_values) and refreshes the copy (copy). Observations come from
// solved child LPs, strong-branching trials and children that branching
// prunes at the cutoff.
//
// A column's value in one direction is "initialised" once its count in that
// direction is non-zero; an uninitialised column reads the direction's
// average instead. Every per-column value and both averages stay at least
// 1e-4 after any update or merge. The running averages weigh at most 1000
// earlier observations, so the table keeps two values and two counts per
// column however long the search runs.
//
// Node-local gains (MipControl::local_pc_*) hold the per-unit gains strong
// branching measured at the node in process; they are current while their
// node stamp equals MipControl::node_id, and then take precedence over the
// table's values in the direction rule and in candidate scoring.
//
// Updates take the table's write lock; reads take no lock (each word is
// loaded whole, see pseudo_costs.cpp); merge and copy take no lock of the
// tables (the synchronisation holds the solve record's lock). Loading this
// file's object installs the solve record's free hook and
// the worker-copy hooks (copy, three-phase sync).
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/mt/locks.h"

struct MipControl;
struct MipSolveRecord;
struct Problem;

// The smallest value a per-column pseudo-cost or an average takes.
constexpr double PSEUDOCOST_FLOOR = 1e-4;
// Observation weight cap of the running averages.
constexpr int64_t PSEUDOCOST_WEIGHT_CAP = 1000;

// One allocation: the record, the lock storage right behind it, then the four
// arrays, each starting on a 16-byte boundary.
struct PseudoCostTable {
  RwLock *lock;          // storage inside the allocation
  int32_t ncols;
  double *down;          // per-unit down pseudo-cost per column
  double *up;            // per-unit up pseudo-cost per column
  int64_t *down_count;   // observations of the column's down branch
  int64_t *up_count;     // observations of the column's up branch
  double avg_down;       // running average of all down observations
  double avg_up;
  int64_t total_down;    // observations that entered the down average
  int64_t total_up;
};

// A table for the problem's column count: every value and both averages 1e-4,
// counts and totals 0. 0; 1001 without memory or the lock's status, with
// *out null.
int branch_pseudocost_create(Environment *env, PseudoCostTable **out, const Problem *lp);
// Same for an explicit column count (n >= 0).
int branch_pseudocost_create_n(Environment *env, PseudoCostTable **out, int32_t ncols);
// Destroys the lock and frees the table; the pointer becomes null. Nothing
// for a null address or table.
void branch_pseudocost_free(PseudoCostTable **table);
// A worker copy of src for the problem's column count: null and 0 without a
// source; else a new table filled from src under src's read lock (arrays of
// the smaller column count, the four scalars). 1001 or the lock status with
// *out null.
int branch_pseudocost_clone(Environment *env, PseudoCostTable **out, const Problem *lp, PseudoCostTable *src);
int branch_pseudocost_clone_n(Environment *env, PseudoCostTable **out, int32_t ncols, PseudoCostTable *src);
// Column count; 0 for no table.
int32_t branch_pseudocost_count(const PseudoCostTable *table);
// -x * down value for x < 0, x * up value otherwise (averages for an
// uninitialised column). table must exist.
double branch_pseudocost_estimate(Environment *env, PseudoCostTable *table, int32_t j, double x);
// The column's down and up values as read by the rules (averages when
// uninitialised).
double branch_pseudocost_down_value(const PseudoCostTable *table, int32_t j);
double branch_pseudocost_up_value(const PseudoCostTable *table, int32_t j);
// Averages: 1e-4 for no table.
double branch_pseudocost_avg_down(const PseudoCostTable *table);
double branch_pseudocost_avg_up(const PseudoCostTable *table);
// Observation counts of a column (no lock); 0 for no table.
int64_t branch_pseudocost_count_down(const PseudoCostTable *table, int32_t j);
int64_t branch_pseudocost_count_up(const PseudoCostTable *table, int32_t j);

// Records one observation: objective change g over the signed distance b
// (b <= -1e-10 down, b >= 1e-10 up, distances clamped to magnitude >= 1e-5).
// Nothing when infeasible is set without estimated. g >= 1e37 or |b| < 1e-10
// is void (per-unit gain -1, the table unchanged). An estimated observation
// moves the column's value, count and the total but not the average. With
// record_local the control record's node-local entry of j takes the node
// counter as node stamp, iter_stamp as iteration stamp and the per-unit gain
// (-1 when void) on the side of b. control may be null without record_local.
void branch_pseudocost_update(Environment *env, PseudoCostTable *table, MipControl *control, int32_t j,
                              int64_t iter_stamp, int record_local, double g, double b, int infeasible,
                              int estimated);

// Worker synchronisation (no locks; see the file comment). merge_counts
// turns worker into its contribution over base; merge_values adds a
// contribution into shared and returns the last average it computed, or x
// when nothing merged; copy makes target equal source. Each does nothing when
// both tables are the same.
void branch_pseudocost_merge_counts(PseudoCostTable *base, PseudoCostTable *worker, TickCounter *ticks);
double branch_pseudocost_merge_values(PseudoCostTable *shared, PseudoCostTable *contribution, TickCounter *ticks,
                                      double x);
void branch_pseudocost_copy(const PseudoCostTable *source, PseudoCostTable *target, TickCounter *ticks);

// Neighbouring owners' tie-breakers of the direction rule: the numbers of
// cliques holding the column's plain and complemented literal, and the
// column's down- and up-branch conflict scores. While unset the rule sees
// equal counts and equal scores.
struct BranchDirectionHooks {
  void (*clique_counts)(MipSolveRecord *solve, int32_t j, int64_t *plain, int64_t *complemented);
  void (*conflict_scores)(Environment *env, MipSolveRecord *solve, int32_t j, double *down, double *up);
};
extern BranchDirectionHooks branch_direction_hooks;

// The child of a variable branching on column j at unscaled LP value x to
// process first: 'U' or 'D', never 'N'. Compares f * pd with (1 - f) * pu
// (f = x - floor(x + EPINT), node-local gains when current), decisive when
// they differ by max(1e-4, (|node_obj| + 1) 1e-6) or forced is set; then
// clique counts, conflict scores, and finally 'U' iff f > 0.5. The table is
// the worker solve record's.
char mip_pseudocost_direction(Environment *env, MipSolveRecord *solve, const MipControl *control, int32_t j,
                              int forced, double x);
// The direction rule of the control record's ZRV_PARAM_BRDIR: -1 'D', 1 'U',
// 0 the pseudo-cost rule above (solve record without table: 'U' iff the
// fractional part exceeds 0.5).
char mip_branch_direction(Environment *env, MipSolveRecord *solve, const MipControl *control, int32_t j,
                          int forced, double x);
