// The cut families of the root, one at a time, on MIPLIB 3 models through
// the exported interface: every cut the root leaves active holds at an
// optimal point of the model. The point comes from a run with every cut
// family off, checked on the model's own data and at the published optimum;
// the runs with one family on stop after the root (no presolve, no
// heuristics), so that every active cut was derived from the model itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "mip/active_cuts.h"
#include "mip/cut_families.h"
#include "mip/point_check.h"
#include "mip/run/cut_types.h"
#include "runtime/param_access.h"
#include "test_data.h"
#include "zarno.h"

namespace {


// One family switched on (the others off), the cut types it may give and a
// hidden parameter it needs set (number 0: none).
struct Family {
  const char *name;
  int param;
  std::vector<int> types;
  int level = 2;  // the family's setting in its run
  int hidden = 0;
  int hidden_value = 0;
};

const Family kFamilies[] = {
    {"covers", ZRV_PARAM_COVERS, {0}},
    {"GUB covers", ZRV_PARAM_GUBCOVERS, {1}},
    {"Gomory", ZRV_PARAM_FRACCUTS, {4}},
    {"MIR", ZRV_PARAM_MIRCUTS, {5}},
    {"flow covers", ZRV_PARAM_FLOWCOVERS, {2}},
    {"objective disjunction", kParamObjectiveDisjunctionCuts.number, {13}},
    {"flow paths", ZRV_PARAM_FLOWPATHS, {6}},
    // The interface counts enumerated covers with the covers (type 0).
    {"enumerated covers", ZRV_PARAM_COVERS, {0}, 2, kParamKnapsackMarkSize.number, 10},
    {"disjunctive", ZRV_PARAM_DISJCUTS, {7}, 3},
    {"cliques", ZRV_PARAM_CLIQUES, {3}},
    {"zero-half", ZRV_PARAM_ZEROHALFCUTS, {9}},
    {"multi-commodity flow", ZRV_PARAM_MCFCUTS, {10}},
    {"lift-and-project 1", ZRV_PARAM_LANDPCUTS, {14}, 1},
    {"lift-and-project 2", ZRV_PARAM_LANDPCUTS, {14}, 2},
    {"lift-and-project 3", ZRV_PARAM_LANDPCUTS, {14}, 3},
};

// Families whose switch is a hidden parameter, off by default: switched
// off with the others.
const int kHiddenFamilies[] = {kParamObjectiveDisjunctionCuts.number};

const char *const kModels[] = {"p0033", "lseu", "mod008", "p0201", "stein27", "egout", "bell3a", "misc03", "flugpl"};

class CutFamilyValidity : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  void load(const std::string &name) {
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, name.c_str());
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
  }
  void families(int on, int level) {
    ASSERT_EQ(cut_families_only(env, on, level), 0);
    for (int p : kHiddenFamilies) ASSERT_EQ(ZRVsetintparam(env, p, p == on ? level : -1), 0);
  }
  // The reference point of a model: every family off, the whole search;
  // checked on the model's data and against the published optimum.
  void optimal_point(const std::string &name, double opt, std::vector<double> *x) {
    load(name);
    ModelData model;
    model.read(env, lp);
    families(0, -1);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2100000000), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_TRUE(ZRVgetstat(env, lp) == 101 || ZRVgetstat(env, lp) == 102) << ZRVgetstat(env, lp);
    x->assign(model.n, 0.0);
    ASSERT_EQ(ZRVgetx(env, lp, x->data(), 0, model.n - 1), 0);
    double z = 0;
    ASSERT_LT(model.violation(*x, &z), 1e-6);
    ASSERT_NEAR(z, opt, 1e-6 * (1 + std::fabs(opt)) + 1e-4 * std::fabs(opt));
  }
};

}  // namespace

