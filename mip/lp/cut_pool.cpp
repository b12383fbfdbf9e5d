// Cut pools: normalisation, duplicate detection, block storage and slots.
#include "mip/lp/cut_pool.h"
#include "mip/run/reference_point_check.h"

#include <cmath>
#include <cstring>

#include "mip/lp/cut_pool_set.h"
#include "runtime/blockpool.h"
#include "runtime/hashindex.h"
#include "runtime/sort.h"

// Stores the cuts found during a MIP run in pools that recognise duplicates, and moves cuts
// between pools. A new row is normalised, looked up in the pool's hash index, then copied into
// block storage and given the next slot; a cut marked shared is stored by pointer instead.
// Deletion marks or empties a slot, and compaction later closes the gaps, which changes slot
// numbers and forces the index to be rebuilt. Functions without an Environment argument take no
// lock, so their callers must hold the pool's lock where threads can meet.
const char kCutTypeLetters[CUT_TYPE_COUNT + 1] = "vgfqrmpdizFanoLutsIxjtvuucMB";

const char *cut_type_name(int32_t type) {
  // Indexed by type number like kCutTypeLetters, so a new type needs its entry at the same
  // position in both. A name left out at the end would read as null.
  static const char *const kNames[CUT_TYPE_COUNT] = {
      "Covers",   "GUBcuts",   "Flowcuts", "Cliques", "Fract", "MIRcuts",  "Flowpaths",  "Disjcuts",   "Impl Bds", "ZeroHalf",
      "MCF",      "Local Cov", "Tighten",  "ObjDisj", "LiftProj", "User", "Table",      "Pool",       "Local Imp", "Discard",
      "Local Cut", "GCS",      "EnumCover", "UserPurge1", "UserPurge2", "Cone", "McCormick", "BQP"};
  return type >= 0 && type < CUT_TYPE_COUNT ? kNames[type] : nullptr;
}

