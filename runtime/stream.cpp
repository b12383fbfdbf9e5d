// The stream object: open and close, the first-error rule, the text pipeline
// (back end -> back-end buffer -> staging -> decoded UTF-8 -> caller) and the
// encoded write path.
#include "runtime/stream.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>

#include "runtime/core.h"
#include "runtime/dblfmt.h"
#include "runtime/encoding.h"
#include "runtime/icu_library.h"
#include "runtime/stream_internal.h"

namespace {

bool is_stdin_stream(const Stream *s) {
  return (s->kind == IO_KIND_FILE || s->kind == IO_KIND_CALLER_FILE) && s->compression == IO_COMPRESS_NONE &&
         reinterpret_cast<const StdioStream *>(s)->file == stdin;
}

bool backend_failed(Stream *s) { return !s->ops.error || s->ops.error(s) != 0; }

int record(Stream *s, int status) {
  io_set_error(s, status);
  return status;
}

bool all_ascii(const unsigned char *p, int64_t n) {
  for (int64_t i = 0; i < n; i++)
    if (p[i] >= 0x80) return false;
  return true;
}

const UNormalizer2 *nfc() {
  const IcuLibrary *u = icu_library();
  if (!u) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2 *n = u->unorm2_getNFCInstance(&err);
  return U_FAILURE(err) ? nullptr : n;
}

// Bytes the converter holds from an incomplete sequence.
bool converter_pending(Stream *s) {
  UConverter *cv = enc_icu_converter_if_open(s->converter);
  if (!cv) return false;
  UErrorCode err = U_ZERO_ERROR;
  return unicode().ucnv_toUCountPending(cv, &err) > 0;
}

// Stage 2: moves up to `want` bytes from the back end into the staging
// buffer. Returns the bytes moved; *status is 1426 when the back end failed.
int64_t pull(Stream *s, int64_t want, int *status) {
  *status = 0;
  if (backend_failed(s)) {
    *status = record(s, ZRVERR_FILE_IO);
    return 0;
  }
  int64_t moved = 0;
  while (moved < want) {
    if (s->backend_pos >= s->backend_end) {
      if (!s->ops.read) {
        *status = record(s, ZRVERR_FILE_IO);
        return moved;
      }
      size_t r = s->ops.read(s->backend_buf, static_cast<size_t>(s->backend_size), s);
      s->backend_pos = 0;
      s->backend_end = static_cast<int64_t>(r);
      if (backend_failed(s)) {
        s->backend_end = 0;
        *status = record(s, ZRVERR_FILE_IO);
        return moved;
      }
      if (r == 0) break;
    }
    int64_t k = std::min(want - moved, s->backend_end - s->backend_pos);
    memcpy(s->staging + s->staging_fill, s->backend_buf + s->backend_pos, static_cast<size_t>(k));
    s->backend_pos += k;
    s->staging_fill += k;
    moved += k;
  }
  return moved;
}

// Normalises UTF-16 units to NFC and appends them to the decoded buffer as
// UTF-8.
int emit_units(Stream *s, const UChar *u, int32_t n) {
  if (n == 0) return 0;
  const UNormalizer2 *norm = nfc();
  if (!norm) return ZRVERR_ENCODING_CONVERSION;
  UErrorCode err = U_ZERO_ERROR;
  UChar *normed = reinterpret_cast<UChar *>(s->norm);
  int32_t nlen = unicode().unorm2_normalize(norm, u, n, normed, static_cast<int32_t>(IO_NORM_UNITS), &err);
  if (U_FAILURE(err)) return ZRVERR_ENCODING_CONVERSION;
  int32_t len = 0;
  char *dst = s->decoded + s->decoded_avail;
  unicode().u_strToUTF8(dst, static_cast<int32_t>(IO_DECODED_SIZE - s->decoded_avail), &len, normed, nlen, &err);
  if (U_FAILURE(err)) return ZRVERR_ENCODING_CONVERSION;
  s->decoded_avail += len;
  return 0;
}

// Emits the units held back from the previous block (at the end of input,
// or before a block that needs no conversion).
int flush_carry(Stream *s) {
  int32_t n = s->utf16_carry;
  s->utf16_carry = 0;
  return emit_units(s, reinterpret_cast<UChar *>(s->utf16), n);
}

// Stage 3: decodes the staging bytes into the decoded buffer (which must be
// empty), normalised to NFC. Bytes of an incomplete sequence stay behind, and
// so do the units of the last character sequence that a following character
// could still compose with: they are normalised with the next block.
int decode(Stream *s) {
  s->decoded_cursor = s->decoded;
  s->decoded_room = static_cast<int64_t>(IO_DECODED_SIZE);
  s->decoded_avail = 0;
  if (!s->converter || (s->ascii_ok && !converter_pending(s) && all_ascii(s->staging, s->staging_fill))) {
    if (s->utf16_carry) {
      int st = flush_carry(s);
      if (st) return st;
    }
    memcpy(s->decoded + s->decoded_avail, s->staging, static_cast<size_t>(s->staging_fill));
    s->decoded_avail += s->staging_fill;
    s->staging_fill = 0;
    return 0;
  }
  if (!s->ops.eof) {
    record(s, ZRVERR_FILE_IO);
    return ZRVERR_ENCODING_CONVERSION;
  }
  UConverter *cv = enc_icu_converter(s->converter);
  const UNormalizer2 *norm = cv ? nfc() : nullptr;
  if (!norm) return ZRVERR_ENCODING_CONVERSION;
  UErrorCode err = U_ZERO_ERROR;
  UChar *begin = reinterpret_cast<UChar *>(s->utf16);
  UChar *target = begin + s->utf16_carry;
  const char *src = reinterpret_cast<const char *>(s->staging);
  unicode().ucnv_toUnicode(cv, &target, target + IO_UTF16_UNITS / 2, &src, src + s->staging_fill, nullptr, false,
                           &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) err = U_ZERO_ERROR;  // the rest comes with the next block
  if (U_FAILURE(err)) {
    unicode().ucnv_resetToUnicode(cv);
    return ZRVERR_ENCODING_CONVERSION;
  }
  int64_t consumed = src - reinterpret_cast<const char *>(s->staging);
  memmove(s->staging, s->staging + consumed, static_cast<size_t>(s->staging_fill - consumed));
  s->staging_fill -= consumed;
  int32_t total = static_cast<int32_t>(target - begin);
  // Hold back the units from the last normalisation boundary on, unless that
  // boundary is far back (a long run of combining marks is taken as it is).
  int32_t keep_from = total;
  for (int32_t i = total, steps = 0; i > 0 && steps < 32; steps++) {
    UChar32 c;
    U16_PREV(begin, 0, i, c);
    if (unicode().unorm2_hasBoundaryBefore(norm, c)) {
      keep_from = i;
      break;
    }
  }
  int st = emit_units(s, begin, keep_from);
  if (st) return st;
  int32_t carry = total - keep_from;
  memmove(begin, begin + keep_from, static_cast<size_t>(carry) * sizeof(UChar));
  s->utf16_carry = carry;
  return 0;
}

// Takes one byte without read-ahead beyond what the back-end buffer holds;
// -1 at the end of input.
int raw_byte(Stream *s) {
  if (s->backend_pos < s->backend_end) return s->backend_buf[s->backend_pos++];
  if (is_stdin_stream(s)) {
    int c = fgetc(reinterpret_cast<StdioStream *>(s)->file);
    return c == EOF ? -1 : c;
  }
  if (!s->ops.read) return -1;
  size_t r = s->ops.read(s->backend_buf, static_cast<size_t>(s->backend_size), s);
  s->backend_pos = 0;
  s->backend_end = static_cast<int64_t>(r);
  if (r == 0) return -1;
  return s->backend_buf[s->backend_pos++];
}

int end_status(Stream *s) { return backend_failed(s) ? ZRVERR_FILE_IO : 0; }

int write_all(Stream *s, const void *p, size_t n) {
  if (n == 0) return 0;
  if (!s->ops.write) return ZRVERR_FILE_IO;
  return s->ops.write(p, n, s) < n ? ZRVERR_FILE_IO : 0;
}

// Encodes UTF-16 units into the stream's encoding (the staging buffer is
// the output area) and writes the bytes. The converter keeps its state from
// one text to the next, so a byte-order mark or a shift sequence is written
// once per stream, not once per text; `finish` ends the encoded data.
int write_units(Stream *s, const UChar *u, int32_t n, bool finish = false) {
  const UChar *src = u;
  const UChar *end = u + n;
  UConverter *cv = enc_icu_converter(s->converter);
  if (!cv) return ZRVERR_ENCODING_CONVERSION;
  if (!s->encoder_used) {
    // A character the file's encoding cannot hold fails the write: a
    // substitute byte in its place would lose it without a word.
    UErrorCode e = U_ZERO_ERROR;
    unicode().ucnv_setFromUCallBack(cv, unicode().from_u_callback_stop, nullptr, nullptr, nullptr, &e);
  }
  s->encoder_used = 1;
  for (;;) {
    UErrorCode err = U_ZERO_ERROR;
    char *t = reinterpret_cast<char *>(s->staging);
    unicode().ucnv_fromUnicode(cv, &t, t + IO_STAGING_SIZE, &src, end, nullptr, finish, &err);
    int st = write_all(s, s->staging, static_cast<size_t>(t - reinterpret_cast<char *>(s->staging)));
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      if (st) return st;
      continue;
    }
    if (U_FAILURE(err)) {
      unicode().ucnv_resetFromUnicode(cv);
      return ZRVERR_ENCODING_CONVERSION;
    }
    return st;
  }
}

