// Binary fix-and-propagate: scores, the five fixing phases and the sub-MIP
// over what is left.
#include "mip/heur/binary_fix_propagate.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/data/row_activity.h"
#include "mip/heur/fix_propagate_engine.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/submip_indicators.h"
#include "mip/heur/submip_watch.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/submip_build.h"
#include "mip/run/submip_params.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kTight = 1e-13;     // a row is tight within this
constexpr double kFree = 1e-10;      // a column whose bounds differ by more is free
constexpr double kMinScore = 64.0;   // up x down must exceed this for the first list
constexpr double kDropFactor = 1.5;  // the first list is cut at a drop of this factor

struct Scores {
  std::vector<double> up, down;
};

bool binary(const char *types, int32_t j) { return types[j] == 'B'; }

// Up and down scores over the MIP problem's own bounds: each fixing that
// makes a row tight adds the other entries of the row, which it forces.
void score_columns(const FixPropState *s, const LpData *d, Scores *sc, TickCounter *ticks) {
  const PropWork &w = s->work;
  const int32_t n = s->n, m = s->m;
  std::vector<double> min_act(m), max_act(m);
  std::vector<int32_t> min_inf(m), max_inf(m);
  uint64_t visited = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int64_t len = w.row_end[i] - w.row_begin[i];
    const int32_t *cols = w.row_cols + w.row_begin[i];
    const double *vals = w.row_values + w.row_begin[i];
    double neg = 0.0;
    prop_row_min_activity(-1, len, cols, vals, d->lb, d->ub, 0, &min_act[i], &min_inf[i], nullptr);
    prop_row_min_activity(-1, len, cols, vals, d->lb, d->ub, 1, &neg, &max_inf[i], nullptr);
    max_act[i] = -neg;
    visited += static_cast<uint64_t>(2 * len);
  }
  sc->up.assign(n, 0.0);
  sc->down.assign(n, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    if (!binary(d->ctype, j) || !(d->ub[j] - d->lb[j] > kFree)) continue;
    double up = 1.0, down = 1.0;
    for (int64_t k = w.col_begin[j]; k < w.col_end[j]; ++k) {
      const int32_t i = w.col_rows[k];
      if (i < 0 || i >= m) continue;
      const double a = w.col_values[k], b = w.row_rhs[i];
      const double others = static_cast<double>(w.row_end[i] - w.row_begin[i] - 1);
      const char sense = w.row_senses[i];
      if ((sense == 'L' || sense == 'E') && min_inf[i] == 0) {
        const double lo = min_act[i];
        if (a > 0 && lo + a >= b - kTight) up += others;
        if (a < 0 && lo - a >= b - kTight) down += others;
      }
      if ((sense == 'G' || sense == 'E') && max_inf[i] == 0) {
        const double hi = max_act[i];
        if (a < 0 && hi + a <= b + kTight) up += others;
        if (a > 0 && hi - a <= b + kTight) down += others;
      }
    }
    visited += static_cast<uint64_t>(w.col_end[j] - w.col_begin[j]);
    sc->up[j] = up;
    sc->down[j] = down;
  }
  tick_add(ticks, visited);
}

// One column fixed in the direction its scores point to (reverse: the
// other way); equal scores leave it.
int fix_by_score(FixPropState *s, const Scores &sc, int32_t j, bool reverse, int64_t limit) {
  if (!(s->upper[j] > s->lower[j]) || sc.up[j] == sc.down[j]) return 0;
  const bool up = (sc.up[j] > sc.down[j]) != reverse;
  const int32_t c = s->n * (up ? FIXPROP_UP : FIXPROP_DOWN) + j;
  return fixprop_fix_list(s, &c, 1, limit, nullptr, kNone, FIXPROP_COUNT_FIXED);
}

