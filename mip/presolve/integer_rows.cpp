// Integer row reductions of the MIP presolve (mip/presolve/integer_rows.h).
#include "mip/presolve/integer_rows.h"

#include <cmath>

#include "mip/presolve/bound_lattice_steps.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/channel.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"

namespace {

constexpr double kInf = PRE_INF;
// Absolute tolerance for the comparisons in the reductions below. Adding it inside a floor keeps a
// value such as 2.99999999999 from dropping a whole unit.
constexpr double kTiny = 1e-10;

bool continuous(char t) { return t == 'C' || t == 'c'; }
// Without a type array every column counts as continuous, so coefficient reduction skips it and it
// cannot serve as a switching binary.
char type_of(const PresolveData *pd, int32_t j) { return pd->col_type ? pd->col_type[j] : 'C'; }

// Coefficient writes into the column-wise copy, given up for good at the
// first column longer than the search limit.
struct ColumnUpdates {
  // Once set, find answers -1, which turns set and drop into no-ops. The callers go on editing the
  // row-wise copy, and finish then rebuilds the column-wise one from it.
  bool given_up = false;
  // Entries of the searched slices, counted at full length even when the row is found early.
  // finish charges them in one go.
  uint64_t work = 0;

  // Position of row r in column j's slice, -1 when updates are off (or the
  // entry is missing).
  int64_t find(const PresolveData *pd, int32_t j, int32_t r) {
    if (given_up) return -1;
    const int64_t len = pd->col_end[j] - pd->col_beg[j];
    if (len > kMipPresolveColumnSearchLimit) {
      given_up = true;
      return -1;
    }
    work += static_cast<uint64_t>(len);
    for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k)
      if (pd->col_ind[k] == r) return k;
    return -1;
  }
  void set(PresolveData *pd, int32_t j, int32_t r, double value) {
    const int64_t k = find(pd, j, r);
    if (k >= 0) pd->col_val[k] = value;
  }
  // Takes row r's entry out of column j's slice, later entries moving down.
  void drop(PresolveData *pd, int32_t j, int32_t r) {
    const int64_t k = find(pd, j, r);
    if (k < 0) return;
    // Shifting instead of swapping in the last entry keeps the order of the remaining entries. The
    // slice keeps its start and gives up its last place.
    for (int64_t t = k; t + 1 < pd->col_end[j]; ++t) {
      pd->col_ind[t] = pd->col_ind[t + 1];
      pd->col_val[t] = pd->col_val[t + 1];
    }
    pd->col_end[j]--;
  }
  // The column-wise copy rebuilt from the rows when the updates were given up.
  int finish(PresolveData *pd, TickCounter *ticks) {
    tick_add(ticks, work);
    // Must be called on every way out after an edit. Until then the two matrix copies may differ,
    // and a failed rebuild leaves them so, which is why its status has to reach the caller.
    return given_up ? presolve_compact_matrix(pd, ticks) : 0;
  }
};

// One changed matrix entry on the lists of the current list mode: the round
// pair lists an item whose byte is 0 and marks it 2, the pass pair lists one
// whose byte is below 2 and marks it 3.
void mark_entry_changed(PresolveData *pd, int32_t row, int32_t col) {
  if (pd->wl_mode == 0) return;
  const bool round = pd->wl_mode == 1;
  const char listed = round ? 1 : 2;
  char *cm = round ? pd->wl_a_col_mark : pd->wl_b_col_mark, *rm = round ? pd->wl_a_row_mark : pd->wl_b_row_mark;
  if (cm[col] < listed) (round ? pd->wl_a_cols[pd->wl_a_col_count++] : pd->wl_b_cols[pd->wl_b_col_count++]) = col;
  // The byte is raised even when the item was already listed, and the raised value keeps it from
  // being listed a second time.
  cm[col] = static_cast<char>(listed + 1);
  if (rm[row] < listed) (round ? pd->wl_a_rows[pd->wl_a_row_count++] : pd->wl_b_rows[pd->wl_b_row_count++]) = row;
  rm[row] = static_cast<char>(listed + 1);
}

