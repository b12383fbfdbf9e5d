// Solutions from outside the incumbent state: the feasibility check, the
// offer of an original-space solution, the acceptance of an LP solution,
// and what the solve record and the problem learn from a new incumbent.
// The model is small enough to check every point by hand:
//   min x0 + x1 + x2, x0, x1 integer in [0, 10], x2 in [0, 10]
//   r0: x0 + x1 >= 2      r1: x1 + x2 = 4      r2: 1 <= x0 + x2 <= 6
#include <cmath>
#include <string>
#include <vector>

#include "mip/incumbent/solution_acceptance.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/search/nodes/open_node.h"
#include "mip/incumbent/solution_check.h"
#include "mip/run/solve_record.h"
#include "mip_fixture.h"
#include "model/attached.h"
#include "model/edit.h"
#include "presolve/driver/presolve.h"
#include "runtime/mt/locks.h"
#include "simplex/common/records.h"

namespace {

int g_pool_offers = 0;
int count_pool_offer(Environment *, Problem *, SolutionPool *, const double *, double) { return ++g_pool_offers, 0; }
SolutionPool *const kPool = reinterpret_cast<SolutionPool *>(0x10);
int accept_all(ZRVENVptr, void *, int, void *, double, double *, int *, int *) { return 0; }

// What the listeners of the incumbent's events saw: root-bound fixing by
// the active cutoff, pruning by the stored cutoff, each after the state's
// lock was released.
struct Seen {
  int rtbound = 0, prune = 0;
  double rtbound_cutoff = 0, prune_cutoff = 0;
  int locked = 0;  // listeners that found the incumbent's lock held
} g_seen;
// A reader of the incumbent (another worker's limit check, a callback that
// asks for the incumbent) gets the lock while the listeners act.
void note_lock(const IncumbentEvent *e) {
  if (pthread_rwlock_tryrdlock(&e->state->lock->lock) != 0)
    g_seen.locked++;
  else
    pthread_rwlock_unlock(&e->state->lock->lock);
}
void note_rtbound(Environment *, const IncumbentEvent *e) {
  if (!e->fixing_problem) return;
  g_seen.rtbound++;
  g_seen.rtbound_cutoff = e->cutoff;
  note_lock(e);
}
void note_prune(Environment *, const IncumbentEvent *e) {
  if (!e->prunes) return;
  g_seen.prune++;
  g_seen.prune_cutoff = e->stored_cutoff;
  note_lock(e);
}

class AcceptTest : public MipTest {
 protected:
  IncumbentState *s = nullptr;
  std::string results;

