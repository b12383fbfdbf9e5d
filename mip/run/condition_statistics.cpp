// Condition statistics of the bases of a MIP's LP solves.
#include "mip/run/condition_statistics.h"

#include <algorithm>
#include <cstring>

#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/core.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"
#include "runtime/ticks.h"
#include "solution/condition.h"
#include "solution/pending.h"

// Samples the condition number of LP bases during a MIP run, sorts each sample into one of four
// classes and reports the shares when the run's results are printed. mip_kappa_observe feeds a
// record; readers take a snapshot through read and compute from that, so the lock is held just for
// the copying. The component table ties a record's life to its solve record and merges worker
// copies in three phases. seen counts reported solves, while counted equals the sum of the classes
// and is the divisor of every share.
struct MipKappaStats {
  RwLock lock;
  double maximum;
  int64_t seen;     // LP solves reported
  int64_t counted;  // bases whose condition number was sampled
  int64_t classes[4];  // stable, suspicious, unstable, ill-posed
};

namespace {

constexpr double kSuspicious = 1e7, kUnstable = 1e10, kIllPosed = 1e14;

int create(Environment *env, MipKappaStats **out) {
  *out = nullptr;
  auto *k = static_cast<MipKappaStats *>(mem_calloc(1, sizeof(MipKappaStats)));
  if (!k) return ZRVERR_NO_MEMORY;
  // A failed lock initialisation frees the block, so the caller gets either a usable record or
  // null with a status.
  if (int st = lock_rw_init(env, &k->lock)) {
    mem_free(&k);
    return st;
  }
  *out = k;
  return 0;
}

void release(MipKappaStats **k) {
  if (!k || !*k) return;
  lock_rw_destroy(&(*k)->lock);
  mem_free(k);
}

// The values of a record without its lock.
struct Values {
  double maximum;
  int64_t seen, counted, classes[4];
};

// A null record or a failed lock yields all zeros. Callers therefore test counted or seen before
// using the values, which also keeps them from dividing by zero.
Values read(MipKappaStats *k, Environment *env = nullptr) {
  Values v{};
  if (!k || lock_rw_read(env, &k->lock) != 0) return v;
  v = {k->maximum, k->seen, k->counted, {k->classes[0], k->classes[1], k->classes[2], k->classes[3]}};
  lock_rw_unlock(&k->lock);
  return v;
}

// The ill-posed fraction + 0.3 x the unstable one + 0.01 x the suspicious
// one, of the bases counted (at least one).
double attention_level(const Values &v) {
  // For 100 bases with 1 ill-posed, 2 unstable and 5 suspicious this is (1 + 0.6 + 0.05) / 100 =
  // 0.0165. All bases ill-posed gives 1, all stable gives 0.
  return (double(v.classes[3]) + 0.3 * double(v.classes[2]) + 0.01 * double(v.classes[1])) / double(v.counted);
}

int clone(Environment *env, const MipKappaStats *src, MipKappaStats **out) {
  if (int st = create(env, out)) return st;
  // The cast is needed because taking the read lock modifies the record. The new copy is not yet
  // visible to other threads, so its fields are filled without its lock.
  const Values v = read(const_cast<MipKappaStats *>(src));
  (*out)->maximum = v.maximum;
  (*out)->seen = v.seen;
  (*out)->counted = v.counted;
  std::memcpy((*out)->classes, v.classes, sizeof v.classes);
  return 0;
}

// Worker synchronisation (the callers order the calls; no lock): 1 turns
// b into its increments over a, 2 adds b's increments into a, 3 sets b
// from a.
void sync(MipKappaStats *a, MipKappaStats *b, int32_t phase) {
  // Syncing a record with itself would zero its counts in phase 1 and double them in phase 2.
  if (!a || !b || a == b) return;
  auto each = [&](auto &&f) {
    f(a->seen, b->seen);
    f(a->counted, b->counted);
    for (int c = 0; c < 4; ++c) f(a->classes[c], b->classes[c]);
  };
  // Example with a at 100 solves and two workers at 130 and 120: phase 1 leaves 30 and 20, phase 2
  // brings a to 150, phase 3 sets both workers to 150. Without the subtraction the shared 100
  // would be counted again for each worker.
  if (phase == 1) {
    each([](int64_t &x, int64_t &y) { y -= x; });
  } else if (phase == 2) {
    // The maximum is merged as it stands: taking the larger value twice changes nothing, so it
    // needs no increment.
    a->maximum = std::max(a->maximum, b->maximum);
    each([](int64_t &x, int64_t &y) { x += y; });
  } else if (phase == 3) {
    b->maximum = std::max(a->maximum, b->maximum);
    each([](int64_t &x, int64_t &y) { y = x; });
  }
}

// Runs f with the process-wide tick counter current.
template <class F> void on_default_counter(Environment *env, F &&f) {
  // Ticks that f charges through the stack's current counter go to the default counter, so
  // sampling does not add to the counter that was current. The saved counter is put back
  // afterwards; without a stack f simply runs.
  TickStack *stack = env->ticks;
  TickCounter *saved = stack ? stack->current : nullptr;
  if (stack) stack->current = tick_default_counter();
  f();
  if (stack) stack->current = saved;
}

const MipKappaStats *record_of(const Problem *lp) { return mip_kappa_of(lp && lp->mip ? lp->mip->solve : nullptr); }

void report(Environment *env, Problem *lp) {
  const Values v = read(const_cast<MipKappaStats *>(record_of(lp)));
  // With no sampled basis nothing is printed, not even the heading, and the divisions below are
  // never reached.
  if (!env || v.counted <= 0) return;
  Channel *out = env->chan_results;
  const double n = double(v.counted);
  msg_printf(out, "\nBranch-and-cut subproblem optimization:\n");
  msg_printf(out, "Max condition number:                    %.4e\n", v.maximum);
  static const char *const kLines[4] = {
      "Percentage (number) of stable bases:     %6.2f%%   (%lld)\n",
      "Percentage (number) of suspicious bases: %6.2f%%   (%lld)\n",
      "Percentage (number) of unstable bases:   %6.2f%%   (%lld)\n",
      "Percentage (number) of ill-posed bases:  %6.2f%%   (%lld)\n"};
  for (int c = 0; c < 4; ++c) msg_printf(out, kLines[c], 100.0 * double(v.classes[c]) / n, (long long)v.classes[c]);
  const double attention = attention_level(v);
  if (attention > 1e-6) {
    msg_printf(out, "Attention level:                         %f\n", attention);
    msg_printf(out, "ZARNO encountered numerical difficulties while solving this model.\n");
  }
}

// The statistics are a component of every solve record: made with the
// record, copied for each worker and synchronised with the workers' copies
// (the counts of a worker only with its tree; the merge needs no record
// lock, the callers order the phases).
const MipSolveComponentOps kKappaComponent = {
    .name = "kappa statistics",
    .order = 5,
    .create = [](Environment *env, Problem *, MipSolveRecord *, void **data) {
      MipKappaStats *k = nullptr;
      const int st = create(env, &k);
      *data = k;
      return st;
    },
    .release = [](Environment *, MipSolveRecord *, void *data, TickCounter *) {
      auto *k = static_cast<MipKappaStats *>(data);
      release(&k);
    },
    .clone = [](const MipComponentCopy *copy, void *src, void **data) {
      if (!src) return 0;
      auto *k = static_cast<MipKappaStats *>(*data);
      // The destination may already hold a record, which is freed first. Clearing the slot before
      // cloning keeps a freed pointer from staying there.
      release(&k);
      *data = nullptr;
      const int st = clone(copy->env, static_cast<const MipKappaStats *>(src), &k);
      *data = k;
      return st;
    },
    .counts = [](Environment *, MipSolveRecord *, void *a, MipSolveRecord *, void *b, BbTree *tree) {
      if (tree) sync(static_cast<MipKappaStats *>(a), static_cast<MipKappaStats *>(b), 1);
    },
    .merge_own = [](Environment *, MipSolveRecord *, void *a, MipSolveRecord *, void *b) {
      sync(static_cast<MipKappaStats *>(a), static_cast<MipKappaStats *>(b), 2);
      return 0;
    },
    .copy_back = [](Environment *, MipSolveRecord *, void *a, MipSolveRecord *, void *b, BbTree *) {
      sync(static_cast<MipKappaStats *>(a), static_cast<MipKappaStats *>(b), 3);
      return 0;
    },
};

// The constructor runs during static initialisation, after the component table defined above it.
// Solve records get their statistics through this registration, and the report is reached through
// the hook.
struct Install {
  Install() {
    mip_solve_component_register(&kKappaComponent);
    mip_kappa_report_hook = report;
  }
} install;

}  // namespace

