// The sub-MIP builder on hand models: fixed columns moved into right-hand
// sides and the objective offset, the row drop and keep tests (ranged rows
// with a fixed activity judged against their whole interval), restricted SOS
// sets, a quadratic objective restricted to the kept columns, the cases that
// build nothing, the infeasibility flag, refused parts,
// the source left as it was, and a built sub-MIP solved to the optimum of the
// original with the same fixings.
#include "mip/run/submip_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/childenv.h"
#include "runtime/core.h"
#include "zarno.h"

namespace {

// min x0 - x1 + 2 x2 + 3 x3 + 0.5, x0 in [0,5] integer, x1 in [0,10],
// x2 in [0,4] integer, x3 binary:
//   r0: x0 + 2 x1 + x2 <= 8
//   r1: x0 - x3 >= -1
//   r2: x2 + x3 <= 5
//   r3: 2 <= x0 + x3 <= 5  (ranged: rhs 2, range 3)
struct HandModel {
  std::vector<double> obj{1, -1, 2, 3}, lb{0, 0, 0, 0}, ub{5, 10, 4, 1};
  std::vector<double> rhs{8, -1, 5, 2}, rng{0, 0, 0, 3};
  std::vector<char> sense{'L', 'G', 'L', 'R'};
  std::vector<char> ctype{'I', 'C', 'I', 'B'};
  // Column-major: x0 in r0, r1, r3; x1 in r0; x2 in r0, r2; x3 in r1, r2, r3.
  std::vector<int64_t> beg{0, 3, 4, 6};
  std::vector<int32_t> cnt{3, 1, 2, 3};
  std::vector<int32_t> ind{0, 1, 3, 0, 0, 2, 1, 2, 3};
  std::vector<double> val{1, 1, 1, 2, 1, 1, -1, 1, 1};
};

class SubmipBuild : public ::testing::Test {
 protected:
  Environment *env = nullptr;
  Environment *child = nullptr;
  Problem *src = nullptr;
  Problem *sub = nullptr;
  HandModel m;
  std::vector<int32_t> colmap = std::vector<int32_t>(4, 77), revmap = std::vector<int32_t>(4, -9);
  int32_t kept = -1;
  int infeasible = -1;

  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    child = env_clone(env, &st);
    ASSERT_NE(child, nullptr);
    src = make(m.rhs.size());
    ASSERT_NE(src, nullptr);
  }
  void TearDown() override {
    if (sub) lp_free(child, &sub);
    if (src) lp_free(env, &src);
    env_free_child(env, &child);
    ZRVcloseZARNO(&env);
  }
  // The hand model with its first nrows rows.
  Problem *make(size_t nrows) {
    int st = 0;
    Problem *lp = lp_create_named(env, &st, "hand");
    if (!lp) return nullptr;
    std::vector<int64_t> b = m.beg;
    std::vector<int32_t> c(4, 0), ix;
    std::vector<double> v;
    for (int j = 0; j < 4; ++j) {
      b[j] = static_cast<int64_t>(ix.size());
      for (int64_t p = m.beg[j]; p < m.beg[j] + m.cnt[j]; ++p)
        if (static_cast<size_t>(m.ind[p]) < nrows) ix.push_back(m.ind[p]), v.push_back(m.val[p]), ++c[j];
    }
    EXPECT_EQ(chg_copylp(env, lp, 4, static_cast<int32_t>(nrows), 1, m.obj.data(), m.rhs.data(), m.sense.data(),
                         b.data(), c.data(), ix.data(), v.data(), m.lb.data(), m.ub.data(), m.rng.data(), nullptr,
                         nullptr),
              0);
    EXPECT_EQ(mipdata_copy_ctype(env, lp, m.ctype.data()), 0);
    EXPECT_EQ(chg_set_objoffset(env, lp, 0.5), 0);
    return lp;
  }
  int build(const std::vector<double> &lb, const std::vector<double> &ub, int always = 1, const double *obj = nullptr,
            const int32_t *list = nullptr, int32_t nlist = 0, Problem *base = nullptr, int keep_extra = 0) {
    return heur_submip_build(env, child, base ? base : src, src, &sub, nullptr, 1e-6, nullptr, m.ctype.data(), obj,
                             lb.data(), ub.data(), nullptr, list, nlist, keep_extra, always, colmap.data(), &kept,
                             revmap.data(), &infeasible);
  }
  std::vector<double> rhs_of(Problem *lp) {
    std::vector<double> r(ZRVgetnumrows(child, lp));
    if (!r.empty()) {
      EXPECT_EQ(ZRVgetrhs(child, lp, r.data(), 0, static_cast<int>(r.size()) - 1), 0);
    }
    return r;
  }
  std::vector<char> sense_of(Problem *lp) {
    std::vector<char> s(ZRVgetnumrows(child, lp));
    if (!s.empty()) {
      EXPECT_EQ(ZRVgetsense(child, lp, s.data(), 0, static_cast<int>(s.size()) - 1), 0);
    }
    return s;
  }
  double offset_of(Problem *lp) {
    double off = -1;
    EXPECT_EQ(ZRVgetobjoffset(child, lp, &off), 0);
    return off;
  }
};

