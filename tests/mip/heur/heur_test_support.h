// What the heuristic tests share: a guard that puts the heuristics' method
// table back, the installation of one test method for every id that runs
// something, and the run records of a test problem.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "mip/data/mip_data.h"
#include "mip/data/working_copies.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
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
