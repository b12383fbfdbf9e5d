// Reduced-cost fixing on small LPs solved by the library: the strengths
// signed by status and objective sense, the node fixing of binaries and
// integer columns, clique strengthening, and the root fixing with its bound
// record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/incumbent/incumbent.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/run/control_record.h"
#include "mip/incumbent/reduced_cost_fixing.h"
#include "mip/run/scratch_pool.h"
#include "mip_fixture.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "zarno_params.h"

namespace {

// A control record holding only the scratch pool the fixing takes its arrays
// from.
struct ScratchControl {
  MipControl c{};
  explicit ScratchControl(int n) { EXPECT_EQ(mip_scratch_create(&c, 0, n, 0), 0); }
  ~ScratchControl() { mip_scratch_free(&c.scratch); }
};

class RcFix : public MipTest {
 protected:
  // Columns with objective, bounds; rows given densely; the LP is solved.
  void solve(int sense, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
             const std::vector<std::vector<double>> &rows = {}, std::string senses = "",
             std::vector<double> rhs = {}) {
    const int n = int(obj.size());
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    if (!rows.empty()) {
      ASSERT_EQ(ZRVnewrows(env, lp, int(rows.size()), rhs.data(), senses.data(), nullptr, nullptr), 0);
      for (size_t i = 0; i < rows.size(); ++i)
        for (int j = 0; j < n; ++j)
          if (rows[i][j] != 0) ASSERT_EQ(ZRVchgcoef(env, lp, int(i), j, rows[i][j]), 0);
    }
    ASSERT_EQ(ZRVchgobjsen(env, lp, sense), 0);
    ASSERT_EQ(ZRVlpopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
  }
  double lb(int j) {
    double v = 0;
    EXPECT_EQ(ZRVgetlb(env, lp, &v, j, j), 0);
    return v;
  }
  double ub(int j) {
    double v = 0;
    EXPECT_EQ(ZRVgetub(env, lp, &v, j, j), 0);
    return v;
  }
};

// One binary x in [0, 1] with objective coefficient c and a continuous y
// that the row y >= 1 keeps basic: x sits at the bound its cost prefers, and
// its strength is |c| in both senses.
struct SignCase {
  const char *what;
  int sense;
  double c;
  double gap;
  double lb, ub;  // bounds of x after the node fixing
};

TEST_F(RcFix, BinariesAtEitherBoundInEitherSenseAreFixedWhenTheGapIsSmaller) {
  const SignCase cases[] = {
      {"min, at lower, gap 3", 1, 5, 3, 0, 0},       {"min, at lower, gap 6", 1, 5, 6, 0, 1},
      {"min, at upper, gap 3", 1, -5, 3, 1, 1},      {"max, at lower, gap 3", -1, -5, 3, 0, 0},
      {"max, at upper, gap 3", -1, 5, 3, 1, 1},      {"max, at upper, gap 6", -1, 5, 6, 0, 1},
  };
  for (const SignCase &k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    solve(k.sense, {k.c, 1.0 * k.sense}, {0, 0}, {1, 10}, {{0, 1}}, "G", {1});
    ScratchControl control(2);
    std::vector<double> strength(2), ref(2);
    ASSERT_EQ(mipdata_rc_tighten_with(env, lp, nullptr, &control.c, "BC", strength.data(), nullptr, ref.data(), nullptr),
              0);
    EXPECT_NEAR(strength[0], 5, 1e-9);
    EXPECT_EQ(ref[0], k.c * k.sense > 0 ? 0 : 1);
    EXPECT_EQ(strength[1], 0);  // basic
    EXPECT_EQ(ref[1], 1e75);
    int st = 0;
    BoundChangeList *list = mipdata_bdlist_create(&st);
    ASSERT_EQ(mipdata_rc_fixing_node_with(env, lp, nullptr, list, "BC", &control.c, k.gap), 0);
    EXPECT_EQ(lb(0), k.lb);
    EXPECT_EQ(ub(0), k.ub);
    const bool fixed = k.lb == k.ub;
    EXPECT_EQ(list->count, fixed ? 1 : 0);
    EXPECT_EQ(ZRVgetstat(env, lp), fixed ? 0 : 1);  // solved again only after a change
    mipdata_bdlist_free(&list);
  }
}

TEST_F(RcFix, IntegerColumnsGetTheBoundTheGapAllows) {
  // z at lower 0 with cost 2, w at upper 10 with cost -3; y basic.
  solve(1, {2, -3, 1}, {0, 0, 0}, {10, 10, 10}, {{0, 0, 1}}, "G", {1});
  ScratchControl control(3);
  int st = 0;
  BoundChangeList *list = mipdata_bdlist_create(&st);
  ASSERT_EQ(mipdata_rc_fixing_node_with(env, lp, nullptr, list, "IIC", &control.c, 5), 0);
  EXPECT_EQ(ub(0), std::floor(5 / (2 - 1e-10) + 1e-5));  // 2
  EXPECT_EQ(ub(0), 2);
  EXPECT_EQ(lb(1), std::ceil(10 - 1e-5 - 5 / (3 - 1e-10)));  // 9
  EXPECT_EQ(lb(1), 9);
  EXPECT_EQ(ub(2), 10);  // continuous columns are not touched at a node
  ASSERT_EQ(list->count, 2);
  mipdata_bdlist_free(&list);
}

// A clique over the complemented x and the plain y (y <= x): x at 0 with
// reduced cost 4 makes moving y off 0 cost 4 as well.
struct TwoLiteralClique {
  int32_t ids[1] = {0};
  int32_t members[2] = {-1, 2};
  static int32_t cliques_of(const void *t, int32_t j, int value, const int32_t **ids) {
    auto *c = static_cast<const TwoLiteralClique *>(t);
    *ids = c->ids;
    return (j == 0 && value == 0) || (j == 1 && value == 1) ? 1 : 0;
  }
  static int32_t members_of(const void *t, int32_t, const int32_t **m) {
    *m = static_cast<const TwoLiteralClique *>(t)->members;
    return 2;
  }
};

TEST_F(RcFix, CliqueGivesABasicBinaryTheStrengthOfItsPartner) {
  solve(1, {4, 0}, {0, 0}, {1, 1}, {{0, 1}}, "E", {0.5});
  TwoLiteralClique clique;
  RcCliqueView view{&clique, TwoLiteralClique::cliques_of, TwoLiteralClique::members_of};
  const char ext[] = "BBC";
  RcStructure s{ext, 1, &view, nullptr};
  ScratchControl control(2);
  std::vector<double> strength(2), ref(2);
  ASSERT_EQ(mipdata_rc_tighten_with(env, lp, &s, &control.c, "BB", strength.data(), nullptr, ref.data(), nullptr), 0);
  EXPECT_NEAR(strength[1], 4, 1e-9);
  EXPECT_EQ(ref[1], 0);
  int st = 0;
  BoundChangeList *list = mipdata_bdlist_create(&st);
  ASSERT_EQ(mipdata_rc_fixing_node_with(env, lp, &s, list, "BB", &control.c, 3), 0);
  EXPECT_EQ(ub(1), 0);
  EXPECT_EQ(ub(0), 0);
  mipdata_bdlist_free(&list);
}

// An implication: the binary c at 1 forces the continuous x (at its lower
// bound 0, cost 2) up to 3, so moving c off 0 costs 6.
struct OneImplication {
  static int64_t first(const void *, int32_t i, int side, RcImplication *out) {
    *out = {1, 1, 3, 1};
    return i == 0 && side == 0 ? 0 : -1;
  }
  static int64_t next(const void *, int64_t, RcImplication *) { return -1; }
};

TEST_F(RcFix, ImplicationGivesABasicBinaryTheCostOfTheMoveItForces) {
  solve(1, {2, 0}, {0, 0}, {10, 1}, {{0, 1}}, "E", {0.5});
  OneImplication impl;
  RcImplicationView view{&impl, OneImplication::first, OneImplication::next};
  RcStructure s{"CBC", 1, nullptr, &view};
  ScratchControl control(2);
  std::vector<double> strength(2), ref(2);
  ASSERT_EQ(mipdata_rc_tighten_with(env, lp, &s, &control.c, "CB", strength.data(), nullptr, ref.data(), nullptr), 0);
  EXPECT_NEAR(strength[1], 3 * (2 - 1e-10), 1e-9);
  EXPECT_EQ(ref[1], 0);
}

// The run's own tables reach the strengths through the record: the clique
// {1 - x, y} of the record's clique table and the implication c = 1 => x >= 3
// of its implication table give the fixings above; an invalidated
// implication gives none and leaves no reference value behind.
TEST_F(RcFix, RecordsCliqueAndImplicationTablesStrengthen) {
  struct Case {
    const char *what;
    bool clique;
    bool invalidate;
    double gap;
    double ub1;  // upper bound of column 1 after the node fixing
  } cases[] = {{"clique, gap 3", true, false, 3, 0},
               {"implication, gap 5", false, false, 5, 0},
               {"implication, gap 7", false, false, 7, 1},
               {"invalidated implication, gap 5", false, true, 5, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    // Clique: x binary at 0 with cost 4, y basic. Implication: x continuous
    // in [0, 10] at 0 with cost 2, c basic.
    if (k.clique) solve(1, {4, 0}, {0, 0}, {1, 1}, {{0, 1}}, "E", {0.5});
    else solve(1, {2, 0}, {0, 0}, {10, 1}, {{0, 1}}, "E", {0.5});
    const char *ctype = k.clique ? "BB" : "CB";
    int st = -1;
    MipSolveRecord *rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    if (k.clique) {
      ASSERT_EQ(clique_table_create(&rec->cliques, 2, 1, nullptr), 0);
      const int32_t literals[] = {-1, 2};
      ASSERT_EQ(clique_table_add(rec->cliques, 2, literals, CLIQUE_KIND_PACKING, nullptr, nullptr), 0);
    } else {
      ASSERT_EQ(impl_table_create_shared(env, rec, 1, 2), 0);
      ImplicationTable *t = impl_table_owned(rec);
      ASSERT_EQ(impl_add(t, nullptr, nullptr, 1, 0, 'C', 3, 'L', 1, 0), 0);
      ASSERT_EQ(impl_add(t, nullptr, nullptr, 2, 0, 'C', 9, 'L', 1, 0), 0);  // premise a row slack: not read
      if (k.invalidate) impl_invalidate_column(t, 0, nullptr);
    }
    ScratchControl control(2);
    std::vector<double> strength(2), ref(2);
    ASSERT_EQ(mipdata_rc_tighten(env, lp, rec, &control.c, ctype, strength.data(), nullptr, ref.data(), nullptr), 0);
    const double want = k.invalidate ? 0 : k.clique ? 4 : 3 * (2 - 1e-10);
    EXPECT_NEAR(strength[1], want, 1e-9);
    EXPECT_EQ(ref[1], k.invalidate ? 1e75 : 0);
    MipData mip{};
    mip.control = &control.c;
    BoundChangeList *list = mipdata_bdlist_create(&st);
    ASSERT_EQ(mipdata_rc_fixing_node(env, lp, rec, list, ctype, &mip, k.gap), 0);
    EXPECT_EQ(ub(1), k.ub1);
    mipdata_bdlist_free(&list);
    mipdata_solve_record_free(env, &rec);
  }
}

// The walk over a column's implications pays for every entry it reads,
// also those it passes over: two invalidated entries on x cost more work
// than a table with nothing on x, though neither strengthens anything.
TEST_F(RcFix, ImplicationEntriesPassedOverCountAsWork) {
  uint64_t spent[2] = {0, 0};
  for (int dead = 0; dead < 2; ++dead) {
    SCOPED_TRACE(dead ? "two invalidated entries on x" : "no entry on x");
    TearDown();
    SetUp();
    solve(1, {2, 0}, {0, 0}, {10, 1}, {{0, 1}}, "E", {0.5});
    int st = -1;
    MipSolveRecord *rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(impl_table_create_shared(env, rec, 1, 2), 0);
    ImplicationTable *t = impl_table_owned(rec);
    if (dead) {
      ASSERT_EQ(impl_add(t, nullptr, nullptr, 1, 0, 'C', 3, 'L', 1, 0), 0);
      ASSERT_EQ(impl_add(t, nullptr, nullptr, 2, 0, 'C', 9, 'L', 1, 0), 0);
      impl_invalidate_column(t, 0, nullptr);
    } else {
      ASSERT_EQ(impl_add(t, nullptr, nullptr, 2, 1, 'B', 0, 'U', 1, 0), 0);  // on c, not on x
    }
    ScratchControl control(2);
    std::vector<double> strength(2), ref(2);
    TickCounter ticks{0, 0};
    ASSERT_EQ(mipdata_rc_tighten(env, lp, rec, &control.c, "CB", strength.data(), nullptr, ref.data(), &ticks), 0);
    EXPECT_EQ(strength[1], 0);
    spent[dead] = ticks.count;
    mipdata_solve_record_free(env, &rec);
  }
  EXPECT_GT(spent[1], spent[0]);
}

// The work of the reduced-cost pass goes to the caller's environment (a tree
// worker's own on its node LP), reading the LP's solution included: none of
// it reaches the environment that made the problem, whose counter another
// thread may be advancing at the same time.
TEST_F(RcFix, WorkIsChargedToTheCallersEnvironment) {
  solve(1, {2, 0}, {0, 0}, {10, 1}, {{0, 1}}, "E", {0.5});
  int st = -1;
  MipSolveRecord *rec = mipdata_solve_record_create(env, lp, &st);
  ASSERT_EQ(st, 0);
  ZRVENVptr worker = ZRVopenZARNO(&st);
  ASSERT_NE(worker, nullptr);
  ScratchControl control(2);
  std::vector<double> strength(2), ref(2);
  const uint64_t owner_before = env_counter(env)->count, worker_before = env_counter(worker)->count;
  ASSERT_EQ(mipdata_rc_tighten(worker, lp, rec, &control.c, "CB", strength.data(), nullptr, ref.data(), nullptr), 0);
  EXPECT_EQ(env_counter(env)->count, owner_before);
  EXPECT_GT(env_counter(worker)->count, worker_before);
  ZRVcloseZARNO(&worker);
  mipdata_solve_record_free(env, &rec);
}

TEST_F(RcFix, RootRecordsBoundsAndTightensOnlyUnderAFiniteCutoff) {
  // x binary at 0 (cost 5), z integer at 0 (cost 2), y continuous basic.
  for (double cutoff : {1e74, 5.0}) {
    SCOPED_TRACE(cutoff);
    TearDown();
    SetUp();
    solve(1, {5, 2, 1}, {0, 0, 0}, {1, 10, 10}, {{0, 0, 1}}, "G", {1});
    int st = 0;
    RootBoundRecord *rec = mipdata_rtbound_create(env, 1, 3, &st);
    ASSERT_NE(rec, nullptr);
    std::vector<double> lo = {0, 0, 0, 0}, up = {1, 10, 10, 1e20};
    ScratchControl control(3);
    RcRootArgs args{{"BIC", 3, 1, lo.data(), up.data(), nullptr, 0, 0}, rec, &control.c, 1.0, cutoff, nullptr};
    const char ext[] = "BICI";  // the row's slack is integral
    RcStructure s{ext, 1, nullptr, nullptr};
    ASSERT_EQ(mipdata_rc_fixing_root_with(env, lp, &s, &args), 0);
    EXPECT_NEAR(rec->bound[3], 2.0, 1e-9);  // z + the slack's cost 1
    EXPECT_EQ(up[3], 1e20);                 // below the cutoff: the row stays
    EXPECT_NEAR(mipdata_rtbound_get(rec, 0, 1), 6.0, 1e-9);  // z + 5
    EXPECT_NEAR(rec->bound[1], 3.0, 1e-9);                  // z + 2, recorded at 0
    EXPECT_EQ(rec->recorded_value[1], 0);
    EXPECT_EQ(rec->bound[2], -1e75);  // continuous
    if (cutoff >= 1e74) {
      EXPECT_EQ(up[0], 1);
      EXPECT_EQ(up[1], 10);
    } else {
      // z: floor(0 + 4 / (2 - 1e-10) + 1e-5) = 2; x: bound 6 >= 5 fixes it at 0.
      EXPECT_EQ(up[1], 2);
      EXPECT_EQ(up[0], 0);
    }
    mipdata_rtbound_free(&rec);
  }
}

// A column the model keeps continuous but the working types call integral
// (an implied integer) is cut and propagated as integral: the bound root
// fixing gives it must be integral too, else a cut that takes the bound for
// an integer one cuts off feasible points.
TEST_F(RcFix, RootFixingRoundsTheBoundOfAColumnTheWorkingTypesCallIntegral) {
  struct Case {
    const char *working;  // null: none kept
    double z_upper;
  };
  // z at 0 with cost 2, z = 1: (4.5 - 1) / (2 - 1e-10) = 1.75 above its bound.
  const Case cases[] = {{nullptr, 1.75}, {"BICI", 1.0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.working ? k.working : "model types");
    TearDown();
    SetUp();
    solve(1, {5, 2, 1}, {0, 0, 0}, {1, 10, 10}, {{0, 0, 1}}, "G", {1});
    int st = 0;
    RootBoundRecord *rec = mipdata_rtbound_create(env, 1, 3, &st);
    ASSERT_NE(rec, nullptr);
    std::vector<double> lo = {0, 0, 0, 0}, up = {1, 10, 10, 1e20};
    ScratchControl control(3);
    RcRootArgs args{{"BCC", 3, 1, lo.data(), up.data(), nullptr, 0, 0}, rec, &control.c, 1.0, 4.5, nullptr,
                    k.working};
    RcStructure s{"BCCC", 1, nullptr, nullptr};
    ASSERT_EQ(mipdata_rc_fixing_root_with(env, lp, &s, &args), 0);
    EXPECT_NEAR(up[1], k.z_upper, 1e-6);
    EXPECT_EQ(lo[1], 0);
    mipdata_rtbound_free(&rec);
  }
}

TEST_F(RcFix, NodeLpBoundsReachTheRootRecordCorrectedToTheGlobalBounds) {
  // The node holds z in [2, 10] (globally [0, 10]) at 2 with cost 3; y basic.
  // Objective 7, corrected to the global bound 7 - 2 * 3 = 1: leaving the
  // global bound 0 costs at least 1 + 3 = 4.
  struct Case {
    double best_bound, cutoff, bound, upper;
  } cases[] = {{3, 1e75, 4, 10}, {5, 1e75, -1e75, 10}, {3, 4, 4, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.best_bound + k.cutoff);
    TearDown();
    SetUp();
    solve(1, {3, 1}, {2, 0}, {10, 10}, {{0, 1}}, "G", {1});
    int st = 0;
    RootBoundRecord *rec = mipdata_rtbound_create(env, 1, 2, &st);
    ASSERT_NE(rec, nullptr);
    std::vector<double> lo = {0, 0, 0}, up = {10, 10, 1e20};
    ScratchControl control(2);
    RcRootArgs args{{"IC", 2, 1, lo.data(), up.data(), nullptr, 0, 0}, rec, &control.c, 7.0, k.cutoff, nullptr};
    ASSERT_EQ(mipdata_rc_node_root_bounds_with(env, lp, "IC", &args, k.best_bound), 0);
    EXPECT_NEAR(rec->bound[0], k.bound, 1e-9);
    EXPECT_EQ(up[0], k.upper);
    mipdata_rtbound_free(&rec);
  }
}

// The root fixing of a set-up run: the root bound record and global bounds
// of the solve record, the control record's objective and the incumbent's
// cutoff.
TEST_F(RcFix, RootFixingOfARunUsesItsRecordsAndTheIncumbentCutoff) {
  std::vector<double> obj = {5, 2, 1}, lo = {0, 0, 0}, up = {1, 10, 10};
  ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lo.data(), up.data(), const_cast<char *>("BIC"), nullptr), 0);
  double rhs = 1;
  char sense = 'G';
  int beg = 0, ind = 2;
  double val = 1;
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
  MipSolveRecord *solve = lp->mip->solve;
  ASSERT_EQ(mipdata_search_setup(env, lp, solve), 0);
  ASSERT_NE(solve->rtbound, nullptr);
  ASSERT_EQ(mip_control_create(env, lp), 0);
  // The root LP: the relaxation, solved.
  int st = 0;
  ZRVLPptr root = ZRVcloneprob(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(mipdata_change_problem_type(env, root, 0, nullptr), 0);
  ASSERT_EQ(ZRVlpopt(env, root), 0);
  lp->mip->control->node_obj = 1.0;
  int32_t accepted = 0;
  const double x[] = {0, 2, 1};
  ASSERT_EQ(incumbent_update(solve->incumbent, env, lp, nullptr, 0, 0, 5.0, 0, 0, 0, 0, x, 0, 0, nullptr, 0,
                             nullptr, nullptr, 1, &accepted),
            0);
  ASSERT_EQ(mipdata_rc_fixing_root(env, lp, root, solve, lp->mip->control), 0);
  EXPECT_NEAR(mipdata_rtbound_get(solve->rtbound, 0, 1), 6.0, 1e-9);
  EXPECT_EQ(solve->glob_ub[0], 0);  // 6 above the cutoff of about 5
  EXPECT_EQ(solve->glob_ub[1], 2);  // floor(4 / 2 + 1e-5)
  ZRVfreeprob(env, &root);
}

TEST_F(RcFix, NonOptimalLpIsLeftAloneAndMissingScratchIsOutOfMemory) {
  const int n = 2;
  std::vector<double> obj = {1, 1}, l = {0, 0}, u = {1, 1};
  ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), l.data(), u.data(), nullptr, nullptr), 0);
  std::vector<double> strength(2, -7), ref(2, -7);
  ScratchControl control(2);
  EXPECT_EQ(mipdata_rc_tighten_with(env, lp, nullptr, &control.c, "BB", strength.data(), nullptr, ref.data(), nullptr), 0);
  EXPECT_EQ(strength[0], -7);  // never solved: untouched
  ASSERT_EQ(ZRVlpopt(env, lp), 0);
  MipControl none{};
  EXPECT_EQ(mipdata_rc_tighten_with(env, lp, nullptr, &none, "BB", strength.data(), nullptr, ref.data(), nullptr),
            ZRVERR_NO_MEMORY);
  EXPECT_EQ(strength[0], -7);
}