// Decodes UTF-8 into UTF-16 units, dropping ill-formed sequences.
int32_t utf8_to_units(const char *text, int32_t len, int32_t *pos, UChar *out, int32_t max_units) {
  const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
  int32_t n = 0;
  while (*pos < len && n < max_units - 1) {
    UChar32 c;
    U8_NEXT(s, *pos, len, c);
    if (c < 0) continue;
    U16_APPEND_UNSAFE(out, n, c);
  }
  return n;
}

int sink_write(Stream *s, const char *text, size_t len) {
  if (!s->ops.puts) return ZRVERR_FILE_IO;
  if (!s->converter || (s->ascii_ok && enc_is_ascii_n(text, len))) {
    s->ops.puts(text, s);
    return 0;
  }
  if (enc_is_utf8(s->converter)) {
    char *copy = static_cast<char *>(mem_alloc(len + 1));
    if (!copy) return ZRVERR_NO_MEMORY;
    size_t n = enc_utf8_sanitize(copy, text, len);
    copy[n] = '\0';
    s->ops.puts(copy, s);
    mem_free(&copy);
    return 0;
  }
  UConverter *cv = enc_icu_converter(s->converter);
  if (!cv) return ZRVERR_ENCODING_CONVERSION;
  UChar *u = static_cast<UChar *>(mem_alloc((len + 1) * sizeof(UChar)));
  if (!u) return ZRVERR_NO_MEMORY;
  int32_t pos = 0;
  int32_t units = utf8_to_units(text, static_cast<int32_t>(len), &pos, u, static_cast<int32_t>(len + 1));
  int w = enc_terminator_width(s->converter);
  uint64_t cap = (static_cast<uint64_t>(units) + 10) * static_cast<uint64_t>(enc_max_char_size(s->converter)) +
                 static_cast<uint64_t>(w);
  char *out = static_cast<char *>(mem_alloc(cap));
  if (!out) {
    mem_free(&u);
    return ZRVERR_NO_MEMORY;
  }
  UErrorCode err = U_ZERO_ERROR;
  int32_t c = unicode().ucnv_fromUChars(cv, out, static_cast<int32_t>(cap - w), u, units, &err);
  int st = 0;
  if (U_FAILURE(err)) {
    st = ZRVERR_ENCODING_CONVERSION;
  } else {
    memset(out + c, 0, static_cast<size_t>(w));
    s->ops.puts(out, s);
  }
  mem_free(&out);
  mem_free(&u);
  return st;
}

