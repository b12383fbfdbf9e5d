// Incumbent exchange between a worker's state and the main state, transfer
// of statistics and stored solutions, and upkeep of the stored basis and
// norms when the problem changes.
#include "mip/incumbent/incumbent_exchange.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/pricing_norm_snapshots.h"
#include "mip/incumbent/solution_check.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"

namespace {

bool is_own(const IncumbentHistoryEntry &e) { return e.inherited == 0; }

// Moves the worker's own entries (best first, as pushes left them) to the
// front of its array, keeping their order; returns their number. Inherited
// entries came from the main history and are not merged again.
int32_t gather_own_entries(IncumbentRecord *w) {
  int32_t own = 0;
  for (int32_t p = 0; p < w->history_count; ++p)
    if (is_own(w->history[p])) std::swap(w->history[own++], w->history[p]);
  return own;
}

// Merges the worker's first `own` entries into the main history: the main
// record keeps the best min(count + own, capacity) entries in ascending
// objective, its own entry first on equal objectives. Entries are exchanged,
// never copied: the main entries that fall out, and the main's unused
// slots, end in the worker's array, so both arrays keep one vector per entry.
void merge_histories(IncumbentRecord *m, IncumbentRecord *w, int32_t own, TickCounter *ticks) {
  const int32_t mc = m->history_count;
  const int32_t keep = std::min(mc + own, m->history_capacity);
  // How many of the kept entries come from each side.
  int32_t a = 0, b = 0;
  while (a + b < keep) {
    if (b == own || (a < mc && !(w->history[b].objective < m->history[a].objective))) a++;
    else b++;
  }
  // Fill positions keep-1 .. 0 from the back. Positions i+1 .. pos hold
  // entries that are free (main entries that fall out, unused slots); a main
  // entry moves back within the main array, a worker entry is exchanged with
  // the free entry at pos, which thereby goes to the worker.
  int32_t i = a - 1, j = b - 1;
  for (int32_t pos = keep - 1; j >= 0; --pos) {
    if (i >= 0 && m->history[i].objective > w->history[j].objective) {
      std::swap(m->history[pos], m->history[i--]);
    } else {
      std::swap(m->history[pos], w->history[j--]);
    }
  }
  for (int32_t p = 0; p < m->history_capacity; ++p) {
    m->history[p].inherited = 0;
    if (p >= keep) m->history[p].objective = INCUMBENT_NONE;
  }
  for (int32_t p = 0; p < w->history_capacity; ++p) w->history[p] = {w->history[p].x, INCUMBENT_NONE, 0};
  m->history_count = keep;
  m->history_pushes++;
  w->history_count = 0;
  tick_add(ticks, static_cast<uint64_t>(m->history_capacity) + static_cast<uint64_t>(w->history_capacity) + 1);
}

// Copies the main history's valid entries into the worker's allocated
// entries (at most its capacity), marked inherited.
void copy_history(const IncumbentRecord *m, IncumbentRecord *w, int32_t n, TickCounter *ticks) {
  const int32_t count = std::min(m->history_count, w->history_capacity);
  for (int32_t p = 0; p < count; ++p) {
    std::memcpy(w->history[p].x, m->history[p].x, sizeof(double) * static_cast<size_t>(n));
    w->history[p].objective = m->history[p].objective;
    w->history[p].inherited = 1;
  }
  w->history_count = count;
  tick_add(ticks, 2 * static_cast<uint64_t>(count) * static_cast<uint64_t>(n > 0 ? n : 0) + 1);
}

// Removes entries first..last of a status array (later ones move down).
void remove_statuses(int32_t *arr, int32_t *count, int32_t first, int32_t last) {
  if (first < 0) first = 0;
  if (last < first || !arr) return;
  std::memmove(arr + first, arr + last + 1, sizeof(int32_t) * static_cast<size_t>(*count - last - 1));
  *count -= last - first + 1;
}

}  // namespace

void incumbent_sync_counts(Environment *env, IncumbentState *worker, IncumbentState *main) {
  incumbent_read_lock(env, main);
  const int64_t main_count = main->update_count;
  incumbent_unlock(env, main);
  worker->update_count = std::max<int64_t>(0, worker->update_count - main_count);
}

