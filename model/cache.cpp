// The cache of pending additions: appends of columns, rows, coefficients and
// quadratic entries, accessors for pending entries.
#include "model/cache.h"

#include <climits>
#include <cstring>

#include "model/edit.h"
#include "model/glue.h"
#include "model/valuecheck.h"
#include "runtime/nameset.h"

namespace {

// Grows or creates one array. *a changes when the allocation succeeds, so after a failure the
// caller still holds the old pointer and its old capacity count still fits.
template <class T> bool resize(T **a, int64_t n) {
  // At least one element is requested, so n of 0 still asks for a real block and a null result can
  // only mean failure.
  uint64_t bytes = static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T);
  void *p = *a ? mem_realloc(*a, bytes) : mem_alloc(bytes);
  if (!p) return false;
  *a = static_cast<T *>(p);
  return true;
}

// New capacity for n more entries (growth rule with reserve r and minimum m).
int64_t grown(int64_t cap, bool exists, int64_t n, int64_t r, int64_t m, int64_t limit) {
  // An array that exists grows to twice the sum of old capacity and new entries: cap 100 and n 50
  // give 300. Once cap passes half of limit - n, the result goes straight to limit instead.
  if (exists) {
    int64_t v = cap > (limit - n) / 2 ? limit : 2 * (cap + n);
    return v;
  }
  // A first allocation takes the largest of 2n, n + r and m. With r and m both 100, n = 30 gives
  // 130 and n = 300 gives 600. From 1050000000 on n is not doubled, because twice that is already
  // close to INT_MAX.
  int64_t t = n >= 1050000000 ? n : 2 * n;
  if (r >= 0 && n <= limit - r && n + r < limit && n + r > t) t = n + r;
  return t > m ? t : m;
}

// Replaces a negative parameter value by the caller's default, so that grown() sees a usable
// reserve.
template <class T> int64_t reserve_of(Environment *env, const ParamKey<T> &reserve, int64_t when_negative) {
  const int64_t r = reserve.get(env);
  return r < 0 ? when_negative : r;
}

// Notes the model's sizes at the first addition to an untouched cache. Later additions leave them
// alone, because the accessors turn a global index into a pending position by subtracting
// base_cols or base_rows.
void take_base(ChangeCache *c, const LpData *d) {
  if (!c->clean) return;
  c->base_cols = d->ncols;
  c->base_rows = d->nrows;
  c->base_nz_space = d->nzcap;
}

int grow_cols(Environment *env, ChangeCache *c, int32_t n) {
  bool exists = c->col_obj != nullptr;
  int64_t cap = grown(c->col_space, exists, n, reserve_of(env, kParamColReserve, 100), 100, INT_MAX);
  // The sum is formed in 64 bits, so a total beyond INT_MAX ends here as an error and does not
  // wrap.
  if (cap < static_cast<int64_t>(c->col_count) + n) return ZRVERR_NO_MEMORY;
  // The single & is deliberate in effect: each resize runs even after one has failed. Arrays that
  // did grow are merely larger than col_space says, which stays valid because col_space changes
  // last.
  bool ok = resize(&c->col_obj, cap) & resize(&c->col_lb, cap) & resize(&c->col_ub, cap);
  // Types exist only once some column needed one. An absent array stays absent here and is made
  // later by make_col_types from the new col_space.
  if (c->col_type) ok &= resize(&c->col_type, cap);
  if (!ok) return ZRVERR_NO_MEMORY;
  c->col_space = static_cast<int32_t>(cap);
  return 0;
}

// Same scheme as grow_cols: arrays first, row_space last. A failure leaves row_count entries
// readable under the old capacity.
int grow_rows(Environment *env, ChangeCache *c, int32_t n) {
  bool exists = c->row_rhs != nullptr;
  int64_t cap = grown(c->row_space, exists, n, reserve_of(env, kParamRowReserve, 100), 100, INT_MAX);
  if (cap < static_cast<int64_t>(c->row_count) + n) return ZRVERR_NO_MEMORY;
  bool ok = resize(&c->row_rhs, cap) & resize(&c->row_sense, cap) & resize(&c->row_range, cap);
  if (!ok) return ZRVERR_NO_MEMORY;
  c->row_space = static_cast<int32_t>(cap);
  return 0;
}

