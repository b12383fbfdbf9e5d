// Special ordered sets judged against a vector of column values, and the
// per-set branching gains the threads of a search share.
//
// A set of type '1' allows at most one nonzero member; a set of type '2' at
// most two, and two only at neighbouring positions. Members of a set are kept
// in increasing weight order, and a position always means a position in the
// member arrays. A set of any other type letter is never violated.
//
// Counting a member against values x and a tolerance tol:
//   split form: |x_j| > tol, except a member whose bounds both lie within
//               1e-10 of zero, which never counts;
//   plain form: |x_j| > tol; with the bound filter on, a member whose bounds
//               are both exactly 0 does not count.
// Infeasibility of a violated set: 1 - largest counted |x_j| / sum of them.
// Sides of a split at position s: the L side is begin..s-1 (type 1) or
// begin..s-2 (type 2), the R side s..end-1; for type 2 the member at s-1
// belongs to neither side. The L child fixes the L side at zero, the R child
// the R side.
//
// SosBranchData holds the sets of the problem it was made for (a private
// copy, so the measures never depend on the lifetime of another record) and
// two gains per set: the largest observed objective gain per unit of side
// fraction of an L child and of an R child (-1e20 or less: never observed).
// Gains only grow. The master record's version counts the merges it
// received; a worker copy's version counts its updates since its last
// refresh, and a merge skips a worker at version 0.
//
// Bounds are read from the problem given (its LP data, unscaled through the
// column scale factors). Every operation charges about three tick units per
// member scanned to the environment's counter.
#pragma once
#include <cstdint>

#include "runtime/mt/locks.h"

struct Environment;
struct Problem;
struct SosStore;
struct TickCounter;

constexpr double SOS_GAIN_UNSEEN = -1e20;  // a gain at or below this was never observed
constexpr double SOS_PENALTY_INFINITE = 1e75;

struct SosBranchData {
  int32_t count;       // sets
  int64_t members;     // member entries
  double *right;       // R-side gains, one per set
  double *left;        // L-side gains, one per set
  int64_t version;
  RwLock *lock;        // storage inside the block
  char *types;         // the sets: type letter per set
  int64_t *begins;     // count + 1
  int32_t *cols;       // member columns
  double *weights;     // member weights
};

// The sets as the measures read them: a view of a store or of a record.
struct SosSets {
  int32_t count;
  const char *types;
  const int64_t *begins;
  const int32_t *cols;
  const double *weights;
};
SosSets sos_sets_of_store(const SosStore *store);
SosSets sos_sets_of_data(const SosBranchData *data);

// Split of set i: for a violated set (split form) the number of counted
// members (at least 2), its infeasibility and the split position (the first
// position of the R side); for a satisfied set 0, infeasibility 0, split -1.
int32_t branch_sos_set_split(const Problem *lp, const SosSets *sets, int32_t i, const double *x, double tol,
                             double *infeasibility, int64_t *split);
// Plain-form count of set i and its infeasibility when violated; 0 and 0
// when satisfied.
int32_t branch_sos_set_info(const Problem *lp, const SosSets *sets, int32_t i, const double *x, int bound_filter,
                            double tol, double *infeasibility);
// Violated sets of x and the sum of their infeasibilities (plain form). The
// record may be null (no sets): 0 and 0. Always 0 (the measure's status).
int branch_sos_infeasibility(Environment *env, const Problem *lp, const SosBranchData *data, const double *x,
                             double tol, int bound_filter, int32_t *count, double *sum);
// 1 when set i is satisfied by its bounds alone (a member counts when one of
// its bounds is not exactly 0; members outside the problem's columns never
// count). *first (optional): the first counted position, -1 when none.
int branch_sos_set_resolved(const Problem *lp, const SosSets *sets, int32_t i, int64_t *first = nullptr);
// The first position of set i with |v_j| >= threshold, else the first
// holding the largest |v_j|; for type 2 lowered by one at the last position.
// -1 for an empty set.
int64_t branch_sos_threshold_split(const SosSets *sets, int32_t i, const double *v, double threshold);
// L- and R-side fractions of the split at s (side weight n * m with n the
// members with |x_j| > 1e-10 and m = 1e-10 + their sum of |x_j|).
void branch_sos_side_fractions(const SosSets *sets, int32_t i, int64_t s, const double *x, double *f_left,
                               double *f_right);
// Move estimates of set i split at s: the cost of moving the set's mass onto
// the member at s-1 (e_left) and onto the member at s (e_right), priced by
// the objective and the signed dual parts of the rows it disturbs. w1 and w2
// are work arrays of one double per row.
void branch_sos_move_estimates(Environment *env, const Problem *lp, const SosSets *sets, int32_t i, const double *x,
                               const double *p_neg, const double *p_pos, double tol, int64_t s, double *w1,
                               double *w2, double *e_left, double *e_right);
// Lower bounds on the objective increase (minimisation sense) of the L and
// of the R child: 1e75 when a member of the fixed side cannot be zero under
// its bounds, else 0. Given the node's values x and an optimal node LP whose
// basis can be factored, a finite side is raised to the reduced cost of
// moving its nonbasic members to zero and to one dual ratio step of its
// largest basic member (moved to zero). lp may be refactored.
void branch_sos_penalties(Environment *env, Problem *lp, const SosSets *sets, const double *x, int32_t i, int64_t s,
                          double tol, double *p_left, double *p_right);

// Marks (1) the member columns below ncols of the record's sets.
void branch_sos_mark_members(const SosBranchData *data, int32_t ncols, char *marks);

// The record. Create: none (status 0) when lp holds no sets; 1001 or the
// lock's status with no record. Clone: a worker copy at version 0.
SosBranchData *branch_sos_data_create(Environment *env, const Problem *lp, int *status);
SosBranchData *branch_sos_data_clone(Environment *env, const SosBranchData *src, int *status);
void branch_sos_data_free(SosBranchData **data);
int32_t branch_sos_data_count(const SosBranchData *data);
double branch_sos_data_get_right(const SosBranchData *data, int32_t i);
double branch_sos_data_get_left(const SosBranchData *data, int32_t i);
// gain = max(gain, observed) under the write lock; the version rises even
// when the gain stays. The lock's status.
int branch_sos_data_update_right(Environment *env, SosBranchData *data, int32_t i, double observed);
int branch_sos_data_update_left(Environment *env, SosBranchData *data, int32_t i, double observed);
// The same without the lock, for the worker's own record (trials of the
// calling worker): the version rises, so a merge carries the gains.
void branch_sos_data_raise(SosBranchData *data, int32_t i, double left, double right);
// Worker into master: nothing for the same record or a worker at version
// <= 0; else the larger gains, worker version := master version, master
// version + 1. Refresh: nothing for the same record or a worker whose
// version is not below the master's; else the master's gains, version 0.
void branch_sos_data_merge(SosBranchData *master, SosBranchData *worker, TickCounter *ticks);
void branch_sos_data_refresh(SosBranchData *master, SosBranchData *worker, TickCounter *ticks);
