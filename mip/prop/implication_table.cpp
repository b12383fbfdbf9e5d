// The implication table: entry arrays, the two kinds of list, the duplicate
// index and the binary links.
#include "mip/prop/implication_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/param_access.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/hashindex.h"

namespace {

// Just below the largest int64, and equal to the double that follows, so a product that passes the
// comparison can be cast without overflow.
constexpr int64_t kMaxLimit = 9223372036800000000LL;
constexpr double kMaxLimitProduct = 9.2233720368e18;
// Largest int32. The duplicate index stores entry numbers as int32, so entries from this number on
// are kept in the lists but not indexed.
constexpr int64_t kMaxIndexId = 2147483647;

// A null counter means the work is not counted. The test for n > 0 also keeps a negative count
// from turning into a huge unsigned one.
void charge(TickCounter *ticks, int64_t n) {
  if (ticks && n > 0) tick_add(ticks, static_cast<uint64_t>(n));
}

// Columns take the ids 0 to column_count - 1 and row r takes column_count + r. One operand is
// widened first so that the sum cannot overflow int32.
int64_t variable_count(const ImplicationTable *t) { return int64_t{t->column_count} + t->row_count; }

template <class T>
T *alloc_array(int64_t count) {
  // A count of zero still requests one element, so the null checks in impl_table_alloc do not
  // depend on what a zero-byte request returns. The contents are left unset.
  return static_cast<T *>(mem_alloc(static_cast<uint64_t>(std::max<int64_t>(count, 1)) * sizeof(T)));
}

// Reallocates one per-entry array to count elements; false (array unchanged)
// on failure or when the byte size would overflow.
template <class T>
bool resize(T **array, int64_t count) {
  if (count <= 0 || static_cast<uint64_t>(count) > UINT64_MAX / sizeof(T)) return false;
  void *grown = mem_realloc(*array, static_cast<uint64_t>(count) * sizeof(T));
  if (!grown) return false;
  *array = static_cast<T *>(grown);
  return true;
}

// The duplicate key hashed in unsigned 32-bit arithmetic with wrap-around.
int dup_hash(void *context, const void *key, int32_t buckets) {
  const auto *t = static_cast<const ImplicationTable *>(context);
  // The key is only an entry number and the fields are read from the table, so an entry must be
  // written into the arrays before it is looked up or inserted. The bound is not hashed or
  // compared, which lets a new bound find the entry it may tighten.
  const int64_t e = static_cast<const HashKey *>(key)->i64;
  // Premise 3, value 0, implied 5 and sense 'U' (85) give 3, 765, 195080 and 49745485; with 1000
  // buckets that is bucket 485.
  uint32_t h = static_cast<uint32_t>(t->premise[e]);
  h = h * 255u + static_cast<uint32_t>(t->premise_value[e]);
  h = h * 255u + static_cast<uint32_t>(t->implied[e]);
  h = h * 255u + static_cast<uint32_t>(static_cast<unsigned char>(t->bound_sense[e]));
  return static_cast<int>(h % static_cast<uint32_t>(buckets));
}

int dup_equal(void *context, const void *probe, const void *stored) {
  const auto *t = static_cast<const ImplicationTable *>(context);
  const int64_t a = static_cast<const HashKey *>(probe)->i64, b = static_cast<const HashKey *>(stored)->i64;
  return t->premise[a] == t->premise[b] && t->premise_value[a] == t->premise_value[b] &&
         t->implied[a] == t->implied[b] && t->bound_sense[a] == t->bound_sense[b];
}

// The 1e-5 absorbs numerical noise around an integer: a lower bound of 2.000001 becomes 2, not 3,
// while 2.3 becomes 3. An upper bound of 2.999999 becomes 3, while 2.7 becomes 2.
double round_integer_bound(double bound, char sense) {
  return sense == 'L' ? std::ceil(bound - 1e-5) : std::floor(bound + 1e-5);
}

// Fills the given outputs from entry e (nothing for a negative e) and
// answers e.
int64_t reported(const ImplicationTable *t, int64_t e, int32_t *premise, int32_t *value, int32_t *implied, char *sense,
                 double *bound) {
  if (e < 0) return e;
  if (premise) *premise = t->premise[e];
  if (value) *value = t->premise_value[e];
  if (implied) *implied = t->implied[e];
  if (sense) *sense = t->bound_sense[e];
  if (bound) *bound = t->bound_value[e];
  return e;
}

// Unlinks every invalidated entry of one list threaded through next.
void purge_list(const ImplicationTable *t, int64_t *head, int64_t *next) {
  // link points at the cell that leads to the current entry, either the head or a predecessor's
  // next field, so unlinking is one store and needs no special case for the first entry. After an
  // unlink it stays put, so a run of invalid entries is removed too.
  int64_t *link = head;
  while (*link >= 0) {
    const int64_t e = *link;
    if (std::fabs(t->bound_value[e]) >= IMPL_INVALID_BOUND)
      *link = next[e];
    else
      link = &next[e];
  }
}

// Sets every bound of one implied list to the invalid value; true when the
// list held an entry.
bool invalidate_list(ImplicationTable *t, int64_t head, double value, TickCounter *ticks) {
  // The entries stay linked here; impl_table_purge takes them out later.
  int64_t steps = 0;
  for (int64_t e = head; e >= 0; e = t->implied_next[e], ++steps) t->bound_value[e] = value;
  charge(ticks, steps);
  return steps > 0;
}

// Only entries that restrict v are touched; those with v as premise keep their bounds. Lower
// bounds go to the negative invalid value and upper bounds to the positive one, so that neither
// restricts anything. The flag is raised only if an entry was hit, which lets impl_table_purge
// skip its scan otherwise.
void invalidate_variable(ImplicationTable *t, int64_t v, TickCounter *ticks) {
  const bool lower = invalidate_list(t, t->implied_head[1][v], -IMPL_INVALID_BOUND, ticks);
  const bool upper = invalidate_list(t, t->implied_head[0][v], IMPL_INVALID_BOUND, ticks);
  if (v < t->column_count && t->binary_link) t->binary_link[v] = -1;
  if (lower || upper) t->invalidated = 1;
}

void destroy_slot(Environment *, void *content) {
  auto *t = static_cast<ImplicationTable *>(content);
  impl_table_free(&t);
}

// The size argument is not used, since the table knows its own dimensions. On failure
// impl_table_copy leaves the local pointer null, so the slot's output is null as well.
int copy_slot(Environment *env, const void *src, int64_t, void **out) {
  ImplicationTable *copy = nullptr;
  const int st = impl_table_copy(&copy, static_cast<const ImplicationTable *>(src), env_counter(env));
  *out = copy;
  return st;
}

// A worker copy asked for a fresh table (MIP_COPY_FRESH_IMPL) starts from an
// empty one for its problem; the record's copy leaves the slot empty for it.
// Sharing (which wins over a fresh table, as in the record's copy) and deep
// copies are the slot's own protocols.
int clone_fresh_table(const MipComponentCopy *c, void *, void **) {
  if (!(c->flags & MIP_COPY_FRESH_IMPL) || (c->flags & MIP_COPY_SHARE_IMPL) || !c->copy->slots) return 0;
  const bool have_lp = c->lp && c->lp->data;
  // Without a loaded problem the column count comes from the source record and the table has no
  // row variables.
  const int32_t rows = have_lp ? c->lp->data->nrows : 0;
  const int32_t cols = have_lp ? c->lp->data->ncols : c->src->ncols;
  return impl_table_create_shared(c->env, c->copy, rows, cols);
}

const MipSolveComponentOps kFreshImplicationTable = {
    .name = "implication table",
    .order = 32,
    .clone = clone_fresh_table,
};

struct InstallImplicationSlot {
  // Runs during static initialization, through the global object declared with the struct. The
  // operations are static because their address is handed over and has to outlive the constructor.
  InstallImplicationSlot() {
    static const SlotOps ops = {destroy_slot, copy_slot};
    mipdata_slot_install_ops(MIP_SLOT_IMPLICATIONS, &ops);
    mip_solve_component_register(&kFreshImplicationTable);
  }
} install_implication_slot;

}  // namespace