int grow_triples(Environment *env, ChangeCache *c, int64_t n) {
  bool exists = c->coef_row != nullptr;
  // The limit INT64_MAX / 16 leaves room for the multiplication by the eight bytes of a double
  // inside resize.
  int64_t cap = grown(c->coef_space, exists, n, reserve_of(env, kParamNzReserve, 500), 500, INT64_MAX / 16);
  if (cap < c->coef_count + n) return ZRVERR_NO_MEMORY;
  bool ok = resize(&c->coef_row, cap) & resize(&c->coef_col, cap) & resize(&c->coef_val, cap);
  if (!ok) return ZRVERR_NO_MEMORY;
  c->coef_space = cap;
  return 0;
}

// Room for `vectors` more block vectors and `entries` more block entries.
int grow_block(Environment *env, ChangeCache *c, int32_t vectors, int64_t entries, bool column_block) {
  // The starts and the entries have separate capacities and grow separately. If the second part
  // fails, the larger block_beg stays with its matching block_space, and no vector has been added
  // yet.
  if (c->block_space < static_cast<int64_t>(c->block_len) + vectors || !c->block_beg) {
    // The raw parameter goes to grown(), which skips a negative reserve. For 60 vectors a reserve
    // of -1 gives 120, while a reserve of 100 gives 160.
    int64_t r = (column_block ? kParamColReserve : kParamRowReserve).get(env);
    int64_t cap = grown(c->block_space, c->block_beg != nullptr, vectors, r, 100, INT_MAX);
    if (cap < static_cast<int64_t>(c->block_len) + vectors || !resize(&c->block_beg, cap)) return ZRVERR_NO_MEMORY;
    c->block_space = static_cast<int32_t>(cap);
  }
  if (c->coef_space < c->coef_count + entries || !c->block_ind) {
    int64_t cap = grown(c->coef_space, c->block_ind != nullptr, entries, reserve_of(env, kParamNzReserve, 500),
                        500, INT64_MAX / 16);
    if (cap < c->coef_count + entries) return ZRVERR_NO_MEMORY;
    // coef_val serves both the block and the triple layout, so it grows with block_ind here and
    // with coef_row and coef_col in grow_triples. coef_space describes whichever index arrays are
    // in use.
    bool ok = resize(&c->block_ind, cap) & resize(&c->coef_val, cap);
    if (!ok) return ZRVERR_NO_MEMORY;
    c->coef_space = cap;
  }
  return 0;
}

// Creates the pending name set of one kind (see cache_new_cols step 6).
int make_pending_names(Problem *lp, ChangeCache *c, bool rows, TickCounter *ticks) {
  NameSet **set = rows ? &c->row_names : &c->col_names;
  int32_t space = rows ? c->row_space : c->col_space;
  char letter = rows ? 'c' : 'x';
  int st = 0;
  *set = nameset_create(space > 0 ? space : 1, 17 * static_cast<int64_t>(space > 0 ? space : 1), letter, 0, &st);
  if (!*set) return st ? st : ZRVERR_NO_MEMORY;
  nameset_set_growth_mode(*set, 0);
  // The counter stays at -1 when there is no problem data to ask; otherwise lp_names_counter
  // supplies it from the model.
  int32_t counter = -1;
  if (lp && lp->data && (st = lp_names_counter(lp->data, rows, &counter, ticks))) {
    nameset_free(set);
    return st;
  }
  nameset_set_default_counter(*set, counter);
  int32_t pending = rows ? c->row_count : c->col_count;
  // Entries that were pending before the set existed join it first, without given names. Position
  // k in the set then matches pending entry k, which cache_rename and cache_restore rely on. If
  // this fails, the half-filled set is freed.
  if (pending > 0) {
    st = nameset_add(*set, pending, nullptr, ticks);
    if (st) {
      nameset_free(set);
      return st;
    }
  }
  return 0;
}

