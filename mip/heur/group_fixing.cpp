// The column-group fixing sub-MIP (see group_fixing.h).
#include "mip/heur/group_fixing.h"

#include <algorithm>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/submip_indicators.h"
#include "mip/heur/start_jobs.h"
#include "mip/heur/submip_watch.h"
#include "mip/prop/bound_propagation.h"
#include "mip/prop/row_classes.h"
#include "mip/run/control_record.h"
#include "mip/run/propagation_view.h"
#include "mip/run/solve_record.h"
#include "mip/run/submip_build.h"
#include "mip/run/submip_params.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/sort.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kUnfixed = 1e-10;     // bounds further apart leave a column free
constexpr int32_t kMinColumns = 100;   // smaller problems are left alone
constexpr int32_t kMinCandidates = 101;
constexpr int32_t kMaxGroups = 99;
constexpr int32_t kMinGroupSize = 11;
constexpr int32_t kMaxGroupSize = 999;
constexpr int32_t kLongColumn = 1000;  // columns this long share one key
// The column length sits above the class bits. With lengths capped at 1000 the largest length part
// is 1000 << 17 = 131072000, which fits an int32_t.
constexpr int32_t kKeyShift = 17;
constexpr int64_t kMaxShare = 5;       // the sub-MIP keeps at most a fifth of the nonzeros

// The class count is derived from the byte size of the slot, and is 0 when the slot is empty.
// Callers must pass it on with the pointer, as it bounds the row indices that may be looked up.
const int32_t *row_classes(const MipSolveRecord *rec, int32_t *count) {
  const int32_t *classes = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWCLASS_A);
  *count = classes ? static_cast<int32_t>(rec->slots->slot[MIP_SLOT_ROWCLASS_A].bytes / sizeof(int32_t)) : 0;
  return classes;
}

// State shared by all groups of one search. The propagation record in work points at the storage
// of lower and upper, so after its setup these two vectors may only be overwritten in place, never
// resized or swapped. The point and colmap vectors are indexed by the MIP problem's columns.
struct GroupSearch {
  const HeurContext *ctx;
  MipControl *control;
  const LpData *d;    // the MIP problem's
  int32_t n;
  std::vector<double> lower, upper, keep_lower, keep_upper, point;
  std::vector<int32_t> colmap;
  PropWork work{};
};

// Fixes column j at its upper working bound and propagates; on an empty
// box the bounds go back and the column is fixed at its lower bound. False
// when both directions fail.
bool fix_by_propagation(GroupSearch *g, int32_t j) {
  const HeurContext *ctx = g->ctx;
  TickCounter *ticks = env_counter(ctx->env);
  for (int pass = 0; pass < 2; ++pass) {
    // Propagation may tighten other columns too, so the whole box is saved, not just column j.
    g->keep_lower = g->lower;
    g->keep_upper = g->upper;
    tick_add(ticks, 2 * static_cast<uint64_t>(g->n));
    char dir;
    // Raising the lower bound to the upper one fixes a free binary at 1 in the first pass; the
    // second pass fixes it at 0.
    if (pass == 0) g->lower[j] = g->upper[j], dir = 'U';
    else g->upper[j] = g->lower[j], dir = 'D';
    const int empty = prop_propagate(ctx->env, ctx->solve, g->control, &g->work, PROP_FROM_LIST, 0, 0, 0, 0, &j,
                                     &dir, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!empty) return true;
    // Copied back in place: the propagation record points at these arrays.
    std::copy(g->keep_lower.begin(), g->keep_lower.end(), g->lower.begin());
    std::copy(g->keep_upper.begin(), g->keep_upper.end(), g->upper.begin());
    tick_add(ticks, 2 * static_cast<uint64_t>(g->n));
  }
  // Both passes restored the box, so the bounds are again those from before the call.
  return false;
}

