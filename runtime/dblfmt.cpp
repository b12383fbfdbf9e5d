// Double formatting on std::to_chars / std::from_chars: the digit generation
// is correctly rounded and independent of the locale.
#include "runtime/dblfmt.h"

#include <pthread.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Digits of a value: 0.d1d2...dk x 10^p, no trailing zeros (empty when the
// value rounds to zero in the fixed mode). p is 9999 for inf and nan.
struct Digits {
  char d[800];
  int k;
  int p;
  bool negative;
};

void strip_trailing_zeros(Digits &g) {
  while (g.k > 0 && g.d[g.k - 1] == '0') g.k--;
  g.d[g.k] = '\0';
}

// Mode 2: ndigits significant digits, correctly rounded.
void digits_significant(double v, int ndigits, Digits &g) {
  g.negative = std::signbit(v);
  if (!std::isfinite(v)) {
    g.p = 9999;
    std::strcpy(g.d, std::isnan(v) ? "NaN" : "Infinity");
    g.k = static_cast<int>(std::strlen(g.d));
    return;
  }
  if (ndigits < 1) ndigits = 1;
  if (ndigits > 767) ndigits = 767;
  double a = std::fabs(v);
  if (a == 0) {
    std::strcpy(g.d, "0");
    g.k = 1;
    g.p = 1;
    return;
  }
  char buf[900];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, ndigits - 1);
  *r.ptr = '\0';
  g.k = 0;
  const char *s = buf;
  for (; *s && *s != 'e'; s++)
    if (*s != '.') g.d[g.k++] = *s;
  int e = std::atoi(s + 1);
  g.p = e + 1;
  strip_trailing_zeros(g);
}

// Mode 3: ndigits digits after the point, correctly rounded.
void digits_fixed(double v, int ndigits, Digits &g) {
  g.negative = std::signbit(v);
  if (!std::isfinite(v)) {
    digits_significant(v, 1, g);
    return;
  }
  if (ndigits < 0) ndigits = 0;
  if (ndigits > 400) ndigits = 400;
  static thread_local char buf[1200];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, ndigits);
  *r.ptr = '\0';
  const char *dot = std::strchr(buf, '.');
  int intlen = dot ? static_cast<int>(dot - buf) : static_cast<int>(std::strlen(buf));
  g.k = 0;
  if (!(intlen == 1 && buf[0] == '0')) {
    for (int i = 0; i < intlen && g.k < 790; i++) g.d[g.k++] = buf[i];
    g.p = intlen;
    if (dot)
      for (const char *s = dot + 1; *s && g.k < 790; s++) g.d[g.k++] = *s;
  } else {
    int lead = 0;
    const char *s = dot ? dot + 1 : "";
    while (s[lead] == '0') lead++;
    g.p = -lead;
    for (s += lead; *s && g.k < 790; s++) g.d[g.k++] = *s;
  }
  strip_trailing_zeros(g);
  if (g.k == 0) g.p = 0;
}

struct Out {
  char *buf;
  int len;
  void put(char c) { buf[len++] = c; }
  void puts(const char *s) {
    while (*s) put(*s++);
  }
};

// Positional notation. after < 0: the remaining digits only (no trailing
// zeros, no point without digits); else exactly `after` digits after the point.
void write_positional(Out &o, const Digits &g, int after) {
  int i = 0;
  if (g.p <= 0) {
    o.put('0');
  } else {
    for (int j = 0; j < g.p; j++) o.put(i < g.k ? g.d[i++] : '0');
  }
  if (after < 0) {
    if (i < g.k) {
      o.put('.');
      for (int z = 0; z < -g.p; z++) o.put('0');
      while (i < g.k) o.put(g.d[i++]);
    }
    return;
  }
  if (after == 0) return;
  o.put('.');
  int written = 0;
  for (int z = 0; z < -g.p && written < after; z++, written++) o.put('0');
  while (written < after) {
    o.put(i < g.k ? g.d[i++] : '0');
    written++;
  }
}

// Exponent notation. after < 0: remaining digits only; else exactly `after`.
void write_exponent(Out &o, const Digits &g, int after, char letter, int compact) {
  o.put(g.k > 0 ? g.d[0] : '0');
  int i = 1;
  if (after < 0) {
    if (i < g.k) {
      o.put('.');
      while (i < g.k) o.put(g.d[i++]);
    }
  } else if (after > 0) {
    o.put('.');
    for (int j = 0; j < after; j++) o.put(i < g.k ? g.d[i++] : '0');
  }
  int e = g.k > 0 ? g.p - 1 : 0;
  o.put(letter);
  o.put(e < 0 ? '-' : '+');
  if (e < 0) e = -e;
  int h = e / 100, t = (e / 10) % 10, u = e % 10;
  bool hundreds = false;
  if (h != 0) {
    o.put(static_cast<char>('0' + h));
    hundreds = true;
  }
  if (!(compact && t == 0 && !hundreds)) o.put(static_cast<char>('0' + t));
  o.put(static_cast<char>('0' + u));
}

