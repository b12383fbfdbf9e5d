// Fixture of the quality tests: the hand LP of the solution query tests
// (tests/solution/soln_fixture.h: optimum x = (1, 3, 2), slacks (0, -1, 3),
// duals (-1, 0, -1), reduced costs (0, 0, -0.5), objective -8) with its
// optimum installed as a dual simplex basis or as a barrier solution
// (method 4, full arrays without a basis), the results and log channels
// kept as text, and helpers that install other kinds of solution records.
#pragma once
#include <string>
#include <vector>

#include "solution/quality.h"
#include "solution/soln.h"
#include "solution/soln_fixture.h"

class QualityTest : public SolnTest {
 protected:
  std::string results, log;

  void SetUp() override {
    SolnTest::SetUp();
    Channel *res, *warn, *err, *lg;
    env_get_channels(env, &res, &warn, &err, &lg);
    msg_add_func_destination(env, res, &results, sink);
    msg_add_func_destination(env, lg, &log, sink);
  }

  // The hand LP with its optimum: a basis (with the basic costs the dual
  // residual reads) or a barrier solution; optionally scaled.
  Problem *solved(bool basis, bool scaled = false, int objsense = 1) {
    Problem *lp = hand_lp(objsense);
    if (scaled) scale(lp);
    install_optimum(lp, basis);
    if (basis) {
      const LpData *d = lp->data;
      for (int p = 0; p < 3; ++p) {
        const int k = lp->solution->head[p];
        lp->solution->basic_cost[p] = k < d->ncols ? d->obj[k] * d->objsense : 0.0;
      }
    }
    return lp;
  }

  // A record of method 11 (primal values only), 13, or 4 (a barrier
  // solution, with duals and reduced costs) holding the given values in the
  // caller's units (a minimization: the duals are also the stored ones).
  void install_primal(Problem *lp, int method, const std::vector<double> &x, const std::vector<double> &slack,
                      const std::vector<double> &pi = {}, const std::vector<double> &dj = {}) {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_solution_init(lp, method, lp_ticks(env)), 0);
    const LpData *d = lp->data;
    const bool sc = lp_is_scaled(lp);
    SolutionRecord *s = lp->solution;
    for (int j = 0; j < d->ncols; ++j) s->x[j] = x[j] * (sc ? d->colscale[j] : 1.0);
    for (int i = 0; i < d->nrows; ++i) {
      const double v = d->sense[i] == 'G' ? -slack[i] : slack[i];
      s->slack[i] = sc ? v / d->rowscale[i] : v;
    }
    for (int j = d->ncols; j < d->ncols_total; ++j) {
      const int32_t row = d->matind[d->matbeg[j]];
      s->x[j] = slack[row] * (sc ? d->colscale[j] : 1.0);
    }
    if (method == 4) {
      for (int i = 0; i < d->nrows; ++i) s->pi[i] = pi[i] * (sc ? d->rowscale[i] : 1.0);
      for (int j = 0; j < d->ncols; ++j) s->dj[j] = dj[j] / (sc ? d->colscale[j] : 1.0);
      s->primal_feasible = s->dual_feasible = 1;
    }
    s->present = 1;
    lp->solstat = 1;
  }

  double dbl(Problem *lp, int code, int expect = 0) {
    double v = -12345;
    EXPECT_EQ(ZRVgetdblquality(env, lp, &v, code), expect) << "measure " << code;
    return v;
  }
  int index(Problem *lp, int code, int expect = 0) {
    int v = -12345;
    EXPECT_EQ(ZRVgetintquality(env, lp, &v, code), expect) << "measure " << code;
    return v;
  }
};

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(b, e - b));
    b = e + 1;
  }
  return out;
}
