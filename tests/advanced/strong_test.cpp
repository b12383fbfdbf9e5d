// Strong branching through the exported function: on LP relaxations of public
// MIP models every down and up value equals a separate dual simplex solve of
// the LP with the changed bound; the problem afterwards is bit-identical to
// before (bounds, right-hand sides, objective constant, basis, status,
// parameters); one and several threads give the same values; bad input
// answers with its status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entries/entry_fixture.h"
#include "own_counter.h"
#include "runtime/checks.h"
#include "runtime/childenv.h"
#include "simplex/host/strong_branching.h"

namespace {

constexpr double kInfeasible = 1e75;

// Everything strong branching must leave as it found it.
struct Snapshot {
  std::vector<double> lb, ub, rhs;
  double offset = 0, objval = 0;
  std::vector<int> cstat, rstat, head;
  int solstat = 0;
  std::vector<int> int_params;
  std::vector<double> dbl_params;
  int64_t itlim = 0;
};

const int kIntParams[] = {ZRV_PARAM_ADVIND, ZRV_PARAM_DPRIIND, ZRV_PARAM_REINV, 1017, 1093, 1054, ZRV_PARAM_THREADS};
const int kDblParams[] = {ZRV_PARAM_OBJLLIM, ZRV_PARAM_OBJULIM, ZRV_PARAM_EPMRK};

Snapshot snapshot(Environment *env, Problem *lp) {
  Snapshot s;
  const int n = lp->data->ncols, m = lp->data->nrows;
  s.lb.resize(n);
  s.ub.resize(n);
  s.rhs.resize(m);
  s.cstat.resize(n);
  s.rstat.resize(m);
  EXPECT_EQ(ZRVgetlb(env, lp, s.lb.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetub(env, lp, s.ub.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetrhs(env, lp, s.rhs.data(), 0, m - 1), 0);
  EXPECT_EQ(ZRVgetbase(env, lp, s.cstat.data(), s.rstat.data()), 0);
  EXPECT_EQ(ZRVgetobjval(env, lp, &s.objval), 0);
  s.offset = lp->data->objoffset;
  s.solstat = ZRVgetstat(env, lp);
  s.head.assign(lp->solution->head, lp->solution->head + m);
  for (int p : kIntParams) s.int_params.push_back(param_int(env, p));
  for (int p : kDblParams) s.dbl_params.push_back(param_dbl(env, p));
  s.itlim = kParamItlim.get(env);
  return s;
}

template <class T> bool same_bits(const std::vector<T> &a, const std::vector<T> &b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0);
}

void expect_unchanged(const Snapshot &a, const Snapshot &b) {
  EXPECT_TRUE(same_bits(a.lb, b.lb)) << "lower bounds changed";
  EXPECT_TRUE(same_bits(a.ub, b.ub)) << "upper bounds changed";
  EXPECT_TRUE(same_bits(a.rhs, b.rhs)) << "right-hand sides changed";
  EXPECT_EQ(std::memcmp(&a.offset, &b.offset, sizeof a.offset), 0) << "objective constant changed";
  EXPECT_EQ(std::memcmp(&a.objval, &b.objval, sizeof a.objval), 0) << a.objval << " vs " << b.objval;
  EXPECT_EQ(a.cstat, b.cstat);
  EXPECT_EQ(a.rstat, b.rstat);
  EXPECT_EQ(a.head, b.head);
  EXPECT_EQ(a.solstat, b.solstat);
  EXPECT_EQ(a.int_params, b.int_params);
  EXPECT_TRUE(same_bits(a.dbl_params, b.dbl_params));
  EXPECT_EQ(a.itlim, b.itlim);
}

class StrongTest : public DrvTest {
 protected:
  // The LP relaxation of a public MIP model, solved by the dual simplex;
  // null (and the reason) when the file is absent.
  Problem *relaxation(const std::string &name, std::string *why) {
    const std::string rel = "miplib3/" + name + ".mps.gz";
    if (!test_data_has(rel)) {
      *why = test_data_missing(rel);
      return nullptr;
    }
    // The model is read, then its data loaded into an LP without types.
    Problem *mip = empty(name.c_str());
    LpArrays a;
    EXPECT_EQ(ZRVreadcopyprob(env, mip, data_path(rel).c_str(), nullptr), 0);
    EXPECT_EQ(lp_arrays_read(env, mip, &a), 0);
    lp_free(env, &mip);
    std::vector<int64_t> beg(a.beg.begin(), a.beg.end());
    std::vector<int32_t> cnt(a.cols);
    for (int j = 0; j < a.cols; ++j) cnt[j] = a.beg[j + 1] - a.beg[j];
    Problem *lp = empty(name.c_str());
    EXPECT_EQ(chg_copylp(env, lp, a.cols, a.rows, a.objsen, a.obj.data(), a.rhs.data(), a.sense.data(), beg.data(),
                         cnt.data(), a.ind.data(), a.val.data(), a.lb.data(), a.ub.data(), a.rng.data(), nullptr,
                         nullptr),
              0);
    lp->data->objoffset = a.offset;
    EXPECT_EQ(ZRVdualopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    return lp;
  }

  // Up to `limit` basic columns with a fractional value (far enough from an
  // integer that the floor is beyond doubt) and one nonbasic column.
  std::vector<int> candidates(Problem *lp, size_t limit) {
    const int n = lp->data->ncols;
    std::vector<double> x(n);
    std::vector<int> cstat(n), rstat(lp->data->nrows);
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
    EXPECT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
    std::vector<int> out;
    int nonbasic = -1;
    for (int j = 0; j < n; ++j) {
      const double f = x[j] - std::floor(x[j]);
      if (cstat[j] != 1) {
        if (nonbasic < 0) nonbasic = j;
      } else if (f > 1e-6 && f < 1 - 1e-6) {
        if (out.size() < limit) out.push_back(j);
      }
    }
    if (nonbasic >= 0) out.push_back(nonbasic);
    return out;
  }

  // The optimum of the LP with one bound changed, solved from scratch on a
  // copy; kInfeasible when the branch is infeasible.
  double branch_value(Problem *lp, int j, char kind, double bound) {
    int st = 0;
    Problem *copy = reinterpret_cast<Problem *>(ZRVcloneprob(env, lp, &st));
    EXPECT_EQ(st, 0);
    if (!copy) return NAN;
    EXPECT_EQ(ZRVchgbds(env, copy, 1, &j, &kind, &bound), 0);
    EXPECT_EQ(ZRVdualopt(env, copy), 0);
    const int stat = ZRVgetstat(env, copy);
    double v = NAN;
    if (stat == 3) v = kInfeasible;
    else if (stat == 1) EXPECT_EQ(ZRVgetobjval(env, copy, &v), 0);
    else ADD_FAILURE() << "reference solve ended with status " << stat;
    ZRVfreeprob(env, reinterpret_cast<ZRVLPptr *>(&copy));
    return v;
  }
};

bool same_value(double a, double b) {
  if (a >= kInfeasible || b >= kInfeasible) return a == b;
  return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b));
}

// Each value equals a separate solve of the branch; the problem is unchanged.
TEST_F(StrongTest, ValuesEqualSeparateSolvesAndProblemIsUnchanged) {
  for (const char *name : {"p0033", "lseu", "p0201", "stein27"}) {
    SCOPED_TRACE(name);
    std::string why;
    Problem *lp = relaxation(name, &why);
    if (!lp) {
      // An absent public model is skipped (the bundled lseu always runs).
      std::printf("skipped: %s\n", why.c_str());
      continue;
    }
    std::vector<int> cand = candidates(lp, 10);
    const int c = static_cast<int>(cand.size());
    std::vector<double> x(lp->data->ncols), down(c), up(c);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, lp->data->ncols - 1), 0);
    const Snapshot before = snapshot(env, lp);
    ASSERT_EQ(ZRVstrongbranch(env, lp, cand.data(), c, down.data(), up.data(), 100000), 0);
    expect_unchanged(before, snapshot(env, lp));
    for (int k = 0; k < c; ++k) {
      const int j = cand[k];
      SCOPED_TRACE("column " + std::to_string(j));
      if (before.cstat[j] != 1) {
        EXPECT_EQ(down[k], -1e20);
        EXPECT_EQ(up[k], -1e20);
        continue;
      }
      const double fl = std::floor(x[j]);
      EXPECT_TRUE(same_value(down[k], branch_value(lp, j, 'U', fl))) << down[k];
      EXPECT_TRUE(same_value(up[k], branch_value(lp, j, 'L', fl + 1))) << up[k];
      EXPECT_GE(down[k], before.objval - 1e-6);
      EXPECT_GE(up[k], before.objval - 1e-6);
    }
    lp_free(env, &lp);
  }
}

