// The pricing row copy: allocation, building and filling in the three
// layouts, and the incremental changes that make the usual copy follow the
// basis (see simplex/pricing/row_copy.h).
#include <algorithm>
#include <cmath>
#include <new>

#include "factor/lu_factor.h"
#include "model/problem.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/pricing/row_copy_access.h"
#include "simplex/work_records.h"

using namespace price_access;

namespace {

// One block: the head, row starts, row ends, column indices and values.
PricingRowCopy *new_copy(int32_t rows, int64_t capacity) {
  if (rows < 0 || capacity < 0) return nullptr;
  uint64_t size;
  const uint64_t m = (uint64_t)rows, cap = (uint64_t)capacity;
  if (!mem_sizeof_arrays(&size, 5, (uint64_t)sizeof(PricingRowCopy), (uint64_t)1, (uint64_t)8, m, (uint64_t)8, m,
                         (uint64_t)4, cap, (uint64_t)8, cap))
    return nullptr;
  char *p = static_cast<char *>(mem_alloc(size));
  if (!p) return nullptr;
  auto *c = reinterpret_cast<PricingRowCopy *>(p);
  *c = PricingRowCopy{};
  uint64_t off;
  mem_sizeof_arrays(&off, 1, (uint64_t)sizeof(PricingRowCopy), (uint64_t)1);
  auto next = [&](uint64_t bytes) {
    char *q = p + off;
    off += (bytes + 15) & ~uint64_t(15);
    return q;
  };
  c->row_start = reinterpret_cast<int64_t *>(next(8 * m));
  c->row_end = reinterpret_cast<int64_t *>(next(8 * m));
  c->col_index = reinterpret_cast<int32_t *>(next(4 * cap));
  c->values = reinterpret_cast<double *>(next(8 * cap));
  c->rows = rows;
  c->capacity = capacity;
  return c;
}

// Notes in a valid image what a change of the copy touches: all of it, a
// row, or the entry map places of a column.
void touch_all(PricingRowCopy *c) {
  if (c->image && c->image->valid) c->image->whole = true;
}
void touch_row(PricingRowCopy *c, int32_t i) {
  PricingRowCopyImage *g = c->image;
  if (!g || !g->valid || g->whole || i < 0 || (size_t)i >= g->row_mark.size() || g->row_mark[(size_t)i]) return;
  g->row_mark[(size_t)i] = 1;
  g->rows_touched.push_back(i);
}
void touch_col(PricingRowCopy *c, int32_t j) {
  PricingRowCopyImage *g = c->image;
  if (!g || !g->valid || g->whole || j < 0 || (size_t)j >= g->col_mark.size() || g->col_mark[(size_t)j]) return;
  g->col_mark[(size_t)j] = 1;
  g->cols_touched.push_back(j);
}

void free_layout(PricingRowCopy *c) {
  mem_free(&c->block_starts);
  mem_free(&c->row_flags);
  c->block_count = 0;
}

void free_entry_map(PricingRowCopy *c) {
  touch_all(c);
  mem_free(&c->entry_start);
  mem_free(&c->entry_slot);
  c->map_cols = 0;
}

// Allocates the entry map of the usual copy over the first N columns, every
// place unknown (-1). Without memory the copy just goes without it.
void alloc_entry_map(PricingRowCopy *c, const Problem *lp, int32_t N, TickCounter *ticks) {
  free_entry_map(c);
  c->entry_start = static_cast<int64_t *>(mem_alloc(8 * ((uint64_t)N + 1)));
  if (!c->entry_start) return;
  int64_t total = 0;
  for (int32_t j = 0; j < N; j++) {
    c->entry_start[j] = total;
    total += j < matrix_cols(lp) ? lp->data->matcnt[j] : 1;
  }
  c->entry_start[N] = total;
  c->entry_slot = static_cast<int64_t *>(mem_alloc(8 * ((uint64_t)total + 1)));
  if (!c->entry_slot) {
    free_entry_map(c);
    return;
  }
  for (int64_t k = 0; k < total; k++) c->entry_slot[k] = -1;
  c->map_cols = N;
  tick_add(ticks, (uint64_t)N + (uint64_t)total + 1);
}

// The places of column j's `count` entries, or null when the copy keeps no
// map for it or the map was made for another entry count of the column.
int64_t *entry_slots(const PricingRowCopy *c, int32_t j, int32_t count) {
  if (!c->entry_slot || j < 0 || j >= c->map_cols) return nullptr;
  if (c->entry_start[j + 1] - c->entry_start[j] != count) return nullptr;
  return c->entry_slot + c->entry_start[j];
}

void free_copy(PricingRowCopy **c) {
  if (!*c) return;
  free_layout(*c);
  free_entry_map(*c);
  delete (*c)->image;
  mem_free(&(*c)->accumulator);
  (*c)->accumulator_count = 0;
  mem_free(c);
}

// A structural column left out of the copy: fixed, and with global bounds
// also fixed in the whole search.
bool skipped(const Problem *lp, int32_t j, const double *glb, const double *gub) {
  if (mark_of(lp, j) != 2) return false;
  return !glb || glb[j] >= gub[j];
}

// End of the room of row i.
int64_t row_room_end(const PricingRowCopy *c, int32_t i) {
  return i + 1 < c->rows ? c->row_start[i + 1] : c->reserved;
}

// Column j as the incremental changes see it: the copy that follows the
// basis (not missing, stale or blocked; j below N and not fixed) and the
// column's entries. False when nothing is to be changed.
struct FollowedColumn {
  PricingRowCopy *copy;
  const int32_t *rows;
  const double *vals;
  int32_t count;
};
bool followed_column(Problem *lp, int32_t j, FollowedColumn *f) {
  if (!lp || !lp->data || j < 0 || j >= base_cols(lp)) return false;
  PricingRowCopy *c = lp->row_copy;
  if (!c || !c->built || c->block_count > 0 || mark_of(lp, j) == 2) return false;
  f->copy = c;
  f->count = column(lp, j, &f->rows, &f->vals);
  return true;
}

// Calls fn(i, p, t) for every entry t (row i) of the column where the copy
// holds j, at p: read from the entry map when it names j's place, else found
// by searching the row from its start. Returns the entries looked at.
template <class Fn> uint64_t each_stored_entry(const FollowedColumn &f, int32_t j, Fn fn) {
  const PricingRowCopy *c = f.copy;
  const int64_t *slot = entry_slots(c, j, f.count);
  uint64_t searched = 0;
  for (int32_t t = 0; t < f.count; t++) {
    const int32_t i = f.rows[t];
    if (slot) {
      const int64_t p = slot[t];
      if (p >= c->row_start[i] && p < c->row_end[i] && c->col_index[p] == j) {
        searched++;
        fn(i, p, t);
        continue;
      }
    }
    searched += (uint64_t)(c->row_end[i] - c->row_start[i]);
    for (int64_t p = c->row_start[i]; p < c->row_end[i]; p++)
      if (c->col_index[p] == j) {
        fn(i, p, t);
        break;
      }
  }
  return searched;
}

// Records in the entry map that the entry of column j in row i now sits at p.
void note_place(const PricingRowCopy *c, const Problem *lp, int32_t j, int32_t i, int64_t p) {
  const int32_t *rows;
  const double *vals;
  const int32_t k = column(lp, j, &rows, &vals);
  int64_t *slot = entry_slots(c, j, k);
  if (!slot) return;
  for (int32_t t = 0; t < k; t++)
    if (rows[t] == i) {
      slot[t] = p;
      touch_col(const_cast<PricingRowCopy *>(c), j);
      return;
    }
}

void empty_dual_pivot_row(Problem *lp, TickCounter *ticks) {
  DualSimplexWork *dw = lp->dual_work;
  if (!dw || !dw->pivot_row.values) return;
  if (!dw->pivot_row.pattern && dw->pivot_row.count > 0) dw->pivot_row.count = -1;
  util_svec_clear(&dw->pivot_row, ticks);
}

} // namespace

