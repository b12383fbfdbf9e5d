// The bound-propagation engine on small hand-built boxes: soundness against
// brute-force enumeration of random small MIPs (no feasible point below the
// cutoff is ever cut off, every empty verdict is truly empty), the special
// ordered set rule, the objective bound and the work limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mip/prop/bound_change_queueing.h"
#include "mip/prop/bound_propagation.h"
#include "mip/prop/propagator_table.h"
#include "mip/run/propagation_view.h"
#include "mip/incumbent/reduced_cost_fixing.h"
#include "mip/mip_fixture.h"
#include "mip/prop/enumerate.h"

namespace {

using namespace enumtest;

int propagate(Model &M, const PropCallArgs &args, PropCallResult *res, const ReducedCostRow *rc = nullptr) {
  PropRunView v = M.run();
  v.rc_row = rc;
  return prop_propagate_view(nullptr, &v, &M.w, &args, res);
}

PropCallArgs call(int32_t type, const int32_t *cols = nullptr, const char *dirs = nullptr, int32_t count = 0) {
  PropCallArgs a{};
  a.type = type, a.cols = cols, a.dirs = dirs, a.count = count;
  return a;
}

TEST(PropagateEngine, RandomSmallMipsKeepEveryFeasiblePoint) {
  int64_t empties = 0, tightenings = 0;
  for (uint32_t seed = 1; seed <= 2500; ++seed) {
    std::mt19937 g(seed);
    Model M = random_model(g);
    M.build();
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    const int mode = seed % 5;
    PropCallResult res{};
    if (mode == 0 || mode == 1) {
      // All rows from the global box (type 3, or type 2 with all rows).
      Model start = M;
      PropCallArgs a = call(mode == 0 ? PROP_ALL_ROWS : PROP_FROM_CHANGES);
      a.all_rows = 1;
      const int bad = propagate(M, a, &res);
      check_sound(start, M, bad, seed, mode == 0 ? "all rows" : "type 2, all rows");
      empties += bad, tightenings += res.tightened;
      continue;
    }
    // A branching: one integer column's bound moved, from the global box
    // (type 2 finds it) or from the propagated parent box (type 1 from the
    // listed column, with or without a direction list).
    std::vector<int> ints;
    for (int j = 0; j < M.n; ++j)
      if (M.ctype[j] != 'C' && M.glb[j] < M.gub[j]) ints.push_back(j);
    if (ints.empty()) continue;
    if (mode == 4) {
      PropCallArgs a = call(PROP_ALL_ROWS);
      if (propagate(M, a, &res)) continue;  // the parent box is empty: nothing below it
    }
    const int32_t j = ints[uni(0, static_cast<int>(ints.size()) - 1)];
    if (M.lb[j] >= M.ub[j]) continue;
    const double split = M.lb[j] + uni(0, static_cast<int>(M.ub[j] - M.lb[j]) - 1);
    char dir = uni(0, 1) ? 'U' : 'D';
    if (dir == 'U') M.lb[j] = split + 1;
    else M.ub[j] = split;
    // The points that matter: those of the global box inside the branch.
    Model start = M;
    start.lb = M.glb, start.ub = M.gub;
    if (dir == 'U') start.lb[j] = split + 1;
    else start.ub[j] = split;
    const bool fixed_zero = M.lb[j] == 0 && M.ub[j] == 0;
    PropCallArgs a = call(mode == 2 ? PROP_FROM_CHANGES : PROP_FROM_LIST, &j, &dir, 1);
    if (mode == 3 && fixed_zero) a.dirs = nullptr;  // the branch fixed it at 0
    if (seed % 7 == 0) a.tick_budget = 1000;
    const int bad = propagate(M, a, &res);
    check_sound(start, M, bad, seed, mode == 2 ? "type 2 from changes" : "type 1 from the branch");
    empties += bad, tightenings += res.tightened;
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The models are meant to exercise the rules, not to pass trivially.
  EXPECT_GT(empties, 100);
  EXPECT_GT(tightenings, 2000);
}

// ---------------------------------------------------------------------------
// Special ordered sets.

Model sos_model(char type, int members) {
  Model M;
  M.n = members, M.m = 0;
  M.ctype.assign(members, 'I');
  M.glb.assign(members, 0), M.gub.assign(members, 3);
  M.c.assign(members, 0);
  std::vector<int> s;
  for (int k = 0; k < members; ++k) s.push_back(k);
  M.sos.push_back(s);
  M.sos_type.push_back(type);
  M.lb = M.glb, M.ub = M.gub;
  return M;
}

TEST(PropagateEngine, SetMembersBeyondTheForcedOnesAreFixed) {
  struct Case {
    char type;
    std::vector<int> forced;  // positions raised to 1
    int infeasible;
    std::vector<int> free;    // positions left free afterwards
  } cases[] = {
      {'2', {3, 4}, 0, {3, 4}},
      {'2', {3, 5}, 1, {}},
      {'2', {3}, 0, {2, 3, 4}},
      {'1', {3}, 0, {3}},
      {'1', {2, 3}, 1, {}},
      {'2', {0}, 0, {0, 1}},
  };
  for (const Case &t : cases) {
    Model M = sos_model(t.type, 7);
    M.build();
    std::vector<int32_t> cols;
    std::vector<char> dirs;
    for (int p : t.forced) M.lb[p] = 1, cols.push_back(p), dirs.push_back('U');
    PropCallArgs a = call(PROP_FROM_LIST, cols.data(), dirs.data(), static_cast<int32_t>(cols.size()));
    a.tick_budget = 1000000;  // no work limit without rows
    std::vector<int32_t> up_marks(7, 0);
    a.upper_changed = up_marks.data();
    PropCallResult res{};
    const int bad = propagate(M, a, &res);
    ASSERT_EQ(bad, t.infeasible) << "type " << t.type << " forced at " << t.forced[0];
    if (bad) continue;
    for (int k = 0; k < 7; ++k) {
      const bool kept = std::find(t.free.begin(), t.free.end(), k) != t.free.end();
      EXPECT_EQ(M.ub[k], kept ? 3.0 : 0.0) << "type " << t.type << " member " << k;
      EXPECT_EQ(up_marks[k], kept ? 0 : 1);
    }
    EXPECT_EQ(res.tightened, 7 - static_cast<int64_t>(t.free.size()));
  }
}

// ---------------------------------------------------------------------------
// Objective bound and the cutoff row.

TEST(PropagateEngine, ObjectiveBoundOfTheBox) {
  // min x0 - 2 x1 + y, x0 in [1, 3], x1 in [0, 2], y in [0, inf).
  Model M;
  M.n = 3, M.m = 1;
  M.ctype = {'I', 'I', 'C'};
  M.glb = {1, 0, 0}, M.gub = {3, 2, kInf};
  M.a = {{1, 1, 0}};
  M.sense = {'L'}, M.rhs = {4};
  M.c = {1, -2, 1};
  M.lb = M.glb, M.ub = M.gub;
  M.build();
  PropCallResult res{};
  ASSERT_EQ(propagate(M, call(PROP_ALL_ROWS), &res), 0);
  EXPECT_DOUBLE_EQ(res.obj_bound, 1 - 4 + 0);

  // A column unbounded in the objective's direction: -1e20, unless the
  // reduced-cost row gives a finite value.
  M.c = {1, -2, -1};
  M.build();
  ASSERT_EQ(propagate(M, call(PROP_ALL_ROWS), &res), 0);
  EXPECT_EQ(res.obj_bound, -1e20);
  int32_t rc_cols[1] = {0};
  double rc_vals[1] = {2.0};
  ReducedCostRow rc{1, 5.0, rc_cols, rc_vals};
  ASSERT_EQ(propagate(M, call(PROP_ALL_ROWS), &res, &rc), 0);
  EXPECT_DOUBLE_EQ(res.obj_bound, 5.0 + 2.0 * 1);

  // An empty box: 1e75. x0 + x1 <= 4 with x0 >= 3 and x1 >= 2.
  M.lb[0] = 3, M.lb[1] = 2;
  EXPECT_EQ(propagate(M, call(PROP_ALL_ROWS), &res, &rc), 1);
  EXPECT_EQ(res.obj_bound, 1e75);
}

TEST(PropagateEngine, CutoffRowTightensOnlyBelowTheCutoff) {
  // min -x0 - x1 over binaries with x0 + x1 <= 2: a cutoff of -1.5 needs
  // both at 1; without a cutoff nothing moves.
  Model M;
  M.n = 2, M.m = 1;
  M.ctype = {'B', 'B'};
  M.glb = {0, 0}, M.gub = {1, 1};
  M.a = {{1, 1}};
  M.sense = {'L'}, M.rhs = {2};
  M.c = {-1, -1};
  M.lb = M.glb, M.ub = M.gub;
  M.build();
  PropCallResult res{};
  ASSERT_EQ(propagate(M, call(PROP_ALL_ROWS), &res), 0);
  EXPECT_EQ(res.tightened, 0);
  M.cutoff = -1.5;
  ASSERT_EQ(propagate(M, call(PROP_ALL_ROWS), &res), 0);
  EXPECT_EQ(M.lb[0], 1.0);
  EXPECT_EQ(M.lb[1], 1.0);
  EXPECT_EQ(res.changed, 1);
  M.cutoff = -2.5;
  M.lb = M.glb;
  EXPECT_EQ(propagate(M, call(PROP_ALL_ROWS), &res), 1);
}

// ---------------------------------------------------------------------------
// Limits.

// A chain x_{k+1} >= x_k + 1 over K integers whose rows also hold P
// binaries fixed at 0: each row side costs 2 + P units. Raising x0 walks the
// whole chain without a limit; the type-1 limit min(5R, n) * 20 stops it
// early, hidden 2123 = 1 or a tick budget lifts it, and a queue too small
// for the items makes the call a no-op.
TEST(PropagateEngine, WorkLimitAndQueueSize) {
  const int K = 10, P = 200, n = K + P;
  auto chain = [&] {
    Model M;
    M.n = n, M.m = K - 1;
    M.ctype.assign(n, 'B');
    M.glb.assign(n, 0), M.gub.assign(n, 0);
    for (int k = 0; k < K; ++k) M.ctype[k] = 'I', M.gub[k] = 100;
    M.c.assign(n, 0);
    M.a.assign(M.m, std::vector<double>(n, 1.0));
    for (int k = 0; k + 1 < K; ++k) {
      for (int j = 0; j < K; ++j) M.a[k][j] = 0;
      M.a[k][k] = 1, M.a[k][k + 1] = -1;
      M.sense.push_back('L');
      M.rhs.push_back(-1);
    }
    M.lb = M.glb, M.ub = M.gub;
    M.build();
    M.lb[0] = 5;
    return M;
  };
  int32_t first = 0;
  char up = 'U';
  PropCallResult res{};
  const PropCallArgs listed = call(PROP_FROM_LIST, &first, &up, 1);
  Model limited = chain();
  ASSERT_EQ(propagate(limited, listed, &res), 0);
  EXPECT_EQ(limited.lb[1], 6.0);
  EXPECT_LT(limited.lb[K - 1], 5.0 + K - 1) << "900 units cover fewer than the 9 sides of 202 units";
  EXPECT_EQ(limited.lb[3], 8.0) << "the first sides are processed";

  Model hidden = chain();
  PropRunView v = hidden.run();
  v.integer_fixing_gate = 1;
  ASSERT_EQ(prop_propagate_view(nullptr, &v, &hidden.w, &listed, &res), 0);
  EXPECT_EQ(hidden.lb[K - 1], 5.0 + K - 1);

  Model budget = chain();
  PropCallArgs b = listed;
  b.tick_budget = 1000000;
  ASSERT_EQ(propagate(budget, b, &res), 0);
  EXPECT_EQ(budget.lb[K - 1], 5.0 + K - 1);

  Model tiny = chain();
  v = tiny.run(1);  // fewer slots than items
  EXPECT_EQ(prop_propagate_view(nullptr, &v, &tiny.w, &listed, &res), 0);
  EXPECT_EQ(res.tightened, 0);
  EXPECT_EQ(tiny.lb[1], 0.0);
}

// Two continuous columns unbounded below, y1 - 2 y2 <= -1 and
// y2 - 2 y1 <= -1, from y1 <= 1, y2 <= -7.5 (no point: both rows need
// y >= 1): each row's bound on its free column lowers the other's upper
// bound, which doubles towards minus infinity. All rows without a work
// limit must still end, never writing an upper bound of -1e20 or below.
TEST(PropagateEngine, BoundsRunningToMinusInfinityEndTheCall) {
  Model M;
  M.n = 2, M.m = 2;
  M.ctype.assign(2, 'C');
  M.glb.assign(2, -kInf), M.gub = {1.0, -7.5};
  M.a = {{1, -2}, {-2, 1}};
  M.sense = {'L', 'L'}, M.rhs = {-1, -1};
  M.c.assign(2, 0);
  M.lb = M.glb, M.ub = M.gub;
  M.build();
  PropCallResult res{};
  propagate(M, call(PROP_ALL_ROWS), &res);
  EXPECT_LT(res.tightened, 1000);
  EXPECT_GT(M.ub[0], -kInf);
  EXPECT_GT(M.ub[1], -kInf);
  EXPECT_LT(M.ub[1], -7.5) << "the rows did tighten";
}

}  // namespace

// ---------------------------------------------------------------------------
// Reasons and the propagator table.

namespace {

std::vector<BoundChange> logged(const BoundChangeLog &log) {
  return std::vector<BoundChange>(log.entries, log.entries + log.count);
}

}  // namespace

// With a log, every bound change the engine makes is kept with the running
// propagator and the item that implied it: the <= side of row 1 (item 1),
// then the objective cutoff (-1). Past the log's capacity changes are
// counted, not kept; without a log nothing is written.
TEST(PropagateEngine, BoundChangesKeepTheirReasons) {
  // x0 + x1 <= 2 and x1 + x2 <= 1 over binaries with x1 raised to 1:
  // row 1 fixes x2 at 0; min -x0 - x1 - x2 with cutoff -1.5 then needs x0.
  Model M;
  M.n = 3, M.m = 2;
  M.ctype = {'B', 'B', 'B'};
  M.glb = {0, 0, 0}, M.gub = {1, 1, 1};
  M.a = {{1, 1, 0}, {0, 1, 1}};
  M.sense = {'L', 'L'}, M.rhs = {2, 1};
  M.c = {-1, -1, -1};
  M.lb = M.glb, M.ub = M.gub;
  M.lb[1] = 1;
  M.cutoff = -1.5;
  M.build();
  BoundChange room[4];
  BoundChangeLog log{room, 4, 0, 0};
  M.w.changes = &log;
  M.w.reason_propagator = 3;
  const int32_t listed[] = {1};
  const char dirs[] = {'U'};
  PropCallResult res{};
  ASSERT_EQ(propagate(M, call(PROP_FROM_LIST, listed, dirs, 1), &res), 0);
  ASSERT_EQ(log.count, 2);
  const std::vector<BoundChange> got = logged(log);
  EXPECT_EQ(got[0].col, 2);
  EXPECT_EQ(got[0].kind, 'U');
  EXPECT_EQ(got[0].value, 0.0);
  EXPECT_EQ(got[0].reason.propagator, 3);
  EXPECT_EQ(got[0].reason.index, 1);
  EXPECT_EQ(got[1].col, 0);
  EXPECT_EQ(got[1].kind, 'L');
  EXPECT_EQ(got[1].reason.index, -1);
  EXPECT_EQ(log.dropped, 0);
  EXPECT_EQ(res.tightened, 2);

  M.lb = M.glb, M.ub = M.gub;
  M.lb[1] = 1;
  M.build();
  BoundChangeLog small{room, 1, 0, 0};
  M.w.changes = &small;
  ASSERT_EQ(propagate(M, call(PROP_FROM_LIST, listed, dirs, 1), &res), 0);
  EXPECT_EQ(small.count, 1);
  EXPECT_EQ(small.dropped, 1);
}

namespace {

std::vector<int32_t> g_prop_order;
int g_prop_empty = 0;

// Lowers column 0's upper bound to 0.5 with reason {self, 7}.
int halve(PropagatorCall *call, int32_t self) {
  g_prop_order.push_back(self);
  PropWork *w = call->work;
  w->reason_index = 7;
  w->upper[0] = 0.5;
  prop_note_change(w, 0, 'U', 0.5);
  ++call->tightened;
  call->changed = 1;
  return g_prop_empty;
}
int after(PropagatorCall *call, int32_t self) {
  g_prop_order.push_back(self);
  (void)call;
  return 0;
}

const PropagatorEntry kHalve = {"test halve", -10, halve};
const PropagatorEntry kAfter = {"test after", -20, after};

class PropagatorTable : public MipTest {};

}  // namespace

// The table runs row propagation first and the test propagators after it by
// priority; the reasons name each propagator's position; an empty verdict
// ends the walk.
TEST_F(PropagatorTable, DriverWalksInOrderAndStopsAtAnEmptyBox) {
  ASSERT_EQ(mip_propagator_register(&kAfter), 0);
  ASSERT_EQ(mip_propagator_register(&kHalve), 0);
  EXPECT_NE(mip_propagator_register(&kHalve), 0);
  ASSERT_EQ(mip_propagator_count(), 3);
  EXPECT_STREQ(mip_propagator_at(0)->name, "rows");
  Model M;
  M.n = 1, M.m = 0;
  M.ctype = {'C'};
  M.glb = {0}, M.gub = {1};
  M.c = {1};
  M.lb = M.glb, M.ub = M.gub;
  M.build();
  BoundChange room[2];
  BoundChangeLog log{room, 2, 0, 0};
  PropagatorCall call{env, nullptr, nullptr, &M.w, PropCallArgs{}, &log};
  g_prop_order.clear();
  EXPECT_EQ(mip_propagate_node(&call), 0);
  EXPECT_EQ(g_prop_order, (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(log.count, 1);
  EXPECT_EQ(log.entries[0].reason.propagator, 1);
  EXPECT_EQ(log.entries[0].reason.index, 7);
  EXPECT_EQ(call.tightened, 1);
  EXPECT_EQ(M.w.changes, nullptr);  // the log is the call's only
  g_prop_order.clear();
  g_prop_empty = 1;
  EXPECT_EQ(mip_propagate_node(&call), 1);
  EXPECT_EQ(g_prop_order, (std::vector<int32_t>{1}));
  EXPECT_EQ(call.obj_bound, 1e75);
  g_prop_empty = 0;
  mip_propagator_unregister(&kHalve);
  mip_propagator_unregister(&kAfter);
}
