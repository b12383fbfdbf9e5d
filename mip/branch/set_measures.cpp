// Set measures, splits, estimates and the shared per-set gains.
#include "mip/branch/set_measures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "mip/lp/tableau_penalties.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"

namespace {

// Measures how far a point is from satisfying ordered sets, finds the split of a violated set, and
// estimates what each side of the split would cost. The measures read a SosSets view, which can
// point into the problem's store or into a SosBranchData record. The split s from
// branch_sos_set_split is the one the side functions expect: left before s, right from s on, with
// member s - 1 on neither side for type 2. The rest manages the record of largest gains per set
// and side. Workers get a clone, merge their gains into the master and are then refreshed from it,
// with version counters showing whether there is anything to pass on.
constexpr double kNearZero = 1e-10;
// Row activity changes up to this size count as rounding noise and are not priced.
constexpr double kDualTiny = 1e-13;

// Stored bounds are scaled while node values are not. A stored bound of 4 with scale 2 is 2 in the
// units of x; without a problem or scaling the factor is 1.
double scale_of(const Problem *lp, int32_t j) { return lp && lp_is_scaled(lp) ? lp->data->colscale[j] : 1.0; }
double lower_of(const Problem *lp, int32_t j) { return lp->data->lb[j] / scale_of(lp, j); }
double upper_of(const Problem *lp, int32_t j) { return lp->data->ub[j] / scale_of(lp, j); }

bool valid_set(const SosSets *s, int32_t i) { return s && i >= 0 && i < s->count; }

// Both bounds within 1e-10 of zero: the member can only be zero.
bool pinned_at_zero(const Problem *lp, int32_t j) {
  // Without a problem no member counts as pinned, so the values alone decide.
  return lp && std::fabs(lower_of(lp, j)) < kNearZero && std::fabs(upper_of(lp, j)) < kNearZero;
}

// Violation of a set given its counted positions: type 1 with two or more,
// type 2 with three or more, or two that are not neighbours.
bool violated(char type, int32_t count, int64_t last, int64_t previous) {
  // Type 1 allows one counted member, so any second one breaks the set.
  if (type == '1') return count >= 2;
  // last and previous are the two latest counted positions. With two members counted, positions 3
  // and 4 satisfy a type-2 set, 3 and 5 do not.
  if (type == '2') return count >= 3 || (count == 2 && last - previous != 1);
  return false;
}

void charge(Environment *env, int64_t members) {
  // Work is charged at three ticks per member plus one, so even an empty set costs something.
  tick_add(lp_ticks(env), 3 * static_cast<uint64_t>(std::max<int64_t>(members, 0)) + 1);
}

}  // namespace

SosSets sos_sets_of_store(const SosStore *store) {
  // The view owns nothing and is valid only as long as the store. A null store gives a count of 0,
  // so loops over the sets simply do not run.
  if (!store) return SosSets{0, nullptr, nullptr, nullptr, nullptr};
  return SosSets{store->count, store->types, store->begins, store->members, store->weights};
}

SosSets sos_sets_of_data(const SosBranchData *data) {
  if (!data) return SosSets{0, nullptr, nullptr, nullptr, nullptr};
  // The same view over the record's own arrays, which do not depend on the store once the record
  // is made.
  return SosSets{data->count, data->types, data->begins, data->cols, data->weights};
}

