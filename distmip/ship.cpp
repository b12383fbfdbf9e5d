/*
 * Rewrites extra rows over the original columns as rows over the presolved columns, packed into a
 * growable sparse buffer. Crushing empties the buffer, reserves room before appending each row and
 * closes the row starts last, so row i spans start[i] to start[i + 1]. The buffer owns its arrays
 * until rowbuf_free.
 */
#include "distmip/ship.h"

#include <cstring>

#include "model/extrarows.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/status_codes.h"

namespace {

template <class T>
bool grow(T **array, int64_t n) {
  const uint64_t bytes = static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T);
  void *p = *array ? mem_realloc(*array, bytes) : mem_alloc(bytes);
  // On failure *array still points at the old block, which rowbuf_free can release.
  if (!p) return false;
  *array = static_cast<T *>(p);
  return true;
}

}  // namespace

int rowbuf_reserve(RowBuffer *b, int64_t k) {
  // Grows one row early: capacity 128 doubles to 256 once 127 rows are held.
  if (b->rows + 1 >= b->row_capacity) {
    const int32_t cap = b->row_capacity < 64 ? 128 : 2 * b->row_capacity;
    if (!grow(&b->rhs, cap) || !grow(&b->sense, cap) || !grow(&b->start, cap + 1)) return ZRVERR_NO_MEMORY;
    b->row_capacity = cap;
  }
  if (b->nonzeros + k >= b->nz_capacity) {
    int64_t cap = b->nz_capacity < 64 ? 128 : 2 * b->nz_capacity;
    // Doubling can fall short of a long row: capacity 128 with 100 nonzeros and k = 300 gives 256,
    // raised to 400.
    if (cap < b->nonzeros + k) cap = b->nonzeros + k;
    if (!grow(&b->ind, cap) || !grow(&b->val, cap)) return ZRVERR_NO_MEMORY;
    b->nz_capacity = cap;
  }
  return 0;
}

void rowbuf_free(RowBuffer *b) {
  mem_free(&b->rhs);
  mem_free(&b->sense);
  mem_free(&b->start);
  mem_free(&b->ind);
  mem_free(&b->val);
  *b = RowBuffer{};
}

int distmip_crush_rows(Environment *env, Problem *lp, const ExtraRowSet *set, int32_t ncols, RowBuffer *out) {
  rowbuf_free(out);
  if (!set || set->count <= 0) return 0;
  auto *ind = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(ncols > 0 ? ncols : 1) * sizeof(int32_t)));
  auto *val = static_cast<double *>(mem_alloc(static_cast<uint64_t>(ncols > 0 ? ncols : 1) * sizeof(double)));
  int st = ind && val ? 0 : ZRVERR_NO_MEMORY;
  for (int32_t i = 0; !st && i < set->count; ++i) {
    const int64_t b = set->row_starts[i], e = set->row_starts[i + 1];
    int32_t len = 0;
    double offset = 0;
    st = crush_form(env, lp, static_cast<int32_t>(e - b), set->col_index + b, set->values + b, &len, &offset, ind, val,
                    1);
    if (st) break;
    // The constant left by crushing moves to the right side: rhs 10 with offset 4 becomes 6.
    const double rhs = set->rhs[i] - offset;
    if (len == 0) {
      // Presolve fixed every column of the row: it holds or no point does.
      const char s = set->sense[i];
      // The row now reads 0 against rhs: an L row with rhs 3 and offset 4 gives -1 and ends the
      // crush as infeasible.
      const bool holds = s == 'L' ? rhs >= -1e-9 : s == 'G' ? rhs <= 1e-9 : rhs >= -1e-9 && rhs <= 1e-9;
      if (!holds) st = ZRVERR_PRESOLVE_INFEASIBLE;
      continue;
    }
    st = rowbuf_reserve(out, len);
    if (st) break;
    out->rhs[out->rows] = rhs;
    out->sense[out->rows] = set->sense[i];
    out->start[out->rows] = out->nonzeros;
    std::memcpy(out->ind + out->nonzeros, ind, static_cast<size_t>(len) * sizeof(int32_t));
    std::memcpy(out->val + out->nonzeros, val, static_cast<size_t>(len) * sizeof(double));
    out->nonzeros += len;
    out->rows += 1;
  }
  // Allocates start even when every row was dropped, so the closing entry has a place.
  if (!st) st = rowbuf_reserve(out, 0);
  if (!st) out->start[out->rows] = out->nonzeros;
  mem_free(&ind);
  mem_free(&val);
  // A failure leaves an empty buffer, not a partial set of rows.
  if (st) rowbuf_free(out);
  return st;
}

int distmip_rowset_from_buffer(Environment *env, const RowBuffer *b, int letter, int32_t ncols, ExtraRowSet **out) {
  *out = nullptr;
  // No rows is a success with a null set.
  if (b->rows <= 0) return 0;
  return extrarows_append(env, out, letter, ncols, b->rows, b->nonzeros, b->rhs, b->sense, b->start, b->ind, b->val,
                          nullptr);
}
