// Problem-data queries: sizes, objective, right-hand sides, senses, bounds,
// range values and single coefficients, in the caller's units.
#include <cstring>

#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "runtime/errors.h"
#include "solution/query.h"
#include "solution/solnutil.h"

namespace {

// The conversion of a stored value of index k into the caller's units.
enum class Unit { Same, TimesCol, TimesRow, LowerBound, UpperBound };

// The checks of a copy query and the copy itself. Pending changes are
// applied always, or only when the cache holds some.
template <class T>
int copy_range(Environment *env, Problem *lp, T *out, int32_t begin, int32_t end, const char *name, bool rows,
               bool flush_always, const T *(*source)(const LpData *), Unit unit) {
  // Failures are ranked by the order of these checks: a bad range is reported before a null array,
  // the reverse of soln_checked_range.
  if (int st = env_check(env, lp)) return st;
  Problem *use = lp;
  if (!lp_resolve_fixed_for_query(lp, &use)) return ZRVERR_NO_PROBLEM;
  const LpData *d = use->data;
  if (flush_always || (d->cache && !d->cache->clean))
    if (int st = lp_flush_pending(env, use)) return st;
  // Read again because the flush may have replaced the data or changed its sizes.
  d = use->data;
  if (!util_check_begin_end(env, name, begin, end, 0, rows ? d->nrows : d->ncols)) return ZRVERR_INDEX_RANGE;
  if (!out) return ZRVERR_NULL_POINTER;
  const int32_t n = soln_span(begin, end);
  // The array is fetched through a function only now, so the pointer cannot predate the flush.
  const T *src = source(d);
  const bool scaled = lp_is_scaled(use);
  if (!scaled || unit == Unit::Same) {
    if (n) std::memcpy(out, src + begin, sizeof(T) * size_t(n));
  } else {
    for (int32_t k = begin; k <= end; ++k) {
      // Conversion goes through double even for char data, but senses are queried with Unit::Same
      // and so take the plain copy above.
      double v = src[k];
      switch (unit) {
        // Objective coefficients are multiplied by the column factor and bounds divided by it:
        // with factor 2, a stored cost of 3 is returned as 6 and a stored bound of 8 as 4.
        case Unit::TimesCol: v *= d->colscale[k]; break;
        case Unit::TimesRow: v *= d->rowscale[k]; break;
        // An infinite bound is passed through undivided, so callers can still compare it with
        // LP_INFBOUND.
        case Unit::LowerBound: if (v > -LP_INFBOUND) v /= d->colscale[k]; break;
        case Unit::UpperBound: if (v < LP_INFBOUND) v /= d->colscale[k]; break;
        case Unit::Same: break;
      }
      out[k - begin] = static_cast<T>(v);
    }
  }
  tick_add(lp_ticks(env), (unit == Unit::TimesCol || unit == Unit::TimesRow ? 3 : 2) * uint64_t(n) + 1);
  return 0;
}

const double *obj_of(const LpData *d) { return d->obj; }
const double *rhs_of(const LpData *d) { return d->rhs; }
const char *sense_of(const LpData *d) { return d->sense; }
const double *lb_of(const LpData *d) { return d->lb; }
const double *ub_of(const LpData *d) { return d->ub; }

// Adds up the column counts instead of subtracting starts, so gaps between columns in the matrix
// arrays are not counted.
int64_t structural_nonzeros(const LpData *d) {
  int64_t nz = 0;
  for (int32_t j = 0; j < d->ncols; ++j) nz += d->matcnt[j];
  return nz;
}

}  // namespace

int32_t query_get_numcols(const Problem *lp) { return lp_num_cols(lp); }
int32_t query_get_numrows(const Problem *lp) { return lp_num_rows(lp); }

int64_t query_get_numnz(Environment *env, Problem *lp, int *status) {
  *status = 0;
  const ChangeCache *c = lp->data->cache;
  // Only coefficient mode 3 forces a flush. In other modes the waiting entries are simply added:
  // 100 stored and 4 waiting give 104.
  if (c && c->coef_mode == 3) {
    if ((*status = lp_flush_pending(env, lp))) return 0;
  }
  // The flush may have emptied or replaced the cache, so the pointer is taken again.
  c = lp->data->cache;
  return structural_nonzeros(lp->data) + (c ? c->coef_count : 0);
}

