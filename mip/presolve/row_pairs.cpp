// Nearly parallel equality rows (see row_pairs.h): candidate keys and
// buckets, groups, the pairwise comparison inside a group, the combination
// of a matching pair and the rebuild of the column-wise copy.
#include "mip/presolve/row_pairs.h"

#include <algorithm>
#include <cmath>

#include "presolve/driver/presolve.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"

namespace {

constexpr double kMultiplierLimit = 1.0000000001;  // |K| below it: the later row is replaced
constexpr double kMatchTol = 1e-10;                // shared coefficients agree within it
constexpr int32_t kGeneralMode = 1;

bool live_entry(const PresolveData *pd, int64_t k) { return pd->col_active[pd->row_ind[k]] > 0 && pd->row_val[k] != 0.0; }

// Working arrays of one call, zeroed at allocation and released on return.
struct PairWork {
  int32_t *row_cnt = nullptr;  // singleton columns per row (restricted mode), then entry counts
  int32_t *cand = nullptr;     // the candidate rows, grouped by entry count
  int32_t *bucket = nullptr;   // rows per entry count, then each count's next place
  int32_t *count = nullptr;    // per column: occurrences, zero between uses
  int32_t *slot = nullptr;     // per column: 1 + position in the row u under comparison
  int32_t *pos = nullptr;      // per row: 1 + place in the candidate list, 0 for no candidate
  int32_t *seen = nullptr;     // per row: last row u that listed it as a partner
  int32_t *partners = nullptr;
  char *state = nullptr;       // per row: 0 open, 1 dropped from its group, 2 consumed
  double *key = nullptr;
  bool take(int32_t m, int32_t n, int32_t longest) {
    const int64_t nb = std::max<int64_t>(n, longest) + 1;
    return pre_take(&row_cnt, m) && pre_take(&cand, m) && pre_take(&bucket, nb) && pre_take(&count, n) &&
           pre_take(&slot, n) && pre_take(&pos, m) && pre_take(&seen, m) && pre_take(&partners, m) &&
           pre_take(&state, m) && pre_take(&key, m);
  }
  ~PairWork() {
    mem_free(&row_cnt), mem_free(&cand), mem_free(&bucket), mem_free(&count), mem_free(&slot);
    mem_free(&pos), mem_free(&seen), mem_free(&partners), mem_free(&state), mem_free(&key);
  }
};

// Compares rows u and w: true when each holds at most one live column the
// other lacks and the shared coefficients are multiples, *K = -a_w / a_u of
// the first shared column. slot is zero on entry and on return.
bool rows_match(const PresolveData *pd, int32_t u, int32_t w, int32_t *slot, double *K, uint64_t *work) {
  const int64_t ub = pd->row_beg[u], ue = pd->row_end[u];
  int32_t live_u = 0;
  for (int64_t k = ub; k < ue; ++k)
    if (live_entry(pd, k)) slot[pd->row_ind[k]] = static_cast<int32_t>(k - ub) + 1, ++live_u;
  int32_t shared = 0, only_w = 0;
  bool ok = true;
  double mult = 0;
  for (int64_t k = pd->row_beg[w]; k < pd->row_end[w] && ok; ++k) {
    if (!live_entry(pd, k)) continue;
    const int32_t s = slot[pd->row_ind[k]];
    if (s == 0) {
      ok = ++only_w <= 1;
      continue;
    }
    const double au = pd->row_val[ub + s - 1], aw = pd->row_val[k];
    if (shared++ == 0) {
      mult = -aw / au;
      ok = mult != 0.0 && std::isfinite(mult);
    } else if (std::fabs(mult) < kMultiplierLimit) {
      ok = std::fabs(mult * au + aw) < kMatchTol;
    } else {
      ok = std::fabs(aw / mult + au) < kMatchTol;
    }
  }
  ok = ok && shared > 0 && live_u - shared <= 1;
  for (int64_t k = ub; k < ue; ++k) slot[pd->row_ind[k]] = 0;
  *work += static_cast<uint64_t>(2 * (ue - ub) + (pd->row_end[w] - pd->row_beg[w]) + 1);
  *K = mult;
  return ok;
}

// In general mode a group drops every row holding more than one live column
// that no other row of the group holds (such a row can match no other).
void drop_lonely_rows(const PresolveData *pd, const int32_t *rows, int32_t n, PairWork *w, uint64_t *work) {
  for (int32_t g = 0; g < n; ++g)
    for (int64_t k = pd->row_beg[rows[g]]; k < pd->row_end[rows[g]]; ++k)
      if (live_entry(pd, k)) ++w->count[pd->row_ind[k]];
  for (int32_t g = 0; g < n; ++g) {
    int32_t lonely = 0;
    for (int64_t k = pd->row_beg[rows[g]]; k < pd->row_end[rows[g]]; ++k)
      if (live_entry(pd, k) && w->count[pd->row_ind[k]] == 1) ++lonely;
    if (lonely > 1) w->state[rows[g]] = 1;
  }
  for (int32_t g = 0; g < n; ++g) {
    for (int64_t k = pd->row_beg[rows[g]]; k < pd->row_end[rows[g]]; ++k) w->count[pd->row_ind[k]] = 0;
    *work += static_cast<uint64_t>(3 * (pd->row_end[rows[g]] - pd->row_beg[rows[g]]) + 1);
  }
}

// Pairs the rows of one group (rows[0..n-1], list places first..first+n-1).
// Returns the number of combinations.
int64_t pair_group(PresolveData *pd, const int32_t *rows, int32_t n, int32_t first, PairWork *w, TickCounter *ticks,
                   uint64_t *work) {
  int64_t combined = 0;
  for (int32_t g = 0; g < n; ++g) {
    const int32_t u = rows[g];
    if (w->state[u] != 0) continue;
    // A partner misses at most one of u's live columns, so it holds one of
    // any two of them: the two with the shortest column lists are scanned.
    int32_t lead[2] = {-1, -1};
    auto length = [&](int32_t c) { return pd->col_end[c] - pd->col_beg[c]; };
    for (int64_t k = pd->row_beg[u]; k < pd->row_end[u]; ++k) {
      if (!live_entry(pd, k)) continue;
      const int32_t c = pd->row_ind[k];
      if (lead[0] < 0 || length(c) < length(lead[0])) {
        lead[1] = lead[0];
        lead[0] = c;
      } else if (lead[1] < 0 || length(c) < length(lead[1])) {
        lead[1] = c;
      }
    }
    *work += static_cast<uint64_t>(pd->row_end[u] - pd->row_beg[u] + 1);
    int32_t np = 0;
    for (const int32_t c : lead) {
      if (c < 0) continue;
      for (int64_t t = pd->col_beg[c]; t < pd->col_end[c]; ++t) {
        const int32_t r = pd->col_ind[t];
        const int32_t p = w->pos[r] - 1;
        if (p <= first + g || p >= first + n || w->state[r] != 0 || w->seen[r] == u + 1) continue;
        w->seen[r] = u + 1;
        w->partners[np++] = r;
      }
      *work += static_cast<uint64_t>(pd->col_end[c] - pd->col_beg[c] + 1);
    }
    std::sort(w->partners, w->partners + np, [&](int32_t a, int32_t b) { return w->pos[a] < w->pos[b]; });
    *work += static_cast<uint64_t>(2 * np + 1);
    for (int32_t q = 0; q < np; ++q) {
      const int32_t v = w->partners[q];
      if (w->state[v] != 0) continue;
      double K = 0;
      if (!rows_match(pd, u, v, w->slot, &K, work)) continue;
      ++combined;
      if (std::fabs(K) < kMultiplierLimit) {
        prepair_combine_rows(pd, u, v, w->count, K, ticks);
        w->state[v] = 2;
      } else {
        prepair_combine_rows(pd, v, u, w->count, 1.0 / K, ticks);
        w->state[u] = 2;
        break;
      }
    }
  }
  return combined;
}

}  // namespace

