// Worker copies of a solve record, the three synchronisation phases, the
// statistics transfer, the cut-pool release and the slot setters.
#include "mip/run/solve_record_worker_copy.h"

#include <cstddef>
#include <cstring>

#include "mip/run/best_bound.h"
#include "mip/run/retained_starts.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/work_statistics.h"
#include "model/problem.h"

namespace {

SharedSlot *slot_of(MipSolveRecord *r, int32_t id) { return r->slots ? &r->slots->slot[id] : nullptr; }

int32_t rows_of(const Problem *lp) { return lp && lp->data ? lp->data->nrows : 0; }

// Work charged for copying an array: a quarter of its bytes plus one.
uint64_t copy_units(uint64_t bytes) { return bytes / 4 + 1; }

// Shares slot id of src (copy flag clear) or copies it deeply (set).
int share_or_copy(Environment *env, MipSolveRecord *copy, MipSolveRecord *src, int32_t id, bool deep,
                  uint64_t *units) {
  SharedSlot *from = slot_of(src, id), *to = slot_of(copy, id);
  if (!from || !to || !from->content) return 0;
  if (!deep) {
    mipdata_slot_share(to, from);
    return 0;
  }
  *units += copy_units(static_cast<uint64_t>(from->bytes));
  return mipdata_slot_copy(env, to, from, id);
}

template <class T> int dup_array(const T *src, int64_t count, T **out, uint64_t *units) {
  *out = nullptr;
  if (!src || count <= 0) return 0;
  uint64_t bytes = sizeof(T) * static_cast<uint64_t>(count);
  *out = static_cast<T *>(mem_alloc(bytes));
  if (!*out) return ZRVERR_NO_MEMORY;
  std::memcpy(*out, src, bytes);
  *units += copy_units(bytes);
  return 0;
}

// Calls fn on each counter of the node-probing statistics of a and b.
template <class A, class B, class Fn> void each_probe_stat(A &a, B &b, Fn fn) {
  fn(a.calls, b.calls);
  fn(a.probes, b.probes);
  fn(a.fixed, b.fixed);
  fn(a.further, b.further);
  fn(a.tightened, b.tightened);
  fn(a.cutting, b.cutting);
  fn(a.ticks, b.ticks);
}

// Steps 2 to 4: the counters, statistics and scalar fields.
void copy_scalars(MipSolveRecord *c, const MipSolveRecord *s, int32_t flags) {
  c->kind = s->kind;
  c->counters = s->counters;
  c->lpalg = s->lpalg;
  c->probe_stats = s->probe_stats;
  if (flags & MIP_COPY_NO_CUTS) {
    MipCutLevels &l = c->cut;
    for (int32_t *f : {&l.covers, &l.bqp_cuts, &l.cliques, &l.proof_level, &l.flow_covers, &l.flow_paths,
                       &l.implied_bounds, &l.local_implied, &l.gub_covers, &l.gomory, &l.disjunctive, &l.mir,
                       &l.local_covers, &l.tightening, &l.objective_disjunction, &l.zero_half, &l.mcf, &l.lift_project})
      *f = -1;
    l.local_implied_factor = 1.0;
  } else {
    c->cut = s->cut;
  }
  c->probing_level = s->probing_level;
  c->miqcp_strategy = s->miqcp_strategy;
  c->sequence = s->sequence;
  c->sb_iterations = s->sb_iterations;
  c->next_node_number = s->next_node_number;
  c->pool_filter_flags = s->pool_filter_flags;
  c->root_snap_ticks = s->root_snap_ticks;
  c->root_snap_seconds = s->root_snap_seconds;
  c->start_ticks = s->start_ticks;
  c->start_time = s->start_time;
  c->cut_limit = s->cut_limit;
  c->lp_row_limit = s->lp_row_limit;
  c->lp_nz_limit = s->lp_nz_limit;
  c->lp_status = s->lp_status;
  c->root_intinf_count = s->root_intinf_count;
  c->root_intinf_sum = s->root_intinf_sum;
  c->root_lp_objective = s->root_lp_objective;
  c->objective_value = s->objective_value;
  c->root_relax_objective = s->root_relax_objective;
  for (int k = 0; k < 2; ++k) solve_set_est_factor(c, k, solve_est_factor(s, k));
  c->incumbent_obj = s->incumbent_obj;
  c->summary = s->summary;
  c->heur_block = s->heur_block;
  c->ncols = s->ncols;
  c->nbin = s->nbin;
  c->nint = s->nint;
  c->neq = s->neq;
  c->rw_cols = s->rw_cols;
  c->rw_rows = s->rw_rows;
  c->rw_nnz = s->rw_nnz;
  c->rw_entries = s->rw_entries;
  c->rw_obj_nnz = s->rw_obj_nnz;
  c->obj_range = s->obj_range;
  c->no_quad = s->no_quad;
  c->ending_status = s->ending_status;
  // The objective constant belongs to the row copy's objective list, which
  // the copy shares or copies: readers add it to the list's minimum.
  c->obj_offset = s->obj_offset;
  // The working scalars of the root and the tree search (fresh_root up to
  // wait_avg) travel with the copy. The range holds plain values only: the
  // components come after it.
  constexpr size_t from = offsetof(MipSolveRecord, fresh_root);
  constexpr size_t to = offsetof(MipSolveRecord, components);
  std::memcpy(reinterpret_cast<char *>(c) + from, reinterpret_cast<const char *>(s) + from, to - from);
}

// Steps 5 to 17 on a copy already made and filled with the scalars.
int fill_copy(TickCounter *charge, Environment *copy_env, Problem *lp, MipSolveRecord *c, MipSolveRecord *s,
              int32_t flags, uint64_t *units) {
  const bool deep = flags & MIP_COPY_INDEPENDENT;
  const bool cuts = !(flags & MIP_COPY_NO_CUTS);
  const int32_t m = rows_of(lp);
  int st = 0;

  // Best bound: a child of the source's vector, or a vector of its own at
  // the source's best bound.
  if (deep || !s->bestbound) {
    c->bestbound = mipdata_bestbound_create(&st);
    if (!st && s->bestbound) mipdata_bestbound_fill(c->bestbound, mipdata_bestbound_get(s->bestbound));
  } else {
    c->bestbound = mipdata_bestbound_create_child(s->bestbound, &st);
  }
  if (st) return st;

  for (int32_t id : {MIP_SLOT_ROW_BEGINS, MIP_SLOT_ROW_ENDS, MIP_SLOT_ROW_FULL_ENDS, MIP_SLOT_ROW_INDICES,
                     MIP_SLOT_ROW_VALUES, MIP_SLOT_ROW_NORMS, MIP_SLOT_ROWWISE_A, MIP_SLOT_ROWWISE_B,
                     MIP_SLOT_ROWWISE_C, MIP_SLOT_ROWWISE_D})
    if ((st = share_or_copy(copy_env, c, s, id, deep, units))) return st;

  if (s->glob_lb && s->glob_ub) {
    const int64_t len = int64_t{s->ncols} + m;
    if ((st = dup_array(s->glob_lb, len, &c->glob_lb, units)) || (st = dup_array(s->glob_ub, len, &c->glob_ub, units)))
      return st;
  }

  if ((st = share_or_copy(copy_env, c, s, MIP_SLOT_CTYPES, deep, units))) return st;
  if ((st = share_or_copy(copy_env, c, s, MIP_SLOT_CTYPES_EXT, deep, units))) return st;

  if (cuts && !deep) {
    share_or_copy(copy_env, c, s, MIP_SLOT_COVER_ENUM, false, units);
    share_or_copy(copy_env, c, s, MIP_SLOT_MCF, false, units);
  }

  for (int32_t id : {MIP_SLOT_ROWCLASS_A, MIP_SLOT_ROWCLASS_B, MIP_SLOT_NOGOOD_DATA, MIP_SLOT_ROW_DOUBLES})
    if ((st = share_or_copy(copy_env, c, s, id, deep, units))) return st;
  if (SharedSlot *pool = slot_of(s, MIP_SLOT_NOGOOD_POOL); pool && pool->content) {
    if ((st = share_or_copy(copy_env, c, s, MIP_SLOT_NOGOOD_POOL, deep, units))) return st;
    if ((st = share_or_copy(copy_env, c, s, MIP_SLOT_NOGOOD_INDEX, deep, units))) return st;
  }
  for (int32_t id : {MIP_SLOT_NOGOOD_BEGINS, MIP_SLOT_NOGOOD_INDICES, MIP_SLOT_NOGOOD_VALUES})
    if ((st = share_or_copy(copy_env, c, s, id, deep, units))) return st;
  if (SharedSlot *locks = slot_of(s, MIP_SLOT_VARLOCKS); locks && locks->content) {
    if (deep) {
      VarLocks *own = nullptr;
      if ((st = mipdata_varlocks_create(&own, lp, charge))) return st;
      mipdata_slot_set(copy_env, slot_of(c, MIP_SLOT_VARLOCKS), MIP_SLOT_VARLOCKS, own, 0);
    } else {
      mipdata_slot_share(slot_of(c, MIP_SLOT_VARLOCKS), locks);
    }
  }
  // A fresh implication table is its owner's to make: the copy starts
  // without one.
  if (flags & MIP_COPY_SHARE_IMPL) {
    share_or_copy(copy_env, c, s, MIP_SLOT_IMPLICATIONS, false, units);
  } else if (!(flags & MIP_COPY_FRESH_IMPL)) {
    if ((st = share_or_copy(copy_env, c, s, MIP_SLOT_IMPLICATIONS, true, units))) return st;
  }
  for (int32_t id : {MIP_SLOT_LATTICE, MIP_SLOT_GUBLINKS, MIP_SLOT_CONE, MIP_SLOT_BQP, MIP_SLOT_INT_ARRAY})
    if ((st = share_or_copy(copy_env, c, s, id, deep, units))) return st;
  if ((st = dup_array(s->row_flags, m, &c->row_flags, units))) return st;
  // The kept MIP starts: the repair heuristics of a worker read its own.
  if ((st = mipstart_copy_retained(c, s, s->ncols, units))) return st;
  if (!deep) {
    share_or_copy(copy_env, c, s, MIP_SLOT_RC_ROW, false, units);
    share_or_copy(copy_env, c, s, MIP_SLOT_DOMINANCE, false, units);
  }

  std::memcpy(c->sep_fails, s->sep_fails, sizeof c->sep_fails);
  std::memcpy(c->sep_successes, s->sep_successes, sizeof c->sep_successes);
  for (int k = 0; k < 2; ++k)
    if (s->work_stats[k] && !c->work_stats[k] && (st = stats_clone(copy_env, &c->work_stats[k], s->work_stats[k])))
      return st;

  // The owners' parts, each from the source's component of its kind.
  const MipComponentCopy what{copy_env, lp, s, c, flags};
  for (MipSolveComponent *to = c->components; to; to = to->next) {
    const MipSolveComponent *from = mip_solve_component_find(s, to->ops);
    if (from && to->ops->clone && (st = to->ops->clone(&what, from->data, &to->data))) return st;
  }
  c->injected_value = s->injected_value;
  return 0;
}

// The worker's component of the main record's component's kind, or null.
MipSolveComponent *peer(const MipSolveRecord *worker, const MipSolveComponent *main) {
  return mip_solve_component_find(worker, main->ops);
}

template <class T> void diff(T &worker, const T &main) { worker -= main; }

// The run counters other than the open-node count, and the double.
template <class Op> void each_run_counter(MipRunCounters &a, const MipRunCounters &b, Op op) {
  op(a.nodes_done, b.nodes_done);
  op(a.nodes_second, b.nodes_second);
  op(a.nodes_created, b.nodes_created);
  op(a.nodes_visible, b.nodes_visible);
  op(a.plain_node_counter, b.plain_node_counter);
  op(a.lp_iterations, b.lp_iterations);
  for (int k = 0; k < 2; ++k) {
    op(a.conflict_analyses[k], b.conflict_analyses[k]);
    op(a.conflict_clauses[k], b.conflict_clauses[k]);
    op(a.conflict_fixings[k], b.conflict_fixings[k]);
  }
  op(a.value, b.value);
}

template <class Op> void each_lpalg(MipLpAlgStats &a, const MipLpAlgStats &b, Op op) {
  for (int32_t k = 0; k < MIP_LPALG_COUNT; ++k) {
    op(a.solves[k], b.solves[k]);
    op(a.work[k], b.work[k]);
    op(a.second[k], b.second[k]);
  }
}

// Bits 6 to 8 and 9 to 11 of a row flag word: each field the smaller of two.
int32_t merge_row_flag(int32_t main, int32_t worker) {
  uint32_t a = static_cast<uint32_t>(main), b = static_cast<uint32_t>(worker);
  for (unsigned shift : {6u, 9u}) {
    uint32_t fa = (a >> shift) & 7u, fb = (b >> shift) & 7u;
    if (fb < fa) a = (a & ~(7u << shift)) | (fb << shift);
  }
  return static_cast<int32_t>(a);
}

void copy_bounds(const MipSolveRecord *from, MipSolveRecord *to, int32_t m, int32_t row_flag, uint64_t *words) {
  if (!from->glob_lb || !to->glob_lb || !from->glob_ub || !to->glob_ub) return;
  const int32_t n = from->ncols;
  std::memcpy(to->glob_lb, from->glob_lb, sizeof(double) * static_cast<size_t>(n));
  const int64_t upper = row_flag ? int64_t{n} + m : n;
  std::memcpy(to->glob_ub, from->glob_ub, sizeof(double) * static_cast<size_t>(upper));
  *words += static_cast<uint64_t>(n + upper);
}

}  // namespace

