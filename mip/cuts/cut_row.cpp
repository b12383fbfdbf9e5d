// Cut rows: creation, the position map, coefficient changes and the
// additions of kernel rows with which separators build base rows.
#include "mip/cuts/cut_row.h"

#include <cmath>
#include <cstddef>

#include "mip/cuts/cut_kernel.h"
#include "presolve/working/column_lattice.h"
#include "runtime/core.h"

namespace {

// One threshold serves several tests: multipliers at or below it make an addition a no-op, stored
// coefficients that fall to it are removed, and a column whose bounds lie this close counts as
// fixed.
constexpr double kZero = 1e-10;        // a zero coefficient, multiplier or range
constexpr double kNegligible = 1e-13;  // a kernel coefficient too small to matter
constexpr double kBoundLimit = 1e7;    // a bound that may stand in for a dropped term
constexpr double kInfinite = 1e20;
constexpr double kIntegral = 1e-7;

inline void charge(TickCounter *ticks, uint64_t units) { tick_add(ticks ? ticks : tick_default_counter(), units); }

// Bounds that cross, with ub below lb, also count as fixed.
inline bool fixed(const CutKernelWork *k, int32_t j) { return k->ub[j] - k->lb[j] <= kZero; }

// Entry range of kernel row i and the entries to read: the private copies
// once a caller made them (it may have changed them), else the row copy.
struct KernelEntries {
  const int32_t *index;
  const double *value;
};
inline KernelEntries kernel_row(const CutKernelWork *k, int32_t i, int64_t *begin, int64_t *end) {
  *begin = k->row_begin[i];
  *end = k->row_end[i];
  if (k->private_index) return {k->private_index, k->private_value};
  return {k->col_index, k->value};
}

// Only writes positions for the present entries, so it relies on every other slot already being
// -1. cut_row_invalidate_map keeps that true by resetting slots before the map is marked invalid.
void rebuild_map(CutRow *row, TickCounter *ticks) {
  for (int32_t p = 0; p < row->nnz; ++p) row->position[row->index[p]] = p;
  row->map_valid = 1;
  charge(ticks, static_cast<uint64_t>(row->nnz));
}

// Removes entry p: the last entry takes its place.
void remove_entry(CutRow *row, int32_t p) {
  const int32_t last = row->nnz - 1;
  // Must come before index[p] is overwritten, or the wrong column would be marked absent.
  row->position[row->index[p]] = -1;
  if (p != last) {
    row->index[p] = row->index[last];
    row->value[p] = row->value[last];
    row->position[row->index[p]] = p;
  }
  row->nnz = last;
}

// Adds v to column j's coefficient, keeping the invariants; the map must be
// valid.
void add_to(CutRow *row, int32_t j, double v) {
  const int32_t p = row->position[j];
  if (p < 0) {
    const int32_t q = row->nnz++;
    row->index[q] = j;
    row->value[q] = v;
    row->position[j] = q;
    return;
  }
  row->value[p] += v;
  if (std::fabs(row->value[p]) <= kZero) remove_entry(row, p);
}

void ensure_map(CutRow *row, TickCounter *ticks) {
  if (!row->map_valid) rebuild_map(row, ticks);
}

// The end of every kernel-row addition: rhs, tag and origin.
void finish_addition(CutRow *row, const CutKernelWork *k, int32_t i, double t, int32_t was_empty) {
  row->rhs += k->rhs[i] * t;
  if (k->row_tag && k->row_tag[i] > row->tag) row->tag = k->row_tag[i];
  if (was_empty) {
    if (t == 1.0) row->origin = i + 1;
    else if (t == -1.0) row->origin = -(i + 1);
    else row->origin = kCutOriginMixed;
  } else {
    row->origin = kCutOriginMixed;
  }
}

}  // namespace