// The sub-MIP over what the group's fixings leave, at its root only, and
// the point it gives (*have). With no sub-problem left the point is the
// working lower bounds. *contradiction: the builder found the fixings
// infeasible.
int solve_fixed(GroupSearch *g, bool *have, bool *contradiction) {
  *have = false;
  *contradiction = false;
  const HeurContext *ctx = g->ctx;
  Environment *env = ctx->env;
  Problem *node_lp = ctx->lp;
  const LpData *nd = node_lp->data;
  int st = 0;
  ClonedEnv owned(env, &st);
  if (!owned.env) return st ? st : ZRVERR_NO_MEMORY;
  heur_submip_watch_attach(owned.env);
  Environment *child = owned.env;
  Problem *built = nullptr;
  int infeasible = 0;
  // An earlier group may have left its mapping here; -1 marks a column without a counterpart in
  // the sub-MIP.
  std::fill(g->colmap.begin(), g->colmap.end(), -1);
  // The group's bounds with the fixings the indicator table implies; the
  // table's open entries go into the sub-MIP.
  std::vector<double> lower, upper;
  try {
    // Working on copies keeps the indicator fixings out of the group's bounds, which the
    // propagation record points at.
    lower = g->lower, upper = g->upper;
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  const IndicatorData *table = lp_indicator_data(ctx->mip_problem);
  const double eprhs = kParamEprhs.get(env);
  if ((st = heur_submip_indicator_bounds(table, g->n, lower.data(), upper.data(), eprhs, &infeasible))) return st;
  if (!infeasible)
    st = heur_submip_build(env, child, ctx->mip_problem, node_lp, &built, g->d->sos, g->control->epint, nullptr,
                           g->d->ctype, nd->obj, lower.data(), upper.data(), nullptr, nullptr, 0, 1, 1,
                           g->colmap.data(), nullptr, nullptr, &infeasible);
  // Ownership is taken before the status is tested, so the early returns below are covered too.
  // Being declared after the child environment, the problem is destroyed before it.
  OwnedProblem sub(child, built);
  if (st) return st;
  if (!infeasible &&
      (st = heur_submip_indicator_table(child, table, sub.lp, g->n, g->colmap.data(), lower.data(), upper.data(),
                                        eprhs, &infeasible)))
    return st;
  if (infeasible) {
    *contradiction = true;
    return 0;
  }
  if (!sub.lp) {
    g->point = lower;
    *have = true;
    return 0;
  }
  // With 10000 nonzeros in the MIP, a sub-MIP of 2000 goes on, while one of 2001 returns without a
  // point and the caller moves to the next group.
  if (query_count_nonzeros(env, ctx->mip_problem) < kMaxShare * query_count_nonzeros(child, sub.lp)) return 0;
  std::vector<double> subx;
  {
    // The settings belong to this block, so both the solve and the reading of its solution have to
    // stay inside it.
    ParamRunScope scope(child);
    st = scope.set(kParamScrind, 0);
    if (!st) st = scope.set(kParamMipdisplay, 0);
    if (st) return st;
    heur_submip_base_params(child, &scope);
    if ((st = scope.set(kParamNodelim, int64_t{0}))) return st;
    submip_no_solution_pool(child);
    if ((st = entry_mip_optimize(child, sub.lp, nullptr))) return st;
    const int32_t sn = sub.lp->data ? sub.lp->data->ncols : 0;
    try {
      subx.assign(static_cast<size_t>(sn > 0 ? sn : 1), 0.0);
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
    // A solution that cannot be read is no error: *have stays false and the next group gets its
    // turn.
    if (sn > 0 && soln_get_x(child, sub.lp, subx.data(), 0, sn - 1)) return 0;
  }
  // A mapped column takes its sub-MIP value; an unmapped one takes its lower bound from the copy
  // that includes the indicator fixings.
  for (int32_t j = 0; j < g->n; ++j) g->point[j] = g->colmap[j] >= 0 ? subx[g->colmap[j]] : lower[j];
  *have = true;
  return 0;
}

// Tries the groups in key order until one yields a point.
int try_groups(GroupSearch *g, const std::vector<int32_t> &cand, const std::vector<int32_t> &starts, int32_t *found,
               double *objective) {
  const HeurContext *ctx = g->ctx;
  // The last entry of starts is an end mark, not a group: {0, 40, 55} describes two groups of 40
  // and 15 columns.
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    const int32_t size = starts[k + 1] - starts[k];
    if (size < kMinGroupSize || size > kMaxGroupSize) continue;
    if (int st = limit_check_termination(ctx->env)) return limit_status_to_mip_nosol(st);
    // Each group starts from the problem's own bounds, which drops what the previous group fixed.
    // Copying into the existing storage keeps the propagation record valid.
    std::copy(g->d->lb, g->d->lb + g->n, g->lower.begin());
    std::copy(g->d->ub, g->d->ub + g->n, g->upper.begin());
    bool fixed = true;
    for (int32_t p = starts[k]; p < starts[k + 1] && fixed; ++p) {
      const int32_t j = cand[p];
      // Fixing an earlier column of the group may already have fixed this one through propagation;
      // it then keeps that value.
      if (g->upper[j] - g->lower[j] > kUnfixed) fixed = fix_by_propagation(g, j);
    }
    if (!fixed) continue;
    bool have = false, contradiction = false;
    // Fixings the builder finds contradictory end the search quietly.
    if (int st = solve_fixed(g, &have, &contradiction)) return st;
    if (contradiction) return 0;
    // The first point decides: the search ends here even if the LP acceptance turns it down.
    if (have)
      return heur_fix_and_solve(ctx, g->point.data(), 0, 0, nullptr, 0, nullptr, nullptr, nullptr, found, nullptr,
                                objective);
  }
  return 0;
}

int search(GroupSearch *g, int32_t *found, double *objective) {
  const HeurContext *ctx = g->ctx;
  Environment *env = ctx->env;
  MipSolveRecord *rec = ctx->solve;
  const int32_t n = g->n;
  int32_t classified = 0;
  const int32_t *classes = row_classes(rec, &classified);
  if (!classes) {
    if (int st = mipdata_row_class_build(env, ctx->mip_problem, rec)) return st;
    classes = row_classes(rec, &classified);
    if (!classes) return 0;
  }
  // The column map and the point use one index for both problems, so the working LP must have
  // exactly the MIP's columns.
  if (!ctx->lp || !ctx->lp->data || ctx->lp->data->ncols != n) return 0;

  std::vector<int32_t> cand, key, starts;
  try {
    g->lower.assign(g->d->lb, g->d->lb + n);
    g->upper.assign(g->d->ub, g->d->ub + n);
    // Reserving here lets the later copies into these vectors run without allocating, as they
    // happen outside any try block.
    g->keep_lower.reserve(n);
    g->keep_upper.reserve(n);
    g->point.assign(n, 0.0);
    g->colmap.assign(n, -1);
    cand.reserve(n);
    key.reserve(n);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  // This has to follow the assignments above, since the record receives the data pointers of lower
  // and upper.
  mipdata_propagator_init(&g->work, ctx->mip_problem, rec, g->control, g->lower.data(), g->upper.data(),
                          g->d->sense);
  const char *types = g->work.col_types;
  uint64_t visits = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!types || types[j] != 'B' || !(g->upper[j] - g->lower[j] > kUnfixed)) continue;
    const int32_t len = g->d->matcnt[j];
    cand.push_back(j);
    // Descending keys: sorted ascending by the negated key.
    key.push_back(-heur_group_key(len, g->d->matind + g->d->matbeg[j], classes, classified));
    // Work is counted up to 1000 entries per column because the key of a longer column is made
    // without reading its rows.
    visits += static_cast<uint64_t>(std::min(len, kLongColumn));
  }
  TickCounter *ticks = env_counter(env);
  tick_add(ticks, visits);
  if (static_cast<int32_t>(cand.size()) < kMinCandidates) return 0;
  // Longer columns come first: lengths 5 and 3 give length parts of -655360 and -393216. The
  // columns are carried along with their keys.
  sort_int_int_asc(static_cast<int64_t>(cand.size()), key.data(), cand.data(), ticks);
  for (size_t p = 0; p < cand.size(); ++p)
    if (p == 0 || key[p] != key[p - 1]) starts.push_back(static_cast<int32_t>(p));
  const int32_t groups = static_cast<int32_t>(starts.size());
  // The end mark is added after the groups are counted, so it does not enter the limits below.
  starts.push_back(static_cast<int32_t>(cand.size()));
  if (groups <= 1 || groups > kMaxGroups) return 0;

  if (int st = heur_pack_node(ctx)) return st;
  lp_unscale(env, ctx->lp);
  int st = try_groups(g, cand, starts, found, objective);
  // The restore runs after a failed search as well and is handed its status.
  if (ctx->node) st = heur_restore_node_lp(ctx, 0, st);
  return st;
}

}  // namespace