void prepair_combine_rows(PresolveData *pd, int32_t a, int32_t b, int32_t *count, double x, TickCounter *ticks) {
  const int64_t ab = pd->row_beg[a], ae = pd->row_end[a], bb = pd->row_beg[b], be = pd->row_end[b];
  for (int64_t k = ab; k < ae; ++k) ++count[pd->row_ind[k]];
  for (int64_t k = bb; k < be; ++k) ++count[pd->row_ind[k]];
  int32_t ca = -1, cb = -1;
  double va = 0, vb = 0;
  for (int64_t k = ab; k < ae; ++k)
    if (live_entry(pd, k) && count[pd->row_ind[k]] == 1) ca = pd->row_ind[k], va = x * pd->row_val[k];
  for (int64_t k = bb; k < be; ++k)
    if (live_entry(pd, k) && count[pd->row_ind[k]] == 1) cb = pd->row_ind[k], vb = pd->row_val[k];
  for (int64_t k = ab; k < ae; ++k) count[pd->row_ind[k]] = 0;
  for (int64_t k = bb; k < be; ++k) {
    count[pd->row_ind[k]] = 0;
    if (pd->col_active[pd->row_ind[k]] > 0) --pd->col_active[pd->row_ind[k]];
  }
  pd->row_rhs[b] = x * pd->row_rhs[a] + pd->row_rhs[b];
  // What is left of b: the unmatched columns present, in column order. (A
  // side without an unmatched column contributes nothing; the other side's
  // column still carries the combined equation.)
  int64_t out = bb;
  auto put = [&](int32_t c, double v) {
    if (c < 0 || v == 0.0) return;
    pd->row_ind[out] = c;
    pd->row_val[out++] = v;
    ++pd->col_active[c];
  };
  if (ca >= 0 && cb >= 0 && cb < ca) std::swap(ca, cb), std::swap(va, vb);
  put(ca, va);
  put(cb, vb);
  pd->row_end[b] = out;
  pd->row_active[b] = static_cast<int32_t>(out - bb);
  tick_add(ticks, static_cast<uint64_t>(4 * (ae - ab + be - bb) + 1));
  presolve_refresh_row(pd, b, ticks);
  if (pd->row_active[b] < 0) ++pd->rows_removed;
  presolve_mark_changed(pd, b, 0, 0, ticks);
}

