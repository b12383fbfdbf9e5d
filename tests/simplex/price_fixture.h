// A problem set up the way a simplex run leaves it for pricing: a random
// sparse model with every row sense, its slack columns, a simplex state with
// column marks and counts, a solution record with statuses and a basis
// header, and (on request) the factor of that basis. The dense reference
// products are computed from the column-wise matrix.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "model/problem.h"
#include "model/problem.h"
#include "runtime/env.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/common/records.h"

namespace pricefix {

struct ModelShape {
  int rows = 12;
  int cols = 30;
  int per_col = 3;       // entries per column (at most rows)
  const char *senses = "LGER";  // cycled over the rows
  unsigned seed = 7;
};

class PricingProblem : public ::testing::Test {
 protected:
  Environment *env = nullptr;
  Problem *lp = nullptr;
  std::mt19937 rng{12345};

  void SetUp() override {
    int st = 0;
    env = env_open(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    if (lp) lp_free(env, &lp);
    env_close(&env);
  }
  TickCounter *ticks() { return lp_ticks(env); }
  LpData *d() { return lp->data; }
  int m() { return lp->data->nrows; }
  int n() { return lp->data->ncols_total; }
  int N() { return lp->data->ncols_slack; }
  int32_t *status() { return lp->solution->status_all; }
  int32_t *marks() { return lp->simplex->col_ints; }

  // Loads a model; columns get per_col entries in random rows with values in
  // [-3, 3] (some exactly 1); bounds boxed so every status is possible.
  void make(const ModelShape &s) {
    rng.seed(s.seed);
    int st = -1;
    lp = lp_create_named(env, &st, "price");
    ASSERT_EQ(st, 0);
    std::vector<double> obj(s.cols), lb(s.cols, 0.0), ub(s.cols, 4.0), rhs(s.rows, 1.0), rng_v(s.rows, 2.0);
    std::vector<char> sense(s.rows);
    std::vector<int64_t> beg;
    std::vector<int32_t> cnt, ind;
    std::vector<double> val;
    std::uniform_real_distribution<double> u(-3, 3);
    for (int i = 0; i < s.rows; i++) sense[i] = s.senses[i % strlen(s.senses)];
    for (int j = 0; j < s.cols; j++) {
      obj[j] = std::round(u(rng) * 4) / 4;
      beg.push_back((int64_t)ind.size());
      std::vector<int> rows(s.rows);
      for (int i = 0; i < s.rows; i++) rows[i] = i;
      std::shuffle(rows.begin(), rows.end(), rng);
      rows.resize(std::min(s.per_col, s.rows));
      std::sort(rows.begin(), rows.end());
      for (int i : rows) {
        double a = (rng() % 4 == 0) ? 1.0 : std::round(u(rng) * 8) / 8;
        if (a == 0) a = 0.5;
        ind.push_back(i);
        val.push_back(a);
      }
      cnt.push_back((int32_t)(ind.size() - beg.back()));
    }
    ind.push_back(0);
    val.push_back(0);
    ASSERT_EQ(chg_copylp(env, lp, s.cols, s.rows, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                         ind.data(), val.data(), lb.data(), ub.data(), rng_v.data(), nullptr, nullptr),
              0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_simplex_state_init(lp, 4, 0.01), 0);
    ASSERT_EQ(lp_solution_init(lp, 2, ticks()), 0);
    slack_basis();
    count_unfixed();
  }

  // Non-fixed entry count of the simplex state, from the marks.
  void count_unfixed() {
    int64_t nz = N() - n();
    int fixed = 0;
    for (int j = 0; j < n(); j++) {
      if (marks()[j] == 2)
        fixed++;
      else
        nz += d()->matcnt[j];
    }
    lp->simplex->nz_unfixed = nz;
    lp->simplex->n_fixed = fixed;
    lp->simplex->state_flag = 1;
  }

  // Slacks basic where a row has one, else a structural column of the row
  // (the factorization repairs what that leaves singular); every other
  // column at its lower bound.
  void slack_basis() {
    for (int j = 0; j < N(); j++) status()[j] = 0;
    std::vector<int> slack_of(m(), -1);
    for (int j = n(); j < N(); j++) slack_of[d()->ineq_rows[j - n()]] = j;
    std::vector<char> used(n(), 0);
    for (int i = 0; i < m(); i++) {
      int v = slack_of[i];
      for (int j = 0; v < 0 && j < n(); j++)
        for (int64_t p = d()->matbeg[j]; !used[j] && p < d()->matbeg[j] + d()->matcnt[j]; p++)
          if (d()->matind[p] == i) v = j;
      ASSERT_GE(v, 0) << "row " << i << " has no column for the basis";
      if (v < n()) used[v] = 1;
      lp->solution->head[i] = v;
      status()[v] = 1;
    }
  }

  // Factors the basis of the solution record (installing the pricing hooks
  // in the view when asked); the view's sizes go back into the problem.
  int factor(bool hooks = false, LuProblem *keep = nullptr) {
    LuProblem view;
    EXPECT_EQ(lu_problem_view(lp, &view), 0);
    view.header = lp->solution->head;
    view.status = status();
    view.column_marks = marks();
    if (hooks) price_install_factor_hooks(lp, &view);
    double u = 0.01;
    int st = lu_factor_basis(&view, &u, 0, nullptr, 1e-11);
    lu_problem_view_store(lp, &view);
    if (keep) *keep = view;
    return st;
  }

  // The first nonbasic column from j on.
  int first_nonbasic(int j = 0) {
    while (j < N() && status()[j] == 1) j++;
    return j;
  }

  // Column j of [A | S] as (row, value) pairs.
  std::vector<std::pair<int, double>> col(int j) {
    std::vector<std::pair<int, double>> c;
    if (j < n()) {
      for (int64_t p = d()->matbeg[j]; p < d()->matbeg[j] + d()->matcnt[j]; p++)
        c.push_back({d()->matind[p], d()->matval[p]});
    } else {
      c.push_back({d()->ineq_rows[j - n()], d()->ineq_coef[j - n()]});
    }
    return c;
  }

  // The pivot row as the products define it: -(rho' a_j), negated at the
  // upper bound; 0 for basic and fixed columns.
  std::vector<double> dense_pivot_row(const std::vector<double> &rho) {
    std::vector<double> r(N(), 0.0);
    for (int j = 0; j < N(); j++) {
      if (status()[j] == 1 || (j < n() && marks()[j] == 2)) continue;
      double s = 0;
      for (auto [i, a] : col(j)) s += rho[i] * a;
      r[j] = status()[j] == 2 ? s : -s;
    }
    return r;
  }
};

// A dense vector over n entries and its packed form.
struct Packed {
  std::vector<int32_t> idx;
  std::vector<double> val;
  PackedSparseVector v{};
  explicit Packed(const std::vector<double> &dense) {
    for (int i = 0; i < (int)dense.size(); i++)
      if (dense[i] != 0) idx.push_back(i), val.push_back(dense[i]);
    idx.push_back(0);
    val.push_back(0);
    v.count = (int32_t)idx.size() - 1;
    v.indices = idx.data();
    v.values = val.data();
  }
};

// A dense work vector with its own storage.
struct Work {
  std::vector<int32_t> pattern;
  std::vector<double> values;
  DenseWorkVector v{};
  explicit Work(int dim) : pattern(dim + 1), values(dim + 1, 0.0) {
    v.dim = dim;
    v.count = 0;
    v.pattern = pattern.data();
    v.values = values.data();
  }
  // The pattern lists every non-zero once and nothing else is non-zero.
  void expect_consistent() const {
    std::vector<int> seen(v.dim, 0);
    for (int k = 0; k < v.count; k++) {
      ASSERT_GE(v.pattern[k], 0);
      ASSERT_LT(v.pattern[k], v.dim);
      EXPECT_EQ(seen[v.pattern[k]]++, 0) << "listed twice: " << v.pattern[k];
    }
    for (int j = 0; j < v.dim; j++) {
      if (!seen[j]) {
        EXPECT_EQ(v.values[j], 0.0) << "unlisted non-zero at " << j;
      }
    }
  }
};

}  // namespace pricefix
