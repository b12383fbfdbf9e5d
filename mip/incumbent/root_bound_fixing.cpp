// The root bound record: its lifetime, improvements, the exchange between a
// worker's record and the main one, and the fixing it drives when the cutoff
// falls.
#include "mip/incumbent/root_bound_fixing.h"

#include <algorithm>
#include <cstring>

#include "mip/incumbent/incumbent.h"
#include "mip/data/mip_data.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/param_access.h"

RtboundRestartHooks rtbound_restart_hooks = {nullptr, nullptr};

namespace {

constexpr double kNone = -1e75;

// Bytes of the block: the record, then the bounds, then the values.
uint64_t block_bytes(int32_t nrows, int32_t ncols) {
  return sizeof(RootBoundRecord) + 8 * (uint64_t(ncols) + uint64_t(nrows)) + 4 * uint64_t(ncols);
}

void point_arrays(RootBoundRecord *r) {
  char *base = reinterpret_cast<char *>(r) + sizeof(RootBoundRecord);
  r->bound = reinterpret_cast<double *>(base);
  r->recorded_value = reinterpret_cast<int32_t *>(base + 8 * (uint64_t(r->column_count) + uint64_t(r->nrows)));
}

// Entry-wise maximum of from into to (columns with their values, rows when
// asked); returns the number of entries taken.
int64_t take_maxima(RootBoundRecord *to, const RootBoundRecord *from, int rows, TickCounter *ticks) {
  const int32_t n = std::min(to->column_count, from->column_count);
  int64_t taken = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (from->bound[j] > to->bound[j]) {
      to->bound[j] = from->bound[j];
      to->recorded_value[j] = from->recorded_value[j];
      ++taken;
    }
  }
  int32_t m = 0;
  if (rows) {
    m = std::min(to->nrows, from->nrows);
    for (int32_t i = 0; i < m; ++i) {
      const double b = from->bound[from->column_count + i];
      if (b > to->bound[to->column_count + i]) {
        to->bound[to->column_count + i] = b;
        ++taken;
      }
    }
  }
  tick_add(ticks ? ticks : tick_default_counter(), 2 * uint64_t(n) + 2 * uint64_t(m) + 1);
  return taken;
}

// The columns fixed by the apply and the values they were fixed at, for the
// orbit step; empty when the step is off.
struct FixedList {
  int32_t count = 0;
  int32_t *columns = nullptr;
  double *values = nullptr;
  // The target's bounds before the apply: images are looked for in blocks
  // that agreed on them.
  double *lower = nullptr;
  double *upper = nullptr;
  ~FixedList() {
    mem_free(&columns);
    mem_free(&values);
    mem_free(&lower);
    mem_free(&upper);
  }
};

// The orbit step needs a set with patterns over at most the target's
// columns (the values compared are the target's bounds).
bool orbits_wanted(Environment *env, const SymmPatternSet *symmetry, const RtboundTarget *t) {
  if (!symm_has_symmetry(symmetry) || symmetry->column_count > t->ncols) return false;
  const int32_t s = kParamSymmetry.get(env);
  return s == -1 || s > 2;
}

// The images of every fixed column, in blocks whose exchange with its block
// mapped the box before the apply onto itself (equal lower and upper
// bounds), get its value as upper bound. Failures skip the step: the
// fixings themselves stand.
void fix_orbits(Environment *env, const SymmPatternSet *symmetry, const RtboundTarget *t, const FixedList &fixed) {
  int32_t *images = static_cast<int32_t *>(mem_alloc(4 * (uint64_t(t->ncols) + 1)));
  int64_t *ends = static_cast<int64_t *>(mem_alloc(8 * (uint64_t(fixed.count) + 1)));
  if (images && ends &&
      symm_collect_orbits(env, symmetry, fixed.lower, fixed.upper, nullptr, nullptr, fixed.count, fixed.columns, images, ends,
                          nullptr, env_counter(env)) == 0) {
    int64_t from = 0;
    for (int32_t k = 0; k < fixed.count; ++k) {
      for (int64_t p = from; p < ends[k]; ++p) {
        const int32_t c = images[p];
        t->upper[c] = std::min(fixed.values[k], t->upper[c]);
      }
      from = ends[k];
    }
  }
  mem_free(&images);
  mem_free(&ends);
}

void check_restart(const RtboundTarget *t) {
  if (!t->run || t->summary_count <= 0 || !rtbound_restart_hooks.has_request || !rtbound_restart_hooks.set_request)
    return;
  if (rtbound_restart_hooks.has_request(t->run)) return;
  int64_t fixed = 0;
  for (int32_t j = 0; j < t->ncols; ++j)
    if (t->upper[j] - t->lower[j] < 1e-10) ++fixed;
  if (double(fixed) > 0.9 * double(t->ncols)) rtbound_restart_hooks.set_request(t->run, t->nodes);
}

}  // namespace

