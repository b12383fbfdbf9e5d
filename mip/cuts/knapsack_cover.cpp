// The standard knapsack cover procedure and the steps every cover procedure
// shares: partition, orders, the lifting table and down-lifting (see
// mip/cuts/knapsack_cover.h).
#include "mip/cuts/knapsack_cover.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/knapsack_cover_steps.h"
#include "runtime/sort.h"

namespace {

// Partition threshold of the standard procedure.
constexpr double kStdZero = 1e-5;
// A selection counts only when violated by more than this.
constexpr double kStdMinViolation = 0.1;
// Fixed items must leave more room than this.
constexpr double kFixRoom = 1e-6;
// Up-lifted coefficients from here on are not taken.
constexpr double kHugeCoef = 2.1e9;
// The weight an item of weight 0 has in the coefficient / weight ratio.
constexpr double kTinyWeight = 1e-13;

// Orders an index list by a comparison (after(i, j): item i goes after j).
template <class After>
struct ListOrder {
  int32_t *list;
  After after_fn;
  // The sort passes positions in the list, so both calls go through list[] before any item data is
  // read.
  bool after(int64_t i, int64_t j) const { return after_fn(list[i], list[j]); }
  void swap(int64_t i, int64_t j) { std::swap(list[i], list[j]); }
};

template <class After>
void sort_list(int32_t *list, int32_t count, TickCounter *ticks, After after) {
  ListOrder<After> items{list, after};
  sort_run(count, items, 4, ticks);
}

// Reads s.coef at call time, so an item's coefficient must be in place before its ratio is used.
// An item of weight 0 and coefficient 1 gets ratio 1e13 and so sorts ahead of ordinary items.
double ratio_of(const KnapsackScratch &s, const KnapsackItems *ks, int32_t i) {
  const double w = ks->weight[i];
  return s.coef[i] / (w > 0 ? w : kTinyWeight);
}

// The extended minimal cover over the ordered list into q: the greedy
// minimal cover, then every later item of weight w with a <= sum - h + w
// (each lowering sum by max(h - w, 0)). *cover gets the cover's size.
bool extended_cover(const KnapsackItems *ks, const int32_t *list, int32_t count, double a, KnapsackInequality *q,
                    int32_t *cover, TickCounter *ticks) {
  int32_t end = 0;
  double sum = 0, h = 0;
  if (!knapsack_greedy_minimal_cover(ks, list, count, a, q, &end, &sum, &h, ticks)) return false;
  *cover = q->count;
  for (int32_t p = end; p < count; ++p) {
    const double w = ks->weight[list[p]];
    // The item joins if it could stand in for the heaviest cover item and the total would still
    // reach a. With a = 10 and cover weights 6 and 5 (sum 11, h 6), an item of weight 5 gives 11 -
    // 6 + 5 = 10 and joins; sum drops to 10, and a second item of weight 5 gives 9 and stays out.
    if (a <= sum - h + w) {
      knapsack_ineq_add(q, list[p], 1.0);
      sum -= std::max(h - w, 0.0);
    }
  }
  tick_add(ticks, uint64_t(count - end) + 1);
  return true;
}


// The lifted pack: the pack S (rhs |S|) and the fractional items lifted up
// exactly against capacity a, in list order. Returns its activity at x'.
double lifted_pack(CutKernelWork *kernel, const KnapsackItems *ks, KnapsackScratch &s, const int32_t *rest,
                   int32_t nrest, double a, KnapsackInequality *q, bool *ok, TickCounter *ticks) {
  *ok = true;
  // Taken before lifting, because q->count grows with each lifted item while the right-hand side
  // stays the size of the pack.
  const int32_t size = q->count;
  // Entry k of the table: the weight of the k lightest pack items.
  LiftTable t{kernel, 0};
  if (!lift_table_build(&t, ks, q, ticks)) return *ok = false, 0;
  for (int32_t p = 0; p < nrest; ++p) {
    const int32_t j = rest[p];
    const double w = ks->weight[j];
    // With pack weights 3 and 4 and a = 8 the table is 0, 3, 7. An item of weight 5 leaves room 3,
    // only entry 0 lies strictly below it, and the coefficient is 2 - 0 = 2.
    const int64_t alpha = lift_table_coefficient(&t, size, a - w, ticks);
    if (alpha <= 0) continue;
    knapsack_ineq_add(q, j, double(alpha));
    // An item too heavy to be 1 at all (coefficient size + 1) leaves the
    // table alone: sums above the pack's size are never feasible.
    if (alpha <= size && !lift_table_add(&t, alpha, w, ticks)) return *ok = false, 0;
  }
  return knapsack_ineq_activity(q, s.xv);
}

// Approximate up-lifting of the zero items (ordering-key sequence) against
// the grown capacity: the coefficient is rhs less the fractional-knapsack
// bound of the inequality's items in the room capacity + eps - w.
void uplift_zero_items(const KnapsackItems *ks, KnapsackScratch &s, int32_t *zero, int32_t nzero, const double *key,
                       double capacity, double eps, KnapsackInequality *q, TickCounter *ticks) {
  if (nzero == 0) return;
  knapsack_order_by_key(ks, key, zero, nzero, ticks);
  // s.ratio holds the inequality's items by falling ratio, ties by rising index. Both this order
  // and the two sums must be kept up as zero items enter, since each later bound counts the items
  // lifted before it.
  int32_t nratio = q->count;
  double weight_sum = 0, coef_sum = 0;
  for (int32_t k = 0; k < nratio; ++k) {
    s.ratio[k] = q->item[k];
    weight_sum += ks->weight[q->item[k]];
    coef_sum += s.coef[q->item[k]];
  }
  sort_list(s.ratio, nratio, ticks, [&](int32_t i, int32_t j) {
    const double ri = ratio_of(s, ks, i), rj = ratio_of(s, ks, j);
    return ri < rj || (ri == rj && i > j);
  });
  for (int32_t p = 0; p < nzero; ++p) {
    const int32_t j = zero[p];
    const double w = ks->weight[j];
    const double room = capacity + eps - w;
    double alpha;
    // All items of the inequality fit beside j, so their coefficient sum is the exact maximum and
    // no knapsack bound is needed.
    if (weight_sum < room) {
      alpha = q->rhs - coef_sum;
    } else {
      double bound = 0, used = 0;
      for (int32_t k = 0; k < nratio; ++k) {
        const int32_t i = s.ratio[k];
        const double wi = ks->weight[i];
        if (used + wi <= room) {
          bound += s.coef[i];
          used += wi;
          continue;
        }
        // The first item that does not fit contributes a fraction, measured without eps, and ends
        // the fill because later ratios are no better. A part of eps or less, negative ones
        // included, is dropped.
        const double part = ratio_of(s, ks, i) * (capacity - w - used);
        if (part > eps) bound += part;
        break;
      }
      tick_add(ticks, uint64_t(nratio) + 1);
      // The coefficients are whole numbers, so the bound may be rounded down. Take rhs 2, three
      // items of coefficient 1 and weights 4, 5, 6, capacity 10 and w = 3: the room is about 7,
      // the bound is 1 + 3/5 = 1.6, and alpha becomes 2 - 1 = 1.
      alpha = q->rhs - std::floor(bound + eps);
    }
    // A skipped item stays out of the inequality, the sums and the ratio list alike, so the three
    // keep describing the same items.
    if (alpha >= kHugeCoef || alpha < 1) continue;
    knapsack_ineq_add(q, j, alpha);
    weight_sum += w;
    coef_sum += alpha;
    // After the items of equal or larger ratio.
    const double rj = ratio_of(s, ks, j);
    // Insertion from the back keeps the list sorted without a new sort for each lifted item.
    int32_t at = nratio;
    while (at > 0 && ratio_of(s, ks, s.ratio[at - 1]) < rj) {
      s.ratio[at] = s.ratio[at - 1];
      --at;
    }
    s.ratio[at] = j;
    ++nratio;
    tick_add(ticks, uint64_t(nratio - at) + 1);
  }
}

}  // namespace