// The rows of the pass list (its length when the inner sweeps ended)
// whenever the lists are live, else all rows.
const int32_t *pass_rows(const PresolveData *pd, int32_t *n) {
  if (pd->wl_mode == 0) {
    *n = pd->row_count;
    return nullptr;
  }
  *n = pd->wl_b_row_pos;
  return pd->wl_b_rows;
}

// A single active entry is not enough, and without integer counts no row qualifies. Comparing the
// two counts avoids a scan of the row.
bool all_integer_row(const PresolveData *pd, int32_t r) {
  return pd->row_int_count && pd->row_active[r] >= 2 && pd->row_active[r] == pd->row_int_count[r];
}

}  // namespace

// ---------------------------------------------------------------------------
// Coefficient reduction.

int mip_presolve_coef_reduce(PresolveData *pd, TickCounter *ticks) {
  // The excess must clear 100 feasibility tolerances, so that a row exceeded only by numerical
  // noise is not rewritten with tiny coefficients.
  const double f = 100 * pd->feas_tol;
  int32_t n = pd->row_count;
  const int32_t *list = pd->wl_mode != 0 && pd->wl_a_row_pos < pd->row_count ? pd->wl_a_rows : nullptr;
  // The length is read once, so rows that mark_entry_changed lists while the loop runs are not
  // visited by this call.
  if (list) n = pd->wl_a_row_pos;
  ColumnUpdates cu;
  uint64_t work = static_cast<uint64_t>(n);
  for (int32_t t = 0; t < n; ++t) {
    const int32_t r = list ? list[t] : t;
    const char s = pd->row_sense[r];
    if (pd->row_active[r] <= 0 || (s != 'L' && s != 'G')) continue;
    const bool le = s == 'L';
    // Only the side the excess is measured on has to be finite: the greatest activity for 'L', the
    // least for 'G'. The other side may still have infinite terms.
    if (le ? pd->row_max_inf[r] != 0 : pd->row_min_inf[r] != 0) continue;
    // G is how far the row can be violated at its worst point. It is computed once per row and
    // stays right through the entry loop, because each change moves the activity on this side and
    // the right-hand side by the same d * R.
    const double G = le ? pd->row_max_act[r] - pd->row_rhs[r] : pd->row_rhs[r] - pd->row_min_act[r];
    if (!(G > f)) continue;
    // At level 1 an excess of 2 passes and one of 2.5 leaves the row alone.
    if (pd->coeff_reduce == 1 && G - std::floor(G + kTiny) > kTiny) continue;
    for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
      const int32_t j = pd->row_ind[k];
      if (pd->col_active[j] <= 0 || continuous(type_of(pd, j))) continue;
      const double a = pd->row_val[k];
      // The margin grows with the coefficient, so one that already equals G up to rounding is not
      // changed again on a later call.
      if (!(std::fabs(a) > G + (1 + std::fabs(a)) * kTiny)) continue;
      // Example: 5x + y <= 6 with x binary and y in [0, 3] has greatest activity 8, so G = 2. The
      // 5 becomes 2, d = 3, and the right-hand side drops to 3. The row 2x + y <= 3 still gives y
      // <= 1 at x = 1 and y <= 3 at x = 0.
      const double a2 = a > 0 ? G : -G, d = a - a2;
      const double lb = pd->col_lb[j], ub = pd->col_ub[j];
      // Both activity sums are corrected in place instead of being summed again. An infinite bound
      // has no finite term in them, hence the tests.
      if (a > 0) {
        if (ub < kInf) pd->row_max_act[r] -= ub * d;
        if (lb > -kInf) pd->row_min_act[r] -= lb * d;
      } else {
        if (ub < kInf) pd->row_min_act[r] -= ub * d;
        if (lb > -kInf) pd->row_max_act[r] -= lb * d;
      }
      // R is the bound at which x contributes to the violated side. At x = R the old and new rows
      // are the same condition. One unit or more away, the old coefficient already made the row
      // redundant, and G is just enough to keep it so. This is why x must be integer.
      const double R = (a > 0) == le ? ub : lb;
      if (R != 0) {
        pd->row_rhs[r] -= d * R;
        pd->coefs_changed += 2;
      } else {
        pd->coefs_changed += 1;
      }
      pd->row_val[k] = a2;
      cu.set(pd, j, r, a2);
      mark_entry_changed(pd, r, j);
    }
    work += static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]);
  }
  tick_add(ticks, 2 * work + 1);
  const int st = cu.finish(pd, ticks);
  pre_debug_check_activity(pd);
  return st;
}

