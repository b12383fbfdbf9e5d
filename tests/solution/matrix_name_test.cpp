// Matrix and name queries: the surplus protocol of columns, rows and names,
// rows as the transpose of the columns on every Netlib model, names in the
// interface encoding.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "solution/query.h"
#include "solution/soln_fixture.h"
#include "netlib_check.h"

namespace {

// 4 rows x 3 columns, 7 entries; row 2 is empty.
//   c0: rows 0, 1, 3   c1: rows 0, 3   c2: rows 1, 3
Problem *seven_nz(SolnTest *t, Environment *env) {
  int st;
  Problem *lp = ZRVcreateprob(env, &st, "seven");
  double obj[3] = {0, 0, 0}, rhs[4] = {1, 1, 1, 1}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1};
  char sense[4] = {'L', 'L', 'L', 'L'};
  int beg[3] = {0, 3, 5}, cnt[3] = {3, 2, 2}, ind[7] = {0, 1, 3, 0, 3, 1, 3};
  double val[7] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(ZRVcopylp(env, lp, 3, 4, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  (void)t;
  return lp;
}

TEST_F(SolnTest, ColumnsWithTheSurplusProtocol) {
  Problem *lp = seven_nz(this, env);
  int nz = -1, beg[3] = {9, 9, 9}, ind[7], surplus = 1;
  double val[7];
  // Space 0 asks for the size: silent 1207, starts 0.
  EXPECT_EQ(ZRVgetcols(env, lp, &nz, beg, ind, val, 0, &surplus, 0, 2), 1207);
  EXPECT_EQ(surplus, -7);
  EXPECT_EQ(nz, 0);
  EXPECT_EQ(beg[2], 0);
  EXPECT_EQ(errors, "");
  // Space 5: starts complete, the first 5 entries, printed 1207.
  EXPECT_EQ(ZRVgetcols(env, lp, &nz, beg, ind, val, 5, &surplus, 0, 2), 1207);
  EXPECT_EQ(nz, 5);
  EXPECT_EQ(surplus, -2);
  EXPECT_EQ(beg[1], 3);
  EXPECT_EQ(beg[2], 5);
  EXPECT_EQ(ind[4], 3);
  EXPECT_EQ(val[4], 5);
  EXPECT_NE(errors.find("1207"), std::string::npos);
  // Enough space.
  EXPECT_EQ(ZRVgetcols(env, lp, &nz, beg, ind, val, 7, &surplus, 1, 2), 0);
  EXPECT_EQ(nz, 4);
  EXPECT_EQ(surplus, 3);
  EXPECT_EQ(beg[1], 2);
  EXPECT_EQ(val[3], 7);
  // Range line naming the export, 1200; negative space 1003.
  errors.clear();
  EXPECT_EQ(ZRVgetcols(env, lp, &nz, beg, ind, val, 7, &surplus, 0, 3), 1200);
  EXPECT_NE(errors.find("ZRVgetcols: 'end' value 3 is greater than 2"), std::string::npos) << errors;
  EXPECT_EQ(ZRVgetcols(env, lp, &nz, beg, ind, val, -1, &surplus, 0, 2), 1003);
  EXPECT_EQ(ZRVgetcols(env, lp, &nz, beg, nullptr, val, 7, &surplus, 0, 2), 1004);
}

TEST_F(SolnTest, RowsWithTheSurplusProtocol) {
  Problem *lp = seven_nz(this, env);
  int nz = -1, beg[4], ind[7], surplus = 1;
  double val[7];
  for (int &i : ind) i = -5;
  EXPECT_EQ(ZRVgetrows(env, lp, &nz, beg, ind, val, 0, &surplus, 0, 3), 1207);
  EXPECT_EQ(surplus, -7);
  EXPECT_EQ(errors, "");
  // Too little space: the starts, but no entry written.
  EXPECT_EQ(ZRVgetrows(env, lp, &nz, beg, ind, val, 5, &surplus, 0, 3), 1207);
  EXPECT_EQ(nz, 5);
  EXPECT_EQ(surplus, -2);
  for (int i : ind) EXPECT_EQ(i, -5);
  EXPECT_EQ(beg[3], 4);
  // Enough: row 2 is empty, its start equals row 3's.
  EXPECT_EQ(ZRVgetrows(env, lp, &nz, beg, ind, val, 7, &surplus, 0, 3), 0);
  EXPECT_EQ(nz, 7);
  const int want_beg[4] = {0, 2, 4, 4}, want_ind[7] = {0, 1, 0, 2, 0, 1, 2};
  const double want_val[7] = {1, 4, 2, 6, 3, 5, 7};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(beg[r], want_beg[r]) << r;
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(ind[k], want_ind[k]) << k;
    EXPECT_EQ(val[k], want_val[k]) << k;
  }
  // A single row.
  EXPECT_EQ(ZRVgetrows(env, lp, &nz, beg, ind, val, 7, &surplus, 3, 3), 0);
  EXPECT_EQ(nz, 3);
  EXPECT_EQ(beg[0], 0);
  EXPECT_EQ(ind[2], 2);
  EXPECT_EQ(val[2], 7);
  EXPECT_EQ(ZRVgetrows(env, lp, &nz, beg, ind, val, 0, &surplus, 3, 3), 1207);
  EXPECT_EQ(surplus, -3);
}

// Every Netlib model: the rows (all at once and one at a time) are the
// transpose of the columns.
TEST_F(SolnTest, NetlibRowsAreTheTransposeOfTheColumns) {
  const std::vector<NetlibModel> models = netlib_models();
  if (models.empty()) GTEST_SKIP() << test_data_missing("netlib/optima.tsv");
  int checked = 0;
  for (const NetlibModel &model : models) {
    const std::string &name = model.name;
    int st;
    Problem *lp = ZRVcreateprob(env, &st, name.c_str());
    ASSERT_EQ(ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr), 0) << name;
    const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
    int nz, surplus;
    ASSERT_EQ(ZRVgetcols(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1), 1207) << name;
    const int total = -surplus;
    std::vector<int> cbeg(size_t(n) + 1), cind(size_t(total) + 1), rbeg(size_t(m) + 1), rind(size_t(total) + 1);
    std::vector<double> cval(size_t(total) + 1), rval(size_t(total) + 1);
    ASSERT_EQ(ZRVgetcols(env, lp, &nz, cbeg.data(), cind.data(), cval.data(), total, &surplus, 0, n - 1), 0);
    ASSERT_EQ(ZRVgetrows(env, lp, &nz, rbeg.data(), rind.data(), rval.data(), total, &surplus, 0, m - 1), 0);
    ASSERT_EQ(nz, total) << name;
    cbeg[size_t(n)] = rbeg[size_t(m)] = total;
    // The transpose of the columns by counting sort: columns ascending in each row.
    std::vector<int> tbeg(size_t(m) + 1, 0), tind(size_t(total) + 1);
    std::vector<double> tval(size_t(total) + 1);
    for (int k = 0; k < total; ++k) ++tbeg[size_t(cind[size_t(k)]) + 1];
    for (int r = 0; r < m; ++r) tbeg[size_t(r) + 1] += tbeg[size_t(r)];
    std::vector<int> fill(tbeg.begin(), tbeg.end() - 1);
    for (int j = 0; j < n; ++j)
      for (int k = cbeg[size_t(j)]; k < cbeg[size_t(j) + 1]; ++k) {
        int at = fill[size_t(cind[size_t(k)])]++;
        tind[size_t(at)] = j;
        tval[size_t(at)] = cval[size_t(k)];
      }
    EXPECT_TRUE(std::equal(tbeg.begin(), tbeg.end(), rbeg.begin())) << name;
    EXPECT_TRUE(std::equal(tind.begin(), tind.begin() + total, rind.begin())) << name;
    EXPECT_TRUE(std::equal(tval.begin(), tval.begin() + total, rval.begin())) << name;
    // Single rows (the first ones of a large model).
    int one_beg;
    for (int r = 0; r < std::min(m, 40); ++r) {
      const int len = tbeg[size_t(r) + 1] - tbeg[size_t(r)];
      ASSERT_EQ(ZRVgetrows(env, lp, &nz, &one_beg, rind.data(), rval.data(), total, &surplus, r, r), 0);
      ASSERT_EQ(nz, len) << name << " row " << r;
      EXPECT_TRUE(std::equal(rind.begin(), rind.begin() + len, tind.begin() + tbeg[size_t(r)])) << name << r;
      EXPECT_TRUE(std::equal(rval.begin(), rval.begin() + len, tval.begin() + tbeg[size_t(r)])) << name << r;
    }
    ZRVfreeprob(env, &lp);
    ++checked;
  }
  EXPECT_EQ(checked, int(models.size()));
}

