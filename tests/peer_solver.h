// The peer solver of the sweeps, where the shared tools hold it: its optimum
// of a model file the test wrote, NAN without the program or an optimum.
#pragma once
#include <cmath>
#include <cstdlib>
#include <string>

#include "run_command.h"
#include "test_data.h"

inline std::string highs_program() { return test_data_dir() + "/../tools/highs"; }

inline double highs_objective(const std::string &file) {
  if (!test_data_file_exists(highs_program())) return NAN;
  const std::string out = run_command(highs_program() + " " + file + " 2>&1");
  const size_t at = out.find("Objective value");
  if (at == std::string::npos || out.find(':', at) == std::string::npos) return NAN;
  return std::atof(out.c_str() + out.find(':', at) + 1);
}
