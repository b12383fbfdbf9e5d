// Dual ratio tests: the entering column for a chosen leaving row.
//
// Phase 1 (box problem): the dual work's phase-1 marks say which columns may
// block: a column with the feasible mark blocks when its pivot-row entry
// moves its reduced cost down through zero (positive entry for 'I'), one with
// the infeasible mark when the entry moves it up through zero (negative
// entry for 'I'); 'D' swaps the signs.
//
// Phase 2: Harris two-pass choice inside groups of breakpoints; a group that
// leaves slope is passed by flipping its columns to their other bound; a
// wrong-signed choice is repaired by shifting costs and the cycle repeats.
// While the iteration count is below the record's sorted-variant limit the
// breakpoint is found by partial sorting instead.
#include <limits>

#include "simplex/ratio/ratio_common.h"

using namespace ratio_detail;

namespace {

constexpr double kFlipSlopeFactor = 0.9999999999999997;
// A shifted cycle is taken again at most this often; every repeat follows a
// successful shift, which the shift limit also bounds.
constexpr int kMaxShiftRepeats = 1000;

struct DualCtx {
  Problem *lp;
  RatioTestRecord *rec;
  DualSimplexWork *dw;
  DenseWorkVector *row;
  const double *d;        // signed reduced costs
  const int32_t *status;  // by column
  const LpData *data;
  double sgn;             // +1 for 'I', -1 for 'D', 0 for anything else
  double h;               // Harris tolerance
  bool free_or_sb;
  TickCounter *ticks;

  double entry(int32_t j) const { return sgn * row->values[j]; }
  // Box width of a column (upper - lower), infinite for a slack or a column
  // with an infinite bound.
  double width(int32_t j) const {
    if (j >= data->ncols_total) return SPLX_UNBOUNDED;
    const double lo = data->lb[j], up = data->ub[j];
    if (lo <= -SPLX_INF || up >= SPLX_INF) return SPLX_UNBOUNDED;
    return up - lo;
  }
  bool shifting_allowed() const {
    return dw && perturb_shifts_allowed(&dw->perturb);
  }
  bool shift(int32_t j) const { return perturb_dual_shift(dw, lp, j) != 0; }
  // The weighted choice of the phase-2 tests: sparse columns first.
  double weight(int32_t j, double mag, bool type_factor) const {
    if (!preferred(rec, j)) return mag / 0.4999;
    double w = mag / count_divisor(rec, j);
    if (type_factor && data->ctype && j < data->ncols) w /= data->ctype[j] == 'C' ? 1.1 : 2.1;
    return w;
  }
};

DualCtx make_ctx(RatioTestRecord *rec, Problem *lp, char direction, DenseWorkVector *row, TickCounter *ticks) {
  DualCtx c{};
  c.lp = lp;
  c.rec = rec;
  c.dw = lp->dual_work;
  c.row = row;
  c.d = lp->solution->dj;
  c.status = lp->solution->status_all;
  c.data = lp->data;
  // A direction other than 'I' or 'D' makes every entry 0: no candidate.
  c.sgn = direction == SPLX_DIR_INCREASE ? 1.0 : direction == SPLX_DIR_DECREASE ? -1.0 : 0.0;
  c.h = rec->harris_tol;
  c.free_or_sb = has_free_or_superbasic(lp);
  c.ticks = ticks;
  return c;
}

// Prologue of both dual tests: preference, results, pivot row, threshold.
double prologue(Environment *, DualCtx &c, const PackedSparseVector *rho, int64_t *counter) {
  drop_preference_if_troubled(c.rec, c.lp);
  reset_results(c.rec);
  if (c.row->count == 0 && rho && rho->count > 0)
    price_row_times_matrix(c.row, rho, c.lp->row_copy, c.status, counter, c.ticks);
  const double w = c.dw ? c.dw->opt_tol : 0.0;
  return pivot_threshold(w, c.rec->param_tol);
}

double row_max_abs(const DenseWorkVector *row) {
  double t = 0;
  for (int32_t k = 0; k < row->count; ++k) t = std::max(t, std::fabs(row->values[row->pattern[k]]));
  return t;
}

// Harris bound over candidate slots [0, n) passing `use`: the first sets it,
// a later one replaces it only when strictly smaller. Returns the magnitude
// of the candidate that set it through *setter (0 when none).
template <class Use> double harris_bound(const RatioTestRecord *rec, int32_t n, double h, Use use, double *setter) {
  double u = SPLX_UNBOUNDED, o = 0;
  bool any = false;
  for (int32_t k = 0; k < n; ++k) {
    if (!use(k)) continue;
    const double v = rec->ratios[k] + h / rec->pivots[k];
    if (!any || v < u) u = v, o = rec->pivots[k], any = true;
  }
  if (setter) *setter = o;
  return u;
}

// ---------------------------------------------------------------------------
// Phase 1.

// Collects the blocking columns of the box problem with pivot tolerance tau;
// returns the count, the largest magnitude and the Harris bound.
int32_t collect_phase1(DualCtx &c, double tau, double *t, double *u, double *setter) {
  RatioTestRecord *rec = c.rec;
  const int32_t *feas = c.dw ? c.dw->dual_feasible : nullptr;
  const int32_t *infeas = c.dw ? c.dw->dual_infeasible : nullptr;
  int32_t n = 0;
  double big = 0;
  for (int32_t k = 0; k < c.row->count && n < rec->capacity; ++k) {
    const int32_t j = c.row->pattern[k];
    const double a = c.entry(j);
    const bool blocks = (a > tau && feas && feas[j]) || (a < -tau && infeas && infeas[j]);
    if (!blocks) continue;
    rec->candidates[n] = j;
    rec->ratios[n] = c.d[j] / a;
    rec->pivots[n] = std::fabs(a);
    big = std::max(big, rec->pivots[n]);
    ++n;
  }
  *t = big;
  *u = harris_bound(rec, n, c.h, [](int32_t) { return true; }, setter);
  charge(c.ticks, 6 * int64_t{c.row->count} + 3);
  return n;
}

// Takes every unmarked candidate with ratio <= u into a new group; returns
// the slot of the largest magnitude (the first among equals) and the slope
// the group uses.
int32_t take_group_phase1(DualCtx &c, int32_t n, double u, double *use) {
  RatioTestRecord *rec = c.rec;
  int32_t pick = -1;
  double sum = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (rec->marks[k] || rec->ratios[k] > u) continue;
    rec->marks[k] = 1;
    rec->passed[rec->passed_end++] = k;
    const double mag = rec->pivots[k];
    sum += (c.free_or_sb && c.status[rec->candidates[k]] == SPLX_FREE_OR_SUPERBASIC) ? 2 * mag : mag;
    if (pick < 0 || mag > rec->pivots[pick]) pick = k;
  }
  charge(c.ticks, 3 * int64_t{n} + 1);
  *use = sum;
  return pick;
}

