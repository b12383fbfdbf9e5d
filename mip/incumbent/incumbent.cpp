// The shared incumbent state: creation, worker copies, modes, history
// sizing, settings, queries and copy-outs. The cutoff rules, updates and
// the thread merge are in mip/incumbent/incumbent_update.cpp.
#include "mip/incumbent/incumbent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/mt/locks.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

// Keeps the best solution of a MIP solve, its cutoffs and a history of further solutions in one
// shared record behind a reader-writer lock. Single numbers such as objective and cutoffs can be
// read without the lock, while the copy-outs of vectors and history take it for reading, apart
// from the variant whose name says unlocked. Values are in minimisation form, so smaller is better
// and INCUMBENT_NONE marks a missing objective or cutoff. States come from state_new, which also
// serves the copies, and leave through incumbent_state_free, which releases the thread records as
// well.
IncumbentHooks incumbent_hooks = {};

namespace {

// Hidden MIP parameters the state copies.

double *new_vector(int32_t n) {
  // At least one entry is allocated, so a null result means lack of memory and never a problem
  // without columns.
  return static_cast<double *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(double)));
}

// A fresh record with its vector of n doubles; false without memory.
bool record_init(IncumbentRecord *r, int32_t n) {
  // The storage may be raw memory, so the record is constructed in place before its atomic members
  // are used. This also happens before the vector is allocated, which lets record_free handle a
  // record whose vector failed.
  new (r) IncumbentRecord();
  r->pass = -1;
  // A negative node count means that no incumbent was found; incumbent_exists tests just this
  // field.
  r->node_count.store(-1, std::memory_order_relaxed);
  r->node_number = -1;
  r->progress_count = -1;
  incumbent_store(r->objective, INCUMBENT_NONE);
  incumbent_store(r->stored_cutoff, INCUMBENT_NONE);
  incumbent_store(r->user_cutoff, INCUMBENT_NONE);
  r->x = new_vector(n);
  return r->x != nullptr;
}

// Runs over the capacity and not the count, because history_resize gives unused slots a vector
// too.
void history_free(IncumbentRecord *r, TickCounter *ticks) {
  for (int32_t i = 0; i < r->history_capacity; i++) mem_free(&r->history[i].x);
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(r->history_capacity));
  mem_free(&r->history);
  r->history_count = r->history_capacity = 0;
}

void record_free(IncumbentRecord *r, TickCounter *ticks) {
  history_free(r, ticks);
  mem_free(&r->x);
  mem_free(&r->col_status);
  mem_free(&r->row_status);
  r->col_status_count = r->row_status_count = 0;
  incumbent_snapshot_release(&r->norms);
}

// thread_count is the length of the array while thread records exist, so the two must change
// together. Without records the count is 1 and the shared record serves alone.
void thread_records_free(IncumbentState *s, TickCounter *ticks) {
  if (s->thread_records) {
    for (int32_t i = 0; i < s->thread_count; i++) record_free(&s->thread_records[i], ticks);
    mem_free(&s->thread_records);
  }
  s->thread_count = 1;
}

// Copies the parameters so that later queries need no lookup; a changed parameter takes effect
// here only after incumbent_refresh_settings. Without an environment the last four switches take
// fixed values, with pruning by the incumbent on and the others off.
void read_switches(IncumbentState *s, Environment *env) {
  s->objdif = kParamObjdif.get(env);
  s->relobjdif = kParamRelobjdif.get(env);
  s->pool_rel_gap = kParamSolnpoolgap.get(env);
  s->pool_abs_gap = kParamSolnpoolagap.get(env);
  s->enumerate = env ? kParamPoolGapSearch.get(env) : 0;
  s->prune_with_incumbent = env ? kParamPruneWithIncumbent.get(env) : 1;
  s->lp_cutoff_mode = env ? kParamKeepCutoffNodes.get(env) : 0;
  s->heuristic_pool_cutoff = env ? kParamIgnoreGap.get(env) : 0;
}

