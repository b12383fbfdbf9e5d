// MPS sections on small hand-made files: what each rule makes of the model,
// and the error each malformed file ends in.
#include <gtest/gtest.h>

#include <cstring>

#include "file_test_util.h"

namespace {

struct Read {
  TestEnv t;
  ReadModel m;
  int st;
  explicit Read(const std::string &text) { st = read_mps_text(t.env, text, &m); }
  ~Read() { readmodel_free(&m); }
  int col(const char *name) const {
    for (int j = 0; j < m.ncols; ++j)
      if (strcmp(m.colname[j], name) == 0) return j;
    return -1;
  }
  int row(const char *name) const {
    for (int i = 0; i < m.nrows; ++i)
      if (strcmp(m.rowname[i], name) == 0) return i;
    return -1;
  }
  char type(const char *name) const { return m.ctype ? m.ctype[col(name)] : 'C'; }
};

const char *kBase =
    "* a comment line\n"
    "NAME          test\n"
    "ROWS\n"
    " N  obj\n"
    " L  c1\n"
    " Gc2\n"
    " E  c3\n"
    " N  free\n"
    "COLUMNS\n"
    "    x  obj 1  c1 2\n"
    "    x  c2 3   free 9\n"
    "    MARKER 'MARKER' 'INTORG'\n"
    "    y  c1 1   c3 -1\n"
    "    z  obj 5\n"
    "    MARKER 'MARKER' 'INTEND'\n"
    "    w  c3 4\n"
    "RHS\n"
    "    rhs c1 10 c2 1\n"
    "    rhs c3 10 obj 5\n"
    "RANGES\n"
    "    rng c1 4  c3 -4\n"
    "    rng c2 -3\n"
    "BOUNDS\n"
    " UP bnd y 5\n"
    " up bnd w -2\n"
    "ENDATA\n";

TEST(MpsRead, SectionsBuildTheModel) {
  Read r(kBase);
  ASSERT_EQ(r.st, 0);
  const ReadModel &m = r.m;
  EXPECT_STREQ(m.probname, "test");
  EXPECT_STREQ(m.objname, "obj");
  ASSERT_EQ(m.nrows, 3);  // the free row is dropped
  ASSERT_EQ(m.ncols, 4);
  EXPECT_EQ(m.objconst, -5.0);
  EXPECT_EQ(m.obj[r.col("x")], 1.0);
  EXPECT_EQ(m.obj[r.col("z")], 5.0);
  // Ranges: L keeps [rhs - |r|, rhs], G [rhs, rhs + |r|], E signed.
  ASSERT_NE(m.range, nullptr);
  EXPECT_EQ(m.sense[r.row("c1")], 'R');
  EXPECT_EQ(m.range[r.row("c1")], -4.0);
  EXPECT_EQ(m.range[r.row("c2")], 3.0);
  EXPECT_EQ(m.range[r.row("c3")], -4.0);
  EXPECT_EQ(m.rhs[r.row("c3")], 10.0);
  // Entries: x has c1, c2 (the free-row entry is gone).
  int x = r.col("x");
  EXPECT_EQ(m.matcnt[x], 2);
  EXPECT_EQ(m.matind[m.matbeg[x]], r.row("c1"));
  EXPECT_EQ(m.matval[m.matbeg[x] + 1], 3.0);
  // Marker columns: y bounded by 5 -> integer, z without bounds -> binary.
  EXPECT_EQ(r.type("y"), 'I');
  EXPECT_EQ(m.ub[r.col("y")], 5.0);
  EXPECT_EQ(r.type("z"), 'B');
  EXPECT_EQ(m.ub[r.col("z")], 1.0);
  // A negative upper bound without a lower bound frees the lower bound.
  EXPECT_EQ(m.lb[r.col("w")], -1e20);
  EXPECT_EQ(m.ub[r.col("w")], -2.0);
  EXPECT_EQ(r.type("w"), 'C');
}

std::string with_bounds(const std::string &bounds, const char *marker_col = "x") {
  std::string s = "NAME b\nROWS\n N obj\n L c1\nCOLUMNS\n";
  s += "    M1 'MARKER' 'INTORG'\n";
  s += std::string("    ") + marker_col + " c1 1\n";
  s += "    M2 'MARKER' 'INTEND'\n";
  s += "    u c1 1\n";
  s += "RHS\n    rhs c1 1\nBOUNDS\n" + bounds + "ENDATA\n";
  return s;
}

TEST(MpsRead, BoundTypesAndColumnTypes) {
  struct Case {
    const char *bounds;
    const char *col;
    char type;
    double lb, ub;
  } cases[] = {
      {"", "x", 'B', 0, 1},
      {" UP BND x 1\n", "x", 'B', 0, 1},
      {" LO BND x 0\n", "x", 'I', 0, 1e20},
      {" UP BND x -1\n", "x", 'I', -1e20, -1},
      {" UP BND u -5\n", "u", 'C', -1e20, -5},
      {" UP BND u 0\n", "u", 'C', 0, 0},
      {" MI BND u\n", "u", 'C', -1e20, 1e20},
      {" FR BND u\n", "u", 'C', -1e20, 1e20},
      {" FX BND u 3.5\n", "u", 'C', 3.5, 3.5},
      {" SC BND u 10\n", "u", 'S', 1, 10},
      {" SC BND u 10\n LO BND u 2\n", "u", 'S', 2, 10},
      {" SC BND x 10\n", "x", 'N', 0, 10},
      {" UI BND u 2.5\n", "u", 'I', 0, 2.5},
      {" BV BND u\n", "u", 'B', 0, 1},
      {" LI BND u -3\n", "u", 'I', -3, 1e20},
      {" UP BND u 4\n UP SET2 u 7\n", "u", 'C', 0, 4},  // only the first set counts
  };
  for (const Case &k : cases) {
    Read r(with_bounds(k.bounds));
    ASSERT_EQ(r.st, 0) << k.bounds;
    EXPECT_EQ(r.type(k.col), k.type) << k.bounds;
    EXPECT_EQ(r.m.lb[r.col(k.col)], k.lb) << k.bounds;
    EXPECT_EQ(r.m.ub[r.col(k.col)], k.ub) << k.bounds;
  }
}

TEST(MpsRead, MalformedFilesEndInTheirError) {
  const std::string head = "NAME e\nROWS\n N obj\n L c1\nCOLUMNS\n    x c1 1\n";
  struct Case {
    std::string text;
    int status;
  } cases[] = {
      {"ROWS\n", -1441},
      {"NAME x\nCOLUMNS\n", -1471},
      {"NAME x\nROWS\n X c3\n", -1453},
      {"NAME x\nROWS\n N\n", -1486},
      {"NAME x\nROWS\n L c1\nCOLUMNS\n", -1476},
      {"NAME x\nROWS\n N obj\nUSERCUTS\n N u\n", -1438},
      {"NAME x\nROWS\n N obj\n L c1\n L c1\nCOLUMNS\n", -1445},
      {"NAME x\nROWS\n N obj\n L c1\nRHS\n", -1472},
      {head, -1473},
      {head + "RHS\n", -1473},
      {head + "RANGES\n", -1475},
      {head + "BOUNDS\n UP B x 1\nRANGES\n", -1474},
      {head + "QMATRIX\n x x 1\nBOUNDS\nENDATA\n", -1462},
      {head + "BOUNDS\n FX B x 1\n", 0},  // ENDATA missing after BOUNDS: a warning
      {head + "    x c1 2\nENDATA\n", -1443},
      {head + "    y c1 2\n    x c1 3\nENDATA\n", -1446},
      {head + "    x nosuch 1\nENDATA\n", -1448},
      {head + "    x c1 1x\nENDATA\n", -1434},
      {head + "    x c1 1e400\nENDATA\n", -1435},
      {head + "BOUNDS\n LO B x 1\n FX B x 1\nENDATA\n", -1454},
      {head + "BOUNDS\n UP B x 1\n UP B x 2\nENDATA\n", -1458},
      {head + "BOUNDS\n UX B x 1\nENDATA\n", -1457},
      {head + "BOUNDS\n UP B nosuch 1\nENDATA\n", -1449},
      {head + "BOUNDS\n UP B x 1\n UP C x 1\n UP B x 1\nENDATA\n", -1447},
      {head + "RHS\n r c1 1\n s c1 1\n r c1 1\nENDATA\n", -1447},
      {head + "RANGES\n r c1 1 c1 2\nENDATA\n", -1444},
      {"NAME e\nROWS\n N obj\n L c1\nCOLUMNS\n    S3 set1 'MARKER' 'SOSORG'\n", -1442},
      {"NAME e\nROWS\n N obj\n L c1\nCOLUMNS\n    M 'MARKER' 'INTEND'\n", -1481},
      // A marker named like the column just read is an entry line; its value
      // field is converted first.
      {"NAME e\nROWS\n N obj\n L c1\nCOLUMNS\n    x c1 1\n    x 'MARKER' 'INTORG'\n", -1434},
      {"NAME e\nROWS\n N obj\n L c1\nCOLUMNS\n    x c1 1\n    x 'MARKER' 1\n", -1448},
      {head + "INDICATORS\n IF c1 x 2\nENDATA\n", -1439},
      {head + "INDICATORS\n IF obj x 1\nENDATA\n", -1439},
      {head + "SOS\n S3 s\nENDATA\n", -1442},
  };
  for (const Case &k : cases) {
    Read r(k.text);
    EXPECT_EQ(r.st, k.status) << k.text;
    if (r.st) {
      EXPECT_EQ(r.m.obj, nullptr);
      // Exactly one printed error, naming its line where the text has one.
      EXPECT_EQ(r.t.error_count(), 1) << k.text << r.t.errors;
      int code = -r.st;
      if (code != 1444) {
        EXPECT_NE(r.t.errors.find("Line "), std::string::npos) << r.t.errors;
      }
    }
  }
}

TEST(MpsRead, RepeatedNamesAreReportedAtTheirLines) {
  // Repeated rows, repeated columns and a row listed twice in a column carry
  // the line of the repeat (of the repeated column's first line).
  const std::string rows = "NAME e\nROWS\n N obj\n L c1\n L c2\n";
  struct Case {
    std::string text;
    const char *message;
  } cases[] = {
      {rows + " G c1\nCOLUMNS\n", "ZARNO Error  1445: Line 6: Row 'c1' repeats.\n"},
      {rows + "COLUMNS\n x c1 1\n x c2 1\n* comment\n x c1 3\nENDATA\n",
       "ZARNO Error  1443: Line 10: Column 'x' has repeated row 'c1'.\n"},
      {rows + "COLUMNS\n x c1 1\n y c1 1\n x c2 1\nENDATA\n", "ZARNO Error  1446: Line 9: Column 'x' repeats.\n"},
      // The objective is a row too: a second entry does not replace the first.
      {rows + "COLUMNS\n x obj 1 c1 1\n x c2 1 obj 2\nENDATA\n",
       "ZARNO Error  1443: Line 8: Column 'x' has repeated row 'obj'.\n"},
      {rows + "COLUMNS\n x obj 1 obj 1\nENDATA\n", "ZARNO Error  1443: Line 7: Column 'x' has repeated row 'obj'.\n"},
      {rows + "COLUMNS\n x c1 1\nRHS\nINDICATORS\n IF c1 x 1\n IF c1 x 0\nENDATA\n",
       "ZARNO Error  1445: Line 11: Row 'c1' repeats.\n"},
  };
  for (const Case &k : cases) {
    Read r(k.text);
    EXPECT_LT(r.st, 0) << k.text;
    EXPECT_EQ(r.t.errors, k.message) << k.text;
  }
}

TEST(MpsRead, HeaderSections) {
  Read a("name  test\nOBJSENSE\n    MAXIMIZE\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA\n");
  ASSERT_EQ(a.st, 0);
  EXPECT_EQ(a.m.objsen, -1);
  EXPECT_STREQ(a.m.probname, "test");
  Read b("NAMEtest\nOBJSENSE MAX\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA\n");
  ASSERT_EQ(b.st, 0);
  EXPECT_EQ(b.m.objsen, -1);  // the same-line form is accepted too
  EXPECT_STREQ(b.m.probname, "est");
  Read c("NAME\nOBJSENSE\n    MX\nROWS\n");
  EXPECT_EQ(c.st, -1487);
  // OBJNAME naming an E row falls back to the first N row.
  Read d("NAME\nOBJNAME\n e1\nBOGUS\nROWS\n E e1\n N o1\n N o2\nCOLUMNS\n x o1 1 o2 2\n x e1 3\nRHS\nENDATA\n");
  ASSERT_EQ(d.st, 0);
  EXPECT_STREQ(d.m.objname, "o1");
  EXPECT_EQ(d.m.obj[0], 1.0);
  EXPECT_EQ(d.m.nrows, 1);
  Read e("NAME\nOBJNAME\n o2\nROWS\n N o1\n N o2\nCOLUMNS\n x o1 1 o2 2\nRHS\nENDATA\n");
  ASSERT_EQ(e.st, 0);
  EXPECT_EQ(e.m.obj[0], 2.0);
  EXPECT_EQ(e.m.nrows, 0);
}

TEST(MpsRead, SpecialOrderedSetsAndExtraRows) {
  Read r(
      "NAME s\nROWS\n N obj\n L c1\nUSERCUTS\n L u1\nLAZYCONS\n G l1\nCOLUMNS\n"
      "    S2 set1 'MARKER' 'SOSORG'\n"
      "    a c1 1 u1 2\n    b c1 1 l1 3\n    c u1 1\n"
      "    E 'MARKER' 'SOSEND'\n"
      "RHS\n    rhs u1 4 l1 5\n"
      "SOS\n S1 SOS s2 1\n    a 0\n    c 0\n S1\n    b 2\n    zz 1\nENDATA\n");
  ASSERT_EQ(r.st, 0);
  const ReadModel &m = r.m;
  EXPECT_EQ(m.nrows, 1);
  ASSERT_EQ(m.nsos, 3);
  EXPECT_EQ(m.sostype[0], '2');
  EXPECT_STREQ(m.sosname[0], "set1");
  EXPECT_EQ(m.sosbeg[1] - m.sosbeg[0], 3);
  EXPECT_EQ(m.soswt[2], 3.0);  // marker sets without a reference row: 1, 2, 3
  EXPECT_STREQ(m.sosname[1], "SOS");
  EXPECT_EQ(m.soswt[m.sosbeg[1] + 1], 2.0);  // all-zero weights become 1, 2
  EXPECT_STREQ(m.sosname[2], "s3");          // unnamed set gets a default name
  EXPECT_EQ(m.sosbeg[3] - m.sosbeg[2], 1);   // the unknown member is skipped
  ASSERT_NE(m.usercuts, nullptr);
  ASSERT_EQ(m.usercuts->rows, 1);
  EXPECT_EQ(m.usercuts->rhs[0], 4.0);
  EXPECT_EQ(m.usercuts->starts[1], 2);
  ASSERT_NE(m.lazycons, nullptr);
  EXPECT_EQ(m.lazycons->senses[0], 'G');
  EXPECT_EQ(m.lazycons->values[0], 3.0);
  EXPECT_EQ(m.matcnt[0], 1);
}

TEST(MpsRead, IndicatorRowsMoveToTheirSet) {
  Read r(
      "NAME i\nROWS\n N obj\n L c1\n L c2\nCOLUMNS\n    x c1 1 c2 1\n    z c1 2\nRHS\n    rhs c1 5\n"
      "INDICATORS\n IF c1 z 0\nENDATA\n");
  ASSERT_EQ(r.st, 0);
  ASSERT_NE(r.m.indicators, nullptr);
  EXPECT_EQ(r.m.nrows, 1);
  EXPECT_EQ(r.m.indicators->indicator_kinds[0], -1);
  EXPECT_EQ(r.m.indicators->indicator_columns[0], 1);
  EXPECT_EQ(r.m.indicators->rhs[0], 5.0);
  EXPECT_EQ(r.type("z"), 'B');
  EXPECT_EQ(r.m.ub[1], 1.0);
}

struct RimRead {
  TestEnv t;
  ReadModel m;
  MpsRimVectors rim;
  int st;
  explicit RimRead(const std::string &text) {
    FileLineSource src;
    src.mem = text.data();
    src.mem_len = int64_t(text.size());
    st = mps_read_problem(t.env, "rim.mps", &src, &m, nullptr, &rim);
  }
  ~RimRead() {
    readmodel_free(&m);
    rimvectors_free(&rim);
  }
  // Entries of vector k as "index:value" pairs.
  std::string entries(int k) const {
    std::string out;
    for (int64_t q = rim.start[k]; q < rim.start[k] + rim.cnt[k]; ++q)
      out += std::to_string(m.matind[q]) + ":" + std::to_string(int(m.matval[q])) + " ";
    return out;
  }
};

TEST(MpsRead, RimVectorsKeepWhatTheModelLeavesOut) {
  // Free rows (by column), later RHS and RANGES sets (by row of the final
  // model, entries of deleted rows dropped) and the later bound sets' lower
  // and upper bounds (by column) become named vectors after the matrix.
  const std::string text =
      "NAME rim\nROWS\n N obj\n L c1\n N fr\n G c2\nUSERCUTS\n L u1\nCOLUMNS\n x obj 1 c1 2\n x fr 5 c2 1\n"
      " y fr -1 c2 3\n y u1 1\nRHS\n rhs c1 4 c2 1\n alt c1 7 fr 3\n alt c2 9\nRANGES\n rng c1 2\n r2 c2 5\n"
      "BOUNDS\n UP bnd x 4\n LO b2 y 2\n UP b2 x 8\nENDATA\n";
  RimRead r(text);
  ASSERT_EQ(r.st, 0) << r.t.errors;
  // The user cut stays a row of the model in this mode.
  EXPECT_EQ(r.m.nrows, 3);
  EXPECT_EQ(r.m.usercuts, nullptr);
  EXPECT_EQ(r.m.matbeg[r.m.ncols], 4);
  EXPECT_EQ(r.m.rhs[0], 4.0);
  EXPECT_EQ(r.m.ub[0], 4.0);
  struct Want {
    int kind, source;
    const char *name, *entries;
  } want[] = {{RIM_FREE_ROW, 2, "fr", "0:5 1:-1 "},
              {RIM_RHS, -1, "alt", "0:7 1:9 "},
              {RIM_RANGES, -1, "r2", "1:5 "},
              {RIM_LOWER, -1, "b2", "1:2 "},
              {RIM_UPPER, -1, "b2", "0:8 "}};
  ASSERT_EQ(r.rim.count, 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(r.rim.kind[k], want[k].kind) << k;
    EXPECT_EQ(r.rim.source[k], want[k].source) << k;
    EXPECT_STREQ(r.rim.name[k], want[k].name) << k;
    EXPECT_EQ(r.entries(k), want[k].entries) << k;
  }

  // Names repeated within a section and rows repeated within a vector are
  // errors of this mode only.
  const std::string head = "NAME e\nROWS\n N obj\n L c1\nCOLUMNS\n    x c1 1\n";
  struct Case {
    std::string text;
    const char *message;
  } cases[] = {
      {head + "RHS\n r c1 1\n a c1 1\n b c1 2\n a c1 3\nENDATA\n", "ZARNO Error  1479: Line 11: RHS a repeats.\n"},
      {head + "RHS\n r c1 1\n a c1 1 c1 2\nENDATA\n", "ZARNO Error  1444: RHS 'a' has repeated row 'c1'.\n"},
      {head + "RANGES\n r c1 1\n a c1 1\n a c1 2\nENDATA\n",
       "ZARNO Error  1444: RANGES 'a' has repeated row 'c1'.\n"},
      {head + "BOUNDS\n UP b x 1\n UP b2 x 1\n UP b3 x 1\n UP b2 x 1\nENDATA\n",
       "ZARNO Error  1479: Line 11: BOUNDS b2 repeats.\n"},
  };
  for (const Case &k : cases) {
    RimRead bad(k.text);
    EXPECT_LT(bad.st, 0) << k.text;
    EXPECT_EQ(bad.t.errors, k.message) << k.text;
    EXPECT_EQ(bad.rim.count, 0);
    Read plain(k.text);
    EXPECT_EQ(plain.st, 0) << k.text << plain.t.errors;
  }
}

}  // namespace

