// What the heuristic tests share: a guard that puts the heuristics' method
// table back, the installation of one test method for every id that runs
// something, the run records of a test problem with the heuristics' context
// on its node problem, and the state of a node LP to compare.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "mip/data/column_classes.h"
#include "mip/data/mip_data.h"
#include "mip/data/working_copies.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/search/nodes/open_node.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/search/nodes/column_class_fill.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "model/edit.h"
#include "mip/search/nodes/column_class_fill.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "model/mipparts.h"
#include "solution/query.h"

// The method table as it was, put back when the guard ends.
class MethodTableGuard {
 public:
  MethodTableGuard() : saved_(heur_method_table) {}
  ~MethodTableGuard() { heur_method_table = saved_; }
  MethodTableGuard(const MethodTableGuard &) = delete;
  MethodTableGuard &operator=(const MethodTableGuard &) = delete;

 private:
  HeurMethodTable saved_;
};

// Leaves only the methods of ids in the table for as long as it lives (a
// test of some methods at the root, which the others' incumbents would close
// before them); the table is put back afterwards.
struct OnlyTheseMethods {
  MethodTableGuard guard;
  explicit OnlyTheseMethods(std::initializer_list<int32_t> ids) {
    for (int32_t id = 0; id < MIP_HEUR_METHOD_COUNT; ++id)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) heur_method_table.entry[id] = nullptr;
  }
};

// Makes run (under name) the method of every id from 2 on for as long as it
// lives; ids 0 and 1 get none. The table is put back afterwards.
struct InstalledMethods {
  MethodTableGuard guard;
  HeurMethodEntry entries[MIP_HEUR_METHOD_COUNT];
  InstalledMethods(const char *name, HeurMethodFn run) {
    for (int32_t id = 0; id < MIP_HEUR_METHOD_COUNT; ++id) {
      entries[id] = {id, name, run};
      heur_method_table.entry[id] = id >= 2 ? &entries[id] : nullptr;
    }
  }
};


// The search's records of lp, its column classes, and the heuristics'
// context on its node problem (the search's operations, the root bounds,
// no node).
inline void make_heur_context(Environment *env, Problem *lp, HeurContext *ctx) {
  make_node_search_records(env, lp);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_NE(lp->node, nullptr);
  ASSERT_EQ(mipdata_colclass_create(lp), 0);
  ASSERT_EQ(mip_colclass_fill(env, lp, lp->mip->col_classes), 0);
  heur_context_init(ctx, mip_heur_search_ops(), env, lp->mip->solve, lp, lp->node, lp->mip, nullptr, nullptr);
}

// What a node LP holds: its sizes, bounds, objective, basis and solution.
struct LpState {
  std::vector<double> lb, ub, x, obj;
  std::vector<int> cstat, rstat;
  int rows = 0, cols = 0, sense = 0;
  double z = 0;
};

inline LpState lp_state(ZRVENVptr env, ZRVLPptr lp) {
  LpState s;
  s.rows = ZRVgetnumrows(env, lp);
  s.cols = ZRVgetnumcols(env, lp);
  s.sense = ZRVgetobjsen(env, lp);
  const int n = s.cols;
  s.lb.resize(n), s.ub.resize(n), s.x.resize(n), s.obj.resize(n), s.cstat.resize(n), s.rstat.resize(s.rows);
  EXPECT_EQ(query_get_lb(env, lp, s.lb.data(), 0, n - 1), 0);
  EXPECT_EQ(query_get_ub(env, lp, s.ub.data(), 0, n - 1), 0);
  EXPECT_EQ(query_get_obj(env, lp, s.obj.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetx(env, lp, s.x.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetbase(env, lp, s.cstat.data(), s.rstat.data()), 0);
  EXPECT_EQ(ZRVgetobjval(env, lp, &s.z), 0);
  return s;
}

// The same LP with the same optimum; basis false leaves out the statuses
// and values, which may name another optimal vertex of a degenerate LP.
inline void expect_same(const LpState &a, const LpState &b, const std::string &what, bool basis = true) {
  EXPECT_EQ(a.rows, b.rows) << what;
  EXPECT_EQ(a.sense, b.sense) << what;
  ASSERT_EQ(a.cols, b.cols) << what;
  for (int j = 0; j < a.cols; ++j) {
    EXPECT_EQ(a.lb[j], b.lb[j]) << what << ", lower bound of column " << j;
    EXPECT_EQ(a.ub[j], b.ub[j]) << what << ", upper bound of column " << j;
    EXPECT_EQ(a.obj[j], b.obj[j]) << what << ", objective of column " << j;
    if (basis) EXPECT_NEAR(a.x[j], b.x[j], 1e-9) << what << ", column " << j;
  }
  if (basis) {
    EXPECT_EQ(a.cstat, b.cstat) << what;
    EXPECT_EQ(a.rstat, b.rstat) << what;
  }
  EXPECT_NEAR(a.z, b.z, 1e-9 * (1 + std::fabs(b.z))) << what;
}

// The incumbent of rec holds on the model's own data: rows and bounds
// within 1e-6, integer columns within 1e-5 of an integer, its objective the
// point's. Its objective.
inline double expect_incumbent_holds(ZRVENVptr env, MipSolveRecord *rec, const ModelData &data) {
  EXPECT_TRUE(incumbent_has_x(rec->incumbent));
  std::vector<double> x(data.n);
  double obj = 0;
  EXPECT_EQ(incumbent_copy_out(env, rec->incumbent, &obj, x.data(), nullptr, nullptr, nullptr, nullptr), 0);
  double z = 0;
  EXPECT_LE(data.violation(x, &z), 1e-6);
  for (int j = 0; j < data.n; ++j)
    if (data.ctype[j] != 'C') EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
  EXPECT_NEAR(z, obj, 1e-6 * (1 + std::fabs(obj)));
  return obj;
}

// A test on the node problem of lp: its model data as read, the search's
// records and the heuristics' context (make_records, once the model is
// built).
class HeurNodeTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  MipControl *ctl = nullptr;
  Problem *node_lp = nullptr;
  HeurContext ctx{};
  ModelData data;

  void make_records() {
    data.read(env, lp);
    make_heur_context(env, lp, &ctx);
    ASSERT_FALSE(HasFatalFailure());
    rec = lp->mip->solve;
    ctl = lp->mip->control;
    node_lp = lp->node;
  }
  // Once the test has built its model.
  void finish() { make_records(); }
  // The root as the search has it: the node LP over the search's root
  // bounds, solved to optimality; with node, packed into a new node (the
  // caller frees it) that the context names.
  void solve_root(BbNode **node = nullptr) {
    ASSERT_EQ(mipdata_set_lp_bounds(env, node_lp, data.m, rec->glob_lb, rec->glob_ub, nullptr), 0);
    double z = 0;
    ASSERT_EQ(mip_solve_lp(env, rec, node_lp, lp->mip, nullptr, lp->data->ctype, ctl->node_alg, nullptr, nullptr,
                           nullptr, &z, ctl->node_x),
              0);
    ASSERT_EQ(ZRVgetstat(env, node_lp), 1);
    if (!node) return;
    *node = node_create();
    ASSERT_NE(*node, nullptr);
    ASSERT_EQ(ctx.search->pack_node(env, node_lp, lp->mip, lp->data->ctype, *node), 0);
    ctx.node = *node;
  }
  // The records go with the test.
  void TearDown() override {
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    MipTest::TearDown();
  }
};
