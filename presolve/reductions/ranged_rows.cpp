// Room for new columns in the working problem, the undo record of a column
// whose value postsolve reads off a row, and ranged rows: two parallel
// inequality rows bounding one linear form from both sides become one
// equality row plus a bounded range column.
#include <cstdio>
#include <cstring>

#include "presolve/reductions/reduction_helpers.h"
#include "presolve/working/column_lattice.h"
#include "presolve/working/working_problem_utilities.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/postsolve/postsolve_records.h"

using namespace prered;

namespace {

// Zeroes the unused tail [used, old_cap) before the realloc, so stale values there are not carried
// along as if they were fresh. Entries from old_cap up are not written here; a caller that needs a
// value in them sets it. A null array is an optional one that is not in use and counts as success.
// *array changes only once the realloc has succeeded.
template <class T>
int grow_array(T **array, int64_t used, int64_t old_cap, int64_t new_cap, TickCounter *ticks) {
  if (!*array) return 0;
  if (old_cap > used) std::memset(*array + used, 0, static_cast<size_t>(old_cap - used) * sizeof(T));
  uint64_t bytes = new_cap > 0 ? static_cast<uint64_t>(new_cap) * sizeof(T) : 1;
  T *p = static_cast<T *>(mem_realloc(*array, bytes));
  if (!p) return ZRVERR_NO_MEMORY;
  *array = p;
  tick_add(ticks, static_cast<uint64_t>(old_cap > used ? old_cap - used : 0) / 4 + 1);
  return 0;
}

}  // namespace

// The template has internal linkage, so these typed wrappers are what other translation units can
// call.
int presolve_grow_array_i64(int64_t **array, int64_t used, int64_t old_cap, int64_t new_cap, TickCounter *ticks) {
  return grow_array(array, used, old_cap, new_cap, ticks);
}
int presolve_grow_array_f64(double **array, int64_t used, int64_t old_cap, int64_t new_cap, TickCounter *ticks) {
  return grow_array(array, used, old_cap, new_cap, ticks);
}
int presolve_grow_array_i32(int32_t **array, int64_t used, int64_t old_cap, int64_t new_cap, TickCounter *ticks) {
  return grow_array(array, used, old_cap, new_cap, ticks);
}

