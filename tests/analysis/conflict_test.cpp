// The conflict refiner through the exported interface: the conflict of
// hand-made LPs and MIPs, the queries and the file, reuse of a stored result,
// bad input, the problem put back exactly, and an independent check on the
// public infeasible LPs: the rows and bounds reported (and the file written)
// are infeasible on the original data, and dropping any one is feasible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "analysis/conflict.h"
#include "iis_check.h"
#include "mip/ext/indicator_table.h"
#include "test_data.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

constexpr int kMinimal = 31, kFeasibleConflict = 30, kNoConflict = 1719;

using Conflict = ConflictSet;

std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class Refiner : public DenseLpTest {
 protected:
  Refiner() : DenseLpTest("conf") {}
  void configure() override { ZRVsetintparam(env, ZRV_PARAM_CONFLICTDISPLAY, 0); }
  void make_binary(int n) {
    std::vector<int> idx(n);
    for (int j = 0; j < n; ++j) idx[j] = j;
    std::vector<char> b(n, 'B');
    ASSERT_EQ(ZRVchgctype(env, lp, n, idx.data(), b.data()), 0);
  }
  std::string file(const std::string &name) { return test_tmp_path(name); }
};

TEST_F(Refiner, LpConflictIsMinimalAndTheFileHoldsIt) {
  load_clash();
  for (int alg : {0, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(alg);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, alg), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
    int r = -1, c = -1;
    ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
    const int stat = ZRVgetstat(env, lp);
    // The exact and the IIS-based algorithms prove minimality.
    if (alg == 0 || alg == 4 || alg == 6) EXPECT_EQ(stat, kMinimal);
    else EXPECT_TRUE(stat == 31 || stat == 32) << stat;
    EXPECT_EQ(r, 2);
    // Propagation needs the bounds to see the clash: it keeps them.
    EXPECT_EQ(c, alg == 2 ? 2 : 0);
    Conflict k = read_conflict(env, lp);
    EXPECT_EQ(k.status, stat);
    EXPECT_EQ(k.rows, (std::vector<int>{0, 1}));
    // Only they report proved members.
    for (int s : k.rstat) EXPECT_EQ(s, (alg == 0 || alg == 4 || alg == 6) ? 3 : 0);
  }
  const std::string path = file("clash.lp");
  ASSERT_EQ(ZRVclpwrite(env, lp, path.c_str()), 0);
  const std::string text = slurp(path);
  EXPECT_NE(text.find("conf_conflict"), std::string::npos) << text;
  EXPECT_NE(text.find("c1:"), std::string::npos) << text;
  EXPECT_NE(text.find("c2:"), std::string::npos) << text;
  EXPECT_EQ(text.find("c3:"), std::string::npos) << text;
  EXPECT_EQ(text.find("Sum of equality"), std::string::npos) << text;
  // Read back, the file is infeasible under our LP.
  expect_conflict_file_infeasible(env, lp, path, 2);
}

TEST_F(Refiner, FileSumsTheKeptEqualitiesInACommentedRow) {
  // Rows 1 and 3 are equalities on x and y that clash; row 2 is innocent.
  // x and z are binaries: z keeps its 0 and 1 in the file.
  load({0, 0, 0}, {1, kInf, 1}, {{1, 1, 0}, {0, 0, 1}, {1, 1, 0}}, "EGE", {1, 0, 3});
  ASSERT_EQ(ZRVchgctype(env, lp, 2, std::vector<int>{0, 2}.data(), std::vector<char>{'B', 'B'}.data()), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), kMinimal);
  EXPECT_EQ(r, 2);
  const std::string path = file("sum.lp");
  ASSERT_EQ(ZRVclpwrite(env, lp, path.c_str()), 0);
  const std::string text = slurp(path);
  EXPECT_NE(text.find("c1:"), std::string::npos) << text;
  EXPECT_EQ(text.find("c2:"), std::string::npos) << text;
  EXPECT_NE(text.find("c3:"), std::string::npos) << text;
  const size_t note = text.find("\\Sum of equality rows in the conflict:\n");
  ASSERT_NE(note, std::string::npos) << text;
  const size_t row = text.find("sum_eq", note);
  ASSERT_NE(row, std::string::npos) << text;
  EXPECT_EQ(text[text.rfind('\n', row) + 1], '\\') << text;  // commented out
  EXPECT_NE(text.find("Binaries"), std::string::npos) << text;
  // The commented row is not read back; the rest stays infeasible.
  int st = 0;
  ZRVLPptr back = ZRVcreateprob(env, &st, "back");
  ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0);
  EXPECT_EQ(ZRVgetnumrows(env, back), 2);
  ASSERT_EQ(ZRVmipopt(env, back), 0);
  EXPECT_EQ(ZRVgetstat(env, back), ZRV_MIP_INFEASIBLE);
  ZRVfreeprob(env, &back);
  // The IIS-based conflict is written as a continuous problem.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 4), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  ASSERT_EQ(ZRVclpwrite(env, lp, path.c_str()), 0);
  EXPECT_EQ(slurp(path).find("Binaries"), std::string::npos) << slurp(path);
}

// A set is a member like a row: the file keeps the set the conflict needs
// and leaves out the one it excluded.
TEST_F(Refiner, FileKeepsTheSetsOfTheConflictOnly) {
  // x0 + x1 >= 2 in binaries clashes with the set sx = {x0, x1}; the set
  // sy = {x1, x2} is innocent (x2 = 0).
  load({0, 0, 0}, {1, 1, 1}, {{1, 1, 0}}, "G", {2});
  make_binary(3);
  char t[2] = {'1', '1'};
  int sb[2] = {0, 2}, si[4] = {0, 1, 1, 2};
  double sw[4] = {1, 2, 1, 2};
  char nx[] = "sx", ny[] = "sy";
  char *sn[2] = {nx, ny};
  ASSERT_EQ(ZRVaddsos(env, lp, 2, 4, t, sb, si, sw, sn), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  std::vector<double> pref{1, 1, 1};
  std::vector<ZRVINT64> beg{0, 1, 2};
  std::vector<int> ind{0, 0, 1};
  std::vector<char> type{3, 5, 5};
  ASSERT_EQ(ZRVLrefineconflictext(env, lp, 3, 3, pref.data(), beg.data(), ind.data(), type.data()), 0);
  std::vector<int> gs(3, -9);
  ASSERT_EQ(ZRVgetconflictext(env, lp, gs.data(), 0, 2), 0);
  EXPECT_EQ(gs, (std::vector<int>{3, 3, -1}));
  const std::string path = file("sets.lp");
  ASSERT_EQ(ZRVclpwrite(env, lp, path.c_str()), 0);
  const std::string text = slurp(path);
  EXPECT_NE(text.find("sx:"), std::string::npos) << text;
  EXPECT_EQ(text.find("sy:"), std::string::npos) << text;
  int st = 0;
  ZRVLPptr back = ZRVcreateprob(env, &st, "back");
  ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0);
  EXPECT_EQ(ZRVgetnumsos(env, back), 1);
  ASSERT_EQ(ZRVmipopt(env, back), 0);
  EXPECT_EQ(ZRVgetstat(env, back), 103);
  ZRVfreeprob(env, &back);
}

