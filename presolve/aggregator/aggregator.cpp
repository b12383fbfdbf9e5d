// The aggregator: candidate selection, acceptance tests, records and the
// two phases. The storage and the substitution itself are in aggregator_storage.cpp.
#include "presolve/aggregator/aggregator.h"

#include <cmath>
#include <cstring>

#include "presolve/driver/presolve_modules.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/working_problem_utilities.h"

namespace {

// Shrinks the presolve matrix by solving a row for one of its columns and substituting the result
// into that column's other rows. The entry point sets up the work arrays, runs the row phase over
// equality rows, then the column phase over columns with one to three active entries, and finally
// restores the compact layout. Both phases read per-row counts and activity bounds that are
// recomputed lazily, so a row must be refreshed before it is judged. Once a pivot is accepted,
// growth factors and the undo record come before the substitution, because they read the pivot row
// and column as they stand. With work lists on, row and column marks carry what has to be
// revisited from pass to pass.
constexpr double AGG_REL = 1e-13;
// Factors just above and just below 1, used when activity bounds are updated in place, so that
// rounding widens the bounds and never tightens them.
constexpr double AGG_UP = 1.0000000000000002;
constexpr double AGG_DOWN = 0.9999999999999997;
// A group is three bits wide, so group g starts at bit 3g; the bits set here are 0, 3, 6, 9, 12,
// 15 and 18.
constexpr int32_t KEEP_STRUCT = 0x49249;     // first bit of every structure group
// Leaves out bit 12 of the indicator group, which the row phase judges by its own rule, and bit
// 18.
constexpr int32_t KEEP_DOUBLETON = 0x8249;   // groups 0, 1, 2, 3 and 5
constexpr int32_t KEEP_INDICATOR = 0x7000;   // group 4

bool is_free(double l, double u) { return l <= -PRE_INF && u >= PRE_INF; }

// Frees the scratch arrays alone. The matrix arrays that the two stores point to belong to
// PresolveData and outlive the work area.
void work_free(AggWork *w) {
  mem_free(&w->rows.slots);
  mem_free(&w->rows.prev);
  mem_free(&w->rows.next);
  mem_free(&w->cols.slots);
  mem_free(&w->cols.prev);
  mem_free(&w->cols.next);
  mem_free(&w->pos_count);
  mem_free(&w->neg_count);
  mem_free(&w->free_count);
  mem_free(&w->merge_idx);
  mem_free(&w->merge_val);
  mem_free(&w->row_dirty);
  mem_free(&w->order);
  mem_free(&w->cand_rows);
  mem_free(&w->merge_count);
  mem_free(&w->imply_rows);
}

// Vectors must lie in index order in their arrays for the slot scheme; a
// layout left otherwise by an earlier reduction is compacted first.
bool storage_in_order(const int64_t *beg, const int32_t *count, int32_t n) {
  // Starts below any valid position, so a first vector at 0 passes.
  int64_t at = -1;
  for (int32_t i = 0; i < n; i++) {
    // Empty vectors hold no entries, so their start positions cannot break the order and are
    // ignored.
    if (count[i] <= 0) continue;
    // Starts of 0, 4, 2 fail at the third vector, since 2 lies before 4.
    if (beg[i] < at) return false;
    at = beg[i];
  }
  return true;
}

// Takes the scratch arrays and ties the row and column stores to the matrix. On failure, whatever
// was taken stays in w, and the caller frees it.
int agg_setup(PresolveData *pd, AggWork *w, TickCounter *ticks) {
  const int32_t m = pd->row_count, n = pd->col_count;
  // Growth is tracked when the limit is below 5e74. Otherwise no array is created here, and a null
  // col_growth makes the growth tests pass. An array that already exists keeps the factors of
  // earlier work.
  if (pd->growth_limit < 5e74 && !pd->col_growth) {
    if (!pre_take(&pd->col_growth, pd->col_capacity)) return ZRVERR_NO_MEMORY;
    for (int32_t j = 0; j < pd->col_capacity; j++) pd->col_growth[j] = 1.0;
  }
  // Has to come before the links are built, because compaction moves the vectors whose positions
  // the links describe.
  if (!storage_in_order(pd->row_beg, pd->row_active, m) || !storage_in_order(pd->col_beg, pd->col_active, n)) {
    int st = presolve_compact_matrix(pd, ticks);
    if (st) return st;
  }
  // imply_rows is filled from both ends by column_try, which counts on its length of rows plus 2.
  // The merge arrays are sized by columns, and merge_idx doubles as the candidate list of the
  // column phase.
  if (!pre_take(&w->rows.slots, m) || !pre_take(&w->rows.prev, m) || !pre_take(&w->rows.next, m) ||
      !pre_take(&w->cols.slots, n) || !pre_take(&w->cols.prev, n) || !pre_take(&w->cols.next, n) ||
      !pre_take(&w->pos_count, m) || !pre_take(&w->neg_count, m) || !pre_take(&w->free_count, m) ||
      !pre_take(&w->merge_idx, n) || !pre_take(&w->merge_val, n) || !pre_take(&w->row_dirty, m) ||
      !pre_take(&w->order, (int64_t)n + 2) || !pre_take(&w->cand_rows, (int64_t)m + 2) || !pre_take(&w->merge_count, m) ||
      !pre_take(&w->imply_rows, (int64_t)m + 2))
    return ZRVERR_NO_MEMORY;
  AggStore *rs = &w->rows, *cs = &w->cols;
  rs->n = m;
  rs->beg = pd->row_beg;
  rs->count = pd->row_active;
  // The address of the array pointer is stored, not the pointer itself, so an array that moves
  // when it grows is seen through both the store and PresolveData.
  rs->ind = &pd->row_ind;
  rs->val = &pd->row_val;
  rs->size = pd->nnz_capacity;
  cs->n = n;
  cs->beg = pd->col_beg;
  cs->count = pd->col_active;
  cs->ind = &pd->col_ind;
  cs->val = &pd->col_val;
  cs->size = pd->nnz_capacity;
  agg_build_storage_links(rs, pd->col_active, pd->row_end, ticks);
  agg_build_storage_links(cs, pd->row_active, pd->col_end, ticks);
  // Counts and activity bounds of every row are recomputed before first use.
  for (int32_t i = 0; i < m; i++) w->row_dirty[i] = 1;
  tick_add(ticks, (uint64_t)m + 1);
  return 0;
}

// Recomputes row r when it is dirty.
void refresh(PresolveData *pd, AggWork *w, int32_t r, TickCounter *ticks) {
  // Callers go through this before reading a row's counts or activity bounds; on a row that is up
  // to date it costs one test.
  if (!w->row_dirty[r]) return;
  agg_row_activity(pd, w, r, ticks);
  w->row_dirty[r] = 0;
}

// Read as signed because -2 is one of the marks in use: it tags a row that the row phase visited
// without result.
signed char *row_mark(PresolveData *pd) { return reinterpret_cast<signed char *>(pd->wl_b_row_mark); }
signed char *col_mark(PresolveData *pd) { return reinterpret_cast<signed char *>(pd->wl_b_col_mark); }

// Equality rows of a column get pass mark 5 (appended to the list when given
// and their mark was even), other rows mark 2.
void agg_requeue_rows(PresolveData *pd, AggWork *w, int32_t *list, int32_t *len, int32_t j, TickCounter *ticks) {
  signed char *mk = row_mark(pd);
  AggStore *cs = &w->cols;
  for (int64_t p = cs->beg[j]; p < cs->beg[j] + cs->count[j]; p++) {
    int32_t x = pd->col_ind[p];
    // Skips vacated slots, which carry a negative index, and rows with a negative count.
    if (x < 0 || pd->row_active[x] < 0) continue;
    if (pd->row_sense[x] == 'E') {
      // The parity is read before the mark is overwritten. An odd mark is taken to mean that the
      // row is listed already, so a row marked 3 becomes 5 without a second entry, while one
      // marked 2 becomes 5 and is appended.
      bool even = (mk[x] & 1) == 0;
      mk[x] = 5;
      if (list && even && *len < pd->row_count) list[(*len)++] = x;
    } else {
      mk[x] = 2;
    }
  }
  tick_add(ticks, 2ull * (uint64_t)(cs->count[j] > 0 ? cs->count[j] : 0) + 1);
}

// Stable counting sort of rows by entry count.
void sort_rows_by_count(PresolveData *pd, AggWork *w, int32_t *list, int32_t len, TickCounter *ticks) {
  if (len < 2) return;
  // Negative counts are treated as 0 here and in the loops below, so they can never index before
  // the array.
  int32_t maxc = 0;
  for (int32_t t = 0; t < len; t++) maxc = std::max(maxc, std::max(0, pd->row_active[list[t]]));
  auto *cnt = static_cast<int32_t *>(mem_calloc((uint64_t)maxc + 2, sizeof(int32_t)));
  auto *tmp = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t)len));
  if (!cnt || !tmp) {  // without scratch the list stays in index order
    mem_free(&cnt);
    mem_free(&tmp);
    return;
  }
  // Rows with c entries are counted in slot c + 1, so after the running sum cnt[c] is the first
  // position for count c. For counts 3, 2, 3 the sums give cnt[2] = 0 and cnt[3] = 1: the second
  // row goes to position 0 and the other two follow in their old order.
  for (int32_t t = 0; t < len; t++) cnt[std::max(0, pd->row_active[list[t]]) + 1]++;
  for (int32_t c = 1; c <= maxc + 1; c++) cnt[c] += cnt[c - 1];
  for (int32_t t = 0; t < len; t++) tmp[cnt[std::max(0, pd->row_active[list[t]])]++] = list[t];
  std::memcpy(list, tmp, sizeof(int32_t) * (size_t)len);
  mem_free(&cnt);
  mem_free(&tmp);
  (void)w;
  tick_add(ticks, 3ull * (uint64_t)len + (uint64_t)maxc + 2);
}

