// Root probing: the limits and task counts, the candidate order, the walk's
// rate factor, the row-slack probe on small work records; the driver on
// small models with their solve records (time gate, candidates, proved
// infeasibility, log lines, allocation failures, a task that cannot start);
// equal results for equal task counts on a MIPLIB model; and full solves
// through the interface at several probing levels against published optima.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/probe_fixture.h"
#include "mip/prop/probe_sequence.h"
#include "mip/prop/probing.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/param_access.h"
#include "test_data.h"

namespace {

// An environment for the trails' block cache.
struct OpenEnv {
  ZRVENVptr env = nullptr;
  OpenEnv() {
    int st = 0;
    env = ZRVopenZARNO(&st);
  }
  ~OpenEnv() { ZRVcloseZARNO(&env); }
  OpenEnv(const OpenEnv &) = delete;
  OpenEnv &operator=(const OpenEnv &) = delete;
};

TEST(ProbeLimits, WorkLimitByLevel) {
  struct Case {
    int32_t level, n;
    double seconds, ticks, limit;
  };
  const Case cases[] = {
      {0, 1000, 1e75, 1e75, 110000000.0},      {1, 1000, 1e75, 1e75, 51000.0 * 100000.0},
      {2, 0, 1e75, 1e75, 50000.0 * 100000.0},  {3, 1000, 1e75, 1e75, 51000.0 * 1000000.0},
      {4, 1000, 1e75, 1e75, 51000.0 * 1e6},    {5, 1000, 1e75, 1e75, 1e75},
      {-1, 1000, 1e75, 1e75, 1e75},            {0, 1000, 1e75, 1000.0, 1e75},
      {0, 1000, 10.0, 1e75, 1e75},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " seconds " << c.seconds << " ticks " << c.ticks);
    EXPECT_EQ(probe_work_limit(c.level, c.n, c.seconds, c.ticks), c.limit);
  }
}

TEST(ProbeLimits, TaskCount) {
  struct Case {
    int32_t threads, cap;
    int memory;
    int32_t mode;
    int64_t nonzeros;
    int32_t candidates, tasks;
  };
  const Case cases[] = {
      {8, 0, 0, 0, 9999, 1000, 1},    {8, 0, 0, 0, 10000, 1000, 4},  {8, 0, 0, 0, 50000, 1000, 4},
      {2, 0, 0, 0, 50000, 1000, 2},   {8, 0, 0, 0, 200000, 3, 3},    {8, 0, 0, 0, 200000, 1000, 8},
      {8, 0, 1, 0, 200000, 1000, 1},  {8, 0, 0, 1, 200000, 1000, 1}, {8, 2, 0, 0, 9999, 1000, 2},
      {8, 16, 0, 1, 100, 1000, 8},    {1, 4, 0, 0, 200000, 1000, 1}, {8, 0, 0, 0, 200000, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, cap " << c.cap << ", " << c.nonzeros << " nz, "
                                    << c.candidates << " candidates");
    EXPECT_EQ(probe_task_count(c.threads, c.cap, c.memory, c.mode, c.nonzeros, c.candidates), c.tasks);
  }
}

TEST(ProbeLimits, RateFactor) {
  EXPECT_NEAR(probe_rate_factor(0, 0, 0, 1000), 0.011, 1e-15);
  EXPECT_NEAR(probe_rate_factor(20, 0, 0, 10), 40.11, 1e-12);
  EXPECT_NEAR(probe_rate_factor(0, 2, 1, 1), 21.01, 1e-12);
  EXPECT_EQ(probe_rate_factor(1000, 0, 0, 1), 100.0);
  EXPECT_EQ(probe_rate_factor(0, 0, 0, 0), probe_rate_factor(0, 0, 0, 1));
}

