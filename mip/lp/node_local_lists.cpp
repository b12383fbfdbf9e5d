// Node-local cut and implication lists, implication candidates, and moving
// pending cuts into the node LP.
#include "mip/lp/node_local_lists.h"

#include <cstring>

#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/env.h"

namespace {

// Bounds the capacity given to grow_arrays, which later fits an int32_t field, and the entry count
// ensure_rows accepts. Sizes are computed in 64 bits, so the test comes before any narrowing.
constexpr int64_t kMaxEntries = int64_t{1} << 30;

// Smallest result is 4, otherwise the next multiple of 4: 0 gives 4, 4 stays 4, 5 gives 8.
int64_t round_up4(int64_t n) { return n < 4 ? 4 : (n + 3) / 4 * 4; }

// Moves the first count entries of the parallel arrays into new arrays of
// the given capacity; on failure nothing changes. rows may be null (the
// candidate list has none).
bool grow_arrays(int64_t **entries, double **values, int32_t **rows, int32_t count, int64_t capacity) {
  // Tested before anything is allocated, so an oversized request fails with the old arrays
  // untouched.
  if (capacity > kMaxEntries) return false;
  const uint64_t c = static_cast<uint64_t>(capacity);
  auto *e = static_cast<int64_t *>(mem_alloc(8 * c));
  auto *v = static_cast<double *>(mem_alloc(8 * c));
  int32_t *r = rows ? static_cast<int32_t *>(mem_alloc(4 * c)) : nullptr;
  // A null r counts as a failure only when a row array was asked for. Until all the allocations
  // have succeeded the old arrays remain the list's, so the caller can go on using the list after
  // a failure.
  if (!e || !v || (rows && !r)) {
    mem_free(&e);
    mem_free(&v);
    mem_free(&r);
    return false;
  }
  // A list that never grew has null arrays, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (count > 0) {
    std::memcpy(e, *entries, 8 * static_cast<size_t>(count));
    std::memcpy(v, *values, 8 * static_cast<size_t>(count));
    if (rows) std::memcpy(r, *rows, 4 * static_cast<size_t>(count));
  }
  mem_free(entries);
  mem_free(values);
  *entries = e;
  *values = v;
  if (rows) {
    mem_free(rows);
    *rows = r;
  }
  return true;
}

// Callers without a counter charge the process-wide one.
TickCounter *counter(TickCounter *ticks) { return ticks ? ticks : tick_default_counter(); }

// Zero filling is what makes a new record a valid empty list: null arrays, count 0 and capacity 0,
// so the first append goes through the growth path. It suits only plain structs without
// constructors.
template <class T> T *new_record() { return static_cast<T *>(mem_calloc(1, sizeof(T))); }

}  // namespace

int mipdata_local_impl_create(LocalImplicationList **out) {
  *out = new_record<LocalImplicationList>();
  return *out ? 0 : ZRVERR_NO_MEMORY;
}

void mipdata_local_impl_free(LocalImplicationList **list) {
  if (!list || !*list) return;
  mem_free(&(*list)->entries);
  mem_free(&(*list)->values);
  mem_free(&(*list)->rows);
  mem_free(list);
}

int32_t mipdata_local_impl_count(const LocalImplicationList *list) { return list ? list->count : 0; }

// Only ever grows. The capacity field is updated after all three arrays were replaced, so it never
// promises more room than they have.
int mipdata_local_impl_reserve(LocalImplicationList *list, int64_t n) {
  const int64_t capacity = round_up4(n);
  if (capacity <= list->capacity) return 0;
  if (!grow_arrays(&list->entries, &list->values, &list->rows, list->count, capacity)) return ZRVERR_NO_MEMORY;
  list->capacity = static_cast<int32_t>(capacity);
  return 0;
}

// Grows to twice the count plus one, rounded up to a multiple of 4, which makes the capacities 4,
// 12, 28 and so on when appending one by one. The product is formed in 64 bits so it cannot
// overflow before the limit is tested.
int mipdata_local_impl_append(LocalImplicationList *list, int64_t entry, double value, int32_t row) {
  if (list->count >= list->capacity) {
    if (int st = mipdata_local_impl_reserve(list, 2 * int64_t{list->count} + 1)) return st;
  }
  list->entries[list->count] = entry;
  list->values[list->count] = value;
  list->rows[list->count] = row;
  ++list->count;
  return 0;
}

