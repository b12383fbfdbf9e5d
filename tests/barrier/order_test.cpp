// Ordering: the elimination with stages and its predicted counts, nested
// dissection separators, the ordering driver, the tries of the automatic
// choice and applying a permutation to the barrier's data. Orders are judged
// by independent references (hand-worked cases, CXSparse factor counts,
// SuiteSparse AMD and METIS).
#include "order_fixture.h"
#include "runtime/mt/team.h"
#include "tests/alloc_failure.h"

namespace {

struct AmdRun {
  std::vector<int32_t> perm;
  int64_t nnz = -1, ops = -1;
  int status = -1;
};

AmdRun run_amd(Environment *env, const SymPattern &p, int variant, std::vector<int32_t> stages, int dense_flag = 0) {
  GraphArrays g(p);
  AmdRun r;
  r.perm.assign(p.n, -7);
  std::vector<int32_t> position(p.n);
  stages.resize(p.n, 0);
  r.status = chol_amd(env, variant, p.n, g.degrees.data(), g.lists.data(), stages.data(), r.perm.data(),
                      position.data(), &r.nnz, &r.ops, nullptr, dense_flag);
  for (int32_t *l : g.lists) EXPECT_EQ(l, nullptr) << "lists are consumed";
  return r;
}

std::vector<int32_t> run_order(Environment *env, const SymPattern &p, int method, uint32_t try_number,
                               std::vector<int32_t> *stages_io = nullptr, int64_t *ops = nullptr) {
  GraphArrays g(p);
  std::vector<int32_t> perm(p.n, -1), stages(p.n, 0);
  if (stages_io) stages = *stages_io;
  int64_t nnz = 0, o = 0;
  EXPECT_EQ(chol_order(env, p.n, g.degrees.data(), g.lists.data(), method, stages.data(), try_number, perm.data(),
                       &nnz, &o, nullptr, 0),
            0);
  if (stages_io) *stages_io = stages;
  if (ops) *ops = o;
  return perm;
}

using OrderTest = OrderEnvTest;

// ---------------------------------------------------------------------------
// Elimination.

TEST_F(OrderTest, HandWorkedEliminations) {
  // Star: centre 0 with leaves 1..5.
  const SymPattern star = pattern_from_edges(6, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}});
  struct Case {
    const char *name;
    SymPattern p;
    int variant;
    std::vector<int32_t> perm;
    int64_t nnz, ops;
  } cases[] = {
      // No edges: every key 0, taken from the most recently inserted down.
      {"empty graph, degree", pattern_from_edges(5, {}), 0, {4, 3, 2, 1, 0}, 5, 5},
      {"empty graph, fill", pattern_from_edges(5, {}), 1, {4, 3, 2, 1, 0}, 5, 5},
      // Leaves from the highest down; with one leaf left the centre (just
      // reinserted into bucket 1) goes first and takes the leaf along.
      {"star, degree", star, 0, {5, 4, 3, 2, 0, 1}, 4 * 2 + 2 + 1, 4 * 4 + 4 + 1},
      // A path: ends first (the most recent in bucket 1), then inwards.
      {"path of 4, degree", pattern_from_edges(4, {{0, 1}, {1, 2}, {2, 3}}), 0, {3, 2, 1, 0}, 7, 13},
  };
  for (const Case &c : cases) {
    AmdRun r = run_amd(env, c.p, c.variant, {});
    ASSERT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.perm, c.perm) << c.name;
    EXPECT_EQ(r.nnz, c.nnz) << c.name;
    EXPECT_EQ(r.ops, c.ops) << c.name;
  }
}

TEST_F(OrderTest, PredictedFactorIsExact) {
  // The new element of a pivot is its exact pattern (only the selection uses
  // approximate degrees), so without dense rows the predicted non-zeros are
  // those of the factor of the permutation, counted by CXSparse.
  for (const SymPattern &p : {grid_pattern(6, 7), grid_pattern(1, 30)}) {
    for (int variant : {0, 1}) {
      AmdRun r = run_amd(env, p, variant, {});
      ASSERT_EQ(r.status, 0);
      ASSERT_TRUE(is_permutation_of(r.perm, p.n));
      CsMatrix a = cs_from_pattern(p);
      const double exact = cs_factor_nnz(a.a, r.perm);
      EXPECT_EQ(static_cast<double>(r.nnz), exact);
    }
  }
}

