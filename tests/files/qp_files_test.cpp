// The quadratic objective in model files: the MPS sections QUADOBJ and
// QMATRIX, the LP objective bracket, the binary problem file, the column
// form of the readers' triplets, and the convex QP test set read with the
// counts it publishes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "file_test_util.h"
#include "fileio/mpsfield.h"
#include "model/edit.h"
#include "model/problem.h"
#include "qp/qpload.h"
#include "qp/qprw.h"
#include "zarno.h"

// The owner of Q may come later than the files: the tests that load a
// problem skip without it.
#pragma weak qp_copy_quad
#pragma weak qp_copy_qpsep

namespace {

using Entries = std::map<std::pair<int, int>, double>;  // (row, column) -> value

Entries entries_of(int32_t n, const int64_t *beg, const int32_t *cnt, const int32_t *ind, const double *val) {
  Entries e;
  for (int32_t j = 0; j < n; ++j)
    for (int64_t q = beg[j]; q < beg[j] + cnt[j]; ++q)
      if (val[q] != 0.0) e[{ind[q], j}] += val[q];
  return e;
}

Entries q_of(const ReadModel &m) {
  if (!m.has_q) return {};
  return entries_of(m.ncols, m.qbeg, m.qcnt, m.qind, m.qval);
}

Entries q_of(const Problem *lp) {
  QpColumnsView v;
  EXPECT_EQ(qp_view_from_problem(lp, &v), 0);
  Entries e = v.present ? entries_of(v.n, v.beg, v.cnt, v.ind, v.val) : Entries{};
  qp_view_free(&v);
  return e;
}

int col(const ReadModel &m, const char *name) {
  for (int32_t j = 0; j < m.ncols; ++j)
    if (strcmp(m.colname[j], name) == 0) return j;
  return -1;
}

const std::string kHead = "NAME q\nROWS\n N obj\n L c1\nUSERCUTS\n L u1\nCOLUMNS\n x obj 1 c1 1\n y obj 1 c1 1\n"
                          " z obj 1 c1 1\nRHS\n rhs c1 4\n";

// The sections as read: the entries of Q by column names, or the status.
TEST(QpMps, SectionsAsTheReaderTakesThem) {
  std::string junk;
  for (int k = 0; k < 25; ++k) junk += " nosuch x 1\n";
  struct Case {
    const char *what;
    std::string body;
    int status;
    std::map<std::pair<std::string, std::string>, double> q;  // (row, column)
    const char *message;
  } cases[] = {
      {"QUADOBJ mirrors an off-diagonal line", "QUADOBJ\n x y 3\n", 0, {{{"x", "y"}, 3}, {{"y", "x"}, 3}}, nullptr},
      {"QMATRIX keeps a line as given", "QMATRIX\n x y 3\n x x 2\n", 0, {{{"x", "y"}, 3}, {{"x", "x"}, 2}},
       nullptr},
      {"QUADOBJ line and its mirror", "QUADOBJ\n x y 3\n y x 3\n", -5011, {},
       "Duplicate entry in 'objective'"},
      {"QMATRIX line twice", "QMATRIX\n x x 3\n x x 3\n", -5011, {}, "Duplicate entry in 'objective'"},
      {"empty QUADOBJ still makes a QP", "QUADOBJ\n", 0, {}, nullptr},
      {"a name after QUADOBJ only warns", "QUADOBJ  name\n z z 1\n", 0, {{{"z", "z"}, 1}}, "row name ignored"},
      {"a later objective section replaces an earlier one", "QUADOBJ\n x x 1\nQMATRIX\n y y 5\n", 0,
       {{{"y", "y"}, 5}}, nullptr},
      {"25 lines of no column", "QUADOBJ\n" + junk + " x x 1\n", 0, {{{"x", "x"}, 1}},
       "5 quadratic matrix warnings not printed."},
      {"second name not a column", "QUADOBJ\n x nosuch 1\n", 0, {}, "'nosuch' is not a variable"},
      {"an empty value stores 0", "QUADOBJ\n x x\n", 0, {}, "Empty numeric fields read as zeros"},
      {"QCMATRIX without a row name", "QCMATRIX\n x x 1\n", -1486, {}, "No row name"},
      {"QCMATRIX of no row", "QCMATRIX   nosuch\n x x 1\n", -1448, {}, "'nosuch' is not a row name"},
      {"QCMATRIX of a user cut", "QCMATRIX   u1\n x x 1\n", -1605, {}, "Illegal quadratic term"},
      {"QCMATRIX after an objective section leaves it", "QUADOBJ\n x x 1\nQCMATRIX   c1\n y y 2\n", 0,
       {{{"x", "x"}, 1}}, nullptr},
      {"a section after BOUNDS is out of order", "QUADOBJ\n x x 1\nBOUNDS\n UP bnd x 1\n", -1462, {}, nullptr},
      {"INDICATORS may follow", "QUADOBJ\n x x 1\nINDICATORS\n", 0, {{{"x", "x"}, 1}}, nullptr},
      // QSECTION is no section of this format: where a section may begin
      // it is an unrecognised header, after the others the end test fails.
      {"QSECTION after RHS", "QSECTION\n x x 1\n", -1473, {}, "Unrecognized section indicator"},
      {"QSECTION after BOUNDS", "BOUNDS\n UP bnd x 1\nQSECTION\n x x 1\n", -1462, {}, nullptr},
  };
  for (const Case &k : cases) {
    TestEnv t;
    ReadModel m;
    const int st = read_mps_text(t.env, kHead + k.body + "ENDATA\n", &m);
    EXPECT_EQ(st, k.status) << k.what << "\n" << t.errors;
    if (k.message) {
      EXPECT_NE((t.errors + t.warnings).find(k.message), std::string::npos) << k.what << t.errors << t.warnings;
    }
    if (st == 0) {
      EXPECT_EQ(m.has_q, 1) << k.what;
      std::map<std::pair<std::string, std::string>, double> got;
      for (const auto &[rc, v] : q_of(m)) got[{m.colname[rc.first], m.colname[rc.second]}] = v;
      EXPECT_EQ(got, k.q) << k.what;
    }
    readmodel_free(&m);
  }
  // Only the first 20 of the 25 lines are named.
  TestEnv t;
  ReadModel m;
  ASSERT_EQ(read_mps_text(t.env, kHead + "QUADOBJ\n" + junk + "ENDATA\n", &m), 0);
  size_t n = 0;
  for (size_t p = t.warnings.find("is not a variable"); p != std::string::npos;
       p = t.warnings.find("is not a variable", p + 1))
    ++n;
  EXPECT_EQ(n, 20u);
  readmodel_free(&m);
}

// The column form against a map of summed triplets, with and without
// merging, on random triplets that hit many cycles of the in-place moves.
TEST(QpMps, TripletsToColumnsInPlace) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    const int32_t n = 1 + int32_t(rng() % 12);
    const int64_t nt = int64_t(rng() % 60);
    const size_t nn = static_cast<size_t>(n), tt = static_cast<size_t>(nt) + 1;
    std::vector<int32_t> rows(tt), cols(tt), cnt(nn);
    std::vector<double> vals(tt);
    std::vector<int64_t> beg(nn), work(nn);
    Entries want;
    std::map<std::pair<int, int>, int> times;
    for (int64_t k = 0; k < nt; ++k) {
      rows[size_t(k)] = int32_t(rng() % uint32_t(n));
      cols[size_t(k)] = int32_t(rng() % uint32_t(n));
      vals[size_t(k)] = double(1 + rng() % 9);
      want[{rows[size_t(k)], cols[size_t(k)]}] += vals[size_t(k)];
      ++times[{rows[size_t(k)], cols[size_t(k)]}];
    }
    const bool merge = round % 2 == 0;
    int32_t dc = -1, dr = -1;
    const int st = qp_triplets_to_columns(nt, n, beg.data(), cnt.data(), rows.data(), vals.data(), cols.data(),
                                          work.data(), merge, &dc, &dr);
    bool dup = false;
    for (const auto &[rc, t] : times) dup = dup || t > 1;
    EXPECT_EQ(st, merge ? 0 : int(dup)) << round;
    if (st == 1) {
      const std::pair<int, int> at(dr, dc);
      EXPECT_GT(times[at], 1) << round;
    }
    EXPECT_EQ(entries_of(n, beg.data(), cnt.data(), rows.data(), vals.data()), want) << round;
    for (int32_t j = 0; j < n; ++j) {
      if (j > 0) {
        EXPECT_EQ(beg[size_t(j)] >= beg[size_t(j - 1)] + cnt[size_t(j - 1)], true);
      }
      for (int64_t q = beg[size_t(j)] + 1; q < beg[size_t(j)] + cnt[size_t(j)]; ++q)
        EXPECT_LE(rows[size_t(q - 1)], rows[size_t(q)]) << round;
    }
  }
}