// An indicator held in the problem's single-column table is part of the
// model the conflict file describes (without it the file below would be
// feasible); as a member it is refused, the problem untouched.
TEST_F(Refiner, TableIndicatorsStayInTheFile) {
  // x0 >= 1 and y <= 2 with x0 = 1 -> y >= 5; x0 binary, y in [0, 10].
  load({0, 0}, {1, 10}, {{1, 0}, {0, 1}}, "GL", {1, 2});
  make_binary(1);
  IndicatorData *table = nullptr;
  ASSERT_EQ(ind_create(1, &table), 0);
  ASSERT_EQ(ind_add(table, 0, 1, 0, 'G', -1, 5.0, "t1", nullptr), 0);
  Environment *e = reinterpret_cast<Environment *>(env);
  ASSERT_EQ(ind_table_install(e, lp, table), 0);
  ASSERT_EQ(ind_source(lp), IND_SOURCE_TABLE);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  std::vector<double> pref{1, 1};
  std::vector<ZRVINT64> beg{0, 1};
  std::vector<int> ind{0, 0};
  std::vector<char> type{3, 6};
  EXPECT_NE(ZRVLrefineconflictext(env, lp, 2, 2, pref.data(), beg.data(), ind.data(), type.data()), 0);
  EXPECT_EQ(lp->conflict_result, nullptr);
  EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 1);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  EXPECT_EQ(read_conflict(env, lp).rows, (std::vector<int>{0, 1}));
  const std::string path = file("table.lp");
  ASSERT_EQ(ZRVclpwrite(env, lp, path.c_str()), 0);
  int st = 0;
  ZRVLPptr back = ZRVcreateprob(env, &st, "back");
  ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0);
  EXPECT_EQ(ZRVgetnumindconstrs(env, back), 1);
  ASSERT_EQ(ZRVmipopt(env, back), 0);
  EXPECT_EQ(ZRVgetstat(env, back), 103);
  ZRVfreeprob(env, &back);
}

TEST_F(Refiner, CountsAreWrittenOnEveryPathAndResultsFollowTheModel) {
  load_clash();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  ASSERT_EQ(r, 2);
  ASSERT_NE(lp->conflict_result, nullptr);
  // The same groups again: the stored minimal conflict is reused (with no
  // time left, a new refinement would stop at once with 33).
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 0.0), 0);
  r = c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), kMinimal);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c, 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1e75), 0);
  // A change of the model discards the result.
  int row = 1;
  double rhs = 0.5;
  ASSERT_EQ(ZRVchgrhs(env, lp, 1, &row, &rhs), 0);
  int cs = -1, nr = 0, nc = 0;
  EXPECT_EQ(ZRVgetconflict(env, lp, &cs, nullptr, nullptr, &nr, nullptr, nullptr, &nc), kNoConflict);
  // Now feasible: solved to optimality, the shortcut answers 30 at once.
  ASSERT_EQ(ZRVlpopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  r = c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), kFeasibleConflict);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(ZRVgetconflict(env, lp, &cs, nullptr, nullptr, &nr, nullptr, nullptr, &nc), kNoConflict);
  EXPECT_EQ(cs, kFeasibleConflict);
  const std::string path = file("none.lp");
  std::remove(path.c_str());
  EXPECT_EQ(ZRVclpwrite(env, lp, path.c_str()), kNoConflict);
  EXPECT_FALSE(std::ifstream(path).good());
  // Without the shortcut the refinement tests once and ends feasible.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  for (int alg : {0, 6}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, alg), 0);
    ASSERT_EQ(ZRVlpopt(env, lp), 0);
    r = c = -1;
    ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), kFeasibleConflict);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(lp->conflict_result, nullptr);
  }
}

TEST_F(Refiner, ColumnsMergeTheirTwoBoundMembers) {
  load({0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 0, 0}}, "LL", {5, 5});
  // Column 0: lower 4, upper 5; column 1: 0 and 4; column 2: 3 and 0; the
  // rows 4 and 5 read as 3; an excluded member is not reported.
  std::vector<double> pref(8, 1.0);
  const std::vector<int64_t> beg{0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<int32_t> ind{0, 0, 1, 1, 2, 2, 0, 1};
  const std::vector<unsigned char> type{1, 2, 1, 2, 1, 2, 3, 3};
  const std::vector<int32_t> stat{4, 5, 0, 4, 3, 0, 4, 5};
  ConstraintGroups cg{.g = 8, .m = 8, .pref = pref.data(), .beg = beg.data(), .ind = ind.data(), .type = type.data()};
  ConflictResult *res = nullptr;
  ASSERT_EQ(conflict_result_build(lp, kMinimal, 6, 1, &cg, stat.data(), &res), 0);
  conflict_result_attach(lp, res);
  Conflict k = read_conflict(env, lp);
  EXPECT_EQ(k.cols, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(k.cstat, (std::vector<int>{5, 4, 3}));
  EXPECT_EQ(k.rstat, (std::vector<int>{3, 3}));
  // A cheap algorithm's statuses are stored as possible members.
  ASSERT_EQ(conflict_result_build(lp, 32, 3, 1, &cg, stat.data(), &res), 0);
  conflict_result_attach(lp, res);
  k = read_conflict(env, lp);
  EXPECT_EQ(k.cstat, (std::vector<int>{0, 0, 0}));
  // Group statuses: the whole range, and an end past the last group.
  std::vector<int> all(8, -9);
  EXPECT_EQ(ZRVgetconflictext(env, lp, all.data(), 0, 7), 0);
  EXPECT_EQ(all, (std::vector<int>(8, 0)));
  EXPECT_EQ(ZRVgetconflictext(env, lp, all.data(), 0, 8), 1200);
}

TEST_F(Refiner, GroupsFollowTheirPreferences) {
  // Preferences 3, 0, 5, -2 on x + y <= 1, x + y >= 3, x + y >= 2, x + y >= 4:
  // the last is excluded although it clashes alone; row 1 is always enforced;
  // row 0 is needed beside it, row 2 is not.
  load({0, 0}, {kInf, kInf}, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, "LGGG", {1, 3, 2, 4});
  std::vector<double> pref{3, 0, 5, -2};
  std::vector<ZRVINT64> beg{0, 1, 2, 3};
  std::vector<int> ind{0, 1, 2, 3};
  std::vector<char> type(4, 3);
  for (int alg : {4, 6}) {
    SCOPED_TRACE(alg);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, alg), 0);
    ASSERT_EQ(ZRVLrefineconflictext(env, lp, 4, 4, pref.data(), beg.data(), ind.data(), type.data()), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), kMinimal);
    std::vector<int> s(4, -9);
    ASSERT_EQ(ZRVgetconflictext(env, lp, s.data(), 0, 3), 0);
    EXPECT_GE(s[0], 3);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], -1);
    EXPECT_EQ(s[3], -1);
  }
  // With no group at all nothing happens: the stored result stays.
  const ConflictResult *kept = lp->conflict_result;
  ASSERT_EQ(ZRVLrefineconflictext(env, lp, 0, 0, pref.data(), beg.data(), ind.data(), type.data()), 0);
  EXPECT_EQ(lp->conflict_result, kept);
  EXPECT_EQ(ZRVgetstat(env, lp), kMinimal);
  // Every group enforced or excluded: nothing is decided, status 0 stored.
  std::vector<double> none{0, 0, -1, -1};
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  ASSERT_EQ(ZRVLrefineconflictext(env, lp, 4, 4, none.data(), beg.data(), ind.data(), type.data()), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 0);
  ASSERT_NE(lp->conflict_result, nullptr);
  EXPECT_EQ(lp->conflict_result->conflict_status, 0);
}