TEST_F(OrderTest, StagesAreEliminatedInOrder) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const SymPattern p = random_pattern(300, 900, seed);
    std::mt19937 rng(seed);
    std::vector<int32_t> stages(p.n);
    for (auto &s : stages) s = static_cast<int32_t>(rng() % 3);
    for (int variant : {0, 1}) {
      AmdRun r = run_amd(env, p, variant, stages);
      ASSERT_EQ(r.status, 0);
      ASSERT_TRUE(is_permutation_of(r.perm, p.n));
      int32_t last = 0;
      for (int k = 0; k < p.n; ++k) {
        EXPECT_GE(stages[r.perm[k]], last) << "stage " << stages[r.perm[k]] << " after stage " << last;
        last = std::max(last, stages[r.perm[k]]);
      }
    }
  }
  // A stage-1 node without neighbours still follows every stage-0 node.
  AmdRun r = run_amd(env, pattern_from_edges(4, {{0, 1}, {1, 2}}), 0, {0, 0, 0, 1});
  EXPECT_EQ(r.perm.back(), 3);
}

TEST_F(OrderTest, DenseRowsGoLastUnlessCarriedAsNodes) {
  // Centre 0 joined to 60 leaves: degree 60 is above 20 times the average
  // (120 / 61, truncated to 1), so the centre is set aside.
  std::vector<std::pair<int, int>> e;
  for (int k = 1; k <= 60; ++k) e.push_back({0, k});
  const SymPattern p = pattern_from_edges(61, e);
  AmdRun dense = run_amd(env, p, 0, {});
  ASSERT_EQ(dense.status, 0);
  EXPECT_EQ(dense.perm.back(), 0);
  EXPECT_EQ(dense.nnz, 60) << "the dense row adds nothing; the leaves are isolated without it";
  AmdRun normal = run_amd(env, p, 0, {}, 1);
  ASSERT_EQ(normal.status, 0);
  EXPECT_EQ(normal.nnz, 59 * 2 + 2 + 1);
}

