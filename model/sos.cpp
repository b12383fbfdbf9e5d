// The special ordered sets of a problem: replacing and appending sets,
// deleting them by range or by flags, renaming them, and keeping them in step
// with column deletion.
//
// Every operation that changes the sets and fails drops the whole store when
// the problem has MIP data, so that no half-edited sets remain.
#include <cstring>
#include <type_traits>

#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "runtime/checks.h"
#include "runtime/nameset.h"
#include "runtime/sort.h"

namespace {

// Weights give the order of the members within a set, so two that are closer than this count as
// equal and the set is refused.
constexpr double kMinWeightGap = 1e-10;

// Applies the failure policy and hands the status back.
int drop_on_failure(Problem *lp, int st) {
  // A status of 0 passes through and leaves the sets alone, so callers can wrap any result in this
  // function.
  if (st && lp->mip) mipdata_sos_record_free(&lp->data->sos);
  return st;
}

// A problem that holds sets is a MIP: it gets all-continuous column types
// when it has none.
int ensure_ctype(Environment *env, Problem *lp) {
  if (lp->data->ctype) return 0;
  int st = mipdata_create_ctype(env, lp);
  if (!st) lp_update_type(lp);
  return st;
}

// Sorts the members of sets first..last by weight and requires consecutive
// weights to differ by at least the minimum gap.
int sort_sets(SosStore *s, int32_t first, int32_t last, TickCounter *ticks) {
  for (int32_t i = first; i <= last; ++i) {
    // Both arrays are permuted together: weights 3, 1, 2 with members 7, 8, 9 become 1, 2, 3 with
    // 8, 9, 7. begins[last + 1] must be set before the call. Once sorted, comparing neighbours is
    // enough to find any pair that is too close.
    int64_t b = s->begins[i], n = s->begins[i + 1] - b;
    sort_dbl_int_asc(n, s->weights + b, s->members + b, ticks);
    for (int64_t k = b + 1; k < b + n; ++k)
      if (s->weights[k] - s->weights[k - 1] < kMinWeightGap) return ZRVERR_SOS_WEIGHTS;
  }
  return 0;
}

// The arguments every set-adding operation requires, then the sets
// themselves, whatever the data check says: no stored member may name a
// column outside the model or appear twice in one set, no weight may be NaN
// or infinite, and every type is '1' or '2' (the branching and the
// feasibility checks know only these two).
int check_sets(Environment *env, int32_t ncols, int32_t nsets, int64_t nmembers, const char *types,
               const int64_t *begins, const int32_t *members, const double *weights) {
  if (nsets < 0 || nmembers < 0) return ZRVERR_BAD_ARGUMENT;
  if (nsets == 0) return 0;
  if (!types || !begins) return ZRVERR_NULL_POINTER;
  // The first set may start above 0; entries before begins[0] are ignored, and the storing
  // functions shift the starts accordingly.
  if (begins[0] < 0 || begins[0] > nmembers) return ZRVERR_INDEX_RANGE;
  if (begins[0] < nmembers && (!members || !weights)) return ZRVERR_NULL_POINTER;
  int st;
  if (begins[0] < nmembers &&
      (st = util_check_sparse_matrix(env, 'c', ncols, nsets, nmembers, begins, members, weights)))
    return st;
  for (int32_t i = 0; i + 1 < nsets; ++i)
    if (begins[i + 1] < begins[i]) return ZRVERR_INDEX_RANGE;
  // There is no start behind the last set; nmembers serves as its end.
  if (begins[nsets - 1] > nmembers) return ZRVERR_INDEX_RANGE;
  return util_check_sos_types(env, nsets, types);
}

NameSet *new_names(int32_t count, int with_index, int *st) {
  return nameset_create(count, 17 * static_cast<int64_t>(count > 0 ? count : 1), 's', with_index, st);
}

// Appends n sets behind the p stored ones (the store exists).
int append_sets(Environment *env, Problem *lp, int32_t n, int64_t nmembers, const char *types,
                const int64_t *begins, const int32_t *members, const double *weights, const char *const *names) {
  SosStore *s = lp->data->sos;
  const int32_t p = s->count;
  // f is the first free member position. With stored starts 0, 3 and end 5, new starts 2 and 4 and
  // nmembers 7, f and add are both 5: the new sets start at 5 and 7, and the end becomes 10.
  const int64_t f = s->begins[p], add = nmembers - begins[0];
  // Tested in 64 bits before p + n is used as a 32-bit number below.
  if (static_cast<int64_t>(p) + n > INT32_MAX) return ZRVERR_NO_MEMORY;
  auto grow = [](auto **arr, int64_t count) {
    // The result goes into a separate pointer first. When the allocation fails the store keeps its
    // old array, which can then still be freed.
    auto *g = static_cast<std::remove_reference_t<decltype(*arr)>>(mem_realloc(*arr, static_cast<uint64_t>(count) * sizeof(**arr)));
    if (!g) return false;
    *arr = g;
    return true;
  };
  // The arrays grow one after another, so a failure may leave some longer than others. That does
  // no harm, because count still describes the old sets.
  if (!grow(&s->types, p + n) || !grow(&s->begins, p + n + 1) || !grow(&s->members, f + add + 1) ||
      !grow(&s->weights, f + add + 1))
    return ZRVERR_NO_MEMORY;
  memcpy(s->types + p, types, static_cast<size_t>(n));
  if (add > 0) {
    memcpy(s->members + f, members + begins[0], static_cast<size_t>(add) * sizeof(int32_t));
    memcpy(s->weights + f, weights + begins[0], static_cast<size_t>(add) * sizeof(double));
  }
  for (int32_t i = 0; i < n; ++i) s->begins[p + i] = begins[i] - begins[0] + f;
  s->begins[p + n] = f + add;
  int st = sort_sets(s, p, p + n - 1, lp_ticks(env));
  if (st) return st;
  // Once one set has a name the store keeps names for all of them, so new sets are entered in the
  // name set even when the caller gives no names.
  if (names || s->names) {
    if (!s->names) {
      NameSet *set = new_names(p + n, 0, &st);
      if (!set) return st ? st : ZRVERR_NO_MEMORY;
      s->names = set;
      // The sets stored so far get default names first, so that a name's position equals the index
      // of its set.
      if ((st = nameset_add(set, p, nullptr, lp_ticks(env)))) return st;
    }
    if ((st = nameset_add(s->names, n, names, lp_ticks(env)))) return st;
  }
  // The count is raised last: until then the new entries lie behind the sets that other code can
  // see.
  s->count = p + n;
  lp_update_type(lp);
  return 0;
}

// A copy of n elements of src (room for at least one; zeroed without src).
template <class T> T *copy_sos_array(const T *src, int64_t n) {
  // Room for one element at least, so that null always means lack of memory and not an empty
  // source.
  auto *a = static_cast<T *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(T)));
  if (a && src && n > 0) memcpy(a, src, static_cast<size_t>(n) * sizeof(T));
  return a;
}

}  // namespace

