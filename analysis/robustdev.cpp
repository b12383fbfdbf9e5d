// Deviation problems of robust optimization (see robustdev.h). Scalars and
// matrix entries are read through the queries and written back through the
// model edits, so the problems' pending changes, caches and derived data
// follow as after any edit.
#include "analysis/robustdev.h"

#include <cstring>
#include <utility>

#include "model/edit.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/sort.h"
#include "solution/query.h"

// Turns problems of absolute data into deviations from a nominal problem, and exchanges data
// between two deviation problems so that each keeps one sign. Objective, bounds, right-hand sides
// and range values are read whole into buffers, worked on there and written back with one edit
// call per array and problem. The matrices are read as columns sorted by row index, so that two of
// them can be walked in step; the changes found are gathered in a list and applied after the walk.
// A non-zero status ends the work, and edits made before it stay in place.
int coef_change_append(CoefChangeList *list, int32_t col, int32_t row, double value) {
  if (list->count == list->capacity) {
    // An empty list gets room for 128 entries, then 384, then 896, so long runs of appends
    // reallocate rarely.
    const int64_t cap = 2 * list->capacity + 128;
    auto grow = [](void *block, uint64_t bytes) { return block ? mem_realloc(block, bytes) : mem_alloc(bytes); };
    auto *c = static_cast<int32_t *>(grow(list->cols, uint64_t(cap) * sizeof(int32_t)));
    // Each grown block is stored at once, because a reallocation may have released the old one. If
    // a later block fails, capacity keeps its old value, which all three arrays still satisfy.
    if (c) list->cols = c;
    auto *r = c ? static_cast<int32_t *>(grow(list->rows, uint64_t(cap) * sizeof(int32_t))) : nullptr;
    if (r) list->rows = r;
    auto *v = r ? static_cast<double *>(grow(list->vals, uint64_t(cap) * sizeof(double))) : nullptr;
    if (!v) return ZRVERR_NO_MEMORY;
    list->vals = v;
    list->capacity = cap;
  }
  list->cols[list->count] = col;
  list->rows[list->count] = row;
  list->vals[list->count++] = value;
  return 0;
}

void coef_change_free(CoefChangeList *list) {
  mem_free(&list->cols);
  mem_free(&list->rows);
  mem_free(&list->vals);
  list->capacity = list->count = 0;
}

