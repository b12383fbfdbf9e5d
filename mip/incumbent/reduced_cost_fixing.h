// Reduced-cost fixing. The reduced costs of an optimal LP relaxation bound
// how much the objective rises when a nonbasic column leaves the bound at
// which it sits; with the gap between the cutoff and the LP objective they
// fix binary columns and tighten the bounds of other columns, at a node on
// the node LP and at the root on the run's global bounds. The root also
// records per-column objective bounds in the root bound record
// (mip/incumbent/root_bound_fixing.h), which later cutoffs turn into fixings.
//
// The strength of a nonbasic column is the objective increase per unit of
// moving it away from the bound at which it sits, in the internal
// minimisation sense: the reduced cost signed by the column's status (at its
// lower or its upper bound) and by the objective sense, never negative.
// Cliques and implications strengthen it: a binary whose literal would be
// forced off by another column's move inherits that column's strength.
// Values are in the user's scale.
//
// An LP that is not optimal or has no duals or no basis is left alone
// (result 0).
#pragma once
#include <cstdint>

#include "mip/incumbent/root_bound_fixing.h"
#include "runtime/core.h"

struct Problem;
struct MipControl;
struct MipData;
struct MipSolveRecord;
struct MipLpContext;
struct BoundChangeList;
struct SymmPatternSet;

// The cliques of the run as the strengthening reads them; their owner fills
// the view. A member number k > 0 is column k - 1, k < 0 column -k - 1
// complemented.
struct RcCliqueView {
  const void *table;
  // The cliques holding the literal of column j that is 1 when the column is
  // at value (1: the plain literal, 0: the complemented one).
  int32_t (*cliques_of)(const void *table, int32_t j, int value, const int32_t **ids);
  int32_t (*members)(const void *table, int32_t clique, const int32_t **members);
};

// One implication on a column as the strengthening reads it: when the
// implying column takes value, the column is bounded by bound (from below
// when the column sits at its lower bound, from above at its upper bound).
struct RcImplication {
  int32_t column;
  double value;
  double bound;
  // Entries of the table the view read to come to this one, those it
  // passed over included (also set at the end of a list): the work count.
  int64_t read;
};

// The implications of the run, walked per column: first gives the first
// implication on column i that matters at its lower (side 0: the lower
// bounds implied on i) or upper (side 1: the upper bounds) bound, next the
// one after entry; each fills *out and answers a handle, negative at the end.
struct RcImplicationView {
  const void *table;
  int64_t (*first)(const void *table, int32_t i, int side, RcImplication *out);
  int64_t (*next)(const void *table, int64_t entry, RcImplication *out);
};

// What the strengths read of the run besides the LP: the extended column
// types (columns, then one per row slack), the run's row count, and the
// cliques and implications (either may be null: none).
struct RcStructure {
  const char *ext_types;
  int32_t rows;
  const RcCliqueView *cliques;
  const RcImplicationView *implications;
};

// The owners of the cliques and the implications fill the views of a run
// (1 when they did, 0 for none); unset: none.
struct RcStructureHooks {
  int (*cliques)(const MipSolveRecord *solve, RcCliqueView *view);
  int (*implications)(const MipSolveRecord *solve, RcImplicationView *view);
};
extern RcStructureHooks rc_structure_hooks;

// Strengths of the columns of lp into strength (n), with reference values
// (the value at which a column counts as fixed, 1e75 for none) when ref is
// given, and row strengths when rows is given (that array also needs ref).
// Uses two scratch arrays of the control record. 0, or 1001 with nothing
// changed when scratch memory runs out.
int mipdata_rc_tighten_with(Environment *env, Problem *lp, const RcStructure *structure, MipControl *control,
                       const char *ctype, double *strength, double *rows, double *ref, TickCounter *ticks);

// The same with the run's structure: the extended column types of its shared
// slots, its row count and the views its owners give. env is the caller's
// (a worker's own on its node LP): the reading of the LP's solution is
// charged to it, never to the environment that made the problem.
int mipdata_rc_tighten(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control, const char *ctype,
                       double *strength, double *rows, double *ref, TickCounter *ticks);

// 1 when the run fixes columns by reduced costs: the hidden switch 2091 is
// positive (its default) and the incumbent prunes the tree (2112).
int mipdata_rc_fixing_on(Environment *env);

// Node fixing with gap g (cutoff minus node LP objective): binaries whose
// strength exceeds g are fixed at their reference value, integer columns get
// the bound the gap allows; each change is applied to the node LP at once
// and merged into the node's list, and the node LP's solution status is
// cleared when anything changed. 0, 1001, or the merge's status.
int mipdata_rc_fixing_node_with(Environment *env, Problem *node_lp, const RcStructure *structure,
                                BoundChangeList *list, const char *ctype, MipControl *control, double g);

// The same on a run: the node problem's control record gives the scratch.
int mipdata_rc_fixing_node(Environment *env, Problem *node_lp, MipSolveRecord *solve, BoundChangeList *list,
                           const char *ctype, MipData *mip, double g);

// What the root operations work on: the run's global bounds and root bound
// record, the control record for scratch, the LP objective z and the active
// cutoff (both in the minimisation sense), and the problem's symmetry record.
struct RcRootArgs {
  RtboundTarget target;
  RootBoundRecord *record;
  MipControl *control;
  double z;
  double cutoff;
  const SymmPatternSet *symmetry;
  // The working types (columns the cuts and propagation treat as integral
  // are 'B' or 'I' there, also when the model keeps them continuous); null:
  // the target's types. A tightened bound of such a column is rounded.
  const char *integral_types = nullptr;
};

// Root fixing: records z + strength in the root bound record for every
// column with a reference value (rows at n + row), tightens the global
// bounds of non-binary columns when the cutoff is below 1e74, then applies
// the root bound record without the restart check.
int mipdata_rc_fixing_root_with(Environment *env, Problem *root_lp, const RcStructure *structure,
                                const RcRootArgs *args);

// The same on a run: z is the control record's LP objective, the cutoff the
// incumbent's active cutoff, the symmetry record the problem's.
int mipdata_rc_fixing_root(Environment *env, Problem *lp, Problem *root_lp, MipSolveRecord *solve,
                           MipControl *control);

// Node-to-root bounds: the node LP objective z corrected to the global
// bounds gives, for every nonbasic non-continuous column, a bound on moving
// it off its global bound, recorded under the record's lock when it beats
// the run's best bound; then the record is applied with the restart check.
int mipdata_rc_node_root_bounds_with(Environment *env, Problem *node_lp, const char *ctype, const RcRootArgs *args,
                                     double best_bound);

// The same on a run. When the hidden parameter 1017 is positive the LP is
// first solved again (with it at 0) through the node LP solve's hook and its
// objective replaces the control record's; a failing solve ends the
// operation with its status.
int mipdata_rc_node_root_bounds(Environment *env, Problem *node_lp, Problem *solve_lp, MipData *mip,
                                MipLpContext *ctx, MipSolveRecord *solve);

// The reduced-cost inequality of an optimal LP: objective >= constant +
// sum coefficient_k x_k over the LP's bound box. No operation builds one
// yet; the readers of its shared slot accept its absence.
struct ReducedCostRow {
  int32_t count;
  double constant;  // -1e75 until filled
  int32_t *columns;
  double *coefficients;
};
void mipdata_rc_row_free(ReducedCostRow **row);
