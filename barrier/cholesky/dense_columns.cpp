// Dense-column detection of the normal equations: threshold (given or
// chosen from a cost estimate of the factor), the set of dense columns and
// the row-wise copy of the carried ones.
#include "barrier/cholesky/dense_columns.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/cones/cone_hooks.h"
#include "presolve/driver/dual_formation.h"
#include "runtime/channel.h"
#include "runtime/params.h"
#include "runtime/sort.h"
#include "zarno_params.h"

namespace {

// Result of the choice when no length qualifies. Callers add 1 to a chosen length to get the
// threshold, and this value plus 1 still fits 32 bits while lying beyond practical column lengths,
// so nothing is then dense.
constexpr int64_t kNoLength = 2100000000;

struct ChoiceBounds {
  int64_t most;        // columns allowed dense
  double improvement;  // a candidate must cut the cost below this share of the best
};

// Limits by problem size and mode. The share of m is capped by the mode's upper count, raised to
// at least 10, then held to half the rows and to at least 1. With m = 20000, mode 1 gives 200 and
// mode 2 gives 400; with m = 12 the floor of 10 is cut back to 6.
ChoiceBounds choice_bounds(int32_t m, int mode) {
  const int64_t upper = mode <= 0 ? 500 : 5000;
  const double share = mode >= 2 ? 0.02 : 0.01;
  const int64_t part = static_cast<int64_t>(std::floor(share * m));
  const int64_t most = std::max<int64_t>(1, std::min<int64_t>(std::max<int64_t>(10, std::min(part, upper)), m / 2));
  return {most, mode <= 0 ? 0.8 : 0.999};
}

// Presolve weighs the normal equations of a problem against those of its
// dual with the estimate and the dense-column choice below.
int presolve_normal_work(Environment *env, int32_t rows, int32_t cols, const int32_t *hist, double *fill,
                         const NormalPattern *pattern, int mode, double *cost) {
  // With a pattern, the estimate is computed into fill first; without one, fill is an input and
  // must already hold the estimates.
  if (pattern) {
    // Columns lie back to back here, so the end of each is the start of the next one; the estimate
    // takes the ends as an array of their own.
    std::vector<int64_t> ends(pattern->col_beg + 1, pattern->col_beg + cols + 1);
    if (int st = dense_fill_estimate(env, hist, fill, cols, nullptr, pattern->col_beg, ends.data(), pattern->col_ind,
                                     rows, nullptr, pattern->row_beg, nullptr, pattern->row_col))
      return st;
  }
  int64_t len = 0;
  // Only the cost goes back to presolve; the chosen length is dropped.
  dense_threshold_choose(rows, hist, fill, &len, cost, mode, env_counter(env));
  return 0;
}

// The constructor of the static object below stores the function pointer during static
// initialization, so presolve reaches this code through the hook.
struct InstallHook {
  InstallHook() { presolve_normal_work_hook = presolve_normal_work; }
} install_hook;

// The settings of a detection: display level, method (0 read as 1) and the
// column-count threshold (0 or less: chosen from the estimate).
struct DenseSettings {
  int32_t display;
  int32_t method;
  int64_t threshold;
};

DenseSettings dense_settings(Environment *env) {
  const int32_t method = kParamBarDenseMethod.get(env);
  // Without an environment the display level is 0, which keeps both notes below from reading env's
  // channel.
  return {env ? kParamBardisplay.get(env) : 0, method == 0 ? 1 : method, kParamBarcolnz.get(env)};
}

// The threshold line (display 2) and the count note (display 1 and up).
void note_threshold(Environment *env, int32_t display, int64_t threshold) {
  if (display == 2)
    msg_printf(env->chan_results, "Looking for dense columns with more than %lld nonzeros.\n",
               static_cast<long long>(threshold));
}

void note_dense_columns(Environment *env, int32_t display, int64_t count) {
  if (display >= 1)
    msg_printf(env->chan_results, "\n***NOTE: Found %lld dense columns.\n\n", static_cast<long long>(count));
}

}  // namespace

