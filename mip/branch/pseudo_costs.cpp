// Pseudo-cost table: running per-unit objective gains per column and
// direction, the worker merge, and the first-child direction rule.
#include "mip/branch/pseudo_costs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "mip/lp/node_cut_loop.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/cache.h"

BranchDirectionHooks branch_direction_hooks = {};

namespace {

constexpr double kVoidGain = 1e37;       // objective changes at or above this teach nothing
constexpr double kZeroDistance = 1e-10;  // distances below this in magnitude are void
constexpr double kMinDistance = 1e-5;    // smaller distances count as this

uint64_t rounded(uint64_t bytes) { return (bytes + 15) & ~uint64_t{15}; }

// Lays the table out in one block: record, lock, down, up, down counts, up
// counts. Returns the block or null (size overflow or no memory).
PseudoCostTable *allocate(int32_t ncols) {
  const uint64_t n = ncols > 0 ? static_cast<uint64_t>(ncols) : 0;
  uint64_t bytes = 0;
  if (!mem_sizeof_arrays(&bytes, 6, uint64_t{sizeof(PseudoCostTable)}, uint64_t{1}, uint64_t{sizeof(RwLock)},
                         uint64_t{1}, uint64_t{8}, n, uint64_t{8}, n, uint64_t{8}, n, uint64_t{8}, n))
    return nullptr;
  auto *base = static_cast<unsigned char *>(mem_alloc(bytes));
  if (!base) return nullptr;
  auto *t = new (base) PseudoCostTable{};
  unsigned char *p = base + rounded(sizeof(PseudoCostTable));
  t->lock = new (p) RwLock{};
  p += rounded(sizeof(RwLock));
  t->ncols = ncols;
  t->down = reinterpret_cast<double *>(p);
  p += rounded(8 * n);
  t->up = reinterpret_cast<double *>(p);
  p += rounded(8 * n);
  t->down_count = reinterpret_cast<int64_t *>(p);
  p += rounded(8 * n);
  t->up_count = reinterpret_cast<int64_t *>(p);
  return t;
}

void release(PseudoCostTable **table) {
  void *block = *table;
  mem_free_ptr(&block);
  *table = nullptr;
}

void copy_contents(const PseudoCostTable *src, PseudoCostTable *dst, int32_t n) {
  const size_t bytes = sizeof(double) * static_cast<size_t>(n);
  std::memcpy(dst->down, src->down, bytes);
  std::memcpy(dst->up, src->up, bytes);
  std::memcpy(dst->down_count, src->down_count, bytes);
  std::memcpy(dst->up_count, src->up_count, bytes);
  dst->avg_down = src->avg_down;
  dst->avg_up = src->avg_up;
  dst->total_down = src->total_down;
  dst->total_up = src->total_up;
}

// The table is written under its write lock (one writer at a time) and read
// without any lock by the workers of a parallel search: branching reads
// many entries per node, and a read lock on the shared table made the
// workers of an opportunistic search queue behind each other's updates.
// Every word is stored and loaded whole (atomic, never torn). A column's
// value is stored before its count is raised (release), and a reader that
// sees the count non-zero (acquire) sees that value or a later one, so it
// never takes the floor a column had before its first observation.
template <class T> T load_word(const T *p) {
  T v;
  __atomic_load(p, &v, __ATOMIC_RELAXED);
  return v;
}
template <class T> void store_word(T *p, T v) { __atomic_store(p, &v, __ATOMIC_RELAXED); }

double value_of(const double *values, const int64_t *counts, const double *average, int32_t j) {
  return __atomic_load_n(&counts[j], __ATOMIC_ACQUIRE) != 0 ? load_word(&values[j]) : load_word(average);
}

// One side of an observation: the running value of the column (weight capped
// at 1000) and, unless estimated, the running average; counts grow either way.
void record_side(double *value, int64_t *count, double *average, int64_t *total, double p, int estimated) {
  const double w = static_cast<double>(std::min<int64_t>(*count, PSEUDOCOST_WEIGHT_CAP));
  store_word(value, std::max(PSEUDOCOST_FLOOR, (w * *value + p) / (w + 1.0)));
  if (!estimated) {
    const double W = static_cast<double>(std::min<int64_t>(*total, PSEUDOCOST_WEIGHT_CAP));
    store_word(average, std::max(PSEUDOCOST_FLOOR, (W * *average + p) / (W + 1.0)));
  }
  __atomic_store_n(count, *count + 1, __ATOMIC_RELEASE);
  store_word(total, *total + 1);
}

// merge_counts on one side: the worker's entries become sums of the
// observations it gathered beyond base.
void contribution_side(const double *bv, const int64_t *bc, double bavg, int64_t btot, double *wv, int64_t *wc,
                       double *wavg, int64_t *wtot, int32_t n) {
  if (btot < *wtot) {
    for (int32_t j = 0; j < n; ++j) {
      wv[j] = static_cast<double>(wc[j]) * wv[j] - static_cast<double>(bc[j]) * bv[j];
      wc[j] -= bc[j];
    }
    *wavg = static_cast<double>(*wtot) * *wavg - static_cast<double>(btot) * bavg;
    *wtot -= btot;
  } else {
    *wtot = 0;
  }
}

// merge_values on one side; returns whether anything merged.
bool merge_side(double *sv, int64_t *sc, double *savg, int64_t *stot, const double *cv, const int64_t *cc,
                double cavg, int64_t ctot, int32_t n, double *last) {
  if (ctot <= 0) return false;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t c = cc[j];
    if (c <= 0) continue;
    const double v = (static_cast<double>(sc[j]) * sv[j] + cv[j]) / static_cast<double>(c + sc[j]);
    sc[j] += c;
    sv[j] = std::max(PSEUDOCOST_FLOOR, v);
  }
  *savg = std::max(PSEUDOCOST_FLOOR,
                   (static_cast<double>(*stot) * *savg + cavg) / static_cast<double>(ctot + *stot));
  *stot += ctot;
  *last = *savg;
  return true;
}

}  // namespace

