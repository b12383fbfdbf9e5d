// The bit-flip search: the bit expansion of small ranges and its extra
// rows, the pass counts and targets, the incremental state against a full
// recomputation after every flip (random 0/1 models and expanded
// integers), exact repetition in deterministic mode, the tabu rule of the
// walk, and the search through the method table (id 34 at a root without
// incumbent) and through the start-job table (jobs 9 and 10); every point
// installed holds on the model's own data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/heur/bitflip_engine.h"
#include "mip/heur/bitflip_search.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/heur/start_jobs.h"
#include "mip/incumbent/incumbent.h"
#include "runtime/param_access.h"
#include "zarno.h"

namespace {

// Builds the record; frees it when the holder goes.
struct Work {
  BitflipWork w;
  bool built = false;
  ~Work() { bitflip_work_free(&w); }
};

class Bitflip : public HeurNodeTest {
 protected:
  // One column of type t on [lo, up] in the row col >= 0, and the run's bit
  // limits.
  void one_column(char t, double lo, double up, int32_t int_bits, int32_t cont_bits) {
    std::vector<char> types = {t};
    std::vector<double> obj = {1}, l = {lo}, u = {up};
    ASSERT_EQ(ZRVnewcols(env, lp, 1, obj.data(), l.data(), u.data(), types.data(), nullptr), 0);
    add_row({{0, 1}}, 'G', lo);
    make_records();
    ASSERT_FALSE(HasFatalFailure());
    ctl->heur.bitflip_integer_bits = int_bits;
    ctl->heur.bitflip_continuous_bits = cont_bits;
  }
  // A random model over nb binaries and ni integers in [0, 6]: rows of each
  // sense with a handful of terms, right-hand sides some point meets.
  void random_model(uint32_t seed, int nb, int ni, int m) {
    std::mt19937 gen(seed);
    const int n = nb + ni;
    std::vector<char> types(n, 'B');
    std::vector<double> obj(n), lo(n, 0.0), up(n, 1.0), point(n);
    for (int j = nb; j < n; ++j) types[j] = 'I', up[j] = 6;
    for (int j = 0; j < n; ++j) {
      obj[j] = static_cast<double>(static_cast<int>(gen() % 21) - 10);
      point[j] = static_cast<double>(gen() % static_cast<uint32_t>(up[j] + 1));
    }
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    const char senses[] = {'L', 'G', 'E'};
    for (int i = 0; i < m; ++i) {
      std::vector<std::pair<int, double>> row;
      double act = 0;
      for (int k = 0; k < 2 + static_cast<int>(gen() % 5); ++k) {
        const int j = static_cast<int>(gen() % static_cast<uint32_t>(n));
        bool dup = false;
        for (auto &t : row) dup = dup || t.first == j;
        if (dup) continue;
        const double a = static_cast<double>(static_cast<int>(gen() % 9) - 4) + 0.5;
        row.push_back({j, a});
        act += a * point[j];
      }
      const char s = senses[gen() % 3];
      add_row(row, s, s == 'L' ? act + (gen() % 3) : s == 'G' ? act - (gen() % 3) : act);
    }
    make_records();
    ASSERT_FALSE(HasFatalFailure());
    ctl->heur.bitflip_integer_bits = 4;
    ctl->heur.bitflip_continuous_bits = 0;
  }
};

// The expansion of one column: bits, the extra rows' senses and sides.
TEST_F(Bitflip, ExpansionOfSmallRanges) {
  struct Case {
    char type;
    double lo, up;
    int32_t int_bits, cont_bits;
    bool built;
    int32_t bits;
    std::vector<char> senses;  // of the extra rows
    std::vector<double> sides;
  };
  const Case cases[] = {
      {'I', 0, 5, 1, 1, false, 0, {}, {}},              // needs 3 bits, 1 allows none: abandoned
      {'I', 0, 5, 4, 1, true, 3, {'L'}, {5}},           // weights 2, 4, 8 besides its own 1
      {'I', 0, 5, -2, 1, true, 1, {'L'}, {5}},          // cut to one bit; the row still says 5
      {'I', 2, 3, 4, 1, true, 2, {'L', 'G'}, {3, 2}},   // a lower bound not 0 has its row
      {'I', -1, 3, 4, 1, true, 0, {}, {}},              // negative lower bound, positive limit: as it is
      {'I', 0, 5, 0, 1, true, 0, {}, {}},               // 0: a plain 0/1 value
      {'C', 0, 3.4, 1, 3, true, 2, {'L'}, {3}},         // continuous by its own limit
      {'C', 0, 3.4, 1, 1, false, 0, {}, {}},
      {'I', 0, 1e10, 4, 1, true, 0, {}, {}},            // beyond the integer clamp: as it is
      {'I', 0.6, 7.4, -30, 1, true, 3, {'L', 'G'}, {7, 1}},  // bounds rounded to the nearest integers
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " [" << c.lo << ", " << c.up << "] " << c.int_bits << "/"
                                    << c.cont_bits);
    if (lp->mip) mipdata_solve_state_free(env, lp);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "one");
    one_column(c.type, c.lo, c.up, c.int_bits, c.cont_bits);
    ASSERT_FALSE(HasFatalFailure());
    Work k;
    ASSERT_EQ(heur_bitflip_build(&ctx, 1, &k.w, &k.built), 0);
    ASSERT_EQ(k.built, c.built);
    if (!c.built) continue;
    EXPECT_EQ(k.w.nbits, c.bits);
    ASSERT_EQ(k.w.nextra, static_cast<int32_t>(c.senses.size()));
    for (size_t e = 0; e < c.senses.size(); ++e) {
      EXPECT_EQ(k.w.sense[1 + e], c.senses[e]);
      EXPECT_EQ(k.w.rhs[1 + e], c.sides[e]);
    }
    // Bit k weighs 2^(k+1) in the column's rows and the objective.
    for (int32_t b = 0; b < c.bits; ++b) {
      EXPECT_EQ(k.w.obj[1 + b], std::ldexp(1.0, b + 1));
      const int64_t first = k.w.bits_in_mip.beg[b];
      ASSERT_EQ(k.w.bits_in_mip.end[b] - first, 1);
      EXPECT_EQ(k.w.bits_in_mip.val[first], std::ldexp(1.0, b + 1));
    }
  }
}