int incumbent_sync_merge(IncumbentState *worker, IncumbentState *main, Environment *env) {
  IncumbentRecord *w = worker->shared_record, *m = main->shared_record;
  IncumbentEvent event{};
  incumbent_write_lock(env, main);
  const int64_t start = main->update_count;
  if (w->history_pushes != 0) merge_histories(m, w, gather_own_entries(w), env_counter(env));
  if (incumbent_load(m->objective) > incumbent_load(w->objective)) {
    incumbent_record_swap_solution(m, w);
    incumbent_after_change(env, main, &event);
  }
  // The worker's count holds its own updates since its last copy; they
  // replace the one the after-change steps counted.
  main->update_count = start + worker->update_count;
  incumbent_unlock(env, main);
  incumbent_publish(env, &event);
  return 0;
}

int incumbent_sync_copy(IncumbentState *worker, IncumbentState *main, Environment *env) {
  IncumbentRecord *w = worker->shared_record, *m = main->shared_record;
  TickCounter *ticks = env_counter(env);
  IncumbentEvent event{};
  incumbent_read_lock(env, main);
  incumbent_write_lock(env, worker);
  if (incumbent_load(w->objective) > incumbent_load(m->objective)) {
    // Without memory for the snapshot copy the incumbent goes over without
    // norms: the worker's simplex then starts from fresh norms.
    NormSnapshot *norms = norms_snapshot_copy(m->norms, ticks);
    incumbent_record_set(worker, w, m->pass, m->node_count.load(std::memory_order_relaxed), m->node_number,
                         m->progress_count, incumbent_load(m->objective), incumbent_load(m->stored_cutoff), m->tag,
                         m->has_x ? m->x : nullptr, m->x_stale, m->col_status_count, m->col_status,
                         m->row_status_count, m->row_status, norms);
    incumbent_after_change(env, worker, &event);
  }
  if (w->history_seen != m->history_pushes) copy_history(m, w, worker->column_count, ticks);
  w->history_pushes = 0;
  w->history_seen = m->history_pushes;
  worker->update_count = main->update_count;
  incumbent_unlock(env, worker);
  incumbent_unlock(env, main);
  incumbent_publish(env, &event);
  return 0;
}

void incumbent_take_stats(Environment *env, IncumbentState *receiving, const IncumbentState *source) {
  IncumbentRecord *r = receiving->shared_record;
  const IncumbentRecord *s = source->shared_record;
  incumbent_write_lock(env, receiving);
  incumbent_store(r->objective, std::min(incumbent_load(r->objective), incumbent_load(s->objective)));
  incumbent_store(r->stored_cutoff, std::min(incumbent_load(r->stored_cutoff), incumbent_load(s->stored_cutoff)));
  incumbent_store(r->user_cutoff, incumbent_load(s->user_cutoff));
  r->tag = s->tag;
  r->pass = s->pass;
  r->node_count.store(s->node_count.load(std::memory_order_relaxed), std::memory_order_relaxed);
  r->node_number = s->node_number;
  r->progress_count = s->progress_count;
  receiving->update_count = source->update_count;
  incumbent_unlock(env, receiving);
}

int incumbent_transfer_all(Environment *env, Problem *source, Problem *target) {
  IncumbentState *from = mipdata_problem_incumbent(source);
  IncumbentState *to = mipdata_problem_incumbent(target);
  if (!from || !to || from == to) return 0;
  const int64_t updates = incumbent_get_update_count(to);
  int status = 0;
  incumbent_read_lock(env, from);
  const IncumbentRecord *r = from->shared_record;
  auto offer = [&](const double *x, double objective, int64_t node_count, int64_t node_number, int64_t progress) {
    const int st =
        mip_offer_original_solution(env, source, target, 0, r->pass, nullptr, node_count, node_number, progress,
                                    objective, x);
    if (st && !status) status = st;
  };
  for (int32_t p = r->history_count - 1; p >= 0; --p) offer(r->history[p].x, r->history[p].objective, 0, 0, 0);
  if (r->node_count.load(std::memory_order_relaxed) >= 0 && r->has_x && !r->x_stale)
    offer(r->x, incumbent_load(r->objective), r->node_count.load(std::memory_order_relaxed), r->node_number,
          r->progress_count);
  incumbent_unlock(env, from);
  incumbent_set_update_count(to, updates);
  return status;
}

