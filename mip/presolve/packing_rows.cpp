// Packing-row strengthening (see packing_rows.h): packing marks, the grouping
// of each examined row by the packing rows it shares columns with, the
// strengthened activities and their tests, the working bounds applied after
// each pass, and the work allowance in counter units.
#include "mip/presolve/packing_rows.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "model/problem.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/channel.h"
#include "runtime/sort.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kSideTol = 1e-10;      // activity compared with the right-hand side
constexpr double kPackingSlack = 1e-6;  // least slack of a packing row
constexpr double kMoverTol = 1e-4;      // swings and packing coefficients that count
constexpr double kCoefTol = 1e-10;
constexpr double kZeroCoef = 1e-13;     // a coefficient below it leaves the matrix
constexpr double kCloseWidth = 1e-10;   // working range closing a column
constexpr double kTinyWidth = 1e-13;
constexpr int kMaxPasses = 10;
constexpr double kBaseAllowance = 1e8;
constexpr double kAllowancePerEntry = 1e3;
constexpr double kMaxAllowanceFactor = 10.0;
constexpr int32_t kUngrouped = INT32_MIN;  // group id of an entry outside every group

bool continuous(char t) { return t == 'C' || t == 'c'; }

// How the tests of one examined row came out.
enum class RowOutcome { kOpen, kRedundant, kInfeasible, kForcedMin, kForcedMax };

// Working data of one run, allocated at its start and released on every
// exit. Per row: packing mark, the shared count of the grouping, the pass
// lists. Per column: the marked rows it lies in, working bounds, the dense
// coefficients of the row under examination. Per entry and per group of that
// row: column, coefficient, group id; base sum, least and largest swing and
// the group's packing row.
struct PackingWork {
  MemSlab rows_slab, cols_slab;
  signed char *mark = nullptr;
  int32_t *cand = nullptr;
  int32_t *share = nullptr;
  char *collected = nullptr;
  int32_t *next = nullptr;
  int32_t *met = nullptr;  // marked rows sharing a column with the row, in order of encounter
  int64_t *cm_start = nullptr;
  int32_t *cm_count = nullptr;
  int32_t *cm_rows = nullptr;
  double *lw = nullptr, *uw = nullptr;
  double *dense = nullptr;
  char *in_cols = nullptr;
  char *handled = nullptr;
  int32_t *cols = nullptr;
  int32_t *e_col = nullptr;
  double *e_coef = nullptr;
  int32_t *e_gid = nullptr;
  double *g_base = nullptr, *g_min = nullptr, *g_max = nullptr;
  int32_t *g_row = nullptr, *g_beg = nullptr;
  int32_t ncand = 0, nnext = 0, ncols = 0;
  int32_t nent = 0, ngrouped = 0, ngroups = 0;
};

// The run's state besides the working arrays.
struct PackingRun {
  Environment *env;
  Problem *lp;
  PresolveData *pd;
  TickCounter *ticks;
  int32_t rows;  // rows examined: all but the trailing reformulation rows
  double eta;    // 100 x feasibility tolerance
  double tau;    // integer rounding slack
  uint64_t start_units;
  double allowance;  // B
  int32_t start_rows_removed, start_cols_removed;
  int64_t start_bound_changes;
  int64_t run_bound_changes = 0, run_coef_changes = 0;  // found since the start of the run
  int64_t examined = 0;
  uint64_t work = 0;  // units not yet charged
  void charge() {
    tick_add(ticks, work);
    work = 0;
  }
  uint64_t used() const { return __atomic_load_n(&ticks->count, __ATOMIC_RELAXED) - start_units; }
};

// ---------------------------------------------------------------------------
// Packing marks.

