// Bzip2 back ends: bzip2 files by name (read and write), built on a stdio
// file and the library's stream interface, and bzip2 data in a caller's
// memory area (read only).
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/core.h"
#include "runtime/stream_decode.h"
#include "runtime/stream_internal.h"

namespace {

constexpr size_t kIoChunk = BZ_MAX_UNUSED;
// Upper limit on the input handed to the compressor in one go: avail_in is an unsigned int, so a
// size_t length has to be split up.
constexpr size_t kPutsPiece = 16777216;

// A bzip2 file handle: the stdio file, the (de)compressor and its I/O chunk.
struct BzFile {
  // A null file marks a closed handle; bzfile_close_status then returns 0 at once, so closing
  // twice is harmless.
  FILE *file;
  bz_stream bz;
  int writing;
  // Nonzero while bz holds library state that a matching End call must release.
  int initialised;
  int between;  // a complete stream ended and another one is being tried
  // BZ_STREAM_END here means a proper end of data and a negative code means an error; either one
  // makes bzfile_read return 0 from then on.
  int32_t last;
  // Compressed bytes: input when reading, output when writing. While reading, bz.next_in points
  // into this array between calls, so the handle must stay at one address.
  char io[kIoChunk];
};

// base has to stay the first member, because the operations cast between Stream pointers and this
// type.
struct Bz2FileStream {
  Stream base;
  BzFile h;
  char *name;
  char *mode;
};

BzFile *h_of(Stream *s) { return &reinterpret_cast<Bz2FileStream *>(s)->h; }

// Opens the handle on a stdio file already open in the right direction.
int bzfile_begin(BzFile *h, FILE *f, int writing) {
  // Zeroed allocator pointers make the library use malloc and free.
  memset(&h->bz, 0, sizeof h->bz);
  // The file is stored before the library is initialised, so after a failure the handle already
  // owns f and bzfile_close_status will close it.
  h->file = f;
  h->writing = writing;
  h->last = BZ_OK;
  h->between = 0;
  int r = writing ? BZ2_bzCompressInit(&h->bz, 9, 0, 0) : BZ2_bzDecompressInit(&h->bz, 0, 0);
  h->initialised = r == BZ_OK;
  if (r != BZ_OK) h->last = r;
  return r;
}

// Writes the compressor's output to the file; -1 on a short write.
int bzfile_drain(BzFile *h) {
  // avail_out counts the unused space: with a chunk of 5000 and 4000 left, 1000 bytes are written.
  size_t produced = kIoChunk - h->bz.avail_out;
  if (produced && fwrite(h->io, 1, produced, h->file) != produced) {
    h->last = BZ_IO_ERROR;
    return -1;
  }
  if (ferror(h->file)) {
    h->last = BZ_IO_ERROR;
    return -1;
  }
  return 0;
}

// Feeds n bytes to the compressor and writes out whatever it produces. Much of the data can stay
// inside the compressor until bzfile_close_status finishes the stream. With n of 0 nothing happens
// and the result is 0.
int bzfile_write(BzFile *h, const char *p, size_t n) {
  if (!h->writing || !h->initialised) {
    h->last = BZ_SEQUENCE_ERROR;
    return -1;
  }
  if (ferror(h->file)) {
    h->last = BZ_IO_ERROR;
    return -1;
  }
  size_t done = 0;
  while (done < n) {
    size_t piece = std::min(n - done, kPutsPiece);
    h->bz.next_in = const_cast<char *>(p + done);
    h->bz.avail_in = static_cast<unsigned>(piece);
    while (h->bz.avail_in > 0) {
      h->bz.next_out = h->io;
      h->bz.avail_out = kIoChunk;
      int r = BZ2_bzCompress(&h->bz, BZ_RUN);
      if (r != BZ_RUN_OK) {
        h->last = r;
        return -1;
      }
      if (bzfile_drain(h)) return -1;
    }
    done += piece;
  }
  h->last = BZ_OK;
  return 0;
}

// Standard streams belong to the process, so bzfile_close_status leaves them open.
bool std_stream(FILE *f) { return f == stdin || f == stdout; }

}  // namespace

