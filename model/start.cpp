// Starting information: bases, primal and dual values and pricing norms, kept
// in the problem's internal form (scaled, 'G' row values negated, duals and
// reduced costs negated for maximization).
#include <cstring>
#include <vector>

#include "model/attached.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"

namespace {
template <class T> T *alloc_n(int32_t n) {
  return static_cast<T *>(mem_alloc(sizeof(T) * static_cast<uint64_t>(n > 0 ? n : 0) + sizeof(T)));
}

// Two arrays of na and nb entries, or neither (false).
template <class A, class B> bool alloc_both(A **a, int32_t na, B **b, int32_t nb) {
  *a = alloc_n<A>(na);
  *b = alloc_n<B>(nb);
  if (*a && *b) return true;
  mem_free(a);
  mem_free(b);
  return false;
}

// A row array and a column array of the start at the model's capacities;
// when either cannot be had the whole start goes and the result is 1001.
template <class T> int alloc_start_pair(Problem *lp, T **row, T **col) {
  if (alloc_both(row, lp->data->rowcap, col, lp->data->colcap)) return 0;
  lp_free_start(lp);
  return ZRVERR_NO_MEMORY;
}

// A row array of m values, then a column array of n: a start or a norm has
// no meaning as NaN or infinite, so these are refused whatever the data-check
// setting (1225, 1233). An absent array passes.
int check_start_pair(Environment *env, int32_t m, const double *rows, int32_t n, const double *cols) {
  int st = util_check_dbl_array(env, m, rows);
  return st ? st : util_check_dbl_array(env, n, cols);
}

// The values a caller gives with a start, before anything is stored: row
// values only with x, reduced costs only with pi, as they are used.
int check_given_start(Environment *env, const LpData *d, const double *x, const double *rowvals, const double *dj,
                      const double *pi) {
  int st = check_start_pair(env, d->nrows, x ? rowvals : nullptr, d->ncols, x);
  return st ? st : check_start_pair(env, d->nrows, pi, d->ncols, pi ? dj : nullptr);
}
}  // namespace

int lp_copy_start_arrays(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat, const double *x,
                         const double *rowvals, const double *dj, const double *pi, int mode) {
  bool basis = cstat && rstat;
  if (!basis && !x && !pi) return ZRVERR_NULL_POINTER;
  LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols;
  TickCounter *ticks = lp_ticks(env);
  // Everything is checked, and derived, before the old start goes: a refused
  // start leaves the one the problem had.
  int st;
  if (basis && mdl_datacheck(env) &&
      ((st = util_check_basis_status(env, m, rstat)) || (st = util_check_basis_status(env, n, cstat))))
    return st;
  if ((st = check_given_start(env, d, x, rowvals, dj, pi))) return st;
  std::vector<double> derived_rows, derived_dj;
  if (x && !rowvals) {
    derived_rows.assign(static_cast<size_t>(m) + 1, 0.0);
    // Right-hand side minus activity, and for a ranged row activity minus
    // right-hand side (its range column's value), as the caller gives it.
    lp_slack_from_x(env, lp, x, derived_rows.data(), 0, ticks);
    rowvals = derived_rows.data();
    // Finite values may still sum beyond the doubles.
    if ((st = check_start_pair(env, m, rowvals, 0, nullptr))) return st;
  }
  if (pi && !dj) {
    derived_dj.assign(static_cast<size_t>(n) + 1, 0.0);
    lp_dj_from_pi(env, lp, pi, derived_dj.data(), ticks);
    dj = derived_dj.data();
    if ((st = check_start_pair(env, 0, nullptr, n, dj))) return st;
  }
  if ((st = lp_start_new(lp))) return st;
  StartRecord *s = lp->start;
  if (basis) {
    if ((st = alloc_start_pair(lp, &s->rstat, &s->cstat))) return st;
    if (m) memcpy(s->rstat, rstat, sizeof(int32_t) * static_cast<size_t>(m));
    if (n) memcpy(s->cstat, cstat, sizeof(int32_t) * static_cast<size_t>(n));
  }
  const double *r = d->rowscale, *c = d->colscale;
  if (x) {
    if ((st = alloc_start_pair(lp, &s->rowact, &s->x))) return st;
    for (int32_t i = 0; i < m; ++i) {
      double v = r ? rowvals[i] / r[i] : rowvals[i];
      s->rowact[i] = d->sense[i] == 'G' ? -v : v;
    }
    for (int32_t j = 0; j < n; ++j) s->x[j] = c ? x[j] * c[j] : x[j];
  }
  if (pi) {
    if ((st = alloc_start_pair(lp, &s->pi, &s->dj))) return st;
    double sign = d->objsense < 0 ? -1.0 : 1.0;
    for (int32_t i = 0; i < m; ++i) s->pi[i] = sign * (r ? pi[i] * r[i] : pi[i]);
    for (int32_t j = 0; j < n; ++j) s->dj[j] = sign * (c ? dj[j] / c[j] : dj[j]);
  }
  tick_add(ticks, static_cast<uint64_t>(2 * (m + n)));
  if (mode == 0) lp_invalidate_for_change(env, lp, 43);
  else if (mode == 1) lp_invalidate_for_change(env, lp, 44);
  return 0;
}

