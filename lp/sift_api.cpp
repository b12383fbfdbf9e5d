// The exported functions of a running sifting iteration (lp/sift_api.h).
// Each checks the environment handle, the environment (with the state's
// sifted problem) and the state, in this order; the size queries answer -1
// on such a failure without a report, the others report their error on the
// environment's error channel. Statuses of nested exported queries arrive
// negated (reported already) and are passed on as they are.
#include "lp/sift_api.h"

#include "runtime/checks.h"
#include "runtime/env.h"
#include "solution/soln.h"

namespace {

// The handle, environment and state checks: 1002 for a bad handle, the
// environment check's status, 1004 for a null state.
int handles(Environment *env, SiftState *s) {
  if (!env || !env_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (int st = env_check(env, s ? s->sifted : nullptr)) return st;
  return s ? 0 : ZRVERR_NULL_POINTER;
}

// A positive status is reported (when there is an environment to report
// on); negative ones were reported by the nested call.
int report(Environment *env, int st) {
  if (st > 0 && env && env_valid(env)) err_report_env(env, st);
  return st;
}

// A nested query of the work LP: its status reported here and returned
// negated, so that it is not reported a second time.
int nested(Environment *env, int st) { return st > 0 ? -err_report_env(env, st) : st; }

int32_t rows_of(const SiftState *s) { return s->sifted->data->nrows; }
int32_t cols_of(const SiftState *s) { return s->sifted->data->ncols; }

// The common checks of a range query over the rows or the columns: handles,
// range (1205/1206 naming the function, then 1200), null array unless the
// range is empty. *empty set when nothing is to be copied.
int range_checks(Environment *env, SiftState *s, const char *name, const void *out, int begin, int end, bool rows,
                 bool *empty) {
  *empty = false;
  if (int st = handles(env, s)) return report(env, st);
  if (!util_check_begin_end(env, name, begin, end, 0, rows ? rows_of(s) : cols_of(s)))
    return report(env, ZRVERR_INDEX_RANGE);
  if (end < begin) {
    *empty = true;
    return 0;
  }
  return out ? 0 : report(env, ZRVERR_NULL_POINTER);
}

// Row values of the work LP (duals or slacks).
template <class Query> int row_query(Environment *env, SiftState *s, const char *name, double *out, int begin, int end,
                                    Query query) {
  bool empty;
  if (int st = range_checks(env, s, name, out, begin, end, true, &empty)) return st;
  if (empty) return 0;
  return nested(env, query(env, s->work, out, begin, end));
}

}  // namespace

extern "C" {

int ZRVsiftgetnumrows(Environment *env, SiftState *state) { return handles(env, state) ? -1 : rows_of(state); }

int ZRVsiftgetnumcols(Environment *env, SiftState *state) { return handles(env, state) ? -1 : cols_of(state); }

int ZRVsiftgetphase(Environment *env, SiftState *state) { return handles(env, state) ? -1 : state->phase; }

int ZRVsiftgetobjval(Environment *env, SiftState *state, double *objval) {
  if (!env || !env_valid(env)) return -1;
  if (int st = handles(env, state)) return report(env, st);
  if (!objval) return report(env, ZRVERR_NULL_POINTER);
  double v = 0.0;
  int st = soln_get_objval(env, state->work, &v);
  if (st) return nested(env, st);
  *objval = state->phase == 1 ? v : v + state->held_obj;
  return 0;
}

int ZRVsiftgetx(Environment *env, SiftState *state, double *x, int begin, int end) {
  bool empty;
  if (int st = range_checks(env, state, "ZRVsiftgetx", x, begin, end, false, &empty)) return st;
  if (empty) return 0;
  const int32_t w = state->work_cols;
  SiftScratch<double> wx(w);
  if (!wx.p) return report(env, ZRVERR_NO_MEMORY);
  if (w > 0) {
    if (int st = soln_get_x(env, state->work, wx.p, 0, w - 1)) return nested(env, st);
  }
  const LpData *d = state->sifted->data;
  for (int j = begin; j <= end; ++j) {
    double v = 0.0;
    switch (state->colstat[j]) {
      case SIFT_IN_WORK: v = wx.p[state->position[j]]; break;
      case SIFT_AT_LOWER: v = d->lb[j]; break;
      case SIFT_AT_UPPER: v = d->ub[j]; break;
      default: break;
    }
    x[j - begin] = v;
  }
  return 0;
}

int ZRVsiftgetdj(Environment *env, SiftState *state, double *dj, int begin, int end) {
  bool empty;
  if (int st = range_checks(env, state, "ZRVsiftgetdj", dj, begin, end, false, &empty)) return st;
  if (empty) return 0;
  const int32_t m = rows_of(state), w = state->work_cols;
  SiftScratch<double> vals(int64_t(m) + w);
  if (!vals.p) return report(env, ZRVERR_NO_MEMORY);
  double *pi = vals.p, *wdj = vals.p + m;
  if (m > 0) {
    if (int st = soln_get_pi(env, state->work, pi, 0, m - 1)) return nested(env, st);
  }
  if (w > 0) {
    if (int st = soln_get_dj(env, state->work, wdj, 0, w - 1)) return nested(env, st);
  }
  const LpData *d = state->sifted->data;
  const double f = state->phase == 1 ? 0.0 : 1.0;
  for (int j = begin; j <= end; ++j) {
    double v;
    if (state->position[j] >= 0) {
      v = wdj[state->position[j]];
    } else {
      v = d->obj[j] * f;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) v -= pi[d->matind[k]] * d->matval[k];
    }
    dj[j - begin] = v;
  }
  return 0;
}

int ZRVsiftgetpi(Environment *env, SiftState *state, double *pi, int begin, int end) {
  return row_query(env, state, "ZRVsiftgetpi", pi, begin, end, soln_get_pi);
}

int ZRVsiftgetslack(Environment *env, SiftState *state, double *slack, int begin, int end) {
  return row_query(env, state, "ZRVsiftgetslack", slack, begin, end, soln_get_slack);
}

// Additions and removals check every entry before anything changes: 1200
// for an entry that is not a held column or an artificial (additions), not
// a column in the work LP (removals), or repeated. The caller's list is
// never written: the removal works on a filtered copy without the columns
// at protected positions.
int ZRVsiftaddcols(Environment *env, SiftState *state, int *indices, int count) {
  if (int st = handles(env, state)) return report(env, st);
  if (count <= 0) return 0;
  if (!indices) return report(env, ZRVERR_NULL_POINTER);
  if (int st = sift_check_add_list(state, indices, count)) return report(env, st);
  int st = sift_add_columns(env, state, indices, count);
  if (st) return report(env, st);
  state->changed = 1;
  state->added += count;
  return 0;
}

int ZRVsiftdelcols(Environment *env, SiftState *state, int *indices, int count) {
  if (int st = handles(env, state)) return report(env, st);
  if (count <= 0) return 0;
  if (!indices) return report(env, ZRVERR_NULL_POINTER);
  if (int st = sift_check_remove_list(state, indices, count)) return report(env, st);
  int32_t *kept = nullptr, n = 0;
  int st = sift_filter_protected(state, indices, count, &kept, &n);
  if (!st) st = sift_remove_columns(env, state, kept, n);
  mem_free(&kept);
  if (st) return report(env, st);
  if (n > 0) {
    state->changed = 1;
    state->removed += n;
  }
  return 0;
}

int ZRVsiftsetmethod(Environment *env, SiftState *state, int method) {
  if (int st = handles(env, state)) return report(env, st);
  if (method != state->method) {
    state->method = method;
    state->changed = 1;
  }
  return 0;
}

}  // extern "C"
