// Fixture of the dual simplex tests: an environment whose results and warning
// channels are captured, small models loaded from dense arrays, and the
// parameters the dual entry must give back after every call.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "model/model_fixture.h"
#include "runtime/channel.h"
#include "simplex/doptutil.h"
#include "simplex/dualopt.h"
#include "simplex/records.h"

class DualTest : public ModelTest {
 protected:
  std::string results, warnings;
  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }
  void SetUp() override {
    ModelTest::SetUp();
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
    param_set_int(env, SPLX_PARAM_ADVIND, 2);
    param_set_int(env, SPLX_PARAM_PERIND, 1);
    param_set_int(env, SPLX_PARAM_PRESOLVE_DISPLAY, 1);
    param_set_int(env, SPLX_PARAM_POLL_TERMINATION, 0);
    param_set_int(env, SPLX_PARAM_SIMDISPLAY, 0);
    return {2, 1, 1, 0};
  }
  void expect_restored(const Watched &w) {
    EXPECT_EQ(param_int(env, SPLX_PARAM_ADVIND), w.advind);
    EXPECT_EQ(param_int(env, SPLX_PARAM_PERIND), w.perind);
    EXPECT_EQ(param_int(env, SPLX_PARAM_PRESOLVE_DISPLAY), w.presolve_display);
    EXPECT_EQ(param_int(env, SPLX_PARAM_POLL_TERMINATION), w.poll);
  }
};

// min x0 + x1 s.t. x0 + 2 x1 >= 2, 3 x0 + x1 >= 3, both in [0, 10]:
// optimum 1.6 at (0.8, 0.6).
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
