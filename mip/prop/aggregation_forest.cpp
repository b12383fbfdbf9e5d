#include "mip/prop/aggregation_forest.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

// A coefficient at or below this magnitude vanishes.
constexpr double kZeroCoef = 1e-10;
// A bound move above this counts as a change.
constexpr double kChangeTol = 1e-6;
// Work units of one step of a find.
constexpr uint64_t kFindStepUnits = 7;

void mark_roots(AggForest *f, int32_t from, int32_t to) {
  for (int32_t k = from; k < to; ++k) {
    f->parent[k] = -1;
    f->multiplier[k] = 0.0;
    f->offset[k] = 0.0;
  }
}

// Reallocates one array to n elements; the block is kept on failure.
template <class T> bool realloc_array(T **block, int32_t n) {
  void *p = mem_realloc(*block, sizeof(T) * static_cast<uint64_t>(std::max<int32_t>(n, 1)));
  if (!p) return false;
  *block = static_cast<T *>(p);
  return true;
}

// Root of c with running multiplier *A and offset *B, halving the path: a
// column whose parent has a parent takes its grandparent as parent.
int32_t find_root(AggForest *f, int32_t c, double *A, double *B, TickCounter *ticks) {
  uint64_t steps = 0;
  int32_t *parent = f->parent;
  double *mult = f->multiplier, *off = f->offset;
  while (parent[c] >= 0) {
    const int32_t p = parent[c];
    const int32_t g = parent[p];
    if (g >= 0) {
      off[c] = mult[c] * off[p] + off[c];
      mult[c] *= mult[p];
      parent[c] = g;
    }
    *B += off[c] * *A;
    *A *= mult[c];
    c = parent[c];
    ++steps;
  }
  tick_add(ticks, kFindStepUnits * steps);
  return c;
}

bool is_binary(const char *types, int32_t c) { return types && types[c] == 'B'; }
bool is_integer(const char *types, int32_t c) { return types && types[c] != 'C' && types[c] != 'S'; }

void count_change(const char *types, int32_t c, int64_t *binary_changes, int64_t *other_changes) {
  int64_t *counter = is_binary(types, c) ? binary_changes : other_changes;
  if (counter) ++*counter;
}

// Tightens the bounds of root r to the value v (integer columns: an integral
// value within the tolerance, else an empty domain).
void fix_root(Environment *env, const char *types, int32_t r, double v, double *lb, double *ub,
              int64_t *binary_changes, int64_t *other_changes) {
  if (!lb || !ub) return;
  const double t = std::max(1e-5, kParamEpint.get(env));
  double w = v;
  if (is_integer(types, r)) w = std::floor(v + t);
  double new_lb = w, new_ub = w;
  if (v - w > t) new_lb = w + 1.0;  // fractional for an integer column: nothing fits
  if (new_lb > lb[r]) {
    if (new_lb - lb[r] > kChangeTol) count_change(types, r, binary_changes, other_changes);
    lb[r] = new_lb;
  }
  if (new_ub < ub[r]) {
    if (ub[r] - new_ub > kChangeTol) count_change(types, r, binary_changes, other_changes);
    ub[r] = new_ub;
  }
}

// The relation with both sides expressed through their roots, applied.
void apply_checked(Environment *env, AggForest *f, const char *types, int32_t i, int32_t j, double *lb, double a,
                   double b, double *ub, int64_t *binary_changes, int64_t *other_changes) {
  TickCounter *ticks = lp_ticks(env);
  double Ai = 1.0, Bi = 0.0, Aj = a, Bj = b;
  const int32_t ri = find_root(f, i, &Ai, &Bi, ticks);
  const int32_t rj = find_root(f, j, &Aj, &Bj, ticks);
  // Ai*x_ri - Aj*x_rj = d.
  const double d = Bj - Bi;
  const double c = ri == rj ? Ai - Aj : Ai;
  const double o = ri == rj ? 0.0 : Aj;
  const bool c_zero = std::fabs(c) <= kZeroCoef, o_zero = std::fabs(o) <= kZeroCoef;
  if (!c_zero && !o_zero) {
    f->parent[ri] = rj;
    f->multiplier[ri] = o / c;
    f->offset[ri] = d / c;
    ++f->relation_count;
  } else if (c_zero && o_zero) {
    // 0 = d: redundant, or a contradiction that empties rj's domain.
    if (!lb || !ub || std::fabs(d) <= kParamEprhs.get(env)) return;
    const double new_ub = lb[rj] - 1.0;
    if (ub[rj] - new_ub > kChangeTol) count_change(types, rj, binary_changes, other_changes);
    ub[rj] = new_ub;
  } else if (c_zero) {
    fix_root(env, types, rj, -d / o, lb, ub, binary_changes, other_changes);
  } else {
    fix_root(env, types, ri, d / c, lb, ub, binary_changes, other_changes);
  }
}

}  // namespace

