// Block pool and block cache over the aligned allocator.
#include "runtime/blockpool.h"

#include <pthread.h>

#include <cstring>
#include <initializer_list>

// Hands out memory in units of 16 bytes from two stores. The pool carves blocks from chunks and
// files the free ones in lists by size class; allocation, release and absorption run under its
// mutex, and chunks go back to the allocator only when a pool is freed. Its blocks carry no size
// while in use, so the caller must give the requested size again on release. The cache takes no
// lock and keeps whole blocks on two lists; a header before each block holds its capacity and
// either its list link or its tag.
struct CacheBlockHeader {
  uint64_t capacity;  // units of 16 bytes
  union {
    CacheBlockHeader *next;  // while in a list
    int32_t tag;             // while handed out
    uint64_t word;
  } link;
};
static_assert(sizeof(CacheBlockHeader) == 16);

namespace {

constexpr uint64_t kMinChunkUnits = 1024;
constexpr uint64_t kMaxChunkUnits = 1048576;

pthread_mutex_t *pool_mutex(BlockPool *p) { return static_cast<pthread_mutex_t *>(p->mutex); }

// Neighbouring free blocks are not merged here, so splitting is lasting; only mem_pool_reset makes
// a chunk whole again.
void push_free(BlockPool *p, void *block, uint64_t units) {
  auto *f = static_cast<PoolFreeBlock *>(block);
  int c = mem_pool_class(units);
  f->units = units;
  f->next = p->free_lists[c];
  p->free_lists[c] = f;
}

// The free blocks of u's own class looked at before a larger class is
// tried: that class also holds blocks smaller than u, and a long list of
// them (many small blocks each grown by a unit, as the clique table's
// incidence lists are) would make every allocation scan it whole. Every
// block of a larger class fits; the largest class is scanned whole.
constexpr int32_t kOwnClassScan = 16;

void *take_fit(BlockPool *p, uint64_t u) {
  const int own = mem_pool_class(u);
  for (int c = own; c < BLOCKPOOL_CLASSES; c++) {
    PoolFreeBlock **link = &p->free_lists[c];
    int32_t looked = 0;
    for (PoolFreeBlock *f = *link; f; link = &f->next, f = f->next) {
      if (f->units < u) {
        if (c == own && c < BLOCKPOOL_CLASSES - 1 && ++looked >= kOwnClassScan) break;
        continue;
      }
      *link = f->next;
      uint64_t rest = f->units - u;
      // The tail of a larger block goes back as a block of its own: 5 units taken from 7 leave 2,
      // which start 80 bytes in and are filed in class 1.
      if (rest > 0) push_free(p, reinterpret_cast<unsigned char *>(f) + u * 16, rest);
      return f;
    }
  }
  return nullptr;
}

int add_chunk(BlockPool *p, uint64_t u) {
  uint64_t k = p->next_chunk_units;
  if (k < u) k = u;
  if (k < kMinChunkUnits) k = kMinChunkUnits;
  uint64_t bytes;
  if (!mem_sizeof_arrays(&bytes, 2, uint64_t{sizeof(PoolChunk)}, uint64_t{1}, uint64_t{16}, k))
    return ZRVERR_NO_MEMORY;
  auto *ch = static_cast<PoolChunk *>(mem_alloc(bytes));
  if (!ch) return ZRVERR_NO_MEMORY;
  ch->units = k;
  ch->area = reinterpret_cast<unsigned char *>(ch) + ((sizeof(PoolChunk) + 15) & ~size_t{15});
  ch->next = p->chunks;
  p->chunks = ch;
  push_free(p, ch->area, k);
  // Doubles up to the cap: after 1024 units the next chunk has 2048. A single request above the
  // cap still gets a chunk of its full size.
  p->next_chunk_units = 2 * k < kMaxChunkUnits ? 2 * k : kMaxChunkUnits;
  return 0;
}

void *pool_alloc_locked(BlockPool *p, uint64_t u, int *status) {
  void *b = take_fit(p, u);
  if (!b) {
    *status = add_chunk(p, u);
    if (*status) return nullptr;
    // The new chunk heads its list and holds at least u units, so the second search meets it
    // before the scan limit can stop it.
    b = take_fit(p, u);
  }
  *status = b ? 0 : ZRVERR_NO_MEMORY;
  return b;
}

}  // namespace

