// Matrix utilities of the working problem: the row-wise copy, appended rows
// and columns, room for non-zeros, row activity bounds (full recomputation,
// one row, incremental bound changes), compaction of both matrix copies,
// and the resizing of the arrays the reduced problem takes over.
#include "presolve/working/working_problem_utilities.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstring>

#include "model/glue.h"
#include "presolve/working/column_lattice.h"
#include "presolve/driver/presolve_finish.h"
#include "runtime/mt/team.h"
#include "runtime/util.h"

// ---------------------------------------------------------------------------
// Messages.
Channel *pre_summary_channel(Environment *env) {
  // Null means stay silent, so callers have to test the channel before printing, as
  // presolve_fix_column_at_bound does.
  if (!env || kParamPresolveDisplay.get(env) == 0) return nullptr;
  return env->chan_results;
}
Channel *pre_findings_channel(Environment *env, const PresolveData *pd) {
  if (pd->origin != 0 || pd->quiet) return nullptr;
  return pre_summary_channel(env);
}
const char *pre_row_name(Environment *env, const PresolveData *pd, int32_t row) {
  return util_row_name(env, pd->row_name, pd->row_count, row);
}
const char *pre_col_name(Environment *env, const PresolveData *pd, int32_t col) {
  return util_col_name(env, pd->col_name, pd->col_count, col);
}

// ---------------------------------------------------------------------------
// Names in a pool with reserved room.
char *pre_names_end(char **names, int32_t count, char *pool) {
  if (count <= 0) return pool;
  // Relies on the names lying in the pool in index order: the byte behind the last name's
  // terminator is then the first free one.
  const char *last = names[count - 1];
  return const_cast<char *>(last) + std::strlen(last) + 1;
}

// Writes prefix and number as one name and returns the place for the next. "x" with 12 is three
// characters, needs four bytes with its terminator and returns at + 4. The name fits only if its
// length is strictly below the remaining room.
char *pre_append_name(char *pool, int64_t pool_size, char **slot, char *at, const char *prefix, long long number) {
  const int64_t room = pool + pool_size - at;
  const int w = std::snprintf(at, room > 0 ? static_cast<size_t>(room) : 0, "%s%lld", prefix, number);
  *slot = at;
  return (w >= 0 && w < room) ? at + w + 1 : at;
}

// ---------------------------------------------------------------------------
// Large blocks.
namespace {

// The whole pages of `page` bytes (a power of two) that lie inside
// [p, p + bytes): their start in *first and their length in *len, 0 when
// the block holds none.
void whole_pages(void *p, uint64_t bytes, uint64_t page, char **first, uint64_t *len) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  // The start is rounded up and the end down. A block of 10000 bytes at address 5000 with
  // 4096-byte pages gives 8192 and 12288, so exactly one whole page.
  const uintptr_t b = (a + page - 1) & ~static_cast<uintptr_t>(page - 1);
  const uintptr_t e = (a + bytes) & ~static_cast<uintptr_t>(page - 1);
  *first = reinterpret_cast<char *>(b);
  *len = e > b ? e - b : 0;
}

// 2 MB, used both as the large-page size and as the smallest block worth prefaulting.
constexpr uint64_t kLargePage = uint64_t{1} << 21;

}  // namespace

void pre_prefault(void *p, uint64_t bytes) {
  if (!p || bytes < kLargePage) return;
  char *first;
  uint64_t len;
  // Large pages where the kernel grants them: one fault and one TLB entry
  // per 2 MB instead of 512.
  whole_pages(p, bytes, kLargePage, &first, &len);
  // This has to come before the populate step, as pages already faulted in small gain nothing from
  // it at fault time. Both results are ignored because the block is usable without either.
  if (len) (void)madvise(first, len, MADV_HUGEPAGE);
  // Every page faulted in at once, writable, contents kept. A kernel
  // without this advice refuses it, and the pages then come one fault at a
  // time as they are written.
  const long sys_page = sysconf(_SC_PAGESIZE);
  // The second range is wider than the first: it also covers the ends of the block that fill no
  // large page.
  whole_pages(p, bytes, sys_page > 0 ? static_cast<uint64_t>(sys_page) : 4096, &first, &len);
#ifdef MADV_POPULATE_WRITE
  if (len) (void)madvise(first, len, MADV_POPULATE_WRITE);
#endif
}

