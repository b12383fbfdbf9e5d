// The MIP control record: the parameter rules applied at creation, the
// candidate and work arrays, worker copies and their sequence numbers,
// release through the MIP data, and creation under failing allocations; the
// scratch pool and the variable locks.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/data/bound_change_list.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "mip_fixture.h"
#include "model/attached.h"
#include "model/edit.h"
#include "model/qpdata.h"
#include "runtime/callbacks.h"
#include "runtime/params.h"

namespace {

class ControlTest : public MipTest {
 protected:
  // n columns of which the first k are integer, and one row.
  void build(int n, int k) {
    add_cols(n);
    std::vector<char> types(n, 'C');
    for (int j = 0; j < k; ++j) types[j] = 'I';
    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
    double rhs = 1;
    char sense = 'L';
    ASSERT_EQ(ZRVnewrows(env, lp, 1, &rhs, &sense, nullptr, nullptr), 0);
  }
  MipControl *create() {
    EXPECT_EQ(lp_mip_record_ensure(env, lp), 0);
    EXPECT_NE(lp->mip, nullptr);
    int st = mip_control_create(env, lp);
    EXPECT_EQ(st, 0);
    return st ? nullptr : lp->mip->control;
  }
};

struct RuleCase {
  const char *name;
  std::vector<std::pair<int, double>> params;  // number, value
  std::function<double(const MipControl *)> field;
  double expected;
};

TEST_F(ControlTest, ParameterRulesGiveTheRunsSettings) {
  build(10, 5);
  auto rins = [](const MipControl *r) { return double(r->rins_freq); };
  auto bt = [](const MipControl *r) { return r->backtrack; };
  auto varsel = [](const MipControl *r) { return double(r->var_sel); };
  const std::vector<RuleCase> cases = {
      {"rins 0 is off", {{ZRV_PARAM_RINSHEUR, 0}}, rins, -1},
      {"rins -2 is every 100", {{ZRV_PARAM_RINSHEUR, -2}}, rins, 100},
      {"rins 5 kept", {{ZRV_PARAM_RINSHEUR, 5}}, rins, 5},
      {"emphasis 4 turns rins on", {{ZRV_PARAM_MIPEMPHASIS, 4}}, rins, 100},
      {"emphasis 4 without heuristics", {{ZRV_PARAM_MIPEMPHASIS, 4}, {ZRV_PARAM_HEURFREQ, -1}}, rins, -1},
      {"emphasis 4 dive", {{ZRV_PARAM_MIPEMPHASIS, 4}}, [](const MipControl *r) { return double(r->dive_type); },
       3},
      {"emphasis 4 keeps a set dive", {{ZRV_PARAM_MIPEMPHASIS, 4}, {ZRV_PARAM_DIVETYPE, 1}},
       [](const MipControl *r) { return double(r->dive_type); }, 1},
      {"emphasis 4 repairs", {{ZRV_PARAM_MIPEMPHASIS, 4}},
       [](const MipControl *r) { return double(r->repair_tries); }, 10},
      {"emphasis 4 hidden 2089", {{ZRV_PARAM_MIPEMPHASIS, 4}},
       [](const MipControl *r) { return double(r->polish_heuristic_freq); }, 20000},
      {"display 5 logs every node", {{ZRV_PARAM_MIPDISPLAY, 5}, {ZRV_PARAM_MIPINTERVAL, 7}},
       [](const MipControl *r) { return double(r->display_interval); }, 1},
      {"display 2 keeps the interval", {{ZRV_PARAM_MIPINTERVAL, 7}},
       [](const MipControl *r) { return double(r->display_interval); }, 7},
      {"emphasis 2 keeps a set backtrack", {{ZRV_PARAM_MIPEMPHASIS, 2}, {ZRV_PARAM_BTTOL, 0.5}}, bt, 0.5},
      {"emphasis 2 backtrack", {{ZRV_PARAM_MIPEMPHASIS, 2}}, bt, 0.01},
      {"emphasis 2 strong limit", {{ZRV_PARAM_MIPEMPHASIS, 2}},
       [](const MipControl *r) { return double(r->strong_it_lim); }, 100},
      {"emphasis 3 backtrack", {{ZRV_PARAM_MIPEMPHASIS, 3}}, bt, 0},
      {"emphasis 3 strong limit", {{ZRV_PARAM_MIPEMPHASIS, 3}},
       [](const MipControl *r) { return double(r->strong_it_lim); }, 100000},
      {"emphasis 1 backtrack", {{ZRV_PARAM_MIPEMPHASIS, 1}}, bt, 1.0},
      {"emphasis 1 node selection", {{ZRV_PARAM_MIPEMPHASIS, 1}},
       [](const MipControl *r) { return double(r->node_sel); }, 2},
      {"emphasis 1 variable selection", {{ZRV_PARAM_MIPEMPHASIS, 1}}, varsel, 4},
      {"emphasis 1 keeps a chosen rule", {{ZRV_PARAM_MIPEMPHASIS, 1}, {ZRV_PARAM_VARSEL, 3}}, varsel, 3},
      {"variable selection 0 is 2", {}, varsel, 2},
      {"memory emphasis node files", {{ZRV_PARAM_MEMORYEMPHASIS, 1}},
       [](const MipControl *r) { return double(r->node_file); }, 3},
      {"memory emphasis no relaxed presolve", {{ZRV_PARAM_MEMORYEMPHASIS, 1}},
       [](const MipControl *r) { return double(r->relax_presolve); }, 0},
      {"kappa off", {}, [](const MipControl *r) { return double(r->kappa_stats); }, -1},
      {"kappa with numerical emphasis", {{ZRV_PARAM_NUMERICALEMPHASIS, 1}},
       [](const MipControl *r) { return double(r->kappa_stats); }, 1},
      {"kappa set", {{ZRV_PARAM_MIPKAPPASTATS, 2}}, [](const MipControl *r) { return double(r->kappa_stats); }, 2},
      {"node algorithm dual", {}, [](const MipControl *r) { return double(r->node_alg); }, 2},
      {"node algorithm chosen", {{ZRV_PARAM_SUBALG, 1}}, [](const MipControl *r) { return double(r->node_alg); },
       1},
      {"node algorithm automatic flag", {{ZRV_PARAM_SUBALG, 1}},
       [](const MipControl *r) { return double(r->node_alg_auto); }, 0},
      {"dynamic search", {{ZRV_PARAM_MIPSEARCH, 2}},
       [](const MipControl *r) { return double(r->dynamic_search); }, 1},
  };
  // Each rule holds for a record made under the parameters, and for a record
  // made under the defaults (or under another case's parameters) and then
  // refreshed, as a later call refreshes the record it keeps.
  for (bool refreshed : {false, true}) {
    for (const RuleCase &c : cases) {
      SCOPED_TRACE(refreshed ? "refreshed" : "created");
      ASSERT_EQ(ZRVsetdefaults(env), 0);
      if (refreshed) {
        ASSERT_NE(create(), nullptr);
      }
      for (auto [num, value] : c.params) {
        const ParameterDef *def = param_lookup(num);
        ASSERT_NE(def, nullptr) << c.name;
        const uint32_t type = param_type_code(def);
        int st = type == PARAM_TYPE_DBL    ? ZRVsetdblparam(env, num, value)
                 : type == PARAM_TYPE_LONG ? ZRVsetlongparam(env, num, static_cast<long long>(value))
                                           : ZRVsetintparam(env, num, static_cast<int>(value));
        ASSERT_EQ(st, 0) << c.name;
      }
      MipControl *r = refreshed ? lp->mip->control : create();
      ASSERT_NE(r, nullptr) << c.name;
      if (refreshed) {
        ASSERT_EQ(mip_control_refresh_settings(env, lp, r), 0) << c.name;
      }
      EXPECT_EQ(c.field(r), c.expected) << c.name;
    }
  }
  EXPECT_EQ(warnings, "");
}

// A kept record refreshed for a later call: limits, display, node and
// variable selection and callbacks as that call sets them, and the score
// arrays a selection by signed duals needs when the record was made without.
TEST_F(ControlTest, RefreshTakesTheSettingsOfTheLaterCall) {
  build(6, 3);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, 1), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 20), 0);
  MipControl *r = create();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->dual_neg, nullptr);
  EXPECT_EQ(r->node_limit, 20);
  ZRVBRANCHCALLBACKFUNC *branch = [](ZRVENVptr, void *, int, void *, int, int, int, int, const int *, const int *,
                                     const char *, const double *, const double *, int *) { return 0; };
  env_mip_callback_words(env)[CB_MIP_BRANCH] = reinterpret_cast<void *>(branch);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, 3), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 5000), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODESEL, 0), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(mip_control_refresh_settings(env, lp, r), 0);
  EXPECT_EQ(r->var_sel, 3);
  EXPECT_EQ(r->node_limit, 5000);
  EXPECT_EQ(r->display, 0);
  EXPECT_EQ(r->node_sel, 0);
  EXPECT_EQ(r->heur_freq, -1);
  EXPECT_EQ(reinterpret_cast<void *>(r->branch_cb), reinterpret_cast<void *>(branch));
  ASSERT_NE(r->dual_neg, nullptr);
  ASSERT_NE(r->dual_pos, nullptr);
  ASSERT_NE(r->down_scores, nullptr);
  ASSERT_NE(r->up_scores, nullptr);
  EXPECT_GE(r->dual_cap, 1);
  r->down_scores[r->cand_capacity - 1] = r->up_scores[r->cand_capacity - 1] = 1.0;  // sized for the candidates
  // A refresh keeps what it has; failed allocations leave the record as it was.
  double *kept = r->dual_neg;
  ASSERT_EQ(mip_control_refresh_settings(env, lp, r), 0);
  EXPECT_EQ(r->dual_neg, kept);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, 1), 0);
  MipControl *plain = create();
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, 4), 0);
  int outcome = -1;
  for (int64_t fail_at = 1; outcome != 0; ++fail_at) {
    FailAllocation fail(fail_at);
    outcome = mip_control_refresh_settings(env, lp, plain);
    if (outcome != 0) {
      ASSERT_EQ(outcome, ZRVERR_NO_MEMORY);
      EXPECT_EQ(plain->dual_neg, nullptr);
      EXPECT_EQ(plain->down_scores, nullptr);
    }
  }
  EXPECT_NE(plain->dual_neg, nullptr);
  EXPECT_EQ(mip_control_refresh_settings(env, nullptr, plain), ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_control_refresh_settings(env, lp, nullptr), ZRVERR_NULL_POINTER);
}

