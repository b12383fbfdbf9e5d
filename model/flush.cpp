// Applying pending changes: the merge of the change cache into the model,
// pending range columns and stale slack lists.
#include <cstring>
#include <vector>

#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/qpdata.h"
#include "runtime/nameset.h"

// Brings a problem's stored model up to date with the changes still waiting. Cached changes are
// merged first, then pending range columns and the slack lists are handled, each step only when it
// is due and the earlier ones succeeded. cache_flush adds columns, then rows, then coefficients,
// because a coefficient may name a column or row from the same cache. The matrix routines share
// one layout: column j holds matbeg[j] .. matend[j]-1, and free room may follow before the next
// column. Start values are corrected last, from the merged matrix. A derived problem that follows
// the changes is then flushed the same way.
int lp_flush_pending(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  LpData *d = lp->data;
  const AttachedRecord *pre = lp_follower(lp);
  int32_t remembered = 0;
  bool follow = false;
  if (pre) {
    remembered = lp_follow_state(lp);
    if (remembered != 0 && lp_derived_problem(lp)) {
      // State 2 holds only while the steps below run. With a state of 1 and a derived problem, the
      // state goes 1, 2 and back to 1 before the derived problem is flushed.
      lp_set_follow_state(lp, 2);
      follow = true;
    } else if (!lp_derived_problem(lp)) {
      remembered = 0;
    }
  }
  TickCounter *ticks = lp_ticks(env);
  int st = 0;
  if (d->cache && !d->cache->clean) st = cache_flush(env, lp, 1);
  if (!st && d->pending_range_cols > 0) st = lp_materialise_range_cols(lp, ticks);
  if (!st && !d->ineq_lists_valid) st = lp_build_ineq_lists(lp, ticks);
  // The presolve record gets back the state it had, also after a failure, so
  // that later changes release a presolved model that no longer follows.
  if (pre && lp_follower(lp) == pre && (follow || lp_follow_state(lp) == 2)) lp_set_follow_state(lp, remembered);
  if (st) return st;
  // Record and derived problem are looked up again, because the change events raised during the
  // flush reach the attached records and may release them.
  if (follow && lp_follower(lp) == pre && lp_derived_problem(lp)) return lp_flush_pending(env, lp_derived_problem(lp));
  return 0;
}

namespace {
// Cached quadratic objective entries go to the record that keeps the
// quadratic objective; without one they cannot be applied.
int apply_quad_entries(Environment *env, Problem *lp, const ChangeCache *c) {
  if (!lp_records_ask(lp, &kAskQuadObjective, nullptr)) {
    lp_invalidate_for_change(env, lp, 27);
    return ZRVERR_UNSUPPORTED;
  }
  RecordEdit entries{.kind = REC_EDIT_QUAD_ENTRIES, .cnt = c->q_count, .indices = c->q_row, .values = c->q_val,
                     .ind = c->q_col, .ticks = lp_ticks(env)};
  return lp_records_edit(env, lp, &entries);
}
}  // namespace

