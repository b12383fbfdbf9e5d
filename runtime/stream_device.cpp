// Streams on an I/O device: the forwarding back end, and gzip or bzip2
// compression into a device (write only). The two compressing back ends are
// one template over the codec.
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "runtime/core.h"
#include "runtime/params.h"
#include "runtime/stream_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Forwarding back end.

IoDevice *dev_of(Stream *s) { return reinterpret_cast<DeviceStream *>(s)->device; }

// A callback the device leaves null gets a default: eof, rewind, flush, putc and puts give -1,
// error gives 0 for no error, read and write give 0 bytes.
int fwd_eof(Stream *s) { return dev_of(s)->eof ? dev_of(s)->eof(dev_of(s)) : -1; }
int fwd_error(Stream *s) { return dev_of(s)->error ? dev_of(s)->error(dev_of(s)) : 0; }
int fwd_rewind(Stream *s) { return dev_of(s)->rewind ? dev_of(s)->rewind(dev_of(s)) : -1; }
int fwd_flush(Stream *s) { return dev_of(s)->flush ? dev_of(s)->flush(dev_of(s)) : -1; }
// The record is freed whatever the callback returns, but only after it has run, because the device
// pointer lives in that record.
int fwd_close(Stream **ps) {
  IoDevice *d = dev_of(*ps);
  int r = d->close ? d->close(d) : ZRVERR_FILE_IO;
  io_backend_free(ps);
  return r;
}
int fwd_putc(int c, Stream *s) { return dev_of(s)->putc ? dev_of(s)->putc(c, dev_of(s)) : -1; }
int fwd_puts(const char *t, Stream *s) { return dev_of(s)->puts ? dev_of(s)->puts(t, dev_of(s)) : -1; }
size_t fwd_read(void *b, size_t n, Stream *s) { return dev_of(s)->read ? dev_of(s)->read(b, n, dev_of(s)) : 0; }
size_t fwd_write(const void *b, size_t n, Stream *s) {
  return dev_of(s)->write ? dev_of(s)->write(b, n, dev_of(s)) : 0;
}

const StreamOps io_device_ops = {fwd_eof,  fwd_error, fwd_rewind, fwd_flush, fwd_close,
                                 fwd_putc, fwd_puts,  fwd_read,   fwd_write};

// ---------------------------------------------------------------------------
// Compressing back ends.

enum class Step { kOk, kEnd, kIdle, kError };

struct GzipCodec {
  using State = z_stream;
  static int init(State &z) {
    memset(&z, 0, sizeof z);
    // Window bits 31 are 15 for the largest window plus 16 for a gzip header and trailer instead
    // of the zlib ones.
    return deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  }
  static Step run(State &z, bool finish, int *code) {
    int r = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    *code = r;
    if (r == Z_STREAM_END && finish) return Step::kEnd;
    if (r == Z_OK) return Step::kOk;
    // deflate gives Z_BUF_ERROR when it can make no progress. With no input and no finish
    // requested, this only means that nothing is left to do.
    if (r == Z_BUF_ERROR && z.avail_in == 0 && !finish) return Step::kIdle;
    return Step::kError;
  }
  static int end(State &z) { return deflateEnd(&z) == Z_OK ? 0 : -1; }
};

struct Bzip2Codec {
  using State = bz_stream;
  static int init(State &b) {
    memset(&b, 0, sizeof b);
    return BZ2_bzCompressInit(&b, 5, 0, 0);
  }
  static Step run(State &b, bool finish, int *code) {
    // BZ_RUN without input would return BZ_PARAM_ERROR, so this case is caught before the call.
    // The code is then left as the caller set it.
    if (!finish && b.avail_in == 0) return Step::kIdle;
    int r = BZ2_bzCompress(&b, finish ? BZ_FINISH : BZ_RUN);
    *code = r;
    if (finish) return r == BZ_STREAM_END ? Step::kEnd : r == BZ_FINISH_OK ? Step::kOk : Step::kError;
    return r == BZ_RUN_OK ? Step::kOk : Step::kError;
  }
  static int end(State &b) { return BZ2_bzCompressEnd(&b) == BZ_OK ? 0 : -1; }
};

