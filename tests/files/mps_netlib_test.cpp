// Every public Netlib model reads with the published sizes; the four that
// need fixed-column parsing fail with a line-numbered error and their
// free-format copies read.
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>

#include "file_test_util.h"

namespace {

TEST(MpsNetlib, AllModelsHaveTheirSizes) {
  TestEnv t;
  auto sizes = read_sizes(data_path("netlib/sizes.tsv"));
  ASSERT_GT(sizes.size(), 60u);
  const std::set<std::string> fixed_only = {"blend", "forplan", "gfrd-pnc", "sierra"};
  int checked = 0;
  for (const auto &[name, sz] : sizes) {
    std::string text = read_gz(data_path("netlib/" + name + ".mps.gz"));
    ASSERT_FALSE(text.empty()) << name;
    ReadModel m;
    int st = read_mps_text(t.env, text, &m);
    if (fixed_only.count(name)) {
      EXPECT_LT(st, 0) << name << ": must fail with a printed, line-numbered error";
      EXPECT_EQ(m.obj, nullptr);
      text = read_gz(data_path("netlib-free/" + name + ".mps.gz"));
      st = read_mps_text(t.env, text, &m);
    }
    ASSERT_EQ(st, 0) << name;
    EXPECT_EQ(m.nrows, sz.rows) << name;
    EXPECT_EQ(m.ncols, sz.cols) << name;
    // The published counts leave out explicit zero coefficients (standgub
    // has one); the reader keeps every entry the file lists.
    int64_t cnt = 0, nonzero = 0;
    for (int j = 0; j < m.ncols; ++j) {
      cnt += m.matcnt[j];
      for (int64_t q = m.matbeg[j]; q < m.matbeg[j + 1]; ++q) nonzero += m.matval[q] != 0.0;
    }
    EXPECT_EQ(cnt, m.matbeg[m.ncols]) << name;
    EXPECT_EQ(nonzero, sz.nz) << name;
    readmodel_free(&m);
    ++checked;
  }
  EXPECT_EQ(checked, int(sizes.size()));
}

}  // namespace
