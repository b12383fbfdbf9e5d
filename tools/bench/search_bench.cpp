// Benchmark of the branch-and-bound tree search: nodes per second and bytes
// per open node of ZRVmipopt with every cut family off (-1) and the
// periodic heuristics off (ZRV_PARAM_HEURFREQ -1), so that the figures
// measure the search itself: node selection, node LPs, branching, node
// storage. Each model runs with 1 thread and with 4 deterministic threads
// (ZRV_PARAM_PARALLELMODE 1) under a node limit (default 200000).
//
//   search_bench [--data DIR] [--nodes N] [--threads 1,4] [--tilim S] [MODEL ...]
//
// Models are names of DIR/miplib3 (default stein27 lseu p0201 mas76).
// Per run: the solution status, objective, nodes, open nodes at the end,
// simplex iterations, seconds (wall clock around ZRVmipopt), deterministic
// ticks and nodes per second, all through the exported interface. The bytes
// per open node are the tree's memory (nodes in memory and the pool's
// structures) over its open nodes, read from the tree the search leaves on
// the problem when it stops at a limit (the only figure not exported): a
// run that finishes has no open node left, so when the run ends with fewer
// than 1000 open nodes a second run of the same model, not timed, stops at
// half its node count, and the one with more open nodes gives the figure
// ("at open": its open nodes). Every run is a child process of its own: one
// that crashes shows call -1 and its signal in the status column.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_args.h"
#include "mip/data/mip_data.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

struct Run {
  int call = 0, stat = 0, nodes = 0, open = 0, iterations = 0;
  double objective = NAN, seconds = 0, ticks = 0;
  double tree_bytes = 0;  // of the tree left behind at a limit
  long long tree_open = 0;
};

// The tree the search left on the problem: its bytes and open nodes.
void tree_left(ZRVLPptr lp, Run *r) {
  const MipSolveRecord *solve = lp && lp->mip ? lp->mip->solve : nullptr;
  const BbTree *tree = solve ? solve->tree : nullptr;
  if (!tree) return;
  r->tree_bytes = tree->memory_total;
  r->tree_open = tree_open_node_count(tree);
}

const int kCutFamilies[] = {ZRV_PARAM_CLIQUES,   ZRV_PARAM_COVERS,    ZRV_PARAM_FLOWCOVERS,   ZRV_PARAM_FRACCUTS,
                            ZRV_PARAM_GUBCOVERS, ZRV_PARAM_IMPLBD,    ZRV_PARAM_MCFCUTS,      ZRV_PARAM_LANDPCUTS,
                            ZRV_PARAM_MIRCUTS,   ZRV_PARAM_FLOWPATHS, ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS,
                            ZRV_PARAM_BQPCUTS,   ZRV_PARAM_LOCALIMPLBD};

Run run_one(const std::string &path, const std::string &name, int threads, long long node_limit, double tilim) {
  Run r;
  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env) {
    r.call = status ? status : -1;
    return r;
  }
  for (int p : kCutFamilies) status = status ? status : ZRVsetintparam(env, p, -1);
  if (!status) status = ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1);
  if (!status) status = ZRVsetlongparam(env, ZRV_PARAM_NODELIM, node_limit);
  if (!status) status = ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0);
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
    tree_left(lp, &r);
  }
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return r;
}

// The same in a child process: a run that crashes costs its own line only
// (call -1, and the signal in the status column).
Run run_isolated(const std::string &path, const std::string &name, int threads, long long node_limit, double tilim) {
  int fds[2];
  if (pipe(fds)) return run_one(path, name, threads, node_limit, tilim);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Run r = run_one(path, name, threads, node_limit, tilim);
    _exit(write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 0 : 3);
  }
  close(fds[1]);
  Run r;
  int wstatus = 0;
  if (pid > 0) waitpid(pid, &wstatus, 0);
  if (pid < 0 || read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
    r = Run{};
    r.call = -1;
    r.stat = pid > 0 && WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  }
  close(fds[0]);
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
  double tilim = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) thread_counts = parse_threads(argv[++i]);
    else if (!std::strcmp(argv[i], "--tilim") && i + 1 < argc) tilim = std::atof(argv[++i]);
    else rest.push_back(argv[i]);
  }
  BenchArgs args = bench_args_parse(static_cast<int>(rest.size()), rest.data(), "--nodes", 200000,
                                    {"stein27", "lseu", "p0201", "mas76"});
  std::printf("%-9s %7s %6s %7s %16s %9s %8s %10s %8s %9s %10s %11s %9s\n", "model", "threads", "call", "status",
              "objective", "nodes", "open", "iterations", "seconds", "ticks", "nodes/s", "bytes/open", "at open");
  int failures = 0;
  for (const std::string &name : args.models) {
    std::string path = args.dir + "/miplib3/" + name + ".mps.gz";
    if (FILE *f = std::fopen(path.c_str(), "rb")) std::fclose(f);
    else {
      std::printf("%-9s model file %s not found\n", name.c_str(), path.c_str());
      continue;
    }
    for (int threads : thread_counts) {
      Run r = run_isolated(path, name, threads, args.count, tilim);
      failures += r.call != 0;
      // Few open nodes leave the pool's own arrays dominating: the probe at
      // half the nodes then usually holds more.
      Run probe = r;
      if (r.call == 0 && r.tree_open < 1000 && r.nodes > 2) {
        Run half = run_isolated(path, name, threads, r.nodes / 2, tilim);
        if (half.tree_open > probe.tree_open) probe = half;
      }
      char per_node[32] = "-";
      if (probe.tree_open > 0)
        std::snprintf(per_node, sizeof per_node, "%.0f", probe.tree_bytes / static_cast<double>(probe.tree_open));
      std::printf("%-9s %7d %6d %7d %16.10g %9d %8d %10d %8.2f %9.1f %10.0f %11s %9lld\n", name.c_str(), threads,
                  r.call, r.stat, r.objective, r.nodes, r.open, r.iterations, r.seconds, r.ticks,
                  r.seconds > 0 ? r.nodes / r.seconds : 0.0, per_node, probe.tree_open);
      std::fflush(stdout);
    }
  }
  return failures ? 1 : 0;
}
