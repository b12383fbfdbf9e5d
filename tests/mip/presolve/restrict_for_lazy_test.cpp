// Dual and non-linear reductions switched off before a MIP presolve when
// lazy rows or a lazy-constraint callback exist: the values the run scope
// sets, the log lines, and the parameters as the user left them afterwards.
#include "mip/presolve/restrict_for_lazy.h"

#include <gtest/gtest.h>

#include <string>

#include "../mip_fixture.h"
#include "model/extrarows.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

// Does nothing when called; the cases need it only to be registered, since no solve is run here.
int lazy_cb(ZRVENVptr, void *, int, void *, int *action) {
  *action = 0;
  return 0;
}

class RestrictForLazy : public MipTest {
 protected:
  std::string log;
  void SetUp() override {
    MipTest::SetUp();
    // The lazy row added by the test refers to column 0, so the problem needs columns first.
    add_cols(2);
    Channel *res, *warn, *err, *lg;
    env_get_channels(env, &res, &warn, &err, &lg);
    msg_add_func_destination(env, lg, &log, sink);
  }
  void TearDown() override {
    ZRVsetlazyconstraintcallbackfunc(env, nullptr, nullptr);
    MipTest::TearDown();
  }
};

const char kHeader[] = "Lazy constraint(s) or lazy constraint callback is present.\n";
const char kReduceLine[] = "    Disabling dual reductions (ZRV_PARAM_REDUCE) in presolve.\n";
const char kLinearLine[] = "    Disabling non-linear reductions (ZRV_PARAM_PRELINEAR) in presolve.\n";

// Expected REDUCE in the run is the user's value with bit 2 cleared and bit 1 kept: 3 gives 1, 2
// gives 0, and 1 and 0 stay. A line is expected only for a parameter whose value really changes,
// and the header only together with such a line.
TEST_F(RestrictForLazy, CallbackOrRowsSwitchReductionsOffForTheRun) {
  const struct {
    bool callback, rows;
    int reduce, prelinear;
    int reduce_in_run;
    std::string lines;
  } cases[] = {
      {true, false, 3, 1, 1, std::string(kHeader) + kReduceLine + kLinearLine},
      {true, false, 2, 0, 0, std::string(kHeader) + kReduceLine},
      {false, true, 1, 1, 1, std::string(kHeader) + kLinearLine},
      {true, false, 1, 0, 1, ""},   // PRELINEAR set to 0 again, nothing to say
      {true, true, 0, 0, 0, ""},
      {false, false, 3, 1, 3, ""},  // nothing outside the rows: nothing changes
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.callback << c.rows << " " << c.reduce << " " << c.prelinear);
    log.clear();
    ASSERT_EQ(ZRVsetlazyconstraintcallbackfunc(env, c.callback ? lazy_cb : nullptr, nullptr), 0);
    // The problem is shared by all cases, so lazy rows outlive an iteration: add the row x0 <= 4
    // only if none is there, and free it when a case wants none.
    if (c.rows && lazy_count(lp) == 0) {
      int beg = 0, ind = 0;
      double val = 1, rhs = 4;
      char sense = 'L';
      ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
    } else if (!c.rows && lazy_count(lp) > 0) {
      ASSERT_EQ(ZRVfreelazyconstraints(env, lp), 0);
    }
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, c.reduce), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRELINEAR, c.prelinear), 0);
    {
      // The inner block ends the scope before the last two checks, which must see the user's
      // values again.
      ParamRunScope run(env);
      mippre_restrict_for_lazy(env, &run, lp, c.reduce, c.prelinear);
      EXPECT_EQ(param_int(env, ZRV_PARAM_REDUCE), c.reduce_in_run);
      EXPECT_EQ(param_int(env, ZRV_PARAM_PRELINEAR), c.callback || c.rows ? 0 : c.prelinear);
      // An exact match on a log cleared before the setup calls, so an extra message on this
      // channel fails too.
      EXPECT_EQ(log, c.lines);
    }
    EXPECT_EQ(param_int(env, ZRV_PARAM_REDUCE), c.reduce);
    EXPECT_EQ(param_int(env, ZRV_PARAM_PRELINEAR), c.prelinear);
  }
}

}  // namespace
