// The node problem and the fixed problem of a MIP and the rounding of
// integer bounds; on every MIPLIB 3 model the control record, node problem
// and fixed problem are built and freed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/data/column_classes.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/data/working_copies.h"
#include "mip_fixture.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "test_data.h"

namespace {

constexpr const char *kRounded = "Warning:  Non-integral bounds for integer variables rounded.\n";

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A build with a failing allocation either fails with 1001 and leaves its
// slot empty, or (an allocation it can do without: a cache, a start) leaves
// a whole result.
void expect_whole_or_nothing(int status, const void *slot, const std::string &what) {
  if (status) {
    EXPECT_EQ(status, ZRVERR_NO_MEMORY) << what;
    EXPECT_EQ(slot, nullptr) << what;
  } else {
    EXPECT_NE(slot, nullptr) << what;
  }
}

class WorkCopies : public MipTest {
 protected:
  // Columns with the given types and bounds, one row over all of them.
  void build(const std::string &types, std::vector<double> lb, std::vector<double> ub) {
    const int n = int(types.size());
    std::vector<double> obj(n, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), const_cast<char *>(types.c_str()), nullptr),
              0);
    double rhs = 10;
    char sense = 'L';
    ASSERT_EQ(ZRVnewrows(env, lp, 1, &rhs, &sense, nullptr, nullptr), 0);
    for (int j = 0; j < n; ++j) ASSERT_EQ(ZRVchgcoef(env, lp, 0, j, 1.0), 0);
    // The edits reach the model now, before any failure is injected.
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
};

TEST(BoundRounding, SnapsSilentlyWithinTheTolerance) {
  const char types[6] = {'I', 'S', 'N', 'I', 'B', 'C'};
  double lb[6] = {1.000001, 0.5, 0.5, 0, -1e20, 0.5};
  double ub[6] = {2.999999, 3.7, 3.7, 0, 1e20, 3.7};
  // No environment: the default tolerance 1e-5, nothing printed.
  EXPECT_EQ(mipdata_round_int_bounds(nullptr, lb, ub, types, 1), 0);
  EXPECT_EQ(lb[0], 1);
  EXPECT_EQ(ub[0], 3);
  EXPECT_EQ(mipdata_round_int_bounds(nullptr, lb, ub, types, 6), 1);
  EXPECT_EQ(lb[1], 0.5);  // 'S' untouched
  EXPECT_EQ(ub[1], 3.7);
  EXPECT_EQ(lb[2], 1);    // 'N' rounded
  EXPECT_EQ(ub[2], 3);
  EXPECT_EQ(lb[3], 0);    // zero bounds stay
  EXPECT_EQ(ub[3], 0);
  EXPECT_EQ(lb[4], -1e20);  // infinite bounds stay
  EXPECT_EQ(ub[4], 1e20);
  EXPECT_EQ(lb[5], 0.5);  // 'C' untouched
}

TEST_F(WorkCopies, NodeProblemRoundsOnceAndLeavesTheModel) {
  build("ISBINB", {0.5, 0.5, 0, 1.000001, 0, 1}, {3.7, 3.7, 0.5, 2.999999, 2.5, 1});
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  ASSERT_EQ(mipdata_create_node_problem(env, lp), 0);
  Problem *node = lp->node;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->probtype, PROBTYPE_NODELP);
  EXPECT_EQ(node->data->ncols, 6);
  EXPECT_EQ(node->data->nrows, 1);
  const std::vector<double> lb = {1, 0.5, 0, 1, 0, 1}, ub = {3, 3.7, 0, 3, 2, 1};
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(node->data->lb[j], lb[j]) << j;
    EXPECT_EQ(node->data->ub[j], ub[j]) << j;
  }
  EXPECT_EQ(count_of(warnings, kRounded), 1);
  // The problem keeps its own bounds.
  EXPECT_EQ(lp->data->lb[0], 0.5);
  EXPECT_EQ(lp->data->ub[2], 0.5);
  // Without a solve record the node problem has no link.
  EXPECT_EQ(node->heur_record, nullptr);
  // A second build replaces the first.
  ASSERT_EQ(mipdata_create_node_problem(env, lp), 0);
  EXPECT_NE(lp->node, nullptr);
}

