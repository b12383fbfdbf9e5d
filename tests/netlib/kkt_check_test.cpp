// The optimality check of the solver sweeps accepts a known optimal solution
// of a small LP with every row sense, a free column and both bound kinds, in
// both objective senses, and names the fault of each spoiled copy of it.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>

#include "netlib_check.h"

namespace {

// min -x1 - 2x2 + 2x4
//   r1:  x1 + x2       <= 5
//   r2:      -x2 + x3   = 0
//   r3:  2 <= x1 + x4  <= 6
//   r4:       x3 + x4  >= 1
//   0 <= x1 <= 4, x2 >= 0, x3 free, 1 <= x4 <= 3.
// Optimum -7 at x = (1, 4, 4, 1): r1 and the lower limit of r3 active, x4 at
// its lower bound; pi = (-2, 0, 1, 0), dj = (0, 0, 0, 1).
struct Fixture {
  LpArrays a;
  LpResult r;
  Fixture() {
    a.rows = 4;
    a.cols = 4;
    a.obj = {-1, -2, 0, 2};
    a.lb = {0, 0, -LP_INFBOUND, 1};
    a.ub = {4, LP_INFBOUND, LP_INFBOUND, 3};
    a.rhs = {5, 0, 2, 1};
    a.sense = {'L', 'E', 'R', 'G'};
    a.rng = {0, 0, 4, 0};
    a.beg = {0, 2, 4, 6, 8};
    a.ind = {0, 2, 0, 1, 1, 3, 2, 3};
    a.val = {1, 1, 1, -1, 1, 1, 1, 1};
    r.solstat = 1;
    r.objval = -7;
    r.x = {1, 4, 4, 1};
    r.pi = {-2, 0, 1, 0};
    r.dj = {0, 0, 0, 1};
    r.ax = {5, 0, 2, 5};
    r.slack = {0, 0, 0, -4};  // rhs - A x, and A x - rhs for the ranged row
  }
};

TEST(KktCheck, AcceptsTheOptimumInBothSenses) {
  Fixture f;
  EXPECT_EQ(kkt_check(f.a, f.r), "");
  // The same LP maximizing the negated objective with a constant of 3: the
  // duals and the objective change sign, the constant is added.
  for (double &c : f.a.obj) c = -c;
  for (double &p : f.r.pi) p = -p;
  for (double &d : f.r.dj) d = -d;
  f.a.objsen = -1;
  f.a.offset = 3;
  f.r.objval = 10;
  EXPECT_EQ(kkt_check(f.a, f.r), "");
}

TEST(KktCheck, NamesEachFault) {
  struct Case {
    const char *name;
    std::function<void(LpArrays &, LpResult &)> spoil;
    const char *fault;
  };
  const std::vector<Case> cases = {
      {"column below its bound", [](LpArrays &, LpResult &r) { r.x[3] = 0.5; }, "column outside its bounds"},
      {"reported activity", [](LpArrays &, LpResult &r) { r.ax[0] = 4.9; }, "row activity differs from A x"},
      {"'G' slack of the wrong sign", [](LpArrays &, LpResult &r) { r.slack[3] = 4; },
       "slack differs from the row activity"},
      {"row beyond its limit", [](LpArrays &a, LpResult &) { a.rhs[0] = 4.5; }, "row outside its limits"},
      {"reduced cost", [](LpArrays &, LpResult &r) { r.dj[3] = 2; }, "reduced cost differs from c - A'pi"},
      {"dual of a slack row",
       [](LpArrays &, LpResult &r) {
         r.pi[3] = 0.5;
         r.dj = {0, 0, -0.5, 0.5};
       },
       "row dual of the wrong sign or not complementary"},
      {"column at its lower bound pricing out negative",
       [](LpArrays &a, LpResult &r) {
         a.obj[3] = 0;
         r.dj[3] = -1;
         r.objval = -9;
       },
       "reduced cost of the wrong sign or not complementary"},
      {"objective", [](LpArrays &, LpResult &r) { r.objval = -6.9; }, "objective differs from c'x"},
      {"minimizer's duals read as a maximum", [](LpArrays &a, LpResult &) { a.objsen = -1; },
       "row dual of the wrong sign or not complementary"},
  };
  for (const Case &c : cases) {
    Fixture f;
    c.spoil(f.a, f.r);
    const std::string report = kkt_check(f.a, f.r);
    EXPECT_NE(report.find(c.fault), std::string::npos) << c.name << ":\n" << report;
  }
}

// Within the tolerance relative to the numbers involved, small errors pass.
TEST(KktCheck, ToleratesRoundOff) {
  Fixture f;
  f.r.x[1] += 1e-9;
  f.r.pi[0] -= 1e-9;
  f.r.objval += 1e-8;
  EXPECT_EQ(kkt_check(f.a, f.r), "");
}

}  // namespace

// The harness reads every model with its published size, before any solve.
TEST(NetlibHarness, ReadsEveryModelWithItsSize) {
  SKIP_WITHOUT_TEST_DATA("netlib/sizes.tsv");
  std::map<std::string, std::array<long long, 3>> sizes;
  std::ifstream in(data_path("netlib/sizes.tsv"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string name;
    std::array<long long, 3> s{};
    if (ss >> name >> s[0] >> s[1] >> s[2]) sizes[name] = s;
  }
  const std::vector<NetlibModel> models = netlib_models();
  ASSERT_FALSE(models.empty());
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  for (const NetlibModel &model : models) {
    ZRVLPptr lp = ZRVcreateprob(env, &st, "m");
    ASSERT_EQ(ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr), 0) << model.name;
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0) << model.name;
    ASSERT_TRUE(sizes.count(model.name)) << model.name;
    EXPECT_EQ(a.rows, sizes[model.name][0]) << model.name;
    EXPECT_EQ(a.cols, sizes[model.name][1]) << model.name;
    long long nonzero = 0;
    for (int q = 0; q < a.beg[a.cols]; ++q) {
      ASSERT_TRUE(a.ind[q] >= 0 && a.ind[q] < a.rows) << model.name;
      nonzero += a.val[q] != 0.0;
    }
    EXPECT_EQ(nonzero, sizes[model.name][2]) << model.name;
    for (int i = 0; i < a.rows; ++i) EXPECT_NE(std::string("LGER").find(a.sense[i]), std::string::npos) << model.name;
    ZRVfreeprob(env, &lp);
  }
  ZRVcloseZARNO(&env);
}
