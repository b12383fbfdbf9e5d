// The reduced problem's incumbents carried to the original problem.
#include "mip/incumbent/reduced_incumbent_carry.h"

#include "mip/data/mip_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/solution_check.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"

namespace {

// Both vectors of the carry, freed on every path out.
struct CarryVectors {
  double *reduced = nullptr;
  double *original = nullptr;
  // Runs on each return of the carry, including the one taken when only one of the two allocations
  // succeeded.
  ~CarryVectors() {
    mem_free(&reduced);
    mem_free(&original);
  }
};

// A count of 0 still asks for one element, so a null result can be read as memory running out and
// not as an empty vector.
double *new_values(int32_t count) {
  return static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(count > 0 ? count : 1)));
}

// Columns of a problem with its range columns.
int32_t column_count(const Problem *lp) {
  const LpData *d = lp->data;
  return d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
}

// State shared by the successive offers of one carry. The stamps, flags and sense stay fixed, the
// two vectors are overwritten for each incumbent, and improved accumulates over the offers.
struct Carry {
  Environment *env;
  Problem *original;
  IncumbentState *target;
  SolutionPool *pool;
  int32_t thread, pass;
  int64_t node_count, node_number, progress_count;
  bool check;
  bool recompute;
  double sense;
  CarryVectors v;
  int32_t improved;
};

// Maps v.reduced to the original, checks it where asked and offers it with
// its objective; *offered false when the check refused it.
int offer(Carry *c, double objective, int32_t tag, bool *offered) {
  *offered = false;
  Problem *p = c->original;
  if (int st = uncrush_x(c->env, p, c->v.original, c->v.reduced, column_count(p))) return st;
  if (c->check) {
    int feasible = 1;
    if (int st = mipdata_solution_is_feasible(c->env, p, p->data->ctype, nullptr, nullptr, c->v.original, &feasible))
      return st;
    // A refused vector is no error: the status is 0 with *offered still false, so the caller goes
    // on to the next history entry.
    if (!feasible) return 0;
  }
  // The sign is applied to the recomputed value only; a recorded objective goes on unchanged. With
  // sense -1, a computed 12 is offered as -12.
  if (c->recompute) objective = c->sense * presolve_objval_from_x(p, c->v.original, lp_ticks(c->env));
  int32_t accepted = 0;
  const int st = incumbent_update(c->target, c->env, p, c->pool, c->thread, c->pass, objective, c->node_count,
                                  c->node_number, c->progress_count, tag, c->v.original, 0, 0, nullptr, 0, nullptr,
                                  nullptr, 0, &accepted);
  // A negative result is the pool's code for the offered vector, no failure.
  if (st > 0) return st;
  // Set but never cleared here, so one accepted vector keeps the result at 1 even when later ones
  // are not accepted.
  if (accepted) c->improved = 1;
  incumbent_merge_thread(c->target, c->env, c->thread);
  *offered = true;
  // Reports that the vector got past the check and the update ran without failure, not that it was
  // accepted.
  return 0;
}

}  // namespace

int uncrush_mip_solution(Environment *env, Problem *original, Problem *reduced, int32_t thread, int32_t pass,
                         int64_t node_count, int64_t node_number, int64_t progress_count, int32_t *improved) {
  // Cleared before the argument checks and written again only at the successful end, so an error
  // return leaves 0 even if an earlier offer was accepted.
  if (improved) *improved = 0;
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(original) || !original->data || !lp_is_valid(reduced) || !reduced->data)
    return ZRVERR_NULL_POINTER;
  IncumbentState *from = mipdata_problem_incumbent(reduced);
  if (!from) return 0;
  // An incumbent value without a usable vector stops the whole carry, history included. Without
  // such a value, the history alone can still be carried.
  if (incumbent_exists(from) && (!incumbent_has_x(from) || incumbent_x_is_stale(from))) return 0;
  const int32_t history = incumbent_history_count(from);
  if (history == 0 && !incumbent_has_x(from)) return 0;
  IncumbentState *target = mipdata_problem_incumbent(original);
  if (!target) return ZRVERR_NULL_POINTER;

  Carry c{.env = env,
          .original = original,
          .target = target,
          .pool = original->mip && original->mip->solve ? original->mip->solve->pool : nullptr,
          .thread = thread,
          .pass = pass,
          .node_count = node_count,
          .node_number = node_number,
          .progress_count = progress_count,
          .check = kParamCheckOriginal.get(env) != 0 || kParamNumericalemphasis.get(env) != 0,
          .recompute = lp_has_qobj(original) != 0 || lp_is_qcp(original) != 0,
          .sense = original->presolve && original->presolve->obj_sense < 0 ? -1.0 : 1.0,
          .v = {},
          .improved = 0};
  // The reduced vectors as long as the reduced state keeps them.
  const int32_t kept = incumbent_get_column_count(from);
  // Sized for the larger of the two counts: with 12 kept values and 10 columns, 12 are allocated.
  c.v.reduced = new_values(kept > column_count(reduced) ? kept : column_count(reduced));
  const int32_t wanted = incumbent_get_column_count(target);
  const int32_t length = wanted > column_count(original) ? wanted : column_count(original);
  c.v.original = new_values(length);
  if (!c.v.reduced || !c.v.original) return ZRVERR_NO_MEMORY;
  // The target may want more values than the original has columns; zeroing gives that tail a
  // defined value.
  for (int32_t k = 0; k < length; ++k) c.v.original[k] = 0.0;

  int32_t tag = incumbent_get_tag(from);
  if (history > 0) {
    // The target's history is grown before the first offer, so that it has room for as many
    // entries as the source holds.
    if (incumbent_history_capacity(target) < history)
      if (int st = incumbent_resize_history(env, target, history)) return st;
    // Index 0 is the newest entry: with three entries the order is 2, 1, 0.
    for (int32_t i = history - 1; i >= 0; --i) {
      double objective = INCUMBENT_NONE;
      if (int st = incumbent_copy_history_entry(env, from, i, c.v.reduced, &objective)) return st;
      // An entry at or above INCUMBENT_NONE carries no objective and is skipped.
      if (objective >= INCUMBENT_NONE) continue;
      bool offered = false;
      if (int st = offer(&c, objective, 0, &offered)) return st;
    }
    // The source's tag reaches the target only when there is no history; otherwise the current
    // incumbent is offered with 0, like the entries before it.
    tag = 0;
  }
  if (incumbent_has_x(from)) {
    if (int st = incumbent_copy_x(env, from, c.v.reduced)) return st;
    bool offered = false;
    if (int st = offer(&c, incumbent_get_objective(from), tag, &offered)) return st;
    // The update count is taken over only if the current vector passed the check; history offers
    // leave it alone.
    if (offered) incumbent_set_update_count(target, incumbent_get_update_count(from));
  }
  if (improved) *improved = c.improved;
  return 0;
}
