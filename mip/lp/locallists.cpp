// Node-local implication lists and implication candidates; the cut lists
// live in localcuts.cpp.
#include "mip/lp/locallists.h"

#include <cstring>

#include "mip/mipcontrol.h"

namespace {

// Stores the node-local implication rows and the proposed implied bounds as growable parallel
// arrays, and packs the former into a flat buffer and back. Both lists start as zeroed records
// without arrays and share one growth routine, which replaces all arrays together or none.
// Appending reserves room first and raises the count last. At program start the two free functions
// are entered in the control record's hooks, through which lists can be released without a direct
// call. The limit below keeps every capacity within int32_t.
constexpr int64_t kMaxEntries = int64_t{1} << 30;

// Capacities are multiples of 4 and at least 4: 0 gives 4, 5 gives 8 and 8 stays 8.
int64_t round_up4(int64_t n) { return n < 4 ? 4 : (n + 3) / 4 * 4; }

// Moves the first count entries of the parallel arrays into new arrays of
// the given capacity; on failure nothing changes. rows may be null (the
// candidate list has none).
bool grow_arrays(int64_t **entries, double **values, int32_t **rows, int32_t count, int64_t capacity) {
  if (capacity > kMaxEntries) return false;
  const uint64_t c = static_cast<uint64_t>(capacity);
  auto *e = static_cast<int64_t *>(mem_alloc(8 * c));
  auto *v = static_cast<double *>(mem_alloc(8 * c));
  int32_t *r = rows ? static_cast<int32_t *>(mem_alloc(4 * c)) : nullptr;
  // The old arrays are still untouched here, so dropping whatever was allocated leaves the list as
  // it was.
  if (!e || !v || (rows && !r)) {
    mem_free(&e);
    mem_free(&v);
    mem_free(&r);
    return false;
  }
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

// The zeroed record has count and capacity 0 and null arrays, so the first append goes straight to
// the growth path.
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

int mipdata_local_impl_reserve(LocalImplicationList *list, int64_t n) {
  const int64_t capacity = round_up4(n);
  if (capacity <= list->capacity) return 0;
  if (!grow_arrays(&list->entries, &list->values, &list->rows, list->count, capacity)) return ZRVERR_NO_MEMORY;
  list->capacity = static_cast<int32_t>(capacity);
  return 0;
}

int mipdata_local_impl_append(LocalImplicationList *list, int64_t entry, double value, int32_t row) {
  if (list->count >= list->capacity) {
    // Roughly doubles the room, so that repeated appends stay cheap: the capacity runs 4, 12, 28
    // as the list fills.
    if (int st = mipdata_local_impl_reserve(list, 2 * int64_t{list->count} + 1)) return st;
  }
  list->entries[list->count] = entry;
  list->values[list->count] = value;
  list->rows[list->count] = row;
  ++list->count;
  return 0;
}

// Overwrites the target with the source's entries, reusing its arrays when they are large enough.
// A null source empties the target, which must itself exist. The work charged is one tick unit per
// entry copied.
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
  if (ticks) tick_add(ticks, static_cast<uint64_t>(n));
  return 0;
}

int64_t mipdata_local_impl_packed_size(const LocalImplicationList *list) {
  // Four bytes for the count, then 8 + 8 + 4 per entry: 3 entries take 64 bytes.
  return 4 + 20 * int64_t{mipdata_local_impl_count(list)};
}

// The buffer must hold the packed size given above; the return value points just past the last
// byte written, so further data can follow. Bytes are copied with memcpy because the 8-byte values
// start after a 4-byte count and may be unaligned.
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
  // If creation fails the list is still null, which the free function accepts, so one cleanup
  // covers both failures.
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
  // The new list belongs to the caller, who releases it with the matching free function.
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
  // Only the count is reset, so the next candidates reuse the arrays.
  if (list) list->count = 0;
}

int32_t mipdata_impl_cand_len(const ImplCandidateList *list) { return list ? list->count : 0; }

int mipdata_impl_cand_add(ImplCandidateList *list, int64_t entry, double value) {
  if (list->count >= list->capacity) {
    // Grows by a fixed step of 100 entries instead of doubling: 0, 100, 200.
    const int64_t capacity = round_up4(int64_t{list->count} + 100);
    if (!grow_arrays(&list->entries, &list->values, nullptr, list->count, capacity)) return ZRVERR_MIP_NO_MEMORY;
    list->capacity = static_cast<int32_t>(capacity);
  }
  list->entries[list->count] = entry;
  list->values[list->count] = value;
  ++list->count;
  return 0;
}

namespace {

// The constructor of the static object below fills the hooks during static initialisation, so no
// explicit setup call is needed.
struct InstallLocalLists {
  InstallLocalLists() {
    mip_control_hooks.local_impls_free = mipdata_local_impl_free;
    mip_control_hooks.impl_candidates_free = mipdata_impl_cand_free;
  }
} install_local_lists;

}  // namespace