namespace {

struct ChangeList : CoefChangeList {
  ChangeList() = default;
  // Copying is barred because the destructor frees the arrays, and a copy would free them a second
  // time.
  ChangeList(const ChangeList &) = delete;
  ChangeList &operator=(const ChangeList &) = delete;
  ~ChangeList() { coef_change_free(this); }
  int apply(Environment *env, Problem *lp) const {
    // An empty list succeeds without an edit call. The edit takes rows before columns, the reverse
    // of the order in coef_change_append.
    return count > 0 ? chg_coeflist(env, lp, count, rows, cols, vals) : 0;
  }
};

// The columns of a problem, each sorted by row index.
struct SortedColumns {
  MemArray<int64_t> beg;
  MemArray<int32_t> ind;
  MemArray<double> val;
  // The extra start closes the last column: column j occupies the places from beg[j] up to, but
  // not including, beg[j + 1].
  SortedColumns(int32_t n, int64_t space) : beg(n + 1), ind(space), val(space) {}
};

// On success the caller owns *out and must delete it. On failure *out is not written, so a caller
// that starts with null can delete it either way.
int read_columns(Environment *env, Problem *lp, int32_t n, SortedColumns **out) {
  int st = 0;
  const int64_t space = query_get_numnz(env, lp, &st);
  if (st) return st;
  auto *c = new (std::nothrow) SortedColumns(n, space);
  if (!c || !c->beg.data || !c->ind.data || !c->val.data) {
    delete c;
    return ZRVERR_NO_MEMORY;
  }
  int64_t nz = 0, surplus = 0;
  c->beg.data[0] = 0;
  // Without columns the query is skipped, as its last index would be -1; nz then stays 0.
  if (n > 0 && (st = query_get_cols(env, lp, &nz, c->beg.data, c->ind.data, c->val.data, space, &surplus, 0, n - 1))) {
    delete c;
    return st;
  }
  c->beg.data[n] = nz;
  // The callers walk two columns with one forward-moving index, which finds the matching rows only
  // if both are in ascending order.
  for (int32_t j = 0; j < n; ++j)
    sort_int_dbl_asc(c->beg.data[j + 1] - c->beg.data[j], c->ind.data + c->beg.data[j], c->val.data + c->beg.data[j],
                     lp_ticks(env));
  *out = c;
  return 0;
}

using GetArray = int (*)(Environment *, Problem *, double *, int32_t, int32_t);

// Writes values of the listed places of one array: objective, right-hand
// sides, range values, or a bound ('L', 'U').
int set_array(Environment *env, Problem *lp, GetArray get, int64_t k, const int32_t *idx, const double *v) {
  if (k == 0) return 0;
  // The reader function also serves as the tag of the array: comparing it picks the matching
  // writer.
  if (get == query_get_obj) return chg_obj(env, lp, k, idx, v);
  if (get == query_get_rhs) return chg_rhs(env, lp, k, idx, v);
  if (get == query_get_rngval) return chg_rngval(env, lp, k, idx, v);
  // What remains is a bound. The edit wants a kind letter for each entry, so the one letter is
  // repeated k times.
  MemArray<char> kinds(k);
  if (!kinds.data) return ZRVERR_NO_MEMORY;
  std::memset(kinds.data, get == query_get_lb ? 'L' : 'U', size_t(k));
  return chg_bds(env, lp, k, idx, kinds.data, v);
}

// One array of two problems, read for a pass over them, and room for the
// places the pass changes.
struct ArrayPair {
  int32_t count;
  MemArray<double> va, vb;
  MemArray<int32_t> idx;
  explicit ArrayPair(int32_t n) : count(n), va(n), vb(n), idx(n) {}
  int read(Environment *env, Problem *a, Problem *b, GetArray get) {
    if (!va.data || !vb.data || !idx.data) return ZRVERR_NO_MEMORY;
    // The last index is count - 1, so count must be at least 1; both users return early otherwise.
    const int st = get(env, a, va.data, 0, count - 1);
    return st ? st : get(env, b, vb.data, 0, count - 1);
  }
};

// One array of the pair: a's wrong-signed values change places with b's.
// The exchanges found before a clash are written too.
int exchange_array(Environment *env, Problem *a, Problem *b, int32_t count, int sign, GetArray get) {
  if (count <= 0) return 0;
  ArrayPair pair(count);
  if (int st = pair.read(env, a, b, get)) return st;
  double *va = pair.va.data, *vb = pair.vb.data;
  int32_t *idx = pair.idx.data;
  int clash = 0;
  int64_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Zeros and right-signed values are left alone. With sign 1, a's -2 against b's 5 is
    // exchanged, leaving 5 in a and -2 in b; against b's 0 it leaves 0 and -2.
    if (!(va[i] * sign < 0)) continue;
    if (vb[i] * sign < 0) {
      clash = ROBUST_ERR_INCONSISTENT;
      break;
    }
    std::swap(va[i], vb[i]);
    idx[k++] = i;
  }
  // Compact the exchanged values to the front (idx is ascending).
  for (int64_t q = 0; q < k; ++q) {
    va[q] = va[idx[q]];
    vb[q] = vb[idx[q]];
  }
  int st = set_array(env, a, get, k, idx, va);
  if (!st) st = set_array(env, b, get, k, idx, vb);
  // A failed edit outranks the clash.
  return st ? st : clash;
}

bool has_ranges(const Problem *lp) { return lp->data && lp->data->rngval; }

}  // namespace

// A clash in any array returns at once, so the later arrays and the matrix are then left as they
// were. The sizes are taken from a and used for both problems.
int robust_normalize_pair(Environment *env, Problem *a, Problem *b, int sign) {
  const int32_t n = query_get_numcols(a), m = query_get_numrows(a);
  for (GetArray get : {GetArray(query_get_obj), GetArray(query_get_lb), GetArray(query_get_ub)})
    if (int st = exchange_array(env, a, b, n, sign, get)) return st;
  if (int st = exchange_array(env, a, b, m, sign, query_get_rhs)) return st;
  if (has_ranges(a) && has_ranges(b))
    if (int st = exchange_array(env, a, b, m, sign, query_get_rngval)) return st;
  // The matrix, column by column: an entry of a with the wrong sign takes
  // b's value in its row, or moves to b when b has none there.
  SortedColumns *ca = nullptr, *cb = nullptr;
  int st = read_columns(env, a, n, &ca);
  if (!st) st = read_columns(env, b, n, &cb);
  ChangeList la, lb;
  int clash = 0;
  for (int32_t j = 0; !st && !clash && j < n; ++j) {
    // The rows of a's column ascend, so p never has to move back.
    int64_t p = cb->beg.data[j];
    const int64_t pe = cb->beg.data[j + 1];
    // Entries that only b holds need no visit: a's value there is zero, which has no wrong sign.
    for (int64_t q = ca->beg.data[j]; !st && q < ca->beg.data[j + 1]; ++q) {
      const int32_t r = ca->ind.data[q];
      const double v = ca->val.data[q];
      if (!(v * sign < 0)) continue;
      while (p < pe && cb->ind.data[p] < r) ++p;
      if (p < pe && cb->ind.data[p] == r) {
        if (cb->val.data[p] * sign < 0) {
          clash = ROBUST_ERR_INCONSISTENT;
          // This leaves the inner loop, and clash then ends the outer one. The changes listed so
          // far are still applied below.
          break;
        }
        st = coef_change_append(&la, j, r, cb->val.data[p]);
      } else {
        // With sign 1, a's -3 in a row that b lacks becomes 0 in a, and the append below gives b
        // the -3.
        st = coef_change_append(&la, j, r, 0.0);
      }
      if (!st) st = coef_change_append(&lb, j, r, v);
    }
  }
  delete ca;
  delete cb;
  if (!st) st = la.apply(env, a);
  if (!st) st = lb.apply(env, b);
  return st ? st : clash;
}

