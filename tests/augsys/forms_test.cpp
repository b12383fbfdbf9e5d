// Forms of the indefinite solver's matrix record: the row-wise copy of the
// augmented form, the block form scattered from the solver's supernodes, and
// the double-precision product with K, checked against the dense matrix.
#include <gtest/gtest.h>

#include "aug_fixture.h"
#include "barrier/indefinite/standalone_interface.h"

namespace {

TEST(IndefForms, RowwiseCopyListsEachRowsColumnsAscending) {
  AugCase c(3, 2, {1, 0, 2, 0, 3, -1}, {-1, -1, -1, 1, 1});
  IndefMatrix m{};
  m.source = c.p;
  ASSERT_EQ(indef_matrix_rowwise(&m, tick_default_counter()), 0);
  EXPECT_EQ(std::vector<int64_t>(m.arow_start, m.arow_start + 3), (std::vector<int64_t>{0, 2, 4}));
  EXPECT_EQ(std::vector<int32_t>(m.arow_index, m.arow_index + 4), (std::vector<int32_t>{0, 2, 1, 2}));
  EXPECT_EQ(std::vector<double>(m.arow_value, m.arow_value + 4), (std::vector<double>{1, 2, 3, -1}));
  mem_free(&m.arow_start);
  mem_free(&m.arow_index);
  mem_free(&m.arow_value);
  // Without rows the three arrays stay absent.
  AugCase none(2, 0, {}, {-1, -1});
  IndefMatrix e{};
  e.source = none.p;
  ASSERT_EQ(indef_matrix_rowwise(&e, tick_default_counter()), 0);
  EXPECT_EQ(e.arow_start, nullptr);
  EXPECT_EQ(e.arow_index, nullptr);
  EXPECT_EQ(e.arow_value, nullptr);
}

// The block form of a factored stand-alone problem gives the same product as
// the column form and as the dense matrix, supernodes without off-diagonal
// rows included.
TEST(IndefForms, BlockFormProductEqualsColumnFormAndDense) {
  DenseSym k(6);
  const double vals[6] = {-4, -3, -5, 2, 1, 3};
  for (int i = 0; i < 6; ++i) k.at(i, i) = vals[i];
  k.set(3, 0, 1);
  k.set(3, 1, 2);
  k.set(4, 1, -1);
  k.set(5, 2, 1.5);
  k.set(4, 2, 0.5);
  LowerCols l = lower_of(k);
  DravoHandle *h = nullptr;
  ASSERT_EQ(DravoCreate(&h, 1, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data()), 0);
  ASSERT_EQ(DravoAnalyze(h, 0), 0);
  ASSERT_EQ(DravoSetValues(h, l.val.data()), 0);
  IndefSolver *s = h->solver;
  ASSERT_NE(s, nullptr);
  const std::vector<double> x = {1, -2, 0.5, 3, -1, 2};  // by solver position
  std::vector<double> y_col(6), y_blk(6), want(6, 0.0);
  ASSERT_EQ(indef_matrix_multiply(nullptr, s, x.data(), y_col.data(), tick_default_counter()), 0);
  ASSERT_EQ(indef_assemble_blocks(s, tick_default_counter()), 0);
  const IndefBlockMatrix *bm = s->matrix->blocks;
  ASSERT_NE(bm, nullptr);
  int32_t total = 0;
  for (int32_t b = 0; b < bm->nsuper; ++b) {
    EXPECT_EQ(bm->block_rows[b], bm->block_cols[b] + bm->block_ncols[b]);
    if (b + 1 < bm->nsuper) {
      EXPECT_EQ(bm->block_cols[b + 1] - bm->block_cols[b], bm->block_nrows[b]);
    }
    total += bm->block_ncols[b];
  }
  EXPECT_EQ(total, 6);
  DravoHandle *colform = s->matrix->colform;
  s->matrix->colform = nullptr;  // the product now reads the block form
  ASSERT_EQ(indef_matrix_multiply(nullptr, s, x.data(), y_blk.data(), tick_default_counter()), 0);
  s->matrix->colform = colform;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      want[static_cast<size_t>(h->from_input[i])] +=
          k.at(i, j) * x[static_cast<size_t>(h->from_input[j])];
  EXPECT_LT(max_abs_diff(y_col, want), 1e-15);
  EXPECT_LT(max_abs_diff(y_blk, want), 1e-15);
  DravoFree(&h);
}

}  // namespace