// +1 when row i is a packing row on its <= side, -1 on its >= side, else 0.
signed char packing_mark(const PresolveData *pd, int32_t i, uint64_t *work) {
  const char s = pd->row_sense[i];
  const int32_t n = pd->row_active[i];
  if (pd->row_min_inf[i] != 0 || pd->row_max_inf[i] != 0) return 0;
  if ((s != 'L' && s != 'G' && s != 'E') || n < (s == 'E' ? 3 : 2)) return 0;
  const double b = pd->row_rhs[i], minact = pd->row_min_act[i], maxact = pd->row_max_act[i];
  const int64_t beg = pd->row_beg[i], end = pd->row_end[i];
  *work += static_cast<uint64_t>(2 * (end - beg) + 1);
  auto all_swing_fill = [&](bool low_side) {
    int32_t count = 0;
    for (int64_t k = beg; k < end; ++k) {
      const int32_t j = pd->row_ind[k];
      if (pd->col_active[j] <= 0) continue;
      const double l = pd->col_lb[j], u = pd->col_ub[j];
      if (pre_lb_inf(l) || pre_ub_inf(u)) return false;
      const double swing = (u - l) * std::fabs(pd->row_val[k]);
      if (low_side ? !(b - kSideTol < minact + swing) : !(b + kSideTol > maxact - swing)) return false;
      ++count;
    }
    return count == n;
  };
  if ((s == 'L' || s == 'E') && b - minact >= kPackingSlack && all_swing_fill(true)) return 1;
  if ((s == 'G' || s == 'E') && maxact - b >= kPackingSlack && all_swing_fill(false)) return -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Grouping of row r: entries moved into groups by the marked rows sharing
// the most columns with r, then the ungrouped rest. The dense vector holds
// r's coefficients again afterwards.
void group_row(const PresolveData *pd, PackingWork &w, int32_t r, uint64_t *work) {
  const int64_t beg = pd->row_beg[r], end = pd->row_end[r];
  int32_t nmet = 0;
  for (int64_t k = beg; k < end; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0 || pd->row_val[k] == 0.0) continue;
    w.dense[j] = pd->row_val[k];
    for (int64_t q = w.cm_start[j]; q < w.cm_start[j] + w.cm_count[j]; ++q) {
      const int32_t p = w.cm_rows[q];
      if (w.mark[p] == 0 || pd->row_active[p] <= 0) continue;
      if (w.share[p]++ == 0) w.met[nmet++] = p;
    }
    *work += static_cast<uint64_t>(w.cm_count[j] + 1);
  }
  w.nent = w.ngroups = 0;
  int32_t previous = INT32_MAX;
  for (int32_t pos = 0; pos < nmet; ++pos) {
    int32_t best = -1, best_count = 1;
    for (int32_t t = pos; t < nmet; ++t) {
      const int32_t c = w.share[w.met[t]];
      if (c > best_count) {
        best = t, best_count = c;
        if (c == previous) break;  // counts only fall: nothing later beats it
      }
    }
    *work += static_cast<uint64_t>(nmet - pos);
    if (best < 0) break;
    std::swap(w.met[pos], w.met[best]);
    previous = best_count;
    const int32_t p = w.met[pos], g = w.ngroups++;
    w.g_row[g] = p;
    w.g_beg[g] = w.nent;
    for (int64_t k = pd->row_beg[p]; k < pd->row_end[p]; ++k) {
      const int32_t j = pd->row_ind[k];
      if (pd->col_active[j] <= 0) continue;
      const double c = w.dense[j];
      if (c == 0.0) continue;
      w.e_col[w.nent] = j;
      w.e_coef[w.nent] = c;
      w.e_gid[w.nent] = pd->row_val[k] * w.mark[p] > 0 ? g : ~g;
      ++w.nent;
      w.dense[j] = 0.0;
      for (int64_t q = w.cm_start[j]; q < w.cm_start[j] + w.cm_count[j]; ++q)
        if (w.share[w.cm_rows[q]] > 0) --w.share[w.cm_rows[q]];
      *work += static_cast<uint64_t>(w.cm_count[j]);
    }
    *work += static_cast<uint64_t>(pd->row_end[p] - pd->row_beg[p] + 1);
  }
  w.g_beg[w.ngroups] = w.ngrouped = w.nent;
  for (int64_t k = beg; k < end; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0 || w.dense[j] == 0.0) continue;
    w.e_col[w.nent] = j;
    w.e_coef[w.nent] = w.dense[j];
    w.e_gid[w.nent] = kUngrouped;
    ++w.nent;
  }
  for (int32_t t = 0; t < nmet; ++t) w.share[w.met[t]] = 0;
  for (int32_t e = 0; e < w.nent; ++e) w.dense[w.e_col[e]] = w.e_coef[e];
  *work += static_cast<uint64_t>(2 * (end - beg) + nmet + 1);
}

