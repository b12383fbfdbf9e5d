// What bound propagation asks of the thread's conflict store. The store
// lives in a higher folder; its owner installs these operations when the
// library loads. While they are unset no store exists, every store pointer
// handed to propagation is null, and nothing here is called.
#pragma once
#include <cstdint>

struct ConflictStore;
struct ConflictPool;
struct PropQueue;
struct TickCounter;

struct PropConflictOps {
  // A bound of column changed: kind 'L' (lower raised) or 'U' (upper
  // lowered).
  void (*note_tightening)(ConflictStore *store, int32_t col, char kind);
};
extern PropConflictOps prop_conflict_ops;