void mipdata_sos_record_free(SosStore **store) {
  if (!store || !*store) return;
  SosStore *s = *store;
  mem_free(&s->types);
  mem_free(&s->begins);
  mem_free(&s->members);
  mem_free(&s->weights);
  nameset_free(&s->names);
  mem_free(store);
}

int sos_data_copy(const SosStore *source, SosStore **out, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  // An empty source is a success with a null copy; callers must test the copy as well as the
  // status.
  if (!source || source->count <= 0 || !source->begins) return 0;
  const int32_t n = source->count;
  const int64_t total = source->begins[n];
  if (total < 0) return ZRVERR_BAD_ARGUMENT;
  auto *s = static_cast<SosStore *>(mem_calloc(1, sizeof(SosStore)));
  if (!s) return ZRVERR_NO_MEMORY;
  int st = 0;
  // The arrays are allocated together and tested once below; a partly filled record is released by
  // the common failure path.
  s->types = copy_sos_array(source->types, n);
  s->begins = copy_sos_array(source->begins, int64_t{n} + 1);
  s->members = copy_sos_array(source->members, total + 1);
  s->weights = copy_sos_array(source->weights, total + 1);
  if (!s->types || !s->begins || !s->members || !s->weights) st = ZRVERR_NO_MEMORY;
  // The weights array exists even when the source has none, zeroed by copy_sos_array. Zeros would
  // make all members of a set weigh the same, so positions are filled in.
  if (!st && !source->weights) {
    // Without weights the members weigh 1, 2, 3, ... by position in their set.
    for (int32_t k = 0; k < n; ++k)
      for (int64_t p = source->begins[k]; p < source->begins[k + 1]; ++p)
        s->weights[p] = static_cast<double>(p - source->begins[k] + 1);
  }
  if (!st && source->names) {
    // Default names follow the sets' own letter, as in the store.
    s->names = nameset_create(n, nameset_pool_capacity(source->names), 's', 0, &st);
    if (!s->names && !st) st = ZRVERR_NO_MEMORY;
    if (!st) st = nameset_add(s->names, nameset_count(source->names), nameset_names(source->names), ticks);
  }
  if (st) {
    mipdata_sos_record_free(&s);
    return st;
  }
  s->count = n;
  tick_add(ticks, 2 * static_cast<uint64_t>(total) + static_cast<uint64_t>(n));
  *out = s;
  return 0;
}

