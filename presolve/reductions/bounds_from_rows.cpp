// Bounds from rows: the shared bound tightening, singleton rows turned into
// bounds, the bounds a column's rows imply, the relaxing of an implied bound,
// the implied bounds of every column by propagation, and the second bound
// pair of the reduced problem.
#include <cmath>
#include <cstring>

#include "presolve/reductions/reduction_helpers.h"
#include "presolve/working/column_lattice.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/postsolve/postsolve_records.h"

using namespace prered;

namespace {

bool int_like(const PresolveData *d, int32_t j) {
  // Every type other than 'C' counts as integral, binaries included. Without a type array all
  // columns are continuous.
  return d->col_type && d->col_type[j] != 'C' && d->col_type[j] != 'c';
}

// An infinite-or-not step of one side's activity: value delta moves the
// finite part; from_infinite also drops one infinite contribution.
void shift_side(PresolveData *d, int32_t col, bool lower_side, double delta, bool from_infinite) {
  for (int64_t k = d->col_beg[col]; k < d->col_end[col]; k++) {
    int32_t r = d->col_ind[k];
    // Rows out of play are skipped and their activities are left as they are.
    // presolve_row_implied_bounds relies on this when it drops a row before it moves the bound.
    if (d->row_active[r] <= 0) continue;
    double a = d->col_val[k];
    // A raised lower bound moves the least activity for a > 0 and the
    // greatest for a < 0; a lowered upper bound the other way round.
    bool min_side = lower_side ? a > 0.0 : a < 0.0;
    if (min_side) {
      // delta is a distance towards the inside of the box, hence the minus sign for upper bounds.
      // Raising a lower bound by 2 under a = 3 lifts the least activity by 6. Lowering an upper
      // bound by 2 under a = -3 lifts it by 6 as well.
      d->row_min_act[r] += lower_side ? a * delta : -a * delta;
      if (from_infinite) d->row_min_inf[r]--;
    } else {
      d->row_max_act[r] += lower_side ? a * delta : -a * delta;
      if (from_infinite) d->row_max_inf[r]--;
    }
  }
}

}  // namespace