// Two entries are the minimum: one column to eliminate and at least one other to express it
// through.
bool is_candidate_row(const PresolveData *pd, int32_t r) { return pd->row_sense[r] == 'E' && pd->row_active[r] >= 2; }

// Candidate rows of the first row pass.
int32_t first_row_list(PresolveData *pd, AggWork *w, TickCounter *ticks) {
  // Without work lists the last qp_tail_count rows are not offered as candidates.
  const int32_t m = pd->row_count - pd->qp_tail_count;
  int32_t len = 0;
  if (pd->wl_mode == 0) {
    for (int32_t i = 0; i < m; i++) {
      // With sorting on, rows of other senses and single-entry rows get into the list too;
      // row_phase tests each row again and passes over them.
      if (pd->agg_row_sort ? pd->row_active[i] > 0 : is_candidate_row(pd, i)) w->cand_rows[len++] = i;
    }
  } else {
    signed char *mk = row_mark(pd);
    for (int32_t i = 0; i < pd->row_count; i++) {
      if (mk[i] == 0) continue;
      if (is_candidate_row(pd, i)) {
        // A mark of 1 stays 1 and higher ones become 3, so next_row_list can still tell the two
        // apart when the row yields nothing.
        if (mk[i] > 1) mk[i] = 3;
        w->cand_rows[len++] = i;
      } else {
        // Rows left out of the list get an even mark, 1 turning into 0 and 3 into 2, so
        // agg_requeue_rows can append them later.
        mk[i] = mk[i] < 2 ? 0 : 2;
      }
    }
  }
  tick_add(ticks, 2ull * (uint64_t)pd->row_count + 1);
  if (pd->agg_row_sort) sort_rows_by_count(pd, w, w->cand_rows, len, ticks);
  return len;
}

// Candidate rows of the next row pass with work lists.
int32_t next_row_list(PresolveData *pd, AggWork *w, int32_t len, TickCounter *ticks) {
  signed char *mk = row_mark(pd);
  int32_t out = 0;
  for (int32_t t = 0; t < len; t++) {
    int32_t i = w->cand_rows[t];
    // Mark 5 was set during the pass, either because a substitution touched the row or because it
    // was put off. Those rows alone are tried again, provided they still have entries.
    if (mk[i] == 5 && pd->row_active[i] > 0) {
      mk[i] = 3;
      // out never runs ahead of t, so the list can be rewritten in place.
      w->cand_rows[out++] = i;
    } else if (mk[i] == 5) {
      mk[i] = 2;
    } else if (mk[i] < 2) {
      // Tells first_col_list that this row gave no reason to look at its columns; there the mark
      // goes back to 0.
      mk[i] = -2;
    } else {
      mk[i] = 2;
    }
  }
  tick_add(ticks, 2ull * (uint64_t)len + 1);
  if (pd->agg_row_sort) sort_rows_by_count(pd, w, w->cand_rows, out, ticks);
  return out;
}

