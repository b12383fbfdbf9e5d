// The stream layer: one object through which every file, caller stdio file,
// memory area, output function and I/O device is read and written, with
// optional gzip or bzip2 compression and a character encoding per stream.
// Text inside is UTF-8 (NFC); a stream converts on the way in and out.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Environment;
struct Stream;
struct IoDevice;
struct EncConverter;

// Output function of a function sink: called with the sink handle and text.
typedef void (*IoSinkFunction)(void *handle, const char *text);

// Back-end operations, always in this slot order; any slot may be empty.
struct StreamOps {
  int (*eof)(Stream *s);
  int (*error)(Stream *s);
  int (*rewind)(Stream *s);
  int (*flush)(Stream *s);
  int (*close)(Stream **ps);  // frees the record and clears the pointer
  int (*putc)(int c, Stream *s);
  int (*puts)(const char *text, Stream *s);
  size_t (*read)(void *buf, size_t len, Stream *s);
  size_t (*write)(const void *buf, size_t len, Stream *s);
};

enum : int32_t {
  IO_KIND_FILE = 1,         // opened by name (also gzip and bzip2 files)
  IO_KIND_CALLER_FILE = 2,  // a caller's stdio file
  IO_KIND_MEMORY = 3,       // a caller's memory area, read only
  IO_KIND_SINK = 4,         // a caller's output function, write only
  IO_KIND_DEVICE = 5,       // an IoDevice
};

enum : int32_t {
  IO_COMPRESS_NONE = 1,
  IO_COMPRESS_GZIP = 2,
  IO_COMPRESS_BZIP2 = 3,
  IO_COMPRESS_AUTO = 4,  // open argument only: detect on read, suffix on write
};

constexpr size_t IO_STAGING_SIZE = 4096;
constexpr size_t IO_DECODED_SIZE = 98304;
constexpr size_t IO_UTF16_UNITS = 8192;
constexpr size_t IO_NORM_UNITS = 24576;
constexpr size_t IO_SMALL_BUFFER = 6144;     // caller file, memory, sink
constexpr size_t IO_LARGE_BUFFER = 1048576;  // path and device

// The common part of every stream record. A back end's record starts with
// this part and continues with the back end's own fields.
struct Stream {
  StreamOps ops;
  int32_t kind;
  int32_t compression;
  unsigned char *staging;  // IO_STAGING_SIZE bytes waiting to be decoded
  int64_t staging_fill;
  char *decoded_cursor;  // next unread decoded byte
  int64_t decoded_avail;
  int64_t decoded_room;
  char *decoded;  // IO_DECODED_SIZE bytes of UTF-8
  EncConverter *converter;
  int32_t ascii_ok;
  uint16_t *utf16;  // IO_UTF16_UNITS
  uint16_t *norm;   // IO_NORM_UNITS
  int32_t utf16_carry;  // units held at the front of utf16 for the next block
  int32_t encoder_used;  // text went through the converter: finish it at close
  int32_t first_error;
  unsigned char *backend_buf;
  int64_t backend_pos;
  int64_t backend_end;
  int64_t backend_size;
};

// Opens a stream on exactly one source; the first given wins: caller file,
// memory data, sink function, device, non-empty path. Returns 0 with the new
// stream in *out, or a status with *out = NULL. A read open of a path that
// fails is reported on env's error channel and returned as -1423.
int io_open_stream(Environment *env, const char *path, const void *memory, FILE *caller_file,
                   IoSinkFunction sink, IoDevice *device, const char *mode, const char *default_suffix,
                   size_t memory_length, void *sink_handle, const char *encoding, int compression,
                   Stream **out);
// Closes and frees the stream, clears *ps; returns the first error recorded
// in it, else the result of closing the back end. NULL gives 0.
int io_close_stream(Stream **ps);
int io_set_encoding(Stream *s, const char *encoding);
void io_set_error(Stream *s, int code);
const char *io_encoding_name(const Stream *s);
int io_ascii_flag(const Stream *s);
int io_is_file(const Stream *s, FILE *f);
int io_is_function_sink(const Stream *s, void *handle, IoSinkFunction fn);
// 1 when |code| >= 1000 (an error code rather than a plain failure value).
inline int io_is_error_code(int code) { return code >= 1000 || code <= -1000; }

// Reading.
size_t io_read(void *buf, size_t item_size, size_t count, Stream *s);
int io_read_line(char *buf, int64_t size, int64_t *length, Stream *s);
int io_read_line_ext(char *buf, int64_t size, int64_t *length, Stream *s, int terminator);
int io_read_line_stdio(char *buf, int64_t size, int64_t *length, Stream *s, int terminator);
int io_read_char(Stream *s, int *codepoint);
int io_read_char_decoded(Stream *s, int *utf8_length, int *codepoint);

// Writing.
size_t io_write_raw(const void *buf, size_t item_size, size_t count, Stream *s);
int io_puts(const char *text, Stream *s);
int io_write_encoded(const char *text, Stream *s);
int io_printf(Stream *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
int io_vprintf(Stream *s, const char *format, va_list ap);
int io_put_double(Stream *s, const char *format, double value);
int io_put_codepoint(Stream *s, int codepoint, int64_t count);

// State.
int io_eof(Stream *s, int *flag);
int io_error(Stream *s, int *flag);
int io_rewind(Stream *s);
int io_flush(Stream *s);

// Back-end openers (chosen by io_open_stream). Each returns a status and the
// new record in *out (NULL on failure, nothing left allocated).
int io_open_file_plain(const char *path, const char *mode, size_t bufsize, Stream **out);
int io_open_caller_file(FILE *f, size_t bufsize, Stream **out);
int io_open_memory_plain(const void *data, size_t length, size_t bufsize, Stream **out);
int io_open_sink(IoSinkFunction fn, void *handle, size_t bufsize, Stream **out);
int io_open_file_gzip(const char *path, const char *mode, size_t bufsize, Stream **out);
int io_open_memory_gzip(const void *data, size_t length, size_t bufsize, Stream **out);
int io_open_device_gzip(IoDevice *dev, size_t bufsize, Stream **out, int chunk, int writer);
int io_open_file_bzip2(const char *path, const char *mode, size_t bufsize, Stream **out);
int io_open_memory_bzip2(const void *data, size_t length, size_t bufsize, Stream **out);
int io_open_device_bzip2(IoDevice *dev, size_t bufsize, Stream **out, int chunk, int writer);
int io_open_device_plain(IoDevice *dev, size_t bufsize, Stream **out);

// Helpers shared by the back ends: a zeroed record of the given size with a
// back-end buffer; and freeing it again.
int io_backend_alloc(size_t record_size, size_t bufsize, Stream **out);
void io_backend_free(Stream **ps);