int finish(Out &o, int min_width, int left_justify) {
  if (o.len < min_width) {
    int pad = min_width - o.len;
    if (left_justify) {
      for (int i = 0; i < pad; i++) o.put(' ');
    } else {
      std::memmove(o.buf + pad, o.buf, static_cast<size_t>(o.len));
      std::memset(o.buf, ' ', static_cast<size_t>(pad));
      o.len += pad;
    }
  }
  o.buf[o.len] = '\0';
  return o.len;
}

pthread_mutex_t gdtoa_locks[2] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};

}  // namespace

int str_format_double_ex(char *out, int fixed, int exp_digits, char letter, int compact, int left_justify,
                         double value, int min_width, int n, int upper, int lower, int sign, int marker,
                         int *status) {
  Digits g;
  if (fixed)
    digits_fixed(value, exp_digits + n, g);
  else
    digits_significant(value, exp_digits + n, g);
  Out o{out, 0};
  if (g.negative && sign) o.put('-');
  if (status) *status = 0;
  if (g.p == 9999) {
    if (status) *status = 1650;
    o.puts(marker ? "?" : g.d);
  } else if (fixed || (!exp_digits && lower <= g.p && g.p <= upper)) {
    write_positional(o, g, fixed ? n : -1);
  } else {
    write_exponent(o, g, exp_digits ? n : -1, letter, compact);
  }
  return finish(o, min_width, left_justify);
}

int str_format_double(char *out, const char *format, int *status, double value) {
  const char *f = format;
  int left = 0, width = 0, prec = 6;
  if (*f == '-') {
    left = 1;
    f++;
  }
  while (*f >= '0' && *f <= '9') {
    if (width < 100000) width = width * 10 + (*f - '0');
    f++;
  }
  if (*f == '.') {
    f++;
    if (*f >= '0' && *f <= '9') {
      prec = 0;
      while (*f >= '0' && *f <= '9') {
        if (prec < 100000) prec = prec * 10 + (*f - '0');
        f++;
      }
    }
  }
  char conv = *f;
  if (conv != 'e' && conv != 'E' && conv != 'f' && conv != 'g' && conv != 'G') return -1;
  if (prec > 400) prec = 400;
  Digits g;
  if (conv == 'f')
    digits_fixed(value, prec, g);
  else if (conv == 'e' || conv == 'E')
    digits_significant(value, prec + 1, g);
  else
    digits_significant(value, prec < 1 ? 1 : prec, g);
  Out o{out, 0};
  if (g.negative) o.put('-');
  if (status) *status = 0;
  char letter = (conv == 'E' || conv == 'G') ? 'E' : 'e';
  int sig = prec < 1 ? 1 : prec;
  if (g.p == 9999) {
    if (status) *status = 1650;
    o.puts(g.d);
  } else if (conv == 'f') {
    write_positional(o, g, prec);
  } else if ((conv == 'g' || conv == 'G') && -3 <= g.p && g.p <= sig) {
    write_positional(o, g, -1);
  } else if (conv == 'g' || conv == 'G') {
    write_exponent(o, g, -1, letter, 0);
  } else {
    write_exponent(o, g, prec, letter, 0);
  }
  return finish(o, width, left);
}

