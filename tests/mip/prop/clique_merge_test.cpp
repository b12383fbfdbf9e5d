// Domination, merging, contradiction repair and pair probing of the clique
// table: the edge cases of each pass, the merging walk against a recursive
// reference walk and on a chain a million columns deep, and an enumeration
// over random small binary models: after all four passes every feasible 0/1
// point still satisfies every clique, fixing and forest relation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../mip_fixture.h"
#include "clique_models.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/prop/clique_growth.h"
#include "mip/prop/clique_merge.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/row_classes.h"
#include "mip/run/solve_record.h"
#include "mip/run/work_progress.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"

namespace {

using Clique = std::pair<std::vector<int32_t>, int32_t>;  // literals, kind

// An entry L > 0 stands for column L - 1 at 1 and L < 0 for column -L - 1 at 0, so -3 means column
// 2 at 0. The result is a copy, which stays valid when a later pass rewrites the table.
std::vector<int32_t> literals(const CliqueTable *t, int32_t i) {
  const int32_t *l = clique_table_literals_of(t, i);
  return l ? std::vector<int32_t>(l, l + clique_table_size_of(t, i)) : std::vector<int32_t>{};
}

// Emptied cliques are left out and the rest keep their index order, so comparisons depend on order
// but can't show whether the table was compacted. Tests that care about that ask
// clique_table_count instead.
std::vector<Clique> cliques_of(const CliqueTable *t) {
  std::vector<Clique> out;
  for (int32_t i = 0; i < clique_table_count(t); ++i)
    if (clique_table_size_of(t, i) > 0) out.push_back({literals(t, i), clique_table_kind_of(t, i)});
  return out;
}

// A solve record holding a table over n binaries and its root bounds.
struct Record {
  MipSolveRecord *r = new MipSolveRecord{};
  std::vector<double> lb, ub;
  // The record borrows the storage of lb and ub, so a bound a pass tightens shows up directly in
  // these vectors. They must not be resized while the record is in use. The checks are EXPECT
  // because a fatal gtest assertion returns a value and doesn't compile in a constructor.
  explicit Record(int32_t n, const std::vector<Clique> &cliques = {}) : lb(n, 0.0), ub(n, 1.0) {
    r->glob_lb = lb.data(), r->glob_ub = ub.data(), r->ncols = n;
    EXPECT_EQ(clique_table_create(&r->cliques, n, 0, nullptr), 0);
    for (const auto &[lits, kind] : cliques) add(lits, kind);
    EXPECT_EQ(clique_table_compact(r->cliques, nullptr, nullptr, nullptr), 0);
  }
  // The table is freed through a field of the record, so this has to come before the delete. The
  // bound arrays belong to the vectors and go with them.
  ~Record() {
    clique_table_free(&r->cliques);
    delete r;
  }
  // A failed ASSERT here leaves only this function, so the calling test goes on with the clique
  // missing.
  void add(const std::vector<int32_t> &lits, int32_t kind = CLIQUE_KIND_PACKING) {
    ASSERT_EQ(clique_table_add(r->cliques, static_cast<int32_t>(lits.size()), lits.data(), kind, nullptr, nullptr),
              0);
  }
};

// Both are globals because the report lambda captures nothing. The offset keeps the two sorts of
// report apart: a forced 0 is stored as 0, an unforced 0 as -1 and an unforced 0.25 as -1.25.
std::vector<double> g_progress;  // forced reports as their value, unforced as -1 - value
int g_stop_at = -1;              // the report that answers stop

struct ProgressSpy {
  // Member initializers run before the constructor body, so this holds the hooks as they were
  // before the spy replaced them.
  MipWorkProgressHooks saved = mip_work_progress_hooks;
  explicit ProgressSpy(int stop_at = -1) {
    g_progress.clear();
    g_stop_at = stop_at;
    mip_work_progress_hooks.report = [](Environment *, const MipWorkProgress *p) {
      EXPECT_EQ(p->wherefrom, MIP_PROGRESS_CLIQUES_PROBING);
      EXPECT_EQ(p->phase, 2);
      g_progress.push_back(p->force ? p->value : -1.0 - p->value);
      // The size is at least 1 after the push, so the default g_stop_at of -1 never matches and no
      // report answers stop.
      return static_cast<int>(g_progress.size()) == g_stop_at ? 114 : 0;
    };
  }
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT,
  // which would otherwise leave the spy hooked in for later tests.
  ~ProgressSpy() { mip_work_progress_hooks = saved; }
};

class CliqueMerge : public MipTest {};

TEST_F(CliqueMerge, Domination) {
  const struct {
    const char *name;
    std::vector<Clique> in, out;
    // Upper bounds expected after the pass. In "equality inside" literal 3 is column 2, so fixing
    // it false gives {1, 1, 0}.
    std::vector<double> ub;
  } cases[] = {
      // The first of two identical cliques goes (kinds tell them apart).
      {"identical", {{{1, 2}, 0}, {{1, 2}, 3}}, {{{1, 2}, 3}}, {1, 1, 1}},
      {"contained", {{{1, 2}, 0}, {{1, 2, 3}, 0}}, {{{1, 2, 3}, 0}}, {1, 1, 1}},
      // One of a, b is true: c is false, and the larger clique goes.
      {"equality inside", {{{1, 2}, 1}, {{1, 2, 3}, 0}}, {{{1, 2}, 1}}, {1, 1, 0}},
      {"equality outside", {{{1, 2, 3}, 1}, {{1, 2}, 0}}, {{{1, 2, 3}, 1}}, {1, 1, 1}},
      {"disjoint", {{{1, 2}, 0}, {{-1, 3}, 0}}, {{{1, 2}, 0}, {{-1, 3}, 0}}, {1, 1, 1}},
  };
  for (const auto &c : cases) {
    Record rec(3, c.in);
    ASSERT_EQ(clique_dominate(env, rec.r, nullptr, 1e9), 0) << c.name;
    EXPECT_EQ(cliques_of(rec.r->cliques), c.out) << c.name;
    EXPECT_EQ(rec.ub, c.ub) << c.name;
  }
  // A budget of 0 scans nothing.
  Record rec(3, {{{1, 2}, 0}, {{1, 2}, 0}});
  ASSERT_EQ(clique_dominate(env, rec.r, nullptr, 0.0), 0);
  EXPECT_EQ(clique_table_count(rec.r->cliques), 2);
}

TEST_F(CliqueMerge, Merging) {
  const struct {
    const char *name;
    std::vector<Clique> in, out;
    std::vector<double> lb, ub;
  } cases[] = {
      // R (column 0) is in a clique with x and one with not-x: R is false.
      // Each literal of x then joins the clique of the other (R drops out
      // with its fixing), and domination keeps one of the two.
      {"R with x and not x", {{{1, 2}, 0}, {{1, -2}, 0}}, {{{-2, 2}, 4}}, {0, 0}, {0, 1}},
      // Each pair takes the third literal; domination keeps one.
      {"triangle", {{{1, 2}, 0}, {{1, 3}, 0}, {{2, 3}, 0}}, {{{1, 2, 3}, 4}}, {0, 0, 0}, {1, 1, 1}},
      // a and b, each implied false by R, make the equality {a, b} false.
      {"equality all false", {{{1, 2}, 0}, {{1, 3}, 0}, {{2, 3}, 1}}, {{{2, 3}, 1}}, {0, 0, 0}, {0, 1, 1}},
  };
  for (const auto &c : cases) {
    // The expected bounds also set the number of columns, which lets cases with two and three
    // columns share one table.
    const int32_t n = static_cast<int32_t>(c.lb.size());
    Record rec(n, c.in);
    ProgressSpy spy;
    ASSERT_EQ(clique_merge(env, lp, rec.r, rec.r->cliques, nullptr), 0) << c.name;
    EXPECT_EQ(cliques_of(rec.r->cliques), c.out) << c.name;
    EXPECT_EQ(rec.lb, c.lb) << c.name;
    EXPECT_EQ(rec.ub, c.ub) << c.name;
    // Guards front() and back(), which are undefined on an empty vector. As unforced reports are
    // stored below zero, the 0.0 and 1.0 that follow also prove that the first and last reports
    // were forced.
    ASSERT_GE(g_progress.size(), 2u);
    EXPECT_EQ(g_progress.front(), 0.0);
    EXPECT_EQ(g_progress.back(), 1.0);
  }
}

TEST_F(CliqueMerge, MergingUnderAnExceededTickLimitStillCompacts) {
  Record rec(3, {{{1, 2}, 0}, {{1, 2}, 0}, {{1, 3}, 0}});
  // Leaves an emptied slot, so that compaction has something to remove: the count must fall from 3
  // to 2.
  clique_delete(rec.r->cliques, 2);
  ASSERT_EQ(ZRVsetdblparam(env, kParamProbedettime.number, 1.0), 0);
  Stopwatch clock;
  timer_start(env, &clock);
  // The clock is charged with four ticks by raising the counter between start and stop, with no
  // real work. That is past the limit of 1.0 before merging begins, so the outcome doesn't depend
  // on the machine's speed.
  tick_add(env_counter(env), 4 * TICK_UNITS_PER_TICK);
  timer_stop(env, &clock);
  ASSERT_GT(timer_elapsed_ticks(env, &clock), 1.0);
  ProgressSpy spy;
  ASSERT_EQ(clique_merge(env, lp, rec.r, rec.r->cliques, &clock), 0);
  // An unforced report would appear here as a negative entry, so exactly these two values mean
  // that merging never got as far as reporting on a column.
  EXPECT_EQ(g_progress, (std::vector<double>{0.0, 1.0}));  // no column
  // Compacted, but neither merged nor dominated.
  EXPECT_EQ(cliques_of(rec.r->cliques), (std::vector<Clique>{{{1, 2}, 0}, {{1, 2}, 0}}));
  EXPECT_FALSE(timer_is_running(&clock));
  ASSERT_EQ(clique_dominate(env, rec.r, &clock, 1e9), 0);
  // Still 2 although the cliques are identical: the spent clock stops domination despite its large
  // work budget. The count also shows that the slot emptied above is gone, which cliques_of would
  // hide.
  EXPECT_EQ(clique_table_count(rec.r->cliques), 2);
}

TEST_F(CliqueMerge, StopsWithoutCompaction) {
  const std::vector<Clique> triangle{{{1, 2}, 0}, {{1, 3}, 0}, {{2, 3}, 0}};
  {
    Record rec(3, triangle);
    // The emptied slot is the marker of this test. Compaction would lower the count from 3 to 2,
    // so a count of 3 after the stop shows that the pass left before compacting.
    clique_delete(rec.r->cliques, 0);
    ProgressSpy spy(2);  // the first unforced report answers stop
    EXPECT_EQ(clique_merge(env, lp, rec.r, rec.r->cliques, nullptr), 114);
    EXPECT_EQ(clique_table_count(rec.r->cliques), 3);  // the emptied clique is still there
  }
  Record rec(3, triangle);
  clique_delete(rec.r->cliques, 0);
  int flag = 1;
  // The environment keeps the address of a local variable, so the flag has to be detached again
  // before the test returns.
  ASSERT_EQ(limit_set_terminate_flag(env, &flag), 0);
  const int st = clique_merge(env, lp, rec.r, rec.r->cliques, nullptr);
  EXPECT_TRUE(st == 114 || st == 108 || st == 132) << st;
  // Which of the three statuses comes back is left open, but domination must answer the same stop
  // with the same one as merging.
  EXPECT_EQ(clique_dominate(env, rec.r, nullptr, 1e9), st);
  ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);
  EXPECT_EQ(clique_table_count(rec.r->cliques), 3);
}

