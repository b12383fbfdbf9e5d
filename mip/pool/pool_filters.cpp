// Filters of the solution pool: diversity filters on binary columns and
// range filters on a linear expression (or the objective), with their names,
// the populate state words kept beside them, and their adaptation to
// deleted columns.
#include <cstdio>
#include <cstring>

#include "mip/pool/solution_pool.h"
#include "model/edit.h"
#include "model/glue.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/nameset.h"
#include "runtime/params.h"


namespace {

void filter_free(PoolFilter **f) { mem_free(f); }

// One block for the record and its arrays.
PoolFilter *filter_alloc(int32_t kind, int32_t count, bool first, bool refval) {
  // A negative count is taken as zero, so the sizes below cannot wrap.
  const uint64_t n = count > 0 ? static_cast<uint64_t>(count) : 0;
  // Both sizes are rounded up to a multiple of 16 so that each array starts aligned. With count 5
  // the indices need 20 bytes and take 32, and the doubles that follow start on a multiple of 16
  // from the block's start.
  const uint64_t head = (sizeof(PoolFilter) + 15) & ~uint64_t{15};
  const uint64_t ind = (4 * n + 15) & ~uint64_t{15};
  // The block is zero-filled, so an array that was not asked for, or any array of an empty filter,
  // keeps a null pointer. Readers such as copy_entries rely on that null to tell "not given" from
  // "given".
  auto *block = static_cast<char *>(mem_calloc(1, head + ind + 8 * n * ((first ? 1 : 0) + (refval ? 1 : 0)) + 16));
  if (!block) return nullptr;
  auto *f = reinterpret_cast<PoolFilter *>(block);
  f->kind = kind;
  f->count = count;
  if (n) {
    f->ind = reinterpret_cast<int32_t *>(block + head);
    double *d = reinterpret_cast<double *>(block + head + ind);
    if (first) {
      f->first = d;
      d += n;
    }
    // The reference values follow the first array, or take its place when there is none.
    if (refval) f->refval = d;
  }
  return f;
}

// Entry of the exported bodies: a valid problem brought up to date.
int body_entry(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Pending changes are applied before the callers read the column count or column types, which
  // could otherwise be stale.
  return lp_flush_pending(env, lp);
}

// The filter set for a query; 3024 without one.
int query_set(Environment *env, Problem *lp, PoolFilterSet **out) {
  *out = nullptr;
  // A problem that was never given filters is an error for the queries, unlike in
  // solnpool_num_filters, which answers 0.
  if (int st = body_entry(env, lp)) return st;
  *out = solnpool_get_filters(lp, nullptr);
  return *out ? 0 : ZRVERR_NO_POOL;
}

// Entry checks shared by the two kinds of filter (the last array is the
// required one); the set on success.
int add_entry(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *lower_upper,
              const double *const *arrays, int narrays, PoolFilterSet **set) {
  *set = nullptr;
  if (int st = body_entry(env, lp)) return st;
  // A problem can count as a MIP without having column types, so a caller that reads ctype must
  // test it again, as solnpool_add_div_filter does.
  if (!lp->data->ctype && !lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  // The required array must be present even when count is 0. For a diversity filter it is the
  // reference values, for a range filter the coefficients.
  if (!ind || !arrays[narrays - 1]) return ZRVERR_NULL_POINTER;
  // Whatever the data check says, a filter must be able to answer: its
  // weights, coefficients and reference values are numbers (no NaN, no
  // infinity), its bounds are no NaN (an infinite bound means none) and
  // they do not cross, else it would refuse every solution.
  for (int k = 0; k < narrays; ++k)
    if (int st = util_check_dbl_array(env, count, arrays[k])) return st;
  if (param_int(env, ZRV_PARAM_DATACHECK)) {
    if (int st = util_check_dbl_array(env, 2, lower_upper)) return st;
  } else if (int st = util_check_nan_array(env, 2, lower_upper)) {
    return st;
  }
  // Equal bounds pass: 5 and 5 ask for exactly that value.
  if (lower_upper[0] > lower_upper[1]) return ZRVERR_BAD_ARGUMENT;
  if (param_int(env, ZRV_PARAM_DATACHECK)) {
    if (int st = util_check_index_array(env, 'c', lp->data->ncols, count, ind)) return st;
  } else {
    // The indices read column types and solution values: one outside the
    // columns is refused even without the data check.
    for (int32_t k = 0; k < count; ++k)
      if (ind[k] < 0 || ind[k] >= lp->data->ncols) return ZRVERR_INDEX_RANGE;
  }
  // The set is made only after all checks have passed, so refused input does not leave a new empty
  // set on the problem. Success with a null set means the pool capacity is below 1, which the next
  // line turns into an error.
  if (int st = solnpool_filters_get_or_create(set, env, lp)) return st;
  return *set ? 0 : ZRVERR_NO_POOL;
}

// Takes over the filter: after success the set owns it, after a failure it is freed here. The
// caller must not touch it afterwards in either case.
int append_or_free(Environment *env, PoolFilterSet *set, PoolFilter *f, const char *name) {
  int st = solnpool_filter_append(env, set, f, name);
  if (st) filter_free(&f);
  return st;
}

// The filter at index, or 1200.
int filter_at(PoolFilterSet *set, int32_t index, PoolFilter **out) {
  *out = nullptr;
  if (!set || index < 0 || index >= set->count) return ZRVERR_INDEX_RANGE;
  *out = set->filters[index];
  return 0;
}

// Copies min(space, count) entries; surplus space - count, 1207 when short.
int copy_entries(const PoolFilter *f, int32_t *count, int32_t *ind, double *first, double *refval, int32_t space,
                 int32_t *surplus, double first_default) {
  // The full length is reported even when fewer entries are copied, so a caller can size its
  // arrays from it.
  if (count) *count = f->count;
  // With 5 entries and space 3, three are copied, surplus is -2 and the result is 1207. With space
  // 8 all five are copied and surplus is 3. A negative space copies nothing.
  const int32_t n = space < f->count ? (space > 0 ? space : 0) : f->count;
  for (int32_t k = 0; k < n; ++k) {
    if (ind) ind[k] = f->ind[k];
    // A filter stored without weights still fills the caller's array, with the default the caller
    // of this function chose.
    if (first) first[k] = f->first ? f->first[k] : first_default;
    if (refval) refval[k] = f->refval ? f->refval[k] : 1e20;
  }
  // Taken in 64 bits so that a very negative space cannot overflow the difference, whose sign
  // decides the return value.
  const int64_t s = int64_t{space} - f->count;
  if (surplus) *surplus = static_cast<int32_t>(s);
  return s < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

}  // namespace

// Looks the set up without creating one. A valid problem without filters gives null with status 0,
// so null alone does not mean an error. The set stays owned by the problem.
PoolFilterSet *solnpool_get_filters(Problem *lp, int *status) {
  if (status) *status = 0;
  if (!lp_is_valid(lp)) {
    if (status) *status = ZRVERR_NO_PROBLEM;
    return nullptr;
  }
  PoolFilterSet **slot = solnpool_filter_slot(lp, 0);
  return slot ? *slot : nullptr;
}

int solnpool_filters_get_or_create(PoolFilterSet **out, Environment *env, Problem *lp) {
  if (out) *out = nullptr;
  // Returns success with *out null, so callers must test the set as well as the status.
  if (solnpool_capacity(env) < 1) return 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  PoolFilterSet **slot = solnpool_filter_slot(lp, 1);
  if (!slot) return ZRVERR_NO_MEMORY;
  if (!*slot) {
    auto *f = static_cast<PoolFilterSet *>(mem_calloc(1, sizeof(PoolFilterSet)));
    if (!f) return ZRVERR_NO_MEMORY;
    // These are copies taken at creation. Later changes reach them through
    // solnpool_filters_delete_columns and solnpool_filters_set_epint.
    f->ncols = lp->data->ncols;
    f->objsense = lp->data->objsense;
    f->epint = param_dbl(env, ZRV_PARAM_EPINT);
    // The same start values that solnpool_filters_reset_state restores.
    f->last_intensity = f->last_phase = -1;
    // The set is hung on the slot only after its lock and type array exist. Each failure before
    // that undoes what was made so far, so no half-built set can be found through the problem.
    if (int st = lock_rw_init(env, &f->lock)) {
      mem_free(&f);
      return st;
    }
    // One extra byte keeps the request above zero for a problem without columns.
    f->coltypes = static_cast<char *>(mem_alloc(static_cast<uint64_t>(f->ncols) + 1));
    if (!f->coltypes) {
      lock_rw_destroy(&f->lock);
      mem_free(&f);
      return ZRVERR_NO_MEMORY;
    }
    solnpool_build_coltypes(lp, f->coltypes);
    *slot = f;
  }
  if (out) *out = *slot;
  return 0;
}

void solnpool_filters_free(Environment *env, PoolFilterSet **set) {
  // A capacity of 0 still frees: creation needs at least 1, but the capacity may have been lowered
  // since. A negative capacity leaves the set and the caller's pointer as they are.
  if (!set || !*set || solnpool_capacity(env) < 0) return;
  PoolFilterSet *f = *set;
  mem_free(&f->coltypes);
  for (int32_t i = 0; i < f->count; ++i) filter_free(&f->filters[i]);
  mem_free(&f->filters);
  nameset_free(&f->names);
  lock_rw_destroy(&f->lock);
  mem_free(set);
}

void solnpool_filter_release(PoolFilter **filter) { filter_free(filter); }

// Appends the filter and keeps the name list in step with the filter array: once any filter has a
// name, entry i of names belongs to filter i. On failure the set has its old filters and names
// again and the filter still belongs to the caller.
int solnpool_filter_append(Environment *env, PoolFilterSet *set, PoolFilter *filter, const char *name) {
  if (!set || !filter) return ZRVERR_NULL_POINTER;
  if (int st = lock_rw_write(env, &set->lock)) return st;
  int st = 0;
  if (set->count == set->capacity) {
    // The capacity runs through 1, 2, 4 and so on up to 2^30. Doubling once more would overflow
    // int32_t.
    if (set->capacity & (1 << 30)) {
      st = ZRVERR_NO_MEMORY;
    } else {
      const int32_t cap = set->capacity ? 2 * set->capacity : 1;
      auto *a = static_cast<PoolFilter **>(mem_calloc(static_cast<uint64_t>(cap), sizeof(PoolFilter *)));
      if (!a) {
        st = ZRVERR_NO_MEMORY;
      } else {
        // The old array is given up only after the new one is filled, so a failed allocation
        // leaves the set intact.
        for (int32_t i = 0; i < set->count; ++i) a[i] = set->filters[i];
        mem_free(&set->filters);
        set->filters = a;
        set->capacity = cap;
      }
    }
  }
  if (!st) {
    // Both counts are kept for the rollback below, since a failure can come after some names were
    // already added.
    const int32_t before = set->count;
    const int32_t names_before = set->names ? nameset_count(set->names) : 0;
    // True when this is the first name in the set. The list made for it must then also cover the
    // earlier, unnamed filters.
    const bool created = name && !set->names;
    set->filters[set->count++] = filter;
    if (name) {
      if (!set->names) set->names = nameset_create(set->count, 17 * int64_t{set->count}, 'f', 1, &st);
      // Filling in the earlier names keeps positions aligned. If three unnamed filters exist and a
      // fourth comes as "x", count is already 4: filter 0 becomes "defobj", two default names
      // follow, and "x" lands at position 3.
      if (!st && created && set->count > 1) {
        const char *first = "defobj";
        st = nameset_add(set->names, 1, &first, lp_ticks(env));
        // The other earlier filters are named by their positions.
        if (!st && set->count > 2) {
          nameset_set_default_counter(set->names, 1);
          st = nameset_add(set->names, set->count - 2, nullptr, lp_ticks(env));
        }
      }
      // A name finds one filter: a name already taken, also one given to
      // the earlier filters just now, is refused.
      if (!st && nameset_find(set->names, name) >= 0) st = ZRVERR_DUPLICATE_ENTRY;
      if (!st) st = nameset_add(set->names, 1, &name, lp_ticks(env));
    } else if (set->names) {
      // An unnamed filter in a named set gets a default name, or later names would sit one
      // position too low.
      st = nameset_add(set->names, 1, nullptr, lp_ticks(env));
    }
    // Undoes the append. A name list created in this call is dropped whole, an older one is cut
    // back to its former length. A grown array is kept, as it holds the same filters.
    if (st) {
      set->filters[before] = nullptr;
      set->count = before;
      if (created) nameset_free(&set->names);
      else if (set->names) nameset_truncate(set->names, names_before);
    }
  }
  lock_rw_unlock(&set->lock);
  return st;
}

// Builds a filter of kind 1 from copies of the caller's arrays. The result belongs to the caller
// until solnpool_filter_append accepts it. Null weights are kept as null and read back as 1.0 by
// solnpool_get_filter.
PoolFilter *solnpool_div_filter_new(int32_t count, const int32_t *ind, const double *weight, const double *refval,
                                    int *status, TickCounter *ticks, double lower, double upper) {
  PoolFilter *f = filter_alloc(1, count, weight != nullptr, true);
  if (!f) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  if (count > 0) {
    std::memcpy(f->ind, ind, 4 * static_cast<size_t>(count));
    if (weight) std::memcpy(f->first, weight, 8 * static_cast<size_t>(count));
    std::memcpy(f->refval, refval, 8 * static_cast<size_t>(count));
  } else {
    f->refval = nullptr;
  }
  f->lower = lower;
  f->upper = upper;
  tick_add(ticks, 3 * static_cast<uint64_t>(count > 0 ? count : 0) + 1);
  if (status) *status = 0;
  return f;
}

// Returns -1 when the problem has no filter set.
int solnpool_filter_flags(Problem *lp) {
  PoolFilterSet *f = solnpool_get_filters(lp, nullptr);
  return f ? f->populate_phase : -1;
}

int solnpool_phase_marker_is_2(Problem *lp) {
  PoolFilterSet *f = solnpool_get_filters(lp, nullptr);
  return f && f->phase_marker == 2;
}

// Resets only the state words and the deletion count; the filters and their names stay.
void solnpool_filters_reset_state(PoolFilterSet *set) {
  if (!set) return;
  set->last_intensity = set->last_phase = -1;
  set->n_deleted = 0;
}

void solnpool_filters_set_epint(PoolFilterSet *set, double value) {
  if (set) set->epint = value;
}

int32_t solnpool_num_filters_of(const PoolFilterSet *set) { return set ? set->count : 0; }

int solnpool_filters_have_names(Problem *lp) {
  PoolFilterSet *f = solnpool_get_filters(lp, nullptr);
  return f && f->names;
}

// The result is borrowed. It points either into the name list or into the environment's scratch
// buffer, which the next fallback name overwrites. Positions count from 1 in the fallback, so
// index 2 gives "f3".
const char *solnpool_filter_name(Environment *env, Problem *lp, int32_t index) {
  PoolFilterSet *f = solnpool_get_filters(lp, nullptr);
  if (f && f->names && index >= 0 && index < nameset_count(f->names)) return nameset_get(f->names, index);
  std::snprintf(env->name_scratch_row, sizeof env->name_scratch_row, "f%d", index + 1);
  return env->name_scratch_row;
}

// Here map gives the new index of each old column, negative for a deleted one, and old_count is
// the column count before the deletion. With map {0, -1, 1}, a filter on columns 1 and 2 keeps one
// entry, now on column 1.
void solnpool_filters_delete_columns(Environment *env, PoolFilterSet *set, const int32_t *map, int32_t old_count) {
  if (!set || !map) return;
  if (lock_rw_write(env, &set->lock)) return;
  int32_t kept_cols = 0;
  // Packing in place works because the write position never passes the read position. The same
  // holds for the filter entries below.
  for (int32_t j = 0; j < old_count; ++j)
    if (map[j] >= 0) set->coltypes[kept_cols++] = set->coltypes[j];
  set->ncols = kept_cols;
  for (int32_t i = 0; i < set->count; ++i) {
    PoolFilter *f = set->filters[i];
    int32_t k = 0;
    for (int32_t e = 0; e < f->count; ++e) {
      const int32_t j = f->ind[e];
      // An index outside the old columns is dropped like a deleted column, so map is not read out
      // of range.
      const int32_t to = j >= 0 && j < old_count ? map[j] : -1;
      if (to < 0) continue;
      f->ind[k] = to;
      if (f->first) f->first[k] = f->first[e];
      if (f->refval) f->refval[k] = f->refval[e];
      ++k;
    }
    // A filter that lost all its columns stays in the set with count 0, so the indices of the
    // other filters and their names do not shift.
    f->count = k;
  }
  lock_rw_unlock(&set->lock);
}

// ---------------------------------------------------------------------------
// Bodies of the exported functions.

int solnpool_add_div_filter(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *weight,
                            const double *refval, double lower, double upper, const char *name) {
  const double bounds[2] = {lower, upper};
  const double *arrays[2] = {weight, refval};
  PoolFilterSet *set = nullptr;
  if (int st = add_entry(env, lp, count, ind, bounds, arrays, 2, &set)) return st;
  // The loop below reads the type array, and add_entry also lets through a MIP that has none.
  if (!lp->data->ctype) return ZRVERR_NOT_MIP;
  // Only type 'B' counts; a general integer column with bounds 0 and 1 is refused.
  for (int32_t k = 0; k < count; ++k)
    if (lp->data->ctype[ind[k]] != 'B') return ZRVERR_DIVERSITY_NOT_BINARY;
  int st = 0;
  PoolFilter *f = solnpool_div_filter_new(count, ind, weight, refval, &st, lp_ticks(env), lower, upper);
  if (!f) return st;
  return append_or_free(env, set, f, name);
}

int solnpool_add_rng_filter(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *coef,
                            const char *name, double lower, double upper) {
  const double bounds[2] = {lower, upper};
  const double *arrays[1] = {coef};
  PoolFilterSet *set = nullptr;
  if (int st = add_entry(env, lp, count, ind, bounds, arrays, 1, &set)) return st;
  // A range filter keeps its coefficients in first and has no reference values. With count 0 there
  // is no array at all.
  PoolFilter *f = filter_alloc(2, count, count > 0, false);
  if (!f) return ZRVERR_NO_MEMORY;
  if (count > 0) {
    std::memcpy(f->ind, ind, 4 * static_cast<size_t>(count));
    std::memcpy(f->first, coef, 8 * static_cast<size_t>(count));
  }
  f->lower = lower;
  f->upper = upper;
  return append_or_free(env, set, f, name);
}

namespace {
// Deletes filter i under the held write lock.
void delete_one(PoolFilterSet *set, int32_t i) {
  filter_free(&set->filters[i]);
  ++set->n_deleted;
  // The name goes with its filter, so the later names move down together with the later filters.
  if (set->names && i < nameset_count(set->names)) nameset_delete(set->names, i);
  for (int32_t k = i + 1; k < set->count; ++k) set->filters[k - 1] = set->filters[k];
  // Clears the slot left over at the end, which would otherwise still point to the last filter
  // moved.
  set->filters[--set->count] = nullptr;
}
}  // namespace

int solnpool_del_filters(Environment *env, Problem *lp, int32_t first, int32_t last) {
  PoolFilterSet *set;
  if (int st = query_set(env, lp, &set)) return st;
  // A range that does not fit the set is not an error: nothing is deleted and 0 is returned.
  if (solnpool_capacity(env) < 0 || first < 0 || first > last || last >= set->count) return 0;
  if (int st = lock_rw_write(env, &set->lock)) return st;
  // Runs from the top because delete_one moves later filters down. For range 1 to 2, deleting 2
  // first leaves filter 1 in place; going upwards, old filter 2 would move to position 1 and be
  // missed.
  for (int32_t i = last; i >= first; --i) delete_one(set, i);
  lock_rw_unlock(&set->lock);
  return 0;
}

int solnpool_del_filter_set(Environment *env, Problem *lp, int32_t *flags) {
  PoolFilterSet *set;
  if (int st = query_set(env, lp, &set)) return st;
  if (!flags) return ZRVERR_NULL_POINTER;
  if (int st = lock_rw_write(env, &set->lock)) return st;
  // The old count is kept because flags has one entry per filter before the deletion, and the
  // renumbering below needs them all.
  const int32_t n = set->count;
  for (int32_t i = n - 1; i >= 0; --i)
    if (flags[i] == 1) delete_one(set, i);
  lock_rw_unlock(&set->lock);
  int32_t k = 0;
  // The flags become a map from old to new index. Input {0, 1, 0} comes back as {0, -1, 1}.
  for (int32_t i = 0; i < n; ++i) flags[i] = flags[i] == 1 ? -1 : k++;
  return 0;
}

int solnpool_num_filters(Environment *env, Problem *lp, int *status) {
  *status = body_entry(env, lp);
  // The 0 returned here looks like an empty set, so callers must read status to tell them apart.
  if (*status) return 0;
  return solnpool_num_filters_of(solnpool_get_filters(lp, nullptr));
}

int solnpool_get_filter_type(Environment *env, Problem *lp, int32_t *kind, int32_t index) {
  PoolFilterSet *set;
  if (int st = query_set(env, lp, &set)) return st;
  PoolFilter *f;
  if (int st = filter_at(set, index, &f)) return st;
  if (kind) *kind = f->kind;
  return 0;
}

int solnpool_get_filter(Environment *env, Problem *lp, int32_t *kind, double *lower, double *upper, int32_t *count,
                        int32_t *ind, double *first, double *refval, int32_t space, int32_t *surplus, int32_t index) {
  if (surplus) *surplus = 0;
  PoolFilterSet *set;
  if (int st = query_set(env, lp, &set)) return st;
  // The read lock covers both the lookup and the copying, so the filter cannot be deleted or moved
  // by a writer in between.
  if (int st = lock_rw_read(env, &set->lock)) return st;
  PoolFilter *f;
  int st = filter_at(set, index, &f);
  if (!st) {
    if (kind) *kind = f->kind;
    if (lower) *lower = f->lower;
    if (upper) *upper = f->upper;
    // For a range filter the caller's refval array is left untouched. Missing weights come back as
    // 1.0.
    st = copy_entries(f, count, ind, first, f->kind == 1 ? refval : nullptr, space, surplus, 1.0);
  }
  lock_rw_unlock(&set->lock);
  return st;
}

namespace {
// Checks the kind first, so that a filter of the other kind is refused before any output but
// surplus is written. The copying is left to solnpool_get_filter, which looks the filter up again
// under the read lock.
int get_of_kind(Environment *env, Problem *lp, int32_t want, double *lower, double *upper, int32_t *count,
                int32_t *ind, double *first, double *refval, int32_t space, int32_t *surplus, int32_t index) {
  if (surplus) *surplus = 0;
  PoolFilterSet *set;
  if (int st = query_set(env, lp, &set)) return st;
  PoolFilter *f;
  if (int st = filter_at(set, index, &f)) return st;
  if (f->kind != want) return ZRVERR_BAD_ARGUMENT;
  int32_t kind;
  return solnpool_get_filter(env, lp, &kind, lower, upper, count, ind, first, refval, space, surplus, index);
}
}  // namespace

int solnpool_get_div_filter(Environment *env, Problem *lp, double *lower, double *upper, int32_t *count,
                            int32_t *ind, double *weight, double *refval, int32_t space, int32_t *surplus,
                            int32_t index) {
  return get_of_kind(env, lp, 1, lower, upper, count, ind, weight, refval, space, surplus, index);
}

int solnpool_get_rng_filter(Environment *env, Problem *lp, double *lower, double *upper, int32_t *count,
                            int32_t *ind, double *coef, int32_t space, int32_t *surplus, int32_t index) {
  return get_of_kind(env, lp, 2, lower, upper, count, ind, coef, nullptr, space, surplus, index);
}

int solnpool_get_filter_name(Environment *env, Problem *lp, char *buf, int64_t space, int64_t *surplus,
                             int32_t index) {
  if (surplus) *surplus = 0;
  if (int st = body_entry(env, lp)) return st;
  PoolFilterSet *set = solnpool_get_filters(lp, nullptr);
  // A problem without a set answers with the index error here, not with the missing-pool error of
  // the other queries.
  if (!set || index < 0 || index >= set->count) return ZRVERR_INDEX_RANGE;
  if (space < 0) return ZRVERR_BAD_ARGUMENT;
  // A filter without a name reads as an empty string and needs one byte.
  const char *name = set->names && index < nameset_count(set->names) ? nameset_get(set->names, index) : "";
  // The terminator is counted. "defobj" needs 7 bytes: with space 4 the buffer receives "defo"
  // without a terminator, surplus is -3 and the result is 1207. Space 0 with a null buffer asks
  // for the size only and gives surplus -7.
  const int64_t need = static_cast<int64_t>(std::strlen(name)) + 1;
  if (space > 0 && !buf) return ZRVERR_NULL_POINTER;
  if (space > 0) {
    const int64_t n = need <= space ? need : space;
    std::memcpy(buf, name, static_cast<size_t>(n));
  }
  if (surplus) *surplus = space - need;
  return space < need ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

int solnpool_get_filter_index(Environment *env, Problem *lp, const char *name, int32_t *index) {
  PoolFilterSet *set;
  if (int st = query_set(env, lp, &set)) return st;
  if (!name || !index) return ZRVERR_NULL_POINTER;
  // The position in the name list is the filter's index, because appending and deleting keep the
  // two in step. On a miss, *index is left as it was.
  const int32_t i = set->names ? nameset_find(set->names, name) : -1;
  if (i < 0) return ZRVERR_NAME_NOT_FOUND;
  *index = i;
  return 0;
}
