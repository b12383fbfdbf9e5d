// The MIP LP solve: the outcomes of its edge cases on small hand-solved LPs
// and on MIPLIB relaxations, the parameters back as they were after every
// path, and an LP whose bounds changed since its last solve solved again.
#include "mip/lp/mipsolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../relaxation.h"
#include "alloc_failure.h"
#include "mip/incumbent.h"
#include "mip/mipcontrol.h"
#include "mip/miputil.h"
#include "mip/nodebounds.h"
#include "mip/solverec.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/callbacks.h"
#include "runtime/params.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// What the optimizer runs inside one call saw: the profile callback hears
// code 2 once from the solve itself and once per simplex run after it.
struct Seen {
  int begins = 0;
  std::vector<int32_t> reduce, preind, advind;
  std::vector<int64_t> itlim;
  std::vector<double> objulim, objllim;
};

int on_profile(Environment *env, int code, void *handle) {
  auto *seen = static_cast<Seen *>(handle);
  if (code != 2) return 0;
  if (seen->begins++ == 0) return 0;  // the solve's own note
  seen->reduce.push_back(param_int(env, ZRV_PARAM_REDUCE));
  seen->preind.push_back(param_int(env, ZRV_PARAM_PREIND));
  seen->advind.push_back(param_int(env, ZRV_PARAM_ADVIND));
  seen->itlim.push_back(param_long(env, ZRV_PARAM_ITLIM));
  seen->objulim.push_back(param_dbl(env, ZRV_PARAM_OBJULIM));
  seen->objllim.push_back(param_dbl(env, ZRV_PARAM_OBJLLIM));
  return 0;
}

// Every byte of the five parameter blocks, as the user holds them and as
// the library reads them.
std::vector<unsigned char> all_parameters(Environment *env) {
  std::vector<unsigned char> bytes;
  for (int b = 0; b < 5; ++b) {
    const unsigned char *own = param_block_ptr(env, b);
    bytes.insert(bytes.end(), own, own + param_block_size[b]);
    bytes.insert(bytes.end(), env->param_read[b], env->param_read[b] + param_block_size[b]);
  }
  return bytes;
}

struct Outcome {
  int status = -1;
  LpStatusRecord rec{-7, -7};
  double obj = 12345;
  std::vector<double> x;
  int64_t iterations = 0;
  int64_t ticks = 0;
  Seen seen;
  int runs() const { return static_cast<int>(seen.reduce.size()); }
};

constexpr double kUntouched = 12345;
constexpr double kInf = 1e20;

// Hooks a test installs: what they were called with.
int kappa_calls = 0;
int slack_answer = 0;
int slack_calls = 0;
void count_kappa(Environment *, int32_t, MipKappaStats *, Problem *) { ++kappa_calls; }
int answer_slack(Environment *, Problem *, const char *, double) {
  ++slack_calls;
  return slack_answer;
}

class MipSolveLpTest : public MipTest {
 protected:
  ZRVLPptr node = nullptr;  // the LP the solve works on
  std::vector<char> ctype;

