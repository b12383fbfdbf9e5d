// The ramp-up's decisions on a scripted solver set: solvers whose states,
// bounds and incumbents a test sets by hand, and a table root in this
// process whose progress and parameter slots answer as scripted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "distmip/rampup.h"
#include "distmip/scripted_root.h"

namespace {

struct ScriptedRun : scripted::Run {};

RampupSettings settings(int64_t winner_nodes = kDistNoLimit) {
  RampupSettings s{2, 1e75, 1e75, winner_nodes, 0, 0, -1};
  return s;
}

int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

// The evaluation after a stage over its cases: the status and the winner.
TEST_F(ScriptedRun, EvaluationDecides) {
  struct SolverState {
    int state;
    double incumbent, bound;
    int lpstat;
    int64_t open_nodes;
    int handover;
  };
  struct Case {
    const char *what;
    std::vector<SolverState> solvers;
    int64_t winner_nodes;
    int status, winner;
  } cases[] = {
      {"a gap left: another stage", {{0, 10, 8, 0, 5, 1}, {0, 1e75, 9, 0, 5, 1}}, kDistNoLimit, -1, 1},
      {"bound meets incumbent", {{0, 10, 10, 0, 5, 1}, {0, 12, 9, 0, 5, 1}}, kDistNoLimit, 101, 0},
      {"within the relative gap", {{0, 10000, 9999.5, 0, 5, 1}, {0, 1e75, 9999, 0, 5, 1}}, kDistNoLimit, 102, 0},
      {"a solver ended optimal", {{0, 12, 9, 0, 5, 1}, {3, 10, 10, 101, 0, 0}}, kDistNoLimit, 101, 1},
      {"an infeasible end against a solution", {{0, 12, 9, 0, 5, 1}, {3, 1e75, -1e75, 103, 0, 0}}, kDistNoLimit, -1,
       0},
      {"every solver failed, incumbent", {{4, 10, 9, 0, 5, 1}, {4, 1e75, 9, 0, 5, 1}}, kDistNoLimit, 116, -1},
      {"every solver failed, none", {{4, 1e75, 9, 0, 5, 1}, {4, 1e75, 9, 0, 5, 1}}, kDistNoLimit, 117, -1},
      {"only limits left", {{1, 10, 8, 105, 5, 1}, {4, 1e75, 9, 0, 5, 1}}, kDistNoLimit, 105, 0},
      {"a tree large enough hands over", {{0, 10, 8, 0, 60, 1}, {0, 1e75, 7, 0, 5, 1}}, 50, 0, 0},
      {"large but not in its tree", {{0, 10, 8, 0, 60, 0}, {0, 1e75, 7, 0, 5, 1}}, 50, -1, 0},
      // Every usable solver claims infeasibility against the incumbent of
      // a failed one's earlier report: no winner, no claim of a result.
      {"every live solver disregarded", {{0, 1e75, 1e75, 0, 0, 0}, {0, 1e75, 1e75, 0, 0, 0}}, kDistNoLimit, 116, -1},
  };
  make(2, 3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RampupResult r{-1, -1, 0, 0, -1e75, 1e75, 0};
    // The run's installed incumbent (from a solver that may have failed since).
    run.inc.incumbent = c.solvers[0].incumbent < 1e75 || std::string(c.what) == "every live solver disregarded" ? 10 : 1e75;
    for (size_t i = 0; i < c.solvers.size(); ++i) {
      DistMipSolver &s = solvers[i];
      s.rampup_state = c.solvers[i].state;
      s.incumbent = c.solvers[i].incumbent;
      s.bound = c.solvers[i].bound;
      s.lpstat = c.solvers[i].lpstat;
      s.open_nodes = c.solvers[i].open_nodes;
      s.handover = c.solvers[i].handover;
    }
    RampupSettings cfg = settings(c.winner_nodes);
    rampup_evaluate(&run, &cfg, 1 << 20, kDistNoLimit, &r);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.winner, c.winner);
  }
}