// ---------------------------------------------------------------------------
// The worker copy.

MipSolveRecord *mipdata_solve_record_clone(Environment *env, Environment *copy_env, Problem *lp,
                                           MipSolveRecord *src, int32_t flags, int *status) {
  return mipdata_solve_record_clone_charged(lp_ticks(env), copy_env, lp, src, flags, status);
}

MipSolveRecord *mipdata_solve_record_clone_charged(TickCounter *charge, Environment *copy_env, Problem *lp,
                                                   MipSolveRecord *src, int32_t flags, int *status) {
  int st = 0;
  MipSolveRecord *c = mipdata_solve_record_create(copy_env, lp, &st);
  if (!c) {
    if (status) *status = st;
    return nullptr;
  }
  if ((st = lock_rw_read(copy_env, &src->lock))) {
    mipdata_solve_record_free(copy_env, &c);
    if (status) *status = st;
    return nullptr;
  }
  uint64_t units = 0;
  copy_scalars(c, src, flags);
  st = fill_copy(charge, copy_env, lp, c, src, flags, &units);
  lock_rw_unlock(&src->lock);
  tick_add(charge, units + 1);
  if (st) {
    mipdata_solve_record_free(copy_env, &c);
    if (status) *status = st;
    return nullptr;
  }
  if (status) *status = 0;
  return c;
}