uint64_t mem_pool_units(uint64_t bytes, int pow2) {
  // Adding 15 before dividing could wrap for sizes near 2^64. 40 bytes make 3 units, or 4 with
  // pow2.
  uint64_t u = bytes / 16 + (bytes % 16 != 0);
  if (u == 0) u = 1;
  if (pow2) {
    uint64_t r = 1;
    while (r < u && r < (uint64_t{1} << 62)) r <<= 1;
    u = r;
  }
  return u;
}

int mem_pool_class(uint64_t units) {
  // Floor of log2, with the low bit set because the builtin is undefined for 0. 1024 units give
  // class 10; 524288 and more share class 19.
  int c = 63 - __builtin_clzll(units | 1);
  return c > 19 ? 19 : c;
}

int mem_pool_create(BlockPool **out, uint64_t initial_bytes, int pow2) {
  *out = nullptr;
  auto *p = static_cast<BlockPool *>(mem_calloc(1, sizeof(BlockPool)));
  if (!p) return ZRVERR_NO_MEMORY;
  p->next_chunk_units = mem_pool_units(initial_bytes, pow2);
  p->pow2 = pow2 ? 1 : 0;
  auto *m = static_cast<pthread_mutex_t *>(mem_alloc(sizeof(pthread_mutex_t)));
  if (!m) {
    mem_free(&p);
    return ZRVERR_NO_MEMORY;
  }
  if (pthread_mutex_init(m, nullptr) != 0) {
    mem_free(&m);
    mem_free(&p);
    return 1234;
  }
  p->mutex = m;
  *out = p;
  return 0;
}

void mem_pool_free(BlockPool **pool) {
  if (!pool || !*pool) return;
  BlockPool *p = *pool;
  while (p->chunks) {
    PoolChunk *ch = p->chunks;
    p->chunks = ch->next;
    mem_free(&ch);
  }
  if (p->mutex) {
    pthread_mutex_destroy(pool_mutex(p));
    mem_free(&p->mutex);
  }
  mem_free(pool);
}

void mem_pool_absorb(BlockPool *dst, BlockPool *src) {
  if (!dst || !src || dst == src) return;
  pthread_mutex_lock(pool_mutex(src));
  if (src->chunks) {
    pthread_mutex_lock(pool_mutex(dst));
    PoolChunk **tail = &dst->chunks;
    while (*tail) tail = &(*tail)->next;
    *tail = src->chunks;
    // Blocks that src has handed out now lie in chunks of dst, so they have to be released to dst.
    // src stays usable and grows anew.
    src->chunks = nullptr;
    for (int c = 0; c < BLOCKPOOL_CLASSES; c++) {
      PoolFreeBlock **ft = &dst->free_lists[c];
      while (*ft) ft = &(*ft)->next;
      *ft = src->free_lists[c];
      src->free_lists[c] = nullptr;
    }
    pthread_mutex_unlock(pool_mutex(dst));
  }
  pthread_mutex_unlock(pool_mutex(src));
}

// Every block handed out becomes free again, so none may be used afterwards. No lock is taken, so
// no other thread may be using the pool.
void mem_pool_reset(BlockPool *pool) {
  if (!pool) return;
  for (auto &l : pool->free_lists) l = nullptr;
  for (PoolChunk *ch = pool->chunks; ch; ch = ch->next) push_free(pool, ch->area, ch->units);
}

int mem_pool_alloc(BlockPool *pool, void **out, uint64_t bytes) {
  *out = nullptr;
  uint64_t u = mem_pool_units(bytes, pool->pow2);
  if (u > (~uint64_t{0} - 64) / 16) return ZRVERR_NO_MEMORY;
  int status;
  pthread_mutex_lock(pool_mutex(pool));
  void *b = pool_alloc_locked(pool, u, &status);
  pthread_mutex_unlock(pool_mutex(pool));
  *out = b;
  return status;
}

