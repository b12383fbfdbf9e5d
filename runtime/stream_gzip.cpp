// Gzip back ends: gzip files by name (read and write) and gzip, zlib or raw
// deflate data in a caller's memory area (read only).
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/core.h"
#include "runtime/stream_internal.h"

namespace {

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
  int n = gzread(gz_of(s), buf, static_cast<unsigned>(std::min<size_t>(len, INT_MAX)));
  return n < 0 ? 0 : static_cast<size_t>(n);
}
size_t gzf_write(const void *buf, size_t len, Stream *s) {
  size_t done = 0;
  while (done < len) {
    unsigned piece = static_cast<unsigned>(std::min<size_t>(len - done, 1u << 30));
    int n = gzwrite(gz_of(s), static_cast<const char *>(buf) + done, piece);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

const StreamOps io_gzip_file_ops = {gzf_eof,  gzf_error, gzf_rewind, gzf_flush, gzf_close,
                                    gzf_putc, gzf_puts,  gzf_read,   gzf_write};

struct GzMemoryStream {
  Stream base;
  z_stream zs;
  int32_t last;
  const unsigned char *data;
  size_t length;
  int32_t window_bits;
};

GzMemoryStream *gm_of(Stream *s) { return reinterpret_cast<GzMemoryStream *>(s); }

void gm_point_input(GzMemoryStream *m) {
  m->zs.next_in = const_cast<Bytef *>(m->data);
  m->zs.avail_in = static_cast<uInt>(std::min<size_t>(m->length, UINT_MAX));
}

size_t gm_inflate(GzMemoryStream *m, void *buf, size_t len) {
  m->zs.next_out = static_cast<Bytef *>(buf);
  m->zs.avail_out = static_cast<uInt>(std::min<size_t>(len, UINT_MAX));
  uInt before = m->zs.avail_out;
  int r = inflate(&m->zs, Z_SYNC_FLUSH);
  if (r == Z_NEED_DICT) r = Z_DATA_ERROR;
  m->last = r;
  if (r != Z_OK && r != Z_STREAM_END) return 0;
  return before - m->zs.avail_out;
}

int gm_eof(Stream *s) { return gm_of(s)->last == Z_STREAM_END; }
int gm_error(Stream *s) { return gm_of(s)->last != Z_OK && gm_of(s)->last != Z_STREAM_END; }
int gm_rewind(Stream *s) {
  GzMemoryStream *m = gm_of(s);
  inflateEnd(&m->zs);
  memset(&m->zs, 0, sizeof m->zs);
  if (inflateInit2(&m->zs, m->window_bits) != Z_OK) {
    m->last = Z_STREAM_ERROR;
    return 1;
  }
  gm_point_input(m);
  m->last = Z_OK;
  return 0;
}
int gm_close(Stream **ps) {
  int r = inflateEnd(&gm_of(*ps)->zs) == Z_OK ? 0 : 1;
  io_backend_free(ps);
  return r;
}
size_t gm_read(void *buf, size_t len, Stream *s) {
  GzMemoryStream *m = gm_of(s);
  if (m->last == Z_STREAM_END) return 0;
  return gm_inflate(m, buf, len);
}

const StreamOps io_gzip_memory_ops = {gm_eof,  gm_error, gm_rewind, nullptr, gm_close,
                                      nullptr, nullptr,  gm_read,   nullptr};

}  // namespace

int io_open_file_gzip(const char *path, const char *mode, size_t bufsize, Stream **out) {
  *out = nullptr;
  Stream *s = nullptr;
  int st = io_backend_alloc(sizeof(GzFileStream), bufsize, &s);
  if (st) return st;
  size_t n = strlen(path);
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
  *out = nullptr;
  Stream *s = nullptr;
  int st = io_backend_alloc(sizeof(GzMemoryStream), bufsize, &s);
  if (st) return st;
  GzMemoryStream *m = gm_of(s);
  m->data = static_cast<const unsigned char *>(data);
  m->length = data ? length : 0;
  const int bits[] = {47, 0, -15};
  for (int wb : bits) {
    if (wb < 0 && !allow_raw) break;
    memset(&m->zs, 0, sizeof m->zs);
    if (inflateInit2(&m->zs, wb) != Z_OK) continue;
    gm_point_input(m);
    size_t got = gm_inflate(m, s->backend_buf, bufsize);
    if (m->last == Z_OK || m->last == Z_STREAM_END) {
      m->window_bits = wb;
      s->backend_pos = 0;
      s->backend_end = static_cast<int64_t>(got);
      s->kind = IO_KIND_MEMORY;
      s->compression = IO_COMPRESS_GZIP;
      s->ops = io_gzip_memory_ops;
      *out = s;
      return 0;
    }
    inflateEnd(&m->zs);
  }
  io_backend_free(&s);
  return 1423;
}

int io_open_memory_gzip(const void *data, size_t length, size_t bufsize, Stream **out) {
  return io_open_memory_gzip_ext(data, length, bufsize, out, 1);
}
