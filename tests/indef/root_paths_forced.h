// While an object of this kind lives, a root front hands every panel update
// to the team and every root block is solved by groups of columns, whatever
// their size: tests take both paths on small matrices.
#pragma once
#include "barrier/indefinite/indefinite_solver.h"

struct RootPathsForced {
  double team = indef_root_team_flops;
  int32_t order = indef_root_solve_order;
  RootPathsForced() {
    indef_root_team_flops = 0;
    indef_root_solve_order = 1;
  }
  ~RootPathsForced() {
    indef_root_team_flops = team;
    indef_root_solve_order = order;
  }
};
