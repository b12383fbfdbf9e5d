// The rounding methods: the rounding dive's rounds (by fractionality, at
// random from a known generator state, to the nearest integer), the row
// effects of the shift search, slack rounding's direction on a hand-solved
// model, and every method at the root of MIPLIB 3 models: each incumbent is
// feasible on the model's own data, the node LP comes back with the same
// bounds, rows, objective and basis, and the search still ends at the
// published optimum. Allocation failures injected into each method leave
// the node LP as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "heur_test_support.h"
#include "mip/data/column_classes.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/heur/heuristic_table.h"
#include "mip/heur/rounding_dive.h"
#include "mip/heur/shift_search.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/data/column_class_fill.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// ---------------------------------------------------------------------------
// Rounding rounds on plain arrays.

struct RoundCase {
  std::vector<char> types;
  std::vector<double> x, lb, ub;
  std::vector<int32_t> head;  // empty: no basis header
};

// Only variant 1 draws random numbers, so the callers running variants 0 and 2 pass a null
// generator. Two counts come back: made through the pointer, and the length of the returned list,
// which can be larger because it also holds columns frozen at a value they already had.
std::vector<RoundingFix> round_once(int32_t variant, const RoundCase &c, HeurStatBlock *gen, int32_t *made) {
  // The length of x sets the column count, so types, lb and ub need at least as many entries. The
  // same lb and ub fill both pairs of bounds in the input, so no case here tells the two pairs
  // apart.
  const int32_t n = static_cast<int32_t>(c.x.size());
  RoundingRoundInput in{n,
                        c.types.data(),
                        c.x.data(),
                        c.lb.data(),
                        c.ub.data(),
                        c.lb.data(),
                        c.ub.data(),
                        c.head.empty() ? nullptr : c.head.data(),
                        static_cast<int32_t>(c.head.size()),
                        1e-5};
  // One slot per column is the room handed to the round; the resize below cuts the list back to
  // the entries it reported.
  std::vector<RoundingFix> fixes(n);
  int32_t count = 0;
  *made = rounding_dive_round(variant, &in, gen, fixes.data(), &count);
  fixes.resize(count);
  return fixes;
}

std::string describe(const std::vector<RoundingFix> &fixes) {
  std::string s;
  // Entries appear in the order the round wrote them, so a comparison checks the order as well. In
  // the frozen-value case "2=2 0=3 " lists the rounded column before the frozen one.
  for (const RoundingFix &f : fixes) s += std::to_string(f.col) + "=" + std::to_string(static_cast<int>(f.value)) + " ";
  return s;
}

TEST(RoundingDiveRound, ByFractionalityAndToNearest) {
  struct Case {
    const char *what;
    int32_t variant;
    RoundCase c;
    // Columns counted as rounded, which need not equal the number of entries in fixes. Variant 0
    // leaves the integral 3.0 out of the count (1 made, 2 entries), while variant 2 counts it (3
    // made, 3 entries).
    int32_t made;
    // The direction in variant 0 is not simply the nearest integer: 2.3 goes down to 2 beside 4.7,
    // but 1.4 as the only fractional integer column goes up to 2. In the header case columns 1 and
    // 2 tie at range 4, and column 2 wins because it stands at position 2 of 4, where the scan
    // begins.
    std::string fixes;
  } cases[] = {
      {"0.3 goes down and 0.7 up in one round", 0, {{'I', 'I'}, {2.3, 4.7}, {0, 0}, {10, 10}, {}}, 2, "0=2 1=5 "},
      {"equal parts, no header: the first column goes up", 0,
       {{'B', 'B', 'B'}, {0.5, 0.5, 0.5}, {0, 0, 0}, {1, 1, 1}, {}}, 1, "0=1 "},
      {"equal parts: the basic column of smallest range from the middle row on", 0,
       {{'I', 'I', 'I'}, {1.5, 2.5, 3.5}, {0, 0, 0}, {9, 4, 4}, {0, -1, 2, 1}}, 1, "2=4 "},
      {"integral nonzero values are frozen, not counted; zero stays free", 0,
       {{'I', 'I', 'I', 'C'}, {3.0, 0.0, 1.4, 0.5}, {0, 0, 0, 0}, {5, 5, 5, 5}, {}}, 1, "2=2 0=3 "},
      {"huge values and fixed or continuous columns are never rounded", 0,
       {{'I', 'I', 'C', 'I'}, {2.2e9 + 0.5, 1.5, 0.5, 0.5}, {0, 1.5, 0, 0}, {3e9, 1.5, 1, 1}, {}}, 1, "3=1 "},
      {"a value on a working bound is not rounded", 0, {{'I', 'I'}, {0.0, 0.3}, {0, 0.3}, {1, 1}, {}}, 0, ""},
      {"nearest integer for every integer column", 2,
       {{'I', 'B', 'I', 'C'}, {2.4, 0.6, 3.0, 0.5}, {0, 0, 0, 0}, {5, 1, 5, 1}, {}}, 3, "0=2 1=1 2=3 "},
  };
  for (const Case &k : cases) {
    int32_t made = -1;
    const auto fixes = round_once(k.variant, k.c, nullptr, &made);
    EXPECT_EQ(made, k.made) << k.what;
    EXPECT_EQ(describe(fixes), k.fixes) << k.what;
  }
}