// Input collects in the in buffer until chunk bytes are pending; step then compresses it through
// out to the device. A nonzero error_state is sticky: append, step and op_rewind refuse to work
// from then on, and op_close skips finishing. The initialised field tells whether state must still
// be ended.
template <class Codec> struct CompressStream {
  Stream base;
  IoDevice *device;
  typename Codec::State state;
  unsigned char *in;
  unsigned char *out;
  int32_t pending;
  int32_t chunk;
  int32_t writer;
  int32_t error_state;
  int32_t initialised;

  static CompressStream *of(Stream *s) { return reinterpret_cast<CompressStream *>(s); }

  // Compresses the pending input (to the end of the data when finishing)
  // and hands the output to the device.
  int step(bool finish) {
    if (error_state) return -1;
    // Finishing goes on even with nothing pending, since the codec still has to deliver the data
    // it holds and the trailer.
    if (!finish && pending == 0) return 0;
    auto &z = state;
    z.next_in = reinterpret_cast<decltype(z.next_in)>(in);
    z.avail_in = static_cast<unsigned>(pending);
    for (;;) {
      z.next_out = reinterpret_cast<decltype(z.next_out)>(out);
      z.avail_out = static_cast<unsigned>(chunk);
      unsigned had = z.avail_in;
      int code = 0;
      Step r = Codec::run(z, finish, &code);
      if (r == Step::kIdle) break;
      if (r == Step::kError) {
        error_state = code ? code : -1;
        return -1;
      }
      size_t produced = static_cast<size_t>(chunk) - z.avail_out;
      // Input was offered, output space remained, and still nothing was consumed. Going on would
      // leave the input buffer full, and append would then copy 0 bytes per pass without end.
      if (!finish && z.avail_out > 0 && had > 0 && z.avail_in == had) {
        error_state = -1;
        return -1;
      }
      size_t sent = 0;
      // The device may take fewer bytes than offered: with 1000 produced and 600 taken, the second
      // call offers the remaining 400.
      while (sent < produced) {
        size_t n = device->write ? device->write(out + sent, produced - sent, device) : 0;
        if (n == 0) {
          error_state = -1;
          return -1;
        }
        sent += n;
      }
      // A full output buffer may mean that more is waiting, so the codec runs again; space left
      // over means it is done with this input. When finishing, kEnd is what completes the loop.
      if (finish ? r == Step::kEnd : z.avail_out != 0) break;
    }
    memmove(in, z.next_in, z.avail_in);
    pending = static_cast<int32_t>(z.avail_in);
    return 0;
  }

  int append(const void *p, size_t n) {
    if (error_state) return -1;
    const unsigned char *b = static_cast<const unsigned char *>(p);
    while (n > 0) {
      // With chunk 4096, pending 4000 and n 200, the first pass copies 96 bytes and runs step, and
      // the second leaves 104 pending. A successful step has made room, so k is above 0.
      size_t k = std::min(n, static_cast<size_t>(chunk - pending));
      memcpy(in + pending, b, k);
      pending += static_cast<int32_t>(k);
      b += k;
      n -= k;
      if (pending == chunk && step(false) != 0) return -1;
    }
    return 0;
  }

  static int op_eof(Stream *s) { return of(s)->error_state != 0 || !of(s)->writer; }
  static int op_error(Stream *s) { return of(s)->error_state != 0; }
  static int op_flush(Stream *s) {
    CompressStream *c = of(s);
    if (!c->writer) return 0;
    // Hands pending bytes to the codec without forcing its output out: what the library still
    // holds reaches the device in a later step or at close.
    return c->step(false) != 0 || c->error_state ? -1 : 0;
  }
  static int op_rewind(Stream *s) {
    CompressStream *c = of(s);
    if (!c->writer || c->error_state) return -1;
    int dev_ok = c->device->rewind && c->device->rewind(c->device) == 0;
    // Ending the old state drops the output it still held. Clearing initialised keeps op_close
    // from ending the state a second time if a later step here fails.
    if (c->initialised) Codec::end(c->state);
    c->initialised = 0;
    if (!dev_ok) {
      c->error_state = -1;
      return -1;
    }
    int r = Codec::init(c->state);
    if (r != 0) {
      c->error_state = r;
      return -1;
    }
    c->initialised = 1;
    c->pending = 0;
    return 0;
  }
  static int op_close(Stream **ps) {
    CompressStream *c = of(*ps);
    // Writes the remaining data and the trailer. The result can be ignored because step records a
    // failure in error_state, which is read below.
    if (c->writer && !c->error_state && c->initialised) c->step(true);
    int end_failed = 0;
    if (c->initialised) end_failed = Codec::end(c->state) != 0;
    int r = c->error_state ? -1 : end_failed ? -1 : 0;
    io_backend_free(ps);
    return r;
  }
  static int op_putc(int ch, Stream *s) {
    unsigned char b = static_cast<unsigned char>(ch);
    return of(s)->append(&b, 1) == 0 ? b : -1;
  }
  static int op_puts(const char *t, Stream *s) { return of(s)->append(t, strlen(t)) == 0 ? 1 : -1; }
  static size_t op_read(void *, size_t, Stream *) { return 0; }
  static size_t op_write(const void *p, size_t n, Stream *s) { return of(s)->append(p, n) == 0 ? n : 0; }

  static int open(IoDevice *dev, size_t bufsize, Stream **out, int chunk_size, int writer_flag) {
    *out = nullptr;
    if (chunk_size <= 0) return ZRVERR_BAD_ARGUMENT;
    if (!dev) return ZRVERR_NULL_POINTER;
    Stream *s = nullptr;
    // One allocation holds the record, then in, then out, so freeing the stream frees both
    // buffers. The record size is rounded up to a multiple of 16: 200 would become 208, and with a
    // chunk of 4096 out would start at 4304.
    size_t record = (sizeof(CompressStream) + 15) / 16 * 16;
    int st = io_backend_alloc(record + 2 * static_cast<size_t>(chunk_size), bufsize, &s);
    if (st) return st;
    CompressStream *c = of(s);
    c->device = dev;
    c->in = reinterpret_cast<unsigned char *>(s) + record;
    c->out = c->in + chunk_size;
    c->chunk = chunk_size;
    c->writer = writer_flag;
    s->kind = IO_KIND_DEVICE;
    s->ops.eof = op_eof;
    s->ops.error = op_error;
    s->ops.rewind = op_rewind;
    s->ops.flush = op_flush;
    s->ops.close = op_close;
    if (!writer_flag) {
      // Compressed data cannot be read from a device.
      io_backend_free(&s);
      return ZRVERR_UNSUPPORTED;
    }
    s->ops.putc = op_putc;
    s->ops.puts = op_puts;
    s->ops.write = op_write;
    s->ops.read = op_read;
    int r = Codec::init(c->state);
    if (r != 0) {
      io_backend_free(&s);
      return 1422;
    }
    c->initialised = 1;
    *out = s;
    return 0;
  }
};

}  // namespace