  void SetUp() override {
    MipTest::SetUp();
    double obj[3] = {1, 1, 1}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 10};
    char types[4] = "IIC";
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, types, nullptr), 0);
    double rhs[3] = {2, 4, 1};
    char sense[4] = "GER";
    int beg[3] = {0, 2, 4}, ind[6] = {0, 1, 1, 2, 0, 2};
    double val[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 3, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    int r2 = 2;
    double range = 5;
    ASSERT_EQ(ZRVchgrngval(env, lp, 1, &r2, &range), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(mipdata_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
    s = mipdata_problem_incumbent(lp);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
    g_pool_offers = 0;
    g_seen = {};
    incumbent_hooks.pool_add = count_pool_offer;
  }
  // The hooks the owners installed at start come back after each test.
  IncumbentHooks installed_hooks = incumbent_hooks;
  void TearDown() override {
    incumbent_hooks = installed_hooks;
    incumbent_unlisten(note_rtbound);
    incumbent_unlisten(note_prune);
    MipTest::TearDown();
  }
  int feasible(std::vector<double> x, const char *ctype = "IIC") {
    int f = -1;
    EXPECT_EQ(mipdata_solution_is_feasible(env, lp, ctype, nullptr, nullptr, x.data(), &f), 0);
    return f;
  }
  // Accepts x (written to the control record's buffer) with the objective.
  int32_t accept(std::vector<double> x, double objective, Problem *mip_problem, int32_t *status,
                 int32_t *pool_code = nullptr) {
    MipControl *control = lp->mip->control;
    for (size_t j = 0; j < x.size(); j++) control->node_x[j] = x[j];
    int32_t accepted = -1;
    EXPECT_EQ(incumbent_accept(lp->mip->solve, s, mip_problem, control, kPool, 0, objective, 0, 5, 5, 5, nullptr,
                               nullptr, nullptr, 0, 0, env, nullptr, nullptr, &accepted, pool_code, status),
              0);
    return accepted;
  }
};

TEST_F(AcceptTest, SolutionCheckCoversTypesBoundsAndRowSenses) {
  struct Case {
    const char *name;
    std::vector<double> x;
    const char *ctype;
    int expected;
  } cases[] = {
      {"feasible point", {1, 1, 3}, "IIC", 1},
      {"integer within the integrality tolerance", {1 + 1e-6, 1, 3}, "IIC", 1},
      {"fractional integer column", {1.5, 0.5, 3.5}, "IIC", 0},
      {"fractional column of type C", {1.5, 0.5, 3.5}, "CCC", 1},
      {"below the lower bound within tolerance", {1, 1 - 1e-7, 3 + 1e-7}, "CCC", 1},
      {"below the lower bound", {2.5, -0.5, 4.5}, "CCC", 0},
      {"G row violated", {0, 1, 3}, "IIC", 0},
      {"E row violated", {1, 1, 2.5}, "IIC", 0},
      {"R row above its range", {4, 1, 3}, "IIC", 0},
      {"R row at its upper end", {3, 1, 3}, "IIC", 1},
  };
  for (const Case &c : cases) EXPECT_EQ(feasible(c.x, c.ctype), c.expected) << c.name;

  // A semi-continuous column may sit at 0 below its lower bound.
  int col = 2;
  char lower = 'L';
  double two = 2;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &col, &lower, &two), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(feasible({2, 4, 0}, "IIS"), 1);
  EXPECT_EQ(feasible({2, 4, 0}, "IIC"), 0);
  int f = -1;
  EXPECT_EQ(mipdata_solution_is_feasible(env, lp, "IIC", nullptr, nullptr, nullptr, &f), ZRVERR_NULL_POINTER);
}

TEST_F(AcceptTest, NewIncumbentReachesTheSolveRecordAndTheProblem) {
  MipSolveRecord *solve = lp->mip->solve;
  lp->solstat = 113;  // the problem answers for its incumbent once the run has left a status
  EXPECT_EQ(mipdata_has_incumbent(lp), 0);
  solve->root_intinf_count = 2;
  solve->root_intinf_sum = 0.5;
  solve->root_lp_objective = 1;
  incumbent_set_solve_record(s, solve);
  incumbent_set_fixing_problem(s, lp, 0);
  const uint32_t kNew = incumbent_event_bit(INCUMBENT_EVENT_NEW_INCUMBENT);
  ASSERT_EQ(incumbent_listen(kNew, INCUMBENT_STAGE_PRUNE, note_prune), 0);
  ASSERT_EQ(incumbent_listen(kNew, INCUMBENT_STAGE_FIX, note_rtbound), 0);

  std::vector<double> x = {1, 1, 3};
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update(s, env, lp, nullptr, 0, 0, 5, 0, 0, 0, 0, x.data(), 0, 0, nullptr, 0, nullptr, nullptr,
                             0, &accepted),
            0);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(mipdata_has_incumbent(lp), 1);
  EXPECT_EQ(mipdata_incumbent_has_values(lp), 1);
  EXPECT_EQ(solve->incumbent_obj, 5);
  EXPECT_EQ(solve->est_factor[0], 4 / 0.5) << "gap 5 - 1 over the infeasibility sum";
  EXPECT_EQ(solve->est_factor[1], 4 / 2.0) << "gap over the infeasibility count";
  EXPECT_EQ(g_seen.rtbound, 1);
  EXPECT_EQ(g_seen.rtbound_cutoff, incumbent_get_cutoff_unlocked(s));
  EXPECT_EQ(g_seen.prune, 1);
  EXPECT_EQ(g_seen.prune_cutoff, incumbent_get_stored_cutoff(s));
  EXPECT_EQ(g_seen.locked, 0) << "root-bound fixing and pruning act after the incumbent's lock is released";

  // The hidden switch that keeps LP cutoffs to the user's stops the pruning.
  ASSERT_EQ(ZRVsetintparam(env, 2114, 1), 0);
  solve->root_intinf_count = 0;
  incumbent_update_simple(s, env, 0, 0, 0, 0, 4.5, 0, 0, nullptr);
  EXPECT_EQ(g_seen.prune, 1);
  EXPECT_EQ(g_seen.rtbound, 2);
  EXPECT_EQ(solve->est_factor[0], 8) << "no root infeasibility: the factors stay";
  EXPECT_EQ(mipdata_incumbent_has_values(lp), 0) << "the held vector no longer belongs to the objective";
  // A pending value offered after a node reaches the state through the record.
  incumbent_update_value(env, lp, solve, 0, 4);
  EXPECT_EQ(incumbent_get_objective(s), 4);
  EXPECT_EQ(solve->incumbent_obj, 4);
}

