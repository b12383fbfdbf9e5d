// Appending rows and columns without coefficients into the spare capacity of
// a model, keeping names, scale factors, start and solution records and the
// internal columns consistent.
#include <cstring>
#include <vector>

#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"

namespace {

// Names of new rows or columns as settle_names leaves them; the default
// names made for them are freed with the record.
struct NewNames {
  std::vector<const char *> list;
  char **def_names = nullptr;
  char *def_store = nullptr;
  bool named = false;
  int32_t counter = -1;  // the default-name counter once the names are in
  NewNames() = default;
  NewNames(const NewNames &) = delete;
  NewNames &operator=(const NewNames &) = delete;
  ~NewNames() {
    mem_free(&def_names);
    mem_free(&def_store);
  }
  const char *const *given() const { return named ? list.data() : nullptr; }
};

// Names for cnt new rows or columns: given, default or mixed. `out` receives
// one pointer per new entry (into `given` or into the default store, which the
// caller frees). Every new entry takes a number after the model's names (or
// after the defaults its unnamed entries receive with the first names), and the
// counter moves past every given name of the default form, so that no default
// name repeats another; the pending-change cache numbers its names by the same
// rule, and both give the same names.
int settle_names(Environment *env, LpData *d, bool rows, int32_t cnt, const char *const *given, NewNames *nn) {
  bool has = rows ? (d->rowname && d->rowname_store) : (d->colname && d->colname_store);
  char letter = rows ? 'c' : 'x';
  int32_t unnamed = 0;
  for (int32_t k = 0; k < cnt; ++k) unnamed += !(given && given[k]);
  nn->list.assign(static_cast<size_t>(cnt), nullptr);
  nn->named = false;
  if (unnamed == cnt && !has) return 0;
  nn->named = true;
  TickCounter *ticks = lp_ticks(env);
  int32_t c = -1;
  int st = lp_names_counter(d, rows, &c, ticks);
  if (st) return st;
  if (unnamed == 0) {
    for (int32_t k = 0; k < cnt; ++k) nn->list[k] = given[k];
    nn->counter = lp_default_counter_raise(c, cnt, letter, cnt, given, ticks);
    return 0;
  }
  if (unnamed < cnt && (c = lp_default_counter_raise(c, 0, letter, cnt, given, ticks)) < 0)
    return ZRVERR_NO_DEFAULT_NAMES;
  // Default names by position: entry k is numbered c + k + 1 (a counter out
  // of its range is found again among the model's names).
  int32_t n = rows ? d->nrows : d->ncols;
  char **existing = has ? (rows ? d->rowname : d->colname) : nullptr;
  if ((st = lp_build_default_names(n, static_cast<int64_t>(n) + cnt, &nn->def_names, cnt, &nn->def_store, nullptr,
                                   letter, existing, &c, ticks)))
    return st;
  for (int32_t k = 0; k < cnt; ++k) nn->list[k] = (given && given[k]) ? given[k] : nn->def_names[k];
  nn->counter = c;
  return 0;
}

// Copies names behind the last name of a store.
void append_names(char **names, char *store, int32_t n, int32_t cnt, const char *const *src, TickCounter *ticks) {
  char *p = store + lp_name_store_used(names, store, n);
  for (int32_t k = 0; k < cnt; ++k) {
    names[n + k] = p;
    p += name_copy_len(p, src[k]) + 1;
  }
  tick_add(ticks, static_cast<uint64_t>(n + cnt));
}

}  // namespace

int lp_names_counter(const LpData *d, bool rows, int32_t *counter, TickCounter *ticks) {
  char **names = rows ? d->rowname : d->colname;
  const char *store = rows ? d->rowname_store : d->colname_store;
  int32_t n = rows ? d->nrows : d->ncols;
  char letter = rows ? 'c' : 'x';
  int32_t stored = rows ? d->rowname_counter : d->colname_counter;
  int64_t width = 0;
  if (names && store) {
    *counter = stored;
    return lp_default_name_scan(n, n, letter, names, counter, &width, ticks);
  }
  // Without names the n entries are named c + 1 .. c + n when names first come.
  int64_t c = stored;
  lp_default_name_width(0, n, letter, nullptr, &c, &width, ticks);
  if (c < 0) c = 0;
  c += n;
  *counter = c <= 2147483647 ? static_cast<int32_t>(c) : -1;
  return 0;
}

