// Name sets: one pool for all names, growth in fixed or proportional steps,
// compaction when the freed gaps are worth reclaiming, default names, renames
// that shift later names, deletions and repeat warnings.
#include "runtime/nameset.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "runtime/defnames.h"
#include "runtime/namesort.h"

namespace {

// Lies just below the largest int64_t. Callers compare the new bytes with this limit minus the
// used bytes, so a total that passes can be formed in int64_t without overflow.
constexpr int64_t kPoolNeedLimit = 9223372036800000000LL;
constexpr int32_t kNewNamesIncrement = 1000;
constexpr int64_t kNewPoolIncrement = 6000;
// An adopted set grows by smaller fixed steps than one made by nameset_create. Both steps can be
// changed later through the increment setters.
constexpr int32_t kAdoptNamesIncrement = 100;
constexpr int64_t kAdoptPoolIncrement = 600;

inline TickCounter *ticks_or_default(TickCounter *tc) { return tc ? tc : tick_default_counter(); }

// Also false for a null set, so callers need no test of their own. The index is taken as int64_t
// so that a wide value is compared before it is narrowed.
inline bool valid_index(const NameSet *set, int64_t i) { return set && i >= 0 && i < set->count; }

// Compares addresses as integers, because ordering pointers into unrelated blocks with < is not
// defined by the language. The range is the whole capacity, not just the used part, since a text
// left behind a truncated end also moves or vanishes with the pool.
inline bool in_pool(const NameSet *set, const char *p) {
  if (!set->pool || !p) return false;
  auto a = reinterpret_cast<uintptr_t>(p);
  auto b = reinterpret_cast<uintptr_t>(set->pool);
  return a >= b && a < b + static_cast<uintptr_t>(set->pool_capacity);
}

// True when the used bytes are fewer than half the freed bytes.
inline bool gaps_dominate(const NameSet *set) { return set->freed - set->used > set->used; }

// Slides the names down over the gaps in index order. This relies on the names lying in the pool
// in index order: then the target is at or before the source and no name still to be moved is
// overwritten. With "ab" at 0 and "c" at 5 (used 7), "c" moves to 3 and used becomes 5. Pointers
// into the pool held by a caller are stale afterwards.
void compact_now(NameSet *set) {
  int64_t dst = 0;
  for (int32_t i = 0; i < set->count; ++i) {
    char *src = set->names[i];
    size_t len = strlen(src) + 1;
    char *to = set->pool + dst;
    // Source and target may overlap when the gap is shorter than the name, so memcpy would not do.
    if (to != src) memmove(to, src, len);
    set->names[i] = to;
    // The text is unchanged and with it its hash, so the index needs just the new address.
    if (set->index) hash_set_key(set->index, to, i);
    dst += static_cast<int64_t>(len);
  }
  // used is the offset just behind the last name, gaps included, while freed counts bytes inside
  // that stretch. With no gaps left the two are exact again.
  set->used = dst;
  set->freed = 0;
  set->compact = 1;
}

// Grows the pool so that it holds at least need bytes.
int grow_pool(NameSet *set, int64_t need) {
  // The pool is never shrunk here. On any error the old pool and all name pointers are still in
  // place, because nothing is changed before the allocation has succeeded.
  if (need <= set->pool_capacity) return 0;
  if (need >= kPoolNeedLimit || set->pool_capacity >= NAMESET_POOL_MAX) return ZRVERR_SIZE_LIMITS;
  int64_t cap;
  // Mode 1 adds a fixed step to the need, other modes add a fifth plus 100 bytes. A need of 1000
  // gives 7000 with a step of 6000, or 1300 in proportion. The limit is compared by subtraction so
  // that need plus step cannot overflow.
  if (set->growth_mode == 1) {
    cap = need > NAMESET_POOL_MAX - set->pool_increment ? NAMESET_POOL_MAX : need + set->pool_increment;
  } else {
    double d = static_cast<double>(need) * 1.2 + 100.0;
    // The limit is tested while the value is still a double, since converting a double too large
    // for int64_t is undefined.
    cap = d >= static_cast<double>(NAMESET_POOL_MAX) ? NAMESET_POOL_MAX : static_cast<int64_t>(d);
  }
  if (cap < need) cap = need;
  if (cap > NAMESET_POOL_MAX) cap = NAMESET_POOL_MAX;
  auto *np = static_cast<char *>(mem_alloc(static_cast<uint64_t>(cap)));
  if (!np) return ZRVERR_NO_MEMORY;
  if (set->pool && set->used > 0) memcpy(np, set->pool, static_cast<size_t>(set->used));
  // Every name keeps its offset, gaps included, and gets the new base address. A pointer that is
  // not in the pool stays as it is. This must come before the old pool is freed, because the
  // offsets are taken from it.
  for (int32_t i = 0; i < set->count; ++i) {
    char *p = set->names[i];
    if (in_pool(set, p)) p = np + (p - set->pool);
    set->names[i] = p;
    if (set->index) hash_set_key(set->index, p, i);
  }
  mem_free(&set->pool);
  set->pool = np;
  set->pool_capacity = cap;
  return 0;
}

// Makes room for need pointers in total, not need more. The capacity is an int32_t, hence the
// bound on need and the cut of the enlarged value; the cut still leaves room for need.
int grow_names(NameSet *set, int64_t need) {
  if (need <= set->names_capacity) return 0;
  if (need > 2147483647) return ZRVERR_SIZE_LIMITS;
  int64_t cap = set->growth_mode == 1 ? need + set->names_increment
                                      : static_cast<int64_t>(static_cast<double>(need) * 1.2 + 100.0);
  if (cap < need) cap = need;
  if (cap > 2147483647) cap = 2147483647;
  auto *nn = static_cast<char **>(mem_alloc(static_cast<uint64_t>(cap) * sizeof(char *)));
  if (!nn) return ZRVERR_NO_MEMORY;
  if (set->names && set->count > 0) memcpy(nn, set->names, static_cast<size_t>(set->count) * sizeof(char *));
  mem_free(&set->names);
  set->names = nn;
  set->names_capacity = static_cast<int32_t>(cap);
  return 0;
}

// Texts that point into the pool would move with it: copy them first.
struct TextCopies {
  // The texts to use after take: the caller's own array if none of them lies in the pool,
  // otherwise own. The copies die with this object, so it has to outlive the last use of texts.
  const char *const *texts = nullptr;
  const char **own = nullptr;
  char *store = nullptr;
  ~TextCopies() {
    mem_free(&own);
    mem_free(&store);
  }
  // Runs twice over the input: first it sums the bytes of the texts inside the pool, then it
  // copies those into one block and passes the other pointers through. Null entries stay null. If
  // an allocation fails, the destructor gives back whichever one succeeded.
  int take(const NameSet *set, int64_t n, const char *const *in) {
    texts = in;
    if (!in) return 0;
    int64_t bytes = 0;
    for (int64_t i = 0; i < n; ++i)
      if (in_pool(set, in[i])) bytes += static_cast<int64_t>(strlen(in[i])) + 1;
    // The usual case, with no text from the pool, costs no allocation.
    if (bytes == 0) return 0;
    own = static_cast<const char **>(mem_alloc(static_cast<uint64_t>(n) * sizeof(char *)));
    store = static_cast<char *>(mem_alloc(static_cast<uint64_t>(bytes)));
    if (!own || !store) return ZRVERR_NO_MEMORY;
    char *p = store;
    for (int64_t i = 0; i < n; ++i) {
      if (in_pool(set, in[i])) {
        size_t len = strlen(in[i]) + 1;
        memcpy(p, in[i], len);
        own[i] = p;
        p += len;
      } else {
        own[i] = in[i];
      }
    }
    texts = own;
    return 0;
  }
};

// Appends already settled texts (all present) of total size bytes.
int append_texts(NameSet *set, int64_t n, const char *const *texts, int64_t bytes, TickCounter *tc) {
  // Tries to win room from the gaps before growing. With capacity 100, used 95 and freed 20,
  // adding 10 bytes would reach 105; compaction lowers used to 75 and the 10 bytes then fit. The
  // texts must not point into the pool, as both compaction and growth move it.
  if (!set->compact && set->used + bytes > set->pool_capacity && (bytes < set->freed || gaps_dominate(set)))
    compact_now(set);
  if (static_cast<int64_t>(set->count) + n > 2147483647) return ZRVERR_SIZE_LIMITS;
  if (bytes >= kPoolNeedLimit - set->used) return ZRVERR_SIZE_LIMITS;
  // Both arrays are enlarged before the first name is stored, so a failure up to here adds no
  // name.
  int st = grow_pool(set, set->used + bytes);
  if (st) return st;
  st = grow_names(set, static_cast<int64_t>(set->count) + n);
  if (st) return st;
  for (int64_t k = 0; k < n; ++k) {
    size_t len = strlen(texts[k]) + 1;
    // Appending at used keeps the names in index order in the pool, which compaction, shifting and
    // truncation rely on. It opens no gap, so compact and freed stay unchanged.
    char *to = set->pool + set->used;
    memcpy(to, texts[k], len);
    int32_t id = set->count;
    set->names[id] = to;
    if (set->index) {
      // If the index refuses an entry, the names stored before it remain in the set. This one is
      // not counted yet, and the next append writes over its bytes.
      st = hash_insert(set->index, to, id);
      if (st) return st;
    }
    set->count = id + 1;
    set->used += static_cast<int64_t>(len);
  }
  // The charged work depends on sizes alone: 10 names with 80 bytes cost 10 + 20 + 1 = 31 ticks.
  tick_add(ticks_or_default(tc), static_cast<uint64_t>(bytes / 8 + 2 * n + 1));
  return 0;
}

// Appends n generated names. n is at least 1 here, because nameset_add returns early for 0.
int add_defaults(NameSet *set, int64_t n, TickCounter *tc) {
  if (static_cast<int64_t>(set->count) + n > 2147483647) return ZRVERR_SIZE_LIMITS;
  char **arr = nullptr;
  char *store = nullptr;
  int64_t size = 0;
  // Worked on as a copy: when names are appended to a filled set, the set's own counter moves on
  // only if the append succeeds.
  int32_t counter = set->default_counter;
  int st = lp_build_default_names(set->count, set->count + n, &arr, set->count == 0 ? n : 0, &store, &size,
                                  set->letter, set->names, &counter, tc);
  if (st) return st;
  // The distance from the start of the store to the end of the last name. It is exact because the
  // generated names follow each other without gaps.
  int64_t bytes = n > 0 ? (arr[n - 1] + strlen(arr[n - 1]) + 1) - store : 0;
  if (set->count == 0) {
    // An empty set takes the generated arrays as its own.
    mem_free(&set->names);
    mem_free(&set->pool);
    set->names = arr;
    set->pool = store;
    set->names_capacity = static_cast<int32_t>(n);
    set->pool_capacity = size;
    set->used = bytes;
    set->freed = 0;
    set->compact = 1;
    set->default_counter = counter;
    // The count rises with each indexed name, so after a failed insert it covers just the names
    // that the index knows too.
    for (int64_t i = 0; i < n; ++i) {
      if (set->index) {
        st = hash_insert(set->index, arr[i], static_cast<int32_t>(i));
        if (st) return st;
      }
      set->count = static_cast<int32_t>(i + 1);
    }
    return 0;
  }
  st = append_texts(set, n, arr, bytes, tc);
  if (st == 0) set->default_counter = counter;
  mem_free(&arr);
  mem_free(&store);
  return st;
}

// Removes the elements for which drop[i] is set (renumbering the rest).
template <class Drop, class Moved>
void remove_where(NameSet *set, Drop drop, Moved moved) {
  // drop is called twice for each element and has to give the same answer both times. moved gets
  // the old and the new index of an element that changes place, after its last drop test, so it
  // may overwrite what drop reads for that element.
  int32_t out = 0;
  int64_t gone = 0;
  for (int32_t i = 0; i < set->count; ++i) {
    if (drop(i)) {
      gone += static_cast<int64_t>(strlen(set->names[i])) + 1;
      // All dropped entries leave the index before any is renumbered. Otherwise a survivor could
      // be moved to a number that a dropped entry still holds.
      if (set->index) hash_remove(set->index, i);
    }
  }
  for (int32_t i = 0; i < set->count; ++i) {
    if (drop(i)) continue;
    if (out != i) {
      // Just the pointer moves down; the text stays where it is in the pool.
      set->names[out] = set->names[i];
      if (set->index) hash_move(set->index, i, out);
      moved(i, out);
    }
    ++out;
  }
  if (out == set->count) return;
  set->count = out;
  // used is left alone even when the last names go, as their bytes now count as a gap until
  // compaction or truncation lowers it.
  set->freed += gone;
  set->compact = 0;
}

}  // namespace