int mipdata_check_sos(Environment *env, int32_t ncols, int32_t nsets, int64_t nmembers, const char *types,
                      const int64_t *begins, const int32_t *members, const double *weights) {
  int st = check_sets(env, ncols, nsets, nmembers, types, begins, members, weights);
  if (st || nsets == 0) return st;
  // Equal weights: each set is sorted in a scratch copy.
  const int64_t total = nmembers - begins[0];
  // The caller's weights are const and must keep their order, which pairs them with the members,
  // so the sort works on a copy.
  double *w = static_cast<double *>(mem_alloc(static_cast<uint64_t>(total + 1) * sizeof(double)));
  if (!w) return ZRVERR_NO_MEMORY;
  if (total > 0) memcpy(w, weights + begins[0], static_cast<size_t>(total) * sizeof(double));
  for (int32_t i = 0; i < nsets && !st; ++i) {
    // The last set ends at nmembers. Positions are shifted by begins[0] because the copy starts
    // there.
    int64_t b = begins[i] - begins[0], e = (i + 1 < nsets ? begins[i + 1] : nmembers) - begins[0];
    sort_dbl_asc(e - b, w + b, lp_ticks(env));
    for (int64_t k = b + 1; k < e; ++k)
      if (w[k] - w[k - 1] < kMinWeightGap) st = ZRVERR_SOS_WEIGHTS;
  }
  mem_free(&w);
  return st;
}

