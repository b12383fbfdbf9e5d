// The pool object: where pools live, their creation and release, the
// duplicate test behind the hash index, the out-of-date levels and the
// adaptation to deleted columns.
#include "mip/pool/solution_pool.h"

#include <cmath>
#include <cstring>

#include "mip/data/mip_data.h"
#include "mip/data/result_queries.h"
#include "mip/run/solve_record.h"
#include "model/attached.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/errors.h"
#include "runtime/hashindex.h"
#include "runtime/nameset.h"
#include "runtime/params.h"

namespace {

// The owner's pool data, kept in an attached record.
struct PoolRecord {
  // The record owns both objects. The pool's own filters member is a borrowed pointer to this set,
  // so solnpool_free leaves it alone and record_release frees the set itself.
  PoolFilterSet *filters;
  SolutionPool *pool;
};

void record_release(Environment *env, Problem *, AttachedRecord *rec, TickCounter *) {
  auto *r = static_cast<PoolRecord *>(rec->data);
  if (!r) return;
  solnpool_free(env, &r->pool);
  solnpool_filters_free(env, &r->filters);
  mem_free(&r);
  rec->data = nullptr;
}

// A replaced or reloaded model: the stored solutions belong to the old one.
void record_changed(Environment *env, Problem *lp, AttachedRecord *, int event, TickCounter *) {
  if (event != LP_EVENT_DROP_ALL && record_event_in(LP_EVENTS_DROP_ALL, event)) solnpool_mark_changed(env, lp, 3);
}

int record_edit(Environment *env, Problem *lp, AttachedRecord *, const RecordEdit *e) {
  if (e->kind == REC_EDIT_SOLUTIONS_STALE) solnpool_mark_changed(env, lp, e->sense);
  return 0;
}

void record_deleted(Environment *env, Problem *lp, AttachedRecord *, char kind, const int32_t *map,
                    int32_t old_count, TickCounter *) {
  if (kind != 'c' || !map) return;
  // The pool keeps values for the columns the map keeps, in order.
  solnpool_delete_column_set(env, lp, map, map);
  (void)old_count;
}

constexpr AttachedRecordOps kPoolRecord = {record_release, record_changed, record_edit, record_deleted, nullptr,
                                           nullptr,        nullptr, nullptr,     nullptr,        nullptr};

PoolRecord *record_of(Problem *lp, bool create) {
  if (AttachedRecord *r = lp_record_find(lp, &kPoolRecord)) return static_cast<PoolRecord *>(r->data);
  if (!create) return nullptr;
  auto *data = static_cast<PoolRecord *>(mem_calloc(1, sizeof(PoolRecord)));
  if (!data) return nullptr;
  if (!lp_record_attach(lp, &kPoolRecord, data)) {
    mem_free(&data);
    return nullptr;
  }
  return data;
}

// The problem whose pool data this problem uses.
Problem *owner_of(Problem *lp) { return lp_is_valid(lp) ? lp : nullptr; }

// The offset of 0.4 lets values just below and just above an integer give the same number,
// although the conversion cuts off the fraction: 0.999999 and 1.000001 both give 1, where plain
// truncation would give 0 and 1. Negative values can share a result with others, as -1 and 0 both
// give 0, which costs a hash collision and nothing more.
uint32_t rounded_part(double v) {
  // |x + 0.4| clamped below 2^63 before the conversion, which is undefined
  // for larger magnitudes (and for NaN).
  double a = std::fabs(v + 0.4);
  if (!(a < 9.2e18)) a = 9.2e18;
  return static_cast<uint32_t>(static_cast<int64_t>(a));
}

}  // namespace

PoolFilterSet **solnpool_filter_slot(Problem *lp, int create) {
  Problem *owner = owner_of(lp);
  PoolRecord *r = owner ? record_of(owner, create != 0) : nullptr;
  return r ? &r->filters : nullptr;
}

static SolutionPool **pool_slot(Problem *lp, bool create) {
  Problem *owner = owner_of(lp);
  PoolRecord *r = owner ? record_of(owner, create) : nullptr;
  return r ? &r->pool : nullptr;
}

