// The optimizer entry points and method switches: the automatic method rule,
// the thread counts asked of the team, the limit bracket (a failed push
// included), the profiling codes and the MIP thread count kept across a MIP,
// the network route's sign and warning, and the bad-input answers.
#include <functional>
#include <vector>

#include "entry_fixture.h"
#include "runtime/callbacks.h"
#include "runtime/mt/team.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/host/explicit_pivot.h"

namespace {

constexpr int MIP_THREADS = 2014;

// What the profiling callback saw: the codes, the current problem and
// the team depth at each call.
struct ProfLog {
  std::vector<int> codes;
  std::vector<Problem *> current;
  std::vector<int> depth;
  int set_mip_threads = -1;  // stored into the MIP thread count at each call when >= 0
};

int prof(ZRVENVptr env, int code, void *handle) {
  auto *log = static_cast<ProfLog *>(handle);
  log->codes.push_back(code);
  log->current.push_back(env->current_lp);
  log->depth.push_back(env->team_depth);
  if (log->set_mip_threads >= 0) param_set_int(env, MIP_THREADS, log->set_mip_threads);
  return 0;
}

HeurRecord *node_link(int32_t ncols) {
  auto *r = static_cast<HeurRecord *>(mem_calloc(1, sizeof(HeurRecord)));
  r->ncols = ncols;
  r->index = -1;
  return r;
}

// The limit stack's top record and its count of failed pushes.
struct LimitMark {
  LimitRecord *top;
  int32_t nest;
  explicit LimitMark(Environment *env) : top(env->limits), nest(env->limits ? env->limits->nest_count : -1) {}
  bool operator==(const LimitMark &o) const { return top == o.top && nest == o.nest; }
};

}  // namespace