// Makes room for n more columns but leaves col_count alone: the caller fills the new columns and
// then raises the count. A negative n, or a total beyond the int32 range, gives 1012. If the
// capacity already suffices, just the lattice is resized.
int presolve_grow_columns(PresolveData *d, int32_t n, TickCounter *ticks) {
  if (n < 0 || n > 2147483647LL - d->col_count) return 1012;
  int64_t m = d->col_count + n, c0 = d->col_capacity, cc = d->col_count;
  if (m <= c0) return d->col_lattice ? prop_lattice_resize(d->col_lattice, static_cast<int32_t>(m), ticks) : 0;
  // With 100 rows and orig_struct_cols 200 the first target is 250. A need of 240 takes 250, a
  // need of 260 takes 300, and a need of 350 takes exactly 350. In each case g >= m > c0, so the
  // arrays really grow.
  int64_t g = d->row_count / 2 + d->orig_struct_cols;
  if (m > g) g = m > static_cast<int64_t>(d->row_count) + d->orig_struct_cols
                     ? m
                     : static_cast<int64_t>(d->row_count) + d->orig_struct_cols;
  if (g > 2147483647LL) g = m;
  // The status is sticky: after the first failure the later steps are skipped. col_capacity is
  // raised only when all of them have succeeded, so arrays that did grow are merely larger than
  // the recorded capacity.
  int st = 0;
  auto f64 = [&](double **a) {
    if (!st) st = grow_array(a, cc, c0, g, ticks);
  };
  auto i32 = [&](int32_t **a) {
    if (!st) st = grow_array(a, cc, c0, g, ticks);
  };
  auto chr = [&](char **a) {
    if (!st) st = grow_array(a, cc, c0, g, ticks);
  };
  // The start arrays hold one entry more than there are columns, hence the + 1 on the used count
  // and on both capacities.
  if (!st) st = grow_array(&d->col_beg, cc + 1, c0 + 1, g + 1, ticks);
  if (!st) st = grow_array(&d->q_beg, cc + 1, c0 + 1, g + 1, ticks);
  if (!st) st = grow_array(&d->col_end, cc, c0, g, ticks);
  i32(&d->col_len);
  f64(&d->col_lb);
  f64(&d->col_ub);
  f64(&d->col_obj);
  i32(&d->q_len);
  f64(&d->q_diag);
  chr(&d->col_type);
  i32(&d->col_status);
  i32(&d->col_active);
  i32(&d->col_keep);
  chr(&d->wl_a_col_mark);
  chr(&d->wl_b_col_mark);
  i32(&d->wl_a_cols);
  i32(&d->wl_b_cols);
  // This array is enlarged only if the row capacity does not already cover g. Passing g as the
  // used count as well means nothing is cleared.
  if (!st && d->wl_extra && d->row_capacity < g) st = grow_array(&d->wl_extra, g, g, g, ticks);
  bool had_growth = d->col_growth != nullptr;
  f64(&d->col_growth);
  if (!st && had_growth)
    for (int64_t j = cc; j < g; j++) d->col_growth[j] = 1.0;
  // The reference point keeps one value per working column.
  if (!st && d->ref_solution) st = grow_array(&d->ref_solution, cc, cc, g, ticks);
  // Names: 17 bytes of room per added column.
  if (!st && d->col_name) {
    char **names = d->col_name;
    // End of the last name in the pool, terminator included. It is the maximum over all names
    // because they need not lie in column order.
    int64_t used = 0;
    for (int64_t j = 0; j < cc; j++)
      if (names[j]) {
        int64_t e = (names[j] - d->col_name_pool) + static_cast<int64_t>(std::strlen(names[j])) + 1;
        if (e > used) used = e;
      }
    st = grow_array(&d->col_name, cc, c0, g, ticks);
    // The bytes in use plus 17 for each added column slot: with c0 = 100, g = 150 and used = 900
    // this is 900 + 50 * 17 = 1750.
    int64_t want = g * 17 + used - c0 * 17;
    if (!st && want > d->col_name_pool_size) {
      char *old = d->col_name_pool;
      if (old && d->col_name_pool_size > used)
        std::memset(old + used, 0, static_cast<size_t>(d->col_name_pool_size - used));
      char *pool = static_cast<char *>(mem_realloc(old, static_cast<uint64_t>(want)));
      if (!pool) {
        st = ZRVERR_NO_MEMORY;
      } else {
        // Names are pointers into the pool, and the realloc may move it, so each one is rebased by
        // its offset from the old start.
        for (int64_t j = 0; j < cc; j++)
          if (d->col_name[j]) d->col_name[j] = pool + (d->col_name[j] - old);
        d->col_name_pool = pool;
        d->col_name_pool_size = want;
      }
    }
  }
  // A private copy's original bounds: the lower half, then the upper half
  // at the capacity, so the upper half moves with it, and the original-bound
  // views point into the new block. Appended columns have no original
  // bounds (infinite).
  if (!st && d->copy_orig_bounds) {
    // A plain realloc would leave the upper bounds at offset c0, while readers expect them at the
    // new capacity. With c0 = 100 and g = 150 they move from offset 100 to offset 150.
    double *b = pre_calloc<double>(2 * g);
    if (!b) {
      st = ZRVERR_NO_MEMORY;
    } else {
      double *old = d->copy_orig_bounds;
      std::memcpy(b, old, sizeof(double) * static_cast<size_t>(cc));
      std::memcpy(b + g, old + c0, sizeof(double) * static_cast<size_t>(cc));
      for (int64_t j = cc; j < g; ++j) b[j] = -PRE_INF, b[g + j] = PRE_INF;
      // A view is redirected only if it pointed into the old private block; one that points
      // elsewhere keeps its target.
      if (d->orig_lb == old) d->orig_lb = b;
      if (d->orig_ub == old + c0) d->orig_ub = b + g;
      mem_free(&d->copy_orig_bounds);
      d->copy_orig_bounds = b;
    }
  }
  if (!st) {
    if (d->fixed_values) {
      // Added entries are not given a value here, so whoever appends a column has to set its own,
      // as presolve_ranged_rows does.
      double *p = static_cast<double *>(mem_realloc(d->fixed_values, static_cast<uint64_t>(g) * sizeof(double)));
      if (!p) st = ZRVERR_NO_MEMORY;
      else d->fixed_values = p;
    }
  }
  if (!st && d->col_bound_mark) {
    char *p = static_cast<char *>(mem_realloc(d->col_bound_mark, static_cast<uint64_t>(g)));
    if (!p) st = ZRVERR_NO_MEMORY;
    else d->col_bound_mark = p;
  }
  if (st) return st;
  // The crush caches are rebuilt at the new size on their next use.
  mem_free(&d->crush_map);
  mem_free(&d->reverse_col_map);
  d->col_capacity = static_cast<int32_t>(g);
  return d->col_lattice ? prop_lattice_resize(d->col_lattice, static_cast<int32_t>(m), ticks) : 0;
}

