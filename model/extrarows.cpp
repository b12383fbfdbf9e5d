// User cuts and lazy constraints: appending, reading back, names, freeing,
// clean-up and the statistics routines of the two extra row sets.
#include "model/extrarows.h"

#include <cmath>
#include <cstring>

#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/valuecheck.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"
#include "runtime/nameset.h"

namespace {

// What the exported whole-set getters store in their first output.
constexpr int kExportKind = 14;

// Resizes *p to exactly n elements (n > 0); false when the byte count
// overflows or memory fails, *p unchanged then.
template <class T> bool resize_exact(T **p, int64_t n) {
  uint64_t bytes;
  // A size of 0 counts as failure here, so callers must deal with empty batches beforehand.
  if (n <= 0 || !mem_sizeof_arrays(&bytes, 1, uint64_t(sizeof(T)), uint64_t(n))) return false;
  void *q = *p ? mem_realloc(*p, bytes) : mem_alloc(bytes);
  if (!q) return false;
  *p = static_cast<T *>(q);
  return true;
}

// Null stands both for an invalid problem and for a problem without the set, so the readers below
// treat the two alike.
ExtraRowSet *user_cuts(const Problem *lp) { return lp_is_valid(lp) ? lp->data->user_cuts : nullptr; }
ExtraRowSet *lazy_cons(const Problem *lp) { return lp_is_valid(lp) ? lp->data->lazy_cons : nullptr; }

// The full data checks of a batch.
int check_data(Environment *env, int32_t ncols, int32_t n, int64_t end, const double *rhs, const char *sense,
               const int64_t *beg, const int32_t *ind, const double *val) {
  // The first failing check decides the status. The later ones are then skipped.
  int st = util_check_senses(env, n, sense);
  if (!st) st = util_check_dbl_array(env, n, rhs);
  if (!st) st = util_check_sparse_matrix(env, 'c', ncols, n, end, beg, ind, val);
  return st;
}

// Neither set holds a ranged row (it has no range to hold, and a load
// would have to leave it out): one is refused whatever the data-check
// setting, with its index within the batch, and nothing is appended.
int refuse_ranged_rows(Environment *env, int32_t n, const char *sense) {
  for (int32_t i = 0; i < n; ++i)
    if (sense[i] == 'R') {
      // The message depends on an error channel being there; the refusal does not.
      if (env && env->chan_error)
        msg_printf(env->chan_error, err_get_message(env, ZRVERR_BAD_SENSE), static_cast<long long>(i));
      return -ZRVERR_BAD_SENSE;
    }
  return 0;
}

// Names of the rows appended: a set without names gets them the first time
// a batch brings names (defaults for the rows stored before), and defaults
// for later batches without names.
int append_names(ExtraRowSet *s, int letter, int32_t e, int32_t n, const char *const *names, TickCounter *ticks) {
  // As long as no batch has brought names, no name set is made at all.
  if (!names && !s->names) return 0;
  const bool made = !s->names;
  int st = 0;
  if (made) {
    // With 3 unnamed rows stored and a named batch of 2, the set is created for 5 names, takes 3
    // defaults and then the 2 given ones, so that name k belongs to row k.
    int64_t m = int64_t(e) + n;
    s->names = nameset_create(int32_t(m), 17 * m, letter, 0, &st);
    if (!s->names) return st ? st : ZRVERR_NO_MEMORY;
    st = nameset_add(s->names, e, nullptr, ticks);
  }
  if (!st) st = nameset_add(s->names, n, names, ticks);
  // On failure the set returns to e names, or to none if it was created here, so it still matches
  // the rows stored before the call.
  if (st) {
    if (made) nameset_free(&s->names);
    else nameset_truncate(s->names, e);
  }
  return st;
}

// The column limit is lp_num_cols, which includes pending columns, so rows may refer to columns
// that are not merged yet. slot points into the problem data, which lets the append create the set
// in place.
int add_rows(Environment *env, Problem *lp, ExtraRowSet **slot, int letter, int32_t n, int64_t end,
             const double *rhs, const char *sense, const int64_t *beg, const int32_t *ind, const double *val,
             const char *const *names) {
  return extrarows_append(env, slot, letter, lp_num_cols(lp), n, end, rhs, sense, beg, ind, val, names);
}

// A result of 0 means that lp is valid, which the callers rely on when they go on to use lp->data.
int entry_check(Environment *env, Problem *lp) {
  int st = env_check(env, lp);
  if (!st && !lp_is_valid(lp)) st = ZRVERR_NO_PROBLEM;
  return st;
}

// The index is checked before the names, so a missing set reports an index error and only an
// existing unnamed set reports missing names. A null buffer is accepted only with a size of 0 or
// less, and a negative size is passed on as 0.
int get_name(Environment *env, Problem *lp, const ExtraRowSet *s, char *buffer, int64_t buffer_size,
             int64_t *surplus, int32_t index) {
  if (surplus) *surplus = 0;
  if (lp_is_valid(lp)) {
    int st = lp_flush_pending(env, lp);
    if (st) return st;
  }
  if (!s || index < 0 || index >= s->count) return ZRVERR_INDEX_RANGE;
  if (!lp_is_valid(lp) || !s->names) return ZRVERR_NO_NAMES;
  if (buffer_size > 0 && !buffer) return ZRVERR_NULL_POINTER;
  return enc_from_utf8(env, buffer, buffer_size < 0 ? 0 : buffer_size, surplus, nameset_get(s->names, index), 0, 0);
}

int get_names(Environment *env, Problem *lp, bool lazy, char **names, char *store, int64_t store_size,
              int64_t *surplus, int32_t begin, int32_t end) {
  if (surplus) *surplus = 0;
  Problem *use = lp;
  int st = env_check_lp_query(env, lp, &use);
  if (!st) st = lp_check_mip(use);
  if (!st) st = lp_flush_pending(env, use);
  if (st) return st;
  // The set is looked up only now because the query check may have put another problem in use, and
  // the flush must come before its rows are read.
  const ExtraRowSet *s = lazy ? lazy_cons(use) : user_cuts(use);
  if (!s || !s->names) return ZRVERR_NO_NAMES;
  const char *routine = lazy ? "ZRVPgetlazyconstraintname" : "ZRVPgetusercutname";
  if (!util_check_begin_end(env, routine, begin, end, 0, s->count)) return ZRVERR_INDEX_RANGE;
  return nameset_get_range(s->names, names, store, store_size, surplus, begin, end);
}

// Hands out the set's own arrays, not copies. An append may move them and freeing the set ends
// them, so callers must fetch them again after either. Each output may be null. Without a set only
// count is written, and the other outputs keep what the caller put there.
int get_arrays(const ExtraRowSet *s, int32_t *count, int64_t *nonzeros, double **rhs, char **sense,
               int64_t **row_starts, int32_t **col_index, double **values) {
  if (count) *count = s ? s->count : 0;
  if (!s) return 0;
  // The start behind the last row is the total number of entries.
  if (nonzeros) *nonzeros = s->row_starts[s->count];
  if (rhs) *rhs = s->rhs;
  if (sense) *sense = s->sense;
  if (row_starts) *row_starts = s->row_starts;
  if (col_index) *col_index = s->col_index;
  if (values) *values = s->values;
  return 0;
}

}  // namespace

