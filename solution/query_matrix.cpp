// Matrix and name queries: columns and rows of the matrix, the problem,
// objective, column and row names, and indices found by name, all with the
// surplus convention (surplus = space given - space needed; 1207 when
// negative; a space of 0 asks only for the size).
#include <cstring>

#include "model/edit.h"
#include "runtime/checks.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "solution/solnutil.h"

namespace {

// The stored entry k of column j in the caller's units.
double entry_value(const LpData *d, bool scaled, int32_t j, int64_t k) {
  // The scale arrays are read only when scaled is true. A stored 2 with row factor 3 and column
  // factor 0.5 comes back as 3.
  return scaled ? d->matval[k] * d->rowscale[d->matind[k]] * d->colscale[j] : d->matval[k];
}

// The end comes from the column's own count, not from the start of column j + 1, so columns need
// not lie back to back in the entry arrays.
int64_t column_end(const LpData *d, int32_t j) { return d->matbeg[j] + d->matcnt[j]; }

// The environment, problem and pending-change steps of the name queries.
int name_entry(Environment *env, Problem *lp) {
  // lp is tested before the flush uses it, and the callers read lp->data only after this returns
  // 0, so they see the data with pending changes applied.
  if (int st = env_check(env, lp)) return st;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  return lp_flush_pending(env, lp);
}

// One name into a buffer of size s.
int copy_name(const char *name, char *buf, int64_t size, int64_t *surplus) {
  // The terminator counts as needed space: a name of 3 characters needs 4.
  const int64_t need = int64_t(std::strlen(name)) + 1;
  // The size query is answered before the pointer test, so buf may be null here. As need is at
  // least 1, it ends in the too-short status even for an empty name.
  if (size == 0 && surplus) {
    *surplus = -need;
    return ZRVERR_ARRAY_TOO_SHORT;
  }
  if (!buf || !surplus) return ZRVERR_NULL_POINTER;
  // A short buffer receives the first size bytes without a terminator: "abcd" into size 3 stores
  // "abc" and gives surplus -2. A negative size copies nothing.
  const int64_t n = size < need ? size : need;
  if (n > 0) std::memcpy(buf, name, size_t(n));
  *surplus = size - need;
  return *surplus < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

// Names begin..end of one kind into a store of size s.
int copy_names(Environment *env, Problem *lp, bool rows, char **names, char *store, int64_t size,
               int64_t *surplus, int32_t begin, int32_t end) {
  if (surplus) *surplus = 0;
  if (int st = name_entry(env, lp)) return st;
  const LpData *d = lp->data;
  if (!util_check_begin_end(env, rows ? "ZRVgetrowname" : "ZRVgetcolname", begin, end, 0,
                            rows ? d->nrows : d->ncols))
    return ZRVERR_INDEX_RANGE;
  // This test must come before all[k] is read, since the name array is indexed without a null test
  // of its own.
  if (!(rows ? lp_has_rownames(lp) : lp_has_colnames(lp))) return ZRVERR_NO_NAMES;
  char *const *all = rows ? d->rowname : d->colname;
  if (size == 0 && surplus) {
    int64_t need = 0;
    for (int32_t k = begin; k <= end; ++k) {
      need += int64_t(std::strlen(all[k])) + 1;
      // No store takes part in a size query, so the pointers are cleared instead of being left at
      // old values.
      if (names) names[k - begin] = nullptr;
    }
    *surplus = -need;
    return need > 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
  }
  if (!names || !store || !surplus) return ZRVERR_NULL_POINTER;
  // t counts the bytes needed, not the bytes written. It runs on past size, so one pass yields
  // both the truncated copy and the exact shortfall.
  int64_t t = 0;
  for (int32_t k = begin; k <= end; ++k) {
    // A name that would start beyond the store leaves its pointer as the caller had it.
    if (t < size) names[k - begin] = store + t;
    // The test for the terminator follows the write, so the terminator is stored and counted too.
    // Names "x1" and "y" with size 4 store x, 1, 0, y, set names[1] to store + 3 and leave surplus
    // -1.
    for (const char *c = all[k];; ++c) {
      if (t < size) store[t] = *c;
      ++t;
      if (!*c) break;
    }
  }
  tick_add(lp_ticks(env), uint64_t(t) + 1);
  *surplus = size - t;
  return *surplus < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

// Linear search in index order: with duplicate names the lowest index wins. On failure *index is
// left unchanged. name and index must not be null.
int find_name(Environment *env, Problem *lp, bool rows, const char *name, int *index) {
  if (int st = lp_flush_pending(env, lp)) return st;
  const LpData *d = lp->data;
  char *const *all = rows ? d->rowname : d->colname;
  if (!(rows ? lp_has_rownames(lp) : lp_has_colnames(lp))) return ZRVERR_NO_NAMES;
  const int32_t n = rows ? d->nrows : d->ncols;
  for (int32_t k = 0; k < n; ++k) {
    if (std::strcmp(all[k], name) != 0) continue;
    tick_add(lp_ticks(env), uint64_t(k) + 1);
    *index = k;
    return 0;
  }
  tick_add(lp_ticks(env), uint64_t(n) + 1);
  return ZRVERR_NAME_NOT_FOUND;
}

}  // namespace

// Copies columns in one pass over the stored entries. begin and end index the column arrays
// directly, so they must already be valid; with begin > end the loops do nothing.
int query_get_cols(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                   int64_t space, int64_t *surplus, int32_t begin, int32_t end) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  if (int st = lp_flush_pending(env, lp)) return st;
  const LpData *d = lp->data;
  if (space == 0 && surplus) {
    int64_t need = 0;
    for (int32_t j = begin; j <= end; ++j) {
      need += d->matcnt[j];
      if (beg) beg[j - begin] = 0;
    }
    *surplus = -need;
    return need > 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
  }
  if (!nzcnt || !beg || !ind || !val || !surplus) return ZRVERR_NULL_POINTER;
  const bool scaled = lp_is_scaled(lp);
  int64_t t = 0;
  for (int32_t j = begin; j <= end; ++j) {
    beg[j - begin] = t;
    for (int64_t k = d->matbeg[j]; k < column_end(d, j); ++k, ++t) {
      // The continue still advances k and t, so entries that do not fit are counted. Columns of 3
      // and 2 entries with space 4 give starts 0 and 3, four stored entries and surplus -1.
      if (t >= space) continue;
      ind[t] = d->matind[k];
      val[t] = entry_value(d, scaled, j, k);
    }
  }
  tick_add(lp_ticks(env), 2 * uint64_t(t) + uint64_t(soln_span(begin, end)) + 1);
  *surplus = space - t;
  *nzcnt = *surplus < 0 ? space : t;
  return *surplus < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

// The matrix is stored by columns, so rows are gathered by scanning every column: one pass counts,
// a second one fills. begin and end must be valid row indices.
int query_get_rows(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                   int64_t space, int64_t *surplus, int32_t begin, int32_t end) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  if (int st = lp_flush_pending(env, lp)) return st;
  const LpData *d = lp->data;
  const int32_t n = soln_span(begin, end);
  const bool single = begin == end;
  TickCounter *ticks = lp_ticks(env);
  uint64_t visited = 0;
  // Entries of the rows begin..end: a single row counts one entry per column
  // (the scan of a column stops at its first entry in the row); several rows
  // count per row into the starts when they are given.
  auto count_entries = [&](int64_t *per_row) {
    int64_t total = 0;
    for (int32_t j = 0; j < d->ncols; ++j) {
      for (int64_t k = d->matbeg[j]; k < column_end(d, j); ++k) {
        ++visited;
        const int32_t r = d->matind[k];
        if (r < begin || r > end) continue;
        ++total;
        // Stopping here relies on a row occurring at most once in a column. The single-row fill
        // stops in the same way, so the number of entries written agrees with this count.
        if (single) break;
        if (per_row) ++per_row[r - begin];
      }
    }
    return total;
  };
  if (space == 0 && surplus) {
    const int64_t need = n ? count_entries(nullptr) : 0;
    if (beg)
      for (int32_t r = 0; r < n; ++r) beg[r] = 0;
    tick_add(ticks, visited + 1);
    *surplus = -need;
    return need > 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
  }
  if (!nzcnt || !beg || !ind) return ZRVERR_NULL_POINTER;
  if (!val || !surplus) return ZRVERR_NULL_POINTER;
  // The starts serve first as counters that count_entries increments, so they must be zero before
  // it runs. A single row keeps this 0 as its start.
  for (int32_t r = 0; r < n; ++r) beg[r] = 0;
  int64_t total = 0;
  if (n) total = count_entries(single ? nullptr : beg);
  if (!single) {
    // Exclusive prefix sums: beg[r] is where row r starts.
    int64_t run = 0;
    // Row counts 2, 0, 3 become starts 0, 2, 2; an empty row shares its start with the next one.
    for (int32_t r = 0; r < n; ++r) {
      const int64_t c = beg[r];
      beg[r] = run;
      run += c;
    }
  }
  // Entries are stored all or not at all: when the space is short, ind and val stay untouched,
  // while beg still holds the starts of the full result.
  if (total <= space && n) {
    const bool scaled = lp_is_scaled(lp);
    if (single) {
      int64_t t = 0;
      for (int32_t j = 0; j < d->ncols; ++j)
        for (int64_t k = d->matbeg[j]; k < column_end(d, j); ++k) {
          ++visited;
          if (d->matind[k] != begin) continue;
          // Columns are visited in ascending order, so the column indices of a row come out
          // ascending, here and in the fill for several rows.
          ind[t] = j;
          val[t++] = entry_value(d, scaled, j, k);
          break;
        }
    } else {
      // The fill moves each row's start to the next free slot, so that after
      // the pass beg[r] is where row r + 1 starts.
      for (int32_t j = 0; j < d->ncols; ++j)
        for (int64_t k = d->matbeg[j]; k < column_end(d, j); ++k) {
          ++visited;
          const int32_t r = d->matind[k];
          if (r < begin || r > end) continue;
          const int64_t at = beg[r - begin]++;
          ind[at] = j;
          val[at] = entry_value(d, scaled, j, k);
        }
      // Starts 0, 2, 2 have become 2, 2, 5 after the fill, and the shift restores 0, 2, 2. It must
      // run from the top down, so that each value is read before it is overwritten.
      for (int32_t r = n - 1; r > 0; --r) beg[r] = beg[r - 1];
      beg[0] = 0;
    }
  }
  tick_add(ticks, visited + uint64_t(n) + 1);
  *surplus = space - total;
  *nzcnt = *surplus < 0 ? space : total;
  return *surplus < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

int query_get_probname(Environment *env, Problem *lp, char *buf, int64_t size, int64_t *surplus) {
  if (surplus) *surplus = 0;
  // The buffer is made an empty string before the checks, so it is terminated even when one of
  // them fails.
  if (buf && size >= 1) buf[0] = '\0';
  if (int st = name_entry(env, lp)) return st;
  const char *name = lp->data->name;
  if (!name) {
    // With no name nothing is needed, so the whole size is surplus although the status is an
    // error.
    if (surplus) *surplus = size;
    return ZRVERR_NO_NAMES;
  }
  return copy_name(name, buf, size, surplus);
}

int query_get_objname(Environment *env, Problem *lp, char *buf, int64_t size, int64_t *surplus) {
  if (surplus) *surplus = 0;
  // The buffer, unlike that of the problem name, is not cleared first: on a failed check it keeps
  // its old content.
  if (int st = name_entry(env, lp)) return st;
  if (!lp->data->objname) return ZRVERR_NO_NAMES;
  return copy_name(lp->data->objname, buf, size, surplus);
}

int query_get_colname(Environment *env, Problem *lp, char **names, char *store, int64_t size, int64_t *surplus,
                      int32_t begin, int32_t end) {
  return copy_names(env, lp, false, names, store, size, surplus, begin, end);
}

int query_get_rowname(Environment *env, Problem *lp, char **names, char *store, int64_t size, int64_t *surplus,
                      int32_t begin, int32_t end) {
  return copy_names(env, lp, true, names, store, size, surplus, begin, end);
}

int query_get_colindex(Environment *env, Problem *lp, const char *name, int *index) {
  return find_name(env, lp, false, name, index);
}

int query_get_rowindex(Environment *env, Problem *lp, const char *name, int *index) {
  return find_name(env, lp, true, name, index);
}
