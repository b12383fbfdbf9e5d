// Small routines the MIP presolve shares with the reductions: the light
// records of columns it adds (products, disaggregation), opening and closing
// the work lists for a MIP presolve run, two builders of short candidate
// lists around the changed part of the problem, and a column's largest
// coefficient. The candidate builders mark items by offsetting their counts
// and restore every count before they return.
#include <cmath>

#include "presolve/reductions/reduction_helpers.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/postsolve/postsolve_records.h"

using namespace prered;

namespace {

// Both record kinds share one layout of three entries. Entry 0 carries a negative marker where a
// column index would stand, which tells the kinds apart; entries 1 and 2 name the two source
// columns.
int push_marker_record(PresolveData *d, int32_t new_col, int32_t marker, double marker_value, int32_t col1,
                       int32_t col2, double pair_value, double value) {
  LightPostsolveRecord *lr = nullptr;
  if (presolve_push_light_record(d, 3, &lr)) return ZRVERR_NO_MEMORY;
  lr->col = new_col;
  lr->count = 3;
  lr->value = value;
  lr->ind[0] = marker, lr->val[0] = marker_value;
  lr->ind[1] = col1, lr->val[1] = pair_value;
  lr->ind[2] = col2, lr->val[2] = pair_value;
  return 0;
}

}  // namespace

// The coefficient travels in the record's value field; the entry values are all 0.
int presolve_push_product_record(PresolveData *d, int32_t new_col, int32_t col1, int32_t col2, double coef) {
  return push_marker_record(d, new_col, -6, 0.0, col1, col2, 0.0, coef);
}

int presolve_push_disagg_record(PresolveData *d, int32_t new_col, int32_t col1, int32_t col2, TickCounter *ticks) {
  tick_add(ticks, 1);
  return push_marker_record(d, new_col, -7, 1.0, col1, col2, 1.0, 0.0);
}

int presolve_worklists_alloc(Environment *env, PresolveData *d) {
  // The lists stay on when there is no environment or the parameter cannot be read.
  int32_t on = 1;
  if (env && param_get_int(env, kParamPresolveLists.number, &on) != 0) on = 1;
  // Returning 0 here means success without lists, so a caller cannot take 0 as proof that they
  // exist.
  if (!on || d->col_count <= 9 || d->row_count <= 9) return 0;
  return presolve_lists_create(d);
}

void presolve_worklists_free(PresolveData *d) { presolve_lists_free(d); }

// Collects the b items touched by the listed a items, then lists those a items and their
// neighbours through the collected b. Negative counts serve as visited marks, so no separate mark
// arrays are needed. With *valid 0 the list is not to be used and *count is n_a.
int presolve_neighbour_list(int *valid, int32_t *count, int32_t *list, int32_t n_a, int32_t n_b, int32_t n_listed,
                            const int32_t *listed, const int64_t *a_beg, const int64_t *a_end,
                            const int32_t *a_ind, const int64_t *b_beg, const int64_t *b_end, const int32_t *b_ind,
                            int32_t *a_count, int32_t *b_count, int restrict_mode, TickCounter *ticks) {
  const int64_t N = n_a, M = n_b;
  // The list is built only while fewer than a tenth of the a items are listed. The cap on M + 10
  // keeps 2 * amark, subtracted below, within 32 bits.
  if (n_listed >= N / 10 || N + 10 < 0 || M + 10 < 0 || M + 10 > 1073741823) {
    *valid = 0, *count = n_a;
    return 0;
  }
  int32_t *coll = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(M) + 1)));
  if (!coll) return ZRVERR_NO_MEMORY;
  // Each mark exceeds the largest count an item can have when counts do not exceed the size of the
  // other side, so a marked count is negative and adding the mark back restores it exactly.
  const int32_t bmark = static_cast<int32_t>(N + 10), amark = static_cast<int32_t>(M + 10);
  int64_t nc = 0, work = 0;
  for (int32_t l = 0; l < n_listed; l++) {
    int32_t a = listed[l];
    if (a < 0 || a >= N || a_count[a] <= 0) continue;
    for (int64_t k = a_beg[a]; k < a_end[a]; k++) {
      int32_t b = a_ind[k];
      // A b with count 1 leads to no other a and is skipped. Marked items fail the same test, so
      // each b is collected once and coll cannot overflow.
      if (b < M && b_count[b] > 1) b_count[b] -= bmark, coll[nc++] = b;
    }
    work += a_end[a] - a_beg[a];
  }
  // Too many b items were collected for a short list; their counts must be restored before giving
  // up.
  if (nc > M / 5) {
    for (int64_t c = 0; c < nc; c++) b_count[coll[c]] += bmark;
    mem_free(&coll);
    tick_add(ticks, 2 * static_cast<uint64_t>(work) + 1);
    *valid = 0, *count = n_a;
    return 0;
  }
  int32_t n = 0;
  for (int32_t l = 0; l < n_listed; l++) {
    int32_t a = listed[l];
    if (a < 0 || a >= N || a_count[a] <= 0) continue;
    // The mark also filters out duplicates in listed, whose count is no longer positive the second
    // time.
    a_count[a] -= amark;
    list[n++] = a;
  }
  for (int64_t c = 0; c < nc; c++) {
    int32_t b = coll[c];
    for (int64_t k = b_beg[b]; k < b_end[b]; k++) {
      int32_t a = b_ind[k];
      if (a >= N || a_count[a] <= 0) continue;
      bool all_collected = true;
      if (restrict_mode) {
        // In restricted mode a neighbour qualifies only if none of its b items is left with a
        // positive count. A b of count 1 was not collected and therefore disqualifies it.
        for (int64_t q = a_beg[a]; q < a_end[a]; q++)
          if (a_ind[q] < M && b_count[a_ind[q]] > 0) {
            all_collected = false;
            break;
          }
        work += a_end[a] - a_beg[a];
      }
      // Rejected neighbours get a double mark and still enter the list, so that they are not
      // tested again and their counts can be restored. With M = 20, a count of 4 becomes -26 when
      // accepted and -56 when rejected.
      a_count[a] -= all_collected ? amark : 2 * amark;
      list[n++] = a;
    }
    work += b_end[b] - b_beg[b];
  }
  // The b counts may be restored only now, because the restricted test above reads their marks.
  for (int64_t c = 0; c < nc; c++) b_count[coll[c]] += bmark;
  int32_t kept = 0;
  for (int32_t t = 0; t < n; t++) {
    int32_t a = list[t];
    // Single and double marks are told apart here: -26 lies above -30 and is kept, -56 is dropped.
    // kept never passes t, so compacting in place is sound, but list needs room for the rejected
    // items too.
    if (a_count[a] > -amark) {
      a_count[a] += amark;
      list[kept++] = a;
    } else {
      a_count[a] += 2 * amark;
    }
  }
  mem_free(&coll);
  tick_add(ticks, 2 * static_cast<uint64_t>(work) + static_cast<uint64_t>(n) + 1);
  *valid = 1, *count = kept;
  return 0;
}