// Without an environment the result is 0. The creating functions then make no pool, while
// solnpool_free still goes on, because it stops at negative values.
int32_t solnpool_capacity(Environment *env) { return env ? param_int(env, ZRV_PARAM_SOLNPOOLCAPACITY) : 0; }

// Classes decide how two solutions are compared: 'B', 'I' and 'N' by value, 'Z' by zero or
// nonzero, and 'C' not at all. 'S' columns and continuous members of SOS sets become 'Z'. For the
// types C, B, S, C with column 3 in a set, the classes are C, B, Z, Z and the result is 3.
int32_t solnpool_build_coltypes(const Problem *lp, char *types) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  for (int32_t j = 0; j < n; ++j) {
    const char t = d->ctype ? d->ctype[j] : 'C';
    types[j] = t == 'S' ? 'Z' : (t == 'B' || t == 'I' || t == 'N') ? t : 'C';
  }
  if (const SosStore *s = d->sos)
    for (int64_t k = 0; s->begins && k < s->begins[s->count]; ++k) {
      const int32_t j = s->members[k];
      if (j >= 0 && j < n && types[j] == 'C') types[j] = 'Z';
    }
  int32_t nd = 0;
  for (int32_t j = 0; j < n; ++j) nd += types[j] != 'C';
  return nd;
}

SolutionPool *solnpool_get(Problem *lp, int *status) {
  if (status) *status = 0;
  if (!owner_of(lp)) {
    if (status) *status = ZRVERR_NO_PROBLEM;
    return nullptr;
  }
  SolutionPool **slot = pool_slot(lp, false);
  return slot ? *slot : nullptr;
}

// A nonzero flag selects the run pool of lp itself; 0 selects that of the derived problem when
// there is a valid one. If that problem has no run pool, the result is null with status 0, without
// falling back to lp.
SolutionPool *solnpool_get_run_pool(Problem *lp, int *status, int flag) {
  if (status) *status = 0;
  if (!lp_is_valid(lp)) {
    if (status) *status = ZRVERR_NO_PROBLEM;
    return nullptr;
  }
  Problem *use = lp;
  if (!flag) {
    Problem *reduced = lp_derived_problem(lp);
    if (reduced && lp_is_valid(reduced)) use = reduced;
  }
  return use->mip && use->mip->solve ? use->mip->solve->pool : nullptr;
}

