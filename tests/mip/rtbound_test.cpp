// The root bound record: improvements, the exchange between records, and the
// fixing (with the images of fixed columns in a symmetric pattern set) and
// restart request the apply derives from a cutoff.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_failure.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "mip/symmetry/pattern_install.h"
#include "mip/run/solve_record.h"
#include "mip_fixture.h"
#include "model/edit.h"

namespace {

struct RecordPtr {
  RootBoundRecord *r = nullptr;
  RecordPtr(int32_t m, int32_t n) {
    int st = -1;
    r = mipdata_rtbound_create(nullptr, m, n, &st);
    EXPECT_EQ(st, 0);
  }
  ~RecordPtr() { mipdata_rtbound_free(&r); }
};

TEST(RootBounds, FreshRecordKnowsNothingAndImprovementsCountOnlyRises) {
  RecordPtr rec(1, 3);
  for (int j = 0; j < 3; ++j)
    for (int a = 0; a < 2; ++a) EXPECT_EQ(mipdata_rtbound_get(rec.r, j, a), -1e75);
  mipdata_rtbound_improve(rec.r, 1, 0, 7.0);
  EXPECT_EQ(rec.r->improvements, 1);
  EXPECT_EQ(mipdata_rtbound_get(rec.r, 1, 1), 7.0);   // recorded at 0: fixing at 1 costs 7
  EXPECT_EQ(mipdata_rtbound_get(rec.r, 1, 0), -1e75);
  mipdata_rtbound_improve(rec.r, 1, 1, 7.0);  // equal bound: nothing, not even the value
  EXPECT_EQ(rec.r->improvements, 1);
  EXPECT_EQ(rec.r->recorded_value[1], 0);
  // The locked form needs the recorded value and a rise beyond 1e-10.
  EXPECT_EQ(mipdata_rtbound_improve_locked(nullptr, rec.r, 1, 1, 9.0), 0);
  EXPECT_EQ(rec.r->bound[1], 7.0);
  EXPECT_EQ(mipdata_rtbound_improve_locked(nullptr, rec.r, 1, 0, 7.0 + 1e-11), 0);
  EXPECT_EQ(rec.r->bound[1], 7.0);
  EXPECT_EQ(mipdata_rtbound_improve_locked(nullptr, rec.r, 1, 0, 8.0), 0);
  EXPECT_EQ(rec.r->bound[1], 8.0);
  EXPECT_EQ(rec.r->improvements, 2);
  // A row entry: improved, then forgotten.
  mipdata_rtbound_improve(rec.r, 3, 5, 4.0);
  EXPECT_EQ(rec.r->bound[3], 4.0);
  mipdata_rtbound_reset_row_entry(rec.r, 0);
  EXPECT_EQ(rec.r->bound[3], -1e75);
  // Out-of-range entries change nothing.
  mipdata_rtbound_improve(rec.r, 4, 0, 1.0);
  mipdata_rtbound_improve(rec.r, -1, 0, 1.0);
  EXPECT_EQ(rec.r->improvements, 4);
}

TEST(RootBounds, CopyIsIndependentAndCreationFailureLeavesNothing) {
  RecordPtr rec(1, 2);
  mipdata_rtbound_improve(rec.r, 0, 1, 3.0);
  RootBoundRecord *copy = nullptr;
  ASSERT_EQ(mipdata_rtbound_copy(nullptr, &copy, rec.r), 0);
  mipdata_rtbound_improve(copy, 0, 0, 5.0);
  EXPECT_EQ(rec.r->bound[0], 3.0);
  EXPECT_EQ(copy->improvements, 2);
  mipdata_rtbound_free(&copy);
  EXPECT_EQ(copy, nullptr);
  FailAllocation f(1);
  int st = 0;
  EXPECT_EQ(mipdata_rtbound_create(nullptr, 2, 2, &st), nullptr);
  EXPECT_EQ(st, ZRVERR_NO_MEMORY);
}

TEST(RootBounds, MergeAndCopyIntoTakeEntrywiseMaxima) {
  RecordPtr main(1, 2), worker(1, 2);
  mipdata_rtbound_improve(main.r, 0, 0, 5.0);
  mipdata_rtbound_improve(worker.r, 0, 1, 4.0);  // lower: main keeps its own
  mipdata_rtbound_improve(worker.r, 1, 1, 6.0);
  mipdata_rtbound_improve(worker.r, 2, 0, 2.0);  // row entry
  ASSERT_EQ(mipdata_rtbound_merge(nullptr, main.r, worker.r, 0, nullptr), 0);
  EXPECT_EQ(main.r->bound[0], 5.0);
  EXPECT_EQ(main.r->recorded_value[0], 0);
  EXPECT_EQ(main.r->bound[1], 6.0);
  EXPECT_EQ(main.r->recorded_value[1], 1);
  EXPECT_EQ(main.r->bound[2], -1e75);  // rows only with the flag
  EXPECT_EQ(main.r->improvements, 2);
  EXPECT_EQ(worker.r->improvements, 2);
  ASSERT_EQ(mipdata_rtbound_merge(nullptr, main.r, worker.r, 1, nullptr), 0);
  EXPECT_EQ(main.r->bound[2], 2.0);
  // Copy-into brings the main's column 0 to the worker and zeroes its count.
  ASSERT_EQ(mipdata_rtbound_copy_into(nullptr, main.r, worker.r, 0, nullptr), 0);
  EXPECT_EQ(worker.r->bound[0], 5.0);
  EXPECT_EQ(worker.r->recorded_value[0], 0);
  EXPECT_EQ(worker.r->improvements, 0);
  // The same record on both sides: nothing.
  const int64_t before = main.r->improvements;
  ASSERT_EQ(mipdata_rtbound_merge(nullptr, main.r, main.r, 1, nullptr), 0);
  EXPECT_EQ(main.r->improvements, before);
}

// A run record standing in for the owner's: the request and its node count.
struct FakeRun {
  int requested = 0;
  int64_t nodes = -1;
  int sets = 0;
};
int fake_has(const RunRecord *run) { return reinterpret_cast<const FakeRun *>(run)->requested; }
void fake_set(RunRecord *run, int64_t nodes) {
  auto *f = reinterpret_cast<FakeRun *>(run);
  f->requested = 1;
  f->nodes = nodes;
  ++f->sets;
}

struct ApplyCase {
  const char *what;
  double cutoff;
  double bound;      // bound of column 0 (recorded at 0)
  double row_bound;  // bound of the row
  double upper0;     // upper bound of column 0 after the apply
  double slack_ub;   // slack upper bound after the apply
};

TEST(RootBounds, ApplyFixesWhereTheCutoffReachesTheBound) {
  const ApplyCase cases[] = {
      {"bound equals the cutoff", 10, 10, 10, 0, 0},
      {"bound below the cutoff", 10, 9.999, 9, 1, 5},
      {"no cutoff", 1e74, 1e80, 1e80, 1, 5},
  };
  for (const ApplyCase &k : cases) {
    RecordPtr rec(1, 2);
    mipdata_rtbound_improve(rec.r, 0, 0, k.bound);
    mipdata_rtbound_improve(rec.r, 1, 0, 1e80);  // continuous: never fixed
    mipdata_rtbound_improve(rec.r, 2, 0, k.row_bound);
    std::vector<double> lo = {0, 0, -3}, up = {1, 4, 5};
    RtboundTarget t{"BC", 2, 1, lo.data(), up.data(), nullptr, 0, 0};
    mipdata_rtbound_apply_to(nullptr, rec.r, &t, nullptr, 0, k.cutoff);
    EXPECT_EQ(up[0], k.upper0) << k.what;
    EXPECT_EQ(lo[0], 0) << k.what;
    EXPECT_EQ(up[1], 4) << k.what;
    EXPECT_EQ(up[2], k.slack_ub) << k.what;  // even with its lower bound below 0
    EXPECT_EQ(lo[2], -3) << k.what;
  }
}

// Two interchangeable columns in a real pattern set (two blocks of one
// column). A column fixed below its upper bound takes its image along when
// the blocks agree on the lower bounds after the fixing and the symmetry
// setting asks for it.
class RootBoundOrbits : public MipTest {};

TEST_F(RootBoundOrbits, FixedColumnsTakeTheirImagesAlong) {
  std::vector<double> obj(2, 0.0), lo(2, 0.0), up(2, 3.0);
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lo.data(), up.data(), const_cast<char *>("II"), nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(install_patterns(env, lp, {{2, 1, {0, 1}}}), 0);
  const SymmPatternSet *symmetry = lp->mip->symmetry_view;
  ASSERT_EQ(symm_has_symmetry(symmetry), 1);
  struct Case {
    const char *what;
    int setting;
    double lower1;  // column 1's lower bound
    bool with_set;
    double upper1;  // column 1's upper bound afterwards
  } cases[] = {
      {"image follows the fixing at 0", -1, 0, true, 0},
      {"setting 4 likewise", 4, 0, true, 0},
      {"without a set nothing follows", -1, 0, false, 3},
      {"settings 0 to 2 leave the image", 2, 0, true, 3},
      {"blocks disagree on the lower bounds", -1, 1, true, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, c.setting), 0);
    RecordPtr rec(0, 2);
    mipdata_rtbound_improve(rec.r, 0, 0, 10.0);  // column 0 recorded at 0
    std::vector<double> l = {0, c.lower1}, u = {3, 3};
    RtboundTarget t{"II", 2, 0, l.data(), u.data(), nullptr, 0, 0};
    mipdata_rtbound_apply_to(env, rec.r, &t, c.with_set ? symmetry : nullptr, 0, 10.0);
    EXPECT_EQ(u[0], 0);
    EXPECT_EQ(u[1], c.upper1);
    EXPECT_EQ(l[1], c.lower1);
  }
}

