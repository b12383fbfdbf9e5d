// Block pool (thread-safe, power-of-two size classes, chunks that grow) and
// the per-environment block cache of scratch blocks.
#pragma once
#include <cstdint>

#include "runtime/core.h"

constexpr int BLOCKPOOL_CLASSES = 20;

// A free block carries this header in its first 16 bytes.
struct PoolFreeBlock {
  uint64_t units;
  PoolFreeBlock *next;
};

// A chunk record, followed on a 16-byte boundary by its block area.
struct PoolChunk {
  uint64_t units;
  PoolChunk *next;
  unsigned char *area;
};

struct BlockPool {
  void *mutex;  // pthread_mutex_t, allocated separately
  uint64_t next_chunk_units;
  PoolFreeBlock *free_lists[BLOCKPOOL_CLASSES];
  PoolChunk *chunks;
  int32_t pow2;
};

struct CacheBlockHeader;

struct BlockCache {
  CacheBlockHeader *plain;
  CacheBlockHeader *zeroed;
};

// Units of 16 bytes of a request (at least 1), rounded to a power of two when
// pow2 is set; the size class of a number of units.
uint64_t mem_pool_units(uint64_t bytes, int pow2);
int mem_pool_class(uint64_t units);

int mem_pool_create(BlockPool **out, uint64_t initial_bytes, int pow2);
void mem_pool_free(BlockPool **pool);
void mem_pool_absorb(BlockPool *dst, BlockPool *src);
void mem_pool_reset(BlockPool *pool);
int mem_pool_alloc(BlockPool *pool, void **out, uint64_t bytes);
void mem_pool_release(BlockPool *pool, void **block, uint64_t bytes);
int mem_pool_realloc(BlockPool *pool, void *block, uint64_t old_bytes, void **out, uint64_t new_bytes);

int mem_cache_create(BlockCache **out);
int mem_cache_get(BlockCache *cache, void **out, uint64_t bytes, int tag);
void mem_cache_put(BlockCache *cache, void **block);
void mem_cache_drain(BlockCache *cache);
void mem_cache_free(BlockCache **cache);

// Up to 16 arrays of one call taken from a block cache and given back when
// the owner goes out of scope. take gives null when the cache is missing,
// fails or the 16 are taken.
class BlockCacheArrays {
 public:
  explicit BlockCacheArrays(BlockCache *cache) : cache_(cache) {}
  BlockCacheArrays(const BlockCacheArrays &) = delete;
  BlockCacheArrays &operator=(const BlockCacheArrays &) = delete;
  ~BlockCacheArrays() {
    for (int32_t k = 0; k < count_; ++k) mem_cache_put(cache_, &blocks_[k]);
  }
  // count elements of T (at least one).
  template <class T> T *take(int64_t count) {
    if (!cache_ || count_ == kSlots) return nullptr;
    void *block = nullptr;
    const uint64_t bytes = sizeof(T) * static_cast<uint64_t>(count > 1 ? count : 1);
    if (mem_cache_get(cache_, &block, bytes, 0)) return nullptr;
    blocks_[count_++] = block;
    return static_cast<T *>(block);
  }

 private:
  static constexpr int32_t kSlots = 16;
  BlockCache *cache_;
  void *blocks_[kSlots] = {};
  int32_t count_ = 0;
};

// Host character set conversions: identities on an ASCII host.
char *str_host_to_ascii(char *text);
char *str_ascii_to_host(char *text);
char *str_ascii_to_host_n(char *buf, int64_t n);
