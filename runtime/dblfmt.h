// Correctly rounded, locale-independent formatting and parsing of doubles.
#pragma once
#include <cstddef>
#include <cstdio>

// General formatter. fixed: n digits after the point (else n significant
// digits, or with exp_digits set 1 + n digits in exponent notation with
// exactly n after the point). Positional notation is used when fixed is set or
// when lower <= p <= upper (p: decimal-point position of 0.d1d2... x 10^p).
// Writes the text with a NUL and returns its length; *status is 0, or 1650
// for an infinite or not-a-number value ("?" with the marker flag, else
// "Infinity" / "NaN").
int str_format_double_ex(char *out, int fixed, int exp_digits, char letter, int compact, int left_justify,
                         double value, int min_width, int n, int upper, int lower, int sign, int marker,
                         int *status);
// printf-like conversion of one double: [-][width][.precision](e|E|f|g|G).
// Returns the length, or -1 (nothing written) for another conversion letter.
int str_format_double(char *out, const char *format, int *status, double value);
int str_fprint_double(FILE *file, const char *format, double value);
// Every reader converts number text to doubles through the functions below,
// all on std::from_chars: correctly rounded, so that a value written with
// enough digits reads back as the same double.

// Parses a number as strtod does in the C locale; 1 when any character was
// consumed (the value is stored), else 0 (0 stored).
int str_parse_double(const char *text, double *value);
// Same, also giving the end of the number.
int str_parse_double_end(const char *text, double *value, const char **end);

// Outcomes of str_parse_decimal.
enum StrDecimalStatus {
  STR_DECIMAL_OK = 0,
  STR_DECIMAL_BAD = 1,          // not a number of the syntax below
  STR_DECIMAL_NO_MANTISSA = 2,  // an exponent letter with no digit before it
  STR_DECIMAL_NO_EXPONENT = 3,  // an exponent letter (and sign) without digits
  STR_DECIMAL_OVERFLOW = 4,     // beyond the largest finite double
};
// Parses all of text[0, length) as a decimal numeral: an optional sign,
// digits with at most one point (at least one digit), then optionally an
// exponent letter among `letters` (for instance "eE", or "eEdD" where D
// marks an exponent too), an optional sign and digits. Values below the
// range give zero or a subnormal, as the nearest double. *value is written
// only on STR_DECIMAL_OK.
int str_parse_decimal(const char *text, size_t length, const char *letters, double *value);

void lock_gdtoa_acquire(int n);
void lock_gdtoa_release(int n);