TEST_F(ControlTest, RelaxedPresolveFollowsTheShareOfIntegerColumns) {
  // 10 x (integer columns) must exceed the column count.
  for (auto [ints, expected] : {std::pair{1, 0}, std::pair{2, 1}}) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    build(10, ints);
    MipControl *r = create();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->relax_presolve, expected) << ints;
  }
}

// A stand-in for the owner of quadratic constraints: the problem holds one,
// and the run's solve record settled MIQCP strategy 1 (node relaxations keep
// the quadratic constraints).
constexpr AttachedRecordOps kOneQuadRow = {
    nullptr, nullptr, nullptr, nullptr, nullptr,
    [](const Problem *, const AttachedRecord *, const RecordQuestion *question, void *answer) {
      if (question != &kAskQuadConstraints) return 0;
      if (answer) *static_cast<int32_t *>(answer) = 1;
      return 1;
    },
    nullptr, nullptr, nullptr, nullptr};

TEST_F(ControlTest, QuadraticRowsKeptInTheNodesChangeTheRules) {
  build(4, 2);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_NE(lp_record_attach(lp, &kOneQuadRow, nullptr), nullptr);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  lp->mip->solve = mipdata_solve_record_create(env, lp, nullptr);
  struct Case {
    int strategy, varsel, var_sel, node_alg, warnings;
  };
  const Case cases[] = {
      {1, 3, 1, 4, 1},  // a rule the QCP relaxation cannot serve: warned, rule 1
      {1, 0, 1, 4, 0},  // the default: rule 1 silently
      {1, 2, 1, 4, 1},
      {1, 4, 1, 4, 1},
      {1, 1, 1, 4, 0},
      {1, -1, -1, 4, 0},
      {0, 3, 3, 0, 0},  // linearised nodes: the user's rule, automatic node algorithm
      {0, 0, 2, 0, 0},
  };
  for (const Case &c : cases) {
    lp->mip->solve->miqcp_strategy = c.strategy;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, c.varsel), 0);
    warnings.clear();
    ASSERT_EQ(mip_control_create(env, lp), 0);
    const MipControl *r = lp->mip->control;
    EXPECT_EQ(r->var_sel, c.var_sel) << c.strategy << " " << c.varsel;
    EXPECT_EQ(r->node_alg, c.node_alg) << c.strategy << " " << c.varsel;
    EXPECT_EQ(r->node_alg_auto, c.strategy == 1 ? 0 : 1);
    EXPECT_EQ(r->row_work_size, 2 * 1 + 1);  // two per row and one per quadratic row
    const std::string text = "Warning: Variable selection " + std::to_string(c.varsel) +
                             " not available for solving MIQCP\n   problems using QCP relaxation.\n";
    EXPECT_EQ(warnings, c.warnings ? text : "") << c.strategy << " " << c.varsel;
  }
  lp_record_detach(lp, lp_record_find(lp, &kOneQuadRow));
}

