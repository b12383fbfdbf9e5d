// Clause learning in the search, through the optimize call: infeasible and
// cut-off node LPs teach clauses by the analysis mode, the answers stay the
// published optima, deterministic parallel runs repeat, infeasible models
// end infeasible, and the proof cuts of the best-bound emphasis reach the
// auxiliary cut pool.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/params.h"

namespace {

struct SolveRun {
  int call = -1, stat = 0;
  double obj = 0, violation = 1e75, ticks = 0;
  long long nodes = 0;
  int64_t analyses[2] = {0, 0}, clauses[2] = {0, 0}, fixings[2] = {0, 0};
};

class NodeLearning : public MipTest {
 protected:
  // The levels of the rounding and cover families and whether node LPs
  // should then add proof cuts.
  struct ProofCase {
    int mir, covers;
    bool cuts;
  };
  void expect_proof_cuts(const std::vector<ProofCase> &cases);
  void SetUp() override {
    MipTest::SetUp();
    // The subject is the search on the given model, not on a reduced one.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  }
  // The search alone: no presolve, node presolve, probing, heuristics, cuts
  // or cliques, and the cheapest branching rule.
  void search_only() {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRESLVND, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CUTPASS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PROBE, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CLIQUES, -1), 0);
  }
  void set_mode(int mode) { ASSERT_EQ(ZRVsetintparam(env, kParamNumericsAnalysis.number, mode), 0); }
  SolveRun solve(const ModelData *model) {
    SolveRun r;
    double t0 = 0, t1 = 0;
    ZRVgetdettime(env, &t0);
    r.call = ZRVmipopt(env, lp);
    ZRVgetdettime(env, &t1);
    r.ticks = t1 - t0;
    r.stat = ZRVgetstat(env, lp);
    r.nodes = ZRVgetnodecnt(env, lp);
    if (lp->mip && lp->mip->solve) {
      const MipRunCounters &c = lp->mip->solve->counters;
      for (int k = 0; k < 2; ++k) {
        r.analyses[k] = c.conflict_analyses[k];
        r.clauses[k] = c.conflict_clauses[k];
        r.fixings[k] = c.conflict_fixings[k];
      }
    }
    if (model && ZRVgetobjval(env, lp, &r.obj) == 0) {
      std::vector<double> x(model->n);
      double point_obj = 0;
      if (ZRVgetx(env, lp, x.data(), 0, model->n - 1) == 0) r.violation = model->violation(x, &point_obj);
    }
    return r;
  }
};

double tolerance(double z) { return 1e-6 * (1.0 + std::fabs(z)) + 1e-4 * std::fabs(z); }

// An odd cycle of n binaries, x_j + x_(j+1) <= 1 on each edge, and
// sum x_j >= rhs; minimise sum x_j. At most (n - 1) / 2 columns fit, so rhs
// n / 2 has no integer point while the LP (every x_j = 1/2) has one, and
// the node LPs below it are infeasible through the rows together, never
// through one row alone.
void cycle_model(ZRVENVptr env, ZRVLPptr lp, int n, double rhs) {
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
  std::vector<char> ctype(n, 'B');
  ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), ctype.data(), nullptr), 0);
  std::vector<int> beg, ind;
  std::vector<double> val, rhsv;
  std::vector<char> sense;
  for (int j = 0; j < n; ++j) {
    beg.push_back(int(ind.size()));
    ind.insert(ind.end(), {j, (j + 1) % n});
    val.insert(val.end(), {1.0, 1.0});
    rhsv.push_back(1.0);
    sense.push_back('L');
  }
  beg.push_back(int(ind.size()));
  for (int j = 0; j < n; ++j) ind.push_back(j), val.push_back(1.0);
  rhsv.push_back(rhs);
  sense.push_back('G');
  ASSERT_EQ(ZRVaddrows(env, lp, 0, n + 1, int(ind.size()), rhsv.data(), sense.data(), beg.data(), ind.data(),
                       val.data(), nullptr, nullptr),
            0);
}

}  // namespace

// Every analysis mode reaches the published optimum with a point feasible on
// the model; mode -1 analyses nothing and mode 1 no cut-off LP, while the
// modes that analyse learn clauses.
TEST_F(NodeLearning, ModesKeepThePublishedOptimum) {
  // No heuristics: their sub-MIPs, presolved, find incumbents that prune the
  // nodes whose LPs would be infeasible.
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_RINSHEUR, -1), 0);
  const std::map<std::string, double> z = miplib3_optima();
  int ran = 0;
  std::map<int, int64_t> learned;
  // The small models' trees may meet no infeasible node LP at all; enigma's
  // meets many, so mode 1 has something to learn from.
  for (const char *name : {"p0033", "lseu", "stein27", "p0201", "enigma"}) {
    if (!test_data_has(miplib3_file(name)) || !z.count(name)) continue;
    for (int mode : {-1, 0, 1, 2}) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      ASSERT_TRUE(load(name));
      ModelData model;
      model.read(env, lp);
      set_mode(mode);
      const SolveRun r = solve(&model);
      EXPECT_EQ(r.call, 0);
      EXPECT_TRUE(r.stat == 101 || r.stat == 102) << "status " << r.stat;
      EXPECT_NEAR(r.obj, z.at(name), tolerance(z.at(name)));
      EXPECT_LT(r.violation, 1e-6);
      if (mode < 0) EXPECT_EQ(r.analyses[0] + r.analyses[1] + r.clauses[0] + r.clauses[1] + r.fixings[0], 0);
      if (mode == 1) EXPECT_EQ(r.analyses[1] + r.clauses[1] + r.fixings[1], 0);
      learned[mode] += r.clauses[0] + r.clauses[1];
      ++ran;
    }
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  for (int mode : {0, 1, 2}) EXPECT_GT(learned[mode], 0) << "mode " << mode;
}

