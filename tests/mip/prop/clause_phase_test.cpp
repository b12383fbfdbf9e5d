// The clause phase of bound propagation: stored clauses and rows feed each
// other until neither finds anything, a clause's bound change is counted,
// marked and logged like a row's, a violated clause empties the box, the
// store's snapshot lets the next call see what moved in between, and on
// random small MIPs with random clause pools the result agrees with a naive
// fixpoint of rows and clauses and keeps every point that satisfies both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "mip/conflict/conflict_fixture.h"
#include "mip/prop/bound_propagation.h"
#include "mip/prop/enumerate.h"
#include "mip/prop/propagator_table.h"
#include "mip/run/propagation_view.h"

namespace {

using conftest::Clause;
using enumtest::Model;

// A model, a pool of clauses over its columns and a store with activities
// (as the thread's main store), and the column queue the engine needs.
struct ClauseRun {
  Model &M;
  conftest::Fixture F;
  std::vector<int32_t> col_items, col_marks;
  ClauseRun(Model &m, const std::vector<Clause> &clauses)
      : M(m), F(m.n, clauses, true), col_items(2 * m.n), col_marks(2 * m.n) {}
  PropRunView view() {
    PropRunView v = M.run();
    v.store = F.store;
    v.pool = F.pool;
    v.col_items = col_items.data();
    v.col_marks = col_marks.data();
    v.col_size = 2 * M.n;
    return v;
  }
  int propagate(PropCallArgs a, PropCallResult *res) {
    PropRunView v = view();
    return prop_propagate_view(nullptr, &v, &M.w, &a, res);
  }
};

// Binaries x0..x4, no objective: x1 + x2 <= 1, x3 + x4 <= 1.
Model chain_model() {
  Model M;
  M.n = 5, M.m = 2;
  M.ctype.assign(5, 'B');
  M.glb.assign(5, 0), M.gub.assign(5, 1);
  M.a = {{0, 1, 1, 0, 0}, {0, 0, 0, 1, 1}};
  M.sense = {'L', 'L'}, M.rhs = {1, 1};
  M.c.assign(5, 0);
  M.lb = M.glb, M.ub = M.gub;
  M.build();
  return M;
}

PropCallArgs branch(int32_t type, const int32_t *col, const char *dir, int32_t *lc, int32_t *uc) {
  PropCallArgs a{};
  a.type = type, a.cols = col, a.dirs = dir, a.count = 1, a.lower_changed = lc, a.upper_changed = uc;
  return a;
}

// x0 branched up. The clause x0 = 0 or x1 = 1 makes x1 = 1, the first row
// then x2 = 0, the clause x2 = 1 or x3 = 1 makes x3 = 1 and the second row
// x4 = 0: rows and clauses alternate. Clause-only propagation makes x1 = 1
// and stops there.
TEST(ClausePhase, ClausesAndRowsAlternateUntilNothingMoves) {
  const std::vector<Clause> clauses = {{{0, '0'}, {1, '1'}}, {{2, '1'}, {3, '1'}}};
  struct Case {
    int32_t type;
    std::vector<double> lb, ub;
    int64_t tightened;
  } cases[] = {
      {PROP_FROM_LIST, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, 4},
      {PROP_CLAUSES_ONLY, {1, 1, 0, 0, 0}, {1, 1, 1, 1, 1}, 1},
  };
  for (const Case &t : cases) {
    Model M = chain_model();
    M.lb[0] = 1;
    ClauseRun R(M, clauses);
    std::vector<int32_t> lc(5, 0), uc(5, 0);
    BoundChange entries[16];
    BoundChangeLog log{entries, 16, 0, 0};
    M.w.changes = &log;
    const int32_t col = 0;
    const char dir = 'U';
    PropCallResult res{};
    ASSERT_EQ(R.propagate(branch(t.type, &col, &dir, lc.data(), uc.data()), &res), 0) << t.type;
    EXPECT_EQ(M.lb, t.lb) << t.type;
    EXPECT_EQ(M.ub, t.ub) << t.type;
    EXPECT_EQ(res.tightened, t.tightened) << t.type;
    // Every change is marked and logged, the clauses' among them.
    int32_t marked = 0;
    for (int j = 0; j < 5; ++j) marked += lc[j] + uc[j];
    EXPECT_EQ(marked, t.tightened) << t.type;
    EXPECT_EQ(lc[1], 1) << t.type << ": x1 raised by a clause";
    ASSERT_EQ(log.count, t.tightened) << t.type;
    bool logged = false;
    for (int32_t k = 0; k < log.count; ++k) logged |= entries[k].col == 1 && entries[k].kind == 'L';
    EXPECT_TRUE(logged) << t.type;
    // The store's snapshot is the final box.
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(R.F.store->lower_snapshot[j], M.lb[j]) << t.type;
      EXPECT_EQ(R.F.store->upper_snapshot[j], M.ub[j]) << t.type;
    }
  }
}

