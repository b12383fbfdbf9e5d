// The peer solver of the modeling tests: HiGHS beside the shared data
// folder, run on an MPS file, its objective read from its report.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "test_data.h"

// The peer's program beside the shared data folder.
inline std::string highs_program() { return test_data_dir() + "/../tools/highs"; }

// The peer's optimum of an MPS file, its report appended to *out; NaN when
// the program is absent, gives no value, or reports the model infeasible
// (*infeasible set when given).
inline double highs_objective(const std::string &mps, std::string *out, bool *infeasible = nullptr) {
  if (infeasible) *infeasible = false;
  if (!test_data_file_exists(highs_program())) return NAN;
  const std::string cmd = highs_program() + " " + mps + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return NAN;
  char line[512];
  double z = NAN;
  bool none = false;
  while (std::fgets(line, sizeof line, p)) {
    *out += line;
    // "Objective value : z" after an LP, "Primal bound z" after a MIP.
    const char *at = std::strstr(line, "Objective value");
    if (at && (at = std::strchr(at, ':'))) z = std::atof(at + 1);
    if ((at = std::strstr(line, "Primal bound"))) z = std::atof(at + std::strlen("Primal bound"));
    // "Model status : Infeasible" after an LP, "Status Infeasible" after a MIP.
    if (std::strstr(line, "tatus") && std::strstr(line, "Infeasible")) none = true;
  }
  pclose(p);
  if (infeasible) *infeasible = none;
  return none ? NAN : z;
}
