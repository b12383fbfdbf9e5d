// Field layer of the line-oriented section files (MPS, basis, vector, order
// and filter files): significant lines, length-limited tokens, the exact
// decimal accumulation of numbers, key sorts and fixed-width fields. Names are
// matched through the runtime's sorted name indexes (runtime/namesort.h).
#pragma once
#include <cstdint>

#include "sav/filebuf.h"
#include "runtime/core.h"
#include "runtime/namesort.h"

enum : unsigned char {
  MPS_CC_EXPONENT = 0x01,
  MPS_CC_DIGIT = 0x02,
  MPS_CC_COMMENT = 0x04,
  MPS_CC_TOKEN = 0x08,
  MPS_CC_SENSE = 0x10,
};

constexpr int64_t MPS_LINE_BUFFER = 40040;  // a line may take 40039 bytes
// Longest name of the model files, in bytes. The readers and writers refuse
// a longer name instead of cutting it: two names cut to one would merge two
// entities into one.
constexpr int FILE_NAME_LIMIT = 255;
constexpr int MPS_NAME_TOKEN = FILE_NAME_LIMIT;
constexpr int MPS_SHORT_TOKEN = 25;
constexpr int MPS_PAIR_TOKEN = 2;

void mps_init_char_classes(unsigned char *classes);

// Bytes that count as ASCII white space (tab, LF, VT, FF, CR, blank).
inline bool mps_is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Reads the next significant line (comments and blank lines skipped, every
// physical line counted). 1 with the line in buf, 0 at the end or on error
// (*status then holds the stream's status or -1465).
int mps_read_line(Environment *env, FileLineSource *src, char *buf, const unsigned char *classes,
                  uint64_t *line_no, int *status);

const char *mps_get_name_token(Environment *env, const char *pos, char *tok, const unsigned char *classes,
                               uint64_t line_no, int64_t *warn_count);
const char *mps_get_short_token(Environment *env, const char *pos, char *tok, const unsigned char *classes,
                                uint64_t line_no, int64_t *warn_count);
const char *mps_get_pair_token(Environment *env, const char *pos, char *tok, const unsigned char *classes,
                               uint64_t line_no, int64_t *warn_count);
// Token reader with an explicit limit (the three above use 255, 25 and 2).
const char *mps_get_token(Environment *env, const char *pos, char *tok, int limit, const unsigned char *classes,
                          uint64_t line_no, int64_t *warn_count);

// Reads a token that must fit the limit whole. A longer one is error 1465,
// printed as "Line N: <what> '<its start>...' longer than limit of <limit>
// bytes"; *status then is -1465 and the token is empty.
const char *mps_get_whole_token(Environment *env, const char *pos, char *tok, int limit, const unsigned char *classes,
                                uint64_t line_no, const char *what, int *status);

// Prints error 1465 for a text of len bytes over limit: "<where>: <what>
// '<its first bytes>...' longer than limit of <limit> bytes", the start cut
// on a character boundary. Returns -1465.
int file_too_long_error(Environment *env, const char *where, const char *what, const char *text, int64_t len,
                        int limit);
// The same with "Line <line_no>" as the place.
int file_too_long_at_line(Environment *env, uint64_t line_no, const char *what, const char *text, int64_t len,
                          int limit);

// 0 when a name a writer is about to write fits the files' limit; else error
// 1465 naming the entry ("<kind> index <index>: Name '<start>...' longer
// than limit of 255 bytes", no index when it is negative), returned negated.
// A writer refuses such a name: cut, it could read back as another entity.
int file_check_name(Environment *env, const char *name, const char *kind, int64_t index);
// The same for names(0) to names(n - 1) of any name source.
template <class Get> int file_check_names(Environment *env, int64_t n, const char *kind, Get names) {
  for (int64_t i = 0; i < n; ++i) {
    int st = file_check_name(env, names(i), kind, i);
    if (st) return st;
  }
  return 0;
}

int mps_get_sense(const char *pos, const unsigned char *classes, char *sense, const char **after);

// Fixed-column data lines. Their names stand at fixed places: a code in
// bytes 2-3, names in bytes 5-12 and 15-22 (counted from 1), where a name may
// hold blanks; then a number, and after a number that ends before byte 40 a
// second name in bytes 40-47 and its number. mps_fixed_to_tokens writes such
// a line as a free-format one into out (strlen(line) + 10 bytes): one blank,
// the code when there is one, the first name (MPS_FIXED_BLANK alone when that
// field is blank), then every other field that holds text, names trimmed and
// their inner blanks written as MPS_FIXED_BLANK. mps_fixed_decode turns such a
// token back into the name. The marker byte never occurs in UTF-8 text.
constexpr unsigned char MPS_FIXED_BLANK = 0xFF;
void mps_fixed_to_tokens(const char *line, char *out);
void mps_fixed_decode(char *tok);
// A ROWS line as a fixed-column line: 1 when it fits that layout (a sense in
// bytes 2-3, a name in bytes 5-12 and nothing after them), with the name in
// name (at least 9 bytes) and *inner_blank set when it holds a blank.
int mps_fixed_row_line(const char *line, char *name, bool *inner_blank);

// Whole-field decimal parsers. 0, or -1434 / -1435 after printing the error.
// An empty field is 0; otherwise a number needs a digit in its mantissa and,
// after an exponent mark (e, E, d, D) and its optional sign, a digit.
int mps_parse_number(Environment *env, const char *text, const unsigned char *classes, uint64_t line_no,
                     double *out);
int mps_parse_int(Environment *env, const char *text, const unsigned char *classes, uint64_t line_no,
                  int allow_decimal, int32_t *out);
int mps_parse_int64(Environment *env, const char *text, const unsigned char *classes, uint64_t line_no,
                    int allow_decimal, int64_t *out);
// The conversion of mps_parse_number without reporting: 0, 1434 or 1435.
int mps_number_value(const char *text, const unsigned char *classes, double *out);

void mps_sort_by_key(int32_t n, int32_t *keys, void **ptrs, TickCounter *ticks);

void mps_copy_fixed_field(const char *name, int width, char *field, TickCounter *ticks);
int mps_name_width(int64_t n, char *const *names, TickCounter *ticks);

int mps_check_indicator_vars(Environment *env, char *const *colnames, const int32_t *indcols, int32_t n,
                             char *ctype, double *lb, double *ub);
int mps_report_error(Environment *env, int code, const char *name, uint64_t line_no);

// Cuts a name to at most max bytes without splitting a UTF-8 character;
// returns the kept length.
int64_t file_cut_utf8(const char *s, int64_t len, int64_t max);
