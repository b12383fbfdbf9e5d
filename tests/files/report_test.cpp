// The text solution report: its layout on a public model with a known
// optimum, the NONE, EQ, FR, A and "**" marks on hand-made models, name
// cuts, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

std::vector<std::string> lines_of(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<std::string> out;
  std::string l;
  while (std::getline(f, l)) out.push_back(l);
  return out;
}

// The line of a row or column by its name (the name field starts at 10).
std::string line_named(const std::vector<std::string> &lines, const std::string &name) {
  for (const std::string &l : lines)
    if (l.size() > 26 && l.compare(10, name.size(), name) == 0 && l[10 + name.size()] == ' ') return l;
  return "";
}

// Field k (0: first value ... 4: last value) of a row or column line.
std::string field(const std::string &line, int k) { return line.substr(29 + 16 * size_t(k), 16); }

using Lp = LpProblem;

TEST(TextReport, PublicModelLayout) {
  SKIP_WITHOUT_TEST_DATA("netlib/afiro.mps.gz");
  Lp p;
  ASSERT_EQ(ZRVreadcopyprob(p.env, p.lp, data_path("netlib/afiro.mps.gz").c_str(), nullptr), 0);
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0);
  std::string out = test_tmp_file("afiro.txt");
  ASSERT_EQ(ZRVtxtsolwrite(p.env, p.lp, out.c_str()), 0) << p.errors;
  std::vector<std::string> l = lines_of(out);
  ASSERT_GT(l.size(), size_t(16));
  // The optimum of the published table, -464.75314286, in 7 digits.
  EXPECT_EQ(l[2], " OBJECTIVE VALUE  -464.7531     ");
  EXPECT_EQ(l[3], " STATUS           OPTIMAL SOLN     ");
  EXPECT_EQ(l[6].substr(0, 18), " OBJECTIVE        ");
  EXPECT_EQ(l[6].substr(l[6].size() - 5), "(MIN)");
  EXPECT_EQ(l[12], " SECTION 1 - ROWS");
  EXPECT_EQ(l[14],
            "  NUMBER  ......ROW....... AT  ...ACTIVITY...  SLACK ACTIVITY  ..LOWER LIMIT.  ..UPPER LIMIT.  .DUAL "
            "ACTIVITY");
  // The objective row: number 1, the objective and its negation, dual 1.
  const std::string &obj = l[16];
  EXPECT_EQ(obj.substr(0, 9), "       1 ");
  EXPECT_EQ(field(obj, 0), "       -464.7531");
  EXPECT_EQ(field(obj, 1), "        464.7531");
  EXPECT_EQ(field(obj, 2), "            NONE");
  EXPECT_EQ(field(obj, 4), "               1");
  EXPECT_EQ(l[17].substr(0, 9), "       2 ");  // first row
  // Section 2 starts after 27 rows; the first column is number m + 2.
  const size_t sec2 = 16 + 1 + 27 + 1;
  EXPECT_EQ(l[sec2], " SECTION 2 - COLUMNS");
  EXPECT_EQ(l[sec2 + 4].substr(0, 9), "      29 ");
  EXPECT_EQ(l.back(), "");
  EXPECT_EQ(l.size(), sec2 + 4 + 32 + 1);
  for (const std::string &x : l) EXPECT_EQ(x.find("**"), std::string::npos) << x;
}

