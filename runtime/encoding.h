// Character encodings: converters, the pure-ASCII shortcut, conversion of
// interface strings to and from the internal UTF-8 (NFC), file names taken as
// ISO-8859-1. The compression kind of a file name comes from
// runtime/filename.h, included here for the readers and writers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/filename.h"

struct Environment;
struct EncConverter;
struct UConverter;

// Opens a converter by name. NULL, empty or a name beginning with '*' opens
// the system default, replaced by "ISO-8859-1" when that is US-ASCII.
// Decoding stops at malformed input (reported as an error, not substituted).
// *icu_status receives the converter library's status (> 0 is a failure).
// ISO-8859-1, UTF-8 and US-ASCII are known without the converter library,
// which is opened only when a text in them needs converting.
EncConverter *enc_open_converter(const char *name, int *icu_status);
void enc_close_converter(EncConverter *cv);
// The status of a converter that could not be opened, from the *icu_status
// enc_open_converter gave: 1001 when memory ran out, else 1235.
int enc_open_failure(int icu_status);
// The converter library's converter, opened at the first call (safe from
// several threads at once); NULL when the library cannot be had.
UConverter *enc_icu_converter(EncConverter *cv);
// The same only when it is open already (NULL otherwise).
UConverter *enc_icu_converter_if_open(const EncConverter *cv);
// Bytes of the longest character (1 for NULL) and the library's name of the
// encoding.
int64_t enc_max_char_size(EncConverter *cv);
const char *enc_converter_name(EncConverter *cv);
// Converts n bytes in the converter's encoding to NFC UTF-8 in dst, which has
// room for dst_size bytes including the terminator written after the text;
// *len receives the UTF-8 length. 0, 1001, or 1235 for a conversion error or
// too little room.
int enc_bytes_to_utf8(EncConverter *cv, const char *s, size_t n, char *dst, int64_t dst_size, int64_t *len);
// 1 when the converter maps the 128 ASCII bytes exactly as US-ASCII does.
int enc_is_ascii_compatible(EncConverter *cv);
// Width in bytes of a string terminator in the converter's encoding: 2 for
// the UTF-16 kinds, 4 for the UTF-32 kinds, else 1 (also for NULL).
int enc_terminator_width(const EncConverter *cv);
int enc_is_utf8(const EncConverter *cv);
// Byte length of a string terminated by a zero unit of the given width.
size_t enc_byte_length(const char *s, int width);

// Interface strings into the library. *out is the string to use; *owned the
// buffer the caller frees with mem_free (NULL when *out is the caller's own).
int enc_to_utf8(Environment *env, const char *s, const char **out, char **owned);

struct EncNameList {
  const char **names;
  char **owned;
  int64_t count;
};
int enc_names_to_utf8(Environment *env, const char *const *names, int64_t n, EncNameList *list);
void enc_free_names(EncNameList *list);

// Interface strings out of the library (name queries), with the surplus rule.
int enc_from_utf8(Environment *env, char *dest, int64_t dest_size, int64_t *surplus, const char *utf8,
                  int64_t utf8_size, int64_t utf8_surplus);
int enc_names_from_utf8(Environment *env, char **dest_names, char *dest_store, int64_t dest_size,
                        int64_t *surplus, char *const *utf8_names, int64_t count, const char *utf8_store,
                        int64_t utf8_size, int64_t utf8_surplus);
// Re-encodes a UTF-8 text held in a 4096-byte buffer into the interface
// encoding, in place.
int enc_from_utf8_inplace(Environment *env, char *buffer);
// Terminator width of the interface encoding (the core of ZRVEgetnulbytes).
int enc_nul_bytes(Environment *env, int *width);
// A file name taken as ISO-8859-1, as a new UTF-8 string (mem_free).
int enc_latin1_to_utf8(const char *s, char **out);
// Number of code points of a UTF-8 string.
int64_t enc_utf8_length(const char *s);
// 1 when the first n bytes (or the bytes up to a NUL) are all below 128.
int enc_is_ascii_n(const char *s, size_t n);

// Appends the UTF-8 form of a code point (1 to 4 bytes); returns the count.
int enc_put_utf8(char *dst, int32_t cp);
// Copies well-formed UTF-8 characters of src (length n) to dst, dropping
// ill-formed sequences; dst may equal src. Returns the bytes written.
size_t enc_utf8_sanitize(char *dst, const char *src, size_t n);