int cache_flush(Environment *env, Problem *lp, int raise_events) {
  LpData *d = lp->data;
  ChangeCache *c = d->cache;
  if (!c || c->clean) return 0;
  // The sizes before any append serve twice: comparing them shows whether an append took effect
  // even if it returned a failure, and they are the index of the first new column and row.
  const int32_t old_rows = d->nrows, old_cols = d->ncols;
  const bool had_cols = c->col_count > 0, had_rows = c->row_count > 0, had_coefs = c->coef_count > 0;
  int st = 0;
  if (c->col_count > 0) {
    char **names = c->col_names ? nameset_names(c->col_names) : nullptr;
    st = lp_append_cols(env, lp, c->col_count, c->col_obj, c->col_lb, c->col_ub, c->col_type, names);
    if (raise_events) lp_invalidate_for_change(env, lp, 30);
    // Columns the problem did not take stay pending with everything after
    // them, so a later flush can take them; columns it took (with a failure
    // after) leave the cache. Nothing the caller gave is lost.
    if (d->ncols != old_cols) {
      c->base_cols = d->ncols;
      if (c->col_names) d->colname_counter = nameset_default_counter(c->col_names);
      cache_clear_cols(c);
    }
    // Leaving here keeps rows and coefficients in the cache, since they may refer to the columns
    // that are not there yet.
    if (st) return st;
  }
  if (c->row_count > 0) {
    char **names = c->row_names ? nameset_names(c->row_names) : nullptr;
    st = lp_append_rows(env, lp, c->row_count, c->row_rhs, c->row_sense, c->row_range, names, 0);
    if (raise_events) lp_invalidate_for_change(env, lp, 18);
    if (d->nrows != old_rows) {
      c->base_rows = d->nrows;
      if (c->row_names) d->rowname_counter = nameset_default_counter(c->row_names);
      cache_clear_rows(c);
    }
    if (st) return st;
  }
  if (c->coef_count > 0) {
    if (c->coef_mode == 3) {
      st = cache_apply_triples(env, lp, c->coef_count, c->coef_row, c->coef_col, c->coef_val);
      if (raise_events) lp_invalidate_for_change(env, lp, 35);
    } else if (c->coef_mode == 1) {
      st = cache_apply_row_block(env, lp, c->block_first, c->block_len, c->coef_count, c->block_beg, c->block_ind,
                                 c->coef_val);
      if (raise_events) lp_invalidate_for_change(env, lp, 35);
    } else if (c->coef_mode == 2) {
      st = cache_apply_col_block(env, lp, c->block_first, c->block_len, c->coef_count, c->block_beg, c->block_ind,
                                 c->coef_val);
      // Event 6 runs the same release steps as event 35 except the one that frees the solution
      // record.
      if (raise_events) lp_invalidate_for_change(env, lp, 6);
    }
    if (st) {
      // The columns and rows are in the problem; their coefficients stay
      // pending (each step fails before it changes the matrix), so that the
      // next flush brings them instead of leaving rows and columns short of
      // their entries for good.
      if (had_cols && c->start_cols_from < 0) c->start_cols_from = old_cols;
      if (had_rows && c->start_rows_from < 0) c->start_rows_from = old_rows;
      return st;
    }
  }
  // -1 means that no columns were added, so there is nothing to correct. Both corrections read the
  // merged matrix and therefore have to follow the coefficient step.
  const int32_t adjust_cols = c->start_cols_from >= 0 ? c->start_cols_from : had_cols ? old_cols : -1;
  const int32_t adjust_rows = c->start_rows_from >= 0 ? c->start_rows_from : had_rows ? old_rows : -1;
  if (adjust_cols >= 0 && had_coefs) cache_adjust_start_dj(env, lp, adjust_cols);
  if (adjust_rows >= 0 && had_coefs) cache_adjust_start_rowact(env, lp, adjust_rows);
  if (c->q_count > 0) st = apply_quad_entries(env, lp, c);
  // The cache is emptied even when the quadratic entries failed: the coefficients are already in
  // the matrix, and another flush would append them a second time.
  cache_clear(c);
  return st;
}

