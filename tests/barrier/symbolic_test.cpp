// Symbolic factorization: hand-worked patterns with their statistics and
// supernodes, the supernode invariants and the true pattern of L (from
// CXSparse) on generated matrices, the barrier's A·Aᵀ without forming it,
// printing, the memory decision and failures.
#include "order_fixture.h"
#include "tests/alloc_failure.h"

namespace {

// A factor record and the symbolic factorization of a pattern in mode 'q',
// starting from the given order (identity when empty).
struct SymbolicRun {
  CholeskyFactor *f = nullptr;
  int status = -1;
  SymbolicRun() = default;
  SymbolicRun(const SymbolicRun &) = delete;
  SymbolicRun &operator=(const SymbolicRun &) = delete;
  ~SymbolicRun() { bar_factor_free(&f, nullptr); }
  int n() const { return f->dim; }
  std::vector<int32_t> perm() const { return std::vector<int32_t>(f->perm, f->perm + f->dim); }
};

void symbolic_q(Environment *env, const SymPattern &p, const std::vector<int32_t> &order, SymbolicRun *r) {
  ASSERT_EQ(bar_factor_create(env, &r->f, p.n, p.n, 0, 1), 0);
  for (int k = 0; k < p.n; ++k) r->f->perm[k] = order.empty() ? k : order[k];
  QSource q(p);
  r->status = chol_symbolic_q(env, r->f, p.n, q.src.col_map, q.src.col_beg, q.src.col_cnt, q.src.row_ind,
                              q.src.row_map, r->f->perm, r->f->iperm);
}

std::vector<int> supernode_widths(const CholeskyFactor *f) {
  std::vector<int> w;
  for (int j = 0; j < f->dim; ++j)
    if (f->snode[j] >= j) w.push_back(f->snode[j] - j + 1);
  return w;
}

// The layout every later stage relies on, checked from the raw arrays.
void expect_supernode_layout(const CholeskyFactor *f) {
  const int n = f->dim;
  double nnz = 0, ops = 0;
  ASSERT_EQ(f->col_beg[0], 0);
  for (int j = 0; j < n; ++j) {
    nnz += f->col_count[j];
    ops += static_cast<double>(f->col_count[j]) * f->col_count[j];
    ASSERT_EQ(f->col_beg[j + 1] - f->col_beg[j], f->col_count[j]);
  }
  EXPECT_EQ(static_cast<double>(f->nnz), nnz);
  EXPECT_EQ(f->flops, ops);
  for (int first = 0; first < n;) {
    const int last = f->snode[first];
    ASSERT_GE(last, first) << "column " << first << " must start a supernode";
    const int32_t *list = f->col_rows[first];
    const int r = f->col_count[first];
    for (int k = 0; k <= last - first; ++k) {
      EXPECT_EQ(list[k], first + k);
      EXPECT_EQ(f->col_count[first + k], r - k);
      EXPECT_EQ(f->col_rows[first + k], list + k);
      if (k > 0) EXPECT_EQ(f->snode[first + k], first);
    }
    for (int q = last - first + 1; q < r; ++q) {
      EXPECT_GT(list[q], list[q - 1]) << "ascending";
      EXPECT_GT(list[q], last) << "parents after children";
      EXPECT_LT(list[q], n);
    }
    first = last + 1;
  }
  for (int j = 0; j < n; ++j) EXPECT_EQ(f->iperm[f->perm[j]], j);
}

// Every supernode's list is the union of the true patterns of its columns and
// its own columns: a superset of L, with zeros only where supernodes merged.
void expect_pattern_of_l(const CholeskyFactor *f, const SymPattern &p) {
  CsMatrix a = cs_from_pattern(p);
  const std::vector<std::vector<int>> truth = cs_factor_pattern(a.a, std::vector<int32_t>(f->perm, f->perm + f->dim));
  for (int first = 0; first < f->dim; first = f->snode[first] + 1) {
    std::set<int> expect;
    for (int j = first; j <= f->snode[first]; ++j) {
      expect.insert(j);
      expect.insert(truth[j].begin(), truth[j].end());
    }
    const std::set<int> got(f->col_rows[first], f->col_rows[first] + f->col_count[first]);
    EXPECT_EQ(got, expect) << "supernode at " << first;
  }
}

using SymbolicTest = OrderEnvTest;

TEST_F(SymbolicTest, HandWorkedPatterns) {
  auto clique = [](int from, int to, std::vector<std::pair<int, int>> *e) {
    for (int a = from; a < to; ++a)
      for (int b = a + 1; b < to; ++b) e->push_back({a, b});
  };
  // A child of width 10 whose 100 rows below its block lie in a full parent
  // of 150 rows: u = 50, merge cost 52,450, kept apart. With all 150 rows
  // (u = 0) it always merges.
  std::vector<std::pair<int, int>> apart, merged, full, arrow;
  clique(0, 10, &apart);
  clique(10, 160, &apart);
  merged = apart;
  for (int c = 0; c < 10; ++c)
    for (int r = 10; r < 160; ++r) {
      if (r < 110) apart.push_back({c, r});
      merged.push_back({c, r});
    }
  clique(0, 6, &full);
  for (int k = 0; k < 9; ++k) arrow.push_back({k, 9});
  double apart_ops = 0, apart_nnz = 0;
  for (int k = 0; k < 10; ++k) {
    apart_nnz += 110 - k;
    apart_ops += (110.0 - k) * (110.0 - k);
  }
  for (int k = 1; k <= 150; ++k) {
    apart_nnz += k;
    apart_ops += static_cast<double>(k) * k;
  }
  struct Case {
    const char *name;
    SymPattern p;
    std::vector<int> widths;
    double nnz, int_space, ops;
  } cases[] = {
      {"diagonal", pattern_from_edges(5, {}), {1, 1, 1, 1, 1}, 5, 5, 5},
      {"full", pattern_from_edges(6, full), {6}, 21, 6, 91},
      // Every spoke is a child whose rows below its block are few: all merge.
      {"arrow", pattern_from_edges(10, arrow), {10}, 55, 10, 385},
      {"cost 52,450", pattern_from_edges(160, apart), {10, 150}, apart_nnz, 260, apart_ops},
      {"u = 0", pattern_from_edges(160, merged), {160}, 160 * 161 / 2, 160, 160.0 * 161 * 321 / 6},
  };
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
  for (const Case &c : cases) {
    SymbolicRun r;
    results.clear();
    symbolic_q(env, c.p, {}, &r);
    ASSERT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(supernode_widths(r.f), c.widths) << c.name;
    std::vector<int32_t> ident(c.p.n);
    std::iota(ident.begin(), ident.end(), 0);
    EXPECT_EQ(r.perm(), ident) << c.name << ": the numbering is kept";
    EXPECT_EQ(static_cast<double>(r.f->nnz), c.nnz) << c.name;
    EXPECT_EQ(r.f->flops, c.ops) << c.name;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Summary statistics for factor of Q:\n  Rows in Factor            = %d\n"
                  "  Integer space required    = %.0f\n  Total non-zeros in factor = %.0f\n"
                  "  Total FP ops to factor    = %.0f\n",
                  c.p.n, c.int_space, c.nnz, c.ops);
    EXPECT_EQ(results, text) << c.name;
    expect_supernode_layout(r.f);
    expect_pattern_of_l(r.f, c.p);
    EXPECT_NE(r.f->aux, nullptr) << "the values are held in memory";
  }
}

