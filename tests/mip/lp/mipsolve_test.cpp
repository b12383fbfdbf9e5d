// The MIP LP solve: the outcomes of its edge cases on small hand-solved LPs
// and on MIPLIB relaxations, the parameters back as they were after every
// path, and an LP whose bounds changed since its last solve solved again.
#include "mip/lp/lp_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../relaxation.h"
#include "alloc_failure.h"
#include "lp/optimizer_entries.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "param_bytes.h"
#include "runtime/callbacks.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// What the optimizer runs inside one call saw: the profile callback hears
// code 2 once from the solve itself and once per simplex run after it.
struct Seen {
  // Counts the code 2 notes, including the first one, so it runs one ahead of the vectors below.
  int begins = 0;
  // The vectors grow together, one entry per optimizer run, so index i in each of them belongs to
  // run i.
  std::vector<int32_t> reduce, preind, advind;
  std::vector<int64_t> itlim;
  std::vector<double> objulim, objllim;
  std::vector<int32_t> simdisplay, crossalg, bar_ordering, bar_dense;
  std::vector<double> bar_shift;
};

// Reads the parameters while the run is starting, which is the one moment the solve's temporary
// settings are visible; after the call they have been put back.
int on_profile(Environment *env, int code, void *handle) {
  auto *seen = static_cast<Seen *>(handle);
  if (code != 2) return 0;
  // A dual simplex followed by a primal simplex gives three notes and two entries.
  if (seen->begins++ == 0) return 0;  // the solve's own note
  seen->reduce.push_back(param_int(env, ZRV_PARAM_REDUCE));
  seen->preind.push_back(param_int(env, ZRV_PARAM_PREIND));
  seen->advind.push_back(param_int(env, ZRV_PARAM_ADVIND));
  seen->itlim.push_back(param_long(env, ZRV_PARAM_ITLIM));
  seen->objulim.push_back(param_dbl(env, ZRV_PARAM_OBJULIM));
  seen->objllim.push_back(param_dbl(env, ZRV_PARAM_OBJLLIM));
  seen->simdisplay.push_back(param_int(env, ZRV_PARAM_SIMDISPLAY));
  seen->crossalg.push_back(param_int(env, ZRV_PARAM_BARCROSSALG));
  seen->bar_ordering.push_back(param_int(env, 3030));
  seen->bar_dense.push_back(param_int(env, 3015));
  seen->bar_shift.push_back(param_dbl(env, 3032));
  return 0;
}

// What one call delivered. The starting values are ones a solve would not produce here, so an
// output that was never written can be told from a written one.
struct Outcome {
  int status = -1;
  LpStatusRecord rec{-7, -7};
  double obj = 12345;
  std::vector<double> x;
  int64_t iterations = 0;
  int64_t ticks = 0;
  Seen seen;
  // Any of the vectors would do, as on_profile appends to all of them for each run.
  int runs() const { return static_cast<int>(seen.reduce.size()); }
};

// Must equal the initial Outcome::obj, because the tests compare the two exactly to show that no
// objective was delivered.
constexpr double kUntouched = 12345;
constexpr double kInf = 1e20;

// A user solve callback the control record names (never called: the hook
// stands for it).
int no_callback(ZRVENVptr, void *, int, void *, int *) { return 0; }

// Hooks a test installs: what they were called with.
int kappa_calls = 0;
// The status answer_slack hands back, chosen by the test before the solve.
int slack_answer = 0;
int slack_calls = 0;
// The hooks are plain function pointers, so they report through globals that SetUp clears.
void count_kappa(Environment *, int32_t, MipKappaStats *, Problem *) { ++kappa_calls; }
int answer_slack(Environment *, Problem *, const char *, double) {
  ++slack_calls;
  return slack_answer;
}

// Works with two problems: lp carries the MIP records, and node is a separate LP that is actually
// solved. mip_solve_lp gets the record and MIP data of the first together with the second.
class MipSolveLpTest : public MipTest {
 protected:
  ZRVLPptr node = nullptr;  // the LP the solve works on
  // The column types go to the solve as an argument. They are not stored in node, which therefore
  // stays a plain LP.
  std::vector<char> ctype;