// Stores what is needed to compute the column later as rhs plus factor times the row's activity
// over its other active columns. With factor -1 and the row 2x + 3y, rhs 10, it stores 10, -2 and
// -3, so x = 1, y = 2 gives 10 - 2 - 6 = 2. A negative row stores the value 0 with no column
// entries.
int presolve_record_slack_column(PresolveData *d, int32_t row, int32_t col, TickCounter *ticks, double factor) {
  // One slot for the head entry plus one per active entry of the row; a negative active count is
  // treated as zero.
  int64_t room = row < 0 ? 1 : static_cast<int64_t>(d->row_active[row] > 0 ? d->row_active[row] : 0) + 1;
  double rhs = row < 0 ? 0.0 : d->row_rhs[row];
  int32_t *ind;
  double *val;
  int32_t *count;
  // An LP gets a full record whose head entry names the row, or -5 without one. A MIP gets a light
  // record that carries the column and the rhs, and its head entry is -5 whatever the row.
  if (!d->is_mip) {
    PostsolveRecord *rec = nullptr;
    if (presolve_push_record(d, room, &rec, 25, col, 0, rhs, 0.0, 0.0)) return ZRVERR_NO_MEMORY;
    ind = rec->ind, val = rec->val, count = &rec->count;
    ind[0] = row < 0 ? -5 : row;
  } else {
    LightPostsolveRecord *lr = nullptr;
    if (presolve_push_light_record(d, room, &lr)) return ZRVERR_NO_MEMORY;
    lr->col = col;
    lr->value = rhs;
    ind = lr->ind, val = lr->val, count = &lr->count;
    ind[0] = -5;
  }
  val[0] = 0.0;
  int32_t n = 1;
  if (row >= 0) {
    // The test against room keeps the writes inside the record even if the row holds more live
    // entries than its active count says. The count stored at the end is the number actually
    // written.
    for (int64_t k = d->row_beg[row]; k < d->row_end[row] && n < room; k++) {
      int32_t j = d->row_ind[k];
      if (j == col || d->col_active[j] <= 0) continue;
      ind[n] = j;
      val[n] = factor * d->row_val[k];
      n++;
    }
    tick_add(ticks, 4 * static_cast<uint64_t>(d->row_end[row] - d->row_beg[row]) + 1);
  }
  *count = n;
  return 0;
}