// An empty state with its lock and a fresh shared record; null without memory.
IncumbentState *state_new(Environment *env, int32_t n) {
  auto *s = static_cast<IncumbentState *>(mem_calloc(1, sizeof(IncumbentState)));
  if (!s) return nullptr;
  s->thread_count = 1;
  s->column_count = n;
  s->lock = static_cast<RwLock *>(mem_calloc(1, sizeof(RwLock)));
  s->shared_record = static_cast<IncumbentRecord *>(mem_alloc(sizeof(IncumbentRecord)));
  bool ok = s->lock && s->shared_record;
  // The record is initialised even when the lock allocation failed, since the cleanup below calls
  // record_free on whatever record exists.
  if (s->shared_record && !record_init(s->shared_record, n)) ok = false;
  // The lock is initialised last, so no failure path here has an initialised lock to destroy.
  if (ok && lock_rw_init(env, s->lock) != 0) ok = false;
  if (!ok) {
    if (s->shared_record) record_free(s->shared_record, nullptr);
    mem_free(&s->shared_record);
    mem_free(&s->lock);
    mem_free(&s);
    return nullptr;
  }
  return s;
}

// Sizes the shared history to capacity max(count, size): new entries each
// get a vector; no change at all without memory.
int history_resize(IncumbentState *s, IncumbentRecord *r, int32_t size) {
  // Filled entries are never dropped: with 3 solutions stored, a request for 2 gives capacity 3. A
  // negative request counts as 0.
  const int32_t cap = std::max(r->history_count, std::max(size, 0));
  if (cap == r->history_capacity) return 0;
  IncumbentHistoryEntry *entries = nullptr;
  if (cap > 0) {
    entries = static_cast<IncumbentHistoryEntry *>(mem_calloc(static_cast<uint64_t>(cap), sizeof(*entries)));
    if (!entries) return ZRVERR_NO_MEMORY;
    // All new vectors are allocated before the old array is touched. A failure therefore frees
    // just the vectors made here and leaves the history as it was.
    for (int32_t i = r->history_capacity; i < cap; i++) {
      entries[i] = {new_vector(s->column_count), INCUMBENT_NONE, 0};
      if (!entries[i].x) {
        for (int32_t k = r->history_capacity; k < i; k++) mem_free(&entries[k].x);
        mem_free(&entries);
        return ZRVERR_NO_MEMORY;
      }
    }
  }
  // Entries move with their vector pointers, so the old array is freed without the kept vectors.
  // Going from capacity 5 to 2 moves entries 0 and 1 and frees the vectors of 2 to 4.
  const int32_t kept = std::min(cap, r->history_capacity);
  for (int32_t i = 0; i < kept; i++) entries[i] = r->history[i];
  for (int32_t i = kept; i < r->history_capacity; i++) mem_free(&r->history[i].x);
  mem_free(&r->history);
  r->history = entries;
  r->history_capacity = cap;
  return 0;
}

// With pruning by the incumbent switched off, the user's cutoff alone applies, so nodes no better
// than the incumbent stay within the cutoff.
double active_cutoff(const IncumbentState *s) {
  const IncumbentRecord *r = s->shared_record;
  return incumbent_load(s->prune_with_incumbent ? r->stored_cutoff : r->user_cutoff);
}

