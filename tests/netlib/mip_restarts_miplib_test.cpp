// Runs of one MIP solve that presolve again between runs: after the root when
// the repeat setting asks for it, and after a restart of the dynamic search.
// Each keeps the published optimum with an incumbent that holds on the model
// as read, prints the new presolve's lines (after the root), repeats itself
// exactly (log, nodes and ticks) and never answers that a phase is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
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

// Whether a node log shows the search starting over: a root line (node 0)
// after a line of a later node.
bool log_restarts(const std::string &log) {
  std::istringstream in(log);
  std::string line;
  bool past_root = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string node;
    fields >> node;
    if (!node.empty() && node[0] == '*') node = node.size() > 1 ? node.substr(1) : std::string();
    if (node.empty() || node == "*") fields >> node;
    if (!node.empty() && node.back() == '+') node.pop_back();
    if (node.empty() || node.find_first_not_of("0123456789") != std::string::npos) continue;
    if (node != "0") past_root = true;
    else if (past_root) return true;
  }
  return false;
}

// The dynamic search restarts on these models (the new presolve after a
// tree restart runs quietly), carries its incumbent and counts, and still
// proves the published optimum; the same again on a second run, one thread
// and four. The automatic search is the dynamic one with its restarts: at
// the default settings blend2 restarts as well.
TEST_F(MipRestartsMiplib, RestartedSearchKeepsTheOptimum) {
  auto dynamic = [](int threads) {
    return MiplibVariant{.what = "dynamic search, threads " + std::to_string(threads),
                         .number = ZRV_PARAM_MIPSEARCH, .value = 2, .threads = threads, .twice = true};
  };
  const MiplibVariant defaults{.what = "defaults", .twice = true};
  const std::vector<std::pair<const char *, MiplibVariant>> cases = {
      {"blend2", dynamic(1)}, {"l152lav", dynamic(1)}, {"p2756", dynamic(1)},
      {"mod008", dynamic(1)}, {"l152lav", dynamic(4)}, {"blend2", defaults},
  };
  int ran = 0;
  for (const auto &[model, variant] : cases) {
    if (!test_data_has(miplib3_file(model))) continue;
    ++ran;
    SCOPED_TRACE(std::string(model) + ": " + variant.what);
    const std::vector<MiplibRun> runs = run_variants(model, {variant});
    ASSERT_EQ(runs.size(), 1u);
    const std::string &log = runs[0].log;
    EXPECT_TRUE(log_restarts(log)) << log;
    EXPECT_EQ(log.find("1811"), std::string::npos) << log;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file(cases[0].first));
}

}  // namespace
