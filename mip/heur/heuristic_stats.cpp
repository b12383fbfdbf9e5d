// The heuristic statistics of a solve record and the heuristics' generator
// block. The statistics are a component of the solve record: made with it,
// given to each worker copy with the source's counters, and synchronised in
// the three phases of the worker copies (the worker's counters become its
// increments since the last synchronisation, those are added into the main
// record, and the worker takes the main record's). The control record's
// block is the heuristics' part of the node state: seeded from the
// environment's random seed when a record is made and for each worker copy.
#include "mip/heur/heuristic_stats.h"

#include "mip/run/solve_record.h"
#include "runtime/core.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"

namespace {

// The work a new record is charged.
constexpr uint64_t kCreateWork = 36;

constexpr uint64_t kMultiplier = 6364136223846793005ull;
constexpr uint64_t kIncrement = 1442695040888963407ull;

// Runs f on every counter pair of a and b. The counters are raised by the
// heuristics without a lock (relaxed atomic adds), so f reads and writes
// them atomically too.
template <class F> void each_counter(HeurStats *a, HeurStats *b, F &&f) {
  for (int32_t m = 0; m < MIP_HEUR_METHOD_COUNT; ++m) {
    f(a->entry[m].successes, b->entry[m].successes);
    f(a->entry[m].failures, b->entry[m].failures);
    f(a->entry[m].ticks, b->entry[m].ticks);
  }
}

// The same on the list counters of two blocks.
template <class F> void each_list_counter(HeurStatBlock *a, HeurStatBlock *b, F &&f) {
  f(a->list_failures, b->list_failures);
  for (int k = 0; k < 5; ++k) f(a->list_successes[k], b->list_successes[k]);
}

bool distinct(const HeurStats *a, const HeurStats *b) { return a && b && a != b; }

HeurStats *of(void *data) { return static_cast<HeurStats *>(data); }

// Runs f with the record's lock held for writing; nothing when the lock
// cannot be had.
template <class F> int with_write_lock(Environment *env, HeurStats *s, F &&f) {
  if (!s) return 0;
  if (int st = lock_rw_write(env, &s->lock)) return st;
  f();
  lock_rw_unlock(&s->lock);
  return 0;
}

const MipSolveComponentOps kHeurStatsComponent = {
    .name = "heuristic statistics",
    .order = 15,
    .create = [](Environment *env, Problem *, MipSolveRecord *, void **data) {
      HeurStats *s = nullptr;
      const int st = heur_stats_create(env, &s);
      *data = s;
      return st;
    },
    .release = [](Environment *, MipSolveRecord *, void *data, TickCounter *) {
      HeurStats *s = of(data);
      heur_stats_free(&s);
    },
    // The copy's record (made by create) takes the source's counters; the
    // source may be in use by a heuristic of another thread meanwhile.
    .clone = [](const MipComponentCopy *copy, void *src, void **data) {
      HeurStats *s = of(src), *c = of(*data);
      if (!s || !c) return 0;
      if (int st = lock_rw_read(copy->env, &s->lock)) return st;
      heur_stats_copy(s, c);
      lock_rw_unlock(&s->lock);
      return 0;
    },
    // The worker keeps what it added since the main record's counters were
    // copied into it (its block's list counters too, or every merge would
    // add the main record's own counts once more).
    .counts = [](Environment *, MipSolveRecord *main, void *main_data, MipSolveRecord *worker, void *worker_data,
                 BbTree *) {
      heur_stats_subtract(of(main_data), of(worker_data));
      if (main != worker)
        each_list_counter(&main->heur_block, &worker->heur_block, [](int64_t &m, int64_t &w) { w -= m; });
    },
    .merge = [](Environment *env, MipSolveRecord *main, void *main_data, MipSolveRecord *worker, void *worker_data) {
      heur_statblock_add(&main->heur_block, &worker->heur_block);
      if (!distinct(of(main_data), of(worker_data))) return 0;
      return with_write_lock(env, of(main_data), [&] { heur_stats_add(of(main_data), of(worker_data)); });
    },
    .copy_back = [](Environment *, MipSolveRecord *main, void *main_data, MipSolveRecord *worker, void *worker_data,
                    BbTree *) {
      heur_stats_copy(of(main_data), of(worker_data));
      heur_statblock_copy(&main->heur_block, &worker->heur_block);
      return 0;
    },
};

// The control record's block: seeded when a run's record is made and when a
// worker's copy is made (from the worker's environment).
const MipNodeStateOps kHeurBlockOwner = {
    .name = "heuristic generator",
    .create = [](Environment *env, MipControl *record) {
      heur_statblock_init(env, &record->heur_block);
      return 0;
    },
    .clone_for_worker = [](Environment *env, const MipControl *, MipControl *copy) {
      heur_statblock_init(env, &copy->heur_block);
      return 0;
    },
    .release = nullptr,
};

struct Install {
  Install() {
    mip_solve_component_register(&kHeurStatsComponent);
    mip_node_state_attach(&kHeurBlockOwner);
  }
} install;

}  // namespace