TEST_F(WorkCopies, NodeProblemLinksToTheRunsRecords) {
  build("BI", {0, 0}, {1, 5});
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  lp->mip->solve = mipdata_solve_record_create(env, lp, nullptr);
  ASSERT_EQ(mip_control_create(env, lp), 0);
  ASSERT_EQ(mipdata_create_node_problem(env, lp), 0);
  const HeurRecord *link = lp->node->heur_record;
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->ncols, 2);
  EXPECT_EQ(link->index, -1);
  // No bound arrays are lent to the pricing copy (which would read them as
  // global bounds).
  EXPECT_EQ(link->data, nullptr);
  EXPECT_EQ(link->extra, nullptr);
  EXPECT_EQ(warnings, "");
}

TEST_F(WorkCopies, FixedProblemOpensBinariesAndKeepsFixedOnes) {
  build("BBBI", {0, 1, -1e20, 0.5}, {0.5, 1, 1e20, 3.7});
  ASSERT_EQ(ZRVchgprobname(env, lp, "mine"), 0);
  ASSERT_EQ(mipdata_create_fixed_problem(env, lp), 0);
  Problem *fixed = lp->fixed;
  ASSERT_NE(fixed, nullptr);
  const std::vector<double> lb = {0, 1, 0, 1}, ub = {1, 1, 1, 3};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(fixed->data->lb[j], lb[j]) << j;
    EXPECT_EQ(fixed->data->ub[j], ub[j]) << j;
  }
  EXPECT_STREQ(fixed->data->name, "mine");
  EXPECT_EQ(count_of(warnings, kRounded), 1);
}

TEST_F(WorkCopies, BadInputAndFailedAllocationsLeaveNoCopy) {
  EXPECT_EQ(mipdata_create_node_problem(env, nullptr), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(mipdata_create_fixed_problem(env, nullptr), ZRVERR_NO_PROBLEM);
  build("IC", {0.5, 0}, {2, 1});
  for (auto create : {mipdata_create_node_problem, mipdata_create_fixed_problem}) {
    Problem *const *slot = create == mipdata_create_node_problem ? &lp->node : &lp->fixed;
    const int64_t n = allocations_made([&] { ASSERT_EQ(create(env, lp), 0); });
    EXPECT_GT(n, 5);
    for (int64_t nth = 1; nth <= n; ++nth) {
      int st;
      {
        FailAllocation f(nth);
        st = create(env, lp);
      }
      expect_whole_or_nothing(st, *slot, std::to_string(nth));
      if (!st) {
        ASSERT_EQ((*slot)->data->ncols, 2) << nth;
        EXPECT_EQ((*slot)->data->lb[0], 1) << nth;
        EXPECT_EQ((*slot)->data->ub[0], 2) << nth;
        EXPECT_EQ((*slot)->data->matcnt[1], 1) << nth;
      }
    }
    ASSERT_EQ(create(env, lp), 0);
  }
  EXPECT_NE(lp->node, nullptr);
  EXPECT_NE(lp->fixed, nullptr);
}

// A MIQP's node problem holds the quadratic objective in user units and is
// of the quadratic node type; so does the fixed problem, with the same Q.
TEST_F(WorkCopies, NodeProblemOfAMiqpCarriesQ) {
  build("IC", {0, 0}, {4, 4});
  int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
  double val[4] = {2, -1, -1, 8};
  ASSERT_EQ(ZRVcopyquad(env, lp, beg, cnt, ind, val), 0);
  ASSERT_EQ(ZRVgetprobtype(env, lp), PROBTYPE_MIQP);
  lp_set_scaling(env, lp, 1);
  const int64_t n = allocations_made([&] { ASSERT_EQ(mipdata_create_node_problem(env, lp), 0); });
  for (int64_t nth = 1; nth <= n; ++nth) {
    int st;
    {
      FailAllocation f(nth);
      st = mipdata_create_node_problem(env, lp);
    }
    expect_whole_or_nothing(st, lp->node, std::to_string(nth));
  }
  ASSERT_EQ(mipdata_create_node_problem(env, lp), 0);
  Problem *node = lp->node;
  EXPECT_EQ(node->probtype, PROBTYPE_NODEQP);
  ASSERT_NE(node->qp, nullptr);
  ASSERT_NE(node->qp, lp->qp);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      double x = 0, y = 0;
      ASSERT_EQ(ZRVgetqpcoef(env, lp, i, j, &x), 0);
      ASSERT_EQ(ZRVgetqpcoef(env, node, i, j, &y), 0);
      EXPECT_EQ(x, y) << i << "," << j;
      EXPECT_EQ(x, val[2 * j + i]) << i << "," << j;
    }
  ASSERT_EQ(mipdata_create_fixed_problem(env, lp), 0);
  ASSERT_NE(lp->fixed->qp, nullptr);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      double y = 0;
      ASSERT_EQ(ZRVgetqpcoef(env, lp->fixed, i, j, &y), 0);
      EXPECT_EQ(y, val[2 * j + i]) << i << "," << j;
    }
}