int prop_agg_create(AggForest **forest, int32_t row_count, int32_t column_count, int32_t capacity_hint,
                    TickCounter *ticks) {
  (void)ticks;
  if (!forest) return ZRVERR_NULL_POINTER;
  if (row_count < 0 || column_count < 0 || capacity_hint < 0) return ZRVERR_BAD_ARGUMENT;
  prop_agg_free(forest);
  auto *f = static_cast<AggForest *>(mem_calloc(1, sizeof(AggForest)));
  if (!f) return ZRVERR_NO_MEMORY;
  f->capacity = std::max(column_count, capacity_hint);
  f->column_count = column_count;
  f->row_count = row_count;
  const uint64_t n = static_cast<uint64_t>(std::max<int32_t>(f->capacity, 1));
  f->parent = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * n));
  f->multiplier = static_cast<double *>(mem_alloc(sizeof(double) * n));
  f->offset = static_cast<double *>(mem_alloc(sizeof(double) * n));
  if (!f->parent || !f->multiplier || !f->offset) {
    prop_agg_free(&f);
    return ZRVERR_NO_MEMORY;
  }
  mark_roots(f, 0, f->capacity);
  *forest = f;
  return 0;
}

void prop_agg_free(AggForest **forest) {
  if (!forest || !*forest) return;
  AggForest *f = *forest;
  mem_free(&f->parent);
  mem_free(&f->multiplier);
  mem_free(&f->offset);
  mem_free(forest);
}

int prop_agg_grow(AggForest *forest, int32_t capacity, TickCounter *ticks) {
  (void)ticks;
  if (!forest) return ZRVERR_NULL_POINTER;
  if (capacity <= forest->capacity) return 0;
  // Each array is kept when its reallocation fails; the capacity only rises
  // once all three have room, so the forest stays readable.
  if (!realloc_array(&forest->parent, capacity) || !realloc_array(&forest->multiplier, capacity) ||
      !realloc_array(&forest->offset, capacity))
    return ZRVERR_NO_MEMORY;
  // Every new slot is a root: a zero-filled slot would read as "child of
  // column 0 with multiplier 0", a relation x = 0 nobody recorded.
  mark_roots(forest, forest->column_count, capacity);
  forest->capacity = capacity;
  return 0;
}

int prop_agg_add_columns(AggForest *forest, int32_t count, TickCounter *ticks) {
  if (!forest) return ZRVERR_NULL_POINTER;
  if (count < 0 || count > INT32_MAX - forest->column_count) return ZRVERR_BAD_ARGUMENT;
  const int32_t want = forest->column_count + count;
  if (want > forest->capacity) {
    const int64_t doubled = std::min<int64_t>(INT32_MAX, 2 * static_cast<int64_t>(forest->capacity));
    const int st = prop_agg_grow(forest, std::max<int32_t>(want, static_cast<int32_t>(doubled)), ticks);
    if (st) return st;
  }
  forest->column_count = want;
  return 0;
}

int prop_agg_copy(AggForest *target, const AggForest *source, TickCounter *ticks) {
  if (!target || !source) return ZRVERR_NULL_POINTER;
  if (target == source) return 0;
  const int32_t n = source->column_count;
  if (target->capacity < n) {
    const int st = prop_agg_grow(target, source->capacity, ticks);
    if (st) return st;
  }
  std::memcpy(target->parent, source->parent, sizeof(int32_t) * static_cast<uint64_t>(n));
  std::memcpy(target->multiplier, source->multiplier, sizeof(double) * static_cast<uint64_t>(n));
  std::memcpy(target->offset, source->offset, sizeof(double) * static_cast<uint64_t>(n));
  // What target held beyond source's columns may point into them: roots.
  mark_roots(target, n, std::max(n, target->column_count));
  target->relation_count = source->relation_count;
  target->column_count = n;
  if (ticks) tick_add(ticks, static_cast<uint64_t>(n));
  return 0;
}

int32_t prop_agg_capacity(const AggForest *forest) { return forest ? forest->capacity : 0; }

