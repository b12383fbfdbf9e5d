// Benchmark of the numeric Cholesky engine: factor and one full solve of the
// normal-equations matrix [A S]·Θ·[A S]ᵀ of large Netlib models (Θ drawn from
// [1e-2, 1e2]) with one and four threads, beside CHOLMOD's supernodal factor
// and solve under the same permutation (CHOLMOD with its BLAS on one thread).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "tests/barrier/chol_cholmod.h"
#include "tests/barrier/chol_netlib.h"

namespace {

const char *const kModels[] = {"pilot", "greenbea", "d6cube", "25fv47", "maros"};

struct Loaded {
  Environment *env = nullptr;
  NormalMatrix nm;
};

// One environment and matrix per model, kept for the whole run.
Loaded *loaded(const std::string &name) {
  static std::map<std::string, std::unique_ptr<Loaded>> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second.get();
  auto l = std::make_unique<Loaded>();
  int st = 0;
  l->env = env_open(&st);
  param_set_int(l->env, ZRV_PARAM_BARDISPLAY, 0);
  param_set_int(l->env, ZRV_PARAM_BARORDER, ORDER_MIN_DEGREE);
  auto models = netlib_models_named({name});
  std::string why;
  if (models.empty() || !normal_matrix_read(l->env, models[0].path, 7, 1e-2, 1e2, &l->nm, &why)) return nullptr;
  return (cache[name] = std::move(l)).get();
}

void BM_ZarnoFactorSolve(benchmark::State &state) {
  const std::string name = kModels[state.range(0)];
  const int threads = static_cast<int>(state.range(1));
  Loaded *l = loaded(name);
  if (!l) {
    state.SkipWithError("model not found");
    return;
  }
  CholHarness h;
  if (h.setup(l->env, l->nm.M, threads)) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<double> r = normal_rhs(l->nm, 1), y;
  // The whole loop runs on one team, so that no iteration pays for starting
  // the threads.
  int st = run_on_team(l->env, threads, [&] {
    h.threads_started = true;
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      if (h.factor() || h.solve(r, &y)) state.SkipWithError("factor failed");
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return 0;
  });
  if (st) state.SkipWithError("team failed");
  state.SetLabel(name + " n=" + std::to_string(l->nm.m) + " nnz(L)=" + std::to_string(h.f->nnz));
}

void BM_CholmodFactorSolve(benchmark::State &state) {
  const std::string name = kModels[state.range(0)];
  Loaded *l = loaded(name);
  if (!l) {
    state.SkipWithError("model not found");
    return;
  }
  // Our permutation, handed to CHOLMOD as given.
  CholHarness h;
  if (h.setup(l->env, l->nm.M, 1)) {
    state.SkipWithError("set-up failed");
    return;
  }
  const SymMatrix &M = l->nm.M;
  CholmodFactor ref(M, h.f->perm);
  cholmod_common &c = ref.c;
  std::vector<double> r = normal_rhs(l->nm, 1);
  cholmod_dense *b = cholmod_allocate_dense(M.n, 1, M.n, CHOLMOD_REAL, &c);
  std::copy(r.begin(), r.end(), static_cast<double *>(b->x));
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ref.factorize();
    cholmod_dense *x = cholmod_solve(CHOLMOD_A, ref.L, b, &c);
    cholmod_free_dense(&x, &c);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetLabel(name + " n=" + std::to_string(M.n) + " nnz(L)=" + std::to_string(static_cast<long long>(c.lnz)));
  cholmod_free_dense(&b, &c);
}

}  // namespace

BENCHMARK(BM_ZarnoFactorSolve)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 4}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CholmodFactorSolve)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