// With a small iteration limit each value is a bound between the base
// objective and the branch optimum (the runs stay dual feasible), and the
// problem is still unchanged.
TEST_F(StrongTest, IterationLimitGivesBoundsBetweenBaseAndBranchOptimum) {
  std::string why;
  Problem *lp = relaxation("p0201", &why);
  if (!lp) GTEST_SKIP() << why;
  std::vector<int> cand = candidates(lp, 8);
  const int c = static_cast<int>(cand.size());
  std::vector<double> x(lp->data->ncols), down(c), up(c), full_down(c), full_up(c);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, lp->data->ncols - 1), 0);
  const Snapshot before = snapshot(env, lp);
  ASSERT_EQ(ZRVstrongbranch(env, lp, cand.data(), c, down.data(), up.data(), 2), 0);
  expect_unchanged(before, snapshot(env, lp));
  ASSERT_EQ(ZRVstrongbranch(env, lp, cand.data(), c, full_down.data(), full_up.data(), 100000), 0);
  for (int k = 0; k < c; ++k) {
    if (before.cstat[cand[k]] != 1) continue;
    for (auto [limited, full] : {std::pair{down[k], full_down[k]}, std::pair{up[k], full_up[k]}}) {
      EXPECT_GE(limited, before.objval - 1e-6);
      if (full < kInfeasible) {
        EXPECT_LE(limited, full + 1e-6 * std::max(1.0, std::fabs(full)));
      }
    }
  }
  lp_free(env, &lp);
}

