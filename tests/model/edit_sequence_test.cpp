// Models built by sequences of edits, in place and through the change cache,
// equal the same models loaded in one whole-model copy, array by array.
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <tuple>

#include "model_fixture.h"

namespace {

// Every array of two flushed problems, compared entry by entry (the matrix as
// a set of (row, value) per column, since layouts differ).
void expect_same(const Problem *a, const Problem *b, const std::string &where) {
  // An ASSERT that fails here leaves only this helper, not the test that called it, so a caller
  // that goes on to more work has to ask HasFatalFailure itself.
  const LpData *x = a->data, *y = b->data;
  // The sizes are fatal checks because every loop below indexes both problems with counts taken
  // from the first.
  ASSERT_EQ(x->nrows, y->nrows) << where;
  ASSERT_EQ(x->ncols, y->ncols) << where;
  ASSERT_EQ(x->ncols_total, y->ncols_total) << where;
  ASSERT_EQ(x->ncols_slack, y->ncols_slack) << where;
  EXPECT_EQ(x->objsense, y->objsense) << where;
  for (int j = 0; j < x->ncols_total; ++j) {
    EXPECT_EQ(x->obj[j], y->obj[j]) << where << " obj " << j;
    EXPECT_EQ(x->lb[j], y->lb[j]) << where << " lb " << j;
    EXPECT_EQ(x->ub[j], y->ub[j]) << where << " ub " << j;
    // A stored zero is an entry too: if one problem keeps (2, 0.0) in a column and the other drops
    // it, the sets differ.
    std::set<std::pair<int, double>> ea, eb;
    for (int64_t k = x->matbeg[j]; k < x->matbeg[j] + x->matcnt[j]; ++k) ea.insert({x->matind[k], x->matval[k]});
    for (int64_t k = y->matbeg[j]; k < y->matbeg[j] + y->matcnt[j]; ++k) eb.insert({y->matind[k], y->matval[k]});
    EXPECT_EQ(ea, eb) << where << " column " << j;
    // Layout rules of the edited problem alone: a column ends right after its last entry, and
    // columns lie in index order without overlap. Gaps between columns are allowed, hence LE and
    // not EQ.
    EXPECT_EQ(x->matend[j], x->matbeg[j] + x->matcnt[j]) << where;
    if (j + 1 < x->ncols_total) { EXPECT_LE(x->matend[j], x->matbeg[j + 1]) << where; }
  }
  for (int i = 0; i < x->nrows; ++i) {
    EXPECT_EQ(x->rhs[i], y->rhs[i]) << where << " rhs " << i;
    EXPECT_EQ(x->sense[i], y->sense[i]) << where << " sense " << i;
    // Only ranged rows have a range value that counts. A row changed from 'R' to another sense may
    // leave an old number behind, so other rows are not compared.
    if (x->sense[i] == 'R') { EXPECT_EQ(x->rngval[i], y->rngval[i]) << where << " range " << i; }
    ASSERT_TRUE(x->rowname && y->rowname) << where;
    EXPECT_STREQ(x->rowname[i], y->rowname[i]) << where << " row name " << i;
  }
  for (int k = 0; k < x->ncols_slack - x->ncols_total; ++k) {
    EXPECT_EQ(x->ineq_rows[k], y->ineq_rows[k]) << where;
    EXPECT_EQ(x->ineq_coef[k], y->ineq_coef[k]) << where;
  }
  // Names stop at ncols, while bounds and coefficients above run to ncols_total, which also takes
  // in the range columns.
  for (int j = 0; j < x->ncols; ++j) EXPECT_STREQ(x->colname[j], y->colname[j]) << where << " column name " << j;
}

// The dense oracle: the same edits applied to plain arrays.
struct Oracle : DenseModel {
  // The row must already be as wide as the matrix, so an edit that adds columns and rows together
  // has to add its columns first.
  void add_row(double r, char s, double range, const std::vector<double> &row, const std::string &name) {
    rhs.push_back(r);
    sense.push_back(s);
    rng.push_back(range);
    a.push_back(row);
    rownames.push_back(name);
  }
  // Bounds are clipped at 1e20 in size, the form in which the model keeps infinite bounds: -1e30
  // becomes -1e20. The column needs one value for each existing row.
  void add_col(double c, double l, double u, const std::vector<double> &col, const std::string &name) {
    obj.push_back(c);
    lb.push_back(l < -1e20 ? -1e20 : l);
    ub.push_back(u > 1e20 ? 1e20 : u);
    for (int i = 0; i < nrows(); ++i) a[i].push_back(col[i]);
    colnames.push_back(name);
  }
  // Later rows move down by one, so a caller deleting several rows goes from the highest index to
  // the lowest; del_col needs the same order.
  void del_row(int i) {
    rhs.erase(rhs.begin() + i);
    sense.erase(sense.begin() + i);
    rng.erase(rng.begin() + i);
    a.erase(a.begin() + i);
    rownames.erase(rownames.begin() + i);
  }
  void del_col(int j) {
    obj.erase(obj.begin() + j);
    lb.erase(lb.begin() + j);
    ub.erase(ub.begin() + j);
    for (auto &row : a) row.erase(row.begin() + j);
    colnames.erase(colnames.begin() + j);
  }
};

}  // namespace