TEST_F(CliqueMerge, ScratchShortageChangesNothing) {
  // The input gives the passes something to do: a duplicate pair to dominate, column 0 with both
  // literals of column 1 to merge or probe, and a clique with both literals of column 0 to repair.
  // An unchanged table therefore shows that the failed allocation came before the first change.
  const std::vector<Clique> in{{{1, 2}, 0}, {{1, 2}, 1}, {{-1, 1, 3}, 0}, {{1, -2}, 0}};
  for (int pass = 0; pass < 4; ++pass) {
    Record rec(3, in);
    const auto before = cliques_of(rec.r->cliques);
    mem_fail_after(1);
    int st = 0;
    if (pass == 0) st = clique_dominate(env, rec.r, nullptr, 1e9);
    if (pass == 1) st = clique_merge(env, lp, rec.r, rec.r->cliques, nullptr);
    if (pass == 2) st = clique_fix_contradictions(env, rec.r, rec.r->cliques);
    if (pass == 3) st = clique_probe_pairs(env, rec.r->cliques, nullptr, nullptr, rec.lb.data(), rec.ub.data(), 1e9,
                                           nullptr);
    // Failure injection has to be off again before the next round, whose Record allocates a new
    // table.
    mem_fail_after(0);
    EXPECT_EQ(st, 1001) << pass;
    EXPECT_EQ(cliques_of(rec.r->cliques), before) << pass;
    EXPECT_EQ(rec.lb, std::vector<double>(3, 0.0)) << pass;
    EXPECT_EQ(rec.ub, std::vector<double>(3, 1.0)) << pass;
  }
}