// ---------------------------------------------------------------------------
// Life cycle.

void price_free_row_copy(Problem *lp, TickCounter *ticks) {
  if (!lp) return;
  free_copy(&lp->row_copy);
  empty_dual_pivot_row(lp, ticks);
}

void price_invalidate_row_copy(Problem *lp) {
  if (!lp) return;
  if (lp->row_copy) lp->row_copy->built = 0;
  if (HeurRecord *link = mip_link(lp)) link->index = -1;
}

void price_mark_row_copy_stale(Problem *lp) {
  if (lp && lp->row_copy) lp->row_copy->built = 0;
}

int price_alloc_row_copy(Problem *lp, int64_t capacity, TickCounter *) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  free_copy(&lp->row_copy);
  if (price_attach_row_copy(lp)) return ZRVERR_NO_MEMORY;
  lp->row_copy = new_copy(lp->data->nrows, capacity);
  return lp->row_copy ? 0 : ZRVERR_NO_MEMORY;
}

int price_alloc_row_copy_extended(Problem *lp) {
  if (!lp_is_valid(lp) || !lp->row_copy) return lp_is_valid(lp) ? 0 : ZRVERR_NO_PROBLEM;
  PricingRowCopy *c = lp->row_copy;
  const int32_t N = base_cols(lp);
  mem_free(&c->accumulator);
  c->accumulator_count = 0;
  c->accumulator = static_cast<long double *>(mem_calloc((uint64_t)std::max(N, 1), sizeof(long double)));
  if (!c->accumulator) return ZRVERR_NO_MEMORY;
  c->accumulator_count = N;
  return 0;
}