// ---------------------------------------------------------------------------
// Row-wise copy.
namespace {

// Rows laid out back to back with the room row_cnt reserves; every row
// starts empty (end = start).
void lay_out_rows(int32_t nrows, const int32_t *row_cnt, int64_t *row_beg, int64_t *row_end) {
  // row_beg needs nrows + 1 places for the closing offset. A row with count 0 or below gets no
  // room, and each_entry skips such rows.
  int64_t p = 0;
  for (int32_t i = 0; i < nrows; ++i) {
    row_beg[i] = row_end[i] = p;
    if (row_cnt[i] > 0) p += row_cnt[i];
  }
  row_beg[nrows] = p;
}

// Entries of the columns [c0, c1) that qualify for the copy.
template <class Fn>
void each_entry(int32_t c0, int32_t c1, const int32_t *row_cnt, const int64_t *col_beg, const int64_t *col_end,
                const int32_t *col_ind, double threshold, const double *col_val, Fn &&fn) {
  for (int32_t j = c0; j < c1; ++j)
    for (int64_t k = col_beg[j]; k < col_end[j]; ++k) {
      const int32_t r = col_ind[k];
      const double a = col_val[k];
      // Written as a negated comparison, so a NaN coefficient is dropped along with the small
      // ones. The counting and the placing walk both go through this test and therefore see the
      // same entries.
      if (!(std::fabs(a) > threshold) || row_cnt[r] <= 0) continue;
      fn(r, j, a);
    }
}

// Neighbouring blocks share their boundary, so nothing is skipped or taken twice: 10 items over 4
// threads give [0,2), [2,5), [5,7) and [7,10). The 64-bit n keeps the product from overflowing.
void block_of(int64_t n, int k, int T, int32_t *first, int32_t *end) {
  *first = static_cast<int32_t>(n * k / T);
  *end = static_cast<int32_t>(n * (k + 1) / T);
}

}  // namespace

int presolve_row_copy_threads(Environment *env, int32_t nrows, int64_t nnz) {
  const int T = team_section_now(env, 2 * static_cast<uint64_t>(nnz > 0 ? nnz : 0));
  // The table of per-block row offsets is kept to a quarter of an entry per
  // non-zero.
  const int64_t most = nrows > 0 ? nnz / (4 * static_cast<int64_t>(nrows)) : T;
  return T < most ? T : (most > 1 ? static_cast<int>(most) : 1);
}

// Builds the row-wise copy in parallel by counting, turning the counts into offsets, and placing.
// row_cnt must be no smaller than the number of entries that qualify in a row, since the layout
// reserves just that room and a longer row would run into the next one.
void presolve_build_row_copy_team(Environment *env, int threads, int32_t nrows, int32_t ncols, const int32_t *row_cnt,
                                  const int64_t *col_beg, const int64_t *col_end, const int32_t *col_ind,
                                  double threshold, const double *col_val, int64_t *row_beg, int64_t *row_end,
                                  int32_t *row_ind, double *row_val, TickCounter *ticks) {
  lay_out_rows(nrows, row_cnt, row_beg, row_end);
  // Charged before the thread count is settled and from the matrix sizes alone, so the ticks do
  // not depend on how many threads run.
  int64_t work = nrows;
  for (int32_t j = 0; j < ncols; ++j) work += col_end[j] - col_beg[j] + 1;
  tick_add(ticks, static_cast<uint64_t>(2 * work));
  const int T = threads >= ncols ? 1 : threads < TEAM_BLOCKS_MAX ? threads : TEAM_BLOCKS_MAX;
  // One block per thread: block t counts its entries per row, the counts
  // become each block's starting place inside every row, and block t places
  // its entries there. Rows keep their columns in increasing order as in
  // the serial walk, so the copy is the same bit for bit.
  int32_t *place = T > 1 ? static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(T) *
                                                              static_cast<uint64_t>(nrows > 0 ? nrows : 1)))
                         : nullptr;
  // Also the way out when the table cannot be allocated: the serial walk needs no extra memory and
  // gives the same copy. row_end serves as the write cursor of each row.
  if (!place) {
    each_entry(0, ncols, row_cnt, col_beg, col_end, col_ind, threshold, col_val, [&](int32_t r, int32_t j, double a) {
      row_ind[row_end[r]] = j;
      row_val[row_end[r]] = a;
      ++row_end[r];
    });
    return;
  }
  team_blocks(env, T, [&](int k, int TT) {
    int32_t *own = place + static_cast<int64_t>(k) * nrows;
    std::memset(own, 0, sizeof(int32_t) * static_cast<size_t>(nrows));
    int32_t c0, c1;
    block_of(ncols, k, TT, &c0, &c1);
    each_entry(c0, c1, row_cnt, col_beg, col_end, col_ind, threshold, col_val,
               [&](int32_t r, int32_t, double) { ++own[r]; });
  });
  team_blocks(env, T, [&](int k, int TT) {
    int32_t r0, r1;
    block_of(nrows, k, TT, &r0, &r1);
    // Each thread turns the counts of its own rows into starting places. If three blocks counted
    // 2, 0 and 3 entries for a row, they start at 0, 2 and 2, and the row ends at row_beg + 5.
    for (int32_t i = r0; i < r1; ++i) {
      int32_t at = 0;
      for (int t = 0; t < TT; ++t) {
        int32_t &c = place[static_cast<int64_t>(t) * nrows + i];
        const int32_t n = c;
        c = at;
        at += n;
      }
      row_end[i] = row_beg[i] + at;
    }
  });
  team_blocks(env, T, [&](int k, int TT) {
    int32_t *own = place + static_cast<int64_t>(k) * nrows;
    int32_t c0, c1;
    block_of(ncols, k, TT, &c0, &c1);
    each_entry(c0, c1, row_cnt, col_beg, col_end, col_ind, threshold, col_val, [&](int32_t r, int32_t j, double a) {
      // The blocks have disjoint ranges inside each row, so threads write to the same row without
      // locking. This holds only if the columns are split exactly as in the counting step.
      const int64_t at = row_beg[r] + own[r]++;
      row_ind[at] = j;
      row_val[at] = a;
    });
  });
  mem_free(&place);
}