// Copies what fits and reports the rest through size. With room for 3 of 5 statuses, 3 are copied,
// size becomes -2 and the too-short status is returned; with enough room size becomes the stored
// count. A null size skips the part, and a null out still yields the count.
int copy_status(int32_t *size, int32_t *out, const int32_t *stored, int32_t count) {
  if (!size) return 0;
  const int32_t s = *size;
  const int32_t n = std::max(0, std::min(s, count));
  if (out && n > 0) std::memcpy(out, stored, sizeof(int32_t) * static_cast<size_t>(n));
  if (s < count) {
    *size = s - count;
    return ZRVERR_ARRAY_TOO_SHORT;
  }
  *size = count;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle.

int incumbent_state_create_for(Environment *env, int32_t ncols, int32_t objsense, double objective_constant,
                               double lp_tolerance, IncumbentState **out) {
  *out = nullptr;
  IncumbentState *s = state_new(env, ncols);
  if (!s) return ZRVERR_NO_MEMORY;
  // A tolerance parameter of 0 is raised to 1e-10.
  s->int_tolerance = std::max(1e-10, kParamEpint.get(env));
  // The switches, constant and tolerance are filled in before the user cutoff is converted,
  // because the conversion is given the state.
  read_switches(s, env);
  s->objective_constant = objective_constant;
  s->lp_tolerance = lp_tolerance;
  lock_rw_write(env, s->lock);
  // A maximisation is held negated, so its lower cutoff becomes an upper one: a lower cutoff of 50
  // turns into -50. A value not below INCUMBENT_NONE sets no cutoff.
  const double user = objsense < 0 ? -kParamCutlo.get(env) : kParamCutup.get(env);
  if (user < INCUMBENT_NONE) {
    const double c = incumbent_cutoff_from_value(env, s, INCUMBENT_CUTOFF_USER, user);
    IncumbentRecord *r = s->shared_record;
    // Both cutoffs start at the user's value, so pruning by it works before there is an incumbent,
    // whichever of the two active_cutoff picks.
    incumbent_store(r->user_cutoff, std::min(incumbent_load(r->user_cutoff), c));
    incumbent_store(r->stored_cutoff, std::min(incumbent_load(r->stored_cutoff), c));
  }
  lock_rw_unlock(s->lock);
  *out = s;
  return 0;
}

int incumbent_state_create(Environment *env, Problem *lp, IncumbentState **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!lp || !lp->data) return ZRVERR_NO_PROBLEM;
  // Node LPs are solved inexactly by the barrier without crossover and for
  // quadratic constraints unless they are linearised (strategy 2).
  const bool qc = qc_count(lp) > 0;
  // The tolerance stays 0 unless one of the two inexact cases applies; quadratic constraints then
  // choose which barrier parameter is taken.
  double lp_tol = 0;
  if ((qc && mip_miqcp_strategy(lp->mip) != 2) ||
      (kParamSubalg.get(env) == 4 && kParamBarcrossalg.get(env) == -1))
    lp_tol = qc ? kParamBarqcpepcomp.get(env) : kParamBarepcomp.get(env);
  const int32_t sense = lp->data->objsense < 0 ? -1 : 1;
  return incumbent_state_create_for(env, lp->data->ncols, sense, lp->data->objoffset, lp_tol, out);
}

int incumbent_state_copy(Environment *env, IncumbentState *source, IncumbentState **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!source) return ZRVERR_NULL_POINTER;
  // The read lock is held over the whole copy, so that cutoffs, vector, statuses and history all
  // belong to the same moment of the source.
  lock_rw_read(env, source->lock);
  IncumbentState *s = state_new(env, source->column_count);
  int status = s ? 0 : ZRVERR_NO_MEMORY;
  // The norms are duplicated before anything is stored. Once incumbent_record_set has received
  // them the local pointer is cleared, so the release at the end acts only on a duplicate that was
  // not handed over, as when the source has no incumbent.
  NormSnapshot *norms = nullptr;
  const IncumbentRecord *from = source->shared_record;
  if (s && from->norms && incumbent_hooks.snapshot_copy && incumbent_hooks.snapshot_copy(from->norms, &norms) != 0)
    status = ZRVERR_NO_MEMORY;
  if (status == 0) {
    // Thread records, the fixing problem and the solve record are not carried over; an owner that
    // needs them on the copy sets them there.
    s->objective_constant = source->objective_constant;
    s->int_tolerance = source->int_tolerance;
    s->objective_step = source->objective_step;
    s->step_offset = source->step_offset;
    s->objdif = source->objdif;
    s->relobjdif = source->relobjdif;
    s->enumerate = source->enumerate;
    s->prune_with_incumbent = source->prune_with_incumbent;
    s->lp_cutoff_mode = source->lp_cutoff_mode;
    s->heuristic_pool_cutoff = source->heuristic_pool_cutoff;
    s->pool_rel_gap = source->pool_rel_gap;
    s->pool_abs_gap = source->pool_abs_gap;
    s->update_count = source->update_count;
    s->lp_tolerance = source->lp_tolerance;
    IncumbentRecord *r = s->shared_record;
    // The cutoffs are copied outside the incumbent test, since a user cutoff can exist without a
    // solution.
    incumbent_store(r->stored_cutoff, incumbent_load(from->stored_cutoff));
    incumbent_store(r->user_cutoff, incumbent_load(from->user_cutoff));
    const double v = incumbent_load(from->objective);
    if (v < INCUMBENT_NONE) {
      incumbent_record_set(s, r, from->pass, from->node_count.load(std::memory_order_relaxed), from->node_number,
                           from->progress_count, v, incumbent_load(from->stored_cutoff), from->tag,
                           from->has_x ? from->x : nullptr, from->x_stale, from->col_status_count,
                           from->col_status, from->row_status_count, from->row_status, norms);
      norms = nullptr;
      if (!from->has_x) r->x_stale = from->x_stale;
    }
    lock_rw_write(env, s->lock);
    // The copy gets the source's capacity, which is at least its count, so each slot written below
    // has a vector.
    status = history_resize(s, r, from->history_capacity);
    lock_rw_unlock(s->lock);
    if (status == 0) {
      const size_t bytes = sizeof(double) * static_cast<size_t>(s->column_count);
      for (int32_t i = 0; i < from->history_count; i++) {
        std::memcpy(r->history[i].x, from->history[i].x, bytes);
        r->history[i].objective = from->history[i].objective;
        r->history[i].inherited = 1;
      }
      r->history_count = from->history_count;
      // The copy counts its own pushes from 0 and keeps the source's total in history_seen. After
      // 7 pushes in the source, the copy starts with 0 pushes and 7 seen, and its entries are
      // marked as inherited.
      r->history_pushes = 0;
      r->history_seen = from->history_pushes;
      tick_add(env_counter(env), 2 * static_cast<uint64_t>(s->column_count) *
                                     static_cast<uint64_t>(from->history_count + 1));
    }
  }
  lock_rw_unlock(source->lock);
  incumbent_snapshot_release(&norms);
  if (status != 0) {
    // Accepts a null state too, which is the case when state_new itself failed.
    incumbent_state_free(&s, env_counter(env));
    return status;
  }
  *out = s;
  return 0;
}

