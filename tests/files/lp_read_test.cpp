// LP grammar on small files: keywords by context, expressions split over
// lines, numbers and names, indicators, bounds, types and sets, and the
// error each malformed file ends in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

struct Lp {
  TestEnv t;
  ReadModel m;
  int st;
  explicit Lp(const std::string &text) { st = read_lp_text(t.env, text, &m); }
  ~Lp() { readmodel_free(&m); }
  int col(const char *n) const {
    for (int j = 0; j < m.ncols; ++j)
      if (strcmp(m.colname[j], n) == 0) return j;
    return -1;
  }
  // Coefficient of column n in row i (0 when absent).
  double a(int i, const char *n) const {
    int j = col(n);
    if (j < 0) return 0;
    for (int64_t q = m.matbeg[j]; q < m.matbeg[j] + m.matcnt[j]; ++q)
      if (m.matind[q] == i) return m.matval[q];
    return 0;
  }
  char type(const char *n) const { return m.ctype ? m.ctype[col(n)] : 'C'; }
};

TEST(LpRead, RowSplitAfterEveryTokenIsTheSameRow) {
  Lp one("Minimize\n obj: x\nSubject To\n c1: 3 x1 - x2 >= -4.5\nEnd\n");
  Lp split("Minimize\n obj: x\nSubject To\nc1:\n3\nx1\n-\nx2\n>=\n-\n4.5\nEnd\n");
  for (Lp *p : {&one, &split}) {
    ASSERT_EQ(p->st, 0);
    ASSERT_EQ(p->m.nrows, 1);
    EXPECT_STREQ(p->m.rowname[0], "c1");
    EXPECT_EQ(p->a(0, "x1"), 3.0);
    EXPECT_EQ(p->a(0, "x2"), -1.0);
    EXPECT_EQ(p->m.sense[0], 'G');
    EXPECT_EQ(p->m.rhs[0], -4.5);
  }
}

TEST(LpRead, ObjectiveConstantNamesAndNumbers) {
  Lp p("\\ leading comment\nsome text\nMAXIMIZE\n cost: 3 x + 2ex - y + 0 z\nsubject  to:\n"
       " x + 2 x + y >= 1\n c7: x <= 4\n 2.5e-1 y - x >= 0\nEnd");  // no newline at the end
  ASSERT_EQ(p.st, 0);
  EXPECT_EQ(p.m.objsen, -1);
  EXPECT_STREQ(p.m.objname, "cost");
  EXPECT_EQ(p.m.obj[p.col("ex")], 2.0);  // "2ex" is 2 times ex
  ASSERT_EQ(p.m.nrows, 3);
  EXPECT_EQ(p.a(0, "x"), 3.0);  // repeated columns are summed
  EXPECT_STREQ(p.m.rowname[0], "c8");  // numbered past an explicit c7
  EXPECT_STREQ(p.m.rowname[2], "c10");
  EXPECT_EQ(p.a(2, "y"), 0.25);
  EXPECT_EQ(p.m.rhs[2], 0.0);
  EXPECT_GE(p.col("z"), 0);  // "0 z" makes the column without an entry
  EXPECT_EQ(p.m.matcnt[p.col("z")], 0);
  // The objective's trailing number is its constant.
  Lp c("Minimize\n obj: 3 x + 2\nst\n x >= 1\nEnd\n");
  ASSERT_EQ(c.st, 0);
  EXPECT_EQ(c.m.objconst, 2.0);
  // The last line may end without a newline and is read whole.
  Lp f("Minimize\n obj: x\nSubject To\n c1: x + y >= -3");
  ASSERT_EQ(f.st, 0);
  EXPECT_EQ(f.m.rhs[0], -3.0);
  EXPECT_NE(f.t.warnings.find("'End' missing"), std::string::npos);
  Lp e("Min\n\nSubject To\n c: x >= 1\nEnd\n");
  ASSERT_EQ(e.st, 0);
  EXPECT_EQ(e.m.obj[0], 0.0);
  EXPECT_STREQ(e.m.objname, "obj");
}

