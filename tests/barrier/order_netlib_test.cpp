// The orderings on the A·Aᵀ pattern of every Netlib model: every method gives
// a permutation; the factor sizes of our minimum degree and nested
// dissection, counted by CXSparse, are set beside SuiteSparse AMD and METIS
// (the table is printed), and our minimum degree may not exceed SuiteSparse
// AMD's summed fill by more than 25 %. On the smaller models the symbolic
// factorization of the barrier's matrix is checked against the true pattern
// of L.
#include <chrono>
#include <cstdio>

#include "netlib_check.h"
#include "order_fixture.h"

namespace {

// Expects f after barrier_symbolic. The reference is built on the order f->perm holds at that
// point, so both sides number rows by position in the factor and not by node. A failed ASSERT here
// ends this helper alone; the calling test goes on.
void expect_layout_and_pattern(const CholeskyFactor *f, const SymPattern &p) {
  CsMatrix a = cs_from_pattern(p);
  const std::vector<std::vector<int>> truth = cs_factor_pattern(a.a, std::vector<int32_t>(f->perm, f->perm + f->dim));
  double nnz = 0;
  // snode[first] is the last column of the supernode starting at first, so the next one starts
  // right after it. The assertion below also keeps the loop advancing.
  for (int first = 0; first < f->dim; first = f->snode[first] + 1) {
    ASSERT_GE(f->snode[first], first);
    std::set<int> expect;
    for (int j = first; j <= f->snode[first]; ++j) {
      nnz += f->col_count[j];
      // Columns of a supernode share one row list, each starting one entry later. For columns 4 to
      // 6, column 6 begins at col_rows[4] + 2, which skips rows 4 and 5 above its diagonal.
      ASSERT_EQ(f->col_rows[j], f->col_rows[first] + (j - first));
      expect.insert(j);
      // The union is needed because a supernode may join columns with different patterns; a row
      // present in one of them must be in the shared list.
      expect.insert(truth[j].begin(), truth[j].end());
    }
    const std::set<int> got(f->col_rows[first], f->col_rows[first] + f->col_count[first]);
    ASSERT_EQ(got, expect) << "supernode at " << first;
  }
  EXPECT_EQ(static_cast<double>(f->nnz), nnz);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

using OrderNetlibTest = OrderEnvTest;

TEST_F(OrderNetlibTest, FillOfTheOrderingsOnEveryModel) {
  const std::vector<NetlibModel> models = netlib_models();
  if (models.size() < 10) GTEST_SKIP() << "the Netlib models are not in " << test_data_dir();
  struct Row {
    std::string name;
    int m;
    double amd, nd, ss_amd, metis, t_amd, t_nd, t_ss, t_metis;
  };
  std::vector<Row> rows;
  for (const NetlibModel &model : models) {
    int st = 0;
    Problem *lp = ZRVcreateprob(env, &st, model.name.c_str());
    ASSERT_EQ(ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr), 0) << model.name;
    LpArrays arr;
    ASSERT_EQ(lp_arrays_read(env, lp, &arr), 0);
    ZRVfreeprob(env, &lp);
    std::vector<std::vector<int>> cols(arr.cols);
    for (int j = 0; j < arr.cols; ++j) cols[j].assign(arr.ind.begin() + arr.beg[j], arr.ind.begin() + arr.beg[j + 1]);
    HandBarrier hb(arr.rows, cols);
    // A column with rows {0, 2, 5} contributes the edges 0-2, 0-5 and 2-5; the diagonal and
    // repeated pairs are dropped.
    const SymPattern aat = hb.product();
    CsMatrix a = cs_from_pattern(aat);
    Row row{model.name, arr.rows, 0, 0, 0, 0, 0, 0, 0, 0};
    // All four methods must give a permutation, but only 1 and 3 enter the table. Each gets a new
    // factor, so no ordering starts from the results of another.
    for (int method = 0; method <= 3; ++method) {
      CholeskyFactor *f = nullptr;
      ASSERT_EQ(bar_factor_create(env, &f, arr.rows, arr.rows, 0, 1), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARORDER, method), 0);
      const auto t0 = std::chrono::steady_clock::now();
      ASSERT_EQ(barrier_order(env, &hb.lp, f, nullptr), 0) << model.name;
      const double t = seconds_since(t0);
      const std::vector<int32_t> perm(f->perm, f->perm + arr.rows);
      EXPECT_TRUE(is_permutation_of(perm, arr.rows)) << model.name << " method " << method;
      if (method == 1) {
        row.amd = cs_factor_nnz(a.a, perm);
        row.t_amd = t;
      } else if (method == 3) {
        row.nd = cs_factor_nnz(a.a, perm);
        row.t_nd = t;
      }
      // The limit bounds the cost: the reference does a full numeric factorization and stores
      // every column of L.
      if (method == 1 && arr.rows <= 1000) {
        const BarrierPatternSource src{&hb.lp, f, nullptr};
        ASSERT_EQ(barrier_symbolic(env, f, nullptr, arr.rows, arr.rows, ORDER_KIND_BARRIER, 0, f->perm, f->iperm,
                                   &src),
                  0);
        expect_layout_and_pattern(f, aat);
      }
      bar_factor_free(&f, nullptr);
    }
    // The references start from the finished A·Aᵀ pattern, while barrier_order is given the matrix
    // by columns, so the times do not cover equal work.
    auto t0 = std::chrono::steady_clock::now();
    const std::vector<int32_t> ss = suitesparse_amd(aat);
    row.t_ss = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    const std::vector<int32_t> me = metis_nd(aat);
    row.t_metis = seconds_since(t0);
    row.ss_amd = cs_factor_nnz(a.a, ss);
    row.metis = cs_factor_nnz(a.a, me);
    rows.push_back(row);
  }
  Row sum{"(sum)", 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::printf("%-10s %6s %12s %12s %12s %12s %8s %8s %8s %8s\n", "model", "rows", "AMD", "ND", "SS-AMD", "METIS",
              "t-AMD", "t-ND", "t-SS", "t-METIS");
  for (const Row &r : rows) {
    std::printf("%-10s %6d %12.0f %12.0f %12.0f %12.0f %8.3f %8.3f %8.3f %8.3f\n", r.name.c_str(), r.m, r.amd, r.nd,
                r.ss_amd, r.metis, r.t_amd, r.t_nd, r.t_ss, r.t_metis);
    sum.amd += r.amd;
    sum.nd += r.nd;
    sum.ss_amd += r.ss_amd;
    sum.metis += r.metis;
    sum.t_amd += r.t_amd;
    sum.t_nd += r.t_nd;
    sum.t_ss += r.t_ss;
    sum.t_metis += r.t_metis;
  }
  std::printf("%-10s %6s %12.0f %12.0f %12.0f %12.0f %8.3f %8.3f %8.3f %8.3f\n", "(sum)", "", sum.amd, sum.nd,
              sum.ss_amd, sum.metis, sum.t_amd, sum.t_nd, sum.t_ss, sum.t_metis);
  // Only the sums are bounded, so one model may go over: 100 against 60 and 1000 against 1000
  // pass, as 1100 <= 1.25 * 1060 = 1325.
  EXPECT_LE(sum.amd, 1.25 * sum.ss_amd);
}

}  // namespace