// The key is the address of a char pointer, not the text itself. The text is hashed with factor 31
// in wrapping 32-bit arithmetic: "ab" gives 97 * 31 + 98 = 3105, which is bucket 105 of 1000.
// Bytes are read as signed char so that names beyond ASCII hash alike whether plain char is signed
// or not. A null text falls into bucket 0.
int nameset_hash(void *, const void *key, int32_t bucket_count) {
  const char *s = *static_cast<const char *const *>(key);
  uint32_t h = 0;
  if (s)
    for (; *s; ++s) h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*s)));
  return bucket_count > 0 ? static_cast<int>(h % static_cast<uint32_t>(bucket_count)) : 0;
}

// Must agree with nameset_hash: texts that are equal here have the same hash. Two null texts are
// equal, a null and a present one are not.
int nameset_equal(void *, const void *probe, const void *stored) {
  const char *a = *static_cast<const char *const *>(probe);
  const char *b = *static_cast<const char *const *>(stored);
  if (!a || !b) return a == b;
  return strcmp(a, b) == 0;
}

// Makes an empty set. Negative capacities are refused, small ones are raised to 1 name and 6
// bytes. status may be null; the outcome is then seen from the returned pointer alone.
NameSet *nameset_create(int32_t names_capacity, int64_t pool_capacity, int letter, int with_index, int *status) {
  int st = 0;
  NameSet *set = nullptr;
  if (names_capacity < 0 || pool_capacity < 0 || pool_capacity > NAMESET_POOL_MAX) {
    st = ZRVERR_SIZE_LIMITS;
  } else {
    set = static_cast<NameSet *>(mem_calloc(1, sizeof(NameSet)));
    if (!set) {
      st = ZRVERR_NO_MEMORY;
    } else {
      set->compact = 1;
      set->names_increment = kNewNamesIncrement;
      set->pool_increment = kNewPoolIncrement;
      set->growth_mode = 1;
      // A negative counter means that the highest default number in use is not known.
      set->default_counter = -1;
      set->letter = letter;
      set->names_capacity = names_capacity > 0 ? names_capacity : 1;
      set->pool_capacity = pool_capacity >= 6 ? pool_capacity : 6;
      set->names = static_cast<char **>(mem_alloc(static_cast<uint64_t>(set->names_capacity) * sizeof(char *)));
      set->pool = static_cast<char *>(mem_alloc(static_cast<uint64_t>(set->pool_capacity)));
      if (!set->names || !set->pool) st = ZRVERR_NO_MEMORY;
      if (!st && with_index)
        set->index = hash_create(set, nameset_hash, nameset_equal, set->names_capacity, HASH_KEY_POINTER, &st);
      if (st) nameset_free(&set);
    }
  }
  if (status) *status = st;
  return set;
}