// Builds an empty table without a duplicate index. The output is set only on success. The limit is
// consulted only when the arrays are full, so a limit below the capacity still lets the first
// capacity entries in.
int impl_table_alloc(ImplicationTable **out, int32_t rows, int32_t cols, int64_t capacity, int64_t limit,
                     TickCounter *ticks) {
  if (!out) return ZRVERR_BAD_ARGUMENT;
  *out = nullptr;
  if (rows < 0 || cols < 0 || capacity < 1 || limit < 0) return ZRVERR_BAD_ARGUMENT;
  // Zeroed memory makes every array pointer null, so impl_table_free can release a table whose
  // allocations succeeded only in part.
  auto *t = static_cast<ImplicationTable *>(mem_calloc(1, sizeof(ImplicationTable)));
  if (!t) return ZRVERR_NO_MEMORY;
  t->entry_capacity = capacity;
  t->entry_limit = limit;
  t->row_count = rows;
  t->column_count = cols;
  const int64_t vars = variable_count(t);
  t->binary_link = alloc_array<int32_t>(cols);
  bool ok = t->binary_link != nullptr;
  // For premise_head, k is the premise value. For implied_head, 0 holds upper bounds and 1 holds
  // lower bounds. All four cover columns and rows, though impl_add links premises only for
  // columns.
  for (int k = 0; k < 2; ++k) {
    t->premise_head[k] = alloc_array<int64_t>(vars);
    t->implied_head[k] = alloc_array<int64_t>(vars);
    ok = ok && t->premise_head[k] && t->implied_head[k];
  }
  t->premise_next = alloc_array<int64_t>(capacity);
  t->implied_next = alloc_array<int64_t>(capacity);
  t->premise = alloc_array<int32_t>(capacity);
  t->premise_value = alloc_array<int32_t>(capacity);
  t->bound_sense = alloc_array<char>(capacity);
  t->implied = alloc_array<int32_t>(capacity);
  t->bound_value = alloc_array<double>(capacity);
  t->source_tag = alloc_array<uint32_t>(capacity);
  ok = ok && t->premise_next && t->implied_next && t->premise && t->premise_value && t->bound_sense && t->implied &&
       t->bound_value && t->source_tag;
  if (!ok) {
    impl_table_free(&t);
    return ZRVERR_NO_MEMORY;
  }
  // Zero is a valid column and a valid entry number, so "none" has to be written as -1.
  std::fill(t->binary_link, t->binary_link + cols, -1);
  for (int k = 0; k < 2; ++k) {
    std::fill(t->premise_head[k], t->premise_head[k] + vars, int64_t{-1});
    std::fill(t->implied_head[k], t->implied_head[k] + vars, int64_t{-1});
  }
  charge(ticks, 4 * vars + cols);
  *out = t;
  return 0;
}

