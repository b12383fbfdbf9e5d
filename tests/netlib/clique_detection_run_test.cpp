// MIPLIB 3 models whose clique table gains the cliques of their knapsack
// rows and row pairs: every clique and every root bound the table's build
// makes holds at an optimal point of the model (from a run with every cut
// family off, checked on the model's data and at the published optimum);
// and solved through the optimize call with the default settings on one
// thread, each model reaches its published optimum with a feasible point.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "mip/cut_families.h"
#include "mip/cuts/clique_detection.h"
#include "mip/cuts/row_pairs.h"
#include "mip/point_check.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/row_classes.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "test_data.h"
#include "zarno.h"

namespace {

double tolerance(double z) { return 1e-6 * (1.0 + std::fabs(z)) + 1e-4 * std::fabs(z); }

ZRVLPptr read_model(ZRVENVptr env, const char *name) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name);
  if (lp && ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr) != 0) ZRVfreeprob(env, &lp);
  return lp;
}

}  // namespace

TEST(CliqueDetectionRuns, TableHoldsAtAnOptimalPoint) {
  const std::map<std::string, double> z = miplib3_optima();
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  int ran = 0;
  // Whether the model has knapsack rows with conflicting coefficient pairs
  // of kind 2 (the one knapsack clique of p0033 has coefficients that each
  // reach the capacity: kind 0).
  const struct {
    const char *name;
    bool knapsack_kind;
  } models[] = {{"p0033", false}, {"p0201", true}, {"p0548", true}, {"misc03", true},
                {"egout", false}, {"bell3a", false}};
  for (const auto &[name, knapsack_kind] : models) {
    if (!test_data_has(miplib3_file(name)) || !z.count(name)) continue;
    SCOPED_TRACE(name);
    ZRVLPptr lp = read_model(env, name);
    ASSERT_NE(lp, nullptr);
    ModelData model;
    model.read(env, lp);
    for (int p : kCutFamilies) ASSERT_EQ(ZRVsetintparam(env, p, -1), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    std::vector<double> x(model.n);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, model.n - 1), 0);
    double obj = 0;
    ASSERT_LT(model.violation(x, &obj), 1e-6);
    ASSERT_NEAR(obj, z.at(name), tolerance(z.at(name)));
    ZRVfreeprob(env, &lp);

    // The table of a fresh copy, as the root builds it.
    lp = read_model(env, name);
    ASSERT_NE(lp, nullptr);
    MipSolveRecord *rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr) << st;
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
    ASSERT_EQ(aggpairs_build(env, lp, rec), 0);
    ASSERT_EQ(clique_table_build(env, lp, rec, nullptr), 0);
    for (int j = 0; j < model.n; ++j) {
      EXPECT_GE(x[j], rec->glob_lb[j] - 1e-6) << "column " << j;
      EXPECT_LE(x[j], rec->glob_ub[j] + 1e-6) << "column " << j;
    }
    const CliqueTable *t = rec->cliques;
    const int32_t cliques = clique_table_count(t);
    if (knapsack_kind) EXPECT_GT(clique_table_kind_count(t, CLIQUE_KIND_KNAPSACK), 0);
    for (int32_t i = 0; i < cliques; ++i) {
      const int32_t *l = clique_table_literals_of(t, i);
      int on = 0;
      for (int32_t k = 0; k < clique_table_size_of(t, i); ++k) {
        const double v = x[clique_literal_column(l[k])];
        on += clique_literal_plain(l[k]) ? v > 0.5 : v < 0.5;
      }
      if (clique_table_kind_of(t, i) == CLIQUE_KIND_EQUALITY) EXPECT_EQ(on, 1) << "clique " << i;
      else EXPECT_LE(on, 1) << "clique " << i;
    }
    mipdata_solve_record_free(env, &rec);
    ZRVfreeprob(env, &lp);
    ++ran;
  }
  ZRVcloseZARNO(&env);
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}

TEST(CliqueDetectionRuns, PublishedOptimaWithKnapsackCliques) {
  const std::map<std::string, double> z = miplib3_optima();
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  int ran = 0;
  for (const char *name : {"p0033", "p0201", "lseu", "mod008", "air03"}) {
    if (!test_data_has(miplib3_file(name)) || !z.count(name)) continue;
    SCOPED_TRACE(name);
    ZRVLPptr lp = ZRVcreateprob(env, &st, name);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
    ModelData model;
    model.read(env, lp);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 101 || stat == 102) << "status " << stat;
    const double optimum = z.at(name);
    double obj = 0, point_obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, optimum, tolerance(optimum));
    std::vector<double> x(model.n);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, model.n - 1), 0);
    EXPECT_LT(model.violation(x, &point_obj), 1e-6);
    EXPECT_NEAR(point_obj, obj, 1e-6 * (1.0 + std::fabs(optimum)));
    ZRVfreeprob(env, &lp);
    ++ran;
  }
  ZRVcloseZARNO(&env);
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
}