int cut_row_create(CutRow **out, const CutKernelWork *kernel, TickCounter *ticks) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!kernel) return ZRVERR_NULL_POINTER;
  const int64_t n = kernel->ncols;
  const int64_t m = kernel->nrows;
  // A column appears at most once in a row, so one slot per column and per kernel row is enough.
  // The minimum of 1 keeps the arrays non-empty for an empty kernel.
  const int64_t len = n + m > 0 ? n + m : 1;
  // One block: header, then index, position and value arrays.
  const uint64_t header = (sizeof(CutRow) + 7) & ~static_cast<uint64_t>(7);
  const uint64_t ints = 2 * 4 * static_cast<uint64_t>(len);
  const uint64_t ints_padded = (ints + 7) & ~static_cast<uint64_t>(7);
  // The arrays live in the same allocation as the header, so they share its lifetime and cannot be
  // freed or resized separately.
  char *block = static_cast<char *>(mem_alloc(header + ints_padded + 8 * static_cast<uint64_t>(len)));
  if (!block) return ZRVERR_NO_MEMORY;
  CutRow *row = reinterpret_cast<CutRow *>(block);
  *row = CutRow{};
  row->ncols = static_cast<int32_t>(n);
  row->nrows = static_cast<int32_t>(m);
  row->index = reinterpret_cast<int32_t *>(block + header);
  row->position = row->index + len;
  row->value = reinterpret_cast<double *>(block + header + ints_padded);
  for (int64_t j = 0; j < len; ++j) row->position[j] = -1;
  row->map_valid = 1;
  charge(ticks, static_cast<uint64_t>(len));
  *out = row;
  return 0;
}

void cut_row_free(CutRow **row) {
  if (row && *row) mem_free(row);
}

// Resets just the slots in use, which costs nnz steps instead of the full map length. It must run
// while index still lists the entries that the map describes.
void cut_row_invalidate_map(CutRow *row) {
  if (!row->map_valid) return;
  for (int32_t p = 0; p < row->nnz; ++p) row->position[row->index[p]] = -1;
  row->map_valid = 0;
}

void cut_row_clear(CutRow *row, TickCounter *ticks) {
  charge(ticks, static_cast<uint64_t>(row->nnz));
  // Has to precede nnz = 0, because the reset loop runs over the old entries.
  cut_row_invalidate_map(row);
  row->nnz = 0;
  row->rhs = 0.0;
  row->tag = 0;
  row->origin = 0;
  // An empty row's map is trivially valid.
  row->map_valid = 1;
}

// Target and source must be different rows, since the target is emptied before the source is read.
// The target's arrays must have room for the source's entries.
void cut_row_copy(CutRow *target, const CutRow *source, TickCounter *ticks) {
  cut_row_clear(target, ticks);
  // The map is left to be rebuilt at the first lookup, so copies that never need one don't pay for
  // it.
  target->map_valid = 0;
  for (int32_t p = 0; p < source->nnz; ++p) {
    target->index[p] = source->index[p];
    target->value[p] = source->value[p];
  }
  target->nnz = source->nnz;
  target->rhs = source->rhs;
  target->tag = source->tag;
  target->origin = source->origin;
  charge(ticks, static_cast<uint64_t>(source->nnz));
}

int32_t cut_row_raise_tag(CutRow *row, int32_t value) {
  const int32_t old = row->tag;
  if (value > old) row->tag = value;
  return old;
}

// The result is the row's own array, not a copy: later coefficient changes update it in place, and
// clearing or invalidating resets it. Absent columns read as -1.
const int32_t *cut_row_position_map(CutRow *row, TickCounter *ticks) {
  ensure_map(row, ticks);
  return row->position;
}

void cut_row_add_coef(CutRow *row, int32_t column, TickCounter *ticks, double value) {
  if (std::fabs(value) <= kZero) return;
  ensure_map(row, ticks);
  add_to(row, column, value);
  row->origin = kCutOriginMixed;
}

// A value within kZero deletes the entry. The origin becomes mixed even if the coefficient did not
// change.
void cut_row_set_coef(CutRow *row, int32_t column, TickCounter *ticks, double value) {
  ensure_map(row, ticks);
  const int32_t p = row->position[column];
  if (std::fabs(value) <= kZero) {
    if (p >= 0) remove_entry(row, p);
  } else if (p >= 0) {
    row->value[p] = value;
  } else {
    add_to(row, column, value);
  }
  row->origin = kCutOriginMixed;
}

double cut_row_get_coef(CutRow *row, int32_t column, TickCounter *ticks) {
  ensure_map(row, ticks);
  const int32_t p = row->position[column];
  return p >= 0 ? row->value[p] : 0.0;
}

void cut_row_add_rhs(CutRow *row, double value) {
  row->rhs += value;
  row->origin = kCutOriginMixed;
}

void cut_row_set_rhs(CutRow *row, double value) {
  row->rhs = value;
  row->origin = kCutOriginMixed;
}