int32_t group_of(int32_t gid) { return gid >= 0 ? gid : ~gid; }

// Strengthened activity bounds of the grouped row; a side with an infinite
// ungrouped contribution is not finite.
struct Strengthened {
  double min_act = 0.0, max_act = 0.0;
  bool min_finite = true, max_finite = true;
};

Strengthened strengthen(const PresolveData *pd, PackingWork &w) {
  Strengthened s;
  for (int32_t g = 0; g < w.ngroups; ++g) {
    double base = 0.0, lo = 0.0, hi = 0.0;
    for (int32_t e = w.g_beg[g]; e < w.g_beg[g + 1]; ++e) {
      const int32_t j = w.e_col[e];
      const double a = w.e_coef[e], l = pd->col_lb[j], u = pd->col_ub[j];
      const bool at_lower = w.e_gid[e] >= 0;
      base += a * (at_lower ? l : u);
      const double swing = at_lower ? a * (u - l) : a * (l - u);
      lo = std::fmin(lo, swing);
      hi = std::fmax(hi, swing);
    }
    w.g_base[g] = base, w.g_min[g] = lo, w.g_max[g] = hi;
    s.min_act += base + lo;
    s.max_act += base + hi;
  }
  for (int32_t e = w.ngrouped; e < w.nent; ++e) {
    const int32_t j = w.e_col[e];
    const double a = w.e_coef[e], l = pd->col_lb[j], u = pd->col_ub[j];
    const double low = a > 0 ? l : u, high = a > 0 ? u : l;
    if (std::fabs(low) >= PRE_INF) s.min_finite = false;
    else s.min_act += a * low;
    if (std::fabs(high) >= PRE_INF) s.max_finite = false;
    else s.max_act += a * high;
  }
  return s;
}

RowOutcome classify(char sense, double b, double eta, const Strengthened &s) {
  const bool mn = s.min_finite, mx = s.max_finite;
  if (sense == 'L') {
    if (mx && s.max_act < b + kSideTol) return RowOutcome::kRedundant;
    if (mn && s.min_act > b + eta) return RowOutcome::kInfeasible;
    if (mn && s.min_act > b - kSideTol) return RowOutcome::kForcedMin;
  } else if (sense == 'G') {
    if (mn && s.min_act > b - kSideTol) return RowOutcome::kRedundant;
    if (mx && s.max_act < b - eta) return RowOutcome::kInfeasible;
    if (mx && s.max_act < b + kSideTol) return RowOutcome::kForcedMax;
  } else {
    if ((mn && s.min_act > b + eta) || (mx && s.max_act < b - eta)) return RowOutcome::kInfeasible;
    if (mn && s.min_act > b - kSideTol) return RowOutcome::kForcedMin;
    if (mx && s.max_act < b + kSideTol) return RowOutcome::kForcedMax;
  }
  return RowOutcome::kOpen;
}

// Working bound of column j moved to its base: the lower bound when p > 0,
// else the upper bound. 1 when it moved.
int64_t fix_at_base(const PresolveData *pd, PackingWork &w, int32_t j, double p) {
  if (p > 0) {
    if (pd->col_lb[j] < w.uw[j]) {
      w.uw[j] = pd->col_lb[j];
      return 1;
    }
  } else if (pd->col_ub[j] > w.lw[j]) {
    w.lw[j] = pd->col_ub[j];
    return 1;
  }
  return 0;
}

