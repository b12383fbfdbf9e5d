// Fixture of the presolve frame tests: an environment whose results channel
// is collected, small dense models loaded through the whole-model copy, the
// presolve road switched on and the activity invariant checked after every
// primitive (debug builds).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entries/entry_fixture.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"

class PresolveTest : public DrvTest {
 protected:
  int saved_checks = 0;
  void SetUp() override {
    DrvTest::SetUp();
    saved_checks = presolve_debug_checks;
    presolve_debug_checks = getenv("PRE_NOCHECK") ? 0 : 1;
  }
  void TearDown() override {
    presolve_debug_checks = saved_checks;
    DrvTest::TearDown();
  }

  // A minimisation model over columns with bounds [lb, ub] and dense rows.
  static DenseModel lp(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                       std::vector<std::vector<double>> a, std::vector<char> sense, std::vector<double> rhs) {
    DenseModel m;
    m.obj = std::move(obj);
    m.lb = std::move(lb);
    m.ub = std::move(ub);
    m.a = std::move(a);
    m.sense = std::move(sense);
    m.rhs = std::move(rhs);
    for (int j = 0; j < m.ncols(); ++j) m.colnames.push_back("x" + std::to_string(j));
    for (int i = 0; i < m.nrows(); ++i) m.rownames.push_back("r" + std::to_string(i));
    return m;
  }

  // A 10 x 10 model (lists need more than nine rows and columns): row i holds
  // columns i and (i + 1) mod 10.
  static DenseModel ring_model() {
    DenseModel m;
    for (int j = 0; j < 10; ++j) {
      m.obj.push_back(1);
      m.lb.push_back(0);
      m.ub.push_back(1);
    }
    for (int i = 0; i < 10; ++i) {
      std::vector<double> row(10, 0.0);
      row[i] = 1;
      row[(i + 1) % 10] = 1;
      m.a.push_back(row);
      m.sense.push_back('L');
      m.rhs.push_back(5);
    }
    return m;
  }

  // Set-up only: the record with its working problem and activities.
  PresolveData *setup(Problem *p, int method = 1) {
    EXPECT_EQ(presolve_setup(env, p, method, 0), 0);
    PresolveData *pd = p->presolve;
    if (pd) presolve_reset_row_activity(pd, lp_ticks(env));
    return pd;
  }

  void set_int(int num, int value) { ASSERT_EQ(param_set_int(env, num, value), 0); }

  // Kinds of the records on the main stack, oldest first.
  static std::vector<int> kinds(const PresolveData *pd) {
    std::vector<int> out;
    for (const PostsolveRecord *r = pd->postsolve_stack; r; r = r->next) out.insert(out.begin(), r->kind);
    return out;
  }
};