// The zeroed memory matters: null arrays and a count of 0 are what the first append and
// extrarows_destroy expect of a new set.
ExtraRowSet *extrarows_create(int *status) {
  auto *s = static_cast<ExtraRowSet *>(mem_calloc(1, sizeof(ExtraRowSet)));
  if (status) *status = s ? 0 : ZRVERR_NO_MEMORY;
  return s;
}

// Accepts a null set as well as one whose arrays were only partly allocated. The structure goes
// last because its members are reached through it.
void extrarows_destroy(ExtraRowSet **ps) {
  if (!ps || !*ps) return;
  ExtraRowSet *s = *ps;
  mem_free(&s->rhs);
  mem_free(&s->sense);
  mem_free(&s->row_starts);
  mem_free(&s->col_index);
  mem_free(&s->values);
  nameset_free(&s->names);
  mem_free(ps);
}

// Checks the whole batch, grows the arrays, copies the rows behind the stored ones and raises
// count at the very end, so a failure on the way leaves an existing set with its old rows. The
// entries of the batch lie from beg[0] up to end, and beg[0] need not be 0.
int extrarows_append(Environment *env, ExtraRowSet **slot, int letter, int32_t ncols, int32_t n, int64_t end,
                     const double *rhs, const char *sense, const int64_t *beg, const int32_t *ind,
                     const double *val, const char *const *names) {
  // A batch without rows or without entries succeeds and stores nothing. The test precedes the
  // null checks, so such a batch may come with null arrays.
  if (n == 0 || (n > 0 && beg && end == beg[0])) return 0;
  if (!rhs || !sense || !beg || !ind || !val) return ZRVERR_NULL_POINTER;
  // Reads beg[0], so it has to follow the null check.
  if (n < 0 || end < beg[0] || beg[0] < 0) return ZRVERR_BAD_ARGUMENT;
  // The layout every later walk over a set relies on (starts ascending,
  // column indices naming columns, no column twice in a row) is checked
  // whatever the data-check setting; the data check adds the numbers.
  int st = mdl_datacheck(env) ? check_data(env, ncols, n, end, rhs, sense, beg, ind, val)
                              : util_check_matrix_layout(env, 'c', ncols, n, end, beg, ind);
  if (!st) st = mdl_check_row_values(env, n, sense, rhs, nullptr);
  if (!st) st = mdl_check_block_values(env, n, end, beg, val);
  if (!st) st = refuse_ranged_rows(env, n, sense);
  if (st) return st;

  // Remembers whether the set was created here: only then may a failure below destroy it.
  const bool made = !*slot;
  if (made && !(*slot = extrarows_create(&st))) return st;
  ExtraRowSet *s = *slot;
  const int32_t e = s->count;
  // A new set has no row_starts array yet, so the stored entry count is read only when there are
  // rows.
  const int64_t g = e > 0 ? s->row_starts[e] : 0;
  const int64_t added = end - beg[0];
  // The row sum is formed in 64 bits and the entry sum is tested by subtraction, so neither check
  // can overflow. m and f are computed only when both fit.
  bool ok = int64_t(e) + n <= INT32_MAX && added <= INT64_MAX - g;
  const int32_t m = ok ? e + n : 0;
  const int64_t f = ok ? g + added : 0;
  // If a later resize fails, arrays already grown just keep spare room, since count still says e.
  // row_starts needs one element more than there are rows, for the end of the last one.
  ok = ok && resize_exact(&s->rhs, m) && resize_exact(&s->sense, m) && resize_exact(&s->row_starts, int64_t(m) + 1) &&
       resize_exact(&s->col_index, f) && resize_exact(&s->values, f);
  if (!ok) {
    if (made) extrarows_destroy(slot);
    return ZRVERR_NO_MEMORY;
  }
  memcpy(s->rhs + e, rhs, sizeof(double) * size_t(n));
  memcpy(s->sense + e, sense, size_t(n));
  memcpy(s->col_index + g, ind + beg[0], sizeof(int32_t) * size_t(added));
  memcpy(s->values + g, val + beg[0], sizeof(double) * size_t(added));
  if (e == 0) s->row_starts[0] = 0;
  // Shifts the batch's starts to where its entries now lie. With 7 entries stored, beg 4, 6 and
  // end 9, the new starts are 7 and 9, and the closing start set below is 12. The start of row e
  // keeps its value, so the old rows still read correctly if naming fails.
  for (int32_t i = 0; i < n; ++i) s->row_starts[e + i] = g + beg[i] - beg[0];
  TickCounter *ticks = lp_ticks(env);
  tick_add(ticks, uint64_t(n) + uint64_t(added));
  // Naming is the last step that can fail, so it comes before count is raised.
  st = append_names(s, letter, e, n, names, ticks);
  if (st) {
    if (made) extrarows_destroy(slot);
    return st;
  }
  // From here the new rows are visible to the readers.
  s->count = m;
  s->row_starts[m] = f;
  return 0;
}

