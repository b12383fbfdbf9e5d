// Error table and error reporting.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct ErrorEntry {
  int32_t code;
  const char *text;
};

// The table, ended by {0, "End of error table"} (not counted).
extern const ErrorEntry err_table[];
extern const int err_table_count;

constexpr int ERR_INDEX_SLOTS = 479;
constexpr int ERR_TEXT_BUFFER = 1024;

// Fills the 479 slots of a double-hashing index over the table.
void err_build_index(int32_t *index);
// Position of a code in the table through an index, or -1.
int err_index_lookup(const int32_t *index, int code);
// The text of a code (linear scan), or NULL.
const char *err_text(int code);
// "ZARNO Error %5d: <text>.\n" into buf (1024 bytes), the text's placeholders
// written as words of their kind ("<number>", "<value>", "<name>", ...), as
// it is printed without values. Returns buf, or NULL for an unknown code
// (then buf holds the "Unknown error code" line).
const char *err_format_message(Environment *env, int code, char *buf);
// Prints the message of a code with the entry it concerns, as one line
// "ZARNO Error %5d: <text> (<detail>).\n": the text's placeholder (if any)
// takes index, the detail is formatted from detail_fmt. Returns -code
// (already reported).
int err_report_entry(Environment *env, int code, long long index, const char *detail_fmt, ...)
    __attribute__((format(printf, 4, 5)));
// v clamped to 32 bits; prints 1810 on the error channel when it did not fit.
int32_t err_int_overflow(Environment *env, int64_t v);
// 1 when |code| >= 1000 (a failure rather than a solution status).
int err_is_error_code(int code);