int io_open_device_plain(IoDevice *dev, size_t bufsize, Stream **out) {
  *out = nullptr;
  if (!dev) return ZRVERR_NULL_POINTER;
  Stream *s = nullptr;
  int st = io_backend_alloc(sizeof(DeviceStream), bufsize, &s);
  if (st) return st;
  reinterpret_cast<DeviceStream *>(s)->device = dev;
  s->kind = IO_KIND_DEVICE;
  s->compression = IO_COMPRESS_NONE;
  s->ops = io_device_ops;
  *out = s;
  return 0;
}

int io_open_device_gzip(IoDevice *dev, size_t bufsize, Stream **out, int chunk, int writer) {
  int st = CompressStream<GzipCodec>::open(dev, bufsize, out, chunk, writer);
  // open clears *out first, so it is non-null only on success; the template itself does not set
  // the compression kind.
  if (*out) (*out)->compression = IO_COMPRESS_GZIP;
  return st;
}

int io_open_device_bzip2(IoDevice *dev, size_t bufsize, Stream **out, int chunk, int writer) {
  int st = CompressStream<Bzip2Codec>::open(dev, bufsize, out, chunk, writer);
  if (*out) (*out)->compression = IO_COMPRESS_BZIP2;
  return st;
}

// Chunk sizes: hidden general parameters 1141 (gzip) and 1142 (bzip2).
int io_gzip_device_chunk(Environment *env) { return (env && env->param_general) ? kParamGzipChunk.get(env) : 4096; }

// The 4096 default also applies when the environment has no param_general.
int io_bzip2_device_chunk(Environment *env) { return (env && env->param_general) ? kParamBzip2Chunk.get(env) : 4096; }