namespace {

// Lower bound for the size asked of the index: a pool of 100 slots still requests 5000.
constexpr int32_t kHashMinCapacity = 5000;
constexpr double kDropTolerance = 1e-13;
// Slack for the right-hand side of an empty row, and also the least gain for which a tighter
// version of a shared cut is stored separately.
constexpr double kEmptyTolerance = 1e-6;

// The index passes the address of a cut pointer, not the cut itself, hence the double indirection.
const Cut *key_cut(const void *key) { return *static_cast<const Cut *const *>(key); }

// Hashes the column indices alone, so rows that differ by a factor or in the right-hand side meet
// in one bucket and the equality function decides. This also lets cutpool_set_mode change the
// comparison without rehashing. Position matters: columns 0, 1, 2 give 1 ^ (2 << 8) ^ (3 << 16) =
// 197121, so equal rows must list their columns in the same order, as cut_normalize's sorting
// ensures.
int cut_hash(void *, const void *key, int32_t buckets) {
  const Cut *c = key_cut(key);
  uint32_t h = 0;
  for (int32_t i = 0; i < c->nnz; ++i) h ^= uint32_t(c->indices[i] + 1) << (8 * (i % 4));
  return int(h % uint32_t(buckets));
}

// A negative tag marks a deleted cut, which must match nothing even while the index still refers
// to it.
bool same_pattern(const Cut *a, const Cut *b) {
  if (!a || !b || a->tag < 0 || b->tag < 0 || a->sense != b->sense || a->nnz != b->nnz) return false;
  return std::memcmp(a->indices, b->indices, sizeof(int32_t) * size_t(a->nnz)) == 0;
}

int equal_exact(void *, const void *probe, const void *stored) {
  const Cut *a = key_cut(probe), *b = key_cut(stored);
  if (!same_pattern(a, b) || a->rhs != b->rhs) return 0;
  for (int32_t i = 0; i < a->nnz; ++i)
    if (a->values[i] != b->values[i]) return 0;
  return 1;
}

// Equality up to a positive factor: both rows on a grid scaled by their own
// first coefficient, or an absolute grid when the incoming row's first
// coefficient is tiny. The right-hand side is compared unless skip_rhs.
bool scaled_equal(const Cut *a, const Cut *b, bool skip_rhs) {
  if (!same_pattern(a, b)) return false;
  if (a->nnz > 0 && std::fabs(a->values[0]) > 1e-10) {
    // The first coefficient always lands on plus or minus 5e9 grid steps. Row (2, 4) with
    // right-hand side 6 and row (1, 2) with 3 both become (5e9, 1e10) and 1.5e10, so they are
    // equal. The absolute value keeps the sign, so a row and its negation stay different.
    const double sa = 1.0 / (2e-10 * std::fabs(a->values[0]));
    const double sb = b->values[0] != 0 ? 1.0 / (2e-10 * std::fabs(b->values[0])) : 0.0;
    for (int32_t i = 0; i < a->nnz; ++i)
      if (std::floor(a->values[i] * sa + 0.5) != std::floor(b->values[i] * sb + 0.5)) return false;
    return skip_rhs || std::floor(a->rhs * sa + 0.5) == std::floor(b->rhs * sb + 0.5);
  }
  for (int32_t i = 0; i < a->nnz; ++i)
    if (std::floor(a->values[i] / 1e-13 + 0.5) != std::floor(b->values[i] / 1e-13 + 0.5)) return false;
  return skip_rhs || std::floor(1e13 * a->rhs + 0.5) == std::floor(1e13 * b->rhs + 0.5);
}

int equal_scaled(void *, const void *probe, const void *stored) {
  return scaled_equal(key_cut(probe), key_cut(stored), false);
}
// A cut that holds only in a subtree matches only a cut of the same
// right-hand side: tightening one by the other would carry a row of one
// subtree into another, or into the whole search.
int equal_scaled_sense(void *, const void *probe, const void *stored) {
  const Cut *a = key_cut(probe), *b = key_cut(stored);
  return scaled_equal(a, b, a && b && a->sense != 'E' && !a->local && !b->local);
}

// Maps the pool mode to its comparison. CUTPOOL_NO_INDEX would fall through to equal_scaled, so
// callers check for that mode before they build an index.
HashEqualFunc equal_for(int32_t mode) {
  return mode == CUTPOOL_EXACT ? equal_exact : mode == CUTPOOL_SCALED_TIGHTEN ? equal_scaled_sense : equal_scaled;
}

int make_hash(CutPool *pool) {
  int st = 0;
  const int32_t cap = pool->capacity > kHashMinCapacity ? pool->capacity : kHashMinCapacity;
  pool->hash = hash_create(pool, cut_hash, equal_for(pool->mode), cap, HASH_KEY_POINTER, &st);
  return pool->hash ? 0 : (st ? st : ZRVERR_NO_MEMORY);
}

// Tells whether a row without entries holds by itself: 0 <= 1 does and can be dropped, while 0 <=
// -1 does not and is stored like another cut.
bool satisfied_empty(const Cut *c) {
  if (c->nnz != 0) return false;
  switch (c->sense) {
    case 'L': return c->rhs >= -kEmptyTolerance;
    case 'G': return c->rhs <= kEmptyTolerance;
    default: return std::fabs(c->rhs) <= kEmptyTolerance;
  }
}

// The new cut's rhs on the stored cut's scale, when the rows differ by a factor.
double rescaled_rhs(const Cut *stored, const Cut *incoming) {
  // Stored (1, 2) and incoming (2, 4) with right-hand side 6 give 6 * (1 / 2) = 3. The factor is
  // positive for rows matched by scaled_equal, so the sense needs no change.
  if (incoming->nnz > 0 && incoming->values[0] != 0) return incoming->rhs * (stored->values[0] / incoming->values[0]);
  return incoming->rhs;
}

// The block sizes are computed from nnz, so the nnz of a stored cut must not change after the copy
// was made. The header goes last because the array pointers come from it.
void release_copy(BlockPool *storage, Cut *c) {
  const uint64_t n = uint64_t(c->nnz);
  void *ind = c->indices, *val = c->values, *rec = c;
  if (ind) mem_pool_release(storage, &ind, n * sizeof(int32_t));
  if (val) mem_pool_release(storage, &val, n * sizeof(double));
  mem_pool_release(storage, &rec, sizeof(Cut));
}

// A copy in the pool's storage, 'G' turned into 'L'. Null on a failed block.
Cut *copy_into_storage(CutPool *pool, const Cut *cut, TickCounter *tc) {
  void *rec = nullptr, *ind = nullptr, *val = nullptr;
  const uint64_t n = uint64_t(cut->nnz);
  if (mem_pool_alloc(pool->storage, &rec, sizeof(Cut)) || !rec) return nullptr;
  if (n && (mem_pool_alloc(pool->storage, &ind, n * sizeof(int32_t)) || !ind)) {
    mem_pool_release(pool->storage, &rec, sizeof(Cut));
    return nullptr;
  }
  if (n && (mem_pool_alloc(pool->storage, &val, n * sizeof(double)) || !val)) {
    mem_pool_release(pool->storage, &ind, n * sizeof(int32_t));
    mem_pool_release(pool->storage, &rec, sizeof(Cut));
    return nullptr;
  }
  Cut *c = static_cast<Cut *>(rec);
  *c = *cut;
  c->indices = static_cast<int32_t *>(ind);
  c->values = static_cast<double *>(val);
  if (n) std::memcpy(c->indices, cut->indices, n * sizeof(int32_t));
  // Negating both sides keeps the row's meaning: x0 - 2 x1 >= 3 is stored as -x0 + 2 x1 <= -3.
  if (cut->sense == 'G') {
    for (uint64_t i = 0; i < n; ++i) c->values[i] = -cut->values[i];
    c->rhs = -cut->rhs;
    c->sense = 'L';
    cutpool_charge(tc, 2 * n + 2);
  } else {
    if (n) std::memcpy(c->values, cut->values, n * sizeof(double));
    cutpool_charge(tc, 3 * n + 2);
  }
  // The flag follows the pool that made the copy, not the source cut: it decides whether other
  // pools take this cut by pointer or copy it again.
  c->shared = pool->shared_cuts ? 1 : 0;
  return c;
}

// At least doubles the array, so repeated single inserts stay cheap: capacity 100 with 102 wanted
// becomes 200, capacity 1 with 3 wanted becomes 3. The added slots are not cleared, so nothing may
// read a slot at or beyond count. On failure the old array stays in place.
int grow_slots(CutPool *pool, int64_t want) {
  if (want <= pool->capacity) return 0;
  int64_t cap = 2 * int64_t(pool->capacity);
  if (cap < want) cap = want;
  if (cap > INT32_MAX) return ZRVERR_NO_MEMORY;
  void *p = mem_realloc(pool->slots, uint64_t(cap) * sizeof(Cut *));
  if (!p) return ZRVERR_NO_MEMORY;
  pool->slots = static_cast<Cut **>(p);
  pool->capacity = int32_t(cap);
  return 0;
}

// Marks or empties one slot; other slots are left alone.
void delete_slot(CutPool *pool, int32_t slot) {
  Cut *c = pool->slots[slot];
  if (!c || c->tag < 0) return;
  pool->deleted += 1;
  pool->deleted_nonzeros += c->nnz;
  if (c->type < CUT_TYPE_COUNT) pool->live_per_type[c->type] -= 1;
  if (c->shared)
    pool->slots[slot] = nullptr;
  else
    c->tag = -1;
}

// Holds the pool's write lock for a scope. The destructor unlocks only if the lock was obtained,
// so a caller can return on a bad status straight away.
struct WriteLock {
  Environment *env;
  RwLock *lock;
  int status;
  WriteLock(Environment *e, CutPool *p) : env(e), lock(&p->lock) { status = lock_rw_write(e, lock); }
  ~WriteLock() {
    if (!status) lock_rw_unlock(lock);
  }
};
struct ReadLock {
  RwLock *lock;
  int status;
  ReadLock(Environment *e, CutPool *p) : lock(&p->lock) { status = lock_rw_read(e, lock); }
  ~ReadLock() {
    if (!status) lock_rw_unlock(lock);
  }
};

bool live(const Cut *c) { return c && c->tag >= 0; }

}  // namespace

