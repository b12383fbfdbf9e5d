// Fisher and Thompson's 6x6 job shop (optimum makespan 55) on one thread:
// argument 0 states the makespan as a max expression and each machine's
// order by a binary with two indicator constraints; argument 1 is the big-M
// form of the same model; argument 2 runs the peer solver found beside
// ZARNO_TEST_DATA on an MPS file of the big-M form. Counters: the makespan
// found and the nodes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zarno.h"

namespace {
// One row per job, read as six pairs of machine and processing time in the order of work: job 0
// spends 1 on machine 2, then 3 on machine 0. Operation k of job j is column 6 * j + k everywhere
// below.
const int kJobs[6][12] = {{2, 1, 0, 3, 1, 6, 3, 7, 5, 3, 4, 6},  {1, 8, 2, 5, 4, 10, 5, 10, 0, 10, 3, 4},
                          {2, 5, 3, 4, 5, 8, 0, 9, 1, 1, 4, 7},  {1, 5, 0, 5, 2, 5, 3, 3, 4, 8, 5, 9},
                          {2, 9, 1, 3, 4, 5, 5, 4, 0, 3, 3, 1},  {1, 3, 3, 3, 5, 9, 0, 10, 4, 4, 2, 1}};
constexpr double kHorizon = 197;  // the sum of all processing times

void add_row(ZRVENVptr env, ZRVLPptr lp, int n, int *ind, double *val, char sense, double rhs) {
  int beg = 0;
  ZRVaddrows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
}

// Columns: 36 start times, a column fixed at 1, the makespan, then one
// binary per pair of operations on a machine.
ZRVLPptr build(ZRVENVptr env, bool bigm) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "ft06");
  double obj[38] = {}, lb[38] = {}, ub[38];
  for (double &u : ub) u = kHorizon;
  // Column 36 is fixed at 1 so that a linear expression can carry a constant as its coefficient.
  // Column 37, the makespan, has the only nonzero cost.
  obj[37] = 1, lb[36] = ub[36] = 1, ub[37] = 1e20;
  ZRVnewcols(env, lp, 38, obj, lb, ub, nullptr, nullptr);
  for (int j = 0; j < 6; ++j)
    for (int k = 0; k < 5; ++k) {
      // An operation starts no earlier than its predecessor ends; for job 0, x1 - x0 >= 1.
      int ind[2] = {6 * j + k + 1, 6 * j + k};
      double val[2] = {1, -1};
      add_row(env, lp, 2, ind, val, 'G', kJobs[j][2 * k + 1]);
    }
  if (bigm) {
    for (int j = 0; j < 6; ++j) {
      // Only lower bounds on the makespan are needed, since minimising pulls it down to the latest
      // completion.
      int ind[2] = {37, 6 * j + 5};
      double val[2] = {1, -1};
      add_row(env, lp, 2, ind, val, 'G', kJobs[j][11]);
    }
  } else {
    int beg[6], ind[12];
    double val[12];
    for (int j = 0; j < 6; ++j) {
      // Expression j owns entries 2j and 2j + 1: the last start plus its duration through column
      // 36. The constant -1e20 keeps the max to these six.
      beg[j] = 2 * j;
      ind[2 * j] = 6 * j + 5, val[2 * j] = 1;
      ind[2 * j + 1] = 36, val[2 * j + 1] = kJobs[j][11];
    }
    ZRVEaddmaxexpr(env, lp, 37, 6, 12, beg, -1e20, ind, val, nullptr);
  }
  for (int m = 0; m < 6; ++m) {
    int on[6], n = 0;
    // Each job visits each machine once, so n ends at 6 and fills the array exactly.
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 6; ++k)
        if (kJobs[j][2 * k] == m) on[n++] = 6 * j + k;
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) {
        double zo = 0, zl = 0, zu = 1;
        char bt = 'B';
        ZRVnewcols(env, lp, 1, &zo, &zl, &zu, &bt, nullptr);
        const int z = ZRVgetnumcols(env, lp) - 1;
        // Undoes 6 * j + k: operation 8 is job 1, step 2, whose time is kJobs[1][5] = 10.
        const double pa = kJobs[on[a] / 6][2 * (on[a] % 6) + 1], pb = kJobs[on[b] / 6][2 * (on[b] % 6) + 1];
        if (bigm) {
          int i1[3] = {on[a], on[b], z}, i2[3] = {on[b], on[a], z};
          // With z = 1 the first row reads xa + pa <= xb; with z = 0 it is xa - xb <= 197 - pa,
          // which holds in any schedule finished by the horizon. The second row mirrors this, so z
          // = 0 puts b first.
          double v1[3] = {1, -1, kHorizon}, v2[3] = {1, -1, -kHorizon};
          add_row(env, lp, 3, i1, v1, 'L', kHorizon - pa);
          add_row(env, lp, 3, i2, v2, 'L', -pb);
        } else {
          int i1[2] = {on[a], on[b]}, i2[2] = {on[b], on[a]};
          double v[2] = {1, -1};
          // The complement flags 0 and 1 tie the two orders to opposite values of z, so no big
          // constant is needed.
          ZRVEaddindconstr(env, lp, z, 0, 2, 'L', -pa, i1, v, 1, nullptr);
          ZRVEaddindconstr(env, lp, z, 1, 2, 'L', -pb, i2, v, 1, nullptr);
        }
      }
  }
  return lp;
}

std::string peer_program() {
  const char *data = std::getenv("ZARNO_TEST_DATA");
  std::string dir = data && *data ? data : "../shared/data";
  // A relative directory is taken from the source tree, not from the working directory.
  if (dir[0] != '/') dir = std::string(ZARNO_SOURCE_DIR) + "/" + dir;
  return dir + "/../tools/highs";
}

void BM_JobShopFt06(benchmark::State &state) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  const int form = static_cast<int>(state.range(0));
  ZRVLPptr lp = build(env, form != 0);
  // The file is written once, before the timed loop.
  const std::string mps = std::string(ZARNO_TEST_TMP) + "/bench_ft06_bigm.mps";
  if (form == 2 && ZRVwriteprob(env, lp, mps.c_str(), nullptr) != 0) {
    state.SkipWithError("the big-M model could not be written");
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
    return;
  }
  double makespan = 0, nodes = 0;
  for (auto _ : state) {
    if (form == 2) {
      // The time for this form includes starting the process and reading the file.
      FILE *p = popen((peer_program() + " --threads 1 " + mps + " 2>&1").c_str(), "r");
      if (!p) {
        state.SkipWithError("no peer solver");
        break;
      }
      char line[512];
      while (std::fgets(line, sizeof line, p)) {
        if (const char *at = std::strstr(line, "Primal bound")) makespan = std::atof(at + 12);
        if (const char *at = std::strstr(line, "Nodes ")) nodes = std::atof(at + 6);
      }
      pclose(p);
      // popen succeeds even if the program is missing, because the shell itself starts; a first
      // pass then arrives here with makespan still 0.
      if (makespan == 0) {
        state.SkipWithError("the peer solver gave no bound");
        break;
      }
    } else {
      // Solving a clone leaves lp unsolved, so each pass starts from the same model; cloning and
      // freeing are timed too.
      ZRVLPptr run = ZRVcloneprob(env, lp, &st);
      ZRVmipopt(env, run);
      ZRVgetobjval(env, run, &makespan);
      nodes = ZRVgetnodecnt(env, run);
      ZRVfreeprob(env, &run);
    }
  }
  state.counters["makespan"] = makespan;
  state.counters["nodes"] = nodes;
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}
BENCHMARK(BM_JobShopFt06)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