TEST(LpRead, BlanksSeparateTokens) {
  // Names that look like exponents are names when blanks set them apart;
  // glued, the exponent is read as such.
  Lp p("Minimize\n obj: - 0.5 E2AGR - E11\nSubject To\n c1: 2 E11 + 2e1x >= 1\nEnd\n");
  ASSERT_EQ(p.st, 0) << p.t.errors;
  EXPECT_EQ(p.m.obj[p.col("E2AGR")], -0.5);
  EXPECT_EQ(p.m.obj[p.col("E11")], -1.0);
  EXPECT_EQ(p.a(0, "E11"), 2.0);
  EXPECT_EQ(p.a(0, "x"), 20.0);
  Lp q("Minimize\n obj: x\nSubject To\n B/A.GP: B/A.GP + x >= 1\nEnd\n");
  ASSERT_EQ(q.st, 0) << q.t.errors;
  EXPECT_STREQ(q.m.rowname[0], "B/A.GP");
  EXPECT_EQ(q.a(0, "B/A.GP"), 1.0);
}

TEST(LpRead, KeywordsDependOnContext) {
  struct Case {
    const char *text;
    int status, rows;
  } cases[] = {
      {"Subject To\n x >= 1\nEnd\n", 1436, 0},
      {"mi\n x\nEnd\n", 1436, 0},                                  // too short for minimize
      {"Maximum\n x\nEnd\n", 1436, 0},                             // not a prefix of maximize
      {"maxi\n x\nst\n x <= 1\nEnd\n", 0, 1},
      {"min\n x\nSuch That\n x <= 1\n x >= 0\nEnd\n", 0, 2},
      {"min\n x\nS.T.\n x <= 1\nBOUND\n x <= 3\nEnd\n", 0, 1},
      {"min\n x\nst\n x <= 1\nbou\nEnd\n", 0, 1},  // "bou" is no keyword: an unfinished row
      {"min\n x\nst\n lazy x + y >= 1\nEnd\n", 0, 1},               // joined: the row "lazyx + y >= 1"
      {"min\n x\nst\n x <= 1\nINT x\nEnd\n", -1608, 0},             // INT with names is an ordinary line
  };
  for (const Case &k : cases) {
    Lp p(k.text);
    EXPECT_EQ(p.st, k.status) << k.text << p.t.errors;
    if (p.st == 0) {
      EXPECT_EQ(p.m.nrows, k.rows) << k.text;
    }
  }
}

TEST(LpRead, ErrorsNameTheirLine) {
  struct Case {
    const char *text;
    int status;
    const char *line;
  } cases[] = {
      {"min\n x + 5 + y\nEnd\n", -1616, "Line 2"},
      {"min\n x >= 1\nEnd\n", -1603, "Line 2"},
      {"min\n x\nst\n c1: x + + y >= 1\nEnd\n", -1602, "Lines 4,4"},
      {"min\n x\nst\n c1: x + y >= 2\n x + [ y ^ 2 ] <= 1\nEnd\n", 0, nullptr},
      {"min\n x\nst\n c1: x + y >= 2\n x + [ y ^ 2 ] = 1\nEnd\n", -6002, "Line 5"},
      {"min\n x\nUser Cuts\n c1: [ x ^ 2 ] <= 1\nEnd\n", -1605, "Line 4"},
      {"min\n [ x ^ 3 ] / 2\nEnd\n", -1613, "Line 2"},
      {"min\n [ x ^ 2 ] / 3\nEnd\n", -1619, "Line 2"},
      {"min\n x\nst\n c1: z >= 1 -> x + y <= 5\nEnd\n", -1439, "Line 4"},
      {"min\n x\nst\n c1: 2 z = 1 -> x + y <= 5\nEnd\n", -1439, "Line 4"},
      {"min\n x\nst\n c1: x >= 1e38x\nEnd\n", 0, nullptr},
      {"min\n x\nst\n c1: x >= 1e400\nEnd\n", -1435, "Line 4"},
      {"min\n x\nst\n c1: x >= 1.2.3\nEnd\n", -1434, "Line 4"},
      {"min\n x\nBounds\n x\nEnd\n", -1621, "Line 4"},
      {"min\n x\nBounds\n x <= infinite\nEnd\n", -1434, "Line 4"},
      {"min\n x\nBounds\n <= x\nEnd\n", -1623, "Line 4"},
      {"min\n x\nBounds\n 3 x\nEnd\n", -1622, "Line 4"},
  };
  for (const Case &k : cases) {
    Lp p(k.text);
    EXPECT_EQ(p.st, k.status) << k.text << p.t.errors;
    if (k.line) {
      EXPECT_EQ(p.t.error_count(), 1) << k.text << p.t.errors;
      EXPECT_NE(p.t.errors.find(k.line), std::string::npos) << k.text << p.t.errors;
    }
  }
}

