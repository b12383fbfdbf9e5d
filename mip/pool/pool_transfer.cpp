// Solutions moving between the problem pool, the run pool of a MIP solve and
// the worker copies, and the pool steps of one MIP optimization.
#include <algorithm>
#include <cstring>

#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/solution_check.h"
#include "mip/data/mip_data.h"
#include "mip/pool/solution_pool.h"
#include "mip/data/result_queries.h"
#include "mip/run/solve_record.h"
#include "model/attached.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/errors.h"
#include "runtime/nameset.h"
#include "runtime/params.h"

namespace {

// Offers every member of source to target (flags clear); the first error.
int offer_all(Environment *env, PoolFilterSet *filters, SolutionPool *target, SolutionPool *source) {
  for (int32_t i = 0; i < source->count; ++i) {
    int32_t code;
    const double *s = source->solutions[i];
    // A stored solution is an array of ncols values with its objective value at index ncols, so
    // s[source->ncols] is the objective and not a column. An error ends the loop at once, and the
    // members offered before it are not taken back.
    if (int st = solnpool_offer(env, filters, target, s, s[source->ncols], 0, &code)) return st;
  }
  return 0;
}

// Empties a source pool after its members moved: mean, members, names.
void empty_source(Environment *env, SolutionPool *source) {
  mem_free(&source->mean);
  if (lock_rw_write(env, &source->lock) == 0) {
    solnpool_delete_range(source, nullptr, 0, source->count - 1, 0, lp_ticks(env));
    source->front_is_incumbent = 0;
    lock_rw_unlock(&source->lock);
  }
  if (source->names) nameset_clear(source->names);
}

// Solutions held, handed over as prior and replaced: 4 members, n_prior 10 and n_replaced 3 give
// 17.
int32_t total_of(const SolutionPool *p) { return p->count + p->n_prior + p->n_replaced; }

// The run pool as a component of the solve record, and the incumbent's hook.
int record_pool_create(Environment *env, Problem *lp, SolutionPool **out) {
  return solnpool_create_unlinked(out, env, lp, POOL_MODE_RUN);
}
uint32_t record_filter_flags(const Problem *lp) {
  const int f = solnpool_filter_flags(const_cast<Problem *>(lp));
  return f < 0 ? 0u : static_cast<uint32_t>(f);
}
int offer_found(Environment *env, Problem *lp, SolutionPool *pool, const double *x, double v) {
  int32_t code;
  return solnpool_add_solution(env, lp, pool, x, 1, &code, v);
}
int worker_copy(Environment *env, SolutionPool *src, SolutionPool **out) { return solnpool_copy_for_worker(env, src, out); }
int worker_merge(Environment *env, SolutionPool *target, SolutionPool *source) {
  return solnpool_merge_into(env, nullptr, target, source);
}

// The run pool is made when the record is set up for a solve (with the flags
// word of the problem's pool filters), copied for each worker and merged
// from the workers' pools; the search reads it through MipSolveRecord::pool.
const MipSolveComponentOps kRunPoolComponent = {
    .name = "run pool",
    .order = 20,
    .setup = [](Environment *env, Problem *lp, MipSolveRecord *rec, void *, const MipSolveRecord *) {
      // With a capacity of zero or less the call succeeds and leaves rec->pool null, which is why
      // release, clone and merge_own test the pointer before they use it.
      const int st = record_pool_create(env, lp, &rec->pool);
      if (!st) rec->pool_filter_flags = record_filter_flags(lp);
      return st;
    },
    .release = [](Environment *, MipSolveRecord *rec, void *, TickCounter *) {
      // The null environment makes solnpool_capacity return 0, so the negative-capacity exit in
      // solnpool_free is not taken and the pool is released.
      if (rec->pool) solnpool_free(nullptr, &rec->pool);
    },
    .clone = [](const MipComponentCopy *c, void *, void **) {
      return c->src->pool ? worker_copy(c->env, c->src->pool, &c->copy->pool) : 0;
    },
    .merge_own = [](Environment *env, MipSolveRecord *main, void *, MipSolveRecord *worker, void *) {
      return main->pool && worker->pool ? worker_merge(env, main->pool, worker->pool) : 0;
    },
};

struct InstallPoolHooks {
  InstallPoolHooks() {
    incumbent_hooks.pool_add = offer_found;
    mip_solve_component_register(&kRunPoolComponent);
  }
} install_pool_hooks;

}  // namespace