int solnpool_get_or_create(SolutionPool **out, Environment *env, Problem *lp, int32_t mode) {
  *out = nullptr;
  if (solnpool_capacity(env) <= 0) return 0;
  if (!owner_of(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = solnpool_filters_get_or_create(nullptr, env, lp)) return st;
  return solnpool_create(out, env, lp, mode);
}

// build_pool also calls this for a pool it could not finish. The members not yet set are still
// null from the zeroed allocation, so each step has to cope with null.
void solnpool_free(Environment *env, SolutionPool **pool) {
  if (!pool || !*pool || solnpool_capacity(env) < 0) return;
  SolutionPool *p = *pool;
  lock_rw_destroy(&p->lock);
  hash_free(&p->hash);
  if (p->solutions)
    for (int32_t i = 0; i < p->storage; ++i) mem_free(&p->solutions[i]);
  mem_free(&p->mean);
  mem_free(&p->solutions);
  mem_free(&p->coltypes);
  nameset_free(&p->names);
  mem_free(pool);
}

namespace {

// A new pool of the mode; its columns from the owner (problem pool) or from
// source (others).
int build_pool(SolutionPool **out, Environment *env, Problem *owner, SolutionPool *source, int32_t mode) {
  *out = nullptr;
  // With a source, owner is not read and may be null, as for worker copies. The tolerances still
  // come from the current parameters, not from the source.
  const int32_t capacity = solnpool_capacity(env);
  auto *p = static_cast<SolutionPool *>(mem_calloc(1, sizeof(SolutionPool)));
  if (!p) return ZRVERR_NO_MEMORY;
  p->mode = mode;
  p->ncols = source ? source->ncols : owner->data->ncols;
  p->objsense = source ? source->objsense : owner->data->objsense;
  p->epint = param_dbl(env, ZRV_PARAM_EPINT);
  p->epagap = param_dbl(env, ZRV_PARAM_EPAGAP);
  p->epgap = param_dbl(env, ZRV_PARAM_EPGAP);
  p->replace = param_int(env, ZRV_PARAM_SOLNPOOLREPLACE);
  // Storage starts at no more than 1000 slots: capacity 5000 gives 1000, capacity 20 gives 20.
  // solnpool_merge_run_pool grows it towards the capacity when needed.
  p->storage = capacity < 1000 ? capacity : 1000;
  p->best = 1e75;
  p->filters = source ? source->filters : nullptr;
  int st = lock_rw_init(env, &p->lock);
  if (st) {
    // Plain mem_free is used here because solnpool_free would destroy a lock that was not
    // initialized.
    mem_free(&p);
    return st;
  }
  p->solutions = static_cast<double **>(mem_calloc(static_cast<uint64_t>(p->storage) + 1, sizeof(double *)));
  p->coltypes = static_cast<char *>(mem_alloc(static_cast<uint64_t>(p->ncols) + 1));
  if (!p->solutions || !p->coltypes) st = ZRVERR_NO_MEMORY;
  if (!st) {
    if (source) {
      std::memcpy(p->coltypes, source->coltypes, static_cast<size_t>(p->ncols));
      p->ndiscrete = source->ndiscrete;
    } else {
      p->ndiscrete = solnpool_build_coltypes(owner, p->coltypes);
    }
    p->hash = hash_create(p, solnpool_hash_solution, solnpool_same_solution, p->storage, HASH_KEY_POINTER, &st);
  }
  if (!st && mode == POOL_MODE_PROBLEM) p->names = nameset_create(p->storage, 10 * int64_t{p->storage}, 'p', 0, &st);
  if (st) {
    solnpool_free(env, &p);
    return st;
  }
  *out = p;
  return 0;
}

}  // namespace

// The new pool is not stored with the problem, so the caller owns it. The problem pool is made
// through solnpool_create with POOL_MODE_PROBLEM, a path that does not lead back here, so there is
// no endless recursion.
int solnpool_create_unlinked(SolutionPool **out, Environment *env, Problem *lp, int32_t mode) {
  *out = nullptr;
  if (solnpool_capacity(env) <= 0) return 0;
  if (!owner_of(lp)) return ZRVERR_NO_PROBLEM;
  // A run pool or worker copy takes its column classes from the problem
  // pool, which is made first when it is missing.
  SolutionPool *source = nullptr;
  if (int st = solnpool_get_or_create(&source, env, lp, POOL_MODE_PROBLEM)) return st;
  if (!source) return ZRVERR_NO_POOL;
  return build_pool(out, env, owner_of(lp), source, mode);
}

// The copy starts without members, and its n_prior is the source's total: 3 members, n_prior 5 and
// n_replaced 2 give 10. The read lock is held until n_prior and best are taken, so that both
// belong to one state of the source.
int solnpool_copy_for_worker(Environment *env, SolutionPool *source, SolutionPool **out) {
  *out = nullptr;
  if (!source || solnpool_capacity(env) <= 0) return 0;
  if (int st = lock_rw_read(env, &source->lock)) return st;
  int st = build_pool(out, env, nullptr, source, POOL_MODE_WORKER);
  if (!st) {
    (*out)->n_prior = source->count + source->n_prior + source->n_replaced;
    (*out)->best = source->best;
  }
  lock_rw_unlock(&source->lock);
  return st;
}

// With POOL_MODE_PROBLEM the pool lives in the problem's record and *out is a borrowed pointer.
// POOL_MODE_RUN returns the solve record's run pool, also borrowed, when there is one and the
// phase marker is not 2. The remaining cases make a new pool that the caller owns.
int solnpool_create(SolutionPool **out, Environment *env, Problem *lp, int32_t mode) {
  *out = nullptr;
  if (solnpool_capacity(env) <= 0) return 0;
  Problem *owner = owner_of(lp);
  if (!owner) return ZRVERR_NO_PROBLEM;
  if (mode != POOL_MODE_PROBLEM) {
    if (mode == POOL_MODE_RUN && lp->mip && lp->mip->solve && lp->mip->solve->pool &&
        !solnpool_phase_marker_is_2(lp)) {
      *out = lp->mip->solve->pool;
      return 0;
    }
    return solnpool_create_unlinked(out, env, lp, mode);
  }
  SolutionPool **slot = pool_slot(lp, true);
  if (!slot) return ZRVERR_NO_MEMORY;
  if (!*slot) {
    if (int st = build_pool(slot, env, owner, nullptr, mode)) return st;
    PoolFilterSet **fs = solnpool_filter_slot(lp, 0);
    (*slot)->filters = fs ? *fs : nullptr;
  }
  *out = *slot;
  return 0;
}

void solnpool_clear(Environment *env, SolutionPool *pool, PoolFilterSet *filters, int flag) {
  if (!pool) return;
  mem_free(&pool->mean);
  if (lock_rw_write(env, &pool->lock) == 0) {
    solnpool_delete_range(pool, filters, 0, pool->count - 1, flag, lp_ticks(env));
    pool->front_is_incumbent = 0;
    lock_rw_unlock(&pool->lock);
  }
  if (pool->names) nameset_clear(pool->names);
}

void solnpool_reset_counters(SolutionPool *pool) {
  if (!pool) return;
  // best is not touched here, so solnpool_run_started sets it back itself.
  pool->n_rejected = pool->n_replaced = pool->n_prior = pool->proven = 0;
}

int32_t solnpool_count(const SolutionPool *pool) { return pool ? pool->count : 0; }
int32_t solnpool_count_read(Environment *env, SolutionPool *pool) {
  // A failed lock also reads as 0, so the result does not tell an empty pool from an error.
  if (!pool || lock_rw_read(env, &pool->lock)) return 0;
  const int32_t count = pool->count;
  lock_rw_unlock(&pool->lock);
  return count;
}
int32_t solnpool_removed_count(const SolutionPool *pool) { return pool ? pool->n_replaced : 0; }
int32_t solnpool_prior_count(const SolutionPool *pool) { return pool ? pool->n_prior : 0; }

int solnpool_is_empty(Problem *lp) {
  SolutionPool *p = solnpool_get(lp, nullptr);
  return !p || p->count == 0;
}

int solnpool_is_complete(Problem *lp) {
  SolutionPool *p = solnpool_get(lp, nullptr);
  return p && p->proven;
}

int solnpool_populate_optimal(const Problem *lp) { return solnpool_is_complete(const_cast<Problem *>(lp)); }

namespace {

// The optimality a populate run proved answers the MIP's own optimality
// question once the search's status no longer says so.
struct InstallHooks {
  InstallHooks() { mip_predicate_hooks.populate_optimal = solnpool_populate_optimal; }
} install_hooks;

}  // namespace

void solnpool_mark_changed(Environment *env, Problem *lp, int level) {
  if (solnpool_capacity(env) < 0 || owner_of(lp) != lp) return;
  SolutionPool *p = solnpool_get(lp, nullptr);
  if (!p) return;
  // Positive levels rise but do not fall: a pool at 1 that is marked 3 goes to 3, and one at 3
  // that is marked 1 stays at 3. Level 0 resets the mark even while the pool is running. A
  // positive level also withdraws proven, since a proof for the old model does not hold for a
  // changed one.
  if ((!p->running || level <= 0) && (p->outdated < level || level == 0)) {
    p->outdated = level;
    if (level > 0) p->proven = 0;
  }
}

int solnpool_out_of_date_level(Problem *lp) {
  SolutionPool *p = solnpool_get(lp, nullptr);
  return p ? p->outdated : 0;
}

void solnpool_set_epint(SolutionPool *pool, double value) {
  if (pool) pool->epint = value;
}
void solnpool_set_epgap(SolutionPool *pool, double value) {
  if (pool) pool->epgap = value;
}
void solnpool_set_epagap(SolutionPool *pool, double value) {
  if (pool) pool->epagap = value;
}

// Takes the column classes and ncols from the present model but leaves the stored solutions as
// they are, so the pool has to be empty first or its arrays would no longer fit ncols. The new
// class array is allocated before the old one is freed, so a failure there leaves the pool
// unchanged.
int solnpool_rebuild_classes(Problem *lp, SolutionPool *pool) {
  Problem *owner = owner_of(lp);
  if (!owner || !pool) return 0;
  const int32_t n = owner->data->ncols;
  char *types = static_cast<char *>(mem_alloc(static_cast<uint64_t>(n) + 1));
  if (!types) return ZRVERR_NO_MEMORY;
  mem_free(&pool->coltypes);
  pool->coltypes = types;
  pool->ncols = n;
  pool->ndiscrete = solnpool_build_coltypes(owner, types);
  mem_free(&pool->mean);
  PoolFilterSet *f = solnpool_get_filters(lp, nullptr);
  if (f) {
    char *ft = static_cast<char *>(mem_alloc(static_cast<uint64_t>(n) + 1));
    if (!ft) return ZRVERR_NO_MEMORY;
    std::memcpy(ft, types, static_cast<size_t>(n));
    mem_free(&f->coltypes);
    f->coltypes = ft;
    f->ncols = n;
  }
  return 0;
}

int solnpool_refresh_columns(Environment *env, Problem *lp, int *done) {
  if (done) *done = 0;
  if (solnpool_capacity(env) <= 0) return 0;
  // Pending edits are flushed first, so that the sense, column count and types read below are
  // those of the edited model.
  if (int st = lp_flush_pending(env, lp)) return st;
  SolutionPool *p = solnpool_get(lp, nullptr);
  PoolFilterSet *f = solnpool_get_filters(lp, nullptr);
  if (!p || !f) return 0;
  p->objsense = f->objsense = owner_of(lp)->data->objsense;
  if (int st = solnpool_rebuild_classes(lp, p)) return st;
  if (done) *done = 1;
  return 0;
}

int solnpool_delete_columns(Environment *env, Problem *lp, int32_t first, int32_t last) {
  Problem *owner = owner_of(lp);
  if (!owner) return ZRVERR_NO_PROBLEM;
  SolutionPool *p = solnpool_get(lp, nullptr);
  const int32_t n = p ? p->ncols : owner->data->ncols;
  if (first < 0 || last < first || first >= n) return 0;
  if (last >= n) last = n - 1;
  int32_t *map = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(n) + 4));
  if (!map) return ZRVERR_NO_MEMORY;
  // Columns before the range keep their index, those in it get -1 and later ones move down by its
  // length: with n 6, first 2 and last 3 the map is 0, 1, -1, -1, 2, 3.
  for (int32_t j = 0; j < n; ++j) map[j] = j < first ? j : j <= last ? -1 : j - (last - first + 1);
  int st = solnpool_delete_column_set(env, lp, map, map);
  mem_free(&map);
  return st;
}

