// Every LP-format copy of the Netlib models (written by another tool) reads
// with the sizes of the MPS model.
#include <gtest/gtest.h>

#include <cstring>

#include "file_test_util.h"
#include "fileio/lpread.h"
#include "fileio/rwutil.h"

namespace {

TEST(LpNetlib, AllCopiesHaveTheSizesOfTheirMpsModel) {
  TestEnv t;
  SKIP_WITHOUT_TEST_DATA("netlib/sizes.tsv");
  auto sizes = read_sizes(data_path("netlib/sizes.tsv"));
  std::vector<std::string> names;
  for (const auto &row : sizes) names.push_back(row.first);
  auto lp_copy = [](const std::string &name) { return "netlib-lp/" + name + ".lp.gz"; };
  names = test_data_present(names, lp_copy);
  if (names.empty()) GTEST_SKIP() << test_data_missing("netlib-lp/*.lp.gz");
  for (const std::string &name : names) {
    const SizeRow &sz = sizes.at(name);
    ReadModel m;
    char code;
    std::string path = data_path(lp_copy(name));
    ASSERT_EQ(rw_read_model(t.env, path.c_str(), nullptr, 0, 0, nullptr, &m, &code), 0) << name;
    EXPECT_EQ(code, 'l');
    EXPECT_EQ(m.nrows, sz.rows) << name;
    // The writing tool turned ranged rows into equalities with a column
    // "~r_<k>" each; those columns and their entries are not in the counts.
    int range_cols = 0;
    int64_t nonzero = 0;
    for (int j = 0; j < m.ncols; ++j) {
      bool rc = strncmp(m.colname[j], "~r_", 3) == 0;
      range_cols += rc;
      for (int64_t q = m.matbeg[j]; q < m.matbeg[j + 1]; ++q) nonzero += !rc && m.matval[q] != 0.0;
    }
    if (name == "forplan") {
      // The writing tool mapped distinct names such as M012P1+ and M012P1-
      // to one LP name, so its copy merges columns.
      EXPECT_LT(m.ncols - range_cols, sz.cols);
    } else {
      EXPECT_EQ(m.ncols - range_cols, sz.cols) << name;
      EXPECT_EQ(nonzero, sz.nz) << name;
    }
    readmodel_free(&m);
  }
}

}  // namespace