  void SetUp() override {
    MipTest::SetUp();
    // The MIP whose records the solve reads: two integer columns.
    add_cols(2);
    char types[] = {'I', 'I'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    // Globals outlive the fixture object, so counts left by the previous test or table row must
    // go.
    kappa_calls = slack_calls = slack_answer = 0;
    installed_hooks = mip_lp_solve_hooks;
    // With all hooks empty, a test meets only those it installs itself.
    mip_lp_solve_hooks = {};
  }
  // The owners' hooks come back after each test, so that later tests of
  // the same program see the library as installed.
  MipLpSolveHooks installed_hooks{};
  // Tests that loop over a table call this themselves before building anything, so it has to cope
  // with a missing node and with records that were never made.
  void TearDown() override {
    mip_lp_solve_hooks = installed_hooks;
    if (node) ZRVfreeprob(env, &node);
    if (lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, 2, nullptr);
    MipTest::TearDown();
  }
  // The run's records, made after the parameters they read were set.
  MipSolveRecord *records() {
    // Later calls return the same record, so counters that a test set by hand are still there when
    // solve_lp asks for it.
    if (lp->mip && lp->mip->solve) return lp->mip->solve;
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    EXPECT_EQ(lp_mip_record_ensure(env, lp), 0);
    EXPECT_EQ(mip_control_create(env, lp), 0);
    EXPECT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    return lp->mip ? lp->mip->solve : nullptr;
  }
  // A small LP: two columns in [0, ub], the given rows (coefficients of
  // both columns, sense, rhs).
  struct Row {
    // Stands for a * x + b * y, compared with rhs by sense.
    double a, b;
    char sense;
    double rhs;
  };
  // Builds node row by row and keeps the types in the fixture. An objsense of 1 minimises and -1
  // maximises.
  void make_node(int objsense, std::vector<double> obj, std::vector<Row> rows, double ub = 10,
                 std::vector<char> types = {'I', 'I'}) {
    int st = 0;
    node = ZRVcreateprob(env, &st, "node");
    ASSERT_NE(node, nullptr);
    std::vector<double> lb(2, 0.0), ubs(2, ub);
    ASSERT_EQ(ZRVnewcols(env, node, 2, obj.data(), lb.data(), ubs.data(), nullptr, nullptr), 0);
    // The row is taken by copy because ZRVaddrows is given the addresses of its sense and
    // right-hand side.
    for (Row r : rows) {
      int beg = 0, ind[2] = {0, 1};
      double val[2] = {r.a, r.b};
      ASSERT_EQ(ZRVaddrows(env, node, 0, 1, 2, &r.rhs, &r.sense, &beg, ind, val, nullptr, nullptr), 0);
    }
    ASSERT_EQ(ZRVchgobjsen(env, node, objsense), 0);
    ctype = types;
  }
  // The hand-solved LP: max x + y, x + 2y <= 4, 3x + y <= 6: 2.8 at (1.6, 1.2).
  void make_small(int objsense = -1) {
    // Minimising uses the negated costs, so both senses have the same solution and the same value
    // of -2.8 in minimisation form.
    const double s = objsense == -1 ? 1.0 : -1.0;
    make_node(objsense, {s, s}, {{1, 2, 'L', 4}, {3, 1, 'L', 6}});
  }
  // Unbounded: min -x - y, x - y <= 1.
  void make_unbounded() { make_node(1, {-1, -1}, {{1, -1, 'L', 1}}, kInf); }

  // Runs one solve with the profile callback attached and checks that the parameters come back. A
  // nonzero fail_nth makes that allocation of the solve fail.
  Outcome solve_lp(int alg, bool with_ctype = true, MipLpContext *ctx = nullptr, int64_t fail_nth = 0) {
    Outcome o;
    // The records are made before the snapshot and before a failing allocation is armed, so that
    // neither touches their creation.
    MipSolveRecord *rec = records();
    EXPECT_NE(rec, nullptr);
    o.x.assign(2, -1);
    env_set_prof_callback(env, on_profile, &o.seen);
    // The whole parameter set is compared byte for byte, so a setting that is not put back shows
    // up on error paths as well.
    const std::vector<unsigned char> before = parameter_bytes(env);
    {
      // The injected failure is confined to this block; the comparison of the parameters below
      // allocates too and must not meet it.
      std::unique_ptr<FailAllocation> fail(fail_nth ? new FailAllocation(fail_nth) : nullptr);
      o.status = mip_solve_lp(env, rec, node, lp->mip, ctx, with_ctype ? ctype.data() : nullptr, alg, &o.rec,
                              &o.iterations, &o.ticks, &o.obj, o.x.data());
      // Without this check a solve that made too few allocations would pass without having seen a
      // failure.
      if (fail) EXPECT_TRUE(fail->fired());
    }
    EXPECT_TRUE(before == parameter_bytes(env)) << "a parameter changed";
    // The callback's handle points at the local Outcome, so it has to be detached before that
    // object goes away.
    env_set_prof_callback(env, nullptr, nullptr);
    return o;
  }
  int solstat() { return ZRVgetstat(env, node); }
  // The node LP becomes a quadratically constrained problem: x^2 <= 10
  // where quadratic constraints can be added; else only its type is set
  // (the refusals read no more than the type).
  void add_quadratic_constraint() {
    // Row and column index are both 0 and the coefficient is 1, which makes the single term x * x.
    int q = 0;
    double v = 1;
    if (ZRVaddqconstr(env, node, 0, 1, 10.0, 'L', nullptr, nullptr, &q, &q, &v, "q") != 0) node->probtype = 10;
    // A refused ZRVaddqconstr may have left a message, which is not part of what the case checks.
    errors.clear();
    ASSERT_EQ(ZRVgetprobtype(env, node), 10);
  }
  // Reads the stored cutoff, so tests can compare exactly with the number the solve itself used.
  double cutoff() { return incumbent_get_cutoff(env, records()->incumbent); }
};

// ---------------------------------------------------------------------------
// The edge cases, one row each: the set-up, the algorithm code, the checks.
class MipSolveLpCases : public MipSolveLpTest {
 public:
  using MipSolveLpTest::add_quadratic_constraint;
  using MipSolveLpTest::ctype;
  using MipSolveLpTest::cutoff;
  using MipSolveLpTest::make_node;
  using MipSolveLpTest::make_small;
  using MipSolveLpTest::make_unbounded;
  using MipSolveLpTest::node;
  using MipSolveLpTest::records;
  using MipSolveLpTest::solstat;
  using MipSolveLpTest::solve_lp;
  using MipTest::env;
  // Lets the table's lambdas reach lp, which they need to set the budget in the control record.
  ZRVLPptr mipproblem() { return lp; }
};

// One row of the table. setup builds the LP and sets parameters and hooks, then the solve runs
// with alg, and check reads the outcome and the LP left behind.
struct EdgeCase {
  const char *name;
  std::function<void(MipSolveLpCases *, Environment *)> setup;
  int alg;
  std::function<void(MipSolveLpCases *, const Outcome &)> check;
};

// A failed assertion leaves just this helper, not the calling lambda; the test loop looks for it
// after the setup.
void set_int(Environment *env, int num, int v) { ASSERT_EQ(param_set_int(env, num, v), 0); }

// The table is built once and its lambdas capture nothing, so what a row needs comes in through
// the fixture pointer.
const std::vector<EdgeCase> &edge_cases() {
  static const std::vector<EdgeCase> cases = {
      {"optimal LP delivered, not solved again",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         // Solving node beforehand gives it an optimal status and solution, which the solve is
         // then expected to hand out as they are.
         ASSERT_EQ(ZRVdualopt(env, t->node), 0);
         mip_lp_solve_hooks.kappa_record_lp = count_kappa;
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         EXPECT_EQ(o.runs(), 0);
         EXPECT_NEAR(o.obj, -2.8, 1e-9);
         EXPECT_NEAR(o.x[0], 1.6, 1e-9);
         EXPECT_NEAR(o.x[1], 1.2, 1e-9);
         EXPECT_EQ(o.iterations, 0);
         // The kappa hook is called for a delivered solution too, although no optimizer ran.
         EXPECT_EQ(kappa_calls, 1);
       }},
      {"code 7 runs no optimizer", [](MipSolveLpCases *t, Environment *) { t->make_small(); }, 7,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         EXPECT_EQ(o.runs(), 0);
         // Success without a solution: the status is 0, yet the objective is left alone and the LP
         // has no status.
         EXPECT_EQ(o.obj, kUntouched);
         EXPECT_EQ(o.rec.code, 0);
         EXPECT_EQ(o.rec.method, -1);
         EXPECT_EQ(t->solstat(), 0);
       }},
      {"hidden 2123: a free integer column skips the solve",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         set_int(env, 2123, 1);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         EXPECT_EQ(o.runs(), 0);
         // Both integer columns still have the range [0, 10], so nothing is run and an objective
         // of -1e37 is delivered, a bound that excludes no node.
         EXPECT_EQ(o.obj, -1e37);
         EXPECT_EQ(t->solstat(), 0);
       }},
      {"hidden 2123: every integer column fixed, solved",
       [](MipSolveLpCases *t, Environment *env) {
         auto *c = t;
         c->make_small();
         // The two changes set the lower and the upper bound of column 0 to 1.
         int idx[2] = {0, 0};
         char lu[2] = {'L', 'U'};
         double v[2] = {1, 1};
         ASSERT_EQ(ZRVchgbds(env, c->node, 2, idx, lu, v), 0);
         // Column 1 becomes continuous, so its open range no longer counts against the solve.
         c->ctype = {'I', 'C'};
         set_int(env, 2123, 1);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *, const Outcome &o) {
         // Only column 0 is integer here; x = 1 leaves y = 1.5.
         EXPECT_EQ(o.status, 0);
         EXPECT_EQ(o.runs(), 1);
         // With x = 1 the first row gives y <= 1.5 and the second y <= 3, so the value is -(1 +
         // 1.5).
         EXPECT_NEAR(o.obj, -2.5, 1e-9);
       }},
      {"unbounded or infeasible with REDUCE 3: once more with 1",
       [](MipSolveLpCases *t, Environment *) {
         // Column y is empty with cost -1 and no upper bound (dual
         // infeasible); the row x <= -1 cannot hold (primal infeasible).
         t->make_node(1, {0, -1}, {{1, 0, 'L', -1}}, kInf);
       },
       MIP_LP_ALG_PRIMAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         // Fatal, because the next lines index the entries of both runs.
         ASSERT_EQ(o.runs(), 2);
         EXPECT_EQ(o.seen.reduce[0], 3);
         EXPECT_EQ(o.seen.reduce[1], 1);
         // The second run settles the ambiguous answer: x >= 0 and x <= -1 contradict each other,
         // so the LP is infeasible.
         EXPECT_EQ(t->solstat(), 3);
       }},
      {"unbounded or infeasible with REDUCE 1: not solved again",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_node(1, {0, -1}, {{1, 0, 'L', -1}}, kInf);
         // The retry would use this very setting, so it could learn nothing new and is left out.
         set_int(env, ZRV_PARAM_REDUCE, 1);
       },
       MIP_LP_ALG_PRIMAL,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         EXPECT_EQ(o.runs(), 1);
       }},
      {"dual unbounded: the primal simplex once",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_unbounded();
         set_int(env, ZRV_PARAM_PREIND, 0);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         // The dual simplex comes first and the primal simplex second; the method, the status and
         // the record all describe the second run.
         EXPECT_EQ(o.runs(), 2);
         EXPECT_EQ(ZRVgetmethod(t->env, t->node), 1);
         EXPECT_EQ(t->solstat(), 2);
         // An unbounded LP delivers -1e37 as its objective instead of leaving the output alone.
         EXPECT_EQ(o.obj, -1e37);
         EXPECT_EQ(o.rec.code, 2);
         EXPECT_EQ(o.rec.method, 1);
       }},
      {"primal unbounded: not solved again",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_unbounded();
         set_int(env, ZRV_PARAM_PREIND, 0);
       },
       MIP_LP_ALG_PRIMAL,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         // The primal simplex has already given the answer that the extra run would look for.
         EXPECT_EQ(o.runs(), 1);
         EXPECT_EQ(o.obj, -1e37);
       }},
      {"budget 100 with 120 counted: iteration limit 0, then 204",
       [](MipSolveLpCases *t, Environment *env) {
         auto *c = t;
         c->make_small();
         set_int(env, ZRV_PARAM_PREIND, 0);
         // The record is created here so that its counter can be set; solve_lp picks up the same
         // one.
         MipSolveRecord *rec = c->records();
         c->mipproblem()->mip->control->it_budget = 100;
         rec->counters.lp_iterations = 120;
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION);
         ASSERT_EQ(o.runs(), 1);
         // 100 - 120 is negative, so the limit passed on is 0 and the optimizer still starts once,
         // only to stop at once.
         EXPECT_EQ(o.seen.itlim[0], 0);
         EXPECT_EQ(t->solstat(), 10);
       }},
      {"iteration limit of the user: not a budget stop",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         set_int(env, ZRV_PARAM_PREIND, 0);
         // The LP stops on an iteration limit as in the previous case, but no budget was set, so
         // the call succeeds and the record alone carries the 10.
         ASSERT_EQ(param_set_long(env, ZRV_PARAM_ITLIM, 0), 0);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         EXPECT_EQ(o.rec.code, 10);
       }},
      {"a failure of the slack adjustment is a note",
       [](MipSolveLpCases *t, Environment *) {
         t->make_small();
         mip_lp_solve_hooks.slack_adjust_lp = answer_slack;
         slack_answer = -1217;
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(slack_calls, 1);
         EXPECT_EQ(o.status, 0);
         // The record holds the code without its sign. The solve goes on after the failure and
         // still delivers the optimum.
         EXPECT_EQ(o.rec.code, 1217);
         EXPECT_EQ(o.rec.method, -1);
         EXPECT_NEAR(o.obj, -2.8, 1e-9);
       }},
      {"out of memory in the slack adjustment stays an error",
       [](MipSolveLpCases *t, Environment *) {
         t->make_small();
         mip_lp_solve_hooks.slack_adjust_lp = answer_slack;
         slack_answer = 1001;
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *, const Outcome &o) {
         // Here the hook's status ends the solve: it is returned, the record stays clear and no
         // objective is written.
         EXPECT_EQ(o.status, 1001);
         EXPECT_EQ(o.rec.code, 0);
         EXPECT_EQ(o.obj, kUntouched);
       }},
      {"maximisation: objective in minimisation form", [](MipSolveLpCases *t, Environment *) { t->make_small(-1); },
       MIP_LP_ALG_PRIMAL,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         // The LP's own maximum is +2.8; the solve turns the sign so that callers can always
         // minimise.
         EXPECT_NEAR(o.obj, -2.8, 1e-9);
         EXPECT_GT(o.iterations, 0);
         EXPECT_GT(o.ticks, 0);
       }},
      {"minimisation of the same LP", [](MipSolveLpCases *t, Environment *) { t->make_small(1); }, MIP_LP_ALG_AUTO,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         EXPECT_NEAR(o.obj, -2.8, 1e-9);
       }},
      {"objective limit with hidden 2114: the cutoff is the objective",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small(1);
         // The cutoff of -3 is better than the optimum of -2.8, so the dual simplex passes the
         // limit before it gets there.
         ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_CUTUP, -3.0), 0);
         set_int(env, 2114, 1);
         set_int(env, ZRV_PARAM_PREIND, 0);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         ASSERT_EQ(o.runs(), 1);
         // The stored cutoff may differ slightly from the parameter, hence the tolerance here and
         // the exact comparisons with the stored value below.
         EXPECT_NEAR(t->cutoff(), -3.0, 1e-6);
         EXPECT_EQ(o.seen.objulim[0], t->cutoff());
         EXPECT_EQ(t->solstat(), 12);
         // The LP stopped short of an optimum, so the cutoff stands in as the objective.
         EXPECT_EQ(o.obj, t->cutoff());
       }},
      {"objective limit without hidden 2114: no objective",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small(1);
         ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_CUTUP, -3.0), 0);
         set_int(env, ZRV_PARAM_PREIND, 0);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         EXPECT_EQ(t->solstat(), 12);
         // The same stop with status 12, but without the hidden parameter the caller gets no
         // number and must go by the LP status.
         EXPECT_EQ(o.obj, kUntouched);
         EXPECT_EQ(o.rec.code, 0);
       }},
      {"maximisation: the cutoff bounds the objective from below",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small(-1);
         ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_CUTUP, -3.0), 0);
         set_int(env, 2114, 1);
         set_int(env, ZRV_PARAM_PREIND, 0);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         ASSERT_EQ(o.runs(), 1);
         // A cutoff of about -3 in minimisation form means that a maximum below 3 is of no use, so
         // the negated cutoff becomes the lower limit.
         EXPECT_EQ(o.seen.objllim[0], -t->cutoff());
         // The upper limit stays at 1e75; setting it to the cutoff would stop this LP in the wrong
         // direction.
         EXPECT_EQ(o.seen.objulim[0], 1e75);
         EXPECT_EQ(t->solstat(), 12);
         EXPECT_EQ(o.obj, t->cutoff());
       }},
      {"hidden 2088: a cold start",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small(1);
         set_int(env, 2088, 1);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         ASSERT_EQ(o.runs(), 1);
         // The start from an existing basis is switched off for the run alone; solve_lp checks
         // that the parameter is back.
         EXPECT_EQ(o.seen.advind[0], 0);
         EXPECT_NEAR(o.obj, -2.8, 1e-9);
       }},
      {"budget with an offset: the limit is what remains",
       [](MipSolveLpCases *t, Environment *) {
         t->make_small();
         MipSolveRecord *rec = t->records();
         t->mipproblem()->mip->control->it_budget = 50;
         // The offset is taken off the count before it is held against the budget: 50 - (60 - 30)
         // = 20.
         t->mipproblem()->mip->control->it_offset = 30;
         rec->counters.lp_iterations = 60;
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         ASSERT_EQ(o.runs(), 1);
         EXPECT_EQ(o.seen.itlim[0], 20);
         EXPECT_NEAR(o.obj, -2.8, 1e-9);
       }},
      {"display level 5: the sub-LP displays the run saved",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         set_int(env, ZRV_PARAM_SIMDISPLAY, 0);
         set_int(env, ZRV_PARAM_MIPDISPLAY, 5);
         // The hook fills in the first of the four displays, which the check below finds in the
         // simplex display.
         mip_lp_solve_hooks.saved_sub_displays = [](Environment *, int32_t out[4]) { out[0] = 2; };
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *, const Outcome &o) {
         ASSERT_EQ(o.runs(), 1);
         EXPECT_EQ(o.seen.simdisplay[0], 2);
       }},
      {"display level 4: the sub-LP displays stay off",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         set_int(env, ZRV_PARAM_SIMDISPLAY, 0);
         set_int(env, ZRV_PARAM_MIPDISPLAY, 4);
         mip_lp_solve_hooks.saved_sub_displays = [](Environment *, int32_t out[4]) { out[0] = 2; };
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *, const Outcome &o) {
         ASSERT_EQ(o.runs(), 1);
         // The hook offers 2 as before, but at this level the parameter keeps its 0.
         EXPECT_EQ(o.seen.simdisplay[0], 0);
       }},
      {"barrier: its settings hold during the run",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         // A value that differs from the one the barrier run uses, so the check shows that the
         // user's setting is overridden.
         set_int(env, ZRV_PARAM_REDUCE, 2);
       },
       MIP_LP_ALG_BARRIER,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         // Other optimizer runs may follow the barrier, so the count is a lower bound and the
         // checks read the first entry.
         ASSERT_GE(o.runs(), 1);
         EXPECT_EQ(o.seen.reduce[0], 3);
         EXPECT_EQ(o.seen.preind[0], 1);
         EXPECT_EQ(o.seen.advind[0], 0);
         EXPECT_EQ(o.seen.bar_shift[0], 0.01);
         EXPECT_EQ(o.seen.bar_ordering[0], 1);
         EXPECT_EQ(o.seen.bar_dense[0], 3);
         EXPECT_NEAR(o.obj, -2.8, 1e-7);
       }},
      {"barrier from a held basis: one dual iteration first",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         // Both rows are basic and both columns sit at their lower bound, so the LP holds the
         // basis of x = y = 0.
         int cstat[2] = {0, 0}, rstat[2] = {1, 1};
         ASSERT_EQ(ZRVcopybase(env, t->node, cstat, rstat), 0);
       },
       MIP_LP_ALG_BARRIER,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         ASSERT_GE(o.runs(), 2);
         // The first run is the dual simplex held to one iteration; the limit must be gone again
         // for the run that follows.
         EXPECT_EQ(o.seen.itlim[0], 1);
         EXPECT_NE(o.seen.itlim[1], 1);
         EXPECT_NEAR(o.obj, -2.8, 1e-7);
       }},
      {"quadratic constraints: the dual simplex is refused",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         t->add_quadratic_constraint();
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *, const Outcome &o) {
         // The refusal comes before any optimizer starts, so neither a run nor an objective is
         // seen.
         EXPECT_EQ(o.status, 1031);
         EXPECT_EQ(o.runs(), 0);
         EXPECT_EQ(o.obj, kUntouched);
       }},
      {"quadratic constraints: the barrier with a crossover is refused",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         t->add_quadratic_constraint();
         // The crossover is what gets the barrier refused here, so the parameter has to be set for
         // the case to mean anything.
         set_int(env, ZRV_PARAM_BARCROSSALG, 1);
       },
       MIP_LP_ALG_BARRIER,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 1031);
         EXPECT_EQ(o.runs(), 0);
       }},
      {"the LP callback stops the solve: aborted, 114",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         set_int(env, ZRV_PARAM_PREIND, 0);
         env_set_lp_callback(
             env, [](Environment *, void *, int, void *) { return 1; }, nullptr);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         // The callback is removed before the checks, so a failing expectation cannot leave it
         // installed.
         env_set_lp_callback(t->env, nullptr, nullptr);
         EXPECT_EQ(o.status, ZRV_MIP_ABORTED_NO_SOLUTION);
         EXPECT_EQ(t->solstat(), 13);
         EXPECT_EQ(o.obj, kUntouched);
       }},
      {"deterministic time limit 0: 132",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         set_int(env, ZRV_PARAM_PREIND, 0);
         // A limit of 0 is used up from the start, which makes the stop independent of the speed
         // of the machine.
         ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_DETTILIM, 0.0), 0);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION);
         EXPECT_EQ(t->solstat(), 25);
       }},
      {"time limit 0: 108",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         set_int(env, ZRV_PARAM_PREIND, 0);
         ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_TILIM, 0.0), 0);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, ZRV_MIP_TIME_LIMIT_NO_SOLUTION);
         // The LP status tells the two time limits apart, 11 here and 25 for the deterministic
         // one.
         EXPECT_EQ(t->solstat(), 11);
       }},
  };
  return cases;
}

