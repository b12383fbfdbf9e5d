// Cover probing on single rows: a table of hand-worked rows (cliques and
// implications on the items' off literals, 'G' and 'E' rows, counting an
// item once, the clique order's item limit), row-slack variables typed by
// the n + m work types, and an oracle on random small MIPs: every bound and
// every implication the rows derive holds at each feasible point found by
// enumeration, from cliques and implications that enumeration proved.
// Then the common implications of a disjunction, and the pass inside a solve
// through the interface (log line, answer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../mip_fixture.h"
#include "enumerate.h"
#include "probe_tables.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/cover_probing.h"
#include "mip/prop/disjunction_implications.h"
#include "mip/prop/implication_table.h"
#include "presolve/working/column_lattice.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"

using namespace probetables;

namespace {

constexpr double kBig = 1e20;

int probe(Tables &T, const std::vector<std::pair<int, double>> &row, char sense, double rhs, int64_t *fixed,
          int64_t *tightened, bool with_var_types = true) {
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (auto [j, a] : row) ind.push_back(j), val.push_back(a);
  const CoverProbeTables t = T.view(with_var_types);
  return cprobe_row(nullptr, &t, rhs, sense, static_cast<int64_t>(ind.size()), ind.data(), val.data(), nullptr, fixed,
                    tightened);
}

struct RowCase {
  const char *what;
  std::string types;
  std::vector<double> lb, ub;
  std::vector<std::pair<int, double>> row;
  char sense;
  double rhs;
  std::vector<std::vector<int32_t>> cliques;
  std::vector<Impl> impls;
  std::vector<double> lb_after, ub_after;
  int64_t fixed, tightened;
  std::vector<Impl> added;  // implications the row adds
};

TEST(CoverProbeRow, HandWorkedRows) {
  // Columns 0 = x1, 1 = x2, 2 = y (binary) or z (integer [0, 10]).
  const std::vector<RowCase> cases = {
      {"x1 = 0 or x2 = 0 and both clique with y = 1: y = 0",
       "BBB", {0, 0, 0}, {1, 1, 1}, {{0, 1}, {1, 1}}, 'L', 1,
       {{compl_(0), plain(2)}, {compl_(1), plain(2)}}, {},
       {0, 0, 0}, {1, 1, 0}, 1, 0, {}},
      {"the same row without cliques or implications",
       "BBB", {0, 0, 0}, {1, 1, 1}, {{0, 1}, {1, 1}}, 'L', 1, {}, {},
       {0, 0, 0}, {1, 1, 1}, 0, 0, {}},
      {"only one item's clique reaches y: too light",
       "BBB", {0, 0, 0}, {1, 1, 1}, {{0, 1}, {1, 1}}, 'L', 1, {{compl_(0), plain(2)}}, {},
       {0, 0, 0}, {1, 1, 1}, 0, 0, {}},
      {"x1 = 0 => z >= 2, x2 = 0 => z >= 3: z >= 2 and x1 = 1 => z >= 3",
       "BBI", {0, 0, 0}, {1, 1, 10}, {{0, 4}, {1, 4}}, 'L', 4, {},
       {{0, 0, 2, 'L', 2.0}, {1, 0, 2, 'L', 3.0}},
       {0, 0, 2}, {1, 1, 10}, 0, 1, {{0, 1, 2, 'L', 3.0}}},
      {"upper bounds: x1 = 0 => z <= 7, x2 = 0 => z <= 5: z <= 7 and x1 = 1 => z <= 5",
       "BBI", {0, 0, 0}, {1, 1, 10}, {{0, 4}, {1, 4}}, 'L', 4, {},
       {{0, 0, 2, 'U', 7.0}, {1, 0, 2, 'U', 5.0}},
       {0, 0, 0}, {1, 1, 7}, 0, 1, {{0, 1, 2, 'U', 5.0}}},
      {"a 'G' row is the negated 'L' row",
       "BBB", {0, 0, 0}, {1, 1, 1}, {{0, -1}, {1, -1}}, 'G', -1,
       {{compl_(0), plain(2)}, {compl_(1), plain(2)}}, {},
       {0, 0, 0}, {1, 1, 0}, 1, 0, {}},
      {"an 'E' row is also read negated: x1 = 1 or x2 = 1",
       "BBB", {0, 0, 0}, {1, 1, 1}, {{0, 1}, {1, 1}}, 'E', 1,
       {{plain(0), plain(2)}, {plain(1), plain(2)}}, {},
       {0, 0, 0}, {1, 1, 0}, 1, 0, {}},
      {"the same cliques say nothing to the 'L' row alone",
       "BBB", {0, 0, 0}, {1, 1, 1}, {{0, 1}, {1, 1}}, 'L', 1,
       {{plain(0), plain(2)}, {plain(1), plain(2)}}, {},
       {0, 0, 0}, {1, 1, 1}, 0, 0, {}},
      {"a clique and an implication saying the same count the item once",
       "BBB", {0, 0, 0}, {1, 1, 1}, {{0, 1}, {1, 1}}, 'L', 1,
       {{compl_(0), compl_(2)}}, {{0, 0, 2, 'L', 1.0}},
       {0, 0, 0}, {1, 1, 1}, 0, 0, {}},
      {"x1 + x2 = 1 written as a row and a clique: an item's weight counts for its off literal only",
       "BB", {0, 0}, {1, 1}, {{0, 1}, {1, 1}}, 'L', 1, {{compl_(0), compl_(1)}}, {},
       {0, 0}, {1, 1}, 0, 0, {}},
      {"x1 = 1 => x2 = 1 under x1 + x2 <= 1: x1 = 0 through its own weight",
       "BB", {0, 0}, {1, 1}, {{0, 1}, {1, 1}}, 'L', 1, {{plain(0), compl_(1)}}, {},
       {0, 0}, {0, 1}, 1, 0, {}},
      {"a fixed y is left alone",
       "BBB", {0, 0, 0}, {1, 1, 0}, {{0, 1}, {1, 1}}, 'L', 1,
       {{compl_(0), plain(2)}, {compl_(1), plain(2)}}, {},
       {0, 0, 0}, {1, 1, 0}, 0, 0, {}},
  };
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.what);
    Tables T(c.types, c.lb, c.ub);
    for (const auto &q : c.cliques) T.clique(q);
    for (const Impl &e : c.impls) T.impl(e);
    int64_t fixed = 0, tightened = 0;
    ASSERT_EQ(probe(T, c.row, c.sense, c.rhs, &fixed, &tightened), 0);
    EXPECT_EQ(T.lb, c.lb_after);
    EXPECT_EQ(T.ub, c.ub_after);
    EXPECT_EQ(fixed, c.fixed);
    EXPECT_EQ(tightened, c.tightened);
    std::vector<Impl> added = T.entries();
    added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(c.impls.size()));
    EXPECT_EQ(added, c.added);
  }
}