// Fates of a substitution and its undo record.
int agg_push_record(PresolveData *pd, AggWork *w, int32_t j, int32_t r, double a, TickCounter *ticks) {
  const bool equality = pd->row_sense[r] == 'E';
  const int64_t rb = w->rows.beg[r];
  const int32_t nr = pd->row_active[r];
  // Status -5 on any column of the row passes to j and outranks the rest. Next, in MIP mode, -8 is
  // given when the row is an inequality or holds a column with -8. What remains gets -4.
  bool has5 = pd->col_status[j] == -5, has8 = pd->col_status[j] == -8;
  for (int64_t p = rb; p < rb + nr; p++) {
    int32_t k = pd->row_ind[p];
    if (k == j) continue;
    has5 = has5 || pd->col_status[k] == -5;
    has8 = has8 || pd->col_status[k] == -8;
  }
  pd->row_status[r] = -2;
  if (has5) {
    pd->col_status[j] = -5;
  } else if (pd->is_mip && (!equality || has8)) {
    pd->col_status[j] = -8;
  } else {
    pd->col_status[j] = -4;
  }
  const double b = pd->row_rhs[r];
  tick_add(ticks, 2ull * (uint64_t)nr + 4);
  // The MIP record stores the solved row directly: x_j equals value plus the sum of val times the
  // listed columns. For 2 x_j + 4 x_k = 6 the value is 3 and the coefficient of x_k is -2.
  if (pd->is_mip) {
    // An inequality row needs one more place, for the entry on j itself written after the loop. A
    // row of three entries takes 2 places as an equality and 3 as an inequality.
    const int32_t np = nr - 1 + (equality ? 0 : 1);
    LightPostsolveRecord *rec = nullptr;
    int st = presolve_push_light_record(pd, np, &rec);
    if (st) return st;
    rec->col = j;
    rec->count = np;
    rec->value = b / a;
    int32_t q = 0;
    for (int64_t p = rb; p < rb + nr; p++) {
      int32_t k = pd->row_ind[p];
      if (k == j) continue;
      rec->ind[q] = k;
      rec->val[q] = -pd->row_val[p] / a;
      q++;
    }
    if (!equality) {
      rec->ind[q] = j;
      rec->val[q] = 1.0;
    }
    return 0;
  }
  const AggStore *cs = &w->cols;
  // Counts the live rows of j other than r with the same test as the copy loop below; the two must
  // agree, or the record length would be wrong.
  int32_t others = 0;
  for (int64_t p = cs->beg[j]; p < cs->beg[j] + cs->count[j]; p++) {
    int32_t x = pd->col_ind[p];
    if (x >= 0 && x != r) others++;
  }
  // Three fixed entries (objective, pivot, right-hand side), then the other rows of j, then the
  // pivot row without j, or with j for an inequality. An equality row of 3 entries and 2 other
  // rows give 3 + 2 + 2 = 7.
  const int32_t total = 3 + others + nr - 1 + (equality ? 0 : 1);
  PostsolveRecord *rec = nullptr;
  int st = presolve_push_record(pd, total, &rec, equality ? PSR_AGG_EQUALITY : PSR_AGG_INEQUALITY, j, others, b,
                                0.0, 0.0);
  if (st) return st;
  int32_t q = 0;
  // Index -1 sets the objective coefficient of j apart from the matrix entries that follow.
  rec->ind[q] = -1;
  rec->val[q++] = pd->col_obj[j];
  rec->ind[q] = r;
  rec->val[q++] = a;
  for (int64_t p = cs->beg[j]; p < cs->beg[j] + cs->count[j]; p++) {
    int32_t x = pd->col_ind[p];
    if (x < 0 || x == r) continue;
    rec->ind[q] = x;
    rec->val[q++] = pd->col_val[p];
  }
  // The right-hand side is tagged with the record length. It separates the column part before it
  // from the row part after it.
  rec->ind[q] = total;
  rec->val[q++] = b;
  for (int64_t p = rb; p < rb + nr; p++) {
    int32_t k = pd->row_ind[p];
    // In an inequality record j keeps its place in row order but is stored with the sign of its
    // coefficient reversed.
    if (k == j) {
      if (equality) continue;
      rec->ind[q] = j;
      rec->val[q++] = -a;
      continue;
    }
    rec->ind[q] = k;
    rec->val[q++] = pd->row_val[p];
  }
  tick_add(ticks, 2ull * (uint64_t)total + 2);
  return 0;
}

// Growth test of pivoting column j (coefficient a) through row r.
bool growth_ok(const PresolveData *pd, const AggWork *w, int32_t j, int32_t r, double a) {
  if (!pd->col_growth) return true;
  // The sign of a does not matter, as g is used through absolute values only.
  const double g = pd->col_growth[j] / a;
  if (std::fabs(g) > pd->growth_limit) return false;
  const int64_t rb = w->rows.beg[r];
  for (int64_t p = rb; p < rb + pd->row_active[r]; p++) {
    int32_t k = pd->row_ind[p];
    // Columns without active entries cannot pass growth on, so they do not block the pivot; j
    // itself is still tested.
    if (pd->col_active[k] <= 0 && k != j) continue;
    // The factor that column k would have afterwards. With growth 1 on j and on k, a = 0.5 and a
    // row value of 3, g is 2 and the result is 3 * 2 + 1 = 7.
    if (std::fabs(pd->row_val[p] * g) + pd->col_growth[k] > pd->growth_limit) return false;
  }
  return true;
}

// Commits the sums that growth_ok tested. It reads the pivot row, so it has to run before the
// substitution.
void growth_update(PresolveData *pd, const AggWork *w, int32_t j, int32_t r, double a) {
  if (!pd->col_growth) return;
  const double gj = pd->col_growth[j] / a;
  const int64_t rb = w->rows.beg[r];
  for (int64_t p = rb; p < rb + pd->row_active[r]; p++) {
    int32_t k = pd->row_ind[p];
    pd->col_growth[k] += std::fabs(pd->row_val[p] * gj);
  }
}

// MIP mode, integer column j: the pivot row divided by a stays integral.
bool integral_ok(const PresolveData *pd, const AggWork *w, int32_t r, int32_t j, double a, TickCounter *ticks) {
  // Continuous columns and pure LPs have no integrality to lose, so no check is made for them.
  if (!pd->is_mip || !pd->col_type || pd->col_type[j] == 'C') return true;
  const int64_t rb = w->rows.beg[r];
  return presolve_row_integral_after_division(pd->row_active[r], pd->row_ind + rb, pd->row_val + rb, pd->col_active,
                                              pd->col_type, ticks, a, pd->row_rhs[r]) != 0;
}

// Pivot ratio: every stored value of column j against the pivot a.
bool ratio_ok(const PresolveData *pd, const AggWork *w, int32_t j, double a, double p) {
  // With p = 0.01 and a largest column value of 50, the pivot must be about 0.5 or more in size.
  // This keeps the multipliers used on the other rows bounded.
  const AggStore *cs = &w->cols;
  for (int64_t q = cs->beg[j]; q < cs->beg[j] + cs->count[j]; q++)
    if (std::fabs(pd->col_val[q]) * p > std::fabs(a) + 1e-10) return false;
  return true;
}

// A column's stored length can include vacated slots with negative indices. Counting them would
// overstate the fill of a substitution.
int32_t live_entries(const PresolveData *pd, const AggWork *w, int32_t j) {
  int32_t c = 0;
  for (int64_t q = w->cols.beg[j]; q < w->cols.beg[j] + w->cols.count[j]; q++)
    if (pd->col_ind[q] >= 0) c++;
  return c;
}

