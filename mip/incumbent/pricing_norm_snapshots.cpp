// Pricing-norm snapshots: the record, its packed form, row and column
// deletion, and capture from and restore into a problem.
#include "mip/incumbent/pricing_norm_snapshots.h"

#include <cstring>

#include "mip/incumbent/solution_acceptance.h"
#include "mip/incumbent/incumbent.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/params.h"
#include "solution/query.h"

namespace {

// A null counter is allowed: the work is then charged to the default counter.
void charge(TickCounter *ticks, uint64_t n) { tick_add(ticks ? ticks : tick_default_counter(), n); }

// Makes *arr an array of `want` entries when its current length `have`
// differs (freed for 0). False when the allocation fails; *arr is then null.
template <class T> bool resize_array(T **arr, int32_t have, int32_t want) {
  // An unchanged length keeps the array and its old contents, so callers overwrite the entries
  // afterwards. A null array with a nonzero length is still allocated.
  if (have == want && (*arr || want == 0)) return true;
  mem_free(arr);
  if (want <= 0) return true;
  *arr = static_cast<T *>(mem_alloc(sizeof(T) * static_cast<uint64_t>(want)));
  return *arr != nullptr;
}

// A null source leaves the destination's entries unset. Unpack and capture use this to size the
// arrays first and fill them in place.
template <class T> void copy_n(T *dst, const T *src, int32_t n) {
  if (n > 0 && src) memcpy(dst, src, sizeof(T) * static_cast<size_t>(n));
}

// The count is zeroed together with the arrays because resize_array takes it as the current length
// of both.
void free_dual(NormSnapshot *s) {
  mem_free(&s->dual_norms);
  mem_free(&s->dual_heads);
  s->dual_count = 0;
}

void free_primal(NormSnapshot *s) {
  mem_free(&s->primal_col_norms);
  mem_free(&s->primal_row_norms);
  s->primal_count = 0;
  s->rows_at_capture = 0;
}

// Copies bytes and returns the position behind them. memcpy matters here: the three counts take 12
// bytes, so the doubles that follow need not lie on an 8-byte boundary.
template <class T> char *put(char *p, const T *v, int32_t n) {
  if (n > 0) memcpy(p, v, sizeof(T) * static_cast<size_t>(n));
  return p + sizeof(T) * static_cast<size_t>(n > 0 ? n : 0);
}

template <class T> const char *get(const char *p, T *v, int32_t n) {
  if (n > 0) memcpy(v, p, sizeof(T) * static_cast<size_t>(n));
  return p + sizeof(T) * static_cast<size_t>(n > 0 ? n : 0);
}

// Removes entries first..last (clipped to the *len held) of a primal array;
// later entries move down.
void drop_range(double *arr, int32_t *len, int32_t first, int32_t last) {
  // Expects first >= 0, which norms_snapshot_delete_ranges ensures. With 5 entries and the range
  // 1..2, the 5 - 2 - 1 = 2 entries behind it move down to index 1 and the length becomes 3.
  if (!arr || first >= *len) return;
  if (last > *len - 1) last = *len - 1;
  memmove(arr + first, arr + last + 1, sizeof(double) * static_cast<size_t>(*len - last - 1));
  *len -= last - first + 1;
}

// Drops the dual entries whose head codes a deleted index and renumbers the
// heads above the range. Rows are coded -1 - i, columns j.
void delete_dual_heads(NormSnapshot *s, int32_t first, int32_t last, bool rows) {
  // Compacts both arrays in place; k cannot overtake p, so no unread entry is overwritten.
  // Deleting rows 2..3 gives gone = 2: head -6 (row 5) becomes -4 (row 3). Deleting columns 2..3
  // turns head 7 into 5.
  const int32_t gone = last - first + 1;
  int32_t k = 0;
  for (int32_t p = 0; p < s->dual_count; ++p) {
    int32_t h = s->dual_heads[p];
    // Heads of the other kind are kept unchanged, since deleting rows does not renumber columns,
    // nor the reverse.
    const bool mine = rows ? h < 0 : h >= 0;
    if (mine) {
      const int32_t i = rows ? -1 - h : h;
      if (i >= first && i <= last) continue;
      if (i > last) h = rows ? h + gone : h - gone;
    }
    s->dual_heads[k] = h;
    s->dual_norms[k++] = s->dual_norms[p];
  }
  s->dual_count = k;
}

// A null result is an error only when there was a source; copying no snapshot succeeds with none.
int copy_into(const NormSnapshot *source, NormSnapshot **out) {
  *out = norms_snapshot_copy(source, nullptr);
  return source && !*out ? ZRVERR_NO_MEMORY : 0;
}

// An accepted incumbent keeps the norms of the LP that found it, both kinds.
int capture_forced(Environment *env, Problem *lp, NormSnapshot **out) {
  // Reports success even when the capture fails. *out is then null, and the incumbent is simply
  // kept without norms. *out must be null or a valid snapshot on entry, because the capture frees
  // it first.
  norms_snapshot_capture(env, lp, 1, out);
  return 0;
}

// The constructor of this static object registers the hooks during static initialisation, so no
// caller has to do it.
struct InstallIncumbentHooks {
  InstallIncumbentHooks() { norms_install_incumbent_hooks(); }
} install_incumbent_hooks;

// True when every dual head names a column or row the problem has: a head
// beyond them (columns deleted since the capture without the snapshot being
// told) would send the simplex past its arrays.
bool heads_fit(const NormSnapshot *s, int32_t ncols, int32_t nrows) {
  for (int32_t p = 0; p < s->dual_count; ++p) {
    // With 3 rows the valid row heads are -1 to -3, so -nrows itself is still accepted.
    const int32_t h = s->dual_heads[p];
    if (h >= ncols || h < -nrows) return false;
  }
  return true;
}

}  // namespace