int impl_table_create(Environment *env, ImplicationTable **out, int32_t rows, int32_t cols) {
  if (!out) return ZRVERR_BAD_ARGUMENT;
  *out = nullptr;
  // One slot per ten columns, but at least 10: 250 columns start with 25 slots and 40 columns with
  // 10. impl_add grows the arrays from there.
  const int64_t capacity = std::max<int64_t>(10, cols / 10);
  const double product = static_cast<double>(cols) * kParamImplicationLimitFactor.get(env);
  // The comparison comes before the cast because converting a double outside the int64 range is
  // undefined.
  const int64_t limit = product >= kMaxLimitProduct ? kMaxLimit : static_cast<int64_t>(product);
  ImplicationTable *t = nullptr;
  int st = impl_table_alloc(&t, rows, cols, capacity, limit, env ? env_counter(env) : nullptr);
  if (st) return st;
  // A table whose index cannot be built is released whole, so the caller gets either an indexed
  // table or none.
  if ((st = impl_table_index_create(t))) {
    impl_table_free(&t);
    return st;
  }
  *out = t;
  return 0;
}

const ImplicationTable *impl_table_of(const MipSolveRecord *rec) {
  return rec ? mipdata_slot_view<const ImplicationTable>(rec, MIP_SLOT_IMPLICATIONS) : nullptr;
}

ImplicationTable *impl_table_of(MipSolveRecord *rec) {
  return rec ? mipdata_slot_view<ImplicationTable>(rec, MIP_SLOT_IMPLICATIONS) : nullptr;
}

// Answers null when the slot's content comes from a source, so a caller gets the table only if the
// record holds its own.
ImplicationTable *impl_table_owned(MipSolveRecord *rec) {
  if (!rec || !rec->slots) return nullptr;
  const SharedSlot &slot = rec->slots->slot[MIP_SLOT_IMPLICATIONS];
  return slot.source ? nullptr : static_cast<ImplicationTable *>(slot.content);
}

int impl_table_create_shared(Environment *env, MipSolveRecord *rec, int32_t rows, int32_t cols) {
  if (!rec) return ZRVERR_BAD_ARGUMENT;
  // The slot is emptied before the new table is built, so if impl_table_create fails the record is
  // left without a table rather than with the previous one.
  int st = mipdata_set_shared_implications(env, rec, nullptr);
  if (st) return st;
  ImplicationTable *t = nullptr;
  if ((st = impl_table_create(env, &t, rows, cols))) return st;
  return mipdata_set_shared_implications(env, rec, t);
}

