// The basis header sort: the header in increasing variable order, every
// per-position record of a running simplex moved with its variable, and the
// work charged; the refactorization's rule for when it sorts.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/sort.h"
#include "tests/factor/lu_checks.h"

namespace {

// Per-position data that identify the basic variable v, so that after the
// sort each position can be checked against the variable standing there.
double x_of(int v) { return 10.0 * v + 0.5; }
double weight_of(int v) { return v + 0.25; }
int flag_of(int v) { return 3 * v + 1; }
double cost_of(int v) { return -v; }
double lb_of(int v) { return v - 1.0; }
double ub_of(int v) { return v + 100.0; }

// A header with hand-made records: marks at the listed positions, the other
// arrays filled from the variable at each position.
struct SortedRecords {
  int m;
  std::vector<int> header, marks, marked, pos_flags, perm;
  std::vector<double> x, weights, weights2, cost, lb, ub, scratch;
  LuDualWork dw;
  LuPrimalWork pw;
  LuProblem lp;

  SortedRecords(std::vector<int> h, std::vector<std::pair<int, int>> listed_marks)
      : m((int)h.size()), header(h), marks(m, 0), pos_flags(m), perm(m, -1), x(m), weights(m), weights2(m, 7.0),
        cost(m), lb(m), ub(m), scratch(m) {
    for (int p = 0; p < m; p++) {
      x[p] = x_of(h[p]);
      weights[p] = weight_of(h[p]);
      pos_flags[p] = flag_of(h[p]);
      cost[p] = cost_of(h[p]);
      lb[p] = lb_of(h[p]);
      ub[p] = ub_of(h[p]);
    }
    for (auto [p, mark] : listed_marks) {
      marks[p] = mark;
      marked.push_back(p);
    }
    dw.marks = marks.data();
    dw.marked = marked.data();
    dw.marked_count = (int)marked.size();
    dw.weights = weights.data();
    dw.weights2 = weights2.data();
    pw.pos_flags4 = pos_flags.data();
    lp.cols.m = m;
    lp.header = header.data();
    lp.x_basic = x.data();
    lp.cost_basic = cost.data();
    lp.lb_basic = lb.data();
    lp.ub_basic = ub.data();
    lp.dual = &dw;
    lp.primal = &pw;
  }
  // Every array holds, at each position, the data of the variable there.
  void expect_moved_with_header() const {
    for (int p = 0; p < m; p++) {
      const int v = header[p];
      EXPECT_EQ(x[p], x_of(v)) << "position " << p;
      EXPECT_EQ(weights[p], weight_of(v)) << "position " << p;
      EXPECT_EQ(pos_flags[p], flag_of(v)) << "position " << p;
      EXPECT_EQ(cost[p], cost_of(v)) << "position " << p;
      EXPECT_EQ(lb[p], lb_of(v)) << "position " << p;
      EXPECT_EQ(ub[p], ub_of(v)) << "position " << p;
    }
  }
};

// The sort's own charge on a header (the sorting routine's, not counted here).
uint64_t sort_charge(std::vector<int> h) {
  TickCounter c{0, 0};
  std::vector<int> perm(h.size());
  for (size_t i = 0; i < h.size(); i++) perm[i] = (int)i;
  sort_perm_by_int_asc((int64_t)h.size(), h.data(), perm.data(), &c);
  return c.count;
}

} // namespace

