// Bound, lattice and snapping steps of the MIP presolve
// (mip/presolve/bound_lattice_steps.h).
#include "mip/presolve/bound_lattice_steps.h"

#include <cmath>

#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/column_lattice.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/channel.h"
#include "runtime/ticks.h"

namespace {

constexpr double kInf = PRE_INF;
// Shared cut-off of this file: coefficients this small are not divided by, and slacks, ranges and
// distances to lattice values below it count as zero.
constexpr double kTiny = 1e-10;

bool active_col(const PresolveData *pd, int32_t j) { return pd->col_active[j] > 0; }
bool active_row(const PresolveData *pd, int32_t i) { return pd->row_active[i] > 0; }

// Tightens the bounds of the columns of one side of row r by the side's
// slack g (dir 1: the less-or-equal side over the least activity, -1: the
// greater-or-equal side over the greatest). With one infinite term only the
// column contributing it is bounded, by g / h alone.
int tighten_side(Environment *env, PresolveData *pd, int32_t r, int dir, double g, bool one_infinite,
                 int64_t *count, uint64_t *work) {
  // The slack g stays valid for the whole loop, because each column is tightened at the bound
  // opposite to the one its activity term uses. For 2x + 3y <= 12 with x, y >= 0 the least
  // activity is 0 and g is 12, giving x <= 0 + 12/2 = 6 and y <= 0 + 12/3 = 4.
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (!active_col(pd, j)) continue;
    ++*work;
    // Multiplying by dir turns the greater-or-equal side into a less-or-equal one, so one sign
    // rule serves both. For x + y >= 5 with both columns in [0, 3] the greatest activity is 6, g
    // is 1 and h is -1, which gives x >= 3 - 1 = 2.
    const double h = dir * pd->row_val[k];
    const double lb = pd->col_lb[j], ub = pd->col_ub[j];
    // Every other column would have the infinite term in its residual activity and gets no bound,
    // so the scan looks for the one column whose bound on the active side is infinite.
    if (one_infinite && !(h > 0 ? lb <= -kInf : h < 0 && ub >= kInf)) continue;
    int st = 0;
    if (h > kTiny)
      st = presolve_tighten_bound_from_row(env, pd, j, r, 0, count, lb, lb <= -kInf ? g / h : lb + g / h);
    else if (h < -kTiny)
      st = presolve_tighten_bound_from_row(env, pd, j, r, 0, count, ub >= kInf ? g / h : ub + g / h, ub);
    if (st) return st;
    // The contributor has been handled, even if its coefficient was too small to divide by, so no
    // later column can qualify.
    if (one_infinite) break;
  }
  return 0;
}

// Both sides of row r, the less-or-equal side first.
int row_bounds_of_row(Environment *env, PresolveData *pd, int32_t r, int64_t *count, uint64_t *work) {
  const char s = pd->row_sense[r];
  // A cheap test on the stored counts of infinite terms, made before the activity is recomputed. A
  // sense other than 'L' and 'G' opens both sides.
  const bool le = s != 'G' && pd->row_min_inf[r] <= 1;
  const bool ge = s != 'L' && pd->row_max_inf[r] <= 1;
  if (!le && !ge) return 0;
  // The sums are rebuilt before any slack is taken from them. The counts of infinite terms are
  // therefore tested again below instead of relying on le and ge alone.
  presolve_row_activity_rounded(pd, r, lp_ticks(env));
  *work += static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]);
  const double rhs = pd->row_rhs[r];
  if (le && rhs < kInf && pd->row_min_inf[r] <= 1) {
    const double g = rhs - pd->row_min_act[r];
    const bool one = pd->row_min_inf[r] == 1;
    // With one infinite term the bound is g / h by itself, so g may have either sign. With none, g
    // is the distance a column may move off its bound, and a distance of at most 1e-10 yields
    // nothing here.
    if (one || g > kTiny)
      if (int st = tighten_side(env, pd, r, 1, g, one, count, work)) return st;
  }
  // Activity and count are read from the record only now, after the first side has run, so changes
  // it made to them are taken into account.
  if (ge && rhs > -kInf && pd->row_max_inf[r] <= 1) {
    const double g = pd->row_max_act[r] - rhs;
    const bool one = pd->row_max_inf[r] == 1;
    if (one || g > kTiny)
      if (int st = tighten_side(env, pd, r, -1, g, one, count, work)) return st;
  }
  return 0;
}