void free_text_buffers(Stream *s) {
  mem_free(&s->staging);
  mem_free(&s->decoded);
  mem_free(&s->utf16);
  mem_free(&s->norm);
  s->decoded_cursor = nullptr;
  if (s->converter) {
    enc_close_converter(s->converter);
    s->converter = nullptr;
  }
}

int attach_encoding(Stream *s, const char *encoding) {
  if (encoding && strncmp(encoding, "no_encoding", 11) == 0) return 0;
  int icu = 0;
  EncConverter *cv = enc_open_converter(encoding, &icu);
  if (!cv) return enc_open_failure(icu);
  s->converter = cv;
  s->ascii_ok = enc_is_ascii_compatible(cv);
  return 0;
}

bool ends_with(const char *s, const char *suffix) {
  size_t n = strlen(s), k = strlen(suffix);
  return n >= k && memcmp(s + n - k, suffix, k) == 0;
}

// Compression announced by a file's leading bytes: 2 gzip, 3 bzip2, else 1.
// A file whose decompressor refused it is never read as plain text.
int compression_magic(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return IO_COMPRESS_NONE;
  unsigned char h[4] = {0, 0, 0, 0};
  size_t n = fread(h, 1, 4, f);
  fclose(f);
  if (n >= 2 && h[0] == 0x1F && h[1] == 0x8B) return IO_COMPRESS_GZIP;
  if (n >= 4 && h[0] == 'B' && h[1] == 'Z' && h[2] == 'h' && h[3] >= '1' && h[3] <= '9') return IO_COMPRESS_BZIP2;
  return IO_COMPRESS_NONE;
}

int open_path_once(const char *path, const char *mode, int compression, Stream **out) {
  bool reading = mode[0] == 'r';
  size_t bs = IO_LARGE_BUFFER;
  if (!reading && compression == IO_COMPRESS_AUTO) compression = io_compression_from_suffix(path, nullptr, nullptr);
  switch (compression) {
    case IO_COMPRESS_NONE:
      return io_open_file_plain(path, mode, bs, out);
    case IO_COMPRESS_GZIP:
      return io_open_file_gzip(path, mode, bs, out);
    case IO_COMPRESS_BZIP2:
      return io_open_file_bzip2(path, mode, bs, out);
    default: {
      int st = io_open_file_bzip2(path, mode, bs, out);
      if (*out) return st;
      // gzip reads plain files as they are, so damaged bzip2 data must not
      // reach it. A file that announces compressed data its decompressor
      // refuses (cut or corrupt) exists: that is a read error on it, not a
      // file to look for under another name.
      if (compression_magic(path) == IO_COMPRESS_BZIP2) return ZRVERR_FILE_IO;
      st = io_open_file_gzip(path, mode, bs, out);
      if (*out) return st;
      if (compression_magic(path) != IO_COMPRESS_NONE) return ZRVERR_FILE_IO;
      return io_open_file_plain(path, mode, bs, out);
    }
  }
}

// Copies a name for a message, cut to 255 bytes on a character boundary.
void cut_name(char *dst, const char *src) {
  size_t n = strlen(src);
  if (n > 255) {
    n = 255;
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n--;
  }
  memcpy(dst, src, n);
  dst[n] = '\0';
}

void report_open_failure(Environment *env, const char *path) {
  char name[256];
  cut_name(name, path);
  msg_printf(env->chan_error, err_get_message(env, ZRVERR_FILE_READ), name);
}

int open_path(Environment *env, const char *path, const char *mode, const char *suffix, int compression,
              Stream **out) {
  int st = open_path_once(path, mode, compression, out);
  if (mode[0] != 'r' || st != ZRVERR_FILE_READ) return st;
  char *second = nullptr;
  if (suffix && suffix[0] && !ends_with(path, suffix)) {
    size_t n = strlen(path), k = strlen(suffix);
    second = static_cast<char *>(mem_alloc(n + k + 1));
    if (!second) return ZRVERR_NO_MEMORY;
    memcpy(second, path, n);
    memcpy(second + n, suffix, k + 1);
    st = open_path_once(second, mode, compression, out);
  }
  if (st == ZRVERR_FILE_READ && env) {
    report_open_failure(env, path);
    if (second) report_open_failure(env, second);
    st = -ZRVERR_FILE_READ;
  }
  mem_free(&second);
  return st;
}