double unmarked_bound(DualCtx &c, int32_t n, double floor) {
  const RatioTestRecord *rec = c.rec;
  const double u = harris_bound(rec, n, c.h, [&](int32_t k) { return !rec->marks[k] && rec->pivots[k] > floor; },
                                nullptr);
  charge(c.ticks, n);
  return u;
}

}  // namespace

int ratio_dual_phase1(Environment *env, RatioTestRecord *rec, Problem *lp, char direction,
                      const PackedSparseVector *rho, DenseWorkVector *row, double max_step, double slope,
                      int64_t *counter, TickCounter *ticks) {
  DualCtx c = make_ctx(rec, lp, direction, row, ticks);
  const double threshold = prologue(env, c, rho, counter);

  double t, u, setter;
  int32_t n = collect_phase1(c, 1e-13, &t, &u, &setter);
  if (u < SPLX_UNBOUNDED && setter < 1e-10 * t) {
    double t2, u2, s2;
    const int32_t n2 = collect_phase1(c, 1e-10 * t, &t2, &u2, &s2);
    if (n2 > 0) n = n2, t = t2, u = u2;
    else n = collect_phase1(c, 1e-13, &t, &u, &setter);
  }
  rec->candidate_count = rec->live_count = n;

  int status = 0;
  int32_t pick = -1;
  double change = 0, step = max_step;
  if (t < threshold) {
    status = max_step >= SPLX_UNBOUNDED ? 2 : 0;
    change = slope * max_step;
  } else {
    const double floor = 1e-11 * t;
    double acc = 0, H = 0;
    int32_t groups = 0;
    while (u < SPLX_UNBOUNDED && max_step >= u) {
      rec->passed_start = rec->passed_end;
      double use;
      pick = take_group_phase1(c, n, u, &use);
      ++groups;
      if (slope - use <= 1e-6 || !rec->flipping_allowed || groups > 1000) break;
      acc += slope * (u - H);
      H = u;
      slope -= use;
      rec->passed_start = rec->passed_end;
      pick = -1;
      u = unmarked_bound(c, n, floor);
    }
    if (pick < 0) {
      change = acc + slope * (max_step - H);
    } else {
      double L = rec->ratios[pick];
      // Repair a wrong-signed choice by shifting its cost while it lies
      // within the tolerance below zero.
      if (c.shifting_allowed() && L < -1e-10) {
        while (L < -1e-10) {
          const int32_t j = rec->candidates[pick];
          if (!(c.d[j] > -c.h && c.d[j] < 0) || !c.dw->dual_feasible[j] || !c.shift(j)) break;
          rec->ratios[pick] = c.d[j] / c.entry(j);
          for (int32_t k = rec->passed_start; k < rec->passed_end; ++k) rec->marks[rec->passed[k]] = 0;
          rec->passed_end = rec->passed_start;
          u = unmarked_bound(c, n, floor);
          if (max_step < u) {
            pick = -1;
            break;
          }
          double use;
          pick = take_group_phase1(c, n, u, &use);
          L = rec->ratios[pick];
        }
      }
      if (pick < 0) {
        change = acc + slope * (max_step - H);
      } else {
        change = acc + slope * (L - H);
        step = L;
        double chosen = rec->pivots[pick];
        if (change < -100 || chosen < 0.1 || t < 0.1) t = row_max_abs(row);
        if (chosen < rec->pivot_tol || chosen < rec->pivot_tol * t) status = SPLX_REFUSED;
        else if (!rec->sanity_check_off && (change < -1e-6 || change < -10 * c.h || L < -10 * c.h))
          status = SPLX_REFUSED;
      }
    }
  }
  for (int32_t k = 0; k < rec->passed_end; ++k) rec->marks[rec->passed[k]] = 0;
  store_results(rec, pick >= 0 ? rec->candidates[pick] : -1, step, u, change, t);
  return status;
}