int32_t prop_agg_count(const AggForest *forest) { return forest ? forest->relation_count : 0; }

int32_t prop_agg_find(AggForest *forest, int32_t column, double *a, double *b, TickCounter *ticks) {
  if (!forest || column < 0 || column >= forest->column_count) return -1;
  double A = 1.0, B = 0.0;
  const int32_t root = find_root(forest, column, &A, &B, ticks ? ticks : tick_default_counter());
  if (a) *a = A;
  if (b) *b = B;
  return root;
}

int prop_agg_apply_relation(Environment *env, AggForest *forest, const char *types, int32_t i, int32_t j,
                            double *lb, double a, double b, double *ub, int64_t *binary_changes,
                            int64_t *other_changes) {
  if (!forest) return ZRVERR_NULL_POINTER;
  if (i < 0 || j < 0 || i >= forest->column_count || j >= forest->column_count) return ZRVERR_INDEX_RANGE;
  if (!std::isfinite(a) || !std::isfinite(b)) return ZRVERR_BAD_ARGUMENT;
  apply_checked(env, forest, types, i, j, lb, a, b, ub, binary_changes, other_changes);
  return 0;
}

int prop_agg_merge(Environment *env, AggForest *target, AggForest *source, const char *types, double *lb,
                   double *ub, int64_t *binary_changes, int64_t *other_changes) {
  if (!source) return ZRVERR_NULL_POINTER;
  if (target && source->column_count > target->column_count) return ZRVERR_INDEX_RANGE;
  for (int32_t k = 0; k < source->column_count; ++k) {
    const int32_t p = source->parent[k];
    if (p < 0) continue;
    if (target)
      apply_checked(env, target, types, k, p, lb, source->multiplier[k], source->offset[k], ub, binary_changes,
                    other_changes);
    source->parent[k] = -1;
  }
  source->relation_count = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// The run's forest, a component of the solve record. Its data is a holder
// made with the record, so that the search set-up can replace the forest.

namespace {

struct ForestHolder {
  AggForest *forest;
};

const MipSolveComponentOps kForestComponent = {
    .name = "aggregation forest",
    .order = 30,
    .create = [](Environment *, Problem *, MipSolveRecord *, void **data) {
      *data = mem_calloc(1, sizeof(ForestHolder));
      return *data ? 0 : ZRVERR_NO_MEMORY;
    },
    .setup = nullptr,
    // Always made anew for the run's columns: relations of an earlier
    // search may name columns that are gone.
    .search_setup = [](Environment *env, Problem *lp, MipSolveRecord *, void *data) {
      auto *h = static_cast<ForestHolder *>(data);
      if (!h || !lp->data) return 0;
      return prop_agg_create(&h->forest, lp->data->nrows, lp->data->ncols, 0, lp_ticks(env));
    },
    .release = [](Environment *, MipSolveRecord *, void *data, TickCounter *) {
      auto *h = static_cast<ForestHolder *>(data);
      if (h) prop_agg_free(&h->forest);
      mem_free(&h);
    },
    // A root-loop worker works on a copy of the run's relations; the other
    // worker copies carry none.
    .clone = [](const MipComponentCopy *copy, void *src_data, void **data) {
      auto *src = static_cast<ForestHolder *>(src_data);
      auto *h = static_cast<ForestHolder *>(*data);
      if (!h || !src || !src->forest || !(copy->flags & MIP_COPY_INDEPENDENT)) return 0;
      const Problem *lp = copy->lp;
      const int32_t n = lp && lp->data ? lp->data->ncols : src->forest->column_count;
      const int32_t m = lp && lp->data ? lp->data->nrows : src->forest->row_count;
      TickCounter *ticks = lp_ticks(copy->env);
      int st = prop_agg_create(&h->forest, m, n, 0, ticks);
      if (!st) st = prop_agg_copy(h->forest, src->forest, ticks);
      if (st) prop_agg_free(&h->forest);
      return st;
    },
    .counts = nullptr,
    .merge_own = nullptr,
    .merge = nullptr,
    .copy_back = nullptr,
};

struct Install {
  Install() { mip_solve_component_register(&kForestComponent); }
} install;

}  // namespace

AggForest *mip_solve_forest(const MipSolveRecord *rec) {
  auto *h = static_cast<ForestHolder *>(mip_solve_component_data(rec, &kForestComponent));
  return h ? h->forest : nullptr;
}
