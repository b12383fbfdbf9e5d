// Slack rounding (method id 2): the fractional integer columns of the node
// LP solution are rounded one by one, each in a direction in which every
// row it touches still has room, counting the room the rows' singleton
// columns can give; when every one could be rounded, the integer columns
// are fixed there and the LP over the rest decides. When both directions
// fit, the one that raises the objective is taken: the LP solution already
// sits at the cheapest side, and the other direction leaves the LP a point
// it could have reached itself.
#include <cmath>
#include <cstring>

#include "mip/heur/heuristic_services.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/blockpool.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

constexpr double kNone = 1e75;

// A row whose activity may not move either way.
bool fixed_activity(char sense) { return sense != 'L' && sense != 'G'; }

struct SlackRounding {
  const HeurContext *ctx;
  const LpData *d;
  int32_t n, m;
  double s, eps, tol;
  const double *wlb, *wub;
  double *x = nullptr, *slack = nullptr, *up = nullptr, *down = nullptr;
  int32_t *first = nullptr, *next = nullptr;
  double z = 0.0;
  uint64_t work = 0;

  int64_t begin(int32_t j) const { return d->matbeg[j]; }
  int64_t end(int32_t j) const { return d->matbeg[j] + d->matcnt[j]; }
  // The coefficient of entry k read as in an at-most row.
  double normalised(int64_t k) const { return d->sense[d->matind[k]] == 'G' ? -d->matval[k] : d->matval[k]; }
  double cost(int32_t j) const { return s * d->obj[j]; }
  bool integer(int32_t j) const { return d->ctype[j] != 'C'; }
  double fraction(int32_t j) const { return x[j] - std::floor(x[j] + eps); }
  bool fractional(double f) const { return eps < f && f < 1.0 - eps; }
  bool outside(int32_t j) const { return x[j] < wlb[j] || x[j] > wub[j]; }

  void init_rows(const double *activity) {
    for (int32_t i = 0; i < m; ++i) {
      const char sense = d->sense[i];
      slack[i] = d->rhs[i] - activity[i];
      if (sense == 'G') slack[i] = -slack[i];
      up[i] = fixed_activity(sense) ? 0.0 : slack[i];
      down[i] = fixed_activity(sense) ? 0.0 : kNone;
      first[i] = -1;
    }
  }

  // Singleton columns are linked per row (the row's last column first) and
  // add the room they can give.
  void link_singletons() {
    for (int32_t j = 0; j < n; ++j) {
      next[j] = -1;
      if (d->matcnt[j] != 1) continue;
      const int64_t k = begin(j);
      const int32_t r = d->matind[k];
      const double a = normalised(k);
      next[j] = first[r];
      first[r] = j;
      if (a <= 0) {
        up[r] += (wub[j] - x[j]) * (-a);
        if (down[r] != kNone) down[r] += (x[j] - wlb[j]) * (-a);
      } else {
        up[r] += (x[j] - wlb[j]) * a;
        if (down[r] != kNone) down[r] += (wub[j] - x[j]) * a;
      }
    }
    work += static_cast<uint64_t>(n);
  }

  // The singleton columns of row r absorb the activity change delta as far
  // as their bounds let them.
  void absorb(int32_t r, double delta) {
    for (int32_t k = first[r]; k >= 0 && std::fabs(delta) >= tol; k = next[k]) {
      const double b = normalised(begin(k));
      if (b == 0.0) continue;
      double u = -delta / b;
      if (x[k] + u > wub[k] + tol) u = wub[k] - x[k];
      else if (x[k] + u < wlb[k] - tol) u = wlb[k] - x[k];
      if (u == 0.0) continue;
      x[k] += u;
      delta += b * u;
      z += cost(k) * u;
      work += 4;
    }
  }

  // The first pass over the integer columns of several entries: false at
  // the first column that cannot be rounded.
  bool round_columns() {
    for (int32_t j = 0; j < n; ++j) {
      if (!integer(j) || d->matcnt[j] <= 1) continue;
      const double f = fraction(j);
      if (!fractional(f)) continue;
      if (outside(j)) return false;
      bool can_up = true, can_down = true;
      for (int64_t k = begin(j); k < end(j); ++k) {
        const int32_t r = d->matind[k];
        const double a = normalised(k);
        if (a > 0) {
          can_up = can_up && a * (1.0 - f) <= up[r] + tol;
          can_down = can_down && a * f <= down[r] + tol;
        } else {
          can_up = can_up && a * (f - 1.0) <= down[r] + tol;
          can_down = can_down && -a * f <= up[r] + tol;
        }
      }
      work += 4 * static_cast<uint64_t>(end(j) - begin(j));
      double t;
      if (can_up && can_down) t = cost(j) > 0 ? 1.0 - f : -f;  // the direction that raises the objective
      else if (can_up) t = 1.0 - f;
      else if (can_down) t = -f;
      else return false;
      if (t == 0.0) continue;
      x[j] += t;
      z += cost(j) * t;
      for (int64_t k = begin(j); k < end(j); ++k) {
        const int32_t r = d->matind[k];
        const double dr = normalised(k) * t;
        if (dr > 0) up[r] -= dr;
        if (dr < 0 && down[r] != kNone) down[r] += dr;
        if (!fixed_activity(d->sense[r]) && slack[r] > dr - tol) slack[r] -= dr;
        else absorb(r, dr);
      }
      work += 4 * static_cast<uint64_t>(end(j) - begin(j));
    }
    return true;
  }

