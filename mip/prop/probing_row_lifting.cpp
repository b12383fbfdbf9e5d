// Lifting of inequality rows by the implications on their slacks (see the
// header for the rule). One pass over the rows collects the changes, one
// merge writes them into the matrix, one rebuild refreshes what the solve
// record derives from the rows.
#include "mip/prop/probing_row_lifting.h"

#include <algorithm>
#include <cmath>

#include "mip/data/mip_data.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/row_slack_bounds.h"
#include "mip/run/row_copy.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"

namespace {

constexpr int64_t kStartChanges = 1024;
// Implied slack bounds at or below this are too small to lift by.
constexpr double kMinImplied = 1e-4;
// Coefficients and right-hand-side changes at or below this are zero.
constexpr double kNegligible = 1e-13;
constexpr uint64_t kTicksPerImplication = 6;
constexpr uint64_t kTicksPerCopiedEntry = 5;

bool is_inequality(char sense) { return sense == 'L' || sense == 'G'; }

// A premise the lifting may multiply into a row: a column or slack that can
// take only the values 0 and 1 at the root. A slack must belong to another
// inequality row that is not rewritten yet (a rewritten row's slack is not
// the slack the implication spoke of).
bool usable_premise(const MipSolveRecord *rec, const LpData *d, const char *ext_types, bool have_rows,
                    const RowLiftWork *w, int32_t row, int32_t premise, int32_t value) {
  if ((value != 0 && value != 1) || premise < 0 || premise >= w->n + w->m) return false;
  const char type = ext_types ? ext_types[premise] : premise < w->n && d->ctype ? d->ctype[premise] : 'C';
  if (type != 'B' && type != 'I') return false;
  if (rec->glob_lb[premise] < 0.0 || rec->glob_ub[premise] > 1.0) return false;
  if (premise < w->n) return true;
  const int32_t p = premise - w->n;
  return have_rows && p != row && !w->done[p] && is_inequality(d->sense[p]);
}

// Adds literal key's implication to row i: d times the literal, that is
// d x_c plus d on the right-hand side for a complemented literal; a slack
// premise is replaced by its row.
int add_literal(Environment *env, const LpData *d, const MipSolveRecord *rec, const RowLiftWork *w, int32_t i,
                int64_t key, RowLiftChanges *changes) {
  const ImplicationTable *table = impl_table_of(rec);
  int32_t c = 0, v = 0;
  double implied = 0.0;
  impl_get_entry(table, w->entry[key], &c, &v, nullptr, nullptr, &implied, nullptr);
  const double delta = (v == 0) == (d->sense[i] == 'L') ? -implied : implied;
  const double rhs = v == 0 ? delta : 0.0;
  if (c < w->n) {
    if (int st = mip_lift_change_add(changes, c, i, delta)) return st;
    return rhs != 0.0 ? mip_lift_change_add(changes, -1, i, rhs) : 0;
  }
  // The slack of row p: b_p - a_p x for an 'L' row, a_p x - b_p for a 'G' row.
  const int32_t p = c - w->n;
  const double dp = d->sense[p] == 'L' ? -delta : delta;
  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  const int64_t b = rc.row_begin[p], e = rc.row_end[p];
  for (int64_t k = b; k < e; ++k) {
    if (rc.row_cols[k] >= w->n) continue;
    if (int st = mip_lift_change_add(changes, rc.row_cols[k], i, dp * rc.row_values[k])) return st;
  }
  tick_add(lp_ticks(env), kTicksPerCopiedEntry * static_cast<uint64_t>(e - b));
  const double shift = rhs + dp * d->rhs[p];
  return std::fabs(shift) > kNegligible ? mip_lift_change_add(changes, -1, i, shift) : 0;
}

// Holds the work arrays and the buffer of one lifting until it returns.
struct LiftScope {
  RowLiftWork work{};
  RowLiftChanges changes{};
  ~LiftScope() { mip_lift_work_free(&work, &changes); }
};

// Holds the arrays of a new matrix until they are installed.
struct NewMatrix {
  int32_t *ind = nullptr;
  double *val = nullptr;
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr;
  int32_t *mark = nullptr;
  ~NewMatrix() { mem_free(&ind), mem_free(&val), mem_free(&beg), mem_free(&cnt), mem_free(&mark); }
};

}  // namespace

