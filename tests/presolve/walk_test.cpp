// The postsolve record walk, one table of hand-solved cases per record kind
// and mode: each case gives the records (newest first), the vectors the walk
// starts from and the values and statuses it must leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "presolve/postsolve/unpresolve.h"

namespace {

struct Rec {
  int32_t kind, index;
  std::vector<int32_t> ind;
  std::vector<double> val;
  double v1 = 0, v2 = 0, v3 = 0;
};

struct Vecs {
  std::vector<double> x{}, slack{}, pi{}, dj{};
  std::vector<int32_t> cstat{}, rstat{};
};

struct Case {
  const char *name;
  int solution_mode;
  std::vector<Rec> recs;  // newest first
  Vecs in, want;          // an empty wanted vector is not checked
  double sense = 1.0;
  int restricted = 0;
  std::vector<int32_t> col_map{};  // default: every column removed
  std::vector<double> lb{}, ub{};   // default: [0, 10]
  int dual_feasible = 1;
  bool no_slack = false;
  int inexact = 0;
  bool room = false;  // the walk is told the vectors' lengths
};

constexpr int N = 3, M = 2;

void run(const Case &c) {
  SCOPED_TRACE(c.name);
  std::vector<PostsolveRecord> recs(c.recs.size());
  std::vector<Rec> store = c.recs;
  for (size_t k = 0; k < store.size(); ++k) {
    PostsolveRecord &r = recs[k];
    r = PostsolveRecord{};
    r.kind = store[k].kind;
    r.index = store[k].index;
    r.count = static_cast<int32_t>(store[k].ind.size());
    r.value1 = store[k].v1;
    r.value2 = store[k].v2;
    r.value3 = store[k].v3;
    r.ind = store[k].ind.data();
    r.val = store[k].val.data();
    r.next = k + 1 < store.size() ? &recs[k + 1] : nullptr;
  }
  // Kinds 15 and 27 keep the number of the column's other rows in count.
  for (size_t k = 0; k < store.size(); ++k)
    if (recs[k].kind == PSR_AGG_EQUALITY || recs[k].kind == PSR_AGG_INEQUALITY) recs[k].count = store[k].v3;
  Vecs v = c.in;
  v.x.resize(N, 0.0);
  v.slack.resize(M, 0.0);
  v.pi.resize(M, 0.0);
  v.dj.resize(N, 0.0);
  v.cstat.resize(N, -1);
  v.rstat.resize(M, 1);
  std::vector<int32_t> map = c.col_map;
  map.resize(N, -3);
  std::vector<double> lb = c.lb, ub = c.ub;
  lb.resize(N, 0.0);
  ub.resize(N, 10.0);
  PostsolveWalk w{};
  w.x = v.x.data();
  w.slack = c.no_slack ? nullptr : v.slack.data();
  w.pi = v.pi.data();
  w.dj = v.dj.data();
  w.cstat = v.cstat.data();
  w.rstat = v.rstat.data();
  w.solution_mode = c.solution_mode;
  w.dual_feasible = c.dual_feasible;
  w.sense = c.sense;
  w.epopt = 1e-6;
  w.restricted = c.restricted;
  w.col_map = map.data();
  w.orig_lb = lb.data();
  w.orig_ub = ub.data();
  if (c.room) {
    w.col_room = N;
    w.row_room = M;
  }
  postsolve_walk(recs.empty() ? nullptr : recs.data(), &w);
  auto near = [](const char *what, const std::vector<double> &want, const std::vector<double> &got) {
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << what << "[" << k << "]";
  };
  auto same = [](const char *what, const std::vector<int32_t> &want, const std::vector<int32_t> &got) {
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << what << "[" << k << "]";
  };
  near("x", c.want.x, v.x);
  near("slack", c.want.slack, v.slack);
  near("pi", c.want.pi, v.pi);
  near("dj", c.want.dj, v.dj);
  same("cstat", c.want.cstat, v.cstat);
  same("rstat", c.want.rstat, v.rstat);
  EXPECT_EQ(w.inexact_duals, c.inexact);
}

// Kinds 1 and 2: x0 limited by its rows r0: x0 <= 4 - x1 and r1: x0 <= 6 - 2 x2
// (groups: slot, marker (-(r+1), rhs/a), terms), with x1 = x2 = 1: 3 and 4.
Rec dominated_min(double upper) {
  return {PSR_DOMINATED_AT_MIN, 0, {-2, -1, -1, 1, -1, -2, 2}, {0, 1, 4, -1, 1, 6, -2}, 0, -1e75, upper};
}

// Kinds 26 and 28 of a cone form: x = 2 + x' and x = 5 - x' (the reduced
// cost changes sign with the reflection); a bound row's dual becomes its
// column's reduced cost (the row given plain or complemented); indices past
// the vectors leave them alone and make the duals inexact.
TEST(WalkTest, ConeFormShiftsAndBoundRows) {
  const Case cases[] = {
      {"a shift and a reflection",
       1,
       {{PSR_CONE_SHIFT, 0, {}, {}, 2.0}, {PSR_CONE_SHIFT, -2, {}, {}, 5.0}},
       {.x = {1, 1, 0}, .dj = {0.5, 0.25, 0}},
       {.x = {3, 4, 0}, .dj = {0.5, -0.25, 0}}},
      {"bound rows",
       1,
       {{PSR_EXTRA_DJ, -1, {1}, {0}, 0, -1.0, 0}, {PSR_EXTRA_DJ, 2, {-1}, {0}, 0, 0, 4.0}},
       {.pi = {0.5, 2}, .dj = {1, 0, 1}},
       {.pi = {0.5, 2}, .dj = {3, 0, 1.5}}},
  };
  for (const Case &c : cases) run(c);
  Case past{"indices past the vectors",
            1,
            {{PSR_EXTRA_DJ, 0, {5}, {0}}, {PSR_EXTRA_DJ, 7, {0}, {0}}, {PSR_CONE_SHIFT, -4, {}, {}, 5.0}},
            {.x = {1, 1, 1}, .pi = {0.5, 2}, .dj = {1, 1, 1}},
            {.x = {1, 1, 1}, .dj = {1, 1, 1}}};
  past.inexact = 1;
  past.room = true;
  run(past);
}

TEST(WalkTest, DominatedColumns) {
  const Case cases[] = {
      {"kind 1: a row wins", 0, {dominated_min(10)}, {{0, 1, 1}}, {{3}, {}, {}, {}, {1}, {0, 1}}},
      {"kind 1: a tie keeps the bound", 0, {dominated_min(3)}, {{0, 1, 1}}, {{3}, {}, {}, {}, {2}, {1, 1}}},
      {"kind 1: no row below the bound", 0, {dominated_min(2)}, {{0, 1, 1}}, {{2}, {}, {}, {}, {2}, {1, 1}}},
      // x0 + x1 >= 1 and x0 - x2 >= 0: x0 = max(0, 1 - x1, x2).
      {"kind 2: the larger row value",
       0,
       {{PSR_DOMINATED_AT_MAX, 0, {-1, -1, -1, 1, -1, -2, 2}, {0, 1, 1, -1, 1, 0, 1}, 0, 0, 1e75}},
       {{0, 0.25, 0.5}},
       {{0.75}, {}, {}, {}, {1}, {0, 1}}},
  };
  for (const Case &c : cases) run(c);
}

// Kinds 3, 4, 5: column 0 with cost 5 and entries (r0, 2), (r1, -1); pi = (1, 3).
TEST(WalkTest, RemovedColumns) {
  const Rec k3{PSR_COL_FIXED, 0, {0, 1}, {2, -1}, 5, 2, 2};
  const Rec k4{PSR_COL_AT_LOWER, 0, {0, 1}, {2, -1}, 5, 1, 4};
  const Rec k5{PSR_COL_AT_UPPER, 0, {0, 1}, {2, -1}, 5, 1, 4};
  const Case cases[] = {
      // dj = 5 - (2 - 3) = 6.
      {"kind 3, minimise", 1, {k3}, {{}, {}, {1, 3}}, {{2}, {}, {}, {6}, {0}}},
      // dj = -5 - (2 - 3) = -4 (maximise): rests at the other side.
      {"kind 3, maximise", 1, {k3}, {{}, {}, {1, 3}}, {{2}, {}, {}, {-4}, {2}}, -1.0},
      {"kind 4", 0, {k4}, {{}, {}, {1, 3}}, {{1}, {}, {}, {6}, {0}}},
      {"kind 5", 0, {k5}, {{}, {}, {1, 3}}, {{4}, {}, {}, {6}, {2}}},
  };
  for (const Case &c : cases) run(c);
}

// Kinds 6, 7, 8: row 0 a singleton on column 1 with coefficient 2 that gave
// it the bound 3 (kinds 6, 7) or fixed it (8, right-hand side 8).
TEST(WalkTest, SingletonRows) {
  const Rec k6{PSR_SINGLETON_ROW_LOWER, 0, {1}, {2}, 6, 3, 1e75};
  const Rec k7{PSR_SINGLETON_ROW_UPPER, 0, {1}, {2}, 6, -1e75, 3};
  const Rec k8{PSR_SINGLETON_ROW_FIXED, 0, {1}, {2}, 8, 4, 4};
  Case kept_tighter{"kind 6: the column's own bound is tighter", 0, {k6}, {{}, {}, {}, {0, 4}, {-1, 0}},
                    {{}, {}, {0}, {0, 4}, {-1, 0}, {1}}};
  kept_tighter.restricted = 1;
  kept_tighter.col_map = {-3, 0};
  kept_tighter.lb = {0, 5};
  const Case cases[] = {
      {"kind 6, basis, at the bound", 0, {k6}, {{}, {}, {}, {0, 4}, {-1, 0}}, {{}, {}, {2}, {0, 0}, {-1, 1}, {0}}},
      {"kind 6, basis, basic column", 0, {k6}, {{}, {}, {7}, {0, 0}, {-1, 1}, {0}}, {{}, {}, {7}, {}, {-1, 1}, {1}}},
      {"kind 6, solution, positive", 1, {k6}, {{}, {}, {}, {0, 4}}, {{}, {}, {2}, {0, 0}}},
      {"kind 6, solution, negative", 1, {k6}, {{}, {}, {7}, {0, -1}}, {{}, {}, {7}, {0, -1}}},
      kept_tighter,
      {"kind 7, basis, at the bound", 0, {k7}, {{}, {}, {}, {0, -4}, {-1, 2}}, {{}, {}, {-2}, {0, 0}, {-1, 1}, {0}}},
      {"kind 7, basis, at the other bound", 0, {k7}, {{}, {}, {}, {0, 5}, {-1, 0}}, {{}, {}, {}, {}, {-1, 0}, {1}}},
      {"kind 8", 1, {k8}, {{}, {}, {}, {0, 6}}, {{0, 4}, {}, {3}, {0, 0}, {-1, 1}, {0}}},
  };
  for (const Case &c : cases) run(c);
}

// Kinds 9, 10: forcing row 0 on columns 0 (a 1), 1 (a -2), 2 (a 1).
TEST(WalkTest, ForcingRows) {
  const Rec k9{PSR_FORCING_ROW_MIN, 0, {0, 1, 2}, {1, -2, 1}, 4};
  const Rec k10{PSR_FORCING_ROW_MAX, 0, {0, 1, 2}, {1, -2, 1}, 4};
  const Case cases[] = {
      // Ratios -3 (column 0) and -0.5 (column 1): the smallest wins.
      {"kind 9, a column takes the row's dual", 0, {k9}, {{}, {}, {}, {-3, 1, 2}},
       {{}, {}, {-3, 0}, {0, -5, 5}, {1, 2, 0}, {0, 1}}},
      {"kind 9, no wrong sign", 0, {k9}, {{}, {}, {7}, {1, -1, 0}}, {{}, {}, {7}, {1, -1, 0}, {0, 2, 0}, {1}}},
      // Ratios 2 (column 2) and 0.5 (column 1, a -2, d -1): the largest wins.
      {"kind 10", 0, {k10}, {{}, {}, {}, {0, -1, 2}}, {{}, {}, {2}, {-2, 3, 0}, {2, 0, 1}, {0}}},
  };
  for (const Case &c : cases) run(c);
}

// Kinds 11, 13, 14: column 0 defined by row 0: 2 x0 + x1 - x2 = 7, cost 4.
TEST(WalkTest, SubstitutedSingletons) {
  const Rec row{PSR_FREE_SINGLETON, 0, {0, -1, -1, 1, 2}, {2, 4, 7, 1, -1}};
  Rec k13 = row, k14 = row;
  k13.kind = PSR_SLACK_SINGLETON;
  k14.kind = PSR_SLACK_SINGLETON_REV;
  const Case cases[] = {
      {"kind 11", 0, {row}, {{0, 1, 2}}, {{4, 1, 2}, {}, {2}, {0}, {1}, {0}}},
      // pi += 4/2, dj = 4 - 3 * 2; the column takes the row's status.
      {"kind 13", 0, {k13}, {{0, 1, 2}, {}, {1}, {}, {-1}, {2}}, {{4}, {}, {3}, {-2}, {2}, {0}}},
      {"kind 14", 0, {k14}, {{0, 1, 2}, {}, {1}, {}, {-1}, {2}}, {{4}, {}, {3}, {-2}, {0}, {0}}},
  };
  for (const Case &c : cases) run(c);
}

// Kinds 15 and 27: column 0 (cost 3) substituted through row 1 (pivot 2),
// its other entry (row 0, 1.5); the row: 2 x0 + x1 - x2 = 8.
TEST(WalkTest, AggregatedColumns) {
  Rec k15{PSR_AGG_EQUALITY, 0, {-1, 1, 0, 6, 1, 2}, {3, 2, 1.5, 8, 1, -1}, 0, 0, 1};
  Rec k27 = k15;
  k27.kind = PSR_AGG_INEQUALITY;
  const Case cases[] = {
      // x0 = (8 - (2 - 4)) / 2; pi1 = (3 - 1.5 * 1) / 2.
      {"kind 15", 0, {k15}, {{0, 2, 4}, {}, {1, 0}}, {{5}, {}, {1, 0.75}, {0}, {1}, {1, 0}}},
      {"kind 15, maximise", 0, {k15}, {{0, 2, 4}, {}, {1, 0}}, {{5}, {}, {1, -2.25}, {0}, {1}, {1, 0}}, -1.0},
      {"kind 27, column basic", 0, {k27}, {{0, 2, 4}, {}, {1, 0}, {}, {1}}, {{5}, {}, {}, {}, {1}, {1, 1}}},
      {"kind 27, column nonbasic", 0, {k27}, {{0, 2, 4}, {}, {1, 0}, {}, {0}}, {{5}, {}, {}, {}, {1}, {1, 0}}},
  };
  for (const Case &c : cases) run(c);
}

// Kinds 16 to 18: row 0: 2 x1 + 4 x2 = 10, x2 eliminated, x1 = 1.
TEST(WalkTest, DoubletonEquations) {
  const Rec k16{PSR_DOUBLETON_LOWER, 0, {1, 2, -1}, {2, 4, 10}, 10, 1, 1e75};
  const Rec k17{PSR_DOUBLETON_UPPER, 0, {1, 2, -1}, {2, 4, 10}, 10, -1e75, 1};
  const Rec k18{PSR_DOUBLETON_BOTH, 0, {1, 2, -1}, {2, 4, 10}, 10, 1, 1};
  const Case cases[] = {
      // At the implied lower bound: x1 enters, the row leaves, x2 rests at the
      // bound its reduced cost -4 * 6 / 2 points to.
      {"kind 16, basis, at the bound", 0, {k16}, {{0, 1}, {}, {}, {0, 6}, {-1, 0}},
       {{0, 1, 2}, {}, {3}, {0, 0, -12}, {-1, 1, 2}, {0}}},
      {"kind 16, basis, basic column", 0, {k16}, {{0, 1}, {}, {}, {0, 0}, {-1, 1}},
       {{0, 1, 2}, {}, {0}, {0, 0, 0}, {-1, 1, 1}, {0}}},
      {"kind 17, solution", 1, {k17}, {{0, 1}, {}, {}, {0, -2}}, {{0, 1, 2}, {}, {-1}, {0, 0, 4}}},
      {"kind 17, solution, wrong sign", 1, {k17}, {{0, 1}, {}, {}, {0, 2}}, {{0, 1, 2}, {}, {0}, {0, 2, 0}}},
      {"kind 18, basis, at the upper bound", 0, {k18}, {{0, 1}, {}, {}, {0, -2}, {-1, 2}},
       {{0, 1, 2}, {}, {-1}, {0, 0, 4}, {-1, 1, 0}, {0}}},
  };
  for (const Case &c : cases) run(c);
}

// Kinds 19, 21: column f = 1 merged into column 0 with factor 2.
TEST(WalkTest, MergedColumns) {
  // Column 0 rests at 1 (status 0), column 1 at 5 (status 2).
  const Rec k19{PSR_DUPLICATE_SHIFTED, 0, {0, 2, 1}, {1, 5, 2}};
  // Offsets 1 (column 0) and 3 (column 1).
  const Rec k21{PSR_DUPLICATE_MERGED, 0, {0, 0, 1}, {1, 3, 2}};
  const Case cases[] = {
      {"kind 19, shift into the kept column", 0, {k19}, {{3}, {}, {}, {4}, {1}}, {{4, 5}, {}, {}, {4, 2}, {1, 2}}},
      {"kind 19, the removed column moves", 0, {k19}, {{-1}, {}, {}, {}, {1}}, {{1, 3}, {}, {}, {}, {0, 1}}},
      {"kind 19, free nonbasic", 0, {k19}, {{-1}, {}, {}, {}, {3}}, {{1, 5}, {}, {}, {}, {0, 2}}},
      {"kind 21, the kept column moves", 1, {k21}, {{2}}, {{0.5, 3}}},
      {"kind 21, the removed column moves", 0, {k21}, {{4}, {}, {}, {}, {1}}, {{1, 6}, {}, {}, {}, {0, 1}}},
  };
  for (const Case &c : cases) run(c);
}

// Kind 20: column 0 (cost 1, bounds [0, inf)) the singleton of row 0 with
// coefficient 2; kind 22: row 1 removed as parallel to row 0 with ratio -1.
TEST(WalkTest, ZeroBoundSingletonsAndParallelRows) {
  const Rec k20{PSR_ZERO_BOUND_SINGLETON, 0, {0}, {2}, 1, 0, 1e20};
  const Rec k22{PSR_PARALLEL_ROW, 0, {'L', 'L', 1}, {0, 0, -1}};
  Case no_slack{"kind 20 without slacks", 0, {k20}, {{}, {6}, {0.5}, {}, {}, {1}}, {{0}, {}, {}, {0}, {1}, {0}}};
  no_slack.no_slack = true;
  const Case cases[] = {
      {"kind 20, basis, takes the slack", 0, {k20}, {{}, {6}, {0.5}, {}, {}, {1}}, {{3}, {0}, {}, {0}, {1}, {0}}},
      {"kind 20, basis, priced out", 0, {k20}, {{}, {6}, {0}, {}, {}, {1}}, {{0}, {6}, {}, {1}, {0}, {1}}},
      {"kind 20, solution, toward the open side", 1, {k20}, {{}, {6}, {2}}, {{3}, {0}, {}, {-3}}},
      no_slack,
      {"kind 22, wrong sign moves", 0, {k22}, {{}, {}, {2, 0}, {}, {}, {0, 1}}, {{}, {}, {0, -2}, {}, {}, {1, 0}}},
      {"kind 22, basic row", 0, {k22}, {{}, {}, {2, 0}, {}, {}, {1, 1}}, {{}, {}, {2, 0}, {}, {}, {1, 1}}},
  };
  for (const Case &c : cases) run(c);
}

// A record of unknown kind is skipped, the older ones are still undone.
TEST(WalkTest, UnknownKindIsSkipped) {
  Case c{"unknown kind", 1, {{99, 0, {}, {}}, {PSR_COL_AT_LOWER, 0, {}, {}, 0, 2, 4}}, {}, {{2}}};
  c.inexact = 1;
  run(c);
}

}  // namespace
