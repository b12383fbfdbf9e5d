// The text solution report: a fixed-column listing of a basic solution
// (header, one line per row with the objective row first, one line per
// column), with marks for alternative optima ("A") and infeasibilities
// ("**"). The generator computes every value and hands the text to a
// formatter, so other layouts can reuse it; the text file form supplies the
// formatter of the fixed columns.
// Callers: the exported ZRVtxtsolwrite (through the operation table).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

// Limits that do not exist reach the line operation as these two numbers.
constexpr double REPORT_NO_LOWER = -1.01e75;
constexpr double REPORT_NO_UPPER = 1.01e75;

// The five formatting operations of a report and their context.
struct ReportFormatter {
  void (*header)(Environment *env, Problem *lp, void *ctx);
  void (*rows_heading)(void *ctx);
  void (*columns_heading)(void *ctx);
  void (*line)(void *ctx, char mark, int64_t number, const char *name, const char *status, double first,
               double second, double lower, double upper, double last);
  void (*blank_line)(void *ctx);
  void *ctx;
};

// Generates the report of lp's basic solution through the formatter. 0,
// 1002, 1009, 1261 without a basic solution, 1001, or a query's status
// (negative when already printed).
int rw_write_solution_report(Environment *env, Problem *lp, const ReportFormatter *fmt);

// Writes the text report to a named file (compression by suffix, the
// environment's file encoding). 1261 without a basic solution (no file is
// created), 1421 without a file name, -1422 printed when it cannot be
// created, else the report's or the close status.
int rw_txtsolwrite(Environment *env, Problem *lp, const char *filename);
