// Node-LP classification: the decision by LP status, objective, cutoff and
// best bound, and the conversion from the swapped code convention.
#include <gtest/gtest.h>

#include "mip/lp/lpoutcome.h"

TEST(NodeLpOutcome, StatusObjectiveCutoffAndBestBound) {
  struct Case {
    const char *what;
    int32_t lp_status;
    double objective, cutoff, best_bound;
    int32_t expect;
  } const cases[] = {
      {"infeasible beats every cutoff test", 3, 0.0, -1e75, 1e75, MIP_NODE_LP_INFEASIBLE},
      {"optimal below the cutoff needs measuring", 1, 5.0, 6.0, -1e75, -1},
      {"optimal at the cutoff is cut off", 1, 6.0, 6.0, -1e75, MIP_NODE_LP_CUTOFF},
      {"objective limit is cut off", 12, -1e37, 1e75, -1e75, MIP_NODE_LP_CUTOFF},
      {"dual objective limit is cut off", 22, 0.0, 1e75, -1e75, MIP_NODE_LP_CUTOFF},
      {"cutoff at the best bound leaves nothing to find", 1, 3.0, 4.0, 4.0, MIP_NODE_LP_CUTOFF},
      {"cutoff just above the best bound does not", 1, 3.0, 4.0, 3.999, -1},
      {"iteration limit is not solved", 10, 0.0, 1e75, -1e75, MIP_NODE_LP_NOT_SOLVED},
      {"unbounded is not solved", 2, -1e37, 1e75, -1e75, MIP_NODE_LP_NOT_SOLVED},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mip_node_lp_outcome_from_status(c.lp_status, c.objective, c.cutoff, c.best_bound), c.expect) << c.what;
}

TEST(NodeLpOutcome, SwappedConventionMapsZeroAndFour) {
  EXPECT_EQ(mip_node_outcome_from_evaluate(4), MIP_NODE_LP_INTEGRAL);
  EXPECT_EQ(mip_node_outcome_from_evaluate(0), MIP_NODE_LP_FRACTIONAL);
  for (int32_t c : {1, 2, 3}) EXPECT_EQ(mip_node_outcome_from_evaluate(c), c);
}
