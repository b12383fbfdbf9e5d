// Probing's work record and its propagation. Probing tentatively fixes a
// binary column (or assumes a row with a binary slack to be slack),
// propagates the trial on undo trails with row activities kept up to date
// per bound change, undoes it, and keeps what the trials prove.
//
// This propagation is probing's own: it records every bound change on the
// two trails (rev_lower, rev_upper) so that a trial is undone exactly, and
// updates the activities incrementally instead of recomputing them. The node
// propagation engine (mip/prop/bound_propagation.h) is a separate component
// with the same item layout:
//   row queue: item i and R + i for the two sides of row i, 2R + s for
//              special ordered set s (2R + sets items);
//   literal queue: item j for column j fixed at 0, n + j for column j at 1
//              (2n items).
// Sense 'L' raises a lower bound, 'U' lowers an upper bound. A fixing
// counter counts changes of binary columns (col_types 'B'), a tightening
// counter the others; counters and out flags may be null.
#pragma once
#include <cstdint>

#include "mip/prop/propagation_queue.h"
#include "mip/prop/reversible_values.h"
#include "mip/run/propagation_view.h"
#include "runtime/core.h"

struct PropQueue;
struct CliqueTable;
struct ImplicationTable;
struct AggForest;
struct RootBoundRecord;
struct GubLinkSet;
struct Problem;

// Activity count of a row left to the clause store (or not maintained): the
// row never propagates.
constexpr int32_t kProbeRowUntracked = 2100000000;

struct ProbeWork {
  // The problem's matrices, senses, types, tables and the bound arrays
  // (view.lower and view.upper: n columns, then R row slacks).
  PropWork view;
  // Row senses probing may turn into 'E' (R entries; view.row_senses reads
  // the same array).
  char *senses;
  // Types of the n columns and R row slacks: 'B' for a binary column or a
  // binary row slack (n + R entries).
  const char *var_types;
  // Row activities over the current bounds, taken toward a smaller
  // activity term by term; counts of infinite terms (R entries each).
  double *act_min;
  double *act_max;
  int32_t *inf_min;
  int32_t *inf_max;
  // The trails bound changes are recorded on.
  RevArray *rev_lower;
  RevArray *rev_upper;
  // Tables trials read (impls, view.cliques) and add to (new_*; null at a
  // tree node, where nothing is learned).
  const ImplicationTable *impls;
  ImplicationTable *new_impls;
  CliqueTable *new_cliques;
  AggForest *aggs;
  RootBoundRecord *rc_bounds;
  // 2n marks (block v, entry j: the literal of column j at v): a marked
  // literal has no clique or indicator to propagate and is never queued.
  // Null: every binary literal is queued.
  const int32_t *link_free;
  const GubLinkSet *gub;
  int32_t *gub_fix_list;  // room for n + 2 fixings
  int64_t gub_fix_capacity;
  // The reduced-cost test on trials (the run's switch, read once).
  int32_t cost_test;
  TickCounter *ticks;
};

// The activity of one row over the bounds, each term taken toward a
// smaller value: coefficient c (negated with negate) on column j uses the
// lower bound when c > 0, the upper bound otherwise; an infinite bound
// (|bound| >= 1e20) counts in *infinite instead of the sum. Charges
// 3 x len + 1.
void probe_row_activity(int64_t len, const int32_t *cols, const double *vals, const double *lower,
                        const double *upper, int negate, double *sum, int32_t *infinite, TickCounter *ticks);

// Fills act_min, act_max, inf_min, inf_max of every row over the current
// bounds. Rows the restricted matrix leaves out (long clause rows) get 0 and
// kProbeRowUntracked, unless all_rows is set.
void probe_activities_init(ProbeWork *w, int all_rows);

// Takes back the activity changes of every entry on the two trails (each
// bound from its trial value to its saved one), before prop_rev_undo puts
// the bounds back. Rows without maintained activity stay as they are.
void probe_undo_activities(ProbeWork *w);

// One bound change with its bookkeeping: lattice rounding, the clamp to the
// other bound, the trail, the queues and the activities.
void probe_set_bound(ProbeWork *w, PropQueue *rows, PropQueue *lits, int32_t j, char sense, double x,
                     int *infeasible, int64_t *fixed, int64_t *tightened);
// probe_set_bound plus the clique, implication (follow set) and indicator
// consequences of a binary column.
void probe_apply_bound(ProbeWork *w, int32_t j, char sense, double x, PropQueue *rows, PropQueue *lits, int follow,
                       int *infeasible, int64_t *fixed, int64_t *tightened);
// Makes false every other literal of the cliques holding column j at v.
void probe_clique_fix(ProbeWork *w, const CliqueTable *table, PropQueue *rows, PropQueue *lits, int32_t j, int32_t v,
                      int *infeasible, int64_t *fixed, int64_t *tightened);
// The indicator constraints a fixing of binary j activates.
void probe_indicator_fix(ProbeWork *w, PropQueue *rows, PropQueue *lits, int32_t j, char sense, int *infeasible,
                         int64_t *fixed, int64_t *tightened);
// One side of one row: side 0 reads it as sum a x <= rhs from its minimum
// activity, side 1 as sum -a x <= -rhs from its maximum.
void probe_row_side(ProbeWork *w, int32_t row, int32_t side, PropQueue *rows, PropQueue *lits, int *infeasible,
                    int64_t *fixed, int64_t *tightened);
// The implications of the binary columns on both trails (upper trail:
// premise value 0, then lower trail: premise value 1).
void probe_implication_pass(ProbeWork *w, PropQueue *rows, PropQueue *lits, int *infeasible, int64_t *fixed,
                            int64_t *tightened);
// Runs both queues to exhaustion; both are empty afterwards.
void probe_propagate(ProbeWork *w, PropQueue *rows, PropQueue *lits, int *infeasible, int64_t *fixed,
                     int64_t *tightened);
// Applies a list of bound changes and propagates: direct, each through
// probe_set_bound; else through probe_apply_bound, the implication pass and
// a mark of both trails.
void probe_apply_list(ProbeWork *w, PropQueue *rows, PropQueue *lits, int32_t count, const int32_t *cols,
                      const char *senses, const double *values, int direct, int *infeasible, int64_t *fixed,
                      int64_t *tightened);