// Takes over arrays built elsewhere, without copying. They must come from the library's allocator,
// since nameset_free returns them through mem_free. If the set itself cannot be allocated, the
// caller's pointers are untouched and the caller still owns the arrays. No index is made;
// nameset_build_index can add one.
NameSet *nameset_adopt(char ***names, char **pool, int32_t names_capacity, int32_t count, int64_t pool_capacity,
                       int64_t used, int letter, int *status) {
  auto *set = static_cast<NameSet *>(mem_calloc(1, sizeof(NameSet)));
  if (!set) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  set->names = names ? *names : nullptr;
  set->pool = pool ? *pool : nullptr;
  if (names) *names = nullptr;
  if (pool) *pool = nullptr;
  set->names_capacity = names_capacity;
  set->count = count;
  set->pool_capacity = pool_capacity;
  set->used = used;
  // freed is an upper bound here, not a count. With used and capacity both 500, adding 10 bytes
  // compacts because 10 < 500; if there was no gap, used stays 500 and the pool then grows to 510
  // + 600 = 1110.
  set->freed = used;  // so that the first growth compacts first
  set->compact = 0;
  set->letter = letter;
  set->names_increment = kAdoptNamesIncrement;
  set->pool_increment = kAdoptPoolIncrement;
  set->growth_mode = 1;
  set->default_counter = -1;
  if (status) *status = 0;
  return set;
}