TEST_F(ControlTest, ArraysFieldsAndCallbacksAtCreation) {
  build(6, 3);
  // The registry's setters come with the callbacks; the slot is written
  // as they will write it.
  ZRVBRANCHCALLBACKFUNC *branch = [](ZRVENVptr, void *, int, void *, int, int, int, int, const int *, const int *,
                                     const char *, const double *, const double *, int *) { return 0; };
  env_mip_callback_words(env)[CB_MIP_BRANCH] = reinterpret_cast<void *>(branch);
  MipControl *r = create();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(reinterpret_cast<void *>(r->branch_cb), reinterpret_cast<void *>(branch));
  EXPECT_EQ(r->cut_cb, nullptr);
  EXPECT_EQ(r->ncols, 6);
  EXPECT_EQ(r->cand_capacity, 3);
  EXPECT_EQ(r->row_work_size, 2);
  EXPECT_EQ(r->col_work_size, 12);
  EXPECT_EQ(r->node_obj, -1e37);
  EXPECT_EQ(r->seq_next, 0);
  EXPECT_EQ(r->seq_stride, 1);
  EXPECT_EQ(r->cached_node_a, -1);
  EXPECT_EQ(r->cached_node_b, -1);
  EXPECT_EQ(r->sb_stamp, -1);
  EXPECT_EQ(r->parallel_mode == -1, r->threads == 1);
  EXPECT_EQ(r->timer.running, 1);
  // Variable selection 2 brings the signed duals and the scores.
  ASSERT_NE(r->dual_neg, nullptr);
  ASSERT_NE(r->up_scores, nullptr);
  EXPECT_GE(r->dual_cap, 1);
  EXPECT_EQ(r->ind_work, nullptr);
  // The node's change list holds a change per candidate without growing.
  EXPECT_EQ(mipdata_bdlist_capacity(r->node_changes), 3);
  ASSERT_NE(r->ref_changes, nullptr);
  EXPECT_EQ(r->ind_changes, nullptr);
  EXPECT_EQ(r->node_changes2, nullptr);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(r->local_pc_node[j], -1);
    EXPECT_EQ(r->local_pc_down[j], 0);
    EXPECT_EQ(r->col_marks[j], 0);
  }
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r->rowcol_marks[i], 0);
  for (int h = 0; h < MIP_HEUR_METHOD_COUNT; ++h) {
    EXPECT_EQ(r->heur_weight[h], h >= 19 && h <= 22 ? 0.0 : 0.8) << h;
    EXPECT_EQ(r->heur_step[h], 0.15);
  }
  // A second creation replaces the first; ASan sees the old one go.
  ASSERT_EQ(mip_control_create(env, lp), 0);
  // Other variable selections make no signed-dual arrays.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, 1), 0);
  r = create();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->dual_neg, nullptr);
  EXPECT_EQ(r->down_scores, nullptr);
  EXPECT_EQ(r->dual_cap, 0);
}