// Sorts the triples into one bucket per column, drops duplicates, makes room and then appends.
// Nothing looks for an entry already stored at a position, so the triples must name new positions,
// with indices inside the current rows and columns.
int cache_apply_triples(Environment *env, Problem *lp, int64_t n, const int32_t *rows, const int32_t *cols,
                        const double *vals) {
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  const int32_t nc = d->ncols, nr = d->nrows;
  int64_t *cnt = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(nc) + 1, 8));
  int64_t *start = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(nc) + 2, 8));
  int64_t *mark = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(nr) + 1, 8));
  int32_t *trow = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(n) + 4));
  int64_t *tpos = static_cast<int64_t *>(mem_alloc(8 * static_cast<uint64_t>(n) + 8));
  auto release = [&]() {
    mem_free(&cnt);
    mem_free(&start);
    mem_free(&mark);
    mem_free(&trow);
    mem_free(&tpos);
  };
  if (!cnt || !start || !mark || !trow || !tpos) {
    release();
    return ZRVERR_NO_MEMORY;
  }
  for (int64_t k = 0; k < n; ++k) cnt[cols[k]] += 1;
  start[0] = 0;
  // Counts 2, 0, 1 give starts 0, 2, 2, 3.
  for (int32_t j = 0; j < nc; ++j) start[j + 1] = start[j] + cnt[j];
  {
    // A moving copy of the starts fills the buckets, which keeps start usable afterwards. Triples
    // of a column stay in the order given, and the rule that the later one wins depends on that.
    std::vector<int64_t> fill(start, start + nc);
    for (int64_t k = 0; k < n; ++k) {
      int64_t p = fill[cols[k]]++;
      trow[p] = rows[k];
      tpos[p] = k;
    }
  }
  // Later triples for the same position win; the bucket keeps the place of the
  // first one.
  int64_t effective = n;
  bool dup = false, any_short = false;
  for (int32_t j = 0; j < nc; ++j) {
    if (cnt[j] == 0) continue;
    int64_t b = start[j], e = b + cnt[j], w = b;
    for (int64_t p = b; p < e; ++p) {
      int32_t i = trow[p];
      // mark[i] is 0 for a row not yet seen in this column, else 1 plus its bucket position. For
      // rows 4, 7, 4 the third triple redirects the first slot to its own value, so two entries
      // remain and effective drops by one.
      if (mark[i]) {
        tpos[mark[i] - 1] = tpos[p];
        dup = true;
        continue;
      }
      trow[w] = i;
      tpos[w] = tpos[p];
      mark[i] = w + 1;
      ++w;
    }
    // Only the marks this column set are cleared, which gives the next column a clean array
    // without a pass over all rows.
    for (int64_t p = b; p < w; ++p) mark[trow[p]] = 0;
    effective -= e - w;
    cnt[j] = w - b;
    // The last column may grow up to the capacity, less one place for each pending range column;
    // any other column only up to the start of the next.
    int64_t room = j == d->ncols_total - 1 ? d->nzcap - d->matend[j] - d->pending_range_cols
                                            : d->matbeg[j + 1] - d->matend[j];
    if (room < cnt[j]) any_short = true;
  }
  (void)dup;
  tick_add(ticks, static_cast<uint64_t>(2 * n + nc));
  if (any_short) {
    int64_t need = effective + d->pending_range_cols;
    int st = 0;
    if (d->ncols_total > 0 && d->nzcap - need < d->matend[d->ncols_total - 1])
      st = lp_make_room(env, lp, 0, 0, 0, need, nullptr, nullptr, nullptr);
    else
      lp_pack_matrix(d, ticks);
    if (st) {
      release();
      return st;
    }
    // New layout: each structural column gets room for its new entries.
    std::vector<int64_t> nb(static_cast<size_t>(d->ncols_total));
    int64_t s = 0;
    // With old counts 3 and 2 and one new entry for column 0, the starts become 0 and 4. Columns
    // from nc on get no extra room.
    for (int32_t j = 0; j < d->ncols_total; ++j) {
      nb[j] = s;
      s += d->matcnt[j] + (j < nc ? cnt[j] : 0);
    }
    // Going from last to first, a column that moves up overwrites only places whose owners have
    // already moved. memmove is needed because a column may overlap its own old place.
    for (int32_t j = d->ncols_total - 1; j >= 0; --j) {
      int64_t ob = d->matbeg[j], c = d->matcnt[j];
      if (nb[j] != ob) {
        memmove(d->matind + nb[j], d->matind + ob, static_cast<size_t>(c) * sizeof(int32_t));
        memmove(d->matval + nb[j], d->matval + ob, static_cast<size_t>(c) * sizeof(double));
      }
      d->matbeg[j] = nb[j];
      d->matend[j] = nb[j] + c;
    }
    tick_add(ticks, static_cast<uint64_t>(s));
  }
  const bool scaled = lp_is_scaled(lp);
  for (int32_t j = 0; j < nc; ++j) {
    for (int64_t p = start[j]; p < start[j] + cnt[j]; ++p) {
      int32_t i = trow[p];
      double v = vals[tpos[p]];
      if (scaled) v /= d->rowscale[i] * d->colscale[j];
      // Zeros are never stored. Their reserved place stays as free room behind the column, and
      // matend and matcnt grow only for kept entries.
      if (v == 0.0) continue;
      int64_t at = d->matend[j]++;
      d->matind[at] = i;
      d->matval[at] = v;
      d->matcnt[j] += 1;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(effective));
  release();
  return 0;
}