// New bounds [lo, up] for the kept column k of a doubleton row, keeping the
// activity bounds of k's rows in step (outward rounded). Returns the record
// kind (16 lower, 17 upper, 18 both) or 0 when nothing changed.
int tighten_kept(PresolveData *pd, AggWork *w, int32_t k, double lo, double up, TickCounter *ticks) {
  const double lk = pd->col_lb[k], uk = pd->col_ub[k];
  const bool was_free = is_free(lk, uk);
  const bool raise = lo > lk, lower = up < uk;
  if (!raise && !lower) return 0;
  const AggStore *cs = &w->cols;
  for (int64_t p = cs->beg[k]; p < cs->beg[k] + cs->count[k]; p++) {
    int32_t x = pd->col_ind[p];
    if (x < 0 || pd->row_active[x] < 0) continue;
    const double v = pd->col_val[p];
    if (raise) {
      // An infinite bound is held in the counter and not in the sum. When it becomes finite, the
      // whole bound enters the sum and the counter drops by one; otherwise only the change is
      // added. Raising a lower bound from 0 to 3 with v = 2 adds just under 6 to the least
      // activity.
      const bool inf = lk <= -PRE_INF;
      const double d = inf ? lo : lo - lk;
      // A non-positive step is stretched and a positive one shortened, which in both sign cases
      // moves the least activity down or the greatest up compared with the exact result.
      const double f = d <= 0 ? AGG_UP : AGG_DOWN;
      if (v > 0) {
        pd->row_min_act[x] += v * d * f;
        if (inf) pd->row_min_inf[x] -= 1;
      } else {
        pd->row_max_act[x] += v * d * f;
        if (inf) pd->row_max_inf[x] -= 1;
      }
    }
    if (lower) {
      const bool inf = uk >= PRE_INF;
      // The update below subtracts, so a bound that was infinite enters with its sign reversed:
      // subtracting v * (-up) adds v * up.
      const double d = inf ? -up : uk - up;
      const double f = d <= 0 ? AGG_UP : AGG_DOWN;
      if (v > 0) {
        pd->row_max_act[x] -= v * d * f;
        if (inf) pd->row_max_inf[x] -= 1;
      } else {
        pd->row_min_act[x] -= v * d * f;
        if (inf) pd->row_min_inf[x] -= 1;
      }
    }
    // The column had no finite bound before and has gained at least one, so its rows each lose a
    // free column.
    if (was_free) w->free_count[x] -= 1;
  }
  tick_add(ticks, 4ull * (uint64_t)(cs->count[k] > 0 ? cs->count[k] : 0) + 2);
  if (raise) pd->col_lb[k] = lo;
  if (lower) pd->col_ub[k] = up;
  return raise && lower ? PSR_DOUBLETON_BOTH : (raise ? PSR_DOUBLETON_LOWER : PSR_DOUBLETON_UPPER);
}

// Stores both entries of the row, its right-hand side and the new bounds of the kept column; kind
// tells which of the two bounds were tightened. Used outside MIP mode only, and only when
// tighten_kept changed something.
int push_doubleton_record(PresolveData *pd, int kind, int32_t r, int32_t k, double ak, int32_t j, double a,
                          double lo, double up) {
  PostsolveRecord *rec = nullptr;
  const double b = pd->row_rhs[r];
  int st = presolve_push_record(pd, 3, &rec, kind, r, 3, b, lo, up);
  if (st) return st;
  rec->ind[0] = k;
  rec->val[0] = ak;
  rec->ind[1] = j;
  rec->val[1] = a;
  rec->ind[2] = -1;  // the eliminated column's bound code: no cone data in a linear run
  rec->val[2] = b;
  return 0;
}

// The column of row r that the row phase would eliminate; -1 when none.
// For a doubleton, *k, *ak and [*lo, *up] describe the kept column.
int32_t row_phase_choice(PresolveData *pd, AggWork *w, int32_t r, double *a_out, int32_t *k, double *ak,
                         double *lo, double *up) {
  // Three cases are tried in order: a free column, a row of two entries, and a column that is
  // alone with its sign. They read the row's counts and activity bounds, so the row must have been
  // refreshed. k stays -1 outside the doubleton case.
  const int64_t rb = w->rows.beg[r];
  const int32_t n = pd->row_active[r];
  const double b = pd->row_rhs[r];
  *k = -1;
  // A free column has no bounds that could be lost, so it needs no further proof. The one with the
  // fewest active entries wins, and among equals the one with the largest coefficient.
  if (w->free_count[r] > 0) {
    int32_t best = -1;
    double ba = 0;
    for (int64_t p = rb; p < rb + n; p++) {
      int32_t c = pd->row_ind[p];
      if (!is_free(pd->col_lb[c], pd->col_ub[c])) continue;
      double av = std::fabs(pd->row_val[p]);
      if (best < 0 || pd->col_active[c] < pd->col_active[best] ||
          (pd->col_active[c] == pd->col_active[best] && av > std::fabs(ba))) {
        best = c;
        ba = pd->row_val[p];
      }
    }
    *a_out = ba;
    return best;
  }
  if (n == 2) {
    const int32_t x0 = pd->row_ind[rb], x1 = pd->row_ind[rb + 1];
    const double a0 = pd->row_val[rb], a1 = pd->row_val[rb + 1];
    const double l0 = pd->col_lb[x0], u0 = pd->col_ub[x0], l1 = pd->col_lb[x1], u1 = pd->col_ub[x1];
    // One end of a column's interval, solved from the row with the other column at one of its
    // bounds. An infinite bound gives an infinite end on the requested side, so PRE_INF never
    // enters the arithmetic.
    auto end = [&](double bound, double ao, double ad, bool lower_end) {
      if (bound <= -PRE_INF || bound >= PRE_INF) return lower_end ? -PRE_INF : PRE_INF;
      return (b - ao * bound) / ad;
    };
    double lo0, up0, lo1, up1;  // interval of x0 from x1's bounds, and of x1 from x0's
    // With equal signs one column falls as the other rises, so an upper bound yields a lower end.
    // For x0 + 2 x1 = 10 and x1 in [1, 3], x0 lies in [4, 8]. With opposite signs lower bounds
    // yield lower ends: x0 - x1 = 2 gives [3, 5].
    if (a0 * a1 >= 0) {
      lo0 = end(u1, a1, a0, true);
      up0 = end(l1, a1, a0, false);
      lo1 = end(u0, a0, a1, true);
      up1 = end(l0, a0, a1, false);
    } else {
      lo0 = end(l1, a1, a0, true);
      up0 = end(u1, a1, a0, false);
      lo1 = end(l0, a0, a1, true);
      up1 = end(u0, a0, a1, false);
    }
    int which = -1;  // the column eliminated: 0 or 1
    if (pd->col_keep) {
      // A column held by a structure has to stay, so the other one goes; when both are held the
      // row is left alone.
      bool k0 = (pd->col_keep[x0] & KEEP_DOUBLETON) != 0, k1 = (pd->col_keep[x1] & KEEP_DOUBLETON) != 0;
      if (k0 && k1) return -1;
      if (k0) which = 1;
      if (k1) which = 0;
    }
    if (which < 0 && pd->is_mip && pd->col_type) {
      // A continuous column is eliminated before an integer one. Between two integers the smaller
      // coefficient goes, since dividing by it can leave whole numbers: in 2 x + 4 y = 6, x = 3 -
      // 2 y.
      bool c0 = pd->col_type[x0] == 'C', c1 = pd->col_type[x1] == 'C';
      if (c0 != c1) {
        which = c0 ? 0 : 1;
      } else if (!c0 && std::fabs(std::fabs(a0) - std::fabs(a1)) > 1e-10) {
        which = std::fabs(a0) < std::fabs(a1) ? 0 : 1;
      }
    }
    // Reached when neither structures nor integrality decided. Fewer active entries win, then the
    // larger pivot, and on a full tie the sign of a0 settles it, so the result is deterministic.
    if (which < 0) {
      if (pd->col_active[x0] != pd->col_active[x1]) {
        which = pd->col_active[x0] < pd->col_active[x1] ? 0 : 1;
      } else if (std::fabs(a0) != std::fabs(a1)) {
        which = std::fabs(a0) > std::fabs(a1) ? 0 : 1;
      } else {
        which = a0 <= 0 ? 1 : 0;
      }
    }
    const int32_t kk = which == 0 ? x1 : x0;
    double klo = which == 0 ? lo1 : lo0, kup = which == 0 ? up1 : up0;
    if (pd->is_mip && pd->col_type && pd->col_type[kk] != 'C') {
      // Rounds inward to whole numbers, so 2.3 becomes 3 at the lower end. The 1e-10 keeps an end
      // that misses an integer by rounding noise from jumping a full unit.
      if (klo > -PRE_INF) klo = std::ceil(klo - 1e-10);
      if (kup < PRE_INF) kup = std::floor(kup + 1e-10);
    }
    const double lk = pd->col_lb[kk], uk = pd->col_ub[kk];
    // The transferred interval must have positive width and overlap the kept column's own bounds;
    // a fixed or infeasible result is not handled here. Written as a negation, the test also
    // rejects NaN.
    if (!(lk < kup && klo < uk && klo < kup)) return -1;
    *k = kk;
    *ak = which == 0 ? a1 : a0;
    *lo = klo;
    *up = kup;
    *a_out = which == 0 ? a0 : a1;
    return which == 0 ? x0 : x1;
  }
  // Single-signed column whose bounds the row implies.
  int32_t j = -1;
  bool positive;
  // j is the only column with a positive coefficient. The greatest activity may hold one infinite
  // term at most, or nothing could be concluded about j.
  if (w->pos_count[r] == 1 && w->neg_count[r] >= 1 && pd->row_max_inf[r] <= 1) {
    positive = true;
  } else if (w->neg_count[r] == 1 && w->pos_count[r] >= 1 && pd->row_min_inf[r] <= 1) {
    positive = false;
  } else {
    return -1;
  }
  double a = 0;
  for (int64_t p = rb; p < rb + n; p++) {
    if ((pd->row_val[p] > 0) == positive) {
      j = pd->row_ind[p];
      a = pd->row_val[p];
      break;
    }
  }
  if (j < 0) return -1;
  const double l = pd->col_lb[j], u = pd->col_ub[j];
  // For a positive coefficient, l is implied when the greatest activity is at most b + a (u - l),
  // and u when the least is at least b + a (l - u). Take x_j - y = 1 with x_j in [0, 10] and y in
  // [2, 5]: 8 <= 11 and -5 >= -9 hold, and the row indeed forces x_j into [3, 6].
  const double t = b + a * (u - l);
  // The permitted miss grows with the size of t but never exceeds feas_tol. For t = 99 it is
  // 1e-11, unless feas_tol is smaller.
  const double tol = std::max(-pd->feas_tol, -(std::fabs(t) + 1) * AGG_REL);
  const double maxa = pd->row_max_act[r], mina = pd->row_min_act[r];
  bool ok;
  // With both bounds finite, each side of the test may miss by the outward
  // rounding of the activity bounds; both sides accept the same tolerance.
  if (positive) {
    // With one bound of j infinite only the finite one needs proof. The single infinite term must
    // then be j's own, which leaves the activity sum holding just the other columns.
    if (l <= -PRE_INF) {
      ok = pd->row_min_inf[r] == 1 && b - a * u <= mina;
    } else if (u >= PRE_INF) {
      ok = maxa <= b - a * l;
    } else {
      ok = pd->row_max_inf[r] == 0 && pd->row_min_inf[r] == 0 && t - maxa >= tol && mina - (b + a * (l - u)) >= tol;
    }
  } else {
    if (l <= -PRE_INF) {
      ok = pd->row_max_inf[r] == 1 && maxa <= b - a * u;
    } else if (u >= PRE_INF) {
      ok = b - a * l <= mina;
    } else {
      ok = pd->row_min_inf[r] == 0 && pd->row_max_inf[r] == 0 && mina - t >= tol && (b + a * (l - u)) - maxa >= tol;
    }
  }
  if (!ok) return -1;
  *a_out = a;
  return j;
}