void prepair_columns_from_rows(PresolveData *pd, TickCounter *ticks) {
  const int32_t m = pd->row_count, n = pd->col_count;
  uint64_t work = static_cast<uint64_t>(m + n);
  for (int32_t j = 0; j < n; ++j) pd->col_len[j] = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (pd->row_active[i] < 0) {
      pd->row_end[i] = pd->row_beg[i];
      continue;
    }
    int64_t out = pd->row_beg[i];
    for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k) {
      if (!live_entry(pd, k)) continue;
      pd->row_ind[out] = pd->row_ind[k];
      pd->row_val[out++] = pd->row_val[k];
      ++pd->col_len[pd->row_ind[k]];
    }
    work += static_cast<uint64_t>(pd->row_end[i] - pd->row_beg[i]);
    pd->row_end[i] = out;
    pd->row_active[i] = static_cast<int32_t>(out - pd->row_beg[i]);
  }
  int64_t at = 0;
  for (int32_t j = 0; j < n; ++j) {
    pd->col_beg[j] = pd->col_end[j] = at;
    at += pd->col_len[j];
    if (pd->col_active[j] >= 0) pd->col_active[j] = pd->col_len[j];
  }
  for (int32_t i = 0; i < m; ++i)
    for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k) {
      const int32_t j = pd->row_ind[k];
      pd->col_ind[pd->col_end[j]] = i;
      pd->col_val[pd->col_end[j]++] = pd->row_val[k];
    }
  tick_add(ticks, 3 * work + 1);
}

