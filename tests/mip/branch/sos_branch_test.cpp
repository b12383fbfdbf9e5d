// Branching on special ordered sets: the measures of a set against values,
// its split, the children's fixings and estimates, the choice of the set
// under the simple rules, and the per-set gains the workers share.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../mip_fixture.h"
#include "mip/data/bound_change_list.h"
#include "mip/branch/child_records.h"
#include "mip/branch/set_branching.h"
#include "mip/branch/set_measures.h"
#include "mip/branch/set_strong_branching.h"
#include "mip/run/control_record.h"
#include "model/mipparts.h"
#include "simplex/host/strong_branching.h"

namespace {

// A problem with n continuous columns in [lb, ub] and the sets given as
// (type, columns); weights 1, 2, 3, ... per set.
class SosBranch : public MipTest {
 protected:
  SosBranchData *data = nullptr;
  BranchChildRecord *records = nullptr;
  int32_t record_count = 0;

  void TearDown() override {
    branch_worker_array_free(&records, record_count, nullptr);
    branch_sos_data_free(&data);
    MipTest::TearDown();
  }
  void model(int n, double lb, double ub, const std::vector<std::pair<char, std::vector<int>>> &sets) {
    std::vector<double> obj(n, 0.0), l(n, lb), u(n, ub);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), l.data(), u.data(), nullptr, nullptr), 0);
    for (const auto &[type, cols] : sets) {
      std::vector<double> w;
      for (size_t k = 0; k < cols.size(); ++k) w.push_back(double(k + 1));
      int beg = 0;
      char t = type;
      std::vector<int> c = cols;
      ASSERT_EQ(ZRVaddsos(env, lp, 1, int(c.size()), &t, &beg, c.data(), w.data(), nullptr), 0);
    }
    int st = 0;
    data = branch_sos_data_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(data, nullptr);
  }
  SosSets sets() const { return sos_sets_of_data(data); }
};

TEST_F(SosBranch, SplitCountsAndSplitsOnlyViolatedSets) {
  model(6, 0, 1, {{'2', {0, 1, 2, 3, 4, 5}}, {'2', {0, 1, 2}}});
  // A third set with another type letter, as a view.
  const char types[3] = {'2', '2', '3'};
  const int64_t begins[4] = {0, 6, 9, 11};
  std::vector<int32_t> cols(data->cols, data->cols + 9);
  std::vector<double> weights(data->weights, data->weights + 9);
  cols.insert(cols.end(), {0, 1});
  weights.insert(weights.end(), {1, 2});
  const SosSets s{3, types, begins, cols.data(), weights.data()};
  struct Case {
    int32_t set;
    std::vector<double> x;
    int32_t count;
    double infeasibility;
    int64_t split;
  } cases[] = {
      // Neighbours at 3 and 4 satisfy a type-2 set; 3 and 5 do not.
      {0, {0, 0, 0, 0.5, 0.5, 0}, 0, 0.0, -1},
      {0, {0, 0, 0, 0.5, 0, 0.5}, 2, 0.5, 5},
      // No counted member two before the split: it moves right by one.
      {0, {0, 0, 0.5, 0.1, 0.4, 0}, 3, 0.5, 4},
      // Weights 1, 2, 3 with values 0.5, 0, 0.5 (set 1 starts at position
      // 6): average 2, split at the third position; the first counts, so
      // the split stays.
      {1, {0.5, 0, 0.5, 0, 0, 0}, 2, 0.5, 8},
      {1, {0, 0.5, 0.5, 0, 0, 0}, 0, 0.0, -1},
      // Another type letter is never violated.
      {2, {1, 1, 0, 0, 0, 0}, 0, 0.0, -1},
  };
  for (const Case &c : cases) {
    double r = -1;
    int64_t split = -2;
    EXPECT_EQ(branch_sos_set_split(lp, &s, c.set, c.x.data(), 1e-6, &r, &split), c.count) << c.set;
    EXPECT_DOUBLE_EQ(r, c.infeasibility);
    EXPECT_EQ(split, c.split);
  }
}

TEST_F(SosBranch, NearZeroBoundsExcludeAMemberOnlyInTheSplitForm) {
  model(3, 0, 1, {{'1', {0, 1, 2}}});
  const double x[3] = {0.5, 0.5, 0};
  const SosSets s = sets();
  double r = 0;
  int64_t split = 0;
  // Both bounds within 1e-10 of zero: never counted when splitting, yet
  // counted by the plain form unless they are exactly zero.
  // (Set in the data: the bound editor takes so small a bound for 0.)
  double ub = 0;
  int j = 1;
  char u = 'U';
  lp->data->ub[1] = 1e-11;
  EXPECT_EQ(branch_sos_set_split(lp, &s, 0, x, 1e-6, &r, &split), 0);
  EXPECT_EQ(branch_sos_set_info(lp, &s, 0, x, 1, 1e-6, &r), 2);
  ub = 0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &u, &ub), 0);
  EXPECT_EQ(branch_sos_set_info(lp, &s, 0, x, 1, 1e-6, &r), 0);
  EXPECT_EQ(branch_sos_set_info(lp, &s, 0, x, 0, 1e-6, &r), 2);
  // Satisfied by the bounds once only one member may be nonzero.
  EXPECT_EQ(branch_sos_set_resolved(lp, &s, 0), 0);
  j = 2;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &u, &ub), 0);
  EXPECT_EQ(branch_sos_set_resolved(lp, &s, 0), 1);
}