// A UTF-8 byte-order mark at the start of text read in an encoding that
// reads ASCII as itself is a signature, not text: it is skipped. The first
// block is read for it now (never from the standard input, which may be a
// person typing).
void skip_utf8_signature(Stream *s) {
  if (!s->converter || !s->ascii_ok || is_stdin_stream(s)) return;
  if (s->backend_pos >= s->backend_end) {
    if (!s->ops.read) return;
    size_t r = s->ops.read(s->backend_buf, static_cast<size_t>(s->backend_size), s);
    s->backend_pos = 0;
    s->backend_end = static_cast<int64_t>(r);
  }
  static const unsigned char kSignature[3] = {0xEF, 0xBB, 0xBF};
  if (s->backend_end - s->backend_pos >= 3 && memcmp(s->backend_buf + s->backend_pos, kSignature, 3) == 0)
    s->backend_pos += 3;
}

int open_memory(const void *data, size_t len, int compression, Stream **out) {
  size_t bs = IO_SMALL_BUFFER;
  switch (compression) {
    case IO_COMPRESS_NONE:
      return io_open_memory_plain(data, len, bs, out);
    case IO_COMPRESS_GZIP:
      return io_open_memory_gzip(data, len, bs, out);
    case IO_COMPRESS_BZIP2:
      return io_open_memory_bzip2(data, len, bs, out);
    default: {
      int st = io_open_memory_bzip2(data, len, bs, out);
      if (*out) return st;
      st = io_open_memory_gzip_ext(data, len, bs, out, 0);
      if (*out) return st;
      return io_open_memory_plain(data, len, bs, out);
    }
  }
}

int rewind_device(IoDevice *dev) {
  if (!dev->rewind || dev->rewind(dev) != 0) return ZRVERR_FILE_IO;
  return 0;
}