// A stage ended early by a result: the solvers that ended at the fewest
// ticks decide it, and only among them does a later proof replace an
// earlier one. A solver that proved at more ticks, or paused (wherever the
// lowered horizon reached it), counts for nothing: not its result, not its
// incumbent.
TEST_F(ScriptedRun, EarlyEndCountsTheFirstResultOnly) {
  struct SolverState {
    int state, lpstat, ended;
    int64_t end_ticks;
    double incumbent;
  };
  struct Case {
    const char *what;
    std::vector<SolverState> solvers;
    int status, winner;
    double objective;
  } cases[] = {
      {"an earlier solution limit beats a later optimum",
       {{3, 101, 1, 500, 10}, {3, 104, 1, 300, 12}, {0, 0, 0, 0, 9}}, 104, 1, 12},
      {"equal ticks: the optimum of the later index", {{3, 104, 1, 300, 12}, {3, 101, 1, 300, 10}}, 101, 1, 10},
      {"equal ticks: a later solution limit does not replace", {{3, 101, 1, 300, 10}, {3, 104, 1, 300, 12}}, 101, 0,
       10},
      {"an infeasible proof first", {{0, 0, 0, 0, 1e75}, {3, 103, 1, 200, 1e75}, {3, 103, 1, 900, 1e75}}, 103, 1, 1e75},
      // A solution found past the first result's ticks still contradicts a
      // claim of infeasibility: the claim is disregarded, not the solution.
      {"an infeasible proof against a later solution",
       {{0, 0, 0, 0, 1e75}, {3, 103, 1, 200, 1e75}, {3, 101, 1, 900, 10}}, 101, 2, 10},
  };
  make(3, 3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RampupResult r{-1, -1, 0, 0, -1e75, 1e75, 0};
    run.inc.incumbent = 1e75;
    int64_t proof = kDistNoLimit;
    for (size_t i = 0; i < 3; ++i) {
      DistMipSolver &s = solvers[i];
      const SolverState st = i < c.solvers.size() ? c.solvers[i] : SolverState{4, 0, 0, 0, 1e75};
      s.rampup_state = st.state;
      s.lpstat = st.lpstat;
      s.stage_ended = st.ended;
      s.end_ticks = st.end_ticks;
      s.incumbent = st.incumbent;
      s.bound = st.lpstat == 103 ? 1e75 : 8;
      if (st.ended && st.state == 3 && st.end_ticks < proof) proof = st.end_ticks;
    }
    proof = rampup_counted_proof(&run, proof);
    RampupSettings cfg = settings();
    rampup_evaluate(&run, &cfg, 1000, proof, &r);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.winner, c.winner);
    EXPECT_EQ(r.objective, c.objective);
  }
}

// A solver claiming infeasibility while another holds a solution is
// disregarded; the two lines come once per ramp-up.
TEST_F(ScriptedRun, DisagreementIsReportedOnce) {
  make(3, 3);
  solvers[0].incumbent = 10;
  solvers[0].bound = 8;
  solvers[1].bound = 1e75;
  solvers[2].bound = 1e75;
  RampupResult r{-1, -1, 0, 0, -1e75, 1e75, 0};
  RampupSettings cfg = settings();
  for (int stage = 0; stage < 3; ++stage) rampup_evaluate(&run, &cfg, 1 << 20, kDistNoLimit, &r);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.winner, 0);
  EXPECT_EQ(count(out, "Ramp-up : workers disagree on feasibility.\n"), 1) << out;
  EXPECT_EQ(count(out, "Ramp-up : disregard worker 1 claiming infeasibility.\n"), 1) << out;
  EXPECT_EQ(count(out, "disregard worker 2"), 0) << out;
}

// A paused solver's vector counts only when it covers the shipped
// problem's columns: a full one becomes a candidate, a short one fails the
// solver and leaves the heap alone.
TEST_F(ScriptedRun, ProgressVectorsMustBeWhole) {
  make(1, 3);
  script.incumbent = 5;
  script.bound = 4;
  script.vector = {1, 0, 1};
  EXPECT_EQ(rampup_take_progress(&run, &solvers[0]), 0);
  EXPECT_EQ(run.incheap.count, 1);
  EXPECT_EQ(run.incheap.entries[0].key, 5);
  EXPECT_EQ(run.incheap.entries[0].cutoff, 5);
  EXPECT_EQ(run.incheap.entries[0].x[2], 1);
  EXPECT_EQ(solvers[0].incumbent, 5);
  EXPECT_EQ(solvers[0].open_nodes, 3);
  EXPECT_EQ(solvers[0].handover, 1);
  incheap_clear(&run.incheap);
  script.incumbent = 4;
  script.vector = {1, 0};  // the worker sent two of three values
  EXPECT_NE(rampup_take_progress(&run, &solvers[0]), 0);
  EXPECT_EQ(run.incheap.count, 0);
  EXPECT_EQ(solvers[0].incumbent, 5);
}

