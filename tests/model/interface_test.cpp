// Model editing through the exported interface.
#include <gtest/gtest.h>

#include <cstring>

#include "model/cache.h"
#include "model/edit.h"
#include "zarno.h"

namespace {
// Scans the matcnt[j] entries of column j from matbeg[j]; an entry stored as zero and an absent
// one both give 0.0. It reads lp->data directly, so pending edits must be completed first, as the
// test does.
double coef_of(const Problem *lp, int i, int j) {
  const LpData *d = lp->data;
  for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
    if (d->matind[k] == i) return d->matval[k];
  return 0.0;
}
}  // namespace

TEST(ModelInterface, EditingThroughTheExportedFunctions) {
  int st = -1;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  Problem *lp = lp_create_named(env, &st, "api");
  ASSERT_NE(lp, nullptr);

  // The matrix goes in by columns through beg and cnt: column 0 holds 1 in row 0 and 2 in row 1,
  // column 1 holds 3 in row 1, column 2 holds 4 in row 0.
  double obj[3] = {1, 2, 3}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 1e30}, rhs[2] = {4, 5}, rng[2] = {0, 2};
  char sense[2] = {'L', 'R'};
  int beg[3] = {0, 2, 3}, cnt[3] = {2, 1, 1}, ind[4] = {0, 1, 1, 0};
  double val[4] = {1, 2, 3, 4};
  char n0[] = "a", n1[] = "b", n2[] = "c", r0[] = "r0", r1[] = "r1";
  char *cn[3] = {n0, n1, n2}, *rn[2] = {r0, r1};
  ASSERT_EQ(ZRVcopylpwnames(env, lp, 3, 2, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, cn, rn), 0);
  EXPECT_EQ(ZRVcopylp(env, lp, -1, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 1003);
  EXPECT_EQ(ZRVcompletelp(env, lp), 0);
  EXPECT_EQ(lp->data->ncols_total, 4);
  EXPECT_STREQ(lp->data->colname[2], "c");

  int ri[2] = {0, 2};
  double rv[2] = {5, 6}, rr[1] = {9};
  char rs[1] = {'G'};
  // Rows through the core until the row of ZRVaddrows is generated.
  int64_t rb64[1] = {0};
  EXPECT_EQ(chg_add_rows(env, lp, 0, 1, 2, rr, rs, rb64, ri, rv, nullptr, nullptr), 0);
  int cb[1] = {0}, ci[1] = {2};
  double cv[1] = {7}, co[1] = {1}, cl[1] = {0}, cu[1] = {1};
  // The new column 3 has its one entry, 7, in row 2, so that row must have been added first. It is
  // passed without a name and ends up as "x1".
  EXPECT_EQ(ZRVaddcols(env, lp, 1, 1, co, cb, ci, cv, cl, cu, nullptr), 0);
  EXPECT_EQ(ZRVchgcoef(env, lp, 1, 0, -8), 0);
  EXPECT_EQ(ZRVchgcoef(env, lp, -1, -2, 1), 1211);
  EXPECT_EQ(ZRVchgbds(env, lp, 0, nullptr, nullptr, nullptr), 1004);
  int j = 1;
  char k = 'U';
  double v = 4;
  EXPECT_EQ(ZRVchgbds(env, lp, 1, &j, &k, &v), 0);
  j = 17;
  EXPECT_EQ(ZRVchgbds(env, lp, 1, &j, &k, &v), 1201);
  // The range 2 to 9 runs past the last column, 3. Nothing of it is deleted, as the later count of
  // four columns shows.
  EXPECT_EQ(ZRVdelcols(env, lp, 2, 9), 1200);
  EXPECT_EQ(ZRVcompletelp(env, lp), 0);
  EXPECT_EQ(lp->data->nrows, 3);
  EXPECT_EQ(lp->data->ncols, 4);
  EXPECT_EQ(coef_of(lp, 2, 0), 5.0);
  EXPECT_EQ(coef_of(lp, 2, 3), 7.0);
  EXPECT_EQ(coef_of(lp, 1, 0), -8.0);
  EXPECT_EQ(lp->data->ub[1], 4.0);
  EXPECT_STREQ(lp->data->colname[3], "x1");

  // Only the value 1 marks a row for deletion; the 2 does not. On return the array holds -1 for
  // the deleted row and the new index for a kept one, so old row 2 becomes 1.
  int flags[3] = {1, 0, 2};
  EXPECT_EQ(ZRVdelsetrows(env, lp, flags), 0);
  EXPECT_EQ(flags[0], -1);
  EXPECT_EQ(flags[2], 1);
  // Two rows are left by now, so row 5 in the second triple is out of range although the first
  // triple is valid.
  int rows[2] = {0, 5}, cols[2] = {0, 0};
  double vals[2] = {1, 1};
  EXPECT_EQ(ZRVEcacheNewNZsByNZ(env, lp, 2, rows, cols, vals), 1203);
  EXPECT_EQ(ZRVchgobjsen(env, lp, 1), 0);
  EXPECT_EQ(lp->data->objsense, 1);
  EXPECT_EQ(ZRVchgobjoffset(env, lp, 2.5), 0);
  EXPECT_EQ(lp->data->objoffset, 2.5);
  char newname[] = "renamed";
  char *nn[1] = {newname};
  int idx = 0;
  EXPECT_EQ(ZRVchgrowname(env, lp, 1, &idx, nn), 0);
  EXPECT_STREQ(lp->data->rowname[0], "renamed");
  EXPECT_EQ(ZRVdelnames(env, lp), 0);
  EXPECT_EQ(ZRVchgcoef(env, nullptr, 0, 0, 1), 1009);

  // A null handle is accepted as nothing to free, while a null pointer to the handle is an error.
  ZRVLPptr gone = nullptr;
  EXPECT_EQ(ZRVfreeprob(env, &gone), 0);
  EXPECT_EQ(ZRVfreeprob(env, nullptr), 1004);
  EXPECT_EQ(ZRVfreeprob(env, &lp), 0);
  EXPECT_EQ(lp, nullptr);
  EXPECT_EQ(ZRVcloseZARNO(&env), 0);
}