TEST_F(Refiner, BadGroupsAreRefusedAndLeaveNoResult) {
  load_clash();
  std::vector<double> pref{1, 1};
  std::vector<ZRVINT64> beg{0, 1};
  const double nan = std::nan("");
  struct Case {
    const char *what;
    int datacheck;
    std::vector<double> pref;
    std::vector<ZRVINT64> beg;
    std::vector<int> ind;
    std::vector<char> type;
    int expect;
  } cases[] = {
      {"row past the end", 0, {1, 1}, {0, 1}, {0, 3}, {3, 3}, 1200},
      {"negative column", 0, {1, 1}, {0, 1}, {0, -1}, {3, 1}, 1200},
      {"type past the table", 0, {1, 1}, {0, 1}, {0, 1}, {3, 27}, 1200},
      {"type 0", 0, {1, 1}, {0, 1}, {0, 1}, {3, 0}, 1200},
      {"kind without constraints", 0, {1, 1}, {0, 1}, {0, 0}, {3, 7}, 1200},
      {"set past the end", 0, {1, 1}, {0, 1}, {0, 0}, {3, 5}, 1200},
      {"NaN preference", 1, {1, nan}, {0, 1}, {0, 1}, {3, 3}, 1225},
      {"huge preference", 1, {1, 1e308 * 10}, {0, 1}, {0, 1}, {3, 3}, 1233},
      {"begins descending", 1, {1, 1}, {1, 0}, {0, 1}, {3, 3}, 1226},
      {"type 12", 1, {1, 1}, {0, 1}, {0, 1}, {3, 12}, 1212},
      {"member twice", 1, {1, 1}, {0, 1}, {0, 0}, {3, 3}, 1222},
  };
  for (Case &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, k.datacheck), 0);
    EXPECT_EQ(ZRVLrefineconflictext(env, lp, 2, 2, k.pref.data(), k.beg.data(), k.ind.data(), k.type.data()),
              k.expect);
    EXPECT_EQ(lp->conflict_result, nullptr);
    EXPECT_EQ(ZRVgetnumcols(env, lp), 2);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 0), 0);
  std::vector<int> ind{0, 1};
  std::vector<char> type{3, 3};
  EXPECT_EQ(ZRVLrefineconflictext(env, lp, 2, 2, nullptr, beg.data(), ind.data(), type.data()), 1004);
  EXPECT_EQ(ZRVrefineconflict(nullptr, lp, nullptr, nullptr), 1002);
}

TEST_F(Refiner, MipConflictsBehindAFeasibleRelaxation) {
  // 2x + 2y = 1 in binaries beside feasible rows; the LP relaxation is
  // feasible, so only MIP solves see the clash.
  load({0, 0, 0}, {1, 1, 1}, {{2, 2, 0}, {1, 0, 1}, {0, 1, 1}}, "ELL", {1, 2, 2});
  make_binary(3);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  int r = -1, c = -1;
  Conflict k;
  // Full solves, and the automatic chain that verifies with them.
  for (int alg : {6, 0}) {
    SCOPED_TRACE(alg);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, alg), 0);
    ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), kMinimal);
    k = read_conflict(env, lp);
    EXPECT_EQ(k.rows, (std::vector<int>{0}));
    EXPECT_EQ(k.rstat, (std::vector<int>{3}));
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
  // A set that is never relaxed goes into the file with its name and
  // columns.
  {
    char t = '1', nm[] = "pair";
    int sb = 0, si[2] = {1, 2};
    double sw[2] = {1, 2};
    char *sn = nm;
    ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, &t, &sb, si, sw, &sn), 0);
    ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
    const std::string path = file("sos.lp");
    ASSERT_EQ(ZRVclpwrite(env, lp, path.c_str()), 0);
    const std::string text = slurp(path);
    EXPECT_NE(text.find("pair"), std::string::npos) << text;
    EXPECT_NE(text.find("x3"), std::string::npos) << text;
  }
  // Four pigeons, three holes: one row per pigeon (in some hole), one per
  // hole and pair of pigeons (not both).
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "pigeons");
  const int P = 4, H = 3, n = P * H;
  std::vector<std::vector<double>> A;
  std::string senses;
  std::vector<double> rhs;
  // An innocent first row.
  A.push_back(std::vector<double>(n, 1)), senses += 'L', rhs.push_back(n);
  for (int p = 0; p < P; ++p) {
    std::vector<double> row(n, 0);
    for (int h = 0; h < H; ++h) row[p * H + h] = 1;
    A.push_back(row), senses += 'G', rhs.push_back(1);
  }
  for (int h = 0; h < H; ++h)
    for (int p = 0; p < P; ++p)
      for (int q = p + 1; q < P; ++q) {
        std::vector<double> row(n, 0);
        row[p * H + h] = row[q * H + h] = 1;
        A.push_back(row), senses += 'L', rhs.push_back(1);
      }
  load(std::vector<double>(n, 0), std::vector<double>(n, 1), A, senses, rhs);
  make_binary(n);
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), kMinimal);
  k = read_conflict(env, lp);
  // Dropping any one member row makes the rest feasible.
  for (int drop : k.rows) {
    ZRVLPptr sub = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(sub, nullptr);
    std::vector<int> del(ZRVgetnumrows(env, sub), 1);
    for (int i : k.rows)
      if (i != drop) del[i] = 0;
    ASSERT_EQ(ZRVdelsetrows(env, sub, del.data()), 0);
    ASSERT_EQ(ZRVmipopt(env, sub), 0);
    EXPECT_EQ(ZRVgetstat(env, sub), ZRV_MIP_OPTIMAL) << "dropping row " << drop;
    ZRVfreeprob(env, &sub);
  }
  // Every row but the innocent one is needed.
  EXPECT_EQ(int(k.rows.size()), ZRVgetnumrows(env, lp) - 1);
  EXPECT_EQ(k.rows[0], 1);
}