// Returns the number of counted members, or 0 when the set is satisfied, and the split through
// *split. Type 1 with weights 1, 2, 3, 4 and values 0.5, 0, 0, 0.5 has sum 1 and weighted average
// 2.5. The first weight above 2.5 is at position 2, so the split is 2, R is 0.5, and each child
// cuts off one of the two values.
int32_t branch_sos_set_split(const Problem *lp, const SosSets *sets, int32_t i, const double *x, double tol,
                             double *infeasibility, int64_t *split) {
  *infeasibility = 0.0;
  *split = -1;
  if (!valid_set(sets, i) || !x) return 0;
  const int64_t b = sets->begins[i], e = sets->begins[i + 1];
  int32_t count = 0;
  int64_t last = -1, previous = -1;
  double sum = 0.0, weighted = 0.0, largest = 0.0;
  for (int64_t p = b; p < e; ++p) {
    const int32_t j = sets->cols[p];
    const double v = std::fabs(x[j]);
    // The negated test also drops NaN. A member pinned at zero is ignored even if x shows a small
    // value, since branching on it changes nothing.
    if (!(v > tol) || pinned_at_zero(lp, j)) continue;
    ++count;
    previous = last;
    last = p;
    sum += v;
    weighted += sets->weights[p] * v;
    largest = std::max(largest, v);
  }
  const char type = sets->types[i];
  // Past this point at least two values above tol were added, so the divisions by sum are defined.
  if (!violated(type, count, last, previous)) return 0;
  *infeasibility = 1.0 - largest / sum;
  const double average = weighted / sum;
  // The last counted position is the fallback when rounding leaves no weight above the average.
  // The min below serves the same end: the right side always keeps a counted member, so the R
  // child excludes the point.
  int64_t s = last;
  for (int64_t p = b; p < e; ++p)
    if (sets->weights[p] > average) {
      s = std::min(p, last);
      break;
    }
  // The L child of a type-2 set fixes members up to s - 2. If none of them is counted, that child
  // would keep the present point, so the split moves right by one. Weights 1, 2, 3 with values
  // 0.8, 0.1, 0.1 average 1.3 and give s = 1; nothing lies left of s - 1, so s becomes 2. The
  // shift cannot pass the last counted member, because a violated set has another one at least two
  // positions before it.
  if (type == '2') {
    bool found = false;
    for (int64_t p = s - 2; p >= b && !found; --p) {
      const int32_t j = sets->cols[p];
      found = std::fabs(x[j]) > tol && !pinned_at_zero(lp, j);
    }
    if (!found) ++s;
  }
  *split = s;
  return count;
}

// The same violation test and R as branch_sos_set_split, but without a split, so the weights are
// not read.
int32_t branch_sos_set_info(const Problem *lp, const SosSets *sets, int32_t i, const double *x, int bound_filter,
                            double tol, double *infeasibility) {
  *infeasibility = 0.0;
  if (!valid_set(sets, i) || !x) return 0;
  int32_t count = 0;
  int64_t last = -1, previous = -1;
  double sum = 0.0, largest = 0.0;
  for (int64_t p = sets->begins[i]; p < sets->begins[i + 1]; ++p) {
    const int32_t j = sets->cols[p];
    const double v = std::fabs(x[j]);
    if (!(v > tol)) continue;
    // An exact test on the stored bounds is enough here, since scaling leaves zero at zero.
    if (bound_filter && lp && lp->data->lb[j] == 0.0 && lp->data->ub[j] == 0.0) continue;
    ++count;
    previous = last;
    last = p;
    sum += v;
    largest = std::max(largest, v);
  }
  if (!violated(sets->types[i], count, last, previous)) return 0;
  *infeasibility = 1.0 - largest / sum;
  return count;
}

int branch_sos_infeasibility(Environment *env, const Problem *lp, const SosBranchData *data, const double *x,
                             double tol, int bound_filter, int32_t *count, double *sum) {
  int32_t n = 0;
  double total = 0.0;
  // Without a record the problem's own sets (a problem that holds them).
  const SosSets sets = data ? sos_sets_of_data(data) : sos_sets_of_store(lp && lp->data ? lp->data->sos : nullptr);
  if (x) {
    for (int32_t i = 0; i < sets.count; ++i) {
      double r = 0.0;
      if (branch_sos_set_info(lp, &sets, i, x, bound_filter, tol, &r) > 0) ++n, total += r;
    }
    // The entry after the last set's begin is the total number of members.
    charge(env, sets.count > 0 ? sets.begins[sets.count] + sets.count : 0);
  }
  if (count) *count = n;
  // Both outputs are optional.
  if (sum) *sum = total;
  return 0;
}

// Decides from the bounds alone whether the set can still be violated, as if each member not fixed
// at zero were nonzero. Free positions 4 and 5 of a type-2 set give 1, free positions 4 and 6 give
// 0.
int branch_sos_set_resolved(const Problem *lp, const SosSets *sets, int32_t i, int64_t *first) {
  if (first) *first = -1;
  // An unknown set or a missing problem counts as resolved, so callers find nothing to branch on.
  if (!valid_set(sets, i) || !lp) return 1;
  int32_t count = 0;
  int64_t last = -1, previous = -1;
  for (int64_t p = sets->begins[i]; p < sets->begins[i + 1]; ++p) {
    const int32_t j = sets->cols[p];
    if (j < 0 || j >= lp->data->ncols || (lp->data->lb[j] == 0.0 && lp->data->ub[j] == 0.0)) continue;
    // The first member still free is reported even when the set turns out to be resolved.
    if (first && *first < 0) *first = p;
    ++count;
    previous = last;
    last = p;
  }
  return violated(sets->types[i], count, last, previous) ? 0 : 1;
}