TEST_F(CutFamilyValidity, EveryActiveCutHoldsAtAnOptimalPoint) {
  const std::map<std::string, double> optima = miplib3_optima();
  int ran = 0;
  std::map<std::string, int> made;
  for (const char *name : kModels) {
    if (!test_data_has(miplib3_file(name)) || !optima.count(name)) continue;
    SCOPED_TRACE(name);
    const double opt = optima.at(name);
    std::vector<double> x;
    optimal_point(name, opt, &x);
    if (HasFatalFailure()) return;

    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    for (const Family &f : kFamilies) {
      SCOPED_TRACE(f.name);
      load(name);
      families(f.param, f.level);
      int hidden_before = 0;
      if (f.hidden) {
        ASSERT_EQ(ZRVgetintparam(env, f.hidden, &hidden_before), 0);
        ASSERT_EQ(ZRVsetintparam(env, f.hidden, f.hidden_value), 0);
      }
      const int solved = ZRVmipopt(env, lp);
      if (f.hidden) ASSERT_EQ(ZRVsetintparam(env, f.hidden, hidden_before), 0);
      ASSERT_EQ(solved, 0);
      const ActiveCuts cuts = grab_active_cuts(env, lp);
      ASSERT_EQ(cuts.status, 0);
      int worst_cut = -1;
      EXPECT_LE(active_cuts_worst_violation(cuts, x, &worst_cut), 1e-6) << "active cut " << worst_cut << " of " << cuts.rhs.size();
      for (int t : f.types) {
        int c = 0;
        ASSERT_EQ(ZRVgetnumcuts(env, lp, t, &c), 0);
        made[f.name] += c;
      }
      // The bound the root proves stays below the optimum (minimisation
      // form) also with the bounds the family tightened.
      double bound = 0;
      if (ZRVgetbestobjval(env, lp, &bound) == 0) {
        const double sense = ZRVgetobjsen(env, lp);
        EXPECT_LE(sense * bound, sense * opt + 1e-6 * (1 + std::fabs(opt)));
      }
    }
    ++ran;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  for (const Family &f : kFamilies) RecordProperty(f.name, made[f.name]);
}

// With the default settings the root makes cuts of a family on the models
// whose rows have its structure, and none with the family at -1. A case
// marked alone runs with the other families off: on egout the flow covers
// leave no flow path violated.
TEST_F(CutFamilyValidity, FamiliesCutWhereTheirStructureIs) {
  struct Case {
    const char *model;
    int type, param;
    bool alone = false;
  };
  const Case cases[] = {{"p0033", 0, ZRV_PARAM_COVERS},     {"lseu", 0, ZRV_PARAM_COVERS},
                        {"mod008", 0, ZRV_PARAM_COVERS},    {"p2756", 0, ZRV_PARAM_COVERS},
                        {"p2756", 1, ZRV_PARAM_GUBCOVERS},  {"egout", 2, ZRV_PARAM_FLOWCOVERS},
                        {"pp08a", 2, ZRV_PARAM_FLOWCOVERS}, {"gesa2", 5, ZRV_PARAM_MIRCUTS},
                        {"qnet1", 5, ZRV_PARAM_MIRCUTS},    {"bell3a", 4, ZRV_PARAM_FRACCUTS},
                        {"egout", 6, ZRV_PARAM_FLOWPATHS, true},
                        {"air03", 3, ZRV_PARAM_CLIQUES},
                        {"air04", 3, ZRV_PARAM_CLIQUES},
                        {"nw04", 3, ZRV_PARAM_CLIQUES},
                        {"10teams", 3, ZRV_PARAM_CLIQUES},
                        {"seymour", 9, ZRV_PARAM_ZEROHALFCUTS}, {"10teams", 9, ZRV_PARAM_ZEROHALFCUTS},
                        {"pp08a", 10, ZRV_PARAM_MCFCUTS}};
  // The structure is the given model's: presolve removes some of it (egout's
  // flow paths), so the models are searched as given.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, 0), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
  int ran = 0;
  for (const Case &c : cases) {
    if (!test_data_has(miplib3_file(c.model))) continue;
    SCOPED_TRACE(std::string(c.model) + " type " + std::to_string(c.type));
    for (int level : {0, -1}) {
      load(c.model);
      if (c.alone) families(c.param, level);
      else ASSERT_EQ(ZRVsetintparam(env, c.param, level), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      int count = -1;
      ASSERT_EQ(ZRVgetnumcuts(env, lp, c.type, &count), 0);
      if (level == 0) EXPECT_GT(count, 0);
      else EXPECT_EQ(count, 0);
      for (int p : kCutFamilies) ASSERT_EQ(ZRVsetintparam(env, p, 0), 0);
    }
    ++ran;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

// Local covers (over a node's bounds, valid in its subtree) at their
// aggressive level reach the run's cut counts; switched off, none.
TEST_F(CutFamilyValidity, LocalCoversCountAtTheNodes) {
  const char *model = "p0201";
  if (!test_data_has(miplib3_file(model))) GTEST_SKIP() << test_data_missing(miplib3_file(model));
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2000), 0);
  // The tree without symmetry handling, which cuts it to a few nodes, and
  // without the preparation's second presolve, after which the few nodes
  // left find no local cover.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REPEATPRESOLVE, 0), 0);
  for (int level : {2, -1}) {
    SCOPED_TRACE(level);
    load(model);
    ASSERT_EQ(ZRVsetintparam(env, kParamLocalCoverCuts.number, level), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    int count = -1;
    ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::LocalCovers), &count), 0);
    if (level > 0) EXPECT_GT(count, 0);
    else EXPECT_EQ(count, 0);
  }
}

