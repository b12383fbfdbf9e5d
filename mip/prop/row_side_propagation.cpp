// Propagation of one side of one linear row.
#include "mip/prop/row_side_propagation.h"

#include <cmath>

#include "mip/prop/bound_change_queueing.h"
#include "mip/prop/gub_links.h"
#include "mip/prop/propagator_table.h"
#include "mip/prop/propagation_queue.h"
#include "mip/run/propagation_view.h"
#include "presolve/working/column_lattice.h"

namespace {

constexpr double kTight = 1e-10;          // a slack below this is zero
constexpr double kInfeasibleFactor = 1000;  // slack below -1000 tol: infeasible
constexpr double kIntShift = 1e-5;        // integer rounding floor(v + 1e-5) / ceil(v - 1e-5)
constexpr double kIntLimit = 2.1e9;       // integer bounds beyond this are not written
constexpr double kContRelax = 1e-9;       // continuous bounds are relaxed by this
constexpr double kContLimit = 1e10;       // continuous bounds beyond this are dropped
constexpr double kRequeueShare = 0.01;    // smaller changes are applied but not queued
constexpr double kPrefixFactor = 1.00001;
constexpr int kFractionDenominators = 20;

bool is_continuous(const PropWork *w, int32_t j) {
  if (!w->col_types) return true;
  const char t = w->col_types[j];
  return t == 'C' || t == 'S';
}

// The smallest lattice value at or above v (step 0: v itself).
double lattice_round_up(const ColumnLattice *lattice, int32_t j, double v, double eps) {
  const double step = prop_lattice_step(lattice, j);
  if (step <= 0 || std::fabs(v) >= PROP_INFINITE_BOUND) return v;
  const double offset = prop_lattice_offset(lattice, j);
  return offset + step * std::ceil((v - offset) / step - eps);
}

// True when v is a multiple of 1/d.
bool multiple_of_fraction(double v, int d) {
  const double t = v * d;
  return std::fabs(t - std::floor(t + 0.5)) <= 1e-13;
}

struct Side {
  PropWork *w;
  ConflictStore *store;
  PropQueue *items;
  int32_t *lower_changed;
  int32_t *upper_changed;
  int64_t *tightened;
  TickCounter *ticks;