// lseu with its objective bounded one below the optimum 1120: the
// objective row is in the conflict and dropping any member row leaves a
// feasible model.
TEST_F(Refiner, MiplibModelBelowItsOptimumNamesTheObjectiveRow) {
  const std::string rel = "miplib3/lseu.mps.gz";
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  std::vector<double> obj(n);
  ASSERT_EQ(ZRVgetobj(env, lp, obj.data(), 0, n - 1), 0);
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j)
    if (obj[j] != 0) ind.push_back(j), val.push_back(obj[j]);
  double z = 1120 - 1;
  char le = 'L';
  int b0 = 0;
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(ind.size()), &z, &le, &b0, ind.data(), val.data(), nullptr, nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), kMinimal);
  Conflict k = read_conflict(env, lp);
  ASSERT_FALSE(k.rows.empty());
  EXPECT_EQ(k.rows.back(), m);
  EXPECT_EQ(ZRVgetnummipstarts(env, lp), 0);
  int st = 0;
  for (int drop : k.rows) {
    ZRVLPptr sub = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(sub, nullptr);
    std::vector<int> del(m + 1, 0);
    del[drop] = 1;
    ASSERT_EQ(ZRVdelsetrows(env, sub, del.data()), 0);
    ASSERT_EQ(ZRVmipopt(env, sub), 0);
    const int stat = ZRVgetstat(env, sub);
    EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << "dropping row " << drop;
    ZRVfreeprob(env, &sub);
  }
}

TEST_F(Refiner, StoredResultsAreContinuedOrReused) {
  load_clash();
  // The last solve's finder record does not hide the 'G' row.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 3);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVfindiis(env, lp, &r, &c), 0);
  r = c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  EXPECT_EQ(read_conflict(env, lp).rows, (std::vector<int>{0, 1}));
  // A refinement stopped by the time limit is continued from its result.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 0.0), 0);
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 33);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1e75), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 1), 0);
  r = c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), kMinimal);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(read_conflict(env, lp).rstat, (std::vector<int>{3, 3}));
  // Grouped: reused only when each group lists its members in type and
  // index order.
  std::vector<double> pref{1, 1};
  std::vector<ZRVINT64> beg{0, 2};
  std::vector<int> sorted{0, 0, 1, 1}, unsorted{0, 0, 1, 1};
  std::vector<char> stype{1, 3, 2, 3}, utype{3, 1, 3, 2};
  for (auto *t : {&stype, &utype}) {
    SCOPED_TRACE(t == &stype ? "sorted" : "unsorted");
    std::vector<int> &ind = t == &stype ? sorted : unsorted;
    ASSERT_EQ(ZRVLrefineconflictext(env, lp, 2, 4, pref.data(), beg.data(), ind.data(), t->data()), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), kMinimal);
    // With no time left a new refinement stops at once (33); a reused
    // result stays minimal.
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 0.0), 0);
    ASSERT_EQ(ZRVLrefineconflictext(env, lp, 2, 4, pref.data(), beg.data(), ind.data(), t->data()), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), t == &stype ? kMinimal : 33);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1e75), 0);
  }
}

TEST_F(Refiner, BinaryBoundsAtTheirRangeAreNoMembers) {
  // x binary in [0, 1], y binary fixed at 1, z continuous in [0, 4]: the
  // members are 2 rows, the lower bounds of y and z and the upper of z.
  load({0, 1, 0}, {1, 1, 4}, {{1, 1, 1}, {1, 1, 1}}, "LG", {1, 3});
  ASSERT_EQ(ZRVchgctype(env, lp, 2, std::vector<int>{0, 1}.data(), std::vector<char>{'B', 'B'}.data()), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), kMinimal);
  std::vector<int> s(6);
  EXPECT_EQ(ZRVgetconflictext(env, lp, s.data(), 0, 4), 0);
  EXPECT_EQ(ZRVgetconflictext(env, lp, s.data(), 0, 5), 1200);
}

// The host's starts as one string: entries, values, levels and names.
std::string starts_of(ZRVENVptr env, ZRVLPptr lp) {
  const int k = ZRVgetnummipstarts(env, lp);
  std::ostringstream o;
  o << k;
  if (k == 0) return o.str();
  std::vector<int> beg(k), ind(64), lev(k);
  std::vector<double> val(64);
  int nz = 0, sur = 0;
  ZRVgetmipstarts(env, lp, &nz, beg.data(), ind.data(), val.data(), lev.data(), 64, &sur, 0, k - 1);
  for (int q = 0; q < nz; ++q) o << " " << ind[q] << "=" << val[q];
  std::vector<char *> names(k);
  std::vector<char> store(256);
  ZRVgetmipstartname(env, lp, names.data(), store.data(), 256, &sur, 0, k - 1);
  for (int i = 0; i < k; ++i) o << " " << beg[i] << "/" << lev[i] << "/" << names[i];
  return o.str();
}

TEST_F(Refiner, MipStartConflictNamesTheRowItBreaks) {
  // x1 + x2 <= 1 and an innocent x1 + x3 <= 2 in binaries; the second start
  // (solve-fixed level) sets x1 = x2 = 1 and x3 = 0.
  load({0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {1, 0, 1}}, "LL", {1, 2});
  make_binary(3);
  std::vector<int> beg{0, 1}, ind{2, 0, 1, 2}, lev{1, 2};
  std::vector<double> val{1, 1, 1, 0};
  char n0[] = "good", n1[] = "bad";
  std::vector<char *> names{n0, n1};
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 2, 4, beg.data(), ind.data(), val.data(), lev.data(), names.data()), 0);
  const std::string host = starts_of(env, lp);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVrefinemipstartconflict(env, lp, 1, &r, &c), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), kMinimal);
  EXPECT_EQ(r, 1);
  Conflict k = read_conflict(env, lp);
  EXPECT_EQ(k.rows, (std::vector<int>{0}));
  EXPECT_EQ(starts_of(env, lp), host);
  // Errors leave the starts too.
  EXPECT_EQ(ZRVrefinemipstartconflict(env, lp, 2, &r, &c), 1200);
  EXPECT_EQ(starts_of(env, lp), host);
  // A refinement that finds the model feasible keeps the host's starts as
  // they were (the tests' solves leave none behind); a conflict frees them.
  ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0);
  ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6);
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), kFeasibleConflict);
  EXPECT_EQ(starts_of(env, lp), host);
  int row = 0;
  double rhs = -1;
  ASSERT_EQ(ZRVchgrhs(env, lp, 1, &row, &rhs), 0);
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), kMinimal);
  EXPECT_EQ(ZRVgetnummipstarts(env, lp), 0);
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "lp");
  load_clash();
  EXPECT_EQ(ZRVrefinemipstartconflict(env, lp, 0, &r, &c), 3003);
}