// The objective-disjunction separator solves the root LP again inside the
// round: the Gomory cuts of the same pass, made after it from the kernel's
// point and basis, hold at an optimal point too. (Models whose row budget
// the Gomory cuts of the first stage leave room in: mod008's is spent.)
TEST_F(CutFamilyValidity, GomoryCutsAfterObjectiveDisjunctionHold) {
  const std::map<std::string, double> optima = miplib3_optima();
  int ran = 0;
  for (const char *name : {"p0033", "lseu", "p0201"}) {
    if (!test_data_has(miplib3_file(name)) || !optima.count(name)) continue;
    SCOPED_TRACE(name);
    std::vector<double> x;
    optimal_point(name, optima.at(name), &x);
    if (HasFatalFailure()) return;
    load(name);
    families(ZRV_PARAM_FRACCUTS, 2);
    ASSERT_EQ(ZRVsetintparam(env, kParamObjectiveDisjunctionCuts.number, 0), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const ActiveCuts cuts = grab_active_cuts(env, lp);
    ASSERT_EQ(cuts.status, 0);
    int worst_cut = -1;
    EXPECT_LE(active_cuts_worst_violation(cuts, x, &worst_cut), 1e-6) << "active cut " << worst_cut << " of " << cuts.rhs.size();
    int objdisj = 0, gomory = 0;
    ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::ObjectiveDisjunctive), &objdisj), 0);
    ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::Gomory), &gomory), 0);
    EXPECT_GT(objdisj, 0);
    EXPECT_GT(gomory, 0);
    ++ran;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

// Objective-disjunction cuts alone: made at the root (none with the family
// off), and the whole search still ends at the published optimum.
TEST_F(CutFamilyValidity, ObjectiveDisjunctionCutsAndTheOptimum) {
  const std::map<std::string, double> optima = miplib3_optima();
  const int param = kParamObjectiveDisjunctionCuts.number;
  int ran = 0;
  for (const char *name : {"p0033", "lseu", "mod008", "vpm1"}) {
    if (!test_data_has(miplib3_file(name)) || !optima.count(name)) continue;
    SCOPED_TRACE(name);
    for (int level : {0, -1}) {
      SCOPED_TRACE(level);
      load(name);
      families(param, level);
      ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      int count = -1;
      ASSERT_EQ(ZRVgetnumcuts(env, lp, cut_type_code(CutType::ObjectiveDisjunctive), &count), 0);
      if (level == 0) EXPECT_GT(count, 0);
      else EXPECT_EQ(count, 0);
    }
    load(name);
    families(param, 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2100000000), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_TRUE(ZRVgetstat(env, lp) == 101 || ZRVgetstat(env, lp) == 102) << ZRVgetstat(env, lp);
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    const double opt = optima.at(name);
    EXPECT_NEAR(z, opt, 1e-6 * (1 + std::fabs(opt)) + 1e-4 * std::fabs(opt));
    ++ran;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}