// Names of `count` new pending rows or columns: the pending name set is made
// when the model or the call has names, then the new names join it.
int add_pending_names(Problem *lp, ChangeCache *c, bool rows, int32_t count, const char *const *names,
                      TickCounter *ticks) {
  NameSet *&set = rows ? c->row_names : c->col_names;
  char **model_names = rows ? lp->data->rowname : lp->data->colname;
  if (!set && (model_names || names)) {
    int st = make_pending_names(lp, c, rows, ticks);
    if (st) return st;
  }
  // Once a set exists, later additions without names join it too, so that its length keeps step
  // with the pending count.
  return set ? nameset_add(set, count, names, ticks) : 0;
}

// Column types of the pending columns, made on first use with 'C' for the
// columns already pending.
int make_col_types(ChangeCache *c) {
  if (c->col_type) return 0;
  // Sized by col_space and not col_count, so the caller may write types for columns it is about to
  // add. The fill covers just the columns already counted; the rest is for the caller to set.
  c->col_type = static_cast<char *>(mem_alloc(static_cast<uint64_t>(c->col_space > 0 ? c->col_space : 1)));
  if (!c->col_type) return ZRVERR_NO_MEMORY;
  memset(c->col_type, 'C', static_cast<size_t>(c->col_count));
  return 0;
}

}  // namespace

// Any cache already held is freed first, so after a failed allocation the old one is gone as well.
// Zeroed memory means no arrays, zero counts and coef_mode 0.
int cache_new(ChangeCache **cache, int32_t ncols, int32_t nrows) {
  cache_free(cache);
  ChangeCache *c = static_cast<ChangeCache *>(mem_calloc(1, sizeof(ChangeCache)));
  if (!c) return ZRVERR_NO_MEMORY;
  c->base_cols = ncols;
  c->base_rows = nrows;
  c->clean = 1;
  // Index 0 is a real row or column, so "none" has to be -1 and cannot come from the zeroed
  // memory.
  c->block_first = -1;
  c->start_cols_from = c->start_rows_from = -1;
  *cache = c;
  return 0;
}

void cache_clear_cols(ChangeCache *c) {
  mem_free(&c->col_obj);
  mem_free(&c->col_lb);
  mem_free(&c->col_ub);
  mem_free(&c->col_type);
  nameset_free(&c->col_names);
  // Count and space drop together with the arrays, so the next append finds no room and allocates
  // afresh.
  c->col_count = c->col_space = 0;
}

void cache_clear_rows(ChangeCache *c) {
  mem_free(&c->row_rhs);
  mem_free(&c->row_sense);
  mem_free(&c->row_range);
  nameset_free(&c->row_names);
  c->row_count = c->row_space = 0;
}

// Empties the cache but keeps the structure for reuse. The base sizes stay stale on purpose of the
// clean flag: with clean at 1, take_base reads them again at the next addition.
void cache_clear(ChangeCache *c) {
  if (!c) return;
  cache_clear_cols(c);
  cache_clear_rows(c);
  mem_free(&c->coef_row);
  mem_free(&c->coef_col);
  mem_free(&c->block_beg);
  mem_free(&c->block_ind);
  mem_free(&c->coef_val);
  mem_free(&c->q_row);
  mem_free(&c->q_col);
  mem_free(&c->q_val);
  c->coef_mode = 0;
  c->block_first = -1;
  c->block_count = c->block_len = c->block_space = 0;
  c->coef_count = c->coef_space = c->q_count = c->q_space = 0;
  c->start_cols_from = c->start_rows_from = -1;
  c->clean = 1;
}

void cache_free(ChangeCache **cache) {
  if (!cache || !*cache) return;
  cache_clear(*cache);
  mem_free(cache);
}

