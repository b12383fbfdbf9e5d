// The root relaxation task: the root LP bound of MIPLIB models against a cold
// dual simplex solve of their relaxation, the node-LP pricing chosen by the
// shape of the model, the settings of the root solve, the set checks at the
// root, the iteration budget, the set-up report and the parameters as the
// task leaves them.
#include "mip/search/root/root_relaxation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "../relaxation.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/search_setup.h"
#include "mip/search/nodes/open_node.h"
#include "mip/prop/implication_table.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "param_bytes.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// Pricing and barrier settings the optimizer runs under, heard through the
// profile callback (code 2 is sent once per optimizer run).
struct Heard {
  std::vector<int32_t> ppriind, dpriind, baralg;
};
int on_profile(Environment *env, int code, void *handle) {
  if (code != 2) return 0;
  auto *h = static_cast<Heard *>(handle);
  h->ppriind.push_back(param_int(env, ZRV_PARAM_PPRIIND));
  h->dpriind.push_back(param_int(env, ZRV_PARAM_DPRIIND));
  h->baralg.push_back(param_int(env, ZRV_PARAM_BARALG));
  return 0;
}

class RootRelaxTest : public MipTest {
 protected:
  std::string out;
  Heard heard;
  // The driver call's run values the task sets its root settings in.
  std::unique_ptr<ParamRunScope> driver_values;

  void SetUp() override {
    out.clear();
    errors.clear();
    heard = {};
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &out, sink);
    env_set_prof_callback(env, on_profile, &heard);
  }
  void TearDown() override {
    env_set_prof_callback(env, nullptr, nullptr);
    // The root node belongs to the solve record, which frees it through a
    // hook the search installs; without it the test frees the node.
    if (lp && lp->mip && lp->mip->solve) mip_node_free(env, &lp->mip->solve->root_node);
    if (lp && lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, 2, nullptr);
    driver_values.reset();
    MipTest::TearDown();
  }
  // The run's records, made after the parameters they read were set.
  void records() {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
  }
  RootRelaxTaskRequest request() {
    RootRelaxTaskRequest r{};
    r.work = lp;
    r.user = lp;
    r.mip = lp->mip;
    r.solve = lp->mip->solve;
    r.epint = 1e-5;
    r.sos = lp->data->sos;
    r.ncols = r.internal_cols = lp->data->ncols;
    r.threads = 1;
    r.parallel_mode = -1;
    r.display = param_int(env, ZRV_PARAM_MIPDISPLAY);
    driver_values = std::make_unique<ParamRunScope>(env);
    r.params = driver_values.get();
    return r;
  }
  // A knapsack over n binaries with one row: max sum (j+1) x_j,
  // sum (j+2) x_j <= n.
  void make_knapsack(int n) {
    std::vector<double> obj(n), lb(n, 0), ub(n, 1), val(n);
    std::vector<int> ind(n);
    std::vector<char> types(n, 'B');
    for (int j = 0; j < n; ++j) {
      obj[j] = j + 1;
      val[j] = j + 2;
      ind[j] = j;
    }
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
    double rhs = n;
    char sense = 'L';
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  }
  bool printed(const char *text) const { return out.find(text) != std::string::npos; }
};

