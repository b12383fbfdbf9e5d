// Dominated binaries in conflict (see dominated_columns.h): signatures of
// every binary, then per dominating binary g one short row, its candidates,
// the filter rounds and the exact walks over both columns.
#include <cmath>

#include "mip/presolve/dominated_columns.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "runtime/status_codes.h"

namespace {

constexpr int32_t kNoCandidate = -1;
constexpr int32_t kLongestRow = 500;      // live entries of the row the candidates come from
constexpr int32_t kFilterAbove = 20;      // candidates left before the exact walks
constexpr double kBudgetBase = 100000.0;  // list entries the search may read besides the per-column share
constexpr double kBudgetPerColumn = 10.0;
constexpr double kObjTol = 1e-10;
constexpr double kWalkShare = 0.01;  // share of the feasibility tolerance a row may lose in the swap

bool locks_upward(char sense, double a) { return (sense == 'L' && a > 0.0) || (sense == 'G' && a < 0.0); }

// Working arrays of one call. Per column: counts of up- and down-locks, the
// candidate mark (the filter round it survived, kNoCandidate otherwise) and
// the signature of its equality-row coefficients. Per row: g's coefficient
// and whether g, and the column walked with it, have an entry there.
struct BinaryWork {
  MemSlab slab;
  int32_t *up = nullptr, *down = nullptr, *mark = nullptr;
  double *eq_sig = nullptr;
  double *g_val = nullptr;
  unsigned char *g_in = nullptr;  // 1: g has an entry; 2: so has the walked column
};

constexpr unsigned char kInG = 1, kMet = 2;

struct BinaryRun {
  Environment *env;
  PresolveData *pd;
  TickCounter *ticks;
  BinaryWork w;
  double work = 0.0;  // list entries read, against the budget
};

// Signatures of the upper-case binaries: equality rows give a weighted sum
// of their coefficients, the other rows count as up- or down-locks.
void signatures(BinaryRun &run) {
  PresolveData *pd = run.pd;
  uint64_t read = 0;
  for (int32_t j = 0; j < pd->col_count; ++j) {
    run.w.up[j] = run.w.down[j] = 0;
    run.w.mark[j] = kNoCandidate;
    run.w.eq_sig[j] = 0.0;
    if (pd->col_active[j] <= 0 || pd->col_type[j] != 'B') continue;
    for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
      const int32_t i = pd->col_ind[k];
      if (pd->row_active[i] <= 0) continue;
      const double a = pd->col_val[k];
      const char s = pd->row_sense[i];
      if (s == 'E') {
        run.w.eq_sig[j] += (i + 1 + 1.0 / (i + 1)) * a;
      } else if ((s == 'L' ? a : -a) > 0.0) {
        ++run.w.up[j];
      } else {
        ++run.w.down[j];
      }
    }
    read += static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j]);
  }
  tick_add(run.ticks, 2 * read + static_cast<uint64_t>(pd->col_count) + 1);
}

// The row g's candidates come from: the live row locking g upward, or an
// equation, with the fewest live entries (first in column order); -1 when
// there is none or it is longer than kLongestRow.
int32_t candidate_row(const PresolveData *pd, int32_t g) {
  int32_t best = -1, best_count = pd->col_count;
  for (int64_t k = pd->col_beg[g]; k < pd->col_end[g]; ++k) {
    const int32_t i = pd->col_ind[k];
    const int32_t n = pd->row_active[i];
    if (n <= 0 || n >= best_count) continue;
    const char s = pd->row_sense[i];
    if (s == 'E' || locks_upward(s, pd->col_val[k])) best = i, best_count = n;
  }
  return best >= 0 && pd->row_active[best] <= kLongestRow ? best : -1;
}

// Marks the columns of row D that pass the cheap tests against g with
// round 0; returns their number.
int32_t mark_candidates(BinaryRun &run, int32_t g, int32_t D) {
  const PresolveData *pd = run.pd;
  const BinaryWork &w = run.w;
  int32_t c = 0;
  for (int64_t k = pd->row_beg[D]; k < pd->row_end[D]; ++k) {
    const int32_t N = pd->row_ind[k];
    if (N == g || pd->col_active[N] <= 0 || pd->col_type[N] != 'B' || pd->col_lb[N] != 0.0) continue;
    if (std::fabs(w.eq_sig[N] - w.eq_sig[g]) >= pd->feas_tol) continue;
    if ((pd->col_obj[g] - pd->col_obj[N]) * pd->obj_sense >= kObjTol) continue;
    if (w.up[g] > w.up[N] || w.down[g] < w.down[N]) continue;
    run.w.mark[N] = 0;
    ++c;
  }
  tick_add(run.ticks, 3 * static_cast<uint64_t>(pd->row_end[D] - pd->row_beg[D]) + 1);
  return c;
}