PricingRowCopy *price_new_row_copy(int32_t rows, int64_t capacity, int *status) {
  PricingRowCopy *c = new_copy(rows, capacity);
  if (status) *status = c ? 0 : ZRVERR_NO_MEMORY;
  return c;
}

void price_free_standalone_row_copy(PricingRowCopy **copy) {
  if (copy) free_copy(copy);
}

// ---------------------------------------------------------------------------
// Building and filling.

int price_fill_row_copy(PricingRowCopy *c, Problem *lp, const double *glb, const double *gub, int32_t mode,
                        TickCounter *ticks) {
  if (!c || !lp_is_valid(lp) || mode < ROWCOPY_USUAL || mode > ROWCOPY_STANDALONE) return ZRVERR_BAD_ARGUMENT;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = matrix_cols(lp), N = base_cols(lp);
  const bool standalone = mode == ROWCOPY_STANDALONE;
  if (!gub) glb = nullptr;
  c->built = 0;
  // A copy of another row count cannot be filled in place.
  if (c->rows != m) {
    if (c != lp->row_copy) return ZRVERR_BAD_ARGUMENT;
    int st = price_alloc_row_copy(lp, c->capacity, ticks);
    if (st) return st;
    return price_fill_row_copy(lp->row_copy, lp, glb, gub, mode, ticks);
  }
  touch_all(c);
  auto keep = [&](int32_t j) { return standalone || !skipped(lp, j, glb, gub); };
  // 1. Entries per row: every kept structural column (basic ones included)
  // and, outside the standalone layout, every slack.
  int64_t *count = c->row_end;
  for (int32_t i = 0; i < m; i++) count[i] = 0;
  int64_t touched = 0;
  for (int32_t j = 0; j < n; j++) {
    if (!keep(j)) continue;
    const int32_t *rows;
    const double *vals;
    const int32_t k = column(lp, j, &rows, &vals);
    for (int32_t t = 0; t < k; t++) count[rows[t]]++;
    touched += k;
  }
  if (!standalone)
    for (int32_t j = n; j < N; j++) count[d->ineq_rows[j - n]]++;
  // 2. Row starts and the room needed.
  int64_t total = 0;
  for (int32_t i = 0; i < m; i++) {
    c->row_start[i] = total;
    total += count[i];
  }
  tick_add(ticks, (uint64_t)(touched + 2 * (int64_t)m + n + 1));
  if (total > c->capacity) {
    if (c != lp->row_copy) return ZRVERR_BAD_ARGUMENT;
    int st = price_alloc_row_copy(lp, total, ticks);
    if (st) return st;
    return price_fill_row_copy(lp->row_copy, lp, glb, gub, mode, ticks);
  }
  c->reserved = total;
  for (int32_t i = 0; i < m; i++) c->row_end[i] = c->row_start[i];
  if (mode == ROWCOPY_USUAL && c == lp->row_copy)
    alloc_entry_map(c, lp, N, ticks);
  else
    free_entry_map(c);
  // 3. Column blocks of the blocked layout (the row flags stay: the build
  // sets them before filling).
  mem_free(&c->block_starts);
  c->block_count = 0;
  if (mode == ROWCOPY_BLOCKED) {
    const double nnz = lp->simplex ? (double)lp->simplex->nz_unfixed : (double)total;
    double b = nnz * 512 >= (double)m * (double)N ? (double)(N / 8192) : std::floor(nnz / (16.0 * m));
    b = std::min(std::max(b, 1.0), 2147483646.0);
    c->block_count = (int32_t)b;
    c->block_starts = static_cast<int64_t *>(mem_alloc(8 * ((uint64_t)c->block_count + 1) * (uint64_t)m + 1));
    if (!c->block_starts) {
      c->block_count = 0;
      return ZRVERR_NO_MEMORY;
    }
  }
  // 4. Entries column by column, so every row lists its columns in
  // increasing order.
  const int32_t *status = statuses(lp);
  for (int32_t j = 0; j < n; j++) {
    if (!keep(j) || (!standalone && mark_of(lp, j) == 2)) continue;
    int32_t st = status && !standalone ? status[j] : 0;
    if (mode == ROWCOPY_USUAL && st == 1) continue;
    const double sign = mode == ROWCOPY_USUAL && st == 2 ? -1.0 : 1.0;
    const int32_t *rows;
    const double *vals;
    const int32_t k = column(lp, j, &rows, &vals);
    int64_t *slot = entry_slots(c, j, k);
    for (int32_t t = 0; t < k; t++) {
      int64_t p = c->row_end[rows[t]]++;
      c->col_index[p] = j;
      c->values[p] = sign * vals[t];
      if (slot) slot[t] = p;
    }
  }
  if (!standalone) {
    for (int32_t j = n; j < N; j++) {
      if (mode == ROWCOPY_USUAL && status && status[j] == 1) continue;
      const int32_t i = d->ineq_rows[j - n];
      int64_t p = c->row_end[i]++;
      c->col_index[p] = j;
      c->values[p] = d->ineq_coef[j - n];
      if (int64_t *slot = entry_slots(c, j, 1)) slot[0] = p;
    }
  }
  // 5. Block starts: block k of a row begins at its first column >= k * width.
  if (mode == ROWCOPY_BLOCKED) {
    const int32_t b = c->block_count;
    const int64_t width = N / b;
    for (int32_t i = 0; i < m; i++) {
      int64_t p = c->row_start[i];
      for (int32_t k = 0; k < b; k++) {
        while (p < c->row_end[i] && c->col_index[p] < (int64_t)k * width) p++;
        c->block_starts[(int64_t)k * m + i] = p;
      }
      c->block_starts[(int64_t)b * m + i] = c->row_end[i];
    }
    tick_add(ticks, (uint64_t)(total + (int64_t)b * m));
  }
  tick_add(ticks, (uint64_t)(2 * total + N + 1));
  c->built = 1;
  return 0;
}

