// The cover separator against the kernel's dispatch contract: fake cover
// generators record every call (generator, base row, orientation) and give a
// cut on request, so that the row phase's sides per flag bits, the visiting
// order, the local covers' pool, the budgets and the pair phase show. The
// round's entries are checked to make one call per round.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/cuts/cut_generator_table.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/row_pairs.h"
#include "mip/cuts/sep_cover.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/prop/clique_table.h"
#include "mip/run/control_record.h"
#include "mip/run/row_copy.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"

namespace {

// One generator call: code, kernel row of the base row (-1 for a mixed row)
// and 'L' / 'G' for the row as given or negated ('N' mixed).
struct Call {
  int code;
  int row;
  char sense;
  bool operator==(const Call &o) const { return code == o.code && row == o.row && sense == o.sense; }
};
std::ostream &operator<<(std::ostream &os, const Call &c) {
  return os << "{" << c.code << "," << c.row << "," << c.sense << "}";
}

std::vector<Call> g_calls;
uint32_t g_cut_codes = 0;  // codes that give a cut
int g_cut_count = 0;

// A cut x_k <= 0 on the next binary column (all at 0.5): violated, and
// never a duplicate of an earlier one.
int fake(const CutGeneratorCall &c, int code) {
  int32_t row = -1;
  char sense = 'N';
  cut_row_origin(c.base, &row, &sense);
  g_calls.push_back({code, row, sense});
  cut_row_clear(c.cut, c.ticks);
  if (!(g_cut_codes & (1u << code))) return 0;
  cut_row_set_coef(c.cut, g_cut_count % 4, c.ticks, 1.0);
  cut_row_set_rhs(c.cut, 0.0);
  ++g_cut_count;
  *c.violation = 0.5;
  return 0;
}
int fake0(const CutGeneratorCall &c) { return fake(c, 0); }
int fake1(const CutGeneratorCall &c) { return fake(c, 1); }
int fake2(const CutGeneratorCall &c) { return fake(c, 2); }

class CoverSeparatorTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  MipControl *control = nullptr;
  CutKernelWork *kernel = nullptr;
  CutGeneratorRun saved[3] = {};
  CoverSeparatorSettings settings{};
  int n = 0, m = 0;

