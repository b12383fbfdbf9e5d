// Small LPs made by hand, each with a known answer: the optimal ones checked
// for feasibility and objective by the test's own arithmetic, the others by
// their status and feasibility flags.
#include "dual_fixture.h"

namespace {

struct Case {
  const char *name;
  DenseModel model;
  int32_t status;
  double optimum;  // for status 1
};

DenseModel make(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                std::vector<std::vector<double>> a, std::vector<char> sense, std::vector<double> rhs,
                std::vector<double> rng = {}, int objsense = 1) {
  DenseModel m;
  m.obj = obj;
  m.lb = lb;
  m.ub = ub;
  m.a = a;
  m.sense = sense;
  m.rhs = rhs;
  m.rng = rng;
  m.objsense = objsense;
  return m;
}

constexpr double kInf = 1e30;

std::vector<Case> cases() {
  return {
      {"optimal", two_row_model(), ZRV_STAT_OPTIMAL, 1.4},
      {"maximization", make({3, 2}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, 3}}, {'L', 'L'}, {4, 6}, {}, -1),
       ZRV_STAT_OPTIMAL, 12.0},
      // 2 <= x0 + x1 <= 5 as a range row, x0 - x1 = 1, min -x0 - 2 x1.
      {"range row", make({-1, -2}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, -1}}, {'R', 'E'}, {2, 1}, {3, 0}),
       ZRV_STAT_OPTIMAL, -7.0},
      // A free column in an equality row and an empty column with a cost on its bound.
      {"free and empty columns",
       make({1, 0, 2}, {0, -kInf, 1}, {kInf, kInf, 4}, {{1, 1, 0}, {1, -1, 0}}, {'E', 'G'}, {3, 1}),
       ZRV_STAT_OPTIMAL, 4.0},
      // No rows: every column at its better bound.
      {"no rows", make({1, -1}, {-2, 0}, {3, 5}, {}, {}, {}), ZRV_STAT_OPTIMAL, -7.0},
      {"infeasible", make({1, 1}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, 1}}, {'L', 'G'}, {1, 2}),
       ZRV_STAT_INFEASIBLE, 0.0},
      {"unbounded", make({-1, 0}, {0, 0}, {kInf, kInf}, {{1, -1}}, {'L'}, {1}), ZRV_STAT_UNBOUNDED, 0.0},
      // x0 - x1 >= 1 and x1 - x0 >= 1 have no solution; min -x0 - x1 over
      // free columns is also dual infeasible: the dual ends in its phase 1.
      {"infeasible both ways", make({-1, -1}, {-kInf, -kInf}, {kInf, kInf}, {{1, -1}, {-1, 1}}, {'G', 'G'}, {1, 1}),
       ZRV_STAT_UNBOUNDED, 0.0},
  };
}

TEST_F(DualTest, HandMadeModels) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    Problem *lp = model(c.model);
    param_set_int(env, ZRV_PARAM_SCAIND, -1);
    ASSERT_EQ(dual_optimize(env, lp, nullptr), 0);
    EXPECT_EQ(lp->solstat, c.status);
    const SolutionRecord *s = lp->solution;
    ASSERT_NE(s, nullptr);
    if (c.status == ZRV_STAT_OPTIMAL) {
      const std::vector<double> x = column_values(lp);
      EXPECT_LE(max_violation(c.model, x), 1e-9);
      EXPECT_NEAR(objective_of(c.model, x), c.optimum, 1e-9);
      EXPECT_NEAR(s->objective, c.optimum, 1e-9);
      EXPECT_EQ(s->primal_feasible, 1);
      EXPECT_EQ(s->dual_feasible, 1);
    } else {
      EXPECT_EQ(s->primal_feasible, 0);
    }
    EXPECT_EQ(s->diverging_index >= 0, c.status == ZRV_STAT_INFEASIBLE);
    lp_free(env, &lp);
  }
}

}  // namespace
