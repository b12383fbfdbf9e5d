// The indicator table's parts the search uses: propagation of fixed
// binaries (chains, crossing, the bounded queue), the bound changes fixed
// binaries imply, and the branching measures and choice.
#include <gtest/gtest.h>

#include <vector>

#include "mip/branch/child_records.h"
#include "mip/branch/indicator_branching.h"
#include "mip/data/bound_change_list.h"
#include "mip/ext/ind_propagation.h"
#include "mip/ext/indicator_table.h"
#include "mip/lp/tableau_penalties.h"
#include "mip/run/control_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

struct E {
  int binary, target, complemented;
  char sense;
  double rhs;
};

// A table over `columns` columns with the incidence lists and retired flags
// the search gives it.
struct Table {
  IndicatorData *t = nullptr;
  Table(const std::vector<E> &entries, int columns) {
    EXPECT_EQ(ind_create(int32_t(entries.size()), &t), 0);
    for (const E &e : entries) EXPECT_EQ(ind_add(t, e.binary, e.target, e.complemented, e.sense, -1, e.rhs, nullptr, nullptr), 0);
    EXPECT_EQ(ind_build_by_binary(t, columns, 1, nullptr), 0);
    EXPECT_EQ(ind_build_by_target(t, columns, 1, nullptr), 0);
    t->retired = static_cast<int32_t *>(mem_calloc(entries.size() + 1, sizeof(int32_t)));
  }
  ~Table() { ind_free_data(&t); }
};

class IndicatorSearchParts : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  Environment *e = nullptr;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    e = reinterpret_cast<Environment *>(env);
  }
  void TearDown() override { ZRVcloseZARNO(&env); }
  void propagate(Table &tab, std::vector<double> &lo, std::vector<double> &up, int keep) {
    std::vector<int32_t> queue(2 * size_t(tab.t->count), 0);
    ind_propagate_fixed(e, tab.t, lo.data(), up.data(), queue.data(), keep);
    // The marks half is clean again.
    for (int32_t k = 0; k < tab.t->count; ++k) EXPECT_EQ(queue[size_t(tab.t->count + k)], 0);
  }
};