int lp_rows_fit(Problem *lp, int32_t rcnt, int64_t nzcnt, const char *sense, const int64_t *rmatbeg,
                const int32_t *rmatind, TickCounter *ticks) {
  LpData *d = lp->data;
  if (d->cache && !d->cache->clean) return 0;
  int32_t new_r = 0;
  for (int32_t i = 0; sense && i < rcnt; ++i) new_r += sense[i] == 'R';
  if (new_r > 0 && nzcnt > 0) return 0;
  if (d->rowcap - rcnt < d->nrows) return 0;
  int32_t b = d->ncols_total > d->ncols ? d->ncols : d->ncols - 1;
  int fits = 1;
  if (nzcnt > 0) {
    for (int64_t k = 0; k < nzcnt; ++k) d->matcnt[rmatind[k]] += 1;
    if (rcnt == 1) {
      for (int64_t k = 0; k < nzcnt && fits; ++k) {
        int32_t j = rmatind[k];
        if (j < b && d->matbeg[j] + d->matcnt[j] > d->matbeg[j + 1]) fits = 0;
      }
    } else {
      for (int32_t j = 0; j < b && fits; ++j)
        if (d->matbeg[j] + d->matcnt[j] > d->matbeg[j + 1]) fits = 0;
    }
  }
  if (fits) {
    int64_t r = new_r + d->pending_range_cols;
    if (d->colcap - r < d->ncols_total) fits = 0;
    else if (d->ncols_total > 0) {
      int32_t last = d->ncols_total - 1;
      if (d->matbeg[last] + d->matcnt[last] > d->nzcap - r) fits = 0;
    }
  }
  if (nzcnt > 0)
    for (int64_t k = 0; k < nzcnt; ++k) d->matcnt[rmatind[k]] -= 1;
  tick_add(ticks, static_cast<uint64_t>(nzcnt + (rcnt == 1 ? 0 : b)));
  (void)rmatbeg;
  return fits;
}

int lp_append_rows(Environment *env, Problem *lp, int32_t cnt, const double *rhs, const char *sense,
                   const double *rngval, const char *const *names, int direct) {
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  NewNames nn;
  int st = settle_names(env, d, true, cnt, names, &nn);
  int32_t new_r = 0;
  for (int32_t i = 0; sense && i < cnt; ++i) new_r += sense[i] == 'R';
  if (!st) st = lp_make_room(env, lp, 0, cnt, new_r, 0, nullptr, nn.given(), nullptr);
  if (st) return st;
  int32_t m = d->nrows;
  if (nn.named) {
    append_names(d->rowname, d->rowname_store, m, cnt, nn.list.data(), ticks);
    d->rowname_counter = nn.counter;
  }
  for (int32_t k = 0; k < cnt; ++k) {
    d->rhs[m + k] = rhs ? rhs[k] : 0.0;
    d->sense[m + k] = sense ? sense[k] : 'E';
    if (d->rngval) d->rngval[m + k] = (new_r > 0 && rngval) ? rngval[k] : 0.0;
    if (d->rowscale_store) d->rowscale_store[m + k] = 1.0;
  }
  if (StartRecord *s = lp->start) {
    for (int32_t k = 0; k < cnt; ++k) {
      int32_t i = m + k;
      if (s->rstat) s->rstat[i] = 1;
      if (s->rowact) s->rowact[i] = lp_rowact_orientation(d->sense[i]) * d->rhs[i];
      if (s->pnorm_row) s->pnorm_row[i] = 2.0;
      if (s->pi) s->pi[i] = 0.0;
    }
  }
  d->nrows += cnt;
  tick_add(ticks, static_cast<uint64_t>(cnt));
  if (new_r > 0 || (!direct && d->ncols_total + d->pending_range_cols > d->ncols)) {
    lp_drop_range_cols(lp, new_r);
    return lp_rebuild_matend(lp, ticks);
  }
  if (!d->ineq_lists_valid || d->pending_range_cols > 0) {
    lp_mark_ineq_stale(lp);
    return 0;
  }
  lp_fill_ineq_lists(lp, d->ncols_slack - d->ncols_total, m);
  return 0;
}