void presolve_build_row_copy(int32_t nrows, int32_t ncols, const int32_t *row_cnt, const int64_t *col_beg,
                             const int64_t *col_end, const int32_t *col_ind, double threshold, const double *col_val,
                             int64_t *row_beg, int64_t *row_end, int32_t *row_ind, double *row_val,
                             TickCounter *ticks) {
  // A null environment is fine here: with one thread no table is allocated, and the serial walk
  // returns before the team is used.
  presolve_build_row_copy_team(nullptr, 1, nrows, ncols, row_cnt, col_beg, col_end, col_ind, threshold, col_val,
                               row_beg, row_end, row_ind, row_val, ticks);
}

// ---------------------------------------------------------------------------
// Appending columns and rows.
int presolve_add_columns(Environment *env, PresolveData *pd, int32_t n, const char *type, TickCounter *ticks,
                         const double *obj, const double *lb, const double *ub) {
  if (n <= 0) return 0;
  // Growing comes first because it may move the arrays; the end offset and the name pool position
  // are read only afterwards.
  int st = presolve_grow_columns(pd, n, ticks);
  if (st) return st;
  const char t = type ? *type : 'C';
  // The new columns are empty and start where the last column ends. Entries can be written there
  // once presolve_reserve_nonzeros has made room.
  const int64_t end = pd->col_count > 0 ? pd->col_end[pd->col_count - 1] : 0;
  char *pool_end = pd->col_name ? pre_names_end(pd->col_name, pd->col_count, pd->col_name_pool) : nullptr;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = pd->col_count + k;
    pd->col_beg[j] = pd->col_end[j] = end;
    // Keeps the closing offset valid after each column, so col_beg needs one place more than there
    // are columns.
    pd->col_beg[j + 1] = end;
    pd->col_len[j] = 0;
    pd->col_active[j] = 0;
    pd->col_obj[j] = obj ? obj[k] : 0.0;
    pd->col_lb[j] = lb ? lb[k] : 0.0;
    pd->col_ub[j] = ub ? ub[k] : PRE_INF;
    if (pd->fixed_values) pd->fixed_values[j] = 1e75;
    if (pd->col_growth) pd->col_growth[j] = 1.0;
    pd->col_status[j] = 0;
    if (pd->col_type) pd->col_type[j] = t;
    if (pd->wl_a_col_mark) pd->wl_a_col_mark[j] = 0;
    if (pd->wl_b_col_mark) pd->wl_b_col_mark[j] = 0;
    if (pd->col_bound_mark) pd->col_bound_mark[j] = 0;
    if (pd->col_keep) pd->col_keep[j] = 0;
    if (pool_end)
      pool_end = pre_append_name(pd->col_name_pool, pd->col_name_pool_size, &pd->col_name[j], pool_end, "x", j + 1LL);
    if (pd->q_beg) {
      // The quadratic list starts right behind the previous column's list, with length 0.
      pd->q_beg[j] = j > 0 ? pd->q_beg[j - 1] + pd->q_len[j - 1] : 0;
      pd->q_len[j] = 0;
    }
    if (pd->q_diag) pd->q_diag[j] = 0.0;
  }
  pd->col_count += n;
  pd->cols_added += n;
  tick_add(ticks, static_cast<uint64_t>(4 * n + 1));
  // New integer columns change what the lattice data was built on, so its types are reset;
  // continuous ones leave it as it is.
  if (t != 'C' && pd->col_lattice) prop_lattice_reset_types(env, pd);
  return 0;
}