// The copy keeps the source's capacity and limit and therefore grows at the same points. The
// duplicate index is not copied: until impl_table_index_create runs on the copy, impl_add appends
// repeated implications as separate entries.
int impl_table_copy(ImplicationTable **out, const ImplicationTable *src, TickCounter *ticks) {
  if (!out) return ZRVERR_BAD_ARGUMENT;
  *out = nullptr;
  if (!src) return ZRVERR_BAD_ARGUMENT;
  ImplicationTable *t = nullptr;
  int st = impl_table_alloc(&t, src->row_count, src->column_count, src->entry_capacity, src->entry_limit, ticks);
  if (st) return st;
  t->entry_count = src->entry_count;
  t->invalidated = src->invalidated;
  const int64_t vars = variable_count(src), n = src->entry_count;
  // A missing link map is a valid state, left by impl_table_finish_root, and the copy has to show
  // the same state instead of a map without links.
  if (src->binary_link)
    std::memcpy(t->binary_link, src->binary_link, sizeof(int32_t) * static_cast<size_t>(src->column_count));
  else
    mem_free(&t->binary_link);
  for (int k = 0; k < 2; ++k) {
    std::memcpy(t->premise_head[k], src->premise_head[k], sizeof(int64_t) * static_cast<size_t>(vars));
    std::memcpy(t->implied_head[k], src->implied_head[k], sizeof(int64_t) * static_cast<size_t>(vars));
  }
  const auto n_of = [n](size_t width) { return width * static_cast<size_t>(n); };
  // Only the used slots are copied. The lists are threaded by entry number, not by pointer, so the
  // copied links hold in the new arrays unchanged.
  if (n > 0) {
    std::memcpy(t->premise_next, src->premise_next, n_of(sizeof(int64_t)));
    std::memcpy(t->implied_next, src->implied_next, n_of(sizeof(int64_t)));
    std::memcpy(t->premise, src->premise, n_of(sizeof(int32_t)));
    std::memcpy(t->premise_value, src->premise_value, n_of(sizeof(int32_t)));
    std::memcpy(t->bound_sense, src->bound_sense, n_of(sizeof(char)));
    std::memcpy(t->implied, src->implied, n_of(sizeof(int32_t)));
    std::memcpy(t->bound_value, src->bound_value, n_of(sizeof(double)));
    std::memcpy(t->source_tag, src->source_tag, n_of(sizeof(uint32_t)));
  }
  charge(ticks, 4 * vars + 8 * n);
  *out = t;
  return 0;
}

void impl_table_free(ImplicationTable **table) {
  if (!table || !*table) return;
  ImplicationTable *t = *table;
  // The index goes before the arrays that its hash and equality callbacks read.
  hash_free(&t->dup_index);
  mem_free(&t->binary_link);
  for (int k = 0; k < 2; ++k) {
    mem_free(&t->premise_head[k]);
    mem_free(&t->implied_head[k]);
  }
  mem_free(&t->premise_next);
  mem_free(&t->implied_next);
  mem_free(&t->premise);
  mem_free(&t->premise_value);
  mem_free(&t->bound_sense);
  mem_free(&t->implied);
  mem_free(&t->bound_value);
  mem_free(&t->source_tag);
  mem_free(table);
}

// Calling this on a table that already has an index does nothing. The table is passed as callback
// context, so the index belongs to this table object; the entry arrays may still move, because the
// callbacks fetch them through the table each time.
int impl_table_index_create(ImplicationTable *table) {
  if (!table) return ZRVERR_BAD_ARGUMENT;
  if (table->dup_index) return 0;
  // The size hint follows the capacity but stays between 5000 and the int32 maximum; a capacity of
  // 25 gives 5000.
  const int64_t ids = std::max<int64_t>(5000, std::min<int64_t>(table->entry_capacity, kMaxIndexId));
  int st = 0;
  table->dup_index = hash_create(table, dup_hash, dup_equal, static_cast<int32_t>(ids), HASH_KEY_INT64, &st);
  if (!table->dup_index) return st ? st : ZRVERR_NO_MEMORY;
  // Entries collected before the index existed become findable.
  const int64_t ordered = std::min(table->entry_count, kMaxIndexId);
  // Among repeated entries collected earlier only the first is indexed. Later ones stay in the
  // lists, and further additions tighten the first.
  for (int64_t e = 0; e < ordered; ++e)
    if (hash_find_int64(table->dup_index, e) < 0 && (st = hash_insert_int64(table->dup_index, e, static_cast<int32_t>(e))))
      return st;
  return 0;
}