TEST_F(CliqueMerge, NullInputsAnswerWithAStatus) {
  Record rec(2, {{{1, 2}, 0}});
  // Value-initialized, so its clique table pointer is null: a record without a table must be
  // refused just like a null record.
  MipSolveRecord bare{};
  EXPECT_NE(clique_dominate(env, nullptr, nullptr, 1e9), 0);
  EXPECT_NE(clique_dominate(env, &bare, nullptr, 1e9), 0);
  EXPECT_NE(clique_merge(env, lp, nullptr, rec.r->cliques, nullptr), 0);
  EXPECT_NE(clique_merge(env, lp, rec.r, nullptr, nullptr), 0);
  EXPECT_NE(clique_fix_contradictions(env, nullptr, rec.r->cliques), 0);
  EXPECT_NE(clique_fix_contradictions(env, rec.r, nullptr), 0);
  EXPECT_NE(clique_probe_pairs(env, nullptr, nullptr, nullptr, rec.lb.data(), rec.ub.data(), 1e9, nullptr), 0);
  EXPECT_NE(clique_probe_pairs(env, rec.r->cliques, nullptr, nullptr, nullptr, rec.ub.data(), 1e9, nullptr), 0);
  int conflict = 0;
  double work = 0;
  EXPECT_NE(clique_merge_literal(nullptr, 1, nullptr, &conflict, &work, nullptr), 0);
  CliqueMergeScratch s;
  ASSERT_EQ(clique_merge_scratch_make(&s, 2, 1), 0);
  // Literal 3 names column 2, while table and scratch cover only columns 0 and 1. Without a range
  // check the walk would index past the end of the sign array.
  EXPECT_NE(clique_merge_literal(rec.r->cliques, 3, &s, &conflict, &work, nullptr), 0);  // no column 2
  clique_merge_scratch_free(&s);
  EXPECT_EQ(cliques_of(rec.r->cliques), (std::vector<Clique>{{{1, 2}, 0}}));
}

