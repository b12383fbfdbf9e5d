/*
 * Decides which cuts of a source stay and discards the others. cut_select reads the live cuts
 * through the view callback, scores them with cut_score and gathers those that pass the filter in
 * Candidates, a list that shrinks as cuts are kept or discarded. A greedy pass keeps the best
 * candidate over and over, and a stricter second pass may continue from the same totals in Kept. A
 * kept cut is simply left alone in the source. For a CutPool, PoolSource only notes discarded
 * slots, and cutpool_select_cuts deletes them afterwards, because candidates hold slot numbers and
 * pointers into the pool.
 */
#include "mip/lp/cut_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/sort.h"

namespace {

// A column within this distance of a bound is treated as resting on it.
constexpr double kBoundTol = 1e-10;
constexpr double kZeroReducedCost = 1e-6;
constexpr double kFreeStep = 0.1;

}  // namespace

// One pass over the non-zeros gathers all sums; the sense then fixes the sign of the violation.
// For 2a + b <= 3 at a = 2, b = 0 with lower bounds 0, the violation is 1, only the coefficient 2
// is counted, and the score is 1 / 2 = 0.5.
double cut_score(int32_t nnz, char sense, const int32_t *indices, const double *values, const double *x,
                 const double *y, double rhs, double min_score, const double *l, const double *u, const double *r,
                 CutMeasures *measures, TickCounter *ticks) {
  const double e = sense == 'L' ? 1.0 : sense == 'G' ? -1.0 : 0.0;
  double activity = 0, y_activity = 0, full_norm = 0, counted_norm = 0, free_norm = 0, free_term = 0, largest = 0;
  int32_t counted = 0;
  for (int32_t k = 0; k < nnz; ++k) {
    const int32_t j = indices[k];
    const double a = values[k];
    // Multiplying by e treats a 'G' row as an 'L' row, so n > 0 means that lowering the column
    // reduces the violation. For 'E' it is 0 and each coefficient gets counted.
    const double n = e * a;
    activity += a * x[j];
    full_norm += a * a;
    largest = std::max(largest, std::fabs(a));
    if (y) y_activity += a * y[j];
    const bool above_lower = x[j] > l[j] + kBoundTol;
    const bool below_upper = x[j] < u[j] - kBoundTol;
    if ((n <= 0 || above_lower) && (n >= 0 || below_upper)) {
      ++counted;
      counted_norm += a * a;
    }
    if (!r || u[j] - l[j] <= kBoundTol || std::fabs(r[j]) > kZeroReducedCost) continue;
    // A column of zero reduced cost can move at no cost; the free term
    // records how far such moves (at most 0.1) can reduce the violation.
    const double range = std::min(u[j] - l[j], kFreeStep);
    bool moves = true;
    // The free term sums changes in activity: a column on a bound moves inward if that helps, and
    // one between its bounds goes whichever way helps. A column that could help only by crossing
    // its bound is left out of free_norm too.
    if (!above_lower && n < 0) free_term += a * range;
    else if (!below_upper && n > 0) free_term -= a * range;
    else if (above_lower && below_upper) free_term += n > 0 ? -a * std::min(x[j] - l[j], kFreeStep) : a * std::min(u[j] - x[j], kFreeStep);
    else moves = false;
    if (moves) free_norm += a * a;
  }
  double v, w;
  if (sense == 'L') {
    v = activity - rhs;
    w = y ? y_activity - rhs : 0.0;
    // For 'L' the free moves lower the activity, so adding the violation gives what is left of it.
    // A violation of 0.3 with one free coefficient 2 moving by 0.1 leaves 0.3 - 0.2 = 0.1.
    free_term += v;
  } else if (sense == 'G') {
    v = rhs - activity;
    w = y ? rhs - y_activity : 0.0;
    free_term = v - free_term;
  } else {
    v = std::fabs(activity - rhs);
    w = y ? std::fabs(y_activity - rhs) : 0.0;
    free_term = 0;
  }
  // The floor of 0.1 keeps the division defined when no coefficient is counted; a violation of
  // 0.02 then scores 0.2.
  double score = v / std::max(0.1, std::sqrt(counted_norm));
  if (w < -kZeroReducedCost && score > 0) score *= 0.1;
  if (r && score >= 10 * min_score) {
    const double bonus = free_term / std::max(0.1, std::sqrt(free_norm));
    if (bonus > 0) score *= 1 + bonus;
  }
  if (measures) *measures = {v, w, largest, std::max(0.1, std::sqrt(full_norm)), counted};
  if (ticks) tick_add(ticks, 4 * static_cast<uint64_t>(nnz > 0 ? nnz : 0) + 1);
  return score;
}