TEST(LpRead, IndicatorsAndExtraSections) {
  Lp p("Minimize\n obj: x + y\nSubject To\n c1: x + y >= 1\n i1: z = 1 -> x + y <= 5\n z = 0\n -> x >= 2\n"
       "User Cuts\n u: x - y <= 3\nLazy Constraints\n x + z >= 1\nEnd\n");
  ASSERT_EQ(p.st, 0) << p.t.errors;
  EXPECT_EQ(p.m.nrows, 1);
  ASSERT_NE(p.m.indicators, nullptr);
  ASSERT_EQ(p.m.indicators->rows, 2);
  EXPECT_EQ(p.m.indicators->indicator_kinds[0], 1);
  EXPECT_EQ(p.m.indicators->indicator_kinds[1], -1);
  EXPECT_EQ(p.m.indicators->indicator_columns[0], p.col("z"));
  EXPECT_STREQ(p.m.indicators->names->get(0), "i1");
  EXPECT_EQ(p.type("z"), 'B');
  ASSERT_NE(p.m.usercuts, nullptr);
  EXPECT_EQ(p.m.usercuts->rhs[0], 3.0);
  ASSERT_NE(p.m.lazycons, nullptr);
  EXPECT_STREQ(p.m.lazycons->names->get(0), "l1");
}

TEST(LpRead, BoundsTypesAndSets) {
  Lp p("Minimize\n obj: a + b + c + d + e1x + f + g + h\nSubject To\n r: a + b + c + d + f + g + h >= 1\n"
       "Bounds\n a free\n b FREE\n -5 <= c <= 5\n 0 <= d >= 3\n e1x = 3\n f <= -1\n g >= -inf\n -inf <= h <= 4\n"
       " nosuch <= 3\n"
       "Integers\n a\nGenerals\n d f\nSemi-Continuous\n d g\nBinaries\n c\nSOS\n s1: S1 :: a:1 b:2 c:3\n"
       " S2 :: d : - 3 nosuch:5 f\nEnd\n");
  ASSERT_EQ(p.st, 0) << p.t.errors;
  const ReadModel &m = p.m;
  auto lb = [&](const char *n) { return m.lb[p.col(n)]; };
  auto ub = [&](const char *n) { return m.ub[p.col(n)]; };
  EXPECT_EQ(lb("a"), -1e20);
  EXPECT_EQ(ub("b"), 1e20);
  EXPECT_EQ(lb("c"), -5.0);
  EXPECT_EQ(lb("d"), 3.0);  // sense conflict warned, entries kept in order
  EXPECT_NE(p.t.warnings.find("Possible sense conflict"), std::string::npos);
  EXPECT_EQ(lb("e1x"), 3.0);
  EXPECT_EQ(ub("e1x"), 3.0);
  EXPECT_EQ(ub("f"), -1.0);
  EXPECT_EQ(lb("g"), -1e20);
  EXPECT_EQ(ub("h"), 4.0);
  EXPECT_EQ(p.type("a"), 'I');  // integer group with a bound given
  EXPECT_EQ(p.type("d"), 'N');  // general and semi-continuous
  EXPECT_EQ(p.type("g"), 'S');
  EXPECT_EQ(p.type("c"), 'B');  // bounds [-5, 5] kept, warned once
  EXPECT_NE(p.t.warnings.find("Binary variables declared with bounds other than 0 and 1"), std::string::npos);
  EXPECT_NE(p.t.warnings.find("Name 'nosuch' does not exist"), std::string::npos);
  ASSERT_EQ(m.nsos, 2);
  EXPECT_EQ(m.sostype[1], '2');
  EXPECT_STREQ(m.sosname[1], "s3");  // past s1, by position
  EXPECT_EQ(m.soswt[m.sosbeg[1]], -3.0);
  EXPECT_EQ(m.sosbeg[2] - m.sosbeg[1], 2);  // nosuch and its weight skipped
  Lp q("Minimize\n obj: x\nSubject To\n r: x + y >= 1\nInt\n x\nEnd\n");
  ASSERT_EQ(q.st, 0);
  EXPECT_EQ(q.type("x"), 'B');  // integer group without bounds: binary
  EXPECT_EQ(q.m.ub[q.col("x")], 1.0);
}

