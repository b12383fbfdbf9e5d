// Every public Netlib model reads with the published sizes, the four
// written for fixed-column parsing among them: forplan's names hold blanks,
// blend's right-hand sides and sierra's and gfrd-pnc's bounds leave out
// their set names.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <map>

#include "file_test_util.h"
#include "fileio/rwutil.h"
#include "zarno.h"

namespace {

TEST(MpsNetlib, AllModelsHaveTheirSizes) {
  TestEnv t;
  SKIP_WITHOUT_TEST_DATA("netlib/sizes.tsv");
  auto sizes = read_sizes(data_path("netlib/sizes.tsv"));
  ASSERT_FALSE(sizes.empty());
  int checked = 0;
  for (const auto &[name, sz] : sizes) {
    // Read by name: the type comes from the suffix, gzip from the content.
    ReadModel m;
    char code;
    t.clear();
    std::string path = data_path("netlib/" + name + ".mps.gz");
    int st = rw_read_model(t.env, path.c_str(), nullptr, 0, 0, nullptr, &m, &code);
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


// The four originals read as their authors meant: solved from the fixed-
// column files, they reach the published optima.
TEST(MpsNetlib, FixedColumnOriginalsReachThePublishedOptima) {
  SKIP_WITHOUT_TEST_DATA("netlib/optima.tsv");
  std::map<std::string, double> optima = test_data_optima("netlib");
  for (const char *name : {"blend", "forplan", "gfrd-pnc", "sierra"})
    SKIP_WITHOUT_TEST_DATA(std::string("netlib/") + name + ".mps.gz");
  for (const char *name : {"blend", "forplan", "gfrd-pnc", "sierra"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(optima.count(name), 1u);
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ASSERT_NE(env, nullptr);
    ZRVLPptr lp = ZRVcreateprob(env, &st, name);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(std::string("netlib/") + name + ".mps.gz").c_str(), nullptr), 0);
    ASSERT_EQ(ZRVlpopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, optima[name], 1e-6 * (1.0 + std::fabs(optima[name])));
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
}

}  // namespace