// ---------------------------------------------------------------------------
// Phase 2.
namespace {

// Collects the candidates of the phase-2 tests with pivot tolerance tau.
// With more than 127 row entries the candidates within the running Harris
// bound are kept at the front as the live ones.
int32_t collect_phase2(DualCtx &c, double tau, double *t, double *T, double *u, double *setter) {
  RatioTestRecord *rec = c.rec;
  const bool compact = c.row->count > 127;
  int32_t n = 0, live = 0;
  double big = 0, all = 0, bound = SPLX_UNBOUNDED, o = 0;
  bool any = false;
  for (int32_t k = 0; k < c.row->count && n < rec->capacity; ++k) {
    const int32_t j = c.row->pattern[k];
    const double a = c.entry(j), mag = std::fabs(a);
    all = std::max(all, mag);
    const bool take = a > tau || (a < -tau && c.free_or_sb && c.status[j] == SPLX_FREE_OR_SUPERBASIC);
    if (!take) continue;
    const double ratio = c.d[j] / a;
    rec->candidates[n] = j;
    rec->ratios[n] = ratio;
    rec->pivots[n] = mag;
    big = std::max(big, mag);
    const double v = ratio + c.h / mag;
    if (!any || v < bound) bound = v, o = mag, any = true;
    if (compact && ratio <= bound) {
      std::swap(rec->candidates[n], rec->candidates[live]);
      std::swap(rec->ratios[n], rec->ratios[live]);
      std::swap(rec->pivots[n], rec->pivots[live]);
      ++live;
    }
    ++n;
  }
  charge(c.ticks, 6 * int64_t{c.row->count} + 3);
  rec->live_count = compact ? live : n;
  *t = big;
  *T = all;
  *u = bound;
  *setter = o;
  return n;
}

// Moves the candidates with ratio <= u to the front and makes them the live ones.
void compact_live(RatioTestRecord *rec, int32_t n, double u, TickCounter *ticks) {
  int32_t live = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (rec->ratios[k] > u) continue;
    std::swap(rec->candidates[k], rec->candidates[live]);
    std::swap(rec->ratios[k], rec->ratios[live]);
    std::swap(rec->pivots[k], rec->pivots[live]);
    ++live;
  }
  rec->live_count = live;
  charge(ticks, n);
}