// Progress report, then the fix sweep when a bound changed.
int after_bound_step(Environment *env, Problem *lp, Stopwatch *sw, int64_t changed) {
  PresolveData *pd = lp->presolve;
  // The count is booked before the report and the sweep, so it stays in the record even if one of
  // them returns a status.
  pd->bound_changes += changed;
  if (int st = presolve_report_progress(env, lp, sw)) return st;
  return changed > 0 ? mip_presolve_fix_sweep(env, pd) : 0;
}

// Rounds v up (down) onto the progression offset + k step.
double lattice_up(double v, double step, double offset, double eps) {
  // Subtracting eps keeps a value that lies just above a lattice point from jumping a whole step.
  // With step 1, offset 0 and eps 1e-5, 2.000001 gives ceil(1.999991) = 2, not 3. With step 3 and
  // offset 1, 5 goes up to 7.
  return std::ceil((v - offset) / step - eps) * step + offset;
}
double lattice_down(double v, double step, double offset, double eps) {
  // Mirror of lattice_up: eps is added, so 1.999999 stays at 2 for step 1 and offset 0. With step
  // 3 and offset 1, 5 goes down to 4.
  return std::floor((v - offset) / step + eps) * step + offset;
}

bool near_integer(double x) { return std::fabs(x - std::floor(x + 0.5)) <= kTiny; }

void snap(double *v) {
  const double x = *v;
  // The negated comparison also turns away NaN, and infinite or very large values leave here
  // unchanged.
  if (!(std::fabs(x) * 300 < 2100000000.0)) return;
  // Adding 1e-10 before the floor lets values just below a multiple reach it: 0.3333333333 becomes
  // 100.00000002 after scaling, the floor is 100, and the result is 100/300.
  const double r = std::floor((x + kTiny) * 300) / 300;
  // Around zero the tolerance shrinks to 1e-13, so a small but real value such as 5e-11 is not
  // wiped out.
  if (std::fabs(x - r) < (r == 0.0 ? 1e-13 : kTiny)) *v = r;
}

}  // namespace

const int32_t *mip_presolve_listed_rows(const PresolveData *pd, int32_t all, int32_t *n) {
  *n = all;
  // A null return means that the caller scans indices 0 to *n - 1 directly. A live list of length
  // zero gives *n = 0, so nothing is scanned.
  if (pd->wl_mode == 0) return nullptr;
  const int32_t len = pd->wl_mode == 1 ? pd->wl_a_row_pos : pd->wl_b_row_pos;
  if (len >= all) return nullptr;
  *n = len;
  return pd->wl_mode == 1 ? pd->wl_a_rows : pd->wl_b_rows;
}

const int32_t *mip_presolve_listed_cols(const PresolveData *pd, int32_t all, int32_t *n) {
  *n = all;
  if (pd->wl_mode == 0) return nullptr;
  const int32_t len = pd->wl_mode == 1 ? pd->wl_a_col_pos : pd->wl_b_col_pos;
  if (len >= all) return nullptr;
  *n = len;
  return pd->wl_mode == 1 ? pd->wl_a_cols : pd->wl_b_cols;
}

bool mip_presolve_col_quadratic(const PresolveData *pd, int32_t j) {
  // Both storage forms are asked. A stored diagonal of zero is no term, while in the column form
  // any entry counts, whatever its value.
  if (pd->q_diag && pd->q_diag[j] != 0.0) return true;
  return pd->q_beg && pd->q_len && pd->q_len[j] > 0;
}

// ---------------------------------------------------------------------------
// Bounds from rows.

