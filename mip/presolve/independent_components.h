// Independent components of a MIP, settled apart from the main search.
//
// The columns of a MIP split into components: sets of columns that share no
// row, no quadratic objective term, no special ordered set and no indicator
// constraint with a column outside the set. Columns whose bounds are already
// fixed (u - l <= 1e-10) belong to no component and link nothing. The
// largest component (most columns; the first found on a tie) stays with the
// branch-and-cut search. Every other one is settled by itself, the
// components with the fewest rows first:
//   - by fixing each of its columns at a value its objective and constraint
//     signs allow (a column whose rows all push one way and whose cost agrees
//     goes to that bound: no completion of the other columns can lose
//     feasibility or objective by it), else
//   - as a sub-MIP on a child environment, whose optimal values are then
//     fixed.
// Fixings go into the solve record's bounds of the run (and from there into
// the node LP), so the search works on the largest component alone.
//
// Work is measured in tick-counter units (2^20 units make one tick): the
// allowance of a call is a tenth of the work done so far plus 1e8, 1e9 or
// 5e9 units by mode, and each solved sub-MIP is charged 1000001 units on top
// of its own work.
//
// Called by the root processing of the MIP after the root heuristics, and
// by the preparation of a presolved MIP before its re-presolve.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/core.h"

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipControl;
struct HeuristicCall;
struct NodeLogHandle;
struct QMatrix;
struct SosStore;

// Modes (hidden parameter 2092): -1 off; 0 and 1 sub-MIPs of components up
// to 499 columns; 2 also up to 4999 columns when an incumbent vector inside
// the bounds exists; 3 every component.
constexpr int32_t MIPCOMP_MODE_OFF = -1;
constexpr int32_t MIPCOMP_MAX_SUBMIP_COLS = 499;
constexpr int32_t MIPCOMP_MAX_SUBMIP_COLS_WITH_START = 4999;
// Counter units charged for each solved sub-MIP beyond its own work.
constexpr uint64_t MIPCOMP_SUBMIP_CHARGE = 1000001;

// The base allowance of a mode in counter units (0 for mode -1).
uint64_t mipcomp_base_allowance(int32_t mode);

// Indicator constraints as the components see them: indicator t ties its
// binary column to the linear part cols[begin[t] .. begin[t+1]-1] (values
// vals), which must hold with sense and rhs when the binary takes the value
// active[t] (1 or 0).
struct MipCompIndicators {
  int32_t count;
  const int32_t *binary;
  const int32_t *active;
  const char *sense;
  const double *rhs;
  const int64_t *begin;  // count + 1
  const int32_t *cols;
  const double *vals;
};

// The structure the components are read from. Column-wise and row-wise
// matrix of the same problem (the row-wise entries structural only); q, sos
// and ind (count 0) may be absent.
struct MipCompModel {
  int32_t ncols;
  int32_t nrows;
  const int64_t *matbeg;
  const int32_t *matcnt;
  const int32_t *matind;
  const double *matval;
  const int64_t *row_begin;
  const int64_t *row_end;
  const int32_t *row_cols;
  const double *row_values;
  const char *sense;
  const double *rhs;
  const double *obj;
  int32_t objsense;  // +1 minimise, -1 maximise
  const char *ctype;
  const QMatrix *q;
  const SosStore *sos;
  MipCompIndicators ind;
};

// Components found: ids per column and per row (-1 unassigned, 0 fixed
// columns and redundant rows, 1..k the components in order of discovery),
// counts per component (k + 1 entries, entry 0 for id 0), and the largest.
struct MipCompPartition {
  int32_t k = 0;
  int32_t largest = 0;
  std::vector<int32_t> col_id, row_id;
  std::vector<int32_t> col_count, row_count;
};

// Splits the columns over bounds lb, ub into components. 0, 1001 (out of
// memory), 1003 (a column or set member out of range).
int mipcomp_search(const MipCompModel *m, const double *lb, const double *ub, MipCompPartition *out,
                   TickCounter *ticks);

// Groups items by component: begins[i] = sum of counts[c] for c < i (i = 0
// .. k + 1), then every item with a non-negative id, in ascending order, at
// the next free place of its component in list. Items with a negative id
// are left out. 0, or 1001.
int mipcomp_bucket_by_component(int32_t n, int32_t k, const int32_t *ids, const int32_t *counts, int32_t *begins,
                                int32_t *list, TickCounter *ticks);