// Ends the stream and releases library state and file, even when an earlier step failed; the
// result is -1 if any step did. When writing, this is where the compressor gives up its held data,
// so skipping it leaves an incomplete file.
int bzfile_close_status(BzFile *h) {
  if (!h || !h->file) return 0;
  int r = 0;
  if (h->writing) {
    if (ferror(h->file)) {
      h->last = BZ_IO_ERROR;
      r = -1;
    } else if (h->initialised) {
      h->bz.next_in = nullptr;
      h->bz.avail_in = 0;
      for (;;) {
        h->bz.next_out = h->io;
        h->bz.avail_out = kIoChunk;
        int c = BZ2_bzCompress(&h->bz, BZ_FINISH);
        if (c != BZ_FINISH_OK && c != BZ_STREAM_END) {
          h->last = c;
          r = -1;
          break;
        }
        // Drain before testing for BZ_STREAM_END, since the call that ends the stream can also
        // deliver its last bytes.
        if (bzfile_drain(h)) {
          r = -1;
          break;
        }
        if (c == BZ_STREAM_END) break;
      }
    }
    if (fflush(h->file) != 0 || ferror(h->file)) r = -1;
    if (h->initialised) BZ2_bzCompressEnd(&h->bz);
  } else if (h->initialised) {
    BZ2_bzDecompressEnd(&h->bz);
  }
  h->initialised = 0;
  if (!std_stream(h->file) && fclose(h->file) != 0) r = -1;
  h->file = nullptr;
  return r;
}

// Returns the byte as an unsigned value, so c = 0x141 writes and returns 0x41, and -1 stays free
// for failure.
int bzfile_putc(BzFile *h, int c) {
  char b = static_cast<char>(c);
  return bzfile_write(h, &b, 1) == 0 ? (c & 0xFF) : -1;
}

int bzfile_puts(BzFile *h, const char *text) {
  if (!text) {
    h->last = BZ_PARAM_ERROR;
    return -1;
  }
  size_t n = strlen(text);
  if (bzfile_write(h, text, n) != 0) return -1;
  // The length is capped to fit an int; bzf_puts reduces it to 0 or -1.
  return static_cast<int>(std::min<size_t>(n, INT_MAX));
}

// Decompresses into buf; follows concatenated streams and ignores trailing
// bytes that do not begin another stream, as the command-line tool does.
static size_t bzfile_read(BzFile *h, char *buf, size_t len) {
  if (h->last == BZ_STREAM_END || h->last < 0 || !h->initialised) return 0;
  h->bz.next_out = buf;
  h->bz.avail_out = static_cast<unsigned>(std::min<size_t>(len, UINT_MAX));
  unsigned want = h->bz.avail_out;
  for (;;) {
    // At end of file with no input left the decompressor is still called, because it may hold
    // output that did not fit earlier.
    if (h->bz.avail_in == 0 && !feof(h->file)) {
      size_t n = fread(h->io, 1, kIoChunk, h->file);
      if (ferror(h->file)) {
        h->last = BZ_IO_ERROR;
        return 0;
      }
      h->bz.next_in = h->io;
      h->bz.avail_in = static_cast<unsigned>(n);
    }
    int r = BZ2_bzDecompress(&h->bz);
    if (r == BZ_DATA_ERROR_MAGIC && h->between) {
      // Trailing bytes after a complete stream.
      h->last = BZ_STREAM_END;
      return want - h->bz.avail_out;
    }
    if (r != BZ_OK && r != BZ_STREAM_END) {
      h->last = r;
      return 0;
    }
    if (r == BZ_STREAM_END) {
      int more = h->bz.avail_in > 0;
      // feof is set only after a read has hit the end, so one byte is fetched and pushed back to
      // learn whether anything follows.
      if (!more && !feof(h->file)) {
        int c = fgetc(h->file);
        if (c != EOF) {
          ungetc(c, h->file);
          more = 1;
        }
      }
      if (!more) {
        h->last = BZ_STREAM_END;
        return want - h->bz.avail_out;
      }
      // The positions are saved because the memset below wipes them; unread input in io may
      // already belong to the next stream.
      char *next_in = h->bz.next_in;
      unsigned avail_in = h->bz.avail_in;
      char *next_out = h->bz.next_out;
      unsigned avail_out = h->bz.avail_out;
      BZ2_bzDecompressEnd(&h->bz);
      memset(&h->bz, 0, sizeof h->bz);
      if (BZ2_bzDecompressInit(&h->bz, 0, 0) != BZ_OK) {
        h->initialised = 0;
        h->last = BZ_MEM_ERROR;
        return 0;
      }
      h->bz.next_in = next_in;
      h->bz.avail_in = avail_in;
      h->bz.next_out = next_out;
      h->bz.avail_out = avail_out;
      h->between = 1;
      if (avail_out == 0) return want;
      continue;
    }
    if (h->bz.avail_out == 0) return want;
    // Room is left but the input ran out before the stream ended, so the data is truncated.
    // Returning 0 drops what this call had decoded.
    if (h->bz.avail_in == 0 && feof(h->file)) {
      h->last = BZ_UNEXPECTED_EOF;
      return 0;
    }
  }
}

