// What the heuristic tests share: a guard that puts the heuristics' method
// table back, the installation of one test method for every id that runs
// something, and the run records of a test problem.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "../mip_fixture.h"
#include "../point_check.h"
#include "mip/data/column_classes.h"
#include "mip/data/mip_data.h"
#include "mip/data/working_copies.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/search/nodes/column_class_fill.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "model/edit.h"
#include "model/mipparts.h"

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


// A MIP test whose model (built by the test, then finish()) gets the
// search's records with its node problem and column classes, as the
// heuristics see them at the root: the solve record, the control record,
// the node problem and the heuristics' context on it (the search's
// operations, the root bounds, no node), and the model's own data to check
// points on. The records go with the test.
class HeurNodeTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  MipControl *ctl = nullptr;
  Problem *node_lp = nullptr;
  HeurContext ctx{};
  ModelData data;

  void finish() {
    data.read(env, lp);
    make_node_search_records(env, lp);
    ASSERT_FALSE(HasFatalFailure());
    rec = lp->mip->solve;
    ctl = lp->mip->control;
    node_lp = lp->node;
    ASSERT_NE(node_lp, nullptr);
    ASSERT_EQ(mipdata_colclass_create(lp), 0);
    ASSERT_EQ(mip_colclass_fill(env, lp, lp->mip->col_classes), 0);
    heur_context_init(&ctx, mip_heur_search_ops(), env, rec, lp, node_lp, lp->mip, nullptr, nullptr);
  }
  void TearDown() override {
    if (lp && lp->mip) mipdata_solve_state_free(env, lp);
    MipTest::TearDown();
  }
};
