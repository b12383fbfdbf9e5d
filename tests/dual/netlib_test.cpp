// The dual simplex on public models in ways the exported sweep cannot reach:
// pricing kind 6 (internal callers only), models made infeasible by a cut
// through their optimum, the iteration logs of a whole run, and the run
// through the presolved problem.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "netlib_check.h"
#include "presolve/driver/presolve.h"
#include "runtime/channel.h"
#include "runtime/params.h"
#include "simplex/dual/dual_simplex.h"
#include "simplex/common/records.h"

namespace {

const std::vector<std::string> kSmall = {"afiro", "adlittle", "sc205", "share1b", "israel", "boeing2", "scfxm1"};

struct Opened {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  LpArrays arrays;
  std::string results;
  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }
  explicit Opened(const NetlibModel &m, int display = 0) {
    int st = 0;
    env = ZRVopenZARNO(&st);
    EXPECT_EQ(st, 0);
    lp = ZRVcreateprob(env, &st, m.name.c_str());
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, display), 0);
    msg_add_func_destination(env, env->chan_results, &results, collect);
    EXPECT_EQ(ZRVreadcopyprob(env, lp, m.path.c_str(), nullptr), 0);
    EXPECT_EQ(lp_arrays_read(env, lp, &arrays), 0);
  }
  ~Opened() {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
};

// Kind 6 prices fully for its first 100 iterations and then by steepest edge
// for good; the answers are those of the published optima.
TEST(DualNetlib, PricingKindSix) {
  const std::vector<NetlibModel> models = netlib_models_named(kSmall);
  if (models.empty()) GTEST_SKIP() << "no Netlib models found below " << test_data_dir();
  for (const NetlibModel &m : models) {
    SCOPED_TRACE(m.name);
    Opened o(m, 1);
    double markowitz = 0.01;
    int restart = 1;
    ASSERT_EQ(dual_simplex_main(o.env, o.lp, 0, 0, 0, nullptr, 6, &markowitz, 0, &restart, 0), 0);
    LpResult r;
    ASSERT_EQ(lp_result_read(o.env, o.lp, o.arrays, &r), 0);
    EXPECT_EQ(r.solstat, 1);
    EXPECT_LE(netlib_rel_diff(r.objval, m.optimum), 1e-6) << r.objval;
    EXPECT_EQ(kkt_check(o.arrays, r), "");
    const bool switched = o.results.find("Switched to steepest-edge.\n") != std::string::npos;
    if (o.lp->solution->itcnt > 100) {
      EXPECT_TRUE(switched);
    }
    EXPECT_EQ(o.lp->dual_work->pricing_kind == 4, switched || o.lp->solution->itcnt > 100);
  }
}

// The row c'x <= z* - 1 (>= z* + 1 when maximizing) cuts every feasible point
// off: the dual proves infeasibility and names a diverging row.
TEST(DualNetlib, CutBelowTheOptimumIsInfeasible) {
  const std::vector<NetlibModel> models = netlib_models_named(kSmall);
  if (models.empty()) GTEST_SKIP() << "no Netlib models found below " << test_data_dir();
  for (const NetlibModel &m : models) {
    SCOPED_TRACE(m.name);
    Opened o(m);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < o.arrays.cols; ++j)
      if (o.arrays.obj[j] != 0.0) ind.push_back(j), val.push_back(o.arrays.obj[j]);
    const bool max = o.arrays.objsen < 0;
    double rhs = (max ? m.optimum + 1.0 : m.optimum - 1.0) - o.arrays.offset;
    char sense = max ? 'G' : 'L';
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(o.env, o.lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
    ASSERT_EQ(ZRVdualopt(o.env, o.lp), 0);
    EXPECT_EQ(ZRVgetstat(o.env, o.lp), ZRV_STAT_INFEASIBLE);
    int pfeas = -1, dfeas = -1;
    EXPECT_EQ(ZRVsolninfo(o.env, o.lp, nullptr, nullptr, &pfeas, &dfeas), 0);
    EXPECT_EQ(pfeas, 0);
    EXPECT_GE(o.lp->solution->diverging_index, 0);
  }
}