// The root LP bound of MIPLIB models equals the optimum of their relaxation
// solved cold by the dual simplex, and the root node, the counts and the
// report are in place; every parameter but those that serve the node LPs of
// the run is as it was.
TEST_F(RootRelaxTest, RootBoundMatchesColdRelaxation) {
  const std::vector<std::string> names = test_data_present(
      {"p0201", "lseu", "misc03"}, [](const std::string &n) { return "miplib3/" + n + ".mps.gz"; });
  if (names.empty()) GTEST_SKIP() << test_data_missing("miplib3/p0201.mps.gz");
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const std::string path = data_path("miplib3/" + name + ".mps.gz");
    std::vector<char> ctype;
    ZRVLPptr relax = read_solved_relaxation(env, path, name, &ctype);
    ASSERT_NE(relax, nullptr);
    double cold = 0;
    ASSERT_EQ(ZRVgetobjval(env, relax, &cold), 0);
    ZRVfreeprob(env, &relax);

    TearDown();
    SetUp();
    ASSERT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    records();
    const std::vector<unsigned char> before = parameter_bytes(env);
    const int32_t preind = param_int(env, ZRV_PARAM_PREIND), aggind = param_int(env, ZRV_PARAM_AGGIND);
    const int32_t ppri = param_int(env, ZRV_PARAM_PPRIIND), dpri = param_int(env, ZRV_PARAM_DPRIIND);
    int32_t final_check = 0;
    ASSERT_EQ(param_get_own_int(env, 1017, &final_check), 0);

    RootRelaxTaskRequest req = request();
    EXPECT_EQ(root_relaxation_with_heuristics(env, &req), 0);
    EXPECT_EQ(req.status, 0);
    const double sense = ZRVgetobjsen(env, lp);
    EXPECT_NEAR(sense * req.lp_objective, cold, 1e-9 * std::max(1.0, std::fabs(cold)));
    EXPECT_GT(req.iterations, 0);
    EXPECT_EQ(lp->mip->solve->counters.lp_iterations, req.iterations);
    ASSERT_NE(lp->mip->solve->root_node, nullptr);
    EXPECT_EQ(lp->mip->solve->root_node->infeas_count, -1);
    EXPECT_EQ(lp->mip->control->current_node, lp->mip->solve->root_node);
    EXPECT_TRUE(printed("MIP emphasis: balance optimality and feasibility.\n"));
    EXPECT_TRUE(printed("MIP search method: dynamic search.\n"));
    EXPECT_TRUE(printed("Parallel mode: none, using 1 thread.\n"));
    EXPECT_TRUE(printed("Root relaxation solution time = "));
    EXPECT_EQ(error_lines(), 0) << errors;

    // The node LPs' settings stay in the driver call's run values (the
    // final check off from the root on); the user's own values never
    // changed, and once the call's values end nothing differs.
    EXPECT_EQ(param_int(env, 1017), 0);
    EXPECT_EQ(param_int(env, ZRV_PARAM_PREIND), preind);
    int32_t own = -1;
    ASSERT_EQ(param_get_own_int(env, 1017, &own), 0);
    EXPECT_EQ(own, final_check);
    EXPECT_EQ(param_get_own_int(env, ZRV_PARAM_PPRIIND, &own), 0);
    EXPECT_EQ(own, ppri);
    EXPECT_EQ(param_get_own_int(env, ZRV_PARAM_DPRIIND, &own), 0);
    EXPECT_EQ(own, dpri);
    EXPECT_EQ(param_get_own_int(env, ZRV_PARAM_AGGIND, &own), 0);
    EXPECT_EQ(own, aggind);
    driver_values.reset();
    EXPECT_TRUE(parameter_bytes(env) == before);
  }
}

// Node-LP pricing by the model's shape and the node LP method: more than ten
// times as many columns as rows selects steepest edge in both simplex methods
// for the whole run; otherwise the method decides and the choice stays open,
// and the root LP itself runs with the open pricing automatic again.
TEST_F(RootRelaxTest, PricingChoice) {
  struct Case {
    int cols;
    int32_t subalg, display, user_ppri, user_dpri;
    int32_t ppri, dpri;      // after the task
    int32_t root_ppri, root_dpri;  // while the root LP runs (node algorithm 2 without subalg)
    bool message;
  };
  const Case cases[] = {
      {11, 0, 3, 0, 0, 2, 2, 2, 2, true},   // wide: fixed for the run
      {11, 0, 2, 0, 0, 2, 2, 2, 2, false},  // no message below display 3
      {11, 4, 3, 0, 0, 2, 2, 2, 2, false},  // no message for barrier node LPs
      {10, 0, 3, 0, 0, 3, 2, 0, 2, false},  // exactly ten times: the dual method decides
      {10, 1, 3, 0, 0, 2, 4, 2, 0, false},  // primal node LPs
      {11, 0, 3, 1, 5, 1, 5, 1, 5, false},  // the user's pricing is kept
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << " cols, subalg " << c.subalg << ", display " << c.display);
    TearDown();
    SetUp();
    make_knapsack(c.cols);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SUBALG, c.subalg), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, c.display), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PPRIIND, c.user_ppri), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DPRIIND, c.user_dpri), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_STARTALG, 2), 0);
    records();
    RootRelaxTaskRequest req = request();
    EXPECT_EQ(root_relaxation_with_heuristics(env, &req), 0);
    EXPECT_EQ(param_int(env, ZRV_PARAM_PPRIIND), c.ppri);
    EXPECT_EQ(param_int(env, ZRV_PARAM_DPRIIND), c.dpri);
    EXPECT_EQ(printed("Dual steepest-edge pricing selected.\n"), c.message) << out;
    const bool wide = c.cols > 10;
    if (c.user_ppri == 0) {
      EXPECT_EQ(lp->mip->control->primal_pricing_free, wide ? 0 : 1);
    }
    if (c.user_dpri == 0) {
      EXPECT_EQ(lp->mip->control->dual_pricing_free, wide ? 0 : 1);
    }
    ASSERT_FALSE(heard.dpriind.empty());
    EXPECT_EQ(heard.ppriind.back(), c.root_ppri);
    EXPECT_EQ(heard.dpriind.back(), c.root_dpri);
    EXPECT_EQ(heard.baralg.back(), 3);
    EXPECT_EQ(param_int(env, ZRV_PARAM_BARALG), 0);
    EXPECT_EQ(param_int(env, ZRV_PARAM_MIPDISPLAY), c.display);
  }
}

