// Starting bases of the simplex methods: a stored basis installed as the
// start (warm starts after a solve, after an added row and after a bound
// change, repaired count mismatches and singular bases, the fallback with its
// message), the primal and dual crash bases, and starts from primal values
// only or duals only. Answers are checked against published Netlib optima,
// cold solves, hand-solved models and an independent optimality check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dual/dual_fixture.h"
#include "alloc_failure.h"
#include "netlib_check.h"
#include "own_counter.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/update/factor_view.h"
#include "simplex/basis/crossover_kernels.h"
#include "simplex/safeguards/perturbation.h"
#include "lp/presolved_start.h"
#include "simplex/common/column_space.h"
#include "simplex/simplex_state.h"
#include "runtime/childenv.h"
#include "zarno.h"

namespace {

class StartTest : public DualTest {
 protected:
  void SetUp() override {
    DualTest::SetUp();
    param_set_int(env, ZRV_PARAM_PREIND, 0);
    param_set_int(env, ZRV_PARAM_SIMDISPLAY, 0);
  }
  // A problem read from a file, or null with a failure noted.
  Problem *read(const std::string &path) {
    Problem *lp = empty();
    EXPECT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0) << path;
    return lp;
  }
  double objval(Problem *lp) {
    double v = NAN;
    EXPECT_EQ(ZRVgetobjval(env, lp, &v), 0);
    return v;
  }
  // Status and basis of a solved problem.
  void basis(Problem *lp, std::vector<int> *cstat, std::vector<int> *rstat) {
    cstat->assign(lp->data->ncols, -1);
    rstat->assign(lp->data->nrows, -1);
    ASSERT_EQ(ZRVgetbase(env, lp, cstat->data(), rstat->data()), 0);
  }
};

using Optimizer = int (*)(ZRVENVptr, ZRVLPptr);
struct Method {
  const char *name;
  Optimizer run;
};
const Method kMethods[] = {{"primal", ZRVprimopt}, {"dual", ZRVdualopt}};

std::vector<NetlibModel> warm_models() {
  return netlib_models_named({"afiro", "sc50a", "sc50b", "adlittle", "blend", "share2b", "kb2", "stocfor1"});
}

}  // namespace

// Solve, take the basis, copy it into a fresh copy of the model: the re-solve
// takes no iteration and reaches the published optimum, by either method.
TEST_F(StartTest, StoredOptimalBasisResolvesInZeroIterations) {
  const auto models = warm_models();
  if (models.empty()) GTEST_SKIP() << "no Netlib models found (ZARNO_TEST_DATA)";
  for (const NetlibModel &model : models) {
    for (const Method &method : kMethods) {
      SCOPED_TRACE(model.name + " " + method.name);
      Problem *first = read(model.path);
      ASSERT_EQ(method.run(env, first), 0);
      ASSERT_EQ(ZRVgetstat(env, first), 1);
      std::vector<int> cstat, rstat;
      basis(first, &cstat, &rstat);
      Problem *again = read(model.path);
      ASSERT_EQ(ZRVcopybase(env, again, cstat.data(), rstat.data()), 0);
      warnings.clear();
      ASSERT_EQ(method.run(env, again), 0);
      EXPECT_EQ(ZRVgetstat(env, again), 1);
      EXPECT_EQ(ZRVgetitcnt(env, again), 0);
      EXPECT_LE(netlib_rel_diff(objval(again), model.optimum), 1e-6);
      EXPECT_EQ(warnings.find("Advanced basis not built."), std::string::npos);
      lp_free(env, &first);
      lp_free(env, &again);
    }
  }
}

namespace {

// The objective row c'x >= z + delta (minimization) cuts the optimum off.
void add_objective_cut(Environment *env, Problem *lp, double z, double delta) {
  const int n = lp->data->ncols;
  std::vector<double> c(n);
  ASSERT_EQ(ZRVgetobj(env, lp, c.data(), 0, n - 1), 0);
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j)
    if (c[j] != 0.0) ind.push_back(j), val.push_back(c[j]);
  double rhs = z + delta;
  char sense = 'G';
  int beg = 0;
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                       nullptr, nullptr),
            0);
}

// A basic column with a value well inside its bounds, or -1.
int basic_interior_column(Environment *env, Problem *lp) {
  const int n = lp->data->ncols;
  std::vector<int> cstat(n);
  std::vector<double> x(n), lb(n), ub(n);
  if (ZRVgetbase(env, lp, cstat.data(), nullptr) || ZRVgetx(env, lp, x.data(), 0, n - 1) ||
      ZRVgetlb(env, lp, lb.data(), 0, n - 1) || ZRVgetub(env, lp, ub.data(), 0, n - 1))
    return -1;
  for (int j = 0; j < n; ++j)
    if (cstat[j] == 1 && x[j] > lb[j] + 1e-3 && std::fabs(x[j]) > 1e-3) return j;
  return -1;
}

}  // namespace