// Returns the first position whose absolute value reaches the threshold, or the position of the
// largest value when none does. Values 0.1, 0.6, 0.4 give position 1 for threshold 0.5 through the
// first rule and for 0.9 through the second.
int64_t branch_sos_threshold_split(const SosSets *sets, int32_t i, const double *v, double threshold) {
  if (!valid_set(sets, i) || !v) return -1;
  const int64_t b = sets->begins[i], e = sets->begins[i + 1];
  if (e <= b) return -1;
  int64_t pick = -1, largest_at = b;
  for (int64_t p = b; p < e; ++p) {
    const double a = std::fabs(v[sets->cols[p]]);
    if (pick < 0 && a >= threshold) pick = p;
    if (a > std::fabs(v[sets->cols[largest_at]])) largest_at = p;
  }
  if (pick < 0) pick = largest_at;
  // For type 2 the last position is moved back by one, so that a member follows the returned
  // position.
  if (sets->types[i] == '2' && pick == e - 1) --pick;
  return pick;
}

void branch_sos_side_fractions(const SosSets *sets, int32_t i, int64_t s, const double *x, double *f_left,
                               double *f_right) {
  // The masses start slightly above zero, but an empty side still weighs 0 because its count is 0.
  double nl = 0.0, ml = kNearZero, nr = 0.0, mr = kNearZero;
  const int64_t b = sets->begins[i], e = sets->begins[i + 1];
  const int64_t left_end = sets->types[i] == '2' ? s - 1 : s;
  for (int64_t p = b; p < e; ++p) {
    const double v = std::fabs(x[sets->cols[p]]);
    if (!(v > kNearZero)) continue;
    // For type 2 the member at s - 1 belongs to neither side and is left out, just as neither
    // child fixes it.
    if (p < left_end) nl += 1.0, ml += v;
    else if (p >= s) nr += 1.0, mr += v;
  }
  // Each side weighs its count times its mass. One value of 0.2 on the left and 0.3 and 0.5 on the
  // right give 0.2 against 1.6, so the fractions are about 0.11 and 0.89.
  const double wl = nl * ml, wr = nr * mr;
  const double total = wl + wr;
  *f_left = total > 0.0 ? wl / total : 0.0;
  *f_right = total > 0.0 ? wr / total : 0.0;
}

// Models taking all members to zero and putting their total mass on one member next to the split:
// the one at s - 1 for e_left, the one at s for e_right. Row activities changed by the move are
// priced with p_neg and p_pos. w1 and w2 need one entry per row, and their contents on entry do
// not matter.
void branch_sos_move_estimates(Environment *env, const Problem *lp, const SosSets *sets, int32_t i, const double *x,
                               const double *p_neg, const double *p_pos, double tol, int64_t s, double *w1,
                               double *w2, double *e_left, double *e_right) {
  const LpData *d = lp->data;
  const int32_t m = d->nrows;
  const double sigma = d->objsense < 0 ? -1.0 : 1.0;
  std::fill(w1, w1 + m, 0.0);
  double c0 = 0.0, mass = 0.0;
  auto add_column = [&](double *w, int32_t j, double t) {
    // Rows beyond the row count are skipped because the work arrays have no entry for them.
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
      if (d->matind[k] < m) w[d->matind[k]] += t * d->matval[k];
  };
  const int64_t b = sets->begins[i], e = sets->begins[i + 1];
  for (int64_t p = b; p < e; ++p) {
    const int32_t j = sets->cols[p];
    const double v = std::fabs(x[j]);
    if (!(v >= tol)) continue;
    // t is the value in stored units, to match the stored costs and coefficients.
    const double t = scale_of(lp, j) * v;
    c0 -= t * d->obj[j];
    add_column(w1, j, -t);
    mass += v;
  }
  // Both sides share the removal part held in w1. It is copied before either target column is
  // added, so the sides do not mix.
  std::copy(w1, w1 + m, w2);
  // A row whose activity falls is priced by p_neg, one whose activity rises by p_pos.
  auto penalty = [&](const double *w) {
    double sum = 0.0;
    for (int32_t r = 0; r < m; ++r) {
      if (w[r] < -kDualTiny) sum += -w[r] * p_neg[r];
      else if (w[r] > kDualTiny) sum += w[r] * p_pos[r];
    }
    return sum;
  };
  *e_left = *e_right = 0.0;
  // A split with no member on this side of it leaves the estimate at 0.
  if (s - 1 >= b && s - 1 < e) {
    const int32_t a = sets->cols[s - 1];
    const double ka = scale_of(lp, a);
    const double delta = mass * ka * d->obj[a] + c0;
    add_column(w2, a, mass * ka);
    *e_left = std::max(0.0, -sigma * delta) + penalty(w2);
  }
  if (s >= b && s < e) {
    const int32_t bb = sets->cols[s];
    const double kb = scale_of(lp, bb);
    // Two members at 0.5 with costs 2 and 6 give c0 = -4 and mass 1. Putting it all on the member
    // with cost 6 makes delta 2.
    const double delta = mass * kb * d->obj[bb] + c0;
    add_column(w1, bb, mass * kb);
    *e_right = std::max(0.0, sigma * delta) + penalty(w1);
  }
  charge(env, (e - b) + 2 * int64_t{m});
}

