// Id-slot hash index with chained buckets.
#include "runtime/hashindex.h"

#include <cstring>

#include "runtime/core.h"

namespace {

// Largest primes below 2^10, 2^13, 2^16, 2^17, ..., 2^30.
constexpr int32_t kBucketTable[] = {1021,     8191,     65521,     131071,    262139,    524287,
                                    1048573,  2097143,  4194301,   8388593,   16777213,  33554393,
                                    67108859, 134217689, 268435399, 536870909, 1073741789};
constexpr int kBucketTableLen = sizeof kBucketTable / sizeof kBucketTable[0];

inline int32_t bucket_of(const HashIndex *ix, const HashKey *key, int32_t count) {
  int b = ix->hash(ix->context, key, count);
  // A hash outside 0..count-1 is folded back rather than indexing past the table.
  if (b < 0 || b >= count) b = static_cast<int>(static_cast<uint32_t>(b) % static_cast<uint32_t>(count));
  return b;
}

inline void link_head(HashIndex *ix, HashSlot *s) {
  HashSlot *head = ix->buckets[s->bucket];
  s->prev = nullptr;
  s->next = head;
  if (head) head->prev = s;
  ix->buckets[s->bucket] = s;
}

inline void unlink(HashIndex *ix, HashSlot *s) {
  if (s->prev)
    s->prev->next = s->next;
  else
    ix->buckets[s->bucket] = s->next;
  if (s->next) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
}

inline void mark_free(HashSlot *s) {
  s->prev = s->next = nullptr;
  s->key.i64 = 0;
  s->id = -1;
  s->bucket = 0;
}

// Makes id a valid slot number, growing slots and then buckets.
int grow_for(HashIndex *ix, int32_t id) {
  if (id < 0) return ZRVERR_BAD_ARGUMENT;
  if (id < ix->capacity) return 0;
  int64_t cap = ix->capacity;
  int64_t nc = cap > 1073741823 ? 2147483647 : 2 * cap;
  if (nc < static_cast<int64_t>(id) + 1) nc = static_cast<int64_t>(id) + 1;
  if (nc > 2147483647) nc = 2147483647;
  if (id >= nc) return ZRVERR_SIZE_LIMITS;

  auto *ns = static_cast<HashSlot *>(mem_alloc(static_cast<uint64_t>(nc) * sizeof(HashSlot)));
  if (!ns) return ZRVERR_NO_MEMORY;
  HashSlot *os = ix->slots;
  if (cap > 0) memcpy(ns, os, static_cast<size_t>(cap) * sizeof(HashSlot));
  for (int64_t i = cap; i < nc; ++i) mark_free(&ns[i]);
  // Chain links and bucket heads follow their slots into the new array.
  auto rebase = [os, ns](HashSlot *p) -> HashSlot * { return p ? ns + (p - os) : nullptr; };
  for (int64_t i = 0; i < cap; ++i) {
    ns[i].prev = rebase(ns[i].prev);
    ns[i].next = rebase(ns[i].next);
  }
  for (int32_t b = 0; b < ix->bucket_count; ++b) ix->buckets[b] = rebase(ix->buckets[b]);
  mem_free(&ix->slots);
  ix->slots = ns;
  ix->capacity = static_cast<int32_t>(nc);

  int32_t nb = hash_bucket_count_for(nc);
  if (nb > ix->bucket_count) {
    auto *bk = static_cast<HashSlot **>(mem_calloc(static_cast<uint64_t>(nb), sizeof(HashSlot *)));
    if (!bk) return ZRVERR_NO_MEMORY;
    mem_free(&ix->buckets);
    ix->buckets = bk;
    ix->bucket_count = nb;
    for (int32_t i = 0; i < ix->capacity; ++i) {
      HashSlot *s = &ix->slots[i];
      if (s->id < 0) continue;
      s->bucket = bucket_of(ix, &s->key, nb);
      link_head(ix, s);
    }
  }
  return 0;
}

int insert_key(HashIndex *ix, const HashKey &key, int32_t id) {
  if (!ix) return ZRVERR_NULL_POINTER;
  int st = grow_for(ix, id);
  if (st) return st;
  HashSlot *s = &ix->slots[id];
  if (s->id >= 0) unlink(ix, s);  // a used slot is overwritten, never left dangling
  s->key = key;
  s->id = id;
  s->bucket = bucket_of(ix, &s->key, ix->bucket_count);
  link_head(ix, s);
  return 0;
}

int32_t find_key(const HashIndex *ix, const HashKey &key) {
  if (!ix) return -1;
  int32_t b = bucket_of(ix, &key, ix->bucket_count);
  for (HashSlot *s = ix->buckets[b]; s; s = s->next)
    if (ix->equal(ix->context, &key, &s->key)) return s->id;
  return -1;
}

inline HashSlot *used_slot(HashIndex *ix, int32_t id) {
  if (!ix || id < 0 || id >= ix->capacity) return nullptr;
  HashSlot *s = &ix->slots[id];
  return s->id < 0 ? nullptr : s;
}

void set_key(HashIndex *ix, const HashKey &key, int32_t id) {
  if (HashSlot *s = used_slot(ix, id)) s->key = key;
}

void rekey(HashIndex *ix, const HashKey &key, int32_t id) {
  HashSlot *s = used_slot(ix, id);
  if (!s) return;
  int32_t b = bucket_of(ix, &key, ix->bucket_count);
  if (b == s->bucket) {
    s->key = key;
    return;
  }
  unlink(ix, s);
  s->key = key;
  s->bucket = b;
  link_head(ix, s);
}

inline HashKey key_ptr(const void *p) {
  HashKey k;
  k.i64 = 0;
  k.ptr = p;
  return k;
}
inline HashKey key_int(int32_t v) {
  HashKey k;
  k.i64 = 0;
  k.i32 = v;
  return k;
}
inline HashKey key_int64(int64_t v) {
  HashKey k;
  k.i64 = v;
  return k;
}

}  // namespace