TEST_F(IndicatorSearchParts, FixedBinariesBoundTheirTargetsThroughChains) {
  // Columns: z 0, s 1 (binary target), t 2, y 3 (continuous target).
  struct Case {
    const char *what;
    double s_rhs;      // z = 1 -> s >= s_rhs
    double y_rhs;      // z = 1 -> y <= y_rhs (and a looser y <= 7)
    double y_lower;
    double want_s_lo, want_t_up, want_y_up;
  };
  const Case cases[] = {
      {"chain: s fixed at 1 passes t <= 0 on", 1.0, 5.0, 0.0, 1.0, 0.0, 5.0},
      {"a value a hair below the lower bound sets it exactly", 1.0, 4.99999999999, 5.0, 1.0, 0.0, 5.0},
      {"crossed bounds stop the propagation", 3.0, 5.0, 0.0, 3.0, 10.0, 10.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Table tab({{0, 1, 0, 'G', c.s_rhs}, {1, 2, 0, 'L', 0.0}, {0, 3, 0, 'L', c.y_rhs}, {0, 3, 0, 'L', 7.0}}, 4);
    std::vector<double> lo = {1, 0, 0, c.y_lower}, up = {1, 1, 10, 10};
    propagate(tab, lo, up, 1);
    EXPECT_EQ(lo[1], c.want_s_lo);
    EXPECT_EQ(up[2], c.want_t_up);
    if (c.s_rhs <= 1.0) {
      EXPECT_EQ(up[3], c.want_y_up);
      EXPECT_EQ(lo[3], c.y_lower);
    }
    for (int32_t k = 0; k < tab.t->count; ++k) EXPECT_EQ(tab.t->retired[k], 0) << "keep 1 retires nothing";
  }
}

TEST_F(IndicatorSearchParts, RootPropagationRetiresTheEntriesOfFixedBinaries) {
  // z 0 fixed at 0: its entry on at 1 is void, its complemented entry on;
  // w 1 free: its entry stays.
  Table tab({{0, 2, 0, 'L', 1.0}, {0, 2, 1, 'G', 4.0}, {1, 2, 0, 'L', 6.0}}, 3);
  std::vector<double> lo = {0, 0, 0}, up = {0, 1, 10};
  propagate(tab, lo, up, 0);
  EXPECT_EQ(lo[2], 4.0);
  EXPECT_EQ(up[2], 10.0);
  EXPECT_EQ(tab.t->retired[0], 1);
  EXPECT_EQ(tab.t->retired[1], 1);
  EXPECT_EQ(tab.t->retired[2], 0);
}

// A long chain whose links are raised step by step: c_i at 1 or more sets
// c_{i+1} >= 1, >= 2, ..., >= 5, and every step queues all entries of
// c_{i+1} again while they are still waiting. The queue (2 x entries,
// guarded behind) never passes its room, and the bounds equal those of a
// plain fixed-point sweep, which needs no queue at all.
TEST_F(IndicatorSearchParts, LongChainsStayInTheQueueAndMatchAFixedPointSweep) {
  const int links = 60, steps = 5, n = links + 1 + links;  // c_0..c_60, then y_0..y_59
  std::vector<E> entries;
  for (int i = 0; i < links; ++i) {
    for (int r = 1; r <= steps; ++r) entries.push_back({i, i + 1, 0, 'G', double(r)});
    for (int r = 0; r < steps; ++r) entries.push_back({i, links + 1 + i, 0, 'L', 9.0 - r});
  }
  Table tab(entries, n);
  const int32_t count = tab.t->count;
  std::vector<double> lo(n, 0.0), up(n, 10.0);
  lo[0] = 1.0;
  std::vector<double> rlo = lo, rup = up;

  const int32_t guard = 0x5a5a5a5a;
  std::vector<int32_t> buffer(2 * size_t(count) + 64, guard);
  std::fill(buffer.begin(), buffer.begin() + 2 * count, 0);
  ind_propagate_fixed(e, tab.t, lo.data(), up.data(), buffer.data(), 1);
  for (size_t q = 2 * size_t(count); q < buffer.size(); ++q) ASSERT_EQ(buffer[q], guard) << "queue passed its room";
  for (int32_t k = 0; k < count; ++k) EXPECT_EQ(buffer[size_t(count + k)], 0);

  // Reference: apply every on-entry until nothing moves.
  for (bool moved = true; moved;) {
    moved = false;
    for (const E &x : entries) {
      if (rlo[size_t(x.binary)] < 1.0 && rup[size_t(x.binary)] > 0.0) continue;
      double &l = rlo[size_t(x.target)], &u = rup[size_t(x.target)];
      if (x.sense != 'G' && x.rhs < u - 1e-10) u = x.rhs, moved = true;
      if (x.sense != 'L' && x.rhs > l + 1e-10) l = x.rhs, moved = true;
    }
  }
  EXPECT_EQ(lo, rlo);
  EXPECT_EQ(up, rup);
  EXPECT_EQ(lo[size_t(links)], double(steps));
  EXPECT_EQ(up[size_t(n - 1)], 9.0 - (steps - 1));
}

TEST_F(IndicatorSearchParts, ImpliedChangesOfFixingsAndBounds) {
  // z 0: z = 1 -> s = 2 ('E' at s's lower bound) and z = 1 -> b >= 1, b 2
  // binary with b = 1 -> t <= 3; s 1, t 3.
  Table tab({{0, 1, 0, 'E', 2.0}, {0, 2, 0, 'G', 1.0}, {2, 3, 0, 'L', 3.0}}, 4);
  int32_t marks[4] = {0, 0, 0, 0}, ix[8];
  char types[8];
  double values[8];
  BoundChangeList out;
  mipdata_bdlist_init_view(&out, 8, ix, types, values);
  auto has = [&](int32_t c, char letter, double v) {
    for (int32_t i = 0; i < out.count; ++i)
      if (out.indices[i] == c && out.types[i] == letter && out.values[i] == v) return true;
    return false;
  };
  const int32_t z = 0;
  const char both = 'B', lower = 'L';
  const double one = 1.0, half = 0.5;
  // 'B' at 1 acts as 'L' at 1: both of s's bounds, b's lower bound, and
  // through b (a chain) t's upper bound.
  ind_implied_bound_changes(nullptr, tab.t, 1, &z, &both, &one, marks, &out, nullptr);
  EXPECT_EQ(out.count, 4);
  EXPECT_TRUE(has(1, 'L', 2.0) && has(1, 'U', 2.0) && has(2, 'L', 1.0) && has(3, 'U', 3.0));
  ind_implied_bound_changes(nullptr, tab.t, 1, &z, &lower, &one, marks, &out, nullptr);
  EXPECT_EQ(out.count, 4);
  ind_implied_bound_changes(nullptr, tab.t, 1, &z, &both, &half, marks, &out, nullptr);
  EXPECT_EQ(out.count, 0);
  for (int32_t m : marks) EXPECT_EQ(m, 0);

  // With bounds: s's lower bound is 2 already, so the 'E' entry implies
  // only its upper bound.
  out.count = 0;
  const double lo[4] = {1, 2, 0, 0}, up[4] = {1, 10, 1, 10};
  ind_implied_for_binary(tab.t, 0, 1, lo, up, nullptr, &out, marks, nullptr);
  EXPECT_TRUE(has(1, 'U', 2.0));
  EXPECT_FALSE(has(1, 'L', 2.0));

  // From whole bound arrays (the node's): z fixed at 1 gives every change.
  int32_t marks2[4] = {0, 0, 0, 0};
  ASSERT_EQ(ind_implied_from_bounds(e, nullptr, tab.t, lo, up, 4, marks2, &out), 0);
  EXPECT_EQ(out.count, 4);
  // A retired entry implies nothing.
  tab.t->retired[1] = 1;
  ASSERT_EQ(ind_implied_from_bounds(e, nullptr, tab.t, lo, up, 4, marks2, &out), 0);
  EXPECT_EQ(out.count, 2);
}

// A problem of columns z 0, w 1 (binaries) and s 2 in [0, 10] for the
// branching parts, and a control record holding the node point.
class IndicatorBranchingParts : public IndicatorSearchParts {
 protected:
  ZRVLPptr lp = nullptr;
  Problem *p = nullptr;
  MipControl ctl{};
  std::vector<double> x = {0.0, 0.0, 0.0};
  void SetUp() override {
    IndicatorSearchParts::SetUp();
    int st = 0;
    lp = ZRVcreateprob(env, &st, "branching");
    ASSERT_EQ(st, 0);
    double obj[3] = {1, 1, 1}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 10};
    char types[3] = {'B', 'B', 'C'};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, types, nullptr), 0);
    p = reinterpret_cast<Problem *>(lp);
    ASSERT_EQ(lp_flush_pending(e, p), 0);
    ctl.seq_stride = 1;
    ctl.node_x = x.data();
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    IndicatorSearchParts::TearDown();
  }
  void fix(int j, double v) {
    char b = 'B';
    ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &b, &v), 0);
    ASSERT_EQ(lp_flush_pending(e, p), 0);
  }
  int32_t choose(const IndicatorData *t, int prefer, int32_t *column) {
    BranchChildRecord *records = nullptr;
    int32_t count = 0, made = -1;
    EXPECT_EQ(ind_branch_on_violated(e, p, &ctl, t, prefer, &records, &count, &made), 0);
    *column = made == 2 ? records[0].column : -1;
    if (made == 2) {
      EXPECT_EQ(records[0].kind, 'U');
      EXPECT_EQ(records[1].kind, 'D');
      EXPECT_EQ(records[0].value, 0.5);
      EXPECT_EQ(records[1].column, records[0].column);
    }
    branch_worker_array_free(&records, count, nullptr);
    return made;
  }
};