// Replaces the target's contents and keeps its arrays when they are large enough. A null source
// counts as empty and leaves the target with count 0. If growing fails, the target keeps its old
// entries.
int mipdata_local_impl_copy(LocalImplicationList *target, const LocalImplicationList *source, TickCounter *ticks) {
  const int32_t n = mipdata_local_impl_count(source);
  if (n > target->capacity) {
    if (int st = mipdata_local_impl_reserve(target, n)) return st;
  }
  if (n > 0) {
    std::memcpy(target->entries, source->entries, 8 * static_cast<size_t>(n));
    std::memcpy(target->values, source->values, 8 * static_cast<size_t>(n));
    std::memcpy(target->rows, source->rows, 4 * static_cast<size_t>(n));
  }
  target->count = n;
  tick_add(counter(ticks), static_cast<uint64_t>(n));
  return 0;
}

// Each entry takes 20 bytes, 8 for the table entry, 8 for the value and 4 for the row, after the
// 4-byte count: 3 entries need 64 bytes, an empty or null list 4.
int64_t mipdata_local_impl_packed_size(const LocalImplicationList *list) {
  return 4 + 20 * int64_t{mipdata_local_impl_count(list)};
}

// The buffer must hold the packed size of the list; the result points just past the last byte
// written, so records can be packed back to back. Everything goes through memcpy because the
// 8-byte arrays follow a 4-byte count and may be misaligned.
char *mipdata_local_impl_pack(const LocalImplicationList *list, char *buffer) {
  const int32_t n = mipdata_local_impl_count(list);
  std::memcpy(buffer, &n, 4);
  buffer += 4;
  if (n == 0) return buffer;
  std::memcpy(buffer, list->entries, 8 * static_cast<size_t>(n));
  buffer += 8 * static_cast<size_t>(n);
  std::memcpy(buffer, list->values, 8 * static_cast<size_t>(n));
  buffer += 8 * static_cast<size_t>(n);
  std::memcpy(buffer, list->rows, 4 * static_cast<size_t>(n));
  return buffer + 4 * static_cast<size_t>(n);
}

// A null result has two meanings, told apart only by *status: 0 for an empty record, which is
// consumed, and the memory error, where *pos still points at the record.
LocalImplicationList *mipdata_local_impl_unpack(const char **pos, int *status) {
  *status = 0;
  const char *p = *pos;
  int32_t n = 0;
  std::memcpy(&n, p, 4);
  if (n <= 0) {
    *pos = p + 4;
    return nullptr;
  }
  LocalImplicationList *list = nullptr;
  // The reserve runs only if the record was made. After either failure the free below copes with a
  // null list as well as with one lacking arrays.
  if (mipdata_local_impl_create(&list) || mipdata_local_impl_reserve(list, n)) {
    mipdata_local_impl_free(&list);
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  p += 4;
  std::memcpy(list->entries, p, 8 * static_cast<size_t>(n));
  p += 8 * static_cast<size_t>(n);
  std::memcpy(list->values, p, 8 * static_cast<size_t>(n));
  p += 8 * static_cast<size_t>(n);
  std::memcpy(list->rows, p, 4 * static_cast<size_t>(n));
  list->count = n;
  *pos = p + 4 * static_cast<size_t>(n);
  return list;
}

int mipdata_impl_cand_create(ImplCandidateList **out) {
  *out = new_record<ImplCandidateList>();
  return *out ? 0 : ZRVERR_NO_MEMORY;
}

void mipdata_impl_cand_free(ImplCandidateList **list) {
  if (!list || !*list) return;
  mem_free(&(*list)->entries);
  mem_free(&(*list)->values);
  mem_free(list);
}

void mipdata_impl_cand_clear(ImplCandidateList *list) {
  if (list) list->count = 0;
}

int32_t mipdata_impl_cand_len(const ImplCandidateList *list) { return list ? list->count : 0; }

// Grows by 100 entries at a time rather than doubling, so capacities run 100, 200, 300. Failure is
// reported with a different memory status than the implication list uses.
int mipdata_impl_cand_add(ImplCandidateList *list, int64_t entry, double value) {
  if (list->count >= list->capacity) {
    const int64_t capacity = round_up4(int64_t{list->count} + 100);
    if (!grow_arrays(&list->entries, &list->values, nullptr, list->count, capacity)) return ZRVERR_MIP_NO_MEMORY;
    list->capacity = static_cast<int32_t>(capacity);
  }
  list->entries[list->count] = entry;
  list->values[list->count] = value;
  ++list->count;
  return 0;
}

// Makes room for at least one row, so that n of 0 or less still gives a usable list. *out is null
// unless the whole list was built.
int mipdata_local_cut_list_create(int32_t n, CutPoolSet *set, LocalCutList **out) {
  *out = nullptr;
  LocalCutList *list = new_record<LocalCutList>();
  const int32_t capacity = n > 0 ? n : 1;
  if (list) list->rows = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(capacity)));
  // The index list is created last, so when any part fails there are only the row array and the
  // record to release.
  if (!list || !list->rows || cutpool_list_create(capacity, set, &list->cut_indices)) {
    if (list) mem_free(&list->rows);
    mem_free(&list);
    return ZRVERR_NO_MEMORY;
  }
  list->capacity = capacity;
  *out = list;
  return 0;
}