// Phases 2 to 5: the free binaries with a score above 1, keyed by column
// length (ascending) or by up x down (descending), fixed until the count
// of fixed columns reaches target.
int phase(FixPropState *s, const Scores &sc, const LpData *d, bool by_product, bool reverse, int64_t target,
          std::vector<int32_t> *list, std::vector<double> *key) {
  list->clear();
  key->clear();
  for (int32_t j = 0; j < s->n; ++j) {
    if (!binary(d->ctype, j) || !(s->upper[j] > s->lower[j]) || !(sc.up[j] > 1 || sc.down[j] > 1)) continue;
    list->push_back(j);
    key->push_back(by_product ? sc.up[j] * sc.down[j] : static_cast<double>(d->matend[j] - d->matbeg[j]));
  }
  const int64_t count = static_cast<int64_t>(list->size());
  if (by_product) sort_dbl_int_desc(count, key->data(), list->data(), s->ticks);
  else sort_dbl_int_asc(count, key->data(), list->data(), s->ticks);
  for (int64_t k = 0; k < count && s->fixed < target && s->marker == FIXPROP_FEASIBLE; ++k)
    if (int st = fix_by_score(s, sc, (*list)[k], reverse, target)) return st;
  return 0;
}

// The point from the working bounds (and the sub-MIP over the free columns
// when one is built) into point: integer columns take their sub-MIP value
// or their fixed value; continuous ones keep what point holds. *none 1 when
// the sub-MIP found nothing or the neighbourhood is infeasible.
int complete_point(const HeurContext *ctx, MipControl *control, const FixPropState *s, double *point, bool *none) {
  *none = true;
  Environment *env = ctx->env;
  const LpData *d = ctx->mip_problem->data;
  const int32_t n = s->n;
  int st = 0;
  ClonedEnv owned(env, &st);
  if (!owned.env) return st ? st : ZRVERR_NO_MEMORY;
  heur_submip_watch_attach(owned.env);
  Environment *child = owned.env;
  std::vector<int32_t> colmap(n, -1);
  Problem *sub = nullptr;
  int infeasible = 0;
  int32_t kept = 0;
  // The state's bounds with the fixings the indicator table implies; the
  // table's open entries go into the sub-MIP.
  std::vector<double> lower(s->lower, s->lower + n), upper(s->upper, s->upper + n);
  const IndicatorData *table = lp_indicator_data(ctx->mip_problem);
  const double eprhs = kParamEprhs.get(env);
  if ((st = heur_submip_indicator_bounds(table, n, lower.data(), upper.data(), eprhs, &infeasible))) return st;
  if (!infeasible)
    st = heur_submip_build(env, child, ctx->mip_problem, ctx->mip_problem, &sub, d->sos, control->epint, nullptr,
                           d->ctype, d->obj, lower.data(), upper.data(), nullptr, nullptr, 0, 0, 0, colmap.data(),
                           &kept, nullptr, &infeasible);
  if (!st && !infeasible)
    st = heur_submip_indicator_table(child, table, sub, n, colmap.data(), lower.data(), upper.data(), eprhs,
                                     &infeasible);
  if (st || infeasible) {
    if (sub) lp_free(child, &sub);
    return st;
  }
  std::vector<double> subx;
  if (sub) {
    {
      ParamRunScope scope(child);
      if (!st) st = scope.set(kParamScrind, 0);
      if (!st) st = msg_set_log_file(child, nullptr);
      if (!st) st = scope.set(kParamIntsollim, int64_t{1});
      if (!st) st = scope.set(kParamNodelim, control->submip_node_lim);
      if (!st) {
        heur_submip_base_params(child, &scope);
        submip_no_solution_pool(child);
        const int run = entry_mip_optimize(child, sub, nullptr);
        // A sub-MIP that ran into its limits is no failure of the
        // heuristic; only a point read back counts.
        if (run == ZRVERR_NO_MEMORY) st = run;
      }
      const int32_t sn = sub->data ? sub->data->ncols : 0;
      if (!st && sn > 0) {
        subx.assign(sn, 0.0);
        if (soln_get_x(child, sub, subx.data(), 0, sn - 1) != 0) subx.clear();
      }
    }
    lp_free(child, &sub);
    if (st || subx.empty()) return st;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (d->ctype[j] == 'C') continue;
    point[j] = !subx.empty() && colmap[j] >= 0 ? subx[colmap[j]] : lower[j];
  }
  *none = false;
  return 0;
}

