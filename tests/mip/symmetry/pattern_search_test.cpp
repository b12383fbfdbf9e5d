// The direct pattern search: the patterns it finds on models whose
// symmetries are known (interchangeable machines), what it leaves alone
// (small models, distinguishable columns, tolerance limits, classes whose
// members never meet, blocks that cannot grow evenly, continuous blocks,
// blocks that differ in the objective), its announcement and reductions at
// the end of presolve, the optimum of the reduced models, and allocation
// failures.
#include "mip/symmetry/pattern_search.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/data/mip_data.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/mip_fixture.h"
#include "mip/symmetry/symmetry_models.h"
#include "presolve/driver/presolve_modules.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

class PatternSearch : public MipTest {
 protected:
  std::string results;
  // A MIPLIB model and the flag the search should answer on it (2 where it
  // adds rows).
  struct PatternModel {
    const char *name;
    int32_t flag;
  };
  void expect_optima_after_the_reductions(const std::vector<PatternModel> &cases);

  void SetUp() override {
    MipTest::SetUp();
    capture_results(&results);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }

  void fresh(const SymModel &m) { reload(env, &lp, m); }

  // The candidate list of the block search on lp (the caller frees it).
  SymmPatternNode *search_list() {
    lp_unscale(env, lp);
    SymmFilteredMatrix m;
    MemSlab slab;
    symm_filtered_matrix_plan(lp, &m, &slab, lp_ticks(env));
    EXPECT_TRUE(slab.allocate());
    symm_filtered_matrix_fill(lp, &m, lp_ticks(env));
    SymmPatternNode *head = nullptr;
    EXPECT_EQ(symm_search_candidates(env, lp, &m, &head, nullptr), 0);
    return head;
  }
  std::vector<FoundPattern> candidates() {
    SymmPatternNode *head = search_list();
    std::vector<FoundPattern> out = patterns_of(head);
    symm_pattern_list_free(&head);
    return out;
  }

  // The search as at the end of presolve (with an out-flag), printing into
  // results; returns the flag.
  int32_t find_and_reduce() {
    int32_t flag = -1;
    results.clear();
    EXPECT_EQ(symm_find_patterns(env, lp, &flag), 0);
    return flag;
  }

  const SymmPatternSet *stored() const { return lp->mip ? lp->mip->symmetry : nullptr; }

  std::vector<double> bounds(bool upper) {
    const int n = ZRVgetnumcols(env, lp);
    std::vector<double> v(n);
    if (n > 0) {
      if (upper)
        EXPECT_EQ(ZRVgetub(env, lp, v.data(), 0, n - 1), 0);
      else
        EXPECT_EQ(ZRVgetlb(env, lp, v.data(), 0, n - 1), 0);
    }
    return v;
  }

  double optimum() {
    EXPECT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 101 || stat == 102) << stat;
    double obj = 0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    return obj;
  }

  static int occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
};

const std::vector<double> kWeights = {7, 5, 3, 2};

// Every block holds the columns of one machine, every position one item.
void expect_machine_blocks(const FoundPattern &p, int machines, int items) {
  ASSERT_EQ(p.blocks, machines);
  ASSERT_EQ(p.size, items);
  std::set<int> machines_seen;
  for (int b = 0; b < p.blocks; ++b) {
    std::set<int> items_seen;
    for (int q = 0; q < p.size; ++q) {
      EXPECT_EQ(p.at(b, q) % machines, p.at(b, 0) % machines) << "block " << b;
      EXPECT_EQ(p.at(b, q) / machines, p.at(0, q) / machines) << "position " << q;
      items_seen.insert(p.at(b, q) / machines);
    }
    EXPECT_EQ(static_cast<int>(items_seen.size()), items);
    machines_seen.insert(p.at(b, 0) % machines);
  }
  EXPECT_EQ(static_cast<int>(machines_seen.size()), machines);
}

TEST_F(PatternSearch, MachineExampleGivesOnePatternOfMachineBlocks) {
  fresh(machine_model(kWeights, 3, 10));
  const std::vector<FoundPattern> found = candidates();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].flag, 0);
  expect_machine_blocks(found[0], 3, 4);

  ASSERT_EQ(symm_find_patterns(env, lp, nullptr), 0);
  ASSERT_TRUE(symm_has_symmetry(stored()));
  EXPECT_EQ(stored()->pattern_count, 1);
  EXPECT_EQ(stored()->block_count[0], 3);
  EXPECT_EQ(stored()->block_size[0], 4);
  EXPECT_EQ(results, "");
}