// ---------------------------------------------------------------------------
// The three phases.

void mipdata_sync_worker_counts(Environment *env, MipSolveRecord *main, MipSolveRecord *worker, BbTree *tree) {
  if (main == worker) return;
  each_run_counter(worker->counters, main->counters, [](auto &w, const auto &m) { diff(w, m); });
  each_lpalg(worker->lpalg, main->lpalg, [](auto &w, const auto &m) { diff(w, m); });
  // The node-LP ticks set the batch budget of every worker (average ticks
  // per node): they travel with the counters, or the shared total would stay
  // at its value from the root and every batch would shrink to its floor.
  diff(worker->nodelp_ticks, main->nodelp_ticks);
  // So does the strong-branching iteration total: the reliability threshold
  // weighs it against the run's LP iterations, and a worker that saw only
  // its own trials would strong-branch as if the run had hardly done any.
  diff(worker->sb_iterations, main->sb_iterations);
  // Node probing weighs its budget by the run's yield so far: the worker's
  // figures become increments, added to the main record by the merge.
  each_probe_stat(worker->probe_stats, main->probe_stats, [](auto &w, const auto &m) { diff(w, m); });
  for (MipSolveComponent *c = main->components; c; c = c->next)
    if (MipSolveComponent *w = peer(worker, c); w && c->ops->counts)
      c->ops->counts(env, main, c->data, worker, w->data, tree);
  for (int32_t t = 0; t < CUT_TYPE_COUNT; ++t) {
    const int64_t d = worker->sep_successes[t] - main->sep_successes[t];
    worker->sep_successes[t] = d;
    // A success since the last copy reset the worker's count: mark the count
    // by its complement so that the merge replaces the main's instead of adding.
    worker->sep_fails[t] = d < 1 ? worker->sep_fails[t] - main->sep_fails[t] : ~worker->sep_fails[t];
  }
  if (tree) {
    for (int k = 0; k < 2; ++k)
      if (main->work_stats[k] && worker->work_stats[k]) stats_subtract(main->work_stats[k], worker->work_stats[k]);
  }
}