void norms_install_incumbent_hooks() {
  incumbent_hooks.snapshot_copy = copy_into;
  incumbent_hooks.snapshot_free = norms_snapshot_free;
  accept_hooks.snapshot_capture = capture_forced;
}

NormSnapshot *norms_snapshot_create() {
  return static_cast<NormSnapshot *>(mem_calloc(1, sizeof(NormSnapshot)));
}

// Takes the address of the pointer so that it is null afterwards. Unpack tests it after a failure
// and capture hands it back as its result.
void norms_snapshot_free(NormSnapshot **snapshot) {
  if (!snapshot || !*snapshot) return;
  free_dual(*snapshot);
  free_primal(*snapshot);
  mem_free(snapshot);
}

// Only resets the fields; the arrays are not released. A snapshot that owns arrays goes through
// norms_snapshot_free instead.
void norms_snapshot_clear(NormSnapshot *snapshot) {
  if (snapshot) *snapshot = NormSnapshot{};
}

int norms_snapshot_set_dual(NormSnapshot *s, int32_t count, const double *norms, const int32_t *heads,
                            TickCounter *ticks) {
  if (count < 0) count = 0;
  // Both calls compare against the old count, which is updated only once both arrays have the new
  // length. If either allocation fails, both arrays go, so norms and heads keep the same length;
  // the primal part is untouched.
  if (!resize_array(&s->dual_norms, s->dual_count, count) || !resize_array(&s->dual_heads, s->dual_count, count)) {
    free_dual(s);
    return ZRVERR_NO_MEMORY;
  }
  copy_n(s->dual_norms, norms, count);
  copy_n(s->dual_heads, heads, count);
  s->dual_count = count;
  charge(ticks, 3 * static_cast<uint64_t>(count) + 1);
  return 0;
}

int norms_snapshot_set_primal(NormSnapshot *s, int32_t col_count, const double *col_norms, int32_t row_count,
                              const double *row_norms, TickCounter *ticks) {
  if (col_count < 0) col_count = 0;
  if (row_count < 0) row_count = 0;
  // Column and row norms have separate lengths, but they are dropped together on failure: one
  // without the other cannot be installed.
  if (!resize_array(&s->primal_col_norms, s->primal_count, col_count) ||
      !resize_array(&s->primal_row_norms, s->rows_at_capture, row_count)) {
    free_primal(s);
    return ZRVERR_NO_MEMORY;
  }
  copy_n(s->primal_col_norms, col_norms, col_count);
  copy_n(s->primal_row_norms, row_norms, row_count);
  s->primal_count = col_count;
  s->rows_at_capture = row_count;
  charge(ticks, 2 * static_cast<uint64_t>(col_count) + 2 * static_cast<uint64_t>(row_count) + 1);
  return 0;
}

NormSnapshot *norms_snapshot_copy(const NormSnapshot *source, TickCounter *ticks) {
  if (!source) return nullptr;
  NormSnapshot *c = norms_snapshot_create();
  if (!c) return nullptr;
  // The copy is all or nothing: if either part runs out of memory, the half-built snapshot is
  // freed and the result is null.
  if (norms_snapshot_set_dual(c, source->dual_count, source->dual_norms, source->dual_heads, ticks) ||
      norms_snapshot_set_primal(c, source->primal_count, source->primal_col_norms, source->rows_at_capture,
                                source->primal_row_norms, ticks))
    norms_snapshot_free(&c);
  return c;
}

