// Hostile model files never become a different model: malformed numbers,
// over-long names, repeated objective entries, byte-order marks and damaged
// compressed files end in one line-numbered error (or are read as meant).
#include "test_tmp.h"
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "file_test_util.h"
#include "model/problem.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

constexpr double REJECTED = NAN;

// Reads text with a reader; on failure the model must be empty and exactly
// one error printed, naming the given line.
struct Outcome {
  TestEnv t;
  ReadModel m;
  int st;
  Outcome(bool lp, const std::string &text) {
    st = lp ? read_lp_text(t.env, text, &m) : read_mps_text(t.env, text, &m);
  }
  ~Outcome() { readmodel_free(&m); }
  void expect_rejected_at(int line, const std::string &what) const {
    EXPECT_LT(st, 0) << what;
    EXPECT_EQ(m.ncols, 0) << what;
    EXPECT_EQ(m.obj, nullptr) << what;
    EXPECT_EQ(t.error_count(), 1) << what << t.errors;
    EXPECT_NE(t.errors.find("Line " + std::to_string(line) + ":"), std::string::npos) << what << t.errors;
  }
};

TEST(BadInput, MalformedNumbersAreErrorsInBothReaders) {
  // A number needs a digit in its mantissa and, after an exponent mark and
  // its sign, a digit. The MPS reader takes d/D as exponent marks; the LP
  // reader takes inf/infinity as bound values.
  struct Case {
    const char *token;
    double mps, lp;
  } cases[] = {
      {"e5", REJECTED, REJECTED},      {".", REJECTED, REJECTED},      {"E", REJECTED, REJECTED},
      {"-.", REJECTED, REJECTED},      {"-", REJECTED, REJECTED},      {"+", REJECTED, REJECTED},
      {"+e5", REJECTED, REJECTED},     {"3e", REJECTED, REJECTED},     {"3d", REJECTED, REJECTED},
      {"1e+", REJECTED, REJECTED},     {"1.5e-", REJECTED, REJECTED},  {"2e-", REJECTED, REJECTED},
      {"1d-", REJECTED, REJECTED},     {"1e5", 1e5, 1e5},              {".5", 0.5, 0.5},
      {"5.", 5.0, 5.0},                {"-1.5E-3", -1.5e-3, -1.5e-3},  {"+2", 2.0, 2.0},
      {"1.5d3", 1500.0, REJECTED},     {"inf", REJECTED, 1e20},        {"infinity", REJECTED, 1e20},
      {"-inf", REJECTED, -1e20},
  };
  // Reads text holding the token on the given line: rejected there, or read
  // as the expected value (what `value` takes from the model).
  auto check = [](bool lp, const std::string &text, int line, double want, const std::string &what,
                  double (*value)(const ReadModel &)) {
    Outcome r(lp, text);
    if (std::isnan(want)) {
      r.expect_rejected_at(line, what);
      if (!lp) { EXPECT_EQ(r.st, -1434) << what; }
    } else {
      ASSERT_EQ(r.st, 0) << what << r.t.errors;
      EXPECT_EQ(value(r.m), want) << what;
    }
  };
  for (const Case &k : cases) {
    const std::string tok = k.token;
    check(false, "NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n    x  c1  " + tok + "\nRHS\nENDATA\n", 6, k.mps,
          "MPS value " + tok, [](const ReadModel &m) { return m.matval[0]; });
    check(true, "Minimize\n obj: x\nSubject To\n c1: x >= 1\nBounds\n x <= " + tok + "\nEnd\n", 6, k.lp,
          "LP bound " + tok, [](const ReadModel &m) { return m.ub[0]; });
    // A right-hand side, for tokens the expression grammar takes as a
    // number ('d' is text after the value there).
    unsigned char c0 = static_cast<unsigned char>(tok[0] == '-' || tok[0] == '+' ? tok[1] : tok[0]);
    if (((c0 >= '0' && c0 <= '9') || c0 == '.') && tok.find('d') == std::string::npos)
      check(true, "Minimize\n obj: x\nSubject To\n c1: x >= " + tok + "\nEnd\n", 4, k.lp, "LP rhs " + tok,
            [](const ReadModel &m) { return m.rhs[0]; });
  }
}