// Four deterministic workers, twice: the same nodes, clauses and ticks, and
// the published optimum (the workers' clauses meet in the main pool at each
// synchronisation).
TEST_F(NodeLearning, DeterministicWorkersRepeat) {
  const std::map<std::string, double> z = miplib3_optima();
  int ran = 0;
  for (const char *name : {"stein27", "p0201"}) {
    if (!test_data_has(miplib3_file(name)) || !z.count(name)) continue;
    SCOPED_TRACE(name);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
    SolveRun runs[2];
    for (SolveRun &r : runs) {
      ASSERT_TRUE(load(name));
      ModelData model;
      model.read(env, lp);
      r = solve(&model);
      EXPECT_EQ(r.call, 0);
      EXPECT_NEAR(r.obj, z.at(name), tolerance(z.at(name)));
      EXPECT_LT(r.violation, 1e-6);
    }
    EXPECT_EQ(runs[0].nodes, runs[1].nodes);
    EXPECT_EQ(runs[0].ticks, runs[1].ticks);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(runs[0].analyses[k], runs[1].analyses[k]);
      EXPECT_EQ(runs[0].clauses[k], runs[1].clauses[k]);
      EXPECT_EQ(runs[0].fixings[k], runs[1].fixings[k]);
    }
    EXPECT_GT(runs[0].clauses[0] + runs[0].clauses[1], 0);
    ++ran;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("stein27"));
}

// The search alone proves odd cycles without an integer point infeasible
// (103, never a feasible answer), learning from their infeasible node LPs
// (on the cycle of 15 a one-literal clause fixes a column globally, which
// the run counts apart from the stored clauses); with an integer point the
// run ends optimal (101) at the hand-solved value.
TEST_F(NodeLearning, InfeasibleAndOptimalEnds) {
  search_only();
  struct Case {
    int n;
    double rhs;
    int stat;
    double obj;
    bool fixes;
  };
  for (const Case c : {Case{9, 4.5, 103, 0.0, false}, Case{15, 7.5, 103, 0.0, true}, Case{9, 4.0, 101, 4.0, false}}) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " rhs " + std::to_string(c.rhs));
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "cycle");
    ASSERT_NO_FATAL_FAILURE(cycle_model(env, lp, c.n, c.rhs));
    const SolveRun r = solve(nullptr);
    EXPECT_EQ(r.call, 0);
    EXPECT_EQ(r.stat, c.stat);
    if (c.stat == 101) {
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, c.obj, 1e-6);
    } else {
      EXPECT_GT(r.analyses[0], 0);
    }
    if (c.fixes) EXPECT_GT(r.fixings[0], 0);
    EXPECT_LE(r.fixings[0], r.analyses[0]);
  }
}

// Under the best-bound emphasis (proof level 1) infeasible node LPs add
// their proof rows as cuts of the rounding family to the auxiliary cut pool
// (misc03 has such LPs), and the answer stays the published optimum; with
// the rounding or the cover family at level 1 the level is 0 and node LPs
// add no proof cuts.
void NodeLearning::expect_proof_cuts(const std::vector<ProofCase> &cases) {
  const char *name = "misc03";
  if (!test_data_has(miplib3_file(name))) GTEST_SKIP() << test_data_missing(miplib3_file(name));
  for (const ProofCase c : cases) {
    SCOPED_TRACE("mir " + std::to_string(c.mir) + " covers " + std::to_string(c.covers));
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPEMPHASIS, 3), 0);
    // The search's own record is read below: search the model as given,
    // with no heuristic incumbent, whose early cutoff would leave few
    // infeasible node LPs to prove from.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, c.mir), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_COVERS, c.covers), 0);
    ASSERT_TRUE(load(name));
    ModelData model;
    model.read(env, lp);
    const SolveRun r = solve(&model);
    EXPECT_EQ(r.call, 0);
    EXPECT_NEAR(r.obj, miplib3_optimum(name), tolerance(miplib3_optimum(name)));
    EXPECT_LT(r.violation, 1e-6);
    ASSERT_TRUE(lp->mip && lp->mip->solve);
    const MipSolveRecord *s = lp->mip->solve;
    EXPECT_EQ(s->cut.proof_level, c.cuts ? 1 : 0);
    const int32_t proofs = s->user_cut_pool ? s->user_cut_pool->live_per_type[5] : 0;
    if (c.cuts) {
      // Proof cuts come from infeasible node LPs: when the search analysed
      // some, they gave cuts.
      if (s->counters.conflict_analyses[0] > 0) EXPECT_GT(proofs, 0) << s->counters.conflict_analyses[0];
    } else {
      EXPECT_EQ(proofs, 0);
    }
  }
}

TEST_F(NodeLearning, BestBoundEmphasisAddsProofCuts) { expect_proof_cuts({{0, 0, true}}); }

// The two families at level 1 (optimized builds only).
TEST_F(NodeLearning, BestBoundEmphasisWithoutProofCuts) { expect_proof_cuts({{1, 0, false}, {0, 1, false}}); }
