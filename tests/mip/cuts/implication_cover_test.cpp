// Implication cover cuts on hand-made rows: the example row x1 + x2 >= 5
// with z1 = 1 -> x1 <= 1 and z2 = 1 -> x2 <= 2, at a point that violates
// the cut and at one that leaves no room, a variable-bound row that is not
// examined, and a row whose >= side may not be used.
#include <gtest/gtest.h>

#include <vector>

#include "mip/cuts/sep_implication_covers.h"
#include "mip/prop/implication_table.h"

namespace {

// Columns: x1 0, x2 1 (continuous in [0, 10]), z1 2, z2 3 (binaries).
struct Rows {
  std::vector<int64_t> begin, end;
  std::vector<int32_t> cols;
  std::vector<double> values, rhs;
  std::vector<char> senses;
  void add(std::vector<int32_t> c, std::vector<double> v, char s, double r) {
    begin.push_back(int64_t(cols.size()));
    cols.insert(cols.end(), c.begin(), c.end());
    values.insert(values.end(), v.begin(), v.end());
    end.push_back(int64_t(cols.size()));
    senses.push_back(s);
    rhs.push_back(r);
  }
};

struct Cut {
  std::vector<int32_t> cols;
  std::vector<double> coefs;
  double rhs;
};

int keep(void *context, int32_t nnz, int32_t *cols, double *coefs, double rhs, int32_t *accepted) {
  static_cast<std::vector<Cut> *>(context)->push_back({{cols, cols + nnz}, {coefs, coefs + nnz}, rhs});
  *accepted = 1;
  return 0;
}

class ImplicationCovers : public ::testing::Test {
 protected:
  ImplicationTable *impls = nullptr;
  const char types[4] = {'C', 'C', 'B', 'B'};
  const double lower[4] = {0, 0, 0, 0}, upper[4] = {10, 10, 1, 1};
  void SetUp() override {
    ASSERT_EQ(impl_table_alloc(&impls, 4, 4, 16, 64, nullptr), 0);
    ASSERT_EQ(impl_add(impls, lower, upper, 2, 0, 'C', 1.0, 'U', 1, 1), 0);  // z1 = 1 -> x1 <= 1
    ASSERT_EQ(impl_add(impls, lower, upper, 3, 1, 'C', 2.0, 'U', 1, 1), 0);  // z2 = 1 -> x2 <= 2
  }
  void TearDown() override { impl_table_free(&impls); }
  std::vector<Cut> separate(const Rows &r, const std::vector<double> &x, const uint8_t *mask = nullptr) {
    ImplCoverRows rows{int32_t(r.senses.size()), r.begin.data(), r.end.data(), r.cols.data(), r.values.data(),
                       r.senses.data(), r.rhs.data(), types, lower, upper, x.data(), mask, 1e-6};
    std::vector<Cut> cuts;
    int32_t count = -1;
    int64_t nz = -1;
    EXPECT_EQ(impl_cover_separate_rows(impls, &rows, 10, 100, keep, &cuts, &count, &nz, nullptr), 0);
    EXPECT_EQ(count, int32_t(cuts.size()));
    return cuts;
  }
};

TEST_F(ImplicationCovers, ExampleRowGivesTheCoverOfBothBinaries) {
  Rows r;
  r.add({0, 1}, {1, 1}, 'G', 5);
  const std::vector<Cut> cuts = separate(r, {3, 2, 0.9, 0.9});
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].cols, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(cuts[0].coefs, (std::vector<double>{1, 1}));
  EXPECT_EQ(cuts[0].rhs, 1.0);  // z1 + z2 <= 1
  // At z1 = z2 = 0.2 the second implication finds no room: no cut.
  EXPECT_TRUE(separate(r, {3, 2, 0.2, 0.2}).empty());
}

TEST_F(ImplicationCovers, RowsThatAreNotExamined) {
  Rows r;
  r.add({0, 2}, {1, -10}, 'L', 0);  // a variable-bound row
  r.add({0, 1}, {1, 1}, 'E', 5);    // its >= side marked unusable below
  const uint8_t mask[2] = {0, 2};
  EXPECT_TRUE(separate(r, {3, 2, 0.9, 0.9}, mask).empty());
}

}  // namespace