// Takes over both sets whatever the outcome: on failure they are destroyed, on success they move
// into the problem and the caller's pointers become null. The caller must not free them
// afterwards.
int extrarows_copylp(Environment *env, Problem *lp, int32_t ncols, int32_t nrows, int32_t objsense, const double *obj,
                     const double *rhs, const char *sense, const int64_t *matbeg, const int32_t *matcnt,
                     const int32_t *matind, const double *matval, const double *lb, const double *ub,
                     const double *rngval, const char *const *colname, const char *const *rowname,
                     ExtraRowSet **cuts, ExtraRowSet **lazy) {
  int st = mdl_check_obj_values(env, ncols, obj);
  if (!st)
    st = chg_copylp(env, lp, ncols, nrows, objsense, obj, rhs, sense, matbeg, matcnt, matind, matval, lb, ub, rngval,
                    colname, rowname);
  if (st) {
    extrarows_destroy(cuts);
    extrarows_destroy(lazy);
    return st;
  }
  // The problem's previous sets must go before their pointers are overwritten, or their memory
  // would be lost.
  usercut_free(env, lp);
  lazy_free(env, lp);
  lp->data->user_cuts = *cuts;
  lp->data->lazy_cons = *lazy;
  *cuts = *lazy = nullptr;
  return 0;
}