// A line in the fixed-column layout: code in bytes 2-3, names from bytes 5,
// 15 and 40, numbers from bytes 25 and 50.
std::string fixed_line(const char *code, const char *n1, const char *n2 = "", const char *v1 = "",
                       const char *n3 = "", const char *v2 = "") {
  std::string s = " " + std::string(code);
  auto put = [&](size_t at, const char *text) {
    if (!*text) return;
    if (s.size() < at) s.resize(at, ' ');
    s += text;
  };
  put(4, n1);
  put(14, n2);
  put(24, v1);
  put(39, n3);
  put(49, v2);
  return s + "\n";
}

// Names with blanks in them: the file is read by field places, every section
// that refers to rows or columns included.
TEST(MpsRead, FixedColumnFileKeepsNamesWithBlanks) {
  const std::string text = "NAME          FIXED\nROWS\n" + fixed_line("N", "COST") + fixed_line("L", "LIM 1") +
                           fixed_line("G", "LIM 2") + fixed_line("E", "MY EQN") + "COLUMNS\n" +
                           fixed_line("", "X ONE", "COST", "1.0", "LIM 1", "1.0") +
                           fixed_line("", "X ONE", "LIM 2", "1.0") +
                           fixed_line("", "MARKER", "'MARKER'", "", "'INTORG'") +
                           fixed_line("", "Y TWO", "COST", "2.0", "MY EQN", "-1.0") +
                           fixed_line("", "MARKER", "'MARKER'", "", "'INTEND'") +
                           fixed_line("", "Z", "LIM 2", "3.0", "MY EQN", "1.0") + "RHS\n" +
                           fixed_line("", "RHS 1", "LIM 1", "4.0", "LIM 2", "1.0") +
                           fixed_line("", "RHS 1", "COST", "-2.5") + "RANGES\n" +
                           fixed_line("", "RNG 1", "MY EQN", "-2.0") + "BOUNDS\n" +
                           fixed_line("UP", "BND 1", "X ONE", "4.0") + fixed_line("UP", "BND 1", "Y TWO", "3.0") +
                           fixed_line("MI", "BND 1", "Z") + "QUADOBJ\n" + fixed_line("", "X ONE", "X ONE", "2.0") +
                           fixed_line("", "X ONE", "Z", "1.0") + "ENDATA\n";
  Read r(text);
  ASSERT_EQ(r.st, 0) << r.t.errors << text;
  const ReadModel &m = r.m;
  ASSERT_EQ(m.nrows, 3);
  ASSERT_EQ(m.ncols, 3);
  EXPECT_STREQ(m.objname, "COST");
  const int x = r.col("X ONE"), y = r.col("Y TWO"), z = r.col("Z");
  const int l1 = r.row("LIM 1"), l2 = r.row("LIM 2"), e = r.row("MY EQN");
  ASSERT_TRUE(x >= 0 && y >= 0 && z >= 0 && l1 >= 0 && l2 >= 0 && e >= 0);
  EXPECT_EQ(m.obj[x], 1.0);
  EXPECT_EQ(m.obj[y], 2.0);
  EXPECT_EQ(m.objconst, 2.5);
  EXPECT_EQ(m.matcnt[x], 2);
  EXPECT_EQ(m.matcnt[z], 2);
  EXPECT_EQ(m.matval[m.matbeg[z]], 3.0);
  EXPECT_EQ(m.rhs[l1], 4.0);
  EXPECT_EQ(m.rhs[l2], 1.0);
  ASSERT_NE(m.range, nullptr);
  EXPECT_EQ(m.sense[e], 'R');
  EXPECT_EQ(m.range[e], -2.0);
  EXPECT_EQ(m.ub[x], 4.0);
  EXPECT_EQ(r.type("Y TWO"), 'I');
  EXPECT_EQ(m.ub[y], 3.0);
  EXPECT_EQ(m.lb[z], -1e20);
  // Q: the diagonal of X ONE and the pair (X ONE, Z) both ways.
  ASSERT_EQ(m.has_q, 1);
  EXPECT_EQ(m.qnz, 3);
  ASSERT_EQ(m.qcnt[x], 2);
  EXPECT_EQ(m.qind[m.qbeg[x]], x);
  EXPECT_EQ(m.qval[m.qbeg[x]], 2.0);
  ASSERT_EQ(m.qcnt[z], 1);
  EXPECT_EQ(m.qind[m.qbeg[z]], x);
}