// Harris bound over every candidate above the pivot floor.
double floor_bound(DualCtx &c, int32_t n, double floor) {
  const RatioTestRecord *rec = c.rec;
  const double u = harris_bound(rec, n, c.h, [&](int32_t k) { return rec->pivots[k] > floor; }, nullptr);
  charge(c.ticks, n);
  return u;
}

// Sanity test of the phase-2 tests (9003 or 0). The chosen magnitude is
// measured against t, the largest candidate magnitude, not against the
// row's largest entry: an entry that cannot enter (a coefficient of 1e15 of
// a column held at its bound by the sign) says nothing of the candidates.
// Measured against it, a row of candidates of magnitude 1 read as empty (the
// LP "infeasible") or had every pivot refused.
int phase2_sanity(const DualCtx &c, double chosen, double t, double change, double step) {
  const RatioTestRecord *rec = c.rec;
  if (chosen < rec->pivot_tol || chosen < rec->pivot_tol * t) return SPLX_REFUSED;
  if (!rec->sanity_check_off && (change < -1e-6 || change < -10 * c.h || step < -10 * c.h)) return SPLX_REFUSED;
  return 0;
}

int ratio_dual_sorted(Environment *env, DualCtx &c, double threshold, double max_step, double slope);

// The candidates of the phase-2 cycles within a bound. The first cycle sees
// the live front left by the collection. With many candidates, once a group
// has been passed, the slots are seen through blocks of kRatioBlockSlots,
// each keeping its least ratio and its least Harris bound over the
// candidates above the pivot floor: a cycle then touches only the blocks
// that hold candidates within the bound, and the next bound is the least of
// the block bounds, instead of two sweeps over every candidate per cycle.
struct CycleView {
  DualCtx *c;
  int32_t n;
  double floor;
  bool blocks;

  static constexpr double kNone = std::numeric_limits<double>::infinity();
  int32_t block_count() const { return (n + kRatioBlockSlots - 1) / kRatioBlockSlots; }

  void refresh(int32_t b) {
    RatioTestRecord *rec = c->rec;
    const int32_t lo = b * kRatioBlockSlots, hi = std::min(n, lo + kRatioBlockSlots);
    double r = kNone, v = kNone;
    for (int32_t k = lo; k < hi; ++k) {
      r = std::min(r, rec->ratios[k]);
      if (rec->pivots[k] > floor) v = std::min(v, rec->ratios[k] + c->h / rec->pivots[k]);
    }
    rec->block_ratio[b] = r;
    rec->block_bound[b] = v;
    charge(c->ticks, hi - lo);
  }
  // The least block bound: the Harris bound over every candidate above the
  // floor, as floor_bound gives it.
  double least_bound() const {
    const RatioTestRecord *rec = c->rec;
    const int32_t nb = block_count();
    double u = kNone;
    for (int32_t b = 0; b < nb; ++b) u = std::min(u, rec->block_bound[b]);
    charge(c->ticks, nb);
    return u == kNone ? SPLX_UNBOUNDED : u;
  }
  // Calls f(slot) for every candidate with ratio <= u, in slot order, until
  // f returns false.
  template <class F> void within(double u, F f) const {
    const RatioTestRecord *rec = c->rec;
    if (!blocks) {
      for (int32_t k = 0; k < rec->live_count; ++k)
        if (rec->ratios[k] <= u && !f(k)) break;
      return;
    }
    const int32_t nb = block_count();
    for (int32_t b = 0; b < nb; ++b) {
      if (rec->block_ratio[b] > u) continue;
      const int32_t lo = b * kRatioBlockSlots, hi = std::min(n, lo + kRatioBlockSlots);
      for (int32_t k = lo; k < hi; ++k)
        if (rec->ratios[k] <= u && !f(k)) return;
    }
  }
  // Takes the candidates within u out of play (ratio 1e37); before the
  // blocks exist every candidate within the bound is live.
  void pass(double u) {
    RatioTestRecord *rec = c->rec;
    int32_t block = -1;
    within(u, [&](int32_t k) {
      rec->ratios[k] = SPLX_NOT_PRICED;
      if (blocks && k / kRatioBlockSlots != block) {
        if (block >= 0) refresh(block);
        block = k / kRatioBlockSlots;
      }
      return true;
    });
    if (block >= 0) refresh(block);
    if (!blocks) charge(c->ticks, rec->live_count);
  }
  // The Harris bound after ratios changed (a pass or a shift); sets up the
  // blocks on first use.
  double next_bound(bool ratios_changed_anywhere) {
    RatioTestRecord *rec = c->rec;
    if (n <= 127) {
      rec->live_count = n;
      return floor_bound(*c, n, floor);
    }
    if (!blocks || ratios_changed_anywhere) {
      const int32_t nb = block_count();
      for (int32_t b = 0; b < nb; ++b) refresh(b);
      blocks = true;
      rec->live_count = n;
    }
    return least_bound();
  }
};

}  // namespace

