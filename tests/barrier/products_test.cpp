// Products with [A S] against dense products formed here from the caller's
// arrays, the row copy of a matrix with gaps between its columns, and the
// norms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "barrier/interior/product_threads.h"
#include "barrier/cholesky/normal_equations.h"
#include "barrier/ordering/ordering.h"
#include "parallel_sizes.h"
#include "records_fixture.h"
#include "runtime/mt/team.h"

namespace {

std::vector<double> random_vector(size_t len, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  std::vector<double> v(len);
  for (double &x : v) x = u(gen);
  return v;
}

}  // namespace

// Shapes on both sides of the row-wise / column-wise switch (n > 10 m), an
// empty row, 'E' rows, unit and empty columns; by rows and by columns (the
// engine switches to columns out of core).
TEST_F(BarrierRecordsTest, ProductsMatchDenseReference) {
  struct Shape {
    int m, n;
    double density;
  } shapes[] = {{30, 20, 0.2}, {6, 60, 0.4}, {6, 61, 0.4}, {40, 120, 0.05}};
  for (const Shape &sh : shapes) {
    HandLp h = random_lp(sh.m, sh.n, sh.density, 7u * sh.m + sh.n);
    // Row m-1 empty: drop its entries.
    for (auto &col : h.colent)
      col.erase(std::remove_if(col.begin(), col.end(), [&](auto e) { return e.first == sh.m - 1; }), col.end());
    BarrierWork *w = work_of(load(h));
    ASSERT_NE(w, nullptr);
    for (int drop_values = 0; drop_values < 2; ++drop_values) {
      if (drop_values) w->lp->rowcopy->by_rows = 0;
      const std::vector<double> v = random_vector(sh.n + sh.m, 11), y = random_vector(sh.m, 12);
      const std::vector<double> r_ref = ref_mat_vec(h, v), g_ref = ref_mat_tvec(h, y);
      std::vector<double> r(sh.m, -7.0), g(sh.n + sh.m, -7.0), r2(sh.m, -7.0), g2(sh.n + sh.m, -7.0);
      ASSERT_EQ(bar_mat_vec(env, w, v.data(), r.data()), 0);
      ASSERT_EQ(bar_mat_tvec(env, w, y.data(), g.data()), 0);
      ASSERT_EQ(bar_mat_vec_both(env, w, v.data(), y.data(), r2.data(), g2.data()), 0);
      SCOPED_TRACE(::testing::Message() << "m " << sh.m << " n " << sh.n << " values " << !drop_values);
      expect_near_rel(r, r_ref, 1e-13);
      expect_near_rel(g, g_ref, 1e-13);
      expect_near_rel(r2, r_ref, 1e-13);
      expect_near_rel(g2, g_ref, 1e-13);
      EXPECT_EQ(r[sh.m - 1], ref_sigma(h.sense[sh.m - 1]) * v[sh.n + sh.m - 1]);  // the empty row
      // 'E' rows have no slack: g of their slack entry is exactly 0.
      for (int i = 0; i < sh.m; ++i)
        if (h.sense[i] == 'E') {
          EXPECT_EQ(g[sh.n + i], 0.0);
        }
    }
  }
}

// Columns marked 1 stay out of the sparse products; other marks count as
// ordinary columns; the entries of marked columns in g keep their values.
TEST_F(BarrierRecordsTest, SparseProductsSkipMarkedColumns) {
  HandLp h = random_lp(12, 15, 0.3, 5);
  BarrierWork *w = work_of(load(h));
  ASSERT_NE(w, nullptr);
  std::vector<int32_t> marks(15, 0);
  marks[2] = 1, marks[7] = 1, marks[9] = 2;
  HandLp kept = h;
  kept.colent[2].clear();
  kept.colent[7].clear();
  const std::vector<double> v = random_vector(27, 3), y = random_vector(12, 4);
  std::vector<double> r(12), g(27, 42.0);
  ASSERT_EQ(bar_mat_vec_sparse(env, w, v.data(), marks.data(), r.data()), 0);
  ASSERT_EQ(bar_mat_tvec_sparse(env, w, y.data(), marks.data(), g.data()), 0);
  expect_near_rel(r, ref_mat_vec(kept, v), 1e-13);
  std::vector<double> g_ref = ref_mat_tvec(kept, y);
  g_ref[2] = g_ref[7] = 42.0;
  expect_near_rel(g, g_ref, 1e-13);
  // The range forms cover exactly their ranges.
  std::vector<double> gr(27, 5.0);
  bar_mat_tvec_range(w->lp, 3, 8, 2, 6, y.data(), gr.data());
  const std::vector<double> full = ref_mat_tvec(h, y);
  for (int k = 0; k < 27; ++k) {
    const bool in = (k >= 3 && k < 8) || (k >= 15 + 2 && k < 15 + 6);
    if (in) EXPECT_NEAR(gr[k], full[k], 1e-13) << k;
    else EXPECT_EQ(gr[k], 5.0) << k;
  }
}