// Arrays the record does not hold (the working rows are freed once the
// reduced problem is built) stay absent.
int presolve_grow_rows(PresolveData *pd, int64_t want) {
  // Row indices are 32-bit, so a larger count could not be addressed.
  if (want > 2147483647LL) return ZRVERR_SIZE_LIMITS;
  // Grows to exactly the wanted size with no slack, so adding many rows in one call costs fewer
  // moves than adding them one by one.
  if (pd->row_capacity < want) {
    int st = 0;
    if (!st && pd->row_sense) st = pre_realloc(&pd->row_sense, want);
    if (!st && pd->row_rhs) st = pre_realloc(&pd->row_rhs, want);
    if (!st && pd->row_status) st = pre_realloc(&pd->row_status, want);
    if (!st && pd->row_beg) st = pre_realloc(&pd->row_beg, want + 1);
    if (!st && pd->row_end) st = pre_realloc(&pd->row_end, want);
    if (!st && pd->row_active) st = pre_realloc(&pd->row_active, want);
    if (!st && pd->row_max_act) st = pre_realloc(&pd->row_max_act, want);
    if (!st && pd->row_max_inf) st = pre_realloc(&pd->row_max_inf, want);
    if (!st && pd->row_min_act) st = pre_realloc(&pd->row_min_act, want);
    if (!st && pd->row_min_inf) st = pre_realloc(&pd->row_min_inf, want);
    if (!st && pd->row_int_count) st = pre_realloc(&pd->row_int_count, want);
    if (!st && pd->wl_a_row_mark) st = pre_realloc(&pd->wl_a_row_mark, want);
    if (!st && pd->wl_b_row_mark) st = pre_realloc(&pd->wl_b_row_mark, want);
    if (!st && pd->wl_a_rows) st = pre_realloc(&pd->wl_a_rows, want);
    if (!st && pd->wl_b_rows) st = pre_realloc(&pd->wl_b_rows, want);
    // Shared scratch for rows and columns, so it must not fall below the column capacity.
    if (!st && pd->wl_extra) st = pre_realloc(&pd->wl_extra, want > pd->col_capacity ? want : pd->col_capacity);
    if (!st && pd->range_pair_row_a) st = pre_realloc(&pd->range_pair_row_a, want);
    if (!st && pd->range_pair_row_b) st = pre_realloc(&pd->range_pair_row_b, want);
    if (!st && pd->row_dual_lb) st = pre_realloc(&pd->row_dual_lb, want);
    if (!st && pd->row_dual_ub) st = pre_realloc(&pd->row_dual_ub, want);
    if (!st && pd->row_name) {
      st = pre_realloc(&pd->row_name, want);
      // Room for 17 bytes per added name behind the names in use.
      const int64_t used = st ? 0 : pre_names_end(pd->row_name, pd->row_count, pd->row_name_pool) - pd->row_name_pool;
      // A generated name takes at most 12 bytes, a letter, ten digits and the terminator, so 17
      // per row is enough.
      const int64_t need = used + 17 * (want - pd->row_count);
      if (!st && pd->row_name_pool_size < need) {
        char *old = pd->row_name_pool;
        st = pre_realloc(&pd->row_name_pool, need);
        if (!st) {
          // A pool that moved leaves the name pointers aimed at the old block. Each is rebuilt
          // from its offset: a name 40 bytes into the old pool sits 40 bytes into the new one.
          if (pd->row_name_pool != old)
            for (int32_t i = 0; i < pd->row_count; ++i) pd->row_name[i] = pd->row_name_pool + (pd->row_name[i] - old);
          pd->row_name_pool_size = need;
        }
      }
    }
    if (st) return st;
    // Raised only once each array has grown, so the capacity never promises room that one of them
    // lacks.
    pd->row_capacity = static_cast<int32_t>(want);
  }
  return 0;
}

int presolve_add_rows(PresolveData *pd, int32_t n, const char *sense, TickCounter *ticks, const double *rhs) {
  if (n <= 0) return 0;
  // Added in 64 bits, so that the limit test in presolve_grow_rows sees the true sum and not a
  // wrapped one.
  const int64_t want = static_cast<int64_t>(pd->row_count) + n;
  if (int st = presolve_grow_rows(pd, want)) return st;
  const int64_t end = pd->row_count > 0 ? pd->row_end[pd->row_count - 1] : 0;
  char *pool_end = pd->row_name ? pre_names_end(pd->row_name, pd->row_count, pd->row_name_pool) : nullptr;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = pd->row_count + k;
    pd->row_beg[i] = pd->row_end[i] = end;
    pd->row_beg[i + 1] = end;
    pd->row_rhs[i] = rhs ? rhs[k] : 0.0;
    if (pd->row_dual_lb) pd->row_dual_lb[i] = -PRE_INF;
    if (pd->row_dual_ub) pd->row_dual_ub[i] = PRE_INF;
    pd->row_sense[i] = sense ? sense[k] : 'E';
    // A new row has no entries, and its zero activity matches that. Whoever fills in entries must
    // bring the count and the sums up to date, which presolve_refresh_row does for one row.
    pd->row_active[i] = 0;
    pd->row_max_act[i] = pd->row_min_act[i] = 0.0;
    pd->row_max_inf[i] = pd->row_min_inf[i] = 0;
    pd->row_status[i] = 0;
    if (pd->row_int_count) pd->row_int_count[i] = 0;
    if (pd->wl_a_row_mark) pd->wl_a_row_mark[i] = 0;
    if (pd->wl_b_row_mark) pd->wl_b_row_mark[i] = 0;
    if (pool_end)
      pool_end = pre_append_name(pd->row_name_pool, pd->row_name_pool_size, &pd->row_name[i], pool_end, "c", i + 1LL);
  }
  pd->row_count += n;
  pd->rows_added += n;
  tick_add(ticks, static_cast<uint64_t>(5 * n + 1));
  return 0;
}

