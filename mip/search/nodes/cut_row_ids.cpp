// Which shared cut each global cut row of a worker's node LP holds.
#include "mip/search/nodes/cut_row_ids.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/problem.h"

namespace {

template <class T> bool grow(T **array, int32_t *capacity, int64_t need) {
  if (need <= *capacity) return true;
  const int64_t cap = std::max<int64_t>({need, 2 * int64_t{*capacity}, 16});
  if (cap > INT32_MAX) return false;
  void *p = *array ? mem_realloc(*array, sizeof(T) * static_cast<uint64_t>(cap))
                   : mem_alloc(sizeof(T) * static_cast<uint64_t>(cap));
  if (!p) return false;
  *array = static_cast<T *>(p);
  *capacity = static_cast<int32_t>(cap);
  return true;
}

void drop_snapshot(CutRowIds *ids) { cut_row_ids_release(&ids->snapshot); }

// Lineages of the records, never given twice (0 is none).
std::atomic<uint64_t> next_lineage{1};

void restart(CutRowIds *ids) {
  ids->count = 0;
  ids->row_count = 0;
  ids->generation += 1;
  ids->changed_below = INT32_MAX;
  drop_snapshot(ids);
}

// A whole copy is made once a chain of segments is this deep: reading a
// snapshot walks its chain.
constexpr int32_t kMaxDepth = 64;

// The slots of the snapshot's rows into out (count entries).
void flatten(const CutRowIdSnapshot *snapshot, int32_t *out) {
  for (const CutRowIdSnapshot *s = snapshot; s; s = s->prev)
    if (s->count > s->first)
      std::memcpy(out + s->first, s->slots, sizeof(int32_t) * static_cast<size_t>(s->count - s->first));
}

// The record is the control record's, released with it; a worker copy
// (whose LP has rows of its own) starts without one.
const MipNodeStateOps cut_row_ids_ops = {
    "cut row identities",
    nullptr,
    nullptr,
    [](MipControl *r) { cut_row_ids_free(&r->cut_row_ids); },
};

struct AttachCutRowIds {
  AttachCutRowIds() { mip_node_state_attach(&cut_row_ids_ops); }
} attach_cut_row_ids;

}  // namespace

CutRowIds *cut_row_ids_of(MipControl *control, int32_t base) {
  if (!control) return nullptr;
  CutRowIds *ids = control->cut_row_ids;
  if (!ids) {
    ids = static_cast<CutRowIds *>(mem_calloc(1, sizeof(CutRowIds)));
    if (!ids) return nullptr;
    ids->base = -1;
    ids->changed_below = INT32_MAX;
    ids->lineage = next_lineage.fetch_add(1, std::memory_order_relaxed);
    control->cut_row_ids = ids;
  }
  if (base >= 0 && ids->base != base) {
    if (ids->base >= 0) restart(ids);
    ids->base = base;
  }
  return ids;
}

namespace {

int refresh(Environment *env, Problem *node_lp, CutPoolSet *set, const LocalCutList *cuts,
            const LocalImplicationList *impls, CutRowIds *ids) {
  if (ids->base < 0) return 0;
  if (int st = lp_flush_pending(env, node_lp)) return st;
  const int32_t base = ids->base, m = node_lp->data->nrows;
  const int32_t extra = std::max(0, m - base);
  // The local rows, marked; the other extra rows are the global ones.
  std::vector<uint8_t> local(static_cast<size_t>(extra) + 1, 0);
  for (int32_t k = 0; k < mipdata_local_cut_count(cuts); ++k)
    if (cuts->rows[k] >= base && cuts->rows[k] < m) local[static_cast<size_t>(cuts->rows[k] - base)] = 1;
  for (int32_t k = 0; k < mipdata_local_impl_count(impls); ++k)
    if (impls->rows[k] >= base && impls->rows[k] < m) local[static_cast<size_t>(impls->rows[k] - base)] = 1;
  if (!grow(&ids->rows, &ids->row_capacity, extra)) return ZRVERR_NO_MEMORY;
  int32_t global = 0;
  for (int32_t r = 0; r < extra; ++r)
    if (!local[static_cast<size_t>(r)]) ids->rows[global++] = base + r;
  ids->row_count = global;
  if (global < ids->count) {
    // Rows were deleted: what was recorded no longer names a prefix.
    restart(ids);
    ids->row_count = global;
  }
  const int32_t fresh = global - ids->count;
  if (fresh == 0 && !ids->merged) return 0;
  if (!grow(&ids->slots, &ids->capacity, global)) return ZRVERR_NO_MEMORY;
  // The rows to look up, increasing: after a merge the unknown ones, then
  // the new ones.
  std::vector<int32_t> which, rows;
  if (ids->merged)
    for (int32_t g = 0; g < ids->count; ++g)
      if (ids->slots[g] < 0) which.push_back(g);
  for (int32_t g = ids->count; g < global; ++g) which.push_back(g);
  rows.reserve(which.size());
  for (int32_t g : which) rows.push_back(ids->rows[g]);
  std::vector<int32_t> found(which.size(), -1);
  if (set) {
    if (int st = cutpool_set_find_rows(env, node_lp, static_cast<int32_t>(rows.size()), rows.data(), set,
                                       found.data()))
      return st;
  }
  for (size_t k = 0; k < which.size(); ++k) {
    const int32_t g = which[k];
    if (g < ids->count && found[k] >= 0) ids->changed_below = std::min(ids->changed_below, g);
    ids->slots[g] = found[k];
  }
  ids->count = global;
  ids->merged = 0;
  return 0;
}

}  // namespace