// Takes no lock, so no other thread may still use the state. The fixing problem and solve record
// are only referenced and stay with their owners.
void incumbent_state_free(IncumbentState **state, TickCounter *ticks) {
  if (!state || !*state) return;
  IncumbentState *s = *state;
  if (!ticks) ticks = tick_default_counter();
  thread_records_free(s, ticks);
  if (s->shared_record) record_free(s->shared_record, ticks);
  mem_free(&s->shared_record);
  if (s->lock) lock_rw_destroy(s->lock);
  mem_free(&s->lock);
  mem_free(state);
}

int incumbent_resize_threads(IncumbentState *s, int32_t k, TickCounter *ticks) {
  if (!s) return ZRVERR_NULL_POINTER;
  if (!ticks) ticks = tick_default_counter();
  // Old records go first, whatever k is, so anything in them that is still wanted must be merged
  // beforehand. If the allocation below fails, the state is left valid with one thread and no
  // thread records.
  thread_records_free(s, ticks);
  if (k < 2) return 0;
  auto *recs = static_cast<IncumbentRecord *>(mem_calloc(static_cast<uint64_t>(k), sizeof(IncumbentRecord)));
  if (!recs) return ZRVERR_NO_MEMORY;
  const IncumbentRecord *shared = s->shared_record;
  for (int32_t i = 0; i < k; i++) {
    if (!record_init(&recs[i], s->column_count)) {
      // The loop includes record i, whose vector is missing but whose other fields are
      // constructed.
      for (int32_t j = 0; j <= i; j++) record_free(&recs[j], ticks);
      mem_free(&recs);
      return ZRVERR_NO_MEMORY;
    }
    // Each thread starts from the shared cutoffs, objective and tag, so it does not accept a
    // solution as new that the shared record already beats. The vector itself is not copied.
    incumbent_store(recs[i].stored_cutoff, incumbent_load(shared->stored_cutoff));
    incumbent_store(recs[i].user_cutoff, incumbent_load(shared->user_cutoff));
    incumbent_store(recs[i].objective, incumbent_load(shared->objective));
    recs[i].tag = shared->tag;
  }
  s->thread_records = recs;
  s->thread_count = k;
  return 0;
}

// Needs the write lock because the copy functions follow the entry pointers under the read lock.
// The caller must not already hold the lock.
int incumbent_resize_history(Environment *env, IncumbentState *s, int32_t size) {
  if (!s) return ZRVERR_NULL_POINTER;
  lock_rw_write(env, s->lock);
  const int status = history_resize(s, s->shared_record, size);
  lock_rw_unlock(s->lock);
  return status;
}

