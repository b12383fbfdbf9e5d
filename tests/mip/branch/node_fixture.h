// A node of a branch-and-bound run as the branching rules see it: a solved
// node LP (a continuous problem; the column types are kept beside it) and,
// on a problem of its own as in a run, the MIP data with a solve record, a
// pseudo-cost table and a control record whose candidate arrays hold the
// fractional columns of the node LP's solution. Branching edits the node
// LP's bounds; the MIP data must not hang on it, since an edit releases the
// solve state of the problem it is made on.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/branch/pseudo_costs.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/relaxation.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "test_data.h"
#include "zarno.h"

class NodeFixture : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;     // the node LP
  ZRVLPptr owner = nullptr;  // the problem holding the MIP data
  MipData *mip = nullptr;
  std::vector<char> ctype;
  MipControl *ctl = nullptr;
  MipSolveRecord *solve = nullptr;
  std::string errors;
  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }

  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, err, &errors, sink);
  }
  void TearDown() override {
    drop();
    ZRVcloseZARNO(&env);
  }

  void drop() {
    if (lp) ZRVfreeprob(env, &lp);
    if (owner) ZRVfreeprob(env, &owner);
    mip = nullptr;
    ctl = nullptr;
    solve = nullptr;
  }
  // A problem from its columns (objective, bounds, types) and rows (sense,
  // right-hand side, terms).
  struct Row {
    char sense;
    double rhs;
    std::vector<std::pair<int, double>> terms;
  };
  void build(const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
             const std::string &types, const std::vector<Row> &rows, int sense = 1) {
    int st = 0;
    lp = ZRVcreateprob(env, &st, "node");
    ASSERT_NE(lp, nullptr);
    const int n = static_cast<int>(obj.size());
    std::vector<double> o = obj, l = lb, u = ub;
    ASSERT_EQ(ZRVnewcols(env, lp, n, o.data(), l.data(), u.data(), nullptr, nullptr), 0);
    for (const Row &r : rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto [j, a] : r.terms) ind.push_back(j), val.push_back(a);
      int beg = 0;
      double rhs = r.rhs;
      char sense = r.sense;
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                           nullptr, nullptr),
                0);
    }
    ZRVchgobjsen(env, lp, sense);
    ctype.assign(types.begin(), types.end());
  }
  // The relaxation of a MIPLIB 3 model; false (with the test skipped) when the
  // file is missing.
  bool load(const std::string &name) {
    const std::string rel = "miplib3/" + name + ".mps.gz";
    if (!test_data_has(rel)) return false;
    int st = 0;
    lp = read_relaxation(env, data_path(rel), name.c_str(), &ctype, &st);
    EXPECT_EQ(st, 0);
    return lp != nullptr;
  }

  // The MIP records (data, solve record, control) on a copy of the solved LP.
  void make_records() {
    int st = 0;
    owner = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(lp_mip_record_ensure(env, owner), 0);
    ASSERT_EQ(mipdata_create(env, owner), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, owner, 0, 0, nullptr), 0);
    ASSERT_EQ(mip_control_create(env, owner), 0);
    mip = owner->mip;
    ctl = mip->control;
    solve = mip->solve;
  }

  // Solves the LP and makes the MIP records with room for every column as a
  // candidate; var_sel is the rule the control record gets.
  void prepare(int var_sel) {
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    prepare_solved(var_sel);
  }
  // The same for an LP the test has solved itself (by any method).
  void prepare_solved(int var_sel) {
    make_records();
    if (::testing::Test::HasFatalFailure()) return;
    ctl->var_sel = var_sel;
    const int n = ZRVgetnumcols(env, lp);
    auto regrow = [n](auto **p) {
      mem_free(p);
      *p = static_cast<std::remove_reference_t<decltype(**p)> *>(mem_calloc(n, sizeof(**p)));
    };
    regrow(&ctl->cand_list);
    regrow(&ctl->cand_frac);
    regrow(&ctl->down_scores);
    regrow(&ctl->up_scores);
    regrow(&ctl->down_est);
    regrow(&ctl->up_est);
    ctl->cand_capacity = n;
    ASSERT_EQ(branch_pseudocost_create(env, &solve->pseudocosts, lp), 0);
    refresh();
  }
  // Node solution, objective and candidates from the LP's solution.
  void refresh() {
    const int n = ZRVgetnumcols(env, lp);
    ASSERT_EQ(ZRVgetx(env, lp, ctl->node_x, 0, n - 1), 0);
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    ctl->node_obj = z * ZRVgetobjsen(env, lp);
    ASSERT_EQ(mipdata_control_infeasibility(env, lp, ctl, ctype.data(), nullptr, nullptr, 1), 0);
  }
  double x(int j) const { return ctl->node_x[j]; }
  // The optimal objective of the LP with column j's bound changed (kind 'L'
  // or 'U'), solved from scratch on a copy; 1e75 when infeasible.
  double child_objective(int j, char kind, double bound) {
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    EXPECT_NE(copy, nullptr);
    if (!copy) return 0;
    ZRVchgbds(env, copy, 1, &j, &kind, &bound);
    st = ZRVdualopt(env, copy);
    const int stat = ZRVgetstat(env, copy);
    double z = 1e75;
    if (stat == 1) ZRVgetobjval(env, copy, &z), z *= ZRVgetobjsen(env, copy);
    ZRVfreeprob(env, &copy);
    return z;
  }
};