int ratio_dual_phase2(Environment *env, RatioTestRecord *rec, Problem *lp, char direction,
                      const PackedSparseVector *rho, DenseWorkVector *row, double max_step, double slope,
                      int64_t *counter, TickCounter *ticks) {
  DualCtx c = make_ctx(rec, lp, direction, row, ticks);
  const double threshold = prologue(env, c, rho, counter);
  if (lp->solution->itcnt < rec->sorted_limit && rec->flipping_allowed)
    return ratio_dual_sorted(env, c, threshold, max_step, slope);

  double t, T, u, setter;
  int32_t n = collect_phase2(c, 1e-13, &t, &T, &u, &setter);
  if (u < SPLX_UNBOUNDED && setter < 1e-10 * t) {
    double t2, T2, u2, s2;
    const int32_t n2 = collect_phase2(c, 1e-10 * t, &t2, &T2, &u2, &s2);
    if (n2 > 0) n = n2, t = t2, T = T2, u = u2;
    else n = collect_phase2(c, 1e-13, &t, &T, &u, &setter);
  }
  rec->candidate_count = n;
  if (t < threshold) {
    store_results(rec, -1, max_step, SPLX_UNBOUNDED, slope * max_step, T);
    return max_step >= SPLX_UNBOUNDED ? 2 : 0;
  }

  const bool flipping = slope >= 1e-6 && rec->flipping_allowed && lp->solution->superbasic_primal.count == 0;
  const double floor = 1e-11 * T;
  double A = 0;
  bool first = true;
  int32_t pick = -1, prev_start = 0, repeats = 0;
  double step = max_step, change = 0, prev_step = 0, prev_change = 0, prev_slope = slope, prev_A = 0;
  // Fallbacks for a final choice of tiny magnitude: the last passed choice of
  // magnitude at least 1e-6, else the passed choice of largest magnitude.
  int32_t fb_col = -1, big_col = -1, fb_start = 0, big_start = 0;
  double fb_step = 0, fb_change = 0, fb_mag = 0, big_step = 0, big_change = 0, big_mag = 0;
  int32_t chosen_col = -1;
  double chosen_mag = 0;
  int status = 0;
  bool finished = false;
  CycleView view{&c, n, floor, false};
  for (int cycle = 0; !finished; ++cycle) {
    charge(ticks, 1);
    if (u < 0) {
      u = 0;
      rec->live_count = n;
    }
    if (max_step < u) {
      chosen_col = -1;
      step = max_step;
      change = slope * max_step + A;
      rec->passed_start = rec->passed_end;
      store_results(rec, -1, step, u, change, T);
      return 0;
    }
    if (u >= SPLX_NOT_PRICED) {
      if (first) {
        store_results(rec, -1, SPLX_UNBOUNDED, u, 0, T);
        return 2;
      }
      // Everything left was passed: the previous group becomes the final
      // one (its columns do not flip) with its step.
      rec->passed_start = rec->passed_end = prev_start;
      step = prev_step;
      change = prev_slope * prev_step + prev_A;
      break;
    }
    // The group: live candidates within the bound, chosen by weight.
    const int32_t group_start = rec->passed_end;
    pick = -1;
    double best = -1;
    int64_t seen = 0;
    view.within(u, [&](int32_t k) {
      const double w = c.weight(rec->candidates[k], rec->pivots[k], true);
      if (w > best) best = w, pick = k;
      ++seen;
      return true;
    });
    charge(ticks, 2 * seen);
    if (pick < 0) {
      // Nothing live within the bound: every candidate is live again.
      if (rec->live_count < n && repeats++ <= kMaxShiftRepeats) {
        rec->live_count = n;
        continue;
      }
      break;
    }
    double F = 0, U = 0, new_slope = slope;
    bool final_group = true;
    if (flipping) {
      view.within(u, [&](int32_t k) {
        const int32_t j = rec->candidates[k];
        if (rec->passed_end < 2 * rec->capacity) {
          rec->passed[rec->passed_end] = j;
          rec->slots[rec->passed_end++] = k;
        }
        const double wd = c.width(j);
        if (wd >= SPLX_UNBOUNDED) {
          F = 0;
          U = SPLX_UNBOUNDED;
          return false;
        }
        F += c.d[j] * wd;
        U += rec->pivots[k] * wd;
        return true;
      });
      new_slope = slope - kFlipSlopeFactor * U;
      // A group holding a column that cannot flip ends the test whatever
      // the slope: a slope beyond the 1e75 that marks it (rows of entries
      // near 1e300) would pass it, and its column would be "flipped".
      final_group = new_slope <= 0 || U >= SPLX_UNBOUNDED;
    }
    const double s = rec->ratios[pick];
    change = final_group ? s * slope + A : s * new_slope + A + F;
    chosen_col = rec->candidates[pick];
    chosen_mag = rec->pivots[pick];
    step = s;
    if (c.shifting_allowed() && (s < -10 * c.h || change < -10 * c.h || change < -1e-6)) {
      if (c.shift(chosen_col)) {
        bool all = true;
        const double base = final_group ? A : A + F;
        if (base < -1e-6 || base < -10 * c.h) {
          view.within(u, [&](int32_t k) {
            if (c.d[rec->candidates[k]] < 0) all = c.shift(rec->candidates[k]);
            return all;
          });
        }
        if (!all) {
          step = prev_step;
          change = prev_change;
          break;
        }
        // Shifted: the group's ratios follow the new costs and the cycle is
        // taken again from a passed list without this group.
        view.within(u, [&](int32_t k) {
          rec->ratios[k] = c.d[rec->candidates[k]] / c.entry(rec->candidates[k]);
          return true;
        });
        rec->ratios[pick] = c.d[chosen_col] / c.entry(chosen_col);
        rec->passed_end = group_start;
        if (view.blocks) {
          u = view.next_bound(true);
        } else {
          u = floor_bound(c, n, floor);
          // The bound may have risen past candidates that were not live.
          if (n > 127) compact_live(rec, n, u, ticks);
          else rec->live_count = n;
        }
        if (++repeats <= kMaxShiftRepeats) continue;
        break;
      }
      break;  // the chosen column's shift failed: its result stands
    }
    if (final_group) break;
    // Pass the group: its candidates leave play and their columns flip.
    view.pass(u);
    prev_start = group_start;
    prev_step = s;
    prev_change = change;
    prev_slope = slope;
    prev_A = A;
    if (chosen_mag >= 1e-6) {
      fb_col = chosen_col, fb_step = s, fb_change = change, fb_start = group_start, fb_mag = chosen_mag;
    } else if (fb_col < 0 && chosen_mag > big_mag) {
      big_col = chosen_col, big_step = s, big_change = change, big_start = group_start, big_mag = chosen_mag;
    }
    rec->passed_start = rec->passed_end;
    A += F;
    slope = new_slope;
    first = false;
    u = view.next_bound(false);
  }
  if (chosen_mag < 1e-6) {
    if (fb_col >= 0) {
      chosen_col = fb_col, step = fb_step, change = fb_change, chosen_mag = fb_mag;
      rec->passed_start = fb_start;
    } else if (big_col >= 0 && big_mag > chosen_mag) {
      chosen_col = big_col, step = big_step, change = big_change, chosen_mag = big_mag;
      rec->passed_start = big_start;
    }
  }
  status = phase2_sanity(c, chosen_mag, t, change, step);
  store_results(rec, chosen_col, step, u, change, T);
  return status;
}