// The generator as the heuristics step it, written out here.
uint64_t lcg_next(uint64_t s) { return s * 6364136223846793005ull + 1442695040888963407ull; }
// Takes bits 32 to 62 of the state, 31 bits in all, and divides by 2^31, so the result lies in [0,
// 1) and never reaches 1. A value of 0x40000000 in those bits gives 0.5.
double uniform_of(uint64_t s) { return static_cast<double>((s >> 32) & 0x7fffffffu) / 2147483648.0; }

TEST(RoundingDiveRound, RandomChoiceTakesItsDrawsInOrder) {
  // From a fixed state: one draw when it rounds up, two otherwise.
  for (uint64_t seed : {1ull, 12345ull, 987654321ull}) {
    for (char type : {'B', 'I'}) {
      for (double f : {0.1, 0.5, 0.9}) {
        HeurStatBlock gen{};
        heur_statblock_seed(&gen, static_cast<int64_t>(seed));
        // Both successor states are worked out from the bare seed, so the comparison also requires
        // that seeding stores the seed unchanged and takes no step of its own. The unsigned
        // product wraps modulo 2^64, as the generator needs.
        const uint64_t s1 = lcg_next(seed), s2 = lcg_next(s1);
        int32_t expect = 1;
        uint64_t end = s1;
        if (!(uniform_of(s1) < f)) {
          end = s2;
          // The second draw is made only after the first has refused to round up, so this share is
          // conditional. With f = 0.1 a general integer goes down with 0.9 x 0.9 = 0.81 overall, a
          // binary with 0.9 x 0.18 = 0.162; otherwise the column is left alone.
          const double share = type == 'I' ? 1 - f : 0.2 * (1 - f);
          expect = uniform_of(s2) < share ? -1 : 0;
        }
        EXPECT_EQ(rounding_dive_random_choice(&gen, f, type), expect) << seed << type << f;
        // The end state shows how many draws were consumed. A surplus draw would leave this single
        // choice right but shift every later one taken from the same generator.
        EXPECT_EQ(gen.random_state, end) << seed << type << f;
      }
    }
  }
}

TEST(RoundingDiveRound, RandomChoiceFrequencies) {
  HeurStatBlock gen{};
  heur_statblock_seed(&gen, 7);
  const int kDraws = 200000;
  int up_b = 0, down_b = 0, down_i = 0, up_i = 0;
  for (int t = 0; t < kDraws; ++t) {
    // The binary and the integer call share one generator and alternate, so each sees a different
    // part of the sequence. The seed is fixed, which makes the counts the same on each run.
    const int32_t b = rounding_dive_random_choice(&gen, 0.1, 'B');
    up_b += b > 0, down_b += b < 0;
    const int32_t i = rounding_dive_random_choice(&gen, 0.1, 'I');
    up_i += i > 0, down_i += i < 0;
  }
  // With 200000 draws the standard error of these shares stays below 0.0009, so 0.004 leaves more
  // than four of them as room.
  EXPECT_NEAR(up_b / double(kDraws), 0.1, 0.004);
  EXPECT_NEAR(down_b / double(kDraws), 0.9 * 0.18, 0.004);
  EXPECT_NEAR(up_i / double(kDraws), 0.1, 0.004);
  EXPECT_NEAR(down_i / double(kDraws), 0.81, 0.004);
}

