// Basis files: the reader in its normal, strict and network modes, the two
// writer layouts, round trips through the exported functions, the
// read-and-copy entry points and their bad-input answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "fileio/mbaserw.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

// Three columns x, y, z and three rows r1 (L), r2 (G), r3 (E).
char kX[] = "x", kY[] = "y", kZ[] = "z", kR1[] = "r1", kR2[] = "r2", kR3[] = "r3";
char *kCols[] = {kX, kY, kZ};
char *kRows[] = {kR1, kR2, kR3};
const char kSenses[] = "LGE";

struct ReadResult {
  int status = 0;
  std::vector<int32_t> cstat = std::vector<int32_t>(3, -9), rstat = std::vector<int32_t>(3, -9);
  bool values = false;
  std::vector<double> x, rows;
  std::string errors, warnings;
};

ReadResult read_basis(const std::string &text, int mode = BAS_MODE_NORMAL, const char *senses = kSenses,
                      bool network = false) {
  TestEnv t;
  ReadResult r;
  Stream *s = nullptr;
  EXPECT_EQ(io_open_stream(t.env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb", nullptr, text.size(),
                           nullptr, "UTF-8", IO_COMPRESS_NONE, &s),
            0);
  double *cv = nullptr, *rv = nullptr;
  if (network)
    r.status = bas_net_readcopybase(t.env, s, 3, 3, kCols, kRows, r.cstat.data(), r.rstat.data());
  else
    r.status = bas_read_basis(t.env, s, 3, 3, kCols, kRows, r.cstat.data(), r.rstat.data(), &cv, &rv, senses, mode);
  io_close_stream(&s);
  r.values = cv != nullptr;
  if (cv) r.x.assign(cv, cv + 3);
  if (rv) r.rows.assign(rv, rv + 3);
  mem_free(&cv);
  mem_free(&rv);
  r.errors = t.errors;
  r.warnings = t.warnings;
  return r;
}