// Row slacks are variables n and up: their type comes from the n + m work
// types (the column types hold n entries, exactly sized so that a sanitizer
// build reports a read past them).
TEST(CoverProbeRow, RowSlackImplicationsUseTheWorkTypes) {
  struct Case {
    char slack_type;
    double b1, b2;  // x1 = 0 => s >= b1, x2 = 0 => s >= b2
    double slack_ub;
    double lb_after;
  };
  for (const Case &c : {Case{'B', 1.0, 1.0, 1.0, 1.0}, Case{'C', 0.5, 0.7, 1.0, 0.5}, Case{'I', 2.0, 3.0, 5.0, 2.0}}) {
    SCOPED_TRACE(std::string("slack type ") + c.slack_type);
    Tables T("BB", {0, 0}, {1, 1}, 1, std::string(1, c.slack_type));
    T.lb.push_back(0.0), T.ub.push_back(c.slack_ub);
    T.impl({0, 0, 2, 'L', c.b1});
    T.impl({1, 0, 2, 'L', c.b2});
    int64_t fixed = 0, tightened = 0;
    ASSERT_EQ(probe(T, {{0, 4}, {1, 4}}, 'L', 4, &fixed, &tightened), 0);
    // A continuous slack implied >= 0.5 by every item is not fixed to 1.
    EXPECT_EQ(T.lb[2], c.lb_after);
    EXPECT_EQ(fixed + tightened, 1);
  }
  // Without work types no slack is binary, and nothing is read past n.
  Tables T("BB", {0, 0}, {1, 1}, 1, "C");
  T.lb.push_back(0.0), T.ub.push_back(1.0);
  T.impl({0, 0, 2, 'L', 0.5});
  T.impl({1, 0, 2, 'L', 0.5});
  int64_t fixed = 0, tightened = 0;
  ASSERT_EQ(probe(T, {{0, 4}, {1, 4}}, 'L', 4, &fixed, &tightened, false), 0);
  EXPECT_EQ(T.lb[2], 0.5);
}

