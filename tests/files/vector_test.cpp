// Vector files (a value and a dual per column and row) and the restart load
// of the simplex methods from the basis file a run wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

using Lp = LpProblem;

// Columns are x, y, z and rows l, g, e, r in this order, so index 1 of a row array below belongs
// to g. The sense is Maximize, so a sign turned on the way to or from a file would show in the
// duals.
const char *kMax =
    "Maximize\n obj: 3 x + 2 y - z\nSubject To\n l: x + y <= 4\n g: x + z >= 1\n e: y - z = 0.5\n"
    " r: x + y + z >= 1\nBounds\n x <= 3\nEnd\n";

TEST(VectorFile, MaximisationStartRoundTrips) {
  Lp p(kMax);
  double x[] = {1.25, 2, -0.5}, rows[] = {0.75, -0.25, 0.5, 1.5};
  double dj[] = {-1.5, 0.25, 3}, pi[] = {2, -1, 0.5, 0.125};
  ASSERT_EQ(ZRVcopystart(p.env, p.lp, nullptr, nullptr, x, rows, dj, pi), 0) << p.errors;
  std::string out = test_tmp_file("max.vec");
  ASSERT_EQ(ZRVvecwrite(p.env, p.lp, out.c_str()), 0) << p.errors;
  std::string text = read_text_file(out);
  // The file holds the values as given to the start: the reduced cost of x
  // and the dual of g with the signs the caller used.
  EXPECT_NE(text.find(" c  x           1.250000000000000e+00   -1.500000000000000e+00\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(" r  g          -2.500000000000000e-01   -1.000000000000000e+00\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 7), "ENDATA\n");

  // A second problem with its own environment, so p keeps the start it wrote and the two can be
  // compared.
  Lp q(kMax);
  ASSERT_EQ(ZRVreadcopyvec(q.env, q.lp, out.c_str()), 0) << q.errors;
  EXPECT_EQ(q.warnings, "");
  const StartRecord *a = p.lp->start, *b = q.lp->start;
  ASSERT_TRUE(b && b->x && b->rowact && b->dj && b->pi);
  // The file has values and duals but no basis, so the start read from it has no cstat.
  EXPECT_EQ(b->cstat, nullptr);
  // Exact equality holds because the inputs are short binary fractions such as 1.25 and 0.125,
  // which the 16 printed digits give in full. Arbitrary doubles can need 17.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(b->x[j], a->x[j]) << j;
    EXPECT_EQ(b->dj[j], a->dj[j]) << j;
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b->rowact[i], a->rowact[i]) << i;
    EXPECT_EQ(b->pi[i], a->pi[i]) << i;
  }
}

