// Flow path cuts: paths grown on hand-made networks, the cut each gives at
// its point checked by hand, and a fixed-charge model solved through the
// exported interface to its hand-checked optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../cut_families.h"
#include "../mip_fixture.h"
#include "hand_kernel.h"
#include "mip/cuts/sep_flowpath.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "zarno.h"

namespace {

struct Arc {
  double lb, ub;
  char type;
  int32_t link;  // binary bounding it from above, or -1
  double x;
};
struct NodeRow {
  std::vector<std::pair<int32_t, double>> terms;
  char sense;
  double rhs;
};

// The model arrays of a hand network (row-wise and column-wise) and a kernel
// of its size for the work slots.
class Network {
 public:
  Network(const std::vector<Arc> &cols, const std::vector<NodeRow> &rows, bool links = true) {
    const int32_t n = int32_t(cols.size()), m = int32_t(rows.size());
    for (const Arc &a : cols) {
      lb_.push_back(a.lb), ub_.push_back(a.ub), type_.push_back(a.type), link_.push_back(a.link), x_.push_back(a.x);
      hand_.push_back(HandColumn{a.lb, a.ub, a.type});
    }
    for (const NodeRow &r : rows) {
      row_begin_.push_back(int64_t(row_col_.size()));
      for (auto [j, v] : r.terms) row_col_.push_back(j), row_value_.push_back(v);
      row_end_.push_back(int64_t(row_col_.size()));
      rhs_.push_back(r.rhs), sense_.push_back(r.sense);
    }
    row_begin_.push_back(int64_t(row_col_.size()));
    for (int32_t j = 0; j < n; ++j) {
      col_begin_.push_back(int64_t(col_row_.size()));
      for (int32_t i = 0; i < m; ++i)
        for (auto [c, v] : rows[i].terms)
          if (c == j) col_row_.push_back(i), col_value_.push_back(v);
      col_count_.push_back(int32_t(col_row_.size() - col_begin_.back()));
    }
    std::vector<HandRow> hand_rows(m, HandRow{{}, {}, 'L', 0});
    kernel_ = std::make_unique<HandKernel>(hand_, hand_rows);
    model = {n,         m,         type_.data(),      lb_.data(),      ub_.data(),       col_begin_.data(),
             col_count_.data(), col_row_.data(), col_value_.data(), row_begin_.data(), row_end_.data(),
             row_col_.data(), row_value_.data(), rhs_.data(), sense_.data(), x_.data(), links ? link_.data() : nullptr};
    binary_pos_.assign(n, -1);
    ind.assign(n, -1);
    val.assign(n, 0);
  }
  // The cut grown from start (the separator's threshold and node limits).
  int32_t cut(int32_t start, double threshold = -0.1, int32_t max_nodes = 10) {
    TickCounter ticks{};
    int32_t count = -1;
    EXPECT_EQ(flowpath_build_cut(kernel_->get(), &model, start, threshold, max_nodes, 2, binary_pos_.data(), &count,
                                 &rhs, ind.data(), val.data(), &ticks),
              0);
    for (int32_t p : binary_pos_) EXPECT_EQ(p, -1);
    return count;
  }
  // The cut's coefficient of column j (0 when absent).
  double coef(int32_t count, int32_t j) const {
    for (int32_t e = 0; e < count; ++e)
      if (ind[e] == j) return val[e];
    return 0;
  }
  // The cut's largest left side minus its right-hand side over the
  // network's flows for every 0/1 setting of the binaries (each arc with a
  // link bounded by 10 times its binary), solved as LPs with the unbounded
  // arcs capped at 1e6 (an unbounded left side then shows as a large
  // excess); *settings counts the feasible ones.
  double worst_excess(ZRVENVptr env, int32_t count, const std::vector<NodeRow> &rows, int *settings) const {
    const int32_t n = int32_t(lb_.size());
    std::vector<int32_t> binaries;
    for (int32_t j = 0; j < n; ++j)
      if (type_[j] == 'B') binaries.push_back(j);
    double worst = -1e30;
    for (uint32_t p = 0; p < (1u << binaries.size()); ++p) {
      int st = 0;
      ZRVLPptr lp = ZRVcreateprob(env, &st, "check");
      std::vector<double> obj(n, 0.0), lo(lb_), up(ub_);
      for (int32_t e = 0; e < count; ++e) obj[ind[e]] += val[e];
      for (int32_t j = 0; j < n; ++j) up[j] = std::min(up[j], 1e6);
      for (size_t b = 0; b < binaries.size(); ++b) lo[binaries[b]] = up[binaries[b]] = (p >> b) & 1;
      EXPECT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), up.data(), nullptr, nullptr), 0);
      auto add = [&](const std::vector<std::pair<int32_t, double>> &terms, char sense, double rhs) {
        std::vector<int> ci;
        std::vector<double> cv;
        for (auto [j, v] : terms) ci.push_back(j), cv.push_back(v);
        int beg = 0;
        EXPECT_EQ(ZRVaddrows(env, lp, 0, 1, int(ci.size()), &rhs, &sense, &beg, ci.data(), cv.data(), nullptr,
                             nullptr),
                  0);
      };
      for (const NodeRow &r : rows) add(r.terms, r.sense, r.rhs);
      for (int32_t j = 0; j < n; ++j)
        if (link_[j] >= 0) add({{j, 1.0}, {link_[j], -10.0}}, 'L', 0.0);
      EXPECT_EQ(ZRVchgobjsen(env, lp, -1), 0);
      EXPECT_EQ(ZRVlpopt(env, lp), 0);
      double z = 0;
      if (ZRVgetstat(env, lp) == 1 && ZRVgetobjval(env, lp, &z) == 0) {
        ++*settings;
        worst = std::max(worst, z - rhs);
      }
      ZRVfreeprob(env, &lp);
    }
    return worst;
  }
  double violation(int32_t count) const {
    double a = 0;
    for (int32_t e = 0; e < count; ++e) a += val[e] * x_[ind[e]];
    return a - rhs;
  }
  FlowPathModel model{};
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0;

 private:
  std::vector<HandColumn> hand_;
  std::unique_ptr<HandKernel> kernel_;
  std::vector<double> lb_, ub_, x_, row_value_, col_value_, rhs_;
  std::vector<char> type_, sense_;
  std::vector<int32_t> link_, row_col_, col_row_, col_count_, binary_pos_;
  std::vector<int64_t> row_begin_, row_end_, col_begin_;
};