RootBoundRecord *mipdata_rtbound_create(Environment *env, int32_t nrows, int32_t ncols, int *status) {
  if (nrows < 0 || ncols < 0) {
    if (status) *status = ZRVERR_BAD_ARGUMENT;
    return nullptr;
  }
  auto *r = static_cast<RootBoundRecord *>(mem_alloc(block_bytes(nrows, ncols)));
  if (!r) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  std::memset(static_cast<void *>(r), 0, sizeof *r);
  r->nrows = nrows;
  r->column_count = ncols;
  point_arrays(r);
  std::fill_n(r->bound, int64_t(ncols) + nrows, kNone);
  std::fill_n(r->recorded_value, ncols, 0);
  if (int st = lock_rw_init(env, &r->lock)) {
    mem_free(&r);
    if (status) *status = st;
    return nullptr;
  }
  if (status) *status = 0;
  return r;
}

int mipdata_rtbound_copy(Environment *env, RootBoundRecord **out, const RootBoundRecord *source) {
  *out = nullptr;
  if (!source) return 0;
  int st = 0;
  RootBoundRecord *r = mipdata_rtbound_create(env, source->nrows, source->column_count, &st);
  if (!r) return st;
  r->improvements = source->improvements;
  std::memcpy(r->bound, source->bound, 8 * (uint64_t(source->column_count) + uint64_t(source->nrows)));
  std::memcpy(r->recorded_value, source->recorded_value, 4 * uint64_t(source->column_count));
  *out = r;
  return 0;
}

void mipdata_rtbound_free(RootBoundRecord **record) {
  if (!record || !*record) return;
  lock_rw_destroy(&(*record)->lock);
  mem_free(record);
}

void mipdata_rtbound_improve(RootBoundRecord *record, int32_t j, int32_t v, double b) {
  if (!record || j < 0 || j >= record->column_count + record->nrows) return;
  if (!(b > record->bound[j])) return;
  record->bound[j] = b;
  ++record->improvements;
  if (j < record->column_count) record->recorded_value[j] = v;
}

int mipdata_rtbound_improve_locked(Environment *env, RootBoundRecord *record, int32_t j, int32_t v, double b) {
  if (!record || j < 0 || j >= record->column_count) return 0;
  if (int st = lock_rw_write(env, &record->lock)) return st;
  if (b > record->bound[j] + 1e-10 && record->recorded_value[j] == v) {
    record->bound[j] = b;
    ++record->improvements;
  }
  lock_rw_unlock(&record->lock);
  return 0;
}

double mipdata_rtbound_get(const RootBoundRecord *record, int32_t j, int32_t a) {
  if (!record || j < 0 || j >= record->column_count) return kNone;
  return record->recorded_value[j] == 1 - a ? record->bound[j] : kNone;
}

void mipdata_rtbound_reset_row_entry(RootBoundRecord *record, int32_t row) {
  if (!record || row < 0 || row >= record->nrows) return;
  record->bound[record->column_count + row] = kNone;
  ++record->improvements;
}

namespace {

// The entry-wise maximum from into to under to's write lock.
int take_locked(Environment *env, RootBoundRecord *to, const RootBoundRecord *from, int rows, TickCounter *ticks) {
  if (int st = lock_rw_write(env, &to->lock)) return st;
  to->improvements += take_maxima(to, from, rows, ticks);
  lock_rw_unlock(&to->lock);
  return 0;
}

}  // namespace

int mipdata_rtbound_merge(Environment *env, RootBoundRecord *main, RootBoundRecord *worker, int rows,
                          TickCounter *ticks) {
  if (!main || !worker || main == worker) return 0;
  if (worker->improvements != 0)
    if (int st = take_locked(env, main, worker, rows, ticks)) return st;
  worker->improvements = main->improvements;
  return 0;
}

int mipdata_rtbound_copy_into(Environment *env, RootBoundRecord *main, RootBoundRecord *worker, int rows,
                              TickCounter *ticks) {
  if (!main || !worker || main == worker) return 0;
  if (main->improvements != 0)
    if (int st = take_locked(env, worker, main, rows, ticks)) return st;
  worker->improvements = 0;
  return 0;
}

void mipdata_rtbound_apply_to(Environment *env, RootBoundRecord *record, const RtboundTarget *t,
                              const SymmPatternSet *symmetry, int restart, double c) {
  if (!record || !t || !t->ctype || !t->lower || !t->upper || c >= 1e74) return;
  FixedList fixed;
  if (orbits_wanted(env, symmetry, t)) {
    fixed.columns = static_cast<int32_t *>(mem_alloc(4 * (uint64_t(t->ncols) + 1)));
    fixed.values = static_cast<double *>(mem_alloc(8 * (uint64_t(t->ncols) + 1)));
    fixed.lower = static_cast<double *>(mem_alloc(8 * (uint64_t(t->ncols) + 1)));
    fixed.upper = static_cast<double *>(mem_alloc(8 * (uint64_t(t->ncols) + 1)));
    if (!fixed.columns || !fixed.values || !fixed.lower || !fixed.upper) {
      mem_free(&fixed.columns);
      mem_free(&fixed.values);
    } else {
      std::copy_n(t->lower, t->ncols, fixed.lower);
      std::copy_n(t->upper, t->ncols, fixed.upper);
    }
  }
  const int32_t n = std::min(t->ncols, record->column_count);
  for (int32_t j = 0; j < n; ++j) {
    if (t->ctype[j] == 'C' || !(c <= record->bound[j]) || !(t->upper[j] - t->lower[j] > 1e-10)) continue;
    const double v = record->recorded_value[j];
    if (fixed.columns && j < symmetry->column_count && t->upper[j] - v > 1e-10) {
      fixed.columns[fixed.count] = j;
      fixed.values[fixed.count++] = v;
    }
    t->lower[j] = std::max(v, t->lower[j]);
    t->upper[j] = std::min(v, t->upper[j]);
  }
  const int32_t m = std::min(t->nrows, record->nrows);
  for (int32_t i = 0; i < m; ++i)
    if (c <= record->bound[record->column_count + i]) t->upper[t->ncols + i] = std::min(0.0, t->upper[t->ncols + i]);
  tick_add(env_counter(env), 3 * uint64_t(n) + uint64_t(m) + 1);
  if (fixed.count > 0) fix_orbits(env, symmetry, t, fixed);
  if (restart) check_restart(t);
}

