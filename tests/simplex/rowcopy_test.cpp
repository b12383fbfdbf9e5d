// The pricing row copy: products against dense products from the
// column-wise matrix after random basis changes and flips, the cancelled-entry
// sentinel, the blocked layout, the extended accumulator and the
// factorization's hooks.
#include <cstring>

#include "price_fixture.h"

namespace {

using pricefix::ModelShape;
using pricefix::Packed;
using pricefix::Work;

class RowCopy : public pricefix::PricingProblem {
 protected:
  // Pivot rows for a one-row, a few-row (sparse) and an all-row (dense) rho
  // equal the dense product.
  void expect_pivot_rows(const PricingRowCopy *copy, double tol = 1e-12) {
    std::uniform_real_distribution<double> u(-2, 2);
    for (int rows : {1, 2, m()}) {
      std::vector<double> rho(m(), 0.0);
      for (int k = 0; k < rows; k++) rho[rng() % m()] = std::round(u(rng) * 16) / 16 + 0.03125;
      Packed p(rho);
      Work w(N());
      int64_t work = 0;
      price_row_times_matrix(&w.v, &p.v, copy, status(), &work, ticks());
      w.expect_consistent();
      std::vector<double> ref = dense_pivot_row(rho);
      for (int j = 0; j < N(); j++) EXPECT_NEAR(w.values[j], ref[j], tol) << "column " << j << ", rows " << rows;
      EXPECT_GT(work, 0);
    }
  }

  // The entry map names the place of every entry the copy holds, and holds
  // no place for a column the copy leaves out.
  void expect_map_matches_entries() {
    const PricingRowCopy *c = lp->row_copy;
    ASSERT_NE(c->entry_slot, nullptr);
    std::vector<int> held(N(), 0);
    for (int i = 0; i < m(); i++)
      for (int64_t p = c->row_start[i]; p < c->row_end[i]; p++) {
        const int j = c->col_index[p];
        held[j]++;
        bool named = false;
        for (int64_t q = c->entry_start[j]; q < c->entry_start[j + 1]; q++) named |= c->entry_slot[q] == p;
        EXPECT_TRUE(named) << "column " << j << " at " << p;
      }
    for (int j = 0; j < N(); j++)
      if (!held[j])
        for (int64_t q = c->entry_start[j]; q < c->entry_start[j + 1]; q++)
          EXPECT_EQ(c->entry_slot[q], -1) << "column " << j;
  }

  // Signed costs: 1e37 for basic and fixed columns, the objective signed by
  // the status otherwise.
  std::vector<double> signed_costs() {
    std::vector<double> c(N(), 0.0);
    for (int j = 0; j < N(); j++) {
      if (status()[j] == 1 || marks()[j] != 0) {
        c[j] = SPLX_NOT_PRICED;
        continue;
      }
      double cj = j < n() ? d()->obj[j] : 0.0;
      c[j] = status()[j] == 2 ? -cj : cj;
    }
    return c;
  }

  // Reduced costs through the copy against c - A'pi from the column-wise
  // matrix, with pi checked to solve B'pi = c_B. Basic columns outside the
  // matrix get costs too, so that pi is not zero on a slack basis.
  void expect_reduced_costs(double tol = 1e-9) {
    double *cb = lp->solution->basic_cost;
    for (int k = 0; k < m(); k++) {
      int v = lp->solution->head[k];
      cb[k] = v < n() ? d()->obj[v] : 0.25 + 0.125 * (k % 5);
    }
    std::vector<double> cost = signed_costs(), pi(m()), dj(N());
    price_reduced_costs_from_duals(lp, pi.data(), dj.data(), cost.data(), ticks());
    for (int k = 0; k < m(); k++) {
      int v = lp->solution->head[k];
      double s = 0;
      if (v < N())
        for (auto [i, a] : col(v)) s += pi[i] * a;
      else
        s = pi[d()->ineq_rows[v - n()]] * d()->ineq_coef[v - n()];
      EXPECT_NEAR(s, cb[k], 1e-9) << "basic position " << k;
    }
    for (int j = 0; j < N(); j++) {
      if (cost[j] == SPLX_NOT_PRICED) {
        EXPECT_EQ(dj[j], SPLX_NOT_PRICED) << j;
        continue;
      }
      double r = j < n() ? d()->obj[j] : 0.0;
      for (auto [i, a] : col(j)) r -= pi[i] * a;
      EXPECT_NEAR(dj[j], status()[j] == 2 ? -r : r, tol) << "column " << j;
    }
  }

