// BER octet layer of the binary problem files: a buffered writer that builds
// elements in place (identifier, length and contents octets, constructed
// elements closed by patching their length) and a buffered reader that
// decodes headers, checks the element it expects and skips to an element's
// end; on top of them the typed codecs: INTEGER (32 and 64 bits), BOOLEAN,
// REAL (binary base 2), one-octet UTF8String characters, character arrays and
// string arrays.
//
// Callers: the element layer (sav/asn1.h) and the file layer (sav/savfile.cpp),
// which supply the callbacks over a Stream. Nothing here knows about files.
//
// Writing rules that readers of our files may rely on:
//  - a constructed element is opened with the placeholder length 0x80; when it
//    is closed while its placeholder is still buffered it gets the minimal
//    definite length, otherwise it stays indefinite and ends with 00 00;
//  - output leaves in pieces of exactly 4096 octets whenever 8192 or more are
//    pending, and a final piece at close;
//  - array elements never carry their count: the caller writes it beside.
// The reader keeps a window of at most 8191 octets, refilled 4096 at a time,
// and never moves outside it whatever lengths the input claims.
#pragma once
#include <cstddef>
#include <cstdint>

// Result codes of every codec operation.
enum : int {
  BER_OK = 0,
  BER_E_OVERFLOW = 1,  // a decoded value does not fit the destination
  BER_E_END = 2,       // the enclosing element holds no further element
  BER_E_COUNT = 3,     // an array holds fewer values than asked for
  BER_E_TAG = 4,       // wrong class, tag number or form (or malformed input)
  BER_E_SHORT = 5,     // the input ends inside an element
  BER_E_IO = 6,        // a callback reported an error
  BER_E_MEMORY = 7,    // a block for decoded values could not be allocated
};

enum : int { BER_CLASS_UNIVERSAL = 0, BER_CLASS_APPLICATION = 1 };
enum : int { BER_TAG_BOOLEAN = 1, BER_TAG_INTEGER = 2, BER_TAG_REAL = 9, BER_TAG_UTF8 = 12, BER_TAG_SEQUENCE = 16 };

constexpr int64_t BER_PIECE = 4096;
constexpr int64_t BER_WRITER_BUFFER = 12288;
constexpr int64_t BER_READER_BUFFER = 8196;

// Writes count octets; sets *error on failure.
typedef void (*BerWriteFn)(const void *buffer, size_t size, size_t count, void *user_data, int *error);
// Finishes the output; non-zero is a failure.
typedef int (*BerCloseFn)(void *user_data);
// Delivers up to count octets; sets *end_of_input when the input ends, *error
// on a read failure. Returns the number delivered.
typedef int64_t (*BerReadFn)(void *buffer, size_t size, size_t count, void *user_data, int *error,
                             int *end_of_input);

struct BerWriter {
  BerWriteFn write_fn;
  BerCloseFn close_fn;
  void *user_data;
  int64_t flushed;  // octets already handed to write_fn: stream offset of buffer[0]
  int64_t pending;  // octets held in buffer
  unsigned char buffer[BER_WRITER_BUFFER];
};

struct BerReader {
  BerReadFn read_fn;
  void *user_data;
  int64_t base;      // stream offset of buffer[0]
  int64_t position;  // index of the next unread octet
  int64_t filled;    // valid octets in buffer
  int at_end;        // read_fn reported the end of the input
  unsigned char buffer[BER_READER_BUFFER];
};

// ---------------------------------------------------------------------------
// Stream core.
BerWriter *ber_writer_create(void *user_data, BerWriteFn write_fn, BerCloseFn close_fn);
// Hands over the pending octets, calls close_fn, frees the writer (always).
int ber_writer_close(BerWriter *w);
// Releases a writer without writing anything more (after a failure).
void ber_writer_discard(BerWriter *w);
int ber_write_constructed_begin(BerWriter *w, int cls, int tag, int64_t *start);
int ber_write_constructed_end(BerWriter *w, int64_t start);

// First read of 4096 octets; NULL when memory runs out or that read fails.
BerReader *ber_reader_create(void *user_data, BerReadFn read_fn);
int ber_reader_free(BerReader *r);
// Stream offset of the next unread octet.
inline int64_t ber_reader_offset(const BerReader *r) { return r->base + r->position; }
// Decodes the next header. end: offset just after the contents, -1 for the
// indefinite form. peek != 0 consumes nothing and skips the limit test.
int ber_read_header(BerReader *r, int64_t limit, int *cls, int *constructed, int *tag, int64_t *end, int peek);
int ber_read_constructed_begin(BerReader *r, int64_t limit, int cls, int tag, int64_t *end);
// At the limit: class 0, tag 0 with success (reads like end-of-contents).
int ber_peek_tag(BerReader *r, int64_t limit, int *cls, int *tag);
// Moves past the end of an element whose header has been read (-1: up to
// and including its end-of-contents octets).
int ber_skip_to(BerReader *r, int64_t end);

