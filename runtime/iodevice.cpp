// I/O devices over a caller's stdio file, a file opened by name, a caller's
// memory area (read) and a growing memory buffer (write).
#include "runtime/iodevice.h"

#include <algorithm>
#include <cstring>

#include "runtime/core.h"

namespace {

FILE *file_of(IoDevice *d) { return static_cast<FILE *>(d->source); }

int sd_eof(IoDevice *d) { return file_of(d) ? feof(file_of(d)) : 1; }
int sd_error(IoDevice *d) { return file_of(d) ? ferror(file_of(d)) : 1; }
int sd_rewind(IoDevice *d) {
  if (!file_of(d)) return -1;
  rewind(file_of(d));
  return 0;
}
int sd_flush(IoDevice *d) { return (!file_of(d) || fflush(file_of(d)) != 0) ? -1 : 0; }
int sd_close(IoDevice *d) {
  FILE *f = file_of(d);
  d->source = nullptr;
  if (!f) return -1;
  if (d->kind == IODEV_OWN_FILE && fclose(f) != 0) return -1;
  return 0;
}
int sd_putc(int c, IoDevice *d) { return (!file_of(d) || fputc(c, file_of(d)) == EOF) ? -1 : 1; }
int sd_puts(const char *t, IoDevice *d) {
  if (!file_of(d)) return -1;
  return fputs(t, file_of(d)) == EOF ? -1 : 0;
}
size_t sd_read(void *b, size_t n, IoDevice *d) { return file_of(d) ? fread(b, 1, n, file_of(d)) : 0; }
size_t sd_write(const void *b, size_t n, IoDevice *d) { return file_of(d) ? fwrite(b, 1, n, file_of(d)) : 0; }

// Grows the write buffer to hold `need` bytes; sets the sticky 1001 on failure.
bool md_grow(IoDevice *d, int64_t need) {
  if (need <= d->length) return true;
  int64_t cap = need < 1024 ? 1024 : std::max(2 * d->length, need);
  void *raw = d->buffer ? mem_realloc(d->buffer, static_cast<uint64_t>(cap)) : mem_alloc(static_cast<uint64_t>(cap));
  unsigned char *p = static_cast<unsigned char *>(raw);
  if (!p) {
    d->status = ZRVERR_NO_MEMORY;
    return false;
  }
  d->buffer = p;
  d->length = cap;
  return true;
}

int md_eof(IoDevice *d) { return d->kind == IODEV_MEMORY_READ ? d->position >= d->length : 0; }
int md_error(IoDevice *d) { return d->status != 0; }
int md_rewind(IoDevice *d) {
  d->position = 0;
  d->status = 0;
  return 0;
}
int md_flush(IoDevice *d) { return d->status ? -1 : 0; }
int md_close(IoDevice *d) { return d->status ? -1 : 0; }
size_t md_write(const void *b, size_t n, IoDevice *d) {
  if (d->status) return 0;
  if (n > static_cast<size_t>(INT64_MAX - d->position)) {
    d->status = ZRVERR_NO_MEMORY;
    return 0;
  }
  if (!md_grow(d, d->position + static_cast<int64_t>(n))) return 0;
  if (n) memcpy(d->buffer + d->position, b, n);
  d->position += static_cast<int64_t>(n);
  return n;
}
int md_putc(int c, IoDevice *d) {
  unsigned char b = static_cast<unsigned char>(c);
  return md_write(&b, 1, d) == 1 ? 0 : -1;
}
int md_puts(const char *t, IoDevice *d) {
  if (d->status) return -1;
  size_t n = strlen(t);
  return (n == 0 || md_write(t, n, d) == n) ? 1 : -1;
}
size_t md_read(void *b, size_t n, IoDevice *d) {
  if (d->status || d->position >= d->length) return 0;
  size_t k = std::min(n, static_cast<size_t>(d->length - d->position));
  memcpy(b, static_cast<const unsigned char *>(d->source) + d->position, k);
  d->position += static_cast<int64_t>(k);
  return k;
}

bool valid_mode(int mode) { return (mode & 3) == IODEVICE_MODE_READ || (mode & 3) == IODEVICE_MODE_WRITE; }

void set_file_ops(IoDevice *d, bool reading) {
  d->eof = sd_eof;
  d->error = sd_error;
  d->rewind = sd_rewind;
  d->flush = sd_flush;
  d->close = sd_close;
  if (reading) {
    d->read = sd_read;
  } else {
    d->putc = sd_putc;
    d->puts = sd_puts;
    d->write = sd_write;
  }
}

}  // namespace

