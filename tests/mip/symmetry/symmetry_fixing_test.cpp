// Fixing inside symmetric patterns: the blocks a row forces to a bound are
// chosen by the LP values, patterns whose blocks disagree on bounds are
// left alone, without an LP solution only the record's bounds move, and
// only bounded integral columns serve as the basis of a fixing. Random
// symmetric models checked by enumeration show that a fixing never loses
// the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "mip/branch/symmetry_fixing.h"
#include "mip/data/mip_data.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/run/solve_record.h"
#include "mip/symmetry/automorphism_search.h"
#include "mip/symmetry/generator_patterns.h"
#include "runtime/errors.h"

namespace {

using Terms = std::vector<std::pair<int, double>>;

struct RowSpec {
  Terms terms;
  char sense;
  double rhs;
};

struct Model {
  std::string types;
  std::vector<double> lb, ub, obj;
  std::vector<RowSpec> rows;
};

// Patterns of k blocks of m columns, installed through the pattern store.
struct TestSet {
  struct Entry {
    int k, m;
    std::vector<int> cols;
  };
  std::vector<Entry> patterns;
  void add(int k, int m, const std::vector<int> &cols) { patterns.push_back({k, m, cols}); }
  const SymmPatternSet *get(Environment *env, Problem *lp) {
    SymmPatternNode *head = nullptr, **tail = &head;
    int64_t slots = 0;
    for (const Entry &p : patterns) {
      EXPECT_EQ(symm_pattern_list_append(&tail, 0, p.k, p.m, p.cols.data()), 0);
      slots += int64_t(p.k) * p.m;
    }
    EXPECT_EQ(symm_pattern_set_build(env, lp, head, int32_t(patterns.size()), slots), 0);
    symm_pattern_list_free(&head);
    return lp->mip ? lp->mip->symmetry : nullptr;
  }
};

constexpr double kNone = std::numeric_limits<double>::infinity();

// The smallest objective over the integer points within [lb, ub] that
// satisfy the rows (kNone when there is none).
double enumerate(const Model &md, const std::vector<double> &lb, const std::vector<double> &ub) {
  const int n = int(md.obj.size());
  std::vector<int> v(n);
  for (int j = 0; j < n; ++j) {
    if (lb[j] > ub[j]) return kNone;
    v[j] = int(std::lround(lb[j]));
  }
  double best = kNone;
  for (;;) {
    bool ok = true;
    for (const RowSpec &r : md.rows) {
      double a = 0;
      for (auto [j, c] : r.terms) a += c * v[j];
      ok = r.sense == 'L' ? a <= r.rhs + 1e-9 : r.sense == 'G' ? a >= r.rhs - 1e-9 : std::fabs(a - r.rhs) <= 1e-9;
      if (!ok) break;
    }
    if (ok) {
      double o = 0;
      for (int j = 0; j < n; ++j) o += md.obj[j] * v[j];
      best = std::min(best, o);
    }
    int j = 0;
    while (j < n && v[j] == int(std::lround(ub[j]))) v[j] = int(std::lround(lb[j])), ++j;
    if (j == n) break;
    ++v[j];
  }
  return best;
}

class SymmetryFixing : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;

  void build(Model md) {
    if (ZRVgetnumcols(env, lp) > 0) {
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "p");
      ASSERT_NE(lp, nullptr);
    }
    const int n = int(md.obj.size());
    ASSERT_EQ(ZRVnewcols(env, lp, n, md.obj.data(), md.lb.data(), md.ub.data(), nullptr, nullptr), 0);
    std::vector<int> idx(n);
    for (int j = 0; j < n; ++j) idx[j] = j;
    ASSERT_EQ(ZRVchgctype(env, lp, n, idx.data(), md.types.data()), 0);
    for (const RowSpec &r : md.rows) add_row(r.terms, r.sense, r.rhs);
    make_node_search_records(env, lp);
    rec = lp->mip->solve;
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->glob_lb, nullptr);
  }
  std::vector<double> record_lb() const { return {rec->glob_lb, rec->glob_lb + lp->data->ncols}; }
  std::vector<double> record_ub() const { return {rec->glob_ub, rec->glob_ub + lp->data->ncols}; }
  std::vector<double> node_bounds(bool upper) {
    const int n = lp->data->ncols;
    std::vector<double> out(n);
    EXPECT_EQ(upper ? ZRVgetub(env, lp->node, out.data(), 0, n - 1) : ZRVgetlb(env, lp->node, out.data(), 0, n - 1),
              0);
    return out;
  }
};