int mip_lift_work_alloc(RowLiftWork *work, RowLiftChanges *changes, int32_t n, int32_t m, int32_t cliques) {
  *work = RowLiftWork{};
  *changes = RowLiftChanges{};
  if (n < 0 || m < 0 || cliques < 0) return ZRVERR_BAD_ARGUMENT;
  work->n = n;
  work->m = m;
  work->clique_count = cliques;
  const uint64_t keys = 2 * (static_cast<uint64_t>(n) + static_cast<uint64_t>(m)) + 1;
  const uint64_t q = static_cast<uint64_t>(cliques) + 1;
  work->done = static_cast<char *>(mem_calloc(static_cast<uint64_t>(m) + 1, 1));
  work->score = static_cast<double *>(mem_calloc(keys, sizeof(double)));
  work->entry = static_cast<int64_t *>(mem_alloc(keys * sizeof(int64_t)));
  work->touched = static_cast<int64_t *>(mem_alloc(keys * sizeof(int64_t)));
  work->clique_score = static_cast<double *>(mem_calloc(q, sizeof(double)));
  work->touched_cliques = static_cast<int32_t *>(mem_alloc(q * sizeof(int32_t)));
  changes->col = static_cast<int32_t *>(mem_alloc(kStartChanges * sizeof(int32_t)));
  changes->row = static_cast<int32_t *>(mem_alloc(kStartChanges * sizeof(int32_t)));
  changes->value = static_cast<double *>(mem_alloc(kStartChanges * sizeof(double)));
  changes->capacity = kStartChanges;
  if (!work->done || !work->score || !work->entry || !work->touched || !work->clique_score ||
      !work->touched_cliques || !changes->col || !changes->row || !changes->value) {
    mip_lift_work_free(work, changes);
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

void mip_lift_work_free(RowLiftWork *work, RowLiftChanges *changes) {
  if (work) {
    mem_free(&work->done), mem_free(&work->score), mem_free(&work->entry), mem_free(&work->touched);
    mem_free(&work->clique_score), mem_free(&work->touched_cliques);
    *work = RowLiftWork{};
  }
  if (changes) {
    mem_free(&changes->col), mem_free(&changes->row), mem_free(&changes->value);
    *changes = RowLiftChanges{};
  }
}

int mip_lift_change_add(RowLiftChanges *changes, int32_t col, int32_t row, double value) {
  if (changes->count == changes->capacity) {
    const int64_t cap = changes->capacity > 0 ? 2 * changes->capacity : kStartChanges;
    const uint64_t k = static_cast<uint64_t>(cap);
    auto *c = static_cast<int32_t *>(mem_realloc(changes->col, k * sizeof(int32_t)));
    if (!c) return ZRVERR_NO_MEMORY;
    changes->col = c;
    auto *r = static_cast<int32_t *>(mem_realloc(changes->row, k * sizeof(int32_t)));
    if (!r) return ZRVERR_NO_MEMORY;
    changes->row = r;
    auto *v = static_cast<double *>(mem_realloc(changes->value, k * sizeof(double)));
    if (!v) return ZRVERR_NO_MEMORY;
    changes->value = v;
    changes->capacity = cap;
  }
  changes->col[changes->count] = col;
  changes->row[changes->count] = row;
  changes->value[changes->count] = value;
  ++changes->count;
  return 0;
}

int mip_lift_row_slack(Environment *env, Problem *lp, MipSolveRecord *rec, int32_t i, RowLiftWork *w,
                       RowLiftChanges *changes) {
  if (!lp_is_valid(lp) || !lp->data || !rec || !w || !changes || !rec->glob_lb || !rec->glob_ub)
    return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  if (w->n != d->ncols || w->m != d->nrows || rec->ncols != w->n || i < 0 || i >= w->m || !w->done)
    return ZRVERR_BAD_ARGUMENT;
  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  const bool have_rows = rc.row_begin && rc.nrows == w->m && rc.ncols == w->n;
  const ImplicationTable *table = impl_table_of(rec);
  const CliqueTable *cliques = rec->cliques;
  const char *ext_types = mipdata_slot_view<char>(rec, MIP_SLOT_CTYPES_EXT);
  const int64_t nm = int64_t{w->n} + w->m;

  // Scores of the literals that imply a positive slack.
  double best = 0.0;
  int64_t best_key = -1;
  uint64_t visited = 0;
  int32_t c = 0, v = 0;
  double implied = 0.0;
  for (int64_t e = impl_first(table, w->n + i, 1, &c, &v, nullptr, nullptr, &implied); e >= 0;
       e = impl_next(table, e, &c, &v, nullptr, nullptr, &implied)) {
    ++visited;
    if (!(implied > kMinImplied) || !usable_premise(rec, d, ext_types, have_rows, w, i, c, v)) continue;
    double s = implied;
    if (c < w->n) s *= 1.0 + 0.1 * clique_table_incidence_count(cliques, c, v == 0);
    const int64_t key = nm * v + c;
    if (s > w->score[key]) {
      if (w->score[key] == 0.0) w->touched[w->touched_count++] = key;
      w->score[key] = s;
      w->entry[key] = e;
    }
    if (s > best) best = s, best_key = key;
  }
  tick_add(lp_ticks(env), kTicksPerImplication * visited);
  if (w->touched_count == 0) return 0;

  // The clique whose scored literals sum to more than the best literal.
  int32_t chosen = -1;
  if (clique_table_has_lists(cliques) && w->clique_count > 0) {
    for (int64_t t = 0; t < w->touched_count; ++t) {
      const int64_t key = w->touched[t];
      const int32_t col = static_cast<int32_t>(key % nm), side = static_cast<int32_t>(key / nm);
      if (col >= w->n) continue;
      const int32_t k = clique_table_incidence_count(cliques, col, side == 0);
      const int32_t *list = clique_table_incidence_list(cliques, col, side == 0);
      for (int32_t a = 0; list && a < k; ++a) {
        const int32_t q = list[a];
        if (q < 0 || q >= w->clique_count) continue;
        if (w->clique_score[q] == 0.0) w->touched_cliques[w->touched_clique_count++] = q;
        w->clique_score[q] += w->score[key];
      }
    }
    double top = best;
    for (int64_t t = 0; t < w->touched_clique_count; ++t) {
      const int32_t q = w->touched_cliques[t];
      if (w->clique_score[q] > top) top = w->clique_score[q], chosen = q;
      w->clique_score[q] = 0.0;
    }
    w->touched_clique_count = 0;
  }

  int st = 0;
  if (chosen >= 0) {
    const int32_t size = clique_table_size_of(cliques, chosen);
    const int32_t *lits = clique_table_literals_of(cliques, chosen);
    for (int32_t a = 0; lits && a < size && !st; ++a) {
      const int32_t col = clique_literal_column(lits[a]);
      if (col < 0 || col >= w->n) continue;
      const int64_t key = nm * clique_literal_plain(lits[a]) + col;
      if (w->score[key] > 0.0) st = add_literal(env, d, rec, w, i, key, changes);
    }
  } else {
    st = add_literal(env, d, rec, w, i, best_key, changes);
  }
  if (!st) {
    w->done[i] = 1;
    mipdata_row_slack_release(env, rec, i);
  }
  for (int64_t t = 0; t < w->touched_count; ++t) w->score[w->touched[t]] = 0.0;
  w->touched_count = 0;
  return st;
}

int mip_lift_merge_changes(Environment *env, Problem *lp, RowLiftChanges *ch, int64_t *nonzero_change) {
  if (nonzero_change) *nonzero_change = 0;
  if (!lp_is_valid(lp) || !lp->data || !ch) return ZRVERR_NULL_POINTER;
  if (ch->count == 0) return 0;
  LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows, cols = std::max(d->ncols, d->ncols_total);
  for (int64_t k = 0; k < ch->count; ++k)
    if (ch->col[k] < -1 || ch->col[k] >= n || ch->row[k] < 0 || ch->row[k] >= m || !std::isfinite(ch->value[k]))
      return ZRVERR_BAD_ARGUMENT;
  TickCounter *ticks = lp_ticks(env);
  sort_int_int_dbl_asc(ch->count, ch->col, ch->row, ch->value, ticks);
  int64_t first = 0;  // the first change of a column (the right-hand-side changes come first)
  while (first < ch->count && ch->col[first] < 0) ++first;

  int64_t used = 0;
  for (int32_t j = 0; j < cols; ++j) used += d->matcnt[j];
  const int64_t cap = std::max(d->nzcap, used + (ch->count - first) + d->pending_range_cols);
  NewMatrix nm;
  nm.ind = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(cap) * sizeof(int32_t)));
  nm.val = static_cast<double *>(mem_alloc(static_cast<uint64_t>(cap) * sizeof(double)));
  nm.beg = static_cast<int64_t *>(mem_alloc((static_cast<uint64_t>(cols) + 1) * sizeof(int64_t)));
  nm.cnt = static_cast<int32_t *>(mem_alloc((static_cast<uint64_t>(cols) + 1) * sizeof(int32_t)));
  nm.mark = static_cast<int32_t *>(mem_alloc((static_cast<uint64_t>(m) + 1) * sizeof(int32_t)));
  if (!nm.ind || !nm.val || !nm.beg || !nm.cnt || !nm.mark) return ZRVERR_NO_MEMORY;
  std::fill(nm.mark, nm.mark + m, -1);

  // Column by column: the old entries, the changes summed per row into them,
  // new rows after them; cancelled entries leave.
  int64_t out = 0, k = first;
  for (int32_t j = 0; j < cols; ++j) {
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j], start = out;
    bool sorted = true;
    for (int64_t a = b; a < e; ++a) {
      if (a > b && d->matind[a] < d->matind[a - 1]) sorted = false;
      nm.ind[out] = d->matind[a];
      nm.val[out] = d->matval[a];
      if (j < n) nm.mark[d->matind[a]] = static_cast<int32_t>(out - start);
      ++out;
    }
    int64_t q = k;
    while (q < ch->count && ch->col[q] == j) ++q;
    if (q > k) {
      sort_int_dbl_asc(q - k, ch->row + k, ch->value + k, ticks);
      bool appended = false, cancelled = false;
      for (int64_t a = k; a < q;) {
        const int32_t r = ch->row[a];
        double sum = 0.0;
        for (; a < q && ch->row[a] == r; ++a) sum += ch->value[a];
        if (nm.mark[r] >= 0) {
          double &value = nm.val[start + nm.mark[r]];
          value += sum;
          if (std::fabs(value) <= kNegligible) nm.ind[start + nm.mark[r]] = -1, cancelled = true;
        } else if (std::fabs(sum) > kNegligible) {
          nm.ind[out] = r;
          nm.val[out] = sum;
          ++out;
          appended = true;
        }
      }
      if (cancelled) {
        int64_t kept = start;
        for (int64_t a = start; a < out; ++a)
          if (nm.ind[a] >= 0) nm.ind[kept] = nm.ind[a], nm.val[kept] = nm.val[a], ++kept;
        out = kept;
      }
      if (appended && sorted) sort_int_dbl_asc(out - start, nm.ind + start, nm.val + start, ticks);
      k = q;
    }
    if (j < n)
      for (int64_t a = b; a < e; ++a) nm.mark[d->matind[a]] = -1;
    nm.beg[j] = start;
    nm.cnt[j] = static_cast<int32_t>(out - start);
  }
  tick_add(ticks, static_cast<uint64_t>(used + out + cols));

  // Nothing fails from here on.
  for (int64_t a = 0; a < first; ++a) d->rhs[ch->row[a]] += ch->value[a];
  std::swap(d->matind, nm.ind);
  std::swap(d->matval, nm.val);
  d->nzcap = cap;
  for (int32_t j = 0; j < cols; ++j) {
    d->matbeg[j] = nm.beg[j];
    d->matcnt[j] = nm.cnt[j];
    if (d->matend) d->matend[j] = nm.beg[j] + nm.cnt[j];
  }
  if (nonzero_change) *nonzero_change = out - used;
  return 0;
}

