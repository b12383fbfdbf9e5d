// The work LP's bookkeeping against a recomputation from scratch, its layout,
// the removal rules, and the selection of the smallest keys.
#include <algorithm>
#include <random>

#include "sift_fixture.h"
#include "solution/query.h"

namespace {

class WorkLpTest : public SiftTest {
 protected:
  Problem *lp = nullptr;
  SiftState *s = nullptr;

  void TearDown() override {
    sift_destroy_state(env, &s);
    if (lp) lp_free(env, &lp);
    SiftTest::TearDown();
  }

  void start(Problem *p) {
    lp = p;
    int st = 0;
    s = sift_create_state(env, lp, SIFT_START_NONE, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(sift_size_maps(s), 0);
    ASSERT_EQ(sift_create_work_lp(env, s), 0);
  }

  std::vector<double> work_rhs() {
    std::vector<double> r(lp->data->nrows);
    EXPECT_EQ(query_get_rhs(env, s->work, r.data(), 0, lp->data->nrows - 1), 0);
    return r;
  }

  // The held value of a column by its status.
  double held(int j) const {
    const LpData *d = lp->data;
    return s->colstat[j] == SIFT_AT_LOWER ? d->lb[j] : s->colstat[j] == SIFT_AT_UPPER ? d->ub[j] : 0.0;
  }

  // rhs less the held columns' part, the held objective, and the sum of the
  // largest terms, all recomputed from the model.
  void recompute(std::vector<double> *rhs, double *obj, double *largest) const {
    const LpData *d = lp->data;
    rhs->assign(d->rhs, d->rhs + d->nrows);
    *obj = d->objoffset;
    *largest = 0.0;
    for (int j = 0; j < d->ncols; ++j) {
      if (s->position[j] >= 0) continue;
      const double b = held(j);
      double big = 0.0;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
        (*rhs)[d->matind[k]] -= d->matval[k] * b;
        big = std::max(big, std::fabs(d->matval[k] * b));
      }
      *obj += d->obj[j] * b;
      *largest += big;
    }
  }

  // The column of the work LP at a position: its rows and values.
  std::vector<std::pair<int, double>> work_column(int p) {
    EXPECT_EQ(lp_flush_pending(env, s->work), 0);
    const LpData *d = s->work->data;
    std::vector<std::pair<int, double>> out;
    for (int64_t k = d->matbeg[p]; k < d->matbeg[p] + d->matcnt[p]; ++k) out.emplace_back(d->matind[k], d->matval[k]);
    return out;
  }
};

}  // namespace

TEST_F(WorkLpTest, RandomAddsAndRemovesMatchARecomputation) {
  // Bounds in the thousands make the drift pass its limit now and then.
  WideLp w = wide_lp(12, 400, 31u);
  std::mt19937 rng(5);
  for (int j = 0; j < w.cols; ++j) {
    if (j % 5 == 0) w.lb[j] = -2e3 * (1 + j % 3);
    if (w.ub[j] < LP_INFBOUND && j % 4 == 0) w.ub[j] = 3e3;
    if (j % 11 == 0) w.lb[j] = -LP_INFBOUND;  // free or at the upper bound only
  }
  start(load_wide(w));
  const int m = w.rows, n = w.cols;
  // Some held columns start at their upper bound.
  for (int j = 0; j < n; ++j)
    if (j % 3 == 1 && lp->data->ub[j] < LP_INFBOUND) s->colstat[j] = SIFT_AT_UPPER;
  ASSERT_EQ(sift_reset_work_rhs(env, s), 0);
  int resets = 0, increments = 0;
  for (int step = 0; step < 120; ++step) {
    SCOPED_TRACE(step);
    std::vector<int> held_cols, work_cols;
    for (int j = 0; j < n; ++j) (s->position[j] < 0 ? held_cols : work_cols).push_back(j);
    const bool add = work_cols.empty() || (!held_cols.empty() && rng() % 2 == 0);
    std::vector<int> &pool = add ? held_cols : work_cols;
    std::shuffle(pool.begin(), pool.end(), rng);
    const int k = std::min<int>(static_cast<int>(pool.size()), 1 + static_cast<int>(rng() % 25));
    std::vector<int> list(pool.begin(), pool.begin() + k);
    const double before = s->drift;
    ASSERT_EQ(add ? sift_add_columns(env, s, list.data(), k) : sift_remove_columns(env, s, list.data(), k), 0);
    std::vector<double> rhs;
    double obj = 0.0, largest = 0.0;
    recompute(&rhs, &obj, &largest);
    const std::vector<double> got = work_rhs();
    for (int i = 0; i < m; ++i) EXPECT_NEAR(got[i], rhs[i], 1e-7 * (1.0 + std::fabs(rhs[i]))) << "row " << i;
    EXPECT_NEAR(s->held_obj, obj, 1e-7 * (1.0 + std::fabs(obj)));
    EXPECT_EQ(s->work_cols, m + n - static_cast<int>(std::count(s->position, s->position + n, -1)));
    // A recomputation leaves the drift at the sum of the largest terms; it
    // happens when the drift was or would get past 1e6. Otherwise the
    // update only adds to the drift.
    const bool recomputed = std::fabs(s->drift - largest) <= 1e-9 * (1.0 + largest);
    if (before > 1e6) {
      EXPECT_TRUE(recomputed) << s->drift << " against " << largest;
    }
    if (recomputed) {
      ++resets;
    } else {
      ++increments;
      EXPECT_GE(s->drift, before);
      EXPECT_LE(s->drift, 1e6);
    }
  }
  EXPECT_GT(resets, 0);
  EXPECT_GT(increments, 0);
  for (int p = 0; p < m; ++p) EXPECT_EQ(s->origin[p], -p - 1);
  for (int p = m; p < s->work_cols; ++p) EXPECT_EQ(s->position[s->origin[p]], p);
}