int price_build_row_copy(Problem *lp, TickCounter *ticks) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  PricingRowCopy *c = lp->row_copy;
  if (c && c->built) return 0;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = matrix_cols(lp);
  HeurRecord *link = mip_link(lp);
  const double *glb = link ? link_lower(link) : nullptr;
  const double *gub = link ? link_upper(link) : nullptr;
  if (!glb || !gub) glb = gub = nullptr;
  int st = 0;
  // 2./3. Room: the non-fixed part of [A | S], or on a node problem every
  // column not fixed in the whole search.
  if (glb && c && link->index >= 0) {
    free_layout(c);
  } else {
    int64_t u;
    if (glb) {
      int32_t excluded = 0;
      u = m;
      for (int32_t j = 0; j < n; j++) {
        if (skipped(lp, j, glb, gub))
          excluded++;
        else
          u += d->matcnt[j];
      }
      link->index = excluded;
      tick_add(ticks, 2ull * (uint64_t)n + 1);
    } else {
      u = lp->simplex ? lp->simplex->nz_unfixed : 0;
    }
    if (c && c->capacity >= u && c->rows == m)
      free_layout(c);
    else
      st = price_alloc_row_copy(lp, u, ticks);
  }
  // 4. The accumulator follows the factor's precision.
  if (st == 0) {
    const LuFactorBase *f = reinterpret_cast<const LuFactorBase *>(lp->factor);
    if (f && f->extended)
      st = price_alloc_row_copy_extended(lp);
    else {
      mem_free(&lp->row_copy->accumulator);
      lp->row_copy->accumulator_count = 0;
    }
  }
  // 5. The blocked layout for very wide problems unless most rows carry
  // ordinary coefficients and the matrix is not dense per row.
  int32_t mode = ROWCOPY_USUAL;
  const double nnz = lp->simplex ? (double)lp->simplex->nz_unfixed : 0.0;
  if (st == 0 && n > ROWCOPY_BLOCKED_MIN_COLS && 8.0 * m < n && 32.0 * m < nnz) {
    c = lp->row_copy;
    c->row_flags = static_cast<unsigned char *>(mem_alloc((uint64_t)m + 1));
    if (!c->row_flags) {
      st = ZRVERR_NO_MEMORY;
    } else {
      for (int32_t i = 0; i < m; i++) c->row_flags[i] = d->sense[i] != 'G';
      for (int32_t j = 0; j < n; j++) {
        if (mark_of(lp, j) == 2) continue;
        const int32_t *rows;
        const double *vals;
        const int32_t k = column(lp, j, &rows, &vals);
        for (int32_t t = 0; t < k; t++)
          if (std::fabs(vals[t] - 1.0) > 1e-15) c->row_flags[rows[t]] = 0;
      }
      int32_t ones = 0;
      for (int32_t i = 0; i < m; i++) ones += c->row_flags[i];
      tick_add(ticks, (uint64_t)(2 * (int64_t)m + n) + (uint64_t)nnz);
      if (2.0 * ones < m && 128.0 * m >= nnz)
        mem_free(&c->row_flags);
      else
        mode = ROWCOPY_BLOCKED;
    }
  }
  // 6. Fill.
  if (st == 0) st = price_fill_row_copy(lp->row_copy, lp, glb, gub, mode, ticks);
  // 7. A failed build leaves no copy.
  if (st) price_free_row_copy(lp, ticks);
  return st;
}