void nameset_free(NameSet **pset) {
  if (!pset || !*pset) return;
  NameSet *set = *pset;
  hash_free(&set->index);
  mem_free(&set->names);
  mem_free(&set->pool);
  mem_free(pset);
}

// Hands the two arrays to the caller and destroys the set. The set is gone on the error paths too,
// together with its names, so a caller must not go on using it after a failure. A null set returns
// 0 and leaves the outputs unwritten.
static int release(NameSet **pset, char ***names_out, char **pool_out, int32_t *compact_out,
                   int32_t *names_capacity_out, int32_t *count_out, int64_t *pool_capacity_out, int64_t *used_out,
                   bool copy) {
  if (!pset || !*pset) return 0;
  NameSet *set = *pset;
  if (!names_out || !pool_out) {
    nameset_free(pset);
    return ZRVERR_NULL_POINTER;
  }
  char **names = set->names;
  // The copy holds exactly count pointers, without the spare room of the original, which is why
  // the reported capacity is then the count.
  if (copy) {
    int64_t n = set->count;
    names = static_cast<char **>(mem_alloc(static_cast<uint64_t>(n) * sizeof(char *)));
    if (!names) {
      nameset_free(pset);
      return ZRVERR_NO_MEMORY;
    }
    if (n > 0) memcpy(names, set->names, static_cast<size_t>(n) * sizeof(char *));
    mem_free(&set->names);
  }
  *names_out = names;
  *pool_out = set->pool;
  if (compact_out) *compact_out = set->compact;
  if (names_capacity_out) *names_capacity_out = copy ? set->count : set->names_capacity;
  if (count_out) *count_out = set->count;
  if (pool_capacity_out) *pool_capacity_out = set->pool_capacity;
  if (used_out) *used_out = set->used;
  // Ownership has passed to the caller. Without clearing these, nameset_free would free the arrays
  // just handed out.
  set->names = nullptr;
  set->pool = nullptr;
  nameset_free(pset);
  return 0;
}

int nameset_release(NameSet **pset, char ***names_out, char **pool_out, int32_t *compact_out,
                    int32_t *names_capacity_out, int32_t *count_out, int64_t *pool_capacity_out, int64_t *used_out) {
  return release(pset, names_out, pool_out, compact_out, names_capacity_out, count_out, pool_capacity_out, used_out,
                 false);
}

// Just the pointer array is copied to its exact size. The pool is handed over as it is, with its
// gaps and spare bytes, so the pointers remain valid.
int nameset_release_copy(NameSet **pset, char ***names_out, char **pool_out, int32_t *compact_out,
                         int32_t *names_capacity_out, int32_t *count_out, int64_t *pool_capacity_out,
                         int64_t *used_out) {
  return release(pset, names_out, pool_out, compact_out, names_capacity_out, count_out, pool_capacity_out, used_out,
                 true);
}

// ---------------------------------------------------------------------------
// Queries

int32_t nameset_count(const NameSet *set) { return set ? set->count : -1; }

// The text belongs to the set and may move with any call that grows, compacts or renames.
const char *nameset_get(const NameSet *set, int64_t i) { return valid_index(set, i) ? set->names[i] : nullptr; }

// This is the live array, not a copy: it is replaced when the set needs more room for names.
char **nameset_names(const NameSet *set) { return set ? set->names : nullptr; }

// Without an index this is a linear scan from the end, so among equal names the last one is found:
// "a", "b", "a" gives 2 for "a".
int32_t nameset_find(const NameSet *set, const char *text) {
  if (!set || !text) return -1;
  if (set->index) return hash_find(set->index, text);
  for (int32_t i = set->count - 1; i >= 0; --i)
    if (strcmp(set->names[i], text) == 0) return i;
  return -1;
}

