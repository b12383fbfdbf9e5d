// The peer solver of the sweeps, where the shared tools hold it: its optimum
// of a model file the test wrote, NAN without the program or an optimum.
// A MIP's value is the peer's incumbent, within its default relative gap
// (1e-4).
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
  // An LP's report gives "Objective value: v", a MIP's "Primal bound v".
  size_t at = out.find("Objective value");
  if (at != std::string::npos) {
    at = out.find(':', at);
    return at == std::string::npos ? NAN : std::atof(out.c_str() + at + 1);
  }
  at = out.find("Primal bound");
  return at == std::string::npos ? NAN : std::atof(out.c_str() + at + std::string("Primal bound").size());
}