// Free-format lines that leave a blank set name out: read without one only
// where the tokens cannot be a set name and its pairs, so that rows and
// columns with names that look like numbers keep their reading.
TEST(MpsRead, LeftOutSetNamesWhereTheLineReadsNoOtherWay) {
  const std::string rows = "NAME s\nROWS\n N obj\n L c1\n L 2\n L 3\n";
  const std::string head = rows + "COLUMNS\n    x c1 1 2 1\n    1 3 1\n";
  struct Case {
    std::string sections;
    double rhs_c1, rhs_2, objconst, range_c1, lb_x, ub_x, lb_1, ub_1;
  } cases[] = {
      // RHS pairs alone, one or two to the line.
      {"RHS\n    c1 4\n    2 5 obj 1\n", 4, 5, -1, 0, 0, 1e20, 0, 1e20},
      // A set named like a row, with its pairs.
      {"RHS\n    3 c1 4 2 5\n", 4, 5, 0, 0, 0, 1e20, 0, 1e20},
      // "c1 2" is the set c1 with row 2 (an empty value); "3 2 7" another set.
      {"RHS\n    c1 2\n", 0, 0, 0, 0, 0, 1e20, 0, 1e20},
      {"RHS\n    c1 4\n    3 2 7\n", 4, 0, 0, 0, 0, 1e20, 0, 1e20},
      {"RANGES\n    c1 6\n", 0, 0, 0, -6, 0, 1e20, 0, 1e20},
      // Bounds: a column and its value, or a valueless type and a column.
      {"BOUNDS\n UP x 3\n LO x 1.5\n", 0, 0, 0, 0, 1.5, 3, 0, 1e20},
      // "LO x 1" can be the set x with column 1: a later set, dropped.
      {"BOUNDS\n UP x 3\n LO x 1\n", 0, 0, 0, 0, 0, 3, 0, 1e20},
      {"BOUNDS\n MI x\n UP 1 2\n", 0, 0, 0, 0, -1e20, 1e20, 0, 2},
      // With a set: "UP 0 1 5" and "FR 0 1" name the set 0 and the column 1.
      {"BOUNDS\n UP 0 1 5\n", 0, 0, 0, 0, 0, 1e20, 0, 5},
      {"BOUNDS\n FR 0 1\n", 0, 0, 0, 0, 0, 1e20, -1e20, 1e20},
  };
  for (const Case &k : cases) {
    Read r(head + k.sections + "ENDATA\n");
    ASSERT_EQ(r.st, 0) << k.sections << r.t.errors;
    const ReadModel &m = r.m;
    EXPECT_EQ(m.rhs[r.row("c1")], k.rhs_c1) << k.sections;
    EXPECT_EQ(m.rhs[r.row("2")], k.rhs_2) << k.sections;
    EXPECT_EQ(m.objconst, k.objconst) << k.sections;
    EXPECT_EQ(m.range ? m.range[r.row("c1")] : 0.0, k.range_c1) << k.sections;
    EXPECT_EQ(m.lb[r.col("x")], k.lb_x) << k.sections;
    EXPECT_EQ(m.ub[r.col("x")], k.ub_x) << k.sections;
    EXPECT_EQ(m.lb[r.col("1")], k.lb_1) << k.sections;
    EXPECT_EQ(m.ub[r.col("1")], k.ub_1) << k.sections;
  }
  // A line that reads neither way keeps the error of its reading with a set.
  Read bad(head + "RHS\n    c1 x\nENDATA\n");
  EXPECT_EQ(bad.st, -1448);
  // A ROWS line with a word past the place of a fixed-column name does not
  // make a fixed-column file: the word is ignored, as in any free file.
  Read word("NAME w\nROWS\n N obj\n L  c1      spare word\nCOLUMNS\n    x c1 1\nENDATA\n");
  ASSERT_EQ(word.st, 0) << word.t.errors;
  EXPECT_EQ(word.row("c1"), 0);
}
