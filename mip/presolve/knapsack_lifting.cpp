// Lifting of binary knapsack rows (mip/presolve/knapsack_lifting.h).
#include "mip/presolve/knapsack_lifting.h"

#include <cmath>
#include <utility>

#include "presolve/driver/presolve.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/ticks.h"

namespace {

constexpr double kFitTol = 1e-6;     // a sum up to capacity + kFitTol fits
constexpr double kWeightTol = 1e-7;  // a weight above capacity + kWeightTol leaves the row alone
constexpr double kSameSum = 1e-10;   // sums this close are one sum

// A sorted list of subset sums; `last` (when kept) holds for each sum the row
// position of the column that formed it first, -1 for the empty sum.
struct SumList {
  double *sum;
  int32_t *last;
  int32_t n;
};

// Merges list `in` with itself shifted by w into `out`, keeping sums up to
// cap; a shifted sum within kSameSum of one already there is dropped, so the
// older sum keeps its position. The new sums get position p. false when the
// result would hold more than kKnapsackLiftMaxSums sums.
bool merge_shifted(const SumList &in, double w, double cap, int32_t p, SumList *out, uint64_t *work) {
  int32_t a = 0, b = 0, o = 0;
  const int32_t n = in.n;
  while (a < n || b < n) {
    double v;
    int32_t from;
    if (b >= n || (a < n && in.sum[a] <= in.sum[b] + w)) {
      v = in.sum[a];
      from = in.last ? in.last[a] : 0;
      ++a;
    } else {
      v = in.sum[b] + w;
      ++b;
      if (v > cap) {
        b = n;
        continue;
      }
      if ((o > 0 && v - out->sum[o - 1] <= kSameSum) || (a < n && in.sum[a] - v <= kSameSum)) continue;
      from = p;
    }
    if (o >= kKnapsackLiftMaxSums) return false;
    out->sum[o] = v;
    if (out->last) out->last[o] = from;
    ++o;
  }
  out->n = o;
  *work += static_cast<uint64_t>(o);
  return true;
}

// Largest p + s not above cap, p from the sums of `pre` formed before
// position `before` (all of them when before < 0), s from `post`; -1 when
// no pair fits.
double best_pair(const SumList &pre, int32_t before, const SumList &post, double cap, uint64_t *work) {
  double best = -1;
  int32_t j = post.n - 1;
  for (int32_t i = 0; i < pre.n && j >= 0; ++i) {
    if (before >= 0 && pre.last[i] >= before) continue;
    const double p = pre.sum[i];
    while (j >= 0 && p + post.sum[j] > cap) --j;
    if (j >= 0 && p + post.sum[j] > best) best = p + post.sum[j];
  }
  *work += static_cast<uint64_t>(pre.n + post.n);
  return best;
}

struct Scratch {
  double *sums = nullptr, *post = nullptr, *buf = nullptr, *weight = nullptr;
  int32_t *last = nullptr, *buf_last = nullptr;
  bool take(int32_t cols) {
    sums = pre_calloc<double>(kKnapsackLiftListSize);
    post = pre_calloc<double>(kKnapsackLiftListSize);
    buf = pre_calloc<double>(kKnapsackLiftListSize);
    last = pre_calloc<int32_t>(kKnapsackLiftListSize);
    buf_last = pre_calloc<int32_t>(kKnapsackLiftListSize);
    weight = pre_calloc<double>(cols);
    return sums && post && buf && last && buf_last && weight;
  }
  ~Scratch() {
    mem_free(&sums), mem_free(&post), mem_free(&buf), mem_free(&weight);
    mem_free(&last), mem_free(&buf_last);
  }
};

// Lifts row r; the number of changes, 0 when the row is left as it is.
int64_t lift_row(PresolveData *pd, int32_t r, Scratch &s, uint64_t *work) {
  const char sense = pd->row_sense[r];
  if (sense != 'L' && sense != 'G') return 0;
  const double f = sense == 'L' ? 1.0 : -1.0;
  double g = f * pd->row_rhs[r];
  int32_t n = 0;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    if (!pd->col_type || pd->col_type[j] != 'B') return 0;
    const double h = f * pd->row_val[k];
    s.weight[j] = h > 0 ? h : -h;
    if (!(h > 0)) g -= h;
    ++n;
  }
  *work += static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]);
  if (n == 0) return 0;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k)
    if (pd->col_active[pd->row_ind[k]] > 0 && s.weight[pd->row_ind[k]] > g + kWeightTol) return 0;
  // Subset sums in row order, each with the position of its forming column.
  SumList all{s.sums, s.last, 1}, tmp{s.buf, s.buf_last, 0};
  all.sum[0] = 0, all.last[0] = -1;
  int32_t p = 0;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    if (!merge_shifted(all, s.weight[j], g + kFitTol, p++, &tmp, work)) return 0;
    std::swap(all.sum, tmp.sum), std::swap(all.last, tmp.last), std::swap(all.n, tmp.n);
  }
  int64_t changes = 0;
  if (all.sum[all.n - 1] < g - kFitTol) {
    g = all.sum[all.n - 1];
    ++changes;
  }
  // Sequential lifting from the last column down; `post` holds the sums of
  // the lifted columns after the current one.
  double *spare_sum = all.sum == s.sums ? s.buf : s.sums;
  SumList post{s.post, nullptr, 1}, post_tmp{spare_sum, nullptr, 0};
  post.sum[0] = 0;
  for (int64_t k = pd->row_end[r] - 1; k >= pd->row_beg[r]; --k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    --p;
    double &w = s.weight[j];
    if (p > 0) {
      const double best = best_pair(all, p, post, g + kFitTol - w, work);
      if (best >= 0 && best < g - w) {
        w = g - best;
        ++changes;
      }
      if (!merge_shifted(post, w, g + kFitTol, 0, &post_tmp, work)) return 0;
      std::swap(post.sum, post_tmp.sum), std::swap(post.n, post_tmp.n);
    } else {
      double zero = 0;
      const SumList empty_sum{&zero, nullptr, 1};
      const double best = best_pair(empty_sum, -1, post, g + kFitTol - w, work);
      if (best >= 0 && best < g - w - kFitTol) {
        w = g - best;
        ++changes;
      }
    }
  }
  if (changes == 0) return 0;
  // Back from knapsack form: a complemented column's term leaves the
  // capacity with its final weight.
  g *= f;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    const bool complemented = !(f * pd->row_val[k] > 0);
    const double w = s.weight[j];
    const double a = complemented ? -f * w : f * w;
    if (complemented) g -= f * w;
    pd->row_val[k] = a;
    for (int64_t t = pd->col_beg[j]; t < pd->col_end[j]; ++t)
      if (pd->col_ind[t] == r) {
        pd->col_val[t] = a;
        break;
      }
    *work += static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j]);
  }
  pd->row_rhs[r] = g;
  return changes;
}

}  // namespace

int mip_presolve_knapsack_lift(Environment *env, PresolveData *pd) {
  TickCounter *ticks = lp_ticks(env);
  Scratch s;
  if (!s.take(pd->col_count)) return ZRVERR_NO_MEMORY;
  uint64_t work = 0;
  for (int32_t r = 0; r < pd->row_count; ++r) {
    if (pd->row_active[r] <= 0) continue;
    const int64_t changes = lift_row(pd, r, s, &work);
    ++work;
    if (changes == 0) continue;
    pd->coefs_changed += changes;
    presolve_row_activity_rounded(pd, r, ticks);
    presolve_mark_changed(pd, r, 0, 0, ticks);
  }
  tick_add(ticks, 2 * work + 1);
  pre_debug_check_activity(pd);
  return 0;
}