// x0 in rows 0 ('L', 2 entries) and 1 ('E', 1 entry); x1 in row 0 and in an
// equality clique with x3 and x4; x2 in row 2 only (3 entries, with x3 and
// x4); row 3 has a binary slack.
struct ScoreBox : ProbeBox {
  ScoreBox() {
    types = "BBBBB";
    rows = {{{1, 1, 0, 0, 0}, 'L', 1},
            {{1, 0, 0, 0, 0}, 'E', 1},
            {{0, 0, 1, 1, 1}, 'L', 2},
            {{0, 0, 0, 1, 1}, 'L', 1}};
    slack_types = "CCCB";
    lower.assign(5, 0.0);
    upper.assign(5, 1.0);
    clique_list = {{2, 4, 5}};
    clique_kinds = {CLIQUE_KIND_EQUALITY};
  }
};

TEST(ProbeOrder, ScoresAndSeededOrder) {
  OpenEnv e;
  ScoreBox b;
  ASSERT_TRUE(b.finish(e.env));
  ASSERT_EQ(clique_table_compact(b.cliques, nullptr, nullptr, nullptr), 0);  // incidence lists
  auto order = [&](int32_t seed, std::vector<double> *scores) {
    std::vector<int32_t> cand = {0, 1, 2, 3, 4, 5 + 3};
    std::vector<double> score(cand.size());
    TickCounter t{};
    probe_order_candidates(&b.w.view, b.cliques, seed, static_cast<int32_t>(cand.size()), cand.data(), score.data(),
                           &t);
    if (scores) *scores = score;
    return cand;
  };
  std::vector<double> s;
  const std::vector<int32_t> first = order(7, &s);
  EXPECT_EQ(order(7, nullptr), first) << "the same seed gives the same order";
  // Hand-worked scores before the random factor (at most 1 + 0.001).
  const double clique = 10.0 * (1.0 + 100.0 / (std::sqrt(3.0) + 1e-10));
  const std::vector<std::pair<int32_t, double>> expect = {
      {0, (0.25 + 0.5) + 2 * (1.0 + 0.5)},
      {1, (0.25 + 0.5) + clique},
      {2, (1.0 / 9 + 0.5)},
      {3, (1.0 / 9 + 0.5) + (0.25 + 0.5) + clique},
      {4, (1.0 / 9 + 0.5) + (0.25 + 0.5) + clique},
      {8, -2.0},
  };
  for (auto [c, base] : expect) {
    int32_t p = 0;
    while (first[p] != c) ++p;
    SCOPED_TRACE(c);
    if (c >= 5) {
      EXPECT_EQ(s[p], base);
    } else {
      EXPECT_GE(s[p], base);
      EXPECT_LE(s[p], base * (1.0 + 0.001));
    }
  }
  for (size_t p = 1; p < s.size(); ++p) EXPECT_GE(s[p - 1], s[p]);
  EXPECT_EQ(first.back(), 8) << "row slacks follow every column";
}

// The row-slack probe and the walk on a box with four trails and a
// task's arrays.
struct WalkBox : ProbeBox {
  RevArray rev[4];
  std::vector<int32_t> scratch, list_cols, slack_rows, slack_trials;
  std::vector<char> list_senses;
  std::vector<double> list_values, slack_values;
  ProbeTaskArrays arrays{};
  ProbeSequenceInput in{};

  WalkBox() {
    for (RevArray &r : rev) prop_rev_clear(&r);
  }
  ~WalkBox() {
    for (RevArray &r : rev) prop_rev_free(env, &r);
  }
  bool ready(Environment *e) {
    if (!finish(e)) return false;
    for (int k = 0; k < 4; ++k)
      if (prop_rev_create(e, &rev[k], n + m, k < 2 ? lower.data() : upper.data())) return false;
    scratch.assign(std::max(n, 2 * m) + 1, 0);
    list_cols.assign(2 * n, 0);
    list_senses.assign(2 * n, 0);
    list_values.assign(2 * n, 0);
    slack_rows.assign(2 * m + 2, 0);
    slack_trials.assign(2 * m + 2, 0);
    slack_values.assign(2 * m + 2, 0);
    arrays.scratch = scratch.data();
    arrays.list = {0, 2 * n, list_cols.data(), list_senses.data(), list_values.data()};
    arrays.slacks = {0, 2 * m + 2, slack_rows.data(), slack_trials.data(), slack_values.data()};
    w.new_impls = impls;
    in.env = e;
    in.work = &w;
    in.rev = rev;
    in.rows = &rq;
    in.lits = &lq;
    in.level = 0;
    in.arrays = &arrays;
    in.work_limit = 1e75;
    in.time_limit = 1e75;
    in.tick_limit = 1e75;
    return true;
  }
};

