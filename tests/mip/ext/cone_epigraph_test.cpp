// Cones whose square reads as a quadratic constraint with a linear right
// side: their forms and binary links in the cone record, their epigraph
// disaggregation, and the perspective and aggregate cuts, which must hold
// at every point of the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "../mip_fixture.h"
#include "mip/cuts/sep_cone.h"
#include "mip/ext/cone_data.h"
#include "mip/presolve/cone_disagg.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

struct Cut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
};

struct Collect {
  std::vector<Cut> cuts;
  static int add(void *ctx, int32_t n, const int32_t *ind, const double *val, double rhs, int *dup) {
    auto *c = static_cast<Collect *>(ctx);
    *dup = 0;
    c->cuts.push_back(Cut{{ind, ind + n}, {val, val + n}, rhs});
    return 0;
  }
  ConeCutSink sink() { return ConeCutSink{this, add}; }
};

double violation(const Cut &c, const std::vector<double> &x) {
  double a = -c.rhs, scale = 1;
  for (size_t k = 0; k < c.ind.size(); ++k) a += c.val[k] * x[c.ind[k]], scale += std::fabs(c.val[k]);
  return a / scale;
}

// Columns of the fixture.
enum : int { X0 = 0, Z0 = 3, W0 = 6, T = 9, H1 = 10, O1 = 11, H2 = 12, O2 = 13, G = 14, kCols = 15 };
constexpr double kSigma[3] = {0.5, 0.8, 1.2};
constexpr double kRho = 0.9;

class ConeEpigraphTest : public MipTest {
 protected:
  // A model in cone form: x_j in [0, 1] with x_0 <= z_0, x_1 <= z_1 (z_0,
  // z_1 binary) and x_2 <= z_2 / 2 (z_2 continuous, so no link); w_j =
  // sigma_j x_j; and four cones:
  //   0: ||(w_0, w_1, w_2)|| <= t with the row t <= 0.9 (a head free to rise),
  //   1: ||(w_0, w_2, o_1)|| <= h_1 with h_1 - o_1 = 5,
  //   2: ||(w_1, o_2)|| <= h_2 with h_2 + o_2 = 5,
  //   3: |w_1| <= g with g in the objective (no linear form).
  void load() {
    add_typed_cols("CCCBBCCCCCCCCCC", {0, 0, 0, 0, 0, 0, -1e20, -1e20, -1e20, 0, -1e20, -1e20, -1e20, -1e20, 0},
                   {1, 1, 1, 1, 1, 1, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20});
    double one = 1;
    int g = G;
    ASSERT_EQ(ZRVchgobj(env, lp, 1, &g, &one), 0);
    add_row({{X0, 1}, {Z0, -1}}, 'L', 0);
    add_row({{X0 + 1, 1}, {Z0 + 1, -1}}, 'L', 0);
    add_row({{X0 + 2, 1}, {Z0 + 2, -0.5}}, 'L', 0);
    for (int j = 0; j < 3; ++j) add_row({{W0 + j, 1}, {X0 + j, -kSigma[j]}}, 'E', 0);
    add_row({{T, 1}}, 'L', kRho);
    add_row({{H1, 1}, {O1, -1}}, 'E', 5);
    add_row({{H2, 1}, {O2, 1}}, 'E', 5);
    qc({W0, W0 + 1, W0 + 2, T}, {1, 1, 1, -1});
    qc({W0, W0 + 2, O1, H1}, {1, 1, 1, -1});
    qc({W0 + 1, O2, H2}, {1, 1, -1});
    qc({W0 + 1, G}, {1, -1});
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
  void qc(std::vector<int> cols, std::vector<double> vals) {
    ASSERT_EQ(ZRVaddqconstr(env, lp, 0, static_cast<int>(cols.size()), 0.0, 'L', nullptr, nullptr, cols.data(),
                            cols.data(), vals.data(), nullptr),
              0);
  }
  // A point of the model drawn at random: binaries 0 or 1 (a member is 0
  // with its binary), every cone held with room to spare.
  std::vector<double> model_point(std::mt19937 &rng) {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> x(kCols, 0.0);
    for (int j = 0; j < 2; ++j) x[Z0 + j] = u(rng) < 0.5 ? 0 : 1;
    x[Z0 + 2] = u(rng);
    x[X0] = x[Z0] * u(rng), x[X0 + 1] = x[Z0 + 1] * u(rng), x[X0 + 2] = 0.5 * x[Z0 + 2] * u(rng);
    double s = 0;
    for (int j = 0; j < 3; ++j) x[W0 + j] = kSigma[j] * x[X0 + j], s += x[W0 + j] * x[W0 + j];
    // Cone 0 bounds the members: scale them into it.
    if (std::sqrt(s) > kRho) {
      const double f = kRho / std::sqrt(s) * u(rng);
      for (int j = 0; j < 3; ++j) x[X0 + j] *= f, x[W0 + j] *= f;
      s *= f * f;
    }
    x[T] = std::sqrt(s) + (kRho - std::sqrt(s)) * u(rng);
    const double s1 = x[W0] * x[W0] + x[W0 + 2] * x[W0 + 2];
    x[O1] = std::max((s1 - 25) / 10, -2.5) + 3 * u(rng), x[H1] = x[O1] + 5;
    x[O2] = (5 - x[W0 + 1] * x[W0 + 1] / 5) / 2 - 3 * u(rng), x[H2] = 5 - x[O2];
    x[G] = std::fabs(x[W0 + 1]) + u(rng);
    return x;
  }
};

TEST_F(ConeEpigraphTest, FormsLinksAndTheirDisaggregation) {
  load();
  MipConeData *d = nullptr;
  ASSERT_EQ(mip_cone_data_build(env, lp, &d), 0);
  ASSERT_EQ(d->cone_count, 4);
  // The forms: sum of squares plus linear part <= rhs.
  const bool forms[4] = {true, true, true, false};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cone_has_epigraph_form(d, i), forms[i]) << i;
  EXPECT_DOUBLE_EQ(d->epi_rhs[0], kRho * kRho);
  EXPECT_EQ(d->epi_lin_begin[1], d->epi_lin_begin[0]);
  auto lin = [&](int i) {
    std::vector<std::pair<int32_t, double>> l;
    for (int64_t k = d->epi_lin_begin[i]; k < d->epi_lin_begin[i + 1]; ++k) l.push_back({d->epi_lin_col[k], d->epi_lin_coef[k]});
    return l;
  };
  // h - o = 5: -5 on both; h + o = 5: -5 on h, +5 on o; right side 0.
  EXPECT_EQ(lin(1), (std::vector<std::pair<int32_t, double>>{{H1, -5}, {O1, -5}}));
  EXPECT_EQ(lin(2), (std::vector<std::pair<int32_t, double>>{{H2, -5}, {O2, 5}}));
  EXPECT_EQ(d->epi_rhs[1], 0.0);
  // Links through w_j = sigma_j x_j to the binaries; a continuous z none.
  EXPECT_EQ(cone_binary_link(d, W0), Z0);
  EXPECT_EQ(cone_binary_link(d, W0 + 1), Z0 + 1);
  EXPECT_EQ(cone_binary_link(d, W0 + 2), -1);

