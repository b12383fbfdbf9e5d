// Index from keys to dense int ids. Ids are chosen by the caller; one slot per
// id holds the key and the chain links, so remove, move and rekey need no
// search. The owner keeps the keys' storage and supplies hash and equality.
#pragma once
#include <cstdint>

// Both callbacks get a pointer to an 8-byte key as stored in a slot: for
// pointer keys a pointer to the pointer, for int keys a pointer to the int.
typedef int (*HashFunc)(void *context, const void *key, int32_t bucket_count);
typedef int (*HashEqualFunc)(void *context, const void *probe, const void *stored);

union HashKey {
  const void *ptr;
  int32_t i32;
  int64_t i64;
};

struct HashSlot {
  HashSlot *prev;
  HashSlot *next;
  HashKey key;
  int32_t id;      // -1 when the slot is free
  int32_t bucket;  // chain the slot is on
};

enum HashKeyKind : int32_t { HASH_KEY_POINTER = 0, HASH_KEY_INT = 2, HASH_KEY_INT64 = 3 };

struct HashIndex {
  void *context;
  HashFunc hash;
  HashEqualFunc equal;
  int32_t capacity;
  int32_t bucket_count;
  HashSlot **buckets;
  HashSlot *slots;
  int32_t key_kind;
};

// Bucket count for a slot capacity: the first table prime above 0.35 x capacity.
int32_t hash_bucket_count_for(int64_t capacity);

HashIndex *hash_create(void *context, HashFunc hash, HashEqualFunc equal, int32_t capacity, int32_t key_kind,
                       int *status);
void hash_free(HashIndex **pindex);
int hash_reserve(HashIndex *index, int32_t id);

int hash_insert(HashIndex *index, const void *key, int32_t id);
int hash_insert_int(HashIndex *index, int32_t key, int32_t id);
int hash_insert_int_b(HashIndex *index, int32_t key, int32_t id);
int hash_insert_int64(HashIndex *index, int64_t key, int32_t id);

int32_t hash_find(const HashIndex *index, const void *key);
int32_t hash_find_int(const HashIndex *index, int32_t key);
int32_t hash_find_int_b(const HashIndex *index, int32_t key);
int32_t hash_find_int64(const HashIndex *index, int64_t key);

void hash_remove(HashIndex *index, int32_t id);
void hash_truncate(HashIndex *index, int32_t n);
int hash_move(HashIndex *index, int32_t from, int32_t to);

// Replace the stored key without re-hashing (the key's bytes moved, its value
// did not).
void hash_set_key(HashIndex *index, const void *key, int32_t id);
void hash_set_key_int(HashIndex *index, int32_t key, int32_t id);
void hash_set_key_int_b(HashIndex *index, int32_t key, int32_t id);
void hash_set_key_int64(HashIndex *index, int64_t key, int32_t id);
// Replace the stored key and move the slot to the new key's chain.
void hash_rekey(HashIndex *index, const void *key, int32_t id);
void hash_rekey_int(HashIndex *index, int32_t key, int32_t id);
void hash_rekey_int_b(HashIndex *index, int32_t key, int32_t id);
void hash_rekey_int64(HashIndex *index, int64_t key, int32_t id);
