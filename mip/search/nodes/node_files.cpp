// Node files: the record codec, the choice of the chunk, writing and reading
// chunks in memory or on disk, and the heap of chunk summaries.
#include "mip/search/nodes/node_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/data/bound_change_list.h"
#include "mip/lp/node_local_lists.h"
#include "mip/incumbent/pricing_norm_snapshots.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/open_node_pool.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/search/nodes/tree_owner_reads.h"
#include "mip/run/solve_record.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/tempfile.h"
#include "runtime/wordcomp.h"

namespace {

constexpr double kInf = 1e75;
// 124 is the 8-byte length, the 112 scalar bytes and the 4-byte parts word, so the packed words
// start right behind it.
constexpr int64_t kHeaderBytes = 124;
constexpr int64_t kInitialSummaries = 50;
// The longest directory path a node file name may start with: the path, "/"
// and the "zrv" prefix within 541 characters.
constexpr size_t kMaxDirLength = 537;

// Rounds up to whole 4-byte words, the unit the compressor works in: 125 gives 128, and 128 stays
// 128.
int64_t padded(int64_t bytes) { return (bytes + 3) / 4 * 4; }

unsigned char *put_bytes(unsigned char *dst, const void *src, size_t n) {
  std::memcpy(dst, src, n);
  return dst + n;
}

// Records follow each other without padding, so a 124-byte record leaves the next one's int64 off
// an 8-byte boundary. Copying the bytes out avoids a misaligned read.
template <class T> T get(const unsigned char *src) {
  T v;
  std::memcpy(&v, src, sizeof v);
  return v;
}

// ---------------------------------------------------------------------------
// The summary heap.
void swap_entries(BbTree *t, int64_t a, int64_t b) { std::swap(t->summaries[a], t->summaries[b]); }

// Moves entry i towards the root while its key is strictly smaller than its parent's; equal keys
// stay put. The entries above i must already form a heap. It never reads file_count, so it also
// works on an entry that is not counted yet.
void sift_up(BbTree *t, int64_t i) {
  while (i > 0) {
    const int64_t up = (i - 1) / 2;
    if (!(t->summaries[i].current_key < t->summaries[up].current_key)) break;
    swap_entries(t, i, up);
    i = up;
  }
}

// Swaps entry i with its smaller child until neither child is smaller. Children at or beyond
// file_count are ignored, so the count must be right before the call.
void sift_down(BbTree *t, int64_t i) {
  for (;;) {
    const int64_t l = 2 * i + 1, r = l + 1;
    int64_t m = i;
    if (l < t->file_count && t->summaries[l].current_key < t->summaries[m].current_key) m = l;
    if (r < t->file_count && t->summaries[r].current_key < t->summaries[m].current_key) m = r;
    if (m == i) return;
    swap_entries(t, i, m);
    i = m;
  }
}

// Keeps a copy of the heap top's key in the tree. With no chunk left it is 1e75, so an empty heap
// does not look like the better source.
void refresh_best_file_key(BbTree *t) { t->best_file_key = t->file_count > 0 ? t->summaries[0].current_key : kInf; }

// Takes summary i out of the heap: the last one moves into its place.
void heap_take(BbTree *t, int64_t i) {
  // The count drops first, so that sift_down no longer sees the vacated last slot.
  const int64_t last = --t->file_count;
  if (i != last) {
    t->summaries[i] = t->summaries[last];
    // The moved summary may come from another branch, so it can be smaller than its new parent or
    // larger than its new children. At most one of the two calls moves anything.
    sift_up(t, i);
    sift_down(t, i);
  }
  // The cleared slot held a second copy of a summary, data pointer included. Nothing is freed
  // here: the chunk's bytes belong to the copy the caller took beforehand.
  std::memset(&t->summaries[last], 0, sizeof(NodeFileSummary));
  refresh_best_file_key(t);
}

// Room for one more summary: x2 up to 4096 entries, then +4096, else +20.
int reserve_summary(BbTree *t) {
  // Grows while one slot is still free: with 50 slots a count of 48 passes, and a count of 49
  // grows the array to 100.
  if (t->file_count + 1 < t->file_capacity) return 0;
  const int64_t cap = t->file_capacity;
  for (int64_t want : {cap <= 4096 ? cap * 2 : cap + 4096, cap + 20}) {
    auto *s = static_cast<NodeFileSummary *>(
        mem_realloc(t->summaries, static_cast<uint64_t>(want) * sizeof(NodeFileSummary)));
    // When the large step cannot be had, the loop tries the small one. The tree's pointer and
    // capacity change only after a success, so they always match.
    if (!s) continue;
    std::memset(s + cap, 0, static_cast<size_t>(want - cap) * sizeof(NodeFileSummary));
    t->summaries = s;
    t->file_capacity = want;
    return 0;
  }
  return ZRVERR_MIP_NO_MEMORY;
}

// The number alone tells the files of a directory apart, for example "<dir>/zrv17". Writing,
// reading and deleting all build the name here, so the three agree.
void file_name(const BbTree *t, int64_t number, char *buf, size_t size) {
  std::snprintf(buf, size, "%s%s%s%lld", t->file_dir, "/", "zrv", static_cast<long long>(number));
}

// Makes the private directory before the first disk chunk. A work directory
// that does not exist, cannot be written or gives too long a path does not
// end the search: its chunks are kept in memory, compressed, as in mode 1,
// after one warning (a search that never moves nodes out never asks).
void ensure_directory(Environment *env, BbTree *t) {
  // A name that is already set means the directory exists, so at most one is made until
  // node_file_remove_directory clears it.
  if (t->file_dir[0]) return;
  int st = util_make_temp_dir(nullptr, t->workdir, "zrv", sizeof t->file_dir, t->file_dir);
  if (!st && !node_file_dir_fits(t->file_dir)) {
    util_rmdir(t->file_dir);
    st = ZRVERR_FILE_WRITE;
  }
  if (st) {
    t->file_dir[0] = '\0';
    // Later chunks follow mode 1 as well, so node_file_write does not come back here. A tree that
    // started in mode 2 compresses from now on.
    t->nodefile_mode = 1;
    t->dir_failed = 1;
    msg_printf(env->chan_warning,
               "Warning: Could not create a node-file directory in '%.255s'; nodes are kept in memory.\n",
               t->workdir);
    return;
  }
  if (kParamMipdisplay.get(env) != 0) {
    Channel *res = nullptr, *warn = nullptr, *err = nullptr, *log = nullptr;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_printf(res, "Began writing nodes to disk (directory %s created)\n", t->file_dir);
  }
}

// Writes one chunk into the directory made by ensure_directory.
int write_file(BbTree *t, int64_t number, const unsigned char *bytes, int64_t length) {
  // 32 extra bytes hold "/", "zrv", up to 20 characters of number and the terminating zero, 25 in
  // all.
  char name[sizeof t->file_dir + 32];
  file_name(t, number, name, sizeof name);
  FILE *f = std::fopen(name, "wb");
  if (!f) return ZRVERR_OOC_OPEN;
  // The permissions are narrowed while the file is still empty, before any node data goes in.
  util_chmod_private(name);
  const bool ok = std::fwrite(bytes, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length);
  // Buffered bytes may reach the disk only in fclose, so a full disk can show up there even when
  // fwrite reported success. fclose stands first in the test so that the file is closed after a
  // short write too. A partial file is deleted.
  if (std::fclose(f) != 0 || !ok) {
    util_unlink(name);
    return ZRVERR_OOC_WRITE;
  }
  return 0;
}

// The stored bytes of a chunk (its memory copy, or the file's contents in a
// new buffer). The file stays until the caller has the chunk whole.
int read_stored(const BbTree *t, const NodeFileSummary *s, unsigned char **bytes) {
  *bytes = nullptr;
  char name[sizeof t->file_dir + 32];
  file_name(t, s->file_number, name, sizeof name);
  FILE *f = std::fopen(name, "rb");
  if (!f) return ZRVERR_OOC_OPEN;
  *bytes = static_cast<unsigned char *>(mem_alloc(static_cast<uint64_t>(std::max<int64_t>(s->stored_length, 1))));
  int st = 0;
  if (!*bytes)
    st = ZRVERR_NO_MEMORY;
  else if (std::fread(*bytes, 1, static_cast<size_t>(s->stored_length), f) != static_cast<size_t>(s->stored_length))
    st = ZRVERR_OOC_READ;
  std::fclose(f);
  // On an error the caller gets no buffer and has nothing to free.
  if (st) mem_free(bytes);
  return st;
}

// The data pointer, not the mode, tells where the chunk lives. Only the storage goes here; the
// tree's totals are left to subtract_totals and the heap to the caller.
void release_chunk(const BbTree *t, NodeFileSummary *s) {
  if (s->data) {
    mem_free(&s->data);
  } else {
    char name[sizeof t->file_dir + 32];
    file_name(t, s->file_number, name, sizeof name);
    util_unlink(name);
  }
}

void subtract_totals(BbTree *t, const NodeFileSummary *s) {
  // The atomic store lets other threads read a whole value, but the load and the subtraction
  // before it are separate steps. Only one thread at a time may therefore change these totals.
  __atomic_store_n(&t->nodes_in_files, t->nodes_in_files - s->node_count, __ATOMIC_RELAXED);
  t->stored_file_bytes -= static_cast<double>(s->stored_length);
  t->raw_file_bytes -= static_cast<double>(s->raw_length);
}

// Must count every list that node_file_pack_node writes, since the packing has no bound check of
// its own. The 8 bytes of the user handle are added by node_file_record_size.
int64_t list_bytes(const NodeExtension *e) {
  return norms_snapshot_packed_size(e->norms) + mipdata_local_cut_list_packed_size(e->cuts) +
         mipdata_bdlist_packed_size(e->changes) +
         mipdata_bdlist_packed_size(e->changes2) + mipdata_local_impl_packed_size(e->impls);
}

// The five simple keys of a node; the exact key of the current rule in its place.
void node_keys(Environment *env, MipSolveRecord *solve, BbNode *node, double reference, double keys[5]) {
  const BbTree *t = solve->tree;
  // Smaller keys are better, so the negated number puts later nodes first: number 7 gives -7,
  // ahead of -5.
  keys[0] = -static_cast<double>(node->seq);
  keys[1] = node->bound;
  keys[2] = node->objective + node->estimate_gain;
  // The small constant keeps the division defined when estimate_gain is zero. With objective 12,
  // reference 10 and gain 4 the key is (2 + 4) / 4 = 1.5.
  keys[3] = (node->objective - reference + node->estimate_gain) / (node->estimate_gain + 1e-10);
  keys[4] = t->rule == 4 ? tree_node_key(env, solve, node) : tree_rule4_key(env, solve, node);
  // The pool files its nodes under tree_node_key, as node_file_read_tree does on insertion. Using
  // the same function for the current rule makes a chunk's key comparable with the pool's keys.
  if (t->rule >= 0 && t->rule < 4) keys[t->rule] = tree_node_key(env, solve, node);
}

}  // namespace