// ---------------------------------------------------------------------------
// Division by the gcd and rounding of the right-hand side.

int mip_presolve_row_gcd(Environment *env, Problem *lp) {
  PresolveData *pd = lp->presolve;
  TickCounter *ticks = lp_ticks(env);
  if (!pd->row_int_count) return 0;
  // Distance from an integer beyond which a right-hand side counts as fractional, never below 1e-5
  // however tight the integrality tolerance is.
  const double t_int = std::fmax(pd->int_tol, 1e-5);
  int32_t n = 0;
  const int32_t *list = pass_rows(pd, &n);
  ColumnUpdates cu;
  uint64_t work = static_cast<uint64_t>(n);
  int st = 0;
  for (int32_t t = 0; t < n && !st; ++t) {
    const int32_t r = list ? list[t] : t;
    if (!all_integer_row(pd, r)) continue;
    // The row's slice compacted to its active entries.
    int64_t out = pd->row_beg[r];
    // Compacting in place works because the write position never passes the read position. The gcd
    // below reads the slice directly, so entries of inactive columns must be gone by then.
    for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
      if (pd->col_active[pd->row_ind[k]] <= 0) continue;
      pd->row_ind[out] = pd->row_ind[k];
      pd->row_val[out++] = pd->row_val[k];
    }
    work += static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]);
    pd->row_end[r] = out;
    const int64_t len = out - pd->row_beg[r];
    double H = mipdata_coef_gcd(len, pd->row_val + pd->row_beg[r], ticks, kTiny);
    // A gcd of 1 needs no division, but the rounding further down still applies. One at or below
    // the threshold skips both, since dividing by it would blow the row up.
    if (std::fabs(H - 1) > kTiny && H > 0.0099999999) {
      out = pd->row_beg[r];
      for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
        const int32_t j = pd->row_ind[k];
        const double a = pd->row_val[k], q = a / H;
        // A quotient this small is dropped from the row. Its activity term is taken out with the
        // undivided coefficient, so this has to happen before the activity sums are divided by H
        // below.
        if (std::fabs(q) <= 1e-13) {
          pre_activity_term(pd, r, a, pd->col_lb[j], pd->col_ub[j], -1);
          pd->col_active[j]--;
          cu.drop(pd, j, r);
          continue;
        }
        pd->row_ind[out] = j;
        pd->row_val[out++] = q;
        cu.set(pd, j, r, q);
      }
      pd->row_end[r] = out;
      // One number serves both counts because every active column of the row is integer.
      pd->row_active[r] = pd->row_int_count[r] = static_cast<int32_t>(out - pd->row_beg[r]);
      pd->row_rhs[r] /= H;
      pd->row_max_act[r] /= H;
      pd->row_min_act[r] /= H;
      pd->coefs_changed++;
      // The divided row now has gcd 1, which lets it pass the test for rounding below.
      H = 1;
    }
    const double J = pd->row_rhs[r];
    // With integer coefficients and columns the activity is an integer, so a fractional right-hand
    // side can move inward. Example: 6x + 9y <= 20 becomes 2x + 3y <= 6.67 and then <= 6. With
    // t_int at 1e-5, a value of 6.999995 counts as 7 already and is left as it is.
    if (std::fabs(H - 1) < kTiny && std::fabs(J) < kInf && J - std::floor(J + t_int) > t_int) {
      const char s = pd->row_sense[r];
      // An equality cannot be rounded: 4x + 6y = 7 becomes 2x + 3y = 3.5, which no integer point
      // meets.
      if (s == 'E') {
        // Rows numbered past the given problem's own were added later, so the message is kept for
        // the given ones. The infeasible status is returned either way.
        const int32_t own = lp->data ? lp->data->nrows : pd->row_count;
        Channel *ch = r < own ? pre_findings_channel(env, pd) : nullptr;
        if (ch) msg_printf(ch, "Integer infeasible equality row '%.255s'.\n", pre_row_name(env, pd, r));
        st = ZRVERR_PRESOLVE_INFEASIBLE;
        break;
      }
      pd->row_rhs[r] = s == 'L' ? std::floor(J) : std::ceil(J);
      pd->coefs_changed++;
      // Rounding cuts off part of the relaxation, so the row is marked as changed. The division
      // alone only rescales it and marks nothing.
      presolve_mark_changed(pd, r, 0, 0, ticks);
    }
  }
  tick_add(ticks, 2 * work + 1);
  // Runs after an infeasible row too, since earlier rows may have been edited. The infeasible
  // status then takes precedence over that of the rebuild.
  const int rebuilt = cu.finish(pd, ticks);
  pre_debug_check_activity(pd);
  return st ? st : rebuilt;
}