  ConeDisaggregation *dis = nullptr;
  ASSERT_EQ(cone_disaggregate(env, d, lp, 4, &dis), 0);
  ASSERT_NE(dis, nullptr);
  EXPECT_EQ(dis->cone, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(dis->kind, (std::vector<int32_t>{3, 3, 3}));
  // One epigraph column per member column, shared by the cones.
  EXPECT_EQ(dis->new_column_count, 3);
  EXPECT_EQ(dis->member, (std::vector<int32_t>{W0, W0 + 1, W0 + 2, W0, W0 + 2, W0 + 1}));
  EXPECT_EQ(dis->column, (std::vector<int32_t>{kCols, kCols + 1, kCols + 2, kCols, kCols + 2, kCols + 1}));
  EXPECT_EQ(dis->link, (std::vector<int32_t>{Z0, Z0 + 1, -1, Z0, -1, Z0 + 1}));
  EXPECT_EQ(ZRVgetnumcols(env, lp), kCols + 3);
  // The tie rows: e_0 + e_1 + e_2 <= 0.81, e_0 + e_2 - 5 h_1 - 5 o_1 <= 0,
  // e_1 - 5 h_2 + 5 o_2 <= 0.
  double rhs[3];
  ASSERT_EQ(ZRVgetrhs(env, lp, rhs, dis->first_row, dis->first_row + 2), 0);
  EXPECT_DOUBLE_EQ(rhs[0], kRho * kRho);
  EXPECT_EQ(rhs[1], 0.0);
  double coef = 0;
  ASSERT_EQ(ZRVgetcoef(env, lp, dis->first_row + 2, O2, &coef), 0);
  EXPECT_EQ(coef, 5.0);
  ASSERT_EQ(ZRVgetcoef(env, lp, dis->first_row + 1, kCols + 2, &coef), 0);
  EXPECT_EQ(coef, 1.0);

  // The record of the disaggregated problem finds the same plan again.
  MipConeData *again = nullptr;
  ASSERT_EQ(mip_cone_data_build(env, lp, &again), 0);
  ConeDisaggregation *replan = nullptr;
  ASSERT_EQ(cone_disagg_plan(again, kCols, 4, &replan), 0);
  ASSERT_NE(replan, nullptr);
  EXPECT_EQ(replan->kind, dis->kind);
  EXPECT_EQ(replan->member, dis->member);
  EXPECT_EQ(replan->column, dis->column);
  EXPECT_EQ(replan->link, dis->link);
  EXPECT_EQ(replan->lin_col, dis->lin_col);
  EXPECT_EQ(replan->rhs, dis->rhs);
  cone_disagg_free(&replan);
  mip_cone_data_free(&again);

  // Every point of the model, its epigraph columns completed, holds the
  // tie rows.
  std::mt19937 rng(125);
  for (int t = 0; t < 200; ++t) {
    std::vector<double> x = model_point(rng);
    x.resize(kCols + 3);
    cone_disagg_complete(dis, &x);
    ASSERT_LE(cone_disagg_max_violation(dis, x.data()), 1e-12);
  }
  cone_disagg_free(&dis);
  mip_cone_data_free(&d);
}

// The cuts at points anywhere (binaries fractional, cones broken) hold at
// every point of the model; a fractional binary of a linked member is cut
// off by the perspective where the plain tangent holds.
TEST_F(ConeEpigraphTest, PerspectiveAndAggregateCutsHoldOnTheModel) {
  load();
  MipConeData *d = nullptr;
  ASSERT_EQ(mip_cone_data_build(env, lp, &d), 0);
  ConeDisaggregation *dis = nullptr;
  ASSERT_EQ(cone_disaggregate(env, d, lp, 4, &dis), 0);
  ASSERT_NE(dis, nullptr);
  const int32_t n = kCols + 3;
  std::mt19937 rng(20270102);
  std::uniform_real_distribution<double> u(-1.5, 1.5), f(0, 1);
  Collect out;
  const ConeCutSink sink = out.sink();
  int32_t cuts = 0;
  for (int t = 0; t < 60; ++t) {
    std::vector<double> at(n);
    for (double &v : at) v = u(rng);
    for (int j = 0; j < 3; ++j) at[Z0 + j] = f(rng);
    for (int mode : {kConeModeRoot, kConeModeAll}) {
      ASSERT_EQ(cone_member_cuts(d, dis, at.data(), n, mode, 1e10, &sink, &cuts), 0);
      ASSERT_EQ(cone_member_cuts(d, dis, at.data(), kCols, mode, 1e10, &sink, &cuts), 0);
    }
  }
  size_t perspective = 0, aggregate = 0;
  for (const Cut &c : out.cuts) {
    const bool on_binary = std::count(c.ind.begin(), c.ind.end(), Z0) + std::count(c.ind.begin(), c.ind.end(), Z0 + 1);
    const bool on_epigraph = std::any_of(c.ind.begin(), c.ind.end(), [](int32_t j) { return j >= kCols; });
    perspective += on_binary && on_epigraph;
    aggregate += !on_epigraph;
    // Column z_2 (no link) never enters a cut.
    EXPECT_EQ(std::count(c.ind.begin(), c.ind.end(), Z0 + 2), 0);
  }
  EXPECT_GT(perspective, 20u);
  EXPECT_GT(aggregate, 20u);
  ConeCutCounts counts;
  cone_cut_counts(d, &counts);
  EXPECT_EQ(counts.calls[1], 240);
  EXPECT_GT(counts.cuts[1], 0);
  EXPECT_GT(counts.cuts[2], 0);
  EXPECT_EQ(counts.cuts[0], 0);  // no kind-1 cone here
  for (int t = 0; t < 400; ++t) {
    std::vector<double> x = model_point(rng);
    x.resize(n);
    cone_disagg_complete(dis, &x);
    for (const Cut &c : out.cuts) ASSERT_LE(violation(c, x), 1e-9);
  }

  // w_0 = 0.4 with z_0 = 0.5 and e_0 = w_0^2: the tangent at 0.4 is tight,
  // the perspective 0.8 w_0 - e_0 - 0.16 z_0 <= 0 is broken by 0.08.
  std::vector<double> x = model_point(rng);
  x.resize(n);
  x[Z0] = 0.5, x[X0] = 0.4 / kSigma[0], x[W0] = 0.4;
  x[X0 + 1] = x[W0 + 1] = x[X0 + 2] = x[W0 + 2] = 0;
  x[H1] = x[H2] = 5, x[O1] = x[O2] = 0;
  cone_disagg_complete(dis, &x);
  Collect found;
  const ConeCutSink sink2 = found.sink();
  ASSERT_EQ(cone_member_cuts(d, dis, x.data(), n, kConeModeRoot, 1e10, &sink2, &cuts), 0);
  ASSERT_EQ(found.cuts.size(), 1u);
  const Cut &c = found.cuts[0];
  EXPECT_EQ(c.ind, (std::vector<int32_t>{W0, kCols, Z0}));
  EXPECT_NEAR(c.val[0], 0.8, 1e-15);
  EXPECT_NEAR(c.val[2], -0.16, 1e-15);
  EXPECT_EQ(c.rhs, 0.0);
  // With z_0 at 1 the point holds every cut of the call.
  x[Z0] = 1;
  Collect none;
  const ConeCutSink sink3 = none.sink();
  ASSERT_EQ(cone_member_cuts(d, dis, x.data(), n, kConeModeRoot, 1e10, &sink3, &cuts), 0);
  EXPECT_EQ(cuts, 0);
  cone_disagg_free(&dis);
  mip_cone_data_free(&d);
}

}  // namespace
