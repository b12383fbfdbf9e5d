// Handlers of the bound propagation engine for linear rows and special
// ordered sets, and basic presolve, the one-shot engine run behind
// ZRVbasicpresolve.
//
// A row derives bounds on each of its columns from the activity bounds of the
// rest of the row, and retires itself once it cannot be violated. An SOS set
// fixes members to zero once one member is known to be nonzero.
#include <cmath>

#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "presolve/propagation/propagation_engine.h"

namespace {

constexpr double kInf = BNDPROP_INF;
constexpr double kUp = BNDPROP_UP;
constexpr double kDown = BNDPROP_DOWN;

inline bool lower_infinite(double l) { return bndprop_lower_infinite(l); }
inline bool upper_infinite(double u) { return bndprop_upper_infinite(u); }

// ---------------------------------------------------------------------------
// Rows.

void row_link(PropHandler *h, BoundPropagator *bp, TickCounter *ticks) {
  // The cast works only while the PropHandler head is the first member of PropRow. row_propagate
  // and row_init depend on the same layout.
  PropRow *r = reinterpret_cast<PropRow *>(h);
  for (int32_t k = 0; k < r->entry_count; ++k) bndprop_link_entry(bp, r->entries[k].col, &r->entries[k].link);
  tick_add(ticks, static_cast<uint64_t>(r->entry_count));
}

// Activity bounds from the current bounds, each product rounded outward.
int row_init(PropHandler *h, BoundPropagator *bp, TickCounter *ticks) {
  PropRow *r = reinterpret_cast<PropRow *>(h);
  // Infinite bounds are counted, not added, so the sums stay finite. For 2x - y with x in [0, 3]
  // and y in [1, infinity) this gives minact 0 with nmin 1, and maxact 6 - 1 = 5 with nmax 0.
  double minact = 0, maxact = 0, range = 0;
  int32_t nmin = 0, nmax = 0;
  for (int32_t k = 0; k < r->entry_count; ++k) {
    double a = r->entries[k].coef;
    int32_t j = r->entries[k].col;
    double l = bp->lower[j], u = bp->upper[j];
    if (lower_infinite(l)) {
      ++(a > 0 ? nmin : nmax);
    } else {
      // Rounding outward depends only on the sign of the bound, not on that of a. A nonnegative l
      // is scaled by kDown, so the product shrinks towards zero. That lowers a positive term of
      // minact and raises a negative term of maxact. For a negative l, kUp does the same by
      // enlarging the product.
      double t = a * (l >= 0 ? kDown : kUp) * l;
      (a > 0 ? minact : maxact) += t;
    }
    if (upper_infinite(u)) {
      ++(a > 0 ? nmax : nmin);
    } else {
      double t = a * (u >= 0 ? kUp : kDown) * u;
      (a > 0 ? maxact : minact) += t;
    }
    // The widest swing a single column can give the row. row_propagate compares it with the slack
    // to skip rows that cannot tighten anything.
    range = std::fmax(range, std::fabs(a) * (u - l));
  }
  tick_add(ticks, static_cast<uint64_t>(r->entry_count));
  r->min_activity = minact;
  r->max_activity = maxact;
  r->ninf_min = nmin;
  r->ninf_max = nmax;
  r->max_term_range = range;
  // With no infinite terms the difference is the sum of |a| * (u - l), so it can be clearly
  // negative only if some column's bounds cross. The next test is about the row itself, whose two
  // sides contradict each other whatever the columns are. The activities are stored before either
  // return.
  if (nmin == 0 && nmax == 0 && maxact - minact < -bp->feas_tol) return 1;
  if (r->rhs - r->lhs < -bp->feas_tol) return ZRVERR_PRESOLVE_INFEASIBLE;
  return 0;
}

// Offers the bounds one side of the row implies on every column. side +1
// reads the row as activity <= rhs (slack rhs - min_activity), -1 as
// activity >= lhs (slack lhs - max_activity, negative or zero).
void row_side_all(PropRow *r, BoundPropagator *bp, double slack, int side) {
  // The range is measured again during the sweep, after each column's offer, and replaces the old
  // one at the end. The filter in row_propagate then works with the narrower boxes.
  double range = 0;
  for (int32_t k = 0; k < r->entry_count; ++k) {
    double a = r->entries[k].coef;
    int32_t j = r->entries[k].col;
    // Division by a near-zero coefficient would turn rounding noise in the slack into a
    // meaningless bound.
    if (a > 1e-10 || a < -1e-10) {
      // An upper bound when a and the side agree in sign, else a lower one.
      bool upper = (a > 0) == (side > 0);
      double base = upper ? bp->lower[j] : bp->upper[j];
      // The slack already charges column j at its base bound, so a * base is put back before
      // dividing. For 2x + 3y <= 12 with x, y >= 0 the slack is 12, which gives x <= 6 and y <= 4.
      // The slack is not refreshed during the sweep. It stays valid because bounds only get
      // tighter.
      double v = (a * base + slack) / a;
      if (upper && v < bp->upper[j]) bndprop_tighten_upper(bp, j, v);
      if (!upper && v > bp->lower[j]) bndprop_tighten_lower(bp, j, v);
    }
    range = std::fmax(range, std::fabs(a) * (bp->upper[j] - bp->lower[j]));
  }
  r->max_term_range = range;
}

// The one column whose infinite contribution keeps the side open.
void row_side_one(PropRow *r, BoundPropagator *bp, double slack, int side) {
  // With one infinite contribution, only its own column can be bounded, because for every other
  // column the rest of the row is still unbounded. The loop looks for that column and stops there.
  for (int32_t k = 0; k < r->entry_count; ++k) {
    double a = r->entries[k].coef;
    int32_t j = r->entries[k].col;
    bool pos = a > 1e-10, neg = a < -1e-10;
    // Which bound of column j enters the open activity bound.
    bool reads_lower = side > 0 ? pos : neg;
    bool reads_upper = side > 0 ? neg : pos;
    if (!((reads_lower && lower_infinite(bp->lower[j])) || (reads_upper && upper_infinite(bp->upper[j]))))
      continue;
    // No own term is put back here, since the infinite bound was counted and never summed. For x +
    // y <= 10 with x >= 2 and y free, the slack is 8 and y <= 8 follows.
    double v = slack / a;
    bool upper = (a > 0) == (side > 0);
    if (upper && v < bp->upper[j]) bndprop_tighten_upper(bp, j, v);
    if (!upper && v > bp->lower[j]) bndprop_tighten_lower(bp, j, v);
    return;
  }
}

int row_propagate(PropHandler *h, BoundPropagator *bp, int64_t index, TickCounter *ticks) {
  PropRow *r = reinterpret_cast<PropRow *>(h);
  // Two infinite terms on a side leave an infinite rest whichever column is isolated. If both
  // sides are in that state, no bound can follow.
  if (r->ninf_min >= 2 && r->ninf_max >= 2) return 0;
  tick_add(ticks, static_cast<uint64_t>(r->entry_count));
  // 1e-8 is a hundredth of the smallest accepted change.
  if (r->rhs < 1e16) {
    // A column improves only if slack / |a| < u - l, that is slack < |a| * (u - l), so a slack at
    // or above the largest range rules out every column. For x + y <= 4 with both in [0, 3], the
    // slack is 4 and the range 3. The sweep is skipped although the row can still be violated.
    if (r->ninf_min == 0 && 1e-8 + r->rhs - r->min_activity < r->max_term_range)
      row_side_all(r, bp, r->rhs - r->min_activity, 1);
    else if (r->ninf_min == 1)
      row_side_one(r, bp, r->rhs - r->min_activity, 1);
  }
  if (r->lhs > -1e16) {
    // The same filter for the lhs side, where the distance is max_activity - lhs. If the rhs side
    // has just been swept by row_side_all, the range read here is the new one.
    if (r->ninf_max == 0 && 1e-8 - r->lhs + r->max_activity < r->max_term_range)
      row_side_all(r, bp, r->lhs - r->max_activity, -1);
    else if (r->ninf_max == 1)
      row_side_one(r, bp, r->lhs - r->max_activity, -1);
  }
  // A side counts as slack when it is absent, or when even the worst activity satisfies it
  // strictly. An infinite contribution on that side rules this out, because the stored sum then
  // leaves a term out.
  bool lower_slack = r->lhs <= -1e16 || (r->ninf_min == 0 && r->min_activity > r->lhs);
  bool upper_slack = r->rhs >= 1e16 || (r->ninf_max == 0 && r->max_activity < r->rhs);
  // When the activity can hardly move any more, the row has nothing left to derive even if it is
  // tight. This case is optional, because such a row is not necessarily redundant.
  bool fixed = bp->check_fixed && r->ninf_min == 0 && r->ninf_max == 0 &&
               r->max_activity - r->min_activity <= bp->feas_tol;
  if ((lower_slack && upper_slack) || fixed) bndprop_retire(bp, index);
  return 0;
}

// ---------------------------------------------------------------------------
// Special ordered sets.

const int32_t *sos_members(const BoundPropagator *bp, const PropSos *s, int32_t *count) {
  // The members are read from the problem's own store and are not copied. The pointer is good only
  // as long as that store is left unchanged.
  const SosStore *st = bp->problem->data->sos;
  *count = static_cast<int32_t>(st->begins[s->set + 1] - st->begins[s->set]);
  return st->members + st->begins[s->set];
}

void sos_link(PropHandler *h, BoundPropagator *bp, TickCounter *ticks) {
  PropSos *s = reinterpret_cast<PropSos *>(h);
  int32_t n = 0;
  const int32_t *m = sos_members(bp, s, &n);
  // Entry k stands for member k. The second limit keeps the loop inside the entries allocated for
  // this set.
  for (int32_t k = 0; k < n && k < s->entry_count; ++k) bndprop_link_entry(bp, m[k], &s->entries[k]);
  tick_add(ticks, static_cast<uint64_t>(n));
}

inline bool known_nonzero(const BoundPropagator *bp, int32_t j) {
  // Nonzero is certain only if the whole interval lies beyond the tolerance on one side of zero.
  // With a tolerance of 1e-6, [0.5, 3] and [-2, -0.1] qualify, while [0, 1] does not.
  return bp->upper[j] < -bp->feas_tol || bp->lower[j] > bp->feas_tol;
}

// Position in the set of the first member known to be nonzero, or -1.
int32_t sos_first_nonzero(const BoundPropagator *bp, const int32_t *m, int32_t n) {
  for (int32_t k = 0; k < n; ++k)
    if (known_nonzero(bp, m[k])) return k;
  return -1;
}

int sos_init(PropHandler *h, BoundPropagator *bp, TickCounter *ticks) {
  PropSos *s = reinterpret_cast<PropSos *>(h);
  int32_t n = 0;
  const int32_t *m = sos_members(bp, s, &n);
  int32_t k = sos_first_nonzero(bp, m, n);
  // recorded holds a column index, not a position in the set, and -1 means that no member is known
  // to be nonzero. The two bound callbacks below update it later.
  s->recorded = k >= 0 ? m[k] : -1;
  tick_add(ticks, static_cast<uint64_t>(n));
  return 0;
}

int sos_on_lower(double now, double before, PropHandler *h, BoundPropagator *bp, PropEntry *, int32_t col,
                 TickCounter *) {
  // Reacts only to the step across the tolerance, so further tightening of a column already known
  // to be nonzero changes nothing. The latest column to cross replaces the earlier one.
  if (now > bp->feas_tol && before <= bp->feas_tol) reinterpret_cast<PropSos *>(h)->recorded = col;
  return 0;
}

int sos_on_upper(double now, double before, PropHandler *h, BoundPropagator *bp, PropEntry *, int32_t col,
                 TickCounter *) {
  if (now < -bp->feas_tol && before >= -bp->feas_tol) reinterpret_cast<PropSos *>(h)->recorded = col;
  return 0;
}

void fix_to_zero(BoundPropagator *bp, int32_t j) {
  // Only a side that reaches beyond zero is moved. A member in [1, 4] is offered an upper bound of
  // 0, which crosses its lower bound. That is the intended sign of a set with too many nonzeros.
  if (bp->upper[j] > 0) bndprop_tighten_upper(bp, j, 0.0);
  if (bp->lower[j] < 0) bndprop_tighten_lower(bp, j, 0.0);
}

int sos1_propagate(PropHandler *h, BoundPropagator *bp, int64_t, TickCounter *ticks) {
  PropSos *s = reinterpret_cast<PropSos *>(h);
  if (s->recorded < 0) return 0;
  int32_t n = 0;
  const int32_t *m = sos_members(bp, s, &n);
  // Members are compared by column. If a second member became nonzero, recorded names the newer
  // one and the older one is driven to crossing bounds here.
  for (int32_t k = 0; k < n; ++k)
    if (m[k] != s->recorded) fix_to_zero(bp, m[k]);
  tick_add(ticks, static_cast<uint64_t>(n));
  return 0;
}

// Two neighbours may be nonzero: every member two or more places after the
// first nonzero one is zero.
int sos2_propagate(PropHandler *h, BoundPropagator *bp, int64_t, TickCounter *ticks) {
  PropSos *s = reinterpret_cast<PropSos *>(h);
  if (s->recorded < 0) return 0;
  int32_t n = 0;
  const int32_t *m = sos_members(bp, s, &n);
  // Adjacency needs a position, and recorded may name a later member than the first nonzero one,
  // so recorded serves only as a quick test and the position is searched for again. With the first
  // nonzero at position 1 of 5, positions 3 and 4 are fixed to zero. If none is found, the loop
  // starts at n and does nothing.
  int32_t first = sos_first_nonzero(bp, m, n);
  for (int32_t k = first < 0 ? n : first + 2; k < n; ++k) fix_to_zero(bp, m[k]);
  tick_add(ticks, static_cast<uint64_t>(n));
  return 0;
}

}  // namespace