namespace {

// The tolerance is absolute near zero and relative for large values: about 1e-9 at 0 and 2e-6 at
// 1000.
bool same_value(double a, double b) { return std::fabs(a - b) <= 1e-9 * (1.0 + std::fabs(a) + std::fabs(b)); }

// Refinement of one side's penalty from the optimal node LP: the reduced
// cost of moving its nonbasic members to zero, and one dual ratio test on
// the row of its largest basic member.
double refine_side(Environment *env, Problem *lp, const SosSets *sets, const double *x, int64_t from, int64_t to,
                   double tol, double penalty) {
  // Relies on branch_sos_penalties having checked with branch_tableau_ready that a usable basis
  // exists.
  const SolutionRecord *sol = lp->solution;
  const bool scaled = lp_is_scaled(lp) && lp->data->colscale;
  double sum = 0.0, largest = 0.0;
  int32_t u = -1;
  for (int64_t p = from; p < to; ++p) {
    const int32_t j = sets->cols[p];
    const double k = scaled ? lp->data->colscale[j] : 1.0;
    // Scaled like the stored bounds and reduced costs, so that the products below are consistent.
    const double v = std::fabs(x[j]) * k;
    switch (sol->status_all[j]) {
      // A value that is not the bound the basis holds the member at says
      // nothing about this basis: no term.
      case 0:
        // Moving a member from its lower bound to zero is priced at its value times its reduced
        // cost.
        if (same_value(x[j] * k, lp->data->lb[j])) sum += v * sol->dj[j];
        break;
      case 2:
        // At the upper bound the reduced cost enters with the opposite sign.
        if (same_value(x[j] * k, lp->data->ub[j])) sum -= v * sol->dj[j];
        break;
      case 1:
        // Just the largest basic member is kept, so at most one tableau row is computed per side.
        if (v > 0.0 && v > largest) largest = v, u = j;
        break;
      default: break;
    }
  }
  // The maximum is taken because each figure is an estimate for the same side; adding them could
  // count a cost twice. A negative sum changes nothing.
  penalty = std::max(penalty, sum);
  // Without a basic member there is no row to test, and a penalty that is already infinite cannot
  // be improved.
  if (u < 0 || !(penalty < 1e74)) return penalty;
  const double xu = x[u];
  if (!(xu < -tol || xu > tol)) return penalty;
  const int32_t m = lp->data->nrows;
  for (int32_t r = 0; r < m; ++r) {
    if (sol->head[r] != u) continue;
    // If the basis holds another value for this member, x is not its solution and the row says
    // nothing about x.
    if (sol->basic_x && !same_value(xu * (scaled ? lp->data->colscale[u] : 1.0), sol->basic_x[r])) break;
    double down = 0.0, up = 0.0;
    // A positive value has to fall to zero and uses down, a negative one has to rise and uses up.
    // A value of 0.4 with a down step of 5 gives 2, which replaces a smaller penalty. If the call
    // fails, the reduced-cost penalty stays.
    if (branch_tableau_row_steps(env, lp, r, &down, &up) == 0)
      penalty = std::max(penalty, std::fabs(xu) * (xu > 0.0 ? down : up));
    break;
  }
  // charge triples its argument, so a third of the rows accounts for about one tick per row of the
  // search.
  charge(env, (to - from) + m / 3);
  return penalty;
}

}  // namespace