// Unlike lazy_add, this does not invalidate anything in the problem itself before appending.
int usercut_add(Environment *env, Problem *lp, int32_t n, int64_t end, const double *rhs, const char *sense,
                const int64_t *beg, const int32_t *ind, const double *val, const char *const *names) {
  int st = entry_check(env, lp);
  if (st) return st;
  return add_rows(env, lp, &lp->data->user_cuts, EXTRAROWS_USERCUT_LETTER, n, end, rhs, sense, beg, ind, val, names);
}

// The invalidation comes before the batch is looked at, so it also happens for a batch that turns
// out empty or is refused.
int lazy_add(Environment *env, Problem *lp, int32_t n, int64_t end, const double *rhs, const char *sense,
             const int64_t *beg, const int32_t *ind, const double *val, const char *const *names) {
  int st = entry_check(env, lp);
  if (st) return st;
  // Solutions found before no longer account for every constraint.
  lp_invalidate_for_change(env, lp, 18);
  return add_rows(env, lp, &lp->data->lazy_cons, EXTRAROWS_LAZY_LETTER, n, end, rhs, sense, beg, ind, val, names);
}

// Appends like lazy_add but without the invalidation, so results held by the problem are not
// dropped here. It passes no names; in a set that already has names the rows get default ones.
int lazy_add_carried(Environment *env, Problem *lp, int32_t n, int64_t end, const double *rhs, const char *sense,
                     const int64_t *beg, const int32_t *ind, const double *val) {
  int st = entry_check(env, lp);
  if (st) return st;
  return add_rows(env, lp, &lp->data->lazy_cons, EXTRAROWS_LAZY_LETTER, n, end, rhs, sense, beg, ind, val, nullptr);
}

int usercut_get_arrays(const Problem *lp, int32_t *count, int64_t *nonzeros, double **rhs, char **sense,
                       int64_t **row_starts, int32_t **col_index, double **values) {
  return get_arrays(user_cuts(lp), count, nonzeros, rhs, sense, row_starts, col_index, values);
}

int lazy_get_arrays(const Problem *lp, int32_t *count, int64_t *nonzeros, double **rhs, char **sense,
                    int64_t **row_starts, int32_t **col_index, double **values) {
  return get_arrays(lazy_cons(lp), count, nonzeros, rhs, sense, row_starts, col_index, values);
}

// count and nonzeros are cleared first because get_arrays leaves nonzeros alone when there is no
// set. In that case the call still returns 0, with kind filled in and the array outputs untouched.
int extrarows_export_get(Environment *env, Problem *lp, int lazy, int *kind, int64_t *count, int64_t *nonzeros,
                         double **rhs, char **sense, int64_t **row_starts, int32_t **col_index, double **values) {
  int st = entry_check(env, lp);
  if (st) return st;
  if (count) *count = 0;
  if (nonzeros) *nonzeros = 0;
  if (kind) *kind = kExportKind;
  const ExtraRowSet *s = lazy ? lazy_cons(lp) : user_cuts(lp);
  if (!s) return 0;
  // get_arrays writes a 32-bit count, so it goes through a local before being widened.
  int32_t n = 0;
  get_arrays(s, &n, nonzeros, rhs, sense, row_starts, col_index, values);
  if (count) *count = n;
  return 0;
}