int mip_presolve_row_bounds(Environment *env, Problem *lp, Stopwatch *sw) {
  PresolveData *pd = lp->presolve;
  TickCounter *ticks = lp_ticks(env);
  const int32_t m = pd->row_count;
  // Rows of this sweep, rows of the next one, and the sweep that last noted
  // each row.
  int32_t *now = pre_calloc<int32_t>(m), *next = pre_calloc<int32_t>(m), *noted = pre_calloc<int32_t>(m);
  if (!now || !next || !noted) {
    mem_free(&now), mem_free(&next), mem_free(&noted);
    return ZRVERR_NO_MEMORY;
  }
  int32_t n = 0;
  const int32_t *first = mip_presolve_listed_rows(pd, m, &n);
  // The candidates are copied because the two buffers trade places after each sweep. A list is
  // used only when shorter than m, so it fits.
  for (int32_t t = 0; t < n; ++t) now[t] = first ? first[t] : t;
  int64_t count = 0;
  uint64_t work = static_cast<uint64_t>(n);
  int st = 0;
  for (int32_t sweep = 1; sweep <= 10 && n > 0 && !st; ++sweep) {
    int32_t n_next = 0;
    for (int32_t t = 0; t < n && !st; ++t) {
      const int32_t r = now[t];
      if (!active_row(pd, r)) continue;
      const int64_t before = count;
      st = row_bounds_of_row(env, pd, r, &count, &work);
      // A row is carried over only if its own evaluation improved a bound. The sweep number in
      // noted keeps a row listed twice from being queued twice, so next never holds more than m
      // rows. Sweeps count from 1, so a zeroed entry matches none.
      if (count > before && noted[r] != sweep) {
        noted[r] = sweep;
        next[n_next++] = r;
      }
      ++work;
    }
    int32_t *swap = now;
    now = next, next = swap;
    n = n_next;
  }
  mem_free(&now), mem_free(&next), mem_free(&noted);
  tick_add(ticks, 2 * work + 1);
  if (st) {
    // Bounds tightened before the failure stay in the record, so they are counted here too, but
    // the report and the fix sweep are skipped.
    pd->bound_changes += count;
    return st;
  }
  return after_bound_step(env, lp, sw, count);
}

// ---------------------------------------------------------------------------
// The fix sweep.

int mip_presolve_fix_sweep(Environment *env, PresolveData *pd) {
  TickCounter *ticks = lp_ticks(env);
  int32_t n = 0;
  const int32_t *list = mip_presolve_listed_cols(pd, pd->col_count, &n);
  int st = 0;
  int32_t t = 0;
  for (; t < n && !st; ++t) {
    const int32_t j = list ? list[t] : t;
    if (!active_col(pd, j)) continue;
    const double lb = pd->col_lb[j], ub = pd->col_ub[j];
    // Bounds crossed by no more than the tolerance are not infeasible. Their negative difference
    // passes the test for meeting bounds below, and the column is fixed at lb.
    if (lb - ub > pd->feas_tol) {
      Channel *ch = j < pd->orig_col_count ? pre_findings_channel(env, pd) : nullptr;
      if (ch) msg_printf(ch, "Bound infeasibility column '%.255s'.\n", pre_col_name(env, pd, j));
      st = ZRVERR_PRESOLVE_INFEASIBLE;
    } else if (ub - lb < kTiny && (ub - lb < 1e-13 || (ub - lb) * presolve_col_max_abs(pd, j, ticks) < kTiny)) {
      st = presolve_fix_column(pd, j, lb);
      if (!st) st = presolve_fix_column_at_bound(env, pd, j, 0);
    }
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(t) + 1);
  return st;
}

// ---------------------------------------------------------------------------
// Bounds onto the lattice.