TEST(BitflipRules, PassCountsAndTargets) {
  const std::pair<int64_t, int64_t> passes[] = {{0, 8}, {-1, 8}, {-3, 2}, {-8, 1}, {-9, 0}, {5, 5}};
  for (auto [n, expected] : passes) EXPECT_EQ(bitflip_pass_count(n), expected) << n;
  struct Case {
    double a, z, b, expected;
  };
  const Case targets[] = {
      {0.1, 200, 100, 180},    // a fraction of |z|
      {-0.5, 200, 100, 150},   // half the gap towards the bound
      {0.1, -200, -300, -220},
      {0.25, 0, -5, -0.25},    // z at 0: -a
      {-1, 50, 40, 40},
  };
  for (const Case &c : targets) EXPECT_DOUBLE_EQ(bitflip_target_candidate(c.a, c.z, c.b), c.expected);
}

// After every flip, from several starts and with a target on the
// objective, the incremental state equals a recomputation.
TEST_F(Bitflip, IncrementalStateMatchesRecomputation) {
  struct Case {
    uint32_t seed;
    int nb, ni, m;
    int32_t deterministic;
  };
  const Case cases[] = {{1, 30, 0, 20, 0}, {2, 60, 0, 50, 1}, {3, 20, 8, 25, 0}, {4, 10, 12, 15, 1}, {5, 200, 0, 120, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seed);
    if (lp->mip) mipdata_solve_state_free(env, lp);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "random");
    random_model(c.seed, c.nb, c.ni, c.m);
    ASSERT_FALSE(HasFatalFailure());
    Work k;
    ASSERT_EQ(heur_bitflip_build(&ctx, c.deterministic, &k.w, &k.built), 0);
    ASSERT_TRUE(k.built);
    EXPECT_EQ(k.w.nbits, c.ni * 3);  // [0, 6]: 2^3 >= 6 -> weights 2, 4 and 8
    int64_t flips = 0;
    for (int32_t type : {1, 2, 4}) {
      for (double target : {1e20, -15.0}) {
        int32_t stuck = 0;
        ASSERT_EQ(heur_bitflip_restart(&k.w, type, target, &stuck), 0);
        if (stuck) continue;
        ASSERT_EQ(bitflip_state_mismatches(&k.w, 1e-9), 0);
        for (int step = 0; step < 3000 && k.w.z > 1e-9; ++step) {
          double zf = 0;
          const int32_t walk = k.w.deterministic ? step % 7 == 0 : bitflip_random(&k.w) < 0.1;
          int32_t j = heur_bitflip_pick_move(&k.w, walk, 1e20, &zf);
          if (j < 0) {
            ++k.w.step;
            continue;
          }
          const double predicted = heur_bitflip_eval_flip(&k.w, j);
          ASSERT_EQ(heur_bitflip_flip(&k.w, j, &stuck), 0);
          if (stuck) break;
          ++flips;
          ASSERT_NEAR(k.w.z, predicted, 1e-7 * (1 + std::fabs(predicted))) << "step " << step;
          ASSERT_EQ(bitflip_state_mismatches(&k.w, 1e-9), 0) << "step " << step;
        }
      }
    }
    EXPECT_GT(flips, 100);
  }
}