TEST_F(SubmipBuild, FixedColumnsMoveIntoRhsAndOffset) {
  // x2 at 3 leaves the problem: r0's rhs becomes 5, the offset 0.5 + 2*3;
  // r1 (activity >= -1) and r2 (activity in [3, 4]) can no longer bind.
  ASSERT_EQ(build({0, 0, 3, 0}, {5, 10, 3, 1}, 1, m.obj.data()), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(kept, 3);
  EXPECT_EQ(colmap, (std::vector<int32_t>{0, 1, -1, 2}));
  EXPECT_EQ(std::vector<int32_t>(revmap.begin(), revmap.begin() + 3), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(rhs_of(sub), (std::vector<double>{5, 2}));
  EXPECT_EQ(sense_of(sub), (std::vector<char>{'L', 'R'}));
  double range = 0;
  ASSERT_EQ(ZRVgetrngval(child, sub, &range, 1, 1), 0);
  EXPECT_EQ(range, 3);
  EXPECT_DOUBLE_EQ(offset_of(sub), 6.5);
  std::vector<double> obj(3);
  ASSERT_EQ(ZRVgetobj(child, sub, obj.data(), 0, 2), 0);
  EXPECT_EQ(obj, (std::vector<double>{1, -1, 3}));

  // A column at [0, 0] disappears without moving anything.
  lp_free(child, &sub);
  ASSERT_EQ(build({0, 0, 0, 0}, {5, 10, 4, 0}, 1, m.obj.data()), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(colmap, (std::vector<int32_t>{0, 1, 2, -1}));
  EXPECT_EQ(rhs_of(sub), (std::vector<double>{8, 2}));  // r1, r2 cannot bind
  EXPECT_DOUBLE_EQ(offset_of(sub), 0.5);
}

TEST_F(SubmipBuild, CasesThatBuildNothing) {
  // Every column fixed: no problem, kept 0, the map left alone.
  ASSERT_EQ(build({1, 2, 1, 1}, {1, 2, 1, 1}, 1, m.obj.data()), 0);
  EXPECT_EQ(sub, nullptr);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(colmap, std::vector<int32_t>(4, 77));
  // Only the continuous x1 left: nothing without always-build, an LP with it.
  ASSERT_EQ(build({1, 0, 2, 1}, {1, 10, 2, 1}, 0, m.obj.data()), 0);
  EXPECT_EQ(sub, nullptr);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(colmap, std::vector<int32_t>(4, 77));
  ASSERT_EQ(build({1, 0, 2, 1}, {1, 10, 2, 1}, 1, m.obj.data()), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(ZRVgetnumcols(child, sub), 1);
  EXPECT_EQ(colmap, (std::vector<int32_t>{-1, 0, -1, -1}));
  EXPECT_EQ(rhs_of(sub), (std::vector<double>{8 - 1 - 2}));
}

TEST_F(SubmipBuild, FixedRowActivityAgainstItsInterval) {
  // r3 (2 <= x0 + x3 <= 5) with both columns fixed; x1 and x2 stay free so
  // the other rows keep an open activity. Default feasibility tolerance 1e-6.
  struct Case {
    double x0, x3;
    int flagged;
  };
  const Case cases[] = {{4, 0, 0}, {4.5, 1, 1}, {2, 0, 0}, {1.5, 0, 1}, {5, 0, 0}, {5 + 5e-7, 0, 0}, {1, 0, 1},
                        {4.5, 0.5, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x0 + c.x3);
    if (sub) lp_free(child, &sub);
    ASSERT_EQ(build({c.x0, 0, 0, c.x3}, {c.x0, 10, 4, c.x3}, 1, m.obj.data()), 0);
    EXPECT_EQ(infeasible, c.flagged);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(ZRVgetnumrows(child, sub), 1);  // r0 only: r3 is fixed, r1 and r2 cannot bind
  }
}

TEST_F(SubmipBuild, CrossedBoundsFlagAndTheBuildGoesOn) {
  ASSERT_EQ(build({2, 0, 0, 0}, {1.5, 10, 4, 1}, 1, m.obj.data()), 0);
  EXPECT_EQ(infeasible, 1);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(colmap[0], -1);
}

TEST_F(SubmipBuild, ExtraRowsColumnListAndNoObjective) {
  // A base problem of three rows makes r3 an extra row (a cut); r1 and r2
  // cannot bind over the full bounds.
  Problem *base = make(3);
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(build(m.lb, m.ub, 1, m.obj.data(), nullptr, 0, base, 0), 0);
  EXPECT_EQ(sense_of(sub), (std::vector<char>{'L'}));
  lp_free(child, &sub);
  ASSERT_EQ(build(m.lb, m.ub, 1, m.obj.data(), nullptr, 0, base, 1), 0);
  EXPECT_EQ(sense_of(sub), (std::vector<char>{'L', 'R'}));
  lp_free(child, &sub);
  lp_free(env, &base);

  // Only x1 and x3 considered: x0 at [2, 2] outside the list counts as zero.
  const int32_t list[] = {3, 1, 3};
  ASSERT_EQ(build({2, 0, 0, 0}, {2, 10, 4, 1}, 1, nullptr, list, 3), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(colmap, (std::vector<int32_t>{-1, 0, -1, 1}));
  EXPECT_EQ(rhs_of(sub), (std::vector<double>{8, 2}));  // r0; r3 from x3 alone
  // No objective: zero costs and no offset carried over.
  std::vector<double> obj(2, 9);
  ASSERT_EQ(ZRVgetobj(child, sub, obj.data(), 0, 1), 0);
  EXPECT_EQ(obj, (std::vector<double>{0, 0}));
  EXPECT_EQ(offset_of(sub), 0.0);
}

TEST_F(SubmipBuild, SosTwoAdjacency) {
  // Four continuous members of one SOS2 set, weights 1..4.
  int st = 0;
  Problem *lp = lp_create_named(env, &st, "sos");
  ASSERT_NE(lp, nullptr);
  const double obj[] = {-1, -2, -3, -4}, rhs[] = {3}, lb[] = {0, 0, 0, 0}, ub4[] = {1, 1, 1, 1};
  const char sense[] = {'L'}, ctype[] = {'C', 'C', 'C', 'C'}, type = '2';
  const int64_t beg[] = {0, 1, 2, 3}, sbeg[] = {0};
  const int32_t cnt[] = {1, 1, 1, 1}, ind[] = {0, 0, 0, 0}, members[] = {0, 1, 2, 3};
  const double val[] = {1, 1, 1, 1}, weights[] = {1, 2, 3, 4};
  ASSERT_EQ(chg_copylp(env, lp, 4, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub4, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(mipdata_copy_ctype(env, lp, ctype), 0);
  ASSERT_EQ(mipdata_add_sos(env, lp, 1, 4, &type, sbeg, members, weights, nullptr), 0);
  auto run = [&](std::vector<double> ub, int always) {
    if (sub) lp_free(child, &sub);
    return heur_submip_build(env, child, lp, lp, &sub, lp->data->sos, 1e-6, nullptr, ctype, obj, lb, ub.data(),
                             nullptr, nullptr, 0, 0, always, colmap.data(), &kept, nullptr, &infeasible);
  };
  // Able members at adjacent positions: the set is not open, nothing to build.
  ASSERT_EQ(run({0, 1, 1, 0}, 0), 0);
  EXPECT_EQ(sub, nullptr);
  EXPECT_EQ(kept, 2);
  // Able members two positions apart: every member is kept and the set copied.
  ASSERT_EQ(run({1, 0, 1, 0}, 0), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(kept, 4);
  EXPECT_EQ(colmap, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(ZRVgetnumsos(child, sub), 1);
  // One able member: fixed at zero elsewhere, no set left.
  ASSERT_EQ(run({0, 0, 1, 0}, 1), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(ZRVgetnumcols(child, sub), 1);
  EXPECT_EQ(ZRVgetnumsos(child, sub), 0);
  lp_free(env, &lp);
}

TEST_F(SubmipBuild, RefusesWhatItCannotCarry) {
  const int32_t icol[] = {3}, ccol[] = {1}, act[] = {1};
  const char isense[] = {'L'};
  const double irhs[] = {2};
  const SubmipIndicators ind{1, isense, irhs, icol, ccol, act};
  EXPECT_EQ(heur_submip_build(env, child, src, src, &sub, nullptr, 1e-6, &ind, m.ctype.data(), m.obj.data(),
                              m.lb.data(), m.ub.data(), nullptr, nullptr, 0, 0, 1, colmap.data(), &kept, nullptr,
                              &infeasible),
            ZRVERR_UNSUPPORTED);
  EXPECT_EQ(sub, nullptr);
  const int32_t bad[] = {4};
  EXPECT_EQ(build(m.lb, m.ub, 1, nullptr, bad, 1), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(heur_submip_build(env, child, src, src, &sub, nullptr, 1e-6, nullptr, m.ctype.data(), nullptr, nullptr,
                              m.ub.data(), nullptr, nullptr, 0, 0, 1, colmap.data(), &kept, nullptr, &infeasible),
            ZRVERR_NULL_POINTER);
}

// c'x + 1/2 x'Qx + offset of lp at x, read through the exported queries.
double objective_at(Environment *e, Problem *lp, const std::vector<double> &x) {
  const int n = ZRVgetnumcols(e, lp);
  std::vector<double> c(n);
  EXPECT_EQ(ZRVgetobj(e, lp, c.data(), 0, n - 1), 0);
  double v = 0;
  EXPECT_EQ(ZRVgetobjoffset(e, lp, &v), 0);
  for (int i = 0; i < n; ++i) {
    v += c[i] * x[i];
    for (int j = 0; j < n; ++j) {
      double q = 0;
      EXPECT_EQ(ZRVgetqpcoef(e, lp, i, j, &q), 0);
      v += 0.5 * q * x[i] * x[j];
    }
  }
  return v;
}

// A quadratic objective restricted to the kept columns: at every point of
// the sub-MIP its objective (linear part, offset and Q) is the source's at
// the point completed by the fixed values, in both the general and the
// diagonal storage of Q.
TEST_F(SubmipBuild, QuadraticObjectiveRestrictedToTheKeptColumns) {
  // Q (both triangles): diagonal 2, 4, 6, 0; Q01 = 1, Q12 = -2, Q23 = 3.
  int qbeg[] = {0, 2, 5, 8}, qcnt[] = {2, 3, 3, 1};
  int qind[] = {0, 1, 0, 1, 2, 1, 2, 3, 2};
  double qval[] = {2, 1, 1, 4, -2, -2, 6, 3, 3};
  double diag[] = {2, 4, 6, 0};
  for (int general : {1, 0}) {
    SCOPED_TRACE(general);
    if (sub) lp_free(child, &sub);
    if (general) {
      ASSERT_EQ(ZRVcopyquad(env, src, qbeg, qcnt, qind, qval), 0);
    } else {
      ASSERT_EQ(ZRVcopyqpsep(env, src, diag), 0);
    }
    // x0 at 1 and x2 at 3 leave the problem; x1 and x3 stay.
    const std::vector<double> lb{1, 0, 3, 0}, ub{1, 10, 3, 1};
    ASSERT_EQ(build(lb, ub, 1, m.obj.data()), 0);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(ZRVgetnumcols(child, sub), 2);
    ASSERT_GE(colmap[1], 0);
    ASSERT_GE(colmap[3], 0);
    for (auto [x1, x3] : {std::pair{0.0, 0.0}, std::pair{2.5, 1.0}, std::pair{7.0, 0.0}}) {
      std::vector<double> y(2);
      y[colmap[1]] = x1, y[colmap[3]] = x3;
      EXPECT_NEAR(objective_at(child, sub, y), objective_at(env, src, {1, x1, 3, x3}), 1e-9) << x1 << " " << x3;
    }
  }
}

TEST_F(SubmipBuild, SolvesToTheOriginalOptimumAndLeavesTheSourceAlone) {
  // With x2 at 3, the hand optimum is x0 = 2, x1 = 1.5, x3 = 0: 7.
  const std::vector<double> lb{0, 0, 3, 0}, ub{5, 10, 3, 1};
  ASSERT_EQ(build(lb, ub, 1, m.obj.data()), 0);
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(ZRVmipopt(child, sub), 0);
  double sub_obj = 0;
  ASSERT_EQ(ZRVgetobjval(child, sub, &sub_obj), 0);
  EXPECT_NEAR(sub_obj, 7.0, 1e-9);

  // The source is as it was: sizes, rhs, bounds, costs, offset.
  ASSERT_EQ(ZRVgetnumrows(env, src), 4);
  ASSERT_EQ(ZRVgetnumcols(env, src), 4);
  std::vector<double> r(4), l(4), u(4), c(4);
  ASSERT_EQ(ZRVgetrhs(env, src, r.data(), 0, 3), 0);
  ASSERT_EQ(ZRVgetlb(env, src, l.data(), 0, 3), 0);
  ASSERT_EQ(ZRVgetub(env, src, u.data(), 0, 3), 0);
  ASSERT_EQ(ZRVgetobj(env, src, c.data(), 0, 3), 0);
  EXPECT_EQ(r, m.rhs);
  EXPECT_EQ(l, m.lb);
  EXPECT_EQ(u, m.ub);
  EXPECT_EQ(c, m.obj);

  // The original with the same fixing reaches the same optimum.
  int idx[] = {2, 2};
  char kinds[] = {'L', 'U'};
  double vals[] = {3, 3};
  ASSERT_EQ(ZRVchgbds(env, src, 2, idx, kinds, vals), 0);
  ASSERT_EQ(ZRVmipopt(env, src), 0);
  double src_obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, src, &src_obj), 0);
  EXPECT_NEAR(src_obj, sub_obj, 1e-9);
}

}  // namespace