int lp_copystart(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat, const double *x,
                 const double *rowvals, const double *dj, const double *pi) {
  int st = lp_flush_pending(env, lp);
  // Bad values are refused before the presolved problem is given the start,
  // so that neither problem changes.
  if (!st && (st = check_given_start(env, lp->data, x, rowvals, dj, pi))) return st;
  const AttachedRecord *pre = lp_follower(lp);
  if (!st) {
    if (pre && lp_follow_state(lp) != 0 && lp_derived_problem(lp)) {
      // The values and duals, crushed, become the reduced problem's start
      // too. A basis has no image there (the next optimization crushes it
      // when it presolves again), so with statuses, or when the crush fails,
      // the reduced problem stops following.
      RecordEdit e{.kind = REC_EDIT_START, .x = x, .pi = pi};
      if (cstat || rstat || (!x && !pi) || lp_records_edit(env, lp, &e) != 0) lp_set_follow_state(lp, 0);
    }
    st = lp_copy_start_arrays(env, lp, cstat, rstat, x, rowvals, dj, pi, 0);
  }
  if (pre && lp_follower(lp) == pre && lp_follow_state(lp) != 0) {
    lp_set_follow_state(lp, 1);
    if (st) lp_drop_follower(env, lp);
  }
  return st;
}

int lp_copybase(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat) {
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  return lp_copy_start_arrays(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr, 0);
}

int lp_copybasednorms(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat,
                      const double *dnorms) {
  int st = lp_flush_pending(env, lp);
  // The norms are checked before the basis replaces the old start.
  if (st || (st = check_start_pair(env, lp->data->nrows, dnorms, 0, nullptr))) return st;
  st = lp_copy_start_arrays(env, lp, cstat, rstat, nullptr, nullptr, nullptr, nullptr, 0);
  if (st) return st;
  LpData *d = lp->data;
  const int32_t m = d->nrows;
  int32_t *head = alloc_n<int32_t>(m);
  if (!head) return ZRVERR_NO_MEMORY;
  int32_t k = 0;
  for (int32_t j = 0; j < d->ncols && k <= m; ++j)
    if (cstat[j] == 1) {
      if (k < m) head[k] = j;
      ++k;
    }
  for (int32_t i = 0; i < m && k <= m; ++i)
    if (rstat[i] == 1) {
      if (k < m) head[k] = -1 - i;
      ++k;
    }
  if (k != m) st = ZRVERR_NO_BASIS;
  if (!st) st = lp_copydnorms(env, lp, dnorms, head, m);
  mem_free(&head);
  return st;
}

int lp_copydnorms(Environment *env, Problem *lp, const double *norms, const int32_t *head, int32_t count) {
  LpData *d = lp->data;
  if (count > d->nrows) return ZRVERR_ARRAY_TOO_LONG;
  if (!norms || !head) return ZRVERR_NULL_POINTER;
  StartRecord *s = lp->start;
  if (!s) return ZRVERR_NO_BASIS;
  if (!s->dnorm || !s->dnorm_head) {
    mem_free(&s->dnorm);
    mem_free(&s->dnorm_head);
    if (!alloc_both(&s->dnorm, d->rowcap, &s->dnorm_head, d->rowcap)) return ZRVERR_NO_MEMORY;
  }
  if (count > 0) {
    memcpy(s->dnorm, norms, sizeof(double) * static_cast<size_t>(count));
    memcpy(s->dnorm_head, head, sizeof(int32_t) * static_cast<size_t>(count));
  }
  s->dnorm_count = count;
  lp_invalidate_for_change(env, lp, 45);
  return 0;
}