RtboundTarget mipdata_rtbound_target(Problem *lp, MipSolveRecord *solve) {
  RtboundTarget t{};
  if (!solve) return t;
  t.ctype = lp_is_valid(lp) ? lp->data->ctype : nullptr;
  t.ncols = solve->ncols;
  t.nrows = solve->rtbound ? solve->rtbound->nrows : 0;
  t.lower = solve->glob_lb;
  t.upper = solve->glob_ub;
  t.run = solve->run_record;
  t.summary_count = solve->summary.decay_count;
  t.nodes = solve_read(solve->counters.nodes_done);
  return t;
}

void mipdata_rtbound_apply(Environment *env, Problem *lp, MipSolveRecord *solve, const SymmPatternSet *symmetry,
                           int restart, double c) {
  if (!solve || !solve->rtbound || c >= 1e74) return;
  // The global bounds and the node count belong to the solve record: other
  // workers of an opportunistic search read and change them meanwhile.
  if (lock_rw_write(env, &solve->lock)) return;
  const RtboundTarget t = mipdata_rtbound_target(lp, solve);
  mipdata_rtbound_apply_to(env, solve->rtbound, &t, symmetry, restart, c);
  lock_rw_unlock(&solve->lock);
}

void mipdata_rtbound_reset_row(MipSolveRecord *solve, int32_t row) {
  if (solve) mipdata_rtbound_reset_row_entry(solve->rtbound, row);
}

namespace {

// Root-bound fixing after each new incumbent, by the active cutoff the
// change saw, with the restart check (and the problem's symmetry record
// unless the state says otherwise).
void apply_after_incumbent(Environment *env, const IncumbentEvent *e) {
  Problem *lp = e->fixing_problem;
  if (!lp || !e->solve) return;
  const SymmPatternSet *symmetry = !e->no_symmetry && lp_is_valid(lp) && lp->mip ? lp->mip->symmetry_view : nullptr;
  mipdata_rtbound_apply(env, lp, e->solve, symmetry, 1, e->cutoff);
}

int copy_for_worker(Environment *env, const RootBoundRecord *src, RootBoundRecord **out) {
  return mipdata_rtbound_copy(env, out, src);
}
int merge_from_worker(Environment *env, RootBoundRecord *main, RootBoundRecord *worker) {
  return mipdata_rtbound_merge(env, main, worker, 1, nullptr);
}
int copy_into_worker(Environment *env, RootBoundRecord *main, RootBoundRecord *worker) {
  return mipdata_rtbound_copy_into(env, main, worker, 1, nullptr);
}

// The record is a component of the solve record: the search set-up makes it
// with the root bound arrays (mip/run/search_setup.cpp); it is copied for each worker,
// merged from the workers' records under its own lock and copied back. The
// search reads it through MipSolveRecord::rtbound.
const MipSolveComponentOps kRootBoundComponent = {
    .name = "root bound record",
    .order = 45,
    .release = [](Environment *, MipSolveRecord *rec, void *, TickCounter *) {
      if (rec->rtbound) mipdata_rtbound_free(&rec->rtbound);
    },
    .clone = [](const MipComponentCopy *c, void *, void **) {
      return c->src->rtbound ? copy_for_worker(c->env, c->src->rtbound, &c->copy->rtbound) : 0;
    },
    .merge_own = [](Environment *env, MipSolveRecord *main, void *, MipSolveRecord *worker, void *) {
      return main->rtbound && worker->rtbound ? merge_from_worker(env, main->rtbound, worker->rtbound) : 0;
    },
    .copy_back = [](Environment *env, MipSolveRecord *main, void *, MipSolveRecord *worker, void *, BbTree *) {
      return main->rtbound && worker->rtbound ? copy_into_worker(env, main->rtbound, worker->rtbound) : 0;
    },
};

struct InstallRootBounds {
  InstallRootBounds() {
    incumbent_listen(incumbent_event_bit(INCUMBENT_EVENT_NEW_INCUMBENT), INCUMBENT_STAGE_FIX, apply_after_incumbent);
    mip_solve_component_register(&kRootBoundComponent);
  }
} install_root_bounds;

}  // namespace