bool node_file_dir_fits(const char *dir) { return std::strlen(dir) <= kMaxDirLength; }

int node_file_state_init(BbTree *t, int32_t mode, const char *workdir, double trelim_mb) {
  t->memory_limit = tree_megabytes_to_bytes(trelim_mb);
  t->nodefile_mode = mode;
  t->next_file_number = 0;
  t->stored_file_bytes = t->raw_file_bytes = 0;
  t->file_count = 0;
  __atomic_store_n(&t->nodes_in_files, int64_t{0}, __ATOMIC_RELAXED);
  t->chunk_target = NODE_FILE_CHUNK_TARGET;
  t->best_file_key = kInf;
  std::strncpy(t->workdir, workdir ? workdir : "", sizeof t->workdir - 1);
  // strncpy writes no terminator when the path fills the buffer, so the last byte is set by hand.
  t->workdir[sizeof t->workdir - 1] = '\0';
  // The empty name marks that no directory exists yet; the first disk chunk makes it.
  t->file_dir[0] = '\0';
  t->summaries = static_cast<NodeFileSummary *>(mem_calloc(kInitialSummaries, sizeof(NodeFileSummary)));
  // A failed allocation leaves capacity 0, in step with the null array.
  t->file_capacity = t->summaries ? kInitialSummaries : 0;
  return t->summaries ? 0 : ZRVERR_NO_MEMORY;
}