// Filter rounds while more than kFilterAbove candidates are left: each
// further row locking g upward keeps the candidates whose coefficient there
// is at least g's (within the tolerance). Returns the last round.
int32_t filter_candidates(BinaryRun &run, int32_t g, int32_t c) {
  const PresolveData *pd = run.pd;
  int32_t round = 0;
  for (int64_t e = pd->col_beg[g]; c > kFilterAbove && e < pd->col_end[g]; ++e) {
    const int32_t i = pd->col_ind[e];
    if (pd->row_active[i] <= 0) continue;
    const char s = pd->row_sense[i];
    const double a = pd->col_val[e];
    if (!locks_upward(s, a)) continue;
    const double side = s == 'L' ? 1.0 : -1.0;
    c = 0;
    for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k) {
      const int32_t m = pd->row_ind[k];
      if (pd->col_active[m] <= 0 || run.w.mark[m] != round) continue;
      if ((a - pd->row_val[k]) * side < pd->feas_tol) {
        run.w.mark[m] = round + 1;
        ++c;
      }
    }
    ++round;
    run.work += pd->row_active[i];
    tick_add(run.ticks, 2 * static_cast<uint64_t>(pd->row_end[i] - pd->row_beg[i]) + 1);
  }
  return round;
}

// Change of a row of sense s when one unit moves from N to g, v = a_g - a_N:
// true when it breaks the row by more than the walk allows.
bool swap_breaks(char s, double v, double share) {
  return s == 'E' ? std::fabs(v) > share : s == 'L' ? v > share : v < -share;
}

// Both at 1 cannot hold in row i: its least activity (or greatest, on the
// >= side) with g and N raised from 0 passes the side. The finite activity
// bounds count g and N at their bounds; with both lower bounds 0 the test
// never claims more than the row says.
bool both_at_one_infeasible(const PresolveData *pd, int32_t i, double ag, double an) {
  const char s = pd->row_sense[i];
  const double b = pd->row_rhs[i], tol = pd->feas_tol;
  if (s != 'G' && pd->row_min_inf[i] == 0 && ag + an > b + tol - pd->row_min_act[i]) return true;
  return s != 'L' && pd->row_max_inf[i] == 0 && -(ag + an) > pd->row_max_act[i] + tol - b;
}

// The exact test of the pair (g, N) with g's column spread over g_val /
// g_in: true when moving a unit from N to g keeps every row; *conflict tells
// whether some shared row forbids both at 1.
bool dominates(BinaryRun &run, int32_t g, int32_t N, bool *conflict) {
  const PresolveData *pd = run.pd;
  BinaryWork &w = run.w;
  const double share = pd->feas_tol * kWalkShare;
  *conflict = false;
  bool holds = true;
  int64_t k = pd->col_beg[N];
  for (; k < pd->col_end[N] && holds; ++k) {
    const int32_t i = pd->col_ind[k];
    if (pd->row_active[i] < 1) continue;
    const double an = pd->col_val[k];
    double v = -an;
    if (w.g_in[i]) {
      w.g_in[i] = kMet;
      v = w.g_val[i] - an;
      if (!*conflict && both_at_one_infeasible(pd, i, w.g_val[i], an)) *conflict = true;
    }
    holds = !swap_breaks(pd->row_sense[i], v, share);
  }
  const int64_t walked = k;
  if (holds)
    for (int64_t e = pd->col_beg[g]; e < pd->col_end[g] && holds; ++e) {
      const int32_t i = pd->col_ind[e];
      if (pd->row_active[i] < 1 || w.g_in[i] != kInG) continue;
      holds = !swap_breaks(pd->row_sense[i], w.g_val[i], share);
    }
  for (k = pd->col_beg[N]; k < walked; ++k)
    if (w.g_in[pd->col_ind[k]] == kMet) w.g_in[pd->col_ind[k]] = kInG;
  tick_add(run.ticks, 3 * static_cast<uint64_t>(walked - pd->col_beg[N]) +
                          2 * static_cast<uint64_t>(pd->col_end[g] - pd->col_beg[g]) + 1);
  return holds;
}