  int random_nonbasic(bool structural_only) {
    const int lim = structural_only ? n() : N();
    for (int tries = 0; tries < 1000; tries++) {
      int j = (int)(rng() % lim);
      if (status()[j] != 1 && marks()[j] == 0) return j;
    }
    return -1;
  }

  // One exchange of a basic column (below N) for a nonbasic one, as the
  // basis update makes it: the entering column leaves the copy, the leaving
  // one joins it with its new status.
  void exchange() {
    int k = (int)(rng() % m());
    int leave = lp->solution->head[k];
    int enter = random_nonbasic(false);
    if (leave >= N() || enter < 0) return;
    price_row_copy_remove_column(lp, enter, ticks());
    status()[enter] = 1;
    lp->solution->head[k] = enter;
    status()[leave] = leave < n() && rng() % 2 ? 2 : 0;
    price_row_copy_add_column(lp, leave, ticks());
  }

  void flip_one() {
    int j = random_nonbasic(true);
    if (j < 0 || status()[j] == 3) return;
    status()[j] = 2 - status()[j];
    price_row_copy_flip_column(lp, j, ticks());
  }

  // Flips a list of columns at once, short (column by column) or long (one
  // pass over the copy); the marks come back all zero.
  void flip_many(int count) {
    std::vector<int32_t> list, flipmarks(N(), 0);
    for (int t = 0; t < count; t++) {
      int j = random_nonbasic(true);
      if (j < 0 || status()[j] == 3 || std::find(list.begin(), list.end(), j) != list.end()) continue;
      status()[j] = 2 - status()[j];
      list.push_back(j);
    }
    price_flip_columns(lp, (int32_t)list.size(), list.data(), flipmarks.data(), ticks());
    for (int j = 0; j < N(); j++) ASSERT_EQ(flipmarks[j], 0);
  }

  // Bytes of the copy's rows, to see that a change did nothing.
  std::vector<double> snapshot() {
    const PricingRowCopy *c = lp->row_copy;
    std::vector<double> s;
    for (int i = 0; i < m(); i++) {
      s.push_back((double)c->row_end[i]);
      for (int64_t p = c->row_start[i]; p < c->row_end[i]; p++) s.push_back(c->col_index[p]), s.push_back(c->values[p]);
    }
    return s;
  }
};

TEST_F(RowCopy, FollowsRandomExchangesAndFlipsLikeTheDenseProduct) {
  // Rows short enough for two-row products to take the sparse route.
  ModelShape shape;
  shape.rows = 40;
  shape.cols = 300;
  shape.per_col = 2;
  make(shape);
  // Two fixed columns and some columns at the upper bound or free.
  marks()[3] = marks()[17] = 2;
  for (int j = 0; j < n(); j++)
    if (status()[j] == 1 && marks()[j] == 2) marks()[j] = 0;
  count_unfixed();
  for (int j = 0; j < n(); j++)
    if (status()[j] == 0 && marks()[j] == 0) status()[j] = j % 5 == 1 ? 2 : j % 7 == 2 ? 3 : 0;
  const int first = factor(true);
  ASSERT_TRUE(first == 0 || first == LU_REPAIRED) << first;
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  ASSERT_EQ(lp->row_copy->block_count, 0);
  expect_pivot_rows(lp->row_copy);
  for (int step = 0; step < 300; step++) {
    switch (rng() % 4) {
      case 0: exchange(); break;
      case 1: flip_one(); break;
      case 2: flip_many(3); break;
      default: flip_many(m()); break;
    }
    if (step % 25 == 0) expect_pivot_rows(lp->row_copy);
  }
  ASSERT_EQ(lp->row_copy->built, 1);
  expect_pivot_rows(lp->row_copy);
  // The basis the exchanges made, factored with the hooks: a repair moves
  // columns in and out of the copy as well.
  int st = factor(true);
  ASSERT_TRUE(st == 0 || st == LU_REPAIRED) << st;
  expect_pivot_rows(lp->row_copy);
  expect_reduced_costs();
  // A fresh copy gives the same products.
  price_free_row_copy(lp, ticks());
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  expect_pivot_rows(lp->row_copy);
  expect_reduced_costs();
}

// A saved image comes back after exchanges, flips and a refill for another
// basis: the same rows, a map that follows further exchanges, the same
// products. It is refused, and the copy left stale, when the matrix was
// scaled since, the copy is gone (its image with it), the image was
// forgotten or the last save failed.
TEST_F(RowCopy, ImageComesBackAfterChangesAndIsRefusedForAnotherScaling) {
  make(ModelShape{40, 300, 3});  // rows, columns, entries per column
  const int first = factor(true);
  ASSERT_TRUE(first == 0 || first == LU_REPAIRED) << first;
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  ASSERT_TRUE(price_save_row_copy(lp, ticks()));
  const std::vector<double> saved = snapshot();
  const std::vector<int32_t> base_status(status(), status() + N());
  const std::vector<int32_t> base_head(lp->solution->head, lp->solution->head + m());
  auto back_to_base = [&] {
    std::copy(base_status.begin(), base_status.end(), status());
    std::copy(base_head.begin(), base_head.end(), lp->solution->head);
  };
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int step = 0; step < 40; step++) {
      if (step % 3 == 0) flip_many(4);
      else exchange();
    }
    if (round == 1) {
      // Filled again from the changed basis.
      price_mark_row_copy_stale(lp);
      ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
    }
    ASSERT_NE(snapshot(), saved);
    back_to_base();
    ASSERT_TRUE(price_restore_row_copy(lp, ticks()));
    EXPECT_EQ(lp->row_copy->built, 1);
    EXPECT_EQ(snapshot(), saved);
    expect_map_matches_entries();
    expect_pivot_rows(lp->row_copy);
  }
  // The restored entry map serves the incremental changes.
  for (int step = 0; step < 30; step++) exchange();
  ASSERT_EQ(lp->row_copy->built, 1);
  expect_map_matches_entries();
  expect_pivot_rows(lp->row_copy);
  back_to_base();
  // Another scaling of the matrix: the image's values no longer hold.
  lp_set_scaling(env, lp, 1);
  ASSERT_TRUE(lp_is_scaled(lp));
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  EXPECT_FALSE(price_restore_row_copy(lp, ticks()));
  EXPECT_EQ(lp->row_copy->built, 0);
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  expect_pivot_rows(lp->row_copy);
  // No copy, or no image: nothing to put back.
  price_free_row_copy(lp, ticks());
  EXPECT_FALSE(price_restore_row_copy(lp, ticks()));
  EXPECT_EQ(lp->row_copy, nullptr);
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  EXPECT_FALSE(price_restore_row_copy(lp, ticks()));
  EXPECT_EQ(lp->row_copy->built, 0);
  // A forgotten image, or a failed save, is not put back either.
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  ASSERT_TRUE(price_save_row_copy(lp, ticks()));
  price_forget_row_copy_image(lp);
  EXPECT_FALSE(price_restore_row_copy(lp, ticks()));
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  ASSERT_TRUE(price_save_row_copy(lp, ticks()));
  price_mark_row_copy_stale(lp);
  EXPECT_FALSE(price_save_row_copy(lp, ticks()));
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  EXPECT_FALSE(price_restore_row_copy(lp, ticks()));
}