// Several threads split the candidates into blocks on child environments and
// give exactly the values of one thread.
TEST_F(StrongTest, ThreadsGiveTheValuesOfOneThread) {
  std::string why;
  Problem *lp = relaxation("lseu", &why);
  if (!lp) GTEST_SKIP() << why;
  std::vector<int> cand = candidates(lp, 12);
  const int c = static_cast<int>(cand.size());
  std::vector<double> d1(c), u1(c), d3(c), u3(c);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVstrongbranch(env, lp, cand.data(), c, d1.data(), u1.data(), 100000), 0);
  EXPECT_EQ(env->clone_count, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 3), 0);
  const Snapshot before = snapshot(env, lp);
  ASSERT_EQ(ZRVstrongbranch(env, lp, cand.data(), c, d3.data(), u3.data(), 100000), 0);
  expect_unchanged(before, snapshot(env, lp));
  EXPECT_GE(env->clone_count, 2) << "the candidates did not go to child environments";
  for (int k = 0; k < c; ++k) {
    EXPECT_TRUE(same_value(d3[k], d1[k])) << "column " << cand[k] << ": " << d3[k] << " vs " << d1[k];
    EXPECT_TRUE(same_value(u3[k], u1[k])) << "column " << cand[k] << ": " << u3[k] << " vs " << u1[k];
  }
  lp_free(env, &lp);
}

// A deterministic time limit reached during the trials ends them with 1270,
// on one thread and on several; the restoration still runs in full.
TEST_F(StrongTest, TimeLimitInTrialsEndsWithItsStatusAndRestores) {
  std::string why;
  Problem *lp = relaxation("p0201", &why);
  if (!lp) GTEST_SKIP() << why;
  std::vector<int> cand = candidates(lp, 10);
  const int c = static_cast<int>(cand.size());
  std::vector<double> down(c), up(c);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    // The cost of the first solve (from the optimal basis) and of the whole call.
    double t0 = 0, t1 = 0, t2 = 0;
    ASSERT_EQ(ZRVgetdettime(env, &t0), 0);
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetdettime(env, &t1), 0);
    ASSERT_EQ(ZRVstrongbranch(env, lp, cand.data(), c, down.data(), up.data(), 100000), 0);
    ASSERT_EQ(ZRVgetdettime(env, &t2), 0);
    const double base = t1 - t0, total = t2 - t1;
    ASSERT_GT(total, 4 * base) << "the trials cost too little to stop one in the middle";
    const Snapshot before = snapshot(env, lp);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, base + 0.25 * (total - base)), 0);
    EXPECT_EQ(ZRVstrongbranch(env, lp, cand.data(), c, down.data(), up.data(), 100000), ZRVERR_STRONG_DET_TIME_LIMIT);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e75), 0);
    expect_unchanged(before, snapshot(env, lp));
  }
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 0);
  lp_free(env, &lp);
}