// The problem a presolve left, copied into a fresh problem of the same
// environment so that it can be solved on its own.
ZRVLPptr copy_of(ZRVENVptr env, ZRVLPptr reduced) {
  LpArrays a;
  if (lp_arrays_read(env, reduced, &a) != 0) return nullptr;
  std::vector<int> cnt(a.cols + 1, 0);
  for (int j = 0; j < a.cols; ++j) cnt[j] = a.beg[j + 1] - a.beg[j];
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "reduced");
  if (lp && ZRVcopylp(env, lp, a.cols, a.rows, a.objsen, a.obj.data(), a.rhs.data(), a.sense.data(), a.beg.data(),
                      cnt.data(), a.ind.data(), a.val.data(), a.lb.data(), a.ub.data(), a.rng.data()) != 0)
    ZRVfreeprob(env, &lp);
  return lp;
}

// The dual ends on the problem at the published optimum with a solution
// that passes the optimality check on the original data.
void expect_solved_by_dual(const Opened &o, const NetlibModel &m) {
  ASSERT_EQ(ZRVdualopt(o.env, o.lp), 0);
  LpResult r;
  ASSERT_EQ(lp_result_read(o.env, o.lp, o.arrays, &r), 0);
  EXPECT_EQ(r.solstat, 1);
  EXPECT_LE(netlib_rel_diff(r.objval, m.optimum), 1e-6) << r.objval;
  EXPECT_EQ(kkt_check(o.arrays, r), "");
}

// With presolve on, the dual solves the presolved problem and finishes on
// the full one from the mapped-back basis: its count is about that of the
// reduced problem solved on its own (the final run adds few iterations); the
// answer is the published optimum and passes the optimality check on the
// original data.
TEST(DualNetlib, PresolvedProblemCarriesTheSolve) {
  const std::vector<NetlibModel> models = netlib_models_named(kSmall);
  if (models.empty()) GTEST_SKIP() << "no Netlib models found below " << test_data_dir();
  // Where presolve shrinks the model, the path follows the reduced problem,
  // so on most such models the count differs from the count without
  // presolve (an equal count can happen by chance on one model).
  int reduced_models = 0, differing = 0;
  for (const NetlibModel &m : models) {
    SCOPED_TRACE(m.name);
    Opened plain(m);
    ASSERT_EQ(ZRVdualopt(plain.env, plain.lp), 0);
    const int64_t unreduced = ZRVgetitcnt(plain.env, plain.lp);

    Opened o(m);
    ASSERT_EQ(ZRVsetintparam(o.env, ZRV_PARAM_PREIND, 1), 0);
    ASSERT_EQ(ZRVpresolve(o.env, o.lp, 2), 0);
    ZRVLPptr reduced = nullptr;
    ASSERT_EQ(ZRVgetredlp(o.env, o.lp, &reduced), 0);
    ASSERT_NE(reduced, nullptr);
    const bool smaller = ZRVgetnumrows(o.env, reduced) < o.arrays.rows || ZRVgetnumcols(o.env, reduced) < o.arrays.cols;
    ZRVLPptr alone = copy_of(o.env, reduced);
    ASSERT_NE(alone, nullptr);
    ASSERT_EQ(ZRVsetintparam(o.env, ZRV_PARAM_PREIND, 0), 0);
    // Presolve may have formed the dual, which the primal simplex solves.
    const bool dualized = presolve_is_dualized(o.lp) != 0;
    ASSERT_EQ(dualized ? ZRVprimopt(o.env, alone) : ZRVdualopt(o.env, alone), 0);
    ASSERT_EQ(ZRVgetstat(o.env, alone), 1);
    const int64_t on_reduced = ZRVgetitcnt(o.env, alone);
    ZRVfreeprob(o.env, &alone);
    ASSERT_EQ(ZRVsetintparam(o.env, ZRV_PARAM_PREIND, 1), 0);

    expect_solved_by_dual(o, m);
    const int64_t its = ZRVgetitcnt(o.env, o.lp);
    // The copy read back through the queries may order or state a few
    // things differently from presolve's own problem, which can move the
    // path by some pivots; on most models the counts agree exactly.
    EXPECT_LE(std::llabs(its - on_reduced), std::max<int64_t>(5, on_reduced / 10));
    reduced_models += smaller;
    differing += smaller && its != unreduced;
    std::printf("[  MODEL   ] %-10s %6lld iterations, %6lld on the reduced problem alone, %6lld without presolve\n",
                m.name.c_str(), static_cast<long long>(its), static_cast<long long>(on_reduced),
                static_cast<long long>(unreduced));
  }
  EXPECT_GE(2 * differing, reduced_models);
}