// Drops entries of size at most 1e-13, sorts the rest by column and scales the row so its largest
// coefficient is 1 in absolute value. Works in place and returns the divisor: (4, -8) with
// right-hand side 16 becomes (0.5, -1) with 2 and returns 8. A row left empty returns 1 and keeps
// its right-hand side.
double cut_normalize(double *rhs, int32_t *nnz, int32_t *indices, double *values, TickCounter *tc) {
  int32_t k = 0;
  double m = 0;
  for (int32_t i = 0; i < *nnz; ++i) {
    const double a = std::fabs(values[i]);
    if (a <= kDropTolerance) continue;
    if (a > m) m = a;
    indices[k] = indices[i];
    values[k] = values[i];
    ++k;
  }
  cutpool_charge(tc, uint64_t(*nnz) + 1);
  *nnz = k;
  sort_int_dbl_asc(k, indices, values, tc);
  if (k == 0) return 1.0;
  if (m != 1.0) {
    const double s = 1.0 / m;
    for (int32_t i = 0; i < k; ++i) values[i] *= s;
    *rhs *= s;
  }
  return m;
}

// Allocates the header alone and points it at the caller's arrays. They must outlive the cut, and
// cut_free does not release them. The zeroed allocation leaves the shared and local marks at 0.
int cut_make(Cut **out, int32_t type, int32_t tag, CutSense sense, int32_t nnz, int32_t *indices, double rhs,
             double *values) {
  if (!out) return ZRVERR_NULL_POINTER;
  Cut *c = static_cast<Cut *>(mem_calloc(1, sizeof(Cut)));
  *out = c;
  if (!c) return ZRVERR_NO_MEMORY;
  c->rhs = rhs;
  c->tag = tag;
  c->nnz = nnz;
  c->indices = indices;
  c->values = values;
  c->type = uint8_t(type);
  c->sense = char(sense);
  return 0;
}

void cut_free(Cut **cut) { mem_free(cut); }