TEST_F(OrderTest, IndistinguishableNodesTakeConsecutivePositions) {
  // 1 and 2 share the neighbours {0, 3, 4, 5}; 0 (the cheapest) goes first,
  // after which they are one supervariable and leave together.
  const SymPattern p = pattern_from_edges(
      6, {{0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {4, 5}});
  for (int variant : {0, 1}) {
    AmdRun r = run_amd(env, p, variant, {});
    ASSERT_TRUE(is_permutation_of(r.perm, 6));
    EXPECT_EQ(r.perm[0], 0);
    const auto at = [&](int node) { return std::find(r.perm.begin(), r.perm.end(), node) - r.perm.begin(); };
    EXPECT_EQ(std::abs(at(1) - at(2)), 1) << "variant " << variant;
  }
}

TEST_F(OrderTest, FailedAllocationReportsAndFreesEverything) {
  const SymPattern p = random_pattern(200, 600, 3);
  // Every allocation of the driver, the separator, the copy of a shared graph
  // and the elimination in turn (consumed lists are freed either way, a
  // shared graph is left whole; the sanitizer checks for leaks).
  for (bool shared : {false, true}) {
    for (int64_t k = 1; k <= 240; k += (k < 40 ? 1 : 17)) {
      GraphArrays g(p);
      const OrderGraph view{p.n, g.degrees.data(), g.lists.data(), 0.0};
      std::vector<int32_t> perm(p.n), stages(p.n, 0);
      int64_t nnz = 0, ops = 0;
      int st;
      bool fired;
      {
        FailAllocation fail(k);
        st = shared ? chol_order_shared(env, &view, ORDER_NESTED_DISSECTION, stages.data(), 0, perm.data(), &nnz,
                                        &ops, nullptr, 0)
                    : chol_order(env, p.n, g.degrees.data(), g.lists.data(), ORDER_NESTED_DISSECTION, stages.data(),
                                 0, perm.data(), &nnz, &ops, nullptr, 0);
        fired = fail.fired();
      }
      EXPECT_EQ(st, fired ? ZRVERR_NO_MEMORY : 0) << "allocation " << k << (shared ? ", shared" : "");
      if (!fired) EXPECT_TRUE(is_permutation_of(perm, p.n));
      if (shared) EXPECT_EQ(GraphArrays(p).degrees, g.degrees) << "allocation " << k;
    }
  }
}

TEST_F(OrderTest, SharedGraphOrdersAsAConsumedOneAndStaysWhole) {
  // Tries running at once read one graph; each must find what it finds on
  // a graph of its own, and leave the graph as it was for the others.
  struct Case {
    const char *name;
    SymPattern p;
    int method;
    uint32_t try_number;
  } cases[] = {
      {"grid, nested dissection", grid_pattern(40, 40), ORDER_NESTED_DISSECTION, 0},
      {"grid, nested dissection, other seed", grid_pattern(40, 40), ORDER_NESTED_DISSECTION, 5},
      {"random, minimum degree", random_pattern(300, 1200, 7), ORDER_MIN_DEGREE, 0},
      {"random, minimum fill", random_pattern(300, 1200, 7), ORDER_MIN_FILL, 0},
  };
  for (const Case &c : cases) {
    std::vector<int32_t> stages(c.p.n, 0);
    int64_t ops = 0;
    const std::vector<int32_t> own = run_order(env, c.p, c.method, c.try_number, &stages, &ops);
    GraphArrays g(c.p);
    const OrderGraph view{c.p.n, g.degrees.data(), g.lists.data(), 0.0};
    std::vector<int32_t> perm(c.p.n, -1), shared_stages(c.p.n, 0);
    int64_t nnz = 0, shared_ops = 0;
    ASSERT_EQ(chol_order_shared(env, &view, c.method, shared_stages.data(), c.try_number, perm.data(), &nnz,
                                &shared_ops, nullptr, 0),
              0)
        << c.name;
    EXPECT_EQ(perm, own) << c.name;
    EXPECT_EQ(shared_ops, ops) << c.name;
    EXPECT_EQ(shared_stages, stages) << c.name;
    const GraphArrays fresh(c.p);
    ASSERT_EQ(g.degrees, fresh.degrees) << c.name;
    for (int j = 0; j < c.p.n; ++j)
      ASSERT_TRUE(std::equal(g.lists[j], g.lists[j] + g.degrees[j], fresh.lists[j])) << c.name << ", node " << j;
  }
}

// ---------------------------------------------------------------------------
// Nested dissection.

TEST_F(OrderTest, SeparatorsSplitThePartCleanly) {
  struct Case {
    const char *name;
    SymPattern p;
  } cases[] = {{"grid 30x30", grid_pattern(30, 30)}, {"random", random_pattern(500, 1500, 9)}};
  for (const Case &c : cases) {
    const int n = c.p.n;
    GraphArrays g(c.p);
    std::vector<int32_t> part(n), labels(n), scratch(n + 1, 0), weights(n, 1);
    std::iota(part.begin(), part.end(), 0);
    uint64_t rs = 5;
    ASSERT_EQ(chol_nd_separator(env, n, n, g.degrees.data(), g.lists.data(), weights.data(), part.data(),
                                labels.data(), scratch.data(), &rs),
              0);
    EXPECT_TRUE(std::all_of(scratch.begin(), scratch.end(), [](int32_t s) { return s == 0; }));
    int64_t side[3] = {0, 0, 0};
    for (int v = 0; v < n; ++v) {
      ASSERT_TRUE(labels[v] >= 0 && labels[v] <= 2);
      ++side[labels[v]];
      for (int64_t e = c.p.beg[v]; e < c.p.beg[v + 1]; ++e)
        EXPECT_FALSE(labels[v] + labels[c.p.ind[e]] == 1) << c.name << ": edge across the separator";
    }
    EXPECT_GT(side[0], 0) << c.name;
    EXPECT_GT(side[1], 0) << c.name;
    if (std::string(c.name) == "grid 30x30") EXPECT_LE(side[2], 60) << "a grid has separators of its width";
    // The same part, graph and seed: the same labels.
    std::vector<int32_t> again(n);
    uint64_t rs2 = 5;
    ASSERT_EQ(chol_nd_separator(env, n, n, g.degrees.data(), g.lists.data(), weights.data(), part.data(),
                                again.data(), scratch.data(), &rs2),
              0);
    EXPECT_EQ(again, labels);
    EXPECT_EQ(rs2, rs);
  }
}

TEST_F(OrderTest, CompleteGraphEndsInTheSeparator) {
  std::vector<std::pair<int, int>> e;
  for (int a = 0; a < 120; ++a)
    for (int b = a + 1; b < 120; ++b) e.push_back({a, b});
  const SymPattern p = pattern_from_edges(120, e);
  GraphArrays g(p);
  std::vector<int32_t> part(p.n), labels(p.n), scratch(p.n + 1, 0), weights(p.n, 1);
  std::iota(part.begin(), part.end(), 0);
  uint64_t rs = 0;
  ASSERT_EQ(chol_nd_separator(env, p.n, p.n, g.degrees.data(), g.lists.data(), weights.data(), part.data(),
                              labels.data(), scratch.data(), &rs),
            0);
  EXPECT_TRUE(std::all_of(labels.begin(), labels.end(), [](int32_t l) { return l == 2; }));
}

TEST_F(OrderTest, NestedDissectionOrdersLikeItsReferences) {
  // A 70x70 grid: nested dissection must be close to METIS and clearly beat
  // minimum degree's fill; the seed changes the order, not the quality.
  const SymPattern p = grid_pattern(70, 70);
  CsMatrix a = cs_from_pattern(p);
  std::vector<int32_t> nd0 = run_order(env, p, ORDER_NESTED_DISSECTION, 0);
  std::vector<int32_t> nd1 = run_order(env, p, ORDER_NESTED_DISSECTION, 1);
  ASSERT_TRUE(is_permutation_of(nd0, p.n));
  ASSERT_TRUE(is_permutation_of(nd1, p.n));
  EXPECT_NE(nd0, nd1);
  EXPECT_EQ(run_order(env, p, ORDER_NESTED_DISSECTION, 0), nd0);
  const double ours = cs_factor_nnz(a.a, nd0), metis = cs_factor_nnz(a.a, metis_nd(p));
  EXPECT_LE(ours, 1.3 * metis) << "ours " << ours << ", METIS " << metis;
}

TEST_F(OrderTest, SmallOrSplitGraphsGetNoSeparator) {
  // Below the threshold (100 nodes here) nested dissection is pure minimum
  // fill; so it is for components that are each below it.
  std::vector<std::pair<int, int>> e;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 79; ++k) e.push_back({c * 80 + k, c * 80 + k + 1});
  for (const SymPattern &p : {random_pattern(90, 250, 4), pattern_from_edges(240, e)}) {
    std::vector<int32_t> stages(p.n, 0);
    EXPECT_EQ(run_order(env, p, ORDER_NESTED_DISSECTION, 3, &stages), run_order(env, p, ORDER_MIN_FILL, 0));
    EXPECT_TRUE(std::all_of(stages.begin(), stages.end(), [](int32_t s) { return s == 0; }));
  }
}