// For the name "x12", which needs 4 bytes, a bufsize of 0 gives surplus -4 and asks for the size;
// 10 gives surplus 6; 3 copies "x12" without its terminator, with surplus -1 and
// ZRVERR_ARRAY_TOO_SHORT. A bad index is treated as an empty name.
int nameset_copy_name(const NameSet *set, char *buf, int64_t bufsize, int64_t *surplus, int64_t i) {
  bool ok = valid_index(set, i);
  const char *name = ok ? set->names[i] : "";
  int64_t need = static_cast<int64_t>(strlen(name)) + 1;
  if (bufsize == 0 && surplus) {
    *surplus = ok ? -need : -1;
    return ZRVERR_ARRAY_TOO_SHORT;
  }
  if (!buf || !surplus) return ZRVERR_NULL_POINTER;
  int64_t take = bufsize < need ? bufsize : need;
  if (take > 0) memcpy(buf, name, static_cast<size_t>(take));  // the terminator only when it fits
  *surplus = bufsize - need;
  return *surplus < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

// Copies the names first to last, both included, one behind the other into buf. For three names of
// 3 bytes and a bufsize of 7, the third gets one byte and a null pointer, surplus is -2 and the
// status is ZRVERR_ARRAY_TOO_SHORT. With bufsize 0, buf and ptrs may be null.
int nameset_get_range(const NameSet *set, char **ptrs, char *buf, int64_t bufsize, int64_t *surplus, int64_t first,
                      int64_t last) {
  if (surplus) *surplus = 0;
  if (!set) return ZRVERR_NULL_POINTER;
  if (first < 0 || last >= set->count) return ZRVERR_INDEX_RANGE;
  // An empty range is no error and leaves surplus at 0. The range test above comes first, so first
  // = 0 and last = -1 is accepted for an empty set.
  if (last < first) return 0;
  if (bufsize > 0 && (!buf || !ptrs)) return ZRVERR_NULL_POINTER;
  int64_t off = 0;
  for (int64_t i = first; i <= last; ++i) {
    const char *name = set->names[i];
    int64_t len = static_cast<int64_t>(strlen(name)) + 1;
    if (off < bufsize) {
      int64_t take = bufsize - off < len ? bufsize - off : len;
      memcpy(buf + off, name, static_cast<size_t>(take));
    }
    if (ptrs) ptrs[i - first] = off + len <= bufsize ? buf + off : nullptr;
    // Goes on counting after the buffer is full, so that surplus tells the full number of missing
    // bytes.
    off += len;
  }
  if (surplus) *surplus = bufsize - off;
  return off > bufsize ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

// Bounds outside the set are cut to it instead of being refused, and an empty range gives 0. The
// terminator is not counted.
int64_t nameset_max_length(const NameSet *set, int64_t first, int64_t last) {
  if (!set) return 0;
  if (first < 0) first = 0;
  if (last > set->count - 1) last = set->count - 1;
  int64_t best = 0;
  for (int64_t i = first; i <= last; ++i) {
    int64_t len = static_cast<int64_t>(strlen(set->names[i]));
    if (len > best) best = len;
  }
  return best;
}

// Formats the name for index i counted from 1: letter x and i = 4 give "x5". It neither stores the
// name nor checks whether the set holds it. The text lives in the set's scratch buffer, so the
// next call overwrites it.
const char *nameset_default_name(NameSet *set, int32_t i) {
  if (!set || i < 0) return nullptr;
  snprintf(set->scratch, sizeof set->scratch, "%c%lld", static_cast<char>(set->letter), static_cast<long long>(i + 1));
  return set->scratch;
}

int32_t nameset_default_counter(const NameSet *set) { return set ? set->default_counter : -1; }
// A negative value marks the counter as unknown, which makes nameset_add scan the set before it
// numbers an absent text in a batch.
void nameset_set_default_counter(NameSet *set, int32_t value) {
  if (set) set->default_counter = value;
}
int32_t nameset_name_increment(const NameSet *set) { return set ? set->names_increment : -1; }
// A step of 0 is allowed: in mode 1 the array then grows to exactly what is needed, so that each
// later append allocates again.
void nameset_set_name_increment(NameSet *set, int32_t value) {
  if (set) set->names_increment = value < 0 ? 0 : value;
}
int64_t nameset_pool_increment(const NameSet *set) { return set ? set->pool_increment : -1; }
void nameset_set_pool_increment(NameSet *set, int64_t value) {
  if (set) set->pool_increment = value < 0 ? 0 : value;
}
// 1 selects fixed steps; any other value selects growth in proportion.
void nameset_set_growth_mode(NameSet *set, int32_t mode) {
  if (set) set->growth_mode = mode;
}
int64_t nameset_pool_capacity(const NameSet *set) { return set ? set->pool_capacity : 0; }
// Counts the bytes behind the last used one. Gaps inside the used part are not included.
int64_t nameset_pool_free_bytes(const NameSet *set) { return set ? set->pool_capacity - set->used : 0; }

// ---------------------------------------------------------------------------
// Changes

int nameset_add(NameSet *set, int64_t n, const char *const *texts, TickCounter *tc) {
  if (!set) return ZRVERR_NULL_POINTER;
  if (n < 0) return ZRVERR_INDEX_RANGE;
  if (n == 0) return 0;
  // Without a text array all n names are generated.
  if (!texts) return add_defaults(set, n, tc);
  if (static_cast<int64_t>(set->count) + n > 2147483647) return ZRVERR_SIZE_LIMITS;
  // Has to live until the return, as texts points into it from here on.
  TextCopies copies;
  int st = copies.take(set, n, texts);
  if (st) return st;
  texts = copies.texts;
  int64_t bytes = 0;
  bool has_default = false;
  for (int64_t i = 0; i < n; ++i) {
    if (!texts[i] || !texts[i][0]) {
      has_default = true;
      // Room for a letter, ten digits and the terminator. It is an estimate for the reservation
      // below; the single adds check the room again themselves.
      bytes += 12;
    } else {
      bytes += static_cast<int64_t>(strlen(texts[i])) + 1;
    }
  }
  // Every entry takes a number, and the counter moves past every given name
  // of the default form, also those later in this batch, so that no default
  // name repeats a name the caller chose.
  if (!has_default) {
    st = append_texts(set, n, texts, bytes, tc);
    // The counter is raised after the append has succeeded, so a failed one does not use up
    // numbers.
    if (st == 0) set->default_counter = lp_default_counter_raise(set->default_counter, n, set->letter, n, texts, tc);
    return st;
  }
  // A known counter is moved past the given names before anything is added. An unknown one waits
  // until the first absent text needs it.
  if (set->default_counter >= 0) {
    set->default_counter = lp_default_counter_raise(set->default_counter, 0, set->letter, n, texts, tc);
    if (set->default_counter < 0) return ZRVERR_NO_DEFAULT_NAMES;
  }
  // Make room once, then add one at a time so that each absent text becomes a
  // default name numbered after everything before it.
  if (!set->compact && set->used + bytes > set->pool_capacity && (bytes < set->freed || gaps_dominate(set)))
    compact_now(set);
  if (bytes >= kPoolNeedLimit - set->used) return ZRVERR_SIZE_LIMITS;
  st = grow_pool(set, set->used + bytes);
  if (!st) st = grow_names(set, static_cast<int64_t>(set->count) + n);
  for (int64_t i = 0; i < n && !st; ++i) {
    const char *t = texts[i];
    if (t && t[0]) {
      // The recursion is one level deep: a single present text takes the path without defaults
      // above and also uses up its own number there.
      st = nameset_add(set, 1, &t, tc);
      continue;
    }
    if (set->default_counter < 0) {
      // An unknown counter: the largest number in the set, raised past the
      // names still to come in this batch.
      int32_t c = -1;
      int64_t width;
      if ((st = lp_default_name_scan(set->count, set->count, set->letter, set->names, &c, &width, tc))) break;
      // Names earlier in the batch are already in the set and were covered by the scan, so just
      // the ones behind this entry are looked at.
      c = lp_default_counter_raise(c, 0, set->letter, n - i - 1, texts + i + 1, tc);
      if (c < 0) return ZRVERR_NO_DEFAULT_NAMES;
      set->default_counter = c;
    }
    st = nameset_add(set, 1, nullptr, tc);
  }
  return st;
}

// Needs a set with an index; without one it returns -1 with status 0, so status alone does not
// show that a name was found. A new name is last, hence count - 1. An empty text that is not in
// the set goes through nameset_add as an absent one and gets a default name.
int32_t nameset_find_or_add(NameSet *set, const char *text, int *status, TickCounter *tc) {
  if (status) *status = 0;
  if (!set || !set->index) return -1;
  if (!text) {
    if (status) *status = ZRVERR_NULL_POINTER;
    return -1;
  }
  int32_t id = hash_find(set->index, text);
  if (id >= 0) return id;
  int st = nameset_add(set, 1, &text, tc);
  if (status) *status = st;
  return st ? -1 : set->count - 1;
}

// Both sizes are totals, not additions, and smaller ones than present change nothing. The growth
// step comes on top: reserving 10000 bytes in a new set with the standard step allocates 16000.
int nameset_reserve(NameSet *set, int64_t names, int64_t pool_bytes) {
  if (!set) return 0;
  if (!set->compact && gaps_dominate(set)) compact_now(set);
  if (pool_bytes < set->used) pool_bytes = set->used;
  int st = grow_pool(set, pool_bytes);
  if (st) return st;
  return grow_names(set, names);
}

void nameset_compact(NameSet *set, int force) {
  if (set && !set->compact && (force || gaps_dominate(set))) compact_now(set);
}

int nameset_rename(NameSet *set, int64_t n, const int32_t *numbers, const char *const *texts) {
  if (!set || n <= 0) return 0;
  if (!numbers || !texts) return ZRVERR_NULL_POINTER;
  // All numbers are checked before anything changes, so a bad one leaves the whole set as it was.
  for (int64_t k = 0; k < n; ++k)
    if (!valid_index(set, numbers[k])) return ZRVERR_INDEX_RANGE;
  TextCopies copies;
  int st = copies.take(set, n, texts);
  if (st) return st;
  texts = copies.texts;

  // Room each element needs beyond its present place (growth + 1 byte), and
  // bytes given up by names that shrink.
  auto *room = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(set->count), sizeof(int64_t)));
  if (!room) return ZRVERR_NO_MEMORY;
  int64_t total_room = 0, shrink = 0;
  for (int64_t k = 0; k < n; ++k) {
    int32_t e = numbers[k];
    int64_t nl = texts[k] ? static_cast<int64_t>(strlen(texts[k])) : 0;
    int64_t ol = static_cast<int64_t>(strlen(set->names[e]));
    if (nl > ol) {
      // Renaming "x1" to "alpha" takes 5 - 2 + 1 = 4 bytes of room.
      room[e] += nl - ol + 1;
      total_room += nl - ol + 1;
    } else {
      shrink += ol - nl;
    }
  }
  if (total_room > 0) {
    if (!set->compact && gaps_dominate(set)) compact_now(set);
    if (set->used + total_room >= set->pool_capacity) {
      // Compacts if giving back the freed bytes should be enough. grow_pool then finds nothing to
      // do, or still enlarges the pool if freed was set too high, as in an adopted set.
      if (!set->compact && set->used + total_room < set->pool_capacity + set->freed) compact_now(set);
      if (total_room >= kPoolNeedLimit - set->used) st = ZRVERR_SIZE_LIMITS;
      if (!st) st = grow_pool(set, set->used + total_room + 1);
      if (st) {
        mem_free(&room);
        return st;
      }
    }
    // Shift every name after a growing one by the room of all growing names
    // before it, from the last name backwards.
    int64_t shift = 0;
    // With room 4, 0 and 2 the sum is 6. Going backwards, the third name moves by 4, the second by
    // 4 and the first by 0, and the last 2 bytes lie behind the third. Starting from the end keeps
    // a moved name from landing on one not yet moved.
    for (int32_t i = 0; i < set->count; ++i) shift += room[i];
    int64_t end_shift = shift;
    for (int32_t i = set->count - 1; i >= 0; --i) {
      shift -= room[i];
      if (shift > 0) {
        char *src = set->names[i];
        size_t len = strlen(src) + 1;
        memmove(src + shift, src, len);
        set->names[i] = src + shift;
        if (set->index) hash_set_key(set->index, set->names[i], i);
      }
    }
    set->used += end_shift;
  }
  mem_free(&room);
  // Every name now has room for its new text, and texts from the pool were copied before the
  // shift. A null text makes the name empty.
  for (int64_t k = 0; k < n; ++k) {
    int32_t e = numbers[k];
    const char *t = texts[k] ? texts[k] : "";
    memcpy(set->names[e], t, strlen(t) + 1);
    // The text changed, so its hash may have too: a new address alone, as after a move, would
    // leave the entry under the old hash.
    if (set->index) hash_rekey(set->index, set->names[e], e);
  }
  set->compact = 0;
  set->freed += shrink;
  return 0;
}