// A clause whose literals the rows make false empties the box; so does one
// that is false already when clauses propagate alone.
TEST(ClausePhase, ViolatedClauseEmptiesTheBox) {
  struct Case {
    int32_t type;
    std::vector<Clause> clauses;
  } cases[] = {
      // x0 = 1: the clauses make x1 = x3 = 1, the rows then x2 = x4 = 0,
      // and x2 = 1 or x4 = 1 has no literal left.
      {PROP_FROM_LIST, {{{0, '0'}, {1, '1'}}, {{0, '0'}, {3, '1'}}, {{2, '1'}, {4, '1'}}}},
      {PROP_CLAUSES_ONLY, {{{0, '0'}}}},
  };
  for (const Case &t : cases) {
    Model M = chain_model();
    M.lb[0] = 1;
    ClauseRun R(M, t.clauses);
    const int32_t col = 0;
    const char dir = 'U';
    PropCallResult res{};
    EXPECT_EQ(R.propagate(branch(t.type, &col, &dir, nullptr, nullptr), &res), 1) << t.type;
    EXPECT_EQ(res.obj_bound, 1e75) << t.type;
  }
}

// The store sees moves made between two calls through its snapshot: after a
// call on the root box, the search jumps to a box with x2 = 1 and lists no
// column; the clause x2 = 0 or x3 = 1 still fires.
TEST(ClausePhase, NextCallSeesBoundsMovedSinceTheSnapshot) {
  Model M = chain_model();
  ClauseRun R(M, {{{2, '0'}, {3, '1'}}});
  PropCallResult res{};
  PropCallArgs none{};
  none.type = PROP_FROM_LIST;
  ASSERT_EQ(R.propagate(none, &res), 0);
  EXPECT_EQ(res.tightened, 0);
  EXPECT_EQ(conflict_store_watched_count(R.F.store), 1);
  M.lb[2] = 1;
  ASSERT_EQ(R.propagate(none, &res), 0);
  EXPECT_EQ(M.lb[3], 1.0);
  EXPECT_EQ(M.ub[4], 0.0) << "and the row follows";
}

// A store or pool over other columns, or a column queue too small, leaves
// the clauses alone (and never reads past the store's arrays).
TEST(ClausePhase, MismatchedStoreOrQueueLeavesClausesAlone) {
  for (int which = 0; which < 3; ++which) {
    Model M = chain_model();
    M.lb[0] = 1;
    conftest::Fixture other(3, {{{0, '0'}, {1, '1'}}}, true);
    ClauseRun R(M, {{{0, '0'}, {1, '1'}}});
    PropRunView v = R.view();
    if (which == 0) v.store = other.store;
    if (which == 1) v.pool = other.pool;
    if (which == 2) v.col_size = 2 * M.n - 1;
    const int32_t col = 0;
    const char dir = 'U';
    PropCallArgs a = branch(PROP_FROM_LIST, &col, &dir, nullptr, nullptr);
    PropCallResult res{};
    ASSERT_EQ(prop_propagate_view(nullptr, &v, &M.w, &a, &res), 0);
    EXPECT_EQ(M.lb[1], 0.0) << which;
    EXPECT_EQ(res.tightened, 0) << which;
    if (which > 0) EXPECT_EQ(conflict_store_watched_count(R.F.store), 0) << which;
  }
}

// Random clauses over the integer columns of a model: binary literals and
// bound literals inside the global box.
std::vector<Clause> random_clauses(const Model &M, std::mt19937 &g) {
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  std::vector<int> ints;
  for (int j = 0; j < M.n; ++j)
    if (M.ctype[j] != 'C') ints.push_back(j);
  std::vector<Clause> out(uni(1, 6));
  for (Clause &c : out) {
    const int len = uni(1, std::min<int>(3, static_cast<int>(ints.size())));
    std::vector<int> cols = ints;
    std::shuffle(cols.begin(), cols.end(), g);
    for (int k = 0; k < len; ++k) {
      const int j = cols[k];
      if (M.ctype[j] == 'B') {
        c.push_back({j, uni(0, 1) ? '1' : '0'});
      } else {
        const bool upper = uni(0, 1);
        // Strictly inside the box so the literal can be open.
        const int lo = static_cast<int>(M.glb[j]), hi = static_cast<int>(M.gub[j]);
        c.push_back({j, upper ? 'L' : 'G', static_cast<double>(uni(lo, hi))});
      }
    }
  }
  return out;
}