// The clique order serves rows of at most 100 items; a longer row is read
// through implications only, ordered by weight.
TEST(CoverProbeRow, LongRowsUseImplicationsOnly) {
  struct Case {
    int items;
    bool cliques, impls;
    double y_ub;
  };
  for (const Case &c : {Case{100, true, false, 0.0}, Case{101, true, false, 1.0}, Case{101, false, true, 0.0},
                        Case{101, true, true, 0.0}}) {
    SCOPED_TRACE(std::to_string(c.items) + (c.cliques ? " cliques" : "") + (c.impls ? " implications" : ""));
    // Items 0 and 1 of weight 100, the rest of weight 1; y is the last column.
    const int n = c.items + 1, y = c.items;
    Tables T(std::string(n, 'B'), std::vector<double>(n, 0.0), std::vector<double>(n, 1.0));
    std::vector<std::pair<int, double>> row;
    double total = 0;
    for (int j = 0; j < c.items; ++j) row.push_back({j, j < 2 ? 100.0 : 1.0}), total += row.back().second;
    for (int j = 0; j < 2; ++j) {
      if (c.cliques) T.clique({compl_(j), plain(y)});
      if (c.impls) T.impl({j, 0, y, 'U', 0.0});
    }
    int64_t fixed = 0, tightened = 0;
    ASSERT_EQ(probe(T, row, 'L', total - 100.0, &fixed, &tightened), 0);
    EXPECT_EQ(T.ub[y], c.y_ub);
  }
}

TEST(CoverProbeRow, BadInputAndRounding) {
  Tables T("BB", {0, 0}, {1, 1});
  int64_t fixed = 0, tightened = 0;
  const int32_t ind[] = {0, 1};
  const double val[] = {1, 1};
  CoverProbeTables t = T.view();
  EXPECT_EQ(cprobe_row(nullptr, nullptr, 1, 'L', 2, ind, val, nullptr, &fixed, &tightened), ZRVERR_NULL_POINTER);
  EXPECT_EQ(cprobe_row(nullptr, &t, 1, 'L', 2, nullptr, val, nullptr, &fixed, &tightened), ZRVERR_NULL_POINTER);
  t.nvars = 1;
  EXPECT_EQ(cprobe_row(nullptr, &t, 1, 'L', 2, ind, val, nullptr, &fixed, &tightened), ZRVERR_BAD_ARGUMENT);
  t = T.view();
  EXPECT_EQ(cprobe_row(nullptr, &t, 1, 'N', 2, ind, val, nullptr, &fixed, &tightened), 0);
  EXPECT_EQ(cprobe_run(nullptr, nullptr, nullptr, nullptr, 0, nullptr), ZRVERR_NULL_POINTER);

  // Lattice rounding: step 0.5, offset 0.25 on column 0; column 1 unrestricted.
  double pairs[] = {0.5, 0.25, 0.0, 0.0};
  const ColumnLattice lat{pairs, 2, 2};
  EXPECT_DOUBLE_EQ(cprobe_round_up(&lat, 0, 1.3, 1e-5), 1.75);
  EXPECT_DOUBLE_EQ(cprobe_round_down(&lat, 0, 1.3, 1e-5), 1.25);
  EXPECT_DOUBLE_EQ(cprobe_round_up(&lat, 0, 1.2500001, 1e-5), 1.25);
  EXPECT_DOUBLE_EQ(cprobe_round_up(&lat, 1, 1.3, 1e-5), 1.3);
  EXPECT_DOUBLE_EQ(cprobe_round_up(&lat, 0, 1e21, 1e-5), 1e21);
  EXPECT_DOUBLE_EQ(cprobe_round_up(nullptr, 0, 1.3, 1e-5), 1.3);
}