namespace {

// Besides ranking user cuts first, this value marks them: the greedy pass exempts scores this
// large from the parallelism test.
constexpr double kUserScore = 1e75;

// The candidates: parallel arrays moved together.
struct Candidates {
  int32_t n = 0;
  int32_t *slot = nullptr;
  double *score = nullptr;
  double *ortho = nullptr;
  double *priority = nullptr;
  uint64_t *print = nullptr;
  CutView *cut = nullptr;

  bool allocate(int64_t m) {
    // A count of 0 still asks for one element. After a failure the destructor frees whatever was
    // obtained.
    const uint64_t c = static_cast<uint64_t>(m > 0 ? m : 1);
    slot = static_cast<int32_t *>(mem_alloc(4 * c));
    score = static_cast<double *>(mem_alloc(8 * c));
    ortho = static_cast<double *>(mem_alloc(8 * c));
    priority = static_cast<double *>(mem_alloc(8 * c));
    print = static_cast<uint64_t *>(mem_alloc(8 * c));
    cut = static_cast<CutView *>(mem_alloc(sizeof(CutView) * c));
    return slot && score && ortho && priority && print && cut;
  }
  Candidates() = default;
  // The destructor frees the arrays, so a copied object would free them twice.
  Candidates(const Candidates &) = delete;
  Candidates &operator=(const Candidates &) = delete;
  void swap_with(Candidates &o) {
    std::swap(n, o.n);
    std::swap(slot, o.slot);
    std::swap(score, o.score);
    std::swap(ortho, o.ortho);
    std::swap(priority, o.priority);
    std::swap(print, o.print);
    std::swap(cut, o.cut);
  }
  ~Candidates() {
    mem_free(&slot);
    mem_free(&score);
    mem_free(&ortho);
    mem_free(&priority);
    mem_free(&print);
    mem_free(&cut);
  }
  void copy_from(int32_t to, const Candidates &o, int32_t from) {
    slot[to] = o.slot[from];
    score[to] = o.score[from];
    ortho[to] = o.ortho[from];
    priority[to] = o.priority[from];
    print[to] = o.print[from];
    cut[to] = o.cut[from];
  }
  // Takes candidate i out of the list; the last one moves into its place.
  void remove(int32_t i) {
    // A loop going upward must look at index i again after this call, since it may now hold a
    // candidate not yet visited.
    --n;
    if (i != n) copy_from(i, *this, n);
  }
};

// Totals over both greedy passes, so that the second pass's budgets include what the first one
// kept.
struct Kept {
  int64_t count = 0;
  int64_t nnz = 0;
};

// The candidate leaves the list even when the source reports a failure.
int discard_candidate(const CutSource *src, Candidates *c, int32_t i) {
  const int st = src->discard(src->context, c->slot[i]);
  c->remove(i);
  return st;
}

// The sign of a kept cut's coefficient as the overlap reads it: 0 for no
// entry, +1 for a positive one, -1 otherwise.
int8_t coefficient_sign(double v) { return v == 0 ? int8_t{0} : v > 0 ? int8_t{1} : int8_t{-1}; }

// Signed overlap of q with the kept cut whose coefficient signs are in
// `signs`: +1 for each common column where the coefficients agree in sign,
// -1 where they differ. The sum runs without a branch per entry.
double orthogonality(const CutView &kept, const CutView &q, const int8_t *signs, TickCounter *ticks) {
  // No net overlap gives 1, as does an equality on either side. Cuts of 4 and 9 non-zeros that
  // agree in sign on 3 common columns give 1 - 3 / 6 = 0.5.
  int64_t count = 0;
  if (kept.nnz > 0 && q.nnz > 0 && kept.sense != 'E' && q.sense != 'E') {
    for (int32_t k = 0; k < q.nnz; ++k) {
      // d negated (flip all ones) unless q's coefficient is positive.
      const int32_t d = signs[q.indices[k]];
      const int32_t flip = -static_cast<int32_t>(!(q.values[k] > 0));
      count += (d ^ flip) - flip;
    }
    // Negating a 'G' row makes it an 'L' row, so between different senses equal signs mean opposed
    // cuts, and the result rises above 1.
    if (kept.sense != q.sense) count = -count;
    tick_add(ticks, 2 * static_cast<uint64_t>(q.nnz) + 1);
  }
  if (count == 0) return 1.0;
  return 1.0 - double(count) / std::sqrt(double(kept.nnz) * double(q.nnz));
}

// A budget grown by what a user cut takes; the largest count stays the
// largest (a caller's "no limit").
int64_t grown(int64_t budget, int64_t by) {
  // Comparing with the maximum less `by` avoids overflowing the sum; `by` must not be negative.
  return budget > std::numeric_limits<int64_t>::max() - by ? std::numeric_limits<int64_t>::max() : budget + by;
}

}  // namespace

