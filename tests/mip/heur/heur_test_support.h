// What the heuristic tests share: a guard that puts the heuristics' method
// table back, the installation of one test method for every id that runs
// something, and the run records of a test problem.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "../mip_fixture.h"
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