int solnpool_delete_column_set(Environment *env, Problem *lp, const int32_t *marks, const int32_t *newindex) {
  if (!owner_of(lp)) return ZRVERR_NO_PROBLEM;
  if (solnpool_capacity(env) < 0) return 0;
  SolutionPool *p = solnpool_get(lp, nullptr);
  PoolFilterSet *f = solnpool_get_filters(lp, nullptr);
  const int32_t n = p ? p->ncols : f ? f->ncols : 0;
  if (f) solnpool_filters_delete_columns(env, f, newindex, f->ncols);
  if (!p) return 0;
  if (p->outdated != 0) {
    p->outdated = 1;
    return 0;
  }
  if (int st = lock_rw_write(env, &p->lock)) return st;
  int32_t kept = 0;
  for (int32_t i = 0; i < p->count; ++i) {
    double *s = p->solutions[i];
    kept = 0;
    for (int32_t j = 0; j < n; ++j)
      if (marks[j] >= 0) s[kept++] = s[j];
    // The write index does not pass the read index, so nothing is overwritten before it is read.
    // The objective then moves from index n to index kept: with 4 columns and column 1 dropped,
    // entries 0, 2, 3 go to 0, 1, 2 and the objective goes from 4 to 3.
    s[kept] = s[n];
  }
  // With no members the loop above counted nothing, so the kept columns are counted here.
  if (p->count == 0)
    for (int32_t j = 0; j < n; ++j) kept += marks[j] >= 0;
  // The column classes, the mean and the hash follow the kept columns:
  // stale classes would compare and hash the wrong columns.
  int32_t nd = 0, k = 0;
  for (int32_t j = 0; j < n; ++j)
    if (marks[j] >= 0) {
      p->coltypes[k] = p->coltypes[j];
      nd += p->coltypes[k++] != 'C';
    }
  p->ncols = kept;
  p->ndiscrete = nd;
  mem_free(&p->mean);
  // Both the hash and the comparison read coltypes and ncols from the pool, so the index is
  // refilled only after these are updated.
  hash_truncate(p->hash, 0);
  int st = 0;
  for (int32_t i = p->count - 1; i >= 0 && !st; --i) st = hash_insert(p->hash, p->solutions[i], i);
  if (f && f->coltypes && f->ncols == kept) std::memcpy(f->coltypes, p->coltypes, static_cast<size_t>(kept));
  lock_rw_unlock(&p->lock);
  return st;
}