// The search fixes by reduced costs at the root and at every node once an
// incumbent gives a gap: p0548 (published optimum 8691) is proved optimal on
// one thread in some 4,700 nodes, while with the fixing switched off
// (hidden parameter 2091 at 0) the same search needs some 15,700; a limit
// of 9,000 lies between the two by a wide margin either way. The counts are
// those of a search without Gomory, MIR and flow-cover cuts, which close
// much of the gap at the root, and of the model as given: presolve shrinks
// both searches.
TEST_F(MipTest, ReducedCostFixingShrinksTheSearch) {
  if (!load("p0548")) GTEST_SKIP() << "missing " << miplib3_file("p0548") << " (set ZARNO_TEST_DATA)";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FRACCUTS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIRCUTS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FLOWCOVERS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODELIM, 9000), 0);
  // The node counts above are those of the search without cover and
  // zero-half cuts and without the heuristics' incumbents.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_COVERS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_GUBCOVERS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ZEROHALFCUTS, -1), 0);
  for (int fixing : {1, 0}) {
    ASSERT_EQ(ZRVsetintparam(env, 2091, fixing), 0);
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(ZRVmipopt(env, copy), 0);
    const int stat = ZRVgetstat(env, copy);
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, copy, &z), 0);
    if (fixing) {
      EXPECT_TRUE(stat == 101 || stat == 102) << stat;
      EXPECT_NEAR(z, 8691, 1e-6 * 8691);
    } else {
      EXPECT_EQ(stat, 105) << "proved within the limit without the fixing";  // node limit, incumbent kept
      EXPECT_GE(z, 8691 - 1e-6 * 8691);
    }
    ZRVfreeprob(env, &copy);
  }
}

}  // namespace