int mip_presolve_lattice_bounds(Environment *env, Problem *lp, Stopwatch *sw) {
  PresolveData *pd = lp->presolve;
  TickCounter *ticks = lp_ticks(env);
  const double eps = std::fmax(1e-5, pd->int_tol);
  // The pairs are laid out flat: step of column j at 2j, offset at 2j + 1. Columns from described
  // onward have no pair and get step 0 below, which switches the rounding off.
  const double *pairs = pd->col_lattice ? prop_lattice_pairs(pd->col_lattice) : nullptr;
  const int32_t described = pd->col_lattice ? pd->col_lattice->count : 0;
  int32_t n = 0;
  const int32_t *list = mip_presolve_listed_cols(pd, pd->col_count, &n);
  int64_t count = 0;
  int st = 0;
  int32_t t = 0;
  for (; t < n && !st; ++t) {
    const int32_t j = list ? list[t] : t;
    if (!active_col(pd, j)) continue;
    double lb = pd->col_lb[j], ub = pd->col_ub[j];
    const double s = pairs && j < described ? pairs[2 * j] : 0.0, o = pairs && j < described ? pairs[2 * j + 1] : 0.0;
    if (s > 0) {
      // Infinite bounds are kept out of the rounding. A range without a lattice value comes out
      // crossed: step 3, offset 0 and bounds [1, 2] give 3 and 0.
      if (std::fabs(lb) < kInf) lb = lattice_up(lb, s, o, eps);
      if (std::fabs(ub) < kInf) ub = lattice_down(ub, s, o, eps);
    }
    st = presolve_tighten_bound_from_row(env, pd, j, -1, 0, &count, lb, ub);
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(t) + 1);
  if (st) {
    pd->bound_changes += count;
    return st;
  }
  return after_bound_step(env, lp, sw, count);
}

// ---------------------------------------------------------------------------
// Binaries.

void mip_presolve_mark_binaries(PresolveData *pd, TickCounter *ticks) {
  if (!pd->col_type) return;
  int32_t n = 0;
  const int32_t *list = mip_presolve_listed_cols(pd, pd->orig_struct_cols, &n);
  for (int32_t t = 0; t < n; ++t) {
    const int32_t j = list ? list[t] : t;
    // The work list may hold columns beyond the structural ones, hence the range test on j even
    // though the full scan cannot reach them.
    if (j >= pd->orig_struct_cols || !active_col(pd, j) || pd->col_type[j] != 'I') continue;
    if (pd->col_lb[j] != 0.0 || pd->col_ub[j] != 1.0) continue;
    pd->col_type[j] = 'B';
    pd->other_count_3++;
    presolve_mark_changed(pd, j, 1, 0, ticks);
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(n) + 1);
}