int mipdata_store_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                      const int64_t *begins, const int32_t *members, const double *weights,
                      const char *const *names) {
  // The arguments must have passed check_sets already: begins[0] and the arrays are read here
  // without a test.
  LpData *d = lp->data;
  int st = ensure_ctype(env, lp);
  if (st) return drop_on_failure(lp, st);
  // The old sets go before the new ones are built, so the store is replaced and not extended; a
  // count of 0 just removes them.
  mipdata_sos_record_free(&d->sos);
  if (nsets <= 0) return 0;
  if ((st = lp_mip_record_ensure(env, lp))) return st;
  const int64_t total = nmembers - begins[0];
  auto *s = static_cast<SosStore *>(mem_calloc(1, sizeof(SosStore)));
  if (!s) return drop_on_failure(lp, ZRVERR_NO_MEMORY);
  s->types = static_cast<char *>(mem_alloc(static_cast<uint64_t>(nsets)));
  s->begins = static_cast<int64_t *>(mem_alloc((static_cast<uint64_t>(nsets) + 1) * sizeof(int64_t)));
  s->members = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(total + 1) * sizeof(int32_t)));
  s->weights = static_cast<double *>(mem_alloc(static_cast<uint64_t>(total + 1) * sizeof(double)));
  if (!s->types || !s->begins || !s->members || !s->weights) st = ZRVERR_NO_MEMORY;
  if (!st) {
    memcpy(s->types, types, static_cast<size_t>(nsets));
    if (total > 0) {
      memcpy(s->members, members + begins[0], static_cast<size_t>(total) * sizeof(int32_t));
      memcpy(s->weights, weights + begins[0], static_cast<size_t>(total) * sizeof(double));
    }
    for (int32_t i = 0; i < nsets; ++i) s->begins[i] = begins[i] - begins[0];
    s->begins[nsets] = total;
    s->count = nsets;
    // Sorting works on the private copy, so the caller's arrays keep their order.
    st = sort_sets(s, 0, nsets - 1, lp_ticks(env));
  }
  if (!st && names) {
    s->names = new_names(nsets, 0, &st);
    if (!s->names && !st) st = ZRVERR_NO_MEMORY;
    if (!st) st = nameset_add(s->names, nsets, names, lp_ticks(env));
  }
  if (st) {
    mipdata_sos_record_free(&s);
    return drop_on_failure(lp, st);
  }
  // The store is attached only when it is complete. Up to here a failure releases it whole, and
  // the problem never shows a half-built one.
  d->sos = s;
  lp_update_type(lp);
  return 0;
}

int mipdata_copy_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                     const int64_t *begins, const int32_t *members, const double *weights,
                     const char *const *names) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  // The flush comes first, so that lp->data->ncols in the check below includes columns that were
  // still pending, and new sets may refer to them.
  if (!st) st = ensure_ctype(env, lp);
  if (st) return drop_on_failure(lp, st);
  lp_invalidate_for_change(env, lp, 11);
  if (nsets == 0 && nmembers >= 0) return 0;
  if ((st = check_sets(env, lp->data->ncols, nsets, nmembers, types, begins, members, weights)))
    return drop_on_failure(lp, st);
  return mipdata_store_sos(env, lp, nsets, nmembers, types, begins, members, weights, names);
}

int mipdata_add_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                    const int64_t *begins, const int32_t *members, const double *weights,
                    const char *const *names) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return drop_on_failure(lp, st);
  if (nsets == 0 && nmembers >= 0) return 0;
  if ((st = check_sets(env, lp->data->ncols, nsets, nmembers, types, begins, members, weights)))
    return drop_on_failure(lp, st);
  lp_invalidate_for_change(env, lp, 11);
  return mipdata_add_sos_internal(env, lp, nsets, nmembers, types, begins, members, weights, names);
}

int mipdata_add_sos_internal(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                             const int64_t *begins, const int32_t *members, const double *weights,
                             const char *const *names) {
  // The problem, the pending changes and the arguments are the caller's duty; mipdata_add_sos
  // takes care of them before it calls this.
  int st = ensure_ctype(env, lp);
  if (st) return drop_on_failure(lp, st);
  if (nsets <= 0) return 0;
  // append_sets needs an existing store, so the first sets of a problem go through the function
  // that builds one.
  if (!lp->data->sos) return mipdata_store_sos(env, lp, nsets, nmembers, types, begins, members, weights, names);
  st = append_sets(env, lp, nsets, nmembers, types, begins, members, weights, names);
  return drop_on_failure(lp, st);
}

