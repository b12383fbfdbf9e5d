// Work arrays of fixed lengths kept for reuse by the MIP code, and the
// variable locks of a problem.
//
// The scratch pool of a control record keeps free lists of column-sized
// double and int arrays and of set-sized int arrays, so that branching,
// heuristics, propagation, cut generation and conflict analysis take a work
// array from a list in every node instead of allocating one. A free array is
// linked into its list through its own first 8 bytes, hence the minimum
// sizes. One control record, one thread: no locking.
//
// The variable locks count for every column the rows that forbid decreasing
// it and the rows that forbid increasing it.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipControl;
struct Problem;

struct ScratchPool {
  int32_t columns;       // n: column count of the problem the control record was made for
  int32_t sets;          // s: its special ordered sets
  void *free_dbl;        // double arrays of n entries
  void *free_int;        // int arrays of n entries
  void *free_int2;       // a second list of int arrays of n entries
  void *free_set_int;    // int arrays of s entries
  void *free_set_long;   // 64-bit int arrays of s entries
  int64_t dbl_size;      // 8 max(n, 1) bytes
  int64_t int_size;      // 4 max(n, 2) bytes
  int64_t int2_size;
  int64_t set_int_size;  // 4 max(s, 2) bytes
  int64_t set_long_size; // 8 max(s, 1) bytes
};

// Creates the pool of a control record with empty lists; ZRVERR_NO_MEMORY without memory.
int mip_scratch_create(MipControl *control, int32_t nrows, int32_t ncols, int32_t nsets);
// Frees every array on the lists and the pool; the pointer becomes null.
void mip_scratch_free(ScratchPool **pool);

// An array of m entries from the matching list: none when the request's size
// differs from the list's (the caller then allocates its own) or memory runs
// out. Contents are not cleared.
double *mip_scratch_get_dbl(MipControl *control, int64_t m);
int32_t *mip_scratch_get_int(MipControl *control, int64_t m);
int32_t *mip_scratch_get_int2(MipControl *control, int64_t m);
int32_t *mip_scratch_get_sos_int(MipControl *control, int64_t m);
int64_t *mip_scratch_get_sos_long(MipControl *control, int64_t m);
// Gives an array of m entries back: when its size matches the list it goes
// to the head of the list and *array becomes null; otherwise nothing happens
// and the caller frees its own array.
void mip_scratch_put_dbl(MipControl *control, double **array, int64_t m);
void mip_scratch_put_int(MipControl *control, int32_t **array, int64_t m);
void mip_scratch_put_int2(MipControl *control, int32_t **array, int64_t m);
void mip_scratch_put_sos_int(MipControl *control, int32_t **array, int64_t m);
void mip_scratch_put_sos_long(MipControl *control, int64_t **array, int64_t m);
// The column count the pool's arrays are made for; 0 without a pool.
int64_t mip_scratch_columns(const MipControl *control);

// A work array of the control record's scratch pool, or an own allocation
// when the pool cannot give one of at least `need` entries; back to the
// pool (or freed) at the end of the scope. data is null only when memory
// ran out.
template <class T> struct ScratchArray {
  MipControl *control = nullptr;
  T *data = nullptr;
  int64_t size = 0;  // the pool's length when pooled, 0 for an own array
  T *(*get)(MipControl *, int64_t) = nullptr;
  void (*put)(MipControl *, T **, int64_t) = nullptr;

  ScratchArray(MipControl *c, int64_t need, T *(*g)(MipControl *, int64_t), void (*p)(MipControl *, T **, int64_t))
      : control(c), get(g), put(p) {
    const int64_t columns = mip_scratch_columns(c);
    if (columns > 0 && columns >= need) {
      size = columns;
      data = get(c, size);
    }
    if (!data) {
      size = 0;
      data = static_cast<T *>(mem_alloc(sizeof(T) * static_cast<uint64_t>(need > 1 ? need : 1)));
    }
  }
  ScratchArray(const ScratchArray &) = delete;
  ScratchArray &operator=(const ScratchArray &) = delete;
  ~ScratchArray() {
    if (size > 0) put(control, &data, size);
    mem_free(&data);
  }
};

// ---------------------------------------------------------------------------
// Variable locks: one block holding the record and its two arrays.
struct VarLocks {
  int32_t *down;      // per column: rows that forbid decreasing it
  int32_t *up;        // per column: rows that forbid increasing it
  int32_t one_sided;  // columns with no down lock or no up lock
};

// Builds the locks from the problem's matrix and row senses; ZRVERR_NO_MEMORY without
// memory, 1009 for an invalid problem.
int mipdata_varlocks_create(VarLocks **locks, Problem *lp, TickCounter *ticks);
void mipdata_varlocks_free(VarLocks **locks);
int32_t mipdata_varlocks_down(const VarLocks *locks, int32_t j);
int32_t mipdata_varlocks_up(const VarLocks *locks, int32_t j);
bool mipdata_varlocks_no_down(const VarLocks *locks, int32_t j);
bool mipdata_varlocks_no_up(const VarLocks *locks, int32_t j);
bool mipdata_varlocks_one_sided(const VarLocks *locks, int32_t j);
int32_t mipdata_varlocks_one_sided_count(const VarLocks *locks);