TEST(TextReport, MarksLimitsAndStatuses) {
  // fix is fixed at 5 (EQ), f is free, r1 is ranged [7, 10], nothing is
  // infeasible.
  Lp p("Minimize\n obj: x + y + 0 f + fix\nSubject To\n r1: x + y - f >= 7\n l: x - y <= 3\n e: x + fix = 8\n"
       "Bounds\n fix = 5\n f free\n x <= 4\nEnd\n");
  // r1 becomes the ranged row 10 + [-3, 0].
  double rhs = 10, rng = -3;
  int idx = 0;
  char sense = 'R';
  ASSERT_EQ(ZRVchgsense(p.env, p.lp, 1, &idx, &sense), 0);
  ASSERT_EQ(ZRVchgrhs(p.env, p.lp, 1, &idx, &rhs), 0);
  ASSERT_EQ(ZRVchgrngval(p.env, p.lp, 1, &idx, &rng), 0);
  ASSERT_EQ(ZRVprimopt(p.env, p.lp), 0);
  ASSERT_EQ(ZRVgetstat(p.env, p.lp), 1);
  std::string out = test_tmp_file("small.txt");
  ASSERT_EQ(ZRVtxtsolwrite(p.env, p.lp, out.c_str()), 0) << p.errors;
  std::vector<std::string> l = lines_of(out);
  std::string r1 = line_named(l, "r1"), le = line_named(l, "l"), e = line_named(l, "e");
  std::string fix = line_named(l, "fix"), f = line_named(l, "f"), x = line_named(l, "x");
  ASSERT_FALSE(r1.empty() || le.empty() || e.empty() || fix.empty() || f.empty() || x.empty());
  EXPECT_EQ(field(r1, 2), "               7");
  EXPECT_EQ(field(r1, 3), "              10");
  EXPECT_EQ(field(le, 2), "            NONE");
  EXPECT_EQ(field(le, 3), "               3");
  EXPECT_EQ(field(e, 2), "               8");
  EXPECT_EQ(field(e, 3), "               8");
  EXPECT_EQ(fix.substr(27, 2), "EQ");
  EXPECT_EQ(field(fix, 2), "               5");
  EXPECT_EQ(field(f, 2), "            NONE");
  EXPECT_EQ(field(f, 3), "            NONE");
  EXPECT_NE(f.substr(27, 2), "EQ");
  // A nonbasic column whose reduced cost is 0 is an alternative optimum.
  for (const std::string *c : {&fix, &f, &x}) {
    bool basic = c->substr(27, 2) == "BS";
    double dj = atof(field(*c, 4).c_str());
    EXPECT_EQ((*c)[1], !basic && dj == 0.0 ? 'A' : ' ') << *c;
  }
}

TEST(TextReport, InfeasibleStopMarksViolatedRows) {
  // The primal simplex stopped at once: the slack basis violates the 'G' row.
  Lp p("Minimize\n obj: x + y\nSubject To\n g: x + y >= 2\n l: x - y <= 1\nEnd\n");
  ASSERT_EQ(ZRVsetlongparam(p.env, 1020 /* iteration limit */, 0), 0);
  ASSERT_EQ(ZRVsetintparam(p.env, 1030 /* presolve */, 0), 0);
  ASSERT_EQ(ZRVprimopt(p.env, p.lp), 0);
  std::string out = test_tmp_file("stopped.txt");
  ASSERT_EQ(ZRVtxtsolwrite(p.env, p.lp, out.c_str()), 0) << p.errors;
  std::vector<std::string> l = lines_of(out);
  EXPECT_EQ(l[3], " STATUS           INFEASIBLE SOLN  ");
  EXPECT_EQ(line_named(l, "g").substr(27, 2), "**");
  EXPECT_EQ(line_named(l, "l").substr(27, 2), "BS");
}

TEST(TextReport, LongNamesAreCutOnCharacterBoundaries) {
  Lp p;
  ASSERT_EQ(ZRVsetstrparam(p.env, 1129, "UTF-8"), 0);
  // Row names of 17 and 20 bytes; the first ends in a two-byte character
  // that a cut at 16 bytes would split.
  const char *text = "Minimize\n obj: x\nSubject To\n abcdefghijklmno\xc3\xa9: x >= 1\n"
                     " rowrowrowrowrowrow20: x <= 5\nEnd\n";
  ASSERT_EQ(ZRVEreadcopyprob(p.env, p.lp, "u.lp", text, int64_t(strlen(text)), "LP"), 0) << p.errors;
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0);
  std::string out = test_tmp_file("names.txt");
  ASSERT_EQ(ZRVtxtsolwrite(p.env, p.lp, out.c_str()), 0) << p.errors;
  std::vector<std::string> l = lines_of(out);
  EXPECT_NE(line_named(l, "abcdefghijklmno"), "");
  EXPECT_NE(line_named(l, "rowrowrowrowrowr"), "");
  EXPECT_EQ(p.warnings, "Warning, row names truncated to 16 characters.\n");
}

TEST(TextReport, Failures) {
  Lp p("Minimize\n obj: x\nSubject To\n c: x >= 1\nEnd\n");
  std::string out = test_tmp_file("none.txt");
  EXPECT_EQ(ZRVtxtsolwrite(p.env, p.lp, out.c_str()), 1261);
  EXPECT_FALSE(test_data_file_exists(out));
  ASSERT_EQ(ZRVdualopt(p.env, p.lp), 0);
  EXPECT_EQ(ZRVtxtsolwrite(p.env, p.lp, ""), 1421);
  EXPECT_EQ(ZRVtxtsolwrite(p.env, p.lp, nullptr), 1421);
  EXPECT_EQ(ZRVtxtsolwrite(p.env, p.lp, test_tmp_file("nodir/r.txt").c_str()), 1422);
  EXPECT_EQ(ZRVtxtsolwrite(p.env, nullptr, out.c_str()), 1009);
}

}  // namespace
