// Problem statistics and non-zero histograms: a hand model holding every
// part the statistics describe, the empty problem, the published sizes of
// the Netlib models, the statistics of a scaled model, and the histograms
// against counts taken from ZRVgetcols.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "netlib_check.h"
#include "problem_fixture.h"
#include "solution/probstats.h"

namespace {

// The 82 outputs of ZRVEgetprobstats by their position (entry 0 unused).
struct Stats {
  std::array<int, 83> i{};
  std::array<double, 83> d{};
  int status = -1;
};

Stats get_stats(ZRVENVptr env, ZRVLPptr lp) {
  Stats s;
  int *I = s.i.data();
  double *D = s.d.data();
  s.status = ZRVEgetprobstats(
      env, lp, &I[1], &I[2], &I[3], &I[4], &I[5], &I[6], &I[7], &I[8], &I[9], &I[10], &I[11], &I[12], &I[13],
      &I[14], &I[15], &I[16], &I[17], &I[18], &I[19], &I[20], &I[21], &I[22], &I[23], &I[24], &I[25], &I[26],
      &I[27], &I[28], &I[29], &I[30], &I[31], &I[32], &I[33], &D[34], &D[35], &D[36], &D[37], &D[38], &D[39],
      &D[40], &D[41], &D[42], &D[43], &D[44], &D[45], &D[46], &D[47], &D[48], &D[49], &D[50], &D[51], &D[52],
      &D[53], &D[54], &D[55], &D[56], &D[57], &D[58], &D[59], &D[60], &D[61], &D[62], &D[63], &I[64], &I[65],
      &I[66], &I[67], &I[68], &I[69], &I[70], &I[71], &I[72], &I[73], &I[74], &I[75], &I[76], &I[77], &I[78],
      &I[79], &I[80], &I[81], &I[82]);
  return s;
}

class ProbStatsTest : public WithProblem<> {
 protected:
  void SetUp() override { open(false); }

  // Five rows of every sense (two ranged, one with a negative range), ten
  // columns of every type and kind of bounds, three special ordered sets,
  // two lazy constraints and one user cut.
  void load_hand_model() {
    const double inf = 1e20;
    std::vector<double> obj = {1, 0, -3, 0, 5, 0.5, 0, -2, 0, 0};
    std::vector<double> lb = {0, -inf, 2, -1, 0, 0, 4, 3, 1, -inf};
    std::vector<double> ub = {inf, inf, 2, 6, 1, 10, 9, 8, inf, 3};
    std::vector<double> rhs = {10, -4, 0, 2, -1}, rng = {0, 0, 0, 5, -3};
    std::vector<char> sense = {'L', 'G', 'E', 'R', 'R'};
    // Columns: x0 r0 2, r3 0.5 | x1 r0 3, r4 1 | x2 r1 -1.5 | x3 r1 0.25 | x4 r2 1 | x5 r2 -7 | x6 r3 1 |
    // x7 r4 100 | x8 r0 1e-3 | x9 r1 40.
    std::vector<int> beg = {0, 2, 4, 5, 6, 7, 8, 9, 10, 11}, cnt = {2, 2, 1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<int> ind = {0, 3, 0, 4, 1, 1, 2, 2, 3, 4, 0, 1};
    std::vector<double> val = {2, 0.5, 3, 1, -1.5, 0.25, 1, -7, 1, 100, 1e-3, 40};
    ASSERT_EQ(ZRVcopylp(env, lp, 10, 5, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), rng.data()),
              0);
    std::vector<char> types = {'C', 'C', 'C', 'C', 'B', 'I', 'S', 'N', 'C', 'C'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
    // Sets: type 1 {x0, x4}, type 1 {x4}, type 2 {x5, x7, x6}.
    std::vector<char> stype = {'1', '1', '2'};
    std::vector<int> sbeg = {0, 2, 3}, smem = {0, 4, 4, 5, 7, 6};
    std::vector<double> sw = {1, 2, 1, 1, 2, 3};
    ASSERT_EQ(ZRVaddsos(env, lp, 3, 6, stype.data(), sbeg.data(), smem.data(), sw.data(), nullptr), 0);
    std::vector<double> lrhs = {0, 3}, lval = {1, 2, -0.5};
    std::vector<char> lsense = {'G', 'E'};
    std::vector<int> lbeg = {0, 2}, lind = {0, 1, 3};
    ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 2, 3, lrhs.data(), lsense.data(), lbeg.data(), lind.data(), lval.data(),
                                    nullptr),
              0);
    std::vector<double> crhs = {-8}, cval = {4, 0.125, 1};
    std::vector<char> csense = {'L'};
    std::vector<int> cbeg = {0}, cind = {5, 6, 7};
    ASSERT_EQ(ZRVaddusercuts(env, lp, 1, 3, crhs.data(), csense.data(), cbeg.data(), cind.data(), cval.data(),
                             nullptr),
              0);
  }
};