int mipdata_sync_worker_merge(Environment *env, Problem *lp, MipSolveRecord *main, MipSolveRecord *worker,
                              int32_t row_flag) {
  if (main == worker) return 0;
  int st = 0;
  for (MipSolveComponent *c = main->components; c; c = c->next)
    if (MipSolveComponent *w = peer(worker, c); w && c->ops->merge_own) {
      const int cst = c->ops->merge_own(env, main, c->data, worker, w->data);
      if (!st) st = cst;
    }
  if (int lst = lock_rw_write(env, &main->lock)) return lst;
  for (MipSolveComponent *c = main->components; c; c = c->next)
    if (MipSolveComponent *w = peer(worker, c); w && c->ops->merge) {
      const int cst = c->ops->merge(env, main, c->data, worker, w->data);
      if (!st) st = cst;
    }
  for (int k = 0; k < 2; ++k) solve_set_est_factor(main, k, solve_est_factor(worker, k));

  // Bounds only tighten: the larger lower and the smaller upper bound.
  const int32_t n = main->ncols, m = rows_of(lp);
  if (main->glob_lb && worker->glob_lb && main->glob_ub && worker->glob_ub) {
    for (int32_t j = 0; j < n; ++j) {
      if (worker->glob_lb[j] > main->glob_lb[j]) main->glob_lb[j] = worker->glob_lb[j];
      if (worker->glob_ub[j] < main->glob_ub[j]) main->glob_ub[j] = worker->glob_ub[j];
    }
    for (int64_t j = n; row_flag && j < int64_t{n} + m; ++j)
      if (worker->glob_ub[j] < main->glob_ub[j]) main->glob_ub[j] = worker->glob_ub[j];
  }
  each_run_counter(main->counters, worker->counters, [](auto &a, const auto &b) { a += b; });
  each_lpalg(main->lpalg, worker->lpalg, [](auto &a, const auto &b) { a += b; });
  main->nodelp_ticks += worker->nodelp_ticks;
  main->sb_iterations += worker->sb_iterations;
  each_probe_stat(main->probe_stats, worker->probe_stats, [](auto &a, const auto &b) { a += b; });
  if (worker->sequence > main->sequence) main->sequence = worker->sequence;
  if (mip_lpstat_code(&worker->lp_status)) mip_lpstat_copy(&main->lp_status, &worker->lp_status);

  if (worker->summary.decay_count > main->summary.decay_count)
    main->summary.decay_count = worker->summary.decay_count;
  if (worker->summary.factor < main->summary.factor) main->summary.factor = worker->summary.factor;

  if (row_flag && main->row_flags && worker->row_flags)
    for (int32_t i = 0; i < m; ++i) main->row_flags[i] = merge_row_flag(main->row_flags[i], worker->row_flags[i]);

  for (int32_t t = 0; t < CUT_TYPE_COUNT; ++t) {
    main->sep_successes[t] += worker->sep_successes[t];
    const int64_t w = worker->sep_fails[t];
    main->sep_fails[t] = w < 0 ? ~w : main->sep_fails[t] + w;
  }

  for (int k = 0; k < 2; ++k)
    if (main->work_stats[k] && worker->work_stats[k]) stats_add(main->work_stats[k], worker->work_stats[k]);
  lock_rw_unlock(&main->lock);
  return st;
}