// The row phase: passes over equality rows until one substitutes nothing.
int row_phase(Environment *env, Problem *lp, PresolveData *pd, AggWork *w, Stopwatch *progress, TickCounter *ticks) {
  const bool lists = pd->wl_mode != 0;
  const double ratio = pd->ratio_tol;
  int32_t len = first_row_list(pd, w, ticks);
  for (;;) {
    int64_t done = 0;
    // Rows appended by agg_requeue_rows during the pass lie beyond this length and wait for the
    // next pass.
    const int32_t pass_len = len;
    for (int32_t t = 0; t < pass_len; t++) {
      if (t % 100 == 0) {
        int st = presolve_report_progress(env, lp, progress);
        if (st) return st;
      }
      const int32_t r = w->cand_rows[t];
      // Earlier substitutions in this pass may have shortened or removed the row since it was
      // listed.
      if (!is_candidate_row(pd, r)) continue;
      refresh(pd, w, r, ticks);
      double a = 0, ak = 0, lo = 0, up = 0;
      int32_t k = -1;
      const int32_t j = row_phase_choice(pd, w, r, &a, &k, &ak, &lo, &up);
      tick_add(ticks, 2ull * (uint64_t)pd->row_active[r] + 2);
      if (j < 0) continue;
      const int32_t n = pd->row_active[r];
      // Acceptance.
      if (pd->col_keep) {
        const int32_t kw = pd->col_keep[j];
        // In longer rows any structure bit protects the column. In doubletons the indicator group
        // is let through subject to the test below.
        if (n > 2 && (kw & KEEP_STRUCT)) continue;
        if (n == 2) {
          if (kw & KEEP_DOUBLETON) continue;
          // A binary column with indicator entries may give way only to a column that is binary
          // too or bounded by exactly 0 and 1.
          if ((kw & KEEP_INDICATOR) && pd->col_type && pd->col_type[j] == 'B' && k >= 0 &&
              !(pd->col_type[k] == 'B' || (pd->col_lb[k] == 0 && pd->col_ub[k] == 1)))
            continue;
        }
      }
      if (n > 2) {
        const int64_t c = live_entries(pd, w, j);
        // Each of the other c - 1 rows can gain up to n - 1 entries, while the n + c - 1 entries
        // of the pivot row and column vanish. For n = 4 and c = 4 this gives -3 + 9 - 4 = 2 more
        // entries at worst.
        const int64_t fill = (1 - (int64_t)n) + ((int64_t)n - 1) * (c - 1) - c;
        if (fill > pd->agg_fill) {
          // Mark 5 keeps the row in the next list, since later substitutions may lower the fill
          // enough to accept it.
          if (lists) row_mark(pd)[r] = 5;
          continue;
        }
      }
      if (!integral_ok(pd, w, r, j, a, ticks)) continue;
      if (!ratio_ok(pd, w, j, a, ratio)) {
        bool rescue = false;
        if (n == 2) {
          const int64_t rb = w->rows.beg[r];
          // A doubleton that fails the ratio test gets a second chance with the tolerance squared,
          // measured against its own two values and not the whole column. With a ratio of 0.01 the
          // pivot may be 10000 times smaller than the other coefficient.
          rescue = std::fabs(pd->row_val[rb]) * ratio * ratio <= std::fabs(a) + 1e-10 &&
                   std::fabs(pd->row_val[rb + 1]) * ratio * ratio <= std::fabs(a) + 1e-10;
        }
        if (!rescue) {
          if (lists) row_mark(pd)[r] = 5;
          continue;
        }
      }
      if (!growth_ok(pd, w, j, r, a)) continue;
      // Application.
      if (k >= 0) {
        // Bounds of k are about to change, which may open new choices in its rows, so they are
        // marked again. Mark 7 records that this was done and prevents a repeat. No list is
        // passed, so rows are marked but not appended.
        if (lists && col_mark(pd)[k] <= 6) {
          col_mark(pd)[k] = 7;
          agg_requeue_rows(pd, w, nullptr, nullptr, k, ticks);
        }
        // The bounds of j live on as bounds of k, so they must be transferred before j disappears.
        const int kind = tighten_kept(pd, w, k, lo, up, ticks);
        if (kind && !pd->is_mip) {
          int st = push_doubleton_record(pd, kind, r, k, ak, j, a, lo, up);
          if (st) return st;
        }
      }
      if (lists) {
        // Walks the entries of j, which the substitution is about to change, so it cannot be moved
        // below it.
        agg_requeue_rows(pd, w, w->cand_rows, &len, j, ticks);
        const int64_t rb = w->rows.beg[r];
        for (int64_t p = rb; p < rb + n; p++) {
          int32_t c = pd->row_ind[p];
          // Columns of the pivot row are due for another look; a 7 set above is kept.
          if (pd->col_active[c] >= 0 && col_mark(pd)[c] < 5) col_mark(pd)[c] = 5;
        }
      }
      // From here the order matters: growth, record and indicator update read the pivot row or
      // column in its old state, and agg_substitute comes last.
      growth_update(pd, w, j, r, a);
      int st = agg_push_record(pd, w, j, r, a, ticks);
      if (st) return st;
      // Entries of indicator constraints on j move to the kept column.
      if (k >= 0 && pd->col_keep && (pd->col_keep[j] & KEEP_INDICATOR))
        if (const PresolveIndicatorOps *ind = presolve_modules_indicators())
          ind->substitute(pd, j, k, a, ak, pd->row_rhs[r], ticks);
      st = agg_substitute(env, pd, w, r, j, a, ticks);
      if (st) return st;
      done++;
      pd->substitutions++;
    }
    int st = presolve_report_progress(env, lp, progress);
    if (st) return st;
    if (done == 0) break;
    // Without lists the candidates are collected again from all rows outside the tail.
    len = lists ? next_row_list(pd, w, len, ticks) : first_row_list(pd, w, ticks);
  }
  return 0;
}