TEST_F(IndicatorBranchingParts, RelativeViolationAndPenalties) {
  Table tab({{0, 2, 0, 'L', 2.0}, {0, 2, 0, 'L', 4.0}, {1, 2, 0, 'L', 1.0}}, 3);
  x = {1.0, 0.3, 6.0};
  EXPECT_DOUBLE_EQ(ind_relative_violation(tab.t, x.data(), 0, nullptr, 1e-6), (4.0 + 2.0) / 2);
  // w at 0.3: its entry (on at 1) is off.
  EXPECT_EQ(ind_relative_violation(tab.t, x.data(), 1, nullptr, 1e-6), -1.0);
  EXPECT_EQ(ind_relative_violation(tab.t, x.data(), 2, nullptr, 1e-6), 0.0);  // no entries
  tab.t->retired[2] = 1;
  x[1] = 1.0;
  EXPECT_EQ(ind_relative_violation(tab.t, x.data(), 1, nullptr, 1e-6), -1.0);  // only entry retired

  // Penalties are proven bound rises of the children: on a problem without
  // an optimal basis none is proven (a distance used as one pruned optimal
  // children).
  const int32_t cols[2] = {0, 2};
  const double vals[2] = {0.25, 2.75};
  double down[2] = {-1, -1}, up[2] = {-1, -1};
  ASSERT_EQ(ind_branch_penalties(e, p, tab.t, 2, cols, vals, 1e-6, down, up), 0);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(down[i] == 0.0 && up[i] == 0.0);
}

