// Nodes the ordinary branching does not settle: the children of an
// integral node that was not taken (checked point by point on the node's
// box), and the special processing of a node LP that ended unbounded or
// without a verdict.
#include "mip/branch/unsettled_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/branch/child_records.h"
#include "mip/lp/cut_pool.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "node_fixture.h"
#include "runtime/params.h"

namespace {

class SpecialTest : public NodeFixture {
 protected:
  BranchChildRecord *records = nullptr;
  int32_t record_count = 0;
  // The set branching the library installs; tests that stub it put it back.
  const SpecialSosBranchFn installed_hook = special_sos_branch_hook;
  void TearDown() override {
    branch_worker_array_free(&records, record_count, nullptr);
    special_sos_branch_hook = installed_hook;
    NodeFixture::TearDown();
  }
  // The MIP records of prepare() for a node LP solved by the given
  // optimizer, whatever its outcome.
  void prepare_any(int (*optimizer)(ZRVENVptr, ZRVLPptr)) {
    optimizer(env, lp);
    make_records();
  }
  int branch_integral(int32_t *children, const SosStore *sos = nullptr) {
    int32_t numbered = 0;
    return mip_branch_integral(env, lp, ctl, ctype.data(), sos, &records, &record_count, &numbered, children);
  }
  // The node's bounds with a child's bound changes applied.
  void child_box(const BranchChildRecord &r, std::vector<double> *lo, std::vector<double> *hi) {
    const int n = ZRVgetnumcols(env, lp);
    lo->resize(n), hi->resize(n);
    ZRVgetlb(env, lp, lo->data(), 0, n - 1);
    ZRVgetub(env, lp, hi->data(), 0, n - 1);
    mipdata_bdlist_apply_to_arrays(r.changes, lo->data(), hi->data(), nullptr);
  }
  // Whether integer point p (the integer columns; others ignored) lies in
  // the child: within its box and satisfying its cuts.
  bool in_child(const BranchChildRecord &r, const std::vector<double> &p) {
    std::vector<double> lo, hi;
    child_box(r, &lo, &hi);
    for (size_t j = 0; j < p.size(); ++j)
      if (ctype[j] != 'C' && (p[j] < lo[j] - 1e-9 || p[j] > hi[j] + 1e-9)) return false;
    if (r.cuts)
      for (int32_t s = 0; s < r.cuts->count; ++s) {
        const Cut *c = r.cuts->slots[s];
        if (!c) continue;
        double act = 0;
        for (int32_t k = 0; k < c->nnz; ++k) act += c->values[k] * p[c->indices[k]];
        if (act > c->rhs + 1e-9) return false;
      }
    return true;
  }
  SpecialNode node_of(const SosBranchData *sos = nullptr) {
    SpecialNode n{};
    n.solve = solve;
    n.node_lp = lp;
    n.mip = mip;
    n.ctype = ctype.data();
    n.sos = sos;
    n.lp_status = solve ? &solve->lp_status : nullptr;
    n.parent_bound = -1e37;
    return n;
  }
};

// Binaries at 1 and 0 and general integers at their bounds: the first child
// fixes them all, the second carries the no-good cut; every integer point of
// the node's box lies in exactly one child.
TEST_F(SpecialTest, IntegralNodeSplitsIntoFixAllAndNoGood) {
  // min -x0 + x1 - x2 + g0 - g1 + y / 2, y >= x0 + x1 - 0.5 keeps a row in
  // play.
  build({-1, 1, -1, 1, -1, 0.5}, {0, 0, 0, 0, 1, 0}, {1, 1, 1, 3, 2, 10}, "BBBIIC",
        {{'G', -0.5, {{5, 1}, {0, -1}, {1, -1}}}});
  prepare(1);
  ASSERT_EQ(ctl->infeas_total, 0);
  int32_t children = -1;
  ASSERT_EQ(branch_integral(&children), 0);
  ASSERT_EQ(children, 2);
  EXPECT_EQ(records[0].kind, 'A');
  EXPECT_EQ(records[1].kind, 'A');
  EXPECT_NE(records[0].seq, records[1].seq);
  ASSERT_NE(records[1].cuts, nullptr);
  ASSERT_EQ(records[1].cuts->count, 1);
  const Cut *cut = records[1].cuts->slots[0];
  // x0 = 1, x1 = 0, x2 = 1, g0 = 0 (lower), g1 = 2 (upper):
  // x0 - x1 + x2 - g0 + g1 <= 2 - 1 + 2 = 3.
  EXPECT_EQ(cut->sense, 'L');
  EXPECT_DOUBLE_EQ(cut->rhs, 3.0);
  EXPECT_EQ(cut->nnz, 5);

  int points = 0;
  const std::vector<double> node_point = {1, 0, 1, 0, 2, 0};
  for (int b = 0; b < 8; ++b)
    for (int g0 = 0; g0 <= 3; ++g0)
      for (int g1 = 1; g1 <= 2; ++g1) {
        std::vector<double> p = {double(b & 1), double((b >> 1) & 1), double((b >> 2) & 1), double(g0), double(g1),
                                 0.0};
        const int in0 = in_child(records[0], p), in1 = in_child(records[1], p);
        EXPECT_EQ(in0 + in1, 1) << "point " << b << " " << g0 << " " << g1;
        EXPECT_EQ(in0, p == node_point) << "the first child holds only the node's assignment";
        ++points;
      }
  EXPECT_EQ(points, 64);
}

TEST_F(SpecialTest, IntegralNodeWithIntegersInsideTheirBoundsSplitsTheFirst) {
  // g0 = 4 in [0, 10], g1 = 7 in [0, 10], the binary fixed: the first
  // unfixed general integer is split at 4 (nearer its lower bound: the
  // first child gets the upper bound 4).
  build({0, 0, 0}, {0, 0, 1}, {10, 10, 1}, "IIB", {{'E', 4, {{0, 1}}}, {'E', 7, {{1, 1}}}});
  prepare(1);
  int32_t children = -1;
  ASSERT_EQ(branch_integral(&children), 0);
  ASSERT_EQ(children, 2);
  EXPECT_EQ(records[1].cuts ? records[1].cuts->count : 0, 0);
  ASSERT_EQ(records[0].changes->count, 1);
  ASSERT_EQ(records[1].changes->count, 1);
  EXPECT_EQ(records[0].changes->indices[0], 0);
  EXPECT_EQ(records[0].changes->types[0], 'U');
  EXPECT_EQ(records[0].changes->values[0], 4.0);
  EXPECT_EQ(records[1].changes->types[0], 'L');
  EXPECT_EQ(records[1].changes->values[0], 5.0);

  // Nothing is split while the node has integer infeasibilities.
  ctl->infeas_total = 1;
  ASSERT_EQ(branch_integral(&children), 0);
  EXPECT_EQ(children, 0);
}

TEST_F(SpecialTest, IntegralNodeWithEverythingFixedHasNothingToSplit) {
  build({1, 1}, {1, 0}, {1, 5}, "BC", {{'G', 1, {{0, 1}, {1, 1}}}});
  prepare(1);
  int32_t children = -1;
  ASSERT_EQ(branch_integral(&children), 0);
  EXPECT_EQ(children, 0);
}

// Ordered sets of continuous members, every integer column fixed: every
// support the set allows lies in one of the two children, and each child
// closes a member that was open.
TEST_F(SpecialTest, IntegralNodeSplitsAnOpenSetCompletely) {
  for (char type : {'1', '2'}) {
    SCOPED_TRACE(type);
    drop();
    build({1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 1}, "CCCCCB",
          {{'G', 0.4, {{1, 1}, {2, 1}}}});
    prepare(1);
    char types[] = {type};
    int64_t begins[] = {0, 5};
    int32_t members[] = {0, 1, 2, 3, 4, -1};
    double weights[] = {1, 2, 3, 4, 5, 0};
    const SosStore set{1, types, begins, members, weights, nullptr};
    int32_t children = -1;
    ASSERT_EQ(branch_integral(&children, &set), 0);
    ASSERT_EQ(children, 2);
    std::vector<double> lo0, hi0, lo1, hi1;
    child_box(records[0], &lo0, &hi0);
    child_box(records[1], &lo1, &hi1);
    auto allows = [&](const std::vector<double> &hi, int a, int b) { return hi[a] > 0 && (b < 0 || hi[b] > 0); };
    for (int a = 0; a < 5; ++a) {
      EXPECT_TRUE(allows(hi0, a, -1) || allows(hi1, a, -1)) << "x" << a << " alone";
      if (type == '2' && a + 1 < 5) {
        EXPECT_TRUE(allows(hi0, a, a + 1) || allows(hi1, a, a + 1)) << "x" << a << " with x" << a + 1;
      }
    }
    int closed0 = 0, closed1 = 0;
    for (int j = 0; j < 5; ++j) closed0 += hi0[j] == 0, closed1 += hi1[j] == 0;
    EXPECT_GT(closed0, 0);
    EXPECT_GT(closed1, 0);
  }
}

TEST_F(SpecialTest, CrossedBoundsDropTheNodeAndAnIterationLimitLeavesIt) {
  build({1, 1}, {0, 0}, {4, 4}, "IC", {{'G', 1.5, {{0, 1}, {1, 1}}}});
  prepare(1);
  int32_t state = 3, branched = 1;
  SpecialNode n = node_of();
  // Crossing by more than 1e-10 drops the node before any LP work.
  int j = 1;
  double lo = 3.0, up = 2.0;
  char L = 'L', U = 'U';
  ZRVchgbds(env, lp, 1, &j, &L, &lo);
  ZRVchgbds(env, lp, 1, &j, &U, &up);
  lp_flush_pending(env, lp);
  ASSERT_EQ(mip_node_special(env, &n, &state, &records, &record_count, &branched), 0);
  EXPECT_EQ(state, SPECIAL_NODE_DROP);
  EXPECT_EQ(branched, 0);

  // An LP stopped at its iteration limit is left as it is.
  lo = 0.0, up = 4.0;
  ZRVchgbds(env, lp, 1, &j, &L, &lo);
  ZRVchgbds(env, lp, 1, &j, &U, &up);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  lp->solstat = 10;
  state = 3;
  ASSERT_EQ(mip_node_special(env, &n, &state, &records, &record_count, &branched), 0);
  EXPECT_EQ(state, 3);
  EXPECT_EQ(branched, 0);
  EXPECT_EQ(lp->solstat, 10) << "untouched";
}

// A node without a verdict: split on an integer column not yet fixed;
// with every integer column fixed the settings decide between 3019 and
// dropping the node.
TEST_F(SpecialTest, UnsettledNodeBranchesOrReportsByTheSettings) {
  build({1, 1}, {0, 0}, {4, 4}, "IC", {{'G', 1.5, {{0, 1}, {1, 1}}}});
  prepare(1);
  SpecialNode n = node_of();
  int32_t state = 3, branched = 0;
  ctl->infeas_total = 0;
  ASSERT_EQ(mip_node_special(env, &n, &state, &records, &record_count, &branched), 0);
  EXPECT_EQ(branched, 1);
  EXPECT_EQ(ctl->infeas_total, 1);
  EXPECT_EQ(records[0].column, 0);
  EXPECT_EQ(state, 3);

  int j = 0;
  double v = 1.0;
  char B = 'B';
  ZRVchgbds(env, lp, 1, &j, &B, &v);
  ZRVdualopt(env, lp);
  struct Setting {
    const char *what;
    int hidden_2112, pool_gap_search;
    int32_t state_in;
    int want_status;
    int32_t want_state;
  };
  const Setting settings[] = {
      {"defaults: the run ends", 1, 0, 3, 3019, 3},
      {"state 5 asks for no error", 1, 0, 5, 0, 5},
      {"not pruning with the incumbent: dropped", 0, 0, 3, 0, 1},
      {"enumerating: dropped", 1, 1, 3, 0, 1},
  };
  for (const Setting &s : settings) {
    SCOPED_TRACE(s.what);
    ASSERT_EQ(ZRVsetintparam(env, 2112, s.hidden_2112), 0);
    ASSERT_EQ(ZRVsetintparam(env, 2113, s.pool_gap_search), 0);
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ctl->infeas_total = 1;
    state = s.state_in;
    EXPECT_EQ(mip_node_special(env, &n, &state, &records, &record_count, &branched), s.want_status);
    EXPECT_EQ(branched, 0);
    EXPECT_EQ(state, s.want_state);
  }
}

int sos_calls = 0;
int no_violated_set(Environment *, Problem *, MipControl *, const SosBranchData *, int, BranchChildRecord **,
                    int32_t *, int32_t *children) {
  ++sos_calls;
  *children = 0;
  return 0;
}

// An unbounded relaxation from the root on: 118 when the ray's LP point is
// integral or the node holds an integer point, else the node is dropped.
TEST_F(SpecialTest, UnboundedNodeIsDecidedByItsIntegerPoints) {
  struct Case {
    const char *what;
    double z_upper;
    int want_status;
    int32_t want_state;
  };
  // min -x + z with x - y >= 0 (x integer, y continuous, both from 0 up):
  // unbounded along x; the integer column z held within [0.5, u] sits at
  // 0.5 in the LP point. An integer point exists when u reaches 1.
  const Case cases[] = {
      {"fractional point, integer points exist", 1.0, 118, 3},
      {"fractional point, no integer point", 0.9, 0, 1},
      {"integer column fixed at a fractional value", 0.5, 0, 1},
  };
  // Members of the set only make the node one with set data; the set
  // branching (stubbed) finds no violated set.
  alignas(16) static char set_record[64];
  const auto *sets = reinterpret_cast<const SosBranchData *>(set_record);
  special_sos_branch_hook = no_violated_set;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    drop();
    build({-1, 0, 1}, {0, 0, 0.5}, {1e20, 1e20, c.z_upper}, "ICI", {{'G', 0, {{0, 1}, {1, -1}}}});
    prepare_any(ZRVprimopt);
    ASSERT_TRUE(lp_stat_is_unbounded(lp)) << ZRVgetstat(env, lp);
    solve->root_lp_objective = -1e37;
    SpecialNode n = node_of(sets);
    int32_t state = 3, branched = 0;
    sos_calls = 0;
    EXPECT_EQ(mip_node_special(env, &n, &state, &records, &record_count, &branched), c.want_status) << errors;
    EXPECT_EQ(state, c.want_state);
    EXPECT_EQ(branched, 0);
    EXPECT_EQ(sos_calls, 1);
  }
  {
    SCOPED_TRACE("integral point");
    drop();
    build({-1, 0}, {0, 0}, {1e20, 1e20}, "IC", {{'G', 0, {{0, 1}, {1, -1}}}});
    prepare_any(ZRVprimopt);
    ASSERT_TRUE(lp_stat_is_unbounded(lp));
    solve->root_lp_objective = -1e37;
    SpecialNode n = node_of(sets);
    int32_t state = 3, branched = 0;
    EXPECT_EQ(mip_node_special(env, &n, &state, &records, &record_count, &branched), 118);
    // A bounded root: the node is branched like any unsettled node.
    solve->root_lp_objective = -5;
    drop();
    build({-1, 0}, {0, 0}, {1e20, 1e20}, "IC", {{'G', 0, {{0, 1}, {1, -1}}}});
    prepare_any(ZRVprimopt);
    solve->root_lp_objective = -5;
    n = node_of(sets);
    state = 3;
    EXPECT_EQ(mip_node_special(env, &n, &state, &records, &record_count, &branched), 0);
    EXPECT_EQ(branched, 1);
  }
}

}  // namespace