int usercut_get_name(Environment *env, Problem *lp, char *buffer, int64_t buffer_size, int64_t *surplus,
                     int32_t index) {
  return get_name(env, lp, user_cuts(lp), buffer, buffer_size, surplus, index);
}

int lazy_get_name(Environment *env, Problem *lp, char *buffer, int64_t buffer_size, int64_t *surplus, int32_t index) {
  return get_name(env, lp, lazy_cons(lp), buffer, buffer_size, surplus, index);
}

int usercut_get_names(Environment *env, Problem *lp, char **names, char *store, int64_t store_size, int64_t *surplus,
                      int32_t begin, int32_t end) {
  return get_names(env, lp, false, names, store, store_size, surplus, begin, end);
}

int lazy_get_names(Environment *env, Problem *lp, char **names, char *store, int64_t store_size, int64_t *surplus,
                   int32_t begin, int32_t end) {
  return get_names(env, lp, true, names, store, store_size, surplus, begin, end);
}

int32_t usercut_count(const Problem *lp) {
  const ExtraRowSet *s = user_cuts(lp);
  return s ? s->count : 0;
}

int32_t lazy_count(const Problem *lp) {
  const ExtraRowSet *s = lazy_cons(lp);
  return s ? s->count : 0;
}

// A set can hold rows and still have no names, which also gives 0.
int usercut_has_names(const Problem *lp) {
  const ExtraRowSet *s = user_cuts(lp);
  return s && s->names ? 1 : 0;
}

int lazy_has_names(const Problem *lp) {
  const ExtraRowSet *s = lazy_cons(lp);
  return s && s->names ? 1 : 0;
}

int usercut_free(Environment *, Problem *lp) {
  if (lp_is_valid(lp)) extrarows_destroy(&lp->data->user_cuts);
  return 0;
}

// The invalidation happens for every valid problem, even one that has no lazy constraints.
int lazy_free(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return 0;
  lp_invalidate_for_change(env, lp, 20);
  extrarows_destroy(&lp->data->lazy_cons);
  return 0;
}

// Returns a null character for a missing set or an index outside it.
char extrarows_row_sense(const ExtraRowSet *s, int32_t i) {
  return s && i >= 0 && i < s->count ? s->sense[i] : '\0';
}

// Returns activity minus right-hand side with its sign, so the sense decides whether a value is a
// violation. For 2 x0 + 3 x1 with right-hand side 10 and x = (2, 3) the result is 13 - 10 = 3. x
// must reach up to the highest column index in the row. Bad arguments give 0.0, the same as a row
// met exactly.
double extrarows_row_violation(const ExtraRowSet *s, int32_t i, const double *x) {
  if (!s || !x || i < 0 || i >= s->count) return 0.0;
  double sum = 0.0;
  for (int64_t k = s->row_starts[i]; k < s->row_starts[i + 1]; ++k) sum += s->values[k] * x[s->col_index[k]];
  return sum - s->rhs[i];
}

// Without rows the answer is 1 even for a null x; with rows a null x gives 0. The search ends at
// the first row that does not hold.
int lazy_rows_hold(const Problem *lp, const double *x, double tol) {
  const ExtraRowSet *s = lp && lp->data ? lp->data->lazy_cons : nullptr;
  if (!s || s->count <= 0) return 1;
  if (!x) return 0;
  for (int32_t i = 0; i < s->count; ++i) {
    // With tol 1e-6, a difference of 3 breaks an 'L' or 'E' row but holds a 'G' row, and -3 breaks
    // 'G' and 'E' but holds 'L'. Any other sense counts as holding.
    const double v = extrarows_row_violation(s, i, x);
    const char c = s->sense[i];
    // A NaN activity holds no row.
    const bool holds = c == 'L' ? v <= tol : c == 'G' ? v >= -tol : c == 'E' ? std::fabs(v) <= tol : true;
    if (!holds) return 0;
  }
  return 1;
}

