// The neighbourhood searches of ids 19 to 24, 26, 27 and 32: a rule fixes
// part of the columns, propagation tightens the rest, and the neighbourhood
// sub-MIP solve searches what is left. The adaptive rules move their share
// of fixed columns after every attempt by its outcome and try again at once
// while the neighbourhood proved too small or too large.
#include "mip/heur/rins_family.h"

#include <algorithm>
#include <cmath>

#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/heur/neighbourhood_submip.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/prop/bound_propagation.h"
#include "mip/run/control_record.h"
#include "mip/run/propagation_view.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// Doubles as the "no objective" answer: mip_rins writes it before its first check, so an early
// return leaves 1e75 rather than an old value.
constexpr double kNone = 1e75;
constexpr double kFree = 1e-10;       // a column with a wider range is free
// Distinct integral bounds are at least 1 apart, so half a unit separates a fixed integer column
// from an open one whatever rounding noise the bounds carry.
constexpr double kUnfixed = 0.5;      // an integer column with a wider range is unfixed
constexpr int32_t kMaxAttempts = 5;
constexpr int64_t kSmallTree = 100;   // retries only while the tree is this small
// The classes lie 2 apart so that a random draw below 2 added to a key shuffles columns inside
// their class and never lifts one into the next.
constexpr double kKeyAgree = 6.0, kKeyAtBound = 4.0, kKeyDisagree = 2.0;

// Without a type array every column counts as continuous, so the integer rules then fix nothing.
bool integer_type(const char *types, int32_t j) { return types && types[j] != 'C'; }

// The reference point of the agreement rules and of random fixing: a MIP
// start (mode 4), else the incumbent's vector or its best history entry.
// false when there is none.
bool reference_point(const HeurContext *ctx, int32_t mode, int32_t start_index, double *v) {
  const int32_t n = ctx->mip_problem->data->ncols;
  MipSolveRecord *solve = ctx->solve;
  if (mode == RINS_MODE_START_REPAIR) {
    // The repair mode has no fallback: an index out of range or an empty slot means no reference,
    // and the incumbent is not consulted.
    if (!solve->repair_starts || start_index < 0 || start_index >= solve->repair_start_count ||
        !solve->repair_starts[start_index])
      return false;
    std::copy(solve->repair_starts[start_index], solve->repair_starts[start_index] + n, v);
    return true;
  }
  IncumbentState *inc = solve->incumbent;
  if (!inc) return false;
  // A vector that is present but cannot be copied is no failure here; control falls through to
  // history entry 0.
  if (incumbent_has_x(inc) && incumbent_copy_x(ctx->env, inc, v) == 0) return true;
  return incumbent_history_count(inc) > 0 && incumbent_copy_history_entry(ctx->env, inc, 0, v, nullptr) == 0;
}