// Must match what norms_snapshot_pack writes: three 4-byte counts, 12 bytes for each dual entry
// and 8 for each primal norm. With 2 dual entries, 3 columns and 2 rows that is 12 + 24 + 40 = 76
// bytes. The row norms count only when there are column norms.
int64_t norms_snapshot_packed_size(const NormSnapshot *s) {
  int64_t size = 12;
  if (!s) return size;
  if (s->dual_count > 0) size += 12 * int64_t{s->dual_count};
  if (s->primal_count > 0) size += 8 * (int64_t{s->primal_count} + int64_t{s->rows_at_capture});
  return size;
}

char *norms_snapshot_pack(const NormSnapshot *s, char *dest, TickCounter *ticks) {
  const NormSnapshot none{};
  // No snapshot is packed as three zero counts, which unpack turns back into null with status 0.
  if (!s) s = &none;
  const int32_t counts[3] = {s->dual_count, s->primal_count, s->rows_at_capture};
  char *p = put(dest, counts, 3);
  if (s->dual_count > 0) {
    p = put(p, s->dual_norms, s->dual_count);
    p = put(p, s->dual_heads, s->dual_count);
  }
  // dest needs room for norms_snapshot_packed_size bytes; the conditions here and there have to
  // change together.
  if (s->primal_count > 0) {
    p = put(p, s->primal_col_norms, s->primal_count);
    p = put(p, s->primal_row_norms, s->rows_at_capture);
  }
  charge(ticks, static_cast<uint64_t>(p - dest) / 8 + 1);
  return p;
}

NormSnapshot *norms_snapshot_unpack(const char **cursor, int *status, TickCounter *ticks) {
  if (status) *status = 0;
  int32_t counts[3];
  const char *p = get(*cursor, counts, 3);
  const int32_t k = counts[0], c = counts[1], r = counts[2];
  *cursor = p;
  // A null result with status 0 means the record held no norms. The cursor is already behind the
  // counts, and nothing else follows them in such a record.
  if (k <= 0 && c <= 0) return nullptr;
  NormSnapshot *s = norms_snapshot_create();
  // The null sources only size the arrays; the values are read from the buffer below.
  if (!s || (k > 0 && norms_snapshot_set_dual(s, k, nullptr, nullptr, ticks)) ||
      (c > 0 && norms_snapshot_set_primal(s, c, nullptr, r, nullptr, ticks))) {
    norms_snapshot_free(&s);
    if (status) *status = ZRVERR_NO_MEMORY;
  }
  // The cursor moves past the record even when it could not be kept, so that
  // what follows it can still be read.
  if (k > 0) {
    if (s) p = get(get(p, s->dual_norms, k), s->dual_heads, k);
    else p += 12 * static_cast<size_t>(k);
  }
  if (c > 0) {
    // The same clipping as in norms_snapshot_set_primal, so the number of bytes read fits the
    // array allocated there.
    const int32_t rows = r > 0 ? r : 0;
    if (s) p = get(get(p, s->primal_col_norms, c), s->primal_row_norms, rows);
    else p += 8 * (static_cast<size_t>(c) + static_cast<size_t>(rows));
  }
  charge(ticks, static_cast<uint64_t>(p - *cursor) / 8 + 1);
  *cursor = p;
  return s;
}

void norms_snapshot_delete_ranges(NormSnapshot *s, int32_t first_row, int32_t last_row, int32_t first_col,
                                  int32_t last_col, TickCounter *ticks) {
  if (!s) return;
  if (first_row < 0) first_row = 0;
  if (first_col < 0) first_col = 0;
  // A negative upper end leaves that kind alone. Row and column ranges can be handled one after
  // the other because each has its own numbering.
  if (last_row >= 0 && first_row <= last_row) {
    delete_dual_heads(s, first_row, last_row, true);
    if (s->primal_count > 0) drop_range(s->primal_row_norms, &s->rows_at_capture, first_row, last_row);
  }
  if (last_col >= 0 && first_col <= last_col) {
    delete_dual_heads(s, first_col, last_col, false);
    if (s->primal_count > 0) drop_range(s->primal_col_norms, &s->primal_count, first_col, last_col);
  }
  charge(ticks, static_cast<uint64_t>(s->dual_count) + static_cast<uint64_t>(s->primal_count) +
                    static_cast<uint64_t>(s->rows_at_capture) + 1);
}

