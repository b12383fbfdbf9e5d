// The separator table and the separation round: the registered entries
// walked in order under the family mask, with the shared cut and nonzero
// budgets, each call counted in the run of the round's cut-pool set.
#include "mip/lp/separation_round.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "mip/lp/cut_pool_set.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/plugintable.h"

namespace {

// The table in the round's order. Filled while the library starts (and by
// tests), read by every round.
PluginTable<SeparatorEntry, kMaxSeparators> g_table;

int32_t slot_of(const SeparatorRun *run, const SeparatorEntry *e) {
  for (int32_t k = 0; run && k < run->count; ++k)
    if (run->entry[k] == e) return k;
  return -1;
}

void add(int64_t *counter, int64_t value) { __atomic_fetch_add(counter, value, __ATOMIC_RELAXED); }

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The run's processed-node count; workers of an opportunistic search raise
// it meanwhile.
int64_t node_count(const MipSepRound *round) {
  return round->solve ? __atomic_load_n(&round->solve->counters.nodes_done, __ATOMIC_RELAXED) : 0;
}

}  // namespace

int mip_separator_register(const SeparatorEntry *e) {
  if (!e || !e->separate || e->frequency < 1) return ZRVERR_BAD_ARGUMENT;
  return g_table.add(e);
}

void mip_separator_unregister(const SeparatorEntry *e) { g_table.remove(e); }

int32_t mip_separator_count(void) { return g_table.count; }

const SeparatorEntry *mip_separator_at(int32_t k) { return g_table.at(k); }

int separator_run_init(Environment *env, SeparatorRun *run) {
  std::memset(run, 0, sizeof *run);
  for (int32_t k = 0; k < g_table.count; ++k) {
    const SeparatorEntry *e = g_table.entry[k];
    run->entry[k] = e;
    if (e->init) {
      if (int st = e->init(env, &run->state[k])) {
        run->count = k;
        separator_run_exit(run);
        return st;
      }
      run->owned[k] = 1;
    }
    run->count = k + 1;
  }
  return 0;
}

int separator_run_clone(const SeparatorRun *from, SeparatorRun *to) {
  std::memset(to, 0, sizeof *to);
  for (int32_t k = 0; k < from->count; ++k) {
    const SeparatorEntry *e = from->entry[k];
    to->entry[k] = e;
    to->count = k + 1;
    if (!from->state[k]) continue;
    if (!e->clone) {
      to->state[k] = from->state[k];
      continue;
    }
    if (int st = e->clone(from->state[k], &to->state[k])) {
      to->count = k;
      separator_run_exit(to);
      return st;
    }
    to->owned[k] = 1;
  }
  return 0;
}

void separator_run_merge(SeparatorRun *into, const SeparatorRun *from) {
  for (int32_t k = 0; k < from->count; ++k) {
    const int32_t s = slot_of(into, from->entry[k]);
    if (s < 0) continue;
    const SeparatorStats &w = from->stats[k];
    SeparatorStats &m = into->stats[s];
    add(&m.calls, w.calls);
    add(&m.cuts, w.cuts);
    add(&m.failures, w.failures);
    add(&m.nanoseconds, w.nanoseconds);
  }
}

void separator_run_exit(SeparatorRun *run) {
  // A state is released by the run that made it (by init, or by the
  // entry's clone for a worker), never by a worker that shares it.
  for (int32_t k = 0; k < run->count; ++k)
    if (run->state[k] && run->owned[k] && run->entry[k]->exit) run->entry[k]->exit(run->state[k]);
  std::memset(run, 0, sizeof *run);
}

const SeparatorStats *separator_run_stats(const SeparatorRun *run, const SeparatorEntry *e) {
  const int32_t s = slot_of(run, e);
  return s < 0 ? nullptr : &run->stats[s];
}

namespace {

// The Gomory list of a round that runs Gomory and lift-and-project cuts,
// released (and unhooked from the round) on every way out.
struct GomoryList {
  MipSepRound *round;
  ~GomoryList() {
    mem_free(&round->gomory_failed);
    round->gomory_failed_count = -1;
  }
};

bool wants_gomory_list(const MipSepRound *round) {
  const uint32_t both = cut_family_bits(CutType::Gomory, CutType::LiftProject);
  return (round->mask & both) == both && round->landp && round->solve && round->solve->cut.lift_project < 3 &&
         !round->has_quad && round->lp && round->lp->data;
}

}  // namespace

int mip_separation_round(MipSepRound *round) {
  int status = 0;
  const uint32_t mask = round->mask;
  round->gomory_failed = nullptr;
  round->gomory_failed_count = -1;
  GomoryList list{round};
  if (wants_gomory_list(round)) {
    const LpData *d = round->lp->data;
    const int64_t room = std::max<int64_t>({1, d->ncols, d->ncols_total});
    round->gomory_failed = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(room) * sizeof(int32_t)));
    if (!round->gomory_failed) return ZRVERR_NO_MEMORY;
  }
  SeparatorRun *run = round->solve ? cutpool_set_separators(round->solve->cut_pools) : nullptr;
  for (int32_t k = 0; k < g_table.count; ++k) {
    const SeparatorEntry *e = g_table.entry[k];
    if (!(cut_family_bit(e->type) & mask)) continue;
    if (e->frequency > 1 && node_count(round) % e->frequency != 0) continue;
    const int32_t s = slot_of(run, e);
    round->cut_limit =
        static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(round->cut_budget, round->per_call_limit)));
    round->nonzero_limit = std::max<int64_t>(0, round->nonzero_budget);
    int32_t cuts = 0;
    int64_t nonzeros = 0;
    const int64_t start = s >= 0 ? now_ns() : 0;
    status = e->separate(round, s >= 0 ? run->state[s] : nullptr, &cuts, &nonzeros);
    if (s >= 0) {
      SeparatorStats &t = run->stats[s];
      add(&t.calls, 1);
      add(&t.cuts, cuts);
      if (cuts <= 0) add(&t.failures, 1);
      add(&t.nanoseconds, now_ns() - start);
    }
    if (status) break;
    round->cut_budget -= cuts;
    round->nonzero_budget -= nonzeros;
  }
  return status;
}