TEST(ProbeRowSlack, RowThatCannotBeSlackBecomesAnEquality) {
  // x0 + x1 + x2 <= 1 with a binary slack; the second row needs one of the
  // three: all three at 0 is infeasible.
  for (int sense_ok : {1, 0}) {
    SCOPED_TRACE(sense_ok);
    OpenEnv e;
  WalkBox b;
    b.types = "BBB";
    b.rows = {{{1, 1, 1}, 'L', 1}, {{1, 1, 1}, 'G', 1}};
    b.slack_types = "BC";
    b.lower.assign(3, 0.0);
    b.upper.assign(3, 1.0);
    b.want_implications();
    ASSERT_TRUE(b.ready(e.env));
    b.upper[3] = 1.0;  // the binary slack of row 0
    b.in.sense_ok = sense_ok;
    int64_t changes = 0;
    double work = 0;
    ASSERT_EQ(probe_row_slack(&b.in, 0, &work, &changes), 0);
    EXPECT_EQ(b.upper[3], 0.0);
    EXPECT_EQ(b.senses[0], sense_ok ? 'E' : 'L');
    EXPECT_EQ(changes, sense_ok);
    EXPECT_GT(work, 0.0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(b.upper[j], 1.0) << "the trial is undone";
  }
}

TEST(ProbeRowSlack, SlackRowImpliesWhatItsTrialPropagates) {
  // x0 + x1 <= 1 (binary slack s0); y <= 4 x0 + 4 x1 with y continuous: the
  // slack at 1 leaves x0 = x1 = 0, so y <= 0.
  OpenEnv e;
  WalkBox b;
  b.types = "BBC";
  b.rows = {{{1, 1, 0}, 'L', 1}, {{-4, -4, 1}, 'L', 0}};
  b.slack_types = "BC";
  b.lower = {0, 0, 0};
  b.upper = {1, 1, 10};
  b.want_implications();
  ASSERT_TRUE(b.ready(e.env));
  b.upper[3] = 1.0;
  int64_t changes = 0;
  double work = 0;
  ASSERT_EQ(probe_row_slack(&b.in, 0, &work, &changes), 0);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(b.upper[3], 1.0);
  bool found = false;
  for (int64_t e = 0; e < b.impls->entry_count; ++e) {
    int32_t z = -1, v = -1, y = -1;
    char s = 0;
    double bound = 0;
    impl_get_entry(b.impls, e, &z, &v, &y, &s, &bound, nullptr);
    EXPECT_NE(y, 0) << "binary columns are left to cliques";
    if (z == 3 && v == 1 && y == 2 && s == 'U' && bound == 0.0) found = true;
  }
  EXPECT_TRUE(found) << "slack 1 => y <= 0";
  EXPECT_EQ(b.upper[2], 10.0);
}

TEST(ProbeWalk, FirstProbeAlwaysRunsAndFixedCandidatesAreSkipped) {
  // Three free binaries in a packing row and one fixed at 1: a work limit of
  // 0 still lets the first probe run (the rate starts unlimited); the fixed
  // one is passed over without counting.
  struct Case {
    double limit;
    int64_t probes;
  };
  for (const Case c : {Case{1e-60, 1}, Case{1e75, 3}}) {
    SCOPED_TRACE(c.limit);
    OpenEnv e;
  WalkBox b;
    b.types = "BBBB";
    b.rows = {{{1, 1, 1, 0}, 'L', 2}};
    b.lower = {0, 1, 0, 0};
    b.upper = {1, 1, 1, 1};
    ASSERT_TRUE(b.ready(e.env));
    const int32_t cand[] = {1, 0, 2, 3};
    b.in.cand = cand;
    b.in.cand_count = 4;
    b.in.work_limit = c.limit;
    ProbeSequenceState s{};
    s.stride = 1;
    ASSERT_EQ(probe_sequence(&b.in, &s), 0);
    EXPECT_EQ(s.probes, c.probes);
    EXPECT_EQ(s.position, c.probes == 1 ? 2 : 4);
  }
}

// Small models with their run records, probed through probe_main.
class ProbingDriver : public MipTest {
 protected:
  std::string out;
  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &out, sink);
  }
  void TearDown() override {
    if (lp && lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, 2, nullptr);
    MipTest::TearDown();
  }
  // Binary columns with the objective obj (all 1 when empty) and rows of
  // (column, value) terms.
  void model(int n, const std::vector<std::tuple<std::vector<std::pair<int, double>>, char, double>> &rows) {
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
    std::vector<char> types(n, 'B');
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
    for (const auto &[terms, sense, rhs] : rows) add_row(terms, sense, rhs);
  }
  // The records a root holds after the search set-up, with the row ranges
  // and the clique and implication tables.
  void records() {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    rec = lp->mip->solve;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_EQ(prop_build_row_nogoods(env, lp, rec, lp->mip->control), 0);
    if (!impl_table_of(rec)) {
      ASSERT_EQ(impl_table_create_shared(env, rec, lp->data->nrows, lp->data->ncols), 0);
    }
    // The cliques of the rows of clique shape only: the probes are to find
    // the conflicts of the knapsack rows themselves.
    if (!rec->cliques) {
      ASSERT_EQ(clique_table_add_row_cliques(env, lp, rec), 0);
      ASSERT_EQ(clique_table_compact(rec->cliques, rec->glob_lb, rec->glob_ub, nullptr), 0);
    }
  }
  int probe(int32_t level = 3, Stopwatch *watch = nullptr, int64_t *count = nullptr) {
    return probe_main(env, lp, rec, lp->mip->control, nullptr, level, 0, watch, nullptr, count);
  }
  MipSolveRecord *rec = nullptr;
};

