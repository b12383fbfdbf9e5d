// Small shared helpers of the presolve files: infinity tests, the activity
// contribution of one matrix entry, the outward rounding of bounds, typed
// reallocation, the message switch and the tick counter of a run.
//
// Callers: every presolve source file (never outside presolve/).
#pragma once
#include <cmath>
#include <cstdint>

#include "presolve/driver/presolve.h"
#include "runtime/core.h"

inline bool pre_lb_inf(double lb) { return lb <= -PRE_INF; }
inline bool pre_ub_inf(double ub) { return ub >= PRE_INF; }

// Bounds widened outward by one relative rounding step, so that activity sums
// built from them never claim more than exact arithmetic allows.
inline double pre_round_up(double u) { return u > 0 ? u * 1.0000000000000002 : u * 0.9999999999999997; }
inline double pre_round_down(double l) { return l > 0 ? l * 0.9999999999999997 : l * 1.0000000000000002; }

// Adds (sign +1) or takes out (sign -1) the contribution of entry a of a
// column with bounds [lb, ub] to the activity bounds of row r. A positive
// coefficient reaches the maximum through ub and the minimum through lb; a
// zero or negative one the other way round. An infinite bound moves the
// row's infinity count instead of the finite sum.
inline void pre_activity_term(PresolveData *pd, int32_t r, double a, double lb, double ub, int sign) {
  const double hi = a > 0 ? ub : lb;  // bound reaching the maximum
  const double lo = a > 0 ? lb : ub;  // bound reaching the minimum
  if (a > 0 ? pre_ub_inf(hi) : pre_lb_inf(hi))
    pd->row_max_inf[r] += sign;
  else
    pd->row_max_act[r] += sign * a * hi;
  if (a > 0 ? pre_lb_inf(lo) : pre_ub_inf(lo))
    pd->row_min_inf[r] += sign;
  else
    pd->row_min_act[r] += sign * a * lo;
}

// Reallocates an array to n elements of T (at least one), keeping contents.
// 0, or 1001 with the old array left in place.
template <class T> int pre_realloc(T **array, int64_t n) {
  if (n < 1) n = 1;
  void *p = mem_realloc(*array, static_cast<uint64_t>(n) * sizeof(T));
  if (!p) return ZRVERR_NO_MEMORY;
  *array = static_cast<T *>(p);
  return 0;
}

// Allocates n zeroed elements of T (at least one); null on failure.
template <class T> T *pre_calloc(int64_t n) {
  return static_cast<T *>(mem_calloc(static_cast<uint64_t>(n < 1 ? 1 : n), sizeof(T)));
}
// The same into *p: true when the elements were had.
template <class T> bool pre_take(T **p, int64_t n) { return (*p = pre_calloc<T>(n)) != nullptr; }

// Faults in a large block at once (large pages where the kernel grants
// them) before it is written through, which costs far less than one fault
// per page; nothing for a block under 2 MB or when the kernel refuses.
void pre_prefault(void *p, uint64_t bytes);

// The results channel when presolve findings are printed: parameter 1043 on
// and a problem that is its own root. Null otherwise.
Channel *pre_findings_channel(Environment *env, const PresolveData *pd);
// The results channel when summary and progress lines are printed.
Channel *pre_summary_channel(Environment *env);
// Names of rows and columns of the working problem for messages.
const char *pre_row_name(Environment *env, const PresolveData *pd, int32_t row);
const char *pre_col_name(Environment *env, const PresolveData *pd, int32_t col);

// Names in a pool with reserved room: the first free byte behind the last of
// count names, and a name prefix + number written at `at` into *slot (the
// next free byte returned; nothing written when the room is used up).
char *pre_names_end(char **names, int32_t count, char *pool);
char *pre_append_name(char *pool, int64_t pool_size, char **slot, char *at, const char *prefix, long long number);

// Primal reductions allowed (REDUCE 1 or 3), dual reductions (REDUCE 2 or 3).
inline bool pre_primal_ok(const PresolveData *pd) { return (pd->reduce & 1) != 0; }
inline bool pre_dual_ok(const PresolveData *pd) { return pd->reduce >= 2; }

// In debug builds with presolve_debug_checks set, checks the activity
// invariant of the working problem after a primitive and aborts with the row
// that differs; nothing otherwise.
void pre_debug_check_activity(const PresolveData *pd);
// Holds the check off while a primitive is half done (a row being removed
// hands its emptied columns on before it is marked removed itself).
extern thread_local int pre_debug_check_paused;
struct PreCheckPause {
  PreCheckPause() { ++pre_debug_check_paused; }
  ~PreCheckPause() { --pre_debug_check_paused; }
  PreCheckPause(const PreCheckPause &) = delete;
  PreCheckPause &operator=(const PreCheckPause &) = delete;
};