// Two columns and two rows whose names have the given length and differ
// only in their last byte; long names on the columns or on the rows.
struct LongNames {
  std::string c1, c2, r1, r2;
  LongNames(size_t len, bool on_columns) {
    std::string a(len - 1, 'a'), r(len - 1, 'r');
    c1 = on_columns ? a + "1" : "x1";
    c2 = on_columns ? a + "2" : "x2";
    r1 = on_columns ? "c1" : r + "1";
    r2 = on_columns ? "c2" : r + "2";
  }
  std::string mps() const {
    return "NAME t\nROWS\n N obj\n L " + r1 + "\n L " + r2 + "\nCOLUMNS\n    " + c1 + " obj 1 " + r1 + " 1\n    " +
           c2 + " obj 2 " + r2 + " 1\nRHS\n    rhs " + r1 + " 4 " + r2 + " 5\nENDATA\n";
  }
  std::string lp() const {
    return "Minimize\n obj: " + c1 + " + 2 " + c2 + "\nSubject To\n " + r1 + ": " + c1 + " <= 4\n " + r2 + ": " +
           c2 + " <= 5\nEnd\n";
  }
  // The model read back holds both columns and rows under their names.
  void expect_in(const ReadModel &m, const std::string &what) const {
    ASSERT_EQ(m.ncols, 2) << what;
    ASSERT_EQ(m.nrows, 2) << what;
    EXPECT_EQ(m.colname[0], c1) << what;
    EXPECT_EQ(m.colname[1], c2) << what;
    EXPECT_EQ(m.rowname[0], r1) << what;
    EXPECT_EQ(m.rowname[1], r2) << what;
    EXPECT_EQ(m.obj[0], 1.0) << what;
    EXPECT_EQ(m.obj[1], 2.0) << what;
    EXPECT_EQ(m.rhs[1], 5.0) << what;
  }
};

TEST(BadInput, ReadersRefuseNamesOverTheLimitInsteadOfMergingThem) {
  for (bool lp : {false, true})
    for (bool on_columns : {true, false})
      for (size_t len : {254u, 255u, 256u}) {
        LongNames n(len, on_columns);
        std::string what = std::string(lp ? "LP " : "MPS ") + (on_columns ? "columns " : "rows ") + std::to_string(len);
        Outcome r(lp, lp ? n.lp() : n.mps());
        if (len <= 255) {
          ASSERT_EQ(r.st, 0) << what << r.t.errors;
          n.expect_in(r.m, what);
          EXPECT_EQ(r.t.warnings.find("truncated"), std::string::npos) << what;
          continue;
        }
        // The first long name: MPS rows on line 4, columns on line 7; LP
        // columns in the objective on line 2, row labels on line 4.
        int line = lp ? (on_columns ? 2 : 4) : (on_columns ? 7 : 4);
        r.expect_rejected_at(line, what);
        EXPECT_EQ(r.st, -1465) << what;
        EXPECT_NE(r.t.errors.find("Name '" + std::string(32, on_columns ? 'a' : 'r') + "...'"), std::string::npos)
            << r.t.errors;
        EXPECT_NE(r.t.errors.find("longer than limit of 255 bytes"), std::string::npos) << r.t.errors;
      }
  // Over-long SOS names, and numbers longer than their field, are refused as
  // well; a long word after a '$' comment mark is no field.
  Outcome sos(true, "Minimize\n obj: x + y\nSubject To\n c: x + y >= 1\nSOS\n " + std::string(256, 's') +
                        ": S1 :: x:1 y:2\nEnd\n");
  sos.expect_rejected_at(6, "LP SOS name");
  const std::string head = "NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n";
  Outcome num(false, head + "    x c1 1." + std::string(30, '0') + "1\nENDATA\n");
  num.expect_rejected_at(6, "MPS number of 33 bytes");
  Outcome comment(false, head + "    x c1 1 $ " + std::string(300, 'z') + " " + std::string(40, '9') + "\nRHS\n" +
                              " r c1 2 $" + std::string(300, 'w') + "\nBOUNDS\n UP b $" + std::string(300, 'v') +
                              " " + std::string(40, '8') + "\nENDATA\n");
  EXPECT_EQ(comment.st, 0) << comment.t.errors;
}