void cut_row_add_kernel_row(CutRow *row, const CutKernelWork *kernel, int32_t i, TickCounter *ticks, double t) {
  if (std::fabs(t) <= kZero) return;
  // Emptiness is judged by origin, not nnz: a row whose terms all cancelled, or that only had its
  // right-hand side set, is no longer a plain multiple of one kernel row.
  const int32_t was_empty = row->origin == 0;
  ensure_map(row, ticks);
  int64_t b, e;
  const KernelEntries ke = kernel_row(kernel, i, &b, &e);
  for (int64_t p = b; p < e; ++p) {
    const int32_t j = ke.index[p];
    const double v = ke.value[p] * t;
    // A fixed column becomes a constant: v = 2 with the column fixed at 3 lowers rhs by 6. The
    // test comes before the size test, so even tiny terms of fixed columns are accounted for.
    if (fixed(kernel, j)) row->rhs -= kernel->lb[j] * v;
    else if (std::fabs(v) > kZero) add_to(row, j, v);
  }
  charge(ticks, static_cast<uint64_t>(e - b));
  finish_addition(row, kernel, i, t, was_empty);
}

// Returns 1 if a negligible term had no usable bound. The entries after that term are then not
// added, although rhs, tag and origin are still updated, so the caller cannot treat the row as a
// complete sum.
int cut_row_add_kernel_row_strict(CutRow *row, const CutKernelWork *kernel, int32_t i, TickCounter *ticks,
                                  double t) {
  if (std::fabs(t) <= kZero) return 0;
  const int32_t was_empty = row->origin == 0;
  ensure_map(row, ticks);
  int64_t b, e;
  const KernelEntries ke = kernel_row(kernel, i, &b, &e);
  const char sense = kernel->sense[i];
  int stopped = 0;
  for (int64_t p = b; p < e && !stopped; ++p) {
    const int32_t j = ke.index[p];
    const double a = ke.value[p];
    const double v = a * t;
    if (fixed(kernel, j)) {
      row->rhs -= kernel->lb[j] * v;
    } else if (std::fabs(v) > kZero) {
      add_to(row, j, v);
    } else if (std::fabs(a) > kNegligible) {
      // A negligible term moves to the right-hand side at the bound that
      // keeps the row valid; an equation row has none.
      if (sense == 'E') {
        stopped = 1;
      } else if ((sense == 'L' && a > 0) || (sense == 'G' && a < 0)) {
        // The comparison is strict, so a bound of exactly -1e7 already stops the addition. This
        // keeps a tiny coefficient times a huge bound from shifting rhs noticeably.
        if (kernel->lb[j] > -kBoundLimit) row->rhs -= v * kernel->lb[j];
        else stopped = 1;
      } else {
        if (kernel->ub[j] < kBoundLimit) row->rhs -= v * kernel->ub[j];
        else stopped = 1;
      }
    }
  }
  charge(ticks, static_cast<uint64_t>(e - b));
  finish_addition(row, kernel, i, t, was_empty);
  return stopped;
}

// Adds t times the kernel row, read as a <= row, and rounds its right-hand side down if all kept
// coefficients are integral. For 2x + 4y <= 5 with integer x, y and t = 0.5, the terms are x + 2y
// and c = 2.5 becomes 2. Returns c, the amount for the right-hand side.
double cut_row_add_kernel_row_cg(CutRow *row, const CutKernelWork *kernel, int32_t i, TickCounter *ticks,
                                 double t) {
  if (std::fabs(t) <= kZero) return t;
  const int32_t was_empty = row->origin == 0;
  ensure_map(row, ticks);
  int64_t b, e;
  const KernelEntries ke = kernel_row(kernel, i, &b, &e);
  double moved = 0.0;
  bool infinite = false;
  bool integral = true;
  for (int64_t p = b; p < e; ++p) {
    const int32_t j = ke.index[p];
    const double v = ke.value[p] * t;
    if (fixed(kernel, j) || kernel->col_type[j] == 'C') {
      // Continuous and fixed columns leave the row at their smallest contribution: v * lb for
      // positive v, v * ub for negative v. Dropping the term and subtracting that minimum keeps a
      // <= row valid. An infinite bound gives no minimum, which makes the whole row unusable.
      if (v > kZero) {
        if (kernel->lb[j] <= -kInfinite) infinite = true;
        else moved -= v * kernel->lb[j];
      } else if (v < -kZero) {
        if (kernel->ub[j] >= kInfinite) infinite = true;
        else moved -= v * kernel->ub[j];
      }
    } else if (std::fabs(v) > kZero) {
      add_to(row, j, v);
      // Measures the distance to the nearest integer: 2.99999999 passes, 2.4 does not. One failure
      // rules out rounding for this addition.
      if (integral && std::fabs(v - std::floor(v + 0.5)) > kIntegral) integral = false;
    }
  }
  charge(ticks, static_cast<uint64_t>(e - b));
  double c = kernel->rhs[i] * t + moved;
  if (infinite) {
    row->rhs = kCutRowUnusable;
  } else {
    // The 0.001 keeps noise from costing a whole unit: 2.9995 rounds to 3, while 2.5 still rounds
    // to 2.
    if (integral) c = std::floor(c + 0.001);
    row->rhs += c;
  }
  if (kernel->row_tag && kernel->row_tag[i] > row->tag) row->tag = kernel->row_tag[i];
  if (was_empty) row->origin = t == 1.0 ? i + 1 : t == -1.0 ? -(i + 1) : kCutOriginMixed;
  else row->origin = kCutOriginMixed;
  return c;
}