void mem_pool_release(BlockPool *pool, void **block, uint64_t bytes) {
  if (!pool || !block || !*block) return;
  uint64_t u = mem_pool_units(bytes, pool->pow2);
  pthread_mutex_lock(pool_mutex(pool));
  push_free(pool, *block, u);
  pthread_mutex_unlock(pool_mutex(pool));
  *block = nullptr;
}

int mem_pool_realloc(BlockPool *pool, void *block, uint64_t old_bytes, void **out, uint64_t new_bytes) {
  if (!block) return mem_pool_alloc(pool, out, new_bytes);
  if (mem_pool_units(old_bytes, pool->pow2) == mem_pool_units(new_bytes, pool->pow2)) {
    *out = block;
    return 0;
  }
  void *nb;
  int status = mem_pool_alloc(pool, &nb, new_bytes);
  if (status) {
    *out = nullptr;
    return status;
  }
  std::memcpy(nb, block, old_bytes < new_bytes ? old_bytes : new_bytes);
  // Released only after the copy, because the free-list header overwrites the start of the block.
  mem_pool_release(pool, &block, old_bytes);
  *out = nb;
  return 0;
}

// ---------------------------------------------------------------------------
// Block cache

int mem_cache_create(BlockCache **out) {
  *out = static_cast<BlockCache *>(mem_calloc(1, sizeof(BlockCache)));
  return *out ? 0 : ZRVERR_NO_MEMORY;
}

int mem_cache_get(BlockCache *cache, void **out, uint64_t bytes, int tag) {
  *out = nullptr;
  uint64_t c = bytes / 16 + (bytes % 16 != 0);
  if (c == 0) c = 1;
  if (c > (~uint64_t{0} - 64) / 16) return ZRVERR_NO_MEMORY;
  CacheBlockHeader **list = tag == 0 ? &cache->plain : &cache->zeroed;
  CacheBlockHeader *h = *list;
  if (!h) {
    h = static_cast<CacheBlockHeader *>(tag == 0 ? mem_alloc(16 * c + 16) : mem_calloc(c + 1, 16));
    if (!h) return ZRVERR_NO_MEMORY;
    h->capacity = c;
    h->link.next = nullptr;
    *list = h;
  } else if (h->capacity < c) {
    uint64_t d = h->capacity;
    auto *nh = static_cast<CacheBlockHeader *>(mem_realloc(h, 16 * c + 16));
    if (!nh) return ZRVERR_NO_MEMORY;
    // Growing leaves the added bytes undefined, so the units past the old capacity are cleared.
    // The first d units stay as the last user left them.
    if (tag != 0) std::memset(reinterpret_cast<unsigned char *>(nh + 1) + 16 * d, 0, 16 * (c - d));
    nh->capacity = c;
    h = nh;
    *list = h;
  }
  *list = h->link.next;
  // The list has moved on by now, since link.next shares these bytes. Clearing the whole word
  // first leaves no pointer bits beside the 32-bit tag.
  h->link.word = 0;
  h->link.tag = tag;
  *out = h + 1;
  return 0;
}

void mem_cache_put(BlockCache *cache, void **block) {
  if (!cache || !block || !*block) return;
  CacheBlockHeader *h = static_cast<CacheBlockHeader *>(*block) - 1;
  // The tag picks the list and has to be read before link.next overwrites it.
  CacheBlockHeader **list = h->link.tag == 0 ? &cache->plain : &cache->zeroed;
  h->link.next = *list;
  *list = h;
  *block = nullptr;
}

void mem_cache_drain(BlockCache *cache) {
  if (!cache) return;
  // Blocks still handed out are on neither list and are not freed here.
  for (CacheBlockHeader **list : {&cache->plain, &cache->zeroed}) {
    while (*list) {
      CacheBlockHeader *h = *list;
      *list = h->link.next;
      mem_free(&h);
    }
  }
}

void mem_cache_free(BlockCache **cache) {
  if (!cache || !*cache) return;
  mem_cache_drain(*cache);
  mem_free(cache);
}

char *str_host_to_ascii(char *text) { return text; }
char *str_ascii_to_host(char *text) { return text; }
char *str_ascii_to_host_n(char *buf, int64_t n) { return buf; }