// The same model and start twice in deterministic mode: the same flips,
// the same assignment, no random draw.
TEST_F(Bitflip, DeterministicPassesRepeatExactly) {
  random_model(11, 80, 6, 60);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<unsigned char> first;
  int64_t first_steps = -1;
  for (int run = 0; run < 2; ++run) {
    Work k;
    ASSERT_EQ(heur_bitflip_build(&ctx, 1, &k.w, &k.built), 0);
    ASSERT_TRUE(k.built);
    k.w.ctx = nullptr;  // no hand-over
    int32_t stuck = 0;
    ASSERT_EQ(heur_bitflip_restart(&k.w, 1, -40.0, &stuck), 0);
    ASSERT_EQ(stuck, 0);
    int32_t found = 0;
    double value = 0, best = 0;
    ASSERT_EQ(heur_bitflip_pass(&k.w, &found, &value, &best), 0);
    EXPECT_EQ(k.w.draws, 0u);
    EXPECT_GT(k.w.step, 0);
    std::vector<unsigned char> x(k.w.best_x, k.w.best_x + k.w.cols);
    if (run == 0) {
      first = x;
      first_steps = k.w.step;
    } else {
      EXPECT_EQ(x, first);
      EXPECT_EQ(k.w.step, first_steps);
    }
  }
}

// x0 + x1 + x2 >= 1 from all zeros with x0 and x1 tabu: a walk takes x2
// every time; a greedy step takes a tabu column when its flip is a new
// best.
TEST_F(Bitflip, WalkNeverTakesTabuColumns) {
  std::vector<char> types(3, 'B');
  std::vector<double> obj(3, 0.0), lo(3, 0.0), up(3, 1.0);
  ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {1, 1}, {2, 1}}, 'G', 1);
  make_records();
  ASSERT_FALSE(HasFatalFailure());
  for (int32_t det : {0, 1}) {
    Work k;
    ASSERT_EQ(heur_bitflip_build(&ctx, det, &k.w, &k.built), 0);
    int32_t stuck = 0;
    ASSERT_EQ(heur_bitflip_restart(&k.w, 1, 1e20, &stuck), 0);
    k.w.step = 3;
    k.w.tabu[0] = k.w.tabu[1] = 10;
    for (int t = 0; t < 50; ++t) {
      double zf = 0;
      EXPECT_EQ(heur_bitflip_pick_move(&k.w, 1, k.w.z, &zf), 2);
      EXPECT_EQ(zf, 0.0);
    }
    k.w.tabu[2] = 10;
    double zf = 0;
    EXPECT_EQ(heur_bitflip_pick_move(&k.w, 1, k.w.z, &zf), -1);
    const int32_t j = heur_bitflip_pick_move(&k.w, 0, k.w.z, &zf);
    EXPECT_TRUE(j >= 0 && j <= 2);
    EXPECT_EQ(zf, 0.0);
  }
}

