// Field layer of the section files: lines, tokens, numbers, name indexes.
#include "fileio/mpsfield.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fileio/filemsg.h"
#include "runtime/dblfmt.h"

// Several class bits may be set for one byte: 'E' is an exponent letter, a sense letter and a
// token byte at once. Byte 0 gets no token bit, so the token scans below, which do not test for
// the end of the string, stop at the terminator. Bytes from 0x80 up count as token bytes, which
// lets UTF-8 and Latin-1 names through.
void mps_init_char_classes(unsigned char *cc) {
  for (int b = 0; b < 256; ++b) {
    unsigned char v = 0;
    if (b == 'd' || b == 'D' || b == 'e' || b == 'E') v |= MPS_CC_EXPONENT;
    if (b >= '0' && b <= '9') v |= MPS_CC_DIGIT;
    // Control bytes other than ASCII white space, and '*', start a comment.
    if (b == '*' || (b <= 0x08) || (b >= 0x0E && b <= 0x1F) || b == 0x7F) v |= MPS_CC_COMMENT;
    if ((b >= 0x21 && b <= 0x7E) || b >= 0x80) v |= MPS_CC_TOKEN;
    // strchr also finds the terminating null of its string, so without the test on b the null byte
    // would count as a sense letter and mps_get_sense would accept the end of a line.
    if (strchr("EGLNegln", b) && b != 0) v |= MPS_CC_SENSE;
    cc[b] = v;
  }
}

// Returns 1 with the next line that holds a token, or 0 with an empty buffer, where *status tells
// the end of the input (0) from a failure. Comment and blank lines are skipped but still counted
// in *line_no, so messages name the true place in the file.
int mps_read_line(Environment *env, FileLineSource *src, char *buf, const unsigned char *cc, uint64_t *line_no,
                  int *status) {
  for (;;) {
    int64_t len = 0;
    int st = file_read_line(src, buf, MPS_LINE_BUFFER, &len);
    if (st) {
      *status = st;
      buf[0] = '\0';
      return 0;
    }
    if (len == 0) {
      *status = 0;
      buf[0] = '\0';
      return 0;
    }
    *line_no += 1;
    if (env) tick_add(env_counter(env), uint64_t(len));
    // A full buffer without a newline does not show that the whole line was read, so it is refused
    // instead of being parsed as if it were complete. The status is negative because the message
    // is printed here.
    if (len >= MPS_LINE_BUFFER - 1 && buf[len - 1] != '\n') {
      char what[64];
      snprintf(what, sizeof what, "Line %llu: Line", static_cast<unsigned long long>(*line_no));
      file_error(env, 1465, what, int(MPS_LINE_BUFFER - 1));
      *status = -1465;
      buf[0] = '\0';
      return 0;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buf);
    // Only the first byte decides, so a '*' further along a line is an ordinary token byte.
    if (cc[p[0]] & MPS_CC_COMMENT) continue;
    bool any = false;
    for (int64_t i = 0; i < len; ++i)
      if (cc[p[i]] & MPS_CC_TOKEN) {
        any = true;
        break;
      }
    if (!any) continue;
    *status = 0;
    return 1;
  }
}

// Gives the number of bytes to keep, at most max. With max 32 and a two-byte character at bytes 31
// and 32, s[32] is a continuation byte, so the cut moves back to 31 and drops the character whole.
int64_t file_cut_utf8(const char *s, int64_t len, int64_t max) {
  if (len <= max) return len;
  int64_t cut = max;
  // Step back over continuation bytes so a character is never split.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Copies the next token into tok, which needs room for limit + 1 bytes, and returns the position
// behind it. At the end of the line tok becomes empty, which callers read as a missing field. A
// longer token is cut with a warning, and its tail is skipped so that it is not taken for the next
// field.
const char *mps_get_token(Environment *env, const char *pos, char *tok, int limit, const unsigned char *cc,
                          uint64_t line_no, int64_t *warn_count) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pos);
  while (*p && *p < 128 && mps_is_space(*p)) ++p;
  int n = 0;
  while (n < limit && (cc[p[n]] & MPS_CC_TOKEN)) ++n;
  const unsigned char *end = p + n;
  if (n > 0 && (cc[*end] & MPS_CC_TOKEN)) {
    // Cut token: keep whole characters only, skip the rest.
    int64_t keep = limit >= 8 ? file_cut_utf8(reinterpret_cast<const char *>(p), n + 1, limit) : n;
    memcpy(tok, p, size_t(keep));
    tok[keep] = '\0';
    while (cc[*end] & MPS_CC_TOKEN) ++end;
    // The counter belongs to the caller and runs on past the 20 printed warnings, so the number
    // left unprinted can still be worked out.
    int64_t before = (*warn_count)++;
    if (before < 20) file_warning(env, "Warning, line %lld:  '%s' truncated.\n", (long long)line_no, tok);
  } else {
    memcpy(tok, p, size_t(n));
    tok[n] = '\0';
  }
  if (env) tick_add(env_counter(env), uint64_t(end - p) + 1);
  return reinterpret_cast<const char *>(end);
}

