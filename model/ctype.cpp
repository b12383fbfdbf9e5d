// Column types: installing and creating the array, replacing all of them,
// changing listed ones, reading them back, and the counts of integer, binary,
// semi-continuous and semi-integer columns.
#include <cstring>

#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "runtime/checks.h"

// Takes over the caller's array: from here on the model holds and frees it. The array needs room
// for ncols_total letters, since the slots behind the first ncols are written too.
int mipdata_install_ctype(Environment *env, Problem *lp, char *ctype) {
  LpData *d = lp->data;
  // Passing the array that is already installed is allowed; without the pointer comparison it
  // would be freed and then read below.
  if (d->ctype && d->ctype != ctype) mem_free(&d->ctype);
  d->ctype = ctype;
  int32_t n = 0;
  for (int32_t j = 0; j < d->ncols; ++j) n += ctype[j] != 'C';
  for (int32_t j = d->ncols; j < d->ncols_total; ++j) ctype[j] = 'C';
  d->nint = n;
  lp_invalidate_for_change(env, lp, 9);
  lp_update_type(lp);
  return 0;
}

// Gives the model an array of plain 'C' types, sized for the column capacity or for ncols_total if
// that is larger, so nint becomes 0. The old array is freed only once the new one exists, so a
// failed allocation leaves the types as they were.
int mipdata_create_ctype(Environment *, Problem *lp) {
  LpData *d = lp->data;
  int64_t cap = d->colcap;
  if (cap < d->ncols_total) cap = d->ncols_total;
  if (cap < 0 || cap > INT32_MAX) return ZRVERR_NO_MEMORY;
  char *c = static_cast<char *>(mem_alloc(static_cast<uint64_t>(cap > 0 ? cap : 1)));
  if (!c) return ZRVERR_NO_MEMORY;
  memset(c, 'C', static_cast<size_t>(cap > 0 ? cap : 1));
  mem_free(&d->ctype);
  d->ctype = c;
  d->nint = 0;
  return 0;
}

// Pending changes are applied first, so that ncols covers all columns and types must hold one
// letter for each of them.
int mipdata_copy_ctype(Environment *env, Problem *lp, const char *types) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!types) return ZRVERR_NULL_POINTER;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  LpData *d = lp->data;
  // A letter other than the five types is refused whatever the data check
  // says: every MIP component reads the types and knows only these.
  if ((st = util_check_ctypes(env, d->ncols, types))) return st;
  lp_invalidate_for_change(env, lp, 7);
  if (!d->ctype && (st = mipdata_create_ctype(env, lp))) return st;
  int32_t nint = 0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    d->ctype[j] = types[j];
    nint += types[j] != 'C';
  }
  for (int32_t j = d->ncols; j < d->ncols_total; ++j) d->ctype[j] = 'C';
  tick_add(lp_ticks(env), static_cast<uint64_t>(d->ncols));
  d->nint = nint;
  lp_update_type(lp);
  return 0;
}

// Works without applying pending changes: stored columns are changed in d->ctype, pending ones in
// the change cache. A count of 0 succeeds before the arrays are looked at, so they may then be
// null.
int mipdata_chg_ctype(Environment *env, Problem *lp, int32_t count, const int32_t *indices, const char *types) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  if (count == 0) return 0;
  if (!indices || !types) return ZRVERR_NULL_POINTER;
  const int32_t all = lp_num_cols(lp);
  int st;
  // The range is always checked: an index names a stored or a pending column.
  for (int32_t k = 0; k < count; ++k)
    if (indices[k] < 0 || indices[k] >= all) return util_report_index(env, 'c', k);
  // Repeated indices are refused only with the data check on. Otherwise the last entry wins, and
  // nint stays right because each step reads the current type again.
  if ((st = util_check_ctypes(env, count, types)) ||
      (mdl_datacheck(env) && (st = util_check_index_array_unique(env, 'c', all, count, indices))))
    return st;
  lp_invalidate_for_change(env, lp, 7);
  LpData *d = lp->data;
  if (!d->ctype && (st = mipdata_create_ctype(env, lp))) return st;
  TickCounter *ticks = lp_ticks(env);
  bool bounds = false;
  for (int32_t k = 0; k < count; ++k) {
    int32_t j = indices[k];
    char t = types[k];
    // A pending column has no slot in d->ctype yet, and nint does not count it.
    if (j >= d->ncols) {
      if ((st = cache_set_col_type(d->cache, j, t, ticks))) return st;
      bounds = true;
      continue;
    }
    char old = d->ctype[j];
    if (old == 'S' || old == 'N') {
      if (t == 'B' || t == 'C' || t == 'I') {
        d->lb[j] = 0.0;
        bounds = true;
      } else {
        d->ctype[j] = t;
        continue;
      }
    }
    if (t == 'C' && old != 'C') --d->nint;
    else if (t != 'C' && old == 'C') ++d->nint;
    d->ctype[j] = t;
  }
  tick_add(ticks, static_cast<uint64_t>(count));
  if (bounds) lp_invalidate_for_change(env, lp, 4);
  lp_update_type(lp);
  return 0;
}

// Both ends are inclusive: begin 2 and end 4 write three letters to types[0] to types[2]. An end
// below begin that passes the range check writes nothing.
int mipdata_get_ctype(Environment *env, Problem *lp, char *types, int32_t begin, int32_t end) {
  Problem *use = lp;
  int st = env_check_lp_query(env, lp, &use);
  if (st) return st;
  if ((st = lp_check_mip(use))) return st;
  if ((st = lp_flush_pending(env, use))) return st;
  const LpData *d = use->data;
  if (!util_check_begin_end(env, "ZRVgetctype", begin, end, 0, d->ncols)) return -ZRVERR_INDEX_RANGE;
  if (end < begin) return 0;
  if (!types) return ZRVERR_NULL_POINTER;
  // A model without a type array reads as all 'C'.
  for (int32_t j = begin; j <= end; ++j) types[j - begin] = d->ctype ? d->ctype[j] : 'C';
  return 0;
}

namespace {
// Adds the matches among stored columns to those the cache reports for pending ones, so no flush
// is needed. A problem that is not a MIP, or cannot be resolved, counts 0.
int32_t count_type(Environment *env, Problem *lp, char t, int32_t (*cached)(const ChangeCache *, TickCounter *)) {
  Problem *use = lp;
  if (!lp_resolve_fixed_for_query(lp, &use) || !use || !lp_is_mip(use)) return 0;
  const LpData *d = use->data;
  int32_t n = 0;
  if (d->ctype)
    for (int32_t j = 0; j < d->ncols; ++j) n += d->ctype[j] == t;
  return n + cached(d->cache, lp_ticks(env));
}
}  // namespace

int32_t mipdata_num_int(Environment *env, Problem *lp) { return count_type(env, lp, 'I', cache_count_int_cols); }
int32_t mipdata_num_bin(Environment *env, Problem *lp) { return count_type(env, lp, 'B', cache_count_bin_cols); }
int32_t mipdata_num_semicont(Environment *env, Problem *lp) {
  return count_type(env, lp, 'S', cache_count_semicont_cols);
}
int32_t mipdata_num_semiint(Environment *env, Problem *lp) {
  return count_type(env, lp, 'N', cache_count_semiint_cols);
}
