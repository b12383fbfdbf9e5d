// Field reads of the older binary problem file and the name-set block.
#include <cstring>

#include "runtime/encoding.h"
#include "runtime/nameset.h"
#include "runtime/stream.h"
#include "sav/savlegacy.h"

namespace {

// Blocks up to this size are allocated whole before they are read. Larger
// ones grow with the bytes that actually arrive, so a damaged count in a
// small file cannot make the reader claim memory the file does not back.
constexpr uint64_t kWholeBlock = uint64_t(1) << 24;
// The largest block the reader asks the allocator for.
constexpr uint64_t kMaxBlock = uint64_t(1) << 62;

// Reverses the bytes of each element in place, so 01 02 03 04 with width 4 becomes 04 03 02 01.
// Width 1 changes nothing.
void reverse_each(void *data, int64_t count, int width) {
  auto *p = static_cast<unsigned char *>(data);
  for (int64_t k = 0; k < count; ++k, p += width)
    for (int a = 0, b = width - 1; a < b; ++a, --b) {
      unsigned char t = p[a];
      p[a] = p[b];
      p[b] = t;
    }
}

// A request for 0 bytes returns before the stream is touched, so buf may be null then. Any other
// count that is not met in full is a short file.
int read_exact(Stream *s, void *buf, uint64_t n) {
  if (n == 0) return 0;
  return io_read(buf, 1, size_t(n), s) == size_t(n) ? 0 : ZRVERR_SAV_SHORT;
}

// Reads bytes into a new block of max(bytes, minimum) bytes (NULL when both
// are 0). The block grows as data arrives; on a short read it stays in *out.
int read_block(Stream *s, uint64_t bytes, uint64_t minimum, void **out) {
  *out = nullptr;
  uint64_t want = bytes > minimum ? bytes : minimum;
  if (want == 0) return 0;
  if (want > kMaxBlock) return ZRVERR_NO_MEMORY;
  uint64_t cap = want < kWholeBlock ? want : kWholeBlock;
  auto *p = static_cast<unsigned char *>(mem_alloc(cap));
  if (!p) return ZRVERR_NO_MEMORY;
  *out = p;
  uint64_t done = 0;
  for (;;) {
    // When minimum exceeds bytes, the block is larger than the data, so the read stops at bytes
    // and not at cap.
    uint64_t take = (bytes < cap ? bytes : cap) - done;
    int st = read_exact(s, p + done, take);
    if (st) return st;
    done += take;
    // The block has its final size here, and since want is at least bytes, the read above has
    // taken the last of them.
    if (cap == want) return 0;
    if (done == bytes) break;
    // Comparing with want / 2 keeps the doubling from passing want. For 40 MiB the block grows 16,
    // 32, 40, with reads of 16, 16 and 8 MiB.
    cap = cap > want / 2 ? want : 2 * cap;
    void *q = mem_realloc(p, cap);
    if (!q) return ZRVERR_NO_MEMORY;
    *out = p = static_cast<unsigned char *>(q);
  }
  // All bytes are in; only the minimum beyond them is missing.
  void *q = mem_realloc(p, want);
  if (!q) return ZRVERR_NO_MEMORY;
  *out = q;
  return 0;
}

// count is in elements but minimum is in bytes. *out receives the block even when the status is an
// error, so the caller has to free it on both paths.
template <class T> int read_array(LegacySavReader *r, int64_t count, T **out, int64_t minimum) {
  *out = nullptr;
  if (count < 0 || minimum < 0) return ZRVERR_SAV_SHORT;
  // Dividing the limit tests count before the multiplication below, whose product then cannot
  // wrap.
  if (uint64_t(count) > kMaxBlock / sizeof(T)) return ZRVERR_NO_MEMORY;
  void *block = nullptr;
  int st = read_block(r->stream, uint64_t(count) * sizeof(T), uint64_t(minimum), &block);
  *out = static_cast<T *>(block);
  // Only the count elements read are swapped; bytes added by minimum are not set here.
  if (!st && r->swap && sizeof(T) > 1) reverse_each(block, count, int(sizeof(T)));
  return st;
}

// Reads into a local and swaps there, so *out keeps its old value when the read fails.
template <class T> int read_scalar(LegacySavReader *r, T *out) {
  T v;
  int st = read_exact(r->stream, &v, sizeof v);
  if (st) return st;
  if (r->swap) reverse_each(&v, 1, int(sizeof v));
  *out = v;
  return 0;
}

}  // namespace

int savrec_read_i32(LegacySavReader *r, int32_t *out) { return read_scalar(r, out); }

// Widens with the sign: four FF bytes give -1 here, but 4294967295 in the unsigned reader below.
int savrec_read_i32_as_i64(LegacySavReader *r, int64_t *out) {
  int32_t v = 0;
  int st = read_scalar(r, &v);
  if (!st) *out = v;
  return st;
}

