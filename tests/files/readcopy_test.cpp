// Reading model files into a problem and writing problems, through the
// exported functions: types by suffix, argument or content, compressed and
// in-memory input, failures that leave the problem as it was, and files
// written in every format read back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "model/problem.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

// An environment that captures messages, with one empty problem in it. The base class is built
// first and destroyed last, so env exists when the constructor creates lp and is still there when
// the destructor frees it. The accessor d() looks up lp->data on each call, so the tests do not
// hold on to data from before a read.
struct ProbEnv : TestEnv {
  Problem *lp = nullptr;
  ProbEnv() {
    int st = 0;
    lp = lp_create_named(env, &st, "start");
  }
  ~ProbEnv() { lp_free(env, &lp); }
  LpData *d() const { return lp->data; }
};

TEST(ReadCopy, NetlibFileByNameIntoTheProblem) {
  ProbEnv p;
  std::string path = data_path("netlib/afiro.mps.gz");
  // With a null type the caller names no format, so the reader has to work it out for the
  // compressed file itself.
  ASSERT_EQ(ZRVreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0) << p.errors;
  // The objective is not counted among the rows.
  EXPECT_EQ(p.d()->nrows, 27);
  EXPECT_EQ(p.d()->ncols, 32);
  EXPECT_STREQ(p.d()->name, path.c_str());  // named after the file
  EXPECT_EQ(p.d()->ctype, nullptr);           // all continuous: no types
  EXPECT_EQ(p.error_count(), 0);
}

TEST(ReadCopy, TypeFromContentOfAMemoryBuffer) {
  // The buffer is named "buffer", which has no suffix to go by, so the format comes from the type
  // argument or the text. An explicit type is final: "xyz" fails with 1424 although the text is
  // plain LP. The type "lpx" is accepted for reading, while the writer refuses "mpsx". In the
  // fourth case x <= 3 and y <= 2 stand under the constraints and count as two rows, not as
  // bounds. A rows value of -1 means that the count is not checked.
  struct Case {
    const char *text;
    const char *type;
    int status, rows;
  } cases[] = {
      {"NAME m\nROWS\n N obj\n L c1\nCOLUMNS\n x obj 1 c1 1\nRHS\n r c1 4\nENDATA\n", nullptr, 0, 1},
      {"* comment\nNAME m\nROWS\n N obj\n G a\n G b\nCOLUMNS\n x a 1 b 1\nRHS\nENDATA\n", nullptr, 0, 2},
      {"Minimize\n obj: x + y\nSubject To\n c1: x + y >= 1\nEnd\n", nullptr, 0, 1},
      {"\\ comment\nMaximize\n x\nst\n x <= 3\n y <= 2\nEnd\n", nullptr, 0, 2},
      {"Minimize\n obj: x\nSubject To\n c1: x >= 1\nEnd\n", "lpx", 0, 1},
      {"", nullptr, 1424, -1},
      {"Minimize\n obj: x\nEnd\n", "xyz", 1424, -1},
      {"hello\n", nullptr, 1424, -1},
  };
  for (const Case &k : cases) {
    ProbEnv p;
    p.clear();
    int st = ZRVEreadcopyprob(p.env, p.lp, "buffer", k.text, int64_t(strlen(k.text)), k.type);
    EXPECT_EQ(st, k.status) << k.text;
    if (k.rows >= 0) {
      EXPECT_EQ(p.d()->nrows, k.rows) << k.text;
    }
    // A failure reports exactly one error: no layer adds a second message on top of the first.
    if (st) {
      EXPECT_EQ(p.error_count(), 1) << k.text << p.errors;
    }
  }
}

