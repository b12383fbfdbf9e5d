// The root's implication and clique work through ZRVmipopt: the member line
// of the clique table at display level 2 (and only there), the answers of
// MIPLIB models at every probing level the clique passes read, a root made
// infeasible by clique fixings, and the same tables and root cuts with one
// thread and with four.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "runtime/channel.h"
#include "runtime/param_access.h"
#include "test_data.h"
#include "zarno.h"

namespace {

class RootCliques : public MipTest {
 protected:
  std::string out;
  // A model and whether it has set-partitioning rows (cliques of its own).
  struct CliqueModel {
    const char *name;
    bool cliques;
  };
  void expect_member_line_at_two(const std::vector<CliqueModel> &models);
  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &out, sink);
  }
  // The member count of the line "Clique table members: N.", -1 without one.
  long long members() const {
    const size_t p = out.find("Clique table members: ");
    if (p == std::string::npos) return -1;
    return std::atoll(out.c_str() + p + 22);
  }
};

// The line comes at display level 2 with the clique work done before the
// root LP (the iteration budget of 0 stops the run right after it), and
// not at level 1.
void RootCliques::expect_member_line_at_two(const std::vector<CliqueModel> &models) {
  int seen = 0;
  for (const CliqueModel &m : models) {
    const char *name = m.name;
    if (!load(name)) continue;
    ++seen;
    ASSERT_EQ(ZRVsetlongparam(env, 2133, 0), 0);
    // No point before the root LP: the run ends without a solution.
    ASSERT_EQ(ZRVsetintparam(env, kParamRootStartHeuristic.number, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamStartHeuristicLevel.number, -1), 0);
    long long count[2] = {-1, -1};
    for (int display : {1, 2}) {
      out.clear();
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, display), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << name;
      EXPECT_EQ(ZRVgetstat(env, lp), 204) << name;
      count[display - 1] = members();
    }
    EXPECT_EQ(count[0], -1) << name;
    if (m.cliques) EXPECT_GT(count[1], 0) << name;
    else EXPECT_NE(count[1], 0) << name << ": a line counts members";
    ASSERT_EQ(ZRVsetlongparam(env, 2133, 9223372036800000000LL), 0);
  }
  if (!seen) GTEST_SKIP() << test_data_missing(miplib3_file(models[0].name));
}

TEST_F(RootCliques, MemberLineAtDisplayTwoOnly) { expect_member_line_at_two({{"air03", true}}); }

// The larger models (optimized builds only); fast0507 has covering rows
// only, its cliques come from probing.
TEST_F(RootCliques, MemberLineOfLargerModelsAtDisplayTwoOnly) {
  expect_member_line_at_two({{"air04", true}, {"nw04", true}, {"10teams", true}, {"fast0507", false}});
}

// The published optimum at probing levels -1 (no growth, no merging), 0
// (growth and merging on small problems only) and 3 (growth with a large
// budget, merging always), and with presolve off at level 0 (contradiction
// repair only).
TEST_F(RootCliques, OptimaAtEveryProbingLevel) {
  const char *names[] = {"p0033", "p0201", "lseu", "mod008", "enigma", "bm23", "stein27"};
  int seen = 0;
  for (const char *name : names) {
    if (!load(name)) continue;
    ++seen;
    const double optimum = miplib3_optimum(name);
    struct Setting {
      int probe, preind;
    } settings[] = {{-1, 1}, {0, 1}, {3, 1}, {0, 0}};
    for (const Setting &s : settings) {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PROBE, s.probe), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, s.preind), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0) << name;
      ASSERT_EQ(ZRVgetstat(env, lp), 101) << name << " probe " << s.probe << " preind " << s.preind;
      double z = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
      EXPECT_NEAR(z, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)))
          << name << " probe " << s.probe << " preind " << s.preind;
    }
  }
  if (!seen) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

// x + y = 1 and x + y' <= 1 (y' = 1 - y, that is x <= y) over binaries:
// the clique passes fix x to 0 (x true makes y and y' true), and y = 1 is
// then forced; with the bound y <= 0 added no point is left.
TEST_F(RootCliques, CliqueFixingsKeepTheAnswer) {
  double obj[2] = {-1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1};
  char types[2] = {'B', 'B'};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, types, nullptr), 0);
  add_row({{0, 1}, {1, 1}}, 'E', 1);
  add_row({{0, 1}, {1, -1}}, 'L', 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PROBE, 3), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 101);
  double z = 0, x[2] = {0, 0};
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, 1.0, 1e-9);
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 1), 0);
  EXPECT_NEAR(x[0], 0.0, 1e-9);
  EXPECT_NEAR(x[1], 1.0, 1e-9);

  int j = 1;
  char side = 'U';
  double zero = 0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &side, &zero), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 103);
}

// The tables come before any thread is started: one thread and four give
// the same member count and the same root (node limit 0) cut counts. Each
// run starts from the model as read (a second call resumes the first run's
// root, whose cuts it adds to). The auxiliary root threads (hidden 2138)
// stay off: at four threads their cut loop hands the root cuts of its own
// (implied bounds from probing's implications on p0201).
TEST_F(RootCliques, SameTablesAndRootCutsOnOneAndFourThreads) {
  if (!load("p0201")) GTEST_SKIP() << test_data_missing(miplib3_file("p0201"));
  ASSERT_EQ(ZRVsetintparam(env, 2138, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PROBE, 3), 0);
  std::vector<long long> seen[2];
  for (int k = 0; k < 2; ++k) {
    out.clear();
    ASSERT_TRUE(load("p0201"));
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, k == 0 ? 1 : 4), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    seen[k].push_back(members());
    for (int type = 0; type <= 18; ++type) {  // every cut type the query knows
      int count = 0;
      ASSERT_EQ(ZRVgetnumcuts(env, lp, type, &count), 0);
      seen[k].push_back(count);
    }
  }
  EXPECT_GT(seen[0][0], 0);
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