// Records counts and whether name sets exist, but copies no data. That suffices because the
// appends write past the counted entries and leave the earlier ones alone.
CachePendingMark cache_mark(const ChangeCache *c) {
  return CachePendingMark{.cols = c->col_count,
                          .rows = c->row_count,
                          .clean = static_cast<int8_t>(c->clean),
                          .col_names = static_cast<int8_t>(c->col_names != nullptr),
                          .row_names = static_cast<int8_t>(c->row_names != nullptr)};
}

// The columns and rows pending past the mark go, with their names; a name
// set the failed call made goes as well. The parts append only, so what
// lies past the mark is exactly what the call added; a coefficient part
// that fails has written nothing (it grows its arrays first).
void cache_restore(ChangeCache *c, const CachePendingMark *m) {
  // Lowering the counts is enough to drop entries; the arrays keep their capacity. This comes
  // before the name sets, which are cut to the lowered counts.
  if (c->col_count > m->cols) c->col_count = m->cols;
  if (c->row_count > m->rows) c->row_count = m->rows;
  if (c->col_names) {
    if (m->col_names) nameset_truncate(c->col_names, c->col_count);
    else nameset_free(&c->col_names);
  }
  if (c->row_names) {
    if (m->row_names) nameset_truncate(c->row_names, c->row_count);
    else nameset_free(&c->row_names);
  }
  // The cache counts as clean again only if it was clean at the mark and nothing at all is
  // pending. Otherwise take_base could replace base sizes that pending entries still depend on.
  if (m->clean && c->col_count == 0 && c->row_count == 0 && c->coef_count == 0 && c->q_count == 0) c->clean = 1;
}

// Appends columns in the order grow, write, count. Values land past col_count, where no reader
// looks, and col_count rises last, so an error return leaves the number of pending columns
// unchanged. The problem must already have a cache.
int cache_new_cols(Environment *env, Problem *lp, int32_t count, const double *obj, const double *lb,
                   const double *ub, const char *ctype, const char *const *names) {
  if (count <= 0) return 0;
  ChangeCache *c = lp->data->cache;
  TickCounter *ticks = lp_ticks(env);
  // Has to precede the clearing of clean, since take_base does nothing on a cache that is not
  // clean.
  take_base(c, lp->data);
  c->clean = 0;
  int st;
  if (c->col_space < static_cast<int64_t>(c->col_count) + count && (st = grow_cols(env, c, count))) return st;
  int32_t at = c->col_count;
  for (int32_t k = 0; k < count; ++k) {
    c->col_obj[at + k] = obj ? obj[k] : 0.0;
    c->col_lb[at + k] = lb ? lb[k] : 0.0;
    // Without given upper bounds, a column of type 'B' gets 1 and other columns get LP_INFBOUND:
    // types "CB" give LP_INFBOUND and 1.
    c->col_ub[at + k] = ub ? ub[k] : (ctype && ctype[k] == 'B') ? 1.0 : LP_INFBOUND;
  }
  // Comes after grow_cols, so a new type array already has room for these columns, and before
  // col_count rises, so the 'C' fill covers just the earlier ones.
  if (ctype && (st = make_col_types(c))) return st;
  if (c->col_type) {
    // Runs whenever a type array exists, even if this call gave no types; without it the new
    // columns would hold unset bytes.
    for (int32_t k = 0; k < count; ++k) c->col_type[at + k] = ctype ? ctype[k] : 'C';
  }
  if ((st = add_pending_names(lp, c, false, count, names, ticks))) return st;
  tick_add(ticks, static_cast<uint64_t>(count));
  c->col_count += count;
  return 0;
}

// Works like cache_new_cols, with row_count raised last. Missing arrays stand for a right-hand
// side of 0, sense 'E' and range 0.
int cache_new_rows(Environment *env, Problem *lp, int32_t count, const double *rhs, const char *sense,
                   const double *rngval, const char *const *names) {
  if (count <= 0) return 0;
  ChangeCache *c = lp->data->cache;
  TickCounter *ticks = lp_ticks(env);
  take_base(c, lp->data);
  c->clean = 0;
  int st;
  if (c->row_space < static_cast<int64_t>(c->row_count) + count && (st = grow_rows(env, c, count))) return st;
  int32_t at = c->row_count;
  for (int32_t k = 0; k < count; ++k) {
    c->row_rhs[at + k] = rhs ? rhs[k] : 0.0;
    c->row_sense[at + k] = sense ? sense[k] : 'E';
    c->row_range[at + k] = rngval ? rngval[k] : 0.0;
  }
  if ((st = add_pending_names(lp, c, true, count, names, ticks))) return st;
  tick_add(ticks, static_cast<uint64_t>(count));
  c->row_count += count;
  return 0;
}

