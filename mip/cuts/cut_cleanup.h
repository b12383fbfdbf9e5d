// Finishing operations on a cut row against the bounds of its kernel:
// scaling, elimination of slack columns, removal of coefficients too small
// to matter with the matching relaxation of the right-hand side, rounding of
// the right-hand side, strengthening, bound propagation and hand-over to a
// cut pool; and the measures separators judge rows by. Every operation reads
// the row as  sum value * column <= rhs.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutRow;
struct CutKernelWork;
struct CutPool;

// Multiplies every coefficient and rhs by t, removing nothing; t = 1 costs
// nothing, t = -1 flips the sign of the origin (a mixed origin stays), any
// other t makes the origin mixed.
void cut_row_scale(CutRow *row, TickCounter *ticks, double t);
// States the row over the structural columns alone: a slack of kernel row i
// with coefficient c leaves through -c times row i ('L') or +c times row i
// ('G', 'E'); a fixed slack goes to rhs at its lower bound.
void cut_row_substitute_slacks(CutRow *row, const CutKernelWork *kernel, TickCounter *ticks);
// Moves coefficients of magnitude below d to rhs at the bound that keeps the
// row valid (lower for a > 0, upper for a < 0); an entry whose bound is
// infinite (magnitude 1e20 or more) stays and *all_removed becomes 0.
void cut_row_drop_small(CutRow *row, const CutKernelWork *kernel, int32_t *all_removed, TickCounter *ticks,
                        double d);
// Moves entries whose activity range |a| (ub - lb) is below d to rhs the
// same way, then snaps rhs to the nearest integer within 1e-10 or raises it
// to an integer at most d above. *changed 1 when anything was removed or
// raised.
void cut_row_drop_narrow(CutRow *row, const CutKernelWork *kernel, int32_t *changed, TickCounter *ticks, double d);
// Strengthens the row in place over the kernel's column types and bounds in
// the given mode of the row-tightening service; a change makes the origin
// mixed. 0 or the service's status.
int cut_row_tighten(Environment *env, CutRow *row, CutKernelWork *kernel, int32_t mode);
// Tightens the kernel's bounds from the row. When lower, upper or list is
// given, every changed column j below n + model rows is reported: lower[j]
// and upper[j] take the tighter of themselves and the new bounds, j goes to
// list, *count the number reported (0 without outputs). 0 or 1001.
int cut_row_propagate_bounds(Environment *env, CutRow *row, CutKernelWork *kernel, double *lower, double *upper,
                             int32_t *count, int32_t *list);
// Fills the row with one entry no point within the kernel's bounds
// satisfies (x_j <= lb_j - 1 or -x_j <= -ub_j - 1); returns its rhs. Used in
// place of a derived cut that ends empty with rhs below -1e-6.
double cut_row_make_contradiction(CutRow *row, const CutKernelWork *kernel, TickCounter *ticks);
// Adds the row unchanged to the pool ('L', its tag, entries and rhs) and
// empties it; the pool's status. *duplicate and *slot as the pool answers.
int cut_row_submit(Environment *env, CutRow *row, CutPool *pool, int32_t type, int32_t *duplicate, int32_t *slot);

double cut_row_max_abs(const CutRow *row, TickCounter *ticks);
// Smallest and largest coefficient magnitude; 1e75 and 0 for an empty row.
void cut_row_abs_range(const CutRow *row, double *smallest, double *largest, TickCounter *ticks);
double cut_row_dot(const CutRow *row, const double *v, TickCounter *ticks);
// Activity at v minus rhs: positive when v violates the row.
double cut_row_violation(const CutRow *row, const double *v, TickCounter *ticks);
// Reads the row as a tableau row x_key + sum a_j x_j = rhs and answers 1
// when x_key takes a value with fractional part in (margin, 1 - margin)
// while every other column sits at the bound its status names (basic
// columns must have coefficient 0, bounds of magnitude bound_limit or more
// fail). *floor_value gets floor of that value.
int cut_row_tableau_fraction(const CutRow *row, int32_t key, const double *lb, const double *ub,
                             const int32_t *status, TickCounter *ticks, double bound_limit, double margin,
                             double *floor_value);
