// Exact layouts of the writers: numbers, LP labels and wrapping, name
// conforming, bound lines, type sections and sets; MPS fields, markers and
// bound records.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "fileio/lpwrite.h"

namespace {

TEST(WriteLayout, NumberForms) {
  // The rows stand on both sides of each switch of form: 15 digits are written out but 1e15 gets
  // an exponent, and 0.000001 is plain but 1e-7 isn't. Exponents aren't padded to two digits, and
  // 0.1 appears without the noise digits a fixed 17-digit format would show.
  struct Case {
    double v;
    const char *text;
  } cases[] = {{0.1, "0.1"},        {1e15, "1e+15"},       {123456789012345678.0, "1.2345678901234568e+17"},
               {1e-6, "0.000001"},  {1e-7, "1e-7"},        {2.5, "2.5"},
               {1500, "1500"},      {123456789012345.0, "123456789012345"}, {1e100, "1e+100"},
               {1.0 / 3.0, "0.3333333333333333"}};
  for (const Case &k : cases) {
    char buf[64];
    EXPECT_EQ(lpfile_format_number(buf, k.v), 0);
    EXPECT_STREQ(buf, k.text) << k.v;
  }
  char buf[64];
  // 0.0 / 0.0 is NaN, which has no text form in the file. The caller gets status 1650, and the
  // buffer still holds a valid string, "?".
  EXPECT_EQ(lpfile_format_number(buf, 0.0 / 0.0), 1650);
  EXPECT_STREQ(buf, "?");
  EXPECT_EQ(mps_format_short(buf, 1.5), 0);
  EXPECT_STREQ(buf, "1.5");
  // The short MPS form writes the exponent with a capital E, unlike the LP form above.
  EXPECT_EQ(mps_format_short(buf, 1e12), 0);
  EXPECT_STREQ(buf, "1E+12");
}

// A model given as text (LP or MPS) written by a writer.
template <class Opt>
std::string rewrite(Environment *env, const std::string &text, bool lp_text, const Opt &opt,
                    int (*writer)(Environment *, const ModelView *, FileOut *, const Opt *)) {
  ReadModel m;
  // The parser follows lp_text alone, not the writer. EXPECT is used because ASSERT returns
  // without a value and can't stand in a function that returns a string.
  EXPECT_EQ(lp_text ? read_lp_text(env, text, &m) : read_mps_text(env, text, &m), 0) << text;
  int st;
  std::string out = written(env, m, opt, writer, &st);
  EXPECT_EQ(st, 0);
  // The text is already a separate string, so the model can be released before returning.
  readmodel_free(&m);
  return out;
}

// Goes from LP text to LP text, so a difference from the input comes from the writer's layout or
// from the mode.
std::string lp_of(Environment *env, const std::string &text, int mode = LPW_NAMES) {
  LpWriteOptions opt;
  opt.mode = mode;
  return rewrite(env, text, true, opt, lpfile_write_view);
}

// MPS in and MPS out. A long_numbers of 0 selects the short number form, which allows two entries
// on a line.
std::string mps_of(Environment *env, const std::string &text, int long_numbers) {
  MpsWriteOptions opt;
  opt.long_numbers = long_numbers;
  return rewrite(env, text, false, opt, mps_write_view);
}

// Line ends are dropped, and the newline at the end of the text adds no empty last line.
std::vector<std::string> lines_of(const std::string &s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

TEST(WriteLayout, LpRowsLabelsAndWrapping) {
  TestEnv t;
  std::string text = "Minimize\n obj: 2 x1 + x2 + 0 x5\nSubject To\n c1: 2 x1 + x2 >= 2\n cap_long: x1 - x3 = 0\n";
  text += " big:";
  // Forty terms make about 390 characters, far more than one line of under 80 can take, so the row
  // has to wrap several times.
  for (int k = 0; k < 40; ++k) text += " + 1.5 y" + std::to_string(k);
  text += " <= 7\nEnd\n";
  std::string out = lp_of(t.env, text);
  auto ls = lines_of(out);
  EXPECT_EQ(ls[0], "\\ENCODING=ISO-8859-1");
  // x5 stands in no row, so its zero term is kept; leaving it out would drop the column from the
  // expressions. The objective's label isn't padded.
  EXPECT_NE(out.find("\n obj: 2 x1 + x2 + 0 x5\n"), std::string::npos) << out;
  // Row labels are filled up to 10 characters: " c1:" gets six blanks, and " cap_long:" is exactly
  // that wide already.
  EXPECT_NE(out.find("\n c1:       2 x1 + x2 >= 2\n"), std::string::npos) << out;
  // A lone = is set to the width of >= and <=, which explains the two blanks before it.
  EXPECT_NE(out.find("\n cap_long: x1 - x3  = 0\n"), std::string::npos) << out;
  for (const std::string &l : ls) EXPECT_LT(l.size(), 80u) << l;
  size_t wraps = 0;
  for (const std::string &l : ls)
    if (l.rfind(std::string(10, ' ') + " + 1.5 y", 0) == 0) ++wraps;  // continuation lines: label width 10
  EXPECT_GT(wraps, 2u);
}

TEST(WriteLayout, LpNamesAreConformedAsASet) {
  TestEnv t;
  std::string out = lp_of(t.env, "Minimize\n obj: x + z\nSubject To\n c1: x + z >= 1\nEnd\n");
  // Names that are already legal stay as they are, without the # suffix.
  EXPECT_EQ(out.find('#'), std::string::npos);
  // An MPS file may carry names the LP format cannot: the whole set is renamed.
  ReadModel m;
  // x+y would read as a sum in an LP file, and a name starting with e can be taken for an
  // exponent.
  ASSERT_EQ(read_mps_text(t.env, "NAME n\nROWS\n N obj\n L energy\nCOLUMNS\n x+y obj 1 energy 1\n z energy 1\nENDATA\n",
                          &m),
            0);
  ModelView v;
  modelview_from_readmodel(&v, &m);
  FileVec<char> buf;
  FileOut o;
  // Setting mem sends the output to the buffer in memory. It is taken with its size below, since
  // nothing here promises a terminating zero.
  o.mem = &buf;
  ASSERT_EQ(lpfile_write_view(t.env, &v, &o, nullptr), 0);
  std::string s(buf.data, size_t(buf.size));
  // The + becomes p and each column gets its index as a suffix. z is legal but is renamed with the
  // rest, so the suffixes keep the names distinct.
  EXPECT_NE(s.find(" xpy#0 + z#1"), std::string::npos) << s;
  // Rows are numbered on their own, again from 0, and the underscore moves the e away from the
  // start.
  EXPECT_NE(s.find(" _energy#0:"), std::string::npos) << s;
  EXPECT_NE(t.warnings.find("Output names have been modified to conform to LP format"), std::string::npos);
  readmodel_free(&m);
}

TEST(WriteLayout, LpBoundsTypesAndSets) {
  TestEnv t;
  // Each column has a different kind of bound: x1 free, x2 with an upper bound only, x3 with both,
  // x4 with a lower one, x5 without a lower one, x6 fixed, x7 general with default bounds, b
  // binary and n a free general.
  std::string out = lp_of(t.env,
                          "Minimize\n obj: x1 + x2 + x3 + x4 + x5 + x6 + x7 + b + n\nSubject To\n"
                          " c: x1 + x2 + x3 + x4 + x5 + x6 + x7 + b + n >= 1\nBounds\n x1 free\n x2 <= 4\n"
                          " -2 <= x3 <= 8\n x4 >= 1\n -inf <= x5 <= -1\n x6 = 2.5\n n free\n"
                          "Generals\n x7 n\nBinaries\n b\nSOS\n s1: S1 :: x1:1 x2:2 x3:3\nEnd\n");
  // Names start in the same column where the lower bound is short enough, hence the six blanks
  // before x1. x7 gets its default >= 0 spelled out, and b its 0 and 1 although it is also listed
  // under Binaries.
  const char *expect[] = {"      x1 Free",    " 0 <= x2 <= 4", "-2 <= x3 <= 8", "      x4 >= 1",
                          " -Inf <= x5 <= -1", "      x6 = 2.5", "      x7 >= 0", " 0 <= b <= 1",
                          "      n Free",     "Binaries",      " b",            "Generals",
                          " x7 n",            "SOS",           " s1: S1 ::  x1 : 1  x2 : 2  x3 : 3"};
  auto ls = lines_of(out);
  for (const char *e : expect) {
    bool found = false;
    // Whole lines are compared, so blanks count, but the order of the lines isn't checked.
    for (const std::string &l : ls) found = found || l == e;
    EXPECT_TRUE(found) << e << "\n" << out;
  }
  // Generic mode ignores the model's names: cost becomes obj, a becomes x1 and row becomes c1.
  std::string rlp = lp_of(t.env, "Minimize\n cost: 3 a\nSubject To\n row: a >= 1\nEnd\n", LPW_GENERIC);
  EXPECT_NE(rlp.find(" obj: 3 x1"), std::string::npos) << rlp;
  EXPECT_NE(rlp.find(" c1: x1 >= 1"), std::string::npos) << rlp;
}

TEST(WriteLayout, MpsFieldsMarkersAndBounds) {
  TestEnv t;
  ReadModel m;
  // The model is read from LP and written as MPS, so features with different forms in the two
  // formats must be translated: the objective constant, the integer column, the semi-continuous
  // one and a negative upper bound.
  ASSERT_EQ(read_lp_text(t.env,
                         "Minimize\n obj: x + i + s + f + 3\nSubject To\n c1: x + i + s + f >= 2\n c2: x - i <= 4\n"
                         "Bounds\n 2 <= s <= 10\n f free\n x <= -1\nGenerals\n i\nSemi-Continuous\n s\nEnd\n",
                         &m),
            0);
  ModelView v;
  modelview_from_readmodel(&v, &m);
  FileVec<char> buf;
  FileOut o;
  o.mem = &buf;
  ASSERT_EQ(mps_write_view(t.env, &v, &o, nullptr), 0);
  std::string s(buf.data, size_t(buf.size));
  // The constant +3 becomes a right-hand side of -3 on obj, because MPS subtracts it there. Names
  // are padded to 8 characters, so trailing blanks belong to the expected text. The two markers
  // enclose the integer column i.
  const char *expect[] = {
      "* ENCODING=ISO-8859-1",
      "ROWS",
      " N  obj     ",
      " G  c1      ",
      "    MARK0000  'MARKER'                 'INTORG'",
      "    MARK0001  'MARKER'                 'INTEND'",
      "    rhs       obj                            -3",
      " LI bnd       i                               0",
      " SC bnd       s                              10",
      " LO bnd       s                               2",
      " FR bnd       f       ",
      " LO bnd       x                               0",  // lower 0 with a negative upper bound
      " UP bnd       x                              -1",
      "ENDATA",
  };
  auto ls = lines_of(s);
  for (const char *e : expect) {
    bool found = false;
    for (const std::string &l : ls) found = found || l == e;
    EXPECT_TRUE(found) << "[" << e << "]\n" << s;
  }
  readmodel_free(&m);
}

TEST(WriteLayout, AnnotatedColumnNames) {
  TestEnv t;
  std::string out = lp_of(t.env,
                          "Minimize\n obj: a + b + c\nSubject To\n r: a + b + c >= 1\nBounds\n -2.5 <= b <= 10\n"
                          " c <= 1e-7\nGenerals\n b\nEnd\n",
                          LPW_ANNOTATED);
  // The name is the type letter, the column's position from 1 and its bounds.
  EXPECT_NE(out.find("C1(0,Inf)"), std::string::npos) << out;
  // A minus sign would be an operator within an LP name, so -2.5 appears as ~2.5. The exponent of
  // 1e-7 below is changed in the same way, and there it has two digits.
  EXPECT_NE(out.find("I2(~2.5,10)"), std::string::npos) << out;
  EXPECT_NE(out.find("C3(0,1e~07)"), std::string::npos) << out;
}

// The lines of a file from the header named to the next header.
std::vector<std::string> section(const std::string &file, const std::string &header) {
  std::vector<std::string> out;
  // Becomes true at the wanted header, which must match the whole line, and ends the loop at the
  // next header. An absent header gives an empty result.
  bool in = false;
  for (const std::string &l : lines_of(file)) {
    // Data lines start with a blank and headers don't; that alone tells them apart.
    if (!l.empty() && l[0] != ' ') {
      if (in) break;
      in = l == header;
    } else if (in) {
      out.push_back(l);
    }
  }
  return out;
}

TEST(WriteLayout, MpsShortNumbersPairEntries) {
  TestEnv t;
  // x has three entries, y two, z and w one each, which covers full pairs as well as runs that end
  // on a single entry.
  std::string model =
      "NAME p\nROWS\n N obj\n L c1\n G c2\n E c3\nCOLUMNS\n"
      " x obj 1 c1 2\n x c2 3\n y c1 1 c3 -1\n z obj 5\n w c3 4\n"
      "RHS\n rhs obj 5 c1 10\n rhs c2 1 c3 10\nRANGES\n rng c1 4 c3 -4\n rng c2 -3\nENDATA\n";
  // Short numbers and names of at most 8 bytes: two entries a line in the
  // fields of columns 5-12, 15-22, 25-36, 40-47 and 50-61. The objective
  // entry and the matrix entries of a column pair up; RHS and RANGES pair
  // across the section; a run ending on its first entry closes the line.
  std::string out = mps_of(t.env, model, 0);
  auto cols = section(out, "COLUMNS");
  // Pairs don't cross columns: c2 is left alone on x's second line, although y follows with more
  // entries.
  std::vector<std::string> want_cols = {
      "    x         obj                  1   c1                   2",
      "    x         c2                   3",
      "    y         c1                   1   c3                  -1",
      "    z         obj                  5",
      "    w         c3                   4",
  };
  EXPECT_EQ(cols, want_cols) << out;
  std::vector<std::string> want_rhs = {
      "    rhs       obj                  5   c1                  10",
      "    rhs       c2                   1   c3                  10",
  };
  EXPECT_EQ(section(out, "RHS"), want_rhs) << out;
  // Ranges come out in row order c1, c2, c3, not in the order of the input. The sign of c2's range
  // has no meaning on a G row, so -3 is written as 3.
  std::vector<std::string> want_rng = {
      "    rng       c1                   4   c2                   3",
      "    rng       c3                   4",
  };
  EXPECT_EQ(section(out, "RANGES"), want_rng) << out;

  // One name of 9 bytes widens every field and stops the pairing; long
  // numbers never pair.
  std::string wide = model;
  // Replaces w in its only entry; the new name w23456789 has 9 bytes, one more than the narrow
  // field holds.
  wide.replace(wide.find(" w c3"), 5, " w23456789 c3");
  // The first text is unpaired because of the name and the second because of the numbers, and both
  // must give the same line counts.
  for (const std::string &f : {mps_of(t.env, wide, 0), mps_of(t.env, model, 1)}) {
    // One line per entry: 3 for x, 2 for y and 1 each for z and w make 7, followed by 4 right-hand
    // sides and 3 ranges.
    EXPECT_EQ(section(f, "COLUMNS").size(), 7u) << f;
    EXPECT_EQ(section(f, "RHS").size(), 4u) << f;
    EXPECT_EQ(section(f, "RANGES").size(), 3u) << f;
  }
  // The width is chosen for the whole file: even x, a short name, gets the wider field, with one
  // more blank before obj.
  EXPECT_EQ(section(mps_of(t.env, wide, 0), "COLUMNS")[0], "    x          obj                   1");
}

}  // namespace