// Turns a row or column block into (row, column, value) triples. Both new arrays are allocated
// before anything is given up, so on failure the block is still intact. With nothing stored, or
// triples already, there is nothing to do.
int cache_coefs_to_triples(ChangeCache *c) {
  if (c->coef_mode == 0 || c->coef_mode == 3) return 0;
  // The new arrays get the full coef_space, not just coef_count, because that one capacity must
  // hold for them and for coef_val.
  int64_t space = c->coef_space > 0 ? c->coef_space : 1;
  int32_t *rows = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(space)));
  int32_t *cols = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(space)));
  if (!rows || !cols) {
    mem_free(&rows);
    mem_free(&cols);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t k = 0; k < c->block_len; ++k) {
    // A vector ends where the next begins, the last one at coef_count. In a column block with
    // block_first 5, block_beg {0, 2} and coef_count 3, entries 0 and 1 get column 5 and entry 2
    // gets column 6.
    int64_t e = k + 1 < c->block_len ? c->block_beg[k + 1] : c->coef_count;
    for (int64_t p = c->block_beg[k]; p < e; ++p) {
      if (c->coef_mode == 2) {
        cols[p] = c->block_first + k;
        rows[p] = c->block_ind[p];
      } else {
        rows[p] = c->block_first + k;
        cols[p] = c->block_ind[p];
      }
    }
  }
  mem_free(&c->coef_row);
  mem_free(&c->coef_col);
  c->coef_row = rows;
  c->coef_col = cols;
  // coef_val is not touched: triple p keeps the position of block entry p, so the values already
  // line up.
  mem_free(&c->block_beg);
  mem_free(&c->block_ind);
  c->block_len = c->block_space = c->block_count = 0;
  c->block_first = -1;
  c->coef_mode = 3;
  return 0;
}

namespace {

// Coefficients of `count` new vectors (columns when column_block, else rows)
// starting at global index first.
int cache_new_vec_coefs(Environment *env, Problem *lp, int32_t first, int32_t count, int64_t nzcnt,
                        const int64_t *beg, const int32_t *ind, const double *val, bool column_block) {
  ChangeCache *c = lp->data->cache;
  take_base(c, lp->data);
  if (!beg || !ind || !val || count <= 0) return 0;
  c->clean = 0;
  int mode = column_block ? 2 : 1;
  // The first coefficients choose the layout. An append of the other orientation converts the
  // block to triples, and no append turns triples back into a block.
  if (c->coef_mode == 0) c->coef_mode = mode;
  int st;
  if (c->coef_mode != mode || (c->block_count > 0 && first != c->block_count)) {
    if ((st = cache_coefs_to_triples(c))) return st;
  }
  TickCounter *ticks = lp_ticks(env);
  if (c->coef_mode == 3) {
    // Entries run from beg[0] to nzcnt, and beg[0] need not be 0: beg {4, 6} with nzcnt 9 gives
    // five entries, two and three per vector. Room is reserved from these two ends alone, so beg
    // must not decrease.
    int64_t add = nzcnt - beg[0];
    if (add < 0) add = 0;
    if (c->coef_space - add < c->coef_count && (st = grow_triples(env, c, add))) return st;
    for (int32_t k = 0; k < count; ++k) {
      int64_t e = k + 1 < count ? beg[k + 1] : nzcnt;
      for (int64_t p = beg[k]; p < e; ++p) {
        int64_t at = c->coef_count++;
        // The vector number is global, first + k, and goes to the column side or the row side
        // depending on the orientation; ind supplies the other index.
        c->coef_row[at] = column_block ? ind[p] : first + k;
        c->coef_col[at] = column_block ? first + k : ind[p];
        c->coef_val[at] = val[p];
      }
    }
    tick_add(ticks, static_cast<uint64_t>(add + count));
    return 0;
  }
  int64_t add = nzcnt - beg[0];
  if (add < 0) add = 0;
  // All room is made before the first write, so a failure here adds no entries.
  if ((st = grow_block(env, c, count, add, column_block))) return st;
  for (int32_t k = 0; k < count; ++k) {
    // The start is the running coef_count, not the caller's beg, because the block may already
    // hold entries from earlier calls.
    c->block_beg[c->block_len + k] = c->coef_count;
    int64_t e = k + 1 < count ? beg[k + 1] : nzcnt;
    for (int64_t p = beg[k]; p < e; ++p) {
      c->block_ind[c->coef_count] = ind[p];
      c->coef_val[c->coef_count++] = val[p];
    }
  }
  c->block_len += count;
  // Only the first append sets block_first; vector k of the block then stands for global index
  // block_first + k.
  if (c->block_first == -1) c->block_first = first;
  c->block_count += count;
  tick_add(ticks, static_cast<uint64_t>(add + count));
  return 0;
}

}  // namespace

