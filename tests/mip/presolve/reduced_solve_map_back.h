// The check shared by the MIPLIB runs through the presolve: the reduced
// problem, solved with presolve off on one thread and mapped back through the
// record, gives a point feasible on the original data at the published
// optimum.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

// Columns and rows the reduced problem kept: 0 x 0 when presolve removed
// everything, -1 when its copy could not be made.
struct ReducedSize {
  int cols = -1, rows = -1;
};

// Solves red (the reduced problem of lp's presolve record, null when nothing
// is left) and checks the mapped-back point on md, the original data, at opt.
inline ReducedSize solve_reduced_and_map_back(ZRVENVptr env, ZRVLPptr lp, ZRVLPptr red, const ModelData &md,
                                              double opt, const std::string &name, const std::string &errors) {
  ReducedSize r;
  std::vector<double> x(static_cast<size_t>(md.n)), rx(1, 0.0);
  if (red) {
    r.cols = ZRVgetnumcols(env, red);
    r.rows = ZRVgetnumrows(env, red);
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, red, &st);
    EXPECT_EQ(st, 0);
    if (!copy) return r;
    ParamRunScope off(env);
    off.set(kParamPreind, 0);
    off.set(kParamThreads, 1);
    EXPECT_EQ(ZRVmipopt(env, copy), 0) << name << errors;
    const int stat = ZRVgetstat(env, copy);
    EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << name << " " << stat;
    rx.assign(static_cast<size_t>(std::max(r.cols, 1)), 0.0);
    if (r.cols > 0) EXPECT_EQ(ZRVgetx(env, copy, rx.data(), 0, r.cols - 1), 0);
    ZRVfreeprob(env, &copy);
  } else {
    r.cols = r.rows = 0;
  }
  EXPECT_EQ(ZRVuncrushx(env, lp, x.data(), rx.data()), 0) << name;
  double obj = 0;
  EXPECT_LE(md.violation(x, &obj), 1e-6) << name;
  EXPECT_NEAR(obj, opt, 1e-6 * std::max(1.0, std::fabs(opt))) << name;
  return r;
}