// ---------------------------------------------------------------------------
// Isolated rows.

namespace {

constexpr int32_t kIsolatedKeepMask = 0x36db6;

// Whether row r qualifies; *q its common coefficient. cols receives its
// active columns.
bool isolated_row(const PresolveData *pd, int32_t r, int32_t *cols, int32_t *n, double *q, uint64_t *work) {
  if (!all_integer_row(pd, r) || pd->row_max_inf[r] != 0 || pd->row_min_inf[r] != 0) return false;
  *n = 0;
  bool first = true;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    ++*work;
    // Each column must lie in this row alone and start at 0. Its value then affects nothing but
    // this row and its own cost.
    if (pd->col_active[j] != 1 || pd->col_lb[j] != 0.0) return false;
    // One restricted or quadratic column rejects the whole row, not just itself.
    if (pd->col_keep && (pd->col_keep[j] & kIsolatedKeepMask)) return false;
    if (mip_presolve_col_quadratic(pd, j)) return false;
    const double a = pd->row_val[k];
    if (first) *q = a, first = false;
    else if (std::fabs(a - *q) > kTiny) return false;
    cols[(*n)++] = j;
  }
  if (first) return false;
  const double rhs = pd->row_rhs[r];
  const char s = pd->row_sense[r];
  // The right-hand side must be nonzero with the sign of q. Together with the senses allowed
  // below, the row then asks the columns to add up to at least, or exactly, rhs / q > 0 units, and
  // the activity test makes sure their bounds can reach that. Example: 2x + 2y >= 6 qualifies, 2x
  // + 2y <= 6 does not.
  if (!(*q * rhs > 0)) return false;
  if (*q > kTiny) return rhs <= pd->row_max_act[r] && s != 'L';
  if (*q < -kTiny) return rhs >= pd->row_min_act[r] && s != 'G';
  return false;
}

}  // namespace