  void SetUp() override {
    MipTest::SetUp();
    // The MIP whose records the solve reads: two integer columns.
    add_cols(2);
    char types[] = {'I', 'I'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    kappa_calls = slack_calls = slack_answer = 0;
    mip_lp_solve_hooks = {};
  }
  void TearDown() override {
    mip_lp_solve_hooks = {};
    if (node) ZRVfreeprob(env, &node);
    if (lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, 2, nullptr);
    MipTest::TearDown();
  }
  // The run's records, made after the parameters they read were set.
  MipSolveRecord *records() {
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
    double a, b;
    char sense;
    double rhs;
  };
  void make_node(int objsense, std::vector<double> obj, std::vector<Row> rows, double ub = 10,
                 std::vector<char> types = {'I', 'I'}) {
    int st = 0;
    node = ZRVcreateprob(env, &st, "node");
    ASSERT_NE(node, nullptr);
    std::vector<double> lb(2, 0.0), ubs(2, ub);
    ASSERT_EQ(ZRVnewcols(env, node, 2, obj.data(), lb.data(), ubs.data(), nullptr, nullptr), 0);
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
    const double s = objsense == -1 ? 1.0 : -1.0;
    make_node(objsense, {s, s}, {{1, 2, 'L', 4}, {3, 1, 'L', 6}});
  }
  // Unbounded: min -x - y, x - y <= 1.
  void make_unbounded() { make_node(1, {-1, -1}, {{1, -1, 'L', 1}}, kInf); }

  Outcome solve_lp(int alg, bool with_ctype = true, MipLpContext *ctx = nullptr) {
    Outcome o;
    MipSolveRecord *rec = records();
    EXPECT_NE(rec, nullptr);
    o.x.assign(2, -1);
    env_set_prof_callback(env, on_profile, &o.seen);
    const std::vector<unsigned char> before = all_parameters(env);
    o.status = mip_solve_lp(env, rec, node, lp->mip, ctx, with_ctype ? ctype.data() : nullptr, alg, &o.rec,
                            &o.iterations, &o.ticks, &o.obj, o.x.data());
    EXPECT_TRUE(before == all_parameters(env)) << "a parameter changed";
    env_set_prof_callback(env, nullptr, nullptr);
    return o;
  }
  int solstat() { return ZRVgetstat(env, node); }
  double cutoff() { return incumbent_get_cutoff(env, records()->incumbent); }
};

// ---------------------------------------------------------------------------
// The edge cases, one row each: the set-up, the algorithm code, the checks.
class MipSolveLpCases : public MipSolveLpTest {
 public:
  using MipTest::env;
  using MipSolveLpTest::ctype;
  using MipSolveLpTest::cutoff;
  using MipSolveLpTest::make_node;
  using MipSolveLpTest::make_small;
  using MipSolveLpTest::make_unbounded;
  using MipSolveLpTest::node;
  using MipSolveLpTest::records;
  using MipSolveLpTest::solstat;
  using MipSolveLpTest::solve_lp;
  ZRVLPptr mipproblem() { return lp; }
};

struct EdgeCase {
  const char *name;
  std::function<void(MipSolveLpCases *, Environment *)> setup;
  int alg;
  std::function<void(MipSolveLpCases *, const Outcome &)> check;
};

void set_int(Environment *env, int num, int v) { ASSERT_EQ(param_set_int(env, num, v), 0); }

const std::vector<EdgeCase> &edge_cases() {
  static const std::vector<EdgeCase> cases = {
      {"optimal LP delivered, not solved again",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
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
         EXPECT_EQ(kappa_calls, 1);
       }},
      {"code 7 runs no optimizer",
       [](MipSolveLpCases *t, Environment *) { t->make_small(); },
       7,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         EXPECT_EQ(o.runs(), 0);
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
         EXPECT_EQ(o.obj, -1e37);
         EXPECT_EQ(t->solstat(), 0);
       }},
      {"hidden 2123: every integer column fixed, solved",
       [](MipSolveLpCases *t, Environment *env) {
         auto *c = t;
         c->make_small();
         int idx[2] = {0, 0};
         char lu[2] = {'L', 'U'};
         double v[2] = {1, 1};
         ASSERT_EQ(ZRVchgbds(env, c->node, 2, idx, lu, v), 0);
         c->ctype = {'I', 'C'};
         set_int(env, 2123, 1);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *, const Outcome &o) {
         // Only column 0 is integer here; x = 1 leaves y = 1.5.
         EXPECT_EQ(o.status, 0);
         EXPECT_EQ(o.runs(), 1);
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
         ASSERT_EQ(o.runs(), 2);
         EXPECT_EQ(o.seen.reduce[0], 3);
         EXPECT_EQ(o.seen.reduce[1], 1);
         EXPECT_EQ(t->solstat(), 3);
       }},
      {"unbounded or infeasible with REDUCE 1: not solved again",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_node(1, {0, -1}, {{1, 0, 'L', -1}}, kInf);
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
         EXPECT_EQ(o.runs(), 2);
         EXPECT_EQ(ZRVgetmethod(t->env, t->node), 1);
         EXPECT_EQ(t->solstat(), 2);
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
         EXPECT_EQ(o.runs(), 1);
         EXPECT_EQ(o.obj, -1e37);
       }},
      {"budget 100 with 120 counted: iteration limit 0, then 204",
       [](MipSolveLpCases *t, Environment *env) {
         auto *c = t;
         c->make_small();
         set_int(env, ZRV_PARAM_PREIND, 0);
         MipSolveRecord *rec = c->records();
         c->mipproblem()->mip->control->it_budget = 100;
         rec->counters.lp_iterations = 120;
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, MIP_LP_STAT_IT_LIMIT);
         ASSERT_EQ(o.runs(), 1);
         EXPECT_EQ(o.seen.itlim[0], 0);
         EXPECT_EQ(t->solstat(), 10);
       }},
      {"iteration limit of the user: not a budget stop",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small();
         set_int(env, ZRV_PARAM_PREIND, 0);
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
         EXPECT_EQ(o.status, 1001);
         EXPECT_EQ(o.rec.code, 0);
         EXPECT_EQ(o.obj, kUntouched);
       }},
      {"maximisation: objective in minimisation form",
       [](MipSolveLpCases *t, Environment *) { t->make_small(-1); },
       MIP_LP_ALG_PRIMAL,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         EXPECT_NEAR(o.obj, -2.8, 1e-9);
         EXPECT_GT(o.iterations, 0);
         EXPECT_GT(o.ticks, 0);
       }},
      {"minimisation of the same LP",
       [](MipSolveLpCases *t, Environment *) { t->make_small(1); },
       MIP_LP_ALG_AUTO,
       [](MipSolveLpCases *, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         EXPECT_NEAR(o.obj, -2.8, 1e-9);
       }},
      {"objective limit with hidden 2114: the cutoff is the objective",
       [](MipSolveLpCases *t, Environment *env) {
         t->make_small(1);
         ASSERT_EQ(param_set_dbl(env, ZRV_PARAM_CUTUP, -3.0), 0);
         set_int(env, 2114, 1);
         set_int(env, ZRV_PARAM_PREIND, 0);
       },
       MIP_LP_ALG_DUAL,
       [](MipSolveLpCases *t, const Outcome &o) {
         EXPECT_EQ(o.status, 0);
         ASSERT_EQ(o.runs(), 1);
         EXPECT_NEAR(t->cutoff(), -3.0, 1e-6);
         EXPECT_EQ(o.seen.objulim[0], t->cutoff());
         EXPECT_EQ(t->solstat(), 12);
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
         EXPECT_EQ(o.seen.objllim[0], -t->cutoff());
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
         EXPECT_EQ(o.seen.advind[0], 0);
         EXPECT_NEAR(o.obj, -2.8, 1e-9);
       }},
  };
  return cases;
}

TEST_F(MipSolveLpCases, EdgeCases) {
  for (const EdgeCase &c : edge_cases()) {
    SCOPED_TRACE(c.name);
    // A fresh MIP, LP and parameter set per case.
    TearDown();
    SetUp();
    c.setup(this, env);
    if (HasFatalFailure()) return;
    Outcome o = solve_lp(c.alg);
    c.check(this, o);
  }
}

}  // namespace