int mip_presolve_lattice_binaries(Environment *env, PresolveData *pd) {
  if (!pd->col_lattice || !pd->col_type) return 0;
  TickCounter *ticks = lp_ticks(env);
  double *pairs = prop_lattice_pairs(pd->col_lattice);
  const int32_t described = pd->col_lattice->count;
  const int32_t C = pd->col_count, R = pd->row_count;
  // taken marks the columns chosen, which also stops a column listed twice from being substituted
  // twice. noted collects each touched row once in rows, and low holds the shift lower' of each
  // chosen column.
  char *taken = pre_calloc<char>(C), *noted = pre_calloc<char>(R);
  int32_t *cols = pre_calloc<int32_t>(C), *rows = pre_calloc<int32_t>(R);
  double *low = pre_calloc<double>(C);
  auto release = [&] {
    mem_free(&taken), mem_free(&noted), mem_free(&cols), mem_free(&rows), mem_free(&low);
  };
  if (!taken || !noted || !cols || !rows || !low) {
    release();
    return ZRVERR_NO_MEMORY;
  }
  // Candidates, each with its lattice pair and rounded bounds.
  // The current list whenever the lists are live, else every structural column.
  const bool listed = pd->wl_mode != 0;
  const int32_t *list = listed ? (pd->wl_mode == 1 ? pd->wl_a_cols : pd->wl_b_cols) : nullptr;
  const int32_t n = !listed ? pd->orig_struct_cols : pd->wl_mode == 1 ? pd->wl_a_col_pos : pd->wl_b_col_pos;
  int32_t nt = 0;
  uint64_t work = static_cast<uint64_t>(n);
  for (int32_t t = 0; t < n; ++t) {
    const int32_t j = list ? list[t] : t;
    if (j >= described || !active_col(pd, j) || pd->col_type[j] == 'B' || taken[j]) continue;
    if ((pd->col_keep && (pd->col_keep[j] & PRE_KEEP_ANY)) || mip_presolve_col_quadratic(pd, j)) continue;
    const double lb = pd->col_lb[j], ub = pd->col_ub[j], L = pairs[2 * j], K = pairs[2 * j + 1];
    const double range = ub - lb;
    // This also rejects a step of zero, since range < 0 fails, so the divisions by L below are
    // never reached with it.
    if (!(range > kTiny) || !(0.5 * L < range && range < 1.5 * L)) continue;
    // With step 3, offset 1 and bounds [3.5, 7.2], the range 3.7 lies between 1.5 and 4.5, lo
    // becomes 4 and up becomes 7, so x = 4 + 3z.
    const double lo = std::fabs(lb) < kInf ? std::ceil((lb - K) / L - 1e-5) * L + K : lb;
    const double up = std::fabs(ub) < kInf ? std::floor((ub - K) / L + 1e-5) * L + K : ub;
    // The range window alone does not prove two values: step 1, offset 0 and bounds [0.2, 1.6]
    // pass it, yet lo and up are both 1. So up must lie exactly one step above lo and both must be
    // on the lattice.
    if (!(std::fabs(up - L - lo) <= kTiny) || !near_integer((lo - K) / L) || !near_integer((up - K) / L) ||
        !(std::fabs((up - lo) / L - 1) <= kTiny))
      continue;
    taken[j] = 1;
    low[j] = lo;
    cols[nt++] = j;
  }
  // The records first, so that running out of memory changes nothing.
  LightPostsolveRecord **recs = pre_calloc<LightPostsolveRecord *>(nt);
  if (!recs) {
    release();
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t t = 0; t < nt; ++t) {
    recs[t] = static_cast<LightPostsolveRecord *>(presolve_alloc_record(pd, 1, 1));
    if (!recs[t]) {
      mem_free(&recs);
      release();
      return ZRVERR_NO_MEMORY;
    }
  }
  // Column-wise entries and activities over z.
  int32_t nr = 0;
  for (int32_t t = 0; t < nt; ++t) {
    const int32_t j = cols[t];
    const double lb = pd->col_lb[j], ub = pd->col_ub[j], L = pairs[2 * j], lo = low[j], up = lo + L;
    for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
      const int32_t r = pd->col_ind[k];
      if (!active_row(pd, r)) continue;
      const double a = pd->col_val[k];
      // The old term of x is swapped for that of z, whose coefficient is aL and whose range is [0,
      // 1]. For a = 2, L = 3 and bounds [4, 7] the greatest term goes from 14 to 6 and the least
      // from 8 to 0. This needs the bounds from before the rounding, so they are overwritten only
      // after the loop.
      if (a > 0) {
        pd->row_max_act[r] += (L - ub) * a;
        pd->row_min_act[r] -= lb * a;
      } else {
        pd->row_max_act[r] -= lb * a;
        pd->row_min_act[r] += (L - ub) * a;
      }
      // A continuous column turns into a binary one, so each of its active rows gains an integer
      // column. The type itself is switched further down, after this test has read it.
      if (pd->col_type[j] == 'C' && pd->row_int_count) pd->row_int_count[r]++;
      pd->col_val[k] = a * L;
      if (!noted[r]) noted[r] = 1, rows[nr++] = r;
    }
    work += static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j]);
    pd->bound_changes += (lo > lb + kTiny) + (up < ub - kTiny);
    pd->col_lb[j] = lo;
    pd->col_ub[j] = up;
  }
  // Row-wise entries: the shift lower' a moves to the right-hand side.
  for (int32_t t = 0; t < nr; ++t) {
    const int32_t r = rows[t];
    for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
      const int32_t j = pd->row_ind[k];
      // The row copy still holds the unscaled coefficients, and each touched row is visited once,
      // so every shift is applied exactly once.
      if (!taken[j] || !active_col(pd, j)) continue;
      const double a = pd->row_val[k];
      // From a x = a lo + aL z, the constant part leaves the row: a = 2 and lo = 4 take 8 off the
      // right-hand side. An infinite side stays infinite.
      if (std::fabs(pd->row_rhs[r]) < kInf) pd->row_rhs[r] -= low[j] * a;
      pd->row_val[k] = a * pairs[2 * j];
    }
    work += static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]);
    presolve_mark_changed(pd, r, 0, 0, ticks);
  }
  // Records, objective, bounds and types.
  for (int32_t t = 0; t < nt; ++t) {
    const int32_t j = cols[t];
    const double L = pairs[2 * j];
    LightPostsolveRecord *rec = recs[t];
    rec->col = j;
    rec->count = 1;
    // The record stores x = value + val[0] z under the same column index, since z takes over the
    // place of x. It is pushed on top of the light stack.
    rec->value = low[j];
    rec->ind[0] = j;
    rec->val[0] = L;
    rec->next = pd->light_stack;
    pd->light_stack = rec;
    if (pd->col_status[j] != -5) pd->col_status[j] = -8;
    // The offset needs the cost of x, so it is updated before the cost is scaled. Cost 5 with lo =
    // 4 and L = 3 adds 20 to the offset and leaves cost 15 on z.
    pd->obj_offset += pd->col_obj[j] * low[j];
    pd->col_obj[j] *= L;
    pd->col_lb[j] = 0.0;
    pd->col_ub[j] = 1.0;
    pd->col_type[j] = 'B';
    pd->other_count_3++;
    presolve_mark_changed(pd, j, 1, 0, ticks);
    // The lattice entry must now describe z, which has step 1 and offset 0. It is reset last
    // because the passes above still read the old step from it.
    pairs[2 * j] = 1.0;
    pairs[2 * j + 1] = 0.0;
  }
  mem_free(&recs);
  release();
  tick_add(ticks, 2 * work + 1);
  pre_debug_check_activity(pd);
  return 0;
}