// Cancels columns by adding the kernel row that row_of assigns to each, where coef_in[j] must be
// column j's coefficient in that row. At most limit columns are eliminated. The eliminated output
// is a 0 or 1 flag, not a count.
void cut_row_eliminate_by_rows(CutRow *row, const CutKernelWork *kernel, int32_t limit, const int32_t *row_of,
                               const double *coef_in, int32_t *eliminated, double tmin, double tmax,
                               TickCounter *ticks) {
  if (eliminated) *eliminated = 0;
  ensure_map(row, ticks);
  int32_t left = limit;
  int32_t p = row->nnz - 1;
  while (p >= 0 && left > 0) {
    // An addition can cancel several entries at once and leave p past the end of the shortened
    // row. Walking backwards means that entries appended by an addition land behind p and are
    // normally not examined in this pass.
    if (p >= row->nnz) p = row->nnz - 1;
    if (p < 0) break;
    const int32_t j = row->index[p];
    // The column range is tested first, so row_of is not read for indices at or above ncols.
    if (j < kernel->ncols && row_of[j] >= 0) {
      if (fixed(kernel, j)) {
        row->rhs -= kernel->lb[j] * row->value[p];
        remove_entry(row, p);
        row->origin = kCutOriginMixed;
        --left;
        if (eliminated) *eliminated = 1;
      } else {
        const double c = row->value[p];
        const double d = coef_in[j];
        // With c = 6 and d = 2, t is -3 and the sum is 0. A zero d gives t = 0, which the next
        // test rejects.
        const double t = d != 0.0 ? -c / d : 0.0;
        const double at = std::fabs(t);
        // The last condition recomputes the sum, so a multiplier whose rounding would leave a
        // residue in column j is refused.
        if (at > kZero && tmin <= at && at <= tmax && std::fabs(c + d * t) <= kZero) {
          cut_row_add_kernel_row(row, kernel, row_of[j], ticks, t);
          --left;
          if (eliminated) *eliminated = 1;
        }
      }
    }
    --p;
  }
  charge(ticks, static_cast<uint64_t>(row->nnz));
}

void cut_row_unmap_lattice(CutRow *row, const ColumnLattice *lattice, TickCounter *ticks) {
  if (!lattice || !lattice->pairs) return;
  prop_lattice_unsubstitute_row(lattice, row->nnz, &row->rhs, row->index, row->value, nullptr);
  charge(ticks, static_cast<uint64_t>(row->nnz));
}

// Decodes the origin: 5 gives kernel row 4 with 'L', -5 gives row 4 with 'G'. Empty and mixed rows
// give -1 and 'N'. Either output pointer may be null.
void cut_row_origin(const CutRow *row, int32_t *kernel_row_out, char *sense) {
  int32_t i = -1;
  char s = 'N';
  if (row->origin != 0 && row->origin != kCutOriginMixed) {
    if (row->origin > 0) {
      i = row->origin - 1;
      s = 'L';
    } else {
      i = -row->origin - 1;
      s = 'G';
    }
  }
  if (kernel_row_out) *kernel_row_out = i;
  if (sense) *sense = s;
}