// Effective entry count of row r as a pivot for column j in the column phase
// (an inequality row counts one more); INT32_MAX when it cannot serve.
int64_t effective_count(const PresolveData *pd, int32_t r, int32_t j, int allow_inequality) {
  if (pd->row_sense[r] == 'E') return pd->row_active[r];
  // Inequality rows can serve only while j has fewer than three active entries.
  if (allow_inequality && pd->col_active[j] < 3) return (int64_t)pd->row_active[r] + 1;
  return INT32_MAX;
}

// Column-phase preparation of the work lists: the column list to bucket.
int32_t first_col_list(PresolveData *pd, AggWork *w, TickCounter *ticks) {
  const int32_t n = pd->col_count - pd->qp_tail_count;
  if (pd->wl_mode == 0) {
    // merge_idx serves as the buffer of candidate columns between passes.
    for (int32_t j = 0; j < n; j++) w->merge_idx[j] = j;
    return n;
  }
  signed char *cm = col_mark(pd), *rm = row_mark(pd);
  int32_t len = 0;
  for (int32_t j = 0; j < pd->col_count; j++) {
    if (cm[j] == 0) continue;
    if (pd->col_active[j] >= 1 && pd->col_active[j] <= 3) {
      // Listed columns get an odd mark and the rest an even one. The loop over rows below relies
      // on that to avoid listing a column twice.
      cm[j] = cm[j] < 2 ? 1 : 3;
      pd->wl_b_cols[len++] = j;
    } else {
      cm[j] = cm[j] < 2 ? 0 : 2;
    }
  }
  for (int32_t i = 0; i < pd->row_count; i++) {
    if (rm[i] == 0) continue;
    // The row phase found nothing to do in this row, so its columns are not added on its account.
    if (rm[i] == -2) {
      rm[i] = 0;
      continue;
    }
    if (pd->row_active[i] <= 0) continue;
    const int64_t b = w->rows.beg[i];
    for (int64_t p = b; p < b + pd->row_active[i]; p++) {
      int32_t c = pd->row_ind[p];
      // Short columns of the remaining marked rows join the list once; setting the low bit turns 0
      // into 1 and 2 into 3.
      if (pd->col_active[c] < 4 && (cm[c] & 1) == 0 && len < pd->col_capacity) {
        cm[c] |= 1;
        pd->wl_b_cols[len++] = c;
      }
    }
  }
  pd->wl_b_col_count = len;
  tick_add(ticks, 2ull * (uint64_t)(pd->col_count + pd->row_count) + 1);
  for (int32_t t = 0; t < len; t++) w->merge_idx[t] = pd->wl_b_cols[t];
  return len;
}

// Orders the candidate columns (in merge_idx[0..len)) by bucket into order[].
int32_t bucket_columns(PresolveData *pd, AggWork *w, int32_t len, int allow_inequality, TickCounter *ticks) {
  const int32_t m = pd->row_count;
  const bool lists = pd->wl_mode != 0;
  // Bucket per candidate kept in imply_rows (rows + 2 entries suffice when the
  // candidate list is not longer; otherwise a scratch array is taken).
  auto *bucket = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t)(len > 0 ? len : 1)));
  auto *cnt = static_cast<int32_t *>(mem_calloc((uint64_t)m + 2, sizeof(int32_t)));
  if (!bucket || !cnt) {
    mem_free(&bucket);
    mem_free(&cnt);
    return -1;
  }
  const AggStore *cs = &w->cols;
  for (int32_t t = 0; t < len; t++) {
    const int32_t j = w->merge_idx[t];
    bucket[t] = -1;
    if (pd->col_active[j] < 1 || pd->col_active[j] > 3) continue;
    int64_t best = INT32_MAX;
    for (int64_t p = cs->beg[j]; p < cs->beg[j] + cs->count[j]; p++) {
      int32_t x = pd->col_ind[p];
      if (x < 0 || pd->row_active[x] < 0) continue;
      refresh(pd, w, x, ticks);
      // Keeps the shortest pivot row available to j. Dirty rows met on the way are brought up to
      // date.
      best = std::min(best, effective_count(pd, x, j, allow_inequality));
    }
    const int64_t ca = pd->col_active[j];
    // The first test catches columns without any usable row, whose count stayed at INT32_MAX. The
    // second is the fill estimate of the row phase in factored form: for 3 entries and a best row
    // of 6 it is 1 * 4 - 2 = 2.
    if (best > pd->col_count || (ca - 2) * (best - 2) - 2 >= pd->agg_fill) {
      // The even mark takes the column off the list until a substitution touches it again.
      if (lists) col_mark(pd)[j] = 2;
      continue;
    }
    int32_t bk;
    // Singletons come first, then pairs, then the rest by row length, so cheap substitutions that
    // add no fill are made early. A best row of 5 goes to bucket 4; the cap at m - 1 keeps the
    // index inside cnt.
    if (best == 1 || ca == 1) {
      bk = 0;
    } else if (best == 2 || ca == 2) {
      bk = 1;
    } else {
      bk = (int32_t)std::min<int64_t>(best - 1, m - 1);
    }
    bucket[t] = bk;
    cnt[bk + 1]++;
  }
  // Turns the counts into start positions, after which columns of one bucket keep their relative
  // order.
  for (int32_t b = 1; b <= m + 1; b++) cnt[b] += cnt[b - 1];
  int32_t out = 0;
  for (int32_t t = 0; t < len; t++) {
    if (bucket[t] < 0) continue;
    w->order[cnt[bucket[t]]++] = w->merge_idx[t];
    out++;
  }
  mem_free(&bucket);
  mem_free(&cnt);
  tick_add(ticks, 4ull * (uint64_t)len + (uint64_t)m + 2);
  return out;
}

