// Helpers of the fuzz targets that go through the exported interface as a
// host does: an environment with every solve bounded, a scratch folder for
// the files the targets write and read back, and a bounded solve of a
// problem by its type.
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "zarno.h"

namespace fuzz {

// Limits that keep one solve to a few milliseconds on the small models a
// fuzzer makes: iteration, node, solution and time limits of every method,
// one thread, nothing printed.
inline void bound_solves(ZRVENVptr env) {
  const int ints[][2] = {{ZRV_PARAM_SCRIND, 0},      {ZRV_PARAM_THREADS, 1},     {ZRV_PARAM_ITLIM, 200},
                         {ZRV_PARAM_BARITLIM, 30},   {ZRV_PARAM_SIFTITLIM, 200}, {ZRV_PARAM_NETITLIM, 200},
                         {ZRV_PARAM_NODELIM, 20},    {ZRV_PARAM_STRONGITLIM, 20}, {ZRV_PARAM_INTSOLLIM, 5},
                         {ZRV_PARAM_SIMDISPLAY, 0},  {ZRV_PARAM_MIPDISPLAY, 0},  {ZRV_PARAM_BARDISPLAY, 0},
                         {ZRV_PARAM_NETDISPLAY, 0},  {ZRV_PARAM_SIFTDISPLAY, 0}};
  for (const auto &p : ints) ZRVsetintparam(env, p[0], p[1]);
  ZRVsetdblparam(env, ZRV_PARAM_TILIM, 2.0);
  ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 500.0);
}

// The environment of the target, opened at the first input and kept for the
// whole run; NULL when it cannot be opened.
inline ZRVENVptr env() {
  static ZRVENVptr e = [] {
    int st = 0;
    ZRVENVptr opened = ZRVopenZARNO(&st);
    if (opened) bound_solves(opened);
    return opened;
  }();
  return e;
}

// A file name in the target's own scratch folder (made at the first call,
// below TMPDIR): the folder, the process id and the given name.
inline std::string path(const char *name) {
  static const std::string dir = [] {
    const char *tmp = getenv("TMPDIR");
    std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarno-fuzz-" + std::to_string(getpid());
    return mkdir(d.c_str(), 0700) == 0 || errno == EEXIST ? d : std::string(".");
  }();
  return dir + "/" + name;
}

// Writes the bytes to a file of the scratch folder; false when it cannot.
inline bool put(const std::string &file, const uint8_t *data, size_t size) {
  FILE *f = fopen(file.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// Solves the problem, bounded, by its type: an integer problem with the MIP
// optimizer, a QP with the QP optimizer, a quadratically constrained one with
// the barrier, an LP by the given LP method (the LP method parameter, or the
// barrier with crossover for 7); then reads the solution back.
inline void solve(ZRVENVptr env, ZRVLPptr lp, int method) {
  const int type = ZRVgetprobtype(env, lp);
  ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, method % 7);
  if (type == 1 || type == 7 || type == 11) ZRVmipopt(env, lp);
  else if (type == 5) ZRVqpopt(env, lp);
  else if (type == 10) ZRVbaropt(env, lp);
  else if (method == 7) ZRVhybbaropt(env, lp, 0);
  else ZRVlpopt(env, lp);
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  if (n < 0 || m < 0) return;
  std::vector<double> x(size_t(n) + 1), dj(size_t(n) + 1), pi(size_t(m) + 1), slack(size_t(m) + 1);
  int status = 0;
  double obj = 0;
  ZRVsolution(env, lp, &status, &obj, x.data(), pi.data(), slack.data(), dj.data());
}

}  // namespace fuzz