TEST_F(AcceptTest, OriginalSolutionsAreCheckedBeforeTheyCount) {
  ASSERT_EQ(incumbent_resize_history(env, s, 2), 0);
  incumbent_set_update_count(s, 7);
  // Feasible, with the objective it claims.
  ASSERT_EQ(mip_offer_original_solution(env, lp, lp, 0, 0, kPool, 1, 1, 1, 5, std::vector<double>{1, 1, 3}.data()),
            0);
  EXPECT_EQ(incumbent_get_objective(s), 5);
  EXPECT_EQ(incumbent_x_is_stale(s), 0);
  EXPECT_EQ(g_pool_offers, 1);
  EXPECT_EQ(incumbent_get_update_count(s), 7) << "a transfer does not count as an update";
  // Feasible but worse: kept in the history with its computed objective.
  ASSERT_EQ(mip_offer_original_solution(env, lp, lp, 0, 0, kPool, 1, 1, 1, 6, std::vector<double>{2, 0, 4}.data()),
            0);
  EXPECT_EQ(incumbent_get_objective(s), 5);
  ASSERT_EQ(incumbent_history_count(s), 1);
  EXPECT_EQ(s->shared_record->history[0].objective, 6);
  // Infeasible on the working problem: nothing changes.
  ASSERT_EQ(mip_offer_original_solution(env, lp, lp, 0, 0, kPool, 1, 1, 1, 1, std::vector<double>{0, 0, 1}.data()),
            0);
  EXPECT_EQ(incumbent_get_objective(s), 5);
  EXPECT_EQ(incumbent_history_count(s), 1);
  // A claimed objective above the computed one agrees (only higher computed
  // values disagree): the solution is installed with its computed value.
  ASSERT_EQ(mip_offer_original_solution(env, lp, lp, 0, 0, kPool, 1, 1, 1, 9, std::vector<double>{0, 2, 2}.data()),
            0);
  EXPECT_EQ(incumbent_get_objective(s), 4);
  EXPECT_EQ(g_pool_offers, 3);
  // A claimed objective below the computed one changes nothing: the value
  // recorded is the computed one, with the vector, and the point is pooled.
  ASSERT_EQ(mip_offer_original_solution(env, lp, lp, 0, 0, kPool, 1, 1, 1, 3.5, std::vector<double>{0, 3, 1}.data()),
            0);
  EXPECT_EQ(incumbent_get_objective(s), 4);
  EXPECT_EQ(incumbent_x_is_stale(s), 0);
  EXPECT_EQ(g_pool_offers, 4);
  ASSERT_EQ(mip_offer_original_solution(env, lp, lp, 0, 0, kPool, 1, 1, 1, 3, std::vector<double>{1, 2, 2}.data()),
            0);
  EXPECT_EQ(incumbent_get_objective(s), 4) << "computed 5, claimed 3";
  EXPECT_EQ(incumbent_x_is_stale(s), 0);
  // Callbacks that could refuse a point do not let an unchecked one in: a
  // point that breaks a row stays out, its claimed value too.
  ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, accept_all, nullptr), 0);
  ASSERT_EQ(mip_offer_original_solution(env, lp, lp, 0, 0, kPool, 1, 1, 1, 1, std::vector<double>{0, 0, 1}.data()),
            0);
  ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, nullptr, nullptr), 0);
  EXPECT_EQ(incumbent_get_objective(s), 4);
  EXPECT_EQ(incumbent_x_is_stale(s), 0);
  EXPECT_EQ(g_pool_offers, 5);
  // Lazy constraints are checked like the rows: a solution that breaks
  // one is not offered at all, one that holds them is verified as before.
  double rhs = 1;  // x0 <= 1
  char sense = 'L';
  int beg = 0, ind = 0;
  double val = 1;
  ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
  s = mipdata_problem_incumbent(lp);
  if (!s) {
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
    s = mipdata_problem_incumbent(lp);
  }
  const int offers = g_pool_offers;
  ASSERT_EQ(mip_offer_original_solution(env, lp, lp, 0, 0, kPool, 1, 1, 1, 6, std::vector<double>{2, 0, 4}.data()),
            0);
  EXPECT_FALSE(incumbent_exists(s));
  EXPECT_EQ(g_pool_offers, offers);
  ASSERT_EQ(mip_offer_original_solution(env, lp, lp, 0, 0, kPool, 1, 1, 1, 5, std::vector<double>{1, 1, 3}.data()),
            0);
  EXPECT_EQ(incumbent_get_objective(s), 5);
  EXPECT_EQ(incumbent_x_is_stale(s), 0);
  EXPECT_EQ(g_pool_offers, offers + 1);
}