TEST_F(RowCopy, CancelledEntryKeepsItsPlaceOnTheSparseRouteOnly) {
  ModelShape shape;
  shape.rows = 40;
  shape.cols = 400;
  shape.per_col = 2;
  shape.senses = "LG";
  make(shape);
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  // A nonbasic column with two entries; rho weights its rows so that its
  // product cancels exactly.
  int j = first_nonbasic();
  auto c = col(j);
  ASSERT_EQ(c.size(), 2u);
  std::vector<double> rho(m(), 0.0);
  rho[c[0].first] = c[1].second;
  rho[c[1].first] = -c[0].second;
  Packed p(rho);
  Work w(N());
  price_row_times_matrix(&w.v, &p.v, lp->row_copy, status(), nullptr, ticks());
  w.expect_consistent();
  EXPECT_EQ(w.values[j], ROWCOPY_CANCELLED);
  EXPECT_NE(std::find(w.pattern.begin(), w.pattern.begin() + w.v.count, j), w.pattern.begin() + w.v.count);
  // The dense route leaves the exact zero out of the pattern.
  std::vector<double> all = rho;
  for (int i = 0; i < m(); i++)
    if (all[i] == 0) all[i] = 1e-300;
  Packed q(all);
  price_row_times_matrix(&w.v, &q.v, lp->row_copy, status(), nullptr, ticks());
  w.expect_consistent();
  int32_t structural = 0;
  price_row_times_matrix_split(n(), &w.v, &p.v, lp->row_copy, status(), &structural, nullptr, ticks());
  EXPECT_EQ(structural, -1);
  EXPECT_EQ(w.values[j], ROWCOPY_CANCELLED);
}

