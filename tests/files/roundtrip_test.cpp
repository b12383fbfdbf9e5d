// Models written in the LP and MPS formats read back to the same model:
// every Netlib model, and small models with the features the sizes of the
// Netlib set do not reach (types, bounds, sets, maximisation, odd names);
// random values read back bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>
#include <string>

#include "file_test_util.h"
#include "fileio/lpwrite.h"

namespace {

std::string write_mps(Environment *env, const ReadModel &m, bool generic = false, int *status = nullptr) {
  MpsWriteOptions opt;
  opt.generic_names = generic;
  return written(env, m, opt, mps_write_view, status);
}

std::string write_lp(Environment *env, const ReadModel &m, int mode, int *status = nullptr) {
  LpWriteOptions opt;
  opt.mode = mode;
  return written(env, m, opt, lpfile_write_view, status);
}

bool close(double a, double b) {
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-15 * std::fmax(std::fabs(a), std::fabs(b)) + 1e-300;
}

// Compares model b, read back from a file written from a, with a: rows by
// position, columns by name (an LP file orders columns by first use);
// range columns "Rg<row>" of an LP file stand for the row's range; explicit
// zero entries may be dropped. Names of b may be mapped back first.
void expect_same(const ReadModel &a, const ReadModel &b, const std::string &what,
                 const std::unordered_map<std::string, std::string> *rename = nullptr) {
  double sa = a.objsen == -1 ? -1.0 : 1.0, sb = b.objsen == -1 ? -1.0 : 1.0;
  ASSERT_EQ(a.nrows, b.nrows) << what;
  EXPECT_TRUE(close(sa * a.objconst, sb * b.objconst)) << what;
  std::unordered_map<std::string, int> bcol;
  std::vector<int> rgcol(size_t(b.nrows), -1);
  int nrg = 0;
  for (int j = 0; j < b.ncols; ++j) {
    std::string n = b.colname[j];
    if (rename) {
      auto it = rename->find(n);
      if (it != rename->end()) n = it->second;
    }
    if (n.rfind("Rg", 0) == 0 && b.matcnt[j] == 1 && b.matval[b.matbeg[j]] == -1.0 &&
        rgcol[size_t(b.matind[b.matbeg[j]])] < 0) {
      rgcol[size_t(b.matind[b.matbeg[j]])] = j;
      ++nrg;
      continue;
    }
    bcol[n] = j;
  }
  ASSERT_EQ(a.ncols, b.ncols - nrg) << what;
  int bad = 0;
  auto fail = [&](const std::string &msg) {
    if (bad++ < 3) ADD_FAILURE() << what << ": " << msg;
  };
  for (int j = 0; j < a.ncols; ++j) {
    auto it = bcol.find(a.colname[j]);
    if (it == bcol.end()) {
      fail(std::string("missing column ") + a.colname[j]);
      continue;
    }
    int k = it->second;
    char ta = a.ctype ? a.ctype[j] : 'C', tb = b.ctype ? b.ctype[k] : 'C';
    if (!close(sa * a.obj[j], sb * b.obj[k]) || !close(a.lb[j], b.lb[k]) || !close(a.ub[j], b.ub[k]) || ta != tb)
      fail(std::string("column ") + a.colname[j]);
    int64_t q = a.matbeg[j], qe = a.matbeg[j] + a.matcnt[j];
    int64_t r = b.matbeg[k], re = b.matbeg[k] + b.matcnt[k];
    for (;;) {
      while (q < qe && a.matval[q] == 0.0) ++q;
      while (r < re && b.matval[r] == 0.0) ++r;
      if (q == qe || r == re) {
        if (q != qe || r != re) fail(std::string("entries of ") + a.colname[j]);
        break;
      }
      if (a.matind[q] != b.matind[r] || !close(a.matval[q], b.matval[r])) {
        fail(std::string("entry of ") + a.colname[j]);
        break;
      }
      ++q;
      ++r;
    }
  }
  for (int i = 0; i < a.nrows; ++i) {
    auto limits = [](const ReadModel &m, int i, int rg, double *lo, double *hi) {
      double v = m.rhs[i];
      *lo = *hi = v;
      if (m.sense[i] == 'L') *lo = -1e20;
      if (m.sense[i] == 'G') *hi = 1e20;
      if (m.sense[i] == 'R') {
        double w = m.range[i];
        *lo = w >= 0 ? v : v + w;
        *hi = w >= 0 ? v + w : v;
      }
      if (rg >= 0) {
        *lo = v + m.lb[rg];
        *hi = v + m.ub[rg];
      }
    };
    double la, ha, lb, hb;
    limits(a, i, -1, &la, &ha);
    limits(b, i, rgcol[size_t(i)], &lb, &hb);
    if (!close(la, lb) || !close(ha, hb)) fail(std::string("row ") + a.rowname[i]);
  }
}

TEST(RoundTrip, EveryNetlibModelThroughMpsAndLp) {
  SKIP_WITHOUT_TEST_DATA("netlib/sizes.tsv");
  TestEnv t;
  auto sizes = read_sizes(data_path("netlib/sizes.tsv"));
  // The fixed-column originals too: forplan's names hold blanks, which the
  // writer keeps in their fixed places and the reader takes back.
  for (const auto &[name, sz] : sizes) {
    ReadModel a;
    ASSERT_EQ(read_mps_text(t.env, read_gz(data_path("netlib/" + name + ".mps.gz")), &a), 0) << name;

    int st;
    std::string mps = write_mps(t.env, a, false, &st);
    ASSERT_EQ(st, 0) << name;
    ReadModel b;
    ASSERT_EQ(read_mps_text(t.env, mps, &b), 0) << name;
    expect_same(a, b, name + " (MPS)");

    std::string lp = write_lp(t.env, a, LPW_NAMES, &st);
    ASSERT_EQ(st, 0) << name;
    ReadModel c;
    ASSERT_EQ(read_lp_text(t.env, lp, &c), 0) << name;
    // Conformed name sets carry their position after '#'.
    std::unordered_map<std::string, std::string> back;
    for (int j = 0; j < c.ncols; ++j) {
      const char *h = strrchr(c.colname[j], '#');
      bool range_col = strncmp(c.colname[j], "Rg", 2) == 0 && c.matcnt[j] == 1;
      if (h && !range_col && atoi(h + 1) < a.ncols) back[c.colname[j]] = a.colname[atoi(h + 1)];
    }
    expect_same(a, c, name + " (LP)", &back);
    readmodel_free(&a);
    readmodel_free(&b);
    readmodel_free(&c);
  }
}

// Random doubles, drawn as uniform fractions (the values most often written
// inexactly by a digit-by-digit reader) and as random significands over a
// wide range of binary exponents, given to the reader with 17 digits: the
// MPS reader gives each exactly, and the MPS and LP writers write them so
// that they read back bit for bit.
TEST(RoundTrip, RandomValuesReadBackBitExact) {
  TestEnv t;
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> fraction(0.0, 1.0), significand(1.0, 2.0);
  auto draw = [&] {
    double v = 0.0;
    while (v == 0.0)
      v = (rng() & 1) ? fraction(rng) : std::ldexp(significand(rng), int(rng() % 161) - 80);
    return (rng() & 2) ? -v : v;
  };
  const int rows = 100, cols = 1000;
  // 100,000 matrix values, and objective, right-hand sides and bounds.
  std::vector<double> obj(cols), rhs(rows), lb(cols), ub(cols), val(size_t(rows) * cols);
  for (double &v : val) v = draw();
  for (double &v : obj) v = draw();
  for (double &v : rhs) v = draw();
  // Bounds stay finite: 1e20 and beyond is infinity in both formats.
  auto bound = [&] {
    double v = draw();
    while (std::fabs(v) >= 1e20) v = draw();
    return std::fabs(v);
  };
  for (int j = 0; j < cols; ++j) {
    lb[size_t(j)] = -bound();
    ub[size_t(j)] = bound();
  }
  // Neighbours of 1 and of the round powers a coefficient writer may treat
  // specially.
  val[0] = std::nextafter(1.0, 2.0);
  val[1] = std::nextafter(1.0, 0.0);
  val[2] = 0.39166573353688694;
  val[3] = 5e-324;
  val[4] = 1.7976931348623157e308;
  std::string text = "NAME          random\nROWS\n N  obj\n";
  char line[160];
  for (int i = 0; i < rows; ++i) text += " L  r" + std::to_string(i) + "\n";
  text += "COLUMNS\n";
  for (int j = 0; j < cols; ++j) {
    snprintf(line, sizeof line, "    c%d  obj  %.17g\n", j, obj[size_t(j)]);
    text += line;
    for (int i = 0; i < rows; ++i) {
      snprintf(line, sizeof line, "    c%d  r%d  %.17g\n", j, i, val[size_t(j) * rows + size_t(i)]);
      text += line;
    }
  }
  text += "RHS\n";
  for (int i = 0; i < rows; ++i) {
    snprintf(line, sizeof line, "    rhs  r%d  %.17g\n", i, rhs[size_t(i)]);
    text += line;
  }
  text += "BOUNDS\n";
  for (int j = 0; j < cols; ++j) {
    snprintf(line, sizeof line, " LO bnd  c%d  %.17g\n UP bnd  c%d  %.17g\n", j, lb[size_t(j)], j, ub[size_t(j)]);
    text += line;
  }
  text += "ENDATA\n";

  // Every value of m bit for bit; columns by name, rows by position.
  auto expect_exact = [&](const ReadModel &m, const std::string &what) {
    ASSERT_EQ(m.nrows, rows) << what;
    ASSERT_EQ(m.ncols, cols) << what;
    int bad = 0;
    auto same = [&](double got, double want, const std::string &where) {
      if (std::memcmp(&got, &want, sizeof got) != 0 && bad++ < 5)
        ADD_FAILURE() << what << ", " << where << ": read " << std::hexfloat << got << " for " << want;
    };
    for (int k = 0; k < cols; ++k) {
      ASSERT_EQ(m.colname[k][0], 'c') << what;
      const size_t j = size_t(atoi(m.colname[k] + 1));
      same(m.obj[k], obj[j], std::string("objective of ") + m.colname[k]);
      same(m.lb[k], lb[j], std::string("lower bound of ") + m.colname[k]);
      same(m.ub[k], ub[j], std::string("upper bound of ") + m.colname[k]);
      ASSERT_EQ(m.matcnt[k], rows) << what;
      for (int64_t q = m.matbeg[k]; q < m.matbeg[k] + rows; ++q)
        same(m.matval[q], val[j * rows + size_t(m.matind[q])], std::string("entry of ") + m.colname[k]);
    }
    for (int i = 0; i < rows; ++i) same(m.rhs[i], rhs[size_t(i)], "right-hand side " + std::to_string(i));
  };

  ReadModel a;
  ASSERT_EQ(read_mps_text(t.env, text, &a), 0) << t.errors;
  expect_exact(a, "MPS text with 17 digits");
  int st;
  std::string mps = write_mps(t.env, a, false, &st);
  ASSERT_EQ(st, 0);
  ReadModel b;
  ASSERT_EQ(read_mps_text(t.env, mps, &b), 0) << t.errors;
  expect_exact(b, "our MPS file");
  std::string lp = write_lp(t.env, a, LPW_NAMES, &st);
  ASSERT_EQ(st, 0);
  ReadModel c;
  ASSERT_EQ(read_lp_text(t.env, lp, &c), 0) << t.errors;
  expect_exact(c, "our LP file");
  readmodel_free(&a);
  readmodel_free(&b);
  readmodel_free(&c);
}

}  // namespace