// The bracket is half of x'Qx: [ x^2 + 4 x * y ] / 2 is Q(x,x) = 1 and
// Q(x,y) = Q(y,x) = 2; a pair written twice adds up.
TEST(QpLp, ObjectiveBracketHalvesOffDiagonalTerms) {
  struct Case {
    const char *text;
    std::map<std::pair<std::string, std::string>, double> q;
  } cases[] = {
      {"Minimize\n obj: x + [ x ^2 + 4 x * y ] / 2\nSubject To\n c1: x + y >= 1\nEnd\n",
       {{{"x", "x"}, 1}, {{"x", "y"}, 2}, {{"y", "x"}, 2}}},
      {"Minimize\n obj: [ 2 x * y + 4 y * x - 3 y ^2 ] / 2\nSubject To\n c1: x + y >= 1\nEnd\n",
       {{{"x", "y"}, 3}, {{"y", "x"}, 3}, {{"y", "y"}, -3}}},
  };
  for (const Case &k : cases) {
    TestEnv t;
    ReadModel m;
    ASSERT_EQ(read_lp_text(t.env, k.text, &m), 0) << t.errors;
    ASSERT_EQ(m.has_q, 1);
    std::map<std::pair<std::string, std::string>, double> got;
    for (const auto &[rc, v] : q_of(m)) got[{m.colname[rc.first], m.colname[rc.second]}] = v;
    EXPECT_EQ(got, k.q) << k.text;
    readmodel_free(&m);
  }
}