// node_file_write adds these sizes up to allocate a chunk, and the value is also stored as the
// record's length. Three packed words without an extension give 124 + 12 = 136 bytes.
int64_t node_file_record_size(const BbNode *node) {
  int64_t size = kHeaderBytes + 4 * static_cast<int64_t>(node->word_count > 0 ? node->word_count : 0);
  if (node->ext) size += list_bytes(node->ext) + 8;
  return size;
}

// Fills dest from front to back without checking its size, so the caller must provide
// node_file_record_size(node) bytes.
unsigned char *node_file_pack_node(const BbNode *node, unsigned char *dest, TickCounter *ticks) {
  const int64_t length = node_file_record_size(node);
  const int32_t n = node->word_count > 0 && node->words ? node->word_count : 0;
  const int32_t parts = (node->ext ? 1 : 0) | (n > 0 ? 2 : 0);
  // The scalar block's last 4 bytes (alignment of the record) are the
  // record's reserved field.
  unsigned char *p = put_bytes(dest, &length, 8);
  p = put_bytes(p, node, NODE_SCALAR_BYTES);
  p = put_bytes(p, &parts, 4);
  if (n > 0) p = put_bytes(p, node->words, 4 * static_cast<size_t>(n));
  if (const NodeExtension *e = node->ext) {
    // The lists carry no tags or offsets that this code reads. Their order here must therefore be
    // the order in which node_file_unpack_node takes them.
    p = reinterpret_cast<unsigned char *>(norms_snapshot_pack(e->norms, reinterpret_cast<char *>(p), ticks));
    p = reinterpret_cast<unsigned char *>(mipdata_local_cut_list_pack(e->cuts, reinterpret_cast<char *>(p), ticks));
    p = reinterpret_cast<unsigned char *>(mipdata_bdlist_pack(e->changes, reinterpret_cast<char *>(p)));
    p = reinterpret_cast<unsigned char *>(mipdata_bdlist_pack(e->changes2, reinterpret_cast<char *>(p)));
    p = reinterpret_cast<unsigned char *>(mipdata_local_impl_pack(e->impls, reinterpret_cast<char *>(p)));
    p = put_bytes(p, &e->user_handle, 8);
  }
  tick_add(tree_ticks(ticks), static_cast<uint64_t>(length / 8 + 1));
  return p;
}