HeurStats *heur_stats_of(const MipSolveRecord *solve) {
  return of(mip_solve_component_data(solve, &kHeurStatsComponent));
}

int heur_stats_create(Environment *env, HeurStats **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  auto *s = static_cast<HeurStats *>(mem_calloc(1, sizeof(HeurStats)));
  if (!s) return ZRVERR_NO_MEMORY;
  if (int st = lock_rw_init(env, &s->lock)) {
    mem_free(&s);
    return st;
  }
  tick_add(env_counter(env), kCreateWork);
  *out = s;
  return 0;
}

void heur_stats_free(HeurStats **stats) {
  if (!stats || !*stats) return;
  lock_rw_destroy(&(*stats)->lock);
  mem_free(stats);
}

void heur_stats_subtract(const HeurStats *a, HeurStats *b) {
  if (!distinct(a, b)) return;
  each_counter(const_cast<HeurStats *>(a), b, [](int64_t &x, int64_t &y) { solve_write(y, solve_read(y) - solve_read(x)); });
}

void heur_stats_add(HeurStats *a, const HeurStats *b) {
  if (!distinct(a, b)) return;
  each_counter(a, const_cast<HeurStats *>(b), [](int64_t &x, int64_t &y) { solve_add(x, solve_read(y)); });
}

void heur_stats_copy(const HeurStats *a, HeurStats *b) {
  if (!distinct(a, b)) return;
  each_counter(const_cast<HeurStats *>(a), b, [](int64_t &x, int64_t &y) { solve_write(y, solve_read(x)); });
}

void heur_statblock_init(Environment *env, HeurStatBlock *block) {
  if (!block) return;
  heur_statblock_seed(block, env ? kParamRandomseed.get(env) : 0);
}

void heur_statblock_to_control(const MipSolveRecord *solve, MipControl *control) {
  if (solve && control) control->heur_block = solve->heur_block;
}

void heur_statblock_from_control(MipSolveRecord *solve, const MipControl *control) {
  if (solve && control) solve->heur_block = control->heur_block;
}

void heur_statblock_add(HeurStatBlock *a, const HeurStatBlock *b) {
  if (!a || !b || a == b) return;
  each_list_counter(a, const_cast<HeurStatBlock *>(b), [](int64_t &x, int64_t &y) { solve_add(x, solve_read(y)); });
}

void heur_statblock_copy(const HeurStatBlock *a, HeurStatBlock *b) {
  if (!a || !b || a == b) return;
  each_list_counter(const_cast<HeurStatBlock *>(a), b, [](int64_t &x, int64_t &y) { solve_write(y, solve_read(x)); });
}

uint32_t heur_random_draw(HeurStatBlock *block) {
  block->random_state = block->random_state * kMultiplier + kIncrement;
  return static_cast<uint32_t>((block->random_state >> 32) & 0x7fffffffu);
}

double heur_random_uniform(HeurStatBlock *block) { return heur_random_draw(block) * (1.0 / 2147483648.0); }

bool heur_choose_next(HeurStatBlock *block, int32_t *k_left, int32_t *m_left) {
  const double r = heur_random_uniform(block);
  const bool chosen = *m_left > 0 && static_cast<double>(*k_left) / *m_left > r;
  --*m_left;
  if (chosen) --*k_left;
  return chosen;
}