// The slots are link, init, lower-bound callback, upper-bound callback and propagate, in that
// order. Rows leave both callbacks null.
const PropHandlerOps bndprop_row_ops = {row_link, row_init, nullptr, nullptr, row_propagate};
// The two set types share linking, initialisation and callbacks, and differ only in how they
// propagate.
const PropHandlerOps bndprop_sos1_ops = {sos_link, sos_init, sos_on_lower, sos_on_upper, sos1_propagate};
const PropHandlerOps bndprop_sos2_ops = {sos_link, sos_init, sos_on_lower, sos_on_upper, sos2_propagate};

// bndprop_report reads handler indices below the row count as row numbers. Rows must therefore be
// appended before any other kind of handler, so that handler i is row i.
int bndprop_add_rows(BoundPropagator *bp, Problem *lp, TickCounter *ticks) {
  const LpData *d = lp->data;
  int32_t m = d->nrows, n = d->ncols;
  if (m < 0) return ZRVERR_NO_MEMORY;
  if (m == 0) return 0;
  if (bp->handler_count + m > bp->handler_capacity) return ZRVERR_NO_MEMORY;
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
  int st = 0;
  // The size of the row array is rounded up to a multiple of 16 so that the entries behind it
  // start aligned, for example 200 bytes to 208.
  uint64_t rows_bytes = (sizeof(PropRow) * static_cast<uint64_t>(m) + 15) & ~uint64_t(15);
  unsigned char *block = static_cast<unsigned char *>(
      bndprop_alloc_block(bp, rows_bytes + sizeof(PropRowEntry) * static_cast<uint64_t>(nnz), &st));
  if (!block) return st;
  PropRow *rows = reinterpret_cast<PropRow *>(block);
  PropRowEntry *entries = reinterpret_cast<PropRowEntry *>(block + rows_bytes);
  int64_t first = bp->handler_count;
  // First of two passes over the columns, counting the entries of each row. The counts are
  // incremented in place, so the block must come back zeroed from bndprop_alloc_block.
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++rows[d->matind[p]].entry_count;
  int64_t at = 0;
  for (int32_t i = 0; i < m; ++i) {
    PropRow *r = &rows[i];
    r->head.ops = &bndprop_row_ops;
    r->head.kind = BNDPROP_KIND_ROW;
    double b = d->rhs[i], rng = d->rngval ? d->rngval[i] : 0.0;
    switch (d->sense[i]) {
      case 'E': r->lhs = b, r->rhs = b; break;
      case 'L': r->lhs = -kInf, r->rhs = b; break;
      case 'G': r->lhs = b, r->rhs = kInf; break;
      default:
        // A range row extends from b in the direction of the sign of rng. With b = 10, rng = -4
        // gives [6, 10] and rng = 4 gives [10, 14].
        if (rng < 0)
          r->lhs = b + rng, r->rhs = b;
        else
          r->lhs = b, r->rhs = b + rng;
    }
    // Placeholders in reversed order, which row_init overwrites with real activities.
    r->min_activity = kInf;
    r->max_activity = -kInf;
    r->entries = entries + at;
    at += r->entry_count;
    // The count has served to place the next row's entries. It restarts at zero as the fill
    // position of the second pass, which brings it back to the same value.
    r->entry_count = 0;
    bndprop_append_handler(bp, &r->head);
  }
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      PropRow *r = &rows[d->matind[p]];
      PropRowEntry *e = &r->entries[r->entry_count++];
      // Handler indices follow the row order from first on, so the index can be computed without
      // looking at the handler.
      e->link.handler = first + d->matind[p];
      e->coef = d->matval[p];
      e->col = j;
      // New rows are linked here while their entries are filled, so row_link is not called for
      // them.
      bndprop_link_entry(bp, j, &e->link);
    }
  }
  tick_add(ticks, static_cast<uint64_t>(nnz + m));
  return 0;
}