TEST_F(CliqueMerge, Contradictions) {
  const struct {
    const char *name;
    std::vector<Clique> in, out;
    std::vector<double> lb, ub;
  } cases[] = {
      {"both literals", {{{1, -1, 2, 3}, 0}}, {}, {0, 0, 0}, {1, 0, 0}},
      {"both complemented", {{{1, -1, -2}, 1}}, {}, {0, 1, 0}, {1, 1, 1}},
      // x twice: x is false; compaction then drops it.
      {"repeated", {{{1, 1, 2}, 0}}, {{{2}, 0}}, {0, 0, 0}, {0, 1, 1}},
      {"sound", {{{1, 2}, 0}, {{-1, 3}, 1}}, {{{1, 2}, 0}, {{-1, 3}, 1}}, {0, 0, 0}, {1, 1, 1}},
  };
  for (const auto &c : cases) {
    // The cliques are added after the constructor has compacted the still empty table, so the pass
    // sees repeated and opposite literals just as they are written in the cases.
    Record rec(3);
    for (const auto &[lits, kind] : c.in) rec.add(lits, kind);
    ASSERT_EQ(clique_fix_contradictions(env, rec.r, rec.r->cliques), 0) << c.name;
    EXPECT_EQ(cliques_of(rec.r->cliques), c.out) << c.name;
    EXPECT_EQ(rec.lb, c.lb) << c.name;
    EXPECT_EQ(rec.ub, c.ub) << c.name;
  }
}