int mipdata_sync_worker_copy(Environment *env, Problem *lp, MipSolveRecord *main, MipSolveRecord *worker,
                             BbTree *tree, int32_t row_flag) {
  if (main == worker) return 0;
  const int32_t m = rows_of(lp);
  // The main record's injected value and statistics change only under its
  // write lock; read them under the read lock.
  if (int lst = lock_rw_read(env, &main->lock)) return lst;
  if (main->injected_value < worker->injected_value) worker->injected_value = main->injected_value;
  int st = 0;
  for (MipSolveComponent *c = main->components; c; c = c->next)
    if (MipSolveComponent *w = peer(worker, c); w && c->ops->copy_back) {
      const int cst = c->ops->copy_back(env, main, c->data, worker, w->data, tree);
      if (!st) st = cst;
    }
  for (int k = 0; k < 2; ++k) solve_set_est_factor(worker, k, solve_est_factor(main, k));
  uint64_t words = 0;
  copy_bounds(main, worker, m, row_flag, &words);
  for (int k = 0; k < 2; ++k)
    if (main->work_stats[k] && worker->work_stats[k]) stats_copy(main->work_stats[k], worker->work_stats[k]);
  worker->summary.decay_count = main->summary.decay_count;
  worker->summary.factor = main->summary.factor;
  worker->counters = main->counters;
  // The node count at which batches stop for worker 0's restart check: the
  // check moves it on the main record, and a copy left at an old value
  // would end every batch before its first node.
  worker->checkpoint_nodes = main->checkpoint_nodes;
  worker->lpalg = main->lpalg;
  worker->nodelp_ticks = main->nodelp_ticks;
  worker->sb_iterations = main->sb_iterations;
  worker->probe_stats = main->probe_stats;
  if (row_flag && main->row_flags && worker->row_flags)
    std::memcpy(worker->row_flags, main->row_flags, sizeof(int32_t) * static_cast<size_t>(m));
  std::memcpy(worker->sep_fails, main->sep_fails, sizeof worker->sep_fails);
  std::memcpy(worker->sep_successes, main->sep_successes, sizeof worker->sep_successes);
  lock_rw_unlock(&main->lock);
  tick_add(lp_ticks(env), words + 1);
  return st;
}