TEST(ReadCopy, FailedReadLeavesTheProblemAlone) {
  ProbEnv p;
  std::string path = data_path("netlib/afiro.mps.gz");
  // The loaded model is the marker for the rest of the test: 27 rows and the file's path as its
  // name must outlast each failed read.
  ASSERT_EQ(ZRVreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0);
  struct Case {
    const char *text;
    const char *type;
    int status;
  } cases[] = {
      {"NAME m\nROWS\n N obj\n L c1\nCOLUMNS\n x obj 1 c1 1x\nENDATA\n", "MPS", 1434},
      {"Minimize\n obj: x +\nSubject To\n c1: x + >= 1\nEnd\n", "LP", 1604},
      {"Subject To\n c1: x >= 1\nEnd\n", "LP", 1436},
      {"NAME m\nROWS\n N obj\n L c1\nCOLUMNS\n x obj 1 c1 1\nRHS\nQMATRIX\n x x 1\nBOUNDS\nENDATA\n", "MPS", 1462},
      // Q must be symmetric: a QMATRIX line without its mirror.
      {"NAME m\nROWS\n N obj\nCOLUMNS\n x obj 1\n y obj 1\nRHS\nQMATRIX\n x y 1\nENDATA\n", "MPS", 5012},
  };
  // The cases share one problem on purpose, so damage done by one failure would still be there for
  // the checks after the next. They fail at different stages: a malformed number, a broken
  // expression, a missing objective sense, a section out of order, and a Q that is rejected only
  // after its text has been read.
  for (const Case &k : cases) {
    p.clear();
    int st = ZRVEreadcopyprob(p.env, p.lp, "bad", k.text, int64_t(strlen(k.text)), k.type);
    EXPECT_EQ(st, k.status) << k.text;
    EXPECT_EQ(p.error_count(), 1) << k.text << p.errors;
    EXPECT_EQ(p.d()->nrows, 27);
    EXPECT_STREQ(p.d()->name, path.c_str());
  }
  p.clear();
  // A file that cannot be opened gives 1423 with one message, and a null file name gives 1004.
  EXPECT_EQ(ZRVreadcopyprob(p.env, p.lp, test_tmp_file("no-such-file.mps").c_str(), nullptr), 1423);
  EXPECT_EQ(p.error_count(), 1) << p.errors;
  EXPECT_EQ(ZRVreadcopyprob(p.env, p.lp, nullptr, nullptr), 1004);
  EXPECT_EQ(p.d()->nrows, 27);
}

TEST(ReadCopy, WrittenFilesOfEveryKindReadBack) {
  ProbEnv p;
  SKIP_WITHOUT_TEST_DATA("netlib/boeing2.mps.gz");
  std::string path = data_path("netlib/boeing2.mps.gz");  // ranged rows, bounds
  ASSERT_EQ(ZRVreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0);
  int32_t rows = p.d()->nrows, cols = p.d()->ncols;
  // The names mix compression with format suffixes, and one suffix is in capitals, so the writer
  // has to look beneath .gz and .bz2 and ignore case.
  const char *names[] = {"w.lp", "w.mps.gz", "w.rew", "w.rlp.bz2", "w.LP.gz"};
  for (const char *n : names) {
    std::string out = test_tmp_file(n);
    ASSERT_EQ(ZRVwriteprob(p.env, p.lp, out.c_str(), nullptr), 0) << n << p.errors;
    ProbEnv q;
    // The .rew file is read with the type given as MPS; the others are left for the reader to
    // recognise.
    ASSERT_EQ(ZRVreadcopyprob(q.env, q.lp, out.c_str(), strstr(n, "rew") ? "MPS" : nullptr), 0) << n << q.errors;
    EXPECT_EQ(q.d()->nrows, rows) << n;
    // LP files carry each ranged row's range as a column.
    int32_t ranged = 0;
    for (int32_t i = 0; i < rows; ++i) ranged += p.d()->sense[i] == 'R';
    // The or binds tighter than the conditional, so both searches choose between the two counts.
    // "w.rlp.bz2" contains "lp" and so expects the extra columns too, while the .mps and .rew
    // files expect the plain count.
    EXPECT_EQ(q.d()->ncols, strstr(n, "lp") || strstr(n, "LP") ? cols + ranged : cols) << n;
  }
  // An explicit type wins over an unknown suffix. Without one, the suffix must match in full, so
  // .mpsx is refused, and .gz alone names a compression but no format. A bad type is refused even
  // when the suffix is good, and a missing directory gives 1422.
  EXPECT_EQ(ZRVwriteprob(p.env, p.lp, test_tmp_file("w.txt").c_str(), "MPS"), 0);
  EXPECT_EQ(ZRVwriteprob(p.env, p.lp, test_tmp_file("w.mpsx").c_str(), nullptr), 1424);
  EXPECT_EQ(ZRVwriteprob(p.env, p.lp, test_tmp_file("x.gz").c_str(), nullptr), 1424);
  EXPECT_EQ(ZRVwriteprob(p.env, p.lp, test_tmp_file("w.lp").c_str(), "mpsx"), 1424);
  EXPECT_EQ(ZRVwriteprob(p.env, p.lp, test_tmp_file("nodir/w.lp").c_str(), nullptr), 1422);
  EXPECT_EQ(ZRVEwriteprobdev(p.env, p.lp, nullptr, nullptr, nullptr), 1004);
}

