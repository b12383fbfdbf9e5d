// Root processing: the big-M pattern and switching the automatic cut
// families off for one run without touching the user's parameters.
#include <gtest/gtest.h>

#include <vector>

#include "../mip_fixture.h"
#include "mip/search/root/root_processing.h"
#include "mip/run/solve_record.h"
#include "runtime/params.h"

namespace {

// A generated big-M root: n binaries y_i (fractional, basic), continuous
// x_i in [0, 1000] and w_i, one extra continuous s; tight rows
// 1000 y_i - x_i <= 0 (binary-continuous pairs), x_i + w_i = 0.5 and
// s + x_0 = 0.5 (continuous-only with a fractional right-hand side).
struct BigMRoot {
  int32_t n;
  std::vector<char> ctype, sense, basic, tight;
  std::vector<double> lb, ub, rhs, val;
  std::vector<int64_t> beg;
  std::vector<int32_t> cnt, ind;
  double ratio = 1000, frac_rhs = 0.5;
  char first_kind = 'B';

  explicit BigMRoot(int32_t count) : n(count) {}
  MipBigMInput build() {
    const int32_t cols = 3 * n + 1, rows = 2 * n + 1;
    ctype.assign(cols, 'C');
    for (int32_t i = 0; i < n; ++i) ctype[i] = first_kind;
    lb.assign(cols, 0.0);
    ub.assign(cols, 1000.0);
    for (int32_t i = 0; i < n; ++i) ub[i] = 1;
    sense.assign(rows, 'E');
    rhs.assign(rows, frac_rhs);
    for (int32_t i = 0; i < n; ++i) sense[i] = 'L', rhs[i] = 0;
    basic.assign(cols, 1);
    tight.assign(rows, 1);
    beg.clear(), cnt.clear(), ind.clear(), val.clear();
    auto col = [&](std::initializer_list<std::pair<int32_t, double>> e) {
      beg.push_back(int64_t(ind.size()));
      cnt.push_back(int32_t(e.size()));
      for (auto [r, v] : e) ind.push_back(r), val.push_back(v);
    };
    for (int32_t i = 0; i < n; ++i) col({{i, ratio}});                          // y_i
    col({{0, -1}, {n, 1}, {2 * n, 1}});                                          // x_0
    for (int32_t i = 1; i < n; ++i) col({{i, -1}, {n + i, 1}});                  // x_i
    for (int32_t i = 0; i < n; ++i) col({{n + i, 1}});                           // w_i
    col({{2 * n, 1}});                                                           // s
    return {cols, rows, ctype.data(), lb.data(), ub.data(), beg.data(), cnt.data(), ind.data(), val.data(),
            sense.data(), rhs.data(), basic.data(), tight.data(), n};
  }
};

int32_t detect(BigMRoot &r) {
  const MipBigMInput in = r.build();
  int32_t found = -1;
  EXPECT_EQ(mip_root_bigm_detect(&in, &found), 0);
  return found;
}

}  // namespace

TEST(RootBigM, PatternAndItsNearMisses) {
  {
    BigMRoot r(600);
    EXPECT_EQ(detect(r), 1) << "the generated big-M root";
  }
  {
    BigMRoot r(500);
    EXPECT_EQ(detect(r), 0) << "500 fractional binaries are not over 500";
  }
  {
    BigMRoot r(600);
    r.ratio = 999;
    EXPECT_EQ(detect(r), 0) << "coefficient ratio below 1000";
  }
  {
    BigMRoot r(600);
    r.frac_rhs = 2.0;
    EXPECT_EQ(detect(r), 0) << "integral right-hand sides";
  }
  {
    BigMRoot r(600);
    r.first_kind = 'I';
    EXPECT_EQ(detect(r), 0) << "a general integer column";
  }
  {
    BigMRoot r(600);
    MipBigMInput in = r.build();
    r.tight.assign(r.tight.size(), 0);
    for (int32_t i = 0; i < r.n; ++i) r.tight[i] = 1;  // only the pair rows: too few tight rows
    int32_t found = -1;
    EXPECT_EQ(mip_root_bigm_detect(&in, &found), 0);
    EXPECT_EQ(found, 0);
  }
}

class RootFamilies : public MipTest {};

// The switch lives in the run's solve record: the user's parameters read
// as before, the automatic levels and their run-summary copies are -1, and
// a family the user set keeps its level.
TEST_F(RootFamilies, AutomaticFamiliesOffInTheRunOnly) {
  add_cols(2);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  int st = -1;
  lp->mip->solve = mipdata_solve_record_create(env, lp, &st);
  ASSERT_NE(lp->mip->solve, nullptr);
  MipSolveRecord *solve = lp->mip->solve;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FLOWCOVERS, 2), 0);
  mipdata_cut_levels_from_params(env, &solve->cut);
  ASSERT_EQ(solve->cut.covers, 0);

  mip_root_automatic_families_off(env, solve);

  EXPECT_EQ(kParamCovers.get(env), 0);
  EXPECT_EQ(kParamMircuts.get(env), 0);
  EXPECT_EQ(kParamCliques.get(env), 0);
  EXPECT_EQ(kParamFraccuts.get(env), 0);
  EXPECT_EQ(kParamFlowcovers.get(env), 2);
  EXPECT_EQ(solve->cut.covers, -1);
  EXPECT_EQ(solve->cut.mir, -1);
  EXPECT_EQ(solve->cut.gomory, -1);
  EXPECT_EQ(solve->cut.zero_half, -1);
  EXPECT_EQ(solve->cut.flow_covers, 2);
  EXPECT_EQ(solve->summary.cut_settings[1], -1);  // covers
  EXPECT_EQ(solve->summary.cut_settings[5], 2);   // flow covers
}

TEST_F(RootFamilies, GomoryWithPassesStaysAutomatic) {
  add_cols(1);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  lp->mip->solve = mipdata_solve_record_create(env, lp, nullptr);
  ASSERT_NE(lp->mip->solve, nullptr);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_FRACPASS, 3), 0);
  mip_root_automatic_families_off(env, lp->mip->solve);
  EXPECT_EQ(lp->mip->solve->summary.cut_settings[9], 0);
  EXPECT_EQ(lp->mip->solve->summary.cut_settings[1], -1);
  EXPECT_EQ(kParamFracpass.get(env), 3);
}