void impl_table_index_free(ImplicationTable *table) {
  if (table) hash_free(&table->dup_index);
}

// Drops what is needed only while implications are collected. A link map with nothing but -1 is
// freed, because readers treat a null map as "no link". Without the index, later calls of impl_add
// no longer merge duplicates.
void impl_table_finish_root(ImplicationTable *table, TickCounter *ticks) {
  if (!table) return;
  if (table->binary_link) {
    int32_t *end = table->binary_link + table->column_count;
    if (std::all_of(table->binary_link, end, [](int32_t b) { return b == -1; })) mem_free(&table->binary_link);
    charge(ticks, table->column_count);
  }
  impl_table_index_free(table);
}

// Stores "premise at premise_value forces implied to be at most (sense 'U') or at least ('L')
// bound". A result of 0 covers three outcomes: a new entry, a tightened old one, or an implication
// dropped because the table is full. lower and upper serve only the binary link and may be null.
int impl_add(ImplicationTable *table, const double *lower, const double *upper, int32_t premise, int32_t implied,
             char implied_type, double bound, char sense, int32_t premise_value, uint32_t source_tag) {
  if (!table) return ZRVERR_BAD_ARGUMENT;
  ImplicationTable *t = table;
  const int64_t vars = variable_count(t);
  if (premise < 0 || premise >= vars || implied < 0 || implied >= vars || (sense != 'L' && sense != 'U') ||
      (premise_value != 0 && premise_value != 1) || std::isnan(bound))
    return ZRVERR_BAD_ARGUMENT;
  // 1. Room: double up to the limit; a full table drops the implication.
  if (t->entry_count >= t->entry_capacity) {
    if (t->entry_count >= t->entry_limit) return 0;
    // With capacity 10 and limit 35 the arrays grow to 20, then to 35, and then additions are
    // dropped. Comparing with half the limit also keeps the doubling from overflowing.
    const int64_t grown = t->entry_capacity > t->entry_limit / 2 ? t->entry_limit : 2 * t->entry_capacity;
    if (grown <= t->entry_capacity) return 0;
    // Arrays that did move stay moved (they are larger); the capacity only
    // rises once all of them did.
    const bool ok = resize(&t->premise_next, grown) && resize(&t->implied_next, grown) && resize(&t->premise, grown) &&
                    resize(&t->premise_value, grown) && resize(&t->bound_sense, grown) &&
                    resize(&t->implied, grown) && resize(&t->bound_value, grown) && resize(&t->source_tag, grown);
    if (!ok) return ZRVERR_NO_MEMORY;
    t->entry_capacity = grown;
  }
  // 2. Integer implied columns get integer bounds.
  if (implied_type == 'I' || implied_type == 'B') bound = round_integer_bound(bound, sense);
  // 3. The candidate entry in the first free slot.
  const int64_t e = t->entry_count;
  // The fields are written before the index lookup because the callbacks read them from this slot.
  // entry_count has not moved yet, so if a duplicate is found the next call simply reuses the
  // slot.
  t->premise[e] = premise;
  t->premise_value[e] = premise_value;
  t->bound_sense[e] = sense;
  t->implied[e] = implied;
  t->bound_value[e] = bound;
  t->source_tag[e] = source_tag;
  t->premise_next[e] = -1;
  t->implied_next[e] = -1;
  // 4. A variable upper bound z = 0 => x <= 0 on x in [0, u], u < 1e10.
  const int32_t n = t->column_count;
  // This comes before the duplicate check and after the rounding, so an integer bound of 0.000001
  // counts as 0. The first binary that qualifies keeps the link. For example, x - 8z <= 0 with x
  // in [0, 8] gives z = 0 => x <= 0 and links x to z.
  if (premise < n && implied < n && t->binary_link && t->binary_link[implied] < 0 && premise_value == 0 &&
      sense == 'U' && bound == 0.0 && lower && upper && lower[implied] == 0.0 && upper[implied] < 1e10)
    t->binary_link[implied] = premise;
  // 5. A duplicate tightens the stored bound.
  if (t->dup_index) {
    const int32_t found = hash_find_int64(t->dup_index, e);
    if (found >= 0) {
      // The tighter bound wins: for 'U', a stored 5 and a new 3 leave 3, while a new 7 leaves 5.
      // The source tag of the first entry stays.
      double &stored = t->bound_value[found];
      stored = sense == 'L' ? std::max(stored, bound) : std::min(stored, bound);
      return 0;
    }
  }
  // 6. Link at the front of both lists.
  if (premise < n) {
    t->premise_next[e] = t->premise_head[premise_value][premise];
    t->premise_head[premise_value][premise] = e;
  }
  const int side = sense == 'U' ? 0 : 1;
  t->implied_next[e] = t->implied_head[side][implied];
  t->implied_head[side][implied] = e;
  ++t->entry_count;
  // The entry is already linked and counted at this point, so an error from the insert does not
  // take it back out.
  if (t->dup_index && e < kMaxIndexId) return hash_insert_int64(t->dup_index, e, static_cast<int32_t>(e));
  return 0;
}

