// Shared slots: the set, share and release protocols and the per-slot table
// of destructors and deep copies.
#include "mip/run/shared_slots.h"

#include <cstring>

#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"

namespace {

void free_array(Environment *, void *content) { mem_free(&content); }

int copy_array(Environment *, const void *src, int64_t bytes, void **out) {
  *out = nullptr;
  if (bytes <= 0) return 0;
  void *c = mem_alloc(static_cast<uint64_t>(bytes));
  if (!c) return ZRVERR_NO_MEMORY;
  std::memcpy(c, src, static_cast<size_t>(bytes));
  *out = c;
  return 0;
}

void free_varlocks(Environment *, void *content) {
  auto *locks = static_cast<VarLocks *>(content);
  mipdata_varlocks_free(&locks);
}

constexpr SlotOps kArrayOps = {free_array, copy_array};
// The variable locks are rebuilt from the copy's problem by the worker copy,
// not copied; the slot table only frees them.
constexpr SlotOps kVarLockOps = {free_varlocks, nullptr};

bool is_array(int32_t id) {
  switch (id) {
    case MIP_SLOT_ROWCLASS_A: case MIP_SLOT_ROWCLASS_B: case MIP_SLOT_NOGOOD_DATA: case MIP_SLOT_ROW_DOUBLES:
    case MIP_SLOT_NOGOOD_INDEX: case MIP_SLOT_NOGOOD_BEGINS: case MIP_SLOT_NOGOOD_INDICES:
    case MIP_SLOT_NOGOOD_VALUES: case MIP_SLOT_INT_ARRAY: case MIP_SLOT_ROW_BEGINS: case MIP_SLOT_ROW_ENDS:
    case MIP_SLOT_ROW_FULL_ENDS: case MIP_SLOT_ROW_INDICES: case MIP_SLOT_ROW_VALUES: case MIP_SLOT_ROW_NORMS:
    case MIP_SLOT_CTYPES: case MIP_SLOT_CTYPES_EXT: case MIP_SLOT_ROWWISE_A: case MIP_SLOT_ROWWISE_B:
    case MIP_SLOT_ROWWISE_C: case MIP_SLOT_ROWWISE_D:
      return true;
    default:
      return false;
  }
}

// Operations installed by the owners of record slots; written at start, before
// any run, and only read afterwards.
SlotOps g_installed[MIP_SLOT_COUNT];

bool valid_id(int32_t id) { return id >= 0 && id < MIP_SLOT_COUNT; }

// Step 1 of the set protocol: give the share back to the source.
void drop_share(SharedSlot *slot) {
  SharedSlot *src = slot->source;
  pthread_mutex_lock(&src->mutex);
  --src->share_count;
  pthread_mutex_unlock(&src->mutex);
  slot->source = nullptr;
  slot->share_count = 0;
}

void destroy_content(Environment *env, SharedSlot *slot, int32_t id) {
  if (!slot->content) return;
  const SlotOps *ops = mipdata_slot_ops(id);
  if (ops && ops->destroy) ops->destroy(env, slot->content);
}

// The first steps of the set and release protocols: a sharing slot gives its
// share back (the content stays with its owner), an owning one destroys it.
void give_up_content(Environment *env, SharedSlot *slot, int32_t id) {
  if (slot->source) {
    drop_share(slot);
  } else {
    destroy_content(env, slot, id);
  }
}

}  // namespace

bool mipdata_slot_is_array(int32_t id) { return is_array(id); }

int mipdata_slot_install_ops(int32_t id, const SlotOps *ops) {
  if (!valid_id(id) || is_array(id) || id == MIP_SLOT_VARLOCKS) return ZRVERR_BAD_ARGUMENT;
  g_installed[id] = ops ? *ops : SlotOps{};
  return 0;
}

const SlotOps *mipdata_slot_ops(int32_t id) {
  if (!valid_id(id)) return nullptr;
  if (is_array(id)) return &kArrayOps;
  if (id == MIP_SLOT_VARLOCKS) return &kVarLockOps;
  return &g_installed[id];
}

int mipdata_slot_mutex_init(SharedSlot *slot) {
  slot->initialised = nullptr;
  if (pthread_mutex_init(&slot->mutex, nullptr) != 0) return 1234;
  slot->initialised = &slot->mutex;
  return 0;
}

void mipdata_slot_mutex_destroy(SharedSlot *slot) {
  if (slot->initialised == &slot->mutex) pthread_mutex_destroy(&slot->mutex);
  slot->initialised = nullptr;
}

int mipdata_slot_set(Environment *env, SharedSlot *slot, int32_t id, void *content, int64_t bytes) {
  give_up_content(env, slot, id);
  slot->content = content;
  slot->view = content;
  slot->bytes = content ? bytes : 0;
  return 0;
}

void mipdata_slot_share(SharedSlot *dst, SharedSlot *src) {
  if (!src || !src->content) return;
  pthread_mutex_lock(&src->mutex);
  ++src->share_count;
  dst->content = src->content;
  dst->view = src->content;
  dst->bytes = src->bytes;
  dst->source = src;
  dst->share_count = 0;
  pthread_mutex_unlock(&src->mutex);
}

void mipdata_slot_release(Environment *env, SharedSlot *slot, int32_t id) {
  give_up_content(env, slot, id);
  slot->content = nullptr;
  slot->view = nullptr;
  slot->bytes = 0;
}

int mipdata_slot_copy(Environment *env, SharedSlot *dst, const SharedSlot *src, int32_t id) {
  if (!src->content) return 0;
  const SlotOps *ops = mipdata_slot_ops(id);
  if (!ops || !ops->copy) return 0;  // left empty in an independent copy
  void *c = nullptr;
  if (int st = ops->copy(env, src->content, src->bytes, &c)) return st;
  return mipdata_slot_set(env, dst, id, c, c ? src->bytes : 0);
}

int32_t mipdata_slot_share_count(SharedSlot *slot) {
  pthread_mutex_lock(&slot->mutex);
  int32_t c = slot->share_count;
  pthread_mutex_unlock(&slot->mutex);
  return c;
}

int mipdata_slots_create(SharedSlots **out) {
  *out = nullptr;
  auto *s = static_cast<SharedSlots *>(mem_calloc(1, sizeof(SharedSlots)));
  if (!s) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < MIP_SLOT_COUNT; ++i) {
    if (int st = mipdata_slot_mutex_init(&s->slot[i])) {
      mipdata_slots_free(nullptr, &s);
      return st;
    }
  }
  *out = s;
  return 0;
}

void mipdata_slots_free(Environment *env, SharedSlots **slots) {
  if (!slots || !*slots) return;
  SharedSlots *s = *slots;
  for (int32_t i = 0; i < MIP_SLOT_COUNT; ++i) {
    mipdata_slot_release(env, &s->slot[i], i);
    mipdata_slot_mutex_destroy(&s->slot[i]);
  }
  mem_free(slots);
}