int mip_lift_rows_by_probing(Environment *env, Problem *lp, MipSolveRecord *rec) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp) || !lp->data) return ZRVERR_NO_PROBLEM;
  if (!rec) return ZRVERR_NULL_POINTER;
  if (!lp_origin_holds_presolve(lp)) return 0;
  LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  // The record's own table of this problem: the released slacks drop their
  // implications there, so that nothing reads them for the new rows.
  const ImplicationTable *table = impl_table_owned(rec);
  if (m == 0 || !table || table->column_count != n || table->row_count != m || rec->ncols != n || !rec->glob_lb ||
      !rec->glob_ub)
    return 0;
  TickCounter *ticks = lp_ticks(env);
  if (rec->rw_rows != m || rec->rw_cols != n || !mipdata_slot_view<int64_t>(rec, MIP_SLOT_ROW_BEGINS)) {
    if (int st = mip_rowcopy_build(lp, rec, ticks)) return st;
  }

  LiftScope scope;
  const int32_t cliques = clique_table_has_lists(rec->cliques) ? clique_table_count(rec->cliques) : 0;
  if (int st = mip_lift_work_alloc(&scope.work, &scope.changes, n, m, cliques)) return st;
  for (int32_t i = 0; i < m; ++i) {
    if (!is_inequality(d->sense[i])) continue;
    if (int st = mip_lift_row_slack(env, lp, rec, i, &scope.work, &scope.changes)) return st;
  }
  if (scope.changes.count == 0) return 0;

  int64_t change = 0;
  if (int st = mip_lift_merge_changes(env, lp, &scope.changes, &change)) return st;
  // What spoke of the old rows: implications with a rewritten row's slack
  // as premise, and the row copy with everything built on it.
  ImplicationTable *own = impl_table_owned(rec);
  impl_invalidate_slack_premises(own, scope.work.done, ticks);
  impl_table_purge(own, ticks);
  if (int st = mip_rowcopy_build(lp, rec, ticks)) return st;
  MipControl *control = lp->mip ? lp->mip->control : nullptr;
  if (int st = prop_build_row_nogoods(env, lp, rec, control)) return st;

  if (kParamMipdisplay.get(env) != 0 && rec->summary.restart_count == 0) {
    if (change > 0)
      msg_printf(env->chan_results, "Probing added %lld nonzeros.\n", static_cast<long long>(change));
    else if (change < 0)
      msg_printf(env->chan_results, "Probing removed %lld nonzeros.\n", static_cast<long long>(-change));
  }
  return 0;
}