// x0 = 0 forces x1 = x2 = 1 (x0 + x1 >= 1, x0 + x2 >= 1), which the packing
// row x1 + x2 <= 1 forbids; x0 = 1 forces x3 = x4 = 1 the same way. Bound
// propagation alone sees nothing; probing proves the model infeasible.
void infeasible_pair(std::function<void(int, const std::vector<std::tuple<std::vector<std::pair<int, double>>, char,
                                                                          double>> &)> model) {
  model(5, {{{{0, 1}, {1, 1}}, 'G', 1},
            {{{0, 1}, {2, 1}}, 'G', 1},
            {{{1, 1}, {2, 1}}, 'L', 1},
            {{{0, -1}, {3, 1}}, 'G', 0},
            {{{0, -1}, {4, 1}}, 'G', 0},
            {{{3, 1}, {4, 1}}, 'L', 1}});
}

TEST_F(ProbingDriver, ProvedInfeasibilityEndsWithoutALine) {
  infeasible_pair([&](int n, const auto &rows) { model(n, rows); });
  records();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  EXPECT_EQ(probe(), ZRV_MIP_INFEASIBLE);
  EXPECT_EQ(out.find("Probing fixed"), std::string::npos) << out;
}

TEST_F(ProbingDriver, CommonBoundsFixingsAndTheirLine) {
  // x0 = 0 and x0 = 1 both force x1 = 1 (x1 >= 1 - x0, x1 >= x0): probing
  // fixes x1. x2 = 1 is infeasible (x2 + x3 >= 2 x2 with x3 fixed at 0 by
  // x3 <= 0 through a row): probing fixes x2 = 0.
  model(4, {{{{0, 1}, {1, 1}}, 'G', 1}, {{{0, -1}, {1, 1}}, 'G', 0}, {{{2, -1}, {3, 1}}, 'G', 0}});
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  records();
  rec->glob_ub[3] = 0.0;
  int64_t count = -1;
  ASSERT_EQ(probe(3, nullptr, &count), 0);
  EXPECT_EQ(rec->glob_lb[1], 1.0);
  EXPECT_EQ(rec->glob_ub[2], 0.0);
  EXPECT_GE(count, 2);
  EXPECT_EQ(count, rec->root_probe.fixed + rec->root_probe.tightened);
  EXPECT_NE(out.find("Probing fixed "), std::string::npos) << out;
  EXPECT_NE(out.find("Probing time = "), std::string::npos) << out;
}

