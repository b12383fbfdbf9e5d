// Coefficient reduction by LP on the MIPLIB 3 models: the pass runs on each
// model's presolve record (twice, as two presolve rounds would), its
// rewritten rows replace the model's and its removed rows leave it, and the
// model so changed, solved by the optimize call, still reaches the published
// optimum with a point feasible on the model as given. Until MIP presolve
// calls the pass, this is where it meets real models.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mip/point_check.h"
#include "mip/presolve/coefficient_reduction.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/status_codes.h"
#include "test_data.h"
#include "zarno.h"

namespace {

// A row of the working problem: columns, values and right-hand side.
struct WorkRow {
  std::map<int32_t, double> a;
  double rhs = 0;
  bool gone = false;
};

std::vector<WorkRow> working_rows(const PresolveData *pd) {
  std::vector<WorkRow> rows(static_cast<size_t>(pd->row_count));
  for (int32_t i = 0; i < pd->row_count; ++i) {
    WorkRow &w = rows[static_cast<size_t>(i)];
    w.gone = pd->row_active[i] < 0;
    w.rhs = pd->row_rhs[i];
    for (int64_t p = pd->row_beg[i]; p < pd->row_end[i]; ++p)
      if (pd->col_active[pd->row_ind[p]] > 0) w.a[pd->row_ind[p]] += pd->row_val[p];
  }
  return rows;
}

// Models whose rows the pass changes (removes or rewrites); all but p2756
// are settled within the time limit, and an unsettled run is held to its
// bound and its point.
const char *const kTouched[] = {"p0033", "p0201", "p0548", "p2756", "lseu", "misc03", "gt2",
                                "gesa2", "gesa3", "gen",   "qnet1", "mitre"};

}  // namespace

TEST(CoefReductionMiplib, ReducedModelsKeepTheirOptima) {
  const std::map<std::string, double> z = miplib3_optima();
  int ran = 0;
  for (const char *name : kTouched) {
    if (!test_data_has(miplib3_file(name)) || !z.count(name)) continue;
    SCOPED_TRACE(name);
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 20), 0);
    ZRVLPptr lp = ZRVcreateprob(env, &st, name);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
    ModelData model;
    model.read(env, lp);

    auto *e = reinterpret_cast<Environment *>(env);
    auto *p = reinterpret_cast<Problem *>(lp);
    ASSERT_EQ(presolve_setup(e, p, 1, 0), 0);
    PresolveData *pd = p->presolve;
    ASSERT_NE(pd, nullptr);
    presolve_reset_row_activity(pd, lp_ticks(e));
    const std::vector<WorkRow> before = working_rows(pd);
    CoefReductionStats first{}, second{};
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(coefred_reduce_rows(e, pd, &first), 0);
    ASSERT_EQ(coefred_reduce_rows(e, pd, &second), 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const std::vector<WorkRow> after = working_rows(pd);
    std::printf("[   INFO   ] %-9s removed %d rewritten %d LPs %d cache hits %d; again: rewritten %d LPs %d; %.1f ms\n",
                name, first.rows_removed + second.rows_removed, first.rows_rewritten, first.lps_solved,
                first.cache_hits, second.rows_rewritten, second.lps_solved, ms);
    pd->sync_state = 0;
    presolve_free_data(e, p);

    // The model with the pass's rows.
    std::vector<int> del(static_cast<size_t>(model.m), 0);
    bool changed = false;
    for (int i = 0; i < model.m; ++i) {
      const WorkRow &b = before[static_cast<size_t>(i)], &a = after[static_cast<size_t>(i)];
      if (!b.gone && a.gone) {
        del[static_cast<size_t>(i)] = 1;
        changed = true;
        continue;
      }
      if (a.gone || (a.a == b.a && a.rhs == b.rhs)) continue;
      changed = true;
      std::vector<int> rows, cols;
      std::vector<double> vals;
      std::map<int32_t, double> all = b.a;
      for (auto [j, v] : a.a) all[j] = v;
      for (auto [j, v] : all) {
        rows.push_back(i);
        cols.push_back(j);
        vals.push_back(a.a.count(j) ? a.a.at(j) : 0.0);
      }
      ASSERT_EQ(ZRVchgcoeflist(env, lp, static_cast<int>(rows.size()), rows.data(), cols.data(), vals.data()), 0);
      double rhs = a.rhs;
      ASSERT_EQ(ZRVchgrhs(env, lp, 1, &i, &rhs), 0);
    }
    EXPECT_TRUE(changed);
    ASSERT_EQ(ZRVdelsetrows(env, lp, del.data()), 0);

    const auto s0 = std::chrono::steady_clock::now();
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    std::printf("[   INFO   ] %-9s status %d after %.1f s\n", name, ZRVgetstat(env, lp),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count());
    const int stat = ZRVgetstat(env, lp);
    const double opt = z.at(name), tol = 1e-6 * (1 + std::fabs(opt)) + 1e-4 * std::fabs(opt);
    double obj = 0, bound = 0;
    ZRVgetbestobjval(env, lp, &bound);
    EXPECT_LE(model.sense * (bound - opt), tol) << "the bound passed the optimum";
    if (ZRVgetobjval(env, lp, &obj) == 0) {
      std::vector<double> x(static_cast<size_t>(model.n));
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, model.n - 1), 0);
      double point_obj = 0;
      EXPECT_LT(model.violation(x, &point_obj), 1e-6) << "a point of the reduced model violates the model";
      EXPECT_GE(model.sense * (point_obj - opt), -tol);
    }
    if (stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) EXPECT_NEAR(obj, opt, tol);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
    ++ran;
  }
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}
