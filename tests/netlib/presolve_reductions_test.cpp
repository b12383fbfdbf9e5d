// LP presolve with all its reductions on the public Netlib models: default
// settings, each step of the pass mask switched off alone, the dual formed by
// presolve, substitutions through inequality rows, sparsification of
// equality rows and the reference-point check. Every answer is judged by the
// published optimum and by the test's own optimality check of the
// unpresolved solution (tests/netlib_check.h); with default settings a
// presolve-off primal run from the unpresolved basis must need (almost) no
// iterations.
#include <gtest/gtest.h>

#include <set>

#include "netlib_check.h"
#include "presolve/driver/presolve.h"

namespace {

struct Setting {
  int number;
  long long value;
};

struct PresolvedRun {
  std::string failure, skip;
  std::string log;              // the results channel of the solve
  long long reiterations = -1;  // presolve-off primal iterations from the unpresolved basis
};

void ZRVPUBLIC capture(void *handle, const char *message) { static_cast<std::string *>(handle)->append(message); }

// Solves a model with presolve on (ZRVlpopt, automatic method) after the given
// settings; judges the answer; optionally re-solves with presolve off.
PresolvedRun presolved_solve(const NetlibModel &model, const std::vector<Setting> &settings, bool resolve) {
  PresolvedRun run;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) {
    run.failure = "environment not opened";
    return run;
  }
  ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
  if (ZRVgetchannels(env, &results, &warning, &error, &log) == 0) ZRVaddfuncdest(env, results, &run.log, capture);
  ZRVLPptr lp = ZRVcreateprob(env, &st, model.name.c_str());
  for (const Setting &s : settings) {
    if (!run.failure.empty()) break;
    st = s.number == 1145 || s.number == ZRV_PARAM_AGGFILL ? ZRVsetlongparam(env, s.number, s.value)
                                                           : ZRVsetintparam(env, s.number, (int)s.value);
    if (st) run.failure = "parameter " + std::to_string(s.number) + ": " + std::to_string(st);
  }
  LpArrays a;
  LpResult r;
  if (run.failure.empty() && (st = ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr)) != 0)
    run.failure = "read: " + std::to_string(st);
  if (run.failure.empty() && (st = lp_arrays_read(env, lp, &a)) != 0) run.failure = "model data: " + std::to_string(st);
  if (run.failure.empty() && (st = ZRVlpopt(env, lp)) != 0) run.failure = "optimizer returned " + std::to_string(st);
  if (run.failure.empty() && (st = lp_result_read(env, lp, a, &r)) != 0)
    run.failure = "solution not read: " + std::to_string(st);
  if (run.failure.empty()) {
    if (r.solstat != 1) {
      run.failure = "status " + std::to_string(r.solstat);
    } else {
      if (netlib_rel_diff(r.objval, model.optimum) > 1e-6)
        run.failure += kkt_fmt("objective %.12g, published optimum %.12g\n", r.objval, model.optimum);
      run.failure += kkt_check(a, r, 1e-6);
    }
  }
  if (run.failure.empty() && resolve) {
    if ((st = ZRVsetintparam(env, ZRV_PARAM_PREIND, 0)) == 0 && (st = ZRVprimopt(env, lp)) == 0) {
      run.reiterations = ZRVgetitcnt(env, lp);
    } else {
      run.failure = "re-solve returned " + std::to_string(st);
    }
  }
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return run;
}

class PresolveDefault : public ::testing::TestWithParam<NetlibModel> {};