TEST_F(ControlTest, ProblemWithoutIntegersStillHasOneCandidate) {
  build(4, 0);
  MipControl *r = create();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->cand_capacity, 1);
  r->cand_list[0] = 3;
  r->cand_frac[0] = 0.5;
  r->down_est[0] = r->up_est[0] = 1;
}

TEST_F(ControlTest, BadInputAnswersWithStatus) {
  EXPECT_EQ(mip_control_create(env, nullptr), ZRVERR_NULL_POINTER);
  // A problem without MIP data.
  EXPECT_EQ(lp->mip, nullptr);
  EXPECT_EQ(mip_control_create(env, lp), ZRVERR_NULL_POINTER);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  EXPECT_EQ(mip_control_create(nullptr, lp), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(lp->mip->control, nullptr);
  MipControl *none = nullptr;
  mip_control_free(&none, 0, nullptr);
  mip_control_free(nullptr, 0, nullptr);
  MipControl *out = reinterpret_cast<MipControl *>(1);
  EXPECT_EQ(mip_control_copy(env, nullptr, 0, 0, &out), ZRVERR_NULL_POINTER);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ControlTest, WorkerCopiesNumberTheirNodesWithoutOverlap) {
  build(5, 5);
  MipControl *r = create();
  ASSERT_NE(r, nullptr);
  r->heur_weight[3] = 0.1;
  r->cached_node_a = 17;
  r->frac_count = 4;
  ASSERT_EQ(mipdata_bdlist_add(r->node_changes, 2, 'U', 'I', nullptr, 0), 0);
  ASSERT_EQ(mipdata_bdlist_add(r->ref_changes, 1, 'B', 'B', nullptr, 1), 0);
  const int n = 3;
  const int64_t base = 1000;
  std::vector<MipControl *> workers(n, nullptr);
  std::set<int64_t> seen;
  for (int k = 0; k < n; ++k) {
    ASSERT_EQ(mip_control_copy(env, r, 1, 0, &workers[k]), 0);
    MipControl *w = workers[k];
    EXPECT_EQ(w->frac_count, 4);
    EXPECT_EQ(w->cached_node_a, -1);
    EXPECT_EQ(w->heur_weight[3], 0.8);
    EXPECT_NE(w->node_x, r->node_x);
    EXPECT_NE(w->scratch, r->scratch);
    ASSERT_NE(w->conflicts, nullptr) << "the worker gets its own copy of the conflict store";
    EXPECT_NE(w->conflicts, r->conflicts);
    EXPECT_EQ(w->row_work_size, r->row_work_size);
    // The change lists are the worker's own copies.
    ASSERT_NE(w->node_changes, r->node_changes);
    ASSERT_EQ(mipdata_bdlist_count(w->node_changes), 1);
    EXPECT_EQ(w->node_changes->indices[0], 2);
    EXPECT_EQ(w->node_changes->types[0], 'U');
    ASSERT_EQ(mipdata_bdlist_count(w->ref_changes), 1);
    EXPECT_EQ(w->ref_changes->values[0], 1);
    mip_control_set_sequence(w, base, k, n);
  }
  for (int round = 0; round < 4; ++round)
    for (int k = 0; k < n; ++k) {
      int64_t s = mip_next_sequence(workers[k]);
      EXPECT_EQ(s, base + k + int64_t{round} * n);
      EXPECT_TRUE(seen.insert(s).second);
    }
  // One worker only: the problem's own record counts on by one.
  mip_control_set_sequence(r, 5, 0, 1);
  EXPECT_EQ(mip_next_sequence(r), 5);
  EXPECT_EQ(mip_next_sequence(r), 6);
  for (MipControl *&w : workers) mip_control_free(&w, 5, nullptr);
}

// An owner above the record attaches its operations once; every record
// made, copied for a worker and freed afterwards calls them, and a failing
// creation releases what the owners made before it fails.
struct OwnerCalls {
  int creates = 0, clones = 0, releases = 0, fail_create = 0;
};
OwnerCalls owner_calls;
const MipNodeStateOps test_owner_ops = {
    "test owner",
    [](Environment *, MipControl *) { return ++owner_calls.creates, owner_calls.fail_create; },
    [](Environment *, const MipControl *, MipControl *) { return ++owner_calls.clones, 0; },
    [](MipControl *) { ++owner_calls.releases; },
};

TEST_F(ControlTest, AttachedOwnersSeeCreationCopiesAndRelease) {
  build(3, 2);
  ASSERT_EQ(mip_node_state_attach(&test_owner_ops), 0);
  const int32_t owners = mip_node_state_owner_count();
  ASSERT_EQ(mip_node_state_attach(&test_owner_ops), 0);
  EXPECT_EQ(mip_node_state_owner_count(), owners) << "an owner attaches once";
  EXPECT_EQ(mip_node_state_attach(nullptr), ZRVERR_NULL_POINTER);
  owner_calls = OwnerCalls{};
  MipControl *r = create();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(owner_calls.creates, 1);
  MipControl *w = nullptr;
  ASSERT_EQ(mip_control_copy(env, r, 1, 0, &w), 0);
  EXPECT_EQ(owner_calls.clones, 1);
  EXPECT_EQ(w->branch_cb, r->branch_cb) << "the run part comes over";
  EXPECT_NE(w->node_x, r->node_x) << "the node state is the worker's";
  mip_control_free(&w, 3, nullptr);
  EXPECT_EQ(owner_calls.releases, 1);
  owner_calls.fail_create = ZRVERR_NO_MEMORY;
  EXPECT_EQ(mip_control_create(env, lp), ZRVERR_NO_MEMORY);
  EXPECT_EQ(lp->mip->control, nullptr);
  // The old record and the failed one are both released.
  EXPECT_EQ(owner_calls.releases, 3);
  owner_calls.fail_create = 0;
}

TEST_F(ControlTest, CurrentNodeMarksItself) {
  build(2, 1);
  MipControl *r = create();
  ASSERT_NE(r, nullptr);
  auto *node = reinterpret_cast<BbNode *>(r);
  mip_control_set_current_node(r, node);
  EXPECT_EQ(r->current_node_set, 1);
  mip_control_set_current_node(r, nullptr);
  EXPECT_EQ(r->current_node_set, 0);
}

// Every allocation of a creation or a copy failing in turn: 1001, nothing
// left behind (ASan reports a leak), the problem without a control record.
TEST_F(ControlTest, FailedAllocationsLeaveNoRecord) {
  build(8, 4);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  const int64_t n = allocations_made([&] { ASSERT_EQ(mip_control_create(env, lp), 0); });
  EXPECT_GE(n, 15);
  for (int64_t nth = 1; nth <= n; ++nth) {
    FailAllocation f(nth);
    EXPECT_EQ(mip_control_create(env, lp), ZRVERR_NO_MEMORY) << nth;
    EXPECT_EQ(lp->mip->control, nullptr) << nth;
  }
  ASSERT_EQ(mip_control_create(env, lp), 0);
  const MipControl *source = lp->mip->control;
  MipControl *copy = nullptr;
  const int64_t m = allocations_made([&] { ASSERT_EQ(mip_control_copy(env, source, 1, 0, &copy), 0); });
  mip_control_free(&copy, 8, nullptr);
  for (int64_t nth = 1; nth <= m; ++nth) {
    FailAllocation f(nth);
    EXPECT_EQ(mip_control_copy(env, source, 1, 0, &copy), ZRVERR_NO_MEMORY) << nth;
    EXPECT_EQ(copy, nullptr) << nth;
  }
}

// ---------------------------------------------------------------------------
// Scratch pool.

TEST_F(ControlTest, ScratchPoolReusesArraysOfItsSizesOnly) {
  build(5, 2);
  MipControl *r = create();
  ASSERT_NE(r, nullptr);
  int32_t *a = mip_scratch_get_int(r, 5);
  int32_t *b = mip_scratch_get_int(r, 5);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  int32_t *keep_a = a, *keep_b = b;
  mip_scratch_put_int(r, &a, 5);
  mip_scratch_put_int(r, &b, 5);
  EXPECT_EQ(a, nullptr);
  // Last in, first out.
  EXPECT_EQ(mip_scratch_get_int(r, 5), keep_b);
  EXPECT_EQ(mip_scratch_get_int(r, 5), keep_a);
  // Other sizes are the caller's.
  EXPECT_EQ(mip_scratch_get_int(r, 6), nullptr);
  EXPECT_EQ(mip_scratch_get_dbl(r, 4), nullptr);
  int32_t *own = static_cast<int32_t *>(mem_alloc(4 * 6));
  mip_scratch_put_int(r, &own, 6);
  ASSERT_NE(own, nullptr);
  mem_free(&own);
  // The two int lists are kept apart.
  int32_t *c = mip_scratch_get_int2(r, 5);
  int32_t *keep_c = c;
  mip_scratch_put_int2(r, &c, 5);
  int32_t *d = mip_scratch_get_int(r, 5);
  EXPECT_NE(d, keep_c);
  mip_scratch_put_int(r, &d, 5);
  mip_scratch_put_int(r, &keep_a, 5);
  mip_scratch_put_int(r, &keep_b, 5);
  // Cached bounds taken from the pool go back to it when the record goes.
  r->lb_a = mip_scratch_get_dbl(r, 5);
  r->ub_b = mip_scratch_get_dbl(r, 5);
  ASSERT_NE(r->ub_b, nullptr);
}

TEST_F(ControlTest, ScratchPoolKeepsRoomForItsLink) {
  build(1, 1);
  MipControl *r = create();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->scratch->dbl_size, 8);
  EXPECT_EQ(r->scratch->int_size, 8);
  EXPECT_EQ(r->scratch->set_int_size, 8);
  // A one-entry request and a zero-entry one both fit the 8-byte arrays.
  int32_t *a = mip_scratch_get_int(r, 1);
  ASSERT_NE(a, nullptr);
  mip_scratch_put_int(r, &a, 0);
  EXPECT_EQ(a, nullptr);
  int32_t *s = mip_scratch_get_sos_int(r, 1);
  mip_scratch_put_sos_int(r, &s, 1);
  EXPECT_EQ(s, nullptr);
  // Cached bounds of a different column count are freed, not pooled.
  r->lb_b = static_cast<double *>(mem_alloc(8 * 3));
}

