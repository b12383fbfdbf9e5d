// Random small pure-binary models for the clique tests: packing,
// partitioning and complemented rows plus one knapsack row that cuts points
// away; the row cliques go into a table, and every feasible 0/1 point is
// listed by enumeration.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mip/cuts/clique_detection.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/row_classes.h"
#include "mip/run/solve_record.h"
#include "runtime/core.h"
#include "zarno.h"

namespace cliquetest {

struct BinaryModel {
  int n = 0, m = 0;
  std::vector<std::vector<double>> a;
  std::vector<char> sense;
  std::vector<double> rhs;
  std::vector<double> knap;
  double cap = 0;
  std::vector<std::vector<int>> feasible;

  // Up to max_n binaries (at least 4) and 2 to 7 rows.
  void make(std::mt19937 &rng, int max_n = 12) {
    n = 4 + static_cast<int>(rng() % static_cast<unsigned>(max_n - 3));
    m = 2 + static_cast<int>(rng() % 6);
    a.assign(m, std::vector<double>(n, 0.0));
    sense.assign(m, 'L');
    rhs.assign(m, 0.0);
    for (int i = 0; i < m; ++i) {
      int neg = 0;
      for (int j = 0; j < n; ++j) {
        const unsigned r = rng() % 6;
        if (r == 0) a[i][j] = 1.0;
        else if (r == 1 && i % 2) a[i][j] = -1.0, ++neg;
      }
      const unsigned form = rng() % 4;
      sense[i] = form == 0 ? 'E' : form == 1 ? 'G' : 'L';
      rhs[i] = 1.0 - neg;  // packing or partitioning after complementing the -1 columns
      if (sense[i] == 'G') {  // the packing row negated
        for (int j = 0; j < n; ++j) a[i][j] = -a[i][j];
        rhs[i] = -rhs[i];
      }
    }
    knap.assign(n, 0.0);
    for (int j = 0; j < n; ++j) knap[j] = static_cast<double>(rng() % 5);
    cap = static_cast<double>(2 + rng() % 6);
    feasible.clear();
    for (uint32_t bits = 0; bits < (1u << n); ++bits) {
      std::vector<int> x(n);
      for (int j = 0; j < n; ++j) x[j] = (bits >> j) & 1;
      bool ok = true;
      for (int i = 0; i < m && ok; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) s += a[i][j] * x[j];
        ok = sense[i] == 'L' ? s <= rhs[i] + 1e-9 : sense[i] == 'G' ? s >= rhs[i] - 1e-9 : std::abs(s - rhs[i]) < 1e-9;
      }
      double k = 0;
      for (int j = 0; j < n; ++j) k += knap[j] * x[j];
      if (ok && k <= cap) feasible.push_back(x);
    }
  }

  // The cliques of the rows of clique shape, and the knapsack's conflicting
  // pairs (two entries whose sum exceeds the capacity).
  void add_cliques(CliqueTable *t, const double *lb, const double *ub) const {
    std::vector<int64_t> begin{0};
    std::vector<int32_t> index, classes;
    std::vector<double> value;
    for (int i = 0; i < m; ++i) {
      int64_t bin = 0, pos = 0, neg = 0;
      for (int j = 0; j < n; ++j) {
        if (a[i][j] == 0.0) continue;
        index.push_back(j), value.push_back(a[i][j]);
        ++bin, pos += a[i][j] == 1.0, neg += a[i][j] == -1.0;
      }
      begin.push_back(static_cast<int64_t>(index.size()));
      classes.push_back(mipdata_row_class_of(sense[i], rhs[i], bin, pos, neg, 0));
    }
    ASSERT_EQ(clique_rows_add(t, m, classes.data(), begin.data(), index.data(), value.data(), lb, ub, nullptr), 0);
    for (int j = 0; j < n; ++j)
      for (int q = j + 1; q < n; ++q)
        if (knap[j] + knap[q] > cap && knap[j] <= cap && knap[q] <= cap) {
          const int32_t pair[2] = {j + 1, q + 1};
          ASSERT_EQ(clique_table_add(t, 2, pair, CLIQUE_KIND_KNAPSACK, nullptr, nullptr), 0);
        }
  }
};

// The solve record of a model read through the interface, as the root
// holds it before its clique work: root bounds from the column bounds, the
// row classes and the clique table of the rows. Null (with a failure
// recorded) when a step fails; released with mipdata_solve_record_free.
inline MipSolveRecord *model_clique_record(ZRVENVptr env, ZRVLPptr lp) {
  const int32_t n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  int st = -1;
  MipSolveRecord *rec = mipdata_solve_record_create(env, lp, &st);
  EXPECT_EQ(st, 0);
  if (!rec) return nullptr;
  rec->glob_lb = static_cast<double *>(mem_alloc(sizeof(double) * (n + m)));
  rec->glob_ub = static_cast<double *>(mem_alloc(sizeof(double) * (n + m)));
  const bool ok = rec->glob_lb && rec->glob_ub && ZRVgetlb(env, lp, rec->glob_lb, 0, n - 1) == 0 &&
                  ZRVgetub(env, lp, rec->glob_ub, 0, n - 1) == 0 && mipdata_row_class_build(env, lp, rec) == 0 &&
                  clique_table_build(env, lp, rec, nullptr) == 0;
  EXPECT_TRUE(ok);
  if (!ok) mipdata_solve_record_free(env, &rec);
  return rec;
}

}  // namespace cliquetest