// Gives each name that starts with mark a default name, numbered above the highest default number
// in extra, further and the set itself. It returns at once if no name is marked.
int nameset_replace_placeholders(NameSet *set, int mark, const char *extra, const char *const *further,
                                 int64_t further_count, Environment *env) {
  if (!set) return 0;
  int32_t first = -1;
  for (int32_t i = 0; i < set->count && first < 0; ++i)
    if (static_cast<unsigned char>(set->names[i][0]) == static_cast<unsigned char>(mark)) first = i;
  if (first < 0) return 0;
  TickCounter *tc = env_counter(env);
  int64_t highest = 0, c = -1;
  int st = 0;
  if (extra) {
    c = -1;
    st = lp_default_name_width(1, 1, set->letter, &extra, &c, nullptr, tc);
    if (st) return st;
    if (c > highest) highest = c;
  }
  if (further && further_count > 0 && further_count <= 2147483647) {
    c = -1;
    st = lp_default_name_width(further_count, further_count, set->letter, further, &c, nullptr, tc);
    if (st) return st;
    if (c > highest) highest = c;
  }
  c = -1;
  st = lp_default_name_width(set->count, set->count, set->letter, set->names, &c, nullptr, tc);
  if (st) return st;
  if (c > highest) highest = c;

  int64_t k = 0;
  for (int32_t i = first; i < set->count; ++i)
    if (static_cast<unsigned char>(set->names[i][0]) == static_cast<unsigned char>(mark)) ++k;
  auto *nums = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(k) * sizeof(int32_t)));
  auto *texts = static_cast<const char **>(mem_alloc(static_cast<uint64_t>(k) * sizeof(char *)));
  auto *store = static_cast<char *>(mem_alloc(static_cast<uint64_t>(k) * 24));
  if (!nums || !texts || !store) {
    st = ZRVERR_NO_MEMORY;
  } else {
    int64_t j = 0;
    for (int32_t i = first; i < set->count; ++i) {
      if (static_cast<unsigned char>(set->names[i][0]) != static_cast<unsigned char>(mark)) continue;
      char *p = store + j * 24;
      // Adding the element's own index keeps the new names distinct from each other. With highest
      // 7, elements 1 and 2 become number 9 and 10.
      snprintf(p, 24, "%c%lld", static_cast<char>(set->letter), static_cast<long long>(highest + i + 1));
      nums[j] = i;
      texts[j] = p;
      ++j;
    }
    // All marked names go in one batch, so the pool is shifted once. nameset_rename copies the
    // texts into the pool, and the buffers can be freed after it.
    st = nameset_rename(set, k, nums, texts);
  }
  mem_free(&nums);
  mem_free(&texts);
  mem_free(&store);
  return st;
}