TEST_F(Refiner, TestFilesTakeOneIntegerConversionOnly) {
  constexpr int kTestFileFormat = 1116;  // hidden: file-name format of each test's problem
  load_clash();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ZRVCHANNELptr res, warn, err, log;
  ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
  std::string warnings;
  ASSERT_EQ(ZRVaddfuncdest(env, warn, &warnings, [](void *h, const char *t) { static_cast<std::string *>(h)->append(t); }),
            0);
  const std::string dir = test_tmp_path("");
  struct Case {
    const char *pattern;
    bool written;
  } cases[] = {{"t%03d.lp", true}, {"s%s.lp", false}, {"n%n.lp", false}, {"w%99999d.lp", false},
               {"d%d%d.lp", false}, {"p%%%d.lp", true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.pattern);
    warnings.clear();
    const std::string fmt = dir + k.pattern;
    ASSERT_EQ(ZRVsetstrparam(env, kTestFileFormat, fmt.c_str()), 0);
    int r = 0, c = 0;
    ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), kMinimal);
    char first[600];
    std::snprintf(first, sizeof first, "%s%s", dir.c_str(), k.written ? (k.pattern[0] == 't' ? "t000.lp" : "p%0.lp") : "");
    if (k.written) {
      EXPECT_TRUE(std::ifstream(first).good()) << first;
      EXPECT_EQ(warnings.find("format refused"), std::string::npos);
    } else {
      EXPECT_NE(warnings.find("format refused"), std::string::npos);
    }
  }
  // No file at all for the refused patterns.
  for (const char *name : {"s", "n", "w", "d"}) {
    for (int it = 0; it < 4; ++it)
      EXPECT_FALSE(std::ifstream(dir + name + std::to_string(it) + ".lp").good()) << name << it;
  }
}

// Restore invariant: everything a host can read back is as before.
std::string snapshot(ZRVENVptr env, ZRVLPptr lp) {
  std::ostringstream o;
  const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
  o << "m=" << m << " n=" << n << " type=" << ZRVgetprobtype(env, lp) << " sense=" << ZRVgetobjsen(env, lp);
  std::vector<double> v(std::max(m, n) + 1);
  std::vector<char> s(std::max(m, n) + 1);
  auto dump = [&](const char *what, int cnt) {
    o << "\n" << what << ":";
    for (int i = 0; i < cnt; ++i) o << " " << v[i];
  };
  if (n > 0) {
    ZRVgetobj(env, lp, v.data(), 0, n - 1), dump("obj", n);
    ZRVgetlb(env, lp, v.data(), 0, n - 1), dump("lb", n);
    ZRVgetub(env, lp, v.data(), 0, n - 1), dump("ub", n);
    if (ZRVgetctype(env, lp, s.data(), 0, n - 1) == 0) o << "\nctype: " << std::string(s.data(), n);
  }
  if (m > 0) {
    ZRVgetrhs(env, lp, v.data(), 0, m - 1), dump("rhs", m);
    ZRVgetsense(env, lp, s.data(), 0, m - 1), o << "\nsense: " << std::string(s.data(), m);
  }
  double off = 0;
  ZRVgetobjoffset(env, lp, &off);
  o << "\noffset " << off << " nz " << ZRVgetnumnz(env, lp) << " qnz " << ZRVgetnumqpnz(env, lp) << " q:";
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double q = 0;
      if (ZRVgetqpcoef(env, lp, i, j, &q) == 0 && q != 0) o << " " << i << "," << j << "=" << q;
    }
 const int nsos = ZRVgetnumsos(env, lp);
  if (nsos > 0) {
    std::vector<char *> names(nsos);
    std::vector<char> store(256);
    int sur = 0;
    ZRVgetsosname(env, lp, names.data(), store.data(), 256, &sur, 0, nsos - 1);
    for (int i = 0; i < nsos; ++i) o << " sos:" << names[i];
  }
  o << "\nsos " << nsos << " lazy " << ZRVEgetnumlazyconstraints(env, lp) << " cuts "
    << ZRVEgetnumusercuts(env, lp);
  ZRVCUTCALLBACKFUNC *f = nullptr;
  void *hnd = nullptr;
  ZRVgetlazyconstraintcallbackfunc(env, &f, &hnd);
  o << "\nlazycb " << (f != nullptr) << " " << hnd;
  int cnt = 0, sur = 0;
  std::vector<int> nums(4096);
  ZRVgetchgparam(env, &cnt, nums.data(), 4096, &sur);
  o << "\nchanged params " << cnt << ":";
  for (int i = 0; i < cnt; ++i) o << " " << nums[i];
  double cutup = 0;
  ZRVgetdblparam(env, ZRV_PARAM_CUTUP, &cutup);
  o << " cutup " << cutup;
  return o.str();
}

// The sets, indicators and general constraints of a problem with their
// contents and names in order.
std::string kinds_snapshot(ZRVENVptr env, ZRVLPptr lp) {
  std::ostringstream o;
  o << snapshot(env, lp);
  const int nsos = ZRVgetnumsos(env, lp);
  if (nsos > 0) {
    int nz = 0, sur = 0;
    std::vector<char> t(nsos);
    std::vector<int> b(nsos), ind(64);
    std::vector<double> w(64);
    EXPECT_EQ(ZRVgetsos(env, lp, &nz, t.data(), b.data(), ind.data(), w.data(), 64, &sur, 0, nsos - 1), 0);
    o << "\nsets:";
    for (int i = 0; i < nsos; ++i) o << " " << t[i] << "@" << b[i];
    for (int q = 0; q < nz; ++q) o << " " << ind[q] << ":" << w[q];
  }
  const int nind = ZRVgetnumindconstrs(env, lp);
  for (int i = 0; i < nind; ++i) {
    int col = -1, comp = -1, nz = 0, sur = 0;
    double rhs = 0;
    char sense = '?';
    std::vector<int> ind(16);
    std::vector<double> val(16);
    EXPECT_EQ(ZRVgetindconstr(env, lp, &col, &comp, &nz, &rhs, &sense, ind.data(), val.data(), 16, &sur, i), 0);
    char name[64] = "";
    ZRVgetindconstrname(env, lp, name, sizeof name, &sur, i);
    o << "\nind " << name << ": " << col << "/" << comp << " " << sense << " " << rhs << ":";
    for (int q = 0; q < nz; ++q) o << " " << ind[q] << "*" << val[q];
  }
  o << "\nmin expressions " << ZRVEgetnumgconstrs(env, lp, 7) << " max expressions " << ZRVEgetnumgconstrs(env, lp, 8)
    << " piecewise-linear " << ZRVEgetnumgconstrs(env, lp, 9);
  return o.str();
}

constexpr int kAllocationSweep = 900;