// Compares the longest column with the mean number of entries per row (total over m, not over the
// column count). If a fifth of the longest is below that mean, the result is longest + 1, which no
// column reaches; otherwise it is five times the mean. With m = 100, 300 columns of 2 and one of
// 90: total 690, mean 6, 90 / 5 = 18, so the result is 3450 / 100 = 34. With a longest of 20
// instead, 4 < 6 gives 21.
int64_t dense_threshold_initial(int32_t m, const int32_t *hist, TickCounter *ticks) {
  int64_t longest = 0, total = 0;
  for (int32_t c = 0; c <= m; ++c)
    if (hist[c] > 0) {
      longest = c;
      total += static_cast<int64_t>(c) * hist[c];
    }
  tick_add(ticks, 2 * static_cast<uint64_t>(m) + 3);
  const int64_t mean = m > 0 ? total / m : 0;
  return longest / 5 < mean ? longest + 1 : (m > 0 ? 5 * total / m : 0);
}

// Tries each occurring length c, from the longest down, as the longest one kept in the matrix. The
// cost is the estimate of the kept lengths plus a charge that grows with the square of the number
// k of longer columns. With m = 1000, mode 1, est[0] = 5000, est[900] = 200000, one column of 900
// and the rest of length 3: c = 900 costs 206000, c = 3 costs 1000 + 5000 + 25 = 6025, so the
// length is 3.
void dense_threshold_choose(int32_t m, const int32_t *hist, const double *est, int64_t *best_len, double *best_cost,
                            int mode, TickCounter *ticks) {
  const ChoiceBounds bounds = choice_bounds(m, mode);
  double below = 0.0;  // estimates of the lengths up to the current one
  for (int32_t c = 0; c <= m; ++c) below += est[c];
  int64_t longer = 0;  // columns longer than the current length
  // Large enough that the first candidate with an ordinary cost is accepted; this is the longest
  // occurring length, with nothing dense.
  double best = 1e75;
  int64_t len = kNoLength;
  for (int32_t c = m; c >= 0; --c) {
    if (hist[c] > 0) {
      const double k = static_cast<double>(longer);
      const double cost = 1000.0 + below + 0.025 * m * k + k * (k - 1.0);
      // A near tie keeps the earlier candidate, which has fewer dense columns. The count test is
      // strict: with most = 1 only the longest length can be chosen.
      if (cost < bounds.improvement * best && longer < bounds.most) {
        len = c;
        best = cost;
      }
    }
    // Updated after the test, since columns of length c itself are still kept while c is the
    // candidate.
    longer += hist[c];
    below -= est[c];
  }
  *best_len = len;
  *best_cost = best;
  tick_add(ticks, 4 * static_cast<uint64_t>(m) + 5);
}