TEST(VectorFile, RecordsWarningsAndFailures) {
  Lp p(kMax);
  struct Case {
    const char *text;
    int status;
    const char *warning;  // expected part of the warnings ("" for none)
    // Whether the start must hold reduced costs after the load. Failing cases never reach this
    // check.
    bool duals;
  } cases[] = {
      // One value each: values loaded, no duals, one warning.
      {"NAME\n c x 1\n c y 2\n r l 3\nENDATA\n", 0, "Warning: No dual values.\n", false},
      {"NAME\n x q 1 2\n C y 2 1\nENDATA\n", 0, "Warning, line 2: Unrecognized key 'x'.\n", true},
      {"NAME\n c w 1 2\nENDATA\n", 0, "Warning, line 2: 'w' is not a variable.\n", true},
      {"NAME\n r s 1 2\nENDATA\n", 0, "Warning, line 2: 's' is not a row.\n", true},
      {"NAME\n c x 1 2\n", 0, "Warning: 'ENDATA' missing.\n", true},
      {"NAME\n c x 1 2\nendata\n", -1553, "", true},
      {"NAME\n c x 1 2x\nENDATA\n", -1434, "", true},
      {"c x 1 2\nENDATA\n", -1441, "", true},
  };
  for (const Case &k : cases) {
    // All cases share p, so messages of the previous one must go before warnings and errors are
    // looked at.
    p.clear();
    std::string file = test_tmp_file("case.vec");
    write_text_file(file, k.text);
    int st = ZRVreadcopyvec(p.env, p.lp, file.c_str());
    // Only the size of the table's status counts: -1553 there expects 1553 from the call.
    EXPECT_EQ(st, k.status < 0 ? -k.status : k.status) << k.text;
    if (*k.warning) {
      EXPECT_NE(p.warnings.find(k.warning), std::string::npos) << k.text << p.warnings;
    }
    if (st) {
      EXPECT_EQ(p.error_count(), 1) << k.text << p.errors;
      continue;
    }
    ASSERT_TRUE(p.lp->start && p.lp->start->x) << k.text;
    EXPECT_EQ(p.lp->start->dj != nullptr, k.duals) << k.text;
  }
  // Columns a file does not name get 0.
  std::string file = test_tmp_file("some.vec");
  // Only y, index 1, is named. The last case that loaded gave x the value 1, so the 0 expected for
  // it also rules out a value left from then.
  write_text_file(file, "NAME\n c y 2 1\nENDATA\n");
  ASSERT_EQ(ZRVreadcopyvec(p.env, p.lp, file.c_str()), 0);
  EXPECT_EQ(p.lp->start->x[0], 0.0);
  EXPECT_EQ(p.lp->start->x[2], 0.0);

  // Bad input of the entries.
  EXPECT_EQ(ZRVreadcopyvec(p.env, p.lp, nullptr), 1004);
  EXPECT_EQ(ZRVreadcopyvec(p.env, nullptr, file.c_str()), 1009);
  double x[] = {1, 1, 1}, rows[] = {0, 0, 0, 0};
  // Replaces the start read from the file, duals included. The status 1556 despite the empty file
  // name shows that the start is checked before the name.
  ASSERT_EQ(ZRVcopystart(p.env, p.lp, nullptr, nullptr, x, rows, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVvecwrite(p.env, p.lp, ""), 1556);  // no duals in the start
  double dj[] = {1, 2, 3}, pi[] = {1, 2, 3, 4};
  ASSERT_EQ(ZRVcopystart(p.env, p.lp, nullptr, nullptr, nullptr, nullptr, dj, pi), 0);
  EXPECT_EQ(ZRVvecwrite(p.env, p.lp, ""), 1556);  // no values now
  ASSERT_EQ(ZRVcopystart(p.env, p.lp, nullptr, nullptr, x, rows, dj, pi), 0);
  EXPECT_EQ(ZRVvecwrite(p.env, p.lp, ""), 1421);
  EXPECT_EQ(ZRVvecwrite(p.env, p.lp, test_tmp_file("nodir/a.vec").c_str()), 1422);
  // Records find their column or row by name, so without names the load fails. This comes last
  // because p cannot load a vector file afterwards.
  ASSERT_EQ(ZRVdelnames(p.env, p.lp), 0);
  EXPECT_EQ(ZRVreadcopyvec(p.env, p.lp, file.c_str()), 1219);
}

// ---------------------------------------------------------------------------
// Restart files.

// A model the dual simplex needs several iterations for.
const char *kRestart =
    "Minimize\n obj: 2 a + 3 b + 4 c + d + 5 e\nSubject To\n r1: a + b + c >= 4\n r2: b + d + e >= 3\n"
    " r3: a + c + e >= 5\n r4: a - b + d <= 6\n r5: c + d + e >= 2\nBounds\n a <= 3\n c <= 2\nEnd\n";

// Solves with the dual simplex and returns its iteration count. Presolve is off so that it cannot
// shrink the model and blur the counts the caller compares. The checks are EXPECT because ASSERT
// needs a function returning void.
int64_t solve_with(Lp *p, int interval, int reload) {
  EXPECT_EQ(ZRVsetintparam(p->env, 1030 /* presolve */, 0), 0);
  EXPECT_EQ(ZRVsetlongparam(p->env, 1004, interval), 0);
  EXPECT_EQ(ZRVsetintparam(p->env, 1041, reload), 0);
  EXPECT_EQ(ZRVdualopt(p->env, p->lp), 0);
  EXPECT_EQ(ZRVgetstat(p->env, p->lp), 1);
  return ZRVgetitcnt(p->env, p->lp);
}

TEST(RestartFile, ReloadedByTheNextRunAlsoWithBlanksInTheName) {
  for (const char *base : {"plain", "my model"}) {
    std::string name = test_tmp_file(std::string(base) + ".lp");
    std::string restart = test_tmp_file(std::string(base) + ".xxx");
    // A file left by an earlier run could otherwise pass for the one this run must write.
    remove(restart.c_str());
    Lp p(kRestart, name.c_str());
    // Interval 1 makes this run leave a restart file, with no reload. The file takes the problem's
    // name with its ending replaced: plain.lp gives plain.xxx.
    const int64_t its = solve_with(&p, 1, 0);
    ASSERT_GT(its, 1) << p.results;
    std::string text = read_text_file(restart);
    // For "my model" the header's name itself holds a blank, so a loader cannot simply split this
    // line at blanks to find the counts.
    ASSERT_NE(text.find("NAME          " + name + "  Iterations "), std::string::npos) << text << p.results;

    Lp q(kRestart, name.c_str());
    // The same problem name leads to the same file. Starting from the saved basis must take fewer
    // iterations than the first run, which is why that run needs more than one.
    EXPECT_LT(solve_with(&q, 0, 1), its) << base;
    EXPECT_NE(q.results.find("Load of restart from file succeeded.\n"), std::string::npos) << base << q.results;
    EXPECT_EQ(q.results.find("failed"), std::string::npos);
  }
}

TEST(RestartFile, StrictLoadFailures) {
  const std::string name = test_tmp_file("r.lp"), restart = test_tmp_file("r.xxx");
  Lp p(kRestart, name.c_str());
  struct Case {
    const char *text;
    // Passed to the load: 1 for the primal simplex, 2 for the dual. The same SR file gives 0 with
    // 1 and 1554 with 2.
    int mode;
    int status;
  } cases[] = {
      {"NAME x Iterations 3  Rows 5  Cols 5\n XU a r1\n XU b r2\n XU c r3\n XU d r4\n XU e r5\nENDATA\n", 2, 0},
      // Superbasic records load for the primal simplex only.
      {"NAME x Iterations 3  Rows 5  Cols 5\n XU a r1 1\n XU b r2 1\n XU c r3 1\n XU d r4 1\n XU e r5 1\n"
       " SR r1 1\nENDATA\n",
       1, 0},
      {"NAME x Iterations 3  Rows 5  Cols 5\n XU a r1 1\n XU b r2 1\n XU c r3 1\n XU d r4 1\n XU e r5 1\n"
       " SR r1 1\nENDATA\n",
       2, 1554},
      // A file written for another problem of the same name.
      {"NAME x Iterations 3  Rows 4  Cols 5\nENDATA\n", 1, 9004},
      {"NAME x Iterations 3  Rows 5  Cols 5\n XU a r1\n", 1, 1552},
      {"NAME x Iterations 3  Rows 5  Cols 5\n XU q r1\nENDATA\n", 1, 9005},
  };
  for (const Case &k : cases) {
    write_text_file(restart, k.text);
    // The message is compared as a whole, so text from the previous case would break the match.
    p.results.clear();
    EXPECT_EQ(bas_restart_load(p.env, p.lp, k.mode), k.status) << k.text;
    const char *want = k.status ? "Load of restart from file failed.\n" : "Load of restart from file succeeded.\n";
    EXPECT_EQ(p.results, want) << k.text;
  }
  remove(restart.c_str());
  p.results.clear();
  // With no file the status is negative, and the sign counts here, yet the failure message is the
  // same as for a bad file.
  EXPECT_EQ(bas_restart_load(p.env, p.lp, 1), -1423);
  EXPECT_EQ(p.results, "Load of restart from file failed.\n");
}

}  // namespace