// Row r forced at its least (at_max false) or greatest activity: every group
// must deliver its extreme swing, so the columns of its packing row that
// cannot are fixed at their base in the working bounds, and r becomes an
// equation.
void force_row(PackingRun &run, PackingWork &w, int32_t r, bool at_max) {
  PresolveData *pd = run.pd;
  for (int32_t g = 0; g < w.ngroups; ++g) {
    const double need = at_max ? w.g_max[g] : w.g_min[g];
    const bool mover = at_max ? need > kMoverTol : need < -kMoverTol;
    const int32_t p = w.g_row[g];
    for (int64_t k = pd->row_beg[p]; k < pd->row_end[p]; ++k) {
      const int32_t j = pd->row_ind[k];
      if (pd->col_active[j] <= 0 || w.handled[j]) continue;
      const double pc = pd->row_val[k] * w.mark[p];
      if (std::fabs(pc) < kMoverTol) continue;
      const double c = w.dense[j];
      bool fix = mover;
      if (c != 0.0) {
        w.handled[j] = 1;
        double s = (pd->col_ub[j] - pd->col_lb[j]) * c;
        if (pc <= 0) s = -s;
        fix = at_max ? need - s > kMoverTol : s - need > kMoverTol;
      }
      if (fix) run.run_bound_changes += fix_at_base(pd, w, j, pc);
    }
    run.work += static_cast<uint64_t>(2 * (pd->row_end[p] - pd->row_beg[p]) + 1);
    if (pd->row_active[p] < 2) w.mark[p] = 0;
  }
  for (int32_t e = 0; e < w.nent; ++e) w.handled[w.e_col[e]] = 0;
  pd->row_sense[r] = 'E';
  presolve_mark_changed(pd, r, 0, 0, run.ticks);
}

// Bound tightening on the <= side of the row sign x (row): sign -1 works the
// >= side as the <= side of the negated row. The number of working bounds
// moved.
int64_t tighten_side(const PresolveData *pd, PackingWork &w, int sign, double b, const Strengthened &s, double eta) {
  const double least = sign > 0 ? s.min_act : -s.max_act;
  const double slack = eta + sign * b - least;
  int64_t moved = 0;
  for (int32_t e = 0; e < w.nent; ++e) {
    const int32_t j = w.e_col[e];
    const double a = sign * w.e_coef[e];
    const double l = pd->col_lb[j], u = pd->col_ub[j];
    const int32_t gid = w.e_gid[e];
    if (gid == kUngrouped) {
      if (a > kCoefTol && !pre_lb_inf(l)) {
        if (slack < (w.uw[j] - l) * a) w.uw[j] = l + slack / a, ++moved;
      } else if (a < -kCoefTol && !pre_ub_inf(u)) {
        if (slack < (w.lw[j] - u) * a) w.lw[j] = u + slack / a, ++moved;
      }
      continue;
    }
    if (pd->col_type[j] != 'B') continue;
    const int32_t g = group_of(gid);
    const double group_least = sign > 0 ? w.g_min[g] : -w.g_max[g];
    if (gid >= 0) {
      if (slack < a - group_least && w.uw[j] > 0.0) w.uw[j] = 0.0, ++moved;
    } else if (slack < -a - group_least && w.lw[j] < 1.0) {
      w.lw[j] = 1.0, ++moved;
    }
  }
  return moved;
}

bool free_binary(const PresolveData *pd, int32_t j) {
  return pd->col_type[j] == 'B' && pd->col_lb[j] == 0.0 && pd->col_ub[j] == 1.0;
}

// Coefficient reduction of an inequality (sign -1: a 'G' row worked as the
// <= side of its negation): binary coefficients larger than the excess D of
// the greatest activity over the right-hand side shrink to D, a group of
// binaries whose largest swing exceeds D shifts its swings down. The
// coefficients change in w.e_coef, the right-hand side in *b. The number of
// changes.
int64_t reduce_coefficients(const PresolveData *pd, PackingWork &w, int sign, double *b, const Strengthened &s,
                            double eta) {
  double greatest = sign > 0 ? s.max_act : -s.min_act;
  double rhs = sign * *b;
  const double excess = greatest - rhs;
  if (!(excess > eta)) return 0;
  int64_t changes = 0;
  for (int32_t e = w.ngrouped; e < w.nent; ++e) {
    const int32_t j = w.e_col[e];
    if (!free_binary(pd, j) || w.lw[j] > 0.5 || w.uw[j] < 0.5) continue;
    const double a = sign * w.e_coef[e];
    if (a > kCoefTol && a > excess + eta) {
      rhs = greatest - a;
      greatest += excess - a;
      w.e_coef[e] = sign * excess;
      ++changes;
    } else if (a < -kCoefTol && -a > excess + eta) {
      w.e_coef[e] = -sign * excess;
      ++changes;
    }
  }
  for (int32_t g = 0; g < w.ngroups; ++g) {
    const double largest = sign > 0 ? w.g_max[g] : -w.g_min[g];
    if (!(largest > excess + eta)) continue;
    bool binaries = true;
    for (int32_t e = w.g_beg[g]; e < w.g_beg[g + 1] && binaries; ++e) binaries = free_binary(pd, w.e_col[e]);
    if (!binaries) continue;
    const double h = largest - excess;
    rhs -= h;
    greatest -= h;
    for (int32_t e = w.g_beg[g]; e < w.g_beg[g + 1]; ++e) {
      double a = sign * w.e_coef[e];
      if (w.e_gid[e] >= 0) {
        a -= h;
      } else {
        a += h;
        rhs += h;
        greatest += h;
      }
      w.e_coef[e] = sign * a;
    }
    ++changes;
  }
  *b = sign * rhs;
  return changes;
}