// min x + 3 y over x + y >= 0 with y integer in [0, 5]: the zero point is
// feasible. Without bit limits the general integer keeps the search off;
// with them the first pass makes no flip and hands zero over.
TEST_F(Bitflip, RunsOnlyWhereEveryColumnIsBinaryOrExpanded) {
  std::vector<char> types = {'B', 'I'};
  std::vector<double> obj = {1, 3}, lo = {0, 0}, up = {1, 5};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {1, 1}}, 'G', 0);
  make_records();
  ASSERT_FALSE(HasFatalFailure());
  for (int32_t bits : {0, 1, 4}) {
    SCOPED_TRACE(bits);
    ctl->heur.bitflip_integer_bits = bits;
    ctl->heur.bitflip_continuous_bits = 0;
    int32_t found = -1;
    double value = 0;
    ASSERT_EQ(heur_bitflip_search(&ctx, 0.0, 0, 0, 1, &found, &value), 0);
    EXPECT_EQ(ctl->heur_nesting, 0);
    EXPECT_EQ(found, bits == 4 ? 1 : 0);
    if (found) {
      EXPECT_EQ(value, 0.0);
      expect_incumbent_feasible(0.0);
    } else {
      EXPECT_EQ(value, 1e75);
      EXPECT_FALSE(incumbent_exists(rec->incumbent));
    }
  }
}

// Every allocation of a run made to fail in turn: the run ends with 0 (a
// point found before the failing step) or a lack of memory (the LP's own
// form of it included), the nesting count is back
// and a later run finds the point.
TEST_F(Bitflip, FailedAllocationsEndTheRunCleanly) {
  std::vector<char> types = {'B', 'I'};
  std::vector<double> obj = {1, 3}, lo = {0, 0}, up = {1, 5};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {1, 1}}, 'G', 2);
  make_records();
  ASSERT_FALSE(HasFatalFailure());
  ctl->heur.bitflip_integer_bits = 4;
  int failed = 0;
  for (int64_t k = 1; k < 60; ++k) {
    int32_t found = 0;
    double value = 0;
    mem_fail_after(k);
    const int st = heur_bitflip_search(&ctx, 0.0, 0, 1, 1, &found, &value);
    const bool fired = mem_fail_after(0) == 0;
    EXPECT_TRUE(st == 0 || std::abs(st) == ZRVERR_NO_MEMORY || std::abs(st) == ZRVERR_MIP_NO_MEMORY) << k << ": " << st;
    EXPECT_EQ(ctl->heur_nesting, 0);
    failed += st != 0;
    if (!fired) break;
  }
  EXPECT_GT(failed, 0);
  int32_t found = 0;
  double value = 0;
  ASSERT_EQ(heur_bitflip_search(&ctx, 0.0, 0, 1, 1, &found, &value), 0);
  if (found) expect_incumbent_feasible(value);
  EXPECT_TRUE(incumbent_exists(rec->incumbent));
}

// A covering model with integers: y0 + 2 y1 >= 7, y0 + y1 + x >= 3,
// y in [0, 4], x binary; minimise 3 y0 + 5 y1 + x. The search from zeros
// reaches a point that holds on the model, then improves it towards the
// target.
TEST_F(Bitflip, FindsAndImprovesPointsOfExpandedIntegers) {
  std::vector<char> types = {'I', 'I', 'B'};
  std::vector<double> obj = {3, 5, 1}, lo = {0, 0, 0}, up = {4, 4, 1};
  ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {1, 2}}, 'G', 7);
  add_row({{0, 1}, {1, 1}, {2, 1}}, 'G', 3);
  make_records();
  ASSERT_FALSE(HasFatalFailure());
  ctl->heur.bitflip_integer_bits = 4;
  ctl->heur.bitflip_start_type = 3;
  int32_t found = 0;
  double first = 0;
  ASSERT_EQ(heur_bitflip_search(&ctx, 0.0, 0, 1, 0, &found, &first), 0);
  ASSERT_EQ(found, 1);
  expect_incumbent_feasible(first);
  // By hand the optimum is 18 (y = (1, 3)); 0.5 of |z| is below it, so the
  // target is the cutoff and a better point, if found, still holds.
  double second = 0;
  ASSERT_EQ(heur_bitflip_search(&ctx, 0.2, 0, 0, 0, &found, &second), 0);
  if (found) {
    EXPECT_LT(second, first);
    expect_incumbent_feasible(second);
  }
  double z = 0;
  ASSERT_TRUE(expect_incumbent_feasible(&z));
  EXPECT_GE(z, 18 - 1e-9);
}