TEST_F(CliqueMerge, PairProbing) {
  // Column 0 is x, column 1 is y. relation: the coefficient and offset of
  // y = a*x + b the forest makes (0 0: none).
  const struct {
    const char *name;
    std::vector<Clique> in;
    std::vector<double> lb, ub;
    double a, b;
    // A flag for tightened bounds, not a count: "x true is impossible" fixes two columns and still
    // expects 1. A relation alone leaves it at 0, as "y equals x" shows. There {1, -2} turns x = 1
    // into y = 1, and {-1, 2} turns x = 0 into y = 0.
    int changed;
  } cases[] = {
      {"y equals x", {{{1, -2}, 0}, {{-1, 2}, 0}}, {0, 0}, {1, 1}, 1, 0, 0},
      {"y is 1 - x", {{{1, 2}, 0}, {{-1, -2}, 0}}, {0, 0}, {1, 1}, -1, 1, 0},
      {"y false either way", {{{1, 2}, 0}, {{-1, 2}, 0}}, {0, 0}, {1, 0}, 0, 0, 1},
      {"not y false either way", {{{1, -2}, 0}, {{-1, -2}, 0}}, {0, 1}, {1, 1}, 0, 0, 1},
      {"only plain literals", {{{1, 2}, 0}}, {0, 0}, {1, 1}, 0, 0, 0},
      // x = 1 is impossible; so is y = 1 (it makes x both 0 and 1).
      {"x true is impossible", {{{1, 2}, 0}, {{1, -2}, 0}, {{-1, 2}, 0}}, {0, 0}, {0, 0}, 0, 0, 1},
      // x and not-x together say only that y is false; x stays free.
      {"both literals of x", {{{1, -1, 2}, 0}}, {0, 0}, {1, 0}, 0, 0, 1},
  };
  for (const auto &c : cases) {
    Record rec(2, c.in);
    AggForest *forest = nullptr;
    ASSERT_EQ(prop_agg_create(&forest, 0, 2, 2, nullptr), 0);
    const char types[2] = {'B', 'B'};
    // Starts at a value no case expects, so a call that forgets to write the flag fails the
    // comparison.
    int changed = -1;
    ASSERT_EQ(clique_probe_pairs(env, rec.r->cliques, forest, types, rec.lb.data(), rec.ub.data(), 1e9, &changed), 0)
        << c.name;
    EXPECT_EQ(rec.lb, c.lb) << c.name;
    EXPECT_EQ(rec.ub, c.ub) << c.name;
    EXPECT_EQ(changed, c.changed) << c.name;
    double ax = 0, bx = 0, ay = 0, by = 0;
    // Each column comes back as a multiple of its root plus an offset. Two columns are related
    // exactly when they share a root.
    const int32_t rx = prop_agg_find(forest, 0, &ax, &bx, nullptr), ry = prop_agg_find(forest, 1, &ay, &by, nullptr);
    if (c.a == 0) {
      EXPECT_NE(rx, ry) << c.name;
    } else {
      ASSERT_EQ(rx, ry) << c.name;
      // The relation is tested at both values of the root and not by comparing coefficients,
      // because either column may be the root. For y = 1 - x with root x, r = 1 gives -1 * 1 + 1 =
      // 0 on the left and -1 * 1 + 1 = 0 on the right.
      for (double r : {0.0, 1.0}) EXPECT_EQ(ay * r + by, c.a * (ax * r + bx) + c.b) << c.name;
    }
    prop_agg_free(&forest);
  }
}

// The merging walk written recursively, as the reference of the walk's
// order: the same visits, counts and appended literals.
struct RecursiveWalk {
  CliqueTable *t;
  int32_t root;
  // signs holds -1 for a column not yet reached, otherwise its implied value 0 or 1. counters
  // holds, for each clique, how many of its literals the walk has made false.
  std::vector<int> signs, counters;
  std::vector<int32_t> visited, touched;
  int conflict = 0;
  // Makes literal b true and follows what that implies, depth first. The return value is only an
  // error status; a contradiction is reported through conflict with status 0.
  int walk(int32_t b) {
    // v is the value the column takes. comp picks the incidence list of the cliques that contain b
    // itself: 0 for the plain literal, 1 for the complemented one.
    const int32_t j = clique_literal_column(b), v = clique_literal_plain(b), comp = v ? 0 : 1;
    if (signs[j] == v) return 0;
    // The column already has the opposite value, so the root implies both. The comma expression
    // sets the flag and returns status 0.
    if (signs[j] == 1 - v) return conflict = 1, 0;
    signs[j] = v;
    visited.push_back(j);
    // The count is read once, before the nested walks, while literals and sizes are read anew at
    // each step: a nested walk can append to a clique, so no pointer into the table is kept across
    // the call.
    const int32_t count = clique_table_incidence_count(t, j, comp);
    for (int32_t q = 0; q < count; ++q) {
      const int32_t d = clique_table_incidence_list(t, j, comp)[q];
      for (int32_t k = 0; k < clique_table_size_of(t, d); ++k) {
        const int32_t m = clique_table_literals_of(t, d)[k];
        if (m == b) continue;
        // At most one literal of a clique is true, so with b true the other entries are false and
        // their negations are walked as true.
        if (int st = walk(-m)) return st;
        if (conflict) return 0;
      }
    }
    // Now the cliques holding the negation of b, which has just become false. Once all literals of
    // a clique are false, the root excludes each of them and may join it. With {1, 2}, {1, 3}, {2,
    // 3} and root 3, the walk makes 1 and then 2 false, the counter of {1, 2} reaches its size 2,
    // and the clique becomes {1, 2, 3}.
    const int32_t neg = clique_table_incidence_count(t, j, 1 - comp);
    for (int32_t q = 0; q < neg; ++q) {
      const int32_t d = clique_table_incidence_list(t, j, 1 - comp)[q];
      if (counters[d]++ == 0) touched.push_back(d);
      if (counters[d] != clique_table_size_of(t, d)) continue;
      // An equality needs one true literal, so having them all false contradicts the root instead
      // of letting it join.
      if (clique_table_kind_of(t, d) == CLIQUE_KIND_EQUALITY) return conflict = 1, 0;
      if (int st = clique_table_append_literal(t, d, root, CLIQUE_KIND_GROWN, nullptr)) return st;
    }
    return 0;
  }
};

