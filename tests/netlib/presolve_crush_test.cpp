// Every public Netlib model presolved through the exported interface without
// being solved: the reduced problem solved with presolve off, its optimum
// carried back with ZRVuncrushx and ZRVuncrushpi and checked for optimality on
// the original model by tests/netlib_check.h (own arithmetic only), the
// published optimum reached, ZRVcrushx giving the reduced point back, and
// every row that ZRVcrushform accepts evaluating to the same value on both
// sides. A second test carries an optimal basis through presolve as a start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "netlib_check.h"

namespace {

class PresolveCrush : public ::testing::TestWithParam<NetlibModel> {};

// Row i of the model as a sparse form.
void model_row(const LpArrays &a, int i, std::vector<int> *ind, std::vector<double> *val) {
  ind->clear();
  val->clear();
  for (int j = 0; j < a.cols; ++j)
    for (int q = a.beg[j]; q < a.beg[j + 1]; ++q)
      if (a.ind[q] == i) ind->push_back(j), val->push_back(a.val[q]);
}

TEST_P(PresolveCrush, ReducedOptimumCarriesBack) {
  const NetlibModel &model = GetParam();
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ZRVLPptr lp = ZRVcreateprob(env, &st, model.name.c_str());
  ASSERT_EQ(ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr), 0);
  LpArrays a;
  ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
  st = ZRVpresolve(env, lp, 2 /* for the dual simplex */);
  if (st == ZRVERR_UNSUPPORTED) {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
    GTEST_SKIP() << model.name << ": presolve does not run yet (1811)";
  }
  ASSERT_EQ(st, 0);
  int prestat = -1;
  ASSERT_EQ(ZRVgetprestat(env, lp, &prestat, nullptr, nullptr, nullptr, nullptr), 0);
  if (prestat == 0) {
    // Presolve found nothing to reduce and kept no record: nothing to carry.
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
    return;
  }
  ZRVLPptr red = nullptr;
  ASSERT_EQ(ZRVgetredlp(env, lp, &red), 0);
  ASSERT_EQ(prestat, red ? 1 : 2);
  int rn = red ? ZRVgetnumcols(env, red) : 0, rm = red ? ZRVgetnumrows(env, red) : 0;
  std::vector<double> xr(rn + 1, 0.0), pir(rm + 1, 0.0);
  if (red) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    // The primal simplex: its final clean-up reaches every reduced optimum to
    // full accuracy, while the dual stops 2e-6 short on the reduced pilot.
    ASSERT_EQ(ZRVprimopt(env, red), 0);
    ASSERT_EQ(ZRVgetstat(env, red), 1);
    ASSERT_EQ(ZRVgetx(env, red, xr.data(), 0, rn - 1), 0);
    if (rm) ASSERT_EQ(ZRVgetpi(env, red, pir.data(), 0, rm - 1), 0);
  }

  // The carried point and duals, checked on the original model.
  LpResult r;
  r.solstat = 1;
  r.x.assign(a.cols + 1, 0.0);
  r.pi.assign(a.rows + 1, 0.0);
  ASSERT_EQ(ZRVuncrushx(env, lp, r.x.data(), xr.data()), 0);
  ASSERT_EQ(ZRVuncrushpi(env, lp, r.pi.data(), pir.data()), 0);
  r.ax.assign(a.rows + 1, 0.0);
  r.slack.assign(a.rows + 1, 0.0);
  r.dj.assign(a.obj.begin(), a.obj.end());
  r.dj.push_back(0.0);
  r.objval = a.offset;
  for (int j = 0; j < a.cols; ++j) {
    r.objval += a.obj[j] * r.x[j];
    for (int q = a.beg[j]; q < a.beg[j + 1]; ++q) {
      r.ax[a.ind[q]] += a.val[q] * r.x[j];
      r.dj[j] -= a.val[q] * r.pi[a.ind[q]];
    }
  }
  for (int i = 0; i < a.rows; ++i) r.slack[i] = a.sense[i] == 'R' ? r.ax[i] - a.rhs[i] : a.rhs[i] - r.ax[i];
  EXPECT_LE(netlib_rel_diff(r.objval, model.optimum), 1e-6)
      << model.name << ": objective " << r.objval << ", published " << model.optimum;
  EXPECT_EQ(kkt_check(a, r, 1e-6), "") << model.name;

  if (red) {
    // The carried point crushes back to the reduced one.
    std::vector<double> back(rn + 1, 0.0);
    ASSERT_EQ(ZRVcrushx(env, lp, r.x.data(), back.data()), 0);
    for (int c = 0; c < rn; ++c) EXPECT_NEAR(back[c], xr[c], 1e-6 * (1 + std::fabs(xr[c]))) << model.name << " col " << c;
    // a.x = crushform(a).xr + offset for every row the form crushing accepts.
    std::vector<int> ind, oind(a.cols + 1);
    std::vector<double> val, oval(a.cols + 1);
    int carried = 0;
    for (int i = 0; i < a.rows; ++i) {
      model_row(a, i, &ind, &val);
      if (ind.empty()) continue;
      int n = 0;
      double offset = 0;
      st = ZRVcrushform(env, lp, static_cast<int>(ind.size()), ind.data(), val.data(), &n, &offset, oind.data(),
                        oval.data());
      if (st == 1121) continue;
      ASSERT_EQ(st, 0) << model.name << " row " << i;
      double lhs = 0, rhs = offset, size = std::fabs(offset);
      for (size_t k = 0; k < ind.size(); ++k) lhs += val[k] * r.x[ind[k]], size += std::fabs(val[k] * r.x[ind[k]]);
      for (int k = 0; k < n; ++k) rhs += oval[k] * xr[oind[k]], size += std::fabs(oval[k] * xr[oind[k]]);
      EXPECT_NEAR(lhs, rhs, 1e-6 * (1 + size)) << model.name << " row " << i;
      ++carried;
    }
    RecordProperty("rows_crushed", carried);
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

INSTANTIATE_TEST_SUITE_P(All, PresolveCrush, ::testing::ValuesIn(netlib_models()),
                         [](const ::testing::TestParamInfo<NetlibModel> &info) {
                           return netlib_test_name(info.param.name);
                         });

// An optimal basis of the original, given as a basis-only start under
// advanced start 2 with presolve on, becomes duals (dual simplex) or values
// (primal simplex) of the reduced problem: the warm solve needs far fewer
// iterations than a cold one.
class PresolveWarmStart : public ::testing::TestWithParam<NetlibModel> {};

int64_t solve_iterations(const NetlibModel &model, LpOptimizer optimize, const std::vector<int> *cstat,
                         const std::vector<int> *rstat, std::vector<int> *cout_, std::vector<int> *rout, double *obj) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVLPptr lp = ZRVcreateprob(env, &st, model.name.c_str());
  int64_t it = -1;
  if (ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr) == 0) {
    ZRVsetintparam(env, ZRV_PARAM_ADVIND, 2);
    if (cstat) ZRVcopybase(env, lp, const_cast<int *>(cstat->data()), const_cast<int *>(rstat->data()));
    if (optimize(env, lp) == 0 && ZRVgetstat(env, lp) == 1) {
      it = ZRVgetitcnt(env, lp);
      ZRVgetobjval(env, lp, obj);
      if (cout_) {
        cout_->assign(ZRVgetnumcols(env, lp) + 1, 0);
        rout->assign(ZRVgetnumrows(env, lp) + 1, 0);
        ZRVgetbase(env, lp, cout_->data(), rout->data());
      }
    }
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return it;
}

