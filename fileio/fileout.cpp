// Text sink of the writers and the number forms of LP and MPS files.
#include "fileio/fileout.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/stream.h"

void fileout_puts(FileOut *out, const char *text) {
  if (out->stream) {
    if (io_puts(text, out->stream) < 0 && out->status == 0) out->status = ZRVERR_FILE_IO;
    return;
  }
  if (!out->mem) return;
  size_t n = strlen(text);
  int st = out->mem->reserve(out->mem->size + int64_t(n));
  if (st) {
    if (out->status == 0) out->status = st;
    return;
  }
  memcpy(out->mem->data + out->mem->size, text, n);
  out->mem->size += int64_t(n);
}

void fileout_printf(FileOut *out, const char *fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  fileout_puts(out, buf);
}

// Decimal digits (no trailing zeros) and exponent e of |v| = 0.d1d2... x 10^e,
// rounded to prec significant digits, or with prec 0 the fewest digits that
// read back as v (at most 17).
static int decimal_digits(double v, int prec, char *digits, int *e) {
  char tmp[64];
  auto r = prec > 0 ? std::to_chars(tmp, tmp + sizeof tmp, std::fabs(v), std::chars_format::scientific, prec - 1)
                    : std::to_chars(tmp, tmp + sizeof tmp, std::fabs(v), std::chars_format::scientific);
  *r.ptr = '\0';
  int n = 0;
  const char *p = tmp;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[n++] = *p;
  int x = *p == 'e' ? atoi(p + 1) : 0;
  while (n > 1 && digits[n - 1] == '0') --n;
  digits[n] = '\0';
  *e = x + 1;
  return n;
}

static void layout(char *buf, const char *digits, int n, int e, bool positional, const char *expletter,
                   bool plus_exp) {
  char *o = buf;
  if (positional) {
    if (e <= 0) {
      *o++ = '0';
      *o++ = '.';
      for (int i = 0; i < -e; ++i) *o++ = '0';
      for (int i = 0; i < n; ++i) *o++ = digits[i];
    } else {
      for (int i = 0; i < e; ++i) *o++ = i < n ? digits[i] : '0';
      if (n > e) {
        *o++ = '.';
        for (int i = e; i < n; ++i) *o++ = digits[i];
      }
    }
    *o = '\0';
    return;
  }
  *o++ = digits[0];
  if (n > 1) {
    *o++ = '.';
    for (int i = 1; i < n; ++i) *o++ = digits[i];
  }
  int x = e - 1;
  o += sprintf(o, "%s%c%d", expletter, x < 0 ? '-' : '+', x < 0 ? -x : x);
  (void)plus_exp;
}

int lpfile_format_number(char *buf, double v) {
  if (!std::isfinite(v)) {
    strcpy(buf, "?");
    return 1650;
  }
  if (v == 0.0) {
    strcpy(buf, "0");
    return 0;
  }
  char digits[32];
  int e;
  // The fewest digits that read back as the same double: a value of up to
  // 15 digits is written as those digits, any other one exactly.
  int n = decimal_digits(v, 0, digits, &e);
  layout(buf, digits, n, e, e >= -5 && e <= 15, "e", true);
  return 0;
}

int file_format_signed(char *buf, double v) {
  if (v < 0) {
    buf[0] = '-';
    return lpfile_format_number(buf + 1, -v);
  }
  return lpfile_format_number(buf, v);
}

int mps_format_short(char *buf, double x) {
  if (!std::isfinite(x)) {
    strcpy(buf, std::isnan(x) ? "NaN" : (x < 0 ? "-Infinity" : "Infinity"));
    return 1650;
  }
  int p;
  if ((x > -1e-99 && x < 0) || x <= -1e100) p = 5;
  else if (x >= 1e100 || (x > -1e-9 && x < 1e-99) || (x > -1e100 && x <= -1e10)) p = 6;
  else if ((x >= 1e11 && x < 1e100) || (x > -0.01 && x < 1e-9)) p = 7;
  else if (x > -0.1 && x < 0.01) p = 8;
  else if (x > -1 && x < 0.1) p = 9;
  else if ((x >= 0.1 && x < 1) || (x > -1e10 && x <= -1)) p = 10;
  else p = 11;
  char *o = buf;
  if (x < 0) *o++ = '-';
  if (x == 0.0) {
    strcpy(o, "0");
    return 0;
  }
  char digits[32];
  int e;
  int n = decimal_digits(x, p, digits, &e);
  int hi = x >= 0 ? 11 : 10;
  layout(o, digits, n, e, e >= -2 && e <= hi, "E", true);
  return 0;
}