int cut_row_ids_refresh(Environment *env, Problem *node_lp, CutPoolSet *set, const LocalCutList *cuts,
                        const LocalImplicationList *impls, CutRowIds *ids) {
  if (!ids || !lp_is_valid(node_lp)) return ZRVERR_NULL_POINTER;
  try {
    return refresh(env, node_lp, set, cuts, impls, ids);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
}

CutRowIdSnapshot *cut_row_ids_share(CutRowIds *ids) {
  if (!ids) return nullptr;
  CutRowIdSnapshot *old = ids->snapshot;
  const bool appended = old && ids->changed_below >= old->count && ids->count >= old->count;
  if (!appended || old->count < ids->count) {
    // A segment over the latest snapshot for the appended rows, or a whole
    // copy when rows it names changed or its chain is deep.
    const bool segment = appended && old->depth < kMaxDepth;
    const int32_t first = segment ? old->count : 0;
    const uint64_t bytes = sizeof(CutRowIdSnapshot) + sizeof(int32_t) * static_cast<uint64_t>(ids->count - first);
    auto *s = static_cast<CutRowIdSnapshot *>(mem_alloc(bytes));
    if (!s) return nullptr;
    s->refs = 1;
    s->count = ids->count;
    s->first = first;
    s->depth = segment ? old->depth + 1 : 1;
    s->lineage = ids->lineage;
    s->generation = ids->generation;
    // The record's reference to the old snapshot becomes the segment's.
    s->prev = segment ? old : nullptr;
    if (!segment) drop_snapshot(ids);
    if (ids->count > first)
      std::memcpy(s->slots, ids->slots + first, sizeof(int32_t) * static_cast<size_t>(ids->count - first));
    ids->snapshot = s;
    ids->changed_below = INT32_MAX;
  }
  __atomic_add_fetch(&ids->snapshot->refs, 1, __ATOMIC_RELAXED);
  return ids->snapshot;
}

void cut_row_ids_release(CutRowIdSnapshot **snapshot) {
  if (!snapshot || !*snapshot) return;
  CutRowIdSnapshot *s = *snapshot;
  *snapshot = nullptr;
  // Down the chain while the last reference goes.
  while (s && __atomic_sub_fetch(&s->refs, 1, __ATOMIC_ACQ_REL) == 0) {
    CutRowIdSnapshot *prev = s->prev;
    mem_free(&s);
    s = prev;
  }
}

void cut_row_ids_note_merge(MipControl *control) {
  if (control && control->cut_row_ids) control->cut_row_ids->merged = 1;
}

bool cut_row_ids_same_lineage(const CutRowIdSnapshot *snapshot, const CutRowIds *ids) {
  return snapshot && ids && snapshot->lineage == ids->lineage && snapshot->generation == ids->generation;
}

bool cut_row_ids_prefix_of(const CutRowIdSnapshot *snapshot, const CutRowIds *ids) {
  if (!snapshot || !ids || snapshot->count > ids->count) return false;
  if (snapshot->count == 0) return true;
  try {
    std::vector<int32_t> slots(static_cast<size_t>(snapshot->count));
    flatten(snapshot, slots.data());
    return std::memcmp(slots.data(), ids->slots, sizeof(int32_t) * slots.size()) == 0;
  } catch (...) {
    return false;
  }
}

int cut_row_ids_match(const CutRowIdSnapshot *snapshot, const CutRowIds *ids, int32_t *out) {
  if (!snapshot || !ids || !out) return ZRVERR_NULL_POINTER;
  try {
  std::vector<std::pair<int32_t, int32_t>> by_slot;  // (slot, LP row)
  const int32_t known = std::min(ids->count, ids->row_count);
  by_slot.reserve(static_cast<size_t>(known));
  for (int32_t g = 0; g < known; ++g)
    if (ids->slots[g] >= 0) by_slot.emplace_back(ids->slots[g], ids->rows[g]);
  std::sort(by_slot.begin(), by_slot.end());
  flatten(snapshot, out);
  for (int32_t g = 0; g < snapshot->count; ++g) {
    const int32_t slot = out[g];
    out[g] = -1;
    if (slot < 0) continue;
    auto it = std::lower_bound(by_slot.begin(), by_slot.end(), std::make_pair(slot, INT32_MIN));
    if (it != by_slot.end() && it->first == slot) out[g] = it->second;
  }
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

void cut_row_ids_free(CutRowIds **ids) {
  if (!ids || !*ids) return;
  CutRowIds *r = *ids;
  drop_snapshot(r);
  mem_free(&r->slots);
  mem_free(&r->rows);
  mem_free(ids);
}
