// Gzip back ends: gzip files by name (read and write) and gzip, zlib or raw
// deflate data in a caller's memory area (read only).
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/core.h"
#include "runtime/stream_decode.h"
#include "runtime/stream_internal.h"

namespace {

// Reads and writes gzip files through zlib's gz calls, and decodes memory data through the
// MemoryDecodeStream template with GzipDecoder. Opening for reading decodes a first piece into the
// stream's buffer in both cases, so data that cannot be decoded from its start fails the open and
// not a later read. After a file is opened, the operations in io_gzip_file_ops reach its gzFile
// through the record that starts with the Stream base.
struct GzFileStream {
  Stream base;
  gzFile gz;
};

gzFile gz_of(Stream *s) { return reinterpret_cast<GzFileStream *>(s)->gz; }

int gzf_eof(Stream *s) { return gzeof(gz_of(s)); }
int gzf_error(Stream *s) {
  int errnum = Z_OK;
  gzerror(gz_of(s), &errnum);
  return (errnum == Z_OK || errnum == Z_STREAM_END) ? 0 : errnum;
}
int gzf_rewind(Stream *s) { return gzrewind(gz_of(s)) == 0 ? 0 : -1; }
int gzf_flush(Stream *s) { return gzflush(gz_of(s), Z_SYNC_FLUSH) == Z_OK ? 0 : -1; }
int gzf_close(Stream **ps) {
  int r = gzclose(gz_of(*ps)) == Z_OK ? 0 : ZRVERR_FILE_IO;
  io_backend_free(ps);
  return r;
}
int gzf_putc(int c, Stream *s) { return gzputc(gz_of(s), c); }
int gzf_puts(const char *t, Stream *s) { return gzputs(gz_of(s), t) < 0 ? -1 : 0; }
size_t gzf_read(void *buf, size_t len, Stream *s) {
  // gzread returns an int, so one call asks for at most INT_MAX bytes and longer requests come
  // back short. An error gives 0 here and shows through gzf_error.
  int n = gzread(gz_of(s), buf, static_cast<unsigned>(std::min<size_t>(len, INT_MAX)));
  return n < 0 ? 0 : static_cast<size_t>(n);
}
size_t gzf_write(const void *buf, size_t len, Stream *s) {
  size_t done = 0;
  while (done < len) {
    // Pieces of at most 1 GiB keep the int result in range: 2.5 GiB goes out as 1, 1 and 0.5. On
    // failure the count written so far is returned.
    unsigned piece = static_cast<unsigned>(std::min<size_t>(len - done, 1u << 30));
    int n = gzwrite(gz_of(s), static_cast<const char *>(buf) + done, piece);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

const StreamOps io_gzip_file_ops = {gzf_eof,  gzf_error, gzf_rewind, gzf_flush, gzf_close,
                                    gzf_putc, gzf_puts,  gzf_read,   gzf_write};

// Gzip, zlib or raw deflate data in memory; the init argument is inflate's
// window bits, which also choose the header.
struct GzipDecoder {
  using State = z_stream;
  static constexpr int kCompression = IO_COMPRESS_GZIP;
  static constexpr bool kRewindNeedsEnd = false;
  static constexpr int kRewindError = Z_STREAM_ERROR;
  static int init(State &z, int window_bits) { return inflateInit2(&z, window_bits); }
  static int decode(State &z) {
    int r = inflate(&z, Z_SYNC_FLUSH);
    // Data that needs a preset dictionary cannot be decoded, as none is supplied, so this result
    // becomes an error.
    return r == Z_NEED_DICT ? Z_DATA_ERROR : r;
  }
  static bool end(State &z) { return inflateEnd(&z) == Z_OK; }
  static bool ok(int code) { return code == Z_OK || code == Z_STREAM_END; }
  static bool ended(int code) { return code == Z_STREAM_END; }
  static int open_failure(int) { return 1423; }
};

}  // namespace

int io_open_file_gzip(const char *path, const char *mode, size_t bufsize, Stream **out) {
  *out = nullptr;
  Stream *s = nullptr;
  int st = io_backend_alloc(sizeof(GzFileStream), bufsize, &s);
  if (st) return st;
  size_t n = strlen(path);
  // Room for the longest suffix, 3 characters, and the terminating zero.
  char *name = static_cast<char *>(mem_alloc(n + 4));
  if (!name) {
    io_backend_free(&s);
    return ZRVERR_NO_MEMORY;
  }
  bool reading = mode[0] == 'r';
  static const char *const suffixes[] = {"", ".gz", ".GZ", ".z", ".Z"};
  gzFile gz = nullptr;
  st = reading ? 1423 : 1422;
  for (const char *suffix : suffixes) {
    memcpy(name, path, n);
    strcpy(name + n, suffix);
    gz = gzopen(name, mode);
    if (!gz) continue;
    if (reading) {
      int got = gzread(gz, s->backend_buf, static_cast<unsigned>(std::min<size_t>(bufsize, INT_MAX)));
      int errnum = Z_OK;
      gzerror(gz, &errnum);
      // A file that opens but does not decode ends the search; later suffixes are tried only when
      // gzopen fails.
      if (got < 0 || (errnum != Z_OK && errnum != Z_STREAM_END)) {
        gzclose(gz);
        gz = nullptr;
        break;
      }
      s->backend_pos = 0;
      s->backend_end = got;
    }
    st = 0;
    break;
  }
  mem_free(&name);
  if (!gz) {
    io_backend_free(&s);
    return st ? st : 1423;
  }
  reinterpret_cast<GzFileStream *>(s)->gz = gz;
  s->kind = IO_KIND_FILE;
  s->compression = IO_COMPRESS_GZIP;
  s->ops = io_gzip_file_ops;
  *out = s;
  return 0;
}

// Reads gzip or zlib data (header detected), else raw deflate when allowed.
int io_open_memory_gzip_ext(const void *data, size_t length, size_t bufsize, Stream **out, int allow_raw) {
  // 47 is 32 + 15 and detects a gzip or zlib header, 0 takes the window size from a zlib header,
  // and -15 is raw deflate. Raw data has no header to check, so it comes last, where a count of 2
  // leaves it out.
  static const int window_bits[] = {47, 0, -15};
  return MemoryDecodeStream<GzipDecoder>::open(data, length, bufsize, out, window_bits, allow_raw ? 3 : 2);
}

int io_open_memory_gzip(const void *data, size_t length, size_t bufsize, Stream **out) {
  return io_open_memory_gzip_ext(data, length, bufsize, out, 1);
}