int64_t query_count_nonzeros(Environment *env, Problem *lp) {
  int st = env_check(env, lp);
  // This one status is forgiven, so the count still works where the environment check answers with
  // it.
  if (st == ZRVERR_CALLBACK_INFO) st = 0;
  Problem *use = lp;
  if (!st && !lp_resolve_fixed_for_query(lp, &use)) st = ZRVERR_NO_PROBLEM;
  int64_t nz = st ? 0 : query_get_numnz(env, use, &st);
  if (st) {
    if (env) err_report_env(env, st);
    return 0;
  }
  return nz;
}

int64_t query_get_numrownz(Environment *env, Problem *lp, const int32_t *marks) {
  // -1 keeps a failed flush apart from a true count of 0. marks must cover the rows present after
  // the flush.
  if (lp_flush_pending(env, lp)) return -1;
  const LpData *d = lp->data;
  int64_t nz = 0;
  for (int32_t j = 0; j < d->ncols; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) nz += marks[d->matind[k]] != 0;
  tick_add(lp_ticks(env), uint64_t(d->ncols) + uint64_t(nz) + 1);
  return nz;
}

int query_get_obj(Environment *env, Problem *lp, double *obj, int32_t begin, int32_t end) {
  return copy_range(env, lp, obj, begin, end, "ZRVgetobj", false, true, obj_of, Unit::TimesCol);
}
int query_get_rhs(Environment *env, Problem *lp, double *rhs, int32_t begin, int32_t end) {
  return copy_range(env, lp, rhs, begin, end, "ZRVgetrhs", true, false, rhs_of, Unit::TimesRow);
}
int query_get_sense(Environment *env, Problem *lp, char *sense, int32_t begin, int32_t end) {
  return copy_range(env, lp, sense, begin, end, "ZRVgetsense", true, false, sense_of, Unit::Same);
}
int query_get_lb(Environment *env, Problem *lp, double *lb, int32_t begin, int32_t end) {
  return copy_range(env, lp, lb, begin, end, "ZRVgetlb", false, true, lb_of, Unit::LowerBound);
}
int query_get_ub(Environment *env, Problem *lp, double *ub, int32_t begin, int32_t end) {
  return copy_range(env, lp, ub, begin, end, "ZRVgetub", false, true, ub_of, Unit::UpperBound);
}

// Neither the range nor rngval is checked here. A model without range values gives zeros, so the
// caller need not tell the two cases apart.
int query_get_rngval(Environment *env, Problem *lp, double *rngval, int32_t begin, int32_t end) {
  const LpData *d = lp->data;
  if (d->cache && !d->cache->clean)
    if (int st = lp_flush_pending(env, lp)) return st;
  d = lp->data;
  const int32_t n = soln_span(begin, end);
  if (n && d->rngval) std::memcpy(rngval, d->rngval + begin, sizeof(double) * size_t(n));
  else
    for (int32_t k = 0; k < n; ++k) rngval[k] = 0.0;
  tick_add(lp_ticks(env), 2 * uint64_t(n) + 1);
  return 0;
}

int query_get_coef(Environment *env, Problem *lp, int32_t row, int32_t col, double *value) {
  if (int st = lp_flush_pending(env, lp)) return st;
  const LpData *d = lp->data;
  const bool scaled = lp_is_scaled(lp);
  // Every negative row is taken as the objective. Other bounds are the caller's duty: row and col
  // index the arrays below without a test.
  if (row < 0) {
    if (col == -1) *value = d->objoffset;
    else if (col >= 0) *value = scaled ? d->obj[col] * d->colscale[col] : d->obj[col];
    else return ZRVERR_INDEX_RANGE;
    return 0;
  }
  if (col == -1) {
    *value = scaled ? d->rhs[row] * d->rowscale[row] : d->rhs[row];
  } else if (col == -2) {
    *value = d->rngval ? d->rngval[row] : 0.0;
  } else {
    *value = 0.0;
    const int64_t stop = d->matbeg[col] + d->matcnt[col];
    for (int64_t k = d->matbeg[col]; k < stop; ++k) {
      // *value was set to 0 beforehand, so a coefficient missing from the column reads as 0. The
      // scan stops at the first entry of the row.
      if (d->matind[k] != row) continue;
      *value = scaled ? d->matval[k] * d->rowscale[row] * d->colscale[col] : d->matval[k];
      break;
    }
    tick_add(lp_ticks(env), uint64_t(d->matcnt[col]) + 1);
  }
  return 0;
}
