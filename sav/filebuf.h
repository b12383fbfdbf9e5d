// Small building blocks of the model-file readers and writers: a growable
// array on the project allocator, a pool of names with a hash index, and the
// line source the section readers pull their text from.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>

#include "runtime/core.h"

// Growable array of plain values. Grows to twice plus one; the block comes
// from the project allocator and can be handed over with release().
template <class T> struct FileVec {
  T *data = nullptr;
  int64_t size = 0;
  int64_t cap = 0;

  FileVec() = default;
  FileVec(const FileVec &) = delete;
  FileVec &operator=(const FileVec &) = delete;
  ~FileVec() { mem_free(&data); }

  // Makes room for n elements in all; 0 or 1001 (1012 when n cannot be sized).
  int reserve(int64_t n) {
    if (n <= cap) return 0;
    int64_t c = cap < 16 ? 16 : cap;
    while (c < n) {
      if (c > (int64_t(1) << 58) / int64_t(sizeof(T))) return 1012;
      c = 2 * c + 1;
    }
    void *p = data ? mem_realloc(data, uint64_t(c) * sizeof(T)) : mem_alloc(uint64_t(c) * sizeof(T));
    if (!p) return ZRVERR_NO_MEMORY;
    data = static_cast<T *>(p);
    cap = c;
    return 0;
  }
  int push(const T &v) {
    if (size == cap) {
      int st = reserve(size + 1);
      if (st) return st;
    }
    data[size++] = v;
    return 0;
  }
  // Sets the size to n, filling new elements with v.
  int resize(int64_t n, const T &v) {
    int st = reserve(n);
    if (st) return st;
    for (int64_t i = size; i < n; ++i) data[i] = v;
    size = n;
    return 0;
  }
  T &operator[](int64_t i) { return data[i]; }
  const T &operator[](int64_t i) const { return data[i]; }
  // Hands the block over, trimmed to at least one element and to at least
  // room elements, the spare ones set to fill; nullptr on memory.
  T *release(int64_t room = 0, const T &fill = T()) {
    if (room > size && resize(room, fill)) return nullptr;
    int64_t n = size > 0 ? size : 1;
    if (!data || cap != n) {
      void *p = data ? mem_realloc(data, uint64_t(n) * sizeof(T)) : mem_alloc(uint64_t(n) * sizeof(T));
      if (!p) return nullptr;
      data = static_cast<T *>(p);
      cap = n;
    }
    T *out = data;
    data = nullptr;
    size = cap = 0;
    return out;
  }
  void clear() { size = 0; }
};

// Names in insertion order, each NUL-terminated in one pool, found through an
// open-addressing hash index (built on demand). Index i is the i-th name added.
struct FileNames {
  FileVec<char> pool;
  FileVec<int64_t> offs;   // start of each name in the pool
  FileVec<int32_t> slots;  // hash slots: -1 empty, else name index
  bool indexed = false;

  int64_t count() const { return offs.size; }
  const char *get(int64_t i) const { return pool.data + offs.data[i]; }
  int add(const char *name);   // appends (duplicates allowed); 0 or 1001/1012
  int build_index();           // 0 or 1001
  int64_t find(const char *name) const;  // first index with this name, or -1 (index required)
  // Removes name i (later names move down); the index is rebuilt when present.
  int remove(int64_t i);
  // Drops the names from index n on; the index is rebuilt when present.
  int truncate(int64_t n);
  void clear() { pool.clear(); offs.clear(); indexed = false; }
  // Hands the names over as a pointer array into a pool block (both from the
  // allocator). With count 0 both are still allocated. The pointer array has
  // at least slots entries (the spare ones NULL), the pool spare_bytes beyond
  // the names. 0 or 1001.
  int release(char ***names, char **text, int64_t slots = 0, int64_t spare_bytes = 0);
};

uint64_t file_name_hash(const char *s);

// Where a reader takes its lines from: an open stream of the stream layer or
// a memory area (used by tests and the in-memory parsers).
struct FileLineSource {
  Stream *stream = nullptr;
  const char *mem = nullptr;
  int64_t mem_len = 0;
  int64_t mem_pos = 0;
  // Bytes of the last line read: a reader that must refuse a NUL byte inside
  // a line finds it within this length.
  int64_t last_len = 0;
};

// Reads one line of at most n - 1 bytes (newline included when it fits) into
// buf, NUL-terminated; *len receives the byte count (0 at the end). Status 0
// or the stream's error.
int file_read_line(FileLineSource *src, char *buf, int64_t n, int64_t *len);