void incumbent_drop_basis_entries(Environment *env, IncumbentState *state, int32_t r1, int32_t r2, int32_t c1,
                                  int32_t c2) {
  IncumbentRecord *r = state->shared_record;
  incumbent_write_lock(env, state);
  if (r->node_count.load(std::memory_order_relaxed) >= 0) {
    r2 = std::min(r2, r->row_status_count - 1);
    c2 = std::min(c2, r->col_status_count - 1);
    norms_snapshot_delete_ranges(r->norms, r1, r2, c1, c2, env_counter(env));
    if (r2 >= 0) remove_statuses(r->row_status, &r->row_status_count, r1, r2);
    if (c2 >= 0) remove_statuses(r->col_status, &r->col_status_count, c1, c2);
  }
  incumbent_unlock(env, state);
}

int incumbent_restore_norms(Environment *env, IncumbentState *state, Problem *lp) {
  incumbent_write_lock(env, state);
  const int status = norms_snapshot_restore(env, lp, &state->shared_record->norms);
  incumbent_unlock(env, state);
  return status;
}

void incumbent_history_clear(IncumbentState *state) {
  state->shared_record->history_count = 0;
  state->shared_record->history_pushes++;
}

namespace {

// A worker's incumbent state: a copy of the source's, linked to the worker's
// record and problem; an independent copy starts with an empty history and
// fixes root bounds without the symmetry record.
int copy_for_worker(Environment *env, const IncumbentState *src, MipSolveRecord *copy, Problem *lp,
                    int32_t independent, IncumbentState **out) {
  int status = incumbent_state_copy(env, const_cast<IncumbentState *>(src), out);
  if (status) return status;
  IncumbentState *s = *out;
  s->solve_record = copy;
  s->fixing_problem = lp;
  s->no_symmetry = independent;
  if (independent) incumbent_history_clear(s);
  return 0;
}

void sync_counts(Environment *env, IncumbentState *main, IncumbentState *worker) {
  incumbent_sync_counts(env, worker, main);
}
int sync_merge(Environment *env, IncumbentState *main, IncumbentState *worker) {
  return incumbent_sync_merge(worker, main, env);
}
int sync_copy(Environment *env, IncumbentState *main, IncumbentState *worker) {
  return incumbent_sync_copy(worker, main, env);
}

// The incumbent state is a component of the solve record: made when the
// record is set up for a solve, copied for each worker and synchronised with
// the workers' states under the main record's lock. The search reads it
// through MipSolveRecord::incumbent.
const MipSolveComponentOps kIncumbentComponent = {
    .name = "incumbent state",
    .order = 10,
    .setup = [](Environment *env, Problem *lp, MipSolveRecord *rec, void *, const MipSolveRecord *) {
      return incumbent_state_create(env, lp, &rec->incumbent);
    },
    .release = [](Environment *, MipSolveRecord *rec, void *, TickCounter *ticks) {
      if (rec->incumbent) incumbent_state_free(&rec->incumbent, ticks);
    },
    .clone = [](const MipComponentCopy *c, void *, void **) {
      if (!c->src->incumbent) return 0;
      return copy_for_worker(c->env, c->src->incumbent, c->copy, c->lp, (c->flags & MIP_COPY_INDEPENDENT) ? 1 : 0,
                             &c->copy->incumbent);
    },
    .counts = [](Environment *env, MipSolveRecord *main, void *, MipSolveRecord *worker, void *, BbTree *) {
      if (main->incumbent && worker->incumbent) sync_counts(env, main->incumbent, worker->incumbent);
    },
    .merge = [](Environment *env, MipSolveRecord *main, void *, MipSolveRecord *worker, void *) {
      return main->incumbent && worker->incumbent ? sync_merge(env, main->incumbent, worker->incumbent) : 0;
    },
    .copy_back = [](Environment *env, MipSolveRecord *main, void *, MipSolveRecord *worker, void *, BbTree *) {
      return main->incumbent && worker->incumbent ? sync_copy(env, main->incumbent, worker->incumbent) : 0;
    },
};

struct InstallComponent {
  InstallComponent() { mip_solve_component_register(&kIncumbentComponent); }
} install_component;

}  // namespace