// Writes the changed coefficients of row r (from w.e_coef through the dense
// vector) into both matrix copies; entries that became zero leave both, and
// entries of removed columns leave the row-wise copy. The row's activity
// bounds are recomputed.
void write_back(PackingRun &run, PackingWork &w, int32_t r, double b) {
  PresolveData *pd = run.pd;
  presolve_mark_changed(pd, r, 0, 0, run.ticks);
  pd->row_rhs[r] = b;
  for (int32_t e = 0; e < w.nent; ++e) w.dense[w.e_col[e]] = w.e_coef[e];
  int64_t out = pd->row_beg[r];
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    const double v = w.dense[j];
    int64_t t = pd->col_beg[j];
    while (t < pd->col_end[j] && pd->col_ind[t] != r) ++t;
    run.work += static_cast<uint64_t>(t - pd->col_beg[j] + 2);
    if (std::fabs(v) < kZeroCoef) {
      if (t < pd->col_end[j]) {
        for (int64_t q = t; q + 1 < pd->col_end[j]; ++q) {
          pd->col_ind[q] = pd->col_ind[q + 1];
          pd->col_val[q] = pd->col_val[q + 1];
        }
        --pd->col_end[j];
        run.work += static_cast<uint64_t>(pd->col_end[j] - t);
      }
      --pd->col_active[j];
      if (pd->row_int_count && !continuous(pd->col_type[j])) --pd->row_int_count[r];
      continue;
    }
    if (t < pd->col_end[j]) pd->col_val[t] = v;
    pd->row_ind[out] = j;
    pd->row_val[out] = v;
    ++out;
  }
  pd->row_end[r] = out;
  pd->row_active[r] = static_cast<int32_t>(out - pd->row_beg[r]);
  presolve_row_activity_rounded(pd, r, run.ticks);
  if (!w.collected[r]) {
    w.collected[r] = 1;
    w.next[w.nnext++] = r;
  }
}

// ---------------------------------------------------------------------------
// One examined row.
int examine_row(PackingRun &run, PackingWork &w, int32_t r) {
  PresolveData *pd = run.pd;
  group_row(pd, w, r, &run.work);
  int st = 0;
  if (w.ngroups > 0) {
    const Strengthened s = strengthen(pd, w);
    const char sense = pd->row_sense[r];
    double b = pd->row_rhs[r];
    run.work += static_cast<uint64_t>(3 * w.nent + 1);
    const RowOutcome outcome = classify(sense, b, run.eta, s);
    switch (outcome) {
      case RowOutcome::kRedundant:
        st = presolve_remove_row(run.env, pd, pd->row_beg, pd->row_end, pd->row_ind, pd->row_active, pd->col_active,
                                 r, 1, 1);
        break;
      case RowOutcome::kInfeasible:
        if (r < run.lp->data->nrows)
          if (Channel *ch = pre_findings_channel(run.env, pd))
            msg_printf(ch, "Implied bounds make row '%.255s' infeasible.\n", pre_row_name(run.env, pd, r));
        st = ZRVERR_PRESOLVE_INFEASIBLE;
        break;
      case RowOutcome::kForcedMin:
      case RowOutcome::kForcedMax:
        force_row(run, w, r, outcome == RowOutcome::kForcedMax);
        break;
      case RowOutcome::kOpen: {
        int64_t moved = 0;
        if (pd->bound_strength != 0) {
          if ((sense == 'L' || sense == 'E') && s.min_finite) moved += tighten_side(pd, w, 1, b, s, run.eta);
          if ((sense == 'G' || sense == 'E') && s.max_finite) moved += tighten_side(pd, w, -1, b, s, run.eta);
          run.run_bound_changes += moved;
        }
        if (moved == 0 && pd->coeff_reduce != 0 && sense != 'E') {
          const int sign = sense == 'L' ? 1 : -1;
          if (sign > 0 ? s.max_finite : s.min_finite) {
            const int64_t changes = reduce_coefficients(pd, w, sign, &b, s, run.eta);
            if (changes > 0) {
              run.run_coef_changes += changes;
              write_back(run, w, r, b);
            }
          }
        }
        break;
      }
    }
  }
  for (int32_t e = 0; e < w.nent; ++e) w.dense[w.e_col[e]] = 0.0;
  return st;
}