int node_file_unpack_node(BbNode *node, const unsigned char *src, TickCounter *ticks) {
  std::memcpy(static_cast<void *>(node), src + 8, NODE_SCALAR_BYTES);
  // The copied scalars say nothing valid about memory owned by this node. Both pointers are nulled
  // before the first possible return, so that the caller can free a half-built node.
  node->ext = nullptr;
  node->words = nullptr;
  const int32_t parts = get<int32_t>(src + 120);
  const unsigned char *p = src + kHeaderBytes;
  if ((parts & 2) && node->word_count > 0) {
    node->words = static_cast<uint32_t *>(mem_alloc(4 * static_cast<uint64_t>(node->word_count)));
    if (!node->words) return ZRVERR_MIP_NO_MEMORY;
    std::memcpy(node->words, p, 4 * static_cast<size_t>(node->word_count));
    p += 4 * static_cast<int64_t>(node->word_count);
  } else {
    // Without packed words in the record the count is reset too, so it never promises words that
    // are not there.
    node->word_count = 0;
  }
  if (!(parts & 1)) return 0;
  if (int st = node_ext_create(&node->ext)) return st;
  NodeExtension *e = node->ext;
  int st = 0;
  const char *c = reinterpret_cast<const char *>(p);
  // Each unpacker moves c past its own part, which is how the next one finds its start. On an
  // error the parts built so far stay attached to the node, and the caller frees them with it.
  e->norms = norms_snapshot_unpack(&c, &st, ticks);
  if (st) return st;
  e->cuts = mipdata_local_cut_list_unpack(&c, &st, ticks);
  if (st) return st;
  e->changes = mipdata_bdlist_unpack(&c, &st, ticks);
  if (st) return st;
  e->changes2 = mipdata_bdlist_unpack(&c, &st, ticks);
  if (st) return st;
  e->impls = mipdata_local_impl_unpack(&c, &st);
  if (st) return st;
  e->user_handle = get<int64_t>(reinterpret_cast<const unsigned char *>(c));
  return 0;
}

