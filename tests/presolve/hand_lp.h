// A hand-made working problem for the unit tests of single reductions: a
// presolve record filled from a few rows given as (column, value) lists,
// with both matrix copies, activity bounds and a record pool, attached to a
// problem object so that reductions taking a problem reach it. The record is
// detached and released by the fixture itself.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/problem.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/driver/presolve.h"
#include "zarno.h"

// Builds a small presolve record from dense bound and objective vectors and sparse row lists, so a
// test can run one reduction on it and look at the result. The constructor packs the rows first,
// counts entries per column on the way, and derives the column copy from those rows, so both
// copies hold the same non-zeros. Tests then change the record through `pd` or `lp`, which share
// it, and read it back with `row`, `activity` and `records`. The destructor unhooks the record
// from the problem before freeing either.
struct HandRow {
  char sense;
  double rhs;
  std::vector<std::pair<int, double>> entries;
};

struct HandLp {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  PresolveData *pd = nullptr;

  // Columns with bounds and objective; rows; room for extra non-zeros.
  HandLp(const std::vector<double> &lb, const std::vector<double> &ub, const std::vector<double> &obj,
         const std::vector<HandRow> &rows, int64_t spare = 8) {
    int st = 0;
    env = ZRVopenZARNO(&st);
    lp = ZRVcreateprob(env, &st, "hand");
    ZRVsetintparam(env, 1043, 0);
    // The column count comes from `lb` alone: `ub` and `obj` must be at least as long, and each
    // column index in a row must be below it, as nothing here checks.
    const int32_t m = (int32_t)rows.size(), n = (int32_t)lb.size();
    int64_t nz = 0;
    for (const HandRow &r : rows) nz += (int64_t)r.entries.size();
    pd = static_cast<PresolveData *>(mem_calloc(1, sizeof(PresolveData)));
    pd->row_count = pd->row_capacity = m;
    pd->col_count = pd->col_capacity = n;
    pd->nnz = nz;
    // Rows and columns are packed without gaps, so the spare slots lie together behind the last
    // entry of each copy.
    pd->nnz_capacity = nz + spare;
    pd->obj_sense = 1;
    pd->feas_tol = 1e-6;
    pd->opt_tol = 1e-6;
    pd->ratio_tol = 0.05;
    pd->growth_limit = 1e9;
    pd->agg_fill = 10;
    pd->agg_row_sort = 1;
    pd->dual_mode = -1;
    pd->method = 1;
    pd->orig_col_count = pd->orig_struct_cols = n;
    // At least one element is allocated, so a problem without rows or columns still gets real
    // arrays; the zeroed memory also gives the counters below their start value.
    auto arr = [](auto **p, int64_t k) { *p = static_cast<std::remove_pointer_t<decltype(p)>>(mem_calloc(k > 0 ? k : 1, sizeof(**p))); };
    arr(&pd->col_beg, n + 1);
    arr(&pd->col_end, n);
    arr(&pd->col_len, n);
    arr(&pd->col_ind, pd->nnz_capacity);
    arr(&pd->col_val, pd->nnz_capacity);
    arr(&pd->col_lb, n);
    arr(&pd->col_ub, n);
    arr(&pd->col_obj, n);
    arr(&pd->col_status, n);
    arr(&pd->col_active, n);
    arr(&pd->row_rhs, m);
    arr(&pd->row_sense, m);
    arr(&pd->row_status, m);
    arr(&pd->row_beg, m + 1);
    arr(&pd->row_end, m);
    arr(&pd->row_ind, pd->nnz_capacity);
    arr(&pd->row_val, pd->nnz_capacity);
    arr(&pd->row_active, m);
    arr(&pd->row_max_act, m);
    arr(&pd->row_min_act, m);
    arr(&pd->row_max_inf, m);
    arr(&pd->row_min_inf, m);
    for (int32_t j = 0; j < n; j++) {
      pd->col_lb[j] = lb[j];
      pd->col_ub[j] = ub[j];
      pd->col_obj[j] = obj[j];
    }
    // These are aliases, not copies: a reduction that writes `col_lb` or `col_ub` in place changes
    // the original bounds too, and the destructor must free each array once only.
    pd->orig_lb = pd->col_lb;
    pd->orig_ub = pd->col_ub;
    int64_t at = 0;
    for (int32_t i = 0; i < m; i++) {
      pd->row_beg[i] = at;
      pd->row_sense[i] = rows[i].sense;
      pd->row_rhs[i] = rows[i].rhs;
      auto e = rows[i].entries;
      // Sorts a copy by column, so tests may list entries in any order; a column given twice stays
      // as two entries.
      std::sort(e.begin(), e.end());
      for (auto &[c, v] : e) {
        pd->row_ind[at] = c;
        pd->row_val[at++] = v;
        pd->col_active[c]++;
      }
      pd->row_end[i] = at;
      pd->row_active[i] = (int32_t)e.size();
    }
    pd->row_beg[m] = at;
    at = 0;
    for (int32_t j = 0; j < n; j++) {
      pd->col_beg[j] = at;
      // `col_end` starts equal to `col_beg` and serves as the write cursor of the next loop, which
      // leaves it one past the column's last entry. With rows {(0,1), (1,2)} and {(1,3)} the
      // counts are 1 and 2, `col_beg` is 0, 1, 3 and `col_end` finishes as 1, 3.
      pd->col_end[j] = at;
      at += pd->col_active[j];
      pd->col_len[j] = pd->col_active[j];
    }
    pd->col_beg[n] = at;
    // Going through the rows in order leaves each column's entries in ascending row index.
    for (int32_t i = 0; i < m; i++)
      for (int64_t p = pd->row_beg[i]; p < pd->row_end[i]; p++) {
        int32_t c = pd->row_ind[p];
        pd->col_ind[pd->col_end[c]] = i;
        pd->col_val[pd->col_end[c]++] = pd->row_val[p];
      }
    presolve_reset_row_activity(pd, tick_default_counter());
    // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(presolve_pool_create(pd, m, n, nz, 0.1), 0);
    lp->presolve = pd;
  }
  HandLp(const HandLp &) = delete;
  HandLp &operator=(const HandLp &) = delete;
  ~HandLp() {
    lp->presolve = nullptr;
    presolve_pool_release(pd);
    // `orig_lb` and `orig_ub` are left out because they alias listed arrays. The last entries,
    // from `col_growth` on, are not allocated by the constructor and stay null unless code under
    // test sets them.
    for (void **p : {(void **)&pd->col_beg, (void **)&pd->col_end, (void **)&pd->col_len, (void **)&pd->col_ind,
                     (void **)&pd->col_val, (void **)&pd->col_lb, (void **)&pd->col_ub, (void **)&pd->col_obj,
                     (void **)&pd->col_status, (void **)&pd->col_active, (void **)&pd->row_rhs,
                     (void **)&pd->row_sense, (void **)&pd->row_status, (void **)&pd->row_beg, (void **)&pd->row_end,
                     (void **)&pd->row_ind, (void **)&pd->row_val, (void **)&pd->row_active, (void **)&pd->row_max_act,
                     (void **)&pd->row_min_act, (void **)&pd->row_max_inf, (void **)&pd->row_min_inf,
                     (void **)&pd->col_growth, (void **)&pd->row_dual_lb, (void **)&pd->row_dual_ub,
                     (void **)&pd->col_name, (void **)&pd->col_name_pool, (void **)&pd->row_name,
                     (void **)&pd->row_name_pool})
      mem_free_ptr(p);
    mem_free(&pd);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }

  // The kept entries of row i as (column, value), in stored order.
  std::vector<std::pair<int, double>> row(int32_t i) const {
    std::vector<std::pair<int, double>> out;
    // A negative count marks a removed row, which reads as empty whatever its slots still hold.
    if (pd->row_active[i] < 0) return out;
    for (int64_t p = pd->row_beg[i]; p < pd->row_end[i]; p++)
      if (pd->col_active[pd->row_ind[p]] > 0) out.push_back({pd->row_ind[p], pd->row_val[p]});
    return out;
  }
  // Activity of row i at x over its kept entries.
  double activity(int32_t i, const std::vector<double> &x) const {
    double s = 0;
    // Entries of columns no longer active add nothing, so a fixed column's share is not included
    // here.
    for (auto &[c, v] : row(i)) s += v * x[c];
    return s;
  }
  // The records on the main stack, newest first.
  std::vector<const PostsolveRecord *> records() const {
    std::vector<const PostsolveRecord *> out;
    for (const PostsolveRecord *r = pd->postsolve_stack; r; r = r->next) out.push_back(r);
    return out;
  }
};