// ---------------------------------------------------------------------------
// Closing steps.

void mip_presolve_implied_to_bounds(PresolveData *pd, TickCounter *ticks) {
  for (int32_t j = 0; j < pd->col_count; ++j) {
    if (!active_col(pd, j)) continue;
    const char type = pd->col_type ? pd->col_type[j] : 'C';
    if (type == 'B') continue;
    // The costs the implied bounds may read know nothing of a set's rule.
    if (pd->col_keep && (pd->col_keep[j] & PRE_KEEP_SOS)) continue;
    double lo = -kInf, hi = kInf;
    presolve_column_implied_bounds(pd, j, type, 1, pd->col_lb, pd->col_ub, &lo, &hi, 1, ticks);
    // An implied bound beyond the opposite bound is not taken, so this step does not cross bounds.
    // An implied -30000000 replaces a lower bound of -50000000 but not an infinite one.
    if (pd->col_lb[j] < lo && lo <= pd->col_ub[j] && (lo > -21000000.0 || pd->col_lb[j] > -kInf))
      presolve_change_column_bound(pd, j, 'L', ticks, lo);
    // The lower bound is read from the record again, so the upper bound is tested against whatever
    // the step above left there.
    if (hi < pd->col_ub[j] && hi >= pd->col_lb[j] && (hi < 21000000.0 || pd->col_ub[j] < kInf))
      presolve_change_column_bound(pd, j, 'U', ticks, hi);
  }
  tick_add(ticks, static_cast<uint64_t>(pd->col_count) + 1);
}

void mip_presolve_snap_data(PresolveData *pd, TickCounter *ticks) {
  uint64_t work = 0;
  for (int32_t j = 0; j < pd->col_count; ++j) {
    if (!active_col(pd, j)) continue;
    // Without type data each column counts as continuous, so no coefficient is snapped, only
    // bounds and right-hand sides.
    const char type = pd->col_type ? pd->col_type[j] : 'C';
    if (type != 'C') {
      for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) snap(&pd->col_val[k]);
      work += static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j]);
    }
  }
  for (int32_t j = 0; j < pd->col_count; ++j)
    if (active_col(pd, j)) snap(&pd->col_lb[j]), snap(&pd->col_ub[j]);
  for (int32_t i = 0; i < pd->row_count; ++i)
    if (active_row(pd, i)) snap(&pd->row_rhs[i]);
  tick_add(ticks, 2 * (work + static_cast<uint64_t>(pd->col_count) + static_cast<uint64_t>(pd->row_count)) + 1);
}