// Too few columns or rows: nothing is done; one more column or row and the
// pattern of three machines with two items is found.
TEST_F(PatternSearch, ModelsBelowTwelveColumnsOrSixRowsAreLeftAlone) {
  struct Case {
    const char *what;
    int isolated;   // columns without entries
    bool side_row;  // a row over two of them (told apart by their coefficients)
    bool found;
  };
  const Case cases[] = {
      {"11 columns", 5, true, false},
      {"12 columns", 6, true, true},
      {"5 rows", 6, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SymModel m = machine_model({4, 3}, 3, 5);
    for (int t = 0; t < c.isolated; ++t) m.col(0, 0, 1, 'B');
    if (c.side_row) m.row({{6, 1.0}, {7, 2.0}}, 'L', 2);
    fresh(m);
    const std::vector<double> ub = bounds(true);
    EXPECT_EQ(find_and_reduce(), c.found ? 1 : 0);
    EXPECT_EQ(occurrences(results, "One symmetric pattern found.\n"), c.found ? 1 : 0);
    if (!c.found) {
      EXPECT_EQ(bounds(true), ub);
    }
    fresh(m);  // the reductions above moved bounds
    ASSERT_EQ(symm_find_patterns(env, lp, nullptr), 0);
    EXPECT_EQ(symm_has_symmetry(stored()), c.found ? 1 : 0);
  }
}

// Bounds within 1e-13 put two columns in one class; 2e-13 apart they are
// told apart, and the machine of the moved column leaves the pattern.
TEST_F(PatternSearch, BoundTolerance) {
  const struct {
    double lower;
    int blocks;
  } cases[] = {{1e-13, 3}, {2e-13, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lower);
    fresh(machine_model(kWeights, 3, 10));
    lp->data->lb[4] = c.lower;  // item 1 on machine 1
    const std::vector<FoundPattern> found = candidates();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].blocks, c.blocks);
    if (c.blocks == 2) {
      for (int x : found[0].columns) EXPECT_NE(x % 3, 1);
    }
  }
}

// When every column has a class of its own the search stops at once and
// the set the problem held stays.
TEST_F(PatternSearch, DistinguishableColumnsKeepTheSetHeld) {
  fresh(machine_model(kWeights, 3, 10));
  ASSERT_EQ(symm_find_patterns(env, lp, nullptr), 0);
  const SymmPatternSet *held = stored();
  ASSERT_TRUE(symm_has_symmetry(held));
  for (int j = 0; j < lp->data->ncols; ++j) lp->data->ub[j] = 1 + j;
  ASSERT_EQ(symm_find_patterns(env, lp, nullptr), 0);
  EXPECT_EQ(stored(), held);
}

// Item 0 has no assignment row but a private row per machine: its columns
// form the first class and meet only in rows with one member each. That
// class gives no pattern and consumes nothing, so the next class's blocks
// take item 0's columns in.
TEST_F(PatternSearch, ClassMeetingOnlyInSingleMemberRowsConsumesNothing) {
  const int machines = 3;
  SymModel m = machine_model(kWeights, machines, 10);
  m.rows.erase(m.rows.begin());
  for (int j = 0; j < machines; ++j) m.row({{j, 1.0}}, 'E', 1);
  fresh(m);
  const std::vector<FoundPattern> found = candidates();
  ASSERT_EQ(found.size(), 1u);
  expect_machine_blocks(found[0], machines, 4);
}

// Three rings of edge rows joined by one row through a vertex of each: three
// rings of four are a pattern of three blocks; a ring of eight through two
// of the vertices and a ring of four look alike to the refinement, but the
// first block outgrows a third of the columns and the attempt fails.
TEST_F(PatternSearch, BlocksThatCannotGrowEvenlyFail) {
  auto rings = [](const std::vector<std::vector<int>> &cycles, int n) {
    SymModel m;
    for (int j = 0; j < n; ++j) m.col(1, 0, 1, 'B');
    for (const auto &c : cycles)
      for (size_t t = 0; t < c.size(); ++t) m.row({{c[t], 1.0}, {c[(t + 1) % c.size()], 1.0}}, 'L', 1);
    return m;
  };
  SymModel even = rings({{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}}, 12);
  even.row({{0, 1.0}, {4, 1.0}, {8, 1.0}}, 'L', 2);
  fresh(even);
  std::vector<FoundPattern> found = candidates();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].blocks, 3);
  EXPECT_EQ(found[0].size, 4);

  SymModel uneven = rings({{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11}}, 12);
  uneven.row({{0, 1.0}, {4, 1.0}, {8, 1.0}}, 'L', 2);
  fresh(uneven);
  EXPECT_TRUE(candidates().empty());
}

TEST_F(PatternSearch, ContinuousBlocksAreNotRecorded) {
  fresh(machine_model(kWeights, 3, 10, 0, 'C'));
  EXPECT_TRUE(candidates().empty());
}

