// Whole-model copy: replaces the model of a problem by one given in arrays,
// reusing the problem's storage.
#include <cstring>

#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/valuecheck.h"

namespace {

// Counts one terminator per name plus the characters. The names "x1" and null need 2 + 2 = 4
// bytes, since a null still takes its terminator.
int64_t name_bytes(int32_t n, const char *const *names) {
  int64_t b = n;
  for (int32_t k = 0; k < n; ++k)
    if (names[k]) b += static_cast<int64_t>(strlen(names[k]));
  return b;
}

// Makes the name pointer array and store of one kind when the model has none.
int make_name_arrays(char ***names, char **store, int64_t *size, int32_t cap, int32_t n, int64_t bytes) {
  // Each unused slot up to cap gets 17 bytes in advance; cap must not be below n. With cap 10, n 8
  // and 20 bytes of names, 34 + 20 = 54 is rounded up to 56.
  uint64_t extra = static_cast<uint64_t>(cap - n) * 17u;
  uint64_t total = extra + static_cast<uint64_t>(bytes);
  // Rejects a sum that wrapped around, and leaves headroom so that the rounding below still fits
  // the signed size.
  if (total < extra || total > static_cast<uint64_t>(INT64_MAX) - 8) return ZRVERR_NO_MEMORY;
  total = (total + 3) & ~uint64_t(3);
  *names = static_cast<char **>(mem_alloc(8 * static_cast<uint64_t>(cap) + 8));
  *store = static_cast<char *>(mem_alloc(total ? total : 1));
  if (!*names || !*store) {
    mem_free(names);
    mem_free(store);
    return ZRVERR_NO_MEMORY;
  }
  *size = static_cast<int64_t>(total ? total : 1);
  return 0;
}

void copy_names(char **dst, char *store, int32_t n, const char *const *src, TickCounter *ticks) {
  char *p = store;
  for (int32_t k = 0; k < n; ++k) {
    // Names are packed back to back, each pointer marking its start. The store must hold at least
    // name_bytes of the same names.
    dst[k] = p;
    p += name_copy_len(p, src[k]) + 1;
  }
  tick_add(ticks, static_cast<uint64_t>(p - store));
}

}  // namespace