int32_t hash_bucket_count_for(int64_t capacity) {
  double limit = 0.35 * static_cast<double>(capacity);
  for (int i = 0; i < kBucketTableLen; ++i)
    if (static_cast<double>(kBucketTable[i]) > limit) return kBucketTable[i];
  return kBucketTable[kBucketTableLen - 1];
}

HashIndex *hash_create(void *context, HashFunc hash, HashEqualFunc equal, int32_t capacity, int32_t key_kind,
                       int *status) {
  int st = ZRVERR_NO_MEMORY;
  HashIndex *ix = nullptr;
  if (capacity >= 0 && hash && equal) {
    ix = static_cast<HashIndex *>(mem_calloc(1, sizeof(HashIndex)));
    if (ix) {
      ix->context = context;
      ix->hash = hash;
      ix->equal = equal;
      ix->capacity = capacity;
      ix->key_kind = key_kind;
      ix->bucket_count = hash_bucket_count_for(capacity);
      int64_t ns = capacity > 0 ? capacity : 1;
      ix->slots = static_cast<HashSlot *>(mem_alloc(static_cast<uint64_t>(ns) * sizeof(HashSlot)));
      ix->buckets = static_cast<HashSlot **>(mem_calloc(static_cast<uint64_t>(ix->bucket_count), sizeof(HashSlot *)));
      if (ix->slots && ix->buckets) {
        for (int64_t i = 0; i < ns; ++i) mark_free(&ix->slots[i]);
        st = 0;
      } else {
        hash_free(&ix);
      }
    }
  }
  if (status) *status = st;
  return ix;
}

void hash_free(HashIndex **pindex) {
  if (!pindex || !*pindex) return;
  HashIndex *ix = *pindex;
  mem_free(&ix->buckets);
  mem_free(&ix->slots);
  mem_free(pindex);
}

int hash_reserve(HashIndex *index, int32_t id) { return index ? grow_for(index, id) : ZRVERR_NULL_POINTER; }

int hash_insert(HashIndex *index, const void *key, int32_t id) { return insert_key(index, key_ptr(key), id); }
int hash_insert_int(HashIndex *index, int32_t key, int32_t id) { return insert_key(index, key_int(key), id); }
int hash_insert_int_b(HashIndex *index, int32_t key, int32_t id) { return insert_key(index, key_int(key), id); }
int hash_insert_int64(HashIndex *index, int64_t key, int32_t id) { return insert_key(index, key_int64(key), id); }

int32_t hash_find(const HashIndex *index, const void *key) { return find_key(index, key_ptr(key)); }
int32_t hash_find_int(const HashIndex *index, int32_t key) { return find_key(index, key_int(key)); }
int32_t hash_find_int_b(const HashIndex *index, int32_t key) { return find_key(index, key_int(key)); }
int32_t hash_find_int64(const HashIndex *index, int64_t key) { return find_key(index, key_int64(key)); }

void hash_remove(HashIndex *index, int32_t id) {
  HashSlot *s = used_slot(index, id);
  if (!s) return;
  unlink(index, s);
  mark_free(s);
}

void hash_truncate(HashIndex *index, int32_t n) {
  if (!index) return;
  for (int32_t i = n < 0 ? 0 : n; i < index->capacity; ++i) hash_remove(index, i);
}

int hash_move(HashIndex *index, int32_t from, int32_t to) {
  if (!index) return ZRVERR_NULL_POINTER;
  if (from == to) return 0;
  int st = grow_for(index, to);
  if (st) return st;
  HashSlot *src = used_slot(index, from);
  if (!src) return 0;
  HashSlot *dst = &index->slots[to];
  if (dst->id >= 0) unlink(index, dst);
  *dst = *src;
  dst->id = to;
  if (dst->prev)
    dst->prev->next = dst;
  else
    index->buckets[dst->bucket] = dst;
  if (dst->next) dst->next->prev = dst;
  mark_free(src);
  return 0;
}

void hash_set_key(HashIndex *index, const void *key, int32_t id) { set_key(index, key_ptr(key), id); }
void hash_set_key_int(HashIndex *index, int32_t key, int32_t id) { set_key(index, key_int(key), id); }
void hash_set_key_int_b(HashIndex *index, int32_t key, int32_t id) { set_key(index, key_int(key), id); }
void hash_set_key_int64(HashIndex *index, int64_t key, int32_t id) { set_key(index, key_int64(key), id); }
void hash_rekey(HashIndex *index, const void *key, int32_t id) { rekey(index, key_ptr(key), id); }
void hash_rekey_int(HashIndex *index, int32_t key, int32_t id) { rekey(index, key_int(key), id); }
void hash_rekey_int_b(HashIndex *index, int32_t key, int32_t id) { rekey(index, key_int(key), id); }
void hash_rekey_int64(HashIndex *index, int64_t key, int32_t id) { rekey(index, key_int64(key), id); }