int presolve_reserve_nonzeros(PresolveData *pd, int64_t extra) {
  int64_t last = 0;
  // Both matrix copies share one capacity, so the copy reaching further decides. Columns ending at
  // 90 and rows at 100 with 50 extra need 150 places in each of the four arrays.
  if (pd->col_count > 0 && pd->col_end[pd->col_count - 1] > last) last = pd->col_end[pd->col_count - 1];
  if (pd->row_count > 0 && pd->row_end[pd->row_count - 1] > last) last = pd->row_end[pd->row_count - 1];
  if (extra > INT64_MAX - last) return ZRVERR_SIZE_LIMITS;
  const int64_t needed = extra + last;
  if (pd->nnz_capacity >= needed) return 0;
  int st = pre_realloc(&pd->col_ind, needed);
  st = st ? st : pre_realloc(&pd->col_val, needed);
  st = st ? st : pre_realloc(&pd->row_ind, needed);
  st = st ? st : pre_realloc(&pd->row_val, needed);
  if (st) return st;
  pd->nnz_capacity = needed;
  return 0;
}

// ---------------------------------------------------------------------------
// Activity bounds.
void presolve_reset_row_activity(PresolveData *pd, TickCounter *ticks) {
  const int32_t m = pd->row_count;
  for (int32_t i = 0; i < m; ++i) {
    pd->row_max_act[i] = pd->row_min_act[i] = 0.0;
    pd->row_max_inf[i] = pd->row_min_inf[i] = 0;
  }
  int64_t work = m;
  for (int32_t j = 0; j < pd->col_count; ++j) {
    if (pd->col_active[j] <= 0) continue;
    double lb = pd->col_lb[j], ub = pd->col_ub[j];
    // Finite bounds go through pre_round_down and pre_round_up before they enter the sums;
    // infinite ones are left as they are, to be counted and not summed.
    if (!pre_lb_inf(lb)) lb = pre_round_down(lb);
    if (!pre_ub_inf(ub)) ub = pre_round_up(ub);
    for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
      const int32_t r = pd->col_ind[k];
      if (pd->row_active[r] >= 1) pre_activity_term(pd, r, pd->col_val[k], lb, ub, +1);
    }
    work += pd->col_end[j] - pd->col_beg[j] + 1;
  }
  tick_add(ticks, static_cast<uint64_t>(3 * work));
}

void presolve_row_activity_of_lp(const Problem *lp, const double *lb, const double *ub, double *max_act,
                                 double *min_act, int32_t *max_inf, int32_t *min_inf, TickCounter *ticks) {
  const LpData *d = lp->data;
  for (int32_t i = 0; i < d->nrows; ++i) {
    max_act[i] = min_act[i] = 0.0;
    max_inf[i] = min_inf[i] = 0;
  }
  const int32_t n = d->ncols_total > d->ncols ? d->ncols_total : d->ncols;  // structural and range columns
  int64_t work = d->nrows;
  for (int32_t j = 0; j < n; ++j) {
    double l = lb[j], u = ub[j];
    if (!pre_lb_inf(l)) l = pre_round_down(l);
    if (!pre_ub_inf(u)) u = pre_round_up(u);
    const int64_t end = d->matend ? d->matend[j] : d->matbeg[j] + d->matcnt[j];
    for (int64_t k = d->matbeg[j]; k < end; ++k) {
      const int32_t r = d->matind[k];
      const double a = d->matval[k];
      // The maximum takes the upper bound for a > 0 and the lower bound otherwise, the minimum the
      // reverse. For 2x - 3y with x in [0,4] and y >= 1, the maximum is 8 - 3 = 5, while the
      // minimum has finite part 0 and one infinite term. Counting infinities apart lets a bound
      // that becomes finite later be added without a full recomputation.
      const double hi = a > 0 ? u : l, lo = a > 0 ? l : u;
      if (a > 0 ? pre_ub_inf(hi) : pre_lb_inf(hi)) max_inf[r]++;
      else max_act[r] += a * hi;
      if (a > 0 ? pre_lb_inf(lo) : pre_ub_inf(lo)) min_inf[r]++;
      else min_act[r] += a * lo;
    }
    work += end - d->matbeg[j] + 1;
  }
  tick_add(ticks, static_cast<uint64_t>(3 * work));
}

// Moves one bound and adjusts the activity of the live rows instead of recomputing them. x must be
// finite, since it is multiplied into the sums.
int presolve_change_column_bound(PresolveData *pd, int32_t j, char which, TickCounter *ticks, double x) {
  const bool upper = which == 'U';
  const double old = upper ? pd->col_ub[j] : pd->col_lb[j];
  const bool was_inf = upper ? pre_ub_inf(old) : pre_lb_inf(old);
  for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
    const int32_t r = pd->col_ind[k];
    if (pd->row_active[r] <= 0) continue;
    const double a = pd->col_val[k];
    // The upper bound reaches the maximum for a > 0, the lower bound for a <= 0.
    const bool max_side = upper ? a > 0 : a <= 0;
    double *sum = max_side ? &pd->row_max_act[r] : &pd->row_min_act[r];
    int32_t *inf = max_side ? &pd->row_max_inf[r] : &pd->row_min_inf[r];
    // A formerly infinite bound had no part in the sum, so its count drops and the full a * x is
    // added. Otherwise only the difference counts: with a = 2, lowering an upper bound from 10 to
    // 7 changes the maximum by -6.
    if (was_inf) {
      --*inf;
      *sum += a * x;
    } else {
      *sum += a * (x - old);
    }
  }
  tick_add(ticks, static_cast<uint64_t>(2 * (pd->col_end[j] - pd->col_beg[j]) + 1));
  // Stored after the loop, which needs the old value for the differences; the marking then lists
  // the column and its rows as changed.
  if (upper) pd->col_ub[j] = x;
  else pd->col_lb[j] = x;
  presolve_mark_changed(pd, j, 1, 0, ticks);
  pd->bound_changes++;
  pre_debug_check_activity(pd);
  return 0;
}