TEST_F(ControlTest, VariableLocksFollowSignsAndSenses) {
  // Column 0: 2 in a 'G' row and -1 in an 'L' row: two down locks, no up.
  // Column 1: 1 in the 'E' row: locked both ways. Column 2: -3 in the 'G'
  // row: an up lock only.
  add_cols(3);
  double rhs[3] = {1, 1, 1};
  char sense[3] = {'G', 'L', 'E'};
  ASSERT_EQ(ZRVnewrows(env, lp, 3, rhs, sense, nullptr, nullptr), 0);
  int rows[4] = {0, 1, 2, 0};
  int cols[4] = {0, 0, 1, 2};
  double vals[4] = {2, -1, 1, -3};
  for (int k = 0; k < 4; ++k) ASSERT_EQ(ZRVchgcoef(env, lp, rows[k], cols[k], vals[k]), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  VarLocks *locks = nullptr;
  ASSERT_EQ(mipdata_varlocks_create(&locks, lp, nullptr), 0);
  EXPECT_EQ(mipdata_varlocks_down(locks, 0), 2);
  EXPECT_EQ(mipdata_varlocks_up(locks, 0), 0);
  EXPECT_TRUE(mipdata_varlocks_one_sided(locks, 0));
  EXPECT_EQ(mipdata_varlocks_down(locks, 1), 1);
  EXPECT_EQ(mipdata_varlocks_up(locks, 1), 1);
  EXPECT_FALSE(mipdata_varlocks_one_sided(locks, 1));
  EXPECT_TRUE(mipdata_varlocks_no_down(locks, 2));
  EXPECT_FALSE(mipdata_varlocks_no_up(locks, 2));
  EXPECT_EQ(mipdata_varlocks_one_sided_count(locks), 2);
  mipdata_varlocks_free(&locks);
  EXPECT_EQ(locks, nullptr);
  EXPECT_EQ(mipdata_varlocks_create(&locks, nullptr, nullptr), ZRVERR_NO_PROBLEM);
  {
    FailAllocation f(1);
    EXPECT_EQ(mipdata_varlocks_create(&locks, lp, nullptr), ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(locks, nullptr);
}

}  // namespace
