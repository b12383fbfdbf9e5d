// Field layer: correctly rounded numbers, integer limits, token cuts, lines,
// sorted lookups and fixed-width fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fileio/mpsfield.h"
#include "file_test_util.h"

namespace {

// Runs the field parsers straight on literal text, without a model file around them. A test opens
// an environment to receive messages and, where it parses text, fills the 256-entry character
// table below that the parsers take as an argument. Parsers answer by status, 0 or a negative
// code, and hand the value back through a pointer, so values are compared only after a status of
// 0. Tokens and lines work on buffers the test owns, with warning and line counters that keep
// running from call to call.
struct Classes {
  unsigned char cc[256];
  Classes() { mps_init_char_classes(cc); }
};

TEST(FieldLayer, NumberValues) {
  TestEnv t;
  Classes c;
  struct Case {
    const char *text;
    int status;
    double value;
  } cases[] = {
      {"", 0, 0.0},      {"+", -1434, 0},      {"-", -1434, 0},      {".", -1434, 0},
      {"-.", -1434, 0},  {"e5", -1434, 0},     {"1.5d3", 0, 1500.0}, {"-2.25", 0, -2.25},
      {"12", 0, 12.0},   {"1E37", 0, 0.0},     {" 1", -1434, 0},     {"1,5", -1434, 0},
      {"1.2.3", -1434, 0}, {"1e", -1434, 0},   {"3e-2", 0, 0.03},    {"abc", -1434, 0},
      {"1e-", -1434, 0}, {"5.", 0, 5.0},       {".5e1", 0, 5.0},
  };
  for (const Case &k : cases) {
    double v = -99;
    int st = mps_parse_number(t.env, k.text, c.cc, 7, &v);
    EXPECT_EQ(st, k.status) << k.text;
    // The 0.0 beside 1E37 in the table is not an expected result: for that text only the status
    // counts.
    if (st == 0 && strcmp(k.text, "1E37") != 0) { EXPECT_EQ(v, k.value) << k.text; }
  }
}

// Numbers are the nearest double to their text, whatever their length and
// exponent letter (a digit-by-digit sum or a power formed by products is off
// by a unit in the last place for many of them).
TEST(FieldLayer, NumbersAreCorrectlyRounded) {
  TestEnv t;
  Classes c;
  // Values are compared exactly, since a tolerance would hide an error in the last place. The tie
  // case 9007199254740993 is 2^53 + 1, midway between 2^53 and 2^53 + 2.
  struct Case {
    const char *text;
    double value;
  } cases[] = {
      {"1e25", 1e25},
      {"1e33", 1e33},
      {"0.1", 0.1},
      {"0.39166573353688694", 0.39166573353688694},
      {"+1.5D-3", 1.5e-3},
      {"2.5d+300", 2.5e300},
      {"4.9406564584124654e-324", 5e-324},
      {"-1.7976931348623157e308", -1.7976931348623157e308},
      // Exactly halfway between two doubles: ties to even.
      {"9007199254740993", 9007199254740992.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.000000000000000000000000000000000000000000001e45", 1.0},
  };
  for (const Case &k : cases) {
    double v = 0;
    ASSERT_EQ(mps_parse_number(t.env, k.text, c.cc, 1, &v), 0) << k.text;
    EXPECT_EQ(v, k.value) << k.text;
  }
}

TEST(FieldLayer, NumbersBeyondExponent37ReadBack) {
  // Writers print any finite double; the reader accepts the whole range.
  TestEnv t;
  Classes c;
  double v;
  ASSERT_EQ(mps_parse_number(t.env, "1e38", c.cc, 1, &v), 0);
  // The quotient makes the tolerance relative; an absolute 1e-15 would accept even 0 for the
  // -2.5e-40 below.
  EXPECT_NEAR(v / 1e38, 1.0, 1e-15);
  ASSERT_EQ(mps_parse_number(t.env, "-2.5e-40", c.cc, 1, &v), 0);
  EXPECT_NEAR(v / -2.5e-40, 1.0, 1e-15);
  // Just under the largest double, 1.7976931348623157e308; one more in the last digit given here
  // would overflow.
  ASSERT_EQ(mps_parse_number(t.env, "1.79769313486e308", c.cc, 1, &v), 0);
  EXPECT_TRUE(std::isfinite(v));
  // Well-formed text whose value is too large has its own status, distinct from the -1434 of
  // malformed text.
  EXPECT_EQ(mps_parse_number(t.env, "1e309", c.cc, 1, &v), -1435);
  EXPECT_EQ(mps_parse_number(t.env, "1e99999999999999", c.cc, 1, &v), -1435);
  // A zero mantissa stays zero whatever the exponent, so 999 is no overflow here.
  ASSERT_EQ(mps_parse_number(t.env, "0e999", c.cc, 1, &v), 0);
  EXPECT_EQ(v, 0.0);
}

TEST(FieldLayer, Integers) {
  TestEnv t;
  Classes c;
  // Integer fields also take real notation: 1e3 gives 1000, and a fraction is cut toward zero, so
  // -2.9 gives -2 and not -3.
  struct Case {
    const char *text;
    int status;
    int32_t value;
  } cases[] = {{"2147483647", 0, 2147483647}, {"2147483648", -1434, 0}, {"-2147483648", 0, INT32_MIN},
               {"0", 0, 0},  {"012", 0, 12}, {"007", 0, 7}, {"1e3", 0, 1000}, {"2.9", 0, 2}, {"-2.9", 0, -2},
               {"+", -1434, 0}, {"-", -1434, 0}, {"x1", -1434, 0}};
  for (const Case &k : cases) {
    int32_t v = -5;
    EXPECT_EQ(mps_parse_int(t.env, k.text, c.cc, 1, 1, &v), k.status) << k.text;
    if (k.status == 0) { EXPECT_EQ(v, k.value) << k.text; }
  }
  int32_t v;
  // The same text gave 12 above with 1 as the fifth argument; with 0 the leading zero is refused.
  EXPECT_EQ(mps_parse_int(t.env, "012", c.cc, 1, 0, &v), -1434);
  int64_t w;
  // Needs all 63 bits: passing through a double would round it to 2^63, which no longer fits.
  EXPECT_EQ(mps_parse_int64(t.env, "9223372036854775807", c.cc, 1, 1, &w), 0);
  EXPECT_EQ(w, INT64_MAX);
  EXPECT_EQ(mps_parse_int64(t.env, "1e19", c.cc, 1, 1, &w), -1434);
}

TEST(FieldLayer, TokensAreCutOnWholeCharactersAndCounted) {
  TestEnv t;
  Classes c;
  std::string longname(300, 'a');
  std::string line = "  " + longname + " next";
  char tok[256];
  int64_t warns = 0;
  const char *p = mps_get_name_token(t.env, line.c_str(), tok, c.cc, 1, &warns);
  EXPECT_EQ(strlen(tok), 255u);
  EXPECT_EQ(warns, 1);
  // The rest of the cut name is consumed too; otherwise its last 45 letters would be read as the
  // next field.
  EXPECT_STREQ(p, " next");
  // A two-byte character straddling byte 255 is dropped whole.
  std::string u = std::string(254, 'b') + "\xC3\xA9" + "zz";
  // 254 bytes plus the two-byte character make 256, one more than the 255 that fit before the
  // terminator.
  mps_get_name_token(t.env, u.c_str(), tok, c.cc, 1, &warns);
  EXPECT_EQ(strlen(tok), 254u);
  EXPECT_EQ(warns, 2);
  char pair[3];
  mps_get_pair_token(t.env, " UPX", pair, c.cc, 1, &warns);
  EXPECT_STREQ(pair, "UP");
  EXPECT_EQ(warns, 3);
  // An empty token leaves the position after the white space.
  p = mps_get_name_token(t.env, "   \n", tok, c.cc, 1, &warns);
  EXPECT_STREQ(tok, "");
  EXPECT_STREQ(p, "");
}

TEST(FieldLayer, LinesSkipCommentsAndCountPhysicalLines) {
  TestEnv t;
  Classes c;
  // The first three lines are skipped but counted, so the first line returned is number 4. A star
  // marks a comment only in the first column.
  std::string text = "* comment\n \t \r\n\x1A junk\n *not a comment\nNAME x";
  FileLineSource src;
  src.mem = text.data();
  src.mem_len = int64_t(text.size());
  char *buf = static_cast<char *>(malloc(MPS_LINE_BUFFER));
  uint64_t line = 0;
  int st = 0;
  ASSERT_EQ(mps_read_line(t.env, &src, buf, c.cc, &line, &st), 1);
  EXPECT_STREQ(buf, " *not a comment\n");
  EXPECT_EQ(line, 4u);
  ASSERT_EQ(mps_read_line(t.env, &src, buf, c.cc, &line, &st), 1);
  EXPECT_STREQ(buf, "NAME x");  // last line without a newline is whole
  EXPECT_EQ(line, 5u);
  // End of input and failure both return 0; only the status tells them apart, as the overlong line
  // below shows.
  EXPECT_EQ(mps_read_line(t.env, &src, buf, c.cc, &line, &st), 0);
  EXPECT_EQ(st, 0);
  // Too long a line: the 40039th character must be the newline.
  std::string ok(40038, 'a');
  ok += "\n";
  std::string bad(40039, 'a');
  bad += "\n";
  // The longest accepted line comes first, so the failure can only come from the one extra
  // character in the second.
  std::string both = ok + bad;
  FileLineSource s2;
  s2.mem = both.data();
  s2.mem_len = int64_t(both.size());
  line = 0;
  EXPECT_EQ(mps_read_line(t.env, &s2, buf, c.cc, &line, &st), 1);
  EXPECT_EQ(mps_read_line(t.env, &s2, buf, c.cc, &line, &st), 0);
  EXPECT_EQ(st, -1465);
  free(buf);
}

TEST(FieldLayer, SortedLookupAndFixedFields) {
  TestEnv t;
  const char *raw[] = {"delta", "alpha", "charlie", "bravo", "alpha"};
  char *names[5];
  for (int i = 0; i < 5; ++i) names[i] = const_cast<char *>(raw[i]);
  int32_t idx[5] = {0, 1, 2, 3, 4};
  // Only idx is reordered; names stays in place. A lookup therefore returns the original position:
  // charlie gives 2, although it is fourth in sorted order.
  mps_sort_names(5, names, idx, nullptr);
  for (int i = 1; i < 5; ++i) EXPECT_LE(strcmp(names[idx[i - 1]], names[idx[i]]), 0);
  EXPECT_EQ(mps_lookup_name(t.env, names, "charlie", idx, 5), 2);
  EXPECT_EQ(mps_lookup_name(t.env, names, "delta", idx, 5), 0);
  EXPECT_EQ(mps_lookup_name(t.env, names, "echo", idx, 5), -1);
  EXPECT_EQ(mps_lookup_name(t.env, names, nullptr, idx, 5), -1);
  // With alpha stored at 1 and 4, either index is a valid answer, so the name is compared instead.
  EXPECT_EQ(strcmp(names[mps_lookup_name(t.env, names, "alpha", idx, 5)], "alpha"), 0);

  char field[16];
  mps_copy_fixed_field("abc", 8, field, nullptr);
  EXPECT_STREQ(field, "abc     ");
  // The two-byte character would fill bytes 8 and 9 of an 8-byte field, so it is dropped and a
  // blank pads the gap.
  mps_copy_fixed_field("abcdefg\xC3\xA9", 8, field, nullptr);
  EXPECT_STREQ(field, "abcdefg ");
  EXPECT_EQ(mps_name_width(123456789, nullptr, nullptr), 10);
  EXPECT_EQ(mps_name_width(99, nullptr, nullptr), 8);
}

TEST(FieldLayer, IndicatorVariablesBecomeBinary) {
  TestEnv t;
  const char *raw[] = {"a", "b", "c"};
  char *names[3];
  for (int i = 0; i < 3; ++i) names[i] = const_cast<char *>(raw[i]);
  char ctype[] = {'C', 'C', 'C'};
  double lb[] = {0, 1, 2}, ub[] = {1e20, 1, 5};
  // Column 0 is listed twice: a repeated indicator must be harmless, with the bound already
  // lowered from 1e20 to 1 by the time it comes round again.
  int32_t ind[] = {2, 0, 1, 0};
  ASSERT_EQ(mps_check_indicator_vars(t.env, names, ind, 4, ctype, lb, ub), 0);
  EXPECT_EQ(ctype[0], 'B');
  EXPECT_EQ(ub[0], 1.0);
  EXPECT_EQ(ctype[1], 'C');  // fixed at 1: left alone
  EXPECT_EQ(ctype[2], 'B');  // [2, 5] kept with warnings
  EXPECT_EQ(lb[2], 2.0);
  EXPECT_EQ(ub[2], 5.0);
}

}  // namespace