TEST_F(OrderTest, MinimumDegreeKeepsTheCallersStages) {
  // The augmented-system use: columns in stage 0, rows in stage 1.
  const SymPattern p = random_pattern(150, 400, 12);
  std::vector<int32_t> stages(p.n);
  for (int v = 0; v < p.n; ++v) stages[v] = v < 100 ? 0 : 1;
  const std::vector<int32_t> given = stages;
  std::vector<int32_t> perm = run_order(env, p, ORDER_MIN_DEGREE, 0, &stages);
  ASSERT_TRUE(is_permutation_of(perm, p.n));
  for (int k = 0; k < 100; ++k) EXPECT_LT(perm[k], 100);
  for (int v = 0; v < p.n; ++v) EXPECT_GE(stages[v], given[v]);
}

// ---------------------------------------------------------------------------
// Ordering choice.

struct ChoiceRun {
  std::vector<int32_t> perm;
  int status;
};

ChoiceRun order_q(Environment *env, const SymPattern &p) {
  QSource q(p);
  ChoiceRun r{std::vector<int32_t>(p.n, -1), 0};
  r.status = qp_order(env, p.n, q.src.col_map, q.src.col_beg, q.src.col_cnt, q.src.row_ind, q.src.row_map,
                      r.perm.data());
  return r;
}

