// Helpers of the tests of indicator constraints in model files: a small
// model built through the exported functions with a table of indicator
// constraints (every type, complemented or not, every sense) added through
// the model's add operation, and the constraints of a problem read back
// through the model's queries, columns named rather than numbered, so that a
// file that orders its columns differently still compares.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "model/mipparts.h"
#include "zarno.h"

struct IndicatorCase {
  std::string column;  // indicator column; empty: none
  int complemented;
  int type;  // 1 "->", 2 "<-", 3 "<->"
  char sense;
  double rhs;
  std::map<std::string, double> terms;  // column name -> coefficient
  std::string name;
};

// Columns x, y, z (continuous, costs 1, 2, 3, bounds 0..10) and b1, b2
// (binary), one row x + y + z <= 20 named "cap".
inline const char *const kIndColumns[] = {"x", "y", "z", "b1", "b2"};

inline std::vector<IndicatorCase> indicator_table() {
  return {
      {"b1", 0, 1, 'L', 4, {{"x", 1}, {"y", 2}}, "lim"},
      {"b1", 1, 1, 'G', -1.5, {{"y", 1}, {"z", -1}}, "low"},
      {"b2", 0, 2, 'E', 3, {{"x", 1}, {"z", 1}}, "two"},
      {"b2", 1, 2, 'L', 7.5, {{"z", 2.5}}, "one"},
      {"b1", 0, 3, 'G', 0.25, {{"x", 0.5}, {"y", -3}, {"z", 1e-3}}, "both"},
      {"b2", 1, 3, 'E', -2, {{"y", -1}}, "neg"},
  };
}

inline int column_of(ZRVENVptr env, ZRVLPptr lp, const std::string &name) {
  int j = -1;
  if (ZRVgetcolindex(env, lp, name.c_str(), &j)) return -1;
  return j;
}

inline std::string column_name(ZRVENVptr env, ZRVLPptr lp, int j) {
  char buf[256];
  char *ptr[1];
  int surplus = 0;
  if (ZRVgetcolname(env, lp, ptr, buf, int(sizeof buf), &surplus, j, j)) return "?";
  return ptr[0];
}

// The model's columns and row; 0 or the first failing status.
inline int build_indicator_lp(ZRVENVptr env, ZRVLPptr lp) {
  double obj[] = {1, 2, 3, 0, 0}, lb[] = {0, 0, 0, 0, 0}, ub[] = {10, 10, 10, 1, 1};
  char ctype[] = {'C', 'C', 'C', 'B', 'B'};
  char *names[5];
  for (int j = 0; j < 5; ++j) names[j] = const_cast<char *>(kIndColumns[j]);
  int st = ZRVnewcols(env, lp, 5, obj, lb, ub, ctype, names);
  double rhs = 20;
  char sense = 'L';
  char *rn[] = {const_cast<char *>("cap")};
  int beg = 0, ind[] = {0, 1, 2};
  double val[] = {1, 1, 1};
  if (!st) st = ZRVaddrows(env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, rn);
  return st;
}

// Adds the constraints of the table (names left out when named is false).
inline int add_indicators(ZRVENVptr env, ZRVLPptr lp, const std::vector<IndicatorCase> &cases, bool named) {
  for (const IndicatorCase &c : cases) {
    std::vector<int> ind;
    std::vector<double> val;
    for (const auto &t : c.terms) {
      ind.push_back(column_of(env, lp, t.first));
      val.push_back(t.second);
    }
    int col = c.column.empty() ? -1 : column_of(env, lp, c.column);
    int st = lp_add_indicator(env, lp, col, c.complemented, int(ind.size()), c.rhs, c.sense, ind.data(), val.data(),
                              c.type, named ? c.name.c_str() : nullptr);
    if (st) return st;
  }
  return 0;
}

// Constraint i of a problem as the queries report it.
inline IndicatorCase indicator_of(ZRVENVptr env, ZRVLPptr lp, int i, int *status) {
  IndicatorCase c{};
  int col = -2, compl_ = -2, nz = -1, surplus = 0, type = 0;
  double rhs = 0;
  char sense = '?';
  std::vector<int> ind(16);
  std::vector<double> val(16);
  *status = ind_get_indicator(env, lp, &col, &compl_, &nz, &rhs, &sense, ind.data(), val.data(), 16, &surplus, &type, i);
  if (*status) return c;
  c.column = col >= 0 ? column_name(env, lp, col) : "";
  c.complemented = compl_;
  c.type = type;
  c.sense = sense;
  c.rhs = rhs;
  for (int k = 0; k < nz; ++k) c.terms[column_name(env, lp, ind[k])] = val[k];
  const char *name = ind_get_name(env, lp, i);
  c.name = name ? name : "?";
  return c;
}

// The problem holds exactly the expected constraints, in order.
inline void expect_indicators(ZRVENVptr env, ZRVLPptr lp, const std::vector<IndicatorCase> &want,
                              const std::string &what) {
  ASSERT_EQ(ind_get_count(env, lp), int(want.size())) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    int st = 0;
    IndicatorCase got = indicator_of(env, lp, int(i), &st);
    ASSERT_EQ(st, 0) << what << " constraint " << i;
    const IndicatorCase &w = want[i];
    EXPECT_EQ(got.column, w.column) << what << " constraint " << i;
    EXPECT_EQ(got.complemented, w.complemented) << what << " constraint " << i;
    EXPECT_EQ(got.type, w.type) << what << " constraint " << i;
    EXPECT_EQ(got.sense, w.sense) << what << " constraint " << i;
    EXPECT_EQ(got.rhs, w.rhs) << what << " constraint " << i;
    EXPECT_EQ(got.terms, w.terms) << what << " constraint " << i;
    EXPECT_EQ(got.name, w.name) << what << " constraint " << i;
  }
}
