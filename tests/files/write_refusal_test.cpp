// Writers refuse a model they cannot express: the edits refuse NaN, infinite
// numbers and unknown senses, but a problem may still come to hold them (a
// stray write into its data, put in here behind the edits); every writer
// (LP, MPS, dual MPS, parameter files) answers with one message naming the
// entry and leaves an existing file of the same name as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "file_test_util.h"
#include "fileio/lpwrite.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/problem.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

const double kNaN = std::nan("");
const double kInf = INFINITY;

// Columns x, y; rows c1: x + y <= 4 and c2: x - y >= -1.
struct Model : TestEnv {
  Problem *lp = nullptr;
  Model() {
    int st = 0;
    lp = lp_create_named(env, &st, "m");
    double obj[] = {1, 2};
    char x[] = "x", y[] = "y", c1[] = "c1", c2[] = "c2";
    char *cn[] = {x, y}, *rn[] = {c1, c2};
    EXPECT_EQ(ZRVnewcols(env, lp, 2, obj, nullptr, nullptr, nullptr, cn), 0);
    double rhs[] = {4, -1}, val[] = {1, 1, 1, -1};
    char sense[] = {'L', 'G'};
    int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    EXPECT_EQ(ZRVaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, rn), 0);
  }
  ~Model() { lp_free(env, &lp); }
};

int chg_coef(Model &m, int row, int col, double v) { return ZRVchgcoef(m.env, m.lp, row, col, v); }

// The loaded data, pending changes merged, for a value the edits refuse.
LpData *data(Model &m) {
  EXPECT_EQ(lp_flush_pending(m.env, m.lp), 0);
  return m.lp->data;
}
int poke_coef(Model &m, int row, int col, double v) {
  LpData *d = data(m);
  for (int64_t k = d->matbeg[col]; k < d->matbeg[col] + d->matcnt[col]; ++k)
    if (d->matind[k] == row) {
      d->matval[k] = v;
      return 0;
    }
  return -1;
}
int chg_bound(Model &m, int col, char kind, double v) {
  int idx[] = {col};
  char k[] = {kind};
  double val[] = {v};
  return ZRVchgbds(m.env, m.lp, 1, idx, k, val);
}
int new_col(Model &m, double lb, double ub) {
  double obj[] = {1}, l[] = {lb}, u[] = {ub};
  char z[] = "z";
  char *name[] = {z};
  return ZRVnewcols(m.env, m.lp, 1, obj, l, u, nullptr, name);
}
// One set over the first two columns; a type the exported functions refuse
// is written into the stored set afterwards.
int add_sos(Model &m, char type) {
  char types[] = {'1'};
  int beg[] = {0}, ind[] = {0, 1};
  double wt[] = {1, 2};
  char s1[] = "s1";
  char *names[] = {s1};
  const int st = ZRVaddsos(m.env, m.lp, 1, 2, types, beg, ind, wt, names);
  if (!st) data(m)->sos->types[0] = type;
  return st;
}

enum Writer { LP, MPS, DUAL, WRITERS };
const char *kWriterName[] = {"LP", "MPS", "dual"};

int write(Model &m, Writer w, const std::string &path) {
  double shift = 0;
  switch (w) {
    case LP: return ZRVwriteprob(m.env, m.lp, path.c_str(), "LP");
    case MPS: return ZRVwriteprob(m.env, m.lp, path.c_str(), "MPS");
    default: return ZRVdualwrite(m.env, m.lp, path.c_str(), &shift);
  }
}