int solnpool_seed_run_pool(Environment *env, Problem *lp, SolutionPool *run) {
  if (solnpool_capacity(env) <= 0) return 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  SolutionPool *s = solnpool_get(lp, nullptr);
  if (!s) return ZRVERR_NO_POOL;
  if (!run || run == s) return 0;
  run->n_rejected += s->n_rejected;
  run->n_replaced += s->n_replaced;
  PoolFilterSet *filters = solnpool_get_filters(lp, nullptr);
  if (int st = offer_all(env, filters, run, s)) return st;
  run->n_prior = s->n_prior;
  // With a filter set the members are moved: offered to the run pool, then removed from the
  // problem pool. Without one they are copied, and the problem pool keeps its own.
  if (filters) {
    empty_source(env, s);
    if (s->names) nameset_set_default_counter(s->names, 0);
  }
  // The run pool has taken over these counts, and solnpool_merge_run_pool adds them back later.
  // With n_replaced 2 here and 3 more replacements in the run, the merge brings 5; without the
  // reset the problem pool would show 7.
  s->n_replaced = s->n_rejected = 0;
  return 0;
}

// With a source the new pool takes the source's columns, filters, best value and totals, but none
// of its members. Without one the columns come from the problem pool and n_prior is zero. Success
// with *out null means that the capacity turns pools off.
int solnpool_create_worker_copy(Environment *env, Problem *lp, SolutionPool **out, SolutionPool *source) {
  *out = nullptr;
  if (solnpool_capacity(env) <= 0) return 0;
  if (source) return solnpool_copy_for_worker(env, source, out);
  int st = solnpool_create_unlinked(out, env, lp, POOL_MODE_WORKER);
  if (!st && *out) (*out)->n_prior = 0;
  return st;
}

int solnpool_merge_into(Environment *env, Problem *, SolutionPool *target, SolutionPool *source) {
  if (solnpool_capacity(env) < 1 || !target || !source || target == source) return 0;
  if (int st = offer_all(env, target->filters, target, source)) return st;
  empty_source(env, source);
  if (int st = lock_rw_read(env, &target->lock)) return st;
  // The emptied source takes the target's new total as its prior count, so its own total goes on
  // from there: a target with 5 members, n_prior 7 and n_replaced 1 sets 13. The read lock keeps
  // writers from changing the three terms between the reads.
  source->n_prior = total_of(target);
  lock_rw_unlock(&target->lock);
  return 0;
}

// Copies the run pool's members into the problem pool and adds its counters. The run pool keeps
// its members, so a second call would offer them and add the counters again; solnpool_run_started
// clears a run pool that is kept for a further run.
int solnpool_merge_run_pool(Environment *env, Problem *lp, int flag) {
  if (solnpool_capacity(env) <= 0) return 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  SolutionPool *r = solnpool_get_run_pool(lp, nullptr, flag);
  if (!r || r->count == 0) return 0;
  SolutionPool *s = solnpool_get(lp, nullptr);
  if (!s) return ZRVERR_NO_POOL;
  const int32_t capacity = solnpool_capacity(env);
  // Storage grows before the offers when the free slots are too few and the capacity allows more.
  // With 900 held, storage 1000 and 300 incoming, a capacity of 2100 gives a resize to 1200, and a
  // capacity of 1100 gives 1100. The 64-bit sum cannot overflow.
  if (r->count > s->storage - s->count && s->storage < capacity) {
    if (int st = lock_rw_write(env, &s->lock)) return st;
    const int64_t want = int64_t{s->count} + r->count;
    const int st = solnpool_resize(env, s, nullptr, static_cast<int32_t>(want < capacity ? want : capacity), 1);
    lock_rw_unlock(&s->lock);
    if (st) return st;
  }
  if (int st = offer_all(env, nullptr, s, r)) return st;
  s->n_replaced += r->n_replaced;
  s->n_rejected += r->n_rejected;
  if (r->front_is_incumbent) s->front_is_incumbent = 1;
  return 0;
}

