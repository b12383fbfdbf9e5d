// Output side of the model writers: a text sink on a stream or a memory
// buffer, and the number forms of the LP and MPS files.
#pragma once
#include <cstdint>

#include "sav/filebuf.h"
#include "runtime/core.h"

struct FileOut {
  Stream *stream = nullptr;  // when set, text goes to the stream
  FileVec<char> *mem = nullptr;  // otherwise appended here (no NUL kept)
  int status = 0;  // first failure
};

void fileout_puts(FileOut *out, const char *text);
void fileout_printf(FileOut *out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Magnitude of v with at most 15 significant digits, trailing zeros dropped:
// positional for decimal exponents -5..15 of 0.d1d2.. x 10^e, else
// d1[.ddd]e(+|-)x. Non-finite values give "?" and 1650. Returns the status.
int lpfile_format_number(char *buf, double v);
// Signed form of the above ("-" prefix for a negative value).
int file_format_signed(char *buf, double v);
// The short 12-character MPS form ("%12s" text before alignment).
int mps_format_short(char *buf, double v);