int branch_pseudocost_create_n(Environment *env, PseudoCostTable **out, int32_t ncols) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  PseudoCostTable *t = allocate(ncols);
  if (!t) return ZRVERR_NO_MEMORY;
  if (int st = lock_rw_init(env, t->lock)) {
    release(&t);
    return st;
  }
  for (int32_t j = 0; j < ncols; ++j) {
    t->down[j] = t->up[j] = PSEUDOCOST_FLOOR;
    t->down_count[j] = t->up_count[j] = 0;
  }
  t->avg_down = t->avg_up = PSEUDOCOST_FLOOR;
  t->total_down = t->total_up = 0;
  tick_add(env_counter(env), 4 * static_cast<uint64_t>(std::max(ncols, 0)) + 1);
  *out = t;
  return 0;
}

int branch_pseudocost_create(Environment *env, PseudoCostTable **out, const Problem *lp) {
  return branch_pseudocost_create_n(env, out, lp ? lp_num_cols(lp) : 0);
}

void branch_pseudocost_free(PseudoCostTable **table) {
  if (!table || !*table) return;
  lock_rw_destroy((*table)->lock);
  release(table);
}

int branch_pseudocost_clone_n(Environment *env, PseudoCostTable **out, int32_t ncols, PseudoCostTable *src) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!src) return 0;
  PseudoCostTable *t = nullptr;
  if (int st = branch_pseudocost_create_n(env, &t, ncols)) return st;
  if (int st = lock_rw_read(env, src->lock)) {
    branch_pseudocost_free(&t);
    return st;
  }
  copy_contents(src, t, std::min(ncols, src->ncols));
  lock_rw_unlock(src->lock);
  tick_add(env_counter(env), 4 * static_cast<uint64_t>(std::max(ncols, 0)) + 1);
  *out = t;
  return 0;
}

int branch_pseudocost_clone(Environment *env, PseudoCostTable **out, const Problem *lp, PseudoCostTable *src) {
  return branch_pseudocost_clone_n(env, out, lp ? lp_num_cols(lp) : 0, src);
}

int32_t branch_pseudocost_count(const PseudoCostTable *table) { return table ? table->ncols : 0; }

double branch_pseudocost_down_value(const PseudoCostTable *t, int32_t j) {
  return value_of(t->down, t->down_count, &t->avg_down, j);
}

double branch_pseudocost_up_value(const PseudoCostTable *t, int32_t j) {
  return value_of(t->up, t->up_count, &t->avg_up, j);
}

double branch_pseudocost_estimate(Environment *env, PseudoCostTable *table, int32_t j, double x) {
  const double r = x < 0 ? -x * branch_pseudocost_down_value(table, j) : x * branch_pseudocost_up_value(table, j);
  tick_add(env_counter(env), 2);
  return r;
}