  void SetUp() override {
    MipTest::SetUp();
    g_calls.clear();
    g_cut_codes = 0;
    g_cut_count = 0;
    saved[0] = cut_generator_replace(0, fake0);
    saved[1] = cut_generator_replace(1, fake1);
    saved[2] = cut_generator_replace(2, fake2);
  }
  void TearDown() override {
    for (int c = 0; c < 3; ++c) cut_generator_replace(c, saved[c]);
    cut_kernel_free(&kernel);
    if (lp && lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, n, nullptr);
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  // Binaries 0..3 and a continuous column 4 in [0, 10]; rows given.
  void build(const std::vector<std::pair<std::vector<std::pair<int, double>>, std::pair<char, double>>> &rows,
             bool cliques = true) {
    n = 5;
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub{1, 1, 1, 1, 10};
    char types[] = "BBBBC";
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
    for (const auto &r : rows) add_row(r.first, r.second.first, r.second.second);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    m = ZRVgetnumrows(env, lp);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    mip_slack_classify(lp, rec, nullptr);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    control = lp->mip->control;
    if (!rec->cut_pools) ASSERT_EQ(cutpool_set_create(env, m, CUTPOOL_EXACT, &rec->cut_pools), 0);
    ASSERT_EQ(dom_row_flags_init(env, lp, rec), 0);
    for (int i = 0; i < m; ++i) rec->row_flags[i] = 0;
    if (cliques) {
      clique_table_free(&rec->cliques);
      ASSERT_EQ(clique_table_create(&rec->cliques, n, 0, nullptr), 0);
      const int32_t lits[2] = {clique_literal_of(0, 1), clique_literal_of(1, 1)};
      ASSERT_EQ(clique_table_add(rec->cliques, 2, lits, 0, nullptr, nullptr), 0);
    }
    for (int j = 0; j < n; ++j) control->node_x[j] = j < 4 ? 0.5 : 1.0;
    ASSERT_EQ(cut_kernel_create(&kernel, lp, lp, rec, 0, 0), 0);
    cover_separator_settings(env, &settings);
  }
  void one_row() { build({{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {'L', 2}}}); }
  int separate(uint32_t flags, int64_t cut_budget = 100, int64_t nnz_budget = 1000, int expect = 0) {
    int32_t cuts = -1;
    int64_t nnz = -1;
    EXPECT_EQ(cover_separate(env, lp, lp, rec, kernel, control, m, cut_budget, nnz_budget, 0, &settings, flags,
                             &cuts, &nnz),
              expect);
    return cuts;
  }
  int pool_count() const { return cutpool_live_count(cutpool_set_get_pool(rec->cut_pools, 0)); }
  int local_count() const { return control->pending_cuts ? cutpool_live_count(control->pending_cuts) : 0; }
};

constexpr uint32_t K = kCoverFlagKnapsack, G = kCoverFlagGub, L = kCoverFlagLocal;

// The generators asked for one row per flag word and call flags, with no
// cut found: GUB (0), knapsack (1) on each side in that order, the local
// cover (2) after a side without a cut.
TEST_F(CoverSeparatorTest, RowSidesFollowTheFlagWords) {
  struct Case {
    const char *what;
    int32_t word;
    uint32_t flags;
    bool cliques;
    std::vector<Call> calls;
  } cases[] = {
      {"knapsack <= side", ROW_KNAPSACK_LE, K, true, {{1, 0, 'L'}}},
      {"both sides", ROW_KNAPSACK_LE | ROW_KNAPSACK_GE, K, true, {{1, 0, 'L'}, {1, 0, 'G'}}},
      {"small <= knapsack", ROW_KNAPSACK_LE | ROW_KNAPSACK_LE_SMALL, K, true, {}},
      {"small <= knapsack keeps its GUB cover", ROW_KNAPSACK_LE | ROW_KNAPSACK_LE_SMALL | ROW_GUB_LE, K | G, true,
       {{0, 0, 'L'}}},
      {"small <= knapsack keeps its local cover", ROW_KNAPSACK_LE | ROW_KNAPSACK_LE_SMALL, K | L, true,
       {{2, 0, 'L'}}},
      {"all three on the <= side", ROW_KNAPSACK_LE | ROW_GUB_LE, K | G | L, true,
       {{0, 0, 'L'}, {1, 0, 'L'}, {2, 0, 'L'}}},
      {"GUB side without cliques", ROW_KNAPSACK_LE | ROW_GUB_LE, G, false, {}},
      {"GUB on the >= side", ROW_KNAPSACK_GE | ROW_KNAPSACK_GE_SMALL | ROW_GUB_GE, G, true, {{0, 0, 'G'}}},
      {"knapsack word without the knapsack flag", ROW_KNAPSACK_LE, G, true, {}},
      {"local alone on both sides", ROW_KNAPSACK_LE | ROW_KNAPSACK_GE, L, true, {{2, 0, 'L'}, {2, 0, 'G'}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build({{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {'L', 2}}}, c.cliques);
    rec->row_flags[0] = c.word;
    EXPECT_EQ(separate(c.flags), 0);
    EXPECT_EQ(g_calls, c.calls);
  }
}

// A <= side that gave a cut asks for no local cover; the cut goes to the
// thread's pool typed by its generator. A local cover goes to the
// node-local pool only.
TEST_F(CoverSeparatorTest, CutsGoToTheirPools) {
  one_row();
  rec->row_flags[0] = ROW_KNAPSACK_LE;
  g_cut_codes = 1u << 1;
  EXPECT_EQ(separate(K | L), 1);
  EXPECT_EQ(g_calls, (std::vector<Call>{{1, 0, 'L'}}));
  EXPECT_EQ(pool_count(), 1);
  EXPECT_EQ(local_count(), 0);
  CutPool *pool = cutpool_set_get_pool(rec->cut_pools, 0);
  Cut *cut = nullptr;
  ASSERT_EQ(cutpool_get_cut(pool, 0, &cut), 0);
  EXPECT_EQ(cut->type, cut_type_code(CutType::Covers));

  g_calls.clear();
  g_cut_codes = 1u << 2;
  rec->row_flags[0] = ROW_KNAPSACK_LE | ROW_KNAPSACK_LE_SMALL;
  EXPECT_EQ(separate(K | L), 1);
  EXPECT_EQ(g_calls, (std::vector<Call>{{2, 0, 'L'}}));
  EXPECT_EQ(pool_count(), 1);
  ASSERT_NE(control->pending_cuts, nullptr);
  EXPECT_EQ(local_count(), 1);
}

// Without a cut-pool set only the local covers run.
TEST_F(CoverSeparatorTest, WithoutThreadPoolOnlyLocalCovers) {
  one_row();
  cutpool_set_free(&rec->cut_pools, nullptr);
  rec->row_flags[0] = ROW_KNAPSACK_LE | ROW_GUB_LE;
  g_cut_codes = 0x7;
  EXPECT_EQ(separate(K | G | L), 1);
  EXPECT_EQ(g_calls, (std::vector<Call>{{2, 0, 'L'}}));
  EXPECT_EQ(local_count(), 1);
}

// Rows are visited from the start row the seed and the iteration total
// give, wrapping round; the same inputs give the same order.
TEST_F(CoverSeparatorTest, RowsFromTheSeededStart) {
  build({{{{0, 1}, {1, 1}, {4, 1}}, {'L', 2}},
         {{{1, 1}, {2, 1}}, {'L', 1}},
         {{{2, 1}, {3, 1}}, {'L', 1}},
         {{{0, 1}, {3, 1}}, {'L', 1}},
         {{{0, 1}, {2, 1}}, {'L', 1}}});
  for (int i = 0; i < m; ++i) rec->row_flags[i] = ROW_KNAPSACK_LE;
  for (int64_t iterations : {0, 17, 123456}) {
    SCOPED_TRACE(iterations);
    rec->counters.lp_iterations = iterations;
    const uint64_t s = (uint64_t(iterations) + uint64_t(settings.random_seed)) * 6364136223846793005ull +
                       1442695040888963407ull;
    const int start = int(((s >> 32) & 0x7fffffff) % uint64_t(m));
    for (int rep = 0; rep < 2; ++rep) {
      g_calls.clear();
      separate(K);
      ASSERT_EQ(int(g_calls.size()), m);
      for (int k = 0; k < m; ++k) EXPECT_EQ(g_calls[k], (Call{1, (start + k) % m, 'L'}));
    }
  }
}

// Two rows whose continuous parts cancel make one pair: after the row phase
// it is tried in both orientations; GUB covers join the pairs only when the
// GUB level is not automatic or the hidden automatic level of the
// lift-and-project family is 2.
TEST_F(CoverSeparatorTest, PairPhase) {
  struct Case {
    const char *what;
    int32_t gub_level;
    int32_t landp_auto;
    uint32_t flags;
    std::vector<Call> pair_calls;
  } cases[] = {
      {"knapsack only", 0, 0, K, {{1, -1, 'N'}, {1, -1, 'N'}}},
      {"automatic GUB level: no GUB on pairs", 0, 0, K | G, {{1, -1, 'N'}, {1, -1, 'N'}}},
      {"automatic GUB level, hidden level 2", 0, 2, K | G, {{0, -1, 'N'}, {1, -1, 'N'}, {0, -1, 'N'}, {1, -1, 'N'}}},
      {"GUB level 1", 1, 0, G, {{0, -1, 'N'}, {0, -1, 'N'}}},
      {"automatic GUB level alone", 0, 0, G, {}},
      {"local alone", 0, 0, L, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build({{{{0, 1}, {1, 1}, {4, 1}}, {'L', 1.5}}, {{{2, 1}, {3, 1}, {4, -1}}, {'L', 0.5}}});
    ASSERT_EQ(aggpairs_build(env, lp, rec), 0);
    ASSERT_NE(mip_solve_row_pairs(rec), nullptr);
    ASSERT_EQ(mip_solve_row_pairs(rec)->count, 1);
    rec->cut.gub_covers = c.gub_level;
    settings.landp_auto = c.landp_auto;
    EXPECT_EQ(separate(c.flags), 0);
    EXPECT_EQ(g_calls, c.pair_calls);
  }
}

// The budgets end the row phase, and the pair phase then adds nothing; an
// invalidated pair is skipped; empty budgets do nothing at all.
TEST_F(CoverSeparatorTest, BudgetsAndInvalidPairs) {
  build({{{{0, 1}, {1, 1}, {4, 1}}, {'L', 1.5}}, {{{2, 1}, {3, 1}, {4, -1}}, {'L', 0.5}}});
  ASSERT_EQ(aggpairs_build(env, lp, rec), 0);
  ASSERT_NE(mip_solve_row_pairs(rec), nullptr);
  rec->row_flags[0] = rec->row_flags[1] = ROW_KNAPSACK_LE;
  g_cut_codes = 1u << 1;
  EXPECT_EQ(separate(K, 1), 1);
  EXPECT_EQ(g_calls.size(), 1u);
  g_calls.clear();
  EXPECT_EQ(separate(K, 100, 1), 1);
  EXPECT_EQ(g_calls.size(), 1u);
  g_calls.clear();
  EXPECT_EQ(separate(K, 0), 0);
  EXPECT_EQ(separate(K, 100, 0), 0);
  EXPECT_TRUE(g_calls.empty());

  rec->row_flags[0] = rec->row_flags[1] = 0;
  g_cut_codes = 0;
  aggpairs_drop_row(env, mip_solve_row_pairs(rec), 1);
  EXPECT_EQ(separate(K), 0);
  EXPECT_TRUE(g_calls.empty());
}

// One call per round whatever cover bits it holds: each bit alone and
// every combination gives the calls of one separator run with those flags.
TEST_F(CoverSeparatorTest, OneCallPerRound) {
  const uint32_t kb = cut_family_bit(CutType::Covers), gb = cut_family_bit(CutType::GubCovers),
                 lb = cut_family_bit(CutType::LocalCovers);
  struct Case {
    uint32_t mask;
    size_t calls;  // generator calls on the one row: <= side with all flags set
  } cases[] = {{kb, 1}, {gb, 1}, {lb, 1}, {kb | gb, 2}, {kb | lb, 2}, {gb | lb, 2}, {kb | gb | lb, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    TearDown();
    SetUp();
    one_row();
    rec->row_flags[0] = ROW_KNAPSACK_LE | ROW_GUB_LE;
    MipSepRound round{};
    round.env = env;
    round.mip_problem = lp;
    round.solve = rec;
    round.lp = lp;
    round.mip = lp->mip;
    round.x = control->node_x;
    round.kernel = kernel;
    round.per_call_limit = 100;
    round.mask = c.mask;
    round.cut_budget = 100;
    round.nonzero_budget = 1000;
    ASSERT_EQ(mip_separation_round(&round), 0);
    EXPECT_EQ(g_calls.size(), c.calls);
  }
}

}  // namespace