int cutpool_create(Environment *env, int32_t cuts, int64_t nonzeros, int32_t mode, int32_t shared_cuts, CutPool *owner,
                   CutPool **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (cuts < 1) cuts = 1;
  if (nonzeros < 1) nonzeros = 1;
  CutPool *p = static_cast<CutPool *>(mem_calloc(1, sizeof(CutPool)));
  if (!p) return ZRVERR_NO_MEMORY;
  p->mode = mode;
  p->shared_cuts = shared_cuts;
  p->owner = owner;
  p->capacity = cuts;
  int st = lock_rw_init(env, &p->lock);
  bool locked = st == 0;
  if (!st) {
    p->slots = static_cast<Cut **>(mem_calloc(uint64_t(cuts), sizeof(Cut *)));
    if (!p->slots) st = ZRVERR_NO_MEMORY;
  }
  if (!st) {
    const uint64_t bytes = uint64_t(nonzeros) * (sizeof(int32_t) + sizeof(double)) + uint64_t(cuts) * sizeof(Cut);
    st = mem_pool_create(&p->storage, bytes, 0);
    if (!st && !p->storage) st = ZRVERR_NO_MEMORY;
  }
  if (!st && mode != CUTPOOL_NO_INDEX) st = make_hash(p);
  if (st) {
    // A pool that failed halfway must not pass its storage on to the owner, which cutpool_free
    // would otherwise do for shared cuts.
    p->owner = nullptr;
    // cutpool_free destroys the lock, so it may run only when the lock was initialised; the other
    // branch releases the memory by hand.
    if (locked)
      cutpool_free(&p);
    else {
      mem_free(&p->slots);
      mem_free(&p);
    }
    return st;
  }
  *out = p;
  return 0;
}

void cutpool_free(CutPool **pool) {
  if (!pool || !*pool) return;
  CutPool *p = *pool;
  hash_free(&p->hash);
  if (p->storage) {
    // Other pools may still point at shared cuts made here. Their blocks move to the owner's
    // storage, so those pointers outlive this pool.
    if (p->shared_cuts && p->owner && p->owner->storage) mem_pool_absorb(p->owner->storage, p->storage);
    mem_pool_free(&p->storage);
  }
  lock_rw_destroy(&p->lock);
  mem_free(&p->slots);
  mem_free(pool);
}

namespace {
// Needs the write lock. The storage of a pool with shared cuts is not reset, since other pools may
// still refer to cuts inside it; its blocks stay until the pool is freed.
void clear_unlocked(CutPool *p) {
  if (p->hash) hash_truncate(p->hash, 0);
  p->count = p->duplicates = p->deleted = 0;
  p->nonzeros = p->deleted_nonzeros = 0;
  std::memset(p->live_per_type, 0, sizeof p->live_per_type);
  if (!p->shared_cuts) mem_pool_reset(p->storage);
}
}  // namespace

void cutpool_clear(Environment *env, CutPool *pool) {
  if (!pool) return;
  WriteLock w(env, pool);
  clear_unlocked(pool);
}

// Needs the pool's write lock. A null or deleted cut is skipped with status 0 and slot -1, so
// callers can pass raw slots without testing them. A trivially true empty row is reported as a
// duplicate, also with slot -1. On a match the slot of the stored cut is returned.
int cutpool_insert(CutPool *pool, const Cut *cut, int32_t *duplicate, int32_t *slot, TickCounter *tc) {
  int32_t dummy_dup, dummy_slot;
  if (!duplicate) duplicate = &dummy_dup;
  if (!slot) slot = &dummy_slot;
  *duplicate = 0;
  *slot = -1;
  if (!cut || cut->tag < 0) return 0;
  if (!pool) return ZRVERR_NULL_POINTER;
  if (satisfied_empty(cut)) {
    *duplicate = 1;
    return 0;
  }
#ifdef ZARNO_CHECK_REFPOINT
  // A global cut must hold at the reference point.
  if (!cut->local && !refpoint_cutoff_excludes()) {
    int32_t n = 0;
    if (const double *x = refpoint_current(&n))
      refpoint_check_row(x, n, cut->nnz, cut->indices, cut->values, cut->sense, cut->rhs,
                         cut_type_name(cut->type) ? cut_type_name(cut->type) : "cut");
  }
#endif
  if (pool->hash) {
    // The index returns the slot number that was given to hash_insert, which is why each move of
    // cuts needs a rebuild.
    int32_t k = hash_find(pool->hash, cut);
    // A match whose cut was deleted since (its entry stays in the index
    // until the next rebuild) is no duplicate: the cut is stored again.
    if (k >= 0 && (k >= pool->count || !pool->slots[k] || pool->slots[k]->tag < 0)) k = -1;
    if (k >= 0) {
      Cut *s = pool->slots[k];
      bool store_new = false;
      if (pool->mode == CUTPOOL_SCALED_TIGHTEN && cut->sense != 'E' && s) {
        // The sign lets one comparison serve both senses: smaller is tighter for 'L', larger for
        // 'G'. A stored 'L' row with right-hand side 4 that meets an equal row with 3 is tightened
        // to 3.
        const double g = cut->sense == 'L' ? 1.0 : -1.0;
        const double r = rescaled_rhs(s, cut);
        if (g * s->rhs > g * r) {
          // An unshared cut is tightened in place. A shared one may be in use by other pools, so
          // it stays as it is and the new cut is stored beside it, provided it gains more than
          // 1e-6.
          if (!s->shared)
            s->rhs = r;
          else if (g * s->rhs - kEmptyTolerance > g * r)
            store_new = true;
        }
      }
      if (!store_new) {
        pool->duplicates += 1;
        *duplicate = 1;
        *slot = k;
        return 0;
      }
    }
  }
  Cut *stored = const_cast<Cut *>(cut);
  bool copied = false;
  // A shared cut is stored by pointer, so its storage must live at least as long as this pool's
  // use of it. Any other cut is copied, and the caller may then discard its own.
  if (!cut->shared) {
    stored = copy_into_storage(pool, cut, tc);
    if (!stored) return ZRVERR_NO_MEMORY;
    copied = true;
  }
  // Growth and index insertion, the steps that can fail, come before the slot and the counters are
  // written. After a failure count is unchanged and the copy is released.
  int st = grow_slots(pool, int64_t(pool->count) + 1 > pool->capacity ? int64_t(pool->count) + 2 : 0);
  if (!st && pool->hash) st = hash_insert(pool->hash, stored, pool->count);
  if (st) {
    if (copied) release_copy(pool->storage, stored);
    return st;
  }
  pool->slots[pool->count] = stored;
  pool->nonzeros += stored->nnz;
  if (stored->type < CUT_TYPE_COUNT) pool->live_per_type[stored->type] += 1;
  *slot = pool->count;
  pool->count += 1;
  return 0;
}