int io_device_open_stream(FILE *f, int mode, IoDevice **out) {
  if (!f || !out || !valid_mode(mode)) return ZRVERR_BAD_ARGUMENT;
  *out = nullptr;
  IoDevice *d = static_cast<IoDevice *>(mem_calloc(1, sizeof(IoDevice)));
  if (!d) return ZRVERR_NO_MEMORY;
  d->kind = IODEV_CALLER_FILE;
  d->source = f;
  set_file_ops(d, (mode & 3) == IODEVICE_MODE_READ);
  *out = d;
  return 0;
}

int io_device_open_file(const char *path, int mode, IoDevice **out) {
  if (!path || !out || !valid_mode(mode)) return ZRVERR_BAD_ARGUMENT;
  *out = nullptr;
  bool reading = (mode & 3) == IODEVICE_MODE_READ;
  FILE *f = fopen(path, reading ? "r" : "w");
  if (!f) return reading ? 1423 : 1422;
  IoDevice *d = static_cast<IoDevice *>(mem_calloc(1, sizeof(IoDevice)));
  if (!d) {
    fclose(f);
    return ZRVERR_NO_MEMORY;
  }
  d->kind = IODEV_OWN_FILE;
  d->source = f;
  set_file_ops(d, reading);
  *out = d;
  return 0;
}

int io_device_open_memory(const void *data, size_t length, int mode, IoDevice **out) {
  if (!out || !valid_mode(mode)) return ZRVERR_BAD_ARGUMENT;
  *out = nullptr;
  bool reading = (mode & 3) == IODEVICE_MODE_READ;
  if (reading && !data && length > 0) return ZRVERR_BAD_ARGUMENT;
  if (length > static_cast<size_t>(INT64_MAX)) return ZRVERR_BAD_ARGUMENT;
  IoDevice *d = static_cast<IoDevice *>(mem_calloc(1, sizeof(IoDevice)));
  if (!d) return ZRVERR_NO_MEMORY;
  d->eof = md_eof;
  d->error = md_error;
  d->rewind = md_rewind;
  d->flush = md_flush;
  d->close = md_close;
  if (reading) {
    d->kind = IODEV_MEMORY_READ;
    d->source = const_cast<void *>(data);
    d->length = static_cast<int64_t>(length);
    d->read = md_read;
  } else {
    d->kind = IODEV_MEMORY_WRITE;
    d->putc = md_putc;
    d->puts = md_puts;
    d->write = md_write;
  }
  *out = d;
  return 0;
}

void *io_device_memory_data(const IoDevice *d) {
  if (!d) return nullptr;
  if (d->kind == IODEV_MEMORY_READ) return d->source;
  if (d->kind == IODEV_MEMORY_WRITE) return d->buffer;
  return nullptr;
}

size_t io_device_memory_length(const IoDevice *d) {
  if (!d) return 0;
  if (d->kind == IODEV_MEMORY_READ) return static_cast<size_t>(d->length);
  if (d->kind == IODEV_MEMORY_WRITE) return static_cast<size_t>(d->position);
  return 0;
}

int io_device_close(IoDevice **pd) {
  if (!pd || !*pd) return 0;
  IoDevice *d = *pd;
  if (d->kind >= IODEV_CALLER_FILE && d->kind <= IODEV_MEMORY_READ && d->close) d->close(d);
  if (d->kind == IODEV_MEMORY_WRITE) mem_free(&d->buffer);
  mem_free(pd);
  return 0;
}