TEST_F(MipSolveLpCases, EdgeCases) {
  for (const EdgeCase &c : edge_cases()) {
    SCOPED_TRACE(c.name);
    // A fresh MIP, LP and parameter set per case.
    TearDown();
    // The loop leaves the last SetUp open, and the TearDown that the test framework calls
    // afterwards closes it.
    SetUp();
    // The setup comes before solve_lp because the records take over parameters such as the cutoff
    // when they are made.
    c.setup(this, env);
    // A setup that failed leaves an LP that is not the intended one, so the remaining rows are
    // given up as well.
    if (HasFatalFailure()) return;
    Outcome o = solve_lp(c.alg);
    c.check(this, o);
  }
}

// An optimizer that runs out of memory: the failure stays an error, printed
// once, and the parameters are back.
TEST_F(MipSolveLpTest, OutOfMemoryInTheOptimizerIsAnError) {
  make_small();
  // The very first allocation inside the solve fails.
  Outcome o = solve_lp(MIP_LP_ALG_DUAL, true, nullptr, 1);
  EXPECT_EQ(o.status, -1001);
  EXPECT_EQ(o.rec.code, 0);
  EXPECT_EQ(o.obj, kUntouched);
  // One line only: the failure is passed upward without each level printing it again.
  EXPECT_EQ(error_lines(), 1) << errors;
}