TEST(WriteRefusal, EveryWriterRefusesWhatItCannotExpressAndKeepsTheOldFile) {
  struct Case {
    const char *what;
    std::function<int(Model &)> spoil;
    int status[WRITERS];  // LP, MPS, dual
    const char *message;  // in the message of a refusal with the first status
  } cases[] = {
      {"NaN objective", [](Model &m) { data(m)->obj[0] = kNaN; return 0; }, {1650, 1650, 1650},
       "objective coefficient of column 'x' is NaN"},
      {"infinite objective", [](Model &m) { data(m)->obj[1] = kInf; return 0; }, {1650, 1650, 1650},
       "objective coefficient of column 'y' is Infinity"},
      {"NaN coefficient", [](Model &m) { return poke_coef(m, 0, 1, kNaN); }, {1650, 1650, 1650},
       "coefficient of column 'y' in row 'c1' is NaN"},
      {"-infinite coefficient", [](Model &m) { return poke_coef(m, 1, 0, -kInf); }, {1650, 1650, 1650},
       "coefficient of column 'x' in row 'c2' is -Infinity"},
      {"NaN in an added row",
       [](Model &m) {
         double rhs[] = {1}, val[] = {1};
         char sense[] = {'E'};
         int beg[] = {0}, ind[] = {1};
         int st = ZRVaddrows(m.env, m.lp, 0, 1, 1, rhs, sense, beg, ind, val, nullptr, nullptr);
         return st ? st : poke_coef(m, 2, 1, kNaN);
       },
       {1650, 1650, 1650}, "coefficient of column 'y' in row 'c3' is NaN"},
      {"infinite right-hand side", [](Model &m) { data(m)->rhs[1] = kInf; return 0; }, {1650, 1650, 1650},
       "right-hand side of row 'c2' is Infinity"},
      {"NaN range",
       [](Model &m) {
         int i[] = {0};
         char s[] = {'R'};
         double v[] = {2};
         int st = ZRVchgsense(m.env, m.lp, 1, i, s);
         if (!st) st = ZRVchgrngval(m.env, m.lp, 1, i, v);
         if (!st) data(m)->rngval[0] = kNaN;
         return st;
       },
       {1650, 1650, 1811}, "range of row 'c1' is NaN"},
      {"NaN lower bound", [](Model &m) { data(m)->lb[0] = kNaN; return 0; }, {1650, 1650, 1650},
       "lower bound of column 'x' is NaN"},
      {"NaN upper bound", [](Model &m) { data(m)->ub[1] = kNaN; return 0; }, {1650, 1650, 1650},
       "upper bound of column 'y' is NaN"},
      {"lower bound +infinity", [](Model &m) { return new_col(m, kInf, kInf); }, {1650, 1650, 1650},
       "lower bound of column 'z' is Infinity"},
      {"upper bound -infinity", [](Model &m) { return new_col(m, -kInf, -kInf); }, {1650, 1650, 1650},
       "upper bound of column 'z' is -Infinity"},
      {"NaN objective constant", [](Model &m) { data(m)->objoffset = kNaN; return 0; }, {1650, 1650, 0},
       "objective constant is NaN"},
      {"unknown sense", [](Model &m) { data(m)->sense[1] = 'X'; return 0; }, {1215, 1215, 1215},
       "Illegal sense entry 1 (row 'c2' has sense 'X')"},
      {"unknown column type",
       [](Model &m) {
         int j[] = {1};
         char t[] = {'I'};
         const int st = ZRVchgctype(m.env, m.lp, 1, j, t);  // a letter the exported functions refuse
         if (!st) data(m)->ctype[1] = 'Z';
         return st;
       },
       {3021, 3021, 1017}, "Illegal ctype entry 1 (column 'y' has type 'Z')"},
      {"unknown SOS type", [](Model &m) { return add_sos(m, '3'); }, {3009, 3009, 1017},
       "Illegal sostype entry 0 (SOS 's1' has type '3')"},
      {"NaN in a user cut",
       [](Model &m) {
         double rhs[] = {1}, val[] = {1};
         char sense[] = {'L'};
         int beg[] = {0}, ind[] = {0};
         int st = ZRVaddusercuts(m.env, m.lp, 1, 1, rhs, sense, beg, ind, val, nullptr);
         if (!st) m.lp->data->user_cuts->values[0] = kNaN;
         return st;
       },
       {1650, 1650, 0}, "coefficient of column 'x' in user cut 'u1' is NaN"},
      // The appends refuse a ranged row: the set is spoilt in place.
      {"ranged lazy constraint",
       [](Model &m) {
         double rhs[] = {1}, val[] = {2};
         char sense[] = {'L'};
         int beg[] = {0}, ind[] = {1};
         int st = ZRVaddlazyconstraints(m.env, m.lp, 1, 1, rhs, sense, beg, ind, val, nullptr);
         if (!st) m.lp->data->lazy_cons->sense[0] = 'R';
         return st;
       },
       {1215, 1215, 1811}, "Illegal sense entry 0 (lazy constraint 'l1' has sense 'R')"},
      // Finite data whose dual objective overflows: only the dual refuses.
      {"overflowing dual objective",
       [](Model &m) {
         int st = chg_coef(m, 0, 0, 1e300);
         return st ? st : chg_bound(m, 0, 'B', 1e10);
       },
       {0, 0, 1650}, "dual objective coefficient of row 'c1' is -Infinity"},
      // Names past the files' limit are never cut: the LP writer conforms
      // them (each keeps its own suffix), the MPS writers refuse them; a
      // range column named after a long row would pass the limit as well.
      {"column name over 255 bytes",
       [](Model &m) { return ZRVchgname(m.env, m.lp, 'c', 0, std::string(256, 'a').c_str()); }, {0, 1465, 1465},
       nullptr},
      {"range column name over 255 bytes",
       [](Model &m) {
         int i[] = {0};
         char s[] = {'R'};
         double v[] = {2};
         int st = ZRVchgname(m.env, m.lp, 'r', 0, std::string(254, 'r').c_str());
         if (!st) st = ZRVchgsense(m.env, m.lp, 1, i, s);
         return st ? st : ZRVchgrngval(m.env, m.lp, 1, i, v);
       },
       {1465, 0, 1811}, "Range column index 0: Name 'Rgrrrr"},
      // Infinite bounds on their own side are the formats' infinity.
      {"infinite bounds", [](Model &m) { return new_col(m, -kInf, kInf); }, {0, 0, 0}, nullptr},
  };
  for (const Case &k : cases) {
    for (int w = 0; w < WRITERS; ++w) {
      SCOPED_TRACE(std::string(k.what) + " / " + kWriterName[w]);
      Model m;
      ASSERT_EQ(k.spoil(m), 0) << m.errors;
      std::string path = test_tmp_file(std::string("refusal.") + (w == LP ? "lp" : "mps"));
      write_text_file(path, "previous\n");
      m.clear();
      int st = write(m, Writer(w), path);
      EXPECT_EQ(st, k.status[w]) << m.errors;
      if (st == 0) {
        // What was written reads back.
        Model back;
        EXPECT_EQ(ZRVreadcopyprob(back.env, back.lp, path.c_str(), nullptr), 0) << back.errors;
        continue;
      }
      EXPECT_EQ(m.error_count(), 1) << m.errors;
      if (st == k.status[0]) {
        EXPECT_NE(m.errors.find(k.message), std::string::npos) << m.errors;
      }
      EXPECT_EQ(read_gz(path), "previous\n");
    }
  }
}