// One greedy pass: repeatedly keeps the candidate of highest priority and
// lowers the priority of (or discards) the candidates parallel to it.
static int cutpool_select_greedy(Environment *env, const CutSource *src, Candidates *c, Kept *kept, int64_t budget,
                                 int64_t nnz_budget, double theta, int8_t *signs, TickCounter *ticks) {
  // Both budgets are tested before a cut is taken: with 90 of 100 non-zeros used, a cut of 30 is
  // still kept and the pass ends at 120.
  while (c->n > 0 && kept->count < budget && kept->nnz < nnz_budget) {
    if (env) {
      if (int st = limit_status_to_mip_nosol(limit_check_termination(env))) return st;
    }
    int32_t best = 0;
    for (int32_t i = 1; i < c->n; ++i)
      if (c->priority[i] > c->priority[best]) best = i;
    tick_add(ticks, static_cast<uint64_t>(c->n));
    const CutView k = c->cut[best];
    const uint64_t print = c->print[best];
    c->remove(best);
    ++kept->count;
    kept->nnz += k.nnz;
    // signs describes only the cut just kept. Clearing its entries after the round, and before an
    // error return, costs k.nnz steps rather than one per column.
    for (int32_t t = 0; t < k.nnz; ++t) signs[k.indices[t]] = coefficient_sign(k.values[t]);
    for (int32_t q = 0; q < c->n;) {
      // Prints with no common bit prove that no column is shared, so the overlap could not lower
      // ortho. A common bit proves nothing, as columns 3 and 67 set the same one.
      if (c->score[q] >= kUserScore || !(c->print[q] & print)) {
        ++q;
        continue;
      }
      const double o = orthogonality(k, c->cut[q], signs, ticks);
      // ortho is the smallest value against the cuts kept so far, so only a new minimum has to be
      // tested against theta.
      if (o < c->ortho[q]) {
        c->ortho[q] = o;
        if (theta > o) {
          if (int st = discard_candidate(src, c, q)) {
            for (int32_t t = 0; t < k.nnz; ++t) signs[k.indices[t]] = 0;
            return st;
          }
          continue;
        }
        // The small weight makes orthogonality little more than a tie-breaker: at score 0.5,
        // values of 1 and 0.7 give 0.500001 and 0.5000007.
        c->priority[q] = c->score[q] + 1e-6 * o;
      }
      ++q;
    }
    for (int32_t t = 0; t < k.nnz; ++t) signs[k.indices[t]] = 0;
  }
  return 0;
}

// Cuts the candidates back to the given number, keeping those of highest
// priority.
static int cutpool_select_reduce(const CutSource *src, Candidates *c, int32_t limit, TickCounter *ticks) {
  if (c->n <= limit) return 0;
  int32_t *order = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(c->n)));
  double *keys = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(c->n)));
  Candidates sorted;
  if (!order || !keys || !sorted.allocate(c->n)) {
    mem_free(&order);
    mem_free(&keys);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t i = 0; i < c->n; ++i) {
    order[i] = i;
    keys[i] = c->priority[i];
  }
  sort_dbl_int_desc(c->n, keys, order, ticks);
  sorted.n = c->n;
  for (int32_t i = 0; i < c->n; ++i) sorted.copy_from(i, *c, order[i]);
  // sorted now owns the old arrays and frees them on return.
  c->swap_with(sorted);
  mem_free(&order);
  mem_free(&keys);
  // Discarding from the end moves no other candidate, so the sorted order survives.
  int st = 0;
  while (c->n > limit && !st) st = discard_candidate(src, c, c->n - 1);
  return st;
}