// Recomputes one row from the row-wise copy with the same bound rounding as
// presolve_reset_row_activity, at a cost set by the row's length. The row copy must therefore hold
// the current coefficients.
void presolve_row_activity_rounded(PresolveData *pd, int32_t row, TickCounter *ticks) {
  pd->row_max_act[row] = pd->row_min_act[row] = 0.0;
  pd->row_max_inf[row] = pd->row_min_inf[row] = 0;
  for (int64_t k = pd->row_beg[row]; k < pd->row_end[row]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    double lb = pd->col_lb[j], ub = pd->col_ub[j];
    if (!pre_lb_inf(lb)) lb = pre_round_down(lb);
    if (!pre_ub_inf(ub)) ub = pre_round_up(ub);
    pre_activity_term(pd, row, pd->row_val[k], lb, ub, +1);
  }
  tick_add(ticks, static_cast<uint64_t>(3 * (pd->row_end[row] - pd->row_beg[row]) + 1));
}

// Brings one row up to date after edits: packs out dead and zero entries, recounts, and recomputes
// activity and integer count. Unlike the rounded variant it takes the bounds exactly as stored.
void presolve_refresh_row(PresolveData *pd, int32_t row, TickCounter *ticks) {
  if (pd->row_active[row] < 0) return;
  int64_t out = pd->row_beg[row];
  const int64_t scanned = pd->row_end[row] - pd->row_beg[row];
  for (int64_t k = pd->row_beg[row]; k < pd->row_end[row]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0 || pd->row_val[k] == 0.0) continue;
    pd->row_ind[out] = j;
    pd->row_val[out] = pd->row_val[k];
    ++out;
  }
  pd->row_end[row] = out;
  pd->row_active[row] = static_cast<int32_t>(out - pd->row_beg[row]);
  if (pd->row_active[row] == 0) {
    const double b = pd->row_rhs[row], tol = pd->feas_tol;
    const char s = pd->row_sense[row];
    // An empty row reads 0 against its right-hand side. 'L' with 3 holds and the row is retired;
    // 'L' with -1 cannot hold, so the row keeps count 0 instead of -1 and stays distinguishable
    // from a removed one.
    const bool satisfied = (s == 'L' && b > -tol) || (s == 'G' && b < tol) || (s == 'E' && std::fabs(b) < tol);
    if (satisfied) pd->row_active[row] = -1;
  }
  pd->row_max_act[row] = pd->row_min_act[row] = 0.0;
  pd->row_max_inf[row] = pd->row_min_inf[row] = 0;
  int32_t ints = 0;
  // No test for active columns is needed here, as the packing above has left only those.
  for (int64_t k = pd->row_beg[row]; k < pd->row_end[row]; ++k) {
    const int32_t j = pd->row_ind[k];
    pre_activity_term(pd, row, pd->row_val[k], pd->col_lb[j], pd->col_ub[j], +1);
    if (pd->col_type && pd->col_type[j] != 'C' && pd->col_type[j] != 'c') ++ints;
  }
  if (pd->col_type && pd->row_int_count) pd->row_int_count[row] = ints;
  tick_add(ticks, static_cast<uint64_t>(4 * scanned + 1));
}