void node_file_select_partial(PoolKeySlot *pairs, int64_t l, int64_t count, TickCounter *ticks) {
  // At either end there is nothing to separate: the upper part is the whole array or empty.
  if (l <= 0 || l >= count) return;
  // A partition is enough, because a chunk is a set and its order does not matter. Keys 5, 1, 4, 2
  // with l = 2 end with 1 and 2 in front and 4 and 5 behind, each pair in no promised order.
  std::nth_element(pairs, pairs + l, pairs + count,
                   [](const PoolKeySlot &a, const PoolKeySlot &b) { return a.key < b.key; });
  tick_add(tree_ticks(ticks), static_cast<uint64_t>(2 * count));
}

int node_file_choose_and_write(Environment *env, MipSolveRecord *solve, double reference) {
  // Asking for exactly the chunk target lands in the one-chunk branch of node_file_make_room,
  // whose test includes equality.
  return node_file_make_room(env, solve, static_cast<double>(solve->tree->chunk_target), reference);
}

int node_file_make_room(Environment *env, MipSolveRecord *solve, double bytes, double reference) {
  BbTree *t = solve->tree;
  // A run told to stop (a time or deterministic-time limit, an abort) writes
  // nothing: its search ends at the next check, and the workers' last nodes,
  // which it merges on its way out, are in memory already. Writing room for
  // them took a second on large trees.
  if (limit_check_termination(env) != 0) return 0;
  TickCounter *ticks = env_counter(env);
  PoolKeySlot *pairs = nullptr;
  if (int st = tree_pool_export_keys(t->pool, &pairs, ticks)) return st;
  const int64_t c = tree_pool_count(t->pool);
  if (c == 0) {
    mem_free(&pairs);
    return 0;
  }
  // A pair names a pool slot, and the slot holds the node. The sizes are computed afresh on each
  // call, so they follow the pairs when the partition reorders them.
  auto size_of = [&](int64_t i) { return node_file_record_size(t->pool->slots[pairs[i].slot].node); };
  int64_t total = 0;
  for (int64_t i = 0; i < c; ++i) total += size_of(i);
  const int64_t a = std::max<int64_t>(total / c, 1);
  // Up to one chunk: the chunk target's worth of the worst nodes, trimmed to
  // the target. More: the nodes for the room asked for, chosen in this one
  // pass and written chunk by chunk.
  const bool one_chunk = bytes <= static_cast<double>(t->chunk_target);
  // The node count is estimated from the average record a. At 1000 bytes each, one chunk takes
  // 1048576 / 1000 = 1048 nodes, while a request for 3000000 bytes takes 3000.
  const double wanted = one_chunk ? static_cast<double>(t->chunk_target / a) : std::ceil(bytes / static_cast<double>(a));
  // A quarter of the pool is the ceiling and one node the floor: 400 nodes give up at most 100,
  // and 3 nodes give up 1 although 3 / 4 is 0. The test against 9e18 keeps the conversion within
  // int64 range.
  const int64_t k = std::max<int64_t>(std::min<int64_t>(wanted < 9e18 ? static_cast<int64_t>(wanted) : c, c / 4), 1);
  int64_t l = c - k;
  node_file_select_partial(pairs, l, c, ticks);
  int st = 0;
  if (one_chunk) {
    int64_t chunk = 0;
    // The chosen records may be larger than the average, so their real sizes are summed. Nodes
    // trimmed from the front stay in the pool, and the last one is kept even when it alone exceeds
    // the target.
    for (int64_t i = l; i < c; ++i) chunk += size_of(i);
    while (chunk > t->chunk_target && l < c - 1) chunk -= size_of(l++);
    st = node_file_write(env, solve, pairs, c, std::min(l, c - 1), reference);
  } else {
    // The pool's slots stay where they are when nodes leave it, so the pairs
    // of the later chunks hold. A stop of the run that comes meanwhile ends
    // the writing after the chunk in hand: room for a sixteenth of the
    // memory limit can take a second to write.
    while (l < c && !st) {
      // Each chunk starts with one node whatever its size, so the loop always advances. Further
      // nodes join only while the sum stays within the target.
      int64_t end = l + 1, chunk = size_of(l);
      while (end < c && chunk + size_of(end) <= t->chunk_target) chunk += size_of(end++);
      st = node_file_write(env, solve, pairs, end, l, reference);
      l = end;
      if (!st && l < c && limit_check_termination(env) != 0) break;
    }
  }
  mem_free(&pairs);
  return st;
}