// Agreement with the reference v: candidates keyed by agreement (integer
// columns on which x and v agree, then continuous columns at a bound, then
// the rest of the unfixed integers), random order within a key; the first
// share of them fixed at v.
int fix_agreeing(const HeurContext *ctx, const double *x, const double *v, int32_t id, double t, double *lower,
                 double *upper, int32_t *infeasible) {
  MipControl *control = ctx->mip->control;
  const int32_t n = ctx->mip_problem->data->ncols;
  const char *types = ctx->mip_problem->data->ctype;
  ScratchArray<int32_t> cand(control, n, mip_scratch_get_int, mip_scratch_put_int);
  ScratchArray<double> key(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!cand.data || !key.data) return ZRVERR_NO_MEMORY;
  int32_t count = 0, agreeing = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (std::isnan(v[j])) continue;  // a start that leaves the column open
    double k = 0.0;
    if (!integer_type(types, j)) {
      // A continuous column qualifies only when it still has a range, x and v agree within t, and
      // v sits at one of its bounds. Fixing it at a value between its bounds would cut the sub-MIP
      // without such a reason.
      if (!(upper[j] - lower[j] > kFree) || std::fabs(x[j] - v[j]) > t) continue;
      if (std::fabs(v[j] - lower[j]) > t && std::fabs(v[j] - upper[j]) > t) continue;
      k = kKeyAtBound;
    } else {
      if (!(upper[j] - lower[j] > kUnfixed)) continue;
      // Integer columns are compared with the integrality tolerance, not with t. Those that
      // disagree stay candidates with the lowest key, so a large share reaches them last.
      const bool agrees = std::fabs(x[j] - v[j]) <= control->epint;
      k = agrees ? kKeyAgree : kKeyDisagree;
      agreeing += agrees;
    }
    cand.data[count] = j;
    key.data[count++] = k;
  }
  // One draw per candidate, in column order. The sort below then carries the column indices along
  // with their keys, highest key first.
  for (int32_t i = 0; i < count; ++i) key.data[i] += heur_random_uniform(&control->heur_block);
  sort_dbl_int_desc(count, key.data, cand.data, env_counter(ctx->env));
  double f = control->heur_weight[id];
  // A weight of 0 means the share is not set yet. It starts as the part of the candidates that are
  // agreeing integers: 30 agreeing among 60 candidates give 0.5, hence 30 fixings, which are just
  // those with the top key. The value is stored, so later attempts and calls adapt it instead of
  // deriving it again.
  if (f == 0.0) {
    f = count > 0 ? static_cast<double>(agreeing) / count : 0.0;
    control->heur_weight[id] = f;
  }
  // Rounded down: a share of 0.6 over 11 candidates fixes 6.
  const int32_t fixes = static_cast<int32_t>(std::floor(f * count));
  for (int32_t i = 0; i < fixes; ++i) {
    const int32_t j = cand.data[i];
    // The target is made exact before fixing. An integer column takes the nearest integer, halves
    // going up; a continuous one, already within t of a bound, takes the bound on its side of the
    // midpoint, so v's small error is not copied.
    double w = 0.0;
    if (integer_type(types, j))
      w = std::floor(v[j] + 0.5);
    else
      w = v[j] > 0.5 * (lower[j] + upper[j]) ? upper[j] : lower[j];
    // A fixing that does not fit the bounds is an outcome, not an error: the flag is raised, the
    // status stays 0 and the caller ignores the half-changed bounds.
    if (!heur_fix_column(w, t, &lower[j], &upper[j])) {
      *infeasible = 1;
      return 0;
    }
  }
  return 0;
}

// A random share of the unfixed integer columns fixed at v: each with the
// chance of the fixings left over the columns left, so that exactly the
// share is fixed.
void fix_random(const HeurContext *ctx, const double *v, int32_t id, double t, double *lower, double *upper,
                int32_t *infeasible) {
  MipControl *control = ctx->mip->control;
  const int32_t n = ctx->mip_problem->data->ncols;
  const char *types = ctx->mip_problem->data->ctype;
  // The draw below needs the number of eligible columns in advance, so this count and the later
  // loop must apply the same test.
  int32_t m = 0;
  for (int32_t j = 0; j < n; ++j)
    if (integer_type(types, j) && upper[j] - lower[j] > kUnfixed) ++m;
  // With 10 unfixed columns and a share of 0.35, k is 3. The first column is then taken with
  // chance 3/10, the second with 2/9 or 3/9, depending on the first.
  int32_t k = static_cast<int32_t>(std::floor(static_cast<double>(m) * control->heur_weight[id]));
  for (int32_t j = 0; j < n && m > 0; ++j) {
    if (!integer_type(types, j) || !(upper[j] - lower[j] > kUnfixed)) continue;
    // k and m go in by address because the call keeps both up to date; the loop's test on m relies
    // on that. It must run once for every eligible column, also for those not chosen.
    if (heur_choose_next(&control->heur_block, &k, &m) &&
        !heur_fix_column(std::floor(v[j] + 0.5), t, &lower[j], &upper[j])) {
      *infeasible = 1;
      return;
    }
  }
}