TEST_F(ProbingDriver, NoLineAtDisplayZero) {
  model(4, {{{{0, 1}, {1, 1}}, 'G', 1}, {{{0, -1}, {1, 1}}, 'G', 0}});
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  records();
  int64_t count = 0;
  ASSERT_EQ(probe(3, nullptr, &count), 0);
  EXPECT_GT(count, 0);
  EXPECT_TRUE(out.empty()) << out;
}

TEST_F(ProbingDriver, TimeGateAndCandidates) {
  model(4, {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 'L', 3}});
  records();
  Stopwatch watch;
  timer_init(&watch);
  // PROBETIME 0: nothing is probed.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_PROBETIME, 0.0), 0);
  EXPECT_EQ(probe_run(env, lp, rec, lp->mip->control, nullptr, 3, 0, &watch, nullptr, nullptr), 0);
  EXPECT_EQ(rec->root_probe.runs, 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_PROBETIME, 1e75), 0);
  ASSERT_EQ(probe_run(env, lp, rec, lp->mip->control, nullptr, 3, 0, &watch, nullptr, nullptr), 0);
  EXPECT_EQ(rec->root_probe.runs, 1);
  EXPECT_EQ(rec->root_probe.probes, 4);
  EXPECT_FALSE(timer_is_running(&watch)) << "a stopped stopwatch is stopped again";
  // A binary fixed before probing is no candidate.
  rec->glob_ub[2] = 0.0;
  ASSERT_EQ(probe(), 0);
  EXPECT_EQ(rec->root_probe.probes, 4 + 3);
}

