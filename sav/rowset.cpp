// Row-wise store of the model-file readers.
#include "sav/rowset.h"

#include <cstdio>

// Stores sparse rows back to back: row i holds entries starts[i] to starts[i + 1] - 1 of indices
// and values, with its sense, right-hand side and name kept in parallel. A set starts either with
// its arrays allocated or without them, and appending first makes room, then adds the name, then
// fills in the row and counts it. Merging duplicates, truncating and clearing work in place and
// leave the capacities as they are.
FileRowSet *rowset_create(int32_t row_capacity, int64_t nonzero_capacity, int letter, int with_indicators,
                          int *status) {
  *status = 0;
  FileRowSet *s = static_cast<FileRowSet *>(mem_calloc(1, sizeof(FileRowSet)));
  if (!s) {
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  // At least one row, so that starts has the two entries set to 0 below even when a capacity of 0
  // is asked for.
  int32_t r = row_capacity > 1 ? row_capacity : 1;
  int64_t z = nonzero_capacity > 1 ? nonzero_capacity : 1;
  s->rhs = static_cast<double *>(mem_alloc(uint64_t(r) * sizeof(double)));
  s->senses = static_cast<char *>(mem_alloc(uint64_t(r)));
  s->starts = static_cast<int64_t *>(mem_alloc(uint64_t(r + 1) * sizeof(int64_t)));
  s->indices = static_cast<int32_t *>(mem_alloc(uint64_t(z) * sizeof(int32_t)));
  s->values = static_cast<double *>(mem_alloc(uint64_t(z) * sizeof(double)));
  s->names = static_cast<FileNames *>(mem_calloc(1, sizeof(FileNames)));
  // The memory is only zeroed, so the object is constructed in place; rowset_free runs the
  // matching destructor.
  if (s->names) new (s->names) FileNames();
  bool ok = s->rhs && s->senses && s->starts && s->indices && s->values && s->names;
  if (ok && with_indicators) {
    s->indicator_columns = static_cast<int32_t *>(mem_alloc(uint64_t(r) * sizeof(int32_t)));
    s->indicator_kinds = static_cast<int32_t *>(mem_alloc(uint64_t(r) * sizeof(int32_t)));
    ok = s->indicator_columns && s->indicator_kinds;
  }
  if (!ok) {
    // Arrays not obtained are still null from the zeroed allocation, so a half-built set can be
    // released this way.
    rowset_free(&s);
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  s->starts[0] = s->starts[1] = 0;
  s->row_capacity = r;
  s->nonzero_capacity = z;
  s->default_letter = char(letter);
  return s;
}

FileRowSet *rowset_create_unsized(int letter, int *status) {
  *status = 0;
  FileRowSet *s = static_cast<FileRowSet *>(mem_calloc(1, sizeof(FileRowSet)));
  if (s) s->names = static_cast<FileNames *>(mem_calloc(1, sizeof(FileNames)));
  if (!s || !s->names) {
    rowset_free(&s);
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  // Constructed only after the check, so the release above never destroys an unconstructed object.
  new (s->names) FileNames();
  s->default_letter = char(letter);
  return s;
}

// Writes to starts, so a set from rowset_create_unsized needs that array attached first.
void rowset_clear(FileRowSet *s) {
  if (!s) return;
  s->rows = 0;
  s->nonzeros = 0;
  s->starts[0] = s->starts[1] = 0;
  s->names->clear();
}

void rowset_free(FileRowSet **ps) {
  if (!ps || !*ps) return;
  FileRowSet *s = *ps;
  mem_free(&s->starts);
  mem_free(&s->indices);
  mem_free(&s->values);
  mem_free(&s->senses);
  mem_free(&s->rhs);
  mem_free(&s->indicator_columns);
  mem_free(&s->indicator_kinds);
  if (s->names) {
    s->names->~FileNames();
    mem_free(&s->names);
  }
  mem_free(ps);
}

// *p changes only on success; after a failure the set still holds its old pointer.
template <class T> static bool regrow(T **p, int64_t n) {
  void *q = *p ? mem_realloc(*p, uint64_t(n) * sizeof(T)) : mem_alloc(uint64_t(n) * sizeof(T));
  if (!q) return false;
  *p = static_cast<T *>(q);
  return true;
}

void rowset_grow_rows(FileRowSet *s, int *status) {
  double c = double(s->row_capacity);
  int32_t n;
  // Grows by a fifth plus 100 (1000 becomes 1300). The limit is INT32_MAX - 100, so adding 100
  // cannot overflow; above it the capacity jumps to INT32_MAX.
  if (c > 1789569705.8333335 || c * 1.2 > 2147483547.0) n = INT32_MAX;
  else n = int32_t(c * 1.2 + 100);
  // Holds only once the capacity is already INT32_MAX.
  if (s->row_capacity >= n) {
    *status = 1012;
    return;
  }
  bool ok = regrow(&s->rhs, n);
  ok = regrow(&s->senses, n) && ok;
  ok = regrow(&s->starts, int64_t(n) + 1) && ok;
  if (ok && s->indicator_columns) ok = regrow(&s->indicator_columns, n);
  if (ok && s->indicator_kinds) ok = regrow(&s->indicator_kinds, n);
  if (!ok) {
    *status = ZRVERR_NO_MEMORY;
    return;
  }
  // Raised only when every array has grown; after a partial failure some arrays are merely larger
  // than the capacity says.
  s->row_capacity = n;
}

void rowset_grow_nonzeros(FileRowSet *s, int32_t **ic, double **vc, int *status) {
  double c = double(s->nonzero_capacity);
  int64_t n;
  if (c > 7.686143364045647e18 || c * 1.2 > 9.223372036854776e18) n = INT64_MAX;
  else n = int64_t(c * 1.2 + 100);
  if (s->nonzero_capacity >= n) {
    *status = 1012;
    return;
  }
  // Keeps the byte count from overflowing: at most 2^57 entries of 8 bytes.
  if (uint64_t(n) > (uint64_t(1) << 60) / sizeof(double)) {
    *status = ZRVERR_NO_MEMORY;
    return;
  }
  bool ok = regrow(&s->indices, n);
  ok = regrow(&s->values, n) && ok;
  if (!ok) {
    *status = ZRVERR_NO_MEMORY;
    return;
  }
  s->nonzero_capacity = n;
  // Growing may move the arrays, so the caller's cursors are set again, to the first entry not yet
  // counted in nonzeros.
  if (ic) *ic = s->indices + s->nonzeros;
  if (vc) *vc = s->values + s->nonzeros;
}

// Needs p <= start, so that writing never overtakes reading. Columns 4, 2, 4 with values 1, 3, 5
// become 4, 2 with 6, 3, and 2 is returned. Sums of zero stay as entries.
int64_t row_merge_duplicates_in(int32_t *ind, double *val, int64_t start, int64_t end, int64_t p, int64_t *work,
                                TickCounter *ticks) {
  int64_t k = 0;
  for (int64_t q = start; q < end; ++q) {
    int32_t j = ind[q];
    double v = val[q];
    if (work[j] >= 0) {
      val[work[j]] += v;
    } else {
      work[j] = p + k;
      ind[p + k] = j;
      val[p + k] = v;
      ++k;
    }
  }
  // Resets only the columns this row touched, so the cost follows the row's length, not the column
  // count.
  for (int64_t q = p; q < p + k; ++q) work[ind[q]] = -1;
  if (ticks) tick_add(ticks, uint64_t(2 * (end - start)) + 1);
  return k;
}

int rowset_merge_duplicates(FileRowSet *s, int32_t ncols, TickCounter *ticks) {
  if (!s || s->rows == 0) return 0;
  int64_t *work = static_cast<int64_t *>(mem_alloc(uint64_t(ncols + 1) * sizeof(int64_t)));
  if (!work) {
    if (ticks) tick_add(ticks, 1);
    return ZRVERR_NO_MEMORY;
  }
  for (int64_t j = 0; j <= ncols; ++j) work[j] = -1;
  int64_t p = 0;
  for (int32_t i = 0; i < s->rows; ++i) {
    // Both ends are read before starts[i] is overwritten; starts[i + 1] still has its old value.
    // With starts 0, 3, 5 and a first row shrinking to 2 entries, the second row moves to position
    // 2.
    int64_t b = s->starts[i], e = s->starts[i + 1];
    int64_t k = row_merge_duplicates_in(s->indices, s->values, b, e, p, work, ticks);
    s->starts[i] = p;
    p += k;
  }
  s->starts[s->rows] = p;
  s->nonzeros = p;
  if (ticks) tick_add(ticks, 2 * uint64_t(s->rows) + 1);
  mem_free(&work);
  return 0;
}

int rowset_add_name(FileRowSet *s, const char *name) {
  char dflt[32];
  if (!name || !*name) {
    // Numbered by the names stored, not by rows: with 4 names and letter 'c' the next is "c5".
    snprintf(dflt, sizeof dflt, "%c%lld", s->default_letter, (long long)s->names->count() + 1);
    name = dflt;
  }
  return s->names->add(name);
}

// ind and val must not point into the set's own arrays, which growth may move. Column indices are
// not checked here.
int rowset_append(FileRowSet *s, const char *name, char sense, double rhs, int64_t nnz, const int32_t *ind,
                  const double *val) {
  int st = 0;
  if (s->rows >= s->row_capacity) {
    rowset_grow_rows(s, &st);
    if (st) return st;
  }
  // One step may not be enough: from capacity 100, an empty set taking 500 entries grows to 220,
  // 364 and then 536.
  while (s->nonzeros + nnz > s->nonzero_capacity) {
    rowset_grow_nonzeros(s, nullptr, nullptr, &st);
    if (st) return st;
  }
  // The last step that can fail, taken before the row is counted, so an error leaves rows and
  // nonzeros unchanged.
  st = rowset_add_name(s, name);
  if (st) return st;
  int32_t r = s->rows;
  s->senses[r] = sense;
  s->rhs[r] = rhs;
  s->starts[r] = s->nonzeros;
  for (int64_t k = 0; k < nnz; ++k) {
    s->indices[s->nonzeros + k] = ind[k];
    s->values[s->nonzeros + k] = val[k];
  }
  s->nonzeros += nnz;
  s->rows = r + 1;
  s->starts[r + 1] = s->nonzeros;
  return 0;
}

// An empty set without names counts as named, since both counts are 0.
bool rowset_named(const FileRowSet *s) { return s && s->names && s->names->count() == s->rows; }

int rowset_name_pointers(const FileRowSet *s, FileVec<char *> *out) {
  out->clear();
  if (!rowset_named(s)) return 0;
  int st = out->reserve(int64_t(s->rows) + 1);
  for (int32_t i = 0; !st && i < s->rows; ++i) st = out->push(const_cast<char *>(s->names->get(i)));
  return st;
}

void rowset_truncate(FileRowSet *s, int32_t rows) {
  if (!s || rows < 0 || rows >= s->rows) return;
  s->rows = rows;
  // The start of the first dropped row is the end of the last kept one: starts 0, 3, 5, 9 cut to 2
  // rows leave 5 nonzeros.
  s->nonzeros = s->starts[rows];
  s->names->truncate(rows);
}
