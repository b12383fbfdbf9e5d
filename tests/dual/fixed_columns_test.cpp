// The simplex runs take fixed columns out of the problem (right-hand sides
// shifted by their values, bounds at zero) and must give them back on every
// way out: a run that stops on a failed allocation after the removal, and
// the basis preparation of the pivoting entries and of branch and bound
// whatever it meets. Left out, the next run saved the shifted sides as the
// problem's own and every later answer of the problem was wrong.
#include "alloc_failure.h"
#include "dual_fixture.h"
#include "model/edit.h"
#include "runtime/blockpool.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/host/explicit_pivot_local.h"
#include "simplex/host/strong_branching.h"

namespace {

constexpr double kInf = 1e30;

// min x + y s.t. x + y + z >= 4, x - z <= 1, z fixed at 2: optimum 2; with
// the first side raised to 5, optimum 3.
DenseModel fixed_column_model() {
  DenseModel m;
  m.obj = {1, 1, 0};
  m.lb = {0, 0, 2};
  m.ub = {kInf, kInf, 2};
  m.rhs = {4, 1};
  m.sense = {'G', 'L'};
  m.a = {{1, 1, 1}, {1, 0, -1}};
  return m;
}

TEST_F(DualTest, FixedColumnsGoBackOnEveryWayOut) {
  param_set_int(env, ZRV_PARAM_SCAIND, -1);
  // Each entry runs on the problem after a first run and a new side (the
  // list of fixed columns that run saved stays current, its saved sides do
  // not), or on the problem as loaded, where a run builds everything anew.
  struct Entry {
    const char *name;
    bool after_run;
    int (*call)(Environment *, Problem *);
    bool may_refuse = false;
  } entries[] = {
      {"dual from scratch", false, [](Environment *e, Problem *lp) { return dual_optimize(e, lp, nullptr); }},
      {"dual after a run", true, [](Environment *e, Problem *lp) { return dual_optimize(e, lp, nullptr); }},
      {"primal from scratch", false, [](Environment *e, Problem *lp) { return primal_optimize(e, lp, nullptr); }},
      {"primal after a run", true, [](Environment *e, Problem *lp) { return primal_optimize(e, lp, nullptr); }},
      {"feasibility check", true, [](Environment *e, Problem *lp) {
         int32_t feasible = 0;
         return splx_check_soln(e, lp, &feasible);
       }},
      // Branch and bound prepares the basis and puts the columns back after
      // its queries, also when the preparation failed.
      {"branching preparation", true, [](Environment *e, Problem *lp) {
         const int st = splx_ensure_factored_basis(e, lp, 0, 1);
         pivot_restore_fixed(e, lp);
         return st;
       }},
      // The explicit pivoting entries prepare the basis (taking the fixed
      // columns out) and answer whatever they meet after it; strong
      // branching runs the dual for every trial.
      {"primal feasibility check", true, [](Environment *e, Problem *lp) {
         int32_t index = 0;
         return splx_check_pfeas(e, lp, &index);
       },
       true},
      {"dual feasibility check", true, [](Environment *e, Problem *lp) {
         int32_t index = 0;
         return splx_check_dfeas(e, lp, &index);
       },
       true},
      {"phase-2 start", true, [](Environment *e, Problem *lp) { return pivot_setphase2(e, lp); }, true},
      {"dual ratio test", true, [](Environment *e, Problem *lp) {
         const int32_t idx[] = {0, 1, -1};
         double down[3], up[3];
         return pivot_dratio(e, lp, idx, 3, down, up, nullptr, nullptr, nullptr, nullptr);
       },
       true},
      {"primal ratio test", true, [](Environment *e, Problem *lp) {
         const int32_t idx[] = {0, 1, 2, -1, -2};
         double down[5], up[5];
         return pivot_pratio(e, lp, idx, 5, down, up, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
       },
       true},
      {"dual step lengths", true, [](Environment *e, Problem *lp) {
         // The structural column the first run left basic.
         const int32_t *status = lp->solution->status_all;
         const int32_t idx[] = {status[0] == SPLX_BASIC ? 0 : 1};
         double down[1], up[1];
         return pivot_mdleave(e, lp, idx, 1, down, up);
       },
       true},
      {"pivot", true,
       [](Environment *e, Problem *lp) { return pivot_pivot(e, lp, -1, PIVOT_NONE, SPLX_AT_LOWER); }, true},
      {"rows in", true, [](Environment *e, Problem *lp) {
         const int32_t rows[] = {0, 1};
         return pivot_in_rows(e, lp, rows, 2);
       },
       true},
      {"variables out", true, [](Environment *e, Problem *lp) {
         const int32_t cols[] = {2};
         return pivot_out_variables_unchecked(e, lp, cols, 1);
       },
       true},
      {"strong branching", true, [](Environment *e, Problem *lp) {
         const int32_t cand[] = {0, 1};
         double down[2], up[2];
         return strong_branch_run(e, lp, cand, 2, down, up, 10, dual_optimize);
       },
       true},
  };
  DenseModel raised = fixed_column_model();
  raised.rhs[0] = 5.0;
  auto problem_for = [&](const Entry &entry) {
    if (!entry.after_run) return model(raised);
    Problem *lp = model(fixed_column_model());
    EXPECT_EQ(dual_optimize(env, lp, nullptr), 0);
    EXPECT_EQ(lp->solstat, ZRV_STAT_OPTIMAL);
    const int32_t row = 0;
    EXPECT_EQ(chg_rhs(env, lp, 1, &row, &raised.rhs[0]), 0);
    return lp;
  };
  auto expect_own_data = [&](const Problem *lp, const std::string &when) {
    const LpData *d = lp->data;
    EXPECT_EQ(d->rhs[0], 5.0) << when;
    EXPECT_EQ(d->rhs[1], 1.0) << when;
    EXPECT_EQ(d->lb[2], 2.0) << when;
    EXPECT_EQ(d->ub[2], 2.0) << when;
  };
  for (const Entry &entry : entries) {
    SCOPED_TRACE(entry.name);
    int fired_count = 0;
    for (int64_t nth = 1;; ++nth) {
      const std::string when = "allocation " + std::to_string(nth);
      Problem *lp = problem_for(entry);
      int st;
      bool fired;
      // Run scopes and limit records come from the environment's block
      // cache; emptied, it allocates them anew, so their failures are met.
      mem_cache_drain(env->block_cache);
      {
        FailAllocation fail(nth);
        st = entry.call(env, lp);
        fired = fail.fired();
      }
      fired_count += fired;
      // A pivoting entry may refuse what it is asked on this basis; whatever
      // the answer, the problem keeps its own data.
      if (!entry.may_refuse) EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << when << ": " << st;
      expect_own_data(lp, when);
      // The next run solves the problem's own data.
      ASSERT_EQ(dual_optimize(env, lp, nullptr), 0) << when;
      ASSERT_EQ(lp->solstat, ZRV_STAT_OPTIMAL) << when;
      const std::vector<double> x = column_values(lp);
      EXPECT_LE(max_violation(raised, x), 1e-9) << when;
      EXPECT_NEAR(objective_of(raised, x), 3.0, 1e-9) << when;
      EXPECT_NEAR(lp->solution->objective, 3.0, 1e-9) << when;
      expect_own_data(lp, when + ", next run");
      lp_free(env, &lp);
      if (!fired) break;
      ASSERT_LT(nth, 3000);
    }
    EXPECT_GT(fired_count, 0);
  }
}

}  // namespace