// minimize -z + s  s.t.  10z - s <= 3,  z in [0, 1],  s in [0, 10].
// Optimum z = 0.3 (basic), s = 0 at its lower bound, the row's dual -0.1,
// so s's reduced cost is 0.9. Tableau row of z: z = 0.3 - 0.1 slack + 0.1 s:
// moving z down costs 1 per unit (the slack enters), up 9 (s enters: a unit
// of z takes 10 of s at 1 each and gains 1). The children
// z <= 0 (objective 0) and z >= 1 (s >= 7, objective 6) rise by 0.3 and
// 6.3; with z = 0 -> s >= 2 the down child is s = 2 (objective 2, rise
// 2.3), of which moving s alone proves 2 * 0.9.
class IndicatorPenaltyParts : public IndicatorSearchParts {
 protected:
  ZRVLPptr lp = nullptr;
  Problem *p = nullptr;
  void SetUp() override {
    IndicatorSearchParts::SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "penalties");
    ASSERT_EQ(st, 0);
    double obj[2] = {-1, 1}, lb[2] = {0, 0}, ub[2] = {1, 10}, rhs[1] = {3}, val[2] = {10, -1};
    char sense[1] = {'L'};
    int beg[1] = {0}, ind[2] = {0, 1};
    ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    p = reinterpret_cast<Problem *>(lp);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    IndicatorSearchParts::TearDown();
  }
  void penalties(const IndicatorData *t, int32_t column, double value, double *down, double *up) {
    *down = *up = -1.0;
    ASSERT_EQ(ind_branch_penalties(e, p, t, 1, &column, &value, 1e-6, down, up), 0);
  }
};

TEST_F(IndicatorPenaltyParts, DualRatioTestsAndTheEntriesThatAreOn) {
  Table none({{1, 0, 0, 'L', 5.0}}, 2);  // an entry of another column only
  double down = -1, up = -1;
  penalties(none.t, 0, 0.3, &down, &up);  // not solved: nothing is proven
  EXPECT_EQ(down, 0.0);
  EXPECT_EQ(up, 0.0);

  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  double x[2] = {-1, -1};
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 1), 0);
  ASSERT_NEAR(x[0], 0.3, 1e-9);
  ASSERT_NEAR(x[1], 0.0, 1e-9);

  // Without entries: the fractional penalties, those of the tableau.
  penalties(none.t, 0, 0.3, &down, &up);
  EXPECT_NEAR(down, 0.3, 1e-9);
  EXPECT_NEAR(up, 6.3, 1e-9);
  int32_t position = p->solution->head[0] == 0 ? 0 : -1;
  ASSERT_EQ(position, 0);
  double f = 0.3, tdown = -1, tup = -1;
  branch_tableau_penalties(e, p, 1, &position, &f, &tdown, 1e-6, &tup);
  EXPECT_NEAR(down, tdown, 1e-12);
  EXPECT_NEAR(up, tup, 1e-12);

  struct Case {
    const char *what;
    E entry;
    bool retire;
    double want_down, want_up;
    double down_rise;  // of the down child, solved by hand
  };
  const Case cases[] = {
      {"z = 1 -> s >= 2 is off at z = 0.3: nothing added", {0, 1, 0, 'G', 2.0}, false, 0.3, 6.3, 0.3},
      {"z = 0 -> s >= 2 is on: moving s up by 2 at 0.9", {0, 1, 1, 'G', 2.0}, false, 1.8, 6.3, 2.3},
      {"a small violation below the ratio test's penalty", {0, 1, 1, 'G', 0.1}, false, 0.3, 6.3, 0.4},
      {"z = 0 -> s <= 5 holds", {0, 1, 1, 'L', 5.0}, false, 0.3, 6.3, 0.3},
      {"a retired entry adds nothing", {0, 1, 1, 'G', 2.0}, true, 0.3, 6.3, 0.3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Table tab({c.entry}, 2);
    tab.t->retired[0] = c.retire ? 1 : 0;
    penalties(tab.t, 0, 0.3, &down, &up);
    EXPECT_NEAR(down, c.want_down, 1e-9);
    EXPECT_NEAR(up, c.want_up, 1e-9);
    // Valid bounds: below the rises of the children solved by hand.
    EXPECT_LE(down, c.down_rise + 1e-9);
    EXPECT_LE(up, 6.3 + 1e-9);
  }

  // The nonbasic column s as a candidate at 0: its reduced cost up, 0 down.
  penalties(none.t, 1, 0.0, &down, &up);
  EXPECT_EQ(down, 0.0);
  EXPECT_NEAR(up, 0.9, 1e-9);
  // The basis and solution are left as they were.
  EXPECT_EQ(ZRVgetstat(env, lp), 1);
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 1), 0);
  EXPECT_NEAR(x[0], 0.3, 1e-9);
}

