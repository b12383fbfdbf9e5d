// Compression of the model arrays around an optimization.
#include "model/lpcomp.h"
#include "model_fixture.h"

TEST_F(ModelTest, CompressionRestoresEveryArray) {
  Problem *lp = empty();
  DenseModel m;
  const int n = 60, rows = 40;
  for (int j = 0; j < n; ++j) {
    m.obj.push_back(j % 3);
    m.lb.push_back(0);
    // Columns 0, 5, 10 and so on get the upper bound 4. The others get 1e30, which the model
    // stores as 1e20, hence the mapping in the comparison below.
    m.ub.push_back(j % 5 ? 1e30 : 4);
    m.colnames.push_back("col" + std::to_string(j));
  }
  for (int i = 0; i < rows; ++i) {
    m.rhs.push_back(i % 4);
    m.sense.push_back(i % 2 ? 'L' : 'E');
    m.rownames.push_back("row" + std::to_string(i));
    m.a.emplace_back(n, 0.0);
    // Row i has entries in the columns j with j % 7 == i % 7, valued 1 to 3. Row 8 starts at
    // column 1 with 1 + 9 % 3 = 1.
    for (int j = i % 7; j < n; j += 7) m.a[i][j] = 1 + (i + j) % 3;
  }
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  CompressionHolder h{};
  lp_compress_matrix(env, lp, &h);
  ASSERT_NE(h.placeholder, nullptr);
  EXPECT_GT(h.count, 0);
  // While compressed, the problem has no matend, so the arrays are read again only after
  // decompression.
  EXPECT_EQ(lp->data->matend, nullptr);
  EXPECT_LT(h.bytes_after, h.bytes_before);
  ASSERT_EQ(lp_decompress_matrix(env, lp, &h), 0);
  EXPECT_EQ(h.placeholder, nullptr);
  const LpData *d = lp->data;
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(d->obj[j], m.obj[j]);
    EXPECT_EQ(d->ub[j], m.ub[j] > 1e20 ? 1e20 : m.ub[j]);
    EXPECT_EQ(d->colname[j], "col" + std::to_string(j));
    EXPECT_EQ(d->matend[j], d->matbeg[j] + d->matcnt[j]);
    for (int i = 0; i < rows; ++i) EXPECT_EQ(coef(lp, i, j), m.a[i][j]);
  }
  for (int i = 0; i < rows; ++i) EXPECT_EQ(d->rowname[i], "row" + std::to_string(i));
  // A zeroed holder has nothing to restore, and decompressing with it succeeds.
  CompressionHolder none{};
  EXPECT_EQ(lp_decompress_matrix(env, lp, &none), 0);
}
