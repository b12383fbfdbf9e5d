// Shared frame of the benchmarks that time one root step on MIPLIB models:
// one environment, the models one after another, each opened as the search
// set-up leaves it (tests/mip/root_lp_kernel.h), and millisecond timing.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_args.h"
#include "mip/cuts/clique_detection.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/clique_growth.h"
#include "mip/prop/clique_merge.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/root_lp_kernel.h"
#include "zarno.h"

using BenchClock = std::chrono::steady_clock;

inline double bench_ms_since(BenchClock::time_point t0) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - t0).count();
}

// Opens DIR/miplib3/NAME.mps.gz into root; prints why when it cannot.
inline bool bench_open_root(RootLpKernel *root, ZRVENVptr env, const std::string &dir, const std::string &name) {
  if (root->open(env, dir + "/miplib3/" + name + ".mps.gz", name) == 0) return true;
  std::printf("%-10s not set up: %s\n", name.c_str(), root->failure.c_str());
  return false;
}

// The row ranges and the implication table of the rows, as the root builds
// them before its clique work. 0 or the failing status.
inline int bench_root_implications(ZRVENVptr env, RootLpKernel *root) {
  int st = prop_build_row_nogoods(env, root->model, root->rec, root->control);
  if (!st) st = impl_table_create_shared(env, root->rec, root->model_rows, root->n);
  if (!st) st = impl_derive_from_rows(env, root->model, root->rec);
  return st;
}

// The root's clique table before its GUB links: the implications, the
// table read off the model, growth at the record's probing level and
// domination, as the root builds them. 0 or the failing status.
inline int bench_root_cliques(ZRVENVptr env, RootLpKernel *root) {
  MipSolveRecord *rec = root->rec;
  int st = bench_root_implications(env, root);
  if (!st) st = clique_table_build(env, root->model, rec, root->control);
  if (!st && rec->probing_level >= 0)
    st = clique_grow_root(env, root->model, rec, nullptr, clique_grow_root_budget(rec->probing_level, root->n),
                          nullptr);
  if (!st) st = clique_dominate(env, rec, nullptr, (root->n + 100.0) * 100.0);
  return st;
}

// Runs run(env, model) for every model of args in one environment; the
// process's exit status: 1 when the environment does not open or a model
// failed (run answered nonzero).
template <class Run>
int bench_each_model(const BenchArgs &args, Run run) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  int failed = 0;
  for (const auto &m : args.models) failed += run(env, m) != 0;
  ZRVcloseZARNO(&env);
  return failed ? 1 : 0;
}