// A hand-solved LP: min -x0 - x1 subject to 2 x0 + x1 <= 4, x0 + 2 x1 <= 4,
// x0 + x1 >= 2.5, and a third column x2 with cost 1. The optimum is
// x0 = x1 = 4/3 (both basic), x2 = 0 nonbasic. Branch x0 <= 1 gives x1 = 1.5,
// objective -2.5; branch x0 >= 2 forces x1 = 0 and x0 + x1 = 2 < 2.5:
// infeasible. The same holds for x1 by symmetry.
DenseModel hand_model() {
  DenseModel m;
  m.obj = {-1, -1, 1};
  m.lb = {0, 0, 0};
  m.ub = {10, 10, 10};
  m.rhs = {4, 4, 2.5};
  m.sense = {'L', 'L', 'G'};
  m.a = {{2, 1, 1}, {1, 2, 1}, {1, 1, 0}};
  return m;
}

TEST_F(StrongTest, HandSolvedBranchesInfeasibleBranchAndNonbasicColumn) {
  Problem *lp = model(hand_model());
  int cand[] = {0, 1, 2};
  double down[3], up[3];
  ASSERT_EQ(ZRVstrongbranch(env, lp, cand, 3, down, up, 1000), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(down[k], -2.5, 1e-9);
    EXPECT_EQ(up[k], kInfeasible);
  }
  EXPECT_EQ(down[2], -1e20);
  EXPECT_EQ(up[2], -1e20);
  lp_free(env, &lp);
}

// A worker of a parallel search branches on problems that belong to the
// root environment, whose counter is the clock of the thread that runs the
// root. The trials' work (the factor copies and restores between the dual
// runs included) is charged to the environment that calls, never to the
// problem's root: another thread's work on that clock made a deterministic
// run's ticks depend on timing.
TEST_F(StrongTest, TrialsChargeTheCallerNotTheProblemsRoot) {
  Problem *lp = model(hand_model());
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  int st = 0;
  Environment *caller = env_clone_detached(env, &st);
  ASSERT_NE(caller, nullptr) << st;
  {
    OwnCounter root(env), own(caller);
    int cand[] = {0, 1, 2};
    double down[3], up[3];
    int64_t iterations = 0;
    EXPECT_EQ(strong_branch_loop(caller, lp, cand, 3, down, up, 1000, &iterations), 0);
    EXPECT_EQ(root.counter.count, 0u) << "the trials charged the problem's root environment";
    EXPECT_GT(own.counter.count, 0u);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(down[k], -2.5, 1e-9);
      EXPECT_EQ(up[k], kInfeasible);
    }
  }
  env_free_detached(env, &caller);
  lp_free(env, &lp);
}

// The same model maximized: values carry the sense.
TEST_F(StrongTest, MaximizationCarriesTheSense) {
  DenseModel m = hand_model();
  m.objsense = -1;
  for (double &c : m.obj) c = -c;
  Problem *lp = model(m);
  int cand[] = {0, 2};
  double down[2], up[2];
  ASSERT_EQ(ZRVstrongbranch(env, lp, cand, 2, down, up, 1000), 0);
  EXPECT_NEAR(down[0], 2.5, 1e-9);
  EXPECT_EQ(up[0], -kInfeasible);
  EXPECT_EQ(down[1], 1e20);
  EXPECT_EQ(up[1], 1e20);
  lp_free(env, &lp);
}

struct BadCase {
  const char *what;
  int count;
  bool null_candidates, null_down, null_up;
  int column;
  int status;
};