// Takes items in list order until their weight reaches a, then walks back and drops those not
// needed. With a = 10 and weights 3, 4, 6 the total is 13; 6 and 4 must stay, 3 can go, leaving
// total 10 and heaviest 6. *end is the number of items first taken, dropped ones included, so a
// caller can go on from there.
bool knapsack_greedy_minimal_cover(const KnapsackItems *ks, const int32_t *list, int32_t count, double a,
                          KnapsackInequality *q, int32_t *end, double *sum, double *heaviest, TickCounter *ticks) {
  double total = 0;
  int32_t taken = 0;
  while (taken < count && total < a) total += ks->weight[list[taken++]];
  tick_add(ticks, uint64_t(taken) + 1);
  // On failure neither q nor the output values have been touched.
  if (total < a) return false;
  *end = taken;
  double h = 0;
  // q may already hold items; only those added here are turned back into list order.
  const int32_t first = q->count;
  for (int32_t p = taken - 1; p >= 0; --p) {
    const double w = ks->weight[list[p]];
    // The total only falls during the walk, so an item that had to stay when tested is still
    // needed at the end. That makes the cover minimal after one pass.
    if (total - w >= a) total -= w;
    else knapsack_ineq_add(q, list[p], 1.0), h = std::max(h, w);
  }
  std::reverse(q->item + first, q->item + q->count);
  *sum = total;
  *heaviest = h;
  return true;
}