// For each row k, counts the distinct later rows that share a column with it, which is the pattern
// of A A^T below the diagonal without the fill of elimination. Each such row is charged once, to
// the length of the first column reaching it; columns shorter than the initial threshold share
// bucket 0. If row 0 lies in a short column {0, 1} and a long one {0, 1, 2, 3}, est[0] gains 1 for
// row 1 and est[4] gains 2 for rows 2 and 3.
int dense_fill_estimate(Environment *env, const int32_t *hist, double *est, int32_t ncols, const int32_t *collen,
                        const int64_t *colbeg, const int64_t *colend, const int32_t *rowind, int32_t m,
                        const int32_t *rowlen, const int64_t *rowbeg, const int64_t *rowend,
                        const int32_t *rowcol) {
  TickCounter *ticks = env_counter(env);
  const int64_t t0 = dense_threshold_initial(m, hist, ticks);
  // Long columns beyond this length are charged by a bound instead of being walked, because a walk
  // for each of its rows costs the square of the length. For 10000 rows and at least as many
  // columns the cap is 1000 + 100 = 1100.
  const int64_t cap = static_cast<int64_t>(std::floor(std::sqrt(100.0 * std::min(ncols, m)))) + 100;
  int32_t *mark = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(m) + 4));
  int32_t *list = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(ncols) + 4));
  double *keys = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(ncols) + 8));
  int32_t *lens = collen ? nullptr : static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(ncols) + 4));
  int32_t *rlens = collen ? nullptr : static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(m) + 4));
  // The two length arrays are required only when the caller passed no column lengths.
  if (!mark || !list || !keys || (!collen && (!lens || !rlens))) {
    mem_free(&mark);
    mem_free(&list);
    mem_free(&keys);
    mem_free(&lens);
    mem_free(&rlens);
    return ZRVERR_NO_MEMORY;
  }
  if (!collen) {
    for (int32_t j = 0; j < ncols; ++j) lens[j] = static_cast<int32_t>(colend[j] - colbeg[j]);
    for (int32_t i = 0; i < m; ++i) rlens[i] = static_cast<int32_t>(rowbeg[i + 1] - rowbeg[i]);
    // From here on both forms of input read the same way; a rowlen passed without collen is
    // replaced.
    collen = lens;
    rowlen = rlens;
  }
  // Marks hold the last row k that reached a row, so they need no clearing between rows; -1
  // matches no row.
  std::fill(mark, mark + m, -1);
  std::fill(est, est + m + 1, 0.0);
  uint64_t units = 4 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(ncols);
  for (int32_t k = 0; k < m; ++k) {
    // A row of length 0 is left out as k here and as a reached row in the walk below.
    if (rowlen[k] <= 0) continue;
    // Short columns in the row's order, then the long ones by length.
    int32_t nshort = 0, nlist = 0;
    const int64_t b = rowbeg[k], e = b + rowlen[k];
    for (int64_t p = b; p < e; ++p) {
      const int32_t c = rowcol[p], l = collen[c];
      if (l > 0 && l < t0) list[nlist++] = c;
    }
    nshort = nlist;
    for (int64_t p = b; p < e; ++p) {
      const int32_t c = rowcol[p];
      // Complements the test of the first pass, so a column enters the list once per appearance in
      // the row. The scratch holds ncols entries, hence a row must not name a column twice.
      if (collen[c] >= t0) {
        keys[nlist - nshort] = collen[c];
        list[nlist++] = c;
      }
    }
    // Ascending order charges a shared row to the shortest column that reaches it: setting only
    // the longer columns apart would not remove that entry.
    if (nlist > nshort) sort_dbl_int_asc(nlist - nshort, keys, list + nshort, ticks);
    mark[k] = k;
    // Counts row k itself, so that it equals rest once every row from k on has been reached.
    int64_t reached = 1;
    const int64_t rest = static_cast<int64_t>(m) - k;
    for (int32_t a = 0; a < nlist; ++a) {
      const int32_t c = list[a];
      const int64_t l = collen[c];
      const int64_t bucket = l >= t0 ? l : 0;
      if (bucket > cap) {
        // An upper bound: the column's length or the rows left, whichever is smaller. Overlap with
        // shorter columns is not deducted. A column of 1500 with 400 rows left adds 400.
        est[bucket] += static_cast<double>(std::min(l, rest));
        continue;
      }
      // Nothing new can be reached, but the loop goes on because later columns above the cap still
      // have to be charged.
      if (reached >= rest) continue;
      for (int64_t q = colbeg[c]; q < colbeg[c] + l; ++q) {
        const int32_t x = rowind[q];
        if (x > k && x < m && rowlen[x] > 0 && mark[x] != k) {
          mark[x] = k;
          est[bucket] += 1.0;
          ++reached;
        }
      }
      units += 2 * static_cast<uint64_t>(l) + 2;
    }
    units += 3 * static_cast<uint64_t>(e - b) + 2;
  }
  (void)rowend;
  tick_add(ticks, units);
  mem_free(&mark);
  mem_free(&list);
  mem_free(&keys);
  mem_free(&lens);
  mem_free(&rlens);
  return 0;
}