void nameset_delete(NameSet *set, int64_t i) {
  if (!valid_index(set, i)) return;
  remove_where(set, [i](int32_t e) { return e == i; }, [](int32_t, int32_t) {});
}

// Both ends are included. Unlike nameset_max_length it does not cut the range: a bound outside the
// set deletes nothing.
void nameset_delete_range(NameSet *set, int64_t first, int64_t last) {
  if (!set || first < 0 || last >= set->count || first > last) return;
  remove_where(set, [first, last](int32_t e) { return e >= first && e <= last; }, [](int32_t, int32_t) {});
}

// Deletes the elements with a negative mark. Afterwards a deleted element has -1 and one that
// moved has its new index: marks 0, -7, 0 become 0, -1, 1. An element that keeps its index also
// keeps the value passed in.
void nameset_delete_marked(NameSet *set, int32_t *marks) {
  if (!set || !marks) return;
  int32_t n = set->count;
  remove_where(
      set, [marks](int32_t e) { return marks[e] < 0; }, [marks](int32_t from, int32_t to) { marks[from] = to; });
  for (int32_t i = 0; i < n; ++i)
    if (marks[i] < 0) marks[i] = -1;
}

// Keeps both arrays with their capacity, the letter and the growth settings, so the set can be
// filled again without allocating.
void nameset_clear(NameSet *set) {
  if (!set) return;
  set->count = 0;
  set->used = 0;
  set->freed = 0;
  set->compact = 1;
  set->default_counter = -1;
  if (set->index) hash_truncate(set->index, 0);
}