int node_file_write(Environment *env, MipSolveRecord *solve, PoolKeySlot *pairs, int64_t count, int64_t first,
                    double reference) {
  BbTree *t = solve->tree;
  TickCounter *ticks = env_counter(env);
  // An empty or invalid range writes nothing and counts as success.
  if (first < 0 || first >= count) return 0;
  NodeFileSummary s{};
  for (double &key : s.keys) key = kInf;
  s.current_key = kInf;
  for (int64_t i = first; i < count; ++i) {
    BbNode *node = t->pool->slots[pairs[i].slot].node;
    double keys[5];
    node_keys(env, solve, node, reference, keys);
    for (int r = 0; r < 5; ++r) s.keys[r] = std::min(s.keys[r], keys[r]);
    s.raw_length += node_file_record_size(node);
  }
  // The rule indexes the array directly, so it must lie in 0 to 4 here.
  s.current_key = s.keys[t->rule];
  s.node_count = count - first;
  // Room is reserved before any node is touched, so that entering the summary at the end cannot
  // fail.
  if (int st = reserve_summary(t)) return st;
  // This call may turn the mode into 1, so it has to come before the mode decides about
  // compression and storage.
  if (t->nodefile_mode >= 2) ensure_directory(env, t);

  // The chunk is written whole before any node leaves the pool: a failure
  // leaves the pool, its counts and the best bound as they were.
  const int64_t words_bytes = padded(s.raw_length);
  // Zeroed memory supplies the padding bytes behind the last record, which the compressor reads as
  // part of the final word.
  auto *chunk = static_cast<unsigned char *>(mem_calloc(static_cast<uint64_t>(words_bytes), 1));
  unsigned char *packed = nullptr;
  const bool compress = t->nodefile_mode == 1 || t->nodefile_mode == 3;
  if (chunk && compress) packed = static_cast<unsigned char *>(mem_alloc(static_cast<uint64_t>(s.raw_length + 32)));
  if (!chunk || (compress && !packed)) {
    mem_free(&chunk);
    return ZRVERR_NO_MEMORY;
  }
  unsigned char *p = chunk;
  for (int64_t i = first; i < count; ++i) p = node_file_pack_node(t->pool->slots[pairs[i].slot].node, p, ticks);

  unsigned char *stored = chunk;
  s.stored_length = s.raw_length;
  if (compress) {
    int64_t len = 0;
    util_compress_words(words_bytes, chunk, &len, packed, ticks);
    // The compressed form must be strictly smaller. The reader recognises it by stored_length
    // differing from raw_length, so a result of equal length has to be kept raw.
    if (len < s.raw_length) {
      auto *shrunk = static_cast<unsigned char *>(mem_realloc(packed, static_cast<uint64_t>(len > 0 ? len : 1)));
      if (!shrunk) {
        mem_free(&packed);
        mem_free(&chunk);
        return ZRVERR_MIP_NO_MEMORY;
      }
      packed = nullptr;
      mem_free(&chunk);
      stored = shrunk;
      s.stored_length = len;
    } else {
      mem_free(&packed);
    }
  }
  s.file_number = t->next_file_number;
  if (t->nodefile_mode == 1) {
    // The summary takes over the buffer; node_file_read_tree or node_file_remove_all frees it
    // later.
    s.data = stored;
  } else {
    const int st = write_file(t, s.file_number, stored, s.stored_length);
    mem_free(&stored);
    if (st) return st;
  }
  // The number advances only after a successful write, so a failed one leaves no gap and its
  // number is used again.
  ++t->next_file_number;

  for (int64_t i = first; i < count; ++i) {
    BbNode *node = nullptr;
    tree_pool_remove(t->pool, pairs[i].slot, &node);
    // The size has to be taken before the node is freed. It is the same measure that
    // node_file_read_tree adds when the node returns.
    t->memory_total -= static_cast<double>(node_packed_size(node));
    node->seq = -1;  // the node lives on in the chunk: no deletion callback
    mip_node_free(env, &node);
  }
  __atomic_store_n(&t->nodes_in_files, t->nodes_in_files + s.node_count, __ATOMIC_RELAXED);
  t->stored_file_bytes += static_cast<double>(s.stored_length);
  t->raw_file_bytes += static_cast<double>(s.raw_length);
  t->summaries[t->file_count] = s;
  // The old count is the new summary's index, and the count grows before sift_up runs.
  sift_up(t, t->file_count++);
  // Adding a chunk can only lower the best key, so a minimum is enough here.
  t->best_file_key = std::min(t->best_file_key, s.current_key);
  return 0;
}