TEST_F(OrderTest, EveryMethodGivesAPermutationAndItsMessages) {
  const SymPattern p = grid_pattern(12, 12);
  const char *words[] = {"automatic", "approximate-min-degree", "approximate-min-fill", "nested dissection"};
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
  for (int method = 0; method <= 3; ++method) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARORDER, method), 0);
    results.clear();
    ChoiceRun r = order_q(env, p);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(is_permutation_of(r.perm, p.n)) << method;
    EXPECT_NE(results.find("Number of nonzeros in lower triangle of Q = 264\n"), std::string::npos) << results;
    EXPECT_NE(results.find(std::string("Total time for ") + words[method] + " ordering = "), std::string::npos);
    // A cheap factor: minimum degree is kept without nested-dissection tries.
    EXPECT_EQ(results.find("Using Approximate Minimum Degree ordering\n") != std::string::npos, method == 0);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 0), 0);
  results.clear();
  EXPECT_EQ(order_q(env, SymPattern{}).status, 0);
  EXPECT_EQ(order_q(env, p).status, 0);
  EXPECT_TRUE(results.empty());
}

// Runs the automatic ordering inside a thread team of the given size.
struct TeamOrder {
  const SymPattern *p;
  std::vector<int32_t> perm;
  int status = -1;
};

int team_order_body(Environment *env, void *arg) {
  auto *t = static_cast<TeamOrder *>(arg);
  ChoiceRun r = order_q(env, *t->p);
  t->perm = r.perm;
  t->status = r.status;
  return 0;
}

TEST_F(OrderTest, AutomaticChoiceRepeatsForEachWorkerCount) {
  // A 3-D grid large enough for nested-dissection tries (minimum degree
  // costs more than 500 operations per non-zero), ordered twice on teams of
  // 1, 2 and 4 workers. The worker count decides which tries run, so each
  // count has its own answer, but never one that depends on timing.
  const SymPattern p = grid3_pattern(13);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
  for (int workers : {1, 2, 4}) {
    ASSERT_EQ(param_set_int(env, kParamOrderWorkers.number, workers), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, workers), 0);
    std::vector<int32_t> first;
    for (int repeat = 0; repeat < 2; ++repeat) {
      TeamOrder t{&p};
      results.clear();
      ASSERT_EQ(team_run(env, &t, team_order_body, workers, 1, 0), 0);
      ASSERT_EQ(t.status, 0) << workers;
      ASSERT_TRUE(is_permutation_of(t.perm, p.n));
      if (first.empty()) first = t.perm;
      EXPECT_EQ(t.perm, first) << workers << " workers";
      EXPECT_NE(results.find("Using Nested Dissection ordering\n"), std::string::npos) << results;
    }
  }
}

TEST_F(OrderTest, AutomaticWorkerCountGivesOnePermutationOnAnyTeam) {
  // With the worker count left automatic the tries go in batches of a fixed
  // size, run at once on a team and one after the other without one: teams
  // of 1, 2 and 4 threads find the same permutation.
  const SymPattern p = grid3_pattern(13);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
  ASSERT_EQ(param_set_int(env, kParamOrderWorkers.number, 0), 0);
  std::vector<int32_t> first;
  for (int threads : {1, 2, 4}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    TeamOrder t{&p};
    results.clear();
    ASSERT_EQ(team_run(env, &t, team_order_body, threads, 1, 0), 0);
    ASSERT_EQ(t.status, 0) << threads;
    ASSERT_TRUE(is_permutation_of(t.perm, p.n));
    EXPECT_NE(results.find("Using Nested Dissection ordering\n"), std::string::npos) << results;
    if (first.empty()) first = t.perm;
    EXPECT_EQ(t.perm, first) << threads << " threads";
  }
}

// The automatic ordering of a clique (minimum degree costs about 2n/3
// operations per non-zero, over 500 here) with the n-th allocation of the
// calling thread failing.
struct FailingOrder {
  const SymPattern *p;
  int64_t fail_at;
  int64_t used = 0;
  std::vector<int32_t> perm;
  int status = -1;
};

int failing_order_body(Environment *env, void *arg) {
  auto *t = static_cast<FailingOrder *>(arg);
  mem_fail_after(t->fail_at);
  ChoiceRun r = order_q(env, *t->p);
  t->used = t->fail_at - mem_fail_after(0);
  t->perm = r.perm;
  t->status = r.status;
  return 0;
}

