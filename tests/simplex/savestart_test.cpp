#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/problem.h"
#include "safeguard_fixture.h"
#include "simplex/savestart.h"

namespace {

// Rows: 0 'R' (range column 3), 1 'R' (range column 4, range -3), 2 'L'
// (slack 5), 3 'E' (unit column 6, appended). Columns 0..2 are the user's.
// Basis {range 3, slack 5, unit 6, x0}; x1 at its upper bound, x2 at its
// lower bound, range column 4 at its upper bound.
struct SaveStart : ::testing::Test {
  Environment *env = nullptr;
  Problem *lp = nullptr;
  std::string results;
  void SetUp() override {
    open_problem(&env, &lp, &results, "model.mps.gz");
    ASSERT_NE(lp, nullptr);
    const double obj[3] = {1.0, 2.0, -1.0}, lb[3] = {0, 1, 5}, ub[3] = {10, 3, 5};
    const double rhs[4] = {1, 2, 3, 4}, rng[4] = {2, -3, 0, 0};
    const char sense[4] = {'R', 'R', 'L', 'E'};
    const int64_t beg[3] = {0, 4, 8};
    const int32_t cnt[3] = {4, 4, 4}, ind[12] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    const double val[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3};
    ASSERT_EQ(chg_copylp(env, lp, 3, 4, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, nullptr, nullptr), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_build_ineq_lists(lp, lp_ticks(env)), 0);
    LpData *d = lp->data;
    ASSERT_EQ(d->ncols_total, 5);
    ASSERT_EQ(d->ncols_slack, 6);
    d->ineq_rows[6 - 5] = 3;  // the unit column of the 'E' row
    d->ineq_coef[6 - 5] = 1.0;
    d->ref_cols = 7;
    ASSERT_EQ(lp_solution_init(lp, SPLX_METHOD_DUAL, lp_ticks(env)), 0);
    SolutionRecord *s = lp->solution;
    const int32_t status[7] = {SPLX_BASIC, SPLX_AT_UPPER, SPLX_AT_LOWER, SPLX_BASIC,
                               SPLX_AT_UPPER, SPLX_BASIC, SPLX_BASIC};
    for (int j = 0; j < 7; j++) s->status_all[j] = status[j];
    const int32_t head[4] = {3, 5, 6, 0};
    const double xb[4] = {1.5, 0.25, 0.0, 7.0};
    for (int k = 0; k < 4; k++) s->head[k] = head[k], s->basic_x[k] = xb[k];
  }
  void TearDown() override {
    lp_free(env, &lp);
    env_close(&env);
  }
};

}  // namespace

// The save-file name is the base name with ".xxx", as long as it needs to be.
TEST(SaveFileName, BaseNameAndSuffix) {
  struct Case {
    const char *problem, *file;
  } cases[] = {
      {"model.mps.gz", "model.mps.xxx"}, {"model", "model.xxx"},   {"runs.v2/model", "runs.v2/model.xxx"},
      {"a.lp", "a.xxx"},                 {"", ".xxx"},             {"C:\\m.d\\lp", "C:\\m.d\\lp.xxx"},
  };
  for (const Case &c : cases) {
    char *name = splx_basis_save_file_name(c.problem);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.file) << c.problem;
    mem_free(&name);
  }
  // A name far beyond any fixed buffer keeps every character.
  std::string longname = std::string(3000, 'p') + ".lp";
  char *name = splx_basis_save_file_name(longname.c_str());
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), std::string(3000, 'p') + ".xxx");
  mem_free(&name);
}

// Row statuses: 1 for a row whose internal column (range, slack or unit
// column) is basic, 2 for a range column at its upper bound. Without
// superbasics and without the keep-values setting the start holds no values;
// dual norms without values are 1.0 with the basis header coded externally.
TEST_F(SaveStart, SimplexStartStatusesAndNorms) {
  ASSERT_EQ(splx_store_start(env, lp, nullptr), 0);
  const StartRecord *s = lp->start;
  ASSERT_NE(s, nullptr);
  const int32_t cstat[3] = {SPLX_BASIC, SPLX_AT_UPPER, SPLX_AT_LOWER};
  const int32_t rstat[4] = {SPLX_START_ROW_BASIC, SPLX_START_ROW_AT_UPPER, SPLX_START_ROW_BASIC,
                            SPLX_START_ROW_BASIC};
  for (int j = 0; j < 3; j++) EXPECT_EQ(s->cstat[j], cstat[j]) << j;
  for (int i = 0; i < 4; i++) EXPECT_EQ(s->rstat[i], rstat[i]) << i;
  EXPECT_EQ(s->x, nullptr);
  EXPECT_EQ(s->rowact, nullptr);
  EXPECT_EQ(s->dnorm, nullptr);
  EXPECT_EQ(s->dnorm_count, 0);

  ASSERT_EQ(splx_store_dual_norms(lp, nullptr, lp_ticks(env)), 0);
  const int32_t head[4] = {-1, -3, -4, 0};
  EXPECT_EQ(s->dnorm_count, 4);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(s->dnorm_head[k], head[k]) << k;
    EXPECT_EQ(s->dnorm[k], 1.0) << k;
  }
  const double dn[4] = {2, 3, 4, 5};
  ASSERT_EQ(splx_store_start(env, lp, dn), 0);
  EXPECT_EQ(lp->start, s);  // the record and its arrays are reused
  EXPECT_EQ(s->dnorm[3], 5.0);
}