// The allowance test before row r: true when the pass must stop.
bool allowance_spent(const PackingRun &run) {
  const PresolveData *pd = run.pd;
  const double gains = 40.0 * (pd->cols_removed - run.start_cols_removed) + 1.0 +
                       20.0 * (pd->rows_removed - run.start_rows_removed) + 10.0 * run.run_bound_changes +
                       static_cast<double>(run.run_coef_changes);
  const double d = gains / static_cast<double>(run.examined + 1) + 0.1;
  return static_cast<double>(run.used()) > std::fmin(kMaxAllowanceFactor, d) * run.allowance;
}

// 1 when column j has an active equation among its rows.
bool in_equation(const PresolveData *pd, int32_t j) {
  for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
    const int32_t i = pd->col_ind[k];
    if (pd->row_active[i] > 0 && pd->row_sense[i] == 'E') return true;
  }
  return false;
}

// Applies the working bounds of the pass to the record, in column order:
// integer bounds rounded, a closed range fixes the column, other bounds move
// when they gain more than the rounding slack (each change counted by the
// record's bound-improvement counter).
int apply_bounds(PackingRun &run, PackingWork &w, int keep_substitutable) {
  PresolveData *pd = run.pd;
  for (int32_t t = 0; t < w.ncols; ++t) {
    const int32_t j = w.cols[t];
    if (pd->col_active[j] <= 0) continue;
    double lo = w.lw[j], hi = w.uw[j];
    const double l = pd->col_lb[j], u = pd->col_ub[j];
    run.work += 4;
    if (lo <= l && hi >= u) continue;
    if (!continuous(pd->col_type[j])) {
      if (!pre_lb_inf(lo)) lo = std::ceil(lo - run.tau);
      if (!pre_ub_inf(hi)) hi = std::floor(hi + run.tau);
    }
    if (lo - hi > pd->feas_tol) {
      if (j < pd->orig_col_count)
        if (Channel *ch = pre_findings_channel(run.env, pd))
          msg_printf(ch, "Bound infeasibility column '%.255s'.\n", pre_col_name(run.env, pd, j));
      return ZRVERR_PRESOLVE_INFEASIBLE;
    }
    // A member of a special ordered set keeps zero in its range, so its
    // restriction bits stay true.
    const double t0 = pd->int_tol;
    if (pd->col_keep && (pd->col_keep[j] & PRE_KEEP_SOS) && l <= t0 && u >= -t0 && (lo > t0 || hi < -t0)) {
      w.lw[j] = l, w.uw[j] = u;
      continue;
    }
    w.lw[j] = lo, w.uw[j] = hi;
    const double width = hi - lo;
    if (width < kCloseWidth &&
        (width < kTinyWidth || width * presolve_col_max_abs(pd, j, run.ticks) < kCloseWidth)) {
      const double v = std::fmin(std::fmax(lo, l), u);
      if (v != l) presolve_change_column_bound(pd, j, 'L', run.ticks, v);
      else pd->bound_changes++;
      int st = presolve_fix_column(pd, j, v);
      if (!st) st = presolve_fix_column_at_bound(run.env, pd, j, 0);
      if (st) return st;
      continue;
    }
    if (keep_substitutable && pd->col_active[j] < 4 && in_equation(pd, j)) continue;
    if (lo > l + run.tau) presolve_change_column_bound(pd, j, 'L', run.ticks, lo);
    if (hi < u - run.tau) presolve_change_column_bound(pd, j, 'U', run.ticks, hi);
  }
  return 0;
}

}  // namespace