// ---------------------------------------------------------------------------
// Statistics transfer.

int mipdata_solve_record_take_stats(Environment *env, MipSolveRecord *dst, const MipSolveRecord *src,
                                    int32_t) {
  dst->lp_status = src->lp_status;
  dst->counters = src->counters;
  // With the nodes and iterations of the runs before the source's (a
  // restarted search): the counts the destination answers are the whole
  // solve's.
  dst->node_offset = src->node_offset;
  dst->iter_offset = src->iter_offset;
  dst->lpalg = src->lpalg;
  MipRunSummary &d = dst->summary;
  const MipRunSummary &s = src->summary;
  d.restart_count = s.restart_count;
  d.decay_count = s.decay_count;
  d.nodes_before_restart = s.nodes_before_restart;
  d.bound = s.bound;
  d.search_method = s.search_method;
  d.thread_count = s.thread_count;
  d.sums[0] = s.sums[0];
  d.sums[1] = s.sums[1];
  dst->root_intinf_count = src->root_intinf_count;
  dst->root_intinf_sum = src->root_intinf_sum;
  dst->root_lp_objective = src->root_lp_objective;
  dst->objective_value = src->objective_value;
  dst->root_relax_objective = src->root_relax_objective;
  dst->root_snap_ticks = src->root_snap_ticks;
  dst->root_snap_seconds = src->root_snap_seconds;
  dst->start_ticks = src->start_ticks;
  dst->start_time = src->start_time;
  // The cuts the run applied, per family (the cut-count query reads them).
  std::memcpy(dst->cut_type_counts, src->cut_type_counts, sizeof dst->cut_type_counts);
  if (dst->bestbound && src->bestbound) mipdata_bestbound_fill(dst->bestbound, mipdata_bestbound_get(src->bestbound));
  return 0;
}

// ---------------------------------------------------------------------------
// Slot setters.

namespace {
int set_slot(Environment *env, MipSolveRecord *rec, int32_t id, void *content, int64_t bytes) {
  SharedSlot *s = slot_of(rec, id);
  if (!s) return ZRVERR_NULL_POINTER;
  return mipdata_slot_set(env, s, id, content, bytes);
}
template <class T> int64_t bytes_of(int64_t count) { return count > 0 ? count * int64_t{sizeof(T)} : 0; }
}  // namespace