// ---------------------------------------------------------------------------
// The oracle: random small MIPs with knapsack rows over their binaries.

struct Point {
  std::vector<double> x;
  double lo[2], hi[2];
};

TEST(CoverProbeRow, DerivationsHoldAtEveryFeasiblePoint) {
  int derived = 0, models = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 g(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    enumtest::Model M = enumtest::random_model(g);
    M.cutoff = 1e75;
    std::vector<int> bins;
    for (int j = 0; j < M.n; ++j)
      if (M.ctype[j] == 'B') bins.push_back(j);
    if (bins.size() < 2) continue;
    // One to three knapsack rows over the binaries, some with a general
    // column, each sense.
    for (int r = uni(1, 3); r > 0; --r) {
      std::vector<double> a(M.n, 0.0);
      double sum = 0;
      for (int j : bins)
        if (uni(0, 3)) a[j] = uni(1, 6) * (uni(0, 4) ? 1 : -1), sum += std::fabs(a[j]);
      if (uni(0, 2) == 0) a[uni(0, M.n - 1)] = uni(-2, 2);
      const char s = "LLGE"[uni(0, 3)];
      double b = std::floor(sum / 2);
      if (s == 'G') {
        for (double &v : a) v = -v;
        b = -b;
      }
      M.a.push_back(a), M.sense.push_back(s), M.rhs.push_back(b), ++M.m;
    }
    enumtest::Checker ck(M);
    std::vector<Point> pts;
    ck.each_feasible(M.lb, M.ub, [&](const std::vector<double> &x, const double *lo, const double *hi) {
      pts.push_back({x, {lo[0], lo[1]}, {hi[0], hi[1]}});
    });
    if (pts.empty()) continue;
    ++models;
    auto cont_index = [&](int j) {
      for (size_t k = 0; k < ck.conts.size(); ++k)
        if (ck.conts[k] == j) return static_cast<int>(k);
      return -1;
    };
    auto low = [&](const Point &p, int j) { return cont_index(j) < 0 ? p.x[j] : p.lo[cont_index(j)]; };
    auto high = [&](const Point &p, int j) { return cont_index(j) < 0 ? p.x[j] : p.hi[cont_index(j)]; };

    Tables T(std::string(M.ctype.begin(), M.ctype.end()), M.lb, M.ub, 0);
    // Cliques of two binary literals that no feasible point makes both true,
    // about half of them.
    for (size_t p = 0; p < bins.size(); ++p)
      for (size_t q = p + 1; q < bins.size(); ++q)
        for (int vp = 0; vp < 2; ++vp)
          for (int vq = 0; vq < 2; ++vq) {
            bool both = false;
            for (const Point &pt : pts) both |= pt.x[bins[p]] == vp && pt.x[bins[q]] == vq;
            if (!both && uni(0, 1))
              T.clique({vp ? plain(bins[p]) : compl_(bins[p]), vq ? plain(bins[q]) : compl_(bins[q])});
          }
    // Implications a binary's value proves on another column, sometimes
    // weakened, about half of them.
    for (int z : bins)
      for (int v = 0; v < 2; ++v)
        for (int y = 0; y < M.n; ++y) {
          if (y == z) continue;
          double mn = kBig, mx = -kBig;
          bool any = false;
          for (const Point &pt : pts)
            if (pt.x[z] == v) any = true, mn = std::min(mn, low(pt, y)), mx = std::max(mx, high(pt, y));
          if (!any) continue;
          if (mn > M.lb[y] + 1e-6 && mn < kBig && uni(0, 1)) T.impl({z, v, y, 'L', mn - (uni(0, 3) == 0 ? 0.5 : 0)});
          if (mx < M.ub[y] - 1e-6 && mx > -kBig && uni(0, 1)) T.impl({z, v, y, 'U', mx + (uni(0, 3) == 0 ? 0.5 : 0)});
        }
    const size_t given = T.entries().size();
    int64_t fixed = 0, tightened = 0;
    for (int i = 0; i < M.m; ++i) {
      std::vector<std::pair<int, double>> row;
      for (int j = 0; j < M.n; ++j)
        if (M.a[i][j] != 0) row.push_back({j, M.a[i][j]});
      ASSERT_EQ(probe(T, row, M.sense[i], M.rhs[i], &fixed, &tightened), 0) << "seed " << seed;
    }
    enumtest::Model after = M;
    after.lb = T.lb, after.ub = T.ub;
    enumtest::check_sound(M, after, 0, seed, "cover probing");
    const std::vector<Impl> all = T.entries();
    for (size_t e = given; e < all.size(); ++e) {
      auto [z, v, y, s, b] = all[e];
      for (const Point &pt : pts) {
        if (pt.x[z] != v) continue;
        if (s == 'L') ASSERT_GE(low(pt, y), b - 1e-7) << "seed " << seed << ": " << z << "=" << v << " => " << y;
        else ASSERT_LE(high(pt, y), b + 1e-7) << "seed " << seed << ": " << z << "=" << v << " => " << y;
      }
    }
    derived += (fixed + tightened > 0) + static_cast<int>(all.size() - given);
  }
  EXPECT_GT(models, 50);
  EXPECT_GT(derived, 20) << models << " models";  // the oracle saw the rows derive things
}