TEST_F(IndicatorPenaltyParts, ABasicTargetCostsOneRatioTest) {
  // With y in [0, 10] at cost 2 and s + y >= 1: s = 1 and z = 0.4 are basic,
  // the duals -0.1 and 0.9. Raising s costs 0.9 per unit (the surplus of
  // s + y >= 1 enters), so z = 0 -> s >= 3 proves 2 * 0.9 for the down child,
  // whose rise is 2.4 (s = 3 at objective 3 against 0.6); the up child
  // (s >= 7) rises by 5.4, which z's own ratio test (9 per unit) proves.
  double obj[1] = {2}, lb[1] = {0}, ub[1] = {10}, rhs[1] = {1}, val[2] = {1, 1};
  char sense[1] = {'G'};
  int beg[1] = {0}, ind[2] = {1, 2};
  ASSERT_EQ(ZRVnewcols(env, lp, 1, obj, lb, ub, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  double x[3] = {-1, -1, -1};
  ASSERT_EQ(ZRVgetx(env, lp, x, 0, 2), 0);
  ASSERT_NEAR(x[0], 0.4, 1e-9);
  ASSERT_NEAR(x[1], 1.0, 1e-9);
  Table tab({{0, 1, 1, 'G', 3.0}}, 3);
  double down = -1, up = -1;
  penalties(tab.t, 0, 0.4, &down, &up);
  EXPECT_NEAR(down, 1.8, 1e-9);
  EXPECT_NEAR(up, 5.4, 1e-9);
  // Too large: z = 0 -> s <= 0.5 lowers s by 0.5; lowering s lets y enter
  // at 1.1 per unit (its reduced cost), so 0.55, above z's own 0.4.
  Table low({{0, 1, 1, 'L', 0.5}}, 3);
  penalties(low.t, 0, 0.4, &down, &up);
  EXPECT_NEAR(down, 0.55, 1e-9);
  EXPECT_NEAR(up, 5.4, 1e-9);
}

TEST_F(IndicatorBranchingParts, BranchOnViolatedPicksABinaryOrNothing) {
  Table tab({{0, 2, 0, 'L', 8.0}, {1, 2, 0, 'L', 2.0}}, 3);
  x = {1.0, 1.0, 5.0};  // the second entry is violated, the first holds
  int32_t column = -1;
  EXPECT_EQ(choose(tab.t, 1, &column), 2);
  EXPECT_EQ(column, 1);
  // Without the preference: the first entry with a free binary, satisfied
  // or not.
  EXPECT_EQ(choose(tab.t, 0, &column), 2);
  EXPECT_EQ(column, 0);
  // Every binary fixed at 1: the entry whose condition s's bounds do not
  // imply is chosen; once they imply both, nothing.
  fix(0, 1.0);
  fix(1, 1.0);
  EXPECT_EQ(choose(tab.t, 1, &column), 2);
  EXPECT_EQ(column, 0);
  int s = 2;
  char u = 'U';
  double two = 2.0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &s, &u, &two), 0);
  ASSERT_EQ(lp_flush_pending(e, p), 0);
  EXPECT_EQ(choose(tab.t, 1, &column), 0);
  EXPECT_EQ(column, -1);
}

}  // namespace
