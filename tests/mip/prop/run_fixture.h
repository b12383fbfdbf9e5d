// A MIP run set up on a small model the test builds from typed columns and
// dense rows: solve record, control record with the row ranges the root
// leaves for every later propagation, node numbering from 1; optionally a
// node problem beside it. Node problems the test copies go into nodes and
// are freed with the fixture.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/mip_fixture.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/node_presolve.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"

class MipRunFixture : public MipTest {
 protected:
  MipSolveRecord *solve = nullptr;
  MipControl *control = nullptr;
  std::vector<ZRVLPptr> nodes;

  void TearDown() override {
    for (ZRVLPptr &p : nodes) ZRVfreeprob(env, &p);
    nodes.clear();
    MipTest::TearDown();
  }
  void build(const std::string &types, const std::vector<double> &lo, const std::vector<double> &up,
             const std::vector<std::vector<double>> &rows, const std::string &senses, const std::vector<double> &rhs,
             bool with_node_problem = false) {
    add_typed_cols(types, lo, up);
    add_dense_rows(rows, senses, rhs);
    if (with_node_problem) {
      make_node_search_records(env, lp);
    } else {
      ASSERT_EQ(lp_flush_pending(env, lp), 0);
      ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
      ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
      ASSERT_EQ(mipdata_search_setup(env, lp, lp->mip->solve), 0);
      ASSERT_EQ(mip_control_create(env, lp), 0);
    }
    if (HasFatalFailure()) return;
    solve = lp->mip->solve;
    control = lp->mip->control;
    ASSERT_EQ(prop_build_row_nogoods(env, lp, solve, control), 0);
    prop_node_cache_reset(control);
    control->node_id = 1;
  }
  std::vector<double> bounds(ZRVLPptr p, bool upper) {
    const int n = ZRVgetnumcols(env, p);
    std::vector<double> v(n);
    EXPECT_EQ((upper ? ZRVgetub : ZRVgetlb)(env, p, v.data(), 0, n - 1), 0);
    return v;
  }
};