void branch_sos_penalties(Environment *env, Problem *lp, const SosSets *sets, const double *x, int32_t i, int64_t s,
                          double tol, double *p_left, double *p_right) {
  *p_left = *p_right = 0.0;
  if (!valid_set(sets, i) || !lp_is_valid(lp)) return;
  const int64_t b = sets->begins[i], e = sets->begins[i + 1];
  // Clamping turns a split outside the set into an empty side instead of reading other sets'
  // members.
  const int64_t left_end = std::clamp<int64_t>(sets->types[i] == '2' ? s - 1 : s, b, e);
  const int64_t right_begin = std::clamp<int64_t>(s, b, e);
  for (int64_t p = b; p < e; ++p) {
    const int32_t j = sets->cols[p];
    // Zero lies outside this member's bounds, so the child that must fix it at zero is infeasible.
    const bool stuck = lower_of(lp, j) > kNearZero || upper_of(lp, j) < -kNearZero;
    if (!stuck) continue;
    if (p < left_end) *p_left = SOS_PENALTY_INFINITE;
    else if (p >= right_begin) *p_right = SOS_PENALTY_INFINITE;
  }
  charge(env, e - b);
  // The bound penalties alone are returned when there are no values, when both sides are already
  // infinite, or when no tableau can be used.
  if (!x || (*p_left >= 1e74 && *p_right >= 1e74) || !lp->dual_work || !branch_tableau_ready(env, lp)) return;
  if (*p_left < 1e74) *p_left = refine_side(env, lp, sets, x, b, left_end, tol, *p_left);
  if (*p_right < 1e74) *p_right = refine_side(env, lp, sets, x, right_begin, e, tol, *p_right);
  // Closes what branch_tableau_ready opened; an early return added between the two would skip it.
  branch_tableau_done(env, lp);
}

void branch_sos_mark_members(const SosBranchData *data, int32_t ncols, char *marks) {
  // Marks are only set, never cleared, so the caller supplies an array of ncols entries in a known
  // state.
  if (!data || !marks) return;
  for (int64_t p = 0; p < data->members; ++p)
    if (data->cols[p] >= 0 && data->cols[p] < ncols) marks[data->cols[p]] = 1;
}

// ---------------------------------------------------------------------------
// The record.

namespace {

// Rounds up to a multiple of 16, for example 17 to 32, so each part of the block starts at an
// aligned offset.
uint64_t rounded(uint64_t bytes) { return (bytes + 15) & ~uint64_t{15}; }

// One block: record, lock, right, left, begins, weights, members, types.
SosBranchData *allocate(int32_t count, int64_t members) {
  const uint64_t n = static_cast<uint64_t>(count), m = static_cast<uint64_t>(members);
  uint64_t bytes = 0;
  // These sizes must follow the same order and lengths as the pointers set below; a new array has
  // to be added in both places. begins has one entry more than there are sets for the end of the
  // last one, and types has one for its closing zero.
  if (!mem_sizeof_arrays(&bytes, 8, uint64_t{sizeof(SosBranchData)}, uint64_t{1}, uint64_t{sizeof(RwLock)},
                         uint64_t{1}, uint64_t{8}, n, uint64_t{8}, n, uint64_t{8}, n + 1, uint64_t{8}, m + 1,
                         uint64_t{4}, m + 1, uint64_t{1}, n + 1))
    return nullptr;
  auto *base = static_cast<unsigned char *>(mem_alloc(bytes));
  if (!base) return nullptr;
  // The record sits at the start of the block, so freeing its address frees all the arrays too.
  auto *r = new (base) SosBranchData{};
  unsigned char *p = base + rounded(sizeof(SosBranchData));
  r->lock = new (p) RwLock{};
  p += rounded(sizeof(RwLock));
  r->count = count;
  r->members = members;
  r->right = reinterpret_cast<double *>(p);
  p += rounded(8 * n);
  r->left = reinterpret_cast<double *>(p);
  p += rounded(8 * n);
  r->begins = reinterpret_cast<int64_t *>(p);
  p += rounded(8 * (n + 1));
  r->weights = reinterpret_cast<double *>(p);
  p += rounded(8 * (m + 1));
  r->cols = reinterpret_cast<int32_t *>(p);
  p += rounded(4 * (m + 1));
  r->types = reinterpret_cast<char *>(p);
  // The arrays are still unfilled and the lock is not yet initialized; the callers copy the data
  // and then call finish.
  return r;
}

void release_block(SosBranchData **data) {
  void *block = *data;
  mem_free_ptr(&block);
  *data = nullptr;
}

SosBranchData *finish(Environment *env, SosBranchData *r, int *status) {
  // On failure the block is freed here, so the caller gets null and a status and has nothing to
  // clean up.
  if (int st = lock_rw_init(env, r->lock)) {
    release_block(&r);
    *status = st;
    return nullptr;
  }
  *status = 0;
  return r;
}

}  // namespace