// Finds the smallest and largest magnitude among the nonzero coefficients and where each sits.
// Values -4, 0, 0.5, 4 give 0.5 and 4, the latter at the -4, because the strict comparisons keep
// the first of equal magnitudes. With no nonzero, or no set, the outputs are 1e75 and 0 with
// positions of -1.
void extrarows_coef_range(const ExtraRowSet *s, double *min_value, int32_t *min_row, int32_t *min_col,
                          double *max_value, int32_t *max_row, int32_t *max_col, TickCounter *ticks) {
  double lo = 1e75, hi = 0.0;
  int32_t lo_row = -1, lo_col = -1, hi_row = -1, hi_col = -1;
  for (int32_t i = 0; s && i < s->count; ++i) {
    for (int64_t k = s->row_starts[i]; k < s->row_starts[i + 1]; ++k) {
      double a = std::fabs(s->values[k]);
      if (a == 0.0) continue;
      if (a > hi) hi = a, hi_row = i, hi_col = s->col_index[k];
      if (a < lo) lo = a, lo_row = i, lo_col = s->col_index[k];
    }
  }
  // The count is tested first because a set without rows may have no row_starts to read.
  if (s && ticks) tick_add(ticks, uint64_t(s->count > 0 ? s->row_starts[s->count] : 0));
  if (min_value) *min_value = lo;
  if (min_row) *min_row = lo_row;
  if (min_col) *min_col = lo_col;
  if (max_value) *max_value = hi;
  if (max_row) *max_row = hi_row;
  if (max_col) *max_col = hi_col;
}

// Does for the right-hand sides what extrarows_coef_range does for the coefficients, with the same
// skipping of zeros and the same results when nothing is found.
void extrarows_rhs_range(const ExtraRowSet *s, double *min_value, int32_t *min_row, double *max_value,
                         int32_t *max_row, TickCounter *ticks) {
  double lo = 1e75, hi = 0.0;
  int32_t lo_row = -1, hi_row = -1;
  for (int32_t i = 0; s && i < s->count; ++i) {
    double a = std::fabs(s->rhs[i]);
    if (a == 0.0) continue;
    if (a > hi) hi = a, hi_row = i;
    if (a < lo) lo = a, lo_row = i;
  }
  if (s && ticks) tick_add(ticks, uint64_t(s->count));
  if (min_value) *min_value = lo;
  if (min_row) *min_row = lo_row;
  if (max_value) *max_value = hi;
  if (max_row) *max_row = hi_row;
}

// Drops tiny and NaN coefficients in place and turns tiny right-hand sides into 0. A row that
// loses all its entries stays as an empty row, so count, row indices and names still match. The
// arrays are not shrunk.
void extrarows_cleanup(ExtraRowSet *s, TickCounter *ticks, double eps) {
  if (!s || s->count <= 0) return;
  int64_t out = 0;
  for (int32_t i = 0; i < s->count; ++i) {
    if (std::fabs(s->rhs[i]) < eps) s->rhs[i] = 0.0;
    // Both limits must be read before row_starts[i] is overwritten; the next start still has its
    // old value at this point. Starts 0, 3, 5 with one entry dropped from row 0 become 0, 2, 4.
    const int64_t from = s->row_starts[i], to = s->row_starts[i + 1];
    s->row_starts[i] = out;
    for (int64_t k = from; k < to; ++k) {
      double v = s->values[k];
      // The comparison is strict, so with an eps of 0 stored zeros stay and only NaN entries go.
      if (std::isnan(v) || std::fabs(v) < eps) continue;
      // out never runs ahead of k, so no entry is overwritten before it has been read.
      s->col_index[out] = s->col_index[k];
      s->values[out++] = v;
    }
  }
  // Charged before the closing start is replaced, so the work counted is that of the entries
  // scanned, not of those kept.
  if (ticks) tick_add(ticks, uint64_t(s->count) + uint64_t(s->row_starts[s->count]));
  s->row_starts[s->count] = out;
}