void incumbent_refresh_settings(IncumbentState *s, Environment *env) {
  lock_rw_write(env, s->lock);
  read_switches(s, env);
  lock_rw_unlock(s->lock);
}

// The state keeps the bare pointer without taking ownership, so the problem must outlive its use
// here.
void incumbent_set_fixing_problem(IncumbentState *s, Problem *lp, int32_t no_symmetry) {
  s->fixing_problem = lp;
  s->no_symmetry = no_symmetry;
}
void incumbent_set_solve_record(IncumbentState *s, MipSolveRecord *solve) { s->solve_record = solve; }
void incumbent_set_objective_step(IncumbentState *s, double step, double offset) {
  s->objective_step = step;
  s->step_offset = offset;
}
void incumbent_set_heuristic_pool_cutoff(IncumbentState *s, int32_t value) { s->heuristic_pool_cutoff = value; }
void incumbent_set_lp_cutoff_mode(IncumbentState *s, int32_t value) { s->lp_cutoff_mode = value; }
void incumbent_set_lp_tolerance(IncumbentState *s, double value) { s->lp_tolerance = value; }
void incumbent_reset_update_count(IncumbentState *s) { s->update_count = 0; }
void incumbent_set_update_count(IncumbentState *s, int64_t value) {
  __atomic_store_n(&s->update_count, value, __ATOMIC_RELAXED);
}
void incumbent_read_lock(Environment *env, IncumbentState *s) { lock_rw_read(env, s->lock); }
void incumbent_write_lock(Environment *env, IncumbentState *s) { lock_rw_write(env, s->lock); }
void incumbent_unlock(Environment *, IncumbentState *s) { lock_rw_unlock(s->lock); }

// ---------------------------------------------------------------------------
// Queries without the lock.

double incumbent_get_objective(const IncumbentState *s) { return incumbent_load(s->shared_record->objective); }
// Falls back to the shared objective when there are no thread records or the index is out of
// range.
double incumbent_get_thread_objective(const IncumbentState *s, int32_t i) {
  if (s->thread_records && i >= 0 && i < s->thread_count) return incumbent_load(s->thread_records[i].objective);
  return incumbent_get_objective(s);
}
int incumbent_exists(const IncumbentState *s) {
  return s && s->shared_record->node_count.load(std::memory_order_relaxed) >= 0 ? 1 : 0;
}
int incumbent_problem_has(const Problem *lp) {
  return incumbent_exists(mipdata_problem_incumbent(lp));
}
IncumbentState *mipdata_problem_incumbent(const Problem *lp) {
  if (!lp || !lp->mip || !lp->mip->solve) return nullptr;
  return mipdata_solve_record_incumbent(lp->mip->solve);
}

