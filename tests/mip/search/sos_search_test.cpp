// Models with special ordered sets through the exported MIP optimizer, under
// every variable-selection rule: a non-convex piecewise cost through SOS2
// (hand-solved), the same model read from an MPS file with and without
// weights, and random small models whose optimum is the best LP over every
// support the sets allow, enumerated with the dual simplex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "test_tmp.h"

namespace {

struct Rule {
  int var_sel;
  int cand_lim;  // 0: default
};
const Rule kRules[] = {{-1, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {3, 2}};

class SosSearch : public MipTest {
 protected:
  int threads = 1;
  void settings(ZRVLPptr, const Rule &r) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, r.var_sel), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_STRONGCANDLIM, r.cand_lim > 0 ? r.cand_lim : 10), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  }
  // The optimum of problem p under rule r: 1e75 for an infeasible model.
  double mip_optimum(ZRVLPptr p, const Rule &r) {
    settings(p, r);
    EXPECT_EQ(ZRVmipopt(env, p), 0);
    const int stat = ZRVgetstat(env, p);
    if (stat == 103) return 1e75;
    EXPECT_TRUE(stat == 101 || stat == 102) << "status " << stat;
    double z = 0;
    EXPECT_EQ(ZRVgetobjval(env, p, &z), 0);
    return z;
  }
};