TEST_F(SosBranch, ChildrenFixTheirSidesAndLeaveTheType2MiddleFree) {
  // Members with bounds [-2, 3]: fixed at 0 ('B'); one with [-2, 0] gets a
  // lower bound 0 ('L'); [0, 3] an upper bound 0 ('U').
  model(5, -2, 3, {{'2', {0, 1, 2, 3, 4}}});
  int j = 4;
  char u = 'U';
  double zero = 0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &u, &zero), 0);
  j = 0;
  char l = 'L';
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &l, &zero), 0);
  const SosSets s = sets();
  MipControl ctl{};
  ctl.seq_stride = 1;
  ctl.seq_next = 10;
  const double x[5] = {0.5, 0, 0, 0.5, 0};
  // Split 3: L side {0, 1}, member 2 in neither, R side {3, 4}.
  ASSERT_EQ(branch_sos_make_children(env, lp, &ctl, &s, 0, 3, 'R', 1.0, 2.0, x, &records, &record_count, 0), 0);
  const BranchChildRecord &first = records[0], &second = records[1];
  EXPECT_EQ(first.kind, 'R');
  EXPECT_EQ(second.kind, 'L');
  // The L child takes the first sequence number though it is record 1.
  EXPECT_EQ(second.seq, 10);
  EXPECT_EQ(first.seq, 11);
  EXPECT_EQ(first.column, 2);
  EXPECT_EQ(second.column, 2);
  EXPECT_EQ(second.set_index, 0);
  EXPECT_DOUBLE_EQ(second.value + first.value, 1.0);
  EXPECT_DOUBLE_EQ(second.estimate, 1.0);
  auto entries = [](const BoundChangeList *list) {
    std::vector<std::pair<int, char>> e;
    for (int32_t k = 0; k < list->count; ++k) e.push_back({list->indices[k], list->types[k]});
    return e;
  };
  EXPECT_EQ(entries(second.changes), (std::vector<std::pair<int, char>>{{0, 'U'}, {1, 'B'}}));
  EXPECT_EQ(entries(first.changes), (std::vector<std::pair<int, char>>{{3, 'B'}, {4, 'L'}}));
}

TEST_F(SosBranch, SimpleRulesChooseBySetInfeasibilityAndMass) {
  // Set 0 has infeasibility 0.2, set 1 0.5.
  model(6, 0, 1, {{'1', {0, 1, 2}}, {'1', {3, 4, 5}}});
  double x[6] = {0.8, 0.2, 0, 0.5, 0.5, 0};
  MipControl ctl{};
  ctl.seq_stride = 1;
  ctl.node_x = x;
  ctl.epint = 1e-6;
  ctl.node_id = 1;
  struct Case {
    int32_t var_sel;
    int32_t prepared, priority;
    int32_t set;  // -1: no set branching
  } cases[] = {{-1, 0, 0, 0}, {1, 0, 0, 1}, {7, 0, 0, 1}, {1, 2, 5, -1}, {1, 2, 0, 1}};
  for (const Case &c : cases) {
    ctl.var_sel = c.var_sel;
    int32_t children = c.prepared;
    if (c.prepared && record_count < 2) ASSERT_EQ(branch_worker_array_grow(&records, &record_count, 2, nullptr), 0);
    for (int32_t k = 0; k < record_count; ++k) records[k].set_index = -1;
    double gain = 0, score = -1e75;
    ASSERT_EQ(branch_sos_select(env, nullptr, lp, &ctl, nullptr, data, nullptr, &gain, c.priority, &score, &records,
                                &record_count, &children, 0),
              0);
    if (c.set < 0) {
      EXPECT_EQ(records[0].set_index, -1) << c.var_sel;
      continue;
    }
    EXPECT_EQ(children, 2);
    EXPECT_EQ(records[0].set_index, c.set) << c.var_sel;
    EXPECT_DOUBLE_EQ(score, c.var_sel == -1 ? 0.8 : 0.5);
  }
  // Equal infeasibility: more counted members win.
  double y[6] = {0.5, 0.5, 0, 0.5, 0.25, 0.25};
  ctl.node_x = y;
  ctl.var_sel = 1;
  int32_t children = 0;
  double gain = 0, score = -1e75;
  ASSERT_EQ(branch_sos_select(env, nullptr, lp, &ctl, nullptr, data, nullptr, &gain, 0, &score, &records,
                              &record_count, &children, 0),
            0);
  EXPECT_EQ(records[0].set_index, 1);
  // Mass rule: half of the mass left of the split, a shorter left side:
  // the R child goes first.
  double z[6] = {0, 0, 0, 0.5, 0.5, 0};
  ctl.node_x = z;
  ASSERT_EQ(branch_sos_select(env, nullptr, lp, &ctl, nullptr, data, nullptr, &gain, 0, &score, &records,
                              &record_count, &children, 0),
            0);
  EXPECT_EQ(records[0].kind, 'R');
}