namespace {

// Counts, at every branch callback of a one-thread search, the binaries
// fixed in the run's global bounds, before the first incumbent and after.
struct GlobalFixings {
  int before = -1, after = -1;
};
int count_global_fixings(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int, int, int, int, const int *,
                         const int *, const char *, const double *, const double *, int *action) {
  auto *g = static_cast<GlobalFixings *>(handle);
  *action = 0;
  int has = 0;  // 109: an incumbent exists
  ZRVLPptr lp = nullptr;
  if (ZRVgetcallbackinfo(env, cbdata, wherefrom, 109, &has) != 0 ||
      ZRVgetcallbacklp(env, cbdata, wherefrom, &lp) != 0)
    return 0;
  const int n = ZRVgetnumcols(env, lp);
  std::vector<double> lb(n), ub(n);
  if (n <= 0 || ZRVgetcallbackgloballb(env, cbdata, wherefrom, lb.data(), 0, n - 1) != 0 ||
      ZRVgetcallbackglobalub(env, cbdata, wherefrom, ub.data(), 0, n - 1) != 0)
    return 0;
  int fixed = 0;
  for (int j = 0; j < n; ++j) fixed += lb[j] == ub[j];
  int &slot = has ? g->after : g->before;
  slot = std::max(slot, fixed);
  return 0;
}

}  // namespace

// Every incumbent that lowers the cutoff fixes, in the run's global bounds,
// the columns whose root bound has reached it: a one-thread search of mod008
// sees more columns fixed after its first incumbent than before.
TEST_F(MipTest, IncumbentsFixColumnsByTheirRootBounds) {
  if (!load("mod008")) GTEST_SKIP() << "missing " << miplib3_file("mod008") << " (set ZARNO_TEST_DATA)";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODELIM, 2000), 0);
  // The first incumbent comes from the tree, after some branching.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  GlobalFixings g;
  ASSERT_EQ(ZRVsetbranchcallbackfunc(env, count_global_fixings, &g), 0);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  ZRVsetbranchcallbackfunc(env, nullptr, nullptr);
  ASSERT_GE(g.before, 0);
  ASSERT_GE(g.after, 0) << "no branching after the first incumbent";
  EXPECT_GT(g.after, g.before);
}