int prepair_parallel_rows(Environment *env, PresolveData *pd) {
  if (!pd) return ZRVERR_NO_PROBLEM;
  const bool general = pd->parallel_pair_mode == kGeneralMode;
  if (!general && (pd->parallel_pair_mode == 0 || !pd->ind_data)) return 0;
  TickCounter *ticks = lp_ticks(env);
  const int32_t m = pd->row_count, n = pd->col_count;
  uint64_t work = static_cast<uint64_t>(m) + 1;
  int32_t longest = 0;
  for (int32_t i = 0; i < m; ++i)
    if (pd->row_active[i] > 0 && pd->row_sense[i] == 'E') longest = std::max(longest, pd->row_active[i]);
  if (longest < 3) {
    tick_add(ticks, work);
    return 0;
  }
  PairWork w;
  if (!w.take(m, n, longest)) return ZRVERR_NO_MEMORY;

  // Keys: the entry count of a candidate row, 0 for any other row.
  if (!general) {
    for (int32_t j = 0; j < n; ++j) {
      if (pd->col_active[j] != 1) continue;
      for (int64_t t = pd->col_beg[j]; t < pd->col_end[j]; ++t)
        if (pd->row_active[pd->col_ind[t]] > 0) ++w.row_cnt[pd->col_ind[t]];
      work += static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j] + 1);
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t c = pd->row_active[i];
    const bool cand = pd->row_sense[i] == 'E' && c > 2 && c < n && (general || w.row_cnt[i] == 1);
    w.key[i] = cand ? c : 0;
    w.row_cnt[i] = cand ? c : 0;  // the entry count the groups are formed by
    if (cand) ++w.bucket[c];
  }
  // Buckets of at least two rows, by entry count, rows in index order.
  int32_t total = 0;
  for (int32_t c = 0; c <= longest; ++c) {
    const int32_t size = w.bucket[c];
    w.bucket[c] = size >= 2 ? total : -1;
    if (size >= 2) total += size;
  }
  if (total == 0) {
    tick_add(ticks, 2 * work);
    return 0;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (w.key[i] <= 0) continue;
    const int32_t c = w.row_cnt[i];
    if (w.bucket[c] >= 0) w.cand[w.bucket[c]++] = i;
  }
  work += static_cast<uint64_t>(2 * m + longest);

  // Restricted mode: the key grows by a signature of the row's columns that
  // occur elsewhere, and each entry-count run is sorted by it.
  if (!general) {
    for (int32_t g = 0; g < total; ++g) {
      const int32_t r = w.cand[g];
      for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
        const double c = pd->row_ind[k];
        if (pd->col_active[pd->row_ind[k]] > 1) w.key[r] += c + 1.0 / (c + 1.0);
      }
      work += static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]);
    }
    for (int32_t s = 0; s < total;) {
      int32_t e = s + 1;
      while (e < total && w.row_cnt[w.cand[e]] == w.row_cnt[w.cand[s]]) ++e;
      sort_perm_by_dbl_asc(e - s, w.key, w.cand + s, ticks);
      s = e;
    }
  }
  for (int32_t g = 0; g < total; ++g) w.pos[w.cand[g]] = g + 1;

  int64_t combined = 0;
  for (int32_t s = 0; s < total;) {
    const int32_t c = w.row_cnt[w.cand[s]];
    const double key = w.key[w.cand[s]];
    int32_t e = s + 1;
    while (e < total && w.row_cnt[w.cand[e]] == c && w.key[w.cand[e]] == key) ++e;
    if (e - s >= 2) {
      if (general) drop_lonely_rows(pd, w.cand + s, e - s, &w, &work);
      combined += pair_group(pd, w.cand + s, e - s, s, &w, ticks, &work);
    }
    s = e;
  }
  if (combined > 0) {
    prepair_columns_from_rows(pd, ticks);
    pd->coefs_changed += combined;
  }
  tick_add(ticks, 2 * work);
  pre_debug_check_activity(pd);
  return 0;
}