  void set_upper(int32_t j, double v, bool mark, bool queue) {
    w->upper[j] = v;
    prop_note_change(w, j, 'U', v);
    ++*tightened;
    if (mark && upper_changed) upper_changed[j] = 1;
    if (queue) prop_column_changed(j, 'U', w, store, items, ticks);
  }
  void set_lower(int32_t j, double v, bool mark, bool queue) {
    w->lower[j] = v;
    prop_note_change(w, j, 'L', v);
    ++*tightened;
    if (mark && lower_changed) lower_changed[j] = 1;
    if (queue) prop_column_changed(j, 'L', w, store, items, ticks);
  }
};

// The row is tight at its minimum: every entry that can move is fixed at the
// bound giving the minimum; an entry of tiny range at a simple fraction of
// its two bounds.
void fix_at_minimum(Side &side, double dir, int64_t length, const int32_t *cols, const double *coefs, double tol) {
  PropWork *w = side.w;
  const double tiny = 0.1 * tol / static_cast<double>(length);
  for (int64_t k = 0; k < length; ++k) {
    const int32_t j = cols[k];
    const double d = dir * coefs[k];
    const double l = w->lower[j], u = w->upper[j];
    if (!(u > l) || std::fabs(d) < tol) continue;
    bool at_lower = d > 0;
    if ((u - l) * std::fabs(d) < tiny) {
      for (int den = 1; den <= kFractionDenominators; ++den) {
        if (multiple_of_fraction(l, den)) {
          at_lower = true;
          break;
        }
        if (multiple_of_fraction(u, den)) {
          at_lower = false;
          break;
        }
      }
    }
    if (at_lower) side.set_upper(j, l, true, true);
    else side.set_lower(j, u, true, true);
  }
}

// Exactly one entry's minimum contribution is infinite: the first
// continuous such entry gets the bound the rest of the row leaves it.
void bound_infinite_entry(Side &side, double dir, int64_t length, const int32_t *cols, const double *coefs,
                          double rest, double tol, double eps) {
  PropWork *w = side.w;
  for (int64_t k = 0; k < length; ++k) {
    const int32_t j = cols[k];
    const double d = dir * coefs[k];
    if (std::fabs(d) <= tol || !is_continuous(w, j)) continue;
    const double l = w->lower[j], u = w->upper[j];
    if (d > 0 && l <= -PROP_INFINITE_BOUND) {
      double v = prop_lattice_round_down(w->lattice, j, rest / d, eps);
      if ((std::fabs(v) + 1) * kTight > u - v || v > kContLimit) return;
      v += kContRelax;
      // A bound at or past -infinity says nothing the box can hold: written,
      // it would be written again at every visit of the row.
      if (v >= u || v <= -PROP_INFINITE_BOUND) return;
      side.set_upper(j, std::fmax(l, v), true, u >= PROP_INFINITE_BOUND || u - v > kRequeueShare * std::fabs(v));
      return;
    }
    if (d < 0 && u >= PROP_INFINITE_BOUND) {
      double v = lattice_round_up(w->lattice, j, rest / d, eps);
      if ((std::fabs(v) + 1) * kTight > v - l || v < -kContLimit) return;
      v -= kContRelax;
      if (v <= l || v >= PROP_INFINITE_BOUND) return;
      side.set_lower(j, std::fmin(u, v), true, l <= -PROP_INFINITE_BOUND || v - l > kRequeueShare * std::fabs(v));
      return;
    }
  }
}

// Ordinary tightening from the slack s of a side with finite minimum.
void tighten_entries(Side &side, double dir, int64_t length, const int32_t *cols, const double *coefs, double s,
                     double tol, double eps) {
  PropWork *w = side.w;
  int64_t k = 0;
  // Binaries come first by decreasing |a|: a free binary whose coefficient
  // exceeds the slack cannot move away from its minimising value.
  const double s_prefix = kPrefixFactor * s;
  for (; k < length; ++k) {
    const int32_t j = cols[k];
    if (!w->col_types || w->col_types[j] != 'B') break;
    const double d = dir * coefs[k];
    if (std::fabs(d) < tol || std::fabs(d) <= s_prefix) break;
    if (w->lower[j] != 0.0 || w->upper[j] != 1.0) continue;
    if (d > 0) side.set_upper(j, 0.0, true, true);
    else side.set_lower(j, 1.0, true, true);
  }
  for (; k < length; ++k) {
    const int32_t j = cols[k];
    const double d = dir * coefs[k];
    if (std::fabs(d) < tol) continue;
    const double l = w->lower[j], u = w->upper[j];
    const bool continuous = is_continuous(w, j);
    if (d > 0) {
      if (!(s < (u - l) * d - kTight)) continue;
      double v = prop_lattice_round_down(w->lattice, j, l + s / d, eps);
      const double unrounded = v;
      if (continuous) {
        if (u - v < (s / d + 1) * kTight || v > kContLimit) continue;
        v += kContRelax;
      } else {
        if (!(u - v > kIntShift) || v > kIntLimit) continue;
        v = std::floor(v + kIntShift);
      }
      if (!(v < u)) continue;
      const bool queue = u >= PROP_INFINITE_BOUND || u - unrounded > kRequeueShare * (u - l);
      side.set_upper(j, std::fmax(l, v), !continuous, queue);
    } else {
      if (!(s < (u - l) * -d - kTight)) continue;
      double v = lattice_round_up(w->lattice, j, u + s / d, eps);
      const double unrounded = v;
      if (continuous) {
        if (v - l < (1 + std::fabs(s / d)) * kTight || v < -kContLimit) continue;
        v -= kContRelax;
      } else {
        if (!(v - l > kIntShift) || v < -kIntLimit) continue;
        v = std::ceil(v - kIntShift);
      }
      if (!(v > l)) continue;
      const bool queue = l <= -PROP_INFINITE_BOUND || unrounded - l > kRequeueShare * (u - l);
      side.set_lower(j, std::fmin(u, v), !continuous, queue);
    }
  }
}

// A GUB-link row: the link's own rule reports fixings and y's new bounds,
// applied here. 1 when the side is infeasible. A row the link set does not
// know is left to the plain rule (*handled 0).
int link_row(Side &side, int32_t row, int32_t side_index, bool *handled) {
  PropWork *w = side.w;
  *handled = false;
  const auto *set = static_cast<const GubLinkSet *>(w->gub_links);
  if (!set || !w->gub_fix_list || row < 0 || set->nrows != w->row_count || set->ncols != w->col_count) return 0;
  GubLinkRowResult res{};
  if (gub_link_propagate_row(set, w->row_begin, w->row_end, w->row_cols, w->row_values, w->row_rhs, w->col_types,
                             w->lattice, w->lower, w->upper, row, side_index == 0, side_index == 1, w->gub_fix_list,
                             int64_t{w->col_count} + 2, &res, side.ticks))
    return 0;
  *handled = true;
  if (res.infeasible) return 1;
  const int32_t n = w->col_count;
  for (int32_t e = 0; e < res.fix_count; ++e) {
    const int32_t f = w->gub_fix_list[e];
    const int32_t j = f < n ? f : f - n;
    // The two sides' fixings are each implied by the box: opposite ones
    // on one column leave no point.
    if (f < n) {
      if (w->lower[j] > 0.5) return 1;
      if (w->upper[j] > 0.5) side.set_upper(j, 0.0, true, true);
    } else {
      if (w->upper[j] < 0.5) return 1;
      if (w->lower[j] < 0.5) side.set_lower(j, 1.0, true, true);
    }
  }
  const int32_t y = res.y_col;
  const double l = w->lower[y], u = w->upper[y];
  if (res.y_lb > l + kTight) {
    const double v = std::fmin(res.y_lb, u);
    side.set_lower(y, v, true, l <= -PROP_INFINITE_BOUND || v - l > kRequeueShare * std::fabs(v));
  }
  if (res.y_ub < w->upper[y] - kTight) {
    const double v = std::fmax(res.y_ub, w->lower[y]);
    side.set_upper(y, v, true, u >= PROP_INFINITE_BOUND || u - v > kRequeueShare * std::fabs(v));
  }
  return 0;
}

}  // namespace