int cache_new_col_coefs(Environment *env, Problem *lp, int32_t first, int32_t count, int64_t nzcnt,
                        const int64_t *beg, const int32_t *ind, const double *val) {
  return cache_new_vec_coefs(env, lp, first, count, nzcnt, beg, ind, val, true);
}

int cache_new_row_coefs(Environment *env, Problem *lp, int32_t first, int32_t count, int64_t nzcnt,
                        const int64_t *beg, const int32_t *ind, const double *val) {
  return cache_new_vec_coefs(env, lp, first, count, nzcnt, beg, ind, val, false);
}

int cache_new_nzs(Environment *env, Problem *lp, int64_t nzcnt, const int32_t *rowind, const int32_t *colind,
                  const double *val) {
  ChangeCache *c = lp->data->cache;
  take_base(c, lp->data);
  if (nzcnt <= 0) return 0;
  // The merge writes each triple into its column: indices are always checked
  // against the counts that include pending rows and columns.
  const int32_t nr = lp_num_rows(lp), nc = lp_num_cols(lp);
  // Checks the whole list before changing any coefficient, so a bad index at the end does not
  // leave the earlier triples behind. The error reports the position k in the list.
  for (int64_t k = 0; k < nzcnt; ++k) {
    if (rowind[k] < 0 || rowind[k] >= nr) return util_report_index(env, 'r', k);
    if (colind[k] < 0 || colind[k] >= nc) return util_report_index(env, 'c', k);
  }
  c->clean = 0;
  int st;
  if (c->coef_mode == 0) c->coef_mode = 3;
  else if ((st = cache_coefs_to_triples(c))) return st;
  if (c->coef_space - nzcnt < c->coef_count && (st = grow_triples(env, c, nzcnt))) return st;
  memcpy(c->coef_row + c->coef_count, rowind, sizeof(int32_t) * static_cast<size_t>(nzcnt));
  memcpy(c->coef_col + c->coef_count, colind, sizeof(int32_t) * static_cast<size_t>(nzcnt));
  memcpy(c->coef_val + c->coef_count, val, sizeof(double) * static_cast<size_t>(nzcnt));
  c->coef_count += nzcnt;
  tick_add(lp_ticks(env), static_cast<uint64_t>(nzcnt));
  return 0;
}

