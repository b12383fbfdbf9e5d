// Benchmark of the network optimizer, a host program of the exported
// interface. It generates a feasible min-cost flow problem (a chain of
// generous arcs keeps it feasible; further random arcs with integer costs,
// some negative, and integer bounds, some lower bounds), writes it as a
// DIMACS file and as an MPS file, and times on it:
//   net-P     ZRVNETprimopt under ZRV_PARAM_NETPPRIIND P (0..3), the network
//             read from the DIMACS file (reading not timed)
//   lpnet     ZRVlpopt with ZRV_PARAM_LPMETHOD 3 on the LP read from the MPS
//   lpdual    ZRVdualopt on the same LP
// One CSV line per run: name,status,iterations,seconds,objective.
//
//   net_bench --nodes N --arcs M [--seed S] [--dir DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zarno.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char **argv) {
  int nodes = 10000, arcs = 50000;
  unsigned seed = 1;
  std::string dir = ".";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--nodes")) nodes = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--arcs")) arcs = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--seed")) seed = unsigned(atoi(argv[i + 1]));
    else if (!strcmp(argv[i], "--dir")) dir = argv[i + 1];
  }
  std::mt19937 rng(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<double> supply(nodes, 0.0), low, up, cost;
  std::vector<int> from, to;
  for (int k = 0; k < nodes / 3; ++k) {
    const int a = uni(0, nodes - 1), b = uni(0, nodes - 1);
    const double s = uni(1, 50);
    supply[a] += s;
    supply[b] -= s;
  }
  auto arc = [&](int f, int t, double l, double u, double c) {
    from.push_back(f), to.push_back(t), low.push_back(l), up.push_back(u), cost.push_back(c);
  };
  for (int i = 0; i + 1 < nodes; ++i) {
    arc(i, i + 1, 0, 1e6, uni(500, 1000));
    arc(i + 1, i, 0, 1e6, uni(500, 1000));
  }
  while (int(from.size()) < arcs) {
    const int a = uni(0, nodes - 1), b = uni(0, nodes - 1);
    const double lo = uni(0, 4) == 0 ? uni(1, 5) : 0;
    arc(a, b, lo, lo + uni(5, 60), uni(-10, 40));
  }
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_NETDISPLAY, 0);
  ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 0);
  const std::string min = dir + "/net.min", mps = dir + "/net.mps";
  ZRVNETptr net = ZRVNETcreateprob(env, &st, "bench");
  st = ZRVNETcopynet(env, net, 1, nodes, supply.data(), nullptr, int(from.size()), from.data(), to.data(),
                     low.data(), up.data(), cost.data(), nullptr);
  if (!st) st = ZRVNETwriteprob(env, net, min.c_str(), "MIN");
  if (!st) st = ZRVNETwriteprob(env, net, mps.c_str(), "MPS");
  ZRVNETfreeprob(env, &net);
  if (st) {
    fprintf(stderr, "could not write the instance: %d\n", st);
    return 1;
  }
  for (int pricing = 0; pricing <= 3; ++pricing) {
    net = ZRVNETcreateprob(env, &st, "bench");
    ZRVNETreadcopyprob(env, net, min.c_str());
    ZRVsetintparam(env, ZRV_PARAM_NETPPRIIND, pricing);
    const double t0 = now();
    st = ZRVNETprimopt(env, net);
    const double secs = now() - t0;
    double obj = 0;
    ZRVNETgetobjval(env, net, &obj);
    printf("net-%d,%d,%d,%.4f,%.12g\n", pricing, st ? -st : ZRVNETgetstat(env, net), ZRVNETgetitcnt(env, net), secs,
           obj);
    ZRVNETfreeprob(env, &net);
  }
  ZRVsetintparam(env, ZRV_PARAM_NETPPRIIND, 0);
  for (int method : {3, 2}) {
    ZRVLPptr lp = ZRVcreateprob(env, &st, "bench");
    ZRVreadcopyprob(env, lp, mps.c_str(), nullptr);
    ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, method);
    const double t0 = now();
    st = ZRVlpopt(env, lp);
    const double secs = now() - t0;
    double obj = 0;
    ZRVgetobjval(env, lp, &obj);
    printf("%s,%d,%d,%.4f,%.12g\n", method == 3 ? "lpnet" : "lpdual", st ? -st : ZRVgetstat(env, lp),
           ZRVgetitcnt(env, lp), secs, obj);
    ZRVfreeprob(env, &lp);
  }
  ZRVcloseZARNO(&env);
  return 0;
}