int mip_presolve_isolated_rows(Environment *env, Problem *lp) {
  PresolveData *pd = lp->presolve;
  TickCounter *ticks = lp_ticks(env);
  if (!pd->row_int_count) return 0;
  const int32_t C = pd->col_count;
  int32_t *cols = pre_calloc<int32_t>(C);
  double *values = pre_calloc<double>(C);
  if (!cols || !values) {
    mem_free(&cols), mem_free(&values);
    return ZRVERR_NO_MEMORY;
  }
  int32_t n = 0;
  const int32_t *list = pass_rows(pd, &n);
  uint64_t work = static_cast<uint64_t>(n);
  int st = 0;
  for (int32_t t = 0; t < n && !st; ++t) {
    const int32_t r = list ? list[t] : t;
    int32_t m = 0;
    double q = 0;
    if (!isolated_row(pd, r, cols, &m, &q, &work)) continue;
    // Cheapest first, in minimisation form; values[] holds the sort key
    // until the values are chosen.
    for (int32_t i = 0; i < m; ++i) values[cols[i]] = pd->col_obj[cols[i]] * pd->obj_sense;
    sort_perm_by_dbl_asc(m, values, cols, ticks);
    const char s = pd->row_sense[r];
    // N is the part of the right-hand side still to be covered.
    double N = pd->row_rhs[r];
    int32_t i = 0;
    // In an inequality more units never hurt, so columns that lower the objective go straight to
    // their upper bound, which is finite because the row's activities are. An equality skips this
    // step, since it could overshoot. Overwriting values[j] is harmless: the loop only reads the
    // keys of columns not yet reached.
    if (s != 'E')
      for (; i < m && values[cols[i]] < 0; ++i) {
        const int32_t j = cols[i];
        values[j] = std::floor(pd->col_ub[j] + kTiny);
        N -= values[j] * q;
      }
    // Nearest whole number of units of q to the rest, the lower one on a tie. The division also
    // makes the count positive when q and the rest are both negative.
    auto units = [&](double rest) {
      const double O = std::floor(rest / q + kTiny);
      return std::fabs(rest - q * O) <= std::fabs(rest - q * (O + 1)) ? O : O + 1;
    };
    // Example: 2x + 2y >= 6 with costs 1 and 3 and upper bounds 2 and 4. R = 3, x takes 2 and N
    // falls to 2; then R = 1, y takes 1 and N is 0. If the step above has already overshot, R is
    // not positive and nothing more is filled.
    for (double R = units(N); R > kTiny && std::fabs(N) > kTiny && i < m; R = units(N), ++i) {
      const int32_t j = cols[i];
      values[j] = std::fmin(std::floor(pd->col_ub[j] + kTiny), R);
      N -= values[j] * q;
    }
    const int32_t filled = i;
    for (; i < m; ++i) values[cols[i]] = std::ceil(pd->col_lb[cols[i]] - kTiny);
    const bool met = s == 'E' ? std::fabs(N) <= kTiny : s == 'L' ? N >= -kTiny : N <= kTiny;
    // Nothing has been written to the record yet, so a row the greedy values do not satisfy is
    // simply left as it was.
    if (!met) continue;
    {
      // The row's activity is set once all its columns are fixed.
      PreCheckPause pause;
      for (int32_t k = 0; k < m && !st; ++k) {
        const int32_t j = cols[k];
        pd->col_lb[j] = pd->col_ub[j] = values[j];
        st = presolve_fix_column(pd, j, values[j]);
        if (!st) st = presolve_fix_column_at_bound(env, pd, j, k < filled ? 1 : 0);
      }
      // No active column is left, so the sums are set to exactly 0, clearing rounding residue from
      // the fixings.
      pd->row_max_act[r] = pd->row_min_act[r] = 0.0;
    }
    pre_debug_check_activity(pd);
  }
  mem_free(&cols), mem_free(&values);
  tick_add(ticks, 3 * work + 1);
  return st;
}

// ---------------------------------------------------------------------------
// Disaggregation.