// Expected values for the outputs not listed: counts 0, absent pairs.
std::map<int, double> absent_defaults() {
  std::map<int, double> v;
  for (int k = 1; k <= 82; k++)
    if (!probstats_is_value(k)) v[k] = 0;
  for (int k = 34; k <= 63; k += 2) v[k] = -1e20, v[k + 1] = 1e20;
  v[34] = 1e20, v[35] = -1e20;
  v[38] = 1e75, v[39] = -1e75;
  return v;
}

void expect_stats(const Stats &s, const std::map<int, double> &want) {
  for (const auto &[k, v] : want) {
    if (probstats_is_value(k)) EXPECT_EQ(s.d[k], v) << "output " << k;
    else EXPECT_EQ(s.i[k], int(v)) << "output " << k;
  }
}

TEST_F(ProbStatsTest, HandModelAllOutputs) {
  load_hand_model();
  const Stats s = get_stats(env, lp);
  ASSERT_EQ(s.status, 0);
  std::map<int, double> want = absent_defaults();
  const std::map<int, double> hand = {
      {1, 5}, {2, 10}, {3, 5}, {4, 4}, {5, 12}, {6, 1}, {7, 1}, {8, 1}, {9, 2}, {10, 1}, {11, 1}, {12, 1},
      {13, 1}, {14, 2}, {15, 1}, {16, 1}, {17, 1}, {18, 1},
      // Matrix (largest first), rhs, range values, objective, bounds.
      {34, 100}, {35, 1e-3}, {36, 1}, {37, 10}, {38, 3}, {39, 5}, {40, 0.5}, {41, 5}, {42, -1}, {43, 10},
      // Lazy constraints and user cuts.
      {56, 0.5}, {57, 2}, {58, 3}, {59, 3}, {60, 0.125}, {61, 4}, {62, 8}, {63, 8},
      // Sets: two of type 1 with 3 members (continuous and binary), one of
      // type 2 with 3 (continuous and integer).
      {64, 3}, {65, 2}, {66, 3}, {67, 5}, {68, 1}, {69, 3}, {70, 6},
      {71, 1}, {72, 1}, {73, 0}, {74, 1}, {75, 2}, {76, 3}, {77, 1}, {78, 0}, {79, 1}, {80, 0}, {81, 1}, {82, 3}};
  for (const auto &[k, v] : hand) want[k] = v;
  expect_stats(s, want);
}

TEST_F(ProbStatsTest, EmptyProblemDefaults) {
  const Stats s = get_stats(env, lp);
  ASSERT_EQ(s.status, 0);
  expect_stats(s, absent_defaults());
}

// Fault: the outputs were written without a test; a host passing a null
// pointer gets 1004 and nothing is written. ZRVEgethist answers its failure
// flag 1 and leaves hist alone for a null pointer or a bad key.
TEST_F(ProbStatsTest, BadArgumentsAnswerWithoutWriting) {
  load_hand_model();
  Stats s;
  int *I = s.i.data();
  double *D = s.d.data();
  for (int missing : {1, 5, 34, 63, 82}) {
    s.i.fill(-7);
    s.d.fill(-7);
    int *ip[83];
    double *dp[83];
    for (int k = 1; k <= 82; k++) ip[k] = &I[k], dp[k] = &D[k];
    ip[missing] = nullptr;
    dp[missing] = nullptr;
    const int st = ZRVEgetprobstats(
        env, lp, ip[1], ip[2], ip[3], ip[4], ip[5], ip[6], ip[7], ip[8], ip[9], ip[10], ip[11], ip[12], ip[13],
        ip[14], ip[15], ip[16], ip[17], ip[18], ip[19], ip[20], ip[21], ip[22], ip[23], ip[24], ip[25], ip[26],
        ip[27], ip[28], ip[29], ip[30], ip[31], ip[32], ip[33], dp[34], dp[35], dp[36], dp[37], dp[38], dp[39],
        dp[40], dp[41], dp[42], dp[43], dp[44], dp[45], dp[46], dp[47], dp[48], dp[49], dp[50], dp[51], dp[52],
        dp[53], dp[54], dp[55], dp[56], dp[57], dp[58], dp[59], dp[60], dp[61], dp[62], dp[63], ip[64], ip[65],
        ip[66], ip[67], ip[68], ip[69], ip[70], ip[71], ip[72], ip[73], ip[74], ip[75], ip[76], ip[77], ip[78],
        ip[79], ip[80], ip[81], ip[82]);
    EXPECT_EQ(st, 1004) << "output " << missing;
    for (int k = 1; k <= 82; k++) {
      EXPECT_EQ(s.i[k], -7) << k;
      EXPECT_EQ(s.d[k], -7) << k;
    }
  }
  EXPECT_EQ(get_stats(nullptr, lp).status, 1002);

  std::vector<int> hist(20, -3);
  EXPECT_EQ(ZRVEgethist(env, lp, 'c', nullptr), 1);
  for (int key : {int('C'), int('R'), 0, int('x')}) EXPECT_EQ(ZRVEgethist(env, lp, key, hist.data()), 1) << key;
  EXPECT_EQ(ZRVEgethist(nullptr, lp, 'c', hist.data()), 1);
  EXPECT_EQ(ZRVEgethist(env, nullptr, 'c', hist.data()), 1);
  for (int h : hist) EXPECT_EQ(h, -3);
}

