// Every public Netlib model solved by the dual and the primal simplex with
// default parameters (presolve on), and a subset of them with the pricing,
// scaling and perturbation settings users switch to: status optimal, the
// objective at the published optimum to 1e-6 relative, and the solution
// checked for optimality by tests/netlib_check.h, including the default
// feasibility and optimality tolerances (1e-6) met in absolute terms on the
// model's own data. These runs take minutes
// under the sanitizers; scripts/test.sh runs them in an optimized build.
#include <gtest/gtest.h>

#include "netlib_check.h"

namespace {

struct Method {
  const char *name;
  LpOptimizer optimize;
};
const Method kDual{"dual", ZRVdualopt};
const Method kPrimal{"primal", ZRVprimopt};

void expect_solved(const NetlibModel &model, const Method &method, const std::vector<std::pair<int, int>> &params) {
  NetlibRun run = netlib_solve_checked(model, method.optimize, params, 1e-6, 1e-6);
  if (!run.skip.empty()) GTEST_SKIP() << model.name << " (" << method.name << "): " << run.skip;
  EXPECT_EQ(run.failure, "") << model.name << " by the " << method.name << " simplex, " << run.seconds << " s";
}

// Default parameters, every model.
struct DefaultCase {
  Method method;
  NetlibModel model;
};

// Test lists show the case by name, not as bytes.
void PrintTo(const DefaultCase &c, std::ostream *os) { *os << c.method.name << " " << c.model.name; }

class NetlibSweep : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(NetlibSweep, SolvesToThePublishedOptimum) { expect_solved(GetParam().model, GetParam().method, {}); }

std::vector<DefaultCase> default_cases() {
  std::vector<DefaultCase> out;
  for (const Method &method : {kDual, kPrimal})
    for (const NetlibModel &model : netlib_models()) out.push_back({method, model});
  return out;
}

INSTANTIATE_TEST_SUITE_P(All, NetlibSweep, ::testing::ValuesIn(default_cases()),
                         [](const ::testing::TestParamInfo<DefaultCase> &info) {
                           return std::string(info.param.method.name) + "_" + netlib_test_name(info.param.model.name);
                         });

// Parameter settings, on models that are degenerate, badly scaled or have
// ranges, free rows and bounds of every kind.
struct Variant {
  const char *name;
  Method method;
  std::vector<std::pair<int, int>> params;
};

const std::vector<Variant> &variants() {
  static const std::vector<Variant> v = {
      {"dual_pricing1", kDual, {{ZRV_PARAM_DPRIIND, 1}}},
      {"dual_pricing2", kDual, {{ZRV_PARAM_DPRIIND, 2}}},
      {"dual_pricing3", kDual, {{ZRV_PARAM_DPRIIND, 3}}},
      {"dual_pricing4", kDual, {{ZRV_PARAM_DPRIIND, 4}}},
      {"dual_pricing5", kDual, {{ZRV_PARAM_DPRIIND, 5}}},
      {"dual_unscaled", kDual, {{ZRV_PARAM_SCAIND, -1}}},
      {"dual_perturbed", kDual, {{ZRV_PARAM_PERIND, 1}}},
      {"primal_pricing_m1", kPrimal, {{ZRV_PARAM_PPRIIND, -1}}},
      {"primal_pricing1", kPrimal, {{ZRV_PARAM_PPRIIND, 1}}},
      {"primal_pricing2", kPrimal, {{ZRV_PARAM_PPRIIND, 2}}},
      {"primal_pricing3", kPrimal, {{ZRV_PARAM_PPRIIND, 3}}},
      {"primal_pricing4", kPrimal, {{ZRV_PARAM_PPRIIND, 4}}},
      {"primal_unscaled", kPrimal, {{ZRV_PARAM_SCAIND, -1}}},
      {"primal_perturbed", kPrimal, {{ZRV_PARAM_PERIND, 1}}},
      {"primal_batch_pivots", kPrimal, {{1054, 3}}},  // hidden pivot strategy: batch pivots in both methods
      {"dual_batch_pivots", kDual, {{1054, 3}}},
  };
  return v;
}

const std::vector<std::string> kVariantModels = {"afiro", "adlittle", "boeing2", "degen2", "israel",
                                                 "scfxm1", "sc205", "share1b", "stair", "gfrd-pnc"};

struct VariantCase {
  size_t variant;
  NetlibModel model;
};

void PrintTo(const VariantCase &c, std::ostream *os) { *os << variants()[c.variant].name << " " << c.model.name; }

class NetlibVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(NetlibVariant, SolvesToThePublishedOptimum) {
  const Variant &v = variants()[GetParam().variant];
  expect_solved(GetParam().model, v.method, v.params);
}

std::vector<VariantCase> variant_cases() {
  std::vector<VariantCase> out;
  for (size_t k = 0; k < variants().size(); ++k)
    for (const NetlibModel &model : netlib_models_named(kVariantModels)) out.push_back({k, model});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Subset, NetlibVariant, ::testing::ValuesIn(variant_cases()),
                         [](const ::testing::TestParamInfo<VariantCase> &info) {
                           return std::string(variants()[info.param.variant].name) + "_" +
                                  netlib_test_name(info.param.model.name);
                         });

}  // namespace