TEST_F(CliqueMerge, WalkMatchesTheRecursiveWalk) {
  std::mt19937 rng(271828);
  int conflicts = 0, appends = 0;
  for (int model = 0; model < 300; ++model) {
    const int32_t n = 3 + static_cast<int32_t>(rng() % 6);
    const int32_t count = 2 + static_cast<int32_t>(rng() % 10);
    CliqueTable *a = nullptr, *b = nullptr;
    ASSERT_EQ(clique_table_create(&a, n, 0, nullptr), 0);
    for (int32_t c = 0; c < count; ++c) {
      std::vector<int32_t> lits;
      const int32_t size = 2 + static_cast<int32_t>(rng() % 3);
      for (int32_t k = 0; k < size; ++k) {
        // Columns are drawn with replacement, so repeated literals and both literals of one column
        // occur and are walked too.
        const int32_t j = static_cast<int32_t>(rng() % n) + 1;
        lits.push_back(rng() % 3 == 0 ? -j : j);
      }
      const int32_t kind = rng() % 5 == 0 ? CLIQUE_KIND_EQUALITY : CLIQUE_KIND_PACKING;
      ASSERT_EQ(clique_table_add(a, size, lits.data(), kind, nullptr, nullptr), 0);
    }
    ASSERT_EQ(clique_table_compact(a, nullptr, nullptr, nullptr), 0);
    // The walk under test works on a and the reference on the copy b. Appended literals stay for
    // the later roots, so the two tables must remain identical for the visits to keep matching.
    ASSERT_EQ(clique_table_copy(&b, a, 1, nullptr), 0);
    CliqueMergeScratch s;
    ASSERT_EQ(clique_merge_scratch_make(&s, n, count), 0);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t R : {-(j + 1), j + 1}) {
        RecursiveWalk ref{b, R, std::vector<int>(n, -1), std::vector<int>(clique_table_count(b), 0), {}, {}};
        ASSERT_EQ(ref.walk(R), 0);
        // The caller resets the scratch between roots: the two lengths here, and below only the
        // signs and counters the walk touched. The cost then follows the length of the walk and
        // not the size of the table. A skipped reset would make the next root see old values as
        // implied.
        s.visited_count = 0, s.touched_count = 0;
        int conflict = 0;
        double work = 0;
        ASSERT_EQ(clique_merge_literal(a, R, &s, &conflict, &work, nullptr), 0);
        EXPECT_EQ(conflict, ref.conflict) << model << " " << R;
        EXPECT_EQ(std::vector<int32_t>(s.visited, s.visited + s.visited_count), ref.visited) << model << " " << R;
        EXPECT_EQ(std::vector<int32_t>(s.touched, s.touched + s.touched_count), ref.touched) << model << " " << R;
        for (int32_t k = 0; k < s.visited_count; ++k) s.signs[s.visited[k]] = -1;
        for (int32_t k = 0; k < s.touched_count; ++k) s.counters[s.touched[k]] = 0;
        conflicts += conflict;
      }
    ASSERT_EQ(cliques_of(a), cliques_of(b)) << model;
    for (int32_t i = 0; i < count; ++i) appends += clique_table_kind_of(a, i) == CLIQUE_KIND_GROWN;
    clique_merge_scratch_free(&s);
    clique_table_free(&a);
    clique_table_free(&b);
  }
  EXPECT_GT(conflicts, 50);  // both outcomes are exercised
  EXPECT_GT(appends, 50);
}