// Blocks that differ in the objective: recorded with flag 1, but neither
// stored (the search finds nothing to store and the set held before goes),
// nor announced, nor used for reductions.
TEST_F(PatternSearch, ObjectiveAsymmetricPatternIsFlaggedOnly) {
  const SymModel m = machine_model(kWeights, 3, 10, 0.5);
  fresh(machine_model(kWeights, 3, 10));
  ASSERT_EQ(symm_find_patterns(env, lp, nullptr), 0);
  ASSERT_TRUE(symm_has_symmetry(stored()));
  for (int j = 0; j < m.cols(); ++j) lp->data->obj[j] = m.obj[j];
  const std::vector<FoundPattern> found = candidates();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].flag, 1);

  ASSERT_EQ(symm_find_patterns(env, lp, nullptr), 0);
  EXPECT_EQ(symm_has_symmetry(stored()), 0);

  fresh(m);

  const std::vector<double> lb = bounds(false), ub = bounds(true);
  EXPECT_EQ(find_and_reduce(), 0);
  EXPECT_EQ(results, "");
  EXPECT_EQ(bounds(false), lb);
  EXPECT_EQ(bounds(true), ub);
  EXPECT_EQ(ZRVgetnumrows(env, lp), static_cast<int>(m.rows.size()));
}

// At the end of presolve: the announcement, then the staircase of the
// assignment rows (the item at position q may only go to the last q + 1
// machines of the block order; the first item goes to the last machine),
// no ordering rows (the cut-off pairs are fixed), and the same optimum.
TEST_F(PatternSearch, MachineExampleReductionsKeepTheOptimum) {
  const int machines = 4;
  const SymModel m = machine_model({9, 7, 5, 4}, machines, 13);
  fresh(m);
  const FoundPattern p = candidates().at(0);
  const double before = optimum();

  fresh(m);
  EXPECT_EQ(find_and_reduce(), 1);
  EXPECT_EQ(results, "One symmetric pattern found.\n");
  EXPECT_EQ(ZRVgetnumrows(env, lp), static_cast<int>(m.rows.size()));
  const std::vector<double> lb = bounds(false), ub = bounds(true);
  for (int b = 0; b < p.blocks; ++b)
    for (int q = 0; q < p.size; ++q) {
      SCOPED_TRACE(testing::Message() << "block " << b << " position " << q);
      const int x = p.at(b, q);
      EXPECT_EQ(ub[x], q < machines - 1 && b < machines - 1 - q ? 0.0 : 1.0);
      EXPECT_EQ(lb[x], q == 0 && b == machines - 1 ? 1.0 : 0.0);
    }
  EXPECT_DOUBLE_EQ(optimum(), before);
}

// Bin packing into four interchangeable bins, a use column per bin: five
// items of weights 5, 4, 3, 2, 1 into bins of 6 need three bins.
TEST_F(PatternSearch, BinPackingKeepsItsOptimumAfterTheReductions) {
  const std::vector<double> w = {5, 4, 3, 2, 1};
  const int bins = 4, items = 5;
  SymModel m;
  for (int i = 0; i < items; ++i)
    for (int j = 0; j < bins; ++j) m.col(0, 0, 1, 'B');
  for (int j = 0; j < bins; ++j) m.col(1, 0, 1, 'B');
  for (int i = 0; i < items; ++i) {
    std::vector<std::pair<int, double>> t;
    for (int j = 0; j < bins; ++j) t.push_back({i * bins + j, 1.0});
    m.row(t, 'E', 1);
  }
  for (int j = 0; j < bins; ++j) {
    std::vector<std::pair<int, double>> t;
    for (int i = 0; i < items; ++i) t.push_back({i * bins + j, w[i]});
    t.push_back({items * bins + j, -6.0});
    m.row(t, 'L', 0);
  }
  fresh(m);
  EXPECT_DOUBLE_EQ(optimum(), 3.0);
  fresh(m);
  EXPECT_GE(find_and_reduce(), 1);
  EXPECT_EQ(results, "One symmetric pattern found.\n");
  EXPECT_DOUBLE_EQ(optimum(), 3.0);
}

