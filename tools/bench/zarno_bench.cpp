// Benchmark of the LP optimizers, written as a host program that knows only
// the exported interface and links libzarno.so. For each model it reads the
// file (not timed), runs the dual and the primal simplex (or one of them, or
// the barrier without crossover, or the LP entry with a chosen method) with
// default parameters and presolve off (--int can switch it on again),
// and prints the status, iterations, seconds and objective of each run, marked
// when the objective misses the published optimum by more than 1e-6 relative;
// then the total and the geometric mean of the seconds (each floored at
// 1e-4 s) over the runs that reached the optimum.
//
//   zarno_bench [--method dual|primal|both|baropt|lpopt=N] [--csv] [--time-limit S]
//               [--int NUM=VALUE ...] [--relax] [--data DIR] [MODEL_FILE ...]
//
// --int sets an integer parameter before every run (for instance the
// sifting subproblem method with lpopt=5). --relax drops the column types after
// reading, so a MIP model is solved as its LP relaxation.
//
// Without model files every model of DIR/netlib/optima.tsv is run (the
// free-format copy of the four that need fixed columns). DIR defaults to
// ZARNO_TEST_DATA, else ../shared/data beside the working folder's project.
// --csv prints one line per run: model,method,status,iterations,seconds,
// objective,right,phase1,solved_by,ticks (tools/bench/peers.py reads it);
// phase1 is the count of phase-1 simplex iterations, solved_by the method the
// solution reports (for the concurrent race, the method that won it), ticks
// the deterministic time of the call, which the load of the machine does not
// change.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zarno.h"

namespace {

struct Model {
  std::string name, path;
  double optimum = NAN;  // NAN when not published
};

struct Run {
  int call = 0;  // status of the optimizer call
  int stat = 0;
  long long iterations = 0, phase1 = 0;
  int solved_by = 0;
  double ticks = NAN;
  double seconds = 0.0, objective = NAN;
  bool right = false;
};

struct MethodSpec {
  std::string name;
  int lpmethod;  // -1: ZRVdualopt, -2: ZRVprimopt, -3: ZRVbaropt, else ZRVlpopt with this method
};

std::string base_name(const std::string &path) {
  std::string s = path.substr(path.find_last_of('/') + 1);
  for (const char *ext : {".gz", ".bz2", ".mps", ".lp", ".sav"}) {
    size_t n = std::strlen(ext);
    if (s.size() > n && s.compare(s.size() - n, n, ext) == 0) s.resize(s.size() - n);
  }
  return s;
}

std::map<std::string, double> read_optima(const std::string &dir) {
  std::map<std::string, double> out;
  std::ifstream in(dir + "/netlib/optima.tsv");
  std::string line, name;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    double v;
    if (ss >> name >> v) out[name] = v;
  }
  return out;
}

bool exists(const std::string &path) { return std::ifstream(path).good(); }

std::vector<std::pair<int, int>> int_params;
bool relax = false;

// Copies the model's data back into it as an LP, which drops the column types.
// The exported interface has no query of the objective sense yet; the MIPLIB
// models all minimize, and that is what the copy assumes.
int drop_column_types(ZRVENVptr env, ZRVLPptr lp) {
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp), nz = ZRVgetnumnz(env, lp);
  std::vector<double> obj(n), lb(n), ub(n), rhs(m), rng(m), val(nz > 0 ? nz : 1);
  std::vector<char> sense(m);
  std::vector<int> beg(n + 1), cnt(n), ind(nz > 0 ? nz : 1);
  int got = 0, surplus = 0;
  int st = n > 0 ? ZRVgetobj(env, lp, obj.data(), 0, n - 1) : 0;
  if (!st && n > 0) st = ZRVgetlb(env, lp, lb.data(), 0, n - 1);
  if (!st && n > 0) st = ZRVgetub(env, lp, ub.data(), 0, n - 1);
  if (!st && m > 0) st = ZRVgetrhs(env, lp, rhs.data(), 0, m - 1);
  if (!st && m > 0) st = ZRVgetsense(env, lp, sense.data(), 0, m - 1);
  if (!st && m > 0) st = ZRVgetrngval(env, lp, rng.data(), 0, m - 1);
  if (!st && n > 0) st = ZRVgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1);
  if (st) return st;
  beg[n] = got;
  for (int j = 0; j < n; ++j) cnt[j] = beg[j + 1] - beg[j];
  return ZRVcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                   val.data(), lb.data(), ub.data(), rng.data());
}