// x_i true makes x_{i+1} true along a chain of a million pairs: the walk goes
// a million literals deep without growing the thread's stack, and the pair
// that closes the chain back to x_0 is found a conflict at the bottom.
TEST_F(CliqueMerge, MillionDeepChain) {
  const int32_t n = 1000000;
  CliqueTable *t = nullptr;
  ASSERT_EQ(clique_table_create(&t, n, 0, nullptr), 0);
  for (int32_t j = 0; j + 1 < n; ++j) {
    // Packs x_j with the complement of x_{j+1}. For j = 0 this is {1, -2}: x_0 true makes not-x_1
    // false, hence x_1 true.
    const int32_t pair[2] = {j + 1, -(j + 2)};
    ASSERT_EQ(clique_table_add(t, 2, pair, CLIQUE_KIND_PACKING, nullptr, nullptr), 0);
  }
  ASSERT_EQ(clique_table_compact(t, nullptr, nullptr, nullptr), 0);
  CliqueMergeScratch s;
  // The chain has n - 1 pairs and the closing pair added below makes n, so room for n clique
  // counters serves both walks.
  ASSERT_EQ(clique_merge_scratch_make(&s, n, n), 0);
  int conflict = 0;
  double work = 0;
  ASSERT_EQ(clique_merge_literal(t, 1, &s, &conflict, &work, nullptr), 0);
  EXPECT_EQ(conflict, 0);
  EXPECT_EQ(s.visited_count, n);
  // The depth is held in the scratch's own stack, which must have grown to a million entries.
  EXPECT_GE(s.stack_capacity, n);
  for (int32_t k = 0; k < s.visited_count; ++k) s.signs[s.visited[k]] = -1;
  for (int32_t k = 0; k < s.touched_count; ++k) s.counters[s.touched[k]] = 0;
  // x_{n-1} true makes x_0 false, against the root that started the chain. All n columns are still
  // visited before the contradiction is met.
  const int32_t close[2] = {n, 1};
  ASSERT_EQ(clique_table_add(t, 2, close, CLIQUE_KIND_PACKING, nullptr, nullptr), 0);
  s.visited_count = 0, s.touched_count = 0;
  ASSERT_EQ(clique_merge_literal(t, 1, &s, &conflict, &work, nullptr), 0);
  EXPECT_EQ(conflict, 1);
  EXPECT_EQ(s.visited_count, n);
  clique_merge_scratch_free(&s);
  clique_table_free(&t);
}

// Growth at the root ends with a domination pass: a duplicate pair that did
// not grow goes too.
TEST_F(CliqueMerge, RootGrowthDominatesAfterGrowing) {
  // Literals 3, 4 and 5 exclude each other in pairs, so one pair grows to {3, 4, 5} and the other
  // two are then contained in it. That is why only one clique counts as grown.
  Record rec(5, {{{1, 2}, 0}, {{1, 2}, 0}, {{3, 4}, 0}, {{4, 5}, 0}, {{3, 5}, 0}});
  CliqueGrowthCounts counts{};
  ASSERT_EQ(clique_grow_root(env, lp, rec.r, nullptr, 1e9, &counts), 0);
  EXPECT_EQ(counts.grown_count, 1);
  EXPECT_EQ(cliques_of(rec.r->cliques), (std::vector<Clique>{{{1, 2}, 0}, {{3, 4, 5}, 4}}));
}