class EditSequenceTest : public ModelTest {
 protected:
  // The checks are EXPECT because ASSERT returns without a value and cannot be used in a function
  // that returns a pointer. The flush merges whatever the load left pending, since expect_same
  // reads the arrays directly.
  Problem *from_oracle(const Oracle &o) {
    Problem *lp = empty("oracle");
    EXPECT_EQ(load(lp, o), 0);
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    return lp;
  }
};

TEST_F(EditSequenceTest, DirectAndCachedAdditionsGiveTheSameModel) {
  Oracle o;
  // Assigning through the base reference fills the whole oracle, as Oracle adds methods but no
  // fields.
  static_cast<DenseModel &>(o) = small_model();
  o.sense[2] = 'L';  // range columns would send added columns to the cache
  Problem *direct = empty("d");
  Problem *cached = empty("c");
  ASSERT_EQ(load(direct, o), 0);
  ASSERT_EQ(load(cached, o), 0);
  ASSERT_EQ(lp_flush_pending(env, direct), 0);
  ASSERT_EQ(lp_flush_pending(env, cached), 0);
  // The same additions; the second problem has an empty column pending in
  // its cache first, so every later addition waits in the cache as well.
  const char *enames[1] = {"e1"};
  double eobj = 2;
  ASSERT_EQ(chg_new_cols(env, direct, 1, &eobj, nullptr, nullptr, nullptr, enames), 0);
  EXPECT_EQ(direct->data->cache->clean, 1);
  ASSERT_EQ(cache_new_cols(env, cached, 1, &eobj, nullptr, nullptr, nullptr, enames), 0);
  // Column n1 takes entries 0 and 1 (row 0: 1.5, row 2: -2) and n2 takes entry 2 (row 1: 7). The
  // end of the last column comes from the count 3 passed with the call.
  int64_t cbeg[2] = {0, 2};
  int32_t cind[3] = {0, 2, 1};
  double cval[3] = {1.5, -2, 7}, cobj[2] = {3, 0}, clb[2] = {0, -1e30}, cub[2] = {9, 1e30};
  const char *cnames[2] = {"n1", "n2"};
  // Columns 0 to 3 are loaded, 4 is e1, 5 is n1 and 6 is n2, so r4 and r5 refer to columns that
  // are still pending in the cached problem. The explicit 0.0 at column 2 looks like a missing
  // entry in the dense oracle.
  int64_t rbeg[2] = {0, 3};
  int32_t rind[5] = {0, 2, 5, 1, 6};
  double rval[5] = {1, 0.0, 2, -1, 4}, rrhs[2] = {5, 6};
  char rsense[2] = {'G', 'L'};
  const char *rnames[2] = {"r4", "r5"};
  for (Problem *lp : {direct, cached}) {
    ASSERT_EQ(chg_add_cols(env, lp, 2, 3, cobj, cbeg, cind, cval, clb, cub, cnames), 0);
    // Shows that the two problems really took different roads; otherwise equal results would prove
    // little.
    EXPECT_EQ(lp->data->cache->clean, lp == direct ? 1 : 0);
    ASSERT_EQ(chg_add_rows(env, lp, 0, 2, 5, rrhs, rsense, rbeg, rind, rval, nullptr, rnames), 0);
  }
  ASSERT_EQ(lp_flush_pending(env, direct), 0);
  ASSERT_EQ(lp_flush_pending(env, cached), 0);
  // Columns go in before rows, so r4 and r5 can be given at their full width of seven. The null
  // bounds passed for e1 mean 0 and 1e20.
  o.add_col(2, 0, 1e20, {0, 0, 0}, "e1");
  o.add_col(3, 0, 9, {1.5, 0, -2}, "n1");
  o.add_col(0, -1e30, 1e30, {0, 7, 0}, "n2");
  o.add_row(5, 'G', 0, {1, 0, 0, 0, 0, 2, 0}, "r4");
  o.add_row(6, 'L', 0, {0, -1, 0, 0, 0, 0, 4}, "r5");
  Problem *loaded = from_oracle(o);
  expect_same(direct, loaded, "direct");
  expect_same(cached, loaded, "cached");
}

