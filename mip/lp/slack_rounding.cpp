// Rounding of zero-cost binary columns through row slacks (see
// slack_rounding.h).
//
// Per cycle (at most kMaxCycles):
//  1. read the basic values, the row statuses and the row slacks; a slack is
//     kept as the room left in the less-or-equal direction (negated for a
//     'G' row), so one test serves both senses;
//  2. pass over the basic candidates until a pass moves nothing: a column
//     goes up when every row it sits in has room for the move, else down
//     when that has room; an 'E' or ranged row blocks both ways; each move
//     takes its share of the rooms;
//  3. a cycle whose moves all land in basic rows changes no nonbasic value,
//     so the basic solution cannot show them: the pass ends with the LP as
//     it was;
//  4. otherwise the moved columns are pinned at their new bounds, the LP is
//     re-solved from its basis by the dual simplex, the pins are lifted
//     (their node bounds come back) and the primal simplex confirms the
//     vertex under the node's own bounds;
//  5. a cycle ends the pass when it touched as many nonbasic rows as it moved
//     columns (each move swapped one row into the basis).
// A solve that fails, or that ends away from the objective the pass started
// with, puts the saved basis back and re-solves the LP as it was solved
// before; its negated status is the pass's answer.
#include "mip/lp/slack_rounding.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "lp/optimizer_entries.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr int kMaxCycles = 10;
// The objective of the LP after a pass may differ from the one before by
// this much, relative to its size.
constexpr double kObjectiveKept = 1e-9;

// The work arrays of one pass, in one block freed on every return.
struct SlackWork {
  MemSlab slab;
  double *x = nullptr;         // n column values
  double *room = nullptr;      // m rooms in the less-or-equal direction
  int32_t *cstat = nullptr;    // n column statuses
  int32_t *rstat = nullptr;    // m row statuses
  int32_t *saved_c = nullptr;  // n column statuses of the basis at entry
  int32_t *saved_r = nullptr;  // m row statuses of the basis at entry
  int32_t *mark = nullptr;     // m: row touched in this cycle
  int32_t *moved = nullptr;    // n restore list: columns
  char *kind = nullptr;        // n restore list: bound kind to put back
  double *value = nullptr;     // n restore list: value to put back
  int32_t nmoved = 0;

  bool take(int32_t n, int32_t m) {
    const uint64_t un = uint64_t(n > 0 ? n : 1), um = uint64_t(m > 0 ? m : 1);
    slab.add(&x, un), slab.add(&value, un), slab.add(&room, um);
    slab.add(&cstat, un), slab.add(&saved_c, un), slab.add(&moved, un);
    slab.add(&rstat, um), slab.add(&saved_r, um), slab.add(&mark, um);
    slab.add(&kind, un);
    return slab.allocate();
  }
};

bool is_candidate(const LpData *d, const char *ctype, const SlackWork &w, int32_t j, double tol, double feas) {
  if (ctype[j] != 'B' || d->obj[j] != 0.0 || w.cstat[j] != 1) return false;
  const double v = w.x[j];
  return v > tol && v < 1.0 - tol && v > feas && v < 1.0 - feas;
}

// The column's coefficient in its k-th entry, unscaled.
double entry_value(const Problem *lp, int32_t j, int64_t k) {
  const LpData *d = lp->data;
  double a = d->matval[k];
  if (lp_is_scaled(lp)) a *= d->rowscale[d->matind[k]] * d->colscale[j];
  return a;
}

// The LP's objective, or NaN when it holds no solution.
double objective_of(Environment *env, Problem *lp) {
  double value = 0.0;
  if (soln_solution(env, lp, nullptr, &value, nullptr, nullptr, nullptr, nullptr) != 0) return std::nan("");
  return value;
}

bool optimal(const Problem *lp) { return lp->solstat == ZRV_STAT_OPTIMAL; }