// The writers on a read model: the LP bracket doubles each off-diagonal pair
// once; the MPS file states a minimisation, so a maximisation's Q is negated
// with its costs; both read back to the same Q.
TEST(QpWrite, BracketAndQmatrixReadBack) {
  TestEnv t;
  ReadModel m;
  const std::string mps = "NAME q\nOBJSENSE\n MAX\nROWS\n N obj\n L c1\nCOLUMNS\n x obj 2 c1 1\n y obj 3 c1 1\n"
                          "RHS\n rhs obj -5\n rhs c1 4\nQUADOBJ\n x x 1\n x y 2\n y y 2\nENDATA\n";
  ASSERT_EQ(read_mps_text(t.env, mps, &m), 0) << t.errors;
  ASSERT_EQ(m.objsen, -1);
  const Entries q = q_of(m);
  int st = -1;
  const std::string lp = written(t.env, m, LpWriteOptions{}, lpfile_write_view, &st);
  ASSERT_EQ(st, 0);
  EXPECT_NE(lp.find("Maximize\n obj: 2 x + 3 y + [ x ^2 + 4 x * y + 2 y ^2 ] / 2 + 5\n"), std::string::npos) << lp;
  const std::string out = written(t.env, m, MpsWriteOptions{}, mps_write_view, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(out.find("QMATRIX\n"), std::string::npos) << out;
  EXPECT_LT(out.find("QMATRIX\n"), out.find("ENDATA"));
  ReadModel a, b;
  ASSERT_EQ(read_lp_text(t.env, lp, &a), 0) << t.errors;
  ASSERT_EQ(read_mps_text(t.env, out, &b), 0) << t.errors;
  EXPECT_EQ(q_of(a), q);
  EXPECT_EQ(b.objsen, 1);
  Entries neg;
  for (const auto &[rc, v] : q) neg[rc] = -v;
  EXPECT_EQ(q_of(b), neg);
  EXPECT_EQ(b.obj[col(b, "x")], -2.0);
  readmodel_free(&a);
  readmodel_free(&b);
  readmodel_free(&m);
}

// A problem holding Q writes it in every format and reads it back: general
// and diagonal Q, a scaled problem in user values, SAV bit for bit.
TEST(QpFiles, ProblemRoundTripsInEveryFormat) {
  if (!qp_copy_quad || !qp_copy_qpsep) GTEST_SKIP() << "this build has no owner of the quadratic objective";
  struct Model {
    const char *what;
    bool separable, scaled;
  } models[] = {{"general", false, false}, {"diagonal", true, false}, {"general scaled", false, true}};
  for (const Model &mod : models) {
    for (const char *type : {"MPS", "LP", "SAV", "REW", "RLP"}) {
      TestEnv t;
      int st = 0;
      Problem *lp = lp_create_named(t.env, &st, "qp");
      // min x + y + (x^2 + x y + 3 y^2 + 0.75 z^2) / 2 badly scaled rows.
      double obj[3] = {1, 1, 0}, lb[3] = {0, 0, 0}, ub[3] = {1e30, 1e30, 10};
      int beg[3] = {0, 2, 4}, cnt[3] = {2, 2, 1}, ind[5] = {0, 1, 0, 1, 1};
      double val[5] = {3e-3, 2000, 1e-3, 4000, 7}, rhs[2] = {0.001, 5000};
      char sense[2] = {'G', 'L'};
      ASSERT_EQ(ZRVcopylp(t.env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
      if (mod.separable) {
        const double diag[3] = {1, 3, 0.75};
        ASSERT_EQ(qp_copy_qpsep(t.env, lp, diag), 0) << t.errors;
      } else {
        const int64_t qb[3] = {0, 2, 4};
        const int32_t qc[3] = {2, 2, 1}, qi[5] = {0, 1, 0, 1, 2};
        const double qv[5] = {1, 0.5, 0.5, 3, 0.75};
        ASSERT_EQ(qp_copy_quad(t.env, lp, qb, qc, qi, qv), 0) << t.errors;
      }
      const Entries want = q_of(lp);
      ASSERT_EQ(want.size(), mod.separable ? 3u : 5u);
      if (mod.scaled) {
        lp_scale_compute(t.env, lp, 1);
        ASSERT_TRUE(lp_is_scaled(lp)) << "the case needs a scaled problem";
      }
      const std::string path = test_tmp_path(std::string("qp_round_trip_") + (mod.separable ? "d" : "g") +
                                             (mod.scaled ? "s." : ".") + type);
      ASSERT_EQ(ZRVwriteprob(t.env, lp, path.c_str(), type), 0) << mod.what << " " << type << t.errors;
      Problem *back = lp_create_named(t.env, &st, "back");
      const char *read_type = strcmp(type, "REW") == 0 ? "MPS" : strcmp(type, "RLP") == 0 ? "LP" : type;
      ASSERT_EQ(ZRVreadcopyprob(t.env, back, path.c_str(), read_type), 0) << mod.what << " " << type << t.errors;
      const Entries got = q_of(back);
      if (strcmp(type, "SAV") == 0) {
        ASSERT_NE(back->qp, nullptr);
        EXPECT_EQ(back->qp->qmat->separable != 0, mod.separable) << mod.what;
      }
      if (mod.scaled) {
        EXPECT_TRUE(lp_is_scaled(lp));  // the write leaves the problem scaled
      }
      ASSERT_EQ(got.size(), want.size()) << mod.what << " " << type;
      for (const auto &[rc, v] : want) {
        const double g = got.count(rc) ? got.at(rc) : NAN;
        if (strcmp(type, "SAV") == 0 && !mod.scaled) {
          EXPECT_EQ(g, v) << mod.what << " " << type;
        } else {
          EXPECT_NEAR(g, v, 1e-12 * (1 + std::fabs(v))) << mod.what << " " << type;
        }
      }
      lp_free(t.env, &back);
      lp_free(t.env, &lp);
      std::remove(path.c_str());
    }
  }
}

// A model written with Q but whose Q then fails to load never leaves the
// target half loaded: the file is refused before the problem is touched.
TEST(QpFiles, AsymmetricQLeavesTheProblem) {
  TestEnv t;
  int st = 0;
  Problem *lp = lp_create_named(t.env, &st, "start");
  const char *text = "NAME m\nROWS\n N obj\n L c1\nCOLUMNS\n x obj 1 c1 1\n y obj 1 c1 1\nRHS\n"
                     "QMATRIX\n x y 1\n y x 2\nENDATA\n";
  EXPECT_EQ(ZRVEreadcopyprob(t.env, lp, "m", text, int64_t(strlen(text)), "MPS"), 5012);
  EXPECT_NE(t.errors.find("Q in objective is not symmetric"), std::string::npos) << t.errors;
  EXPECT_EQ(lp->data->ncols, 0);
  EXPECT_EQ(lp->qp, nullptr);
  lp_free(t.env, &lp);
}

struct MmRow {
  double optimum;
  int rows, cols;
  long long nz;
};

std::map<std::string, MmRow> read_mm_table(const std::string &path) {
  std::map<std::string, MmRow> out;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string name;
    MmRow r{};
    if (ss >> name >> r.optimum >> r.rows >> r.cols >> r.nz) out[name] = r;
  }
  return out;
}

// The convex QP test set: every model reads with the rows, columns and
// constraint non-zeros its table publishes and with a quadratic objective.
// The bundled small models stand in for the set where it is absent.
TEST(QpFiles, MarosMeszarosModelsReadWithTheirCounts) {
  std::string dir = test_data_dir() + "/maros-meszaros";
  if (!test_data_file_exists(dir + "/optima.tsv")) dir = test_data_bundled_dir() + "/maros-meszaros";
  if (!test_data_file_exists(dir + "/optima.tsv")) GTEST_SKIP() << "no maros-meszaros/optima.tsv in " << dir;
  const auto table = read_mm_table(dir + "/optima.tsv");
  ASSERT_FALSE(table.empty());
  // Published non-zero counts that the files do not bear out (the files
  // hold 20000, 20000 and 19898 constraint entries, tiny ones included). The
  // models written for fixed fields (qforplan's row names hold blanks,
  // qgfrdxpn and values leave set names out) read with their sizes too.
  const std::set<std::string> other_count = {"hues-mod", "huestis", "ksip"};
  int read = 0;
  for (const auto &[name, row] : table) {
    const std::string path = dir + "/" + name + ".qps.gz";
    if (!test_data_file_exists(path)) continue;
    TestEnv t;
    ReadModel m;
    const int st = read_mps_text(t.env, read_gz(path), &m);
    EXPECT_EQ(st, 0) << name << t.errors;
    if (st) continue;
    EXPECT_EQ(m.nrows, row.rows) << name;
    EXPECT_EQ(m.ncols, row.cols) << name;
    if (!other_count.count(name)) {
      EXPECT_EQ(m.matbeg[m.ncols], row.nz) << name;
    }
    EXPECT_EQ(m.has_q, 1) << name;
    EXPECT_EQ(qp_columns_symmetric(m.ncols, m.qbeg, m.qcnt, m.qind, m.qval), 0) << name;
    readmodel_free(&m);
    ++read;
  }
  EXPECT_GT(read, 0) << "no model file beside " << dir << "/optima.tsv";
}

}  // namespace