int prop_linear_row(int32_t row, int32_t side_index, int64_t length, const int32_t *cols, const double *coefs,
                    char sense, double range, double rhs, double tol, int32_t *lower_changed, int32_t *upper_changed,
                    PropWork *work, ConflictStore *store, PropQueue *items, int64_t *work_count, int64_t *tightened,
                    TickCounter *ticks) {
  if (side_index == 0 ? sense != 'L' && sense != 'E' : sense != 'G' && sense != 'E') return 0;
  *work_count += length;
  const int64_t item = row < 0 ? -1 : (side_index == 0 ? row : int64_t{work->row_count} + row);
  if (item >= 0) items->marks[item] = 1;

  const double dir = side_index == 0 ? 1.0 : -1.0;
  double minimum = 0.0;
  int32_t infinite = 0;
  prop_row_min_activity(-1, length, cols, coefs, work->lower, work->upper, side_index, &minimum, &infinite, ticks);
  const double bound = dir * rhs;
  const double slack = infinite > 0 ? PROP_INFINITE_BOUND : bound - minimum;
  const double eps = std::fmax(1e-5, tol);
  Side side{work, store, items, lower_changed, upper_changed, tightened, ticks};
  int infeasible = 0;
  if (infinite == 0 && slack < -kInfeasibleFactor * tol) {
    infeasible = 1;
  } else if (infinite == 0 && slack < kTight) {
    fix_at_minimum(side, dir, length, cols, coefs, tol);
  } else {
    bool linked = false;
    if (range >= PROP_RANGE_GUB_LINK) {
      infeasible = link_row(side, row, side_index, &linked);
      // A marked row without its link is a plain row of unknown range.
      if (!linked) range = PROP_RANGE_INFINITE;
    }
    if (linked) {
      // the link's rule did the side
    } else if (infinite == 1) {
      bound_infinite_entry(side, dir, length, cols, coefs, bound - minimum, tol, eps);
    } else if (infinite == 0 && slack < range - kTight) {
      tighten_entries(side, dir, length, cols, coefs, slack, tol, eps);
    }
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(length));
  if (item >= 0) items->marks[item] = 0;
  return infeasible;
}