TEST(ReadCopy, MaximisationConstantAndNegativeUpperBoundSurviveMps) {
  // A maximisation is written as the minimisation of the negated objective;
  // its constant is negated with it. A column on [0, -1] keeps lower bound 0.
  ProbEnv p;
  const char *lp = "Maximize\n obj: 2 x + y + 5\nSubject To\n c1: x + y <= 4\nBounds\n 0 <= y <= -1\nEnd\n";
  ASSERT_EQ(ZRVEreadcopyprob(p.env, p.lp, "m.lp", lp, int64_t(strlen(lp)), nullptr), 0) << p.errors;
  // The constant is held apart from the coefficients, so it has to be carried through the file
  // separately.
  EXPECT_EQ(p.d()->objoffset, 5.0);
  std::string out = test_tmp_file("max.mps");
  ASSERT_EQ(ZRVmpswrite(p.env, p.lp, out.c_str()), 0);
  ProbEnv q;
  ASSERT_EQ(ZRVreadcopyprob(q.env, q.lp, out.c_str(), nullptr), 0) << q.errors;
  EXPECT_EQ(q.d()->objsense, 1);
  EXPECT_EQ(q.d()->obj[0], -2.0);
  EXPECT_EQ(q.d()->objoffset, -5.0);
  // MPS readers may take a negative upper bound given alone to mean a lower bound of minus
  // infinity. The file must therefore state the 0 for this column to come back as [0, -1].
  EXPECT_EQ(q.d()->lb[1], 0.0);
  EXPECT_EQ(q.d()->ub[1], -1.0);
}

// The default-name notes of the writers: one per kind written under default
// names; rows whenever they have no names, even when there are none.
TEST(ReadCopy, DefaultNameNotes) {
  const char *var = "Default variable names x1, x2 ... being created.";
  const char *row = "Default row names c1, c2 ... being created.";
  const char *cut = "Default user cut names u1, u2 ... being created.";
  const char *lazy = "Default lazy constraint names l1, l2 ... being created.";
  const char *mps_lazy = "Default lazy constraints names l1, l2 ... being created.";
  // Each text in notes must appear among the warnings and each in absent must not. RLP notes
  // default names for columns and rows although both have names, ALP does so for rows only, and
  // MPS words its lazy constraint note differently from the LP formats.
  struct Case {
    const char *type;
    bool rows;  // named rows and unnamed cut and lazy sets
    std::vector<const char *> notes, absent;
  } cases[] = {
      {"LP", false, {row}, {var, cut, lazy}},
      {"LP", true, {cut, lazy}, {var, row}},
      {"RLP", true, {var, row, cut, lazy}, {}},
      {"ALP", true, {row, cut, lazy}, {var}},
      {"MPS", true, {cut, mps_lazy}, {"Default column", "Default row"}},
  };
  for (const Case &k : cases) {
    ProbEnv p;
    double obj[] = {1, 2};
    char x[] = "x", y[] = "y", c1[] = "c1";
    char *cn[] = {x, y}, *rn[] = {c1};
    // The columns are named in all the cases, so a note about default variable names can come only
    // from a format that sets the given names aside.
    ASSERT_EQ(ZRVnewcols(p.env, p.lp, 2, obj, nullptr, nullptr, nullptr, cn), 0);
    if (k.rows) {
      double rhs[] = {4}, val[] = {1, 1};
      char sense[] = {'L'};
      int beg[] = {0}, ind[] = {0, 1};
      ASSERT_EQ(ZRVaddrows(p.env, p.lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, rn), 0);
      // The null last argument leaves the cut without a name; the lazy constraint below is added
      // the same way.
      ASSERT_EQ(ZRVaddusercuts(p.env, p.lp, 1, 2, rhs, sense, beg, ind, val, nullptr), 0);
      ASSERT_EQ(ZRVaddlazyconstraints(p.env, p.lp, 1, 2, rhs, sense, beg, ind, val, nullptr), 0);
    }
    // Drops whatever the building calls reported, so the searches below see the writer's notes
    // alone.
    p.clear();
    std::string out = test_tmp_file("notes.out");
    ASSERT_EQ(ZRVwriteprob(p.env, p.lp, out.c_str(), k.type), 0) << k.type << p.errors;
    for (const char *n : k.notes) EXPECT_NE(p.warnings.find(n), std::string::npos) << k.type << ": " << n;
    for (const char *n : k.absent) EXPECT_EQ(p.warnings.find(n), std::string::npos) << k.type << ": " << n;
    if (k.rows) {
      // The default names are the ones written.
      std::string text = read_gz(out);
      // strcmp is non-zero for the LP formats, which label the cut "u1:"; MPS lists it as a row of
      // sense L.
      EXPECT_NE(text.find(strcmp(k.type, "MPS") ? " u1:" : " L  u1"), std::string::npos) << text;
    }
  }
}