void mipdata_local_cut_list_free(LocalCutList **list) {
  if (!list || !*list) return;
  cutpool_list_free(&(*list)->cut_indices);
  mem_free(&(*list)->rows);
  mem_free(list);
}

// The rows have no count of their own, so emptying the index list empties both; the row array
// keeps its capacity.
void mipdata_local_cut_list_clear(LocalCutList *list) {
  if (list) cutpool_list_clear(list->cut_indices);
}

int32_t mipdata_local_cut_count(const LocalCutList *list) { return list ? cutpool_list_count(list->cut_indices) : 0; }

int mipdata_local_cut_list_contains(const LocalCutList *list, int32_t cut, TickCounter *ticks) {
  return list ? cutpool_list_contains(list->cut_indices, cut, counter(ticks)) : 0;
}

namespace {

// Room for n rows: grows to 2 n + 1 entries when too small.
int ensure_rows(LocalCutList *list, int32_t n) {
  if (n <= list->capacity) return 0;
  // With n below 2^30, the new capacity 2 n + 1 is at most 2^31 - 1 and still fits the int32_t
  // field.
  if (n >= kMaxEntries) return ZRVERR_NO_MEMORY;
  const int64_t capacity = 2 * int64_t{n} + 1;
  // The result is checked before list->rows is overwritten, so a failure does not lose the pointer
  // to the old array.
  auto *rows = static_cast<int32_t *>(mem_realloc(list->rows, 4 * static_cast<uint64_t>(capacity)));
  if (!rows) return ZRVERR_NO_MEMORY;
  list->rows = rows;
  list->capacity = static_cast<int32_t>(capacity);
  return 0;
}

}  // namespace

// Room for the row is secured before the index is appended, because the append is what raises the
// count. Once it succeeded nothing can fail, so no cut is ever counted without its row.
int mipdata_local_cut_list_add(LocalCutList *list, int32_t cut, int32_t row) {
  const int32_t n = mipdata_local_cut_count(list);
  if (int st = ensure_rows(list, n + 1)) return st;
  if (cutpool_list_append(list->cut_indices, cut)) return ZRVERR_NO_MEMORY;
  list->rows[n] = row;
  return 0;
}

int mipdata_local_cut_list_copy(LocalCutList *target, const LocalCutList *source, TickCounter *ticks) {
  const int32_t n = mipdata_local_cut_count(source);
  if (int st = ensure_rows(target, n)) return st;
  // Handled apart because source may be null here and its index list must not be read.
  if (n == 0) {
    mipdata_local_cut_list_clear(target);
    return 0;
  }
  if (cutpool_list_copy(target->cut_indices, source->cut_indices, counter(ticks))) return ZRVERR_NO_MEMORY;
  std::memcpy(target->rows, source->rows, 4 * static_cast<size_t>(n));
  tick_add(counter(ticks), static_cast<uint64_t>(n));
  return 0;
}

// Relies on rows increasing along the list: the first entry at or above a starts a tail made up
// only of such entries. With rows {10, 12}, a = 10 and r = 13, the tail has 2 cuts for 3 LP rows,
// so both results are 1; row 11 is the one that is no local cut.
void mipdata_local_cut_rows_test(const LocalCutList *list, int32_t r, int32_t a, int *fewer_rows, int *some_cut) {
  const int32_t n = mipdata_local_cut_count(list);
  int32_t i = 0;
  while (i < n && list->rows[i] < a) ++i;
  *some_cut = i < n;
  *fewer_rows = n - i < r - a;
}