int node_file_read(Environment *env, MipSolveRecord *solve, int best_bound) {
  if (!solve || !solve->tree) return ZRVERR_NULL_POINTER;
  return node_file_read_tree(env, solve->tree, solve, best_bound);
}

int node_file_read_tree(Environment *env, BbTree *t, MipSolveRecord *solve, int best_bound) {
  // Having no chunk is not an error, so the caller learns only from the pool whether nodes
  // arrived.
  if (!t || t->file_count == 0) return 0;
  TickCounter *ticks = env_counter(env);
  const double cutoff = tree_cutoff(env, solve);
  int64_t index = 0;
  // Under rule 1 the heap is ordered by the bound, so its top already is the smallest. Under the
  // other rules keys[1] has to be searched.
  if (best_bound && t->rule != 1)
    for (int64_t i = 1; i < t->file_count; ++i)
      if (t->summaries[i].keys[1] < t->summaries[index].keys[1]) index = i;
  // A copy is needed because heap_take overwrites this slot.
  NodeFileSummary s = t->summaries[index];

  // The chunk's bytes, expanded. It leaves the heap, and its file goes, only
  // once it is read whole.
  unsigned char *stored = s.data;
  if (!stored)
    if (int st = read_stored(t, &s, &stored)) return st;
  // An uncompressed chunk is used in place, so raw and stored can be the same buffer. The release
  // at the end compares them to avoid freeing it twice.
  unsigned char *raw = stored;
  if (s.stored_length != s.raw_length) {
    raw = static_cast<unsigned char *>(mem_alloc(static_cast<uint64_t>(s.raw_length + 35)));
    int st = raw ? util_decompress_words(s.stored_length, stored, padded(s.raw_length), raw, ticks)
                 : ZRVERR_MIP_NO_MEMORY;
    if (st) {
      mem_free(&raw);
      // For a chunk in memory, stored is still owned by the summary in the heap and must survive
      // the error. Only a buffer read from a file is freed.
      if (stored != s.data) mem_free(&stored);
      return st == ZRVERR_MIP_NO_MEMORY ? st : ZRVERR_OOC_READ;
    }
  }
  heap_take(t, index);
  subtract_totals(t, &s);
  // Only the file is deleted at this point. The bytes of a chunk in memory are still being read
  // through raw and go at the end.
  if (!s.data) release_chunk(t, &s);

  const bool callback = tree_deletion_callback_set(env);
  int64_t dropped = 0;
  int st = 0;
  const unsigned char *p = raw;
  for (int64_t k = 0; k < s.node_count; ++k) {
    const int64_t length = get<int64_t>(p);
    // The bound is read straight from the record, 24 bytes into the scalars, so a node to be
    // dropped is never built. Moving that field in BbNode requires changing this offset.
    const double bound = get<double>(p + 8 + 24);
    const unsigned char *record = p;
    // The pointer moves on before any branch skips the record, so the next pass starts at the next
    // one.
    p += length;
    // With a cutoff of 100 a node of bound 100 is dropped and one of 99.5 returns. When a deletion
    // callback is set all of them return first, and tree_free_open_nodes gets the same cutoff
    // below.
    if (st || !(bound < cutoff || callback)) {
      ++dropped;
      continue;
    }
    BbNode *node = node_create();
    st = node ? node_file_unpack_node(node, record, ticks) : ZRVERR_MIP_NO_MEMORY;
    // The key is computed anew because the rule may have changed while the node was stored.
    if (!st) st = tree_pool_insert(t->pool, node, &t->memory_total, ticks, tree_node_key(env, solve, node));
    if (st) {
      if (node) node->seq = -1;
      mip_node_free(env, &node);
      st = ZRVERR_MIP_NO_MEMORY;
      ++dropped;
      continue;
    }
    t->memory_total += static_cast<double>(node_packed_size(node));
  }
  tick_add(tree_ticks(ticks), static_cast<uint64_t>(s.node_count));
  runrec_nodes_removed(env, solve ? solve->run_record : nullptr, dropped);
  if (callback) tree_free_open_nodes(env, t, solve, cutoff);
  if (raw != stored) mem_free(&raw);
  mem_free(&stored);
  return st;
}

