// The branching priority order of a problem: storing it, reading it back,
// and generating one from the model when the order-type parameter asks for it.
#include <cmath>
#include <cstring>
#include <vector>

#include "mip/data/mip_data.h"
#include "model/edit.h"
#include "model/glue.h"
#include "runtime/checks.h"
#include "runtime/sort.h"

namespace {

// A null source yields null without touching *st, so an optional array that was not given stays
// absent; only a failed allocation sets the error. The caller owns the copy.
int32_t *copy_ints(const int32_t *src, int32_t n, int *st) {
  if (!src) return nullptr;
  auto *p = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(n) * sizeof(int32_t)));
  if (!p) {
    *st = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  memcpy(p, src, static_cast<size_t>(n) * sizeof(int32_t));
  return p;
}

// The old order is released before the new arguments are examined, so a rejected call does not
// bring it back. The new order is built aside and attached only once complete.
int store_order(Environment *env, Problem *lp, int32_t count, const int32_t *columns, const int32_t *priorities,
                const int32_t *directions) {
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!lp->mip && (st = mipdata_create(env, lp))) return st;
  mipdata_order_free(&lp->mip->order);
  // A count of zero is a successful delete: the old order is gone and the arrays are not looked
  // at, so they may be null here.
  if (count == 0) return 0;
  if (!columns) return ZRVERR_NULL_POINTER;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  const int32_t n = lp->data->ncols;
  // Checked whatever the data check says: the branching reads a column's
  // priority and direction from its one entry, compares priorities as
  // non-negative numbers and knows the directions -1, 0 and 1 only.
  for (int32_t k = 0; k < count; ++k)
    if (columns[k] < 0 || columns[k] >= n) return util_report_index(env, 'c', k);
  if ((st = util_check_index_array_unique(env, 'c', n, count, columns)) ||
      (st = util_check_priorities(env, count, priorities)) || (st = util_check_directions(env, count, directions)))
    return st;
  PriorityOrder *o = nullptr;
  if ((st = mipdata_order_create_empty(&o))) return st;
  // Each later copy runs only while st is still zero, so the first failure is the one returned.
  // Priorities and directions may stay null; mipdata_get_order reports them as zeros.
  o->columns = copy_ints(columns, count, &st);
  if (!st) o->priorities = copy_ints(priorities, count, &st);
  if (!st) o->directions = copy_ints(directions, count, &st);
  if (st) {
    mipdata_order_free(&o);
    return st;
  }
  o->count = count;
  // From here the problem's MIP data owns the order and its arrays.
  lp->mip->order = o;
  return 0;
}
}  // namespace

int mipdata_copy_order(Environment *env, Problem *lp, int32_t count, const int32_t *columns,
                       const int32_t *priorities, const int32_t *directions) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = store_order(env, lp, count, columns, priorities, directions);
  // A failed copy leaves the problem without an order, never with part of one.
  if (st && lp->mip) mipdata_order_free(&lp->mip->order);
  return st;
}

