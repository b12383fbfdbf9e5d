// Benchmark of the branch-and-bound tree search, written as a host program
// that knows only the exported interface and links libzarno.so: nodes per
// second and bytes per open node of ZRVmipopt with every cut family off
// (-1) and the periodic heuristics off (ZRV_PARAM_HEURFREQ -1), so that the
// figures measure the search itself: node selection, node LPs, branching,
// node storage. Each model runs with 1 thread and with 4 deterministic
// threads (ZRV_PARAM_PARALLELMODE 1) under a node limit (default 200000).
//
//   search_bench [--data DIR] [--nodes N] [--threads 1,4] [--interval K] [--tilim S] [MODEL ...]
//
// Models are names of DIR/miplib3 (default stein27 lseu p0201 mas76).
// Per run: the solution status, objective, nodes, open nodes at the end,
// simplex iterations, seconds (wall clock around ZRVmipopt), deterministic
// ticks, nodes per second, and the bytes per open node. The last comes from
// the node log the library prints (every K-th node a line, and every tenth
// line the tree's memory: "tree = X MB"): the bytes of the tree over the
// open nodes of the line before, taken at the largest tree reported (the
// log shows megabytes to two decimals, so small trees give no figure: "-").
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_args.h"
#include "zarno.h"

namespace {

// The node log of one run, read line by line as the library prints it.
struct LogScan {
  std::string pending;
  long long last_open = -1;
  double best_tree_mb = 0.0;
  long long open_at_best = 0;
  void line(const std::string &s) {
    // A node line: a mark, the node number, a mark, the open nodes.
    char mark = 0, mark2 = 0;
    long long node = 0, open = 0;
    if (s.size() > 13 && (s[0] == ' ' || s[0] == '*') &&
        std::sscanf(s.c_str(), "%c%6lld%c%5lld", &mark, &node, &mark2, &open) == 4 && (mark2 == ' ' || mark2 == '+'))
      last_open = open;
    const size_t t = s.find("tree = ");
    if (s.rfind("Elapsed time", 0) == 0 && t != std::string::npos && last_open > 0) {
      const double mb = std::atof(s.c_str() + t + 7);
      if (mb > best_tree_mb) {
        best_tree_mb = mb;
        open_at_best = last_open;
      }
    }
  }
  static void ZRVPUBLIC take(void *handle, const char *text) {
    LogScan *scan = static_cast<LogScan *>(handle);
    scan->pending += text;
    size_t e;
    while ((e = scan->pending.find('\n')) != std::string::npos) {
      scan->line(scan->pending.substr(0, e));
      scan->pending.erase(0, e + 1);
    }
  }
};

struct Run {
  int call = 0, stat = 0, nodes = 0, open = 0, iterations = 0;
  double objective = NAN, seconds = 0, ticks = 0;
  double tree_mb = 0;
  long long open_at_tree = 0;
};

const int kCutFamilies[] = {ZRV_PARAM_CLIQUES,   ZRV_PARAM_COVERS,    ZRV_PARAM_FLOWCOVERS,   ZRV_PARAM_FRACCUTS,
                            ZRV_PARAM_GUBCOVERS, ZRV_PARAM_IMPLBD,    ZRV_PARAM_MCFCUTS,      ZRV_PARAM_LANDPCUTS,
                            ZRV_PARAM_MIRCUTS,   ZRV_PARAM_FLOWPATHS, ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS,
                            ZRV_PARAM_BQPCUTS,   ZRV_PARAM_LOCALIMPLBD};

Run run_one(const std::string &path, const std::string &name, int threads, long long node_limit, long long interval,
            double tilim) {
  Run r;
  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env) {
    r.call = status ? status : -1;
    return r;
  }
  LogScan scan;
  ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
  if (ZRVgetchannels(env, &results, &warning, &error, &log) == 0) ZRVaddfuncdest(env, results, &scan, LogScan::take);
  for (int p : kCutFamilies) status = status ? status : ZRVsetintparam(env, p, -1);
  if (!status) status = ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1);
  if (!status) status = ZRVsetlongparam(env, ZRV_PARAM_NODELIM, node_limit);
  if (!status) status = ZRVsetlongparam(env, ZRV_PARAM_MIPINTERVAL, interval);
  if (!status) status = ZRVsetintparam(env, ZRV_PARAM_THREADS, threads);
  if (!status) status = ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1);
  if (!status && tilim > 0) status = ZRVsetdblparam(env, ZRV_PARAM_TILIM, tilim);
  ZRVLPptr lp = status ? nullptr : ZRVcreateprob(env, &status, name.c_str());
  if (lp && !status) status = ZRVreadcopyprob(env, lp, path.c_str(), nullptr);
  if (lp && !status) {
    double t0 = 0, t1 = 0;
    ZRVgetdettime(env, &t0);
    const auto start = std::chrono::steady_clock::now();
    status = ZRVmipopt(env, lp);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ZRVgetdettime(env, &t1);
    r.ticks = t1 - t0;
  }
  r.call = status;
  if (lp && !status) {
    r.stat = ZRVgetstat(env, lp);
    if (ZRVgetobjval(env, lp, &r.objective)) r.objective = NAN;
    r.nodes = ZRVgetnodecnt(env, lp);
    r.open = ZRVgetnodeleftcnt(env, lp);
    r.iterations = ZRVgetmipitcnt(env, lp);
  }
  r.tree_mb = scan.best_tree_mb;
  r.open_at_tree = scan.open_at_best;
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return r;
}

