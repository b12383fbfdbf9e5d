// The propagation dive. It works on private copies of the node's bounds:
// each fixing is propagated by the node bound-propagation engine on the
// MIP problem's row copy (no matrix is copied), and a fixing that empties
// the box is taken back by restoring both bound arrays from their copies.
// The node LP itself is touched only once every integer column is fixed,
// for the final solve, and heur_restore_node_lp brings it back afterwards.
#include "mip/heur/propagation_dive.h"

#include <cmath>
#include <cstring>

#include "mip/heur/heuristic_services.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/prop/bound_propagation.h"
#include "mip/prop/node_presolve.h"
#include "mip/run/control_record.h"
#include "mip/run/propagation_view.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "solution/query.h"

namespace {

constexpr double kNone = 1e75;
// A domain narrower than this is fixed.
constexpr double kFixedWidth = 1e-10;
// The termination test runs every this many fixings.
constexpr int64_t kTestEvery = 10;


using DblArray = ScratchArray<double>;
using IntArray = ScratchArray<int32_t>;

bool integral_column(const char *types, int32_t j) { return types && types[j] != 'C'; }

// Drops the fixed columns from the list; the count left.
int32_t drop_fixed(int32_t *cols, int32_t count, const double *lower, const double *upper) {
  int32_t kept = 0;
  for (int32_t k = 0; k < count; ++k)
    if (upper[cols[k]] - lower[cols[k]] > kFixedWidth) cols[kept++] = cols[k];
  return kept;
}

}  // namespace

int32_t heur_narrowest_column(const int32_t *cols, int32_t count, const double *lower, const double *upper,
                              const double *obj) {
  int32_t best = -1;
  double best_width = 0.0, best_cost = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = cols[k];
    const double width = upper[j] - lower[j], cost = std::fabs(obj[j]);
    if (best < 0 || width < best_width || (width == best_width && cost < best_cost)) {
      best = j;
      best_width = width;
      best_cost = cost;
    }
  }
  return best;
}