int lp_copypnorms(Environment *, Problem *lp, const double *cnorms, const double *rnorms, int32_t count) {
  LpData *d = lp->data;
  if (count > d->ncols) return ZRVERR_ARRAY_TOO_LONG;
  if (!cnorms || !rnorms) return ZRVERR_NULL_POINTER;
  StartRecord *s = lp->start;
  if (!s) return ZRVERR_NO_BASIS;
  if (!s->pnorm_col || !s->pnorm_row) {
    mem_free(&s->pnorm_col);
    mem_free(&s->pnorm_row);
    s->pnorm_count = 0;
    if (!alloc_both(&s->pnorm_col, d->colcap, &s->pnorm_row, d->rowcap)) return ZRVERR_NO_MEMORY;
  }
  if (count > 0) memcpy(s->pnorm_col, cnorms, sizeof(double) * static_cast<size_t>(count));
  if (d->nrows > 0) memcpy(s->pnorm_row, rnorms, sizeof(double) * static_cast<size_t>(d->nrows));
  s->pnorm_count = count;
  return 0;
}

int lp_copy_start(Environment *env, Problem *source, Problem *target) {
  if (!lp_is_valid(source) || !lp_is_valid(target)) return ZRVERR_NO_PROBLEM;
  if (!source->start) return ZRVERR_INTERNAL_NO_START;
  int st = lp_flush_pending(env, target);
  if (st) return st;
  const LpData *sd = source->data;
  LpData *td = target->data;
  if (sd->nrows != td->nrows || sd->ncols != td->ncols) return ZRVERR_INTERNAL_SIZE_DIFFERS;
  const StartRecord *ss = source->start;
  bool basis = ss->cstat && ss->rstat, primal = ss->x && ss->rowact, dual = ss->dj && ss->pi;
  bool dnorms = ss->dnorm && ss->dnorm_head && ss->dnorm_count != 0;
  bool pnorms = ss->pnorm_col && ss->pnorm_row;
  // Copy what the source record holds before the target's record is replaced
  // (the source may be the target's own sub-problem sharing nothing).
  st = lp_start_new(target);
  if (st) return st;
  StartRecord *ts = target->start;
  const int32_t m = td->nrows, n = td->ncols;
  auto rs = [](const LpData *d, int32_t i) { return d->rowscale ? d->rowscale[i] : 1.0; };
  auto cs = [](const LpData *d, int32_t j) { return d->colscale ? d->colscale[j] : 1.0; };
  if (basis) {
    if ((st = alloc_start_pair(target, &ts->rstat, &ts->cstat))) return st;
    if (m) memcpy(ts->rstat, ss->rstat, sizeof(int32_t) * static_cast<size_t>(m));
    if (n) memcpy(ts->cstat, ss->cstat, sizeof(int32_t) * static_cast<size_t>(n));
  }
  if (primal) {
    if ((st = alloc_start_pair(target, &ts->rowact, &ts->x))) return st;
    for (int32_t i = 0; i < m; ++i) ts->rowact[i] = ss->rowact[i] * rs(sd, i) / rs(td, i);
    for (int32_t j = 0; j < n; ++j) ts->x[j] = ss->x[j] * cs(td, j) / cs(sd, j);
  }
  if (dual) {
    if ((st = alloc_start_pair(target, &ts->pi, &ts->dj))) return st;
    for (int32_t i = 0; i < m; ++i) ts->pi[i] = ss->pi[i] * rs(td, i) / rs(sd, i);
    for (int32_t j = 0; j < n; ++j) ts->dj[j] = ss->dj[j] * cs(sd, j) / cs(td, j);
  }
  if (dnorms) lp_copydnorms(env, target, ss->dnorm, ss->dnorm_head, ss->dnorm_count);
  if (pnorms && td->ncols >= ss->pnorm_count) lp_copypnorms(env, target, ss->pnorm_col, ss->pnorm_row, ss->pnorm_count);
  lp_invalidate_for_change(env, target, 43);
  return 0;
}
