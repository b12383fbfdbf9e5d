// LP grammar on small files: keywords by context, expressions split over
// lines, numbers and names, indicators, bounds, types and sets, and the
// error each malformed file ends in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_test_util.h"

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
      {"min\n x\nst\n c1: x + y >= 2\n x + [ y ^ 2 ] <= 1\nEnd\n", 1811, nullptr},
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

}  // namespace