TEST_F(ProbingDriver, BadInputAnswersWithStatus) {
  EXPECT_EQ(probe_main(nullptr, lp, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr),
            ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(probe_main(env, lp, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), ZRVERR_NULL_POINTER);
  model(2, {{{{0, 1}, {1, 1}}, 'L', 1}});
  records();
  EXPECT_EQ(probe_main(env, lp, rec, lp->mip->control, nullptr, 0, 2, nullptr, nullptr, nullptr),
            ZRVERR_BAD_ARGUMENT);
}

TEST_F(ProbingDriver, AllocationFailuresReleaseEverything) {
  infeasible_pair([&](int n, const auto &rows) { model(n, rows); });
  records();
  // Count the allocations of a run on a copy of the bounds, then fail each.
  std::vector<double> lb(rec->glob_lb, rec->glob_lb + 5 + 6), ub(rec->glob_ub, rec->glob_ub + 5 + 6);
  const int64_t made = allocations_made([&] { probe(); });
  ASSERT_GT(made, 0);
  for (int64_t k = 1; k <= made; ++k) {
    std::copy(lb.begin(), lb.end(), rec->glob_lb);
    std::copy(ub.begin(), ub.end(), rec->glob_ub);
    FailAllocation f(k);
    const int st = probe();
    if (f.fired()) {
      EXPECT_TRUE(st == ZRVERR_NO_MEMORY || st == ZRV_MIP_INFEASIBLE) << k << ": " << st;
    }
  }
}

TEST_F(ProbingDriver, ATaskThatCannotStartEndsTheRun) {
  // Outside a thread team no task can be started: with four tasks asked
  // for, the run ends with the start's status instead of waiting.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
  ASSERT_EQ(param_set_int(env, kParamProbeTaskLimit.number, 4), 0);
  std::vector<std::tuple<std::vector<std::pair<int, double>>, char, double>> rows;
  for (int i = 0; i < 8; ++i) rows.push_back({{{i, 1}, {i + 1, 1}}, 'L', 1});
  model(9, rows);
  records();
  int32_t mode = 0;
  if (team_thread_count(env, TEAM_KIND_MIP, &mode) < 2) GTEST_SKIP() << "one thread available";
  const int st = probe();
  EXPECT_NE(st, 0);
  EXPECT_NE(st, ZRV_MIP_INFEASIBLE);
}

// Equal task counts give equal results: two runs each at 1, 2, 4 and 8
// tasks on a model with many binaries.
struct RootFigures {
  int64_t probes, fixed, tightened, cliques, implications, aggregations;
  std::vector<double> lb, ub;
  int status;
  bool operator==(const RootFigures &o) const {
    return probes == o.probes && fixed == o.fixed && tightened == o.tightened && cliques == o.cliques &&
           implications == o.implications && aggregations == o.aggregations && lb == o.lb && ub == o.ub &&
           status == o.status;
  }
};

class ProbingTasks : public ProbingDriver {
 protected:
  struct Call {
    ProbingTasks *self;
    RootFigures fig;
  };
  static int run_in_team(Environment *e, void *arg) {
    auto *c = static_cast<Call *>(arg);
    ProbingTasks *t = c->self;
    c->fig.status = probe_main(e, t->lp, t->rec, t->lp->mip->control, nullptr, 3, 0, nullptr, nullptr, nullptr);
    const RootProbeFigures &f = t->rec->root_probe;
    c->fig.probes = f.probes;
    c->fig.fixed = f.fixed;
    c->fig.tightened = f.tightened;
    c->fig.cliques = clique_table_members(t->rec->cliques);
    const ImplicationTable *impls = impl_table_of(t->rec);
    c->fig.implications = impls ? impls->entry_count : 0;
    c->fig.aggregations = f.aggregations;
    const int32_t nm = t->lp->data->ncols + t->lp->data->nrows;
    c->fig.lb.assign(t->rec->glob_lb, t->rec->glob_lb + nm);
    c->fig.ub.assign(t->rec->glob_ub, t->rec->glob_ub + nm);
    return 0;
  }
  RootFigures run(const std::string &name, int32_t tasks) {
    TearDown();
    SetUp();
    Call c{this, {}};
    if (!load(name)) return c.fig;
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 8), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    EXPECT_EQ(param_set_int(env, kParamProbeTaskLimit.number, tasks), 0);
    records();
    EXPECT_EQ(team_run(env, &c, run_in_team, 8, 1, 0), 0);
    return c.fig;
  }
};

TEST_F(ProbingTasks, EqualTaskCountsGiveEqualResults) {
  const char *model = "p2756";
  if (!test_data_has(miplib3_file(model))) GTEST_SKIP() << "missing " << miplib3_file(model) << " (set ZARNO_TEST_DATA)";
  for (int32_t tasks : {1, 2, 4, 8}) {
    SCOPED_TRACE(tasks);
    const RootFigures a = run(model, tasks);
    const RootFigures b = run(model, tasks);
    EXPECT_EQ(a.status, 0);
    EXPECT_GT(a.probes, 0);
    EXPECT_GT(a.fixed + a.tightened, 0) << "probing finds something on " << model;
    EXPECT_TRUE(a == b) << "fixed " << a.fixed << "/" << b.fixed << ", tightened " << a.tightened << "/"
                        << b.tightened << ", cliques " << a.cliques << "/" << b.cliques << ", implications "
                        << a.implications << "/" << b.implications << ", probes " << a.probes << "/" << b.probes;
  }
}