// Lists the given a items and the a items of the given b items, each once. Unlike the neighbour
// list, it reports a count of 0 when it declines.
void presolve_probe_candidate_list(int *valid, int32_t *count, int32_t *list, int32_t n_a, int32_t n_b,
                                   int32_t n_listed, const int32_t *listed, int32_t m_listed,
                                   const int32_t *listed_b, const int64_t *b_beg, const int64_t *b_end,
                                   const int32_t *b_ind, int32_t *a_count, int32_t *b_count, TickCounter *ticks) {
  *valid = 0, *count = 0;
  // With n_a = 100 and n_b = 50, at most 9 listed a items and 10 listed b items are accepted.
  if (!(n_listed < n_a / 10 && n_b / 5 >= m_listed)) return;
  const int32_t mark = n_b + 10;
  int32_t n = 0;
  for (int32_t l = 0; l < n_listed; l++) {
    int32_t a = listed[l];
    if (a < 0 || a >= n_a || a_count[a] <= 0) continue;
    a_count[a] -= mark;
    list[n++] = a;
  }
  uint64_t work = 0;
  for (int32_t l = 0; l < m_listed; l++) {
    int32_t b = listed_b[l];
    // The b counts are only read, so a repeated b is walked again but adds nothing, its a items
    // being marked already.
    if (b < 0 || b >= n_b || b_count[b] < 1) continue;
    for (int64_t k = b_beg[b]; k < b_end[b]; k++) {
      int32_t a = b_ind[k];
      if (a >= n_a || a_count[a] <= 0) continue;
      a_count[a] -= mark;
      list[n++] = a;
    }
    work += static_cast<uint64_t>(b_end[b] - b_beg[b]);
  }
  // Each item entered the list exactly once, so adding one mark per entry restores all counts.
  for (int32_t t = 0; t < n; t++) a_count[list[t]] += mark;
  tick_add(ticks, 2 * work + static_cast<uint64_t>(n) + 1);
  *valid = 1, *count = n;
}

// Entries in rows without a positive active count are ignored; the result is 0 when no entry
// remains.
double presolve_col_max_abs(const PresolveData *d, int32_t col, TickCounter *ticks) {
  double m = 0.0;
  for (int64_t k = d->col_beg[col]; k < d->col_end[col]; k++)
    if (d->row_active[d->col_ind[k]] > 0) m = std::fmax(m, std::fabs(d->col_val[k]));
  tick_add(ticks, 3 * static_cast<uint64_t>(d->col_end[col] - d->col_beg[col]) + 1);
  return m;
}