// The new bounds are candidates only: they are intersected with the current ones and can never
// loosen them. The function also keeps the row activities in step with the bounds, so bounds
// written directly to col_lb or col_ub would leave the activities wrong. row serves only the
// message and may be out of range.
int presolve_tighten_bound_from_row(Environment *env, PresolveData *d, int32_t col, int32_t row, int exact,
                                    int64_t *counter, double new_lb, double new_ub) {
  TickCounter *ticks = ticks_of(env);
  double cl = d->col_lb[col], cu = d->col_ub[col];
  if (!exact) {
    // Outside exact mode a huge candidate is replaced by the current bound and so ignored, since
    // such values carry little information and much rounding error.
    if (std::fabs(new_lb) >= 1e10) new_lb = cl;
    if (std::fabs(new_ub) >= 1e10) new_ub = cu;
  }
  new_lb = std::fmin(std::fmax(new_lb, -kInf), kInf);
  new_ub = std::fmin(std::fmax(new_ub, -kInf), kInf);
  double l = std::fmax(cl, new_lb), u = std::fmin(cu, new_ub);
  if (int_like(d, col)) {
    // The tolerance keeps a value just beyond an integer from being pushed a whole unit too far.
    // With t = 1e-5 a lower bound of 2.000003 becomes 2, not 3.
    double t = std::fmax(d->int_tol, 1e-5);
    auto round = [&] {
      if (l > -kInf) l = std::ceil(l - t);
      if (u < kInf) u = std::floor(u + t);
    };
    round();
    if (d->col_lattice) {
      prop_lattice_round_bounds(d->col_lattice, col, &l, &u, t);
      // Moving onto the lattice is floating-point work, so the result is made integral once more.
      round();
    }
  }
  double thl, thu;
  if (exact) {
    thl = thu = 1e-10;
  } else {
    // Very small gains are refused, because each accepted one costs an activity update and may
    // wake further rows. For a column in [0, 1000] the upper bound must fall by about 0.001. Exact
    // mode accepts anything above 1e-10.
    double b = 1e-6 * (std::fabs(u - l) + 1.0);
    thl = std::fmin(b, 1e-6 * (std::fabs(l) + 1.0));
    thu = std::fmin(b, 1e-6 * (std::fabs(u) + 1.0));
  }
  int changed = 0;
  // The first finite value for an infinite bound is accepted regardless of the threshold.
  if (l > cl + thl || (inf_lo(cl) && l > -kInf)) {
    bool was_inf = inf_lo(cl);
    // An infinite bound was only counted in the activities, so its first finite value enters in
    // full. Otherwise only the difference is added.
    double delta = was_inf ? l : l - cl;
    // Rounded so that the activity interval errs on the wide side: a positive step is shortened, a
    // negative one lengthened.
    delta *= delta > 0.0 ? kDown : kUp;
    shift_side(d, col, true, delta, was_inf);
    d->col_lb[col] = l;
    changed++;
  }
  if (u < cu - thu || (inf_up(cu) && u < kInf)) {
    bool was_inf = inf_up(cu);
    // The negative sign matches shift_side, which multiplies by -a for upper bounds, so the term
    // added is a * u.
    double delta = was_inf ? -u : cu - u;
    delta *= delta > 0.0 ? kDown : kUp;
    shift_side(d, col, false, delta, was_inf);
    d->col_ub[col] = u;
    changed++;
  }
  if (changed) {
    tick_add(ticks, 5 * static_cast<uint64_t>(d->col_end[col] - d->col_beg[col]) + 1);
    if (d->wl_mode != 0) presolve_mark_changed(d, col, 1, 0, ticks);
  }
  // By now the bounds and activities have already been changed, so they hold the crossing values
  // when 1117 is returned.
  if (d->col_lb[col] > d->col_ub[col] + d->feas_tol) {
    if (report_col(env, d, col)) {
      bool binary = d->col_type && d->col_type[col] == 'B' && (d->col_ub[col] < 0.0 || d->col_lb[col] > 1.0);
      if (binary && row >= 0 && row < d->row_count) {
        msg_printf(env->chan_results, "Row '%.255s' implies binary variable ", row_name(env, d, row));
        msg_printf(env->chan_results, "'%.255s' is %s.\n", col_name(env, d, col),
                   d->col_ub[col] < 0.0 ? "negative" : "greater than 1");
      } else {
        msg_printf(env->chan_results, "Bound infeasibility column '%.255s'.\n", col_name(env, d, col));
      }
    }
    return 1117;
  }
  // Grows by 0, 1 or 2, one for each side that moved. The caller may pass null.
  if (counter) *counter += changed;
  return 0;
}