// Every MIPLIB 3 model: the control record, the column classes, the node
// problem and the fixed problem are built on the model read from its file
// and freed with it.
TEST(MiplibWorkCopies, BuiltAndFreedOnEveryModel) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const std::vector<std::string> names = miplib3_models_present();
  if (names.empty()) GTEST_SKIP() << test_data_missing("miplib3/*.mps.gz");
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0), 0);
  for (const std::string &name : names) {
    ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0) << name;
    ASSERT_EQ(lp_flush_pending(env, lp), 0) << name;
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0) << name;
    // Each build with its first, middle and last allocation failing: either
    // a failure with nothing left in the slot, or a whole result.
    const struct {
      const char *what;
      std::function<int()> build;
      std::function<const void *()> slot;
    } steps[] = {
        {"control", [&] { return mip_control_create(env, lp); }, [&] { return (const void *)lp->mip->control; }},
        {"classes", [&] { return mipdata_colclass_create(lp); }, [&] { return (const void *)lp->mip->col_classes; }},
        {"node", [&] { return mipdata_create_node_problem(env, lp); }, [&] { return (const void *)lp->node; }},
        {"fixed", [&] { return mipdata_create_fixed_problem(env, lp); }, [&] { return (const void *)lp->fixed; }},
    };
    for (const auto &step : steps) {
      const int64_t count = allocations_made([&] { ASSERT_EQ(step.build(), 0) << name << " " << step.what; });
      for (int64_t nth : {int64_t{1}, (count + 1) / 2, count}) {
        if (nth < 1) continue;
        int st;
        {
          FailAllocation f(nth);
          st = step.build();
        }
        expect_whole_or_nothing(st, step.slot(), name + " " + step.what + " " + std::to_string(nth));
      }
    }
    ASSERT_EQ(mip_control_create(env, lp), 0) << name;
    const MipControl *r = lp->mip->control;
    const int nint = ZRVgetnumint(env, lp) + ZRVgetnumbin(env, lp);
    EXPECT_EQ(r->ncols, ZRVgetnumcols(env, lp)) << name;
    EXPECT_GE(r->cand_capacity, nint > 0 ? nint : 1) << name;
    ASSERT_EQ(mipdata_colclass_create(lp), 0) << name;
    ASSERT_NE(lp->mip->col_classes, nullptr) << name;
    ASSERT_EQ(mipdata_create_node_problem(env, lp), 0) << name;
    ASSERT_EQ(mipdata_create_fixed_problem(env, lp), 0) << name;
    const Problem *node = lp->node, *fixed = lp->fixed;
    EXPECT_EQ(node->probtype, PROBTYPE_NODELP) << name;
    const LpData *d = lp->data;
    for (const Problem *copy : {node, fixed}) {
      ASSERT_EQ(copy->data->ncols, d->ncols) << name;
      ASSERT_EQ(copy->data->nrows, d->nrows) << name;
      int bad = 0;
      for (int j = 0; j < d->ncols; ++j) {
        const double l = copy->data->lb[j], u = copy->data->ub[j];
        if (d->ctype[j] == 'C') {
          bad += l != d->lb[j] || u != d->ub[j];
        } else {
          bad += (l > -1e20 && l != std::floor(l)) || (u < 1e20 && u != std::floor(u));
          if (copy == fixed && d->ctype[j] == 'B') bad += !(l == u || (l == 0 && u == 1));
        }
      }
      EXPECT_EQ(bad, 0) << name;
    }
    ASSERT_EQ(ZRVfreeprob(env, &lp), 0) << name;
  }
  ZRVcloseZARNO(&env);
}

}  // namespace