MipKappaStats *mip_kappa_of(const MipSolveRecord *solve) {
  return static_cast<MipKappaStats *>(mip_solve_component_data(solve, &kKappaComponent));
}

// Fills the maximum, the four class shares as fractions of 1 from stable to ill-posed, and the
// attention level. Without samples all six are 0 and the result is false.
bool mip_kappa_figures(MipKappaStats *stats, double figures[6]) {
  const Values v = read(stats);
  for (int i = 0; i < 6; ++i) figures[i] = 0;
  if (v.counted <= 0) return false;
  const double n = double(v.counted);
  figures[0] = v.maximum;
  for (int c = 0; c < 4; ++c) figures[1 + c] = double(v.classes[c]) / n;
  figures[5] = attention_level(v);
  return true;
}

int64_t mip_kappa_count(MipKappaStats *stats) { return read(stats).counted; }
int64_t mip_kappa_seen(MipKappaStats *stats) { return read(stats).seen; }

void mip_kappa_observe(Environment *env, int32_t mode, MipKappaStats *stats, Problem *lp) {
  if ((mode != 1 && mode != 2) || !env || !stats || !lp) return;
  bool sample = mode == 2;
  // Mode 1 samples when seen is 0, 10, 20 and so on. A failed estimate leaves seen as it was, so
  // the next solve is tried again instead of waiting for ten more.
  if (mode == 1) sample = read(stats).seen % 10 == 0;
  double kappa = -1;
  if (sample) {
    int st = 0;
    on_default_counter(env, [&] { st = quality_get_kappa(env, lp, &kappa); });
    // No estimate (no factor): the solve is not reported at all.
    if (st || kappa < 0) return;
  }
  // The write lock is taken after the estimate is finished, so other threads can use the
  // statistics while the condition number is computed.
  if (lock_rw_write(nullptr, &stats->lock) != 0) return;
  if (sample) {
    stats->maximum = std::max(stats->maximum, kappa);
    // Tested from the worst class down, with each limit belonging to the worse class: 1e10 is
    // unstable, 9e9 suspicious, 5e6 stable.
    const int c = kappa >= kIllPosed ? 3 : kappa >= kUnstable ? 2 : kappa >= kSuspicious ? 1 : 0;
    ++stats->classes[c];
    ++stats->counted;
  }
  ++stats->seen;
  lock_rw_unlock(&stats->lock);
}

void mip_kappa_copy(Environment *env, MipKappaStats *dst, MipKappaStats *src) {
  if (!dst || !src || dst == src) return;
  // The source lock is released before the destination lock is taken. Two threads copying in
  // opposite directions thus cannot block each other.
  const Values v = read(src, env);
  // An empty or unreadable source leaves the destination's figures in place; otherwise they are
  // replaced, not added to.
  if (v.seen <= 0) return;
  if (lock_rw_write(env, &dst->lock) != 0) return;
  dst->maximum = v.maximum;
  dst->seen = v.seen;
  dst->counted = v.counted;
  std::memcpy(dst->classes, v.classes, sizeof v.classes);
  lock_rw_unlock(&dst->lock);
}

void mip_kappa_copy_from(Environment *env, Problem *dst, Problem *src) {
  const MipSolveRecord *to = dst && dst->mip ? dst->mip->solve : nullptr;
  const MipSolveRecord *from = src && src->mip ? src->mip->solve : nullptr;
  if (!to || !from || to == from) return;
  mip_kappa_copy(env, mip_kappa_of(to), mip_kappa_of(from));
}
