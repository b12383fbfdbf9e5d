// Fixture of the query tests: an environment whose error channel is kept,
// and a small LP solved by hand whose solution record is written the way a
// simplex run or a run without a basis leaves it (optionally scaled).
//
// The LP (objective sense s, c = s * (-1, -2, -0.5) ... written for
// minimization below; the maximization copy has the negated objective):
//   min  -x0 - 2 x1 - 0.5 x2
//   r0:  x0 + x1      <= 4        ('L')
//   r1:  x0 - x1      >= -3       ('G')
//   r2:  x1 in [0, 3]             ('R', rhs 0, range 3)
//   0 <= x0, x1 <= 10, 0 <= x2 <= 2
// Optimum x = (1, 3, 2), objective -8; activities (4, -2, 3); slacks as the
// queries give them (0, -1, 3); duals (-1, 0, -1); reduced costs (0, 0, -0.5).
// Internal variables: columns 0..2, range column 3 (row 2), slacks 4 (row 0,
// +1) and 5 (row 1, -1). Basis: x1, the slack of r1, x0; x2 and the range
// column at their upper bounds, the slack of r0 at 0.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "zarno.h"

class SolnTest : public ::testing::Test {
 protected:
  Environment *env = nullptr;
  std::string errors;
  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }

  void SetUp() override {
    int st = 0;
    env = env_open(&st);
    ASSERT_EQ(st, 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, err, &errors, sink);
  }
  void TearDown() override { env_close(&env); }

  // The hand LP, loaded and brought up to date.
  Problem *hand_lp(int objsense = 1) {
    int st = 0;
    Problem *lp = ZRVcreateprob(env, &st, "hand");
    EXPECT_EQ(st, 0);
    double s = objsense;
    double obj[3] = {-s, -2 * s, -0.5 * s}, rhs[3] = {4, -3, 0}, rng[3] = {0, 0, 3};
    char sense[3] = {'L', 'G', 'R'};
    int beg[3] = {0, 2, 5}, cnt[3] = {2, 3, 0}, ind[5] = {0, 1, 0, 1, 2};
    double val[5] = {1, 1, 1, -1, 1}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 2};
    EXPECT_EQ(ZRVcopylp(env, lp, 3, 3, objsense, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    EXPECT_EQ(lp->data->ncols_total, 4);
    EXPECT_EQ(lp->data->ncols_slack, 6);
    return lp;
  }

  // Scales the hand LP by powers of two (the range column takes the inverse
  // of its row's factor, as the model keeps it).
  void scale(Problem *lp) {
    LpData *d = lp->data;
    auto *r = static_cast<double *>(mem_alloc(8 * uint64_t(d->rowcap) + 8));
    auto *c = static_cast<double *>(mem_alloc(8 * uint64_t(d->colcap) + 8));
    for (int i = 0; i < d->rowcap; ++i) r[i] = 1;
    for (int j = 0; j < d->colcap; ++j) c[j] = 1;
    r[0] = 2, r[1] = 0.5, r[2] = 4;
    c[0] = 0.5, c[1] = 4, c[2] = 2, c[3] = 0.25;
    mem_free(&d->rowscale_store);
    mem_free(&d->colscale_store);
    d->rowscale_store = d->rowscale = r;
    d->colscale_store = d->colscale = c;
    lp_scale_data_apply(lp, lp_ticks(env));
  }

  // Writes the optimum into a solution record: a dual simplex basis, or
  // (basis false) full arrays without statuses as a run without a basis
  // leaves them. Values are stored in the internal form: scaled, 'G' slacks
  // as activity - rhs, reduced costs of columns at an upper bound negated,
  // duals and reduced costs of the minimization form.
  void install_optimum(Problem *lp, bool basis = true) {
    const LpData *d = lp->data;
    const bool sc = d->rowscale != nullptr;
    auto cs = [&](int j) { return sc ? d->colscale[j] : 1.0; };
    auto rs = [&](int i) { return sc ? d->rowscale[i] : 1.0; };
    ASSERT_EQ(lp_solution_init(lp, basis ? 2 : 4, lp_ticks(env)), 0);
    SolutionRecord *s = lp->solution;
    const double x[4] = {1, 3, 2, 3};  // with the range column
    const double pi[3] = {-1, 0, -1};
    const double dj[4] = {0, 0, -0.5, -1};  // true reduced costs (min form)
    for (int i = 0; i < 3; ++i) s->pi[i] = pi[i] * rs(i);
    if (basis) {
      const int32_t status[6] = {1, 1, 2, 2, 0, 1};
      for (int j = 0; j < 6; ++j) s->status_all[j] = status[j];
      for (int j = 0; j < 4; ++j) s->dj[j] = (status[j] == 2 ? -dj[j] : dj[j]) / cs(j);
      s->dj[4] = 1 / rs(0);
      s->dj[5] = 0;
      const int32_t head[3] = {1, 5, 0};
      const double basic[3] = {3 * cs(1), 1 / rs(1), 1 * cs(0)};
      for (int p = 0; p < 3; ++p) s->head[p] = head[p], s->basic_x[p] = basic[p];
    } else {
      for (int j = 0; j < 4; ++j) s->x[j] = x[j] * cs(j), s->dj[j] = dj[j] / cs(j);
      const double stored_slack[3] = {0, 1, 0};  // r1 keeps activity - rhs; r2 is its range column
      for (int i = 0; i < 3; ++i) s->slack[i] = stored_slack[i] / rs(i);
    }
    s->objective = -8.0 * d->objsense;
    s->primal_feasible = s->dual_feasible = 1;
    s->present = 1;
    lp->solstat = 1;
  }

  // Number of "ZARNO Error" lines printed so far.
  int error_count() const {
    int n = 0;
    for (size_t p = errors.find("ZARNO Error"); p != std::string::npos; p = errors.find("ZARNO Error", p + 1)) ++n;
    return n;
  }
};