int cutpool_insert_locked(Environment *env, CutPool *pool, const Cut *cut, int32_t *duplicate, int32_t *slot) {
  if (!pool) return ZRVERR_NULL_POINTER;
  WriteLock w(env, pool);
  if (w.status) return w.status;
  return cutpool_insert(pool, cut, duplicate, slot, env_counter(env));
}

int cutpool_add_cut(Environment *env, CutPool *pool, int32_t type, int32_t tag, int32_t nnz, CutSense sense,
                    double rhs, int32_t *indices, double *values, int32_t *duplicate, int32_t *slot) {
  if (duplicate) *duplicate = 0;
  if (slot) *slot = -1;
  if (!pool || (nnz > 0 && (!indices || !values))) return ZRVERR_NULL_POINTER;
  if (nnz < 0 || type < 0 || type >= CUT_TYPE_COUNT) return ZRVERR_INDEX_RANGE;
  // Changes the caller's arrays in place, even when the negative tag then keeps the cut from being
  // stored.
  cut_normalize(&rhs, &nnz, indices, values, env_counter(env));
  if (tag < 0) return 0;
  // This header lives on the stack and points at the caller's arrays. That is enough because
  // cutpool_insert copies a cut that is not marked shared.
  Cut c{rhs, tag, nnz, indices, values, 0, uint8_t(type), char(sense)};
  return cutpool_insert_locked(env, pool, &c, duplicate, slot);
}

int cutpool_insert_many(Environment *env, CutPool *pool, int32_t n, const Cut *const *cuts) {
  if (!pool) return ZRVERR_NULL_POINTER;
  if (n <= 0) return 0;
  if (!cuts) return ZRVERR_NULL_POINTER;
  WriteLock w(env, pool);
  if (w.status) return w.status;
  TickCounter *tc = env_counter(env);
  // Makes room once for the whole batch: capacity 10, count 8 and 20 new cuts give max(20, 29) =
  // 29 slots. If a later insert fails, the cuts before it stay in the pool.
  if (int64_t(pool->count) + n > pool->capacity) {
    int64_t want = 2 * int64_t(pool->capacity);
    if (want < int64_t(pool->count) + n + 1) want = int64_t(pool->count) + n + 1;
    if (int st = grow_slots(pool, want)) return st;
  }
  for (int32_t i = 0; i < n; ++i) {
    cutpool_charge(tc, 1);
    if (int st = cutpool_insert(pool, cuts[i], nullptr, nullptr, tc)) return st;
  }
  return 0;
}

// The arrays need room for the cut's nnz entries; a first call with null arrays returns that
// number. An emptied slot gives nnz 0 and tag -1 and leaves the other outputs untouched. A cut
// marked deleted still returns its data, with its negative tag.
int cutpool_read_cut(Environment *env, CutPool *pool, int32_t slot, int32_t *type, int32_t *tag, int32_t *nnz,
                     double *rhs, char *sense, int32_t *indices, double *values) {
  if (!pool || !nnz) return ZRVERR_NULL_POINTER;
  ReadLock r(env, pool);
  if (slot < 0 || slot >= pool->count) return ZRVERR_INDEX_RANGE;
  const Cut *c = pool->slots[slot];
  if (!c) {
    *nnz = 0;
    if (tag) *tag = -1;
    return 0;
  }
  if (type) *type = c->type;
  if (tag) *tag = c->tag;
  *nnz = c->nnz;
  if (rhs) *rhs = c->rhs;
  if (sense) *sense = c->sense;
  if (indices && c->nnz) std::memcpy(indices, c->indices, sizeof(int32_t) * size_t(c->nnz));
  if (values && c->nnz) std::memcpy(values, c->values, sizeof(double) * size_t(c->nnz));
  return 0;
}