// ---------------------------------------------------------------------------
// Compaction.
int presolve_compact_matrix(PresolveData *pd, TickCounter *ticks) {
  // The row-wise copy is the source: the column copy is overwritten from it without being read.
  // Changed coefficients must therefore be in the rows before this is called.
  const int32_t m = pd->row_count, n = pd->col_count;
  int32_t *kept = pre_calloc<int32_t>(m);
  if (!kept) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) pd->col_len[j] = 0;
  int64_t work = m + n;
  for (int32_t i = 0; i < m; ++i) {
    if (pd->row_active[i] < 1) {
      pd->row_end[i] = pd->row_beg[i];
      continue;
    }
    // Packing in place is possible because the write position never passes the read position.
    int64_t out = pd->row_beg[i];
    int32_t ints = 0;
    for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k) {
      const int32_t j = pd->row_ind[k];
      const double a = pd->row_val[k];
      // The negated test also removes NaN values.
      if (pd->col_active[j] <= 0 || !(std::fabs(a) > 1e-13)) continue;
      pd->row_ind[out] = j;
      pd->row_val[out] = a;
      ++out;
      ++pd->col_len[j];
      if (pd->col_type && pd->col_type[j] != 'C') ++ints;
    }
    work += pd->row_end[i] - pd->row_beg[i];
    pd->row_end[i] = out;
    pd->row_active[i] = kept[i] = static_cast<int32_t>(out - pd->row_beg[i]);
    if (pd->row_int_count) pd->row_int_count[i] = pd->col_type ? ints : 0;
  }
  // Columns back to back, then filled from the rows in row order.
  int64_t pos = 0;
  // col_end starts at the column's beginning and serves as the write cursor of the fill below.
  // Lengths 2, 0 and 3 give starts 0, 2 and 2.
  for (int32_t j = 0; j < n; ++j) {
    pd->col_beg[j] = pos;
    pd->col_end[j] = pos;
    pos += pd->col_len[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k) {
      const int32_t j = pd->row_ind[k];
      pd->col_ind[pd->col_end[j]] = i;
      pd->col_val[pd->col_end[j]] = pd->row_val[k];
      ++pd->col_end[j];
    }
  }
  // Kept columns take their new length as count, which may be 0; removed ones keep their negative
  // mark.
  for (int32_t j = 0; j < n; ++j)
    if (pd->col_active[j] >= 0) pd->col_active[j] = pd->col_len[j];
  // The row copy again from the columns: rows back to back, in column order.
  presolve_build_row_copy(m, n, kept, pd->col_beg, pd->col_end, pd->col_ind, 1e-13, pd->col_val, pd->row_beg,
                          pd->row_end, pd->row_ind, pd->row_val, ticks);
  mem_free(&kept);
  tick_add(ticks, static_cast<uint64_t>(2 * work));
  return 0;
}

// Packs the column-wise copy alone, dropping entries of dead rows and leaving the row-wise copy as
// it is. It trusts col_active to hold the exact number of entries in live rows, since both the
// scratch size and the early return are based on that sum.
int presolve_compact_columns(Environment *env, PresolveData *pd, int grow) {
  TickCounter *ticks = lp_ticks(env);
  const int32_t n = pd->col_count;
  int64_t live = 0;
  bool ordered = true;
  for (int32_t j = 0; j < n; ++j) {
    if (pd->col_active[j] > 0) live += pd->col_active[j];
    if (j + 1 < n && pd->col_beg[j + 1] < pd->col_beg[j]) ordered = false;
  }
  tick_add(ticks, static_cast<uint64_t>(n + 1));
  // With grow set, the storage is raised to hold the live entries plus one further place per row.
  if (grow && live + pd->row_count > pd->nnz_capacity) {
    if (live > INT64_MAX - pd->row_count) return ZRVERR_SIZE_LIMITS;
    const int64_t cap = live + pd->row_count;
    int st = pre_realloc(&pd->col_ind, cap);
    st = st ? st : pre_realloc(&pd->col_val, cap);
    st = st ? st : pre_realloc(&pd->row_ind, cap);
    st = st ? st : pre_realloc(&pd->row_val, cap);
    if (st) return st;
    pd->nnz_capacity = cap;
  }
  // If the columns lie in order and the last one ends at the number of live entries, there is no
  // gap to close.
  if (ordered && (n == 0 || pd->col_end[n - 1] == live)) return 0;
  int32_t *ind = pd->col_ind;
  double *val = pd->col_val;
  int32_t *scratch_ind = nullptr;
  double *scratch_val = nullptr;
  // Out of order, packing in place would destroy data: if column 0 starts at 50 and column 1 at 0,
  // moving column 0 to the front overwrites column 1. The packed copy is therefore built aside and
  // copied back.
  if (!ordered) {
    scratch_ind = pre_calloc<int32_t>(live);
    scratch_val = pre_calloc<double>(live);
    if (!scratch_ind || !scratch_val) {
      mem_free(&scratch_ind);
      mem_free(&scratch_val);
      return ZRVERR_NO_MEMORY;
    }
    ind = scratch_ind;
    val = scratch_val;
  }
  int64_t pos = 0, work = 0;
  for (int32_t j = 0; j < n; ++j) {
    // Both ends are read before col_beg is overwritten with the new position. A column that is
    // removed or empty comes out with equal start and end.
    const int64_t beg = pd->col_beg[j], end = pd->col_end[j];
    pd->col_beg[j] = pos;
    if (pd->col_active[j] > 0) {
      for (int64_t k = beg; k < end; ++k) {
        const int32_t r = pd->col_ind[k];
        if (pd->row_active[r] <= 0) continue;
        ind[pos] = r;
        val[pos] = pd->col_val[k];
        ++pos;
      }
      work += end - beg;
    }
    pd->col_end[j] = pos;
  }
  if (scratch_ind) {
    std::memcpy(pd->col_ind, scratch_ind, static_cast<size_t>(pos) * sizeof(int32_t));
    std::memcpy(pd->col_val, scratch_val, static_cast<size_t>(pos) * sizeof(double));
    mem_free(&scratch_ind);
    mem_free(&scratch_val);
  }
  tick_add(ticks, static_cast<uint64_t>(2 * work + n));
  return 0;
}

