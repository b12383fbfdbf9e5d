// What the heuristic tests share: a guard that puts the heuristics' method
// table back, the installation of one test method for every id that runs
// something, and the run records of a test problem.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../mip_fixture.h"
#include "mip/data/mip_data.h"
#include "mip/data/working_copies.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "solution/query.h"

// The method table as it was, put back when the guard ends.
class MethodTableGuard {
 public:
  MethodTableGuard() : saved_(heur_method_table) {}
  ~MethodTableGuard() { heur_method_table = saved_; }
  MethodTableGuard(const MethodTableGuard &) = delete;
  MethodTableGuard &operator=(const MethodTableGuard &) = delete;

 private:
  HeurMethodTable saved_;
};

// Makes run (under name) the method of every id from 2 on for as long as it
// lives; ids 0 and 1 get none. The table is put back afterwards.
struct InstalledMethods {
  MethodTableGuard guard;
  HeurMethodEntry entries[MIP_HEUR_METHOD_COUNT];
  InstalledMethods(const char *name, HeurMethodFn run) {
    for (int32_t id = 0; id < MIP_HEUR_METHOD_COUNT; ++id) {
      entries[id] = {id, name, run};
      heur_method_table.entry[id] = id >= 2 ? &entries[id] : nullptr;
    }
  }
};

// What the node LP holds: bounds, rows, basis, solution.
struct LpState {
  std::vector<double> lb, ub, x;
  std::vector<int> cstat, rstat;
  int rows = 0;
  double obj = 0;
};

inline LpState lp_state(ZRVENVptr env, ZRVLPptr lp, int n) {
  LpState s;
  s.rows = ZRVgetnumrows(env, lp);
  s.lb.resize(n), s.ub.resize(n), s.x.resize(n), s.cstat.resize(n), s.rstat.resize(s.rows);
  EXPECT_EQ(query_get_lb(env, lp, s.lb.data(), 0, n - 1), 0);
  EXPECT_EQ(query_get_ub(env, lp, s.ub.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetx(env, lp, s.x.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetbase(env, lp, s.cstat.data(), s.rstat.data()), 0);
  EXPECT_EQ(ZRVgetobjval(env, lp, &s.obj), 0);
  return s;
}

inline void expect_same(const LpState &a, const LpState &b, const char *what) {
  EXPECT_EQ(a.rows, b.rows) << what;
  EXPECT_EQ(a.lb, b.lb) << what;
  EXPECT_EQ(a.ub, b.ub) << what;
  EXPECT_EQ(a.cstat, b.cstat) << what;
  EXPECT_EQ(a.rstat, b.rstat) << what;
  for (size_t j = 0; j < a.x.size(); ++j) EXPECT_NEAR(a.x[j], b.x[j], 1e-9) << what << ", column " << j;
  EXPECT_NEAR(a.obj, b.obj, 1e-9) << what;
}