Model four_binaries(char sense, double rhs) {
  return {"BBBB", {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, sense, rhs}}};
}

// x1 + x2 + x3 + x4 <= 1 allows one block off 0: the three smallest LP
// values go to 0. >= 3 keeps at most one block off 1: the three largest go
// to 1. The node LP receives the same bounds.
TEST_F(SymmetryFixing, RowForcesBlocksChosenByLpValues) {
  struct Case {
    char sense;
    double rhs;
    std::vector<double> x, lb, ub;
  };
  const Case cases[] = {
      {'L', 1, {0.4, 0.3, 0.2, 0.1}, {0, 0, 0, 0}, {1, 0, 0, 0}},
      {'G', 3, {0.1, 0.4, 0.2, 0.3}, {0, 1, 1, 1}, {1, 1, 1, 1}},
      {'E', 3, {0.9, 0.2, 0.8, 0.7}, {1, 0, 1, 1}, {1, 0, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(1, c.sense));
    build(four_binaries(c.sense, c.rhs));
    TestSet ts;
    ts.add(4, 1, {0, 1, 2, 3});
    int64_t fixed = -1;
    ASSERT_EQ(symm_pattern_fixing(env, lp, rec, ts.get(env, lp), c.x.data(), &fixed), 0);
    EXPECT_EQ(fixed, c.sense == 'E' ? 4 : 3);
    EXPECT_EQ(record_lb(), c.lb);
    EXPECT_EQ(record_ub(), c.ub);
    EXPECT_EQ(node_bounds(false), c.lb);
    EXPECT_EQ(node_bounds(true), c.ub);
  }
}

// Without an LP solution the last blocks in pattern order are fixed in the
// record, and the node LP keeps its bounds.
TEST_F(SymmetryFixing, WithoutLpSolutionOnlyTheRecordChanges) {
  build(four_binaries('L', 1));
  TestSet ts;
  ts.add(4, 1, {0, 1, 2, 3});
  int64_t fixed = 0;
  ASSERT_EQ(symm_pattern_fixing(env, lp, rec, ts.get(env, lp), nullptr, &fixed), 0);
  EXPECT_EQ(fixed, 3);
  EXPECT_EQ(record_ub(), (std::vector<double>{1, 0, 0, 0}));
  EXPECT_EQ(node_bounds(true), (std::vector<double>{1, 1, 1, 1}));
}

// A pattern whose blocks disagree on a bound is skipped whole; an empty set
// does nothing.
TEST_F(SymmetryFixing, PatternWithDifferingBoundsIsSkipped) {
  build(four_binaries('L', 1));
  rec->glob_ub[2] = 0;
  TestSet ts;
  ts.add(4, 1, {0, 1, 2, 3});
  const double x[] = {0.4, 0.3, 0.0, 0.1};
  int64_t fixed = -1;
  ASSERT_EQ(symm_pattern_fixing(env, lp, rec, ts.get(env, lp), x, &fixed), 0);
  EXPECT_EQ(fixed, 0);
  EXPECT_EQ(record_ub(), (std::vector<double>{1, 1, 0, 1}));
  TestSet empty;
  EXPECT_EQ(symm_pattern_fixing(env, lp, rec, empty.get(env, lp), x, &fixed), 0);
  EXPECT_EQ(symm_pattern_fixing(env, lp, rec, nullptr, x, &fixed), 0);
  EXPECT_EQ(fixed, 0);
}

// Only a bounded binary or integer column can be the basis of a fixing.
TEST_F(SymmetryFixing, OnlyBoundedIntegralColumnsAreFixed) {
  struct Case {
    char type;
    double ub;
    int64_t fixed;
  };
  const Case cases[] = {{'B', 1, 3}, {'I', 3, 3}, {'C', 1, 0}, {'I', 1e20, 0}, {'C', 1e20, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + std::to_string(c.ub));
    Model md = four_binaries('L', 1);
    md.types.assign(4, c.type);
    md.ub.assign(4, c.ub);
    build(md);
    TestSet ts;
    ts.add(4, 1, {0, 1, 2, 3});
    int64_t fixed = -1;
    ASSERT_EQ(symm_pattern_fixing(env, lp, rec, ts.get(env, lp), nullptr, &fixed), 0);
    EXPECT_EQ(fixed, c.fixed);
  }
}

// Blocks (x_b, y_b), rows x_b + y_0 + y_1 + y_2 <= 1 for each b. The row of
// x_0 holds x only in block 0, so it bounds no x block: all three x may be 1
// (the optimum, -3). The y elements meet every row in every block: two of
// them go to 0.
TEST_F(SymmetryFixing, RowHoldingAnElementOfOneBlockOnlyIsNoBasis) {
  Model md{"BBBBBB", std::vector<double>(6, 0), std::vector<double>(6, 1), {-1, 0, -1, 0, -1, 0}, {}};
  for (int b = 0; b < 3; ++b) md.rows.push_back({{{2 * b, 1}, {1, 1}, {3, 1}, {5, 1}}, 'L', 1});
  build(md);
  TestSet ts;
  ts.add(3, 2, {0, 1, 2, 3, 4, 5});
  int64_t fixed = 0;
  ASSERT_EQ(symm_pattern_fixing(env, lp, rec, ts.get(env, lp), nullptr, &fixed), 0);
  EXPECT_EQ(fixed, 2);
  EXPECT_EQ(record_ub(), (std::vector<double>{1, 1, 1, 0, 1, 0}));
  EXPECT_EQ(enumerate(md, record_lb(), record_ub()), -3);
}

// Every failed allocation gives ZRVERR_NO_MEMORY with the bounds unchanged.
TEST_F(SymmetryFixing, AllocationFailureChangesNothing) {
  build(four_binaries('L', 1));
  TestSet ts;
  ts.add(4, 1, {0, 1, 2, 3});
  const double x[] = {0.4, 0.3, 0.2, 0.1};
  const SymmPatternSet *set = ts.get(env, lp);
  FailAllocation f(1);
  EXPECT_EQ(symm_pattern_fixing(env, lp, rec, set, x, nullptr), ZRVERR_NO_MEMORY);
  EXPECT_TRUE(f.fired());
  EXPECT_EQ(record_ub(), (std::vector<double>{1, 1, 1, 1}));
}

// A random model of B blocks of E columns (column b * E + e) whose blocks
// are interchangeable by construction: rows that hold one element of every
// block with one coefficient, rows repeated in every block, and rows that
// hold an element of their own block and another element of every block.
Model random_block_model(std::mt19937 &rng, int B, int E) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const double coefs[] = {-2, -1, 1, 2};
  const char senses[] = {'L', 'G', 'E'};
  Model md;
  std::vector<int> top(E);
  std::vector<double> eobj(E);
  std::string etype;
  for (int e = 0; e < E; ++e) {
    top[e] = pick(0, 2) ? 1 : 2;
    etype += top[e] == 1 && pick(0, 1) ? 'B' : 'I';
    eobj[e] = pick(-3, 3);
  }
  for (int b = 0; b < B; ++b)
    for (int e = 0; e < E; ++e) {
      md.types += etype[e];
      md.lb.push_back(0);
      md.ub.push_back(top[e]);
      md.obj.push_back(eobj[e]);
    }
  for (int k = pick(1, 2); k > 0; --k) {
    Terms t;
    double lo = 0, hi = 0;
    for (int e = 0; e < E; ++e) {
      if (E > 1 && !pick(0, 1)) continue;
      const double a = coefs[pick(0, 3)];
      for (int b = 0; b < B; ++b) t.push_back({b * E + e, a});
      (a > 0 ? hi : lo) += B * a * top[e];
    }
    if (!t.empty()) md.rows.push_back({t, senses[pick(0, 2)], double(pick(int(lo), int(hi)))});
  }
  if (pick(0, 1)) {
    std::vector<double> a(E);
    for (double &v : a) v = coefs[pick(0, 3)];
    const char s = senses[pick(0, 1)];
    double lo = 0, hi = 0;
    for (int e = 0; e < E; ++e) (a[e] > 0 ? hi : lo) += a[e] * top[e];
    const double rhs = pick(int(lo), int(hi));
    for (int b = 0; b < B; ++b) {
      Terms t;
      for (int e = 0; e < E; ++e) t.push_back({b * E + e, a[e]});
      md.rows.push_back({t, s, rhs});
    }
  }
  if (E == 2 && pick(0, 1)) {
    const int own = pick(0, 1), all = 1 - own;
    const double a = coefs[pick(0, 3)], c = coefs[pick(0, 3)];
    const double rhs = pick(-2, 3);
    for (int b = 0; b < B; ++b) {
      Terms t{{b * E + own, a}};
      for (int q = 0; q < B; ++q) t.push_back({q * E + all, c});
      md.rows.push_back({t, 'L', rhs});
    }
  }
  return md;
}