TEST_F(OrderTest, ParallelSetUpFailuresReleaseEverything) {
  std::vector<std::pair<int, int>> e;
  for (int a = 0; a < 760; ++a)
    for (int b = a + 1; b < 760; ++b) e.push_back({a, b});
  const SymPattern p = pattern_from_edges(760, e);
  ASSERT_EQ(param_set_int(env, kParamOrderWorkers.number, 2), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 2), 0);
  // Allocations of the first try alone (minimum degree chosen).
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARORDER, ORDER_MIN_DEGREE), 0);
  FailingOrder first{&p, int64_t{1} << 40};
  ASSERT_EQ(team_run(env, &first, failing_order_body, 2, 1, 0), 0);
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARORDER, ORDER_AUTOMATIC), 0);
  // The automatic choice keeps the graph for the tries, so its first try
  // eliminates on a copy: the degrees, the list pointers and a list per node.
  const int64_t first_try = first.used + 2 + p.n;
  // A failure inside the first try (sampled) fails the ordering cleanly.
  for (int64_t k = first.used + 1; k <= first_try; k += 61) {
    FailingOrder t{&p, k};
    ASSERT_EQ(team_run(env, &t, failing_order_body, 2, 1, 0), 0);
    EXPECT_EQ(t.status, ZRVERR_NO_MEMORY) << "allocation " << k;
  }
  // Each allocation of the parallel set-up in turn (worker block, clones,
  // counters): the ordering fails with the set-up's status, keeps the first
  // try's permutation, and leaves nothing behind (the sanitizer checks).
  int failures = 0;
  for (int64_t k = first_try + 1; k <= first_try + 32; ++k) {
    FailingOrder t{&p, k};
    ASSERT_EQ(team_run(env, &t, failing_order_body, 2, 1, 0), 0);
    if (t.status == 0) continue;
    ++failures;
    EXPECT_EQ(t.status, ZRVERR_NO_MEMORY) << "allocation " << k;
    EXPECT_EQ(t.perm, first.perm);
  }
  EXPECT_GT(failures, 0);
}

// ---------------------------------------------------------------------------
// Applying the permutation.

TEST(PermuteTest, InPlaceAndRows) {
  std::vector<int64_t> data = {10, 11, 12, 13};
  std::vector<int32_t> work(4);
  const std::vector<int32_t> ident = {0, 1, 2, 3}, perm = {2, 0, 3, 1};
  chol_permute_in_place(4, ident.data(), data.data(), work.data(), nullptr);
  EXPECT_EQ(data, (std::vector<int64_t>{10, 11, 12, 13}));
  chol_permute_in_place(4, perm.data(), data.data(), work.data(), nullptr);
  EXPECT_EQ(data, (std::vector<int64_t>{12, 10, 13, 11}));
  EXPECT_EQ(work, ident);
  chol_permute_in_place(4, perm.data(), nullptr, work.data(), nullptr);

  // A 4x2 matrix: column 0 rows {0, 2, 3}, column 1 rows {1, 2}.
  std::vector<int64_t> beg = {0, 3}, end = {3, 5};
  std::vector<int32_t> ind = {0, 2, 3, 1, 2};
  std::vector<double> val = {1, 2, 3, 4, 5}, rhs = {0.5, 1.5, 2.5, 3.5};
  std::vector<char> sense = {'L', 'G', 'E', 'R'};
  BarrierLp lp{};
  lp.rows = 4;
  lp.cols = 2;
  lp.colbeg = beg.data();
  lp.colend = end.data();
  lp.rowind = ind.data();
  lp.val = val.data();
  lp.rhs = rhs.data();
  lp.row_sense = sense.data();
  // The values move with their rows in place: no allocation is needed.
  mem_fail_after(1);
  const int status = chol_permute_rows(nullptr, 1, &lp, perm.data(), work.data(), nullptr);
  mem_fail_after(0);
  ASSERT_EQ(status, 0);
  // Old row 2 is row 0, old 0 row 1, old 3 row 2, old 1 row 3.
  EXPECT_EQ(ind, (std::vector<int32_t>{0, 1, 2, 0, 3}));
  EXPECT_EQ(val, (std::vector<double>{2, 1, 3, 5, 4}));
  EXPECT_EQ(rhs, (std::vector<double>{2.5, 0.5, 3.5, 1.5}));
  EXPECT_EQ(sense, (std::vector<char>{'E', 'L', 'R', 'G'}));
}

}  // namespace