namespace {

bool same_text(const char *x, const char *y) {
  if (!x || !y) return !x && !y;
  return std::strcmp(x, y) == 0;
}

int check_like(const Problem *lp, const Problem *q) {
  if (query_get_numcols(lp) != query_get_numcols(q) || query_get_numrows(lp) != query_get_numrows(q))
    return ROBUST_ERR_INCONSISTENT;
  const LpData *d = lp->data, *e = q->data;
  // An empty objective name counts as none.
  const char *on = d->objname && *d->objname ? d->objname : nullptr;
  const char *qn = e->objname && *e->objname ? e->objname : nullptr;
  if (!same_text(on, qn)) return ROBUST_ERR_INCONSISTENT;
  // Names are compared when both problems have row and column names; a problem with just one of
  // the two kinds counts as unnamed.
  const bool named = lp_has_rownames(lp) && lp_has_colnames(lp);
  const bool qnamed = lp_has_rownames(q) && lp_has_colnames(q);
  if (named != qnamed) return ROBUST_ERR_INCONSISTENT;
  if (named) {
    for (int32_t i = 0; i < d->nrows; ++i)
      if (!same_text(d->rowname[i], e->rowname[i])) return ROBUST_ERR_INCONSISTENT;
    for (int32_t j = 0; j < d->ncols; ++j)
      if (!same_text(d->colname[j], e->colname[j])) return ROBUST_ERR_INCONSISTENT;
  }
  for (int32_t i = 0; i < d->nrows; ++i)
    if (d->sense[i] != e->sense[i]) return ROBUST_ERR_INCONSISTENT;
  return 0;
}

// q's array minus lp's.
int subtract_array(Environment *env, Problem *lp, Problem *q, int32_t count, GetArray get) {
  if (count <= 0) return 0;
  ArrayPair pair(count);
  if (int st = pair.read(env, lp, q, get)) return st;
  for (int32_t i = 0; i < count; ++i) {
    // A nominal 10 against an absolute 12 leaves 2 in q.
    pair.vb.data[i] -= pair.va.data[i];
    pair.idx.data[i] = i;
  }
  return set_array(env, q, get, count, pair.idx.data, pair.vb.data);
}

}  // namespace

int robust_deviation_from(Environment *env, Problem *lp, Problem *q) {
  // Pending changes go in first, because check_like reads names and senses directly from the
  // stored data.
  if (int st = lp_flush_pending(env, lp)) return st;
  if (int st = lp_flush_pending(env, q)) return st;
  if (int st = check_like(lp, q)) return st;
  lp_unscale(env, lp);
  lp_unscale(env, q);
  const int32_t n = query_get_numcols(lp), m = query_get_numrows(lp);
  for (GetArray get : {GetArray(query_get_obj), GetArray(query_get_lb), GetArray(query_get_ub)})
    if (int st = subtract_array(env, lp, q, n, get)) return st;
  if (int st = subtract_array(env, lp, q, m, query_get_rhs)) return st;
  if (has_ranges(lp) && has_ranges(q))
    if (int st = subtract_array(env, lp, q, m, query_get_rngval)) return st;
  SortedColumns *cl = nullptr, *cq = nullptr;
  int st = read_columns(env, lp, n, &cl);
  if (!st) st = read_columns(env, q, n, &cq);
  ChangeList list;
  for (int32_t j = 0; !st && j < n; ++j) {
    int64_t p = cq->beg.data[j];
    const int64_t pe = cq->beg.data[j + 1];
    // Entries that only q holds are already deviations, as the nominal value there is zero, so
    // walking lp's entries is enough.
    for (int64_t k = cl->beg.data[j]; !st && k < cl->beg.data[j + 1]; ++k) {
      const int32_t r = cl->ind.data[k];
      while (p < pe && cq->ind.data[p] < r) ++p;
      const bool both = p < pe && cq->ind.data[p] == r;
      // Nominal 5 and absolute 7 give 2; nominal 5 with no entry in q gives -5.
      st = coef_change_append(&list, j, r, (both ? cq->val.data[p] : 0.0) - cl->val.data[k]);
    }
  }
  delete cl;
  delete cq;
  return st ? st : list.apply(env, q);
}

int robust_make_deviations(Environment *env, Problem *lp, Problem *dev_lower, Problem *dev_upper) {
  for (Problem *q : {dev_lower, dev_upper}) {
    // Either problem may be absent. If the upper one fails, the lower one stays converted.
    if (!q) continue;
    if (int st = robust_deviation_from(env, lp, q)) {
      err_report_env(env, st);
      return st;
    }
  }
  return 0;
}