// The grouped columns and rows of a partition, the SOS members' marks and
// what the loop keeps for the sub-MIPs.
struct MipCompLists {
  std::vector<int32_t> col_begin, col_list;  // ids 0..k
  std::vector<int32_t> row_begin, row_list;  // ids 1..k (begin indexed by id)
  std::vector<char> sos_mark;                // per column: member of a set (empty: no sets)
  // Per column the indicators it takes part in (ncols + 1 begins; empty
  // without indicators).
  std::vector<int64_t> ind_begin;
  std::vector<int32_t> ind_list;
};
int mipcomp_make_lists(const MipCompModel *m, const MipCompPartition *p, MipCompLists *out, TickCounter *ticks);

// Fixes the columns of component b that its objective and rows allow,
// writing l = u = v into lb, ub (and v into x when given). Rows of b found
// redundant over the bounds get id 0 in p. *fixed grows by the number fixed;
// *all_fixed is 1 when that is b's column count. 0, or 1003 for a bad
// component number.
int mipcomp_fix_trivial(const MipCompModel *m, MipCompPartition *p, const MipCompLists *lists, int32_t b,
                        double *lb, double *ub, double *x, int32_t *fixed, int32_t *all_fixed, TickCounter *ticks);

// Settles component b by a sub-MIP on child. The sub-MIP builder is not
// part of the library yet: the component stays with the main search and
// *incomplete becomes 1 (status 0). kept holds the fixed columns first
// (kept_fixed of them); sub_lb, sub_ub are the sub-MIP's bound arrays (0
// outside the kept columns), back at 0 for b's columns on return.
struct MipCompSubmip {
  double *sub_lb, *sub_ub;
  int32_t *kept;
  int32_t kept_fixed;
};
int mipcomp_solve_component(Environment *env, Environment *child, Problem *lp, MipSolveRecord *solve,
                            MipControl *control, const HeuristicCall *heur, NodeLogHandle *progress, double *x,
                            const MipCompModel *m, const MipCompPartition *p, const MipCompLists *lists,
                            int32_t b, MipCompSubmip *sub, int32_t *fixed, int32_t *infeasible,
                            int32_t *incomplete);

// Takes what the solved sub-MIP sub of a component gave (its column k is
// problem column sub_to_col[k]) and charges its extra work to env's counter:
//   - optimal (101): the values of its unfixed columns (integer ones
//     rounded, continuous ones clipped into their bounds) are fixed in lb,
//     ub (and x when given), provided no value moved by more than the
//     feasibility or integrality tolerance and every row of sub holds at
//     the moved values; *fixed grows by the columns fixed;
//   - infeasible (103): *infeasible := 1;
//   - any other status: *incomplete := 1.
// 0, 1001, or the status of reading the sub-MIP's values (nothing fixed).
int mipcomp_take_submip_result(Environment *env, Problem *sub, const int32_t *sub_to_col, double *lb, double *ub,
                               double *x, int32_t *fixed, int32_t *infeasible, int32_t *incomplete);

// The status of a search ended by an infeasible component: 101 when the
// solve record, or the record of the problem lp was made from, holds an
// incumbent (that incumbent is then optimal), else 103.
int mipcomp_infeasible_status(const MipSolveRecord *solve, const Problem *lp);

// Settles the independent components of the working MIP lp (its solve
// record and control record in lp->mip) in the given mode, with work_done
// counter units of the run so far. Returns 0 at once for a negative mode, a
// problem with quadratic constraints, lazy constraints or indicator
// constraints, a run with user callbacks that steer or judge the search,
// and a problem without rows or columns. Status: 0; 101 (an
// incumbent exists) or 103 when a component is infeasible; a termination
// status mapped to the MIP's no-solution statuses; 1001; or the status of a
// called operation. Bounds fixed before a failure stay fixed. *incomplete
// (may be null): 1 when a component needing a sub-MIP was left unsettled.
// heur and progress may be null. *found (may be null): the number of
// components the columns split into (0 when none were searched for).
int mip_components(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control,
                   const HeuristicCall *heur, NodeLogHandle *progress, int32_t mode, uint64_t work_done,
                   int32_t *incomplete, int32_t *found = nullptr);