TEST_F(SymbolicTest, HistogramOfSupernodeWidths) {
  // Widths 1..10, one supernode each (separate blocks of growing size): ten
  // distinct widths print as a group of nine and a group of one.
  std::vector<std::pair<int, int>> e;
  int base = 0;
  for (int w = 1; w <= 10; ++w) {
    for (int a = base; a < base + w; ++a)
      for (int b = a + 1; b < base + w; ++b) e.push_back({a, b});
    base += w;
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 2), 0);
  SymbolicRun r;
  symbolic_q(env, pattern_from_edges(base, e), {}, &r);
  ASSERT_EQ(r.status, 0);
  const std::string histogram =
      "L has 10 super-nodes.\nHistogram of super-node widths:\n"
      "SupWidth:      1      2      3      4      5      6      7      8      9\n"
      "  Number:      1      1      1      1      1      1      1      1      1\n\n"
      "SupWidth:     10\n  Number:      1\n\n";
  EXPECT_NE(results.find(histogram), std::string::npos) << results;
}

TEST_F(SymbolicTest, PatternOfLOnGeneratedMatrices) {
  // Minimum-degree, nested-dissection and random orders of grids and random
  // graphs (several components, isolated nodes, long paths).
  const SymPattern patterns[] = {grid_pattern(15, 17), random_pattern(400, 700, 21), random_pattern(300, 3000, 22),
                                 grid_pattern(1, 50)};
  for (const SymPattern &p : patterns) {
    std::vector<int32_t> shuffled(p.n);
    std::iota(shuffled.begin(), shuffled.end(), 0);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (int method : {1, 3, -1}) {
      std::vector<int32_t> order = shuffled;
      if (method > 0) {
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARORDER, method), 0);
        QSource q(p);
        ASSERT_EQ(qp_order(env, p.n, q.src.col_map, q.src.col_beg, q.src.col_cnt, q.src.row_ind, q.src.row_map,
                           order.data()),
                  0);
      }
      SymbolicRun r;
      symbolic_q(env, p, order, &r);
      ASSERT_EQ(r.status, 0);
      ASSERT_TRUE(is_permutation_of(r.perm(), p.n));
      expect_supernode_layout(r.f);
      expect_pattern_of_l(r.f, p);
    }
  }
}