namespace {

int bzf_eof(Stream *s) { return h_of(s)->last == BZ_STREAM_END; }
int bzf_error(Stream *s) {
  BzFile *h = h_of(s);
  if (h->file && ferror(h->file)) return 1;
  return h->last < 0 ? h->last : 0;
}
// Pushes out stdio's buffer only; data still inside the compressor waits for the close.
int bzf_flush(Stream *s) {
  BzFile *h = h_of(s);
  if (h->file && h->writing) fflush(h->file);
  return 0;
}
void bzf_free_names(Bz2FileStream *b) {
  mem_free(&b->name);
  mem_free(&b->mode);
}
// Starts over by closing the file and reopening it under the stored name and mode, so a "w" mode
// truncates it.
int bzf_rewind(Stream *s) {
  Bz2FileStream *b = reinterpret_cast<Bz2FileStream *>(s);
  if (!b->name || !b->mode) return 1;
  bzfile_close_status(&b->h);
  FILE *f = fopen(b->name, b->mode);
  if (!f || bzfile_begin(&b->h, f, b->mode[0] != 'r') != BZ_OK) {
    if (f && b->h.file != f) fclose(f);
    // If fopen failed, the handle's file is already null from the close above; if bzfile_begin
    // failed, it holds f and is closed here.
    if (b->h.file) bzfile_close_status(&b->h);
    bzf_free_names(b);
    return 1;
  }
  return 0;
}
int bzf_close(Stream **ps) {
  Bz2FileStream *b = reinterpret_cast<Bz2FileStream *>(*ps);
  int r = bzfile_close_status(&b->h) == 0 ? 0 : ZRVERR_FILE_IO;
  bzf_free_names(b);
  io_backend_free(ps);
  return r;
}
int bzf_putc(int c, Stream *s) { return bzfile_putc(h_of(s), c); }
int bzf_puts(const char *t, Stream *s) { return bzfile_puts(h_of(s), t) < 0 ? -1 : 0; }
size_t bzf_read(void *buf, size_t len, Stream *s) { return bzfile_read(h_of(s), static_cast<char *>(buf), len); }
size_t bzf_write(const void *buf, size_t len, Stream *s) {
  return bzfile_write(h_of(s), static_cast<const char *>(buf), len) == 0 ? len : 0;
}

const StreamOps io_bzip2_file_ops = {bzf_eof,  bzf_error, bzf_rewind, bzf_flush, bzf_close,
                                     bzf_putc, bzf_puts,  bzf_read,   bzf_write};

// Bzip2 data in memory (no init argument).
struct Bzip2Decoder {
  using State = bz_stream;
  static constexpr int kCompression = IO_COMPRESS_BZIP2;
  static constexpr bool kRewindNeedsEnd = true;
  static constexpr int kRewindError = BZ_SEQUENCE_ERROR;
  static int init(State &b, int) { return BZ2_bzDecompressInit(&b, 0, 0); }
  static int decode(State &b) {
    // Remembered to detect a call without progress: BZ_OK with avail_out still 100 and avail_in 0
    // counts as truncation. If output was produced, the code stays BZ_OK.
    unsigned before = b.avail_out;
    int r = BZ2_bzDecompress(&b);
    // Input used up without the end of the stream: the data is truncated.
    if (r == BZ_OK && b.avail_out == before && b.avail_in == 0) r = BZ_UNEXPECTED_EOF;
    return r;
  }
  static bool end(State &b) { return BZ2_bzDecompressEnd(&b) == BZ_OK; }
  static bool ok(int code) { return code == BZ_OK || code == BZ_STREAM_END; }
  static bool ended(int code) { return code == BZ_STREAM_END; }
  static int open_failure(int code) { return code == BZ_MEM_ERROR ? ZRVERR_NO_MEMORY : 1423; }
};

}  // namespace