double branch_pseudocost_avg_down(const PseudoCostTable *table) {
  return table ? load_word(&table->avg_down) : PSEUDOCOST_FLOOR;
}
double branch_pseudocost_avg_up(const PseudoCostTable *table) {
  return table ? load_word(&table->avg_up) : PSEUDOCOST_FLOOR;
}

int64_t branch_pseudocost_count_down(const PseudoCostTable *table, int32_t j) {
  return table ? load_word(&table->down_count[j]) : 0;
}
int64_t branch_pseudocost_count_up(const PseudoCostTable *table, int32_t j) {
  return table ? load_word(&table->up_count[j]) : 0;
}

void branch_pseudocost_update(Environment *env, PseudoCostTable *t, MipControl *control, int32_t j,
                              int64_t iter_stamp, int record_local, double g, double b, int infeasible,
                              int estimated) {
  if (infeasible && !estimated) return;
  tick_add(env_counter(env), 4);
  lock_rw_write(env, t->lock);
  double p = -1.0;
  double side = b;  // its sign picks the node-local entry
  if (g < kVoidGain) {
    if (b <= -kZeroDistance) {
      side = std::min(b, -kMinDistance);
      p = g / -side;
      record_side(&t->down[j], &t->down_count[j], &t->avg_down, &t->total_down, p, estimated);
    } else if (b >= kZeroDistance) {
      side = std::max(b, kMinDistance);
      p = g / side;
      record_side(&t->up[j], &t->up_count[j], &t->avg_up, &t->total_up, p, estimated);
    }
  }
  if (record_local && control) {
    control->local_pc_node[j] = control->node_id;
    control->local_pc_iter[j] = iter_stamp;
    (side < 0 ? control->local_pc_down : control->local_pc_up)[j] = p;
  }
  lock_rw_unlock(t->lock);
}

void branch_pseudocost_merge_counts(PseudoCostTable *base, PseudoCostTable *worker, TickCounter *ticks) {
  if (!base || !worker || base == worker) return;
  const int32_t n = std::min(base->ncols, worker->ncols);
  contribution_side(base->down, base->down_count, base->avg_down, base->total_down, worker->down,
                    worker->down_count, &worker->avg_down, &worker->total_down, n);
  contribution_side(base->up, base->up_count, base->avg_up, base->total_up, worker->up, worker->up_count,
                    &worker->avg_up, &worker->total_up, n);
  tick_add(ticks ? ticks : tick_default_counter(), 4 * static_cast<uint64_t>(n) + 1);
}

double branch_pseudocost_merge_values(PseudoCostTable *shared, PseudoCostTable *c, TickCounter *ticks, double x) {
  if (!shared || !c || shared == c) return x;
  const int32_t n = std::min(shared->ncols, c->ncols);
  double last = x;
  merge_side(shared->down, shared->down_count, &shared->avg_down, &shared->total_down, c->down, c->down_count,
             c->avg_down, c->total_down, n, &last);
  merge_side(shared->up, shared->up_count, &shared->avg_up, &shared->total_up, c->up, c->up_count, c->avg_up,
             c->total_up, n, &last);
  tick_add(ticks ? ticks : tick_default_counter(), 4 * static_cast<uint64_t>(n) + 1);
  return last;
}

void branch_pseudocost_copy(const PseudoCostTable *source, PseudoCostTable *target, TickCounter *ticks) {
  if (!source || !target || source == target) return;
  const int32_t n = std::min(source->ncols, target->ncols);
  copy_contents(source, target, n);
  tick_add(ticks ? ticks : tick_default_counter(), 4 * static_cast<uint64_t>(n) + 1);
}

// ---------------------------------------------------------------------------
// Direction of the first child.