// Columns named "x1" and "x10".
Problem *two_names(Environment *env) {
  int st;
  Problem *lp = ZRVcreateprob(env, &st, "names");
  const char *names[2] = {"x1", "x10"};
  EXPECT_EQ(ZRVnewcols(env, lp, 2, nullptr, nullptr, nullptr, nullptr, const_cast<char **>(names)), 0);
  return lp;
}

TEST_F(SolnTest, NamesInAStoreTooShortForAll) {
  Problem *lp = two_names(env);
  // The core fills what fits, back to back.
  char *ptr[2] = {nullptr, nullptr};
  char store[8];
  std::memset(store, '#', sizeof store);
  int64_t surplus = 0;
  EXPECT_EQ(query_get_colname(env, lp, ptr, store, 5, &surplus, 0, 1), 1207);
  EXPECT_EQ(surplus, -2);
  EXPECT_EQ(ptr[0], store);
  EXPECT_EQ(ptr[1], store + 3);
  EXPECT_EQ(std::string(store, 5), std::string("x1\0x1", 5));
  EXPECT_EQ(store[5], '#');

  // The exported function: surplus in the interface encoding, size 0 silent.
  int isur = 0;
  EXPECT_EQ(ZRVgetcolname(env, lp, ptr, store, 5, &isur, 0, 1), 1207);
  EXPECT_EQ(isur, -2);
  EXPECT_NE(errors.find("1207"), std::string::npos);
  errors.clear();
  EXPECT_EQ(ZRVgetcolname(env, lp, ptr, store, 0, &isur, 0, 1), 1207);
  EXPECT_EQ(isur, -(7 + 20));  // one byte per character here, 10 extra per name
  EXPECT_EQ(errors, "");
  EXPECT_EQ(ZRVgetcolname(env, lp, ptr, store, 8, &isur, 0, 1), 0);
  EXPECT_EQ(isur, 1);
  EXPECT_STREQ(ptr[1], "x10");
  EXPECT_EQ(ZRVgetcolname(env, lp, nullptr, store, 8, &isur, 0, 1), 1004);
  EXPECT_EQ(ZRVgetcolname(env, lp, ptr, store, -1, &isur, 0, 1), 1003);
  EXPECT_EQ(ZRVgetcolname(env, lp, ptr, store, 8, &isur, 0, 2000000000), 1200);
}