TEST_F(Refiner, ProblemIsPutBackExactly) {
  int cut_handle = 0, failures = 0;
  auto cb = [](ZRVENVptr, void *, int, void *, int *) -> int { return 0; };
  struct Model {
    const char *what;
    bool mip, qp;
  } models[] = {{"lp", false, false}, {"mip", true, false}, {"qp", false, true}};
  for (const Model &mod : models) {
    for (int alg : {0, 2, 3, 5, 6}) {
      for (bool grouped : {false, true}) {
        // On the MIP with its sets and indicator as members each of the
        // grouped refinement's first kAllocationSweep allocations fails once
        // in turn (a failure in the search, in a switch of algorithm's
        // restore and in the last restore); elsewhere a few positions.
        std::vector<int> fails{0, 1, 4, 20, 60, 150};
        if (mod.mip && grouped)
          for (int f = 2; f < kAllocationSweep; ++f) fails.push_back(f);
        for (int fail : fails) {
          SCOPED_TRACE(std::string(mod.what) + " alg " + std::to_string(alg) + (grouped ? " grouped" : " plain") +
                       " fail " + std::to_string(fail));
          ZRVfreeprob(env, &lp);
          int st = 0;
          lp = ZRVcreateprob(env, &st, "restore");
          if (mod.mip) {
            load({0, 0, 0}, {1, 1, 1}, {{2, 2, 0}, {1, 0, 1}, {0, 1, 1}}, "ELL", {1, 2, 2});
            make_binary(3);
            // Two named sets, which the refinement keeps enforced.
            char t[2] = {'1', '1'};
            int sb[2] = {0, 2}, si[4] = {0, 1, 1, 2};
            double sw[4] = {1, 2, 1, 2};
            char a[] = "first", b[] = "second";
            char *sn[2] = {a, b};
            ASSERT_EQ(ZRVaddsos(env, lp, 2, 4, t, sb, si, sw, sn), 0);
            // A named indicator: x2 = 1 -> x0 + x1 <= 5.
            int ic[2] = {0, 1};
            double iv[2] = {1, 1};
            ASSERT_EQ(ZRVaddindconstr(env, lp, 2, 0, 2, 5, 'L', ic, iv, "cap"), 0);
          } else {
            load({0, 0, 1}, {kInf, 5, 4}, {{1, 1, 0}, {1, 1, 1}, {1, -1, 0}}, "LGE", {1, 8, 0});
          }
          if (mod.qp) {
            // A quadratic objective with an off-diagonal pair.
            std::vector<int> qb{0, 2, 4}, qc{2, 2, 1}, qi{0, 1, 0, 1, 2};
            std::vector<double> qv{2, 1, 1, 3, 4};
            ASSERT_EQ(ZRVcopyquad(env, lp, qb.data(), qc.data(), qi.data(), qv.data()), 0);
          }
          ASSERT_EQ(ZRVchgobjoffset(env, lp, 2.5), 0);
          int zero = 0, b0 = 0;
          double one = 1;
          char l = 'L';
          ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 1, &one, &l, &b0, &zero, &one, nullptr), 0);
          ASSERT_EQ(ZRVaddusercuts(env, lp, 1, 1, &one, &l, &b0, &zero, &one, nullptr), 0);
          ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, cb, &cut_handle), 0);
          ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, alg), 0);
          const std::string before = kinds_snapshot(env, lp);
          int r = 0, c = 0;
          {
            FailAllocation f(fail);
            if (grouped) {
              // On the MIP the sets and the indicator are members too.
              std::vector<double> pref{1, 1, 2, 2, 1, 1, 1};
              std::vector<ZRVINT64> beg{0, 1, 2, 3, 4, 5, 6};
              std::vector<int> ind{0, 1, 0, 1, 0, 1, 0};
              std::vector<char> type{3, 3, 1, 2, 5, 5, 6};
              const int g = mod.mip ? 7 : 4;
              st = ZRVLrefineconflictext(env, lp, g, g, pref.data(), beg.data(), ind.data(), type.data());
            } else {
              st = ZRVrefineconflict(env, lp, &r, &c);
            }
          }
          if (fail == 0) EXPECT_EQ(st, 0);
          if (st) {
            EXPECT_EQ(st, 1001);
            EXPECT_EQ(lp->conflict_result, nullptr);
            ++failures;
          }
          EXPECT_EQ(kinds_snapshot(env, lp), before);
          ZRVsetlazyconstraintcallbackfunc(env, nullptr, nullptr);
        }
      }
    }
  }
  EXPECT_GT(failures, 0);  // the failed allocations reached the refiner
}