std::vector<int> parse_threads(const char *list) {
  std::vector<int> out;
  for (const char *p = list; *p;) {
    out.push_back(std::max(1, std::atoi(p)));
    p = std::strchr(p, ',');
    if (!p) break;
    ++p;
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  // The bench's own flags first; the rest goes to the common parser.
  std::vector<char *> rest{argv[0]};
  std::vector<int> thread_counts{1, 4};
  long long interval = 100;
  double tilim = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) thread_counts = parse_threads(argv[++i]);
    else if (!std::strcmp(argv[i], "--interval") && i + 1 < argc) interval = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--tilim") && i + 1 < argc) tilim = std::atof(argv[++i]);
    else rest.push_back(argv[i]);
  }
  BenchArgs args = bench_args_parse(static_cast<int>(rest.size()), rest.data(), "--nodes", 200000,
                                    {"stein27", "lseu", "p0201", "mas76"});
  std::printf("%-9s %7s %6s %7s %16s %9s %8s %10s %8s %9s %10s %11s %7s\n", "model", "threads", "call", "status",
              "objective", "nodes", "open", "iterations", "seconds", "ticks", "nodes/s", "bytes/open", "tree MB");
  int failures = 0;
  for (const std::string &name : args.models) {
    std::string path = args.dir + "/miplib3/" + name + ".mps.gz";
    if (FILE *f = std::fopen(path.c_str(), "rb")) std::fclose(f);
    else {
      std::printf("%-9s model file %s not found\n", name.c_str(), path.c_str());
      continue;
    }
    for (int threads : thread_counts) {
      Run r = run_one(path, name, threads, args.count, interval, tilim);
      failures += r.call != 0;
      char per_node[32] = "-";
      // Two decimals of a megabyte: only a tree of 0.1 MB or more gives a
      // figure within 5 percent.
      if (r.tree_mb >= 0.1 && r.open_at_tree > 0)
        std::snprintf(per_node, sizeof per_node, "%.0f", r.tree_mb * 1048576.0 / static_cast<double>(r.open_at_tree));
      std::printf("%-9s %7d %6d %7d %16.10g %9d %8d %10d %8.2f %9.1f %10.0f %11s %7.2f\n", name.c_str(), threads,
                  r.call, r.stat, r.objective, r.nodes, r.open, r.iterations, r.seconds, r.ticks,
                  r.seconds > 0 ? r.nodes / r.seconds : 0.0, per_node, r.tree_mb);
      std::fflush(stdout);
    }
  }
  return failures ? 1 : 0;
}
