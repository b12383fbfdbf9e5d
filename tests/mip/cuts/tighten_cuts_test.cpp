// Tightened-row cuts: the separator on one-row models at given LP points
// (a violated knapsack row in each sense, an equality tried from both
// sides, a point at the minimising bounds, a point the strengthened row
// does not cut off, empty budgets), every cut checked against the model's
// feasible points.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/cuts/sep_tighten_cuts.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"

namespace {

struct ReadCut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0;
  int type = -1;
  char sense = 0;
};

class TightenCutsTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  int n = 0;

  void TearDown() override {
    if (lp && lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, n, nullptr);
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  // Columns x, y binary and s continuous in [0, 1]; one row; the record
  // after the search set-up, a control record and the run's cut-pool set.
  void model(const std::vector<std::pair<int, double>> &terms, char sense, double rhs) {
    n = 3;
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
    char types[] = "BBC";
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
    add_row(terms, sense, rhs);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    if (!rec->cut_pools) ASSERT_EQ(cutpool_set_create(env, 1, CUTPOOL_EXACT, &rec->cut_pools), 0);
  }
  int separate(const std::vector<double> &x, int64_t cut_budget, int64_t nnz_budget, int64_t *nnz) {
    for (int j = 0; j < n; ++j) lp->mip->control->node_x[j] = x[size_t(j)];
    int32_t cuts = -1;
    EXPECT_EQ(mipimpr_separate_tighten_cuts(env, lp, lp->mip, rec, cut_budget, nnz_budget, rec->cut_pools, 0, &cuts,
                                            nnz),
              0);
    return cuts;
  }
  std::vector<ReadCut> pool_cuts() {
    std::vector<ReadCut> out;
    CutPool *pool = cutpool_set_get_pool(rec->cut_pools, 0);
    for (int32_t s = 0; pool && s < pool->count; ++s) {
      Cut *c = nullptr;
      if (cutpool_get_cut(pool, s, &c) || !c || c->tag < 0) continue;
      ReadCut r;
      r.ind.assign(c->indices, c->indices + c->nnz);
      r.val.assign(c->values, c->values + c->nnz);
      r.rhs = c->rhs;
      r.type = c->type;
      r.sense = c->sense;
      out.push_back(r);
    }
    return out;
  }
};

TEST_F(TightenCutsTest, OneRowCases) {
  using Terms = std::vector<std::pair<int, double>>;
  const Terms knapsack = {{0, 3}, {1, 3}}, negated = {{0, -3}, {1, -3}}, equality = {{0, 3}, {1, 3}, {2, 4}};
  struct Case {
    const char *what;
    Terms terms;
    char sense;
    double rhs;
    std::vector<double> x;
    int64_t cut_budget, nnz_budget;
    int cuts;
  };
  const std::vector<Case> cases = {
      // 3x + 3y <= 4 strengthens to 2x + 2y <= 2, which (1, 1/3) violates.
      {"violated 'L' row", knapsack, 'L', 4, {1, 1.0 / 3, 0}, 100, 1000, 1},
      {"violated 'G' row", negated, 'G', -4, {1, 1.0 / 3, 0}, 100, 1000, 1},
      // From above s leaves at 0 and 3x + 3y <= 4 remains; from below x
      // leaves at 1 and 3y + 4s >= 1 becomes y + 4s >= 1: two cuts.
      {"'E' row from both sides", equality, 'E', 4, {1, 1.0 / 3, 0}, 100, 1000, 2},
      {"point at the minimising bounds", knapsack, 'L', 4, {0, 0, 0}, 100, 1000, 0},
      {"strengthened row not violated", knapsack, 'L', 4, {0.5, 0.5, 0}, 100, 1000, 0},
      {"cut budget 0", knapsack, 'L', 4, {1, 1.0 / 3, 0}, 0, 1000, 0},
      {"nonzero budget 0", knapsack, 'L', 4, {1, 1.0 / 3, 0}, 100, 0, 0},
      {"cut budget 1 stops after the first side", equality, 'E', 4, {1, 1.0 / 3, 0}, 1, 1000, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    model(c.terms, c.sense, c.rhs);
    int64_t nnz = -1;
    EXPECT_EQ(separate(c.x, c.cut_budget, c.nnz_budget, &nnz), c.cuts);
    const std::vector<ReadCut> cuts = pool_cuts();
    ASSERT_EQ(int(cuts.size()), c.cuts);
    int64_t entries = 0;
    for (const ReadCut &cut : cuts) {
      entries += int64_t(cut.ind.size());
      EXPECT_EQ(cut.type, 12);
      EXPECT_EQ(cut.sense, 'L');
      auto activity = [&](const std::vector<double> &p) {
        double s = 0;
        for (size_t k = 0; k < cut.ind.size(); ++k) s += cut.val[k] * p[size_t(cut.ind[k])];
        return s;
      };
      EXPECT_GT(activity(c.x), cut.rhs + 1e-6) << "the point is not cut off";
      // Every feasible point of the model: x, y integer, s on a grid and
      // where the row is tight.
      for (int xy = 0; xy < 4; ++xy) {
        std::vector<double> p = {double(xy & 1), double(xy >> 1), 0};
        double rest = 0, a_s = 0;
        for (auto [j, a] : c.terms) (j == 2 ? a_s : rest) += a * p[size_t(j)];
        std::vector<double> s_values = {0, 0.25, 0.5, 0.75, 1};
        if (a_s != 0) s_values.push_back((c.rhs - rest) / a_s);
        for (double s : s_values) {
          if (s < 0 || s > 1) continue;
          p[2] = s;
          const double row = rest + a_s * s;
          const bool feasible = c.sense == 'L'   ? row <= c.rhs + 1e-9
                                : c.sense == 'G' ? row >= c.rhs - 1e-9
                                                 : std::fabs(row - c.rhs) <= 1e-9;
          if (feasible)
            EXPECT_LE(activity(p), cut.rhs + 1e-9) << "cuts off (" << p[0] << ", " << p[1] << ", " << s << ")";
        }
      }
    }
    EXPECT_EQ(nnz, c.cuts ? entries : 0);
  }
}

}  // namespace