constexpr double kInf = 1e20;

// Two nodes: x0 flows into node 0 (binary y0 = column 2), x1 carries node
// 0's outflow into node 1, x3 flows into node 1 (binary y1 = column 4),
// x5 and x6 leave node 1.
//   node 0: x0 - x1 <= 1
//   node 1: x1 + x3 - x5 [- x6] <= 2
// At x0 = 3, y0 = 0.5, x1 = 2.5 the path 0 -> 1 has downstream demand 3 at
// node 0, so x0 - 3 y0 - x5 [- x6] <= 0, violated by 3 - 1.5 - x5.
std::vector<Arc> two_node_columns(double x1, double x5) {
  return {{0, kInf, 'C', 2, 3.0}, {0, kInf, 'C', -1, x1}, {0, 1, 'B', -1, 0.5}, {0, kInf, 'C', 4, 0.0},
          {0, 1, 'B', -1, 0.0},   {0, kInf, 'C', -1, x5}, {0, kInf, 'C', -1, 0.0}};
}
std::vector<NodeRow> two_node_rows(bool second_outflow) {
  NodeRow node1{{{1, 1}, {3, 1}, {5, -1}}, 'L', 2};
  if (second_outflow) node1.terms.push_back({6, -1});
  return {{{{0, 1}, {1, -1}}, 'L', 1}, node1};
}