// ---------------------------------------------------------------------------
// Sorted phase-2 test: the breakpoint at which the slope is used up is found
// by partial sorting of the breakpoints, then one Harris pass chooses.
namespace {

// Slope a candidate uses when passed: |a| times its box width, or 1e75 when
// it cannot flip (a slack, an infinite bound, a free column taken with the
// other sign). A use of 1e75 or more ends the slope whatever the slope is:
// the slope itself may pass 1e75 (entries near 1e300), and a candidate that
// cannot flip must never be passed; ending it early at a column that could
// flip only gives the plain ratio test's step.
double sorted_use(const DualCtx &c, int32_t k) {
  const int32_t j = c.rec->candidates[k];
  if (c.entry(j) < 0) return SPLX_UNBOUNDED;
  const double w = c.width(j);
  return w >= SPLX_UNBOUNDED ? SPLX_UNBOUNDED : c.rec->pivots[k] * w;
}

void swap_slots(RatioTestRecord *rec, int32_t a, int32_t b) {
  std::swap(rec->candidates[a], rec->candidates[b]);
  std::swap(rec->ratios[a], rec->ratios[b]);
  std::swap(rec->pivots[a], rec->pivots[b]);
}

// Flip cost and slope use of the candidate slots listed in rec->slots[0..n).
void flip_sums(const DualCtx &c, int32_t n, double *cost, double *use) {
  double F = 0, U = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t s = c.rec->slots[k];
    const int32_t j = c.rec->candidates[s];
    F += c.d[j] * c.width(j);
    U += sorted_use(c, s);
  }
  *cost = F;
  *use = U;
}