// An optimal basis given on the full problem with ADVIND 2 is carried into
// the presolved problem (presolve then keeps the primal form), and the run
// from it ends at the published optimum with an optimal solution.
TEST(DualNetlib, GivenBasisIsCarriedIntoThePresolvedProblem) {
  const std::vector<NetlibModel> models = netlib_models_named(kSmall);
  if (models.empty()) GTEST_SKIP() << "no Netlib models found below " << test_data_dir();
  for (const NetlibModel &m : models) {
    SCOPED_TRACE(m.name);
    Opened solved(m);
    ASSERT_EQ(ZRVdualopt(solved.env, solved.lp), 0);
    std::vector<int> cstat(solved.arrays.cols), rstat(solved.arrays.rows);
    ASSERT_EQ(ZRVgetbase(solved.env, solved.lp, cstat.data(), rstat.data()), 0);

    Opened o(m);
    ASSERT_EQ(ZRVsetintparam(o.env, ZRV_PARAM_PREIND, 1), 0);
    ASSERT_EQ(ZRVsetintparam(o.env, ZRV_PARAM_ADVIND, 2), 0);
    ASSERT_EQ(ZRVcopybase(o.env, o.lp, cstat.data(), rstat.data()), 0);
    expect_solved_by_dual(o, m);
  }
}

// Presolved pilot4 sends dual phase 1 into a long cycle of degenerate pivots
// while the ratio test passes the breakpoints of its unit boxes (each dip of
// the phase-1 value looked like progress, and it once took over 180,000
// iterations); the run must reach the published optimum well within 5,000.
TEST(DualNetlib, PresolvedPilot4LeavesPhaseOneCycle) {
  const std::vector<NetlibModel> models = netlib_models_named({"pilot4"});
  if (models.empty()) GTEST_SKIP() << "pilot4 not found below " << test_data_dir();
  Opened o(models[0]);
  ASSERT_EQ(ZRVsetintparam(o.env, ZRV_PARAM_PREIND, 1), 0);
  ASSERT_EQ(ZRVsetlongparam(o.env, ZRV_PARAM_ITLIM, 5000), 0);
  expect_solved_by_dual(o, models[0]);
  EXPECT_LT(ZRVgetitcnt(o.env, o.lp), 5000);
}

// The logs of a whole run on afiro: the display-1 lines after each
// refactorization or phase change, the display-2 line of every iteration.
TEST(DualNetlib, IterationLogsOfAfiro) {
  const std::vector<NetlibModel> models = netlib_models_named({"afiro"});
  if (models.empty()) GTEST_SKIP() << "afiro not found below " << test_data_dir();
  {
    Opened o(models[0], 1);
    ASSERT_EQ(ZRVdualopt(o.env, o.lp), 0);
    EXPECT_NE(o.results.find("\nIteration log . . .\nIteration:     1   "), std::string::npos) << o.results;
    EXPECT_NE(o.results.find("Dual objective     =          -464.753143\n"), std::string::npos) << o.results;
  }
  {
    Opened o(models[0], 2);
    ASSERT_EQ(ZRVdualopt(o.env, o.lp), 0);
    const int64_t its = o.lp->solution->itcnt;
    ASSERT_GT(its, 1);
    EXPECT_NE(o.results.find("\nIteration      Dual Objective            In Variable           Out Variable\n"), std::string::npos)
        << o.results;
    // One line per iteration, each 75 characters before its newline.
    size_t lines = 0, pos = o.results.find("Out Variable\n") + 13;
    while (pos < o.results.size()) {
      const size_t end = o.results.find('\n', pos);
      ASSERT_NE(end, std::string::npos);
      const std::string line = o.results.substr(pos, end - pos);
      if (line.size() >= 9 && std::isdigit(static_cast<unsigned char>(line[5]))) {
        EXPECT_EQ(line.size(), 75u) << line;
        ++lines;
      }
      pos = end + 1;
    }
    EXPECT_EQ(static_cast<int64_t>(lines), its);
  }
}

}  // namespace