TEST_F(RowCopy, SplitProductListsStructuralEntriesFirst) {
  make(ModelShape{});
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  std::vector<double> rho(m(), 0.0);
  for (int i = 0; i < m(); i++) rho[i] = 0.5 + i;
  Packed p(rho);
  Work w(N());
  int32_t structural = -5;
  int64_t work = 0;
  price_row_times_matrix_split(n(), &w.v, &p.v, lp->row_copy, status(), &structural, &work, ticks());
  w.expect_consistent();
  std::vector<double> ref = dense_pivot_row(rho);
  int expect = 0;
  for (int j = 0; j < N(); j++) {
    EXPECT_NEAR(w.values[j], ref[j], 1e-12);
    if (j < n() && ref[j] != 0) expect++;
  }
  EXPECT_EQ(structural, expect);
  for (int k = 0; k < w.v.count; k++) EXPECT_EQ(w.pattern[k] < n(), k < structural);
  // With a counter all row lengths are summed.
  int64_t total = 0;
  for (int i = 0; i < m(); i++) total += lp->row_copy->row_end[i] - lp->row_copy->row_start[i];
  EXPECT_EQ(work, total);
}

TEST_F(RowCopy, ChangesOfFixedColumnsAndOfStaleCopiesDoNothing) {
  make(ModelShape{});
  int fixed = first_nonbasic();
  marks()[fixed] = 2;
  count_unfixed();
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  const std::vector<double> before = snapshot();
  int basic = lp->solution->head[0];
  auto all_changes = [&](int j) {
    price_row_copy_add_column(lp, j, ticks());
    price_row_copy_remove_column(lp, j, ticks());
    price_row_copy_flip_column(lp, j, ticks());
  };
  all_changes(fixed);
  all_changes(N());  // beyond the base columns
  all_changes(-1);
  EXPECT_EQ(snapshot(), before);
  price_mark_row_copy_stale(lp);
  all_changes(basic);
  std::vector<int32_t> list{0, 1}, flipmarks(N(), 0);
  price_flip_columns(lp, 2, list.data(), flipmarks.data(), ticks());
  EXPECT_EQ(snapshot(), before);
  // The next build refills the stale copy in place.
  const PricingRowCopy *same = lp->row_copy;
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  EXPECT_EQ(lp->row_copy, same);
  EXPECT_EQ(lp->row_copy->built, 1);
}

TEST_F(RowCopy, ColumnWithoutRoomMakesTheCopyStale) {
  make(ModelShape{});
  int j = first_nonbasic();
  marks()[j] = 2;
  count_unfixed();
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  // Unfixed behind the copy's back: it has no room and must not spill into
  // the next row.
  marks()[j] = 0;
  for (int k = 0; k < 3; k++) price_row_copy_add_column(lp, j, ticks());
  EXPECT_EQ(lp->row_copy->built, 0);
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  count_unfixed();
  expect_pivot_rows(lp->row_copy);
}

