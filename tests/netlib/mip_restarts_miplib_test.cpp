// Runs of one MIP solve that presolve again between runs: after the root when
// the repeat setting asks for it, and after a restart of the dynamic search.
// Each keeps the published optimum with an incumbent that holds on the model
// as read, prints the new presolve's lines, repeats itself exactly (log,
// nodes and ticks) and never answers that a phase is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mip/miplib_module_runs.h"

namespace {

class MipRestartsMiplib : public MiplibModuleRuns {};

// Models and settings that presolve again during the solve: the repeat
// settings that always do after a root that does not decide the model (1:
// without the cuts, 2 and 3: with them), and the default setting on models
// whose root fixes enough columns for its repeat test. Each run goes once
// more for the same log, nodes and ticks.
TEST_F(MipRestartsMiplib, RepeatedPresolveKeepsTheOptimum) {
  struct Case {
    const char *model;
    MiplibVariant variant;
  };
  auto repeat = [](int mode, int threads = 1) {
    return MiplibVariant{.what = "repeat " + std::to_string(mode) + ", threads " + std::to_string(threads),
                         .number = ZRV_PARAM_REPEATPRESOLVE, .value = mode, .threads = threads, .twice = true};
  };
  const MiplibVariant defaults{.what = "defaults", .twice = true};
  const std::vector<Case> cases = {
      {"misc03", repeat(1)},  {"misc03", repeat(3)},    {"p0201", repeat(2)}, {"lseu", repeat(3)},
      {"stein27", repeat(1)}, {"misc03", repeat(3, 4)}, {"gesa3", defaults},  {"bell3a", defaults},
  };
  int ran = 0;
  for (const Case &c : cases) {
    if (!test_data_has(miplib3_file(c.model))) continue;
    ++ran;
    SCOPED_TRACE(std::string(c.model) + ": " + c.variant.what);
    const std::vector<MiplibRun> runs = run_variants(c.model, {c.variant});
    ASSERT_EQ(runs.size(), 1u);
    const std::string &log = runs[0].log;
    EXPECT_NE(log.find("Repeating presolve.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Represolve time = "), std::string::npos) << log;
    EXPECT_EQ(log.find("1811"), std::string::npos) << log;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file(cases[0].model));
}

}  // namespace
