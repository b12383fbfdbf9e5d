// Shared slots of a MIP solve record: large, read-mostly contents (row-wise
// form, implication table, nogood pools, column types, row classes, cone and
// boolean-quadric data) that a worker copy shares with its source instead of
// copying.
//
// A slot is empty, owning (content set, no source) or sharing (source set).
// Three protocols move it between these states:
//   set      drop the share (or destroy the owned content), then install the
//            new content as owned;
//   share    an empty slot of a new copy takes the source slot's content and
//            the source's share count rises by one;
//   release  drop the share or destroy the owned content, then clear.
// The share count is bookkeeping: nothing waits for it or refuses to free on
// it. The record that owns a content outlives every copy that shares it; the
// run's code keeps that order.
//
// Locking: a slot's mutex guards only its share count and the copy of the
// pointers. A record's lock is taken before slot mutexes, and no other lock is
// taken while a slot mutex is held.
//
// Each slot number has its destructor and deep copy in one table. Plain
// arrays are freed and copied byte for byte (the slot keeps their length);
// records of other subsystems use the operations their owner installs at
// start (mipdata_slot_install_ops); a slot whose owner installed nothing
// holds no content, since only that owner sets it.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "runtime/core.h"

// The 32 slots of a record, in record order.
enum MipSlotId : int32_t {
  MIP_SLOT_ROWCLASS_A = 0,    // m int32 per row (row classification)
  MIP_SLOT_ROWCLASS_B,        // 16 int32
  MIP_SLOT_NOGOOD_DATA,       // m doubles of the nogood builder
  MIP_SLOT_ROW_DOUBLES,       // m doubles
  MIP_SLOT_NOGOOD_POOL,       // ConflictPool
  MIP_SLOT_NOGOOD_INDEX,      // int32 entries; shared or copied only with slot NOGOOD_POOL
  MIP_SLOT_NOGOOD_BEGINS,     // n + 1 int64 offsets of a column-wise matrix
  MIP_SLOT_NOGOOD_INDICES,    // int32 row indices
  MIP_SLOT_NOGOOD_VALUES,     // doubles
  MIP_SLOT_INT_ARRAY,         // n int32
  MIP_SLOT_MCF,               // multi-commodity-flow separator data; never deep-copied
  MIP_SLOT_COVER_ENUM,        // enumerated covers; never deep-copied
  MIP_SLOT_RC_ROW,            // reduced-cost row; never deep-copied
  MIP_SLOT_DOMINANCE,         // dominance data; never deep-copied
  MIP_SLOT_VARLOCKS,          // VarLocks; a deep copy rebuilds them from the copy's problem
  MIP_SLOT_IMPLICATIONS,      // implication table
  MIP_SLOT_LATTICE,           // column lattice
  MIP_SLOT_GUBLINKS,          // GUB links
  MIP_SLOT_ROW_BEGINS,        // row-wise form: m + 1 int64
  MIP_SLOT_ROW_ENDS,          // m int64: end of each row's column entries
  MIP_SLOT_ROW_FULL_ENDS,     // m int64: end including the slack entry
  MIP_SLOT_ROW_INDICES,       // int32 column indices
  MIP_SLOT_ROW_VALUES,        // doubles
  MIP_SLOT_ROW_NORMS,         // m doubles
  MIP_SLOT_CTYPES,            // n column types
  MIP_SLOT_CTYPES_EXT,        // n + m: the column types, then 'C' per row slack
  MIP_SLOT_ROWWISE_A,         // further arrays of the row-wise form
  MIP_SLOT_ROWWISE_B,
  MIP_SLOT_ROWWISE_C,
  MIP_SLOT_ROWWISE_D,
  MIP_SLOT_CONE,              // second-order-cone data of the MIP
  MIP_SLOT_BQP,               // boolean-quadric data
  MIP_SLOT_COUNT
};

struct SharedSlot {
  pthread_mutex_t mutex;           // guards share_count
  pthread_mutex_t *initialised;    // &mutex once initialised, else null
  SharedSlot *source;              // slot of another record whose content this one shares
  int32_t share_count;             // copies that share this slot's content now
  void *content;                   // freed by the slot's destructor only while owned
  void *view;                      // what readers use; always equal to content
  int64_t bytes;                   // byte length of an owned plain array (for the deep copy)
};

// The 32 slots of one record.
struct SharedSlots {
  SharedSlot slot[MIP_SLOT_COUNT];
};

// Destructor and deep copy of one slot number. destroy frees a content the
// slot owns (the environment gives the tick counter where a destructor
// charges work). copy makes an independent content from src (bytes: the
// slot's recorded length), or answers 0 with *out null where the slot is left
// empty in an independent copy; it returns 1001 or its own failure status.
struct SlotOps {
  void (*destroy)(Environment *env, void *content);
  int (*copy)(Environment *env, const void *src, int64_t bytes, void **out);
};

// Owners of record slots (nogood pool, implication table, lattice, ...)
// install their operations at start; plain-array slots have theirs built in
// and refuse an install (ZRVERR_BAD_ARGUMENT), as does an id out of range.
int mipdata_slot_install_ops(int32_t id, const SlotOps *ops);
const SlotOps *mipdata_slot_ops(int32_t id);
// True for the slots whose content is a plain array.
bool mipdata_slot_is_array(int32_t id);

// Initialises a slot's mutex: 0, or 1234 with the marker left null.
int mipdata_slot_mutex_init(SharedSlot *slot);
// Destroys the mutex when the marker points at it.
void mipdata_slot_mutex_destroy(SharedSlot *slot);

// Set protocol: installs content (bytes: its length when the slot holds a
// plain array, else 0) as the slot's owned content. Returns 0 or the status
// of releasing the old content; the new content is installed either way.
int mipdata_slot_set(Environment *env, SharedSlot *slot, int32_t id, void *content, int64_t bytes);
// Share protocol: the empty slot dst takes a share of src's content; nothing
// when src holds no content.
void mipdata_slot_share(SharedSlot *dst, SharedSlot *src);
// Release protocol: drops the share or destroys the owned content, then
// clears the slot (its mutex stays).
void mipdata_slot_release(Environment *env, SharedSlot *slot, int32_t id);
// Deep copy into the empty slot dst from src by the slot's copy operation;
// 0 when src is empty or the slot is left empty in independent copies.
int mipdata_slot_copy(Environment *env, SharedSlot *dst, const SharedSlot *src, int32_t id);
// The number of copies sharing the slot's content (read under its mutex).
int32_t mipdata_slot_share_count(SharedSlot *slot);

// The whole array: create initialises every mutex (1234 when one cannot be
// made: the array is then freed again, nothing kept); free releases every slot
// in slot order, destroys the mutexes and clears the pointer.
int mipdata_slots_create(SharedSlots **out);
void mipdata_slots_free(Environment *env, SharedSlots **slots);