// ---------------------------------------------------------------------------
// Common implications of a disjunction.

struct DisjCase {
  const char *what;
  std::string types;
  std::vector<double> lb, ub;
  std::vector<std::vector<int32_t>> cliques;
  std::vector<Impl> impls;
  std::vector<int32_t> cols;
  std::vector<double> values;
  std::string kinds;
  int check;
  std::vector<double> lb_after, ub_after;
};

TEST(CommonImplications, Table) {
  const std::vector<DisjCase> cases = {
      {"a single literal x at 1 fixes x", "BB", {0, 0}, {1, 1}, {}, {}, {0}, {1}, "1", 0, {1, 0}, {1, 1}},
      {"(x at 1) or (y at 1), both in a clique with z at 1: z = 0", "BBB", {0, 0, 0}, {1, 1, 1},
       {{plain(0), plain(2)}, {plain(1), plain(2)}}, {}, {0, 1}, {1, 1}, "11", 0, {0, 0, 0}, {1, 1, 0}},
      {"without the second clique nothing", "BBB", {0, 0, 0}, {1, 1, 1}, {{plain(0), plain(2)}}, {}, {0, 1},
       {1, 1}, "11", 0, {0, 0, 0}, {1, 1, 1}},
      {"(x >= 3) or (x >= 5) on a general x: x >= 3", "I", {0}, {10}, {}, {}, {0, 0}, {3, 5}, "GG", 0, {3}, {10}},
      {"(x <= 4) or (x <= 6): x <= 6", "I", {0}, {10}, {}, {}, {0, 0}, {4, 6}, "LL", 0, {0}, {6}},
      {"implications of both binary literals: the weaker bound", "BBI", {0, 0, 0}, {1, 1, 10}, {},
       {{0, 1, 2, 'L', 4.0}, {1, 0, 2, 'L', 2.0}}, {0, 1}, {1, 0}, "10", 0, {0, 0, 2}, {1, 1, 10}},
      {"a bound that contradicts a binary's implication makes it false", "BI", {0, 0}, {1, 10}, {},
       {{0, 1, 1, 'U', 2.0}}, {1}, {5}, "G", 0, {0, 5}, {0, 10}},
      {"without the check flag a literal that holds still reaches its cliques", "BBB", {1, 0, 0}, {1, 1, 1},
       {{plain(0), plain(2)}, {plain(1), plain(2)}}, {}, {0, 1}, {1, 1}, "11", 0, {1, 0, 0}, {1, 1, 0}},
      {"with the check flag it stops the call", "BBB", {1, 0, 0}, {1, 1, 1},
       {{plain(0), plain(2)}, {plain(1), plain(2)}}, {}, {0, 1}, {1, 1}, "11", 1, {1, 0, 0}, {1, 1, 1}},
      {"a literal implying nothing ends the walk", "BBB", {0, 0, 1}, {1, 1, 1}, {{plain(0), plain(1)}}, {},
       {0, 2}, {1, 1}, "11", 0, {0, 0, 1}, {1, 1, 1}},
  };
  for (const DisjCase &c : cases) {
    SCOPED_TRACE(c.what);
    Tables T(c.types, c.lb, c.ub);
    for (const auto &q : c.cliques) T.clique(q);
    for (const Impl &e : c.impls) T.impl(e);
    const CoverProbeTables t = T.view();
    // Caller's count arrays, to see them left zero.
    const size_t n = c.types.size();
    std::vector<int32_t> ll(n), ul(n), lc(n, 0), uc(n, 0);
    std::vector<double> lv(n), uv(n);
    DisjunctionWork w{ll.data(), ul.data(), lc.data(), uc.data(), lv.data(), uv.data()};
    int64_t fixed = -1, tightened = -1;
    ASSERT_EQ(cprobe_common_implications(nullptr, &t, static_cast<int32_t>(c.cols.size()), c.cols.data(),
                                         c.values.data(), c.kinds.data(), c.check, &w, &fixed, &tightened),
              0);
    EXPECT_EQ(T.lb, c.lb_after);
    EXPECT_EQ(T.ub, c.ub_after);
    EXPECT_EQ(lc, std::vector<int32_t>(n, 0));
    EXPECT_EQ(uc, std::vector<int32_t>(n, 0));
    // Without caller arrays the same.
    Tables U(c.types, c.lb, c.ub);
    for (const auto &q : c.cliques) U.clique(q);
    for (const Impl &e : c.impls) U.impl(e);
    const CoverProbeTables u = U.view();
    ASSERT_EQ(cprobe_common_implications(nullptr, &u, static_cast<int32_t>(c.cols.size()), c.cols.data(),
                                         c.values.data(), c.kinds.data(), c.check, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(U.lb, c.lb_after);
    EXPECT_EQ(U.ub, c.ub_after);
  }
  Tables T("B", {0}, {1});
  const CoverProbeTables t = T.view();
  const int32_t col = 3;
  const double v = 1;
  EXPECT_EQ(cprobe_common_implications(nullptr, &t, 1, &col, &v, "1", 0, nullptr, nullptr, nullptr),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(cprobe_common_implications(nullptr, &t, 1, nullptr, &v, "1", 0, nullptr, nullptr, nullptr),
            ZRVERR_NULL_POINTER);
}

// Random binaries with wide, overlapping cliques and disjunctions of 2 to 6
// literals: the changes must be those every literal implies on its own (the
// literal itself and the other side of each of its cliques), so the walk
// over many literals of wide cliques, which skips members that can no longer
// advance, loses and invents nothing.
TEST(CommonImplications, WideCliquesGiveTheIntersectionOfEachLiteralsChanges) {
  std::mt19937 rng(108);
  int changed = 0;
  for (int seed = 0; seed < 60; ++seed) {
    const int32_t n = 120 + static_cast<int32_t>(rng() % 120);
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    for (int32_t j = 0; j < n; ++j) {
      const uint32_t r = rng() % 40;
      if (r == 0) lb[j] = 1.0;
      else if (r == 1) ub[j] = 0.0;
    }
    Tables T(std::string(n, 'B'), lb, ub);
    std::vector<std::vector<int32_t>> cliques;
    const int count = 10 + static_cast<int>(rng() % 30);
    for (int q = 0; q < count; ++q) {
      std::vector<int32_t> cols(n);
      for (int32_t j = 0; j < n; ++j) cols[j] = j;
      std::shuffle(cols.begin(), cols.end(), rng);
      const int32_t size = 2 + static_cast<int32_t>(rng() % static_cast<uint32_t>(n / 2));
      std::vector<int32_t> lits;
      for (int32_t i = 0; i < size; ++i) lits.push_back(rng() % 5 ? plain(cols[i]) : compl_(cols[i]));
      T.clique(lits);
      cliques.push_back(lits);
    }
    const CoverProbeTables t = T.view();
    const int len = 2 + static_cast<int>(rng() % 5);
    std::vector<int32_t> cols;
    std::vector<double> values;
    std::string kinds;
    // Literals on members of one clique's side, so that they share much.
    while (static_cast<int>(cols.size()) < len) {
      const auto &q = cliques[rng() % cliques.size()];
      const int32_t lit = q[rng() % q.size()];
      const int32_t j = clique_literal_column(lit);
      if (std::find(cols.begin(), cols.end(), j) != cols.end()) continue;
      cols.push_back(j);
      values.push_back(clique_literal_plain(lit) ? 1.0 : 0.0);
      kinds += clique_literal_plain(lit) ? '1' : '0';
    }
    // Each literal's changes: +1 raises a lower bound to 1, -1 lowers an
    // upper bound to 0 (both bits may be set).
    std::vector<int> common(n, 3);
    for (int k = 0; k < len; ++k) {
      std::vector<int> mine(n, 0);
      const int32_t j = cols[k];
      const bool one = kinds[k] == '1';
      if (one && lb[j] < 0.5) mine[j] |= 1;
      if (!one && ub[j] > 0.5) mine[j] |= 2;
      for (const auto &q : cliques) {
        if (std::find(q.begin(), q.end(), one ? plain(j) : compl_(j)) == q.end()) continue;
        for (int32_t lit : q) {
          const int32_t c = clique_literal_column(lit);
          if (c == j) continue;
          if (clique_literal_plain(lit) && ub[c] > 0.5) mine[c] |= 2;
          if (!clique_literal_plain(lit) && lb[c] < 0.5) mine[c] |= 1;
        }
      }
      for (int32_t c = 0; c < n; ++c) common[c] &= mine[c];
    }
    std::vector<double> lb_want = lb, ub_want = ub;
    for (int32_t c = 0; c < n; ++c) {
      if (common[c] & 1) lb_want[c] = 1.0;
      if (common[c] & 2) ub_want[c] = 0.0;
      changed += common[c] != 0;
    }
    std::vector<int32_t> ll(n), ul(n), lc(n, 0), uc(n, 0);
    std::vector<double> lv(n), uv(n);
    DisjunctionWork w{ll.data(), ul.data(), lc.data(), uc.data(), lv.data(), uv.data()};
    ASSERT_EQ(cprobe_common_implications(nullptr, &t, len, cols.data(), values.data(), kinds.data(), 0, &w, nullptr,
                                         nullptr),
              0);
    ASSERT_EQ(T.lb, lb_want) << "seed " << seed;
    ASSERT_EQ(T.ub, ub_want) << "seed " << seed;
    ASSERT_EQ(lc, std::vector<int32_t>(n, 0));
    ASSERT_EQ(uc, std::vector<int32_t>(n, 0));
  }
  EXPECT_GT(changed, 30);  // the disjunctions did imply things
}

// ---------------------------------------------------------------------------
// The pass inside a solve: right answers at every probing level, the line
// at display 1 and never at display 0.

class CoverProbeSolve : public MipTest {
 protected:
  std::string results;
  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
  }
};

TEST_F(CoverProbeSolve, LineAtDisplayOneAndRightAnswers) {
  const char *model = "p0548";
  if (!load(model)) GTEST_SKIP() << "missing " << miplib3_file(model) << " (set ZARNO_TEST_DATA)";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  // On the model as given: presolve already derives what cover probing
  // would fix on p0548.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  const double opt = miplib3_optimum(model);
  bool seen = false;
  for (int probe : {-1, 0, 3})
    for (int display : {0, 1}) {
      SCOPED_TRACE("probe " + std::to_string(probe) + ", display " + std::to_string(display));
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PROBE, probe), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, display), 0);
      int st = 0;
      ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
      ASSERT_NE(copy, nullptr);
      results.clear();
      ASSERT_EQ(ZRVmipopt(env, copy), 0);
      double z = NAN;
      ZRVgetobjval(env, copy, &z);
      EXPECT_NEAR(z, opt, 1e-6 * (1 + std::fabs(opt)));
      const bool line = results.find("Cover probing fixed ") != std::string::npos;
      if (display == 0 || probe == -1) {
        EXPECT_FALSE(line) << results;
      }
      seen |= line;
      ZRVfreeprob(env, &copy);
    }
  EXPECT_TRUE(seen) << "cover probing derived nothing on " << model;
}

}  // namespace
