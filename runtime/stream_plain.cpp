// Uncompressed back ends: stdio files (opened by name or the caller's), a
// caller's memory area (read only) and a caller's output function (write
// only).
#include <algorithm>
#include <cstring>

#include "runtime/core.h"
#include "runtime/stream_internal.h"

namespace {

// Connects a Stream to a FILE, a memory area or an output function without changing the data. Each
// open function allocates a record that starts with the Stream base, fills in its source or
// target, sets the kind and the operation table, and only then stores the stream in *out, so a
// failed open leaves *out null. The operations cast the Stream back to its record, so a table must
// be paired with the record type it was written for.
FILE *file_of(Stream *s) { return reinterpret_cast<StdioStream *>(s)->file; }

int stdio_eof(Stream *s) { return feof(file_of(s)); }
int stdio_error(Stream *s) { return ferror(file_of(s)); }
// The library's rewind has no result and also clears the error indicator, so this reports success
// in all cases.
int stdio_rewind(Stream *s) {
  rewind(file_of(s));
  return 0;
}
int stdio_flush(Stream *s) { return fflush(file_of(s)); }
int stdio_close(Stream **ps) {
  int r = 0;
  // Only a file opened by name is closed here; a caller's FILE stays open, along with any output
  // stdio still buffers for it.
  if ((*ps)->kind == IO_KIND_FILE && fclose(file_of(*ps)) != 0) r = ZRVERR_FILE_IO;
  io_backend_free(ps);
  return r;
}
int stdio_putc(int c, Stream *s) { return fputc(c, file_of(s)) == EOF ? -1 : c; }
int stdio_puts(const char *t, Stream *s) { return fputs(t, file_of(s)) == EOF ? -1 : 0; }
size_t stdio_read(void *buf, size_t len, Stream *s) { return fread(buf, 1, len, file_of(s)); }
size_t stdio_write(const void *buf, size_t len, Stream *s) { return fwrite(buf, 1, len, file_of(s)); }

const StreamOps io_stdio_ops = {stdio_eof,  stdio_error, stdio_rewind, stdio_flush, stdio_close,
                                stdio_putc, stdio_puts,  stdio_read,   stdio_write};

MemoryStream *mem_of(Stream *s) { return reinterpret_cast<MemoryStream *>(s); }
int memory_eof(Stream *s) { return mem_of(s)->position >= mem_of(s)->length; }
int memory_error(Stream *) { return 0; }
int memory_rewind(Stream *s) {
  mem_of(s)->position = 0;
  return 0;
}
// Shared by memory and sink streams: the record is freed, while the caller's data or handle is
// left alone.
int plain_close(Stream **ps) {
  io_backend_free(ps);
  return 0;
}
size_t memory_read(void *buf, size_t len, Stream *s) {
  MemoryStream *m = mem_of(s);
  // This check also keeps the subtraction below from going negative. With length 10 and position
  // 8, a read of 4 gives 2 bytes and the next read gives 0.
  if (m->position >= m->length) return 0;
  size_t n = std::min(len, static_cast<size_t>(m->length - m->position));
  memcpy(buf, m->data + m->position, n);
  m->position += static_cast<int64_t>(n);
  return n;
}

const StreamOps io_memory_ops = {memory_eof, memory_error, memory_rewind, nullptr,    plain_close,
                                 nullptr,    nullptr,      memory_read,   nullptr};

int sink_flush(Stream *) { return 0; }
int sink_puts(const char *t, Stream *s) {
  SinkStream *k = reinterpret_cast<SinkStream *>(s);
  k->function(k->handle, t);
  return 0;
}

// A sink offers just flush, close and puts; the other entries are null and must not be called.
const StreamOps io_sink_ops = {nullptr, nullptr,   nullptr, sink_flush, plain_close,
                               nullptr, sink_puts, nullptr, nullptr};

}  // namespace

int io_open_file_plain(const char *path, const char *mode, size_t bufsize, Stream **out) {
  *out = nullptr;
  Stream *s = nullptr;
  int st = io_backend_alloc(sizeof(StdioStream), bufsize, &s);
  if (st) return st;
  FILE *f = fopen(path, mode);
  if (!f) {
    io_backend_free(&s);
    // 1423 is the status of a failed open for reading, 1422 that of the other modes.
    return mode[0] == 'r' ? 1423 : 1422;
  }
  reinterpret_cast<StdioStream *>(s)->file = f;
  s->kind = IO_KIND_FILE;
  s->compression = IO_COMPRESS_NONE;
  s->ops = io_stdio_ops;
  *out = s;
  return 0;
}

int io_open_caller_file(FILE *f, size_t bufsize, Stream **out) {
  *out = nullptr;
  Stream *s = nullptr;
  int st = io_backend_alloc(sizeof(StdioStream), bufsize, &s);
  if (st) return st;
  reinterpret_cast<StdioStream *>(s)->file = f;
  s->kind = IO_KIND_CALLER_FILE;
  s->compression = IO_COMPRESS_NONE;
  s->ops = io_stdio_ops;
  *out = s;
  return 0;
}

int io_open_memory_plain(const void *data, size_t length, size_t bufsize, Stream **out) {
  *out = nullptr;
  Stream *s = nullptr;
  int st = io_backend_alloc(sizeof(MemoryStream), bufsize, &s);
  if (st) return st;
  MemoryStream *m = mem_of(s);
  m->data = static_cast<const unsigned char *>(data);
  // A null area counts as empty, so memory_read returns before it touches data. The bytes are not
  // copied and must stay valid while the stream is in use.
  m->length = data ? static_cast<int64_t>(length) : 0;
  m->position = 0;
  s->kind = IO_KIND_MEMORY;
  s->compression = IO_COMPRESS_NONE;
  s->ops = io_memory_ops;
  *out = s;
  return 0;
}

int io_open_sink(IoSinkFunction fn, void *handle, size_t bufsize, Stream **out) {
  *out = nullptr;
  Stream *s = nullptr;
  int st = io_backend_alloc(sizeof(SinkStream), bufsize, &s);
  if (st) return st;
  SinkStream *k = reinterpret_cast<SinkStream *>(s);
  k->function = fn;
  k->handle = handle;
  s->kind = IO_KIND_SINK;
  s->compression = IO_COMPRESS_NONE;
  s->ops = io_sink_ops;
  *out = s;
  return 0;
}