// Three entries in rows of classes 2, 5 and 2 give 3 << 17 = 393216 plus bits 4 and 32, so 393252.
// A repeated class sets the same bit again, so neither the order of the rows nor the number per
// class shows in the key.
int32_t heur_group_key(int32_t count, const int32_t *rows, const int32_t *row_class, int32_t classified) {
  if (count >= kLongColumn) return kLongColumn << kKeyShift;
  int32_t key = count << kKeyShift;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t r = rows[k];
    // A row the classes do not cover counts as the class of everything else.
    const int32_t c = r >= 0 && r < classified ? row_class[r] : ROW_CLASS_COUNT - 1;
    // The shift is done unsigned because class 31 reaches the sign bit.
    key |= static_cast<int32_t>(1u << (static_cast<uint32_t>(c) % 32u));
  }
  return key;
}

int heur_group_fixing_submip(const HeurContext *ctx, int32_t *found, double *objective) {
  int32_t got = 0;
  double value = kNone;
  // The outputs get their defaults before any check, so they are defined on every return.
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (int st = heur_check_context(ctx)) return st;
  MipControl *control = heur_control(ctx);
  HeurNestingGuard nesting(control);
  const LpData *d = ctx->mip_problem->data;
  if (d->ncols < kMinColumns) return 0;
  GroupSearch g{ctx, control, d, d->ncols};
  const int st = search(&g, &got, &value);
  // Written whatever the status is, so a point accepted before a failure is still reported.
  if (found) *found = got;
  if (objective) *objective = got ? value : kNone;
  return st;
}

namespace {

// Job 11, while there is no incumbent: over the prepared node sub-problem
// without node record, its bounds reset afterwards.
int group_job(StartJob *job) {
  if (start_job_has_incumbent(job)) return 0;
  int st = start_heur_prepare_job(job);
  if (!st) st = start_job_row_nogoods(job);
  // Failed preparation also leaves through the reset, which receives the status.
  if (st) return start_job_reset(job, st);
  int32_t found = 0;
  double objective = kNone;
  st = heur_group_fixing_submip(&job->ctx, &found, &objective);
  return start_job_reset(job, st);
}

const StartJobEntry kGroupJob{11, "column-group fixing sub-MIP", false, group_job};
// Constructing this object during static initialization enters the job; the entry it points at has
// static storage and stays valid.
const StartJobRegistration registration{&kGroupJob};

}  // namespace
