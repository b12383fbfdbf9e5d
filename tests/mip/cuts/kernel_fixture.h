// A small MIP for the cut kernel's tests, its solve record after the
// search set-up with typed slacks, and kernels loaded on it.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../mip_fixture.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/run/row_copy.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"

// Columns: x0 C [0,3], x1 C [1,4], x2 I [0,5], x3 I [0,5], x4 C [0,inf).
// Model rows:
//   0: x0 + 2 x1 <= 10        slack ub 10 - 0 - 2 = 8
//   1: x2 + x3 <= 10          integral: typed slack, floored ub
//   2: x0 + x4 >= 1           x4 unbounded above: slack ub stays 1e20
//   3: 2 <= x0 + x1 <= 5      ranged: 'G' at 2, slack ub min(7 - 2, 3) = 3
//   4: x0 - x1 = 0
class KernelFixture : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  std::vector<CutKernelWork *> kernels;
  std::vector<double> point;

  void TearDown() override {
    for (CutKernelWork *&k : kernels) cut_kernel_free(&k);
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  void row(const std::vector<std::pair<int, double>> &terms, char sense, double rhs, double range = 0) {
    add_row(terms, sense, rhs, range);
  }
  void setup() {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    mip_slack_classify(lp, rec, nullptr);
  }
  CutKernelWork *load(int own, Problem *node_lp = nullptr, int expect = 0) {
    if (!node_lp) node_lp = lp;
    CutKernelWork *k = nullptr;
    EXPECT_EQ(cut_kernel_create(&k, lp, node_lp, rec, own, own), 0);
    if (!k) return nullptr;
    kernels.push_back(k);
    k->load_point = point.data();
    EXPECT_EQ(cut_kernel_load(env, k, lp, node_lp, rec, nullptr), expect);
    return k;
  }
  // The point of the loaded model's LP relaxation, solved on a copy.
  std::vector<double> relaxation_point() {
    const int n = ZRVgetnumcols(env, lp);
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    std::vector<double> x(n);
    EXPECT_EQ(ZRVchgprobtype(env, copy, 0), 0);
    EXPECT_EQ(ZRVlpopt(env, copy), 0);
    EXPECT_EQ(ZRVgetx(env, copy, x.data(), 0, n - 1), 0);
    ZRVfreeprob(env, &copy);
    return x;
  }
  // An optimal solution of the loaded MIP model (solved on a copy), its
  // value checked against the published optimum of the named model.
  std::vector<double> optimum(const std::string &name) {
    const int n = ZRVgetnumcols(env, lp);
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    std::vector<double> x(n);
    double z = NAN;
    EXPECT_EQ(ZRVmipopt(env, copy), 0);
    EXPECT_EQ(ZRVgetobjval(env, copy, &z), 0);
    const double published = miplib3_optimum(name);
    EXPECT_NEAR(z, published, 1e-6 * (1 + std::fabs(published)));
    EXPECT_EQ(ZRVgetx(env, copy, x.data(), 0, n - 1), 0);
    ZRVfreeprob(env, &copy);
    return x;
  }
  static std::vector<std::pair<int, double>> entries(const CutKernelWork *k, int i) {
    std::vector<std::pair<int, double>> out;
    for (int64_t p = k->row_begin[i]; p < k->row_end[i]; ++p) out.emplace_back(k->col_index[p], k->value[p]);
    return out;
  }
};

class KernelLoadTest : public KernelFixture {
 protected:
  void SetUp() override {
    KernelFixture::SetUp();
    point = {1, 2, 1, 2, 0};
    std::vector<double> lb{0, 1, 0, 0, 0}, ub{3, 4, 5, 5, 1e20}, obj{1, 1, 1, 1, 1};
    char types[] = "CCIIC";
    ASSERT_EQ(ZRVnewcols(env, lp, 5, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
    row({{0, 1}, {1, 2}}, 'L', 10);
    row({{2, 1}, {3, 1}}, 'L', 10);
    row({{0, 1}, {4, 1}}, 'G', 1);
    row({{0, 1}, {1, 1}}, 'R', 2, 3);
    row({{0, 1}, {1, -1}}, 'E', 0);
  }
};