// Two separate machine groups give two patterns and the plural line; with
// the presolve display off nothing is printed, the reductions still run.
// Stored, the two patterns do not overlap.
TEST_F(PatternSearch, AnnouncementFollowsCountAndDisplay) {
  SymModel m = machine_model(kWeights, 3, 10);
  const SymModel second = machine_model({8, 6, 4, 1}, 3, 11);
  const int offset = m.cols();
  for (int j = 0; j < second.cols(); ++j) m.col(second.obj[j], 0, 1, 'B');
  for (const SymModel::Row &r : second.rows) {
    std::vector<std::pair<int, double>> t;
    for (auto [j, a] : r.terms) t.push_back({j + offset, a});
    m.row(t, r.sense, r.rhs);
  }
  const struct {
    int display;
    const char *printed;
  } cases[] = {{1, "2 symmetric patterns found.\n"}, {0, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.display);
    fresh(m);
    ASSERT_EQ(ZRVsetintparam(env, kParamPresolveDisplay.number, c.display), 0);
    EXPECT_EQ(find_and_reduce(), 1);
    EXPECT_EQ(results, c.printed);
  }
  fresh(m);
  ASSERT_EQ(symm_find_patterns(env, lp, nullptr), 0);
  ASSERT_TRUE(symm_has_symmetry(stored()));
  EXPECT_EQ(stored()->pattern_count, 2);
  EXPECT_EQ(stored()->overlap, 0);
}

// Every allocation failure gives ZRVERR_NO_MEMORY. Before the set's build
// the set the problem held stays; a failure in the build leaves none.
TEST_F(PatternSearch, AllocationFailureLeavesTheHeldSet) {
  fresh(machine_model(kWeights, 3, 10));
  ASSERT_EQ(symm_find_patterns(env, lp, nullptr), 0);
  const int64_t total = allocations_made([&] { EXPECT_EQ(symm_find_patterns(env, lp, nullptr), 0); });
  ASSERT_GT(total, 0);
  // The allocations of the build alone, on the same candidates.
  SymmPatternNode *head = search_list();
  ASSERT_NE(head, nullptr);
  const int64_t build =
      allocations_made([&] { EXPECT_EQ(symm_pattern_set_build(env, lp, head, 1, head->pattern.blocks * 4), 0); });
  symm_pattern_list_free(&head);
  for (int64_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE(nth);
    const SymmPatternSet *held = stored();
    int st = 0;
    {
      FailAllocation fail(nth);
      st = symm_find_patterns(env, lp, nullptr);
      ASSERT_TRUE(fail.fired());
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    if (nth <= total - build) {
      EXPECT_EQ(stored(), held);
    } else {
      EXPECT_EQ(symm_has_symmetry(stored()), 0);
    }
    ASSERT_EQ(symm_find_patterns(env, lp, nullptr), 0);
  }
}

// With the reductions: a failure before any bound moved changes nothing;
// a later one is returned with the flag telling what changed.
TEST_F(PatternSearch, AllocationFailureWithReductions) {
  const SymModel m = machine_model(kWeights, 3, 10);
  fresh(m);
  int32_t flag = 0;
  const int64_t total = allocations_made([&] { EXPECT_EQ(symm_find_patterns(env, lp, &flag), 0); });
  for (int64_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE(nth);
    fresh(m);
    const std::vector<double> lb = bounds(false), ub = bounds(true);
    flag = -1;
    int st = 0;
    {
      FailAllocation fail(nth);
      st = symm_find_patterns(env, lp, &flag);
    }
    if (st == 0) continue;  // an allocation whose failure is recovered from
    if (flag == 0) {
      EXPECT_EQ(st, ZRVERR_NO_MEMORY);
      EXPECT_EQ(bounds(false), lb);
      EXPECT_EQ(bounds(true), ub);
    }
  }
}

}  // namespace

// MIPLIB 3 models on which the search finds patterns and the reductions move
// bounds (and add rows on p2756 and mitre) keep their published optima.
void PatternSearch::expect_optima_after_the_reductions(const std::vector<PatternModel> &cases) {
  int ran = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (!load(c.name)) continue;
    ++ran;
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    const int rows = ZRVgetnumrows(env, lp);
    EXPECT_EQ(find_and_reduce(), c.flag);
    EXPECT_EQ(ZRVgetnumrows(env, lp) > rows, c.flag == 2);
    expect_published_optimum(c.name);
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file(cases[0].name));
}

TEST_F(PatternSearch, MiplibModelsKeepTheirOptimaAfterTheReductions) {
  expect_optima_after_the_reductions({{"enigma", 1}, {"p2756", 2}});
}

// The larger models (optimized builds only).
TEST_F(PatternSearch, LargerMiplibModelsKeepTheirOptimaAfterTheReductions) {
  expect_optima_after_the_reductions({{"air03", 1}, {"mitre", 2}});
}

namespace {

// The search is the module of presolve's finish stage: run at that stage on
// the machine model (as presolve runs it on a MIP's reduced problem at
// symmetry setting 1) it reports the reduced problem changed.
TEST_F(PatternSearch, RunsAsTheModuleOfThePresolveFinish) {
  fresh(machine_model({9, 7, 5, 4}, 4, 13));
  results.clear();
  int64_t changed = -1;
  ASSERT_EQ(presolve_modules_run(env, lp, nullptr, PRESOLVE_AT_FINISH, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(results, "One symmetric pattern found.\n");
}

}  // namespace