// A line longer than the reader's buffer is read in pieces, and a number is
// read whole wherever a piece ends: its exponent's sign is no place to cut.
// The objective and one row are each a line of terms "<sign> <%.17g> x<i>".
struct LongLine {
  std::string text;
  std::vector<double> coef;  // of x0, x1, ...
};

// Terms until the line holds `chars` characters, starting after `lead`
// blanks; each coefficient has a 17-digit mantissa and a magnitude of 1e-30
// to 1e30 (or 10^max_exponent), either sign, and the blanks around a term's
// sign vary.
LongLine long_line(const char *head, size_t lead, size_t chars, unsigned seed, int max_exponent = 30) {
  LongLine l;
  l.text = head + std::string(lead, ' ');
  uint64_t s = seed * 6364136223846793005ull + 1442695040888963407ull;
  auto next = [&] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return s >> 11;
  };
  static const char *const kSep[] = {" + ", " - ", "+", "-", "  +  ", " -"};
  char term[96];
  while (l.text.size() < chars) {
    const double mant = 1.0 + double(next() % (1ull << 52)) / double(1ull << 52) * 8.999;
    const double v = mant * std::pow(10.0, double(int(next() % unsigned(31 + max_exponent)) - 30));
    const int sep = int(next() % 6);
    const bool minus = kSep[sep][strspn(kSep[sep], " ")] == '-';
    snprintf(term, sizeof term, "%s%.17g x%zu", l.coef.empty() && !minus ? " " : kSep[sep], v, l.coef.size());
    l.text += term;
    l.coef.push_back(minus ? -v : v);
  }
  return l;
}