double knapsack_ineq_activity(const KnapsackInequality *q, const double *xv) {
  double a = 0;
  for (int32_t k = 0; k < q->count; ++k) a += q->coef[q->item[k]] * xv[q->item[k]];
  return a;
}

// Makes room for at least this many entries without setting the new ones. The table may move, so a
// pointer to it taken before this call must be read again from the kernel.
bool knapsack_lift_table_reserve(CutKernelWork *kernel, int64_t entries) {
  if (entries <= kernel->lift_capacity) return true;
  if (entries > kLiftTableMax) return false;
  int64_t cap = kernel->lift_capacity > 0 ? kernel->lift_capacity : kLiftTableFirst;
  if (entries > kLiftTableJump) {
    cap = kLiftTableMax;
  } else {
    while (cap < entries) cap *= 2;
    // Doubling can overshoot the maximum; the clamp still leaves enough, as larger requests were
    // refused above.
    cap = std::min(cap, kLiftTableMax);
  }
  const uint64_t bytes = uint64_t(cap) * sizeof(double);
  void *grown = kernel->lift_table ? mem_realloc(kernel->lift_table, bytes) : mem_alloc(bytes);
  if (!grown) return false;
  kernel->lift_table = static_cast<double *>(grown);
  kernel->lift_capacity = cap;
  return true;
}

// Cuts one kernel slot into two double and five int32_t arrays of count + 2 entries each. The
// contents are not set here; the caller must zero coef before building an inequality in it.
bool knapsack_scratch(CutKernelWork *kernel, int32_t count, KnapsackScratch *s) {
  const int64_t len = int64_t(count) + 2;
  // Doubles first keep every array aligned.
  const int64_t bytes = len * int64_t(2 * sizeof(double) + 5 * sizeof(int32_t));
  auto *p = static_cast<char *>(cut_kernel_owned_slot(kernel, kKnapsackScratchSlot, bytes));
  if (!p) return false;
  auto take_d = [&](double **d) { *d = reinterpret_cast<double *>(p), p += len * int64_t(sizeof(double)); };
  auto take_i = [&](int32_t **d) { *d = reinterpret_cast<int32_t *>(p), p += len * int64_t(sizeof(int32_t)); };
  take_d(&s->xv), take_d(&s->coef);
  take_i(&s->frac), take_i(&s->zero_fixed), take_i(&s->ineq), take_i(&s->order), take_i(&s->ratio);
  return true;
}

// Largest LP value first, then heavier, then lower index. The index tie-break makes the order
// independent of how the list was arranged before.
void knapsack_order_by_value(const KnapsackItems *ks, const double *xv, int32_t *list, int32_t count,
                             TickCounter *ticks) {
  sort_list(list, count, ticks, [&](int32_t i, int32_t j) {
    if (xv[i] != xv[j]) return xv[i] < xv[j];
    if (ks->weight[i] != ks->weight[j]) return ks->weight[i] < ks->weight[j];
    return i > j;
  });
}

void knapsack_order_by_weight(const KnapsackItems *ks, int32_t *list, int32_t count, TickCounter *ticks) {
  sort_list(list, count, ticks, [&](int32_t i, int32_t j) {
    if (ks->weight[i] != ks->weight[j]) return ks->weight[i] < ks->weight[j];
    return i > j;
  });
}

