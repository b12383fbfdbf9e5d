// The single-column indicator table.
#include "mip/ext/indicator_table.h"

#include <cstring>
#include <vector>

#include "modeling/gc_owner.h"
#include "runtime/nameset.h"

namespace {
// Creates, fills, copies and frees a table whose entries are spread over parallel arrays, entry k
// being slot k of each. Capacity is fixed at creation and ind_add takes the next slot. The lists
// that find entries by binary or target column are derived data: adding an entry or changing a
// state does not update them, so they must be built again afterwards. A finished table is handed
// to the problem's owner record, which frees the one it replaces.
template <class T> T *alloc_array(int64_t n) {
  return static_cast<T *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(T)));
}
template <class T> int copy_array(T **dst, const T *src, int64_t n) {
  if (!src) return 0;
  *dst = alloc_array<T>(n);
  if (!*dst) return ZRVERR_NO_MEMORY;
  if (n > 0) memcpy(*dst, src, sizeof(T) * static_cast<size_t>(n));
  return 0;
}

// A counting sort that leaves the entries of column j in list[begin[j]] up to, but not including,
// list[begin[j + 1]]. Counts go in two places ahead, so after the sums begin[j + 1] is the start
// of column j and serves as its fill cursor, ending at the start of column j + 1. Keys 1, 0, 1
// over two columns give begin 0, 1, 3, 3 and list 1, 0, 2. Without allocate, the existing arrays
// must already hold columns + 2 and count elements.
int build(const int32_t *key, const int32_t *state, int32_t count, int32_t columns, int32_t **pbegin,
          int32_t **plist, int allocate, bool keep_always, TickCounter *ticks) {
  if (allocate) {
    mem_free(pbegin);
    mem_free(plist);
    if (columns >= -2) *pbegin = alloc_array<int32_t>(columns + 2);
    *plist = alloc_array<int32_t>(count);
  }
  int32_t *begin = *pbegin, *list = *plist;
  if (!begin || !list || columns < 0) return begin && list ? 0 : ZRVERR_NO_MEMORY;
  // Entries with a key outside the columns are left out, so the list can hold fewer than count
  // entries.
  auto kept = [&](int32_t k) {
    return state[k] != IND_STATE_DROPPED && (keep_always || state[k] != IND_STATE_ALWAYS_ACTIVE) && key[k] >= 0 &&
           key[k] < columns;
  };
  for (int32_t j = 0; j < columns + 2; ++j) begin[j] = 0;
  for (int32_t k = 0; k < count; ++k)
    if (kept(k)) ++begin[key[k] + 2];
  begin[1] = 0;
  for (int32_t j = 1; j <= columns; ++j) begin[j + 1] += begin[j];
  for (int32_t k = 0; k < count; ++k)
    if (kept(k)) list[begin[key[k] + 1]++] = k;
  begin[0] = 0;
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(count) + static_cast<uint64_t>(columns) + 2);
  return 0;
}
}  // namespace

int ind_create_empty(IndicatorData **out) {
  *out = static_cast<IndicatorData *>(mem_calloc(1, sizeof(IndicatorData)));
  if (!*out) return ZRVERR_NO_MEMORY;
  (*out)->from_model = 1;
  return 0;
}

int ind_create(int32_t capacity, IndicatorData **out) {
  *out = nullptr;
  if (capacity < 0) return ZRVERR_NO_MEMORY;
  IndicatorData *t = nullptr;
  if (ind_create_empty(&t)) return ZRVERR_NO_MEMORY;
  t->capacity = capacity;
  t->sense = alloc_array<char>(capacity);
  t->rhs = alloc_array<double>(capacity);
  t->binary_col = alloc_array<int32_t>(capacity);
  t->target_col = alloc_array<int32_t>(capacity);
  t->state = alloc_array<int32_t>(capacity);
  t->bigm_row = alloc_array<int32_t>(capacity);
  if (!t->sense || !t->rhs || !t->binary_col || !t->target_col || !t->state || !t->bigm_row) {
    ind_free_data(&t);
    return ZRVERR_NO_MEMORY;
  }
  *out = t;
  return 0;
}

int ind_add(IndicatorData *t, int32_t binary_col, int32_t target_col, int32_t complemented, char sense,
            int32_t bigm_row, double rhs, const char *name, TickCounter *ticks) {
  if (t->count >= t->capacity) return ZRVERR_IND_FULL;
  int st = 0;
  if (name && !t->names) {
    // Names are created with the first named entry. Those already in the table get null names
    // first, so that name k keeps belonging to entry k: after three unnamed entries the new name
    // lands at index 3.
    NameSet *names = nameset_create(t->count > 0 ? t->count : 1, int64_t(t->count > 0 ? t->count : 1) * 17, 'i', 0, &st);
    if (!st && t->count > 0) st = nameset_add(names, t->count, nullptr, ticks);
    if (st) {
      nameset_free(&names);
      return st;
    }
    t->names = names;
  }
  // The name goes in before count is raised, so a failure here leaves the number of entries
  // unchanged. Once names exist, an unnamed entry also takes a place.
  if (t->names && (st = nameset_add(t->names, 1, name ? &name : nullptr, ticks))) return st;
  const int32_t k = t->count++;
  t->binary_col[k] = binary_col;
  t->target_col[k] = target_col;
  t->state[k] = complemented ? IND_STATE_ACTIVE_ON_ZERO : IND_STATE_ACTIVE_ON_ONE;
  t->sense[k] = sense;
  t->bigm_row[k] = bigm_row;
  t->rhs[k] = rhs;
  return 0;
}