TEST_F(MipSolveLpTest, MissingRecordsAreRefused) {
  make_small();
  MipSolveRecord *rec = records();
  double obj = kUntouched;
  // Each of the four calls leaves out one required argument and passes the rest, so the error code
  // names the missing one.
  EXPECT_EQ(mip_solve_lp(nullptr, rec, node, lp->mip, nullptr, nullptr, 2, nullptr, nullptr, nullptr, &obj, nullptr),
            ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(mip_solve_lp(env, nullptr, node, lp->mip, nullptr, nullptr, 2, nullptr, nullptr, nullptr, &obj, nullptr),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_solve_lp(env, rec, node, nullptr, nullptr, nullptr, 2, nullptr, nullptr, nullptr, &obj, nullptr),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_solve_lp(env, rec, nullptr, lp->mip, nullptr, nullptr, 2, nullptr, nullptr, nullptr, &obj, nullptr),
            ZRVERR_NO_PROBLEM);
  // The refusals come before any work, so neither the objective nor the LP's status has changed.
  EXPECT_EQ(obj, kUntouched);
  EXPECT_EQ(ZRVgetstat(env, node), 0);
  // Without any output or record the LP is still solved.
  EXPECT_EQ(mip_solve_lp(env, rec, node, lp->mip, nullptr, nullptr, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVgetstat(env, node), 1);
  // The user's solve callback is shown node LPs, which come with their
  // callback context; a solve without one (a heuristic's own) is the
  // library's, callback or not.
  ASSERT_EQ(chg_bds(env, node, 1, std::vector<int32_t>{0}.data(), "U", std::vector<double>{0.5}.data()), 0);
  // A callback is named while the context argument below stays null, and the solve must then run
  // by itself.
  lp->mip->control->solve_cb = no_callback;
  EXPECT_EQ(mip_solve_lp(env, rec, node, lp->mip, nullptr, nullptr, 2, nullptr, nullptr, nullptr, &obj, nullptr), 0);
  lp->mip->control->solve_cb = nullptr;
  EXPECT_EQ(ZRVgetstat(env, node), 1);
  // The changed bound of 0.5 on x leaves y = 1.75, so the LP has a new optimum and had to be
  // solved for it.
  EXPECT_NE(obj, kUntouched);
}

// An LP solved to optimality whose bounds or rows change afterwards is
// solved again, whichever way they changed: a bound change, a node bound
// load, a single bound set by the MIP, a new row; so is an LP whose status
// outlived its solution values.
TEST_F(MipSolveLpTest, ChangedBoundsAreSolvedAgain) {
  // The lambdas read the fixture's node when they are called, so each edit reaches the LP built in
  // its own turn of the loop.
  struct Edit {
    const char *name;
    std::function<void()> apply;
    double expected;  // hand-solved optimum in minimisation form
  };
  const std::vector<Edit> edits = {
      {"bound change: y <= 0.5",
       [this] {
         // With y = 0.5 the second row allows x = 5.5 / 3 = 11/6, and 11/6 + 1/2 = 7/3.
         int j = 1;
         char u = 'U';
         double v = 0.5;
         ASSERT_EQ(ZRVchgbds(env, node, 1, &j, &u, &v), 0);
       },
       -7.0 / 3.0},
      {"node bound load: y <= 0.5",
       [this] {
         double lower[2] = {0, 0}, upper[4] = {10, 0.5, 1e20, 1e20};
         mipdata_load_node_bounds(env, node, 2, lower, upper);
       },
       -7.0 / 3.0},
      {"new row: x + y <= 2",
       [this] {
         // The new row cuts off the old optimum, where x + y = 2.8, and is itself the binding
         // limit.
         double rhs = 2, val[2] = {1, 1};
         char sense = 'L';
         int beg = 0, ind[2] = {0, 1};
         ASSERT_EQ(ZRVaddrows(env, node, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
       },
       -2.0},
      {"solution values dropped, status kept", [this] { node->solution->present = 0; }, -2.8},
      {"integer upper bound: y <= 0", [this] { mipdata_set_col_ub(env, node, 1, 0); }, -2.0},
      {"node bound load: x >= 1.8, so y = 0.6",
       [this] {
         double lower[2] = {1.8, 0}, upper[4] = {10, 10, 1e20, 1e20};
         mipdata_load_node_bounds(env, node, 2, lower, upper);
       },
       -2.4},
  };
  for (const Edit &e : edits) {
    SCOPED_TRACE(e.name);
    TearDown();
    // Each edit starts from a new LP, as the expected values hold for one change at a time.
    SetUp();
    make_small();
    // This solve leaves an optimal status behind, which the second one would simply deliver if it
    // missed the change.
    Outcome first = solve_lp(MIP_LP_ALG_DUAL);
    ASSERT_EQ(first.status, 0);
    ASSERT_NEAR(first.obj, -2.8, 1e-9);
    e.apply();
    Outcome again = solve_lp(MIP_LP_ALG_DUAL);
    EXPECT_EQ(again.status, 0);
    // Exactly one run: none would mean that the old solution was handed out, two that a retry was
    // made without need.
    EXPECT_EQ(again.runs(), 1);
    EXPECT_NEAR(again.obj, e.expected, 1e-9);
    // A cold solve of a copy agrees.
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, node, &st);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(ZRVdualopt(env, copy), 0);
    double cold = 0;
    ASSERT_EQ(ZRVgetobjval(env, copy, &cold), 0);
    // The copy reports the maximum in its own sense, hence the change of sign.
    EXPECT_NEAR(again.obj, -cold, 1e-9);
    ZRVfreeprob(env, &copy);
  }
}

// Delivering an LP that is already optimal allocates nothing: the guard of
// the parameters lives on the stack.
TEST_F(MipSolveLpTest, DeliveringAnOptimalLpAllocatesNothing) {
  make_small();
  // The records are made outside the measured call, as they allocate.
  MipSolveRecord *rec = records();
  ASSERT_EQ(ZRVdualopt(env, node), 0);
  double obj = 0, x[2] = {0, 0};
  LpStatusRecord stat{};
  int64_t its = 0, ticks = 0;
  int st = -1;
  // mip_solve_lp is called directly with outputs on the stack, because solve_lp allocates vectors
  // and a snapshot of its own.
  const int64_t made = allocations_made([&] {
    st = mip_solve_lp(env, rec, node, lp->mip, nullptr, ctype.data(), MIP_LP_ALG_DUAL, &stat, &its, &ticks, &obj, x);
  });
  EXPECT_EQ(st, 0);
  EXPECT_NEAR(obj, -2.8, 1e-9);
  EXPECT_EQ(made, 0);
}

// A warm re-solve after a bound change allocates what the dual simplex
// allocates on a twin LP, nothing more.
TEST_F(MipSolveLpTest, ResolveAddsNoAllocationToTheOptimizers) {
  make_small();
  MipSolveRecord *rec = records();
  ASSERT_EQ(ZRVdualopt(env, node), 0);
  int st = 0;
  // The twin takes the same steps as node up to the measurement, so that both dual simplex runs
  // start from the same situation.
  ZRVLPptr twin = ZRVcloneprob(env, node, &st);
  ASSERT_NE(twin, nullptr);
  // The clone is solved as well, so both hold an optimal basis before the bound changes.
  ASSERT_EQ(ZRVdualopt(env, twin), 0);
  int j = 1;
  char u = 'U';
  double v = 0.5;
  ASSERT_EQ(ZRVchgbds(env, node, 1, &j, &u, &v), 0);
  ASSERT_EQ(ZRVchgbds(env, twin, 1, &j, &u, &v), 0);
  double obj = 0, x[2] = {0, 0};
  LpStatusRecord stat{};
  int64_t its = 0, ticks = 0;
  const int64_t solve = allocations_made([&] {
    st = mip_solve_lp(env, rec, node, lp->mip, nullptr, ctype.data(), MIP_LP_ALG_DUAL, &stat, &its, &ticks, &obj, x);
  });
  // The optimizer's entry is called on the twin without the MIP layer, which gives the number to
  // compare with.
  const int64_t direct = allocations_made([&] { EXPECT_EQ(entry_dual_simplex(env, twin, nullptr), 0); });
  EXPECT_EQ(st, 0);
  EXPECT_NEAR(obj, -7.0 / 3.0, 1e-9);
  // Equality also fails if the solve took another route than one dual simplex run.
  EXPECT_EQ(solve, direct);
  ZRVfreeprob(env, &twin);
}

// Inside a run overlay the solve writes where the optimizers read, and the
// overlay's values and the user's own values are as before afterwards.
TEST_F(MipSolveLpTest, RunOverlayIsWrittenAndRestored) {
  make_small();
  // The records are made before the overlay opens, so they are built from the user's own
  // parameters.
  MipSolveRecord *rec = records();
  lp->mip->control->it_budget = 50;
  rec->counters.lp_iterations = 10;
  ParamRunScope scope(env);
  ASSERT_EQ(scope.set(kParamItlim, int64_t{500}), 0);
  Outcome o = solve_lp(MIP_LP_ALG_DUAL);
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(o.runs(), 1);
  // What remains of the budget is 50 - 10 = 40, which is tighter than the 500 of the overlay and
  // must reach the optimizer.
  EXPECT_EQ(o.seen.itlim[0], 40);
  // Inside the overlay the effective value is back at 500.
  EXPECT_EQ(param_long(env, ZRV_PARAM_ITLIM), 500);
  int64_t own = 0;
  // The user's own value lies beneath the overlay and must not have been written to at any point.
  ASSERT_EQ(param_get_own_long(env, ZRV_PARAM_ITLIM, &own), 0);
  EXPECT_EQ(own, kParamItlim.def);
}

// ---------------------------------------------------------------------------
// The user solve callback, reached through the installed hook.
struct CallbackScript {
  // A nonzero answer is returned before anything is solved.
  int answer = 0;     // status the callback returns
  int solve = 0;      // 0 leave the LP, 1 dual simplex, 2 dual simplex without presolve
  // Holds the bits of a double, which the test copies back into one.
  int64_t value = 0;  // what the context held when the callback ran
  int32_t count = 0;
  int calls = 0;
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
};
// Global because the hook is a plain function pointer; the test refills it for each case.
CallbackScript script;

// Plays the owner of the user callback: it notes what the context held, then fails, leaves the LP
// or solves it, as the script says.
int scripted_callback(Environment *, MipLpContext *ctx, int64_t *iterations, int *solved) {
  ++script.calls;
  script.value = ctx->cb_value;
  script.count = ctx->cb_count;
  *solved = 0;
  if (script.answer) return script.answer;
  if (script.solve) {
    // Presolve goes off for this solve and back to 1 right after it, as solve_lp would report a
    // changed parameter.
    if (script.solve == 2) ZRVsetintparam(script.env, ZRV_PARAM_PREIND, 0);
    ZRVdualopt(script.env, script.lp);
    if (script.solve == 2) ZRVsetintparam(script.env, ZRV_PARAM_PREIND, 1);
    // The count is added to what is already there, so iterations made earlier in the same call are
    // kept.
    if (iterations) *iterations += ZRVgetitcnt(script.env, script.lp);
    *solved = 1;
  }
  return 0;
}

TEST_F(MipSolveLpTest, SolveCallback) {
  struct Case {
    const char *name;
    bool unbounded;
    int answer, solve;
    bool hook;
    // The number of runs includes those started by the callback, since they reach the same profile
    // callback. A method of 0 means that it is not checked.
    int status, runs, method;
  };
  const std::vector<Case> cases = {
      {"the callback fails", false, 114, 0, true, 114, 0, 0},
      {"the callback leaves the LP", false, 0, 0, true, 0, 1, 2},
      {"the callback's optimal solution stands", false, 0, 1, true, 0, 1, 2},
      {"the callback's unbounded dual solution: primal simplex once", true, 0, 2, true, 0, 2, 1},
      {"no owner installed: solved as without a callback", false, 0, 0, false, 0, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.unbounded)
      make_unbounded();
    else
      make_small();
    MipSolveRecord *rec = records();
    MipControl *control = lp->mip->control;
    control->solve_cb = no_callback;
    // Two recognisable values in the control record; the hook must find them in the context when
    // it is called.
    control->infeas_sum = 2.5;
    control->infeas_total = 3;
    if (c.hook) mip_lp_solve_hooks.cb_solve_lp = scripted_callback;
    // Filled after the LP was built, because the script keeps the pointer to node.
    script = CallbackScript{c.answer, c.solve, 0, 0, 0, env, node};
    MipLpContext ctx{};
    // The context is what allows the callback to be used: a solve without one does not call it.
    mipdata_lpctx_init(&ctx, lp, lp, rec, env, node, lp->mip, ctype.data(), nullptr, 0, 0);
    Outcome o = solve_lp(MIP_LP_ALG_DUAL, true, &ctx);
    EXPECT_EQ(o.status, c.status);
    // In the unbounded case these are the callback's dual simplex and one primal simplex; where
    // the callback's optimum stands, its own run is the only one.
    EXPECT_EQ(o.runs(), c.runs);
    if (c.hook) {
      EXPECT_EQ(script.calls, 1);
      double sum = 0;
      // The context keeps the sum as raw bits in an integer, so it is copied bytewise and not
      // converted.
      std::memcpy(&sum, &script.value, sizeof sum);
      EXPECT_EQ(sum, 2.5);
      EXPECT_EQ(script.count, 3);
    }
    if (c.method) EXPECT_EQ(ZRVgetmethod(env, node), c.method);
    if (c.status == 0 && !c.unbounded) {
      EXPECT_NEAR(o.obj, -2.8, 1e-9);
      EXPECT_GT(o.iterations, 0);
    }
    if (c.unbounded) EXPECT_EQ(o.obj, -1e37);
    // The context is set up anew in each turn, so its buffer is released before the next one.
    mipdata_lpctx_free_buffer(&ctx);
  }
}

// ---------------------------------------------------------------------------
// MIPLIB relaxations: every algorithm code reaches the optimum of a cold
// dual simplex solve of a copy, and the solve counts the iterations of the
// optimizer it ran.
class MipSolveLpRelaxation : public MipSolveLpTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(MipSolveLpRelaxation, MatchesAColdSolveOfACopy) {
  const std::string rel = std::string("miplib3/") + GetParam() + ".mps.gz";
  SKIP_WITHOUT_TEST_DATA(rel);
  int st = 0;
  std::vector<char> types;
  ZRVLPptr relaxation = read_relaxation(env, data_path(rel), GetParam(), &types, &st);
  ASSERT_NE(relaxation, nullptr) << st;
  // Some relaxations (stein27) are symmetric enough for the barrier to fold
  // them into a quotient it solves without an iteration; the folding stays
  // off, so that every code runs on the relaxation itself.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, 0), 0);
  // The reference value comes from a separate copy, so the relaxation itself is never solved and
  // its clones start without a basis.
  ZRVLPptr copy = ZRVcloneprob(env, relaxation, &st);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(ZRVdualopt(env, copy), 0);
  ASSERT_EQ(ZRVgetstat(env, copy), 1);
  double cold = 0;
  ASSERT_EQ(ZRVgetobjval(env, copy, &cold), 0);
  // Turns the reference value into minimisation form, in which the solve reports its objective.
  const double sense = ZRVgetobjsen(env, copy);
  ZRVfreeprob(env, &copy);
  for (int alg : {MIP_LP_ALG_AUTO, MIP_LP_ALG_PRIMAL, MIP_LP_ALG_DUAL, MIP_LP_ALG_NETWORK, MIP_LP_ALG_BARRIER,
                  MIP_LP_ALG_SIFTING, MIP_LP_ALG_CONCURRENT}) {
    SCOPED_TRACE(alg);
    // Frees the node of the previous algorithm; the last one is left to TearDown.
    if (node) ZRVfreeprob(env, &node);
    node = ZRVcloneprob(env, relaxation, &st);
    ASSERT_NE(node, nullptr);
    ctype = types;
    const int n = ZRVgetnumcols(env, node);
    Outcome o;
    // Sized for the relaxation's columns. solve_lp provides room for two values only, so the solve
    // is called directly.
    o.x.assign(n, 0);
    LpStatusRecord rec{};
    // The records belong to the fixture's small MIP and are shared by all the algorithm codes;
    // just node and the types change.
    MipSolveRecord *solve = records();
    o.status = mip_solve_lp(env, solve, node, lp->mip, nullptr, ctype.data(), alg, &rec, &o.iterations, &o.ticks,
                            &o.obj, o.x.data());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(rec.code, 0);
    // The tolerance grows with the optimum: a value of 999 allows a difference of 1e-6.
    EXPECT_NEAR(o.obj, sense * cold, 1e-9 * (1 + std::fabs(cold)));
    // The iterations of the run of the code: barrier iterations for the
    // barrier, sifting iterations for sifting, simplex (and barrier) else.
    const int64_t simplex = ZRVgetitcnt(env, node), barrier = ZRVgetbaritcnt(env, node);
    int64_t expected = simplex;
    if (alg == MIP_LP_ALG_BARRIER) expected = barrier;
    if (alg == MIP_LP_ALG_SIFTING) expected = ZRVgetsiftitcnt(env, node);
    // These two codes leave the choice of the optimizer open, so both counters are added up and
    // the one that did not run contributes 0.
    if (alg == MIP_LP_ALG_AUTO || alg == MIP_LP_ALG_CONCURRENT) expected = simplex + barrier;
    EXPECT_EQ(o.iterations, expected);
    EXPECT_GT(o.iterations, 0);
    // The primal values lie within the column bounds.
    std::vector<double> lb(n), ub(n);
    ZRVgetlb(env, node, lb.data(), 0, n - 1);
    ZRVgetub(env, node, ub.data(), 0, n - 1);
    for (int j = 0; j < n; ++j) {
      // Values may miss a bound by the usual feasibility tolerance of 1e-6.
      EXPECT_GE(o.x[j], lb[j] - 1e-6) << j;
      EXPECT_LE(o.x[j], ub[j] + 1e-6) << j;
    }
  }
  ZRVfreeprob(env, &relaxation);
}

// Each name is completed to a file below miplib3, and a model whose file is not there is skipped.
INSTANTIATE_TEST_SUITE_P(Miplib, MipSolveLpRelaxation, ::testing::Values("p0033", "lseu", "stein27", "p0201"));

}  // namespace
