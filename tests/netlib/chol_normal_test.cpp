// The numeric Cholesky engine on the normal-equations matrix [A S]·Θ·[A S]ᵀ
// of every Netlib model, Θ drawn from [1e-6, 1e6]: the residual of the solve
// with M·y formed from A and Θ directly, one and four threads; on five large
// models over the kernel choices, kernel flags, schedules and thread counts,
// with the ticks of a thread count fixed across repeats and schedules.
#include <gtest/gtest.h>

#include "barrier/chol_netlib.h"

namespace {

void expect_solves(Environment *env, const NormalMatrix &nm, int threads, uint64_t *ticks_out = nullptr) {
  std::vector<double> r = normal_rhs(nm, 3), y;
  CholHarness h;
  ASSERT_EQ(h.setup(env, nm.M, threads), 0);
  const uint64_t before = h.ticks.count;
  ASSERT_EQ(h.factor(), 0);
  if (ticks_out) *ticks_out = h.ticks.count - before;
  ASSERT_EQ(h.solve(r, &y), 0);
  EXPECT_LE(normal_residual(nm, y, r), 1e-11);
}

}  // namespace

TEST_F(CholTest, NormalEquationsOfEveryNetlibModel) {
  auto models = netlib_models();
  if (models.empty()) GTEST_SKIP() << test_data_missing("netlib/optima.tsv");
  for (const NetlibModel &model : models) {
    NormalMatrix nm;
    std::string why;
    ASSERT_TRUE(normal_matrix_read(env, model.path, 23, 1e-6, 1e6, &nm, &why)) << model.name << ": " << why;
    for (int threads : {1, 4}) {
      SCOPED_TRACE(model.name + ", threads " + std::to_string(threads));
      expect_solves(env, nm, threads);
    }
  }
}

TEST_F(CholTest, LargeNetlibModelsOverKernelsSchedulesAndThreads) {
  auto models = netlib_models_named({"pilot", "greenbea", "d6cube", "25fv47", "maros"});
  if (models.empty()) GTEST_SKIP() << test_data_missing("netlib/pilot.mps.gz");
  for (const NetlibModel &model : models) {
    NormalMatrix nm;
    std::string why;
    ASSERT_TRUE(normal_matrix_read(env, model.path, 29, 1e-6, 1e6, &nm, &why)) << model.name << ": " << why;
    for (int flags : {-1, 0, 2})
      for (int choice : {0, 1, 2, 3}) {
        SCOPED_TRACE(model.name + ", flags " + std::to_string(flags) + ", kernel " + std::to_string(choice));
        param_set_int(env, kParamCholKernelFlags.number, flags);
        param_set_int(env, kParamCholUpdateKernel.number, choice);
        expect_solves(env, nm, 1);
      }
    param_set_int(env, kParamCholKernelFlags.number, 0);
    param_set_int(env, kParamCholUpdateKernel.number, 0);
    for (int threads : {1, 2, 4}) {
      uint64_t first = 0;
      for (int schedule : {1, 2, 1, 2}) {
        SCOPED_TRACE(model.name + ", threads " + std::to_string(threads) + ", schedule " + std::to_string(schedule));
        param_set_int(env, kParamCholSchedule.number, schedule);
        uint64_t ticks = 0;
        expect_solves(env, nm, threads, &ticks);
        if (first == 0) first = ticks;
        EXPECT_EQ(ticks, first);
      }
    }
    param_set_int(env, kParamCholSchedule.number, 0);
  }
}
