// Fixture of the dual simplex tests: an environment whose results and warning
// channels are captured, small models loaded from dense arrays, and the
// parameters the dual entry must give back after every call.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lp/simplex_entry.h"
#include "model/ivlist.h"
#include "model/model_fixture.h"
#include "runtime/channel.h"
#include "simplex/dual/dual_work.h"
#include "simplex/dual/dual_simplex.h"
#include "simplex/common/records.h"

class DualTest : public ModelTest {
 protected:
  std::string results, warnings;
  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }
  void SetUp() override {
    ModelTest::SetUp();
    // These tests watch the simplex itself: presolve, on by default, would
    // settle the small models before the simplex sees them.
    param_set_int(env, ZRV_PARAM_PREIND, 0);
    msg_add_func_destination(env, env->chan_results, &results, collect);
    msg_add_func_destination(env, env->chan_warning, &warnings, collect);
  }

  // A problem holding the model, pending changes flushed.
  Problem *model(const DenseModel &m) {
    Problem *lp = empty();
    EXPECT_EQ(load(lp, m), 0);
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    return lp;
  }

  // The four parameters the entry saves, set to values it would change.
  struct Watched {
    int32_t advind, perind, presolve_display, poll;
  };
  Watched watch() {
    param_set_int(env, ZRV_PARAM_ADVIND, 2);
    param_set_int(env, ZRV_PARAM_PERIND, 1);
    param_set_int(env, kParamPresolveDisplay.number, 1);
    param_set_int(env, kParamPollTermination.number, 0);
    param_set_int(env, ZRV_PARAM_SIMDISPLAY, 0);
    return {2, 1, 1, 0};
  }
  void expect_restored(const Watched &w) {
    EXPECT_EQ(kParamAdvind.get(env), w.advind);
    EXPECT_EQ(kParamPerind.get(env), w.perind);
    EXPECT_EQ(kParamPresolveDisplay.get(env), w.presolve_display);
    EXPECT_EQ(kParamPollTermination.get(env), w.poll);
  }
};

// min x0 + x1 s.t. x0 + 2 x1 >= 2, 3 x0 + x1 >= 3, both in [0, 10]:
// optimum 1.4 at (0.8, 0.6).
inline DenseModel two_row_model() {
  DenseModel m;
  m.obj = {1, 1};
  m.lb = {0, 0};
  m.ub = {10, 10};
  m.rhs = {2, 3};
  m.sense = {'G', 'G'};
  m.a = {{1, 2}, {3, 1}};
  m.colnames = {"x0", "x1"};
  m.rownames = {"r0", "r1"};
  return m;
}

// Values of the user columns read from the solution record of an unscaled
// problem: basic ones from the basic values, the others at their bound (0
// for a free column off the superbasic list).
inline std::vector<double> column_values(const Problem *lp) {
  const LpData *d = lp->data;
  const SolutionRecord *s = lp->solution;
  std::vector<double> x(d->ncols, 0.0);
  for (int32_t j = 0; j < d->ncols; ++j) {
    const int32_t st = s->status_all[j];
    if (st == SPLX_AT_LOWER) x[j] = d->lb[j];
    else if (st == SPLX_AT_UPPER) x[j] = d->ub[j];
    else if (st == SPLX_FREE_OR_SUPERBASIC) {
      const int32_t slot = splx_idxlist_find(&s->superbasic_primal, j);
      if (slot >= 0) x[j] = s->superbasic_primal.value[slot];
    }
  }
  for (int32_t i = 0; i < d->nrows; ++i)
    if (s->head[i] < d->ncols) x[s->head[i]] = s->basic_x[i];
  return x;
}

// The largest violation of the model's rows and bounds by x.
inline double max_violation(const DenseModel &m, const std::vector<double> &x) {
  double worst = 0.0;
  for (int j = 0; j < m.ncols(); ++j) {
    if (m.lb[j] > -1e20) worst = std::max(worst, m.lb[j] - x[j]);
    if (m.ub[j] < 1e20) worst = std::max(worst, x[j] - m.ub[j]);
  }
  for (int i = 0; i < m.nrows(); ++i) {
    double ax = 0.0;
    for (int j = 0; j < m.ncols(); ++j) ax += m.a[i][j] * x[j];
    const double r = m.rhs[i], g = m.rng.empty() ? 0.0 : m.rng[i];
    const char s = m.sense[i];
    if (s == 'L' || s == 'E') worst = std::max(worst, ax - r);
    if (s == 'G' || s == 'E') worst = std::max(worst, r - ax);
    if (s == 'R') worst = std::max({worst, std::min(r, r + g) - ax, ax - std::max(r, r + g)});
  }
  return worst;
}

inline double objective_of(const DenseModel &m, const std::vector<double> &x) {
  double v = 0.0;
  for (int j = 0; j < m.ncols(); ++j) v += m.obj[j] * x[j];
  return v;
}