void knapsack_order_by_key(const KnapsackItems *ks, const double *key, int32_t *list, int32_t count,
                           TickCounter *ticks) {
  if (!key) return knapsack_order_by_weight(ks, list, count, ticks);
  sort_list(list, count, ticks, [&](int32_t i, int32_t j) {
    const double ki = key[ks->column[i]], kj = key[ks->column[j]];
    // Zero keys are tested apart from the comparison of values, as a negative key would otherwise
    // go ahead of them. The other keys follow in rising order, equal ones by falling weight.
    const bool zi = ki == 0, zj = kj == 0;
    if (zi != zj) return zj;  // items of key 0 come first
    if (!zi && ki != kj) return ki > kj;
    if (ks->weight[i] != ks->weight[j]) return ks->weight[i] < ks->weight[j];
    return i > j;
  });
}

// Builds T[j], the least weight of a subset of q's items whose coefficients sum to exactly j.
// Coefficients must be whole numbers, as they index the table. Items with coefficient 1, weight 4
// and coefficient 2, weight 5 give T = 0, 4, 5, 9. False means the coefficient sum is too large or
// the table could not be had.
bool lift_table_build(LiftTable *t, const KnapsackItems *ks, const KnapsackInequality *q, TickCounter *ticks) {
  double sum = 0;
  for (int32_t k = 0; k < q->count; ++k) sum += q->coef[q->item[k]];
  if (sum > kLiftMaxCoefSum) return false;
  const int64_t top = int64_t(sum);
  if (!knapsack_lift_table_reserve(t->kernel, top + 2)) return false;
  double *T = t->kernel->lift_table;
  T[0] = 0;
  for (int64_t j = 1; j <= top + 1; ++j) T[j] = kLiftUnreachable;
  t->top = 0;
  tick_add(ticks, uint64_t(top) + 2);
  for (int32_t k = 0; k < q->count; ++k) {
    const int32_t i = q->item[k];
    const int64_t c = int64_t(q->coef[i]);
    t->top += c;
    // Running j downwards reads T[j - c] before this item has changed it, so no item is counted
    // twice.
    for (int64_t j = t->top; j >= c; --j) T[j] = std::min(T[j], T[j - c] + ks->weight[i]);
    tick_add(ticks, uint64_t(t->top) + 1);
  }
  return true;
}

bool lift_table_add(LiftTable *t, int64_t alpha, double w, TickCounter *ticks) {
  if (alpha <= 0) return true;
  const int64_t top = t->top + alpha;
  // Refused before t->top or an entry changes, so the table still describes the items it held.
  if (double(top) > kLiftMaxCoefSum || !knapsack_lift_table_reserve(t->kernel, top + 2)) return false;
  double *T = t->kernel->lift_table;
  // Entries above the old top may be unset or left from an earlier inequality, and the minimum
  // below would read them.
  for (int64_t j = t->top + 1; j <= top + 1; ++j) T[j] = kLiftUnreachable;
  // Every entry takes the item: an early stop would leave entries too high
  // for a later item lifted against a smaller room.
  for (int64_t j = top; j >= alpha; --j) T[j] = std::min(T[j], T[j - alpha] + w);
  t->top = top;
  tick_add(ticks, uint64_t(top) + 1);
  return true;
}

int64_t lift_table_coefficient(const LiftTable *t, int64_t rhs, double bound, TickCounter *ticks) {
  const double *T = t->kernel->lift_table;
  // The scan goes down one by one because T need not rise with k: coefficient 1, weight 9 and
  // coefficient 2, weight 5 give T[1] = 9 but T[2] = 5. If not even T[0] = 0 lies below the bound,
  // k ends at -1 and the result is rhs + 1.
  int64_t k = std::min(rhs, t->top);
  const int64_t from = k;
  while (k >= 0 && !(T[k] < bound)) --k;
  tick_add(ticks, uint64_t(from - k) + 1);
  return rhs - k;
}

// Zeroes just the coefficients of listed items, so a nonzero coefficient must always have its item
// in the list.
void knapsack_ineq_clear(KnapsackInequality *q) {
  for (int32_t k = 0; k < q->count; ++k) q->coef[q->item[k]] = 0;
  q->count = 0;
  q->rhs = 0;
}

void knapsack_map_back(const KnapsackItems *ks, const KnapsackInequality *q, KnapsackCut *out) {
  out->count = q->count;
  out->rhs = q->rhs;
  for (int32_t k = 0; k < q->count; ++k) {
    const int32_t i = q->item[k];
    const double c = q->coef[i];
    out->column[k] = ks->column[i];
    // A complemented item stands for 1 - x, so c (1 - x) puts -c on the column and moves c to the
    // right: 2 (1 - x) + y <= 3 becomes -2 x + y <= 1.
    if (ks->complemented[i]) {
      out->coef[k] = -c;
      out->rhs -= c;
    } else {
      out->coef[k] = c;
    }
  }
}