// The text need not end after len bytes, as it may point into the middle of a line; hence the copy
// of at most 32 bytes, cut between characters, before it is printed.
int file_too_long_error(Environment *env, const char *where, const char *what, const char *text, int64_t len,
                        int limit) {
  constexpr int64_t kShown = 32;
  char start[kShown + 1];
  int64_t n = file_cut_utf8(text, len, kShown);
  memcpy(start, text, size_t(n));
  start[n] = '\0';
  char head[2 * kShown + 128];
  snprintf(head, sizeof head, "%s: %s '%s...'", where, what, start);
  file_error(env, 1465, head, limit);
  return -1465;
}

int file_too_long_at_line(Environment *env, uint64_t line_no, const char *what, const char *text, int64_t len,
                          int limit) {
  char where[48];
  snprintf(where, sizeof where, "Line %llu", static_cast<unsigned long long>(line_no));
  return file_too_long_error(env, where, what, text, len, limit);
}

// A null name passes, as does one of exactly FILE_NAME_LIMIT bytes. A negative index leaves the
// index out of the message, for names that are not part of a list.
int file_check_name(Environment *env, const char *name, const char *kind, int64_t index) {
  if (!name) return 0;
  size_t len = strlen(name);
  if (len <= size_t(FILE_NAME_LIMIT)) return 0;
  char where[96];
  if (index >= 0) snprintf(where, sizeof where, "%s index %lld", kind, static_cast<long long>(index));
  else snprintf(where, sizeof where, "%s", kind);
  return file_too_long_error(env, where, "Name", name, int64_t(len), FILE_NAME_LIMIT);
}

// Unlike mps_get_token, this refuses a token over the limit instead of cutting it, so two long
// names cannot fall together. *status is written only on refusal, so the caller must set it to 0
// beforehand.
const char *mps_get_whole_token(Environment *env, const char *pos, char *tok, int limit, const unsigned char *cc,
                                uint64_t line_no, const char *what, int *status) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pos);
  while (*p && *p < 128 && mps_is_space(*p)) ++p;
  int64_t n = 0;
  while (cc[p[n]] & MPS_CC_TOKEN) ++n;
  if (n > limit) {
    *status = file_too_long_at_line(env, line_no, what, reinterpret_cast<const char *>(p), n, limit);
    tok[0] = '\0';
    return reinterpret_cast<const char *>(p + n);
  }
  memcpy(tok, p, size_t(n));
  tok[n] = '\0';
  if (env) tick_add(env_counter(env), uint64_t(n) + 1);
  return reinterpret_cast<const char *>(p + n);
}

const char *mps_get_name_token(Environment *env, const char *pos, char *tok, const unsigned char *cc,
                               uint64_t line_no, int64_t *warn_count) {
  return mps_get_token(env, pos, tok, MPS_NAME_TOKEN, cc, line_no, warn_count);
}
const char *mps_get_short_token(Environment *env, const char *pos, char *tok, const unsigned char *cc,
                                uint64_t line_no, int64_t *warn_count) {
  return mps_get_token(env, pos, tok, MPS_SHORT_TOKEN, cc, line_no, warn_count);
}
const char *mps_get_pair_token(Environment *env, const char *pos, char *tok, const unsigned char *cc,
                               uint64_t line_no, int64_t *warn_count) {
  return mps_get_token(env, pos, tok, MPS_PAIR_TOKEN, cc, line_no, warn_count);
}

// Takes a single letter and leaves *after right behind it, even inside a word: "Lrow1" gives 'L'
// with "row1" still to read. On 0 neither output is written.
int mps_get_sense(const char *pos, const unsigned char *cc, char *sense, const char **after) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pos);
  while (*p && *p < 128 && mps_is_space(*p)) ++p;
  if (!(cc[*p] & MPS_CC_SENSE)) return 0;
  unsigned char c = *p;
  *sense = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  *after = reinterpret_cast<const char *>(p + 1);
  return 1;
}