// A counting sort by mapped row: count, turn counts into starts, scatter, restore the starts.
// Going through the carried columns by ordinal is what leaves each row's entries in increasing
// ordinal. aug_beg needs rows + aug_rows + 1 places; positions that map gives to no row of A come
// out empty.
void chol_dense_transpose(Environment *env, const BarrierLp *lp, DenseColumnSet *dense, const int32_t *map) {
  const int32_t positions = lp->rows + dense->aug_rows;
  int64_t *beg = dense->aug_beg;
  std::fill(beg, beg + positions + 1, int64_t{0});
  int64_t total = 0;
  for (int32_t k = 0; k < dense->aug_rows; ++k) {
    const int32_t c = dense->aug_col[k];
    for (int64_t q = lp->colbeg[c]; q < lp->colend[c]; ++q) ++beg[map[lp->rowind[q]]];
  }
  for (int32_t p = 0; p < positions; ++p) {
    const int64_t n = beg[p];
    beg[p] = total;
    total += n;
  }
  beg[positions] = total;
  for (int32_t k = 0; k < dense->aug_rows; ++k) {
    const int32_t c = dense->aug_col[k];
    for (int64_t q = lp->colbeg[c]; q < lp->colend[c]; ++q) {
      // The start doubles as the write cursor, so after the scatter each one stands at the start
      // of the next row.
      const int64_t at = beg[map[lp->rowind[q]]]++;
      dense->aug_ind[at] = k;
      dense->aug_val[at] = lp->val[q];
    }
  }
  // Runs from the top down so that each value is moved before it is overwritten. Counts 2, 0, 1
  // give starts 0, 2, 2, 3; the scatter leaves 2, 2, 3, 3, and the shift brings back 0, 2, 2, 3.
  for (int32_t p = positions; p > 0; --p) beg[p] = beg[p - 1];
  beg[0] = 0;
  tick_add(env_counter(env), 2 * static_cast<uint64_t>(positions) + 4 * static_cast<uint64_t>(total) + 5);
}

// Settles a threshold, counts the columns that reach it, then creates the set at that size and
// fills it in a second pass with the same test. Both passes must agree, because the set is sized
// from the first.
int barrier_dense_columns_lp(Environment *env, BarrierWork *work) {
  const BarrierLp *lp = work->lp;
  TickCounter *ticks = env_counter(env);
  const int32_t m = lp->rows, n = lp->cols;
  const DenseSettings set = dense_settings(env);
  const int32_t display = set.display, method = set.method;
  int64_t threshold = set.threshold;
  if (threshold <= 0) {
    // Small problems are skipped only when the threshold is automatic; a given one applies at any
    // size.
    if (m < 100) return 0;
    int32_t *hist = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(m) + 1, 4));
    double *est = static_cast<double *>(mem_calloc(static_cast<uint64_t>(m) + 1, 8));
    if (!hist || !est) {
      mem_free(&hist);
      mem_free(&est);
      return ZRVERR_NO_MEMORY;
    }
    // The clamp keeps the index within the m + 1 buckets.
    for (int32_t j = 0; j < n; ++j) ++hist[std::clamp<int64_t>(lp->colend[j] - lp->colbeg[j], 0, m)];
    const int64_t t0 = dense_threshold_initial(m, hist, ticks);
    // No column of at most m entries reaches such a threshold, so the costly estimate is skipped
    // and m + 1 stands for nothing dense.
    if (t0 > m) {
      threshold = static_cast<int64_t>(m) + 1;
    } else {
      int st = dense_fill_estimate(env, hist, est, n, nullptr, lp->colbeg, lp->colend, lp->rowind, m, nullptr,
                                   lp->rowcopy->rowbeg, nullptr, lp->rowcopy->rowcol);
      if (st != 0) {
        mem_free(&hist);
        mem_free(&est);
        return st;
      }
      const int32_t alg = kParamBaralg.get(env);
      const int32_t centering = kParamBarCentering.get(env);
      // Mode 0 is the more reluctant choice: fewer columns allowed, and each further step must cut
      // the cost by a fifth.
      const int mode = (lp->qdiag || alg == 3 || centering == -1) ? 0 : 1;
      int64_t len = 0;
      double cost = 0.0;
      dense_threshold_choose(m, hist, est, &len, &cost, mode, ticks);
      // The choice gives the longest length kept, while the tests below use >=.
      threshold = len + 1;
    }
    mem_free(&hist);
    mem_free(&est);
  }
  note_threshold(env, display, threshold);
  int32_t count = 0;
  int64_t nz = 0;
  for (int32_t j = 0; j < n; ++j)
    if (lp->colend[j] - lp->colbeg[j] >= threshold) {
      ++count;
      nz += lp->colend[j] - lp->colbeg[j];
    }
  tick_add(ticks, 2 * static_cast<uint64_t>(n) + 5);
  if (count == 0) return 0;
  note_dense_columns(env, display, count);

  const bool carried = method != 3;
  // Carried columns need room for their nonzeros in the row-wise copy; update columns are only
  // listed, so their nonzero count is passed as 0.
  int st = carried ? bar_dense_create(work, method, count, 0, nz, ticks) : bar_dense_create(work, 3, 0, count, 0, ticks);
  if (st != 0) return st;
  DenseColumnSet *d = work->dense;
  int32_t k = 0;
  for (int32_t j = 0; j < n; ++j)
    if (lp->colend[j] - lp->colbeg[j] >= threshold) {
      // Mark 1 means carried as an extra row, 2 left out and applied as an update. Either list is
      // in increasing column order.
      d->col_mark[j] = carried ? 1 : 2;
      (carried ? d->aug_col : d->update_list)[k++] = j;
    }
  if (method == 2) {
    // The ordering sees the carried columns' pattern in the rows' own numbering.
    const int32_t positions = m + count;
    int32_t *identity = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(positions)));
    if (!identity) return ZRVERR_NO_MEMORY;
    for (int32_t p = 0; p < positions; ++p) identity[p] = p;
    chol_dense_transpose(env, lp, d, identity);
    mem_free(&identity);
  }
  return 0;
}

