// Core records and helpers shared by every subsystem: the environment record,
// the aligned allocator, deterministic work counters and status reporting.
#pragma once

// A stand-in definition for an operation whose owner lives in a higher layer
// or is not built yet: the owner's definition replaces it at link time.
#define ZRV_WEAK __attribute__((weak))
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/status_codes.h"

struct Environment;
struct Channel;
struct Problem;
struct NetworkProblem;
struct Stream;
struct LimitRecord;
struct BlockCache;
struct ApiDispatchRoot;
struct ParamOverlay;

// ---------------------------------------------------------------------------
// Magic words of an environment handle (bytes from the most significant down).
constexpr uint32_t ENV_MAGIC = 0x5A725665u;         // "ZrVe"
constexpr uint32_t ENV_MAGIC2_LOCAL = 0x566F4465u;  // "VoDe"
constexpr uint32_t ENV_MAGIC2_REMOTE = 0x52654D6Fu; // "ReMo"

// Kinds of objects attached to an environment.
enum EnvObjectKind : int32_t {
  ENV_OBJ_PROBLEM = 1,
  ENV_OBJ_CHANNEL = 2,
  ENV_OBJ_CHILD_ENV = 3,
  ENV_OBJ_NETWORK = 4,
};

struct EnvObjectNode {
  int32_t kind;
  void *object;
  EnvObjectNode *next;
};

// ---------------------------------------------------------------------------
// Deterministic work counters. 2^20 units make one tick.
struct TickCounter {
  uint64_t count;
  int32_t shift;
#ifndef NDEBUG
  // Builds with assertions: the thread that alone may charge the counter
  // while a team member runs on it. The tag holds only while `owner_key`
  // equals `owner ^ TICK_OWNER_KEY`, so a counter in unzeroed memory is
  // never taken for an owned one. Both start at 0 (no owner), also in the
  // brace initializations that name only the count and the shift.
  uintptr_t owner = 0;
  uintptr_t owner_key = 0;
#endif
};

struct TickStack {
  TickCounter *current;
  TickCounter *owned;
  TickCounter *saved[128];
  int64_t depth;
};

constexpr uint64_t TICK_UNITS_PER_TICK = 1ull << 20;
constexpr uint64_t TICK_NO_LIMIT = ~0ull;

// Charges n units of work: count += n << shift (modulo 2^64). Only the owning
// thread charges a counter, but other threads may read it, so the sum is
// loaded and stored with relaxed atomics (plain moves on x86-64).
#ifndef NDEBUG
constexpr uintptr_t TICK_OWNER_KEY = 0x9E3779B97F4A7C15ull;
// The calling thread's tag: the address of a byte of its own.
inline uintptr_t tick_thread_tag() {
  static thread_local char tag;
  return reinterpret_cast<uintptr_t>(&tag);
}
// Tags c as charged by the calling thread alone (own = true) or by any thread.
inline void tick_set_owner(TickCounter *c, bool own) {
  c->owner = own ? tick_thread_tag() : 0;
  c->owner_key = c->owner ^ TICK_OWNER_KEY;
}
inline bool tick_owned_elsewhere(const TickCounter *c) {
  return c->owner && c->owner_key == (c->owner ^ TICK_OWNER_KEY) && c->owner != tick_thread_tag();
}
// Reports a charge from a thread that does not own the counter, then aborts,
// unless a handler set by tick_set_owner_fault takes the report.
using TickOwnerFault = void (*)(const TickCounter *c);
[[gnu::cold]] void tick_owner_fault(const TickCounter *c);
TickOwnerFault tick_set_owner_fault(TickOwnerFault handler);
#endif

inline void tick_add(TickCounter *c, uint64_t n) {
#ifndef NDEBUG
  if (tick_owned_elsewhere(c)) tick_owner_fault(c);
#endif
  uint64_t sum = __atomic_load_n(&c->count, __ATOMIC_RELAXED) + (n << (static_cast<unsigned>(c->shift) & 63u));
  __atomic_store_n(&c->count, sum, __ATOMIC_RELAXED);
}

// The process-wide counter for code with no environment at hand.
TickCounter *tick_default_counter();

// ---------------------------------------------------------------------------
// The environment record. Field order is part of the handle layout.
struct ThreadHooks;

struct Environment {
  uint32_t magic;
  const ApiDispatchRoot *dispatch_root;
  Environment *self;
  uint32_t magic2;
  ThreadHooks *thread_hooks;
  Environment *self_check;
  int32_t clone_count;
  Environment **clones;
  BlockCache *block_cache;
  unsigned char *param_general;
  unsigned char *param_mip;
  unsigned char *param_barrier;
  unsigned char *param_qp;
  unsigned char *param_network;
  Channel *chan_error;
  Channel *chan_warning;
  Channel *chan_results;
  Channel *chan_log;
  Environment *parent;
  int32_t child_count;
  int32_t callback_state;
  void *guard_lock;
  int32_t thread_number;
  int64_t rand_state;
  int64_t rand_seed;
  char name_scratch_col[17];
  char name_scratch_row[119];
  char msg_buffer[1024];
  int32_t error_index[479];
  int32_t cpu_count;
  EnvObjectNode *objects;
  int32_t objects_active;
  const char *version_text;
  char *product_tag;
  double lock_wait_total;
  LimitRecord *limits;
  void **gc_handlers;
  int32_t gc_handler_count;
  int (*terminate_func)(Environment *, void *);
  void *terminate_handle;
  int (*pause_func)(Environment *, Problem **, int64_t, void *);
  void *pause_handle;
  Problem *current_lp;
  NetworkProblem *current_net;
  TickStack *ticks;
  void *team;
  int32_t team_depth;
  uint64_t tick_offset;
  void *api_converter;
  int32_t api_ascii_ok;
  void *vmc;
  // The parameter blocks the library's own readers use: the five blocks above
  // while no run overlay is active, else the innermost overlay's copies
  // (runtime/param_overlay.h).
  unsigned char *param_read[5];
  ParamOverlay *param_overlay;
};