int savrec_read_u32_as_u64(LegacySavReader *r, uint64_t *out) {
  uint32_t v = 0;
  int st = read_scalar(r, &v);
  if (!st) *out = v;
  return st;
}

// The value is swapped as one 8-byte integer and then copied as bytes, so out may point to any
// 8-byte type, a double included.
int savrec_read_64(LegacySavReader *r, void *out) {
  uint64_t v = 0;
  int st = read_scalar(r, &v);
  if (!st) memcpy(out, &v, sizeof v);
  return st;
}

// The format is one length byte followed by that many characters, hence at most 255. Length 0
// succeeds and leaves *out null, so callers must not take null for a failure.
int savrec_read_string(LegacySavReader *r, char **out) {
  *out = nullptr;
  unsigned char len = 0;
  int st = read_exact(r->stream, &len, 1);
  if (st || len == 0) return st;
  char *s = static_cast<char *>(mem_alloc(uint64_t(len) + 1));
  if (!s) return ZRVERR_NO_MEMORY;
  st = read_exact(r->stream, s, len);
  if (st) {
    // Unlike the array readers, this one hands back no partial block.
    mem_free(&s);
    return st;
  }
  s[len] = '\0';
  *out = s;
  return 0;
}

// Elements are single bytes, so the swap setting has no effect.
int savrec_read_bytes_alloc(LegacySavReader *r, int64_t count, void **out, int64_t minimum) {
  char *p = nullptr;
  int st = read_array(r, count, &p, minimum);
  *out = p;
  return st;
}

int savrec_read_i32_array(LegacySavReader *r, int64_t count, int32_t **out, int64_t minimum) {
  return read_array(r, count, out, minimum);
}

int savrec_read_i32_array_wide(LegacySavReader *r, int64_t count, int64_t **out, int64_t minimum) {
  *out = nullptr;
  int32_t *tmp = nullptr;
  int st = read_array(r, count, &tmp, 0);
  if (!st) {
    // minimum applies to the widened array: count 3 with minimum 8 gives 24 bytes, count 0 gives
    // 8.
    int64_t bytes = 8 * count > minimum ? 8 * count : minimum;
    st = savrec_alloc(reinterpret_cast<void **>(out), bytes, 0);
    for (int64_t k = 0; !st && k < count; ++k) (*out)[k] = tmp[k];
  }
  mem_free(&tmp);
  return st;
}

int savrec_read_f64_array(LegacySavReader *r, int64_t count, double **out, int64_t minimum) {
  return read_array(r, count, out, minimum);
}

// The caller provides room for count values. After a short read the buffer may hold some values
// still in file byte order.
int savrec_read_i32_into(LegacySavReader *r, int64_t count, int32_t *buffer) {
  if (count < 0) return ZRVERR_SAV_SHORT;
  int st = read_exact(r->stream, buffer, 4 * uint64_t(count));
  if (!st && r->swap) reverse_each(buffer, count, 4);
  return st;
}

int savrec_read_raw_into(Stream *s, int64_t count, void *buffer) {
  return count < 0 ? ZRVERR_SAV_SHORT : read_exact(s, buffer, uint64_t(count));
}

// A size and minimum that are both 0 or less give a null block and status 0.
int savrec_alloc(void **out, int64_t size, int64_t minimum) {
  *out = nullptr;
  int64_t n = size > minimum ? size : minimum;
  if (n <= 0) return 0;
  if (uint64_t(n) > kMaxBlock) return ZRVERR_NO_MEMORY;
  *out = mem_alloc(uint64_t(n));
  return *out ? 0 : ZRVERR_NO_MEMORY;
}

int savrec_recode_string(LegacySavReader *r, char **s) {
  if (!*s || !**s) return 0;
  size_t len = strlen(*s);
  // At most three UTF-8 bytes per UTF-16 unit, 2 len + 2 units.
  int64_t room = 6 * int64_t(len) + 7;
  // A length of 10 gives 22 units, 66 bytes and one more, 67 in all.
  char *res = static_cast<char *>(mem_alloc(uint64_t(room)));
  if (!res) return ZRVERR_NO_MEMORY;
  int64_t outlen = 0;
  int st = enc_bytes_to_utf8(r->converter, *s, len, res, room, &outlen);
  if (st) {
    mem_free(&res);
    return st;
  }
  // The old string is released only after the conversion succeeded, so on an error *s is
  // unchanged.
  mem_free(s);
  *s = res;
  return 0;
}