int presolve_row_implied_bounds(Environment *env, Problem *lp) {
  PresolveData *d = lp->presolve;
  TickCounter *ticks = ticks_of(env);
  // The worklist is used only while it is shorter than a third of the rows. Otherwise all rows are
  // scanned.
  bool listed = d->wl_mode != 0 && d->wl_a_rows && d->wl_a_row_pos < d->row_count / 3;
  int32_t n = listed ? d->wl_a_row_pos : d->row_count;
  for (int32_t idx = 0; idx < n; idx++) {
    int32_t row = listed ? d->wl_a_rows[idx] : idx;
    // row_active holds the number of active columns left in the row, so 1 selects singleton rows.
    // -1 marks a removed row.
    if (row < 0 || row >= d->row_count || d->row_active[row] != 1) continue;
    int32_t j = -1;
    double a = 0.0;
    for (int64_t k = d->row_beg[row]; k < d->row_end[row]; k++)
      if (d->col_active[d->row_ind[k]] > 0) {
        j = d->row_ind[k], a = d->row_val[k];
        break;
      }
    tick_add(ticks, 2 * static_cast<uint64_t>(d->row_end[row] - d->row_beg[row]) + 4);
    if (j < 0 || std::fabs(a) < 1e-10) continue;
    // The bound comes from the rhs and the one remaining coefficient alone. Whatever the removed
    // columns contribute must therefore already be part of row_rhs.
    double b = d->row_rhs[row], v = b / a;
    double lb = d->col_lb[j], ub = d->col_ub[j], l = lb, u = ub;
    char sense = d->row_sense[row];
    if (sense == 'L') {
      // Dividing by a negative coefficient turns the sense round: -2x <= 6 gives x >= -3, while 2x
      // <= 6 gives x <= 3.
      if (a > 0.0) u = std::fmin(ub, v);
      else l = std::fmax(lb, v);
    } else if (sense == 'G') {
      if (a > 0.0) l = std::fmax(lb, v);
      else u = std::fmin(ub, v);
    } else {
      if (d->is_mip && int_like(d, j)) {
        double t = std::fmax(d->int_tol, 1e-5);
        // An equality leaves a single value, which must be integral within t. For 2x = 5, v is 2.5
        // and the problem is infeasible, while v = 2.999999 passes as 3.
        if (v - std::floor(v + t) > t) {
          if (report_col(env, d, j))
            msg_printf(env->chan_results, "Integer infeasible column '%.255s'.\n", col_name(env, d, j));
          return 1117;
        }
      }
      // The feasibility tolerance applies to the row, so it is divided by |a| to give the distance
      // allowed in the column.
      double w = d->feas_tol / std::fabs(a);
      if (v >= lb - w && v <= ub + w) {
        // The order of min and max handles a v slightly outside the bounds. With ub = 5 and v =
        // 5.0000001, l becomes 5 and u stays above ub. Only the lower bound then moves, and the
        // column is fixed at 5. For v inside the bounds both become v.
        l = std::fmin(ub, v);
        u = std::fmax(lb, v);
      } else {
        if (report_col(env, d, j)) msg_printf(env->chan_results, "Infeasible column '%.255s'.\n", col_name(env, d, j));
        return 1117;
      }
    }
    // A quotient that is infinite up to rounding goes back to the bound itself, so it does not
    // count as a new finite bound.
    if (inf_up(ub) && u > 0.0 && u / ub >= 0.9999999999) u = ub;
    if (inf_lo(lb) && l < 0.0 && l / lb >= 0.9999999999) l = lb;
    if (int_like(d, j)) {
      double w = d->feas_tol / std::fmax(1.0, std::fabs(a));
      if (l > -kInf) l = std::ceil(l - w);
      if (u < kInf) u = std::floor(u + w);
    }
    bool lo_new = l > lb + 1e-10, up_new = u < ub - 1e-10;
    // The row says no more than the bounds already do, so it is dropped without touching them. The
    // column has lost an entry and may now be empty, which is checked at once.
    if (!lo_new && !up_new) {
      d->rows_removed++;
      d->col_active[j]--;
      d->row_active[row] = -1;
      presolve_mark_changed(d, row, 0, 1, ticks);
      int st = presolve_empty_column(env, d, d->col_active[j], j, d->col_lb[j], d->col_ub[j], d->col_obj[j]);
      if (st) return st;
      continue;
    }
    // The kind tells which bounds came from the row: 6 for the lower, 7 for the upper, 8 for both.
    int kind = lo_new && up_new ? 8 : (lo_new ? 6 : 7);
    int st = 0;
    if (!d->is_mip)
      st = presolve_remove_column(d, row, kind, 1, d->col_active, d->row_beg, b, l, u, d->row_end, d->row_ind,
                                  d->row_val, -1, ticks);
    // The row must be inactive before the bound moves, so that shift_side leaves it out.
    d->row_active[row] = -1;
    d->col_active[j]--;
    d->rows_removed++;
    if (st) return st;
    // Exact mode matters here. The row is gone, so a gain refused for being small would lose the
    // constraint. The 1e-10 threshold is the one used for lo_new and up_new above.
    st = presolve_tighten_bound_from_row(env, d, j, row, 1, nullptr, l, u);
    if (st) return st;
    st = presolve_empty_column(env, d, d->col_active[j], j, d->col_lb[j], d->col_ub[j], d->col_obj[j]);
    if (st) return st;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Bounds a column's rows imply.

namespace {

void round_integer(double *lo, double *hi) {
  if (*hi < kInf) *hi = std::floor(*hi + 1e-5);
  if (*lo > -kInf) *lo = std::ceil(*lo - 1e-5);
}

}  // namespace

// lb and ub must be the bounds from which the row activities were built, because the column's own
// term is taken out again using them. The result leaves the column's own bounds out, so a caller
// can compare the two.
void presolve_column_implied_bounds(PresolveData *d, int32_t col, char type, int use_lattice, const double *lb,
                                    const double *ub, double *out_lo, double *out_hi, int use_objective,
                                    TickCounter *ticks) {
  double lo = -kInf, hi = kInf;
  double step = 0.0, offset = 0.0;
  if (use_lattice && d->col_lattice) {
    step = prop_lattice_step(d->col_lattice, col);
    offset = prop_lattice_offset(d->col_lattice, col);
  }
  const double lt = std::fmax(d->int_tol, 1e-5);
  // Onto the column's lattice (x = offset + k step), then integral again.
  // The rounding tolerances t (onto the lattice) and u (integral again).
  auto on_lattice_by = [&](double *lo_, double *hi_, double t, double u) {
    // A step of zero means that no lattice is in use. With step 3 and offset 1, an upper bound of
    // 9 becomes 1 + 3 * 2 = 7.
    if (step <= 0.0) return;
    if (std::fabs(*lo_) < kInf) {
      *lo_ = offset + step * std::ceil((*lo_ - offset) / step - t);
      if (type != 'C' && type != 'c') *lo_ = std::ceil(*lo_ - u);
    }
    if (std::fabs(*hi_) < kInf) {
      *hi_ = offset + step * std::floor((*hi_ - offset) / step + t);
      if (type != 'C' && type != 'c') *hi_ = std::floor(*hi_ + u);
    }
  };
  auto on_lattice = [&](double *lo_, double *hi_) { on_lattice_by(lo_, hi_, lt, 1e-5); };
  double lj = lb[col], uj = ub[col];
  bool integer = type != 'C' && type != 'c';
  uint64_t n = static_cast<uint64_t>(d->col_end[col] - d->col_beg[col]);
  for (int64_t k = d->col_beg[col]; k < d->col_end[col]; k++) {
    int32_t r = d->col_ind[k];
    double a = d->col_val[k];
    if (d->row_active[r] <= 0 || std::fabs(a) <= 1e-10) continue;
    char s = d->row_sense[r];
    double b = d->row_rhs[r];
    // With one infinite term in the least activity, the row helps only if that term is this
    // column's own, which the tests below check through lj and uj. With two it cannot help.
    if ((s == 'L' || s == 'E') && d->row_min_inf[r] <= 1) {
      int m = d->row_min_inf[r];
      double o = b - d->row_min_act[r];
      // For 2x + y <= 10 with x >= 1 and y >= 2, the least activity is 4 and o is 6. Adding back 2
      // * 1 gives x <= 8 / 2 = 4.
      if (a > 0.0 && (m == 0 || inf_lo(lj))) hi = std::fmin(hi, (o + (inf_lo(lj) ? 0.0 : a * lj)) / a);
      if (a < 0.0 && (m == 0 || inf_up(uj))) lo = std::fmax(lo, (o + (inf_up(uj) ? 0.0 : a * uj)) / a);
    }
    if ((s == 'G' || s == 'E') && d->row_max_inf[r] <= 1) {
      int m = d->row_max_inf[r];
      double o = b - d->row_max_act[r];
      if (a < 0.0 && (m == 0 || inf_lo(lj))) hi = std::fmin(hi, (o + (inf_lo(lj) ? 0.0 : a * lj)) / a);
      if (a > 0.0 && (m == 0 || inf_up(uj))) lo = std::fmax(lo, (o + (inf_up(uj) ? 0.0 : a * uj)) / a);
    }
  }
  if (integer) round_integer(&lo, &hi);
  on_lattice(&lo, &hi);
  tick_add(ticks, 9 * n + 2);
  if (use_objective && !(d->col_keep && (d->col_keep[col] & 0x36db6))) {
    // v becomes the smallest value from which every row that gains from a larger x holds whatever
    // the other columns do. w is the largest value for the rows that gain from a smaller x. Past v
    // a larger x serves no row, and below w a smaller one serves none.
    double v = lj, w = uj;
    for (int64_t k = d->col_beg[col]; k < d->col_end[col]; k++) {
      int32_t r = d->col_ind[k];
      double a = d->col_val[k];
      if (d->row_active[r] <= 0 || a == 0.0) continue;
      char s = d->row_sense[r];
      double b = d->row_rhs[r];
      if (s == 'L' || s == 'E') {
        if (d->row_max_inf[r] == 0) {
          // The greatest activity holds this column at lj for a < 0 and at uj for a > 0, and e is
          // the move from there that brings it down to b. For -x + y <= 0 with x >= 0 and y in [0,
          // 4], it is 4, so v = 0 + 4.
          double e = (d->row_max_act[r] - b) / (-a);
          if (a < 0.0) v = std::fmax(v, lj + e);
          else w = std::fmin(w, uj + e);
        } else if (a < 0.0) {
          // No finite value of this column can secure a row whose greatest activity is infinite,
          // so the cost argument is given up in this direction.
          v = kInf;
        } else {
          w = -kInf;
        }
      }
      if (s == 'G' || s == 'E') {
        if (d->row_min_inf[r] == 0) {
          double e = (b - d->row_min_act[r]) / a;
          if (a > 0.0) v = std::fmax(v, lj + e);
          else w = std::fmin(w, uj + e);
        } else if (a > 0.0) {
          v = kInf;
        } else {
          w = -kInf;
        }
      }
    }
    // These bounds cut points off: every row must still hold at the
    // rounded value, so v rounds up and w down by no more than a point
    // tolerance (with the bounds' own 1e-5, v = 1.0000035 would become 1
    // and break a row by 3.5e-6 there, the only optimum cut off).
    constexpr double kDualRound = 1e-9;
    double c = d->col_obj[col] * d->obj_sense;
    // If a larger x does not lower the cost, there is no need to go beyond v. With a cost of 1 in
    // the example above, x <= 4 follows.
    if (c > -1e-10 && v < hi && v > -2.1e9) {
      if (integer) v = std::ceil(v - kDualRound);
      double dummy = kInf;
      on_lattice_by(&v, &dummy, kDualRound, kDualRound);
      hi = std::fmin(hi, v);
    }
    if (c < 1e-10) {
      // A cost near zero passes both tests. Capping w by hi, which may just have been lowered to
      // v, keeps lo from passing hi.
      double w2 = std::fmin(w, hi);
      if (w2 > lo && w2 < 2.1e9) {
        if (integer) w2 = std::floor(w2 + kDualRound);
        double dummy = -kInf;
        on_lattice_by(&dummy, &w2, kDualRound, kDualRound);
        lo = std::fmax(lo, w2);
      }
    }
    if (integer) round_integer(&lo, &hi);
    on_lattice(&lo, &hi);
    tick_add(ticks, 10 * n);
  }
  *out_lo = lo;
  *out_hi = hi;
}

int presolve_row_integral_after_division(int64_t n, const int32_t *ind, const double *val, const int32_t *col_active,
                                         const char *col_type, TickCounter *ticks, double a, double b) {
  // Dividing by a large a also shrinks any deviation from an integer, so the tolerance shrinks
  // with it.
  double dd = std::fabs(a) > 1.0 ? 1e-10 / std::fabs(a) : 1e-10;
  auto integral = [dd](double x) { return x - std::floor(x + dd) <= dd; };
  // Rejects early on the rhs. With a = 2, coefficients 4 and 6 and rhs 10 the quotients are 2, 3
  // and 5 and pass, while rhs 5 gives 2.5 and fails.
  if (a == 0.0 || !integral(b / a)) return 0;
  int64_t k = 0;
  for (; k < n; k++) {
    if (col_active[ind[k]] <= 0) continue;
    // Without a type array every column counts as continuous, so the first active one ends the
    // test.
    char t = col_type ? col_type[ind[k]] : 'C';
    if (t == 'C' || t == 'c' || !integral(val[k] / a)) break;
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(k) + 1);
  return k == n ? 1 : 0;
}

void presolve_relax_column_bound(PresolveData *d, int32_t col, int upper, TickCounter *ticks) {
  double x = upper ? d->col_ub[col] : d->col_lb[col];
  // An infinite bound is already counted as such in the rows. Going on would count it twice and
  // subtract a meaningless product.
  if (inf_up(x) || inf_lo(x)) return;
  for (int64_t k = d->col_beg[col]; k < d->col_end[col]; k++) {
    int32_t r = d->col_ind[k];
    if (d->row_active[r] <= 0) continue;
    double a = d->col_val[k];
    bool max_side = upper ? a > 0.0 : a < 0.0;
    if (max_side) {
      // The reverse of the step from infinite to finite in shift_side: the finite term leaves the
      // sum and is counted as infinite instead.
      d->row_max_inf[r]++;
      d->row_max_act[r] -= a * x;
    } else {
      d->row_min_inf[r]++;
      d->row_min_act[r] -= a * x;
    }
  }
  if (upper) d->col_ub[col] = kInf;
  else d->col_lb[col] = -kInf;
  tick_add(ticks, 5 * static_cast<uint64_t>(d->col_end[col] - d->col_beg[col]) + 1);
}

// ---------------------------------------------------------------------------
// The reduced problem's second bound pair: bounds its rows imply are dropped.

int presolve_reduced_free_bounds(Problem *reduced, TickCounter *ticks) {
  if (!reduced || !reduced->data) return 0;
  LpData *L = reduced->data;
  int32_t m = L->nrows, n = L->ncols_total > L->ncols ? L->ncols_total : L->ncols;
  // The two bound arrays are handed over to the problem, so they are sized for its column capacity
  // and not just for the columns in use.
  int64_t cap = L->colcap > n ? L->colcap : n;
  if (cap < 1) cap = 1;
  double *maxa = static_cast<double *>(mem_alloc(sizeof(double) * (static_cast<uint64_t>(m) + 1)));
  double *mina = static_cast<double *>(mem_alloc(sizeof(double) * (static_cast<uint64_t>(m) + 1)));
  int32_t *maxi = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(m) + 1)));
  int32_t *mini = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(m) + 1)));
  double *lb = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(cap)));
  double *ub = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(cap)));
  int32_t *order = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(n) + 1)));
  int64_t *start = nullptr;
  int status = 0;
  if (!maxa || !mina || !maxi || !mini || !lb || !ub || !order) {
    status = ZRVERR_NO_MEMORY;
    goto done;
  }
  presolve_row_activity_of_lp(reduced, L->lb, L->ub, maxa, mina, maxi, mini, ticks);
  // The tests work on copies, and L->lb and L->ub stay as they are. A bound in the copies either
  // keeps its value or becomes infinite.
  std::memcpy(lb, L->lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub, L->ub, sizeof(double) * static_cast<size_t>(n));
  {
    // Columns by increasing entry count, index order within a count.
    int32_t maxc = 0;
    for (int32_t j = 0; j < n; j++) maxc = L->matcnt[j] > maxc ? L->matcnt[j] : maxc;
    start = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(maxc) + 2, sizeof(int64_t)));
    if (!start) {
      status = ZRVERR_NO_MEMORY;
      goto done;
    }
    for (int32_t j = 0; j < n; j++) start[L->matcnt[j] + 1]++;
    // Turns the counts into start positions, so that start[c] is the number of columns with fewer
    // than c entries. Entry counts 2, 1, 2 give the order 1, 0, 2.
    for (int32_t c = 0; c <= maxc; c++) start[c + 1] += start[c];
    for (int32_t j = 0; j < n; j++) order[start[L->matcnt[j]]++] = j;
    // Upper bounds of every column first, then lower bounds: a bound
    // dropped earlier counts as an infinite contribution for the later tests.
    for (int pass = 0; pass < 2; pass++) {
      const bool upper = pass == 0;
      for (int32_t t = 0; t < n; t++) {
        int32_t j = order[t];
        if (upper ? inf_up(ub[j]) : inf_lo(lb[j])) continue;
        int64_t b0 = L->matbeg[j], b1 = L->matbeg[j] + L->matcnt[j];
        bool implied = false;
        for (int64_t k = b0; k < b1 && !implied; k++) {
          int32_t r = L->matind[k];
          double a = L->matval[k], rhs = L->rhs[r];
          char s = L->sense[r];
          // Least-activity side ('L'/'E' rows) for a coefficient of the
          // bound's sign, greatest-activity side ('G'/'E') for the other.
          for (int side = 0; side < 2 && !implied; side++) {
            bool on = side == 0 ? (s == 'L' || s == 'E') && (upper ? a > 1e-10 : a < -1e-10)
                                : (s == 'G' || s == 'E') && (upper ? a < -1e-10 : a > 1e-10);
            int32_t mm = side == 0 ? mini[r] : maxi[r];
            if (!on || mm > 1) continue;
            // N is the distance from the column's own bound on the other side to the implied
            // bound. For x + y <= 5 with x, y >= 0 and x <= 6, N is 5. The row then implies x <=
            // 5, and the bound of 6 can go.
            double N = (rhs - (side == 0 ? mina[r] : maxa[r])) / a;
            if (upper)
              implied = (mm == 0 && ub[j] > N + lb[j] - 1e-8) || (mm == 1 && inf_lo(lb[j]) && ub[j] > N - 1e-8);
            else
              implied = (mm == 0 && lb[j] < N + ub[j] + 1e-8) || (mm == 1 && inf_up(ub[j]) && lb[j] < N + 1e-8);
          }
        }
        tick_add(ticks, 4 * static_cast<uint64_t>(b1 - b0) + 1);
        if (!implied) continue;
        if (upper) ub[j] = kInf;
        else lb[j] = -kInf;
        // Raising the count stops other bounds from resting on the one just dropped. With x - y =
        // 0 and both in [0, 1], the upper bound of x goes because y <= 1. That of y then stays,
        // since x no longer has one.
        for (int64_t k = b0; k < b1; k++) {
          bool pos = L->matval[k] > 0.0;
          if (pos == upper) maxi[L->matind[k]]++;
          else mini[L->matind[k]]++;
        }
      }
    }
  }
  // The old pair is released only now, when nothing can fail any more, so an error leaves the
  // problem's second bounds untouched.
  mem_free(&L->lb2);
  mem_free(&L->ub2);
  L->lb2 = lb, L->ub2 = ub;
  // Ownership has passed to the problem. The null pointers keep the shared cleanup below from
  // freeing the new arrays.
  lb = ub = nullptr;