// Writes whole columns in one run. The block's columns and those after it must be empty, because
// their starts and counts are overwritten.
int cache_apply_col_block(Environment *env, Problem *lp, int32_t first, int32_t count, int64_t nz,
                          const int64_t *beg, const int32_t *ind, const double *vals) {
  if (nz == 0) return 0;
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  int st = lp_make_room(env, lp, 0, 0, 0, nz + d->pending_range_cols, nullptr, nullptr, nullptr);
  if (st) return st;
  // The columns behind the structural ones hold one entry each and move up by nz to open the gap.
  // The last goes first so that none is overwritten before it has moved.
  for (int32_t j = d->ncols_total - 1; j >= d->ncols; --j) {
    int64_t b = d->matbeg[j];
    d->matind[b + nz] = d->matind[b];
    d->matval[b + nz] = d->matval[b];
    d->matbeg[j] = b + nz;
    d->matend[j] = d->matbeg[j] + 1;
  }
  int64_t at = first > 0 ? d->matend[first - 1] : 0;
  const bool scaled = lp_is_scaled(lp);
  for (int32_t k = 0; k < count; ++k) {
    int32_t j = first + k;
    d->matbeg[j] = at;
    // beg has no closing entry, so nz ends the last column: with beg 0, 2 and nz 5, the second
    // column takes 2 to 4.
    int64_t e = k + 1 < count ? beg[k + 1] : nz;
    int32_t kept = 0;
    for (int64_t p = beg[k]; p < e; ++p) {
      double v = vals[p];
      if (scaled) v /= d->rowscale[ind[p]];
      if (v == 0.0) continue;
      d->matind[at] = ind[p];
      d->matval[at++] = v;
      ++kept;
    }
    d->matcnt[j] = kept;
    d->matend[j] = at;
  }
  // Structural columns behind the block become empty ones at the end of the written entries, which
  // keeps the starts ascending.
  for (int32_t j = first + count; j < d->ncols; ++j) {
    d->matbeg[j] = d->matend[j] = at;
    d->matcnt[j] = 0;
  }
  tick_add(ticks, static_cast<uint64_t>(nz + count));
  return 0;
}

