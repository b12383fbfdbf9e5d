// Choosing how a fractional node branches.
//
// The control record's var_sel picks the rule: -1 minimum infeasibility (with
// the branching direction), 1 maximum infeasibility, 2 pseudo-costs with
// reliability strong branching, 3 strong branching (rule 2 when the LP has
// not changed since the last strong-branching pass), 4 pseudo reduced
// costs; any other value chooses nothing. The chosen column's two children
// are written into the thread's child records (down child 'D', up child
// 'U', the down child taking the first sequence number), which mip_branch
// then turns into nodes; with hidden parameter 2086 the children may instead
// be the two sides of a tableau-row disjunction (kind 'C').
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipData;
struct MipControl;
struct MipSolveRecord;
struct SosBranchData;
struct IndicatorData;
struct BranchChildRecord;
struct TickCounter;

// Largest value a branching column may take (BRANCH_VALUE_LIMIT,
// mip/branch/child_records.h), as printed.
constexpr int32_t BRANCH_VALUE_LIMIT_INT = 2100000000;

// The branching decision of a node. priority: in, the lowest priority that
// counts; out, the highest priority among the candidates. score: the winning
// score (-1e75 when nothing won). The child count becomes 2 when a column is
// chosen. 0, -3018 (value beyond 2.1e9, printed), 1001, or the status of a
// rule, list or pool operation.
int mip_select_branch_var(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, const char *ctype,
                          const SosBranchData *sos, double rate, const IndicatorData *ind, double *gain,
                          int32_t *priority, double *score, int32_t *forced, int root, int64_t depth, int64_t stamp,
                          BranchChildRecord **records, int32_t *record_count, int32_t *child_count);

// Keeps only the candidates of the highest priority (col_priority of the
// control record; all stay without one): the column group wins unless the
// indicator group's best priority is strictly higher. The kept candidates
// move to the front (list, fractions and both score arrays when given); *C,
// *E and *priority are updated.
void branch_priority_filter(const Problem *lp, const IndicatorData *ind, int32_t *E, const int32_t *priorities,
                            int32_t *list, double *frac, double *down, double *up, int32_t *C, int32_t *priority,
                            TickCounter *ticks);

// Adds the conflict bonus to the scores of the candidates in play.
void branch_conflict_bonus(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *control, double *down,
                           double *up, TickCounter *ticks);

// Replaces the scores of the column candidates in play by the violations the
// rows would see when the column moves to either side. 0 or 1001 (or the
// slack query's status).
int branch_row_violation_scores(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control, double *down,
                                double *up);

// The signed dual parts of the node LP (see branch_signed_dual_parts).
int branch_dual_parts(Environment *env, Problem *lp, MipControl *control);

// Branches an integer column whose bounds are not yet equal, for nodes that
// need no other branching: the most fractional basic one (basic_first), else
// the narrowest. Child count 0 when there is none. 0 or 1001.
int branch_select_unfixed_integer(Environment *env, Problem *lp, MipControl *control, const char *ctype,
                                  int basic_first, BranchChildRecord **records, int32_t *record_count,
                                  int32_t *child_count);
