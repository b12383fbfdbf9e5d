// Helpers of the network file tests: whole files as text, and the optimum
// glpsol reports in its solution file.
#pragma once
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "run_command.h"

inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool have_tool(const char *tool) { return !run_command(std::string("command -v ") + tool).empty(); }

// The objective of a glpsol solution file: "Objective:  190 (MINimum)" or
// "Objective:  obj = 190 (MINimum)"; NaN without one.
inline double glpsol_objective(const std::string &out) {
  const size_t at = out.find("Objective:");
  if (at == std::string::npos) return NAN;
  const std::string line = out.substr(at + 10, out.find('\n', at) - at - 10);
  const size_t eq = line.find('=');
  return strtod(line.c_str() + (eq == std::string::npos ? 0 : eq + 1), nullptr);
}