TEST(RoundingDiveRound, RandomRoundFallsBackToOneBinaryDown) {
  // One binary at 0.5: the first visit rounds it up (0.5) or down
  // (0.5 x 0.1); otherwise (0.45) the fall-back draws once more and takes it
  // down below 0.5. A general integer has no fall-back.
  RoundCase binary{{'B'}, {0.5}, {0}, {1}, {}}, general{{'I'}, {2.5}, {0}, {5}, {}};
  HeurStatBlock gen{};
  heur_statblock_seed(&gen, 11);
  const int kRounds = 100000;
  int up = 0, down = 0, none = 0, general_none = 0;
  for (int t = 0; t < kRounds; ++t) {
    int32_t made = 0;
    const auto fixes = round_once(1, binary, &gen, &made);
    // Nothing in this model can be frozen, so the two counts must agree. The check also guarantees
    // that fixes[0] exists whenever made is not zero, which the tally below relies on.
    ASSERT_EQ(static_cast<int32_t>(fixes.size()), made);
    if (made == 0) ++none;
    else (fixes[0].value == 1 ? up : down)++;
    round_once(1, general, &gen, &made);
    general_none += made == 0;
  }
  EXPECT_NEAR(up / double(kRounds), 0.5, 0.006);
  // The first visit leaves 0.5 x 0.9 = 0.45 of the rounds without a fix; the fall-back turns half
  // of those, 0.225, into a rounding down, and the other 0.225 end with nothing.
  EXPECT_NEAR(down / double(kRounds), 0.05 + 0.225, 0.006);
  EXPECT_NEAR(none / double(kRounds), 0.225, 0.006);
  // Without the fall-back the general integer stays put when both draws refuse: 0.5 x 0.5 = 0.25.
  EXPECT_NEAR(general_none / double(kRounds), 0.25, 0.006);
}

// ---------------------------------------------------------------------------
// Row effects of the shift search.

TEST(ShiftRowEffect, CountViolationAndStepLimit) {
  const double tol = 1e-6;
  // amin and amax are the ends of the row's activity range and delta moves both by one step. An L
  // row is violated by amin above rhs, a G row by amax below it; an R row allows [rhs, rhs +
  // range], so 2 and 3 mean [2, 5]. count is the change in the number of violated rows.
  struct Case {
    const char *what;
    char sense;
    double rhs, range, amin, amax, delta;
    int32_t count;
    // For the violated L row, amin 10 against 4 at -2 per step needs 6 / 2 = 3 steps, and one step
    // lowers the violation from 6 to 4. Where a single step breaks a satisfied row the expected
    // limit is 1, although the room left is only half a step (3 to 4 by 2) or none (5 to 5). 1e75
    // stands for no limit.
    double violation, limit;
  } cases[] = {
      {"L row becomes violated", 'L', 4, 0, 3, 10, 2, 1, 1, 1},
      {"L row becomes satisfied", 'L', 4, 0, 6, 10, -2, -1, -2, 1},
      {"L row less violated: steps until satisfied", 'L', 4, 0, 10, 20, -2, 0, -2, 3},
      {"L row satisfied, moving away from its side", 'L', 4, 0, 0, 10, -1, 0, 0, 1e75},
      {"L row satisfied, moving toward its side: steps left", 'L', 4, 0, 0, 10, 1, 0, 0, 4},
      {"G row becomes satisfied", 'G', 5, 0, 0, 4, 1, -1, -1, 1},
      {"G row violated, stays violated", 'G', 5, 0, 0, 1, 1, 0, -1, 4},
      {"E row crossed from below to above: half a step reaches it", 'E', 5, 0, 4, 4, 2, 0, 0, 0.5},
      {"E row reached", 'E', 5, 0, 4, 4, 1, -1, -1, 1},
      {"ranged row inside its range", 'R', 2, 3, 3, 3, 1, 0, 0, 2},
      {"ranged row left above", 'R', 2, 3, 5, 5, 1, 1, 1, 1},
  };
  for (const Case &c : cases) {
    const ShiftRowEffect e = shift_row_effect(c.sense, c.rhs, c.range, c.amin, c.amax, c.delta, tol);
    EXPECT_EQ(e.count_change, c.count) << c.what;
    EXPECT_NEAR(e.violation_change, c.violation, 1e-12) << c.what;
    // The tolerance grows with the limit so that 1e75 can be compared as well; an absolute 1e-9
    // would mean nothing at that size.
    EXPECT_NEAR(e.step_limit, c.limit, 1e-9 * std::max(1.0, c.limit)) << c.what;
  }
  // The allowed range is [2, 5]: a lowest activity of 6 exceeds it by 1, and in the next check a
  // highest activity of 1 falls short by 1.
  EXPECT_EQ(shift_row_violation('R', 2, 3, 6, 7), 1);
  EXPECT_EQ(shift_row_violation('R', 2, 3, -1, 1), 1);
  EXPECT_EQ(shift_row_violation('G', 2, 0, -1, 1), 1);
}

