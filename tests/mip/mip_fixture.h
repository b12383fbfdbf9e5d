// Shared set-up of the MIP model tests: an environment opened through the
// exported interface with its error and warning lines captured, and a problem with a
// given number of continuous columns.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "mip/data/mip_data.h"
#include "mip/data/working_copies.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "test_data.h"
#include "zarno.h"

// The run records of the problem lp after the search set-up: its MIP data,
// solve record and control record.
inline void make_search_records(Environment *env, Problem *lp) {
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
  ASSERT_EQ(mip_control_create(env, lp), 0);
  ASSERT_EQ(mipdata_search_setup(env, lp, lp->mip->solve), 0);
}

// The same with a node problem beside lp (a solve record made for it).
inline void make_node_search_records(Environment *env, Problem *lp) {
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  ASSERT_EQ(mip_control_create(env, lp), 0);
  ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
  ASSERT_EQ(mipdata_search_setup(env, lp, lp->mip->solve), 0);
  ASSERT_EQ(mipdata_create_node_problem(env, lp), 0);
}

class MipTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::string errors, warnings;
  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }

  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, err, &errors, sink);
    msg_add_func_destination(env, warn, &warnings, sink);
    lp = ZRVcreateprob(env, &st, "p");
    ASSERT_NE(lp, nullptr);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  // Collects what the results channel prints into out.
  void capture_results(std::string *out) {
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, out, sink);
  }
  void add_cols(int n) {
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 10.0);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  }
  // Appends one row of (column, value) terms; a ranged row ('R') takes the
  // range too.
  void add_row(const std::vector<std::pair<int, double>> &terms, char sense, double rhs, double range = 0) {
    std::vector<int> ind;
    std::vector<double> val;
    for (auto [j, a] : terms) ind.push_back(j), val.push_back(a);
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
    if (sense == 'R') {
      int i = ZRVgetnumrows(env, lp) - 1;
      ASSERT_EQ(ZRVchgrngval(env, lp, 1, &i, &range), 0);
    }
  }
  // Appends columns of the given types and bounds with objective 0.
  void add_typed_cols(const std::string &types, const std::vector<double> &lo, const std::vector<double> &up) {
    const int n = static_cast<int>(types.size());
    std::vector<double> obj(n, 0.0), l = lo, u = up;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), l.data(), u.data(), const_cast<char *>(types.c_str()), nullptr), 0);
  }
  // Appends dense rows: rows[i][j] is column j's coefficient in row i
  // (zeros left out), with sense senses[i] and right-hand side rhs[i].
  void add_dense_rows(const std::vector<std::vector<double>> &rows, const std::string &senses,
                      const std::vector<double> &rhs) {
    for (size_t i = 0; i < rows.size(); ++i) {
      std::vector<std::pair<int, double>> terms;
      for (size_t j = 0; j < rows[i].size(); ++j)
        if (rows[i][j] != 0) terms.push_back({static_cast<int>(j), rows[i][j]});
      add_row(terms, senses[i], rhs[i]);
    }
  }
  // Replaces lp by a fresh copy of a MIPLIB 3 model; false (lp kept) when
  // the data folder lacks it.
  bool load(const std::string &name) {
    const std::string rel = miplib3_file(name);
    if (!test_data_has(rel)) return false;
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, name.c_str());
    EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    return true;
  }
  // Solves lp (a MIPLIB 3 model loaded by name) and checks that the search
  // ended optimal at the model's published optimum.
  void expect_published_optimum(const std::string &name) {
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 101 || stat == 102) << stat;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    const double opt = miplib3_optimum(name);
    EXPECT_NEAR(obj, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
  }
  int error_lines() const {
    int n = 0;
    for (size_t p = errors.find("ZARNO Error"); p != std::string::npos; p = errors.find("ZARNO Error", p + 1)) ++n;
    return n;
  }
};

// The sets of a problem as plain vectors, read through ZRVgetsos and
// ZRVgetsosname.
struct SetsRead {
  int status = -1;
  std::vector<char> types;
  std::vector<int> begins, members;
  std::vector<double> weights;
  std::vector<std::string> names;
};

inline SetsRead read_sets(ZRVENVptr env, ZRVLPptr lp) {
  SetsRead r;
  int n = ZRVgetnumsos(env, lp);
  if (n == 0) {
    r.status = 0;
    return r;
  }
  int count = 0, surplus = 0;
  r.status = ZRVgetsos(env, lp, &count, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
  if (r.status && r.status != 1207) return r;
  int need = -surplus;
  r.types.resize(n);
  r.begins.resize(n);
  r.members.resize(need > 0 ? need : 1);
  r.weights.resize(need > 0 ? need : 1);
  r.status = ZRVgetsos(env, lp, &count, r.types.data(), r.begins.data(), r.members.data(), r.weights.data(), need,
                       &surplus, 0, n - 1);
  r.members.resize(count);
  r.weights.resize(count);
  if (r.status || !mipdata_has_sos_names(lp)) return r;
  std::vector<char *> ptr(n);
  std::vector<char> store(4096);
  r.status = ZRVgetsosname(env, lp, ptr.data(), store.data(), int(store.size()), &surplus, 0, n - 1);
  for (char *p : ptr) r.names.emplace_back(p ? p : "");
  return r;
}