// Enumerating, a node made by branching on x0 stays open without taking
// its point while the rounded branching value still lies within the node
// LP's bounds of x0; outside them, or for a node the test does not apply to
// (a set branch, more changes of its own), the point is taken, and the node
// stays open all the same.
TEST_F(AcceptTest, EnumerationKeepsABranchedNodeOpen) {
  s->enumerate = 1;
  BbNode *node = node_create();
  ASSERT_NE(node, nullptr);
  struct Case {
    double infeas_sum, branch_value;
    int32_t entries, set;
    int32_t want_accepted;
  } cases[] = {
      {-1, 1.4, 1, -1, 0},   // rounds to 1, within [0, 10]
      {-1, 10.4, 0, -1, 0},  // rounds to 10, at the bound
      {0.5, 1.4, 1, -1, 1},  // not made by branching
      {-1, 1.4, 2, -1, 1},   // more changes of its own
      {-1, 1.4, 1, 0, 1},    // a set branch
      {-1, 10.6, 1, -1, 1},  // rounds to 11, above the bound
  };
  MipControl *control = lp->mip->control;
  double objective = 7;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.branch_value);
    node->infeas_sum = c.infeas_sum;
    node->branch_value = c.branch_value;
    node->entry_count = c.entries;
    node->branch_col = 0;
    node->branch_set = c.set;
    const std::vector<double> x = {2, 2, 2};
    for (size_t j = 0; j < x.size(); j++) control->node_x[j] = x[j];
    const int offers = g_pool_offers;
    int32_t accepted = -1, status = -1;
    ASSERT_EQ(incumbent_accept(lp->mip->solve, s, lp, control, kPool, 0, 6, 0, 5, 5, 5, nullptr, nullptr, nullptr,
                               0, 0, env, lp, node, &accepted, nullptr, &status),
              0);
    EXPECT_EQ(status, ACCEPT_KEEP_OPEN);
    EXPECT_EQ(accepted, c.want_accepted && objective > 6 ? 1 : 0);
    EXPECT_EQ(g_pool_offers, offers + c.want_accepted);
    if (accepted == 1) objective = 6;
  }
  mip_node_free(env, &node);
}