int impl_table_merge(ImplicationTable *target, ImplicationTable *source, const double *lower, const double *upper,
                     const char *types, TickCounter *ticks) {
  if (!target || !source) return ZRVERR_BAD_ARGUMENT;
  // Every entry goes through impl_add, so the target's limit, rounding and duplicate check apply.
  // types, when given, is indexed by implied id and must reach as far as the ids in source;
  // without it no bound is rounded. An error returns before the source is cleared.
  for (int64_t e = 0; e < source->entry_count; ++e) {
    const int32_t y = source->implied[e];
    const char type = types ? types[y] : 'C';
    if (int st = impl_add(target, lower, upper, source->premise[e], y, type, source->bound_value[e],
                          source->bound_sense[e], source->premise_value[e], source->source_tag[e]))
      return st;
  }
  charge(ticks, source->entry_count);
  impl_table_clear(source, ticks);
  return 0;
}

void impl_table_clear(ImplicationTable *table, TickCounter *ticks) {
  if (!table) return;
  ImplicationTable *t = table;
  const int32_t n = t->column_count;
  const int64_t vars = variable_count(t);
  // With few entries it is cheaper to reset only the variables they name; this is enough because a
  // set head or link always belongs to a variable of some stored entry. With 1000 columns and 500
  // rows, up to 357 entries take this way (7 * 357 = 2499 < 2500).
  if (7 * t->entry_count < 2 * int64_t{n} + t->row_count) {
    for (int64_t e = 0; e < t->entry_count; ++e) {
      const int32_t z = t->premise[e], y = t->implied[e];
      if (t->binary_link && y < n) t->binary_link[y] = -1;
      for (int k = 0; k < 2; ++k) {
        t->premise_head[k][z] = t->implied_head[k][z] = -1;
        t->premise_head[k][y] = t->implied_head[k][y] = -1;
      }
    }
    charge(ticks, t->entry_count);
  } else {
    if (t->binary_link) std::fill(t->binary_link, t->binary_link + n, -1);
    for (int k = 0; k < 2; ++k) {
      std::fill(t->premise_head[k], t->premise_head[k] + vars, int64_t{-1});
      std::fill(t->implied_head[k], t->implied_head[k] + vars, int64_t{-1});
    }
    charge(ticks, 4 * vars + n);
  }
  if (t->dup_index) {
    charge(ticks, t->dup_index->capacity);
    // The index must be emptied along with the entries, since its old numbers would otherwise
    // refer to slots that later additions overwrite. The arrays keep their capacity.
    hash_truncate(t->dup_index, 0);
  }
  t->entry_count = 0;
}

void impl_invalidate_column(ImplicationTable *table, int32_t column, TickCounter *ticks) {
  if (table && column >= 0 && column < table->column_count) invalidate_variable(table, column, ticks);
}

void impl_invalidate_row(ImplicationTable *table, int32_t row, TickCounter *ticks) {
  // Row r is looked up under its variable id: with 100 columns, row 7 is variable 107.
  if (table && row >= 0 && row < table->row_count) invalidate_variable(table, int64_t{table->column_count} + row, ticks);
}

void impl_invalidate_slack_premises(ImplicationTable *table, const char *row_marks, TickCounter *ticks) {
  if (!table || !row_marks) return;
  const int64_t first = table->column_count, end = first + table->row_count;
  for (int64_t e = 0; e < table->entry_count; ++e) {
    // row_marks is indexed by row, so the column count is subtracted from the premise id. Column
    // premises are skipped.
    const int64_t p = table->premise[e];
    if (p < first || p >= end || !row_marks[p - first]) continue;
    table->bound_value[e] = table->bound_sense[e] == 'L' ? -IMPL_INVALID_BOUND : IMPL_INVALID_BOUND;
    table->invalidated = 1;
  }
  charge(ticks, table->entry_count);
}