// The optimal face: columns limited by their reduced costs to a step of
// the objective, rows with a nonzero dual made equalities.
int face_bounds(const HeurContext *ctx, const double *x, double *lower, double *upper, char *sense) {
  Environment *env = ctx->env;
  Problem *lp = ctx->lp;
  const int32_t n = ctx->mip_problem->data->ncols;
  const int32_t m = lp->data->nrows;
  const char *types = ctx->mip_problem->data->ctype;
  MemArray<double> dj(n), pi(m);
  if (!dj.data || !pi.data) return ZRVERR_NO_MEMORY;
  double z = 0.0;
  int st = soln_get_objval(env, lp, &z);
  // The ranges are inclusive, so an empty problem has to skip the query instead of asking for
  // entries 0 to -1.
  if (!st && n > 0) st = soln_get_dj(env, lp, dj.data, 0, n - 1);
  if (!st && m > 0) st = soln_get_pi(env, lp, pi.data, 0, m - 1);
  // Negated so that the caller can tell a failed solution query from this function's own codes.
  if (st) return -st;
  // The objective slack granted to each column: 5 for an LP value of 50000, and never less than
  // 1e-6, so that a zero objective still leaves some.
  const double g = std::max(1e-6, 1e-4 * std::fabs(z));
  for (int32_t j = 0; j < n; ++j) {
    if (!(upper[j] - lower[j] > kFree)) continue;
    const double R = std::fabs(dj.data[j]);
    // A column without a reduced cost can move at no cost, so it keeps its range; the test also
    // keeps the divisor below away from zero.
    if (!(R > kFree)) continue;
    // Moving a nonbasic column by S changes the LP objective by about R times S, which is g. With
    // g = 5 and R = 2 the step is 2.5, or 2 for an integer column; at lower bound 0 its upper
    // bound becomes at most 2. An integer step below 1 becomes 0 and fixes the column.
    double S = g / R;
    if (integer_type(types, j)) S = std::floor(S + 1e-10);
    // Only a column resting at a working bound is limited, from that bound inward; the min and max
    // keep the new bound from widening the old range.
    if (x[j] <= lower[j] + 1e-8)
      upper[j] = std::min(lower[j] + S, upper[j]);
    else if (x[j] >= upper[j] - 1e-8)
      lower[j] = std::max(upper[j] - S, lower[j]);
  }
  // A nonzero dual marks a row that is tight at the LP optimum. Holding it as an equality keeps
  // the sub-MIP on that face.
  for (int32_t i = 0; i < m; ++i)
    if (sense[i] != 'E' && std::fabs(pi.data[i]) > kFree) sense[i] = 'E';
  return 0;
}

}  // namespace