// For each kept pair, row A gains a range column and becomes an equality, while row B is dropped.
// The order matters: columns are grown first, then undo records are written from the still
// unchanged rows, then the column-wise copy is edited, and the row-wise copy is rebuilt last.
int presolve_ranged_rows(Environment *env, Problem *lp) {
  PresolveData *d = lp->presolve;
  TickCounter *ticks = ticks_of(env);
  int32_t npairs = d->range_pair_count;
  if (npairs <= 0 || !d->range_pair_row_a) return 0;
  // A scratch copy of the senses, filled only for rows that occur in a pair. Marking rows as taken
  // happens here, so row_sense keeps the true values needed later.
  char *sense = static_cast<char *>(mem_alloc(static_cast<uint64_t>(d->row_count) + 1));
  if (!sense) return ZRVERR_NO_MEMORY;
  for (int32_t l = 0; l < npairs; l++) {
    sense[d->range_pair_row_a[l]] = d->row_sense[d->range_pair_row_a[l]];
    sense[d->range_pair_row_b[l]] = d->row_sense[d->range_pair_row_b[l]];
  }
  // Every row takes part in at most one kept pair.
  int32_t k = 0;
  for (int32_t l = 0; l < npairs; l++) {
    int32_t a = d->range_pair_row_a[l], b = d->range_pair_row_b[l];
    // The scratch 'E' covers both real equalities and rows claimed by an earlier pair. The pairs
    // (1,2), (2,3), (4,5) shrink to (1,2), (4,5), because row 2 is taken when the second one is
    // reached.
    if (sense[a] == 'E' || sense[b] == 'E' || d->row_active[a] <= 0 || d->row_active[b] <= 0) continue;
    sense[a] = sense[b] = 'E';
    d->range_pair_row_a[k] = a;
    d->range_pair_row_b[k] = b;
    d->range_pair_ratio[k] = d->range_pair_ratio[l];
    k++;
  }
  mem_free(&sense);
  d->range_pair_count = k;
  if (k == 0) return 0;
  // Growing comes before any record or row change, so a failure here has altered nothing but the
  // pair list.
  int st = presolve_grow_columns(d, k, ticks);
  if (st) return st;
  int32_t c0 = d->col_count;
  for (int32_t l = 0; l < k; l++) {
    int32_t a = d->range_pair_row_a[l], b = d->range_pair_row_b[l];
    double r = d->range_pair_ratio[l];
    // The record is taken before the new column is in row A, so it lists the old columns alone.
    if ((st = presolve_record_slack_column(d, a, c0 + l, ticks, -1.0))) return st;
    if (!d->is_mip) {
      PostsolveRecord *rec = nullptr;
      if (presolve_push_record(d, 3, &rec, 22, a, 3, 0.0, 0.0, 0.0)) return ZRVERR_NO_MEMORY;
      // Both original senses and the ratio are saved now, because the sense of row A is
      // overwritten with 'E' further down.
      rec->ind[0] = static_cast<unsigned char>(d->row_sense[a]), rec->val[0] = 0.0;
      rec->ind[1] = static_cast<unsigned char>(d->row_sense[b]), rec->val[1] = 0.0;
      rec->ind[2] = b, rec->val[2] = r;
    }
    if ((st = presolve_drop_redundant_row(env, d, b))) return st;
    if (d->wl_mode != 0 && d->wl_b_row_mark) d->wl_b_row_mark[a] = 3;
    d->row_status[b] = -3;
  }
  // Compact the old columns to their entries in kept rows.
  for (int32_t j = 0; j < c0; j++) {
    int64_t p = d->col_beg[j];
    if (d->col_active[j] < 1) {
      d->col_end[j] = p;
      if (d->col_len) d->col_len[j] = 0;
      continue;
    }
    // The write position p never passes the read position q, so the entries can be moved in place
    // and keep their order. Afterwards col_active serves as the length, so it has to agree with
    // the number of entries kept.
    for (int64_t q = d->col_beg[j]; q < d->col_end[j]; q++) {
      if (d->row_active[d->col_ind[q]] <= 0) continue;
      d->col_ind[p] = d->col_ind[q];
      d->col_val[p] = d->col_val[q];
      p++;
    }
    d->col_end[j] = p;
    if (d->col_len) d->col_len[j] = d->col_active[j];
  }
  // Append the range columns after the last column's entries.
  int64_t pos = 0;
  for (int32_t j = 0; j < c0; j++)
    if (d->col_end[j] > pos) pos = d->col_end[j];
  if (pos + k > d->nnz_capacity) {
    // Pack the columns: the removed rows B free at least one entry per pair.
    if ((st = presolve_compact_columns(env, d, 1))) return st;
    pos = 0;
    for (int32_t j = 0; j < c0; j++)
      if (d->col_end[j] > pos) pos = d->col_end[j];
    if (pos + k > d->nnz_capacity) return ZRVERR_NO_MEMORY;
  }
  for (int32_t l = 0; l < k; l++) {
    int32_t a = d->range_pair_row_a[l], b = d->range_pair_row_b[l];
    double r = d->range_pair_ratio[l];
    int32_t c = c0 + l;
    d->col_beg[c] = pos;
    d->col_ind[pos] = a;
    d->col_val[pos] = 1.0;
    pos++;
    d->col_end[c] = pos;
    d->col_beg[c + 1] = pos;
    d->row_active[a] += 1;
    if (d->col_len) d->col_len[c] = 1;
    d->col_active[c] = 1;
    // K is the width of the range, signed by the sense of A, where the form of A is r times that
    // of B. Take x + y <= 10 as A and -2x - 2y <= -8 as B: r = -0.5 and K = 10 - 4 = 6, giving x +
    // y + s = 10 with 0 <= s <= 6. At s = 6 the form equals 4, the limit set by B. For a 'G' row K
    // goes into the lower bound instead.
    double K = d->row_rhs[a] - r * d->row_rhs[b];
    if (d->row_sense[a] == 'L') {
      d->col_lb[c] = 0.0, d->col_ub[c] = K;
      // The range column can raise the largest activity by K and the smallest by 0, so one side
      // changes. The factor rounds away from zero, which keeps the bound on the outer side.
      d->row_max_act[a] += K * kUp;
    } else {
      d->col_lb[c] = K, d->col_ub[c] = 0.0;
      d->row_min_act[a] += K * kUp;
    }
    if (d->ref_solution) {
      double act = 0.0;
      // The row-wise copy does not contain the new column yet, so act covers the old columns only,
      // and the reference value of the range column is what is left of the rhs.
      for (int64_t q = d->row_beg[a]; q < d->row_end[a]; q++)
        if (d->col_active[d->row_ind[q]] > 0) act += d->row_val[q] * d->ref_solution[d->row_ind[q]];
      d->ref_solution[c] = d->row_rhs[a] - act;
    }
    // Set only after the bounds have been chosen, since that choice reads the old sense.
    d->row_sense[a] = 'E';
    d->col_obj[c] = 0.0;
    d->col_status[c] = 0;
    if (d->col_type) d->col_type[c] = 'C';
    if (d->col_keep) d->col_keep[c] = 0;
    if (d->q_beg && d->q_len) {
      d->q_beg[c] = c > 0 ? d->q_beg[c - 1] + d->q_len[c - 1] : 0;
      d->q_len[c] = 0;
    }
    if (d->q_diag) d->q_diag[c] = 0.0;
    if (d->col_growth) d->col_growth[c] = 1.0;
    if (d->fixed_values) d->fixed_values[c] = 1e75;
    if (d->col_bound_mark) d->col_bound_mark[c] = 0;
    if (d->col_name && d->col_name_pool) {
      int64_t used = 0;
      // The scan includes names given earlier in this loop, so each new name starts after the
      // previous one. Row 12 gives "Rg12", 5 bytes with the terminator, and even a ten-digit row
      // index fits in the 17 bytes.
      for (int32_t j = 0; j < c; j++)
        if (d->col_name[j]) {
          int64_t e = (d->col_name[j] - d->col_name_pool) + static_cast<int64_t>(std::strlen(d->col_name[j])) + 1;
          if (e > used) used = e;
        }
      char *slot = d->col_name_pool + used;
      std::snprintf(slot, static_cast<size_t>(d->col_name_pool_size - used < 17 ? d->col_name_pool_size - used : 17),
                    "Rg%lld", static_cast<long long>(a));
      d->col_name[c] = slot;
    }
    if (d->wl_mode != 0) {
      if (d->wl_a_col_mark) d->wl_a_col_mark[c] = 0;
      if (d->wl_b_col_mark && d->wl_b_cols) {
        d->wl_b_cols[d->wl_b_col_count++] = c;
        d->wl_b_col_mark[c] = 3;
      }
    }
  }
  // The count rises only after every new column is complete; until then the loops over old columns
  // stop at c0.
  d->cols_added += k;
  d->col_count += k;
  if (d->col_lattice && (st = prop_lattice_resize(d->col_lattice, d->col_count, ticks))) return st;
  // Rebuild the row-wise copy from the new column-wise copy.
  int32_t *cnt = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(d->row_count) + 1, sizeof(int32_t)));
  if (!cnt) return ZRVERR_NO_MEMORY;
  // Counting from the columns picks up the new range entries and leaves out those of dropped rows,
  // which the compaction has removed.
  for (int32_t j = 0; j < d->col_count; j++)
    for (int64_t q = d->col_beg[j]; q < d->col_end[j]; q++) cnt[d->col_ind[q]]++;
  presolve_build_row_copy(d->row_count, d->col_count, cnt, d->col_beg, d->col_end, d->col_ind, 0.0, d->col_val,
                          d->row_beg, d->row_end, d->row_ind, d->row_val, ticks);
  mem_free(&cnt);
  return 0;
}