TEST(FlowPathCut, PathInequalityOfTwoNodes) {
  Network net(two_node_columns(2.5, 0.0), two_node_rows(false));
  const int32_t count = net.cut(0);
  ASSERT_EQ(count, 3);
  EXPECT_DOUBLE_EQ(net.coef(count, 0), 1.0);
  EXPECT_DOUBLE_EQ(net.coef(count, 2), -3.0);
  EXPECT_DOUBLE_EQ(net.coef(count, 5), -1.0);
  EXPECT_DOUBLE_EQ(net.rhs, 0.0);
  EXPECT_NEAR(net.violation(count), 1.5, 1e-12);
  // The classes stay cached in the kernel: a second call gives the same cut.
  EXPECT_EQ(net.cut(0), 3);
}

// The acceptance test asks a violation above 0.1 per entry: 0.35 is
// enough for three entries, not for four.
TEST(FlowPathCut, ViolationMustExceedATenthPerEntry) {
  struct Case {
    bool second_outflow;
    int32_t entries;
  };
  for (const Case c : {Case{false, 3}, Case{true, 0}}) {
    SCOPED_TRACE(c.second_outflow);
    Network net(two_node_columns(2.5, 1.15), two_node_rows(c.second_outflow));
    const int32_t count = net.cut(0);
    EXPECT_EQ(count, c.entries);
    if (count) {
      EXPECT_NEAR(net.violation(count), 0.35, 1e-9);
    }
    // A threshold of 0 asks only a positive violation.
    EXPECT_EQ(net.cut(0, 0.0), c.second_outflow ? 4 : 3);
  }
}