int mipdata_del_sos_range(Environment *env, Problem *lp, int32_t first, int32_t last) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Pending changes are merged first and the solver data follows the new
  // sets, as when sets are deleted by flags: a stored result, or data sized
  // for the old sets, must not outlive them.
  int st = lp_flush_pending(env, lp);
  if (st) return drop_on_failure(lp, st);
  // An empty range is refused without a message, with or without sets.
  if (last < first) return -ZRVERR_INDEX_RANGE;
  SosStore *s = lp->data->sos;
  if (!s) return 0;
  if (first < 0 || last >= s->count) return ZRVERR_INDEX_RANGE;
  lp_invalidate_for_change(env, lp, 11);
  // Deleting all sets frees the store, names included, so that an empty store is not left behind.
  if (first == 0 && last == s->count - 1) {
    mipdata_sos_record_free(&lp->data->sos);
    return 0;
  }
  // Names are removed while the count still describes the old sets, since both paths below lower
  // it.
  nameset_delete_range(s->names, first, last);
  const int32_t cnt = last - first + 1;
  // Nothing has to move for sets at the end: begins[first] already is the end of the set before
  // them and now closes the store.
  if (last == s->count - 1) {
    s->count = first;
    return 0;
  }
  // For sets of 2, 3 and 4 members the starts are 0, 2, 5 and the end 9. Deleting the middle set
  // gives from 5, to 2 and moved 4, and the starts become 0 and 2 with end 6.
  const int64_t from = s->begins[last + 1], to = s->begins[first], moved = s->begins[s->count] - from;
  memmove(s->types + first, s->types + last + 1, static_cast<size_t>(s->count - last - 1));
  memmove(s->members + to, s->members + from, static_cast<size_t>(moved) * sizeof(int32_t));
  memmove(s->weights + to, s->weights + from, static_cast<size_t>(moved) * sizeof(double));
  // Runs upwards through the closing entry at count. Each value is written below the place it is
  // read from, so no start is lost before its turn.
  for (int32_t i = last + 1; i <= s->count; ++i) s->begins[i - cnt] = s->begins[i] - (from - to);
  s->count -= cnt;
  return 0;
}

int mipdata_del_sos_set(Environment *env, Problem *lp, int32_t *flags) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return drop_on_failure(lp, st);
  SosStore *s = lp->data->sos;
  // Without sets the flags are left as the caller passed them, and no change is announced.
  if (!lp->mip || !s || s->count == 0) return 0;
  if (!flags) return drop_on_failure(lp, ZRVERR_NULL_POINTER);
  lp_invalidate_for_change(env, lp, 11);
  int32_t k = 0;
  int64_t w = 0;
  for (int32_t i = 0; i < s->count; ++i) {
    // Both ends are read before begins[k] is written. As k never exceeds i, the start of the next
    // set is still the old one when its turn comes.
    const int64_t b = s->begins[i], e = s->begins[i + 1];
    if (flags[i] != 0) {
      // On return the flags map old sets to new ones: 0, 1, 0 comes back as 0, -1, 1.
      flags[i] = -1;
      continue;
    }
    s->types[k] = s->types[i];
    // As long as no members have been removed, the data is already in place and the copies are
    // skipped.
    if (w != b) {
      memmove(s->members + w, s->members + b, static_cast<size_t>(e - b) * sizeof(int32_t));
      memmove(s->weights + w, s->weights + b, static_cast<size_t>(e - b) * sizeof(double));
    }
    s->begins[k] = w;
    w += e - b;
    flags[i] = k++;
  }
  // The closing entry: the end of the last kept set, which the loop does not write.
  s->begins[k] = w;
  tick_add(lp_ticks(env), static_cast<uint64_t>(s->count));
  if (s->names) {
    // The name set takes the new indices as its marks; a copy keeps the
    // caller's flags exactly as written above.
    auto *marks = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(s->count) * sizeof(int32_t)));
    if (!marks) return drop_on_failure(lp, ZRVERR_NO_MEMORY);
    memcpy(marks, flags, static_cast<size_t>(s->count) * sizeof(int32_t));
    nameset_delete_marked(s->names, marks);
    mem_free(&marks);
  }
  s->count = k;
  // The last set has gone, so the store goes too, as in mipdata_del_sos_range.
  if (k == 0) mipdata_sos_record_free(&lp->data->sos);
  return 0;
}

