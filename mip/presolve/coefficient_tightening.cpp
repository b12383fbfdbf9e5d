// Coefficient tightening of inequality rows (see coefficient_tightening.h).
//
// Notation of every step, for row r with side b: K = 1 ('L') or -1 ('G'),
// v = K a the oriented coefficient, so the row reads sum v x <= K b. The
// slack H = K b - (smallest oriented activity) and the room G = (largest
// oriented activity) - K b are read when a step starts. A column's unit move
// is one unit away from the bound where its oriented term is smallest (for
// the slack) or largest (for the room).
#include "mip/presolve/coefficient_tightening.h"

#include <algorithm>
#include <cmath>

#include "mip/presolve/bound_lattice_steps.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/coefficient_change.h"
#include "presolve/working/working_problem_utilities.h"

namespace {

constexpr double kTiny = 1e-10;          // values this small count as zero
constexpr double kSideLimit = 1e10;      // a slack or room at least this large is not used
constexpr double kNoSide = 1e75;         // the snap's stand-in for an unusable side
constexpr double kSnapRelative = 1e-13;  // a snap must move a coefficient by more than this share
constexpr double kMinMoveTol = 1e-6;     // floor of the raise's and the normalisation's tolerance
constexpr double kBelowSlack = 0.9999999999999997;  // a raised coefficient stays just below the slack
constexpr double kDropMargin = 100;      // drops and reductions need this many feasibility tolerances
constexpr double kSmallLeft = 0.1;       // least slack the reduction leaves to the small entries
constexpr double kScaledLimit = 2.1e9;   // scaled coefficients and sides must stay below it
constexpr double kRoundMargin = 100;     // the rounding's margin in integrality tolerances
constexpr double kZeroCoef = 1e-13;      // a rounded coefficient this small becomes 0
constexpr double kOddLow = 0.01, kOddHigh = 100, kOddMax = 5.0000000001;
constexpr double kScales[] = {1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5};

bool integer_type(char t) { return t != 'C' && t != 'c'; }
bool general_integer_type(char t) { return t == 'I' || t == 'i'; }

// Row r in oriented form, with the work done on it.
struct Row {
  PresolveData *pd;
  int32_t r;
  double K;
  TickCounter *ticks;
  uint64_t work = 0;
  bool changed = false;

  int64_t beg() const { return pd->row_beg[r]; }
  int64_t end() const { return pd->row_end[r]; }
  int32_t col(int64_t k) const { return pd->row_ind[k]; }
  bool active(int64_t k) const { return pd->col_active[pd->row_ind[k]] > 0 && pd->row_val[k] != 0.0; }
  bool integer(int64_t k) const { return integer_type(pd->col_type[col(k)]); }
  double v(int64_t k) const { return K * pd->row_val[k]; }
  double lb(int64_t k) const { return pd->col_lb[col(k)]; }
  double ub(int64_t k) const { return pd->col_ub[col(k)]; }
  double range(int64_t k) const { return ub(k) - lb(k); }
  double side() const { return K * pd->row_rhs[r]; }

  // Infinite contributions to the smallest and the largest oriented activity.
  int32_t slack_inf() const { return K > 0 ? pd->row_min_inf[r] : pd->row_max_inf[r]; }
  int32_t room_inf() const { return K > 0 ? pd->row_max_inf[r] : pd->row_min_inf[r]; }
  double slack() const { return K > 0 ? pd->row_rhs[r] - pd->row_min_act[r] : pd->row_max_act[r] - pd->row_rhs[r]; }
  double room() const { return K > 0 ? pd->row_max_act[r] - pd->row_rhs[r] : pd->row_rhs[r] - pd->row_min_act[r]; }
  bool slack_usable() const { return slack_inf() == 0 && slack() < kSideLimit; }
  bool room_usable() const { return room_inf() == 0 && room() < kSideLimit; }
  bool all_integer() const { return pd->row_int_count[r] == pd->row_active[r]; }

