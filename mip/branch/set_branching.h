// Branching on special ordered sets.
//
// After the variable selection of a node whose LP solution violates sets,
// branch_sos_select decides whether a set branching replaces the column
// branching. A set split at position s (mip/branch/set_measures.h) has two
// children: the L child fixes the members left of the split at zero, the R
// child the members at and right of it (for a type-2 set the member at s-1
// stays free in both); every point of the node that satisfies the set lies
// in one of them.
//
// The rule follows the control record's var_sel:
//   -1  minimum infeasibility (score 1 - R, ties to more counted members)
//    1  maximum infeasibility (score R), also every value not listed here
//    2  per-set pseudo-costs, strong branching on sets never observed
//    3  strong branching on the first STRONGCANDLIM violated sets
//    4  move estimates of the set's LP mass
// Sets rank at priority 0: when the variable selection prepared children
// for a column of positive priority, no set is examined. The direction
// letter names the child placed first.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipControl;
struct MipSolveRecord;
struct SosBranchData;
struct SosSets;
struct IndicatorData;
struct BranchChildRecord;
struct BoundChangeList;
struct SbBoundChanges;

// A rule's choice: the set, its split, the letter of the child placed first
// ('N': no set chosen) and, when known, the two children's estimates
// relative to the node objective.
struct SosChoice {
  int32_t set = -1;
  int64_t split = -1;
  char letter = 'N';
  double est_left = 0.0;
  double est_right = 0.0;
  bool have_estimates = false;
};

// The node's set branching. gain: the variable selection's estimate gain
// (in/out); priority: its highest candidate priority; score: its best score
// (in, -1e75 when none; out, the set's score when a set wins); *children:
// the prepared children (in; 2 when a set wins). parallel 1 from a root
// task (strong branching may use the run's threads). 0, 1001, 9012, or the
// MIP statuses 114, 108 and 132 of an ended strong branching; child records
// of a failed call must not be used.
int branch_sos_select(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *control, const char *ctype,
                      SosBranchData *data, const IndicatorData *ind, double *gain, int32_t priority, double *score,
                      BranchChildRecord **records, int32_t *record_count, int32_t *children, int parallel);

// The two children of set i split at s with letter (the first child) into
// records 0 and 1, with the given estimates (absolute) and the side
// fractions of x as branching values. prepared: the children the variable
// selection had made (their sequence numbers are reused). 0, 1001, 9012.
int branch_sos_make_children(Environment *env, const Problem *lp, MipControl *control, const SosSets *sets,
                             int32_t i, int64_t s, char letter, double est_left, double est_right, const double *x,
                             BranchChildRecord **records, int32_t *record_count, int32_t prepared);

// The fixings of the L ('L') or R ('R') child of set i split at s, appended
// to list; another letter appends nothing. 0 or 9012.
int branch_sos_side_fixings(Environment *env, const Problem *lp, const SosSets *sets, int32_t i, int64_t s,
                            char side, BoundChangeList *list);
// The same fixings for the strong-branching trials (user units). 0, or 1001
// when the list's capacity is too small.
int branch_sos_child_bounds(Environment *env, const Problem *lp, const SosBranchData *data, int32_t i, int64_t s,
                            char side, SbBoundChanges *out);

// The plain set branching of a node that needs one: the first set violated
// by node_x (only when has_solution), else by the upper bounds of lp's
// columns; L child in record 0, R child in record 1, estimates from the
// bounds alone. *children 0 when no set is violated. 0, 1001, 9012, or the
// bound query's status.
int branch_sos_first_violated(Environment *env, Problem *lp, MipControl *control, const SosBranchData *data,
                              int has_solution, BranchChildRecord **records, int32_t *record_count,
                              int32_t *children);
