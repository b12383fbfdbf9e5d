// The step between attainable objective values: with integer costs on
// integer columns every cutoff is rounded down to the last attainable value
// below it, so a node whose bound lies strictly between two attainable
// values is pruned as if it reached the next one. A continuous or
// semi-continuous column with a cost leaves the objective without a step,
// unless its bounds fix it.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "zarno.h"
#include "zarno_params.h"

namespace {

struct StepCase {
  const char *what;
  int sense;             // 1 minimise, -1 maximise
  double offset;         // objective constant
  char extra_type;       // type of a sixth column with a cost ('-': none)
  double extra_cost;
  double extra_lb, extra_ub, extra_row;  // bounds, and the right-hand side of extra >= r
  double cutoff;         // the user cutoff (upper for minimising, lower for maximising)
  int status;            // expected solution status
  double objective;      // expected objective when optimal
  bool root_decides;     // the root LP alone ends the run
  bool heuristics = false;  // the root heuristics on (their incumbent may decide the run)
};
void PrintTo(const StepCase &c, std::ostream *os) { *os << c.what; }

// Vertex cover of a five-cycle: x(i) + x(i+1) >= 1 on binaries. The LP
// bound is 2.5 (every x at 1/2), the fewest vertices 3.
class ObjectiveStep : public ::testing::TestWithParam<StepCase> {
 protected:
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_NE(env, nullptr);
    lp = ZRVcreateprob(env, &st, "cover");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    // The bounds of the search decide, not a root heuristic's incumbent.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
};

TEST_P(ObjectiveStep, CutoffRoundsOnlyOnTheLatticeOfValues) {
  const StepCase &c = GetParam();
  const int n = c.extra_type == '-' ? 5 : 6;
  std::vector<double> obj(n, c.sense > 0 ? 1.0 : -1.0), lb(n, 0.0), ub(n, 1.0);
  std::string types(5, 'B');
  if (n == 6) {
    obj[5] = c.sense > 0 ? c.extra_cost : -c.extra_cost;
    lb[5] = c.extra_lb;
    ub[5] = c.extra_ub;
    types += c.extra_type;
  }
  ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
  std::vector<double> rhs;
  std::vector<char> sense;
  std::vector<int> beg, ind;
  std::vector<double> val;
  for (int i = 0; i < 5; ++i) {
    beg.push_back(int(ind.size()));
    ind.insert(ind.end(), {i, (i + 1) % 5});
    val.insert(val.end(), {1.0, 1.0});
    rhs.push_back(1.0);
    sense.push_back('G');
  }
  if (n == 6) {
    beg.push_back(int(ind.size()));
    ind.push_back(5);
    val.push_back(1.0);
    rhs.push_back(c.extra_row);
    sense.push_back('G');
  }
  ASSERT_EQ(ZRVaddrows(env, lp, 0, int(rhs.size()), int(ind.size()), rhs.data(), sense.data(), beg.data(), ind.data(),
                       val.data(), nullptr, nullptr),
            0);
  ASSERT_EQ(ZRVchgobjsen(env, lp, c.sense), 0);
  ASSERT_EQ(ZRVchgobjoffset(env, lp, c.offset), 0);
  ASSERT_EQ(ZRVsetdblparam(env, c.sense > 0 ? ZRV_PARAM_CUTUP : ZRV_PARAM_CUTLO, c.cutoff), 0);
  if (c.heuristics) ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, 0), 0);

  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), c.status) << c.what;
  if (c.status != 103) {
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, c.objective, 1e-6) << c.what;
    // Optimal: no better value is attainable, the bound reads the optimum.
    double bound = 0;
    ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
    if (c.status == 101) EXPECT_NEAR(bound, c.objective, 1e-6) << c.what;
  }
  if (c.root_decides) EXPECT_EQ(ZRVgetnodecnt(env, lp), 0) << c.what;
}

// The user cutoff asks for a cover better than 2.9 (or, maximising minus
// the count plus 0.3, better than -2.6): no cover of fewer than 3 vertices
// exists, and with the step the root's bound 2.5 already lies above the
// last attainable value, 2. A continuous column with a cost must keep its
// fractional optimum; fixed by its bounds it adds a constant (1/4) and the
// step stays: 2.25 is the last attainable value below 3.2, under the root's
// bound 2.75.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectiveStep,
    ::testing::Values(StepCase{"integer costs, minimising", 1, 0.0, '-', 0, 0, 0, 0, 2.9, 103, 0, true},
                      StepCase{"integer costs, maximising with a fractional constant", -1, 0.3, '-', 0, 0, 0, 0, -2.6,
                               103, 0, true},
                      StepCase{"integer costs, minimising with a fractional constant", 1, 0.7, '-', 0, 0, 0, 0, 3.6,
                               103, 0, true},
                      StepCase{"a continuous column with cost 1/2", 1, 0.0, 'C', 0.5, 0, 1, 0.5, 3.3, 101, 3.25,
                               false},
                      StepCase{"a continuous column with cost 1/2 fixed at 1/2", 1, 0.0, 'C', 0.5, 0.5, 0.5, 0.5, 3.2,
                               103, 0, true},
                      StepCase{"a maximisation finds its optimum", -1, 0.3, '-', 0, 0, 0, 0, -3.5, 101, -2.7,
                               false},
                      // A root heuristic's cover of 3 decides the run: on the step the
                      // root bound leaves no better value, so it is optimal, not only
                      // within the tolerances.
                      StepCase{"a maximisation a root incumbent decides", -1, 0.3, '-', 0, 0, 0, 0, -3.5, 101, -2.7,
                               false, true}));

}  // namespace