TEST_P(PresolveDefault, OptimumUnpresolvedSolutionAndBasis) {
  const NetlibModel &m = GetParam();
  PresolvedRun run = presolved_solve(m, {}, true);
  ASSERT_EQ(run.failure, "") << m.name;
  // The unpresolved basis is optimal or nearly so for the original problem.
  // Where it is not, the basis a dual simplex run without presolve leaves
  // (the method the automatic choice runs after presolve) must restart no
  // better: presolve may not make the restart worse.
  if (run.reiterations > 10) {
    long long baseline = -1;
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ZRVLPptr lp = ZRVcreateprob(env, &st, m.name.c_str());
    if (ZRVsetintparam(env, ZRV_PARAM_PREIND, 0) == 0 && ZRVreadcopyprob(env, lp, m.path.c_str(), nullptr) == 0 &&
        ZRVdualopt(env, lp) == 0 && ZRVprimopt(env, lp) == 0)
      baseline = ZRVgetitcnt(env, lp);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
    EXPECT_LE(run.reiterations, baseline) << m.name << ": presolve-off restart takes " << baseline;
  }
  // The summary of a run that reduced something names what it did.
  const bool presolved = run.log.find("Presolve time = ") != std::string::npos;
  if (presolved && run.log.find("No LP presolve or aggregator reductions.") == std::string::npos) {
    EXPECT_NE(run.log.find("LP Presolve eliminated "), std::string::npos) << run.log;
    EXPECT_TRUE(run.log.find("Reduced LP has ") != std::string::npos ||
                run.log.find("All rows and columns eliminated.") != std::string::npos)
        << run.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Netlib, PresolveDefault, ::testing::ValuesIn(netlib_models()),
                         [](const auto &info) { return netlib_test_name(info.param.name); });

TEST(PresolveNetlib, TheAggregatorSubstitutesOnModelsWithEqualityStructure) {
  auto models = netlib_models_named({"25fv47", "ship04s", "scagr7"});
  if (models.empty()) GTEST_SKIP() << "the public Netlib models are not in the data folder";
  for (const NetlibModel &m : models) {
    PresolvedRun run = presolved_solve(m, {}, false);
    ASSERT_EQ(run.failure, "") << m.name;
    EXPECT_NE(run.log.find("Aggregator did "), std::string::npos) << m.name << "\n" << run.log;
  }
}

// Models of the step table: small and medium ones with many kinds of rows
// and columns.
const std::vector<std::string> kStepModels = {"afiro",  "adlittle", "blend",   "sc105",    "scagr7",
                                              "share2b", "stocfor1", "kb2",    "israel",   "recipe",
                                              "boeing2", "ship04s",  "scfxm1", "grow7",    "e226"};

struct StepCase {
  NetlibModel model;
  int bit;
};

std::vector<StepCase> step_cases() {
  std::vector<StepCase> out;
  for (const NetlibModel &m : netlib_models_named(kStepModels))
    for (int bit = 0; bit <= 18; bit++) out.push_back({m, bit});
  return out;
}

class PresolveStepOff : public ::testing::TestWithParam<StepCase> {};

TEST_P(PresolveStepOff, KeepsTheOptimum) {
  const StepCase &c = GetParam();
  PresolvedRun run = presolved_solve(c.model, {{1145, 1LL << c.bit}}, false);
  EXPECT_EQ(run.failure, "") << c.model.name << " without step " << c.bit;
}

INSTANTIATE_TEST_SUITE_P(Netlib, PresolveStepOff, ::testing::ValuesIn(step_cases()), [](const auto &info) {
  return netlib_test_name(info.param.model.name) + "_bit" + std::to_string(info.param.bit);
});

// Settings that change what presolve does, each on a subset of the models.
struct VariantCase {
  NetlibModel model;
  std::string what;
  std::vector<Setting> settings;
};

std::vector<VariantCase> variant_cases() {
  std::vector<VariantCase> out;
  const std::vector<std::string> subset = {"afiro", "adlittle", "sc50a",  "sc105",  "scagr7", "share2b",
                                           "blend", "stocfor1", "israel", "kb2",    "recipe", "boeing2",
                                           "brandy", "e226",    "grow7",  "ship04s", "scfxm1", "agg"};
  for (const NetlibModel &m : netlib_models_named(subset)) {
    out.push_back({m, "dual_formed", {{ZRV_PARAM_PREDUAL, 1}}});
    out.push_back({m, "inequality_substitution", {{1146, 2}}});
    out.push_back({m, "sparsification", {{1071, 4}}});
  }
  return out;
}

class PresolveVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(PresolveVariant, KeepsTheOptimumAndTheDuals) {
  const VariantCase &c = GetParam();
  PresolvedRun run = presolved_solve(c.model, c.settings, false);
  EXPECT_EQ(run.failure, "") << c.model.name << " " << c.what;
  if (c.what == "dual_formed" && run.failure.empty() && run.log.find("Reduced LP has ") != std::string::npos) {
    EXPECT_NE(run.log.find("DUAL formed by presolve"), std::string::npos) << run.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Netlib, PresolveVariant, ::testing::ValuesIn(variant_cases()), [](const auto &info) {
  return netlib_test_name(info.param.model.name) + "_" + info.param.what;
});

// With the reference point of a presolve-off solve checked at every round and
// pass end, no reduction may cut it off: the models of the step table still
// solve with all reductions on (the frame's sweep runs the check on every
// model).
class PresolveReference : public ::testing::TestWithParam<NetlibModel> {};

TEST_P(PresolveReference, NeverFires) {
  PresolvedRun run = presolved_solve(GetParam(), {{1085, 3}}, false);
  EXPECT_EQ(run.failure, "") << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Netlib, PresolveReference, ::testing::ValuesIn(netlib_models_named(kStepModels)),
                         [](const auto &info) { return netlib_test_name(info.param.name); });
// Large models under the automatic method, which races several optimizers:
// the reference solve inside set-up must finish on its own thread.
INSTANTIATE_TEST_SUITE_P(Large, PresolveReference,
                         ::testing::ValuesIn(netlib_models_named({"d6cube", "ship08l", "pilot", "fit2d"})),
                         [](const auto &info) { return netlib_test_name(info.param.name); });

}  // namespace
