// The MIP's cone record, the tangent and bound cuts of its cones, the
// epigraph disaggregation with its perspective and aggregate cuts, and the
// candidate check with its barrier repair, on small hand-made problems.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "../mip_fixture.h"
#include "mip/cuts/sep_cone.h"
#include "mip/ext/cone_data.h"
#include "mip/presolve/cone_disagg.h"
#include "mip/prop/implication_table.h"
#include "mip/search/cone_incumbent.h"
#include "model/problem.h"
#include "model/qcdata.h"
#include "zarno.h"

namespace {

struct Cut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
};

// A sink that keeps the cuts and reports a row seen before as a duplicate.
struct Collect {
  std::vector<Cut> cuts;
  static int add(void *ctx, int32_t n, const int32_t *ind, const double *val, double rhs, int *dup) {
    auto *c = static_cast<Collect *>(ctx);
    Cut cut{{ind, ind + n}, {val, val + n}, rhs};
    *dup = 0;
    for (const Cut &o : c->cuts)
      if (o.ind == cut.ind && o.val == cut.val && o.rhs == rhs) *dup = 1;
    if (!*dup) c->cuts.push_back(cut);
    return 0;
  }
  ConeCutSink sink() { return ConeCutSink{this, add}; }
};

// The largest violation of the cuts at x, each divided by 1 + the sum of
// its coefficients' magnitudes.
double worst_scaled_violation(const std::vector<Cut> &cuts, const std::vector<double> &x) {
  double worst = -1e75;
  for (const Cut &c : cuts) {
    double a = 0, scale = 1;
    for (size_t k = 0; k < c.ind.size(); ++k) a += c.val[k] * x[c.ind[k]], scale += std::fabs(c.val[k]);
    worst = std::max(worst, (a - c.rhs) / scale);
  }
  return worst;
}

// One cone per list, the head first.
MipConeData cones(int32_t columns, const std::vector<std::vector<int32_t>> &lists) {
  MipConeData d;
  d.column_count = columns;
  d.cone_count = static_cast<int32_t>(lists.size());
  d.cone_begin.push_back(0);
  for (const auto &l : lists) {
    d.raw_member.insert(d.raw_member.end(), l.begin(), l.end());
    d.cone_begin.push_back(static_cast<int64_t>(d.raw_member.size()));
  }
  d.member_total = d.cone_begin.back();
  return d;
}

class ConeCutsTest : public MipTest {
 protected:
  void qc(std::vector<int> cols, std::vector<double> vals, char sense = 'L', double rhs = 0.0) {
    ASSERT_EQ(ZRVaddqconstr(env, lp, 0, static_cast<int>(cols.size()), rhs, sense, nullptr, nullptr, cols.data(),
                            cols.data(), vals.data(), nullptr),
              0);
  }
  // min -x - y with x^2 + y^2 <= t^2, t <= 2, y integer (columns x, y, t),
  // with the node bounds nlb/nub and the types ctype of the candidate check.
  const char ctype[3] = {'C', 'I', 'C'};
  std::vector<double> nlb{-10, -10, 0}, nub{10, 10, 2};
  void load_small_cone() {
    double obj[3] = {-1, -1, 0};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, nlb.data(), nub.data(), nullptr, nullptr), 0);
    qc({0, 1, 2}, {1, 1, -1});
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
  MipConeData *build() {
    MipConeData *d = nullptr;
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    EXPECT_EQ(mip_cone_data_build(env, lp, &d), 0);
    return d;
  }
};