// Returns a pointer into the pool without locking, so the caller must hold the lock while using
// it. Status 0 with a null cut means the slot was emptied.
int cutpool_get_cut(const CutPool *pool, int32_t slot, Cut **out) {
  if (out) *out = nullptr;
  if (!pool || slot < 0 || slot >= pool->count) return ZRVERR_INDEX_RANGE;
  if (out) *out = pool->slots[slot];
  return 0;
}

int32_t cutpool_live_count(const CutPool *pool) { return pool ? pool->count - pool->deleted : 0; }
int32_t cutpool_duplicate_count(const CutPool *pool) { return pool ? pool->duplicates : 0; }
// Compaction leaves both totals alone, unlike count and deleted, so the difference stays right
// before and after it.
int64_t cutpool_live_nonzeros(const CutPool *pool) { return pool ? pool->nonzeros - pool->deleted_nonzeros : 0; }

// Positive means violated, for each sense: 2 x <= 3 at x = 2 gives 1. For 'E' the distance is
// returned, so the result is never negative. The point x is dense, indexed by column.
double cut_violation(const Cut *cut, const double *x) {
  double a = 0;
  for (int32_t i = 0; i < cut->nnz; ++i) a += cut->values[i] * x[cut->indices[i]];
  const double v = a - cut->rhs;
  if (cut->sense == 'E') return std::fabs(v);
  return cut->sense == 'G' ? -v : v;
}

int cutpool_separate_violated(Environment *env, CutPool *source, const double *x, int32_t cut_limit,
                              int64_t nonzero_limit, CutPoolSet *set, double tolerance, int32_t thread,
                              int32_t *added, int64_t *nonzeros_added) {
  if (added) *added = 0;
  if (nonzeros_added) *nonzeros_added = 0;
  CutPool *target = cutpool_set_get_pool(set, thread);
  if (!source || !x || !target) return ZRVERR_NULL_POINTER;
  TickCounter *tc = env_counter(env);
  ReadLock r(env, source);
  WriteLock w(env, target);
  if (r.status) return r.status;
  if (w.status) return w.status;
  int32_t n = 0;
  int64_t nz = 0;
  int32_t k = 0;
  int st = 0;
  // The limits are tested before each cut, so the last one may pass the non-zero limit: with a
  // limit of 10, two cuts of 6 entries give 12. Duplicates in the target do not count towards
  // either limit.
  for (; k < source->count && n < cut_limit && nz < nonzero_limit; ++k) {
    const Cut *c = source->slots[k];
    if (!live(c)) continue;
    cutpool_charge(tc, 3 * uint64_t(c->nnz) + 1);
    if (cut_violation(c, x) <= tolerance) continue;
    int32_t dup = 0;
    if ((st = cutpool_insert(target, c, &dup, nullptr, tc))) break;
    if (!dup) {
      n += 1;
      nz += c->nnz;
    }
  }
  cutpool_charge(tc, uint64_t(k) + 1);
  if (added) *added = n;
  if (nonzeros_added) *nonzeros_added = nz;
  return st;
}

int cutpool_all_satisfied(Environment *env, CutPool *pool, const double *x, double tolerance) {
  if (!pool || !x) return 1;
  ReadLock r(env, pool);
  TickCounter *tc = env_counter(env);
  for (int32_t k = 0; k < pool->count; ++k) {
    const Cut *c = pool->slots[k];
    if (!live(c)) continue;
    cutpool_charge(tc, 3 * uint64_t(c->nnz) + 1);
    if (cut_violation(c, x) > tolerance) return 0;
  }
  return 1;
}

// The other slots keep their numbers and the index is not touched; cutpool_insert recognises the
// stale entry by its empty slot or negative tag.
void cutpool_delete_cut(Environment *env, CutPool *pool, int32_t slot) {
  if (!pool) return;
  WriteLock w(env, pool);
  if (slot >= 0 && slot < pool->count) delete_slot(pool, slot);
}

namespace {
// Needs the write lock and an index already freed, because cuts are released and slot numbers
// change. Live cuts keep their order: with slot 1 of 0 to 3 deleted, old slots 2 and 3 become 1
// and 2. Slot numbers held elsewhere, such as in an active list, no longer fit afterwards.
void compact_unlocked(CutPool *p, TickCounter *tc) {
  int32_t k = 0;
  for (int32_t i = 0; i < p->count; ++i) {
    Cut *c = p->slots[i];
    if (!c) continue;
    if (c->tag < 0) {
      if (!c->shared) release_copy(p->storage, c);
      continue;
    }
    p->slots[k++] = c;
  }
  cutpool_charge(tc, uint64_t(p->count) + 1);
  p->count = k;
  p->deleted = 0;
}

// The given numbers refer to the slots before compaction, so all are marked first and the gaps
// closed once. Numbers out of range or repeated do no harm.
int delete_slots_unlocked(CutPool *p, int32_t n, const int32_t *slots, TickCounter *tc) {
  const bool indexed = p->hash != nullptr;
  hash_free(&p->hash);
  for (int32_t i = 0; i < n; ++i)
    if (slots[i] >= 0 && slots[i] < p->count) delete_slot(p, slots[i]);
  compact_unlocked(p, tc);
  return indexed ? cutpool_rebuild_hash(p, tc) : 0;
}
}  // namespace

