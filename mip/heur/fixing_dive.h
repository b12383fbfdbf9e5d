// The restarting fixing dives (method ids 14 to 17): the integer columns are
// fixed one after another at chosen values, the bounds propagated after
// every fixing; a dive in which every candidate is fixed without a conflict
// is completed by an LP over the continuous columns. A conflict moves the
// failing candidate to the front of the order and the dive starts again,
// up to a limit of dives.
//
// The variants differ in the order and values of the fixings:
//   -1  each column towards the side with fewer locks;
//    0  towards its lower bound;
//    1  towards its upper bound;
//    2  guided by the node LP solution and its reduced costs (and by the
//       clique table once the solve record carries one).
//
// The dive's propagation (fixing_dive_propagation.cpp) keeps its own row
// activities over the dive's bound arrays, with undo trails for the
// changes of the current candidate, and reads the rows in the order of the
// solve record's row copy (binaries, then general integers, each by
// decreasing |a|, then the continuous columns).
#pragma once
#include <cstdint>

#include "mip/prop/propagation_queue.h"
#include "mip/prop/reversible_values.h"
#include "mip/run/propagation_view.h"

struct Environment;
struct Problem;
struct MipData;
struct MipSolveRecord;
struct HeurContext;
struct HeurStatBlock;

// The out-position of a dive that gives up.
constexpr int32_t FIXDIVE_GIVE_UP = 2100000000;
// The out-position of a dive that fixed every candidate.
constexpr int32_t FIXDIVE_ALL_FIXED = -1;

// One call of the restarting dives.
struct FixDiveCall {
  int32_t variant;         // -1, 0, 1 or 2
  int32_t dive_limit;      // dives at most
  int32_t conflict_limit;  // conflicts per dive
  // Feasibility mode: the objective is ignored (zero on the node LP, left
  // out of propagation) and the completion's solution goes straight to the
  // incumbent.
  int32_t feasibility;
  int32_t x_current;   // the control record's node_x holds the node LP's solution
  int32_t work_limit;  // the dives stop after their share of work from the third on
};

// The restarting dives on the context's node LP. 0 or a status (1001, an
// LP or bound-read status, the no-solution MIP status of a termination
// request); *found 1 when a solution was accepted, with its objective in
// *objective (1e75 otherwise). not_optimal (may be null) is set to 1 when
// an LP of variant 2 or of the completion was not solved to optimality.
// The node LP, its objective and objective limits come back on every path.
int heur_fixdive(const HeurContext *ctx, const FixDiveCall *call, int32_t *found, double *objective,
                 int32_t *not_optimal);

// The dive: fixes the count candidates of order at their targets (a target
// other than the lower bound fixes at the upper bound), propagating after
// each, on the bound arrays lower and upper (ncols entries, changed in
// place). *position: FIXDIVE_ALL_FIXED, the position of the candidate that
// failed both ways or passed the conflict limit, or FIXDIVE_GIVE_UP.
// Returns 0, 1001, or the no-solution MIP status of a termination request.
int heur_fixdive_run(Environment *env, const Problem *mip_problem, MipData *mip, MipSolveRecord *solve,
                     int32_t conflict_limit, int32_t count, const int32_t *order, const double *targets,
                     double *lower, double *upper, int32_t *position);

// A candidate of variants -1 to 1 with its sort key.
struct FixDiveKeyed {
  int64_t key;
  int32_t col;
};
// Sorts the count candidates by key ascending (equal keys by column) and
// shuffles each run of c equal keys with draws of the generator: for j = 0
// .. c-1 the entries at run positions c-1-j and (draw mod (c-j)) change
// places.
void fixdive_sort_candidates(int32_t count, FixDiveKeyed *cand, HeurStatBlock *generator);
// Moves the candidate at position k with its target to the front; the
// earlier ones move back by one.
void fixdive_move_to_front(int32_t *order, double *targets, int32_t k);

// The propagation state of one dive, apart for tests. Rows 0 .. m-1 are the
// problem's rows, row m the objective (minimisation form, constant
// included). Activities are kept as finite sums plus counts of infinite
// contributions, so a bound that leaves infinity never leaves drift behind.
struct FixDiveProp {
  Environment *env;
  TickCounter *ticks;
  PropWork work;  // the problem's view: column and row entries, sets, senses
  int32_t m, n;
  const char *types;     // the problem's column types (the row copy's groups)
  const int32_t *col_count;  // entries per column (from the work record's column starts)
  const double *rng;     // row ranges of 'R' rows (may be null)
  const double *obj;     // per column, the objective in minimisation form (n)
  double tol, int_tol, cutoff;
  double *lower, *upper;
  // Per row and the objective (m + 1): finite parts and infinite counts of
  // the minimum and maximum activity, the cached binary and integer scan
  // positions (-2 not yet computed, -1 exhausted) and the cached largest
  // |range x coefficient| of the continuous part (-1 not yet computed).
  double *min_sum, *max_sum;
  int32_t *min_inf, *max_inf;
  int32_t *pos_bin, *pos_int;
  double *cont_range;
  // Per row and the objective: where the general integers and the rest
  // begin among its entries.
  int64_t *int_start, *cont_start;
  // The objective's entries (columns with a nonzero coefficient, in the row
  // copy's order).
  int32_t obj_count;
  const int32_t *obj_cols;
  const double *obj_vals;
  RevArray rev_lower, rev_upper;  // the current candidate's changes
  PropQueue queue;                // upper sides 0..m-1, lower sides m..2m-1, sets 2m..
  int32_t *queue_items, *queue_marks;
  int32_t conflict;  // a set or row found the box empty
};

// Prepares prop over the problem and the bound arrays. 0 or 1001 (with
// everything taken so far released by fixdive_prop_free).
int fixdive_prop_init(FixDiveProp *prop, Environment *env, const Problem *mip_problem, MipSolveRecord *solve,
                      double *lower, double *upper, double cutoff);
void fixdive_prop_free(FixDiveProp *prop);
// Minimum and maximum activity of row r (m: the objective), -/+1e20 when a
// contribution is infinite.
double fixdive_min_activity(const FixDiveProp *prop, int32_t r);
double fixdive_max_activity(const FixDiveProp *prop, int32_t r);
// Sets one bound of column j ('L' lower, 'U' upper) to value through its
// trail and records the activity effect, queueing what it touches.
void fixdive_set_bound(FixDiveProp *prop, int32_t j, char kind, double value);
// Processes the queue: 0, 1 (conflict) or 2 (the objective's minimum
// activity above the cutoff plus tolerance).
int fixdive_propagate(FixDiveProp *prop);
// Undoes every change on both trails (activities back, caches of the
// touched rows reset) and forgets them.
void fixdive_undo(FixDiveProp *prop);
// Accepts the changes on both trails.
void fixdive_forget(FixDiveProp *prop);
// Tightens the columns of the objective row from slack s.
void fixdive_tighten_objective(FixDiveProp *prop, double s);