// One pass of moves over the candidates (repeated until nothing moves);
// appends to the restore list and marks the nonbasic rows the moves change.
// Returns the number of moves; *touched receives the nonbasic rows marked.
int32_t plan_moves(Problem *lp, const char *ctype, double tol, double feas, SlackWork *w, int32_t *touched,
                   uint64_t *work) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  int32_t moves = 0;
  *touched = 0;
  for (bool again = true; again;) {
    again = false;
    for (int32_t j = 0; j < n; ++j) {
      if (!is_candidate(d, ctype, *w, j, tol, feas)) continue;
      const double v = w->x[j];
      bool up = true, down = true;
      const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
      for (int64_t k = beg; k < end && (up || down); ++k) {
        const int32_t i = d->matind[k];
        const char s = d->sense[i];
        if (s != 'L' && s != 'G') {
          up = down = false;
          break;
        }
        double a = entry_value(lp, j, k);
        if (s == 'G') a = -a;
        if (a > 0 && w->room[i] < a * (1.0 - v)) up = false;
        if (a < 0 && w->room[i] < -a * v) down = false;
      }
      *work += uint64_t(end - beg) + 1;
      if (!up && !down) continue;
      const double delta = up ? 1.0 - v : -v;
      w->moved[w->nmoved] = j;
      w->kind[w->nmoved] = up ? 'L' : 'U';
      w->value[w->nmoved] = up ? 0.0 : 1.0;
      ++w->nmoved;
      w->x[j] = up ? 1.0 : 0.0;
      w->cstat[j] = up ? 2 : 0;  // no longer a candidate
      for (int64_t k = beg; k < end; ++k) {
        const int32_t i = d->matind[k];
        double a = entry_value(lp, j, k);
        if (d->sense[i] == 'G') a = -a;
        w->room[i] -= a * delta;
        if (w->rstat[i] != 1 && !w->mark[i]) {
          w->mark[i] = 1;
          ++*touched;
        }
      }
      ++moves;
      again = true;
    }
  }
  return moves;
}

// Pins the moved columns at their new bound (both bounds there).
int pin_moved(Environment *env, Problem *lp, const SlackWork &w, int32_t from) {
  for (int32_t k = from; k < w.nmoved; ++k) {
    const char kind = w.kind[k] == 'L' ? 'L' : 'U';  // the side that moves
    const double to = w.kind[k] == 'L' ? 1.0 : 0.0;
    if (int st = chg_bds(env, lp, 1, &w.moved[k], &kind, &to)) return st;
  }
  return 0;
}

// Puts the node bounds of the moved columns back; a change that fails
// stays on the list for the next attempt.
int restore_bounds(Environment *env, Problem *lp, SlackWork *w) {
  int first = 0;
  int32_t kept = 0;
  for (int32_t k = 0; k < w->nmoved; ++k) {
    const int st = chg_bds(env, lp, 1, &w->moved[k], &w->kind[k], &w->value[k]);
    if (!st) continue;
    if (!first) first = st;
    w->moved[kept] = w->moved[k];
    w->kind[kept] = w->kind[k];
    w->value[kept] = w->value[k];
    ++kept;
  }
  w->nmoved = kept;
  return first;
}

// The LP method code that solved the LP last, as the method switch reads it.
int32_t last_method(Environment *env, Problem *lp) {
  int method = 0, type = 0, pfeas = 0, dfeas = 0;
  if (soln_info(env, lp, &method, &type, &pfeas, &dfeas) != 0) return 0;
  return method >= 1 && method <= 6 ? method : 0;
}

// The repair: the basis of the entry back, the node bounds back, the LP
// solved again the way it was solved before (the method set in the pass's
// scope). The negated status of that solve (already reported).
int repair(Environment *env, Problem *lp, SlackWork *w, bool have_basis, int32_t method, ParamRunScope *scope) {
  restore_bounds(env, lp, w);
  if (have_basis) lp_copybase(env, lp, w->saved_c, w->saved_r);
  scope->set(kParamLpmethod, method);
  const int st = entry_lp_optimize(env, lp, nullptr);
  return st ? -err_report_env(env, st) : 0;
}

}  // namespace

