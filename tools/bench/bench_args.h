// Command line of the model benchmarks: [--data DIR] [COUNT_FLAG N] [MODEL ...].
// DIR defaults to ZARNO_TEST_DATA, else ../shared/data; the count (nodes,
// loads, repeats, copies) is at least 1; without models the defaults run.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

struct BenchArgs {
  std::string dir;
  int count = 1;
  std::vector<std::string> models;
};

inline BenchArgs bench_args_parse(int argc, char **argv, const char *count_flag, int default_count,
                                  std::initializer_list<const char *> default_models) {
  BenchArgs a;
  const char *env_dir = std::getenv("ZARNO_TEST_DATA");
  a.dir = env_dir && *env_dir ? env_dir : "../shared/data";
  a.count = default_count;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--data") && i + 1 < argc) a.dir = argv[++i];
    else if (count_flag && !std::strcmp(argv[i], count_flag) && i + 1 < argc) a.count = std::atoi(argv[++i]);
    else a.models.push_back(argv[i]);
  }
  a.count = std::max(1, a.count);
  if (a.models.empty())
    for (const char *m : default_models) a.models.push_back(m);
  return a;
}