namespace {

// Bytes [b, e) of a line of len bytes (its line end excluded), trimmed.
void fixed_field(const char *line, int64_t len, int64_t b, int64_t e, const char **start, int64_t *n) {
  // A field starting past the end of a short line comes out empty: with len 10, the field from 14
  // to 22 gets e = 10, both loops stop at once and *n is 0.
  if (e > len) e = len;
  while (b < e && mps_is_space(static_cast<unsigned char>(line[b]))) ++b;
  while (e > b && mps_is_space(static_cast<unsigned char>(line[e - 1]))) --e;
  *start = line + b;
  *n = e > b ? e - b : 0;
}

int64_t line_length(const char *line) {
  int64_t len = int64_t(strlen(line));
  while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) --len;
  return len;
}

}  // namespace

// Rewrites a fixed-column line as blank-separated words so that the token readers can handle it.
// Blanks inside names become MPS_FIXED_BLANK, which keeps each name one word until
// mps_fixed_decode turns them back.
void mps_fixed_to_tokens(const char *line, char *out) {
  const int64_t len = line_length(line);
  int64_t k = 0;
  out[k++] = ' ';
  auto put = [&](const char *s, int64_t n, bool name) {
    for (int64_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      out[k++] = name && mps_is_space(c) ? char(MPS_FIXED_BLANK) : char(c);
    }
    out[k++] = ' ';
  };
  const char *s;
  int64_t n;
  // The code and the two names at their places (0-based, end-exclusive);
  // the first name is written even when blank.
  fixed_field(line, len, 1, 4, &s, &n);
  if (n > 0) put(s, n, false);
  fixed_field(line, len, 4, 12, &s, &n);
  if (n > 0) put(s, n, true);
  else put(reinterpret_cast<const char *>(&MPS_FIXED_BLANK), 1, false);
  fixed_field(line, len, 14, 22, &s, &n);
  if (n > 0) put(s, n, true);
  // The number is the word after the second name, wherever it ends: written
  // right-aligned in a wider field it reaches past byte 36. A second pair
  // follows at its places only after a number that ends before byte 40.
  int64_t b = 22;
  while (b < len && mps_is_space(static_cast<unsigned char>(line[b]))) ++b;
  int64_t e = b;
  while (e < len && !mps_is_space(static_cast<unsigned char>(line[e]))) ++e;
  if (e > b) put(line + b, e - b, false);
  // A number that starts at byte 24 and is 18 bytes long ends at 42, inside the place of the third
  // name. The fixed places no longer hold then, and what follows the number is passed on as it
  // stands.
  if (e <= 39) {
    fixed_field(line, len, 39, 47, &s, &n);
    if (n > 0) put(s, n, true);
    fixed_field(line, len, 47, len, &s, &n);
  } else {
    fixed_field(line, len, e, len, &s, &n);
  }
  if (n > 0) put(s, n, false);
  out[k++] = '\n';
  out[k] = '\0';
}

// Must run on each name token of a converted line. A token made of markers alone stands for a
// blank name field and becomes the empty string.
void mps_fixed_decode(char *tok) {
  bool only_blanks = true;
  for (char *p = tok; *p; ++p) {
    if (static_cast<unsigned char>(*p) == MPS_FIXED_BLANK) *p = ' ';
    else only_blanks = false;
  }
  if (only_blanks) tok[0] = '\0';
}

// Returns 1 only for a one-byte code in bytes 1 to 3, a name in bytes 4 to 11 and nothing after
// it. " N  MY COST" gives "MY COST" with *inner_blank set. The name has at most 8 bytes plus its
// terminator.
int mps_fixed_row_line(const char *line, char *name, bool *inner_blank) {
  *inner_blank = false;
  name[0] = '\0';
  const int64_t len = line_length(line);
  if (len == 0 || !mps_is_space(static_cast<unsigned char>(line[0]))) return 0;
  const char *s;
  int64_t n;
  fixed_field(line, len, 1, 4, &s, &n);
  if (n != 1) return 0;
  for (int64_t i = 12; i < len; ++i)
    if (!mps_is_space(static_cast<unsigned char>(line[i]))) return 0;
  fixed_field(line, len, 4, 12, &s, &n);
  if (n == 0) return 0;
  for (int64_t i = 0; i < n; ++i) {
    if (mps_is_space(static_cast<unsigned char>(s[i]))) *inner_blank = true;
    name[i] = s[i];
  }
  name[n] = '\0';
  return 1;
}