Run solve(ZRVENVptr env, const Model &m, const MethodSpec &method, double time_limit) {
  Run r;
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, m.name.c_str());
  if (!lp) {
    r.call = st;
    return r;
  }
  st = ZRVreadcopyprob(env, lp, m.path.c_str(), nullptr);
  if (!st && relax && ZRVgetprobtype(env, lp) != 0) st = drop_column_types(env, lp);
  if (!st) st = ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  if (!st && time_limit > 0) st = ZRVsetdblparam(env, ZRV_PARAM_TILIM, time_limit);
  if (!st && method.lpmethod >= 0) st = ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, method.lpmethod);
  for (const auto &[num, value] : int_params)
    if (!st) st = ZRVsetintparam(env, num, value);
  if (!st) {
    double d0 = 0.0, d1 = 0.0;
    const bool have_ticks = ZRVgetdettime(env, &d0) == 0;
    auto t0 = std::chrono::steady_clock::now();
    st = method.lpmethod == -1   ? ZRVdualopt(env, lp)
         : method.lpmethod == -2 ? ZRVprimopt(env, lp)
         : method.lpmethod == -3 ? ZRVbaropt(env, lp)
                                 : ZRVlpopt(env, lp);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (have_ticks && ZRVgetdettime(env, &d1) == 0) r.ticks = d1 - d0;
  }
  r.call = st;
  if (!st) {
    r.stat = ZRVgetstat(env, lp);
    r.solved_by = ZRVgetmethod(env, lp);
    r.iterations = method.lpmethod == 5    ? ZRVgetsiftitcnt(env, lp)
                   : method.lpmethod == -3 ? ZRVgetbaritcnt(env, lp)
                                           : ZRVgetitcnt(env, lp);
    if (method.lpmethod == -1 || method.lpmethod == -2) r.phase1 = ZRVgetphase1cnt(env, lp);
    double obj = NAN;
    if (ZRVgetobjval(env, lp, &obj) == 0) r.objective = obj;
    // The augmented-system barrier ends a converged run with status 24
    // (first-order optimal, no basis); it counts as solved like status 1.
    r.right = (r.stat == 1 || r.stat == 24) && !std::isnan(m.optimum) &&
              std::fabs(obj - m.optimum) <= 1e-6 * std::max(1.0, std::fabs(m.optimum));
  }
  ZRVfreeprob(env, &lp);
  return r;
}

