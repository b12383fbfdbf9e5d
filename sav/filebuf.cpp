// Growable name pool with a hash index, and the line source of the readers.
#include "sav/filebuf.h"

// Keeps names back to back in one character pool, with an offset array giving each start and an
// optional hash table of name indices for lookup. Adding extends the pool, offsets and table
// together, while removing or truncating shifts indices and so rebuilds the table. Release hands
// the pool to the caller and empties the set. A separate reader delivers text lines from a stream
// or a memory area.
uint64_t file_name_hash(const char *s) {
  uint64_t h = 1469598103934665603ull;
  for (; *s; ++s) {
    h ^= static_cast<unsigned char>(*s);
    h *= 1099511628211ull;
  }
  return h;
}

static void names_insert_slot(FileNames *ns, int64_t i) {
  uint64_t mask = uint64_t(ns->slots.size) - 1;
  uint64_t h = file_name_hash(ns->get(i)) & mask;
  while (ns->slots.data[h] >= 0) {
    // Keep the first index of a repeated name reachable first.
    h = (h + 1) & mask;
  }
  ns->slots.data[h] = int32_t(i);
}

int FileNames::build_index() {
  // The size stays a power of two so that a mask can replace the modulo, and above twice the count
  // so that probing meets an empty slot.
  int64_t want = 16;
  while (want < 2 * (count() + 1)) want *= 2;
  // resize fills only elements past the current size, so without this stale indices would survive.
  slots.clear();
  int st = slots.resize(want, -1);
  if (st) return st;
  indexed = true;
  for (int64_t i = 0; i < count(); ++i) names_insert_slot(this, i);
  return 0;
}

int FileNames::add(const char *name) {
  int64_t len = int64_t(strlen(name));
  int st = pool.reserve(pool.size + len + 1);
  if (st) return st;
  st = offs.push(pool.size);
  if (st) return st;
  memcpy(pool.data + pool.size, name, size_t(len) + 1);
  pool.size += len + 1;
  if (indexed) {
    // With 16 slots the ninth name gives 18 > 16 and the table is rebuilt with 32.
    if (2 * count() > slots.size) return build_index();
    names_insert_slot(this, count() - 1);
  }
  return 0;
}

int64_t FileNames::find(const char *name) const {
  // A failed rebuild can leave indexed set with no slots; the linear scan then still answers.
  if (!indexed || slots.size == 0) {
    for (int64_t i = 0; i < count(); ++i)
      if (strcmp(get(i), name) == 0) return i;
    return -1;
  }
  uint64_t mask = uint64_t(slots.size) - 1;
  uint64_t h = file_name_hash(name) & mask;
  int64_t best = -1;
  while (slots.data[h] >= 0) {
    int64_t i = slots.data[h];
    if (strcmp(get(i), name) == 0 && (best < 0 || i < best)) best = i;
    h = (h + 1) & mask;
  }
  return best;
}

int FileNames::remove(int64_t i) {
  int64_t start = offs.data[i];
  int64_t len = int64_t(strlen(pool.data + start)) + 1;
  memmove(pool.data + start, pool.data + start + len, size_t(pool.size - start - len));
  pool.size -= len;
  // Starts 0, 3, 7 with the 4-byte name 1 removed become 0, 3.
  for (int64_t k = i; k + 1 < offs.size; ++k) offs.data[k] = offs.data[k + 1] - len;
  offs.size -= 1;
  return indexed ? build_index() : 0;
}

int FileNames::truncate(int64_t n) {
  if (n < 0 || n >= count()) return 0;
  pool.size = offs.data[n];
  offs.size = n;
  return indexed ? build_index() : 0;
}

int FileNames::release(char ***names, char **text, int64_t room_slots, int64_t spare_bytes) {
  *names = nullptr;
  *text = nullptr;
  int64_t n = count();
  int64_t room = room_slots > n ? room_slots : n;
  char **p = static_cast<char **>(mem_alloc(uint64_t(room > 0 ? room : 1) * sizeof(char *)));
  if (!p) return ZRVERR_NO_MEMORY;
  for (int64_t i = n; i < room; ++i) p[i] = nullptr;
  char *t = spare_bytes > 0 && pool.size > INT64_MAX - spare_bytes ? nullptr : pool.release(pool.size + spare_bytes, '\0');
  if (!t) {
    mem_free(&p);
    return ZRVERR_NO_MEMORY;
  }
  // Pointers are formed only now because resizing the pool may move it.
  for (int64_t i = 0; i < n; ++i) p[i] = t + offs.data[i];
  offs.clear();
  slots.clear();
  indexed = false;
  *names = p;
  *text = t;
  return 0;
}

#include "runtime/stream.h"

int file_read_line(FileLineSource *src, char *buf, int64_t n, int64_t *len) {
  *len = 0;
  if (n <= 0) return 0;
  buf[0] = '\0';
  src->last_len = 0;
  if (src->stream) {
    int st = io_read_line(buf, n, len, src->stream);
    src->last_len = *len;
    return st;
  }
  int64_t k = 0;
  // An overlong line continues in the next call: with n = 4, "abcdef" arrives as "abc", then
  // "def".
  while (k < n - 1 && src->mem_pos < src->mem_len) {
    char c = src->mem[src->mem_pos++];
    buf[k++] = c;
    if (c == '\n') break;
  }
  buf[k] = '\0';
  *len = src->last_len = k;
  return 0;
}