TEST(RootBounds, MostColumnsFixedRequestOneRestart) {
  RtboundRestartHooks saved = rtbound_restart_hooks;
  rtbound_restart_hooks = {fake_has, fake_set};
  RecordPtr rec(0, 10);
  for (int j = 0; j < 10; ++j) mipdata_rtbound_improve(rec.r, j, 1, 20.0);
  std::vector<double> lo(10, 0), up(10, 1);
  FakeRun run;
  RtboundTarget t{"IIIIIIIIII", 10, 0, lo.data(), up.data(), reinterpret_cast<RunRecord *>(&run), 1, 42};
  // Without the restart flag, or with a zero count, nothing is requested.
  mipdata_rtbound_apply_to(nullptr, rec.r, &t, nullptr, 0, 20.0);
  EXPECT_EQ(run.sets, 0);
  t.summary_count = 0;
  mipdata_rtbound_apply_to(nullptr, rec.r, &t, nullptr, 1, 20.0);
  EXPECT_EQ(run.sets, 0);
  t.summary_count = 1;
  mipdata_rtbound_apply_to(nullptr, rec.r, &t, nullptr, 1, 20.0);
  mipdata_rtbound_apply_to(nullptr, rec.r, &t, nullptr, 1, 20.0);
  EXPECT_EQ(run.sets, 1);
  EXPECT_EQ(run.nodes, 42);
  for (int j = 0; j < 10; ++j) EXPECT_EQ(lo[j], 1);
  // Exactly 90% fixed is not more than 90%.
  FakeRun run2;
  std::vector<double> lo2(10, 0), up2(10, 1);
  RecordPtr rec2(0, 10);
  for (int j = 0; j < 9; ++j) mipdata_rtbound_improve(rec2.r, j, 0, 20.0);
  RtboundTarget t2{"IIIIIIIIII", 10, 0, lo2.data(), up2.data(), reinterpret_cast<RunRecord *>(&run2), 1, 7};
  mipdata_rtbound_apply_to(nullptr, rec2.r, &t2, nullptr, 1, 20.0);
  EXPECT_EQ(run2.sets, 0);
  rtbound_restart_hooks = saved;
}

