// The clique table read off the model: cliques of knapsack normal forms
// (kinds, the run rule, fixings by one coefficient, and on random knapsacks
// exactly the conflicting pairs), indicator cliques on plain arrays, and the
// whole build over small models whose cliques and fixings are checked
// against every feasible point found by enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "mip/cuts/clique_detection.h"
#include "mip/cuts/row_pairs.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/row_classes.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/attached.h"
#include "model/edit.h"
#include "model/mipparts.h"

namespace {

using Clique = std::set<int32_t>;

struct TableCliques {
  std::vector<Clique> sets;
  std::vector<int32_t> kinds;
};

TableCliques cliques_of(const CliqueTable *t) {
  TableCliques out;
  for (int32_t i = 0; i < clique_table_count(t); ++i) {
    const int32_t *l = clique_table_literals_of(t, i);
    const int32_t size = clique_table_size_of(t, i);
    if (size == 0) continue;
    out.sets.emplace_back(l, l + size);
    out.kinds.push_back(clique_table_kind_of(t, i));
  }
  return out;
}

class TableHolder : public ::testing::Test {
 protected:
  CliqueTable *table = nullptr;
  void SetUp() override { ASSERT_EQ(clique_table_create(&table, 8, 0, nullptr), 0); }
  void TearDown() override { clique_table_free(&table); }
};

// Knapsack normal forms: columns 0.. in the given order, literals +(j+1)
// (complemented -(j+1)); the cliques with their kinds and the fixings.
TEST_F(TableHolder, KnapsackNormalForms) {
  struct Case {
    const char *what;
    std::vector<double> coefs;
    std::vector<int32_t> complemented;
    double capacity;
    std::vector<std::pair<Clique, int32_t>> expect;  // clique, kind
    std::vector<int32_t> fixed;                      // columns fixed (plain: ub 0, complemented: lb 1)
  };
  const Case cases[] = {
      {"3,5 | 6", {3, 5}, {0, 0}, 6, {{{1, 2}, CLIQUE_KIND_KNAPSACK}}, {}},
      {"7,7 | 6 fixes both", {7, 7}, {0, 0}, 6, {{{1, 2}, CLIQUE_KIND_PACKING}}, {0, 1}},
      {"1,2,4,5 | 5.5", {1, 2, 4, 5}, {0, 0, 0, 0}, 5.5,
       {{{2, 3, 4}, CLIQUE_KIND_KNAPSACK}, {{1, 4}, CLIQUE_KIND_KNAPSACK}}, {}},
      {"two largest fit", {2, 3, 1}, {0, 0, 0}, 5, {}, {}},
      {"two largest fit within 1e-5", {2, 3}, {0, 0}, 5 - 0.5e-5, {}, {}},
      // Consecutive sums decide the run: 3+4 > 5.5 but 2+3 is not, though 2+4 is.
      {"run rule", {4, 2, 3}, {0, 0, 0}, 5.5, {{{1, 3}, CLIQUE_KIND_KNAPSACK}, {{1, 2}, CLIQUE_KIND_KNAPSACK}}, {}},
      {"partners shrink", {1, 3, 4, 5, 6}, {0, 0, 0, 0, 0}, 6.5,
       {{{2, 3, 4, 5}, CLIQUE_KIND_KNAPSACK}, {{1, 5}, CLIQUE_KIND_KNAPSACK}}, {}},
      {"complemented entries", {5, 4, 1}, {1, 0, 0}, 5.5,
       {{{-1, 2}, CLIQUE_KIND_KNAPSACK}, {{3, -1}, CLIQUE_KIND_KNAPSACK}}, {}},
      {"one coefficient only just above capacity", {6.0005, 6.0005}, {0, 1}, 6, {{{1, -2}, CLIQUE_KIND_PACKING}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(clique_table_clear(&table, nullptr), 0);
    const int32_t n = int32_t(c.coefs.size());
    std::vector<int32_t> cols(n);
    for (int32_t k = 0; k < n; ++k) cols[k] = k;
    std::vector<double> coefs = c.coefs, lb(n, 0.0), ub(n, 1.0);
    EXPECT_EQ(knapsack_fix_single_entries(n, cols.data(), coefs.data(), c.complemented.data(), c.capacity, lb.data(),
                                          ub.data()),
              int32_t(c.fixed.size()));
    for (int32_t j = 0; j < n; ++j) {
      const bool fixed = std::count(c.fixed.begin(), c.fixed.end(), j) > 0;
      EXPECT_EQ(lb[j] == ub[j], fixed) << "column " << j;
      if (fixed) EXPECT_EQ(lb[j], c.complemented[j] ? 1.0 : 0.0) << "column " << j;
    }
    ASSERT_EQ(clique_from_knapsack(table, n, cols.data(), coefs.data(), c.complemented.data(), 1000, c.capacity,
                                   nullptr),
              0);
    const TableCliques got = cliques_of(table);
    ASSERT_EQ(got.sets.size(), c.expect.size());
    for (size_t i = 0; i < c.expect.size(); ++i) {
      EXPECT_EQ(got.sets[i], c.expect[i].first) << "clique " << i;
      EXPECT_EQ(got.kinds[i], c.expect[i].second) << "clique " << i;
    }
    if (!c.expect.empty()) EXPECT_TRUE(std::is_sorted(coefs.begin(), coefs.end()));
  }
}

// On random knapsacks the cliques cover exactly the pairs of literals that
// cannot both be 1, and only those; the literal limit stops the further
// cliques after the main one.
TEST_F(TableHolder, RandomKnapsacksGiveExactlyTheConflicts) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> len(2, 8), weight(1, 12), flip(0, 3);
  for (int trial = 0; trial < 300; ++trial) {
    ASSERT_EQ(clique_table_clear(&table, nullptr), 0);
    const int32_t n = len(rng);
    std::vector<int32_t> cols(n), compl_(n);
    std::vector<double> coefs(n);
    for (int32_t k = 0; k < n; ++k) cols[k] = k, coefs[k] = weight(rng), compl_[k] = flip(rng) == 0;
    const double cap = std::uniform_real_distribution<double>(1, 15)(rng);
    std::set<std::pair<int32_t, int32_t>> conflicts;
    for (int32_t a = 0; a < n; ++a)
      for (int32_t b = a + 1; b < n; ++b)
        if (coefs[a] + coefs[b] > cap + 1e-5) {
          const int32_t la = compl_[a] ? -(a + 1) : a + 1, lb = compl_[b] ? -(b + 1) : b + 1;
          conflicts.insert({std::min(la, lb), std::max(la, lb)});
        }
    ASSERT_EQ(clique_from_knapsack(table, n, cols.data(), coefs.data(), compl_.data(), 1000000, cap, nullptr), 0);
    std::set<std::pair<int32_t, int32_t>> covered;
    for (const Clique &c : cliques_of(table).sets)
      for (int32_t a : c)
        for (int32_t b : c)
          if (a < b) covered.insert({a, b});
    EXPECT_EQ(covered, conflicts) << "trial " << trial;
  }
  // A budget already reached: the main clique only.
  ASSERT_EQ(clique_table_clear(&table, nullptr), 0);
  std::vector<int32_t> cols{0, 1, 2, 3}, compl_(4, 0);
  std::vector<double> coefs{1, 2, 4, 5};
  ASSERT_EQ(clique_from_knapsack(table, 4, cols.data(), coefs.data(), compl_.data(), 0, 5.5, nullptr), 0);
  EXPECT_EQ(clique_table_count(table), 1);
}

// Indicator constraints on one column: literal t+1 activates "x sense rhs".
TEST_F(TableHolder, IndicatorCliques) {
  struct Case {
    const char *what;
    std::string senses;
    std::vector<double> rhs;
    std::vector<Clique> expect;
  };
  const Case cases[] = {
      {"x = 1, x = 1, x = 2", "EEE", {1, 1, 2}, {{1, 3}, {2, 3}}},
      {"x <= 1, x >= 3", "LG", {1, 3}, {{1, 2}}},
      {"bounds that meet", "LG", {3, 3}, {}},
      {"within the tolerance", "EE", {1, 1 + 1e-9}, {}},
      {"upper bounds only", "LL", {1, 2}, {}},
      {"three values and a bound", "EEEG", {0, 1, 2, 1.5}, {{1, 2, 3}, {1, 4}, {2, 4}}},
      {"unknown senses are left out", "LRG", {1, 0, 3}, {{1, 3}}},
      // Runs [0, 0.9e-6] and [1.1e-6, 1.2e-6]: the second entries of both
      // runs lie within the tolerance and can hold together.
      {"ranks of neighbouring runs", "EEEE", {0, 0.9e-6, 1.1e-6, 1.2e-6}, {{1, 3}, {1, 4}}},
  };
  std::vector<int32_t> block(5 * 8);
  IndicatorCliqueWork work{block.data(), block.data() + 8, block.data() + 16, block.data() + 24, block.data() + 32};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(clique_table_clear(&table, nullptr), 0);
    const int32_t k = int32_t(c.senses.size());
    std::vector<int32_t> literals(k);
    for (int32_t t = 0; t < k; ++t) literals[t] = t + 1;
    ASSERT_EQ(clique_indicator_column(table, k, literals.data(), c.senses.data(), c.rhs.data(), 1e-6, 1000, &work,
                                      nullptr),
              0);
    const TableCliques got = cliques_of(table);
    EXPECT_EQ(got.sets, c.expect);
    for (int32_t kind : got.kinds) EXPECT_EQ(kind, CLIQUE_KIND_PACKING);
  }
  // The limit stops the column at once.
  ASSERT_EQ(clique_table_clear(&table, nullptr), 0);
  const int32_t lits[2] = {1, 2};
  const double rhs[2] = {1, 3};
  ASSERT_EQ(clique_indicator_column(table, 2, lits, "LG", rhs, 1e-6, 0, &work, nullptr), 0);
  EXPECT_EQ(clique_table_count(table), 0);
}

// ---------------------------------------------------------------------------
// The whole build over small models.

using Terms = std::vector<std::pair<int, double>>;
struct GivenRow {
  Terms terms;
  char sense;
  double rhs;
  double range = 0;
};

class CliqueBuild : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  void TearDown() override {
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  // Binaries 'B' in [lo, hi] as given, continuous 'C' in [0, 10]; the record
  // set up as the root holds it before its clique work.
  void build(const std::string &types, const std::vector<GivenRow> &rows, const std::vector<double> &lo,
             const std::vector<double> &hi, bool pairs) {
    const int n = int(types.size());
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n);
    for (int j = 0; j < n; ++j) {
      ub[j] = types[j] == 'B' ? 1.0 : 10.0;
      if (j < int(lo.size())) lb[j] = lo[j];
      if (j < int(hi.size())) ub[j] = hi[j];
    }
    std::string ct = types;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), ct.data(), nullptr), 0);
    for (const GivenRow &r : rows) add_row(r.terms, r.sense, r.rhs, r.range);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
    if (pairs) ASSERT_EQ(aggpairs_build(env, lp, rec), 0);
    if (table) ASSERT_EQ(clique_table_build(env, lp, rec, nullptr), 0);
  }
  bool table = true;  // build() ends with the clique table's build
};