// Bad input answers with its status and writes nothing it should not.
TEST_F(StrongTest, BadInputAnswersWithItsStatus) {
  const DenseModel m = hand_model();
  const BadCase cases[] = {
      {"negative count", -1, false, false, false, 0, ZRVERR_BAD_ARGUMENT},
      {"null candidates", 1, true, false, false, 0, ZRVERR_NULL_POINTER},
      {"null down values", 1, false, true, false, 0, ZRVERR_NULL_POINTER},
      {"null up values", 1, false, false, true, 0, ZRVERR_NULL_POINTER},
      {"column index too large", 1, false, false, false, 3, ZRVERR_COL_INDEX},
      {"negative column index", 1, false, false, false, -1, ZRVERR_COL_INDEX},
  };
  for (const BadCase &c : cases) {
    SCOPED_TRACE(c.what);
    Problem *lp = model(m);
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    int j = c.column;
    double down = 7, up = 7;
    errors.clear();
    const int st = ZRVstrongbranch(env, lp, c.null_candidates ? nullptr : &j, c.count, c.null_down ? nullptr : &down,
                                   c.null_up ? nullptr : &up, 100);
    EXPECT_EQ(std::abs(st), c.status);
    EXPECT_EQ(lines(errors), 1) << errors;
    if (c.status == ZRVERR_COL_INDEX) {
      EXPECT_NE(errors.find("Column index"), std::string::npos) << errors;
    }
    lp_free(env, &lp);
  }
}

TEST_F(StrongTest, EmptyListWarnsAndSolvesNothing) {
  DenseModel m;
  m.obj = {-1};
  m.lb = {0};
  m.ub = {1};
  m.rhs = {0.5};
  m.sense = {'L'};
  m.a = {{1}};
  Problem *lp = model(m);
  EXPECT_EQ(ZRVstrongbranch(env, lp, nullptr, 0, nullptr, nullptr, 10), 0);
  EXPECT_NE(warnings.find("Warning:  Variable list empty.\n"), std::string::npos) << warnings;
  EXPECT_EQ(ZRVgetstat(env, lp), 0) << "nothing was optimized";
  lp_free(env, &lp);
}

// Problems strong branching refuses: a MIP, and an LP without an optimum.
TEST_F(StrongTest, RefusesMipsAndLpsWithoutOptimum) {
  DenseModel m;
  m.obj = {-1, -1};
  m.lb = {0, 0};
  m.ub = {1e20, 1e20};
  m.rhs = {1, 2};
  m.sense = {'L', 'G'};
  m.a = {{1, 1}, {1, 1}};  // infeasible
  Problem *lp = model(m);
  int j = 0;
  double down, up;
  EXPECT_EQ(ZRVstrongbranch(env, lp, &j, 1, &down, &up, 10), ZRVERR_NOT_OPTIMAL);
  char types[] = {'I', 'C'};
  int idx[] = {0, 1};
  ASSERT_EQ(ZRVchgctype(env, lp, 2, idx, types), 0);
  EXPECT_EQ(ZRVstrongbranch(env, lp, &j, 1, &down, &up, 10), 1017);
  lp_free(env, &lp);
}

// The static split of candidates over threads and the cut-off value.
TEST(StrongParts, BlocksAndCutoff) {
  struct Block {
    int c, n, i, begin, end;
  };
  for (const Block &b : {Block{10, 3, 0, 0, 4}, Block{10, 3, 1, 4, 7}, Block{10, 3, 2, 7, 10}, Block{2, 3, 2, 2, 2},
                         Block{5, 1, 0, 0, 5}}) {
    int32_t begin, end;
    strong_branch_block(b.c, b.n, b.i, &begin, &end);
    EXPECT_EQ(begin, b.begin);
    EXPECT_EQ(end, b.end);
  }
  EXPECT_DOUBLE_EQ(strong_branch_cutoff(123, 1, -1e75, 150), 150.000000015);
  EXPECT_DOUBLE_EQ(strong_branch_cutoff(123, 1, -1e75, 1e75), 1e5 * 1000);
  EXPECT_DOUBLE_EQ(strong_branch_cutoff(-0.5, -1, -1e75, 1e75), -1e5);
  EXPECT_DOUBLE_EQ(strong_branch_cutoff(-123, -1, -150, 1e75), -150.000000015);
}

}  // namespace
