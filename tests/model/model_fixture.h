// Shared helpers of the problem-object tests: an environment per test and a
// small model loaded through the whole-model copy.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/cache.h"
#include "model/edit.h"
#include "model/problem.h"
#include "model/problem.h"
#include "runtime/env.h"
#include "runtime/params.h"

struct DenseModel {
  int objsense = 1;
  std::vector<double> obj, lb, ub, rhs, rng;
  std::vector<char> sense;
  std::vector<std::vector<double>> a;  // a[i][j]
  std::vector<std::string> colnames, rownames;
  int ncols() const { return static_cast<int>(obj.size()); }
  int nrows() const { return static_cast<int>(rhs.size()); }
};

class ModelTest : public ::testing::Test {
 protected:
  Environment *env = nullptr;
  void SetUp() override {
    int st = 0;
    env = env_open(&st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(env, nullptr);
  }
  void TearDown() override { env_close(&env); }

  Problem *empty(const char *name = "p") {
    int st = -1;
    Problem *lp = lp_create_named(env, &st, name);
    EXPECT_EQ(st, 0);
    return lp;
  }

  // Loads a dense model column-wise through chg_copylp.
  int load(Problem *lp, const DenseModel &m, bool names = true) {
    std::vector<int64_t> beg;
    std::vector<int32_t> cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < m.ncols(); ++j) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      for (int i = 0; i < m.nrows(); ++i)
        if (m.a[i][j] != 0.0) ind.push_back(i), val.push_back(m.a[i][j]);
      cnt.push_back(static_cast<int32_t>(ind.size() - beg.back()));
    }
    // A model that grew rows or columns after its names were given gets
    // names for the new ones, so that the name arrays always cover the
    // counts the load reads.
    std::vector<std::string> colnames = m.colnames, rownames = m.rownames;
    if (!colnames.empty())
      for (int j = static_cast<int>(colnames.size()); j < m.ncols(); ++j) colnames.push_back("c" + std::to_string(j + 1));
    if (!rownames.empty())
      for (int i = static_cast<int>(rownames.size()); i < m.nrows(); ++i) rownames.push_back("r" + std::to_string(i + 1));
    std::vector<const char *> cn, rn;
    for (int j = 0; j < m.ncols() && j < static_cast<int>(colnames.size()); ++j) cn.push_back(colnames[j].c_str());
    for (int i = 0; i < m.nrows() && i < static_cast<int>(rownames.size()); ++i) rn.push_back(rownames[i].c_str());
    ind.push_back(0);
    val.push_back(0);
    return chg_copylp(env, lp, m.ncols(), m.nrows(), m.objsense, m.obj.data(), m.rhs.data(), m.sense.data(),
                      beg.data(), cnt.data(), ind.data(), val.data(), m.lb.data(), m.ub.data(),
                      m.rng.empty() ? nullptr : m.rng.data(), names && !cn.empty() ? cn.data() : nullptr,
                      names && !rn.empty() ? rn.data() : nullptr);
  }
};

// Coefficient (i, j) of a problem's matrix, 0 when absent.
inline double coef(const Problem *lp, int i, int j) {
  const LpData *d = lp->data;
  for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
    if (d->matind[k] == i) return d->matval[k];
  return 0.0;
}

// A 3x4 model with an 'L', a 'G' and an 'R' row.
inline DenseModel small_model() {
  DenseModel m;
  m.obj = {1, -2, 0, 3};
  m.lb = {0, -1, 0, -1e30};
  m.ub = {4, 1e30, 10, 5};
  m.rhs = {10, -3, 2};
  m.sense = {'L', 'G', 'R'};
  m.rng = {0, 0, 5};
  m.a = {{1, 2, 0, 0}, {0, -1, 3, 0}, {4, 0, 0, 0.5}};
  m.colnames = {"x1", "y", "x3", "z"};
  m.rownames = {"c1", "r2", "c3"};
  return m;
}