// With the keep-values setting the start holds the values the basis implies.
TEST_F(SaveStart, SimplexStartValues) {
  ASSERT_EQ(param_set_int(env, kParamReferenceCheck.number, 2), 0);
  ASSERT_EQ(splx_store_start(env, lp, nullptr), 0);
  const StartRecord *s = lp->start;
  ASSERT_NE(s->x, nullptr);
  EXPECT_EQ(s->x[0], 7.0);  // basic
  EXPECT_EQ(s->x[1], 3.0);  // at its upper bound
  EXPECT_EQ(s->x[2], 5.0);  // at its lower bound
  EXPECT_EQ(s->rowact[0], 1.5);   // basic range column
  EXPECT_EQ(s->rowact[1], 0.0);   // range column at its upper bound 0
  EXPECT_EQ(s->rowact[2], 0.25);  // basic slack
  EXPECT_EQ(s->rowact[3], 0.0);   // basic unit column
  // Superbasics are written over the basis values.
  param_set_int(env, kParamReferenceCheck.number, 0);
  lp->solution->status_all[2] = SPLX_FREE_OR_SUPERBASIC;
  ASSERT_EQ(splx_idxlist_set(&lp->solution->superbasic_primal, 2, nullptr, 5.5), 0);
  ASSERT_EQ(splx_store_start(env, lp, nullptr), 0);
  EXPECT_EQ(lp->start->x[2], 5.5);
}

// A start with all four value arrays becomes a solution without a basis;
// one that lacks duals changes nothing.
TEST_F(SaveStart, StartToSolution) {
  const int32_t cstat[3] = {0, 0, 0}, rstat[4] = {0, 0, 0, 0};
  const double x[3] = {1, 2, 4}, rows[4] = {0.5, -1, 0, 0}, dj[3] = {0, 0, 0}, pi[4] = {1, 1, 1, 1};
  ASSERT_EQ(lp_copy_start_arrays(env, lp, cstat, rstat, x, rows, nullptr, nullptr, 0), 0);
  SolutionRecord *before = lp->solution;
  ASSERT_EQ(splx_start_to_solution(lp, lp_ticks(env)), 0);
  EXPECT_EQ(lp->solution, before);
  EXPECT_EQ(lp->solution->method, SPLX_METHOD_DUAL);

  ASSERT_EQ(lp_copy_start_arrays(env, lp, cstat, rstat, x, rows, dj, pi, 0), 0);
  ASSERT_EQ(splx_start_to_solution(lp, lp_ticks(env)), 0);
  const SolutionRecord *s = lp->solution;
  EXPECT_EQ(s->method, SPLX_METHOD_NO_BASIS);
  EXPECT_EQ(s->present, 1);
  EXPECT_EQ(s->x[0], 1.0);
  EXPECT_EQ(s->x[2], 5.0);  // fixed column: its lower bound
  EXPECT_EQ(s->x[3], lp->start->rowact[0]);  // range column: its row's value
  EXPECT_DOUBLE_EQ(s->objective, 1.0 * 1 + 2.0 * 2 - 1.0 * 5);
}

// A failing writer prints nothing on the results channel; the run is not
// told. The file would go to a folder that does not exist.
TEST_F(SaveStart, FailingWriterIsQuiet) {
  ASSERT_EQ(chg_probname(env, lp, "no-such-folder/model.mps.gz"), 0);
  splx_write_basis_save_file(env, lp, 'x');
  splx_write_basis_save_file(env, lp, 'X');
  EXPECT_EQ(results, "");
}

// A barrier result is stored as values without a basis: a range column's
// value (and the sum of its two extra entries) goes to its row.
TEST_F(SaveStart, BarrierStart) {
  lp_free_solution(lp);
  ASSERT_EQ(lp_solution_init(lp, SPLX_METHOD_NO_BASIS, lp_ticks(env)), 0);
  SolutionRecord *s = lp->solution;
  const int32_t colcap = lp->data->colcap;
  s->aux_block = mem_alloc(sizeof(double) * 3 * uint64_t(colcap + 4));
  ASSERT_NE(s->aux_block, nullptr);
  s->aux1 = static_cast<double *>(s->aux_block);
  s->aux2 = s->aux1 + colcap + 4;
  s->aux3 = s->aux2 + colcap + 4;
  s->aux_flag = 1;
  for (int j = 0; j < 5; j++) s->x[j] = j + 0.5, s->dj[j] = -j, s->aux1[j] = j, s->aux2[j] = 10 * j;
  for (int i = 0; i < 4; i++) s->slack[i] = 100 + i, s->pi[i] = i, s->aux3[i] = -1;
  s->present = 1;
  ASSERT_EQ(splx_store_start(env, lp, nullptr), 0);
  const StartRecord *st = lp->start;
  ASSERT_NE(st->x, nullptr);
  ASSERT_NE(st->pi, nullptr);
  EXPECT_EQ(st->cstat, nullptr);
  EXPECT_EQ(st->x[1], 1.5);
  EXPECT_EQ(st->dj[2], -2.0);
  EXPECT_EQ(st->rowact[0], 3.5);  // range column 3
  EXPECT_EQ(st->rowact[1], 4.5);  // range column 4
  EXPECT_EQ(st->rowact[2], 102.0);
  EXPECT_EQ(st->aux_flag, 1);
  EXPECT_EQ(st->aux3[0], 33.0);
  EXPECT_EQ(st->aux3[2], -1.0);
}