// ---------------------------------------------------------------------------
// Images.

bool price_save_row_copy(Problem *lp, TickCounter *ticks) {
  PricingRowCopy *c = lp_is_valid(lp) ? lp->row_copy : nullptr;
  if (!c) return false;
  if (c->image) c->image->valid = false;
  if (!c->built || c->block_count > 0) return false;
  if (!c->image && !(c->image = new (std::nothrow) PricingRowCopyImage)) return false;
  PricingRowCopyImage *image = c->image;
  const size_t m = (size_t)c->rows, used = (size_t)c->reserved;
  image->rows = c->rows;
  image->reserved = c->reserved;
  image->scale_mode = lp->data->scale_mode;
  image->scaled = lp_is_scaled(lp);
  image->row_start.assign(c->row_start, c->row_start + m);
  image->row_end.assign(c->row_end, c->row_end + m);
  image->col_index.assign(c->col_index, c->col_index + used);
  image->values.assign(c->values, c->values + used);
  uint64_t slots = 0;
  image->map_cols = -1;
  if (c->entry_slot) {
    slots = (uint64_t)c->entry_start[c->map_cols];
    image->map_cols = c->map_cols;
    image->entry_slot.assign(c->entry_slot, c->entry_slot + slots);
  } else {
    image->entry_slot.clear();
  }
  image->whole = false;
  image->row_mark.assign(m, 0);
  image->col_mark.assign(image->map_cols > 0 ? (size_t)image->map_cols : 0, 0);
  image->rows_touched.clear();
  image->cols_touched.clear();
  image->valid = true;
  tick_add(ticks, 2 * (uint64_t)m + 2 * (uint64_t)used + slots + 1);
  return true;
}