int heur_propagation_dive(const HeurContext *ctx, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  MipControl *control = heur_control(ctx);
  if (!ctx || !ctx->env || !ctx->solve || !control || !control->node_x) return ZRVERR_NULL_POINTER;
  if (!ctx->mip_problem || !ctx->mip_problem->data || !ctx->lp || !ctx->lp->data) return ZRVERR_NO_PROBLEM;
  Environment *env = ctx->env;
  MipSolveRecord *solve = ctx->solve;
  Problem *lp = ctx->lp;
  const LpData *d = ctx->mip_problem->data;
  const int32_t n = d->ncols;
  if (n <= 0 || lp->data->ncols < n) return n <= 0 ? 0 : ZRVERR_BAD_ARGUMENT;
  // The node can be packed and rebuilt only through the search's
  // operations; without a node the root bounds are the node.
  const bool can_pack = ctx->search && ctx->search->pack_node;
  if (ctx->node && !can_pack) return ZRVERR_UNSUPPORTED;
  const char *types = ctx->search_ctype ? ctx->search_ctype : d->ctype;
  if (!types) return 0;
  // The engine works on the solve record's row copy of this problem.
  if (d->nrows > 0 && (solve->rw_rows != d->nrows || solve->rw_cols != n)) return 0;

  HeurNestingGuard nesting(control);
  TickCounter *ticks = env_counter(env);
  uint64_t work = 0;

  DblArray lower(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  DblArray upper(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  DblArray x(control, lp->data->ncols, mip_scratch_get_dbl, mip_scratch_put_dbl);
  DblArray saved_lower(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  DblArray saved_upper(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  IntArray cols(control, n, mip_scratch_get_int, mip_scratch_put_int);
  IntArray lower_changed(control, n, mip_scratch_get_int, mip_scratch_put_int);
  IntArray upper_changed(control, n, mip_scratch_get_int2, mip_scratch_put_int2);
  if (!lower.data || !upper.data || !x.data || !saved_lower.data || !saved_upper.data || !cols.data ||
      !lower_changed.data || !upper_changed.data)
    return ZRVERR_NO_MEMORY;

  // The node LP's solution: nothing to do on a node that is not optimal.
  double z = kNone;
  if (int st = mip_solve_lp(env, solve, lp, ctx->mip, ctx->buffer, d->ctype, control->node_alg, nullptr, nullptr,
                            nullptr, &z, x.data))
    return st;
  if (!lp_solution_is_optimal(lp)) return 0;
  if (ctx->node)
    if (int st = ctx->search->pack_node(env, lp, ctx->mip, d->ctype, ctx->node)) return st;

  int status = 0;
  bool all_fixed = false;
  {
    PropWork w;
    mipdata_propagator_init(&w, ctx->mip_problem, solve, control, lower.data, upper.data, d->sense);
    status = prop_get_node_bounds(env, solve, lp, control, d->ctype, control->node_id, lower.data, upper.data, 0,
                                  n - 1, nullptr);
    // The tie-break reads the node LP's objective; saved_lower holds it
    // until the first fixing needs the array.
    double *obj = x.data;
    if (!status) status = query_get_obj(env, lp, obj, 0, n - 1);
    int32_t count = 0;
    if (!status) {
      std::memset(lower_changed.data, 0, sizeof(int32_t) * static_cast<size_t>(n));
      std::memset(upper_changed.data, 0, sizeof(int32_t) * static_cast<size_t>(n));
      for (int32_t j = 0; j < n; ++j)
        if (integral_column(types, j) && upper.data[j] - lower.data[j] > kFixedWidth) cols.data[count++] = j;
      work += 3 * static_cast<uint64_t>(n);
    }
    int64_t iteration = 0;
    bool stuck = false;
    while (!status && count > 0) {
      if (++iteration % kTestEvery == 0) {
        tick_add(ticks, work);
        work = 0;
        if (int st = limit_check_termination(env)) {
          status = limit_status_to_mip_nosol(st);
          break;
        }
      }
      const int32_t j = heur_narrowest_column(cols.data, count, lower.data, upper.data, obj);
      std::memcpy(saved_lower.data, lower.data, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(saved_upper.data, upper.data, sizeof(double) * static_cast<size_t>(n));
      work += 2 * static_cast<uint64_t>(n) + static_cast<uint64_t>(count);
      // Up first; the down side only when up is proven empty.
      lower.data[j] = upper.data[j];
      char dir = 'U';
      int empty = prop_propagate(env, solve, control, &w, PROP_FROM_CHANGES, 1, 0, 1, 0, &j, &dir, 1,
                                 lower_changed.data, upper_changed.data, nullptr, nullptr, nullptr);
      if (empty) {
        std::memcpy(lower.data, saved_lower.data, sizeof(double) * static_cast<size_t>(n));
        std::memcpy(upper.data, saved_upper.data, sizeof(double) * static_cast<size_t>(n));
        upper.data[j] = lower.data[j];
        dir = 'D';
        empty = prop_propagate(env, solve, control, &w, PROP_FROM_CHANGES, 1, 0, 1, 0, &j, &dir, 1,
                               lower_changed.data, upper_changed.data, nullptr, nullptr, nullptr);
      }
      if (empty) {
        stuck = true;
        break;
      }
      count = drop_fixed(cols.data, count, lower.data, upper.data);
    }
    all_fixed = !status && !stuck && count == 0;
  }

  // Every integer column fixed: the node LP over the fixed bounds.
  if (all_fixed) {
    double *lp_lb = saved_lower.data, *lp_ub = saved_upper.data;
    status = query_get_lb(env, lp, lp_lb, 0, n - 1);
    if (!status) status = query_get_ub(env, lp, lp_ub, 0, n - 1);
    int32_t changes = 0;
    if (!status) {
      // The fixings as 'B' changes: cols (empty now), x (free again) and
      // the bytes of lower_changed (no longer read) hold their columns,
      // values and letters.
      char *letters = reinterpret_cast<char *>(lower_changed.data);
      for (int32_t j = 0; j < n; ++j) {
        if (!integral_column(types, j) || lower.data[j] != upper.data[j] || lp_lb[j] == lp_ub[j]) continue;
        cols.data[changes] = j;
        x.data[changes] = lower.data[j];
        letters[changes++] = 'B';
      }
      work += 2 * static_cast<uint64_t>(n);
      if (changes > 0)
        status = mipdata_apply_bound_changes(env, lp, changes, cols.data, letters, x.data, nullptr);
    }
    if (!status)
      status = mip_solve_lp(env, solve, lp, ctx->mip, ctx->buffer, d->ctype, control->node_alg, nullptr, nullptr,
                            nullptr, &z, control->node_x);
    if (!status && lp_solution_is_optimal(lp)) {
      const double cutoff = solve->incumbent ? incumbent_heuristic_cutoff(solve->incumbent) : kNone;
      int32_t violations = 0;
      if (z < cutoff) status = heur_count_violations(ctx, &violations);
      if (!status && z < cutoff && violations == 0) {
        int32_t got = 0;
        double value = kNone;
        status = heur_accept_lp_solution(ctx, 0, 0, &z, &got, nullptr, &value, 1);
        if (got) {
          if (found) *found = 1;
          if (objective) *objective = value;
        }
      }
    }
    // An LP that is not optimal could teach a conflict; conflict analysis
    // is not built, its mode is off and nothing is learned here.
  }

  status = heur_restore_node_lp(ctx, 0, status);
  tick_add(ticks, work);
  return status;
}

namespace {

int run(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *objective) {
  return heur_propagation_dive(ctx, found, objective);
}

constexpr HeurMethodEntry kEntry = {MIP_HEUR_PROPAGATION_DIVE, "propagation dive", run};

const HeurMethodRegistration registration{&kEntry};

}  // namespace
