// Scores of branching candidates: two numbers per candidate, the estimated
// objective rise of the down child and of the up child. The pseudo-cost rule,
// the strong-branching rule and the pseudo-reduced-cost rule rank candidates
// by them.
//
// A candidate is in play while its down score is 0 or more; a negative down
// score (-1) takes it out of play for every operation here, and nothing here
// puts it back. Candidate positions 0 to C-1 hold the column candidates
// (fractional integer columns), C to C+E-1 the indicator candidates.
//
// Product score P(d, u) = (max(d, 0) + 1e-6)(max(u, 0) + 1e-6); a runner-up at
// or above 0.9 b - 1.002001e-6 ties with the best score b.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipControl;
struct MipSolveRecord;
struct PseudoCostTable;
struct IndicatorData;
struct TickCounter;

// Charges n units of work to ticks, or to the process-wide counter when
// ticks is null.
void branch_charge(TickCounter *ticks, uint64_t n);

// The column a candidate-list entry stands for: the basic variable of the
// basis position when the LP holds a basic solution, else the entry itself.
int32_t branch_candidate_column(const Problem *lp, int32_t entry);
// The value of column candidate entry: the basic value of its position (or
// the column's primal value), over the column's scale factor when the LP is
// scaled.
double branch_candidate_value(const Problem *lp, int32_t entry);

// Adds strong-branching iterations to the run's total (nothing without a
// record). The total is one word that the workers of a parallel search add
// to and read atomically, without the record's lock.
void branch_add_sb_iterations(Environment *env, MipSolveRecord *solve, int64_t iterations);
// The run's strong-branching iteration total (0 without a record).
int64_t branch_sb_iterations(const MipSolveRecord *solve);

// The signed dual parts of the node LP in the control record: with s the
// objective sense and y_r the row duals, dual_neg[r] = max(-s y_r, 0) and
// dual_pos[r] = max(s y_r, 0). Nothing while dual_valid is set. The arrays
// grow to the LP's row capacity when short (1001 when they cannot). A
// solution that is not optimal gives zeros and leaves the flag clear. With
// hidden parameter 1017 at 2 or more and a factored basis the duals are
// first recomputed from the basic costs.
int branch_signed_dual_parts(Environment *env, Problem *lp, MipControl *control);

// Pseudo reduced costs of the C + E candidates in play: the base part from
// the pseudo-costs (pc_flag set: f pd and (1 - f) pu) or from the fractions
// (f 1e-4, (1 - f) 1e-4), plus for column candidates the dual part (objective
// and dual values of the column's rows), plus 1e-4 on each side. Indicator
// candidates need their owner's estimate: ZRVERR_UNSUPPORTED while it is
// absent. 0, 1001 or that status.
int branch_score_pseudo_reduced(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control,
                                const IndicatorData *ind, int32_t E, const double *x, int32_t C, const int32_t *list,
                                const double *frac, int pc_flag, double *down, double *up);

// Down and up distances of column j at x[j] (fraction f = x - floor(x + epint)
// in *frac): max(f, 0) and max(1 - f, 0), each lengthened by the average
// indicator violation at 0 and at 1 when the column controls indicator
// constraints (x[j] is restored).
void branch_distance_split(double epint, double eprhs, const IndicatorData *ind, double *x, int32_t j, double *down,
                           double *up, double *frac, TickCounter *ticks);

// Pseudo-cost estimate of moving column j by move (negative down): -move pd
// or move pu, where a current node-local per-unit gain of at least 1e-4
// replaces the table's value. The caller holds the table's read lock.
double branch_pc_estimate_local(const PseudoCostTable *table, const MipControl *control, int32_t j, double move);

// The first candidate in play with the largest product score (*best, -1 with
// none; *best_score may be null). On a near tie (*tie 1) every candidate in
// play below the threshold leaves play, and a preferred index still in play
// becomes the best; *best_score is the best product score in any case.
void branch_best_product(int32_t C, int32_t E, double *down, double *up, int32_t preferred, int32_t *best,
                         double *best_score, int *tie, TickCounter *ticks);

// Clique counts as the scores of the candidates in play: down = cliques
// holding the column's complemented literal, up = those holding its plain
// literal (0 while no owner counts cliques).
void branch_clique_scores(const Problem *lp, MipSolveRecord *solve, int32_t C, int32_t E, const int32_t *list,
                          double *down, double *up);

// Services of owners above or beside branching that the rules consult. Each
// owner installs its entry when the library loads; while an entry is unset
// the rules read it as "nothing known": no conflicts, no ordered-partition
// row branched, no symmetric columns. Clique counts and conflict scores are
// read through the direction rule's hooks (mip/branch/pseudo_costs.h). The indicator
// entries have no neutral answer: indicator data given while they are unset
// makes the rules return ZRVERR_UNSUPPORTED.
struct BranchExtHooks {
  // 1 when the solve record's conflict pool holds a conflict; the scores are
  // the direction rule's (branch_direction_hooks).
  int (*conflict_present)(Environment *env, const MipSolveRecord *solve);
  // Indicator constraints: penalties of n candidates (columns resolved by the
  // caller), the average violation of the constraints column j controls with
  // x as given (-1 when none is active), and the estimates added to an
  // indicator candidate's scores.
  int (*ind_branch_penalties)(Environment *env, Problem *lp, const IndicatorData *ind, int32_t n,
                              const int32_t *columns, const double *values, double tolerance, double *down, double *up);
  double (*ind_avg_violation)(const IndicatorData *ind, const double *x, int32_t j, double tolerance);
  int (*ind_controls)(const IndicatorData *ind, int32_t j);
  void (*ind_branch_estimate)(Environment *env, Problem *lp, const IndicatorData *ind, const MipControl *control,
                              int32_t j, const double *x, double *down, double *up);
};
extern BranchExtHooks branch_ext_hooks;