TEST_F(EditSequenceTest, RandomEditSequencesMatchTheLoadedModel) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Multiples of 0.5 from -2 to 2 are exact in binary, so the results can be compared with plain
    // equality.
    auto val = [&]() { return static_cast<double>(uni(-4, 4)) / 2; };  // zeros included
    Oracle o;
    static_cast<DenseModel &>(o) = small_model();
    o.lb[3] = -1e20;
    o.ub[1] = 1e20;
    Problem *lp = empty("p");
    ASSERT_EQ(load(lp, o), 0);
    // One counter serves all generated names and never goes back, so a name is not reused within a
    // seed, even after its row or column is deleted.
    int serial = 0;
    for (int step = 0; step < 60; ++step) {
      int op = uni(0, 13);
      // Sizes before the edit. The branches rely on them staying fixed while the oracle grows.
      // Where a guard on them fails, as for a row deletion with m = 1, the step does nothing and
      // st stays 0.
      int m = o.nrows(), n = o.ncols();
      std::string tag = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " +
                        std::to_string(op);
      int st = 0;
      if (op == 0 || op == 1) {  // add rows with coefficients (some with new columns)
        int rc = uni(1, 3), cc = op == 1 ? uni(1, 2) : 0;
        std::vector<int64_t> beg;
        std::vector<int32_t> ind;
        std::vector<double> v, rhs;
        std::vector<char> sense;
        std::vector<std::string> rn, cn;
        std::vector<const char *> rnp, cnp;
        for (int c = 0; c < cc; ++c) cn.push_back("nc" + std::to_string(++serial));
        // The new columns are zero in the m old rows and must exist before add_row receives rows
        // of width n + cc.
        for (int c = 0; c < cc; ++c) o.add_col(0, 0, 1e20, std::vector<double>(m, 0.0), cn[c]);
        for (int r = 0; r < rc; ++r) {
          beg.push_back(static_cast<int64_t>(ind.size()));
          std::vector<double> row(n + cc, 0.0);
          for (int j = 0; j < n + cc; ++j)
            if (uni(0, 2) == 0) {
              double x = val();
              ind.push_back(j);
              v.push_back(x);
              row[j] = x;
            }
          rhs.push_back(val());
          sense.push_back("LGE"[uni(0, 2)]);
          rn.push_back("nr" + std::to_string(++serial));
          o.add_row(rhs.back(), sense.back(), 0, row, rn.back());
        }
        // Pointers are collected only after the last push_back: a growing vector moves its
        // strings, and the characters of a short string move with it.
        for (auto &s : rn) rnp.push_back(s.c_str());
        for (auto &s : cn) cnp.push_back(s.c_str());
        // One padding entry keeps data() from being null when no coefficient was drawn. The count
        // passed below subtracts it, so it is never part of the edit.
        ind.push_back(0);
        v.push_back(0);
        st = chg_add_rows(env, lp, cc, rc, static_cast<int64_t>(ind.size()) - 1, rhs.data(), sense.data(),
                          beg.data(), ind.data(), v.data(), cc ? cnp.data() : nullptr, rnp.data());
      } else if (op == 2) {  // add columns with coefficients
        int cc = uni(1, 3);
        std::vector<int64_t> beg;
        std::vector<int32_t> ind;
        std::vector<double> v, obj, lb, ub;
        std::vector<std::string> cn;
        std::vector<const char *> cnp;
        for (int c = 0; c < cc; ++c) {
          beg.push_back(static_cast<int64_t>(ind.size()));
          std::vector<double> col(m, 0.0);
          for (int i = 0; i < m; ++i)
            if (uni(0, 1) == 0) {
              double x = val();
              ind.push_back(i);
              v.push_back(x);
              col[i] = x;
            }
          obj.push_back(val());
          // The model gets the raw 1e30 sizes and has to clip them itself; the oracle clips its
          // own copy in add_col.
          lb.push_back(uni(0, 3) == 0 ? -1e30 : 0);
          ub.push_back(uni(0, 3) == 0 ? 1e30 : 3);
          cn.push_back("ac" + std::to_string(++serial));
          o.add_col(obj.back(), lb.back(), ub.back(), col, cn.back());
        }
        for (auto &s : cn) cnp.push_back(s.c_str());
        ind.push_back(0);
        v.push_back(0);
        st = chg_add_cols(env, lp, cc, static_cast<int64_t>(ind.size()) - 1, obj.data(), beg.data(), ind.data(),
                          v.data(), lb.data(), ub.data(), cnp.data());
      } else if (op == 3) {  // empty rows, some ranged
        double r = val(), range = val();
        char s = "ELGR"[uni(0, 3)];
        std::string name = "er" + std::to_string(++serial);
        const char *np = name.c_str();
        st = chg_new_rows(env, lp, 1, &r, &s, &range, &np);
        // The call passes a range value whatever the sense, but it counts only for 'R', so the
        // oracle records 0 for the others.
        o.add_row(r, s, s == 'R' ? range : 0, std::vector<double>(n, 0.0), name);
      } else if (op == 4) {  // empty columns
        double c = val();
        std::string name = "ec" + std::to_string(++serial);
        const char *np = name.c_str();
        st = chg_new_cols(env, lp, 1, &c, nullptr, nullptr, nullptr, &np);
        o.add_col(c, 0, 1e20, std::vector<double>(m, 0.0), name);
      } else if (op == 5 && m > 1) {  // delete a range of rows
        // One or two rows, cut off at the last: with m = 3 and f = 2, l can only be 2. With m = 2
        // both rows may go, leaving a model without rows.
        int f = uni(0, m - 1), l = uni(f, std::min(m - 1, f + 1));
        st = chg_del_rows(env, lp, f, l);
        for (int i = l; i >= f; --i) o.del_row(i);
      } else if (op == 6 && n > 1) {  // delete a set of columns
        std::vector<int32_t> del(n);
        for (int j = 0; j < n; ++j) del[j] = uni(0, 4) == 0 ? 1 : 0;
        st = chg_del_setcols(env, lp, del.data());
        // The call rewrites del, and a negative value now marks a deleted column. Reading the
        // result instead of the flags passed in also tests that rewriting.
        for (int j = n - 1; j >= 0; --j)
          if (del[j] < 0) o.del_col(j);
      } else if (op == 7 && m > 0 && n > 0) {  // one coefficient (loaded or pending)
        int i = uni(0, m - 1), j = uni(0, n - 1);
        double x = val();
        st = chg_coef(env, lp, i, j, x);
        o.a[i][j] = x;
      } else if (op == 8 && m > 0 && n > 0) {  // a list of distinct coefficients
        std::set<std::pair<int, int>> seen;
        std::vector<int32_t> ri, ci;
        std::vector<double> v;
        for (int k = 0; k < 5; ++k) {
          int i = uni(0, m - 1), j = uni(0, n - 1);
          // A position drawn twice is skipped, because chg_coeflist refuses a list with
          // duplicates. The list therefore holds one to five entries.
          if (!seen.insert({i, j}).second) continue;
          ri.push_back(i);
          ci.push_back(j);
          v.push_back(val());
          o.a[i][j] = v.back();
        }
        st = chg_coeflist(env, lp, static_cast<int64_t>(ri.size()), ri.data(), ci.data(), v.data());
      } else if (op == 9 && n > 0) {  // bounds
        int32_t j = uni(0, n - 1);
        char kind = "LUB"[uni(0, 2)];
        double x = val();
        st = chg_bds(env, lp, 1, &j, &kind, &x);
        // 'L' sets the lower bound, 'U' the upper and 'B' both. Nothing keeps the lower bound
        // below the upper, so crossed bounds must be stored as given.
        if (kind != 'U') o.lb[j] = x;
        if (kind != 'L') o.ub[j] = x;
      } else if (op == 10 && m > 0) {  // right-hand side and sense
        int32_t i = uni(0, m - 1);
        double r = val();
        char s = "ELG"[uni(0, 2)];
        st = chg_rhs(env, lp, 1, &i, &r);
        // The second call runs only if the first succeeded, so that its status cannot hide an
        // earlier error.
        if (!st) st = chg_sense(env, lp, 1, &i, &s);
        o.rhs[i] = r;
        o.sense[i] = s;
      } else if (op == 11 && n > 0) {  // objective
        int32_t j = uni(0, n - 1);
        double c = val();
        st = chg_obj(env, lp, 1, &j, &c);
        o.obj[j] = c;
      } else if (op == 12 && m > 0 && n > 0) {  // renames
        int32_t i = uni(0, m - 1), j = uni(0, n - 1);
        std::string rname = "rr" + std::to_string(++serial), cname = "rc" + std::to_string(++serial);
        const char *rp = rname.c_str(), *cp = cname.c_str();
        st = chg_rowname(env, lp, 1, &i, &rp);
        if (!st) st = chg_colname(env, lp, 1, &j, &cp);
        o.rownames[i] = rname;
        o.colnames[j] = cname;
      } else if (op == 13) {
        // The oracle does not change, since a merge must not alter the model. Merging at random
        // steps lets later edits meet both merged and pending data.
        st = lp_flush_pending(env, lp);
      }
      ASSERT_EQ(st, 0) << tag;
    }
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    Problem *loaded = from_oracle(o);
    expect_same(lp, loaded, "seed " + std::to_string(seed));
    lp_free(env, &lp);
    lp_free(env, &loaded);
    // Stops the remaining seeds once expect_same has failed fatally; both problems are already
    // freed here.
    if (HasFatalFailure()) return;
  }
}
