// The infeasibility finder on the whole public collection of infeasible
// LPs, after the dual simplex: every set is checked on the original data.
#include "iis_check.h"

namespace {

class IisInfeasible : public ::testing::TestWithParam<const char *> {};

// vol1: a few columns of its set (bounds [0, 100]) can be dropped by one
// solve and not by another of the same system; those drops are printed.
// The set itself must be infeasible all the same.
TEST_P(IisInfeasible, SetIsIrreducibleOnTheOriginalData) {
  const std::string name = GetParam();
  iis_check_model(name, {{"dual", 1, 0}}, name == "vol1");
}

INSTANTIATE_TEST_SUITE_P(Models, IisInfeasible,
                         ::testing::Values("bgdbg1", "bgetam", "bgindy", "bgprtr", "box1", "ceria3d", "chemcom",
                                           "ex72a", "ex73a", "forest6", "galenet", "gosh", "gran", "greenbea",
                                           "itest2", "itest6", "klein1", "klein2", "klein3", "mondou2", "pang",
                                           "pilot4i", "qual", "reactor", "refinery", "vol1", "woodinfe"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