// On success the caller owns the three arrays, which list the columns with a non-zero priority in
// ascending column order. On an error the outputs stay zero and null. Nothing is stored in the
// problem.
int mip_gen_priority_order(Environment *env, Problem *lp, int type, int32_t *count, int32_t **columns,
                           int32_t **priorities, int32_t **directions) {
  *count = 0;
  *columns = *priorities = *directions = nullptr;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (type < 1 || type > 3) return ZRVERR_BAD_ARGUMENT;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  TickCounter *ticks = lp_ticks(env);
  std::vector<double> prio(static_cast<size_t>(n), 0.0);
  // Without column types each column counts as continuous, so a type 2 order then comes out empty.
  auto ct = [&](int32_t j) { return d->ctype ? d->ctype[j] : 'C'; };
  if (type == 1 || type == 3) {
    // Continuous SOS members count as discrete here.
    std::vector<char> types(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) types[j] = ct(j);
    if (d->sos) mipdata_mark_sos_columns(types.data(), d->sos, ticks);
    std::vector<double> key(static_cast<size_t>(n), 0.0);
    int32_t J = 0;
    for (int32_t j = 0; j < n; ++j) {
      // Discrete columns with a negligible cost keep key 0 and are left out of J, but they still
      // receive a level below.
      if (types[j] == 'C' || std::fabs(d->obj[j]) <= 1e-10) continue;
      // The cost is multiplied by the column scale while type 2 divides the bounds by it, so cost
      // times value is the same in either units.
      double k = std::fabs(d->obj[j]) * (d->colscale ? d->colscale[j] : 1.0);
      // An empty column gets key 0 rather than a division by zero; under type 3 the smallest keys
      // end up with the highest priority.
      if (type == 3) k = d->matcnt[j] > 0 ? k / d->matcnt[j] : 0.0;
      key[j] = k;
      ++J;
    }
    std::vector<double> level(static_cast<size_t>(n), 0.0);
    double top = 1.0;
    if (J > 0) {
      std::vector<int32_t> perm(static_cast<size_t>(n));
      for (int32_t j = 0; j < n; ++j) perm[j] = j;
      sort_perm_by_dbl_asc(n, key.data(), perm.data(), ticks);
      double lo = key[perm[0]], hi = key[perm[n - 1]];
      // Neighbouring keys closer than a quarter of the average spread share a level. Four discrete
      // columns with keys 0, 4, 4.2 and 8 have J = 3 and a threshold of about 0.67, giving levels
      // 1, 2, 2 and 3.
      double threshold = (hi - lo) * 0.25 / J;
      double cur = 0.0, prev = 0.0;
      bool first = true;
      for (int32_t q = 0; q < n; ++q) {
        int32_t j = perm[q];
        if (types[j] == 'C') continue;
        if (first) cur = 1.0;
        else if (key[j] - prev > threshold) cur += 1.0;
        first = false;
        // The gap is measured from the previous key, not from the start of the level, so a chain
        // of small steps stays in one level however far it reaches.
        prev = key[j];
        level[j] = cur;
      }
      top = cur;
    } else {
      // With no usable cost the discrete columns all tie at level 1, and as top is 1 too, both
      // types give them priority 1. This branch also takes a problem without columns, for which
      // perm[0] would not exist.
      for (int32_t j = 0; j < n; ++j)
        if (types[j] != 'C') level[j] = 1.0;
    }
    // Type 3 mirrors the levels: 1, 2, 2, 3 become 3, 2, 2, 1. Continuous columns have level 0 and
    // stay out of the order.
    for (int32_t j = 0; j < n; ++j)
      if (level[j] > 0) prio[j] = type == 1 ? level[j] : top - level[j] + 1.0;
    if (kParamMipdisplay.get(env) != 0)
      msg_printf(env->chan_results, "Generated priority order by %s",
                 type == 1 ? "decreasing cost.\n" : "increasing cost per coefficient count.\n");
  } else {
    std::vector<double> key(static_cast<size_t>(n), 0.0);
    double m = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      char t = ct(j);
      if (t == 'B' || t == 'S') {
        key[j] = 1.0;
      } else if (t == 'I' || t == 'N') {
        double lb = d->lb[j], ub = d->ub[j];
        // An integer column with an infinite bound gets the marker 1e20 and does not raise m,
        // which would otherwise swamp the finite ranges.
        if (lb > -1e20 && ub < 1e20) {
          if (d->colscale) {
            lb /= d->colscale[j];
            ub /= d->colscale[j];
          }
          if (ub > 2.1e9) ub = 1.05e9;
          if (lb < -2.1e9) lb = -1.05e9;
          key[j] = std::floor(ub - lb);
          if (key[j] > m) m = key[j];
        } else {
          key[j] = 1e20;
        }
      }
    }
    // Narrow ranges come first. With finite ranges 3 and 10, m is 10: types B and S get 12, the
    // range of 3 gets 9, the range of 10 gets 2, and an unbounded column gets 1. This needs a
    // second pass because m is known only after the first.
    for (int32_t j = 0; j < n; ++j) {
      char t = ct(j);
      if (t == 'B' || t == 'S') prio[j] = std::trunc(m + 2);
      else if (t == 'I' || t == 'N') prio[j] = key[j] < 1e17 ? std::trunc(m + 2 - key[j]) : 1.0;
    }
    if (kParamMipdisplay.get(env) != 0)
      msg_printf(env->chan_results, "Generated priority order by increasing bound range.\n");
  }
  int32_t c = 0;
  for (int32_t j = 0; j < n; ++j) c += prio[j] != 0.0;
  // At least one slot is requested even for an empty order, so that a null pointer can only mean a
  // failed allocation.
  auto alloc = [&]() { return static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(c > 0 ? c : 1) * 4)); };
  int32_t *cols = alloc(), *pr = alloc(), *dir = alloc();
  if (!cols || !pr || !dir) {
    mem_free(&cols);
    mem_free(&pr);
    mem_free(&dir);
    return ZRVERR_NO_MEMORY;
  }
  int32_t k = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (prio[j] == 0.0) continue;
    cols[k] = j;
    pr[k] = static_cast<int32_t>(prio[j]);
    dir[k++] = 0;
  }
  *count = c;
  *columns = cols;
  *priorities = pr;
  *directions = dir;
  return 0;
}

// A stored order wins; only without one does a positive order-type parameter have an order
// generated, afresh on each call. Passing space 0 asks for the size: an order of 5 entries gives
// surplus -5 and the too-short error, with *count left at 0.
int mipdata_get_order(Environment *env, Problem *lp, int32_t *count, int32_t *columns, int32_t *priorities,
                      int32_t *directions, int32_t space, int32_t *surplus) {
  if (count) *count = 0;
  if (surplus) *surplus = 0;
  int st = lp_check_mip(lp);
  if (st) return st;
  if ((st = lp_flush_pending(env, lp))) return st;
  if (!surplus) return ZRVERR_NULL_POINTER;
  const int ordtype = kParamMipordtype.get(env);
  const PriorityOrder *o = lp->mip ? lp->mip->order : nullptr;
  // Stays all null when a stored order is used, so the frees at the end release only generated
  // arrays and never those of the problem.
  PriorityOrder generated{};
  if (!o) {
    if (ordtype <= 0) return ZRVERR_NO_ORDER;
    if ((st = mip_gen_priority_order(env, lp, ordtype, &generated.count, &generated.columns,
                                     &generated.priorities, &generated.directions)))
      return st;
    o = &generated;
  }
  // Computed in 64 bits because a very negative space minus the count can leave the 32-bit range;
  // the result is clamped when stored.
  const int64_t left = static_cast<int64_t>(space) - o->count;
  if (left < 0) {
    *surplus = static_cast<int32_t>(left < INT32_MIN ? INT32_MIN : left);
    st = ZRVERR_ARRAY_TOO_SHORT;
  } else if (space > 0) {
    *surplus = static_cast<int32_t>(left);
    if (!count || !columns) {
      st = ZRVERR_NULL_POINTER;
    } else {
      *count = o->count;
      memcpy(columns, o->columns, static_cast<size_t>(o->count) * sizeof(int32_t));
      for (int32_t k = 0; k < o->count; ++k) {
        if (priorities) priorities[k] = o->priorities ? o->priorities[k] : 0;
        if (directions) directions[k] = o->directions ? o->directions[k] : 0;
      }
    }
  }
  mem_free(&generated.columns);
  mem_free(&generated.priorities);
  mem_free(&generated.directions);
  return st;
}