// Works in three steps: copy the working bounds, let the mode's rule fix columns in the copy, then
// propagate. A conflict found by the rule returns before propagation, with *free_count still at n,
// so callers must look at *infeasible first.
int heur_neighbourhood_bounds(const HeurContext *ctx, const double *x, int32_t mode, int32_t id, double *lower,
                              double *upper, char *sense, int32_t *free_count, int32_t *infeasible,
                              int32_t start_index, int32_t *adapt) {
  if (int st = heur_check_context(ctx)) return st;
  if (!x || !lower || !upper || !free_count || !infeasible || !adapt) return ZRVERR_NULL_POINTER;
  // The id indexes heur_weight and heur_step, so it is checked before any rule reads them.
  if (id < 0 || id >= MIP_HEUR_METHOD_COUNT) return ZRVERR_BAD_ARGUMENT;
  if (mode == RINS_MODE_OPTIMAL_FACE && !sense) return ZRVERR_NULL_POINTER;
  Environment *env = ctx->env;
  Problem *lp = ctx->lp;
  MipControl *control = ctx->mip->control;
  const int32_t n = ctx->mip_problem->data->ncols;
  const char *types = ctx->mip_problem->data->ctype;
  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
  if (!wlb || !wub) return ZRVERR_NULL_POINTER;
  // Every call starts from the working bounds again. A retry with a smaller share would otherwise
  // keep the fixings of the attempt before it.
  std::copy(wlb, wlb + n, lower);
  std::copy(wub, wub + n, upper);
  *infeasible = 0;
  *free_count = n;
  *adapt = mode == RINS_MODE_AGREEMENT || mode == RINS_MODE_RANDOM_FIXING || mode == RINS_MODE_START_REPAIR;
  const int32_t m = lp->data->nrows;
  // The senses must be in place before the rule runs, because the optimal face overwrites some of
  // them and propagation reads the result.
  if (sense && m > 0)
    if (int st = query_get_sense(env, lp, sense, 0, m - 1)) return st;
  const double t = kParamEprhs.get(env);

  switch (mode) {
    case RINS_MODE_AGREEMENT:
    case RINS_MODE_START_REPAIR:
    case RINS_MODE_RANDOM_FIXING: {
      ScratchArray<double> v(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
      if (!v.data) return ZRVERR_NO_MEMORY;
      // Without a reference nothing is fixed and nothing propagated: the
      // sub-MIP covers the node's whole problem. (Random fixing would fall
      // back on the pool's last solution, read on the problem the pool lives
      // on; the searches hand no such problem, so it has none.)
      if (!reference_point(ctx, mode, start_index, v.data)) return 0;
      if (mode == RINS_MODE_RANDOM_FIXING)
        fix_random(ctx, v.data, id, t, lower, upper, infeasible);
      else if (int st = fix_agreeing(ctx, x, v.data, id, t, lower, upper, infeasible))
        return st;
      break;
    }
    case RINS_MODE_INTEGRAL_LP:
      for (int32_t j = 0; j < n; ++j) {
        if (!integer_type(types, j)) continue;
        // With a tolerance of 1e-5, 2.999995 gives 3 and is fixed there, while 2.5 gives 2, lies
        // 0.5 away and stays open.
        const double w = std::floor(x[j] + control->epint);
        if (std::fabs(x[j] - w) < control->epint) lower[j] = upper[j] = w;
      }
      break;
    case RINS_MODE_NODE_FIXINGS:
      for (int32_t j = 0; j < n && !*infeasible; ++j) {
        // Columns already closed in the working bounds need no query; this rule looks for those
        // that only the node's LP has fixed.
        if (!integer_type(types, j) || !(upper[j] - lower[j] > kFree)) continue;
        double l = 0.0, u = 0.0;
        if (int st = query_get_lb(env, lp, &l, j, j)) return st;
        if (int st = query_get_ub(env, lp, &u, j, j)) return st;
        if (u - l < kFree && !heur_fix_column(std::floor(l + 0.5), t, &lower[j], &upper[j])) *infeasible = 1;
      }
      break;
    case RINS_MODE_OPTIMAL_FACE:
      if (int st = face_bounds(ctx, x, lower, upper, sense)) return st;
      break;
    default:
      return ZRVERR_BAD_ARGUMENT;
  }
  if (*infeasible) return 0;

  // Propagation over the MIP's rows with the senses the sub-MIP gets.
  PropWork work{};
  // The propagator is set up on lower and upper themselves, so its tightenings land in the
  // caller's arrays.
  mipdata_propagator_init(&work, ctx->mip_problem, ctx->solve, control, lower, upper,
                          sense ? sense : ctx->mip_problem->data->sense);
  // A nonzero result means the fixings leave no point within the rows; it is reported like a
  // conflict among the fixings.
  if (prop_propagate(env, ctx->solve, control, &work, PROP_FROM_CHANGES, 0, 1, 0, 0, nullptr, nullptr, 0, nullptr,
                     nullptr, nullptr, nullptr, nullptr)) {
    *infeasible = 1;
    return 0;
  }
  // Counted after propagation and over all column types, so columns that propagation closed do not
  // weigh against the caller's limit.
  int32_t open = 0;
  for (int32_t j = 0; j < n; ++j) open += std::fabs(upper[j] - lower[j]) > kFree;
  *free_count = open;
  return 0;
}

// The share is the part that gets fixed, so a neighbourhood that was searched out needs a smaller
// share and one that was too large a bigger one. From share 0.5 and step 0.2, "too large" gives
// 0.9 and step 0.15; "complete" after that gives 0.75 and step 0.1125. The shrinking step damps
// such swings, and the floor of 0.05 keeps a lowered share from reading as unset.
int rins_adapt_share(int32_t state, double *share, double *step) {
  const double s = *step;
  switch (state) {
    case HEUR_SUBMIP_IMPROVED: break;
    case HEUR_SUBMIP_COMPLETE:
    case HEUR_SUBMIP_INFEASIBLE:
    case HEUR_SUBMIP_BOUNDS_INFEASIBLE: *share = std::max(0.05, *share - s); break;
    case HEUR_SUBMIP_LIMIT: *share = std::min(0.99, *share + s); break;
    case HEUR_SUBMIP_TOO_LARGE: *share = std::min(0.99, *share + 2.0 * s); break;
    // Returns before the step is touched, so an unknown state changes neither value.
    default: return 0;
  }
  *step = std::max(0.01, 0.75 * s);
  return 1;
}

bool rins_retry(int32_t state, double share_before, double share_after, int32_t attempts, int64_t nodes,
                uint64_t ticks, uint64_t deadline) {
  const bool again = state == HEUR_SUBMIP_COMPLETE || state == HEUR_SUBMIP_INFEASIBLE ||
                     state == HEUR_SUBMIP_BOUNDS_INFEASIBLE || state == HEUR_SUBMIP_TOO_LARGE;
  // The test on the share's movement also ends the search at the clamps: from 0.985 to 0.99 the
  // next neighbourhood would be almost the same. Attempts count from 1, so the fifth is the last.
  return again && nodes <= kSmallTree && ticks < deadline && std::fabs(share_before - share_after) > 0.01 &&
         attempts < kMaxAttempts;
}

// Solves the node LP, then repeats bounds, sub-MIP and share update around that one LP point until
// the outcome or rins_retry ends it. After the loop starts there is no direct return: each exit is
// a break, so that a packed node reaches the restore at the end.
int mip_rins(const HeurContext *ctx, int32_t mode, int32_t id, int32_t free_limit, int32_t column_limit,
             uint64_t tick_budget, int32_t start_index, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (int st = heur_check_context(ctx)) return st;
  if (id < 0 || id >= MIP_HEUR_METHOD_COUNT) return ZRVERR_BAD_ARGUMENT;
  Environment *env = ctx->env;
  MipControl *control = ctx->mip->control;
  HeurNestingGuard nesting(control);
  const int32_t n = ctx->mip_problem->data->ncols;

  if (int st = mip_solve_lp(env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, ctx->mip_problem->data->ctype,
                            control->node_alg, nullptr, nullptr, nullptr, nullptr, control->node_x))
    return st;
  // Nothing has been packed yet, so this exit needs no restore.
  if (ctx->lp->solstat != ZRV_STAT_OPTIMAL) return 0;

  ScratchArray<double> x(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> lower(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> upper(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  const bool face = mode == RINS_MODE_OPTIMAL_FACE;
  // The other modes need no senses; the single element only keeps the pointer non-null for the
  // shared allocation check.
  MemArray<char> sense(face ? ctx->lp->data->nrows : 1);
  if (!x.data || !lower.data || !upper.data || !sense.data) return ZRVERR_NO_MEMORY;
  if (n > 0)
    if (int st = soln_get_x(env, ctx->lp, x.data, 0, n - 1)) return st;
  TickCounter *ticks = env_counter(env);
  // An absolute tick count: at 1000 ticks a budget of 500 gives 1500. It is compared only between
  // attempts, so it does not cut off a running sub-MIP here.
  const uint64_t deadline = tick_budget > 0 ? ticks->count + tick_budget : TICK_NO_LIMIT;

  int status = 0;
  bool packed = false;
  for (int32_t attempt = 1;; ++attempt) {
    int32_t state = 0, free_count = 0, infeasible = 0, adapt = 0;
    if ((status = heur_neighbourhood_bounds(ctx, x.data, mode, id, lower.data, upper.data, face ? sense.data : nullptr,
                                            &free_count, &infeasible, start_index, &adapt)))
      break;
    if (infeasible) {
      // This state and the next are set without a sub-MIP, yet they steer the share exactly as a
      // real outcome would.
      state = HEUR_SUBMIP_BOUNDS_INFEASIBLE;
    } else if (free_count > free_limit) {
      state = HEUR_SUBMIP_TOO_LARGE;
    } else {
      // Packing waits until a sub-MIP is really going to run and happens once for all attempts.
      // The flag is set only after success, so a failed pack is not followed by a restore.
      if (!packed) {
        if ((status = heur_pack_node(ctx))) break;
        packed = true;
      }
      HeurSubmipRequest req{mode, column_limit, lower.data, upper.data, face ? sense.data : nullptr, nullptr};
      int32_t got = 0, submip_status = -1;
      double value = kNone;
      status = heur_submip_solve(ctx, &req, &got, &value, &submip_status, &state);
      // Taken over before the status is looked at, so an incumbent installed ahead of an error is
      // still reported.
      if (got) {
        if (found) *found = 1;
        if (objective) *objective = value;
      }
      if (status) break;
    }
    // The non-adaptive rules would build the same neighbourhood again, so they get one attempt.
    if (!adapt) break;
    double f = control->heur_weight[id], s = control->heur_step[id];
    const double before = f;
    if (!rins_adapt_share(state, &f, &s)) break;
    // Stored before the retry decision: even when this call stops, the next call for the same id
    // starts from the corrected share.
    control->heur_weight[id] = f;
    control->heur_step[id] = s;
    // The count serves only as a rough threshold and orders no other data, so a relaxed read is
    // enough.
    const int64_t nodes = __atomic_load_n(&ctx->solve->counters.nodes_done, __ATOMIC_RELAXED);
    if (!rins_retry(state, before, f, attempt, nodes, ticks->count, deadline)) break;
  }
  // The status goes through the restore, which returns the final one.
  if (packed) status = heur_restore_node_lp(ctx, 0, status);
  return status;
}

namespace {

// The searches differ only in the run's parameters; variant is passed as the mode. Since shares
// are kept per id, ids that use the same mode still adapt separately.
int run(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
  return mip_rins(ctx, run->variant, run->id, run->neighbourhood_limit, run->second_limit, run->work_limit,
                  run->start_index, found, objective);
}

const HeurMethodEntry kEntries[] = {
    {19, "RINS", run},
    {20, "RINS, a third free", run},
    {21, "RINS, a fifth free", run},
    {22, "RINS, a fiftieth free", run},
    {23, "random fixing", run},
    {24, "integral LP fixing", run},
    {26, "MIP start repair", run},
    {27, "node fixings", run},
    {32, "optimal face", run},
};

// Holds pointers into kEntries, which has static storage and is defined above it, as the order of
// initialisation requires.
const HeurMethodRegistration registration{&kEntries[0], &kEntries[1], &kEntries[2], &kEntries[3], &kEntries[4],
                                          &kEntries[5], &kEntries[6], &kEntries[7], &kEntries[8]};

}  // namespace
