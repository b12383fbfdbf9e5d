// Problem-data queries and the value queries: sizes with waiting changes,
// copies in the caller's units, single coefficients, counters, and the sizes
// of every public Netlib model.
#include <array>
#include <fstream>
#include <map>
#include <sstream>

#include "solution/soln_fixture.h"
#include "netlib_check.h"

namespace {

// The hand LP has 3 columns and 3 rows, so 5 waiting columns and 2 waiting rows must be reported
// as 8 and 5 while the stored arrays still hold the old sizes. A size query leaves the changes
// waiting; a copy query applies them.
TEST_F(SolnTest, WaitingColumnsAndRowsAreCountedBeforeTheyAreApplied) {
  Problem *lp = hand_lp();
  double obj[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(ZRVEcacheNewCols(env, lp, 5, obj, nullptr, nullptr, nullptr, nullptr), 0);
  double rhs[2] = {7, 8};
  ASSERT_EQ(ZRVEcacheNewRows(env, lp, 2, rhs, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVgetnumcols(env, lp), 8);
  EXPECT_EQ(ZRVgetnumrows(env, lp), 5);
  EXPECT_EQ(lp->data->ncols, 3);  // still waiting
  // The copy applies them first, so their indices are in range.
  double got[5];
  ASSERT_EQ(ZRVgetobj(env, lp, got, 3, 7), 0) << errors;
  for (int k = 0; k < 5; ++k) EXPECT_EQ(got[k], obj[k]);
  // Rows 3 and 4 are the two added rows, so got[1] is the right-hand side of row 4.
  ASSERT_EQ(ZRVgetrhs(env, lp, got, 3, 4), 0);
  EXPECT_EQ(got[1], 8);
  EXPECT_EQ(lp->data->ncols, 8);
}

// Neither position is stored in the hand LP: row 2 holds only x1 and column 2 is empty. Three
// triples at two distinct positions therefore raise the count from 5 to 7, not 8.
TEST_F(SolnTest, WaitingCoefficientTriplesThatOverwriteAreCountedOnce) {
  Problem *lp = hand_lp();
  EXPECT_EQ(ZRVgetnumnz(env, lp), 5);
  int rows[3] = {2, 0, 2}, cols[3] = {0, 2, 0};
  double vals[3] = {5, 6, 7};  // the third overwrites the first
  ASSERT_EQ(ZRVEcacheNewNZsByNZ(env, lp, 3, rows, cols, vals), 0);
  EXPECT_EQ(ZRVgetnumnz(env, lp), 7);
  EXPECT_EQ(ZRVLgetnumnz(env, lp), 7);
  double v;
  ASSERT_EQ(ZRVgetcoef(env, lp, 2, 0, &v), 0);
  EXPECT_EQ(v, 7);
  // A non-zero mark selects a row. Row 2 now holds the x1 entry it had and the new x0 entry, hence
  // 2.
  int marks[3] = {0, 0, 1};
  EXPECT_EQ(ZRVEgetnumrownz(env, lp, marks), 2);
  errors.clear();
  EXPECT_EQ(ZRVEgetnumrownz(env, lp, nullptr), -1);
  EXPECT_NE(errors.find("1004"), std::string::npos) << errors;
}

TEST_F(SolnTest, ScaledModelAnswersInTheCallersUnits) {
  Problem *lp = hand_lp();
  int idx[2] = {0, 1};
  char lu[2] = {'L', 'U'};
  double bd[2] = {-1e20, 1e20};
  ASSERT_EQ(ZRVchgbds(env, lp, 2, idx, lu, bd), 0);
  // The scaling below works directly on the stored arrays, so no change may still be waiting when
  // it runs.
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  double before[4][3], after[4][3], coef[2][3];
  char sense[3];
  // Fills one line each for objective, lower bounds, upper bounds and right-hand sides; the checks
  // on after[1] and after[2] rely on this order.
  auto read = [&](double out[4][3]) {
    ASSERT_EQ(ZRVgetobj(env, lp, out[0], 0, 2), 0);
    ASSERT_EQ(ZRVgetlb(env, lp, out[1], 0, 2), 0);
    ASSERT_EQ(ZRVgetub(env, lp, out[2], 0, 2), 0);
    ASSERT_EQ(ZRVgetrhs(env, lp, out[3], 0, 2), 0);
  };
  read(before);
  for (int j = 0; j < 3; ++j) ASSERT_EQ(ZRVgetcoef(env, lp, 1, j, &coef[0][j]), 0);
  scale(lp);
  // Entry 1 is x0 in row 1, with value 1. Scaling divides by the row and column factors: 1 / (0.5
  // * 0.5) = 4.
  ASSERT_EQ(lp->data->matval[1], 4.0);  // the stored matrix is scaled
  read(after);
  for (int j = 0; j < 3; ++j) ASSERT_EQ(ZRVgetcoef(env, lp, 1, j, &coef[1][j]), 0);
  // Exact comparison is possible because the scale factors are powers of two, so scaling and
  // unscaling these values does not round.
  for (int a = 0; a < 4; ++a)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(after[a][k], before[a][k]) << a << " " << k;
  EXPECT_EQ(after[1][0], -1e20);  // infinite bounds stay exactly infinite
  EXPECT_EQ(after[2][1], 1e20);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(coef[1][j], coef[0][j]);
  ASSERT_EQ(ZRVgetsense(env, lp, sense, 0, 2), 0);
  EXPECT_EQ(std::string(sense, 3), "LGR");
  double rng[3];
  ASSERT_EQ(ZRVgetrngval(env, lp, rng, 2, 2), 0);
  EXPECT_EQ(rng[0], 3);
}

// Negative indices address data outside the matrix: row -1 is the objective, column -1 the
// right-hand side, column -2 the range value, and (-1, -1) the objective constant. An absent entry
// such as (2, 0), or the range of a row that is not ranged, reads as 0.
TEST_F(SolnTest, SingleCoefficients) {
  Problem *lp = hand_lp();
  lp->data->objoffset = 2.5;
  struct Case {
    int row, col, status;
    double value;
  } cases[] = {
      {-1, -1, 0, 2.5},  {-1, 1, 0, -2},    {1, -1, 0, -3},   {2, -2, 0, 3},     {0, -2, 0, 0},
      {1, 1, 0, -1},     {2, 0, 0, 0},      {-1, -2, 1200, 0}, {-2, 0, 1200, 0}, {0, -3, 1200, 0},
      {3, 0, 1200, 0},   {0, 3, 1200, 0},
  };
  for (const Case &c : cases) {
    errors.clear();
    // The start value 99 shows that a 0 answer was really written.
    double v = 99;
    EXPECT_EQ(ZRVgetcoef(env, lp, c.row, c.col, &v), c.status) << c.row << "," << c.col;
    if (c.status == 0) EXPECT_EQ(v, c.value) << c.row << "," << c.col;
    else EXPECT_EQ(errors.find("1205"), std::string::npos);  // no range line
  }
  EXPECT_EQ(ZRVgetcoef(env, lp, 0, 0, nullptr), 1004);
}

TEST_F(SolnTest, EmptyRangesAndRangeErrorsOfCopies) {
  int st;
  Problem *lp = ZRVcreateprob(env, &st, "empty");
  double v[1] = {9};
  EXPECT_EQ(ZRVgetrhs(env, lp, v, 0, -1), 0);
  EXPECT_EQ(ZRVgetobj(env, lp, v, 0, -1), 0);
  EXPECT_EQ(v[0], 9);
  // Without rows the largest valid index is -1, so end 0 is too large as well as begin being too
  // small, and both lines are printed.
  EXPECT_EQ(ZRVgetrhs(env, lp, v, -1, 0), 1200);
  EXPECT_NE(errors.find("ZRVgetrhs: 'begin' value -1 is less than 0"), std::string::npos) << errors;
  EXPECT_NE(errors.find("ZRVgetrhs: 'end' value 0 is greater than -1"), std::string::npos) << errors;
  // The null array is refused even though the range is empty.
  EXPECT_EQ(ZRVgetlb(env, lp, nullptr, 0, -1), 1004);
}

// These queries return the value itself, not a status, so a failure shows only in the return value
// chosen for it and in the error channel.
TEST_F(SolnTest, ValueQueriesAnswerZeroAndPrintOnFailure) {
  Problem *lp = hand_lp();
  EXPECT_EQ(ZRVgetitcnt(env, lp), 0);
  EXPECT_NE(errors.find("1217"), std::string::npos);
  EXPECT_EQ(ZRVgetobjsen(env, lp), 1);
  errors.clear();
  EXPECT_EQ(ZRVgetprobtype(env, nullptr), -1);
  EXPECT_NE(errors.find("1009"), std::string::npos);
  EXPECT_EQ(ZRVgetnumcols(nullptr, lp), 0);

  // This creates the solution record, so it has to come before the counters are set.
  install_optimum(lp);
  lp->solution->itcnt = 42;
  lp->solution->phase1_cnt = 7;
  lp->solution->cross_dexch = int64_t(1) << 40;
  errors.clear();
  EXPECT_EQ(ZRVgetitcnt(env, lp), 42);
  EXPECT_EQ(ZRVSgetitcnt(env, lp), 42);
  EXPECT_EQ(ZRVgetphase1cnt(env, lp), 7);
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  EXPECT_EQ(ZRVgetsiftitcnt(env, lp), 0);
  EXPECT_EQ(errors, "");
  // 64-bit counters narrow in the plain width only.
  EXPECT_EQ(ZRVLgetcrossdexchcnt(env, lp), int64_t(1) << 40);
  EXPECT_EQ(ZRVgetcrossdexchcnt(env, lp), 2147483647);
  EXPECT_NE(errors.find("1810"), std::string::npos);
  // No superbasic variables: 1255 printed, 0.
  errors.clear();
  EXPECT_EQ(ZRVgetpsbcnt(env, lp), 0);
  EXPECT_NE(errors.find("1255"), std::string::npos) << errors;
  EXPECT_EQ(ZRVgetmethod(env, lp), 2);
}

// Netlib sizes as published, read from the model files.
TEST_F(SolnTest, NetlibSizes) {
  SKIP_WITHOUT_TEST_DATA("netlib/sizes.tsv");
  // Sizes as published: rows, columns, non-zeros.
  std::map<std::string, std::array<long long, 3>> sizes;
  std::ifstream in(data_path("netlib/sizes.tsv"));
  std::string line, name;
  // The first line is dropped without being parsed.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::array<long long, 3> s{};
    // A line counts only if the name and all three numbers parse.
    if (ss >> name >> s[0] >> s[1] >> s[2]) sizes[name] = s;
  }
  const std::vector<NetlibModel> models = netlib_models();
  if (models.empty()) GTEST_SKIP() << test_data_missing("netlib/optima.tsv");
  for (const NetlibModel &model : models) {
    // Checked first because operator[] would insert zero sizes for a missing name.
    ASSERT_EQ(sizes.count(model.name), 1u) << model.name;
    const auto &s = sizes[model.name];
    int st;
    Problem *lp = ZRVcreateprob(env, &st, model.name.c_str());
    ASSERT_EQ(ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr), 0) << model.name << errors;
    EXPECT_EQ(ZRVgetnumrows(env, lp), s[0]) << model.name;
    EXPECT_EQ(ZRVgetnumcols(env, lp), s[1]) << model.name;
    EXPECT_EQ(ZRVgetnumnz(env, lp), s[2]) << model.name;
    ZRVfreeprob(env, &lp);
  }
}

}  // namespace