int ratio_dual_sorted(Environment *, DualCtx &c, double threshold, double max_step, double slope) {
  RatioTestRecord *rec = c.rec;
  const DenseWorkVector *row = c.row;
  int32_t n = 0;
  double t = 0, T = 0;
  for (int32_t k = 0; k < row->count && n < rec->capacity; ++k) {
    const int32_t j = row->pattern[k];
    const double a = c.entry(j), mag = std::fabs(a);
    T = std::max(T, mag);
    if (!(a > 1e-13 || (a < -1e-13 && c.free_or_sb && c.status[j] == SPLX_FREE_OR_SUPERBASIC))) continue;
    rec->candidates[n] = j;
    rec->ratios[n] = c.d[j] / mag;
    rec->pivots[n] = mag;
    t = std::max(t, mag);
    ++n;
  }
  charge(c.ticks, 6 * int64_t{row->count} + 1);
  rec->candidate_count = rec->live_count = n;
  if (t < threshold) {
    store_results(rec, -1, max_step, SPLX_UNBOUNDED, slope * max_step, T);
    return max_step >= SPLX_UNBOUNDED ? 2 : 0;
  }

  // Partial sort: [lo, hi) is unsettled, everything before lo is passed and
  // everything from hi on lies above the breakpoint. Each round splits the
  // unsettled part three ways around a median-of-three ratio (below, equal,
  // above), so that long runs of equal ratios (many zero reduced costs) and
  // presorted rows cost one sweep instead of one sweep per candidate.
  double run = -slope;
  int32_t lo = 0, hi = n, bp = -1;
  while (bp < 0 && hi - lo > 1) {
    const double a = rec->ratios[lo], b = rec->ratios[lo + (hi - lo) / 2], z = rec->ratios[hi - 1];
    const double p = std::max(std::min(a, b), std::min(std::max(a, b), z));
    int32_t lt = lo, gt = hi;
    for (int32_t k = lo; k < gt;) {
      const double r = rec->ratios[k];
      if (r < p) swap_slots(rec, k++, lt++);
      else if (r > p) swap_slots(rec, k, --gt);
      else ++k;
    }
    double below = 0;
    bool blocked = false;
    for (int32_t k = lo; k < lt; ++k) {
      const double use = sorted_use(c, k);
      blocked |= use >= SPLX_UNBOUNDED;
      below += use;
    }
    charge(c.ticks, 2 * int64_t{hi - lo});
    if (lt > lo && (blocked || run + below >= 0)) {
      hi = lt;
      continue;
    }
    run += below;
    // The equal ratios in their order: the first whose use ends the slope is
    // the breakpoint; the last candidate of all stays the breakpoint when
    // the slope outlasts every use.
    for (int32_t k = lt; k < gt; ++k) {
      if (k == hi - 1) {
        bp = k;
        break;
      }
      const double use = sorted_use(c, k);
      if (use >= SPLX_UNBOUNDED || run + use >= 0) {
        bp = k;
        break;
      }
      run += use;
    }
    charge(c.ticks, gt - lt);
    lo = gt;
  }
  if (bp < 0) bp = lo;
  if (run < 0) {
    const double use = sorted_use(c, bp);
    run = use >= SPLX_UNBOUNDED ? SPLX_UNBOUNDED : run + use;
  }
  if (max_step >= SPLX_UNBOUNDED && run < -(c.dw ? c.dw->feas_tol : 0.0)) {
    store_results(rec, -1, SPLX_UNBOUNDED, SPLX_UNBOUNDED, 0, T);
    return 2;
  }
  int32_t flips = 0;
  double F, U;
  if (max_step <= rec->ratios[bp]) {
    for (int32_t k = 0; k < bp; ++k)
      if (rec->ratios[k] <= max_step) rec->slots[flips++] = k;
    flip_sums(c, flips, &F, &U);
    for (int32_t k = 0; k < flips; ++k) rec->passed[k] = rec->candidates[rec->slots[k]];
    rec->passed_start = rec->passed_end = flips;
    store_results(rec, -1, max_step, rec->ratios[bp], F + (slope - U) * max_step, T);
    return 0;
  }
  // Harris pass from the breakpoint.
  double bound = c.h / rec->pivots[bp] + rec->ratios[bp];
  int32_t moved = 0;
  for (int32_t k = bp + 1; k < n; ++k) {
    if (rec->ratios[k] >= bound) continue;
    bound = std::min(bound, c.h / rec->pivots[k] + rec->ratios[k]);
    swap_slots(rec, k, bp + 1 + moved);
    ++moved;
  }
  charge(c.ticks, n - bp);
  int32_t pick = bp;
  double best = c.weight(rec->candidates[bp], rec->pivots[bp], false);
  for (int32_t k = bp + 1; k <= bp + moved; ++k) {
    if (rec->ratios[k] >= bound) continue;
    const double w = c.weight(rec->candidates[k], rec->pivots[k], false);
    if (w > best) best = w, pick = k;
  }
  int32_t passed_n = bp;
  if (rec->pivots[pick] < 1e-6) {
    int32_t big = -1;
    for (int32_t k = 0; k <= bp + moved; ++k) {
      if (k == bp || (k > bp && rec->ratios[k] >= bound)) continue;
      if (rec->pivots[k] > rec->pivots[pick] && (big < 0 || rec->pivots[k] > rec->pivots[big])) big = k;
    }
    if (big >= 0) {
      pick = big;
      passed_n = 0;
      for (int32_t k = 0; k < bp; ++k)
        if (rec->ratios[k] < rec->ratios[pick]) rec->slots[passed_n++] = k;
    }
  }
  if (passed_n == bp)
    for (int32_t k = 0; k < bp; ++k) rec->slots[k] = k;
  flips = passed_n;
  double step = rec->ratios[pick];
  flip_sums(c, flips, &F, &U);
  double change = F + (slope - U) * step;
  const int32_t q = rec->candidates[pick];
  const double chosen_mag = rec->pivots[pick];

  double *dmut = c.lp->solution->dj;
  if (c.shifting_allowed() && dmut[q] > -1000 && (step < -10 * c.h || change < -10 * c.h || change < -1e-6)) {
    if (dmut[q] < 0) {
      const double old = dmut[q];
      const double move = old * c.data->objsense;
      const int32_t stq = c.status[q];
      dmut[q] = 0;
      if (c.dw->work_costs) c.dw->work_costs[q] += stq == SPLX_AT_UPPER ? move : -move;
      double at = 0;
      if (stq == SPLX_AT_UPPER && q < c.data->ncols_total) at = c.data->ub[q];
      else if (stq == SPLX_AT_LOWER && q < c.data->ncols_total) at = c.data->lb[q];
      else if (stq == SPLX_FREE_OR_SUPERBASIC) {
        const IndexedValueList *sb = &c.lp->solution->superbasic_primal;
        const int32_t s = splx_idxlist_find(sb, q);
        at = s >= 0 ? sb->value[s] : 0.0;
      }
      if (c.lp->simplex) c.lp->simplex->objective_offset += move * at;
      price_set_primal_cost(c.lp, q);
      c.dw->perturb.shifts += 1;
      step = 0;
      change = F;
      if (change < -10 * c.h || change < -1e-6) {
        int32_t kept = 0;
        for (int32_t k = 0; k < flips; ++k) {
          const int32_t s = rec->slots[k];
          const int32_t j = rec->candidates[s];
          if (dmut[j] < 0) c.shift(j);
          if (dmut[j] <= rec->pivots[s] * step) rec->slots[kept++] = s;
        }
        flips = kept;
        flip_sums(c, flips, &F, &U);
        change = F + (slope - U) * step;
      }
    }
  }
  for (int32_t k = 0; k < flips; ++k) rec->passed[k] = rec->candidates[rec->slots[k]];
  rec->passed_start = rec->passed_end = flips;
  if ((change < -100 || chosen_mag < 0.1 || t < 0.1)) T = row_max_abs(row);
  const int status = phase2_sanity(c, chosen_mag, t, change, step);
  store_results(rec, q, step, bound, change, T);
  return status;
}

}  // namespace
