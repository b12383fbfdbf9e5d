// What the MIPLIB 3 benchmarks that print one row per model share: wall
// and deterministic time, the published optima, a check of an answer on the
// model's own data, number formats, and the child process each model runs
// in under a time limit.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "runtime/ticks.h"
#include "zarno.h"

inline double wall_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline double env_ticks(Environment *env) {
  double d = 0;
  tick_get_dettime(env, &d);
  return d;
}

// The published optima (mas76's line of the list is off in its last digits;
// no point of noswot reaches the list's value within the default
// tolerances).
inline std::map<std::string, double> read_optima(const std::string &dir, std::vector<std::string> *names) {
  std::map<std::string, double> z;
  std::ifstream in(dir + "/miplib3/optima.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string name;
    double v = 0;
    if (!(s >> name >> v)) continue;
    if (name == "mas76") v = 40005.054;
    if (name == "noswot") v = -41;
    z[name] = v;
    if (names) names->push_back(name);
  }
  return z;
}

inline bool file_exists(const std::string &p) { return access(p.c_str(), R_OK) == 0; }

// The model's own data, to check the answer on.
struct ModelCheck {
  int n = 0, m = 0;
  std::vector<double> lb, ub;
  std::vector<char> ctype;
  bool read(ZRVENVptr env, ZRVLPptr lp) {
    n = ZRVgetnumcols(env, lp);
    m = ZRVgetnumrows(env, lp);
    lb.resize(n);
    ub.resize(n);
    ctype.assign(n, 'C');
    return n > 0 && !ZRVgetlb(env, lp, lb.data(), 0, n - 1) && !ZRVgetub(env, lp, ub.data(), 0, n - 1) &&
           !ZRVgetctype(env, lp, ctype.data(), 0, n - 1);
  }
  // 1 feasible, 0 not, -1 no answer to check.
  int feasible(ZRVENVptr env, ZRVLPptr lp) const {
    std::vector<double> x(n);
    if (ZRVgetx(env, lp, x.data(), 0, n - 1)) return -1;
    return feasible_point(env, lp, x.data());
  }
  // The same for the point x of n values.
  int feasible_point(ZRVENVptr env, ZRVLPptr lp, const double *x) const {
    std::vector<double> r(m > 0 ? m : 1);
    for (int j = 0; j < n; ++j) {
      if (x[j] < lb[j] - 1e-6 || x[j] > ub[j] + 1e-6) return 0;
      if (ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5) return 0;
    }
    if (m > 0 && ZRVgetrowinfeas(env, lp, const_cast<double *>(x), r.data(), 0, m - 1)) return -1;
    for (int i = 0; i < m; ++i)
      if (std::fabs(r[i]) > 1e-6) return 0;
    return 1;
  }
};

// The model at path, read into a new problem, with its data in *model; null
// when it cannot be read.
inline ZRVLPptr load(ZRVENVptr env, const std::string &path, ModelCheck *model) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "bench");
  if (!lp) return nullptr;
  if (ZRVreadcopyprob(env, lp, path.c_str(), nullptr) || !model->read(env, lp)) ZRVfreeprob(env, &lp);
  return lp;
}

inline std::string fmt(double v, const char *f = "%.6g") {
  if (std::isnan(v)) return "-";
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

inline std::string gap(double v, double z) {
  if (std::isnan(v) || std::isnan(z)) return "-";
  return fmt(100.0 * std::fabs(v - z) / std::fmax(1.0, std::fabs(z)), "%.3f%%");
}

// Runs fn in a child process; kills it after timeout seconds. Its output
// goes to ours. 0 when it ended with status 0.
template <class Fn> int in_child(double timeout, const std::string &name, Fn fn) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) _exit(fn());
  const double t0 = wall_seconds();
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return 1;
    if (wall_seconds() - t0 > timeout) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      std::printf("%s\ttimeout\t%.0f s\n", name.c_str(), timeout);
      return 1;
    }
    usleep(20000);
  }
  if (WIFSIGNALED(status)) {
    std::printf("%s\tcrash\tsignal %d\n", name.c_str(), WTERMSIG(status));
    return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}


// The comma-separated integers of text, appended to out.
inline void parse_int_list(const char *text, std::vector<int> *out) {
  std::stringstream s(text);
  std::string t;
  while (std::getline(s, t, ','))
    if (!t.empty()) out->push_back(std::atoi(t.c_str()));
}

// Runs fn(name, optimum) for every model of DIR/miplib3 that is there (a
// "missing" row for one that is not; the optimum NaN when unpublished).
// The number of calls that did not answer 0.
template <class Fn>
int each_miplib_model(const std::string &dir, const std::vector<std::string> &models,
                      const std::map<std::string, double> &optima, Fn fn) {
  int failed = 0;
  for (const std::string &name : models) {
    if (!file_exists(dir + "/miplib3/" + name + ".mps.gz")) {
      std::printf("%s\tmissing\n", name.c_str());
      continue;
    }
    const auto z = optima.find(name);
    failed += fn(name, z == optima.end() ? NAN : z->second) != 0;
  }
  std::fflush(stdout);
  return failed;
}