// The head is the first term whose coefficient, signed by the sense, is -1;
// without one the first term stays first. The incumbent check measures the
// constraint with the same head.
TEST_F(ConeCutsTest, HeadRuleIsSharedByTheRecordAndTheCheck) {
  add_cols(4);
  qc({0, 1, 2}, {1, -1, -1});        // two head-sign terms: the first (column 1) is the head
  qc({0, 1, 2}, {1, 1, -2});         // none: column 0 stays first
  qc({3, 0, 1}, {-1, -1, 1}, 'G');   // 'G': coefficient +1 is the head (column 1)
  MipConeData *d = build();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->cone_count, 3);
  EXPECT_EQ(d->raw_member[d->cone_begin[0]], 1);
  EXPECT_EQ(d->raw_member[d->cone_begin[1]], 0);
  EXPECT_EQ(d->raw_member[d->cone_begin[2]], 1);
  // x = (3, 5, 0): with head column 1 the first cone holds by 2; taking
  // column 2 as head it would read sqrt(9 - 25) - 0, not a cone at all.
  const double x[4] = {3, 5, 0, 0};
  EXPECT_DOUBLE_EQ(cone_constraint_violation(lp, 0, x), -2.0);
  // Without a head term the check is by the slack: 9 + 25 - 0 > 0.
  EXPECT_DOUBLE_EQ(cone_constraint_violation(lp, 1, x), 34.0);
  // 'G' with head 5: -0 - 9 + 25 >= 0 holds; by the head rule 3 - 5.
  EXPECT_DOUBLE_EQ(cone_constraint_violation(lp, 2, x), -2.0);
  EXPECT_EQ(cone_first_violated(lp, x, 1e-6), 1);
  mip_cone_data_free(&d);
  EXPECT_EQ(d, nullptr);
}

// The model's own check of a cone x0^2 + x1^2 <= x2^2 holds both its slack
// and its norm form to the tolerance: the norm form alone takes a point
// whose slack is about -2 x2 tol, the slack alone a member off the apex by
// the square root of tol.
TEST_F(ConeCutsTest, ModelCheckHoldsTheSlackAndTheNormForm) {
  add_cols(3);
  qc({0, 1, 2}, {1, 1, -1});
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  const double tol = 1e-6;
  struct Case {
    double x0, x2;
    int norm, model;  // first violated constraint by each check
  } cases[] = {
      {4 + 0.9e-6, 4, -1, 0},  // norm 0.9e-6, slack -7.2e-6
      {4 - 0.9e-6, 4, -1, -1},
      {5e-4, 0, 0, 0},         // slack -2.5e-7, norm 5e-4
      {0, 0, -1, -1},
  };
  for (const Case &c : cases) {
    const double x[3] = {c.x0, 0, c.x2};
    EXPECT_EQ(cone_first_violated(lp, x, tol), c.norm) << c.x0 << " " << c.x2;
    EXPECT_EQ(qc_first_broken(lp, x, tol), c.model) << c.x0 << " " << c.x2;
  }
}

TEST_F(ConeCutsTest, RecordBuildCases) {
  add_cols(5);
  // An emptied container: a record with no cone.
  qc({0, 1}, {-1, 1});
  ASSERT_EQ(ZRVdelqconstrs(env, lp, 0, 0), 0);
  MipConeData *d = build();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(mip_cone_data_count(d), 0);
  mip_cone_data_free(&d);

  // Member 1 occurs only in x1 - 2 x2 = r, and x2 in another row too: the
  // member becomes x2 with coefficient 4 while |r| < 1e-10. The same row as
  // x1 - 2 x2 <= r ties nothing.
  const std::pair<double, char> rows[] = {{1e-11, 'E'}, {1e-9, 'E'}, {1e-11, 'L'}};
  for (auto [r, sense] : rows) {
    SCOPED_TRACE(testing::Message() << r << " " << sense);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "subst");
    add_cols(5);
    int beg = 0, ind[2] = {1, 2}, ind2[2] = {2, 3};
    double val[2] = {1, -2}, val2[2] = {1, 1}, rhs = r, rhs2 = 4;
    char e = sense, l = 'L';
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &e, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs2, &l, &beg, ind2, val2, nullptr, nullptr), 0);
    qc({0, 1, 4}, {-1, 1, 1});
    qc({4, 0}, {-1, 1});  // shares columns 0 and 4 with the first cone
    d = build();
    ASSERT_NE(d, nullptr);
    const int64_t k = d->cone_begin[0] + 1;
    const bool tied = r < 1e-10 && sense == 'E';
    EXPECT_EQ(d->member[k], tied ? 2 : 1);
    EXPECT_DOUBLE_EQ(d->coef[k], tied ? 4.0 : 1.0);
    EXPECT_DOUBLE_EQ(d->coef[d->cone_begin[0]], -1.0);
    // Column 0 and 4 are listed in both cones.
    for (int32_t j : {0, 4}) {
      ASSERT_EQ(d->column_begin[j + 1] - d->column_begin[j], 2) << j;
      EXPECT_EQ(d->column_cones[d->column_begin[j]], 0);
      EXPECT_EQ(d->column_cones[d->column_begin[j] + 1], 1);
    }
    MipConeData *copy = nullptr;
    ASSERT_EQ(mip_cone_data_clone(d, &copy), 0);
    EXPECT_EQ(copy->raw_member, d->raw_member);
    EXPECT_EQ(copy->column_cones, d->column_cones);
    mip_cone_data_free(&copy);
    mip_cone_data_free(&d);
  }
}