int open_device(Environment *env, IoDevice *dev, const char *mode, int compression, Stream **out) {
  int writer = mode[0] == 'w';
  size_t bs = IO_LARGE_BUFFER;
  switch (compression) {
    case IO_COMPRESS_NONE:
      return io_open_device_plain(dev, bs, out);
    case IO_COMPRESS_GZIP:
      return io_open_device_gzip(dev, bs, out, io_gzip_device_chunk(env), writer);
    case IO_COMPRESS_BZIP2:
      return io_open_device_bzip2(dev, bs, out, io_bzip2_device_chunk(env), writer);
    default: {
      int st = io_open_device_bzip2(dev, bs, out, io_bzip2_device_chunk(env), writer);
      if (*out) return st;
      if ((st = rewind_device(dev)) != 0) return st;
      st = io_open_device_gzip(dev, bs, out, io_gzip_device_chunk(env), writer);
      if (*out) return st;
      if ((st = rewind_device(dev)) != 0) return st;
      return io_open_device_plain(dev, bs, out);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Record helpers shared by the back ends.

int io_backend_alloc(size_t record_size, size_t bufsize, Stream **out) {
  *out = nullptr;
  Stream *s = static_cast<Stream *>(mem_calloc(1, record_size));
  if (!s) return ZRVERR_NO_MEMORY;
  s->backend_buf = static_cast<unsigned char *>(mem_alloc(bufsize ? bufsize : 1));
  if (!s->backend_buf) {
    mem_free(&s);
    return ZRVERR_NO_MEMORY;
  }
  s->backend_size = static_cast<int64_t>(bufsize);
  *out = s;
  return 0;
}

void io_backend_free(Stream **ps) {
  if (!ps || !*ps) return;
  mem_free(&(*ps)->backend_buf);
  mem_free(ps);
}

// ---------------------------------------------------------------------------
// Open and close.

int io_open_stream(Environment *env, const char *path, const void *memory, FILE *caller_file, IoSinkFunction sink,
                   IoDevice *device, const char *mode, const char *default_suffix, size_t memory_length,
                   void *sink_handle, const char *encoding, int compression, Stream **out) {
  if (!out) return ZRVERR_BAD_ARGUMENT;
  *out = nullptr;
  if (compression < IO_COMPRESS_NONE || compression > IO_COMPRESS_AUTO) return ZRVERR_BAD_ARGUMENT;
  const char *m = (mode && mode[0]) ? mode : "r";
  Stream *s = nullptr;
  int st;
  if (caller_file) st = io_open_caller_file(caller_file, IO_SMALL_BUFFER, &s);
  else if (memory) st = open_memory(memory, memory_length, compression, &s);
  else if (sink) st = io_open_sink(sink, sink_handle, IO_SMALL_BUFFER, &s);
  else if (device) st = open_device(env, device, m, compression, &s);
  else if (path && path[0]) st = open_path(env, path, m, default_suffix, compression, &s);
  else return ZRVERR_BAD_ARGUMENT;
  if (st != 0 || !s) {
    if (s && s->ops.close) s->ops.close(&s);
    else io_backend_free(&s);
    return st ? st : ZRVERR_FILE_IO;
  }
  st = attach_encoding(s, encoding);
  if (st == 0) {
    s->utf16 = static_cast<uint16_t *>(mem_alloc(IO_UTF16_UNITS * sizeof(uint16_t)));
    s->norm = static_cast<uint16_t *>(mem_alloc(IO_NORM_UNITS * sizeof(uint16_t)));
    s->staging = static_cast<unsigned char *>(mem_alloc(IO_STAGING_SIZE));
    s->decoded = static_cast<char *>(mem_alloc(IO_DECODED_SIZE));
    if (!s->utf16 || !s->norm || !s->staging || !s->decoded) st = ZRVERR_NO_MEMORY;
  }
  if (st != 0) {
    free_text_buffers(s);
    if (s->ops.close) s->ops.close(&s);
    else io_backend_free(&s);
    return st;
  }
  s->decoded_cursor = s->decoded;
  s->decoded_avail = 0;
  s->decoded_room = static_cast<int64_t>(IO_DECODED_SIZE);
  s->staging_fill = 0;
  s->first_error = 0;
  if (m[0] == 'r') skip_utf8_signature(s);
  *out = s;
  return 0;
}

int io_close_stream(Stream **ps) {
  if (!ps || !*ps) return 0;
  Stream *s = *ps;
  if (s->converter && s->encoder_used && s->staging && s->kind != IO_KIND_SINK) {
    static const UChar none[1] = {0};
    io_set_error(s, write_units(s, none, 0, true));
  }
  free_text_buffers(s);
  int err = io_is_error_code(s->first_error) ? s->first_error : 0;
  int r;
  if (s->ops.close) {
    r = s->ops.close(ps);
  } else {
    io_backend_free(ps);
    r = ZRVERR_FILE_IO;
  }
  *ps = nullptr;
  if (err) return err;
  // A back end may answer -1 or 1 for a failed close: that is an I/O error.
  if (r != 0 && !io_is_error_code(r)) r = ZRVERR_FILE_IO;
  return r;
}

int io_set_encoding(Stream *s, const char *encoding) {
  if (!s || !encoding || s->converter) return ZRVERR_BAD_ARGUMENT;
  if (strncmp(encoding, "no_encoding", 11) == 0) return 0;
  int64_t unread = s->backend_end - s->backend_pos;
  int64_t total = unread + s->staging_fill + s->decoded_avail;
  if (s->backend_size < total) return ZRVERR_BAD_ARGUMENT;
  int64_t front = s->decoded_avail + s->staging_fill;
  memmove(s->backend_buf + front, s->backend_buf + s->backend_pos, static_cast<size_t>(unread));
  if (s->decoded_avail) memcpy(s->backend_buf, s->decoded_cursor, static_cast<size_t>(s->decoded_avail));
  if (s->staging_fill)
    memcpy(s->backend_buf + s->decoded_avail, s->staging, static_cast<size_t>(s->staging_fill));
  s->backend_pos = 0;
  s->backend_end = total;
  s->staging_fill = 0;
  s->decoded_avail = 0;
  s->decoded_cursor = s->decoded;
  s->decoded_room = static_cast<int64_t>(IO_DECODED_SIZE);
  return attach_encoding(s, encoding);
}

void io_set_error(Stream *s, int code) {
  if (!s || code == 0) return;
  if (s->first_error == 0 || (!io_is_error_code(s->first_error) && io_is_error_code(code))) s->first_error = code;
}

const char *io_encoding_name(const Stream *s) { return s ? enc_converter_name(s->converter) : nullptr; }

int io_ascii_flag(const Stream *s) { return s ? s->ascii_ok : 0; }

int io_is_file(const Stream *s, FILE *f) {
  if (!s || s->compression != IO_COMPRESS_NONE) return 0;
  if (s->kind != IO_KIND_FILE && s->kind != IO_KIND_CALLER_FILE) return 0;
  return reinterpret_cast<const StdioStream *>(s)->file == f;
}

int io_is_function_sink(const Stream *s, void *handle, IoSinkFunction fn) {
  if (!s || s->kind != IO_KIND_SINK) return 0;
  const SinkStream *k = reinterpret_cast<const SinkStream *>(s);
  return k->function == fn && k->handle == handle;
}

// ---------------------------------------------------------------------------
// Reading.

size_t io_read(void *buf, size_t item_size, size_t count, Stream *s) {
  if (!s || !buf || item_size == 0 || count == 0) return 0;
  if (backend_failed(s)) {
    record(s, ZRVERR_FILE_IO);
    return 0;
  }
  if (count > SIZE_MAX / item_size) return 0;
  unsigned char *dst = static_cast<unsigned char *>(buf);
  size_t total = item_size * count;
  size_t copied = 0;
  while (copied < total) {
    size_t avail = static_cast<size_t>(s->backend_end - s->backend_pos);
    if (avail >= total - copied) {
      memcpy(dst + copied, s->backend_buf + s->backend_pos, total - copied);
      s->backend_pos += static_cast<int64_t>(total - copied);
      copied = total;
      break;
    }
    size_t whole = (avail / item_size) * item_size;
    memcpy(dst + copied, s->backend_buf + s->backend_pos, whole);
    copied += whole;
    size_t part = avail - whole;
    memmove(s->backend_buf, s->backend_buf + s->backend_pos + whole, part);
    s->backend_pos = 0;
    s->backend_end = static_cast<int64_t>(part);
    if (!s->ops.read) break;
    if (part >= static_cast<size_t>(s->backend_size)) {
      // An item larger than the buffer: hand the bytes over directly.
      memcpy(dst + copied, s->backend_buf, part);
      size_t want = item_size - part;
      size_t got = s->ops.read(dst + copied + part, want, s);
      s->backend_end = 0;
      if (backend_failed(s)) {
        record(s, ZRVERR_FILE_IO);
        return 0;
      }
      if (got < want) break;
      copied += item_size;
      continue;
    }
    size_t got = s->ops.read(s->backend_buf + part, static_cast<size_t>(s->backend_size) - part, s);
    if (backend_failed(s)) {
      s->backend_pos = s->backend_end = 0;
      record(s, ZRVERR_FILE_IO);
      return 0;
    }
    if (got == 0) break;
    s->backend_end += static_cast<int64_t>(got);
  }
  return copied / item_size;
}

int io_read_char_decoded(Stream *s, int *utf8_length, int *codepoint) {
  // *codepoint is -1 at the end of input and U+FFFD for a character that
  // could not be decoded (with status 1235).
  if (utf8_length) *utf8_length = 0;
  if (!s || !codepoint) return ZRVERR_BAD_ARGUMENT;
  *codepoint = -1;
  int b = raw_byte(s);
  if (b < 0) return record(s, end_status(s));
  if (!s->converter || (b < 0x80 && s->ascii_ok)) {
    *codepoint = b;
    if (utf8_length) *utf8_length = 1;
    return 0;
  }
  const int bad = 0xFFFD;
  if (enc_is_utf8(s->converter)) {
    int more = b >= 0xC0 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF7 ? 3 : -1;
    if (more < 0) {
      *codepoint = bad;
      return record(s, ZRVERR_ENCODING_CONVERSION);
    }
    uint8_t bytes[4] = {static_cast<uint8_t>(b), 0, 0, 0};
    for (int k = 1; k <= more; k++) {
      int c = raw_byte(s);
      if (c < 0) return record(s, backend_failed(s) ? ZRVERR_FILE_IO : ZRVERR_ENCODING_CONVERSION);
      bytes[k] = static_cast<uint8_t>(c);
    }
    int32_t i = 0;
    UChar32 cp;
    U8_NEXT(bytes, i, more + 1, cp);
    if (cp < 0 || i != more + 1) {
      *codepoint = bad;
      return record(s, ZRVERR_ENCODING_CONVERSION);
    }
    *codepoint = cp;
    if (utf8_length) *utf8_length = more + 1;
    return 0;
  }
  UConverter *cv = enc_icu_converter(s->converter);
  if (!cv) {
    *codepoint = bad;
    return record(s, ZRVERR_ENCODING_CONVERSION);
  }
  char bytes[8];
  int nb = 0;
  UChar u[8];
  int32_t units = 0;
  for (;;) {
    bytes[nb++] = static_cast<char>(b);
    UErrorCode err = U_ZERO_ERROR;
    units = unicode().ucnv_toUChars(cv, u, 8, bytes, nb, &err);
    if (U_SUCCESS(err) && units > 0) break;
    unicode().ucnv_resetToUnicode(cv);
    if (nb == 8) {
      *codepoint = bad;
      return record(s, ZRVERR_ENCODING_CONVERSION);
    }
    b = raw_byte(s);
    if (b < 0) return record(s, backend_failed(s) ? ZRVERR_FILE_IO : ZRVERR_ENCODING_CONVERSION);
  }
  const UNormalizer2 *norm = nfc();
  UChar normed[54];
  UErrorCode err = U_ZERO_ERROR;
  int32_t nn = norm ? unicode().unorm2_normalize(norm, u, units, normed, 54, &err) : 0;
  char utf8[216];
  int32_t len = 0;
  if (norm && U_SUCCESS(err)) unicode().u_strToUTF8(utf8, sizeof utf8, &len, normed, nn, &err);
  if (!norm || U_FAILURE(err) || len <= 0) {
    *codepoint = bad;
    return record(s, ZRVERR_ENCODING_CONVERSION);
  }
  int32_t i = 0;
  UChar32 cp;
  U8_NEXT(reinterpret_cast<uint8_t *>(utf8), i, len, cp);
  *codepoint = cp;
  if (utf8_length) *utf8_length = len;
  return 0;
}

int io_read_line_stdio(char *buf, int64_t size, int64_t *length, Stream *s, int terminator) {
  if (!s || !buf) return ZRVERR_BAD_ARGUMENT;
  if (size < 2) {
    if (size == 1) buf[0] = '\0';
    if (length) *length = 0;
    return 0;
  }
  int64_t done = 0;
  int status = 0;
  for (;;) {
    int cp = -1;
    int st = 0;
    if (s->converter) {
      st = io_read_char_decoded(s, nullptr, &cp);
    } else {
      cp = raw_byte(s);
      if (cp < 0) st = end_status(s);
    }
    if (st && !status) status = st;
    if (cp < 0) break;
    if (status == 0) {
      // After the first failing character nothing more is stored, but the
      // rest of the line is still consumed.
      char enc[4];
      int k = 1;
      if (s->converter) k = enc_put_utf8(enc, cp);
      else enc[0] = static_cast<char>(cp);
      if (done + k > size - 1) break;
      memcpy(buf + done, enc, static_cast<size_t>(k));
      done += k;
    }
    if (cp == terminator) break;
    if (done >= size - 1) break;
  }
  buf[done] = '\0';
  if (length) *length = done;
  return record(s, status);
}

int io_read_line(char *buf, int64_t size, int64_t *length, Stream *s) {
  return io_read_line_ext(buf, size, length, s, '\n');
}

int io_read_line_ext(char *buf, int64_t size, int64_t *length, Stream *s, int terminator) {
  if (!s || !buf || size <= 0) return ZRVERR_BAD_ARGUMENT;
  if (is_stdin_stream(s)) {
    if (s->converter) return io_read_line_stdio(buf, size, length, s, terminator);
    int64_t done = 0;
    int st = 0;
    while (done < size - 1) {
      int c = raw_byte(s);
      if (c < 0) {
        st = end_status(s);
        break;
      }
      buf[done++] = static_cast<char>(c);
      if (c == terminator) break;
    }
    buf[done] = '\0';
    if (length) *length = done;
    return record(s, st);
  }
  if (size - 1 < 1) {
    buf[0] = '\0';
    if (length) *length = 0;
    return 0;
  }
  int64_t done = 0;
  for (;;) {
    bool complete = false;
    if (s->decoded_avail > 0) {
      int64_t room = size - 1 - done;
      int64_t look = std::min(room, s->decoded_avail);
      const char *hit =
          terminator >= 0 ? static_cast<const char *>(memchr(s->decoded_cursor, terminator, static_cast<size_t>(look)))
                          : nullptr;
      int64_t take;
      if (hit) {
        take = hit - s->decoded_cursor + 1;
        complete = true;
      } else if (s->decoded_avail > room) {
        take = room;
        while (take > 0 && (static_cast<unsigned char>(s->decoded_cursor[take]) & 0xC0) == 0x80) take--;
        // A buffer too small for one character gets a part of it rather
        // than an empty line that would look like the end of input.
        if (take == 0 && done == 0) take = room;
        complete = true;
      } else {
        take = s->decoded_avail;
      }
      memcpy(buf + done, s->decoded_cursor, static_cast<size_t>(take));
      done += take;
      s->decoded_cursor += take;
      s->decoded_avail -= take;
      s->decoded_room -= take;
    }
    buf[done] = '\0';
    if (complete || done >= size - 1) {
      if (length) *length = done;
      return 0;
    }
    int st = 0;
    int64_t want = static_cast<int64_t>(IO_STAGING_SIZE) - s->staging_fill;
    int64_t moved = want > 0 ? pull(s, want, &st) : 0;
    if (st) return st;
    if (backend_failed(s)) return record(s, ZRVERR_FILE_IO);
    if (moved == 0) {
      if (s->staging_fill > 0 || converter_pending(s)) return record(s, ZRVERR_ENCODING_CONVERSION);
      if (s->utf16_carry) {
        s->decoded_cursor = s->decoded;
        s->decoded_room = static_cast<int64_t>(IO_DECODED_SIZE);
        st = flush_carry(s);
        if (st) return record(s, st);
        continue;
      }
      if (length) *length = done;
      return 0;
    }
    st = decode(s);
    if (st) return record(s, st);
  }
}

int io_read_char(Stream *s, int *codepoint) {
  if (!s || !codepoint) return ZRVERR_BAD_ARGUMENT;
  if (is_stdin_stream(s)) {
    if (s->converter) return io_read_char_decoded(s, nullptr, codepoint);
    int c = raw_byte(s);
    *codepoint = c;
    return c < 0 ? record(s, end_status(s)) : 0;
  }
  while (s->decoded_avail == 0) {
    int st = 0;
    int64_t want = std::min<int64_t>(6, static_cast<int64_t>(IO_STAGING_SIZE) - s->staging_fill);
    int64_t moved = want > 0 ? pull(s, want, &st) : 0;
    if (st) {
      *codepoint = -1;
      return st;
    }
    if (moved == 0) {
      *codepoint = -1;
      if (s->staging_fill > 0 || converter_pending(s)) return record(s, ZRVERR_ENCODING_CONVERSION);
      if (!s->utf16_carry) return 0;
      s->decoded_cursor = s->decoded;
      s->decoded_room = static_cast<int64_t>(IO_DECODED_SIZE);
      st = flush_carry(s);
      if (st) return record(s, st);
      continue;
    }
    st = decode(s);
    if (st) {
      *codepoint = -1;
      return record(s, st);
    }
  }
  const uint8_t *p = reinterpret_cast<const uint8_t *>(s->decoded_cursor);
  int32_t i = 0;
  UChar32 cp = p[0];
  if (p[0] >= 0xC0 && p[0] <= 0xF4) {
    U8_NEXT(p, i, static_cast<int32_t>(std::min<int64_t>(s->decoded_avail, 4)), cp);
    if (cp < 0) {
      cp = p[0];
      i = 1;
    }
  } else {
    i = 1;
  }
  s->decoded_cursor += i;
  s->decoded_avail -= i;
  s->decoded_room -= i;
  *codepoint = cp;
  return 0;
}

// ---------------------------------------------------------------------------
// Writing.

size_t io_write_raw(const void *buf, size_t item_size, size_t count, Stream *s) {
  if (!s || !buf || item_size == 0 || count == 0 || !s->ops.write) return 0;
  if (count > SIZE_MAX / item_size) return 0;
  return s->ops.write(buf, item_size * count, s) / item_size;
}

int io_puts(const char *text, Stream *s) {
  if (!s) return ZRVERR_BAD_ARGUMENT;
  if (!text) return 0;
  if (s->converter) return io_write_encoded(text, s);
  int st = (!s->ops.puts || s->ops.puts(text, s) == -1) ? ZRVERR_FILE_IO : 0;
  return record(s, st);
}

int io_write_encoded(const char *text, Stream *s) {
  if (!s) return ZRVERR_BAD_ARGUMENT;
  if (!text) return 0;
  size_t len = strlen(text);
  int st = 0;
  if (s->kind == IO_KIND_SINK) {
    st = sink_write(s, text, len);
  } else if (!s->converter || (s->ascii_ok && enc_is_ascii_n(text, len))) {
    st = write_all(s, text, len);
  } else if (enc_is_utf8(s->converter)) {
    const size_t limit = IO_STAGING_SIZE - 4;
    size_t fill = 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    int32_t i = 0, n = static_cast<int32_t>(std::min<size_t>(len, INT32_MAX));
    while (i < n && st == 0) {
      UChar32 c;
      U8_NEXT(p, i, n, c);
      if (c >= 0) fill += static_cast<size_t>(enc_put_utf8(reinterpret_cast<char *>(s->staging) + fill, c));
      if (fill >= limit) {
        st = write_all(s, s->staging, fill);
        fill = 0;
      }
    }
    if (st == 0) st = write_all(s, s->staging, fill);
  } else {
    UChar *u = reinterpret_cast<UChar *>(s->utf16);
    int32_t pos = 0, n = static_cast<int32_t>(std::min<size_t>(len, INT32_MAX));
    while (pos < n && st == 0) {
      int32_t units = utf8_to_units(text, n, &pos, u, 8191);
      if (units > 0) st = write_units(s, u, units);
    }
  }
  return record(s, st);
}

int io_vprintf(Stream *s, const char *format, va_list ap) {
  if (!s || !format) return ZRVERR_BAD_ARGUMENT;
  char small[1024];
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(small, sizeof small, format, ap);
  char *text = small;
  char *big = nullptr;
  if (n < 0) {
    va_end(again);
    return record(s, ZRVERR_FILE_IO);
  }
  if (static_cast<size_t>(n) >= sizeof small) {
    // Longer output is formatted in full rather than cut or overflowed.
    big = static_cast<char *>(mem_alloc(static_cast<uint64_t>(n) + 1));
    if (!big) {
      va_end(again);
      return record(s, ZRVERR_NO_MEMORY);
    }
    vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
    text = big;
  }
  va_end(again);
  int st;
  if (s->converter) st = io_write_encoded(text, s);
  else st = (!s->ops.puts || s->ops.puts(text, s) == -1) ? ZRVERR_FILE_IO : 0;
  mem_free(&big);
  return record(s, st);
}

int io_printf(Stream *s, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int st = io_vprintf(s, format, ap);
  va_end(ap);
  return st;
}

int io_put_double(Stream *s, const char *format, double value) {
  if (!s || !format) return ZRVERR_BAD_ARGUMENT;
  // The formatter keeps the precision within 400 digits; the width is
  // bounded here so that the text always fits the buffer.
  const char *w = format + (format[0] == '-');
  int width = 0;
  while (*w >= '0' && *w <= '9' && width <= 1000) width = width * 10 + (*w++ - '0');
  if (width > 400) return record(s, ZRVERR_BAD_ARGUMENT);
  char text[1400];
  int fst = 0;
  if (str_format_double(text, format, &fst, value) < 0) return record(s, ZRVERR_BAD_ARGUMENT);
  record(s, fst);
  int st = s->converter ? io_write_encoded(text, s)
                        : ((!s->ops.puts || s->ops.puts(text, s) == -1) ? ZRVERR_FILE_IO : 0);
  record(s, st);
  return fst ? fst : st;
}

int io_put_codepoint(Stream *s, int codepoint, int64_t count) {
  if (!s) return ZRVERR_BAD_ARGUMENT;
  if (count <= 0) return 0;
  int st = 0;
  if (s->converter && !(codepoint < 0x80 && s->ascii_ok)) {
    if (codepoint < 0 || codepoint > 0x10FFFF) return record(s, ZRVERR_ENCODING_CONVERSION);
    UChar u[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(u, n, codepoint);
    for (int64_t k = 0; k < count && st == 0; k++) st = write_units(s, u, n);
    return record(s, st);
  }
  for (int64_t k = 0; k < count && st == 0; k++)
    if (!s->ops.putc || s->ops.putc(codepoint & 0xFF, s) == -1) st = ZRVERR_FILE_IO;
  return record(s, st);
}

// ---------------------------------------------------------------------------
// State.

int io_eof(Stream *s, int *flag) {
  if (!s || !flag) return ZRVERR_BAD_ARGUMENT;
  if (!s->ops.eof) {
    *flag = 1;
    return record(s, ZRVERR_FILE_IO);
  }
  if (s->backend_pos < s->backend_end || s->staging_fill > 0 || s->decoded_avail > 0 || s->utf16_carry > 0)
    *flag = 0;
  else *flag = s->ops.eof(s) != 0;
  return 0;
}

int io_error(Stream *s, int *flag) {
  if (!s || !flag) return ZRVERR_BAD_ARGUMENT;
  if (!s->ops.error) {
    *flag = 1;
    return record(s, ZRVERR_FILE_IO);
  }
  *flag = s->ops.error(s) != 0;
  return *flag ? record(s, ZRVERR_FILE_IO) : 0;
}

int io_rewind(Stream *s) {
  if (!s) return ZRVERR_BAD_ARGUMENT;
  if (!s->ops.rewind) return record(s, ZRVERR_FILE_IO);
  if (s->ops.rewind(s) != 0) return ZRVERR_FILE_IO;
  s->backend_pos = s->backend_end = 0;
  s->decoded_cursor = s->decoded;
  s->decoded_avail = 0;
  s->decoded_room = static_cast<int64_t>(IO_DECODED_SIZE);
  s->staging_fill = 0;
  s->utf16_carry = 0;
  if (UConverter *cv = enc_icu_converter_if_open(s->converter)) unicode().ucnv_resetToUnicode(cv);
  return 0;
}

int io_flush(Stream *s) {
  if (!s) return ZRVERR_BAD_ARGUMENT;
  if (!s->ops.flush || s->ops.flush(s) != 0) return record(s, ZRVERR_FILE_IO);
  return 0;
}
