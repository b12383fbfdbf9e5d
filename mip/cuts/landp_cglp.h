// The cut-generating LP of the lift-and-project separator.
//
// For a fractional integer column x_k of the node LP with fractional part
// lambda = x*_k - floor(x*_k), the node point x* lies in the convex hull of
// the two halves x_k <= floor(x*_k) and x_k >= ceil(x*_k) (with weight
// lambda on the upper half) exactly when some y satisfies
//     y in lambda P,   x* - y in (1 - lambda) P,   y_k >= lambda ceil(x*_k),
// P the node polyhedron. The LP here maximises y_k over the first two
// conditions; when the maximum falls short of lambda ceil(x*_k) its optimal
// row duals pi are multipliers of the node rows whose aggregation (with
// -pi, coefficient 1 on x_k) gives a Gomory mixed-integer cut that
// separates x*.
//
// Once per call the node LP (the kernel's rows) is reduced to what matters
// at x*: columns at a bound (within t) are eliminated into the right-hand
// sides, rows that cannot bind within the kept columns' box are dropped.
// The LP is built from the reduced rows once per call, in the separator's
// child environment: each kept row holds for y with right-hand side scaled
// by lambda and for x* - y scaled by 1 - lambda, which reads
//     lambda b' - s <= a y <= lambda b'   ('L' row, slack s at x*)
//     lambda b' <= a y <= lambda b' + s   ('G' and ranged rows)
// and becomes an equation when s <= t. From one candidate to the next only
// the objective coefficient of y_k, the right-hand sides of the rows with
// b' != 0 and the bounds of the bounded kept columns change.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutKernelWork;
struct CutRow;
struct Problem;

// Column classes of the reduction.
enum : char { kLandpLower = 'L', kLandpUpper = 'U', kLandpBoth = 'B', kLandpFree = 'F' };
// The column map of an eliminated column.
constexpr int32_t kLandpAtLower = -1, kLandpAtUpper = -2;

// What the reduction keeps of the node LP, per call. Arrays are indexed by
// node column (n), node row (m), or column then row (n + m) as noted.
struct LandpReduction {
  int32_t n = 0, m = 0;
  const double *x = nullptr;    // n + m: the point reduced at (slacks last)
  const double *lb = nullptr;   // n: the bounds reduced within
  const double *ub = nullptr;
  char *col_class = nullptr;    // n: class of a kept column
  int32_t *kept_cols = nullptr; // node columns kept, in order: position = LP column
  int32_t kept_col_count = 0;
  int32_t *bounded = nullptr;   // positions (LP columns) of the kept columns of class L, U or B
  int32_t bounded_count = 0;
  int32_t *col_map = nullptr;   // n: LP column, or kLandpAtLower (also fixed) / kLandpAtUpper
  double *fixed_value = nullptr;  // n: the value an eliminated column is taken at
  double *rhs = nullptr;        // m: b minus the eliminated columns' terms
  int32_t *kept_rows = nullptr; // node rows kept, in order: position = LP row
  int32_t kept_row_count = 0;
  int32_t *row_map = nullptr;   // m: LP row, or -1 for a dropped row
  int32_t *basis = nullptr;     // n + m: basis statuses handed to the kernel
  int32_t *choice = nullptr;    // n + m: bound choices (0 lower, 2 upper, 1 neither)
  MemSlab slab;

  LandpReduction() = default;
  LandpReduction(const LandpReduction &) = delete;
  LandpReduction &operator=(const LandpReduction &) = delete;
};

// Reduces the kernel's node LP at the point x (n + m values, slacks last)
// within the bounds lb, ub (n columns) and the tolerance t. 0 or
// ZRVERR_NO_MEMORY (the reduction then empty).
int liftproj_reduce_node_lp(const CutKernelWork *kernel, const double *x, const double *lb, const double *ub,
                            double t, LandpReduction *out, TickCounter *ticks);

// The LP of one call, a problem of the child environment, and the work
// arrays of its per-candidate changes. Freed with its owner.
struct LandpCglp {
  Environment *env = nullptr;  // the child environment the LP lives in
  Problem *lp = nullptr;
  double t = 0;
  int32_t rows = 0, cols = 0;
  // Rows whose right-hand side follows lambda: LP row, b', the shift that
  // an 'L' row with a slack keeps (-s, else 0).
  int32_t *moving_rows = nullptr;
  double *moving_base = nullptr;
  double *moving_shift = nullptr;
  double *moving_value = nullptr;
  int32_t moving_count = 0;
  // The bounds of the bounded kept columns: indices and kinds ('U' then
  // 'L' per column), values, and the kind each bound came from (lower
  // bound: 2 from l, 3 from u; upper bound: 1 from l, 4 from u).
  int32_t *bound_index = nullptr;
  char *bound_kind = nullptr;
  double *bound_value = nullptr;
  int8_t *lower_kind = nullptr;  // per LP column
  int8_t *upper_kind = nullptr;
  double *pi = nullptr;      // LP rows
  int32_t *cstat = nullptr;  // LP columns
  int32_t *rstat = nullptr;  // LP rows
  MemSlab slab;

  LandpCglp() = default;
  LandpCglp(const LandpCglp &) = delete;
  LandpCglp &operator=(const LandpCglp &) = delete;
  ~LandpCglp();
};

// Builds the LP of a reduction in env (the child environment): rows 'E' or
// ranged, columns with their entries in kept rows. The reduction must keep
// at least one column and one row. 0, ZRVERR_NO_MEMORY, or the status of a
// failing edit.
int landp_cglp_build(Environment *env, const CutKernelWork *kernel, const LandpReduction *red, double t,
                     LandpCglp *cglp, TickCounter *ticks);

// Tries node column k at fractional part lambda: the LP's objective, right-
// hand sides and bounds for it, the solve, and with a separating optimum
// the aggregation of the node rows by the duals in agg and the basis
// statuses and bound choices of the kept columns and rows in red. *found
// is 1 when agg holds an aggregation with coefficient 1 on x_k (within
// 1e-10). 0 or the status of a failing operation on the LP.
int landp_cglp_try(LandpCglp *cglp, const CutKernelWork *kernel, LandpReduction *red, int32_t k, double lambda,
                   CutRow *agg, int32_t *found, TickCounter *ticks);

// 1 when the aggregation's coefficient on column k is 1 within 1e-10.
int landp_aggregation_usable(CutRow *agg, int32_t k, TickCounter *ticks);