done:
  mem_free(&maxa);
  mem_free(&mina);
  mem_free(&maxi);
  mem_free(&mini);
  mem_free(&lb);
  mem_free(&ub);
  mem_free(&order);
  mem_free(&start);
  return status;
}

// ---------------------------------------------------------------------------
// Implied bounds of every column by propagation through the rows.

void presolve_set_implied_bound(PresolveData *d, int32_t *queue_len, int32_t *queue, unsigned char *marks,
                                int32_t col, double *bound, double value, int is_upper, TickCounter *ticks) {
  // Values this large are not recorded, so the bound stays infinite and the counts stay right.
  if (std::fabs(value) >= 1e10) return;
  bound[col] = value;
  for (int64_t k = d->col_beg[col]; k < d->col_end[col]; k++) {
    int32_t r = d->col_ind[k];
    if (d->row_active[r] <= 0) continue;
    double a = d->col_val[k];
    if ((is_upper && a > 0.0) || (!is_upper && a <= 0.0)) {
      // The bound must have been infinite before the call, because the count is lowered without a
      // check. Both callers test this first.
      d->row_max_inf[r]--;
      d->row_max_act[r] += a * value;
    } else {
      d->row_min_inf[r]--;
      d->row_min_act[r] += a * value;
    }
    // A row waiting in the queue is kept for the next sweep as well.
    if (marks[r] == 0) queue[(*queue_len)++] = r;
    // A nonzero mark means that the row is already in the queue. No row appears twice, so the
    // queue never needs more than one place per row.
    marks[r] = 2;
  }
  tick_add(ticks, 4 * static_cast<uint64_t>(d->col_end[col] - d->col_beg[col]) + 1);
}