// Numbers the kept cuts as if every other row from a on were deleted. With rows {4, 10, 12}, a =
// 10 and r = 13 the list becomes {4, 10, 11}, and the marks of 10 and 12 are cleared so that only
// row 11 can still be deleted.
void mipdata_local_cut_rows_renumber(LocalCutList *list, int32_t *marks, int32_t r, int32_t a, TickCounter *ticks) {
  const int32_t n = mipdata_local_cut_count(list);
  int32_t next = a;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t row = list->rows[i];
    if (row < a) continue;
    // marks is indexed by LP row, so a listed row at or above r has no mark to clear, though it
    // still gets a new number.
    if (row < r) marks[row] = 0;
    list->rows[i] = next++;
  }
  tick_add(counter(ticks), static_cast<uint64_t>(n));
}

int64_t mipdata_local_cut_list_packed_size(const LocalCutList *list) {
  const int32_t n = mipdata_local_cut_count(list);
  // The index list writes its count, its entries and its pool: the size
  // counts those bytes, so that a record holds no unwritten bytes.
  return n == 0 ? 4 : 4 + 4 * int64_t{n} + (4 + 4 * int64_t{n} + 8);
}

// An empty list ends after its count, without an index list; unpacking depends on the same rule.
// The index list writes its own part behind the rows and supplies the end position returned.
char *mipdata_local_cut_list_pack(const LocalCutList *list, char *buffer, TickCounter *ticks) {
  const int32_t n = mipdata_local_cut_count(list);
  std::memcpy(buffer, &n, 4);
  buffer += 4;
  if (n == 0) return buffer;
  std::memcpy(buffer, list->rows, 4 * static_cast<size_t>(n));
  return cutpool_list_pack(list->cut_indices, buffer + 4 * static_cast<size_t>(n), counter(ticks));
}

LocalCutList *mipdata_local_cut_list_unpack(const char **pos, int *status, TickCounter *ticks) {
  *status = 0;
  const char *p = *pos;
  int32_t n = 0;
  std::memcpy(&n, p, 4);
  if (n <= 0) {
    *pos = p + 4;
    return nullptr;
  }
  LocalCutList *list = new_record<LocalCutList>();
  if (list) list->rows = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(n)));
  // The index list starts right after the n rows. Reading through q leaves *pos alone until the
  // whole record was read.
  const char *q = p + 4 + 4 * static_cast<size_t>(n);
  if (list && list->rows) {
    std::memcpy(list->rows, p + 4, 4 * static_cast<size_t>(n));
    list->capacity = n;
    list->cut_indices = cutpool_list_unpack(&q, status, counter(ticks));
  }
  // Any missing piece, including an index list that could not be unpacked, becomes the memory
  // status, whatever status the index list reported.
  if (!list || !list->rows || !list->cut_indices) {
    if (list) mem_free(&list->rows);
    mem_free(&list);
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  *pos = q;
  return list;
}

void mipdata_local_cut_list_attach(LocalCutList *list, CutPoolSet *set) {
  if (list) cutpool_list_attach(list->cut_indices, set);
}