// The writers on a view refuse before writing a byte; the LP writer's own
// number form still never takes a NaN for a unit coefficient.
TEST(WriteRefusal, WritersOnAViewWriteNothing) {
  TestEnv t;
  ReadModel m;
  ASSERT_EQ(read_lp_text(t.env, "Minimize\n obj: x + 2 y\nSubject To\n c1: x + y <= 4\nEnd\n", &m), 0);
  m.obj[0] = kNaN;
  int st = 0;
  EXPECT_EQ(written(t.env, m, LpWriteOptions(), lpfile_write_view, &st), "");
  EXPECT_EQ(st, -1650);
  EXPECT_EQ(written(t.env, m, MpsWriteOptions(), mps_write_view, &st), "");
  EXPECT_EQ(st, -1650);
  EXPECT_EQ(t.error_count(), 2) << t.errors;
  readmodel_free(&m);
  char buf[64];
  EXPECT_EQ(lpfile_format_number(buf, kNaN), 1650);
  EXPECT_STREQ(buf, "?");
}

TEST(WriteRefusal, ANaNNeverReachesAParameterFile) {
  TestEnv t;
  std::string path = test_tmp_file("refusal.prm");
  // The setter refuses a NaN, so the file holds the value set before it.
  ASSERT_EQ(ZRVsetdblparam(t.env, ZRV_PARAM_EPGAP, 0.01), 0);
  EXPECT_EQ(ZRVsetdblparam(t.env, ZRV_PARAM_EPGAP, kNaN), 1003);
  for (int ex = 0; ex < 2; ++ex) {
    write_text_file(path, "previous\n");
    EXPECT_EQ(ex ? ZRVEwriteparam(t.env, path.c_str()) : ZRVwriteparam(t.env, path.c_str()), 0);
    std::string text = read_gz(path);
    EXPECT_NE(text.find("ZRV_PARAM_EPGAP"), std::string::npos) << text;
    EXPECT_NE(text.find("1.00000000000000e-02"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  }
}

}  // namespace