int usage() {
  std::fprintf(stderr,
               "usage: zarno_bench [--method dual|primal|both|baropt|lpopt=N] [--csv] [--time-limit S] [--int NUM=VALUE] "
               "[--relax] [--data DIR] [MODEL_FILE ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string which = "both", data;
  bool csv = false;
  double time_limit = 0.0;
  std::vector<std::string> files;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--csv") csv = true;
    else if (a == "--relax") relax = true;
    else if (a == "--method" && k + 1 < argc) which = argv[++k];
    else if (a == "--time-limit" && k + 1 < argc) time_limit = std::atof(argv[++k]);
    else if (a == "--data" && k + 1 < argc) data = argv[++k];
    else if (a == "--int" && k + 1 < argc) {
      const std::string kv = argv[++k];
      const size_t eq = kv.find('=');
      if (eq == std::string::npos) return usage();
      int_params.emplace_back(std::atoi(kv.substr(0, eq).c_str()), std::atoi(kv.substr(eq + 1).c_str()));
    }
    else if (!a.empty() && a[0] == '-') return usage();
    else files.push_back(a);
  }
  if (data.empty()) {
    const char *e = std::getenv("ZARNO_TEST_DATA");
    data = e && *e ? e : "../shared/data";
  }
  std::vector<MethodSpec> methods;
  if (which == "dual" || which == "both") methods.push_back({"dual", -1});
  if (which == "primal" || which == "both") methods.push_back({"primal", -2});
  if (which == "baropt") methods.push_back({"baropt", -3});
  if (which.rfind("lpopt=", 0) == 0) methods.push_back({which, std::atoi(which.c_str() + 6)});
  if (methods.empty()) return usage();

  std::map<std::string, double> optima = read_optima(data);
  std::vector<Model> models;
  if (files.empty()) {
    for (const auto &[name, opt] : optima) {
      Model m{name, data + "/netlib/" + name + ".mps.gz", opt};
      std::string free_copy = data + "/netlib-free/" + name + ".mps.gz";
      if (name == "blend" || name == "forplan" || name == "gfrd-pnc" || name == "sierra") m.path = free_copy;
      if (exists(m.path)) models.push_back(m);
    }
    if (models.empty()) {
      std::fprintf(stderr, "no models found in %s/netlib (set ZARNO_TEST_DATA or --data)\n", data.c_str());
      return 1;
    }
  }
  for (const std::string &f : files) {
    Model m{base_name(f), f};
    auto it = optima.find(m.name);
    if (it != optima.end()) m.optimum = it->second;
    models.push_back(m);
  }

  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env) {
    std::fprintf(stderr, "environment not opened: %d\n", status);
    return 1;
  }
  if (!csv) {
    std::printf("%-10s", "model");
    for (const MethodSpec &m : methods)
      std::printf(" | %-6s %4s %8s %8s %10s %20s", m.name.c_str(), "stat", "iters", "phase1", "seconds", "objective");
    std::printf("\n");
  }
  std::vector<double> total(methods.size(), 0.0), logsum(methods.size(), 0.0);
  std::vector<int> right(methods.size(), 0);
  for (const Model &model : models) {
    if (!csv) std::printf("%-10s", model.name.c_str());
    for (size_t k = 0; k < methods.size(); ++k) {
      Run r = solve(env, model, methods[k], time_limit);
      if (csv) {
        std::printf("%s,%s,%d,%lld,%.6f,%.12g,%d,%lld,%d,%.2f\n", model.name.c_str(), methods[k].name.c_str(),
                    r.call ? -r.call : r.stat, r.iterations, r.seconds, r.objective, r.right ? 1 : 0, r.phase1,
                    r.solved_by, r.ticks);
      } else if (r.call) {
        std::printf(" | %-6s %4s %8s %8s %10s %20s", "", "err", "", "", "", std::to_string(r.call).c_str());
      } else {
        std::printf(" | %-6s %4d %8lld %8lld %10.4f %19.10g%s", "", r.stat, r.iterations, r.phase1, r.seconds, r.objective,
                    r.right ? " " : "!");
      }
      if (r.right) {
        ++right[k];
        total[k] += r.seconds;
        logsum[k] += std::log(std::max(r.seconds, 1e-4));
      }
    }
    if (!csv) std::printf("\n");
    std::fflush(stdout);
  }
  if (!csv) {
    std::printf("\n");
    for (size_t k = 0; k < methods.size(); ++k) {
      std::printf("%-8s right %d of %zu, total %.3f s, geometric mean %.4f s\n", methods[k].name.c_str(), right[k],
                  models.size(), total[k], right[k] ? std::exp(logsum[k] / right[k]) : NAN);
    }
  }
  ZRVcloseZARNO(&env);
  return 0;
}