// Spreads new rows over the columns they touch. All columns are first moved apart to fit, then
// each entry goes to the end of its column.
int cache_apply_row_block(Environment *env, Problem *lp, int32_t first, int32_t count, int64_t nz,
                          const int64_t *beg, const int32_t *ind, const double *vals) {
  if (nz == 0) return 0;
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  const int32_t nt = d->ncols_total;
  std::vector<int64_t> nb(static_cast<size_t>(nt) + 1), ne(static_cast<size_t>(nt) + 1);
  std::vector<int32_t> newcnt(d->matcnt, d->matcnt + nt);
  // Entries that turn out to be zero are counted here too, and are taken off matcnt again when
  // they are skipped below.
  for (int64_t p = 0; p < nz; ++p) newcnt[ind[p]] += 1;
  int64_t need = nz + d->pending_range_cols;
  int st = 0;
  if (nt > 0 && d->nzcap - need >= d->matend[nt - 1])
    lp_pack_matrix(d, ticks);
  else
    st = lp_make_room(env, lp, 0, 0, 0, need, nullptr, nullptr, nullptr);
  if (st) return st;
  int64_t f = nt > 0 ? d->nzcap - need - d->matend[nt - 1] : 0;
  int64_t slack = 0;
  if (d->ncols > 0) {
    // Places left over are shared evenly among the structural columns as room for later entries.
    // With f = 11 and 4 columns, 10 / 4 rounds down to 2 each; with f = 0 the quotient is negative
    // and the share is 0.
    double q = static_cast<double>(f - 1) / d->ncols;
    slack = q > 0 ? static_cast<int64_t>(q) : 0;
  }
  int64_t s = 0;
  for (int32_t j = 0; j < nt; ++j) {
    nb[j] = s;
    ne[j] = s + d->matcnt[j];
    s += newcnt[j] + (j < d->ncols ? slack : 0);
  }
  for (int32_t j = nt - 1; j >= 0; --j) {
    int64_t ob = d->matbeg[j], c = d->matcnt[j];
    if (nb[j] != ob) {
      memmove(d->matind + nb[j], d->matind + ob, static_cast<size_t>(c) * sizeof(int32_t));
      memmove(d->matval + nb[j], d->matval + ob, static_cast<size_t>(c) * sizeof(double));
    }
    d->matbeg[j] = nb[j];
    d->matend[j] = ne[j];
  }
  // The counts change only after the move, which needs the old ones to know how much to copy.
  for (int32_t j = 0; j < nt; ++j) d->matcnt[j] = newcnt[j];
  const bool scaled = lp_is_scaled(lp);
  for (int32_t k = 0; k < count; ++k) {
    int64_t e = k + 1 < count ? beg[k + 1] : nz;
    for (int64_t p = beg[k]; p < e; ++p) {
      int32_t j = ind[p];
      double v = vals[p];
      if (scaled) v /= d->colscale[j];
      if (v == 0.0) {
        d->matcnt[j] -= 1;
        continue;
      }
      int64_t at = d->matend[j]++;
      d->matind[at] = first + k;
      d->matval[at] = v;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(s + nz));
  return 0;
}

// Subtracts the duals times the column entries from the stored reduced costs. With duals 2 and 3
// and entries 1 and 4, a value of 20 becomes 6. It must run once per new column, since a second
// pass would subtract the sum again.
void cache_adjust_start_dj(Environment *env, Problem *lp, int32_t first_new_col) {
  if (!lp_has_dual_start(lp)) return;
  LpData *d = lp->data;
  StartRecord *s = lp->start;
  uint64_t work = 0;
  for (int32_t j = first_new_col; j < d->ncols; ++j) {
    double sum = 0.0;
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) sum += s->pi[d->matind[k]] * d->matval[k];
    s->dj[j] -= sum;
    work += static_cast<uint64_t>(d->matcnt[j]);
  }
  tick_add(lp_ticks(env), work);
}

// The same kind of correction for the activities of new rows. The matrix is stored by column, so
// every structural column is scanned, apart from those whose start value is 0 and which contribute
// nothing.
void cache_adjust_start_rowact(Environment *env, Problem *lp, int32_t first_new_row) {
  if (!lp_has_primal_start(lp)) return;
  LpData *d = lp->data;
  StartRecord *s = lp->start;
  uint64_t work = 0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (s->x[j] == 0.0) continue;
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) {
      int32_t i = d->matind[k];
      if (i < first_new_row) continue;
      // With an orientation of 1, an entry of 2 and a start value of 3, an activity of 10 becomes
      // 4.
      s->rowact[i] -= lp_rowact_orientation(d->sense[i]) * d->matval[k] * s->x[j];
    }
    work += static_cast<uint64_t>(d->matcnt[j]);
  }
  tick_add(lp_ticks(env), work);
}