void spread_g(BinaryRun &run, int32_t g, bool on) {
  const PresolveData *pd = run.pd;
  for (int64_t e = pd->col_beg[g]; e < pd->col_end[g]; ++e) {
    const int32_t i = pd->col_ind[e];
    if (on && pd->row_active[i] < 1) continue;
    run.w.g_in[i] = on ? kInG : 0;
    run.w.g_val[i] = on ? pd->col_val[e] : 0.0;
  }
  tick_add(run.ticks, static_cast<uint64_t>(pd->col_end[g] - pd->col_beg[g]) + 1);
}

bool kept_free(const PresolveData *pd, int32_t j) { return !pd->col_keep || (pd->col_keep[j] & PRE_KEEP_ANY) == 0; }

// The exact tests of the final round's candidates of row D; fixes each
// dominated one that conflicts with g.
int test_pairs(BinaryRun &run, int32_t g, int32_t D, int32_t round) {
  PresolveData *pd = run.pd;
  spread_g(run, g, true);
  int st = 0;
  for (int64_t k = pd->row_beg[D]; k < pd->row_end[D] && !st; ++k) {
    const int32_t N = pd->row_ind[k];
    if (run.w.mark[N] != round || pd->col_active[N] <= 0) continue;
    if ((pd->col_obj[g] - pd->col_obj[N]) * pd->obj_sense > kObjTol) continue;
    if (!kept_free(pd, g) || !kept_free(pd, N)) continue;
    bool conflict = false;
    if (dominates(run, g, N, &conflict) && conflict) {
      st = presolve_fix_column(pd, N, 0.0);
      if (!st) st = presolve_fix_column_at_bound(run.env, pd, N, 0);
    }
    run.work += pd->col_active[g] + pd->col_active[N];
  }
  spread_g(run, g, false);
  return st;
}

}  // namespace

int mippre_dominated_binaries(Environment *env, PresolveData *pd) {
  if (!pd) return ZRVERR_NO_PROBLEM;
  if (!pd->col_type || pd->col_count <= 0) return 0;
  BinaryRun run{env, pd, lp_ticks(env), {}};
  const uint64_t C = static_cast<uint64_t>(pd->col_count), R = static_cast<uint64_t>(pd->row_count);
  run.w.slab.add(&run.w.up, C);
  run.w.slab.add(&run.w.down, C);
  run.w.slab.add(&run.w.mark, C);
  run.w.slab.add(&run.w.eq_sig, C);
  run.w.slab.add(&run.w.g_val, R);
  run.w.slab.add(&run.w.g_in, R);
  if (!run.w.slab.allocate()) return ZRVERR_NO_MEMORY;
  for (uint64_t i = 0; i < R; ++i) run.w.g_in[i] = 0, run.w.g_val[i] = 0.0;
  signatures(run);

  double live = 0.0;
  for (int32_t j = 0; j < pd->col_count; ++j) live += pd->col_active[j] > 0 ? pd->col_active[j] : 0;
  const double budget = kBudgetPerColumn * pd->col_count + kBudgetBase + live;
  int st = 0;
  for (int32_t g = 0; g < pd->col_count && run.work < budget && !st; ++g) {
    // g must be able to take N's unit: an upper-case binary with upper bound 1.
    if (pd->col_active[g] <= 0 || pd->col_type[g] != 'B' || pd->col_ub[g] != 1.0) continue;
    // The rows (and the objective) must keep g at 1 or below. A g held at 1
    // by its lower bound passes only where its rows are tight at 1 or cannot
    // want more of N, so that the activity bounds counting g at 1 (as the
    // conflict test reads them) never claim a conflict N could live with.
    double lo = 0.0, hi = 0.0;
    presolve_column_implied_bounds(pd, g, 'C', 0, pd->col_lb, pd->col_ub, &lo, &hi, 1, run.ticks);
    if (hi > 1.0 + pd->feas_tol) continue;
    const int32_t D = candidate_row(pd, g);
    tick_add(run.ticks, static_cast<uint64_t>(pd->col_end[g] - pd->col_beg[g]) + 1);
    if (D < 0) continue;
    const int32_t c = mark_candidates(run, g, D);
    if (c > 0) {
      const int32_t round = filter_candidates(run, g, c);
      st = test_pairs(run, g, D, round);
    }
    for (int64_t k = pd->row_beg[D]; k < pd->row_end[D]; ++k) run.w.mark[pd->row_ind[k]] = kNoCandidate;
  }
  return st;
}