// A model view of the long-name model with its names swapped for others.
struct Renamed {
  ReadModel m;
  std::string cn[2], rn[2];
  char *cols[2], *rows[2];
  ModelView v;
  Renamed(Environment *env, const LongNames &from, const LongNames &to) {
    EXPECT_EQ(read_mps_text(env, from.mps(), &m), 0);
    modelview_from_readmodel(&v, &m);
    cn[0] = to.c1, cn[1] = to.c2, rn[0] = to.r1, rn[1] = to.r2;
    for (int k = 0; k < 2; ++k) {
      cols[k] = cn[k].data();
      rows[k] = rn[k].data();
    }
    v.colname = cols;
    v.rowname = rows;
  }
  ~Renamed() { readmodel_free(&m); }
  std::string write(Environment *env, bool lp, int conform, int *st, bool generic = false) {
    FileVec<char> buf;
    FileOut out;
    out.mem = &buf;
    LpWriteOptions lo;
    lo.conform = conform;
    lo.mode = generic ? LPW_GENERIC : LPW_NAMES;
    MpsWriteOptions mo;
    mo.generic_names = generic;
    *st = lp ? lpfile_write_view(env, &v, &out, &lo) : mps_write_view(env, &v, &out, &mo);
    return std::string(buf.data ? buf.data : "", size_t(buf.size));
  }
};

TEST(BadInput, RoundTripsKeepNamesUpToTheLimitAndWritersRefuseLongerOnes) {
  for (size_t len : {254u, 255u})
    for (bool on_columns : {true, false})
      for (bool lp : {false, true}) {
        TestEnv t;
        LongNames n(len, on_columns);
        Renamed model(t.env, n, n);
        int st = 0;
        std::string text = model.write(t.env, lp, 1, &st);
        std::string what = std::string(lp ? "LP " : "MPS ") + std::to_string(len);
        ASSERT_EQ(st, 0) << what << t.errors;
        EXPECT_EQ(t.warnings.find("conform"), std::string::npos) << what;
        Outcome back(lp, text);
        ASSERT_EQ(back.st, 0) << what << back.t.errors;
        n.expect_in(back.m, what);
      }
  // Names of 256 bytes (a problem may hold them) are never written cut.
  LongNames ok(255, true), over(256, true);
  for (bool lp : {false, true}) {
    TestEnv t;
    Renamed model(t.env, ok, over);
    int st = 0;
    std::string text = model.write(t.env, lp, 0, &st);
    EXPECT_EQ(st, -1465) << lp;
    EXPECT_EQ(text, "") << lp;
    EXPECT_EQ(t.error_count(), 1) << t.errors;
    EXPECT_NE(t.errors.find("Column index 0: Name 'aaaa"), std::string::npos) << t.errors;
    // Generic names write none of the stored ones.
    t.clear();
    text = model.write(t.env, lp, 0, &st, true);
    EXPECT_EQ(st, 0) << t.errors;
    EXPECT_NE(text.find(lp ? " obj: x1 + 2 x2" : "    x1"), std::string::npos) << text;
  }
  // A ranged row's range column is named after its row: past the limit it
  // is refused by the LP writer, while the MPS file needs no such column.
  {
    TestEnv t;
    std::string row(254, 'r');
    ReadModel m;
    ASSERT_EQ(read_mps_text(t.env, "NAME t\nROWS\n N obj\n L " + row + "\nCOLUMNS\n    x obj 1 " + row +
                                       " 1\nRHS\n    rhs " + row + " 4\nRANGES\n    rng " + row + " 2\nENDATA\n",
                            &m),
              0);
    int st = 0;
    EXPECT_EQ(written(t.env, m, LpWriteOptions(), lpfile_write_view, &st), "");
    EXPECT_EQ(st, -1465);
    EXPECT_NE(t.errors.find("Range column index 0: Name 'Rgrrrr"), std::string::npos) << t.errors;
    Outcome back(false, written(t.env, m, MpsWriteOptions(), mps_write_view, &st));
    EXPECT_EQ(st, 0);
    EXPECT_EQ(back.st, 0) << back.t.errors;
    readmodel_free(&m);
  }
  // The LP writer conforms names it cannot write as they are: cut to the
  // limit with their position after them, they stay apart.
  TestEnv t;
  Renamed model(t.env, ok, over);
  int st = 0;
  std::string text = model.write(t.env, true, 1, &st);
  ASSERT_EQ(st, 0) << t.errors;
  EXPECT_NE(t.warnings.find("Output names have been modified to conform"), std::string::npos);
  Outcome back(true, text);
  ASSERT_EQ(back.st, 0) << back.t.errors;
  ASSERT_EQ(back.m.ncols, 2);
  EXPECT_EQ(back.m.colname[0], std::string(253, 'a') + "#0");
  EXPECT_EQ(strlen(back.m.colname[1]), 255u);
  EXPECT_EQ(back.m.obj[1], 2.0);
}