// Rows (the engine without a store, all rows) and clauses (the naive
// checker) in turn until neither moves; true when the box is empty.
bool naive_fixpoint(const Model &start, const std::vector<Clause> &clauses, std::vector<double> *lb,
                    std::vector<double> *ub) {
  Model N = start;
  N.build();
  for (int round = 0; round < 1000; ++round) {
    const std::vector<double> l0 = N.lb, u0 = N.ub;
    PropRunView v = N.run();
    PropCallArgs a{};
    a.type = PROP_ALL_ROWS;
    PropCallResult res{};
    if (prop_propagate_view(nullptr, &v, &N.w, &a, &res)) return true;
    if (conftest::naive_propagate(clauses, N.lb, N.ub)) return true;
    if (N.lb == l0 && N.ub == u0) break;
  }
  *lb = N.lb, *ub = N.ub;
  return false;
}

// Every integer point of the start box that satisfies the rows, the cutoff
// and every clause lies in the box after; an empty box has no such point.
void check_points(const Model &start, const Model &after, const std::vector<Clause> &clauses, int empty,
                  uint32_t seed, const char *what) {
  enumtest::Checker ck(start);
  int64_t points = 0;
  ck.each_feasible(start.lb, start.ub, [&](const std::vector<double> &x, const double *, const double *) {
    for (const Clause &c : clauses)
      if (!conftest::satisfies(c, x)) return;
    ++points;
    if (empty) return;
    for (int j : ck.ints)
      ASSERT_TRUE(x[j] >= after.lb[j] - 1e-9 && x[j] <= after.ub[j] + 1e-9)
          << what << " seed " << seed << ": column " << j << " = " << x[j] << " cut off";
  });
  if (empty) EXPECT_EQ(points, 0) << what << " seed " << seed << ": empty verdict on a box with points";
}

// Random small MIPs (at most 8 integer columns) with random clause pools:
// the root box with all rows, then a child box that one branching moved
// (the store learns of it only through its snapshot). Each result equals
// the naive fixpoint of rows and clauses on the integer columns (or is
// empty where the naive one is) and keeps every point of rows and clauses.
TEST(ClausePhase, RandomPoolsAgreeWithNaiveFixpointAndKeepEveryPoint) {
  int64_t empties = 0, moved = 0, compared = 0;
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    std::mt19937 g(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    Model M = enumtest::random_model(g);
    M.sos.clear(), M.sos_type.clear();
    M.build();
    const std::vector<Clause> clauses = random_clauses(M, g);
    ClauseRun R(M, clauses);
    for (int step = 0; step < 2; ++step) {
      if (step == 1) {
        // A child of the propagated root: one integer column branched.
        std::vector<int> open;
        for (int j = 0; j < M.n; ++j)
          if (M.ctype[j] != 'C' && M.lb[j] < M.ub[j]) open.push_back(j);
        if (open.empty()) break;
        const int j = open[uni(0, static_cast<int>(open.size()) - 1)];
        const double split = M.lb[j] + uni(0, static_cast<int>(M.ub[j] - M.lb[j]) - 1);
        if (uni(0, 1)) M.lb[j] = split + 1;
        else M.ub[j] = split;
      }
      const Model start = M;
      PropCallArgs a{};
      a.type = PROP_ALL_ROWS;
      PropCallResult res{};
      const int empty = R.propagate(a, &res);
      std::vector<double> nlb, nub;
      const bool naive_empty = naive_fixpoint(start, clauses, &nlb, &nub);
      check_points(start, M, clauses, empty, seed, step == 0 ? "root" : "child");
      if (naive_empty) {
        EXPECT_EQ(empty, 1) << "seed " << seed << " step " << step << ": the naive fixpoint is empty";
      } else if (!empty) {
        ++compared;
        for (int j = 0; j < M.n; ++j) {
          if (M.ctype[j] == 'C') continue;
          EXPECT_EQ(M.lb[j], nlb[j]) << "seed " << seed << " step " << step << " column " << j;
          EXPECT_EQ(M.ub[j], nub[j]) << "seed " << seed << " step " << step << " column " << j;
        }
      }
      empties += empty;
      if (empty) break;
      for (int j = 0; j < M.n; ++j) moved += M.lb[j] != start.lb[j] || M.ub[j] != start.ub[j];
    }
  }
  EXPECT_GT(empties, 100);
  EXPECT_GT(compared, 500);
  EXPECT_GT(moved, 500);
}

}  // namespace