// The row activities in d move along with the bounds found here, while col_lb and col_ub do not.
// After the call those activities describe lower and upper, which a caller that goes on using d
// must take into account.
int presolve_implied_free_bounds(PresolveData *d, double *upper, double *lower, TickCounter *ticks) {
  int32_t m = d->row_count, n = d->col_count;
  int32_t *queue = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(m) + 1)));
  unsigned char *marks = static_cast<unsigned char *>(mem_calloc(static_cast<uint64_t>(m) + 1, 1));
  if (!queue || !marks) {
    mem_free(&queue);
    mem_free(&marks);
    return ZRVERR_NO_MEMORY;
  }
  int32_t qlen = 0;
  for (int32_t r = 0; r < m; r++)
    if (d->row_active[r] >= 0) queue[qlen++] = r, marks[r] = 1;
  std::memcpy(lower, d->col_lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(upper, d->col_ub, sizeof(double) * static_cast<size_t>(n));
  // The loop ends because a row is queued again only when an infinite bound becomes finite.
  while (qlen > 0) {
    // Rows appended during the sweep lie beyond this limit and wait for the next one.
    int32_t swept = qlen;
    for (int32_t q = 0; q < swept; q++) {
      int32_t r = queue[q];
      if (d->row_active[r] <= 0) continue;
      char s = d->row_sense[r];
      for (int pass = 0; pass < 2; pass++) {
        bool as_l = pass == 0;
        if (as_l && s != 'L' && s != 'E') continue;
        if (!as_l && s != 'G' && s != 'E') continue;
        // The side's deficit and infinite count as the row stood before
        // this side was swept.
        const int32_t inf = as_l ? d->row_min_inf[r] : d->row_max_inf[r];
        if (inf > 1) continue;
        const double dd = d->row_rhs[r] - (as_l ? d->row_min_act[r] : d->row_max_act[r]);
        for (int64_t k = d->row_beg[r]; k < d->row_end[r]; k++) {
          int32_t j = d->row_ind[k];
          if (d->col_active[j] <= 0) continue;
          double a = d->row_val[k];
          // Row treated as <= (least activity) or >= (greatest activity).
          bool sets_upper = as_l ? a > 1e-10 : a < -1e-10;
          bool sets_lower = as_l ? a < -1e-10 : a > 1e-10;
          if (!sets_upper && !sets_lower) continue;
          // With all terms finite, the column's own term is put back through its other bound. For
          // x + y <= 8 with x >= 1, y >= 2 and no upper bound on x, dd is 5 and x <= 5 + 1 = 6.
          if (inf == 0) {
            if (sets_upper && inf_up(upper[j]))
              presolve_set_implied_bound(d, &qlen, queue, marks, j, upper, dd / a + lower[j], 1, ticks);
            else if (sets_lower && inf_lo(lower[j]))
              presolve_set_implied_bound(d, &qlen, queue, marks, j, lower, dd / a + upper[j], 0, ticks);
          } else if (inf_lo(lower[j]) && inf_up(upper[j])) {
            // A free column holds the side's single infinite contribution.
            if (sets_upper)
              presolve_set_implied_bound(d, &qlen, queue, marks, j, upper, dd / a, 1, ticks);
            else
              presolve_set_implied_bound(d, &qlen, queue, marks, j, lower, dd / a, 0, ticks);
          }
        }
      }
      tick_add(ticks, 3 * static_cast<uint64_t>(d->row_end[r] - d->row_beg[r]) + 1);
    }
    // Keep the rows queued again during the sweep.
    int32_t kept = 0;
    for (int32_t q = 0; q < qlen; q++) {
      int32_t r = queue[q];
      if (marks[r] == 2) {
        marks[r] = 1;
        // kept never overtakes q, so the queue can be compacted in place.
        queue[kept++] = r;
      } else {
        marks[r] = 0;
      }
    }
    qlen = kept;
  }
  mem_free(&queue);
  mem_free(&marks);
  for (int32_t j = 0; j < n; j++) {
    if (d->col_active[j] <= 0 || upper[j] - lower[j] <= 1e-10) continue;
    double lo, hi;
    // Finite bounds may still be improved by the rows. The activities are not moved in this loop,
    // and each column's own pair is read before it is overwritten, so taking out its own term
    // stays correct. Type 'C' and the two zeros switch off rounding, lattice and cost arguments.
    presolve_column_implied_bounds(d, j, 'C', 0, lower, upper, &lo, &hi, 0, ticks);
    if (lo > lower[j] + 1e-10) lower[j] = lo;
    if (hi < upper[j] - 1e-10) upper[j] = hi;
  }
  return 0;
}