// max f(x) with f(0..3) = 0, 3, 1, 4 through lambda_0..3 (SOS2), x <= 2.5.
// Columns lambda_0..3, x; rows x - sum i lambda_i = 0, sum lambda_i = 1.
void piecewise(ZRVENVptr env, ZRVLPptr p, bool sets) {
  double obj[5] = {0, 3, 1, 4, 0}, lb[5] = {0, 0, 0, 0, 0}, ub[5] = {1e20, 1e20, 1e20, 1e20, 2.5};
  ASSERT_EQ(ZRVnewcols(env, p, 5, obj, lb, ub, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVchgobjsen(env, p, -1), 0);
  double rhs[2] = {0, 1}, val[9] = {1, -1, -2, -3, 1, 1, 1, 1};
  char sense[2] = {'E', 'E'};
  int beg[2] = {0, 4}, ind[8] = {4, 1, 2, 3, 0, 1, 2, 3};
  ASSERT_EQ(ZRVaddrows(env, p, 0, 2, 8, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  if (!sets) return;
  char type = '2';
  int sbeg = 0, members[4] = {0, 1, 2, 3};
  double weights[4] = {1, 2, 3, 4};
  ASSERT_EQ(ZRVaddsos(env, p, 1, 4, &type, &sbeg, members, weights, nullptr), 0);
}

TEST_F(SosSearch, PiecewiseCostThroughSos2UnderEveryRule) {
  // The relaxation: 3.75 at lambda = (0, 0.25, 0, 0.75).
  piecewise(env, lp, false);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  double lp_bound = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &lp_bound), 0);
  EXPECT_NEAR(lp_bound, 3.75, 1e-9);
  for (const Rule &r : kRules) {
    ZRVLPptr p = ZRVcreateprob(env, nullptr, "pw");
    piecewise(env, p, true);
    EXPECT_NEAR(mip_optimum(p, r), 3.0, 1e-6) << "VARSEL " << r.var_sel << " limit " << r.cand_lim;
    double x[5];
    ASSERT_EQ(ZRVgetx(env, p, x, 0, 4), 0);
    EXPECT_NEAR(x[4], 1.0, 1e-6);
    ZRVfreeprob(env, &p);
  }
}

const char *kPiecewiseMps =
    "NAME          piecewise\n"
    "OBJSENSE\n"
    "    MAX\n"
    "ROWS\n"
    " N  f\n"
    " E  link\n"
    " E  convex\n"
    "COLUMNS\n"
    "    l0  convex  1\n"
    "    l1  f  3  link  -1\n"
    "    l1  convex  1\n"
    "    l2  f  1  link  -2\n"
    "    l2  convex  1\n"
    "    l3  f  4  link  -3\n"
    "    l3  convex  1\n"
    "    x  link  1\n"
    "RHS\n"
    "    rhs  convex  1\n"
    "BOUNDS\n"
    " UP bnd  x  2.5\n"
    "SOS\n"
    " S2 lambda\n";

TEST_F(SosSearch, PiecewiseModelFromAnMpsFileWithAndWithoutWeights) {
  for (const bool weighted : {true, false}) {
    std::string text = kPiecewiseMps;
    for (int k = 0; k < 4; ++k)
      text += "    l" + std::to_string(k) + (weighted ? "  " + std::to_string(k + 1) : std::string()) + "\n";
    text += "ENDATA\n";
    const std::string path = test_tmp_path(weighted ? "sos_pw_w.mps" : "sos_pw.mps");
    {
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    warnings.clear();
    ZRVLPptr p = ZRVcreateprob(env, nullptr, "file");
    ASSERT_EQ(ZRVreadcopyprob(env, p, path.c_str(), nullptr), 0) << errors;
    EXPECT_EQ(warnings.find("Default weights 1, 2,... generated for set 'lambda'") != std::string::npos, !weighted)
        << warnings;
    EXPECT_NEAR(mip_optimum(p, kRules[1]), 3.0, 1e-6) << (weighted ? "weights" : "default weights");
    ZRVfreeprob(env, &p);
  }
}

// A random small model: n columns in [lo_j, up_j] (some lower bounds
// negative), up to 4 disjoint sets of 2 to 6 members, up to 3 rows.
struct RandomModel {
  int n = 0;
  std::vector<double> obj, lb, ub;
  std::vector<char> sense;
  std::vector<double> rhs;
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<char> types;
  std::vector<std::vector<int>> sets;
};

RandomModel random_model(std::mt19937 &g) {
  std::uniform_int_distribution<int> coin(0, 1), small(-3, 3), sets_count(1, 4), set_size(2, 6), row_count(1, 3);
  RandomModel m;
  const int s = sets_count(g);
  for (int k = 0; k < s; ++k) {
    std::vector<int> members;
    for (int t = set_size(g); t > 0; --t) members.push_back(m.n++);
    m.sets.push_back(members);
    m.types.push_back(coin(g) ? '1' : '2');
  }
  m.n += coin(g);  // sometimes a column outside every set
  for (int j = 0; j < m.n; ++j) {
    m.obj.push_back(small(g));
    m.lb.push_back(coin(g) && coin(g) ? -1.0 - coin(g) : 0.0);
    m.ub.push_back(1.0 + coin(g) * 2.0);
  }
  for (int r = row_count(g); r > 0; --r) {
    std::vector<std::pair<int, double>> row;
    double at_zero = 0;
    for (int j = 0; j < m.n; ++j)
      if (coin(g)) row.push_back({j, double(small(g))});
    m.rows.push_back(row);
    // Feasible at zero for most rows, a few that force a set member away
    // from zero.
    const bool force = coin(g) && coin(g);
    m.sense.push_back(force ? 'G' : (coin(g) ? 'L' : 'G'));
    m.rhs.push_back(force ? 1.0 : (m.sense.back() == 'L' ? at_zero + 2.0 : at_zero - 2.0));
  }
  return m;
}

void load_model(ZRVENVptr env, ZRVLPptr p, const RandomModel &m, bool sets, const std::vector<double> *ub = nullptr,
                const std::vector<double> *lb = nullptr) {
  std::vector<double> obj = m.obj, l = lb ? *lb : m.lb, u = ub ? *ub : m.ub;
  ASSERT_EQ(ZRVnewcols(env, p, m.n, obj.data(), l.data(), u.data(), nullptr, nullptr), 0);
  for (size_t r = 0; r < m.rows.size(); ++r) {
    std::vector<int> ind;
    std::vector<double> val;
    for (const auto &[j, a] : m.rows[r]) ind.push_back(j), val.push_back(a);
    int beg = 0;
    double rhs = m.rhs[r];
    char sense = m.sense[r];
    ASSERT_EQ(ZRVaddrows(env, p, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr),
              0);
  }
  if (!sets) return;
  for (size_t k = 0; k < m.sets.size(); ++k) {
    std::vector<int> members = m.sets[k];
    std::vector<double> w;
    for (size_t t = 0; t < members.size(); ++t) w.push_back(double(t + 1));
    int beg = 0;
    char type = m.types[k];
    ASSERT_EQ(ZRVaddsos(env, p, 1, int(members.size()), &type, &beg, members.data(), w.data(), nullptr), 0);
  }
}

// The best LP over every support the sets allow: per set one member (type
// 1) or one pair of neighbours (type 2) may be nonzero, the others are
// fixed at 0. 1e75 when every support is infeasible.
double enumerate(ZRVENVptr env, const RandomModel &m) {
  std::vector<size_t> choice(m.sets.size(), 0);
  auto options = [&](size_t k) { return m.sets[k].size() - (m.types[k] == '2' ? 1 : 0); };
  double best = 1e75;
  for (;;) {
    std::vector<double> lb = m.lb, ub = m.ub;
    for (size_t k = 0; k < m.sets.size(); ++k) {
      const size_t keep = choice[k], keep2 = m.types[k] == '2' ? choice[k] + 1 : choice[k];
      for (size_t t = 0; t < m.sets[k].size(); ++t)
        if (t != keep && t != keep2) lb[m.sets[k][t]] = ub[m.sets[k][t]] = 0.0;
    }
    ZRVLPptr p = ZRVcreateprob(env, nullptr, "support");
    load_model(env, p, m, false, &ub, &lb);
    EXPECT_EQ(ZRVdualopt(env, p), 0);
    if (ZRVgetstat(env, p) == 1) {
      double z = 0;
      EXPECT_EQ(ZRVgetobjval(env, p, &z), 0);
      best = std::min(best, z);
    } else {
      EXPECT_EQ(ZRVgetstat(env, p), 3);
    }
    ZRVfreeprob(env, &p);
    size_t k = 0;
    while (k < choice.size() && ++choice[k] == options(k)) choice[k++] = 0;
    if (k == choice.size()) break;
  }
  return best;
}

// The point the optimizer reports satisfies every set and row of m.
void expect_feasible(ZRVENVptr env, ZRVLPptr p, const RandomModel &m) {
  std::vector<double> x(static_cast<size_t>(m.n));
  ASSERT_EQ(ZRVgetx(env, p, x.data(), 0, m.n - 1), 0);
  for (size_t k = 0; k < m.sets.size(); ++k) {
    std::vector<int> nonzero;
    for (size_t t = 0; t < m.sets[k].size(); ++t)
      if (std::fabs(x[m.sets[k][t]]) > 1e-6) nonzero.push_back(int(t));
    if (m.types[k] == '1') EXPECT_LE(nonzero.size(), 1u) << "set " << k;
    else EXPECT_TRUE(nonzero.size() <= 1 || (nonzero.size() == 2 && nonzero[1] == nonzero[0] + 1)) << "set " << k;
  }
  for (size_t r = 0; r < m.rows.size(); ++r) {
    double a = 0;
    for (const auto &[j, v] : m.rows[r]) a += v * x[j];
    if (m.sense[r] == 'L') EXPECT_LE(a, m.rhs[r] + 1e-6);
    else EXPECT_GE(a, m.rhs[r] - 1e-6);
  }
}

TEST_F(SosSearch, RandomModelsMatchTheEnumerationOfTheirSupports) {
  std::mt19937 g(57);
  int infeasible = 0;
  for (int t = 0; t < 50; ++t) {
    const RandomModel m = random_model(g);
    const Rule &r = kRules[t % 6];
    const double expected = enumerate(env, m);
    ZRVLPptr p = ZRVcreateprob(env, nullptr, "random");
    load_model(env, p, m, true);
    const double got = mip_optimum(p, r);
    EXPECT_NEAR(got, expected, 1e-6 * (1 + std::fabs(expected)))
        << "model " << t << " VARSEL " << r.var_sel << " limit " << r.cand_lim;
    if (expected < 1e75) expect_feasible(env, p, m);
    else ++infeasible;
    ZRVfreeprob(env, &p);
  }
  // The generator makes both kinds.
  EXPECT_LT(infeasible, 50);
}

// Two threads: the workers branch on sets with their own copies of the
// gains and merge them; the optimum stays.
TEST_F(SosSearch, TwoThreadsFindTheEnumeratedOptimum) {
  std::mt19937 g(5757);
  threads = 2;
  for (int t = 0; t < 12; ++t) {
    const RandomModel m = random_model(g);
    const Rule &r = kRules[t % 6];
    const double expected = enumerate(env, m);
    ZRVLPptr p = ZRVcreateprob(env, nullptr, "random");
    load_model(env, p, m, true);
    EXPECT_NEAR(mip_optimum(p, r), expected, 1e-6 * (1 + std::fabs(expected)))
        << "model " << t << " VARSEL " << r.var_sel << " limit " << r.cand_lim;
    if (expected < 1e75) expect_feasible(env, p, m);
    ZRVfreeprob(env, &p);
  }
}

}  // namespace