int savrec_recode_names(LegacySavReader *r, int64_t n, char **names, uint64_t *poolsize, char **pool,
                        int32_t *offsets) {
  // With no names the pool stays as read, unconverted.
  if (n <= 0) return 0;
  uint64_t size = *poolsize;
  // Every name must start inside the pool and end at a zero byte inside it.
  if (size == 0 || !*pool) return ZRVERR_SAV_SHORT;
  for (int64_t i = 0; i < n; ++i)
    if (offsets[i] < 0 || uint64_t(offsets[i]) >= size ||
        !memchr(*pool + offsets[i], 0, size - uint64_t(offsets[i])))
      return ZRVERR_SAV_SHORT;
  if (size > kMaxBlock / 4) return ZRVERR_NO_MEMORY;
  uint64_t room = 4 * size;
  char *np = static_cast<char *>(mem_alloc(room));
  if (!np) return ZRVERR_NO_MEMORY;
  uint64_t p = 0;
  // Names are packed one after another in index order, each with its own copy. Two entries that
  // share offset 0 and convert to two bytes end up at offsets 0 and 3.
  for (int64_t i = 0; i < n; ++i) {
    const char *name = *pool + offsets[i];
    int64_t len = 0;
    int st = enc_bytes_to_utf8(r->converter, name, strlen(name), np + p, int64_t(room - p), &len);
    if (st) {
      mem_free(&np);
      // Running out of memory keeps its own code; other failures become one conversion error.
      // Earlier offsets already refer to the discarded block by then, so the caller must drop them
      // too.
      return st == ZRVERR_NO_MEMORY ? st : ZRVERR_ENCODING_CONVERSION;
    }
    offsets[i] = int32_t(p);
    p += uint64_t(len) + 1;
  }
  void *shrunk = mem_realloc(np, p > 0 ? p : 1);
  // If shrinking fails, the larger block stays in use.
  if (shrunk) np = static_cast<char *>(shrunk);
  // The pointers are formed only now because the reallocation may have moved the block; offsets
  // are unaffected by that.
  for (int64_t i = 0; i < n; ++i) names[i] = np + offsets[i];
  mem_free(pool);
  *pool = np;
  *poolsize = p;
  return 0;
}

// The fields have to be read in exactly this order, since each read moves the stream on. Once one
// fails, the rest are skipped and its status is kept.
int nameset_read_stream(LegacySavReader *r, NameSet **out) {
  *out = nullptr;
  int32_t present = 0, compact = 0, names_incr = 0, count = 0, letter = 0, mode = 0, unused = 0;
  uint64_t pool_incr = 0, used = 0;
  int st = savrec_read_i32(r, &present);
  // A zero flag means no set was stored: nothing more is read, and *out stays null with status 0.
  if (st || present == 0) return st;
  if (!st) st = savrec_read_i32(r, &compact);
  if (!st) st = savrec_read_i32(r, &names_incr);
  if (!st) st = savrec_read_u32_as_u64(r, &pool_incr);
  if (!st) st = savrec_read_i32(r, &count);
  if (!st) st = savrec_read_u32_as_u64(r, &used);
  if (!st) st = savrec_read_i32(r, &letter);
  if (!st) st = savrec_read_i32(r, &mode);
  // The value is not used, but reading it brings the stream to the offsets.
  if (!st) st = savrec_read_i32(r, &unused);
  if (!st && count < 0) st = ZRVERR_SAV_SHORT;
  if (st) return st;
  int32_t *offsets = nullptr;
  char *pool = nullptr;
  char **names = nullptr;
  // The minimums here and below give a set with count 0 real blocks instead of null pointers.
  st = savrec_read_i32_array(r, count, &offsets, 4);
  if (!st) st = savrec_read_bytes_alloc(r, int64_t(used), reinterpret_cast<void **>(&pool), 1);
  if (!st) st = savrec_alloc(reinterpret_cast<void **>(&names), int64_t(count) * int64_t(sizeof(char *)), 8);
  // Replaces pool and updates used to the converted size, so the set below must be built from the
  // values after this call.
  if (!st) st = savrec_recode_names(r, count, names, &used, &pool, offsets);
  NameSet *set = nullptr;
  if (!st) set = nameset_adopt(&names, &pool, count > 1 ? count : 1, count, used > 1 ? int64_t(used) : 1,
                               int64_t(used), letter, &st);
  // These run on success as well, so a block the set keeps must have been cleared from its
  // variable by nameset_adopt, which gets the addresses of names and pool.
  mem_free(&offsets);
  mem_free(&names);
  mem_free(&pool);
  if (st) return st;
  // A file keeps the set's growth settings; a negative increment counts as 0.
  nameset_set_name_increment(set, names_incr);
  // This increment was read as unsigned 32-bit, so it fits and cannot be negative, unlike
  // names_incr.
  nameset_set_pool_increment(set, int64_t(pool_incr));
  nameset_set_growth_mode(set, mode);
  *out = set;
  return 0;
}