void norms_snapshot_capture(Environment *env, Problem *lp, int force, NormSnapshot **snapshot) {
  const int dpri = force ? 0 : param_int(env, ZRV_PARAM_DPRIIND);
  const bool dual = force || dpri == 2 || dpri == 3;
  const bool primal = force || param_int(env, ZRV_PARAM_PPRIIND) == 2;
  // The old snapshot goes before any check, so an invalid problem or a failed capture leaves the
  // caller with null and not with outdated norms.
  norms_snapshot_free(snapshot);
  if (!lp_is_valid(lp)) return;
  TickCounter *ticks = env_counter(env);
  NormSnapshot *s = nullptr;
  bool failed = false;
  // Creates the snapshot when the first kind of norms turns up. A problem with neither kind
  // therefore yields null, not an empty snapshot.
  auto record = [&]() {
    if (!s) s = norms_snapshot_create();
    failed = failed || !s;
    return s != nullptr;
  };
  if (dual && lp_has_dual_norms(lp) && record()) {
    int count = 0;
    // The first query gets the count, the second step sizes the arrays and the last query fills
    // them. The chain stops at the first failure, so no query writes into arrays that were not
    // allocated.
    failed = query_get_dnorms(env, lp, nullptr, nullptr, &count) != 0 ||
             norms_snapshot_set_dual(s, count, nullptr, nullptr, ticks) != 0 ||
             query_get_dnorms(env, lp, s->dual_norms, s->dual_heads, &count) != 0;
  }
  if (!failed && primal && lp_has_primal_norms(lp) && record()) {
    int count = 0;
    failed = query_get_pnorms(env, lp, nullptr, nullptr, &count) != 0 ||
             norms_snapshot_set_primal(s, count, nullptr, lp->data->nrows, nullptr, ticks) != 0;
    double none = 0.0;  // stands for the row norms of a problem without rows
    failed = failed || query_get_pnorms(env, lp, s->primal_col_norms,
                                        s->primal_row_norms ? s->primal_row_norms : &none, &count) != 0;
  }
  // A failure in either kind discards both, including dual norms already read.
  if (failed) norms_snapshot_free(&s);
  *snapshot = s;
}

int norms_snapshot_restore(Environment *env, Problem *lp, NormSnapshot **snapshot) {
  NormSnapshot *s = snapshot ? *snapshot : nullptr;
  if (!s) return 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Pending changes go in first, because the checks below compare the snapshot with the problem's
  // current row and column counts.
  if (int st = lp_flush_pending(env, lp)) return st;
  const int32_t m = lp->data->nrows;
  int status = 0;
  // Dual norms that no longer fit are skipped without an error; the primal norms are still tried.
  if (s->dual_count > 0 && m >= s->dual_count && heads_fit(s, lp->data->ncols, m))
    status = lp_copydnorms(env, lp, s->dual_norms, s->dual_heads, s->dual_count);
  if (s->primal_count > 0) {
    // Rows added since the capture get the norm 1.0: captured with 3 rows and restored with 5,
    // entries 3 and 4 are filled in. The longer array stays in the snapshot, so a second restore
    // need not extend it again.
    if (m > s->rows_at_capture) {
      auto *grown = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(m)));
      if (!grown) {
        // The caller's whole snapshot is freed and its pointer becomes null, though the dual norms
        // may already be installed.
        norms_snapshot_free(snapshot);
        return ZRVERR_NO_MEMORY;
      }
      copy_n(grown, s->primal_row_norms, s->rows_at_capture);
      for (int32_t i = s->rows_at_capture; i < m; ++i) grown[i] = 1.0;
      mem_free(&s->primal_row_norms);
      s->primal_row_norms = grown;
      s->rows_at_capture = m;
    }
    // False only when the problem now has fewer rows than at the capture; the primal norms are
    // then left out without an error.
    if (m >= s->rows_at_capture) {
      double none = 0.0;  // stands for the row norms of a problem without rows
      const double *rows = s->primal_row_norms ? s->primal_row_norms : &none;
      const int st = lp_copypnorms(env, lp, s->primal_col_norms, rows, s->primal_count);
      // The first error is kept, so a dual failure is not hidden by a primal success.
      if (!status) status = st;
    }
  }
  return status;
}
