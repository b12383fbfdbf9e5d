// The points before any LP on MIPLIB 3 models: the bound vectors a run
// takes as incumbent when it starts (checked on the model's own data, their
// found line before the root's), and the greedy set partition's covers on
// set-partitioning models, as start jobs through the LP and as a direct
// offer, never better than the published optimum.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/heur/heur_test_support.h"
#include "mip/heur/set_partition.h"
#include "mip/heur/start_jobs.h"
#include "runtime/core.h"
#include "test_data.h"

namespace {

class StartPointRuns : public HeurNodeTest {
 protected:
  std::string results;
  void logged() {
    capture_results(&results);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  }
  // The model loaded, solved with a solution limit of 1: the run
  // ends on its first point, which holds on the model's data, before the
  // root (its found line printed, no root line). The point, empty when
  // the run failed.
  std::vector<double> first_point(ModelData *model) {
    model->read(env, lp);
    logged();
    EXPECT_EQ(ZRVsetlongparam(env, ZRV_PARAM_INTSOLLIM, 1), 0);
    EXPECT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_SOLUTION_LIMIT);
    std::vector<double> x(model->n);
    if (ZRVgetx(env, lp, x.data(), 0, model->n - 1) != 0) return {};
    const ModelData::Violations v = model->violations(x);
    EXPECT_LE(v.bounds, 1e-6);
    EXPECT_LE(v.integrality, 1e-5);
    EXPECT_LE(v.rows, 1e-6);
    EXPECT_NE(results.find("Found incumbent of value"), std::string::npos) << results;
    EXPECT_EQ(results.find("Root relaxation"), std::string::npos) << results;
    return x;
  }
};

struct BoundPoint {
  const char *model;
  bool upper;  // the upper-bound vector, else the lower-bound one
};

class EntryBoundPoint : public StartPointRuns, public ::testing::WithParamInterface<BoundPoint> {};

}  // namespace

// With a solution limit of 1 the run ends on the bound vector before the
// root, its found line printed and no root line.
TEST_P(EntryBoundPoint, TakenBeforeTheRoot) {
  const BoundPoint c = GetParam();
  if (!load(c.model)) GTEST_SKIP() << test_data_missing(miplib3_file(c.model));
  ModelData model;
  const std::vector<double> x = first_point(&model);
  ASSERT_FALSE(x.empty());
  EXPECT_EQ(x, c.upper ? model.ub : model.lb);
  const ModelData::Violations v = model.violations(x);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, v.objective, 1e-6 * (1 + std::fabs(obj)));
  const double opt = miplib3_optimum(c.model);
  EXPECT_GE(obj * model.sense, opt * model.sense - 1e-6 * (1 + std::fabs(opt)));
  RecordProperty("objective", std::to_string(obj));
  std::printf("[bound point] %s %s objective %.10g optimum %.10g\n", c.model, c.upper ? "upper" : "lower", obj, opt);
}

INSTANTIATE_TEST_SUITE_P(Miplib, EntryBoundPoint,
                         ::testing::Values(BoundPoint{"fast0507", true}, BoundPoint{"mod008", true},
                                           BoundPoint{"seymour", true}, BoundPoint{"stein27", true},
                                           BoundPoint{"mkc", false}, BoundPoint{"mod011", false}),
                         [](const ::testing::TestParamInfo<BoundPoint> &i) { return std::string(i.param.model); });

// The point's line comes before the root's, and the search still ends at
// the published optimum.
TEST_F(StartPointRuns, FoundLineBeforeTheRootAndOptimumStays) {
  if (!load("stein27")) GTEST_SKIP() << test_data_missing(miplib3_file("stein27"));
  logged();
  expect_published_optimum("stein27");
  const size_t found = results.find("Found incumbent of value 27.000000");
  const size_t root = results.find("Root relaxation");
  ASSERT_NE(found, std::string::npos) << results;
  ASSERT_NE(root, std::string::npos) << results;
  EXPECT_LT(found, root) << results;
}

// air04 has no bound vector that holds; the violation shift meets every row
// and the run ends on its point before the root.
TEST_F(StartPointRuns, ShiftPointOnAir04BeforeTheRoot) {
  if (!load("air04")) GTEST_SKIP() << test_data_missing(miplib3_file("air04"));
  ModelData model;
  const std::vector<double> x = first_point(&model);
  ASSERT_FALSE(x.empty());
  EXPECT_NE(x, model.lb);
  EXPECT_NE(x, model.ub);
  const ModelData::Violations v = model.violations(x);
  EXPECT_GE(v.objective, miplib3_optimum("air04") - 1e-6);
  std::printf("[shift point] air04 objective %.10g\n", v.objective);
}

namespace {

struct PartitionRun {
  const char *how;
  int job;  // -1: the direct offer by cost per row
};

}  // namespace

// Each set-partitioning model, each job on fresh records and the direct
// offer: what is found holds on the model and is not below the optimum;
// the node sub-problem is back at the record's bounds after a job.
TEST_F(StartPointRuns, PartitionCoversOnSetPartitioningModels) {
  const PartitionRun runs[] = {{"job 13", 13}, {"job 14", 14}, {"job 15", 15}, {"direct", -1}};
  int ran = 0;
  for (const char *name : {"air03", "air04", "nw04", "10teams"}) {
    if (!test_data_has(miplib3_file(name))) continue;
    SCOPED_TRACE(name);
    const double opt = miplib3_optimum(name);
    for (const PartitionRun &r : runs) {
      SCOPED_TRACE(r.how);
      if (lp && lp->mip) mipdata_solve_state_free(env, lp);
      ASSERT_TRUE(load(name));
      make_records();
      ASSERT_FALSE(HasFatalFailure());
      const uint64_t ticks0 = env_counter(env)->count;
      const auto t0 = std::chrono::steady_clock::now();
      int32_t found = 0;
      double value = 1e75;
      if (r.job >= 0) {
        ASSERT_EQ(start_heur_run_job(env, mip_heur_search_ops(), lp, rec, r.job, nullptr, nullptr, nullptr, 0), 0);
        found = incumbent_exists(rec->incumbent);
        if (found) value = incumbent_get_objective(rec->incumbent);
        std::vector<double> lo(data.n), up(data.n);
        ASSERT_EQ(query_get_lb(env, lp->node, lo.data(), 0, data.n - 1), 0);
        ASSERT_EQ(query_get_ub(env, lp->node, up.data(), 0, data.n - 1), 0);
        EXPECT_EQ(lo, std::vector<double>(rec->glob_lb, rec->glob_lb + data.n));
        EXPECT_EQ(up, std::vector<double>(rec->glob_ub, rec->glob_ub + data.n));
      } else {
        ASSERT_EQ(heur_greedy_set_partition(&ctx, 1, SET_PARTITION_COST_PER_ROW, nullptr, &found, &value), 0);
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double ticks = static_cast<double>(env_counter(env)->count - ticks0) / TICK_UNITS_PER_TICK;
      if (found) {
        double z = 0;
        ASSERT_TRUE(expect_incumbent_feasible(&z));
        EXPECT_GE(z, opt - 1e-6 * (1 + std::fabs(opt)));
        EXPECT_NEAR(z, value, 1e-6 * (1 + std::fabs(z)));
      }
      std::printf("[partition] %s %s found %d objective %.10g optimum %.10g seconds %.3f ticks %.2f\n", name, r.how,
                  found, found ? value : 0.0, opt, seconds, ticks);
      RecordProperty(std::string(name) + "_" + r.how, found ? std::to_string(value) : "none");
    }
    ++ran;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("air03"));
}