TEST(ReadCopy, DualWriter) {
  ProbEnv p;
  const char *lp =
      "Minimize\n obj: 3 x + 2 y + z\nSubject To\n c1: x + y >= 2\n c2: x - z = 1\nBounds\n"
      " x = 2\n 1 <= z <= 5\nEnd\n";
  ASSERT_EQ(ZRVEreadcopyprob(p.env, p.lp, "d.lp", lp, int64_t(strlen(lp)), nullptr), 0) << p.errors;
  // Starts at a value the writer should not return, so a shift left untouched would be caught.
  double shift = 1;
  std::string out = test_tmp_file("d.dual.mps");
  ASSERT_EQ(ZRVdualwrite(p.env, p.lp, out.c_str(), &shift), 0) << p.errors;
  // The fixed x contributes 3 * 2 = 6 to the objective, and the shift comes back with the sign
  // reversed.
  EXPECT_EQ(shift, -6.0);  // x fixed at 2 with cost 3 in a minimisation
  ProbEnv q;
  ASSERT_EQ(ZRVreadcopyprob(q.env, q.lp, out.c_str(), nullptr), 0) << q.errors;
  // Rows: y (G), z (E); columns: c1, c2, l3, u3.
  EXPECT_EQ(q.d()->nrows, 2);
  // The fixed x gives no row, which leaves y and z. The columns are one for each of the two
  // constraints plus one for each finite bound of z, the third column: l3 for 1 and u3 for 5.
  EXPECT_EQ(q.d()->ncols, 4);
  EXPECT_EQ(ZRVdualwrite(p.env, p.lp, out.c_str(), nullptr), 1004);  // no shift location
  // A G row with right-hand side 2 and range 3 stands for 2 <= x <= 5.
  const char *ranged = "NAME r\nROWS\n N obj\n G c1\nCOLUMNS\n x obj 1 c1 1\nRHS\n r c1 2\nRANGES\n g c1 3\nENDATA\n";
  ASSERT_EQ(ZRVEreadcopyprob(p.env, p.lp, "r.mps", ranged, int64_t(strlen(ranged)), nullptr), 0) << p.errors;
  EXPECT_NE(ZRVdualwrite(p.env, p.lp, out.c_str(), &shift), 0);  // ranged rows are refused
}

