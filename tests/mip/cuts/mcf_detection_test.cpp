// Multi-commodity network detection on hand-built network design models:
// the models themselves first (their optimum against the hand-worked one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcf_models.h"

namespace {

// Every design solves to the optimum worked out by hand, and its root LP
// relaxation is ready (solved to optimality by the fixture).
TEST_F(McfModelTest, DesignsReachTheirHandOptimum) {
  const McfDesign designs[] = {mcf_directed_design(), mcf_undirected_design(), mcf_small_component_design(false),
                               mcf_small_component_design(true), mcf_inconsistent_design()};
  for (const McfDesign &d : designs) {
    SCOPED_TRACE(d.name);
    open(d);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LE(R.objective(), d.optimum + 1e-6);
    int st = 0;
    ZRVLPptr p = ZRVcreateprob(env, &st, d.name.c_str());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, p, path.c_str(), nullptr), 0);
    EXPECT_EQ(ZRVmipopt(env, p), 0);
    double z = 0;
    EXPECT_EQ(ZRVgetobjval(env, p, &z), 0);
    EXPECT_NEAR(z, d.optimum, 1e-6);
    ZRVfreeprob(env, &p);
  }
}

}  // namespace