// ---------------------------------------------------------------------------
// INTEGER, SEQUENCE OF INTEGER, BOOLEAN.
int ber_write_integer_i32(BerWriter *w, int32_t value);
int ber_write_integer_i64(BerWriter *w, int64_t value);
// BER_E_OVERFLOW when the value does not fit; *value then holds the
// low-order octets.
int ber_read_integer_i32(BerReader *r, int64_t limit, int32_t *value);
int ber_read_integer_i64(BerReader *r, int64_t limit, int64_t *value);
int ber_write_integer_array_i32(BerWriter *w, uint64_t count, const int32_t *values);
int ber_write_integer_array_i64(BerWriter *w, uint64_t count, const int64_t *values);
// Exactly count values (surplus skipped). Every slot is filled before a value
// that does not fit is reported: BER_E_OVERFLOW after the whole array was read.
int ber_read_integer_array_i32(BerReader *r, int64_t limit, uint64_t count, int32_t *values);
int ber_read_integer_array_i64(BerReader *r, int64_t limit, uint64_t count, int64_t *values);
int ber_write_boolean_i32(BerWriter *w, int32_t value);
int ber_read_boolean_i32(BerReader *r, int64_t limit, int32_t *value);

// ---------------------------------------------------------------------------
// REAL (binary, base 2, odd mantissa; +0 empty, -0 43, +inf 40, -inf 41, NaN 42).
int ber_write_real_f64(BerWriter *w, double value);
int ber_read_real_f64(BerReader *r, int64_t limit, double *out);
int ber_write_real_array_f64_tagged(BerWriter *w, int cls, int tag, uint64_t count, const double *values);
// A value no double can hold leaves its slot 0.0 and is reported as
// BER_E_OVERFLOW once the whole array was read.
int ber_read_real_array_f64_tagged(BerReader *r, int64_t limit, int cls, int tag, uint64_t count, double *values);

// ---------------------------------------------------------------------------
// Characters and strings (UTF8String, octets as they are).
int ber_write_char(BerWriter *w, int c);
int ber_read_char(BerReader *r, int64_t limit, char *out);
int ber_write_char_array_tagged(BerWriter *w, int cls, int tag, uint64_t count, const char *chars);
int ber_write_char_array(BerWriter *w, uint64_t count, const char *chars);
int ber_read_char_array_tagged(BerReader *r, int64_t limit, int cls, int tag, uint64_t count, char *out);
int ber_read_char_array(BerReader *r, int64_t limit, uint64_t count, char *out);
int ber_write_string_array(BerWriter *w, uint64_t count, const char *const *strings);
// One string (primitive or in segments) into buffer of capacity octets
// (terminator included); BER_E_OVERFLOW when it was cut.
int ber_read_string_tagged(BerReader *r, int64_t limit, int cls, int tag, uint64_t capacity, char *buffer);
// count strings one after the other into the pool; pointers[i] is NULL for a
// string that found no room. A cut string is not reported.
int ber_read_string_array(BerReader *r, int64_t limit, uint64_t count, char **pointers, uint64_t capacity,
                          char *pool);

// ---------------------------------------------------------------------------
// Array readers into new blocks (*out, mem_free; NULL for count 0). The block
// grows as values arrive, so a count the input cannot back never allocates
// much more than the input holds. On BER_E_OVERFLOW the block is returned
// (rejected values read as 0); on any other failure nothing is.
int ber_read_integer_array_i32_new(BerReader *r, int64_t limit, uint64_t count, int32_t **out);
int ber_read_integer_array_i64_new(BerReader *r, int64_t limit, uint64_t count, int64_t **out);
int ber_read_real_array_f64_new(BerReader *r, int64_t limit, int cls, int tag, uint64_t count, double **out);
int ber_read_char_array_new(BerReader *r, int64_t limit, int cls, int tag, uint64_t count, char **out);
// count strings appended to a pool that grows as they arrive, never beyond
// max octets (a string that does not fit is cut, as ber_read_string_array
// cuts it): (*offsets)[i] is where string i starts for i < *placed; strings
// after the pool ran out have no place. *pool (mem_free) holds *used octets.
int ber_read_string_array_new(BerReader *r, int64_t limit, uint64_t count, uint64_t max, int64_t **offsets,
                              uint64_t *placed, char **pool, uint64_t *used);