// Splits the items into near 0, fixed at 1 and fractional, and returns the weight a cover must
// reach: the capacity left by the fixed items plus *eps. With capacity 10, weights 6, 5, 3 and
// values 1, 0.7, 0, the first is fixed and leaves 4, the second is fractional and the third is a
// zero item.
double knapsack_partition_items(const KnapsackItems *ks, const double *x, double theta, double *xv, int32_t *frac,
                                int32_t *nfrac, int32_t *zero_fixed, int32_t *nzero, int32_t *nfixed,
                                double *remaining, double *eps, TickCounter *ticks) {
  const int32_t n = ks->count;
  double cap = ks->capacity, frac_weight = 0;
  int32_t nf = 0, nz = 0, nx = 0;
  for (int32_t k = 0; k < n; ++k) {
    const double v = x[ks->column[k]];
    const double xk = ks->complemented[k] ? 1.0 - v : v;
    const double w = ks->weight[k];
    xv[k] = xk;
    if (xk < theta) {
      zero_fixed[nz++] = k;
    } else if (xk > 1.0 - theta && cap - w > kFixRoom) {
      // Zero items fill the array from the front and fixed ones from the back. Each item lands in
      // at most one part, so n entries are enough, and the fixed items are the last *nfixed.
      zero_fixed[n - 1 - nx++] = k;
      cap -= w;
    } else {
      frac[nf++] = k;
      frac_weight += w;
    }
  }
  tick_add(ticks ? ticks : tick_default_counter(), uint64_t(n) + 1);
  const double e = cap > 1 ? 1e-6 * cap : 1e-6;
  // All fractional items fit together, so no cover exists among them; *nfrac = 0 tells the caller
  // so.
  if (frac_weight < cap + e) nf = 0;
  *nfrac = nf;
  *nzero = nz;
  *nfixed = nx;
  *remaining = cap;
  *eps = e;
  return cap + e;
}

// Frees the items fixed at 1 one at a time. Each gives its weight back to the capacity, and the
// right-hand side rises to the largest activity then possible. With weights 5 and 6, rhs 1 and
// capacity 10, freeing an item of weight 2 gives room 12, so best is 2, the item gets coefficient
// 1 and rhs becomes 2. A return of 1 means the table gave out and q may be only partly lifted.
int knapsack_lift_fixed_items(CutKernelWork *kernel, const KnapsackItems *ks, const int32_t *fixed, int32_t nfixed,
                              const double *key, double *capacity, double tol, KnapsackInequality *q,
                              int32_t *order, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  LiftTable t{kernel, 0};
  if (!lift_table_build(&t, ks, q, ticks)) return 1;
  if (nfixed <= 0) return 0;
  std::copy(fixed, fixed + nfixed, order);
  knapsack_order_by_key(ks, key, order, nfixed, ticks);
  for (int32_t p = 0; p < nfixed; ++p) {
    const int32_t i = order[p];
    const double w = ks->weight[i];
    // Read anew for each item, since lift_table_add may have moved the table.
    const double *T = kernel->lift_table;
    int64_t best = t.top;
    while (best > 0 && !(T[best] < *capacity + w + tol)) --best;
    tick_add(ticks, uint64_t(t.top - best) + 1);
    *capacity += w;
    const int64_t alpha = best - int64_t(q->rhs);
    // The item stays out of the inequality, but its weight has already gone back to the capacity,
    // as later items need.
    if (alpha <= 0) continue;
    if (!lift_table_add(&t, alpha, w, ticks)) return 1;
    knapsack_ineq_add(q, i, double(alpha));
    q->rhs = double(best);
  }
  return 0;
}