// Histograms against the counts of ZRVgetcols: fixed columns ([2, 2],
// [3, 3 + 5e-11]) count in neither, [3, 3 + 1e-10] counts.
TEST_F(ProbStatsTest, HistogramsAgainstTheColumns) {
  load_hand_model();
  // Column x3 becomes [3, 3 + 5e-11] (fixed), x9 [3, 3 + 1e-10] (counted).
  int idx[4] = {3, 3, 9, 9};
  char bt[4] = {'L', 'U', 'L', 'U'};
  double bd[4] = {3, 3 + 5e-11, 3, 3 + 1e-10};
  ASSERT_EQ(ZRVchgbds(env, lp, 4, idx, bt, bd), 0);
  const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
  int nz = 0, surplus = 0;
  std::vector<int> beg(n + 1), ind(64);
  std::vector<double> val(64), lb(n), ub(n);
  ASSERT_EQ(ZRVgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), 64, &surplus, 0, n - 1), 0);
  beg[n] = nz;
  ASSERT_EQ(ZRVgetlb(env, lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(ZRVgetub(env, lp, ub.data(), 0, n - 1), 0);
  std::vector<int> want_c(m + 1, 0), want_r(n + 1, 0), per_row(m, 0);
  int free_cols = 0;
  for (int j = 0; j < n; j++) {
    if (std::fabs(ub[j] - lb[j]) < 1e-10) continue;
    free_cols++;
    want_c[beg[j + 1] - beg[j]]++;
    for (int k = beg[j]; k < beg[j + 1]; k++) per_row[ind[k]]++;
  }
  for (int i = 0; i < m; i++) want_r[per_row[i]]++;
  EXPECT_EQ(free_cols, 8);  // x2 and x3 are fixed
  std::vector<int> hc(m + 1, -1), hr(n + 1, -1);
  ASSERT_EQ(ZRVEgethist(env, lp, 'c', hc.data()), 0);
  ASSERT_EQ(ZRVEgethist(env, lp, 'r', hr.data()), 0);
  EXPECT_EQ(hc, want_c);
  EXPECT_EQ(hr, want_r);
  // Row r1 holds x2, x3 (fixed) and x9: one counted entry.
  EXPECT_GE(hr[1], 1);
}

TEST_F(ProbStatsTest, RowsAndHistogramOfAProblemWithoutRows) {
  double obj[2] = {1, 2}, lb[2] = {0, 1}, ub[2] = {1, 1};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
  int h[1] = {-1};
  ASSERT_EQ(ZRVEgethist(env, lp, 'c', h), 0);
  EXPECT_EQ(h[0], 1);  // the second column is fixed
}

// Outputs 1, 2 and 5 equal the published sizes of the Netlib models.
TEST_F(ProbStatsTest, NetlibSizes) {
  const std::string path = data_path("netlib/sizes.tsv");
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << "no " << path << " (ZARNO_TEST_DATA)";
  std::string line;
  std::getline(in, line);
  int checked = 0;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string name;
    int rows = 0, cols = 0, nz = 0;
    if (!(ss >> name >> rows >> cols >> nz)) continue;
    const std::string rel = "netlib/" + name + ".mps.gz";
    if (!test_data_has(rel)) continue;
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0) << name;
    const Stats s = get_stats(env, lp);
    ASSERT_EQ(s.status, 0) << name;
    EXPECT_EQ(s.i[1], rows) << name;
    EXPECT_EQ(s.i[2], cols) << name;
    EXPECT_EQ(s.i[5], nz) << name;
    checked++;
  }
  EXPECT_GT(checked, 0);
}

// A scaled model reports the caller's values: the statistics after a
// scaled solve equal those before it (the factors are powers of two).
TEST_F(ProbStatsTest, ScaledModelReportsTheCallersValues) {
  const auto models = netlib_models_named({"boeing2"});
  if (models.empty()) GTEST_SKIP() << "boeing2 not found (ZARNO_TEST_DATA)";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, 1), 0);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, models[0].path.c_str(), nullptr), 0);
  const Stats before = get_stats(env, lp);
  ASSERT_EQ(before.status, 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  const Stats after = get_stats(env, lp);
  ASSERT_EQ(after.status, 0);
  for (int k = 1; k <= 82; k++) {
    EXPECT_EQ(before.i[k], after.i[k]) << k;
    EXPECT_EQ(before.d[k], after.d[k]) << k;
  }
  EXPECT_GT(before.i[9], 0);  // ranged rows
  EXPECT_LT(before.d[38], 1e75);
}

}  // namespace
