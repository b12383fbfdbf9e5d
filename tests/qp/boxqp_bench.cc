// Benchmark of the global search on the box QPs of the test data (folder
// boxqp under ZARNO_TEST_DATA, the spar instances up to 40 columns, max
// x'Qx/2 + c'x over [0, 1]^n): nodes, seconds, the value found and its
// distance from the published optimum, at a limit of 60 s per instance.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_data.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

struct Instance {
  std::string name;
  double optimum;
};

// Runs during static initialization, through kRegistered. If the table can't be opened, both
// getline calls fail and the list comes back empty, so no benchmark is registered.
std::vector<Instance> instances() {
  std::vector<Instance> out;
  std::ifstream in(data_path("boxqp/optima.tsv"));
  std::string line;
  // The first line is dropped unparsed, as column titles.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string name, n, density, optimum;
    std::getline(f, name, '\t');
    std::getline(f, n, '\t');
    // Density is read only to move the stream on to the optimum in the fourth field.
    std::getline(f, density, '\t');
    std::getline(f, optimum, '\t');
    if (std::stoi(n) <= 40) out.push_back({name, std::stod(optimum)});
  }
  return out;
}

void BM_BoxQpGlobal(benchmark::State &state, Instance inst) {
  std::ifstream in(data_path("boxqp/" + inst.name + ".in"));
  int n = 0;
  // A file that can't be opened fails this extraction too, so one test covers a missing file and a
  // bad size.
  if (!(in >> n) || n <= 0) {
    state.SkipWithError("instance missing");
    return;
  }
  std::vector<double> c(n), q(size_t(n) * n), lb(n, 0.0), ub(n, 1.0);
  for (double &v : c) in >> v;
  for (double &v : q) in >> v;
  // Q goes in by columns with zeros left out. For n = 2 and q = 0 3 3 4 this gives beg 0 1, cnt 1
  // 2, ind 1 0 1, val 3 3 4.
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg.push_back(int(ind.size()));
    for (int i = 0; i < n; ++i)
      if (q[size_t(i) * n + j] != 0) ind.push_back(i), val.push_back(q[size_t(i) * n + j]);
    cnt.push_back(int(ind.size()) - beg.back());
  }
  double nodes = 0, value = 0, seconds = 0;
  int stat = 0;
  for (auto _ : state) {
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ZRVLPptr lp = ZRVcreateprob(env, &st, inst.name.c_str());
    ZRVnewcols(env, lp, n, c.data(), lb.data(), ub.data(), nullptr, nullptr);
    ZRVcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data());
    ZRVchgobjsen(env, lp, -1);
    ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3);
    ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0);
    ZRVsetdblparam(env, ZRV_PARAM_TILIM, 60);
    // Only the solve is timed here; the benchmark's own time also includes building and freeing
    // the problem.
    const auto t0 = std::chrono::steady_clock::now();
    st = ZRVqpopt(env, lp);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Status, node count and value have to be fetched before the problem is freed below.
    stat = ZRVgetstat(env, lp);
    nodes = ZRVgetnodecnt(env, lp);
    ZRVgetobjval(env, lp, &value);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
    if (st) state.SkipWithError("run failed");
  }
  state.counters["nodes"] = nodes;
  state.counters["seconds"] = seconds;
  state.counters["status"] = stat;
  state.counters["value"] = value;
  state.counters["published"] = inst.optimum;
  // The sign is lost: 99 and 101 against 100 both give 0.01.
  state.counters["rel_diff"] = std::fabs(value - inst.optimum) / std::fabs(inst.optimum);
}

// The initializer is run for its side effect, so that the benchmarks are registered before main
// starts.
const int kRegistered = [] {
  for (const Instance &inst : instances())
    benchmark::RegisterBenchmark(("BoxQpGlobal/" + inst.name).c_str(), BM_BoxQpGlobal, inst)
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