TEST_F(SolnTest, NamesInAUtf16Interface) {
  Problem *lp = two_names(env);
  ASSERT_EQ(ZRVsetstrparam(env, 1130, "UTF-16LE"), 0);
  char *ptr[2];
  char store[32];
  int sur = 0;
  EXPECT_EQ(ZRVgetcolname(env, lp, ptr, store, 5, &sur, 0, 1), 1207);
  EXPECT_EQ(sur, 5 - 14);  // "x1" and "x10" with two-byte units and terminators
  EXPECT_EQ(ZRVgetcolname(env, lp, ptr, store, 14, &sur, 0, 1), 0);
  EXPECT_EQ(sur, 0);
  EXPECT_EQ(ptr[1], store + 6);
  EXPECT_EQ(std::string(ptr[1], 8), std::string("x\0" "1\0" "0\0\0\0", 8));
  // Looked up by a name in the interface encoding.
  int index = -1;
  EXPECT_EQ(ZRVgetcolindex(env, lp, ptr[1], &index), 0);
  EXPECT_EQ(index, 1);
  char buf[16];
  EXPECT_EQ(ZRVgetprobname(env, lp, buf, 16, &sur), 0);
  EXPECT_EQ(std::string(buf, 12), std::string("n\0a\0m\0e\0s\0\0\0", 12));
}

TEST_F(SolnTest, NameLookupAndSingleNames) {
  int st;
  Problem *lp = ZRVcreateprob(env, &st, "prob");
  int index = -1;
  // No column names yet.
  EXPECT_EQ(ZRVgetcolindex(env, lp, "a", &index), 1219);
  EXPECT_NE(errors.find("1219"), std::string::npos);
  const char *names[3] = {"a", "b", "a"};
  ASSERT_EQ(ZRVnewcols(env, lp, 3, nullptr, nullptr, nullptr, nullptr, const_cast<char **>(names)), 0);
  errors.clear();
  EXPECT_EQ(ZRVgetcolindex(env, lp, "a", &index), 0);
  EXPECT_EQ(index, 0);  // the smaller of two equal names
  EXPECT_EQ(ZRVgetcolindex(env, lp, "zz", &index), 1210);
  EXPECT_EQ(errors, "");  // not printed
  EXPECT_EQ(ZRVgetcolindex(env, lp, nullptr, &index), 1004);

  char buf[8];
  int sur = 0;
  EXPECT_EQ(ZRVgetobjname(env, lp, buf, 0, &sur), 1219);  // no objective name, even for a size query
  errors.clear();
  EXPECT_EQ(ZRVgetprobname(env, lp, buf, 0, &sur), 1207);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(ZRVgetprobname(env, lp, buf, 4, &sur), 1207);  // one byte short
  EXPECT_EQ(sur, -1);
  EXPECT_NE(errors.find("1207"), std::string::npos);
  EXPECT_EQ(ZRVgetprobname(env, lp, buf, 5, &sur), 0);
  EXPECT_STREQ(buf, "prob");
  EXPECT_EQ(ZRVgetprobname(env, lp, buf, -3, &sur), 1003);
}

}  // namespace