bool price_restore_row_copy(Problem *lp, TickCounter *ticks) {
  PricingRowCopy *c = lp_is_valid(lp) ? lp->row_copy : nullptr;
  if (!c) return false;
  PricingRowCopyImage *image = c->image;
  const size_t m = image ? (size_t)image->rows : 0, used = image ? (size_t)image->reserved : 0;
  // The entries are the matrix's in the scaling of the moment they were saved.
  const bool fits = image && image->valid && c->rows == image->rows && c->block_count == 0 &&
                    c->capacity >= image->reserved && image->scale_mode == lp->data->scale_mode &&
                    image->scaled == lp_is_scaled(lp);
  // The saved places of the map hold only for a map of the same columns and
  // entry counts (the matrix does not change while an image is in use).
  bool map = fits && image->map_cols >= 0;
  if (map && (!c->entry_slot || c->map_cols != image->map_cols ||
              (size_t)c->entry_start[c->map_cols] != image->entry_slot.size())) {
    if (!c->entry_slot) alloc_entry_map(c, lp, image->map_cols, ticks);
    map = c->entry_slot && c->map_cols == image->map_cols &&
          (size_t)c->entry_start[c->map_cols] == image->entry_slot.size();
  }
  if (!fits || (image->map_cols >= 0 && !map)) {
    c->built = 0;
    return false;
  }
  if (!image->whole) {
    // Only the touched rows and map places differ from the image (the room
    // is the image's: a fill or a new map would have made it whole).
    uint64_t copied = 0;
    for (int32_t i : image->rows_touched) {
      const int64_t a = image->row_start[(size_t)i], b = image->row_end[(size_t)i];
      std::copy(image->col_index.begin() + a, image->col_index.begin() + b, c->col_index + a);
      std::copy(image->values.begin() + a, image->values.begin() + b, c->values + a);
      c->row_end[i] = b;
      image->row_mark[(size_t)i] = 0;
      copied += (uint64_t)(b - a);
    }
    for (int32_t j : image->cols_touched) {
      const int64_t a = c->entry_start[j], b = c->entry_start[j + 1];
      std::copy(image->entry_slot.begin() + a, image->entry_slot.begin() + b, c->entry_slot + a);
      image->col_mark[(size_t)j] = 0;
      copied += (uint64_t)(b - a);
    }
    tick_add(ticks, 2 * copied + image->rows_touched.size() + image->cols_touched.size() + 1);
    image->rows_touched.clear();
    image->cols_touched.clear();
    c->built = 1;
    return true;
  }
  free_layout(c);
  std::copy(image->row_start.begin(), image->row_start.end(), c->row_start);
  std::copy(image->row_end.begin(), image->row_end.end(), c->row_end);
  std::copy(image->col_index.begin(), image->col_index.end(), c->col_index);
  std::copy(image->values.begin(), image->values.end(), c->values);
  c->reserved = image->reserved;
  if (map) std::copy(image->entry_slot.begin(), image->entry_slot.end(), c->entry_slot);
  else free_entry_map(c);
  c->built = 1;
  // Whole again: nothing touched since.
  image->whole = false;
  std::fill(image->row_mark.begin(), image->row_mark.end(), 0);
  std::fill(image->col_mark.begin(), image->col_mark.end(), 0);
  image->rows_touched.clear();
  image->cols_touched.clear();
  tick_add(ticks, 2 * (uint64_t)m + 2 * (uint64_t)used + image->entry_slot.size() + 1);
  return true;
}

void price_forget_row_copy_image(Problem *lp) {
  if (lp && lp->row_copy && lp->row_copy->image) lp->row_copy->image->valid = false;
}

// ---------------------------------------------------------------------------
// Incremental changes of the usual copy.