TEST_F(DrvTest, AutomaticRuleTable) {
  struct Case {
    const char *what;
    int32_t rows, cols, per_col;
    int threads, memory, link, lpmethod, allow, expected;
  };
  // A race from 3000 rows or columns, whatever the nonzeros; a node LP
  // races from 1000 rows or columns.
  const Case cases[] = {
      {"2999 columns, 10 rows", 10, 2999, 2, 4, 0, 0, 0, 1, 2},
      {"3000 columns, 10 rows", 10, 3000, 2, 4, 0, 0, 0, 1, 6},
      {"3000 rows, 20 columns", 3000, 20, 1, 4, 0, 0, 0, 1, 6},
      {"2999 rows, 2999 columns", 2999, 2999, 20, 4, 0, 0, 0, 1, 2},
      {"many columns, no nonzeros", 3000, 3000, 0, 4, 0, 0, 0, 1, 6},
      {"node link: 999 columns", 10, 999, 0, 4, 0, 1, 0, 1, 2},
      {"node link: threshold 1000", 10, 1000, 0, 4, 0, 1, 0, 1, 6},
      {"memory emphasis", 10, 3000, 2, 4, 1, 0, 0, 1, 2},
      {"one thread", 10, 3000, 2, 1, 0, 0, 0, 1, 2},
      {"two threads", 10, 3000, 2, 2, 0, 0, 0, 1, 6},
      {"no concurrency allowed", 10, 3000, 2, 4, 0, 0, 0, 0, 2},
      {"method 6 without concurrency is chosen anew", 10, 3000, 2, 4, 0, 0, 6, 0, 2},
      {"method 6 with concurrency stays", 10, 20, 0, 1, 0, 0, 6, 1, 6},
      {"explicit primal", 10, 3000, 2, 4, 0, 0, 1, 1, 1},
      {"explicit barrier", 10, 20, 0, 4, 0, 0, 4, 0, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Problem *lp = sized(c.rows, c.cols, c.per_col);
    if (c.link) lp->heur_record = node_link(c.cols);
    param_set_int(env, ZRV_PARAM_THREADS, c.threads);
    param_set_int(env, ZRV_PARAM_MEMORYEMPHASIS, c.memory);
    param_set_int(env, ZRV_PARAM_LPMETHOD, c.lpmethod);
    int method = -1;
    EXPECT_EQ(entry_resolve_method(env, lp, c.allow, &method), 0);
    EXPECT_EQ(method, c.expected);
    lp_free(env, &lp);
  }
}

TEST_F(DrvTest, AutomaticRuleCountsRangeColumnsAndRefusesBadProblems) {
  // For a node LP, 995 columns and 5 ranged rows make 1000 internal columns.
  DenseModel m;
  m.obj.assign(995, 1.0);
  m.lb.assign(995, 0.0);
  m.ub.assign(995, 1.0);
  for (int i = 0; i < 5; ++i) {
    m.rhs.push_back(1);
    m.sense.push_back('R');
    m.rng.push_back(2);
    m.a.push_back(std::vector<double>(995, 0.0));
    m.a.back()[i] = 1.0;
  }
  Problem *lp = model(m);
  lp->heur_record = node_link(995);
  param_set_int(env, ZRV_PARAM_THREADS, 4);
  int method = -1;
  EXPECT_EQ(entry_resolve_method(env, lp, 1, &method), 0);
  EXPECT_EQ(method, 6);
  lp_free(env, &lp);

  method = -1;
  EXPECT_EQ(entry_resolve_method(env, nullptr, 1, &method), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(method, -1);  // nothing written
  // A fixed type without its fixed problem does not resolve.
  Problem *fixed = sized(2, 2);
  fixed->probtype = PROBTYPE_FIXEDMILP;
  EXPECT_EQ(entry_resolve_method(env, fixed, 1, &method), ZRVERR_NO_PROBLEM);
  fixed->probtype = PROBTYPE_LP;
  lp_free(env, &fixed);
}

TEST_F(DrvTest, LargeRelaxationRuleScansCostsAndChargesTheScan) {
  const int32_t n = 200000;
  Problem *lp = sized(n, n);
  lp->heur_record = node_link(n);
  param_set_int(env, ZRV_PARAM_THREADS, 1);
  // Only fixed columns carry costs: primal, after a scan charged 3n + 1.
  lp->data->obj[5] = 3.0;
  lp->data->lb[5] = lp->data->ub[5] = 0.5;
  TickCounter *c = env_counter(env);
  uint64_t before = c->count;
  EXPECT_EQ(entry_choose_simplex(env, lp), 1);
  EXPECT_EQ(c->count - before, (3ull * n + 1) << c->shift);
  int method = -1;
  EXPECT_EQ(entry_resolve_method(env, lp, 1, &method), 0);
  EXPECT_EQ(method, 1);
  // One costed free column: dual, with no scan charge.
  lp->data->obj[n - 1] = 1e-9;
  before = c->count;
  EXPECT_EQ(entry_choose_simplex(env, lp), 2);
  EXPECT_EQ(c->count, before);
  // Below 200000 rows the rule does not apply.
  Problem *small = sized(n - 1, n);
  small->heur_record = node_link(n);
  EXPECT_EQ(entry_choose_simplex(env, small), 2);
  lp_free(env, &small);
  lp_free(env, &lp);
}

TEST_F(DrvTest, AdvancedBasisRulePicksPrimalForAFeasibleBasis) {
  // min x + y subject to x + y >= 1 and x <= 3.
  DenseModel m;
  m.obj = {1, 1};
  m.lb = {0, 0};
  m.ub = {10, 10};
  m.rhs = {1, 3};
  m.sense = {'G', 'L'};
  m.a = {{1, 1}, {1, 0}};
  Problem *lp = model(m);
  param_set_int(env, ZRV_PARAM_THREADS, 1);
  param_set_int(env, ZRV_PARAM_ADVIND, 1);
  int32_t index = 0;
  if (splx_check_pfeas(env, lp, &index) == ZRVERR_UNSUPPORTED)
    GTEST_SKIP() << "the primal feasibility check of a basis (splx_check_pfeas) is not built yet";
  // The check runs on the stored basis only once the stored-basis installer
  // exists; before that every check sees the slack basis.
  std::vector<int32_t> status(8), head(8);
  if (splx_install_advanced_basis(env, lp, status.data(), head.data()) == SPLX_NOT_BUILT)
    GTEST_SKIP() << "installing a stored basis (splx_install_advanced_basis) is not built yet";
  struct Case {
    const char *what;
    int32_t cstat[2], rstat[2];
    int32_t type;
    int advind, expected;
  };
  const Case cases[] = {
      {"slack basis: x = y = 0 violates the first row", {0, 0}, {1, 1}, PROBTYPE_LP, 1, 2},
      {"x basic at 1, second slack basic: feasible", {1, 0}, {0, 1}, PROBTYPE_LP, 1, 1},
      {"without ADVIND the basis is not looked at", {1, 0}, {0, 1}, PROBTYPE_LP, 0, 2},
      {"nor on a QP", {1, 0}, {0, 1}, PROBTYPE_QP, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(lp_copybase(env, lp, c.cstat, c.rstat), 0);
    param_set_int(env, ZRV_PARAM_ADVIND, c.advind);
    lp->probtype = c.type;
    int method = -1;
    EXPECT_EQ(entry_resolve_method(env, lp, 1, &method), 0);
    EXPECT_EQ(method, c.expected);
    lp->probtype = PROBTYPE_LP;
  }
  lp_free(env, &lp);
}

TEST_F(DrvTest, ThreadsAskedOfTheTeam) {
  param_set_int(env, ZRV_PARAM_THREADS, 8);
  Problem *lp = sized(2, 2);
  struct Case {
    const char *what;
    int32_t rule;
    int qp;
    int32_t count;
    int expected;
  };
  const Case cases[] = {
      {"primal or dual on an LP", ENTRY_THREADS_ONE_OR_QP, 0, 0, 1},
      {"primal or dual on a QP", ENTRY_THREADS_ONE_OR_QP, 1, 0, 8},
      {"barrier, network route, MIP", ENTRY_THREADS_MAX, 0, 0, 8},
      {"network problem", ENTRY_THREADS_ONE, 0, 0, 1},
      {"strong branching, 3 candidates", ENTRY_THREADS_CANDIDATES, 0, 3, 3},
      {"strong branching, 20 candidates", ENTRY_THREADS_CANDIDATES, 0, 20, 8},
      {"strong branching, no candidate", ENTRY_THREADS_CANDIDATES, 0, 0, 1},
      {"concurrent", ENTRY_THREADS_GENERAL, 0, 0, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    lp->probtype = c.qp ? PROBTYPE_QP : PROBTYPE_LP;
    OptimizerFrame f{};
    f.lp = lp;
    f.threads = c.rule;
    f.count = c.count;
    EXPECT_EQ(entry_frame_team_threads(env, &f), c.expected);
  }
  lp->probtype = PROBTYPE_LP;
  lp_free(env, &lp);
}

TEST_F(DrvTest, LimitStackBalancesOnEveryEntry) {
  Problem *lp = sized(3, 3);
  param_set_int(env, ZRV_PARAM_THREADS, 2);
  LimitMark before(env);
  const std::vector<std::pair<const char *, std::function<int()>>> calls = {
      {"lpopt", [&] { return ZRVlpopt(env, lp); }},
      {"primopt", [&] { return ZRVprimopt(env, lp); }},
      {"dualopt", [&] { return ZRVdualopt(env, lp); }},
      {"baropt", [&] { return ZRVbaropt(env, lp); }},
      {"hybbaropt", [&] { return ZRVhybbaropt(env, lp, 'p'); }},
      {"hybnetopt", [&] { return ZRVhybnetopt(env, lp, 'd'); }},
      {"mipopt", [&] { return ZRVmipopt(env, lp); }},
      {"qpopt", [&] { return ZRVqpopt(env, lp); }},
      {"concurrent", [&] {
         param_set_int(env, ZRV_PARAM_LPMETHOD, 6);
         int st = ZRVlpopt(env, lp);
         param_set_int(env, ZRV_PARAM_LPMETHOD, 0);
         return st;
       }},
  };
  for (auto &[name, call] : calls) {
    SCOPED_TRACE(name);
    call();
    EXPECT_TRUE(LimitMark(env) == before);
    EXPECT_EQ(env->clone_count, 0);
    EXPECT_EQ(env->current_lp, nullptr);
  }
  lp_free(env, &lp);
}

namespace {
struct PushFailure {
  Problem *lp;
  int status;
  LimitMark *inside_before;
  bool balanced;
};
int run_with_failing_push(Environment *env, void *p) {
  auto *c = static_cast<PushFailure *>(p);
  LimitMark before(env);
  BlockCache *cache = env->block_cache;
  env->block_cache = nullptr;  // the limit record cannot be had
  c->status = entry_primal_simplex(env, c->lp, nullptr);
  env->block_cache = cache;
  c->balanced = LimitMark(env) == before;
  return 0;
}
}  // namespace

TEST_F(DrvTest, FailedPushSkipsTheCoreAndIsUndoneByThePop) {
  Problem *lp = sized(3, 3);
  PushFailure c{lp, -1, nullptr, false};
  ASSERT_EQ(team_run(env, &c, run_with_failing_push, 2, 0, 0), 0);
  EXPECT_EQ(c.status, ZRVERR_NO_MEMORY);  // not the core's answer
  EXPECT_TRUE(c.balanced);
  lp_free(env, &lp);
}

TEST_F(DrvTest, ProfilingCodesSurroundTheMipAndTheNetworkProblem) {
  Problem *lp = sized(3, 3);
  ProfLog log;
  ASSERT_EQ(ZRVsetprofcallbackfunc(env, prof, &log), 0);
  ZRVmipopt(env, lp);
  ASSERT_EQ(log.codes, (std::vector<int>{0, 1}));
  EXPECT_EQ(log.current, (std::vector<Problem *>{lp, lp}));  // the trampoline's current problem
  EXPECT_EQ(env->current_lp, nullptr);  // put back afterwards

  // The network-problem entry issues 2 and 3 around its core (network
  // problems are not built yet: an opaque stand-in object is passed on).
  log = ProfLog{};
  alignas(16) unsigned char fake[64] = {};
  auto *net = reinterpret_cast<NetworkProblem *>(fake);
  EXPECT_NE(entry_network_optimizer(env, net, nullptr), 0);
  EXPECT_EQ(log.codes, (std::vector<int>{2, 3}));
  EXPECT_EQ(env->current_net, nullptr);
  EXPECT_EQ(entry_network_optimizer(env, nullptr, nullptr), ZRVERR_NO_PROBLEM);
  lp_free(env, &lp);
}

TEST_F(DrvTest, MipThreadCountOutlivesNoMipRun) {
  Problem *lp = sized(3, 3);
  ProfLog log;
  log.set_mip_threads = 7;  // what a MIP run leaves behind
  ASSERT_EQ(ZRVsetprofcallbackfunc(env, prof, &log), 0);
  param_set_int(env, MIP_THREADS, 3);
  ZRVmipopt(env, lp);
  EXPECT_EQ(param_int(env, MIP_THREADS), 3);
  EXPECT_EQ(log.codes, (std::vector<int>{0, 1}));
  // The QP switch with optimality target 3 runs the MIP the same way.
  log.codes.clear();
  param_set_int(env, ZRV_PARAM_OPTIMALITYTARGET, 3);
  ZRVqpopt(env, lp);
  EXPECT_EQ(param_int(env, MIP_THREADS), 3);
  EXPECT_EQ(log.codes, (std::vector<int>{0, 1}));
  // A failure before the MIP runs keeps it as well.
  EXPECT_EQ(ZRVmipopt(env, nullptr), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(param_int(env, MIP_THREADS), 3);
  lp_free(env, &lp);
}

namespace {
struct Nested {
  Problem *lp;
  ProfLog *log;
  int outer_depth;
};
int nested_mip(Environment *env, void *p) {
  auto *n = static_cast<Nested *>(p);
  n->outer_depth = env->team_depth;
  entry_mip_optimize(env, n->lp, nullptr);
  return 0;
}
}  // namespace

TEST_F(DrvTest, CallInsideATeamBuildsNoSecondTeam) {
  Problem *lp = sized(3, 3);
  ProfLog log;
  ASSERT_EQ(ZRVsetprofcallbackfunc(env, prof, &log), 0);
  Nested n{lp, &log, -1};
  ASSERT_EQ(team_run(env, &n, nested_mip, 2, 0, 0), 0);
  ASSERT_EQ(log.depth.size(), 2u);
  EXPECT_EQ(log.depth[0], n.outer_depth);  // the inner entry ran in the outer team
  // From outside, the entry builds its team: one level deeper than the host.
  log = ProfLog{};
  entry_mip_optimize(env, lp, nullptr);
  ASSERT_EQ(log.depth.size(), 2u);
  EXPECT_EQ(log.depth[0], 1);
  lp_free(env, &lp);
}

TEST_F(DrvTest, NetworkRouteFailsWithOneErrorLineAndWarnsForAQpOnlyOffPrimal) {
  Problem *lp = sized(3, 3);
  errors.clear();
  int st = ZRVhybnetopt(env, lp, 'x');  // not a method of the network route
  EXPECT_EQ(st, 1292);
  EXPECT_EQ(lines(errors), 1) << errors;
  // On a QP the route runs the QP simplex in primal mode; only a method code
  // other than primal draws the warning.
  lp->probtype = PROBTYPE_QP;
  const std::pair<int, bool> codes[] = {{100, true}, {'D', true}, {2, true}, {1, false}, {80, false}, {112, false}};
  for (auto [code, warned] : codes) {
    SCOPED_TRACE(code);
    warnings.clear();
    errors.clear();
    st = ZRVhybnetopt(env, lp, code);
    EXPECT_EQ(warnings.find("The method should be primal simplex for QP in ZRVhybnetopt.\n") != std::string::npos,
              warned);
    if (st) {
      EXPECT_EQ(lines(errors), 1) << errors;
    }
  }
  lp->probtype = PROBTYPE_LP;
  lp_free(env, &lp);
}

TEST_F(DrvTest, MethodSwitchesReachTheirEntries) {
  // Inside an informational callback only the barrier and the MIP entries
  // make the entry check (1804) themselves: it shows where a switch went.
  Problem *lp = sized(3, 3);
  param_set_int(env, ZRV_PARAM_THREADS, 1);
  struct Case {
    const char *what;
    bool qp_switch;
    int method, target;
    bool barrier_or_mip;
    bool negated;
  };
  const Case cases[] = {
      {"LP primal", false, 1, 0, false, false},   {"LP dual", false, 2, 0, false, false},
      {"LP network", false, 3, 0, false, true},   {"LP barrier", false, 4, 0, true, false},
      {"LP concurrent", false, 6, 0, false, true}, {"QP automatic is the barrier", true, 0, 0, true, false},
      {"QP primal", true, 1, 0, false, false},    {"QP dual", true, 2, 0, false, false},
      {"QP network", true, 3, 0, false, true},    {"QP barrier", true, 4, 0, true, false},
      {"QP as a MIP", true, 2, 3, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    param_set_int(env, c.qp_switch ? ZRV_PARAM_QPMETHOD : ZRV_PARAM_LPMETHOD, c.method);
    param_set_int(env, ZRV_PARAM_OPTIMALITYTARGET, c.target);
    env->callback_state = 1;
    int st = c.qp_switch ? entry_qp_optimize(env, lp, nullptr) : entry_lp_optimize(env, lp, nullptr);
    env->callback_state = 0;
    EXPECT_EQ(st == 1804, c.barrier_or_mip) << st;
    if (st) {
      EXPECT_EQ(st < 0, c.negated) << st;
    }
    param_set_int(env, ZRV_PARAM_QPMETHOD, 0);
    param_set_int(env, ZRV_PARAM_LPMETHOD, 0);
  }
  lp_free(env, &lp);
}

TEST_F(DrvTest, BadHandlesAndProblems) {
  Problem *lp = sized(3, 3);
  int st = 0;
  Environment *other = env_open(&st);
  ASSERT_NE(other, nullptr);
  Problem *foreign = lp_create_named(other, &st, "foreign");
  const std::vector<std::pair<const char *, std::function<int(ZRVENVptr, ZRVLPptr)>>> calls = {
      {"lpopt", [](ZRVENVptr e, ZRVLPptr p) { return ZRVlpopt(e, p); }},
      {"primopt", [](ZRVENVptr e, ZRVLPptr p) { return ZRVprimopt(e, p); }},
      {"dualopt", [](ZRVENVptr e, ZRVLPptr p) { return ZRVdualopt(e, p); }},
      {"baropt", [](ZRVENVptr e, ZRVLPptr p) { return ZRVbaropt(e, p); }},
      {"hybbaropt", [](ZRVENVptr e, ZRVLPptr p) { return ZRVhybbaropt(e, p, 0); }},
      {"hybnetopt", [](ZRVENVptr e, ZRVLPptr p) { return ZRVhybnetopt(e, p, 'p'); }},
      {"mipopt", [](ZRVENVptr e, ZRVLPptr p) { return ZRVmipopt(e, p); }},
      {"qpopt", [](ZRVENVptr e, ZRVLPptr p) { return ZRVqpopt(e, p); }},
      {"pivotin", [](ZRVENVptr e, ZRVLPptr p) { return ZRVpivotin(e, p, nullptr, 0); }},
      {"strongbranch", [](ZRVENVptr e, ZRVLPptr p) { return ZRVstrongbranch(e, p, nullptr, 0, nullptr, nullptr, 0); }},
  };
  for (auto &[name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(nullptr, lp), ZRVERR_NO_ENVIRONMENT);
    EXPECT_EQ(call(env, foreign), ZRVERR_NOT_MEMBER);
    errors.clear();
    EXPECT_EQ(call(env, nullptr), ZRVERR_NO_PROBLEM);
    EXPECT_EQ(lines(errors), 1) << errors;
  }
  lp_free(other, &foreign);
  env_close(&other);
  lp_free(env, &lp);
}

TEST_F(DrvTest, BarrierAndMipEntriesRefuseInsideAnInformationalCallbackBeforePushing) {
  Problem *lp = sized(3, 3);
  ProfLog log;
  ASSERT_EQ(ZRVsetprofcallbackfunc(env, prof, &log), 0);
  LimitMark before(env);
  env->callback_state = 1;
  EXPECT_EQ(entry_mip_optimize(env, lp, nullptr), 1804);
  EXPECT_EQ(entry_barrier(env, lp, nullptr), 1804);
  EXPECT_EQ(entry_barrier_crossover(env, lp, nullptr, 0), 1804);
  env->callback_state = 0;
  EXPECT_TRUE(log.codes.empty());  // the MIP never began
  EXPECT_TRUE(LimitMark(env) == before);
  lp_free(env, &lp);
}

TEST_F(DrvTest, ExplicitPivotsRefuseMipAndQuadraticProblems) {
  Problem *lp = sized(3, 3);
  int32_t rows[1] = {0};
  const std::pair<int32_t, int> kinds[] = {{PROBTYPE_MILP, 1017}, {PROBTYPE_QP, 1018}, {PROBTYPE_QCP, 1031}};
  for (auto [type, code] : kinds) {
    lp->probtype = type;
    EXPECT_EQ(entry_pivot_rows_in(env, lp, rows, 1), code);
    EXPECT_EQ(entry_pivot_columns_out(env, lp, rows, 1), code);
  }
  lp->probtype = PROBTYPE_LP;
  lp_free(env, &lp);
}