TEST_F(SosBranch, MoveEstimatesPriceTheObjectiveBySide) {
  // min: moving the mass onto the left member lowers the cost by 2, onto
  // the right one raises it by 2 (no rows).
  model(3, 0, 1, {{'1', {0, 1, 2}}});
  double cost[3] = {0, 1, 3};
  int idx[3] = {0, 1, 2};
  ASSERT_EQ(ZRVchgobj(env, lp, 3, idx, cost), 0);
  const SosSets s = sets();
  const double x[3] = {0, 1, 1};
  double w1[1], w2[1], el = -1, er = -1;
  branch_sos_move_estimates(env, lp, &s, 0, x, nullptr, nullptr, 1.0, 2, w1, w2, &el, &er);
  // Mass 2 (a value equal to the tolerance moves): left onto member 1
  // gives 2 - 4 = -2, right onto member 2 gives 6 - 4 = 2.
  EXPECT_DOUBLE_EQ(el, 2.0);
  EXPECT_DOUBLE_EQ(er, 2.0);
  branch_sos_move_estimates(env, lp, &s, 0, x, nullptr, nullptr, 1.0, 1, w1, w2, &el, &er);
  // Left onto member 0: 0 - 4 = -4 (estimate 4); right onto member 1: 2 - 4.
  EXPECT_DOUBLE_EQ(el, 4.0);
  EXPECT_DOUBLE_EQ(er, 0.0);
}

TEST_F(SosBranch, PenaltyIsInfiniteOnlyForASideThatCannotBeZero) {
  model(4, 0, 1, {{'1', {0, 1, 2, 3}}});
  int j = 3;
  char l = 'L';
  double half = 0.5;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &l, &half), 0);
  const SosSets s = sets();
  double pl = -1, pr = -1;
  branch_sos_penalties(env, lp, &s, nullptr, 0, 2, 1e-6, &pl, &pr);
  EXPECT_EQ(pl, 0.0);
  EXPECT_EQ(pr, SOS_PENALTY_INFINITE);
}

TEST_F(SosBranch, GainsOnlyGrowAndReachTheMasterThroughVersions) {
  model(4, 0, 1, {{'1', {0, 1}}, {'2', {1, 2, 3}}});
  EXPECT_EQ(branch_sos_data_count(data), 2);
  EXPECT_LE(branch_sos_data_get_left(data, 0), SOS_GAIN_UNSEEN);
  // An update below the gain keeps it yet raises the version.
  ASSERT_EQ(branch_sos_data_update_left(env, data, 0, 5.0), 0);
  ASSERT_EQ(branch_sos_data_update_left(env, data, 0, 3.0), 0);
  EXPECT_EQ(branch_sos_data_get_left(data, 0), 5.0);
  EXPECT_EQ(data->version, 2);

  int st = 0;
  SosBranchData *worker = branch_sos_data_clone(env, data, &st);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->version, 0);
  EXPECT_EQ(branch_sos_data_get_left(worker, 0), 5.0);
  // Gains a worker's trials wrote into its own record reach the master.
  branch_sos_data_raise(worker, 1, 7.0, 2.0);
  branch_sos_data_merge(data, worker, nullptr);
  EXPECT_EQ(branch_sos_data_get_left(data, 1), 7.0);
  EXPECT_EQ(branch_sos_data_get_right(data, 1), 2.0);
  EXPECT_EQ(data->version, 3);
  EXPECT_EQ(worker->version, 2);
  // Refresh copies when the worker is behind, and then sets it to 0; a
  // worker at the master's version is left alone.
  ASSERT_EQ(branch_sos_data_update_right(env, data, 0, 9.0), 0);
  branch_sos_data_refresh(data, worker, nullptr);
  EXPECT_EQ(branch_sos_data_get_right(worker, 0), 9.0);
  EXPECT_EQ(worker->version, 0);
  worker->version = data->version;
  ASSERT_EQ(branch_sos_data_update_right(env, data, 0, 11.0), 0);
  worker->version = data->version;
  branch_sos_data_refresh(data, worker, nullptr);
  EXPECT_EQ(branch_sos_data_get_right(worker, 0), 9.0);
  // A worker at version 0 adds nothing.
  worker->version = 0;
  worker->left[0] = 100.0;
  branch_sos_data_merge(data, worker, nullptr);
  EXPECT_EQ(branch_sos_data_get_left(data, 0), 5.0);
  branch_sos_data_free(&worker);
  EXPECT_EQ(worker, nullptr);
}

TEST_F(SosBranch, NoRecordWithoutSets) {
  int st = -1;
  EXPECT_EQ(branch_sos_data_create(env, lp, &st), nullptr);
  EXPECT_EQ(st, 0);
  int32_t n = -1;
  double sum = -1;
  const double x[1] = {1};
  EXPECT_EQ(branch_sos_infeasibility(env, lp, nullptr, x, 1e-6, 0, &n, &sum), 0);
  EXPECT_EQ(n, 0);
}

}  // namespace