// Jobs 9 and 10 through the dispatcher on a problem the jobs prepare
// themselves: job 10's value below -1 becomes -3 minus it and runs a
// feasibility search; others stay. The node sub-problem's bounds are the
// record's working bounds again afterwards.
TEST_F(Bitflip, StartJobsNineAndTen) {
  struct Case {
    int32_t id;
    double value, stored;
    bool finds;
  };
  const Case cases[] = {
      {10, -3, 0, true},    // a feasibility run, target 0
      {10, -5, 2, true},
      {10, -1, -1, true},   // not below -1: no incumbent yet, so still a feasibility run
      {9, 0, 0, true},      // deterministic, one pass
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.value);
    if (lp->mip) mipdata_solve_state_free(env, lp);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "cover");
    // The odd cycle: each pair covered; optimum 2 (LP 1.5).
    std::vector<char> types(3, 'B');
    std::vector<double> obj = {1, 1, 1}, lo(3, 0.0), up(3, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    add_row({{0, 1}, {1, 1}}, 'G', 1);
    add_row({{1, 1}, {2, 1}}, 'G', 1);
    add_row({{2, 1}, {0, 1}}, 'G', 1);
    make_records();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<double> lb(3), ub(3);
    double value = c.value;
    int32_t flag = 7;
    ASSERT_EQ(start_heur_run_job(env, nullptr, lp, rec, c.id, &value, nullptr, &flag, 0), 0);
    EXPECT_EQ(value, c.stored);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(ctl->heur_nesting, 0);
    double z = 0;
    EXPECT_EQ(expect_incumbent_feasible(&z), c.finds);
    if (c.finds) EXPECT_GE(z, 2 - 1e-9);
    ASSERT_EQ(query_get_lb(env, lp->node, lb.data(), 0, 2), 0);
    ASSERT_EQ(query_get_ub(env, lp->node, ub.data(), 0, 2), 0);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(lb[j], rec->glob_lb[j]);
      EXPECT_EQ(ub[j], rec->glob_ub[j]);
    }
  }
}

// Through the interface: with the bit-flip search asked for at the root
// (timing 2) and the only method left, the root without incumbent runs it
// and its point is the incumbent, checked on the model.
TEST_F(Bitflip, RootWithoutIncumbentRunsIt) {
  OnlyTheseMethods only{MIP_HEUR_BITFLIP_SEARCH};
  for (int32_t timing : {0, 2}) {
    SCOPED_TRACE(timing);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "cycle");
    std::vector<char> types(5, 'B');
    std::vector<double> obj = {1, 1, 1, 1, 1}, lo(5, 0.0), up(5, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, 5, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
    for (int i = 0; i < 5; ++i) add_row({{i, 1}, {(i + 1) % 5, 1}}, 'G', 1);  // LP 2.5 at all halves; optimum 3
    ModelData model;
    model.read(env, lp);
    IncumbentLog log;
    log.data = &model;
    ASSERT_EQ(ZRVsetintparam(env, kParamHeuristicMethod34.number, timing), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_CUTPASS, -1), 0);
    // The cycle is symmetric: orbit probing would settle the root first.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SYMMETRY, 0), 0);
    ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, IncumbentLog::call, &log), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const HeurStats *stats = lp->mip && lp->mip->solve ? heur_stats_of(lp->mip->solve) : nullptr;
    ASSERT_NE(stats, nullptr);
    const HeurStatEntry e = stats->entry[MIP_HEUR_BITFLIP_SEARCH];
    EXPECT_EQ(log.bad, 0);
    if (timing == 0) {
      EXPECT_EQ(e.successes + e.failures, 0);
      EXPECT_TRUE(log.values.empty());
      continue;
    }
    EXPECT_EQ(e.successes, 1);
    ASSERT_FALSE(log.values.empty());
    EXPECT_GE(log.values.front(), 3 - 1e-9);
  }
}

}  // namespace