int str_fprint_double(FILE *file, const char *format, double value) {
  // The text is built in a buffer large enough for any precision the
  // formatter accepts and written out within 399 characters.
  char big[1400];
  char buf[400];
  buf[0] = '\0';
  const char *f = format;
  if (*f == '-') f++;
  int width = 0;
  while (*f >= '0' && *f <= '9') {
    if (width < 100000) width = width * 10 + (*f - '0');
    f++;
  }
  int n = -1;
  if (width < 500) n = str_format_double(big, format, nullptr, value);
  if (n >= 0) {
    std::strncpy(buf, big, sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
  }
  fputs(buf, file);
  return n;
}

namespace {

// from_chars over [b, e) (no leading '+'); a value beyond the range gives
// *overflow set and an infinity, one below it zero, as strtod gives them.
std::from_chars_result convert(const char *b, const char *e, double *v, bool *overflow) {
  *overflow = false;
  auto r = std::from_chars(b, e, *v, std::chars_format::general);
  if (r.ec != std::errc::result_out_of_range) return r;
  // Out of range: the decimal magnitude decides between the two ends. It is
  // the count of integer digits after leading zeros (or minus the zeros
  // after the point) plus the exponent.
  const char *p = b;
  bool neg = *p == '-';
  if (neg) p++;
  while (p < r.ptr && *p == '0') p++;
  long long mag = 0;
  while (p < r.ptr && *p >= '0' && *p <= '9') p++, mag++;
  if (mag == 0 && p < r.ptr && *p == '.') {
    p++;
    while (p < r.ptr && *p == '0') p++, mag--;
  }
  while (p < r.ptr && *p != 'e' && *p != 'E') p++;
  if (p < r.ptr) {
    p++;
    bool eneg = *p == '-';
    if (*p == '+' || *p == '-') p++;
    long long x = 0;
    for (; p < r.ptr; p++)
      if (x < 100000000) x = x * 10 + (*p - '0');
    mag += eneg ? -x : x;
  }
  *overflow = mag > 0;
  *v = *overflow ? HUGE_VAL : 0.0;
  if (neg) *v = -*v;
  return r;
}

}  // namespace

int str_parse_double_end(const char *text, double *value, const char **end) {
  const char *s = text;
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
  const char *num = *s == '+' ? s + 1 : s;
  double v = 0;
  bool overflow;
  auto r = convert(num, num + std::strlen(num), &v, &overflow);
  if (r.ec == std::errc::invalid_argument || (num != s && (*num == '+' || *num == '-'))) {
    *value = 0;
    if (end) *end = text;
    return 0;
  }
  *value = v;
  if (end) *end = r.ptr;
  return 1;
}

int str_parse_decimal(const char *text, size_t length, const char *letters, double *value) {
  const char *p = text, *e = text + length;
  // Most numbers are plain: from_chars reads all of them at once. Anything
  // it stops short of (another exponent letter, a bad character, an exponent
  // without digits) or would read beyond this syntax (inf, nan) takes the
  // scan below.
  {
    const char *b = p < e && *p == '+' ? p + 1 : p;
    const char *d = b < e && *b == '-' && b == p ? b + 1 : b;
    if (d < e && ((*d >= '0' && *d <= '9') || *d == '.')) {
      double v;
      bool overflow;
      auto r = convert(b, e, &v, &overflow);
      if (r.ec != std::errc::invalid_argument && r.ptr == e) {
        if (overflow) return STR_DECIMAL_OVERFLOW;
        *value = v;
        return STR_DECIMAL_OK;
      }
    }
  }
  // One sign; from_chars takes a '-' but no '+'.
  const char *start = p < e && *p == '+' ? p + 1 : p;
  if (p < e && (*p == '+' || *p == '-')) p++;
  bool digits = false;
  while (p < e && *p >= '0' && *p <= '9') p++, digits = true;
  if (p < e && *p == '.') {
    p++;
    while (p < e && *p >= '0' && *p <= '9') p++, digits = true;
  }
  const char *mark = nullptr;
  if (p < e && *p != '\0' && std::strchr(letters, *p)) {
    if (!digits) return STR_DECIMAL_NO_MANTISSA;
    mark = p++;
    if (p < e && (*p == '+' || *p == '-')) p++;
    if (!(p < e && *p >= '0' && *p <= '9')) return STR_DECIMAL_NO_EXPONENT;
    while (p < e && *p >= '0' && *p <= '9') p++;
  }
  if (p != e || !digits) return STR_DECIMAL_BAD;
  // from_chars knows 'e' and 'E' only: another exponent letter is replaced
  // in a copy (a numeral needing more than the buffer is long beyond use
  // and read through a heap copy).
  char small[128];
  char *copy = nullptr;
  const char *b = start;
  if (mark && *mark != 'e' && *mark != 'E') {
    size_t n = size_t(e - start);
    copy = n <= sizeof small ? small : static_cast<char *>(std::malloc(n));
    if (!copy) return STR_DECIMAL_BAD;
    std::memcpy(copy, start, n);
    copy[mark - start] = 'e';
    b = copy;
  }
  double v;
  bool overflow;
  convert(b, b + (e - start), &v, &overflow);
  if (copy && copy != small) std::free(copy);
  if (overflow) return STR_DECIMAL_OVERFLOW;
  *value = v;
  return STR_DECIMAL_OK;
}

int str_parse_double(const char *text, double *value) { return str_parse_double_end(text, value, nullptr); }

void lock_gdtoa_acquire(int n) { pthread_mutex_lock(&gdtoa_locks[n & 1]); }
void lock_gdtoa_release(int n) { pthread_mutex_unlock(&gdtoa_locks[n & 1]); }