void nameset_truncate(NameSet *set, int64_t n) {
  if (!set || n >= set->count) return;
  if (n < 0) n = 0;
  int64_t kept = 0;
  for (int64_t i = 0; i < n; ++i) kept += static_cast<int64_t>(strlen(set->names[i])) + 1;
  // Ends the used part behind the last kept name, which works because names lie in index order.
  // What exceeds the sum of the kept lengths is the gaps, so freed becomes exact: "ab" at 0 and
  // "c" at 5 give used 7, kept 5 and freed 2.
  set->used = n > 0 ? (set->names[n - 1] + strlen(set->names[n - 1]) + 1) - set->pool : 0;
  set->freed = set->used - kept;
  set->compact = set->freed == 0;
  set->count = static_cast<int32_t>(n);
  if (set->index) hash_truncate(set->index, static_cast<int32_t>(n));
}

// Does nothing if there is an index already. If it cannot be completed, the partial index is
// dropped and the set goes on with linear searches.
int nameset_build_index(NameSet *set) {
  if (!set) return ZRVERR_NULL_POINTER;
  if (set->index) return 0;
  int st = 0;
  int32_t cap = set->names_capacity > set->count ? set->names_capacity : set->count;
  set->index = hash_create(set, nameset_hash, nameset_equal, cap, HASH_KEY_POINTER, &st);
  for (int32_t i = 0; i < set->count && !st; ++i) st = hash_insert(set->index, set->names[i], i);
  if (st) hash_free(&set->index);
  return st;
}

// The status tells about memory alone, not whether names repeat; repeats are reported through the
// warning channel.
int nameset_warn_duplicates(const NameSet *set, const char *kind, const char *extra, const char *const *further,
                            int64_t further_count, Environment *env) {
  if (!set || set->count == 0) return 0;
  if (!kind) kind = "";
  Channel *chan = env ? env->chan_warning : nullptr;
  TickCounter *tc = env_counter(env);
  int64_t repeats = 0;
  // Counts every repeat but prints the first five. The total is needed for the closing line.
  auto report = [&](const char *name) {
    if (repeats < 5 && chan) msg_printf(chan, "%s '%s' repeats.\n", kind, name);
    ++repeats;
  };
  int st = 0;
  // The index yields one position for a text, so each other element with that text is a repeat.
  if (set->index) {
    for (int32_t i = 0; i < set->count; ++i)
      if (hash_find(set->index, set->names[i]) != i) report(set->names[i]);
    tick_add(tc, static_cast<uint64_t>(set->count) * 2 + 1);
  } else {
    auto *idx = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(set->count) * sizeof(int32_t)));
    if (!idx) return ZRVERR_NO_MEMORY;
    for (int32_t i = 0; i < set->count; ++i) idx[i] = i;
    // Sorts the index array so that equal names become neighbours; three equal names give two
    // reports.
    mps_sort_names(set->count, set->names, idx, tc);
    for (int32_t i = 1; i < set->count; ++i)
      if (strcmp(set->names[idx[i]], set->names[idx[i - 1]]) == 0) report(set->names[idx[i]]);
    mem_free(&idx);
  }
  if (extra && nameset_find(set, extra) >= 0) report(extra);
  if (further && further_count > 0 && further_count <= 2147483647) {
    auto *idx = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(further_count) * sizeof(int32_t)));
    if (!idx) return ZRVERR_NO_MEMORY;
    // Absent entries sort as empty names.
    auto **fn = static_cast<const char **>(mem_alloc(static_cast<uint64_t>(further_count) * sizeof(char *)));
    if (!fn) {
      mem_free(&idx);
      return ZRVERR_NO_MEMORY;
    }
    for (int64_t i = 0; i < further_count; ++i) {
      idx[i] = static_cast<int32_t>(i);
      fn[i] = further[i] ? further[i] : "";
    }
    auto **names = const_cast<char **>(fn);
    mps_sort_names(static_cast<int32_t>(further_count), names, idx, tc);
    // Looks up each name of the set in the sorted list. Names that repeat just within the list are
    // not reported.
    for (int32_t i = 0; i < set->count; ++i)
      if (mps_lookup_name(env, names, set->names[i], idx, static_cast<int32_t>(further_count)) >= 0)
        report(set->names[i]);
    mem_free(&fn);
    mem_free(&idx);
  }
  if (repeats > 5 && chan) {
    // Puts the first letter of kind in lower case, as it now stands inside a sentence. With 8
    // repeats the line reports 3 as not printed.
    int first = static_cast<unsigned char>(kind[0]);
    if (first >= 'A' && first <= 'Z') first += 'a' - 'A';
    msg_printf(chan, "%lld repeated %c%s warnings not printed.\n", static_cast<long long>(repeats - 5), first,
               kind[0] ? kind + 1 : "");
  }
  return st;
}