int mipdata_chg_sos_name(Environment *env, Problem *lp, int32_t n, const int32_t *indices,
                         const char *const *names) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (n < 0) return ZRVERR_BAD_ARGUMENT;
  SosStore *s = lp->data->sos;
  const int32_t count = s ? s->count : 0;
  int st;
  if (n > 0 && (!indices || !names)) return ZRVERR_NULL_POINTER;
  // Repeated indices are looked for only when data checking is on; the range test further down is
  // made in any case.
  if (mdl_datacheck(env) && (st = util_check_index_array_unique(env, 'r', count, n, indices))) return st;
  lp_invalidate_for_change(env, lp, 24);
  if (!s || n == 0) return 0;
  for (int32_t k = 0; k < n; ++k)
    if (indices[k] < 0 || indices[k] >= count) return util_report_index(env, 'r', k);
  // When the sets have no names yet, all of them get default names before the chosen ones are
  // renamed. The name set is attached only once it is filled, so a failure leaves the sets unnamed
  // as before.
  if (!s->names) {
    NameSet *set = new_names(count, 1, &st);
    if (!set) return st ? st : ZRVERR_NO_MEMORY;
    if ((st = nameset_add(set, count, nullptr, lp_ticks(env)))) {
      nameset_free(&set);
      return st;
    }
    s->names = set;
  }
  return nameset_rename(s->names, n, indices, names);
}

int mipdata_del_sos_names(Environment *env, Problem *lp) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  // The sets themselves stay. A later rename, or sets appended with names, builds a new name set
  // with default names for the sets already there.
  if (lp->data->sos) nameset_free(&lp->data->sos->names);
  return 0;
}

void mipdata_mark_sos_columns(char *ctype_copy, const SosStore *s, TickCounter *ticks) {
  if (!s || !ctype_copy) return;
  const int64_t total = s->begins[s->count];
  // Only continuous columns change. A column in several sets is marked at its first occurrence and
  // left alone afterwards, and columns of other types keep their letter.
  for (int64_t k = 0; k < total; ++k)
    if (ctype_copy[s->members[k]] == 'C') ctype_copy[s->members[k]] = 'c';
  tick_add(ticks, static_cast<uint64_t>(total));
}

int sos_del_cols(Environment *, Problem *lp, const int32_t *map, TickCounter *ticks) {
  SosStore *s = lp->data->sos;
  if (!s || !map) return 0;
  // The map is indexed by old column numbers, so this has to run while ncols still counts the
  // columns that the map covers.
  const int32_t ncols = lp->data->ncols;
  // w is the write position and b the old start of the current set, carried along because
  // begins[i] is overwritten before the members are read.
  int64_t w = 0, b = 0;
  for (int32_t i = 0; i < s->count; ++i) {
    const int64_t e = s->begins[i + 1];
    s->begins[i] = w;
    for (int64_t k = b; k < e; ++k) {
      int32_t j = s->members[k];
      // With sets {0, 2} and {1, 2} and column 1 deleted, the map is 0, -1, 1. The members become
      // {0, 1} and {1}, and the starts 0 and 2 with end 3. A set that loses all its members stays
      // as an empty set, so indices and names of the sets do not shift.
      if (j < 0 || j >= ncols || map[j] < 0) continue;
      s->members[w] = map[j];
      // Members keep their relative order, so the weights stay sorted and need no new check.
      s->weights[w++] = s->weights[k];
    }
    b = e;
  }
  tick_add(ticks, static_cast<uint64_t>(b));
  s->begins[s->count] = w;
  return 0;
}
