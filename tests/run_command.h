// Runs a shell command of the tests' own making (fixed tool names and paths
// the tests wrote) and returns what it printed on standard output.
#pragma once
#include <cstdio>
#include <string>

inline std::string run_command(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}