// Arguments are checked before the first change, so a rejected call leaves the old model in place.
// Afterwards storage is grown, and the counts and values are written only once all of it is
// available.
int chg_copylp(Environment *env, Problem *lp, int32_t ncols, int32_t nrows, int32_t objsense, const double *obj,
               const double *rhs, const char *sense, const int64_t *matbeg, const int32_t *matcnt,
               const int32_t *matind, const double *matval, const double *lb, const double *ub, const double *rngval,
               const char *const *colname, const char *const *rowname) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (ncols < 0 || nrows < 0) return ZRVERR_BAD_ARGUMENT;
  if (nrows > 0 && (!rhs || !sense)) return ZRVERR_NULL_POINTER;
  if (ncols > 0 && (!obj || !lb || !ub)) return ZRVERR_NULL_POINTER;
  bool matrix = ncols > 0 && nrows > 0;
  if (matrix && (!matbeg || !matcnt || !matind || !matval)) return ZRVERR_NULL_POINTER;
  if (mdl_datacheck(env)) {
    if (objsense != 1 && objsense != -1) return ZRVERR_BAD_ARGUMENT;
    if ((st = util_check_dbl_array(env, ncols, obj)) || (st = util_check_dbl_array(env, nrows, rhs)) ||
        (st = util_check_senses(env, nrows, sense)) || (st = util_check_ranges_given(env, nrows, sense, rngval)))
      return st;
    if (matrix && (st = util_check_sparse_matrix_cnt(env, 'r', nrows, ncols, matbeg, matcnt, matind, matval)))
      return st;
    if ((st = util_check_dbl_array(env, ncols, lb)) || (st = util_check_dbl_array(env, ncols, ub)) ||
        (st = util_check_dbl_array(env, nrows, rngval)))
      return st;
  } else if (matrix && (st = util_check_matrix_layout_cnt(env, 'r', nrows, ncols, matbeg, matcnt, matind))) {
    // The layout of the matrix is checked whatever the data-check setting:
    // the factorization and every walk over a column rely on it.
    return st;
  }
  // Begins ascend and columns do not overlap, so each column keeps its place
  // and the storage ends with the last column.
  int64_t nz = 0, packed_nz = 0;
  if (matrix) {
    // nz is where the storage ends, gaps included, while packed_nz counts entries only. Begins 0
    // and 5 with counts 2 and 3 give 8 and 5. The first sizes the arrays, the second the tick
    // charge.
    nz = matbeg[ncols - 1] + matcnt[ncols - 1];
    for (int32_t j = 0; j < ncols; ++j) packed_nz += matcnt[j];
  }
  // Values and senses are checked once the layout is known to be sound.
  if ((st = mdl_check_copy_values(env, ncols, nrows, obj, rhs, sense, matrix ? matbeg : nullptr, matcnt, matval, lb,
                                  ub, rngval)))
    return st;
  bool node = lp->probtype == PROBTYPE_NODELP || lp->probtype == PROBTYPE_NODEQP || lp->probtype == PROBTYPE_NODEQCP;
  // Node problems keep their type throughout; others become a plain LP here and have their type
  // worked out again at the end.
  if (!node) {
    st = mipdata_change_problem_type(env, lp, PROBTYPE_LP, nullptr);
    if (st) return st;
  }
  lp_invalidate_for_change(env, lp, 17);
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  int64_t colbytes = 0, rowbytes = 0;
  if (colname) {
    colbytes = name_bytes(ncols, colname);
  } else {
    mem_free(&d->colname);
    mem_free(&d->colname_store);
    d->colname_store_size = 0;
  }
  if (rowname) {
    rowbytes = name_bytes(nrows, rowname);
  } else {
    mem_free(&d->rowname);
    mem_free(&d->rowname_store);
    d->rowname_store_size = 0;
  }
  // Each row of sense 'R' needs room for one more column with one entry. With 4 columns, 9 entries
  // and two such rows, space for 6 columns and 11 entries is requested.
  int32_t nR = 0;
  for (int32_t i = 0; i < nrows; ++i) nR += sense[i] == 'R';
  if (static_cast<int64_t>(ncols) + nR > 2147483647) return ZRVERR_NO_MEMORY;
  int32_t want_cols = ncols + nR > 0 ? ncols + nR : 1;
  int32_t want_rows = nrows > 0 ? nrows : 1;
  int64_t want_nz = nz + nR > 0 ? nz + nR : 1;
  // Name bytes are requested only for name arrays that already exist. Missing ones are created
  // afterwards, because their size depends on the capacities settled by this call.
  st = lp_reserve(env, lp, want_cols, want_rows, want_nz, d->colname ? colbytes : 0, d->rowname ? rowbytes : 0);
  if (st) return st;
  if (rngval && !d->rngval) {
    d->rngval = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(d->rowcap) + 8));
    if (!d->rngval) return ZRVERR_NO_MEMORY;
  }
  if (colname && !d->colname) {
    st = make_name_arrays(&d->colname, &d->colname_store, &d->colname_store_size, d->colcap, ncols, colbytes);
    if (st) return st;
  }
  if (rowname && !d->rowname) {
    st = make_name_arrays(&d->rowname, &d->rowname_store, &d->rowname_store_size, d->rowcap, nrows, rowbytes);
    if (st) {
      // The column names may have just been allocated and not yet filled, so they are dropped too.
      if (colname) {
        mem_free(&d->colname);
        mem_free(&d->colname_store);
        d->colname_store_size = 0;
      }
      return st;
    }
  }
  if (!rngval && d->rngval) mem_free(&d->rngval);

  // Any negative sense becomes -1, anything else 1, so the stored value is one of the two even
  // when data checking is off.
  d->objsense = objsense < 0 ? -1 : 1;
  d->ncols = ncols;
  d->nrows = nrows;
  d->ncols_total = d->ncols_slack = ncols;
  d->nint = 0;
  d->colname_counter = d->rowname_counter = -1;
  d->objoffset = 0.0;
  d->update_file_capacity = d->u_update_allowance = 1;
  lp_drop_unit_columns(lp);
  if (nrows > 0) {
    memcpy(d->rhs, rhs, sizeof(double) * static_cast<size_t>(nrows));
    memcpy(d->sense, sense, static_cast<size_t>(nrows));
    if (rngval) memcpy(d->rngval, rngval, sizeof(double) * static_cast<size_t>(nrows));
    if (rowname) copy_names(d->rowname, d->rowname_store, nrows, rowname, ticks);
  }
  if (ncols > 0) {
    memcpy(d->obj, obj, sizeof(double) * static_cast<size_t>(ncols));
    for (int32_t j = 0; j < ncols; ++j) {
      // Each bound is clipped on its infinite side only: a lower bound below -LP_INFBOUND becomes
      // -LP_INFBOUND.
      d->lb[j] = lb[j] < -LP_INFBOUND ? -LP_INFBOUND : lb[j];
      d->ub[j] = ub[j] > LP_INFBOUND ? LP_INFBOUND : ub[j];
    }
    for (int32_t j = 0; j < ncols; ++j) {
      if (!matrix) {
        d->matbeg[j] = 0;
        d->matcnt[j] = 0;
        continue;
      }
      int64_t b = matbeg[j], n = 0;
      d->matbeg[j] = b;
      for (int64_t k = matbeg[j]; k < matbeg[j] + matcnt[j]; ++k) {
        // Explicit zeros are left out and later entries move down within the column. Values 2, 0,
        // 3 beginning at 5 end up in slots 5 and 6 with a count of 2.
        if (matval[k] == 0.0) continue;
        d->matind[b + n] = matind[k];
        d->matval[b + n] = matval[k];
        ++n;
      }
      d->matcnt[j] = static_cast<int32_t>(n);
    }
    tick_add(ticks, static_cast<uint64_t>(packed_nz + ncols));
    if (colname) copy_names(d->colname, d->colname_store, ncols, colname, ticks);
  }
  // Runs after the loop above because the column ends depend on the counts left once zeros are
  // dropped.
  lp_rebuild_matend(lp, ticks);
  d->pending_range_cols = nR;
  d->ncols_total = ncols;
  lp_mark_ineq_stale(lp);
  // The cache is renewed before lp_update_type, which reads its col_type to decide whether the
  // problem is a mixed-integer one.
  st = cache_new(&d->cache, ncols, nrows);
  if (st) return st;
  if (!node) lp_update_type(lp);
  lp_unscale_if_empty(env, lp);
  return 0;
}

// Derives the type from the data present: quadratic constraints outrank a quadratic objective, so
// a problem with ctype and both becomes PROBTYPE_MIQCP. Node types are never produced, which is
// why chg_copylp skips the call for node problems.
void lp_update_type(Problem *lp) {
  const LpData *d = lp->data;
  bool mip = d->ctype || (d->cache && d->cache->col_type);
  const bool qc = lp_has_qc_data(lp);
  if (mip) lp->probtype = qc ? PROBTYPE_MIQCP : lp->qp ? PROBTYPE_MIQP : PROBTYPE_MILP;
  else lp->probtype = qc ? PROBTYPE_QCP : lp->qp ? PROBTYPE_QP : PROBTYPE_LP;
}
