// Knapsack cover procedures and generators, checked against facts outside
// the code: every inequality returned must hold at every 0/1 point of its
// knapsack (enumerated), and must cut off the point it was asked about.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "hand_kernel.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/knapsack_cover.h"
#include "runtime/param_access.h"

namespace {

struct Knapsack {
  std::vector<double> w;
  std::vector<int32_t> comp;  // complement flags (empty: none)
  double cap;
  std::vector<double> x;      // column values; item k is column k
};

std::vector<HandColumn> binaries(const std::vector<double> &x) {
  std::vector<HandColumn> cols;
  for (double v : x) cols.push_back({0, 1, 'B', -1, v});
  return cols;
}

struct Result {
  std::vector<int32_t> col;
  std::vector<double> coef;
  double rhs = 0;
  int32_t count = 0;
};

// Checks sum coef x <= rhs at every 0/1 point of the knapsack and returns
// the largest excess (<= 1e-9 when valid).
double worst_excess(const Knapsack &k, const Result &r) {
  const int32_t n = int32_t(k.w.size());
  double worst = -1e30;
  for (uint32_t p = 0; p < (1u << n); ++p) {
    double load = 0, lhs = 0;
    for (int32_t j = 0; j < n; ++j) {
      const double v = (p >> j) & 1u;
      const bool c = !k.comp.empty() && k.comp[j];
      load += k.w[j] * (c ? 1 - v : v);
    }
    if (load > k.cap + 1e-9) continue;
    for (int32_t e = 0; e < r.count; ++e) lhs += r.coef[e] * double((p >> r.col[e]) & 1u);
    worst = std::max(worst, lhs - r.rhs);
  }
  return worst;
}

double violation_at(const Knapsack &k, const Result &r) {
  double lhs = 0;
  for (int32_t e = 0; e < r.count; ++e) lhs += r.coef[e] * k.x[r.col[e]];
  return lhs - r.rhs;
}

enum class Proc { Standard, Greedy2, Greedy4, ExactOnly };

class KnapsackCoverTest : public MipTest {
 protected:
  // Runs a procedure on the knapsack over a hand kernel of its columns.
  Result run(const Knapsack &k, Proc proc, int32_t limit = 0, int32_t *exact = nullptr,
             const std::vector<double> &key = {}) {
    HandKernel hand(binaries(k.x));
    const int32_t n = int32_t(k.w.size());
    std::vector<int32_t> cols(n), comp = k.comp;
    for (int32_t j = 0; j < n; ++j) cols[j] = j;
    if (comp.empty()) comp.assign(n, 0);
    const KnapsackItems ks{n, cols.data(), k.w.data(), comp.data(), k.cap};
    Result r;
    r.col.assign(n, -1);
    r.coef.assign(n, 0);
    KnapsackCut out{0, 0, r.col.data(), r.coef.data()};
    TickCounter ticks{0, 0};
    const double *keys = key.empty() ? nullptr : key.data();
    int32_t ex = 0;
    int st = 0;
    switch (proc) {
      case Proc::Standard: st = knapsack_cover_separate(hand.get(), &ks, k.x.data(), keys, &out, &ticks); break;
      case Proc::Greedy2:
        st = knapsack_cover_greedy(env, hand.get(), &ks, 0.1, k.x.data(), keys, 2, limit, &out, &ex, &ticks);
        break;
      case Proc::Greedy4:
        st = knapsack_cover_greedy(env, hand.get(), &ks, 0.1, k.x.data(), keys, 4, limit, &out, &ex, &ticks);
        break;
      case Proc::ExactOnly:
        st = knapsack_cover_greedy(env, hand.get(), &ks, 0.1, k.x.data(), keys, 0, limit, &out, &ex, &ticks);
        break;
    }
    EXPECT_EQ(st, 0);
    if (exact) *exact = ex;
    r.count = out.count;
    r.rhs = out.rhs;
    r.col.resize(out.count);
    r.coef.resize(out.count);
    for (double c : r.coef) EXPECT_EQ(c, std::floor(c)) << "coefficients are integers";
    return r;
  }
};

struct OracleCase {
  const char *name;
  Knapsack k;
  Proc proc;
  int32_t limit;
  bool cut;          // a cut is expected
  double rhs;        // and its right-hand side (NaN: not checked)
  int32_t exact;     // the exact separation gave it (-1: not checked)
  std::map<int32_t, double> terms = {};  // its terms, worked out by hand (empty: not checked)
};

TEST_F(KnapsackCoverTest, EveryInequalityHoldsOnItsKnapsackAndCutsOffThePoint) {
  const double any = NAN;
  const std::vector<OracleCase> cases = {
      // The pack {1, 2} with the heavy item lifted to 3: x1 + x2 + 3 x0 <= 2.
      {"lifted pack", {{10, 3, 3}, {}, 8, {0.5, 0.5, 0.5}}, Proc::Standard, 0, true, 2, -1, {{0, 3}, {1, 1}, {2, 1}}},
      // Light items nearly 0: only the heavy item's own inequality x0 <= 0.
      {"single item", {{10, 3, 3}, {}, 8, {0.5, 0.01, 0.01}}, Proc::Standard, 0, true, 0, -1, {{0, 1}}},
      {"extended cover", {{6, 5, 5, 5, 2}, {}, 14, {0.9, 0.6, 0.6, 0.6, 0.3}}, Proc::Standard, 0, true, any, -1},
      // x0 at 1 is fixed: the pack x1 + x2 + x3 + x4 <= 1 over the room 5,
      // then x0 lifted back down with coefficient 3 - 1 (three of the others
      // fit in 12).
      {"down-lifting", {{7, 5, 4, 4, 3}, {}, 12, {1, 0.6, 0.6, 0.5, 0.2}}, Proc::Standard, 0, true, 3, -1,
       {{0, 2}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      // The zero items x3 and x4 are lifted up after x0 + x1 + x2 <= 2: with
      // x3 at 1 no other item fits, with x4 at 1 one does.
      {"up-lifting", {{4, 4, 4, 8, 6}, {}, 10, {0.9, 0.8, 0.8, 0, 0}}, Proc::Standard, 0, true, 2, -1,
       {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 1}}},
      {"complemented items", {{5, 4, 4, 3}, {1, 0, 1, 0}, 6, {0.3, 0.7, 0.4, 0.6}}, Proc::Standard, 0, true, any, -1},
      // A fixed item whose weight does not fit the remaining room stays fractional.
      {"fixed does not fit", {{9, 5, 5}, {}, 9, {1, 0.5, 0.5}}, Proc::Standard, 0, true, any, -1},
      {"point inside", {{5, 5, 5}, {}, 10, {0.6, 0.6, 0.6}}, Proc::Standard, 0, false, any, -1},
      // Cover {0, 1, 2}, x3 lifted to 1, x4 (at 0) to 0: x0 + x1 + x2 + x3 <= 2.
      {"exact lifting p=2", {{6, 5, 5, 4, 3}, {}, 12, {0.9, 0.8, 0.5, 0.4, 0}}, Proc::Greedy2, 0, true, 2, 0,
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {"exact lifting p=4, large", {{6, 5, 5, 4, 3}, {}, 12, {0.9, 0.8, 0.5, 0.4, 0}}, Proc::Greedy4, 3, true, any, 0},
      {"exact separation p=4", {{6, 5, 5, 4, 3, 2}, {}, 12, {0.9, 0.8, 0.5, 0.4, 0.3, 0.1}}, Proc::Greedy4, 8, true,
       any, 1},
      {"exact separation p=0", {{7, 6, 5, 4, 3, 2}, {}, 13, {0.8, 0.7, 0.6, 0.4, 0.3, 0.1}}, Proc::ExactOnly, 8,
       true, any, 1},
      // p = 0 without an item limit: the greedy cover is never used alone.
      {"p=0 without limit", {{6, 5, 5, 4, 3}, {}, 12, {0.9, 0.8, 0.5, 0.4, 0}}, Proc::ExactOnly, 0, false, any, 0},
      // Cover and fractional items number exactly 2: no exact separation.
      {"two items", {{6, 6}, {}, 10, {0.9, 0.9}}, Proc::ExactOnly, 8, false, any, 0},
  };
  for (const OracleCase &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t exact = -1;
    const Result r = run(c.k, c.proc, c.limit, &exact);
    if (!c.cut) {
      EXPECT_EQ(r.count, 0);
      continue;
    }
    ASSERT_GT(r.count, 0);
    EXPECT_LE(worst_excess(c.k, r), 1e-9);
    EXPECT_GT(violation_at(c.k, r), 1e-6);
    if (!std::isnan(c.rhs)) {
      EXPECT_EQ(r.rhs, c.rhs);
    }
    if (c.exact >= 0) {
      EXPECT_EQ(exact, c.exact);
    }
    if (!c.terms.empty()) {
      std::map<int32_t, double> got;
      for (int32_t e = 0; e < r.count; ++e) got[r.col[e]] += r.coef[e];
      expect_cut_terms(got, c.terms, r.rhs, c.rhs);
    }
  }
}

// Random small knapsacks and points: every cut of every procedure holds at
// every 0/1 point (the lifting rules are where sign and table faults show).
TEST_F(KnapsackCoverTest, RandomKnapsacksGiveOnlyValidCuts) {
  uint64_t state = 12345;
  auto draw = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return double((state >> 33) % 1000000) / 1e6;
  };
  int32_t cuts = 0;
  for (int32_t round = 0; round < 300; ++round) {
    Knapsack k;
    const int32_t n = 3 + int32_t(draw() * 8);
    double total = 0;
    for (int32_t j = 0; j < n; ++j) {
      k.w.push_back(1 + std::floor(draw() * 20));
      k.comp.push_back(draw() < 0.2 ? 1 : 0);
      total += k.w.back();
      const double u = draw();
      k.x.push_back(u < 0.15 ? 0 : u < 0.3 ? 1 : draw());
    }
    k.cap = std::floor(total * (0.3 + 0.5 * draw()));
    std::vector<double> key;
    if (round % 2)
      for (int32_t j = 0; j < n; ++j) key.push_back(draw() < 0.3 ? 0 : draw() - 0.5);
    for (Proc p : {Proc::Standard, Proc::Greedy2, Proc::Greedy4, Proc::ExactOnly}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " procedure " << int(p));
      const Result r = run(k, p, 6, nullptr, key);
      if (r.count == 0) continue;
      ++cuts;
      EXPECT_LE(worst_excess(k, r), 1e-9);
    }
  }
  EXPECT_GT(cuts, 50);
}

TEST_F(KnapsackCoverTest, MaximalSetsMatchAnEnumeration) {
  const std::vector<double> w = {7, 6, 5, 4, 3, 2};
  const double cap = 12;
  std::vector<uint32_t> masks(64);
  int64_t count = 0;
  TickCounter ticks{0, 0};
  ASSERT_EQ(knapsack_enumerate_maximal_sets(5, w.data(), 64, masks.data(), &count, &ticks, cap), 0);
  std::set<uint32_t> got(masks.begin(), masks.begin() + count), want;
  for (uint32_t p = 0; p < 64; ++p) {
    double load = 0;
    for (int j = 0; j < 6; ++j) load += ((p >> j) & 1u) ? w[j] : 0;
    if (load > cap) continue;
    bool maximal = true;
    for (int j = 0; j < 6; ++j)
      if (!((p >> j) & 1u) && load + w[j] <= cap) maximal = false;
    if (maximal) want.insert(p);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(int64_t(got.size()), count) << "no set twice";
  // A full list, an infinite weight, a single item.
  EXPECT_EQ(knapsack_enumerate_maximal_sets(5, w.data(), 2, masks.data(), &count, &ticks, cap), 1);
  const std::vector<double> inf = {5, 4, 1e75};
  EXPECT_EQ(knapsack_enumerate_maximal_sets(2, inf.data(), 64, masks.data(), &count, &ticks, cap), 3);
  EXPECT_EQ(knapsack_enumerate_maximal_sets(0, w.data(), 64, masks.data(), &count, &ticks, cap), 2);
}

TEST_F(KnapsackCoverTest, ExactSeparationCutsOffAPointOutsideThePolytope) {
  const Knapsack k{{7, 6, 5, 4, 3, 2}, {}, 12, {0.9, 0.8, 0.5, 0.4, 0.3, 0.2}};
  std::vector<double> coef(6);
  double rhs = 0;
  int32_t found = 0;
  TickCounter ticks{0, 0};
  const int32_t preind = kParamPreind.get(env);
  ASSERT_EQ(knapsack_cover_lp_separate(env, 6, k.w.data(), k.x.data(), coef.data(), &rhs, k.cap, 0.1, &found, &ticks),
            0);
  ASSERT_EQ(found, 1);
  Result r;
  for (int32_t j = 0; j < 6; ++j)
    if (coef[j] != 0) r.col.push_back(j), r.coef.push_back(coef[j]);
  r.count = int32_t(r.col.size());
  r.rhs = rhs;
  EXPECT_LE(worst_excess(k, r), 1e-9);
  EXPECT_GT(violation_at(k, r), 0);
  EXPECT_EQ(kParamPreind.get(env), preind) << "the user's value stays";
  // A point inside the polytope gives no cut; bad inputs their codes.
  const std::vector<double> inside = {0.2, 0.2, 0.2, 0.2, 0.2, 0.2};
  EXPECT_EQ(knapsack_cover_lp_separate(env, 6, k.w.data(), inside.data(), coef.data(), &rhs, k.cap, 0.1, &found,
                                       &ticks),
            0);
  EXPECT_EQ(found, 0);
  const std::vector<double> inf = {5, 4, 1e75};
  EXPECT_EQ(knapsack_cover_lp_separate(env, 3, inf.data(), inside.data(), coef.data(), &rhs, 8, 0.1, &found, &ticks),
            -2);
  EXPECT_EQ(knapsack_cover_lp_separate(env, 0, inf.data(), inside.data(), coef.data(), &rhs, 8, 0.1, &found, &ticks),
            -1);
  EXPECT_EQ(knapsack_cover_lp_separate(env, 33, inf.data(), inside.data(), coef.data(), &rhs, 8, 0.1, &found, &ticks),
            -1);
}

TEST_F(KnapsackCoverTest, BadInputGivesNoCutOrItsStatus) {
  const Knapsack k{{10, 3, 3}, {}, 8, {0.5, 0.5, 0.5}};
  HandKernel hand(binaries(k.x));
  std::vector<int32_t> cols = {0, 1, 2}, comp = {0, 0, 0}, oc(3);
  std::vector<double> oco(3);
  KnapsackItems ks{3, cols.data(), k.w.data(), comp.data(), k.cap};
  KnapsackCut out{7, 7, oc.data(), oco.data()};
  EXPECT_EQ(knapsack_cover_separate(nullptr, &ks, k.x.data(), nullptr, &out, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(out.count, 0);
  ks.capacity = -1;
  EXPECT_EQ(knapsack_cover_separate(hand.get(), &ks, k.x.data(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(out.count, 0);
  ks.capacity = 8;
  ks.count = kKnapsackMaxItems + 1;
  EXPECT_EQ(knapsack_cover_separate(hand.get(), &ks, k.x.data(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(out.count, 0);
  ks.count = 3;
  int32_t exact = 0;
  EXPECT_EQ(knapsack_cover_greedy(env, nullptr, &ks, 0.1, k.x.data(), nullptr, 2, 0, &out, &exact, nullptr),
            ZRVERR_NULL_POINTER);
  // The lifting table refuses more than its limit and keeps what it had.
  EXPECT_TRUE(knapsack_lift_table_reserve(hand.get(), 10));
  EXPECT_FALSE(knapsack_lift_table_reserve(hand.get(), kLiftTableMax + 1));
  EXPECT_GE(hand.get()->lift_capacity, 10);
}

// Once its work arrays are large enough the standard procedure allocates
// nothing; a failing allocation gives 1001 and no cut.
TEST_F(KnapsackCoverTest, StandardProcedureReusesTheKernelsArrays) {
  const Knapsack k{{7, 5, 4, 4, 3, 8}, {}, 12, {1, 0.6, 0.6, 0.5, 0.2, 0}};
  HandKernel hand(binaries(k.x));
  std::vector<int32_t> cols = {0, 1, 2, 3, 4, 5}, comp(6, 0), oc(6);
  std::vector<double> oco(6);
  const KnapsackItems ks{6, cols.data(), k.w.data(), comp.data(), k.cap};
  KnapsackCut out{0, 0, oc.data(), oco.data()};
  TickCounter ticks{0, 0};
  ASSERT_EQ(knapsack_cover_separate(hand.get(), &ks, k.x.data(), nullptr, &out, &ticks), 0);
  ASSERT_GT(out.count, 0);
  const int32_t count = out.count;
  const int64_t made = allocations_made([&] {
    EXPECT_EQ(knapsack_cover_separate(hand.get(), &ks, k.x.data(), nullptr, &out, &ticks), 0);
  });
  EXPECT_EQ(made, 0);
  EXPECT_EQ(out.count, count);
  EXPECT_GT(ticks.count, 0u) << "work is charged";

  HandKernel fresh(binaries(k.x));
  for (int64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    FailAllocation fail(nth);
    const int st = knapsack_cover_separate(fresh.get(), &ks, k.x.data(), nullptr, &out, &ticks);
    if (!fail.fired()) {
      EXPECT_EQ(st, 0);
      break;
    }
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << st;
    if (st) {
      EXPECT_EQ(out.count, 0);
    }
    cut_kernel_free_work(fresh.get());
  }
}

// The generators through the kernel's dispatcher on a hand kernel row.
class KnapsackGeneratorTest : public MipTest {};

TEST_F(KnapsackGeneratorTest, CodesOneAndTwoKeepViolatedCutsOfTheirType) {
  // 6 x0 + 5 x1 + 5 x2 + 4 x3 <= 12 at x = (0.9, 0.8, 0.5, 0.1).
  const std::vector<double> x = {0.9, 0.8, 0.5, 0.1};
  const std::vector<double> w = {6, 5, 5, 4};
  HandKernel hand(binaries(x), {{{0, 1, 2, 3}, w, 'L', 12}});
  CutKernelWork *k = hand.get();
  TickCounter ticks{0, 0};
  HeldRow base(k, &ticks), cut(k, &ticks);
  cut_row_add_kernel_row(base, k, 0, &ticks, 1.0);
  std::vector<double> node_lb(hand.lb(), hand.lb() + 5), node_ub(hand.ub(), hand.ub() + 5);
  k->node_lb = node_lb.data();
  k->node_ub = node_ub.data();
  const Knapsack knap{w, {}, 12, x};
  double first = 0;
  for (int32_t code : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    double divisor = 0, v = 0;
    ASSERT_EQ(cut_kernel_dispatch(env, nullptr, k, base, hand.x(), nullptr, 0.5, kCutTolDefault, nullptr, nullptr,
                                  code, cut, &divisor, &v),
              0);
    ASSERT_GT(cut_row_nnz(cut), 0);
    EXPECT_GE(v, 0.1 - 1e-10);
    Result r;
    for (const auto &[j, c] : cut.terms()) r.col.push_back(j), r.coef.push_back(c);
    r.count = int32_t(r.col.size());
    r.rhs = cut_row_rhs(cut);
    EXPECT_LE(worst_excess(knap, r), 1e-9);
    EXPECT_NEAR(v, violation_at(knap, r), 1e-9);
    EXPECT_EQ(cut_row_tag(cut), 1);
    if (code == 1) first = v;
  }
  EXPECT_EQ(cut_kernel_generator_type(1), 0) << "Covers";
  EXPECT_EQ(cut_kernel_generator_type(2), 11) << "LocalCovers";

  // A tolerance equal to the violation keeps the cut, one just above drops it.
  double divisor = 0, v = 0;
  ASSERT_EQ(cut_kernel_dispatch(env, nullptr, k, base, hand.x(), nullptr, 0.5, first, nullptr, nullptr, 1, cut,
                                &divisor, &v),
            0);
  EXPECT_EQ(v, first);
  EXPECT_GT(cut_row_nnz(cut), 0);
  ASSERT_EQ(cut_kernel_dispatch(env, nullptr, k, base, hand.x(), nullptr, 0.5, first + 1e-8, nullptr, nullptr, 1,
                                cut, &divisor, &v),
            0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(cut_row_nnz(cut), 0);

  // Without node bounds code 2 gives nothing.
  k->node_lb = k->node_ub = nullptr;
  ASSERT_EQ(cut_kernel_dispatch(env, nullptr, k, base, hand.x(), nullptr, 0.5, kCutTolDefault, nullptr, nullptr, 2,
                                cut, &divisor, &v),
            0);
  EXPECT_EQ(cut_row_nnz(cut), 0);
}

// Every allocation of a generator call, the exact separation's LP included,
// may fail: the answer is 0 or 1001, the output row empty on 1001.
TEST_F(KnapsackGeneratorTest, FailingAllocationsNeverCrash) {
  const std::vector<double> x = {0.9, 0.8, 0.5, 0.4, 0.3, 0.1};
  const std::vector<double> w = {6, 5, 5, 4, 3, 2};
  ASSERT_EQ(ZRVsetintparam(env, kParamKnapsackCoverMode.number, 4), 0);
  ASSERT_EQ(ZRVsetintparam(env, kParamKnapsackMarkSize.number, -8), 0);
  for (int64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    HandKernel hand(binaries(x), {{{0, 1, 2, 3, 4, 5}, w, 'L', 12}});
    CutKernelWork *k = hand.get();
    TickCounter ticks{0, 0};
    HeldRow base(k, &ticks), cut(k, &ticks);
    cut_row_add_kernel_row(base, k, 0, &ticks, 1.0);
    double divisor = 0, v = 0;
    FailAllocation fail(nth);
    const int st = cut_kernel_dispatch(env, nullptr, k, base, hand.x(), nullptr, 0.5, kCutTolDefault, nullptr,
                                       nullptr, 1, cut, &divisor, &v);
    const bool fired = fail.fired();
    mem_fail_after(0);
    if (!fired) {
      EXPECT_EQ(st, 0);
      EXPECT_GT(cut_row_nnz(cut), 0);
      break;
    }
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << st;
    if (st) {
      EXPECT_EQ(cut_row_nnz(cut), 0);
    }
  }
}

// Rows whose knapsack has fewer than two items, or that give no knapsack,
// give no cut.
TEST_F(KnapsackGeneratorTest, RowsWithoutAKnapsackGiveNoCut) {
  struct RowCase {
    const char *name;
    std::vector<HandColumn> cols;
    std::vector<double> a;
    double rhs;
  };
  const std::vector<RowCase> cases = {
      {"one binary", {{0, 1, 'B', -1, 0.7}, {0, 1, 'B', -1, 0.5}}, {2, 0}, 1},
      {"unbounded continuous", {{0, 1, 'B', -1, 0.7}, {0, 1, 'B', -1, 0.7}, {0, 1e20, 'C', -1, 0}}, {3, 3, -1}, 4},
      {"never violated", {{0, 1, 'B', -1, 0.9}, {0, 1, 'B', -1, 0.9}}, {1, 1}, 2},
  };
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> idx;
    for (size_t j = 0; j < c.a.size(); ++j) idx.push_back(int32_t(j));
    HandKernel hand(c.cols, {{idx, c.a, 'L', c.rhs}});
    CutKernelWork *k = hand.get();
    TickCounter ticks{0, 0};
    HeldRow base(k, &ticks), cut(k, &ticks);
    cut_row_add_kernel_row(base, k, 0, &ticks, 1.0);
    double divisor = 0, v = 1;
    ASSERT_EQ(cut_kernel_dispatch(env, nullptr, k, base, hand.x(), nullptr, 0.5, kCutTolDefault, nullptr, nullptr,
                                  1, cut, &divisor, &v),
              0);
    EXPECT_EQ(cut_row_nnz(cut), 0);
    EXPECT_EQ(v, 0);
  }
}

TEST_F(KnapsackGeneratorTest, ModesChooseTheProcedures) {
  // 9 x0 + 4 (x1 + x2 + x3) <= 8: x0 alone overfills the knapsack, which the
  // standard procedure lifts (3 x0 + x1 + x2 + x3 <= 2) and the greedy one
  // refuses. So the cover mode shows which procedures ran.
  const std::vector<double> x = {0.3, 0.6, 0.6, 0.6};
  const std::vector<double> w = {9, 4, 4, 4};
  HandKernel hand(binaries(x), {{{0, 1, 2, 3}, w, 'L', 8}});
  CutKernelWork *k = hand.get();
  TickCounter ticks{0, 0};
  HeldRow base(k, &ticks), cut(k, &ticks);
  cut_row_add_kernel_row(base, k, 0, &ticks, 1.0);
  const Knapsack knap{w, {}, 8, x};
  struct ModeCase {
    int32_t mode, size;
    bool cut;
  };
  for (const ModeCase &m : {ModeCase{0, 0, true}, ModeCase{1, -4, true}, ModeCase{2, 0, false},
                            ModeCase{4, -8, false}, ModeCase{3, 0, true}}) {
    SCOPED_TRACE(testing::Message() << "mode " << m.mode << " size " << m.size);
    ASSERT_EQ(ZRVsetintparam(env, kParamKnapsackCoverMode.number, m.mode), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamKnapsackMarkSize.number, m.size), 0);
    // A kernel reads the settings once; each mode stands for a new round.
    k->settings.read = 0;
    double divisor = 0, v = 0;
    ASSERT_EQ(cut_kernel_dispatch(env, nullptr, k, base, hand.x(), nullptr, 0.5, kCutTolDefault, nullptr, nullptr,
                                  1, cut, &divisor, &v),
              0);
    ASSERT_EQ(cut_row_nnz(cut) > 0, m.cut);
    if (!m.cut) continue;
    expect_cut_terms(cut.terms(), {{0, 3}, {1, 1}, {2, 1}, {3, 1}}, cut_row_rhs(cut), 2);
    Result r;
    for (const auto &[j, c] : cut.terms()) r.col.push_back(j), r.coef.push_back(c);
    r.count = int32_t(r.col.size());
    r.rhs = cut_row_rhs(cut);
    EXPECT_LE(worst_excess(knap, r), 1e-9);
    EXPECT_NEAR(v, 0.7, 1e-9);
  }
  // Code 2 runs the standard procedure whatever the mode.
  std::vector<double> node_lb(hand.lb(), hand.lb() + 5), node_ub(hand.ub(), hand.ub() + 5);
  k->node_lb = node_lb.data();
  k->node_ub = node_ub.data();
  double divisor = 0, v = 0;
  ASSERT_EQ(cut_kernel_dispatch(env, nullptr, k, base, hand.x(), nullptr, 0.5, kCutTolDefault, nullptr, nullptr, 2,
                                cut, &divisor, &v),
            0);
  EXPECT_GT(cut_row_nnz(cut), 0);
  k->node_lb = k->node_ub = nullptr;
}

}  // namespace