void expect_long_lines_read(const std::string &what, const LongLine &obj, const LongLine &row, int st,
                            const Lp &p) {
  ASSERT_EQ(st, 0) << what << p.t.errors;
  ASSERT_EQ(p.m.nrows, 1) << what;
  // The columns come in the order the objective names them.
  const size_t n = std::max(obj.coef.size(), row.coef.size());
  ASSERT_EQ(size_t(p.m.ncols), n) << what;
  int wrong = 0;
  for (size_t j = 0; j < n; ++j) {
    ASSERT_EQ(p.m.colname[j], "x" + std::to_string(j)) << what;
    const double want_obj = j < obj.coef.size() ? obj.coef[j] : 0, want_row = j < row.coef.size() ? row.coef[j] : 0;
    const double got_row = p.m.matcnt[j] == 1 ? p.m.matval[p.m.matbeg[j]] : 0;
    if (p.m.obj[j] != want_obj || got_row != want_row) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << what;
  EXPECT_EQ(p.m.rhs[0], -4.2750247556426691e-05) << what;
}

TEST(LpRead, NumbersOfALongLineAreReadWholeAtEveryBufferEnd) {
  // Every offset of the first buffer end within a term: lines of a little
  // over two buffers, shifted by one blank at a time over the longest term.
  const size_t piece = size_t(LP_LINE_BUFFER - 1);
  for (size_t lead = 0; lead < 40; ++lead) {
    const LongLine obj = long_line("Minimize\n obj:", lead, piece + 200, 7), row = long_line(" c:", lead, 2 * piece, 8);
    const std::string text = obj.text + "\nSubject To\n" + row.text + " >= -4.2750247556426691e-05\nEnd\n";
    Lp p(text);
    expect_long_lines_read("lead " + std::to_string(lead), obj, row, p.st, p);
  }
  // Lines of a million characters: some 25 buffer ends each, at offsets the
  // random term widths spread.
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const LongLine obj = long_line("Minimize\n obj:", 0, 1000000, 2 * seed);
    const LongLine row = long_line(" c:", 0, 1000000, 2 * seed + 1);
    const std::string text = obj.text + "\nSubject To\n" + row.text + " >= -4.2750247556426691e-05\nEnd\n";
    Lp p(text);
    expect_long_lines_read("seed " + std::to_string(seed), obj, row, p.st, p);
  }
}

// The same through a file, with coefficients a problem may hold.
TEST(LpRead, LongLineOfAFileIsReadWhole) {
  const LongLine obj = long_line("Minimize\n obj:", 0, 300000, 11, 19);
  const std::string path = test_tmp_file("long_line.lp");
  write_text_file(path, obj.text + "\nEnd\n");
  TestEnv t;
  int st = 0;
  Problem *lp = lp_create_named(t.env, &st, "long");
  ASSERT_EQ(ZRVreadcopyprob(t.env, lp, path.c_str(), nullptr), 0) << t.errors;
  std::vector<double> c(obj.coef.size());
  EXPECT_EQ(ZRVgetnumcols(t.env, lp), int(c.size()));
  EXPECT_EQ(ZRVgetobj(t.env, lp, c.data(), 0, int(c.size()) - 1), 0);
  EXPECT_EQ(c, obj.coef);
  lp_free(t.env, &lp);
  remove(path.c_str());
}

// A long line's messages name the line itself, whichever piece holds the
// fault; a long comment is a comment to its end, signs and all.
TEST(LpRead, LongLinesKeepTheirNumberAndComments) {
  const LongLine row = long_line(" c:", 0, 100000, 5);
  Lp bad("Minimize\n obj: x0\nSubject To\n" + row.text + " + 2.5e x1 >= 1\nEnd\n");
  EXPECT_EQ(bad.st, -1618);
  EXPECT_NE(bad.t.errors.find("Line 4: Exponent '2.5e' not ended with number"), std::string::npos) << bad.t.errors;
  Lp no_sign("Minimize\n obj: x0\nSubject To\n c: " + std::string(50000, 'y') + " >= 1\nEnd\n");
  EXPECT_EQ(no_sign.st, -1464);
  EXPECT_NE(no_sign.t.errors.find("Line 4: Identifier/name too long to process"), std::string::npos)
      << no_sign.t.errors;
  const std::string comment = "\\ a comment" + long_line("", 0, 100000, 6).text + "\n";
  Lp commented("Minimize\n obj: x0 + x1\n" + comment + "Subject To\n c: x0 - x1 >= 1\n" + comment + "End\n");
  ASSERT_EQ(commented.st, 0) << commented.t.errors;
  EXPECT_EQ(commented.m.ncols, 2);
  ASSERT_EQ(commented.m.nrows, 1);
  EXPECT_EQ(commented.a(0, "x1"), -1.0);
  Lp after_bad("Minimize\n obj: x0\nSubject To\n c: x0 >= 1\n" + row.text + " >= 1\n 1.5e x0 >= 2\nEnd\n");
  EXPECT_NE(after_bad.t.errors.find("Line 6:"), std::string::npos) << after_bad.t.errors;
}

}  // namespace