void impl_table_purge(ImplicationTable *table, TickCounter *ticks) {
  if (!table || !table->invalidated) return;
  ImplicationTable *t = table;
  const int64_t vars = variable_count(t);
  // An entry can sit in a premise list and an implied list, so both kinds are filtered. Slots are
  // not compacted: entry numbers stay valid and entry_count does not drop.
  for (int k = 0; k < 2; ++k)
    for (int64_t v = 0; v < vars; ++v) {
      purge_list(t, &t->premise_head[k][v], t->premise_next);
      purge_list(t, &t->implied_head[k][v], t->implied_next);
    }
  charge(ticks, 4 * vars + 2 * t->entry_count);
  t->invalidated = 0;
}

void impl_shift_row(ImplicationTable *table, int32_t row, double delta, TickCounter *ticks) {
  if (!table || row < 0 || row >= table->row_count) return;
  ImplicationTable *t = table;
  const int64_t v = int64_t{t->column_count} + row;
  int64_t steps = 0;
  // Lower bounds at or near zero stay as they are, even for a positive delta, and invalid ones are
  // negative and so skipped. The others move but never below zero: 5 shifted by -7 becomes 0.
  for (int64_t e = t->implied_head[1][v]; e >= 0; e = t->implied_next[e], ++steps)
    if (t->bound_value[e] > 1e-10) t->bound_value[e] = std::max(0.0, t->bound_value[e] + delta);
  for (int64_t e = t->implied_head[0][v]; e >= 0; e = t->implied_next[e], ++steps)
    if (t->bound_value[e] < 1e20) {
      const double shifted = t->bound_value[e] + delta;
      t->bound_value[e] = shifted >= 1e20 ? IMPL_INVALID_BOUND : shifted;
    }
  charge(ticks, steps);
}

// Counts used slots, including entries that were invalidated or unlinked by impl_table_purge.
int64_t impl_count(const ImplicationTable *table) { return table ? table->entry_count : 0; }

const int32_t *impl_binary_link_map(const ImplicationTable *table) { return table ? table->binary_link : nullptr; }

// The answer -1 stands for no link, no map and a column out of range alike.
int32_t impl_vub_binary(const ImplicationTable *table, int32_t column) {
  if (!table || !table->binary_link || column < 0 || column >= table->column_count) return -1;
  return table->binary_link[column];
}

// Starts a walk over the entries that restrict variable: selector 0 for its upper bounds, 1 for
// its lower bounds. The answer is the entry number to hand to impl_next; at -1 the outputs are
// left untouched. Newest entries come first.
int64_t impl_first(const ImplicationTable *table, int32_t variable, int32_t selector, int32_t *premise,
                   int32_t *premise_value, int32_t *implied, char *sense, double *bound) {
  if (!table || variable < 0 || variable >= variable_count(table) || (selector != 0 && selector != 1)) return -1;
  return reported(table, table->implied_head[selector][variable], premise, premise_value, implied, sense, bound);
}

int64_t impl_next(const ImplicationTable *table, int64_t entry, int32_t *premise, int32_t *premise_value,
                  int32_t *implied, char *sense, double *bound) {
  if (!table || entry < 0 || entry >= table->entry_count) return -1;
  return reported(table, table->implied_next[entry], premise, premise_value, implied, sense, bound);
}

// The counterpart for premises: it walks what follows from column being at value, continued with
// impl_next_premise. impl_next would switch to the implied list of the entry.
int64_t impl_first_premise(const ImplicationTable *table, int32_t column, int32_t value, int32_t *premise,
                           int32_t *premise_value, int32_t *implied, char *sense, double *bound) {
  if (!table || column < 0 || column >= table->column_count || (value != 0 && value != 1)) return -1;
  return reported(table, table->premise_head[value][column], premise, premise_value, implied, sense, bound);
}

int64_t impl_next_premise(const ImplicationTable *table, int64_t entry, int32_t *premise, int32_t *premise_value,
                          int32_t *implied, char *sense, double *bound) {
  if (!table || entry < 0 || entry >= table->entry_count) return -1;
  return reported(table, table->premise_next[entry], premise, premise_value, implied, sense, bound);
}

// Reads by entry number rather than through a list, so it also reaches entries that are in no
// list. An invalid number leaves the outputs unchanged.
void impl_get_entry(const ImplicationTable *table, int64_t entry, int32_t *premise, int32_t *premise_value,
                    int32_t *implied, char *sense, double *bound, uint32_t *source_tag) {
  if (!table || entry < 0 || entry >= table->entry_count) return;
  reported(table, entry, premise, premise_value, implied, sense, bound);
  if (source_tag) *source_tag = table->source_tag[entry];
}