// ---------------------------------------------------------------------------
// The methods on a small model, with the search's records.

class RoundingMethods : public HeurNodeTest {
 protected:
  // Calls the method's table entry directly, without the runner, so the tests see its own status
  // and its own clean-up of the node LP. Some methods need a variant of their own; the remaining
  // ids take 0.
  int run(int32_t id, int32_t *found, double *obj) {
    HeurMethodRun r{};
    r.id = id;
    r.point = ctl->node_x;
    r.start_index = -1;
    r.variant = id == 12 ? -1 : id == 13 ? 1 : id == 11 ? kShiftStartFromMipStart : 0;
    const HeurMethodEntry *e = heur_method_table.entry[id];
    // An id with no table entry gives a status that no test accepts, so a missing registration
    // fails instead of passing as a run that found nothing.
    if (!e) return -12345;
    return e->run(&ctx, &r, found, obj);
  }
  // Needs a stored incumbent, so callers look at found first.
  std::vector<double> incumbent_x() {
    std::vector<double> x(data.n);
    double obj = 0;
    EXPECT_EQ(incumbent_copy_out(env, rec->incumbent, &obj, x.data(), nullptr, nullptr, nullptr, nullptr), 0);
    return x;
  }
  // Lower bounds come first, then upper bounds, in one vector. The tests compare it exactly, so a
  // method has to put back the same doubles and not values recomputed to within a tolerance.
  std::vector<double> bounds() {
    const int32_t n = node_lp->data->ncols;
    std::vector<double> v(2 * n);
    EXPECT_EQ(query_get_lb(env, node_lp, v.data(), 0, n - 1), 0);
    EXPECT_EQ(query_get_ub(env, node_lp, v.data() + n, 0, n - 1), 0);
    return v;
  }
};

TEST_F(RoundingMethods, SlackRoundingTakesTheDirectionThatRaisesTheObjective) {
  // min x0 + 10 y  s.t.  x0 + y >= 1.5,  x0 <= 3;  x0 integer in [0, 3],
  // y in [0, 10]. The LP has x0 = 1.5, y = 0; both directions fit (y can
  // make up the row going down). Up (x0 = 2, objective 2) raises the LP
  // objective; down would give x0 = 1, y = 0.5 (objective 6).
  std::vector<double> obj{1, 10}, lo{0, 0}, up{3, 10};
  std::vector<char> types{'I', 'C'};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  add_row({{0, 1}, {1, 1}}, 'G', 1.5);
  // This row repeats the upper bound of x0 and cuts nothing off; the first row alone makes x0
  // fractional.
  add_row({{0, 1}}, 'L', 3);
  finish();
  ctl->heur_freq = -1;  // no improvement step after the acceptance
  int32_t found = 0;
  double value = 0;
  ASSERT_EQ(run(MIP_HEUR_SLACK_ROUNDING, &found, &value), 0);
  ASSERT_EQ(found, 1);
  EXPECT_NEAR(value, 2.0, 1e-9);
  const auto x = incumbent_x();
  EXPECT_NEAR(x[0], 2.0, 1e-9);
  double z = 0;
  EXPECT_LE(data.violation(x, &z), 1e-6);
  EXPECT_EQ(ctl->heur_nesting, 0);
}