int cut_select(Environment *env, const CutSource *src, const CutSelectSettings *p, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  int64_t live = 0, live_nnz = 0;
  CutView v{};
  // This first walk only counts, to size the arrays; the second walk must meet the same live cuts.
  for (int32_t s = 0; s < src->slot_count; ++s) {
    if (!src->view(src->context, s, &v)) continue;
    ++live;
    live_nnz += v.nnz;
  }
  if (live == 0) return 0;
  const bool second_test = p->y && p->second_threshold > -1e75;
  // With the tests off and room for all live cuts, nothing is scored, so even a cut that x
  // satisfies stays.
  if (p->budget >= live && p->nnz_budget >= live_nnz && p->support_limit >= kSupportUnlimited &&
      p->min_violation == 0 && p->min_score == 0 && !second_test && p->parallelism == 0)
    return 0;
  // The lower limit keeps m above the -1e75 given to rejected cuts, so they fail whatever
  // min_score is.
  double m = std::max(-5e74, p->min_score);
  int64_t budget = p->budget, first_budget = p->first_budget, nnz_budget = p->nnz_budget;
  Candidates c;
  if (!c.allocate(live)) return ZRVERR_NO_MEMORY;
  int64_t cand_nnz = 0;
  for (int32_t s = 0; s < src->slot_count; ++s) {
    if (!src->view(src->context, s, &v)) continue;
    double score;
    if (v.type == kCutTypeUser || v.type == kCutTypeUserPurge1) {
      score = kUserScore;
      // Each user cut brings its own room, so it takes none from the other cuts.
      budget = grown(budget, 1);
      first_budget = grown(first_budget, 1);
      nnz_budget = grown(nnz_budget, v.nnz);
    } else {
      CutMeasures mm{};
      score = cut_score(v.nnz, v.sense, v.indices, v.values, p->x, p->y, v.rhs, m, p->l, p->u, p->r, &mm, ticks);
      // Thresholds scale with the largest coefficient: 0.01 and a coefficient of 50 demand a
      // violation of 0.5.
      if ((p->support_limit < kSupportUnlimited && mm.counted > p->support_limit) ||
          mm.violation < p->min_violation * mm.largest ||
          (second_test && mm.second_violation < p->second_threshold * mm.largest))
        score = -1e75;
    }
    if (score >= m) {
      const int32_t i = c.n++;
      c.slot[i] = s;
      c.score[i] = score;
      c.ortho[i] = 1.0;
      c.priority[i] = score + 1e-6;
      c.print[i] = 0;
      c.cut[i] = v;
      cand_nnz += v.nnz;
    } else if (int st = src->discard(src->context, s)) {
      return st;
    }
  }
  tick_add(ticks, 5 * static_cast<uint64_t>(c.n) + static_cast<uint64_t>(src->slot_count));
  double theta = p->parallelism;
  if (theta <= 0 && c.n <= budget && cand_nnz <= nnz_budget) return 0;
  // The greedy pass scans the whole list for each cut it keeps, hence the cap beforehand.
  if (int st = cutpool_select_reduce(src, &c, kSelectMaxCandidates, ticks)) return st;
  if (p->ncols < 0) return ZRVERR_NO_MEMORY;
  // Column indices address this array directly and must lie in 0..ncols-1.
  int8_t *signs = static_cast<int8_t *>(mem_calloc(p->ncols > 0 ? uint64_t(p->ncols) : 1, sizeof(int8_t)));
  if (!signs) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < c.n; ++i) {
    for (int32_t t = 0; t < c.cut[i].nnz; ++t) c.print[i] |= uint64_t{1} << (c.cut[i].indices[t] % 64);
    tick_add(ticks, static_cast<uint64_t>(c.cut[i].nnz));
  }
  Kept kept;
  int st = cutpool_select_greedy(env, src, &c, &kept, first_budget, nnz_budget, theta, signs, ticks);
  // The second pass runs only if the first left candidates and room in the full budgets. It is
  // stricter: m = 0.01 becomes 0.5, and theta = 0.1 becomes 0.66.
  if (!st && c.n > 0 && budget > first_budget && kept.count < budget && kept.nnz < nnz_budget && (m > 0 || theta > 0)) {
    if (m > 0) m *= 50;
    if (theta > 0) theta = std::max(0.66, theta);
    for (int32_t i = 0; i < c.n && !st;) {
      // ortho already reflects the cuts of the first pass, so the raised theta applies to them
      // without computing overlaps again.
      if (c.score[i] < m || c.ortho[i] < theta) st = discard_candidate(src, &c, i);
      else ++i;
    }
    if (!st) st = cutpool_select_greedy(env, src, &c, &kept, budget, nnz_budget, theta, signs, ticks);
  }
  // A termination leaves the cuts not yet chosen where they are.
  if (!st) {
    while (c.n > 0 && !st) st = discard_candidate(src, &c, c.n - 1);
  }
  mem_free(&signs);
  return st;
}