  // The second pass over the integer singleton columns.
  bool round_singletons() {
    for (int32_t j = 0; j < n; ++j) {
      if (!integer(j) || d->matcnt[j] != 1) continue;
      const double f = fraction(j);
      if (!fractional(f)) continue;
      const int64_t k = begin(j);
      const int32_t r = d->matind[k];
      if (outside(j) || fixed_activity(d->sense[r])) return false;
      const double a = normalised(k);
      double t;
      if (a <= 0 || a * (1.0 - f) <= slack[r] + tol) t = 1.0 - f;
      else if (a >= 0 || -a * f <= slack[r] + tol) t = -f;
      else return false;
      x[j] += t;
      z += cost(j) * t;
      slack[r] -= a * t;
      work += 4;
    }
    return true;
  }
};

int slack_rounding(const HeurContext *ctx, int32_t *found, double *objective) {
  MipControl *control = heur_control(ctx);
  Environment *env = ctx->env;
  const LpData *d = ctx->mip_problem->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (n <= 0 || !d->ctype || !d->matbeg || !d->matcnt || ctx->lp->data->ncols < n || ctx->lp->data->nrows < m)
    return 0;
  const double cutoff = ctx->solve->incumbent ? incumbent_heuristic_cutoff(ctx->solve->incumbent) : kNone;
  double lp_z = kNone;
  if (int st = mip_solve_lp(env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, d->ctype, control->node_alg, nullptr,
                            nullptr, nullptr, &lp_z, control->node_x))
    return st;
  if (!lp_solution_is_optimal(ctx->lp)) return 0;

  BlockCacheArrays cache(env->block_cache);
  SlackRounding sr{ctx, d, n, m, d->objsense < 0 ? -1.0 : 1.0, control->epint, kParamEprhs.get(env),
                   heur_work_lb(ctx), heur_work_ub(ctx)};
  sr.x = cache.take<double>(n);
  sr.slack = cache.take<double>(m);
  sr.up = cache.take<double>(m);
  sr.down = cache.take<double>(m);
  sr.first = cache.take<int32_t>(m);
  sr.next = cache.take<int32_t>(n);
  double *activity = cache.take<double>(m);
  if (!sr.x || !sr.slack || !sr.up || !sr.down || !sr.first || !sr.next || !activity) return ZRVERR_NO_MEMORY;
  if (int st = soln_get_x(env, ctx->lp, sr.x, 0, n - 1)) return st;
  if (m > 0)
    if (int st = soln_get_ax(env, ctx->lp, activity, 0, m - 1)) return st;
  sr.z = lp_z;
  sr.init_rows(activity);
  sr.link_singletons();
  const bool rounded = sr.round_columns() && sr.round_singletons();
  tick_add(env_counter(env), sr.work);
  if (!rounded || !(sr.z < cutoff)) return 0;

  // Every fractional column found its direction: the LP over the rest.
  if (int st = mip_solve_lp(env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, d->ctype, control->node_alg, nullptr,
                            nullptr, nullptr, &lp_z, control->node_x))
    return st;
  if (!lp_solution_is_optimal(ctx->lp)) return 0;
  if (int st = heur_pack_node(ctx)) return st;
  const int status = heur_fix_and_solve(ctx, sr.x, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, found, nullptr,
                                        objective);
  return heur_restore_node_lp(ctx, 0, status);
}

int run_slack_rounding(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (int st = heur_check_context(ctx)) return st;
  MipControl *control = heur_control(ctx);
  ++control->heur_nesting;
  const int status = slack_rounding(ctx, found, objective);
  --control->heur_nesting;
  return status;
}

const HeurMethodEntry kSlackRounding{MIP_HEUR_SLACK_ROUNDING, "slack rounding", run_slack_rounding};
const HeurMethodRegistration registration{&kSlackRounding};

}  // namespace
