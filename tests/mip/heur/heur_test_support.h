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
#include "mip/heur/heuristic_stats.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/data/column_class_fill.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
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
// point's (the record keeps it in the minimising form). That objective.
inline double expect_incumbent_holds(ZRVENVptr env, MipSolveRecord *rec, const ModelData &data) {
  EXPECT_TRUE(incumbent_has_x(rec->incumbent));
  std::vector<double> x(data.n);
  double obj = 0;
  EXPECT_EQ(incumbent_copy_out(env, rec->incumbent, &obj, x.data(), nullptr, nullptr, nullptr, nullptr), 0);
  double z = 0;
  EXPECT_LE(data.violation(x, &z), 1e-6);
  for (int j = 0; j < data.n; ++j)
    if (data.ctype[j] != 'C') {
      EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
    }
  EXPECT_NEAR(z * data.sense, obj, 1e-6 * (1 + std::fabs(obj)));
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
  // min -x0 - x1 - 2 x2 - 0.1 y  s.t.  2 x0 + 2 x1 + 3 x2 + y <= 7.5,
  // x0 - x1 <= 0.5 with x0, x1 integer in [0, 3], x2 binary, y in [0, 1].
  // By hand: x2 = 1 takes 3 of the row, x0 + x1 = 2 takes 4 of the rest and
  // y = 0.5 the last; optimum -4.05 at (1, 1, 1, 0.5) or (0, 2, 1, 0.5). The
  // LP takes x2 = 1, x0 + x1 = 2.25 and y = 0.
  void small_mip() {
    std::vector<char> types = {'I', 'I', 'B', 'C'};
    std::vector<double> obj = {-1, -1, -2, -0.1}, lo = {0, 0, 0, 0}, up = {3, 3, 1, 1};
    ASSERT_EQ(ZRVnewcols(env, lp, 4, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    add_row({{0, 2}, {1, 2}, {2, 3}, {3, 1}}, 'L', 7.5);
    add_row({{0, 1}, {1, -1}}, 'L', 0.5);
  }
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
  // The records, then the root solved and packed into *node.
  void root_node(BbNode **node) {
    make_records();
    ASSERT_FALSE(HasFatalFailure());
    solve_root(node);
  }
  // The incumbent, if any, holds on the model's own data (rows and bounds
  // within 1e-6, integers within 1e-5, its objective, which the record
  // keeps in the minimising form); *value (may be null) gets that objective
  // in the model's sense.
  bool expect_incumbent_feasible(double *value = nullptr) {
    if (!incumbent_has_x(rec->incumbent)) return false;
    const double obj = expect_incumbent_holds(env, rec, data);
    if (value) *value = obj * data.sense;
    return true;
  }
  // An incumbent exists, holds on the model's own data and has the
  // objective given (in the model's sense).
  void expect_incumbent_feasible(double objective) {
    double z = 0;
    ASSERT_TRUE(expect_incumbent_feasible(&z));
    EXPECT_NEAR(z, objective, 1e-9 * (1 + std::fabs(objective)));
  }
  // The records go with the test.
  void TearDown() override {
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    MipTest::TearDown();
  }
};

// A node test at the root: the node LP over the search's root bounds,
// solved and packed into the node the context carries (records, once the
// model is built).
class HeurRootNodeTest : public HeurNodeTest {
 protected:
  BbNode *node = nullptr;

  void TearDown() override {
    mip_node_free(env, &node);
    HeurNodeTest::TearDown();
  }
  void records() { root_node(&node); }
};

// The incumbents of a run through the interface, in order, each checked
// on the model's data when data is given (rows and bounds within 1e-6,
// integers within 1e-5, its objective); bad counts those that fail.
struct IncumbentLog {
  const ModelData *data = nullptr;
  std::vector<double> values;
  int bad = 0;
  static int call(ZRVENVptr, void *, int, void *handle, double objval, double *x, int *isfeas, int *useraction) {
    auto *c = static_cast<IncumbentLog *>(handle);
    *isfeas = 1;
    *useraction = 0;
    c->values.push_back(objval);
    if (!c->data) return 0;
    double z = 0;
    bool ok = c->data->violation(std::vector<double>(x, x + c->data->n), &z) <= 1e-6;
    for (int j = 0; j < c->data->n; ++j)
      if (c->data->ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5) ok = false;
    if (std::fabs(z - objval) > 1e-6 * (1 + std::fabs(objval))) ok = false;
    if (!ok) ++c->bad;
    return 0;
  }
};

// What a heuristic that runs a nested search must leave of the calling
// environment: the settings it tunes for the search, as the interface and as
// the library's own readers see them, the callbacks, the log file and the
// destinations of the standard channels, and the children.
struct CallerState {
  std::vector<double> user, read;
  std::string prefix;
  std::vector<void *> callback_words;
  FILE *log = nullptr;
  std::vector<const void *> destinations;
  int children = 0;
  int callback_state = 0;

  static CallerState of(Environment *env) {
    CallerState s;
    const ParamKey<int32_t> ints[] = {kParamScrind,     kParamAdvind,          kParamPreind,
                                      kParamMipemphasis, kParamAuxFeasibility, kParamHeuristicMethod32,
                                      kParamMipTeamThreads, kParamThreads,     kParamSolnpoolcapacity,
                                      kParamMipkappastats, kParamMipdisplay};
    const ParamKey<int64_t> longs[] = {kParamNodelim, kParamIntsollim, kParamRinsheur, kParamNodeFixingSearchFreq,
                                       kParamRestartCheckpoint};
    const ParamKey<double> dbls[] = {kParamCutup, kParamCutlo, kParamPolishtime};
    for (const auto &k : ints) {
      int v = 0;
      EXPECT_EQ(ZRVgetintparam(env, k.number, &v), 0) << k.number;
      s.user.push_back(v), s.read.push_back(k.get(env));
    }
    for (const auto &k : longs) {
      ZRVINT64 v = 0;
      EXPECT_EQ(ZRVgetlongparam(env, k.number, &v), 0) << k.number;
      s.user.push_back(static_cast<double>(v)), s.read.push_back(static_cast<double>(k.get(env)));
    }
    for (const auto &k : dbls) {
      double v = 0;
      EXPECT_EQ(ZRVgetdblparam(env, k.number, &v), 0) << k.number;
      s.user.push_back(v), s.read.push_back(k.get(env));
    }
    char text[PARAM_STR_SIZE] = {};
    EXPECT_EQ(ZRVgetstrparam(env, ZRV_PARAM_INTSOLFILEPREFIX, text), 0);
    s.prefix = text;
    void **words = env_mip_callback_words(env);
    s.callback_words.assign(words, words + CB_MIP_WORDS);
    s.callback_state = env->callback_state;
    EXPECT_EQ(ZRVgetlogfile(env, &s.log), 0);
    for (Channel *c : {env->chan_results, env->chan_warning, env->chan_error, env->chan_log})
      for (const Destination *d = c ? c->first : nullptr; d; d = d->next) s.destinations.push_back(d);
    s.children = env->child_count;
    return s;
  }
  bool operator==(const CallerState &o) const {
    return user == o.user && read == o.read && prefix == o.prefix && callback_words == o.callback_words &&
           callback_state == o.callback_state && log == o.log && destinations == o.destinations &&
           children == o.children;
  }
};

// Runs of a method switched on through the interface: a fresh environment
// with the model (false when the data is missing), the caller's settings,
// then a solve in the model's own columns (presolve off) with every
// incumbent checked on the model's data, the published optimum and the
// caller's environment as before; the method's statistics of the run.
class HeurRunTest : public MipTest {
 protected:
  ModelData data;
  IncumbentLog incumbents;

  bool fresh(const std::string &name) {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
    SetUp();
    incumbents = IncumbentLog{};
    return load(name);
  }
  HeurStatEntry solve_checked(const std::string &name, int32_t id) {
    data.read(env, lp);
    incumbents.data = &data;
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    EXPECT_EQ(ZRVsetincumbentcallbackfunc(env, IncumbentLog::call, &incumbents), 0);
    const CallerState caller = CallerState::of(env);
    expect_published_optimum(name);
    EXPECT_TRUE(CallerState::of(env) == caller);
    EXPECT_EQ(incumbents.bad, 0);
    const HeurStats *stats = lp->mip && lp->mip->solve ? heur_stats_of(lp->mip->solve) : nullptr;
    EXPECT_NE(stats, nullptr);
    return stats ? stats->entry[id] : HeurStatEntry{};
  }
};