// Display level and restarts: the report is printed on a first pass with a
// display above 0 only; a restart runs quiet and gives the user's display
// level back.
TEST_F(RootRelaxTest, SetupReportByDisplayAndRestart) {
  struct Case {
    int32_t display, restart;
    bool report, timing;
  };
  const Case cases[] = {{0, 0, false, false}, {1, 0, true, false}, {2, 0, true, true}, {4, 1, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "display " << c.display << ", restart " << c.restart);
    TearDown();
    SetUp();
    make_knapsack(4);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, c.display), 0);
    records();
    RootRelaxTaskRequest req = request();
    req.restart_count = c.restart;
    EXPECT_EQ(root_relaxation_with_heuristics(env, &req), 0);
    EXPECT_EQ(printed("MIP emphasis: "), c.report);
    EXPECT_EQ(printed("MIP search method: "), c.report);
    EXPECT_EQ(printed("Parallel mode: "), c.report);
    EXPECT_EQ(printed("Root relaxation solution time = "), c.timing);
    EXPECT_EQ(param_int(env, ZRV_PARAM_MIPDISPLAY), c.display);
    EXPECT_LE(lp->mip->control->display, 3);
  }
}

// An iteration budget below 1 answers 204 without solving the root LP; the
// parameters are as before.
TEST_F(RootRelaxTest, NoIterationBudget) {
  make_knapsack(4);
  ASSERT_EQ(ZRVsetlongparam(env, 2133, 0), 0);
  records();
  RootRelaxTaskRequest req = request();
  EXPECT_EQ(root_relaxation_with_heuristics(env, &req), 204);
  EXPECT_EQ(req.iterations, 0);
  EXPECT_TRUE(heard.dpriind.empty());
  EXPECT_EQ(lp->node->solstat, 0);
  EXPECT_FALSE(printed("Root relaxation solution time = "));
}

// Missing records are refused with their status, never a crash.
TEST_F(RootRelaxTest, BadRequests) {
  RootRelaxTaskRequest req{};
  EXPECT_EQ(root_relaxation_with_heuristics(env, nullptr), 1004);
  EXPECT_EQ(root_relaxation_with_heuristics(nullptr, &req), 1002);
  EXPECT_EQ(root_relaxation_with_heuristics(env, &req), 1009);
  make_knapsack(3);
  req.work = lp;  // no MIP records
  EXPECT_EQ(root_relaxation_with_heuristics(env, &req), 1004);
}

