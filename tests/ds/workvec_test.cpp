/*
 * Checks the kernels of the dense and packed sparse work vectors, and the column access built on
 * the packed form. A dense vector keeps a full value array plus a pattern of nonzero positions,
 * and a count of -1 says the pattern is unknown. A packed vector keeps parallel index and value
 * arrays. Most checks pair a result with its charge, which shows whether a kernel followed the
 * pattern or scanned the full dimension.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/workvec_lp.h"
#include "runtime/workvec.h"

namespace {

// A dense vector of dimension dim with the first k positions set to 1.
struct Dense {
  DenseWorkVector v{};
  // A failed allocation is reported with EXPECT because the ASSERT macros return from the function
  // and cannot be used in a constructor.
  explicit Dense(int32_t dim, int32_t k) {
    EXPECT_EQ(util_svec_alloc(&v, dim), 0);
    for (int32_t i = 0; i < k; ++i) util_svec_push(&v, i, 1.0);
  }
  ~Dense() { util_svec_free(&v); }
};

}  // namespace

TEST(DenseWorkVector, ChargesFollowTheDensityTests) {
  struct Case {
    const char *op;
    int32_t k;
    // With dimension 30, each pair of k values straddles the switch from pattern to full scan.
    // Clear charges 2k + 1 = 19 at k = 9, but 30 + 1 = 31 at k = 10. For max, k = 15 and 16 both
    // give 31, so k = 14 with 29 is what shows the pattern path.
    uint64_t units;
  } cases[] = {
      {"clear", 9, 19},  {"clear", 10, 31}, {"clear", -1, 31}, {"clear", 0, 0},
      {"axpy", 19, 77},  {"axpy", 20, 61},  {"add", 21, 64},   {"add", 22, 61},
      {"norm", 19, 39},  {"norm", 20, 31},  {"dot", 21, 64},   {"dot", 22, 61},
      {"max", 15, 31},   {"max", 16, 31},   {"max", 14, 29},   {"copy", 21, 95},
      {"copy", 22, 61},
  };
  for (const Case &c : cases) {
    Dense d(30, c.k < 0 ? 5 : c.k);
    // Five entries are still set while the pattern is declared unknown, so clear must wipe the
    // whole array and charge the full 31.
    if (c.k < 0) d.v.count = -1;
    std::vector<double> y(30, 2.0);
    TickCounter tc{0, 0};
    std::string op = c.op;
    if (op == "clear") {
      util_svec_clear(&d.v, &tc);
      EXPECT_EQ(d.v.count, 0);
      for (double x : std::vector<double>(d.v.values, d.v.values + 30)) EXPECT_EQ(x, 0.0);
    } else if (op == "axpy") {
      util_svec_axpy_into_dense(y.data(), &d.v, &tc, 3.0);
      EXPECT_EQ(y[0], 5.0);
      EXPECT_EQ(y[29], 2.0);
    } else if (op == "add") {
      util_svec_add_into_dense(y.data(), &d.v, &tc);
      EXPECT_EQ(y[0], 3.0);
    } else if (op == "norm") {
      EXPECT_EQ(util_svec_norm2_squared(&d.v, &tc), c.k);
    } else if (op == "dot") {
      EXPECT_EQ(util_svec_dot_dense(&d.v, y.data(), &tc), 2.0 * c.k);
    } else if (op == "max") {
      EXPECT_EQ(util_svec_max_abs(&d.v, &tc), 1.0);
    } else {
      util_svec_copy_to_dense(y.data(), &d.v, &tc);
      EXPECT_EQ(y[0], 1.0);
      // y held 2.0 here, so the copy must also zero the positions outside the pattern.
      EXPECT_EQ(y[29], 0.0);
    }
    EXPECT_EQ(tc.count, c.units) << c.op << " " << c.k;
  }
}

TEST(DenseWorkVector, PatternRebuildAndPartition) {
  DenseWorkVector v{};
  ASSERT_EQ(util_svec_alloc(&v, 8), 0);
  // NaN differs from zero, so position 3 belongs in the rebuilt pattern.
  const double vals[8] = {0, 1, 0, NAN, -2, 0, 0, 3};
  for (int i = 0; i < 8; ++i) v.values[i] = vals[i];
  v.count = -1;
  TickCounter tc{0, 0};
  util_svec_rebuild_pattern(&v, &tc);
  ASSERT_EQ(v.count, 4);
  EXPECT_EQ(std::vector<int32_t>(v.pattern, v.pattern + 4), (std::vector<int32_t>{1, 3, 4, 7}));
  EXPECT_EQ(tc.count, 13u);
  util_svec_free(&v);

  struct Case {
    // Flagged entries move to the front by exchanges from both ends: 1 trades places with 5, then
    // 3 with 4, giving 0 5 2 4 3 1 6. The return value is the number of flagged entries.
    std::vector<int32_t> flags, want;
    int32_t r;
    uint64_t units;
  } cases[] = {
      {{1, 0, 1, 0, 1, 1, 0}, {0, 5, 2, 4, 3, 1, 6}, 4, 15},
      {{0, 0, 0}, {0, 1, 2}, 0, 5},
      {{1, 1, 1}, {0, 1, 2}, 3, 7},
  };
  for (Case &c : cases) {
    int32_t n = static_cast<int32_t>(c.flags.size());
    ASSERT_EQ(util_svec_alloc(&v, n), 0);
    for (int32_t i = 0; i < n; ++i) util_svec_push(&v, i, 1.0);
    tc.count = 0;
    EXPECT_EQ(util_svec_partition_pattern(&v, c.flags.data(), &tc), c.r);
    EXPECT_EQ(std::vector<int32_t>(v.pattern, v.pattern + n), c.want);
    EXPECT_EQ(tc.count, c.units);
    util_svec_free(&v);
  }
  EXPECT_EQ(util_svec_alloc(&v, -1), 1001);
  EXPECT_EQ(v.values, nullptr);
  // Five int32_t take 20 bytes, rounded up to 32, and five doubles take 40, rounded up to 48. The
  // values start at offset 32.
  EXPECT_EQ(util_svec_buffer_size(5), 32 + 48);
  std::vector<unsigned char> block(static_cast<size_t>(util_svec_buffer_size(5)));
  util_svec_attach(&v, block.data(), 5);
  // Attaching leaves the pattern unknown, so a clear or a rebuild has to come before work that
  // relies on it.
  EXPECT_EQ(v.count, -1);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(v.values) - block.data(), 32);
}

TEST(PackedSparseVector, EditingKernels) {
  PackedSparseVector s{};
  ASSERT_EQ(util_spvec_alloc(&s, 8), 0);
  const int32_t idx[] = {2, 5, 9, 7, 8};
  for (int k = 0; k < 5; ++k) util_spvec_push(&s, idx[k], k + 1.0);
  TickCounter tc{0, 0};
  // Both ends of the range are deleted and higher indices close the gap of three: 9 becomes 6 and
  // 8 becomes 5.
  util_spvec_delete_index_range(&s, 5, 7, &tc);
  ASSERT_EQ(s.count, 3);
  EXPECT_EQ(std::vector<int32_t>(s.indices, s.indices + 3), (std::vector<int32_t>{2, 6, 5}));
  EXPECT_EQ(std::vector<double>(s.values, s.values + 3), (std::vector<double>{1, 3, 5}));
  EXPECT_EQ(tc.count, 18u);

  // Renumbering drops marked entries and keeps the order of the rest.
  const int32_t marks[] = {0, 0, 0, 0, 0, -1, 0};
  const int32_t renum[] = {0, 0, 10, 0, 0, 0, 11};
  tc.count = 0;
  util_spvec_renumber(&s, marks, renum, &tc);
  EXPECT_EQ(std::vector<int32_t>(s.indices, s.indices + s.count), (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(tc.count, 4u * 3 + 4 * 2 + 2);

  s.count = 0;
  const double v[] = {0.5, -3.0, 1e-12, 2.0, -1e-10};
  for (int k = 0; k < 5; ++k) util_spvec_push(&s, k, v[k]);
  tc.count = 0;
  // The return value is the largest magnitude, here that of -3.0.
  EXPECT_EQ(util_spvec_drop_small(&s, &tc, 1e-9), 3.0);
  EXPECT_EQ(std::vector<int32_t>(s.indices, s.indices + s.count), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(tc.count, 5u + 1 + 12);
  // The last entry fills the hole, so deletion does not keep the order.
  util_spvec_delete_at(&s, 0);
  EXPECT_EQ(std::vector<int32_t>(s.indices, s.indices + s.count), (std::vector<int32_t>{3, 1}));

  std::vector<double> y = {0, NAN, 0, 4, 0};
  tc.count = 0;
  util_spvec_gather_dense(&s, y.data(), 5, &tc);
  EXPECT_EQ(std::vector<int32_t>(s.indices, s.indices + s.count), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(tc.count, 5u + 1 + 4);
  EXPECT_EQ(util_spvec_max_index(&s, &tc), 3);

  PackedSparseVector t{};
  ASSERT_EQ(util_spvec_alloc(&t, 8), 0);
  util_spvec_set_unit(&t, 4);
  util_spvec_push(&t, 0, -2.0);
  tc.count = 0;
  util_spvec_copy(&s, &t, &tc);
  EXPECT_EQ(tc.count, 9u);
  std::vector<double> d(5, 1.0);
  util_spvec_axpy_into_dense(d.data(), &s, &tc, 2.0);
  EXPECT_EQ(d, (std::vector<double>{-3, 1, 1, 1, 3}));
  // s holds 1 at index 4 and -2 at index 0, so the product is 1 * 3 + (-2) * (-3) = 9.
  EXPECT_EQ(util_spvec_dot_dense(&s, d.data(), &tc), 9.0);
  EXPECT_EQ(util_spvec_norm2_squared(&s, &tc), 5.0);
  EXPECT_EQ(util_spvec_max_abs(&s, &tc), 2.0);
  util_spvec_scatter(d.data(), &s, &tc);
  EXPECT_EQ(d[0], -2.0);
  std::vector<long double> ld(5, 0.0L);
  util_spvec_axpy_into_ldouble(ld.data(), &s, &tc, 3.0);
  EXPECT_EQ(ld[4], 3.0L);
  util_spvec_free(&s);
  util_spvec_free(&t);
  util_spvec_free(nullptr);

  // The extended-precision form: 16 bytes per value.
  std::vector<unsigned char> block(static_cast<size_t>(util_spvec_buffer_size(3)));
  util_spvec_attach(&s, block.data(), 3);
  // The buffer is viewed as long double and filled by hand, because util_spvec_push stores 8-byte
  // doubles.
  auto *lv = reinterpret_cast<long double *>(s.values);
  s.indices[0] = 0;
  lv[0] = -7.5L;
  s.indices[1] = 1;
  lv[1] = 2.0L;
  s.count = 2;
  EXPECT_EQ(util_lvec_max(&s, &tc), 7.5);
}

TEST(ColumnSpace, ColumnsTimesPackedVector) {
  // Two structural columns {row 0: 1, row 2: 2} and {row 1: 3, row 2: 4},
  // then slack columns of rows 0, 1, 2 with coefficients 1, -1, 1.
  int64_t beg[] = {0, 2}, end[] = {2, 4};
  int32_t ind[] = {0, 2, 1, 2};
  double val[] = {1, 2, 3, 4};
  int32_t srow[] = {0, 1, 2};
  double scoef[] = {1, -1, 1};
  LpData data{};
  data.nrows = 3;
  data.ncols = 2;
  data.ncols_total = 2;
  data.matbeg = beg;
  data.matend = end;
  data.matind = ind;
  data.matval = val;
  data.ineq_rows = srow;
  data.ineq_coef = scoef;
  Problem lp{};
  lp.self = &lp;
  lp.data = &data;

  PackedSparseVector col;
  lp_get_col_with_slacks(&lp, 1, &col);
  EXPECT_EQ(col.count, 2);
  EXPECT_EQ(col.indices, ind + 2);  // no copy
  // Columns from ncols on are slacks: column 3 is slack 3 - 2 = 1, which has coefficient -1 in row
  // 1.
  lp_get_col_with_slacks(&lp, 3, &col);
  EXPECT_EQ(col.count, 1);
  EXPECT_EQ(col.indices[0], 1);
  EXPECT_EQ(col.values[0], -1.0);

  int32_t in_idx[] = {0, 1, 3};
  double in_val[] = {1, 10, 100};
  PackedSparseVector in{3, in_idx, in_val};
  int32_t out_idx[3];
  double out_val[3];
  PackedSparseVector out{0, out_idx, out_val};
  // The work map has one slot per row, enters as zeros and must be zero again on return, as
  // checked below.
  int32_t map[3] = {0, 0, 0};
  TickCounter tc{0, 0};
  lp_cols_times_spvec_neg(&lp, &out, &in, map, &tc);
  ASSERT_EQ(out.count, 3);
  // Rows appear in the order they are first touched. Row 2 sums 1 * 2 + 10 * 4 = 42 and row 1 sums
  // 10 * 3 - 100 = -70; the results are then negated.
  EXPECT_EQ(std::vector<int32_t>(out_idx, out_idx + 3), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(std::vector<double>(out_val, out_val + 3), (std::vector<double>{-1, -42, 70}));
  EXPECT_EQ(std::vector<int32_t>(map, map + 3), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(tc.count, 38u);
}