TEST_F(AcceptTest, AcceptanceDecidesWithAMarginAndReportsStatuses) {
  int32_t status = -1, pool_code = -9;
  EXPECT_EQ(accept({1, 1, 3}, 10, nullptr, &status, &pool_code), 1);
  EXPECT_EQ(status, -1) << "no status for a plain acceptance";
  EXPECT_EQ(pool_code, 0);
  EXPECT_EQ(g_pool_offers, 1);
  // Within (1 + |v|) 1e-10 of the incumbent: pooled, not installed.
  EXPECT_EQ(accept({1, 1, 3}, 10 - 5e-10, nullptr, &status), 0);
  EXPECT_EQ(incumbent_get_objective(s), 10);
  EXPECT_EQ(g_pool_offers, 2);
  EXPECT_EQ(accept({1, 1, 3}, 9, nullptr, &status), 1);
  EXPECT_EQ(incumbent_get_objective(s), 9);

  // The objective is recomputed on the MIP problem: 1 + 1 + 3 = 5; above
  // the user cutoff it is rejected and never pooled.
  incumbent_apply_user_cutoff(env, s, 4);
  EXPECT_EQ(accept({1, 1, 3}, 1, lp, &status), 0);
  EXPECT_EQ(status, ACCEPT_REJECTED);
  EXPECT_EQ(g_pool_offers, 3);
  EXPECT_EQ(incumbent_get_objective(s), 9);
  status = -1;
  EXPECT_EQ(accept({0, 2, 2}, 0, lp, &status), 1);
  EXPECT_EQ(incumbent_get_objective(s), 4);

  // Numerical emphasis checks the candidate on the MIP problem: silent 5.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NUMERICALEMPHASIS, 1), 0);
  status = -1;
  EXPECT_EQ(accept({0, 0, 1}, 1, lp, &status), 0);
  EXPECT_EQ(status, ACCEPT_REJECTED);
  EXPECT_EQ(results, "");
  EXPECT_EQ(incumbent_get_objective(s), 4);

  // With enumeration on, even an accepted candidate keeps the node open.
  s->enumerate = 1;
  status = -1;
  EXPECT_EQ(accept({1, 1, 3}, 3, nullptr, &status), 1);
  EXPECT_EQ(status, ACCEPT_KEEP_OPEN);
}

}  // namespace

namespace {

// A presolved copy of a small LP: a candidate of the copy that breaks a row
// of the model the user gave is rejected with the two-part message.
TEST_F(AcceptTest, NumericalEmphasisRejectsOnTheOriginalModel) {
  ZRVLPptr orig = nullptr;
  int st = 0;
  orig = ZRVcreateprob(env, &st, "orig");
  ASSERT_NE(orig, nullptr);
  // x2 is fixed at 1, so presolve removes it: x0 + x1 >= 2 remains.
  double obj[3] = {1, 1, 1}, lb[3] = {0, 0, 1}, ub[3] = {10, 10, 1};
  ASSERT_EQ(ZRVnewcols(env, orig, 3, obj, lb, ub, nullptr, nullptr), 0);
  double rhs[3] = {3, 6, 6};
  char sense[4] = "GLL";
  int beg[3] = {0, 3, 5}, ind[7] = {0, 1, 2, 0, 1, 0, 1};
  double val[7] = {1, 1, 1, 1, 2, 2, 1};
  ASSERT_EQ(ZRVaddrows(env, orig, 0, 3, 7, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, orig), 0);
  ASSERT_EQ(presolve_lp(env, orig, SPLX_METHOD_PRIMAL), 0);
  ASSERT_NE(orig->presolve, nullptr);
  Problem *reduced = orig->presolve->reduced;
  ASSERT_NE(reduced, nullptr);
  ASSERT_EQ(reduced->data->ncols, 2) << "the fixed column is gone";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NUMERICALEMPHASIS, 1), 0);
  results.clear();  // the presolve report
  MipLpContext context{};
  context.problem = orig;
  context.work_problem = reduced;
  MipControl *control = lp->mip->control;
  control->node_x[0] = control->node_x[1] = 0;
  int32_t status = -1, accepted = -1;
  ASSERT_EQ(incumbent_accept(lp->mip->solve, s, nullptr, control, kPool, 0, 0, 0, 0, 0, 0, &context, nullptr, nullptr,
                             0, 0, env, nullptr, nullptr, &accepted, nullptr, &status),
            0);
  EXPECT_EQ(status, ACCEPT_REJECTED);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(results, "Integer feasible solution rejected --- infeasible on original model\n");
  EXPECT_EQ(g_pool_offers, 0);
  EXPECT_EQ(incumbent_exists(s), 0);
  ZRVfreeprob(env, &orig);
}

}  // namespace