// A pair found from both ends is stored once: in a chain of knapsack rows
// 2 x_i + 3 x_{i+1} <= 4 either column at 1 forces the other to 0, so the
// probes of x_i and x_{i+1} (on different tasks in the same stage) both find
// {x_i, x_{i+1}}. Every task count stores the 7 pairs and no copy.
TEST_F(ProbingTasks, APairFoundByTwoTasksIsStoredOnce) {
  for (int32_t tasks : {1, 2, 4}) {
    SCOPED_TRACE(tasks);
    TearDown();
    SetUp();
    std::vector<std::tuple<std::vector<std::pair<int, double>>, char, double>> rows;
    for (int i = 0; i < 7; ++i) rows.push_back({{{i, 2}, {i + 1, 3}}, 'L', 4});
    model(8, rows);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 8), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(param_set_int(env, kParamProbeTaskLimit.number, tasks), 0);
    records();
    int32_t mode = 0;
    if (tasks > 1 && team_thread_count(env, TEAM_KIND_MIP, &mode) < 2) GTEST_SKIP() << "one thread available";
    Call c{this, {}};
    ASSERT_EQ(team_run(env, &c, run_in_team, 8, 1, 0), 0);
    ASSERT_EQ(c.fig.status, 0);
    std::set<std::pair<int32_t, int32_t>> pairs;
    int32_t stored = 0;
    for (int32_t i = 0; i < clique_table_count(rec->cliques); ++i) {
      if (clique_table_kind_of(rec->cliques, i) != CLIQUE_KIND_PROBING || clique_table_size_of(rec->cliques, i) != 2)
        continue;
      const int32_t *lits = clique_table_literals_of(rec->cliques, i);
      ++stored;
      pairs.insert({std::min(lits[0], lits[1]), std::max(lits[0], lits[1])});
    }
    std::set<std::pair<int32_t, int32_t>> chain;
    for (int32_t i = 0; i < 7; ++i) chain.insert({i + 1, i + 2});  // plain literals of x_i, x_{i+1}
    EXPECT_EQ(pairs, chain);
    EXPECT_EQ(stored, 7);
  }
}

// Full solves through the interface at probing levels -1, 0 and 3 give the
// published optima; the probing line appears only at display 1 and above.
class ProbingSolve : public ProbingDriver {
 protected:
  void expect_optima_at_every_level(const std::vector<const char *> &models);
};

void ProbingSolve::expect_optima_at_every_level(const std::vector<const char *> &models) {
  for (const char *model : models) {
    if (!load(model)) GTEST_SKIP() << "missing " << miplib3_file(model) << " (set ZARNO_TEST_DATA)";
    const double opt = miplib3_optimum(model);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    for (int probe : {-1, 0, 3}) {
      SCOPED_TRACE(std::string(model) + " probe " + std::to_string(probe));
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PROBE, probe), 0);
      int st = 0;
      ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
      ASSERT_NE(copy, nullptr);
      ASSERT_EQ(ZRVmipopt(env, copy), 0);
      // Optimal, or optimal within the gap tolerance (a search whose
      // heuristics reach the optimum early may stop at the gap).
      const int stat = ZRVgetstat(env, copy);
      EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
      double z = NAN;
      ZRVgetobjval(env, copy, &z);
      EXPECT_NEAR(z, opt, 1e-6 * (1 + std::fabs(opt)));
      ZRVfreeprob(env, &copy);
    }
  }
}

TEST_F(ProbingSolve, PublishedOptimaAtEveryLevel) {
  expect_optima_at_every_level({"p0033", "p0201", "lseu", "mod008"});
}

// misc03, whose search is longer (optimized builds only).
TEST_F(ProbingSolve, PublishedOptimumOfMisc03AtEveryLevel) { expect_optima_at_every_level({"misc03"}); }

TEST_F(ProbingSolve, LinesAtDisplayOneOnly) {
  const char *model = "p0548";
  if (!load(model)) GTEST_SKIP() << "missing " << miplib3_file(model) << " (set ZARNO_TEST_DATA)";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PROBE, 3), 0);
  for (int display : {0, 1}) {
    SCOPED_TRACE(display);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, display), 0);
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(copy, nullptr);
    out.clear();
    ASSERT_EQ(ZRVmipopt(env, copy), 0);
    const bool time_line = out.find("Probing time = ") != std::string::npos;
    EXPECT_EQ(time_line, display == 1) << out;
    if (display == 0) {
      EXPECT_EQ(out.find("Probing "), std::string::npos) << out;
    }
    ZRVfreeprob(env, &copy);
  }
}

}  // namespace