// Absent arrays stay absent, and a missing problem or record counts as success. The first failure
// stops the rest, so some arrays may already have the new size when an error comes back.
int presolve_resize_working(Problem *lp, int32_t ncols, int32_t nrows, int64_t nnz) {
  PresolveData *pd = lp ? lp->presolve : nullptr;
  if (!pd) return 0;
  // An empty dimension still asks for one element, which avoids reallocating to size zero.
  const int64_t c = ncols < 1 ? 1 : ncols, r = nrows < 1 ? 1 : nrows, z = nnz < 1 ? 1 : nnz;
  int st = 0;
  if (!st && pd->col_beg) st = pre_realloc(&pd->col_beg, c + 1);
  if (!st && pd->col_len) st = pre_realloc(&pd->col_len, c);
  if (!st && pd->col_obj) st = pre_realloc(&pd->col_obj, c);
  if (!st && pd->q_diag) st = pre_realloc(&pd->q_diag, c);
  if (!st && pd->col_lb) st = pre_realloc(&pd->col_lb, c);
  if (!st && pd->col_ub) st = pre_realloc(&pd->col_ub, c);
  if (!st && pd->col_type) st = pre_realloc(&pd->col_type, c);
  if (!st && pd->col_name) st = pre_realloc(&pd->col_name, c);
  if (!st && pd->row_rhs) st = pre_realloc(&pd->row_rhs, r);
  if (!st && pd->row_sense) st = pre_realloc(&pd->row_sense, r);
  if (!st && pd->row_name) st = pre_realloc(&pd->row_name, r);
  if (!st && pd->col_ind) st = pre_realloc(&pd->col_ind, z);
  if (!st && pd->col_val) st = pre_realloc(&pd->col_val, z);
  return st;
}

// ---------------------------------------------------------------------------
// The activity invariant.
int presolve_check_activity(const PresolveData *pd, int32_t *bad_row) {
  // Recomputes the activity of each live row from the row-wise copy and compares it with the
  // maintained sums. Infinite counts must match exactly, sums within a tolerance; the first row
  // that fails is reported through bad_row, which gets -1 when they agree.
  for (int32_t i = 0; i < pd->row_count; ++i) {
    if (pd->row_active[i] < 1) continue;
    double mx = 0, mn = 0, scale = 1;
    int32_t mxi = 0, mni = 0;
    int32_t count = 0;
    for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k) {
      const int32_t j = pd->row_ind[k];
      if (pd->col_active[j] < 0) continue;
      const double a = pd->row_val[k], lb = pd->col_lb[j], ub = pd->col_ub[j];
      ++count;
      const double hi = a > 0 ? ub : lb, lo = a > 0 ? lb : ub;
      if (a > 0 ? pre_ub_inf(hi) : pre_lb_inf(hi)) ++mxi;
      else {
        mx += a * hi;
        scale += std::fabs(a * hi);
      }
      if (a > 0 ? pre_lb_inf(lo) : pre_ub_inf(lo)) ++mni;
      else {
        mn += a * lo;
        scale += std::fabs(a * lo);
      }
    }
    // The tolerance grows with the size of the terms, as rounding errors of incremental updates
    // do. Terms of size 8 and 3 give scale 12 and a tolerance of 1.2e-8, although the sums
    // themselves may nearly cancel.
    const double tol = 1e-9 * scale;
    // The row may hold more entries in kept columns than row_active counts, but not fewer.
    if (mxi != pd->row_max_inf[i] || mni != pd->row_min_inf[i] || std::fabs(mx - pd->row_max_act[i]) > tol ||
        std::fabs(mn - pd->row_min_act[i]) > tol || count < pd->row_active[i]) {
      if (bad_row) *bad_row = i;
      return 0;
    }
  }
  if (bad_row) *bad_row = -1;
  return 1;
}

int presolve_debug_checks = 0;
// Kept per thread, so pausing the check on one thread does not silence it on the others.
thread_local int pre_debug_check_paused = 0;

void pre_debug_check_activity(const PresolveData *pd) {
#ifndef NDEBUG
  // Does nothing unless switched on, and also when the activity arrays or rows are absent, as
  // there is then nothing to compare. Builds with NDEBUG leave the whole check out.
  if (!presolve_debug_checks || pre_debug_check_paused || !pd->row_max_act || !pd->row_beg) return;
  int32_t bad = -1;
  if (!presolve_check_activity(pd, &bad)) {
    std::fprintf(stderr, "presolve: activity bounds of row %d are stale: max %.17g (%d inf), min %.17g (%d inf)\n",
                 bad, pd->row_max_act[bad], pd->row_max_inf[bad], pd->row_min_act[bad], pd->row_min_inf[bad]);
    assert(false && "presolve activity invariant");
  }
#else
  (void)pd;
#endif
}