void incumbent_note_in_solve_record(MipSolveRecord *solve, double objective) {
  solve->incumbent_obj = objective;
  // The node estimates scale with the gap to the root LP per unit of root
  // infeasibility.
  if (solve->root_intinf_count > 0 && solve->root_intinf_sum > 1e-13) {
    // An objective below the root LP value counts as gap 0. With objective 110, root value 100,
    // infeasibility sum 2.5 and count 5, the gap is 10 and the factors are 4 and 2. The test above
    // keeps both divisors positive.
    const double gap = std::max(0.0, objective - solve->root_lp_objective);
    solve_set_est_factor(solve, 0, gap / solve->root_intinf_sum);
    solve_set_est_factor(solve, 1, gap / solve->root_intinf_count);
  }
}
// Written under the state's lock, read by workers without it.
int incumbent_has_x(const IncumbentState *s) { return __atomic_load_n(&s->shared_record->has_x, __ATOMIC_RELAXED); }
int incumbent_x_is_stale(const IncumbentState *s) {
  return __atomic_load_n(&s->shared_record->x_stale, __ATOMIC_RELAXED);
}
// True also when the incumbent has an objective but no vector, as long as the history holds a
// solution.
int incumbent_any_solution(const IncumbentState *s) {
  const IncumbentRecord *r = s->shared_record;
  return __atomic_load_n(&r->has_x, __ATOMIC_RELAXED) || __atomic_load_n(&r->history_count, __ATOMIC_RELAXED) > 0
             ? 1
             : 0;
}
int32_t incumbent_get_tag(const IncumbentState *s) { return __atomic_load_n(&s->shared_record->tag, __ATOMIC_RELAXED); }
int32_t incumbent_get_pass(const IncumbentState *s) { return s->shared_record->pass; }
int64_t incumbent_found_at_nodes(const IncumbentState *s) {
  return s->shared_record->node_count.load(std::memory_order_relaxed);
}
int64_t incumbent_get_node_number(const IncumbentState *s) { return s->shared_record->node_number; }
int64_t incumbent_get_progress_count(const IncumbentState *s) { return s->shared_record->progress_count; }
int64_t incumbent_get_update_count(const IncumbentState *s) {
  return __atomic_load_n(&s->update_count, __ATOMIC_RELAXED);
}
int32_t incumbent_get_thread_count(const IncumbentState *s) { return s->thread_count; }
int32_t incumbent_get_prune_flag(const IncumbentState *s) { return s->prune_with_incumbent; }
double incumbent_get_pool_rel_gap(const IncumbentState *s) { return s->pool_rel_gap; }
double incumbent_get_pool_abs_gap(const IncumbentState *s) { return s->pool_abs_gap; }
int32_t incumbent_get_column_count(const IncumbentState *s) { return s->column_count; }
double incumbent_get_int_tolerance(const IncumbentState *s) { return s->int_tolerance; }
double incumbent_get_user_cutoff(const IncumbentState *s) { return incumbent_load(s->shared_record->user_cutoff); }
int32_t incumbent_history_count(const IncumbentState *s) {
  return __atomic_load_n(&s->shared_record->history_count, __ATOMIC_RELAXED);
}
int32_t incumbent_history_capacity(const IncumbentState *s) { return s->shared_record->history_capacity; }

double incumbent_get_cutoff_unlocked(const IncumbentState *s) { return active_cutoff(s); }
double incumbent_get_stored_cutoff(const IncumbentState *s) { return incumbent_load(s->shared_record->stored_cutoff); }
double incumbent_get_pruning_objective(const IncumbentState *s) {
  return s->prune_with_incumbent ? incumbent_get_objective(s) : INCUMBENT_NONE;
}
// In the mode that keeps cut-off nodes, the LPs are limited by the user's cutoff alone, so nodes
// beyond the incumbent can still be solved to their value.
double incumbent_get_lp_cutoff(const IncumbentState *s) {
  return s->lp_cutoff_mode ? incumbent_get_user_cutoff(s) : active_cutoff(s);
}
double incumbent_get_cutoff(Environment *env, IncumbentState *s) {
  lock_rw_read(env, s->lock);
  const double c = active_cutoff(s);
  lock_rw_unlock(s->lock);
  return c;
}

// Widens the incumbent objective by the pool gaps, taking the smaller when both are set. For
// objective 100, relative gap 0.05 and absolute gap 3, the allowance is min(3, 5), giving 103. The
// relative part uses the magnitude, so the cutoff also moves upward for a negative objective.
double incumbent_pool_gap_cutoff(const IncumbentState *s) {
  const double user = incumbent_get_user_cutoff(s);
  const double z = incumbent_get_objective(s);
  if (z >= INCUMBENT_NONE) return std::min(INCUMBENT_NONE, user);
  const double r = s->pool_rel_gap, a = s->pool_abs_gap;
  double c = INCUMBENT_NONE;
  if (r < INCUMBENT_NONE)
    c = z + (a < INCUMBENT_NONE ? std::min(a, r * std::fabs(z)) : r * std::fabs(z));
  else if (a < INCUMBENT_NONE)
    c = z + a;
  // A small margin keeps solutions lying exactly on the limit from being lost to rounding; at 103
  // it is about 1e-8. The user's cutoff still caps the result.
  if (c < INCUMBENT_NONE) c += std::max(1e-10, std::fabs(c) * 1e-10);
  return std::min(c, user);
}

// Takes the looser of the two cutoffs when cut-off nodes are kept: with an active cutoff of 98 and
// a pool cutoff of 103, reductions may only use 103. Otherwise they could remove solutions the
// pool still accepts.
double incumbent_reduction_cutoff_unlocked(const IncumbentState *s) {
  const double c = active_cutoff(s);
  return s->lp_cutoff_mode != 0 ? std::max(c, incumbent_pool_gap_cutoff(s)) : c;
}