// Whatever the LP values, the optimum over the fixed bounds equals the
// optimum over the bounds before.
TEST_F(SymmetryFixing, FixingNeverLosesTheOptimum) {
  std::mt19937 rng(20261230);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int fixing_cases = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int B = pick(2, 4), E = pick(1, 2), n = B * E;
    const Model md = random_block_model(rng, B, E);
    build(md);
    if (HasFatalFailure()) return;

    // The pattern in a random block order and element order, and sometimes
    // a second one over some of the blocks.
    std::vector<int> border(B), eorder(E);
    for (int b = 0; b < B; ++b) border[b] = b;
    for (int e = 0; e < E; ++e) eorder[e] = e;
    std::shuffle(border.begin(), border.end(), rng);
    std::shuffle(eorder.begin(), eorder.end(), rng);
    TestSet ts;
    auto add_pattern = [&](int k) {
      std::vector<int> cols;
      for (int b = 0; b < k; ++b)
        for (int e = 0; e < E; ++e) cols.push_back(border[b] * E + eorder[e]);
      ts.add(k, E, cols);
    };
    add_pattern(B);
    if (B > 2 && pick(0, 1)) {
      std::shuffle(border.begin(), border.end(), rng);
      add_pattern(pick(2, B - 1));
    }
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) x[j] = pick(0, 2) ? md.ub[j] * pick(0, 10) / 10.0 : md.ub[j] * pick(0, 1);
    const bool with_x = pick(0, 1);

    // Sometimes one column starts fixed in the record: its blocks then
    // differ from the others.
    if (pick(0, 3) == 0) {
      const int j = pick(0, n - 1);
      rec->glob_ub[j] = rec->glob_lb[j];
    }
    const double before = enumerate(md, record_lb(), record_ub());
    int64_t fixed = 0;
    ASSERT_EQ(symm_pattern_fixing(env, lp, rec, ts.get(env, lp), with_x ? x.data() : nullptr, &fixed), 0);
    const std::vector<double> lb = record_lb(), ub = record_ub();
    for (int j = 0; j < n; ++j) {
      ASSERT_GE(lb[j], md.lb[j]);
      ASSERT_LE(ub[j], md.ub[j]);
      ASSERT_LE(lb[j], ub[j]);
    }
    if (fixed > 0) ++fixing_cases;
    if (before < kNone) {
      EXPECT_EQ(enumerate(md, lb, ub), before) << "fixed " << fixed;
    }
  }
  EXPECT_GT(fixing_cases, 50) << "the models should give the fixing work";
}