  // Oriented coefficient of entry k to w, the oriented side moving by dside.
  void set(int64_t k, double w, double dside) {
    presolve_change_coefficient_at(pd, r, k, ticks, K * w);
    pd->row_rhs[r] += K * dside;
    changed = true;
  }
  void add_work() { work += static_cast<uint64_t>(end() - beg()) + 1; }
};

// Step 1: coefficients within the feasibility tolerance above the slack or
// below the room are snapped to it.
void snap_critical(Row *row) {
  PresolveData *pd = row->pd;
  const double t = pd->feas_tol;
  auto sides = [&](double *e, double *c) {
    *e = row->slack_inf() ? kNoSide : row->slack();
    *c = row->room_inf() ? kNoSide : row->room();
  };
  double e, c;
  sides(&e, &c);
  if (c <= kTiny) return;
  row->add_work();
  for (int64_t k = row->beg(); k < row->end(); ++k) {
    if (!row->active(k) || !row->integer(k)) continue;
    const double l = row->v(k), m = std::fabs(l), o = kSnapRelative * m;
    const double sign = l > 0 ? 1.0 : -1.0;
    if (m > e + o && m > e + kTiny && m < e + t && m > t) {
      // The column's unit move just overshoots the slack: it now uses it up.
      row->set(k, sign * e, l > 0 ? (e - l) * row->lb(k) : (-e - l) * row->ub(k));
    } else if (m < c - o && m < c - kTiny && m > c - t && m > t) {
      row->set(k, sign * c, l > 0 ? (c - l) * row->ub(k) : (-c - l) * row->lb(k));
    } else {
      continue;
    }
    sides(&e, &c);
  }
}

// Step 2.1: a column whose unit move leaves no room for a unit move of any
// other column (nor of itself) gets a coefficient just below the slack. The
// two smallest magnitudes are read once, before any change.
void raise_small(Row *row) {
  PresolveData *pd = row->pd;
  const double H = row->slack();
  if (!(H > kTiny)) return;
  const double q = std::max(pd->feas_tol, kMinMoveTol), delta = q * (H + 1);
  double O = INFINITY, N = INFINITY;
  for (int64_t k = row->beg(); k < row->end(); ++k) {
    if (!row->active(k)) continue;
    const double U = std::fabs(row->v(k));
    if (U < O) {
      // A column that can move two units counts as its own second entry.
      N = row->range(k) > 2 - q ? U : O;
      O = U;
    } else if (U < N) {
      N = U;
    }
  }
  row->add_work();
  for (int64_t k = row->beg(); k < row->end(); ++k) {
    if (!row->active(k)) continue;
    const double v = row->v(k), U = std::fabs(v);
    if (!(U < H - delta)) continue;
    if (!(U + O > H + delta || (std::fabs(U - O) < kTiny && U + N > H + delta))) continue;
    const double w = v > 0 ? kBelowSlack * H : -kBelowSlack * H;
    row->set(k, w, (w - v) * (v > 0 ? row->lb(k) : row->ub(k)));
  }
}

// Step 2.2: a column whose unit move from the largest activity cannot
// satisfy the row, while that move and any other one do, gets the
// coefficient max(G/2, G - F).
void normalise_violation(Row *row) {
  PresolveData *pd = row->pd;
  const double G = row->room();
  if (!(G > kTiny)) return;
  double F = INFINITY;
  for (int64_t k = row->beg(); k < row->end(); ++k)
    if (row->active(k)) F = std::min(F, std::fabs(row->v(k)));
  const double M = std::max(G / 2, G - F), w = std::max(pd->feas_tol, kMinMoveTol) * (G + 1);
  row->add_work();
  for (int64_t k = row->beg(); k < row->end(); ++k) {
    if (!row->active(k)) continue;
    const double v = row->v(k), U = std::fabs(v);
    if (!(U < G - w && U + F > G + w)) continue;
    const double nv = v > 0 ? M : -M;
    row->set(k, nv, (nv - v) * (v > 0 ? row->ub(k) : row->lb(k)));
  }
}

// Step 3: entries whose whole range stays below the room cannot decide the
// row: each is fixed into the side at its largest oriented term.
void drop_small(Row *row) {
  PresolveData *pd = row->pd;
  const double G = row->room(), t = pd->feas_tol;
  if (!(G > kTiny)) return;
  auto small = [&](int64_t k) { return !row->integer(k) || std::fabs(row->v(k)) <= G - t; };
  double sum = 0;
  for (int64_t k = row->beg(); k < row->end(); ++k)
    if (row->active(k) && small(k)) sum += row->range(k) * std::fabs(row->v(k));
  row->add_work();
  if (!(sum > 0 && sum < G - kDropMargin * t)) return;
  for (int64_t k = row->beg(); k < row->end(); ++k) {
    if (!row->active(k) || !small(k)) continue;
    const double a = pd->row_val[k];
    pd->row_rhs[row->r] -= a * (row->K * a > 0 ? row->ub(k) : row->lb(k));
    presolve_change_coefficient_at(pd, row->r, k, row->ticks, 0.0);
    row->changed = true;
  }
  presolve_compact_changed_row(pd, row->r, row->ticks);
}

// Step 4: coefficients larger than the slack are lowered, together with the
// side, by what the small entries leave unused of it.
void reduce_big(Row *row) {
  PresolveData *pd = row->pd;
  const double d = row->slack(), t = pd->feas_tol;
  if (!(d > kTiny)) return;
  auto small = [&](int64_t k) { return !row->integer(k) || std::fabs(row->v(k)) <= d - t; };
  double sum = 0;
  for (int64_t k = row->beg(); k < row->end(); ++k)
    if (row->active(k) && small(k)) sum += row->range(k) * std::fabs(row->v(k));
  row->add_work();
  const double g = sum != 0 ? d - std::max(sum, kSmallLeft) : 0;
  if (!(g > kDropMargin * t)) return;
  for (int64_t k = row->beg(); k < row->end(); ++k) {
    if (!row->active(k) || small(k)) continue;
    const double v = row->v(k);
    if (v > 0) row->set(k, v - g, -g * row->lb(k));
    else row->set(k, v + g, g * row->ub(k));
  }
  pd->row_rhs[row->r] -= row->K * g;
  row->changed = true;
}

// Step 5: the scaled roundings.
void round_scaled(Row *row) {
  PresolveData *pd = row->pd;
  for (double s : kScales) row->changed |= mip_presolve_round_row_scaled(pd, row->r, s, row->ticks);
  double smallest_int = INFINITY, largest = 0;
  for (int64_t k = row->beg(); k < row->end(); ++k) {
    if (!row->active(k)) continue;
    const double m = std::fabs(pd->row_val[k]);
    if (general_integer_type(pd->col_type[row->col(k)])) smallest_int = std::min(smallest_int, m);
    largest = std::max(largest, m);
  }
  row->add_work();
  const double E = std::isfinite(smallest_int) ? smallest_int : largest;
  const bool odd = std::fabs(E - std::floor(E + kTiny)) > kTiny || E > kOddMax;
  if (odd && E > kOddLow && E < kOddHigh) row->changed |= mip_presolve_round_row_scaled(pd, row->r, 1 / E, row->ticks);
}

void tighten_row(PresolveData *pd, int32_t r, TickCounter *ticks, uint64_t *work) {
  Row row{pd, r, pd->row_sense[r] == 'G' ? -1.0 : 1.0, ticks};
  if (!row.slack_usable() && !row.room_usable()) return;
  snap_critical(&row);
  if (row.all_integer()) {
    if (row.slack_usable()) raise_small(&row);
    if (row.room_usable()) normalise_violation(&row);
  }
  if (row.room_usable()) drop_small(&row);
  // A row whose entries all went (its side holding) is removed.
  const bool kept = pd->row_active[r] >= 0;
  if (kept && row.slack_usable()) reduce_big(&row);
  if (kept && row.slack_usable() && row.all_integer()) round_scaled(&row);
  if (row.changed) {
    // Entries set to 0 leave the row list; the activity bounds are summed
    // afresh.
    presolve_compact_changed_row(pd, r, ticks);
    presolve_mark_changed(pd, r, 0, 0, ticks);
  }
  *work += row.work;
}

}  // namespace