// Sets at the root: members forced nonzero by their bounds fix the others as
// the set type demands, or prove the root infeasible.
TEST_F(RootRelaxTest, SetsForcedAtTheRoot) {
  struct Case {
    char type;
    std::vector<int> forced;  // positions with lower bound 1
    int status;
    std::vector<double> ub;  // upper bounds after
  };
  const Case cases[] = {
      {'2', {2, 4}, 103, {}},
      {'2', {2, 3}, 0, {0, 0, 5, 5, 0, 0}},
      {'2', {3}, 0, {0, 0, 5, 5, 5, 0}},
      {'2', {2, 3, 4}, 103, {}},
      {'1', {1}, 0, {0, 5, 0, 0, 0, 0}},
      {'1', {1, 5}, 103, {}},
      {'1', {}, 0, {5, 5, 5, 5, 5, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.forced.size() << " forced");
    TearDown();
    SetUp();
    std::vector<double> obj(6, 1), lb(6, 0), ub(6, 5);
    for (int k : c.forced) lb[k] = 1;
    ASSERT_EQ(ZRVnewcols(env, lp, 6, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    char type = c.type;
    int64_t begins[2] = {0, 6};
    int32_t members[7] = {0, 1, 2, 3, 4, 5, 0};
    double weights[7] = {1, 2, 3, 4, 5, 6, 0};
    SosStore sos{1, &type, begins, members, weights, nullptr};
    EXPECT_EQ(mip_root_sos_fix(env, lp, &sos, 1e-5), c.status);
    if (c.status) continue;
    std::vector<double> got(6);
    ASSERT_EQ(ZRVgetub(env, lp, got.data(), 0, 5), 0);
    EXPECT_EQ(got, c.ub);
  }
}


// Every allocation of the task failed in turn: 0 or 1001 (negated when the
// LP solve printed it), the root node
// either absent or held by the solve record once, the node LP's settings
// back with the user's.
TEST_F(RootRelaxTest, FailedAllocations) {
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    TearDown();
    SetUp();
    make_knapsack(4);
    records();
    RootRelaxTaskRequest req = request();
    int st = -1;
    bool fired = false;
    {
      FailAllocation fail(n);
      st = root_relaxation_with_heuristics(env, &req);
      fired = fail.fired();
    }
    EXPECT_TRUE(st == 0 || std::abs(st) == 1001) << st;  // negative: already printed
    EXPECT_EQ(param_int(env, ZRV_PARAM_BARALG), 0);
    EXPECT_EQ(param_int(env, ZRV_PARAM_MIPDISPLAY), 2);
    if (!fired) {
      EXPECT_EQ(st, 0);
      EXPECT_NE(lp->mip->solve->root_node, nullptr);
      break;
    }
    ASSERT_LT(n, 100000);
  }
}

// Through the task: an SOS2 forced nonzero at positions 3 and 5 ends the
// root with 103 before any LP solve; forced at 3 and 4 the root LP solves
// with every other member at 0.
TEST_F(RootRelaxTest, TaskDecidesOrFixesForcedSets) {
  struct Case {
    std::vector<int> forced;
    int status;
  };
  for (const Case &c : {Case{{2, 4}, 103}, Case{{2, 3}, 0}}) {
    SCOPED_TRACE(c.status);
    TearDown();
    SetUp();
    std::vector<double> obj(6, 1), lb(6, 0), ub(6, 5);
    for (int k : c.forced) lb[k] = 1;
    std::vector<char> types(6, 'I');
    ASSERT_EQ(ZRVnewcols(env, lp, 6, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
    char type = '2';
    int beg = 0, members[6] = {0, 1, 2, 3, 4, 5};
    double weights[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(ZRVaddsos(env, lp, 1, 6, &type, &beg, members, weights, nullptr), 0);
    records();
    RootRelaxTaskRequest req = request();
    ASSERT_NE(req.sos, nullptr);
    EXPECT_EQ(root_relaxation_with_heuristics(env, &req), c.status);
    if (c.status) {
      EXPECT_EQ(req.iterations, 0);
      EXPECT_TRUE(heard.dpriind.empty());
      continue;
    }
    std::vector<double> got(6);
    ASSERT_EQ(ZRVgetub(env, lp->node ? lp->node : lp, got.data(), 0, 5), 0);
    EXPECT_EQ(got, (std::vector<double>{0, 0, 5, 5, 0, 0}));
    EXPECT_NEAR(req.lp_objective, 2.0, 1e-9);
  }
}
}  // namespace

namespace {

// A user solve callback that claims the root LP without solving it.
int named_callback(ZRVENVptr, void *, int, void *, int *) { return 0; }
int claim_solved(Environment *, MipLpContext *, int64_t *, int *solved) {
  *solved = 1;
  return 0;
}

// A root LP left neither optimal nor decided answers 3019, and the root
// solve's settings are back.
TEST_F(RootRelaxTest, UndecidedRootLp) {
  make_knapsack(4);
  records();
  lp->mip->control->solve_cb = named_callback;
  const MipLpSolveHooks installed = mip_lp_solve_hooks;
  mip_lp_solve_hooks.cb_solve_lp = claim_solved;
  RootRelaxTaskRequest req = request();
  const int st = root_relaxation_with_heuristics(env, &req);
  mip_lp_solve_hooks = installed;
  EXPECT_EQ(st, ZRVERR_SUBPROBLEM_FAILED);
  EXPECT_EQ(req.status, 3019);
  EXPECT_EQ(req.lp_objective, -1e75);
  EXPECT_EQ(param_int(env, ZRV_PARAM_BARALG), 0);
  EXPECT_EQ(param_int(env, ZRV_PARAM_PPRIIND), 3);
}

// Cuts waiting on thread 0 before the root become rows of the root LP and
// raise its bound: max x0 + 2x1 + 3x2 + 4x3, 2x0 + 3x1 + 4x2 + 5x3 <= 4 over
// [0, 1] has the relaxation bound 3.2; with x3 <= 0 it is 3.
TEST_F(RootRelaxTest, PendingCutsJoinTheRootLp) {
  make_knapsack(4);
  records();
  CutPoolSet *set = nullptr;
  ASSERT_EQ(cutpool_set_create(env, 1, CUTPOOL_SCALED, &set), 0);
  int32_t idx = 3, dup = 0, slot = -1;
  double one = 1;
  ASSERT_EQ(cutpool_set_add_cut(env, set, 0, 5, 0, 1, CutSense::Less, 0.0, &idx, &one, &dup, &slot), 0);
  lp->mip->solve->cut_pools = set;
  RootRelaxTaskRequest req = request();
  EXPECT_EQ(root_relaxation_with_heuristics(env, &req), 0);
  lp->mip->solve->cut_pools = nullptr;
  cutpool_set_free(&set, nullptr);
  EXPECT_EQ(ZRVgetnumrows(env, lp->node), 2);
  EXPECT_NEAR(-req.lp_objective, 3.0, 1e-9);
}

// On a presolved working problem the task tightens the rows with the root
// bounds before the root LP: over integers x and y in [0, 1], x + y <= 5
// can never bind and ends empty, x + y >= 2 has a slack that cannot be
// positive and becomes an equality; the node LP is made from the tightened
// rows. A problem that is no presolved one keeps its rows. (Over binaries
// the clique table's build would fix x and y at 1 from the knapsack of
// x + y >= 2 first.)
TEST_F(RootRelaxTest, PresolvedRowsAreTightenedBeforeTheRootLp) {
  for (bool presolved : {false, true}) {
    SCOPED_TRACE(presolved);
    TearDown();
    SetUp();
    double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {1, 1}, rhs[] = {5, 2}, val[] = {1, 1, 1, 1};
    char types[] = {'I', 'I'}, sense[] = {'L', 'G'};
    int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, types, nullptr), 0);
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    // Root probing would fix x and y at 1 first (x = 0 leaves x + y >= 2
    // infeasible) and leave the tightening nothing to show.
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_PROBETIME, 0.0), 0);
    records();
    ASSERT_EQ(mipdata_search_setup(env, lp, lp->mip->solve), 0);
    int st = 0;
    ZRVLPptr orig = ZRVcreateprob(env, &st, "orig");
    int dummy_presolve = 0;
    if (presolved) {
      lp->origin = orig;
      orig->presolve = reinterpret_cast<PresolveData *>(&dummy_presolve);
    }
    RootRelaxTaskRequest req = request();
    EXPECT_EQ(root_relaxation_with_heuristics(env, &req), 0);
    orig->presolve = nullptr;
    lp->origin = lp;
    ZRVfreeprob(env, &orig);
    EXPECT_NEAR(-req.lp_objective, 2.0, 1e-9);
    EXPECT_EQ(printed("Changed sense of 1 constraints.\n"), presolved);
    char node_sense[2] = {0, 0};
    ASSERT_EQ(ZRVgetsense(env, lp->node, node_sense, 0, 1), 0);
    EXPECT_EQ(node_sense[1], presolved ? 'E' : 'G');
    int nzcnt = 0, rbeg[2], rind[4], surplus = 0;
    double rval[4];
    ASSERT_EQ(ZRVgetrows(env, lp->node, &nzcnt, rbeg, rind, rval, 4, &surplus, 0, 0), 0);
    EXPECT_EQ(nzcnt, presolved ? 0 : 2);
  }
}

// On a presolved working problem with probing above level 1 the task lifts
// the rows by the implications on their slacks before the root LP: over
// binaries, x0 = 0 leaves x0 + x1 + x2 <= 2 (beside x1 + x2 <= 1) a slack
// of at least 1, so the row becomes x1 + x2 <= 1 and the node LP is made
// from it. At probing level 1, or on a problem that is no presolved one,
// the rows stay.
TEST_F(RootRelaxTest, PresolvedRowsAreLiftedByProbingAboveLevelOne) {
  struct Case {
    bool presolved;
    int probe;
    bool lifted;
  };
  for (const Case c : {Case{true, 2, true}, Case{true, 1, false}, Case{false, 2, false}}) {
    SCOPED_TRACE(testing::Message() << c.presolved << " " << c.probe);
    TearDown();
    SetUp();
    double obj[] = {1, 1, 1}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1}, rhs[] = {2, 1}, val[] = {1, 1, 1, 1, 1};
    char types[] = {'B', 'B', 'B'}, sense[] = {'L', 'L'};
    int beg[] = {0, 3}, ind[] = {0, 1, 2, 1, 2};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, types, nullptr), 0);
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PROBE, c.probe), 0);
    // The lifting reads the one implication given here: root probing, which
    // would add its own (and make x0 + x1 + x2 <= 2 redundant), stays out.
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_PROBETIME, 0.0), 0);
    records();
    MipSolveRecord *rec = lp->mip->solve;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_EQ(rec->probing_level, c.probe);
    if (!impl_table_owned(rec)) {
      ASSERT_EQ(impl_table_create_shared(env, rec, 2, 3), 0);
    }
    ASSERT_EQ(impl_add(impl_table_owned(rec), rec->glob_lb, rec->glob_ub, 0, 3, 'C', 1.0, 'L', 0, 0), 0);
    int st = 0;
    ZRVLPptr orig = ZRVcreateprob(env, &st, "orig");
    int dummy_presolve = 0;
    if (c.presolved) {
      lp->origin = orig;
      orig->presolve = reinterpret_cast<PresolveData *>(&dummy_presolve);
    }
    RootRelaxTaskRequest req = request();
    EXPECT_EQ(root_relaxation_with_heuristics(env, &req), 0);
    orig->presolve = nullptr;
    lp->origin = lp;
    ZRVfreeprob(env, &orig);
    EXPECT_NEAR(-req.lp_objective, 2.0, 1e-9);
    EXPECT_EQ(printed("Probing removed 1 nonzeros.\n"), c.lifted);
    int nzcnt = 0, rbeg[1], rind[3], surplus = 0;
    double rval[3], node_rhs = 0;
    ASSERT_EQ(ZRVgetrows(env, lp->node, &nzcnt, rbeg, rind, rval, 3, &surplus, 0, 0), 0);
    EXPECT_EQ(nzcnt, c.lifted ? 2 : 3);
    ASSERT_EQ(ZRVgetrhs(env, lp->node, &node_rhs, 0, 0), 0);
    EXPECT_EQ(node_rhs, c.lifted ? 1.0 : 2.0);
  }
}

}  // namespace