// A column-wise matrix with gaps between its columns (and columns out of
// storage order): the row copy ends at nnz and lists each row's entries in
// increasing column order with their positions, through which the products
// read the coefficients; unit rows are flagged.
TEST_F(BarrierRecordsTest, RowCopyOfMatrixWithGaps) {
  // Columns 0..2 of a 3-row matrix stored at [6,8), [0,2), [3,5): row 1 of
  // column 0 holds a NaN.
  int64_t beg[3] = {6, 0, 3}, end[3] = {8, 2, 5};
  int32_t cnt[3] = {2, 2, 2}, ind[9] = {0, 2, -1, 0, 2, -1, 0, 1, -1};
  double val[9] = {1, 1, 0, 1, 1, 0, 2, std::numeric_limits<double>::quiet_NaN(), 0};
  int32_t unit[3] = {0, 1, 1};
  BarrierLp lp{};
  lp.rows = 3;
  lp.cols = 3;
  lp.colbeg = beg, lp.colend = end, lp.colcnt = cnt, lp.rowind = ind, lp.val = val, lp.col_unit = unit;
  lp.nnz = 6;
  BarrierWork w{};
  w.lp = &lp;
  ASSERT_EQ(bar_rowcopy_create(&w), 0);
  bar_build_row_copy(&lp, lp_ticks(env));
  const RowCopy *rc = lp.rowcopy;
  const int64_t rb[4] = {0, 3, 4, 6};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rc->rowbeg[i], rb[i]);
  const int32_t cols[6] = {0, 1, 2, 0, 1, 2};
  const int64_t pos[6] = {6, 0, 3, 7, 1, 4};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(rc->rowcol[k], cols[k]) << k;
    EXPECT_EQ(rc->rowpos[k], pos[k]) << k;
  }
  EXPECT_EQ(rc->by_rows, 1);
  EXPECT_EQ(rc->row_unit[0], 0);  // the coefficient 2
  EXPECT_EQ(rc->row_unit[1], 0);  // NaN is not 1.0
  EXPECT_EQ(rc->row_unit[2], 1);
  bar_rowcopy_free(&lp.rowcopy);
}

TEST_F(BarrierRecordsTest, NormsAndThreadBlocks) {
  TickCounter tc{0, 0};
  const double v[5] = {1, -4, 2, 0.5, -3};
  EXPECT_EQ(bar_norm1(v, 5, &tc), 10.5);
  EXPECT_EQ(bar_norm_inf(v, 5, &tc), 4.0);
  EXPECT_EQ(tc.count, 12u);  // length + 1 each
  EXPECT_EQ(bar_norm1(v, 0, &tc), 0.0);
  EXPECT_EQ(bar_norm_inf_range(v, 2, 2), 0.0);
  EXPECT_EQ(bar_norm1_range(v, 3, 5), 3.5);
  const double nan[3] = {1, std::numeric_limits<double>::quiet_NaN(), 7};
  EXPECT_TRUE(std::isnan(bar_norm_inf(nan, 3, &tc)));
  const double s[2] = {-9, 1};
  EXPECT_EQ(bar_norm_inf_xs(5, 2, BAR_FLAG_UPPER, v, s, &tc), 9.0);
  EXPECT_EQ(bar_norm_inf_xs(5, 2, BAR_FLAG_LOWER, v, s, &tc), 4.0);
  // Blocks of q + 1 = floor(len / T) + 1 entries; the last ones shorter or empty.
  struct Case {
    int64_t len;
    int32_t threads, k;
    int64_t first, end;
  } cases[] = {{10, 3, 0, 0, 4}, {10, 3, 2, 8, 10}, {4, 4, 3, 4, 4}, {3, 4, 3, 3, 3}, {0, 2, 1, 0, 0}};
  for (const Case &c : cases) {
    int64_t f = -1, e = -1;
    bar_thread_block(c.len, c.threads, c.k, &f, &e);
    EXPECT_EQ(f, c.first) << c.len << " " << c.threads << " " << c.k;
    EXPECT_EQ(e, c.end) << c.len << " " << c.threads << " " << c.k;
  }
}

