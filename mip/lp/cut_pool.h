// Cut pools: cutting planes and other extra rows of a MIP, stored in stable
// slots with optional duplicate detection through a hash index. Copies live in
// the pool's block storage; records marked shared are kept by reference and
// never changed or freed by a pool that receives them.
#pragma once
#include <cstdint>
#include "mip/run/cut_types.h"
#include "runtime/core.h"
#include "runtime/mt/locks.h"

struct BlockPool;
struct HashIndex;
struct CutPoolSet;

// Sense of a cut row. Its own type, so that a sense and a right-hand side
// passed in the wrong order do not compile.
enum class CutSense : char { Less = 'L', Greater = 'G', Equal = 'E' };

// Charges work to a caller's tick counter, or the process-wide one without.
inline void cutpool_charge(TickCounter *tc, uint64_t units) { tick_add(tc ? tc : tick_default_counter(), units); }

// The letter of each cut-type code, which starts the names of cut rows.
extern const char kCutTypeLetters[CUT_TYPE_COUNT + 1];
// Family name of a cut-type code, as the node log prints it; null outside 0..27.
const char *cut_type_name(int32_t type);

struct Cut {
  double rhs;
  int32_t tag;  // carried for the producer; -1 marks a deleted cut
  int32_t nnz;
  int32_t *indices;
  double *values;
  uint8_t shared;  // 1: referenced elsewhere; a pool neither changes nor frees it
  uint8_t type;    // cut-type code 0..27
  char sense;      // 'L', 'G' or 'E'
  uint8_t local;   // 1: holds only in a subtree of the search; never matched
                   // with a cut of another right-hand side, never made active
};

// Duplicate-detection modes.
constexpr int32_t CUTPOOL_NO_INDEX = -2;
constexpr int32_t CUTPOOL_EXACT = -1;
constexpr int32_t CUTPOOL_SCALED = 0;
constexpr int32_t CUTPOOL_SCALED_TIGHTEN = 1;

struct CutPool {
  RwLock lock;
  int32_t count;       // slots in use (live, deleted and emptied)
  int32_t duplicates;  // insertions recognised as duplicates
  int32_t deleted;     // deleted since the last compaction
  int32_t capacity;
  int64_t nonzeros;
  int64_t deleted_nonzeros;
  Cut **slots;
  BlockPool *storage;
  HashIndex *hash;
  int32_t mode;
  int32_t shared_cuts;  // copies marked shared; storage kept on clear
  CutPool *owner;       // takes over the storage when this pool is freed
  int32_t live_per_type[CUT_TYPE_COUNT];
};

int cutpool_create(Environment *env, int32_t cuts, int64_t nonzeros, int32_t mode, int32_t shared_cuts, CutPool *owner,
                   CutPool **out);
void cutpool_free(CutPool **pool);
void cutpool_clear(Environment *env, CutPool *pool);

// Normalises the caller's arrays in place, then inserts under the write lock.
int cutpool_add_cut(Environment *env, CutPool *pool, int32_t type, int32_t tag, int32_t nnz, CutSense sense,
                    double rhs, int32_t *indices, double *values, int32_t *duplicate, int32_t *slot);
int cutpool_insert_locked(Environment *env, CutPool *pool, const Cut *cut, int32_t *duplicate, int32_t *slot);
// The caller holds the write lock.
int cutpool_insert(CutPool *pool, const Cut *cut, int32_t *duplicate, int32_t *slot, TickCounter *tc);
int cutpool_insert_many(Environment *env, CutPool *pool, int32_t n, const Cut *const *cuts);

int cutpool_read_cut(Environment *env, CutPool *pool, int32_t slot, int32_t *type, int32_t *tag, int32_t *nnz,
                     double *rhs, char *sense, int32_t *indices, double *values);
int cutpool_get_cut(const CutPool *pool, int32_t slot, Cut **out);
int32_t cutpool_live_count(const CutPool *pool);
int32_t cutpool_duplicate_count(const CutPool *pool);
int64_t cutpool_live_nonzeros(const CutPool *pool);

// Violation of a cut at x: activity - rhs, or |activity - rhs| for 'E'.
double cut_violation(const Cut *cut, const double *x);
int cutpool_separate_violated(Environment *env, CutPool *source, const double *x, int32_t cut_limit,
                              int64_t nonzero_limit, CutPoolSet *set, double tolerance, int32_t thread,
                              int32_t *added, int64_t *nonzeros_added);
int cutpool_all_satisfied(Environment *env, CutPool *pool, const double *x, double tolerance);

void cutpool_delete_cut(Environment *env, CutPool *pool, int32_t slot);
int cutpool_delete_list(Environment *env, CutPool *pool, int32_t n, const int32_t *slots);
int cutpool_truncate(Environment *env, CutPool *pool, int32_t first);
void cutpool_compact(Environment *env, CutPool *pool);
// Builds a fresh index of every slot (capacity max(slot capacity, 5000)).
int cutpool_rebuild_hash(CutPool *pool, TickCounter *tc);
int cutpool_set_mode(CutPool *pool, int32_t mode, TickCounter *tc);
int cutpool_clone(Environment *env, const CutPool *source, int32_t detach, int32_t shared_cuts, CutPool **out);
int cutpool_sync_pair(CutPool *a, CutPool *b, int32_t *position, TickCounter *tc);
int cutpool_import_new(Environment *env, CutPool *target, CutPool *source, CutPoolSet *set, int32_t *position,
                       int32_t copy, int32_t *added);
int cutpool_import_active(Environment *env, CutPool *target, CutPoolSet *set, int32_t first, int32_t *slot_count,
                          int32_t copy);

// Drops coefficients of magnitude 1e-13 or less, sorts by column and scales the
// row and rhs by 1/largest magnitude; returns that divisor (1 for an empty row).
double cut_normalize(double *rhs, int32_t *nnz, int32_t *indices, double *values, TickCounter *tc);
// A heap record pointing at the given arrays.
int cut_make(Cut **out, int32_t type, int32_t tag, CutSense sense, int32_t nnz, int32_t *indices, double rhs,
             double *values);
void cut_free(Cut **cut);
