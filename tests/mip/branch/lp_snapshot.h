// The state of an LP that a branching estimate must leave as it was:
// bounds, values, basis statuses, objective and solution status, read
// through the exported interface.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "zarno.h"

struct LpSnapshot {
  std::vector<double> lb, ub, x;
  std::vector<int> cstat, rstat;
  double obj = 0.0;
  int stat = 0;
  bool operator==(const LpSnapshot &) const = default;
};

inline LpSnapshot snapshot(ZRVENVptr env, ZRVLPptr lp) {
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  LpSnapshot s;
  s.lb.resize(n), s.ub.resize(n), s.x.resize(n), s.cstat.resize(n), s.rstat.resize(m);
  EXPECT_EQ(ZRVgetlb(env, lp, s.lb.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetub(env, lp, s.ub.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetx(env, lp, s.x.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetbase(env, lp, s.cstat.data(), s.rstat.data()), 0);
  EXPECT_EQ(ZRVgetobjval(env, lp, &s.obj), 0);
  s.stat = ZRVgetstat(env, lp);
  return s;
}