int knapsack_cover_separate(CutKernelWork *kernel, const KnapsackItems *ks, const double *x, const double *key,
                            KnapsackCut *out, TickCounter *ticks) {
  // The output is emptied first, so every early return of 0 below reads as no cut found.
  if (out) out->count = 0, out->rhs = 0;
  if (!kernel || !ks || !x || !out) return ZRVERR_NULL_POINTER;
  if (!ticks) ticks = tick_default_counter();
  const int32_t n = ks->count;
  // Written as a negation so that a NaN capacity is turned away too.
  if (n <= 0 || n > kKnapsackMaxItems || !(ks->capacity >= 0)) return 0;
  KnapsackScratch s;
  if (!knapsack_scratch(kernel, n, &s)) return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < n; ++k) s.coef[k] = 0;
  // The inequality shares s.coef with the scratch, which is why ratio_of sees each lifted
  // coefficient at once.
  KnapsackInequality q{0, s.ineq, s.coef, 0};

  int32_t nfrac = 0, nzero = 0, nfixed = 0;
  double remaining = 0, eps = 0;
  // Run again whenever the fractional list is needed whole, because the pack step below overwrites
  // its front. The inputs do not change, so a stays valid.
  auto partition = [&] {
    return knapsack_partition_items(ks, x, kStdZero, s.xv, s.frac, &nfrac, s.zero_fixed, &nzero, &nfixed,
                                    &remaining, &eps, ticks);
  };
  const double a = partition();
  if (nfrac == 0) return 0;

  // Selection over the fractional items by LP value.
  knapsack_order_by_value(ks, s.xv, s.frac, nfrac, ticks);
  // An item that alone reaches a can never be 1, so the sum of such items is at most 0 and their
  // LP values add up to the violation.
  double single = 0;
  for (int32_t p = 0; p < nfrac; ++p)
    if (ks->weight[s.frac[p]] >= a) single += s.xv[s.frac[p]];
  if (!(single > kStdMinViolation)) single = 0;
  int32_t cover = 0;
  // A trial run to measure the violation. The inequality is cleared afterwards because the pack is
  // built in the same arrays.
  if (!extended_cover(ks, s.frac, nfrac, a, &q, &cover, ticks)) return 0;
  const double extended = knapsack_ineq_activity(&q, s.xv) - (cover - 1);
  const bool extended_violated = extended > kStdMinViolation;
  knapsack_ineq_clear(&q);

  // The greedy pack leaves the fractional set, which keeps its order.
  double packed = 0;
  int32_t rest = 0;
  for (int32_t p = 0; p < nfrac; ++p) {
    const int32_t i = s.frac[p];
    if (packed + ks->weight[i] < a) {
      packed += ks->weight[i];
      knapsack_ineq_add(&q, i, 1.0);
    } else {
      s.frac[rest++] = i;
    }
  }
  tick_add(ticks, uint64_t(nfrac) + 1);
  // Saved before lifting adds items to q; this is the right-hand side if the lifted pack is
  // chosen.
  const int32_t pack = q.count;
  bool ok = true;
  const double pack_activity = lifted_pack(kernel, ks, s, s.frac, rest, a, &q, &ok, ticks);
  if (!ok) return 0;
  // The lifted pack comes first, then the single-item cut, then the extended cover; the first one
  // violated by enough is taken without comparing the amounts.
  if (pack_activity > pack + kStdMinViolation) {
    q.rhs = pack;
  } else {
    knapsack_ineq_clear(&q);
    if (single > 0) {
      partition();
      for (int32_t p = 0; p < nfrac; ++p)
        if (ks->weight[s.frac[p]] >= a) knapsack_ineq_add(&q, s.frac[p], 1.0);
      q.rhs = 0;
    } else if (extended_violated) {
      partition();
      // The same order as in the trial run, so the same extended cover comes out again.
      knapsack_order_by_value(ks, s.xv, s.frac, nfrac, ticks);
      if (!extended_cover(ks, s.frac, nfrac, a, &q, &cover, ticks)) return 0;
      q.rhs = cover - 1;
    } else {
      return 0;
    }
  }

  // Starts at what the fixed items left and is back at the full capacity after down-lifting, which
  // the zero items are then lifted against.
  double capacity = remaining;
  if (knapsack_lift_fixed_items(kernel, ks, s.zero_fixed + (n - nfixed), nfixed, key, &capacity, eps, &q, s.order,
                                ticks))
    return 0;
  // s.order held the fixed items during down-lifting and is free for the zero items now.
  std::copy(s.zero_fixed, s.zero_fixed + nzero, s.order);
  uplift_zero_items(ks, s, s.order, nzero, key, capacity, eps, &q, ticks);
  knapsack_map_back(ks, &q, out);
  return 0;
}