// A partly filled index can remain after a failed insertion; cutpool_compact and cutpool_set_mode
// drop it in that case.
int cutpool_rebuild_hash(CutPool *pool, TickCounter *tc) {
  hash_free(&pool->hash);
  if (int st = make_hash(pool)) return st;
  for (int32_t k = 0; k < pool->count; ++k)
    if (pool->slots[k])
      if (int st = hash_insert(pool->hash, pool->slots[k], k)) return st;
  cutpool_charge(tc, uint64_t(pool->count) + 1);
  return 0;
}

int cutpool_delete_list(Environment *env, CutPool *pool, int32_t n, const int32_t *slots) {
  if (!pool) return ZRVERR_NULL_POINTER;
  if (n <= 0) return 0;
  if (!slots) return ZRVERR_NULL_POINTER;
  WriteLock w(env, pool);
  if (w.status) return w.status;
  return delete_slots_unlocked(pool, n, slots, env_counter(env));
}

int cutpool_truncate(Environment *env, CutPool *pool, int32_t first) {
  if (!pool) return ZRVERR_NULL_POINTER;
  if (first < 0) return ZRVERR_INDEX_RANGE;
  WriteLock w(env, pool);
  if (w.status) return w.status;
  // Dropping everything needs no marking slot by slot: the counters are zeroed and unshared
  // storage is reset in one go.
  if (first == 0 && pool->count > 0) {
    clear_unlocked(pool);
    return 0;
  }
  if (first >= pool->count) return 0;
  const bool indexed = pool->hash != nullptr;
  hash_free(&pool->hash);
  // The compaction below also closes older gaps. With 10 slots, first = 7 and slot 2 already
  // deleted, 6 cuts remain, not 7.
  for (int32_t k = first; k < pool->count; ++k) delete_slot(pool, k);
  TickCounter *tc = env_counter(env);
  compact_unlocked(pool, tc);
  return indexed ? cutpool_rebuild_hash(pool, tc) : 0;
}

void cutpool_compact(Environment *env, CutPool *pool) {
  if (!pool) return;
  WriteLock w(env, pool);
  // Compaction moves cuts to other slots: the index is built again for the
  // new slots (without memory for it the pool goes on without an index,
  // which only stops it from recognising duplicates).
  const bool indexed = pool->hash != nullptr;
  hash_free(&pool->hash);
  TickCounter *tc = env_counter(env);
  compact_unlocked(pool, tc);
  if (indexed && cutpool_rebuild_hash(pool, tc)) hash_free(&pool->hash);
}

int cutpool_set_mode(CutPool *pool, int32_t mode, TickCounter *tc) {
  if (!pool) return ZRVERR_NULL_POINTER;
  if (mode < CUTPOOL_NO_INDEX || mode > CUTPOOL_SCALED_TIGHTEN) return ZRVERR_INDEX_RANGE;
  const int32_t old = pool->mode;
  pool->mode = mode;
  if (mode == CUTPOOL_NO_INDEX) {
    hash_free(&pool->hash);
    return 0;
  }
  // An index is built only when there is none. Otherwise the existing entries stay valid, since
  // the hash does not depend on the mode; cuts already stored are not compared again. If the build
  // fails, the old mode is restored and the pool is left without an index.
  if (old == CUTPOOL_NO_INDEX || !pool->hash) {
    int st = cutpool_rebuild_hash(pool, tc);
    if (st) {
      hash_free(&pool->hash);
      pool->mode = old;
    }
    return st;
  }
  // Both modes detect duplicates: the comparison follows the new mode.
  pool->hash->equal = equal_for(mode);
  return 0;
}

// Reads the source without locking it. Empty and deleted slots are skipped, so slot numbers can
// differ from the source's. Shared cuts are taken by pointer even when detach is set; detach only
// leaves out the owner that would absorb the clone's storage.
int cutpool_clone(Environment *env, const CutPool *source, int32_t detach, int32_t shared_cuts, CutPool **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!source) return ZRVERR_NULL_POINTER;
  CutPool *p = nullptr;
  int st = cutpool_create(env, source->capacity, 500, source->mode, shared_cuts,
                          detach ? nullptr : const_cast<CutPool *>(source), &p);
  if (st) return st;
  TickCounter *tc = env_counter(env);
  for (int32_t k = 0; k < source->count && !st; ++k) {
    cutpool_charge(tc, 1);
    st = cutpool_insert(p, source->slots[k], nullptr, nullptr, tc);
  }
  if (st) {
    cutpool_free(&p);
    return st;
  }
  *out = p;
  return 0;
}