int ind_copy_data(IndicatorData **out, const IndicatorData *s, int32_t min_capacity, int32_t columns,
                  TickCounter *ticks) {
  *out = nullptr;
  if (!s) return 0;
  IndicatorData *t = nullptr;
  int st = ind_create(min_capacity > s->count ? min_capacity : s->count, &t);
  if (st) return st;
  *out = t;
  t->count = s->count;
  t->from_model = s->from_model;
  const size_t n = static_cast<size_t>(s->count);
  if (n > 0) {
    memcpy(t->sense, s->sense, n);
    memcpy(t->rhs, s->rhs, n * sizeof(double));
    memcpy(t->binary_col, s->binary_col, n * sizeof(int32_t));
    memcpy(t->target_col, s->target_col, n * sizeof(int32_t));
    memcpy(t->state, s->state, n * sizeof(int32_t));
    memcpy(t->bigm_row, s->bigm_row, n * sizeof(int32_t));
  }
  if (s->names) {
    t->names = nameset_create(s->count > 0 ? s->count : 1, nameset_pool_capacity(s->names), 'i', 0, &st);
    for (int32_t k = 0; k < s->count && !st; ++k) {
      const char *name = nameset_get(s->names, k);
      st = nameset_add(t->names, 1, &name, ticks);
    }
    if (st) return st;
  }
  // Without a column count, the retired and bigm arrays and both incidence lists stay out of the
  // copy. With one, it must not exceed the count the source's lists were built for, since columns
  // + 2 offsets are read.
  if (columns > 0) {
    if (s->retired && ((st = copy_array(&t->retired, s->retired, s->count)) ||
                       (st = copy_array(&t->bigm, s->bigm, s->count))))
      return st;
    if (s->by_binary_begin && ((st = copy_array(&t->by_binary_begin, s->by_binary_begin, int64_t(columns) + 2)) ||
                               (st = copy_array(&t->by_binary_list, s->by_binary_list, s->count))))
      return st;
    if (s->by_target_begin && ((st = copy_array(&t->by_target_begin, s->by_target_begin, int64_t(columns) + 2)) ||
                               (st = copy_array(&t->by_target_list, s->by_target_list, s->count))))
      return st;
  }
  return 0;
}

void ind_free_data(IndicatorData **pt) {
  IndicatorData *t = *pt;
  if (!t) return;
  mem_free(&t->sense);
  mem_free(&t->rhs);
  mem_free(&t->binary_col);
  mem_free(&t->target_col);
  mem_free(&t->bigm_row);
  mem_free(&t->state);
  nameset_free(&t->names);
  mem_free(&t->retired);
  mem_free(&t->by_binary_begin);
  mem_free(&t->by_binary_list);
  mem_free(&t->by_target_begin);
  mem_free(&t->by_target_list);
  mem_free(&t->bigm);
  mem_free(pt);
}

// Unconditional entries are left out, as no binary column switches them; ind_build_by_target keeps
// them because they still restrict their target.
int ind_build_by_binary(IndicatorData *t, int32_t columns, int allocate, TickCounter *ticks) {
  return build(t->binary_col, t->state, t->count, columns, &t->by_binary_begin, &t->by_binary_list, allocate, false,
               ticks);
}

int ind_build_by_target(IndicatorData *t, int32_t columns, int allocate, TickCounter *ticks) {
  return build(t->target_col, t->state, t->count, columns, &t->by_target_begin, &t->by_target_list, allocate, true,
               ticks);
}

// Gives a column-wise matrix with a 1 for each entry in its target column. Targets 2, 0, 2 over
// three columns give counts 1, 0, 2, begins 0, 1, 1 and index 1, 0, 2. begin has no closing
// element, so a column's end is its begin plus its count. On success the caller owns the four
// arrays.
int ind_mps_column_view(const IndicatorData *t, int32_t columns, int64_t **begin, int32_t **counts,
                        int32_t **index, double **values, TickCounter *ticks) {
  *begin = alloc_array<int64_t>(columns);
  *counts = alloc_array<int32_t>(columns);
  *index = alloc_array<int32_t>(t->count);
  *values = alloc_array<double>(t->count);
  if (!*begin || !*counts || !*index || !*values) {
    mem_free(begin);
    mem_free(counts);
    mem_free(index);
    mem_free(values);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t k = 0; k < t->count; ++k)
    if (t->target_col[k] >= 0 && t->target_col[k] < columns) ++(*counts)[t->target_col[k]];
  int64_t at = 0;
  for (int32_t j = 0; j < columns; ++j) {
    (*begin)[j] = at;
    at += (*counts)[j];
  }
  // The fill moves its own cursors, so that begin still holds the column starts on return.
  std::vector<int64_t> next(*begin, *begin + (columns > 0 ? columns : 0));
  for (int32_t k = 0; k < t->count; ++k) {
    const int32_t j = t->target_col[k];
    if (j < 0 || j >= columns) continue;
    (*index)[next[j]] = k;
    (*values)[next[j]++] = 1.0;
  }
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(t->count) + static_cast<uint64_t>(columns));
  return 0;
}

int ind_table_install(Environment *, Problem *lp, IndicatorData *table) {
  GcOwner *o = gc_owner_get(lp);
  if (!o) return ZRVERR_NO_MEMORY;
  // Ownership of the table passes to the owner record. Installing the table already held must not
  // free it, hence the comparison; a null table just drops the old one.
  if (o->table != table) ind_free_data(&o->table);
  o->table = table;
  return 0;
}
