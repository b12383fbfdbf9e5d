#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "runtime/dblfmt.h"

namespace {

// A negative length means the format was refused and becomes the text "<-1>", so a refusal can be
// compared like any other result.
std::string fmt(const char *format, double v, int *status = nullptr) {
  char buf[1500];
  int n = str_format_double(buf, format, status, v);
  return n < 0 ? std::string("<-1>") : std::string(buf, static_cast<size_t>(n));
}

// The writers' number setting: 'e', compact exponent, positional for -5..n.
std::string num(double v, int n = 15, int *status = nullptr) {
  char buf[100];
  // With n = 15, exponents from -5 to 14 are written positionally. The length check runs on every
  // call, so each use of this helper also tests the return value.
  int len = str_format_double_ex(buf, 0, 0, 'e', 1, 0, v, 0, n, n, -5, 1, 1, status);
  EXPECT_EQ(static_cast<size_t>(len), std::string(buf).size());
  return buf;
}

}  // namespace

TEST(DoubleFormat, PrintfLikeCases) {
  // Exact ties go to the even digit: 2.5 gives 2 and 0.125 gives 0.12. 1.0005 and 2.0005 are not
  // ties, since their stored values lie just below and just above. A dot without digits means six
  // places here, unlike in printf.
  struct { const char *format; double value; const char *text; } cases[] = {
      {".3f", 1.0005, "1.000"},      {".3f", 2.0005, "2.001"},      {".2f", 0.125, "0.12"},
      {"10.2e", 12345.678, "  1.23e+04"}, {"-10g", 0.0001, "0.0001    "}, {"-10g", 0.00001, "1e-05     "},
      {"g", 100000, "100000"},       {"g", 1000000, "1e+06"},       {"f", 1.0, "1.000000"},
      {".f", 1.5, "1.500000"},       {".0f", 2.5, "2"},             {"e", 0.0, "0.000000e+00"},
      {"E", -1e-100, "-1.000000E-100"}, {"G", 1e-10, "1E-10"},       {".0e", 15, "2e+01"},
      {"g", -0.0, "-0"},             {".3g", 1234.5, "1.23e+03"},   {"-23.14e", 1e-9, "1.00000000000000e-09   "},
      {".17g", 0.1, "0.10000000000000001"}, {"f", 1e-7, "0.000000"}, {".2f", -0.001, "-0.00"},
  };
  for (auto &c : cases) EXPECT_EQ(fmt(c.format, c.value), c.text) << c.format << " " << c.value;
}

TEST(DoubleFormat, AgreesWithPrintfOnFiniteValues) {
  const char *formats[] = {"%.3f", "%12.5e", "%-9g", "%.15g", "%.1E", "%G", "%.0f", "%.10g"};
  double values[] = {0.1, 2.0 / 3, 123456789.0, 1e-300, 5e-324, 1.7976931348623157e308, -42.125, 9.9999999e-5, 0.5};
  for (const char *f : formats)
    for (double v : values) {
      // The longest result is the largest double with three decimals: 309 digits, a point and 3
      // more.
      char expect[1500];
      snprintf(expect, sizeof expect, f, v);
      EXPECT_EQ(fmt(f + 1, v), expect) << f << " " << v;
    }
}

TEST(DoubleFormat, InfiniteAndNan) {
  int status = -1;
  EXPECT_EQ(fmt("g", std::numeric_limits<double>::infinity(), &status), "Infinity");
  EXPECT_EQ(status, 1650);
  EXPECT_EQ(fmt("f", -std::numeric_limits<double>::infinity()), "-Infinity");
  EXPECT_EQ(fmt("e", std::nan("")), "NaN");
  // The writer setting gives "?" for infinity where the printf-like call spells it out, but both
  // report status 1650.
  EXPECT_EQ(num(std::numeric_limits<double>::infinity(), 15, &status), "?");
  EXPECT_EQ(status, 1650);
  EXPECT_EQ(fmt("q", 1.0), "<-1>");
}

TEST(DoubleFormat, WriterNumberSetting) {
  int status = -1;
  EXPECT_EQ(num(0.000123, 15, &status), "0.000123");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(num(1234567), "1234567");
  EXPECT_EQ(num(0.5), "0.5");
  EXPECT_EQ(num(100), "100");
  EXPECT_EQ(num(1e20), "1e+20");
  EXPECT_EQ(num(1.5e-7), "1.5e-7");
  EXPECT_EQ(num(2.5e-100), "2.5e-100");
  EXPECT_EQ(num(1e100), "1e+100");
  EXPECT_EQ(num(100000), "100000");
  EXPECT_EQ(num(0), "0");
  EXPECT_EQ(num(-0.1), "-0.1");
  // 1e14 has exponent 14 and stays positional; 1e15 reaches the bound of 15 and switches to
  // exponent form.
  EXPECT_EQ(num(1e14), "100000000000000");
  EXPECT_EQ(num(1e15), "1e+15");
  EXPECT_EQ(num(1e16), "1e+16");
  // Fixed-width field of the fixed-format writer: exponent digits and width.
  char buf[40];
  EXPECT_EQ(str_format_double_ex(buf, 0, 1, 'E', 1, 0, 12345.0, 12, 3, 11, -2, 1, 0, nullptr), 12);
  EXPECT_STREQ(buf, "    1.234E+4");  // an exact tie rounds to even
  EXPECT_EQ(str_format_double_ex(buf, 1, 0, 'e', 0, 1, 2.0 / 3, 8, 2, 0, 0, 1, 0, nullptr), 8);
  EXPECT_STREQ(buf, "0.67    ");
}

TEST(DoubleParse, LikeStrtodInTheCLocale) {
  double v = -1;
  // Text without a number returns 0 and still stores 0.0, replacing the -1 set above.
  EXPECT_EQ(str_parse_double("abc", &v), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(str_parse_double("1.5x", &v), 1);
  EXPECT_EQ(v, 1.5);
  EXPECT_EQ(str_parse_double("  +2e3", &v), 1);
  EXPECT_EQ(v, 2000.0);
  EXPECT_EQ(str_parse_double("-0.1", &v), 1);
  EXPECT_EQ(v, -0.1);
  EXPECT_EQ(str_parse_double("1e400", &v), 1);
  EXPECT_TRUE(std::isinf(v));
  EXPECT_EQ(str_parse_double("-1e-400", &v), 1);
  EXPECT_EQ(v, 0.0);
  // Negative zero compares equal to 0.0, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(v));
  EXPECT_EQ(str_parse_double("+-1", &v), 0);
  // An exponent letter without digits is not used, and the number ends before it.
  EXPECT_EQ(str_parse_double("1e", &v), 1);
  EXPECT_EQ(v, 1.0);
  // Round trip of the writer's format.
  for (double x : {1e-9, 0.1, 1.0 / 3, 6.02214076e23, 5e-324}) {
    char buf[64];
    // Seventeen significant digits identify a double uniquely, so exact equality is right.
    snprintf(buf, sizeof buf, "%.17g", x);
    EXPECT_EQ(str_parse_double(buf, &v), 1);
    EXPECT_EQ(v, x);
  }
}