int cutpool_sync_pair(CutPool *a, CutPool *b, int32_t *position, TickCounter *tc) {
  if (!a || !b || !position) return ZRVERR_NULL_POINTER;
  if (a == b) return 0;
  // Taken before the first loop adds to b, so cuts that just came from a are not sent back. With
  // position 5, 8 cuts in a and 7 in b, slots 5 to 7 of a go to b, then slots 5 and 6 of b go to
  // a.
  const int32_t b_count = b->count;
  for (int32_t k = *position < 0 ? 0 : *position; k < a->count; ++k)
    if (int st = cutpool_insert(b, a->slots[k], nullptr, nullptr, tc)) return st;
  for (int32_t k = *position < 0 ? 0 : *position; k < b_count; ++k)
    if (int st = cutpool_insert(a, b->slots[k], nullptr, nullptr, tc)) return st;
  *position = a->count;
  return 0;
}

namespace {
// Inserts one cut, as a copy with the shared byte cleared when asked.
int insert_maybe_copy(CutPool *target, const Cut *c, int32_t copy, TickCounter *tc) {
  if (!copy) return cutpool_insert(target, c, nullptr, nullptr, tc);
  // Clearing the mark in a header on the stack is enough to make cutpool_insert copy the arrays
  // into the target's storage. The original header is not changed.
  Cut header = *c;
  header.shared = 0;
  return cutpool_insert(target, &header, nullptr, nullptr, tc);
}
}  // namespace

// Brings over the source's cuts from position onwards, leaving out those the shared pool already
// holds in an equally tight form. The position moves only on success, so a failed call is repeated
// from the same place.
int cutpool_import_new(Environment *env, CutPool *target, CutPool *source, CutPoolSet *set, int32_t *position,
                       int32_t copy, int32_t *added) {
  if (added) *added = 0;
  if (!target || !source || !position) return ZRVERR_NULL_POINTER;
  if (target == source) return ZRVERR_INDEX_RANGE;
  CutPool *shared = set ? set->shared : nullptr;
  if (set && !shared && set->parent) shared = set->parent->shared;
  TickCounter *tc = env_counter(env);
  WriteLock w(env, target);
  if (w.status) return w.status;
  ReadLock r(env, source);
  if (r.status) return r.status;
  // When the shared pool is the target or the source, its lock is already held here and must not
  // be taken again.
  const bool lock_shared = shared && shared != target && shared != source;
  int rs = lock_shared ? lock_rw_read(env, &shared->lock) : 0;
  if (rs) return rs;
  const int32_t before = target->count;
  int st = 0;
  for (int32_t k = *position < 0 ? 0 : *position; k < source->count && !st; ++k) {
    const Cut *c = source->slots[k];
    if (!live(c) || satisfied_empty(c)) continue;
    if (shared && shared->hash) {
      const int32_t m = hash_find(shared->hash, c);
      if (m >= 0) {
        const Cut *s = shared->slots[m];
        bool tighter = false;
        if (s && shared->mode == CUTPOOL_SCALED_TIGHTEN && c->sense != 'E') {
          const double g = c->sense == 'L' ? 1.0 : -1.0;
          // A match in the shared pool is still imported if it is tighter by more than 1e-6: for
          // 'L', 2.5 against 3 passes, and for 'G', 3.5 against 3 does.
          tighter = g * rescaled_rhs(s, c) < g * s->rhs - kEmptyTolerance;
        }
        if (!tighter) continue;
      }
    }
    st = insert_maybe_copy(target, c, copy, tc);
  }
  if (lock_shared) lock_rw_unlock(&shared->lock);
  if (st) return st;
  *position = source->count;
  // Counts new slots, so a cut that merely tightened one in the target is not included.
  if (added) *added = target->count - before;
  return 0;
}

int cutpool_import_active(Environment *env, CutPool *target, CutPoolSet *set, int32_t first, int32_t *slot_count,
                          int32_t copy) {
  if (!target || !set) return ZRVERR_NULL_POINTER;
  // Pool and active list are chosen by the same test, because the list's entries are slot numbers
  // of exactly that pool. A set without its own shared pool uses both from its parent.
  CutPool *shared = set->shared ? set->shared : (set->parent ? set->parent->shared : nullptr);
  CutIndexList *active = set->shared ? set->active : (set->parent ? set->parent->active : nullptr);
  TickCounter *tc = env_counter(env);
  WriteLock w(env, target);
  if (w.status) return w.status;
  int st = 0;
  if (shared && active && shared != target) {
    if ((st = lock_rw_read(env, &shared->lock))) return st;
    for (int32_t i = 0; i < active->count && !st; ++i) {
      const int32_t k = active->entries[i];
      // Entries below first are passed over, so a caller can fetch just the cuts from a given slot
      // on.
      if (k < first) continue;
      if (k < 0 || k >= shared->count) {
        st = ZRVERR_INDEX_RANGE;
        break;
      }
      if (shared->slots[k]) st = insert_maybe_copy(target, shared->slots[k], copy, tc);
    }
    lock_rw_unlock(&shared->lock);
  }
  if (slot_count) *slot_count = target->count;
  return st;
}