namespace {

// The values, basis and norms come from the LP that found the candidate;
// a failing allocation on the way leaves the state as it was.
TEST_F(AcceptTest, InstallsTheNodeLpSolutionAndBasisOrNothing) {
  int st = 0;
  ZRVLPptr node = ZRVcreateprob(env, &st, "node");
  ASSERT_NE(node, nullptr);
  double obj[3] = {1, 1, 1}, lb[3] = {0, 0, 1}, ub[3] = {10, 10, 1};
  ASSERT_EQ(ZRVnewcols(env, node, 3, obj, lb, ub, nullptr, nullptr), 0);
  double rhs[2] = {3, 6};
  char sense[3] = "GL";
  int beg[2] = {0, 3}, ind[5] = {0, 1, 2, 0, 1};
  double val[5] = {1, 1, 1, 1, 2};
  ASSERT_EQ(ZRVaddrows(env, node, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVprimopt(env, node), 0);
  double lp_x[3];
  ASSERT_EQ(ZRVgetx(env, node, lp_x, 0, 2), 0);
  ASSERT_EQ(lp_x[2], 1);

  MipControl *control = lp->mip->control;
  control->node_x[0] = control->node_x[1] = control->node_x[2] = 0;  // not what gets installed
  // Either the acceptance fails and the state is untouched, or the candidate
  // is installed whole (a basis that found no memory is left out).
  for (int64_t k = 1;; k++) {
    IncumbentState *fresh = nullptr;
    ASSERT_EQ(incumbent_state_create_for(env, 3, 1, 0, 0, &fresh), 0);
    mem_fail_after(k);
    int32_t accepted = -1;
    const int rc = incumbent_accept(lp->mip->solve, fresh, nullptr, control, nullptr, 0, 3, 0, 1, 1, 1, nullptr,
                                    nullptr, nullptr, 0, 0, env, node, nullptr, &accepted, nullptr, nullptr);
    const bool fired = mem_fail_after(0) == 0;
    EXPECT_TRUE(rc == 0 || fired) << k;
    EXPECT_EQ(incumbent_exists(fresh), rc == 0 ? 1 : 0) << k;
    EXPECT_EQ(accepted, rc == 0 ? 1 : 0) << k;
    incumbent_state_free(&fresh, nullptr);
    if (!fired) break;
  }
  ASSERT_EQ(incumbent_accept(lp->mip->solve, s, nullptr, control, nullptr, 0, 3, 0, 1, 1, 1, nullptr, nullptr, nullptr,
                             0, 0, env, node, nullptr, nullptr, nullptr, nullptr),
            0);
  std::vector<double> x(3);
  ASSERT_EQ(incumbent_copy_x(env, s, x.data()), 0);
  EXPECT_EQ(x, std::vector<double>(lp_x, lp_x + 3)) << "the node LP's values, not the buffer";
  int32_t csize = 3, rsize = 2, cstat[3], rstat[2];
  ASSERT_EQ(incumbent_copy_out(env, s, nullptr, nullptr, &csize, cstat, &rsize, rstat), 0);
  EXPECT_EQ(csize, 3);
  EXPECT_EQ(rsize, 2);
  int lp_cstat[3], lp_rstat[2];
  ASSERT_EQ(ZRVgetbase(env, node, lp_cstat, lp_rstat), 0);
  EXPECT_EQ(std::vector<int>(cstat, cstat + 3), std::vector<int>(lp_cstat, lp_cstat + 3));
  EXPECT_EQ(std::vector<int>(rstat, rstat + 2), std::vector<int>(lp_rstat, lp_rstat + 2));
  ZRVfreeprob(env, &node);
}

}  // namespace

namespace {

// A big-M row -c + 16560 b >= 0 (b binary, c in [0, 1]): an LP point with b
// a hair above 0 covers c, but b reported as 0 does not. What is installed
// holds on the rows with its integers exact: the rounded point when it
// holds, else the point the continuous columns reach with the integers
// fixed there; with no such point the candidate is refused.
TEST_F(AcceptTest, ReportedPointHoldsOnTheRowsWithItsIntegersRounded) {
  int st = 0;
  ZRVLPptr big_m = ZRVcreateprob(env, &st, "bigm");
  ASSERT_NE(big_m, nullptr);
  double obj[2] = {1, -1}, lb[2] = {0, 0}, ub[2] = {1, 1};
  char types[3] = "BC";
  ASSERT_EQ(ZRVnewcols(env, big_m, 2, obj, lb, ub, types, nullptr), 0);
  double rhs[2] = {0, -1};
  char sense[3] = "GG";
  int beg[2] = {0, 2}, ind[3] = {0, 1, 1};
  double val[3] = {16560, -1, 1};
  ASSERT_EQ(ZRVaddrows(env, big_m, 0, 2, 3, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, big_m), 0);
  MipControl *control = lp->mip->control;
  auto offer = [&](IncumbentState *state, std::vector<double> x, int32_t *status) {
    control->node_x[0] = x[0];
    control->node_x[1] = x[1];
    const double lp_objective = x[0] - x[1];
    int32_t accepted = -1;
    EXPECT_EQ(incumbent_accept(lp->mip->solve, state, big_m, control, nullptr, 0, lp_objective, 0, 1, 1, 1, nullptr,
                               nullptr, nullptr, 0, 0, env, nullptr, nullptr, &accepted, nullptr, status),
              0);
    return accepted;
  };
  auto installed = [&](IncumbentState *state) {
    std::vector<double> x(2, -1);
    EXPECT_EQ(incumbent_copy_x(env, state, x.data()), 0);
    return x;
  };
  struct Case {
    const char *name;
    std::vector<double> x;      // the LP point, b within the integrality tolerance
    std::vector<double> point;  // what is installed
    int32_t status;             // -1: none
  } cases[] = {
      {"rounded point holds", {1 - 1e-7, 0.5}, {1, 0.5}, -1},
      // b = 0 forces c = 0: a worse point than the LP's keeps the node open.
      {"rounding breaks the big-M row", {1e-9, 16560e-9}, {0, 0}, ACCEPT_KEEP_OPEN},
  };
  for (const Case &c : cases) {
    IncumbentState *fresh = nullptr;
    ASSERT_EQ(incumbent_state_create_for(env, 2, 1, 0, 0, &fresh), 0);
    int32_t status = -1;
    EXPECT_EQ(offer(fresh, c.x, &status), 1) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(installed(fresh), c.point) << c.name;
    EXPECT_EQ(incumbent_get_objective(fresh), c.point[0] - c.point[1]) << c.name;
    incumbent_state_free(&fresh, nullptr);
  }

  // c >= 1e-5 leaves no point with b = 0: refused, nothing installed.
  int row = 1;
  double need = 1e-5;
  ASSERT_EQ(ZRVchgrhs(env, big_m, 1, &row, &need), 0);
  ASSERT_EQ(lp_flush_pending(env, big_m), 0);
  IncumbentState *fresh = nullptr;
  ASSERT_EQ(incumbent_state_create_for(env, 2, 1, 0, 0, &fresh), 0);
  int32_t status = -1;
  EXPECT_EQ(offer(fresh, {1e-9, 16560e-9}, &status), 0);
  EXPECT_EQ(status, ACCEPT_REJECTED);
  EXPECT_EQ(incumbent_exists(fresh), 0);
  incumbent_state_free(&fresh, nullptr);
  ZRVfreeprob(env, &big_m);
}

}  // namespace