// A problem of its own environment, created holding a one-row model.
struct Prob : TestEnv {
  Problem *lp = nullptr;
  Prob() {
    int st = 0;
    lp = ZRVcreateprob(env, &st, "start");
    const char *m = "NAME start\nROWS\n N obj\n L keep\nCOLUMNS\n x obj 1 keep 1\nENDATA\n";
    EXPECT_EQ(ZRVEreadcopyprob(env, lp, "start", m, int64_t(strlen(m)), "MPS"), 0);
    clear();
  }
  ~Prob() { ZRVfreeprob(env, &lp); }
  void expect_unchanged() const {
    EXPECT_EQ(lp->data->nrows, 1);
    EXPECT_STREQ(lp->data->rowname[0], "keep");
  }
};

TEST(BadInput, RefusedFilesLeaveTheProblemAsItWas) {
  const std::string mps = "NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n";
  const std::string lp = "Minimize\n obj: x\nSubject To\n c1: x ";
  struct Case {
    std::string text;
    const char *type;
    int status;
  } cases[] = {
      {mps + "    x obj 1 c1 1e+\nENDATA\n", "MPS", 1434},
      {lp + ">= 2e-\nEnd\n", "LP", 1618},
      {mps + "    " + std::string(256, 'x') + " c1 1\nENDATA\n", "MPS", 1465},
      {lp + "+ " + std::string(256, 'y') + " >= 1\nEnd\n", "LP", 1465},
      {mps + "    x obj 1 c1 1\n    x obj 2\nENDATA\n", "MPS", 1443},
  };
  for (const Case &k : cases) {
    Prob p;
    EXPECT_EQ(ZRVEreadcopyprob(p.env, p.lp, "bad", k.text.data(), int64_t(k.text.size()), k.type), k.status)
        << k.text;
    EXPECT_EQ(p.error_count(), 1) << p.errors;
    p.expect_unchanged();
  }
}

TEST(BadInput, ByteOrderMarkIsSkippedByBothReaders) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char *text, *type;
  } cases[] = {
      {"NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n    x obj 1 c1 1\nRHS\n    r c1 4\nENDATA\n", "MPS"},
      {"Minimize\n obj: x\nSubject To\n c1: x <= 4\nEnd\n", "LP"},
  };
  for (const Case &k : cases)
    for (const char *type : {k.type, static_cast<const char *>(nullptr)})  // by argument and by content
      for (const char *enc : {"ISO-8859-1", "UTF-8"}) {
        Prob p;
        ASSERT_EQ(ZRVsetstrparam(p.env, 1129, enc), 0);
        std::string text = bom + k.text;
        std::string what = std::string(k.type) + (type ? " typed " : " detected ") + enc;
        ASSERT_EQ(ZRVEreadcopyprob(p.env, p.lp, "bom", text.data(), int64_t(text.size()), type), 0)
            << what << p.errors;
        ASSERT_EQ(p.lp->data->nrows, 1) << what;
        EXPECT_STREQ(p.lp->data->rowname[0], "c1") << what;
        EXPECT_EQ(p.lp->data->rhs[0], 4.0) << what;
        EXPECT_EQ(p.warnings.find("character code"), std::string::npos) << what << p.warnings;
      }
  // Only at the very start: further on the same bytes are text (here they
  // make the ROWS header unknown).
  Prob p;
  std::string late = "NAME t\n" + bom + "ROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA\n";
  EXPECT_NE(ZRVEreadcopyprob(p.env, p.lp, "late", late.data(), int64_t(late.size()), "MPS"), 0);
  p.expect_unchanged();
}