SosBranchData *branch_sos_data_create(Environment *env, const Problem *lp, int *status) {
  *status = 0;
  const SosStore *store = lp && lp->data ? lp->data->sos : nullptr;
  // Null with status 0 means there are no sets, so callers must use the status to tell this from a
  // failure.
  if (!store || store->count <= 0) return nullptr;
  const int32_t n = store->count;
  const int64_t m = store->begins[n];
  SosBranchData *r = allocate(n, m);
  if (!r) {
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  // Every side starts as unseen, which set rules can tell apart from a recorded gain.
  std::fill(r->right, r->right + n, SOS_GAIN_UNSEEN);
  std::fill(r->left, r->left + n, SOS_GAIN_UNSEEN);
  std::memcpy(r->begins, store->begins, sizeof(int64_t) * static_cast<size_t>(n + 1));
  std::memcpy(r->types, store->types, static_cast<size_t>(n));
  r->types[n] = 0;
  if (m > 0) {
    std::memcpy(r->cols, store->members, sizeof(int32_t) * static_cast<size_t>(m));
    std::memcpy(r->weights, store->weights, sizeof(double) * static_cast<size_t>(m));
  }
  r->version = 0;
  charge(env, m);
  return finish(env, r, status);
}

// Copies the gains along with the sets but gives the clone its own lock. No lock is taken on src,
// so nothing may update it meanwhile.
SosBranchData *branch_sos_data_clone(Environment *env, const SosBranchData *src, int *status) {
  *status = 0;
  if (!src) return nullptr;
  SosBranchData *r = allocate(src->count, src->members);
  if (!r) {
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  const size_t n = static_cast<size_t>(src->count), m = static_cast<size_t>(src->members);
  std::memcpy(r->right, src->right, sizeof(double) * n);
  std::memcpy(r->left, src->left, sizeof(double) * n);
  std::memcpy(r->begins, src->begins, sizeof(int64_t) * (n + 1));
  std::memcpy(r->types, src->types, n + 1);
  std::memcpy(r->cols, src->cols, sizeof(int32_t) * m);
  std::memcpy(r->weights, src->weights, sizeof(double) * m);
  // Version 0 means nothing to merge yet; the first update of the clone raises it.
  r->version = 0;
  tick_add(lp_ticks(env), 2 * static_cast<uint64_t>(n) + 1);
  return finish(env, r, status);
}

void branch_sos_data_free(SosBranchData **data) {
  if (!data || !*data) return;
  // The lock lies inside the block and must be destroyed before the memory goes.
  lock_rw_destroy((*data)->lock);
  release_block(data);
}

int32_t branch_sos_data_count(const SosBranchData *data) { return data ? data->count : 0; }

double branch_sos_data_get_right(const SosBranchData *data, int32_t i) {
  // An index out of range reads as unseen, the same as a set without observations.
  return data && i >= 0 && i < data->count ? data->right[i] : SOS_GAIN_UNSEEN;
}

double branch_sos_data_get_left(const SosBranchData *data, int32_t i) {
  return data && i >= 0 && i < data->count ? data->left[i] : SOS_GAIN_UNSEEN;
}

namespace {

int update(Environment *env, SosBranchData *data, int32_t i, double observed, bool right) {
  if (!data || i < 0 || i >= data->count) return 0;
  // If the lock cannot be taken, the observation is dropped and the status returned.
  if (int st = lock_rw_write(env, data->lock)) return st;
  double &g = right ? data->right[i] : data->left[i];
  // The largest observation is kept, not an average: 0.3, 0.5, 0.2 leave 0.5.
  if (observed > g) g = observed;
  // Counts calls, not improvements, so a later merge may find nothing larger.
  ++data->version;
  lock_rw_unlock(data->lock);
  return 0;
}

}  // namespace

int branch_sos_data_update_right(Environment *env, SosBranchData *data, int32_t i, double observed) {
  return update(env, data, i, observed, true);
}

int branch_sos_data_update_left(Environment *env, SosBranchData *data, int32_t i, double observed) {
  return update(env, data, i, observed, false);
}

// Raises both sides as one version step, without the lock; the caller must keep other writers
// away.
void branch_sos_data_raise(SosBranchData *data, int32_t i, double left, double right) {
  if (!data || i < 0 || i >= data->count) return;
  if (left > data->left[i]) data->left[i] = left;
  if (right > data->right[i]) data->right[i] = right;
  ++data->version;
}

void branch_sos_data_merge(SosBranchData *master, SosBranchData *worker, TickCounter *ticks) {
  // A worker at version 0 has recorded nothing since its clone or last refresh.
  if (!master || !worker || master == worker || worker->version <= 0) return;
  const int32_t n = std::min(master->count, worker->count);
  for (int32_t i = 0; i < n; ++i) {
    master->right[i] = std::max(master->right[i], worker->right[i]);
    master->left[i] = std::max(master->left[i], worker->left[i]);
  }
  // The worker takes the master's old version and the master moves on by one, so the worker is
  // behind and the next refresh copies. Master 4 and worker 2 become 5 and 4.
  worker->version = master->version;
  ++master->version;
  tick_add(ticks ? ticks : tick_default_counter(), 4 * static_cast<uint64_t>(n) + 1);
}

// Overwrites the worker's gains instead of taking the larger ones, so unmerged gains would be
// lost; merge has to come first.
void branch_sos_data_refresh(SosBranchData *master, SosBranchData *worker, TickCounter *ticks) {
  if (!master || !worker || master == worker || worker->version >= master->version) return;
  const int32_t n = std::min(master->count, worker->count);
  std::memcpy(worker->right, master->right, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(worker->left, master->left, sizeof(double) * static_cast<size_t>(n));
  // Back to 0, so that only updates made from now on trigger the next merge.
  worker->version = 0;
  tick_add(ticks ? ticks : tick_default_counter(), 4 * static_cast<uint64_t>(n) + 1);
}

// ---------------------------------------------------------------------------
// The measure's hook, and the run's data as a component of the solve record
// (the search reads it through MipSolveRecord::sos_data).

namespace {

int copy_hook(Environment *env, const SosBranchData *src, SosBranchData **out) {
  int st = 0;
  *out = branch_sos_data_clone(env, src, &st);
  return st;
}

// Phase 2: the worker's gains into the master; 3: the worker refreshed.
void sync_hook(SosBranchData *master, SosBranchData *worker, int32_t phase) {
  // Other phase numbers do nothing.
  if (phase == 2) branch_sos_data_merge(master, worker, nullptr);
  else if (phase == 3) branch_sos_data_refresh(master, worker, nullptr);
}

// The root set-up makes the data; each worker gets a copy whose gains are
// merged and which is refreshed from the master.
const MipSolveComponentOps kSosComponent = {
    .name = "special-ordered-set branching data",
    .order = 50,
    .release = [](Environment *, MipSolveRecord *rec, void *, TickCounter *) {
      if (rec->sos_data) branch_sos_data_free(&rec->sos_data);
    },
    .clone = [](const MipComponentCopy *c, void *, void **) {
      // A run without sets has no record, and its copies need none.
      return c->src->sos_data ? copy_hook(c->env, c->src->sos_data, &c->copy->sos_data) : 0;
    },
    .merge = [](Environment *, MipSolveRecord *main, void *, MipSolveRecord *worker, void *) {
      if (main->sos_data && worker->sos_data) sync_hook(main->sos_data, worker->sos_data, 2);
      return 0;
    },
    .copy_back = [](Environment *, MipSolveRecord *main, void *, MipSolveRecord *worker, void *, BbTree *) {
      // Runs on the master and the worker together, and a side without a record is skipped.
      if (main->sos_data && worker->sos_data) sync_hook(main->sos_data, worker->sos_data, 3);
      return 0;
    },
};

struct InstallHooks {
  InstallHooks() {
    branch_sos_infeasibility_hook = branch_sos_infeasibility;
    // The component is registered by address, which works because kSosComponent has static storage
    // and outlives the search.
    mip_solve_component_register(&kSosComponent);
  }
} install_hooks;

}  // namespace