void impl_apply_fixed_binary(const ImplicationTable *table, int32_t column, double *lower, double *upper,
                             TickCounter *ticks) {
  if (!table || !lower || !upper || column < 0 || column >= table->column_count) return;
  // The column must already be fixed, because only its upper bound is read: an unfixed binary in
  // [0, 1] would be taken as 1. The implied bounds are applied in one pass without following
  // further implications, and a lower bound that ends above its upper bound is not reported. Both
  // arrays must cover every implied id.
  const int32_t value = upper[column] != 0.0 ? 1 : 0;
  int64_t steps = 0;
  for (int64_t e = table->premise_head[value][column]; e >= 0; e = table->premise_next[e], ++steps) {
    const int32_t y = table->implied[e];
    if (table->bound_sense[e] == 'L')
      lower[y] = std::max(lower[y], table->bound_value[e]);
    else
      upper[y] = std::min(upper[y], table->bound_value[e]);
  }
  charge(ticks, steps);
}

void impl_build_column_index(const ImplicationTable *table, int64_t *start, int64_t *list, TickCounter *ticks) {
  if (!table || !start) return;
  const int32_t n = table->column_count;
  // start needs n + 2 elements, and list needs room for each entry whose premise and implied
  // variable are both columns.
  std::fill(start, start + n + 2, int64_t{0});
  const auto between_columns = [table, n](int64_t e) { return table->premise[e] < n && table->implied[e] < n; };
  // Counts shifted by two, prefix sums, then each entry placed at its
  // column's running start (start[c + 1]), which leaves start[c] .. start[c + 1].
  for (int64_t e = 0; e < table->entry_count; ++e)
    if (between_columns(e)) ++start[table->implied[e] + 2];
  // Three columns with entries 0, 1, 2 implying columns 1, 0, 1 give start = 0, 0, 1, 3, 3 here.
  // Placing them yields list = 1, 0, 2 and start = 0, 1, 3, 3, 3, so column 1 owns positions 1 and
  // 2. Entry numbers ascend within a column.
  for (int32_t c = 2; c < n + 2; ++c) start[c] += start[c - 1];
  for (int64_t e = 0; e < table->entry_count; ++e)
    if (between_columns(e)) list[start[table->implied[e] + 1]++] = e;
  charge(ticks, 2 * table->entry_count + n);
}

int impl_choose_vub_binaries(const ImplicationTable *table, const double *x, const char *types, const double *lower,
                             const double *upper, int32_t *result, int32_t n, TickCounter *ticks) {
  // The answer 1 means no choice was made and result is unwritten.
  if (!table || !x || !types || !lower || !upper || !result || !table->binary_link) return 1;
  const int32_t cols = table->column_count;
  n = std::min(n, cols);
  int64_t steps = 0;
  for (int32_t i = 0; i < cols; ++i) {
    result[i] = -1;
    // Only non-binary columns with a lower bound of about zero and a clearly positive upper bound
    // qualify, which also makes the division by u below valid. The others get -1.
    if (i >= n || types[i] == 'B' || std::fabs(lower[i]) > 1e-10 || upper[i] < 1e-10) continue;
    int32_t best = table->binary_link[i];
    // 2.0 lies above any value a binary takes in [0, 1], so without a usable link the first
    // candidate that passes the ratio test is accepted.
    double c = best >= 0 && best < n ? x[best] : 2.0;
    if (best >= n) best = -1;
    const double u = upper[i];
    for (int64_t e = table->implied_head[0][i]; e >= 0; e = table->implied_next[e], ++steps) {
      const int32_t z = table->premise[e];
      if (table->premise_value[e] != 0 || table->bound_sense[e] != 'U' || table->bound_value[e] != 0.0 || z >= n)
        continue;
      // Picks the smallest x[z] that still exceeds x[i] / u, up to the tolerance. With x[i] = 3
      // and u = 10 the ratio is 0.3: of candidates at 0.8, 0.4 and 0.2, the one at 0.4 wins. The
      // recorded link, used as the start, is not put through the ratio test.
      if (c > x[z] && x[i] / u - 1e-10 < x[z]) {
        best = z;
        c = x[z];
      }
    }
    result[i] = best;
  }
  charge(ticks, steps + cols);
  return 0;
}