// After a change that makes the stored optimal basis infeasible (an added
// row the optimum violates, or a basic column's bound moved past its value),
// the warm re-solve reaches the same answer as a cold solve of the changed
// model, in fewer iterations.
TEST_F(StartTest, WarmStartAfterAddedRowOrBoundChangeMatchesColdSolve) {
  const auto models = netlib_models_named({"afiro", "sc50a", "adlittle", "share2b", "kb2"});
  if (models.empty()) GTEST_SKIP() << "no Netlib models found (ZARNO_TEST_DATA)";
  enum Change { kRow, kBound };
  for (const NetlibModel &model : models) {
    for (const Method &method : kMethods) {
      for (Change change : {kRow, kBound}) {
        SCOPED_TRACE(model.name + " " + method.name + (change == kRow ? " added row" : " bound change"));
        Problem *warm = read(model.path);
        Problem *cold = read(model.path);
        ASSERT_EQ(method.run(env, warm), 0);
        ASSERT_EQ(ZRVgetstat(env, warm), 1);
        const double z = objval(warm);
        if (change == kRow) {
          const double delta = 0.01 * std::max(1.0, std::fabs(z));
          add_objective_cut(env, warm, z, delta);
          add_objective_cut(env, cold, z, delta);
        } else {
          int j = basic_interior_column(env, warm);
          if (j < 0) {
            lp_free(env, &warm);
            lp_free(env, &cold);
            continue;
          }
          double xj = 0.0;
          ASSERT_EQ(ZRVgetx(env, warm, &xj, j, j), 0);
          double ub = xj / 2;
          char type = 'U';
          ASSERT_EQ(ZRVchgbds(env, warm, 1, &j, &type, &ub), 0);
          ASSERT_EQ(ZRVchgbds(env, cold, 1, &j, &type, &ub), 0);
        }
        ASSERT_EQ(method.run(env, warm), 0);
        ASSERT_EQ(method.run(env, cold), 0);
        ASSERT_EQ(ZRVgetstat(env, warm), ZRVgetstat(env, cold));
        if (ZRVgetstat(env, cold) == 1) {
          EXPECT_LE(netlib_rel_diff(objval(warm), objval(cold)), 1e-7);
          EXPECT_LT(ZRVgetitcnt(env, warm), ZRVgetitcnt(env, cold));
        }
        lp_free(env, &warm);
        lp_free(env, &cold);
      }
    }
  }
}

namespace {

// min -x0 - x1 - x2 - x3 s.t. x0 + x1 + x2 + x3 <= 4, x0 - x1 >= -1, all
// in [0, 3]: optimum -4.
DenseModel four_column_model() {
  DenseModel m;
  m.obj = {-1, -1, -1, -1};
  m.lb = {0, 0, 0, 0};
  m.ub = {3, 3, 3, 3};
  m.rhs = {4, -1};
  m.sense = {'L', 'G'};
  m.a = {{1, 1, 1, 1}, {1, -1, 0, 0}};
  return m;
}

}  // namespace

// A stored basis with more basic columns than rows, or a singular one, is
// repaired into a basis with one basic column per row, without the failure
// message; the solve reaches the optimum either way.
TEST_F(StartTest, StoredBasisWithTooManyColumnsOrSingularIsRepaired) {
  struct Case {
    const char *what;
    std::vector<int> cstat, rstat;
    int nonbasic_after;  // a stored basic column the repaired basis leaves out (-1: none checked)
  };
  // x2 and x3 have the same column: both basic makes the basis singular.
  const Case cases[] = {
      {"three basic columns for two rows: the last in column order stays out", {1, 1, 1, 0}, {0, 0}, 2},
      {"two basic columns and a basic row", {1, 1, 0, 0}, {1, 0}, -1},
      {"two identical columns basic", {0, 0, 1, 1}, {0, 0}, -1},
  };
  for (const Case &c : cases) {
    for (const Method &method : kMethods) {
      SCOPED_TRACE(std::string(c.what) + " " + method.name);
      Problem *lp = model(four_column_model());
      param_set_long(env, ZRV_PARAM_ITLIM, 0);
      ASSERT_EQ(ZRVcopybase(env, lp, const_cast<int *>(c.cstat.data()), const_cast<int *>(c.rstat.data())), 0);
      warnings.clear();
      ASSERT_EQ(method.run(env, lp), 0);
      EXPECT_EQ(warnings.find("Advanced basis not built."), std::string::npos) << warnings;
      std::vector<int> cstat, rstat;
      basis(lp, &cstat, &rstat);
      int basic = 0;
      for (int s : cstat) basic += s == 1;
      for (int s : rstat) basic += s == 1;
      EXPECT_EQ(basic, 2);
      if (c.nonbasic_after >= 0) EXPECT_NE(cstat[c.nonbasic_after], 1);
      EXPECT_FALSE(cstat[2] == 1 && cstat[3] == 1);
      param_set_long(env, ZRV_PARAM_ITLIM, SPLX_NO_LIMIT);
      ASSERT_EQ(method.run(env, lp), 0);
      EXPECT_EQ(ZRVgetstat(env, lp), 1);
      EXPECT_NEAR(objval(lp), -4.0, 1e-9);
      lp_free(env, &lp);
    }
  }
}