int bndprop_add_sos(BoundPropagator *bp, Problem *lp, TickCounter *ticks) {
  const SosStore *st = lp->data->sos;
  if (!st || st->count <= 0) return 0;
  if (bp->handler_count + st->count > bp->handler_capacity) return ZRVERR_NO_MEMORY;
  // Offsets are taken relative to begins[0], so the store need not start at zero.
  int64_t total = st->begins[st->count] - st->begins[0];
  uint64_t head_bytes = (sizeof(PropSos) * static_cast<uint64_t>(st->count) + 15) & ~uint64_t(15);
  int status = 0;
  unsigned char *block = static_cast<unsigned char *>(
      bndprop_alloc_block(bp, head_bytes + sizeof(PropEntry) * static_cast<uint64_t>(total), &status));
  if (!block) return status;
  PropSos *sets = reinterpret_cast<PropSos *>(block);
  PropEntry *entries = reinterpret_cast<PropEntry *>(block + head_bytes);
  for (int32_t s = 0; s < st->count; ++s) {
    PropSos *h = &sets[s];
    h->head.ops = st->types[s] == '1' ? &bndprop_sos1_ops : &bndprop_sos2_ops;
    h->head.kind = BNDPROP_KIND_SOS;
    h->recorded = -1;
    h->set = s;
    h->entry_count = static_cast<int32_t>(st->begins[s + 1] - st->begins[s]);
    h->entries = entries + (st->begins[s] - st->begins[0]);
    // Read before the append, so that it names the slot this set is about to take. The entries get
    // it before sos_link puts them on their columns.
    int64_t index = bp->handler_count;
    bndprop_append_handler(bp, &h->head);
    for (int32_t k = 0; k < h->entry_count; ++k) h->entries[k].handler = index;
    sos_link(&h->head, bp, ticks);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Basic presolve.

void bndprop_report(const BoundPropagator *bp, int32_t m, double *lower_out, double *upper_out,
                    int32_t *row_status_out) {
  // Crossed bounds far out are reported clipped to +-2.1e9, still crossing.
  double tol = bp->feas_tol;
  for (int32_t j = 0; j < bp->column_count; ++j) {
    double l = bp->lower[j], u = bp->upper[j], lo = l;
    // The clipped pair still crosses by 1 + tol, so a caller testing with the same tolerance still
    // sees the infeasibility. Bounds that do not cross pass through unchanged, however large they
    // are.
    if (l > 2.1e9 && l - u > tol) {
      lo = 2.1e9;
      u = 2099999999.0 - tol;
    }
    if (u < -2.1e9 && l - u > tol) {
      u = -2.1e9;
      lo = tol - 2099999999.0;
    }
    if (lower_out) lower_out[j] = lo;
    if (upper_out) upper_out[j] = u;
  }
  if (row_status_out) {
    for (int32_t i = 0; i < m; ++i) row_status_out[i] = 0;
    // Only row handlers have a place in the row status; retired SOS or
    // general handlers (index m and above) are not written.
    for (int64_t k = 0; k < bp->retired_count; ++k)
      if (bp->retired[k] < m) row_status_out[bp->retired[k]] = 1;
  }
}

int presolve_basic_bounds(Environment *env, Problem *lp, double *lower_out, double *upper_out,
                          int32_t *row_status_out) {
  const LpData *d = lp->data;
  int32_t n = d->ncols, m = d->nrows;
  // The capacity must cover every handler that may be appended, because the add functions refuse
  // to go beyond it.
  int64_t handlers = static_cast<int64_t>(m) + qc_count(lp) + (d->sos ? d->sos->count : 0);
  handlers += lp_general_constraint_count(lp, 6, 26);
  int status = 0;
  BoundPropagator *bp = bndprop_create(env, n, handlers, &status);
  if (!bp) return status;
  status = bndprop_load_problem(env, bp, lp);
  if (status) {
    bndprop_free(&bp);
    return status;
  }
  // With the fixed-activity case off, a row retires only when neither side can be violated. A row
  // status of 1 then means redundant, not merely fixed.
  bp->check_fixed = 0;
  bp->round_limit = 32;
  status = bndprop_run(bp, env_counter(env));
  // Infeasibility is a result here, not a failure. The bounds reached so far are still written out
  // before the status is returned.
  if (status && status != ZRVERR_PRESOLVE_INFEASIBLE) {
    bndprop_free(&bp);
    return status;
  }
  bndprop_report(bp, m, lower_out, upper_out, row_status_out);
  bndprop_free(&bp);
  return status;
}

int presolve_basic_bounds_api(Environment *env, Problem *lp, double *lower_out, double *upper_out,
                              int32_t *row_status_out) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Pending edits are applied first, because the engine is sized and loaded straight from the
  // problem's data arrays.
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  return presolve_basic_bounds(env, lp, lower_out, upper_out, row_status_out);
}
