// A small LP with every kind of column the perturbation, the shifts and the
// progress monitor treat differently, and work records of both methods laid
// over test-owned arrays.
//
//   rows: 0 'L' (slack column 5, coefficient +1), 1 'G' (slack 6, -1), 2 'E'
//   columns: x0 [0, 4]      nonbasic at its upper bound
//            x1 [-1, inf)   basic
//            x2 [2, 2]      fixed, nonbasic at its lower bound
//            x3 free        nonbasic (status 3)
//            x4 [0, 10]     basic
//   slack 5 nonbasic, slack 6 basic; header {1, 4, 6}
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/params.h"
#include "runtime/util.h"
#include "simplex/common/records.h"
#include "simplex/work_records.h"

inline void capture_text(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }

// An environment whose results channel is captured, with an empty problem.
inline void open_problem(Environment **env, Problem **lp, std::string *results, const char *name) {
  int st = 0;
  *env = env_open(&st);
  ASSERT_EQ(st, 0);
  msg_add_func_destination(*env, (*env)->chan_results, results, capture_text);
  *lp = lp_create_named(*env, &st, name);
  ASSERT_EQ(st, 0);
}

struct SafeguardLp : ::testing::Test {
  Environment *env = nullptr;
  Problem *lp = nullptr;
  std::string results;
  DualSimplexWork dw{};
  PrimalSimplexWork pw{};
  std::vector<double> work_costs, work_lower, work_upper, work_rhs;
  static constexpr int kN = 5, kBase = 7, kM = 3;

  void SetUp() override { build(1); }
  void TearDown() override { release(); }
  void release() {
    if (lp) {
      lp->dual_work = nullptr;
      lp->primal_work = nullptr;
      lp_free(env, &lp);
    }
    env_close(&env);
    results.clear();
  }
  void rebuild(int sense) {
    release();
    dw = DualSimplexWork{};
    pw = PrimalSimplexWork{};
    build(sense);
  }

  void build(int sense) {
    open_problem(&env, &lp, &results, "safeguards");
    ASSERT_NE(lp, nullptr);
    const double obj[kN] = {1.5, -2.0, 3.0, 0.5, 1.0};
    const double rhs[kM] = {4.0, 1.0, 2.0};
    const char sense_of_row[kM] = {'L', 'G', 'E'};
    const double lb[kN] = {0, -1, 2, -1e30, 0};
    const double ub[kN] = {4, 1e30, 2, 1e30, 10};
    // Every column has one entry in each row.
    std::vector<int64_t> beg;
    std::vector<int32_t> cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < kN; j++) {
      beg.push_back(int64_t(ind.size()));
      for (int i = 0; i < kM; i++) ind.push_back(i), val.push_back(1.0 + i + j);
      cnt.push_back(kM);
    }
    ASSERT_EQ(chg_copylp(env, lp, kN, kM, sense, obj, rhs, sense_of_row, beg.data(), cnt.data(), ind.data(),
                         val.data(), lb, ub, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_build_ineq_lists(lp, lp_ticks(env)), 0);
    ASSERT_EQ(lp->data->ncols_total, kN);
    ASSERT_EQ(lp->data->ncols_slack, kBase);
    ASSERT_EQ(lp_solution_init(lp, SPLX_METHOD_DUAL, lp_ticks(env)), 0);
    ASSERT_EQ(lp_simplex_state_init(lp, kBase, 0.01), 0);
    SolutionRecord *s = lp->solution;
    const int32_t status[kBase] = {SPLX_AT_UPPER, SPLX_BASIC, SPLX_AT_LOWER, SPLX_FREE_OR_SUPERBASIC,
                                   SPLX_BASIC,    SPLX_AT_LOWER, SPLX_BASIC};
    for (int j = 0; j < kBase; j++) s->status_all[j] = status[j];
    const int32_t head[kM] = {1, 4, 6};
    const double xb[kM] = {0.5, 3.0, 2.0};
    for (int k = 0; k < kM; k++) {
      s->head[k] = head[k];
      s->basic_x[k] = xb[k];
      s->basic_lower[k] = k == 0 ? -1.0 : 0.0;
      s->basic_upper[k] = k == 1 ? 10.0 : 1e20;
      s->basic_cost[k] = obj[head[k] < kN ? head[k] : 0] * (head[k] < kN);
    }
    for (int j = 0; j < kBase; j++) s->dj[j] = 0.0;
    lp->simplex->col_ints[2] = SPLX_MARK_FIXED;
    lp->simplex->objective_offset = 0.0;

    work_costs.assign(kBase, 0.0);
    for (int j = 0; j < kN; j++) work_costs[j] = obj[j];
    dw.work_costs = work_costs.data();
    dw.phase = 2;
    dw.opt_tol = 1e-6;
    dw.opt_tol_capped[0] = dw.opt_tol_capped[1] = 1e-6;
    dw.feas_tol = 1e-6;
    work_lower.assign(lb, lb + kN);
    work_upper.assign(ub, ub + kN);
    work_rhs.assign(rhs, rhs + kM);
    pw.work_lower = work_lower.data();
    pw.work_upper = work_upper.data();
    pw.work_rhs = work_rhs.data();
    pw.phase = 2;
    pw.feas_tol = pw.feas_tol_capped = pw.feas_tol_in_force = 1e-6;
    pw.opt_tol = 1e-6;
    lp->dual_work = &dw;
    lp->primal_work = &pw;
    // Attached as their makers attach them; the slots are emptied before
    // the problem goes.
    EXPECT_EQ(dual_attach_work(lp), 0);
    EXPECT_EQ(primal_attach_work(lp), 0);
  }

  // The next n numbers of the environment's generator from a given state,
  // leaving the generator where it was.
  std::vector<double> draws(uint64_t state, int n) {
    int64_t saved = 0;
    rand_get_state(env, &saved);
    rand_set_state(env, state);
    std::vector<double> u;
    for (int k = 0; k < n; k++) u.push_back(rand_next_double(env));
    rand_set_state(env, uint64_t(saved));
    return u;
  }
};