int lp_append_cols(Environment *env, Problem *lp, int32_t cnt, const double *obj, const double *lb, const double *ub,
                   const char *ctype, const char *const *names) {
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  NewNames nn;
  int st = settle_names(env, d, false, cnt, names, &nn);
  if (!st) st = lp_make_room(env, lp, cnt, 0, 0, 0, nn.given(), nullptr, ctype);
  if (st) {
    lp_note_cols_appended(env, lp);
    return st;
  }
  int32_t n = d->ncols;
  if (nn.named) {
    append_names(d->colname, d->colname_store, n, cnt, nn.list.data(), ticks);
    d->colname_counter = nn.counter;
  }
  int64_t at = n > 0 ? d->matbeg[n - 1] + d->matcnt[n - 1] : 0;
  for (int32_t k = 0; k < cnt; ++k) {
    int32_t j = n + k;
    d->matbeg[j] = at;
    d->matcnt[j] = 0;
    d->obj[j] = obj ? obj[k] : 0.0;
    d->lb[j] = lb ? (lb[k] < -LP_INFBOUND ? -LP_INFBOUND : lb[k]) : 0.0;
    d->ub[j] = ub ? (ub[k] > LP_INFBOUND ? LP_INFBOUND : ub[k]) : (ctype && ctype[k] == 'B') ? 1.0 : LP_INFBOUND;
    if (d->colscale_store) d->colscale_store[j] = 1.0;
  }
  if (ctype || d->ctype) {
    if (!d->ctype && (st = mipdata_create_ctype(env, lp))) {
      lp_note_cols_appended(env, lp);
      return st;
    }
    for (int32_t k = 0; k < cnt; ++k) {
      char t = ctype ? ctype[k] : 'C';
      d->ctype[n + k] = t;
      if (t != 'C') d->nint += 1;
    }
    lp->probtype = lp_is_qp(lp) ? PROBTYPE_MIQP : lp_is_qcp(lp) ? PROBTYPE_MIQCP : PROBTYPE_MILP;
  }
  if (StartRecord *s = lp->start) {
    for (int32_t k = 0; k < cnt; ++k) {
      int32_t j = n + k;
      if (s->cstat)
        s->cstat[j] = d->lb[j] > -LP_STATUS_INF ? 0 : d->ub[j] < LP_STATUS_INF ? 2 : 3;
      if (s->x) s->x[j] = 0.0;
      if (s->dj) s->dj[j] = d->objsense * d->obj[j];
    }
  }
  d->ncols += cnt;
  d->ncols_slack += cnt;
  d->ncols_total += cnt;
  lp_drop_range_cols(lp, 0);
  for (int32_t k = 0; k < cnt; ++k) d->matend[n + k] = at;
  tick_add(ticks, static_cast<uint64_t>(cnt));
  // The records extend their parts over the new columns (the quadratic
  // objective by empty columns).
  RecordEdit appended{.kind = REC_EDIT_COLS_APPENDED, .ccnt = cnt, .col = n, .ticks = ticks};
  return lp_records_edit(env, lp, &appended);
}

void soln_insert_columns(Problem *lp, int32_t first, int32_t old_slack_end, int32_t cnt, const double *lb,
                         const double *ub, TickCounter *ticks) {
  if (!lp_has_factor(lp) && !lp_has_basic_solution(lp)) return;
  SolutionRecord *s = lp->solution;
  if (!s || !s->status_all) return;
  for (int32_t p = old_slack_end - 1; p >= first; --p) {
    int32_t st = s->status_all[p];
    s->status_all[p + cnt] = st;
    if (s->dj) s->dj[p + cnt] = s->dj[p];
    if (st == 3) {
      int32_t slot = splx_idxlist_find(&s->superbasic_primal, p);
      if (slot >= 0) splx_idxlist_rekey(&s->superbasic_primal, slot, p + cnt);
    }
  }
  for (int32_t k = 0; k < cnt; ++k) {
    if (s->dj) s->dj[first + k] = 0.0;
    int32_t st;
    if (!lb || lb[k] > -LP_STATUS_INF) st = 0;
    else if (ub && ub[k] < LP_STATUS_INF) st = 2;
    else st = 3;
    s->status_all[first + k] = st;
  }
  const int32_t m = lp->data->nrows;
  for (int32_t i = 0; s->head && i < m; ++i)
    if (s->head[i] >= first) s->head[i] += cnt;
  tick_add(ticks, static_cast<uint64_t>(old_slack_end - first + cnt + m));
}