// Maps the run pool solutions of the derived problem back to the columns of lp and offers them to
// lp's run pool, or to its problem pool when it has no run pool. What lands in the run pool
// reaches the problem pool through solnpool_merge_run_pool, so this step has to come before that
// merge.
int solnpool_carry_reduced_run_pool(Environment *env, Problem *lp) {
  if (solnpool_capacity(env) <= 0) return 0;
  if (!lp_is_valid(lp) || !lp->data) return ZRVERR_NO_PROBLEM;
  Problem *reduced = lp_derived_problem(lp);
  if (!reduced || reduced == lp || !lp_is_valid(reduced) || !reduced->data) return 0;
  SolutionPool *r = reduced->mip && reduced->mip->solve ? reduced->mip->solve->pool : nullptr;
  if (!r || r->count == 0) return 0;
  SolutionPool *target = lp->mip && lp->mip->solve ? lp->mip->solve->pool : nullptr;
  if (!target) target = solnpool_get(lp, nullptr);
  if (!target) return ZRVERR_NO_POOL;
  if (target == r) return 0;
  PoolFilterSet *filters = solnpool_get_filters(lp, nullptr);
  // The reduced values as the mapping reads them (range columns, when the
  // reduced problem has them, are not stored and taken as 0), and the
  // original point with its range columns.
  const LpData *rd = reduced->data;
  const LpData *od = lp->data;
  const int32_t rlen = std::max({rd->ncols_total, rd->ncols, r->ncols, int32_t{1}});
  const int32_t olen = std::max({od->ncols_total, od->ncols, target->ncols, int32_t{1}});
  auto *rx = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(rlen)));
  auto *ox = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(olen)));
  int st = rx && ox ? 0 : ZRVERR_NO_MEMORY;
  for (int32_t i = 0; !st && i < r->count; ++i) {
    std::memset(rx, 0, sizeof(double) * static_cast<size_t>(rlen));
    std::memcpy(rx, r->solutions[i], sizeof(double) * static_cast<size_t>(std::min(r->ncols, rlen)));
    std::memset(ox, 0, sizeof(double) * static_cast<size_t>(olen));
    if ((st = uncrush_x(env, lp, ox, rx, olen))) break;
    int feasible = 1;
    if ((st = mipdata_solution_is_feasible(env, lp, od->ctype, nullptr, nullptr, ox, &feasible))) break;
    // A point that fails the check in the original problem is skipped without an error. For the
    // others the objective is computed anew from the mapped point, not taken from the reduced
    // pool.
    if (!feasible) continue;
    int32_t code;
    st = solnpool_offer(env, filters, target, ox, presolve_objval_from_x(lp, ox, lp_ticks(env)), 0, &code);
  }
  mem_free(&rx);
  mem_free(&ox);
  if (st) return st;
  target->n_replaced += r->n_replaced;
  target->n_rejected += r->n_rejected;
  r->n_replaced = r->n_rejected = 0;
  empty_source(env, r);
  if ((st = lock_rw_read(env, &target->lock))) return st;
  r->n_prior = total_of(target);
  lock_rw_unlock(&target->lock);
  return 0;
}

int solnpool_add_incumbent(Environment *env, Problem *lp, SolutionPool *pool) {
  if (solnpool_capacity(env) <= 0 || !pool || !lp_is_valid(lp) || !lp->mip || !lp->mip->solve) return 0;
  RecordIncumbent ri{};
  if (!mipdata_answer_question(lp, &kAskIncumbent, &ri) || !ri.has_values) return 0;
  // The extra element leaves room for the objective after the last column, as in stored solutions.
  auto *x = static_cast<double *>(mem_alloc(8 * (static_cast<uint64_t>(pool->ncols) + 1)));
  if (!x) return ZRVERR_NO_MEMORY;
  double obj = 0;
  int st = mipdata_read_incumbent_solution(env, lp, &obj, x, nullptr, 0, -1, 0, pool->ncols - 1);
  if (!st) {
    int32_t code;
    st = solnpool_add(env, lp, pool, x, 0, 1, obj, &code);
  }
  mem_free(&x);
  return st;
}

void solnpool_drop_front_incumbent(Environment *env, SolutionPool *pool, PoolFilterSet *filters) {
  if (!pool || !filters) return;
  if (lock_rw_write(env, &pool->lock)) return;
  if (pool->count > 0 && pool->front_is_incumbent) solnpool_delete_range(pool, filters, 0, 0, 0, lp_ticks(env));
  lock_rw_unlock(&pool->lock);
}