TEST(FlowPathCut, RowsThatStartNoPath) {
  struct Case {
    const char *what;
    NodeRow start;
  };
  const Case cases[] = {
      {"'G' row", {{{0, 1}, {1, -1}}, 'G', 1}},
      {"binary entry", {{{0, 1}, {1, -1}, {2, -1}}, 'L', 1}},
      {"coefficient 2 on an arc", {{{0, 2}, {1, -1}}, 'L', 1}},
      {"coefficient 0.5 on an arc", {{{0, 1}, {1, -0.5}}, 'L', 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<NodeRow> rows = two_node_rows(false);
    rows[0] = c.start;
    Network net(two_node_columns(2.5, 0.0), rows);
    EXPECT_EQ(net.cut(0), 0);
  }
  // A fixed column may carry any coefficient: node 0 with 2 x6, x6 fixed at
  // 0, is still a node and the path cut is the same.
  std::vector<Arc> cols = two_node_columns(2.5, 0.0);
  cols[6] = {0, 0, 'C', -1, 0.0};
  std::vector<NodeRow> rows = two_node_rows(false);
  rows[0].terms.push_back({6, 2});
  Network net(cols, rows);
  EXPECT_EQ(net.cut(0), 3);
}

// Node 0 alone is violated (x0 - 1 y0 - x1 = 0.5 > 0.1), so the path
// stops growing at one node, which gives no cut.
TEST(FlowPathCut, OneNodePathGivesNoCut) {
  Network net(two_node_columns(2.0, 0.0), two_node_rows(false));
  EXPECT_EQ(net.cut(0), 0);
  // The same network may still give a two-node cut from no other row: node
  // 1 has no minus-arc carrying flow.
  EXPECT_EQ(net.cut(1), 0);
}

// Without a binary the inflow arc x0 adds its downstream demand 3 to the
// right-hand side: x0 <= 3, violated by 0.5 at x0 = 3.5.
TEST(FlowPathCut, InflowWithoutBinaryRaisesTheRightHandSide) {
  std::vector<Arc> cols = two_node_columns(2.5, 0.0);
  cols[0] = {0, kInf, 'C', -1, 3.5};
  Network net(cols, two_node_rows(false));
  const int32_t count = net.cut(0);
  ASSERT_EQ(count, 2);
  EXPECT_DOUBLE_EQ(net.coef(count, 0), 1.0);
  EXPECT_DOUBLE_EQ(net.coef(count, 5), -1.0);
  EXPECT_DOUBLE_EQ(net.rhs, 3.0);
  EXPECT_NEAR(net.violation(count), 0.5, 1e-12);
}

TEST(FlowPathCut, NoKernelAndBadStartRow) {
  Network net(two_node_columns(2.5, 0.0), two_node_rows(false));
  int32_t binary_pos[7] = {-1, -1, -1, -1, -1, -1, -1}, count = -1, ind[7];
  double rhs = -1, val[7];
  TickCounter ticks{};
  EXPECT_EQ(flowpath_build_cut(nullptr, &net.model, 0, -0.1, 10, 2, binary_pos, &count, &rhs, ind, val, &ticks),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(net.cut(0), 3);
  int32_t bad = -1;
  for (int32_t row : {-1, 2}) {
    HandKernel k({{0, 1, 'C'}, {0, 1, 'C'}, {0, 1, 'C'}, {0, 1, 'C'}, {0, 1, 'C'}, {0, 1, 'C'}, {0, 1, 'C'}},
                 {HandRow{{}, {}, 'L', 0}, HandRow{{}, {}, 'L', 0}});
    EXPECT_EQ(flowpath_build_cut(k.get(), &net.model, row, -0.1, 10, 2, binary_pos, &bad, &rhs, ind, val, &ticks),
              ZRVERR_BAD_ARGUMENT);
    EXPECT_EQ(bad, 0);
  }
}

// Random chains of two to four nodes, each with an inflow arc (bounded by
// 10 times its binary, or unbounded without one), an arc to the next node,
// an outflow arc bounded by 3 or not, sometimes an arc back to the node
// before; inflow arcs of later nodes sometimes share an earlier binary; 'L' and 'E' rows, demands 0..5, a random point. Every cut from
// every start row must hold over all flows of the network for every
// setting of the binaries.
class FlowPathRandom : public MipTest {};

TEST_F(FlowPathRandom, CutsHoldOverEveryFlowOfTheNetwork) {
  std::mt19937 rng(20240607);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cuts = 0, checked = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t K = 2 + int32_t(rng() % 3);
    std::vector<Arc> cols;
    std::vector<NodeRow> rows(K);
    auto column = [&](Arc a) {
      cols.push_back(a);
      return int32_t(cols.size() - 1);
    };
    int32_t shared_binary = -1;
    for (int32_t k = 0; k < K; ++k) {
      rows[k].sense = unit(rng) < 0.3 ? 'E' : 'L';
      rows[k].rhs = double(rng() % 6);
      int32_t y = -1;
      if (k > 0 && shared_binary >= 0 && unit(rng) < 0.3) y = shared_binary;
      else if (unit(rng) < 0.75) y = shared_binary = column({0, 1, 'B', -1, unit(rng)});
      const int32_t in = column({0, y >= 0 ? 10.0 : kInf, 'C', y, 8 * unit(rng)});
      rows[k].terms.push_back({in, 1});
      const int32_t out = column({0, unit(rng) < 0.5 ? 3.0 : kInf, 'C', -1, 4 * unit(rng)});
      rows[k].terms.push_back({out, -1});
      if (k + 1 < K) {
        const int32_t next = column({0, unit(rng) < 0.7 ? kInf : 6.0, 'C', -1, 8 * unit(rng)});
        rows[k].terms.push_back({next, -1});
        rows[k + 1].terms.push_back({next, 1});
      }
      if (k > 0 && unit(rng) < 0.25) {
        const int32_t back = column({0, kInf, 'C', -1, 2 * unit(rng)});
        rows[k].terms.push_back({back, -1});
        rows[k - 1].terms.push_back({back, 1});
      }
    }
    Network net(cols, rows);
    for (int32_t start = 0; start < K; ++start) {
      const int32_t count = net.cut(start);
      if (!count) continue;
      SCOPED_TRACE(testing::Message() << "trial " << trial << " start " << start);
      ++cuts;
      EXPECT_GT(net.violation(count), 0.1 * count);
      int settings = 0;
      EXPECT_LE(net.worst_excess(env, count, rows, &settings), 1e-6);
      checked += settings > 0;
    }
  }
  EXPECT_GT(cuts, 20);
  EXPECT_GT(checked, 20);
  RecordProperty("cuts", cuts);
}

// Without a binary-link map (a record whose model has no variable upper
// bound) the separator adds nothing, even without a kernel.
class FlowPathRecord : public MipTest {};

TEST_F(FlowPathRecord, NoLinkMapNoCut) {
  std::vector<double> obj(3, 1.0), lb(3, 0.0), ub{kInf, kInf, 1};
  char types[] = "CCB";
  ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
  add_row({{0, 1}, {1, -1}}, 'L', 1);
  add_row({{1, 1}}, 'L', 2);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  int st = 0;
  MipSolveRecord *rec = mipdata_solve_record_create(env, lp, &st);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  const double x[3] = {3, 2.5, 0.5};
  int32_t cuts = -1;
  int64_t nnz = -1;
  EXPECT_EQ(flowpath_cuts_separate(env, lp, x, nullptr, rec, nullptr, 100, 1000, rec->cut_pools, 0, &cuts, &nnz), 0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(nnz, 0);
  EXPECT_EQ(flowpath_cuts_separate(env, lp, x, nullptr, rec, nullptr, 100, 1000, rec->cut_pools, 0, nullptr, &nnz),
            ZRVERR_NULL_POINTER);
  mipdata_solve_record_free(env, &rec);
}

// Three periods of a fixed-charge flow: production x_t <= 20 y_t, stock
// s_t carried at 1 per unit, demands 0, 3, 4, production cost 1, 5, 5 and
// set-up cost 10, 6, 8.
//   period 1: x1 - s1 = 0;  period 2: s1 + x2 - s2 = 3;  period 3: s2 + x3 = 4.
// By hand: without y1 period 2 needs y2 and costs at least 6 + 7 * 5 + 4 =
// 45; with y1, producing all 7 units in period 1 costs 10 + 7 + 7 + 4 = 28
// and every further set-up only adds cost. The LP relaxation carries the
// stock from period 1 at y1 = 0.35, which the path cut x1 - 3 y1 - s2 <= 0
// over periods 1 and 2 cuts off.
class FlowPathModelRun : public MipTest {};

TEST_F(FlowPathModelRun, FixedChargePathReachesItsOptimumWithPathCuts) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  for (int level : {2, -1}) {
    SCOPED_TRACE(level);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "path");
    ASSERT_NE(lp, nullptr);
    // Columns: x1 x2 x3 s1 s2 y1 y2 y3.
    std::vector<double> obj{1, 5, 5, 1, 1, 10, 6, 8}, lb(8, 0.0), ub{kInf, kInf, kInf, kInf, kInf, 1, 1, 1};
    char types[] = "CCCCCBBB";
    ASSERT_EQ(ZRVnewcols(env, lp, 8, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
    add_row({{0, 1}, {3, -1}}, 'E', 0);
    add_row({{3, 1}, {1, 1}, {4, -1}}, 'E', 3);
    add_row({{4, 1}, {2, 1}}, 'E', 4);
    for (int t = 0; t < 3; ++t) add_row({{t, 1}, {5 + t, -20}}, 'L', 0);
    for (int p : kCutFamilies) ASSERT_EQ(ZRVsetintparam(env, p, p == ZRV_PARAM_FLOWPATHS ? level : -1), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 101);
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, 28.0, 1e-6);
    int cuts = -1;
    ASSERT_EQ(ZRVgetnumcuts(env, lp, 6, &cuts), 0);
    if (level >= 0) EXPECT_GT(cuts, 0);
    else EXPECT_EQ(cuts, 0);
  }
}

}  // namespace