double incumbent_get_reduction_cutoff(Environment *env, IncumbentState *s) {
  lock_rw_read(env, s->lock);
  const double c = incumbent_reduction_cutoff_unlocked(s);
  lock_rw_unlock(s->lock);
  return c;
}

double incumbent_heuristic_cutoff(const IncumbentState *s) {
  return s->heuristic_pool_cutoff == 0 ? incumbent_get_stored_cutoff(s) : incumbent_pool_gap_cutoff(s);
}

namespace {

// Returns 0 as soon as one tolerance covers the distance between the incumbent objective and the
// bound x. With objective 100, bound 99 and a relative gap of 0.01, the product lies just above 1
// and the gap counts as closed.
int gap_open(Environment *env, IncumbentState *s, double x, bool locked) {
  // The factor keeps a gap equal to the absolute tolerance closed.
  constexpr double kAbsFactor = 1.0000000000001;
  const double z = incumbent_get_objective(s);
  const double d = std::fabs(z - x);
  // Without a solve record a null settings pointer is passed on.
  const MipSettings *run = s->solve_record ? &s->solve_record->settings : nullptr;
  if (mip_settings_abs_gap(env, run) * kAbsFactor > d || mip_settings_rel_gap(env, run) * (std::fabs(z) + 1e-10) > d)
    return 0;
  // The vector and the history are not lock-free fields; a caller that
  // holds a lock the incumbent's writers take after theirs reads their
  // flags as they stand.
  if (locked) lock_rw_read(env, s->lock);
  const int any = incumbent_any_solution(s);
  if (locked) lock_rw_unlock(s->lock);
  if (!any) return 1;
  // The polishing gaps count only when a solution with values exists, since an objective alone
  // gives polishing nothing to start from.
  if (kParamPolishafterepagap.get(env) * kAbsFactor > d ||
      kParamPolishafterepgap.get(env) * (std::fabs(z) + 1e-10) > d)
    return 0;
  return 1;
}

}  // namespace

int incumbent_gap_open(Environment *env, IncumbentState *s, double x) { return gap_open(env, s, x, true); }
// For callers that already hold the lock or must not take it because of the lock order.
int incumbent_gap_open_unlocked(Environment *env, IncumbentState *s, double x) { return gap_open(env, s, x, false); }

// ---------------------------------------------------------------------------
// Copies under the read lock.

double incumbent_get_x_entry(Environment *env, IncumbentState *s, int32_t j) {
  // Returns 0 for a bad index and also when neither an incumbent vector nor a history entry
  // exists, so a 0 does not prove that a solution is there.
  if (j < 0 || j >= s->column_count) return 0;
  lock_rw_read(env, s->lock);
  const IncumbentRecord *r = s->shared_record;
  const double v = r->has_x ? r->x[j] : r->history_count > 0 ? r->history[0].x[j] : 0.0;
  lock_rw_unlock(s->lock);
  return v;
}

int incumbent_copy_history_entry(Environment *env, IncumbentState *s, int32_t i, double *x, double *objective) {
  lock_rw_read(env, s->lock);
  const IncumbentRecord *r = s->shared_record;
  int status = ZRVERR_INDEX_RANGE;
  if (i >= 0 && i < r->history_count) {
    if (x) std::memcpy(x, r->history[i].x, sizeof(double) * static_cast<size_t>(s->column_count));
    if (objective) *objective = r->history[i].objective;
    status = 0;
  }
  lock_rw_unlock(s->lock);
  return status;
}

int incumbent_copy_x(Environment *env, IncumbentState *s, double *x) {
  return incumbent_copy_x_range(env, s, x, 0, s->column_count - 1);
}