TEST(BadInput, DamagedCompressedFileIsAReadErrorOnThatFile) {
  const std::string dir = test_tmp_dir();
  std::string model = "NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n";
  for (int j = 0; j < 200; ++j) model += "    x" + std::to_string(j) + " obj 1 c1 1\n";
  model += "RHS\n    r c1 4\nENDATA\n";
  for (const char *suffix : {".gz", ".bz2"}) {
    const std::string packed = dir + "damaged.mps" + suffix;
    std::string whole;
    {
      Prob w;
      ASSERT_EQ(ZRVEreadcopyprob(w.env, w.lp, "t", model.data(), int64_t(model.size()), "MPS"), 0);
      ASSERT_EQ(ZRVwriteprob(w.env, w.lp, packed.c_str(), nullptr), 0) << w.errors;
      std::ifstream in(packed, std::ios::binary);
      whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(whole.size(), 60u);
    std::string corrupt = whole;
    for (size_t k = 30; k < 40; ++k) corrupt[k] = char(corrupt[k] ^ 0x5A);
    struct Case {
      const char *what;
      std::string bytes;
    } cases[] = {{"cut", whole.substr(0, whole.size() / 2)}, {"corrupt", corrupt}};
    for (const Case &k : cases) {
      // Typed by its suffix, and by argument (a name without the model
      // suffix would be looked for again under a second name).
      for (const std::string &name : {std::string("damaged.mps") + suffix, std::string("damaged") + suffix}) {
        std::string path = dir + name;
        std::ofstream(path, std::ios::binary) << k.bytes;
        Prob p;
        int st = ZRVreadcopyprob(p.env, p.lp, path.c_str(), name[8] == 'm' ? nullptr : "MPS");
        std::string what = k.what + (" " + name);
        EXPECT_EQ(st, ZRVERR_FILE_IO) << what << p.errors;
        EXPECT_EQ(p.errors,
                  "ZARNO Error  1426: Low level I/O error occurred while trying to access the target file.\n")
            << what;
        p.expect_unchanged();
      }
    }
    // The whole file still reads.
    std::ofstream(packed, std::ios::binary) << whole;
    Prob p;
    EXPECT_EQ(ZRVreadcopyprob(p.env, p.lp, packed.c_str(), nullptr), 0) << p.errors;
    EXPECT_EQ(p.lp->data->ncols, 200);
  }
}

}  // namespace

// A name the file encoding cannot hold makes the LP writer fail with the
// conversion status and its message, instead of a file that has lost the
// character; in UTF-8 the same problem is written and read back whole.
TEST(BadInput, LpWriterRefusesNamesOutsideTheFileEncoding) {
  TestEnv t;
  ASSERT_EQ(ZRVsetstrparam(t.env, ZRV_PARAM_APIENCODING, "UTF-8"), 0);
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(t.env, &st, "enc");
  ASSERT_EQ(st, 0);
  const char *names[] = {"clef\xF0\x9D\x84\x9E", "caf\xC3\xA9"};
  double obj[] = {1, 2}, lb[] = {0, 0}, ub[] = {1, 1};
  ASSERT_EQ(ZRVnewcols(t.env, lp, 2, obj, lb, ub, nullptr, const_cast<char **>(names)), 0);
  std::string path = test_tmp_path("latin1_names.lp");
  ASSERT_EQ(ZRVsetstrparam(t.env, ZRV_PARAM_FILEENCODING, "ISO-8859-1"), 0);
  EXPECT_EQ(ZRVwriteprob(t.env, lp, path.c_str(), nullptr), 1235);
  EXPECT_NE(t.errors.find("1235"), std::string::npos) << t.errors;
  ASSERT_EQ(ZRVsetstrparam(t.env, ZRV_PARAM_FILEENCODING, "UTF-8"), 0);
  ASSERT_EQ(ZRVwriteprob(t.env, lp, path.c_str(), nullptr), 0) << t.errors;
  ZRVLPptr back = ZRVcreateprob(t.env, &st, "back");
  ASSERT_EQ(ZRVreadcopyprob(t.env, back, path.c_str(), nullptr), 0) << t.errors;
  char *got[1];
  char store[64];
  int surplus = 0;
  ASSERT_EQ(ZRVgetcolname(t.env, back, got, store, sizeof store, &surplus, 0, 0), 0);
  EXPECT_STREQ(got[0], names[0]);
  ZRVfreeprob(t.env, &back);
  ZRVfreeprob(t.env, &lp);
  std::remove(path.c_str());
}