namespace {

// A switched row: its switching column and the value of it that forces the
// other columns to their bounds.
struct SwitchedRow {
  int32_t row, y, forcing;
};

// Finds the switching column of row r (in less-or-equal form: w the sign,
// A the right-hand side, F and E the greatest and least activity) and checks
// the row with the exact sums and the cost of the split. true when it is
// worth splitting.
bool switched_row(const PresolveData *pd, int32_t r, double m, double tol, SwitchedRow *out, uint64_t *work) {
  // w = -1 turns a 'G' row into less-or-equal form. Negating swaps the roles of the two
  // activities, so F and E are read crosswise.
  const int w = pd->row_sense[r] == 'L' ? 1 : -1;
  const double A = w * pd->row_rhs[r];
  const double F = w > 0 ? pd->row_max_act[r] : -pd->row_min_act[r];
  const double E = w > 0 ? pd->row_min_act[r] : -pd->row_max_act[r];
  int32_t y = -1, forcing = 0;
  double u = 0;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r] && y < 0; ++k) {
    const int32_t j = pd->row_ind[k];
    ++*work;
    if (pd->col_active[j] <= 0 || type_of(pd, j) != 'B' || !(std::fabs(pd->row_val[k]) > m)) continue;
    const double uu = w * pd->row_val[k];
    // Gp and Hp are the greatest and least activity minus the right-hand side with y at 0; adding
    // uu gives them for y = 1. The row is redundant where the greatest is at most 0 and forcing
    // where the least is 0. Example: x1 + x2 - 2y <= 0 over binaries has Gp = 2 and Hp = 0, so y =
    // 1 frees the row and y = 0 forces both x to 0.
    const double Gp = (uu > 0 ? F - uu : F) - A, Hp = (uu > 0 ? E : E - uu) - A;
    if (uu < 0 && tol >= Gp + uu && tol >= std::fabs(Hp)) y = j, forcing = 0, u = uu;
    else if (uu > 0 && tol >= Gp && tol >= std::fabs(Hp + uu)) y = j, forcing = 1, u = uu;
  }
  // The search stops at the first candidate. If that one fails the tests below, no other column of
  // the row is tried.
  if (y < 0) return false;
  // The same test on sums taken afresh from the bounds, with a tolerance of
  // at most 1e-10.
  double E2 = -A, G2 = -A, Fb = 0;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    const double b = w * pd->row_val[k], lb = pd->col_lb[j], ub = pd->col_ub[j];
    // Every entry, y included, needs a coefficient and a reach (range times coefficient) above m.
    // The split scales by the range, so a nearly fixed column would give a nearly empty entry.
    if (!(std::fabs(b) > m) || !((ub - lb) * std::fabs(b) > m)) return false;
    if (j == y) {
      Fb = b;
      continue;
    }
    E2 += b > 0 ? lb * b : ub * b;
    G2 += b > 0 ? ub * b : lb * b;
  }
  const double t2 = std::fmin(tol, kTiny);
  if (!(Fb < 0 && t2 >= Fb + G2 && t2 >= std::fabs(E2)) && !(Fb > 0 && t2 >= G2 && t2 >= std::fabs(E2 + Fb)))
    return false;
  // The split must pay: the switching column's cost against what the
  // others may lose.
  double I = pd->col_obj[y] * pd->obj_sense;
  if (forcing == 1) I = -I;
  if (!(I > kTiny)) return false;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0 || j == y) continue;
    const double b = w * pd->row_val[k];
    double K = pd->col_ub[j] - pd->col_lb[j];
    // Cost of moving x from its forced bound to the opposite one; for a negative coefficient that
    // move goes downwards, hence the sign change.
    double L = pd->col_obj[j] * pd->obj_sense * K;
    if (b < 0) L = -L;
    K = K * std::fabs(b) / std::fabs(u);
    if ((K * I + std::fmax(L, 0.0)) * 0.1 + kTiny > (1 - K) * I) return false;
  }
  *out = {r, y, forcing};
  return true;
}

}  // namespace

