// Parameters given on a benchmark's command line as "-p NUMBER=VALUE": read
// them off the arguments, then set them on an environment as the type of
// each says (a value is kept as a double, exact for every long up to 2^53).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zarno.h"

struct BenchSetting {
  int number;
  double value;
};

// At argv[*i] == "-p": takes "NUMBER=VALUE" from the next argument and
// advances *i past it. 1 when a setting was taken, 0 when argv[*i] is no
// "-p", -1 for a "-p" without a well-formed setting.
inline int bench_take_setting(int *i, int argc, char **argv, std::vector<BenchSetting> *out) {
  if (std::strcmp(argv[*i], "-p") != 0) return 0;
  if (*i + 1 >= argc) return -1;
  const std::string s = argv[++*i];
  const size_t eq = s.find('=');
  if (eq == std::string::npos) return -1;
  out->push_back({std::atoi(s.substr(0, eq).c_str()), std::atof(s.substr(eq + 1).c_str())});
  return 1;
}

// Sets each parameter by its type (2 double, 4 long, others integer); a
// parameter the library does not know is skipped. The first failing status,
// or 0.
inline int bench_apply_settings(ZRVENVptr env, const std::vector<BenchSetting> &settings) {
  int first = 0;
  for (const BenchSetting &s : settings) {
    int type = 0, st = ZRVgetparamtype(env, s.number, &type);
    if (st) continue;
    if (type == 2) st = ZRVsetdblparam(env, s.number, s.value);
    else if (type == 4) st = ZRVsetlongparam(env, s.number, static_cast<ZRVINT64>(s.value));
    else st = ZRVsetintparam(env, s.number, static_cast<int>(s.value));
    if (st && !first) first = st;
  }
  return first;
}

// The command line of a benchmark taking "[-p NUMBER=VALUE]... DIR MODEL...":
// the settings and the other arguments (at least min_args of them). An
// environment with the settings applied (a refused one is said on stderr),
// or null after a usage message, in which case *exit_code is what main
// returns.
inline ZRVENVptr bench_open_with_args(int argc, char **argv, size_t min_args, std::vector<char *> *args,
                                      int *exit_code) {
  std::vector<BenchSetting> settings;
  *exit_code = 2;
  for (int i = 1; i < argc; ++i) {
    const int took = bench_take_setting(&i, argc, argv, &settings);
    if (took < 0) {
      std::fprintf(stderr, "-p wants NUMBER=VALUE\n");
      return nullptr;
    }
    if (took == 0) args->push_back(argv[i]);
  }
  if (args->size() < min_args) {
    std::fprintf(stderr, "usage: %s [-p NUMBER=VALUE]... DIR MODEL...\n", argv[0]);
    return nullptr;
  }
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  *exit_code = 1;
  if (!env) return nullptr;
  if (bench_apply_settings(env, settings) != 0) std::fprintf(stderr, "a setting was refused\n");
  return env;
}