// The gates of the separator and the shape of its cuts.
TEST_F(ConeCutsTest, TangentCutGatesAndCuts) {
  const MipConeData d = cones(3, {{0, 1, 2}});
  struct Case {
    const char *name;
    std::vector<double> x;
    int mode;
    double previous;
    int cuts, stalled;
    double max_dynamism = 1e10;
  } cases[] = {
      {"members all zero", {1, 0, 0}, kConeModeAll, 1e75, 0, 0},
      {"node mode, 0.3 then 0.2: stalled", {4.8, 3, 4}, kConeModeNode, 0.3, 0, 1},
      {"node mode, 0.3 then 0.1: cut", {4.9, 3, 4}, kConeModeNode, 0.3, 1, 0},
      {"root mode, satisfied", {6, 3, 4}, kConeModeRoot, 1e75, 0, 0},
      {"barrier mode, satisfied with slack", {6, 3, 4}, kConeModeBarrier, 1e75, 1, 0},
      // Coefficients 1 and about 2e4: beyond a maximal dynamism of 1e4.
      {"dynamism 2e4 against 1e4", {0, 1, 2e4}, kConeModeRoot, 1e75, 0, 1, 1e4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Collect out;
    const ConeCutSink sink = out.sink();
    double violation = c.previous;
    int32_t cuts = -1, stalled = -1;
    int64_t nz = -1;
    ASSERT_EQ(cone_tangent_cuts(&d, c.x.data(), c.mode, c.max_dynamism, &violation, &sink, &cuts, &nz, &stalled), 0);
    EXPECT_EQ(cuts, c.cuts);
    EXPECT_EQ(stalled, c.stalled);
    EXPECT_NEAR(violation, std::hypot(c.x[1], c.x[2]) - c.x[0], 1e-12);
    if (c.cuts) {
      // The gradient of ||x|| - x_head at the point: exact at the point's
      // members, so the cut reads 3 x1 + 4 x2 - 5 x0 <= 0.
      ASSERT_EQ(out.cuts.size(), 1u);
      EXPECT_EQ(out.cuts[0].ind, (std::vector<int32_t>{1, 2, 0}));
      EXPECT_EQ(out.cuts[0].val, (std::vector<double>{3, 4, -5}));
      EXPECT_EQ(nz, 3);
    }
  }
  // A member below 1e-10 times max(1, norm, largest member) is left out.
  Collect out;
  const ConeCutSink sink = out.sink();
  const double x[3] = {0, 1e-11, 2};
  int32_t cuts = 0;
  ASSERT_EQ(cone_tangent_cuts(&d, x, kConeModeRoot, 1e10, nullptr, &sink, &cuts, nullptr, nullptr), 0);
  ASSERT_EQ(cuts, 1);
  EXPECT_EQ(out.cuts[0].ind, (std::vector<int32_t>{2, 0}));
  // The same cut again is a duplicate: not counted.
  ASSERT_EQ(cone_tangent_cuts(&d, x, kConeModeRoot, 1e10, nullptr, &sink, &cuts, nullptr, nullptr), 0);
  EXPECT_EQ(cuts, 0);
}

// Every tangent and bound cut holds at every point of the cones.
TEST_F(ConeCutsTest, CutsHoldAtRandomConePoints) {
  // Two cones sharing column 2, and one listing a column twice.
  const MipConeData d = cones(7, {{0, 1, 2, 3}, {4, 2, 5}, {6, 1, 1}});
  std::mt19937 rng(20270101);
  std::uniform_real_distribution<double> u(-3, 3), w(0, 1);
  auto cone_point = [&] {
    std::vector<double> x(7);
    for (double &v : x) v = u(rng);
    for (int32_t i = 0; i < d.cone_count; ++i) {
      double s = 0;
      for (int64_t k = d.cone_begin[i] + 1; k < d.cone_begin[i + 1]; ++k) s += x[d.raw_member[k]] * x[d.raw_member[k]];
      x[d.raw_member[d.cone_begin[i]]] = std::sqrt(s) + w(rng) * (i == 0 ? 0 : 1);
    }
    return x;
  };
  Collect out;
  const ConeCutSink sink = out.sink();
  int32_t cuts = 0;
  ASSERT_EQ(cone_initial_cuts(&d, &sink, &cuts), 0);
  EXPECT_EQ(cuts, 12);  // two per member; the repeated member's second pair is a duplicate
  for (int t = 0; t < 50; ++t) {
    std::vector<double> at(7);
    for (double &v : at) v = u(rng);
    ASSERT_EQ(cone_tangent_cuts(&d, at.data(), kConeModeAll, 1e10, nullptr, &sink, &cuts, nullptr, nullptr), 0);
  }
  ASSERT_GT(out.cuts.size(), 100u);
  for (int t = 0; t < 200; ++t) {
    const std::vector<double> x = cone_point();
    ASSERT_LE(worst_scaled_violation(out.cuts, x), 1e-11);
  }
  EXPECT_LE(cone_max_violation(&d, cone_point().data()), 1e-12);
}

// A disaggregation of more new columns than the cap, or past the largest
// column number, makes none.
TEST_F(ConeCutsTest, DisaggregationPastItsLimitsMakesNone) {
  for (int64_t members : {kConeDisaggMaxColumns, kConeDisaggMaxColumns + 1}) {
    std::vector<int32_t> list(size_t(members) + 1);
    std::iota(list.begin(), list.end(), 0);
    const MipConeData d = cones(static_cast<int32_t>(members) + 1, {list});
    ConeDisaggregation *dis = nullptr;
    ASSERT_EQ(cone_disagg_plan(&d, static_cast<int32_t>(members) + 1, 4, &dis), 0);
    EXPECT_EQ(dis != nullptr, members <= kConeDisaggMaxColumns) << members;
    if (dis) EXPECT_EQ(dis->new_column_count, members);
    cone_disagg_free(&dis);
  }
  const MipConeData d = cones(6, {{0, 1, 2, 3, 4, 5}});
  for (int32_t first : {INT32_MAX - 5, INT32_MAX - 4}) {
    ConeDisaggregation *dis = nullptr;
    ASSERT_EQ(cone_disagg_plan(&d, first, 4, &dis), 0);
    EXPECT_EQ(dis != nullptr, first == INT32_MAX - 5) << first;
    cone_disagg_free(&dis);
  }
}

// Disaggregation: cones of at least four distinct members get one new
// column per distinct member ("QL0", "QL1", ... in order) and a tie row;
// a column in two such cones gets a column in each, and each is known by
// its member. The rotated-cone cuts hold at every point of the
// disaggregated cones, and cut off a point that breaks a cone.
TEST_F(ConeCutsTest, DisaggregationAndItsCuts) {
  // Cone 0: head 0, members 1 2 3 4 (1 twice); cone 1: head 5, members 1 6
  // 7 8 (shares column 1); cone 2: head 9, members 2 3 (too small).
  const MipConeData d = cones(10, {{0, 1, 2, 1, 3, 4}, {5, 1, 6, 7, 8}, {9, 2, 3}});
  add_cols(10);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ConeDisaggregation *dis = nullptr;
  ASSERT_EQ(cone_disaggregate(env, &d, lp, 4, &dis), 0);
  ASSERT_NE(dis, nullptr);
  EXPECT_EQ(dis->first_new_column, 10);
  EXPECT_EQ(dis->new_column_count, 8);
  EXPECT_EQ(dis->cone, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(dis->member, (std::vector<int32_t>{1, 2, 3, 4, 1, 6, 7, 8}));
  EXPECT_EQ(dis->coef, (std::vector<double>{2, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(dis->column, (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(ZRVgetnumcols(env, lp), 18);
  EXPECT_EQ(ZRVgetnumrows(env, lp), 2);
  char buf[32], *name[1];
  int surplus = 0;
  ASSERT_EQ(ZRVgetcolname(env, lp, name, buf, sizeof buf, &surplus, 14, 14), 0);
  EXPECT_STREQ(name[0], "QL4");
  double lb = -1, ub = 0;
  ASSERT_EQ(ZRVgetlb(env, lp, &lb, 17, 17), 0);
  ASSERT_EQ(ZRVgetub(env, lp, &ub, 17, 17), 0);
  EXPECT_EQ(lb, 0);
  EXPECT_GE(ub, 1e20);

  std::mt19937 rng(20270102);
  std::uniform_real_distribution<double> u(-3, 3), w(0, 1);
  // A point of the disaggregated cones: x on the cones, each y_j at least
  // x_j^2 / h with the tie rows' room shared out at random.
  auto point = [&] {
    std::vector<double> x(18);
    for (double &v : x) v = u(rng);
    for (size_t k = 0; k < dis->cone.size(); ++k) {
      double s = 0;
      for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) s += dis->coef[p] * x[dis->member[p]] * x[dis->member[p]];
      const double h = std::sqrt(s) + w(rng);
      x[dis->head[k]] = h;
      double room = h - s / h;
      for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) {
        const double extra = room * w(rng) / dis->coef[p];
        x[dis->column[p]] = x[dis->member[p]] * x[dis->member[p]] / h + extra;
        room -= extra * dis->coef[p];
      }
    }
    return x;
  };
  for (int t = 0; t < 50; ++t) EXPECT_LE(cone_disagg_max_violation(dis, point().data()), 1e-12);
  Collect out;
  const ConeCutSink sink = out.sink();
  int32_t cuts = 0;
  for (int t = 0; t < 40; ++t) {
    std::vector<double> at(18);
    for (double &v : at) v = u(rng);
    ASSERT_EQ(cone_member_cuts(&d, dis, at.data(), 18, kConeModeAll, 1e10, &sink, &cuts), 0);
    // A point of the original columns only takes its new columns from the lift.
    ASSERT_EQ(cone_member_cuts(&d, dis, at.data(), 10, kConeModeAll, 1e10, &sink, &cuts), 0);
  }
  ASSERT_GT(out.cuts.size(), 250u);
  for (const Cut &c : out.cuts) EXPECT_EQ(c.ind.size(), 3u);
  for (int t = 0; t < 200; ++t) {
    const std::vector<double> x = point();
    ASSERT_LE(worst_scaled_violation(out.cuts, x), 1e-11);
  }
  // The lift is tight on the rotated cones and the tie rows.
  std::vector<double> lifted, at(10);
  for (double &v : at) v = u(rng);
  cone_disagg_lift(dis, at.data(), 10, lifted);
  EXPECT_NEAR(cone_disagg_max_violation(dis, lifted.data()), 0.0, 1e-12);
  // The new columns completed at a point of the cones (a repaired point)
  // hold the tie rows, cone 0's with the member it lists twice too.
  std::vector<double> completed = lifted;
  std::fill(completed.begin() + 10, completed.end(), 0.0);
  cone_disagg_complete(dis, &completed);
  EXPECT_NEAR(cone_disagg_max_violation(dis, completed.data()), 0.0, 1e-12);
  // A point of the tie row whose head of cone 1 is half its norm r, each
  // y_j at x_j^2 / (2r): it breaks every rotated cone of that cone, and its
  // member cuts in the root mode cut it off.
  std::vector<double> bad = lifted;
  const double r = lifted[5];
  bad[5] = r / 2;
  for (int64_t p = dis->begin[1]; p < dis->begin[2]; ++p)
    bad[dis->column[p]] = at[dis->member[p]] * at[dis->member[p]] / (2 * r);
  EXPECT_GT(cone_disagg_max_violation(dis, bad.data()), 1e-3);
  Collect found;
  const ConeCutSink sink2 = found.sink();
  ASSERT_EQ(cone_member_cuts(&d, dis, bad.data(), 18, kConeModeRoot, 1e10, &sink2, &cuts), 0);
  EXPECT_GT(cuts, 0);
  EXPECT_GT(worst_scaled_violation(found.cuts, bad), 1e-4);
  cone_disagg_free(&dis);
  EXPECT_EQ(dis, nullptr);
  // No qualifying cone: nothing added, no record.
  const MipConeData small = cones(10, {{9, 2, 3}});
  ASSERT_EQ(cone_disaggregate(env, &small, lp, 4, &dis), 0);
  EXPECT_EQ(dis, nullptr);
  EXPECT_EQ(ZRVgetnumcols(env, lp), 18);
}

// The candidate check on a companion in cone form (load_small_cone).
TEST_F(ConeCutsTest, CandidateCheckAndRepair) {
  load_small_cone();
  // A point on the cone: accepted as it is, its value the objective's.
  const double r = std::sqrt(2.0);
  std::vector<double> x = {r, r, 2};
  ConeCheck check;
  ASSERT_EQ(cone_incumbent_check(env, lp, ctype, 3, nlb.data(), nub.data(), 1e75, x, &check), 0);
  EXPECT_EQ(check.accepted, 1);
  EXPECT_EQ(check.unchanged, 1);
  EXPECT_NEAR(check.objective, -2 * r, 1e-12);
  // y = 1 with x = 2 breaks the cone: the repair fixes y and finds x = sqrt 3.
  x = {2, 1, 2};
  ASSERT_EQ(cone_incumbent_check(env, lp, ctype, 3, nlb.data(), nub.data(), 1e75, x, &check), 0);
  EXPECT_EQ(check.accepted, 1);
  EXPECT_EQ(check.unchanged, 0);
  EXPECT_NEAR(check.objective, -1 - std::sqrt(3.0), 1e-6);
  EXPECT_NEAR(x[0], std::sqrt(3.0), 1e-5);
  EXPECT_EQ(x[1], 1);  // fixed: its lower bound exactly
  EXPECT_LE(cone_constraint_violation(lp, 0, x.data()), 1e-6);
  // A repair well below the search's bound is inconsistent: rejected.
  x = {2, 1, 2};
  ASSERT_EQ(cone_incumbent_check(env, lp, ctype, 3, nlb.data(), nub.data(), -2.5, x, &check), 0);
  EXPECT_EQ(check.rejected, 1);
  EXPECT_EQ(check.accepted, 0);
  // y = 3 leaves no point: neither flag.
  x = {0, 3, 2};
  ASSERT_EQ(cone_incumbent_check(env, lp, ctype, 3, nlb.data(), nub.data(), 1e75, x, &check), 0);
  EXPECT_EQ(check.accepted, 0);
  EXPECT_EQ(check.rejected, 0);
}

// A limit the repair's barrier reaches is the run's: 108 for the time
// limit, 132 for the deterministic one, 114 for an abort; the point is not
// taken, and the repair's own settings are put back on every path.
TEST_F(ConeCutsTest, LimitsInsideTheRepairAreTheRunsAndKeepTheSettings) {
  load_small_cone();
  const int ints[] = {ZRV_PARAM_ADVIND, ZRV_PARAM_PREIND, ZRV_PARAM_REDUCE, ZRV_PARAM_AGGIND, ZRV_PARAM_BARDISPLAY};
  const int given[] = {2, 0, 2, 0, 2};
  for (int k = 0; k < 5; ++k) ASSERT_EQ(ZRVsetintparam(env, ints[k], given[k]), 0);
  volatile int terminate = 0;
  struct Case {
    const char *what;
    int param;  // 0: the abort flag
    int status;
  } cases[] = {{"time", ZRV_PARAM_TILIM, ZRV_MIP_TIME_LIMIT_NO_SOLUTION},
               {"deterministic time", ZRV_PARAM_DETTILIM, ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION},
               {"abort", 0, ZRV_MIP_ABORTED_NO_SOLUTION}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.param) {
      ASSERT_EQ(ZRVsetdblparam(env, c.param, 0.0), 0);
    } else {
      terminate = 1;
      ASSERT_EQ(ZRVsetterminate(env, &terminate), 0);
    }
    std::vector<double> x = {2, 1, 2};
    ConeCheck check;
    EXPECT_EQ(cone_incumbent_check(env, lp, ctype, 3, nlb.data(), nub.data(), 1e75, x, &check), c.status);
    EXPECT_EQ(check.accepted, 0);
    if (c.param) {
      ASSERT_EQ(ZRVsetdblparam(env, c.param, 1e75), 0);
    } else {
      terminate = 0;
      ASSERT_EQ(ZRVsetterminate(env, nullptr), 0);
    }
    for (int k = 0; k < 5; ++k) {
      int v = -1;
      ASSERT_EQ(ZRVgetintparam(env, ints[k], &v), 0);
      EXPECT_EQ(v, given[k]) << ints[k];
    }
  }
  // Without a limit the same point is repaired.
  std::vector<double> x = {2, 1, 2};
  ConeCheck check;
  ASSERT_EQ(cone_incumbent_check(env, lp, ctype, 3, nlb.data(), nub.data(), 1e75, x, &check), 0);
  EXPECT_EQ(check.accepted, 1);
}

// Columns of the fixture.
enum : int { X0 = 0, Z0 = 3, W0 = 6, T = 9, H1 = 10, O1 = 11, H2 = 12, O2 = 13, G = 14, kCols = 15 };
constexpr double kSigma[3] = {0.5, 0.8, 1.2};
constexpr double kRho = 0.9;

// Cones whose square reads as a quadratic constraint with a linear right
// side: their forms and binary links in the cone record, their epigraph
// disaggregation, and the perspective and aggregate cuts, which must hold
// at every point of the model.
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
  // The head free to rise is raised to its bound.
  double lb = 0;
  ASSERT_EQ(ZRVgetlb(env, lp, &lb, T, T), 0);
  EXPECT_EQ(lb, kRho);
  EXPECT_EQ(dis->head_floor, (std::vector<double>{kRho, -1e75, -1e75}));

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
  EXPECT_EQ(replan->head_floor, dis->head_floor);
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

// Only a cone as the conversion writes it (unit squares, one head, no
// linear part, right side 0) gets a form: the record's member lists keep no
// coefficient.
TEST_F(ConeEpigraphTest, FormsOnlyOfPlainCones) {
  struct Case {
    std::vector<double> coef;
    double rhs;
    bool form;
  };
  const Case cases[] = {{{1, 1, -1}, 0, true}, {{2, 1, -1}, 0, false}, {{1, 1, -1}, 0.5, false}, {{1, 1, -2}, 0, false}};
  for (const Case &c : cases) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "plain");
    add_typed_cols("CCC", {-1e20, -1e20, 0}, {1e20, 1e20, 1e20});
    add_row({{2, 1}}, 'L', 2);
    int cols[3] = {0, 1, 2};
    std::vector<double> coef = c.coef;
    ASSERT_EQ(ZRVaddqconstr(env, lp, 0, 3, c.rhs, 'L', nullptr, nullptr, cols, cols, coef.data(), nullptr), 0);
    MipConeData *d = nullptr;
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(mip_cone_data_build(env, lp, &d), 0);
    EXPECT_EQ(cone_has_epigraph_form(d, 0), c.form) << c.coef[0] << " " << c.rhs;
    mip_cone_data_free(&d);
  }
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
    ASSERT_LE(worst_scaled_violation(out.cuts, x), 1e-9);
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
  // A candidate: rows only when it breaks a cone, then the members' cuts
  // with the tangent. This point holds every cone (its epigraph columns at
  // 0 break their own cuts): nothing.
  MipConeData with = *d;
  with.dis = std::shared_ptr<const ConeDisaggregation>(dis, [](const ConeDisaggregation *) {});
  std::vector<double> candidate = x;
  std::fill(candidate.begin() + kCols, candidate.end(), 0.0);
  Collect rows;
  const ConeCutSink sink4 = rows.sink();
  ASSERT_EQ(cone_candidate_cuts(&with, candidate.data(), n, &sink4, &cuts), 0);
  EXPECT_EQ(cuts, 0);
  // Members past the risk budget: the tangent of cone 0 and the epigraph
  // cuts of the members (a plain tangent's rhs u^2).
  candidate[W0 + 2] = 0.85, candidate[X0 + 2] = 0.85 / kSigma[2], candidate[T] = kRho;
  ASSERT_EQ(cone_candidate_cuts(&with, candidate.data(), n, &sink4, &cuts), 0);
  EXPECT_GE(cuts, 3);
  EXPECT_TRUE(std::any_of(rows.cuts.begin(), rows.cuts.end(), [](const Cut &r) { return r.rhs > 0.5; }));
  EXPECT_GT(worst_scaled_violation(rows.cuts, candidate), 1e-3);

  // With z_0 at 1 the point holds every cut of the call.
  x[Z0] = 1;
  Collect none;
  const ConeCutSink sink3 = none.sink();
  ASSERT_EQ(cone_member_cuts(d, dis, x.data(), n, kConeModeRoot, 1e10, &sink3, &cuts), 0);
  EXPECT_EQ(cuts, 0);
  cone_disagg_free(&dis);
  mip_cone_data_free(&d);
}

// A link only the implication table knows (say probing found z_0 = 0 =>
// x_2 <= 0; no row of x_2 and z_0 says so): w_2 = 1.2 x_2 reads it through
// its row, and its perspective and aggregate terms take z_0. Both sides of
// "x_2 is 0" must be known: x_2 >= 0 by its bounds, or an implication. The
// cuts hold at every point of the model with that link.
TEST_F(ConeEpigraphTest, TableLinksGivePerspectivesWhereRowsGiveNone) {
  load();
  MipConeData *d = nullptr;
  ASSERT_EQ(mip_cone_data_build(env, lp, &d), 0);
  ASSERT_EQ(d->link_column.size(), size_t(kCols));
  EXPECT_EQ(d->link_column[W0 + 2], X0 + 2);
  EXPECT_EQ(d->link_sign[W0 + 2], 1);
  EXPECT_EQ(d->link_column[W0], -1);  // the row's link serves
  ConeDisaggregation *dis = nullptr;
  ASSERT_EQ(cone_disaggregate(env, d, lp, 4, &dis), 0);
  ASSERT_NE(dis, nullptr);
  const int32_t n = kCols + 3;
  ImplicationTable *table = nullptr;
  ASSERT_EQ(impl_table_alloc(&table, ZRVgetnumrows(env, lp), kCols, 16, 1000, nullptr), 0);
  ASSERT_EQ(impl_add(table, nullptr, nullptr, Z0, X0 + 2, 'C', 0.0, 'U', 0, 0), 0);
  // A premise value of 1 and a bound above 0 link nothing.
  ASSERT_EQ(impl_add(table, nullptr, nullptr, Z0 + 1, X0 + 2, 'C', 0.0, 'U', 1, 0), 0);
  ASSERT_EQ(impl_add(table, nullptr, nullptr, Z0 + 1, X0 + 2, 'C', 0.5, 'U', 0, 0), 0);

  std::vector<double> x(n, 0.0), lifted;
  cone_disagg_lift(dis, x.data(), n, lifted);
  Collect out;
  const ConeCutSink sink = out.sink();
  ConeCutCall call{d, dis, x.data(), lifted.data(), n, kConeModeRoot, 1e10, &sink};
  auto links = [&]() {
    std::vector<int32_t> l;
    for (int64_t p = 0; p < dis->begin.back(); ++p) l.push_back(cone_member_link(call, p));
    return l;
  };
  EXPECT_EQ(links(), (std::vector<int32_t>{Z0, Z0 + 1, -1, Z0, -1, Z0 + 1}));
  call.links = table;
  EXPECT_EQ(links(), (std::vector<int32_t>{Z0, Z0 + 1, Z0, Z0, Z0, Z0 + 1}));
  // A link column that may be negative needs the other side too.
  d->link_sign[W0 + 2] = 0;
  EXPECT_EQ(cone_member_link(call, 2), -1);
  ASSERT_EQ(impl_add(table, nullptr, nullptr, Z0, X0 + 2, 'C', 0.0, 'L', 0, 0), 0);
  EXPECT_EQ(cone_member_link(call, 2), Z0);
  d->link_sign[W0 + 2] = 1;

  // Cuts at points anywhere, with the table's link.
  std::mt19937 rng(1252);
  std::uniform_real_distribution<double> u(-1.5, 1.5), f(0, 1);
  int32_t cuts = 0;
  for (int t = 0; t < 60; ++t) {
    for (double &v : x) v = u(rng);
    for (int j = 0; j < 3; ++j) x[Z0 + j] = f(rng);
    cone_disagg_lift(dis, x.data(), n, lifted);
    call.lifted = lifted.data();
    for (int mode : {kConeModeRoot, kConeModeAll}) {
      call.mode = mode;
      ASSERT_EQ(cone_perspective_cuts(call, &cuts), 0);
      ASSERT_EQ(cone_aggregate_cuts(call, &cuts), 0);
    }
  }
  // w_2's perspective: 2u w_2 - e_2 - u^2 z_0 <= 0.
  size_t on_w2 = 0;
  for (const Cut &c : out.cuts) on_w2 += c.ind == std::vector<int32_t>{W0 + 2, kCols + 2, Z0};
  EXPECT_GT(on_w2, 20u);
  for (int t = 0; t < 400; ++t) {
    std::vector<double> at = model_point(rng);
    if (at[Z0] == 0) at[X0 + 2] = at[W0 + 2] = 0;  // the link the table knows
    at.resize(n);
    cone_disagg_complete(dis, &at);
    ASSERT_LE(worst_scaled_violation(out.cuts, at), 1e-9) << t;
  }
  impl_table_free(&table);
  cone_disagg_free(&dis);
  mip_cone_data_free(&d);
}

}  // namespace
