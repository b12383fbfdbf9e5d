// Fixture of the simplex tests: an environment, dense models loaded through
// the whole-model copy and brought up to date (range and slack columns
// built), with the records a simplex run starts from.
#pragma once
#include "model/model_fixture.h"
#include "runtime/channel.h"
#include "simplex/update/factor_view.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/common/records.h"

class SimplexTest : public ModelTest {
 protected:
  // Text printed on the environment's warning channel.
  std::string warnings;
  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }
  void SetUp() override {
    ModelTest::SetUp();
    msg_add_func_destination(env, env->chan_warning, &warnings, collect);
  }

  // A problem holding the model with its column space built, a simplex state
  // and a solution record for the method (1 primal, 2 dual).
  Problem *prepared(const DenseModel &m, int32_t method = 2) {
    Problem *lp = empty();
    EXPECT_EQ(load(lp, m), 0);
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    EXPECT_EQ(lp_simplex_state_init(lp, 1, 0.01), 0);
    EXPECT_EQ(lp_solution_init(lp, method, lp_ticks(env)), 0);
    return lp;
  }

  // The pricing row copy and the factorization of the problem's basis.
  void factor_basis(Problem *lp) {
    ASSERT_EQ(price_build_row_copy(lp, lp_ticks(env)), 0);
    SplxFactorView view;
    ASSERT_EQ(splx_factor_view(lp, &view), 0);
    double u = 0.01;
    ASSERT_EQ(lu_factor_basis(&view.lu, &u, 0, nullptr, 1e-11), 0);
    splx_factor_view_store(lp, &view);
  }
};

// A model of the given row senses over two columns with bounds [0, 10] and
// coefficients i+1 and 1 in row i.
inline DenseModel senses_model(const std::string &senses) {
  DenseModel m;
  m.obj = {1, 1};
  m.lb = {0, 0};
  m.ub = {10, 10};
  for (size_t i = 0; i < senses.size(); ++i) {
    m.rhs.push_back(1.0);
    m.sense.push_back(senses[i]);
    m.rng.push_back(senses[i] == 'R' ? 2.0 : 0.0);
    m.a.push_back({static_cast<double>(i + 1), 1.0});
  }
  return m;
}