int mipdata_set_shared_rowclass_a(Environment *env, MipSolveRecord *rec, int32_t *values, int32_t m) {
  return set_slot(env, rec, MIP_SLOT_ROWCLASS_A, values, bytes_of<int32_t>(m));
}
int mipdata_set_shared_rowclass_b(Environment *env, MipSolveRecord *rec, int32_t *values) {
  return set_slot(env, rec, MIP_SLOT_ROWCLASS_B, values, bytes_of<int32_t>(16));
}
int mipdata_set_shared_nogood_data(Environment *env, MipSolveRecord *rec, double *values, int32_t m) {
  return set_slot(env, rec, MIP_SLOT_NOGOOD_DATA, values, bytes_of<double>(m));
}
int mipdata_set_shared_dbl_array(Environment *env, MipSolveRecord *rec, double *values, int32_t m) {
  return set_slot(env, rec, MIP_SLOT_ROW_DOUBLES, values, bytes_of<double>(m));
}
int mipdata_set_shared_conflict_pool(Environment *env, MipSolveRecord *rec, ConflictPool *pool) {
  return set_slot(env, rec, MIP_SLOT_NOGOOD_POOL, pool, 0);
}
int mipdata_set_shared_nogood_array(Environment *env, MipSolveRecord *rec, int32_t *entries, int64_t count) {
  return set_slot(env, rec, MIP_SLOT_NOGOOD_INDEX, entries, bytes_of<int32_t>(count));
}
int mipdata_set_shared_nogood_rows(Environment *env, MipSolveRecord *rec, int64_t *begins, int32_t *indices,
                                   double *values, int32_t n) {
  const int64_t nz = begins && n >= 0 ? begins[n] : 0;
  set_slot(env, rec, MIP_SLOT_NOGOOD_BEGINS, begins, bytes_of<int64_t>(int64_t{n} + 1));
  set_slot(env, rec, MIP_SLOT_NOGOOD_INDICES, indices, bytes_of<int32_t>(nz));
  return set_slot(env, rec, MIP_SLOT_NOGOOD_VALUES, values, bytes_of<double>(nz));
}
int mipdata_set_shared_int_array(Environment *env, MipSolveRecord *rec, int32_t *values, int32_t n) {
  return set_slot(env, rec, MIP_SLOT_INT_ARRAY, values, bytes_of<int32_t>(n));
}
int mipdata_set_shared_mcf(Environment *env, MipSolveRecord *rec, void *data) {
  return set_slot(env, rec, MIP_SLOT_MCF, data, 0);
}
int mipdata_set_shared_cover_enum(Environment *env, MipSolveRecord *rec, void *covers) {
  return set_slot(env, rec, MIP_SLOT_COVER_ENUM, covers, 0);
}
int mipdata_set_shared_rc_row(Environment *env, MipSolveRecord *rec, void *row) {
  return set_slot(env, rec, MIP_SLOT_RC_ROW, row, 0);
}
int mipdata_set_shared_dominance(Environment *env, MipSolveRecord *rec, void *data) {
  return set_slot(env, rec, MIP_SLOT_DOMINANCE, data, 0);
}
int mipdata_set_shared_varlocks(Environment *env, MipSolveRecord *rec, VarLocks *locks) {
  return set_slot(env, rec, MIP_SLOT_VARLOCKS, locks, 0);
}
int mipdata_set_shared_implications(Environment *env, MipSolveRecord *rec, void *table) {
  return set_slot(env, rec, MIP_SLOT_IMPLICATIONS, table, 0);
}
int mipdata_set_shared_aux_record(Environment *env, MipSolveRecord *rec, void *gub_links) {
  return set_slot(env, rec, MIP_SLOT_GUBLINKS, gub_links, 0);
}
int mipdata_set_shared_socp(Environment *env, MipSolveRecord *rec, void *cone) {
  return set_slot(env, rec, MIP_SLOT_CONE, cone, 0);
}
int mipdata_set_shared_bqp(Environment *env, MipSolveRecord *rec, void *bqp) {
  return set_slot(env, rec, MIP_SLOT_BQP, bqp, 0);
}