// ---------------------------------------------------------------------------
// The pool steps of one MIP optimization.

int solnpool_run_begin(Environment *env, Problem *lp, PoolRunSteps *steps) {
  *steps = PoolRunSteps{};
  // A return before begun is set, here or on an error below, leaves solnpool_run_started and
  // solnpool_run_end with nothing to do.
  if (solnpool_capacity(env) <= 0 || !lp_is_valid(lp)) return 0;
  SolutionPool *s = solnpool_get(lp, nullptr);
  PoolFilterSet *f = solnpool_get_filters(lp, nullptr);
  const bool existed = s != nullptr;
  // With ZRV_PARAM_ADVIND at 0 the stored solutions are dropped before the run, except in populate
  // phase 2, which keeps the pool.
  if (s && param_int(env, ZRV_PARAM_ADVIND) == 0 && (!f || f->populate_phase != 2)) {
    solnpool_clear(env, s, f, 0);
    solnpool_reset_counters(s);
    solnpool_filters_reset_state(f);
  }
  // The members are cleared before the columns are rebuilt, because solnpool_rebuild_classes
  // changes ncols without reshaping stored arrays. old_level is kept so that solnpool_run_end can
  // put the mark back when the refresh did not happen.
  if (s && s->outdated) {
    steps->old_level = s->outdated;
    solnpool_clear(env, s, f, 0);
    solnpool_reset_counters(s);
    solnpool_filters_reset_state(f);
    if (int st = solnpool_refresh_columns(env, lp, &steps->refreshed)) return st;
  }
  if (int st = solnpool_filters_get_or_create(&f, env, lp)) return st;
  if (int st = solnpool_create(&s, env, lp, POOL_MODE_PROBLEM)) return st;
  if (!s) return 0;
  s->filters = f;
  solnpool_drop_front_incumbent(env, s, f);
  // While running is set, solnpool_mark_changed ignores positive levels, so edits during the run
  // do not mark the pool out of date.
  s->running = 1;
  steps->begun = 1;
  if (existed) solnpool_enforce_capacity(s, f, env);
  return 0;
}

int solnpool_run_started(Environment *env, Problem *lp, PoolRunSteps *steps) {
  if (!steps->begun || !lp->mip || !lp->mip->solve) return 0;
  MipSolveRecord *rec = lp->mip->solve;
  PoolFilterSet *f = solnpool_get_filters(lp, nullptr);
  if (rec->pool) {
    // A record kept from an earlier run: its members went to the problem
    // pool when that run ended and come back through the seed below, under
    // the filters and gaps in force now.
    solnpool_clear(env, rec->pool, f, 0);
    solnpool_reset_counters(rec->pool);
    rec->pool->best = 1e75;
  } else if (int st = solnpool_create_unlinked(&rec->pool, env, lp, POOL_MODE_RUN)) {
    return st;
  }
  if (!rec->pool) return 0;
  rec->pool->filters = f;
  solnpool_enforce_capacity(rec->pool, f, env);
  return solnpool_seed_run_pool(env, lp, rec->pool);
}

int solnpool_run_end(Environment *env, Problem *lp, PoolRunSteps *steps, int intensity) {
  if (!steps->begun || !lp_is_valid(lp)) return 0;
  steps->begun = 0;
  SolutionPool *s = solnpool_get(lp, nullptr);
  PoolFilterSet *f = solnpool_get_filters(lp, nullptr);
  int st = solnpool_merge_run_pool(env, lp, 1);
  if (!st) st = solnpool_add_incumbent(env, lp, s);
  if (f) {
    f->last_intensity = intensity;
    f->last_phase = f->populate_phase;
    f->n_deleted = 0;
  }
  // running has to be cleared before the last call, which would otherwise ignore its positive
  // level. Level 0 clears the mark first, then old_level comes back if the columns were not
  // refreshed.
  if (s) s->running = 0;
  solnpool_mark_changed(env, lp, 0);
  if (steps->old_level && !steps->refreshed) solnpool_mark_changed(env, lp, steps->old_level);
  return st;
}