bool row_holds(const GivenRow &r, const std::vector<int> &x) {
  double a = 0;
  for (auto [j, v] : r.terms) a += v * x[j];
  switch (r.sense) {
    case 'L': return a <= r.rhs + 1e-9;
    case 'G': return a >= r.rhs - 1e-9;
    case 'E': return std::abs(a - r.rhs) <= 1e-9;
    default: return a >= r.rhs - 1e-9 && a <= r.rhs + r.range + 1e-9;
  }
}

bool literal_true(int32_t l, const std::vector<int> &x) { return l > 0 ? x[l - 1] == 1 : x[-l - 1] == 0; }

TEST_F(CliqueBuild, BinaryModels) {
  struct Case {
    const char *what;
    int n;
    std::vector<GivenRow> rows;
    std::vector<double> lo, hi;
    std::vector<Clique> expect;  // each lies within some clique of the table
    bool empty;                  // the table holds no clique
  };
  const Case cases[] = {
      {"partitioning row, one free literal", 2, {{{{0, 1}, {1, 1}}, 'E', 1}}, {}, {1, 0}, {{1}}, false},
      {"packing row, a literal fixed at 1", 3, {{{{0, 1}, {1, 1}, {2, 1}}, 'L', 1}}, {1}, {}, {}, true},
      {"packing row, a literal fixed at 0", 3, {{{{0, 1}, {1, 1}, {2, 1}}, 'L', 1}}, {}, {1, 1, 0}, {{1, 2}}, false},
      {"knapsack row", 2, {{{{0, 3}, {1, 5}}, 'L', 6}}, {}, {}, {{1, 2}}, false},
      {"an equation from both sides", 3, {{{{0, 2}, {1, 3}, {2, 4}}, 'E', 5}}, {}, {}, {{2, 3}, {1, 3}, {-1, -2}},
       false},
      {"ranged row left alone", 2, {{{{0, 3}, {1, 5}}, 'R', 0, 6}}, {}, {}, {}, true},
      {"rows of both kinds", 4, {{{{0, 1}, {1, 1}}, 'L', 1}, {{{1, 4}, {2, 3}, {3, 2}}, 'L', 5}}, {}, {},
       {{1, 2}, {2, 3}, {2, 4}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build(std::string(c.n, 'B'), c.rows, c.lo, c.hi, false);
    ASSERT_NE(rec->cliques, nullptr);
    const TableCliques got = cliques_of(rec->cliques);
    EXPECT_EQ(got.sets.empty(), c.empty);
    for (const Clique &want : c.expect) {
      bool found = false;
      for (const Clique &have : got.sets)
        found = found || std::includes(have.begin(), have.end(), want.begin(), want.end());
      EXPECT_TRUE(found) << "a clique holding " << *want.begin() << " ...";
    }
    // Every feasible point of the model keeps the root bounds and meets
    // every clique (exactly one literal of an equality clique).
    int feasible = 0;
    for (int mask = 0; mask < (1 << c.n); ++mask) {
      std::vector<int> x(c.n);
      bool ok = true;
      for (int j = 0; j < c.n; ++j) {
        x[j] = (mask >> j) & 1;
        const double lo = j < int(c.lo.size()) ? c.lo[j] : 0, hi = j < int(c.hi.size()) ? c.hi[j] : 1;
        ok = ok && x[j] >= lo && x[j] <= hi;
      }
      for (const GivenRow &r : c.rows) ok = ok && row_holds(r, x);
      if (!ok) continue;
      ++feasible;
      for (int j = 0; j < c.n; ++j) {
        EXPECT_GE(x[j], rec->glob_lb[j]) << "point " << mask << " column " << j;
        EXPECT_LE(x[j], rec->glob_ub[j]) << "point " << mask << " column " << j;
      }
      for (size_t i = 0; i < got.sets.size(); ++i) {
        int on = 0;
        for (int32_t l : got.sets[i]) on += literal_true(l, x);
        if (got.kinds[i] == CLIQUE_KIND_EQUALITY) EXPECT_EQ(on, 1) << "point " << mask << " clique " << i;
        else EXPECT_LE(on, 1) << "point " << mask << " clique " << i;
      }
    }
    EXPECT_GT(feasible, 0);
  }
}

// The root bounds a single coefficient fixes: 7 x0 + 7 x1 + x2 <= 6 keeps
// x0 and x1 at 0; 3 x0 + 5 x1 >= 4 needs x1 at 1.
TEST_F(CliqueBuild, SingleCoefficientFixings) {
  build("BBB", {{{{0, 7}, {1, 7}, {2, 1}}, 'L', 6}}, {}, {}, false);
  EXPECT_EQ(rec->glob_ub[0], 0.0);
  EXPECT_EQ(rec->glob_ub[1], 0.0);
  EXPECT_EQ(rec->glob_ub[2], 1.0);
  TearDown();
  SetUp();
  build("BB", {{{{0, 3}, {1, 5}}, 'G', 4}}, {}, {}, false);
  EXPECT_EQ(rec->glob_lb[1], 1.0);
  EXPECT_EQ(rec->glob_ub[0], 1.0);
  EXPECT_EQ(rec->glob_lb[0], 0.0);
}

// Row pairs: 3 x0 + 4 x1 <= y2 + y3 <= 5 makes x0 and x1 conflict; every two
// entries of that aggregated row conflict, so the pair leaves the list and
// the emptied list is freed. In 2 x0 + 2 x1 + 2 x4 + 5 x5 <= 6 only x5
// conflicts with each other entry: the pair stays.
TEST_F(CliqueBuild, RowPairs) {
  build("BBCC", {{{{0, 3}, {1, 4}, {2, -1}, {3, -1}}, 'L', 0}, {{{2, 1}, {3, 1}}, 'L', 5}}, {}, {}, true);
  TableCliques got = cliques_of(rec->cliques);
  ASSERT_EQ(got.sets.size(), 1u);
  EXPECT_EQ(got.sets[0], (Clique{1, 2}));
  EXPECT_EQ(mip_solve_row_pairs(rec), nullptr);
  TearDown();
  SetUp();
  build("BBCCBB", {{{{0, 2}, {1, 2}, {4, 2}, {5, 5}, {2, -1}, {3, -1}}, 'L', 0}, {{{2, 1}, {3, 1}}, 'L', 6}}, {}, {},
        true);
  std::set<std::pair<int32_t, int32_t>> covered;
  for (const Clique &c : cliques_of(rec->cliques).sets)
    for (int32_t a : c)
      for (int32_t b : c)
        if (a < b) covered.insert({a, b});
  EXPECT_EQ(covered, (std::set<std::pair<int32_t, int32_t>>{{1, 6}, {2, 6}, {5, 6}}));
  ASSERT_NE(mip_solve_row_pairs(rec), nullptr);
  EXPECT_EQ(mip_solve_row_pairs(rec)->count, 1);
}

// Special ordered sets: a type-2 set adds nothing; a type-1 set adds its
// binary members only.
TEST_F(CliqueBuild, SpecialOrderedSets) {
  const std::string types = "BBIB";
  std::vector<double> obj(4, 1.0), lb(4, 0.0), ub{1, 1, 5, 1};
  std::string ct = types;
  ASSERT_EQ(ZRVnewcols(env, lp, 4, obj.data(), lb.data(), ub.data(), ct.data(), nullptr), 0);
  char kinds[2] = {'2', '1'};
  int beg[2] = {0, 2}, ind[6] = {0, 1, 0, 2, 3, 1};
  double wt[6] = {1, 2, 1, 2, 3, 4};
  ASSERT_EQ(ZRVaddsos(env, lp, 2, 6, kinds, beg, ind, wt, nullptr), 0) << errors;
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  int st = 0;
  rec = mipdata_solve_record_create(env, lp, &st);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
  ASSERT_EQ(clique_table_build(env, lp, rec, nullptr), 0);
  const TableCliques got = cliques_of(rec->cliques);
  ASSERT_EQ(got.sets.size(), 1u);
  EXPECT_EQ(got.sets[0], (Clique{1, 2, 4}));
  EXPECT_EQ(got.kinds[0], CLIQUE_KIND_PACKING);
}

// Indicator constraints as an owner of them answers: z1 = 1 => x <= 1,
// z2 = 0 => -x <= -3, z3 = 1 => x + w <= 4 (two columns: not read) and
// z3 = 1 => 2 x >= 10. The cliques: z1 with not z2, z1 with z3.
struct GivenIndicator {
  int32_t z, complemented;
  std::vector<int32_t> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};
int ask_indicators(const Problem *, const AttachedRecord *r, const RecordQuestion *q, void *answer) {
  const auto *list = static_cast<const std::vector<GivenIndicator> *>(r->data);
  if (q == &kAskIndicators) {
    *static_cast<int32_t *>(answer) = int32_t(list->size());
    return 1;
  }
  if (q != &kAskIndicator) return 0;
  auto *a = static_cast<RecordIndicator *>(answer);
  const GivenIndicator &g = (*list)[a->which];
  const int32_t nz = int32_t(g.ind.size());
  *a->indicator_column = g.z, *a->complemented = g.complemented, *a->nzcnt = nz, *a->rhs = g.rhs, *a->sense = g.sense;
  *a->surplus = a->space - nz;
  a->status = a->space < nz ? 1207 : 0;
  for (int32_t k = 0; k < nz && k < a->space; ++k) a->ind[k] = g.ind[k], a->val[k] = g.val[k];
  return 1;
}
constexpr AttachedRecordOps kIndicatorOwner = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                               ask_indicators, nullptr, nullptr, nullptr, nullptr};

TEST_F(CliqueBuild, IndicatorConstraintsOfTheModel) {
  std::vector<double> obj(5, 1.0), lb(5, 0.0), ub{10, 1, 1, 1, 10};
  std::string ct = "CBBBC";
  ASSERT_EQ(ZRVnewcols(env, lp, 5, obj.data(), lb.data(), ub.data(), ct.data(), nullptr), 0);
  add_row({{0, 1}, {4, 1}}, 'L', 20);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  const std::vector<GivenIndicator> given{{1, 0, {0}, {1}, 'L', 1},
                                          {2, 1, {0}, {-1}, 'L', -3},
                                          {3, 0, {0, 4}, {1, 1}, 'L', 4},
                                          {3, 0, {0}, {2}, 'G', 10}};
  ASSERT_NE(lp_record_attach(lp, &kIndicatorOwner, const_cast<std::vector<GivenIndicator> *>(&given)), nullptr);
  int st = 0;
  rec = mipdata_solve_record_create(env, lp, &st);
  ASSERT_NE(rec, nullptr) << st;
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
  ASSERT_EQ(clique_table_build(env, lp, rec, nullptr), 0);
  const TableCliques got = cliques_of(rec->cliques);
  EXPECT_EQ(std::set<Clique>(got.sets.begin(), got.sets.end()), (std::set<Clique>{{2, -3}, {2, 4}}));
  lp_record_detach(lp, lp_record_find(lp, &kIndicatorOwner));
}

// A failing allocation anywhere in the build answers ZRVERR_NO_MEMORY and leaves a
// record that frees cleanly; every other one builds the same table.
TEST_F(CliqueBuild, FailedAllocationsAnswerNoMemory) {
  const std::vector<GivenRow> rows{{{{0, 1}, {1, 1}}, 'L', 1},
                                   {{{1, 4}, {2, 3}, {5, 2}, {3, -1}, {4, -1}}, 'L', 0},
                                   {{{3, 1}, {4, 1}}, 'L', 5}};
  table = false;
  build("BBBCCB", rows, {}, {}, true);
  const int64_t made = allocations_made([&] { EXPECT_EQ(clique_table_build(env, lp, rec, nullptr), 0); });
  const size_t cliques = cliques_of(rec->cliques).sets.size();
  ASSERT_GT(made, 0);
  for (int64_t k = 1; k <= made; ++k) {
    SCOPED_TRACE(k);
    TearDown();
    SetUp();
    build("BBBCCB", rows, {}, {}, true);
    int st = 0;
    {
      FailAllocation fail(k);
      st = clique_table_build(env, lp, rec, nullptr);
    }
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << st;
    if (st == 0) EXPECT_EQ(cliques_of(rec->cliques).sets.size(), cliques);
  }
}

// Bad input answers with a status.
TEST_F(CliqueBuild, MissingPiecesAnswerWithAStatus) {
  EXPECT_EQ(clique_table_build(env, nullptr, nullptr, nullptr), ZRVERR_NULL_POINTER);
  build("BB", {{{{0, 3}, {1, 5}}, 'L', 6}}, {}, {}, false);
  double *lb = rec->glob_lb;
  rec->glob_lb = nullptr;
  EXPECT_EQ(clique_table_build(env, lp, rec, nullptr), ZRVERR_NULL_POINTER);
  rec->glob_lb = lb;
  CliqueTable *empty = nullptr;
  EXPECT_EQ(clique_from_knapsack(empty, 2, nullptr, nullptr, nullptr, 10, 1, nullptr), 0);
}

}  // namespace
