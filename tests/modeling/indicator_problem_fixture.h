// A problem of the exported interface to hold general constraints: an
// environment and an empty problem per test, columns and rows added through
// the interface, and indicator constraints added by the extension form.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "zarno.h"

struct Environment;

class IndicatorProblem : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  Environment *e = nullptr;  // the library's view of env
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    e = reinterpret_cast<Environment *>(env);
    lp = ZRVcreateprob(env, &st, "ind");
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  // n columns in [0, ub], no rows.
  void add_columns(int n, double ub = 10.0) {
    std::vector<double> obj(n, 1.0), lb(n, 0.0), u(n, ub);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), u.data(), nullptr, nullptr), 0);
  }
  void row(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                         nullptr),
              0);
  }
  int add(int z, int compl_, std::vector<int> ind, std::vector<double> val, char sense, double rhs, int type = 1,
          const char *name = nullptr) {
    return ZRVEaddindconstr(env, lp, z, compl_, int(ind.size()), sense, rhs, ind.empty() ? nullptr : ind.data(),
                            val.empty() ? nullptr : val.data(), type, name);
  }
};