int64_t node_file_remove_all(BbTree *t, TickCounter *ticks, double threshold) {
  if (!t) return 0;
  int64_t deleted = 0, kept = 0;
  const int64_t n = t->file_count;
  for (int64_t i = 0; i < n; ++i) {
    NodeFileSummary s = t->summaries[i];
    // keys[1] is the smallest bound in the chunk, so reaching the threshold means that every node
    // does. Bounds 12, 15 and 20 go at threshold 12; at 13 the whole chunk stays.
    if (s.keys[1] >= threshold) {
      release_chunk(t, &s);
      subtract_totals(t, &s);
      deleted += s.node_count;
      continue;
    }
    t->summaries[kept] = s;
    // Kept summaries are packed to the front and built into a heap there. kept never exceeds i, so
    // no unread summary is overwritten.
    sift_up(t, kept++);
  }
  // Clears the leftover copies, whose data pointers are either freed or now held by an entry
  // further up.
  for (int64_t i = kept; i < n; ++i) std::memset(&t->summaries[i], 0, sizeof(NodeFileSummary));
  t->file_count = kept;
  refresh_best_file_key(t);
  tick_add(tree_ticks(ticks), static_cast<uint64_t>(n + 1));
  return deleted;
}

double tree_disk_best_bound(const BbTree *t, TickCounter *ticks) {
  if (!t || t->file_count == 0) return kInf;
  // The heap is ordered by the bound under this rule alone, so only here does its top answer the
  // question without a scan.
  if (t->rule == 1) return t->summaries[0].current_key;
  double best = kInf;
  for (int64_t i = 0; i < t->file_count; ++i) best = std::min(best, t->summaries[i].keys[1]);
  tick_add(tree_ticks(ticks), static_cast<uint64_t>(t->file_count));
  return best;
}

void node_file_rekey(MipSolveRecord *solve, TickCounter *ticks) {
  BbTree *t = solve ? solve->tree : nullptr;
  if (!t || t->rule < 0 || t->rule > 4) return;
  for (int64_t i = 0; i < t->file_count; ++i) t->summaries[i].current_key = t->summaries[i].keys[t->rule];
  // Entries 0 to i - 1 already form a heap when entry i is added, so going upwards in index order
  // rebuilds the whole heap.
  for (int64_t i = 0; i < t->file_count; ++i) sift_up(t, i);
  refresh_best_file_key(t);
  tick_add(tree_ticks(ticks), static_cast<uint64_t>(t->file_count));
}

void node_file_sift_up(BbTree *tree, int64_t index, TickCounter *ticks) {
  sift_up(tree, index);
  tick_add(tree_ticks(ticks), 1);
}

void node_file_sift_down(BbTree *tree, int64_t index, TickCounter *ticks) {
  sift_down(tree, index);
  tick_add(tree_ticks(ticks), 1);
}

void node_file_remove_directory(BbTree *t) {
  if (!t || !t->file_dir[0]) return;
  util_rmdir(t->file_dir);
  // The cleared name makes a second call do nothing.
  t->file_dir[0] = '\0';
}