// A new incumbent lowers the cutoff; the state's after-change actions fix the
// run's global bounds of every column whose root bound the cutoff reaches.
using RootBoundsOfARun = MipTest;

TEST_F(RootBoundsOfARun, NewIncumbentFixesColumnsWhoseRootBoundItReaches) {
  std::vector<double> obj = {1, 1}, lo = {0, 0}, up = {1, 1};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lo.data(), up.data(), const_cast<char *>("BB"), nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
  MipSolveRecord *solve = lp->mip->solve;
  ASSERT_NE(solve->incumbent, nullptr);
  int st = 0;
  if (!solve->rtbound) solve->rtbound = mipdata_rtbound_create(env, 0, 2, &st);
  ASSERT_NE(solve->rtbound, nullptr);
  if (!solve->glob_lb) {
    solve->glob_lb = static_cast<double *>(mem_calloc(2, sizeof(double)));
    solve->glob_ub = static_cast<double *>(mem_calloc(2, sizeof(double)));
    ASSERT_NE(solve->glob_ub, nullptr);
  }
  for (int j = 0; j < 2; ++j) {
    solve->glob_lb[j] = 0;
    solve->glob_ub[j] = 1;
  }
  mipdata_rtbound_improve(solve->rtbound, 0, 0, 20.0);  // column 0 off 0 costs 20
  mipdata_rtbound_improve(solve->rtbound, 1, 1, 14.0);  // column 1 off 1 costs 14
  incumbent_set_fixing_problem(solve->incumbent, lp, 1);
  incumbent_set_solve_record(solve->incumbent, solve);
  const double x[] = {0, 1};
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update(solve->incumbent, env, lp, nullptr, 0, 0, 15.0, 0, 0, 0, 0, x, 0, 0, nullptr, 0,
                             nullptr, nullptr, 1, &accepted),
            0);
  ASSERT_EQ(accepted, 1);
  EXPECT_EQ(solve->glob_ub[0], 0);  // 20 >= cutoff about 15: fixed at 0
  EXPECT_EQ(solve->glob_lb[1], 0);  // 14 below the cutoff: free
  EXPECT_EQ(solve->glob_ub[1], 1);
}

}  // namespace