TEST_F(RoundingMethods, EachMethodFindsAndRestoresOnAKnapsack) {
  // max 5 x0 + 4 x1 + 3 x2  s.t.  2 x0 + 3 x1 + x2 <= 5,  4 x0 + x1 + 2 x2 <= 11,
  // 3 x0 + 4 x1 + 2 x2 <= 8; x integer in [0, 5]. Optimum 13 at (2, 0, 1).
  std::vector<double> obj{5, 4, 3}, lo{0, 0, 0}, up{5, 5, 5};
  std::vector<char> types{'I', 'I', 'I'};
  ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  add_row({{0, 2}, {1, 3}, {2, 1}}, 'L', 5);
  add_row({{0, 4}, {1, 1}, {2, 2}}, 'L', 11);
  add_row({{0, 3}, {1, 4}, {2, 2}}, 'L', 8);
  finish();
  for (int32_t id : {2, 7, 8, 12, 13}) {
    SCOPED_TRACE(id);
    double z0 = 0;
    int32_t found = 0;
    double value = 0;
    // The node LP as the search leaves it.
    ASSERT_EQ(ZRVlpopt(env, node_lp), 0);
    ASSERT_EQ(soln_get_objval(env, node_lp, &z0), 0);
    const auto b0 = bounds();
    const int32_t rows0 = node_lp->data->nrows;
    ASSERT_EQ(run(id, &found, &value), 0);
    EXPECT_EQ(ctl->heur_nesting, 0);
    EXPECT_EQ(bounds(), b0);
    EXPECT_EQ(node_lp->data->nrows, rows0);
    double z1 = 0;
    // The LP is solved again before the comparison, so a method may leave another basis or no
    // solution behind here. What must be unchanged is the problem itself, which shows in the same
    // optimal value.
    ASSERT_EQ(ZRVlpopt(env, node_lp), 0);
    ASSERT_EQ(soln_get_objval(env, node_lp, &z1), 0);
    EXPECT_NEAR(z1, z0, 1e-9);
    // A single method may find nothing; only the check after the loop demands that one of them
    // did.
    if (found) {
      double z = 0;
      EXPECT_LE(data.violation(incumbent_x(), &z), 1e-6);
      // Adding the first and third rows gives 5 x0 + 7 x1 + 3 x2 <= 13, which bounds the objective
      // even without integrality, so a larger value means an infeasible point or a wrong
      // objective.
      EXPECT_LE(z, 13 + 1e-9);
    }
  }
  // Someone found a solution, and the lower-bound start (all zero) is one.
  EXPECT_TRUE(incumbent_has_x(rec->incumbent));
}

TEST_F(RoundingMethods, AllocationFailuresLeaveTheNodeLp) {
  std::vector<double> obj{5, 4, 3, 1}, lo{0, 0, 0, 0}, up{5, 5, 1, 2};
  std::vector<char> types{'I', 'I', 'B', 'C'};
  ASSERT_EQ(ZRVnewcols(env, lp, 4, obj.data(), lo.data(), up.data(), types.data(), nullptr), 0);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  add_row({{0, 2}, {1, 3}, {2, 1}, {3, 1}}, 'L', 5);
  add_row({{0, 4}, {1, 1}, {2, 2}}, 'L', 11);
  add_row({{0, 3}, {1, 4}, {2, 2}, {3, -1}}, 'G', 1);
  finish();
  ASSERT_EQ(ZRVlpopt(env, node_lp), 0);
  // The reference is taken once for all ids and all failure points, so a bound left changed by one
  // run also shows up in the runs after it.
  const auto b0 = bounds();
  for (int32_t id : {2, 7, 8, 12, 13}) {
    // Fails the first allocation, then the second, and so on, until a run finishes without
    // reaching the failure. Larger k would only repeat that complete run, hence the break; 40 caps
    // the sweep for methods that allocate more often.
    for (int64_t k = 1; k <= 40; ++k) {
      SCOPED_TRACE(std::to_string(id) + " allocation " + std::to_string(k));
      int32_t found = 0;
      double value = 0;
      mem_fail_after(k);
      const int st = run(id, &found, &value);
      // Read straight after the run, before the checks below allocate anything themselves. A zero
      // result is taken to mean that the armed failure was reached.
      const bool fired = mem_fail_after(0) == 0;
      // The LP solve reports its own allocation failures negated.
      EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY || st == -ZRVERR_NO_MEMORY) << st;
      // A method may absorb a failed allocation and still return 0, so success is demanded only
      // when no failure was injected.
      if (!fired) {
        EXPECT_EQ(st, 0);
      }
      EXPECT_EQ(ctl->heur_nesting, 0);
      EXPECT_EQ(bounds(), b0);
      if (!fired) break;
    }
  }
}

// ---------------------------------------------------------------------------
// At the root of MIPLIB 3 models, inside the search.

struct RootProbe {
  std::vector<int32_t> ids;
  std::atomic<int> runs{0}, found{0}, faults{0};
  // A plain string next to atomic counters: the probe returns early except on thread 0 at depth 0,
  // so only that thread appends to it.
  std::string notes;
  ModelData *data = nullptr;
  Environment *env = nullptr;  // the test's own: sub-MIPs of the search have their own
};
// Global because the heuristic callback has no argument for user data. The test resets it before
// each model.
RootProbe g_probe;