int mippre_packing_rows(Environment *env, Problem *lp, int keep_substitutable, double *cost) {
  if (!lp || !lp->presolve) return ZRVERR_NO_PROBLEM;
  if (!cost) return ZRVERR_NULL_POINTER;
  PresolveData *pd = lp->presolve;
  if (!pd->is_mip || !pd->col_type) return 0;
  PackingRun run{};
  run.env = env;
  run.lp = lp;
  run.pd = pd;
  run.ticks = lp_ticks(env);
  run.rows = pd->row_count - pd->qp_tail_count;
  run.eta = 100.0 * pd->feas_tol;
  run.tau = std::fmax(1e-5, pd->int_tol);
  const int32_t R = pd->row_count, C = pd->col_count;
  if (run.rows <= 0) {
    presolve_reset_row_activity(pd, run.ticks);
    return 0;
  }

  // Candidate rows: near the changes of earlier reductions when the lists
  // are short enough, else every row.
  PackingWork w;
  w.rows_slab.add(&w.mark, static_cast<uint64_t>(R));
  w.rows_slab.add(&w.cand, static_cast<uint64_t>(R));
  if (!w.rows_slab.allocate()) return ZRVERR_NO_MEMORY;
  int valid = 0;
  if (pd->wl_mode != 0 && pd->wl_b_rows) {
    if (int st = presolve_neighbour_list(&valid, &w.ncand, w.cand, run.rows, C, pd->wl_b_row_count, pd->wl_b_rows,
                                         pd->row_beg, pd->row_end, pd->row_ind, pd->col_beg, pd->col_end,
                                         pd->col_ind, pd->row_active, pd->col_active, 0, run.ticks))
      return st;
  }
  if (!valid) {
    w.ncand = run.rows;
    for (int32_t i = 0; i < run.rows; ++i) w.cand[i] = i;
  }

  std::fill(w.mark, w.mark + R, static_cast<signed char>(0));
  int64_t marked_entries = 0, longest = 1;
  int32_t marked = 0;
  for (int32_t t = 0; t < w.ncand; ++t) {
    const int32_t i = w.cand[t];
    if (pd->row_active[i] <= 0) continue;
    longest = std::max<int64_t>(longest, pd->row_end[i] - pd->row_beg[i]);
    w.mark[i] = packing_mark(pd, i, &run.work);
    if (w.mark[i] != 0) marked_entries += pd->row_end[i] - pd->row_beg[i], ++marked;
  }
  run.charge();
  if (marked == 0) {
    presolve_reset_row_activity(pd, run.ticks);
    return 0;
  }

  // Set-up: marked rows per column, working bounds of the columns of the
  // candidate rows, the per-row and per-entry arrays.
  const uint64_t r64 = static_cast<uint64_t>(R), c64 = static_cast<uint64_t>(C), l64 = static_cast<uint64_t>(longest);
  w.cols_slab.add(&w.share, r64);
  w.cols_slab.add(&w.collected, r64);
  w.cols_slab.add(&w.next, r64);
  w.cols_slab.add(&w.met, r64);
  w.cols_slab.add(&w.cm_start, c64);
  w.cols_slab.add(&w.cm_count, c64);
  w.cols_slab.add(&w.cm_rows, static_cast<uint64_t>(marked_entries));
  w.cols_slab.add(&w.lw, c64);
  w.cols_slab.add(&w.uw, c64);
  w.cols_slab.add(&w.dense, c64);
  w.cols_slab.add(&w.in_cols, c64);
  w.cols_slab.add(&w.handled, c64);
  w.cols_slab.add(&w.cols, c64);
  w.cols_slab.add(&w.e_col, l64);
  w.cols_slab.add(&w.e_coef, l64);
  w.cols_slab.add(&w.e_gid, l64);
  w.cols_slab.add(&w.g_base, l64);
  w.cols_slab.add(&w.g_min, l64);
  w.cols_slab.add(&w.g_max, l64);
  w.cols_slab.add(&w.g_row, l64);
  w.cols_slab.add(&w.g_beg, l64 + 1);
  if (!w.cols_slab.allocate()) return ZRVERR_NO_MEMORY;
  std::fill(w.share, w.share + R, 0);
  std::fill(w.collected, w.collected + R, static_cast<char>(0));
  std::fill(w.dense, w.dense + C, 0.0);
  std::fill(w.in_cols, w.in_cols + C, static_cast<char>(0));
  std::fill(w.handled, w.handled + C, static_cast<char>(0));
  if (valid) {
    for (int32_t t = 0; t < w.ncand; ++t) {
      const int32_t i = w.cand[t];
      if (pd->row_active[i] <= 0) continue;
      for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k) {
        const int32_t j = pd->row_ind[k];
        if (pd->col_active[j] <= 0 || w.in_cols[j]) continue;
        w.in_cols[j] = 1;
        w.cols[w.ncols++] = j;
      }
      run.work += static_cast<uint64_t>(pd->row_end[i] - pd->row_beg[i] + 1);
    }
    sort_int_asc(w.ncols, w.cols, run.ticks);
  } else {
    for (int32_t j = 0; j < C; ++j)
      if (pd->col_active[j] > 0) w.cols[w.ncols++] = j;
  }
  int64_t next_row = 0, entries = 0;
  for (int32_t t = 0; t < w.ncols; ++t) {
    const int32_t j = w.cols[t];
    w.lw[j] = pd->col_lb[j];
    w.uw[j] = pd->col_ub[j];
    w.cm_start[j] = next_row;
    w.cm_count[j] = 0;
    for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
      const int32_t i = pd->col_ind[k];
      if (pd->row_active[i] > 0 && w.mark[i] != 0 && next_row < marked_entries) {
        w.cm_rows[next_row++] = i;
        ++w.cm_count[j];
      }
    }
    run.work += static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j] + 2);
  }
  for (int32_t j = 0; j < C; ++j)
    if (pd->col_active[j] > 0) entries += pd->col_active[j];
  run.work += static_cast<uint64_t>(C);
  run.allowance = kBaseAllowance + kAllowancePerEntry * static_cast<double>(entries);
  run.start_rows_removed = pd->rows_removed;
  run.start_cols_removed = pd->cols_removed;
  run.start_bound_changes = pd->bound_changes;
  run.charge();
  run.start_units = __atomic_load_n(&run.ticks->count, __ATOMIC_RELAXED);

  // Passes: the candidates first, then the rows whose coefficients changed.
  const int32_t *list = w.cand;
  int32_t count = w.ncand;
  bool stopped = false;
  for (int pass = 0; pass < kMaxPasses && count > 0 && !stopped; ++pass) {
    w.nnext = 0;
    const int64_t coef_before = run.run_coef_changes;
    for (int32_t t = 0; t < count; ++t) {
      const int32_t r = list[t];
      if (pd->row_active[r] <= 1 || w.mark[r] != 0) continue;
      if (pd->row_min_inf[r] != 0 && pd->row_max_inf[r] != 0) continue;
      const char s = pd->row_sense[r];
      if (s != 'L' && s != 'G' && s != 'E') continue;
      run.charge();
      if (allowance_spent(run)) {
        stopped = true;
        break;
      }
      ++run.examined;
      if (int st = examine_row(run, w, r)) {
        run.charge();
        return st;
      }
    }
    for (int32_t t = 0; t < w.nnext; ++t) w.collected[w.next[t]] = 0;
    // The rows of the next pass move to the front of the candidate array:
    // the pass over them reads only the front, and collects into next.
    std::copy(w.next, w.next + w.nnext, w.cand);
    list = w.cand;
    count = w.nnext;
    if (int st = apply_bounds(run, w, keep_substitutable)) {
      run.charge();
      return st;
    }
    pd->coefs_changed += run.run_coef_changes - coef_before;
    run.charge();
  }

  if (pd->bound_changes > run.start_bound_changes)
    if (int st = presolve_qp_columns(env, lp)) return st;
  *cost += static_cast<double>(run.used()) / run.allowance;
  presolve_reset_row_activity(pd, run.ticks);
  return 0;
}