TEST(ReadCopy, HiddenPerturbationAndPermutationAfterTheRead) {
  std::string path = data_path("netlib/afiro.mps.gz");
  ProbEnv plain;
  ASSERT_EQ(ZRVreadcopyprob(plain.env, plain.lp, path.c_str(), nullptr), 0);
  // Points into plain's data, so plain must stay alive and unchanged for the whole test.
  const LpData *a = plain.d();
  // Columns are matched by name because an index means nothing once the order has changed; -1
  // marks a name that was not found.
  auto col_of = [](const LpData *d, const char *name) {
    for (int32_t j = 0; j < d->ncols; ++j)
      if (strcmp(d->colname[j], name) == 0) return j;
    return -1;
  };
  auto row_of = [](const LpData *d, const char *name) {
    for (int32_t i = 0; i < d->nrows; ++i)
      if (strcmp(d->rowname[i], name) == 0) return i;
    return -1;
  };
  {
    // Every number moves by at most (|v| + 1) 1e-15 (and its rounding),
    // and some do move.
    ProbEnv p;
    ASSERT_EQ(param_set_int(p.env, 1108, 7), 0);
    ASSERT_EQ(ZRVreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0);
    const LpData *b = p.d();
    ASSERT_EQ(b->ncols, a->ncols);
    int moved = 0;
    // Counts the values that differ and bounds the difference. The factor is 2e-15, twice the
    // stated step, to leave room for rounding; a value of 0 may thus move by up to 2e-15.
    auto close = [&](double x, double y) {
      moved += x != y;
      EXPECT_LE(std::fabs(x - y), (std::fabs(x) + 1) * 2e-15) << x << " " << y;
    };
    for (int32_t i = 0; i < a->nrows; ++i) close(a->rhs[i], b->rhs[i]);
    for (int32_t j = 0; j < a->ncols; ++j) {
      close(a->obj[j], b->obj[j]);
      // The same q indexes both models, so this part also relies on the perturbation leaving the
      // order of the entries alone.
      for (int64_t q = a->matbeg[j]; q < a->matbeg[j] + a->matcnt[j]; ++q) close(a->matval[q], b->matval[q]);
    }
    // Without this, a read that perturbed nothing would pass. There are 27 + 32 + 83 = 142 values
    // compared.
    EXPECT_GT(moved, 10);
  }
  std::vector<std::string> first_order;
  for (int run = 0; run < 2; ++run) {
    // The same model in another order of rows and columns, the same order for
    // the same seed.
    ProbEnv p;
    ASSERT_EQ(param_set_int(p.env, 1088, 3), 0);
    ASSERT_EQ(ZRVreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0) << p.errors;
    const LpData *b = p.d();
    EXPECT_STREQ(b->name, path.c_str());
    ASSERT_EQ(b->ncols, a->ncols);
    ASSERT_EQ(b->nrows, a->nrows);
    std::vector<std::string> order;
    for (int32_t j = 0; j < b->ncols; ++j) order.push_back(b->colname[j]);
    for (int32_t i = 0; i < b->nrows; ++i) order.push_back(b->rowname[i]);
    // The first run sets the reference and compares with itself; the second is the real check that
    // the seed gives the same order again.
    if (run == 0) first_order = order;
    EXPECT_EQ(order, first_order);
    int same_place = 0;
    for (int32_t j = 0; j < b->ncols; ++j) {
      int32_t k = col_of(a, b->colname[j]);
      ASSERT_GE(k, 0);
      same_place += k == j;
      // Exact equality, since moving a column must not change its numbers.
      EXPECT_EQ(b->obj[j], a->obj[k]);
      EXPECT_EQ(b->lb[j], a->lb[k]);
      EXPECT_EQ(b->ub[j], a->ub[k]);
      ASSERT_EQ(b->matcnt[j], a->matcnt[k]);
      for (int64_t q = b->matbeg[j]; q < b->matbeg[j] + b->matcnt[j]; ++q) {
        // Translates the entry's row through its name into the reference model's index. Entries
        // within a column may also be in another order, so the loop below searches the whole
        // column; with equal counts checked above, no entry can be lost unnoticed.
        int32_t r = row_of(a, b->rowname[b->matind[q]]);
        bool found = false;
        for (int64_t t = a->matbeg[k]; t < a->matbeg[k] + a->matcnt[k]; ++t)
          found = found || (a->matind[t] == r && a->matval[t] == b->matval[q]);
        EXPECT_TRUE(found) << b->colname[j];
      }
    }
    // Guards against a permutation that does nothing: fewer than 16 of the 32 columns may keep
    // their place.
    EXPECT_LT(same_place, b->ncols / 2);
    for (int32_t i = 0; i < b->nrows; ++i) {
      int32_t r = row_of(a, b->rowname[i]);
      EXPECT_EQ(b->rhs[i], a->rhs[r]);
      EXPECT_EQ(b->sense[i], a->sense[r]);
    }
  }
}