// Empty text counts as 0.0 and succeeds, so a caller that needs a number must test for the empty
// token itself. Nothing is printed here; the codes are positive.
int mps_number_value(const char *text, const unsigned char *cc, double *out) {
  *out = 0.0;
  if (*text == '\0') return 0;
  switch (str_parse_decimal(text, strlen(text), "eEdD", out)) {
    case STR_DECIMAL_OK: return 0;
    case STR_DECIMAL_OVERFLOW: return 1435;
    default: return 1434;
  }
}

int mps_parse_number(Environment *env, const char *text, const unsigned char *cc, uint64_t line_no, double *out) {
  int st = mps_number_value(text, cc, out);
  if (env) tick_add(env_counter(env), strlen(text) + 1);
  if (st) {
    file_error(env, st, (long long)line_no, text);
    return -st;
  }
  return 0;
}

// Whole numbers are read digit by digit, since a double cannot hold every integer above 2^53.
// Other forms, leading zeros such as "007" included, go through the decimal parser if
// allow_decimal is set and are refused with 1434 otherwise.
int mps_parse_int64(Environment *env, const char *text, const unsigned char *cc, uint64_t line_no,
                    int allow_decimal, int64_t *out) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  *out = 0;
  if (*p == '\0') return 0;
  int64_t sign = 1;
  if (*p == '+' || *p == '-') {
    if (*p == '-') sign = -1;
    ++p;
  }
  // Fast path: plain digits without a leading zero.
  if (*p == '0' && p[1] == '\0') return 0;
  if (*p >= '1' && *p <= '9') {
    uint64_t v = 0;
    uint64_t lim = sign > 0 ? uint64_t(INT64_MAX) : uint64_t(INT64_MAX) + 1;
    bool ok = true;
    const unsigned char *q = p;
    for (; *q >= '0' && *q <= '9'; ++q) {
      uint64_t d = uint64_t(*q - '0');
      // Tests before multiplying, so v never wraps. For a positive number with v =
      // 922337203685477580, the digit 7 still fits and 8 does not; for a negative one the limit is
      // one higher, so 8 fits too.
      if (v > (lim - d) / 10) {
        ok = false;
        break;
      }
      v = v * 10 + d;
    }
    if (ok && *q == '\0') {
      *out = sign > 0 ? int64_t(v) : int64_t(0 - v);
      return 0;
    }
  }
  if (!allow_decimal) {
    file_error(env, 1434, (long long)line_no, text);
    return -1434;
  }
  double d;
  int st = mps_parse_number(env, text, cc, line_no, &d);
  if (st) return st;
  // Fractions are dropped towards zero: "2.9" gives 2 and "-2.9" gives -2.
  d = std::trunc(d);
  // The bound is 2^63, as converting a double outside the 64-bit range is undefined. Written as a
  // negated test, it refuses a NaN as well.
  if (!(d < 9.223372036854776e18 && d > -9.223372036854776e18)) {
    file_error(env, 1434, (long long)line_no, text);
    return -1434;
  }
  *out = int64_t(d);
  return 0;
}

int mps_parse_int(Environment *env, const char *text, const unsigned char *cc, uint64_t line_no,
                  int allow_decimal, int32_t *out) {
  int64_t v = 0;
  int st = mps_parse_int64(env, text, cc, line_no, allow_decimal, &v);
  if (st) return st;
  if (v < INT32_MIN || v > INT32_MAX) {
    file_error(env, 1434, (long long)line_no, text);
    return -1434;
  }
  *out = int32_t(v);
  return 0;
}

// Shell sort in place, with gaps n/2, n/4 and so on down to 1; ptrs, when given, moves along with
// the keys. Equal keys may change their order.
void mps_sort_by_key(int32_t n, int32_t *keys, void **ptrs, TickCounter *ticks) {
  uint64_t work = 0;
  for (int32_t gap = n / 2; gap > 0; gap /= 2) {
    for (int32_t i = gap; i < n; ++i) {
      int32_t k = keys[i];
      void *v = ptrs ? ptrs[i] : nullptr;
      int32_t j = i;
      while (j >= gap && keys[j - gap] > k) {
        keys[j] = keys[j - gap];
        if (ptrs) ptrs[j] = ptrs[j - gap];
        j -= gap;
        ++work;
      }
      keys[j] = k;
      if (ptrs) ptrs[j] = v;
      ++work;
    }
  }
  if (ticks) tick_add(ticks, 3 * work + 1);
}