// Sets and indicators (and min, max and piecewise-linear constraints) are
// members of their own groups: the conflict names the indicators and the
// row that forces them, the innocent ones come back named and in order
// wherever the search deleted and re-added them.
TEST_F(Refiner, SetsAndIndicatorsAreMembersAndComeBackInOrder) {
  struct Case {
    bool with_minmax;
    int alg;
  } cases[] = {{false, 0}, {false, 2}, {false, 5}, {false, 6}, {true, 0}, {true, 5}, {true, 6}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.with_minmax ? "with min, max and piecewise-linear, alg " : "alg ") + std::to_string(k.alg));
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "kinds");
    // x0, x1, y in [0, 10], z0, z1, z2; x0 + x1 >= 2 forces both
    // indicators "ia" (y >= 5) and "ib" (y <= 2) on; z0 + z1 + z2 <= 3.
    load({0, 0, 0, 0, 0, 0}, {1, 1, 10, 1, 1, 1}, {{1, 1, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 1}}, "GL", {2, 3});
    std::vector<int> bins{0, 1, 3, 4, 5};
    std::vector<char> b(bins.size(), 'B');
    ASSERT_EQ(ZRVchgctype(env, lp, int(bins.size()), bins.data(), b.data()), 0);
    int y = 2;
    double one = 1;
    ASSERT_EQ(ZRVaddindconstr(env, lp, 3, 0, 1, 10, 'L', &y, &one, "ic"), 0);
    ASSERT_EQ(ZRVaddindconstr(env, lp, 0, 0, 1, 5, 'G', &y, &one, "ia"), 0);
    ASSERT_EQ(ZRVaddindconstr(env, lp, 4, 0, 1, 0, 'G', &y, &one, "id"), 0);
    ASSERT_EQ(ZRVaddindconstr(env, lp, 1, 0, 1, 2, 'L', &y, &one, "ib"), 0);
    char t[2] = {'1', '1'};
    int sb[2] = {0, 2}, si[4] = {3, 4, 4, 5};
    double sw[4] = {1, 2, 1, 2};
    char na[] = "sa", nb[] = "sb";
    char *sn[2] = {na, nb};
    ASSERT_EQ(ZRVaddsos(env, lp, 2, 4, t, sb, si, sw, sn), 0);
    // The innocent indicators ic and id are enforced throughout (preference
    // 0): ia and ib, deleted and added back by the search, must return to
    // their places although the count of indicators is the same again.
    std::vector<double> pref{0, 1, 1, 1, 0, 1, 1, 1};
    std::vector<ZRVINT64> beg{0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<int> ind{0, 1, 0, 1, 2, 3, 1, 0};
    std::vector<char> type{6, 6, 5, 3, 6, 6, 5, 3};
    if (k.with_minmax) {
      // w = min(z0, z1, 5), v = max(z1, z2, -5) and u below, columns of
      // their own.
      double lo = -100, hi = 100, zero = 0;
      ASSERT_EQ(ZRVnewcols(env, lp, 1, &zero, &lo, &hi, nullptr, nullptr), 0);
      ASSERT_EQ(ZRVnewcols(env, lp, 1, &zero, &lo, &hi, nullptr, nullptr), 0);
      int eb[2] = {0, 1}, ec[2] = {3, 4}, fc[2] = {4, 5};
      double ev[2] = {1, 1};
      ASSERT_EQ(ZRVEaddminexpr(env, lp, 6, 2, 2, eb, 5, ec, ev, "mn"), 0);
      ASSERT_EQ(ZRVEaddmaxexpr(env, lp, 7, 2, 2, eb, -5, fc, ev, "mx"), 0);
      // u = f(z2), f through (0, 0) and (1, 2), flat outside.
      ASSERT_EQ(ZRVnewcols(env, lp, 1, &zero, &lo, &hi, nullptr, nullptr), 0);
      double xb[2] = {0, 1}, fv[2] = {0, 2};
      ASSERT_EQ(ZRVEaddpwl(env, lp, 8, 2, xb, 2, 0, 0, fv, 5, "pw"), 0);
      pref.push_back(1), beg.push_back(8), ind.push_back(0), type.push_back(7);
      pref.push_back(1), beg.push_back(9), ind.push_back(0), type.push_back(8);
      pref.push_back(1), beg.push_back(10), ind.push_back(0), type.push_back(9);
    }
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, k.alg), 0);
    const std::string before = kinds_snapshot(env, lp);
    const int g = int(pref.size());
    ASSERT_EQ(ZRVLrefineconflictext(env, lp, g, g, pref.data(), beg.data(), ind.data(), type.data()), 0);
    std::vector<int> gs(g, -9);
    ASSERT_EQ(ZRVgetconflictext(env, lp, gs.data(), 0, g - 1), 0);
    const std::vector<int> conflict{1, 5, 7};  // ia, ib, x0 + x1 >= 2
    for (int q = 0; q < g; ++q) {
      const bool member = std::find(conflict.begin(), conflict.end(), q) != conflict.end();
      if (pref[q] == 0) EXPECT_EQ(gs[q], 0) << "group " << q;
      else if (k.alg == 6 || k.alg == 0) EXPECT_EQ(gs[q], member ? 3 : -1) << "group " << q;
      else if (member) EXPECT_NE(gs[q], -1) << "group " << q;
    }
    EXPECT_EQ(kinds_snapshot(env, lp), before);
    if (k.alg == 0 || k.alg == 6) {
      // The file holds the conflict's indicators and the enforced ones
      // (status 0) by name, and neither set nor the excluded min, max and
      // piecewise-linear constraints.
      const std::string path = file("kinds" + std::to_string(k.alg) + ".lp");
      ASSERT_EQ(ZRVclpwrite(env, lp, path.c_str()), 0);
      const std::string text = slurp(path);
      for (const char *name : {"ia:", "ib:", "ic:", "id:"}) EXPECT_NE(text.find(name), std::string::npos) << name << text;
      for (const char *name : {"sa:", "sb:"}) EXPECT_EQ(text.find(name), std::string::npos) << name << text;
      ZRVLPptr back = ZRVcreateprob(env, &st, "back");
      ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0);
      EXPECT_EQ(ZRVgetnumindconstrs(env, back), 4);
      EXPECT_EQ(ZRVgetnumsos(env, back), 0);
      ASSERT_EQ(ZRVmipopt(env, back), 0);
      EXPECT_EQ(ZRVgetstat(env, back), 103);
      ZRVfreeprob(env, &back);
    }
    if (k.with_minmax) {
      // The plain refinement never relaxes them: they stay in the
      // conflict, and a file cannot carry them.
      int r = -1, c = -1;
      ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
      const std::string path = file("kinds_minmax.lp");
      std::remove(path.c_str());
      EXPECT_EQ(ZRVclpwrite(env, lp, path.c_str()), 1811);
      EXPECT_FALSE(std::ifstream(path).good());
    }
    // The model itself is untouched: still infeasible, feasible without ib.
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 103);
  }
}

// Propagation holds rows, bounds, sets and indicators; with a constraint of
// a further kind in the problem it gives way to presolve, which (unlike
// propagation) needs no bounds to see the clash.
TEST_F(Refiner, PropagationGivesWayOnlyToFurtherKinds) {
  load_clash();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 2), 0);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  EXPECT_EQ(c, 2);
  // w = min(x, y, 50), a column of its own: innocent.
  double lo = -100, hi = 100, zero = 0;
  ASSERT_EQ(ZRVnewcols(env, lp, 1, &zero, &lo, &hi, nullptr, nullptr), 0);
  int eb[2] = {0, 1}, ec[2] = {0, 1};
  double ev[2] = {1, 1};
  ASSERT_EQ(ZRVEaddminexpr(env, lp, 2, 2, 2, eb, 50, ec, ev, "mn"), 0);
  const int st = ZRVrefineconflict(env, lp, &r, &c);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c, 0);
}