// Works in two passes: first every live pending cut is shared and its slot collected, then each
// slot not yet in node_cuts is read back from the shared pool and added as one row. Reading back
// by slot means the row is built from the cut the pool holds, also when the pending one was a
// duplicate.
int mip_add_pool_cuts_to_lp(Environment *env, MipControl *control, Problem *node_lp, CutPool *pending, CutPoolSet *set,
                            int32_t thread) {
  const int32_t n = cutpool_live_count(pending);
  if (n == 0) return 0;
  TickCounter *ticks = env_counter(env);
  CutIndexList *shared = nullptr;
  if (cutpool_list_create(n, set, &shared)) return ZRVERR_NO_MEMORY;
  int st = 0;
  // Created on first use and owned by the control record, so it is not released here even when a
  // later step fails.
  if (!control->node_cuts) st = mipdata_local_cut_list_create(2 * n, set, &control->node_cuts);
  // Each cut goes into the shared pool as a row of the node's subtree; the
  // list receives its shared slot in pool order, a duplicate naming the cut
  // already shared and a cut the pool takes as empty giving none.
  for (int32_t s = 0; s < pending->count && !st; ++s) {
    Cut *cut = pending->slots[s];
    // Slots can be empty, so the loop runs over all of them while n counts live cuts only.
    if (!cut || cut->tag == -1) continue;
    cut->local = 1;  // a row of the node's subtree only
    int32_t slot = -1;
    st = cutpool_set_share_local_cut(env, set, cut, &slot);
    if (!st && slot >= 0) st = cutpool_list_append(shared, slot);
  }
  const int32_t ncols = control->ncols;
  // After a failure no buffers are taken, and the cleanup at the end returns only those that were
  // obtained.
  int32_t *ind = st ? nullptr : mip_scratch_get_int(control, ncols);
  double *val = st ? nullptr : mip_scratch_get_dbl(control, ncols);
  if (!st && (!ind || !val)) st = ZRVERR_NO_MEMORY;
  // Rows are appended, so the next one lands at r + added: on an LP with 50 rows the first cut
  // gets row 50, the second 51. A cut that is skipped or not taken uses up no number.
  const int32_t r = lp_num_rows(node_lp);
  int32_t added = 0;
  for (int32_t j = 0; j < cutpool_list_count(shared) && !st; ++j) {
    int32_t slot = -1;
    cutpool_list_get(shared, j, &slot);
    // Catches cuts that were rows before this call and also a slot that occurs twice in shared,
    // since each added cut is listed at once.
    if (mipdata_local_cut_list_contains(control->node_cuts, slot, ticks)) continue;
    int32_t type = 0, tag = 0, nnz = 0;
    double rhs = 0;
    char sense = 'L';
    st = cutpool_read_cut(env, shared->pool, slot, &type, &tag, &nnz, &rhs, &sense, ind, val);
    const int64_t beg = 0;
    // Listed before the row is added, so running out of memory here cannot leave an LP row that no
    // list knows of.
    if (!st) st = mipdata_local_cut_list_add(control->node_cuts, slot, r + added);
    if (st) break;
    // A row the LP did not take gives its list entry back; one it took keeps
    // it, even when a failure is reported after.
    st = chg_add_rows(env, node_lp, 0, 1, nnz, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
    // The row count decides, not the status, because the call may report a failure after the row
    // went in. Lowering the index list's count undoes the append made just above, as the list's
    // count is that count.
    if (lp_num_rows(node_lp) > r + added) ++added;
    else --control->node_cuts->cut_indices->count;
  }
  if (!st) st = lp_flush_pending(env, node_lp);
  if (ind) mip_scratch_put_int(control, &ind, ncols);
  if (val) mip_scratch_put_dbl(control, &val, ncols);
  cutpool_list_free(&shared);
  return st;
}

namespace {

// The node state's local lists of both node states, its implication
// candidates and its pending cuts are this file's: they are released here.
// A worker copy starts without them.
const MipNodeStateOps local_lists_ops = {
    "local lists",
    nullptr,
    nullptr,
    [](MipControl *r) {
      // The ref lists are released along with the node lists, each being a separate object owned
      // by the record.
      mipdata_local_cut_list_free(&r->node_cuts);
      mipdata_local_cut_list_free(&r->ref_cuts);
      mipdata_local_impl_free(&r->node_impls);
      mipdata_local_impl_free(&r->ref_impls);
      cutpool_free(&r->pending_cuts);
      mipdata_impl_cand_free(&r->impl_candidates);
    },
};

// Constructing the object below registers the table during static initialization, so no other code
// has to call into this file for the lists to be released.
struct AttachLocalLists {
  AttachLocalLists() { mip_node_state_attach(&local_lists_ops); }
} attach_local_lists;

}  // namespace

// marks is input and output: {0, 1, 0} comes back as {0, -1, 1}. A listed row 2 then becomes 1,
// while an entry at the deleted row 1 becomes -1 and stays in its list, since only numbers are
// changed here, not counts.
int mip_node_delete_marked_rows(Environment *env, Problem *node_lp, MipControl *control, int32_t *marks,
                                TickCounter *ticks) {
  if (!lp_is_valid(node_lp) || !control || !marks) return ZRVERR_NULL_POINTER;
  // Taken before the deletion, because the listed rows are still old numbers and must be checked
  // against the old row count.
  const int32_t m = node_lp->data->nrows;
  if (int st = chg_del_setrows(env, node_lp, marks)) return st;
  // marks now maps every old row to its new index (-1 when deleted).
  auto renumber = [&](int32_t *rows, int32_t count) {
    // Rows outside the old LP are left alone; this covers entries already at -1 and keeps the
    // lookup within marks.
    for (int32_t k = 0; k < count; ++k)
      if (rows[k] >= 0 && rows[k] < m) rows[k] = marks[rows[k]];
  };
  if (LocalCutList *cuts = control->node_cuts) renumber(cuts->rows, mipdata_local_cut_count(cuts));
  if (LocalImplicationList *impls = control->node_impls) renumber(impls->rows, impls->count);
  // Without a counter nothing is charged here, unlike in the list functions, which fall back to
  // the process-wide one.
  if (ticks) tick_add(ticks, static_cast<uint64_t>(m) + 1);
  return 0;
}