// Strategies and seeds: every worker of the one built-in row gets the seed
// plus its place and the depth-heap switch; the seed moves on by 10000.
TEST_F(ScriptedRun, StrategiesGiveSeedsInOrder) {
  make(3, 1);
  const int32_t list[2] = {2, 0};
  int32_t assigned = 0, seed = 100;
  ASSERT_EQ(rampup_assign_strategies(&run, list, 2, &assigned, &seed), 0);
  EXPECT_EQ(assigned, 2);
  EXPECT_EQ(seed, 10100);
  const std::vector<std::string> want = {"1124=100", "2159=1", "1124=101", "2159=1"};
  EXPECT_EQ(script.calls, want);
}

// Durations and horizons: automatic becomes 2 without ramp-up limits and 1
// with one; the first horizon is 10000 units plus one, capped by the
// ramp-up's deterministic limit; the interval grows by 10% per stage up to
// 100000 units.
TEST(RampupSettingsTest, DurationsAndHorizons) {
  const int64_t unit = 1 << 20;
  struct Case {
    int duration;
    double dettime, time;
    int64_t winner_nodes;
    int want_duration;
    int64_t want_nodes;
  } cases[] = {
      {0, 1e75, 1e75, 0, 2, kDistNoLimit},  {0, 5, 1e75, 0, 1, kDistNoLimit}, {0, 1e75, 1e75, 40, 1, 40},
      {1, 1e75, 1e75, 0, 1, -1},            {1, 1e75, 3, 0, 1, kDistNoLimit}, {2, 5, 3, 40, 2, kDistNoLimit},
      {-1, 1e75, 1e75, 0, -1, 0},
  };
  for (const Case &c : cases) {
    RampupSettings s{c.duration, c.dettime, c.time, c.winner_nodes, 0, 0, -1};
    rampup_settle_duration(&s);
    EXPECT_EQ(s.duration, c.want_duration) << c.duration << " " << c.dettime << " " << c.time;
    EXPECT_EQ(s.winner_nodes, c.want_nodes) << c.duration << " " << c.dettime << " " << c.time;
  }
  RampupSettings s{2, 1e75, 1e75, kDistNoLimit, 0, 0, -1};
  EXPECT_EQ(rampup_first_horizon(&s, 1e75), 1001 * unit);
  EXPECT_EQ(rampup_first_horizon(&s, 300), 301 * unit);  // the run's deterministic time left
  int64_t u = rampup_first_horizon(&s, 1e75), v = rampup_first_interval(&s);
  EXPECT_EQ(v, 500 * unit);
  rampup_next_horizon(&s, &u, &v);
  EXPECT_EQ(u, 1501 * unit);
  EXPECT_EQ(v, 550 * unit);
  RampupSettings set{2, 1e75, 1e75, kDistNoLimit, 10000, 5000, -1};
  u = rampup_first_horizon(&set, 1e75), v = rampup_first_interval(&set);
  EXPECT_EQ(u, 10001 * unit) << "a first horizon set is kept";
  EXPECT_EQ(v, 5000 * unit);
  for (int i = 0; i < 40; ++i) rampup_next_horizon(&s, &u, &v);
  EXPECT_EQ(v, 100000 * unit);
  RampupSettings capped{1, 20, 1e75, kDistNoLimit, 0, 0, -1};
  u = rampup_first_horizon(&capped, 1e75);
  EXPECT_EQ(u, 21 * unit);
  v = rampup_first_interval(&capped);
  rampup_next_horizon(&capped, &u, &v);
  EXPECT_EQ(u, 20 * unit + (unit / 1000));
}