// One column of the column phase: 1 when substituted, 0 when given up,
// or a negative status.
int column_try(Environment *env, PresolveData *pd, AggWork *w, int32_t j, int allow_inequality, int32_t *next_len,
               TickCounter *ticks) {
  const AggStore *cs = &w->cols;
  const double lj = pd->col_lb[j], uj = pd->col_ub[j];
  double lo = -PRE_INF, up = PRE_INF, amax = 0;
  int32_t nlo = 0, nup = 0;  // implying rows of the lower bound, then of the upper bound (from the end)
  int32_t *imp = w->imply_rows;
  const int32_t cap = pd->row_count + 2;
  // Tracks the tightest implied bound on each side and the rows that yield it. Both lists share
  // one array, lower rows growing from the front and upper rows from the back.
  auto note = [&](bool lower, double v, int32_t r) {
    if (lower) {
      // A bound tighter by more than 1e-8 starts the list afresh. One within 1e-8 joins it without
      // moving the bound, so with lo = 2 a value of 2.000000005 is merely added.
      if (v > lo + 1e-8 || lo <= -PRE_INF) {
        lo = v;
        nlo = 0;
        imp[nlo++] = r;
      } else if (v >= lo - 1e-8 && nlo + nup < cap) {
        imp[nlo++] = r;
      }
    } else {
      if (v < up - 1e-8 || up >= PRE_INF) {
        up = v;
        nup = 0;
        imp[cap - 1 - nup++] = r;
      } else if (v <= up + 1e-8 && nlo + nup < cap) {
        imp[cap - 1 - nup++] = r;
      }
    }
  };
  for (int64_t p = cs->beg[j]; p < cs->beg[j] + cs->count[j]; p++) {
    const int32_t r = pd->col_ind[p];
    if (r < 0 || pd->row_active[r] < 0) continue;
    const double a = pd->col_val[p];
    amax = std::max(amax, std::fabs(a));
    if (w->merge_count[r] > 999) return 0;
    refresh(pd, w, r, ticks);
    // Too small to divide by for a bound, yet already counted in amax, so it still takes part in
    // the pivot threshold.
    if (std::fabs(a) <= 1e-6) continue;
    const double b = pd->row_rhs[r];
    const char s = pd->row_sense[r];
    // One side of the row: d = b - (activity bound), a x_j <= d plus j's own
    // contribution for the least activity ('L'), >= for the greatest ('G').
    // The side bounds x_j from below when the coefficient's sign turns it.
    auto side = [&](bool le, double act, int32_t inf) {
      // With two infinite terms at least one belongs to another column, so the row says nothing
      // about j.
      if (inf >= 2) return;
      const double d = b - act;
      const bool lower = le ? a < 0 : a > 0;
      const double own = lower ? uj : lj;  // j's bound inside that activity bound
      if (inf == 0) {
        // Adding j's own bound back removes its share from the activity. For 2 x_j + y <= 10 with
        // x_j >= 1 and y >= 4 the least activity is 6, and (10 - 6) / 2 + 1 = 3 is the upper bound
        // on x_j.
        note(lower, d / a + own, r);
      } else if (lower ? own >= PRE_INF : own <= -PRE_INF) {
        note(lower, d / a, r);
      }
    };
    if (s == 'L' || s == 'E') side(true, pd->row_min_act[r], pd->row_min_inf[r]);
    if (s == 'G' || s == 'E') side(false, pd->row_max_act[r], pd->row_max_inf[r]);
  }
  tick_add(ticks, 6ull * (uint64_t)cs->count[j] + 2);
  // Each finite bound of j must be implied by the rows within 1e-8. Otherwise j could leave its
  // bounds once it is no longer in the problem.
  if (!((lj <= -PRE_INF || lj < lo + 1e-8) && (uj >= PRE_INF || up - 1e-8 < uj))) return 0;
  // Pivot row.
  const bool ineq_ok = allow_inequality && pd->col_active[j] <= 2 &&
                       (!pd->is_mip || !pd->col_type || pd->col_type[j] == 'C');
  int32_t r = -1, c = 0;
  int64_t best = INT32_MAX;
  double a = 0;
  for (int64_t p = cs->beg[j]; p < cs->beg[j] + cs->count[j]; p++) {
    const int32_t x = pd->col_ind[p];
    if (x < 0 || pd->row_active[x] < 0) continue;
    c++;
    const double v = pd->col_val[p];
    int64_t e;
    if (pd->row_sense[x] == 'E') {
      e = pd->row_active[x];
    } else if (ineq_ok) {
      e = (int64_t)pd->row_active[x] + 1;
    } else {
      continue;
    }
    // Pivots small against the largest value in the column are refused. Among the rest the
    // shortest row wins, with size as tie-breaker.
    if (!(std::fabs(v) > amax * pd->ratio_tol - 1e-10)) continue;
    if (e < best || (e == best && std::fabs(v) > std::fabs(a))) {
      best = e;
      r = x;
      a = v;
    }
  }
  if (r < 0) return 0;
  // The same fill estimate as before, now with the live entry count and the chosen row.
  if (((int64_t)c - 1) * (best - 1) - best + 1 - c > pd->agg_fill) return 0;
  if (!integral_ok(pd, w, r, j, a, ticks)) return 0;
  if (!growth_ok(pd, w, j, r, a)) return 0;
  // Repeats the growth test with a row that implies a bound of j in the place of the pivot row.
  // The pivot row itself has passed growth_ok already.
  auto implying_ok = [&](int32_t x) {
    if (x == r || !pd->col_growth) return true;
    double ax = 0;
    const int64_t xb = w->rows.beg[x];
    for (int64_t p = xb; p < xb + pd->row_active[x]; p++)
      if (pd->row_ind[p] == j) ax = pd->row_val[p];
    if (ax == 0) return true;
    const double g = pd->col_growth[j] / ax;
    if (std::fabs(g) > pd->growth_limit) return false;
    for (int64_t p = xb; p < xb + pd->row_active[x]; p++) {
      const int32_t k = pd->row_ind[p];
      if (k == j || pd->col_active[k] <= 0) continue;
      if (std::fabs(pd->row_val[p] * g) + pd->col_growth[k] > pd->growth_limit) return false;
    }
    return true;
  };
  for (int32_t t = 0; t < nlo; t++)
    if (!implying_ok(imp[t])) return 0;
  for (int32_t t = 0; t < nup; t++)
    if (!implying_ok(imp[cap - 1 - t])) return 0;
  // Application.
  for (int64_t p = cs->beg[j]; p < cs->beg[j] + cs->count[j]; p++) {
    const int32_t x = pd->col_ind[p];
    if (x < 0) continue;
    // A counter of at least 2 keeps anyone from drawing a bound from these rows, and the raised
    // flag makes refresh recompute them before their next use.
    pd->row_min_inf[x] += 2;
    pd->row_max_inf[x] += 2;
    w->row_dirty[x] += 1;
  }
  if (pd->wl_mode != 0) {
    signed char *cm = col_mark(pd), *rm = row_mark(pd);
    auto touch_row_cols = [&](int32_t x) {
      const int64_t xb = w->rows.beg[x];
      for (int64_t p = xb; p < xb + pd->row_active[x]; p++) {
        const int32_t k = pd->row_ind[p];
        if (pd->col_active[k] < 0) continue;
        // An even mark means that the column is not listed yet, so it is appended behind the
        // current list. Columns already listed just change to 5, which keeps them for the next
        // pass.
        const bool clear = (cm[k] & 1) == 0;
        cm[k] = 5;
        if (clear && *next_len < pd->col_capacity) pd->wl_b_cols[(*next_len)++] = k;
      }
    };
    for (int64_t p = cs->beg[j]; p < cs->beg[j] + cs->count[j]; p++) {
      const int32_t x = pd->col_ind[p];
      if (x < 0 || pd->row_active[x] < 0) continue;
      rm[x] = 2;
      touch_row_cols(x);
    }
  }
  growth_update(pd, w, j, r, a);
  int st = agg_push_record(pd, w, j, r, a, ticks);
  // Status codes are returned negated to tell them from the results 0 and 1; column_phase turns
  // the sign back.
  if (st) return -st;
  st = agg_substitute(env, pd, w, r, j, a, ticks);
  if (st) return -st;
  pd->substitutions++;
  return 1;
}