int mip_presolve_disaggregate(Environment *env, PresolveData *pd) {
  TickCounter *ticks = lp_ticks(env);
  const int32_t R = pd->row_count, C = pd->col_count;
  SwitchedRow *kept = pre_calloc<SwitchedRow>(R);
  char *part = pre_calloc<char>(C);
  int32_t *cols = pre_calloc<int32_t>(C);
  if (!kept || !part || !cols) {
    mem_free(&kept), mem_free(&part), mem_free(&cols);
    return ZRVERR_NO_MEMORY;
  }
  const double m = std::fmax(10 * pd->feas_tol, 1e-6), tol = pd->feas_tol;
  int32_t n = R;
  const int32_t *list = nullptr;
  if (pd->wl_mode != 0 && pd->wl_a_row_pos < R) {
    list = pd->wl_mode == 1 ? pd->wl_a_rows : pd->wl_b_rows;
    n = pd->wl_mode == 1 ? pd->wl_a_row_pos : pd->wl_b_row_pos;
  }
  uint64_t work = static_cast<uint64_t>(n);
  int32_t nk = 0;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t r = list ? list[t] : t;
    // Exactly three active entries means y and two others, which is what the two new rows per
    // split row rely on.
    if (!pd->row_int_count || pd->row_int_count[r] <= 0 || pd->row_active[r] != 3 || pd->row_sense[r] == 'E' ||
        pd->row_max_inf[r] != 0 || pd->row_min_inf[r] != 0)
      continue;
    if (switched_row(pd, r, m, tol, &kept[nk], &work)) ++nk;
  }
  int st = 0;
  if (nk > 0) {
    // Two rows of two entries for each split row. Space is reserved before anything is written, so
    // a failure here leaves the old rows in place.
    const int32_t added = 2 * nk;
    st = presolve_reserve_nonzeros(pd, 2 * static_cast<int64_t>(added));
    if (!st) st = presolve_add_rows(pd, added, nullptr, ticks, nullptr);
  }
  int32_t nc = 0;
  if (nk > 0 && !st) {
    PreCheckPause pause;
    int32_t i = R;
    int64_t pos = pd->row_beg[R];
    for (int32_t t = 0; t < nk; ++t) {
      const SwitchedRow &sr = kept[t];
      const int32_t r = sr.row, y = sr.y;
      const int w = pd->row_sense[r] == 'L' ? 1 : -1;
      for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
        const int32_t x = pd->row_ind[k];
        if (pd->col_active[x] <= 0 || x == y) continue;
        const double lb = pd->col_lb[x], ub = pd->col_ub[x], range = ub - lb;
        // The signs are normalised so that each new row is of sense 'L' with +-1 on x, whatever
        // the old row's sense and scale.
        const bool pos_coef = w * pd->row_val[k] > 0;
        // x at the bound that minimises the row when y takes the forcing value.
        const double cx = pos_coef ? 1.0 : -1.0, cy = sr.forcing ? range : -range;
        double rhs, lo, hi;
        // Example with x in [0, 5], a positive coefficient and forcing value 0: x - 5y <= 0. At y
        // = 0 x is held at 0, at y = 1 the row is just redundant, and the activity runs from lo =
        // -5 to hi = 5.
        if (pos_coef) {
          rhs = sr.forcing ? ub : lb;
          lo = sr.forcing ? lb : 2 * lb - ub;
          hi = sr.forcing ? 2 * ub - lb : ub;
        } else {
          rhs = sr.forcing ? -lb : -ub;
          lo = sr.forcing ? -ub : lb - 2 * ub;
          hi = sr.forcing ? ub - 2 * lb : -lb;
        }
        pd->row_beg[i] = pos;
        pd->row_ind[pos] = x, pd->row_val[pos++] = cx;
        pd->row_ind[pos] = y, pd->row_val[pos++] = cy;
        pd->row_end[i] = pos;
        pd->row_beg[i + 1] = pos;
        pd->row_sense[i] = 'L';
        pd->row_rhs[i] = rhs;
        pd->row_active[i] = 2;
        if (pd->row_int_count) pd->row_int_count[i] = continuous(type_of(pd, x)) ? 1 : 2;
        pd->row_min_act[i] = lo, pd->row_max_act[i] = hi;
        pd->row_min_inf[i] = pd->row_max_inf[i] = 0;
        if (!part[x]) part[x] = 1, cols[nc++] = x;
        ++i;
      }
      if (!part[y]) part[y] = 1, cols[nc++] = y;
      // Two rows replace one, so y lies in one row more than before, while each other column
      // trades one row for another.
      pd->col_active[y]++;
      st = presolve_remove_row(env, pd, pd->row_beg, pd->row_end, pd->row_ind, pd->row_active, pd->col_active, r, 0, 0);
      if (st) break;
      work += 6;
    }
    // The new rows were written row-wise only. The rebuild brings them into the column-wise copy
    // and must come before the marking and the activity check below.
    if (!st) st = presolve_compact_matrix(pd, ticks);
  }
  if (nk > 0 && !st) {
    // The new rows and each column they touch are marked once; part[] keeps a column shared by
    // several split rows from entering cols twice.
    for (int32_t i = R; i < pd->row_count; ++i) presolve_mark_changed(pd, i, 0, 0, ticks);
    for (int32_t t = 0; t < nc; ++t) presolve_mark_changed(pd, cols[t], 1, 0, ticks);
    pre_debug_check_activity(pd);
  }
  mem_free(&kept), mem_free(&part), mem_free(&cols);
  tick_add(ticks, 3 * work + 1);
  return st;
}