// Empty c0 records that there was no basis when the snapshot was taken. Gaining a basis then fails
// on the size check, and losing one fails because c0 is not empty.
bool same_basis(const Problem *a_lp, const std::vector<int32_t> &c0, const std::vector<int32_t> &r0) {
  if (!lp_has_basis(a_lp)) return c0.empty();
  const int32_t n = a_lp->data->ncols, m = a_lp->data->nrows;
  if (static_cast<int32_t>(c0.size()) != n || static_cast<int32_t>(r0.size()) != m) return false;
  for (int32_t j = 0; j < n; ++j)
    if (a_lp->start->cstat[j] != c0[j]) return false;
  for (int32_t i = 0; i < m; ++i)
    if (a_lp->start->rstat[i] != r0[i]) return false;
  return true;
}

// Runs each listed method on the live node LP and compares the LP before and after. It reports no
// solution and status 0 whatever happens: the methods store incumbents themselves, and problems
// are collected in g_probe for the test to check after the solve.
int root_probe(const HeuristicCall *call, int32_t *found, double *objective) {
  *found = 0;
  *objective = 1e75;
  if (call->thread != 0 || call->depth != 0 || call->env != g_probe.env) return 0;
  HeurContext ctx;
  heur_context_from_call(call, &ctx);
  RootProbe &p = g_probe;
  Problem *node = ctx.lp;
  const int32_t n = node->data->ncols, m = node->data->nrows;
  auto fault = [&](const std::string &what) {
    ++p.faults;
    p.notes += what + "\n";
  };
  for (int32_t id : p.ids) {
    const std::string tag = "id " + std::to_string(id) + ": ";
    // The snapshot is renewed for each id, so changes that an earlier method's incumbent rightly
    // caused are not charged to the next one.
    std::vector<double> b0(2 * n), b1(2 * n);
    query_get_lb(call->env, node, b0.data(), 0, n - 1);
    query_get_ub(call->env, node, b0.data() + n, 0, n - 1);
    double z0 = 0;
    soln_get_objval(call->env, node, &z0);
    std::vector<double> rhs0(m), rhs1(m);
    std::vector<char> sen0(m), sen1(m);
    if (m > 0) {
      query_get_rhs(call->env, node, rhs0.data(), 0, m - 1);
      query_get_sense(call->env, node, sen0.data(), 0, m - 1);
    }
    std::vector<int32_t> c0, r0;
    if (lp_has_basis(node)) {
      c0.assign(node->start->cstat, node->start->cstat + n);
      r0.assign(node->start->rstat, node->start->rstat + m);
    }
    HeurMethodRun run{};
    run.id = id;
    run.point = call->control->node_x;
    run.start_index = -1;
    run.variant = id == 12 ? -1 : id == 13 ? 1 : 0;
    int32_t got = 0;
    double value = 1e75;
    const int st = heur_method_table.entry[id]->run(&ctx, &run, &got, &value);
    ++p.runs;
    if (st) fault(tag + "status " + std::to_string(st));
    // With a different row count the row comparison is skipped, because its buffers hold m entries
    // and the indices would no longer match.
    if (node->data->nrows != m) fault(tag + "rows");
    else if (m > 0) {
      query_get_rhs(call->env, node, rhs1.data(), 0, m - 1);
      query_get_sense(call->env, node, sen1.data(), 0, m - 1);
      // A row whose slack the new incumbent's bounds fix at 0 becomes an
      // equality.
      const int32_t nm = call->mip_problem->data->ncols;
      // The working bounds hold the nm columns first and then one slack per row of the search's
      // problem, so row i is found at nm + i. Rows of the node LP beyond that problem have no
      // entry, hence the smaller of the two counts in the loop.
      const double *wub = heur_work_ub(&ctx);
      for (int32_t i = 0; i < std::min(m, call->mip_problem->data->nrows); ++i)
        if (got && sen1[i] == 'E' && wub[nm + i] == 0.0) sen0[i] = 'E';
      for (int32_t i = 0; i < m; ++i)
        if (rhs1[i] != rhs0[i] || sen1[i] != sen0[i]) {
          fault(tag + "row " + std::to_string(i) + " of " + std::to_string(m) + " " + sen0[i] + " " +
                std::to_string(rhs0[i]) + " -> " + sen1[i] + " " + std::to_string(rhs1[i]));
          break;
        }
    }
    query_get_lb(call->env, node, b1.data(), 0, n - 1);
    query_get_ub(call->env, node, b1.data() + n, 0, n - 1);
    // A new incumbent may tighten the node's working bounds (reduced-cost
    // fixing under the lower cutoff): the node LP then holds those.
    bool tightened = false;
    if (got) {
      const double *wlb = heur_work_lb(&ctx), *wub = heur_work_ub(&ctx);
      for (int32_t j = 0; j < std::min(n, call->mip_problem->data->ncols); ++j) {
        // Must come before the next line overwrites b0, otherwise the working bounds would be
        // compared with themselves and tightened would stay false.
        tightened = tightened || wlb[j] != b0[j] || wub[j] != b0[n + j];
        b0[j] = wlb[j], b0[n + j] = wub[j];
      }
    }
    for (int32_t j = 0; j < 2 * n; ++j)
      if (b1[j] != b0[j]) {
        fault(tag + "bound " + std::to_string(j) + " " + std::to_string(b0[j]) + " -> " + std::to_string(b1[j]) +
              (got ? " (found)" : ""));
        break;
      }
    double z1 = 0;
    soln_get_objval(call->env, node, &z1);
    // Read without a new solve, so the method has to leave a solved LP behind and not just the
    // restored data. Tightened bounds may move the optimum and the basis, so both checks are
    // dropped then. The tolerance is relative: 0.005 at an objective of 5000.
    if (!tightened && std::fabs(z1 - z0) > 1e-6 * std::max(1.0, std::fabs(z0))) fault(tag + "objective");
    if (!tightened && !same_basis(node, c0, r0)) fault(tag + "basis");
    if (got) {
      ++p.found;
      // The incumbent is stored in the columns of the search's problem while x and the model data
      // use the original ones. With different counts neither the copy nor the feasibility check
      // would make sense.
      if (call->mip_problem->data->ncols != p.data->n) {
        fault(tag + "the search's problem lost columns");
        continue;
      }
      std::vector<double> x(p.data->n);
      double inc = 0, z = 0;
      incumbent_copy_out(call->env, call->solve->incumbent, &inc, x.data(), nullptr, nullptr, nullptr, nullptr);
      const double v = p.data->violation(x, &z);
      if (v > 1e-6) fault(tag + "incumbent violates by " + std::to_string(v));
    }
  }
  return 0;
}