TEST_F(SymbolicTest, EmptyFactor) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 1), 0);
  SymbolicRun r;
  symbolic_q(env, SymPattern{}, {}, &r);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.f->nnz, 0);
  EXPECT_EQ(r.f->flops, 0.0);
  EXPECT_NE(r.f->aux, nullptr);
  EXPECT_NE(results.find("  Rows in Factor            = 0\n"), std::string::npos);
}

TEST_F(SymbolicTest, MemoryDecision) {
  const SymPattern p = grid_pattern(10, 10);
  {
    // Out of core asked for a factor that fits the working memory: kept in
    // memory after all.
    SymbolicRun r;
    ASSERT_EQ(bar_factor_create(env, &r.f, p.n, p.n, 0, 1), 0);
    r.f->memory_emphasis = 1;
    for (int k = 0; k < p.n; ++k) r.f->perm[k] = k;
    QSource q(p);
    ASSERT_EQ(chol_symbolic_q(env, r.f, p.n, q.src.col_map, q.src.col_beg, q.src.col_cnt, q.src.row_ind,
                              q.src.row_map, r.f->perm, r.f->iperm),
              0);
    EXPECT_EQ(r.f->memory_emphasis, 0);
    EXPECT_NE(r.f->aux, nullptr);
  }
  // The hidden cap on the factor size (in MB of doubles).
  ASSERT_EQ(param_set_dbl(env, kParamOrderFactorCap.number, 1e-4), 0);
  SymbolicRun capped;
  symbolic_q(env, p, {}, &capped);
  EXPECT_EQ(capped.status, ZRVERR_NO_MEMORY);
  EXPECT_EQ(capped.f->aux, nullptr);
}

TEST_F(SymbolicTest, FailedAllocationsFreeEverything) {
  const SymPattern p = random_pattern(120, 300, 5);
  for (int64_t k = 1; k <= 60; ++k) {
    SymbolicRun r;
    ASSERT_EQ(bar_factor_create(env, &r.f, p.n, p.n, 0, 1), 0);
    for (int j = 0; j < p.n; ++j) r.f->perm[j] = j;
    QSource q(p);
    FailAllocation fail(k);
    r.status = chol_symbolic_q(env, r.f, p.n, q.src.col_map, q.src.col_beg, q.src.col_cnt, q.src.row_ind,
                               q.src.row_map, r.f->perm, r.f->iperm);
    EXPECT_EQ(r.status, fail.fired() ? ZRVERR_NO_MEMORY : 0) << "allocation " << k;
  }
}

// ---------------------------------------------------------------------------
// The barrier's normal equations.

// The node lists of a built graph as sets.
std::vector<std::set<int>> graph_sets(const OrderGraph &g) {
  std::vector<std::set<int>> out(g.n);
  for (int i = 0; i < g.n; ++i) out[i] = std::set<int>(g.lists[i], g.lists[i] + g.degrees[i]);
  return out;
}

std::vector<std::set<int>> pattern_sets(const SymPattern &p) {
  std::vector<std::set<int>> out(p.n);
  for (int i = 0; i < p.n; ++i) out[i] = std::set<int>(p.ind.begin() + p.beg[i], p.ind.begin() + p.beg[i + 1]);
  return out;
}