TEST(HeaderSort, RecordsMoveWithTheirVariables) {
  struct Case {
    const char *name;
    std::vector<int> header;
    std::vector<std::pair<int, int>> marks; // (position, mark) in list order
    int duals_current;
    std::vector<int> sorted, perm;
    std::vector<std::pair<int, int>> marks_after; // (position, mark) in list order
  };
  const Case cases[] = {
      {"already sorted", {2, 5, 9}, {{2, 32}}, 1, {2, 5, 9}, {0, 1, 2}, {{2, 32}}},
      {"two swapped", {5, 2, 9}, {}, 1, {2, 5, 9}, {1, 0, 2}, {}},
      // The mark of variable 5 (position 0) goes where 5 now stands.
      {"mark follows its variable", {5, 9, 2}, {{0, 32}}, 1, {2, 5, 9}, {2, 0, 1}, {{1, 32}}},
      // Two marks, the list kept in its order; stale duals change nothing here.
      {"list order kept", {7, 3, 8, 1}, {{3, 33}, {0, 32}}, 0, {1, 3, 7, 8}, {3, 1, 0, 2}, {{0, 33}, {2, 32}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SortedRecords r(c.header, c.marks);
    r.lp.duals_current = c.duals_current;
    TickCounter t{0, 0};
    lu_sort_basis_header(&r.lp, r.perm.data(), r.scratch.data(), &t);
    EXPECT_EQ(r.header, c.sorted);
    EXPECT_EQ(r.perm, c.perm);
    r.expect_moved_with_header();
    std::vector<int> expected_marks(r.m, 0), expected_list;
    for (auto [p, mark] : c.marks_after) {
      expected_marks[p] = mark;
      expected_list.push_back(p);
    }
    EXPECT_EQ(r.marks, expected_marks);
    EXPECT_EQ(r.marked, expected_list);
    EXPECT_EQ(r.dw.marked_count, (int)expected_list.size());
    EXPECT_EQ(r.weights2, std::vector<double>(r.m, 0.0)) << "the second weight array is cleared even when sorted";
    EXPECT_EQ(r.dw.weights2_zero, 1);
    EXPECT_EQ(r.lp.duals_current, c.duals_current);
    // Identity n; header and flags 4n + 2 each; five value arrays 5n + 2
    // each; the cleared array n; marks: the inverse n and 8 per mark.
    const uint64_t n = (uint64_t)r.m, k = c.marks.size();
    const uint64_t marks_charge = k ? n + 8 * k : 0;
    EXPECT_EQ(t.count, n + sort_charge(c.header) + 2 * (4 * n + 2) + 5 * (5 * n + 2) + n + marks_charge);
  }
}

TEST(HeaderSort, WithoutSimplexRecordsOnlyHeaderAndValuesMove) {
  SortedRecords r({5, 9, 2}, {{0, 32}});
  r.lp.dual = nullptr;
  r.lp.primal = nullptr;
  r.lp.cost_basic = r.lp.lb_basic = r.lp.ub_basic = nullptr;
  TickCounter t{0, 0};
  lu_sort_basis_header(&r.lp, r.perm.data(), r.scratch.data(), &t);
  EXPECT_EQ(r.header, (std::vector<int>{2, 5, 9}));
  for (int p = 0; p < r.m; p++) EXPECT_EQ(r.x[p], x_of(r.header[p]));
  EXPECT_EQ(r.weights, (std::vector<double>{weight_of(5), weight_of(9), weight_of(2)}));
  EXPECT_EQ(r.cost, (std::vector<double>{cost_of(5), cost_of(9), cost_of(2)}));
  EXPECT_EQ(r.marks, (std::vector<int>{32, 0, 0}));
  EXPECT_EQ(r.weights2, std::vector<double>(3, 7.0));
  EXPECT_EQ(t.count, 3 + sort_charge({5, 9, 2}) + (4 * 3 + 2) + (5 * 3 + 2));
}

// Three rows; column 0 in row 2, column 1 in row 0, column 2 in row 1 (a
// permutation matrix with values), slacks 3, 4, 5. The header [5, 1, 2]
// (slack of row 2, columns 1 and 2) is regular and sorts to [1, 2, 5].
TEST(HeaderSort, RefactorizationSortsByItsRule) {
  struct Rule {
    const char *name;
    int header_sort;
    int64_t iterations;
    bool position_listed;
    bool sorted;
  };
  // 0.1 x 3 + 50 = 50.3 iterations must have passed since the last sort.
  const Rule rules[] = {
      {"enough iterations", 0, 51, false, true},
      {"too few iterations", 0, 50, false, false},
      {"sorting off", -1, 1000, false, false},
      {"positions listed", 0, 1000, true, false},
  };
  const int builds[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (auto &b : builds) {
    for (const Rule &rule : rules) {
      SCOPED_TRACE(::testing::Message() << rule.name << " extended " << b[0] << " offsets32 " << b[1]);
      TestLp t;
      t.set(3, {{{2, 2.0}}, {{0, 3.0}}, {{1, 4.0}}});
      t.set_build(b[0], b[1]);
      t.header = {5, 1, 2};
      t.xb = {x_of(5), x_of(1), x_of(2)};
      t.wire();
      SortedRecords r({5, 1, 2}, {{0, 32}});
      t.lp.dual = &r.dw;
      t.lp.primal = &r.pw;
      t.lp.cost_basic = r.cost.data();
      t.lp.lb_basic = r.lb.data();
      t.lp.ub_basic = r.ub.data();
      IndexedValueList listed;
      splx_idxlist_init(&listed, 3);
      if (rule.position_listed) {
        ASSERT_EQ(splx_idxlist_set(&listed, 0, nullptr, 1.0), 0);
      }
      t.lp.position_list = &listed;
      t.lp.header_sort = rule.header_sort;
      t.lp.iterations = rule.iterations;
      const int st = factor(t);
      t.lp.position_list = nullptr;
      splx_idxlist_free(&listed);
      ASSERT_EQ(st, 0);
      const std::vector<int> expected = rule.sorted ? std::vector<int>{1, 2, 5} : std::vector<int>{5, 1, 2};
      EXPECT_EQ(t.header, expected);
      for (int p = 0; p < 3; p++) {
        const int v = t.header[p];
        EXPECT_EQ(t.xb[p], x_of(v));
        EXPECT_EQ(r.weights[p], weight_of(v));
        EXPECT_EQ(r.pos_flags[p], flag_of(v));
        EXPECT_EQ(r.cost[p], cost_of(v));
        EXPECT_EQ(r.ub[p], ub_of(v));
      }
      // The mark of slack 5 stands with it.
      EXPECT_EQ(r.marks[rule.sorted ? 2 : 0], 32);
      EXPECT_EQ(r.marked[0], rule.sorted ? 2 : 0);
      DenseOracle ref(t);
      check_solves(t, &ref, 11);
      if (!rule.sorted) continue;
      // No second sort until enough iterations have passed again.
      t.header = {5, 1, 2};
      t.lp.iterations += 50;
      ASSERT_EQ(factor(t), 0);
      EXPECT_EQ(t.header, (std::vector<int>{5, 1, 2}));
      t.lp.iterations += 1;
      ASSERT_EQ(factor(t), 0);
      EXPECT_EQ(t.header, (std::vector<int>{1, 2, 5}));
    }
  }
}