TEST(BasisRead, RecordsAndDefaults) {
  // Only a NAME and an ENDATA line: every column at its lower bound, every
  // row basic, no values.
  ReadResult r = read_basis("NAME\nENDATA\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.cstat, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(r.rstat, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_FALSE(r.values);
  EXPECT_EQ(r.warnings, "");

  // Keys in either case, comment and blank lines anywhere; values given to
  // basic columns reach the caller only with a superbasic record.
  r = read_basis("* c\nnames whatever\n xu x r1 3\n\n XL y r2\n ul z\nendata\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.cstat, (std::vector<int32_t>{1, 1, 2}));
  EXPECT_EQ(r.rstat, (std::vector<int32_t>{2, 0, 1}));
  EXPECT_FALSE(r.values);

  // A lower-case sc is a one-name record; with enough basic values the
  // values come back, a 'G' row's value exactly as the file holds it.
  r = read_basis("NAME\n XU x r1 3\n sc y 2.5\n BR r2 -4\n BR r3 7\nENDATA\n");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.cstat, (std::vector<int32_t>{1, 3, 0}));
  ASSERT_TRUE(r.values);
  EXPECT_EQ(r.x, (std::vector<double>{3, 2.5, 0}));
  EXPECT_EQ(r.rows, (std::vector<double>{0, -4, 7}));

  // A line that does not begin with white space ends the records.
  r = read_basis("NAME\n BS x\nXU y r1\n BS z\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.cstat, (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(r.warnings, "Warning: 'ENDATA' missing.\n");
}

TEST(BasisRead, FailuresAndWarnings) {
  struct Case {
    const char *text;
    int mode;
    int status;
    const char *printed;  // part of the error text, or "" for none
  } cases[] = {
      {"", BAS_MODE_NORMAL, -1441, "Line 0: No NAME section"},
      {"* only a comment\nROWS\n", BAS_MODE_NORMAL, -1441, "Line 2: No NAME section"},
      {"NAME\n ZZ x\nENDATA\n", BAS_MODE_NORMAL, -1551, "Line 2: Unrecognized basis indicator 'ZZ'"},
      {"NAME\n XU\nENDATA\n", BAS_MODE_NORMAL, -1553, "Line 2: Wrong number of entries"},
      {"NAME\n XU x r1 1x\nENDATA\n", BAS_MODE_NORMAL, -1434, "1434"},
      {"NAME\n XU x r1\n SC y 1\nENDATA\n", BAS_MODE_NORMAL, 1550, ""},
      // Strict mode: counts after "Rows" and "Cols", whatever the name holds.
      {"NAME  my model.lp  Iterations 4  Rows 3  Cols 3\n XU x r1\nENDATA\n", BAS_MODE_STRICT, 0, ""},
      {"NAME    Iterations 4  Rows 3  Cols 3\n XU x r1\nENDATA\n", BAS_MODE_STRICT, 0, ""},
      {"NAME  m  Iterations 4  Rows 3  Cols 4\n XU x r1\nENDATA\n", BAS_MODE_STRICT, 9004, ""},
      {"NAME  m\n XU x r1\nENDATA\n", BAS_MODE_STRICT, 9004, ""},
      {"NAME  m  Iterations 4  Rows 3  Cols 99999999999\nENDATA\n", BAS_MODE_STRICT, 1012, ""},
      {"NAME  m  Iterations 4  Rows 3  Cols 3\n XU w r1\nENDATA\n", BAS_MODE_STRICT, 9005, ""},
      {"NAME  m  Iterations 4  Rows 3  Cols 3\n XU x r9\nENDATA\n", BAS_MODE_STRICT, 9005, ""},
      {"NAME  m  Iterations 4  Rows 3  Cols 3\n XU x r1\n BR r9 1\nENDATA\n", BAS_MODE_STRICT, 9006, ""},
      {"NAME  m  Iterations 4  Rows 3  Cols 3\n XU x r1\n", BAS_MODE_STRICT, 1552, ""},
      {"NAME  m  Iterations 4  Rows 3  Cols 3\n XU x r1\n XU y r2\n XU z r3\n BS y\n LL y\nENDATA\n",
       BAS_MODE_STRICT, 1550, ""},
  };
  for (const Case &k : cases) {
    ReadResult r = read_basis(k.text, k.mode);
    EXPECT_EQ(r.status, k.status) << k.text;
    if (*k.printed) {
      EXPECT_NE(r.errors.find(k.printed), std::string::npos) << k.text << r.errors;
    } else {
      EXPECT_EQ(r.errors, "") << k.text;
    }
  }
  // Unknown names warn in normal mode; the 21st warning is only counted.
  std::string text = "NAME\n";
  for (int i = 0; i < 21; ++i) text += " BS nosuch" + std::to_string(i) + "\n";
  ReadResult r = read_basis(text + "ENDATA\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.warnings.find("Warning, line 2: 'nosuch0' is not a variable.\n"), std::string::npos);
  EXPECT_EQ(r.warnings.find("nosuch20"), std::string::npos);
  EXPECT_NE(r.warnings.find("1 warnings not printed.\n"), std::string::npos);
  // Superbasic records need row senses; the network form has none.
  for (const char *rec : {" SC x 1\n", " BR r1 1\n", " sr r2 1\n"}) {
    EXPECT_EQ(read_basis(std::string("NAME\n") + rec + "ENDATA\n", BAS_MODE_NORMAL, kSenses, true).status, 1554)
        << rec;
  }
  r = read_basis("NAME\n XL x r1\n UL y\nENDATA\n", BAS_MODE_NORMAL, kSenses, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.cstat, (std::vector<int32_t>{1, 2, 0}));
}

TEST(BasisRead, NulByteInALineIsRefusedWithItsLine) {
  // "x" NUL "zz" once matched the column x; NUL in the second name, in a
  // one-name record and on a later line alike.
  const std::string nul(1, '\0');
  const struct {
    std::string text;
    const char *line;
  } cases[] = {
      {"NAME\n XU x" + nul + "zz r1\nENDATA\n", "line 2"},
      {"NAME\n XL x r1" + nul + "q\nENDATA\n", "line 2"},
      {"NAME\n BS y\n* note\n SC x" + nul + " 1\nENDATA\n", "line 4"},
  };
  for (const auto &k : cases) {
    ReadResult r = read_basis(k.text);
    EXPECT_EQ(r.status, -1537) << k.line;
    EXPECT_NE(r.errors.find(std::string("Bad character encountered near ") + k.line), std::string::npos) << r.errors;
  }
}

// A key is read whole: one longer than two letters is refused with the whole
// key, upper-cased, and nothing of its record is taken.
TEST(BasisRead, LongerKeyIsRefusedWhole) {
  for (const char *key : {"XUL", "xul", "BSX", "LLL", "SCX"}) {
    ReadResult r = read_basis(std::string("NAME\n XL y r2\n ") + key + " x r1 1\nENDATA\n");
    EXPECT_EQ(r.status, -1551) << key;
    std::string upper = key;
    for (char &c : upper) c = char(toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(r.errors.find("Line 3: Unrecognized basis indicator '" + upper + "'"), std::string::npos)
        << key << r.errors;
    EXPECT_EQ(r.cstat[0], 0) << key;
    EXPECT_EQ(r.rstat[0], 1) << key;
  }
}

// ---------------------------------------------------------------------------
// Through the problem.

using Lp = LpProblem;

// L, G, E and ranged rows.
const char *kFour =
    "Minimize\n obj: x + y + z + w\nSubject To\n l: x + y <= 4\n g: y + z >= 1\n e: x + w = 2\n"
    " r: z + w >= 1\n r2: x - y <= 3\nBounds\n x <= 10\n y <= 8\n -5 <= w <= 5\nEnd\n";

TEST(BasisWrite, StartLayoutPairsRowsWithBasicColumnsInOrder) {
  // Rows 0 and 2 basic and column 1 basic (3 rows): one pair, row 1 with
  // column 1, and no BS line.
  Lp p("Minimize\n obj: a + b + c\nSubject To\n p: a + b >= 1\n q: b + c >= 1\n s: a + c <= 5\nEnd\n");
  int c[] = {0, 1, 2}, r[] = {1, 0, 1};
  ASSERT_EQ(ZRVcopybase(p.env, p.lp, c, r), 0);
  std::string out = test_tmp_file("start.bas");
  ASSERT_EQ(ZRVmbasewrite(p.env, p.lp, out.c_str()), 0) << p.errors;
  // 'G' rows always take U; no LL record; names padded to 8.
  EXPECT_EQ(read_text_file(out), "* ENCODING=ISO-8859-1\nNAME          m.lp\n XU b         q       \n UL c\nENDATA\n");
  EXPECT_EQ(p.warnings, "");

  // Too few or too many basic variables: error 1555 printed, the file kept.
  int few[] = {0, 0, 0}, extra[] = {1, 1, 0};
  for (int *cs : {few, extra}) {
    p.clear();
    ASSERT_EQ(ZRVcopybase(p.env, p.lp, cs, r), 0);
    EXPECT_EQ(ZRVmbasewrite(p.env, p.lp, out.c_str()), 1555);
    EXPECT_NE(p.errors.find(cs == few ? "1 too few basic variable(s)" : "1 extra basic variable(s)"),
              std::string::npos)
        << p.errors;
    EXPECT_EQ(p.error_count(), 1);
  }
  EXPECT_NE(read_text_file(out).find("ENDATA"), std::string::npos);
}

TEST(BasisWrite, RoundTripKeepsStatusesAndValues) {
  // A start with values on every row kind comes back unchanged, 'G'-row
  // values included.
  Lp p(kFour);
  const int32_t n = p.lp->data->ncols, m = p.lp->data->nrows;
  ASSERT_EQ(n, 4);
  ASSERT_EQ(m, 5);
  int cs[] = {1, 2, 3, 1}, rs[] = {0, 1, 1, 2, 1};
  double x[] = {1.5, 8, 0.25, 0.5}, rowv[] = {0.5, -7.25, 0.125, -0.75, 2.5};
  ASSERT_EQ(ZRVcopystart(p.env, p.lp, cs, rs, x, rowv, nullptr, nullptr), 0) << p.errors;
  std::string out = test_tmp_file("values.bas");
  ASSERT_EQ(ZRVmbasewrite(p.env, p.lp, out.c_str()), 0) << p.errors;

  Lp q(kFour);
  ASSERT_EQ(ZRVreadcopybase(q.env, q.lp, out.c_str()), 0) << q.errors << read_text_file(out);
  // With values, every nonbasic variable is written as superbasic at its
  // value; the basic ones stay basic.
  EXPECT_EQ(q.cstat(), (std::vector<int>{1, 3, 3, 1}));
  EXPECT_EQ(q.rstat(), (std::vector<int>{3, 1, 1, 3, 1}));
  const StartRecord *s = q.lp->start;
  ASSERT_TRUE(s && s->x && s->rowact);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(s->x[j], p.lp->start->x[j]) << j;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s->rowact[i], p.lp->start->rowact[i]) << i;
}

TEST(BasisWrite, SolvedBasisRestartsWithoutIterations) {
  Lp p(kFour);
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0);
  ASSERT_EQ(ZRVgetstat(p.env, p.lp), 1);
  std::string out = test_tmp_file("opt.bas");
  ASSERT_EQ(ZRVmbasewrite(p.env, p.lp, out.c_str()), 0) << p.errors;
  std::string text = read_text_file(out);
  EXPECT_NE(text.find("  Rows 5  Cols 4\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(" LL "), std::string::npos);

  Lp q(kFour);
  ASSERT_EQ(ZRVreadcopybase(q.env, q.lp, out.c_str()), 0) << q.errors;
  EXPECT_EQ(q.cstat(), p.cstat());
  ASSERT_EQ(ZRVsetintparam(q.env, 1030 /* presolve */, 0), 0);
  ASSERT_EQ(ZRVdualopt(q.env, q.lp), 0);
  EXPECT_EQ(ZRVgetitcnt(q.env, q.lp), 0);
  double a = 0, b = 0;
  ZRVgetobjval(p.env, p.lp, &a);
  ZRVgetobjval(q.env, q.lp, &b);
  EXPECT_NEAR(a, b, 1e-9);
}

TEST(BasisReadCopy, UnnamedProblemMatchesDefaultNamesAndStaysUnnamed) {
  Lp named("Minimize\n obj: a + b\nSubject To\n p: a + b >= 1\n q: a - b <= 2\nBounds\n b <= 4\nEnd\n");
  ASSERT_EQ(ZRVdelnames(named.env, named.lp), 0);
  const char *file = "NAME\n XU x2 c1\n UL x1\n SC x3 1\nENDATA\n";  // x3 does not exist
  ASSERT_EQ(ZRVEreadcopybase(named.env, named.lp, "mem", file, int64_t(strlen(file))), 0) << named.errors;
  EXPECT_EQ(named.cstat(), (std::vector<int>{2, 1}));
  EXPECT_FALSE(lp_has_colnames(named.lp));
  EXPECT_FALSE(lp_has_rownames(named.lp));
  EXPECT_NE(named.warnings.find("'x3' is not a variable"), std::string::npos);
}

TEST(BasisReadCopy, ColumnAtAnInfiniteBoundMovesToAFiniteOneOrFree) {
  Lp p("Minimize\n obj: a + b + c\nSubject To\n p: a + b + c >= 1\nBounds\n b free\n c >= -3\nEnd\n");
  // UL on a, b, c (all without upper bounds); superbasic values force the
  // bound completion.
  const char *file = "NAME\n UL a\n UL b\n UL c\n BR p 2\n SR p 2\nENDATA\n";
  ASSERT_EQ(ZRVEreadcopybase(p.env, p.lp, "mem", file, int64_t(strlen(file))), 0) << p.errors;
  EXPECT_EQ(p.cstat(), (std::vector<int>{0, 3, 0}));
  EXPECT_EQ(p.lp->start->x[0], 0.0);
  EXPECT_EQ(p.lp->start->x[1], 0.0);
  EXPECT_EQ(p.lp->start->x[2], -3.0);
}

TEST(BasisReadCopy, BadInputAnswersAndLeavesTheStart) {
  Lp p(kFour);
  int cs[] = {1, 2, 3, 1}, rs[] = {0, 1, 1, 2, 1};
  ASSERT_EQ(ZRVcopybase(p.env, p.lp, cs, rs), 0);
  const StartRecord *before = p.lp->start;
  struct Case {
    const char *text;
    int status;
  } cases[] = {
      {"ROWS\n", 1441},
      {"NAME\n QQ x\n", 1551},
      {"NAME\n XU x l 1x\n", 1434},
      {"NAME\n XU x l\n SC y 1\nENDATA\n", 1550},
      {"NAME\n BS x\nENDATA\n", 0},  // read: replaces the start
  };
  for (const Case &k : cases) {
    p.clear();
    EXPECT_EQ(ZRVEreadcopybase(p.env, p.lp, "mem", k.text, int64_t(strlen(k.text))), k.status) << k.text;
    if (k.status) {
      EXPECT_EQ(p.lp->start, before) << k.text;
      EXPECT_EQ(p.cstat(), std::vector<int>(cs, cs + 4)) << k.text;
      EXPECT_EQ(p.error_count(), 1) << k.text << p.errors;
    }
  }
  EXPECT_EQ(p.cstat(), (std::vector<int>{1, 0, 0, 0}));
  // Entry checks.
  EXPECT_EQ(ZRVreadcopybase(p.env, p.lp, nullptr), 1004);
  EXPECT_EQ(ZRVEreadcopybase(p.env, p.lp, nullptr, "NAME\n", 5), 1004);
  EXPECT_EQ(ZRVEreadcopybase(p.env, p.lp, "mem", nullptr, 5), 1003);
  EXPECT_EQ(ZRVEreadcopybase(p.env, p.lp, "mem", "NAME\n", -7), 1441);  // counts as empty
  EXPECT_EQ(ZRVEreadcopybase(p.env, nullptr, "mem", "NAME\n", 5), 1009);
  EXPECT_EQ(ZRVEreadcopybase(nullptr, p.lp, "mem", "NAME\n", 5), 1002);
  EXPECT_EQ(ZRVreadcopybase(p.env, p.lp, test_tmp_file("none").c_str()), 1423);
  EXPECT_EQ(ZRVEreadcopyorder(p.env, p.lp, "mem", "", 0), 3003);
  // Writers.
  EXPECT_EQ(ZRVmbasewrite(p.env, p.lp, ""), 1421);
  EXPECT_EQ(ZRVmbasewrite(p.env, p.lp, nullptr), 1421);
  p.clear();
  ASSERT_EQ(ZRVcopybase(p.env, p.lp, cs, rs), 0);
  EXPECT_EQ(ZRVmbasewrite(p.env, p.lp, test_tmp_file("nodir/x.bas").c_str()), 1422);
  EXPECT_NE(p.errors.find("nodir/x.bas"), std::string::npos);
  EXPECT_EQ(ZRVEmbasewritedev(p.env, p.lp, "x.bas", nullptr), 1004);
  // A name longer than a file holds is refused before the file is made: cut,
  // it would read back as another name.
  ASSERT_EQ(ZRVchgname(p.env, p.lp, 'c', 2, std::string(300, 'n').c_str()), 0);
  std::string longname = test_tmp_file("long.bas");
  EXPECT_EQ(ZRVmbasewrite(p.env, p.lp, longname.c_str()), 1465);
  EXPECT_FALSE(test_data_file_exists(longname));
  Lp bare("Minimize\n obj: x\nSubject To\n c: x >= 1\nEnd\n");
  EXPECT_EQ(ZRVmbasewrite(bare.env, bare.lp, test_tmp_file("nobasis.bas").c_str()), 1262);
}

TEST(BasisWrite, DeviceFormWritesTheSameBytes) {
  Lp p(kFour);
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0);
  std::string out = test_tmp_file("file.bas");
  ASSERT_EQ(ZRVmbasewrite(p.env, p.lp, out.c_str()), 0);
  ZRVIODEVICEptr dev = nullptr;
  ASSERT_EQ(ZRVEiodeviceOpenMemory(nullptr, 0, 2, &dev), 0);
  ASSERT_EQ(ZRVEmbasewritedev(p.env, p.lp, "dev.bas", dev), 0) << p.errors;
  std::string got(static_cast<const char *>(ZRVEiodeviceMemoryData(dev)), ZRVEiodeviceMemoryLength(dev));
  ZRVEiodeviceClose(&dev);
  EXPECT_EQ(got, read_text_file(out));
}

}  // namespace