// Follows the same course as the LP detection, but on pat and len instead of the matrix's own
// columns, as a cone's head may have a longer pattern. After a failure st makes the later blocks
// fall through to one exit, and release runs on each path once the scratch exists.
int barrier_dense_columns(Environment *env, BarrierWork *work) {
  BarrierLp *lp = work->lp;
  TickCounter *ticks = env_counter(env);
  const int32_t m = lp->rows, n = lp->cols;
  const DenseSettings set = dense_settings(env);
  const int32_t display = set.display, method = set.method;
  int64_t threshold = set.threshold;
  if (threshold <= 0 && m < 100) return 0;
  if (n <= 0) return 0;
  // Every column's pattern is its own rows, except that the first column of a
  // cone gets the union of its cone's rows: the other columns of a cone meet
  // the normal equations through their own entries, the cone as a whole
  // through the rank-one block over that union.
  const uint64_t un = static_cast<uint64_t>(n);
  int32_t *len = static_cast<int32_t *>(mem_alloc(4 * un));
  int32_t **pat = static_cast<int32_t **>(mem_calloc(un, sizeof(int32_t *)));
  int32_t *flags = static_cast<int32_t *>(mem_alloc(4 * un));
  int32_t *hist = nullptr;
  double *est = nullptr;
  int64_t *colbeg = nullptr, *rowbeg = nullptr;
  int32_t *rows = nullptr, *rowcol = nullptr;
  bool unions = false;
  int st = (len && pat && flags) ? 0 : ZRVERR_NO_MEMORY;
  auto release = [&]() {
    // Must come before pat is freed, since the union patterns are found through it. The other
    // entries of pat point into the matrix and are not owned here.
    if (unions) cone_free_union_patterns(env, lp, pat);
    mem_free(&len);
    mem_free(&pat);
    mem_free(&flags);
    mem_free(&hist);
    mem_free(&est);
    mem_free(&colbeg);
    mem_free(&rowbeg);
    mem_free(&rows);
    mem_free(&rowcol);
  };
  if (st == 0) {
    for (int32_t j = 0; j < n; ++j) {
      pat[j] = lp->rowind + lp->colbeg[j];
      len[j] = static_cast<int32_t>(lp->colend[j] - lp->colbeg[j]);
      flags[j] = 1;
    }
    if (lp->cone_count > 0) {
      st = cone_union_patterns(env, lp, flags, len, pat);
      // Set even when the call failed, so that release also hands back unions built before the
      // failure.
      unions = true;
    }
  }
  if (st == 0 && threshold <= 0) {
    hist = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(m) + 1, 4));
    est = static_cast<double *>(mem_calloc(static_cast<uint64_t>(m) + 1, 8));
    if (!hist || !est) st = ZRVERR_NO_MEMORY;
  }
  if (st == 0 && threshold <= 0) {
    int64_t total = 0;
    for (int32_t j = 0; j < n; ++j) {
      ++hist[std::clamp<int32_t>(len[j], 0, m)];
      // Adds the unclamped lengths, because the arrays for the copied patterns are sized by this
      // sum.
      total += len[j];
    }
    const int64_t t0 = dense_threshold_initial(m, hist, ticks);
    if (t0 > m) {
      threshold = static_cast<int64_t>(m) + 1;
    } else {
      // The estimate walks the patterns above column by column and row by row.
      colbeg = static_cast<int64_t *>(mem_alloc(8 * (un + 1)));
      rowbeg = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(m) + 1, 8));
      rows = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(std::max<int64_t>(total, 1))));
      rowcol = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(std::max<int64_t>(total, 1))));
      if (!colbeg || !rowbeg || !rows || !rowcol) st = ZRVERR_NO_MEMORY;
      if (st == 0) {
        colbeg[0] = 0;
        for (int32_t j = 0; j < n; ++j) {
          for (int32_t q = 0; q < len[j]; ++q) {
            rows[colbeg[j] + q] = pat[j][q];
            // Counting one place up makes the running sum below leave the start of row i in
            // rowbeg[i].
            ++rowbeg[pat[j][q] + 1];
          }
          colbeg[j + 1] = colbeg[j] + len[j];
        }
        for (int32_t i = 0; i < m; ++i) rowbeg[i + 1] += rowbeg[i];
        // Each row's start serves as its cursor and is shifted back after.
        for (int32_t j = 0; j < n; ++j)
          for (int64_t q = colbeg[j]; q < colbeg[j + 1]; ++q) rowcol[rowbeg[rows[q]]++] = j;
        for (int32_t i = m; i > 0; --i) rowbeg[i] = rowbeg[i - 1];
        rowbeg[0] = 0;
        // The patterns were copied without gaps, so colbeg + 1 serves as the array of column ends.
        st = dense_fill_estimate(env, hist, est, n, nullptr, colbeg, colbeg + 1, rows, m, nullptr, rowbeg, nullptr,
                                 rowcol);
      }
      if (st == 0) {
        int64_t best = 0;
        double cost = 0.0;
        // Updates alone (method 3) get the reluctant mode 0; the other settings get mode 2 with
        // its larger share of m, although the set created below is of method 3 in either case.
        dense_threshold_choose(m, hist, est, &best, &cost, method == 3 ? 0 : 2, ticks);
        threshold = best + 1;
      }
      tick_add(ticks, 4 * static_cast<uint64_t>(total) + 2 * un + static_cast<uint64_t>(m) + 1);
    }
  }
  if (st != 0) {
    release();
    return st;
  }
  note_threshold(env, display, threshold);
  int32_t count = 0;
  for (int32_t j = 0; j < n; ++j) count += len[j] >= threshold;
  tick_add(ticks, un + 5);
  if (count == 0) {
    release();
    return 0;
  }
  note_dense_columns(env, display, count);
  // In conic mode every dense column stays out of the factored matrix and is
  // applied to the finished factor as a product-form update: a column outside
  // the cones as f_j a_j a_j', a dense member as eta a_j a_j', and a cone
  // whose head is dense as u u' - eta a_h a_h' (its members' own terms stay
  // in the factor).
  st = bar_dense_create(work, 3, 0, count, 0, ticks);
  if (st == 0) {
    DenseColumnSet *d = work->dense;
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j)
      if (len[j] >= threshold) {
        d->col_mark[j] = 2;
        d->update_list[k++] = j;
      }
  }
  // Released only now because the marking above still reads len; the set keeps column numbers, not
  // patterns.
  release();
  return st;
}