bool mip_presolve_round_row_scaled(PresolveData *pd, int32_t r, double s, TickCounter *ticks) {
  const double K = pd->row_sense[r] == 'G' ? -1.0 : 1.0, T = kRoundMargin * pd->int_tol;
  const double e = s * K * pd->row_rhs[r], f0 = e - std::floor(e + kTiny);
  const int64_t beg = pd->row_beg[r], end = pd->row_end[r];
  tick_add(ticks, static_cast<uint64_t>(end - beg) + 1);
  auto frac = [](double m) { return m - std::floor(m + kTiny); };
  auto rounds_down = [&](double fr) { return f0 + 1 - fr > 1 - T; };
  double D = 0, A = 0;
  for (int64_t k = beg; k < end; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] < 0) continue;
    const double m = K * s * pd->row_val[k];
    if (std::fabs(m) > kScaledLimit) return false;
    const double fr = frac(m);
    if (std::fabs(fr) <= kTiny) continue;
    // Rounding a fractional coefficient keeps the points only for a column
    // within [0, 1]: general integers refuse the row, and so does any other
    // integer column that can leave that box.
    if (general_integer_type(pd->col_type[j]) || pd->col_lb[j] < 0 || pd->col_ub[j] > 1) return false;
    if (rounds_down(fr)) {
      D += fr;
    } else {
      D += 1 - fr;
      A += 1 - fr;
    }
  }
  if (!(std::fabs(pd->row_rhs[r]) < kScaledLimit && D > T && A + f0 < 1 - T && A + f0 > D - kTiny)) return false;
  for (int64_t k = beg; k < end; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    const double u = K * s * pd->row_val[k], fr = frac(u);
    double w = K * (std::fabs(fr) <= kTiny || rounds_down(fr) ? u - fr : u + 1 - fr);
    if (std::fabs(w) < kZeroCoef) w = 0;
    if (std::fabs(w - pd->row_val[k]) > kTiny) presolve_change_coefficient_at(pd, r, k, ticks, w);
  }
  pd->row_rhs[r] = K * std::floor(e + kTiny);
  presolve_compact_changed_row(pd, r, ticks);
  return true;
}

void mip_presolve_coeff_tighten(PresolveData *pd, TickCounter *ticks) {
  if (!pd || !pd->is_mip || !pd->col_type || !pd->row_int_count) return;
  const int32_t m = pd->row_count - pd->qp_tail_count;
  int32_t count = m;
  const int32_t *list = mip_presolve_listed_rows(pd, m, &count);
  uint64_t work = 0;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t r = list ? list[t] : t;
    ++work;
    if (r < 0 || r >= m || pd->row_active[r] <= 1 || pd->row_int_count[r] <= 0) continue;
    if (pd->row_sense[r] != 'L' && pd->row_sense[r] != 'G') continue;
    tighten_row(pd, r, ticks, &work);
  }
  tick_add(ticks, 2 * work + 1);
  pre_debug_check_activity(pd);
}