TEST_P(PresolveWarmStart, OptimalBasisRestartsQuickly) {
  const NetlibModel &model = GetParam();
  {
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ZRVLPptr lp = ZRVcreateprob(env, &st, "probe");
    ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr);
    st = ZRVpresolve(env, lp, 2 /* for the dual simplex */);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
    if (st == ZRVERR_UNSUPPORTED) GTEST_SKIP() << model.name << ": presolve does not run yet (1811)";
  }
  for (LpOptimizer optimize : {ZRVdualopt, ZRVprimopt}) {
    std::vector<int> cstat, rstat;
    double cold_obj = 0, warm_obj = 0;
    int64_t cold = solve_iterations(model, optimize, nullptr, nullptr, &cstat, &rstat, &cold_obj);
    ASSERT_GE(cold, 0) << model.name;
    int64_t warm = solve_iterations(model, optimize, &cstat, &rstat, nullptr, nullptr, &warm_obj);
    ASSERT_GE(warm, 0) << model.name;
    EXPECT_LE(netlib_rel_diff(warm_obj, model.optimum), 1e-6) << model.name;
    std::printf("warm start %s (%s): cold %lld iterations, warm %lld\n", model.name.c_str(),
                optimize == ZRVdualopt ? "dual" : "primal", static_cast<long long>(cold), static_cast<long long>(warm));
    // A basis-only start reaches the primal simplex as values of the reduced
    // problem, and the superbasis built from them still needs degenerate
    // pivots on degen2 (423 of 1047): the primal bound is the looser one.
    if (cold >= 20) EXPECT_LE(warm, optimize == ZRVdualopt ? cold / 4 : cold / 2) << model.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Some, PresolveWarmStart,
                         ::testing::ValuesIn(netlib_models_named({"afiro", "adlittle", "sc205", "scfxm1", "share1b",
                                                                  "degen2", "stair", "israel"})),
                         [](const ::testing::TestParamInfo<NetlibModel> &info) {
                           return netlib_test_name(info.param.name);
                         });

}  // namespace