int lp_count_fractional(int n, const char *ctype, const double *x, double tol) {
  int count = 0;
  for (int j = 0; j < n; ++j) {
    if (!ctype || ctype[j] == 'C') continue;
    const double f = x[j] - std::floor(x[j]);
    if (f > tol && f < 1.0 - tol) ++count;
  }
  return count;
}

int lp_slack_round_binaries(Environment *env, Problem *lp, const char *ctype, double tol) {
  if (!env || !lp_is_valid(lp) || !ctype || !std::isfinite(tol) || tol < 0.0 || tol >= 0.5) return 0;
  if (!optimal(lp) || !lp_has_basic_solution(lp) || !lp->solution || !lp->solution->head) return 0;
  if (lp_is_qp(lp) || lp_is_qcp(lp)) return 0;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (n <= 0 || m <= 0) return 0;

  SlackWork w;
  if (!w.take(n, m)) return 0;  // nothing changed: the LP keeps its solution
  const double feas = kParamEprhs.get(env);
  if (soln_get_x(env, lp, w.x, 0, n - 1) != 0) return 0;
  const bool have_basis = query_get_base(env, lp, w.saved_c, w.saved_r) == 0;
  if (!have_basis) return 0;
  std::memcpy(w.cstat, w.saved_c, sizeof(int32_t) * size_t(n));
  int32_t candidates = 0;
  for (int32_t j = 0; j < n; ++j)
    if (is_candidate(d, ctype, w, j, tol, feas)) ++candidates;
  tick_add(lp_ticks(env), uint64_t(n));
  if (candidates == 0) return 0;

  const double start_obj = objective_of(env, lp);
  if (!std::isfinite(start_obj)) return 0;
  const double allowed = kObjectiveKept * std::max(1.0, std::fabs(start_obj));
  const int32_t method = last_method(env, lp);
  ParamRunScope scope(env);
  scope.set(kParamAdvind, 1);
  auto kept = [&] { return optimal(lp) && std::fabs(objective_of(env, lp) - start_obj) <= allowed; };

  uint64_t work = 0;
  for (int cycle = 0; cycle < kMaxCycles; ++cycle) {
    if (cycle > 0) {
      if (soln_get_x(env, lp, w.x, 0, n - 1) || query_get_base(env, lp, w.cstat, w.rstat))
        return repair(env, lp, &w, have_basis, method, &scope);
    } else {
      std::memcpy(w.rstat, w.saved_r, sizeof(int32_t) * size_t(m));
    }
    if (soln_get_slack(env, lp, w.room, 0, m - 1)) return repair(env, lp, &w, have_basis, method, &scope);
    for (int32_t i = 0; i < m; ++i) {
      if (d->sense[i] == 'G') w.room[i] = -w.room[i];
      w.mark[i] = 0;
    }
    work += uint64_t(m);
    w.nmoved = 0;
    int32_t touched = 0;
    const int32_t moves = plan_moves(lp, ctype, tol, feas, &w, &touched, &work);
    tick_add(lp_ticks(env), work);
    work = 0;
    // Nothing moved, or the moves sit in basic rows only: the LP and its
    // bounds stay as they are.
    if (moves == 0 || touched == 0) break;

    if (pin_moved(env, lp, w, 0)) return repair(env, lp, &w, have_basis, method, &scope);
    int st = entry_dual_simplex(env, lp, nullptr);
    const bool pinned_ok = st == 0 && kept();
    if (restore_bounds(env, lp, &w) || !pinned_ok) return repair(env, lp, &w, have_basis, method, &scope);
    st = entry_primal_simplex(env, lp, nullptr);
    if (st != 0 || !kept()) return repair(env, lp, &w, have_basis, method, &scope);
    if (touched == moves) break;
  }
  return 0;
}