TEST(ReadCopy, GrowthReservesComeWithTheModel) {
  // The reader's arrays keep the reserves: room beyond the counts, spare
  // name pointers NULL, one more column and entry per ranged row.
  TestEnv t;
  const std::string text =
      "NAME r\nROWS\n N obj\n L c1\n G c2\n L c3\nCOLUMNS\n x obj 1 c1 1\n x c2 1\n y c3 2\n"
      "RHS\n r c1 4\nRANGES\n g c2 3\nENDATA\n";
  // The source reads from the string's own buffer, so text has to outlive the read.
  FileLineSource src;
  src.mem = text.data();
  src.mem_len = int64_t(text.size());
  ReadHints h;
  h.cols = 5;
  h.rows = 100;
  h.nz = 7;
  h.colname_bytes = 40;
  h.rowname_bytes = 0;
  ReadModel m;
  ASSERT_EQ(mps_read_problem(t.env, "r.mps", &src, &m, &h), 0) << t.errors;
  EXPECT_EQ(m.nrows, 3);
  EXPECT_EQ(m.rowspace, 103);
  // Two columns, five in reserve, and one for the single ranged row c2.
  EXPECT_EQ(m.colspace, 2 + 5 + 1);
  // The three constraint entries count and the two objective ones do not; then come seven in
  // reserve and one for the ranged row.
  EXPECT_EQ(m.nzspace, 3 + 7 + 1);
  // The pool counts terminators: "x" and "y" take 2 bytes each, and the three row names take 3
  // each, which makes 9 with no reserve.
  EXPECT_EQ(m.colpool_size, 4 + 40);
  EXPECT_EQ(m.rowpool_size, 9);
  for (int32_t i = 3; i < m.rowspace; ++i) EXPECT_EQ(m.rowname[i], nullptr);  // read to the end (ASan)
  for (int32_t j = 2; j < m.colspace; ++j) EXPECT_EQ(m.colname[j], nullptr);
  // The start array has one element more than colspace, and the starts of the unused columns run
  // on to the end of the entries, here 3.
  EXPECT_EQ(m.matbeg[m.colspace], 3);
  // Writes to the last slot of each array, so a memory checker would catch an allocation shorter
  // than its stated size.
  m.matind[m.nzspace - 1] = 0;
  m.range[m.rowspace - 1] = 0.0;
  m.colpool[m.colpool_size - 1] = '\0';
  readmodel_free(&m);

  // Read into a problem, the reserves of the hidden parameters (100 columns,
  // 100 rows, 500 non-zeros when they are negative) give its capacities.
  struct Case {
    int32_t cols, rows;
    int64_t nz;
  } cases[] = {{-1, -1, -1}, {7, 3, 11}, {0, 0, 0}};
  // The negative case falls back to the defaults, giving 132 columns, 127 rows and 583 non-zeros.
  // Zero is a real value and not a request for the default: the capacities then equal the model's
  // own 32, 27 and 83.
  for (const Case &k : cases) {
    ProbEnv p;
    ASSERT_EQ(param_set_int(p.env, 1047, k.cols), 0);
    ASSERT_EQ(param_set_int(p.env, 1046, k.rows), 0);
    // The non-zero reserve is a 64-bit parameter and needs the long setter, unlike the two above.
    ASSERT_EQ(param_set_long(p.env, 1048, k.nz), 0);
    ASSERT_EQ(ZRVreadcopyprob(p.env, p.lp, data_path("netlib/afiro.mps.gz").c_str(), nullptr), 0);
    EXPECT_EQ(p.d()->colcap, 32 + (k.cols < 0 ? 100 : k.cols)) << k.cols;
    EXPECT_EQ(p.d()->rowcap, 27 + (k.rows < 0 ? 100 : k.rows)) << k.rows;
    EXPECT_EQ(p.d()->nzcap, 83 + (k.nz < 0 ? 500 : k.nz)) << k.nz;
  }
}

}  // namespace