char mip_pseudocost_direction(Environment *env, MipSolveRecord *solve, const MipControl *control, int32_t j,
                              int forced, double x) {
  const double t = std::max(PSEUDOCOST_FLOOR, (std::fabs(control->node_obj) + 1.0) * 1e-6);
  const double r = std::floor(x + control->epint);
  const double f = x - r;
  double down_cost = 0.0, up_cost = 0.0;
  if (PseudoCostTable *table = solve ? solve->pseudocosts : nullptr) {
    double pd = branch_pseudocost_down_value(table, j);
    double pu = branch_pseudocost_up_value(table, j);
    if (control->local_pc_node && control->local_pc_node[j] == control->node_id) {
      if (control->local_pc_down[j] >= PSEUDOCOST_FLOOR) pd = control->local_pc_down[j];
      if (control->local_pc_up[j] >= PSEUDOCOST_FLOOR) pu = control->local_pc_up[j];
    }
    down_cost = f > 0 ? f * pd : -f * pu;
    up_cost = 1.0 - f >= 0 ? (1.0 - f) * pu : (f - 1.0) * pd;
  }
  tick_add(env_counter(env), 4);
  if (std::fabs(down_cost - up_cost) >= t || forced) return up_cost < down_cost ? 'U' : 'D';
  if (branch_direction_hooks.clique_counts) {
    int64_t plain = 0, complemented = 0;
    branch_direction_hooks.clique_counts(solve, j, &plain, &complemented);
    if (plain != complemented) return plain > complemented ? 'U' : 'D';
  }
  if (branch_direction_hooks.conflict_scores) {
    double down = 0.0, up = 0.0;
    branch_direction_hooks.conflict_scores(env, solve, j, &down, &up);
    if (down != up) return up > down ? 'U' : 'D';
  }
  return f > 0.5 ? 'U' : 'D';
}

char mip_branch_direction(Environment *env, MipSolveRecord *solve, const MipControl *control, int32_t j,
                          int forced, double x) {
  if (control->branch_dir < 0) return 'D';
  if (control->branch_dir > 0) return 'U';
  return mip_pseudocost_direction(env, solve, control, j, forced, x);
}

// ---------------------------------------------------------------------------
// The run's table is a component of the solve record (the search reads it
// through MipSolveRecord::pseudocosts), and the node cut loop's hook.

namespace {

int copy_hook(Environment *env, const PseudoCostTable *src, PseudoCostTable **out) {
  return branch_pseudocost_clone_n(env, out, src->ncols, const_cast<PseudoCostTable *>(src));
}

// Phase 1: the worker's copy becomes its contribution over the main table;
// 2: the contribution is added into the main table; 3: the worker's copy is
// refreshed from the main table.
void sync_hook(PseudoCostTable *main, PseudoCostTable *worker, int32_t phase) {
  if (phase == 1) branch_pseudocost_merge_counts(main, worker, nullptr);
  else if (phase == 2) branch_pseudocost_merge_values(main, worker, nullptr, 0.0);
  else if (phase == 3) branch_pseudocost_copy(main, worker, nullptr);
}

// The node cut loop's progress threshold: the smaller of the run table's
// average down and up pseudo-costs.
double min_average_hook(Environment *, MipSolveRecord *solve) {
  const PseudoCostTable *t = solve ? solve->pseudocosts : nullptr;
  return std::min(branch_pseudocost_avg_down(t), branch_pseudocost_avg_up(t));
}

// The root set-up makes the table; each worker gets a copy, synchronised in
// the three phases.
const MipSolveComponentOps kPseudoCostComponent = {
    .name = "pseudo-cost table",
    .order = 55,
    .release = [](Environment *, MipSolveRecord *rec, void *, TickCounter *) {
      if (rec->pseudocosts) branch_pseudocost_free(&rec->pseudocosts);
    },
    .clone = [](const MipComponentCopy *c, void *, void **) {
      return c->src->pseudocosts ? copy_hook(c->env, c->src->pseudocosts, &c->copy->pseudocosts) : 0;
    },
    .counts = [](Environment *, MipSolveRecord *main, void *, MipSolveRecord *worker, void *, BbTree *) {
      if (main->pseudocosts && worker->pseudocosts) sync_hook(main->pseudocosts, worker->pseudocosts, 1);
    },
    .merge = [](Environment *, MipSolveRecord *main, void *, MipSolveRecord *worker, void *) {
      if (main->pseudocosts && worker->pseudocosts) sync_hook(main->pseudocosts, worker->pseudocosts, 2);
      return 0;
    },
    .copy_back = [](Environment *, MipSolveRecord *main, void *, MipSolveRecord *worker, void *, BbTree *) {
      if (main->pseudocosts && worker->pseudocosts) sync_hook(main->pseudocosts, worker->pseudocosts, 3);
      return 0;
    },
};

struct InstallHooks {
  InstallHooks() {
    mip_node_cut_hooks.pseudocost_min_average = min_average_hook;
    mip_solve_component_register(&kPseudoCostComponent);
  }
} install_hooks;

}  // namespace