int cache_new_qnzs(Environment *env, Problem *lp, int64_t count, const int32_t *i, const int32_t *j,
                   const double *v) {
  ChangeCache *c = lp->data->cache;
  take_base(c, lp->data);
  if (count <= 0) return 0;
  c->clean = 0;
  // Room is reserved for two entries per input, the case where each is off the diagonal.
  int64_t need = c->q_count + 2 * count;
  if (c->q_space < need || !c->q_row) {
    int64_t cap = grown(c->q_space, c->q_row != nullptr, 2 * count,
                        reserve_of(env, kParamQReserve, 200), 500, INT64_MAX / 16);
    if (cap < need) return ZRVERR_NO_MEMORY;
    bool ok = resize(&c->q_row, cap) & resize(&c->q_col, cap) & resize(&c->q_val, cap);
    if (!ok) return ZRVERR_NO_MEMORY;
    c->q_space = cap;
  }
  for (int64_t k = 0; k < count; ++k) {
    c->q_row[c->q_count] = i[k];
    c->q_col[c->q_count] = j[k];
    c->q_val[c->q_count++] = v[k];
    // An off-diagonal entry is stored with its mirror, a diagonal one once. Inputs (0,0,2) and
    // (0,1,3) become three entries: (0,0,2), (0,1,3) and (1,0,3).
    if (i[k] != j[k]) {
      c->q_row[c->q_count] = j[k];
      c->q_col[c->q_count] = i[k];
      c->q_val[c->q_count++] = v[k];
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Accessors for pending entries.
void cache_set_col_bound(ChangeCache *c, int32_t j, char which, double x) {
  if (!c) return;
  int32_t k = j - c->base_cols;
  if (which == 'L' || which == 'B') c->col_lb[k] = x;
  if (which == 'U' || which == 'B') c->col_ub[k] = x;
}
void cache_set_obj(ChangeCache *c, int32_t j, double x) {
  if (c) c->col_obj[j - c->base_cols] = x;
}
void cache_set_rhs(ChangeCache *c, int32_t i, double x) {
  if (c) c->row_rhs[i - c->base_rows] = x;
}
void cache_set_rngval(ChangeCache *c, int32_t i, double x) {
  if (c) c->row_range[i - c->base_rows] = x;
}
void cache_set_sense(ChangeCache *c, int32_t i, char s) {
  if (c) c->row_sense[i - c->base_rows] = s;
}

int cache_set_col_type(ChangeCache *c, int32_t j, char t, TickCounter *ticks) {
  if (!c) return 0;
  if (!c->col_type) {
    // Without a type array the pending columns all count as 'C', so the array is made and filled
    // that way before one entry changes.
    int st = make_col_types(c);
    if (st) return st;
    tick_add(ticks, static_cast<uint64_t>(c->col_count));
  }
  int32_t k = j - c->base_cols;
  char old = c->col_type[k];
  // Leaving type 'S' or 'N' for 'B', 'C' or 'I' resets the lower bound to 0; the upper bound
  // stays. The old type must therefore be read before it is overwritten. A change between 'S' and
  // 'N' keeps both bounds.
  if ((old == 'S' || old == 'N') && (t == 'B' || t == 'C' || t == 'I')) c->col_lb[k] = 0.0;
  c->col_type[k] = t;
  return 0;
}

namespace {
int cache_rename(Problem *lp, ChangeCache *c, bool rows, int32_t count, const int32_t *indices,
                 const char *const *names, TickCounter *ticks) {
  NameSet **set = rows ? &c->row_names : &c->col_names;
  int st;
  if (!*set) {
    // A problem without its data only provides no model names to scan.
    if ((st = make_pending_names(lp, c, rows, ticks))) return st;
  }
  int32_t *idx = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(count > 0 ? count : 1)));
  if (!idx) return ZRVERR_NO_MEMORY;
  int32_t base = rows ? c->base_rows : c->base_cols;
  // The set counts from the first pending entry, so global indices are shifted in a private copy;
  // the caller's array is const. With base 10, index 12 becomes 2.
  for (int32_t k = 0; k < count; ++k) idx[k] = indices[k] - base;
  st = nameset_rename(*set, count, idx, names);
  mem_free(&idx);
  return st;
}
}  // namespace

int cache_rename_cols(Problem *lp, ChangeCache *c, int32_t, char **, int32_t count, const int32_t *indices,
                      const char *const *names, TickCounter *ticks) {
  return cache_rename(lp, c, false, count, indices, names, ticks);
}

int cache_rename_rows(Problem *lp, ChangeCache *c, int32_t, char **, int32_t count, const int32_t *indices,
                      const char *const *names, TickCounter *ticks) {
  return cache_rename(lp, c, true, count, indices, names, ticks);
}

namespace {
int32_t count_type(const ChangeCache *c, char t, TickCounter *ticks) {
  // No type array means no pending column has a type other than 'C', so the count for the types
  // asked here is 0 without a scan.
  if (!c || !c->col_type) return 0;
  int32_t n = 0;
  for (int32_t k = 0; k < c->col_count; ++k) n += c->col_type[k] == t;
  tick_add(ticks, static_cast<uint64_t>(c->col_count));
  return n;
}
}  // namespace
int32_t cache_count_int_cols(const ChangeCache *c, TickCounter *t) { return count_type(c, 'I', t); }
int32_t cache_count_bin_cols(const ChangeCache *c, TickCounter *t) { return count_type(c, 'B', t); }
int32_t cache_count_semicont_cols(const ChangeCache *c, TickCounter *t) { return count_type(c, 'S', t); }
int32_t cache_count_semiint_cols(const ChangeCache *c, TickCounter *t) { return count_type(c, 'N', t); }

int cache_is_oversized(const ChangeCache *c) {
  if (!c) return 0;
  // A part is oversized when it exceeds its base or 10, whichever is larger: base 4 needs 11
  // entries, base 1000 needs 1001. The floor keeps small models from triggering at once. Linear
  // and quadratic entries are measured against base_nz_space.
  auto over = [](int64_t v, int64_t base) { return v > (base > 10 ? base : 10); };
  return over(c->col_count, c->base_cols) || over(c->row_count, c->base_rows) ||
         over(c->coef_count, c->base_nz_space) || over(c->q_count, c->base_nz_space);
}

// A null result can mean a failed check or a problem that has no cache; the status code itself is
// not passed on.
ChangeCache *cache_get(Environment *env, Problem *lp) {
  if (env_check_lp_single(env, lp)) return nullptr;
  return lp->data->cache;
}

// Pending rows count as present, so callers can address a new row by its global index before the
// cache is merged.
int32_t lp_num_rows(const Problem *lp) {
  const LpData *d = lp->data;
  return d->nrows + (d->cache ? d->cache->row_count : 0);
}

int32_t lp_num_cols(const Problem *lp) {
  const LpData *d = lp->data;
  return d->ncols + (d->cache ? d->cache->col_count : 0);
}

// ---------------------------------------------------------------------------
// Entry points of the extension interface: handle checks, then the appends.
int cache_api_new_cols(Environment *env, Problem *lp, int32_t count, const double *obj, const double *lb,
                       const double *ub, const char *ctype, const char *const *names) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  // Values are checked before the append, so rejected input leaves the cache untouched.
  if ((st = mdl_check_obj_values(env, count, obj)) || (st = mdl_check_col_values(env, count, obj, lb, ub, ctype))) return st;
  return cache_new_cols(env, lp, count, obj, lb, ub, ctype, names);
}

int cache_api_new_rows(Environment *env, Problem *lp, int32_t count, const double *rhs, const char *sense,
                       const double *rngval, const char *const *names) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  if ((st = mdl_check_row_values(env, count, sense, rhs, rngval))) return st;
  return cache_new_rows(env, lp, count, rhs, sense, rngval, names);
}

int cache_api_new_nzs(Environment *env, Problem *lp, int64_t nzcnt, const int32_t *rowind, const int32_t *colind,
                      const double *val) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (nzcnt < 0) return ZRVERR_BAD_ARGUMENT;
  // Null arrays are accepted for an empty list, which then returns 0 from cache_new_nzs.
  if (nzcnt > 0 && (!rowind || !colind || !val)) return ZRVERR_NULL_POINTER;
  if ((st = util_check_dbl_array(env, nzcnt, val))) return st;
  return cache_new_nzs(env, lp, nzcnt, rowind, colind, val);
}