// Parallel products on the factor's thread shares inside a team of three:
// with the row copy's values every product (plain, fused and with marked
// columns, on both sides of n > 10 m) equals the serial one bit for bit, so
// that the thread count never changes the barrier's numbers; repeats agree
// bit for bit. Without row values the column products scatter: in the
// team's deterministic mode they too equal the serial ones bit for bit.
namespace {

struct ParallelRun {
  BarrierRecordsTest *test;
  HandLp model;
  Problem *lp;
  int threads_seen = 0;
  std::vector<double> serial_r, serial_g, par_r, par_g, par_r2, par_g2, both_r, both_g, serial_both_r,
      serial_both_g, marked_r, serial_marked_r, scatter_r, scatter_both_r, scatter_both_g, serial_scatter_r,
      serial_scatter_both_r, serial_scatter_both_g;
  int status = -1;
};

int parallel_master(Environment *env, void *arg) {
  auto *run = static_cast<ParallelRun *>(arg);
  int st = 0;
  BarrierWork *w = bar_work_create(env, run->lp, &st);
  if (!w) return st;
  const int32_t m = run->model.rows, n = run->model.cols;
  if ((st = bar_rowcopy_create(w)) != 0) return st;
  bar_build_row_copy(w->lp, env_counter(env));
  if ((st = bar_factor_create(env, &w->factor, m, m, 0, w->lp->threads)) != 0) return st;
  if ((st = barrier_order(env, w->lp, w->factor, nullptr)) != 0) return st;
  if ((st = bar_symbolic_normal(env, w, 0)) != 0) return st;
  run->threads_seen = prod_thread_count(w);
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> v(n + m), y(m);
  for (double &x : v) x = u(gen);
  for (double &x : y) x = u(gen);
  auto fill = [&](std::vector<double> &r, std::vector<double> &g) {
    r.assign(m, 0.0);
    g.assign(n + m, 0.0);
  };
  fill(run->serial_r, run->serial_g);
  fill(run->par_r, run->par_g);
  fill(run->par_r2, run->par_g2);
  fill(run->both_r, run->both_g);
  // Without an environment the products run serially.
  bar_mat_vec(nullptr, w, v.data(), run->serial_r.data());
  bar_mat_tvec(nullptr, w, y.data(), run->serial_g.data());
  if ((st = bar_mat_vec(env, w, v.data(), run->par_r.data())) != 0) return st;
  if ((st = bar_mat_tvec(env, w, y.data(), run->par_g.data())) != 0) return st;
  if ((st = bar_mat_vec(env, w, v.data(), run->par_r2.data())) != 0) return st;
  if ((st = bar_mat_tvec(env, w, y.data(), run->par_g2.data())) != 0) return st;
  if ((st = bar_mat_vec_both(env, w, v.data(), y.data(), run->both_r.data(), run->both_g.data())) != 0) return st;
  fill(run->serial_both_r, run->serial_both_g);
  bar_mat_vec_both(nullptr, w, v.data(), y.data(), run->serial_both_r.data(), run->serial_both_g.data());
  std::vector<int32_t> marks(n, 0);
  for (int32_t j = 0; j < n; j += 3) marks[j] = 1;
  run->marked_r.assign(m, 0.0);
  run->serial_marked_r.assign(m, 0.0);
  if ((st = bar_mat_vec_sparse(env, w, v.data(), marks.data(), run->marked_r.data())) != 0) return st;
  bar_mat_vec_sparse(nullptr, w, v.data(), marks.data(), run->serial_marked_r.data());
  w->lp->rowcopy->by_rows = 0;
  run->scatter_r.assign(m, 0.0);
  run->serial_scatter_r.assign(m, 0.0);
  fill(run->scatter_both_r, run->scatter_both_g);
  fill(run->serial_scatter_both_r, run->serial_scatter_both_g);
  if ((st = bar_mat_vec(env, w, v.data(), run->scatter_r.data())) != 0) return st;
  bar_mat_vec(nullptr, w, v.data(), run->serial_scatter_r.data());
  if ((st = bar_mat_vec_both(env, w, v.data(), y.data(), run->scatter_both_r.data(), run->scatter_both_g.data())) != 0)
    return st;
  bar_mat_vec_both(nullptr, w, v.data(), y.data(), run->serial_scatter_both_r.data(),
                   run->serial_scatter_both_g.data());
  run->status = 0;
  return 0;
}

}  // namespace

TEST_F(BarrierRecordsTest, ParallelProductsOnThreadShares) {
  AllParallelPaths all_parallel;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 3), 0);
  struct Shape {
    int m, n;
    double density;
  } shapes[] = {{60, 80, 0.1}, {20, 300, 0.15}};  // row-wise and column-wise paths
  for (const Shape &s : shapes) {
    ParallelRun run;
    run.test = this;
    run.model = random_lp(s.m, s.n, s.density, 21);
    run.lp = load(run.model);
    ASSERT_EQ(team_run(env, &run, parallel_master, 3, 1, 0), 0);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.threads_seen, 3);
    SCOPED_TRACE(::testing::Message() << "m " << s.m << " n " << s.n);
    EXPECT_EQ(run.par_g, run.serial_g);  // bit for bit
    EXPECT_EQ(run.par_r, run.serial_r);
    EXPECT_EQ(run.both_r, run.serial_both_r);
    EXPECT_EQ(run.both_g, run.serial_both_g);
    EXPECT_EQ(run.marked_r, run.serial_marked_r);
    EXPECT_EQ(run.scatter_r, run.serial_scatter_r);
    EXPECT_EQ(run.scatter_both_r, run.serial_scatter_both_r);
    EXPECT_EQ(run.scatter_both_g, run.serial_scatter_both_g);
    EXPECT_EQ(run.par_r, run.par_r2);  // repeats: bit for bit
    EXPECT_EQ(run.par_g, run.par_g2);
    expect_near_rel(run.both_r, run.serial_r, 1e-13);
    expect_near_rel(run.both_g, run.serial_g, 1e-13);
    std::vector<double> v(s.n + s.m);
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double &x : v) x = u(gen);
    expect_near_rel(run.serial_r, ref_mat_vec(run.model, v), 1e-13);
  }
}