// The counter that work on this environment is charged to now.
inline TickCounter *env_counter(Environment *env) {
  return (env && env->ticks && env->ticks->current) ? env->ticks->current : tick_default_counter();
}

// ---------------------------------------------------------------------------
// Aligned allocator: 16-byte aligned blocks; the byte before a block holds the
// distance back to the system allocation. Free through the pointer's address.
void *mem_alloc(uint64_t n);
void *mem_calloc(uint64_t count, uint64_t size);
void *mem_realloc(void *block, uint64_t n);
void *mem_alloc_aligned(uint64_t alignment, uint64_t n);
// The same, zeroed.
void *mem_calloc_aligned(uint64_t alignment, uint64_t n);
void mem_free_ptr(void **pblock);
// Test-only failure injection: after mem_fail_after(n) with n >= 1 the n-th
// following allocation made on the calling thread (mem_alloc, mem_calloc,
// mem_realloc, mem_alloc_aligned, mem_calloc_aligned) returns null, once;
// n = 0 disarms. Returns the countdown it replaced: 0 when the earlier
// injection fired or none was armed. Other threads are never affected. Not
// part of the exported interface (the library's export map names only the C
// functions).
int64_t mem_fail_after(int64_t n);
template <class T> inline void mem_free(T **pblock) { mem_free_ptr(reinterpret_cast<void **>(pblock)); }
template <class T> inline void mem_free_widened(T **pblock) { mem_free_ptr(reinterpret_cast<void **>(pblock)); }
// An array of count elements (at least one) from mem_alloc, released when
// the owner goes out of scope; data is null when the allocation failed.
template <class T> struct MemArray {
  T *data = nullptr;
  explicit MemArray(int64_t count) {
    data = static_cast<T *>(mem_alloc(static_cast<uint64_t>(count > 1 ? count : 1) * sizeof(T)));
  }
  MemArray(const MemArray &) = delete;
  MemArray &operator=(const MemArray &) = delete;
  ~MemArray() { mem_free(&data); }
};

// Several arrays in one allocation, each starting on a 16-byte boundary:
// add() lists an array and the pointer that receives it, allocate() makes
// the block once and sets every listed pointer (false when the allocation
// failed or more than kMaxArrays were listed). The block is released with
// the owner.
class MemSlab {
 public:
  static constexpr int kMaxArrays = 32;
  MemSlab() = default;
  MemSlab(const MemSlab &) = delete;
  MemSlab &operator=(const MemSlab &) = delete;
  ~MemSlab() { mem_free_ptr(&block_); }

  template <class T> void add(T **where, uint64_t count) {
    if (count_ == kMaxArrays) {
      overflow_ = true;
      return;
    }
    slots_[count_++] = {reinterpret_cast<void **>(where), bytes_};
    bytes_ += ((count > 0 ? count : 1) * sizeof(T) + 15) & ~uint64_t(15);
  }
  bool allocate() {
    if (overflow_ || block_) return false;
    block_ = mem_alloc(bytes_ > 0 ? bytes_ : 1);
    if (!block_) return false;
    for (int k = 0; k < count_; ++k) *slots_[k].where = static_cast<unsigned char *>(block_) + slots_[k].offset;
    return true;
  }

 private:
  struct Slot {
    void **where;
    uint64_t offset;
  };
  void *block_ = nullptr;
  Slot slots_[kMaxArrays];
  int count_ = 0;
  bool overflow_ = false;
  uint64_t bytes_ = 0;
};
// Sums k arrays given as (element size, count) pairs, each rounded up to 16
// bytes. Returns 1 with the sum, or 0 with all ones on overflow.
int mem_sizeof_arrays(uint64_t *out, int k, ...);
int mem_widen_int_array(int64_t **out, const int32_t *src, int64_t n);
int mem_widen_int_array_into(int64_t **out, const int32_t *src, int64_t capacity, int64_t n, int allocate);
int mem_narrow_long_array(int64_t **wide, int32_t *dst, int64_t n);
int util_long_to_int(int64_t v, int32_t *out);

// Prints a positive status on the environment's error channel as the boundary
// report ("ZARNO Error %5d: " + text + ".\n"); negative statuses were printed
// already. Returns the absolute value of the status.
int err_report_env(Environment *env, int status);
// "ZARNO Error %5d: <text>.\n" for the code, built in env->msg_buffer, for use
// as a printf format by code that fills the text's placeholders.
const char *err_get_message(Environment *env, int code);

// Formatted output to every destination of a channel; at most 2047 bytes.
int msg_printf(Channel *channel, const char *format, ...) __attribute__((format(printf, 2, 3)));
int msg_vprintf(Channel *channel, const char *format, va_list ap);