int io_open_file_bzip2(const char *path, const char *mode, size_t bufsize, Stream **out) {
  *out = nullptr;
  Stream *s = nullptr;
  int st = io_backend_alloc(sizeof(Bz2FileStream), bufsize, &s);
  if (st) return st;
  Bz2FileStream *b = reinterpret_cast<Bz2FileStream *>(s);
  size_t n = strlen(path);
  // Room for a four-character suffix and the terminator: "log" needs 3 + 5 = 8 bytes for
  // "log.bz2".
  b->name = static_cast<char *>(mem_alloc(n + 5));
  b->mode = static_cast<char *>(mem_alloc(strlen(mode) + 1));
  if (!b->name || !b->mode) {
    bzf_free_names(b);
    io_backend_free(&s);
    return ZRVERR_NO_MEMORY;
  }
  strcpy(b->mode, mode);
  bool reading = mode[0] == 'r';
  static const char *const suffixes[] = {"", ".bz2", ".BZ2"};
  st = reading ? 1423 : 1422;
  bool opened = false;
  // The first name that opens decides the result; if its content turns out not to be bzip2, the
  // remaining suffixes are not tried.
  for (const char *suffix : suffixes) {
    memcpy(b->name, path, n);
    strcpy(b->name + n, suffix);
    FILE *f = fopen(b->name, mode);
    if (!f) continue;
    if (bzfile_begin(&b->h, f, !reading) != BZ_OK) {
      bzfile_close_status(&b->h);
      st = ZRVERR_NO_MEMORY;
      break;
    }
    if (reading) {
      // Decoding the first block at once proves the data is bzip2. The bytes are kept in the
      // back-end buffer, with backend_pos and backend_end marking them as unread.
      size_t got = bzfile_read(&b->h, reinterpret_cast<char *>(s->backend_buf), bufsize);
      if (b->h.last < 0 || ferror(f)) {
        bzfile_close_status(&b->h);
        break;
      }
      s->backend_pos = 0;
      s->backend_end = static_cast<int64_t>(got);
    }
    opened = true;
    break;
  }
  if (!opened) {
    bzf_free_names(b);
    io_backend_free(&s);
    return st;
  }
  s->kind = IO_KIND_FILE;
  s->compression = IO_COMPRESS_BZIP2;
  s->ops = io_bzip2_file_ops;
  *out = s;
  return 0;
}

int io_open_memory_bzip2(const void *data, size_t length, size_t bufsize, Stream **out) {
  // Bzip2Decoder::init ignores its int, so a single 0 is enough.
  static const int no_argument[] = {0};
  return MemoryDecodeStream<Bzip2Decoder>::open(data, length, bufsize, out, no_argument, 1);
}
