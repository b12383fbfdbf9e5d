// Benchmark of quadratic constraints in the model and its files (only with
// -DZARNO_BENCH=ON): adding them through the exported add, writing them as
// LP, MPS and binary files and reading those back, at 10^4 to 10^6 entries.
// The counter "ns_per_entry" should stay flat as the size grows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zarno.h"

namespace {

constexpr int kTermsPerConstraint = 100;  // 40 linear, 60 quadratic
constexpr int kColumns = 10000;

struct Model {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  int columns;
  explicit Model(int n = kColumns) : columns(n) {
    int st = 0;
    env = ZRVopenZARNO(&st);
    lp = ZRVcreateprob(env, &st, "bench");
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1e20);
    ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
  }
  ~Model() {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  // entries / 100 constraints over scattered columns (a fixed pattern).
  int add(int64_t entries) {
    const int n = static_cast<int>(entries / kTermsPerConstraint);
    std::vector<int> li(40), r(60), c(60);
    std::vector<double> lv(40, 1.5), v(60, 0.25);
    for (int k = 0; k < n; ++k) {
      for (int t = 0; t < 40; ++t) li[t] = (k * 97 + t * 131) % columns;
      for (int t = 0; t < 60; ++t) r[t] = (k * 53 + t * 17) % columns, c[t] = (k * 29 + t * 7919) % columns;
      if (int st = ZRVaddqconstr(env, lp, 40, 60, 100.0, 'L', li.data(), lv.data(), r.data(), c.data(), v.data(),
                                 nullptr))
        return st;
    }
    return 0;
  }
};

void BM_AddQconstrs(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<Model>();
    state.ResumeTiming();
    if (m->add(state.range(0))) state.SkipWithError("add failed");
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.counters["ns_per_entry"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Argument 2: 0 LP, 1 MPS, 2 binary file.
const char *kSuffix[3] = {".lp", ".mps", ".sav"};

void BM_WriteQconstrs(benchmark::State &state) {
  Model m;
  if (m.add(state.range(0))) state.SkipWithError("add failed");
  const std::string path = std::string("/tmp/zarno_qcbench_w") + kSuffix[state.range(1)];
  for (auto _ : state)
    if (ZRVwriteprob(m.env, m.lp, path.c_str(), nullptr)) state.SkipWithError("write failed");
  std::remove(path.c_str());
  state.counters["ns_per_entry"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void BM_ReadQconstrs(benchmark::State &state) {
  Model m;
  if (m.add(state.range(0))) state.SkipWithError("add failed");
  const std::string path = std::string("/tmp/zarno_qcbench_r") + kSuffix[state.range(1)];
  if (ZRVwriteprob(m.env, m.lp, path.c_str(), nullptr)) state.SkipWithError("write failed");
  for (auto _ : state)
    if (ZRVreadcopyprob(m.env, m.lp, path.c_str(), nullptr)) state.SkipWithError("read failed");
  std::remove(path.c_str());
  state.counters["ns_per_entry"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// The same 10^5 entries over more and more columns: the work of each
// constraint follows its own terms, not the problem's width.
void BM_WriteQconstrsWide(benchmark::State &state) {
  Model m(static_cast<int>(state.range(0)));
  if (m.add(100000)) state.SkipWithError("add failed");
  const std::string path = std::string("/tmp/zarno_qcbench_wide") + kSuffix[state.range(1)];
  for (auto _ : state)
    if (ZRVwriteprob(m.env, m.lp, path.c_str(), nullptr)) state.SkipWithError("write failed");
  std::remove(path.c_str());
}

BENCHMARK(BM_WriteQconstrsWide)->ArgsProduct({{10000, 100000, 1000000}, {1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddQconstrs)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteQconstrs)->ArgsProduct({{10000, 100000, 1000000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadQconstrs)->ArgsProduct({{10000, 100000, 1000000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