namespace {

// A pool as a cut source: discarded slots are moved to the discard pool at
// once and deleted from the pool after the choice.
struct PoolSource {
  CutPool *pool;
  CutPool *discard;
  TickCounter *ticks;
  std::vector<int32_t> gone;  // slots to delete, in the order discarded
  std::vector<char> hidden;   // 1 for a slot already discarded

  static int view(void *ctx, int32_t s, CutView *v) {
    auto *p = static_cast<PoolSource *>(ctx);
    const Cut *c = p->pool->slots[s];
    if (!c || c->tag < 0 || p->hidden[s]) return 0;
    *v = {c->nnz, c->sense, c->type, c->rhs, c->indices, c->values};
    return 1;
  }
  static int discard_slot(void *ctx, int32_t s) {
    auto *p = static_cast<PoolSource *>(ctx);
    if (p->discard) {
      int32_t duplicate = 0, slot = -1;
      // The copy comes first: if it fails, the slot is not marked and the cut stays in the pool.
      if (int st = cutpool_insert(p->discard, p->pool->slots[s], &duplicate, &slot, p->ticks)) return st;
    }
    p->gone.push_back(s);
    p->hidden[s] = 1;
    return 0;
  }
};

}  // namespace

int cutpool_select_cuts(Environment *env, CutPool *pool, const CutSelectSettings *settings, CutPool *discard,
                        TickCounter *ticks) {
  if (!pool || !settings) return ZRVERR_NULL_POINTER;
  if (!ticks) ticks = tick_default_counter();
  PoolSource ps{pool, discard, ticks, {}, {}};
  int st = lock_rw_write(env, &pool->lock);
  if (st) return st;
  if (cutpool_live_count(pool) > 0) {
    try {
      ps.hidden.assign(static_cast<size_t>(pool->count), 0);
      // Reserving a place for each slot here means push_back need not allocate during the
      // selection.
      ps.gone.reserve(static_cast<size_t>(pool->count));
    } catch (...) {
      lock_rw_unlock(&pool->lock);
      return ZRVERR_NO_MEMORY;
    }
    const CutSource src{&ps, pool->count, PoolSource::view, PoolSource::discard_slot};
    st = cut_select(env, &src, settings, ticks);
  }
  lock_rw_unlock(&pool->lock);
  // The deletion compacts the pool and rebuilds its index; its failure is the
  // status unless an earlier one stands.
  if (!ps.gone.empty()) {
    // This runs even after a termination or an error, because cuts already discarded must still
    // leave the pool.
    const int del = cutpool_delete_list(env, pool, static_cast<int32_t>(ps.gone.size()), ps.gone.data());
    if (!st) st = del;
  }
  return st;
}

int cutpool_set_select_thread(Environment *env, CutPoolSet *set, int32_t thread, const CutSelectSettings *settings,
                              CutPool *discard) {
  CutPool *pool = cutpool_set_get_pool(set, thread);
  if (!pool || cutpool_live_count(pool) == 0) return 0;
  return cutpool_select_cuts(env, pool, settings, discard, env_counter(env));
}