TEST_F(RowCopy, BadInputAnswersWithAStatus) {
  EXPECT_EQ(price_build_row_copy(nullptr, ticks()), ZRVERR_NO_PROBLEM);
  make(ModelShape{});
  Problem bogus = *lp;
  bogus.self = nullptr;
  EXPECT_EQ(price_build_row_copy(&bogus, ticks()), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(price_alloc_row_copy(&bogus, 10, ticks()), ZRVERR_NO_PROBLEM);
  int st = -1;
  EXPECT_EQ(price_new_row_copy(-1, 10, &st), nullptr);
  EXPECT_EQ(st, ZRVERR_NO_MEMORY);
  PricingRowCopy *c = price_new_row_copy(m(), 4, &st);
  ASSERT_NE(c, nullptr);
  // A standalone copy too small for the matrix is refused, not overrun.
  EXPECT_EQ(price_fill_row_copy(c, lp, nullptr, nullptr, ROWCOPY_STANDALONE, ticks()), ZRVERR_BAD_ARGUMENT);
  price_free_standalone_row_copy(&c);
  EXPECT_EQ(c, nullptr);
  // Nothing to free, nothing to flip: no crash.
  price_free_row_copy(nullptr, ticks());
  price_flip_columns(lp, 0, nullptr, nullptr, ticks());
  price_invalidate_row_copy(nullptr);
}

TEST_F(RowCopy, StandaloneCopyHoldsAllStructuralColumns) {
  make(ModelShape{});
  marks()[0] = 2;
  int64_t nnz = 0;
  for (int j = 0; j < n(); j++) nnz += d()->matcnt[j];
  int st = -1;
  PricingRowCopy *c = price_new_row_copy(m(), nnz, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(price_fill_row_copy(c, lp, nullptr, nullptr, ROWCOPY_STANDALONE, ticks()), 0);
  // Row i lists every matrix entry of the row with its coefficient.
  std::vector<double> dense((size_t)m() * n(), 0.0), got((size_t)m() * n(), 0.0);
  for (int j = 0; j < n(); j++)
    for (auto [i, a] : col(j)) dense[(size_t)i * n() + j] = a;
  for (int i = 0; i < m(); i++)
    for (int64_t p = c->row_start[i]; p < c->row_end[i]; p++) got[(size_t)i * n() + c->col_index[p]] = c->values[p];
  EXPECT_EQ(got, dense);
  // The line-wise product over it: initial - x'A.
  std::vector<double> x(m(), 0.0), init(n(), 1.0), out(n());
  x[1] = 2.0;
  x[m() - 1] = -0.5;
  Packed px(x);
  price_row_times_matrix_colwise(n(), out.data(), init.data(), &px.v, c->row_start, c->row_end, c->col_index,
                                 c->values, ticks());
  for (int j = 0; j < n(); j++) {
    double r = 1.0;
    for (auto [i, a] : col(j)) r -= x[i] * a;
    EXPECT_DOUBLE_EQ(out[j], r);
  }
  price_free_standalone_row_copy(&c);
}

// With the extended accumulator every product sums in 80 bits, gives the
// double results and leaves the accumulator zero.
TEST_F(RowCopy, ExtendedAccumulatorIsZeroAfterEveryProduct) {
  ModelShape shape;
  shape.senses = "LG";
  make(shape);
  for (int j = 0; j < n(); j++)
    if (status()[j] == 0 && j % 3 == 0) status()[j] = 2;
  LuProblem view;
  ASSERT_EQ(factor(true, &view), 0);
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  EXPECT_EQ(lp->row_copy->accumulator, nullptr);
  // The factorization's switch widens the copy through its hook.
  ASSERT_EQ(lu_switch_to_extended(&view), 0);
  lu_problem_view_store(lp, &view);
  ASSERT_NE(lp->row_copy->accumulator, nullptr);
  ASSERT_EQ(factor(true), 0);
  auto zero = [&] {
    for (int j = 0; j < N(); j++)
      if (lp->row_copy->accumulator[j] != 0) return false;
    return true;
  };
  expect_pivot_rows(lp->row_copy);
  EXPECT_TRUE(zero());
  expect_reduced_costs();
  EXPECT_TRUE(zero());
  // A rebuild keeps the accumulator while the factor is extended.
  price_free_row_copy(lp, ticks());
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  ASSERT_NE(lp->row_copy->accumulator, nullptr);
  EXPECT_TRUE(zero());
}

// Very wide problems: 24576 matrix columns keep the usual layout, 24577 get
// the blocked one, whose products equal those of the usual layout.
TEST_F(RowCopy, BlockedLayoutFromTheColumnCountOnAndSameProducts) {
  for (int cols : {24576, 24577}) {
    ModelShape shape;
    shape.rows = 100;
    shape.cols = cols;
    shape.per_col = 2;
    shape.senses = "LLG";
    if (lp) lp_free(env, &lp);
    make(shape);
    for (int j = 0; j < n(); j++)
      if (status()[j] == 0 && j % 4 == 1) status()[j] = 2;
    ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
    EXPECT_EQ(lp->row_copy->block_count > 0, cols == 24577) << cols;
  }
  ASSERT_EQ(factor(), 0);
  PricingRowCopy *blocked = lp->row_copy;
  // The same problem in the usual layout.
  int st = -1;
  PricingRowCopy *usual = price_new_row_copy(m(), blocked->capacity, &st);
  ASSERT_EQ(price_fill_row_copy(usual, lp, nullptr, nullptr, ROWCOPY_USUAL, ticks()), 0);
  EXPECT_EQ(usual->block_count, 0);
  expect_pivot_rows(blocked);
  expect_pivot_rows(usual);
  expect_reduced_costs();
  lp->row_copy = usual;
  expect_reduced_costs();
  lp->row_copy = blocked;
  // Incremental changes leave the blocked copy alone: its products read the
  // statuses.
  const std::vector<double> before = snapshot();
  int j = random_nonbasic(true);
  price_row_copy_flip_column(lp, j, ticks());
  price_row_copy_remove_column(lp, j, ticks());
  EXPECT_EQ(snapshot(), before);
  // A cancelled sum is dropped from the blocked product.
  while (col(j).size() != 2 || status()[j] == 1) j++;
  auto c = col(j);
  std::vector<double> rho(m(), 0.0);
  rho[c[0].first] = c[1].second;
  rho[c[1].first] = -c[0].second;
  Packed p(rho);
  Work w(N());
  price_row_times_matrix(&w.v, &p.v, blocked, status(), nullptr, ticks());
  w.expect_consistent();
  EXPECT_EQ(w.values[j], 0.0);
  price_free_standalone_row_copy(&usual);
}

}  // namespace