TEST_F(SymbolicTest, NormalEquationsWithoutFormingTheProduct) {
  // Random sparse A with one dense column and an empty one. The graph and the
  // pattern of L are those of the explicitly formed A·Aᵀ; a dense column
  // marked in the dense set adds no edges, and ordered as an extra node it is
  // joined to the rows of its pattern.
  std::mt19937 rng(3);
  const int m = 60;
  std::vector<std::vector<int>> cols;
  for (int j = 0; j < 90; ++j) {
    std::set<int> rows;
    const int len = j == 40 ? m : 1 + static_cast<int>(rng() % 4);
    while (static_cast<int>(rows.size()) < len) rows.insert(static_cast<int>(rng() % m));
    cols.emplace_back(rows.begin(), rows.end());
  }
  cols.push_back({});
  HandBarrier hb(m, cols);
  std::vector<int32_t> marks(cols.size(), 0);
  marks[40] = 2;
  DenseColumnSet excluded{};
  excluded.mode = 2;
  excluded.variant = 3;
  excluded.total = excluded.update_cols = 1;
  excluded.col_mark = marks.data();
  for (DenseColumnSet *dense : {static_cast<DenseColumnSet *>(nullptr), &excluded}) {
    const SymPattern aat = hb.product(dense ? std::vector<int>{40} : std::vector<int>{});
    SymbolicRun r;
    ASSERT_EQ(bar_factor_create(env, &r.f, m, m, 0, 1), 0);
    const BarrierPatternSource src{&hb.lp, r.f, dense};
    OrderGraph g{};
    ASSERT_EQ(order_graph_build(env, ORDER_KIND_BARRIER, &src, &g), 0);
    EXPECT_EQ(graph_sets(g), pattern_sets(aat));
    EXPECT_EQ(g.sum, static_cast<double>(aat.ind.size()));
    order_graph_free(&g);
    for (int method : {1, 2, 3}) {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARORDER, method), 0);
      ASSERT_EQ(barrier_order(env, &hb.lp, r.f, dense), 0);
      ASSERT_TRUE(is_permutation_of(std::vector<int32_t>(r.f->perm, r.f->perm + m), m));
      ASSERT_EQ(barrier_symbolic(env, r.f, dense, m, m, ORDER_KIND_BARRIER, 0, r.f->perm, r.f->iperm, &src), 0);
      expect_supernode_layout(r.f);
      expect_pattern_of_l(r.f, aat);
    }
  }
  // Column 40 carried as an extra node ordered with the rows.
  std::vector<int32_t> carried_marks(cols.size(), 0), aug_col = {40}, aug_ind;
  std::vector<int64_t> aug_beg = {0};
  carried_marks[40] = 1;
  for (int i = 0; i < m; ++i) {
    aug_ind.push_back(0);  // column 40 is full
    aug_beg.push_back(static_cast<int64_t>(aug_ind.size()));
  }
  aug_beg.push_back(static_cast<int64_t>(aug_ind.size()));
  DenseColumnSet carried{};
  carried.mode = 1;
  carried.variant = 2;
  carried.total = carried.aug_rows = 1;
  carried.col_mark = carried_marks.data();
  carried.aug_col = aug_col.data();
  carried.aug_beg = aug_beg.data();
  carried.aug_ind = aug_ind.data();
  std::vector<double> aug_val(aug_ind.size(), 1.0);
  carried.aug_val = aug_val.data();
  std::vector<std::pair<int, int>> e;
  const SymPattern sparse = hb.product({40});
  for (int i = 0; i < m; ++i) {
    for (int64_t q = sparse.beg[i]; q < sparse.beg[i + 1]; ++q) e.push_back({i, sparse.ind[q]});
    e.push_back({i, m});
  }
  const SymPattern augmented = pattern_from_edges(m + 1, e);
  const BarrierPatternSource src{&hb.lp, nullptr, &carried};
  OrderGraph g{};
  ASSERT_EQ(order_graph_build(env, ORDER_KIND_BARRIER, &src, &g), 0);
  EXPECT_EQ(graph_sets(g), pattern_sets(augmented));
  order_graph_free(&g);
  for (int variant : {2, 1}) {
    // Ordered with the rows (2), or after all of them (1). Column 40 is
    // full, so its row-wise copy reads the same by row and by position.
    carried.variant = variant;
    SymbolicRun r;
    ASSERT_EQ(bar_factor_create(env, &r.f, m, m + 1, 0, 1), 0);
    ASSERT_EQ(barrier_order(env, &hb.lp, r.f, &carried), 0);
    const int placed = variant == 2 ? m + 1 : m;
    EXPECT_TRUE(is_permutation_of(std::vector<int32_t>(r.f->perm, r.f->perm + placed), placed));
    const BarrierPatternSource msrc{&hb.lp, r.f, nullptr};
    ASSERT_EQ(barrier_symbolic(env, r.f, &carried, m, m + 1, ORDER_KIND_BARRIER, 0, r.f->perm, r.f->iperm, &msrc), 0);
    expect_supernode_layout(r.f);
    expect_pattern_of_l(r.f, augmented);
    if (variant == 1) EXPECT_EQ(r.f->perm[m], m) << "the carried row keeps the last position";
  }
}

}  // namespace