TEST_F(WorkLpTest, LayoutAndSingleColumnCases) {
  // Three rows; column 0 at its upper bound 5 with the single entry 2.0 in
  // row 0 and cost 3.
  WideLp w = wide_lp(3, 6, 2u);
  w.ind[w.beg[0]] = 0;
  w.val[w.beg[0]] = 2.0;
  w.cnt[0] = 1;
  w.lb[0] = 0;
  w.ub[0] = 5;
  w.obj[0] = 3;
  start(load_wide(w));
  for (int p = 0; p < 3; ++p) EXPECT_EQ(work_column(p), (std::vector<std::pair<int, double>>{{p, 1.0}}));
  s->colstat[0] = SIFT_AT_UPPER;
  ASSERT_EQ(sift_reset_work_rhs(env, s), 0);
  const std::vector<double> r0 = work_rhs();
  const double obj0 = s->held_obj;
  int j = 0;
  ASSERT_EQ(sift_add_columns(env, s, &j, 1), 0);
  EXPECT_DOUBLE_EQ(work_rhs()[0] - r0[0], 10.0);
  EXPECT_DOUBLE_EQ(obj0 - s->held_obj, 15.0);
  // An artificial listed again appends a second unit column of its row.
  int art = -3;
  ASSERT_EQ(sift_add_columns(env, s, &art, 1), 0);
  EXPECT_EQ(s->origin[4], -3);
  EXPECT_EQ(work_column(4), (std::vector<std::pair<int, double>>{{2, 1.0}}));
}

TEST_F(WorkLpTest, RemovedColumnsGoToTheirNearestBound) {
  // One row a + f = 4 with a in [2, 6] and f free: solved with a alone,
  // a = 4 lies midway and leaves for its lower bound; solved with f alone, f
  // is basic and free and leaves for zero without touching the rhs.
  DenseModel d;
  d.obj = {0, 0};
  d.lb = {2, -LP_INFBOUND};
  d.ub = {6, LP_INFBOUND};
  d.rhs = {4};
  d.sense = {'E'};
  d.a = {{1, 1}};
  start(model(d));
  s->method = 2;
  s->phase = 2;
  int a = 0, f = 1;
  ASSERT_EQ(sift_add_columns(env, s, &a, 1), 0);
  ASSERT_EQ(sift_solve_work(env, s), 0);
  ASSERT_EQ(s->work_status, SIFT_WORK_OPTIMAL);
  ASSERT_EQ(sift_remove_columns(env, s, &a, 1), 0);
  EXPECT_EQ(s->colstat[0], SIFT_AT_LOWER);
  EXPECT_DOUBLE_EQ(work_rhs()[0], 2.0);
  ASSERT_EQ(sift_add_columns(env, s, &f, 1), 0);
  ASSERT_EQ(sift_solve_work(env, s), 0);
  ASSERT_EQ(s->work_status, SIFT_WORK_OPTIMAL);
  const double r = work_rhs()[0];
  ASSERT_EQ(sift_remove_columns(env, s, &f, 1), 0);
  EXPECT_EQ(s->colstat[1], SIFT_FREE_ZERO);
  EXPECT_DOUBLE_EQ(work_rhs()[0], r);
}

TEST(SiftSelect, MatchesAFullSortWithEqualKeys) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 300; ++trial) {
    const int count = 1 + static_cast<int>(rng() % 200);
    const int distinct = 1 + static_cast<int>(rng() % 12);  // many equal keys
    std::vector<double> key(count + 5);
    for (double &v : key) v = static_cast<double>(rng() % distinct) - 3.0;
    std::vector<int32_t> list(count);
    for (int q = 0; q < count; ++q) list[q] = q + 5 - static_cast<int>(rng() % 6);  // entries index the keys
    const int k = static_cast<int>(rng() % (count + 1));
    std::vector<int32_t> orig = list;
    sift_select_smallest(list.data(), key.data(), count, k);
    std::vector<double> sorted;
    for (int32_t e : orig) sorted.push_back(key[e]);
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> first;
    for (int q = 0; q < k; ++q) first.push_back(key[list[q]]);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, std::vector<double>(sorted.begin(), sorted.begin() + k)) << "count " << count << " k " << k;
    std::sort(orig.begin(), orig.end());
    std::vector<int32_t> now = list;
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, orig);  // a permutation of the list
  }
}