// A problem with quadratic constraints: propagation, which leaves them
// out, can find a conflict of rows and bounds; a test that would need to
// solve the problem is refused, and the constraint keeps its data.
TEST_F(Refiner, QuadraticConstraintsAreTestedByPropagationOnly) {
  load_clash();
  int qr[2] = {0, 1}, qc[2] = {0, 1};
  double qv[2] = {1, 1};
  ASSERT_EQ(ZRVaddqconstr(env, lp, 0, 2, 100, 'L', nullptr, nullptr, qr, qc, qv, "disk"), 0);
  auto qc_text = [&]() {
    int lin = -1, quad = -1, ls = 0, qs = 0, r[4], c[4], li[4];
    double rhs = -1, v[4], lv[4];
    char sense = '?';
    EXPECT_EQ(ZRVgetqconstr(env, lp, &lin, &quad, &rhs, &sense, li, lv, 4, &ls, r, c, v, 4, &qs, 0), 0);
    std::ostringstream o;
    o << lin << " " << quad << " " << rhs << " " << sense;
    for (int q = 0; q < quad && q < 4; ++q) o << " " << r[q] << "," << c[q] << "=" << v[q];
    return o.str();
  };
  const std::string before = qc_text();
  std::vector<ZRVINT64> beg{0, 1, 2, 3};
  std::vector<int> ind{0, 1, 2, 0};
  std::vector<char> type{3, 3, 3, 4};
  struct Case {
    const char *what;
    int alg;
    bool grouped;
    double qc_pref;
    int expect;
  } cases[] = {
      {"propagation, plain", 2, false, 1, 0},     {"propagation, grouped", 2, true, 1, 0},
      {"full solves, plain", 6, false, 1, 1811},  {"full solves, constraint relaxed", 6, true, -1, 1811},
      {"limited solves, grouped", 5, true, 1, 1811}, {"automatic", 0, true, 1, 1811},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, k.alg), 0);
    std::vector<double> pref{1, 1, 1, k.qc_pref};
    int r = -1, c = -1;
    const int st = k.grouped
                       ? ZRVLrefineconflictext(env, lp, 4, 4, pref.data(), beg.data(), ind.data(), type.data())
                       : ZRVrefineconflict(env, lp, &r, &c);
    EXPECT_EQ(st, k.expect);
    EXPECT_EQ(qc_text(), before);
    EXPECT_EQ(ZRVgetnumcols(env, lp), 2);
    if (st) {
      EXPECT_EQ(lp->conflict_result, nullptr);
      continue;
    }
    EXPECT_EQ(read_conflict(env, lp).rows, (std::vector<int>{0, 1}));
    if (k.grouped) {
      std::vector<int> gs(4, -9);
      ASSERT_EQ(ZRVgetconflictext(env, lp, gs.data(), 0, 3), 0);
      EXPECT_EQ(gs[2], -1);
      EXPECT_EQ(gs[3], -1);  // never needed: propagation does not read it
    }
    // The file holds the constraint exactly when it was never excluded:
    // the plain refinement does not relax it.
    const std::string path = file(std::string("qc") + (k.grouped ? "g" : "p") + ".lp");
    ASSERT_EQ(ZRVclpwrite(env, lp, path.c_str()), 0);
    int rst = 0;
    ZRVLPptr back = ZRVcreateprob(env, &rst, "back");
    ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0);
    EXPECT_EQ(ZRVgetnumqconstrs(env, back), k.grouped ? 0 : 1);
    EXPECT_EQ(slurp(path).find("disk:") != std::string::npos, !k.grouped) << slurp(path);
    if (!k.grouped) {
      int lin = -1, quad = -1, ls = 0, qs = 0, r[4], c[4], li[4];
      double rhs = -1, v[4], lv[4];
      char sense = '?';
      ASSERT_EQ(ZRVgetqconstr(env, back, &lin, &quad, &rhs, &sense, li, lv, 4, &ls, r, c, v, 4, &qs, 0), 0);
      EXPECT_EQ(quad, 2);
      EXPECT_EQ(rhs, 100);
      EXPECT_EQ(sense, 'L');
    }
    ZRVfreeprob(env, &back);
  }
}

TEST_F(Refiner, TimeLimitStopsWithTheStatusesSoFar) {
  load_clash();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 0.0), 0);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 33);
  ASSERT_NE(lp->conflict_result, nullptr);
  std::vector<int> s(5, -9);
  EXPECT_EQ(ZRVgetconflictext(env, lp, s.data(), 0, 4), 0);
  for (int v : s) EXPECT_EQ(v, 0);
}

TEST_F(Refiner, SetAsideItemsAreNamedInWarnings) {
  load_clash();
  ZRVCHANNELptr res, warn, err, log;
  ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
  std::string warnings, results;
  auto add = [](void *h, const char *t) { static_cast<std::string *>(h)->append(t); };
  ASSERT_EQ(ZRVaddfuncdest(env, warn, &warnings, add), 0);
  ASSERT_EQ(ZRVaddfuncdest(env, res, &results, add), 0);
  int zero = 0, b0 = 0;
  double one = 1;
  char l = 'L';
  ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 1, &one, &l, &b0, &zero, &one, nullptr), 0);
  ASSERT_EQ(ZRVaddusercuts(env, lp, 1, 1, &one, &l, &b0, &zero, &one, nullptr), 0);
  auto cb = [](ZRVENVptr, void *, int, void *, int *) -> int { return 0; };
  ASSERT_EQ(ZRVsetusercutcallbackfunc(env, cb, nullptr), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, 6), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CONFLICTDISPLAY, 1), 0);
  int r = 0, c = 0;
  ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
  EXPECT_NE(warnings.find("Warning:  Lazy constraints ignored during conflict refinement.\n"), std::string::npos);
  EXPECT_NE(warnings.find("Warning:  User cuts ignored during conflict refinement.\n"), std::string::npos);
  EXPECT_NE(warnings.find("Warning:  Cut callbacks ignored during conflict refinement.\n"), std::string::npos);
  // Five members: three rows, two lower bounds.
  EXPECT_NE(results.find("\nRefine conflict on 5 members...\n\n Iteration  Max Members  Min Members\n"),
            std::string::npos)
      << results;
  // The last line of the full solves: the two rows proved necessary.
  EXPECT_TRUE(std::regex_search(results, std::regex("\n {9}[0-9] {12}[0-9] {12}2\n$"))) << results;
  ZRVsetusercutcallbackfunc(env, nullptr, nullptr);
}

// The bundled public infeasible LPs with the defaults and with the full
// solves: the conflict (read and written) is infeasible on the original
// data and every one-member drop is feasible.
class RefinerBundled : public ::testing::TestWithParam<const char *> {};

TEST_P(RefinerBundled, ConflictIsMinimalOnTheOriginalData) {
  const std::string name = GetParam(), rel = "netlib-infeas/" + name + ".mps.gz";
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  // The cheap tests (2, 3, 5) give an infeasible subset, not proved minimal.
  for (int alg : {0, 6, 2, 3, 5}) {
    SCOPED_TRACE(alg);
    const bool exact = alg == 0 || alg == 6;
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
    ZRVsetintparam(env, ZRV_PARAM_CONFLICTDISPLAY, 0);
    ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, alg);
    ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    int r = -1, c = -1;
    ASSERT_EQ(ZRVrefineconflict(env, lp, &r, &c), 0);
    const int stat = ZRVgetstat(env, lp);
    if (exact) ASSERT_EQ(stat, kMinimal);
    else ASSERT_TRUE(stat == 31 || stat == 32) << stat;
    Conflict k = read_conflict(env, lp);
    EXPECT_EQ(int(k.rows.size()), r);
    EXPECT_EQ(int(k.cols.size()), c);
    IisSet set = conflict_as_iis(k);
    if (!exact) set.status = 2;
    check_iis(a, set, name + " alg " + std::to_string(alg));
    expect_conflict_file_infeasible(env, lp, test_tmp_path(name + std::to_string(alg) + ".lp"), r);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, RefinerBundled,
                         ::testing::Values("galenet", "itest2", "itest6", "bgprtr", "woodinfe", "forest6", "klein1"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
