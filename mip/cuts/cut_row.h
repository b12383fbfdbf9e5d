// Cut rows: the sparse rows in which a separator assembles a base row from
// rows of the cut kernel and in which a generator hands back its cut. A cut
// row is read as the inequality  sum value[k] * x[index[k]] <= rhs  over the
// kernel's n structural columns and its m slack columns (n + i stands for
// the slack of kernel row i).
//
// Invariants:
// - a column occurs at most once; coefficient changes and kernel-row
//   additions remove an entry as soon as |value| <= 1e-10 (scaling and
//   lattice mapping change values without removing any);
// - position[j] is -1 for every column not in the row, always; while
//   map_valid is 1 it also holds the entry of every column in the row; an
//   operation that reorders or shortens the entries by other means
//   invalidates the map (the row's entries reset to -1, map_valid 0) and the
//   next lookup rebuilds it;
// - removing an entry moves the last entry into its place;
// - origin records what the row is: 0 empty since the last clear, i + 1
//   exactly kernel row i, -(i + 1) exactly its negation, kCutOriginMixed
//   anything else. Every change of a coefficient or of rhs makes it mixed,
//   except the first kernel row added into an empty row and the lattice
//   mapping;
// - tag is the largest row tag of the kernel rows added into it; a
//   generator gives its cut the base row's tag plus one, so the tag counts
//   derivation steps and reaches the cut pool with the cut.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutKernelWork;
struct ColumnLattice;

constexpr int32_t kCutOriginMixed = 2100000000;
// The right-hand side of a row that must not be used.
constexpr double kCutRowUnusable = 1e75;

struct CutRow {
  int32_t ncols;     // n of the kernel at creation
  int32_t nrows;     // m of the kernel at creation
  int32_t *index;    // n + m entries
  double *value;     // n + m entries
  int32_t *position; // n + m entries: entry of each column, or -1
  int32_t map_valid;
  int32_t nnz;
  double rhs;
  int32_t tag;
  int32_t origin;
};

// One block for n + m entries of the kernel's current n and m; the map all
// -1 and valid, everything else 0. 0, or ZRVERR_NO_MEMORY with *out null.
int cut_row_create(CutRow **out, const CutKernelWork *kernel, TickCounter *ticks);
void cut_row_free(CutRow **row);
// Invalidates the map, then nnz, rhs, tag and origin become 0.
void cut_row_clear(CutRow *row, TickCounter *ticks);
// Clears the target and copies the source's entries, rhs, tag and origin;
// the target's map stays invalid. The target must have room for them.
void cut_row_copy(CutRow *target, const CutRow *source, TickCounter *ticks);
// tag = max(tag, value); returns the old tag.
int32_t cut_row_raise_tag(CutRow *row, int32_t value);
// Resets the map entries of the row's columns to -1 and marks it invalid.
void cut_row_invalidate_map(CutRow *row);
// Rebuilds the map when it is invalid and returns it.
const int32_t *cut_row_position_map(CutRow *row, TickCounter *ticks);

// Nothing when |value| <= 1e-10; else adds value to the column's
// coefficient (appending the column when absent, removing it when the sum
// is at most 1e-10 in magnitude).
void cut_row_add_coef(CutRow *row, int32_t column, TickCounter *ticks, double value);
// Sets the column's coefficient; |value| <= 1e-10 removes the column.
void cut_row_set_coef(CutRow *row, int32_t column, TickCounter *ticks, double value);
// Coefficient of the column, 0 when absent.
double cut_row_get_coef(CutRow *row, int32_t column, TickCounter *ticks);
void cut_row_add_rhs(CutRow *row, double value);
void cut_row_set_rhs(CutRow *row, double value);

// Adds t times kernel row i: fixed columns (ub - lb <= 1e-10 in the kernel)
// go to rhs at their lower bound, terms of at most 1e-10 are dropped, rhs
// grows by t b_i, tag takes the row's tag; into an empty row with t = 1 or
// t = -1 the origin becomes i + 1 or -(i + 1).
void cut_row_add_kernel_row(CutRow *row, const CutKernelWork *kernel, int32_t i, TickCounter *ticks, double t);
// The same, with negligible terms (|t a| <= 1e-10 but |a| > 1e-13) moved
// into rhs at the bound that keeps the row valid. Returns 1 when it had to
// stop (such a term on an 'E' row, or the needed bound of magnitude 1e7 or
// more); the row must then be discarded.
int cut_row_add_kernel_row_strict(CutRow *row, const CutKernelWork *kernel, int32_t i, TickCounter *ticks,
                                  double t);
// Adds t times kernel row i with continuous and fixed columns relaxed out at
// their bounds and the row's contribution rounded down when its
// coefficients on the other columns are integral (within 1e-7). A relaxed
// term needing an infinite bound makes rhs kCutRowUnusable. Returns the
// contribution added to rhs (t itself when |t| <= 1e-10).
double cut_row_add_kernel_row_cg(CutRow *row, const CutKernelWork *kernel, int32_t i, TickCounter *ticks,
                                 double t);
// Removes columns by adding multiples of designated kernel rows: row_of[j]
// is the row that eliminates column j (-1: none), coef_in[j] the column's
// coefficient in it; at most limit eliminations with multipliers t of
// tmin <= |t| <= tmax. *eliminated is 1 when at least one took place.
void cut_row_eliminate_by_rows(CutRow *row, const CutKernelWork *kernel, int32_t limit, const int32_t *row_of,
                               const double *coef_in, int32_t *eliminated, double tmin, double tmax,
                               TickCounter *ticks);
// Rewrites a row stated in lattice variables (x_j = step_j y_j + offset_j)
// over the columns: a coefficient a on a column with a non-trivial pair
// becomes a / step and rhs grows by offset times the new coefficient.
// Origin and map stay. A null lattice changes nothing.
void cut_row_unmap_lattice(CutRow *row, const ColumnLattice *lattice, TickCounter *ticks);

inline const int32_t *cut_row_indices(const CutRow *row) { return row->index; }
inline const double *cut_row_values(const CutRow *row) { return row->value; }
inline int32_t cut_row_nnz(const CutRow *row) { return row->nnz; }
inline double cut_row_rhs(const CutRow *row) { return row->rhs; }
inline int32_t cut_row_tag(const CutRow *row) { return row->tag; }
// Decodes origin: (i, 'L') for exactly kernel row i, (i, 'G') for its
// negation, (-1, 'N') for an empty or mixed row.
void cut_row_origin(const CutRow *row, int32_t *kernel_row, char *sense);