// When the stored basis cannot be installed (here: no memory for its
// completion) the message is printed once and the entry falls back to the
// next way, which still yields a basis of one column per row.
TEST_F(StartTest, FailedStoredBasisPrintsMessageAndFallsBack) {
  Problem *lp = model(four_column_model());
  param_set_long(env, ZRV_PARAM_ITLIM, 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);  // sets up the run's records
  std::vector<int> cstat = {1, 0, 0, 0}, rstat = {0, 0};  // one basic column for two rows
  ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
  SolutionRecord *sol = lp->solution;
  ASSERT_NE(sol, nullptr);
  ASSERT_NE(lp->simplex, nullptr);
  warnings.clear();
  int r = -1;
  {
    // The entry's run scope makes three allocations; the fourth is the
    // stored basis's completion.
    FailAllocation fail(4);
    r = splx_build_start_basis(env, lp, sol->status_all, sol->head, 1);
    EXPECT_TRUE(fail.fired());
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(warnings, "Advanced basis not built.\n");
  int basic = 0;
  for (int32_t j = 0; j < lp->data->ref_cols; ++j) basic += sol->status_all[j] == SPLX_BASIC;
  EXPECT_EQ(basic, 2);
  lp_free(env, &lp);
}

// Every refactorization restarts the drift measures of the basis update.
TEST_F(StartTest, RefactorizationClearsDriftMeasures) {
  Problem *lp = model(four_column_model());
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  SimplexState *st = lp->simplex;
  ASSERT_NE(st, nullptr);
  st->opt_accum = st->feas_accum = 0.5;
  double mk = st->markowitz;
  ASSERT_EQ(splx_start_refactor(lp, lp->solution->status_all, lp->solution->head, &mk, st->small_tol, nullptr), 0);
  EXPECT_EQ(st->opt_accum, 0.0);
  EXPECT_EQ(st->feas_accum, 0.0);
  lp_free(env, &lp);
}

namespace {

// Three workers, four jobs: each worker takes exactly one job ('E' rows of
// ones), each job at most one worker ('L' rows). Costs by worker:
// [4 2 8 5], [-3 5 1 0], [6 7 9 -1]; optimum -2 (jobs 1, 0, 3).
DenseModel assignment_model() {
  DenseModel m;
  const double cost[3][4] = {{4, 2, 8, 5}, {-3, 5, 1, 0}, {6, 7, 9, -1}};
  m.a.assign(7, std::vector<double>(12, 0.0));
  for (int w = 0; w < 3; ++w)
    for (int j = 0; j < 4; ++j) {
      const int col = 4 * w + j;
      m.obj.push_back(cost[w][j]);
      m.lb.push_back(0);
      m.ub.push_back(1);
      m.a[w][col] = 1;
      m.a[3 + j][col] = 1;
    }
  m.rhs = {1, 1, 1, 1, 1, 1, 1};
  m.sense = {'E', 'E', 'E', 'L', 'L', 'L', 'L'};
  return m;
}

}  // namespace

// The crash bases, seen through a run stopped before its first iteration
// (unscaled, no stored basis): the dual crash makes each all-ones equality
// row's cheapest column basic, under crash parameter 1 only where that cost
// is negative; both crashes keep the slack basis of an all-'L' model; the
// primal crash accepts a pivot ratio of 1000 and rejects 1001.
TEST_F(StartTest, CrashBasesOfTheTwoMethods) {
  param_set_int(env, ZRV_PARAM_SCAIND, -1);
  param_set_int(env, ZRV_PARAM_ADVIND, 0);
  struct Case {
    const char *what;
    DenseModel m;
    Optimizer run;
    int craind;
    std::vector<int> basic_cols;  // structural columns the crash makes basic
  };
  DenseModel all_l = four_column_model();
  all_l.sense = {'L', 'L'};
  auto diagonal = [](double big) {
    DenseModel m;
    m.obj = {1, 1};
    m.lb = {0, 0};
    m.ub = {10, 10};
    m.rhs = {1, 1};
    m.sense = {'E', 'E'};
    m.a = {{1, 0}, {0, big}};
    return m;
  };
  const Case cases[] = {
      {"dual crash, parameter -1: cheapest of every worker", assignment_model(), ZRVdualopt, -1, {1, 4, 11}},
      {"dual crash, parameter 0: cheapest of every worker", assignment_model(), ZRVdualopt, 0, {1, 4, 11}},
      {"dual crash, parameter 1: only negative cheapest costs", assignment_model(), ZRVdualopt, 1, {4, 11}},
      {"dual crash keeps the slack basis of 'L' rows", all_l, ZRVdualopt, 1, {}},
      {"primal crash keeps the slack basis of 'L' rows", all_l, ZRVprimopt, 1, {}},
      {"primal crash: pivot ratio 1000 accepted", diagonal(1000), ZRVprimopt, 1, {0, 1}},
      {"primal crash: pivot ratio 1001 rejected", diagonal(1001), ZRVprimopt, 1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    param_set_int(env, ZRV_PARAM_CRAIND, c.craind);
    param_set_long(env, ZRV_PARAM_ITLIM, 0);
    Problem *lp = model(c.m);
    ASSERT_EQ(c.run(env, lp), 0);
    std::vector<int> cstat, rstat;
    basis(lp, &cstat, &rstat);
    std::vector<int> basic;
    for (int j = 0; j < static_cast<int>(cstat.size()); ++j)
      if (cstat[j] == 1) basic.push_back(j);
    EXPECT_EQ(basic, c.basic_cols);
    int rows_basic = 0;
    for (int s : rstat) rows_basic += s == 1;
    EXPECT_EQ(rows_basic + static_cast<int>(basic.size()), c.m.nrows());
    // The run from the crash basis reaches the optimum.
    param_set_long(env, ZRV_PARAM_ITLIM, SPLX_NO_LIMIT);
    ASSERT_EQ(c.run(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    lp_free(env, &lp);
  }
}

namespace {

// Optimal values of a model solved by the dual simplex.
struct Optimum {
  std::vector<double> x, pi, dj, slack;
  std::vector<int> cstat, rstat;
};

Optimum solved(Environment *env, Problem *lp) {
  Optimum o;
  const int n = lp->data->ncols, m = lp->data->nrows;
  EXPECT_EQ(ZRVdualopt(env, lp), 0);
  o.x.resize(n);
  o.dj.resize(n);
  o.pi.resize(m);
  o.slack.resize(m);
  o.cstat.resize(n);
  o.rstat.resize(m);
  EXPECT_EQ(ZRVsolution(env, lp, nullptr, nullptr, o.x.data(), o.pi.data(), o.slack.data(), o.dj.data()), 0);
  EXPECT_EQ(ZRVgetbase(env, lp, o.cstat.data(), o.rstat.data()), 0);
  return o;
}

}  // namespace

// A start of primal values only (an optimum pushed inside its bounds) goes
// through the primal superbasis, a start of duals only through the dual
// superbasis; either run reaches the published optimum.
TEST_F(StartTest, ValuesOnlyAndDualsOnlyStartsReachTheOptimum) {
  const auto models = netlib_models_named({"afiro", "sc50a", "sc50b", "share2b", "kb2", "adlittle"});
  if (models.empty()) GTEST_SKIP() << "no Netlib models found (ZARNO_TEST_DATA)";
  for (const NetlibModel &model : models) {
    SCOPED_TRACE(model.name);
    Problem *first = read(model.path);
    const Optimum opt = solved(env, first);
    const int n = first->data->ncols;
    std::vector<double> lb(n), ub(n);
    ASSERT_EQ(ZRVgetlb(env, first, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetub(env, first, ub.data(), 0, n - 1), 0);
    std::vector<double> inside = opt.x;
    for (int j = 0; j < n; ++j) {
      const double room = std::min(1e-3, 0.25 * (ub[j] - lb[j]));
      if (ub[j] - lb[j] < 1e-9) continue;
      if (inside[j] <= lb[j] + 1e-9) inside[j] += room;
      else if (inside[j] >= ub[j] - 1e-9) inside[j] -= room;
    }
    {
      SCOPED_TRACE("primal values only");
      Problem *lp = read(model.path);
      LpArrays a;
      ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
      ASSERT_EQ(ZRVcopystart(env, lp, nullptr, nullptr, inside.data(), nullptr, nullptr, nullptr), 0);
      warnings.clear();
      ASSERT_EQ(ZRVprimopt(env, lp), 0);
      LpResult r;
      ASSERT_EQ(lp_result_read(env, lp, a, &r), 0);
      EXPECT_EQ(kkt_check(a, r), "");
      EXPECT_EQ(ZRVgetstat(env, lp), 1);
      EXPECT_LE(netlib_rel_diff(objval(lp), model.optimum), 1e-6);
      EXPECT_EQ(warnings.find("superbasis not built"), std::string::npos) << warnings;
      lp_free(env, &lp);
    }
    {
      SCOPED_TRACE("duals only");
      Problem *lp = read(model.path);
      ASSERT_EQ(ZRVcopystart(env, lp, nullptr, nullptr, nullptr, nullptr, const_cast<double *>(opt.dj.data()),
                             const_cast<double *>(opt.pi.data())),
                0);
      warnings.clear();
      ASSERT_EQ(ZRVdualopt(env, lp), 0);
      EXPECT_EQ(ZRVgetstat(env, lp), 1);
      EXPECT_LE(netlib_rel_diff(objval(lp), model.optimum), 1e-6);
      EXPECT_EQ(warnings.find("superbasis not built"), std::string::npos) << warnings;
      lp_free(env, &lp);
    }
    lp_free(env, &first);
  }
}

// Superbasics rebuilt from the start values: a free column at zero stays a
// free nonbasic column without an entry; values beyond 1e17 never become
// superbasic (nonbasic at a bound of zero, or listed at zero when zero lies
// inside the bounds).
TEST_F(StartTest, SuperbasicsFromStartValues) {
  param_set_int(env, ZRV_PARAM_SCAIND, -1);
  param_set_long(env, ZRV_PARAM_ITLIM, 0);
  DenseModel m;
  //        x0 [0,inf)  x1 free  x2 [0,10]  x3 (-inf,-1]  x4 free  x5 [0,10]
  m.obj = {1, 0, 1, -1, 0, 1};
  m.lb = {0, -1e30, 0, -1e30, -1e30, 0};
  m.ub = {1e30, 1e30, 10, -1, 1e30, 10};
  m.rhs = {100};
  m.sense = {'L'};
  m.a = {{1, 1, 1, 1, 1, 1}};
  Problem *lp = model(m);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  std::vector<double> x = {1e18, 0.0, 5.0, -1e18, 1e18, 0.0};
  ASSERT_EQ(ZRVcopystart(env, lp, nullptr, nullptr, x.data(), nullptr, nullptr, nullptr), 0);
  SolutionRecord *sol = lp->solution;
  for (int j = 0; j < 6; ++j) sol->status_all[j] = SPLX_FREE_OR_SUPERBASIC;
  ASSERT_EQ(splx_superbasics_from_start(env, lp), 0);
  const IndexedValueList &list = sol->superbasic_primal;
  struct Expect {
    int status;
    bool listed;
    double value;
  };
  const Expect expect[] = {{SPLX_AT_LOWER, false, 0},          {SPLX_FREE_OR_SUPERBASIC, false, 0},
                           {SPLX_FREE_OR_SUPERBASIC, true, 5}, {SPLX_AT_UPPER, false, 0},
                           {SPLX_FREE_OR_SUPERBASIC, true, 0}, {SPLX_FREE_OR_SUPERBASIC, true, 0}};
  for (int j = 0; j < 6; ++j) {
    SCOPED_TRACE("column " + std::to_string(j));
    EXPECT_EQ(sol->status_all[j], expect[j].status);
    const int32_t slot = splx_idxlist_find(&list, j);
    EXPECT_EQ(slot >= 0, expect[j].listed);
    if (slot >= 0) EXPECT_EQ(list.value[slot], expect[j].value);
  }
  lp_free(env, &lp);
}

// Removing bound shifts puts a nonbasic column back at its own bound: the
// basic values follow, so the rows hold again.
TEST_F(StartTest, RemovingShiftsRecomputesBasicValues) {
  param_set_int(env, ZRV_PARAM_SCAIND, -1);
  Problem *lp = model(four_column_model());
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  ASSERT_NE(lp->primal_work, nullptr);
  PrimalSimplexWork *pw = lp->primal_work;
  SolutionRecord *sol = lp->solution;
  const LpData *d = lp->data;
  int32_t j = -1;
  for (int32_t k = 0; k < d->ncols && j < 0; ++k)
    if (sol->status_all[k] == SPLX_AT_LOWER) j = k;
  ASSERT_GE(j, 0);
  // The column sits at a shifted working bound, the basic values agree.
  pw->work_lower[j] = d->lb[j] + 0.5;
  pw->perturb.shifts = 1;
  ASSERT_EQ(splx_refresh_basic_values(lp, lp_ticks(env)), 0);
  perturb_primal_remove(pw, env, lp);
  EXPECT_EQ(pw->work_lower[j], d->lb[j]);
  // Every row holds with the values of the columns and of the basic slacks.
  const std::vector<double> x = column_values(lp);
  std::vector<double> residual(d->rhs, d->rhs + d->nrows);
  for (int32_t k = 0; k < d->ncols; ++k)
    for (int64_t q = d->matbeg[k]; q < d->matbeg[k] + d->matcnt[k]; ++q) residual[d->matind[q]] -= d->matval[q] * x[k];
  for (int32_t k = 0; k < d->nrows; ++k) {
    const int32_t v = sol->head[k];
    if (v >= d->ncols_total) residual[splx_column_row(d, v)] -= d->ineq_coef[v - d->ncols_total] * sol->basic_x[k];
  }
  for (double r : residual) EXPECT_NEAR(r, 0.0, 1e-9);
  lp_free(env, &lp);
}

namespace {

// m = 2: the slack of row 0 and the unit column of the equality row 1 in
// the optimal basis.
DenseModel slack_and_unit_model() {
  DenseModel m;
  m.obj = {1, 1};
  m.lb = {0, 0};
  m.ub = {10, 10};
  m.rhs = {4, 1};
  m.sense = {'L', 'E'};
  m.a = {{1, 1}, {1, 0}};
  return m;
}

}  // namespace

// The crossover kernels: the two passes of the ratio tests (empty rows,
// cleared tiny entries, ties kept by the earlier candidate), the phase-1
// costs and working bounds of basic slack and unit columns, the dual start
// with the sign of an upper-bound reduced cost turned back, and the singleton
// rows of the basis.
TEST_F(StartTest, CrossoverKernels) {
  // Pass 1 on a row given by hand.
  std::vector<int32_t> pattern = {0, 1, 2, 3};
  std::vector<double> values = {2.0, -1e-14, -0.5, 4.0};
  DenseWorkVector row{4, 4, pattern.data(), values.data()};
  const double d[] = {1.0, 5.0, 1.0, 2.0};
  const int32_t feasible[] = {1, 1, 0, 1}, infeasible[] = {0, 0, 1, 0};
  std::vector<int32_t> index(4), selected(4);
  std::vector<double> ratio(4), pivot(4);
  XoverCandidates c{index.data(), ratio.data(), pivot.data(), selected.data()};
  double bound = 0.0;
  TickCounter *ticks = lp_ticks(env);
  EXPECT_EQ(xover_ratio_pass1(&row, d, feasible, infeasible, 'I', 1e-6, &c, &bound, ticks), 3);
  EXPECT_EQ(values[1], 0.0);
  EXPECT_EQ(index[1], 2);
  EXPECT_DOUBLE_EQ(ratio[1], -2.0);
  EXPECT_DOUBLE_EQ(bound, -2.0 + 1e-6 / 0.5);
  EXPECT_EQ(xover_ratio_pass1(&row, d, feasible, infeasible, 'D', 1e-6, &c, &bound, ticks), 0);
  EXPECT_EQ(bound, 1e75);
  EXPECT_EQ(xover_ratio_pass1(&row, d, feasible, infeasible, 'X', 1e-6, &c, &bound, ticks), 0);
  DenseWorkVector empty{4, 0, pattern.data(), values.data()};
  EXPECT_EQ(xover_ratio_pass1(&empty, d, feasible, infeasible, 'I', 1e-6, &c, &bound, ticks), 0);
  EXPECT_EQ(bound, 1e75);

  // Second passes on a solved problem: m = 2, slack of row 0 and unit
  // column of an equality row in the basis.
  param_set_int(env, ZRV_PARAM_SCAIND, -1);
  Problem *lp = model(slack_and_unit_model());
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  SolutionRecord *sol = lp->solution;
  index = {7, 9, 11, 0};
  ratio = {0.5, 0.5, 0.7, 0.0};
  pivot = {2.0, 2.0, 3.0, 0.0};
  int32_t nselected = 0;
  double step = 0.0, largest = 0.0;
  xover_dual_ratio_pass2(lp, 3, &c, 0.6, &nselected, &step, &largest);
  EXPECT_EQ(nselected, 2);
  EXPECT_EQ(lp->simplex->entering_col, 7);
  EXPECT_EQ(step, 0.5);
  EXPECT_EQ(largest, 2.0);
  index = {1, 0, 1, 0};
  xover_primal_ratio_pass2(lp, 3, &c, 0.6, &nselected, &step);
  EXPECT_EQ(lp->simplex->leaving_pos, 1);
  EXPECT_EQ(lp->simplex->leaving_col, sol->head[1]);

  // Phase-1 bounds: a slack at -0.5 and a unit column at 0.
  const LpData *ld = lp->data;
  const int32_t slack = ld->ncols_total;
  ASSERT_EQ(splx_column_row(ld, slack), 0);
  sol->head[0] = slack;
  sol->basic_x[0] = -0.5;
  xover_set_basic_phase1_bounds(lp, 0, ld->lb, ld->ub);
  EXPECT_EQ(sol->basic_cost[0], -1.0);
  EXPECT_EQ(sol->basic_lower[0], -1e20);
  EXPECT_EQ(sol->basic_upper[0], 0.0);
  const int32_t unit = splx_add_unit_column(lp, 1);
  ASSERT_GE(unit, 0);
  sol->head[1] = unit;
  sol->basic_x[1] = 0.0;
  xover_set_basic_phase1_bounds(lp, 1, ld->lb, ld->ub);
  EXPECT_EQ(sol->basic_cost[1], 0.0);
  EXPECT_EQ(sol->basic_lower[1], 0.0);
  EXPECT_EQ(sol->basic_upper[1], 0.0);

  // Singleton rows of the basis {slack of row 0, unit column of row 1}.
  std::vector<int32_t> position_row(2), row_count(2);
  std::vector<double> row_coef(2);
  xover_basis_singleton_rows(lp, position_row.data(), row_coef.data(), row_count.data());
  EXPECT_EQ(position_row, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(row_count, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(row_coef, (std::vector<double>{1.0, 1.0}));

  // Dual start: a column at its upper bound gets its reduced cost's sign back.
  sol->status_all[0] = SPLX_AT_UPPER;
  sol->dj[0] = 3.0;
  sol->status_all[1] = SPLX_AT_LOWER;
  sol->dj[1] = 2.0;
  sol->pi[0] = 0.25;
  sol->pi[1] = -1.5;
  splx_idxlist_clear(&sol->superbasic_dual, ticks);
  ASSERT_EQ(xover_store_dual_start(lp), 0);
  EXPECT_EQ(lp->start->dj[0], -3.0);
  EXPECT_EQ(lp->start->dj[1], 2.0);
  EXPECT_EQ(lp->start->pi[0], 0.25);
  EXPECT_EQ(lp->start->pi[1], -1.5);
  lp_free(env, &lp);
}

// Crossover on a thread of its own (a method of the concurrent race) works
// on a problem of the root environment, whose counter is the clock of the
// thread that runs the root. While the run's scope is open the kernels
// charge the run's environment; outside one, the problem's own.
TEST_F(StartTest, CrossoverKernelsChargeTheRunsEnvironment) {
  Problem *lp = model(slack_and_unit_model());
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  int st = 0;
  Environment *run = env_clone_detached(env, &st);
  ASSERT_NE(run, nullptr) << st;
  std::vector<int32_t> index = {7, 9, 11, 0}, selected(4);
  std::vector<double> ratio = {0.5, 0.5, 0.7, 0.0}, pivot = {2.0, 2.0, 3.0, 0.0};
  XoverCandidates c{index.data(), ratio.data(), pivot.data(), selected.data()};
  int32_t nselected = 0;
  double step = 0.0, largest = 0.0;
  {
    OwnCounter root(env), own(run);
    {
      SplxRunEnv scope(run, lp);
      xover_dual_ratio_pass2(lp, 3, &c, 0.6, &nselected, &step, &largest);
      xover_primal_ratio_pass2(lp, 3, &c, 0.6, &nselected, &step);
    }
    EXPECT_EQ(root.counter.count, 0u) << "the kernels charged the problem's root environment";
    EXPECT_GT(own.counter.count, 0u);
    xover_primal_ratio_pass2(lp, 3, &c, 0.6, &nselected, &step);
    EXPECT_GT(root.counter.count, 0u);
  }
  env_free_detached(env, &run);
  lp_free(env, &lp);
}

namespace {

// min x0 + 2 x1 s.t. x0 + x1 = 2, 2 x0 + 2 x1 = 4 (the same row again),
// x0 <= 1.5, both in [0, 10]: optimum 2.5 at (1.5, 0.5) with duals
// (2, 0, -1) when the second row's own column is basic.
DenseModel redundant_row_model(int objsense) {
  DenseModel m;
  m.objsense = objsense;
  m.obj = {1.0 * objsense, 2.0 * objsense};
  m.lb = {0, 0};
  m.ub = {10, 10};
  m.rhs = {2, 4, 1.5};
  m.sense = {'E', 'E', 'L'};
  m.a = {{1, 1}, {2, 2}, {1, 0}};
  return m;
}

}  // namespace

// The optimum carried back from a presolved problem is installed directly
// when it passes the checks: a basic equality row gets a fresh unit column
// with bounds (0, 0); duals keep the sign of the problem's sense. A start
// naming more or fewer basic columns than rows is refused (never installed
// short, never written past the header).
TEST_F(StartTest, InstallingAnOptimumFromTheStart) {
  param_set_int(env, ZRV_PARAM_SCAIND, -1);
  struct Case {
    const char *what;
    int objsense;
    std::vector<int> rstat;
    int expected;
  };
  const Case cases[] = {
      {"minimization, second row's column basic", 1, {0, 1, 0}, 0},
      {"maximization of the negated objective", -1, {0, 1, 0}, 0},
      {"four basic columns for three rows", 1, {1, 1, 0}, -1},
      {"two basic columns for three rows", 1, {0, 0, 0}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Problem *lp = model(redundant_row_model(c.objsense));
    param_set_long(env, ZRV_PARAM_ITLIM, 0);
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    param_set_long(env, ZRV_PARAM_ITLIM, SPLX_NO_LIMIT);
    std::vector<int> cstat = {1, 1}, rstat = c.rstat;
    std::vector<double> x = {1.5, 0.5}, rows = {0, 0, 0}, dj = {0, 0};
    std::vector<double> pi = {2.0 * c.objsense, 0.0, -1.0 * c.objsense};
    ASSERT_EQ(ZRVcopystart(env, lp, cstat.data(), rstat.data(), x.data(), rows.data(), dj.data(), pi.data()), 0);
    ASSERT_EQ(lp_solution_init(lp, SPLX_METHOD_PRIMAL, lp_ticks(env)), 0);
    EXPECT_EQ(splx_install_start_as_optimum(env, lp, SPLX_METHOD_PRIMAL), c.expected);
    if (c.expected == 0) {
      const SolutionRecord *sol = lp->solution;
      const LpData *d = lp->data;
      EXPECT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
      int unit_pos = -1;
      for (int k = 0; k < d->nrows; ++k)
        if (sol->head[k] >= d->ncols_slack) unit_pos = k;
      ASSERT_GE(unit_pos, 0);
      EXPECT_EQ(splx_column_row(d, sol->head[unit_pos]), 1);
      EXPECT_EQ(sol->basic_lower[unit_pos], 0.0);
      EXPECT_EQ(sol->basic_upper[unit_pos], 0.0);
      std::vector<double> got_pi(3), got_x(2);
      ASSERT_EQ(ZRVgetpi(env, lp, got_pi.data(), 0, 2), 0);
      ASSERT_EQ(ZRVgetx(env, lp, got_x.data(), 0, 1), 0);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(got_pi[i], pi[i], 1e-12) << i;
      EXPECT_NEAR(got_x[0], 1.5, 1e-12);
      EXPECT_NEAR(got_x[1], 0.5, 1e-12);
    }
    lp_free(env, &lp);
  }
}

// Without memory emphasis the presolved optimum is not installed (1, nothing
// changed); with it but without a presolved problem the answer is a refusal.
TEST_F(StartTest, PresolvedOptimumNeedsMemoryEmphasisAndAPresolvedProblem) {
  Problem *lp = model(four_column_model());
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  const int32_t stat = lp->solstat;
  EXPECT_EQ(splx_install_presolved_optimum(env, lp, SPLX_METHOD_PRIMAL), 1);
  EXPECT_EQ(lp->solstat, stat);
  param_set_int(env, ZRV_PARAM_MEMORYEMPHASIS, 1);
  EXPECT_EQ(splx_install_presolved_optimum(env, lp, SPLX_METHOD_PRIMAL), -1);
  EXPECT_EQ(lp->solstat, stat);
  lp_free(env, &lp);
}

namespace {

// rows x rows model: row i is 'L' with right-hand side -1 and holds column
// i with coefficient 1 (single-entry columns, every row violated at the
// reference point 0). With pairs, column i also enters a 'G' row with +1
// (no single-entry or one-directional column is left).
Problem *feasibility_model(Environment *env, Problem *lp, int rows, bool objective, bool pairs) {
  const int n = rows;
  std::vector<double> obj(n, objective ? 1.0 : 0.0), lb(n, 0.0), ub(n, 10.0), rhs(rows, -1.0), val;
  std::vector<char> sense(rows, 'L');
  std::vector<int> beg, cnt, ind;
  for (int j = 0; j < n; ++j) {
    beg.push_back(static_cast<int>(ind.size()));
    ind.push_back(j);
    val.push_back(1.0);
    if (pairs) {
      const int g = (j + 1) % rows;
      ind.push_back(g);
      val.push_back(1.0);
    }
    cnt.push_back(static_cast<int>(ind.size()) - beg.back());
  }
  if (pairs)
    for (int i = 0; i < rows; i += 2) sense[i] = 'G', rhs[i] = 100.0;
  EXPECT_EQ(ZRVcopylp(env, lp, n, rows, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                      val.data(), lb.data(), ub.data(), nullptr),
            0);
  EXPECT_EQ(lp_flush_pending(env, lp), 0);
  return lp;
}

}  // namespace

// The automatic test of the feasibility start looks at problems of 2000
// rows or more with an objective, and only when a single-entry or
// one-directional column exists and a row is violated at the reference
// point. Without presolve to run it leaves no start and puts the objective
// and its four parameters back.
TEST_F(StartTest, FeasibilityStartDecisionAndRestore) {
  struct Case {
    const char *what;
    int rows;
    bool objective, pairs;
    int expected;
  };
  const Case cases[] = {
      {"1999 rows are left alone", 1999, true, false, 0},
      {"2000 rows are tested", 2000, true, false, 1},
      {"a zero objective is left alone", 2000, false, false, 0},
      {"no single-entry or one-directional column", 2000, true, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Problem *lp = feasibility_model(env, empty(), c.rows, c.objective, c.pairs);
    EXPECT_EQ(primal_feasibility_start_wanted(env, lp), c.expected);
    lp_free(env, &lp);
  }
  Problem *lp = feasibility_model(env, empty(), 10, true, false);
  param_set_int(env, kParamFeasibleStart.number, 1);
  param_set_int(env, kParamPresolveDisplay.number, 1);
  param_set_int(env, ZRV_PARAM_PREDUAL, 0);
  param_set_int(env, ZRV_PARAM_PREIND, 0);
  int32_t pricing = 2, built = -1;
  int64_t its = -1;
  double mk = 0.01;
  EXPECT_EQ(primal_feasibility_start(env, lp, &pricing, 0, &its, &mk, &built), 0);
  EXPECT_EQ(built, 0);
  EXPECT_EQ(pricing, 2);
  for (int32_t j = 0; j < lp->data->ncols; ++j) EXPECT_EQ(lp->data->obj[j], 1.0);
  EXPECT_EQ(kParamFeasibleStart.get(env), 1);
  EXPECT_EQ(kParamPresolveDisplay.get(env), 1);
  EXPECT_EQ(kParamPredual.get(env), 0);
  EXPECT_EQ(kParamPreind.get(env), 0);
  lp_free(env, &lp);
}

// Dual norms given with the basis stay with it when the automatic method
// builds the basis from the start (they were dropped there once). After five
// basic columns' upper bounds are moved halfway to their values, the copied
// optimal basis is dual feasible only; each re-solve reaches the optimum of a
// solve without a start. The automatic method (which runs the dual here)
// takes the dual's iterations from basis and norms wherever both take the same
// from the basis alone, and over the models fewer than from the basis alone.
TEST_F(StartTest, CopiedDualNormsSurviveTheAutomaticMethod) {
  const auto models = netlib_models_named(
      {"sc205", "boeing2", "adlittle", "kb2", "israel", "scsd1", "e226", "grow7", "sctap1", "degen2"});
  if (models.empty()) GTEST_SKIP() << "no Netlib models found (ZARNO_TEST_DATA)";
  enum Start { kCold, kAutoNorms, kDualNorms, kAutoBasis, kDualBasis, kStarts };
  long auto_norms = 0, auto_basis = 0;
  for (const NetlibModel &model : models) {
    SCOPED_TRACE(model.name);
    Problem *solved = read(model.path);
    ASSERT_EQ(ZRVdualopt(env, solved), 0);
    ASSERT_EQ(ZRVgetstat(env, solved), 1);
    std::vector<int> cstat, rstat;
    basis(solved, &cstat, &rstat);
    std::vector<double> norms(rstat.size());
    ASSERT_EQ(ZRVgetbasednorms(env, solved, cstat.data(), rstat.data(), norms.data()), 0);
    const int n = solved->data->ncols;
    std::vector<double> x(n), lb(n);
    ASSERT_EQ(ZRVgetx(env, solved, x.data(), 0, n - 1), 0);
    ASSERT_EQ(ZRVgetlb(env, solved, lb.data(), 0, n - 1), 0);
    lp_free(env, &solved);
    std::vector<int> interior, moved;
    for (int j = 0; j < n; ++j)
      if (cstat[j] == 1 && x[j] > lb[j] + 1e-3 && std::fabs(x[j]) > 1e-3) interior.push_back(j);
    std::vector<double> ub;
    for (size_t k = 0; k < interior.size(); k += std::max<size_t>(1, interior.size() / 5))
      moved.push_back(interior[k]), ub.push_back(lb[interior[k]] + (x[interior[k]] - lb[interior[k]]) / 2);
    ASSERT_FALSE(moved.empty());
    std::vector<char> type(moved.size(), 'U');
    int iterations[kStarts] = {};
    double objective[kStarts] = {};
    for (int start = kCold; start < kStarts; ++start) {
      SCOPED_TRACE(start);
      Problem *lp = read(model.path);
      ASSERT_EQ(ZRVchgbds(env, lp, static_cast<int>(moved.size()), moved.data(), type.data(), ub.data()), 0);
      if (start == kAutoNorms || start == kDualNorms)
        ASSERT_EQ(ZRVcopybasednorms(env, lp, cstat.data(), rstat.data(), norms.data()), 0);
      else if (start != kCold)
        ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
      ASSERT_EQ(start == kAutoNorms || start == kAutoBasis ? ZRVlpopt(env, lp) : ZRVdualopt(env, lp), 0);
      ASSERT_EQ(ZRVgetstat(env, lp), 1);
      iterations[start] = ZRVgetitcnt(env, lp);
      objective[start] = objval(lp);
      lp_free(env, &lp);
      EXPECT_LE(netlib_rel_diff(objective[start], objective[kCold]), 1e-7);
    }
    if (iterations[kAutoBasis] == iterations[kDualBasis])
      EXPECT_EQ(iterations[kAutoNorms], iterations[kDualNorms]);
    auto_norms += iterations[kAutoNorms];
    auto_basis += iterations[kAutoBasis];
  }
  EXPECT_LT(auto_norms, auto_basis);
}