int incumbent_copy_x_range(Environment *env, IncumbentState *s, double *x, int32_t a, int32_t b) {
  // An empty range with b = a - 1 is allowed, as for a problem without columns, and still reports
  // whether incumbent values exist.
  if (a < 0 || b >= s->column_count) return ZRVERR_INDEX_RANGE;
  lock_rw_read(env, s->lock);
  const IncumbentRecord *r = s->shared_record;
  int status = ZRVERR_NO_INCUMBENT_VALUES;
  if (r->has_x) {
    if (b >= a) std::memcpy(x, r->x + a, sizeof(double) * static_cast<size_t>(b - a + 1));
    status = 0;
  }
  lock_rw_unlock(s->lock);
  tick_add(env_counter(env), 2 * static_cast<uint64_t>(std::max(0, b - a + 1)) + 1);
  return status;
}

// Tells three cases apart: no vector gives the no-solution status, a stale vector gives status 0
// with copied at 0, and a fresh one gives status 0 with copied at the column count. Callers must
// check copied before using x.
int incumbent_copy_fresh_x(Environment *env, IncumbentState *s, double *x, int64_t *copied) {
  *copied = 0;
  lock_rw_read(env, s->lock);
  const IncumbentRecord *r = s->shared_record;
  const int status = r->has_x ? 0 : ZRVERR_NO_SOLUTION;
  if (r->has_x && !r->x_stale) {
    std::memcpy(x, r->x, sizeof(double) * static_cast<size_t>(s->column_count));
    *copied = s->column_count;
  }
  lock_rw_unlock(s->lock);
  return status;
}

int incumbent_copy_x_or_history(Environment *env, IncumbentState *s, double *x) {
  lock_rw_read(env, s->lock);
  const IncumbentRecord *r = s->shared_record;
  const double *from = r->has_x ? r->x : r->history_count > 0 ? r->history[0].x : nullptr;
  if (from) std::memcpy(x, from, sizeof(double) * static_cast<size_t>(s->column_count));
  lock_rw_unlock(s->lock);
  return from ? 0 : ZRVERR_NO_INCUMBENT_VALUES;
}

// The caller must hold the lock. Each requested part is tried even after an earlier one failed, so
// the objective and statuses are delivered without a vector; the first failure is the status
// returned.
int incumbent_copy_out_unlocked(IncumbentState *s, double *objective, double *x, int32_t *col_size,
                                int32_t *col_status, int32_t *row_size, int32_t *row_status) {
  const IncumbentRecord *r = s->shared_record;
  int status = 0;
  if (objective) *objective = incumbent_load(r->objective);
  if (x) {
    if (r->has_x)
      std::memcpy(x, r->x, sizeof(double) * static_cast<size_t>(s->column_count));
    else
      status = ZRVERR_NO_INCUMBENT_VALUES;
  }
  const int col = copy_status(col_size, col_status, r->col_status, r->col_status_count);
  if (status == 0) status = col;
  const int row = copy_status(row_size, row_status, r->row_status, r->row_status_count);
  if (status == 0) status = row;
  return status;
}

int incumbent_copy_out(Environment *env, IncumbentState *s, double *objective, double *x, int32_t *col_size,
                       int32_t *col_status, int32_t *row_size, int32_t *row_status) {
  lock_rw_read(env, s->lock);
  const int status = incumbent_copy_out_unlocked(s, objective, x, col_size, col_status, row_size, row_status);
  lock_rw_unlock(s->lock);
  return status;
}

double incumbent_max_integrality_violation(Environment *env, IncumbentState *s, const char *ctype,
                                           double tolerance) {
  constexpr double kTiny = 4.440892098500626e-16;  // 2^-51
  const double t = std::max(tolerance, kTiny);
  double worst = 0;
  lock_rw_read(env, s->lock);
  const IncumbentRecord *r = s->shared_record;
  if (r->has_x && ctype) {
    for (int32_t j = 0; j < s->column_count; j++) {
      if (ctype[j] != 'I' && ctype[j] != 'B') continue;
      const double v = r->x[j];
      // Adding t before the floor makes values just below an integer count as that integer. With t
      // = 1e-5, 2.9999999 has floor 3 and a tiny negative f, which passes as integral, while 2.7
      // gives f = 0.7 and a violation of 0.3.
      const double f = v - std::floor(v + t);
      // The second test scales with the value, so that rounding in a large entry is not reported
      // as a violation.
      if (f > t && f > (std::fabs(v) + 1) * kTiny) worst = std::max(worst, f > 0.5 ? 1 - f : f);
    }
  }
  lock_rw_unlock(s->lock);
  return worst;
}