// For the values 1, 0, 2 in three integer columns h goes through 1, 31 and 963, and with 100
// buckets the result is 63. The unsigned arithmetic wraps on overflow, and a bucket count of zero
// or less is taken as 1.
int solnpool_hash_solution(void *pool, const void *key, int32_t bucket_count) {
  const auto *p = static_cast<const SolutionPool *>(pool);
  const double *x = static_cast<const double *>(static_cast<const HashKey *>(key)->ptr);
  uint32_t h = 0;
  for (int32_t j = 0; j < p->ncols; ++j)
    if (p->coltypes[j] != 'C') h = 31u * h + rounded_part(x[j]);
  return static_cast<int>(h % static_cast<uint32_t>(bucket_count > 0 ? bucket_count : 1));
}

// Returns 1 when two solutions count as duplicates. Differences in 'C' columns do not matter by
// themselves, so two points that agree in the other columns are one solution if their objectives
// are close enough.
int solnpool_same_solution(void *pool, const void *probe, const void *stored) {
  const auto *p = static_cast<const SolutionPool *>(pool);
  const double *r = static_cast<const double *>(static_cast<const HashKey *>(probe)->ptr);
  const double *s = static_cast<const double *>(static_cast<const HashKey *>(stored)->ptr);
  const double zt = p->epint > 1e-10 ? p->epint : 1e-10;
  for (int32_t j = 0; j < p->ncols; ++j) {
    const char c = p->coltypes[j];
    if (c == 'C') continue;
    if (c == 'Z') {
      if ((std::fabs(r[j]) > zt) != (std::fabs(s[j]) > zt)) return 0;
    } else {
      // The allowed difference is twice the larger of epint and a small part of the probe's value.
      // With epint 1e-5 and a value of 1 it is 2e-5; with epint 0 and a value of 999 it is 2e-7.
      const double t = (std::fabs(r[j]) + 1) * 1e-10;
      if (std::fabs(r[j] - s[j]) > 2 * (t > p->epint ? t : p->epint)) return 0;
    }
  }
  const double a = r[p->ncols];
  // The tighter of the relative and the absolute gap decides. With epgap 1e-4, epagap 1e-6 and
  // objective 99 the bounds are about 0.01 and 1e-6, so 99 and 99.001 count as different. The
  // added 1e-10 leaves a little room for rounding when a gap is set to 0.
  const double rel = (p->epgap + 1e-10) * (std::fabs(a) + 1), abs = p->epagap + 1e-10;
  return std::fabs(a - s[p->ncols]) <= (rel < abs ? rel : abs);
}

int solnpool_stub_zero(Environment *, Problem *) { return 0; }