void price_row_copy_add_column(Problem *lp, int32_t j, TickCounter *ticks) {
  FollowedColumn f;
  if (!followed_column(lp, j, &f)) return;
  const double sign = j < matrix_cols(lp) && status_of(lp, j) == 2 ? -1.0 : 1.0;
  PricingRowCopy *c = f.copy;
  touch_col(c, j);
  for (int32_t t = 0; t < f.count; t++) {
    const int32_t i = f.rows[t];
    // A column without room (fixed when the copy was filled) must not be
    // squeezed into the next row: the copy is rebuilt instead.
    if (c->row_end[i] >= row_room_end(c, i)) {
      c->built = 0;
      return;
    }
    touch_row(c, i);
    const int64_t p = c->row_end[i]++;
    c->col_index[p] = j;
    c->values[p] = sign * f.vals[t];
    if (int64_t *slot = entry_slots(c, j, f.count)) slot[t] = p;
  }
  tick_add(ticks, 2ull * (uint64_t)f.count + 1);
}

void price_row_copy_remove_column(Problem *lp, int32_t j, TickCounter *ticks) {
  FollowedColumn f;
  if (!followed_column(lp, j, &f)) return;
  PricingRowCopy *c = f.copy;
  int64_t *slot = entry_slots(c, j, f.count);
  touch_col(c, j);
  const uint64_t searched = each_stored_entry(f, j, [&](int32_t i, int64_t p, int32_t t) {
    touch_row(c, i);
    const int64_t last = --c->row_end[i];
    if (last != p) {
      c->col_index[p] = c->col_index[last];
      c->values[p] = c->values[last];
      note_place(c, lp, c->col_index[p], i, p);
    }
    if (slot) slot[t] = -1;
  });
  tick_add(ticks, searched + 2ull * (uint64_t)f.count + 1);
}

void price_row_copy_flip_column(Problem *lp, int32_t j, TickCounter *ticks) {
  FollowedColumn f;
  if (!followed_column(lp, j, &f) || j >= matrix_cols(lp)) return;
  PricingRowCopy *c = f.copy;
  const uint64_t searched = each_stored_entry(f, j, [&](int32_t i, int64_t p, int32_t) {
    touch_row(c, i);
    c->values[p] = -c->values[p];
  });
  tick_add(ticks, searched + (uint64_t)f.count + 1);
}

void price_flip_columns(Problem *lp, int32_t count, const int32_t *cols, int32_t *marks, TickCounter *ticks) {
  if (!lp_is_valid(lp) || count <= 0 || !cols) return;
  PricingRowCopy *c = lp->row_copy;
  if (!c || c->block_count > 0) return;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = matrix_cols(lp);
  // Entries the listed columns touch, counted until they pass 1.5 m.
  const double limit = std::min(1.5 * m, 2147483647.0);
  double sum = 0;
  for (int32_t t = 0; t < count && sum <= limit; t++) {
    const int32_t j = cols[t];
    sum += j >= 0 && j < d->ncols ? d->matcnt[j] : 1;
  }
  tick_add(ticks, (uint64_t)count + 1);
  // With the entry map each column costs only its own entries.
  if (sum <= limit || !marks || c->entry_slot) {
    for (int32_t t = 0; t < count; t++) price_row_copy_flip_column(lp, cols[t], ticks);
    return;
  }
  if (!c->built) return;
  // One pass over the copy; a row is left once it had a hit per listed column.
  for (int32_t t = 0; t < count; t++)
    if (cols[t] >= 0 && cols[t] < n && mark_of(lp, cols[t]) != 2) marks[cols[t]] = 1;
  uint64_t visited = 0;
  for (int32_t i = 0; i < m; i++) {
    int32_t hits = 0;
    for (int64_t p = c->row_start[i]; p < c->row_end[i] && hits < count; p++) {
      visited++;
      if (marks[c->col_index[p]]) {
        touch_row(c, i);
        c->values[p] = -c->values[p];
        hits++;
      }
    }
  }
  for (int32_t t = 0; t < count; t++)
    if (cols[t] >= 0 && cols[t] < n) marks[cols[t]] = 0;
  tick_add(ticks, visited + 2ull * (uint64_t)count + (uint64_t)m + 1);
}