// The re-check flag of integral LP solutions: set when the LP feasibility
// tolerance is looser than the integrality tolerance in force and no lazy
// constraint is present (with one, a warning on the first pass instead),
// and for barrier LPs without crossover.
TEST_F(RootRelaxTest, CleanupResolveFlag) {
  struct Case {
    const char *what;
    double eprhs, epint;
    bool lazy;
    int32_t restart;
    int32_t subalg, crossover;
    int32_t flag;
    bool warned;
  } cases[] = {
      {"tolerances as by default", 1e-6, 1e-5, false, 0, 0, 0, 0, false},
      {"equal tolerances", 1e-5, 1e-5, false, 0, 0, 0, 0, false},
      {"feasibility looser", 1e-5, 1e-6, false, 0, 0, 0, 1, false},
      {"looser with a lazy row", 1e-5, 1e-6, true, 0, 0, 0, 0, true},
      {"looser with a lazy row after a restart", 1e-5, 1e-6, true, 1, 0, 0, 0, false},
      {"barrier without crossover", 1e-6, 1e-5, false, 0, 4, -1, 1, false},
      {"barrier with crossover", 1e-6, 1e-5, false, 0, 4, 0, 0, false},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    warnings.clear();
    make_knapsack(6);
    if (c.lazy) {
      double rhs = 3;
      char sense = 'L';
      int beg = 0, ind[2] = {0, 1};
      double val[2] = {1, 1};
      ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
    }
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPRHS, c.eprhs), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SUBALG, c.subalg), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCROSSALG, c.crossover), 0);
    records();
    RootRelaxTaskRequest req = request();
    req.epint = c.epint;
    req.restart_count = c.restart;
    EXPECT_EQ(root_relaxation_with_heuristics(env, &req), 0) << c.what;
    EXPECT_EQ(lp->mip->control->cleanup_resolve, c.flag) << c.what;
    EXPECT_EQ(warnings.find("Warning: Lazy constraints are present for the setting with smaller integrality\n"
                            "    tolerance than feasibility tolerance.\n") != std::string::npos,
              c.warned)
        << c.what << ": " << warnings;
  }
}