// Fills field with exactly width bytes and a terminator, so it needs width + 1 bytes. A null name
// gives blanks.
void mps_copy_fixed_field(const char *name, int width, char *field, TickCounter *ticks) {
  int n = 0;
  if (name)
    while (n < width && name[n]) {
      field[n] = name[n];
      ++n;
    }
  // The name goes on in the middle of a character, so its first bytes are taken back and blanks
  // fill their place.
  if (name && n == width && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) {
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  for (int i = n; i < width; ++i) field[i] = ' ';
  field[width] = '\0';
  if (ticks) tick_add(ticks, uint64_t(width) + 1);
}

// The width lies between 8 and 255 for stored names. Without names it fits a default name of one
// letter and the digits of n: 12345678 entries need 8 + 1 = 9.
int mps_name_width(int64_t n, char *const *names, TickCounter *ticks) {
  int64_t w = 8;
  if (names) {
    for (int64_t i = 0; i < n; ++i) {
      int64_t l = names[i] ? int64_t(strlen(names[i])) : 0;
      if (l > w) w = l;
    }
    if (ticks) tick_add(ticks, uint64_t(n) + 1);
    return int(w > 255 ? 255 : w);
  }
  int digits = 1;
  for (int64_t v = n; v >= 10; v /= 10) ++digits;
  return digits + 1 >= 8 ? digits + 1 : 8;
}

// Turns the columns used as indicators into binaries, changing ctype, lb and ub in place. Negative
// entries of indcols are skipped. Bounds that do not suit a binary are warned about and kept,
// except for the cases adjusted below.
int mps_check_indicator_vars(Environment *env, char *const *colnames, const int32_t *indcols, int32_t n,
                             char *ctype, double *lb, double *ub) {
  if (n < 0) return ZRVERR_NO_MEMORY;
  FileVec<int32_t> cols;
  if (cols.reserve(n > 0 ? n : 1)) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < n; ++i)
    if (indcols[i] >= 0) cols.push(indcols[i]);
  // Sorting brings repeated columns together, so the loop handles a column once and does not
  // repeat its warnings, however many constraints use it.
  mps_sort_by_key(int32_t(cols.size), cols.data, nullptr, env ? env_counter(env) : nullptr);
  int64_t warns = 0;
  auto warn = [&](const char *fmt, int32_t j) {
    if (warns++ < 20) file_warning(env, fmt, colnames ? colnames[j] : "");
  };
  for (int64_t k = 0; k < cols.size; ++k) {
    int32_t j = cols[k];
    if (k > 0 && cols[k - 1] == j) continue;
    if (ctype[j] == 'B') continue;
    // A fixed column keeps its type and bounds; it only draws a warning when its value is neither
    // 0 nor 1.
    if (std::fabs(ub[j] - lb[j]) < 1e-10) {
      if (std::fabs(lb[j]) > 1e-10 && std::fabs(lb[j] - 1.0) > 1e-10)
        warn("Warning: indicator variable '%.255s' is fixed to other than 0.0 or 1.0.\n", j);
      continue;
    }
    // An upper bound of 1e20 or more counts as infinite and becomes 1 without a warning.
    if (ub[j] >= 1e20) ub[j] = 1.0;
    else if (std::fabs(ub[j] - 1.0) > 1e-10)
      warn("Warning: indicator variable '%.255s' has upper bound other than 1.0.\n", j);
    if ((ctype[j] == 'N' || ctype[j] == 'S') && lb[j] <= 1.0000000001) lb[j] = 0.0;
    else if (std::fabs(lb[j]) > 1e-10)
      warn("Warning: indicator variable '%.255s' has lower bound other than 0.0.\n", j);
    ctype[j] = 'B';
  }
  if (warns > 20) file_warning(env, "%lld indicator variable warnings not printed.\n", (long long)(warns - 20));
  return 0;
}

// Prints the message with the arguments its code takes: line and name, or the line alone. Other
// codes are returned negated with nothing printed here.
int mps_report_error(Environment *env, int code, const char *name, uint64_t line_no) {
  switch (code) {
    case 1448:
    case 1449:
      file_error(env, code, (long long)line_no, name ? name : "");
      break;
    case 1454:
    case 1455:
    case 1456:
    case 1458:
    case 1459:
      file_error(env, code, (long long)line_no);
      break;
    default:
      break;
  }
  return -code;
}