// The phases and the hand-over; *touched becomes true once the node LP was
// changed.
int search(const HeurContext *ctx, MipControl *control, int32_t *found, double *objective, bool *touched) {
  const LpData *d = ctx->mip_problem->data;
  const int32_t n = d->ncols;
  FixPropOwner guard;
  FixPropState *s = &guard.s;
  if (int st = fixprop_init(s, ctx->env, ctx->solve, control, ctx->mip_problem, ctx->lp, ctx->search_ctype, nullptr,
                            0.0, 0))
    return st;
  fixprop_queue_all_rows(s);
  if (fixprop_propagate(s, kNone, control->epint) != FIXPROP_FEASIBLE) return 0;
  for (int32_t j = 0; j < n; ++j)
    if (d->ctype[j] != 'C' && s->lower[j] == s->upper[j]) ++s->fixed;

  Scores sc;
  score_columns(s, d, &sc, s->ticks);
  std::vector<int32_t> list;
  std::vector<double> key;
  for (int32_t j = 0; j < n; ++j) {
    const double product = sc.up[j] * sc.down[j];
    if (product > kMinScore) list.push_back(j), key.push_back(product);
  }
  if (list.empty()) return 0;
  const int64_t len = static_cast<int64_t>(list.size());
  sort_dbl_int_desc(len, key.data(), list.data(), s->ticks);
  const int64_t w = heur_binary_fix_head(key.data(), len);
  // Phase 1: the head of the first list.
  const int64_t walk = w * 6 / 10, target1 = w * 3 / 4;
  for (int64_t k = 0; k < walk && s->fixed < target1 && s->marker == FIXPROP_FEASIBLE; ++k)
    if (int st = fix_by_score(s, sc, list[k], false, target1)) return st;
  // Phases 2 to 5, each to a deeper share of the columns.
  struct Phase {
    bool by_product, reverse;
    int64_t target;
  } const phases[] = {{false, false, n / 2},
                      {true, true, static_cast<int64_t>(0.6 * n)},
                      {false, true, static_cast<int64_t>(0.8 * n)},
                      {false, false, static_cast<int64_t>(0.9 * n)}};
  for (const Phase &p : phases) {
    // An infeasible state ends the search: on a binary program it has no
    // completion, and on others the phases fix nothing more.
    if (s->marker != FIXPROP_FEASIBLE) break;
    if (int st = phase(s, sc, d, p.by_product, p.reverse, p.target, &list, &key)) return st;
  }
  if (s->marker != FIXPROP_FEASIBLE) return 0;
  int64_t fixed = 0;
  for (int32_t j = 0; j < n; ++j)
    if (s->lower[j] == s->upper[j]) ++fixed;
  if (fixed <= int64_t{3} * n / 4) return 0;

  // Continuous columns start from the node LP's values.
  std::vector<double> point(control->node_x, control->node_x + n);
  bool none = true;
  if (int st = complete_point(ctx, control, s, point.data(), &none)) return st;
  if (none) return 0;
  *touched = true;
  int32_t got = 0;
  double value = kNone;
  const int st = heur_fix_and_solve(ctx, point.data(), 0, 0, nullptr, 0, nullptr, nullptr, nullptr, &got, nullptr, &value);
  if (got) *found = 1, *objective = value;
  return st;
}

}  // namespace

int64_t heur_binary_fix_head(const double *keys, int64_t count) {
  for (int64_t k = 0; k + 1 < count; ++k)
    if (keys[k] > kDropFactor * keys[k + 1]) return k + 1;
  return count;
}

int heur_binary_fix_propagate(const HeurContext *ctx, int32_t *found, double *objective) {
  MipControl *control = heur_control(ctx);
  if (!ctx || !ctx->env || !ctx->solve || !control || !control->node_x || !ctx->mip_problem ||
      !ctx->mip_problem->data || !ctx->mip_problem->data->ctype || !ctx->lp || !ctx->lp->data || !found ||
      !objective)
    return ZRVERR_NULL_POINTER;
  if (control->heur.binary_fix_propagate == 0) return 0;
  *found = 0;
  *objective = kNone;
  const int32_t n = ctx->mip_problem->data->ncols;
  if (n <= 0 || ctx->lp->data->ncols < n) return 0;
  HeurNestingGuard nesting(control);
  // The node LP as it is now comes back when the heuristic changed it.
  HeurLpSnapshot snap;
  if (int st = heur_lp_snapshot_take(ctx, &snap)) return st;
  bool touched = false;
  int status = 0;
  try {
    status = search(ctx, control, found, objective, &touched);
  } catch (const std::bad_alloc &) {
    status = ZRVERR_NO_MEMORY;
  }
  if (touched) return heur_lp_snapshot_restore(ctx, &snap, status);
  heur_lp_snapshot_free(&snap);
  return status;
}