int column_phase(Environment *env, Problem *lp, PresolveData *pd, AggWork *w, Stopwatch *progress,
                 int allow_inequality, TickCounter *ticks) {
  // The column phase is left out altogether when q_beg or q_diag is present.
  if (pd->row_count == 0 || pd->q_beg || pd->q_diag) return 0;
  const bool lists = pd->wl_mode != 0;
  int32_t len = first_col_list(pd, w, ticks);
  for (;;) {
    const int32_t count = bucket_columns(pd, w, len, allow_inequality, ticks);
    if (count < 0) return ZRVERR_NO_MEMORY;
    // Starts at the end of the current list, so columns appended by column_try do not overwrite
    // it.
    int32_t next_len = lists ? pd->wl_b_col_count : 0;
    int64_t done = 0;
    for (int32_t t = 0; t < count; t++) {
      if (t % 200 == 0) {
        int st = presolve_report_progress(env, lp, progress);
        if (st) return st;
      }
      const int32_t j = w->order[t];
      // The order was fixed at the start of the pass, and earlier substitutions may have emptied
      // or filled this column since.
      if (pd->col_active[j] < 1 || pd->col_active[j] > 3) continue;
      if (pd->col_keep && (pd->col_keep[j] & KEEP_STRUCT)) continue;
      int st = column_try(env, pd, w, j, allow_inequality, &next_len, ticks);
      if (st < 0) return -st;
      done += st;
    }
    int st = presolve_report_progress(env, lp, progress);
    if (st) return st;
    if (done == 0) break;
    if (!lists) {
      len = first_col_list(pd, w, ticks);
      continue;
    }
    // Next list: the listed columns touched by a substitution.
    signed char *cm = col_mark(pd);
    int32_t out = 0;
    for (int32_t t = 0; t < next_len; t++) {
      const int32_t j = pd->wl_b_cols[t];
      // Columns touched in this pass and still holding entries are listed again. The others lose
      // their odd bit, 3 becoming 2 and 1 becoming 0, so a later touch can append them.
      if (cm[j] == 5 && pd->col_active[j] > 0) {
        cm[j] = 3;
        pd->wl_b_cols[out++] = j;
      } else if (cm[j] == 5) {
        cm[j] = 2;
      } else {
        cm[j] = (signed char)(cm[j] & ~1);
      }
    }
    pd->wl_b_col_count = out;
    for (int32_t t = 0; t < out; t++) w->merge_idx[t] = pd->wl_b_cols[t];
    len = out;
    tick_add(ticks, 2ull * (uint64_t)next_len + 1);
  }
  return 0;
}

// The row phase goes first, and the marks it leaves tell the column phase where to look. An error
// ends the run before the final refresh.
int agg_kernel(Environment *env, Problem *lp, PresolveData *pd, AggWork *w, Stopwatch *progress,
               int allow_inequality, TickCounter *ticks) {
  int st = row_phase(env, lp, pd, w, progress, ticks);
  if (!st) st = column_phase(env, lp, pd, w, progress, allow_inequality, ticks);
  if (st) return st;
  const int32_t m = pd->row_count - pd->qp_tail_count;
  // Brings rows that are still dirty up to date, so the counts and activity bounds match the
  // reduced matrix on return.
  for (int32_t i = 0; i < m; i++)
    if (w->row_dirty[i] && pd->row_active[i] >= 0) refresh(pd, w, i, ticks);
  return 0;
}

// Both entry arrays get the longer length, which becomes nnz_capacity.
int equalize_arrays(PresolveData *pd, const AggWork *w) {
  // The stores carry the current array lengths, which can differ between the row and the column
  // copy.
  const int64_t len = std::max(w->rows.size, w->cols.size);
  int st = 0;
  if (w->rows.size < len) {
    st = pre_realloc(&pd->row_ind, len);
    if (!st) st = pre_realloc(&pd->row_val, len);
  }
  if (!st && w->cols.size < len) {
    st = pre_realloc(&pd->col_ind, len);
    if (!st) st = pre_realloc(&pd->col_val, len);
  }
  if (!st) pd->nnz_capacity = len;
  return st;
}

}  // namespace

// Returns 0 without doing anything when there is no presolve data or the matrix has no rows or
// columns.
int agg_aggregate(Environment *env, Problem *lp, Stopwatch *progress, int allow_inequality) {
  if (!lp || !lp->presolve) return 0;
  PresolveData *pd = lp->presolve;
  if (pd->row_count <= 0 || pd->col_count <= 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  AggWork w;
  int st = agg_setup(pd, &w, ticks);
  if (!st) st = agg_kernel(env, lp, pd, &w, progress, allow_inequality, ticks);
  // The arrays may have moved and grown; whatever happened, the matrix is
  // brought back to a consistent two-copy layout.
  int st2 = equalize_arrays(pd, &w);
  if (!st2 && w.rows.slots) {
    // Sets each row's end right behind its last entry, with removed rows counted as empty, before
    // the layout is packed.
    for (int32_t i = 0; i < pd->row_count; i++)
      pd->row_end[i] = pd->row_beg[i] + (pd->row_active[i] > 0 ? pd->row_active[i] : 0);
    st2 = presolve_compact_matrix(pd, ticks);
  }
  work_free(&w);
  // The first error is reported, even if restoring the layout failed as well.
  return st ? st : st2;
}
