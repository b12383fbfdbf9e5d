// Cost of the symmetry detection on MIPLIB 3 models: each model as read
// (no presolve), detected as the MIP detects (every column may move, its
// type part of its colour, generators on columns only) with the model's own
// bounds and no tick budget. One line per model: vertices and edges of the
// graph (and whether it has coefficient vertices), generators found, log10
// of the group size, search nodes, whether the node budget stopped the
// search, wall seconds and deterministic ticks of the detection. Linked with
// the static core.
//
//   symmetry_detect_bench [--data DIR] [MODEL ...]
//
// Without models every *.mps.gz of DIR/miplib3 runs, in name order.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_args.h"
#include "mip/symmetry/symmetry_detection.h"
#include "model/edit.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> all_models(const std::string &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir + "/miplib3", ec)) {
    const std::string f = e.path().filename().string();
    const std::string tail = ".mps.gz";
    if (f.size() > tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0)
      names.push_back(f.substr(0, f.size() - tail.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  const std::string path = dir + "/miplib3/" + name + ".mps.gz";
  if (!lp || ZRVreadcopyprob(env, lp, path.c_str(), nullptr) || lp_flush_pending(env, lp)) {
    std::printf("%-10s not read\n", name.c_str());
    if (lp) ZRVfreeprob(env, &lp);
    return 1;
  }
  TickCounter *tc = lp_ticks(env);
  const uint64_t units0 = tc->count;
  const auto t0 = Clock::now();
  SymmDetectSummary s{};
  int32_t hit = 0;
  st = symm_detect(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &hit, 1, 1, &s);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const double ticks = static_cast<double>(tc->count - units0) / static_cast<double>(TICK_UNITS_PER_TICK);
  std::printf("%-10s %9lld %10lld %-7s %6lld %9.3f %8lld %-7s %8.3f %10.2f %d\n", name.c_str(),
              static_cast<long long>(s.vertices), static_cast<long long>(s.edges),
              s.general ? (s.per_column ? "column" : "row") : "plain", static_cast<long long>(s.generators),
              s.log10_group_size, static_cast<long long>(s.nodes), s.stopped == 1 ? "budget" : "-", seconds, ticks,
              st);
  ZRVfreeprob(env, &lp);
  return st ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  BenchArgs args = bench_args_parse(argc, argv, nullptr, 1, {});
  if (args.models.empty()) args.models = all_models(args.dir);
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0);
  std::printf("%-10s %9s %10s %-7s %6s %9s %8s %-7s %8s %10s %s\n", "model", "vertices", "edges", "coefs", "gens",
              "log10|G|", "nodes", "stopped", "seconds", "ticks", "status");
  int failed = 0;
  for (const std::string &m : args.models) failed += run_model(env, args.dir, m);
  ZRVcloseZARNO(&env);
  return failed ? 1 : 0;
}