// The rows as a set of (sense, rhs, sorted terms) after mapping every
// column j to sigma[j].
std::set<std::tuple<char, double, Terms>> mapped_rows(const Model &md, const std::vector<int> &sigma) {
  std::set<std::tuple<char, double, Terms>> out;
  for (const RowSpec &r : md.rows) {
    Terms t;
    for (auto [j, a] : r.terms) t.push_back({sigma[j], a});
    std::sort(t.begin(), t.end());
    out.insert({r.sense, r.rhs, t});
  }
  return out;
}

// Generators that permute the blocks of a random block model (a random
// exchange of two blocks, a random cycle of blocks, a product of two
// exchanges) give patterns whose neighbouring blocks exchange to a symmetry
// of the model, and fixing in them keeps the optimum.
TEST_F(SymmetryFixing, PatternsFromBlockPermutationsAreSymmetriesAndFixSafely) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int pattern_cases = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const int B = pick(3, 5), E = pick(1, 2), n = B * E;
    const Model md = random_block_model(rng, B, E);
    build(md);
    if (HasFatalFailure()) return;
    // Block permutations as column cycle lists.
    std::vector<std::vector<int64_t>> gens;
    for (int g = pick(1, 3); g > 0; --g) {
      std::vector<int> blocks(B);
      for (int b = 0; b < B; ++b) blocks[b] = b;
      std::shuffle(blocks.begin(), blocks.end(), rng);
      const int kind = pick(0, 2);
      std::vector<std::vector<int>> cycles;
      if (kind == 0 || B < 4) cycles.push_back({blocks[0], blocks[1]});
      else if (kind == 1) cycles.push_back(std::vector<int>(blocks.begin(), blocks.begin() + pick(3, B)));
      else cycles = {{blocks[0], blocks[1]}, {blocks[2], blocks[3]}};
      std::vector<int64_t> list;
      for (int e = 0; e < E; ++e)
        for (const auto &c : cycles) {
          for (int b : c) list.push_back(b * E + e);
          list.push_back(c[0] * E + e);
        }
      gens.push_back(list);
    }
    std::vector<int64_t *> ptr;
    std::vector<int64_t> len, level(gens.size(), 0);
    for (auto &g : gens) ptr.push_back(g.data()), len.push_back(int64_t(g.size()));
    SymmetrySearch search{};
    search.generator_count = int64_t(gens.size());
    search.gen = ptr.data();
    search.gen_len = len.data();
    search.gen_level = level.data();
    ASSERT_EQ(symm_build_patterns(&search, env, lp, rec->glob_lb, rec->glob_ub, pick(0, 1)), 0);
    const SymmPatternSet *set = lp->mip->symmetry;
    std::vector<int> identity(n);
    for (int j = 0; j < n; ++j) identity[j] = j;
    const auto rows = mapped_rows(md, identity);
    for (int p = 0; set && p < set->pattern_count; ++p) {
      const int k = set->block_count[p], m = set->block_size[p];
      const int32_t *cols = set->slots + set->pattern_start[p];
      for (int b = 0; b + 1 < k; ++b) {
        std::vector<int> sigma = identity;
        for (int q = 0; q < m; ++q) std::swap(sigma[cols[b * m + q]], sigma[cols[(b + 1) * m + q]]);
        for (int j = 0; j < n; ++j) ASSERT_EQ(md.obj[sigma[j]], md.obj[j]) << "pattern " << p;
        ASSERT_EQ(mapped_rows(md, sigma), rows) << "pattern " << p << " blocks " << b;
      }
    }
    if (set) ++pattern_cases;
    const double before = enumerate(md, record_lb(), record_ub());
    ASSERT_EQ(symm_pattern_fixing(env, lp, rec, set, nullptr, nullptr), 0);
    if (before < kNone) {
      EXPECT_EQ(enumerate(md, record_lb(), record_ub()), before);
    }
  }
  EXPECT_GT(pattern_cases, 100);
}

}  // namespace