const HeuristicEntry kRootProbe{"rounding methods probe", HEUR_ROOT, 1000, 1, -1, false, root_probe};

class RoundingAtTheRoot : public MipTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(RoundingAtTheRoot, IncumbentsFeasibleAndNodeLpKept) {
  const std::string name = GetParam();
  if (!load(name)) GTEST_SKIP() << "missing " << miplib3_file(name) << " (set ZARNO_TEST_DATA)";
  ModelData data;
  data.read(env, lp);
  g_probe.ids = {2, 7, 8, 12, 13};
  // The other methods' incumbents would close some roots before the probe.
  const OnlyTheseMethods only({2, 7, 8, 12, 13});
  g_probe.runs = g_probe.found = g_probe.faults = 0;
  g_probe.notes.clear();
  // Points at a local of this test, so it may be used only while the solve below runs.
  g_probe.data = &data;
  g_probe.env = env;
  ASSERT_EQ(mip_heuristic_register(&kRootProbe), 0);
  // Unregisters the probe on every way out, including a failed assertion further down. Being
  // declared after data, it is destroyed first, so the probe is gone from the table before the
  // model data it points to.
  struct Unregister {
    ~Unregister() { mip_heuristic_unregister(&kRootProbe); }
  } unregister;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  // With presolve on, the search's problem could have fewer columns than the model, and the probe
  // could not check incumbents against the model's own data.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  expect_published_optimum(name);
  // Without this a probe that was never called would pass with zero faults.
  EXPECT_GT(g_probe.runs.load(), 0);
  EXPECT_EQ(g_probe.faults.load(), 0) << g_probe.notes;
}

INSTANTIATE_TEST_SUITE_P(Miplib3, RoundingAtTheRoot,
                         ::testing::Values("p0033", "p0201", "p0282", "lseu", "mod008", "vpm2", "egout"));

}  // namespace