TEST_F(CliqueMerge, EnumerationAllPassesKeepEveryFeasiblePoint) {
  std::mt19937 rng(8128);
  int changed_models = 0;
  for (int model = 0; model < 150; ++model) {
    cliquetest::BinaryModel bm;
    // At most 10 columns, hence at most 1024 points to enumerate and to test after each pass.
    bm.make(rng, 10);
    const int n = bm.n;
    Record rec(n);
    bm.add_cliques(rec.r->cliques, rec.lb.data(), rec.ub.data());
    ASSERT_EQ(clique_table_compact(rec.r->cliques, rec.lb.data(), rec.ub.data(), nullptr), 0);
    AggForest *forest = nullptr;
    ASSERT_EQ(prop_agg_create(&forest, 0, n, n, nullptr), 0);
    const std::vector<char> types(n, 'B');
    // Taken before the first pass, so that a changed literal total at the end can count as a sign
    // that the passes did something.
    const int64_t literals_before = clique_table_literal_total(rec.r->cliques);
    // Checks the state left by all passes so far, not just the last one. A failed ASSERT leaves
    // only the lambda. A model without feasible points passes trivially.
    auto check = [&](const char *stage) {
      for (const auto &x : bm.feasible) {
        for (int j = 0; j < n; ++j) ASSERT_TRUE(x[j] >= rec.lb[j] && x[j] <= rec.ub[j]) << stage << " " << model;
        for (const auto &[lits, kind] : cliques_of(rec.r->cliques)) {
          int ones = 0;
          // Counts the true literals at the point x: entry 3 adds x[2] and entry -3 adds 1 - x[2].
          for (int32_t L : lits) ones += L > 0 ? x[L - 1] : 1 - x[-L - 1];
          ASSERT_LE(ones, 1) << stage << " " << model;
          if (kind == CLIQUE_KIND_EQUALITY) {
            ASSERT_EQ(ones, 1) << stage << " " << model;
          }
        }
        for (int j = 0; j < n; ++j) {
          double a = 0, b = 0;
          // Until pair probing adds relations this holds trivially, each column being its own
          // root. After it, a wrong relation would fail at some feasible point.
          const int32_t r = prop_agg_find(forest, j, &a, &b, nullptr);
          ASSERT_EQ(x[j], a * x[r] + b) << stage << " " << model << " column " << j;
        }
      }
    };
    ASSERT_EQ(clique_dominate(env, rec.r, nullptr, 1e9), 0);
    check("domination");
    ASSERT_EQ(clique_merge(env, lp, rec.r, rec.r->cliques, nullptr), 0);
    check("merging");
    ASSERT_EQ(clique_fix_contradictions(env, rec.r, rec.r->cliques), 0);
    check("contradictions");
    int changed = 0;
    ASSERT_EQ(clique_probe_pairs(env, rec.r->cliques, forest, types.data(), rec.lb.data(), rec.ub.data(), 1e9,
                                 &changed),
              0);
    check("pair probing");
    changed_models += changed || prop_agg_count(forest) > 0 ||
                      clique_table_literal_total(rec.r->cliques) != literals_before;
    prop_agg_free(&forest);
  }
  EXPECT_GT(changed_models, 30);  // the models exercise the passes
}

}  // namespace

namespace {

// Domination and merging on the row cliques of large set-partitioning
// models: both succeed, domination never adds a literal, and the times are
// printed (merging under a two-second probing time limit, with the share of
// literals it got through).
class CliqueMergeModels : public MipTest {};

double g_merge_share = 0;

TEST_F(CliqueMergeModels, DominationAndMergingOnPartitioningModels) {
  int read = 0;
  for (const char *name : {"air04", "nw04", "fast0507", "10teams"}) {
    // A model that can't be loaded is skipped, and the test reports itself as skipped only when
    // none was read.
    if (!load(name)) continue;
    ++read;
    const int32_t n = ZRVgetnumcols(env, lp);
    MipSolveRecord *rec = cliquetest::model_clique_record(env, lp);
    ASSERT_NE(rec, nullptr) << name;
    const int64_t literals = clique_table_literal_total(rec->cliques);
    const double t0 = timer_wall_seconds();
    // The work budget grows with the model: 900 columns give (900 + 100) * 100 = 100000.
    ASSERT_EQ(clique_dominate(env, rec, nullptr, (n + 100.0) * 100.0), 0) << name;
    const double t1 = timer_wall_seconds();
    EXPECT_LE(clique_table_literal_total(rec->cliques), literals) << name;
    ASSERT_EQ(ZRVsetdblparam(env, kParamProbetime.number, 2.0), 0);
    const MipWorkProgressHooks saved = mip_work_progress_hooks;
    g_merge_share = 0;
    mip_work_progress_hooks.report = [](Environment *, const MipWorkProgress *p) {
      // Forced reports are ignored because merging closes with a forced 1.0, which would hide how
      // far it got before the time limit.
      if (!p->force) g_merge_share = p->value;
      return 0;
    };
    const double t2 = timer_wall_seconds();
    // EXPECT and not ASSERT, so that a failure still reaches the lines that restore the hooks and
    // free the record.
    EXPECT_EQ(clique_merge(env, lp, rec, rec->cliques, nullptr), 0) << name;
    const double t3 = timer_wall_seconds();
    mip_work_progress_hooks = saved;
    std::printf("%s: %d columns, %lld literals; domination %.1f ms, merging %.1f ms for %.0f%% of the literals, "
                "%lld literals after\n",
                name, n, static_cast<long long>(literals), 1e3 * (t1 - t0), 1e3 * (t3 - t2), 100.0 * g_merge_share,
                static_cast<long long>(clique_table_literal_total(rec->cliques)));
    mipdata_solve_record_free(env, &rec);
  }
  if (!read) GTEST_SKIP() << "no partitioning model under ZARNO_TEST_DATA";
}

}  // namespace
